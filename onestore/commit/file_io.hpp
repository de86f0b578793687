#pragma once

// Local store files opened the way every program that shares them expects: under the one lock of
// this process, and under the one-byte range locks at 0xFFFFFFFB (shared, every opener) and
// 0xFFFFFFFD (exclusive, writers), which fail at once instead of waiting.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/os/file.hpp"
#include "onestore/commit/commit_io.hpp"

namespace onestore::commit {

inline constexpr std::uint64_t SHARED_LOCK_OFFSET = 0xFFFFFFFB;
inline constexpr std::uint64_t EXCLUSIVE_LOCK_OFFSET = 0xFFFFFFFD;

// One exclusive lock for the whole process, released from whichever thread ends the FileIo that
// holds it. A thread that asks for it while it already holds it would wait for ever: that is a
// broken invariant, not a wait.
class ProcessLock {
  public:
    void lock();
    void unlock();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::thread::id owner_;
};

// A held byte-range lock; unlocks its range when it goes (failures are ignored).
class LockGuard {
  public:
    LockGuard(std::shared_ptr<base::os::File> file, std::uint64_t offset, std::uint64_t length,
              bool exclusive)
        : file_(std::move(file)), offset_(offset), length_(length), exclusive_(exclusive) {}
    LockGuard(LockGuard&& other) noexcept = default;
    LockGuard& operator=(LockGuard&& other) noexcept;
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() { unlock(); }

    std::uint64_t offset() const { return offset_; }
    std::uint64_t length() const { return length_; }
    bool exclusive() const { return exclusive_; }

    void unlock();

  private:
    std::shared_ptr<base::os::File> file_;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
    bool exclusive_ = false;
};

// The shared lock, and for a writer the exclusive one too; WouldBlock when another opener
// conflicts. A failure leaves no lock behind.
[[nodiscard]] std::expected<std::vector<LockGuard>, base::os::Error> onenote_locks(
    const std::shared_ptr<base::os::File>& file, bool writing);

class FileIo final : public CommitIo {
  public:
    static ProcessLock PROCESS;

    // Takes PROCESS (waiting while another thread holds it), opens the existing file and takes the
    // range locks; on failure nothing stays held.
    [[nodiscard]] static std::expected<FileIo, base::os::Error> open(
        const std::filesystem::path& path, bool writing);

    FileIo(FileIo&& other) noexcept;
    FileIo& operator=(FileIo&&) = delete;
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;
    ~FileIo() override;

    // Ends the FileIo and gives back the result of the commit or confirm it was opened for.
    template <class Result>
    [[nodiscard]] static Result finish(FileIo io, Result result) {
        io.close_all();
        return result;
    }
    // Unlocks the byte ranges now; the file closes and PROCESS is released when this goes.
    void release();
    // Whether another opener holds the file for writing now (its exclusive byte).
    bool writer_holds_file();

    const std::vector<LockGuard>& locks() const { return locks_; }

    [[nodiscard]] std::expected<std::size_t, base::os::Error> read_at(
        std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    [[nodiscard]] std::expected<std::size_t, base::os::Error> write(
        std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::expected<void, base::os::Error> flush() override;
    [[nodiscard]] std::expected<void, base::os::Error> check_identity() override;

  private:
    FileIo(std::filesystem::path path, std::shared_ptr<base::os::File> file,
           base::os::Identity identity, std::vector<LockGuard> locks)
        : path_(std::move(path)),
          file_(std::move(file)),
          identity_(identity),
          locks_(std::move(locks)),
          holds_process_(true) {}
    void close_all();

    std::filesystem::path path_;
    std::shared_ptr<base::os::File> file_;
    base::os::Identity identity_;
    std::vector<LockGuard> locks_;
    bool holds_process_ = false;
};

// Commits a transaction to a local file: open for writing, commit, finish. A failed open is
// NotCommitted with the open's error.
[[nodiscard]] std::expected<void, CommitError> commit_file(const std::filesystem::path& path,
                                                           const Transaction& transaction);
// Confirms a local file the same way.
[[nodiscard]] std::expected<void, CommitError> confirm_file(const std::filesystem::path& path,
                                                            const Stamp& stamp);
// Confirms a local file after a commit of `transaction` that ended Unknown; failures stay Unknown.
[[nodiscard]] std::expected<void, CommitError> confirm_file(const std::filesystem::path& path,
                                                            const Transaction& transaction);

inline constexpr std::uint64_t NO_LIMIT = ~std::uint64_t{0};

// The whole file, read under the locks so that no commit of this process runs meanwhile, and
// checked against commits of other programs: WouldBlock when three attempts in a row saw it
// change, FileTooLarge past `limit`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, base::os::Error> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit);

}  // namespace onestore::commit
