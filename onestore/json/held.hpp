#pragma once

// Values held back while an enclosing value is read through, then read with the ordinary readers:
// the members of a kind, which is tagged by a "type" member that may come last. A held value is a
// slice of the input (its key a view of the input), never a copy, so holding costs a few words
// per member whatever the values hold; from a tree the held values are the tree's own nodes.
//
// Records read from held values follow one set of messages for text, bytes and trees alike: an
// array form too long is "invalid length T, expected M elements in sequence", T counting every
// element.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/json/read.hpp"

namespace onestore::json {

// One held member (key and value) or element (value only) of a text or byte input.
struct HeldSlice {
    // A view of the input; empty for elements.
    std::string_view key;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The held members or elements of one object or array of a `Reader`'s input: the first few in
// place, more on the heap.
class HeldSlices {
  public:
    HeldSlices(const Reader& in, bool array) : in_(&in), array_(array), depth_(in.depth()) {}

    bool array() const { return array_; }
    std::size_t size() const { return size_; }
    std::string_view key(std::size_t i) const { return at(i).key; }
    // Calls `read(reader)` with a reader of value `i`.
    template <class F>
    auto value(std::size_t i, F&& read) const {
        Reader held = in_->held(at(i).begin, at(i).end, depth_);
        return read(held);
    }

    // Takes the next value of `in` (standing before it) and holds it under `key`, a view of the
    // input or of static storage (an empty key matches no field).
    [[nodiscard]] std::expected<void, Error> hold(Reader& in, std::string_view key);

  private:
    static constexpr std::size_t INLINE = 12;
    const HeldSlice& at(std::size_t i) const { return i < INLINE ? inline_[i] : more_[i - INLINE]; }

    const Reader* in_;
    bool array_;
    int depth_;
    std::size_t size_ = 0;
    std::array<HeldSlice, INLINE> inline_{};
    std::vector<HeldSlice> more_;
};

// The members or elements of one object or array of a tree, minus an excluded key or the first
// elements.
class HeldNodes {
  public:
    // An object without `skip_key`, or an array from element `from`.
    HeldNodes(const Tree& value, std::string_view skip_key, std::size_t from = 0);

    bool array() const { return array_; }
    std::size_t size() const { return nodes_.size(); }
    std::string_view key(std::size_t i) const { return keys_[i]; }
    template <class F>
    auto value(std::size_t i, F&& read) const {
        return read(*nodes_[i]);
    }

  private:
    bool array_;
    std::vector<std::string_view> keys_;
    std::vector<const Tree*> nodes_;
};

// "3 elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t count);

// Reads a record from held members (object rules: unknown keys passed over, a repeated key
// refused, the first missing required field in declared order reported) or held elements (array
// rules); `field(index, in)` reads field `index`.
template <class Held, class F>
[[nodiscard]] std::expected<void, Error> read_held(const Held& held, const Record& record,
                                                   F&& field) {
    quillmere_invariant(record.fields.size() <= 64, "a record has at most 64 fields");
    if (!held.array()) {
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            const int index = record.find(held.key(i));
            if (index < 0) continue;
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) return std::unexpected(Error::duplicate_field(held.key(i)));
            seen |= bit;
            auto done =
                held.value(i, [&](auto& in) { return field(static_cast<std::size_t>(index), in); });
            if (!done) return done;
        }
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (!(seen & (std::uint64_t{1} << i)) &&
                record.fields[i].presence == Presence::Required) {
                return std::unexpected(Error::missing_field(record.fields[i].key));
            }
        }
        return {};
    }
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        if (i >= held.size()) {
            if (record.fields[i].presence == Presence::Defaulted) continue;
            return std::unexpected(Error::invalid_length(i, record.element_count()));
        }
        auto done = held.value(i, [&](auto& in) { return field(i, in); });
        if (!done) return done;
    }
    if (held.size() > record.fields.size()) {
        return std::unexpected(
            Error::invalid_length(held.size(), elements_in_sequence(record.fields.size())));
    }
    return {};
}

// Holds the elements of the array `in` stands before (after `open`, so its level is counted).
[[nodiscard]] std::expected<void, Error> hold_elements(Reader& in, HeldSlices& held);

// A record inside a held value: its object form as `read_record` reads it, its array form by the
// held-value rules. Positions are the caller's to give.
template <class F>
[[nodiscard]] std::expected<void, Error> read_record_in_held(Reader& in, const Record& record,
                                                             F&& field) {
    const int c = in.peek();
    if (c == '{') return read_record(in, record, field);
    if (c != '[') return std::unexpected(in.invalid_type(record.expectation()));
    if (auto open = in.open('[', ""); !open) return open;
    HeldSlices held(in, true);
    if (auto done = hold_elements(in, held); !done) return done;
    return read_held(held, record, field);
}

template <class F>
[[nodiscard]] std::expected<void, Error> read_record_in_held(const Tree& value,
                                                             const Record& record, F&& field) {
    if (value.is_object()) return read_record(value, record, field);
    if (!value.is_array()) {
        return std::unexpected(Error::invalid_type(found::of(value), record.expectation()));
    }
    return read_held(HeldNodes(value, {}, 0), record, field);
}

// An array of exactly N elements inside a held value.
template <std::size_t N, class In, class F>
[[nodiscard]] auto read_fixed_in_held(In& in, F&& read)
    -> std::expected<std::array<typename std::invoke_result_t<F&, In&>::value_type, N>, Error> {
    using T = typename std::invoke_result_t<F&, In&>::value_type;
    std::array<T, N> values{};
    std::size_t count = 0;
    auto done = read_elements(in, array_of_length(N), [&](auto& element) -> std::expected<void, Error> {
        if (count < N) {
            ASSIGN_OR_RETURN(auto value, read(element));
            values[count] = std::move(value);
        } else if constexpr (std::is_same_v<In, Reader>) {
            if (auto skipped = element.skip(); !skipped) return skipped;
        }
        ++count;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    if (count < N) return std::unexpected(Error::invalid_length(count, array_of_length(N)));
    if (count > N) return std::unexpected(Error::invalid_length(count, elements_in_sequence(N)));
    return values;
}

}  // namespace onestore::json
