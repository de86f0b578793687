#include "onestore/commit/file_io.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/commit/snapshot.hpp"
#include "onestore/store/header.hpp"

namespace onestore::commit {

namespace {

constexpr std::size_t PIECE = 65536;
constexpr int READ_ATTEMPTS = 3;

}  // namespace

ProcessLock FileIo::PROCESS;

void ProcessLock::lock() {
    std::unique_lock guard(mutex_);
    quillmere_invariant(!(held_ && owner_ == std::this_thread::get_id()),
                        "a thread opens one local store file at a time");
    released_.wait(guard, [this] { return !held_; });
    held_ = true;
    owner_ = std::this_thread::get_id();
}

void ProcessLock::unlock() {
    {
        const std::lock_guard guard(mutex_);
        held_ = false;
        owner_ = {};
    }
    released_.notify_one();
}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
    if (this != &other) {
        unlock();
        file_ = std::move(other.file_);
        offset_ = other.offset_;
        length_ = other.length_;
        exclusive_ = other.exclusive_;
    }
    return *this;
}

void LockGuard::unlock() {
    if (!file_) return;
    // An unlock that fails leaves the lock to the close of the file.
    static_cast<void>(file_->unlock(offset_, length_));
    file_.reset();
}

std::expected<std::vector<LockGuard>, base::os::Error> onenote_locks(
    const std::shared_ptr<base::os::File>& file, bool writing) {
    std::vector<LockGuard> locks;
    RETURN_IF_ERROR(file->try_lock(SHARED_LOCK_OFFSET, 1, base::os::LockMode::Shared));
    locks.emplace_back(file, SHARED_LOCK_OFFSET, 1, false);
    if (writing) {
        // On failure the shared guard goes with `locks` and unlocks its byte.
        RETURN_IF_ERROR(file->try_lock(EXCLUSIVE_LOCK_OFFSET, 1, base::os::LockMode::Exclusive));
        locks.emplace_back(file, EXCLUSIVE_LOCK_OFFSET, 1, true);
    }
    return locks;
}

std::expected<FileIo, base::os::Error> FileIo::open(const std::filesystem::path& path,
                                                    bool writing) {
    PROCESS.lock();
    const auto refuse = [](base::os::Error error) {
        PROCESS.unlock();
        return std::unexpected(std::move(error));
    };
    auto opened =
        base::os::File::open(path, writing ? base::os::Access::ReadWrite : base::os::Access::Read);
    if (!opened) return refuse(opened.error());
    auto identity = opened->identity();
    if (!identity) return refuse(identity.error());
    auto file = std::make_shared<base::os::File>(std::move(*opened));
    auto locks = onenote_locks(file, writing);
    if (!locks) {
        file.reset();
        return refuse(locks.error());
    }
    return FileIo(path, std::move(file), *identity, std::move(*locks));
}

