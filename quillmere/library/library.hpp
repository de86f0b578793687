#pragma once

// One open notebook as the application holds it: the address the user opened, the name shown for
// it, the notebook session over its folder (or the sentence saying why it could not be opened, or
// no notebook at all for a lone section file), the keys of unlocked protected sections and a short
// list of section sessions kept open for reuse. The window asks it every frame about sections; jobs
// open sections through it (`open_by`, never on the UI thread).
//
// Threads and locks:
// 1. A library is built whole and then only read, except its kept sessions and keys, each behind a
//    mutex of its own; no operation holds both at once.
// 2. Sessions are closed only after the kept list's mutex is released, so a close (which waits for
//    its section thread) never blocks another user of the list.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/discover/records.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/section.hpp"
#include "notebook/task/task.hpp"
#include "quillmere/error.hpp"
#include "quillmere/library/names.hpp"
#include "quillmere/library/structure.hpp"
#include "quillmere/watch/watch.hpp"

namespace notebook::background {
class Background;
}

namespace quillmere::library {

// The library's fixed sentences.
enum class Sentence : std::uint8_t {
    PasswordProtected,
    OnShareLater,
    LiveLater,
    // sessions of shown sections
    NotInNotebook,
    NoPages,
};

std::string_view text(Sentence sentence);

// A section of a notebook that no tab shows because it cannot be read: its path, why in the
// user's words ("it's damaged or isn't a OneNote section"), and the reader's own text for the
// log.
struct Refused {
    std::string path;
    std::string why;
    std::string detail;
};

// The sentence of a notebook whose cache folder `cache` cannot be made or written (`error`).
std::string cache_refused(const std::filesystem::path& cache, const base::os::Error& error);

// The sentence of a section file opened alone that is not there (`path` as shown).
std::string missing_file(std::string_view path);

// Why an entry the listing could not open is unavailable, in the user's words.
std::string unavailable_why(const notebook::discover::Unavailable& entry);

// The sentence of a notebook without a section to show: the first section refused, named with
// why, and how many more there are ("The notebook has no sections" when none was refused).
std::string no_sections(const std::vector<Refused>& refused);

// Why a section cannot follow its file: it was opened on its own, or its notebook is not open.
inline constexpr std::string_view NOT_FOLLOWED =
    "Only a section of an open notebook folder can follow its file";
// Why a section stays where it was: its cache is synced by a worker that is not its own.
inline constexpr std::string_view SLOT_BUSY =
    "Another sync of the section is running: it goes on where the section was";

// Whether the user chose to work offline; every sync worker the library starts is told it.
extern std::atomic<bool> OFFLINE;

template <class T>
using Result = std::expected<T, Error>;

using Identity = notebook::discover::Identity;
using Key = notebook::Key;
using Clock = std::chrono::steady_clock;

// The keys of unlocked protected sections, by section identity, with their last use.
class Keys {
  public:
    std::optional<Key> get(const Identity& section) const;
    void put(const Identity& section, Key key);
    void touch(const Identity& section);
    void forget(const Identity& section);
    std::optional<Clock::time_point> last_use(const Identity& section) const;
    // Under one hold of the map, each of `sections` (path, identity) in order that has a key is
    // asked of `forget` with its idle time (none before its last use); the keys it picks are
    // dropped. Gives the paths of those dropped.
    using Forget = std::function<bool(std::string_view path, Clock::duration idle)>;
    std::vector<std::string> forget_if(
        const std::vector<std::pair<std::string, Identity>>& sections, const Forget& forget);
    // The same without waiting: none while another thread holds the map.
    std::optional<std::vector<std::string>> try_forget_if(
        const std::vector<std::pair<std::string, Identity>>& sections, const Forget& forget);
    // The monotonic clock uses are stamped by; a test's stand-in moves by itself.
    void use_clock(std::function<Clock::time_point()> clock);
    Clock::time_point now() const;
    // The map's lock, held as a job holds it; for tests of who waits on it.
    [[nodiscard]] std::unique_lock<std::mutex> hold() const { return std::unique_lock(lock_); }

  private:
    std::vector<std::string> forget_held(
        const std::vector<std::pair<std::string, Identity>>& sections, const Forget& forget);

    mutable std::mutex lock_;
    std::map<Identity, std::pair<Key, Clock::time_point>> keys_;
    std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };
};

// The wake-up a section session calls when something changed, under a mutex of its own.
struct Wake {
    std::mutex lock;
    std::function<void()> call;

