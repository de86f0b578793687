// The rebuild over real sections and real caches: the queue rebased onto a snapshot another
// writer changed, conflict pages where the two sides collide, the cache changed in one
// transaction or not at all, and the old thread's requests carried over to the new one in order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/images/images.hpp"
#include "notebook/merge/conflict.hpp"
#include "notebook/now.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/bookkeeping.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/page_texts.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/typing.hpp"
#include "notebook/tests/sync/passing.hpp"
#include "notebook/section_thread/kept.hpp"
#include "notebook/section_thread/rebuild.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook {
namespace {

using onestore::op::Edit;
using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;
using onestore::section::Arena;
using onestore::section::Section;
using testing::Bytes;
using testing::color_edit;
using testing::image_color;
using section_thread::Request;
using section_thread::Sealed;
using section_thread::Stage;

constexpr std::string_view AUTHOR = "Quillmere Tester";

std::optional<Sealed> seal(const Replica& replica) {
    auto sealed = replica.ask<std::optional<Sealed>>(
        [](auto reply) { return Request::Seal{std::move(reply)}; });
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    if (!sealed || !*sealed) return std::nullopt;
    return std::move(**sealed);
}

// The section's colour once the next sealed batch is applied to `file`; none when nothing seals.
std::optional<std::uint32_t> sealed_colour(const Replica& replica, Bytes file) {
    auto shown = seal(replica);
    EXPECT_TRUE(shown && shown->transaction);
    if (!shown || !shown->transaction) return std::nullopt;
    const auto applied = shown->transaction->apply(file);
    EXPECT_TRUE(applied.has_value());
    if (!applied) return std::nullopt;
    return image_color(std::move(file));
}

// The cache's images, batches and edit rows, to see that a refusal changed nothing.
std::string dump(const Replica& replica) {
    auto lent = replica.lock();
    EXPECT_TRUE(lent.has_value());
    if (!lent) return {};
    std::string out;
    for (const char* sql :
         {"SELECT group_concat(chunk || ':' || hex(bytes), ',') FROM base",
          "SELECT group_concat(chunk, ',') FROM remote",
          "SELECT group_concat(id || ':' || attempted || ':' || ifnull(sealed, '-'), ',') "
          "FROM batches",
          "SELECT group_concat(id || ':' || batch || ':' || hex(edit), ',') FROM edits"}) {
        auto text = (**lent).query_text(sql);
        out += (text && *text) ? **text : std::string("(none)");
        out += "\n";
    }
    return out;
}

std::int64_t count(const Replica& replica, const char* sql) {
    auto lent = replica.lock();
    EXPECT_TRUE(lent.has_value());
    if (!lent) return -1;
    return (**lent).query_integer(sql).value_or(-1);
}

Bytes base_of(const Replica& replica) {
    auto lent = replica.lock();
    EXPECT_TRUE(lent.has_value());
    if (!lent) return {};
    auto base = images::read(**lent, false);
    EXPECT_TRUE(base.has_value() && base->has_value());
    return base && *base ? **base : Bytes{};
}

// `image` with a colour edit made by another writer: the same section on other revisions.
Bytes changed_elsewhere(const Bytes& image, std::uint32_t color) {
    Bytes changed = image;
    auto opened = section_thread::open(image, std::nullopt);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return changed;
    EXPECT_TRUE(section_thread::OperationWriter{}
                    .apply(opened->section, "Elsewhere", color_edit(color))
                    .has_value());
    auto sealed = opened->section.seal_as({});
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    if (sealed && *sealed) {
        EXPECT_TRUE((*sealed)->apply(changed).has_value());
    }
    return changed;
}

// `image` with `words` typed at the start of `at`'s text by another writer.
Bytes typed_elsewhere(const Bytes& image, const testing::Typed& at, const std::string& words) {
    Bytes changed = image;
    auto opened = section_thread::open(image, std::nullopt);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return changed;
    EXPECT_TRUE(section_thread::OperationWriter{}
                    .apply(opened->section, "Elsewhere",
                           testing::page_edit(at.space, {testing::typing(at, 0, 0, words)}))
                    .has_value());
    auto sealed = opened->section.seal_as({});
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    if (sealed && *sealed) {
        EXPECT_TRUE((*sealed)->apply(changed).has_value());
    }
    return changed;
}

section_thread::Services with_hooks(section_thread::Hooks hooks) {
    section_thread::Services services;
    services.rebuilder = std::make_shared<const section_thread::RebasingRebuilder>(std::move(hooks));
    return services;
}

TEST(Rebuild, TheOwnPublicationBecomesTheBaseAndTheQueueCarriesOn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = testing::start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00110000)).has_value());
    auto first = seal(replica);
    ASSERT_TRUE(first && first->transaction);
    auto later = replica.apply(AUTHOR, color_edit(0x00220000));
    ASSERT_TRUE(later.has_value());

    // Published: the file took the first batch.
    std::vector<std::uint8_t> file = testing::small_section();
    ASSERT_TRUE(first->transaction->apply(file).has_value());
    // Refused while the batch is attempted, then accepted once it is acknowledged.
    const std::string attempted = dump(replica);
    auto early = sync::rebase(replica, file);
    ASSERT_FALSE(early.has_value());
    EXPECT_TRUE(early.error().is(Sentence::UncertainNotRebased)) << early.error();
    EXPECT_EQ(dump(replica), attempted);
    ASSERT_TRUE(
        sync::acknowledge(replica, first->id, first->transaction, std::nullopt).has_value());

    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "the file given" : "no snapshot: onto the base itself");
        Result<std::vector<ExGuid>> rebased = std::vector<ExGuid>{};
        if (given) {
            rebased = sync::rebase(replica, file);
        } else {
            testing::Asked<std::vector<ExGuid>> asked;
            ASSERT_TRUE(replica.send(Request::Rebase{std::nullopt, std::move(asked.reply)}));
            auto answer = asked.within();
            ASSERT_TRUE(answer.has_value());
            rebased = std::move(*answer);
        }
        ASSERT_TRUE(rebased.has_value()) << rebased.error();
        EXPECT_TRUE(rebased->empty());
        EXPECT_EQ(base_of(replica), file);
        EXPECT_EQ(count(replica,
                        "SELECT count(*) FROM batches WHERE sealed IS NULL "
                        "AND attempted=0"),
                  1);
        EXPECT_EQ(count(replica, "SELECT count(*) FROM batches"), 1);
    }
    // The rebuilt thread serves: the queued edit is still there and the next batch seals onto
    // the published file.
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ(pending->front().id, *later);
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00330000)).has_value());
    auto second = seal(replica);
    ASSERT_TRUE(second && second->transaction);
    EXPECT_EQ(second->transaction->base.length, file.size());
    ASSERT_TRUE(second->transaction->apply(file).has_value());
    EXPECT_EQ(image_color(file), 0x00330000u);
}

