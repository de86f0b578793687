/*
 * Tests the pieces that add data to a store: encoding nodes, packing them into list fragments,
 * reading those back, and collecting appended bytes and patches for one transaction. An Appending
 * starts from a StoreState; append() and list() grow the file's end, extend() links a new fragment
 * to an old list, and finish() turns the work into a transaction or an error. Bytes at or past the
 * old length go to the appended buffer, while earlier ones become patches. The expected sizes
 * follow from a 4-byte node header, a 16-byte fragment header, a 20-byte trailer and rounding up
 * to 8.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/appended_store.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/appending.hpp"

namespace onestore::write {
namespace {

using revisions::ExGuid;
using store::Chunk;
using store::Error;
using store::FileKind;
using store::Kind;
using store::FormatKind;
using store::ModelKind;
using store::WriteKind;
using store::ListTail;
using store::Reference;
using store::StoreState;
using testing::ByteVector;
using testing::get_u32;

// One more than a 32-bit size field can hold.
constexpr std::uint64_t TWO_32 = std::uint64_t{1} << 32;

Reference data_ref(std::uint64_t offset, std::uint64_t size) {
    return Reference{Reference::Type::Data, Chunk{offset, size}};
}

// Reads through a raw pointer without a bounds check, so eight bytes must be left at `at`.
std::uint64_t get_u64(const ByteVector& bytes, std::size_t at) {
    return bytes::load_u64(bytes.data() + at);
}

// Parsing alone is not enough: a store can parse and still report transactions whose checksum does
// not match. The first of those is turned into an error that carries its offset.
[[nodiscard]] std::expected<StoreState, Error> state_of(const ByteVector& image) {
    ASSIGN_OR_RETURN(auto parsed, store::Store::parse(store::make_image(image)));
    if (!parsed.mismatches().empty()) {
        return std::unexpected(
            Error{ModelKind::DocumentTransactionChecksumMismatch, parsed.mismatches().front()});
    }
    return parsed.state();
}

// Stops the program instead of failing one test, since it must return a state and nothing sensible
// could follow without one.
StoreState must_state(const ByteVector& image) {
    auto state = state_of(image);
    quillmere_invariant(state.has_value(), "a test store reads");
    return *state;
}

// Gives a node of 4 + `body` bytes without a reference. The result is dereferenced unchecked, so
// `body` must stay within the 8187 bytes that a node alone can carry.
ByteVector plain_node(std::size_t body) {
    return *node(0x05C, {}, ByteVector(body, 0x11));
}

TEST(FileNode, SizeLimitsAndReferenceBounds) {
    struct Case {
        const char* name;
        Reference reference;
        std::size_t body;
        std::variant<std::size_t, Kind> expected;
    };
    // The total may be at most 8191, the largest 13-bit number. A reference takes 12 bytes, so 4 +
    // 12 + 8175 = 8191 just fits, and without one 4 + 8187 does. A reference size of 2^32 - 1
    // still fits its 4-byte field, and with an empty body the node is 4 + 12 = 16 bytes long.
    const Case cases[] = {
        {"largest body beside a reference", data_ref(1024, 8), 8175, std::size_t{8191}},
        {"one byte too many beside a reference", data_ref(1024, 8), 8176,
         WriteKind::FileNodeTooLarge},
        {"largest body alone", {}, 8187, std::size_t{8191}},
        {"one byte too many alone", {}, 8188, WriteKind::FileNodeTooLarge},
        {"reference size of 2^32", data_ref(1024, TWO_32), 0, WriteKind::ChunkTooLong},
        {"reference size of 2^32 - 1", data_ref(1024, TWO_32 - 1), 0, std::size_t{16}},
    };
    for (const auto& c : cases) {
        const auto got = node(0x094, c.reference, ByteVector(c.body, 0xAB));
        if (const auto* size = std::get_if<std::size_t>(&c.expected)) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(got->size(), *size) << c.name;
            // The header word has to state the same size; it sits in the 13 bits above the 10-bit
            // id.
            EXPECT_EQ((get_u32(*got, 0) >> 10) & 0x1FFF, *size) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error(), (Error{std::get<Kind>(c.expected), 0})) << c.name;
        }
    }
}

TEST(FileNode, HeaderWordAndReferenceLayout) {
    const auto terminator = node(0x0FF, {}, {});
    ASSERT_TRUE(terminator.has_value());
    // The word is 0xFF | 4 << 10 | 1 << 31 = 0x800010FF, stored low byte first. An empty node
    // without a reference is just its 4-byte header.
    EXPECT_EQ(*terminator, (ByteVector{0xFF, 0x10, 0x00, 0x80}));

    const auto list =
        node(0x010, Reference{Reference::Type::List, Chunk{0x1122334455667788, 0x99AABBCC}},
             ByteVector{0xDE, 0xAD});
    ASSERT_TRUE(list.has_value());
    // 4 bytes of header, 8 of offset, 4 of size and 2 of body.
    ASSERT_EQ(list->size(), 18u);
    // Id, size 18, formats 0, base type 2, reserved bit.
    EXPECT_EQ(get_u32(*list, 0), 0x010u | 18u << 10 | 2u << 27 | 1u << 31);
    // The bytes of offset and size all differ, so a swapped order or a field at the wrong place
    // shows up.
    EXPECT_EQ(get_u64(*list, 4), 0x1122334455667788u);
    EXPECT_EQ(get_u32(*list, 12), 0x99AABBCCu);
    EXPECT_EQ((*list)[16], 0xDE);
    EXPECT_EQ((*list)[17], 0xAD);

    const auto data = node(0x3FF, data_ref(8, 8), {});
    ASSERT_TRUE(data.has_value());
    // 0x3FF fills all ten id bits, which shows that the largest id does not spill into the size
    // above it. A data reference has base type 1 where a list reference has 2.
    EXPECT_EQ(get_u32(*data, 0), 0x3FFu | 16u << 10 | 1u << 27 | 1u << 31);
}

TEST(Fragment, LengthsAndTrailer) {
    struct Case {
        std::vector<std::size_t> bodies;
        std::size_t expected;
    };
    // Header and trailer take 36 bytes. No nodes: 36 becomes 40. One empty node: 36 + 4 = 40
    // exactly. Bodies of 3 and 5: 36 + 7 + 9 = 52 becomes 56. Three empty nodes: 36 + 12 = 48.
    const Case cases[] = {{{}, 40}, {{0}, 40}, {{16}, 56}, {{3, 5}, 56}, {{0, 0, 0}, 48}};
    for (const auto& c : cases) {
        std::vector<ByteVector> nodes;
        for (const auto body : c.bodies) nodes.push_back(plain_node(body));
        const auto bytes = fragment(0x21, 3, nodes);
        EXPECT_EQ(bytes.size(), c.expected);
        EXPECT_EQ(get_u64(bytes, 0), 0xA4567AB1F5F7F4C4u);
        EXPECT_EQ(get_u32(bytes, 8), 0x21u);
        EXPECT_EQ(get_u32(bytes, 12), 3u);
        // The link to a next fragment is nil when first written: an offset of all ones, then a
        // size of 0. The last 8 bytes are the footer.
        EXPECT_EQ(get_u64(bytes, bytes.size() - 20), ~std::uint64_t{0});
        EXPECT_EQ(get_u32(bytes, bytes.size() - 12), 0u);
        EXPECT_EQ(get_u64(bytes, bytes.size() - 8), 0x8BC215C38233BA4Bu);
        // The nodes, then zeros up to the trailer: no terminator.
        std::size_t at = 16;
        // Nodes follow the 16-byte header back to back; rounding is applied to the fragment as a
        // whole, not to single nodes.
        for (const auto& n : nodes) {
            EXPECT_TRUE(
                std::equal(n.begin(), n.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
            at += n.size();
        }
        EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end() - 20,
                                [](std::uint8_t b) { return b == 0; }));

        // The reader is told how many nodes to expect, since no terminator marks where they stop
        // and the zero padding begins.
        const auto read = write::nodes(bytes, 0x4000, 0x21, 3, nodes.size());
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_EQ(read->size(), nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ((*read)[i].id, 0x05C);
            // The data handed back is the body alone, without the 4 header bytes.
            EXPECT_EQ((*read)[i].data.size(), c.bodies[i]);
        }
    }
}

TEST(Fragment, ReadBackFollowsEveryReferenceFormat) {
    // StpFormat 2 (2 bytes, times 8) with CbFormat 2 (1 byte, times 8); then a nil in 4 bytes.
    ByteVector scaled;
    // Total size 7: the header, 2 offset bytes and 1 size byte. Both values are stored divided by
    // 8, so 0x0200 stands for 0x1000 and 3 for 24.
    bytes::append_u32(scaled, 0x090u | 7u << 10 | 2u << 23 | 2u << 25 | 1u << 27 | 1u << 31);
    bytes::append_u16(scaled, 0x0200);
    scaled.push_back(3);
    ByteVector nil;
    // Total size 9: the header, a 4-byte unscaled offset and a 1-byte size. All ones in the
    // shorter field must widen to the 64-bit nil offset, not be taken as the address 0xFFFFFFFF.
    bytes::append_u32(nil, 0x090u | 9u << 10 | 1u << 23 | 2u << 25 | 2u << 27 | 1u << 31);
    bytes::append_u32(nil, 0xFFFFFFFF);
    nil.push_back(0);
    const ByteVector both[] = {scaled, nil};
    const auto bytes = fragment(0x30, 0, both);
    // Asks for 5 nodes where there are 2. They fill 7 + 9 = 16 bytes, the fragment is rounded from
    // 52 to 56, and the 4 zero bytes between must not pass for a header.
    const auto read = nodes(bytes, 0x800, 0x30, 0, 5);
    // Two nodes and no more: the zeros after them are no node.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), (Error{WriteKind::AppendedFragmentLacksNodes, 0x800}));
    const auto two = nodes(bytes, 0x800, 0x30, 0, 2);
    ASSERT_TRUE(two.has_value()) << two.error();
    EXPECT_EQ((*two)[0].reference, (Reference{Reference::Type::Data, Chunk{0x1000, 24}}));
    // The first node follows the 16-byte header, 0x800 + 16 = 0x810, and the second starts 7 bytes
    // later. Offsets count from the start of the file, not of the fragment.
    EXPECT_EQ((*two)[0].offset, 0x810u);
    EXPECT_EQ((*two)[1].reference, (Reference{Reference::Type::List, Chunk::nil()}));
    EXPECT_EQ((*two)[1].offset, 0x817u);
}

TEST(Fragment, ReadBackRefusals) {
    // One node of 4 + 4 = 8 bytes, so the fragment is 36 + 8 = 44, rounded to 48, and its trailer
    // starts at byte 28.
    const ByteVector one[] = {plain_node(4)};
    const ByteVector good = fragment(0x40, 2, one);
    const std::uint64_t at = 0x1000;
    struct Case {
        const char* name;
        std::function<void(ByteVector&)> damage;
        // The defaults are the values `good` was made with; a case departs from them or damages
        // the bytes, not both.
        std::uint32_t list = 0x40;
        std::uint32_t sequence = 2;
        std::uint64_t count = 1;
        Error expected;
    };
    // 35 bytes is one short of header plus trailer. The successor case sets just the link's size
    // to 40, which is enough to make the link count. A node size of 3 cannot cover its own header,
    // and a size of 40 would run from byte 16 to 56, beyond the trailer at 28. Errors about a node
    // point at the node, 16 bytes in; a wrong footer is reported where the footer starts, and the
    // other refusals give the fragment's start.
    const Case cases[] = {
        {"shorter than a fragment",
         [](ByteVector& b) { b.resize(35); },
         0x40,
         2,
         1,
         {FormatKind::TruncatedFragment, at}},
        {"wrong magic",
         [](ByteVector& b) { b[0] ^= 1; },
         0x40,
         2,
         1,
         {FormatKind::BadFragmentSignature, at}},
        {"wrong footer",
         [](ByteVector& b) { b.back() ^= 1; },
         0x40,
         2,
         1,
         {FormatKind::BadFragmentFooter, at + good.size() - 8}},
        {"other list", [](ByteVector&) {}, 0x41, 2, 1, {WriteKind::AppendedFragmentMismatch, at}},
        {"other sequence",
         [](ByteVector&) {},
         0x40,
         1,
         1,
         {WriteKind::AppendedFragmentMismatch, at}},
        {"a successor",
         [](ByteVector& b) { testing::put_u32(b, b.size() - 12, 40); },
         0x40,
         2,
         1,
         {WriteKind::AppendedFragmentMismatch, at}},
        {"more nodes than it holds",
         [](ByteVector&) {},
         0x40,
         2,
         2,
         {WriteKind::AppendedFragmentLacksNodes, at}},
        {"node shorter than its header",
         [](ByteVector& b) { testing::put_u32(b, 16, 0x05Cu | 3u << 10); },
         0x40,
         2,
         1,
         {FormatKind::NodeShorterThanHeader, at + 16}},
        {"node past the trailer",
         [](ByteVector& b) { testing::put_u32(b, 16, 0x05Cu | 40u << 10); },
         0x40,
         2,
         1,
         {FormatKind::Truncated, at + 16}},
        {"base type 3",
         [](ByteVector& b) { testing::put_u32(b, 16, 0x05Cu | 8u << 10 | 3u << 27); },
         0x40,
         2,
         1,
         {FormatKind::UnsupportedBaseType, at + 16}},
    };
    for (const auto& c : cases) {
        // Damage is done to a copy, so the next case starts from intact bytes again.
        ByteVector bytes = good;
        c.damage(bytes);
        const auto got = nodes(bytes, at, c.list, c.sequence, c.count);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
    // Expecting fewer nodes stops after that many; a zero successor counts as none.
    ByteVector zero_link = good;
    // These 12 bytes are the whole link, offset and size, with the footer behind them left alone.
    std::fill(zero_link.end() - 20, zero_link.end() - 8, 0);
    // A count of 0 leaves the node that is there unread, and still the fragment's header and
    // trailer have to pass.
    const auto none = nodes(zero_link, at, 0x40, 2, 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(AppendList, PadsTheImageAndRefusesNothingSmall) {
    // 1029 is no multiple of 8, so 3 zero bytes come first, the fragment starts at 1032 and the
    // image ends at 1032 + 40 = 1072.
    ByteVector image(1029, 0x77);
    const ByteVector one[] = {plain_node(0)};
    const auto chunk = append_list(image, 0x10, one);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, (Chunk{1032, 40}));
    EXPECT_EQ(image.size(), 1072u);
    EXPECT_TRUE(std::all_of(image.begin() + 1029, image.begin() + 1032,
                            [](std::uint8_t b) { return b == 0; }));
    // The first fragment of a new list has sequence 0.
    EXPECT_TRUE(nodes(Bytes(image).subspan(1032), 1032, 0x10, 0, 1).has_value());
}

TEST(Located, FirstRegionHoldingTheWholeRange) {
    // A region gives the file offset, the first position it holds and its length. The third covers
    // the positions of the first two as well, so the order of the regions decides which one
    // answers.
    const Region regions[] = {{5000, 0, 100}, {9000, 100, 50}, {7000, 0, 200}};
    struct Case {
        std::uint64_t position, size;
        std::optional<Chunk> expected;
    };
    // Position 10 lies in the first region, giving 5000 + 10. The range 90 to 110 crosses the end
    // of the first region and starts before the second, so the third gives 7000 + 90. 150 + 51 =
    // 201 is one past the last region's end. The largest position plus 2 would wrap around to 1,
    // and must be refused rather than found in the first region.
    const Case cases[] = {
        {0, 100, Chunk{5000, 100}},           {10, 5, Chunk{5010, 5}},
        {100, 50, Chunk{9000, 50}},           {90, 20, Chunk{7090, 20}},
        {150, 50, Chunk{7150, 50}},           {150, 51, std::nullopt},
        {~std::uint64_t{0}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = located(regions, c.position, c.size);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.position;
            EXPECT_EQ(*got, *c.expected) << c.position;
        } else {
            ASSERT_FALSE(got.has_value()) << c.position;
            EXPECT_EQ(got.error(), (Error{WriteKind::ObjectDataOutsideStore, 0}));
        }
    }
}

TEST(ExGuidEncode, GuidBytesThenNumber) {
    // The byte already there shows that encoding appends: 1 + 16 + 4 = 21, with the guid starting
    // at index 1.
    ByteVector out{0xEE};
    ExGuid{testing::guid_of(3), 0x01020304}.encode(out);
    ASSERT_EQ(out.size(), 21u);
    EXPECT_TRUE(std::equal(out.begin() + 1, out.begin() + 17, testing::guid_of(3).begin()));
    EXPECT_EQ(get_u32(out, 17), 0x01020304u);
}

// A state whose log fragment lies well inside the file, so no gap is added.
StoreState inner_state(std::uint64_t length) {
    StoreState state;
    state.length = length;
    // Ends at 2048, while the tests that leave it as it is use lengths of 4096 and more.
    state.log_fragment = Chunk{1024, 1024};
    state.log_used = 16;
    // One fragment with one empty node, so the nodes end at 2048 + 16 + 4 = 2068. The last field
    // is the sequence the next fragment will take, here 1 as the existing one has 0.
    state.root_list = ListTail{Chunk{2048, 40}, 1, 2068, 0x10, 1};
    // The highest list id in use; a new list takes the one after it.
    state.max_list = 0x10;
    return state;
}

TEST(Appending, ChunksStartAtMultiplesOfEight) {
    // From 4099 the first chunk moves up to 4104 and ends at 4107, the second moves up to 4112 and
    // ends at 4120. Padding counts as appended, which makes 4120 - 4099 = 21 bytes.
    auto appending = Appending::create(inner_state(4099));
    const auto first = appending.append(ByteVector(3, 0x55));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (Chunk{4104, 3}));
    const auto second = appending.append(ByteVector(8, 0x66));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (Chunk{4112, 8}));
    EXPECT_EQ(appending.appended().size(), 21u);
    EXPECT_TRUE(std::all_of(appending.appended().begin(), appending.appended().begin() + 5,
                            [](std::uint8_t b) { return b == 0 || b == 0x55; }));
}

TEST(Appending, GapWhenTheLogFragmentEndsTheFile) {
    struct Case {
        Chunk log;
        std::uint64_t length;
        std::uint64_t gap;
    };
    const Case cases[] = {
        // A 52-byte fragment ending the file: room for a 1024-byte fragment and 32 more.
        {{5000, 52}, 5052, 5000 + 1024 + 32 - 5052},
        // Its end rounded up to 8 still reaches the end of the file.
        {{5000, 52}, 5056, 5000 + 1024 + 32 - 5056},
        // A fragment larger than 1024 bytes keeps its own size.
        {{5000, 2000}, 7000, 32},
        // Not at the end: no gap.
        {{5000, 52}, 6000, 0},
    };
    // The gap is there as soon as the Appending is created, before anything is added, so later
    // chunks land behind it. For the first case it is 6056 - 5052 = 1004 zero bytes, which keep
    // free the space directly after the log fragment.
    for (const auto& c : cases) {
        StoreState state = inner_state(c.length);
        state.log_fragment = c.log;
        const auto appending = Appending::create(state);
        EXPECT_EQ(appending.appended().size(), c.gap) << c.length;
        EXPECT_TRUE(std::all_of(appending.appended().begin(), appending.appended().end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(Appending, WritesBelowTheBaseArePatches) {
    auto appending = Appending::create(inner_state(4096));
    // Makes 4096 to 4112 exist, so the write to 4100 below has bytes to land on.
    ASSERT_TRUE(appending.append(ByteVector(16, 0x01)).has_value());
    appending.write(4100, ByteVector{9, 9});
    appending.write(3000, ByteVector{7});
    // Index 4 is 4100 less the old length of 4096. That write changes the buffer in place and
    // leaves no patch behind.
    EXPECT_EQ(appending.appended()[4], 9);
    EXPECT_EQ(appending.appended()[5], 9);
    ASSERT_EQ(appending.patches().size(), 1u);
    EXPECT_EQ(appending.patches()[0], (commit::Patch{3000, {7}}));
}

TEST(AppendingDeath, WritesOutsideTheFileEndTheProgram) {
    // Nothing has been appended, so 4096 is one past the last byte there is. Offset 100 does exist
    // but lies within the file's header, which write() does not let callers change.
    auto appending = Appending::create(inner_state(4096));
    EXPECT_DEATH(appending.write(4096, ByteVector{1}), "inside the appended bytes");
    EXPECT_DEATH(appending.write(100, ByteVector{1}), "behind its header");
}

TEST(Appending, ListIdentitiesRunOutAtTheLastId) {
    StoreState state = inner_state(4096);
    // Leaves exactly one free id, 0xFFFFFFFF. The first list takes it, and the second must fail
    // instead of wrapping around to 0.
    state.max_list = 0xFFFFFFFE;
    auto appending = Appending::create(state);
    const ByteVector one[] = {plain_node(0)};
    const auto last = appending.list(one);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->tail.list, 0xFFFFFFFFu);
    // A new list is its own first fragment: one node, ending 16 + 4 bytes in, with sequence 1 up
    // next.
    EXPECT_EQ(last->tail,
              (ListTail{last->reference, 1, last->reference.offset + 20, 0xFFFFFFFF, 1}));
    const auto next = appending.list(one);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error(), (Error{WriteKind::ListIdentitiesExhausted, 0}));
}

TEST(Appending, ExtendWritesATerminatorOnlyWhereItFits) {
    struct Case {
        // Room between the end of the last node and the fragment's link. A terminator is 4 bytes
        // long, so 3 is just too little and 4 just enough.
        std::uint64_t free;
        bool terminator;
    };
    const Case cases[] = {{0, false}, {3, false}, {4, true}, {11, true}};
    for (const auto& c : cases) {
        auto appending = Appending::create(inner_state(8192));
        // The old last fragment at 2048, 64 bytes: its link at 2048 + 44.
        const std::uint64_t link_at = 2048 + 64 - 20;
        // Holds 5 nodes that end `free` bytes before the link, and the next fragment is to have
        // sequence 2.
        ListTail tail{Chunk{2048, 64}, 5, link_at - c.free, 0x33, 2};
        const ByteVector two[] = {plain_node(0), plain_node(8)};
        ASSERT_TRUE(appending.extend(tail, two).has_value());
        const auto& patches = appending.patches();
        // The link to the new fragment has to be written in any case; the terminator is an extra
        // patch that comes before it.
        ASSERT_EQ(patches.size(), c.terminator ? 2u : 1u) << c.free;
        if (c.terminator) {
            EXPECT_EQ(patches[0], (commit::Patch{link_at - c.free, {0xFF, 0x10, 0x00, 0x80}}));
        }
        const auto& link = patches.back();
        EXPECT_EQ(link.offset, link_at);
        ASSERT_EQ(link.bytes.size(), 12u);
        // The link gets the new fragment's offset in 8 bytes and its size in 4: nodes of 4 and 12
        // bytes make 36 + 16 = 52, rounded to 56.
        EXPECT_EQ(get_u64(link.bytes, 0), 8192u);
        EXPECT_EQ(get_u32(link.bytes, 8), 56u);
        // extend() moves the caller's tail along: it now describes the new fragment, with 5 + 2 =
        // 7 nodes in the list and sequence 3 next. A second extend() must be given this updated
        // tail, or it would link from the old fragment again.
        EXPECT_EQ(tail, (ListTail{Chunk{8192, 56}, 7, 8192 + 16 + 4 + 12, 0x33, 3}));
        // Records the list's new total, not the number of nodes added.
        EXPECT_EQ(appending.changed(),
                  (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x33, 7}}));
        // The fragment carries sequence 2, the value the tail held before the call.
        EXPECT_TRUE(nodes(Bytes(appending.appended()), 8192, 0x33, 2, 2).has_value());
    }
}

TEST(Appending, ExtendRefusesAnExhaustedSequence) {
    auto appending = Appending::create(inner_state(8192));
    // The tail already stands at the largest 32-bit sequence, which leaves no number to follow.
    ListTail tail{Chunk{2048, 64}, 5, 2060, 0x33, 0xFFFFFFFF};
    const ByteVector one[] = {plain_node(0)};
    const auto got = appending.extend(tail, one);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), (Error{FormatKind::FragmentSequencesExhausted, 0}));
}

TEST(Appending, NothingAddedIsNoTransaction) {
    // The result has two layers: the outer one says that nothing went wrong, the empty inner one
    // that there is nothing to commit.
    auto finished = Appending::create(inner_state(8192)).finish();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->has_value());
}

TEST(Appending, CloseAnAbsentSpaceFails) {
    auto appending = Appending::create(inner_state(8192));
    const ByteVector one[] = {plain_node(0)};
    // The state was built without any object space, so the id cannot be found in its root list.
    const auto got = appending.close(testing::exguid_of(4), false, one);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), (Error{WriteKind::SpaceAbsentFromRootList, 0}));
}

TEST(Appending, FinishRefusals) {
    // Taken from a store that parses, because finish() looks into the header and the log; each
    // case then spoils one thing in it.
    const StoreState good = must_state(testing::store_with(FileKind::Section, 1));
    // finish() gives an empty success when nothing was added, so the cases need some work done for
    // their refusal to be reached.
    const auto add_list = [](Appending& a) {
        const ByteVector one[] = {plain_node(0)};
        ASSERT_TRUE(a.list(one).has_value());
    };
    const RandomSource failing = [](std::span<std::uint8_t, 16>) { return false; };
    struct Case {
        const char* name;
        std::function<void(StoreState&)> change;
        std::function<void(Appending&)> work;
        Error expected;
        const RandomSource* random = nullptr;
    };
    // Both counters are at their largest value, and the error names the counter's offset in the
    // header. A log fragment must have 12 bytes for its link: 11 are too few in the first log
    // case, and in the second just 4 are left after the used part. The failing source is passed by
    // pointer, so it must outlive the table.
    const Case cases[] = {
        {"transaction counter exhausted",
         [](StoreState& s) { bytes::store_u32(s.header.data() + 96, 0xFFFFFFFF); },
         add_list,
         {WriteKind::TransactionCounterExhausted, 96}},
        {"generation counter exhausted",
         [](StoreState& s) { bytes::store_u64(s.header.data() + 228, ~std::uint64_t{0}); },
         add_list,
         {WriteKind::GenerationCounterExhausted, 228}},
        {"log fragment below 12 bytes",
         [](StoreState& s) { s.log_fragment.size = 11; },
         add_list,
         {WriteKind::LogFragmentHasNoRoom, good.log_fragment.offset}},
        {"log fragment used past its room",
         [](StoreState& s) { s.log_used = s.log_fragment.size - 4; },
         add_list,
         {WriteKind::LogFragmentHasNoRoom, good.log_fragment.offset}},
        {"node count of 2^32",
         [](StoreState&) {},
         [](Appending& a) {
             // A copy of the root list's tail, with its count raised to 2^32 - 1. Adding one node
             // makes 2^32, which extend() lets through and finish() refuses, since the count is
             // beyond 32 bits.
             ListTail tail = a.state().root_list;
             tail.count = 0xFFFFFFFF;
             const ByteVector one[] = {plain_node(0)};
             ASSERT_TRUE(a.extend(tail, one).has_value());
         },
         {WriteKind::NodeCountTooLarge, 0}},
        {"random source fails",
         [](StoreState&) {},
         add_list,
         {FormatKind::SystemRandomSourceFailed, 0},
         &failing},
    };
    for (const auto& c : cases) {
        // Copied anew, so the changes of one case do not pile up in the next.
        StoreState state = good;
        c.change(state);
        auto appending = Appending::create(state);
        c.work(appending);
        // finish() uses the Appending up, hence the move. Without a source of its own a case runs
        // with the default one.
        const auto got =
            c.random ? std::move(appending).finish(*c.random) : std::move(appending).finish();
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace onestore::write
