#pragma once

// Stored property sets: the property types, and a flat reading of a set's properties, their
// references and their data.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::properties {

using Bytes = std::span<const std::uint8_t>;

// Property types as the PropertyID stores them in bits 26-30, named with the property ids.
namespace type = store::property::type;

// Which leading stream of compact IDs a reference property draws from.
enum class ReferenceStream : std::uint8_t { Objects, Spaces, Contexts };

// NoData and Bool: the Boolean lives in the PropertyID.
struct NoValue {
    friend bool operator==(const NoValue&, const NoValue&) = default;
};
// The value's bytes (for length-prefixed data, the bytes after the length).
struct ByteValue {
    Bytes bytes;
};
// The compact IDs the property took from its stream, 4 bytes each, unresolved.
struct References {
    ReferenceStream stream = ReferenceStream::Objects;
    Bytes ids;

    std::size_t count() const { return ids.size() / 4; }
};
// Nested sets: indices [first, last) into PropertySets::sets.
struct SetRange {
    std::size_t first = 0;
    std::size_t last = 0;

    std::size_t size() const { return last - first; }
    friend bool operator==(const SetRange&, const SetRange&) = default;
};

using PropertyValue = std::variant<NoValue, ByteValue, References, SetRange>;

struct Property {
    // As stored, Boolean bit included.
    std::uint32_t id = 0;
    PropertyValue value;

    std::uint32_t number() const { return id & 0x3FFFFFF; }
    std::uint32_t kind() const { return (id >> 26) & 0x1F; }
    bool boolean() const { return (id >> 31) != 0; }
};

// One stream of compact IDs and the offset of its first ID; an absent stream is empty at 0.
struct IdStream {
    Bytes ids;
    std::uint64_t offset = 0;
};

struct ReferenceStreams {
    IdStream objects;
    IdStream spaces;
    IdStream contexts;
};

// Reads the leading reference streams and leaves the cursor on the top-level property set.
// Offsets, in the result and in errors, are the cursor's.
[[nodiscard]] std::expected<ReferenceStreams, store::Error> reference_streams(
    bytes::Cursor& cursor);

// The blob's reference streams after the checks `PropertySets::parse` makes, in one pass that
// allocates nothing. Nothing when a check fails, or when a nested set's references are read before
// those of a set made earlier (the order `PropertySets::parse` lists them in is then not the
// streams' order): the full parse says which.
std::optional<ReferenceStreams> checked_streams(Bytes blob);

// One property of `FlatSets`: what the value takes from the blob, by the type bits of `id`.
struct FlatProperty {
    // As stored, Boolean bit included.
    std::uint32_t id;
    // Bytes: the value's length; references: its compact IDs; nested sets: their number.
    std::uint32_t count;
    // Bytes and references: the value's first byte.
    const std::uint8_t* data;
    // Nested sets: the index of the first.
    std::size_t first;

    std::uint32_t kind() const { return (id >> 26) & 0x1F; }
    // The value as `PropertySets` holds it.
    PropertyValue value() const;
};

// One set of `FlatSets`: its properties [first, first + count) of `FlatSets::properties`.
struct FlatSet {
    std::size_t first;
    std::size_t count;
};

// A checked property-set blob as `PropertySets::parse` checks it, with the same sets in the same
// order and every property of every set in one list. Meant to be kept and parsed into again: the
// lists of a small blob fit inside it, and a larger blob's keep their room for the next. Every
// pointer points into the last blob parsed.
class FlatSets {
  public:
    FlatSets() {}
    FlatSets(const FlatSets&) = delete;
    FlatSets& operator=(const FlatSets&) = delete;

    // The blob's sets, or the error `PropertySets::parse` gives; after an error the lists are of no
    // further use.
    [[nodiscard]] std::expected<void, store::Error> parse(Bytes blob);
    // Empties the lists and appends one set holding `properties`; for sets made by hand.
    void clear();
    void append_set(std::span<const FlatProperty> properties);

    std::span<FlatProperty> properties() { return {properties_.data(), properties_.size()}; }
    std::span<const FlatProperty> properties() const {
        return {properties_.data(), properties_.size()};
    }
    // Index 0 is the top-level set; nested sets follow in reading order.
    std::span<const FlatSet> sets() const { return {sets_.data(), sets_.size()}; }
    // The 0 to 7 bytes after the top-level set.
    Bytes padding;
    // The top-level set's PropertyID array.
    Bytes top_ids;

  private:
    // A list of plain values that holds its first N inside, then moves to the heap, where it keeps
    // its room when cleared.
    template <class T, std::size_t N>
    class Room {
      public:
        Room() : data_(inline_) {}
        Room(const Room&) = delete;
        Room& operator=(const Room&) = delete;

        T* data() { return data_; }
        const T* data() const { return data_; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        T& operator[](std::size_t i) { return data_[i]; }
        T& back() { return data_[size_ - 1]; }
        void clear() { size_ = 0; }
        void pop_back() { --size_; }
        void push_back(const T& value) {
            if (size_ == capacity_) grow(size_ + 1);
            data_[size_++] = value;
        }
        // `count` more, unset: the caller sets each before anything reads it.
        void extend(std::size_t count) {
            if (capacity_ - size_ < count) grow(size_ + count);
            size_ += count;
        }

      private:
        void grow(std::size_t wanted) {
            const std::size_t capacity = std::max(wanted, 2 * capacity_);
            auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
            std::copy_n(data_, size_, bigger.get());
            heap_ = std::move(bigger);
            data_ = heap_.get();
            capacity_ = capacity;
        }

        // Left uninitialised: only the first `size_` are ever read.
        T inline_[N];
        std::unique_ptr<T[]> heap_;
        T* data_;
        std::size_t size_ = 0;
        std::size_t capacity_ = N;
    };

    // A set still being read, or the element sets of an array still to start.
    struct Frame {
        // A set: its PropertyIDs not yet taken, null until its header is read.
        const std::uint8_t* ids;
        // A set: its index; an array: the index of its next element.
        std::size_t index;
        // A set: its PropertyIDs not yet taken; an array: its elements not yet started.
        std::size_t left;
        // A set: where its next property goes in `properties_`.
        std::size_t slot;
        bool array;
    };

    Room<FlatProperty, 48> properties_;
    Room<FlatSet, 8> sets_;
    Room<Frame, 8> stack_;
};

// A checked property-set blob as a flat list of sets; every span points into the blob, so the
// value lives no longer than it.
struct PropertySets {
    // Index 0 is the top-level set; nested sets follow in reading order.
    std::vector<std::vector<Property>> sets;
    // The 0 to 7 bytes after the top-level set.
    Bytes padding;
    // The top-level set's PropertyID array.
    Bytes top_ids;

    // Error offsets count from the blob's start.
    [[nodiscard]] static std::expected<PropertySets, store::Error> parse(Bytes blob);
};

}  // namespace onestore::properties
