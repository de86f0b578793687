/*
 * Edits and projects formatted paragraphs, whose spans end at byte offsets while callers speak in
 * UTF-16 units. byte_offset and utf16_offset convert between the two, and every edit goes through
 * apply, which slices the text around the range, turns the pieces into runs and has from_runs join
 * them again. apply hands back the replacement that undoes it. project drops hidden spans and
 * records where each visible stretch came from, and source_offset and visible_offset use that
 * record to carry positions across. Bad ranges and oversized text come back as an EditError,
 * whereas broken span rules trip an invariant.
 */
#include "onestore/page/text/text.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/page/text/fail.hpp"
#include "onestore/text/quote.hpp"

namespace onestore::page::text {

namespace {

// Offsets are handed out as 32-bit values; sums are made in 64 bits and compared with this before
// they are narrowed.
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();

// UTF-8 bytes 0x80 to 0xBF carry on a character begun earlier, so they never start one.
bool is_continuation(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0xBF;
}

// A byte offset that does not split a character.
bool is_boundary(std::string_view text, std::uint64_t at) {
    // The end of the text counts as a boundary and is tested first, so text[at] is never read past
    // the last byte.
    return at <= text.size() && (at == text.size() || !is_continuation(text[at]));
}

// The byte range of span `index`, checked against the span rules; a paragraph that breaks them
// is a bug in whoever made it.
std::pair<std::size_t, std::size_t> span_bytes(const Paragraph& paragraph, std::size_t index) {
    // Spans store only their end; each starts where the one before it ends, and the first starts
    // at 0.
    const std::uint64_t from = index == 0 ? 0 : paragraph.spans[index - 1].end;
    const std::uint64_t to = paragraph.spans[index].end;
    quillmere_invariant(from <= to, "span ends of a paragraph never decrease");
    quillmere_invariant(to <= paragraph.text.size(), "spans of a paragraph stay within its text");
    quillmere_invariant(is_boundary(paragraph.text, from) && is_boundary(paragraph.text, to),
                        "span ends of a paragraph lie on character boundaries");
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
}

// Rules 1 to 3 of a paragraph, for operations that would otherwise lose the uncovered text.
void check_spans(const Paragraph& paragraph) {
    quillmere_invariant(!paragraph.spans.empty(), "a paragraph has at least one span");
    // Called for its checks alone; the ranges are not needed here.
    for (std::size_t i = 0; i < paragraph.spans.size(); ++i) span_bytes(paragraph, i);
    quillmere_invariant(paragraph.spans.back().end == paragraph.text.size(),
                        "the spans of a paragraph cover its text");
}

// The steps of `from_runs`; formats are moved out of a mutable run and copied from a const one.
template <class Item>
Paragraph build_from_runs(std::span<Item> runs) {
    // Text gathers run by run, and neighbours of equal format share a span. Runs "ab" in A, "cd"
    // in A and "e" in B give spans ending at 4 in A and 5 in B.
    Paragraph paragraph;
    auto& spans = paragraph.spans;
    for (auto& run : runs) {
        paragraph.text += run.text;
        const std::uint64_t length = paragraph.text.size();
        if (spans.empty()) {
            spans.push_back(Span{length, std::move(run.format)});
        } else if (run.format == spans.back().format) {
            spans.back().end = length;
        } else if (run.text.empty() && !paragraph.text.empty()) {
            // An empty run leaves no span once text has arrived.
        } else if (spans.back().end == 0) {
            // While the text is empty the latest format wins.
            spans.clear();
            spans.push_back(Span{length, std::move(run.format)});
        } else {
            spans.push_back(Span{length, std::move(run.format)});
        }
    }
    // No runs at all still has to give one span, which the span rules demand.
    if (spans.empty()) spans.push_back(Span{0, document::Format{}});
    return paragraph;
}

// The non-empty spans of a paragraph as runs, appended to `runs`.
void append_runs(const Paragraph& paragraph, std::vector<Run>& runs) {
    for (std::size_t i = 0; i < paragraph.spans.size(); ++i) {
        const auto [from, to] = span_bytes(paragraph, i);
        // Empty spans carry no text, so their formats are lost here; apply handles a wholly empty
        // result apart for that reason.
        if (from == to) continue;
        runs.push_back(Run{paragraph.text.substr(from, to - from), paragraph.spans[i].format});
    }
}


template <class Items>
void append_list(std::string& out, const Items& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += items[i].debug();
    }
    out += ']';
}

}  // namespace

