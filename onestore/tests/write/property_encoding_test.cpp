/*
 * Checks that patch_properties turns a stored property set into the very bytes that encoding the
 * edited list would give, and pins the errors it returns when it refuses. A patch has to keep
 * three regions in step: the ID streams in front, the property count with its PropertyIDs, and the
 * data behind them. References are tied to their IDs by reading order alone, so some tests parse
 * the result again to see which property receives which ID. The later tests cover what is measured
 * from stored sets: the length of each set, the table index of each reference, and the CompactID
 * found for a GUID.
 */
#include "onestore/write/property_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/write/sample_properties.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::write {
namespace {

namespace type = properties::type;
using create::PropertyEntry;
using store::Error;
using store::FormatKind;
using store::WriteKind;
using testing::append_u32;
using testing::compact_id;
using testing::concat;
using testing::encoded;
using testing::padded;
using testing::prid;
using testing::Prop;
using testing::property_blob;
using testing::Streams;
using namespace testing::sample;
using testing::u16_bytes;
using testing::words;

// The first argument is the index into a global ID table, the second the number that goes with the
// GUID found there. The values differ from each other so that a byte comparison shows which ID
// ended up where. patch_properties takes no table, so these indexes need no entries behind them.
constexpr std::uint32_t A = compact_id(1, 1);
constexpr std::uint32_t B = compact_id(2, 1);
constexpr std::uint32_t C = compact_id(3, 1);
constexpr std::uint32_t D = compact_id(4, 2);

// ---------------------------------------------------------------------------------------------
// Patching

// A worked example of patching, written out byte for byte.
TEST(PatchProperties, AddingAnIdArrayGrowsTheStreamCountAndData) {
    const auto stored = encoded({{LINK, words({A})}, {TIME, words({7})}});
    // The header word 0x80000001 is a count of one ID plus bit 31, which is set because no
    // object-space stream follows. LINK keeps its ID in the stream and has no data of its own, so
    // the single data word 7 belongs to TIME.
    ASSERT_EQ(stored,
              padded(concat({words({0x80000001, A}), u16_bytes(2), words({LINK, TIME, 7})})));
    const auto patched = patch_properties(stored, {}, {{CHILDREN, words({B, C})}});
    ASSERT_TRUE(patched.has_value()) << patched.error();
    // The count rises from 1 to 3, B and C go behind A, and CHILDREN becomes the third PropertyID.
    // Its only data is the number of IDs it takes from the stream, here 2, placed after the 7 of
    // TIME.
    EXPECT_EQ(*patched, padded(concat({words({0x80000003, A, B, C}), u16_bytes(3),
                                       words({LINK, TIME, CHILDREN, 7, 2})})));
}

// A patch gives what encoding the edited list gives: each case names the stored list, the
// patch, and the list it must then equal.
struct SameAsEncoding {
    const char* name;
    PropertyList stored;
    // Replacements keep the place the property has in the stored list, whatever order they are
    // given in.
    PropertyList replacements;
    // Additions go behind the stored properties, in the order given.
    PropertyList additions;
    PropertyList expected;
};

// The expected side goes through encoded, so this test is only as good as that helper. The
// byte-for-byte example above ties encoded itself to a literal layout.
TEST(PatchProperties, GivesTheEncodingOfTheEditedList) {
    // The cases address this list by position: LINK is 0, CHILDREN 1, TIME 2, NAME 3, FLAG 4 and
    // SIZE 5. It mixes references, data of fixed and variable length, and a Bool without data, so
    // a change of size in one property moves the others behind it.
    const PropertyList base = {{LINK, words({A})}, {CHILDREN, words({B, C, D})},
                               {TIME, words({7})}, {NAME, create::string("ab")},
                               {FLAG, {}},         {SIZE, {22, 0}}};
    // Works on a copy of base, so each case starts from the same list, and keeps the position of
    // the entry, as a replacement must.
    auto with = [&](std::size_t at, PropertyEntry entry) {
        auto list = base;
        list[at] = std::move(entry);
        return list;
    };
    const std::vector<SameAsEncoding> cases = {
        {"an ID array of three replaced by one",
         base,
         {{CHILDREN, words({D})}},
         {},
         with(1, {CHILDREN, words({D})})},
        {"an ID array emptied", base, {{CHILDREN, {}}}, {}, with(1, {CHILDREN, {}})},
        {"a single reference retargeted",
         base,
         {{LINK, words({D})}},
         {},
         with(0, {LINK, words({D})})},
        {"a scalar", base, {{TIME, words({8})}}, {}, with(2, {TIME, words({8})})},
        {"a longer string",
         base,
         {{NAME, create::string("abcdefgh")}},
         {},
         with(3, {NAME, create::string("abcdefgh")})},
        {"a shorter string",
         base,
         {{NAME, create::string("")}},
         {},
         with(3, {NAME, create::string("")})},
        {"a Bool switched on", base, {{FLAG | 1u << 31, {}}}, {}, with(4, {FLAG | 1u << 31, {}})},
        {"an empty ID array filled",
         {{CHILDREN, {}}, {LINK, words({A})}},
         {{CHILDREN, words({B, C})}},
         {},
         {{CHILDREN, words({B, C})}, {LINK, words({A})}}},
        {"replacements in any order, with additions after",
         base,
         {{SIZE, {24, 0}}, {LINK, words({C})}, {CHILDREN, words({A, A})}},
         {{prid(type::OBJECT_ID, 0x99), words({B})},
          {prid(type::EIGHT_BYTES, 0x98), words({1, 2})}},
         {{LINK, words({C})},
          {CHILDREN, words({A, A})},
          {TIME, words({7})},
          {NAME, create::string("ab")},
          {FLAG, {}},
          {SIZE, {24, 0}},
          {prid(type::OBJECT_ID, 0x99), words({B})},
          {prid(type::EIGHT_BYTES, 0x98), words({1, 2})}}},
        {"additions to an empty set",
         {},
         {},
         {{TIME, words({3})}, {LINK, words({A})}},
         {{TIME, words({3})}, {LINK, words({A})}}},
        {"other streams stay as they are",
         {{SPACE, words({B})}, {LINK, words({A})}, {CONTEXT, words({C})}},
         {{LINK, words({D})}},
         {{CHILDREN, words({A})}},
         {{SPACE, words({B})}, {LINK, words({D})}, {CONTEXT, words({C})}, {CHILDREN, words({A})}}},
    };
    for (const auto& c : cases) {
        // For a case such as the ID array cut from three IDs to one, the stream shrinks from A, B,
        // C, D to A, D while the data word of CHILDREN goes from 3 to 1. Both must change
        // together, or later references would read the wrong IDs.
        const auto patched = patch_properties(encoded(c.stored), c.replacements, c.additions);
        ASSERT_TRUE(patched.has_value()) << c.name << ": " << patched.error();
        EXPECT_EQ(*patched, encoded(c.expected)) << c.name;
    }
}

// Nothing to change gives the stored bytes themselves, whatever their padding.
TEST(PatchProperties, UnchangedValuesLeaveTheBytesAsStored) {
    const std::vector<Prop> props = {testing::reference(type::OBJECT_ID),
                                     testing::u32_prop(0x1D7A, 7), testing::flag(0x1C31, true)};
    const auto unpadded = property_blob(Streams{{A}, {}, {}}, props);
    // The stored bytes come to 26: header 4, one ID 4, count 2, three PropertyIDs 12 and one word
    // of data. Six filler bytes bring that to 32. Filler other than zero would show if the set
    // were written anew with fresh padding.
    const auto padded = property_blob(Streams{{A}, {}, {}}, props, 6);  // 0xCC filler
    for (const auto& stored : {unpadded, padded}) {
        const PropertyList same = {{prid(type::OBJECT_ID), words({A})},
                                   {prid(type::FOUR_BYTES, 0x1D7A), words({7})},
                                   {prid(type::BOOL, 0x1C31, true), {}}};
        // An empty patch and a patch that repeats the stored values must end the same way. The
        // second goes through the replacement checks and still has to notice that no value
        // differs. The Bool carries its value in bit 31 of its PropertyID, so that bit has to
        // match too.
        for (const auto& replacements : {PropertyList{}, same}) {
            const auto patched = patch_properties(stored, replacements, {});
            ASSERT_TRUE(patched.has_value()) << patched.error();
            EXPECT_EQ(*patched, stored);
        }
    }
}

TEST(PatchProperties, PaddingIsRecomputedAfterAChange) {
    // Data ends 1 byte past a multiple of 8, so 7 bytes of padding; a shorter value needs less.
    const auto stored = encoded({{NAME, create::string("abcd")}, {prid(type::ONE_BYTE, 3), {9}}});
    ASSERT_EQ(stored.size(), 32u);
    const auto shorter = patch_properties(stored, {{NAME, create::string("")}}, {});
    ASSERT_TRUE(shorter.has_value()) << shorter.error();
    // An empty string still stores a length of 2 and two zero bytes. The set is then 4 + 2 + 8 + 4
    // + 2 + 1 = 21 bytes, which 3 bytes of padding bring to 24.
    EXPECT_EQ(*shorter, padded(concat({words({0x80000000}),
                                       u16_bytes(2),
                                       words({NAME, prid(type::ONE_BYTE, 3), 2}),
                                       {0, 0, 9}})));
    EXPECT_EQ(shorter->size(), 24u);

    // A stored set without padding is padded once anything changes.
    const auto unpadded =
        property_blob(Streams{{}, {}, {}}, std::vector<Prop>{testing::u32_prop(0x1D7A, 7)});
    // Header 4, count 2, one PropertyID 4 and one data word 4 make 14 bytes, so the set really
    // starts out unpadded. TIME keeps its size below, which leaves the 2 bytes of padding as the
    // only growth.
    ASSERT_EQ(unpadded.size() % 8, 6u);
    const auto changed = patch_properties(unpadded, {{TIME, words({8})}}, {});
    ASSERT_TRUE(changed.has_value()) << changed.error();
    EXPECT_EQ(*changed, padded(concat({words({0x80000000}), u16_bytes(1), words({TIME, 8})})));
}

TEST(PatchProperties, KeepsTheReservedBitsOfTheObjectHeader) {
    const std::vector<Prop> props = {testing::reference(type::OBJECT_ID)};
    auto stored = property_blob(Streams{{A}, {}, {}}, props);
    // The header is little-endian, so byte 3 holds bits 24 to 31. 0x15 sets bits 24, 26 and 28 and
    // leaves bits 30 and 31, which tell what streams follow, alone.
    stored[3] |= 0x15;  // reserved bits 24-29
    const auto patched = patch_properties(stored, {}, {{CHILDREN, words({B})}});
    ASSERT_TRUE(patched.has_value()) << patched.error();
    // Byte 3 is 0x80 | 0x15 = 0x95 and the count has gone from 1 to 2. A header rebuilt from the
    // count alone would read 0x80000002.
    EXPECT_EQ(std::vector(patched->begin(), patched->begin() + 4), words({0x95000002}));
}

// Nested sets in a stored set: their IDs follow the property that holds them, and a patch of a
// later property goes past them; an added array of sets brings its IDs as extra object IDs.
TEST(PatchProperties, StepsOverNestedSetsAndAppendsExtraIds) {
    const std::vector<Prop> inner = {testing::reference(type::OBJECT_ID),
                                     testing::u32_prop(0x10, 5)};
    const std::vector<Prop> props = {testing::set_array(0x20, {inner, inner}),
                                     testing::reference_array(type::OBJECT_IDS, 1),
                                     testing::u32_prop(0x1D7A, 7)};
    // Read in order, A and B belong to the two elements of the nested array and C to the ID array
    // after it. To find C, a patch has to count the references inside the nested sets first.
    const auto stored = property_blob(Streams{{A, B, C}, {}, {}}, props);
    const PropertyList replacements = {{prid(type::OBJECT_IDS), words({D, D})},
                                       {prid(type::FOUR_BYTES, 0x1D7A), words({9})}};
    // The data of an array of sets starts with the number of sets and the PropertyID that stands
    // for each element. The sets follow, each with its own 16-bit count. The object reference
    // inside has no data here, so its ID has to be passed separately.
    ByteVector sets = words({1, prid(type::SET)});
    const auto element = concat({u16_bytes(1), words({prid(type::OBJECT_ID)})});
    sets.insert(sets.end(), element.begin(), element.end());
    const PropertyList additions = {{prid(type::SET_ARRAY, 0x30), sets}};
    const auto extra = words({A});
    const auto patched = patch_properties(stored, replacements, additions, extra);
    ASSERT_TRUE(patched.has_value()) << patched.error();

    const std::vector<Prop> expected_props = {
        testing::set_array(0x20, {inner, inner}), testing::reference_array(type::OBJECT_IDS, 2),
        testing::u32_prop(0x1D7A, 9), Prop{prid(type::SET_ARRAY, 0x30), sets}};
    // C gives way to D, D while A and B stay in front, and the extra A lands at the end because
    // the array that uses it is added last. The stream is then A, B, D, D, A.
    EXPECT_EQ(*patched, padded(property_blob(Streams{{A, B, D, D, A}, {}, {}}, expected_props)));
}

// The extra IDs belong to the added array of sets: an object reference added after the array
// must keep its own ID, which the reader takes after the array's.
TEST(PatchProperties, ExtraIdsAreReadWithTheirArrayOfSets) {
    const auto stored = encoded({{TIME, words({1})}});
    ByteVector sets = words({1, 0x44000811});
    const auto element = concat({u16_bytes(1), words({LINK})});
    sets.insert(sets.end(), element.begin(), element.end());
    const std::uint32_t X = compact_id(8, 1);
    const std::uint32_t P = compact_id(9, 1);
    // CHILDREN takes one ID, the nested LINK one and the root LINK one, so the stream has to run
    // A, X, P. With X simply put at the end it would run A, P, X, and the nested set would read P.
    const auto patched = patch_properties(
        stored, {}, {{CHILDREN, words({A})}, {SETS, sets}, {LINK, words({P})}}, words({X}));
    ASSERT_TRUE(patched.has_value()) << patched.error();
    const auto parsed = properties::PropertySets::parse(*patched);
    ASSERT_TRUE(parsed.has_value());
    // Returns the raw ID bytes of a reference so they can be compared with words. std::get throws
    // if the property was read as anything but references, which fails the test.
    const auto ids_of = [](const properties::Property& property) {
        const auto& refs = std::get<properties::References>(property.value);
        return ByteVector(refs.ids.begin(), refs.ids.end());
    };
    // The root is sets[0], with TIME, CHILDREN, SETS and LINK at 0 to 3. The only element of SETS
    // is sets[1].
    ASSERT_EQ(parsed->sets.size(), 2u);
    EXPECT_EQ(ids_of(parsed->sets[0][1]), words({A}));
    EXPECT_EQ(ids_of(parsed->sets[1][0]), words({X}));
    EXPECT_EQ(ids_of(parsed->sets[0][3]), words({P}));

    // With two arrays it cannot be told whose the extra IDs are.
    EXPECT_EQ(patch_properties(stored, {}, {{SETS, sets}, {prid(type::SET_ARRAY, 0x77), sets}},
                               words({X, X}))
                  .error(),
              (Error{WriteKind::InvalidReplacementValue, 0}));
}

struct Refusal {
    const char* name;
    PropertyList replacements;
    PropertyList additions;
    // Compared whole, so the offset counts as well as the kind. Refusals decided before anything
    // is written carry offset 0.
    Error error;
};

TEST(PatchProperties, RefusedUpdates) {
    const auto stored = encoded({{LINK, words({A})},
                                 {TIME, words({7})},
                                 {FLAG, {}},
                                 {NAME, create::string("x")},
                                 {SPACE, words({B})},
                                 {prid(type::NO_DATA, 0x55), {}}});
    const Error duplicate{WriteKind::DuplicatePropertyUpdate, 0};
    const Error invalid{WriteKind::InvalidReplacementValue, 0};
    const Error unpatchable{WriteKind::PropertyTypeCannotBePatched, 0};
    const Error missing{WriteKind::PropertyMissingOrDuplicated, 0};
    // The offset 62 in the last case adds up as follows: 16 bytes for two stream headers with A
    // and B, 2 for the count, 28 for seven PropertyIDs, 4 for TIME, 8 for NAME and 4 for the count
    // of the new array. The element PropertyID comes next. The two FLAG entries of the first case
    // clash because bit 31 is the value of a Bool and not part of its identity.
    const std::vector<Refusal> cases = {
        {"a flag named twice, once per value", {{FLAG, {}}, {FLAG | 1u << 31, {}}}, {}, duplicate},
        {"a replacement also added", {{TIME, words({1})}}, {{TIME, words({1})}}, duplicate},
        {"an array of sets as a replacement",
         {{prid(type::SET_ARRAY, 0x40), words({0})}},
         {},
         invalid},
        {"a 3-byte FourBytesOfData", {{TIME, {1, 2, 3}}}, {}, invalid},
        {"a Bool with a value", {{FLAG, {1}}}, {}, invalid},
        {"bit 31 on a scalar", {{TIME | 1u << 31, words({1})}}, {}, invalid},
        {"an ObjectID of two IDs", {{LINK, words({A, B})}}, {}, invalid},
        {"an ID array of a partial ID", {}, {{CHILDREN, {1, 2}}}, invalid},
        {"an array of sets shorter than its count",
         {},
         {{prid(type::SET_ARRAY, 0x40), {0}}},
         invalid},
        {"a NoData property", {{prid(type::NO_DATA, 0x55), {}}}, {}, unpatchable},
        {"an object-space reference", {{SPACE, words({C})}}, {}, unpatchable},
        {"a context reference added", {}, {{CONTEXT, words({C})}}, unpatchable},
        {"a nested set", {}, {{prid(type::SET, 0x41), u16_bytes(0)}}, unpatchable},
        {"an undefined type", {}, {{prid(0xE, 0x42), {}}}, unpatchable},
        {"a replacement of an absent property", {{SIZE, {1, 0}}}, {}, missing},
        {"an addition of a present property", {}, {{NAME, create::string("y")}}, missing},
        // The first refusal met wins: the duplicate comes before the bad value.
        {"checks in walk order", {{TIME, words({1})}}, {{TIME, {1}}}, duplicate},
        // An added array of sets that does not read back: the reader's refusal passes through,
        // with its offset in the patched bytes (the element PropertyID after the new count).
        {"a re-read failure",
         {},
         {{prid(type::SET_ARRAY, 0x40), words({1, prid(type::FOUR_BYTES)})}},
         Error{FormatKind::NonSetArrayElement, 62}},
    };
    for (const auto& c : cases) {
        const auto patched = patch_properties(stored, c.replacements, c.additions);
        ASSERT_FALSE(patched.has_value()) << c.name;
        EXPECT_EQ(patched.error(), c.error) << c.name << ": got " << patched.error();
    }

    // The root set itself names a property twice: neither replaceable nor addable.
    const std::vector<Prop> twice = {testing::u32_prop(0x1D7A, 1), testing::u32_prop(0x1D7A, 2)};
    // A property held twice gives no single place to replace, and adding it would make a third, so
    // both updates end in the same error.
    const auto doubled = property_blob(Streams{{}, {}, {}}, twice);
    EXPECT_EQ(patch_properties(doubled, {{TIME, words({3})}}, {}).error(), missing);
    EXPECT_EQ(patch_properties(doubled, {}, {{TIME, words({3})}}).error(), missing);

    // A stored set the reader refuses is refused with the reader's error.
    EXPECT_EQ(patch_properties(std::vector<std::uint8_t>{0, 0, 0}, {}, {}).error(),
              (Error{FormatKind::Truncated, 0}));
}

TEST(PatchProperties, RootPropertyCountLimit) {
    // The count is a 16-bit field, so 65535 is the largest it can hold and this list leaves room
    // for one more. The entries all share one PropertyID, which does not matter as long as no
    // update names it.
    PropertyList many(65534, PropertyEntry{prid(type::NO_DATA, 1), {}});
    const auto stored = encoded(many);
    const auto last = patch_properties(stored, {}, {{TIME, words({1})}});
    ASSERT_TRUE(last.has_value()) << last.error();
    const auto parsed = properties::PropertySets::parse(*last);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->sets[0].size(), 65535u);
    // cProperties lies right after the 4-byte object header.
    EXPECT_EQ(patch_properties(stored, {}, {{TIME, words({1})}, {LINK, words({A})}}).error(),
              (Error{WriteKind::RootPropertyCountExceedsLimit, 4}));
}

