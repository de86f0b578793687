#pragma once

// The page list beside the page pane: one row per page of the shown section, indented by level,
// the shown page's row selected, and under the shown page its versions or conflict pages when
// the pane lists them. A row pressed and released without moving more than 4 points opens its
// page; the selected row and a current sub-row open nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "notebook/session/section.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/section/section.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

using onestore::revisions::ExGuid;

// Every row and sub-row is this high.
inline constexpr float PAGE_ROW_HEIGHT = 29;
// What a page without a title is called in its row and the window's title.
inline constexpr std::string_view UNTITLED_PAGE = "Untitled page";
inline constexpr float PAGE_LIST_WIDTH = 240;

// What the rows of one frame report; a later row overwrites an earlier one.
struct PageRowOutcome {
    // The selected row, or a current sub-row, when it was laid out (never the drag ghost).
    std::optional<ui::Id> selected;
    // A page to open: a row that is not selected, or a conflict sub-row that is not current.
    std::optional<ExGuid> open;
    std::optional<std::pair<ExGuid, ui::Point>> context;
    // The primary button is down on this row.
    std::optional<ExGuid> press;
    std::optional<ExGuid> hover;
    std::optional<ExGuid> rename;
    // (page, version) of a version sub-row that is not current.
    std::optional<std::pair<ExGuid, ExGuid>> version;
    bool settled = false;
};

// What the list reports for one frame: the selected row when it was laid out, and the page it
// queued to show or the version asked for (never after a drag has moved).
struct PageListOutcome {
    std::optional<ui::Id> selected;
    std::optional<ExGuid> open;
    std::optional<std::pair<ExGuid, ExGuid>> version;
};

// What one row is drawn with.
struct PageTabInfo {
    std::string title;
    std::uint32_t level = 1;
    bool untitled = false;
    bool search_hit = false;
    bool unread = false;
    bool conflicts = false;
    bool shadow = false;
    std::vector<ui::Colour> peers;
    float offset = 0;
};

// The focused pane's page and what it lists under it.
struct ShownRows {
    std::optional<ExGuid> page;
    std::optional<ExGuid> version;
    std::optional<ExGuid> versions_of;
    std::optional<ExGuid> conflicts_of;
    // The section's unread pages.
    std::unordered_set<ExGuid, onestore::revisions::ExGuidHash> unread;
};

// What every row of the list shares: the section palette (top, bottom, tab, edge, accent), the
// row corner radius and the side of the window the list sits on.
struct RowLook {
    std::array<ui::Colour, 5> palette{};
    float radius = 0;
    bool left = false;
};

// The text of a sub-row: the short date of `time` (a file time) and the name after a blank,
// either alone without the other.
std::string sub_row_text(const std::optional<std::uint64_t>& time,
                         const std::optional<std::string>& name);

// One row box under the current box, keyed by `row`; its signal.
ui::Signal page_tab(ui::Ui& ui, const RowLook& look, const ExGuid& row, const PageTabInfo& info,
                    bool selected);

// A page's row and the sub-rows the pane lists under it, reported into `outcome`; the height
// used: 29 for the row and 29 for each sub-row.
float page_row(ui::Ui& ui, const RowLook& look, const notebook::session::Conflicts& conflicts,
               const notebook::session::Versions& versions, const ShownRows& shown,
               const onestore::section::PageEntry& entry, float offset, bool ghost,
               PageRowOutcome& outcome);

// Where a carried row is drawn, measured from the first row's top: at `held` while the button
// keeps it there, else easing frame by frame (on the toolkit's clock, under `id`) towards `slot`,
// its place in the list. Settled once it is within half a point of the slot.
struct GhostPlace {
    float y = 0;
    bool settled = false;
};
GhostPlace ghost_place(ui::Ui& ui, ui::Id id, std::optional<float> held, float slot);

}  // namespace quillmere