// A sealed batch that was never attempted (its seal found nothing to commit, or a pass gave it
// back) folds into the one open batch with the edits after it.
TEST(Rebuild, OntoTheBaseItselfEveryBatchFoldsIntoOneOpenBatch) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = testing::start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    auto one = replica.apply(AUTHOR, color_edit(0x00120000));
    ASSERT_TRUE(one.has_value());
    ASSERT_TRUE(seal(replica).has_value());
    auto two = replica.apply(AUTHOR, color_edit(0x00130000));
    ASSERT_TRUE(two.has_value());
    {
        auto lent = replica.lock();
        ASSERT_TRUE(lent.has_value());
        ASSERT_TRUE((**lent).execute("UPDATE batches SET attempted=0").has_value());
    }
    ASSERT_EQ(count(replica, "SELECT count(*) FROM batches"), 2);
    const Bytes before = base_of(replica);

    testing::Asked<std::vector<ExGuid>> asked;
    ASSERT_TRUE(replica.send(Request::Rebase{std::nullopt, std::move(asked.reply)}));
    auto answer = asked.within();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    EXPECT_TRUE((*answer)->empty());
    EXPECT_EQ(base_of(replica), before);
    EXPECT_EQ(count(replica, "SELECT count(*) FROM batches WHERE sealed IS NULL AND attempted=0"),
              1);
    EXPECT_EQ(count(replica, "SELECT count(*) FROM batches"), 1);
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value());
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ((*pending)[0].id, *one);
    EXPECT_EQ((*pending)[1].id, *two);
    EXPECT_EQ(sealed_colour(replica, before), 0x00130000u);
}

TEST(Rebuild, AnEmptyQueueTakesTheSnapshotAsBaseAndKeepsNoBatch) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = testing::start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    // A batch whose only edit went: nothing is queued, a batch row stays.
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00140000)).has_value());
    {
        auto lent = replica.lock();
        ASSERT_TRUE(lent.has_value());
        ASSERT_TRUE((**lent).execute("DELETE FROM edits").has_value());
    }
    ASSERT_EQ(count(replica, "SELECT count(*) FROM batches"), 1);
    const Bytes snapshot = changed_elsewhere(testing::small_section(), 0x00ABCDEF);
    auto rebased = sync::rebase(replica, snapshot);
    ASSERT_TRUE(rebased.has_value()) << rebased.error();
    EXPECT_FALSE(rebased->empty());
    EXPECT_EQ(base_of(replica), snapshot);
    EXPECT_EQ(count(replica, "SELECT count(*) FROM batches"), 0);
    EXPECT_EQ(count(replica, "SELECT count(*) FROM remote"), 0);
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(pending->empty());
}

TEST(Rebuild, ASnapshotOfAnotherDocumentIsRefusedAndTheOldThreadServesOn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto other =
        base::testing::read_file(base::testing::real_fixtures() / "file-data.one");
    auto started = testing::start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00440000)).has_value());
    const std::string before = dump(replica);
    auto rebased = sync::rebase(replica, other);
    ASSERT_FALSE(rebased.has_value());
    EXPECT_TRUE(rebased.error().is(Sentence::OtherDocument)) << rebased.error();
    EXPECT_EQ(dump(replica), before);
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00550000)).has_value());
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->size(), 2u);
}

// An edit row written into the newest batch as the thread that writes a stopped section's edits
// does, past the section thread.
void write_elsewhere(const Replica& replica) {
    auto lent = replica.lock();
    ASSERT_TRUE(lent.has_value());
    auto batch = (**lent).query_integer("SELECT max(id) FROM batches");
    ASSERT_TRUE(batch.has_value());
    ASSERT_TRUE(queue::insert(**lent, *queue::json_codec(), nullptr, std::nullopt, *batch, AUTHOR,
                              color_edit(0x00130000))
                    .has_value());
}

