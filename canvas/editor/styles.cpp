// Paragraph styles, the format of typed text, note tags and to-do check boxes on the editor's
// page, and the equation around the selection.

#include <algorithm>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "onestore/page/math/math.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::document::Tag;
using onestore::page::Definition;
using onestore::page::Definitions;
using onestore::page::PageParagraph;

constexpr std::string_view NORMAL = "p";

// Only properties that are set get turned off. One that was unset stays unset, so the result does
// not gain an explicit value it never had.
void leave_link(Format& f) {
    if (f.hidden) f.hidden = false;
    if (f.hyperlink) f.hyperlink = false;
    f.hyperlink_label.reset();
}

// Each missing link in the chain (no definition id, an id not in the map, a definition of another
// kind, no shape) counts as not a check box. Callers that got true may therefore dereference the
// definition and its shape.
bool is_check_box(const Definitions& definitions, const Tag& tag) {
    if (!tag.definition) return false;
    const auto found = definitions.find(*tag.definition);
    if (found == definitions.end()) return false;
    const auto* kind = found->second.kind.get<Kind::TagDefinition>();
    return kind != nullptr && kind->shape && format::is_check_box(*kind->shape);
}

// A paragraph's own tags, then its content's.
std::vector<Tag*> tags_of(PageParagraph& p) {
    // The pointers lead into p itself, so they hold only while p stays in place and its tag lists
    // are not resized.
    std::vector<Tag*> out;
    for (auto& t : p.tags) out.push_back(&t);
    const auto add = [&](auto& list) {
        for (auto& t : list) out.push_back(&t);
    };
    if (auto* text = p.content.get_if<onestore::page::TextObject>())
        add(text->tags);
    else if (auto* table = p.content.table())
        add(table->tags);
    else if (auto* image = p.content.get_if<onestore::page::Image>())
        add(image->tags);
    else if (auto* file = p.content.get_if<onestore::page::Attachment>())
        add(file->tags);
    return out;
}

}  // namespace

// Spells out every property it touches, zeros and false included. define_style compares whole
// formats, so a change to one value here stops the result from matching a definition made earlier.
Definition CanvasEditor::normal_style(const format::DefaultFont& font) {
    Kind::Style style;
    style.name = std::string(NORMAL);
    Format f;
    f.font = font.face;
    f.font_size = font.size;
    f.color = font.color.value_or(0xFF000000U);
    f.highlight = 0xFF000000U;
    f.space_before = 0.0F;
    f.space_after = 0.0F;
    f.line_spacing = 0.0F;
    f.bold = f.italic = f.underline = f.strike = f.superscript = f.subscript = false;
    return {Kind(std::move(style)), onestore::page::SharedFormat{f}};
}

std::expected<ExGuid, EditError> CanvasEditor::define_style(Definition definition) {
    // An equal definition is reused, so defining the same style twice yields the same id and adds
    // one entry. Formats are compared by value, not by pointer.
    for (const auto& [id, existing] : definitions)
        if (existing.kind == definition.kind && *existing.format == *definition.format) return id;
    // The id is made before the insertion, so a failure leaves the definitions unchanged.
    ASSIGN_OR_RETURN(auto id, onestore::page::text::new_id());
    definitions.emplace(id, std::move(definition));
    return id;
}

// Looks for the best definition in steps: one on the page equal to the sheet's, then the first on
// the page with that name, then a new one from the sheet, then the built-in one for NORMAL. An
// unknown name gives an empty optional, not an error.
std::expected<std::optional<ExGuid>, EditError> CanvasEditor::style_named(std::string_view name) {
    const Definition* sheet = nullptr;
    if (const auto found = styles.find(std::string(name)); found != styles.end())
        sheet = &found->second;
    std::optional<ExGuid> first;
    for (const auto& [id, d] : definitions) {
        const auto* style = d.kind.get<Kind::Style>();
        if (style == nullptr || !style->name || *style->name != name) continue;
        // Without a sheet entry there is nothing to compare against, so the first match by name
        // wins.
        if (sheet == nullptr) return id;
        if (d.kind == sheet->kind && *d.format == *sheet->format) return id;
        // Kept as a fallback while the search goes on. If A and B share the name and only B equals
        // the sheet, B is returned; if neither does, A is.
        if (!first) first = id;
    }
    if (first) return first;
    if (sheet != nullptr) return define_style(*sheet);
    if (name == NORMAL) return define_style(normal_style(default_font));
    return std::optional<ExGuid>{};
}

