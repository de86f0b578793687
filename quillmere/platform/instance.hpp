#pragma once

// One window per cache folder. The first start with a cache folder takes a lock on a file in the
// user's runtime folder and listens on a local socket beside it; a later start with the same
// folder writes the paths it was asked to open into that socket and ends, and the running window
// opens them and comes forward.
//
// Rules of the hand-over:
// 1. The lock decides who is first ("flock" on "i-{hash}.lock"): it goes with the process, so a
//    killed first instance leaves the next start first, and its stale socket is replaced.
// 2. The runtime folder is the user's own (0700, owned by this user), and the server also refuses
//    any peer whose user id is not ours.
// 3. A message is at most `MESSAGE_LIMIT` bytes; a longer one is dropped whole.
// 4. A client counts as handed over only once the server acknowledged the whole message, so a
//    start is never lost between two processes: without the acknowledgement it opens a window of
//    its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmere/platform/folders.hpp"

namespace quillmere::platform::instance {

inline constexpr std::size_t MESSAGE_LIMIT = std::size_t{1} << 20;

// "quillmere" in $XDG_RUNTIME_DIR; none when it is unset or not absolute.
std::optional<std::filesystem::path> runtime_folder(const Environment& environment);

// The cache folder as its instance knows it: absolute, links and dots resolved as far as it
// exists. Letter case is kept: two folders that differ in case are two folders.
std::filesystem::path canonical_cache(const std::filesystem::path& cache);

// "i-" and the first 32 hexadecimal digits of the SHA-256 of the canonical path's bytes.
std::string name_of(const std::filesystem::path& canonical);

// A header field (empty) and one field per path, each followed by a zero byte.
std::vector<std::uint8_t> message(std::span<const std::string> paths);
// The paths of a message: the fields after the header, empty ones dropped, invalid UTF-8
// replaced.
std::vector<std::string> paths_of(std::span<const std::uint8_t> bytes);

// The first instance's socket, listened on from `serve` until it goes.
class Server {
  public:
    using Post = std::function<void(std::vector<std::string> paths)>;

    Server(Server&&) noexcept;
    Server& operator=(Server&&) noexcept;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Stops serving and lets the lock go.
    ~Server();

    // Serves on a thread of its own, handing each client's paths to `post` there. Peers of
    // another user id than `uid` are refused (ours unless a test names another). False when the
    // thread could not start.
    [[nodiscard]] bool serve(Post post, std::optional<std::uint32_t> uid = std::nullopt);

    struct Shared;
    explicit Server(std::shared_ptr<Shared> shared);

  private:
    std::shared_ptr<Shared> shared_;
};

// The paths went to the running instance.
struct HandedOver {};
// No instance could be reached or made: this process goes on alone (the reason is on standard
// error).
struct Alone {};
using Claimed = std::variant<HandedOver, Server, Alone>;

// The client and the first instance: hands `paths` to the instance of `cache` in `runtime`, or
// becomes it.
Claimed claim(const std::filesystem::path& runtime, const std::filesystem::path& cache,
              const std::vector<std::string>& paths);

}  // namespace quillmere::platform::instance