// Holds a rebuild at a stage until the test lets it go.
struct Gate {
    std::promise<void> reached;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> armed{true};

    section_thread::Hooks at(Stage stage) {
        section_thread::Hooks hooks;
        hooks.watcher = [this, stage](Stage now) {
            if (now != stage || !armed.exchange(false)) return;
            reached.set_value();
            // Bounded: a test that fails before it opens the gate must not hang its replica.
            opened.wait_for(std::chrono::seconds(30));
        };
        return hooks;
    }
};

// Requests posted while the rebuild merges wait for it and reach the new thread in the order
// they were posted; a question is answered at once from the old section. When the rebuild fails
// instead, the old thread answers them itself, in the same order.
TEST(Rebuild, RequestsPostedDuringARebuildAreAnsweredInOrder) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the rebuild fails" : "the rebuild hands over");
        Gate gate;
        auto started =
            testing::start_replica(testing::small_section(), with_hooks(gate.at(Stage::Merged)));
        ASSERT_NE(started, nullptr);
        const Replica& replica = *started->replica;
        auto queued = replica.apply(AUTHOR, color_edit(0x00660000));
        ASSERT_TRUE(queued.has_value());
        const Bytes snapshot = changed_elsewhere(testing::small_section(), 0x00ABCDEF);

        testing::Asked<std::vector<ExGuid>> rebase;
        ASSERT_TRUE(replica.send(Request::Rebase{snapshot, std::move(rebase.reply)}));
        ASSERT_EQ(gate.reached.get_future().wait_for(std::chrono::seconds(20)),
                  std::future_status::ready);
        std::vector<testing::Posted> posted(3);
        for (std::size_t n = 0; n < posted.size(); ++n) {
            ASSERT_TRUE(replica.send(testing::apply_request(
                posted[n], 0x00700000 + static_cast<std::uint32_t>(n), false)));
        }
        auto pages = replica.pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        EXPECT_FALSE(pages->empty());
        EXPECT_FALSE(posted[0].asked.within(std::chrono::milliseconds(200)).has_value());
        // Written behind the rebuild's back: the commit refuses.
        if (fails) write_elsewhere(replica);
        gate.open.set_value();

        auto answer = rebase.within();
        ASSERT_TRUE(answer.has_value());
        std::int64_t last = *queued;
        for (auto& each : posted) {
            auto id = each.asked.within();
            ASSERT_TRUE(id.has_value());
            ASSERT_TRUE(id->has_value()) << id->error();
            EXPECT_GT(**id, last);
            last = **id;
        }
        if (fails) {
            ASSERT_FALSE(answer->has_value());
            EXPECT_TRUE(answer->error().is(Sentence::QueueChangedInRebuild)) << answer->error();
            EXPECT_EQ(base_of(replica), testing::small_section());
            continue;
        }
        ASSERT_TRUE(answer->has_value()) << answer->error();
        EXPECT_EQ(base_of(replica), snapshot);
        EXPECT_EQ(count(replica, "SELECT count(*) FROM batches"), 1);
        auto pending = replica.pending();
        ASSERT_TRUE(pending.has_value());
        EXPECT_EQ(pending->size(), 4u);
        // The last posted colour is what the rebuilt section shows.
        EXPECT_EQ(sealed_colour(replica, snapshot), 0x00700002u);
    }
}

// Edits carry the sender's mark and the section state they were made on. A read says up to which
// mark the sender's edits are in it: a held edit counts only once the rebuilt section took it in.
// An edit made on the section before the rebuild and sent after the handover lands where it was
// typed, past the other side's change, as the held one does; the read then tells the new state.
TEST(Rebuild, EditsMadeBeforeTheRebuildLandWhereTheyWereTypedAndReadsTellTheirMark) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes image = testing::small_section();
    const auto pages = testing::typed_pages(image);
    ASSERT_FALSE(pages.empty());
    const testing::Typed at = pages.front();
    Gate gate;
    auto started = testing::start_replica(image, with_hooks(gate.at(Stage::Merged)));
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    std::vector<testing::Asked<std::int64_t>> asked(3);
    std::uint32_t end = at.length;
    // A key at the end of the text, made on the section state `generation`.
    const auto key = [&](std::uint64_t mark, std::string letter) {
        const std::uint32_t here = end++;
        return replica.send(section_thread::Accepted{
            std::string(AUTHOR),
            testing::page_edit(at.space, {testing::typing(at, here, here, std::move(letter))}),
            std::move(asked[mark - 1].reply), {}, std::nullopt, mark, 1});
    };
    const auto read = [&]() -> std::optional<section_thread::MarkedPage> {
        auto page = replica.marked_page(at.space);
        EXPECT_TRUE(page.has_value()) << page.error();
        if (!page) return std::nullopt;
        return std::move(*page);
    };
    const auto before = read();
    ASSERT_TRUE(before.has_value());
    const std::string original = testing::text_on(before->page, at.text).value_or("?");
    EXPECT_EQ(before->mark, 0u);
    EXPECT_EQ(before->generation, 1u);
    ASSERT_TRUE(key(1, "a"));
    EXPECT_EQ(read()->mark, 1u);

    // The other side typed at the start of the same text.
    const Bytes snapshot = typed_elsewhere(image, at, "X: ");
    testing::Asked<std::vector<ExGuid>> rebase;
    ASSERT_TRUE(replica.send(Request::Rebase{snapshot, std::move(rebase.reply)}));
    ASSERT_EQ(gate.reached.get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);
    ASSERT_TRUE(key(2, "b"));
    const auto during = read();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->mark, 1u) << "a held edit counted before it was applied";
    EXPECT_EQ(testing::text_on(during->page, at.text), original + "a");
    gate.open.set_value();
    auto answer = rebase.within();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();

    // Typed on the page as it was read before the rebuild.
    ASSERT_TRUE(key(3, "c"));
    const auto after = read();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->mark, 3u);
    EXPECT_EQ(after->generation, 2u);
    EXPECT_EQ(testing::text_on(after->page, at.text), "X: " + original + "abc");
    for (auto& each : asked) {
        auto id = each.within();
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(id->has_value()) << id->error();
    }
}

