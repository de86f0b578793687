// The background handle: what `watch`, `hold`, `touched`, `status`, `wake` and `stop` do to the
// shared state. The thread is held in its first connect, so it leaves the schedule alone.

#include <gtest/gtest.h>

#include <atomic>

#include "notebook/session/section.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/tests/background/support.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::background {
namespace {

using namespace testing;
using notebook::testing::ScriptedPass;

// A place whose connect waits until it is let go, then fails.
class Held final : public Place {
  public:
    [[nodiscard]] std::expected<std::unique_ptr<Connected>, IoError> connect(
        std::uint64_t) override {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return open_; });
        return std::unexpected(IoError{IoKind::NotFound, 0, "let go"});
    }
    void let_go() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

class HandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Options options;
        options.pass = pass;
        options.clock = clock;
        options.notify = [this] { ++notified; };
        auto owned = std::make_unique<Held>();
        place = owned.get();
        auto started = Background::start(std::move(owned), false, std::move(options));
        ASSERT_TRUE(started.has_value()) << started.error();
        background = std::move(*started);
        ASSERT_TRUE(clock->settle());
    }
    void TearDown() override {
        if (!background) return;
        place->let_go();
        background->stop();
    }

    template <class Look>
    auto under_lock(Look look) {
        std::lock_guard guard(background->shared()->lock);
        return look(background->shared()->watched);
    }

    Book book;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedPass> pass = std::make_shared<ScriptedPass>();
    std::unique_ptr<Background> background;
    Held* place = nullptr;
    std::atomic<int> notified{0};
};

// A second `watch` keeps each kept watch's history and takes only the new cache path and image;
// new watches are spread 100 ms apart from the call, and dropped ones go.
TEST_F(HandleTest, WatchKeepsHistoryAndSpreadsNewSections) {
    const Instant t = clock->now();
    background->watch(book.items({"A.one", "B.one", "C.one"}));
    under_lock([&](Watched& watched) {
        ASSERT_EQ(watched.watches.size(), 3u);
        EXPECT_EQ(watched.watches[0].due, t);
        EXPECT_EQ(watched.watches[1].due, t + 100ms);
        EXPECT_EQ(watched.watches[2].due, t + 200ms);
        Watch& b = watched.watches[1];
        b.due = t + 1h;
        b.stamp = Stamp{};
        b.synced = 5;
        b.error = IoError{IoKind::NotFound, 0, "gone"};
        b.queued = 4;
        b.unchanged = true;
        b.touched = true;
    });
    clock->advance(1s);
    auto items = book.items({"B.one", "D.one", "C.one", "E.one"});
    items[0].replica = book.caches / "elsewhere.sqlite";
    items[0].bytes = Bytes(1024, 9);
    background->watch(std::move(items));
    under_lock([&](Watched& watched) {
        std::vector<std::string> locations;
        for (const auto& watch : watched.watches) locations.push_back(watch.location);
        EXPECT_EQ(locations, (std::vector<std::string>{"B.one", "D.one", "C.one", "E.one"}));
        const Watch& b = watched.watches[0];
        EXPECT_EQ(b.due, t + 1h);
        EXPECT_EQ(b.stamp, Stamp{});
        EXPECT_EQ(b.synced, 5u);
        EXPECT_EQ(b.error, (IoError{IoKind::NotFound, 0, "gone"}));
        EXPECT_EQ(b.queued, 4u);
        EXPECT_TRUE(b.unchanged);
        EXPECT_TRUE(b.touched);
        EXPECT_EQ(b.cache, book.caches / "elsewhere.sqlite");
        EXPECT_EQ(b.image, Bytes(1024, 9));
        EXPECT_EQ(watched.watches[1].due, t + 1s);
        EXPECT_EQ(watched.watches[2].due, t + 200ms);
        EXPECT_EQ(watched.watches[3].due, t + 1s + 100ms);
    });
}

// A change report names a watched file whatever its slashes and letter case, or a folder above
// watched files (listed again then); anything else only wakes the thread and the observer.
TEST_F(HandleTest, TouchedPathsMakeSectionsDueOrFoldersRescanned) {
    background->watch(book.items({"Notes/A.one", "Notes/Deep/B.one", "C.one"}));
    std::vector<std::vector<std::string>> observed;
    {
        std::lock_guard guard(background->shared()->observer_lock);
        background->shared()->observer = [&](const std::vector<std::string>& paths) {
            observed.push_back(paths);
        };
    }
    const Instant t = clock->now();
    under_lock([&](Watched& watched) {
        for (auto& watch : watched.watches) {
            watch.due = t + 1h;
            watch.unchanged = true;
        }
    });

    background->shared()->touched({"/notes/a.ONE/", "Other/x.one", "Notes/Deep", "Note"});
    under_lock([&](Watched& watched) {
        EXPECT_EQ(watched.watches[0].due, t + 1s);
        EXPECT_TRUE(watched.watches[0].touched);
        EXPECT_FALSE(watched.watches[0].unchanged);
        EXPECT_EQ(watched.watches[1].due, t + 1h);
        EXPECT_TRUE(watched.watches[1].unchanged);
        EXPECT_EQ(watched.touched_paths, std::set<std::string>{"Notes/Deep"});
        EXPECT_EQ(watched.rescan_due, t + 1s);
        watched.touched_paths.clear();
        watched.rescan_due.reset();
        // A shared notebook's host reports quickly.
        watched.touch_delay = 20ms;
    });
    background->shared()->touched({"C.one"});
    background->shared()->touched({"Elsewhere/"});
    under_lock([&](Watched& watched) {
        EXPECT_EQ(watched.watches[2].due, t + 20ms);
        // Naming a section never lists its folder again.
        EXPECT_TRUE(watched.touched_paths.empty());
        EXPECT_EQ(watched.rescan_due, std::nullopt);
    });
    EXPECT_EQ(
        observed,
        (std::vector<std::vector<std::string>>{
            {"/notes/a.ONE/", "Other/x.one", "Notes/Deep", "Note"}, {"C.one"}, {"Elsewhere/"}}));
}

