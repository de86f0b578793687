#pragma once

// The extended GUID that names object spaces, revisions, contexts and objects: its stored, display
// and JSON forms, ordering and hash.

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// Only the text parse fails with the store's error: a caller of `from_str` includes it, and
// the many that merely hold identities do not.
namespace onestore::store {
struct Error;
}  // namespace onestore::store
namespace onestore::json {
struct Error;
}  // namespace onestore::json

namespace onestore::revisions {

// A GUID exactly as the file stores it (first three groups little-endian).
using Guid = std::array<std::uint8_t, 16>;

// The global ID table in force while compact IDs are read: index (24 bits) to GUID.
using GlobalIdTable = std::map<std::uint32_t, Guid>;

// The extended GUID: identity of object spaces, revisions, contexts, objects and pages.
// Ordered by the stored GUID bytes (unsigned), then by the number; that is not the text order.
struct ExGuid {
    Guid guid{};
    std::uint32_t n = 0;

    static constexpr std::size_t STORED_SIZE = 20;

    bool is_zero() const { return *this == ExGuid{}; }

    // "{00112233-4455-6677-8899-AABBCCDDEEFF},7"
    std::string to_string() const;
    // ExGuid { guid: [51, 34, ...], n: 7 }
    std::string debug() const;
    // Reads back exactly the display form; hexadecimal digits may be of either case.
    [[nodiscard]] static std::expected<ExGuid, store::Error> from_str(std::string_view text);
    // Appends the stored form: the 16 GUID bytes, then the number as u32.
    void encode(std::vector<std::uint8_t>& out) const;

    // The JSON form is a string holding the display form.
    nlohmann::json serialize() const;
    [[nodiscard]] static std::expected<ExGuid, json::Error> deserialize(
        const nlohmann::json& value);

    // The stored bytes [at, at + 8) as one number that orders like them, compared unsigned.
    static std::uint64_t word(const Guid& guid, std::size_t at) noexcept {
        std::uint64_t value = 0;
        std::memcpy(&value, guid.data() + at, sizeof value);
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        return value;
    }

    // On two 64-bit words, in the order of the stored bytes, then the number.
    friend std::strong_ordering operator<=>(const ExGuid& a, const ExGuid& b) noexcept {
        if (const auto high = word(a.guid, 0) <=> word(b.guid, 0); high != 0) return high;
        if (const auto low = word(a.guid, 8) <=> word(b.guid, 8); low != 0) return low;
        return a.n <=> b.n;
    }
    friend bool operator==(const ExGuid& a, const ExGuid& b) noexcept {
        return a.n == b.n && raw(a.guid, 0) == raw(b.guid, 0) && raw(a.guid, 8) == raw(b.guid, 8);
    }
    // The stored bytes [at, at + 8) as one number in native order: for equality and hashing.
    static std::uint64_t raw(const Guid& guid, std::size_t at) noexcept {
        std::uint64_t value = 0;
        std::memcpy(&value, guid.data() + at, sizeof value);
        return value;
    }
};

std::ostream& operator<<(std::ostream& out, const ExGuid& id);

// For nlohmann's conversions: writing only; reading goes through ExGuid::deserialize so that a
// malformed value is an error value, not an exception.
void to_json(nlohmann::json& out, const ExGuid& id);

struct ExGuidHash {
    // The two words and the number, mixed by multiplication and folding.
    std::size_t operator()(const ExGuid& id) const noexcept {
        std::uint64_t h = ExGuid::raw(id.guid, 0) * 0x9E3779B97F4A7C15ull;
        h ^= (ExGuid::raw(id.guid, 8) + id.n) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        h *= 0x165667B19E3779F9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

}  // namespace onestore::revisions

template <>
struct std::hash<onestore::revisions::ExGuid> : onestore::revisions::ExGuidHash {};
