// The banner over a conflict page or over a page whose conflict pages wait, with the conflict
// page's menu and the list of sections a page is copied to; and the commands they queue: the
// conflict pages shown or hidden, one deleted, its changes stepped through, a page copied or
// moved to another section.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "notebook/task/task.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/banner.hpp"
#include "quillmere/history/history.hpp"
#include "quillmere/state.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using onestore::revisions::ExGuid;

const ui::Colour SWAP = ui::theme::hex(0xc04820);
constexpr std::string_view NOT_COPIED = "Couldn't copy the page";

// Used once the import command has already returned: a failure that comes back from a job can no
// longer be returned as an `Error`, so it is put to the user as a question with a single OK
// button.
void warn(State& state, std::string message) {
    state.ask(Question{std::string(NOT_COPIED), std::move(message), {"OK"}, std::nullopt, {}, {},
                       false});
}

// Every pane showing the section with this key lists its pages again.
void relist_all(State& state, std::string_view key) {
    for (Pane& pane : state.workspace.panes()) {
        if (!pane.session || pane.session->key() != key) continue;
        // A pane that fails to refresh is only logged, so the panes after it still get their turn.
        if (auto read = state.refresh(pane); !read) {
            std::fputs((read.error().to_string() + "\n").c_str(), stderr);
        }
    }
}

}  // namespace

// Builds the focused pane's banner and turns its clicks into queued commands, so nothing in the
// workspace changes while the frame is being built. The banner has to be opened, filled and closed
// before its click is read and its menus are placed under the anchor that `banner::close` returns.
void State::conflict_banner() {
    Pane& pane = workspace.focused();
    if (!pane.session) return;
    const conflict::Banner shown = conflict::banner(
        pane.session->conflicts, conflict::Facts{pane.shown, pane.version.has_value(),
                                                 pane.conflicts_of});
    // The earlier version's banner is its own (history/banner.cpp).
    if (shown.mode != conflict::Mode::ConflictPage && shown.mode != conflict::Mode::WithConflicts) {
        return;
    }
    const auto [said, action] = conflict::texts(shown);
    const ui::Id banner_id = banner::open(ui, "conflict", said);

    ui::BoxSpec swap;
    swap.width = ui::Size::fixed(16);
    swap.height = ui::Size::fixed(16);
    swap.icon = conflict::SWAP_ICON;
    swap.icon_colour = SWAP;
    swap.text_colour = SWAP;
    (void)ui.leaf("icon", std::move(swap));

    const ui::Id menu_anchor = banner::close(ui, said, action);

    // Derived from the banner's id so that it is the same every frame: the popup opened by the
    // click below is found again by the `menu` call further down. The "conflict-copy" id works the
    // same way, and its string has to match the one in `copy_menu`.
    const ui::Id menu = ui::Id::child(banner_id, "conflict-menu");
    if (ui.signal(banner_id).clicked && shown.primary) {
        if (shown.mode == conflict::Mode::WithConflicts) {
            // Sends the opposite of the present state: with the conflict pages listed, `show` is
            // false and they are hidden.
            queue(ShowConflicts{*shown.primary, !shown.listed});
        } else {
            ui.open_popup(menu);
        }
    }
    // Past this point the banner is over a conflict page. A page with conflicts has no menu, only
    // the toggle above; the other two tests guard the dereferences below.
    if (shown.mode != conflict::Mode::ConflictPage || !pane.shown || !shown.primary) return;
    const ExGuid page = *pane.shown;
    const std::size_t count = changes(pane).size();
    // The stored cursor carries the page it was made on. If it belongs to a page other than the
    // one on screen it counts as no cursor, so stepping there starts afresh.
    const std::optional<std::size_t> cursor =
        pane.change && pane.change->first == page ? std::optional(pane.change->second)
                                                  : std::nullopt;
    const auto items = conflict::conflict_menu(destinations().size(), count, cursor);
    const auto picked =
        ui::popup::menu(ui, menu, ui::Anchor{ui::Anchor::Below, menu_anchor}, items, std::nullopt);
    // Has to run before the return on an empty pick: the copy list stays open over later frames,
    // in which the first menu reports nothing, and it must still be built and read in each of
    // them.
    copy_menu(banner_id, menu_anchor, page, std::nullopt);
    if (!picked) return;
    switch (picked->second) {
        case conflict::DeleteRow:
            // `page` is the conflict page on screen and `primary` the page it was kept beside, so
            // here the local `page` fills the command's `conflict` field.
            queue(DeleteConflict{*shown.primary, page});
            break;
        case conflict::CopyRow:
            // Only opens the list of sections; the copy itself is queued by `copy_menu` when a
            // section is picked there.
            ui.open_popup(ui::Id::child(banner_id, "conflict-copy"));
            break;
        case conflict::PreviousRow:
            queue(StepChange{false});
            break;
        case conflict::NextRow:
            queue(StepChange{true});
            break;
        case conflict::CollapseRow:
            queue(ShowConflicts{*shown.primary, false});
            break;
        default:
            break;
    }
}

