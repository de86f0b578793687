#pragma once

// The update checker: one thread, "updates", that looks at the update site about once a day (or
// at once when asked), lets the check fetch, verify and stage a newer build, and publishes the
// outcome as a status the rest of the program only reads. Its thread never ends; it holds the
// mutex only to decide, to store an outcome and to post the event, never during network or file
// work.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/sign.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/update/check.hpp"

namespace quillmere::update {

inline constexpr std::chrono::seconds FIRST_CHECK{10};
inline constexpr std::chrono::seconds CHECK_EVERY{86'400};
inline constexpr std::chrono::seconds LOOK_EVERY{3'600};

// The release signer's public key as minisign writes it. Its private half is never here.
inline constexpr std::string_view RELEASE_KEY =
    "untrusted comment: minisign public key A31D1D69DCFD8572\n"
    "RWRyhf3caR0do9VBjJiqrrs2aptJfHXbV1bLJhTMqllCSYcFtzULWUpp\n";

// The 32-byte key of a minisign public key text: its second line in base64, less the algorithm
// tag and the key id; none when the text holds none.
std::optional<base::crypto::Ed25519Public> minisign_key(std::string_view text);
// The built-in key; a text without one ends the program.
base::crypto::Ed25519Public release_key();

// Monotonic time and bounded sleeps of the checker; tests drive one of their own.
class Clock {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    // Sleeps with `held` released until `until` or a wake-up; it may return early.
    virtual void sleep(std::unique_lock<std::mutex>& held, std::condition_variable& woken,
                       Instant until) = 0;
    // Called after the checker was woken (its condition variable already notified).
    virtual void wake() {}
};

std::shared_ptr<Clock> system_clock();

// The record the mutex guards.
struct Shared {
    Status status = Unchecked{};
    // The outcome of the last check the user asked for, until the UI thread shows it.
    std::optional<Status> answer;
    bool automatic = false;
    bool requested = false;
    // A wake-up not yet taken by the thread.
    bool woken = false;
};

// What the thread works with; the checker's own for a real run.
struct Hooks {
    std::function<std::expected<Status, std::string>(
        const std::function<void(const Status&)>& report)>
        check;
    // Tells the UI thread that the status or the answer changed; called with the mutex held.
    std::function<void()> notify;
    std::shared_ptr<Clock> clock;
    // Whether checks may start by themselves: a release build, not offline.
    std::function<bool()> may_check_alone;
};

// A dialog telling the user a check's outcome: without buttons an alert, else a question whose
// first button acts (restart, or open the build folder) and whose last is "Later".
struct Notice {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};
// None for an outcome that shows nothing (`Unchecked`, `Downloading`).
std::optional<Notice> notice(const Status& answer, const std::optional<Version>& running);

class Updates {
  public:
    // Starts the thread with the checker's own hooks: the site's download, this machine's
    // archive, the running build and program, events through `proxy`.
    static Updates start(bool automatic, platform::Proxy proxy,
                         const base::crypto::Ed25519Public& key);
    static Updates start_with(bool automatic, Hooks hooks);

    // Asks for a check now; its outcome is also kept as the answer to show.
    void check_now() const;
    Status status() const;
    // The answer waiting to be shown, taken.
    std::optional<Status> take_answer() const;
    bool automatic() const;
    void set_automatic(bool on) const;

  private:
    struct Inner;
    explicit Updates(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    void wake() const;
    std::shared_ptr<Inner> inner_;
};

}  // namespace quillmere::update
