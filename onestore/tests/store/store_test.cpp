/*
 * Builds small store images in memory, bends one detail at a time, and checks either the parsed
 * result or the exact Error, which pairs a kind with a byte offset. StoreBuilder lays out
 * fragments and returns their chunks, and the tests compute expected offsets from those chunks. A
 * chunk that must be linked before its content exists is reserved first and filled later; the log
 * and the root pointer are set before finish() yields the bytes. The tests run from the header and
 * checksums through the transaction log to node lists, single nodes and lookups on a parsed store.
 * Checksum mismatches are recorded on a store that still parses, while structural faults make the
 * parse fail.
 */
#include "onestore/store/store.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {
namespace {

using testing::ByteVector;
using testing::list_count;
using testing::list_reference;
using testing::NodeSpec;
using testing::sentinel;
using testing::StoreBuilder;

// Runs the whole parser: header, log and the lists reachable from the header. The Header tests
// mostly call Header::parse directly, so a failure there is not blurred by later stages.
[[nodiscard]] std::expected<Store, Error> parse(const ByteVector& bytes) {
    return Store::parse(make_image(bytes));
}

[[nodiscard]] Error error_of(const ByteVector& bytes) {
    auto store = parse(bytes);
    // Calling error() on an expected that holds a value is undefined, so a successful parse
    // becomes an offset that no test expects. The comparison in the caller then fails with a
    // readable mismatch.
    if (store.has_value())
        return Error{FormatKind::Truncated, 0xDEADDEAD};  // flagged by the caller
    return store.error();
}

// A node without a reference takes 4 header bytes plus its data. An empty one is therefore 4 bytes
// long, which is the middle term in the 16 + 4 + 20 fragment sizes reserved below.
NodeSpec plain_node(std::uint16_t id, ByteVector data = {}) {
    NodeSpec node;
    node.id = id;
    node.data = std::move(data);
    return node;
}

// ---------------------------------------------------------------------------------------------
// Header

TEST(Header, RefusalsInCheckOrder) {
    const ByteVector good = StoreBuilder::minimal();
    // The untouched image has to parse first; otherwise a refusal below could come from the base
    // image and not from the patch.
    ASSERT_TRUE(Header::parse(good).has_value());
    struct Case {
        const char* name;
        std::function<void(ByteVector&)> patch;
        Error expected;
    };
    // The reported offset is the start of the field, not the byte that was changed: flipping byte
    // 3 reports 0, and flipping byte 60 reports 48. The length case is one byte short of the
    // 1024-byte header.
    const Case cases[] = {
        {"1023 bytes", [](ByteVector& b) { b.resize(1023); }, Error{FormatKind::Truncated, 0}},
        {"file type", [](ByteVector& b) { b[3] ^= 1; }, Error{FormatKind::UnrecognizedFileType, 0}},
        {"format", [](ByteVector& b) { b[60] ^= 1; }, Error{FormatKind::UnrecognizedFormat, 48}},
        {"reader version", [](ByteVector& b) { testing::put_u32(b, 76, 0x2B); },
         Error{FormatKind::UnsupportedVersion, 76}},
        // The older store encoding: refused with a sentence that says what to do.
        {"section in the older format", [](ByteVector& b) { testing::put_u32(b, 76, 0x1B); },
         Error{FormatKind::OlderSectionFormat, 76}},
        {"no transaction", [](ByteVector& b) { testing::put_u32(b, 96, 0); },
         Error{FormatKind::MissingTransaction, 96}},
        {"format checked before version",
         [](ByteVector& b) {
             // Both the format and the version are spoiled here. Getting the format error at 48
             // proves that the format is compared before the version at 76 is looked at.
             b[48] ^= 1;
             testing::put_u32(b, 76, 0);
         },
         Error{FormatKind::UnrecognizedFormat, 48}},
    };
    for (const auto& c : cases) {
        // Each case patches its own copy, so the damage does not add up from one case to the next.
        ByteVector bytes = good;
        c.patch(bytes);
        const auto header = Header::parse(bytes);
        ASSERT_FALSE(header.has_value()) << c.name;
        EXPECT_EQ(header.error(), c.expected) << c.name;
        // The same error must come out of the full parse, which shows that the header is judged
        // before the log or lists and that its error is passed on unchanged.
        EXPECT_EQ(error_of(bytes), c.expected) << c.name;
    }
}

TEST(Header, OtherVersionFieldsMayHoldAnything) {
    ByteVector bytes = StoreBuilder::minimal();
    // These three 32-bit fields sit directly before the checked one at 76. The parser must not
    // start refusing files because of them.
    for (std::size_t at : {64, 68, 72}) testing::put_u32(bytes, at, 0x12345);
    EXPECT_TRUE(Header::parse(bytes).has_value());
}

TEST(Header, TableOfContentsNeedsItsOwnReaderVersion) {
    ByteVector toc = StoreBuilder::minimal(FileKind::TableOfContents);
    auto header = Header::parse(toc);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->kind, FileKind::TableOfContents);
    // The version is judged per file kind. A table of contents with a wrong value gets the plain
    // version error, while the section below has a message of its own.
    testing::put_u32(toc, 76, 0x2A);
    EXPECT_EQ(Header::parse(toc).error(), (Error{FormatKind::UnsupportedVersion, 76}));
    ByteVector section = StoreBuilder::minimal();
    testing::put_u32(section, 76, 0x1B);
    // to_string() appends the offset in hexadecimal, so byte 76 appears as 0x4c.
    EXPECT_EQ(Header::parse(section).error().to_string(),
              "This section is in an older version of the section format: open it once in a "
              "current version of OneNote to upgrade it at byte 0x4c");
}

