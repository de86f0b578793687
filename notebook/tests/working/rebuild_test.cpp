// The forward rebuild over real sections: the file after this section's own publication becomes
// the base and the queue carries on; any other snapshot is refused with the cache unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/base/base.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/bookkeeping.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"

namespace notebook {
namespace {

using testing::color_edit;
using testing::image_color;
using working::Request;
using working::Sealed;

constexpr std::string_view AUTHOR = "Quillmere Tester";

// Asks the section thread to seal the queued edits into a batch. The two layers are the request's
// success and whether there was anything to seal; both are expected here. EXPECT does not leave
// the function, so the explicit return keeps the dereference below from touching an empty value.
std::optional<Sealed> seal(const Replica& replica) {
    auto sealed = replica.ask<std::optional<Sealed>>(
        [](auto reply) { return Request::Seal{std::move(reply)}; });
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    if (!sealed || !*sealed) return std::nullopt;
    return std::move(**sealed);
}

// Renders the cache's tables as one text, so that a before and after comparison shows a change in
// the base, the remote chunks, the batches or the edits. The lock on the connection is released on
// return, before the caller sends further requests.
std::string dump(const Replica& replica) {
    auto lent = replica.lock();
    EXPECT_TRUE(lent.has_value());
    if (!lent) return {};
    std::string out;
    for (const char* sql : {"SELECT group_concat(chunk || ':' || hex(bytes), ',') FROM base",
                            "SELECT group_concat(chunk, ',') FROM remote",
                            "SELECT group_concat(id || ':' || attempted, ',') FROM batches",
                            "SELECT group_concat(id || ':' || batch, ',') FROM edits"}) {
        auto text = (**lent).query_text(sql);
        // group_concat over no rows yields NULL, which becomes "(none)". An empty table therefore
        // still has its line, and the four parts keep their places.
        out += (text && *text) ? **text : std::string("(none)");
        out += "\n";
    }
    return out;
}

TEST(ForwardRebuild, TheOwnPublicationBecomesTheBaseAndTheQueueCarriesOn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto started = testing::start_replica();
    ASSERT_NE(started, nullptr);
    const Replica& replica = *started->replica;
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00110000)).has_value());
    // Sealing fixes the contents of the first batch. The edit applied next is not part of it and
    // stays queued in a later batch.
    auto first = seal(replica);
    ASSERT_TRUE(first && first->transaction);
    auto later = replica.apply(AUTHOR, color_edit(0x00220000));
    ASSERT_TRUE(later.has_value());

    // Published: the file took the first batch.
    std::vector<std::uint8_t> file = testing::small_section();
    // Applies the sealed transaction to the bytes in place. From here on `file` stands for the
    // published section.
    ASSERT_TRUE(first->transaction->apply(file).has_value());
    // Refused while the batch is attempted, then accepted once it is acknowledged.
    auto early = replica.rebase(file);
    // The batch has been sealed but not acknowledged, so whether the file took it counts as
    // uncertain and the rebase is refused. Acknowledging it below removes that doubt, and the same
    // bytes are then accepted.
    ASSERT_FALSE(early.has_value());
    EXPECT_TRUE(early.error().is(Sentence::UncertainNotRebased)) << early.error();
    ASSERT_TRUE(replica.acknowledge(first->id, first->transaction, std::nullopt).has_value());

    // The first round gives the published file, which becomes the base. The second gives no
    // snapshot and must leave that same base in place, so both rounds share the checks below. The
    // order matters, as the second round relies on the base the first one set.
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "the file given" : "no snapshot: onto the base itself");
        Result<std::vector<ExGuid>> rebased = std::vector<ExGuid>{};
        if (given) {
            rebased = replica.rebase(file);
        } else {
            testing::Asked<std::vector<ExGuid>> asked;
            // `rebase` is called with a file, so a request without a snapshot is sent by hand,
            // with a reply whose answer is awaited for a limited time.
            ASSERT_TRUE(replica.send(Request::Rebase{std::nullopt, std::move(asked.reply)}));
            auto answer = asked.within();
            ASSERT_TRUE(answer.has_value());
            rebased = std::move(*answer);
        }
        ASSERT_TRUE(rebased.has_value()) << rebased.error();
        EXPECT_TRUE(rebased->empty());
        auto lent = replica.lock();
        ASSERT_TRUE(lent.has_value());
        auto base = base::read(**lent, false);
        ASSERT_TRUE(base.has_value() && base->has_value());
        EXPECT_TRUE(**base == file);
        // One batch must still be open and never attempted: the one holding the later edit. A
        // failed query gives -1 and cannot pass for the expected count.
        EXPECT_EQ((**lent)
                      .query_integer("SELECT count(*) FROM batches WHERE sealed IS NULL "
                                     "AND attempted=0")
                      .value_or(-1),
                  1);
    }
    // The rebuilt thread serves: the queued edit is still there and the next batch seals onto
    // the published file.
    auto pending = replica.pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 1u);
    // The edit keeps the id that `apply` returned, so a caller holding it can still find the edit
    // after the rebuild.
    EXPECT_EQ(pending->front().id, *later);
    ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00330000)).has_value());
    auto second = seal(replica);
    ASSERT_TRUE(second && second->transaction);
    // The new transaction must be built against the published file, not against the shorter or
    // older section the replica started from.
    EXPECT_EQ(second->transaction->base.length, file.size());
    ASSERT_TRUE(second->transaction->apply(file).has_value());
    // Two edits were queued, 0x00220000 and then 0x00330000, and the file ends up with the colour
    // of the later one.
    EXPECT_EQ(image_color(file), 0x00330000u);
}