TEST(PatchProperties, ObjectStreamLimit) {
    const auto stored = encoded({{LINK, words({A})}});
    // One stored ID plus 0xFFFFFF extra ones reaches 0x1000000, one too many.
    const ByteVector extra(4 * std::size_t{0xFFFFFF}, 0);
    // The header keeps the number of IDs in its low 24 bits, so 0xFFFFFF is the limit and one more
    // would spill into the flag bits. No array of sets is added that could use the extra IDs, but
    // the size of the stream is what gets reported.
    EXPECT_EQ(patch_properties(stored, {}, {}, extra).error(),
              (Error{WriteKind::ObjectReferenceStreamExceedsLimit, 0}));
}

// ---------------------------------------------------------------------------------------------
// Measures

TEST(PropertySetLengths, CountNestedSetsWhereTheyLie) {
    const std::vector<Prop> leaf = {testing::u32_prop(1, 1), testing::reference(type::OBJECT_ID)};
    const std::vector<Prop> middle = {testing::nested(2, leaf), testing::flag(3, true)};
    const std::vector<Prop> props = {
        testing::set_array(4, {middle, leaf}), testing::set_array(5, {}),
        testing::blob_prop(6, words({1, 2, 3})), testing::reference_array(type::CONTEXT_IDS, 1)};
    // The doubled braces make the object-space stream present but empty, which it has to be for a
    // context stream to follow. The streams take 12 bytes for a header with A and B, 4 for the
    // empty one and 8 for the last with C, 24 in all.
    const auto stored = property_blob(Streams{{A, B}, {{}}, {{C}}}, props);
    const auto parsed = properties::PropertySets::parse(stored);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Reader order: root, middle, leaf (the second element), the leaf nested in middle.
    const std::uint64_t leaf_length = 2 + 8 + 4;
    // The nested leaf counts in full, while the flag keeps its value in its PropertyID and adds no
    // data: 2 + 8 + 14 = 24.
    const std::uint64_t middle_length = 2 + 8 + leaf_length;
    // The first array costs 8 bytes for its count and element PropertyID plus its sets, 8 + 24 +
    // 14 = 46. The empty array is a bare count of 4, the blob a length and 12 bytes, and the
    // context array a count of 4. With 2 + 16 in front the root comes to 88.
    const std::uint64_t root_length = 2 + 16 + (8 + middle_length + leaf_length) + 4 + (4 + 12) + 4;
    EXPECT_EQ(property_set_lengths(parsed->sets),
              (std::vector<std::uint64_t>{root_length, middle_length, leaf_length, leaf_length}));
    // The root's length is what lies between the streams and the padding.
    EXPECT_EQ(root_length, stored.size() - 24);
}