// Once the rebuild has answered, what its requester sends was made on the rebuilt section: it
// lands as sent, never carried past the rebuild's change. Questions posted before the answer keep
// the old thread busy, so that the edit reaches the thread's queue while the handover still waits
// there.
TEST(Rebuild, AnEditSentOnceTheRebuildAnsweredLandsAsSent) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes image = testing::small_section();
    const auto pages = testing::typed_pages(image);
    ASSERT_FALSE(pages.empty());
    const testing::Typed at = pages.front();
    Gate gate;
    auto started = testing::start_replica(image, with_hooks(gate.at(Stage::Merged)));
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    auto shown = replica.page(at.space);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    const std::string original = testing::text_on(*shown, at.text).value_or("?");
    ASSERT_GE(original.size(), 2u);

    testing::Asked<std::vector<ExGuid>> rebase;
    ASSERT_TRUE(replica.send(Request::Rebase{typed_elsewhere(image, at, "X: "),
                                             std::move(rebase.reply)}));
    ASSERT_EQ(gate.reached.get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);
    std::vector<testing::Asked<std::vector<std::pair<ExGuid, section_thread::Identity>>>> busy(3000);
    for (auto& each : busy) ASSERT_TRUE(replica.send(Request::Identities{std::move(each.reply)}));
    gate.open.set_value();
    auto answer = rebase.within();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();

    // Typed right after the other side's words, as the rebuilt section shows them.
    auto id = replica.apply(
        AUTHOR, testing::page_edit(at.space, {testing::typing(at, 3, 3, "Z")}));
    ASSERT_TRUE(id.has_value()) << id.error();
    auto after = replica.page(at.space);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(testing::text_on(*after, at.text), "X: Z" + original);
}

// The rebuild's own faults: what the final transaction finds changed since the merge, and an
// image whose merge fails.
TEST(RebuildFaults, ACacheChangedDuringTheMergeIsRefusedAndTheNextRebuildTakesIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const struct {
        const char* name;
        const char* sql;
        Sentence sentence;
    } cases[] = {
        {"an edit written meanwhile", nullptr, Sentence::QueueChangedInRebuild},
        {"an edit taken meanwhile", "DELETE FROM edits WHERE id=(SELECT max(id) FROM edits)",
         Sentence::QueueChangedInRebuild},
        {"a batch attempted meanwhile", "UPDATE batches SET attempted=1 WHERE sealed IS NOT NULL",
         Sentence::UncertainNotRebased},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        auto started =
            testing::start_replica(testing::small_section(), with_hooks(gate.at(Stage::Merged)));
        ASSERT_NE(started, nullptr);
        const Replica& replica = *started->replica;
        // A sealed batch not attempted (yet) and an open one.
        ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00110000)).has_value());
        ASSERT_TRUE(seal(replica).has_value());
        {
            auto lent = replica.lock();
            ASSERT_TRUE(lent.has_value());
            ASSERT_TRUE((**lent).execute("UPDATE batches SET attempted=0").has_value());
        }
        ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00120000)).has_value());
        const Bytes snapshot = changed_elsewhere(testing::small_section(), 0x00ABCDEF);

        testing::Asked<std::vector<ExGuid>> rebase;
        ASSERT_TRUE(replica.send(Request::Rebase{snapshot, std::move(rebase.reply)}));
        ASSERT_EQ(gate.reached.get_future().wait_for(std::chrono::seconds(20)),
                  std::future_status::ready);
        if (c.sql != nullptr) {
            auto lent = replica.lock();
            ASSERT_TRUE(lent.has_value());
            ASSERT_TRUE((**lent).execute(c.sql).has_value());
        } else {
            write_elsewhere(replica);
        }
        const std::string before = dump(replica);
        gate.open.set_value();
        auto answer = rebase.within();
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->has_value());
        EXPECT_TRUE(answer->error().is(c.sentence)) << answer->error();
        EXPECT_EQ(dump(replica), before);

        // Not remembered as a failure of the merge: the next rebuild merges again and commits.
        if (c.sentence == Sentence::UncertainNotRebased) {
            auto lent = replica.lock();
            ASSERT_TRUE(lent.has_value());
            ASSERT_TRUE((**lent).execute("UPDATE batches SET attempted=0").has_value());
        }
        auto again = sync::rebase(replica, snapshot);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(base_of(replica), snapshot);
    }
}

