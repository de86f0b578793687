#pragma once

// A value held by one pointer and shared by its copies until one of them is written, for the
// formats of paragraphs and spans: a page lays a handful of formats over hundreds of them, so
// each copy sharing one block costs a pointer where a format of its own would cost its whole size.
// A copy is still a value of its own: writing one, through edit(), never shows in another.

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>

namespace onestore::page {

template <class T>
class SharedBox {
  public:
    // Reads as a default T, with no block.
    SharedBox() noexcept = default;
    SharedBox(const T& value) : block_(new Block(value)) {}
    SharedBox(T&& value) : block_(new Block(std::move(value))) {}
    SharedBox(const SharedBox& other) noexcept : block_(share(other.block_)) {}
    SharedBox(SharedBox&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~SharedBox() { release(block_); }

    SharedBox& operator=(const SharedBox& other) noexcept {
        Block* kept = share(other.block_);
        release(std::exchange(block_, kept));
        return *this;
    }
    SharedBox& operator=(SharedBox&& other) noexcept {
        if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
        return *this;
    }
    SharedBox& operator=(const T& value) {
        if (block_ != nullptr && alone()) {
            block_->value = value;
        } else {
            release(std::exchange(block_, new Block(value)));
        }
        return *this;
    }
    SharedBox& operator=(T&& value) {
        if (block_ != nullptr && alone()) {
            block_->value = std::move(value);
        } else {
            release(std::exchange(block_, new Block(std::move(value))));
        }
        return *this;
    }

    const T& operator*() const noexcept { return block_ ? block_->value : fallback(); }
    const T* operator->() const noexcept { return &**this; }
    operator const T&() const noexcept { return **this; }
    // The value to write, this box's alone from now on.
    T& edit() {
        if (block_ == nullptr) {
            block_ = new Block();
        } else if (!alone()) {
            release(std::exchange(block_, new Block(block_->value)));
        }
        return block_->value;
    }
    // Whether a block is held, default or not.
    bool held() const noexcept { return block_ != nullptr; }
    // Whether both read the one block, so that a write to either would copy it first.
    bool shares(const SharedBox& other) const noexcept {
        return block_ != nullptr && block_ == other.block_;
    }

    // By value, never by block: a value that is unequal to itself stays so when shared.
    friend bool operator==(const SharedBox& a, const SharedBox& b) { return *a == *b; }
    friend bool operator==(const SharedBox& a, const T& b) { return *a == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedBox& box) { return out << *box; }

  private:
    struct Block {
        template <class... Args>
        explicit Block(Args&&... args) : value(std::forward<Args>(args)...) {}
        std::atomic<std::uint32_t> holders{1};
        T value;
    };

    static const T& fallback() noexcept {
        static const T value{};
        return value;
    }
    static Block* share(Block* block) noexcept {
        if (block != nullptr) block->holders.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    static void release(Block* block) noexcept {
        if (block != nullptr && block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete block;
        }
    }
    bool alone() const noexcept { return block_->holders.load(std::memory_order_acquire) == 1; }

    Block* block_ = nullptr;
};

}  // namespace onestore::page
