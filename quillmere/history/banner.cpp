// The banner above an earlier version of a page, and its menu: restore the version, delete it,
// delete every version of the section, its group or its notebook, or hide the versions.

#include <array>
#include <string>
#include <vector>

#include "quillmere/banner.hpp"
#include "quillmere/state.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

// Given to both `banner::open` and `banner::close`, so it is kept in one place to stay identical.
constexpr std::string_view SAID =
    "This is an earlier version of the page. It will be deleted over time.";

// Wraps the inner markup in an SVG element with a 16 by 16 view box, so path coordinates are
// written in that grid. The result is a list holding a single drawing, the form a menu item's
// `icon` takes.
std::vector<std::string> icon(std::string_view body) {
    return {std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)") +
            std::string(body) + "</svg>"};
}

const std::vector<std::string> RESTORE_ICON = icon(
    R"(<path d="M3.5 8a4.5 4.5 0 1 0 1.4-3.3M3.5 2.5v2.6h2.6" fill="none" stroke="#2f6fd0" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)");
const std::vector<std::string> DELETE_ICON = icon(
    R"(<path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.7 8.5h5.6l.7-8.5" fill="none" stroke="#d03030" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/>)");
const std::vector<std::string> PAGE_ICON = icon(
    R"(<path d="M4 2.5h5.5L12 5v8.5H4Z" fill="#ffffff" stroke="#606060" stroke-linejoin="round"/>)");
const std::vector<std::string> VERSIONS_ICON = icon(
    R"(<path d="M5 3.5h6.5v9H5ZM3.5 5v9H10" fill="none" stroke="#606060" stroke-linejoin="round"/>)");

}  // namespace

// Opens the banner, closes it to get the anchor, then runs the menu against that anchor, so these
// calls must keep their order. The choice is queued as a command instead of being carried out
// while the interface is being built.
void State::version_banner() {
    Pane& pane = workspace.focused();
    // `session`, `shown` and `version` are dereferenced further down without another check, so all
    // three have to be present here.
    if (!pane.session || !pane.version || !pane.shown) return;
    const ui::Id banner_id = banner::open(ui, "conflict", SAID);

    const ui::Id menu_anchor =
        banner::close(ui, SAID, "Click here to restore or delete this version.");

    // Derived from the banner's id, and the same id must reach both `open_popup` and `popup::menu`
    // for a click on the banner to open this menu.
    const ui::Id menu = ui::Id::child(banner_id, "conflict-menu");
    if (ui.signal(banner_id).clicked) ui.open_popup(menu);
    // A slash in the section's path means it lies in a group: "Plans/Trip" does, "Trip" does not.
    // Otherwise the group row is disabled.
    const bool in_group = pane.session->current().path.find('/') != std::string::npos;
    // The size, the row numbers below and the case labels of the switch belong together; adding or
    // moving a row means changing all three.
    std::vector<ui::popup::Item> items(7);
    const auto row = [&](std::size_t i, std::string label, const std::vector<std::string>* art,
                         bool disabled, bool rule) {
        items[i].label = std::move(label);
        if (art != nullptr) items[i].icon = *art;
        items[i].disabled = disabled;
        items[i].rule_before = rule;
    };
    row(0, "Restore Version", &RESTORE_ICON, false, false);
    row(1, "Delete Version", &DELETE_ICON, false, false);
    // Disabled when there is nowhere to copy to.
    row(2, "Copy Page To", &PAGE_ICON, destinations().empty(), false);
    row(3, "Delete All Versions in Section", &VERSIONS_ICON, false, true);
    row(4, "Delete All Versions in Section Group", &VERSIONS_ICON, !in_group, false);
    row(5, "Delete All Versions in Notebook", &VERSIONS_ICON, false, false);
    row(6, "Hide Page Versions", &PAGE_ICON, false, true);
    const auto picked =
        ui::popup::menu(ui, menu, ui::Anchor{ui::Anchor::Below, menu_anchor}, items, std::nullopt);
    // Copied out of the pane, so the queued commands carry their own ids.
    const onestore::revisions::ExGuid page = *pane.shown;
    const onestore::revisions::ExGuid version = *pane.version;
    // Stands before the early return because the copy menu has to run also on passes where this
    // menu has no pick.
    copy_menu(banner_id, menu_anchor, page, version);
    if (!picked) return;
    switch (picked->second) {
        case 0:
            queue(RestoreVersion{page, version});
            break;
        case 1:
            queue(DeleteVersion{page, version});
            break;
        case 2:
            // This row queues nothing; it opens a second popup, whose id is derived from the same
            // `banner_id` that `copy_menu` receives.
            ui.open_popup(ui::Id::child(banner_id, "conflict-copy"));
            break;
        case 3:
            queue(DeleteAllVersions{VersionScope::Section});
            break;
        case 4:
            queue(DeleteAllVersions{VersionScope::SectionGroup});
            break;
        case 5:
            queue(DeleteAllVersions{VersionScope::Notebook});
            break;
        case 6:
            // The `false` hides the page's versions in the list.
            queue(ShowVersions{page, false});
            break;
        default:
            break;
    }
}

}  // namespace quillmere