TEST(RebuildFaults, AnImageWhoseMergeFailsIsMergedAgainOnlyOnceItOrTheQueueChanges) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto merges = std::make_shared<std::atomic<int>>(0);
    section_thread::Hooks hooks;
    hooks.watcher = [merges](Stage stage) {
        if (stage == Stage::Merging) ++*merges;
    };
    auto started = testing::start_replica(testing::small_section(), with_hooks(std::move(hooks)));
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00110000)).has_value());
    // A file cut short: it does not open.
    Bytes torn = testing::small_section();
    torn.resize(torn.size() / 2);
    const std::string before = dump(replica);

    auto first = sync::rebase(replica, torn);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(merges->load(), 1);
    auto second = sync::rebase(replica, torn);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().to_string(), first.error().to_string());
    EXPECT_EQ(merges->load(), 1);
    EXPECT_EQ(dump(replica), before);

    // A new edit: the queue changed, so the image is merged again (and fails again).
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00120000)).has_value());
    ASSERT_FALSE(sync::rebase(replica, torn).has_value());
    EXPECT_EQ(merges->load(), 2);
    ASSERT_FALSE(sync::rebase(replica, torn).has_value());
    EXPECT_EQ(merges->load(), 2);
    // Another image is merged at once, and its success forgets the failure.
    const Bytes snapshot = changed_elsewhere(testing::small_section(), 0x00ABCDEF);
    ASSERT_TRUE(sync::rebase(replica, snapshot).has_value());
    EXPECT_EQ(merges->load(), 3);
    EXPECT_EQ(base_of(replica), snapshot);
}

// Two copies of this program's replica on one file: this one holds queued edits with its sync
// suspended while the other edits and publishes first; then this one's pass rebuilds and
// publishes.

using Marks = std::vector<std::pair<ExGuid, std::string>>;

std::string text_of(const Section& section, const ExGuid& page, const ExGuid& text) {
    auto read = section.page(page);
    if (!read) return {};
    return testing::text_on(*read, text).value_or("");
}

// How often `mark` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& mark) {
    std::size_t found = 0;
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++found;
    return found;
}

// Every text of every page and conflict page of `section`, each page's joined.
std::vector<std::pair<ExGuid, std::string>> page_texts(Section& section) {
    std::vector<std::pair<ExGuid, std::string>> out;
    std::vector<ExGuid> spaces;
    auto listing = section.pages();
    EXPECT_TRUE(listing.has_value());
    if (listing) {
        for (const auto& entry : *listing) spaces.push_back(entry.space);
    }
    auto conflicts = section.conflicts();
    EXPECT_TRUE(conflicts.has_value());
    if (conflicts) {
        for (const auto& [page, copies] : *conflicts) {
            for (const auto& copy : copies) spaces.push_back(copy.space);
        }
    }
    for (const ExGuid& space : spaces) {
        auto page = section.page(space);
        if (!page) continue;
        std::string joined;
        for (const auto& [id, text] : testing::texts(*page)) joined += text + "\n";
        out.emplace_back(space, std::move(joined));
    }
    return out;
}

// The other writer: its own cache of the file, its edits published before this side's pass.
void publish_elsewhere(const std::filesystem::path& folder, const std::filesystem::path& file,
                       const std::vector<Edit>& edits) {
    const auto cache = folder / "other.sqlite";
    ASSERT_TRUE(Replica::seed(cache, base::testing::read_file(file), std::nullopt).has_value());
    auto other = Replica::open_with(cache, std::nullopt, section_thread::Services{});
    ASSERT_TRUE(other.has_value()) << other.error();
    for (const Edit& edit : edits) {
        auto applied = (*other)->apply("Other Writer", edit);
        ASSERT_TRUE(applied.has_value()) << applied.error();
    }
    testing::Scripted theirs(file);
    auto published = sync::sync_once_inner(**other, theirs);
    ASSERT_TRUE(published.has_value()) << published.error();
}

Op text_op(const ExGuid& page, const ExGuid& text, std::uint32_t start, std::uint32_t end,
           std::string with) {
    return Op{Op::Page{page, PageOp{PageOp::Text{text, {start, end}, std::move(with)}}}};
}

Edit edit_of(std::vector<Op> ops) {
    return Edit{notebook::now(), std::move(ops)};
}

// The pages the scenario edits: one with two texts (each side types in another), one both sides
// type over at the same place, one the other side deletes.
struct Scene {
    ExGuid apart, apart_mine, apart_theirs;
    std::uint32_t mine_length = 0, theirs_length = 0;
    ExGuid collide, collide_text;
    std::uint32_t collide_length = 0;
    ExGuid deleted, deleted_text;
    std::uint32_t deleted_length = 0;
};

