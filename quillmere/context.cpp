// The menus opened on pages: the rows a target offers, the one context menu of the window, a
// list of rows shown as a popup, and what a chosen row does. Rows are rebuilt from the state
// every frame while their popup is open; a choice is carried out after the row reported it,
// mostly by queuing a command for the next frame.

#include <algorithm>
#include <utility>

#include "quillmere/commands/table.hpp"
#include "quillmere/state.hpp"
#include "ui/popup/chooser.hpp"

namespace quillmere {

namespace {

using menus::Action;
using menus::Row;
using menus::Target;
using Kind = menus::Action::Kind;
using onestore::revisions::ExGuid;

bool in_bin(std::string_view path) {
    return path.starts_with("OneNote_RecycleBin/");
}

Row row(Action action, std::string_view label, bool disabled = false, bool rule = false) {
    Row made;
    made.action = std::move(action);
    made.item.label = std::string(label);
    made.item.disabled = disabled;
    made.item.rule_before = rule;
    return made;
}

std::string_view label_of(commands::Kind kind) {
    return commands::command(commands::Id(kind)).label;
}

ui::Id context_id() {
    return ui::Id::child(ui::Id{0}, menus::CONTEXT_MENU);
}

}  // namespace

std::vector<Row> State::actions(const Target& target) const {
    std::vector<Row> rows;
    const auto* page = std::get_if<Target::Page>(&target.value);
    // The other targets' menus come with notebook management.
    if (page == nullptr || !page->library) return rows;
    if (in_bin(page->section)) {
        // Restoring and deleting for good come with the recycle bin's page changes.
        rows.push_back(row(Kind::Delete, "Delete", true));
        rows.push_back(row(Kind::Move, "Restore To", true, true));
        rows.push_back(row(Kind::Copy, "Copy To", true));
        rows[1].item.submenu = rows[2].item.submenu = true;
        return rows;
    }
    // Renaming, moving, links, read marks and themes are not carried out yet: shown disabled.
    rows.push_back(row(Kind::Rename, "Rename", true));
    rows.push_back(row(Kind::Delete, "Delete"));
    rows.push_back(row(Kind::MoveOrCopy, "Move or Copy", true));
    rows.push_back(row(Kind::CopyLink, "Copy Link to Page", true, true));
    rows.push_back(row(Kind::MarkRead, label_of(commands::Kind::MarkRead), true, true));
    rows.push_back(row(Kind::NewPage, "New Page", false, true));
    rows.push_back(row(Kind::NewSubpage, "New Subpage"));
    const Pane& pane = workspace.focused();
    const bool shown = pane.session && pane.session->library->address() == page->library->address() &&
                       pane.session->current().path == page->section;
    if (shown) {
        const auto& pages = pane.session->pages;
        const auto at = std::ranges::find(pages, page->page, &onestore::section::PageEntry::space);
        const std::uint32_t level = at == pages.end() ? 1 : at->level;
        const std::uint32_t before =
            at == pages.end() || at == pages.begin() ? 0 : std::prev(at)->level;
        rows.push_back(row(Kind::MakeSubpage, "Make Subpage", level >= 3 || level > before, true));
        rows.push_back(row(Kind::PromoteSubpage, "Promote Subpage", level < 2));
        const bool versions_shown = pane.versions_of == page->page;
        // Versions are listed and opened with the page history.
        rows.push_back(row(Action::page_versions(!versions_shown),
                           versions_shown ? "Hide Page Versions" : "Show Page Versions", true,
                           true));
    }
    // Style themes come with the themes dialog (and need a listed notebook then).
    rows.push_back(row(Kind::Themes, label_of(commands::Kind::Themes), true, true));
    return rows;
}

void State::request_context(Target target, std::array<float, 2> at) {
    context = menus::Context{std::move(target), at};
    ui.open_popup(context_id());
}

void State::context_menu() {
    take_pending_action();
    if (!context) return;
    const ui::Id id = context_id();
    // Closed by the user: nothing was chosen.
    if (ui.popup(id) == nullptr) {
        context.reset();
        return;
    }
    const Target target = context->target;
    const std::vector<Row> rows = actions(target);
    const ui::Anchor anchor{ui::Anchor::Point, {}, context->at[0], context->at[1]};
    const auto chosen = action_menu(id, anchor, std::nullopt, rows);
    if (!chosen) return;
    context.reset();
    act_on(target, *chosen);
}

std::optional<Action> State::action_menu(ui::Id popup, ui::Anchor anchor,
                                         std::optional<std::string_view> heading,
                                         const std::vector<Row>& rows) {
    std::vector<ui::popup::Item> items;
    items.reserve(rows.size());
    for (const Row& each : rows) items.push_back(each.item);
    const auto picked = ui::popup::menu(ui, popup, anchor, items, heading);
    if (!picked || picked->second >= rows.size()) return std::nullopt;
    return rows[picked->second].action;
}

void State::act_on(const Target& target, const Action& action) {
    const auto* page = std::get_if<Target::Page>(&target.value);
    if (page == nullptr || !page->library) return;
    const Pane& pane = workspace.focused();
    const bool shown = pane.session && pane.session->library->address() == page->library->address() &&
                       pane.session->current().path == page->section;
    if (action.kind == Kind::Open) {
        pending_action.reset();
        if (shown) {
            queue(ShowPage{page->page});
        } else {
            queue(OpenSection{page->section, page->library, page->page});
        }
        return;
    }
    // Read marks come with the read state.
    if (action.kind == Kind::MarkRead) return;
    if (shown) {
        if (auto command = page_command(page->page, action)) queue(std::move(*command));
        return;
    }
    // Shown first; the action follows once the page is on screen.
    queue(OpenSection{page->section, page->library, page->page});
    pending_action = std::pair{page->page, action};
}

std::optional<Command> State::page_command(const ExGuid& page, const Action& action) {
    const Pane& pane = workspace.focused();
    if (!pane.session) return std::nullopt;
    const bool binned = in_bin(pane.session->current().path);
    switch (action.kind) {
        case Kind::Delete: {
            // Deleting for good from the recycle bin comes with its page changes.
            if (binned) return std::nullopt;
            std::optional<ExGuid> show;
            if (pane.shown && *pane.shown != page) show = pane.shown;
            return ChangePages{undo::Remove{{page}, show, false}};
        }
        case Kind::NewPage:
            return NewPage{};
        case Kind::NewSubpage:
            return NewPage{std::string(), true, page};
        case Kind::MakeSubpage:
        case Kind::PromoteSubpage: {
            const auto& pages = pane.session->pages;
            const auto at = std::ranges::find(pages, page, &onestore::section::PageEntry::space);
            if (at == pages.end()) return std::nullopt;
            const std::uint32_t level =
                action.kind == Kind::MakeSubpage ? at->level + 1 : at->level - 1;
            auto edit = onestore::pages::PageEdit::set_level(page, level);
            if (!edit) return std::nullopt;
            return MovePages{{std::move(*edit)}};
        }
        default:
            // Renaming, moving, links, versions and themes are not carried out yet.
            return std::nullopt;
    }
}

void State::take_pending_action() {
    if (!pending_action) return;
    const Pane& pane = workspace.focused();
    // Read once the pane has settled on the page it went to.
    if (pane.loading() || !commands.empty()) return;
    auto [page, action] = std::move(*pending_action);
    pending_action.reset();
    if (!pane.session || pane.shown != page) return;
    act_on(Target{Target::Page{pane.session->current().path, pane.session->library, page}}, action);
}

}  // namespace quillmere
