#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/document/reader_internal.hpp"
#include "onestore/text/unicode.hpp"

namespace onestore::document::reader {

namespace {

constexpr std::uint32_t PARAGRAPH_STYLE = 0x2000342C;

// The text in UTF-16 code units. The text is well-formed UTF-8 of our own making: a four-byte
// sequence is a character above U+FFFF, two units; every other lead byte is one unit.
std::uint64_t utf16_length(const std::string& text) {
    std::uint64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Whether a boundary falls inside a character: between the halves of a surrogate pair. One pass
// over the text and the sorted boundaries together.
bool splits_a_pair(const std::string& text, const std::vector<std::uint32_t>& boundaries) {
    std::size_t next = 0;
    std::uint64_t offset = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte & 0xC0) == 0x80) continue;
        while (next < boundaries.size() && boundaries[next] <= offset) ++next;
        if (byte >= 0xF0) {
            if (next < boundaries.size() && boundaries[next] == offset + 1) return true;
            offset += 2;
        } else {
            offset += 1;
        }
    }
    return false;
}

}  // namespace

Kind paragraph(Reader& r) {
    Kind::Paragraph out;
    r.refs(0x24001C26, ReferenceStream::Objects, out.lists);
    r.one(PARAGRAPH_STYLE, out.paragraph_style);
    r.u8(0x0C001C11, out.collapse_state);
    return out;
}

Kind rich_text(Reader& r) {
    Kind::RichText out;
    std::optional<std::span<const std::uint8_t>> unicode_text;
    std::optional<std::span<const std::uint8_t>> ascii_text;
    r.bytes(0x1C001C22, unicode_text);
    r.bytes(0x1C003498, ascii_text);
    if (!r.ok()) return out;
    if (unicode_text) {
        auto decoded = unicode(*unicode_text);
        if (!decoded) {
            r.fail(decoded.error());
            return out;
        }
        out.text = std::move(*decoded);
    } else if (ascii_text) {
        out.text.reserve(ascii_text->size());
        for (const auto byte : *ascii_text) text::append_utf8(out.text, byte);
    }
    const std::uint64_t length = utf16_length(out.text);
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        r.fail(store::Kind::TextExceedsUtf16OffsetRange);
        return out;
    }

    std::optional<std::span<const std::uint8_t>> index;
    r.bytes(0x1C001E12, index);
    if (!r.ok()) return out;
    std::vector<std::uint32_t> boundaries{0};
    if (index) {
        if (index->size() % 4 != 0) {
            r.fail(store::Kind::TextRunIndexHasAnInvalidLength);
            return out;
        }
        boundaries.reserve(index->size() / 4 + 2);
        for (std::size_t at = 0; at < index->size(); at += 4) {
            boundaries.push_back(bytes::load_u32(index->data() + at));
        }
    }
    boundaries.push_back(static_cast<std::uint32_t>(length));
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        if (boundaries[i] < boundaries[i - 1]) {
            r.fail(store::Kind::TextRunIndicesExceedTextOrAreOutOfOrder);
            return out;
        }
    }
    if (splits_a_pair(out.text, boundaries)) {
        r.fail(store::Kind::TextRunBoundarySplitsASurrogatePair);
        return out;
    }
    const std::size_t runs = boundaries.size() - 1;

    std::vector<ExGuid> formats;
    r.refs(0x24001E13, ReferenceStream::Objects, formats);
    if (!r.ok()) return out;
    if (!formats.empty() && formats.size() != runs) {
        r.fail(store::Kind::TextRunIndicesAndFormatsDisagree);
        return out;
    }

    std::optional<std::size_t> data_start;
    if (const auto data = r.fields().take(0x40003499)) {
        const auto* range = std::get_if<properties::SetRange>(&*data);
        if (range == nullptr) {
            r.fail(store::Kind::TextRunDataRequiresPropertySets);
            return out;
        }
        const std::size_t sets = range->last > range->first ? range->last - range->first : 0;
        if (sets != runs) {
            r.fail(store::Kind::TextRunIndicesAndDataDisagree);
            return out;
        }
        data_start = range->first;
    }

    out.runs.reserve(runs);
    for (std::size_t i = 0; i < runs; ++i) {
        TextRun run;
        run.start = boundaries[i];
        run.end = boundaries[i + 1];
        if (!formats.empty()) run.format = formats[i];
        if (data_start) run.extra_set = *data_start + i;
        out.runs.push_back(run);
    }

    std::optional<bool> title_time;
    std::optional<bool> boiler_text;
    std::optional<bool> title_date;
    // The page reader tells a title's date text from its time text by these two marks, so they
    // stay among the remaining properties.
    r.peek_boolean(0x08001C87, title_time);
    r.boolean(0x08001C88, boiler_text);
    r.peek_boolean(0x08001CB5, title_date);
    out.boilerplate =
        title_time.value_or(false) || boiler_text.value_or(false) || title_date.value_or(false);
    r.one(PARAGRAPH_STYLE, out.paragraph_style);
    return out;
}

Kind list(Reader& r) {
    Kind::List out;
    std::optional<std::span<const std::uint8_t>> stored;
    r.bytes(0x1C001C1A, stored);
    if (r.ok() && stored) {
        const auto data = *stored;
        if (data.size() < 2 ||
            data.size() != 2 + 2 * (std::size_t{data[0]} | std::size_t{data[1]} << 8)) {
            r.fail(store::Kind::ListFormatHasAnInvalidLength);
            return out;
        }
        const auto units = data.subspan(2);
        // Every unit counts here, a trailing zero too, which `unicode` would drop.
        auto decoded = unicode(units);
        if (!decoded) {
            r.fail(store::Kind::InvalidUtf16ListFormat);
            return out;
        }
        if (!units.empty() && units[units.size() - 1] == 0 && units[units.size() - 2] == 0) {
            decoded->push_back('\0');
        }
        out.format = std::move(*decoded);
    }
    r.text(0x1C001C52, out.font);
    r.u32(0x14001CB7, out.restart);
    r.u16(0x10001D0E, out.bullet);
    return out;
}

Kind style(Reader& r) {
    Kind::Style out;
    r.text(0x1C00345A, out.name);
    r.text(0x1C00348A, out.next);
    return out;
}

Kind tag_definition(Reader& r) {
    Kind::TagDefinition out;
    r.text(0x1C003468, out.label);
    r.u16(0x10003463, out.action_type);
    r.u16(0x10003464, out.shape);
    r.u32(0x14003466, out.color);
    r.u32(0x14003465, out.highlight);
    return out;
}

}  // namespace onestore::document::reader