std::optional<Scene> scene(const Bytes& image) {
    Arena arena;
    auto section = Section::open(arena, image);
    if (!section) return std::nullopt;
    const auto typed = testing::typed_pages(image);
    Scene s;
    std::set<ExGuid> used;
    bool apart = false;
    for (const auto& at : typed) {
        auto page = section->page(at.space);
        if (!page) continue;
        const auto texts = testing::texts(*page);
        for (const auto& [id, text] : texts) {
            if (id == at.text || text.empty() || text.find('\n') != std::string::npos) continue;
            s.apart = at.space;
            s.apart_mine = at.text;
            s.mine_length = at.length;
            s.apart_theirs = id;
            s.theirs_length = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text));
            apart = true;
            break;
        }
        if (apart) {
            used.insert(at.space);
            break;
        }
    }
    if (!apart) return std::nullopt;
    std::vector<testing::Typed> rest;
    for (const auto& at : typed) {
        if (!used.contains(at.space) && at.length >= 6) rest.push_back(at);
    }
    if (rest.size() < 2) return std::nullopt;
    s.collide = rest[0].space;
    s.collide_text = rest[0].text;
    s.collide_length = rest[0].length;
    s.deleted = rest[1].space;
    s.deleted_text = rest[1].text;
    s.deleted_length = rest[1].length;
    return s;
}

struct Outcome {
    Bytes file;
    std::vector<std::pair<ExGuid, std::string>> texts;
    std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>> conflicts;
    // What this side's cache kept of pages the section took in neither form.
    std::vector<section_thread::KeptPage> kept;
    // What the status says of them.
    std::optional<std::string> kept_sentence;
    std::uint64_t assets = 0;
};

// Runs the scenario on a copy of `fixture`: the file after this side's pass, its texts and its
// conflict pages. The marks of `aside` are this side's edits of pages kept in the cache: they are
// in no page of the file.
std::optional<Outcome> two_writers(const std::string& fixture, section_thread::Services services,
                                   const std::set<std::string>& aside = {}) {
    const Bytes bytes = base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                   "sections" / fixture);
    const auto s = scene(bytes);
    EXPECT_TRUE(s.has_value()) << fixture << " has no pages for the scene";
    if (!s) return std::nullopt;
    auto b = testing::bench(bytes, std::move(services));
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return std::nullopt;

    // This side's edits wait in the queue: no pass runs yet.
    for (const auto& op :
         {text_op(s->apart, s->apart_mine, s->mine_length, s->mine_length, " [mine-apart]"),
          text_op(s->collide, s->collide_text, 0, 5, "[mine-collide]"),
          text_op(s->deleted, s->deleted_text, s->deleted_length, s->deleted_length,
                  " [mine-deleted]")}) {
        auto id = b->r().apply(std::string(AUTHOR), edit_of({op}));
        EXPECT_TRUE(id.has_value()) << id.error();
        if (!id) return std::nullopt;
    }
    publish_elsewhere(b->folder.path(), b->file,
                      {edit_of({text_op(s->apart, s->apart_theirs, s->theirs_length,
                                        s->theirs_length, " [theirs-apart]")}),
                       edit_of({text_op(s->collide, s->collide_text, 0, 5, "[theirs-collide]")}),
                       edit_of({Op{Op::Section{SectionOp{SectionOp::Delete{{s->deleted}}}}}})});
    if (::testing::Test::HasFatalFailure()) return std::nullopt;

    auto passed = testing::drain(*b);
    EXPECT_TRUE(passed.has_value()) << passed.error();
    EXPECT_EQ(b->batches(), 0);
    Outcome out;
    out.file = b->file_bytes();
    auto parsed = onestore::section::ReadOnly::parse(out.file);
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    if (parsed) {
        EXPECT_TRUE(parsed->validate().has_value());
    }
    Arena arena;
    auto section = Section::open(arena, out.file);
    EXPECT_TRUE(section.has_value()) << section.error();
    if (!section) return std::nullopt;
    out.texts = page_texts(*section);
    auto conflicts = section->conflicts();
    EXPECT_TRUE(conflicts.has_value());
    if (conflicts) out.conflicts = std::move(*conflicts);

    // Both texts of the page edited apart are in it.
    const std::string mine = text_of(*section, s->apart, s->apart_mine);
    const std::string theirs = text_of(*section, s->apart, s->apart_theirs);
    EXPECT_EQ(occurrences(mine, "[mine-apart]"), 1u) << mine;
    EXPECT_EQ(occurrences(theirs, "[theirs-apart]"), 1u) << theirs;
    // The collided page shows the other side's text; the deleted page is gone from its place.
    const std::string collided = text_of(*section, s->collide, s->collide_text);
    EXPECT_EQ(occurrences(collided, "[theirs-collide]"), 1u) << collided;
    EXPECT_EQ(occurrences(collided, "[mine-collide]"), 0u) << collided;
    // The replica shows what the file holds.
    auto shown = b->r().page(s->collide);
    EXPECT_TRUE(shown.has_value());
    if (shown) {
        EXPECT_EQ(testing::text_on(*shown, s->collide_text).value_or(""), collided);
    }
    // Every mark once in the whole section, none twice in a page.
    for (const std::string mark : {"[mine-apart]", "[theirs-apart]", "[mine-collide]",
                                   "[theirs-collide]", "[mine-deleted]"}) {
        std::size_t total = 0;
        for (const auto& [space, text] : out.texts) {
            EXPECT_LE(occurrences(text, mark), 1u) << mark;
            total += occurrences(text, mark);
        }
        EXPECT_EQ(total, aside.contains(mark) ? 0u : 1u) << mark;
    }
    {
        auto lent = b->r().lock();
        EXPECT_TRUE(lent.has_value()) << lent.error();
        if (lent) {
            auto kept = section_thread::kept_pages(**lent, b->r().thread()->key_pointer());
            EXPECT_TRUE(kept.has_value()) << kept.error();
            if (kept) out.kept = std::move(*kept);
            auto sentence = section_thread::kept_sentence(**lent, b->r().thread()->key_pointer());
            EXPECT_TRUE(sentence.has_value()) << sentence.error();
            if (sentence) out.kept_sentence = std::move(*sentence);
        }
    }
    auto summary = b->r().recovery_summary();
    EXPECT_TRUE(summary.has_value()) << summary.error();
    if (summary) out.assets = summary->assets;
    return out;
}

