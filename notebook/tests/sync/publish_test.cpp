// Publishing a sealed batch, each way the sending can end, on a copy of a real section: what the
// cache holds afterwards, and that the next passes bring every edit into the file exactly once.

#include <gtest/gtest.h>

#include "notebook/sync/engine.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/sync/passing.hpp"

namespace notebook {
namespace {

using testing::bench;
using testing::CommitState;

// One row of the table: first what is fed to a single `publish_sealed` call, then what the cache
// and the remote must show straight after it. The counts are read before the passes that follow,
// so they describe the ending itself and not the recovery from it.
struct Ending {
    const char* name;
    // The sending's outcome; null: the real commit.
    std::function<testing::Scripted::Publishing(const std::filesystem::path&)> sending;
    // Handed on as the last argument of `publish_sealed`. It changes what a plain refusal leaves:
    // `attempted` drops to 0 after a first sending but stays at 1 after a resending.
    bool resend = false;
    bool read_fails = false;
    // None: a report.
    std::optional<Error::Kind> error;
    // Looked at only beside an `error`. None skips the check, as in the row whose copy cannot be
    // read, where the error is a `RemoteIo`.
    std::optional<CommitState> state;
    std::int64_t batches = 0;
    // Sealing has already set this count to 1 before the sending, so a 0 beside one remaining
    // batch means the ending took the mark away again.
    std::int64_t attempted = 0;
    std::int64_t receipts = 0;
    // Reads of the remote during the call. The three stale refusals cost one each, because the
    // file's content has to decide whether the batch landed; the other endings are settled without
    // reading.
    int reads = 0;
};

// Runs each ending on a fresh bench in two steps: one `publish_sealed` call whose traces are
// compared with the row, then draining passes that must end in the same place whichever row it
// was.
TEST(Publish, EachEndingLeavesTheCacheAsItMustAndTheNextPassesPublishOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using testing::lands_then;
    using testing::refused;
    const std::vector<Ending> endings = {
        {"published", nullptr, false, false, std::nullopt, std::nullopt, 0, 0, 1, 0},
        {"committed, a later step failed",
         [](const auto& file) { return lands_then(file, CommitState::Committed, IoKind::Other); },
         false, false, Error::Kind::Remote, CommitState::Committed, 0, 0, 1, 0},
        {"unknown",
         [](const auto& file) { return lands_then(file, CommitState::Unknown, IoKind::Other); },
         false, false, Error::Kind::Remote, CommitState::Unknown, 1, 1, 0, 0},
        {"plain refusal",
         [](const auto&) { return refused(CommitState::NotCommitted, IoKind::ResourceBusy); },
         false, false, Error::Kind::Remote, CommitState::NotCommitted, 1, 0, 0, 0},
        {"plain refusal of a resending",
         [](const auto&) { return refused(CommitState::NotCommitted, IoKind::ResourceBusy); }, true,
         false, Error::Kind::Remote, CommitState::NotCommitted, 1, 1, 0, 0},
        {"stale refusal, the batch landed",
         [](const auto& file) {
             return lands_then(file, CommitState::NotCommitted, IoKind::StaleNetworkFileHandle);
         },
         false, false, std::nullopt, std::nullopt, 0, 0, 1, 1},
        {"stale refusal, the batch did not land",
         [](const auto&) {
             return refused(CommitState::NotCommitted, IoKind::StaleNetworkFileHandle);
         },
         false, false, Error::Kind::Remote, CommitState::NotCommitted, 1, 0, 0, 1},
        {"stale refusal whose copy cannot be read",
         [](const auto&) {
             return refused(CommitState::NotCommitted, IoKind::StaleNetworkFileHandle);
         },
         false, true, Error::Kind::RemoteIo, std::nullopt, 1, 1, 0, 1},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        auto b = bench(testing::small_section());
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->at.has_value());
        // Taken before typing, since the final check compares the file with this text plus one "
        // one".
        const std::string was = b->file_text().value_or("(none)");
        const std::int64_t id = b->type(" one");
        auto sealed = b->seal();
        ASSERT_TRUE(sealed.has_value() && sealed->transaction.has_value());
        // The attempt is on record before anything is sent, so a sending that breaks off still
        // leaves a trace in the cache.
        ASSERT_EQ(b->attempted(), 1);
        // The outcome may need the path of this bench's own copy, which is why the table holds
        // functions and not ready results. Without one, `next` stays as the bench made it.
        if (ending.sending) b->remote->next = ending.sending(b->file);
        b->remote->read_fails = ending.read_fails;

        auto report = sync::publish_sealed(b->r(), *b->remote, sealed->id, *sealed->transaction, {},
                                           false, ending.resend);
        if (ending.error) {
            ASSERT_FALSE(report.has_value());
            EXPECT_EQ(report.error().kind(), *ending.error) << report.error();
            if (ending.state) {
                ASSERT_NE(report.error().remote_error(), nullptr) << report.error();
                EXPECT_EQ(report.error().remote_error()->state, *ending.state);
            }
        } else {
            ASSERT_TRUE(report.has_value()) << report.error();
            ASSERT_TRUE(report->status.has_value());
            EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Published);
            EXPECT_EQ(report->edit, static_cast<std::uint64_t>(id));
            // After a report the cache's base must be the file as it now stands, also where the
            // batch was found by reading back.
            EXPECT_EQ(b->base_stamp(), b->file_stamp());
        }
        EXPECT_EQ(b->batches(), ending.batches);
        EXPECT_EQ(b->attempted(), ending.attempted);
        EXPECT_EQ(b->receipts(), ending.receipts);
        EXPECT_EQ(b->remote->reads, ending.reads);

        // Whatever the ending, later passes bring the edit into the file once.
        b->remote->read_fails = false;
        // Reading has to work again first, or the row with the unreadable copy could not be
        // settled here.
        auto drained = testing::drain(*b);
        ASSERT_TRUE(drained.has_value()) << drained.error();
        EXPECT_EQ(b->batches(), 0);
        EXPECT_EQ(b->receipts_of(id), 1);
        // A batch written twice would show as " one one", and a lost one as the old text alone.
        EXPECT_EQ(b->file_text(), was + " one");
        EXPECT_EQ(b->base_stamp(), b->file_stamp());
    }
}

TEST(Publish, AHostThatTakesEditsGetsTheEditsAndTheSectionStandsOnItsCopy) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->at.has_value());
    b->remote->edits = true;
    const std::int64_t id = b->type(" host");
    auto sealed = b->seal();
    ASSERT_TRUE(sealed.has_value() && sealed->transaction.has_value());
    // The `true` before the last argument is the difference from the calls above: it is passed as
    // false there, where the transaction itself is published.
    auto report =
        sync::publish_sealed(b->r(), *b->remote, sealed->id, *sealed->transaction, {}, true, false);
    ASSERT_TRUE(report.has_value()) << report.error();
    // One batch carrying one edit, and no publishing of a transaction beside it, so the text
    // cannot reach the host by both ways.
    EXPECT_EQ(b->remote->edit_batches, 1);
    EXPECT_EQ(b->remote->edits_sent, 1u);
    EXPECT_EQ(b->remote->publishes, 0);
    // Read back once to stand on the host's copy.
    EXPECT_EQ(b->remote->reads, 1);
    EXPECT_EQ(b->receipts_of(id), 1);
    EXPECT_EQ(b->batches(), 0);
}

}  // namespace
}  // namespace notebook
