// The five version commands: a page's stored versions listed under it, one shown in its place
// with its changes banded, restored as the page or deleted, and every version of a section, its
// group or its notebook deleted after a question.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "notebook/task/task.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

using onestore::revisions::ExGuid;

// What a section edit's job found: the edit's outcome and, after a success, the version list
// read again.
struct Edited {
    notebook::Result<void> edit;
    std::optional<notebook::Result<notebook::session::Versions>> listed;
};

void line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
}

Pane* pane_with(Workspace& workspace, ui::Id id) {
    for (Pane& pane : workspace.panes()) {
        if (pane.id == id) return &pane;
    }
    return nullptr;
}

// The work of a section edit that only waits for the section thread's answer.
State::SectionWork awaited(notebook::task::Task<notebook::Result<std::int64_t>> task) {
    return [task = std::move(task)]() mutable -> notebook::Result<void> {
        auto done = notebook::task::complete(std::move(task));
        if (!done) return std::unexpected(std::move(done.error()));
        return {};
    };
}

// A section another pane shows, whose deletion that pane's session makes.
struct Held {
    std::string path;
    notebook::task::Task<notebook::Result<void>> deletion;
    std::shared_ptr<notebook::Replica> replica;
};

bool shows(const Pane& pane, std::string_view key) {
    return pane.session && pane.session->key() == key;
}

// The background deletion's answer, owed once: whatever leaves it unanswered (a failed first
// deletion, a refused thread) answers with nothing, so the wait it holds for Undo always ends.
struct Owed {
    explicit Owed(Reply<std::vector<history::Cleared>> made) : reply(std::move(made)) {}
    Owed(const Owed&) = delete;
    Owed& operator=(const Owed&) = delete;
    ~Owed() {
        if (reply.proxy() != nullptr) std::move(reply).answer({});
    }
    Reply<std::vector<history::Cleared>> reply;
};

}  // namespace

std::expected<void, Error> State::versions(Pane& pane, Command command) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    if (auto* list = std::get_if<ShowVersions>(&command)) {
        if (list->show) {
            pane.versions_of = list->page;
        } else {
            pane.versions_of.reset();
            if (pane.version) queue(ShowPage{list->page}, workspace.index_of(pane));
        }
        window.request_redraw();
        return {};
    }
    if (auto* open = std::get_if<OpenVersion>(&command)) return open_version(pane, *open);
    if (auto* restore = std::get_if<RestoreVersion>(&command)) {
        return restore_version(pane, *restore);
    }
    if (auto* deletion = std::get_if<DeleteVersion>(&command)) {
        return delete_version(pane, *deletion);
    }
    return delete_all_versions(pane, std::get<DeleteAllVersions>(command));
}

std::expected<void, Error> State::open_version(Pane& pane, const OpenVersion& open) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    load(pane, pane.session->version_reader(open.page, open.version));
    return {};
}

std::expected<void, Error> State::restore_version(Pane& pane, const RestoreVersion& restore) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    auto task =
        pane.session->section.restore_version_async(restore.page, restore.version, user_name);
    return section_edit(pane, awaited(std::move(task)), restore.page);
}

std::expected<void, Error> State::delete_version(Pane& pane, const DeleteVersion& deletion) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    auto task = pane.session->section.delete_versions_async({{deletion.page, {deletion.version}}});
    return section_edit(pane, awaited(std::move(task)), deletion.page);
}

std::expected<void, Error> State::delete_all_versions(Pane& pane, const DeleteAllVersions& all) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    const library::Tab& tab = pane.session->current();
    const std::size_t slash = tab.path.rfind('/');
    history::Request request{tab.path,
                             slash == std::string::npos ? std::string() : tab.path.substr(0, slash),
                             pane.session->library, all.scope};
    std::string asked = history::question(request, tab.name);
    ask(Question{std::move(asked),
                 std::string(history::EXPLANATION),
                 {std::string(history::DELETE_VERSIONS), std::string(history::CANCEL)},
                 reply<std::size_t>(
                     [request = std::move(request)](State& state, std::size_t chosen) mutable {
                         if (chosen != 0) return std::expected<void, Error>{};
                         return state.clear_versions(std::move(request));
                     }),
                 {},
                 {},
                 false});
    return {};
}