// `banner` must be the id that "conflict-copy" was opened under, or the popup is not found.
// `version` is passed through to the import: none copies the page as it stands, a value copies
// that earlier version.
void State::copy_menu(ui::Id banner, ui::Id anchor, ExGuid page, std::optional<ExGuid> version) {
    const Session* session = workspace.session();
    if (session == nullptr) return;
    const ui::Id popup = ui::Id::child(banner, "conflict-copy");
    const std::vector<conflict::Destination> listed = destinations();
    const auto picked = ui::popup::menu(ui, popup, ui::Anchor{ui::Anchor::Below, anchor},
                                        conflict::destination_menu(listed), std::nullopt);
    // The pick is a row number, and `listed` is built anew each frame, so the number is checked
    // against this frame's list before it is used as an index.
    if (!picked || picked->second >= listed.size()) return;
    queue(ImportPage{listed[picked->second].path, session->library, page, version});
}

// Lists the sections a page can be copied to, folder by folder. The list is empty without a
// session, a library or an open notebook session, and the menu then disables its copy row. Nothing
// here leaves out the section that is already open.
std::vector<conflict::Destination> State::destinations() const {
    std::vector<conflict::Destination> listed;
    const Session* session = workspace.session();
    if (session == nullptr || !session->library) return listed;
    const library::Library& notebook = *session->library;
    // A lone library has no folders to walk here: the tabs at its top level are the whole list.
    if (notebook.lone()) {
        for (const library::Tab& tab : notebook.tabs("")) listed.push_back({tab.path, tab.name});
        return listed;
    }
    const auto* open = notebook.session();
    if (open == nullptr) return listed;
    for (const auto* folder : history::scope(open->root(), "")) {
        for (const library::Tab& tab : notebook.tabs(folder->path)) {
            listed.push_back({tab.path, tab.name});
        }
    }
    return listed;
}

// Finds the changed paragraphs of the shown page, each as the id of its outline and a selection
// over the whole paragraph. The order is that of the editor's outlines, then of the leaves within
// each. `pane.change` holds an index into this list, so the order must stay stable between calls:
// the banner takes only the count, while `step_change` looks up the entry itself.
std::vector<std::pair<ExGuid, canvas::editor::Selection>> State::changes(const Pane& pane) const {
    std::vector<std::pair<ExGuid, canvas::editor::Selection>> found;
    if (!pane.session || !pane.shown || !pane.view.editor) return found;
    const std::vector<ExGuid> bands = pane.session->bands(*pane.shown);
    if (bands.empty()) return found;
    const auto listed = [&](const ExGuid& id) { return std::ranges::find(bands, id) != bands.end(); };
    for (const canvas::editor::TextOutline* outline : pane.view.editor->shown()) {
        if (outline == nullptr) continue;
        const auto& document = outline->document;
        for (std::uint64_t i = 0; i < document.leaf_count(); ++i) {
            const auto leaf = document.leaf(i);
            if (!leaf || leaf->paragraph == nullptr) continue;
            const auto* text = leaf->paragraph->content.get_if<onestore::page::TextObject>();
            // A band may name either the paragraph or the text object inside it. A leaf is added
            // once even when both are listed, so it takes one step to pass.
            if (!listed(leaf->paragraph->id) && (text == nullptr || !listed(text->id))) continue;
            const auto* words = document.paragraph(i);
            // The end is counted in UTF-16 units, not bytes: "é" counts 1 though it takes two
            // bytes in UTF-8, and an emoji outside the basic plane counts 2. A leaf without words
            // gets 0, which makes an empty selection at its start.
            const auto end = static_cast<std::uint32_t>(
                words ? onestore::page::text::utf16_length(words->text) : 0);
            canvas::editor::Selection selection;
            selection.positions = {canvas::document::TextPosition{i, 0},
                                   canvas::document::TextPosition{i, end}};
            found.emplace_back(outline->id, selection);
        }
    }
    return found;
}

