/*
 * Finds equations and their nested objects by scanning a paragraph from its start, and uses the
 * result to adjust selections. Spans end at UTF-8 byte offsets while callers pass UTF-16 offsets,
 * so both scans keep a byte position and a unit count side by side. `widen` runs `holders` at each
 * end of a selection and compares the two lists to decide how far out to move. Nothing here
 * changes the document.
 */
#include "canvas/editor/equation.hpp"

#include <algorithm>
#include <string_view>

#include "base/unicode/unicode.hpp"

namespace canvas::editor::equation {

namespace {

using onestore::page::text::EditError;
using onestore::page::text::Paragraph;
using Kind = EditError::Kind;

bool is_true(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// Saturates rather than wraps, so an oversized offset does not turn into a small one.
std::uint32_t clamp32(std::uint64_t units) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(units, UINT32_MAX));
}

bool is_placeholder(const onestore::document::Format& format) {
    if (!format.math_object) return false;
    const auto& object = *format.math_object;
    return object.kind == 11 && object.symbols == std::vector<char32_t>{0x2B1A};
}

}  // namespace

std::optional<Zone> zone(const Paragraph& text, std::uint32_t offset) {
    std::optional<Zone> open;
    std::uint64_t at = 0;
    std::uint64_t units = 0;
    for (const auto& span : text.spans) {
        const std::uint64_t start = units;
        units += onestore::page::text::utf16_length(
            std::string_view(text.text).substr(at, span.end - at));
        at = span.end;
        if (is_true(span.format->math)) {
            // Neighbouring math spans form one equation: plain `ab`, math `x+`, math `y` give {2,
            // 4} and then {2, 5}.
            if (open)
                open->end = clamp32(units);
            else
                open = Zone{clamp32(start), clamp32(units)};
            continue;
        }
        // The zone is tested once a plain span closes it and its end is final; the same test after
        // the loop covers math that ends the paragraph.
        if (open && open->start <= offset && offset <= open->end) return open;
        open.reset();
    }
    if (open && open->start <= offset && offset <= open->end) return open;
    return std::nullopt;
}

std::vector<Holder> holders(const Paragraph& text, std::uint32_t offset) {
    struct Open {
        std::size_t seen = 0;
        std::uint32_t argument = 0;
    };
    std::vector<Holder> seen;
    std::vector<Open> stack;
    std::optional<std::vector<Open>> copy;
    const std::string_view bytes = text.text;
    std::uint64_t units = 0;
    std::size_t span = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        // Copied before the character at `offset` is read, so an object whose end marker sits
        // there still encloses it. The scan then runs on, because ends are filled in when their
        // markers are met. With start, `a`, separator, `b`, end and offset 3, the result is {0, 5}
        // with argument 1.
        if (!copy && units == offset) copy = stack;
        while (span + 1 < text.spans.size() && text.spans[span].end <= at) ++span;
        const char32_t c = base::unicode::decode_utf8(bytes, at);
        if (c == OBJECT_START) {
            seen.push_back(
                {clamp32(units), clamp32(units), 0, is_placeholder(*text.spans[span].format)});
            stack.push_back({seen.size() - 1, 0});
        } else if (c == SEPARATOR) {
            if (!stack.empty()) ++stack.back().argument;
        } else if (c == OBJECT_END) {
            if (!stack.empty()) {
                seen[stack.back().seen].end = clamp32(units + 1);
                stack.pop_back();
            }
        }
        units += c >= 0x10000 ? 2 : 1;
    }
    // An offset at the end of the text, past it or inside a surrogate pair was never matched; the
    // objects still open at the end are used then.
    const auto& enclosing = copy ? *copy : stack;
    std::vector<Holder> out;
    out.reserve(enclosing.size());
    for (const auto& o : enclosing) {
        Holder h = seen[o.seen];
        h.argument = o.argument;
        out.push_back(h);
    }
    return out;
}

std::expected<std::optional<Selection>, EditError> widen(const document::TextDocument& document,
                                                         const Selection& selection) {
    auto start = std::min(selection.positions[0], selection.positions[1]);
    auto end = std::max(selection.positions[0], selection.positions[1]);
    const auto* first = document.paragraph(start.paragraph);
    const auto* last = document.paragraph(end.paragraph);
    if (first == nullptr || last == nullptr) return std::unexpected(EditError{Kind::InvalidRange});
    const auto a = holders(*first, start.offset);
    const auto b = holders(*last, end.offset);
    std::size_t common = 0;
    // Equality includes the argument, so ends in two arguments of one object do not share it, and
    // the whole object is taken.
    if (start.paragraph == end.paragraph)
        while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    // Index of the object to take whole: the first one not shared, or an earlier placeholder even
    // if both ends lie in it. The list's size means the end stays put.
    const auto depth = [&](const std::vector<Holder>& list) {
        std::size_t d = common;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].placeholder) {
                d = std::min(d, i);
                break;
            }
        return d;
    };
    const auto original_start = start;
    const auto original_end = end;
    if (const auto d = depth(a); a.size() > d) start.offset = a[d].start;
    bool end_widened = false;
    if (const auto d = depth(b); b.size() > d) {
        end.offset = b[d].end;
        end_widened = true;
    }
    // An end widened to the very end of its paragraph moves to the start of the next one in the
    // same container, so the paragraph break is selected too.
    if (start.paragraph != end.paragraph && end_widened) {
        const auto length = onestore::page::text::utf16_length(last->text);
        if (length > document::MAX_TEXT_UNITS) return std::unexpected(EditError{Kind::TextTooLong});
        const auto here = document.leaf(end.paragraph);
        const auto next = document.leaf(end.paragraph + 1);
        if (end.offset == length && here && next && here->container == next->container)
            end = {end.paragraph + 1, 0};
    }
    // Compared with the ordered ends, so a backward selection alone does not count as a change.
    if (start == original_start && end == original_end) return std::nullopt;
    return Selection{{start, end},
                     {layout::TextAffinity::Downstream, layout::TextAffinity::Upstream}};
}

onestore::document::Format text_after(std::span<const onestore::page::text::Span> spans) {
    onestore::document::Format out;
    if (spans.empty()) return out;
    const auto plain = std::find_if(spans.rbegin(), spans.rend(),
                                    [](const auto& s) { return !is_true(s.format->math); });
    // With nothing but math spans the first one's format is the base, which is why a math font is
    // replaced below.
    out = plain != spans.rend() ? *plain->format : *spans.front().format;
    if (out.math) out.math = false;
    out.embedded_object.reset();
    out.math_object.reset();
    if (out.font && *out.font == "Cambria Math") {
        out.font = std::string("Calibri");
        if (out.italic) out.italic = false;
        out.language = 1033U;
    }
    return out;
}

}  // namespace canvas::editor::equation
