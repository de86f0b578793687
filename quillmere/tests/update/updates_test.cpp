/*
 * Runs the background update checker on a clock and a check function that the tests control, then
 * covers the texts shown for each outcome and the reading of a public key. A test moves FakeClock
 * with advance and then calls idle, which blocks until the checker's thread has done what was due
 * and sleeps again; only then are counts and status settled enough to read. Checks take their
 * results from Script's queue, and an empty queue answers that the program is up to date. The
 * clock and script are shared with the hooks, which run on the checker's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>

#include "quillmere/update/updates.hpp"

namespace quillmere::update {
namespace {

using namespace std::chrono_literals;

// Time that moves only when the test says, and knows when the checker sleeps with nothing to
// wake it.
class FakeClock final : public Clock {
  public:
    Instant now() override {
        std::lock_guard hold(lock_);
        return now_;
    }
    // `held` is the caller's lock. It is released before lock_ is taken and retaken after lock_ is
    // let go, so the two are never held together here and other threads can use the checker
    // meanwhile. The condition variable passed in is not used: waking comes through wake().
    void sleep(std::unique_lock<std::mutex>& held, std::condition_variable&,
               Instant until) override {
        held.unlock();
        {
            std::unique_lock hold(lock_);
            sleeping_ = true;
            until_ = until;
            // Tells a waiting idle() that the checker has gone to sleep.
            changed_.notify_all();
            // Wakes are counted, so one that arrives before the sleep begins is not lost: with
            // pokes_ at 1 and seen_ at 0 the wait ends at once. Several wakes before a sleep end
            // just that one sleep.
            changed_.wait(hold, [&] { return now_ >= until || pokes_ != seen_; });
            seen_ = pokes_;
            sleeping_ = false;
        }
        held.lock();
    }
    void wake() override {
        std::lock_guard hold(lock_);
        ++pokes_;
        changed_.notify_all();
    }

    // Waits until the checker sleeps with nothing due; how long it means to sleep.
    std::chrono::seconds idle() {
        std::unique_lock hold(lock_);
        // sleeping_ alone is not enough. Just after advance or wake the checker's thread may not
        // have run yet, and sleeping_ is still true. The sleep must also lie in the future and
        // every wake must have been taken. The 10 seconds are real time, a limit for a checker
        // that never settles.
        const bool settled = changed_.wait_for(
            hold, 10s, [&] { return sleeping_ && now_ < until_ && pokes_ == seen_; });
        EXPECT_TRUE(settled);
        // What is left of the sleep, not its full length: with a sleep until 10 s and the time at
        // 9 s this gives 1 s.
        return std::chrono::duration_cast<std::chrono::seconds>(until_ - now_);
    }
    // Moves the time and returns without waiting for the checker, so a test calls idle() before it
    // looks at results.
    void advance(std::chrono::seconds by) {
        std::lock_guard hold(lock_);
        now_ += by;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    Instant now_{};
    Instant until_{};
    bool sleeping_ = false;
    // Wakes asked for, and how many of them a sleep has taken; a difference means one is still
    // outstanding.
    std::uint64_t pokes_ = 0;
    std::uint64_t seen_ = 0;
};

// Checks that answer from a script, counted; a check may be held until the test lets it go.
struct Script {
    // Guards the queue, the count and the two plain flags. The atomics below are used by hooks
    // that don't take it.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::expected<Status, std::string>> outcomes;
    std::size_t checks = 0;
    bool hold = false;
    // True while a check is under way, so a test can wait until one has really begun.
    bool inside = false;
    std::atomic<std::size_t> events{0};
    std::atomic<bool> alone{true};
};

const Version NEWER = *Version::parse("2026-10-20-r53");

class UpdateChecker : public ::testing::Test {
  protected:
    Updates start(bool automatic) {
        Hooks hooks;
        hooks.clock = clock;
        // The hooks hold their own shared_ptr to the script, so it lives as long as they do, even
        // after a test puts a new one in the fixture.
        hooks.notify = [s = script] { ++s->events; };
        hooks.may_check_alone = [s = script] { return s->alone.load(); };
        hooks.check = [s = script](const std::function<void(const Status&)>& report)
            -> std::expected<Status, std::string> {
            std::unique_lock hold(s->lock);
            ++s->checks;
            s->inside = true;
            s->changed.notify_all();
            // A held check waits here with the lock released, which lets the test read the count
            // or lift the hold.
            s->changed.wait(hold, [&] { return !s->hold; });
            s->inside = false;
            if (s->outcomes.empty()) return UpToDate{};
            auto next = s->outcomes.front();
            s->outcomes.pop_front();
            // A queued Downloading stands for a check that reports a download and then fails. The
            // lock is dropped before the report, so that the checker's code does not run under the
            // script's lock.
            if (next && std::holds_alternative<Downloading>(*next)) {
                hold.unlock();
                report(*next);
                return std::unexpected(std::string(UNREACHABLE));
            }
            return next;
        };
        return Updates::start_with(automatic, std::move(hooks));
    }
    std::size_t checks() {
        std::lock_guard hold(script->lock);
        return script->checks;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(UpdateChecker, AutomaticChecksStartAfterTenSecondsThenDailyLookingHourly) {
    Updates updates = start(true);
    EXPECT_EQ(clock->idle(), 10s);
    // One second short of the first check: nothing may have run, and 1 s of the wait is left.
    clock->advance(9s);
    EXPECT_EQ(clock->idle(), 1s);
    EXPECT_EQ(checks(), 0u);
    clock->advance(1s);
    // After a check the checker sleeps an hour, not a day, and looks at each waking whether a day
    // has passed.
    EXPECT_EQ(clock->idle(), 3600s);
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(updates.status(), Status(UpToDate{}));
    EXPECT_EQ(script->events.load(), 1u);
    // 23 hourly wakings bring no check; the 24th hour, after the loop, completes the day and
    // brings the second.
    for (int hour = 1; hour < 24; ++hour) {
        clock->advance(3600s);
        EXPECT_EQ(clock->idle(), 3600s);
    }
    EXPECT_EQ(checks(), 1u);
    clock->advance(3600s);
    clock->idle();
    EXPECT_EQ(checks(), 2u);
    // Automatic checks leave nothing to show.
    EXPECT_EQ(updates.take_answer(), std::nullopt);
}

TEST_F(UpdateChecker, AskedChecksRunInEveryModeAndRestartTheDay) {
    const struct {
        const char* name;
        bool automatic;
        bool alone;
    } cases[] = {{"manual", false, true},
                 {"offline", true, false},
                 {"development", true, false},
                 {"automatic", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own clock and script, so its counts start at 0. `alone` is set before
        // the checker starts, as its thread may ask for it from then on.
        clock = std::make_shared<FakeClock>();
        script = std::make_shared<Script>();
        script->alone = c.alone;
        Updates updates = start(c.automatic);
        clock->idle();
        clock->advance(10s);
        clock->idle();
        const std::size_t alone = checks();
        EXPECT_EQ(alone, c.automatic && c.alone ? 1u : 0u);
        // A jump of a whole day brings one check, so two days on top of the first check make 3.
        // Without automatic checks the count stays 0.
        for (int day = 0; day < 2; ++day) {
            clock->advance(86'400s);
            clock->idle();
        }
        EXPECT_EQ(checks(), c.automatic && c.alone ? 3u : 0u);
        const std::size_t before = checks();
        // The ask comes half an hour into the current day, when no automatic check is due.
        clock->advance(1800s);
        updates.check_now();
        clock->idle();
        EXPECT_EQ(checks(), before + 1);
        EXPECT_EQ(updates.take_answer(), Status(UpToDate{}));
        // Taking the answer clears it, so the same outcome is not shown twice.
        EXPECT_EQ(updates.take_answer(), std::nullopt);
        // The asked check began a new day: nothing more at the old day's end.
        for (int hour = 0; hour < 23; ++hour) {
            clock->advance(3600s);
            clock->idle();
        }
        EXPECT_EQ(checks(), before + 1);
    }
}

TEST_F(UpdateChecker, AnAskDuringTheFirstWaitStartsAtOnce) {
    Updates updates = start(true);
    clock->idle();
    updates.check_now();
    // The time was never advanced, so the check came from the ask alone. It also stands in for the
    // first automatic one: the next sleep is the hourly one, not the rest of the 10 seconds.
    EXPECT_EQ(clock->idle(), 3600s);
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(updates.take_answer(), Status(UpToDate{}));
}

TEST_F(UpdateChecker, AnAskDuringACheckMakesOneMore) {
    Updates updates = start(false);
    clock->idle();
    // Set while the checker sleeps, before the ask wakes it, so the check is sure to meet the
    // hold.
    script->hold = true;
    updates.check_now();
    {
        std::unique_lock hold(script->lock);
        // Waits until the check is inside; the two asks after it would otherwise fall before the
        // check and not during it.
        ASSERT_TRUE(script->changed.wait_for(hold, 10s, [&] { return script->inside; }));
    }
    updates.check_now();
    updates.check_now();
    {
        std::lock_guard hold(script->lock);
        script->hold = false;
        script->changed.notify_all();
    }
    clock->idle();
    // Two asks during one check are merged into a single further check: 2 in all, not 3.
    EXPECT_EQ(checks(), 2u);
}

TEST_F(UpdateChecker, AFailureKeepsTheStatusAndIsAnsweredOnlyWhenAsked) {
    const Ready ready{NEWER, "/opt/q/.quillmere.update/quillmere", {}};
    // One entry for each check, in order: the first automatic one, the one a day later, and two
    // that are asked for. The third reports a download and then fails as unreachable.
    script->outcomes = {Status(ready), std::unexpected(std::string(UNREACHABLE)),
                        Status(Downloading{NEWER}), std::unexpected(std::string(REJECTED))};
    Updates updates = start(true);
    clock->idle();
    clock->advance(10s);
    clock->idle();
    EXPECT_EQ(updates.status(), Status(ready));
    // An automatic failure: nothing shown, nothing changed.
    clock->advance(86'400s);
    clock->idle();
    EXPECT_EQ(updates.status(), Status(ready));
    EXPECT_EQ(updates.take_answer(), std::nullopt);
    // A download reported by a check that then fails stays the status.
    updates.check_now();
    clock->idle();
    EXPECT_EQ(updates.status(), Status(Downloading{NEWER}));
    EXPECT_EQ(updates.take_answer(), Status(Failed{std::string(UNREACHABLE)}));
    updates.check_now();
    clock->idle();
    EXPECT_EQ(updates.take_answer(), Status(Failed{std::string(REJECTED)}));
    EXPECT_EQ(updates.status(), Status(Downloading{NEWER}));
    EXPECT_EQ(checks(), 4u);
    // The download's report and each outcome were announced.
    EXPECT_EQ(script->events.load(), 5u);
}

TEST_F(UpdateChecker, SwitchingAutomaticOnChecksAtOnce) {
    Updates updates = start(false);
    clock->idle();
    clock->advance(3600s);
    clock->idle();
    EXPECT_EQ(checks(), 0u);
    EXPECT_FALSE(updates.automatic());
    // The time does not move after this, so the check owes nothing to the 10 second wait that
    // follows a start. It counts as automatic and so leaves no answer to take.
    updates.set_automatic(true);
    clock->idle();
    EXPECT_EQ(checks(), 1u);
    EXPECT_TRUE(updates.automatic());
    EXPECT_EQ(updates.take_answer(), std::nullopt);
}

TEST(UpdateNotice, TextsOfEachOutcome) {
    const Version running = *Version::parse("2026-10-19-r52");
    Changes changes;
    changes.list = {{"2026-10-20-r53", "Faster search", Kind::Feature}};
    const auto up = notice(UpToDate{}, running);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->title, "Quillmere is up to date");
    EXPECT_EQ(up->message, "You have Quillmere build 2026-10-19 revision 52.");
    EXPECT_TRUE(up->buttons.empty());
    // Without a running version the text speaks of a development build.
    EXPECT_EQ(notice(UpToDate{}, std::nullopt)->message, "You have Quillmere development build.");

    const auto ready = notice(Ready{NEWER, "/p", changes}, running);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->title, "Update ready");
    EXPECT_EQ(ready->message,
              "Quillmere build 2026-10-20 revision 53 is ready to install. It brings 1 feature."
              "\n\nFeatures\n\u2022 Faster search");
    EXPECT_EQ(ready->buttons, (std::vector<std::string>{"Restart to Update", "Later"}));

    const auto available = notice(Available{NEWER, {}}, running);
    ASSERT_TRUE(available);
    EXPECT_EQ(available->title, "Update available");
    EXPECT_EQ(available->message,
              "Download Quillmere build 2026-10-20 revision 53 from its build folder.");
    EXPECT_EQ(available->buttons, (std::vector<std::string>{"Open Build Folder", "Later"}));

    const auto failed = notice(Failed{std::string(UNREACHABLE)}, running);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, "Couldn't check for updates");
    EXPECT_EQ(failed->message, UNREACHABLE);
    // An outcome that is not yet settled has no notice.
    EXPECT_EQ(notice(Unchecked{}, running), std::nullopt);
    EXPECT_EQ(notice(Downloading{NEWER}, running), std::nullopt);
}

TEST(UpdateKey, TheBuiltInKeyAndBrokenTexts) {
    const base::crypto::Ed25519Public key = release_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(RELEASE_KEY.size(), 113u);
    // The same key under another comment line and with CRLF line ends gives the same result, so
    // the comment is no part of the key.
    EXPECT_EQ(
        minisign_key(
            "untrusted comment: x\r\nRWRyhf3caR0do9VBjJiqrrs2aptJfHXbV1bLJhTMqllCSYcFtzULWUpp\r\n"),
        key);
    // The three failures: no second line, a second line that is not base64, and base64 too short
    // to hold a 32-byte key.
    EXPECT_EQ(minisign_key("one line only"), std::nullopt);
    EXPECT_EQ(minisign_key("comment\nnot base64!\n"), std::nullopt);
    EXPECT_EQ(minisign_key("comment\nRWRyhf3c\n"), std::nullopt);
}

}  // namespace
}  // namespace quillmere::update
