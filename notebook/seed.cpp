#include "notebook/seed.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/os/file.hpp"
#include "base/result/try.hpp"
#include "notebook/images/images.hpp"
#include "notebook/schema/schema.hpp"
#include "notebook/replica.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::seeding {

namespace {

using base::os::File;
using base::os::LockMode;

// How long a seeding waits for another opener's "-lock" before it reports the cache busy.
constexpr auto LOCK_PATIENCE = std::chrono::seconds(2);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(5);

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

bool present(const std::filesystem::path& path) {
    std::error_code code;
    const auto status = std::filesystem::symlink_status(path, code);
    return !code && status.type() != std::filesystem::file_type::not_found;
}

[[nodiscard]] std::unexpected<Error> database(const sqlite::Error& error) {
    return std::unexpected(Error::database(error));
}

// Steps 5 to 10 inside one exclusive transaction of the new database.
[[nodiscard]] Result<void> fill(Connection& connection, std::span<const std::uint8_t> bytes) {
    if (auto begun = connection.execute("BEGIN EXCLUSIVE"); !begun) return database(begun.error());
    auto count = connection.query_integer("SELECT count(*) FROM sqlite_schema");
    if (!count) return database(count.error());
    auto application = connection.query_integer("PRAGMA application_id");
    if (!application) return database(application.error());
    if (*count != 0 || *application != 0) {
        return std::unexpected(Error::io(Sentence::ExistingDatabase));
    }
    // Pragmas take no parameters; the text joins two constants of this program.
    const std::string stamp = "PRAGMA application_id=" + std::to_string(schema::APPLICATION_ID) +
                              "; PRAGMA user_version=" + std::to_string(schema::VERSION) + ";";
    if (auto set = connection.execute(stamp); !set) return database(set.error());
    if (auto made = schema::create(connection); !made) return made;
    if (auto written = images::write(connection, false, bytes); !written) return written;
    if (auto committed = connection.execute("COMMIT"); !committed) {
        return database(committed.error());
    }
    return {};
}

// Writes every committed frame into the main file and empties the log; a busy or failed checkpoint
// means the main file alone is not the cache.
[[nodiscard]] Result<void> checkpoint(Connection& connection) {
    auto statement = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!statement) return database(statement.error());
    auto row = statement->step();
    if (!row) return database(row.error());
    if (!*row) return std::unexpected(Error::io(Sentence::SeedNotWritten));
    auto busy = statement->integer(0);
    if (!busy) return database(busy.error());
    if (*busy != 0) return std::unexpected(Error::io(Sentence::SeedNotWritten));
    return {};
}

// The new cache, complete and closed under its seeding name.
[[nodiscard]] Result<void> build(const std::filesystem::path& name,
                                 std::span<const std::uint8_t> bytes) {
    {
        auto file = File::create_new(name);
        if (!file) return std::unexpected(Error::io(file.error()));
        if (auto closed = file->close(); !closed) return std::unexpected(Error::io(closed.error()));
    }
    ASSIGN_OR_RETURN(auto connection, cache_connection(name));
    if (auto wal = write_ahead(connection); !wal) return wal;
    auto filled = fill(connection, bytes);
    if (!filled) {
        // The fill's failure is the one reported, and the half-built file is removed anyway.
        if (!connection.autocommit()) static_cast<void>(connection.execute("ROLLBACK"));
        return filled;
    }
    if (auto done = checkpoint(connection); !done) return done;
    if (auto closed = connection.close(); !closed) return database(closed.error());
    // SQLite closes successfully even when its own last checkpoint failed; the log then still
    // holds frames the main file lacks.
    std::error_code code;
    const auto left = std::filesystem::file_size(with_suffix(name, "-wal"), code);
    if (!code && left != 0) return std::unexpected(Error::io(Sentence::SeedNotWritten));
    return {};
}

