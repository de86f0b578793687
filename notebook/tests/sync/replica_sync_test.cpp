// The replica's bookkeeping over real sections: a batch sealed by the section thread, "committed"
// by writing its transaction over a copy of the file, settled with `holds` and acknowledged.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/images/images.hpp"
#include "notebook/now.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/bookkeeping.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/evidence.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace notebook {
namespace {

using onestore::commit::Transaction;
using sync::EditStatus;
using sync::Revisions;
using testing::start_replica;
using section_thread::Request;
using section_thread::Sealed;

// Both the replica and `rewritten_elsewhere` write under this name, so their two files do not
// differ in the author.
constexpr std::string_view AUTHOR = "Quillmere Tester";

// What a test makes of one sealed batch: the file before and after its commit.
struct Published {
    // The file as it was handed in; `after` starts as the same bytes and has the transaction
    // applied over it.
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    Sealed sealed;
    // Space to revision, as decoded from the batch's own row in the cache.
    Revisions map;
    // The row of each edit, in the order the edits were given, so that index i here belongs to
    // index i of the caller's list.
    std::vector<std::int64_t> edits;
};

// Applies `edits` through the section thread, seals them and writes the transaction over a copy
// of the file, as a commit that took would leave it.
std::optional<Published> publish(const testing::Started& started,
                                 const std::vector<std::uint8_t>& file,
                                 std::vector<onestore::op::Edit> edits) {
    // Both images start as `file`; only `after` is changed further down.
    Published out{file, file, {}, {}, {}};
    const Replica& replica = *started.replica;
    for (auto& edit : edits) {
        auto row = replica.apply(AUTHOR, std::move(edit));
        EXPECT_TRUE(row.has_value()) << row.error();
        if (!row) return std::nullopt;
        out.edits.push_back(*row);
    }
    // Three layers can be empty here: the answer itself, the batch if there was nothing to seal,
    // and the batch's transaction. Each is checked before the dereference, because a failed EXPECT
    // does not leave the function.
    auto sealed = replica.ask<std::optional<Sealed>>(
        [](auto reply) { return Request::Seal{std::move(reply)}; });
    EXPECT_TRUE(sealed.has_value() && sealed->has_value() && (*sealed)->transaction);
    if (!sealed || !*sealed || !(*sealed)->transaction) return std::nullopt;
    out.sealed = std::move(**sealed);
    EXPECT_TRUE(out.sealed.transaction->apply(out.after).has_value());
    // The cache is borrowed only once the section thread has answered the sealing, when the
    // batch's row is there to be read. The loan ends when the function returns.
    auto lent = replica.lock();
    EXPECT_TRUE(lent.has_value());
    if (!lent) return std::nullopt;
    // The map is taken from the stored text and not from `sealed`, so what the cache wrote down is
    // what the later checks rely on.
    auto text = (**lent).query_text("SELECT revisions FROM batches WHERE id=" +
                                    std::to_string(out.sealed.id));
    EXPECT_TRUE(text.has_value() && text->has_value());
    if (!text || !*text) return std::nullopt;
    auto map = sync::decode_revisions(**text);
    EXPECT_TRUE(map.has_value());
    if (!map) return std::nullopt;
    out.map = std::move(*map);
    return out;
}

// The same edits written by another writer into its own copy of the file: the same content under
// revisions of other names.
std::vector<std::uint8_t> rewritten_elsewhere(const std::vector<std::uint8_t>& file,
                                              const std::vector<onestore::op::Edit>& edits) {
    // Opened from the same bytes but without a replica or a cache, so these edits leave no trace
    // in the batch under test.
    auto opened = section_thread::open(file, std::nullopt);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return {};
    for (const auto& edit : edits) {
        EXPECT_TRUE(section_thread::OperationWriter{}.apply(opened->section, AUTHOR, edit).has_value());
    }
    auto sealed = opened->section.seal_as({});
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    // Starts as the untouched file. If sealing gave nothing, the expectation above has failed the
    // test and this copy is returned unchanged.
    std::vector<std::uint8_t> image = file;
    if (sealed && *sealed) {
        EXPECT_TRUE((*sealed)->apply(image).has_value());
    }
    return image;
}

// The whole road of one batch over `file`: sealed, committed, settled against three remotes,
// acknowledged, receipted.
void round_trip(const std::vector<std::uint8_t>& file,
                const std::vector<onestore::op::Edit>& edits) {
    // The order matters: `holds` is asked while the base is still the old file, and `acknowledge`
    // then moves the base to the new one and drops the batch.
    auto started = start_replica(file);
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    auto published = publish(*started, file, edits);
    ASSERT_TRUE(published.has_value());
    const Transaction& transaction = *published->sealed.transaction;
    // An empty map is held by any section that opens, so with one the untouched file below would
    // count as holding the batch too.
    ASSERT_FALSE(published->map.empty());

    // Settling: only a file that took the batch holds it, with or without its own names.
    const auto elsewhere = rewritten_elsewhere(file, edits);
    // The remotes are kept as pointers to avoid copying whole sections; the images outlive the
    // table.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* remote;
        bool held;
    } settle[] = {
        {"the committed file", &published->after, true},
        {"the same content written elsewhere", &elsewhere, true},
        {"the file as it was", &published->before, false},
    };
    for (const auto& s : settle) {
        SCOPED_TRACE(s.name);
        // The remote is compared with the base after replaying the transaction, by content. That
        // is why the copy with other revision names is held and the old file is not.
        auto held = sync::holds(replica, *s.remote, transaction, published->map);
        ASSERT_TRUE(held.has_value()) << held.error();
        EXPECT_EQ(*held, s.held);
    }
    // Without its transaction the base shows none of the batch.
    auto unreplayed = sync::holds(replica, published->after, std::nullopt, published->map);
    ASSERT_TRUE(unreplayed.has_value()) << unreplayed.error();
    EXPECT_FALSE(*unreplayed);

