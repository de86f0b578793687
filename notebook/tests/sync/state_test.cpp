/*
 * Checks how a cache's tables are read back as evidence of what was published. Revision maps are
 * decoded from their stored text, an edit's revision is picked from such a map, and the two come
 * together in the status of an edit. The later tests share a fixture that writes batches, edits
 * and receipts straight into a scratch cache, so that combinations can be set up without a section
 * thread. Damaged or incomplete evidence must come back as an error and not as a guessed answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/sync/state.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/evidence.hpp"
#include "notebook/tests/support/keys.hpp"
#include "notebook/tests/support/typing.hpp"

namespace notebook {
namespace {

using onestore::op::Op;
using onestore::op::PageOp;
using sync::EditStatus;
using sync::Revisions;
using testing::filled;

// The colour is the same each time, since only the space decides which revision an edit is matched
// with.
Op page_op(const ExGuid& space) {
    return Op{Op::Page{space, PageOp{PageOp::Color{0x00ABCDEF}}}};
}

// Taken from a ready-made edit; the return by value copies the operation out before that temporary
// edit is gone.
Op section_op() {
    return testing::color_edit(0x00123456, 1).ops.front();
}

// The message must match exactly, so an empty `message` demands an empty one. An ASSERT in here
// ends this helper only, and the calling test goes on.
template <class T>
void expect_io(const Result<T>& result, IoKind kind, std::string_view message) {
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), Error::Kind::Io) << result.error();
    EXPECT_EQ(result.error().io_error()->kind, kind) << result.error();
    EXPECT_EQ(result.error().io_error()->message, message);
}

TEST(SyncEvidence, RevisionMapsDecodeOnlyWhenComplete) {
    const ExGuid a = filled(0x01, 3);
    const ExGuid b = filled(0xAB, 1);
    const std::string a_text = a.to_string();
    const std::string b_text = b.to_string();
    // A zero GUID with the number 5 is not zero as a whole. It must be refused all the same, both
    // as a space and as a revision.
    const ExGuid zero_guid_numbered{onestore::revisions::Guid{}, 5};
    // A row either gives the decoded map or leaves it out and expects a refusal. Lower-case digits
    // and a repeated name are accepted; a name or value that does not make a full pair refuses the
    // whole map.
    const struct {
        std::string name;
        std::string text;
        std::optional<Revisions> decoded;
        std::string_view message;  // for a refusal; empty: the JSON reader's own
    } cases[] = {
        {"empty map", "{}", Revisions{}, ""},
        {"white space around", " \t\r\n{\"" + a_text + "\":\"" + b_text + "\"}\n ",
         Revisions{{a, b}}, ""},
        {"lower-case digits", "{\"" + a_text + "\":\"{abababab-abab-abab-abab-abababababab},1\"}",
         Revisions{{a, b}}, ""},
        {"a repeated name keeps the later value",
         "{\"" + a_text + "\":\"" + a_text + "\",\"" + a_text + "\":\"" + b_text + "\"}",
         Revisions{{a, b}}, ""},
        {"trailing text", "{} x", std::nullopt, ""},
        {"not an object", "[\"" + a_text + "\"]", std::nullopt, "A revision map is a JSON object"},
        {"a name that is no ExGuid", "{\"page\":\"" + b_text + "\"}", std::nullopt, ""},
        {"a value that is no text", "{\"" + a_text + "\":7}", std::nullopt,
         "A revision map names revisions as text"},
        {"a zero revision with a number",
         "{\"" + a_text + "\":\"" + zero_guid_numbered.to_string() + "\"}", std::nullopt,
         "Cached publication evidence is incomplete"},
        {"a zero space", "{\"" + zero_guid_numbered.to_string() + "\":\"" + b_text + "\"}",
         std::nullopt, "Cached publication evidence is incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = sync::decode_revisions(c.text);
        if (c.decoded) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(*decoded, *c.decoded);
            continue;
        }
        ASSERT_FALSE(decoded.has_value());
        ASSERT_EQ(decoded.error().kind(), Error::Kind::Io);
        EXPECT_EQ(decoded.error().io_error()->kind, IoKind::InvalidData);
        // The wording then belongs to the JSON or ExGuid reader, so it only has to be there.
        if (c.message.empty()) {
            EXPECT_FALSE(decoded.error().io_error()->message.empty());
        } else {
            EXPECT_EQ(decoded.error().io_error()->message, c.message);
        }
    }
    // Decoded in ExGuid order: the stored bytes, then the number.
    auto ordered = sync::decode_revisions(
        testing::revisions_text({{filled(0x10, 1), a}, {filled(0x02, 9), a}}));
    ASSERT_TRUE(ordered.has_value());
    // The entry 0x02 with number 9 comes before 0x10 with number 1: the bytes decide, and the
    // number counts only between equal bytes. The fallback to the smallest space rests on this
    // order.
    EXPECT_EQ(ordered->begin()->first, filled(0x02, 9));
}

TEST(SyncEvidence, AnEditLivesInTheRevisionOfItsFirstMappedPage) {
    // By their bytes `small` comes before `large`, and `absent` lies between them without being in
    // the map.
    const ExGuid small = filled(0x01), large = filled(0x0F), absent = filled(0x07);
    // The two revisions differ, so the result shows which space was chosen.
    const Revisions map{{small, filled(0xA1)}, {large, filled(0xAF)}};
    const struct {
        const char* name;
        std::vector<Op> ops;
        ExGuid revision;
    } cases[] = {
        {"first page op mapped", {page_op(large), page_op(small)}, filled(0xAF)},
        {"first page op's space unmapped, second mapped",
         {page_op(absent), page_op(large)},
         filled(0xAF)},
        {"section operations are passed over", {section_op(), page_op(large)}, filled(0xAF)},
        {"only section operations: the smallest space", {section_op()}, filled(0xA1)},
        {"no mapped page: the smallest space", {page_op(absent)}, filled(0xA1)},
        {"no operations: the smallest space", {}, filled(0xA1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The operations are searched in their own order, not the map's: with `large` first and
        // `small` second the answer is 0xAF. Only when no page operation is mapped does the map's
        // first entry, 0xA1, stand in.
        auto revision = sync::revision_of(c.ops, map);
        ASSERT_TRUE(revision.has_value()) << revision.error();
        EXPECT_EQ(*revision, c.revision);
    }
    // With an empty map there is no smallest space to fall back on, so both lists end in an error,
    // with or without a page operation.
    for (const auto& ops : {std::vector<Op>{}, std::vector<Op>{page_op(small)}}) {
        expect_io(sync::revision_of(ops, {}), IoKind::InvalidData,
                  "Cached publication evidence is incomplete");
    }
}

class SyncCache : public ::testing::Test {
  protected:
    SyncCache() : cache_(testing::open_cache(folder_ / "section.sqlite")) {}

    // Takes plain SQL, so a test can also store rows that the normal writers would not produce.
    void run(const std::string& sql) { ASSERT_TRUE(cache_.execute(sql).has_value()) << sql; }

    // A batch row: open when `revisions` is none, else sealed with that map text.
    void batch(std::int64_t batch, std::optional<std::string> revisions, bool attempted) {
        // The second parameter fills two columns, so `sealed` and `revisions` are either both null
        // or both the same text.
        auto insert = cache_.prepare(
            "INSERT INTO batches(id, sealed, revisions, attempted) VALUES (?1, ?2, ?2, ?3)");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind(1, batch).has_value());
        if (revisions) {
            // `sealed` only has to be there; what it holds is not read here.
            ASSERT_TRUE(insert->bind_text(2, *revisions).has_value());
        } else {
            ASSERT_TRUE(insert->bind_null(2).has_value());
        }
        ASSERT_TRUE(insert->bind(3, attempted ? 1 : 0).has_value());
        ASSERT_TRUE(insert->run().has_value());
    }

    // The batch comes first here, while `queue::insert` takes the row before the batch. With a
    // null key the edit is stored unsealed.
    std::int64_t edit(std::int64_t batch, std::int64_t row, std::vector<Op> ops,
                      const queue::Key* key = nullptr) {
        onestore::op::Edit made;
        made.at = 1;
        made.ops = std::move(ops);
        auto inserted =
            queue::insert(cache_, *queue::json_codec(), key, row, batch, "Tester", made);
        EXPECT_TRUE(inserted.has_value()) << inserted.error();
        // A failed insert has already been recorded as a failure; the 0 merely gives the caller
        // something to hold.
        return inserted.value_or(0);
    }

    // The row is unsigned, as in `sync::status`, so a number beyond the signed range of a row can
    // be tried.
    [[nodiscard]] Result<EditStatus> status(std::uint64_t row, const queue::Key* key = nullptr) {
        return sync::status(cache_, row, key);
    }

    // Declared before the connection, so the folder exists when the cache is opened in it and goes
    // away only after the connection has closed.
    base::testing::ScratchFolder folder_;
    Connection cache_;
};

TEST_F(SyncCache, EachEditReportsWhereItWent) {
    const ExGuid page = filled(0x05), revision = filled(0xB5);
    const std::string map = testing::revisions_text({{page, revision}});
    // Each batch holds one edit whose row is ten times its number. Batch 1 is open, 2 attempted
    // with a full map, 3 attempted with an empty one, and 4 sealed but not attempted.
    batch(1, std::nullopt, false);
    edit(1, 10, {page_op(page)});
    batch(2, map, true);
    edit(2, 20, {page_op(page)});
    batch(3, "{}", true);
    edit(3, 30, {page_op(page)});
    batch(4, map, false);
    edit(4, 40, {page_op(page)});
    run("INSERT INTO receipts(edit_id, revision) VALUES (50, '" + revision.to_string() + "')");
    run("INSERT INTO archived(edit_id, archive) VALUES (60, '{\"kept\":1}')");
    // A receipt is consulted before the archive and before the queue.
    run("INSERT INTO receipts(edit_id, revision) VALUES (20, '" + filled(0xC0).to_string() + "')");
    run("INSERT INTO archived(edit_id, archive) VALUES (50, 'also archived')");
    run("INSERT INTO receipts(edit_id, revision) VALUES (70, 'not an ExGuid')");

    // Rows 10 and 40 are both queued, so sealing alone does not change what an edit reports. Row
    // 20 answers with its receipt, 0xC0, though its batch maps to 0xB5, and row 61 is in no table.
    const struct {
        std::uint64_t id;
        EditStatus status;
    } answers[] = {
        {10, EditStatus::queued()},
        {40, EditStatus::queued()},
        {20, EditStatus::published(filled(0xC0))},
        {50, EditStatus::published(revision)},
        {60, EditStatus::archived("{\"kept\":1}")},
        {61, EditStatus::absent()},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.id);
        auto found = status(a.id);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(*found, a.status) << sync::name(found->kind);
    }
    // What is reported outwards can differ from the status itself: an absent edit is reported as
    // queued.
    EXPECT_EQ(EditStatus::absent().reported(), EditStatus::queued());

    // With its receipt gone, row 20 falls back to its batch, and the revision now comes from the
    // map: 0xB5 in place of 0xC0.
    run("DELETE FROM receipts WHERE edit_id=20");
    auto attempted = status(20);
    ASSERT_TRUE(attempted.has_value()) << attempted.error();
    EXPECT_EQ(*attempted, EditStatus::attempted(revision));

    // Batch 3 was attempted, but its map "{}" names no revision, so the status cannot be given.
    expect_io(status(30), IoKind::InvalidData, "Cached publication evidence is incomplete");
    // The largest signed number plus one does not fit a row id. It is refused as bad input and not
    // wrapped into a negative row.
    expect_io(status(std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1),
              IoKind::InvalidInput, "");
    // The receipt is there but its text is no ExGuid, which is a document error and not the
    // `InvalidData` of an incomplete map.
    auto damaged = status(70);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().kind(), Error::Kind::Document) << damaged.error();
}

TEST_F(SyncCache, AnAttemptedSealedEditOpensOnlyWithItsKey) {
    // The key seals the edit as it is stored, so its operations, which choose the revision, cannot
    // be read without it.
    const queue::Key key = testing::section_key(1);
    const ExGuid page = filled(0x05), revision = filled(0xB5);
    batch(1, testing::revisions_text({{page, revision}}), true);
    edit(1, 10, {page_op(page)}, &key);
    auto found = status(10, &key);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, EditStatus::attempted(revision));
    // Unsealed it is not an edit: its failure is returned, not a status.
    EXPECT_FALSE(status(10).has_value());
}

// Builds the cache up step by step and reads the state after each: no image, a base, an open
// batch, two attempts and a remote copy.
TEST_F(SyncCache, StateReportsImagesTheOldestAttemptAndTheQueue) {
    expect_io(sync::state(cache_), IoKind::InvalidData, "The cache has no base image");

    // Longer than one chunk, so the length must be counted over several stored pieces. The first
    // byte differs from the rest to show that the header comes from the start of the image.
    std::vector<std::uint8_t> image(images::CHUNK + 1500, 0x11);
    image[0] = 0xE4;
    ASSERT_TRUE(images::write(cache_, false, image).has_value());
    auto bare = sync::state(cache_);
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->base.length, image.size());
    EXPECT_EQ(bare->base.header[0], 0xE4);
    EXPECT_FALSE(bare->remote.has_value());
    EXPECT_FALSE(bare->attempted.has_value());
    EXPECT_FALSE(bare->queued);

    // An open batch counts as queued even with no edit in it, but it is no attempt.
    batch(3, std::nullopt, false);
    auto open = sync::state(cache_);
    ASSERT_TRUE(open.has_value());
    EXPECT_TRUE(open->queued);
    EXPECT_FALSE(open->attempted.has_value());

    const Revisions map{{filled(0x05), filled(0xB5)}};
    // Batch 9 is stored before batch 7, so the oldest attempt has to be found by its id and not by
    // the order of insertion.
    batch(9, testing::revisions_text(map), true);
    batch(7, "{}", true);
    std::vector<std::uint8_t> remote(2048, 0x22);
    ASSERT_TRUE(images::write(cache_, true, remote).has_value());
    auto full = sync::state(cache_);
    ASSERT_TRUE(full.has_value()) << full.error();
    ASSERT_TRUE(full->attempted.has_value());
    // The empty map of batch 7 is handed on as it stands; here it is not treated as incomplete
    // evidence.
    EXPECT_EQ(*full->attempted, (sync::AttemptedBatch{7, Revisions{}}));
    ASSERT_TRUE(full->remote.has_value());
    EXPECT_EQ(full->remote->length, 2048u);
    // Storing the copy of the remote must not touch the base.
    EXPECT_EQ(full->base, bare->base);

    // With 7 gone the next attempt in order is 9, now with its full map.
    run("DELETE FROM batches WHERE id=7");
    auto next = sync::state(cache_);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next->attempted, (sync::AttemptedBatch{9, map}));

    // A map that no longer decodes fails the whole read.
    run("UPDATE batches SET revisions='{oops', sealed='{oops' WHERE id=9");
    EXPECT_FALSE(sync::state(cache_).has_value());
}

TEST_F(SyncCache, TheNewestEditOfABatchIsNeverMadeUp) {
    // Batch 1 holds rows 4 and 11, and batch 2 the later row 12. The answer 11 shows that the
    // search stays within the batch that was asked for.
    batch(1, std::nullopt, false);
    edit(1, 4, {page_op(filled(0x05))});
    edit(1, 11, {page_op(filled(0x05))});
    batch(2, std::nullopt, false);
    edit(2, 12, {page_op(filled(0x05))});
    auto newest = sync::newest(cache_, 1);
    ASSERT_TRUE(newest.has_value()) << newest.error();
    EXPECT_EQ(*newest, 11u);

    batch(3, std::nullopt, false);
    // Batch 3 exists without edits and batch 99 does not exist. Both must give a database error,
    // since a number such as 0 could be taken for a real edit.
    for (const std::int64_t empty : {3, 99}) {
        SCOPED_TRACE(empty);
        auto none = sync::newest(cache_, empty);
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error().kind(), Error::Kind::Database) << none.error();
    }
}

}  // namespace
}  // namespace notebook