TEST(TableEntries, EveryReferenceSetBySet) {
    const std::vector<Prop> inner = {testing::reference(type::OBJECT_ID)};
    const std::vector<Prop> props = {
        testing::reference_array(type::OBJECT_IDS, 2), testing::set_array(9, {inner}),
        testing::reference(type::SPACE_ID), testing::reference(type::CONTEXT_ID)};
    // The two root IDs come first in the stream and the nested reference takes the third, index 0.
    // The index 0x123456 needs all three bytes, so cutting it to one or two would show.
    const auto stored =
        property_blob(Streams{{compact_id(5, 1), compact_id(5, 2), compact_id(0, 7)},
                              {{compact_id(3, 1)}},
                              {{compact_id(0x123456, 1)}}},
                      props);
    const auto entries = table_entries(stored);
    // Only the index of each ID is listed, not its number, and repeats stay: 5 appears once for
    // each of its two references.
    ASSERT_TRUE(entries.has_value()) << entries.error();
    // The nested set's reference comes after the root's, though it lies between them in the stream.
    EXPECT_EQ(*entries, (std::vector<std::uint32_t>{5, 5, 3, 0x123456, 0}));
    EXPECT_EQ(table_entries(std::vector<std::uint8_t>{1}).error(),
              (Error{FormatKind::Truncated, 0}));
}

TEST(CompactIds, LowestIndexAndNumberLimit) {
    const revisions::Guid g{1, 2, 3};
    const revisions::Guid h{9};
    const revisions::GlobalIdTable table = {{0, h}, {3, g}, {7, g}};
    // g is held under 3 and 7, and the lower index is chosen. 255 is the largest number that fits
    // in the 8 bits a CompactID has for it.
    EXPECT_EQ(compact(g, 255, table), compact_id(3, 255));
    EXPECT_EQ(compact(h, 0, table), compact_id(0, 0));
    EXPECT_EQ(compact(g, 256, table).error(), (Error{WriteKind::ExtensionExceedsCompactId, 0}));
    EXPECT_EQ(compact(revisions::Guid{}, 1, table).error(),
              (Error{WriteKind::IdentityAbsentFromIdTable, 0}));
    // Both faults apply, an absent GUID and a number above 255. The lookup is done first, so
    // absence is what gets reported.
    EXPECT_EQ(compact(revisions::Guid{}, 256, {}).error(),
              (Error{WriteKind::IdentityAbsentFromIdTable, 0}));
}

}  // namespace
}  // namespace onestore::write
