/*
 * Runs update checks on a detached thread and turns their outcomes into dialog texts. The loop in
 * `start_with` sleeps, decides under the mutex whether a check is due, runs it with the mutex
 * released, then stores the result and posts a notification. Callers touch only the shared record:
 * they set a flag, wake the thread, or read what it stored. `start` supplies the real download,
 * clock and event hooks, and `start_with` takes them ready made.
 */
#include "quillmere/update/updates.hpp"

#include <utility>

#include "base/base64/base64.hpp"
#include "base/invariant/invariant.hpp"
#include "base/os/thread.hpp"
#include "quillmere/events.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/platform/programs.hpp"
#include "quillmere/update/download.hpp"
#include "quillmere/update/stage.hpp"

namespace quillmere::update {

namespace {

constexpr std::size_t KEY_RECORD_PREFIX = 10;
// The system's usual default: the check runs the HTTPS client and the JSON reader.
constexpr std::size_t CHECKER_STACK = 8 * 1024 * 1024;

class SystemClock final : public Clock {
  public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::unique_lock<std::mutex>& held, std::condition_variable& woken,
               Instant until) override {
        // May return early, on a notify or spuriously; `sleep_until` loops over the flag and the
        // time to cover that.
        woken.wait_until(held, until);
    }
};

}  // namespace

// Takes the second line without its line ending, so a final newline or a CRLF text does no harm. A
// text of one line gives none.
std::optional<base::crypto::Ed25519Public> minisign_key(std::string_view text) {
    const std::size_t first = text.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(first + 1);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto bytes = base::base64::decode(line);
    // The decoded record is 10 bytes of prefix and then the key, so 42 bytes is the least that
    // holds a 32-byte key. Bytes after the key are ignored.
    if (!bytes || bytes->size() < KEY_RECORD_PREFIX + base::crypto::ED25519_KEY) {
        return std::nullopt;
    }
    base::crypto::Ed25519Public key{};
    std::copy_n(bytes->begin() + KEY_RECORD_PREFIX, key.size(), key.begin());
    return key;
}

base::crypto::Ed25519Public release_key() {
    const std::optional<base::crypto::Ed25519Public> key = minisign_key(RELEASE_KEY);
    quillmere_invariant(key.has_value(), "minisign.pub holds a key");
    return *key;
}

std::shared_ptr<Clock> system_clock() {
    return std::make_shared<SystemClock>();
}

// `Ready` and `Available` put the acting button first because the caller acts on index 0.
// `Unchecked` and `Downloading` match no branch and fall through to none.
std::optional<Notice> notice(const Status& answer, const std::optional<Version>& running) {
    if (std::holds_alternative<UpToDate>(answer)) {
        return Notice{"Quillmere is up to date", "You have " + describe(running) + ".", {}};
    }
    if (const auto* ready = std::get_if<Ready>(&answer)) {
        return Notice{"Update ready",
                      described("Quillmere " + ready->version.display() + " is ready to install.",
                                ready->changes),
                      {"Restart to Update", "Later"}};
    }
    if (const auto* available = std::get_if<Available>(&answer)) {
        return Notice{"Update available",
                      described("Download Quillmere " + available->version.display() +
                                    " from its build folder.",
                                available->changes),
                      {"Open Build Folder", "Later"}};
    }
    if (const auto* failed = std::get_if<Failed>(&answer)) {
        return Notice{"Couldn't check for updates", failed->message, {}};
    }
    return std::nullopt;
}

// Owned jointly by the `Updates` handles and the checker's thread, so it outlives whichever goes
// first. `lock` guards `shared`; `hooks` is filled in before the thread starts and is read
// afterwards without the lock.
struct Updates::Inner {
    std::mutex lock;
    std::condition_variable woken;
    Shared shared;
    Hooks hooks;
};

namespace {

// Sleeps until `until` or a wake-up, whichever comes first, and takes the wake-up.
void sleep_until(Clock& clock, std::unique_lock<std::mutex>& held, std::condition_variable& cv,
                 Shared& shared, Clock::Instant until) {
    while (!shared.woken && clock.now() < until) clock.sleep(held, cv, until);
    // Testing the flag before each sleep means a wake-up that came while a check ran is not lost:
    // the next sleep ends at once. Clearing it here, with the mutex held, takes that wake-up
    // exactly once.
    shared.woken = false;
}

bool failed(const Status& status) {
    return std::holds_alternative<Failed>(status);
}

}  // namespace

