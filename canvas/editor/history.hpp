#pragma once

// The undo and redo entries of a page editor. Each holds exactly what takes one step back and
// names objects by identity or list position, so that it stays valid while the lists change
// around it; applying one yields its opposite, so undo and redo are one operation on two lists.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/date/page_date.hpp"
#include "canvas/editor/change.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/editor/text_outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor {

// The focus to give back when an attached outline goes away again: a detached outline laid out
// from its snapshot with its selection, or a listed outline by identity.
struct Restore {
    struct Detached {
        std::size_t index = 0;
        onestore::page::Outline before;
        Selection selection;
    };
    std::variant<Detached, onestore::page::ExGuid> value;
};

struct History {
    // A text change of the listed outline `outline`.
    struct Text {
        TextChange change;
        onestore::page::ExGuid outline;
    };
    // A working copy merged into the list at `index`: `outlines` is (listed, copy).
    struct Replaced {
        std::size_t index = 0;
        std::pair<TextOutline, TextOutline> outlines;
        onestore::page::Outline before;
        Selection selection;
        bool restore_old = true;
    };
    // An outline that joined the list.
    struct Added {
        Restore restore;
        onestore::page::ExGuid outline;
    };
    // An outline that left the list from `index`.
    struct Removed {
        std::size_t index = 0;
        TextOutline outline;
        Restore restore;
    };
    // A body outline an edit left blank, which left the page.
    struct Emptied {
        std::size_t index = 0;
        onestore::page::Outline before;
        Restore restore;
        Selection selection;
    };
    // The page's date and time line as it stood before a new date replaced it.
    struct Dated {
        date::PageDate date;
    };
    // The steps of one command, oldest first; `select_all` when it replaced a select-all
    // selection of the page.
    struct Group {
        std::vector<History> entries;
        bool select_all = false;
    };

    // A drawing at `index` of the content list: put back there when held, else taken out.
    struct Ink {
        std::size_t index = 0;
        std::optional<onestore::page::ink::Ink> drawing;
    };
    // The strokes drawing `ink` had.
    struct Strokes {
        onestore::page::ExGuid ink;
        std::vector<onestore::page::ink::InkStroke> strokes;
    };
    // Where a drawing stood.
    struct Placed {
        Placement previous;
    };

    std::variant<Text, Replaced, Added, Removed, Emptied, Dated, Group, Ink, Strokes, Placed>
        value;
};

// Undo and redo of an entry that failed: the entry as it now stands (for the list it came
// from), the error, and the opposite of any steps that stayed applied (for the other list).
// A stale entry names an object that is gone for good; it is dropped instead of kept.
struct HistoryFailure {
    History entry;
    EditorError error;
    std::optional<History> applied;
    bool stale = false;
};

// What undo or redo reports of the entries it dropped because what they changed is gone.
inline constexpr std::string_view STALE_ENTRY =
    "A step could not be undone because what it changed is gone; it was skipped.";

}  // namespace canvas::editor
