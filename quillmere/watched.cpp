// The shown sections' files, watched for what other programs do to them: the watcher's batches
// come to the UI thread as replies, each named section is read on a job once the change settled,
// and its panes say what was found. Nothing here waits: the watcher is told its files on a job,
// and a check's reply is dropped when a later change of the section replaced it.

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "notebook/session/sessions.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

// The section key `pane` shows or is opening; empty when neither.
std::string shown_key(const Pane& pane) {
    if (pane.session) return pane.session->key();
    if (pane.opening) {
        return library::Library::key(pane.opening->first->address(), pane.opening->second);
    }
    return {};
}

// What the check of a shown section's file found, and what follows from it.
struct Moved {
    std::string to;
    std::filesystem::path file;
    std::shared_ptr<notebook::sync_thread::Signal> signal;
};
struct Found {
    outside::Checked checked;
    std::shared_ptr<library::Library> reopened;
    std::optional<Moved> moved;
};

// A shown section whose file went: when the notebook, listed anew, has a file of the same
// guidFile elsewhere, another program renamed or moved it, and the open session follows it
// there; otherwise it was deleted. Blocks: runs on a job.
Found followed_or_gone(Found found, const library::Library& library,
                       const onestore::revisions::Guid& identity, const std::string& from,
                       const std::shared_ptr<notebook::session::detail::Live>& live) {
    auto listed = library.reopen();
    if (!listed) return found;
    auto fresh = std::make_shared<library::Library>(
        library::Library::with(library, std::move(*listed)));
    const std::optional<std::string> to = fresh->moved_to(identity, from);
    if (!to) return found;
    const notebook::session::Section section = notebook::session::Sessions::handle(live);
    if (auto followed = library.relocate(from, *to, section); !followed) {
        // Told where it was: the page says the file went, and keeps what it holds.
        std::fputs((*to + ": " + followed.error().to_string() + "\n").c_str(), stderr);
        return found;
    }
    found.moved = Moved{*to, section.path(), section.signal()};
    found.reopened = std::move(fresh);
    return found;
}

// The section `key` followed by its session to the file `file` another program renamed or moved
// it to (`to` in `reopened`, its notebook listed anew): its panes stay on their pages, the tabs and
// the title take the new name, and the new file is watched.
void moved_on(State& state, const std::string& key, const std::string& to,
              std::filesystem::path file, std::shared_ptr<notebook::sync_thread::Signal> signal,
              std::shared_ptr<library::Library> reopened) {
    bool followed_here = false;
    for (Pane& pane : state.workspace.panes()) {
        if (!pane.session || pane.session->key() != key) continue;
        Session& session = *pane.session;
        // The same session, its replica and its page as they were: only where it is changed.
        if (auto followed = session.follow(reopened, to); !followed) {
            std::fputs((followed.error().to_string() + "\n").c_str(), stderr);
            continue;
        }
        session.file = file;
        session.signal = signal;
        if (pane.outside && pane.outside->first == key) pane.outside.reset();
        followed_here = true;
    }
    if (!followed_here) return;
    // The other sections of the notebook follow into the listing that knows the new name.
    state.list(std::move(reopened));
    state.title();
    state.watch_shown();
    state.window.request_redraw();
}

}  // namespace

void State::watch_shown() {
    std::set<std::filesystem::path> files;
    for (const Pane& pane : workspace.panes()) {
        if (pane.session && !pane.session->file.empty()) files.insert(pane.session->file);
    }
    if (files == files_watched) return;
    files_watched = files;
    // Each batch comes to the UI thread as a reply of its own; after the loop ends it is dropped.
    base::os::ChangeHandler handler = [proxy = proxy](std::vector<base::os::Change> batch) {
        (void)proxy.send(UserEvent{UserEvent::Reply{Continuation(
            [batch = std::move(batch)](State& state) -> std::expected<void, Error> {
                state.files_changed(batch);
                return {};
            })}});
    };
    spawn([files = std::move(files), generation = ++watch_generation, watched = watched_files,
           handler = std::move(handler)] { watched->set(generation, files, handler); });
}