TEST(Header, CopiesTheFieldsItHolds) {
    ByteVector bytes = StoreBuilder::minimal();
    // Each 16-byte field gets a run with a different starting value, so reading from a
    // neighbouring field or from a shifted position gives a wrong number. For example, the last
    // byte of the run at 128 is 15 + 2 = 17.
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[16 + i] = static_cast<std::uint8_t>(i + 1);
        bytes[128 + i] = static_cast<std::uint8_t>(i + 2);
        bytes[212 + i] = static_cast<std::uint8_t>(i + 3);
        bytes[236 + i] = static_cast<std::uint8_t>(i + 4);
    }
    testing::put_u32(bytes, 144, 0xCAFEF00D);
    testing::put_u64(bytes, 228, 77);
    const auto header = Header::parse(bytes).value();
    EXPECT_EQ(header.kind, FileKind::Section);
    EXPECT_EQ(header.file[0], 1);
    EXPECT_EQ(header.ancestor[15], 17);
    EXPECT_EQ(header.file_version[0], 3);
    EXPECT_EQ(header.deny_read_version[0], 4);
    EXPECT_EQ(header.name_crc, 0xCAFEF00Du);
    EXPECT_EQ(header.generation, 77u);
    // The builder records the real file length in the header, so the parsed field must equal the
    // size of the image.
    EXPECT_EQ(header.expected_length, bytes.size());
    EXPECT_EQ(header.transactions, 1u);
    // No hashed chunk list was set on the builder, and that absence must read as a nil chunk, not
    // as a chunk at offset zero.
    EXPECT_TRUE(header.hashed_chunks.is_nil());
}

// ---------------------------------------------------------------------------------------------
// Checksums and claims

TEST(Crc, MatchesBitwiseComputationForBothVariants) {
    // 77 is not a multiple of 4 or 8, so an implementation that works in words also has leftover
    // bytes to handle.
    ByteVector bytes(77);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Besides the two usual starting values, an arbitrary one checks that crc() continues from
    // whatever register it is handed.
    for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(crc(start, bytes, false), testing::bitwise_crc32_step(start, bytes));
        EXPECT_EQ(crc(start, bytes, true), testing::bitwise_mso_crc32_step(start, bytes));
        // Advancing in two runs is advancing once.
        const std::span<const std::uint8_t> all(bytes);
        // The run is split into 30 and 47 bytes. The log parser depends on this property, because
        // one checksum can run across several log fragments.
        EXPECT_EQ(crc(crc(start, all.first(30), false), all.subspan(30), false),
                  crc(start, all, false));
    }
    // The ordinary CRC-32 of "123456789".
    const ByteVector check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // crc() inverts neither its start nor its result. The caller supplies 0xFFFFFFFF at both ends
    // to get the ordinary checksum, and the section sentinels below are computed the same way.
    EXPECT_EQ(crc(0xFFFFFFFFu, check, false) ^ 0xFFFFFFFFu, 0xCBF43926u);
}

// Chunks are half-open ranges: 2000 + 100 ends at 2100, which the next chunk may use as its start.
// A refusal names the offset of the new chunk, not that of the one it collides with.
TEST(Claim, RefusesOverlapsAndAcceptsNeighbours) {
    ClaimMap claims;
    EXPECT_TRUE(claim(claims, Chunk{2000, 100}).has_value());
    EXPECT_TRUE(claim(claims, Chunk{2100, 50}).has_value());   // starts where the first ends
    EXPECT_TRUE(claim(claims, Chunk{1900, 100}).has_value());  // ends where the first starts
    // Only byte 2149 is shared with the chunk covering 2100 to 2150, which is enough for a
    // refusal.
    EXPECT_EQ(claim(claims, Chunk{2149, 10}).error(), (Error{FormatKind::OverlappingChunks, 2149}));
    // This range starts before every earlier claim and swallows them all, so testing only whether
    // its first byte is already taken would miss it.
    EXPECT_EQ(claim(claims, Chunk{1000, 5000}).error(),
              (Error{FormatKind::OverlappingChunks, 1000}));
    EXPECT_EQ(claim(claims, Chunk{2000, 100}).error(),
              (Error{FormatKind::OverlappingChunks, 2000}));
    // Both refused ranges, 2149 to 2159 and 1000 to 6000, contain byte 2150. Accepting it now
    // shows that a refused claim leaves nothing behind in the map.
    EXPECT_TRUE(claim(claims, Chunk{2150, 1}).has_value());
}

// ---------------------------------------------------------------------------------------------
// Transaction log

TEST(TransactionLog, MinimalStoresParse) {
    for (const auto kind : {FileKind::Section, FileKind::TableOfContents}) {
        const NodeSpec nodes[] = {plain_node(0x004, ByteVector(8, 1)), plain_node(0x005)};
        const auto bytes = StoreBuilder::minimal(kind, nodes);
        auto store = parse(bytes);
        ASSERT_TRUE(store.has_value()) << store.error();
        EXPECT_EQ(store->header().kind, kind);
        EXPECT_TRUE(store->mismatches().empty());
        ASSERT_EQ(store->log().size(), 1u);
        // Log entries are 8 bytes each: one node count and one sentinel make 16. The sentinel is
        // part of the recorded entries.
        EXPECT_EQ(store->log()[0].entries.size(), 16u);
        ASSERT_EQ(store->lists().size(), 1u);
        const auto& list = store->lists().at(0x10);
        ASSERT_EQ(list.nodes.size(), 2u);
        EXPECT_EQ(list.nodes[0].id, 0x004);
        // Nodes start after the 16-byte fragment header. The first takes 4 header bytes and 8 data
        // bytes, which puts the second 12 bytes further on.
        EXPECT_EQ(list.nodes[0].offset, list.chunks[0].offset + 16);
        EXPECT_EQ(list.nodes[0].data.size(), 8u);
        EXPECT_EQ(list.nodes[0].reference.type, Reference::Type::None);
        EXPECT_EQ(list.nodes[1].offset, list.chunks[0].offset + 16 + 12);
    }
}

TEST(TransactionLog, EntriesAfterTheLastCommittedSentinelAreNeverRead) {
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    // The two entries after the sentinel have source ids below 0x10 and would be refused if they
    // were read, as SourceIdsBelowTheFirstListAreRefused shows.
    const testing::LogEntry entries[] = {list_count(0x10, 0), sentinel(), {0x5, 7}, {0x0, 0}};
    // The link is just as unusable, so following it would fail the parse too.
    builder.add_log(entries, Chunk{0x7777777, 99});
    builder.set_root(root);
    // The header's transaction count tells the reader where to stop: after one sentinel it has all
    // it needs.
    builder.set_transactions(1);
    auto store = parse(builder.finish());
    ASSERT_TRUE(store.has_value()) << store.error();
    // The recorded span also ends with the sentinel, so callers of log() do not see the
    // uncommitted entries.
    EXPECT_EQ(store->log()[0].entries.size(), 16u);
}