// The sentence shown to readers, also used when an error is streamed; debug() gives the bare name
// of the kind instead.
std::string_view EditError::message() const {
    switch (kind) {
        case Kind::InvalidRange:
            return "Text range is outside the paragraph or splits a surrogate pair";
        case Kind::TextTooLong:
            return "Text exceeds the UTF-16 offset range";
        case Kind::InvalidStructure:
            return "This outline has duplicate objects or broken paragraph links";
        case Kind::UnsupportedContent:
            return "This paragraph contains content the text editor cannot edit";
        case Kind::Identity:
            return "System random source failed";
    }
    return "Unknown text edit error";
}

std::string_view EditError::debug() const {
    switch (kind) {
        case Kind::InvalidRange:
            return "InvalidRange";
        case Kind::TextTooLong:
            return "TextTooLong";
        case Kind::InvalidStructure:
            return "InvalidStructure";
        case Kind::UnsupportedContent:
            return "UnsupportedContent";
        case Kind::Identity:
            return "Identity";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, const EditError& error) {
    return out << error.message();
}

// Counts one unit for each byte that starts a character and a second for lead bytes from 0xF0,
// whose characters need a surrogate pair. "é" is 2 bytes and 1 unit; an emoji of 4 bytes is 2
// units.
std::uint64_t utf16_length(std::string_view text) {
    std::uint64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_continuation(c)) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

Paragraph Paragraph::create(std::string text, document::Format format) {
    // Read before the text is moved away in the next statement.
    const std::uint64_t end = text.size();
    Paragraph paragraph{std::move(text), {}};
    paragraph.spans.push_back(Span{end, std::move(format)});
    return paragraph;
}

Paragraph Paragraph::from_runs(std::span<const Run> runs) {
    return build_from_runs(runs);
}

Paragraph Paragraph::from_runs(std::vector<Run>&& runs) {
    // A span of mutable runs makes the formats move instead of copy; the emptied runs are then
    // dropped so that nobody reads moved-from formats.
    auto paragraph = build_from_runs(std::span<Run>{runs});
    runs.clear();
    return paragraph;
}

std::expected<std::uint32_t, EditError> Paragraph::utf16_offset(std::string_view text,
                                                                std::uint64_t byte_offset) {
    // Offset 0 is accepted for any text, even one that opens with a stray continuation byte.
    if (byte_offset == 0) return 0;
    if (!is_boundary(text, byte_offset)) return fail(EditError::Kind::InvalidRange);
    const auto units = utf16_length(text.substr(0, static_cast<std::size_t>(byte_offset)));
    if (units > MAX_OFFSET) return fail(EditError::Kind::TextTooLong);
    return static_cast<std::uint32_t>(units);
}

std::expected<std::size_t, EditError> Paragraph::byte_offset(std::string_view text,
                                                             std::uint32_t offset) {
    // Counted byte by byte so that any text, valid UTF-8 or not, agrees with `utf16_length`.
    std::uint64_t units = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (is_continuation(text[at])) continue;
        // Tested only at the start of a character, so the result never splits one.
        if (units == offset) return at;
        units += byte >= 0xF0 ? 2 : 1;
        // Stepping over the wanted offset means it fell between the halves of a surrogate pair: in
        // a lone emoji, offset 1 goes from 0 to 2 units and is refused.
        if (units > offset) return fail(EditError::Kind::InvalidRange);
    }
    // The end of the text is a valid position; anything beyond it is refused.
    if (units == offset) return text.size();
    return fail(EditError::Kind::InvalidRange);
}

std::expected<std::reference_wrapper<const document::Format>, EditError> Paragraph::format_at(
    std::uint32_t offset) const {
    ASSIGN_OR_RETURN(const auto at, byte_offset(text, offset));
    // Finds the first span whose end reaches `b`, so a position between two spans takes the format
    // on its left. With ends 2 in A and 4 in B, byte 2 gives A and byte 3 gives B; byte 0 gives
    // the first span.
    const std::uint64_t b = at;
    const auto found =
        std::lower_bound(spans.begin(), spans.end(), b,
                         [](const Span& span, std::uint64_t to) { return span.end < to; });
    quillmere_invariant(found != spans.end(), "the spans of a paragraph cover its text");
    return std::cref(*found->format);
}

std::expected<Paragraph, EditError> Paragraph::slice(std::uint32_t start, std::uint32_t end) const {
    if (end < start) return fail(EditError::Kind::InvalidRange);
    ASSIGN_OR_RETURN(const auto s, byte_offset(text, start));
    ASSIGN_OR_RETURN(const auto e, byte_offset(text, end));

    // An empty range still returns a paragraph with one span, in the format found at that
    // position.
    if (s == e) {
        ASSIGN_OR_RETURN(const auto format, format_at(start));
        return Paragraph::create(std::string{}, format.get());
    }

    Paragraph result{text.substr(s, e - s), {}};
    std::uint64_t from = 0;
    for (const auto& span : spans) {
        const std::uint64_t to = span.end;
        // Keeps the spans that overlap the range and moves their ends to count from `s`. Spans
        // ending at 2 and 5, cut to bytes 1 to 4, end at 1 and 3.
        if (from < e && s < to) {
            result.spans.push_back(Span{std::min<std::uint64_t>(to, e) - s, span.format});
        }
        from = to;
    }
    return result;
}

