/*
 * Edits the text held on a page: replacing characters, formatting ranges, links, equations and the
 * title's date fields. The free functions build a new paragraph from an old one by cutting it into
 * runs and joining them again, and the operations find the text on the page, call these and store
 * the result only once nothing was refused. Ranges arrive in UTF-16 units and are turned into byte
 * offsets before any cutting, since spans end at byte positions. A change of characters also has
 * to carry along the handwritten words tied to object characters and the page title.
 */
#include "onestore/op/model/text.hpp"

#include <limits>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/link.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/inline_ink.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model {

using page::text::Paragraph;
using page::text::Run;
using store::EditKind;

namespace {

// Ranges are given as 32-bit offsets, so text with more UTF-16 units than this could not be
// addressed to its end.
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();

using arms::refuse;

// The byte range of span `index`.
std::pair<std::size_t, std::size_t> span_bytes(const Paragraph& text, std::size_t index) {
    // A span stores only its end and starts at the end of the one before: with ends 5 and 9, span
    // 1 is the bytes [5, 9).
    const std::uint64_t from = index == 0 ? 0 : text.spans[index - 1].end;
    const std::uint64_t to = text.spans[index].end;
    quillmere_invariant(from <= to && to <= text.text.size(),
                        "the spans of a paragraph run forward within its text");
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
}

// The colour of a colour attribute: its channels, low byte first; none is the automatic colour.
std::uint32_t colour(const std::optional<formatting::Channels>& channels) {
    // Channels 0x12, 0x34, 0x56 give 0x563412. The automatic colour sets the top byte, which the
    // channels leave at zero, so the two cannot be confused.
    if (!channels) return 0xFF000000U;
    return std::uint32_t{(*channels)[0]} | std::uint32_t{(*channels)[1]} << 8 |
           std::uint32_t{(*channels)[2]} << 16;
}

constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";  // U+FFFC

// A run standing for an in-line object.
bool object_span(const Paragraph& text, std::size_t index) {
    // The flag alone is enough; without it, an object character anywhere in the run's bytes makes
    // it an object run.
    if (text.spans[index].format->embedded_object.value_or(false)) return true;
    const auto [from, to] = span_bytes(text, index);
    return std::string_view{text.text}.substr(from, to - from).find(OBJECT_MARK) !=
           std::string_view::npos;
}

// The format of text inserted at byte `at`, as the store writes it: the later run's at a run
// boundary, except at an in-line object's edge, where the text goes into the plain run before the
// object or else into a run of its own (the object's format without the object flag). Typed text
// never becomes part of an object.
document::Format inserted_format(const Paragraph& text, std::size_t at) {
    quillmere_invariant(!text.spans.empty(), "a paragraph has at least one span");
    // Skips the runs that end at or before the position, so a boundary belongs to the later run.
    // With ends 5 and 9, byte 5 picks run 1; byte 9 does too, as the search stops at the last run.
    std::size_t index = 0;
    while (index + 1 < text.spans.size() && text.spans[index].end <= at) ++index;
    if (!object_span(text, index)) return *text.spans[index].format;
    const auto [from, to] = span_bytes(text, index);
    // Only the front edge of the object looks back. When the run before is an object as well, the
    // text gets a run of its own below.
    if (at == from && index > 0 && !object_span(text, index - 1)) {
        return *text.spans[index - 1].format;
    }
    // Pictures side by side share one span here: a position beside an object character is an
    // object's edge too.
    const std::string_view all{text.text};
    // Two pictures in one run take bytes 0 to 6. Byte 3 is neither end of the run, but an object
    // character stands right before it, so it counts as an edge.
    const bool edge = at == from || at == to ||
                      (at >= OBJECT_MARK.size() &&
                       all.substr(at - OBJECT_MARK.size(), OBJECT_MARK.size()) == OBJECT_MARK) ||
                      all.substr(at, OBJECT_MARK.size()) == OBJECT_MARK;
    document::Format own = *text.spans[index].format;
    // Away from an edge the flag stays, since the position is then within the object's own text.
    if (edge) own.embedded_object.reset();
    return own;
}

void default_language(document::Format& format) {
    // Fills a gap only. It has to come after any step that may bring a better language, because
    // once set here the field no longer counts as unset.
    if (!format.language) format.language = DEFAULT_LANGUAGE;
}

// A span's format under a format operation.
document::Format reformatted(const document::Format& format,
                             std::span<const formatting::TextAttribute> set,
                             std::span<const TextProperty> clear, const document::Format& style) {
    // The order matters. A property both set and cleared ends up cleared, and the style then fills
    // what is unset, so clearing bold in a bold style shows bold again. The default language comes
    // last so that the style's own goes first.
    document::Format g = format;
    for (const auto& attribute : set) set_attribute(g, attribute);
    for (const auto property : clear) clear_property(g, property);
    g = g.inherit(style);
    default_language(g);
    return g;
}

}  // namespace

