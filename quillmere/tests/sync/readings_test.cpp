// The sections' sync rows: read on a job and posted, the UI thread drawing the last rows it has;
// a held cache never stops a frame; the offline switch reaching background sync and kept sessions.

#include "quillmere/sync/readings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/sync/panel.hpp"
#include "quillmere/tabs.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::sync {
namespace {

using notebook::session::Section;
using namespace std::chrono_literals;

// A request of one flag.
Requests asking(bool Requests::*flag) {
    Requests requests;
    requests.*flag = true;
    return requests;
}


// Keeps the jobs it is given until the test runs them.
struct Held {
    std::vector<std::move_only_function<void()>> jobs;
    bool refuse = false;
    Starter starter() {
        return [this](std::move_only_function<void()> job) {
            if (refuse) return false;
            jobs.push_back(std::move(job));
            return true;
        };
    }
    void run() {
        auto taken = std::move(jobs);
        jobs.clear();
        for (auto& job : taken) job();
    }
};

// Whether `done` came true within a minute (the bound only ends a hang).
template <class F>
bool within_a_minute(F done) {
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(SyncReadings, PostsWhatChangedAndReadsOnceMoreWhenAskedMeanwhile) {
    const std::vector<Source> closed{{"A.one", "A", std::nullopt}, {"B.one", "B", std::nullopt}};
    Readings readings;
    Held held;
    int changed = 0;
    std::function<bool()> ask;
    // The frame the first post wakes asks while the job is still at work.
    ask = [&] {
        return readings.ask("nb", [&] { return closed; }, nullptr, held.starter(), [&] {
            if (++changed == 1) {
                EXPECT_TRUE(ask());
            }
        });
    };
    EXPECT_TRUE(ask());
    // Frames before the job runs start no second job; its one read covers them.
    EXPECT_TRUE(ask());
    EXPECT_TRUE(ask());
    ASSERT_EQ(held.jobs.size(), 1u);
    EXPECT_EQ(readings.rows("nb"), nullptr);
    held.run();
    // Asked during the job: it read once more; the same rows: posted once.
    EXPECT_EQ(readings.reads(), 2u);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(held.jobs.empty());
    const auto* rows = readings.rows("nb");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1].label, "B");
    EXPECT_FALSE((*rows)[0].open);
    // Never synced by the background: syncing, nothing queued.
    EXPECT_FALSE((*rows)[0].status.synced_at);
    EXPECT_EQ((*rows)[0].status.state(), 1);
    // Another notebook's rows are not these.
    EXPECT_EQ(readings.rows("other"), nullptr);

    // A refused job leaves nothing under way: the next frame starts one.
    held.refuse = true;
    EXPECT_FALSE(ask());
    held.refuse = false;
    EXPECT_TRUE(ask());
    EXPECT_EQ(held.jobs.size(), 1u);
    held.run();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(readings.reads(), 3u);
}

// Frames ask for a read spaced out on their own clock: the first for a notebook at once, then
// one a spacing after the last that asked; a frame told no is told when to come back.
TEST(SyncReadings, FramesAskSpacedOutOnTheirClock) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{std::chrono::hours(5)};
    const auto at = [&](std::chrono::milliseconds after) { return start + after; };
    Readings readings;
    struct Step {
        const char* what;
        std::string_view address;
        std::chrono::milliseconds when;
        bool due;
    };
    const Step steps[] = {
        {"the first frame", "nb", 0ms, true},
        {"the next frame", "nb", 16ms, false},
        {"just before the spacing", "nb", Readings::SPACING - 1ms, false},
        {"at the spacing", "nb", Readings::SPACING, true},
        {"another notebook at once", "other", Readings::SPACING + 1ms, true},
        {"and the first again at once", "nb", Readings::SPACING + 2ms, true},
        {"then not", "nb", Readings::SPACING + 3ms, false},
        // A clock that went back (a frame time handed in out of order) is no reason to wait.
        {"an earlier time", "nb", 0ms, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(readings.due(step.address, at(step.when)), step.due) << step.what;
    }
    EXPECT_EQ(readings.next_due(), start + Readings::SPACING);
}

struct SyncNotebook : ::testing::Test {
    base::testing::ScratchFolder scratch;
    std::shared_ptr<library::Library> lib;
    std::optional<Section> open;
    std::string path;
    bool was = library::OFFLINE.load();