// Moves the selection one change on or back and puts the keyboard in the text. Having nowhere to
// go is success, not an error: with 3 changes and the cursor at 2, a step forward returns without
// touching anything.
std::expected<void, Error> State::step_change(Pane& pane, bool forward) {
    if (!pane.session || !pane.shown || !pane.view.editor) return {};
    // Computed again rather than carried in the command, because the list may have changed since
    // the menu was drawn.
    const auto list = changes(pane);
    const std::optional<std::size_t> cursor =
        pane.change && pane.change->first == *pane.shown ? std::optional(pane.change->second)
                                                         : std::nullopt;
    const auto next = conflict::step(list.size(), cursor, forward);
    if (!next) return {};
    // Stored with its page, which is what lets the cursor test above ignore it once another page
    // is shown.
    pane.change = std::pair(*pane.shown, *next);
    auto& editor = *pane.view.editor;
    // The outline must be focused before the selection is set: the positions are leaf numbers
    // within that one outline's document and mean nothing in another.
    if (auto entered = editor.focus_outline(list[*next].first); !entered) {
        return std::unexpected(Error::plain(std::string(entered.error().message())));
    }
    if (auto selected = editor.select(list[*next].second); !selected) {
        return std::unexpected(Error::plain(std::string(selected.error().message())));
    }
    ui.focused = pane.id;
    auto response = pane.view.focus_text();
    if (!response) return std::unexpected(Error::plain(response.error().message()));
    respond(*response);
    window.request_redraw();
    return {};
}

// Carries out the five commands of this folder. The last line takes whatever is left to be an
// `ImportPage`, and `std::get` throws for any other type, so a new command needs its own branch
// before it and callers must pass in only these.
std::expected<void, Error> State::conflicts(Pane& pane, Command command) {
    if (auto* step = std::get_if<StepChange>(&command)) return step_change(pane, step->forward);
    if (auto* move = std::get_if<MovePageToSection>(&command)) {
        if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
        // A missing library and a path the library does not know both end up as no identity, and
        // so give the same error.
        const auto identity =
            move->library ? move->library->section_identity(move->path) : std::nullopt;
        if (!identity) return std::unexpected(Error::plain("That section is not in the notebook"));
        auto changed = change_pages(pane, undo::Send{move->library->address(), *identity,
                                                     move->page});
        if (!changed) return changed;
        // The page now also belongs in the target section's list, so panes showing that section
        // are refreshed, found by the key made from library address and path.
        relist_all(*this, library::Library::key(move->library->address(), move->path));
        return {};
    }
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    if (auto* list = std::get_if<ShowConflicts>(&command)) {
        // The pane's index is queued with `ShowPage` so that the page opens in this pane even if
        // the focus has moved by then.
        const std::size_t at = workspace.index_of(pane);
        if (list->show) {
            pane.conflicts_of = list->page;
            const auto owner = std::ranges::find(pane.session->conflicts, list->page,
                                                 &notebook::session::Conflicts::value_type::first);
            // Without a conflict page to go to, the pane stays on the page it shows.
            if (owner != pane.session->conflicts.end() && !owner->second.empty()) {
                queue(ShowPage{owner->second.front().space}, at);
            }
        } else {
            pane.conflicts_of.reset();
            // Hiding from the primary page itself needs no navigation; collapsing from one of its
            // conflict pages goes back to the primary.
            if (pane.shown != list->page) queue(ShowPage{list->page}, at);
        }
        window.request_redraw();
        return {};
    }
    if (auto* deletion = std::get_if<DeleteConflict>(&command)) {
        auto task = pane.session->section.delete_pages_async(deletion->conflict);
        // Shared by the job, which fills it, and the follow-up, which reads it after the job. It
        // stays empty when the list could not be read again.
        auto relisted = std::make_shared<std::optional<notebook::session::Conflicts>>();
        // Copied because the follow-up runs later and looks the panes up afresh by key instead of
        // holding on to this one.
        const std::string key = pane.session->key();
        return section_edit(
            pane,
            [task = std::move(task), replica = pane.session->replica,
             relisted]() mutable -> notebook::Result<void> {
                // The deletion has to finish before the list is read, or the list would still hold
                // the deleted page.
                auto done = notebook::task::complete(std::move(task));
                if (!done) return std::unexpected(std::move(done.error()));
                // The list read again here: the UI thread never waits for the cache.
                if (auto listed = replica->conflicts()) *relisted = std::move(*listed);
                return {};
            },
            deletion->page,
            [relisted, key](State& state) {
                // The deletion itself went through; without a new list the panes keep the one they
                // have.
                if (!*relisted) return;
                for (Pane& other : state.workspace.panes()) {
                    if (!other.session || other.session->key() != key) continue;
                    other.session->conflicts = **relisted;
                    // When the last conflict page of the expanded page is gone, whether its entry
                    // is empty or missing, the pane stops listing conflict pages. If one of two
                    // was deleted, the other is left and the list stays expanded.
                    const bool left =
                        other.conflicts_of &&
                        std::ranges::any_of(other.session->conflicts, [&](const auto& entry) {
                            return entry.first == *other.conflicts_of && !entry.second.empty();
                        });
                    if (!left) other.conflicts_of.reset();
                }
            });
    }
    return import_page(pane, std::move(std::get<ImportPage>(command)));
}