    // No map is handed over, yet the statuses and the receipt below must name the revisions of the
    // batch's own map.
    auto acknowledged = sync::acknowledge(replica, published->sealed.id, transaction, std::nullopt);
    ASSERT_TRUE(acknowledged.has_value()) << acknowledged.error();
    {
        // The block gives the cache back before `sync::receipt` goes through the replica again.
        auto lent = replica.lock();
        ASSERT_TRUE(lent.has_value());
        // The flag picks the image: false is the base, true would be the stored copy of the
        // remote.
        auto base = images::read(**lent, false);
        ASSERT_TRUE(base.has_value() && base->has_value());
        EXPECT_TRUE(**base == published->after) << "the base is not the published file";
        // The fallback of -1 keeps a failed query from passing as an empty table.
        EXPECT_EQ((**lent).query_integer("SELECT count(*) FROM batches").value_or(-1), 0);
        for (std::size_t i = 0; i < edits.size(); ++i) {
            // The expected revision is worked out from the edit's operations and the map, and must
            // match the receipt stored for that row. With the batch gone, the status can no longer
            // come from the queue.
            auto expected = sync::revision_of(edits[i].ops, published->map);
            ASSERT_TRUE(expected.has_value());
            auto status =
                sync::status(**lent, static_cast<std::uint64_t>(published->edits[i]), nullptr);
            ASSERT_TRUE(status.has_value()) << status.error();
            EXPECT_EQ(*status, EditStatus::published(*expected));
        }
    }
    // The last row is the newest, since the edits were applied in order; its operations are
    // therefore those of `edits.back()`.
    const auto newest = static_cast<std::uint64_t>(published->edits.back());
    auto receipt = sync::receipt(replica, newest);
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    EXPECT_EQ(*receipt, sync::revision_of(edits.back().ops, published->map).value());
    // The revision named is one the published file holds.
    onestore::section::Arena arena;
    // A receipt is of use only if its revision can be found, so the published bytes are opened
    // afresh and searched across their spaces.
    auto reopened = onestore::section::Section::open(arena, published->after);
    ASSERT_TRUE(reopened.has_value());
    bool found = false;
    for (const auto& [space, revision] : reopened->revisions()) {
        found = found || revision == *receipt;
    }
    EXPECT_TRUE(found) << receipt->to_string();
}

