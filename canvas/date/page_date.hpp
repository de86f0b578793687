#pragma once

// The date and time under a page title: a small outline of one or two plain paragraphs, each a
// date or a time field, held with its layout so the editor can draw it in the title area and
// replace its texts. An outline that is not of that shape is no page date and stays an ordinary
// outline of the page.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "canvas/editor/error.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::date {

using onestore::page::DateField;

struct PageDate {
    // The width the date outline is laid out at, whatever it stores.
    static constexpr float WIDTH = 468.0F;

    onestore::page::Outline outline;
    outline::OutlineLayout layout;
    // The time the date shows, as the page stores its creation time; kept for the caller.
    std::uint64_t owner = 0;

    // Refuses with `Edit` (`UnsupportedContent`) an outline that is not a page date.
    [[nodiscard]] static std::expected<PageDate, editor::EditorError> create(
        std::uint64_t owner, onestore::page::Outline outline, layout::TextEngine& engine,
        const onestore::page::Definitions& definitions);

    const onestore::page::ExGuid& id() const { return outline.id; }
    std::span<const onestore::page::PageParagraph> paragraphs() const { return outline.paragraphs; }
    // Counted from the title's bottom when the date is anchored.
    std::optional<float> y() const {
        return outline.layout.y.has_value() ? std::optional(*outline.layout.y) : std::nullopt;
    }
    float height() const { return layout.height; }
    // One role per paragraph, in order.
    std::vector<DateField> roles() const;
};

// The role of each paragraph: its mark, else date then time by position, reversed when the
// marks show the reverse order. None when two paragraphs take one role.
std::optional<std::vector<DateField>> roles(
    std::span<const onestore::page::PageParagraph> paragraphs);

}  // namespace canvas::date
