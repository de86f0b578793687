// The prefetcher's lists and cache, and its thread over a real section.

// GCC 12 at -O3 takes the members of a base::os::Error moved through the error's std::variant
// for maybe uninitialized (they have initializers); only this file's inlining shows it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/prefetch/prefetch.hpp"
#include "quillmere/tests/support/threads.hpp"

namespace quillmere::prefetch {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t MIB = 1024 * 1024;

ExGuid page_id(std::uint32_t n) {
    ExGuid id;
    id.n = n;
    return id;
}

TEST(Recent, PutTakeAndTrimWithinCountAndWeight) {
    Recent<int, std::uint64_t> recent(32);
    for (int i = 1; i <= 32; ++i) EXPECT_TRUE(recent.put(i, 0).empty());
    // The 33rd pushes the oldest out; a key put again gives its old value first.
    EXPECT_EQ(recent.put(33, 0), std::vector<std::uint64_t>{0});
    EXPECT_FALSE(recent.contains(1));
    EXPECT_TRUE(recent.contains(2));
    EXPECT_EQ(recent.put(5, 7), std::vector<std::uint64_t>{0});
    EXPECT_EQ(recent.entries().front().first, 5);
    EXPECT_EQ(recent.take(5), 7u);
    EXPECT_EQ(recent.take(5), std::nullopt);

    struct Case {
        const char* what;
        std::vector<std::uint64_t> weights;  // oldest put first
        std::vector<std::uint64_t> evicted;  // newest first
        std::size_t left;
    };
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"three of 60 MiB keep the two newest", {60 * MIB, 61 * MIB, 62 * MIB}, {60 * MIB}, 2},
        {"one over the budget keeps nothing", {BUDGET + 1}, {BUDGET + 1}, 0},
        {"exactly the budget is kept", {BUDGET}, {}, 1},
        {"a heavy old one goes with all older", {1, huge, 2, 3}, {huge, 1}, 2},
        {"nothing weighs nothing", {0, 0, 0}, {}, 3},
    };
    for (const Case& c : cases) {
        Recent<int, std::uint64_t> scenes(32);
        int key = 0;
        for (const std::uint64_t weight : c.weights) (void)scenes.put(++key, weight);
        EXPECT_EQ(scenes.trim([](const std::uint64_t& w) { return w; }), c.evicted) << c.what;
        EXPECT_EQ(scenes.entries().size(), c.left) << c.what;
    }
}

TEST(Prefetch, AskKeepTakeAndForget) {
    std::promise<std::shared_ptr<fonts::SharedEngine>> none;
    Prefetch prefetch(none.get_future().share(), {});
    const std::string a = "/book\nA.one";
    const std::string b = "/book\nB.one";
    EXPECT_TRUE(prefetch.ask({a, page_id(1)}));
    EXPECT_FALSE(prefetch.ask({a, page_id(1)}));
    EXPECT_TRUE(prefetch.ask({a, std::nullopt}));
    for (std::uint32_t n = 100; n < 132; ++n) EXPECT_TRUE(prefetch.ask({b, page_id(n)}));
    // Pushed out by 32 newer requests: asked again.
    EXPECT_TRUE(prefetch.ask({a, page_id(1)}));

    onestore::page::Page one;
    one.title = "One";
    onestore::page::Page changed = one;
    changed.title = "One, changed";
    const auto from = std::make_shared<const onestore::page::Page>(one);
    prefetch.keep(a, page_id(1), from, PageScene{});
    // Kept: asked again it is new.
    EXPECT_TRUE(prefetch.ask({a, page_id(1)}));
    EXPECT_EQ(Prefetch::take(prefetch.kept(), a, page_id(2), one), std::nullopt);
    EXPECT_TRUE(Prefetch::take(prefetch.kept(), a, page_id(1), one));
    EXPECT_EQ(Prefetch::take(prefetch.kept(), a, page_id(1), one), std::nullopt);
    // A scene of another version of the page is not handed out, and not kept either.
    prefetch.keep(a, page_id(1), from, PageScene{});
    EXPECT_EQ(Prefetch::take(prefetch.kept(), a, page_id(1), changed), std::nullopt);
    EXPECT_EQ(Prefetch::take(prefetch.kept(), a, page_id(1), one), std::nullopt);

    prefetch.keep(a, page_id(1), from, PageScene{});
    prefetch.keep(a, page_id(2), from, PageScene{});
    prefetch.keep(b, page_id(1), from, PageScene{});
    EXPECT_TRUE(prefetch.ask({b, page_id(7)}));
    EXPECT_TRUE(prefetch.ask({a, std::nullopt}));
    // Forgetting a section leaves the other section of the same notebook alone.
    prefetch.forget(a);
    EXPECT_EQ(Prefetch::take(prefetch.kept(), a, page_id(2), one), std::nullopt);
    EXPECT_TRUE(Prefetch::take(prefetch.kept(), b, page_id(1), one));
    EXPECT_TRUE(prefetch.ask({a, std::nullopt}));
    EXPECT_FALSE(prefetch.ask({b, page_id(7)}));
}