// Works in stages: a job reads the page, its reply picks who takes the copy, and a second reply
// refreshes the lists. Success returned from here means only that the read was started; later
// failures reach the user through `warn` or through `section_edit`.
std::expected<void, Error> State::import_page(Pane& pane, ImportPage import) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    if (!import.library) return std::unexpected(Error::plain("That section is not in the notebook"));
    // A lone library is not asked whether it contains the path; a wrong path there shows up only
    // when the section is opened.
    if (!import.library->lone() && !import.library->contains(import.path)) {
        return std::unexpected(Error::plain("That section is not in the notebook"));
    }
    // A conflict page keeps its title in its record, not in the page: without it the copy would
    // be listed under its first paragraph.
    std::optional<std::string> titled;
    if (!import.version) {
        for (const auto& [owner, list] : pane.session->conflicts) {
            // The command names just the page, not its primary, so every primary's list is
            // searched. An ordinary page is found in none and `titled` stays empty.
            const auto found = std::ranges::find(list, import.page,
                                                 &onestore::pages::ConflictPage::space);
            if (found != list.end()) titled = found->title;
        }
    }
    // The page is read on a job; the copy goes where the section is held once it is back.
    auto answer = reply<notebook::Result<onestore::page::Page>>(
        [import, titled](State& state, notebook::Result<onestore::page::Page> read) mutable
            -> std::expected<void, Error> {
            if (!read) {
                warn(state, read.error().to_string());
                return {};
            }
            // A title the page does carry wins over the one in the conflict record.
            if (titled && read->title.empty()) read->title = *titled;
            const std::string key = library::Library::key(import.library->address(), import.path);
            Pane& front = state.workspace.focused();
            // This is the pane focused when the read comes back, which need not be the one the
            // command came from. Its import goes through `section_edit` like its other edits, so
            // the reply below is not needed on this route.
            if (front.session && front.session->key() == key) {
                auto task = front.session->section.import_page_async(std::move(*read),
                                                                     state.user_name);
                return state.section_edit(
                    front,
                    [task = std::move(task)]() mutable -> notebook::Result<void> {
                        auto done = notebook::task::complete(std::move(task));
                        if (!done) return std::unexpected(std::move(done.error()));
                        return {};
                    },
                    std::nullopt);
            }
            // Shared by the two remaining routes, each of which answers it exactly once. An empty
            // answer means success, and a string is the error to show.
            auto done = state.reply<std::optional<std::string>>(
                [key](State& later, std::optional<std::string> error) -> std::expected<void, Error> {
                    if (error) {
                        warn(later, std::move(*error));
                        return {};
                    }
                    relist_all(later, key);
                    return {};
                });
            for (Pane& other : state.workspace.panes()) {
                if (!other.session || other.session->key() != key) continue;
                // Another pane holds the section open: its session takes the copy.
                auto task = other.session->section.import_page_async(std::move(*read),
                                                                     state.user_name);
                spawn([task = std::move(task), done = std::move(done)]() mutable {
                    auto imported = notebook::task::complete(std::move(task));
                    std::move(done).answer(imported ? std::nullopt
                                                    : std::optional(imported.error().to_string()));
                });
                // Must return after the first match: the page and `done` have been moved into the
                // job. Other panes on the same section are refreshed by key when it answers.
                return {};
            }
            // No pane holds it: opened, given the copy and closed on a job.
            spawn([library = import.library, path = import.path, page = std::move(*read),
                   author = state.user_name, done = std::move(done)]() mutable {
                // Waiting for the open, the import and the close is fine here because this runs on
                // a job, not on the UI thread.
                auto section = notebook::task::complete(
                    library::Library::open_async(library, path, [] {}));
                if (!section) {
                    std::move(done).answer(section.error().to_string());
                    return;
                }
                auto imported =
                    notebook::task::complete(section->import_page_async(std::move(page), author));
                // Closed even when the import failed, so that the section opened here is not left
                // open. The import's error is reported first, and a failed close counts as a
                // failure too, even after a good import.
                auto closed = notebook::task::complete(
                    notebook::session::Section::close_async(std::move(*section)));
                if (!imported) {
                    std::move(done).answer(imported.error().to_string());
                } else if (!closed) {
                    std::move(done).answer(closed.error().to_string());
                } else {
                    std::move(done).answer(std::nullopt);
                }
            });
            return {};
        });
    // The job gets the replica and copies of the ids, never the pane, which may change or close
    // before the read is done.
    spawn([replica = pane.session->replica, page = import.page, version = import.version,
           answer = std::move(answer)]() mutable {
        std::move(answer).answer(version ? replica->version(page, *version) : replica->page(page));
    });
    return {};
}

}  // namespace quillmere
