// Acknowledging on real cache files with made-up base images: the chunk arithmetic, the failures
// that must leave the cache as it was, and the bound on receipts.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/sync/bookkeeping.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/evidence.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/header_fields.hpp"

namespace notebook {
namespace {

using onestore::commit::Patch;
using onestore::commit::Transaction;
using sync::Revisions;
using testing::filled;

constexpr std::uint64_t CHUNK = images::CHUNK;

// Bytes step by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on. Neighbouring bytes differ,
// and two different seeds differ at every position, so a misplaced or missing patch shows up in a
// comparison.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

// A base image of `length` bytes under a real section's header, so that the transactions below
// pass the store's own checks and its `apply` can say what the file becomes.
std::vector<std::uint8_t> image_of(std::uint64_t length) {
    // `length` must be at least `HEADER_SIZE`, because the real header is copied over the front.
    std::vector<std::uint8_t> image = pattern(length, 3);
    const auto& real = testing::small_section();
    std::copy_n(real.begin(), onestore::store::HEADER_SIZE, image.begin());
    return image;
}

// The next transaction over `image`: one more in the header's count, one other header byte
// changed, with the given patches and appended bytes.
Transaction next_over(const std::vector<std::uint8_t>& image, std::vector<Patch> patches,
                      std::vector<std::uint8_t> append) {
    Transaction made;
    std::copy_n(image.begin(), onestore::store::HEADER_SIZE, made.base.header.begin());
    made.base.length = image.size();
    made.header = made.base.header;
    // The count is stored lowest byte first, so it is read from the top byte down and written back
    // from the bottom up: 05 01 00 00 is 261 and becomes 06 01 00 00.
    std::uint8_t* count = made.header.data() + onestore::store::header_at::TRANSACTIONS;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | count[i];
    ++value;
    for (int i = 0; i < 4; ++i) count[i] = static_cast<std::uint8_t>(value >> (8 * i));
    made.header[600] ^= 0xFF;
    made.patches = std::move(patches);
    made.append = std::move(append);
    return made;
}

// Gives each test a cache of its own in a scratch folder, with helpers to fill the tables, call
// the acknowledgement and compare the tables before and after.
class Acknowledge : public ::testing::Test {
  protected:
    Acknowledge() : cache_(testing::open_cache(folder_ / "section.sqlite")) {}

    // An `ASSERT` here leaves only this helper: the test is marked as failed but goes on.
    void run(const std::string& sql) { ASSERT_TRUE(cache_.execute(sql).has_value()) << sql; }

    // A failed query gives -1, which no expected count can equal.
    std::int64_t count(const std::string& sql) { return cache_.query_integer(sql).value_or(-1); }

    // Every row of every table the acknowledgement writes, as text.
    std::string dump() {
        std::string out;
        for (const char* sql :
             {"SELECT group_concat(chunk || ':' || hex(bytes), ',') FROM base",
              "SELECT group_concat(id || ':' || coalesce(revisions, '-'), ',') FROM batches",
              "SELECT group_concat(id || ':' || batch, ',') FROM edits",
              "SELECT group_concat(edit_id || ':' || revision, ',') FROM receipts",
              "SELECT group_concat(hex(sha256), ',') FROM payloads"}) {
            // `group_concat` over an empty table yields NULL, which becomes "(none)", so an
            // emptied table still shows as a change between two dumps.
            auto text = cache_.query_text(sql);
            EXPECT_TRUE(text.has_value());
            out += (text && *text) ? **text : std::string("(none)");
            out += "\n";
        }
        return out;
    }

    void sealed_batch(std::int64_t batch, const Revisions& map) {
        const std::string text = testing::revisions_text(map);
        // `sealed` receives the text 'null', not an SQL NULL. The map is stored as text in
        // `revisions`, where an acknowledgement without a given map looks for it.
        auto insert = cache_.prepare(
            "INSERT INTO batches(id, sealed, revisions, attempted) VALUES (?1, 'null', ?2, 1)");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind(1, batch).has_value());
        ASSERT_TRUE(insert->bind_text(2, text).has_value());
        ASSERT_TRUE(insert->run().has_value());
    }

