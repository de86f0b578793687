// Opening section sessions: a kept one handed out again, else the notebook session (or, for a lone
// section file, `notebook::session::open_lone`) finds, adopts or seeds the section's cache and
// starts its section thread and sync worker. Two openers of one section meet at its cache: one
// seeds or opens it, the other finds it busy (or already made) and tries again until the first let
// it go or its deadline passed. That wait blocks its thread: `open_by` runs only on a job, and
// `open_async` posts it to a thread of its own.

#include <thread>

#include "base/invariant/invariant.hpp"
#include "base/os/folder.hpp"
#include "crash-report/report/report.hpp"
#include "notebook/background/background.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/session/sessions.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {

namespace fs = std::filesystem;
namespace session = notebook::session;

namespace {

constexpr auto RETRY = std::chrono::milliseconds(50);
constexpr auto USER_DEADLINE = std::chrono::seconds(30);
// The largest section file read whole to find whether it is protected.
constexpr std::uint64_t LONE_LIMIT = std::uint64_t{2} << 30;

// A cache another opener holds, or one it made while this attempt seeded: worth another try.
bool transient(const Error& error) {
    const auto* failed = error.notebook_error();
    if (failed == nullptr) return false;
    if (failed->is_busy()) return true;
    const auto* io = failed->io_error();
    return io != nullptr && io->kind == notebook::IoKind::AlreadyExists;
}

// Whether the section file at `path` is password-protected; doubt (a file that cannot be read or
// parsed) answers false.
bool protected_file(const fs::path& path) {
    auto bytes = base::os::read_whole(path, LONE_LIMIT);
    if (!bytes) return false;
    auto file = onestore::section::ReadOnly::parse(onestore::store::make_image(std::move(*bytes)));
    return file && notebook::discover::locked(*file);
}

session::Opening opening(const std::optional<Key>& key, const std::shared_ptr<Wake>& wake) {
    session::Opening made;
    // The defaults: the queue's JSON codec, the store's operation writer and the sync engine's
    // pass, which publishes queued edits to the section file.
    made.key = key;
    made.paused = OFFLINE.load();
    made.notify = [wake] {
        if (wake) (*wake)();
    };
    return made;
}

[[nodiscard]] Error failed(notebook::Error error) {
    return Error::notebook(std::move(error));
}

}  // namespace

Result<session::Section> Library::open_by(const std::shared_ptr<Library>& library,
                                          std::string_view section,
                                          const std::shared_ptr<Wake>& wake,
                                          Clock::time_point deadline) {
    quillmere_invariant(library != nullptr, "A section is opened through a library");
    quillmere_invariant(notebook::task::may_wait(), "A section is opened on a job");
    std::optional<Key> key = library->unlocked(section);
    library->touch(section);
    if (!key && library->protected_(section)) {
        return std::unexpected(Error::plain(std::string(text(Sentence::PasswordProtected))));
    }
    while (true) {
        // A kept session may have been let go of before the offline switch last changed.
        std::optional<session::Section> found = library->kept_->take(section);
        auto attempt = found ? Result<session::Section>(std::move(*found))
                             : library->attempt(section, key, wake);
        if (attempt) {
            if (auto signal = attempt->signal()) {
                signal->suspended.store(OFFLINE.load());
                signal->wake();
            }
            // Its own worker syncs it while it is open; background sync takes it back after.
            if (library->background_) library->background_->hold(section, *attempt);
            return attempt;
        }
        if (!transient(attempt.error()) || Clock::now() >= deadline) return attempt;
        std::this_thread::sleep_for(RETRY);
    }
}

notebook::task::Task<Result<session::Section>> Library::open_async(std::shared_ptr<Library> library,
                                                                   std::string section,
                                                                   std::function<void()> wake) {
    auto shared = std::make_shared<Wake>();
    shared->call = std::move(wake);
    return notebook::task::post<Result<session::Section>>(
        "section open",
        [library = std::move(library), section = std::move(section), shared] {
            return open_by(library, section, shared, Clock::now() + USER_DEADLINE);
        },
        [](const base::os::Error& refused) -> Result<session::Section> {
            return std::unexpected(Error::io(refused));
        });
}

Result<session::Section> Library::attempt(std::string_view section, const std::optional<Key>& key,
                                          const std::shared_ptr<Wake>& wake) const {
    if (const auto* sentence = failure()) return std::unexpected(Error::plain(*sentence));
    if (lone()) return open_lone(opening(key, wake));
    crash_report::conceal(section);
    auto* open = std::get<std::shared_ptr<session::Notebook>>(state_).get();
    // Checked here so that the notebook never refreshes its listing under other openers: a library
    // is relisted by building a new one.
    if (auto listed = open->section_path(section); !listed) {
        return std::unexpected(failed(std::move(listed.error())));
    }
    auto started = open->open_section(section, opening(key, wake));
    if (!started) return std::unexpected(failed(std::move(started.error())));
    return std::move(*started);
}

Result<session::Section> Library::open_lone(const session::Opening& how) const {
    auto opened = session::open_lone(fs::path(address_), cache_, how);
    if (!opened) {
        // A protected file is no damaged one; with no listing to keep its key under, it is not
        // unlocked here.
        if (opened.error().document_error() && protected_file(fs::path(address_))) {
            return std::unexpected(Error::plain(std::string(text(Sentence::PasswordProtected))));
        }
        return std::unexpected(failed(std::move(opened.error())));
    }
    return std::move(*opened);
}

}  // namespace quillmere::library