TEST(TransactionLog, TooFewSentinelsBeforeANilLink) {
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    const testing::LogEntry entries[] = {list_count(0x10, 0), sentinel()};
    builder.add_log(entries);
    builder.set_root(root);
    // The header promises two transactions but the log holds one sentinel. The reader still needs
    // another, follows the nil link, and reports the nil offset itself as lying outside the data
    // area.
    builder.set_transactions(2);
    EXPECT_EQ(error_of(builder.finish()),
              (Error{FormatKind::OutsideDataArea, 0xFFFFFFFFFFFFFFFFull}));
}

TEST(TransactionLog, LogFollowsItsFragmentLinks) {
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    // Two 8-byte entries plus the 12-byte link that closes a log fragment: 8 bytes of offset and 4
    // of size. It is reserved now because the first fragment must link to it.
    const auto second = builder.reserve(8 * 2 + 12);
    const testing::LogEntry first_entries[] = {list_count(0x10, 0), sentinel()};
    const auto first = builder.add_log(first_entries, second);
    builder.set_root(root);
    // Second fragment: one list entry and the closing sentinel of the second transaction.
    ByteVector fragment(second.size, 0);
    // The entry at 0 repeats the count for list 0x10. The entry at 8 has source id 1, which marks
    // a sentinel; its checksum at 12 is left zero until the rest of the image is final.
    testing::put_u32(fragment, 0, 0x10);
    testing::put_u32(fragment, 8, 1);
    testing::put_u64(fragment, 16, Chunk::NIL_OFFSET);
    builder.fill(second, fragment);
    builder.set_transactions(2);
    // The second checksum covers the first sentinel, including that sentinel's own checksum, so it
    // is computed from the finished bytes and patched in afterwards.
    auto bytes = builder.finish();
    // Checksum of every entry before the second sentinel, the first sentinel included.
    std::uint32_t reg = 0xFFFFFFFFu;
    // 16 bytes cover both entries of the first fragment and stop short of its link. Links are not
    // part of the checksum.
    reg = testing::bitwise_crc32_step(reg, std::span(bytes).subspan(first.offset, 16));
    reg = testing::bitwise_crc32_step(reg, std::span(bytes).subspan(second.offset, 8));
    testing::put_u32(bytes, second.offset + 12, reg ^ 0xFFFFFFFFu);
    auto store = parse(bytes);
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_TRUE(store->mismatches().empty());
    ASSERT_EQ(store->log().size(), 2u);
    EXPECT_EQ(store->log()[0].chunk, first);
    // There is one log record per fragment, and neither span includes the 12-byte link after its
    // entries.
    EXPECT_EQ(store->log()[0].entries.size(), 16u);
    EXPECT_EQ(store->log()[1].entries.size(), 16u);
}

TEST(TransactionLog, SecondSentinelChecksumsTheWholeLogBeforeIt) {
    // Two transactions in one fragment; the second sentinel holds a checksum of its own
    // transaction only, which is recorded as a mismatch, not refused.
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    ByteVector second_entry(8, 0);
    testing::put_u32(second_entry, 0, 0x10);
    const std::uint32_t own_only =
        testing::bitwise_crc32_step(0xFFFFFFFFu, second_entry) ^ 0xFFFFFFFFu;
    const testing::LogEntry entries[] = {
        list_count(0x10, 0), sentinel(), list_count(0x10, 0), {1, own_only}};
    const auto log = builder.add_log(entries);
    builder.set_root(root);
    auto store = parse(builder.finish());
    ASSERT_TRUE(store.has_value()) << store.error();
    // The mismatch is named by the position of the sentinel: it is the fourth entry, so it starts
    // 3 * 8 = 24 bytes into the log.
    EXPECT_EQ(store->mismatches(), (std::vector<std::uint64_t>{log.offset + 24}));

    // The control case: the same entries with a sentinel filled in by the builder give no
    // mismatch, so the one above comes from the checksum value alone.
    StoreBuilder right;
    const auto right_root = right.add_fragment(0x10, 0, {});
    const testing::LogEntry right_entries[] = {list_count(0x10, 0), sentinel(), list_count(0x10, 0),
                                               sentinel()};
    right.add_log(right_entries);
    right.set_root(right_root);
    EXPECT_TRUE(parse(right.finish()).value().mismatches().empty());
}

TEST(TransactionLog, FullFragmentLastEntryLeftOutOfTheTableOfContentsChecksum) {
    // First fragment is full (no spare bytes): its last entry is followed only by the link.
    const ByteVector entry_one = {0x10, 0, 0, 0, 0, 0, 0, 0};
    ByteVector entry_two = {0x20, 0, 0, 0, 3, 0, 0, 0};
    std::vector<std::uint8_t> both = entry_one;
    both.insert(both.end(), entry_two.begin(), entry_two.end());
    struct Case {
        FileKind kind;
        std::uint32_t sentinel_value;
        bool matches;
    };
    // The two kinds differ in more than the skipped entry. A table of contents uses the other CRC
    // variant, starts at 0 and is not inverted, while a section starts at 0xFFFFFFFF and is
    // inverted at the end. Each kind is also tried with the coverage that is right for the other,
    // which must not match.
    const Case cases[] = {
        {FileKind::TableOfContents, testing::bitwise_mso_crc32_step(0, entry_one), true},
        {FileKind::TableOfContents, testing::bitwise_mso_crc32_step(0, both), false},
        {FileKind::Section, testing::bitwise_crc32_step(0xFFFFFFFFu, both) ^ 0xFFFFFFFFu, true},
        {FileKind::Section, testing::bitwise_crc32_step(0xFFFFFFFFu, entry_one) ^ 0xFFFFFFFFu,
         false},
    };
    for (const auto& c : cases) {
        StoreBuilder builder(c.kind);
        const auto root = builder.add_fragment(0x10, 0, {});
        // Room for the sentinel, one zero entry after it, and the link. Reading stops at the
        // sentinel, so the zero entry and the zero link are not examined.
        const auto second = builder.reserve(8 + 12 + 8);
        // No node refers to list 0x20, and no fragment of it exists. A count for a list that is
        // never reached does not stop the store from parsing.
        const testing::LogEntry first_entries[] = {list_count(0x10, 0), list_count(0x20, 3)};
        builder.add_log(first_entries, second);
        ByteVector fragment(second.size, 0);
        testing::put_u32(fragment, 0, 1);
        testing::put_u32(fragment, 4, c.sentinel_value);
        builder.fill(second, fragment);
        builder.set_root(root);
        builder.set_transactions(1);
        auto store = parse(builder.finish());
        ASSERT_TRUE(store.has_value()) << store.error();
        // A wrong checksum still gives a usable store, so the test looks at the mismatch list and
        // not at the parse result.
        EXPECT_EQ(store->mismatches().empty(), c.matches) << static_cast<int>(c.kind);
    }
}