Updates Updates::start_with(bool automatic, Hooks hooks) {
    auto inner = std::make_shared<Inner>();
    inner->shared.automatic = automatic;
    inner->hooks = std::move(hooks);
    auto started = base::os::spawn_detached(CHECKER_STACK, [inner] {
        base::os::name_this_thread("updates");
        Clock& clock = *inner->hooks.clock;
        Shared& shared = inner->shared;
        // Handed to the check for progress on the way. It takes the mutex itself, so it may only
        // be called while the thread has released it.
        const auto report = [&inner](const Status& status) {
            std::lock_guard hold(inner->lock);
            // A failure is not stored as the status, so an earlier result such as `Ready` stays
            // visible after a later check fails.
            if (!failed(status)) inner->shared.status = status;
            inner->hooks.notify();
        };
        std::unique_lock held(inner->lock);
        // A request made within the first ten seconds cuts this wait short.
        sleep_until(clock, held, inner->woken, shared, clock.now() + FIRST_CHECK);
        std::optional<Clock::Instant> last;
        while (true) {
            // Taken before the check starts: a request that arrives during the check sets the flag
            // again and gets a check of its own afterwards.
            const bool asked = std::exchange(shared.requested, false);
            bool due = asked;
            // Without a request, a check needs the setting, the hook's consent and a day since the
            // last one. For example, after a check at hour 0 the look at hour 5 does nothing, and
            // a look at or after hour 24 checks again. `last` is empty at first, so the first look
            // that is allowed to check does so.
            if (shared.automatic && inner->hooks.may_check_alone()) {
                due = due || !last || clock.now() - *last >= CHECK_EVERY;
            }
            if (due) {
                held.unlock();
                // Set before the check and whatever its outcome, so a failed check also waits the
                // full day unless the user asks.
                last = clock.now();
                auto outcome = inner->hooks.check(report);
                Status result = outcome ? std::move(*outcome) : Status(Failed{outcome.error()});
                held.lock();
                // Only a requested check leaves an answer, failures included; the thread's own
                // checks stay silent. Copied here because the next line moves `result` away.
                if (asked) shared.answer = result;
                if (!failed(result)) shared.status = std::move(result);
                inner->hooks.notify();
            }
            sleep_until(clock, held, inner->woken, shared, clock.now() + LOOK_EVERY);
        }
    });
    quillmere_invariant(started.has_value(), "the update checker's thread starts");
    return Updates(std::move(inner));
}

Updates Updates::start(bool automatic, platform::Proxy proxy,
                       const base::crypto::Ed25519Public& key) {
    const std::optional<Version> build = running();
    // A development build has no program path to offer, so `install` stays empty for it.
    const std::optional<std::filesystem::path> program =
        build ? platform::program_path() : std::nullopt;
    Hooks hooks;
    // Captures copies, since the hook runs on the checker's thread long after `start` has
    // returned.
    hooks.check = [key, build, program](const std::function<void(const Status&)>& report) {
        Check look;
        look.fetch = download;
        look.site = site();
        look.archive_name = std::string(ARCHIVE_NAME);
        look.running = build;
        look.key = key;
        look.install = program;
        look.report = report;
        return check(look);
    };
    // Only posts an event. It runs with the mutex held, so calling back into `Updates` from here
    // would deadlock.
    hooks.notify = [proxy = std::move(proxy)] { (void)proxy.send(UserEvent{UserEvent::Update{}}); };
    hooks.clock = system_clock();
    hooks.may_check_alone = [alone = build.has_value()] {
        return alone && !library::OFFLINE.load();
    };
    return start_with(automatic, std::move(hooks));
}

// The caller must hold the mutex: the flag is part of the shared record, and setting it under the
// lock keeps the notification from falling between the thread's test and its sleep.
void Updates::wake() const {
    inner_->shared.woken = true;
    inner_->woken.notify_all();
}

void Updates::check_now() const {
    {
        std::lock_guard hold(inner_->lock);
        inner_->shared.requested = true;
        wake();
    }
    // Called with the mutex released, so the checker can already run while the clock handles the
    // wake-up.
    inner_->hooks.clock->wake();
}

Status Updates::status() const {
    std::lock_guard hold(inner_->lock);
    return inner_->shared.status;
}

std::optional<Status> Updates::take_answer() const {
    std::lock_guard hold(inner_->lock);
    // Leaves the slot empty, so each answer is handed out once. A newer answer replaces one not
    // yet taken.
    return std::exchange(inner_->shared.answer, std::nullopt);
}

bool Updates::automatic() const {
    std::lock_guard hold(inner_->lock);
    return inner_->shared.automatic;
}

// Waking the thread makes it decide anew at once: switching checks on starts one immediately if
// none ran in the last day, instead of at the next hourly look.
void Updates::set_automatic(bool on) const {
    {
        std::lock_guard hold(inner_->lock);
        inner_->shared.automatic = on;
        wake();
    }
    inner_->hooks.clock->wake();
}

}  // namespace quillmere::update