std::expected<void, Error> State::clear_versions(history::Request request) {
    Pane& pane = workspace.focused();
    // The pane moved on since the question: nothing happens.
    if (!pane.session || pane.session->library != request.library ||
        pane.session->current().path != request.section) {
        return {};
    }
    std::shared_ptr<library::Library> library = request.library;
    std::vector<std::string> paths;
    std::vector<Held> open;
    if (request.scope != VersionScope::Section) {
        if (library->lone()) {
            paths.push_back(request.section);
        } else if (const auto* notebook = library->session()) {
            const std::string folder =
                request.scope == VersionScope::SectionGroup ? request.folder : std::string();
            paths = history::sections(history::scope(notebook->root(), folder), *library);
        }
        // The sections of the scope that other panes show delete theirs through their own
        // sessions; a section outside it keeps its versions.
        for (const Pane& other : workspace.panes()) {
            if (!other.session || other.session == pane.session ||
                other.session->library != library) {
                continue;
            }
            const std::string& path = other.session->current().path;
            if (path == request.section || std::ranges::find(paths, path) == paths.end() ||
                std::ranges::find(open, path, &Held::path) != open.end()) {
                continue;
            }
            open.push_back({path, history::clear(other.session->replica), other.session->replica});
        }
    }
    const bool wider = request.scope != VersionScope::Section;
    std::shared_ptr<Owed> owed;
    if (wider) {
        // Undo waits for the other sections too, as for the shown one's edit.
        ++steps_in_flight;
        owed = std::make_shared<Owed>(reply<std::vector<history::Cleared>>(
            [](State& state, std::vector<history::Cleared> cleared) -> std::expected<void, Error> {
                --state.steps_in_flight;
                state.versions_cleared(std::move(cleared));
                return {};
            }));
    }
    return section_edit(
        pane,
        [replica = pane.session->replica, shown = request.section, library,
         paths = std::move(paths), open = std::move(open),
         owed = std::move(owed)]() mutable -> notebook::Result<void> {
            if (auto done = history::clear_now(*replica); !done) return done;
            if (!owed) return {};
            // The other sections on a job of their own, one section open at a time.
            spawn([shown = std::move(shown), library = std::move(library), paths = std::move(paths),
                   open = std::move(open), owed = std::move(owed)]() mutable {
                std::vector<history::Cleared> cleared;
                for (const std::string& path : paths) {
                    if (path == shown) continue;
                    const auto failed = [&](const auto& error) {
                        line("Deleting the versions in " + path + " failed: " + error.to_string());
                    };
                    const auto held = std::ranges::find(open, path, &Held::path);
                    if (held != open.end()) {
                        Held taken = std::move(*held);
                        open.erase(held);
                        if (auto done = notebook::task::complete(std::move(taken.deletion));
                            !done) {
                            failed(done.error());
                            continue;
                        }
                        // The pane's page list shows what is left: nothing, unless the read fails.
                        auto listed = taken.replica->versions();
                        if (!listed) line(listed.error().to_string());
                        cleared.push_back(
                            {library::Library::key(library->address(), path),
                             listed ? std::optional(std::move(*listed)) : std::nullopt});
                        continue;
                    }
                    auto section = notebook::task::complete(
                        library::Library::open_async(library, path, [] {}));
                    if (!section) {
                        failed(section.error());
                        continue;
                    }
                    auto cache = section->replica();
                    notebook::Result<void> done =
                        cache ? history::clear_now(**cache)
                              : notebook::Result<void>(std::unexpect, cache.error());
                    if (!done) failed(done.error());
                    auto closed = notebook::task::complete(
                        notebook::session::Section::close_async(std::move(*section)));
                    if (done && !closed) failed(closed.error());
                }
                std::move(owed->reply).answer(std::move(cleared));
            });
            return {};
        },
        std::nullopt,
        [](State& state) {
            // Leaving the deleted version for the page itself.
            Pane& origin = state.workspace.focused();
            if (origin.version && origin.shown) state.queue(ShowPage{*origin.shown});
        });
}

std::expected<void, Error> State::section_edit(Pane& pane, SectionWork work,
                                               std::optional<ExGuid> follow_up,
                                               std::move_only_function<void(State&)> then) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    const std::string key = pane.session->key();
    const ui::Id origin = pane.id;
    // The load marker shows meanwhile; a load the user starts replaces it.
    stop_loading(pane);
    pane.load = Handle::fresh();
    pane.switching = ui::Clock::now();
    auto answer =
        reply<Edited>([key, origin, follow_up, watch = pane.load.watch(), then = std::move(then)](
                          State& state, Edited outcome) mutable -> std::expected<void, Error> {
            --state.steps_in_flight;
            Pane* asked = pane_with(state.workspace, origin);
            if (asked != nullptr && asked->load.holds(watch)) state.stop_loading(*asked);
            if (!outcome.edit)
                return std::unexpected(Error::notebook(std::move(outcome.edit.error())));
            const bool relisted = outcome.listed && outcome.listed->has_value();
            for (Pane& other : state.workspace.panes()) {
                if (!shows(other, key)) continue;
                if (relisted) other.session->keep_history(**outcome.listed, other.versions_of);
                if (&other == asked && follow_up && relisted) {
                    state.queue(ShowPage{*follow_up}, state.workspace.index_of(other));
                } else if (auto refreshed = state.refresh(other); !refreshed) {
                    line(refreshed.error().to_string());
                }
            }
            if (outcome.listed && !outcome.listed->has_value()) {
                return std::unexpected(Error::notebook(std::move(outcome.listed->error())));
            }
            if (then && asked != nullptr && shows(*asked, key) &&
                state.workspace.is_focused(*asked)) {
                then(state);
            }
            return {};
        });
    // Counted with the undo steps in flight: an Undo or Redo, from any pane, waits for the edit
    // rather than overtaking it, even once the marker is gone or another pane has the focus.
    ++steps_in_flight;
    const bool started = start_job([work = std::move(work), replica = pane.session->replica,
                                    answer = std::move(answer)]() mutable {
        Edited outcome{work(), std::nullopt};
        if (outcome.edit) outcome.listed = replica->versions();
        std::move(answer).answer(std::move(outcome));
    });
    window.request_redraw();
    if (!started) {
        // Nothing will answer: the marker and the count go now, or Undo would wait forever.
        --steps_in_flight;
        stop_loading(pane);
        return std::unexpected(Error::plain(std::string(THREAD_REFUSED)));
    }
    return {};
}

void State::versions_cleared(std::vector<history::Cleared> cleared) {
    for (history::Cleared& section : cleared) {
        for (Pane& pane : workspace.panes()) {
            if (!shows(pane, section.key)) continue;
            if (section.versions) pane.session->keep_history(*section.versions, pane.versions_of);
            if (pane.loading()) continue;
            if (auto refreshed = refresh(pane); !refreshed) line(refreshed.error().to_string());
        }
    }
}

}  // namespace quillmere