FileIo::FileIo(FileIo&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      identity_(other.identity_),
      locks_(std::move(other.locks_)),
      holds_process_(std::exchange(other.holds_process_, false)) {}

FileIo::~FileIo() {
    close_all();
}

void FileIo::release() {
    for (auto& guard : locks_) guard.unlock();
    locks_.clear();
}

bool FileIo::writer_holds_file() {
    // A shared lock on the writer byte is refused while a writer holds it exclusively.
    auto probe = file_->try_lock(EXCLUSIVE_LOCK_OFFSET, 1, base::os::LockMode::Shared);
    if (!probe) return probe.error().kind == base::os::Kind::WouldBlock;
    const bool ours = std::any_of(locks_.begin(), locks_.end(), [](const LockGuard& guard) {
        return guard.offset() == EXCLUSIVE_LOCK_OFFSET;
    });
    // A reader gives the byte back; a writer's own lock stays as it was. An unlock that fails
    // leaves the byte to the close of the file, as the guards do.
    if (!ours) static_cast<void>(file_->unlock(EXCLUSIVE_LOCK_OFFSET, 1));
    return false;
}

void FileIo::close_all() {
    release();
    file_.reset();
    if (std::exchange(holds_process_, false)) PROCESS.unlock();
}

std::expected<std::size_t, base::os::Error> FileIo::read_at(std::uint64_t offset,
                                                            std::span<std::uint8_t> buffer) {
    return file_->read_at(offset, buffer);
}

std::expected<std::size_t, base::os::Error> FileIo::write(std::uint64_t offset,
                                                          std::span<const std::uint8_t> bytes) {
    return file_->write_at(offset, bytes);
}

std::expected<void, base::os::Error> FileIo::flush() {
    return file_->flush();
}

std::expected<void, base::os::Error> FileIo::check_identity() {
    auto now = base::os::identity_of(path_);
    if (!now && now.error().kind != base::os::Kind::NotFound) return std::unexpected(now.error());
    if (!now || *now != identity_) {
        return std::unexpected(io_error(base::os::Kind::Other, Sentence::FileReplaced));
    }
    return {};
}

namespace {

// The local calling order: open for writing, run, finish. A failed open reports `open_state`.
[[nodiscard]] std::expected<void, CommitError> with_writer(
    const std::filesystem::path& path, CommitState open_state,
    const std::function<std::expected<void, CommitError>(FileIo&)>& run) {
    auto io = FileIo::open(path, true);
    if (!io) return std::unexpected(CommitError{open_state, io.error()});
    auto result = run(*io);
    return FileIo::finish(std::move(*io), std::move(result));
}

}  // namespace

std::expected<void, CommitError> commit_file(const std::filesystem::path& path,
                                             const Transaction& transaction) {
    return with_writer(path, CommitState::NotCommitted,
                       [&](FileIo& io) { return transaction.commit(io); });
}

std::expected<void, CommitError> confirm_file(const std::filesystem::path& path,
                                              const Stamp& stamp) {
    return with_writer(path, CommitState::NotCommitted,
                       [&](FileIo& io) { return confirm(io, stamp); });
}

std::expected<void, CommitError> confirm_file(const std::filesystem::path& path,
                                              const Transaction& transaction) {
    // The commit before ended Unknown; a file that cannot be opened tells nothing new.
    return with_writer(path, CommitState::Unknown,
                       [&](FileIo& io) { return confirm(io, transaction); });
}

namespace {

// What a failed attempt saw.
struct Attempt {
    std::vector<std::uint8_t> head;
    std::uint64_t length = 0;
    // The header read again differed, or the file ended before it: a commit ran meanwhile.
    bool torn = false;

    friend bool operator==(const Attempt&, const Attempt&) = default;
};

// One attempt of read_file_limited: whether `image` is whole.
[[nodiscard]] std::expected<bool, base::os::Error> read_attempt(FileIo& io, std::uint64_t limit,
                                                                std::vector<std::uint8_t>& image,
                                                                Attempt& attempt) {
    image.clear();
    const ReadAt read = [&io](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return io.read_at(offset, buffer);
    };
    while (true) {
        // Never more than one byte past the limit, which tells a file that is too large.
        const std::uint64_t room =
            limit == NO_LIMIT ? PIECE : limit - std::min<std::uint64_t>(limit, image.size()) + 1;
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, room));
        const std::size_t at = image.size();
        image.resize(at + ask);
        std::expected<std::size_t, base::os::Error> got;
        do {
            got = io.read_at(at, std::span(image).subspan(at));
        } while (!got && got.error().kind == base::os::Kind::Interrupted);
        if (!got) return std::unexpected(got.error());
        if (*got > ask)
            return std::unexpected(io_error(base::os::Kind::InvalidData, Sentence::ExcessiveRead));
        image.resize(at + *got);
        if (image.size() > limit)
            return std::unexpected(base::os::Error{base::os::Kind::FileTooLarge, 0, {}});
        if (*got == 0) break;
    }
    std::array<std::uint8_t, store::HEADER_SIZE> again{};
    const std::size_t head = std::min(image.size(), store::HEADER_SIZE);
    attempt.head.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(head));
    attempt.length = image.size();
    if (auto ok = read_exact(read, 0, std::span(again).first(head)); !ok) {
        if (ok.error().kind != base::os::Kind::UnexpectedEof) return std::unexpected(ok.error());
        attempt.torn = true;
        return false;
    }
    if (!std::equal(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(head),
                    image.begin())) {
        attempt.torn = true;
        return false;
    }
    attempt.torn = false;
    const auto header = store::Header::parse(image);
    return !header || header->expected_length <= image.size();
}

}  // namespace

std::expected<std::vector<std::uint8_t>, base::os::Error> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit) {
    ASSIGN_OR_RETURN(auto io, FileIo::open(path, false));
    std::array<Attempt, READ_ATTEMPTS> attempts;
    std::vector<std::uint8_t> image;
    std::expected<std::vector<std::uint8_t>, base::os::Error> result =
        std::unexpected(base::os::Error{base::os::Kind::WouldBlock, 0, {}});
    for (auto& attempt : attempts) {
        auto whole = read_attempt(io, limit, image, attempt);
        if (!whole) {
            result = std::unexpected(whole.error());
            break;
        }
        if (*whole) {
            result = std::move(image);
            break;
        }
    }
    if (!result && result.error().kind == base::os::Kind::WouldBlock) {
        // Three reads of the same short file, none torn, and no writer holding it: it is damaged,
        // and waiting will not mend it. (A header that names a longer file is left behind only by
        // a writer that died, or one of another program that is still at work.)
        const bool unchanging =
            std::all_of(attempts.begin(), attempts.end(),
                        [&](const Attempt& a) { return !a.torn && a == attempts.front(); });
        if (unchanging && !io.writer_holds_file()) {
            result = std::unexpected(io_error(base::os::Kind::InvalidData, Sentence::FileDamaged));
        }
    }
    io.release();
    return result;
}

}  // namespace onestore::commit