TEST(SyncReplica, ABatchOfSectionOperationsAloneIsHeld) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // It maps only the section's own space, which holds no page.
    const std::uint64_t at = notebook::now();
    // The second colour is stamped one tick later, so the two edits stand in a definite order.
    round_trip(testing::small_section(),
               {testing::color_edit(0x00FF8800, at), testing::color_edit(0x00008800, at + 1)});
}

// Every unprotected section of the fixtures and of QUILLMERE_NOTEBOOKS.
std::vector<std::string> section_files() {
    // Called while the tests are being registered, before any of them runs. Paths are passed on as
    // text, and the extension has to be exactly ".one".
    std::vector<std::string> out;
    for (const auto& path : base::testing::every_store_file()) {
        if (path.extension() == ".one") out.push_back(path.string());
    }
    return out;
}

// The parameter is the path of one section file.
class SyncRealSections : public ::testing::TestWithParam<std::string> {};

TEST_P(SyncRealSections, APublishedBatchIsHeldAcknowledgedAndReceipted) {
    const auto file = base::testing::read_file(GetParam());
    // Files with a known refusal, and protected ones, are skipped before a replica is started, as
    // there would be nothing to publish into.
    if (const auto refusal = onestore::testing::known_refusal(file)) {
        GTEST_SKIP() << "refused as " << *refusal;
    }
    if (onestore::testing::is_protected(file)) GTEST_SKIP() << "protected";
    // A section colour and typing on up to two pages, in one batch.
    const std::uint64_t at = notebook::now();
    // The colour comes first, so the list has one entry before any typing and is never empty, even
    // where no page takes text.
    std::vector<onestore::op::Edit> edits{testing::color_edit(0x00FF0000, at)};
    // Only paragraphs the writer takes typing into (a run holding a field does not).
    auto scratch = section_thread::open(file, std::nullopt);
    ASSERT_TRUE(scratch.has_value()) << scratch.error();
    for (const auto& page : testing::typed_pages(file)) {
        // Three entries are the colour and two pages. The size also numbers the typing: the first
        // page gets "Typed 1 " at `at` + 1, the second "Typed 2 " at `at` + 2.
        if (edits.size() == 3) break;
        auto typing = testing::page_edit(
            page.space,
            {testing::typing(page, 0, 0, "Typed " + std::to_string(edits.size()) + " ")},
            at + edits.size());
        // Tried on the scratch section first, because an edit the writer refuses would fail the
        // whole batch in `publish`. A refused one is passed over and the next page is tried.
        if (section_thread::OperationWriter{}.apply(scratch->section, AUTHOR, typing)) {
            edits.push_back(std::move(typing));
        }
    }
    round_trip(file, edits);
}

