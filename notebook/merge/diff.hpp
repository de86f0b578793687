#pragma once

// The questions that the rebase of queued edits asks of one page that both sides changed: is an
// element unchanged, still there, still in its place, and which ranges of a text did the other
// side replace. A diff holds the index of the page as the queued edits saw it (`old`) and as it
// stands in the version they are replayed onto (`new_`); the rebase edits the change sets it
// keeps as it replays text edits.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "notebook/merge/changes.hpp"
#include "notebook/merge/index.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/page/page.hpp"

namespace notebook::merge {

// What an outline edit of one kind sets, as an element holds it now: two numbers and two flags,
// each unset unless that kind reads it.
struct OutlineValues {
    std::array<std::optional<float>, 2> numbers;
    std::array<std::optional<bool>, 2> flags;

    friend bool operator==(const OutlineValues&, const OutlineValues&) = default;
};

using Nodes = std::map<ExGuid, Node>;
using ChangeMap = std::map<ExGuid, Changes>;

struct Diff {
    Index old;
    Index new_;
    // Change sets of text objects by the text object's identity, filled by `region` and edited
    // by the rebase.
    ChangeMap changes;

    // What `region` found for a text object.
    struct Outcome {
        enum class Kind : std::uint8_t { Unmergeable, Unchanged, Changed };
        Kind kind = Kind::Unchanged;
        // The stored change set, for `Changed`; the caller may edit it in place.
        Changes* changes = nullptr;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // The indexes of two versions of one page, no change set yet.
    static Diff of(const onestore::page::Page& old, const onestore::page::Page& new_);

    // The text object `id` in both versions: unchanged text, a change set (computed once and
    // kept), or not mergeable at text level (gone, or not a text object).
    Outcome region(const ExGuid& id);
    // The element and everything under it are the same in both.
    bool untouched(const ExGuid& id) const;
    // The element's own properties are the same (parent and children aside).
    bool kept(const ExGuid& id) const;
    // The element was not removed.
    bool new_has(const ExGuid& id) const;
    // In `new_`, the element sits under `parent` (none: among the page objects) directly before
    // `next` (none: last).
    bool placed_at(const ExGuid& id, const std::optional<ExGuid>& parent,
                   const std::optional<ExGuid>& next) const;
    // A paragraph has the same shape for a split in both versions.
    bool splits_alike(const ExGuid& id) const;

    // The content object of the paragraph node `id`.
    static std::optional<ExGuid> holder_text(const Nodes& nodes, const ExGuid& id);
    // No change set is recorded for `id`.
    static bool unmapped(const ChangeMap& changes, const ExGuid& id);
    // The node's parent and, for a paragraph, its level (0 for any other element).
    static std::optional<std::pair<ExGuid, std::uint32_t>> placement(const Nodes& nodes,
                                                                     const ExGuid& id);
    // What an outline edit of the kind of `kind` sets (its own values aside), as the node `id`
    // holds it.
    static std::optional<OutlineValues> outline_values(const Nodes& nodes, const ExGuid& id,
                                                       const onestore::outline::OutlineEdit& kind);
};

}  // namespace notebook::merge
