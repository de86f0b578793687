#pragma once

// The one item being dragged in the window (a section tab, a page row, or a sidebar entry), and
// how a press becomes a drag: the tab row and the page list share the record, so only one drag
// is carried at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "onestore/revisions/exguid.hpp"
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
    bool dropped = false;
};

}  // namespace menus

// One frame of a press on an item of `kind`. `held` is the item the primary button is down on
// this frame (its kind, index or page, press point and rectangle filled in), none once released.
// A first press starts a drag; it counts as moved once the pointer is more than 4 points from the
// press; the release ends it (this version drops nothing). Gives whether the drag had moved by
// this frame, so that the release of a moved drag is no click.
bool follow_press(std::optional<menus::Dragged>& dragged, menus::Dragged::Kind kind,
                  const std::optional<menus::Dragged>& held, std::array<float, 2> pointer);

}  // namespace quillmere
