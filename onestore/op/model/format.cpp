/*
 * Compares the character formatting of two rich texts and answers questions about one of them at a
 * UTF-16 offset. Span ends are byte positions in the UTF-8 text while callers speak in UTF-16
 * offsets, so each entry point that takes or gives positions converts between the two.
 * `format_edits` cuts the text wherever either side's span ends, has `attributes` compare the two
 * formats on each piece, and joins neighbouring pieces whose changes are equal. `attributes`
 * either yields a whole change or refuses, and one refused piece refuses the whole comparison.
 * Nothing here alters the texts or keeps state between calls.
 */
#include "onestore/op/model/format.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/invariant/invariant.hpp"

namespace onestore::op::lower {
namespace {

using formatting::TextAttribute;
using store::Kind;
using store::EditKind;

// U+FDDF opens a hyperlink field code.
constexpr std::string_view FIELD_OPEN = "\xEF\xB7\x9F";

[[nodiscard]] std::unexpected<store::Error> refuse(Kind kind) {
    return std::unexpected(store::Error{kind, 0});
}

// The automatic colour travels as an attribute without channels.
std::optional<formatting::Channels> channels(std::uint32_t stored) {
    // This one value is matched whole. In others the top byte is dropped and red is the lowest
    // byte, so 0x00332211 gives the channels 0x11, 0x22, 0x33.
    if (stored == 0xFF000000U) return std::nullopt;
    return formatting::Channels{static_cast<std::uint8_t>(stored & 0xFF),
                                static_cast<std::uint8_t>((stored >> 8) & 0xFF),
                                static_cast<std::uint8_t>((stored >> 16) & 0xFF)};
}

// One field of the format: `set` when `after` has a value `before` lacks or differs from,
// `clear` when only `before` has one. Floats compare as numbers, so a NaN is always set again.
template <class Field, class Make>
void compare(const Field& before, const Field& after, TextProperty property, FormatChange& change,
             Make make) {
    // Absence is not the same as a default here: bold absent before and false after still sets
    // bold to false, whereas the spacing check in `attributes` treats absent and zero alike.
    if (after.has_value()) {
        if (!before.has_value() || !(*before == *after)) change.set.push_back(make(*after));
    } else if (before.has_value()) {
        change.clear.push_back(property);
    }
}

// An absent spacing counts as 0, so a format that leaves it out agrees with one that states 0.
bool same_float(const document::Compact<float>& a, const document::Compact<float>& b) {
    return a.value_or(0.0F) == b.value_or(0.0F);
}

// The first span ending after byte `at`, or the last at the end of the text.
const document::Format& format_at_byte(const page::text::Paragraph& text, std::uint64_t at) {
    quillmere_invariant(!text.spans.empty(), "a paragraph has at least one span");
    // The binary search needs span ends in ascending order. With spans ending at 3 and 7, byte 2
    // finds the first, byte 3 already finds the second, and byte 7 finds none and falls back to
    // the last. The result refers into `text` and must not outlive it.
    const auto found = std::upper_bound(
        text.spans.begin(), text.spans.end(), at,
        [](std::uint64_t byte, const page::text::Span& span) { return byte < span.end; });
    if (found == text.spans.end()) return *text.spans.back().format;
    return *found->format;
}

// True for a UTF-8 byte of the form 10xxxxxx, which stands inside a character; a span end on such
// a byte would split that character.
bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::expected<document::Format, store::Error> format_in(const page::text::Paragraph& text,
                                                        std::uint32_t offset) {
    const auto at = page::text::Paragraph::byte_offset(text.text, offset);
    if (!at) return refuse(EditKind::TextRangeIsOutsideTheParagraph);
    return format_at_byte(text, *at);
}

std::expected<FormatChange, store::Error> attributes(const document::Format& before,
                                                     const document::Format& after,
                                                     bool new_object) {
    using A = TextAttribute;
    FormatChange c;
    // The argument lends its type alone: `flag(A::Bold{})` returns a maker that wraps the new
    // value in a fresh `A::Bold`.
    const auto flag = [](auto kind) {
        return [kind](bool value) { return A{decltype(kind){value}}; };
    };
    compare(before.bold, after.bold, TextProperty::Bold, c, flag(A::Bold{}));
    compare(before.italic, after.italic, TextProperty::Italic, c, flag(A::Italic{}));
    compare(before.underline, after.underline, TextProperty::Underline, c, flag(A::Underline{}));
    compare(before.strike, after.strike, TextProperty::Strike, c, flag(A::Strike{}));
    compare(before.superscript, after.superscript, TextProperty::Superscript, c,
            flag(A::Superscript{}));
    compare(before.subscript, after.subscript, TextProperty::Subscript, c, flag(A::Subscript{}));
    compare(before.hidden, after.hidden, TextProperty::Hidden, c, flag(A::Hidden{}));
    compare(before.hyperlink, after.hyperlink, TextProperty::Hyperlink, c, flag(A::Hyperlink{}));
    compare(before.hyperlink_label, after.hyperlink_label, TextProperty::HyperlinkLabel, c,
            flag(A::HyperlinkLabel{}));
    compare(before.math, after.math, TextProperty::Math, c, flag(A::Math{}));
    compare(before.font, after.font, TextProperty::Font, c,
            [](const std::string& name) { return A{A::Font{name}}; });
    compare(before.font_size, after.font_size, TextProperty::FontSize, c,
            [](float size) { return A{A::FontSize{size}}; });
    compare(before.color, after.color, TextProperty::Color, c,
            [](std::uint32_t stored) { return A{A::Color{channels(stored)}}; });
    compare(before.highlight, after.highlight, TextProperty::Highlight, c,
            [](std::uint32_t stored) { return A{A::Highlight{channels(stored)}}; });
    // Handled apart from `compare` because a lost language has no entry in `clear` to express it.
    if (after.language.has_value()) {
        if (!before.language.has_value() || *before.language != *after.language) {
            c.set.push_back(A{A::Language{*after.language}});
        }
    } else if (before.language.has_value() && !new_object) {
        return refuse(EditKind::InheritedCharacterFormattingCannotBeRestored);
    }
    // These fields cannot be carried by a `FormatChange`, so a difference must refuse rather than
    // be silently dropped from the edits. Absent and default values agree: `rtl` missing before
    // and false after passes.
    const bool same =
        before.embedded_object.value_or(false) == after.embedded_object.value_or(false) &&
        before.rtl.value_or(false) == after.rtl.value_or(false) &&
        before.alignment.value_or(0) == after.alignment.value_or(0) &&
        same_float(before.space_before, after.space_before) &&
        same_float(before.space_after, after.space_after) &&
        same_float(before.line_spacing, after.line_spacing) &&
        same_float(before.list_spacing, after.list_spacing);
    if (!same) return refuse(EditKind::FieldsAndSpacingAreNotCharacterFormats);
    return c;
}

std::expected<std::vector<FormatEdit>, store::Error> format_edits(
    const page::text::Paragraph& before, const page::text::Paragraph& after, bool new_object) {
    quillmere_invariant(before.text == after.text, "format edits compare the same characters");
    const std::string_view text{after.text};
    // Both texts hold the same characters, so a byte boundary is one offset in both.
    std::vector<std::uint64_t> bytes{0, text.size()};
    bytes.reserve(before.spans.size() + after.spans.size() + 1);
    for (const auto* rich : {&before, &after}) {
        for (const auto& span : rich->spans) {
            // The length test comes first so that `text[span.end]` is read only within the text.
            // An end equal to the length is allowed.
            if (span.end > text.size() ||
                (span.end < text.size() && continuation(text[span.end]))) {
                return refuse(EditKind::TextRangeIsOutsideTheParagraph);
            }
            bytes.push_back(span.end);
        }
    }
    // After sorting and removing duplicates, no span of either text ends inside a piece, so the
    // formats at a piece's first byte hold for all of it. Ends 3, 8 before and 5, 8 after give 0,
    // 3, 5, 8, hence three pieces.
    std::ranges::sort(bytes);
    const auto unique = std::ranges::unique(bytes);
    bytes.erase(unique.begin(), unique.end());

    std::vector<FormatEdit> edits;
    // An empty text has the single boundary 0 and so no pieces; the loop below would never compare
    // its formats.
    if (text.empty()) {
        ASSIGN_OR_RETURN(auto change, attributes(format_at_byte(before, 0),
                                                 format_at_byte(after, 0), new_object));
        if (!change.set.empty() || !change.clear.empty()) {
            edits.push_back(FormatEdit{Range{0, 0}, std::move(change)});
        }
        return edits;
    }
    // The UTF-16 offsets of the boundaries, counted in one walk.
    constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    // `units[i]` is the UTF-16 offset of `bytes[i]`. For a one-byte letter, a two-byte letter and
    // a four-byte character, boundaries 0, 1, 3, 7 become 0, 1, 2, 4, the last taking a surrogate
    // pair.
    std::vector<std::uint32_t> units;
    units.reserve(bytes.size());
    std::uint64_t count = 0;
    std::size_t at = 0;
    for (const auto byte : bytes) {
        count += page::text::utf16_length(text.substr(at, byte - at));
        at = byte;
        // Checked while the count is still 64 bits wide, since the narrowing below would wrap a
        // larger value.
        if (count > LIMIT) return refuse(EditKind::TextExceedsTheUtf16OffsetRange);
        units.push_back(static_cast<std::uint32_t>(count));
    }
    std::optional<FormatEdit> pending;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        ASSIGN_OR_RETURN(auto change, attributes(format_at_byte(before, bytes[i]),
                                                 format_at_byte(after, bytes[i]), new_object));
        // The open edit grows while the change stays equal: bold set on 0 to 3 and again on 3 to 5
        // becomes one edit on 0 to 5. The test must precede the moves below, which empty both
        // `pending` and `change`.
        if (pending && pending->range.end == units[i] && pending->change == change) {
            pending->range.end = units[i + 1];
            continue;
        }
        if (pending) edits.push_back(std::move(*pending));
        pending = FormatEdit{Range{units[i], units[i + 1]}, std::move(change)};
    }
    if (pending) edits.push_back(std::move(*pending));
    // Pieces without a difference go through the merge like the others and are dropped here, so
    // the result may have gaps between ranges and is empty when the formats agree.
    std::erase_if(
        edits, [](const FormatEdit& e) { return e.change.set.empty() && e.change.clear.empty(); });
    return edits;
}

std::expected<bool, OpError> divides_link(const page::text::Paragraph& text, std::uint32_t at) {
    const auto byte = page::text::Paragraph::byte_offset(text.text, at);
    if (!byte) {
        return std::unexpected(
            OpError::unsupported("Text range is outside the paragraph or splits a surrogate pair"));
    }
    // A cut before the first character leaves nothing on its left, so no link is divided; the same
    // holds at the end of the last span below.
    if (*byte == 0) return false;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < text.spans.size(); ++i) {
        const auto& span = text.spans[i];
        // Strictly inside a span, both sides of the cut share its format, so the span's own
        // hyperlink flag decides.
        if (*byte > start && *byte < span.end) return span.format->hyperlink.value_or(false);
        if (*byte == span.end) {
            if (i + 1 == text.spans.size()) return false;
            const bool both = span.format->hyperlink.value_or(false) &&
                              text.spans[i + 1].format->hyperlink.value_or(false);
            // Two linked spans that touch may be one link in differing formats or two separate
            // links. With spans ending at 4 and 9, both linked, a cut at 4 divides a link unless
            // the text from byte 4 starts with the field opener, which begins a new link.
            return both && !std::string_view{text.text}.substr(*byte).starts_with(FIELD_OPEN);
        }
        start = span.end;
    }
    // Reached when there are no spans or they stop short of the offset; unlike `format_at_byte`,
    // this function does not require a span.
    return false;
}

}  // namespace onestore::op::lower
