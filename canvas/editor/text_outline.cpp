/*
 * Builds the editable form of an outline, from a new document or a stored outline, and answers
 * questions about it. Both ways in check the numbers first, lay the paragraphs out, and fill in a
 * TextOutline only once nothing more can fail. From then on the document holds all paragraphs
 * while the layout holds only the visible ones, so positions are translated between the two by
 * paragraph identity. A snapshot turns the document and the stored properties back into a page
 * outline.
 */
#include "canvas/editor/text_outline.hpp"

#include <cmath>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "canvas/editor/geometry.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace {

using EditKind = onestore::page::text::EditError::Kind;
using LayoutKind = layout::LayoutError::Kind;
using onestore::page::PageParagraph;

[[nodiscard]] std::unexpected<EditorError> edit_error(EditKind kind) {
    return std::unexpected(EditorError::of(onestore::page::text::EditError{kind}));
}

[[nodiscard]] std::unexpected<EditorError> layout_error(LayoutKind kind) {
    return std::unexpected(EditorError::of(layout::LayoutError{kind}));
}

// An absent value passes: only a value that is present and NaN or infinite is refused.
bool set_and_not_finite(const onestore::document::Compact<float>& value) {
    return value.has_value() && !std::isfinite(*value);
}

}  // namespace

std::expected<TextOutline, EditorError> TextOutline::create(layout::TextEngine& engine,
                                                            document::TextDocument document,
                                                            float width, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return edit_error(EditKind::InvalidRange);
    // The negated comparison refuses zero and negative widths alike.
    if (!std::isfinite(width) || !(width > 0)) return layout_error(LayoutKind::InvalidWidth);
    const auto& nodes = document.nodes();
    // Blank means exactly one paragraph, holding a text object without a character. Such an
    // outline is laid out without a set width, and its width isn't marked as the user's.
    const auto* only = nodes.size() == 1 ? document.paragraph(0) : nullptr;
    const bool blank = only != nullptr && nodes.front().content.holds<onestore::page::TextObject>() &&
                       only->text.empty();
    const onestore::page::Definitions none;
    outline::Shaper shaper{engine, none};
    auto laid = outline::OutlineLayout::walk(nodes, NEW_OUTLINE_INDENTS, width, 0,
                                             blank ? std::nullopt : std::optional<float>(width),
                                             outline::shaper_of(shaper), nullptr);
    if (!laid) return std::unexpected(EditorError::of(laid.error()));
    auto id = onestore::page::text::new_id();
    if (!id) return std::unexpected(EditorError::of(id.error()));
    TextOutline out;
    // Moved only now, after the layout has read the document's nodes.
    out.document = std::move(document);
    out.indents.assign(NEW_OUTLINE_INDENTS.begin(), NEW_OUTLINE_INDENTS.end());
    out.layout = std::move(*laid);
    out.limits.x = x;
    out.limits.y = y;
    out.limits.max_width = width;
    out.limits.width_set_by_user = !blank;
    out.id = *id;
    return out;
}

std::expected<TextOutline, EditorError> TextOutline::from_outline(
    layout::TextEngine& engine, const onestore::page::Outline& outline,
    const onestore::page::Definitions& definitions) {
    const auto& stored = outline.layout;
    if (set_and_not_finite(stored.x) || set_and_not_finite(stored.y))
        return edit_error(EditKind::InvalidRange);
    if (outline.min_width && (!std::isfinite(*outline.min_width) || !(*outline.min_width > 0)))
        return layout_error(LayoutKind::InvalidWidth);
    // The height is checked for titles only, and zero is accepted.
    if (outline.title && stored.max_height.has_value() &&
        (!std::isfinite(*stored.max_height) || *stored.max_height < 0))
        return layout_error(LayoutKind::InvalidSpacing);
    // One width rule for the page scene, the editor and relayout.
    auto laid = outline::outline_layout(outline, engine, definitions, outline::stored_width(outline));
    if (!laid) return std::unexpected(EditorError::of(laid.error()));
    auto document = document::TextDocument::from_nodes(outline.paragraphs);
    if (!document) return std::unexpected(EditorError::of(document.error()));
    // Without a text leaf there is no paragraph for the selection to stand in.
    if (document->leaf_count() == 0) return edit_error(EditKind::InvalidStructure);
    TextOutline out;
    out.document = std::move(*document);
    out.indents.assign(outline.indents.begin(), outline.indents.end());
    out.layout = std::move(*laid);
    out.min_width = outline.min_width;
    // The stored `layout` becomes `limits`, while `layout` here is the laid-out text. `snapshot`
    // maps the names back.
    out.limits = outline.layout;
    out.id = outline.id;
    out.title = outline.title;
    out.grouped.assign(outline.grouped.begin(), outline.grouped.end());
    return out;
}

