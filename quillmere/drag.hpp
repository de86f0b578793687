#pragma once

// The one item being dragged in the window (a section tab, a page row, or a sidebar entry), and
// how a press becomes a drag: the tab row and the page list share the record, so only one drag
// is carried at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/section/section.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// How far the pointer may move between press and release for the press to count as a click.
inline constexpr float CLICK_TRAVEL = 4.0f;

namespace menus {

// What is carried, where the press was and the box it was pressed on.
struct Dragged {
    enum Kind : std::uint8_t { Other, Tab, Pages, Sidebar };
    Kind kind = Other;
    std::size_t index = 0;
    onestore::revisions::ExGuid page;
    std::array<float, 2> press{0, 0};
    ui::Rect rect{};
    // The pointer moved far enough to count as a drag.
    bool started = false;
    bool cancelled = false;
    // Let go; the item may still be easing into its place, and a new press replaces it.
    bool dropped = false;
};

}  // namespace menus

// One frame of a press on an item of `kind`. `held` is the item the primary button is down on
// this frame (its kind, index or page, press point and rectangle filled in), none once released.
// A first press starts a drag; it counts as moved once the pointer is more than 4 points from the
// press; the release ends it (this version drops nothing). A drag already let go (`dropped`) is
// left to its owner and replaced by the next press of any kind. Gives whether the drag had moved by
// this frame, so that the release of a moved drag is no click.
bool follow_press(std::optional<menus::Dragged>& dragged, menus::Dragged::Kind kind,
                  const std::optional<menus::Dragged>& held, std::array<float, 2> pointer);

// Where a page row dragged in the page list lands: `tops` are the rows' tops from the first row's
// top, `own` the dragged page's place, `centre` the dragged row's middle on the same scale. The
// number of the other rows whose middle (their top and half a row, whatever their real height)
// lies above it.
std::size_t drop_index(std::span<const float> tops, std::size_t own, float centre);

// The move a drop at `index` among the other pages makes: before the other page there (none past
// the end) at level 1 first, else at most one deeper than the page it follows and never deeper
// than the page was. None when the page is not listed or lands where it was.
struct DropPlace {
    std::optional<onestore::revisions::ExGuid> anchor;
    std::uint32_t level = 1;
    friend bool operator==(const DropPlace&, const DropPlace&) = default;
};
std::optional<DropPlace> drop_place(std::span<const onestore::section::PageEntry> pages,
                                    const onestore::revisions::ExGuid& page, std::size_t index);

}  // namespace quillmere
