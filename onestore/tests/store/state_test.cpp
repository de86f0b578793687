/*
 * Builds small store files and checks the two queries that tell a writer where to continue: tail()
 * for the end of one committed list, and state() for the whole file, including its log position
 * and checksum register. Tests add lists first, since nodes carry the chunks of the lists they
 * refer to; finish() then adds the root list and a log whose counts decide how many nodes are
 * committed. Expected offsets come from the encoder used for the nodes. The last test compares
 * real files with values recomputed from their raw bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {
namespace {

using revisions::ExGuid;
using testing::ByteVector;
using testing::list_count;
using testing::list_reference;
using testing::LogEntry;
using testing::NodeSpec;
using testing::sentinel;
using testing::StoreBuilder;

constexpr std::uint16_t FILE_DATA_STORE_LIST = 0x090;
constexpr std::uint16_t SPACE_MANIFEST_LIST = 0x008;
// A node id, which says what a node is. It is unrelated to the list number 0x10 that the tests
// give the root list, although the values are equal.
constexpr std::uint16_t REVISION_MANIFEST_LIST = 0x010;

// A node with no reference and data_size filler bytes; with a size of 0 it is only its 4-byte
// header.
NodeSpec plain(std::uint16_t id, std::size_t data_size = 0) {
    NodeSpec node;
    node.id = id;
    node.data = ByteVector(data_size, 0x5A);
    return node;
}

// Asks the encoder for the size, so that expected offsets agree with the bytes the builder writes.
std::uint64_t size_of(const NodeSpec& node) {
    return testing::encode_node(node).size();
}

// The offset the next appended bytes will get.
std::uint64_t next_offset(StoreBuilder& builder) {
    // Reserving 0 bytes takes no room and gives the current end.
    return builder.reserve(0).offset;
}

[[nodiscard]] std::expected<Store, Error> parse(const ByteVector& bytes) {
    return Store::parse(make_image(bytes));
}

// A list fragment's expected tail when all of `nodes` are committed.
ListTail whole(Chunk fragment, std::uint32_t list, std::span<const NodeSpec> nodes) {
    // Nodes start after the 16-byte fragment header. With nodes of 8 and 14 bytes the end is at
    // the fragment's offset + 38.
    std::uint64_t end = fragment.offset + 16;
    for (const auto& node : nodes) end += size_of(node);
    // The last member is the number of fragments the list has, here 1, and not this fragment's own
    // sequence number, which is 0.
    return ListTail{fragment, nodes.size(), end, list, 1};
}

// Adds the root list and a one-fragment log holding `counts`, the root's count and a sentinel.
ByteVector finish(StoreBuilder& builder, std::span<const NodeSpec> root_nodes,
                  std::vector<LogEntry> counts = {}, Chunk* root_out = nullptr) {
    const Chunk root = builder.add_fragment(0x10, 0, root_nodes);
    // counts was passed by value, so it can be extended without touching the caller's vector. The
    // caller has to supply the counts of its own lists. The sentinel comes last and commits all
    // the entries before it as one transaction.
    counts.push_back(list_count(0x10, static_cast<std::uint32_t>(root_nodes.size())));
    counts.push_back(sentinel());
    builder.add_log(counts);
    builder.set_root(root);
    // Tests that expect an error at a root node need the root's chunk to work out its offset.
    if (root_out != nullptr) *root_out = root;
    return builder.finish();
}

// ---------------------------------------------------------------------------------------------
// Store::tail

TEST(Tail, RefusalsInCheckOrder) {
    StoreBuilder b;
    const NodeSpec first[] = {plain(0x001, 8)};
    const NodeSpec second[] = {plain(0x002), plain(0x003, 4)};
    // The first fragment must name the second before that one is written, so it is encoded once
    // without a link just to learn its length.
    const auto first_bytes = StoreBuilder::fragment(0x11, 0, first);
    const Chunk link{next_offset(b) + first_bytes.size(),
                     StoreBuilder::fragment(0x11, 1, second).size()};
    const Chunk two_first = b.add_fragment(0x11, 0, first, link);
    const Chunk two_second = b.add_fragment(0x11, 1, second);
    // Confirms the predicted place; it holds only if adding a link does not change the first
    // fragment's length.
    ASSERT_EQ(two_second, link);
    const Chunk empty = b.add_fragment(0x12, 0, {});
    // Only the list number at byte 8 is filled in. No log entry counts list 0x77, so it is not a
    // committed list.
    ByteVector unknown(16, 0);
    testing::put_u32(unknown, 8, 0x77);
    const Chunk stranger = b.append(unknown);
    const NodeSpec root_nodes[] = {list_reference(0x001, two_first), list_reference(0x001, empty)};
    Chunk root;
    // List 0x11 has 3 committed nodes: one in its first fragment and two in its second.
    const ByteVector bytes =
        finish(b, root_nodes, {list_count(0x11, 3), list_count(0x12, 0)}, &root);
    auto store = parse(bytes);
    ASSERT_TRUE(store.has_value()) << store.error();
    const std::uint64_t length = bytes.size();

    struct Case {
        const char* name;
        Chunk chunk;
        Error expected;
    };
    // The cases run from the range of the chunk to the list it names. In the overflowing case
    // offset plus size wraps to 1023, so an unguarded sum would look as if it were inside the
    // file. Seven bytes cannot hold the 8-byte signature; eleven hold it but not the list number
    // after it, so the error moves to offset + 8.
    const Case cases[] = {
        {"in the header", Chunk{0, 36}, Error{FormatKind::OutsideDataArea, 0}},
        {"nil", Chunk::nil(), Error{FormatKind::OutsideDataArea, Chunk::NIL_OFFSET}},
        {"past the end", Chunk{length - 8, 16}, Error{FormatKind::OutsideDataArea, length - 8}},
        {"overflowing", Chunk{2048, ~std::uint64_t{0} - 1024},
         Error{FormatKind::OutsideDataArea, 2048}},
        {"shorter than 8", Chunk{root.offset, 7}, Error{FormatKind::Truncated, root.offset}},
        {"shorter than 12", Chunk{root.offset, 11}, Error{FormatKind::Truncated, root.offset + 8}},
        {"not the whole first fragment", Chunk{root.offset, root.size - 4},
         Error{FormatKind::NotCommittedList, root.offset + 8}},
        {"a later fragment", two_second,
         Error{FormatKind::NotCommittedList, two_second.offset + 8}},
        {"an unknown list", stranger, Error{FormatKind::NotCommittedList, stranger.offset + 8}},
        {"an empty list", empty, Error{FormatKind::CannotAppendToEmptyList, empty.offset}},
    };
    for (const auto& c : cases) {
        const auto tail = store->tail(c.chunk);
        ASSERT_FALSE(tail.has_value()) << c.name;
        EXPECT_EQ(tail.error(), c.expected) << c.name;
    }
}

TEST(Tail, CountReachedInTheSecondFragment) {
    StoreBuilder b;
    const NodeSpec first[] = {plain(0x001, 8)};
    // The third node of the second fragment is not committed.
    const NodeSpec second[] = {plain(0x002), plain(0x003, 4), plain(0x004, 12)};
    const auto first_bytes = StoreBuilder::fragment(0x11, 0, first);
    const Chunk link{next_offset(b) + first_bytes.size(),
                     StoreBuilder::fragment(0x11, 1, second).size()};
    const Chunk head = b.add_fragment(0x11, 0, first, link);
    const Chunk last = b.add_fragment(0x11, 1, second);
    const NodeSpec root_nodes[] = {list_reference(0x001, head)};
    // The three committed nodes are one in the first fragment and two in the second, so node 0x004
    // is in the file but not in the list.
    auto store = parse(finish(b, root_nodes, {list_count(0x11, 3)}));
    ASSERT_TRUE(store.has_value()) << store.error();
    const auto tail = store->tail(head);
    ASSERT_TRUE(tail.has_value()) << tail.error();
    // The tail is asked for by the first fragment but describes the last. The count of 3 covers
    // the whole list, the end is last.offset + 16 + 4 + 8, just before node 0x004, and 2 is the
    // number of fragments.
    const ListTail expected{last, 3, last.offset + 16 + size_of(second[0]) + size_of(second[1]),
                            0x11, 2};
    EXPECT_EQ(*tail, expected);
}

// ---------------------------------------------------------------------------------------------
// Store::state

TEST(State, OfASmallSection) {
    StoreBuilder b;
    const NodeSpec root_nodes[] = {plain(0x001, 4), plain(0x002, 10)};
    const Chunk root = b.add_fragment(0x10, 0, root_nodes);
    // Two entries of 8 bytes, so log_used below is 16 and leaves out the 24 spare bytes.
    const LogEntry entries[] = {list_count(0x10, 2), sentinel()};
    // Garbage after the committed sentinel is never part of the state.
    const Chunk log = b.add_log(entries, Chunk::nil(), 24);
    b.set_root(root);
    const ByteVector bytes = b.finish();
    auto store = parse(bytes);
    ASSERT_TRUE(store.has_value()) << store.error();
    ASSERT_TRUE(store->mismatches().empty());

    const auto state = store->state();
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(state->root_list, whole(root, 0x10, root_nodes));
    EXPECT_FALSE(state->file_data.has_value());
    EXPECT_TRUE(state->manifest_lists.empty());
    EXPECT_EQ(state->log_fragment, log);
    EXPECT_EQ(state->log_used, 16u);
    EXPECT_EQ(state->max_list, 0x10u);
    EXPECT_EQ(state->kind, FileKind::Section);
    EXPECT_EQ(state->length, bytes.size());
    EXPECT_TRUE(std::equal(state->header.begin(), state->header.end(), bytes.begin()));
    const auto committed = std::span<const std::uint8_t>(bytes).subspan(log.offset, 16);
    // The register is compared raw, with no final inversion, so that a writer can go on feeding it
    // new entries.
    EXPECT_EQ(state->crc_register, testing::bitwise_crc32_step(0xFFFFFFFFu, committed));
}

TEST(State, ChecksumRegisterAndLogPosition) {
    struct Fragment {
        std::vector<LogEntry> entries;
        // Spare bytes before the link; a fragment without any is full.
        std::size_t spare = 0;
    };
    struct Case {
        const char* name;
        FileKind kind;
        std::vector<Fragment> fragments;
        // Indices of the entries, counted over the whole log, that stay out of the register.
        std::vector<std::size_t> left_out;
    };
    // The count for list 0x15 is 0 and there is no fragment behind it; it is here to give the log
    // a list number above the root's.
    const std::vector<LogEntry> one = {list_count(0x15, 0), list_count(0x10, 1), sentinel()};
    const std::vector<LogEntry> first = {list_count(0x15, 0), sentinel()};
    const std::vector<LogEntry> second = {list_count(0x10, 1), sentinel()};
    // In a table of contents, the last entry of a fragment with no spare room stays out of the
    // register; a section's register takes in all entries. In the row with both fragments full,
    // the entries are numbered 0 to 3, and the last of each fragment, 1 and 3, are skipped. With 8
    // spare bytes another entry would still fit, so that fragment's last entry is taken in.
    const Case cases[] = {
        {"section, one full fragment", FileKind::Section, {{one}}, {}},
        {"contents, one full fragment", FileKind::TableOfContents, {{one}}, {2}},
        {"contents, room left", FileKind::TableOfContents, {{one, 8}}, {}},
        {"section, first of two full", FileKind::Section, {{first}, {second, 8}}, {}},
        {"contents, first of two full", FileKind::TableOfContents, {{first}, {second, 8}}, {1}},
        {"contents, both full", FileKind::TableOfContents, {{first}, {second}}, {1, 3}},
        // A fragment too small for any entry holds only its link.
        {"contents, a fragment without entries",
         FileKind::TableOfContents,
         {{{}, 0}, {one, 8}},
         {}},
    };
    for (const auto& c : cases) {
        StoreBuilder b(c.kind);
        const NodeSpec root_nodes[] = {plain(0x001)};
        const Chunk root = b.add_fragment(0x10, 0, root_nodes);
        // Entries, spare bytes and a 12-byte link: three entries with 8 spare bytes make 24 + 8 +
        // 12 = 44.
        const auto size_of_fragment = [](const Fragment& f) {
            return f.entries.size() * 8 + f.spare + 12;
        };
        std::vector<std::uint64_t> entry_at;
        Chunk last;
        const auto& fragments = c.fragments;
        for (std::size_t f = 0; f < fragments.size(); ++f) {
            const std::uint64_t start = next_offset(b);
            // The link is worked out before the next fragment is written, which is possible
            // because the fragments are placed back to back. The last one gets a nil link.
            const Chunk next = f + 1 < fragments.size()
                                   ? Chunk{start + size_of_fragment(fragments[f]),
                                           size_of_fragment(fragments[f + 1])}
                                   : Chunk::nil();
            last = b.add_log(fragments[f].entries, next, fragments[f].spare);
            for (std::size_t i = 0; i < fragments[f].entries.size(); ++i) {
                entry_at.push_back(start + 8 * i);
            }
        }
        b.set_root(root);
        const ByteVector bytes = b.finish();
        auto store = parse(bytes);
        ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error();
        ASSERT_TRUE(store->mismatches().empty()) << c.name;

        const bool toc = c.kind == FileKind::TableOfContents;
        // The two file kinds use different checksums with different starting values, 0 and
        // 0xFFFFFFFF.
        std::uint32_t expected = toc ? 0 : 0xFFFFFFFFu;
        for (std::size_t i = 0; i < entry_at.size(); ++i) {
            if (std::find(c.left_out.begin(), c.left_out.end(), i) != c.left_out.end()) continue;
            const auto entry = std::span<const std::uint8_t>(bytes).subspan(entry_at[i], 8);
            expected = toc ? testing::bitwise_mso_crc32_step(expected, entry)
                           : testing::bitwise_crc32_step(expected, entry);
        }
        const auto state = store->state();
        ASSERT_TRUE(state.has_value()) << c.name << ": " << state.error();
        EXPECT_EQ(state->crc_register, expected) << c.name;
        EXPECT_EQ(state->log_fragment, last) << c.name;
        // Counted in the last fragment only: for two fragments of two entries each this is 16, not
        // 32.
        EXPECT_EQ(state->log_used, fragments.back().entries.size() * 8) << c.name;
        // List 0x15 gives the maximum even though 0x10 is counted after it and 0x15 holds no
        // nodes.
        EXPECT_EQ(state->max_list, 0x15u) << c.name;
        EXPECT_EQ(state->kind, c.kind) << c.name;
    }
}

TEST(State, FileDataStoreList) {
    using Outcome = std::variant<std::optional<ListTail>, Error>;
    struct Case {
        const char* name;
        // Builds the bytes and the expected outcome together, because the outcome holds offsets
        // that are known only once the builder has placed the lists.
        std::function<std::pair<ByteVector, Outcome>()> build;
    };
    const NodeSpec stored[] = {plain(0x094, 16), plain(0x094, 16)};
    const Case cases[] = {
        {"none",
         [&] {
             StoreBuilder b;
             const NodeSpec root[] = {plain(0x001)};
             // Having no file data list is not an error, so state() succeeds with an empty
             // optional.
             return std::pair{finish(b, root), Outcome{std::nullopt}};
         }},
        {"the first one counts",
         [&] {
             StoreBuilder b;
             const Chunk list = b.add_fragment(0x11, 0, stored);
             // The last node would be refused if it were the one used, as the next case shows, so
             // success proves that the first match is taken.
             const NodeSpec root[] = {plain(0x001), list_reference(FILE_DATA_STORE_LIST, list),
                                      testing::data_reference(FILE_DATA_STORE_LIST, Chunk::nil())};
             return std::pair{finish(b, root, {list_count(0x11, 2)}),
                              Outcome{std::optional(whole(list, 0x11, stored))}};
         }},
        {"with a data reference",
         [&] {
             StoreBuilder b;
             const NodeSpec root[] = {plain(0x001),
                                      testing::data_reference(FILE_DATA_STORE_LIST, Chunk::nil())};
             Chunk at;
             auto bytes = finish(b, root, {}, &at);
             // The error points at the node itself, past the 16-byte fragment header and the one
             // node before it.
             return std::pair{bytes, Outcome{Error{FormatKind::FileDataStoreLacksList,
                                                   at.offset + 16 + size_of(root[0])}}};
         }},
        {"without a reference",
         [&] {
             StoreBuilder b;
             // The right id alone is not enough; the node has to refer to a list.
             const NodeSpec root[] = {plain(FILE_DATA_STORE_LIST, 4)};
             Chunk at;
             auto bytes = finish(b, root, {}, &at);
             return std::pair{bytes,
                              Outcome{Error{FormatKind::FileDataStoreLacksList, at.offset + 16}}};
         }},
        {"an empty list",
         [&] {
             StoreBuilder b;
             const Chunk list = b.add_fragment(0x11, 0, {});
             const NodeSpec root[] = {list_reference(FILE_DATA_STORE_LIST, list)};
             // The offset is that of the empty list's fragment, not of the root node that refers
             // to it.
             return std::pair{finish(b, root, {list_count(0x11, 0)}),
                              Outcome{Error{FormatKind::CannotAppendToEmptyList, list.offset}}};
         }},
    };
    for (const auto& c : cases) {
        const auto [bytes, expected] = c.build();
        // The file must parse in each case; the refusals come from state() alone.
        auto store = parse(bytes);
        ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error();
        const auto state = store->state();
        if (const auto* tail = std::get_if<std::optional<ListTail>>(&expected)) {
            ASSERT_TRUE(state.has_value()) << c.name << ": " << state.error();
            EXPECT_EQ(state->file_data, *tail) << c.name;
        } else {
            ASSERT_FALSE(state.has_value()) << c.name;
            EXPECT_EQ(state.error(), std::get<Error>(expected)) << c.name;
        }
    }
}

// An identity as stored: 16 bytes of GUID, then the number in 4. A tag of 0 leaves the GUID all
// zero, and a size below 20 cuts the end off, so size 18 leaves half of the number.
ByteVector gosid(std::uint8_t tag, std::uint32_t n = 1, std::size_t size = 20) {
    ByteVector out(20, 0);
    out[0] = tag;
    out[15] = tag;
    testing::put_u32(out, 16, n);
    out.resize(size);
    return out;
}

// The parsed form of gosid with the same tag and number, for use as an expected map key.
ExGuid exguid(std::uint8_t tag, std::uint32_t n = 1) {
    ExGuid id;
    id.guid[0] = tag;
    id.guid[15] = tag;
    id.n = n;
    return id;
}

TEST(State, ObjectSpaces) {
    using Outcome = std::variant<std::map<ExGuid, ListTail>, Error>;
    struct Built {
        ByteVector bytes;
        Outcome expected;
    };
    // Never read: only the last revision manifest list reference of a space is followed.
    const Chunk stale{0x100000, 64};
    const NodeSpec revisions[] = {plain(0x01B, 8), plain(0x01C)};

    // A space manifest list `space_list` whose last 0x010 names a new revision manifest list
    // `revision_list`; returns the space list's chunk and the expected tail.
    struct Space {
        Chunk chunk;
        ListTail tail;
    };
    // List numbers must differ between calls on one builder, and counts has to be passed on to
    // finish(), or these lists would have no committed count.
    const auto add_space = [&](StoreBuilder& b, std::uint32_t space_list,
                               std::uint32_t revision_list, std::vector<LogEntry>& counts) {
        // Written before the space list, whose last node needs its chunk.
        const Chunk revision = b.add_fragment(revision_list, 0, revisions);
        // The stale reference comes before the real one, so a reader that stopped at the first
        // match would not arrive at the expected tail.
        const NodeSpec space_nodes[] = {plain(0x00C, 20),
                                        list_reference(REVISION_MANIFEST_LIST, stale),
                                        list_reference(REVISION_MANIFEST_LIST, revision)};
        const Chunk space = b.add_fragment(space_list, 0, space_nodes);
        counts.push_back(list_count(revision_list, 2));
        counts.push_back(list_count(space_list, 3));
        return Space{space, whole(revision, revision_list, revisions)};
    };
    // The file offset of a root node's data, after its header and 12-byte reference.
    const auto data_of = [](Chunk root, std::span<const NodeSpec> nodes, std::size_t index) {
        // Sums the nodes before the wanted one: for index 1 after a node of 4 bytes, the data is
        // at root.offset + 16 + 4 + 16.
        std::uint64_t at = root.offset + 16;
        for (std::size_t i = 0; i < index; ++i) at += size_of(nodes[i]);
        return at + 4 + 12;
    };
    struct Case {
        const char* name;
        std::function<Built()> build;
    };
    const Case cases[] = {
        {"last revision manifest list of each space",
         [&] {
             StoreBuilder b;
             std::vector<LogEntry> counts;
             const auto one = add_space(b, 0x11, 0x12, counts);
             const auto two = add_space(b, 0x13, 0x14, counts);
             const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, one.chunk, gosid(2)),
                                      list_reference(SPACE_MANIFEST_LIST, two.chunk, gosid(1))};
             return Built{finish(b, root, counts),
                          std::map<ExGuid, ListTail>{{exguid(2), one.tail}, {exguid(1), two.tail}}};
         }},
        {"nil and zero references contribute nothing",
         [&] {
             StoreBuilder b;
             std::vector<LogEntry> counts;
             const auto one = add_space(b, 0x11, 0x12, counts);
             // The first identity is cut to 3 bytes and would be refused if read, so this also
             // shows that a nil reference is passed over before its identity is looked at.
             const NodeSpec root[] = {
                 list_reference(SPACE_MANIFEST_LIST, Chunk::nil(), gosid(0, 7, 3)),
                 testing::data_reference(SPACE_MANIFEST_LIST, Chunk{0, 0}),
                 list_reference(SPACE_MANIFEST_LIST, one.chunk, gosid(1))};
             return Built{finish(b, root, counts),
                          std::map<ExGuid, ListTail>{{exguid(1), one.tail}}};
         }},
        {"a later space of the same identity replaces the earlier",
         [&] {
             StoreBuilder b;
             std::vector<LogEntry> counts;
             const auto one = add_space(b, 0x11, 0x12, counts);
             const auto two = add_space(b, 0x13, 0x14, counts);
             // Both nodes carry the same identity, so the map ends up with one entry, the tail of
             // list 0x14.
             const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, one.chunk, gosid(1)),
                                      list_reference(SPACE_MANIFEST_LIST, two.chunk, gosid(1))};
             return Built{finish(b, root, counts),
                          std::map<ExGuid, ListTail>{{exguid(1), two.tail}}};
         }},
        {"no revision manifest list; its short identity is not read",
         [&] {
             StoreBuilder b;
             const NodeSpec space_nodes[] = {plain(0x00C, 20)};
             const Chunk space = b.add_fragment(0x11, 0, space_nodes);
             // Three bytes are too few for an identity, yet there is no error: with no revision
             // manifest list in the space, the identity is not needed.
             const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, space, gosid(1, 1, 3))};
             return Built{finish(b, root, {list_count(0x11, 1)}), std::map<ExGuid, ListTail>{}};
         }},
        {"last revision manifest list reference holds data",
         [&] {
             StoreBuilder b;
             // The search does not fall back to the earlier reference: when the last one holds
             // data, the space is left out without an error.
             const NodeSpec space_nodes[] = {
                 plain(0x00C, 20), list_reference(REVISION_MANIFEST_LIST, stale),
                 testing::data_reference(REVISION_MANIFEST_LIST, Chunk::nil())};
             const Chunk space = b.add_fragment(0x11, 0, space_nodes);
             const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, space, gosid(1))};
             return Built{finish(b, root, {list_count(0x11, 3)}), std::map<ExGuid, ListTail>{}};
         }},
        {"identity cut inside the GUID",
         [&] {
             StoreBuilder b;
             std::vector<LogEntry> counts;
             const auto one = add_space(b, 0x11, 0x12, counts);
             // 10 bytes end inside the 16-byte GUID, so the error is at the start of the identity.
             const NodeSpec root[] = {
                 plain(0x001), list_reference(SPACE_MANIFEST_LIST, one.chunk, gosid(1, 1, 10))};
             Chunk at;
             auto bytes = finish(b, root, counts, &at);
             return Built{bytes, Error{FormatKind::Truncated, data_of(at, root, 1)}};
         }},
        {"identity cut inside the number",
         [&] {
             StoreBuilder b;
             std::vector<LogEntry> counts;
             const auto one = add_space(b, 0x11, 0x12, counts);
             // 18 bytes hold the GUID but only 2 of the number's 4, so the error moves on by 16,
             // to where the number starts.
             const NodeSpec root[] = {
                 list_reference(SPACE_MANIFEST_LIST, one.chunk, gosid(1, 1, 18))};
             Chunk at;
             auto bytes = finish(b, root, counts, &at);
             return Built{bytes, Error{FormatKind::Truncated, data_of(at, root, 0) + 16}};
         }},
        {"zero GUID with a number",
         [&] {
             StoreBuilder b;
             std::vector<LogEntry> counts;
             const auto one = add_space(b, 0x11, 0x12, counts);
             const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, one.chunk, gosid(0, 3))};
             Chunk at;
             auto bytes = finish(b, root, counts, &at);
             return Built{bytes, Error{FormatKind::ZeroGuidWithExtension, data_of(at, root, 0)}};
         }},
        {"space reference without a chunk",
         [&] {
             StoreBuilder b;
             // Unlike a nil reference, which is passed over, a node with no reference at all is an
             // error at the node's own offset.
             const NodeSpec root[] = {plain(0x001), plain(SPACE_MANIFEST_LIST, 20)};
             Chunk at;
             auto bytes = finish(b, root, {}, &at);
             return Built{bytes,
                          Error{FormatKind::NotListReference, at.offset + 16 + size_of(root[0])}};
         }},
        {"empty revision manifest list",
         [&] {
             StoreBuilder b;
             const Chunk revision = b.add_fragment(0x12, 0, {});
             const NodeSpec space_nodes[] = {list_reference(REVISION_MANIFEST_LIST, revision)};
             const Chunk space = b.add_fragment(0x11, 0, space_nodes);
             const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, space, gosid(1))};
             // The error comes from two steps down, at the revision list's own fragment.
             return Built{finish(b, root, {list_count(0x12, 0), list_count(0x11, 1)}),
                          Error{FormatKind::CannotAppendToEmptyList, revision.offset}};
         }},
    };
    for (const auto& c : cases) {
        const auto built = c.build();
        auto store = parse(built.bytes);
        ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error();
        const auto state = store->state();
        if (const auto* lists = std::get_if<std::map<ExGuid, ListTail>>(&built.expected)) {
            ASSERT_TRUE(state.has_value()) << c.name << ": " << state.error();
            EXPECT_EQ(state->manifest_lists, *lists) << c.name;
        } else {
            ASSERT_FALSE(state.has_value()) << c.name;
            EXPECT_EQ(state.error(), std::get<Error>(built.expected)) << c.name;
        }
    }
}

TEST(State, EmptyRootListCannotBeAppendedTo) {
    StoreBuilder b;
    Chunk root;
    // The file parses with an empty root list; only state() refuses it, since there is no last
    // node to continue after.
    auto store = parse(finish(b, {}, {}, &root));
    ASSERT_TRUE(store.has_value()) << store.error();
    const auto state = store->state();
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), (Error{FormatKind::CannotAppendToEmptyList, root.offset}));
}

TEST(State, CloneSharesNothing) {
    StoreBuilder b;
    const NodeSpec revisions[] = {plain(0x01C)};
    const Chunk revision = b.add_fragment(0x12, 0, revisions);
    const NodeSpec space_nodes[] = {list_reference(REVISION_MANIFEST_LIST, revision)};
    const Chunk space = b.add_fragment(0x11, 0, space_nodes);
    const NodeSpec root[] = {list_reference(SPACE_MANIFEST_LIST, space, gosid(1))};
    auto store = parse(finish(b, root, {list_count(0x12, 1), list_count(0x11, 1)}));
    ASSERT_TRUE(store.has_value()) << store.error();
    const auto state = store->state();
    ASSERT_TRUE(state.has_value()) << state.error();
    const StoreState before = *state;

    StoreState copy = state->clone();
    EXPECT_EQ(copy.manifest_lists, state->manifest_lists);
    // Changes an existing entry, adds one and alters plain members, so that storage shared with
    // the original would show up in the comparisons below.
    copy.manifest_lists.at(exguid(1)).count += 1;
    copy.manifest_lists.emplace(exguid(9), ListTail{});
    copy.root_list.end += 24;
    copy.header[0] ^= 0xFF;
    copy.crc_register ^= 1;
    EXPECT_EQ(state->manifest_lists, before.manifest_lists);
    EXPECT_EQ(state->root_list, before.root_list);
    EXPECT_EQ(state->header, before.header);
    EXPECT_EQ(state->crc_register, before.crc_register);
}

// ---------------------------------------------------------------------------------------------
// Real files

struct RealState {
    const char* file;
    // Empty when the file has no file data list; otherwise the number of that list.
    std::optional<std::uint32_t> file_data_list;
    // Object space identity to the FileNodeListID of its current revision manifest list.
    std::map<std::string, std::uint32_t> manifest_lists;
};

const RealState REAL_STATES[] = {
    {"file-data.one",
     0x19,
     {{"{03AE1121-45BA-4592-B2A4-50C30E9DFBBF},1", 0x12},
      {"{87BD4D7F-1342-4E94-9266-807B68D498FD},1", 0x15}}},
    {"no-file-data.one",
     std::nullopt,
     {{"{85B3B0F1-2D3B-43D5-A337-DA5589A57BCB},1", 0x12},
      {"{93742565-22FF-4720-BB3C-9BDA6D5FF2CC},1", 0x15}}},
    {"protected.one",
     std::nullopt,
     {{"{4F7575B7-C2EC-4180-A7A3-914F7A43A106},1", 0x12},
      {"{5D59BFFD-84F2-407E-8E23-1F534EC8CF53},14", 0x15}}},
    {"notebook.onetoc2", std::nullopt, {{"{11B63E49-984C-4BA4-B6E1-5E47F177A96B},1", 0x12}}},
    {"no-section.onetoc2", std::nullopt, {{"{CE66C771-D117-4E98-A3F2-12B36026AF16},1", 0x12}}},
};

// The Size field of the node header at `at`, read straight from the bytes.
std::uint64_t node_size_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    // Takes 13 bits from bit 10 up: the shift drops the lower 10 bits, and the mask drops those
    // from bit 23.
    return (testing::get_u32(bytes, at) >> 10) & 0x1FFF;
}

// A tail must describe the end of the committed list it names.
void expect_tail_of_list(const Store& store, const ListTail& tail, const char* file) {
    const auto list = store.lists().find(tail.list);
    ASSERT_NE(list, store.lists().end()) << file << " list " << tail.list;
    const auto& nodes = list->second.nodes;
    ASSERT_FALSE(nodes.empty()) << file;
    EXPECT_EQ(tail.fragment, list->second.chunks.back()) << file;
    // One more than the last fragment's own sequence number, which counts from 0.
    EXPECT_EQ(tail.sequence, list->second.chunks.size()) << file;
    EXPECT_EQ(tail.count, nodes.size()) << file;
    EXPECT_EQ(tail.end, nodes.back().offset + node_size_at(store.bytes(), nodes.back().offset))
        << file;
    EXPECT_GT(tail.end, tail.fragment.offset + 16) << file;
    // The last 20 bytes of a fragment are the 12-byte link and the 8-byte footer, so nodes have to
    // end before them.
    EXPECT_LE(tail.end, tail.fragment.offset + tail.fragment.size - 20) << file;
}

TEST(RealFiles, AppendStateContinuesTheCommittedLog) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& expected : REAL_STATES) {
        const ByteVector bytes =
            base::testing::read_file(base::testing::real_fixtures() / expected.file);
        auto store = parse(bytes);
        ASSERT_TRUE(store.has_value()) << expected.file << ": " << store.error();
        const auto state = store->state();
        ASSERT_TRUE(state.has_value()) << expected.file << ": " << state.error();
        const bool toc = store->header().kind == FileKind::TableOfContents;
        EXPECT_EQ(state->kind, store->header().kind) << expected.file;
        EXPECT_EQ(state->length, bytes.size()) << expected.file;
        EXPECT_TRUE(std::equal(state->header.begin(), state->header.end(), bytes.begin()))
            << expected.file;

        // Recompute the register bit by bit over the committed entries, and the register just
        // before the last sentinel, which that sentinel must hold.
        const std::uint32_t start = toc ? 0 : 0xFFFFFFFFu;
        std::uint32_t reg = start;
        std::uint32_t before_last = start;
        std::uint32_t max_list = 0;
        std::uint64_t last_entry = 0;
        for (const auto& fragment : store->log()) {
            // Unlike the bound of the loop below, this takes in the unused space and the link
            // after the entries.
            const std::uint64_t end = fragment.chunk.offset + fragment.chunk.size;
            for (std::uint64_t at = fragment.chunk.offset;
                 at < fragment.chunk.offset + fragment.entries.size(); at += 8) {
                const auto entry = std::span<const std::uint8_t>(bytes).subspan(at, 8);
                max_list = std::max(max_list, testing::get_u32(bytes, at));
                // Saved before the entry is added, so after the loop it is the register without
                // the last sentinel.
                before_last = reg;
                last_entry = at;
                if (!toc) {
                    reg = testing::bitwise_crc32_step(reg, entry);
                } else if (end - (at + 8) >= 20) {
                    // Taken in only if 20 bytes follow, room for another 8-byte entry and the
                    // 12-byte link. The last entry of a full fragment has just 12 after it and is
                    // left out.
                    reg = testing::bitwise_mso_crc32_step(reg, entry);
                }
            }
        }
        EXPECT_EQ(state->crc_register, reg) << expected.file;
        ASSERT_EQ(testing::get_u32(bytes, last_entry), 1u) << expected.file << ": no sentinel";
        // The stored checksum is the register XOR its start value: inverted for a section,
        // unchanged for a table of contents, whose start is 0.
        EXPECT_EQ(testing::get_u32(bytes, last_entry + 4), before_last ^ start) << expected.file;
        EXPECT_EQ(state->max_list, max_list) << expected.file;

        // New entries go right after the last committed sentinel.
        EXPECT_EQ(state->log_fragment, store->log().back().chunk) << expected.file;
        // log_used is relative to the last fragment, so adding the fragment's offset gives a file
        // offset to compare with.
        EXPECT_EQ(state->log_fragment.offset + state->log_used, last_entry + 8) << expected.file;

        const Chunk root = store->header().root_list;
        EXPECT_EQ(state->root_list.list, testing::get_u32(bytes, root.offset + 8)) << expected.file;
        expect_tail_of_list(*store, state->root_list, expected.file);

        ASSERT_EQ(state->file_data.has_value(), expected.file_data_list.has_value())
            << expected.file;
        if (state->file_data) {
            EXPECT_EQ(state->file_data->list, *expected.file_data_list) << expected.file;
            expect_tail_of_list(*store, *state->file_data, expected.file);
        }

        // Keyed by the printed identity to match the table above; the tails themselves are checked
        // one by one in the loop.
        std::map<std::string, std::uint32_t> lists;
        for (const auto& [space, tail] : state->manifest_lists) {
            lists[space.to_string()] = tail.list;
            expect_tail_of_list(*store, tail, expected.file);
        }
        EXPECT_EQ(lists, expected.manifest_lists) << expected.file;
    }
}

}  // namespace
}  // namespace onestore::store
