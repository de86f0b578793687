/*
 * Records where values lie so they can be read later, as byte ranges of a reader's input or as
 * pointers to the nodes of a tree.
 */
#include "onestore/json/held.hpp"

#include "base/result/try.hpp"

namespace onestore::json {

std::expected<void, Error> HeldSlices::hold(Reader& in, std::string_view key) {
    in.peek();
    HeldSlice slice{key, in.offset(), 0};
    if (auto done = in.skip(); !done) return done;
    slice.end = in.offset();
    // size_ counts both stores: the thirteenth value, index 12, becomes more_[0], which is where
    // at(12) looks.
    if (size_ < INLINE) {
        inline_[size_] = slice;
    } else {
        more_.push_back(slice);
    }
    ++size_;
    return {};
}

// Keys and nodes point into `value`, which must outlive this object unchanged. For an array keys_
// stays empty, so key(i) must not be called.
HeldNodes::HeldNodes(const Tree& value, std::string_view skip_key, std::size_t from)
    : array_(value.is_array()) {
    if (array_) {
        for (std::size_t i = from; i < value.size(); ++i) nodes_.push_back(&value[i]);
        return;
    }
    for (const auto& [key, member] : value.items()) {
        if (key == skip_key) continue;
        keys_.push_back(key);
        nodes_.push_back(&member);
    }
}

std::string elements_in_sequence(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

std::expected<void, Error> hold_elements(Reader& in, HeldSlices& held) {
    for (;;) {
        ASSIGN_OR_RETURN(auto more, in.element());
        if (!more) return {};
        if (auto done = held.hold(in, {}); !done) return done;
    }
}

}  // namespace onestore::json