// Test names may hold only letters, digits and underscores, and must differ. "/fixtures/" is ten
// characters long, so "/x/fixtures/a b.one" at index 3 becomes "a_b_one_3"; the index separates
// paths that turn into the same text.
INSTANTIATE_TEST_SUITE_P(Files, SyncRealSections, ::testing::ValuesIn(section_files()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name;
                             const std::string& path = param.param;
                             const auto from = path.find("/fixtures/");
                             for (const char c :
                                  from == std::string::npos ? path : path.substr(from + 10)) {
                                 // The cast is needed because `isalnum` is undefined for a
                                 // negative `char`, which a byte of a non-ASCII path can be.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name + "_" + std::to_string(param.index);
                         });
// Without this, an empty file list would itself be reported as a failing test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SyncRealSections);

TEST(SyncReplica, HoldsAnswersWithoutFailingWhereItCan) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    const auto& file = testing::small_section();
    // Used as both the space and its revision; neither is in the section.
    const ExGuid nowhere = testing::filled(0x5C);

    // A space with no page on either side holds nothing; an empty map holds once both open.
    auto missing = sync::holds(replica, file, std::nullopt, Revisions{{nowhere, nowhere}});
    ASSERT_TRUE(missing.has_value()) << missing.error();
    EXPECT_FALSE(*missing);
    auto empty = sync::holds(replica, file, std::nullopt, Revisions{});
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(*empty);

    // A remote that is no section is a document failure, not an answer.
    std::vector<std::uint8_t> damaged(file.begin(), file.begin() + 4096);
    // The map is empty, which a section that opens would hold. The error therefore shows that the
    // remote is opened before the map is looked at.
    auto broken = sync::holds(replica, damaged, std::nullopt, Revisions{});
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), Error::Kind::Document) << broken.error();
}

// Each state gets its own replica. An edit is applied while the cache is still open, and then
// three calls must report the state of the cache and not a fault in their arguments.
TEST(SyncReplica, ACacheThatIsNotOpenRefusesEveryCall) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const bool reopening : {true, false}) {
        SCOPED_TRACE(reopening ? "reopening" : "failed");
        auto started = start_replica();
        ASSERT_NE(started, nullptr);
        const Replica& replica = *started->replica;
        auto row = replica.apply(AUTHOR, testing::color_edit(0x00ABCDEF));
        // Applied before the thread is stopped, so the receipt asked for at the end belongs to a
        // real row.
        ASSERT_TRUE(row.has_value());
        // Stopped first, so that nothing settles the slot behind the test's back.
        started->thread().stop();
        if (reopening) {
            testing::make_reopening(started->thread());
        } else {
            testing::make_failed(started->thread(), "The disk went away");
        }
        // Tells the two states apart: reopening has a sentence of its own, while a failure hands
        // back the message it was made with. An ASSERT in here leaves the lambda and not the test.
        const auto refused = [&](const Error& error) {
            ASSERT_EQ(error.kind(), Error::Kind::Io);
            if (reopening) {
                EXPECT_TRUE(error.is(Sentence::CacheReopens)) << error;
            } else {
                EXPECT_EQ(error.io_error()->kind, IoKind::Other);
                EXPECT_EQ(error.io_error()->message, "The disk went away");
            }
        };
        auto acknowledged = sync::acknowledge(replica, 1, std::nullopt, Revisions{});
        ASSERT_FALSE(acknowledged.has_value());
        refused(acknowledged.error());
        auto held = sync::holds(replica, testing::small_section(), std::nullopt, Revisions{});
        ASSERT_FALSE(held.has_value());
        refused(held.error());
        auto receipt = sync::receipt(replica, static_cast<std::uint64_t>(*row));
        ASSERT_FALSE(receipt.has_value());
        refused(receipt.error());
    }
}

TEST(SyncReplica, AnEditWithoutAReceiptHasNone) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    auto row = started->replica->apply(AUTHOR, testing::color_edit(0x00ABCDEF));
    ASSERT_TRUE(row.has_value());
    // The first row is queued but unpublished, the second was not made by this test. Both get the
    // same answer, so `NoReceipt` does not say whether the edit exists.
    for (const std::uint64_t edit : {static_cast<std::uint64_t>(*row), std::uint64_t{999}}) {
        auto receipt = sync::receipt(*started->replica, edit);
        ASSERT_FALSE(receipt.has_value());
        EXPECT_TRUE(receipt.error().is(Sentence::NoReceipt)) << receipt.error();
    }
}

