/*
 * Decides which banner a page gets, what it says, and which menu rows go with it. The functions
 * hold no state: the caller passes in the conflict lists, the pane's facts and the step cursor,
 * and gets plain values back. `banner` picks the mode that `texts` then words. `can_go_back` and
 * `can_go_on` serve both the menu, which uses them to disable rows, and `step`, which works out
 * the new cursor.
 */
#include "quillmere/conflict/conflict.hpp"

#include <algorithm>

namespace quillmere::conflict {

namespace {

// Wraps the shapes in an SVG root with a 16 by 16 view box, so `body` must be complete elements
// drawn on that grid.
std::vector<std::string> icon(std::string_view body) {
    return {std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)") +
            std::string(body) + "</svg>"};
}

}  // namespace

// Stroked in `currentColor`, unlike the menu icons below with their fixed colours, so the banner
// can tint it.
const std::vector<std::string> SWAP_ICON = icon(
    R"(<path d="M2.5 5.5H10.5M8 3L10.5 5.5L8 8M13.5 10.5H5.5M8 8L5.5 10.5L8 13" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)");
const std::vector<std::string> DELETE_ICON = icon(
    R"(<path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.7 8.5h5.6l.7-8.5" fill="none" stroke="#d03030" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)");
const std::vector<std::string> PAGE_ICON = icon(
    R"(<path d="M4 2.5h5.5L12 5v8.5H4Z" fill="#ffffff" stroke="#606060" stroke-linejoin="round"/>)");
const std::vector<std::string> ARROW_UP_ICON = icon(
    R"(<path d="M8 13V3.5M4 7.5l4-4 4 4" fill="none" stroke="#2f6fd0" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)");
const std::vector<std::string> ARROW_DOWN_ICON = icon(
    R"(<path d="M8 3v9.5M4 8.5l4 4 4-4" fill="none" stroke="#2f6fd0" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)");

Banner banner(const notebook::session::Conflicts& conflicts, const Facts& facts) {
    // Tested first because an earlier version is shown under its page's id, and that page may have
    // conflicts of its own. `primary` is then simply the shown page.
    if (facts.version) return {Mode::Version, facts.shown, false};
    if (!facts.shown) return {};
    for (const auto& [owner, list] : conflicts) {
        if (std::ranges::any_of(list, [&](const auto& c) { return c.space == *facts.shown; })) {
            return {Mode::ConflictPage, owner, false};
        }
    }
    // A second pass, so that being a conflict page under any primary is settled before the page is
    // tried as a primary.
    for (const auto& [owner, list] : conflicts) {
        // A primary whose list has run empty gets no banner.
        if (owner == *facts.shown && !list.empty()) {
            return {Mode::WithConflicts, owner, facts.conflicts_of == owner};
        }
    }
    return {};
}

std::pair<std::string_view, std::string_view> texts(const Banner& banner) {
    switch (banner.mode) {
        case Mode::Version:
            return {"This is an earlier version of the page. It will be deleted over time.",
                    "Click here to restore or delete this version."};
        case Mode::ConflictPage:
            return {CONFLICT_SAID, CONFLICT_ACTION};
        case Mode::WithConflicts:
            return {UNMERGED_SAID, banner.listed ? HIDE_UNMERGED : SHOW_UNMERGED};
        case Mode::None:
            break;
    }
    return {};
}

bool can_go_back(std::size_t count, std::optional<std::size_t> cursor) {
    (void)count;
    // `count` plays no part: a cursor beyond a shortened list may still go back, and `step` brings
    // it into range.
    return cursor && *cursor > 0;
}

bool can_go_on(std::size_t count, std::optional<std::size_t> cursor) {
    // Written as cursor plus one because `count - 1` would wrap round at zero. With nothing
    // selected, one change is enough to go on to.
    return cursor ? *cursor + 1 < count : count > 0;
}

std::optional<std::size_t> step(std::size_t count, std::optional<std::size_t> cursor,
                                bool forward) {
    if (forward) {
        if (!can_go_on(count, cursor)) return std::nullopt;
        return cursor ? *cursor + 1 : 0;
    }
    // A cursor left past a shortened list comes back to its last change.
    if (!can_go_back(count, cursor) || count == 0) return std::nullopt;
    // With 3 changes, a cursor at 2 goes to 1, while a stale cursor at 5 gives min(4, 2) and lands
    // on 2. The zero test above keeps `count - 1` from wrapping.
    return std::min(*cursor - 1, count - 1);
}

std::vector<ui::popup::Item> conflict_menu(std::size_t sections, std::size_t changes,
                                           std::optional<std::size_t> cursor) {
    // One slot per `Row` value, filled by index, so the row number the popup reports is the `Row`
    // itself. A new `Row` needs a larger size here.
    std::vector<ui::popup::Item> items(5);
    const auto row = [&](Row i, std::string_view label, const std::vector<std::string>* art,
                         bool disabled, bool rule) {
        items[i].label = std::string(label);
        if (art != nullptr) items[i].icon = *art;
        items[i].disabled = disabled;
        items[i].rule_before = rule;
    };
    row(DeleteRow, "Delete Conflict Page", &DELETE_ICON, false, false);
    row(CopyRow, "Copy Page To", &PAGE_ICON, sections == 0, false);
    row(PreviousRow, "Select Previous Conflicting Change", &ARROW_UP_ICON,
        !can_go_back(changes, cursor), true);
    row(NextRow, "Select Next Conflicting Change", &ARROW_DOWN_ICON, !can_go_on(changes, cursor),
        false);
    row(CollapseRow, "Collapse Conflict Pages", nullptr, false, true);
    return items;
}

// Keeps the order and length of the input, since the caller uses the picked row number as an index
// into the same list.
std::vector<ui::popup::Item> destination_menu(const std::vector<Destination>& destinations) {
    std::vector<ui::popup::Item> items;
    items.reserve(destinations.size());
    for (const Destination& destination : destinations) {
        ui::popup::Item item;
        item.label = destination.name;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmere::conflict