// The selection and the laid-out text are left out, as they belong to editing only.
onestore::page::Outline TextOutline::snapshot() const {
    onestore::page::Outline out;
    out.id = id;
    out.title = title;
    out.min_width = min_width;
    out.layout = limits;
    out.indents = indents;
    out.paragraphs = document.nodes();
    out.grouped = grouped;
    return out;
}

// A reserved width of 300 wins over a maximum of 468.
float TextOutline::layout_width() const {
    if (limits.reserved_width.has_value()) return *limits.reserved_width;
    if (limits.max_width.has_value()) return *limits.max_width;
    return outline::DEFAULT_OUTLINE_WIDTH;
}

bool TextOutline::is_empty(std::span<const PageParagraph> paragraphs) {
    if (paragraphs.size() != 1) return false;
    const PageParagraph& p = paragraphs.front();
    if (!p.lists.empty() || !p.tags.empty() || p.collapsed) return false;
    const auto* text = p.content.get_if<onestore::page::TextObject>();
    if (text == nullptr || !text->tags.empty()) return false;
    // Nothing but spaces is found in both "" and "   ", so both are empty; a tab makes the
    // paragraph count as filled.
    return text->text.text.find_first_not_of(' ') == std::string::npos;
}

// The first position keeps its default. The last laid-out paragraph is mapped back to its leaf
// because hidden leaves make the two indices differ. With nothing laid out the default selection
// is returned.
Selection TextOutline::whole() const {
    Selection out;
    if (layout.paragraphs.empty()) return out;
    const std::uint64_t leaf =
        OutlineGeometry::source_index(document, layout.paragraphs, layout.paragraphs.size() - 1);
    const auto* text = document.paragraph(leaf);
    quillmere_invariant(text != nullptr, "the last visible paragraph is a text leaf");
    const auto units = onestore::page::text::utf16_length(text->text);
    // Guards the narrowing to 32 bits below.
    quillmere_invariant(units <= document::MAX_TEXT_UNITS, "paragraph text fits UTF-16 offsets");
    out.positions[1] = {leaf, static_cast<std::uint32_t>(units)};
    return out;
}

std::optional<std::size_t> TextOutline::visible_index(std::uint64_t leaf) const {
    const auto entry = document.leaf(leaf);
    if (!entry) return std::nullopt;
    const auto& shown = entry->paragraph->id;
    // Without hidden leaves ahead, both indices agree and no search is needed. If leaf 1 is
    // hidden, leaf 2 is laid out at index 1: the identity at index 2 doesn't match, and the search
    // below finds it.
    if (leaf < layout.paragraphs.size() && layout.paragraphs[leaf].id == shown)
        return static_cast<std::size_t>(leaf);
    for (std::size_t i = 0; i < layout.paragraphs.size(); ++i)
        if (layout.paragraphs[i].id == shown) return i;
    return std::nullopt;
}

// Groups can sit on the outline or on a table cell, so the descendants are walked for tables too.
bool TextOutline::is_grouped() const {
    if (!grouped.empty()) return true;
    auto walk = document::descendants(document.nodes());
    while (auto entry = walk.next()) {
        const auto* table = entry->paragraph->content.table();
        if (table == nullptr) continue;
        for (const auto& row : table->rows)
            for (const auto& cell : row.cells)
                if (!cell.grouped.empty()) return true;
    }
    return false;
}

std::vector<std::uint32_t> levels(std::span<const PageParagraph> paragraphs) {
    std::vector<std::uint32_t> out;
    out.reserve(paragraphs.size());
    for (const auto& p : paragraphs) out.push_back(p.level);
    return out;
}

}  // namespace canvas::editor