std::expected<TextReplacement, EditError> Paragraph::apply(TextReplacement replacement) {
    // Both sides are rebuilt from their spans: text outside every span would silently vanish.
    check_spans(*this);
    check_spans(replacement.paragraph);

    const auto n = utf16_length(text);
    if (n > MAX_OFFSET) return fail(EditError::Kind::TextTooLong);
    // Also validates the range: once this succeeds, start <= end <= n, so the subtraction below
    // cannot wrap. The removed text must be taken before the paragraph changes.
    ASSIGN_OR_RETURN(auto removed, slice(replacement.start, replacement.end));
    const auto r = utf16_length(replacement.paragraph.text);
    if (r > MAX_OFFSET || replacement.start + r > MAX_OFFSET) {
        return fail(EditError::Kind::TextTooLong);
    }
    // Replacing units 1 to 3 of "hello" with "a" gives 5 - 2 + 1 = 4, the text "halo"; the inverse
    // puts "el" back over units 1 to 2.
    const std::uint64_t length = n - (replacement.end - replacement.start) + r;
    if (length > MAX_OFFSET) return fail(EditError::Kind::TextTooLong);

    const auto start = replacement.start;
    const auto inverse_end = static_cast<std::uint32_t>(start + r);
    // Every refusal lies above, so a failed edit leaves the paragraph as it was. With no text left
    // the replacement is taken whole, since runs would drop its format and leave a default one.
    if (length == 0) {
        *this = std::move(replacement.paragraph);
    } else {
        const auto before = slice(0, start);
        const auto after = slice(replacement.end, static_cast<std::uint32_t>(n));
        quillmere_invariant(before.has_value() && after.has_value(),
                            "a range that slices also slices on either side");
        std::vector<Run> runs;
        append_runs(*before, runs);
        append_runs(replacement.paragraph, runs);
        append_runs(*after, runs);
        *this = from_runs(std::move(runs));
    }
    return TextReplacement{std::move(removed), start, inverse_end};
}

std::expected<TextReplacement, EditError> Paragraph::append(Paragraph other) {
    const auto n = utf16_length(text);
    if (n > MAX_OFFSET) return fail(EditError::Kind::TextTooLong);
    // An empty range at the end makes this an insertion, and the result from apply is what undoes
    // it.
    const auto at = static_cast<std::uint32_t>(n);
    return apply(TextReplacement{std::move(other), at, at});
}

std::expected<TextProjection, EditError> Paragraph::project() const {
    quillmere_invariant(!spans.empty(), "a paragraph has at least one span");
    // `src` counts units of the full text and `vis` units of the shown text; hidden spans advance
    // only the first. As `vis` never passes `src`, the limit check on `src` covers both.
    std::uint64_t src = 0;
    std::uint64_t vis = 0;
    std::vector<Run> runs;
    TextProjection projection;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto [from, to] = span_bytes(*this, i);
        const std::string_view piece = std::string_view{text}.substr(from, to - from);
        const auto len = utf16_length(piece);
        if (len > MAX_OFFSET || src + len > MAX_OFFSET) return fail(EditError::Kind::TextTooLong);

        if (spans[i].format->hidden != true) {
            std::string shown{piece};
            // One byte replaces one byte, so neither the span ends nor the offsets shift.
            std::replace(shown.begin(), shown.end(), '\v', '\n');
            runs.push_back(Run{std::move(shown), spans[i].format});
            // An empty visible span may pass on its format but maps no position, so it gets no
            // entry.
            if (len > 0) {
                auto& mapped = projection.spans;
                const auto continues = [&](const ProjectedSpan& last) {
                    return std::uint64_t{last.source_start} +
                               (last.visible_end - last.visible_start) ==
                           src;
                };
                // Neighbouring visible spans share one entry even when their formats differ; only
                // hidden text between them starts another. Visible "ab", hidden "cd" and visible
                // "ef" give visible 0 to 2 from source 0 and visible 2 to 4 from source 4.
                if (!mapped.empty() && continues(mapped.back())) {
                    mapped.back().visible_end += static_cast<std::uint32_t>(len);
                } else {
                    mapped.push_back(ProjectedSpan{static_cast<std::uint32_t>(vis),
                                                   static_cast<std::uint32_t>(vis + len),
                                                   static_cast<std::uint32_t>(src)});
                }
            }
            vis += len;
        }
        src += len;
    }
    // Only when every span is hidden: the result is empty text in the first format, unhidden so
    // that it can show what is typed there.
    if (runs.empty()) {
        document::Format format = *spans.front().format;
        format.hidden = false;
        runs.push_back(Run{std::string{}, std::move(format)});
    }
    projection.visible = from_runs(std::move(runs));
    projection.source_length = static_cast<std::uint32_t>(src);
    return projection;
}