// A rebuild that answers at once (or drops the request) without starting a thread.
class AnsweringRebuilder final : public section_thread::Rebuilder {
  public:
    // None means the request is dropped; a value, be it pages or an error, is what the asker gets.
    explicit AnsweringRebuilder(std::optional<Result<std::vector<ExGuid>>> answer)
        : answer_(std::move(answer)) {}
    bool rebuild(const std::shared_ptr<section_thread::Thread>&, Request::Rebase rebase) const override {
        // Records how much of the image arrived, with a missing snapshot counting as 0.
        seen = rebase.snapshot ? rebase.snapshot->size() : 0;
        // Without an answer the request, taken by value, ends with this call and its reply goes
        // unused. The waiting `rebase` must then return `ThreadStopped` and not wait on.
        if (answer_) rebase.reply(*answer_);
        return false;
    }
    // Mutable because `rebuild` is const, and atomic so that it may be written on another thread
    // than the one that reads it.
    mutable std::atomic<std::size_t> seen{0};

  private:
    std::optional<Result<std::vector<ExGuid>>> answer_;
};

// Each case puts its own rebuilder into a replica and checks that `rebase` hands on the answer
// unchanged, or gives an error of its own where none comes.
TEST(SyncReplica, RebaseWaitsForTheSectionThreadsAnswer) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ExGuid page = testing::filled(0x42);
    const Error refusal = Error::io(Sentence::UncertainNotRebased);
    const struct {
        const char* name;
        std::optional<Result<std::vector<ExGuid>>> answer;
        bool rebuilder;
    } cases[] = {
        {"the changed pages", Result<std::vector<ExGuid>>{std::vector<ExGuid>{page}}, true},
        {"a refusal", Result<std::vector<ExGuid>>{std::unexpected(refusal)}, true},
        {"dropped unanswered", std::nullopt, true},
        {"no rebuild at all", std::nullopt, false},
    };
    // Not a section at all. The rebuilder here looks only at its size, so 5000 in `seen` shows
    // that the whole image was passed on.
    const std::vector<std::uint8_t> image(5000, 0x01);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rebuilder = std::make_shared<AnsweringRebuilder>(c.answer);
        section_thread::Services services;
        // The rebuilder is built in every case but left out of the services in the last one, which
        // must answer `Unsupported`.
        services.rebuilder = c.rebuilder ? rebuilder : nullptr;
        auto started = start_replica(testing::small_section(), services);
        ASSERT_NE(started, nullptr);
        auto rebased = sync::rebase(*started->replica, image);
        if (!c.rebuilder) {
            ASSERT_FALSE(rebased.has_value());
            EXPECT_EQ(rebased.error().io_error()->kind, IoKind::Unsupported) << rebased.error();
            continue;
        }
        EXPECT_EQ(rebuilder->seen.load(), image.size());
        if (!c.answer) {
            ASSERT_FALSE(rebased.has_value());
            EXPECT_TRUE(rebased.error().is(Sentence::ThreadStopped)) << rebased.error();
        } else {
            // Compares the results as a whole, so one line covers both the list of pages and the
            // refusal.
            EXPECT_EQ(rebased, *c.answer);
        }
    }
    // A section thread that has stopped takes no request.
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    // Stopped before the request is made, unlike the dropped case above, yet the caller sees the
    // same sentence.
    started->thread().stop();
    auto rebased = sync::rebase(*started->replica, image);
    ASSERT_FALSE(rebased.has_value());
    EXPECT_TRUE(rebased.error().is(Sentence::ThreadStopped)) << rebased.error();
}

// A remote that only answers its stamp, counting the questions.
class StampedRemote final : public sync::Remote {
  public:
    // Set by the test before each question; it may be a stamp or an error.
    std::expected<onestore::commit::Stamp, IoError> answer;
    int asked = 0;