    void operator()();
};

// Sessions kept for reuse, newest first. The order is the order in which they were let go of
// (`next`), not the order in which the keeping jobs ran.
class Kept {
  public:
    static constexpr std::size_t CAPACITY = 3;

    // The place of a session let go of now: later than every place given before.
    std::uint64_t next() { return ++last_; }
    // The session kept under exactly `path`, taken out.
    std::optional<notebook::session::Section> take(std::string_view path);
    // Puts (path, session) at its place (`next` when it was let go of); gives what must be closed:
    // of two sessions under the same path the one let go of first, then those pushed past the
    // capacity, oldest last.
    std::vector<notebook::session::Section> put(std::string path,
                                                notebook::session::Section session,
                                                std::uint64_t place);
    // Everything, newest first.
    std::vector<notebook::session::Section> take_all();
    std::vector<std::string> paths() const;
    // The kept sessions' sync workers. Waits for the list and each session: runs on a job.
    std::vector<std::shared_ptr<notebook::sync_thread::Signal>> signals() const;
    // The list's lock, held as a job holds it; for tests of who waits on it.
    [[nodiscard]] std::unique_lock<std::mutex> hold() const { return std::unique_lock(lock_); }

  private:
    struct Entry {
        std::string path;
        std::uint64_t place = 0;
        notebook::session::Section session;
    };

    std::atomic<std::uint64_t> last_{0};
    mutable std::mutex lock_;
    std::deque<Entry> entries_;
};

class Library {
  public:
    struct Lone {};
    // The notebook could not be opened: the sentence for the user.
    struct Failed {
        std::string sentence;
    };
    using State = std::variant<std::shared_ptr<notebook::session::Notebook>, Failed, Lone>;

    // A library with no notebook (lone), empty keys and no kept sessions.
    static Library create(std::string address, std::string name, std::filesystem::path cache);
    // Resolves an address: a local folder; "smb://" and "live://" addresses fail for now.
    static Library notebook(std::string_view address, const std::filesystem::path& cache);
    // A lone section file opened outside any notebook.
    static Library section(const std::filesystem::path& path, const std::filesystem::path& cache);
    // A fresh library over a new session of the same notebook: keys shared, nothing kept.
    static Library with(const Library& old, notebook::session::Notebook session);

    Library(Library&&) noexcept = default;
    Library& operator=(Library&&) noexcept = default;

    // The application's key of a section: the address, a line feed and the section path.
    static std::string key(std::string_view address, std::string_view section);

