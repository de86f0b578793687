#pragma once

// One open section as a page pane shows it: the running section session and the lists the window
// needs beside the page (the tabs of the folder holding it, its pages, conflict pages and
// versions), made on a load job and then only touched on the UI thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/session/section.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/error.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere {

// One page read through a session on a load job, with the section's page list as it is then.
struct ReadPage {
    onestore::revisions::ExGuid page;
    onestore::page::Page model;
    std::vector<onestore::section::PageEntry> pages;
    // The stored version read instead of the page itself.
    std::optional<onestore::revisions::ExGuid> version = std::nullopt;
};
using PageReader = std::move_only_function<library::Result<ReadPage>()>;

struct Session {
    notebook::session::SyncStatus status;
    notebook::session::Section section;
    std::vector<library::Tab> tabs;
    std::vector<onestore::section::PageEntry> pages;
    notebook::session::Conflicts conflicts;
    notebook::session::Versions versions;
    std::shared_ptr<library::Library> library;
    // The section's own tab in `tabs`.
    std::size_t tab = 0;
    // The section's cache, taken on the start job: asking the section for it takes its status
    // lock, which the UI thread never waits on.
    std::shared_ptr<notebook::Replica> replica;
    // The section file's full path and guidFile, and its sync worker's signal, taken on the start
    // job for the same reason: the UI thread watches the file and wakes the worker when another
    // program changed it.
    std::filesystem::path file;
    std::optional<onestore::revisions::Guid> identity;
    std::shared_ptr<notebook::sync_thread::Signal> signal;
    // The edits sent to the section from the window so far: each edit's mark.
    std::uint64_t marks = 0;

    const library::Tab& current() const;
    // The notebook's address, a line feed and the section's path.
    std::string key() const;
    // Whether `page` is a conflict copy kept beside another page.
    bool is_conflict(const onestore::revisions::ExGuid& page) const;
    // The changed paragraphs of the conflict page `page`; empty when it is no conflict page.
    std::vector<onestore::revisions::ExGuid> bands(const onestore::revisions::ExGuid& page) const;
    // The job that reads `page` on a load thread; it holds a share of the replica, never the
    // session, and takes no lock on the calling thread.
    PageReader reader(onestore::revisions::ExGuid page) const;
    // Moves the session to the section's path `path` in `notebook` (after a rename, or the
    // notebook listed again); unchanged, with "The section is not in its notebook", when its
    // folder does not list the path.
    [[nodiscard]] std::expected<void, Error> follow(std::shared_ptr<library::Library> notebook,
                                                    std::string_view path);
    // Reads the conflict pages again; `shown` (the page whose conflict pages are shown) is
    // cleared when it has none left. A failed read keeps the old list. It waits for the section's
    // cache, so it runs where waiting is allowed, never on the UI thread.
    [[nodiscard]] std::expected<void, Error> refresh_conflicts(
        std::optional<onestore::revisions::ExGuid>& shown);
    // The same for the page versions: `listed` (the page whose versions are listed) is cleared
    // when it has none left (history/session.cpp).
    [[nodiscard]] std::expected<void, Error> refresh_history(
        std::optional<onestore::revisions::ExGuid>& listed);
    // Takes a version list read on a job, clearing `listed` as above.
    void keep_history(notebook::session::Versions list,
                      std::optional<onestore::revisions::ExGuid>& listed);
    // The job that reads `version` of `page` on a load thread, the paragraphs it changed against
    // the version listed after it banded (all of them when none is).
    PageReader version_reader(onestore::revisions::ExGuid page,
                              onestore::revisions::ExGuid version) const;
};

// The first session of the list with this key.
Session* find_session(std::span<Session> sessions, std::string_view key);

struct ReadSession {
    Session session;
    // The page chosen, and its model.
    onestore::revisions::ExGuid page;
    onestore::page::Page model;
};

// Builds the session of an opened section on a load job: the wanted page when the section has it,
// else its first; `wanted` then holds the page chosen.
[[nodiscard]] library::Result<ReadSession> read_session(
    notebook::session::Section section, std::shared_ptr<library::Library> library,
    std::string_view path, std::optional<onestore::revisions::ExGuid>& wanted);

// Gives up a session no pane shows any more: its notebook keeps it for reuse while the notebook
// is still open (the same instance among `libraries`) and leaving does not lock the section;
// otherwise it is closed on a job.
void release(Session session, std::span<const std::shared_ptr<library::Library>> libraries,
             bool locks);

}  // namespace quillmere