// A job waiting for the text engine, because a load holds it or because it is still being made,
// does not keep the state from going: the destructor joins the thread while the wait goes on.
TEST(Prefetch, GoingWhileAJobWaitsForTheEngineJoinsAtOnce) {
    enum class Engine { HeldByALoad, BeingMade };
    for (const Engine engine : {Engine::HeldByALoad, Engine::BeingMade}) {
        SCOPED_TRACE(engine == Engine::HeldByALoad ? "held by a load" : "being made");
        std::promise<std::shared_ptr<fonts::SharedEngine>> made;
        const auto shared =
            std::make_shared<fonts::SharedEngine>(canvas::layout::TextEngine::create());
        std::unique_lock<std::mutex> load(shared->lock, std::defer_lock);
        if (engine == Engine::HeldByALoad) {
            load.lock();
            made.set_value(shared);
        }
        std::atomic<int> reads{0};
        std::atomic<int> redraws{0};
        std::uint64_t done = 0;
        {
            Prefetch prefetch(made.get_future().share(), [&] { ++redraws; });
            const auto waiting = [&]() -> library::Result<ReadPage> {
                ++reads;
                onestore::page::Page page;
                page.title = "Waiting";
                return ReadPage{page_id(1), std::move(page), {}};
            };
            prefetch.send(Job{Job::Page{{"/book\nA.one", page_id(1)}, waiting}});
            // The job has read its page and looked at the engine, in vain, more than once.
            while (prefetch.waits() < 3) std::this_thread::yield();
            EXPECT_EQ(testing::threads_named("prefetch"), 1);
            done = prefetch.done();
        }
        // Joined, not left behind: the thread is gone while the engine is still out of reach.
        EXPECT_EQ(testing::threads_named("prefetch"), 0);
        EXPECT_EQ(reads.load(), 1);
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(redraws.load(), 0);
        EXPECT_EQ(engine == Engine::HeldByALoad, load.owns_lock());
    }
}

TEST(Prefetch, TheThreadBuildsEachAskedPageOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const base::testing::ScratchFolder scratch;
    const fs::path file = scratch / "Loose.one";
    fs::copy(base::testing::real_fixtures() / "file-data.one", file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    auto library = std::make_shared<library::Library>(library::Library::section(file, scratch / "cache"));
    auto wake = std::make_shared<library::Wake>();
    auto opened = std::async(std::launch::async, [&] {
        return library::Library::open_by(library, library->address(), wake,
                                          library::Clock::now() + std::chrono::seconds(30));
    }).get();
    ASSERT_TRUE(opened) << opened.error().to_string();
    auto replica = opened->replica();
    ASSERT_TRUE(replica);
    std::shared_ptr<notebook::Replica> held = *replica;
    auto listed = held->pages();
    ASSERT_TRUE(listed && !listed->empty());
    const ExGuid page = listed->front().space;

    std::promise<std::shared_ptr<fonts::SharedEngine>> made;
    made.set_value(std::make_shared<fonts::SharedEngine>(canvas::layout::TextEngine::create()));
    std::atomic<int> redraws{0};
    std::atomic<int> reads{0};
    {
        Prefetch prefetch(made.get_future().share(), [&] { ++redraws; });
        const auto reader = [&] {
            return PageReader([&, held]() -> library::Result<ReadPage> {
                ++reads;
                auto model = held->page(page);
                if (!model) return std::unexpected(Error::notebook(model.error()));
                return ReadPage{page, std::move(*model), {}};
            });
        };
        const std::string key = library::Library::key(library->address(), library->address());
        prefetch.send(Job{Job::Page{{key, page}, reader()}});
        prefetch.send(Job{Job::Page{{key, page}, reader()}});
        while (prefetch.done() < 2) std::this_thread::yield();
        // The second found the first's scene: read once, woken twice.
        EXPECT_EQ(reads.load(), 1);
        EXPECT_EQ(redraws.load(), 2);
        auto model = held->page(page);
        ASSERT_TRUE(model);
        EXPECT_TRUE(Prefetch::take(prefetch.kept(), key, page, *model));
    }
    held.reset();
    auto closed = notebook::session::Section::close(std::move(*opened));
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace quillmere::prefetch