std::expected<std::uint32_t, EditError> TextProjection::source_offset(std::uint32_t visible_at,
                                                                      bool after) const {
    // Refuses positions past the visible text or inside a surrogate pair.
    if (!Paragraph::byte_offset(visible.text, visible_at)) {
        return fail(EditError::Kind::InvalidRange);
    }
    // Where hidden text sits at the position, `after` picks its far side. With visible "ab",
    // hidden "cd" and visible "ef", visible 2 becomes source 4 with `after` and source 2 without.
    if (after) {
        for (const auto& span : spans) {
            if (visible_at < span.visible_end) {
                return span.source_start + (visible_at - span.visible_start);
            }
        }
        // At the visible end, `after` also steps over any hidden text that closes the paragraph.
        return source_length;
    }
    // Searched from the back for the last stretch that begins before the position, which places
    // the result right behind the visible character to its left.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        if (span->visible_start < visible_at) {
            return span->source_start + (visible_at - span->visible_start);
        }
    }
    return 0;
}

std::expected<std::uint32_t, EditError> TextProjection::visible_offset(std::uint32_t source) const {
    if (source > source_length) return fail(EditError::Kind::InvalidRange);
    std::uint64_t candidate = 0;
    bool decided = false;
    for (const auto& span : spans) {
        // Inside hidden text in front of the span: the boundary after the hidden text.
        if (source < span.source_start) return span.visible_start;
        // The end of a stretch is left to the next one or to the visible end. With visible "ab",
        // hidden "cd" and visible "ef", source 5 gives 2 + (5 - 4) = 3, and source 3 gives 2.
        if (source - span.source_start < std::uint64_t{span.visible_end} - span.visible_start) {
            candidate = span.visible_start + (source - span.source_start);
            decided = true;
            break;
        }
    }
    // Past the last visible stretch, in closing hidden text or at the very end, the answer is the
    // end of the visible text.
    if (!decided) {
        const auto length = utf16_length(visible.text);
        if (length > MAX_OFFSET) return fail(EditError::Kind::TextTooLong);
        return static_cast<std::uint32_t>(length);
    }
    // A source position inside a surrogate pair maps inside the same pair of the visible text, and
    // is refused here.
    if (candidate > MAX_OFFSET ||
        !Paragraph::byte_offset(visible.text, static_cast<std::uint32_t>(candidate))) {
        return fail(EditError::Kind::InvalidRange);
    }
    return static_cast<std::uint32_t>(candidate);
}

std::string Span::debug() const {
    // `end` is a byte offset, unlike the UTF-16 offsets printed for replacements and projections.
    return "Span { end: " + std::to_string(end) + ", format: " + format->debug() + " }";
}

std::string Paragraph::debug() const {
    std::string out = "Paragraph { text: ";
    onestore::text::append_quoted(out, text);
    out += ", spans: ";
    append_list(out, spans);
    out += " }";
    return out;
}

std::string TextReplacement::debug() const {
    return "TextReplacement { paragraph: " + paragraph.debug() +
           ", start: " + std::to_string(start) + ", end: " + std::to_string(end) + " }";
}

std::string ProjectedSpan::debug() const {
    return "ProjectedSpan { visible_start: " + std::to_string(visible_start) +
           ", visible_end: " + std::to_string(visible_end) +
           ", source_start: " + std::to_string(source_start) + " }";
}

std::string TextProjection::debug() const {
    std::string out = "TextProjection { visible: " + visible.debug() + ", spans: ";
    append_list(out, spans);
    out += ", source_length: " + std::to_string(source_length) + " }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const Span& span) {
    return out << span.debug();
}

std::ostream& operator<<(std::ostream& out, const Run& run) {
    std::string text = "Run { text: ";
    onestore::text::append_quoted(text, run.text);
    return out << text << ", format: " << run.format.debug() << " }";
}

std::ostream& operator<<(std::ostream& out, const Paragraph& paragraph) {
    return out << paragraph.debug();
}

std::ostream& operator<<(std::ostream& out, const TextReplacement& replacement) {
    return out << replacement.debug();
}

std::ostream& operator<<(std::ostream& out, const ProjectedSpan& span) {
    return out << span.debug();
}

std::ostream& operator<<(std::ostream& out, const TextProjection& projection) {
    return out << projection.debug();
}

}  // namespace onestore::page::text
