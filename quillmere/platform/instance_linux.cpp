/*
 * Decides whether this process becomes the one window of a cache folder or passes its paths to the
 * process that already is. `claim` derives a lock file and a socket from the cache path and tries
 * the lock: the winner gets a `Server` that already listens, while another process connects, sends
 * its paths and waits for one acknowledging byte. `Server::serve` must follow a won claim soon,
 * since until then clients only queue on the socket and give up after `PATIENCE`. Its thread takes
 * one client at a time and ends through the stop flag in `Shared`.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "base/crypto/aead.hpp"
#include "base/os/folder.hpp"
#include "base/os/thread.hpp"
#include "base/text/digits.hpp"
#include "base/unicode/unicode.hpp"
#include "quillmere/platform/instance.hpp"

namespace quillmere::platform::instance {

namespace {

using Clock = std::chrono::steady_clock;

// A start whose first instance is still making its socket tries again for this long.
constexpr auto REACH = std::chrono::seconds(3);
// When each try fails at once, about 60 of them fit into `REACH` (3000 / 50).
constexpr auto RETRY = std::chrono::milliseconds(50);
// A client that stops writing, or a server that never answers, is given up after this long.
constexpr auto PATIENCE = std::chrono::seconds(5);
// The server looks at its stop flag this often while it waits.
constexpr int TICK_MS = 100;
// The server's acknowledgement of a whole message.
constexpr std::uint8_t TAKEN = 1;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

// Owns one file descriptor, -1 for none. A move leaves -1 behind, so no descriptor is closed
// twice. `claim` relies on this: an early return closes the lock file and so lets the lock go.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::optional<sockaddr_un> address_of(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socket.native();
    // The closing zero byte needs room too: Linux has 108 bytes here, so a path of 107 bytes fits
    // and one of 108 is refused rather than cut short.
    if (text.size() + 1 > sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Waits until `fd` is ready for `events` or `until` passes; false on a time-out or failure.
bool ready(int fd, short events, Clock::time_point until, const std::atomic<bool>* stop = nullptr) {
    while (true) {
        if (stop != nullptr && stop->load()) return false;
        // Worked out anew each round, so interrupted waits do not push the deadline back. Less
        // than one millisecond rounds to 0 and counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, events, 0};
        // With a stop flag the wait is cut into ticks, so a stop is noticed within about 100 ms;
        // without one the whole rest is waited for at once.
        const int wait = stop != nullptr ? std::min<int>(TICK_MS, static_cast<int>(left.count()))
                                         : static_cast<int>(left.count());
        const int got = ::poll(&watched, 1, wait);
        // A hang-up or an error on the socket also counts as ready; the caller's next read or
        // write then reports it.
        if (got > 0) return true;
        if (got < 0 && errno != EINTR) return false;
    }
}

// Writes the message, ends the stream, and waits for the acknowledgement.
bool hand_over(const sockaddr_un& address, std::span<const std::uint8_t> bytes) {
    Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.fd < 0) return false;
    if (::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // One deadline for writing and the acknowledgement together, not one for each step.
    const auto until = Clock::now() + PATIENCE;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!ready(client.fd, POLLOUT, until)) return false;
        // Without MSG_NOSIGNAL, a server that closed early would end this process by SIGPIPE
        // instead of failing the call. Fewer bytes than asked may be taken, hence the running
        // offset.
        const ssize_t wrote =
            ::send(client.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    // This marks the end of the message: the server reads until it gets zero bytes and
    // acknowledges only then. The receiving side stays open for the answer.
    if (::shutdown(client.fd, SHUT_WR) != 0) return false;
    if (!ready(client.fd, POLLIN, until)) return false;
    std::uint8_t answer = 0;
    return ::recv(client.fd, &answer, 1, 0) == 1 && answer == TAKEN;
}

// The folder is this user's alone: owned by us, no rights for anyone else.
bool private_folder(const std::filesystem::path& folder) {
    struct stat seen {};
    // `lstat` does not follow a link, so a link in the folder's place fails the directory test
    // below.
    if (::lstat(folder.c_str(), &seen) != 0) return false;
    // Mode 0700 leaves 0 under the mask 077; 0750 leaves 050 and is refused.
    return S_ISDIR(seen.st_mode) && seen.st_uid == ::getuid() && (seen.st_mode & 077) == 0;
}

}  // namespace

// Lives on the heap, so the serving thread's pointer to it stays good when the `Server` is moved.
// Members go in reverse order: the socket closes before the lock is released to a successor.
struct Server::Shared {
    Descriptor lock;
    Descriptor listening;
    std::atomic<bool> stop{false};
    std::thread thread;

    // One client: its whole message, then the acknowledgement; nothing when it is refused.
    void take(int fd, const Post& post, std::uint32_t uid) {
        // The kernel fills in these credentials, so they do not depend on anything the client
        // writes.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != uid) {
            say("Refused a start handed over by another user.");
            return;
        }
        std::vector<std::uint8_t> bytes;
        // Bounds the whole message, so a client sending a byte now and then cannot hold up the
        // others for longer.
        const auto until = Clock::now() + PATIENCE;
        std::uint8_t buffer[65536];
        while (true) {
            if (!ready(fd, POLLIN, until, &stop)) return;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;
            }
            if (got == 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
            // Exactly 1,048,576 bytes still pass; one more drops the message without an
            // acknowledgement.
            if (bytes.size() > MESSAGE_LIMIT) {
                say("Dropped a start handed over with more than 1 MiB of paths.");
                return;
            }
        }
        // Posted before the acknowledgement, so a client that reads it can end knowing its paths
        // were passed on.
        post(paths_of(bytes));
        (void)::send(fd, &TAKEN, 1, MSG_NOSIGNAL);
    }

    void run(const Post& post, std::uint32_t uid) {
        base::os::name_this_thread("quillmere-instance");
        while (!stop.load()) {
            // The 24 hours are only a distant deadline: when they pass, the loop starts over.
            if (!ready(listening.fd, POLLIN, Clock::now() + std::chrono::hours(24), &stop)) {
                continue;
            }
            // Closed at the end of each round, so a refused client sees the stream end without the
            // byte it waits for.
            Descriptor client(::accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (client.fd < 0) continue;
            take(client.fd, post, uid);
        }
    }
};

Server::Server(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;

// The thread uses `shared_` through a plain pointer, so it must be joined before the members go.
// That takes about one tick, plus any `post` still running. A moved-from server has nothing to
// stop.
Server::~Server() {
    if (!shared_) return;
    shared_->stop = true;
    if (shared_->thread.joinable()) shared_->thread.join();
}

bool Server::serve(Post post, std::optional<std::uint32_t> uid) {
    // Refuses a moved-from server and a second call while the thread exists, since assigning over
    // a joinable thread would terminate the program.
    if (!shared_ || shared_->thread.joinable()) return false;
    const std::uint32_t ours = uid.value_or(static_cast<std::uint32_t>(::getuid()));
    try {
        shared_->thread = std::thread(
            [shared = shared_.get(), post = std::move(post), ours] { shared->run(post, ours); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> runtime_folder(const Environment& environment) {
    const auto set = environment("XDG_RUNTIME_DIR");
    if (!set || set->empty()) return std::nullopt;
    const std::filesystem::path base = *set;
    if (!base.is_absolute()) return std::nullopt;
    return base / "quillmere";
}

// `claim` names the lock and socket after this result, so two spellings of one folder must come
// out equal. If links cannot be resolved, only dots are tidied in the text.
std::filesystem::path canonical_cache(const std::filesystem::path& cache) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(cache, failed);
    if (failed) absolute = cache;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, failed);
    if (failed) return absolute.lexically_normal();
    // "a/" and "a" are one folder.
    if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
        resolved = resolved.parent_path();
    }
    return resolved;
}

std::string name_of(const std::filesystem::path& canonical) {
    const std::string& text = canonical.native();
    const auto digest = base::crypto::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // 16 bytes make 32 digits, so the name has 34 characters however long the cache path is, which
    // helps the socket path fit its limit.
    return "i-" + base::text::hex(std::span(digest).first(16));
}

std::vector<std::uint8_t> message(std::span<const std::string> paths) {
    // "/a" and "/b" become 7 bytes: 0, "/a", 0, "/b", 0. Without paths the single header byte
    // remains, and the server still posts an empty list.
    std::vector<std::uint8_t> bytes{0};
    for (const std::string& path : paths) {
        const std::string text = base::unicode::lossy_utf8(path);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<std::string> paths_of(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> paths;
    bool header = true;
    std::size_t start = 0;
    // Runs one step past the end to close an unfinished field. For 0, "/a", 0 the zero at 0 ends
    // the header, the zero at 3 yields "/a" from 1 to 3, and at 4 `start` is 4 too, so the loop
    // stops.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != 0) continue;
        // A last field without its zero byte still counts.
        if (i == bytes.size() && start == i) break;
        if (!header && i > start) {
            paths.push_back(base::unicode::lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(bytes.data() + start), i - start)));
        }
        header = false;
        start = i + 1;
    }
    return paths;
}

Claimed claim(const std::filesystem::path& runtime, const std::filesystem::path& cache,
              const std::vector<std::string>& paths) {
    // Checked after creation as well, since the folder may have existed before with another owner
    // or wider rights.
    if (auto made = base::os::create_private_folders(runtime); !made || !private_folder(runtime)) {
        say("Cannot use " + runtime.string() +
            " for the running Quillmere: it must be a folder of this user alone.");
        return Alone{};
    }
    const std::string name = name_of(canonical_cache(cache));
    const std::filesystem::path lock_path = runtime / (name + ".lock");
    const std::filesystem::path socket_path = runtime / name;
    const auto address = address_of(socket_path);
    if (!address) {
        say("Cannot reach the running Quillmere: " + socket_path.string() + " is too long.");
        return Alone{};
    }
    const std::vector<std::uint8_t> bytes = message(paths);
    const auto until = Clock::now() + REACH;
    while (true) {
        // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
        // open file and keep the lock after this process ends.
        Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.fd < 0) {
            say("Cannot reach the running Quillmere: " + std::string(std::strerror(errno)) + ".");
            return Alone{};
        }
        // Does not wait: a held lock means another process is first, and the paths go to it
        // instead. Only the holder may unlink the socket below, or it would cut off a running
        // instance.
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
            // First: a socket a killed instance left behind is replaced.
            (void)::unlink(socket_path.c_str());
            Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (listening.fd < 0 ||
                ::bind(listening.fd, reinterpret_cast<const sockaddr*>(&*address),
                       sizeof *address) != 0 ||
                ::listen(listening.fd, 64) != 0) {
                say("Cannot serve later starts: " + std::string(std::strerror(errno)) + ".");
                return Alone{};
            }
            auto shared = std::make_shared<Server::Shared>();
            // The lock moves along with the socket and is held as long as the server lives.
            shared->lock = std::move(lock);
            shared->listening = std::move(listening);
            return Server(std::move(shared));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            say("Cannot reach the running Quillmere: " + std::string(std::strerror(errno)) + ".");
            return Alone{};
        }
        // The next round opens and tries the lock again, so if the first instance ends meanwhile,
        // this process takes its place.
        lock.reset();
        // Another process is first; until its socket listens, the connection fails.
        if (hand_over(*address, bytes)) return HandedOver{};
        // Tested after a try, so at least one is made, and one that itself outlasts `REACH` is the
        // last.
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(RETRY);
    }
    say("Cannot reach the running Quillmere; opening another.");
    return Alone{};
}

}  // namespace quillmere::platform::instance
