// Opening section sessions: a kept one handed out again, else the section's cache found or seeded
// from its file and its section thread and sync worker started. Two openers of one section meet at
// its cache: one seeds or opens it, the other finds it busy (or already made) and tries again
// until the first let it go or its deadline passed.

#include <thread>

#include "base/invariant/invariant.hpp"
#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/unicode/unicode.hpp"
#include "notebook/location/location.hpp"
#include "notebook/session/file_remote.hpp"
#include "notebook/session/sessions.hpp"
#include "onestore/section/read_only.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/library/read_only.hpp"

namespace quillmere::library {

namespace fs = std::filesystem;
namespace session = notebook::session;

namespace {

constexpr auto RETRY = std::chrono::milliseconds(50);
constexpr auto USER_DEADLINE = std::chrono::seconds(30);

// A cache another opener holds, or one it made while this attempt seeded: worth another try.
bool transient(const Error& error) {
    const auto* failed = error.notebook_error();
    if (failed == nullptr) return false;
    if (failed->is_busy()) return true;
    const auto* io = failed->io_error();
    return io != nullptr && io->kind == notebook::IoKind::AlreadyExists;
}

session::Opening opening(const std::optional<Key>& key, const std::shared_ptr<Wake>& wake) {
    session::Opening made;
    // The services' defaults: the queue's JSON codec and the store's operation writer.
    made.key = key;
    made.pass = std::make_shared<ReadOnlyPass>();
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
    std::optional<Key> key = library->unlocked(section);
    library->touch(section);
    if (!key && library->protected_(section)) {
        return std::unexpected(Error::plain(std::string(text(Sentence::PasswordProtected))));
    }
    while (true) {
        if (auto kept = library->kept_->take(section)) return std::move(*kept);
        auto attempt = library->attempt(section, key, wake);
        if (attempt) {
            if (auto signal = attempt->signal()) {
                signal->suspended.store(OFFLINE.load());
                signal->wake();
            }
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
    co_return open_by(library, section, shared, Clock::now() + USER_DEADLINE);
}

Result<session::Section> Library::attempt(std::string_view section, const std::optional<Key>& key,
                                          const std::shared_ptr<Wake>& wake) const {
    if (const auto* sentence = failure()) return std::unexpected(Error::plain(*sentence));
    if (lone()) return open_lone(opening(key, wake));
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
    auto canonical = base::os::canonical(fs::path(address_));
    if (!canonical) return std::unexpected(Error::io(canonical.error()));
    const std::string location = base::unicode::lossy_utf8(canonical->native());

    session::FileRemote reader(*canonical, {});
    auto bytes = reader.read();
    if (!bytes) return std::unexpected(failed(notebook::Error::io(std::move(bytes.error()))));
    auto image = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    auto file = onestore::section::ReadOnly::parse(image);
    if (!file) return std::unexpected(failed(notebook::Error::document(file.error())));
    auto identity = file->identity();
    if (!identity) return std::unexpected(failed(notebook::Error::document(identity.error())));

    auto folder = notebook::location::claimed(cache_, location);
    if (!folder) return std::unexpected(failed(notebook::Error::io(folder.error())));
    const fs::path cache = session::replica_file(*folder, *identity);
    if (!base::os::attributes(cache, true)) {
        // The file was opened before from a place that is gone: its cache (and its queued edits)
        // follows it here.
        auto stamp = reader.stamp();
        for (const auto& orphan : notebook::location::orphans(cache_)) {
            const fs::path candidate = session::replica_file(orphan, *identity);
            if (!stamp || !session::adoptable(candidate, *stamp)) continue;
            if (notebook::location::adopt(candidate, cache)) {
                notebook::location::tidy(orphan);
                break;
            }
        }
    }
    auto replica = session::opened_or_seeded(cache, *image, how);
    if (!replica) return std::unexpected(failed(std::move(replica.error())));
    auto started = session::Section::start(*canonical, std::move(*replica),
                                           notebook::worker::folder(*canonical, cache), how.pass,
                                           how.paused, how.notify);
    if (!started) return std::unexpected(failed(std::move(started.error())));
    return std::move(*started);
}

}  // namespace quillmere::library