std::expected<Format, EditError> CanvasEditor::typing_format(std::uint64_t leaf,
                                                             std::uint32_t offset) const {
    const auto& outline = active_outline();
    // A pending format counts only in the same outline at exactly this caret. One set at offset 4
    // is ignored at offset 5, where the text's own format decides.
    if (pending_format && pending_format->outline == outline.id &&
        pending_format->caret == TextPosition{leaf, offset})
        return pending_format->format;
    const auto* text = outline.document.paragraph(leaf);
    if (text == nullptr) return std::unexpected(EditError{EditKind::InvalidRange});
    ASSIGN_OR_RETURN(const auto at, text->format_at(offset));
    Format f = at.get();
    // Inside link code the format is both hidden and a hyperlink. Text typed with it would vanish
    // into the code, so both are switched off.
    if (f.hidden.value_or(false) && f.hyperlink.value_or(false)) {
        leave_link(f);
    } else {
        const auto links = link::links(*text, leaf);
        if (std::ranges::any_of(links, [&](const link::Link& l) {
                // The caret may also stand just after a link that has code. A link covering 3 to 9
                // is left at offset 9 but continued at offset 8.
                return l.code_range.has_value() && l.end == offset;
            }))
            leave_link(f);
    }
    // Text typed beside an in-line object is text, never more of the object.
    if (f.embedded_object.value_or(false)) f.embedded_object.reset();
    if (f.math.value_or(false)) {
        // Keeps the text mathematical but replaces the math object it sat beside with a plain one,
        // so typing does not copy that object's structure.
        f = onestore::page::math::style(f);
        onestore::document::MathObject plain;
        plain.kind = 0x90000000U;
        f.math_object = plain;
    }
    return f;
}

std::expected<ExGuid, EditError> CanvasEditor::define_tag(Definition definition) {
    return format::define_tag(definitions, std::move(definition), onestore::page::text::new_id);
}

void CanvasEditor::retag(onestore::document::VectorBox<Tag>& own,
                         onestore::document::VectorBox<Tag>& content_tags, const Kind& kind,
                         const format::TagRequest& request) const {
    format::retag(definitions, own, content_tags, kind, request);
}

// Treats the boxes as one group: if at least one is unticked, the unticked ones are ticked; only
// when all are ticked are they all cleared. Statuses 0 and 1 become 1 and 1, and a second call
// makes them 0 and 0.
void CanvasEditor::toggle_checks(const Definitions& definitions, std::vector<Tag*> tags) {
    if (definitions.empty() || tags.empty()) return;
    // Other note tags are dropped from the list first, so they neither affect the vote nor get
    // changed. If no box is left, the loops below have nothing to do.
    std::erase_if(tags, [&](const Tag* t) { return !is_check_box(definitions, *t); });
    const auto ticked = [](const Tag* t) { return (t->status & 1U) != 0; };
    if (!std::ranges::all_of(tags, ticked)) {
        // Read once, so boxes ticked together share one completion time. Boxes that were already
        // ticked keep their earlier time.
        const auto now = format::time32();
        for (auto* t : tags)
            if (!ticked(t)) {
                t->status |= 1U;
                t->completed = now;
            }
        return;
    }
    for (auto* t : tags) {
        // Clears bit 0 alone; the other status bits survive. A status of 5 becomes 4.
        t->status &= static_cast<std::uint16_t>(~1U);
        t->completed = 0U;
    }
}

void CanvasEditor::check(const Definitions& definitions, std::span<PageParagraph> paragraphs,
                         const std::map<ExGuid, std::pair<std::size_t, std::size_t>>& covered) {
    // Tags are gathered from all covered paragraphs before toggling, so that the all-ticked test
    // spans the whole selection and not each paragraph alone. Only the keys of covered are used;
    // the ranges are ignored.
    std::vector<Tag*> tags;
    for (auto* p : format::leaves_mut(paragraphs))
        if (covered.contains(p->id)) std::ranges::copy(tags_of(*p), std::back_inserter(tags));
    toggle_checks(definitions, std::move(tags));
}

