#pragma once

// Memory for what one read of a page keeps only while it runs: handed out by moving a pointer
// through blocks, and given back all at once when the read ends. The first block is the caller's
// (on its stack); later ones come from the heap, each twice the size of the one before.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>

#include "base/invariant/invariant.hpp"

namespace onestore::page {

class Scratch final : public std::pmr::memory_resource {
  public:
    explicit Scratch(std::span<std::byte> first) : free_(first), next_size_(first.size()) {}
    ~Scratch() override {
        while (blocks_ != nullptr) {
            Block* block = blocks_;
            blocks_ = block->next;
            ::operator delete(static_cast<void*>(block), block->size);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

  private:
    struct Block {
        Block* next;
        std::size_t size;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        quillmere_invariant(alignment <= alignof(std::max_align_t),
                            "page scratch holds nothing aligned beyond the heap's alignment");
        if (void* at = take(bytes, alignment)) return at;
        next_size_ = std::max(2 * next_size_, bytes + sizeof(Block) + alignment);
        auto* block = static_cast<Block*>(::operator new(next_size_));
        *block = Block{blocks_, next_size_};
        blocks_ = block;
        free_ = std::span<std::byte>(reinterpret_cast<std::byte*>(block) + sizeof(Block),
                                     next_size_ - sizeof(Block));
        return take(bytes, alignment);
    }
    // Nothing is given back before the end.
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    void* take(std::size_t bytes, std::size_t alignment) {
        void* at = free_.data();
        std::size_t room = free_.size();
        if (std::align(alignment, bytes, at, room) == nullptr) return nullptr;
        free_ = std::span<std::byte>(static_cast<std::byte*>(at) + bytes, room - bytes);
        return at;
    }

    std::span<std::byte> free_;
    std::size_t next_size_;
    Block* blocks_ = nullptr;
};

}  // namespace onestore::page
