/*
 * Recognises addresses in paragraph text, turns a typed one into a link, and reads back the links
 * that a paragraph's spans describe. A link is either a visible run whose own text is the address,
 * or a hidden field code carrying the address with the visible run right behind it. `typed_url`
 * judges a single word and serves both the search of a whole paragraph and the linking of the word
 * before the caret. `links` walks the spans, and the caret and selection queries build on its
 * result. Text is cut by byte offsets while links and positions count UTF-16 units, so the
 * functions convert between the two.
 */
#include "canvas/editor/link.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/page/text/fail.hpp"

namespace canvas::editor::link {

namespace {

using onestore::page::text::Paragraph;
using Kind = EditError::Kind;

// U+FDDF "HYPERLINK " and the opening quotation mark: how every field code of a link begins.
constexpr std::string_view CODE_PREFIX = "\xEF\xB7\x9FHYPERLINK \"";

bool is_true(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

using onestore::page::text::fail;

// The UTF-16 offset of a byte offset that the text's spans lie on.
[[nodiscard]] std::expected<std::uint32_t, EditError> units_of(std::string_view text,
                                                               std::size_t byte) {
    const std::uint64_t units = onestore::page::text::utf16_length(text.substr(0, byte));
    if (units > document::MAX_TEXT_UNITS) return fail(Kind::TextTooLong);
    return static_cast<std::uint32_t>(units);
}

constexpr std::array<std::string_view, 9> PREFIXES = {
    "http://", "https://", "ftp://", "file://", "mailto:", "news:", "onenote:", "www.", "\\\\"};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Changes only ASCII letters, byte for byte, so an offset found in the result holds in the
// original too.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool alphanumeric(char32_t c) {
    return base::unicode::is_alphabetic(c) || base::unicode::is_number(c);
}

bool trailing_punctuation(char c) {
    switch (c) {
        case '!':
        case '"':
        case '\'':
        case ',':
        case '.':
        case ':':
        case ';':
        case '?':
            return true;
        default:
            return false;
    }
}

// A closing bracket is dropped while the candidate closes more than it opens.
bool unmatched_close(std::string_view candidate, char open, char close) {
    // For a candidate ending in "(c))" there are 1 opening and 2 closing brackets, so the last one
    // goes; then 1 and 1 match, and the other stays.
    std::size_t opens = 0;
    std::size_t closes = 0;
    for (const char c : candidate) {
        if (c == open) ++opens;
        if (c == close) ++closes;
    }
    return closes > opens;
}

}  // namespace

std::optional<ByteRange> typed_url(std::string_view word) {
    const std::string low = lowered(word);
    std::size_t start = std::string::npos;
    std::size_t prefix = 0;
    for (const std::string_view candidate : PREFIXES) {
        const std::size_t at = low.find(candidate);
        if (at == std::string::npos) continue;
        if (at < start || (at == start && candidate.size() < prefix)) {
            start = at;
            prefix = candidate.size();
        }
    }
    if (start == std::string::npos) return std::nullopt;

    std::size_t at = 0;
    // Brackets or quotation marks may stand in front, but a letter or number means the prefix is
    // only part of some other word.
    while (at < start) {
        if (alphanumeric(base::unicode::decode_utf8(word, at))) return std::nullopt;
    }

    std::size_t end = word.size();
    while (end > start + prefix) {
        const char last = word[end - 1];
        const std::string_view candidate = word.substr(start, end - start);
        if (trailing_punctuation(last) || (last == ')' && unmatched_close(candidate, '(', ')')) ||
            (last == ']' && unmatched_close(candidate, '[', ']')) ||
            (last == '}' && unmatched_close(candidate, '{', '}'))) {
            --end;
            continue;
        }
        break;
    }
    if (end <= start + prefix) return std::nullopt;
    return ByteRange{start, end};
}

// Searches span by span, so a word that a format change divides is judged in pieces. Links, hidden
// text and equations are passed over.
std::vector<ByteRange> shown_urls(const onestore::page::text::Paragraph& paragraph) {
    std::vector<ByteRange> out;
    const std::string_view text = paragraph.text;
    std::size_t span_start = 0;
    for (const auto& span : paragraph.spans) {
        const std::size_t span_end = std::min<std::size_t>(span.end, text.size());
        const auto& format = *span.format;
        const bool plain = !format.hyperlink.value_or(false) && !format.hidden.value_or(false) &&
                           !format.math.value_or(false);
        if (plain && span_start < span_end) {
            std::size_t at = span_start;
            std::size_t word_start = at;
            const auto flush = [&](std::size_t word_end) {
                const std::string_view word = text.substr(word_start, word_end - word_start);
                const bool worth =
                    word.find(':') != std::string_view::npos ||
                    word.find('\\') != std::string_view::npos ||
                    (word.size() >= 4 && lowered(word).find("www.") != std::string::npos);
                if (!worth) return;
                if (const auto url = typed_url(word))
                    out.push_back({word_start + url->start, word_start + url->end});
            };
            while (at < span_end) {
                const std::size_t here = at;
                const char32_t c = base::unicode::decode_utf8(text, at);
                if (base::unicode::is_white_space(c)) {
                    if (word_start < here) flush(here);
                    word_start = at;
                }
            }
            if (word_start < span_end) flush(span_end);
        }
        span_start = std::max(span_start, span_end);
    }
    return out;
}

// Makes a link of the address that ends the word before the caret at `offset`; text behind the
// caret plays no part. Gives no paragraph when there is no address there.
std::expected<std::optional<Paragraph>, EditError> typed_link(const Paragraph& paragraph,
                                                               std::uint32_t offset) {
    const std::string_view text = paragraph.text;
    const auto end = Paragraph::byte_offset(text, offset);
    if (!end || *end > text.size()) return fail(Kind::InvalidRange);
    std::size_t start = *end;
    while (start > 0) {
        // Steps back over UTF-8 continuation bytes to the start of the character, since decoding
        // has to begin there.
        std::size_t before = start - 1;
        while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
        std::size_t at = before;
        if (base::unicode::is_white_space(base::unicode::decode_utf8(text, at))) break;
        start = before;
    }
    const auto url = typed_url(text.substr(start, *end - start));
    if (!url) return std::nullopt;
    const std::size_t from = start + url->start;
    const std::size_t to = start + url->end;
    ASSIGN_OR_RETURN(const auto first, units_of(text, from));
    // Every character of the address: one that is a link, a field code or an equation already
    // leaves the word as it is.
    std::uint32_t units = first;
    // Bytes index the text while formats are asked for in UTF-16 units, so both counters advance
    // together; a character from U+10000 up takes 2 units.
    for (std::size_t at = from; at < to;) {
        const auto format = format_after(paragraph, units);
        if (!format) return fail(Kind::InvalidRange);
        if (is_true(format->hyperlink) || is_true(format->hidden) || is_true(format->math))
            return std::nullopt;
        units += base::unicode::decode_utf8(text, at) >= 0x10000 ? 2 : 1;
    }
    std::vector<onestore::page::text::Run> runs;
    std::size_t span_start = 0;
    for (const auto& span : paragraph.spans) {
        const std::size_t span_end = std::clamp<std::size_t>(span.end, span_start, text.size());
        // Takes the part of `a` to `b` that lies in this span, if any, with the span's format. For
        // a span of bytes 0 to 20 and an address from 5 to 12, the three calls give 0 to 5, 5 to
        // 12 as a link, and 12 to 20.
        const auto cut = [&](std::size_t a, std::size_t b, bool linked) {
            a = std::clamp(a, span_start, span_end);
            b = std::clamp(b, span_start, span_end);
            if (a >= b) return;
            runs.push_back({std::string(text.substr(a, b - a)), *span.format});
            if (!linked) return;
            // A run whose format changes is stored with a language, as every format gives it.
            auto& f = runs.back().format;
            // No field code is added: `links` takes the address of such a run from its own text.
            f.hyperlink = true;
            if (!f.language) f.language = onestore::op::model::DEFAULT_LANGUAGE;
        };
        cut(span_start, from, false);
        cut(from, to, true);
        cut(to, span_end, false);
        span_start = span_end;
    }
    return Paragraph::from_runs(std::move(runs));
}

// Keeps the last field code in `pending` until the next span decides: a visible link run right
// behind it takes the code's address, and anything else discards it.
std::vector<Link> links(const Paragraph& paragraph, std::uint64_t leaf) {
    struct Code {
        std::string url;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    std::vector<Link> out;
    std::vector<bool> bare;  // per link: its url is still to be taken from its text
    std::optional<Code> pending;
    const std::string_view text = paragraph.text;
    std::size_t from = 0;
    std::uint32_t from_units = 0;
    for (const auto& span : paragraph.spans) {
        const std::size_t to = std::clamp<std::size_t>(span.end, from, text.size());
        const auto to_units = units_of(text, to);
        if (!to_units) break;  // a text past 32 bits holds no more links that offsets can name
        const std::string_view piece = text.substr(from, to - from);
        const auto& format = *span.format;
        if (!is_true(format.hyperlink)) {
            pending.reset();
        } else if (is_true(format.hidden)) {
            pending.reset();
            // The prefix itself ends in a quotation mark, so the strict size test is what makes
            // the closing one a separate mark. A code for "abc" has 18 bytes: 14 of prefix, 3 of
            // address and 1 of closing mark.
            if (piece.size() > CODE_PREFIX.size() && piece.starts_with(CODE_PREFIX) &&
                piece.back() == '"') {
                const auto url =
                    piece.substr(CODE_PREFIX.size(), piece.size() - CODE_PREFIX.size() - 1);
                pending = Code{std::string(url), from_units, *to_units};
            }
        } else {
            if (pending && pending->end == from_units) {
                out.push_back({pending->url, leaf, from_units, *to_units,
                               std::pair{pending->start, pending->end}});
                bare.push_back(false);
            } else if (!out.empty() && out.back().end == from_units &&
                       out.back().code_range.has_value() == is_true(format.hyperlink_label)) {
                // A link split by a format change continues: behind a coded link only a run marked
                // as label does, behind a bare one only a run without that mark. Any other run
                // starts a new bare link.
                out.back().end = *to_units;
            } else {
                out.push_back({{}, leaf, from_units, *to_units, std::nullopt});
                bare.push_back(true);
            }
            pending.reset();
        }
        from = to;
        from_units = *to_units;
    }
    // Done last because a bare link may have grown over several spans, and its address is its
    // whole text.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!bare[i]) continue;
        const auto a = Paragraph::byte_offset(text, out[i].start);
        const auto b = Paragraph::byte_offset(text, out[i].end);
        if (a && b) out[i].url = std::string(text.substr(*a, *b - *a));
    }
    return out;
}

std::string field_code(std::string_view url) {
    std::size_t at = 0;
    // For an address of nothing but white space, `first` stays at the end and `last` at 0, so the
    // copy loop does not run and the code holds an empty address.
    std::size_t first = url.size();
    std::size_t last = 0;
    // Trimmed of white space at both ends.
    while (at < url.size()) {
        const std::size_t here = at;
        if (!base::unicode::is_white_space(base::unicode::decode_utf8(url, at))) {
            first = std::min(first, here);
            last = at;
        }
    }
    std::string out(CODE_PREFIX);
    at = first;
    while (at < last) {
        const std::size_t here = at;
        const char32_t c = base::unicode::decode_utf8(url, at);
        if (c == 0xFDDF || c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        // A plain quotation mark would read as the end of the address, so its percent form is
        // stored: a"b becomes a%22b.
        if (c == '"') {
            out += "%22";
            continue;
        }
        out += url.substr(here, at - here);
    }
    out += '"';
    return out;
}

// Steps over the character that starts at `offset` and asks `format_at` with the offset behind it,
// so a character of two units is crossed whole. None at the end of the text, where no character
// follows.
std::optional<onestore::document::Format> format_after(const Paragraph& paragraph,
                                                       std::uint32_t offset) {
    const auto byte = Paragraph::byte_offset(paragraph.text, offset);
    if (!byte || *byte >= paragraph.text.size()) return std::nullopt;
    std::size_t next = *byte;
    base::unicode::decode_utf8(paragraph.text, next);
    const auto after = Paragraph::utf16_offset(paragraph.text, next);
    if (!after) return std::nullopt;
    const auto format = paragraph.format_at(*after);
    if (!format) return std::nullopt;
    return format->get();
}

namespace {

// The end counts as part of the link, so a caret right behind it still finds it. Where links from
// 0 to 5 and 5 to 9 meet, offset 5 gives the first.
std::optional<Link> link_in(const std::vector<Link>& found, std::uint32_t offset) {
    for (const auto& link : found) {
        if (offset == link.end || (offset >= link.begin() && offset < link.end)) return link;
    }
    return std::nullopt;
}

// Whether the character at `byte` belongs to a plain word: not white space, not hidden, no
// equation and no link.
bool word_character(const Paragraph& paragraph, std::size_t byte) {
    std::size_t at = byte;
    if (base::unicode::is_white_space(base::unicode::decode_utf8(paragraph.text, at))) return false;
    const auto span =
        std::ranges::find_if(paragraph.spans, [&](const auto& s) { return s.end > byte; });
    if (span == paragraph.spans.end()) return false;
    const auto& format = *span->format;
    return !is_true(format.hidden) && !is_true(format.math) && !is_true(format.hyperlink);
}

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The word around a caret at `byte`, as bytes.
std::pair<std::size_t, std::size_t> word_around(const Paragraph& paragraph, std::size_t byte) {
    // Goes outwards character by character while `word_character` agrees, so a caret between two
    // spaces gives an empty range at `byte`.
    const std::string_view text = paragraph.text;
    std::size_t start = byte;
    while (start > 0) {
        std::size_t before = start - 1;
        while (before > 0 && continuation(text[before])) --before;
        if (!word_character(paragraph, before)) break;
        start = before;
    }
    std::size_t end = byte;
    while (end < text.size() && word_character(paragraph, end)) {
        base::unicode::decode_utf8(text, end);
    }
    return {start, end};
}

}  // namespace

std::optional<Link> link_at(const document::TextDocument& document, std::uint64_t leaf,
                            std::uint32_t offset) {
    const auto* paragraph = document.paragraph(leaf);
    if (paragraph == nullptr) return std::nullopt;
    return link_in(links(*paragraph, leaf), offset);
}

// A caret between a link's code and its text is moved in front of the code: with a code from 3 to
// 19, 19 becomes 3. Plain text put in between would part the two, and `links` pairs them only when
// they touch.
Selection leave_link_code(const document::TextDocument& document, const Selection& selection) {
    const auto& [anchor, focus] = selection.positions;
    if (anchor != focus) return selection;
    const auto link = link_at(document, focus.paragraph, focus.offset);
    if (!link || !link->code_range || link->code_range->second != focus.offset) return selection;
    return Selection::at({focus.paragraph, link->code_range->first});
}

std::expected<std::optional<LinkTarget>, EditError> link_range(
    const document::TextDocument& document, const Selection& selection) {
    const auto [first, second] = std::minmax(selection.positions[0], selection.positions[1]);
    if (first.paragraph != second.paragraph) return std::nullopt;
    const std::uint64_t leaf = first.paragraph;
    const auto* paragraph = document.paragraph(leaf);
    if (paragraph == nullptr) return fail(Kind::InvalidRange);
    // Checked here because `links` simply stops at the limit and would return an incomplete list
    // without an error.
    if (onestore::page::text::utf16_length(paragraph->text) > document::MAX_TEXT_UNITS)
        return fail(Kind::TextTooLong);
    const auto found = links(*paragraph, leaf);

    LinkTarget target{{}, leaf, first.offset, second.offset, std::nullopt};
    // A range grows to take in whole each link it overlaps, and takes an address only from a link
    // that covers all of it. With a link from 6 to 12, a selection from 4 to 8 becomes 4 to 12
    // without an address, and one from 7 to 9 becomes 6 to 12 with it.
    if (first.offset < second.offset) {
        for (const auto& link : found) {
            if (link.begin() >= target.end || link.end <= target.start) continue;
            if (link.end >= target.end) target.end = link.end;
            if (link.begin() <= target.start) target.start = link.begin();
        }
        if (const auto at = link_in(found, first.offset);
            at && at->begin() <= target.start && at->end >= target.end)
            target.url = at->url;
    } else if (const auto at = link_in(found, first.offset)) {
        target.start = at->begin();
        target.end = at->end;
        target.url = at->url;
    } else {
        // A caret outside links takes the word around it, or an empty range when no word is there.
        const auto byte = Paragraph::byte_offset(paragraph->text, first.offset);
        if (!byte) return fail(Kind::InvalidRange);
        const auto [from, to] = word_around(*paragraph, *byte);
        const auto start = units_of(paragraph->text, from);
        const auto end = units_of(paragraph->text, to);
        if (!start || !end) return fail(Kind::TextTooLong);
        target.start = *start;
        target.end = *end;
    }
    ASSIGN_OR_RETURN(const auto slice, paragraph->slice(target.start, target.end));
    ASSIGN_OR_RETURN(const auto shown, slice.project());
    target.text = shown.visible.text;
    return target;
}

std::expected<document::DocumentEdit, EditorError> rewrite(const document::TextDocument& document,
                                                           std::uint64_t leaf, Paragraph text) {
    const auto entry = document.leaf(leaf);
    if (!entry) return std::unexpected(EditorError::of(EditError{Kind::InvalidRange}));
    // Works on a copy, so the document is unchanged and all of the paragraph but its text is
    // carried over.
    onestore::page::PageParagraph changed = *entry->paragraph;
    auto* object = changed.content.get_if<onestore::page::TextObject>();
    if (object == nullptr) return std::unexpected(EditorError::of(EditError{Kind::InvalidRange}));
    object->text = std::move(text);
    document::DocumentEdit edit;
    // The edit replaces a single paragraph, the half-open range from its position to the next,
    // with the changed one.
    edit.container = entry->container;
    edit.start = entry->position;
    edit.end = entry->position + 1;
    edit.paragraphs.push_back(std::move(changed));
    return edit;
}

}  // namespace canvas::editor::link
