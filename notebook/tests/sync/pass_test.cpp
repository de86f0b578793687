// The sync pass on copies of real sections: its cheap decisions, attempts left open by a kill, a
// torn tail or a failed flush, a batch that changes nothing in the file, and the settled check.

#include <gtest/gtest.h>

#include "notebook/sync/engine.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/sync/passing.hpp"
#include "onestore/store/header.hpp"

namespace notebook {
namespace {

using testing::bench;
using testing::Bytes;
using testing::CommitState;

// The header is copied into a fixed-size array before parsing, so the image must hold at least
// HEADER_SIZE bytes. If the header does not parse, value() throws and the running test fails.
// Tests compare two results of this to see how many times the file's version was renewed.
std::uint64_t generation(const Bytes& image) {
    std::array<std::uint8_t, onestore::store::HEADER_SIZE> header{};
    std::copy(image.begin(), image.begin() + header.size(), header.begin());
    return onestore::store::Header::parse(header).value().generation;
}

// The second pass is started from inside the first one's stamp call, so the two overlap on one
// replica without any threads. The refusal must be an immediate WouldBlock with an empty message,
// and the first pass must still publish its edit.
TEST(Pass, ASecondPassOnTheReplicaFailsAtOnceAndLeavesTheFirstAlone) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    // A remote of its own over the same file keeps the second pass's counters apart from the
    // first's, so zero stamps here proves it was turned away before it touched the remote.
    testing::Scripted other(b->file);
    // Starts as a success, so the check for a failure below also fails if the hook did not run.
    Result<sync::SyncReport> second = sync::SyncReport{};
    b->remote->during_stamp = [&] { second = sync::sync_once_inner(b->r(), other); };
    b->type(" first");
    auto first = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_FALSE(second.has_value());
    ASSERT_NE(second.error().io_error(), nullptr);
    EXPECT_EQ(second.error().io_error()->kind, IoKind::WouldBlock);
    EXPECT_TRUE(second.error().io_error()->message.empty());
    EXPECT_EQ(other.stamps, 0);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(b->batches(), 0);
}

TEST(Pass, NothingQueuedAndAnUnchangedFileCostAStampAndWriteNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    const Bytes before = b->file_bytes();
    auto report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(report.has_value()) << report.error();
    // A default report carries no status, which tells an idle pass apart from one that published
    // or attempted an edit.
    EXPECT_EQ(*report, sync::SyncReport{});
    EXPECT_EQ(b->remote->stamps, 1);
    EXPECT_EQ(b->remote->reads, 0);
    EXPECT_EQ(b->remote->publishes, 0);
    EXPECT_EQ(b->file_bytes(), before);
}

TEST(Pass, EditsPublishBatchAfterBatchAndTheFileHoldsEachOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->at.has_value());
    // If the file does not open, the placeholder text ends up in the expected string and the later
    // comparison fails, rather than an empty optional being dereferenced.
    const std::string was = b->file_text().value_or("(none)");
    for (const std::string words : {" one", " two", " three"}) {
        const std::int64_t id = b->type(words);
        auto report = sync::sync_once_inner(b->r(), *b->remote);
        ASSERT_TRUE(report.has_value()) << report.error();
        ASSERT_TRUE(report->status.has_value());
        EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Published);
        EXPECT_EQ(report->edit, static_cast<std::uint64_t>(id));
        EXPECT_EQ(b->receipts_of(id), 1);
        EXPECT_EQ(b->batches(), 0);
        // The cached base must follow the file after each publish. That is what lets the next
        // round see an unchanged file and publish without reading it, which the zero read count at
        // the end confirms.
        EXPECT_EQ(b->base_stamp(), b->file_stamp());
    }
    EXPECT_EQ(b->file_text(), was + " one two three");
    EXPECT_EQ(b->remote->reads, 0);
}

TEST(Pass, AFileAnotherWriterMovedOnIsRebasedOntoAndBothChangesReachIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    // Another cache of the same file publishes first.
    const auto other_cache = b->folder / "other.sqlite";
    ASSERT_TRUE(Replica::seed(other_cache, testing::small_section(), std::nullopt).has_value());
    auto other = Replica::open_with(other_cache, std::nullopt, section_thread::Services{});
    ASSERT_TRUE(other.has_value()) << other.error();
    ASSERT_TRUE((*other)->apply("Other", testing::color_edit(0x00000321)).has_value());
    // Publishing through a separate remote and replica leaves this bench's cached base behind the
    // file, which is the state the rebase has to start from.
    testing::Scripted theirs(b->file);
    ASSERT_TRUE(sync::sync_once_inner(**other, theirs).has_value());

    // Taken after the other cache has published, so the expected text is that file's text plus the
    // words typed here.
    const std::string was = b->file_text().value_or("(none)");
    const std::int64_t id = b->type(" mine");
    // Rebasing may need more than one pass, so this repeats until no batch is left, up to drain's
    // default of six passes.
    auto report = testing::drain(*b);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(b->batches(), 0);
    // One receipt for the edit shows that the rebase did not record it twice.
    EXPECT_EQ(b->receipts_of(id), 1);
    EXPECT_EQ(b->file_text(), was + " mine");
    EXPECT_EQ(testing::image_color(b->file_bytes()), 0x00000321u);
}