// The handwritten words of `text`, one per object character, left once bytes [from, to) are
// replaced by `with`: those whose characters go, go with them. A word stands for its character,
// so none is kept when the count no longer matches, as the store reads such a text.
document::VectorBox<page::InlineInk> words_kept(std::string_view text,
                                                const document::VectorBox<page::InlineInk>& words,
                                                std::size_t from, std::size_t to,
                                                std::string_view with) {
    // New text holding an object character has no word to go with it, and with unequal counts no
    // word can be matched to its character, so in both cases all words are dropped.
    if (page::object_marks(with) != 0 || page::object_marks(text) != words.size()) return {};
    // Words are matched by position. With three words and a range over the second character, one
    // lies before and one is taken, so words 0 and 2 stay.
    const std::size_t before = page::object_marks(text.substr(0, from));
    const std::size_t taken = page::object_marks(text.substr(from, to - from));
    std::vector<page::InlineInk> kept;
    kept.reserve(words.size() - taken);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i < before || i >= before + taken) kept.push_back(words[i]);
    }
    return kept;
}

// Writes one attribute into its field and leaves the others alone, except that superscript and
// subscript exclude each other.
void set_attribute(document::Format& format, const formatting::TextAttribute& attribute) {
    using A = formatting::TextAttribute;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Bold>) {
                format.bold = a.value;
            } else if constexpr (std::is_same_v<T, A::Italic>) {
                format.italic = a.value;
            } else if constexpr (std::is_same_v<T, A::Underline>) {
                format.underline = a.value;
            } else if constexpr (std::is_same_v<T, A::Strike>) {
                format.strike = a.value;
            } else if constexpr (std::is_same_v<T, A::Superscript>) {
                format.superscript = a.value;
                // Written as false and not unset, so that a style with subscript cannot bring it
                // back when the style's format is filled in later. Turning superscript off leaves
                // subscript as it is.
                if (a.value) format.subscript = false;
            } else if constexpr (std::is_same_v<T, A::Subscript>) {
                format.subscript = a.value;
                if (a.value) format.superscript = false;
            } else if constexpr (std::is_same_v<T, A::Font>) {
                format.font = a.value;
            } else if constexpr (std::is_same_v<T, A::FontSize>) {
                format.font_size = a.value;
            } else if constexpr (std::is_same_v<T, A::Color>) {
                // An attribute without channels is stored as the automatic colour, which is a set
                // value and hides the style's colour. Taking the colour away is left to
                // clear_property.
                format.color = colour(a.value);
            } else if constexpr (std::is_same_v<T, A::Highlight>) {
                format.highlight = colour(a.value);
            } else if constexpr (std::is_same_v<T, A::Language>) {
                format.language = a.value;
            } else if constexpr (std::is_same_v<T, A::Hidden>) {
                format.hidden = a.value;
            } else if constexpr (std::is_same_v<T, A::Hyperlink>) {
                format.hyperlink = a.value;
            } else if constexpr (std::is_same_v<T, A::HyperlinkLabel>) {
                format.hyperlink_label = a.value;
            } else {
                // Stops the build when an attribute kind is added without a branch of its own
                // here.
                static_assert(std::is_same_v<T, A::Math>, "every attribute has its field");
                format.math = a.value;
            }
        },
        attribute.value);
}

// Leaves the field unset, which differs from setting it to false: an unset field can take the
// style's value again. No case here clears the language.
void clear_property(document::Format& format, TextProperty property) {
    switch (property) {
        case TextProperty::Bold:
            format.bold.reset();
            return;
        case TextProperty::Italic:
            format.italic.reset();
            return;
        case TextProperty::Underline:
            format.underline.reset();
            return;
        case TextProperty::Strike:
            format.strike.reset();
            return;
        case TextProperty::Superscript:
            format.superscript.reset();
            return;
        case TextProperty::Subscript:
            format.subscript.reset();
            return;
        case TextProperty::Hidden:
            format.hidden.reset();
            return;
        case TextProperty::Hyperlink:
            format.hyperlink.reset();
            return;
        case TextProperty::HyperlinkLabel:
            format.hyperlink_label.reset();
            return;
        case TextProperty::Math:
            format.math.reset();
            return;
        case TextProperty::Font:
            format.font.reset();
            return;
        case TextProperty::FontSize:
            format.font_size.reset();
            return;
        case TextProperty::Color:
            format.color.reset();
            return;
        case TextProperty::Highlight:
            format.highlight.reset();
            return;
    }
}

