#pragma once

// One piece of page content moved, with everything below it, to another place on the same page,
// or deleted: a paragraph into an outline, paragraph, outline group or table cell, or an object
// placed on the page to another place in the page's list. Containers the edit empties go too,
// and outline groups left as the only children of a container dissolve into it. A plain value
// that travels inside page operations; its identity base is drawn once, when it is made.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::active {
class ActivePage;
}
namespace onestore::write {
class PropertyObject;
}

namespace onestore::tree {

using revisions::ExGuid;
using revisions::Guid;

struct TreeTarget {
    // Into `parent`, before the first occurrence of `before`, or at the end.
    struct Move {
        ExGuid parent;
        std::optional<ExGuid> before;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Delete {
        friend bool operator==(const Delete&, const Delete&) = default;
    };

    std::variant<Move, Delete> value;

    friend bool operator==(const TreeTarget&, const TreeTarget&) = default;
};

struct TreeEdit {
    ExGuid content;
    TreeTarget target;
    // Recorded on a moved paragraph.
    std::string author;
    // A moved paragraph's author object is (guid, 3).
    Guid guid{};

    // A checked edit with a fresh identity base.
    [[nodiscard]] static std::expected<TreeEdit, store::Error> create(
        const ExGuid& content, const TreeTarget& target, std::string_view author,
        const write::RandomSource& random = write::system_random());

    // The changed containers with their ancestors stamped, at most one new author object and
    // the page's cached titles; empty when the content stays where it is.
    [[nodiscard]] std::expected<std::map<ExGuid, write::PropertyObject>, store::Error> changes(
        const active::ActivePage& view) const;

    friend bool operator==(const TreeEdit&, const TreeEdit&) = default;
};

// The path from `start` up to `page` (start first), each step through the one parent of an
// unprotected element.
[[nodiscard]] std::expected<std::vector<ExGuid>, store::Error> checked_path(
    const document::ElementMap& elements, const document::ParentMap& parents, const ExGuid& page,
    const ExGuid& start);

}  // namespace onestore::tree