// The page whose texts hold `mark`; none when no page does.
std::optional<ExGuid> page_with(const Outcome& out, const std::string& mark) {
    for (const auto& [space, text] : out.texts) {
        if (occurrences(text, mark) > 0) return space;
    }
    return std::nullopt;
}

TEST(RebuildTwoReplicas, BothSidesKeepTheirTextsAndACollisionBecomesAConflictPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const std::string fixture : {"long-text.one", "many-pages.one"}) {
        SCOPED_TRACE(fixture);
        const auto s = scene(base::testing::read_file(
            base::testing::real_fixtures().parent_path() / "sections" / fixture));
        ASSERT_TRUE(s.has_value());
        auto out = two_writers(fixture, section_thread::Services{});
        ASSERT_TRUE(out.has_value());
        // This side's text of the collided page is in the page's conflict page.
        const auto mine = page_with(*out, "[mine-collide]");
        ASSERT_TRUE(mine.has_value());
        bool listed = false;
        for (const auto& [page, copies] : out->conflicts) {
            if (page != s->collide) continue;
            for (const auto& copy : copies) listed = listed || copy.space == *mine;
        }
        EXPECT_TRUE(listed) << "the local side of the collided page is its conflict page";
        // The page the other side deleted is made again with this side's edit.
        const auto remade = page_with(*out, "[mine-deleted]");
        ASSERT_TRUE(remade.has_value());
        EXPECT_NE(*remade, s->deleted);
    }
}

TEST(RebuildFaults, AConflictCopyTheSectionRefusesBecomesAPlainPageAtTheEnd) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    section_thread::Hooks hooks;
    auto refusals = std::make_shared<std::atomic<int>>(0);
    hooks.copier = [refusals](Section&, Section&, const std::set<ExGuid>*, const ExGuid&,
                              const onestore::page::Page&, std::string_view,
                              const std::set<ExGuid>&,
                              std::uint64_t) -> std::expected<Edit, Error> {
        ++*refusals;
        return std::unexpected(
            Error::rejected(onestore::op::OpError::structure_changed("Refused for the test")));
    };
    const std::string fixture = "long-text.one";
    const auto s = scene(base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                    "sections" / fixture));
    ASSERT_TRUE(s.has_value());
    auto out = two_writers(fixture, with_hooks(std::move(hooks)));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(refusals->load(), 2);
    EXPECT_TRUE(out->conflicts.empty());
    // Both pages kept by a copy are ordinary pages at the end of the list.
    Arena arena;
    auto section = Section::open(arena, out->file);
    ASSERT_TRUE(section.has_value());
    auto listing = section->pages();
    ASSERT_TRUE(listing.has_value());
    ASSERT_GE(listing->size(), 2u);
    std::set<ExGuid> last{(*listing)[listing->size() - 1].space,
                          (*listing)[listing->size() - 2].space};
    for (const std::string mark : {"[mine-collide]", "[mine-deleted]"}) {
        const auto page = page_with(*out, mark);
        ASSERT_TRUE(page.has_value()) << mark;
        EXPECT_TRUE(last.contains(*page)) << mark;
    }
}

// A page the section takes neither as a conflict page nor as a plain page holds back no other:
// the other pages' edits publish, this side's version of it is kept whole in the cache, and the
// page shows the other side's text.
TEST(RebuildFaults, APageThatCannotBeCopiedIsKeptAndTheOtherEditsPublish) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::string fixture = "long-text.one";
    const auto s = scene(base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                    "sections" / fixture));
    ASSERT_TRUE(s.has_value());
    const ExGuid collide = s->collide;
    const auto refused = [] {
        return std::unexpected(
            Error::rejected(onestore::op::OpError::structure_changed("Refused for the test")));
    };
    section_thread::Hooks hooks;
    hooks.copier = [collide, refused](Section& target, Section& source,
                                      const std::set<ExGuid>* skip, const ExGuid& id,
                                      const onestore::page::Page& page, std::string_view author,
                                      const std::set<ExGuid>& touched,
                                      std::uint64_t at) -> std::expected<Edit, Error> {
        if (id == collide) return refused();
        return merge::conflict_page(target, source, skip, id, page, author, touched, at,
                                    std::nullopt);
    };
    hooks.appender = [refused](Section&, const onestore::page::Page&, std::string_view,
                               std::uint64_t) -> std::expected<Edit, Error> { return refused(); };
    auto out = two_writers(fixture, with_hooks(std::move(hooks)), {"[mine-collide]"});
    ASSERT_TRUE(out.has_value());
    // The deleted page is made again; the collided one has no copy in the file.
    ASSERT_TRUE(page_with(*out, "[mine-deleted]").has_value());
    for (const auto& [page, copies] : out->conflicts) EXPECT_NE(page, collide);
    ASSERT_EQ(out->kept.size(), 1u);
    EXPECT_EQ(out->kept.front().page, collide);
    EXPECT_EQ(out->assets, 1u);
    std::string kept_text;
    for (const auto& [id, text] : testing::texts(out->kept.front().content)) kept_text += text;
    EXPECT_EQ(occurrences(kept_text, "[mine-collide]"), 1u) << kept_text;
    const std::string& title = out->kept.front().content.title;
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(out->kept_sentence, "The section file could not take \"" + title +
                                      "\"; this device keeps its version in the cache");
}