    void SetUp() override {
        QUILLMERE_REQUIRE_REAL_FIXTURES();
        const auto folder = testing::study_notes(scratch.path());
        lib = std::make_shared<library::Library>(
            library::Library::notebook(folder.string(), scratch / "cache"));
        auto first = lib->first_section();
        ASSERT_TRUE(first);
        path = *first;
        auto opened = library::Library::open_by(lib, path, std::make_shared<library::Wake>(),
                                                library::Clock::now() + 30s);
        ASSERT_TRUE(opened) << opened.error().to_string();
        open.emplace(std::move(*opened));
    }
    void TearDown() override {
        library::OFFLINE.store(was);
        if (open) {
            EXPECT_TRUE(Section::close(std::move(*open)));
        }
        if (lib) lib->close_kept();
        // The read jobs hold shares of the sessions: let them end before the files go.
        EXPECT_TRUE(within_a_minute([] { return RUNNING.load() == 0; }));
    }
    std::vector<Source> listed() const {
        return sources(*lib, [&](std::string_view at) -> std::optional<Section::Probe> {
            if (open && at == path) return open->probe();
            return std::nullopt;
        });
    }
};

TEST_F(SyncNotebook, EverySectionHasARowTheOpenOneReadInFull) {
    const std::vector<Source> found = listed();
    ASSERT_GT(found.size(), 1u);
    std::size_t probed = 0;
    for (const Source& source : found) {
        EXPECT_FALSE(in_recycle_bin(source.path)) << source.path;
        EXPECT_FALSE(source.label.empty());
        probed += source.probe ? 1 : 0;
    }
    EXPECT_EQ(probed, 1u);

    Readings readings;
    Held held;
    ASSERT_TRUE(readings.ask(lib->address(), [&] { return found; }, lib->background(), held.starter(), {}));
    // Nothing is read until the job runs.
    EXPECT_EQ(readings.rows(lib->address()), nullptr);
    held.run();
    const auto* rows = readings.rows(lib->address());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), found.size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].label, found[i].label);
        EXPECT_EQ((*rows)[i].open, found[i].path == path);
    }
    auto direct = open->probe().read();
    ASSERT_TRUE(direct);
    const auto mine = std::ranges::find(*rows, path, &SectionRow::path);
    ASSERT_NE(mine, rows->end());
    EXPECT_EQ(mine->status.pending, direct->pending);
}

TEST_F(SyncNotebook, AHeldCacheNeverStopsAFrame) {
    auto replica = open->replica();
    ASSERT_TRUE(replica);
    auto& thread = *(*replica)->thread();
    Readings readings;
    const std::string address = lib->address();
    std::size_t frames = 0;
    {
        std::unique_lock hold(thread.slot.lock);
        ASSERT_TRUE(readings.ask(address, [&] { return listed(); }, lib->background(), spawned, {}));
        // What the UI thread does each frame, while the job waits for the cache.
        for (; frames < 200; ++frames) {
            EXPECT_EQ(readings.rows(address), nullptr);
            (void)readings.ask(address, [&] { return listed(); }, lib->background(), spawned, {});
        }
        EXPECT_EQ(readings.reads(), 0u);
    }
    EXPECT_EQ(frames, 200u);
    ASSERT_TRUE(within_a_minute([&] { return readings.rows(address) != nullptr; }));
    EXPECT_EQ(readings.rows(address)->size(), listed().size());
}

TEST_F(SyncNotebook, WorkOfflineReachesBackgroundSyncAndKeptSessions) {
    const auto background = lib->background();
    ASSERT_NE(background, nullptr);
    auto signal = open->signal();
    ASSERT_NE(signal, nullptr);
    // No window has it any more: kept for reuse, its worker still running.
    lib->keep(path, std::move(*open));
    open.reset();
    const std::vector backgrounds{background, background};
    const std::vector kept{lib->kept_list()};
    const Workers workers{{}, {}, backgrounds, kept};
    std::size_t jobs = 0;
    const Starter now = [&](std::move_only_function<void()> job) {
        ++jobs;
        job();
        return true;
    };
    for (int i = 0; i < 2; ++i) {
        carry_out(asking(&Requests::work_offline), workers, now);
        const bool offline = library::OFFLINE.load();
        EXPECT_EQ(offline, i == 0 ? !was : was);
        EXPECT_EQ(background->shared()->signal->suspended.load(), offline);
        EXPECT_EQ(signal->suspended.load(), offline);
    }
    EXPECT_EQ(jobs, 2u);

    // A kept session taken back after the switch changed follows it.
    library::OFFLINE.store(true);
    auto again = library::Library::open_by(lib, path, std::make_shared<library::Wake>(),
                                           library::Clock::now() + 30s);
    ASSERT_TRUE(again) << again.error().to_string();
    open.emplace(std::move(*again));
    ASSERT_EQ(open->signal(), signal);
    EXPECT_TRUE(signal->suspended.load());
}

}  // namespace
}  // namespace quillmere::sync
