#pragma once
// One outline of the page while it is edited: its paragraphs as a text document, that document
// laid out at the outline's width, its selection, and the stored properties it is written back
// with. Coordinates are the outline's own, in points.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/layout/text_layout.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor {

using document::TextPosition;
using layout::TextAffinity;

// Anchor first, then focus (the caret), each with its caret affinity.
struct Selection {
    std::array<TextPosition, 2> positions{};
    std::array<TextAffinity, 2> affinities{TextAffinity::Downstream, TextAffinity::Downstream};

    static Selection at(TextPosition position, TextAffinity affinity = TextAffinity::Downstream) {
        return {{position, position}, {affinity, affinity}};
    }
    friend bool operator==(const Selection&, const Selection&) = default;
};

// The indents of an outline that has no stored one.
inline constexpr std::array<float, 4> NEW_OUTLINE_INDENTS = {18, 0, 27, 27};

struct TextOutline {
    document::TextDocument document;
    std::vector<float> indents;
    outline::OutlineLayout layout;
    std::optional<float> min_width;
    Selection selection;
    onestore::document::Layout limits;
    onestore::page::ExGuid id;
    bool title = false;
    // The stored outline's group members, handed back unchanged: the page model's edits leave
    // group identities stale, so an outline that has them is opened read-only.
    std::vector<onestore::page::ExGuid> grouped;

    // An outline with no stored one behind it, at (x, y), `width` wide.
    [[nodiscard]] static std::expected<TextOutline, EditorError> create(
        layout::TextEngine& engine, document::TextDocument document, float width, float x,
        float y);
    [[nodiscard]] static std::expected<TextOutline, EditorError> from_outline(
        layout::TextEngine& engine, const onestore::page::Outline& outline,
        const onestore::page::Definitions& definitions);

    // The outline as stored: its paragraphs with tables, hidden ones included.
    onestore::page::Outline snapshot() const;
    // One paragraph of blank text (spaces at most), without lists, tags or collapse.
    static bool is_empty(std::span<const onestore::page::PageParagraph> paragraphs);
    // From the start to the end of the last visible leaf.
    Selection whole() const;
    // Where `leaf` is laid out; none for a missing or hidden leaf.
    std::optional<std::size_t> visible_index(std::uint64_t leaf) const;
    // The width its text is laid out within: reserved, else maximum, else 468.
    float layout_width() const;
    // Whether the outline holds outline groups (so is shown read-only).
    bool is_grouped() const;
};

// The levels of a stretch of paragraphs, in order.
std::vector<std::uint32_t> levels(std::span<const onestore::page::PageParagraph> paragraphs);

}  // namespace canvas::editor