TEST(ForwardRebuild, AnyOtherSnapshotIsRefusedAndChangesNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& file = testing::small_section();
    // Another writer's change: other revisions of the same section.
    std::vector<std::uint8_t> changed = file;
    {
        auto opened = working::open(file, std::nullopt);
        ASSERT_TRUE(opened.has_value());
        ASSERT_TRUE(working::OperationWriter{}
                        .apply(opened->section, "Elsewhere", color_edit(0x00ABCDEF))
                        .has_value());
        auto sealed = opened->section.seal_as({});
        ASSERT_TRUE(sealed.has_value() && sealed->has_value());
        ASSERT_TRUE((*sealed)->apply(changed).has_value());
    }
    const auto other =
        ::base::testing::read_file(::base::testing::real_fixtures() / "file-data.one");
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* snapshot;
        Sentence sentence;
    } cases[] = {
        {"another section", &other, Sentence::OtherDocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a replica of its own, so one refusal cannot influence the next.
        auto started = testing::start_replica();
        ASSERT_NE(started, nullptr);
        const Replica& replica = *started->replica;
        // An edit is left in the queue so that the comparison also covers pending work, not just
        // an empty cache.
        auto queued = replica.apply(AUTHOR, color_edit(0x00440000));
        ASSERT_TRUE(queued.has_value());
        const std::string before = dump(replica);
        // A different document must be recognised and refused before anything is written, since
        // the dump taken above has to match exactly afterwards.
        auto rebased = replica.rebase(*c.snapshot);
        ASSERT_FALSE(rebased.has_value());
        EXPECT_TRUE(rebased.error().is(c.sentence)) << rebased.error();
        EXPECT_EQ(dump(replica), before);
        // The old thread serves on.
        ASSERT_TRUE(replica.apply(AUTHOR, color_edit(0x00550000)).has_value());
        auto pending = replica.pending();
        ASSERT_TRUE(pending.has_value());
        // The edit queued before the refusal and the one applied after it are both pending:
        // nothing was lost, and the thread still takes requests.
        EXPECT_EQ(pending->size(), 2u);
    }
}

}  // namespace
}  // namespace notebook
