/*
 * Picks out of a font file the few facts its callers need: a table by tag, the glyphs that have
 * colour layers, the CID of each glyph in a CID-keyed CFF font, and the largest advance. Font
 * bytes may be cut short or malformed, so the table parsers go through a bounds-checked reader
 * whose empty result ends the parse. The CFF path is the long one: header, Name INDEX, Top DICT
 * INDEX, then the CharStrings INDEX for the glyph count and the charset for the CIDs. Nothing is
 * kept between calls, and spans that are returned or passed on view the caller's bytes.
 */
#include "draw/render/pdf/sfnt.hpp"

#include <array>

#include "draw/render/text/font_file.hpp"

namespace draw::render::pdf {

namespace {

// Big-endian reads that give nothing past the end.
struct Reader {
    std::span<const std::uint8_t> bytes;

    bool has(std::size_t at, std::size_t count) const {
        // Subtracts instead of adding `at` and `count`, so a huge offset from the font cannot wrap
        // around and pass.
        return at <= bytes.size() && bytes.size() - at >= count;
    }
    // `count` is at most 4 in the calls here, which is what the 32-bit result can hold.
    std::optional<std::uint32_t> u(std::size_t at, std::size_t count) const {
        if (!has(at, count)) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
        return value;
    }
    std::optional<std::uint32_t> u8(std::size_t at) const { return u(at, 1); }
    std::optional<std::uint32_t> u16(std::size_t at) const { return u(at, 2); }
    std::optional<std::uint32_t> u32(std::size_t at) const { return u(at, 4); }
};

struct Item {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A CFF INDEX: where each of its items lies, and where the INDEX ends.
struct Index {
    std::vector<Item> items;
    std::size_t end = 0;
};

std::optional<Index> read_index(const Reader& cff, std::size_t at) {
    const auto count = cff.u16(at);
    if (!count) return std::nullopt;
    Index index;
    if (*count == 0) {
        // An empty INDEX is the two count bytes alone, with no offset size or offsets after them.
        index.end = at + 2;
        return index;
    }
    const auto off_size = cff.u8(at + 2);
    if (!off_size || *off_size < 1 || *off_size > 4) return std::nullopt;
    const std::size_t offsets = at + 3;
    // Offsets count from 1, so `data` is the byte before the first item. For an INDEX at 4 with
    // two items and one-byte offsets, the offsets fill 7 to 9 and `data` is 9; offsets 1, 4, 6
    // then give items at 10 (3 bytes) and 13 (2 bytes), and the end is 15.
    const std::size_t data = offsets + (std::size_t{*count} + 1) * *off_size - 1;
    std::optional<std::uint32_t> previous = cff.u(offsets, *off_size);
    if (!previous || *previous != 1) return std::nullopt;
    for (std::size_t i = 1; i <= *count; ++i) {
        const auto next = cff.u(offsets + i * *off_size, *off_size);
        // Offsets may repeat, giving an empty item, but not fall, which would make the unsigned
        // length wrap. Each item must also lie within the table, so callers can take subspans of
        // it unchecked.
        if (!next || *next < *previous || !cff.has(data + *previous, *next - *previous)) {
            return std::nullopt;
        }
        index.items.push_back({data + *previous, std::size_t{*next - *previous}});
        previous = next;
    }
    index.end = data + *previous;
    return index;
}

// The Top DICT facts needed here: whether it has ROS, and the charset and CharStrings offsets.
struct TopDict {
    bool ros = false;
    std::optional<std::int64_t> charset;
    std::optional<std::int64_t> char_strings;
};

// Operands come before their operator, so they are gathered until one arrives and then dropped. A
// truncated operand or a reserved byte fails the whole DICT.
std::optional<TopDict> read_top_dict(std::span<const std::uint8_t> dict) {
    TopDict top;
    std::vector<std::int64_t> operands;
    std::size_t i = 0;
    while (i < dict.size()) {
        const std::uint8_t b0 = dict[i];
        const auto left = dict.size() - i;
        if (b0 >= 32 && b0 <= 246) {
            operands.push_back(std::int64_t{b0} - 139);
            i += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (left < 2) return std::nullopt;
            // Two-byte integers carry on where the one-byte range of -107 to 107 ends: 247 0 is
            // 108 and 251 0 is -108.
            const std::int64_t value = (std::int64_t{b0 >= 251 ? b0 - 251 : b0 - 247} << 8) +
                                       dict[i + 1] + 108;
            operands.push_back(b0 >= 251 ? -value : value);
            i += 2;
        } else if (b0 == 28) {
            if (left < 3) return std::nullopt;
            // The cast to 16 bits restores the sign: FF FE is -2.
            operands.push_back(std::int16_t(dict[i + 1] << 8 | dict[i + 2]));
            i += 3;
        } else if (b0 == 29) {
            if (left < 5) return std::nullopt;
            operands.push_back(std::int32_t(std::uint32_t{dict[i + 1]} << 24 |
                                            std::uint32_t{dict[i + 2]} << 16 |
                                            std::uint32_t{dict[i + 3]} << 8 | dict[i + 4]));
            i += 5;
        } else if (b0 == 30) {
            // A real: nibbles up to the one that ends it; its value is not needed here.
            ++i;
            bool ended = false;
            while (i < dict.size() && !ended) {
                // Either half of the byte can be the end nibble F; when it is the high one, the
                // low one is padding.
                ended = (dict[i] & 0x0F) == 0x0F || (dict[i] & 0xF0) == 0xF0;
                ++i;
            }
            if (!ended) return std::nullopt;
            // Zero stands in for the real, so that it still counts as an operand.
            operands.push_back(0);
        } else if (b0 <= 21) {
            int op = b0;
            if (b0 == 12) {
                if (left < 2) return std::nullopt;
                // Two-byte operators are moved to 1200 and up to stay apart from the one-byte
                // ones; 12 30, which is ROS, becomes 1230.
                op = 1200 + dict[i + 1];
                i += 2;
            } else {
                i += 1;
            }
            if (op == 1230) top.ros = true;
            if (op == 15 && !operands.empty()) top.charset = operands.back();
            if (op == 17 && !operands.empty()) top.char_strings = operands.back();
            operands.clear();
        } else {
            return std::nullopt;
        }
    }
    return top;
}

}  // namespace

// The tag is packed big-endian, as it stands in the file, and needs its padding space: "CFF " is
// four characters. An absent table and an empty one both give nullopt.
std::optional<std::span<const std::uint8_t>> table(std::span<const std::uint8_t> file,
                                                   std::uint32_t face_index, std::string_view tag) {
    if (tag.size() != 4) return std::nullopt;
    std::uint32_t key = 0;
    for (const char c : tag) key = key << 8 | static_cast<unsigned char>(c);
    const auto found = text::sfnt_table(file, face_index, key);
    if (found.empty()) return std::nullopt;
    return found;
}

std::unordered_set<std::uint32_t> colr_base_glyphs(std::span<const std::uint8_t> colr) {
    std::unordered_set<std::uint32_t> glyphs;
    const Reader reader{colr};
    const auto version = reader.u16(0);
    // Fourteen bytes are the whole version 0 header, so the two dereferences below cannot meet an
    // empty value.
    if (!version || !reader.has(0, 14)) return glyphs;
    const std::size_t records = *reader.u16(2);
    const std::size_t records_at = *reader.u32(4);
    for (std::size_t i = 0; i < records; ++i) {
        const auto glyph = reader.u16(records_at + i * 6);
        const auto layers = reader.u16(records_at + i * 6 + 4);
        // A cut-off record ends the list, and the glyphs found so far are kept.
        if (!glyph || !layers) break;
        if (*layers > 0) glyphs.insert(*glyph);
    }
    if (*version >= 1) {
        const auto list_at = reader.u32(14);
        if (list_at && *list_at != 0) {
            const auto count = reader.u32(*list_at);
            // A count that cannot be read runs the loop zero times. Records are six bytes, a glyph
            // and a 32-bit paint offset, of which only the glyph is read.
            for (std::size_t i = 0; count && i < *count; ++i) {
                const auto glyph = reader.u16(*list_at + 4 + i * 6);
                if (!glyph) break;
                glyphs.insert(*glyph);
            }
        }
    }
    return glyphs;
}

// The result is indexed by glyph and has one entry for each CharString. Nullopt covers damaged
// data as well as fonts that are not CID-keyed.
std::optional<std::vector<std::uint16_t>> cff_cids(std::span<const std::uint8_t> cff) {
    const Reader reader{cff};
    const auto header_size = reader.u8(2);
    if (!header_size) return std::nullopt;
    const auto names = read_index(reader, *header_size);
    if (!names) return std::nullopt;
    const auto tops = read_index(reader, names->end);
    if (!tops || tops->items.empty()) return std::nullopt;
    const auto top = read_top_dict(cff.subspan(tops->items[0].offset, tops->items[0].length));
    if (!top || !top->ros || !top->charset || !top->char_strings || *top->charset <= 2 ||
        *top->char_strings <= 0) {
        return std::nullopt;  // name-keyed, or a predefined charset a CIDFont cannot have
    }
    const auto strings = read_index(reader, std::size_t(*top->char_strings));
    if (!strings) return std::nullopt;
    const std::size_t glyphs = strings->items.size();
    std::vector<std::uint16_t> cids(glyphs, 0);
    std::size_t at = std::size_t(*top->charset);
    const auto format = reader.u8(at);
    if (!format) return std::nullopt;
    ++at;
    // The charset leaves out glyph 0, whose CID stays 0 from the fill above.
    std::size_t gid = 1;
    if (*format == 0) {
        for (; gid < glyphs; ++gid, at += 2) {
            const auto cid = reader.u16(at);
            if (!cid) return std::nullopt;
            cids[gid] = std::uint16_t(*cid);
        }
    } else if (*format == 1 || *format == 2) {
        const std::size_t left_size = *format == 1 ? 1 : 2;
        while (gid < glyphs) {
            const auto first = reader.u16(at);
            const auto left = reader.u(at + 2, left_size);
            if (!first || !left) return std::nullopt;
            at += 2 + left_size;
            // A range covers its first CID and `left` more: first 10 with left 3 gives 10, 11, 12
            // and 13 to the next four glyphs. The test on `gid` stops a range that runs past the
            // last glyph.
            for (std::uint32_t k = 0; k <= *left && gid < glyphs; ++k, ++gid) {
                cids[gid] = std::uint16_t(*first + k);
            }
        }
    } else {
        return std::nullopt;
    }
    return cids;
}

// Reads advanceWidthMax, in font units; a table too short to hold it gives 0.
std::uint16_t max_advance(std::span<const std::uint8_t> hhea) {
    return std::uint16_t(Reader{hhea}.u16(10).value_or(0));
}

}  // namespace draw::render::pdf