// Both sides typed the same words over the same text: the page is a conflict only in
// appearance, keeps no copy, and is reported changed.
TEST(Rebuild, AConflictingPageThatAlreadyEqualsTheSnapshotKeepsNoCopy) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes bytes = base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                   "sections" / "long-text.one");
    const auto s = scene(bytes);
    ASSERT_TRUE(s.has_value());
    auto b = testing::bench(bytes);
    ASSERT_NE(b, nullptr);
    // Two edits here, one there, ending alike.
    ASSERT_TRUE(b->r()
                    .apply(std::string(AUTHOR),
                           edit_of({text_op(s->collide, s->collide_text, 0, 5, "[one]")}))
                    .has_value());
    ASSERT_TRUE(b->r()
                    .apply(std::string(AUTHOR),
                           edit_of({text_op(s->collide, s->collide_text, 0, 5, "[same]")}))
                    .has_value());
    publish_elsewhere(b->folder.path(), b->file,
                      {edit_of({text_op(s->collide, s->collide_text, 0, 5, "[same]")})});
    const Bytes theirs = b->file_bytes();
    auto rebased = sync::rebase(b->r(), theirs);
    ASSERT_TRUE(rebased.has_value()) << rebased.error();
    EXPECT_NE(std::ranges::find(*rebased, s->collide), rebased->end());
    auto conflicts = b->r().conflicts();
    ASSERT_TRUE(conflicts.has_value());
    for (const auto& [page, copies] : *conflicts) EXPECT_NE(page, s->collide);
    auto shown = b->r().page(s->collide);
    ASSERT_TRUE(shown.has_value());
    const std::string text = testing::text_on(*shown, s->collide_text).value_or("");
    EXPECT_EQ(occurrences(text, "[same]"), 1u) << text;
    EXPECT_EQ(occurrences(text, "[one]"), 0u) << text;
}

// A page this side edited and then deleted, and one it made and deleted, stay deleted once the
// queue is rebased onto a file the other side changed elsewhere.
TEST(RebuildTwoReplicas, PagesDeletedHereStayDeleted) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes bytes = base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                   "sections" / "long-text.one");
    const auto s = scene(bytes);
    ASSERT_TRUE(s.has_value());
    auto b = testing::bench(bytes);
    ASSERT_NE(b, nullptr);
    auto made =
        onestore::pages::PageCreation::create(std::nullopt, "Made here", std::string(AUTHOR));
    ASSERT_TRUE(made.has_value());
    const ExGuid made_page{made->guid, 1};
    for (auto& edit :
         {edit_of({text_op(s->deleted, s->deleted_text, 0, 0, "[edited-then-deleted]")}),
          edit_of({Op{Op::Section{SectionOp{SectionOp::Delete{{s->deleted}}}}}}),
          edit_of({Op{Op::Section{SectionOp{SectionOp::Create{*made}}}}}),
          edit_of({Op{Op::Section{SectionOp{SectionOp::Delete{{made_page}}}}}})}) {
        auto id = b->r().apply(std::string(AUTHOR), edit);
        ASSERT_TRUE(id.has_value()) << id.error();
    }
    publish_elsewhere(b->folder.path(), b->file,
                      {edit_of({text_op(s->apart, s->apart_theirs, s->theirs_length,
                                        s->theirs_length, " [theirs-apart]")})});
    auto passed = testing::drain(*b);
    ASSERT_TRUE(passed.has_value()) << passed.error();
    EXPECT_EQ(b->batches(), 0);
    Arena arena;
    auto section = Section::open(arena, b->file_bytes());
    ASSERT_TRUE(section.has_value()) << section.error();
    auto listing = section->pages();
    ASSERT_TRUE(listing.has_value());
    for (const auto& entry : *listing) {
        EXPECT_NE(entry.space, s->deleted);
        EXPECT_NE(entry.space, made_page);
        EXPECT_NE(entry.title, "Made here");
    }
    EXPECT_EQ(occurrences(text_of(*section, s->apart, s->apart_theirs), "[theirs-apart]"), 1u);
    const auto texts = page_texts(*section);
    for (const auto& [space, text] : texts) {
        EXPECT_EQ(occurrences(text, "[edited-then-deleted]"), 0u);
    }
}

}  // namespace
}  // namespace notebook