TEST(TransactionLog, NodeCountsMustNotFall) {
    struct Case {
        std::uint32_t later_count;
        bool accepted;
    };
    // The first transaction commits one node, so a later count of 1 or 2 is fine and 0 is a fall.
    // The fragment holds two nodes, enough for the larger count.
    for (const Case c : {Case{1, true}, Case{2, true}, Case{0, false}}) {
        StoreBuilder builder;
        const NodeSpec nodes[] = {plain_node(0x4), plain_node(0x4)};
        const auto root = builder.add_fragment(0x10, 0, nodes);
        const testing::LogEntry entries[] = {list_count(0x10, 1), sentinel(),
                                             list_count(0x10, c.later_count), sentinel()};
        const auto log = builder.add_log(entries);
        builder.set_root(root);
        auto store = parse(builder.finish());
        if (c.accepted) {
            ASSERT_TRUE(store.has_value()) << store.error();
            // The last committed count decides how many nodes are read: with a later count of 1,
            // the second node in the fragment is left out.
            EXPECT_EQ(store->lists().at(0x10).nodes.size(), c.later_count);
        } else {
            // The error names the falling entry, which is the third: 2 * 8 = 16 bytes into the
            // log.
            EXPECT_EQ(store.error(), (Error{FormatKind::BadLogNodeCount, log.offset + 16}));
        }
    }
}

TEST(TransactionLog, SourceIdsBelowTheFirstListAreRefused) {
    // Source id 1 is missing from the list because it marks a sentinel. 0xF is the last value
    // below 0x10, the id that the other tests use for the root list.
    for (const std::uint32_t source : {0u, 2u, 0xFu}) {
        StoreBuilder builder;
        const auto root = builder.add_fragment(0x10, 0, {});
        const testing::LogEntry entries[] = {list_count(0x10, 0), {source, 0}, sentinel()};
        const auto log = builder.add_log(entries);
        builder.set_root(root);
        EXPECT_EQ(error_of(builder.finish()), (Error{FormatKind::BadLogNodeCount, log.offset + 8}))
            << source;
    }
}

TEST(TransactionLog, FragmentTooShortForItsLink) {
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    // Eight bytes cannot hold the 12-byte link, so the fragment is refused at its own start before
    // any entry is read.
    const auto log = builder.append(ByteVector(8, 0x10));
    builder.set_root(root);
    builder.set_transaction_log(log);
    EXPECT_EQ(error_of(builder.finish()), (Error{FormatKind::Truncated, log.offset}));
}

TEST(TransactionLog, LogChunkMustLieInTheDataArea) {
    struct Case {
        Chunk log;
        std::uint64_t offset;
    };
    // In the last case the sum wraps round to 35, so a check that only compares offset + size with
    // the file length would let it through.
    const Case cases[] = {
        {Chunk{0, 0}, 0},
        {Chunk{100, 40}, 100},              // inside the header
        {Chunk{1024, 0x100000}, 1024},      // past the end of the file
        {Chunk{~0ull - 4, 40}, ~0ull - 4},  // offset + size overflows
    };
    for (const auto& c : cases) {
        StoreBuilder builder;
        const auto root = builder.add_fragment(0x10, 0, {});
        const testing::LogEntry entries[] = {list_count(0x10, 0), sentinel()};
        builder.add_log(entries);
        builder.set_root(root);
        // Called after add_log() so that the header ends up pointing at the bad chunk while a good
        // log still lies in the file. The refusal can then only come from the pointer.
        builder.set_transaction_log(c.log);
        EXPECT_EQ(error_of(builder.finish()), (Error{FormatKind::OutsideDataArea, c.offset}));
    }
}

TEST(TransactionLog, LogLinkingBackToItselfIsACycle) {
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    const auto log = builder.reserve(8 + 12);
    ByteVector fragment(log.size, 0);
    // One ordinary entry and no sentinel, so the reader has to follow the link, which leads back
    // to the same fragment.
    testing::put_u32(fragment, 0, 0x10);
    testing::put_u64(fragment, 8, log.offset);
    testing::put_u32(fragment, 16, static_cast<std::uint32_t>(log.size));
    builder.fill(log, fragment);
    builder.set_root(root);
    builder.set_transaction_log(log);
    // Nothing here counts steps or remembers visits: the loop ends because a fragment's bytes can
    // be claimed just once, and the second claim overlaps the first.
    EXPECT_EQ(error_of(builder.finish()), (Error{FormatKind::OverlappingChunks, log.offset}));
}

// ---------------------------------------------------------------------------------------------
// File-node lists

// Finishes a store rooted at `root` whose one transaction commits `counts`.
ByteVector with_root(StoreBuilder& builder, Chunk root, std::vector<testing::LogEntry> counts) {
    // The sentinel goes last so that the given counts form one committed transaction. The
    // fragments must have been laid out before this call, since root is their address.
    counts.push_back(sentinel());
    builder.add_log(counts);
    builder.set_root(root);
    return builder.finish();
}