    // Fails if called, so that settling by reading the file would not pass unnoticed as a plain
    // answer.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, IoError> read() override {
        return std::unexpected(IoError{IoKind::Unsupported, 0, "not read here"});
    }
    [[nodiscard]] std::expected<onestore::commit::Stamp, IoError> stamp() override {
        ++asked;
        return answer;
    }
    // A local file, committed into by this process.
    bool commits_here() const override { return true; }
    // `settled` only asks for the stamp.
    [[nodiscard]] std::expected<void, sync::CommitError> publish(
        const onestore::commit::Transaction&) override {
        // The failure is recorded at once, so the test fails whatever the caller then makes of the
        // returned success.
        ADD_FAILURE() << "settled published";
        return {};
    }
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, sync::CommitError> confirm(
        const onestore::commit::Stamp&, std::span<const onestore::commit::Patch>) override {
        ADD_FAILURE() << "settled confirmed";
        return std::unexpected(sync::CommitError{});
    }
};

TEST(SyncReplica, SettledOnlyWithNothingQueuedAndTheRemoteAtTheBase) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    const auto& file = testing::small_section();
    // Built by hand from the file: its leading header bytes and its length. This is the stamp a
    // remote shows when it still equals the base.
    onestore::commit::Stamp base;
    std::copy_n(file.begin(), base.header.size(), base.header.begin());
    base.length = file.size();
    auto longer = base;
    ++longer.length;
    auto other_header = base;
    // Flips one bit of one byte and leaves the length alone, so the header has to be compared in
    // full to notice it.
    other_header.header[500] ^= 0x01;

    // Each question gets a fresh remote, so `asked` counts from zero: 1 where the stamp has to
    // decide, 0 where the cache alone can.
    const auto ask = [&](std::expected<onestore::commit::Stamp, IoError> answer, int asked) {
        StampedRemote remote;
        remote.answer = std::move(answer);
        auto settled = sync::settled(replica, remote);
        EXPECT_EQ(remote.asked, asked);
        return settled;
    };
    const struct {
        const char* name;
        onestore::commit::Stamp remote;
        bool settled;
    } quiet[] = {
        {"the remote at the base", base, true},
        {"another length", longer, false},
        {"one header byte differs", other_header, false},
    };
    for (const auto& q : quiet) {
        SCOPED_TRACE(q.name);
        auto settled = ask(q.remote, 1);
        ASSERT_TRUE(settled.has_value()) << settled.error();
        EXPECT_EQ(*settled, q.settled);
    }
    // A remote that cannot be reached is an error and not a "no", and its own kind, `NotFound`,
    // must come through.
    auto unreachable = ask(std::unexpected(IoError{IoKind::NotFound, 0, "gone"}), 1);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error().kind(), Error::Kind::RemoteIo);
    EXPECT_EQ(unreachable.error().io_error()->kind, IoKind::NotFound);

    // Queued edits, and then an attempt at the base stamp, need a pass; the remote is not asked.
    ASSERT_TRUE(replica.apply(AUTHOR, testing::color_edit(0x00ABCDEF)).has_value());
    auto queued = ask(base, 0);
    ASSERT_TRUE(queued.has_value()) << queued.error();
    EXPECT_FALSE(*queued);
    // Sealing marks the batch as attempted, though nothing was written to the file.
    auto sealed = replica.ask<std::optional<Sealed>>(
        [](auto reply) { return Request::Seal{std::move(reply)}; });
    ASSERT_TRUE(sealed.has_value() && sealed->has_value() && (*sealed)->transaction);
    // The remote would answer with the base stamp, which looks settled. The pending attempt has to
    // be seen first, so the question is not put.
    auto attempted = ask(base, 0);
    ASSERT_TRUE(attempted.has_value()) << attempted.error();
    EXPECT_FALSE(*attempted) << "an attempt that never reached the file would stay for ever";

    {
        auto lent = replica.lock();
        ASSERT_TRUE(lent.has_value());
        // The batches go as well, so that no queued work is left to answer for and the missing
        // base decides the outcome.
        ASSERT_TRUE((**lent).execute("DELETE FROM batches; DELETE FROM base").has_value());
    }
    auto bare = ask(base, 0);
    ASSERT_FALSE(bare.has_value());
    EXPECT_TRUE(bare.error().is(Sentence::NoBaseImage)) << bare.error();
}

}  // namespace
}  // namespace notebook
