// Enter, Tab and Shift+Tab, plain-text paste, and the selection replaced by whole paragraphs.

#include <algorithm>
#include <array>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/clip.hpp"
#include "canvas/editor/editor.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;

struct Ends {
    TextPosition start;
    TextPosition end;
};

Ends ends_of(const Selection& s) {
    return {std::min(s.positions[0], s.positions[1]), std::max(s.positions[0], s.positions[1])};
}

// The steps Tab and Shift+Tab take list looks through, by table index.
constexpr std::array<std::size_t, 9> BULLET_CYCLE = {2, 3, 13, 14, 9, 7, 15, 26, 8};
constexpr std::array<std::size_t, 8> NUMBER_CYCLE = {0, 2, 4, 6, 7, 9, 16, 17};

// The look one level deeper (or shallower) takes; none off the cycle or above its first step.
std::optional<format::ListStyle> stepped(format::ListStyle style, bool deeper) {
    // Bullets and numbers step through separate cycles, so a bullet stays a bullet and a number a
    // number.
    const bool bullet = style.variant() == format::ListStyle::Variant::Bullet;
    const std::span<const std::size_t> cycle = bullet ? std::span<const std::size_t>(BULLET_CYCLE)
                                                      : std::span<const std::size_t>(NUMBER_CYCLE);
    const auto at = std::ranges::find(cycle, style.index());
    if (at == cycle.end()) return std::nullopt;
    std::size_t i = static_cast<std::size_t>(at - cycle.begin());
    if (deeper) {
        // Going deeper wraps round. Number look 4 stands at place 2 of its cycle, so it becomes 6
        // one level deeper and 2 one level shallower; look 17, the last, goes back to 0.
        i = (i + 1) % cycle.size();
    } else {
        if (i == 0) return std::nullopt;
        --i;
    }
    return bullet ? format::ListStyle::Bullet(cycle[i]) : format::ListStyle::Number(cycle[i]);
}

TextObject& text_of(PageParagraph& p) {
    auto* text = p.content.get_if<TextObject>();
    quillmere_invariant(text != nullptr, "the halves of a split are text paragraphs");
    return *text;
}

// Plain text as pasted lines: CR LF, CR and LF end a line; control characters but tab and the
// vertical tab (a line break inside a paragraph) are dropped.
std::vector<std::string> pasted_lines(std::string_view text) {
    // Starting with one line keeps the result from being empty, so that `paste` may take `front()`
    // and `back()`. "a\r\nb" gives two lines, and "a\n" gives "a" and an empty one.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast keeps UTF-8 bytes from 0x80 up out of the control range: as signed characters
        // they would be negative and so less than 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.emplace_back();
        } else if ((c < 0x20 && c != '\t' && c != 0x0B) || c == 0x7F) {
            continue;
        } else {
            out.back().push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Whether a position stands strictly inside an embedded object's run, where no text may go.
bool inside_object(const Paragraph& text, std::uint32_t offset) {
    // The offset counts UTF-16 units while spans end at byte offsets, so it is converted first.
    // For an object run over bytes 3 to 6, bytes 4 and 5 are inside, and text may still go in at 3
    // or 6.
    const auto byte = Paragraph::byte_offset(text.text, offset);
    if (!byte) return false;
    std::uint64_t start = 0;
    for (const auto& span : text.spans) {
        if (start < *byte && *byte < span.end && span.format->embedded_object.value_or(false))
            return true;
        start = span.end;
    }
    return false;
}

}  // namespace

std::expected<void, EditorError> CanvasEditor::replace(layout::TextEngine& engine,
                                                       std::vector<Paragraph> paragraphs) {
    if (auto taken = take_objects(); !taken) return taken;
    if (paragraphs.empty()) return edit_failure(EditKind::InvalidRange);
    const auto [start, end] = ends_of(selection());
    const auto& document = active_outline().document;
    for (const auto& at : {start, end})
        if (const auto* text = document.paragraph(at.paragraph);
            text != nullptr && inside_object(*text, at.offset))
            return edit_failure(EditKind::UnsupportedContent);
    // The caret goes after the last paragraph. A single one joins the text before the selection,
    // so the start offset counts: "abc" put in at offset 4 leaves the caret at 7, while "abc" and
    // "de" leave it at 2 in the next leaf. This has to be worked out before the paragraphs are
    // moved into the edit.
    std::uint64_t offset = onestore::page::text::utf16_length(paragraphs.back().text);
    if (paragraphs.size() == 1) offset += start.offset;
    if (offset > document::MAX_TEXT_UNITS) return edit_failure(EditKind::TextTooLong);
    const std::uint64_t leaf = start.paragraph + (paragraphs.size() - 1);
    // A sum less than its first term means that the unsigned addition wrapped.
    if (leaf < start.paragraph) return edit_failure(EditKind::TextTooLong);
    auto edit = document.replace(start, end, std::move(paragraphs));
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    return commit(
        engine, std::move(*edit),
        Selection::at({leaf, static_cast<std::uint32_t>(offset)}, TextAffinity::Upstream));
}