TEST(FileNodeList, FragmentRefusals) {
    struct Case {
        const char* name;
        std::function<ByteVector(ByteVector)> fragment;  // patches a good root fragment
        // The expected offset is a function because the place of the fragment is known only after
        // it has been appended.
        std::function<std::uint64_t(Chunk)> offset;
        Kind kind;
    };
    // The inner lambda takes delta by value because it is called long after at() has returned.
    const auto at = [](std::uint64_t delta) {
        return [delta](Chunk c) { return c.offset + delta; };
    };
    const Case cases[] = {
        {"35 bytes",
         [](ByteVector f) {
             // An empty fragment is 36 bytes: a 16-byte header, a 12-byte link and an 8-byte
             // footer. 35 is the largest size that cannot be one.
             f.resize(35);
             return f;
         },
         at(0), FormatKind::TruncatedFragment},
        {"signature",
         [](ByteVector f) {
             f[0] ^= 1;
             return f;
         },
         at(0), FormatKind::BadFragmentSignature},
        {"footer",
         [](ByteVector f) {
             // The footer fills the last 8 bytes. As with the header fields, the error names its
             // start and not the flipped byte.
             f.back() ^= 1;
             return f;
         },
         [](Chunk c) { return c.offset + c.size - 8; }, FormatKind::BadFragmentFooter},
        {"sequence",
         [](ByteVector f) {
             // The list id is at 8 and the sequence number at 12, but the two are judged as one
             // field, so the error points at 8. A first fragment must have sequence 0.
             testing::put_u32(f, 12, 1);
             return f;
         },
         at(8), FormatKind::BadFragmentSequence},
        {"absent from the log",
         [](ByteVector f) {
             testing::put_u32(f, 8, 0x33);
             return f;
         },
         at(8), FormatKind::ListNotInLog},
    };
    for (const auto& c : cases) {
        StoreBuilder builder;
        const NodeSpec nodes[] = {plain_node(0x4)};
        // The patch is applied to loose fragment bytes before they enter the image, so that even a
        // shortened fragment gets a chunk of its true size.
        const auto patched = c.fragment(StoreBuilder::fragment(0x10, 0, nodes));
        const auto root = builder.append(patched);
        const auto bytes = with_root(builder, root, {list_count(0x10, 1)});
        EXPECT_EQ(error_of(bytes), (Error{c.kind, c.offset(root)})) << c.name;
    }
}

TEST(FileNodeList, LaterFragmentMustContinueTheSameList) {
    struct Case {
        std::uint32_t id;
        std::uint32_t sequence;
        bool accepted;
    };
    // A continuation must carry the same list id and the next sequence number. Another id, a
    // skipped number and a repeated number all give the same error.
    for (const Case c :
         {Case{0x10, 1, true}, Case{0x11, 1, false}, Case{0x10, 2, false}, Case{0x10, 0, false}}) {
        StoreBuilder builder;
        const auto second = builder.reserve(16 + 4 + 20);
        const NodeSpec first_nodes[] = {plain_node(0x4)};
        const auto root = builder.add_fragment(0x10, 0, first_nodes, second);
        const NodeSpec second_nodes[] = {plain_node(0x5)};
        builder.fill(second, StoreBuilder::fragment(c.id, c.sequence, second_nodes));
        // List 0x11 is given a count so that the case with the changed id fails on continuity and
        // not because the log does not know the list.
        const auto bytes = with_root(builder, root, {list_count(0x10, 2), list_count(0x11, 0)});
        auto store = parse(bytes);
        if (c.accepted) {
            ASSERT_TRUE(store.has_value()) << store.error();
            const auto& list = store->lists().at(0x10);
            EXPECT_EQ(list.chunks, (std::vector<Chunk>{root, second}));
            ASSERT_EQ(list.nodes.size(), 2u);
            EXPECT_EQ(list.nodes[1].id, 0x5);
        } else {
            EXPECT_EQ(store.error(), (Error{FormatKind::BadFragmentSequence, second.offset + 8}));
        }
    }
}

TEST(FileNodeList, CommittedCountReachedInsideTheFirstFragment) {
    StoreBuilder builder;
    const NodeSpec nodes[] = {plain_node(0x4), plain_node(0x5), plain_node(0x6)};
    // This link points far outside the file. The parse succeeds only because the count of 1 is
    // reached at the first node, after which neither the remaining nodes nor the link are read.
    const auto root = builder.add_fragment(0x10, 0, nodes, Chunk{0x123456789, 77});
    const auto bytes = with_root(builder, root, {list_count(0x10, 1)});
    auto store = parse(bytes);
    ASSERT_TRUE(store.has_value()) << store.error();
    ASSERT_EQ(store->lists().at(0x10).nodes.size(), 1u);
    EXPECT_EQ(store->lists().at(0x10).nodes[0].id, 0x4);
}

