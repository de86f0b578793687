/*
 * Builds the session a page pane shows from an opened section, finds things in it, moves it to
 * another path and gives it up. read_session gathers the lists, the page model and the section's
 * handles on a load job, before any session exists. From there reader hands out jobs that work
 * from the shared replica alone, and follow and refresh_conflicts swap lists in place. release
 * takes the session over and passes its section to a job.
 */
#include "quillmere/session/session.hpp"

#include <algorithm>
#include <system_error>

#include "base/invariant/invariant.hpp"
#include "canvas/conflict/banded.hpp"
#include "quillmere/jobs.hpp"

namespace quillmere {

namespace {

namespace lib = library;

[[nodiscard]] Error sentence(lib::Sentence which) {
    return Error::plain(std::string(library::text(which)));
}

[[nodiscard]] Error failed(notebook::Error error) {
    return Error::notebook(std::move(error));
}

}  // namespace

const library::Tab& Session::current() const {
    // read_session and follow set `tab` and `tabs` together, which keeps this true; with an empty
    // list even tab 0 would fail.
    quillmere_invariant(tab < tabs.size(), "A session's tab is one of its tabs");
    return tabs[tab];
}

std::string Session::key() const {
    return library::Library::key(library->address(), current().path);
}

bool Session::is_conflict(const onestore::revisions::ExGuid& page) const {
    return std::ranges::any_of(conflicts, [&](const auto& owner) {
        return std::ranges::any_of(owner.second,
                                   [&](const auto& conflict) { return conflict.space == page; });
    });
}

std::vector<onestore::revisions::ExGuid> Session::bands(
    const onestore::revisions::ExGuid& page) const {
    for (const auto& [owner, list] : conflicts) {
        for (const auto& conflict : list) {
            if (conflict.space == page) return conflict.objects;
        }
    }
    return {};
}

// The bands are copied into the job here, on the calling thread, so a later refresh_conflicts does
// not change them under a running job. The captured share keeps the replica alive if the session
// goes first.
PageReader Session::reader(onestore::revisions::ExGuid page) const {
    quillmere_invariant(replica != nullptr, "a session holds its section's cache");
    // A conflict page shows the paragraphs the other copy changed shaded.
    return PageReader([replica = replica, page,
                       bands = bands(page)]() -> library::Result<ReadPage> {
        auto listed = replica->pages();
        if (!listed) return std::unexpected(failed(std::move(listed.error())));
        auto model = replica->page(page);
        if (!model) return std::unexpected(failed(std::move(model.error())));
        (void)canvas::conflict::banded::mark(*model, bands, canvas::conflict::banded::HIGHLIGHT);
        return ReadPage{page, std::move(*model), std::move(*listed)};
    });
}

namespace {

// The tabs of the folder holding `path`, and the index of its own; none when it is not listed.
std::pair<std::vector<library::Tab>, std::optional<std::size_t>> tabs_holding(
    const library::Library& notebook, std::string_view path) {
    // For "Work/Plans/June.one" the last slash is at 10, which gives the folder "Work/Plans"; a
    // path with no slash is looked up under an empty folder.
    const std::size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    auto tabs = notebook.tabs(folder);
    const auto own = std::ranges::find(tabs, path, &library::Tab::path);
    if (own == tabs.end()) return {std::move(tabs), std::nullopt};
    const auto index = static_cast<std::size_t>(own - tabs.begin());
    return {std::move(tabs), index};
}

}  // namespace

std::expected<void, Error> Session::follow(std::shared_ptr<library::Library> notebook,
                                           std::string_view path) {
    quillmere_invariant(notebook != nullptr, "a session follows its section into a notebook");
    auto [listed, own] = tabs_holding(*notebook, path);
    // Nothing has been assigned yet, which is how a failed move leaves the session as it was.
    if (!own) return std::unexpected(sentence(lib::Sentence::NotInNotebook));
    // `tabs` and `tab` change together, as current() indexes one with the other. `path` is not
    // read after this, so it may view a string of the list being replaced.
    tabs = std::move(listed);
    tab = *own;
    library = std::move(notebook);
    return {};
}

std::expected<void, Error> Session::refresh_conflicts(
    std::optional<onestore::revisions::ExGuid>& shown) {
    auto listed = section.conflicts();
    if (!listed) return std::unexpected(failed(std::move(listed.error())));
    conflicts = std::move(*listed);
    if (shown) {
        const auto entry =
            std::ranges::find(conflicts, *shown, &notebook::session::Conflicts::value_type::first);
        // The owner may be missing from the new list or be there with no conflicts; either way
        // nothing is left to show under it.
        if (entry == conflicts.end() || entry->second.empty()) shown.reset();
    }
    return {};
}

Session* find_session(std::span<Session> sessions, std::string_view key) {
    for (auto& session : sessions) {
        if (session.key() == key) return &session;
    }
    return nullptr;
}

library::Result<ReadSession> read_session(notebook::session::Section section,
                                          std::shared_ptr<library::Library> library,
                                          std::string_view path,
                                          std::optional<onestore::revisions::ExGuid>& wanted) {
    auto [tabs, own] = tabs_holding(*library, path);
    if (!own) return std::unexpected(sentence(lib::Sentence::NotInNotebook));
    const std::size_t tab = *own;

    auto pages = section.pages();
    if (!pages) return std::unexpected(failed(std::move(pages.error())));
    if (pages->empty()) return std::unexpected(sentence(lib::Sentence::NoPages));
    // An unset `wanted` and one naming a page that is not in the list both fall to the first page;
    // the empty list was refused above, so front() has an element.
    const bool listed = wanted && std::any_of(pages->begin(), pages->end(),
                                              [&](const auto& p) { return p.space == *wanted; });
    // Written through the caller's reference at once, so the choice stays visible even if a later
    // read fails.
    if (!listed) wanted = pages->front().space;

    auto model = section.page(*wanted);
    if (!model) return std::unexpected(failed(std::move(model.error())));
    auto conflicts = section.conflicts();
    if (!conflicts) return std::unexpected(failed(std::move(conflicts.error())));
    auto versions = section.versions();
    if (!versions) return std::unexpected(failed(std::move(versions.error())));
    auto status = section.sync_status();
    if (!status) return std::unexpected(failed(std::move(status.error())));
    // Kept for the UI thread's page readers, which must not take the section's status lock.
    auto replica = section.replica();
    if (!replica) return std::unexpected(failed(std::move(replica.error())));

    std::error_code unresolved;
    // The error_code overload gives an empty path instead of throwing when the path cannot be made
    // absolute.
    std::filesystem::path file = std::filesystem::absolute(section.path(), unresolved).lexically_normal();
    auto identity = section.identity();
    std::shared_ptr<notebook::sync_thread::Signal> signal = section.signal();

    // The values follow the declaration order of Session; `marks` is left out and starts at 0.
    return ReadSession{Session{std::move(*status), std::move(section), std::move(tabs),
                               std::move(*pages), std::move(*conflicts), std::move(*versions),
                               std::move(library), tab, std::move(*replica), std::move(file),
                               identity ? std::optional(*identity) : std::nullopt,
                               std::move(signal)},
                       *wanted, std::move(*model)};
}

void release(Session session, std::span<const std::shared_ptr<library::Library>> libraries,
             bool locks) {
    // A copy, because the job outlives `session`, which is gone once this function returns.
    const std::string path = session.current().path;
    const bool open =
        std::find(libraries.begin(), libraries.end(), session.library) != libraries.end();
    if (!locks && open) {
        // Kept on a job: the kept list's lock is shared with openers. An opener that comes first
        // finds the cache busy and takes the session from the list once it is there. Its place in
        // the list is taken now, so that two quick releases keep in the order they were made.
        const std::uint64_t place = session.library->keep_place();
        // The job takes over a share of the library, so the notebook object stays alive until the
        // section is handed back.
        spawn([library = std::move(session.library), path, place,
               section = std::move(session.section)]() mutable {
            library->keep(path, std::move(section), place);
        });
        return;
    }
    // The lambda is mutable so that it can give its section up, and push_back moves it where an
    // initializer list would copy.
    spawn([section = std::move(session.section)]() mutable {
        std::vector<notebook::session::Section> one;
        one.push_back(std::move(section));
        library::close(std::move(one));
    });
}

}  // namespace quillmere
