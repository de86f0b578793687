// The thread "notebook-background" over real notebook folders, real section files and real caches,
// on a clock the test moves: connecting and listing, the section step, how outcomes schedule the
// next look, open sections, suspending and stopping.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/result/try.hpp"
#include "notebook/background/discovered.hpp"
#include "notebook/open.hpp"
#include "notebook/session/section.hpp"
#include "notebook/tests/background/support.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::background {
namespace {

using namespace testing;
using notebook::testing::eventually;
using notebook::testing::ScriptedPass;

// The local folder, counting its connects.
class Counting final : public Place {
  public:
    Counting(fs::path root, bool watched, std::shared_ptr<std::atomic<int>> connects)
        : inner_(std::move(root), watched), connects_(std::move(connects)) {}
    [[nodiscard]] std::expected<std::unique_ptr<Connected>, IoError> connect(
        std::uint64_t generation) override {
        ++*connects_;
        return inner_.connect(generation);
    }

  private:
    Folder inner_;
    std::shared_ptr<std::atomic<int>> connects_;
};

sync::Passed published_once() {
    sync::Passed passed;
    passed.changed = {ExGuid{}};
    passed.published = sync::Published{1, ExGuid{}};
    return passed;
}

class LoopTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (background) background->stop();
    }

    void start(bool check_caches = false, bool watched = false, bool suspended = false) {
        Options options;
        options.pass = pass;
        options.suspended = suspended;
        options.clock = clock;
        options.notify = [this] { ++notified; };
        auto started = Background::start(std::make_unique<Counting>(book.root, watched, connects),
                                         check_caches, std::move(options));
        ASSERT_TRUE(started.has_value()) << started.error();
        background = std::move(*started);
    }
    // Installs the watches and lets the thread take each as it falls due (100 ms apart).
    void watch(const std::vector<std::string>& locations) {
        background->watch(book.items(locations));
        ASSERT_TRUE(clock->settle());
        for (std::size_t i = 1; i < locations.size(); ++i) {
            clock->advance(STAGGER);
            ASSERT_TRUE(clock->settle());
        }
    }
    void resume() {
        background->shared()->signal->suspended.store(false);
        background->shared()->signal->wake();
        ASSERT_TRUE(clock->settle());
    }
    Status row(std::string_view location) {
        for (auto& status : background->status()) {
            if (status.location == location) return status;
        }
        ADD_FAILURE() << "no row for " << location;
        return {};
    }
    Duration last_timeout() {
        const auto timeouts = clock->timeouts();
        return timeouts.empty() ? Duration::max() : timeouts.back();
    }

    // An open section of the cache at `location`, its worker paused.
    session::Section open(const std::string& location) {
        auto replica = Replica::open_with(book.cache_of(location), std::nullopt, {});
        EXPECT_TRUE(replica.has_value()) << replica.error();
        auto section =
            session::Section::start(book.root / location, *replica,
                                    sync_thread::folder(book.root / location, book.cache_of(location)),
                                    std::make_shared<ScriptedPass>(), true, {});
        EXPECT_TRUE(section.has_value()) << section.error();
        return std::move(*section);
    }

    Book book;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedPass> pass = std::make_shared<ScriptedPass>();
    std::shared_ptr<std::atomic<int>> connects = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> notified{0};
    std::unique_ptr<Background> background;
};

// A notebook folder that is a file, or a link in the folder's place, is not listed: every section
// records NotADirectory and nothing is tried again for 31 s.
TEST_F(LoopTest, AFolderThatIsAFileOrALinkFailsTheListingFor31Seconds) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        book.section("A.one");
        const fs::path aside = book.scratch / "aside";
        fs::rename(book.root, aside);
        if (link) {
            fs::create_directory_symlink(aside, book.root);
        } else {
            write_file(book.root, Bytes(10, 1));
        }
        connects->store(0);
        start();
        watch({"A.one"});
        EXPECT_EQ(connects->load(), 1);
        const Status failed = row("A.one");
        ASSERT_TRUE(failed.error.has_value());
        EXPECT_EQ(failed.error->kind, IoKind::NotADirectory);
        EXPECT_EQ(failed.synced, std::nullopt);
        EXPECT_GT(notified.load(), 0);
        ASSERT_TRUE(clock->run_for(30s));
        EXPECT_EQ(connects->load(), 1);
        ASSERT_TRUE(clock->run_for(2s));
        EXPECT_EQ(connects->load(), 2);
        background->stop();
        background.reset();
        fs::remove(book.root);
        fs::rename(aside, book.root);
    }
}

