#pragma once

// One new paragraph of plain text put into a page: under an outline, a paragraph, an outline
// group or a table cell, or as the only paragraph of a new outline at a point of the page. The
// request fixes its identity base and creation time when it is made, so that building its changes
// again later makes the same objects.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::insertion {

using revisions::ExGuid;
using revisions::Guid;

// JCIDs of the objects an insertion makes.
inline constexpr std::uint32_t OUTLINE_JCID = store::object_kind::OUTLINE;
inline constexpr std::uint32_t PARAGRAPH_JCID = store::object_kind::OUTLINE_ELEMENT;
inline constexpr std::uint32_t RICH_TEXT_JCID = store::object_kind::RICH_TEXT;

// Where among the parent's children the new element goes.
struct InsertionAnchor {
    // After the last child.
    struct End {
        friend bool operator==(const End&, const End&) = default;
    };
    // Directly before the first occurrence of `sibling`.
    struct Before {
        ExGuid sibling;
        friend bool operator==(const Before&, const Before&) = default;
    };
    // A new outline at (x, y) points from the page origin; the parent is the page.
    struct NewOutline {
        float x = 0;
        float y = 0;
        friend bool operator==(const NewOutline&, const NewOutline&) = default;
    };

    std::variant<End, Before, NewOutline> value;

    friend bool operator==(const InsertionAnchor&, const InsertionAnchor&) = default;
};

struct Insertion {
    // What receives the new paragraph; for a new outline, the page.
    ExGuid parent;
    InsertionAnchor anchor;
    std::string text;
    std::string author;
    // The identity base of the author (guid, 4) and style (guid, 5) objects made.
    Guid guid{};
    // Time32 of the request: the new paragraph's creation time.
    std::uint32_t created = 0;

    // A checked request with a fresh identity base, stamped with this thread's store time.
    [[nodiscard]] static std::expected<Insertion, store::Error> create(
        const ExGuid& parent, const InsertionAnchor& anchor, std::string_view text,
        std::string_view author, const write::RandomSource& random = write::system_random());

    // The new paragraph `paragraph` with its text object `content`, and `inserted` (the
    // paragraph, or the new outline) listed by the parent; the ancestors stamped and the page's
    // cached titles kept current.
    [[nodiscard]] std::expected<edit::ChangeSet, store::Error> changes_as(
        const active::ActivePage& view, const ExGuid& paragraph, const ExGuid& content,
        const ExGuid& inserted) const;

    friend bool operator==(const Insertion&, const Insertion&) = default;
};

}  // namespace onestore::insertion
