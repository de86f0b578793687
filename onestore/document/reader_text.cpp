/*
 * Reads the properties of paragraphs, rich text, lists, styles and tag definitions into typed
 * values, leaving errors in the shared Reader. Most of the work is in rich text, which goes in a
 * fixed order: text, run boundaries, runs, then the formats and data sets attached to those runs.
 * The later steps depend on the run count that the boundaries give. Run offsets count UTF-16 code
 * units even when the text was stored one byte per character.
 */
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
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document::reader {

namespace {

namespace property = store::property;

using Span = std::span<const std::uint8_t>;

// Takes an index in code units, not bytes, and the caller keeps it in range. Bytes 3D D8 form the
// unit 0xD83D, a high surrogate.
bool high_surrogate(Span units, std::size_t i) {
    const unsigned unit = units[2 * i] | units[2 * i + 1] << 8;
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

Kind::Paragraph paragraph(Reader& r) {
    Kind::Paragraph out;
    r.refs(0x24001C26, ReferenceStream::Objects, out.lists);
    r.one(property::PARAGRAPH_STYLE, out.paragraph_style);
    r.u8(0x0C001C11, out.collapse_state);
    return out;
}

Kind::RichText rich_text(Reader& r) {
    Kind::RichText out;
    std::optional<Span> unicode_text;
    std::optional<Span> ascii_text;
    r.bytes(0x1C001C22, unicode_text);
    r.bytes(0x1C003498, ascii_text);
    if (!r.ok()) return out;
    // The text's length in UTF-16 code units, and the units themselves when it is stored as such:
    // only they hold surrogate pairs.
    std::uint64_t length = 0;
    Span units;
    // When both forms are stored, the UTF-16 one wins and the other is ignored.
    if (unicode_text) {
        auto decoded = unicode(*unicode_text);
        if (!decoded) {
            r.fail(decoded.error());
            return out;
        }
        out.text = std::move(*decoded);
        // Bytes 41 00 00 00 count as two units here, and the step below takes off the zero one,
        // leaving 1.
        length = unicode_text->size() / 2;
        // The one terminator `unicode` dropped.
        if (length != 0 && (*unicode_text)[2 * length - 2] == 0 &&
            (*unicode_text)[2 * length - 1] == 0) {
            --length;
        }
        units = unicode_text->first(2 * length);
    } else if (ascii_text) {
        out.text = latin1(*ascii_text);
        // A Latin-1 byte is one UTF-16 unit, so the byte count is the length. `units` stays empty,
        // which skips the surrogate test further down.
        length = ascii_text->size();
    }
    // `boundary` narrows the length to 32 bits, and this check keeps that lossless.
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        r.fail(store::ModelKind::TextExceedsUtf16OffsetRange);
        return out;
    }

    std::optional<Span> index;
    r.bytes(0x1C001E12, index);
    if (!r.ok()) return out;
    // The index is a packed list of 4-byte offsets; a partial last entry would make the load read
    // past its end.
    if (index && index->size() % 4 != 0) {
        r.fail(store::ModelKind::TextRunIndexHasAnInvalidLength);
        return out;
    }
    // The boundaries: 0, the stored ones, the text's length.
    const Span stored = index.value_or(Span{});
    // The stored offsets are the inner boundaries, so there is one more run than offsets. Offsets
    // 3 and 7 over a text of length 10 give the runs 0-3, 3-7 and 7-10; no index gives one run
    // over the whole text.
    const std::size_t runs = stored.size() / 4 + 1;
    const auto boundary = [&](std::size_t i) -> std::uint32_t {
        if (i == 0) return 0;
        if (i == runs) return static_cast<std::uint32_t>(length);
        return bytes::load_u32(stored.data() + 4 * (i - 1));
    };
    // The last comparison is against the text's length, so ordered neighbours also keep each
    // stored offset within the text. Equal neighbours are allowed and make an empty run.
    for (std::size_t i = 1; i <= runs; ++i) {
        if (boundary(i) < boundary(i - 1)) {
            r.fail(store::ModelKind::TextRunIndicesExceedTextOrAreOutOfOrder);
            return out;
        }
    }
    // A boundary inside a character falls between the halves of a surrogate pair.
    if (!units.empty()) {
        // The two outer boundaries cannot split a character, so the loop covers the stored ones.
        // For the units D83D DE00, a boundary at 1 is refused.
        for (std::size_t i = 1; i < runs; ++i) {
            const std::uint32_t at = boundary(i);
            if (at > 0 && at < length && high_surrogate(units, at - 1)) {
                r.fail(store::ModelKind::TextRunBoundarySplitsASurrogatePair);
                return out;
            }
        }
    }

    out.runs.reserve(runs);
    for (std::size_t i = 0; i < runs; ++i) {
        out.runs.push_back(TextRun{boundary(i), boundary(i + 1), std::nullopt, std::nullopt});
    }
    // The formats go straight into the runs; every one resolves before their number is tested.
    std::optional<Span> formats;
    r.compact_ids(0x24001E13, ReferenceStream::Objects, formats);
    if (!r.ok()) return out;
    if (formats && !formats->empty()) {
        const bool fits = formats->size() / 4 == runs;
        std::size_t next = 0;
        auto resolved = each_reference(*formats, r.fields().resolver(), [&](const ExGuid& entry) {
            // Without this guard, a list with more formats than runs would write past the end of
            // the runs.
            if (fits) out.runs[next++].format = entry;
        });
        if (!resolved) {
            r.fail(resolved.error());
            return out;
        }
        if (!fits) {
            r.fail(store::ModelKind::TextRunIndicesAndFormatsDisagree);
            return out;
        }
    }

    std::optional<std::size_t> data_start;
    if (const auto data = r.fields().take(0x40003499)) {
        const auto* range = std::get_if<properties::SetRange>(&*data);
        if (range == nullptr) {
            r.fail(store::ModelKind::TextRunDataRequiresPropertySets);
            return out;
        }
        // A range that does not run forward counts as zero sets. There is at least one run, so
        // such a range fails the comparison below.
        const std::size_t sets = range->last > range->first ? range->last - range->first : 0;
        if (sets != runs) {
            r.fail(store::ModelKind::TextRunIndicesAndDataDisagree);
            return out;
        }
        data_start = range->first;
    }

    if (data_start) {
        // The sets are consecutive, one per run: with a first set of 5 and three runs, the runs
        // get 5, 6 and 7.
        for (std::size_t i = 0; i < runs; ++i) out.runs[i].extra_set = *data_start + i;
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
    r.one(property::PARAGRAPH_STYLE, out.paragraph_style);
    return out;
}

Kind::List list(Reader& r) {
    Kind::List out;
    std::optional<std::span<const std::uint8_t>> stored;
    r.bytes(0x1C001C1A, stored);
    if (r.ok() && stored) {
        const auto data = *stored;
        // Two bytes hold the number of UTF-16 units, low byte first, and exactly that many units
        // must follow: a count of 3 needs 8 bytes in all. The size test comes first because the
        // second one reads both count bytes.
        if (data.size() < 2 ||
            data.size() != 2 + 2 * (std::size_t{data[0]} | std::size_t{data[1]} << 8)) {
            r.fail(store::ModelKind::ListFormatHasAnInvalidLength);
            return out;
        }
        const auto units = data.subspan(2);
        // Every unit counts here, a trailing zero too, which `unicode` would drop.
        auto decoded = unicode(units);
        if (!decoded) {
            r.fail(store::ModelKind::InvalidUtf16ListFormat);
            return out;
        }
        // The length check above makes the unit bytes even in number, so a non-empty span has a
        // whole last unit to look at.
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

Kind::Style style(Reader& r) {
    Kind::Style out;
    r.text(0x1C00345A, out.name);
    r.text(0x1C00348A, out.next);
    return out;
}

Kind::TagDefinition tag_definition(Reader& r) {
    Kind::TagDefinition out;
    r.text(0x1C003468, out.label);
    r.u16(0x10003463, out.action_type);
    r.u16(0x10003464, out.shape);
    r.u32(0x14003466, out.color);
    r.u32(0x14003465, out.highlight);
    return out;
}

}  // namespace onestore::document::reader
