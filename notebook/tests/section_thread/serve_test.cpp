/*
 * Drives a section thread through its replica and checks how it orders, answers and writes
 * requests. A typical test starts a replica, sends requests whose replies it keeps, then compares
 * three views: the replies, the rows in the SQLite cache and the section held in memory. Where
 * timing matters the test takes control of it, by lending itself the slot's connection, by holding
 * a lock on the cache file or by gating a rebuild. Answers are read in layers: the outer value
 * says that a reply came in time, the inner one whether it was a success. The later tests swap the
 * section thread for a rebuilt one, and run the store's own writer in place of the faulting
 * services.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "base/tests/support/fixtures.hpp"
#include "notebook/replica.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/write/fresh.hpp"

namespace notebook::section_thread {
namespace {

using namespace std::chrono_literals;
using testing::Asked;
using testing::BROKEN_COLOR;
using testing::Posted;
using testing::REFUSED_COLOR;
using testing::apply_request;
using testing::start_replica;

// Holds the section thread inside a pass while the test posts a burst, so that the burst is
// received as one pass: the thread blocks on the slot lock while answering `Written`.
class Burst {
  public:
    // The lock has to be taken before the blocker is sent; the other way round the thread could
    // answer `Written` at once and take the burst's requests one by one. EXPECT is used because
    // gtest's ASSERT macros return from the function and do not compile in a constructor.
    explicit Burst(const Replica& replica) : replica_(replica) {
        auto guard = replica.lock();
        EXPECT_TRUE(guard.has_value());
        guard_.emplace(std::move(*guard));
        EXPECT_TRUE(replica.send(Request::Written{std::move(blocker_.reply)}).has_value());
        // Give the thread time to take the blocker and stop at the lock.
        std::this_thread::sleep_for(50ms);
    }
    // Meant for the time between construction and `release`: the thread is stopped at the lock
    // then, so what is sent piles up in its channel.
    void post(Request request) { EXPECT_TRUE(replica_.send(std::move(request)).has_value()); }
    // Lets the pass go on; the burst follows as the next pass.
    void release() {
        // The connection goes back before the wait, since the blocker's answer needs the lock that
        // the guard holds.
        guard_.reset();
        auto answer = blocker_.within();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->has_value());
    }

  private:
    const Replica& replica_;
    Asked<void> blocker_;
    std::optional<Lent> guard_;
};

// Borrows the connection for one query and gives it back on return. A failure yields -1, which
// count(*) cannot produce, so the caller's comparison fails too.
std::int64_t count(Replica& replica, std::string_view sql) {
    auto lent = replica.lock();
    EXPECT_TRUE(lent.has_value());
    if (!lent) return -1;
    auto value = (**lent).query_integer(sql);
    EXPECT_TRUE(value.has_value());
    return value.value_or(-1);
}

TEST(Serve, ASealAheadOfABurstOfEditsCoversTheBurst) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    Replica& replica = *started->replica;

    Asked<std::optional<Sealed>> seal;
    Posted edits[3];
    {
        Burst burst(replica);
        // The seal is first in the queue, yet a fresh replica has no batch to seal (the next test
        // shows that such a seal answers none). An answer holding three edits therefore means that
        // the pass wrote the edits queued behind the seal before it sealed.
        burst.post(Request::Seal{std::move(seal.reply)});
        // The colors are 0x10, 0x11 and 0x12, so the edits differ; `false` asks for no notice
        // callback.
        for (std::uint32_t i = 0; i < 3; ++i) burst.post(apply_request(edits[i], 0x10 + i, false));
        burst.release();
    }
    std::vector<std::int64_t> ids;
    for (auto& edit : edits) {
        auto id = edit.asked.within();
        ASSERT_TRUE(id.has_value() && id->has_value());
        ids.push_back(**id);
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    auto answer = seal.within();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    ASSERT_TRUE(answer->value().has_value());
    const Sealed& batch = *answer->value();
    EXPECT_TRUE(batch.transaction.has_value());

    // Every edit is in the sealed batch; the sync engine reads the same batch back.
    EXPECT_EQ(count(replica, "SELECT count(*) FROM edits WHERE batch=(SELECT id FROM batches "
                             "WHERE sealed IS NOT NULL AND attempted=1)"),
              3);
    {
        // The block ends the loan: the requests sent further down need the slot lock on the
        // section thread.
        auto lent = replica.lock();
        ASSERT_TRUE(lent.has_value());
        auto read = sealed(**lent);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, batch);
        // A plain text search is enough here: the replica's id has to appear somewhere in the
        // recorded revisions, whatever their layout.
        auto revisions = (**lent).query_text("SELECT revisions FROM batches");
        ASSERT_TRUE(revisions.has_value() && revisions->has_value());
        EXPECT_NE(revisions->value().find(replica.id().to_string()), std::string::npos);
    }

    // A second seal while one waits for publication answers none and keeps the new batch open.
    Posted later;
    ASSERT_TRUE(replica.send(apply_request(later, 0x20, false)).has_value());
    // Waiting for this reply makes sure that the edit is written, and a new batch open, before the
    // second seal is sent.
    ASSERT_TRUE(later.asked.within().has_value());
    Asked<std::optional<Sealed>> second;
    ASSERT_TRUE(replica.send(Request::Seal{std::move(second.reply)}).has_value());
    auto none = second.within();
    ASSERT_TRUE(none.has_value() && none->has_value());
    // The request was answered and did not fail; it is the optional inside that is empty, so
    // "nothing sealed now" is not an error.
    EXPECT_FALSE(none->value().has_value());
    EXPECT_EQ(count(replica, "SELECT count(*) FROM batches WHERE sealed IS NULL"), 1);
}

TEST(Serve, ASealWithNoOpenBatchAnswersNone) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    Asked<std::optional<Sealed>> seal;
    ASSERT_TRUE(started->replica->send(Request::Seal{std::move(seal.reply)}).has_value());
    auto answer = seal.within();
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    EXPECT_FALSE(answer->value().has_value());
    // Asking for a seal must not create a batch as a side effect.
    EXPECT_EQ(count(*started->replica, "SELECT count(*) FROM batches"), 0);
}

// Calls `sealed` directly on a bare cache, with no section thread, so the rows can be given
// contents that the thread would not write in these tests.
TEST(Serve, TheSealedBatchReadsBackForTheSyncEngine) {
    base::testing::ScratchFolder folder;
    Connection connection = testing::open_cache(folder / "cache.sqlite");
    auto none = sealed(connection);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value());

    // The first text is the four letters null, not an SQL NULL: the batch counts as sealed but
    // carries no transaction. The second cannot be parsed and has to come back as an error, not as
    // "no batch sealed".
    const struct {
        const char* sealed_text;
        bool readable;
    } cases[] = {{"null", true}, {"{damaged", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sealed_text);
        // Clears batches 7 and 8 of the previous case, so that the second round meets its own
        // damaged text and the ids are free again.
        ASSERT_TRUE(connection.execute("DELETE FROM batches").has_value());
        auto insert = connection.prepare("INSERT INTO batches(id, sealed, revisions) VALUES (7, ?1, '{}')");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind_text(1, c.sealed_text).has_value());
        ASSERT_TRUE(insert->run().has_value());
        // Batch 8 gets no sealed text and so stands for the open batch that follows a sealed one;
        // the read below must pick 7, not the newest row.
        ASSERT_TRUE(connection.execute("INSERT INTO batches(id) VALUES (8)").has_value());
        auto read = sealed(connection);
        if (c.readable) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, (Sealed{std::nullopt, 7}));
        } else {
            ASSERT_FALSE(read.has_value());
            ASSERT_NE(read.error().io_error(), nullptr);
            EXPECT_EQ(read.error().io_error()->kind, IoKind::InvalidData);
        }
    }
}

TEST(Serve, ARefusedEditIsAnsweredAndTheOthersGoOn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica(testing::small_section(), testing::faulting_services());
    ASSERT_NE(started, nullptr);
    Replica& replica = *started->replica;
    // Atomic because the listener runs on another thread than the one that resets and reads the
    // count.
    std::atomic<int> reloads{0};
    {
        // The section thread is already running, so the listener is put in place under the lock
        // that guards it.
        std::lock_guard guard(started->thread().listener_lock);
        started->thread().listener = [&reloads](const std::vector<ExGuid>&) { ++reloads; };
    }
    const struct {
        const char* name;
        std::uint32_t refused;
        int reloads;
    } cases[] = {
        // A plain refusal changes nothing.
        {"refused", REFUSED_COLOR, 0},
        // A failure part-way: the section is rebuilt from the cache and the edit accepted
        // before it is applied again, then written with the one after it, in order.
        {"failed part-way", BROKEN_COLOR, 1},
    };
    // Both cases use the same replica, so rows add up: 2 pending after the first case, 4 after the
    // second.
    std::int64_t rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reloads = 0;
        Posted before, refused, after;
        {
            // Sending the three edits as one pass means that the failing edit is met while the one
            // before it is accepted but may not be written yet, which is what the rebuild has to
            // cope with.
            Burst burst(replica);
            burst.post(apply_request(before, 0x0000AA00, false));
            burst.post(apply_request(refused, c.refused, false));
            burst.post(apply_request(after, 0x0000BB00, false));
            burst.release();
        }
        auto first = before.asked.within();
        auto rejected = refused.asked.within();
        auto last = after.asked.within();
        ASSERT_TRUE(first.has_value() && first->has_value());
        ASSERT_TRUE(rejected.has_value());
        ASSERT_FALSE(rejected->has_value());
        // The requester sees the same kind of error in both cases; that the section had to be
        // rebuilt shows only in the listener's count.
        EXPECT_EQ(rejected->error().kind(), Error::Kind::Rejected);
        ASSERT_TRUE(last.has_value() && last->has_value());
        EXPECT_LT(**first, **last);
        rows += 2;
        auto pending = replica.pending();
        ASSERT_TRUE(pending.has_value());
        ASSERT_EQ(static_cast<std::int64_t>(pending->size()), rows);
        // Compares the operations and not the whole edit. The newest pending row has to be the
        // edit after the refused one, so the failure neither stopped the pass nor left a row of
        // its own.
        EXPECT_EQ(pending->back().edit.ops, testing::color_edit(0x0000BB00).ops);
        EXPECT_EQ(reloads.load(), c.reloads);
        // The section thread holds what the cache holds.
        auto snapshot = replica.snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(testing::image_color(*snapshot), 0x0000BB00u);
    }
}

TEST(Serve, AnEditWithoutNoticeIsAnsweredAtOnceWhileTheCacheIsUnavailable) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const struct {
        const char* name;
        bool failed;
        IoKind kind;
        const char* text;
    } cases[] = {
        {"reopening", false, IoKind::WouldBlock, "The cache reopens once it can"},
        {"failed", true, IoKind::Other, "The cache file was replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new replica for each case, because the state forced on the thread below would carry
        // over into the next one.
        auto started = start_replica();
        ASSERT_NE(started, nullptr);
        // Held before the state is changed: with the file free, a thread told to reopen could do
        // so at once and the edit would succeed.
        testing::LockHeld held(started->cache);
        if (c.failed) {
            testing::make_failed(started->thread(), c.text);
        } else {
            testing::make_reopening(started->thread());
        }
        // `apply` waits for its result and passes no notice callback, so there is no way to tell
        // the caller about a delay; the error has to come back straight away, with the cache's own
        // reason as its text.
        auto id = started->replica->apply("Quillmere Tester", testing::color_edit(5));
        ASSERT_FALSE(id.has_value());
        ASSERT_NE(id.error().io_error(), nullptr);
        EXPECT_EQ(id.error().io_error()->kind, c.kind);
        EXPECT_EQ(id.error().to_string(), c.text);
        // Questions are still answered from memory.
        EXPECT_TRUE(started->replica->pages().has_value());
        held.release();
        // Stopping does not wait for anything left.
        started->replica.reset();
    }
}

TEST(Serve, EditsWithNoticesWaitForAReopeningCache) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica(testing::small_section(), testing::faulting_services());
    ASSERT_NE(started, nullptr);
    Replica& replica = *started->replica;
    testing::LockHeld held(started->cache);
    testing::make_reopening(started->thread());

    // An edit with a notice is accepted in memory; its reply waits for the cache.
    Posted first;
    ASSERT_TRUE(replica.send(apply_request(first, 0x00000101, true)).has_value());
    // `UNWRITTEN` is counted outside the replica, so an exact 1 relies on earlier tests having
    // brought it back to 0. It is polled because the section thread takes the edit in its own
    // time.
    EXPECT_TRUE(testing::eventually([&] { return UNWRITTEN.load() == 1; }));
    auto written = task::complete(replica.written_async());
    ASSERT_FALSE(written.has_value());
    ASSERT_NE(written.error().io_error(), nullptr);
    EXPECT_EQ(written.error().io_error()->kind, IoKind::WouldBlock);

    // A half-applied edit now sends the thread to wait for the cache: later edits with notices
    // are told so and wait too.
    Posted broken, second;
    ASSERT_TRUE(replica.send(apply_request(broken, BROKEN_COLOR, true)).has_value());
    auto refused = broken.asked.within();
    // The refusal arrives although the cache is still locked: a rejected edit has no row to wait
    // for.
    ASSERT_TRUE(refused.has_value() && !refused->has_value());
    ASSERT_TRUE(replica.send(apply_request(second, 0x00000202, true)).has_value());
    EXPECT_TRUE(testing::eventually([&] { return !second.notices->empty(); }));
    EXPECT_EQ(second.notices->front(), "The cache reopens once it can");
    // Counts `first` and `second`; the broken edit was answered and is not among them.
    EXPECT_TRUE(testing::eventually([&] { return UNWRITTEN.load() == 2; }));
    written = task::complete(replica.written_async());
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().is(Sentence::CacheReopens)) << written.error();
    // A short wait that is expected to run out. It leaves the reply where it is, so the same
    // `first` can be asked again once the cache is back.
    EXPECT_FALSE(first.asked.within(100ms).has_value());

    // Once the cache reopens both edits are applied again and written, in order.
    held.release();
    auto one = first.asked.within();
    auto two = second.asked.within();
    ASSERT_TRUE(one.has_value() && one->has_value());
    ASSERT_TRUE(two.has_value() && two->has_value()) ;
    EXPECT_LT(**one, **two);
    EXPECT_TRUE(task::complete(replica.written_async()).has_value());
    EXPECT_EQ(UNWRITTEN.load(), 0u);
    auto snapshot = replica.snapshot();
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // The colors overwrite each other, so 0x202 on top shows that `second` was applied again after
    // `first`; the reverse order would leave 0x101.
    EXPECT_EQ(testing::image_color(*snapshot), 0x00000202u);
}

TEST(Serve, ASectionThatCannotReopenAnswersEveryRequestWithWhy) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica(testing::small_section(), testing::faulting_services());
    ASSERT_NE(started, nullptr);
    Replica& replica = *started->replica;
    testing::make_failed(started->thread(), "The cache file was replaced");
    // A half-applied edit sends the thread back to the cache, which it cannot open any more.
    Posted broken;
    ASSERT_TRUE(replica.send(apply_request(broken, BROKEN_COLOR, true)).has_value());
    auto refused = broken.asked.within();
    ASSERT_TRUE(refused.has_value() && !refused->has_value());
    // Polled, since the thread can go on answering from memory until it has dealt with the broken
    // edit. A failed cache alone does not stop such questions, as an earlier test shows; it is the
    // section that has to be read again and cannot be.
    EXPECT_TRUE(testing::eventually([&] {
        auto pages = replica.pages();
        return !pages && pages.error().to_string() == "The cache file was replaced" &&
               pages.error().io_error()->kind == IoKind::Other;
    }));
    auto id = replica.apply("Quillmere Tester", testing::color_edit(6));
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().to_string(), "The cache file was replaced");
    // Edits refused in this state must not stay counted as waiting, since no later write would
    // take them off again.
    EXPECT_EQ(started->thread().unwritten.load(), 0u);
}

TEST(Serve, EditsLeftUnwrittenAtStopPassToTheOrphanThread) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    testing::LockHeld held(started->cache);
    testing::make_reopening(started->thread());
    Posted waiting;
    ASSERT_TRUE(started->replica->send(apply_request(waiting, 0x00000303, true)).has_value());
    EXPECT_TRUE(testing::eventually([&] { return UNWRITTEN.load() == 1; }));
    // A weak pointer watches how long the shared state lives without keeping it alive itself.
    std::weak_ptr<Thread> shared = started->replica->thread();
    // Stopping joins the section thread, which hands the edit on and ends.
    started->replica.reset();
    // The replica is gone, but the orphan thread still holds the state because the edit in it has
    // not been written.
    EXPECT_FALSE(shared.expired());
    EXPECT_FALSE(waiting.asked.within(100ms).has_value());
    held.release();
    auto id = waiting.asked.within();
    ASSERT_TRUE(id.has_value() && id->has_value());
    EXPECT_TRUE(testing::eventually([&] { return shared.expired(); }));
    EXPECT_EQ(UNWRITTEN.load(), 0u);
    // The shared state lets go of its connection as it is released; until the last holder's
    // release has run, the file stays locked, and the first read is what finds out.
    std::optional<std::int64_t> rows;
    EXPECT_TRUE(testing::eventually([&] {
        auto cache = connect(started->cache);
        if (!cache) return false;
        auto counted = cache->query_integer("SELECT count(*) FROM edits");
        if (!counted) return false;
        rows = *counted;
        return true;
    }));
    // `rows` stays empty if no attempt got through, and an empty optional does not equal 1, so
    // this fails in that case too.
    EXPECT_EQ(rows, 1);
}

TEST(Serve, TheLastHandleMayGoOnTheSectionThread) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    std::weak_ptr<Thread> shared = started->replica->thread();
    auto [ended, done] = task::channel();
    // Two levels of pointer: the reply and the test share the outer one, and the inner one is the
    // sole handle to the replica. Resetting the inner one therefore destroys the replica wherever
    // that happens.
    auto holder = std::make_shared<std::shared_ptr<Replica>>(std::move(started->replica));
    Replica& replica = **holder;
    // The reply owns the last handle and drops it on the section thread.
    Reply<std::int64_t> reply([holder, ended = std::move(ended)](Result<std::int64_t>) mutable {
        // The replica ends here on the very thread it would otherwise join. A thread cannot join
        // itself, so the stop has to let it run out on its own.
        holder->reset();
        (void)ended.try_send(task::Unit{});
    });
    Accepted edit{"Quillmere Tester", testing::color_edit(9), std::move(reply), {}, std::nullopt};
    ASSERT_TRUE(replica.send(std::move(edit)).has_value());
    // Drops the test's share of the outer pointer only. The replica still goes through the reset
    // in the reply, whichever of the two comes first.
    holder.reset();
    EXPECT_TRUE(done.receive_for(20s).first.has_value());
    EXPECT_TRUE(testing::eventually([&] { return shared.expired(); }));
    // The detached thread ends by itself; the process must not end before it does.
    EXPECT_TRUE(testing::eventually([] { return testing::section_threads() == 0; }));
}

// A rebuild that waits for the test's word, then takes the channel over as a rebuilt thread
// does: it opens a new Working, queues `Handover`, answers the requester and serves what the old
// thread passes on.
class GatedRebuilder final : public Rebuilder {
  public:
    // Shared by the test and the spawned thread, with `lock` guarding the fields. An empty `open`
    // means that the rebuild starts without waiting; `fail` makes it report an error in place of a
    // handover.
    struct Gate {
        std::mutex lock;
        std::optional<task::Receiver<task::Unit>> open;
        bool fail = false;
        // Done to the rebuilt section before it serves.
        std::function<void(Working&)> alter;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    // Returns as soon as the new thread is started and adopted, not when the rebuild is done: the
    // outcome reaches the requester through `rebase.reply`, and the old thread through its own
    // channel.
    bool rebuild(const std::shared_ptr<Thread>& thread, Request::Rebase rebase) const override {
        auto sender = thread->sender_copy();
        if (!sender) {
            rebase.reply(std::unexpected(Error::io(Sentence::ThreadStopped)));
            return false;
        }
        auto spawned = task::spawn(
            "notebook-section", [thread, sender = std::move(*sender), rebase = std::move(rebase),
                                 gate = gate]() mutable {
                std::optional<task::Receiver<task::Unit>> open;
                bool fail = false;
                std::function<void(Working&)> alter;
                {
                    // The settings are taken out in one go and the lock is released before the
                    // wait below, so the gate is not held for as long as the test keeps the
                    // rebuild waiting.
                    std::lock_guard guard(gate->lock);
                    open = std::move(gate->open);
                    fail = gate->fail;
                    alter = gate->alter;
                }
                // What is received does not matter; the wait itself holds the rebuild back.
                if (open) (void)open->receive();
                if (fail) {
                    // The requester gets the error, then `RebuildFailed` tells the old thread to
                    // carry on with the requests it has been holding.
                    rebase.reply(std::unexpected(Error::io(IoKind::Other, "The rebuild failed")));
                    (void)sender.send(Request::RebuildFailed{});
                    return;
                }
                // Opened before `Handover` is queued, while the old thread still answers
                // questions. A failure to open does not end the rebuild here: the result is passed
                // to `take_over` as it is.
                auto opened = Working::open(*thread);
                if (opened && alter) alter(*opened);
                auto [handing, handed] = task::make_channel<Handed>(1);
                // A result that tests true means the request was not queued, the reverse of how
                // the tests read `Replica::send`. Without a queued handover there is nothing to
                // wait for.
                if (sender.send(Request::Handover{std::move(handing)})) return;
                // This thread is about to read from that channel; a sender of its own would keep
                // the channel open after the others are gone.
                sender = task::Sender<Request>();
                // Answered after `Handover` is queued, so whatever the requester sends on hearing
                // this lands behind the handover and goes to the new thread.
                rebase.reply(std::vector<ExGuid>{});
                auto pair = handed.receive();
                if (!pair) return;
                take_over(std::move(thread), std::move(opened), std::move(*pair));
            });
        if (!spawned) return false;
        thread->adopt(std::move(*spawned));
        return true;
    }
};

TEST(Serve, RequestsKeepTheirOrderAcrossARebuild) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Both outcomes have to look the same to the edits; only the answer to the rebase differs.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the rebuild fails" : "the rebuild hands over");
        auto rebuilder = std::make_shared<GatedRebuilder>();
        auto [release, wait] = task::channel();
        rebuilder->gate->open = std::move(wait);
        rebuilder->gate->fail = fails;
        Services services;
        services.rebuilder = rebuilder;
        auto started = start_replica(testing::small_section(), services);
        ASSERT_NE(started, nullptr);
        Replica& replica = *started->replica;

        Asked<std::vector<ExGuid>> rebase;
        ASSERT_TRUE(replica.send(Request::Rebase{std::nullopt, std::move(rebase.reply)}));
        // While the rebuild runs, questions are answered and edits are held, in order.
        Posted first, second;
        Asked<void> written;
        ASSERT_TRUE(replica.send(apply_request(first, 0x00000401, false)).has_value());
        ASSERT_TRUE(replica.send(Request::Written{std::move(written.reply)}).has_value());
        ASSERT_TRUE(replica.send(apply_request(second, 0x00000402, false)).has_value());
        EXPECT_TRUE(replica.pages().has_value());
        // The cache is free here, so an edit without an answer is one held back by the rebuild,
        // not by a lock.
        EXPECT_FALSE(first.asked.within(100ms).has_value());
        // The old thread, still serving, and the rebuilding one stopped at the gate.
        EXPECT_EQ(testing::section_threads(), 2u);

        (void)release.try_send(task::Unit{});
        auto changed = rebase.within();
        ASSERT_TRUE(changed.has_value());
        EXPECT_EQ(changed->has_value(), !fails);
        auto one = first.asked.within();
        auto done = written.within();
        auto two = second.asked.within();
        ASSERT_TRUE(one.has_value() && one->has_value());
        // `Written` was sent between the two edits and held with them, so its success covers the
        // first edit.
        ASSERT_TRUE(done.has_value() && done->has_value()) << done->error();
        ASSERT_TRUE(two.has_value() && two->has_value());
        EXPECT_LT(**one, **two);
        // One of the two threads has to end: the old one after a handover, the rebuilding one
        // after a failure.
        EXPECT_TRUE(testing::eventually([] { return testing::section_threads() == 1; }));
        auto snapshot = replica.snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(testing::image_color(*snapshot), 0x00000402u);
    }
}

TEST(Serve, ARebaseWithoutARebuildIsRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Services services;
    // With no rebuilder the request must still get an answer, an error of its own kind, and not be
    // left waiting.
    services.rebuilder = nullptr;
    auto started = start_replica(testing::small_section(), services);
    ASSERT_NE(started, nullptr);
    Asked<std::vector<ExGuid>> rebase;
    ASSERT_TRUE(started->replica->send(Request::Rebase{std::nullopt, std::move(rebase.reply)}));
    auto answer = rebase.within();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().io_error()->kind, IoKind::Unsupported);
}

// The store's own operation writer, as the program runs it. The rebuilt section is left
// half-changed, as a writer that failed part-way leaves it (its stamping failed): the next edit is
// answered as failed, the thread reopens the section from the cache, and the edits around it are
// written; every request has one answer.
TEST(Serve, AnEditTheWriterFailsOnReopensTheSectionAndTheNextIsWritten) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto typed = testing::typed_pages(testing::small_section());
    ASSERT_FALSE(typed.empty());
    const testing::Typed& at = typed.front();
    auto rebuilder = std::make_shared<GatedRebuilder>();
    rebuilder->gate->alter = [](Working& working) {
        // A random source that reports failure makes `attribute` stop part-way, which leaves the
        // section marked as needing to be reopened.
        const onestore::write::RandomSource broken = [](std::span<std::uint8_t, 16>) {
            return false;
        };
        EXPECT_FALSE(working.section.attribute(working.id(), "Tester", {}, broken).has_value());
        EXPECT_TRUE(working.section.needs_reopen());
    };
    Services services;
    services.rebuilder = rebuilder;
    auto started = start_replica(testing::small_section(), services);
    ASSERT_NE(started, nullptr);
    Replica& replica = *started->replica;
    // Reads the text afresh through the replica at each call. "(gone)" means that the page is
    // there without the text, an empty string that the page itself could not be read.
    const auto text = [&] {
        auto page = replica.page(at.space);
        EXPECT_TRUE(page.has_value()) << page.error();
        return page ? testing::text_on(*page, at.text).value_or("(gone)") : std::string();
    };
    const std::string was = text();
    // The same offset is given for start and end, so nothing is replaced and the text is inserted
    // there.
    const auto typing = [&](std::uint32_t from, std::string with) {
        return testing::page_edit(at.space, {testing::typing(at, from, from, std::move(with))});
    };

    Posted before, failing, after;
    ASSERT_TRUE(replica.send(Accepted{
        "Tester", typing(at.length, " one"), std::move(before.asked.reply), {}, std::nullopt}));
    Asked<std::vector<ExGuid>> rebase;
    // The gate has no `open`, so the rebuild runs straight away. The two edits sent after this
    // reach the rebuilt section, and the first of them meets the damage done by `alter`.
    ASSERT_TRUE(replica.send(Request::Rebase{std::nullopt, std::move(rebase.reply)}));
    ASSERT_TRUE(replica.send(
        Accepted{"Tester", typing(0, "lost "), std::move(failing.asked.reply), {}, std::nullopt}));
    // The offset counts the 4 characters of " one" but not the 5 of "lost ". Had the failed edit
    // left its text behind, " two" would land 5 characters too early and the final text would not
    // match.
    ASSERT_TRUE(replica.send(Accepted{
        "Tester", typing(at.length + 4, " two"), std::move(after.asked.reply), {}, std::nullopt}));
    auto first = before.asked.within();
    auto rebased = rebase.within();
    auto refused = failing.asked.within();
    auto last = after.asked.within();
    ASSERT_TRUE(first.has_value() && first->has_value());
    ASSERT_TRUE(rebased.has_value() && rebased->has_value());
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->has_value());
    ASSERT_NE(refused->error().rejected_error(), nullptr) << refused->error();
    // `Failed` sets a writer that broke down apart from one that turned the operation down, which
    // the next test covers.
    EXPECT_EQ(refused->error().rejected_error()->kind, onestore::op::OpError::Kind::Failed)
        << refused->error();
    ASSERT_TRUE(last.has_value() && last->has_value()) << last->error();
    EXPECT_LT(**first, **last);
    // Each reply channel has to close after its one answer, so a second answer from the reopened
    // section would be noticed.
    for (Posted* posted : {&before, &failing, &after}) EXPECT_TRUE(posted->asked.closed_within(1s));

    // Reopened from the cache: what the failed edit met is gone, the written edits are there.
    EXPECT_EQ(text(), was + " one two");
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->size(), 2U);
    // One more edit, at the very start where the failed one was aimed, shows that the reopened
    // section takes changes there again.
    auto next = replica.apply("Tester", typing(0, "> "));
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(text(), "> " + was + " one two");
}

TEST(Serve, EditsTheWriterRefusesAreRejectedAndChangeNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto typed = testing::typed_pages(testing::small_section());
    ASSERT_FALSE(typed.empty());
    const testing::Typed& at = typed.front();
    // Default services, so the refusals come from the store's own writer and not from the faulting
    // services.
    auto started = start_replica(testing::small_section(), Services{});
    ASSERT_NE(started, nullptr);
    Replica& replica = *started->replica;
    auto before = replica.snapshot();
    ASSERT_TRUE(before.has_value()) << before.error();
    // An id that is not in the section, to give the second case a target that cannot be found.
    const ExGuid missing = onestore::testing::sample_id(4800);
    const struct {
        const char* name;
        onestore::op::PageOp op;
        onestore::op::OpError refusal;
    } cases[] = {
        {"a line feed typed", testing::typing(at, 0, 0, "a\nb"),
         onestore::op::OpError::unsupported("Use ordinary paragraph text")},
        {"a text not on the page",
         onestore::op::PageOp{onestore::op::PageOp::Text{missing, {0, 0}, "x"}},
         onestore::op::OpError::target_unavailable(missing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = replica.apply("Tester", testing::page_edit(at.space, {c.op}));
        ASSERT_FALSE(refused.has_value());
        ASSERT_NE(refused.error().rejected_error(), nullptr) << refused.error();
        // The whole error is compared, including the message or the missing id it carries, not
        // just its kind.
        EXPECT_EQ(*refused.error().rejected_error(), c.refusal) << refused.error();
    }
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_TRUE(pending->empty());
    auto after = replica.snapshot();
    ASSERT_TRUE(after.has_value()) << after.error();
    // Equality of the full snapshots also catches a refused edit that changed something in memory
    // without leaving a pending row.
    EXPECT_EQ(*after, *before);
}

}  // namespace
}  // namespace notebook::section_thread
