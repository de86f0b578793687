/*
 * Drives a section session over a scripted sync pass, so that status codes, events, edits and
 * closing can be checked step by step. The fixture starts a replica and writes the small section
 * beside it; `start` joins file, replica, cache folder and pass into a `Section`, whose worker
 * runs the pass while the test reads the status and drains the events. A test that must look while
 * a pass is under way calls `hold` before `start`, waits with `began`, then calls `release`. A
 * replica takes one worker at a time, so a section has to be closed, or dropped and wound down,
 * before the next can start on it. The tests without the fixture check the state codes, the
 * translation of failures, the operations behind each edit and the file remote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/tests/support/processes.hpp"
#include "notebook/session/section.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/recording.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "notebook/section_thread/kept.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::ScratchFolder;
using testing::ScriptedPass;
using testing::status_when;

// Replaces the whole content: binary mode keeps the bytes as they are and `trunc` drops what a
// longer file had. The stream is closed on return, so a worker started afterwards reads the
// finished file.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Every byte of the guid is `seed`, so two ids are equal exactly when their seeds are, and a test
// can name the same page again by calling this with the same number.
ExGuid page_id(std::uint8_t seed) {
    ExGuid id;
    id.guid.fill(seed);
    id.n = 1;
    return id;
}

// A replica over the small section, its file beside it and a scripted pass.
class SessionTest : public ::testing::Test {
  protected:
    // The replica comes first because its folder holds the file. The file must carry the section's
    // own identity: a worker that finds another one reports a failure and runs no pass.
    void SetUp() override {
        started = testing::start_replica();
        ASSERT_NE(started, nullptr);
        file = started->folder / "Section.one";
        write_file(file, testing::small_section());
    }

    // Can be called again on the same replica, which is how the tests see whether the earlier
    // worker has let go of it. The callback only bumps an atomic counter, as it may come from a
    // thread other than the test's.
    [[nodiscard]] Result<Section> start(bool paused = false) {
        return Section::start(file, started->replica, sync_thread::folder(file, started->cache), pass,
                              paused, [this] { ++wakes; });
    }

    // The events that came within `limit` until one satisfies `wanted` (the last one then).
    std::vector<Event> events_until(const Section& section,
                                    const std::function<bool(const Event&)>& wanted,
                                    std::chrono::seconds limit = 20s) {
        std::vector<Event> seen;
        testing::eventually(
            [&] {
                // Takes everything queued, then answers false so that `eventually` polls again;
                // events from earlier polls stay in `seen`. Returning at the first match leaves
                // later events queued for the next call.
                while (auto event = section.next_event()) {
                    seen.push_back(std::move(*event));
                    if (wanted(seen.back())) return true;
                }
                return false;
            },
            limit);
        // After a timeout the list may be empty or end in an event that does not match, so callers
        // check it before they rely on its last entry.
        return seen;
    }

    std::unique_ptr<testing::Started> started;
    fs::path file;
    // Shared with the workers: the test adds steps and reads the counts through this pointer while
    // a worker runs the same object.
    std::shared_ptr<ScriptedPass> pass = std::make_shared<ScriptedPass>();
    std::atomic<int> wakes{0};
};

// The second start is refused with WouldBlock instead of waiting for the first. Once `close` has
// returned the replica is free, so the third start needs no retry.
TEST_F(SessionTest, OneWorkerPerReplicaUntilItsSessionCloses) {
    auto first = start();
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = start();
    ASSERT_FALSE(second.has_value());
    ASSERT_NE(second.error().io_error(), nullptr);
    EXPECT_EQ(second.error().io_error()->kind, IoKind::WouldBlock);

    EXPECT_TRUE(Section::close(std::move(*first)).has_value());
    auto third = start();
    ASSERT_TRUE(third.has_value()) << third.error();
    EXPECT_TRUE(Section::close(std::move(*third)).has_value());
}

// A failure decides the code first: PermissionDenied gives 4 although two edits are pending and
// nothing was synced, and InvalidData gives 6 although a page is kept. Without a failure, pending
// edits, a missing sync time or a kept page each give 1, so 0 needs all three to be clear.
// UnexpectedEof and Other share 7.
TEST(SyncStatusTest, StateCodes) {
    struct Case {
        std::optional<IoKind> failure;
        std::uint64_t pending;
        std::optional<std::uint64_t> synced;
        std::uint8_t state;
        // A page kept in the cache is not in the file: never synced.
        bool kept = false;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0, 5, 0},
        {std::nullopt, 3, 5, 1},
        {std::nullopt, 0, std::nullopt, 1},
        {IoKind::WouldBlock, 0, 5, 2},
        {IoKind::ResourceBusy, 0, 5, 2},
        {IoKind::NotFound, 0, 5, 3},
        {IoKind::PermissionDenied, 2, std::nullopt, 4},
        {IoKind::Unsupported, 0, 5, 5},
        {IoKind::InvalidData, 0, 5, 6},
        {IoKind::UnexpectedEof, 0, 5, 7},
        {IoKind::Other, 0, 5, 7},
        {std::nullopt, 0, 5, 1, true},
        {IoKind::InvalidData, 0, 5, 6, true},
    };
    for (const auto& c : cases) {
        SyncStatus status;
        status.pending = c.pending;
        status.synced_at = c.synced;
        if (c.failure) status.failure = IoError{*c.failure, 0, "x"};
        if (c.kept) status.kept = "kept";
        EXPECT_EQ(status.state(), c.state)
            << (c.failure ? base::os::name(*c.failure) : "none") << " pending " << c.pending
            << " kept " << c.kept;
    }
}

// `reached` turns a pass's error into the IoError that the status shows. Its kind matters beyond
// the message, because `state` picks the code from it: a held file must stay WouldBlock to show as
// 2 and not as 7.
TEST(ReachedTest, RemoteFailuresKeepTheirKind) {
    const IoError busy{IoKind::WouldBlock, 0, "The file is held"};
    // The commit state goes in front of the cause's message, and the cause's kind is kept: Unknown
    // and "The file is held" become "Unknown: The file is held", still WouldBlock.
    const IoError unknown = reached(
        Error::remote(onestore::commit::CommitError{onestore::commit::CommitState::Unknown, busy}));
    EXPECT_EQ(unknown.kind, IoKind::WouldBlock);
    EXPECT_EQ(unknown.message, "Unknown: The file is held");

    const IoError gone{IoKind::NotFound, 0, "gone"};
    EXPECT_EQ(reached(Error::remote_io(gone)), gone);

    // A sentence that is no I/O failure has no kind to keep, so it becomes Other with its text as
    // the message.
    const IoError other = reached(Error::io(Sentence::NoBaseImage));
    EXPECT_EQ(other.kind, IoKind::Other);
    EXPECT_EQ(other.message, "The cache has no base image");

    // The pass's refusal to rebuild on a file another program moved on: reachable, and waiting
    // for the other writer's changes to be merged, not "Unable to sync".
    SyncStatus changed;
    changed.failure = reached(Error::io(Sentence::FileChanged));
    EXPECT_EQ(changed.failure->kind, IoKind::ResourceBusy);
    // `rfind` from position 0 can only match at the start, so this asks whether the message begins
    // with the sentence and lets more text follow.
    EXPECT_EQ(changed.failure->message.rfind(text(Sentence::FileChanged), 0), 0U)
        << changed.failure->message;
    EXPECT_EQ(changed.state(), 2);
}

// Holding the pass before the start pins the moment before the first result: no sync time yet, so
// the state is 1. After the release the same result must show up twice, as state 0 in the status
// and as events.
TEST_F(SessionTest, FirstPassTurnsWaitingIntoSynced) {
    pass->hold();
    sync::Passed passed;
    passed.changed = {page_id(7)};
    passed.published = sync::Published{3, page_id(9)};
    pass->then(passed);
    auto section = start();
    ASSERT_TRUE(section.has_value()) << section.error();
    ASSERT_TRUE(pass->began(1));

    auto waiting = section->sync_status();
    ASSERT_TRUE(waiting.has_value()) << waiting.error();
    EXPECT_EQ(waiting->state(), 1);
    EXPECT_FALSE(waiting->synced_at.has_value());

    auto identity = section->identity();
    ASSERT_TRUE(identity.has_value()) << identity.error();
    const auto& image = testing::small_section();
    // The identity is the file's guidFile, which follows the 16 bytes of the file type in the
    // header; hence the offset.
    EXPECT_TRUE(std::equal(identity->begin(), identity->end(), image.begin() + 16));

    pass->release();
    auto synced = status_when(*section, [](const SyncStatus& s) { return s.state() == 0; });
    ASSERT_TRUE(synced.has_value()) << synced.error();
    EXPECT_EQ(synced->state(), 0);
    EXPECT_TRUE(synced->synced_at.has_value());

    auto events = events_until(
        *section, [](const Event& e) { return std::holds_alternative<Event::Published>(e.value); });
    // `events_until` stops at the first Published, so a size of two means that exactly one event
    // came before it: the changed pages are told before the publication.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], Event{Event::Changed{{page_id(7)}}});
    EXPECT_EQ(events[1], (Event{Event::Published{sync::Published{3, page_id(9)}}}));
    // One wake-up per pass that had something to tell; a publication runs the next pass at once.
    EXPECT_GE(wakes.load(), 1);
    EXPECT_TRUE(pass->began(2));
    for (const auto& ran : pass->files()) EXPECT_EQ(ran, file);
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

// A commit with an unknown outcome on a held file counts as busy, not as a general failure. The
// steps are queued tenfold because the worker may pass again before the test has looked, and a
// pass without a step left reports success.
TEST_F(SessionTest, UnknownCommitOfABusyFileShowsTwo) {
    const IoError busy{IoKind::WouldBlock, 0, "The file is held"};
    // Every pass the test can see fails alike.
    for (int i = 0; i < 10; ++i) {
        pass->then(std::unexpected(Error::remote(
            onestore::commit::CommitError{onestore::commit::CommitState::Unknown, busy})));
    }
    // Keeps the worker from using up the queued failures before the test is ready to look.
    pass->hold();
    auto section = start();
    ASSERT_TRUE(section.has_value()) << section.error();
    pass->release();
    auto status = status_when(*section, [](const SyncStatus& s) { return s.failure.has_value(); });
    ASSERT_TRUE(status.has_value()) << status.error();
    ASSERT_TRUE(status->failure.has_value());
    EXPECT_EQ(status->failure->kind, IoKind::WouldBlock);
    EXPECT_EQ(status->failure->message, "Unknown: The file is held");
    EXPECT_EQ(status->state(), 2);
    auto events = events_until(*section, [](const Event& e) {
        return std::holds_alternative<Event::RemoteFailed>(e.value);
    });
    ASSERT_FALSE(events.empty());
    // Each step gives the same error, so the event and the status can be compared without knowing
    // which pass either came from.
    EXPECT_EQ(events.back(), Event{Event::RemoteFailed{status->failure.value()}});
    // Remote failures never end the worker: closing stops it, and that is no failure.
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

// Pages a rebuild kept in the cache are named in the status, oldest first, after a pass that
// published everything else.
TEST_F(SessionTest, TheStatusNamesThePagesKeptInTheCache) {
    // Waiting for state 0 first gives the status a sync time and no pending edits. The 1 expected
    // further down can then only come from the kept pages.
    auto section = start();
    ASSERT_TRUE(section.has_value()) << section.error();
    auto synced = status_when(*section, [](const SyncStatus& s) { return s.state() == 0; });
    ASSERT_TRUE(synced.has_value()) << synced.error();
    EXPECT_FALSE(synced->kept.has_value());

    // Stores a page as kept, the way the section thread would, under the replica's lock. The lock
    // ends with the lambda, before the status is read. A failed ASSERT leaves only the lambda, not
    // the test, so the checks after each step still run.
    const auto keep = [&](std::uint8_t seed, std::uint64_t at, std::string title) {
        onestore::page::Page page;
        page.title = std::move(title);
        auto text = section_thread::kept_text(page_id(seed), at, page);
        ASSERT_TRUE(text.has_value()) << text.error();
        auto lent = started->replica->lock();
        ASSERT_TRUE(lent.has_value()) << lent.error();
        auto kept = section_thread::keep(**lent, started->thread().key_pointer(), *text);
        ASSERT_TRUE(kept.has_value()) << kept.error();
    };
    // The steps add up, as nothing is removed between them. "Plans" is stored first with time 20
    // and the untitled page second with time 10, yet the untitled one is named first: the order
    // follows the time, not the insertion. The third step's damaged entry replaces the whole
    // sentence with its reason.
    const std::vector<std::pair<std::function<void()>, std::string>> steps = {
        {[&] { keep(3, 20, "Plans"); },
         "The section file could not take \"Plans\"; this device keeps its version in the cache"},
        {[&] { keep(4, 10, ""); },
         "The section file could not take an untitled page, \"Plans\"; this device keeps their "
         "versions in the cache"},
        // One that no longer reads still shows, by its reason.
        {[&] {
             auto lent = started->replica->lock();
             ASSERT_TRUE(lent.has_value()) << lent.error();
             // Goes past `keep` and writes the row directly, with data and a hash that do not
             // belong together. The name, "kept page", the id and a time, is what makes the status
             // take it for a kept page.
             auto statement = (*lent)->cached(
                 "INSERT INTO assets(name, data, sha256) VALUES (?1, X'7B7B', zeroblob(32))");
             ASSERT_TRUE(statement.has_value());
             auto done = (*statement)->bind_text(1, "kept page " + page_id(5).to_string() + " 30");
             if (done) done = (*statement)->run();
             ASSERT_TRUE(done.has_value()) << done.error();
         },
         std::string(text(Sentence::SealedEditDamaged))},
    };
    for (const auto& [step, sentence] : steps) {
        step();
        auto status = section->sync_status();
        ASSERT_TRUE(status.has_value()) << status.error();
        // A kept page is no failure: the section shows as waiting, even when the entry itself
        // cannot be read.
        EXPECT_FALSE(status->failure.has_value());
        EXPECT_EQ(status->kept, sentence);
        EXPECT_EQ(status->state(), 1);
    }
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

// The UI thread asks every frame: while the section thread holds the cache the status comes at
// once, with the cache's facts as last read.
TEST_F(SessionTest, StatusNeverWaitsWhileTheSectionThreadWorks) {
    auto section = start();
    ASSERT_TRUE(section.has_value()) << section.error();
    auto synced = status_when(*section, [](const SyncStatus& s) { return s.state() == 0; });
    ASSERT_TRUE(synced.has_value()) << synced.error();
    {
        // A kept page makes the cache's facts differ from those of a fresh section. A status that
        // fell back to empty values under the lock would otherwise pass the comparison below.
        onestore::page::Page page;
        page.title = "Plans";
        auto text = section_thread::kept_text(page_id(3), 20, page);
        ASSERT_TRUE(text.has_value()) << text.error();
        auto lent = started->replica->lock();
        ASSERT_TRUE(lent.has_value()) << lent.error();
        ASSERT_TRUE(section_thread::keep(**lent, started->thread().key_pointer(), *text).has_value());
    }
    // Read while the lock is free, so that these are the facts which the busy call has to repeat.
    auto full = section->sync_status();
    ASSERT_TRUE(full.has_value()) << full.error();
    ASSERT_TRUE(full->kept.has_value());

    // `held` tells the test that the lock is taken, `done` lets the worker stop early, and
    // `gave_up` records that the worker ran through its 10000 waits of at least a millisecond, ten
    // seconds or more, before the test had its answer.
    std::atomic<bool> held{false}, done{false}, gave_up{false};
    std::thread worker([&] {
        std::lock_guard guard(started->thread().slot.lock);
        held = true;
        // A status call that waits on the lock gets it only once this gives up.
        for (int i = 0; i < 10000 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gave_up = !done.load();
    });
    while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runs while the worker has the lock. If it waited, it could return only after the worker's
    // loop had ended with `done` still unset, and `gave_up` would be true.
    auto busy = section->sync_status();
    done = true;
    // Joined before any check: `gave_up` is final only now, and an ASSERT that left the test with
    // the thread still joinable would end the whole program.
    worker.join();
    EXPECT_FALSE(gave_up.load());
    ASSERT_TRUE(busy.has_value()) << busy.error();
    EXPECT_EQ(busy->kept, full->kept);
    EXPECT_EQ(busy->pending, full->pending);
    EXPECT_EQ(busy->synced_at, full->synced_at);
    EXPECT_EQ(busy->state(), 1);
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

// Paused, so that no pass changes the status while the test sets the cache's condition by hand.
// The status call itself succeeds and carries the condition as a failure of kind Other, hence 7;
// `identity` has nothing to give and fails with CacheReopens.
TEST_F(SessionTest, ReopeningCacheShowsSevenAndIdentityWaits) {
    auto section = start(true);
    ASSERT_TRUE(section.has_value()) << section.error();
    testing::make_reopening(started->thread());

    auto status = section->sync_status();
    ASSERT_TRUE(status.has_value()) << status.error();
    ASSERT_TRUE(status->failure.has_value());
    EXPECT_EQ(status->failure->kind, IoKind::Other);
    EXPECT_EQ(status->failure->message, "The cache reopens once it can");
    EXPECT_EQ(status->state(), 7);

    auto identity = section->identity();
    ASSERT_FALSE(identity.has_value());
    EXPECT_TRUE(identity.error().is(Sentence::CacheReopens)) << identity.error();

    // The same section is asked again without a restart: the status must follow the cache from
    // reopening to failed and take over the new text.
    testing::make_failed(started->thread(), "The disk is gone");
    status = section->sync_status();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->failure, (IoError{IoKind::Other, 0, "The disk is gone"}));
}

// An exception ends the worker, unlike a pass that returns an error, and comes out as the result
// of `close`. Waiting for `began` matters: a close that came sooner could stop the worker before
// the step was reached, while a run that has begun goes on to the throw.
TEST_F(SessionTest, WorkerThatThrowsIsReportedPanicked) {
    pass->then([]() -> Result<sync::Passed> { throw std::runtime_error("broken pass"); });
    auto section = start();
    ASSERT_TRUE(section.has_value()) << section.error();
    ASSERT_TRUE(pass->began(1));
    auto closed = Section::close(std::move(*section));
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(closed.error().is(Sentence::WorkerPanicked)) << closed.error();
}

// The file is checked before a pass, so a wrong or missing file shows up as a failed status and a
// RemoteFailed event with no run at all. Each round first restores the good file and closes its
// section at the end, so the cases do not build on each other.
TEST_F(SessionTest, FileNoLongerTheCachedOneIsNeverPassed) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        IoKind kind;
        std::uint8_t state;
    };
    const std::vector<Case> cases = {
        {"another file under the name",
         [](const fs::path& path) {
             // A copy, so the shared image stays intact. Byte 20 lies in guidFile, which starts at
             // byte 16; flipping it changes the identity and leaves the rest of the file as it
             // was.
             auto bytes = testing::small_section();
             bytes[20] ^= 0xFF;  // guidFile
             write_file(path, bytes);
         },
         IoKind::InvalidData, 6},
        {"file gone", [](const fs::path& path) { fs::remove(path); }, IoKind::NotFound, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, testing::small_section());
        c.change(file);
        auto section = start();
        ASSERT_TRUE(section.has_value()) << section.error();
        auto status =
            status_when(*section, [](const SyncStatus& s) { return s.failure.has_value(); });
        ASSERT_TRUE(status.has_value()) << status.error();
        ASSERT_TRUE(status->failure.has_value());
        EXPECT_EQ(status->failure->kind, c.kind);
        EXPECT_EQ(status->state(), c.state);
        auto events = events_until(*section, [](const Event& e) {
            return std::holds_alternative<Event::RemoteFailed>(e.value);
        });
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(std::holds_alternative<Event::RemoteFailed>(events.back().value));
        // The pass is the same object in both rounds, so the zero covers the earlier round too.
        EXPECT_EQ(pass->runs(), 0);
        EXPECT_TRUE(Section::close(std::move(*section)).has_value());
    }
}

// Dropping a section tells its worker to stop but does not wait for it, whereas `close` does. The
// replica therefore stays taken until the running pass has ended.
TEST_F(SessionTest, DroppedSessionStopsItsWorkerWithoutWaiting) {
    pass->hold();
    {
        auto section = start();
        ASSERT_TRUE(section.has_value()) << section.error();
        ASSERT_TRUE(pass->began(1));
        // The held pass is let go only further down: a drop that waited for it could not return.
        EXPECT_TRUE(testing::returns_while_held([&] { auto dropped = std::move(*section); },
                                                [&] { pass->release(); }));
    }
    // The worker still runs its held pass: no second worker yet.
    auto early = start();
    ASSERT_FALSE(early.has_value());
    pass->release();
    std::optional<Section> again;
    // The worker leaves the replica some time after the release, so the start is tried until it
    // succeeds. `again` lives outside the lambda to keep the section that did start.
    EXPECT_TRUE(testing::eventually([&] {
        auto started_again = start(true);
        if (started_again) again.emplace(std::move(*started_again));
        return again.has_value();
    }));
    // The stopped worker began no further pass after its held one, and the new worker is paused,
    // so the count stays at one.
    EXPECT_EQ(pass->runs(), 1);
    if (again) {
        EXPECT_TRUE(Section::close(std::move(*again)).has_value());
    }
}

TEST_F(SessionTest, PausedWorkerPassesOnlyWhenAsked) {
    auto section = start(true);
    ASSERT_TRUE(section.has_value()) << section.error();
    // That nothing happens cannot be polled for, so the test gives the worker a fixed time in
    // which a pass would have shown.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pass->runs(), 0);
    auto signal = section->signal();
    ASSERT_NE(signal, nullptr);
    // The flag is set before the wake, so that a worker which looks at once already finds it.
    signal->woken.store(true);
    signal->wake();
    EXPECT_TRUE(pass->began(1));
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

TEST_F(SessionTest, AppliedEditsReportRefusalsAndCloseAfterTheyAreWritten) {
    // The refusal is injected: the first edit asks for the colour the writer refuses on cue.
    started = testing::start_replica(testing::small_section(), testing::faulting_services());
    ASSERT_NE(started, nullptr);
    // The new replica has its own folder, so the path and the file are set up again to match it.
    file = started->folder / "Section.one";
    write_file(file, testing::small_section());
    auto section = start(true);
    ASSERT_TRUE(section.has_value()) << section.error();
    // The call returns no answer; a refusal reaches the caller only as an event, which carries the
    // label given here.
    section->apply_with(testing::color_edit(testing::REFUSED_COLOR), "Colour the section");
    auto events = events_until(
        *section, [](const Event& e) { return std::holds_alternative<Event::Refused>(e.value); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<Event::Refused>(events[0].value).text, "Colour the section");

    section->apply_with(testing::color_edit(0x00FF00), "Colour the section green", "Ann");
    auto replica = started->replica;
    // The green edit is not waited for, so closing has to write it before it completes. One
    // pending entry remains: the refused edit left nothing behind, and the paused worker has
    // published nothing.
    auto closed = task::complete(Section::close_async(std::move(*section)));
    EXPECT_TRUE(closed.has_value()) << closed.error();
    auto pending = replica->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ(pending->front().author, "Ann");
}

// The applier records each edit and refuses it, so every call below must fail with Rejected, and
// the test can read back exactly what was handed over.
TEST(SectionEditsTest, EachEditIsOneSectionEditWithItsOperations) {
    using onestore::op::Op;
    using onestore::op::SectionOp;
    auto applier = std::make_shared<notebook::testing::RecordingApplier>(
        notebook::testing::RecordingApplier::Answer::Refuse);
    section_thread::Services services;
    services.applier = applier;
    auto started = testing::start_replica(testing::small_section(), services);
    ASSERT_NE(started, nullptr);
    const fs::path file = started->folder / "Section.one";
    write_file(file, testing::small_section());
    auto section = Section::start(file, started->replica, sync_thread::folder(file, started->cache),
                                  std::make_shared<ScriptedPass>(), true, [] {});
    ASSERT_TRUE(section.has_value()) << section.error();

    const ExGuid page = page_id(1), v1 = page_id(2), v2 = page_id(3), other = page_id(4);
    // A braced list is evaluated from left to right and each call completes before the next
    // begins, so `seen` has the edits in this order. The two equal restores are there to compare
    // their guids.
    for (auto answer :
         {task::complete(section->delete_pages_async(page)),
          task::complete(section->delete_versions_async({{page, {v1, v2}}, {other, {v1}}})),
          task::complete(section->restore_version_async(page, v1, "Ann")),
          task::complete(section->restore_version_async(page, v1, "Ann"))}) {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind(), Error::Kind::Rejected) << answer.error();
    }
    const auto seen = applier->seen();
    ASSERT_EQ(seen.size(), 4u);
    const auto op = [&](std::size_t edit, std::size_t at) {
        return std::get<Op::Section>(seen[edit].second.ops.at(at).value).op;
    };
    EXPECT_EQ(seen[0].first, "");
    EXPECT_EQ(op(0, 0), (SectionOp{SectionOp::Delete{{page}}}));
    // Two pages in one call stay one edit, with an operation for each page in the order given.
    ASSERT_EQ(seen[1].second.ops.size(), 2u);
    EXPECT_EQ(op(1, 0), (SectionOp{SectionOp::DeleteVersions{page, {v1, v2}}}));
    EXPECT_EQ(op(1, 1), (SectionOp{SectionOp::DeleteVersions{other, {v1}}}));
    EXPECT_EQ(seen[2].first, "Ann");
    const auto first = std::get<SectionOp::RestoreVersion>(op(2, 0).value);
    const auto second = std::get<SectionOp::RestoreVersion>(op(3, 0).value);
    EXPECT_EQ(first.page, page);
    EXPECT_EQ(first.version, v1);
    // Each restore gets a new guid, even for the same page and version.
    EXPECT_NE(first.guid, second.guid);
    // The marks of a random (version 4) guid: the high half of byte 7 is 4 and the top two bits of
    // byte 8 are 10. For example, 0x4A >> 4 is 4, and 0xB3 & 0xC0 is 0x80.
    EXPECT_EQ(first.guid[7] >> 4, 4);
    EXPECT_EQ(first.guid[8] & 0xC0, 0x80);
    // Times strictly increase from edit to edit.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_LT(seen[i - 1].second.at, seen[i].second.at);
    }
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

TEST(FileRemoteTest, StampAndBoundedRead) {
    ScratchFolder folder;
    const fs::path file = folder / "Section.one";
    write_file(file, testing::small_section());
    sync::FileRemote remote(file, folder / "cache.sqlite");
    auto read = remote.read();
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, testing::small_section());
    auto stamp = remote.stamp();
    ASSERT_TRUE(stamp.has_value()) << stamp.error();
    EXPECT_EQ(stamp->length, testing::small_section().size());
    EXPECT_TRUE(
        std::equal(stamp->header.begin(), stamp->header.end(), testing::small_section().begin()));

    // Past the bound the file is not read (the rest of it is a hole, so this costs nothing).
    fs::resize_file(file, sync::READ_LIMIT + 1);
    read = remote.read();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, IoKind::FileTooLarge);

    fs::resize_file(file, 1000);
    // 1000 bytes are fewer than the header that a stamp copies. The answer is an error, not a
    // stamp with a partly filled header.
    auto short_stamp = remote.stamp();
    ASSERT_FALSE(short_stamp.has_value());
    EXPECT_EQ(short_stamp.error().kind, IoKind::UnexpectedEof);
}

}  // namespace
}  // namespace notebook::session