// The cache's "-lock" held exclusively for the move; released by deleting and then closing it.
class MoveLock {
  public:
    [[nodiscard]] static Result<MoveLock> take(const std::filesystem::path& cache) {
        const auto deadline = std::chrono::steady_clock::now() + LOCK_PATIENCE;
        for (;;) {
            auto file = lock_side_file(cache, LockMode::Exclusive, true);
            if (file) return MoveLock(lock_path(cache), std::move(*file));
            if (!file.error().is_busy()) return std::unexpected(std::move(file.error()));
            // Whoever holds it has a cache there or is moving one in: ours would not be taken.
            if (present(cache)) return std::unexpected(Error::io(IoError::from_code(EEXIST)));
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::unexpected(held_while_reopening());
            }
            std::this_thread::sleep_for(LOCK_RETRY);
        }
    }

    MoveLock(MoveLock&&) noexcept = default;
    MoveLock& operator=(MoveLock&&) = delete;
    MoveLock(const MoveLock&) = delete;
    MoveLock& operator=(const MoveLock&) = delete;
    ~MoveLock() {
        if (!file_.is_open()) return;
        // A lock file left behind is only taken again by the next mover.
        static_cast<void>(base::os::remove_file(path_));
        static_cast<void>(file_.close());
    }

  private:
    MoveLock(std::filesystem::path path, File file) : path_(std::move(path)), file_(std::move(file)) {}
    std::filesystem::path path_;
    File file_;
};

// Moves the built file to the cache path without replacing anything.
[[nodiscard]] Result<void> move_into_place(const std::filesystem::path& name,
                                           const std::filesystem::path& cache,
                                           std::uint64_t build) {
    std::error_code code;
    const auto from = std::filesystem::absolute(name, code);
    if (code) return std::unexpected(Error::io(IoError::from_code(code.value())));
    RETURN_IF_ERROR(MoveLock::take(cache));
    if (present(cache)) return std::unexpected(Error::io(IoError::from_code(EEXIST)));
    // A log or journal without its database belongs to a cache that is gone; SQLite would apply
    // it to ours. Kept aside rather than deleted, so nothing is destroyed on a guess.
    const std::string kept =
        ".set-aside-" + std::to_string(base::os::process_id()) + "-" + std::to_string(build);
    for (const auto* suffix : {"-wal", "-journal"}) {
        const auto stale = with_suffix(cache, suffix);
        if (!present(stale)) continue;
        auto moved = base::os::rename_no_replace(stale, with_suffix(stale, kept));
        if (!moved) return std::unexpected(Error::io(moved.error()));
    }
    auto moved = base::os::rename_no_replace(from, cache);
    if (!moved) return std::unexpected(Error::io(moved.error()));
    return {};
}

}  // namespace

std::filesystem::path seeding_name(const std::filesystem::path& cache, std::uint64_t build) {
    return with_suffix(cache, ".creating-" + std::to_string(base::os::process_id()) + "-" +
                                  std::to_string(build));
}

Result<void> seed(const std::filesystem::path& cache, std::span<const std::uint8_t> bytes,
                  const std::optional<queue::Key>& key) {
    {
        // Validates the whole image; nothing is made for bytes that do not open.
        RETURN_IF_ERROR(
            section_thread::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), key));
    }
    const std::uint64_t build_number = BUILDS.fetch_add(1);
    const auto name = seeding_name(cache, build_number);
    auto result = build(name, bytes);
    if (result) result = move_into_place(name, cache, build_number);
    // Whatever the build left under its own name; the result says whether the cache is in place.
    for (const auto* suffix : {"", "-wal", "-shm"}) {
        static_cast<void>(base::os::remove_file(with_suffix(name, suffix)));
    }
    if (!result) return std::unexpected(explained(std::move(result.error()), cache));
    return result;
}

}  // namespace notebook::seeding

namespace notebook {

Result<void> Replica::seed(const std::filesystem::path& path, std::span<const std::uint8_t> section,
                           const std::optional<Key>& key) {
    return seeding::seed(path, section, key);
}

}  // namespace notebook
