/*
 * Stores values in one of two places and tells them apart by capacity_ alone: above N the union
 * holds a heap pointer, otherwise it holds raw bytes for the values themselves. Copies and ranges
 * are built through append and emplace_back, growth runs through move_to, and moves between
 * vectors run through take. Slots below size_ hold live values and the rest are raw memory, so
 * whatever makes or destroys a value must keep size_ in step. Any growth invalidates pointers,
 * references and iterators into the vector.
 */
#pragma once

// A vector that keeps its first N values in itself and moves to the heap only past them. Nearly
// every paragraph has one span of text: a heap block for that one span would cost more to make
// and free than the span itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace onestore::page {

template <class T, std::size_t N>
class InlineVector {
    // Growth doubles the capacity, so a start of zero would stay at zero.
    static_assert(N > 0, "an inline vector keeps at least one value in place");
    // Values in place move with their vector, which promises not to throw then.
    static_assert(std::is_nothrow_move_constructible_v<T>, "values move without throwing");

  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    InlineVector() noexcept {}
    InlineVector(std::initializer_list<T> values) { append(values.begin(), values.end()); }
    // The constraint keeps two plain integers from being taken for a range.
    template <std::input_iterator It>
    InlineVector(It first, It last) {
        append(first, last);
    }
    // As the JSON readers and the tests make them.
    InlineVector(const std::vector<T>& values) { append(values.begin(), values.end()); }
    // The source vector keeps its length; its values are left moved-from.
    InlineVector(std::vector<T>&& values) {
        append(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    InlineVector(const InlineVector& other) { append(other.begin(), other.end()); }
    InlineVector(InlineVector&& other) noexcept { take(other); }
    InlineVector& operator=(const InlineVector& other) {
        // Without this test, clear() would destroy the very values about to be copied.
        if (this != &other) {
            clear();
            append(other.begin(), other.end());
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            // take() writes heap_ or the in-place slots without looking at what is there, so the
            // old values and any heap block must go first.
            release();
            take(other);
        }
        return *this;
    }
    InlineVector& operator=(std::initializer_list<T> values) {
        clear();
        append(values.begin(), values.end());
        return *this;
    }
    ~InlineVector() { release(); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }

    // The bytes of inline_ are raw storage, so std::launder is needed to reach the T objects
    // constructed in them.
    T* data() noexcept { return on_heap() ? heap_ : std::launder(reinterpret_cast<T*>(inline_)); }
    const T* data() const noexcept {
        return on_heap() ? heap_ : std::launder(reinterpret_cast<const T*>(inline_));
    }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    T& operator[](size_type at) noexcept { return data()[at]; }
    const T& operator[](size_type at) const noexcept { return data()[at]; }
    T& at(size_type at) {
        if (at >= size_) throw std::out_of_range("InlineVector::at");
        return data()[at];
    }
    const T& at(size_type at) const {
        if (at >= size_) throw std::out_of_range("InlineVector::at");
        return data()[at];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    // Needs at least one value: on an empty vector size_ - 1 wraps to the top of the unsigned
    // range.
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    void reserve(size_type wanted) {
        // Makes room for exactly `wanted`, without doubling; a smaller request changes nothing,
        // and capacity never shrinks here.
        if (wanted > capacity_) move_to(wanted);
    }
    // Keeps the capacity, so a vector on the heap stays there and can be refilled without a new
    // block.
    void clear() noexcept {
        std::destroy_n(data(), size_);
        size_ = 0;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ < capacity_) {
            std::construct_at(data() + size_, std::forward<Args>(args)...);
        } else {
            // Made before the values move, since an argument may be one of them.
            T made(std::forward<Args>(args)...);
            // With N = 1 the capacity goes 1, 2, 4, 8; the first step leaves the in-place storage.
            move_to(2 * static_cast<size_type>(capacity_));
            std::construct_at(data() + size_, std::move(made));
        }
        // The value is counted only once it is built, so a constructor that throws leaves size_ as
        // it was.
        return data()[size_++];
    }
    void pop_back() noexcept { std::destroy_at(data() + --size_); }
    iterator insert(const_iterator at, T value) {
        // Kept as an index because emplace_back may move the values and leave `at` dangling.
        const auto index = at - cbegin();
        emplace_back(std::move(value));
        // The new value was added last and is turned into place: inserting b at 1 in [a, c] gives
        // [a, c, b], then [a, b, c].
        std::rotate(begin() + index, end() - 1, end());
        return begin() + index;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const iterator from = begin() + (first - cbegin());
        const iterator to = begin() + (last - cbegin());
        // Closes the gap from the right: erasing 1 to 3 of [a, b, c, d] moves d to slot 1,
        // destroys slots 2 and 3 and leaves a size of 2.
        const iterator kept = std::move(to, end(), from);
        std::destroy(kept, end());
        // Lowered last, since end() above still has to mean the old end.
        size_ -= static_cast<std::uint32_t>(to - from);
        return from;
    }
    void resize(size_type count) {
        if (count < size_) {
            erase(begin() + count, end());
            return;
        }
        reserve(count);
        while (size_ < count) emplace_back();
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const InlineVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    bool on_heap() const noexcept { return capacity_ > N; }

    template <class It>
    void append(It first, It last) {
        // A range that can be walked twice is measured first and costs one growth at most; a
        // single-pass one grows as it goes.
        if constexpr (std::forward_iterator<It>) {
            reserve(size_ + static_cast<size_type>(std::distance(first, last)));
        }
        for (; first != last; ++first) emplace_back(*first);
    }
    // Moves the values to a heap block of room for `room`.
    void move_to(size_type room) {
        // Allocated before anything else changes, so a failed allocation leaves the vector intact.
        T* fresh = std::allocator<T>{}.allocate(room);
        std::uninitialized_move_n(data(), size_, fresh);
        std::destroy_n(data(), size_);
        if (on_heap()) std::allocator<T>{}.deallocate(heap_, capacity_);
        // heap_ shares its bytes with the values in place, so it may be written only after they
        // have been moved out and destroyed. `room` must exceed N, or on_heap() would not see the
        // block.
        heap_ = fresh;
        capacity_ = static_cast<std::uint32_t>(room);
    }
    void release() noexcept {
        clear();
        if (on_heap()) std::allocator<T>{}.deallocate(heap_, capacity_);
        // Back to the empty in-place state that take() expects.
        capacity_ = N;
    }
    // Into this vector, empty and in place: a heap block changes hands, values in place move.
    void take(InlineVector& other) noexcept {
        if (other.on_heap()) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            size_ = other.size_;
            // The other vector must forget the block, or both would free it; it stays usable as an
            // empty vector in place.
            other.capacity_ = N;
            other.size_ = 0;
            return;
        }
        std::uninitialized_move_n(other.data(), other.size_, data());
        size_ = other.size_;
        // Moved-from values are still objects and need destroying.
        other.clear();
    }

    union {
        T* heap_;
        alignas(T) unsigned char inline_[N * sizeof(T)];
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

}  // namespace onestore::page
