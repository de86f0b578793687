// What a selection's formatting has in common, for the toolbar, the menus and command status, and
// the list and tag rules it shares with the commands.

#include <algorithm>
#include <ranges>

#include "base/invariant/invariant.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/format_rules.hpp"

namespace canvas::editor {

namespace format {

namespace {

using onestore::document::Kind;

// Only the last list identity counts. Null covers three cases alike: no identity, an identity the
// page doesn't define, and a definition of another kind, so a caller can read the list kind of a
// non-null result without checking it again. The pointer refers into `definitions` and lasts no
// longer than that entry.
const onestore::page::Definition* list_definition_of(
    const onestore::page::Definitions& definitions, const onestore::page::PageParagraph& p) {
    if (p.lists.empty()) return nullptr;
    const auto found = definitions.find(p.lists.back());
    if (found == definitions.end() || found->second.kind.get<Kind::List>() == nullptr)
        return nullptr;
    return &found->second;
}

}  // namespace

ListKind list_kind(const onestore::page::Definitions& definitions,
                   const onestore::page::PageParagraph& paragraph) {
    const auto* d = list_definition_of(definitions, paragraph);
    if (d == nullptr) return ListKind::None;
    const auto& f = d->kind.get<Kind::List>()->format;
    // A list whose format is unset or lacks this three-byte sequence counts as bulleted, so every
    // list gets a kind and None is left for paragraphs outside a list.
    if (f.has_value() && f->find("\xEF\xBF\xBD") != std::string::npos) return ListKind::Numbered;
    return ListKind::Bulleted;
}

std::optional<ListStyle> list_style(const onestore::page::Definitions& definitions,
                                    const onestore::page::PageParagraph& paragraph) {
    const auto* d = list_definition_of(definitions, paragraph);
    if (d == nullptr) return std::nullopt;
    return ListStyle::of(d->kind);
}

namespace {

// Calls `f` for the paragraph's own tags first, then for its text's; a paragraph without text
// gives only the former.
template <class F>
void each_tag(const onestore::page::PageParagraph& p, F&& f) {
    for (const auto& t : p.tags) f(t);
    if (const auto* text = p.content.get_if<onestore::page::TextObject>())
        for (const auto& t : text->tags) f(t);
}

// Returns the whole kind rather than the tag definition inside it, so that `carries` can compare
// it with the kind it was given. A tag with no definition, an unknown one or one of another kind
// gives null and so matches nothing.
const Kind* tag_kind(const onestore::page::Definitions& definitions,
                     const onestore::document::Tag& tag) {
    if (!tag.definition) return nullptr;
    const auto found = definitions.find(*tag.definition);
    if (found == definitions.end() || found->second.kind.get<Kind::TagDefinition>() == nullptr)
        return nullptr;
    return &found->second.kind;
}

}  // namespace

bool carries(const onestore::page::Definitions& definitions,
             const onestore::page::PageParagraph& paragraph, const Kind& tag) {
    bool found = false;
    each_tag(paragraph, [&](const onestore::document::Tag& t) {
        // Kinds are compared by value, so two definitions with different identities but equal
        // contents count as the same tag.
        if (const auto* k = tag_kind(definitions, t); k != nullptr && *k == tag) found = true;
    });
    return found;
}

}  // namespace format

namespace {

using format::FormatState;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::page::PageParagraph;

// The value every item gives, else none; none for no items.
template <class T, class Items, class Of>
std::optional<T> common(const Items& items, Of&& of) {
    // T may itself be optional. An agreed empty value then comes back as a filled outer optional
    // around an empty inner one, while disagreement or no items leaves the outer one empty. Sizes
    // 11, 11, 12 stop at the third item with none.
    std::optional<T> out;
    bool first = true;
    for (const auto& item : items) {
        T value = of(item);
        if (first) {
            out = std::move(value);
            first = false;
        } else if (!(*out == value)) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Resolves the selection to a run of sibling nodes, lists the text paragraphs it covers, then
// fills the state from two sources: character formats for the toggles, font and size, and whole
// paragraphs for alignment, lists, tags and style. A failed lookup returns its error before any
// state is built.
std::expected<FormatState, EditorError> CanvasEditor::format_state_of(
    const TextOutline& outline, const Selection& selection) const {
    const auto range = format::selected(outline.document, selection);
    if (!range) return std::unexpected(EditorError::of(range.error()));
    const auto container = outline.document.nested_container(range->container);
    if (!container) return std::unexpected(EditorError::of(container.error()));
    // `last` is inclusive, hence the added one: first 2 and last 4 give a span of 3 nodes.
    const auto nodes = container->paragraphs.subspan(range->first, range->last + 1 - range->first);
    const auto covered = format::covered(nodes, *range);

    std::vector<Format> runs;
    // A caret covers no characters to read, so the one format found at its position stands in for
    // the runs.
    if (selection.positions[0] == selection.positions[1]) {
        const auto at = selection.positions[0];
        if (outline.id == active_outline().id) {
            auto typed = typing_format(at.paragraph, at.offset);
            if (!typed) return std::unexpected(EditorError::of(typed.error()));
            runs.push_back(std::move(*typed));
        } else {
            // The pending format and the caret rules belong to the focused outline alone.
            const auto* text = outline.document.paragraph(at.paragraph);
            if (text == nullptr) return std::unexpected(EditorError::of(EditError{EditError::Kind::InvalidRange}));
            const auto f = text->format_at(at.offset);
            if (!f) return std::unexpected(EditorError::of(f.error()));
            runs.push_back(f->get());
        }
    } else {
        runs = format::character_formats(format::texts_of(covered));
    }

    FormatState state;
    for (const auto t : {format::Toggle::Bold, format::Toggle::Italic, format::Toggle::Underline,
                         format::Toggle::Strikethrough, format::Toggle::Subscript,
                         format::Toggle::Superscript}) {
        std::optional<bool> Format::*m = nullptr;
        switch (t) {
            case format::Toggle::Bold: m = &Format::bold; break;
            case format::Toggle::Italic: m = &Format::italic; break;
            case format::Toggle::Underline: m = &Format::underline; break;
            case format::Toggle::Strikethrough: m = &Format::strike; break;
            case format::Toggle::Subscript: m = &Format::subscript; break;
            case format::Toggle::Superscript: m = &Format::superscript; break;
        }
        // An unset attribute counts as off, and one run without it is enough to leave the toggle
        // out: bold text followed by plain text doesn't report bold.
        if (std::ranges::all_of(runs, [&](const Format& f) { return (f.*m).value_or(false); }))
            state.toggles.push_back(t);
    }
    // The fallback is applied before comparing, so a run with no font agrees with one set to
    // Arial. The size below does the same with 11.
    state.font = common<std::string>(runs, [](const Format& f) {
        return f.font.has_value() ? *f.font : std::string("Arial");
    });
    state.size = common<float>(runs, [](const Format& f) {
        return f.font_size.has_value() ? *f.font_size : 11.0F;
    });

    // A lazy view that reads `covered` again on each pass, so `covered` must stay alive and
    // unchanged until the last use below.
    const auto paragraphs = std::views::transform(covered, [](const auto& c) -> const PageParagraph& {
        return *c.paragraph;
    });
    state.alignment =
        common<format::Alignment>(paragraphs, [](const PageParagraph& p) {
            // `covered` admits only text paragraphs, so this pointer is not null. The first span's
            // alignment speaks for the whole paragraph.
            const auto& text = p.content.get_if<onestore::page::TextObject>()->text;
            quillmere_invariant(!text.spans.empty(), "a text paragraph has spans");
            const auto a = text.spans.front().format->alignment.value_or(0);
            // Only 0 to 2 are cast to the enum; a stored 5, for instance, reads as Left.
            return a <= 2 ? static_cast<format::Alignment>(a) : format::Alignment::Left;
        });
    state.bulleted = std::ranges::all_of(paragraphs, [&](const PageParagraph& p) {
        return format::list_kind(definitions, p) == format::ListKind::Bulleted;
    });
    state.numbered = std::ranges::all_of(paragraphs, [&](const PageParagraph& p) {
        return format::list_kind(definitions, p) == format::ListKind::Numbered;
    });
    state.listed = std::ranges::any_of(paragraphs, [&](const PageParagraph& p) {
        return format::list_kind(definitions, p) != format::ListKind::None;
    });
    // The outer optional tells whether the paragraphs agree, the inner one holds the look they
    // agree on, which may be none. `state.list` is written only on agreement.
    if (auto list = common<std::optional<format::ListStyle>>(
            paragraphs, [&](const PageParagraph& p) { return format::list_style(definitions, p); }))
        state.list = *list;

    if (!covered.empty()) {
        std::vector<const Kind*> seen;
        // A tag shared by the whole selection must be on its first paragraph, so only that
        // paragraph's tags are tried.
        const auto& first = *covered.front().paragraph;
        const auto keep = [&](const onestore::document::Tag& t) {
            if (!t.definition) return;
            const auto found = definitions.find(*t.definition);
            if (found == definitions.end()) return;
            const auto* kind = found->second.kind.get<Kind::TagDefinition>();
            if (kind == nullptr) return;
            if (std::ranges::any_of(seen, [&](const Kind* k) { return *k == found->second.kind; }))
                return;
            // Recorded before the test over all paragraphs, so a kind that fails it isn't tested
            // again when a second tag names it.
            seen.push_back(&found->second.kind);
            if (!std::ranges::all_of(paragraphs, [&](const PageParagraph& p) {
                    return format::carries(definitions, p, found->second.kind);
                }))
                return;
            format::NoteTag tag;
            tag.label = kind->label.has_value() ? *kind->label : std::string();
            tag.shape = kind->shape.has_value() ? *kind->shape : std::uint16_t{0};
            if (kind->color.has_value()) tag.color = *kind->color;
            if (kind->highlight.has_value()) tag.highlight = *kind->highlight;
            state.tags.emplace_back(std::move(tag),
                                    kind->action_type.has_value() ? *kind->action_type
                                                                  : std::uint16_t{0});
        };
        for (const auto& t : first.tags) keep(t);
        if (const auto* text = first.content.get_if<onestore::page::TextObject>())
            for (const auto& t : text->tags) keep(t);
        // Orders by action type, 0 where unset. The sort is stable, so equal types keep the order
        // in which the first paragraph gave them.
        std::ranges::stable_sort(state.tags, {}, [](const auto& t) { return t.second; });
    }

    const auto style_of = [&](const PageParagraph& p) -> const onestore::page::Definition* {
        if (!p.style) return nullptr;
        const auto found = definitions.find(*p.style);
        if (found == definitions.end() || found->second.kind.get<Kind::Style>() == nullptr)
            return nullptr;
        return &found->second;
    };
    // A paragraph without a style and one whose style has no name both give an empty name, so they
    // agree with each other.
    if (auto name = common<std::optional<std::string>>(paragraphs, [&](const PageParagraph& p) {
            const auto* d = style_of(p);
            if (d == nullptr) return std::optional<std::string>{};
            const auto& n = d->kind.get<Kind::Style>()->name;
            return n.has_value() ? std::optional<std::string>(*n) : std::nullopt;
        }))
        state.style = *name;
    // Read from the style's definition and not from the text, so fonts set on single runs have no
    // effect here. No style, or a style without a font, falls back to `default_font`.
    state.base_font = common<std::string>(paragraphs, [&](const PageParagraph& p) {
        const auto* d = style_of(p);
        return d != nullptr && d->format->font.has_value() ? *d->format->font : default_font.face;
    });
    state.base_size = common<float>(paragraphs, [&](const PageParagraph& p) {
        const auto* d = style_of(p);
        return d != nullptr && d->format->font_size.has_value() ? *d->format->font_size
                                                                : default_font.size;
    });
    return state;
}

}  // namespace canvas::editor
