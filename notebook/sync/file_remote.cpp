/*
 * Reads, stamps and commits into one section file on the local disk, and keeps process-wide
 * records that tell this process's own changes from those of others. Publishing and confirming
 * both raise an under-way mark, do the commit, then remember the stamp the file is left with
 * before the mark drops. Those records are two maps behind one mutex, keyed by the path as given,
 * so a relative and an absolute path to one file are separate entries.
 */
#include "notebook/sync/file_remote.hpp"

#include <map>
#include <mutex>

#include "base/os/file.hpp"
#include "base/result/try.hpp"
#include "onestore/commit/commit_io.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/commit/snapshot.hpp"

namespace notebook::sync {

namespace {

// The stamps this process's own commits left, by file. Never destroyed: a sync thread may still
// publish while the process exits, after static destructors have run.
std::mutex& written_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::filesystem::path, onestore::commit::Stamp>& written_stamps() {
    static auto* stamps = new std::map<std::filesystem::path, onestore::commit::Stamp>;
    return *stamps;
}

// A count and not a flag, because commits into one file may overlap: with two running it is 2, and
// the first to end leaves 1, still under way. `begun` only grows.
struct Commits {
    std::uint64_t begun = 0;
    int under_way = 0;
};
// Under `written_lock`.
std::map<std::filesystem::path, Commits>& commits() {
    static auto* kept = new std::map<std::filesystem::path, Commits>;
    return *kept;
}

using onestore::commit::CommitError;
using onestore::commit::CommitState;
using onestore::commit::HeaderBytes;

[[nodiscard]] std::expected<HeaderBytes, CommitError> confirm_open(
    onestore::commit::FileIo& io, const onestore::commit::Stamp& stamp,
    std::span<const onestore::commit::Patch> again) {
    if (!again.empty()) {
        // The bytes are the file's own already: writing them changes nothing a reader sees, but
        // makes pages a failed flush left marked clean dirty again, so the flush below writes them.
        if (auto ok = stamp.check(io); !ok) {
            return std::unexpected(CommitError{CommitState::NotCommitted, ok.error()});
        }
        // Reached only once the stamp has matched: on a file that had moved on, these pieces would
        // overwrite newer bytes.
        for (const auto& piece : again) {
            if (auto ok = onestore::commit::write_all(io, piece.offset, piece.bytes); !ok) {
                return std::unexpected(CommitError{CommitState::NotCommitted, ok.error()});
            }
        }
        if (auto ok = io.flush(); !ok) {
            return std::unexpected(CommitError{CommitState::NotCommitted, ok.error()});
        }
    }
    RETURN_IF_ERROR(onestore::commit::confirm(io, stamp));
    HeaderBytes header{};
    auto read = onestore::commit::read_exact(
        [&io](std::uint64_t offset, std::span<std::uint8_t> buffer) {
            return io.read_at(offset, buffer);
        },
        0, header);
    // The new version is in the file; only its bytes could not be read back.
    if (!read) return std::unexpected(CommitError{CommitState::Committed, read.error()});
    return header;
}

}  // namespace

// Header and length are read one after the other, so a commit between the two reads can yield a
// stamp mixing two versions.
std::expected<onestore::commit::Stamp, IoError> stamp_file(const std::filesystem::path& path) {
    ASSIGN_OR_RETURN(auto file, base::os::File::open(path, base::os::Access::Read));
    onestore::commit::Stamp stamp;
    const base::os::File& reader = file;
    auto read = onestore::commit::read_exact(
        [&reader](std::uint64_t offset, std::span<std::uint8_t> buffer) {
            return reader.read_at(offset, buffer);
        },
        0, stamp.header);
    if (!read) return std::unexpected(read.error());
    ASSIGN_OR_RETURN(auto length, file.length());
    stamp.length = length;
    return stamp;
}

std::expected<std::vector<std::uint8_t>, IoError> FileRemote::read() {
    return onestore::commit::read_file_limited(path_, READ_LIMIT);
}

std::expected<onestore::commit::Stamp, IoError> FileRemote::stamp() {
    return stamp_file(path_);
}

std::expected<void, sync::CommitError> FileRemote::publish(
    const onestore::commit::Transaction& transaction) {
    // Declared first so that it is destroyed last: the mark still stands while `remember_written`
    // stores the new stamp. Dropped earlier, it would let a watcher meet the new bytes with the
    // old stamp and no commit running, and take the change for a foreign one.
    const CommitUnderWay under_way(path_);
    auto committed = onestore::commit::commit_file(path_, transaction);
    if (committed) remember_written();
    return committed;
}

std::expected<onestore::commit::HeaderBytes, sync::CommitError> FileRemote::confirm(
    const onestore::commit::Stamp& stamp, std::span<const onestore::commit::Patch> again) {
    const CommitUnderWay under_way(path_);
    auto io = onestore::commit::FileIo::open(path_, true);
    if (!io) return std::unexpected(CommitError{CommitState::NotCommitted, io.error()});
    auto result = confirm_open(*io, stamp, again);
    // What is remembered and returned is the outcome `finish` gives, not the one `confirm_open`
    // reached.
    auto finished = onestore::commit::FileIo::finish(std::move(*io), std::move(result));
    if (finished) remember_written();
    return finished;
}

// The file is read before the lock is taken, so slow I/O does not hold up other users of the maps.
// When it cannot be read the entry goes, and `written_here` answers false instead of matching an
// outdated stamp.
void FileRemote::remember_written() {
    auto now = stamp();
    std::lock_guard hold(written_lock());
    if (now) {
        written_stamps().insert_or_assign(path_, *now);
    } else {
        written_stamps().erase(path_);
    }
}

// A path without commits gives zero and false, and asking adds no entry. A commit that starts and
// ends between two calls still shows: `begun` goes from 3 to 4 though both report none under way,
// and `overlapped` is true.
OwnCommits own_commits(const std::filesystem::path& path) {
    std::lock_guard hold(written_lock());
    const auto found = commits().find(path);
    if (found == commits().end()) return {};
    return OwnCommits{found->second.begun, found->second.under_way > 0};
}

CommitUnderWay::CommitUnderWay(std::filesystem::path path) : path_(std::move(path)) {
    std::lock_guard hold(written_lock());
    Commits& kept = commits()[path_];
    ++kept.begun;
    ++kept.under_way;
}

// `begun` stays as it is, and the entry is kept, so later readings can still be compared with
// earlier ones.
CommitUnderWay::~CommitUnderWay() {
    std::lock_guard hold(written_lock());
    --commits()[path_].under_way;
}

// Only the latest stamp is held for a file: after a second commit that changes the stamp, the
// first one no longer matches.
bool written_here(const std::filesystem::path& path, const onestore::commit::Stamp& stamp) {
    std::lock_guard hold(written_lock());
    const auto found = written_stamps().find(path);
    return found != written_stamps().end() && found->second == stamp;
}

}  // namespace notebook::sync
