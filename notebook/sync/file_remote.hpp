#pragma once

// The remote of a section file in a local folder: its bytes and its stamp, read the way the
// local storage reads them.

#include <cstdint>
#include <filesystem>

#include "notebook/sync/remote.hpp"

namespace notebook::sync {

// A section file larger than this is not read whole (the local storage's bound).
inline constexpr std::uint64_t READ_LIMIT = 268'435'456;

// The stamp of a local file: its first 1024 bytes and its length, without the format's locks.
[[nodiscard]] std::expected<onestore::commit::Stamp, IoError> stamp_file(
    const std::filesystem::path& path);

// Whether `stamp` is what this process's own last commit left in the file at `path`: a change
// of the file that a watcher sees then is this program's own.
[[nodiscard]] bool written_here(const std::filesystem::path& path,
                                const onestore::commit::Stamp& stamp);

// This process's commits into one file: how many began, and whether one is under way. A look at
// the file between two readings that differ, or taken while a commit ran, may have met a commit
// of ours half done (its stamp not yet remembered, its bytes not all written).
struct OwnCommits {
    std::uint64_t begun = 0;
    bool under_way = false;
    friend bool operator==(const OwnCommits&, const OwnCommits&) = default;
};
[[nodiscard]] OwnCommits own_commits(const std::filesystem::path& path);
[[nodiscard]] inline bool overlapped(const OwnCommits& before, const OwnCommits& after) {
    return before.under_way || after.under_way || before.begun != after.begun;
}

// Marks a commit of this process into `path` as under way for as long as it lives.
class CommitUnderWay {
  public:
    explicit CommitUnderWay(std::filesystem::path path);
    ~CommitUnderWay();
    CommitUnderWay(const CommitUnderWay&) = delete;
    CommitUnderWay& operator=(const CommitUnderWay&) = delete;

  private:
    std::filesystem::path path_;
};

class FileRemote final : public Remote {
  public:
    // `replica` is the path of the section's cache, which the sync engine uses beside the file.
    FileRemote(std::filesystem::path path, std::filesystem::path replica)
        : path_(std::move(path)), replica_(std::move(replica)) {}

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& replica() const { return replica_; }

    // Under the process-wide commit lock and the file's shared lock, checked against concurrent
    // writers; FileTooLarge past `READ_LIMIT`.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, IoError> read() override;
    // The first 1024 bytes and the length, without the format's locks.
    [[nodiscard]] std::expected<onestore::commit::Stamp, IoError> stamp() override;

    // This process commits into the file itself, under the commit lock and the file's locks.
    [[nodiscard]] bool commits_here() const override { return true; }
    // Opens the file for writing and commits; a file that does not open is NotCommitted.
    [[nodiscard]] std::expected<void, sync::CommitError> publish(
        const onestore::commit::Transaction& transaction) override;
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, sync::CommitError> confirm(
        const onestore::commit::Stamp& stamp,
        std::span<const onestore::commit::Patch> again = {}) override;

  private:
    // Keeps the stamp the file has after this process's commit.
    void remember_written();
    std::filesystem::path path_;
    std::filesystem::path replica_;
};

}  // namespace notebook::sync
