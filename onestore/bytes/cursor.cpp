#include "onestore/bytes/cursor.hpp"

#include <algorithm>

namespace onestore::bytes {

std::expected<std::uint64_t, store::Error> Cursor::uint(std::size_t width) {
    if (rest_.size() < width) return std::unexpected(truncated());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{rest_[i]} << (8 * i);
    rest_ = rest_.subspan(width);
    offset_ += width;
    return value;
}

namespace {

template <typename T>
std::expected<T, store::Error> narrow(std::expected<std::uint64_t, store::Error> value) {
    if (!value) return std::unexpected(value.error());
    return static_cast<T>(*value);
}

}  // namespace

std::expected<std::uint8_t, store::Error> Cursor::u8() {
    return narrow<std::uint8_t>(uint(1));
}
std::expected<std::uint16_t, store::Error> Cursor::u16() {
    return narrow<std::uint16_t>(uint(2));
}
std::expected<std::uint32_t, store::Error> Cursor::u32() {
    return narrow<std::uint32_t>(uint(4));
}
std::expected<std::uint64_t, store::Error> Cursor::u64() {
    return uint(8);
}

std::expected<Bytes, store::Error> Cursor::take(std::size_t count) {
    if (rest_.size() < count) return std::unexpected(truncated());
    const auto taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    offset_ += count;
    return taken;
}

std::expected<void, store::Error> Cursor::skip(std::size_t count) {
    auto taken = take(count);
    if (!taken) return std::unexpected(taken.error());
    return {};
}

std::expected<revisions::Guid, store::Error> Cursor::guid() {
    auto taken = take(16);
    if (!taken) return std::unexpected(taken.error());
    revisions::Guid g;
    std::copy(taken->begin(), taken->end(), g.begin());
    return g;
}

std::expected<revisions::ExGuid, store::Error> Cursor::exguid() {
    const auto start = offset_;
    auto g = guid();
    if (!g) return std::unexpected(g.error());
    auto n = u32();
    if (!n) return std::unexpected(n.error());
    if (*g == revisions::Guid{} && *n != 0) {
        return std::unexpected(store::Error{store::Kind::ZeroGuidWithExtension, start});
    }
    return revisions::ExGuid{*g, *n};
}

std::expected<revisions::ExGuid, store::Error> Cursor::compact(
    const revisions::GlobalIdTable* table) {
    const auto start = offset_;
    auto value = u32();
    if (!value) return std::unexpected(value.error());
    const std::uint32_t index = *value >> 8;
    const std::uint32_t n = *value & 0xFF;
    if (table == nullptr) {
        return std::unexpected(store::Error{store::Kind::MissingGlobalId, start});
    }
    const auto found = table->find(index);
    if (found == table->end()) {
        return std::unexpected(store::Error{store::Kind::MissingGlobalId, start});
    }
    return revisions::ExGuid{found->second, n};
}

}  // namespace onestore::bytes
