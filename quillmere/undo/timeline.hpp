#pragma once

// The one undo timeline of the run: page edits, structural changes of sections and notebooks and
// theme changes in the order the user made them, so that Undo and Redo reach the newest change
// that belongs where the user is. A page edit is a placeholder for one entry of its editor's own
// history; the editor keeps the entry itself. Plain data of the application state, touched only
// on the UI thread; nothing of it is written to disk.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/undo/change.hpp"

namespace quillmere::undo {

// A step of the timeline: one entry of a page editor's history, in the place where it was made,
// or a change of a notebook: of a section when `section` is set (sixteen zero bytes for a section
// the listing does not hold), else of its listing or themes.
struct Step {
    struct Page {
        ExGuid page;
        friend bool operator==(const Page&, const Page&) = default;
    };
    struct Change {
        std::string notebook;
        undo::Change change;
        std::optional<Identity> section;
        friend bool operator==(const Change&, const Change&) = default;
    };

    std::variant<Page, Change> kind;

    const Page* page() const { return std::get_if<Page>(&kind); }
    const Change* change() const { return std::get_if<Change>(&kind); }
    Change* change() { return std::get_if<Change>(&kind); }
    friend bool operator==(const Step&, const Step&) = default;
};

// Undo (false) or redo (true), as requests wait.
using Direction = bool;
inline constexpr Direction UNDO = false;
inline constexpr Direction REDO = true;

// How a change step is carried out: taken from a list, or made now.
enum class How : std::uint8_t { Undo, Redo, New };

struct Timeline {
    // Oldest first; the newest is last.
    std::vector<Step> undo;
    std::vector<Step> redo;
    // Undo and Redo requests not yet carried out, oldest at the front.
    std::deque<Direction> waiting;

    std::vector<Step>& list(Direction direction) { return direction ? redo : undo; }
    const std::vector<Step>& list(Direction direction) const { return direction ? redo : undo; }

    // A change made just now: the newest undo step, and no change can be redone any more.
    void record(Step step);
    // A step back at `index` of its list, where it was taken from.
    void put_back(Direction direction, std::size_t index, Step step);
    // The page's steps brought in line with its editor's history lengths; `typing` while the
    // editor's typing burst is open at the same caret.
    void edited(const ExGuid& page, std::size_t undo_length, std::size_t redo_length, bool typing);
    // Everything held for these pages goes; changes stay.
    void forget(std::span<const ExGuid> pages);
    // The notebook's changes go (it closed or its folder was renamed); page steps stay.
    void close(std::string_view notebook);
    // Whether a change in that list belongs to the section (or to the notebook as a whole).
    bool reaches(Direction direction, std::string_view notebook, const Identity& section) const;
};

// Up to `count` of the page's steps taken out of `list`, newest first.
void drop_newest(std::vector<Step>& list, const ExGuid& page, std::size_t count);

}  // namespace quillmere::undo
