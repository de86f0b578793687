/*
 * Reads single fields and whole tables out of raw font bytes, treating the counts, offsets and
 * lengths found there as claims to be tested. The family name and the description both go through
 * table(), which finds the face's directory, scans its records for the tag and returns a view into
 * the caller's bytes. Failure travels upwards as an empty optional until a caller settles for a
 * default. Nothing is cached, so calls need no order, and a returned view lasts as long as the
 * bytes behind it.
 */
#include "draw/text/sfnt.hpp"

#include "base/unicode/unicode.hpp"

#include <array>
#include <vector>

namespace draw::text::sfnt {
namespace {

// The start is tested before the subtraction, so size minus start cannot wrap, and start plus
// length, which could overflow, is not computed. With 10 bytes, a read of 4 at 6 fits and one at 7
// does not.
bool fits(Bytes bytes, std::size_t at, std::size_t length) {
    return at <= bytes.size() && bytes.size() - at >= length;
}

bool is_version(std::uint32_t version) {
    return version == 0x00010000 || version == tag("true") || version == tag("OTTO");
}

// Offset of the face's table directory.
std::optional<std::size_t> directory(Bytes bytes, std::uint32_t face_index) {
    const auto version = u32(bytes, 0);
    if (!version) return std::nullopt;
    if (is_version(*version)) {
        if (face_index != 0) return std::nullopt;
        return 0;
    }
    if (*version != tag("ttcf")) return std::nullopt;
    const auto count = u32(bytes, 8);
    if (!count || face_index >= *count) return std::nullopt;
    // Face offsets follow a 12-byte header, four bytes apiece, so face 2 is read at 20.
    const auto offset = u32(bytes, 12 + std::size_t{face_index} * 4);
    if (!offset) return std::nullopt;
    const auto inner = u32(bytes, *offset);
    // A face inside a collection must itself be a single font; a nested collection is refused.
    if (!inner || !is_version(*inner)) return std::nullopt;
    return *offset;
}

std::string decode_utf16be(Bytes text) {
    std::string out;
    // Stops before an odd last byte, which is half a unit.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        char32_t c = char32_t(text[i]) << 8 | text[i + 1];
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step skips
        // the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
            const char32_t low = char32_t(text[i + 2]) << 8 | text[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A surrogate still here had no partner and has no valid UTF-8 form, so the replacement
        // character takes its place.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        base::unicode::append_utf8(out, c);
    }
    return out;
}

struct NameRecord {
    std::uint16_t platform = 0;
    std::uint16_t language = 0;
    Bytes text;
};

bool is_english(const NameRecord& record) {
    // Windows en-US, or Macintosh English.
    return (record.platform == 3 && record.language == 0x0409) ||
           (record.platform == 1 && record.language == 0);
}

}  // namespace

std::optional<std::uint16_t> u16(Bytes bytes, std::size_t at) {
    if (!fits(bytes, at, 2)) return std::nullopt;
    return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

std::optional<std::int16_t> i16(Bytes bytes, std::size_t at) {
    const auto value = u16(bytes, at);
    if (!value) return std::nullopt;
    return static_cast<std::int16_t>(*value);
}

std::optional<std::uint32_t> u32(Bytes bytes, std::size_t at) {
    if (!fits(bytes, at, 4)) return std::nullopt;
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool is_single_font(Bytes bytes) {
    const auto version = u32(bytes, 0);
    return bytes.size() >= 12 && version && is_version(*version);
}

std::uint32_t face_count(Bytes bytes) {
    const auto version = u32(bytes, 0);
    if (!version) return 0;
    if (is_version(*version)) return 1;
    if (*version != tag("ttcf")) return 0;
    // The count is what the file claims; a face number below it can still fail in table().
    return u32(bytes, 8).value_or(0);
}

std::optional<Bytes> table(Bytes bytes, std::uint32_t face_index, std::uint32_t table_tag) {
    const auto start = directory(bytes, face_index);
    if (!start) return std::nullopt;
    const auto count = u16(bytes, *start + 4);
    if (!count) return std::nullopt;
    for (std::size_t i = 0; i < *count; ++i) {
        // Records of 16 bytes follow the 12-byte directory header: the third, i = 2, lies 44 bytes
        // past the directory's start.
        const std::size_t record = *start + 12 + i * 16;
        const auto found = u32(bytes, record);
        if (!found) return std::nullopt;
        if (*found != table_tag) continue;
        const auto offset = u32(bytes, record + 8);
        const auto length = u32(bytes, record + 12);
        // The first record with the tag decides: if its range leaves the file, later duplicates
        // are not tried.
        if (!offset || !length || !fits(bytes, *offset, *length)) return std::nullopt;
        return bytes.subspan(*offset, *length);
    }
    return std::nullopt;
}

std::optional<std::string> family_name(Bytes bytes, std::uint32_t face_index) {
    const auto name = table(bytes, face_index, tag("name"));
    if (!name) return std::nullopt;
    const auto count = u16(*name, 2);
    const auto storage = u16(*name, 4);
    if (!count || !storage) return std::nullopt;
    std::array<std::vector<NameRecord>, 2> found;  // name ID 16, then 1
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t at = 6 + i * 12;
        const auto platform = u16(*name, at);
        const auto language = u16(*name, at + 4);
        const auto id = u16(*name, at + 6);
        const auto length = u16(*name, at + 8);
        const auto offset = u16(*name, at + 10);
        // Records lie one after another, so once one is cut short the later ones are too; names
        // gathered so far still count.
        if (!platform || !language || !id || !length || !offset) break;
        if (*id != 16 && *id != 1) continue;
        const std::size_t text_at = std::size_t{*storage} + *offset;
        // A string outside the table costs just this record.
        if (!fits(*name, text_at, *length)) continue;
        found[*id == 16 ? 0 : 1].push_back({*platform, *language, name->subspan(text_at, *length)});
    }
    // Index 0 holds ID 16, so a typographic name in whatever language wins over an English one
    // with ID 1.
    for (const auto& records : found) {
        if (records.empty()) continue;
        const NameRecord* chosen = &records.front();
        for (const auto& record : records) {
            if (is_english(record)) {
                chosen = &record;
                break;
            }
        }
        if (chosen->platform == 1) {
            std::string out;
            // Latin-1 byte values equal their code points, so each byte is one character.
            for (const auto byte : chosen->text) base::unicode::append_utf8(out, byte);
            return out;
        }
        return decode_utf16be(chosen->text);
    }
    return std::nullopt;
}

Description describe(Bytes bytes, std::uint32_t face_index) {
    Description description;
    const auto os2 = table(bytes, face_index, tag("OS/2"));
    if (!os2) return description;
    // An out-of-range value leaves the default in place. The fields are read separately, so a
    // table cut short after the weight still supplies it.
    if (const auto weight = u16(*os2, 4); weight && *weight >= 1 && *weight <= 1000)
        description.weight = *weight;
    if (const auto width = u16(*os2, 6); width && *width >= 1 && *width <= 9)
        description.width = *width;
    if (const auto selection = u16(*os2, 62)) description.italic = (*selection & 0x1) != 0;
    return description;
}

}  // namespace draw::text::sfnt