TEST(Pass, AFileWithAnotherDocumentIsRefusedAndTheAttemptStays) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    b->type(" one");
    // Sealing first puts an attempted batch in the cache before the file is swapped for another
    // document, so the refusal can be checked to leave that batch in place.
    ASSERT_TRUE(b->seal().has_value());
    testing::write_bytes(b->file,
                         base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                    "sections" / "tables.one"));
    auto report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_FALSE(report.has_value());
    EXPECT_TRUE(report.error().is(Sentence::OtherDocument)) << report.error();
    EXPECT_EQ(b->attempted(), 1);
}

// The attempts a kill or a failing disk leaves behind, as the faults table names them.
TEST(PassAttempts, AnAttemptThatNeverReachedTheFileIsPublishedOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        // Done to the file after the seal: nothing (killed before the commit), or the
        // transaction's appended bytes without the header that names them (a torn tail).
        bool torn = false;
    };
    for (const Case& c : {Case{"killed before the commit", false}, Case{"torn tail", true}}) {
        SCOPED_TRACE(c.name);
        auto b = bench(testing::small_section());
        ASSERT_NE(b, nullptr);
        const std::string was = b->file_text().value_or("(none)");
        const std::int64_t id = b->type(" one");
        auto sealed = b->seal();
        ASSERT_TRUE(sealed.has_value() && sealed->transaction.has_value());
        if (c.torn) {
            // The appended bytes go past the old end while the header stays as it was. The file
            // therefore still reads as the base, and the pass has to publish over the leftover
            // tail.
            Bytes torn = b->file_bytes();
            torn.insert(torn.end(), sealed->transaction->append.begin(),
                        sealed->transaction->append.end());
            testing::write_bytes(b->file, torn);
        }
        auto report = sync::sync_once_inner(b->r(), *b->remote);
        ASSERT_TRUE(report.has_value()) << report.error();
        ASSERT_TRUE(report->status.has_value());
        EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Published);
        EXPECT_EQ(b->receipts_of(id), 1);
        EXPECT_EQ(b->batches(), 0);
        // Exactly one publish shows that the batch was sent again and not taken as already in the
        // file.
        EXPECT_EQ(b->remote->publishes, 1);
        EXPECT_EQ(b->file_text(), was + " one");
        EXPECT_EQ(b->base_stamp(), b->file_stamp());
        // The next edit goes on the same way.
        b->type(" two");
        ASSERT_TRUE(sync::sync_once_inner(b->r(), *b->remote).has_value());
        EXPECT_EQ(b->file_text(), was + " one two");
    }
}

TEST(PassAttempts, AnUnknownCommitIsWrittenAgainBeforeItCountsAndTheNextBatchIsNotRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    const std::string was = b->file_text().value_or("(none)");
    const std::int64_t id = b->type(" one");
    // The script commits for real and then reports Unknown, so the file holds the edit while the
    // pass sees a failure. It is used up by one publish; later calls go to the real file.
    b->remote->next = testing::lands_then(b->file, CommitState::Unknown, IoKind::Other);
    auto failed = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_FALSE(failed.has_value());
    ASSERT_NE(failed.error().remote_error(), nullptr);
    EXPECT_EQ(failed.error().remote_error()->state, CommitState::Unknown);
    EXPECT_EQ(b->attempted(), 1);
    // Read after the scripted commit has landed, so the rise of one checked below belongs to the
    // second pass alone.
    const std::uint64_t before = generation(b->file_bytes());

    auto decided = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(decided.has_value()) << decided.error();
    ASSERT_TRUE(decided->status.has_value());
    EXPECT_EQ(decided->status->kind, sync::EditStatus::Kind::Published);
    EXPECT_EQ(b->receipts_of(id), 1);
    // This has to be an ASSERT, because the check after it takes the front of a list that confirm
    // fills.
    ASSERT_EQ(b->remote->confirms, 1);
    // The transaction's bytes went to the file once more before its version was renewed.
    EXPECT_FALSE(b->remote->again.front().empty());
    EXPECT_EQ(generation(b->file_bytes()), before + 1);
    EXPECT_EQ(b->base_stamp(), b->file_stamp());

    b->type(" two");
    auto next = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(next.has_value()) << next.error();
    // The word \" one\" appears once although its bytes were written twice: writing the same
    // transaction again does not apply the edit again.
    EXPECT_EQ(b->file_text(), was + " one two");
    EXPECT_EQ(b->batches(), 0);
}