TEST(Reports, ALostReportFromAnEarlierConnectionLeavesTheNewOneAlone) {
    auto [signal, wake] = sync_thread::Signal::create();
    auto shared = std::make_shared<Shared>(signal, std::make_shared<FakeClock>());
    const std::weak_ptr<Shared> weak = shared;
    shared->watched.generation = 3;
    Reports(weak, 2).lost();
    EXPECT_FALSE(shared->watched.reset);
    EXPECT_TRUE(wake.try_receive().first.has_value());
    Reports(weak, 3).lost();
    EXPECT_TRUE(shared->watched.reset);
    EXPECT_TRUE(wake.try_receive().first.has_value());
    shared.reset();
    // A handle that outlives its background does nothing.
    Reports(weak, 3).lost();
    Reports(weak, 3).touched({"A.one"});
    EXPECT_FALSE(wake.try_receive().first.has_value());
}

TEST_F(HandleTest, StopTwiceReturnsAtOnceTheSecondTime) {
    background->stop();
    const auto before = std::chrono::steady_clock::now();
    background->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    background.reset();
}

// An open section's row shows the section's own state: its worker's last sync, its cache's
// count (or why the cache is not open) and its worker's last error; once the section is gone the
// release makes the watch due at once and the row falls back to what the thread recorded.
TEST_F(HandleTest, StatusOfAHeldSectionIsItsOwnUntilItsStateIsGone) {
    book.section("Open.one");
    book.seed("Open.one", 2);
    background->watch(book.items({"Open.one", "Closed.one"}));
    under_lock([](Watched& watched) {
        watched.watches[1].synced = 7;
        watched.watches[1].queued = 3;
        watched.watches[0].queued = 99;
        watched.watches[0].due = Instant{} + 2000h;
        watched.watching = true;
    });
    auto replica = Replica::open_with(book.cache_of("Open.one"), std::nullopt, {});
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto section = session::Section::start(
        book.root / "Open.one", *replica,
        sync_thread::folder(book.root / "Open.one", book.cache_of("Open.one")), pass, true, {});
    ASSERT_TRUE(section.has_value()) << section.error();
    std::weak_ptr<section_thread::Thread> thread = (*replica)->thread();
    replica->reset();

    background->hold("Open.one", *section);
    EXPECT_TRUE(section->signal()->watched.load());
    auto rows = background->status();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Status{"Open.one", std::nullopt, std::nullopt, 2}));
    EXPECT_EQ(rows[1], (Status{"Closed.one", 7, std::nullopt, 3}));

    // The worker's last failure, while the cache is open.
    const IoError unreachable{IoKind::NotFound, 2, "The section file can't be reached"};
    static_cast<void>(session::Sessions::live(*section)->shared->reach->store(unreachable));
    EXPECT_EQ(background->status()[0], (Status{"Open.one", std::nullopt, unreachable, 2}));

    section->signal()->synced.store(42);
    {
        auto held = section->replica();
        ASSERT_TRUE(held.has_value());
        (*held)->thread()->unwritten.store(1);
        notebook::testing::make_reopening(*(*held)->thread());
    }
    rows = background->status();
    EXPECT_EQ(rows[0], (Status{"Open.one", 42,
                               IoError{IoKind::Other, 0, "The cache reopens once it can"}, 3}));
    {
        auto held = section->replica();
        ASSERT_TRUE(held.has_value());
        (*held)->thread()->unwritten.store(0);
        notebook::testing::make_failed(*(*held)->thread(), "The disk went away");
    }
    EXPECT_EQ(background->status()[0],
              (Status{"Open.one", 42, IoError{IoKind::Other, 0, "The disk went away"}, 0}));

    const Instant closed_at = clock->now();
    ASSERT_TRUE(session::Section::close(std::move(*section)).has_value());
    ASSERT_TRUE(notebook::testing::eventually([&] { return thread.expired(); }));
    EXPECT_EQ(background->status()[0], (Status{"Open.one", std::nullopt, std::nullopt, 99}));
    under_lock([&](Watched& watched) {
        EXPECT_EQ(watched.watches[0].held, std::nullopt);
        EXPECT_EQ(watched.watches[0].due, closed_at);
    });
}

// `wake` makes everything due now, sooner only: a watch due earlier keeps its time.
TEST_F(HandleTest, WakeMakesEveryWatchDueNow) {
    background->watch(book.items({"A.one", "B.one"}));
    const Instant t = clock->now();
    under_lock([&](Watched& watched) {
        watched.watches[0].due = t + 1h;
        watched.watches[0].unchanged = true;
        watched.watches[1].due = t - 1s;
    });
    background->wake();
    EXPECT_TRUE(background->shared()->signal->woken.load());
    under_lock([&](Watched& watched) {
        EXPECT_EQ(watched.watches[0].due, t);
        EXPECT_FALSE(watched.watches[0].unchanged);
        EXPECT_EQ(watched.watches[1].due, t - 1s);
    });
}

}  // namespace
}  // namespace notebook::background
