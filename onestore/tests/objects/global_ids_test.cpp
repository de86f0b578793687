/*
 * Feeds hand-built file nodes to the replay of global ID tables and checks the tables it leaves,
 * the errors it gives and the numbers GUIDs get. Specs become nodes at predictable offsets, a
 * revision is started, its nodes are handled in order and the revision is ended, so an expected
 * error can be written as a kind and a node position. State passes from one revision to the next:
 * imports read the table left by the revision before, hence the case tables first replay one with
 * indexes 5 and 6. The final test needs no nodes and follows GUID numbers across several tables.
 */
#include "onestore/objects/global_ids.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {
namespace {

using store::Error;
using store::Kind;
using store::FormatKind;
using testing::ByteVector;
using testing::guid_of;
using testing::NodeSpec;

// Nodes laid out at made-up file offsets, 0x100 apart, their data 4 bytes after the header.
class Nodes {
  public:
    store::Node add(const NodeSpec& spec) {
        // push_back on a deque leaves references to earlier elements valid, whereas a growing
        // vector could move them. Nodes handed out before must still find their bytes here when
        // they are handled later.
        data_.push_back(spec.data);
        store::Node node;
        node.id = spec.id;
        // The first node lies at 0x1000 with its data at 0x1004, the second at 0x1100 and 0x1104.
        // The count runs on across revisions, so after a revision of four nodes the next one
        // begins at 0x1400.
        node.offset = 0x1000 + 0x100 * count_++;
        node.data = data_.back();
        node.data_offset = node.offset + 4;
        return node;
    }

  private:
    std::deque<ByteVector> data_;
    std::uint64_t count_ = 0;
};

// Replays revisions of table nodes one after the other; the first failure is returned with the
// nodes so that tests can name the failing one.
struct TableReplay {
    GlobalIds ids;
    Nodes nodes;
    std::vector<store::Node> last;