TEST(PassAttempts, ARemoteThisProcessDoesNotCommitIntoKeepsTheAttemptAndItsImage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    b->remote->here = false;
    const Bytes original = b->file_bytes();
    const std::int64_t id = b->type(" one");
    ASSERT_TRUE(b->seal().has_value());

    // Unchanged: the edit is reported attempted, nothing read or written.
    auto report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_TRUE(report->status.has_value());
    EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Attempted);
    EXPECT_EQ(report->edit, static_cast<std::uint64_t>(id));
    EXPECT_EQ(b->remote->reads, 0);

    // A copy that holds neither the batch's revisions nor its content is cached once...
    Bytes other = original;
    // One extra byte is enough to make the file differ from the base while it still lacks the
    // batch.
    other.push_back(0);
    testing::write_bytes(b->file, other);
    report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Attempted);
    EXPECT_GT(b->remote_chunks(), 0);
    // The count is saved so the next pass over the same copy can be shown to read nothing: the
    // cached copy answers for it.
    const int reads = b->remote->reads;
    report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(b->remote->reads, reads);

    // ...and dropped when the copy is back at the base.
    testing::write_bytes(b->file, original);
    report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Attempted);
    EXPECT_EQ(b->remote_chunks(), 0);
    EXPECT_EQ(b->attempted(), 1);
    // Through all these passes the attempt is kept but not published, since commits_here() answers
    // false.
    EXPECT_EQ(b->remote->publishes, 0);
}

// A batch whose edits changed nothing stored in the file: the file's version is renewed and the
// cached base takes the renewed header, so the batch after it is sealed on the file as it is.
TEST(Pass, ABatchWithoutATransactionRenewsTheFileAndTheNextBatchIsNotRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    const std::string was = b->file_text().value_or("(none)");
    // Saved because type() moves the length on by the five characters of \" lost\", text that will
    // not reach the file.
    const std::uint32_t length = b->at->length;
    const std::int64_t id = b->type(" lost");
    const std::string space = b->at->space.to_string();
    {
        // The inner block gives the lock back before the pass runs on the same replica.
        auto lent = b->r().lock();
        ASSERT_TRUE(lent.has_value());
        // There is no WHERE clause, so this relies on the bench holding a single batch. It turns
        // that batch into one with no transaction, whose space maps to itself in the revisions.
        ASSERT_TRUE((**lent)
                        .execute("UPDATE batches SET sealed='null', revisions='{\"" + space +
                                 "\":\"" + space + "\"}'")
                        .has_value());
    }
    const std::uint64_t before = generation(b->file_bytes());
    auto report = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_TRUE(report->status.has_value());
    EXPECT_EQ(report->status->kind, sync::EditStatus::Kind::Published);
    EXPECT_EQ(report->edit, static_cast<std::uint64_t>(id));
    EXPECT_EQ(b->remote->publishes, 0);
    // With no publish counted, the rise of one comes from renewing the header.
    EXPECT_EQ(generation(b->file_bytes()), before + 1);
    EXPECT_EQ(b->base_stamp(), b->file_stamp());

    // The acknowledged batch took its edit with it: the section stands on the file.
    b->at->length = length;
    b->type(" kept");
    auto next = sync::sync_once_inner(b->r(), *b->remote);
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(b->batches(), 0);
    EXPECT_EQ(b->file_text(), was + " kept");
}

TEST(Settled, AnswersFromTheCacheAndOneStamp) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto b = bench(testing::small_section());
    ASSERT_NE(b, nullptr);
    // With this off, the pass further down leaves the sealed batch attempted instead of publishing
    // it, which the later answers depend on.
    b->remote->here = false;
    const Bytes original = b->file_bytes();
    // An error is recorded as a failure here and then turned into false, so a broken call cannot
    // slip through the checks that expect false.
    const auto settled = [&] {
        auto answer = sync::settled(b->r(), *b->remote);
        EXPECT_TRUE(answer.has_value()) << answer.error();
        return answer.value_or(false);
    };

    EXPECT_TRUE(settled());
    Bytes longer = original;
    longer.push_back(0);
    testing::write_bytes(b->file, longer);
    EXPECT_FALSE(settled());
    testing::write_bytes(b->file, original);

    b->type(" one");
    const int stamps = b->remote->stamps;
    // An edit not yet sealed is enough to answer no from the cache, so the stamp count must not
    // move.
    EXPECT_FALSE(settled());
    EXPECT_EQ(b->remote->stamps, stamps);

    ASSERT_TRUE(b->seal().has_value());
    // Attempted, nothing cached, the file at the base: a pass would only report it again.
    EXPECT_TRUE(settled());
    testing::write_bytes(b->file, longer);
    ASSERT_TRUE(sync::sync_once_inner(b->r(), *b->remote).has_value());
    ASSERT_GT(b->remote_chunks(), 0);
    // The longer file is now the cached copy, so another pass would have nothing new to learn from
    // it.
    EXPECT_TRUE(settled());
    testing::write_bytes(b->file, original);
    // The file is back at the base while a copy is still cached. A pass has work to do, dropping
    // that copy, so the answer is no.
    EXPECT_FALSE(settled());

    // A stamp that fails must surface as an error, not as either answer.
    b->remote->stamp_fails = true;
    auto failed = sync::settled(b->r(), *b->remote);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), Error::Kind::RemoteIo);
}

}  // namespace
}  // namespace notebook