void State::files_changed(const std::vector<base::os::Change>& changes) {
    std::vector<std::string> checking;
    for (const Pane& pane : workspace.panes()) {
        if (!pane.session) continue;
        const Session& session = *pane.session;
        const bool named = std::ranges::any_of(changes, [&](const base::os::Change& change) {
            return change.path == session.file;
        });
        const std::string key = session.key();
        if (!named || std::ranges::find(checking, key) != checking.end()) continue;
        checking.push_back(key);
        // A check under way is dropped: only the file as it is after the last change counts.
        Handle& check = outside_checks[key];
        check = Handle::fresh();
        auto answer = reply<Found>(check, [key](State& state, Found found)
                                              -> std::expected<void, Error> {
            state.outside_checks.erase(key);
            if (found.moved) {
                moved_on(state, key, found.moved->to, std::move(found.moved->file),
                         std::move(found.moved->signal), std::move(found.reopened));
            } else {
                state.outside_found(key, found.checked, std::move(found.reopened));
            }
            return {};
        });
        spawn([answer = std::move(answer), file = session.file, identity = session.identity,
               replica = session.replica, library = session.library, cache = cache_dir,
               from = session.current().path,
               live = notebook::session::Sessions::live(session.section)]() mutable {
            std::this_thread::sleep_for(outside::SETTLE);
            if (answer.cancelled()) return;
            Found found;
            found.checked = outside::check(file, identity, replica);
            if (found.checked.found == outside::Found::Replaced) {
                // The notebook is listed anew, so that the new file opens on a cache of its own
                // and the old cache, with its edits, is kept aside.
                if (library->lone()) {
                    found.reopened =
                        std::make_shared<library::Library>(library::Library::section(file, cache));
                } else if (auto listed = library->reopen()) {
                    found.reopened = std::make_shared<library::Library>(
                        library::Library::with(*library, std::move(*listed)));
                }
            } else if (found.checked.found == outside::Found::Deleted && identity && live &&
                       !library->lone()) {
                found = followed_or_gone(std::move(found), *library, *identity, from, live);
            }
            std::move(answer).answer(std::move(found));
        });
    }
}

void State::outside_found(const std::string& key, const outside::Checked& checked,
                          std::shared_ptr<library::Library> reopened) {
    // The section's own sync wrote the file: there is nothing to tell.
    if (checked.found == outside::Found::Changed && checked.ours) return;
    const std::string said = outside::sentence(checked);
    bool reopening = false;
    for (Pane& pane : workspace.panes()) {
        if (!pane.session || pane.session->key() != key) continue;
        pane.outside = std::pair(key, said);
        if (checked.found == outside::Found::Changed && pane.session->signal) {
            // The section's sync takes the new version in now, not at its next round; the page
            // follows once it has.
            pane.session->signal->wake();
        }
        // One pane opens the new file; a second open of it would take that load over.
        if (checked.found != outside::Found::Replaced || !reopened || reopening) continue;
        reopening = true;
        const std::string path = pane.session->current().path;
        const std::shared_ptr<library::Library> old = pane.session->library;
        // The old session is closed, not kept: its notebook instance is no longer the open one.
        std::ranges::replace(libraries, old, reopened);
        const std::optional<onestore::revisions::ExGuid> page = pane.shown;
        let_go(pane);
        if (auto opened = open_section(pane, reopened, reopened->address(), path, page);
            !opened) {
            std::fputs((opened.error().to_string() + "\n").c_str(), stderr);
        }
    }
    window.request_redraw();
}

void State::outside_notice() {
    Pane& pane = workspace.focused();
    if (!pane.outside) return;
    // Another section shown since: the sentence was about the one before.
    if (shown_key(pane) != pane.outside->first) {
        pane.outside.reset();
        return;
    }
    ui::BoxSpec line;
    line.width = ui::Size::share(1);
    line.height = ui::Size::content();
    line.padding = ui::Point{10, 6};
    line.fill = ui::theme::mix(ui.theme.paper, ui.theme.accent, 0.18f);
    line.text = pane.outside->second;
    line.text_colour = ui.theme.text;
    line.overflow = ui::Wrap;
    (void)ui.leaf("outside", std::move(line));
}

}  // namespace quillmere