TEST(FileNodeList, TerminatorAndSpareBytesEndAFragment) {
    struct Case {
        const char* name;
        std::vector<NodeSpec> first;
        std::size_t spare;
        std::uint32_t committed;
        std::optional<Kind> refused;  // at the spare bytes
    };
    NodeSpec terminator = plain_node(0x0FF);
    // On any other node an unknown base type is refused, as the base type 3 case in
    // FileNode.Refusals shows.
    terminator.base_type = 7;  // a terminator's base type is not examined
    // Three spare bytes cannot hold a node header, so the reader moves on to the next fragment.
    // Four zero bytes can, and they read as a node of size 0, which is shorter than its own
    // header. They do no harm once the committed count is reached, because reading has stopped by
    // then.
    const Case cases[] = {
        {"three spare bytes", {plain_node(0x4)}, 3, 2, std::nullopt},
        {"terminator", {plain_node(0x4), terminator, plain_node(0x9)}, 0, 2, std::nullopt},
        {"four zero bytes", {plain_node(0x4)}, 4, 2, FormatKind::NodeShorterThanHeader},
        {"four zero bytes after the count", {plain_node(0x4)}, 4, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        StoreBuilder builder;
        const auto second = builder.reserve(16 + 4 + 20);
        const auto root = builder.add_fragment(0x10, 0, c.first, second, c.spare);
        const NodeSpec second_nodes[] = {plain_node(0x5)};
        builder.fill(second, StoreBuilder::fragment(0x10, 1, second_nodes));
        const auto bytes = with_root(builder, root, {list_count(0x10, c.committed)});
        auto store = parse(bytes);
        if (c.refused) {
            // The spare bytes begin after the 16-byte fragment header and the single 4-byte node.
            EXPECT_EQ(store.error(), (Error{*c.refused, root.offset + 16 + 4})) << c.name;
            continue;
        }
        ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error();
        const auto& nodes = store->lists().at(0x10).nodes;
        // The terminator is not counted and not kept: with two nodes committed, the list holds 0x4
        // and then 0x5 from the next fragment, and the 0x9 behind the terminator is skipped.
        ASSERT_EQ(nodes.size(), c.committed) << c.name;
        EXPECT_EQ(nodes.back().id, c.committed == 2 ? 0x5 : 0x4) << c.name;
    }
}

TEST(FileNodeList, EmptyFragmentIsStillPartOfTheList) {
    StoreBuilder builder;
    // Built from the end of the chain to the front, because each fragment needs the address of the
    // next one.
    const auto third = builder.reserve(16 + 4 + 20);
    const auto second = builder.add_fragment(0x10, 1, {}, third);
    const auto root = builder.add_fragment(0x10, 0, {}, second);
    const NodeSpec nodes[] = {plain_node(0x4)};
    builder.fill(third, StoreBuilder::fragment(0x10, 2, nodes));
    auto store = parse(with_root(builder, root, {list_count(0x10, 1)}));
    ASSERT_TRUE(store.has_value()) << store.error();
    // Chunks are listed in link order, empty fragments included, even though the root was the last
    // one to be added.
    EXPECT_EQ(store->lists().at(0x10).chunks, (std::vector<Chunk>{root, second, third}));
}

TEST(FileNodeList, NilLinkBeforeTheCountIsReached) {
    StoreBuilder builder;
    const auto root = builder.add_fragment(0x10, 0, {});
    // An empty root with a nil link is fine when the count is 0, as many tests here rely on. With
    // one node still owed, the nil link must be followed and is refused.
    EXPECT_EQ(error_of(with_root(builder, root, {list_count(0x10, 1)})),
              (Error{FormatKind::OutsideDataArea, Chunk::NIL_OFFSET}));
}

TEST(FileNodeList, FragmentLinkingToItselfIsACycle) {
    StoreBuilder builder;
    const auto root = builder.reserve(16 + 4 + 20);
    const NodeSpec nodes[] = {plain_node(0x4)};
    builder.fill(root, StoreBuilder::fragment(0x10, 0, nodes, root));
    // Two nodes are committed and the fragment holds one, so the link to itself is taken. The
    // overlap is reported, not the repeated sequence 0, so a fragment is claimed before its header
    // is judged.
    EXPECT_EQ(error_of(with_root(builder, root, {list_count(0x10, 2)})),
              (Error{FormatKind::OverlappingChunks, root.offset}));
}

TEST(FileNodeList, TwoReferencesToOneListOverlap) {
    StoreBuilder builder;
    const auto child = builder.add_fragment(0x11, 0, {});
    const NodeSpec nodes[] = {list_reference(0x0B0, child), list_reference(0x0B0, child)};
    const auto root = builder.add_fragment(0x10, 0, nodes);
    const auto bytes = with_root(builder, root, {list_count(0x10, 2), list_count(0x11, 0)});
    // A list may be reached through one reference only. The second reference fails on claiming the
    // bytes, before the repeated list id could be noticed.
    EXPECT_EQ(error_of(bytes), (Error{FormatKind::OverlappingChunks, child.offset}));
}

TEST(FileNodeList, TwoFragmentsClaimingOneListIdentity) {
    StoreBuilder builder;
    const auto child = builder.add_fragment(0x10, 0, {});
    const NodeSpec nodes[] = {list_reference(0x0B0, child)};
    const auto root = builder.add_fragment(0x10, 0, nodes);
    const auto bytes = with_root(builder, root, {list_count(0x10, 1)});
    // The fragments occupy separate bytes, so claiming succeeds and the clash shows only when the
    // id at offset 8 is read. Without this check two lists would compete for one key in lists().
    EXPECT_EQ(error_of(bytes), (Error{FormatKind::DuplicateList, child.offset + 8}));
}

TEST(FileNodeList, ListReferencesAreFollowedDepthFirst) {
    StoreBuilder builder;
    const NodeSpec leaf[] = {plain_node(0x7)};
    const auto grandchild = builder.add_fragment(0x12, 0, leaf);
    // The nil and the zero reference both mean that there is no list: they are accepted and not
    // followed, yet they still count as nodes, hence the 4 for list 0x11.
    const NodeSpec middle[] = {list_reference(0x0B0, grandchild), plain_node(0x8),
                               list_reference(0x0B0, Chunk::nil()),
                               list_reference(0x0B0, Chunk{0, 0})};
    const auto child = builder.add_fragment(0x11, 0, middle);
    const NodeSpec nodes[] = {list_reference(0x0B0, child)};
    const auto root = builder.add_fragment(0x10, 0, nodes);
    const NodeSpec hashed_nodes[] = {plain_node(0x9)};
    const auto hashed = builder.add_fragment(0x13, 0, hashed_nodes);
    // No node refers to list 0x13. It is reached from the header alone, which makes it a second
    // starting point beside the root.
    builder.set_hashed_chunks(hashed);
    auto bytes = with_root(
        builder, root,
        {list_count(0x10, 1), list_count(0x11, 4), list_count(0x12, 1), list_count(0x13, 1)});
    auto store = parse(bytes);
    ASSERT_TRUE(store.has_value()) << store.error();
    ASSERT_EQ(store->lists().size(), 4u);
    EXPECT_EQ(store->lists().at(0x12).nodes.at(0).id, 0x7);
    EXPECT_EQ(store->lists().at(0x13).nodes.at(0).id, 0x9);
    EXPECT_EQ(store->lists().at(0x11).nodes.at(2).reference.chunk, Chunk::nil());
}

TEST(FileNodeList, OnlyTheLastRevisionManifestListReferenceIsFollowed) {
    StoreBuilder builder;
    // Not a valid fragment: following the reference to it would fail on the signature, so a
    // successful parse proves that it was passed over.
    const auto garbage = builder.append(ByteVector(64, 0xAB));
    const auto manifests = builder.add_fragment(0x11, 0, {});
    const NodeSpec nodes[] = {list_reference(0x010, garbage), plain_node(0x4),
                              list_reference(0x010, manifests)};
    const auto root = builder.add_fragment(0x10, 0, nodes);
    auto store = parse(with_root(builder, root, {list_count(0x10, 3), list_count(0x11, 0)}));
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_TRUE(store->lists().contains(0x11));
    EXPECT_EQ(store->lists().size(), 2u);
}

TEST(FileNodeList, ListReferenceOutsideTheDataArea) {
    StoreBuilder builder;
    // 36 is the size of an empty fragment, so the only thing wrong with this reference is where it
    // points.
    const NodeSpec nodes[] = {list_reference(0x0B0, Chunk{0x10000000, 36})};
    const auto root = builder.add_fragment(0x10, 0, nodes);
    EXPECT_EQ(error_of(with_root(builder, root, {list_count(0x10, 1)})),
              (Error{FormatKind::OutsideDataArea, 0x10000000}));
}

// ---------------------------------------------------------------------------------------------
// File nodes

TEST(FileNode, ReferenceFormats) {
    struct Case {
        const char* name;
        unsigned base, stp, cb;
        std::uint64_t stored_offset, stored_size;
        Reference expected;
    };
    using T = Reference::Type;
    // In the compressed forms both numbers are stored divided by 8: 0x0080 * 8 = 1024 and 0x0010 *
    // 8 = 128. Nil is all ones in whatever width the offset is stored, and it must be recognised
    // before scaling, or 0xFFFF would become 524280. Base type 1 yields a data reference and 2 a
    // list reference.
    const Case cases[] = {
        {"compressed", 1, 2, 3, 0x0080, 0x0010, {T::Data, Chunk{1024, 128}}},
        {"4-byte offset, 8-byte size", 1, 1, 1, 1030, 20, {T::Data, Chunk{1030, 20}}},
        {"4-byte offset times 8, 1-byte size times 8", 1, 3, 2, 129, 2, {T::Data, Chunk{1032, 16}}},
        {"nil, 8-byte offset", 1, 0, 0, ~0ull, 0, {T::Data, Chunk::nil()}},
        {"nil, 2-byte offset", 1, 2, 2, 0xFFFF, 0, {T::Data, Chunk::nil()}},
        {"nil, 4-byte offset", 2, 1, 0, 0xFFFFFFFF, 0, {T::List, Chunk::nil()}},
        {"zero", 1, 0, 0, 0, 0, {T::Data, Chunk{0, 0}}},
    };
    for (const auto& c : cases) {
        // The three data bytes follow the reference. Reading them back intact shows that the
        // parser skipped exactly the stored width of offset and size.
        NodeSpec node{0x0B5, c.base, c.stp, c.cb, c.stored_offset, c.stored_size, {1, 2, 3}, {}};
        const NodeSpec nodes[] = {node};
        StoreBuilder builder;
        const auto root = builder.add_fragment(0x10, 0, nodes);
        // References are checked against the file's end, and the first case reaches to 1024 + 128
        // = 1152.
        builder.append(ByteVector(256, 0));  // room for the referenced data
        auto store = parse(with_root(builder, root, {list_count(0x10, 1)}));
        ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error();
        const auto& parsed = store->lists().at(0x10).nodes.at(0);
        EXPECT_EQ(parsed.reference, c.expected) << c.name;
        ASSERT_EQ(parsed.data.size(), 3u) << c.name;
        EXPECT_EQ(parsed.data[2], 3) << c.name;
    }
}

TEST(FileNode, Refusals) {
    struct Case {
        const char* name;
        NodeSpec node;
        std::uint64_t delta;  // from the node's offset
        Kind kind;
    };
    // Makes the node header state this size whatever the node really holds, so that a case can
    // contradict its own data.
    const auto sized = [](NodeSpec node, std::uint32_t size) {
        node.stored_size = size;
        return node;
    };
    // The delta is where reading fails. An 8-byte offset starts at 4 and would need a node of 12
    // bytes, so size 8 fails at 4; with size 12 the offset fits and the size field fails at 12. In
    // the compressed case the offset ends at 6, and the single byte left before 7 cannot hold the
    // size.
    const Case cases[] = {
        {"size 3", sized(plain_node(0x4), 3), 0, FormatKind::NodeShorterThanHeader},
        {"longer than its fragment", sized(plain_node(0x4), 200), 4, FormatKind::Truncated},
        {"base type 3", NodeSpec{0x4, 3, 0, 0, 0, 0, {}, {}}, 0, FormatKind::UnsupportedBaseType},
        {"no room for the offset", sized(NodeSpec{0x4, 1, 0, 0, 0, 0, ByteVector(8), {}}, 8), 4,
         FormatKind::Truncated},
        {"no room for the size", sized(NodeSpec{0x4, 1, 0, 0, 0, 0, ByteVector(8), {}}, 12), 12,
         FormatKind::Truncated},
        {"compressed, no room for the size",
         sized(NodeSpec{0x4, 1, 2, 3, 0, 0, ByteVector(8), {}}, 7), 6, FormatKind::Truncated},
    };
    for (const auto& c : cases) {
        const NodeSpec nodes[] = {c.node};
        StoreBuilder builder;
        const auto root = builder.add_fragment(0x10, 0, nodes, Chunk::nil(), 8);
        const auto bytes = with_root(builder, root, {list_count(0x10, 1)});
        EXPECT_EQ(error_of(bytes), (Error{c.kind, root.offset + 16 + c.delta})) << c.name;
    }
}

TEST(FileNode, DataReferenceMustLieInTheDataArea) {
    struct Case {
        std::uint64_t offset, size;
    };
    // A zero offset is accepted only together with a zero size, as ReferenceFormats shows, so {0,
    // 16} is refused. {1000, 30} starts inside the header and runs into the data area, and a size
    // of zero does not excuse the offset 2000.
    for (const Case c : {Case{0, 16}, Case{1000, 30}, Case{1024, 0x100000}, Case{2000, 0}}) {
        const NodeSpec nodes[] = {testing::data_reference(0x0B5, Chunk{c.offset, c.size})};
        EXPECT_EQ(error_of(StoreBuilder::minimal(FileKind::Section, nodes)),
                  (Error{FormatKind::OutsideDataArea, c.offset}))
            << c.offset << "+" << c.size;
    }
}

// ---------------------------------------------------------------------------------------------
// Following list references and reading key containers

TEST(ReferencedList, ResolvesOnlyTheFirstFragmentOfACommittedList) {
    StoreBuilder builder;
    const auto continuation = builder.reserve(16 + 4 + 20);
    const NodeSpec child_nodes[] = {plain_node(0x7)};
    const auto child = builder.add_fragment(0x11, 0, child_nodes, continuation);
    const NodeSpec more[] = {plain_node(0x8)};
    builder.fill(continuation, StoreBuilder::fragment(0x11, 1, more));
    // Parsing follows only the last revision manifest list reference (0x010) of a list, so the
    // earlier ones can point anywhere.
    const NodeSpec nodes[] = {
        list_reference(0x0B0, child),
        plain_node(0x4),
        list_reference(0x010, Chunk{1024, 0x100000}),
        list_reference(0x010, Chunk{continuation.offset, 7}),
        list_reference(0x010, Chunk{continuation.offset, 10}),
        list_reference(0x010, continuation),
        list_reference(0x010, Chunk::nil()),
    };
    const auto root = builder.add_fragment(0x10, 0, nodes);
    // The last 0x010 reference is nil, so parsing follows none of them. The bad ones survive in
    // the node list and are judged only when referenced_list() is called.
    auto store = parse(with_root(builder, root, {list_count(0x10, 7), list_count(0x11, 2)}));
    ASSERT_TRUE(store.has_value()) << store.error();
    const auto& root_nodes = store->lists().at(0x10).nodes;

    const auto list = root_nodes[0].referenced_list(*store);
    ASSERT_TRUE(list.has_value()) << list.error();
    // The lookup returns the nodes of the whole list: one from the first fragment and one from its
    // continuation.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].id, 0x8);

    struct Case {
        std::size_t node;
        Error expected;
    };
    // Reads are bounded by the size in the reference, not by the file: 7 bytes cannot hold the
    // first 8-byte field, and 10 bytes hold it but not what follows at 8. The full continuation is
    // a sound fragment of list 0x11, but it does not begin that list, so it does not identify one.
    const Case cases[] = {
        {1, Error{FormatKind::NotListReference, root_nodes[1].offset}},
        {2, Error{FormatKind::OutsideDataArea, 1024}},
        {3, Error{FormatKind::Truncated, continuation.offset}},
        {4, Error{FormatKind::Truncated, continuation.offset + 8}},
        {5, Error{FormatKind::NotCommittedList, continuation.offset + 8}},
        {6, Error{FormatKind::OutsideDataArea, Chunk::NIL_OFFSET}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root_nodes[c.node].referenced_list(*store).error(), c.expected) << c.node;
    }
}

TEST(EncryptionKey, FindsTheDescriptorBetweenHeaderAndFooter) {
    const auto container = [](std::size_t content, std::size_t trailing, std::uint8_t last) {
        // Layout: an 8-byte header, the content, an 8-byte footer, then trailing bytes. The filler
        // is nonzero so that content cannot be mistaken for trailing zeros.
        ByteVector c(8 + content + 8 + trailing, 0x5A);
        testing::put_u64(c, 0, 0xFB6BA385DAD1A067ull);
        testing::put_u64(c, 8 + content, 0x2649294F8E198B3Cull);
        for (std::size_t i = 0; i < trailing; ++i) c[8 + content + 8 + i] = 0;
        if (trailing != 0) c.back() = last;
        return c;
    };
    struct Case {
        const char* name;
        ByteVector bytes;
        std::optional<std::size_t> content;
    };
    ByteVector wrong_header = container(8, 0, 0);
    wrong_header[0] ^= 1;
    // A 13-byte content ends at 8 + 13 + 8 = 29, and three zeros bring the container to an
    // accepted 32 bytes. A 12-byte content ends at 28, and two zeros make 30, which is refused
    // although the trailing bytes are zero. Empty content is valid and differs from nullopt, which
    // stands for a refusal.
    const Case cases[] = {
        {"24 bytes", container(8, 0, 0), 8},
        {"32 bytes, three zeros after the footer", container(13, 3, 0), 13},
        {"32 bytes, nonzero after the footer", container(13, 3, 1), std::nullopt},
        {"30 bytes, zeros after the footer", container(12, 2, 0), std::nullopt},
        {"16 bytes", container(0, 0, 0), 0},
        {"15 bytes", ByteVector(15, 0), std::nullopt},
        {"wrong header", wrong_header, std::nullopt},
    };
    for (const auto& c : cases) {
        StoreBuilder builder;
        // Nothing in the store refers to this chunk, so parsing does not look inside it and even
        // the broken containers give a store that parses.
        const auto chunk = builder.append(c.bytes);
        const auto root = builder.add_fragment(0x10, 0, {});
        auto store = parse(with_root(builder, root, {list_count(0x10, 0)}));
        ASSERT_TRUE(store.has_value()) << c.name;
        const auto key = store->encryption_key(chunk);
        // Tests whether a size is expected at all, so the expected size 0 of the 16-byte container
        // takes the success branch.
        if (c.content) {
            ASSERT_TRUE(key.has_value()) << c.name << ": " << key.error();
            EXPECT_EQ(key->size(), *c.content) << c.name;
            // Comparing addresses shows that the key is a view into the store's own bytes,
            // starting just after the 8-byte header, and not a copy.
            EXPECT_EQ(key->data(), store->bytes().data() + chunk.offset + 8) << c.name;
        } else {
            // Whatever is wrong inside the container, the error names its first byte.
            EXPECT_EQ(key.error(), (Error{FormatKind::InvalidKeyContainer, chunk.offset}))
                << c.name;
        }
    }
}

TEST(EncryptionKey, ContainerMustLieInTheDataArea) {
    auto store = parse(StoreBuilder::minimal()).value();
    // The chunk comes from the caller and was not checked during parsing, so encryption_key() must
    // do the range check itself. Here the range lies inside the header.
    EXPECT_EQ(store.encryption_key(Chunk{10, 30}).error(),
              (Error{FormatKind::OutsideDataArea, 10}));
}

}  // namespace
}  // namespace onestore::store