    // `row` becomes the edit's id, the one its receipt later carries.
    void colour_edit(std::int64_t batch, std::int64_t row) {
        auto inserted = queue::insert(cache_, *queue::json_codec(), nullptr, row, batch, "Tester",
                                      testing::color_edit(0x00102030, 1));
        ASSERT_TRUE(inserted.has_value()) << inserted.error();
    }

    [[nodiscard]] Result<void> acknowledge(std::int64_t batch,
                                           const std::optional<Transaction>& sealed,
                                           const std::optional<Revisions>& map) {
        return sync::acknowledge(cache_, *queue::json_codec(), nullptr, batch, sealed, map);
    }

    // Declared before the connection, which is opened inside it: members are destroyed in reverse,
    // so the connection is gone before the folder.
    base::testing::ScratchFolder folder_;
    Connection cache_;
};

// Takes what `Transaction::apply` makes of the whole image as the truth and checks that the chunks
// in the cache add up to the same bytes, with no more chunks written than needed.
TEST_F(Acknowledge, TheBaseImageMovesOnChunkByChunk) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const struct {
        const char* name;
        std::uint64_t length;
        std::vector<Patch> patches;
        std::size_t appended;
        // Chunk 0 is in every set because the header changes each time. The 8-byte patch at 3 *
        // CHUNK - 4 covers the last four bytes of chunk 2 and the first four of chunk 3. The 1000
        // bytes appended at CHUNK + 16000 reach both chunk 1 and chunk 2 only while CHUNK lies
        // above 16000 and below 17000.
        std::set<std::int64_t> touched;
    } cases[] = {
        {"appended at a chunk boundary start a chunk", 2 * CHUNK, {}, 100, {0, 2}},
        {"appended across a boundary fill the last chunk first",
         CHUNK + 16000,
         {},
         1000,
         {0, 1, 2}},
        {"a patch across a boundary, nothing appended",
         5 * CHUNK + 10,
         {Patch{3 * CHUNK - 4, pattern(8, 90)}},
         0,
         {0, 2, 3}},
        {"patches right after the header and in the last chunk",
         3 * CHUNK + 500,
         {Patch{1024, pattern(30, 40)}, Patch{3 * CHUNK + 400, pattern(100, 41)}},
         70,
         {0, 3}},
        {"overlapping patches: the later wins",
         4 * CHUNK,
         {Patch{CHUNK + 10, pattern(40, 50)}, Patch{CHUNK + 20, pattern(5, 60)}},
         0,
         {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run("DELETE FROM base");
        const std::vector<std::uint8_t> image = image_of(c.length);
        ASSERT_TRUE(images::write(cache_, false, image).has_value());
        const Transaction sealed = next_over(image, c.patches, pattern(c.appended, 77));
        std::vector<std::uint8_t> expected = image;
        ASSERT_TRUE(sealed.apply(expected).has_value());

        // The table is made anew after the image is in place, so the set-up's own writes are not
        // counted. The triggers last from the first case on and find the new table by its name.
        run("DROP TABLE IF EXISTS temp.touched;"
            "CREATE TEMP TABLE touched(chunk INTEGER);"
            "CREATE TEMP TRIGGER IF NOT EXISTS added AFTER INSERT ON main.base BEGIN "
            "INSERT INTO touched VALUES (new.chunk); END;"
            "CREATE TEMP TRIGGER IF NOT EXISTS changed AFTER UPDATE ON main.base BEGIN "
            "INSERT INTO touched VALUES (new.chunk); END;");
        // No batch 404 exists. With an empty map given, that is no error, and only the base image
        // moves on.
        auto done = acknowledge(404, sealed, Revisions{});
        ASSERT_TRUE(done.has_value()) << done.error();

        auto now = images::read(cache_, false);
        ASSERT_TRUE(now.has_value() && now->has_value());
        // Compared as a boolean so that a failure does not print two whole images.
        EXPECT_TRUE(**now == expected) << "the cached base is not the file as it now stands";
        // Each touched chunk written once, and only those.
        auto statement = cache_.prepare("SELECT chunk FROM touched ORDER BY chunk");
        ASSERT_TRUE(statement.has_value());
        std::vector<std::int64_t> touched;
        while (statement->step().value_or(false)) touched.push_back(statement->integer(0).value());
        // Compared as lists and not as sets: a chunk written twice, as in 0, 2, 2, fails.
        EXPECT_EQ(touched, std::vector<std::int64_t>(c.touched.begin(), c.touched.end()));
    }
}

// Each case must be refused with its own error and leave the dumped tables equal to what they were
// just before the call, with no transaction left open.
TEST_F(Acknowledge, AFailureLeavesTheCacheAsItWas) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::vector<std::uint8_t> image = image_of(3 * CHUNK + 10);
    ASSERT_TRUE(images::write(cache_, false, image).has_value());
    const ExGuid root = filled(0x33);
    // Batch 1 carries edits 5 and 6 and is the one most cases acknowledge; batch 2 has no edits
    // and is there to show that other rows stay.
    sealed_batch(1, {{root, filled(0x44)}});
    colour_edit(1, 5);
    colour_edit(1, 6);
    sealed_batch(2, {{root, filled(0x45)}});

    Transaction wrong_header = next_over(image, {}, pattern(10, 1));
    // Flips one bit, so the base header differs from the cached one while the length still agrees;
    // the next transaction does the reverse.
    wrong_header.base.header[700] ^= 0x01;
    Transaction wrong_length = next_over(image, {}, pattern(10, 1));
    wrong_length.base.length += 1;
    // Starts 500 bytes into chunk 1, which this case's damage first cuts to 100 bytes. The patch
    // would be valid on the undamaged image.
    const Transaction beyond_short_chunk =
        next_over(image, {Patch{CHUNK + 500, pattern(4, 2)}}, {});
    // Continues the last chunk, so no chunk is short: only the length tells.
    const Transaction past_the_end = next_over(image, {Patch{image.size(), pattern(5, 3)}}, {});

    const struct {
        const char* name;
        std::string damage;  // run first, undone after
        std::int64_t batch;
        std::optional<Transaction> sealed;
        std::optional<Revisions> map;
        std::optional<Sentence> sentence;  // none: a Database error
    } cases[] = {
        {"a header one byte off", "", 1, wrong_header, std::nullopt, Sentence::NotOnCachedBase},
        {"another length", "", 1, wrong_length, std::nullopt, Sentence::NotOnCachedBase},
        {"a write past the end of a short middle chunk",
         "UPDATE base SET bytes=substr(bytes, 1, 100) WHERE chunk=1", 1, beyond_short_chunk,
         std::nullopt, Sentence::DamagedImage},
        {"a patch past the end of the file", "", 1, past_the_end, std::nullopt,
         Sentence::DamagedImage},
        {"an empty map for a batch with edits", "", 1, std::nullopt, Revisions{},
         Sentence::EvidenceIncomplete},
        {"a missing batch without a map", "", 9, std::nullopt, std::nullopt, std::nullopt},
        {"an edit that already has a receipt",
         "INSERT INTO receipts(edit_id, revision) VALUES (6, 'kept')", 1,
         next_over(image, {}, pattern(10, 1)), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.damage.empty()) run(c.damage);
        // Taken after the damage, so the damage itself has to survive the failed call: the 'kept'
        // receipt of edit 6 must still be there, and edit 5 must not have gained one.
        const std::string before = dump();
        auto done = acknowledge(c.batch, c.sealed, c.map);
        ASSERT_FALSE(done.has_value());
        if (c.sentence) {
            EXPECT_TRUE(done.error().is(*c.sentence)) << done.error();
        } else {
            EXPECT_EQ(done.error().kind(), Error::Kind::Database) << done.error();
        }
        // Autocommit is on again only when no transaction is open, so this shows that the failure
        // closed its own.
        EXPECT_TRUE(cache_.autocommit());
        EXPECT_EQ(dump(), before);
        // The acknowledgement's own commit is the only one left unflushed.
        EXPECT_EQ(count("PRAGMA synchronous"), 2);
        // Undoes the damage for the next case: the extra receipt goes, and writing the image again
        // restores the shortened chunk. Batches and edits need no repair, as the dump has just
        // shown them unchanged.
        run("DELETE FROM receipts");
        ASSERT_TRUE(images::write(cache_, false, image).has_value());
    }
}

// Walks through three batches in turn: one that uses the map in its row, one with a map given by
// the caller, and one with no edits that is acknowledged twice.
TEST_F(Acknowledge, WritesAReceiptPerEditAndDeletesTheBatch) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ASSERT_TRUE(images::write(cache_, false, image_of(CHUNK)).has_value());
    const ExGuid root = filled(0x33);
    sealed_batch(1, {{root, filled(0x44)}});
    colour_edit(1, 5);
    colour_edit(1, 6);
    sealed_batch(2, {{root, filled(0x45)}});
    colour_edit(2, 7);
    run("INSERT INTO batches(id) VALUES (3)");