document::Format style_format(const page::Page& page, const page::PageParagraph& paragraph) {
    if (!paragraph.style) return {};
    const auto found = page.definitions.find(*paragraph.style);
    // A style whose definition the page lacks counts as giving nothing, so formatting goes on as
    // for a paragraph without a style.
    if (found == page.definitions.end()) return {};
    return *found->second.format;
}

std::expected<Paragraph, store::Error> replace_text(const Paragraph& text, std::uint32_t start,
                                                    std::uint32_t end, std::string_view with) {
    // The range is checked in UTF-16 units, the unit it is given in, before it is turned into
    // bytes.
    const std::uint64_t length = page::text::utf16_length(text.text);
    if (length > MAX_OFFSET) return refuse(EditKind::TextExceedsTheUtf16OffsetRange);
    if (start > end || end > length) return refuse(EditKind::EditRangeExceedsTheText);
    // Units and bytes differ: in "éa" offset 1 is byte 2. An offset without a byte position of its
    // own is refused.
    const auto b1 = Paragraph::byte_offset(text.text, start);
    const auto b2 = Paragraph::byte_offset(text.text, end);
    if (!b1 || !b2) return refuse(EditKind::TextRangeIsOutsideTheParagraph);
    // Replacing characters by the same ones returns the text untouched. Going on would put a range
    // that crosses several spans into a single format.
    if (std::string_view{text.text}.substr(*b1, *b2 - *b1) == with) return text;

    // Emptying the whole text still needs one span to hold a format for what is typed next; it is
    // the last span's.
    if (with.empty() && start == 0 && end == length) {
        quillmere_invariant(!text.spans.empty(), "a paragraph has at least one span");
        return Paragraph::create(std::string{}, *text.spans.back().format);
    }
    // The edit is made on a copy, so the caller's text is unchanged on a refusal. The new
    // characters take one format, chosen at the start of the range: replacing [5, 9) in spans
    // ending at 5 and 9 uses that of the second span.
    Paragraph result = text;
    auto replaced = result.apply(page::text::TextReplacement{
        Paragraph::create(std::string{with}, inserted_format(text, *b1)), start, end});
    if (!replaced) {
        return refuse(replaced.error().kind == page::text::EditError::Kind::TextTooLong
                          ? EditKind::TextExceedsTheUtf16OffsetRange
                          : EditKind::TextRangeIsOutsideTheParagraph);
    }
    return result;
}

std::expected<Paragraph, store::Error> format_text(const Paragraph& text, std::uint32_t start,
                                                   std::uint32_t end,
                                                   std::span<const formatting::TextAttribute> set,
                                                   std::span<const TextProperty> clear,
                                                   const document::Format& style) {
    quillmere_invariant(!text.spans.empty(), "a paragraph has at least one span");
    // Empty text has one empty span that keeps its format, so the whole of it is reformatted and
    // the range is not looked at.
    if (text.text.empty()) {
        return Paragraph::create(std::string{},
                                 reformatted(*text.spans.front().format, set, clear, style));
    }
    if (start > end) return refuse(EditKind::EditRangeExceedsTheText);
    const auto b1 = Paragraph::byte_offset(text.text, start);
    const auto b2 = Paragraph::byte_offset(text.text, end);
    // An end beyond the text is caught here, as no separate length check is made.
    if (!b1 || !b2) return refuse(EditKind::TextRangeIsOutsideTheParagraph);

    std::vector<Run> runs;
    // Each end of the range can cut one span in two, which adds at most two runs.
    runs.reserve(text.spans.size() + 2);
    const std::string_view all{text.text};
    for (std::size_t i = 0; i < text.spans.size(); ++i) {
        const auto [l, t] = span_bytes(text, i);
        // An equation object is stored as its run's data, which one run alone can hold.
        const auto inside = [l, t](std::size_t at) { return l < at && at < t; };
        // Only a boundary strictly inside the equation's run is refused. A range that covers the
        // run, or ends exactly at its edge, leaves it in one piece.
        if (text.spans[i].format->math_object && (inside(*b1) || inside(*b2))) {
            return refuse(EditKind::FormatBoundariesSplitRunData);
        }
        // Limits the range to this span, leaving up to three pieces: before, inside and after.
        // Span [5, 9) under range [7, 20) gives [5, 7) unchanged and [7, 9) reformatted. A span
        // wholly outside comes through whole as a single unchanged piece, and an empty range
        // reformats nothing.
        const std::size_t s = std::clamp(*b1, l, t);
        const std::size_t e = std::clamp(*b2, l, t);
        const auto& format = *text.spans[i].format;
        if (s > l) runs.push_back(Run{std::string{all.substr(l, s - l)}, format});
        if (e > s) {
            runs.push_back(
                Run{std::string{all.substr(s, e - s)}, reformatted(format, set, clear, style)});
        }
        if (t > e) runs.push_back(Run{std::string{all.substr(e, t - e)}, format});
    }
    return Paragraph::from_runs(std::move(runs));
}