// A file and a cache that agree, nothing queued: synced from one stamp and one look into the
// cache, no section thread, no pass; looked at again in 15 s.
TEST_F(LoopTest, AnUpToDateSectionIsSyncedWithoutAPass) {
    book.section("Notes/A.one");
    book.seed("Notes/A.one");
    start();
    watch({"Notes/A.one"});
    const Status synced = row("Notes/A.one");
    EXPECT_TRUE(synced.synced.has_value());
    EXPECT_EQ(synced.error, std::nullopt);
    EXPECT_EQ(synced.queued, 0u);
    EXPECT_EQ(pass->runs(), 0);
    EXPECT_EQ(notebook::testing::section_threads(), 0u);
    EXPECT_EQ(last_timeout(), Duration(15s));
    EXPECT_TRUE(background->changed().empty());
}

// Queued edits: the pass runs with the section's own thread while it publishes, the queue is
// counted after, the thread stopped, and a pass that changed pages names the section as changed.
TEST_F(LoopTest, QueuedEditsRunThePassWhileItPublishes) {
    book.section("A.one");
    book.seed("A.one", 2);
    pass->then(published_once());
    pass->then(sync::Passed{});
    start();
    watch({"A.one"});
    EXPECT_EQ(pass->runs(), 2);
    const Status synced = row("A.one");
    EXPECT_TRUE(synced.synced.has_value());
    EXPECT_EQ(synced.queued, 2u);
    EXPECT_EQ(background->changed(), std::vector<std::string>{"A.one"});
    EXPECT_TRUE(background->changed().empty());
    EXPECT_GT(notified.load(), 0);
    EXPECT_TRUE(notebook::testing::threads_settle_at(0));

    // A failing pass is recorded with the count taken after it, and tried again in 31 s.
    pass->then(Result<sync::Passed>(std::unexpected(Error::remote_io(
        IoError{IoKind::PermissionDenied, 13, "The section file cannot be written"}))));
    ASSERT_TRUE(clock->run_for(15s));
    EXPECT_EQ(pass->runs(), 3);
    const Status failed = row("A.one");
    EXPECT_EQ(failed.error,
              (IoError{IoKind::PermissionDenied, 13, "The section file cannot be written"}));
    EXPECT_EQ(failed.queued, 2u);
    EXPECT_EQ(failed.synced, synced.synced);
    ASSERT_TRUE(clock->run_for(30s));
    EXPECT_EQ(pass->runs(), 3);
    ASSERT_TRUE(clock->run_for(1s));
    EXPECT_EQ(pass->runs(), 4);
    EXPECT_EQ(row("A.one").error, std::nullopt);
}

// A cache another holder has open is no failure to show: looked at again a second later.
TEST_F(LoopTest, ACacheHeldElsewhereIsRetriedAfterASecondWithoutAReport) {
    book.section("A.one");
    book.seed("A.one", 1);
    auto holder = Replica::open_with(book.cache_of("A.one"), std::nullopt, {});
    ASSERT_TRUE(holder.has_value()) << holder.error();
    start();
    watch({"A.one"});
    EXPECT_EQ(row("A.one"), (Status{"A.one", std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(notified.load(), 0);
    EXPECT_LE(last_timeout(), Duration(1s));
    EXPECT_EQ(pass->runs(), 0);
    std::weak_ptr<section_thread::Thread> thread = (*holder)->thread();
    holder->reset();
    ASSERT_TRUE(eventually([&] { return thread.expired(); }));
    ASSERT_TRUE(clock->run_for(1s));
    EXPECT_EQ(pass->runs(), 1);
    EXPECT_TRUE(row("A.one").synced.has_value());
}

// A missing cache is seeded from the file where caches are checked (a network drive); on a local
// drive the section is only stamped, its cache made when it is opened.
TEST_F(LoopTest, AMissingCacheIsSeededOnlyWhereCachesAreChecked) {
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "checked" : "local");
        book.section("A.one");
        start(check);
        watch({"A.one"});
        EXPECT_EQ(fs::exists(book.cache_of("A.one")), check);
        const Status synced = row("A.one");
        EXPECT_TRUE(synced.synced.has_value());
        EXPECT_EQ(synced.error, std::nullopt);
        EXPECT_EQ(synced.queued, 0u);
        EXPECT_EQ(pass->runs(), 0);
        background->stop();
        background.reset();
        fs::remove(book.cache_of("A.one"));
    }
    // Seeded, the cache holds the file as its base: the next look costs no pass.
    book.section("B.one");
    start(true);
    watch({"B.one"});
    auto connection = closed(book.cache_of("B.one"));
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto peeked = peek(*connection);
    ASSERT_TRUE(peeked.has_value()) << peeked.error();
    EXPECT_EQ(peeked->stamp, stamp_of(notebook::testing::small_section()));
}

// A file too short for its header has no stamp: recorded as a failure, no cache seeded from it.
TEST_F(LoopTest, AFileShorterThanAHeaderWithoutACacheFailsWhereCachesAreChecked) {
    write_file(book.root / "Short.one", Bytes(100, 7));
    start(true);
    watch({"Short.one"});
    const Status failed = row("Short.one");
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->kind, IoKind::UnexpectedEof);
    EXPECT_EQ(failed.synced, std::nullopt);
    EXPECT_FALSE(fs::exists(book.cache_of("Short.one")));
    EXPECT_EQ(last_timeout(), Duration(31s));
}

