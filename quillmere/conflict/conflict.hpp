#pragma once

// What the banner over a page says and offers, worked out every frame from what the pane shows:
// an earlier version, a conflict page, or a page whose conflict pages wait to be looked at. Only
// reads; the banner's clicks and rows queue commands.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/session/section.hpp"
#include "onestore/exguid/exguid.hpp"
#include "ui/popup/item.hpp"

namespace quillmere::conflict {

using onestore::revisions::ExGuid;

enum class Mode : std::uint8_t { None, Version, ConflictPage, WithConflicts };

// What the banner needs of the pane.
struct Facts {
    std::optional<ExGuid> shown;
    bool version = false;
    // The page whose conflict pages the page list shows.
    std::optional<ExGuid> conflicts_of;
};

struct Banner {
    Mode mode = Mode::None;
    // For a conflict page, the page it was kept beside; for a page with conflicts, the page.
    std::optional<ExGuid> primary;
    // A page with conflicts: its conflict pages are listed now.
    bool listed = false;
};

// The first that holds: an earlier version, a conflict page, a page with conflict pages, none.
Banner banner(const notebook::session::Conflicts& conflicts, const Facts& facts);

inline constexpr std::string_view CONFLICT_SAID =
    "Conflicting changes are highlighted in red. This page cannot be edited, but you can copy "
    "changes to the primary page.";
inline constexpr std::string_view CONFLICT_ACTION = "Click here for more options.";
inline constexpr std::string_view UNMERGED_SAID =
    "This page has changes that could not be merged during synchronization.";
inline constexpr std::string_view SHOW_UNMERGED =
    "Click here to show versions of the page with unmerged changes.";
inline constexpr std::string_view HIDE_UNMERGED =
    "Click here to hide versions of the page with unmerged changes.";

// The statement and the action line of a banner that is not none.
std::pair<std::string_view, std::string_view> texts(const Banner& banner);

// Stepping through `count` changes with `cursor` the selected one (none: nothing selected yet).
bool can_go_back(std::size_t count, std::optional<std::size_t> cursor);
bool can_go_on(std::size_t count, std::optional<std::size_t> cursor);
// Where a step goes; none when it goes nowhere.
std::optional<std::size_t> step(std::size_t count, std::optional<std::size_t> cursor,
                                bool forward);

// The conflict page's menu: Delete Conflict Page, Copy Page To, the two steps, Collapse Conflict
// Pages; `sections` is how many sections the notebook lists.
enum Row : std::uint8_t { DeleteRow, CopyRow, PreviousRow, NextRow, CollapseRow };
std::vector<ui::popup::Item> conflict_menu(std::size_t sections, std::size_t changes,
                                           std::optional<std::size_t> cursor);

// A destination of "Copy Page To": a section of the notebook, in the notebook's order.
struct Destination {
    std::string path;
    std::string name;
};
// The destination list's rows: each section's name, never disabled.
std::vector<ui::popup::Item> destination_menu(const std::vector<Destination>& destinations);

// The icons of the banners' menus.
extern const std::vector<std::string> SWAP_ICON;
extern const std::vector<std::string> DELETE_ICON;
extern const std::vector<std::string> PAGE_ICON;
extern const std::vector<std::string> ARROW_UP_ICON;
extern const std::vector<std::string> ARROW_DOWN_ICON;

}  // namespace quillmere::conflict