    const std::string& address() const { return address_; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& cache() const { return cache_; }
    const State& state() const { return state_; }
    // The open notebook session; null when failed or lone.
    const notebook::session::Notebook* session() const;
    // The failure sentence; null unless failed.
    const std::string* failure() const;
    bool lone() const { return std::holds_alternative<Lone>(state_); }

    // The section tabs of a folder of the listing ("" the notebook folder), in sidebar order; a
    // lone section's one tab whatever folder is asked for.
    std::vector<Tab> tabs(std::string_view folder) const;
    // The listing's folders breadth first from the root.
    std::vector<const notebook::discover::Folder*> folders() const;
    // The first section: folders breadth first, the recycle bin and all below it skipped.
    std::optional<std::string> first_section() const;
    // The sections that cannot be read, in the order `first_section` looks, the recycle bin
    // skipped.
    std::vector<Refused> refused() const;
    bool contains(std::string_view section) const;
    std::optional<Identity> section_identity(std::string_view section) const;
    // The identity of the entry at `path`: sections depth first, then folders breadth first.
    std::optional<Identity> entry_identity(std::string_view path) const;
    std::optional<std::uint32_t> section_color(std::string_view section) const;
    // Whether the listing records the section's contents as password-protected.
    bool protected_(std::string_view section) const;
    std::optional<Key> unlocked(std::string_view section) const;
    bool locked(std::string_view section) const;
    // Keeps the key under the section's identity; dropped when the listing does not know it.
    void keep_key(std::string_view section, Key key);
    // The section locks again: its key is dropped (for every instance sharing the keys).
    void forget_key(std::string_view section);
    void touch(std::string_view section);
    const std::shared_ptr<Keys>& keys() const { return keys_; }
    // Forgets the kept keys of the sections `forget` picks (asked with each section's path and
    // its key's idle time, folders breadth first), then closes the kept sessions of those
    // sections, each on a job of its own. Gives the paths forgotten; nothing without a notebook.
    std::vector<std::string> lock(const Keys::Forget& forget);
    // The same for the UI thread: none, and nothing forgotten, while a job holds the key map.
    std::optional<std::vector<std::string>> try_lock(const Keys::Forget& forget);

    // A running session of the section: a kept one taken out, else its cache found or seeded and
    // its section thread and sync worker started. A busy cache is tried again every 50 ms until
    // `deadline`. Runs on a job, never on the UI thread.
    [[nodiscard]] static Result<notebook::session::Section> open_by(
        const std::shared_ptr<Library>& library, std::string_view section,
        const std::shared_ptr<Wake>& wake, Clock::time_point deadline);
    // `open_by` with the wake-up wrapped and a deadline 30 seconds away, posted to a thread of its
    // own ("section open"); the task is returned at once.
    static notebook::task::Task<Result<notebook::session::Section>> open_async(
        std::shared_ptr<Library> library, std::string section, std::function<void()> wake);

    // A new session over the notebook's folder, for `with` once the program changed its files.
    [[nodiscard]] Result<notebook::session::Notebook> reopen() const;
    // The section file listed with the guidFile `identity` at another path than `from`, outside
    // the recycle bin: where a section renamed or moved by another program went.
    std::optional<std::string> moved_to(const Identity& identity, std::string_view from) const;
    // The open session `section` of the section at `from` follows it to `to` (renamed or moved
    // outside the program): the new place is checked first, inside the notebook's folder, and
    // the replica's worker slot (WouldBlock, with nothing stopped, while another worker has it);
    // then the session's sync worker stops and a new one starts over the file at `to`. The
    // replica, its queued edits and its section thread stay as they are. Failing to start there,
    // the worker starts again where it was. Local notebooks only. Blocks: runs on a job.
    [[nodiscard]] Result<void> relocate(std::string_view from, std::string_view to,
                                        const notebook::session::Section& section) const;

    // Starts the job that empties the notebook's recycle bin of what lay there more than 60
    // days; nothing without an open notebook. Once each time the application opens a notebook.
    static void purge_recycle_bin(const std::shared_ptr<const Library>& library);
    // That job's work over a fresh session at the system time `clock` (FILETIME): the lines it
    // has to say, each a failure or a section passed over. Blocks.
    [[nodiscard]] std::vector<std::string> purge(std::uint64_t clock) const;

    // Keeps a session no longer shown for reuse; what it pushes out is closed on a job. `place`
    // is `keep_place()` taken when the session was let go of, for a keep that runs on a job.
    void keep(std::string section, notebook::session::Section session);
    void keep(std::string section, notebook::session::Section session, std::uint64_t place);
    std::uint64_t keep_place() { return kept_->next(); }
    // Closes every kept session on this thread.
    void close_kept();
    // The paths of the kept sessions, newest first.
    std::vector<std::string> kept() const { return kept_->paths(); }
    const std::shared_ptr<Kept>& kept_list() const { return kept_; }
    // The notebook's structure lock, the same for every instance `with` makes of it.
    const std::shared_ptr<StructureLock>& structure() const { return structure_; }

    // A local notebook's background sync and its folder watcher, shared by every library `with`
    // makes from this one; none for a lone section or a failed notebook.
    const std::shared_ptr<notebook::background::Background>& background() const {
        return background_;
    }
    const std::shared_ptr<watch::Watch>& watcher() const { return watch_; }

  private:
    Library() = default;

    std::vector<std::pair<std::string, Identity>> listed_sections() const;
    void close_kept_of(const std::vector<std::string>& paths);

    // One attempt of `open_by` past the kept list.
    [[nodiscard]] Result<notebook::session::Section> attempt(
        std::string_view section, const std::optional<Key>& key,
        const std::shared_ptr<Wake>& wake) const;
    [[nodiscard]] Result<notebook::session::Section> open_lone(
        const notebook::session::Opening& opening) const;

    const notebook::discover::Section* find(std::string_view section) const;

    std::string address_;
    std::string name_;
    State state_ = Lone{};
    std::filesystem::path cache_;
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    std::shared_ptr<Keys> keys_ = std::make_shared<Keys>();
    std::shared_ptr<StructureLock> structure_ = std::make_shared<StructureLock>();
    std::shared_ptr<notebook::background::Background> background_;
    std::shared_ptr<watch::Watch> watch_;
};

}  // namespace quillmere::library