    // All nodes are built before the first is handled, so after a failure `last` still holds the
    // whole revision and its positions match those in `specs`. end_revision runs only when every
    // node was accepted; its own failure is returned the same way.
    [[nodiscard]] std::expected<void, Error> revision(const std::vector<NodeSpec>& specs) {
        ids.start_revision();
        last.clear();
        for (const auto& spec : specs) last.push_back(nodes.add(spec));
        for (const auto& node : last) {
            auto handled = ids.handle(node);
            if (!handled) return handled;
        }
        return ids.end_revision();
    }
};

// Index 5 and 6 of the table an earlier revision leaves.
const std::vector<NodeSpec> FIVE_AND_SIX = {
    testing::id_table_start(), testing::id_entry(5, guid_of(5)), testing::id_entry(6, guid_of(6)),
    testing::id_table_end()};

// Each pair is an index and the seed of its GUID: {{2, 2}, {9, 1}} puts guid_of(2) at index 2 and
// guid_of(1) at index 9.
revisions::GlobalIdTable table(
    std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> items) {
    revisions::GlobalIdTable out;
    for (const auto& [index, seed] : items) out.emplace(index, guid_of(seed));
    return out;
}

// Each case runs as the second revision after FIVE_AND_SIX, on a fresh replay, so imports can draw
// on indexes 5 and 6 and no case sees the table of another.
TEST(GlobalIds, EntriesAndImportsBuildTheTable) {
    struct Case {
        const char* name;
        std::vector<NodeSpec> nodes;
        revisions::GlobalIdTable expected;
    };
    using namespace testing;
    // A copy takes source, count and target: (5, 2, 100) reads 5 and 6 and writes 100 and 101.
    // Nothing is carried over unasked, so a table without entries comes out empty although the
    // previous one had two. With a count of 0, a target of 0xFFFFFF is still accepted, though
    // 0xFFFFFE is the highest index an entry is shown to take.
    const Case cases[] = {
        {"direct entries, listed out of order",
         {id_table_start(), id_entry(9, guid_of(1)), id_entry(2, guid_of(2)), id_table_end()},
         table({{2, 2}, {9, 1}})},
        {"map moves an entry to a new index",
         {id_table_start(), id_map(5, 9), id_table_end()},
         table({{9, 5}})},
        {"copy shifts a range",
         {id_table_start(), id_copy(5, 2, 100), id_table_end()},
         table({{100, 5}, {101, 6}})},
        {"copy of nothing adds nothing",
         {id_table_start(), id_copy(5, 0, 0xFFFFFF), id_table_end()},
         table({})},
        {"imports and entries mix",
         {id_table_start(), id_map(6, 1), id_entry(2, guid_of(7)), id_table_end()},
         table({{1, 6}, {2, 7}})},
        {"the older start node",
         {id_table_start_old(), id_map(5, 5), id_table_end()},
         table({{5, 5}})},
        {"highest index",
         {id_table_start(), id_entry(0xFFFFFE, guid_of(3)), id_table_end()},
         table({{0xFFFFFE, 3}})},
        {"no entries", {id_table_start(), id_table_end()}, table({})},
    };
    for (const auto& c : cases) {
        TableReplay run;
        ASSERT_TRUE(run.revision(FIVE_AND_SIX).has_value()) << c.name;
        auto replayed = run.revision(c.nodes);
        ASSERT_TRUE(replayed.has_value()) << c.name << ": " << replayed.error();
        EXPECT_EQ(*run.ids.current(), c.expected) << c.name;
        EXPECT_FALSE(run.ids.open()) << c.name;
    }
}

// Checks the kind and the exact offset of each error. Without a node the offset is 0, with a node
// it is the node's own offset, and with a field it counts from the node's data. The cut entry is
// node 1 of the second revision, at 0x1500, so its error is expected at 0x1504 + 4 = 0x1508.
TEST(GlobalIds, Refusals) {
    struct Case {
        const char* name;
        std::vector<NodeSpec> nodes;
        Kind kind;
        // The failing node, or no node (offset 0).
        std::optional<std::size_t> node;
        // Offset into the failing node's data, for reads that run short.
        std::optional<std::uint64_t> field = std::nullopt;
    };
    using namespace testing;
    // The index fills the first 4 bytes, so 10 bytes leave only 6 of the GUID's 16. The error
    // names offset 4, where the GUID begins, and not the end of the data.
    NodeSpec short_entry = id_entry(1, guid_of(1));
    short_entry.data.resize(10);
    // Eight bytes keep the source and the count and drop the target, which would begin at offset
    // 8.
    NodeSpec short_copy = id_copy(5, 1, 1);
    short_copy.data.resize(8);
    // The kinds depend on which check fails first. A copy of 3 exceeds a previous table of two
    // entries, while a copy of 2 from index 6 fits that size and then lacks index 7. A source
    // range past 32 bits has its own kind, but a target past them counts as exceeding the table.
    // Bad single entries are reported at their own node; repeated indexes and GUIDs are reported
    // at the end node, position 3.
    const Case cases[] = {
        {"start while open",
         {id_table_start(), id_table_start_old()},
         FormatKind::UnterminatedIdTable,
         1},
        {"open at the end of the revision",
         {id_table_start(), id_entry(1, guid_of(1))},
         FormatKind::UnterminatedIdTable,
         std::nullopt},
        {"entry before a start", {id_entry(1, guid_of(1))}, FormatKind::IdEntryOutsideTable, 0},
        {"import after the end",
         {id_table_start(), id_table_end(), id_map(5, 5)},
         FormatKind::IdEntryOutsideTable,
         2},
        {"end without start", {id_table_end()}, FormatKind::IdTableEndWithoutStart, 0},
        {"second end",
         {id_table_start(), id_table_end(), id_table_end()},
         FormatKind::IdTableEndWithoutStart,
         2},
        {"import source range past 32 bits",
         {id_table_start(), id_copy(0xFFFFFFFF, 2, 0)},
         FormatKind::IdImportOverflows,
         1},
        {"import of more than the previous table holds",
         {id_table_start(), id_copy(5, 3, 0)},
         FormatKind::IdImportExceedsTable,
         1},
        {"import target past 24 bits",
         {id_table_start(), id_copy(5, 2, 0xFFFFFF)},
         FormatKind::IdImportExceedsTable,
         1},
        {"empty copy to an index past 24 bits",
         {id_table_start(), id_copy(5, 0, 0x1000000)},
         FormatKind::IdImportExceedsTable,
         1},
        {"import target overflowing 32 bits",
         {id_table_start(), id_copy(5, 1, 0xFFFFFFFF)},
         FormatKind::IdImportExceedsTable,
         1},
        {"import of an index the previous table lacks",
         {id_table_start(), id_map(4, 1)},
         FormatKind::IdImportMissingEntry,
         1},
        {"import range with a gap",
         {id_table_start(), id_copy(6, 2, 1)},
         FormatKind::IdImportMissingEntry,
         1},
        {"entry index 0xFFFFFF",
         {id_table_start(), id_entry(0xFFFFFF, guid_of(1))},
         FormatKind::InvalidIdEntry,
         1},
        {"entry with the zero GUID",
         {id_table_start(), id_entry(1, revisions::Guid{})},
         FormatKind::InvalidIdEntry,
         1},
        {"repeated index, same GUID",
         {id_table_start(), id_entry(3, guid_of(1)), id_entry(3, guid_of(1)), id_table_end()},
         FormatKind::InvalidIdEntry,
         3},
        {"repeated index through an import",
         {id_table_start(), id_entry(9, guid_of(1)), id_map(5, 9), id_table_end()},
         FormatKind::InvalidIdEntry,
         3},
        {"repeated GUID",
         {id_table_start(), id_entry(1, guid_of(1)), id_entry(2, guid_of(1)), id_table_end()},
         FormatKind::IdTableRepeatsGuid,
         3},
        {"entry cut inside its GUID", {id_table_start(), short_entry}, FormatKind::Truncated, 1, 4},
        {"copy cut before its target", {id_table_start(), short_copy}, FormatKind::Truncated, 1, 8},
    };
    for (const auto& c : cases) {
        TableReplay run;
        ASSERT_TRUE(run.revision(FIVE_AND_SIX).has_value()) << c.name;
        auto replayed = run.revision(c.nodes);
        ASSERT_FALSE(replayed.has_value()) << c.name;
        std::uint64_t offset = 0;
        if (c.node)
            offset = c.field ? run.last[*c.node].data_offset + *c.field : run.last[*c.node].offset;
        EXPECT_EQ(replayed.error(), (Error{c.kind, offset})) << c.name;
    }
}

// With no revision before it, the previous table is empty, so importing even one entry exceeds its
// size. The size is checked before the index is looked up, hence this kind and not
// IdImportMissingEntry.
TEST(GlobalIds, TheOldestRevisionHasNothingToImport) {
    TableReplay run;
    const auto replayed =
        run.revision({testing::id_table_start(), testing::id_map(0, 0), testing::id_table_end()});
    ASSERT_FALSE(replayed.has_value());
    EXPECT_EQ(replayed.error(), (Error{FormatKind::IdImportExceedsTable, run.last[1].offset}));
}

TEST(GlobalIds, EveryRevisionStartsEmptyAndImportsOnlyTheLastTable) {
    using namespace testing;
    TableReplay run;
    // Two tables in one revision: only the second is left for the next revision.
    ASSERT_TRUE(run.revision({id_table_start(), id_entry(1, guid_of(1)), id_table_end(),
                              id_table_start(), id_entry(2, guid_of(2)), id_table_end()})
                    .has_value());
    const SharedIdTable left = run.ids.current();
    EXPECT_EQ(*left, table({{2, 2}}));

    // Starting a revision already replaces the current table with an empty one, before any start
    // node, and leaves no table open.
    run.ids.start_revision();
    EXPECT_TRUE(run.ids.current()->empty());
    EXPECT_FALSE(run.ids.open());

    TableReplay again;
    ASSERT_TRUE(again
                    .revision({id_table_start(), id_entry(1, guid_of(1)), id_table_end(),
                               id_table_start(), id_entry(2, guid_of(2)), id_table_end()})
                    .has_value());
    // The table left behind holds index 2 alone. One import fits its size of one, so the lookup of
    // index 1 is what fails, which shows that the first table of that revision is gone.
    const auto replayed = again.revision({id_table_start(), id_map(1, 1), id_table_end()});
    ASSERT_FALSE(replayed.has_value());
    EXPECT_EQ(replayed.error().kind, FormatKind::IdImportMissingEntry);
}

// Nodes are handled one by one here, because the checks fall between them, while the second table
// is still open.
TEST(GlobalIds, ANewTableLeavesTheOldOneToItsHolders) {
    using namespace testing;
    TableReplay run;
    Nodes& nodes = run.nodes;
    run.ids.start_revision();
    for (const auto& spec : {id_table_start(), id_entry(1, guid_of(1)), id_table_end()}) {
        ASSERT_TRUE(run.ids.handle(nodes.add(spec)).has_value());
    }
    const SharedIdTable first = run.ids.current();
    // `first` is still held at this point. The new table must be a separate object, since clearing
    // the old one in place would empty it under its holder.
    ASSERT_TRUE(run.ids.handle(nodes.add(id_table_start())).has_value());
    EXPECT_TRUE(run.ids.open());
    EXPECT_TRUE(run.ids.current()->empty());
    ASSERT_TRUE(run.ids.handle(nodes.add(id_table_end())).has_value());
    EXPECT_EQ(*first, table({{1, 1}}));
    EXPECT_NE(first.get(), run.ids.current().get());

    // Every compact ID read under an empty table fails at its own offset.
    const ByteVector compact = {0x01, 0x01, 0x00, 0x00};
    // The cursor takes 0x777 as the offset of its first byte, so the error must name the start of
    // the ID and not the position after its four bytes.
    bytes::Cursor cursor(compact, 0x777);
    EXPECT_EQ(cursor.compact(run.ids.current().get()).error(),
              (Error{FormatKind::MissingGlobalId, 0x777}));
}

}  // namespace
// The slots a replay remembers hang on each GUID's number: a GUID keeps its number in every
// table that lists it, at whatever index, dense or sparse, and two GUIDs never share one, past the
// few GUIDs looked through one by one too.
TEST(IdTables, AGuidKeepsItsNumberInEveryTable) {
    using Entry = IdTable::Entry;
    // Twenty GUIDs in order, the same listed backwards at other indexes, a sparse table of a few
    // of them and new ones, and the first ones again.
    std::vector<Entry> forwards;
    for (std::uint8_t i = 0; i < 20; ++i) forwards.emplace_back(i, guid_of(i + 1));
    std::vector<Entry> backwards;
    // Index 3 gets guid_of(20) and index 22 gets guid_of(1), so no number can be derived from a
    // position.
    for (std::uint8_t i = 0; i < 20; ++i) backwards.emplace_back(i + 3, guid_of(20 - i));
    const std::vector<Entry> sparse = {{5, guid_of(7)}, {900, guid_of(40)}, {4000, guid_of(3)}};
    const std::vector<Entry> again = {{0, guid_of(2)}, {1, guid_of(1)}, {2, guid_of(41)}};
    const std::vector<const std::vector<Entry>*> all = {&forwards, &backwards, &sparse, &again};
    // Shrinking lets go of what numbers new GUIDs: tables added after it must number as before.
    constexpr std::size_t NEVER = 99;
    // NEVER lies past the last position, so that run never shrinks. Shrinking after table 0 is
    // followed by known GUIDs only, after table 1 by the new guid_of(40), and after table 2 by the
    // new guid_of(41).
    for (const std::size_t shrink_after : {NEVER, std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(shrink_after);
        IdTables tables;
        std::map<revisions::Guid, std::uint32_t> numbers;
        std::set<std::uint32_t> taken;
        for (std::size_t at = 0; at < all.size(); ++at) {
            const auto& entries = *all[at];
            const IdTable table = tables.at(tables.add(entries));
            for (const auto& [index, guid] : entries) {
                std::uint32_t number = 0;
                const revisions::Guid* found = table.find(index, number);
                ASSERT_NE(found, nullptr) << index;
                EXPECT_EQ(*found, guid);
                EXPECT_LT(number, tables.guids());
                // emplace adds only a GUID not met before. Its number must then be unused; a GUID
                // met again must show the number noted the first time.
                const auto [known, added] = numbers.emplace(guid, number);
                if (added) {
                    EXPECT_TRUE(taken.insert(number).second) << "two GUIDs share " << number;
                } else {
                    EXPECT_EQ(known->second, number) << index;
                }
            }
            std::uint32_t number = 0;
            // The highest index in the four tables is 4000, so 4001 is absent from each of them.
            EXPECT_EQ(table.find(4001, number), nullptr);
            if (at == shrink_after) tables.shrink();
        }
        // The tables list 22 distinct GUIDs: twenty, then guid_of(40) and guid_of(41). As every
        // number is also below guids(), the numbers run from 0 to 21 without gaps.
        EXPECT_EQ(tables.guids(), numbers.size());
    }
}

}  // namespace onestore::objects
