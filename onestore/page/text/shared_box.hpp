#pragma once

// A value held by one pointer and shared by its copies until one of them is written, for the
// formats of paragraphs and spans: a page lays a handful of formats over hundreds of them, so
// each copy sharing one block costs a pointer where a format of its own would cost its whole size.
// A copy is still a value of its own: writing one, through edit(), never shows in another.

#include <ostream>
#include <utility>

#include "onestore/document/compact.hpp"

namespace onestore::page {

// The shared optional of the element kinds, read as a default T while it holds none.
template <class T>
class SharedBox {
  public:
    SharedBox() noexcept = default;
    SharedBox(const T& value) : value_(value) {}
    SharedBox(T&& value) : value_(std::move(value)) {}

    SharedBox& operator=(const T& value) {
        value_ = value;
        return *this;
    }
    SharedBox& operator=(T&& value) {
        value_ = std::move(value);
        return *this;
    }

    const T& operator*() const noexcept { return value_.has_value() ? *value_ : fallback(); }
    const T* operator->() const noexcept { return &**this; }
    operator const T&() const noexcept { return **this; }
    // The value to write, this box's alone from now on.
    T& edit() {
        if (!value_.has_value()) return value_.emplace();
        return *value_;
    }
    // Whether a block is held, default or not.
    bool held() const noexcept { return value_.has_value(); }
    // Whether both read the one block, so that a write to either would copy it first.
    bool shares(const SharedBox& other) const noexcept { return value_.shares(other.value_); }

    // By value, never by block: a value that is unequal to itself stays so when shared.
    friend bool operator==(const SharedBox& a, const SharedBox& b) { return *a == *b; }
    friend bool operator==(const SharedBox& a, const T& b) { return *a == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedBox& box) { return out << *box; }

  private:
    static const T& fallback() noexcept {
        static const T value{};
        return value;
    }

    document::SharedOptional<T> value_;
};

}  // namespace onestore::page