// Gives every span the paragraph-level fields of one format, unset ones included, so that the runs
// agree on them. Character-level fields are not touched.
Paragraph paragraph_formatted(const Paragraph& text, const document::Format& format,
                              bool own_direction) {
    std::vector<Run> runs;
    runs.reserve(text.spans.size());
    for (std::size_t i = 0; i < text.spans.size(); ++i) {
        const auto [l, t] = span_bytes(text, i);
        document::Format f = *text.spans[i].format;
        f.alignment = format.alignment;
        if (!own_direction) {
            f.rtl = format.rtl;
        } else if (!f.rtl && format.rtl) {
            // With its own direction to keep, a span that sets none is written as left to right
            // when the format sets one; leaving it unset would lose the difference.
            f.rtl = false;
        }
        f.space_before = format.space_before;
        f.space_after = format.space_after;
        f.line_spacing = format.line_spacing;
        runs.push_back(Run{text.text.substr(l, t - l), std::move(f)});
    }
    return Paragraph::from_runs(std::move(runs));
}

// Collects the texts of the outline that a title names as its date. The pointers lead into the
// given objects and hold only as long as those are not changed.
std::vector<const page::TextObject*> date_fields(const std::vector<page::PageObject>& objects) {
    std::vector<const page::TextObject*> out;
    for (const auto& object : objects) {
        const auto* title = std::get_if<page::Title>(&object.value);
        // A title without a date outline has no fields to offer, so it adds nothing to the result.
        if (title == nullptr || !title->date) continue;
        for (const auto& outline : title->outlines) {
            if (outline.id != *title->date) continue;
            for (const auto& p : outline.paragraphs) {
                // Takes only paragraphs that hold text directly; text inside a table of that
                // outline is not collected.
                if (const auto* text = p.content.get_if<page::TextObject>()) out.push_back(text);
            }
            break;
        }
    }
    return out;
}

