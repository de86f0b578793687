/*
 * Converts extended GUIDs between their stored bytes, display text and JSON string. Printing and
 * parsing both reorder the first three groups, whose bytes are stored in reverse of their text
 * order. The parser reads digit pairs by fixed position, then prints the result and compares it
 * with the input, so the printer defines which texts are accepted. The JSON and stream output go
 * through the same printer.
 */
#include "onestore/exguid/exguid.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/text/digits.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {

namespace {

// Character positions of the digit pairs of the braced text, in stored byte order.
constexpr std::array<std::size_t, 16> STORED_PAIR_POSITIONS = {
    7,  5,  3,  1,  // first group, little-endian
    12, 10,         // second group
    17, 15,         // third group
    20, 22,         // fourth group, text order
    25, 27, 29, 31, 33, 35,
};

// 32 hexadecimal digits, four hyphens and two braces.
constexpr std::size_t GUID_TEXT_LENGTH = 38;

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

[[nodiscard]] store::Error invalid() {
    return store::Error{store::FormatKind::InvalidExGuid, 0};
}

}  // namespace

std::string ExGuid::to_string() const {
    // The longest text is 38 characters, a comma and ten digits, 50 bytes with the terminator.
    char text[64];
    const auto& g = guid;
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X},%u", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15], static_cast<unsigned>(n));
    return text;
}

std::string ExGuid::debug() const {
    std::string text = "ExGuid { guid: [";
    for (std::size_t i = 0; i < guid.size(); ++i) {
        if (i != 0) text += ", ";
        text += std::to_string(guid[i]);
    }
    text += "], n: " + std::to_string(n) + " }";
    return text;
}

void ExGuid::encode(std::vector<std::uint8_t>& out) const {
    out.insert(out.end(), guid.begin(), guid.end());
    // Low byte first whatever the machine's byte order: 7 is appended as 07 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
}

std::expected<ExGuid, store::Error> ExGuid::from_str(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected(invalid());
    const auto guid_part = text.substr(0, comma);
    const auto number_part = text.substr(comma + 1);
    // This exact length keeps every digit position read below in bounds; the highest is 36.
    if (guid_part.size() != GUID_TEXT_LENGTH) return std::unexpected(invalid());
    for (const char c : guid_part) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::unexpected(invalid());
    }
    // Ten digits are enough for the largest 32-bit number, 4294967295.
    if (number_part.empty() || number_part.size() > 10) return std::unexpected(invalid());

    ExGuid id;
    for (std::size_t i = 0; i < STORED_PAIR_POSITIONS.size(); ++i) {
        // For a first group of 00112233, byte 0 comes from position 7 and becomes 0x33, while byte
        // 3 comes from position 1 and becomes 0x00.
        const auto at = STORED_PAIR_POSITIONS[i];
        const int high = base::text::hex_digit(static_cast<unsigned char>(guid_part[at]));
        const int low = base::text::hex_digit(static_cast<unsigned char>(guid_part[at + 1]));
        if (high < 0 || low < 0) return std::unexpected(invalid());
        id.guid[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // A sign is no part of the display form.
    if (number_part[0] == '+') return std::unexpected(invalid());
    const auto number = base::text::decimal_u32(number_part);
    if (!number) return std::unexpected(invalid());
    id.n = *number;
    // An all-zero GUID is accepted only with number 0, which is the value `is_zero` tests for.
    if (id.guid == Guid{} && id.n != 0) return std::unexpected(invalid());

    // Printing again and comparing refuses every text but the display form itself.
    const auto again = id.to_string();
    // Leading zeros fail here, since "07" prints back as "7". Equal lengths also keep `text[i]` in
    // bounds in the loop below.
    if (again.size() != text.size()) return std::unexpected(invalid());
    for (std::size_t i = 0; i < again.size(); ++i) {
        // Braces and hyphens are checked only here, as the digit loop skips over them. Folding
        // case on both sides lets lowercase digits match the uppercase print.
        if (ascii_lower(again[i]) != ascii_lower(text[i])) return std::unexpected(invalid());
    }
    return id;
}

nlohmann::json ExGuid::serialize() const {
    return to_string();
}

std::ostream& operator<<(std::ostream& out, const ExGuid& id) {
    return out << id.to_string();
}

void to_json(nlohmann::json& out, const ExGuid& id) {
    out = id.to_string();
}

}  // namespace onestore::revisions