// With the folder watcher running, sections are looked at hourly and open ones stop polling; a
// held section is only woken, and is synced here once it has closed.
TEST_F(LoopTest, OpenSectionsAreWokenAndSyncedHereOnceClosed) {
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "polled");
        book.section("Open.one");
        book.section("Closed.one");
        book.seed("Open.one", 1);
        book.seed("Closed.one");
        auto section = std::optional(open("Open.one"));
        const auto worker = section->signal();
        start(false, watched, true);
        background->watch(book.items({"Open.one", "Closed.one"}));
        background->hold("Open.one", *section);
        resume();
        clock->advance(STAGGER);
        ASSERT_TRUE(clock->settle());
        EXPECT_EQ(worker->watched.load(), watched);
        EXPECT_EQ(pass->runs(), 0);
        EXPECT_TRUE(row("Closed.one").synced.has_value());
        // The open one was woken as the listing came in, the closed one synced 100 ms later.
        EXPECT_EQ(last_timeout(), (watched ? Duration(3600s) : Duration(15s)) - STAGGER);

        ASSERT_TRUE(session::Section::close(std::move(*section)).has_value());
        section.reset();
        ASSERT_TRUE(eventually([&] { return pass->runs() == 1; }));
        ASSERT_TRUE(clock->settle());
        EXPECT_TRUE(row("Open.one").synced.has_value());
        EXPECT_EQ(row("Open.one").queued, 1u);
        background->stop();
        background.reset();
        pass = std::make_shared<ScriptedPass>();
        for (const auto& location : {"Open.one", "Closed.one"}) {
            ASSERT_TRUE(remove_replica(book.cache_of(location)).has_value());
        }
    }
}

// Suspending lets open sections poll on their own and drops the connection; resuming lists the
// notebook again with every section due. A wake while suspended runs the due work once.
TEST_F(LoopTest, SuspendingReleasesOpenSectionsAndResumingListsAgain) {
    book.section("Open.one");
    book.section("Closed.one");
    book.seed("Open.one");
    book.seed("Closed.one");
    auto section = open("Open.one");
    const auto worker = section.signal();
    start(false, true, true);
    background->watch(book.items({"Open.one", "Closed.one"}));
    background->hold("Open.one", section);
    resume();
    clock->advance(STAGGER);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(connects->load(), 1);
    EXPECT_TRUE(worker->watched.load());
    const auto first = row("Closed.one").synced;

    background->shared()->signal->suspended.store(true);
    background->shared()->signal->wake();
    ASSERT_TRUE(clock->settle());
    EXPECT_FALSE(worker->watched.load());
    ASSERT_TRUE(clock->run_for(2h, 10min));
    EXPECT_EQ(connects->load(), 1);
    EXPECT_EQ(row("Closed.one").synced, first);

    background->wake();
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(connects->load(), 2);
    EXPECT_GT(*row("Closed.one").synced, *first);
    const auto woken = row("Closed.one").synced;
    ASSERT_TRUE(clock->run_for(2h, 10min));
    EXPECT_EQ(connects->load(), 2);
    EXPECT_EQ(row("Closed.one").synced, woken);

    background->shared()->signal->suspended.store(false);
    background->shared()->signal->wake();
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(connects->load(), 3);
    EXPECT_TRUE(worker->watched.load());
    EXPECT_GT(*row("Closed.one").synced, *woken);
    ASSERT_TRUE(session::Section::close(std::move(section)).has_value());
}