    // Its own map, read from the row: the section's space holds both colour edits.
    auto done = acknowledge(1, std::nullopt, std::nullopt);
    ASSERT_TRUE(done.has_value()) << done.error();
    // The commits after it, the next edit's and the next seal's, flush again.
    EXPECT_EQ(count("PRAGMA synchronous"), 2);
    for (const std::uint64_t edit : {5u, 6u}) {
        auto status = sync::status(cache_, edit, nullptr);
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(*status, sync::EditStatus::published(filled(0x44)));
    }
    // Edit 7 of batch 2 is the one left; edits 5 and 6 went with their batch.
    EXPECT_EQ(count("SELECT count(*) FROM edits"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM batches WHERE id=1"), 0);

    // A given map wins over the row's: the evidence found in the remote.
    done = acknowledge(2, std::nullopt, Revisions{{root, filled(0x46)}});
    ASSERT_TRUE(done.has_value()) << done.error();
    // The row of batch 2 says 0x45, so 0x46 can only have come from the map passed in.
    EXPECT_EQ(sync::status(cache_, 7, nullptr).value(), sync::EditStatus::published(filled(0x46)));

    // Acknowledging deletes whatever the batch's columns say; with a map, a batch that is gone
    // writes nothing.
    done = acknowledge(3, std::nullopt, Revisions{});
    // An empty map is enough because batch 3 has no edits; for a batch with edits it is refused as
    // incomplete evidence.
    ASSERT_TRUE(done.has_value()) << done.error();
    done = acknowledge(3, std::nullopt, Revisions{{root, filled(0x47)}});
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(count("SELECT count(*) FROM batches"), 0);
    // One receipt each for edits 5, 6 and 7. Neither call on batch 3 added one, not even the
    // second with a map that names a revision.
    EXPECT_EQ(count("SELECT count(*) FROM receipts"), 3);
}

TEST_F(Acknowledge, OnlyTheNewestReceiptsAreKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ASSERT_TRUE(images::write(cache_, false, image_of(CHUNK)).has_value());
    const std::int64_t kept = sync::RECEIPTS_KEPT;
    // Fills the table with receipts 1 to `kept` - 1, one short of the bound, so that the three
    // edits below carry it past the limit by two.
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kept - 1) +
        ") INSERT INTO receipts(edit_id, revision) SELECT i, 'old' FROM n");
    const ExGuid root = filled(0x33);
    sealed_batch(1, {{root, filled(0x44)}});
    colour_edit(1, kept);
    colour_edit(1, kept + 1);
    colour_edit(1, kept + 2);

    auto done = acknowledge(1, std::nullopt, std::nullopt);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(count("SELECT count(*) FROM receipts"), kept);
    // With a bound of 10, receipts 1 to 9 and the new 10, 11 and 12 make 12; dropping the two
    // oldest leaves 3 to 12.
    EXPECT_EQ(count("SELECT min(edit_id) FROM receipts"), 3);
    // The newly written receipts must be among those kept, with the revision from the batch's map
    // and not the filler 'old'.
    for (const std::int64_t edit : {kept, kept + 1, kept + 2}) {
        EXPECT_EQ(sync::status(cache_, static_cast<std::uint64_t>(edit), nullptr).value(),
                  sync::EditStatus::published(filled(0x44)));
    }
}

}  // namespace
}  // namespace notebook