std::expected<void, EditorError> CanvasEditor::click_check(layout::TextEngine& engine,
                                                           const ExGuid& outline,
                                                           const ExGuid& paragraph) {
    if (auto focused = focus_outline(outline); !focused)
        return std::unexpected(EditorError::of(focused.error()));
    const auto& document = active_outline().document;
    // Taken after the focus change and passed to the commit, so ticking a box does not move the
    // caret within the outline.
    const auto selection = active_outline().selection;
    const auto texts = document.text_nodes();
    const auto leaf =
        std::ranges::find_if(texts, [&](const PageParagraph* p) { return p->id == paragraph; });
    if (leaf != texts.end()) {
        // A leaf's number is its position among the text nodes, which is why the iterator distance
        // serves as the paragraph of a TextPosition.
        const TextPosition at{static_cast<std::uint64_t>(leaf - texts.begin()), 0};
        const auto range = format::selected(document, Selection::at(at));
        if (!range) return std::unexpected(EditorError::of(range.error()));
        const auto container = document.nested_container(range->container);
        if (!container) return std::unexpected(EditorError::of(container.error()));
        // The edit works on copies, and the document changes only through the commit. The range's
        // last is inclusive, hence the + 1 for an end iterator.
        std::vector<PageParagraph> copies(
            container->paragraphs.begin() + static_cast<std::ptrdiff_t>(range->first),
            container->paragraphs.begin() + static_cast<std::ptrdiff_t>(range->last + 1));
        check(definitions, copies, {{paragraph, {range->start.byte, range->end.byte}}});
        return commit(engine,
                      {range->container, range->first, range->last + 1, std::move(copies), {}},
                      selection);
    }
    // Reached by paragraphs that are not text, such as images, attachments and tables, which have
    // no leaf number and must be found by id. The replacement spans just the one paragraph at the
    // entry's position.
    auto walk = document::descendants(document.nodes());
    while (auto entry = walk.next()) {
        if (entry->paragraph->id != paragraph) continue;
        PageParagraph copy = *entry->paragraph;
        toggle_checks(definitions, tags_of(copy));
        return commit(
            engine, {entry->container, entry->position, entry->position + 1, {std::move(copy)}, {}},
            selection);
    }
    return edit_failure(EditKind::InvalidRange);
}

void CanvasEditor::continue_checks(const Definitions& definitions, const PageParagraph& source,
                                   PageParagraph& made) {
    const auto* from = source.content.get_if<onestore::page::TextObject>();
    auto* to = made.content.get_if<onestore::page::TextObject>();
    quillmere_invariant(from != nullptr && to != nullptr, "to-do items are text paragraphs");
    const auto now = format::time32();
    std::vector<const Tag*> tags;
    for (const auto& t : source.tags) tags.push_back(&t);
    for (const auto& t : from->tags) tags.push_back(&t);
    // The paragraph's own tags come before its text's in the list, and the walk runs over it
    // backwards. Each box is applied as a new tag with the current time, so the source's ticked
    // state is not copied.
    for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
        if (!is_check_box(definitions, **it)) continue;
        // is_check_box has just shown that the definition id, its entry and its shape exist, so at
        // and the dereferences cannot fail.
        const auto& definition = definitions.at(*(*it)->definition);
        const auto shape = *definition.kind.get<Kind::TagDefinition>()->shape;
        format::retag(definitions, made.tags, to->tags, definition.kind,
                      format::NewTag{*(*it)->definition, shape, now});
    }
}

void CanvasEditor::end_checks(const Definitions& definitions, PageParagraph& paragraph) {
    auto* text = paragraph.content.get_if<onestore::page::TextObject>();
    quillmere_invariant(text != nullptr, "to-do items are text paragraphs");
    if (definitions.empty()) return;
    const auto box = [&](const Tag& t) { return is_check_box(definitions, t); };
    // Boxes can sit on the paragraph or on its text, so both lists are filtered. Other tags stay.
    erase_if(paragraph.tags, box);
    erase_if(text->tags, box);
}

std::optional<std::pair<std::uint64_t, equation::Zone>> CanvasEditor::caret_zone() const {
    const auto& outline = active_outline();
    // Takes the earlier end whichever way the selection was made: with positions at offsets 7 and
    // 2 of one paragraph, offset 2 is tested.
    const auto at = std::min(outline.selection.positions[0], outline.selection.positions[1]);
    const auto* text = outline.document.paragraph(at.paragraph);
    if (text == nullptr) return std::nullopt;
    auto zone = equation::zone(*text, at.offset);
    if (!zone) return std::nullopt;
    return std::pair{at.paragraph, *zone};
}

std::expected<void, EditorError> CanvasEditor::take_objects() {
    auto& outline = active_outline_mut();
    auto widened = equation::widen(outline.document, outline.selection);
    if (!widened) return std::unexpected(EditorError::of(widened.error()));
    // An empty result means there is nothing to widen, and the selection stays. Storing it
    // directly, not through select, leaves the composition, goal_x and whole alone.
    if (*widened) outline.selection = **widened;
    return {};
}

}  // namespace canvas::editor
