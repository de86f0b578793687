#pragma once

// Reading the store's bytes: one cursor that knows the file offset of every byte it reads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::bytes {

using Bytes = std::span<const std::uint8_t>;

// The reading position of the store parsers: little-endian reads over a borrowed slice of the file
// image that know the file offset of each byte, so every failure names where it happened.
// A cursor is not used again after one of its reads failed.
class Cursor {
  public:
    Cursor(Bytes bytes, std::uint64_t offset) : rest_(bytes), offset_(offset) {}

    // A cursor over `size` bytes of `image` from `offset`; the caller has checked the range.
    static Cursor at(Bytes image, std::uint64_t offset, std::uint64_t size) {
        return Cursor(
            image.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)),
            offset);
    }

    std::uint64_t offset() const { return offset_; }
    std::size_t remaining() const { return rest_.size(); }
    Bytes rest() const { return rest_; }

    // Inline: the parsers read every field through these.
    [[nodiscard]] std::expected<std::uint8_t, store::Error> u8() { return fixed<std::uint8_t>(); }
    [[nodiscard]] std::expected<std::uint16_t, store::Error> u16() {
        return fixed<std::uint16_t>();
    }
    [[nodiscard]] std::expected<std::uint32_t, store::Error> u32() {
        return fixed<std::uint32_t>();
    }
    [[nodiscard]] std::expected<std::uint64_t, store::Error> u64() {
        return fixed<std::uint64_t>();
    }
    // An unsigned number of 1, 2, 4 or 8 bytes.
    [[nodiscard]] std::expected<std::uint64_t, store::Error> uint(std::size_t width) {
        if (rest_.size() < width) return std::unexpected(truncated());
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{rest_[i]} << (8 * i);
        advance(width);
        return value;
    }
    [[nodiscard]] std::expected<Bytes, store::Error> take(std::size_t count) {
        if (rest_.size() < count) return std::unexpected(truncated());
        const auto taken = rest_.first(count);
        advance(count);
        return taken;
    }
    [[nodiscard]] std::expected<void, store::Error> skip(std::size_t count) {
        if (rest_.size() < count) return std::unexpected(truncated());
        advance(count);
        return {};
    }
    [[nodiscard]] std::expected<revisions::Guid, store::Error> guid();

    [[nodiscard]] std::expected<revisions::ExGuid, store::Error> exguid();
    // A CompactID resolved through the global ID table in force; none in force fails every ID.
    [[nodiscard]] std::expected<revisions::ExGuid, store::Error> compact(
        const revisions::GlobalIdTable* table);

  private:
    // Out of line, so that the readers of bytes need not include the format's kinds.
    [[nodiscard]] store::Error truncated() const;
    void advance(std::size_t count) {
        rest_ = rest_.subspan(count);
        offset_ += count;
    }
    // A little-endian number of T's width.
    template <typename T>
    [[nodiscard]] std::expected<T, store::Error> fixed() {
        if (rest_.size() < sizeof(T)) return std::unexpected(truncated());
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{rest_[i]} << (8 * i));
        advance(sizeof(T));
        return value;
    }

    Bytes rest_;
    std::uint64_t offset_;
};

// Little-endian loads from bytes already known to be there.
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
    return std::uint64_t{load_u32(p)} | std::uint64_t{load_u32(p + 4)} << 32;
}

}  // namespace onestore::bytes