std::expected<void, EditorError> CanvasEditor::split(layout::TextEngine& engine) {
    if (auto crossed = across_table(engine, [&] { return split(engine); })) return *crossed;
    const auto [start, end] = ends_of(selection());
    auto format = typing_format(start.paragraph, start.offset);
    if (!format) return std::unexpected(EditorError::of(format.error()));
    // Text typed after Enter is neither hidden nor part of a link. Only values that are set are
    // turned off; an unset one stays unset.
    if (format->hidden) format->hidden = false;
    if (format->hyperlink) format->hyperlink = false;
    format->hyperlink_label.reset();
    const auto& document = active_outline().document;
    if (format->math.value_or(false)) {
        const auto* text = document.paragraph(start.paragraph);
        if (text == nullptr) return edit_failure(EditKind::InvalidRange);
        *format = equation::text_after(text->spans);
    }
    // Two empty paragraphs in place of the selection make the split: the first joins the text
    // before it, the second the text after it.
    auto edit = document.replace(start, end,
                                 {Paragraph::create("", *format), Paragraph::create("", *format)});
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    const auto container = document.nested_container(edit->container);
    if (!container) return std::unexpected(EditorError::of(container.error()));
    const auto& before = container->paragraphs;
    // The sibling right after the split paragraph's subtree, looked up in the document as it was
    // before the edit. It decides below whether an emptied list item still lies inside its list.
    const PageParagraph* next = nullptr;
    if (edit->start < before.size()) {
        const auto after = document::subtree_end(before, edit->start);
        if (after < before.size() && before[after].parent == before[edit->start].parent &&
            before[after].level == before[edit->start].level)
            next = &before[after];
    }
    quillmere_invariant(edit->paragraphs.size() >= 2, "a split holds both halves");
    auto& first = edit->paragraphs[0];
    auto& second = edit->paragraphs[1];
    // At offset 0 what is left of the text goes down into the second half, so the tags of the
    // paragraph and of its text go with it and the blank line above has none.
    if (start.offset == 0) {
        second.tags = std::move(first.tags);
        first.tags = {};
        text_of(second).tags = std::move(text_of(first).tags);
        text_of(first).tags = {};
    }
    std::optional<std::string> next_style;
    if (first.style)
        if (const auto found = definitions.find(*first.style); found != definitions.end())
            if (const auto* style = found->second.kind.get<Kind::Style>();
                style != nullptr && style->next && style->next != style->name)
                next_style = *style->next;
    // Enter on an empty item ends its list: the first half loses its list, and the second keeps
    // one only when the next sibling has a list, so that a list split in the middle goes on.
    if (text_of(first).text.text.empty() && text_of(second).text.text.empty()) {
        first.lists = {};
        if (next == nullptr || next->lists.empty()) second.lists = {};
        end_checks(definitions, second);
    } else {
        if (start.offset != 0)
            continue_checks(definitions, first, second);
        else
            continue_checks(definitions, second, first);
        // The following style applies only when Enter leaves the second half empty, as at the end
        // of a paragraph; a half with text keeps its style. A name for which `style_named` gives
        // no id changes nothing.
        if (text_of(second).text.text.empty() && next_style) {
            auto id = style_named(*next_style);
            if (!id) return std::unexpected(EditorError::of(id.error()));
            if (*id) {
                second.style = **id;
                const auto old_style = style_format(definitions, first.style);
                if (!old_style) return std::unexpected(EditorError::of(old_style.error()));
                const auto new_style = style_format(definitions, second.style);
                if (!new_style) return std::unexpected(EditorError::of(new_style.error()));
                text_of(second).text =
                    Paragraph::create("", format->over(*old_style).inherit(*new_style));
            }
        }
    }
    return commit(engine, std::move(*edit),
                  Selection::at({start.paragraph + 1, 0}, TextAffinity::Upstream));
}