// Closing the notebook removes the caches that hold nothing to keep; a queued edit, something in
// the published folder, or a section that has the cache open keeps it.
TEST_F(LoopTest, ClosingTheNotebookDiscardsOnlyCachesWithNothingToKeep) {
    for (const auto* location : {"Empty.one", "Queued.one", "Published.one", "Open.one"}) {
        book.section(location);
    }
    book.seed("Empty.one");
    book.seed("Queued.one", 1);
    book.seed("Published.one");
    book.seed("Open.one");
    write_file(published_path(book.cache_of("Published.one")) / "entry", Bytes(3, 1));
    auto holder = Replica::open_with(book.cache_of("Open.one"), std::nullopt, {});
    ASSERT_TRUE(holder.has_value()) << holder.error();
    start(false, false, true);
    watch({"Empty.one", "Queued.one", "Published.one", "Open.one", "Missing.one"});
    background->close();
    background->stop();
    EXPECT_FALSE(fs::exists(book.cache_of("Empty.one")));
    EXPECT_FALSE(fs::exists(fs::path(book.cache_of("Empty.one").string() + "-wal")));
    EXPECT_TRUE(fs::exists(book.cache_of("Queued.one")));
    EXPECT_TRUE(fs::exists(book.cache_of("Published.one")));
    EXPECT_TRUE(fs::exists(book.cache_of("Open.one")));
    EXPECT_FALSE(fs::exists(lock_path(book.cache_of("Empty.one"))));
}

// The watch list replaced while a pass runs: the outcome goes to the new watch of the same
// location, or nowhere.
TEST_F(LoopTest, AnOutcomeGoesToTheWatchThatReplacedItsOwn) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "dropped");
        book.section("A.one");
        book.section("B.one");
        book.seed("A.one", 1);
        book.seed("B.one");
        pass->hold();
        start();
        background->watch(book.items({"A.one"}));
        ASSERT_TRUE(pass->began(1));
        background->watch(book.items(kept ? std::vector<std::string>{"B.one", "A.one"}
                                          : std::vector<std::string>{"B.one"}));
        pass->release();
        ASSERT_TRUE(clock->settle());
        const auto rows = background->status();
        ASSERT_EQ(rows.size(), kept ? 2u : 1u);
        EXPECT_TRUE(rows[0].synced.has_value());
        if (kept) {
            EXPECT_EQ(rows[1].queued, 1u);
        }
        background->stop();
        background.reset();
        pass = std::make_shared<ScriptedPass>();
        for (const auto* location : {"A.one", "B.one"}) {
            ASSERT_TRUE(remove_replica(book.cache_of(location)).has_value());
        }
    }
}

// A section that opens the cache between the discard's look and its removal is refused (busy),
// never left writing into a removed file; an opener that waits for the discard finds no cache
// and seeds a new one.
TEST_F(LoopTest, ADiscardNeverRemovesACacheASectionOpened) {
    book.section("A.one");
    book.seed("A.one");
    const fs::path cache = book.cache_of("A.one");
    std::optional<Result<std::shared_ptr<Replica>>> between;
    discard(cache, [&] { between = Replica::open_with(cache, std::nullopt, {}); });
    ASSERT_TRUE(between.has_value());
    ASSERT_FALSE(between->has_value()) << "a section opened the cache the discard removes";
    EXPECT_TRUE(between->error().is_busy()) << between->error();
    EXPECT_FALSE(fs::exists(cache));

    book.seed("A.one");
    std::thread opener;
    std::optional<Result<std::shared_ptr<Replica>>> waited;
    discard(cache, [&] {
        opener = std::thread([&] {
            // As a session opens: a cache removed between the look and the open is seeded again.
            waited = session::opened({}, cache, [&]() -> Result<std::shared_ptr<Replica>> {
                for (int look = 0;; ++look) {
                    if (!fs::exists(cache)) {
                        RETURN_IF_ERROR(
                            Replica::seed(cache, notebook::testing::small_section(), std::nullopt));
                    }
                    auto replica = Replica::open_with(cache, std::nullopt, {});
                    if (replica || look == 2 || fs::exists(cache)) return replica;
                }
            });
        });
        // The opener meets the discard's guard at least once.
        std::this_thread::sleep_for(100ms);
    });
    opener.join();
    ASSERT_TRUE(waited.has_value());
    ASSERT_TRUE(waited->has_value()) << waited->error();
    auto applied = (**waited)->apply("Tester", notebook::testing::color_edit(0x00445566));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    ASSERT_TRUE(task::complete((**waited)->written_async()).has_value());
    waited.reset();
    auto connection = closed(cache);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto peeked = peek(*connection);
    ASSERT_TRUE(peeked.has_value()) << peeked.error();
    EXPECT_EQ(peeked->edits, 1u);
}

}  // namespace
}  // namespace notebook::background