namespace arms {

Result run(page::Page& page, const PageOp::Text& op) {
    const auto holder = text_holder(page.objects, op.text);
    if (!holder) return refuse(EditKind::TextIsNotOnThePage);
    auto* object =
        list_at(page.objects, holder->first)[holder->second].content.get_if<page::TextObject>();
    quillmere_invariant(object != nullptr, "a text holder holds text");
    // A line feed ends a paragraph and U+FFFC stands for an object the text does not hold: a
    // paragraph's stored text has room for neither, nor for a NUL.
    const std::string_view with = op.with;
    // Checked before the text is touched. Refusing the object character here also means that a
    // replacement never adds a mark without a handwritten word.
    if (with.find('\0') != std::string_view::npos || with.find('\n') != std::string_view::npos ||
        with.find("\xEF\xBF\xBC") != std::string_view::npos) {
        return refuse(EditKind::UseOrdinaryParagraphText);
    }
    ASSIGN_OR_RETURN(auto replaced,
                     replace_text(object->text, op.range.start, op.range.end, op.with));
    // Has to run while the object still holds its old text, since the range and the count of
    // object characters refer to that. The offsets were accepted by replace_text just before, so
    // they convert again.
    if (!object->inline_ink.empty()) {
        const auto b1 = Paragraph::byte_offset(object->text.text, op.range.start);
        const auto b2 = Paragraph::byte_offset(object->text.text, op.range.end);
        quillmere_invariant(b1 && b2, "a replaced range lies in its text");
        object->inline_ink = words_kept(object->text.text, object->inline_ink, *b1, *b2, op.with);
    }
    object->text = std::move(replaced);
    // Comes after the new text is stored, as the title may be taken from it.
    retitle(page, op.text);
    return {};
}

Result run(page::Page& page, const PageOp::Format& op) {
    const auto holder = text_holder(page.objects, op.text);
    if (!holder) return refuse(EditKind::TextIsNotOnThePage);
    auto& p = list_at(page.objects, holder->first)[holder->second];
    auto* object = p.content.get_if<page::TextObject>();
    quillmere_invariant(object != nullptr, "a text holder holds text");
    // The paragraph's style goes along so that cleared properties fall back to it. No retitling
    // follows, because the characters stay the same.
    ASSIGN_OR_RETURN(auto formatted, format_text(object->text, op.range.start, op.range.end, op.set,
                                                 op.clear, style_format(page, p)));
    object->text = std::move(formatted);
    return {};
}

Result run(page::Page& page, const PageOp::Link& op) {
    ASSIGN_OR_RETURN(auto text, text_mut(page.objects, op.text));
    // The link is worked out as a list of further page operations from the text as it stands now.
    ASSIGN_OR_RETURN(auto ops,
                     apply::link_ops(*text, op.text, op.range.start, op.range.end, op.target));
    for (const auto& generated : ops) {
        // Runs the operations in order, each on the page as the one before left it, and stops at
        // the first refusal.
        auto done = interpret(page, generated);
        if (!done) return done;
    }
    return {};
}

Result run(page::Page& page, const PageOp::Equation& op) {
    const auto holder = text_holder(page.objects, op.text);
    if (!holder) return refuse(EditKind::TextIsNotOnThePage);
    // The equation comes from outside, and span_bytes below relies on spans that run forward
    // within their text, so this has to be checked first.
    if (!page::spans_partition(op.math)) return refuse(EditKind::NewTextFormattingDoesNotCoverIt);
    auto& p = list_at(page.objects, holder->first)[holder->second];
    auto* object = p.content.get_if<page::TextObject>();
    quillmere_invariant(object != nullptr, "a text holder holds text");
    // The style comes first, and the paragraph's own format fills only what the style leaves
    // unset.
    const document::Format inherited = style_format(page, p).inherit(*p.format);
    quillmere_invariant(!object->text.spans.empty(), "a paragraph has at least one span");
    // Copied before the text is replaced, because the alignment, direction and spacing of the old
    // first span are carried over to the equation.
    const document::Format first = *object->text.spans.front().format;

    std::vector<Run> runs;
    runs.reserve(op.math.spans.size());
    for (std::size_t i = 0; i < op.math.spans.size(); ++i) {
        const auto [l, t] = span_bytes(op.math, i);
        document::Format f = *op.math.spans[i].format;
        // Defaulted before the style's and the paragraph's language could apply.
        default_language(f);
        // What the equation's run sets itself wins; the style and the paragraph only fill the
        // gaps.
        runs.push_back(Run{op.math.text.substr(l, t - l), f.inherit(inherited)});
    }
    object->text = paragraph_formatted(Paragraph::from_runs(std::move(runs)), first);
    // The equation takes the whole text: no handwritten word of the old one stays.
    object->inline_ink = {};
    // An equation can be the title paragraph, or the first text the automatic title reads.
    retitle(page, op.text);
    return {};
}

// Writes new texts into the title's date fields and sets the page's creation time. With no fields
// given, only the time changes.
Result run(page::Page& page, const PageOp::Date& op) {
    for (const auto& [id, text] : op.fields) {
        bool known = false;
        // Asks for the fields anew for each entry. A text elsewhere on the page is refused here,
        // although the lookup by identity below could find it.
        for (const auto* field : date_fields(page.objects)) known = known || field->id == id;
        if (!known) return refuse(EditKind::SelectTheTitleDateOrTime);
        ASSIGN_OR_RETURN(auto rich, text_mut(page.objects, id));
        quillmere_invariant(!(rich)->spans.empty(), "a paragraph has at least one span");
        // Taken before the text is overwritten. The new text becomes a single run in the format of
        // the old first span, so formatting of later spans is not kept.
        document::Format format = *(rich)->spans.front().format;
        *rich = Paragraph::create(text, std::move(format));
    }
    // Reached only when every field was accepted.
    page.created = op.created;
    return {};
}

}  // namespace arms

}  // namespace onestore::op::model