// Returns true once the change is committed, and false when there is nothing to indent here: a
// title, a selection whose ends lie in different containers, or a move that `document::indent`
// declines.
std::expected<bool, EditorError> CanvasEditor::indent(layout::TextEngine& engine, bool outdent) {
    const auto& outline = active_outline();
    if (outline.title) return false;
    const auto [start, end] = ends_of(outline.selection);
    const auto& document = outline.document;
    const auto a = document.leaf(start.paragraph);
    const auto b = document.leaf(end.paragraph);
    if (!a || !b) return edit_failure(EditKind::InvalidRange);
    if (a->container != b->container) return false;
    const auto container = document.nested_container(a->container);
    if (!container) return std::unexpected(EditorError::of(container.error()));
    // A selection ending at offset 0 of a later paragraph does not take that paragraph in, while a
    // caret takes its own. From position 2 to offset 0 of position 5, the range is 2 up to but not
    // including 5.
    const bool take_end = end.offset != 0 || start.paragraph == end.paragraph;
    const std::size_t last = std::max(a->position, b->position + (take_end ? 1 : 0));
    auto edit = document::indent(container->paragraphs, a->container, a->position, last, outdent);
    if (!edit) return false;
    for (std::size_t i = 0; i < edit->paragraphs.size(); ++i) {
        auto& p = edit->paragraphs[i];
        const auto was = container->paragraphs[edit->start + i].level;
        if (p.level == was) continue;
        for (auto& list : p.lists) {
            const auto found = definitions.find(list);
            if (found == definitions.end()) continue;
            const auto* kind = found->second.kind.get<Kind::List>();
            if (kind == nullptr) continue;
            const auto style = format::ListStyle::of(found->second.kind);
            if (!style) continue;
            const auto next = stepped(*style, p.level > was);
            if (!next) continue;
            // The new look gets a definition and an id of its own, since other paragraphs may use
            // the old one and must keep their look. Restart and format carry over.
            auto made = format::list_definition(*next, {});
            made.kind.get<Kind::List>()->restart = kind->restart;
            made.format = found->second.format;
            auto id = onestore::page::text::new_id();
            if (!id) return std::unexpected(EditorError::of(id.error()));
            definitions.insert_or_assign(*id, std::move(made));
            list = *id;
        }
    }
    // A copy, because committing may replace the outline that `outline` refers to while the
    // selection is still in use.
    const Selection kept = outline.selection;
    RETURN_IF_ERROR(commit(engine, std::move(*edit), kept));
    return true;
}

std::expected<void, EditorError> CanvasEditor::paste(layout::TextEngine& engine,
                                                     std::string_view text,
                                                     std::uint32_t language) {
    if (whole_kind() == WholeKind::Page)
        return over_page(engine, [&] { return paste(engine, text, language); });
    if (auto taken = take_objects(); !taken) return taken;
    const auto lines = pasted_lines(text);
    // Several lines do not go into a title. The selection is read only after this step, as the
    // active outline may now be another one.
    if (lines.size() > 1 && active_outline().title)
        RETURN_IF_ERROR(leave_title_for_body(engine));
    if (lines.size() == 1) {
        const auto start = ends_of(selection()).start;
        auto format = typing_format(start.paragraph, start.offset);
        if (!format) return std::unexpected(EditorError::of(format.error()));
        format->language = language;
        return replace(engine, {Paragraph::create(lines.front(), *format)});
    }
    if (auto crossed = across_table(engine, [&] { return paste(engine, text, language); }))
        return *crossed;
    const auto [start, end] = ends_of(selection());
    const auto format = typing_format(start.paragraph, start.offset);
    if (!format) return std::unexpected(EditorError::of(format.error()));
    Format plain;
    plain.font = std::string("Calibri");
    plain.font_size = 11.0F;
    plain.language = language;
    std::vector<Paragraph> texts;
    texts.reserve(lines.size() + 2);
    // An empty paragraph at each end takes up the text before and after the selection: two lines x
    // and y pasted between a and b give a, x, y, b.
    texts.push_back(Paragraph::create("", *format));
    for (const auto& line : lines) texts.push_back(Paragraph::create(line, plain));
    texts.push_back(Paragraph::create("", *format));
    auto edit = active_outline().document.replace(start, end, std::move(texts));
    if (!edit) return std::unexpected(EditorError::of(edit.error()));
    // Index 0 and the last index are the halves of the old paragraph, which keep their style and
    // lists; the pasted lines between them have neither.
    for (std::size_t i = 1; i <= lines.size() && i < edit->paragraphs.size(); ++i) {
        edit->paragraphs[i].style.reset();
        edit->paragraphs[i].lists = {};
    }
    const bool first_dropped = clip::drop_empty_halves(edit->paragraphs, lines.size(), true);
    const auto length = onestore::page::text::utf16_length(lines.back());
    if (length > document::MAX_TEXT_UNITS) return edit_failure(EditKind::TextTooLong);
    // The caret ends after the last pasted line. From leaf 4, two lines put it in leaf 6, or in
    // leaf 5 when the empty first half was dropped.
    const TextPosition caret{start.paragraph + lines.size() - (first_dropped ? 1 : 0),
                             static_cast<std::uint32_t>(length)};
    return commit(engine, std::move(*edit), Selection::at(caret, TextAffinity::Upstream));
}

}  // namespace canvas::editor
