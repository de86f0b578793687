/*
 * Checks how a list of properties becomes the bytes of a property set, and how text becomes a
 * string value. Expected bytes are put together by hand from small word and padding helpers, so a
 * mistake in the encoder is not repeated in the expectation. A second check sends encoded bytes
 * through the parser and compares the result with the list that went in. Input that breaks the
 * encoder's contract ends the program instead of returning an error, so those cases run as death
 * tests.
 */
#include "onestore/write/properties.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/properties/property_sets.hpp"
#include "onestore/tests/support/property_builder.hpp"

namespace onestore::create {
namespace {

namespace type = properties::type;
using store::Error;
using testing::append_u32;
using testing::compact_id;
using testing::concat;
using testing::padded;
using testing::prid;
using testing::u16_bytes;
using testing::words;

// The name is printed on failure, since a mismatch between byte vectors alone would not say which
// case it was.
struct Encoding {
    const char* name;
    PropertyList list;
    ByteVector expected;
};

TEST(NewPropertySets, EncodeByteExact) {
    // Each kind of reference gets a different compact ID, so an ID written to the wrong stream
    // shows up in the bytes.
    const auto object_id = words({compact_id(1, 1)});
    const auto space_id = words({compact_id(2, 1)});
    const auto context_id = words({compact_id(3, 1)});
    // The expected order is stream headers with their IDs, a 16-bit property count, the property
    // IDs, the values, then padding. A header holds its number of IDs in the low bits: 0x80000003
    // means three IDs, with bit 31 saying that no space stream follows. Bit 30 says that a further
    // stream does. An array of references leaves only its length among the values, a single
    // reference leaves nothing there, and a Bool lives in its property ID.
    const std::vector<Encoding> cases = {
        // The smallest set: the object header alone, no properties, padded to 8.
        {"empty list", {}, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
        {"one context ID writes three headers",
         {{prid(type::CONTEXT_ID, 5), context_id}},
         padded(concat({words({0x40000000, 0x40000000, 0x00000001}), context_id, u16_bytes(1),
                        words({prid(type::CONTEXT_ID, 5)})}))},
        {"one space ID writes two plain headers",
         {{prid(type::SPACE_ID, 5), space_id}},
         padded(concat({words({0x00000000, 0x00000001}), space_id, u16_bytes(1),
                        words({prid(type::SPACE_ID, 5)})}))},
        {"object references only: one header with bit 31",
         {{prid(type::OBJECT_ID, 1), object_id},
          {prid(type::OBJECT_IDS, 2), concat({object_id, space_id})}},
         padded(concat({words({0x80000003}), object_id, object_id, space_id, u16_bytes(2),
                        words({prid(type::OBJECT_ID, 1), prid(type::OBJECT_IDS, 2), 2})}))},
        {"scalars keep their order, Bool bit and widths",
         {{prid(type::FOUR_BYTES, 9), words({0x11223344})},
          {prid(type::BOOL, 3, true), {}},
          {prid(type::ONE_BYTE, 4), {0xAB}},
          {prid(type::TWO_BYTES, 5), {0x01, 0x02}},
          {prid(type::EIGHT_BYTES, 6), words({1, 2})},
          {prid(type::NO_DATA, 7), {}},
          {prid(type::LENGTH_PREFIXED, 8), {0x41, 0x00, 0x00, 0x00}}},
         padded(concat(
             {words({0x80000000}),
              u16_bytes(7),
              words({prid(type::FOUR_BYTES, 9), prid(type::BOOL, 3, true), prid(type::ONE_BYTE, 4),
                     prid(type::TWO_BYTES, 5), prid(type::EIGHT_BYTES, 6), prid(type::NO_DATA, 7),
                     prid(type::LENGTH_PREFIXED, 8), 0x11223344}),
              {0xAB, 0x01, 0x02},
              words({1, 2}),
              words({4, 0x41})}))},
        {"empty arrays of every kind still count",
         {{prid(type::OBJECT_IDS, 1), {}},
          {prid(type::SPACE_IDS, 2), {}},
          {prid(type::CONTEXT_IDS, 3), {}}},
         padded(concat({words({0x80000000}), u16_bytes(3),
                        words({prid(type::OBJECT_IDS, 1), prid(type::SPACE_IDS, 2),
                               prid(type::CONTEXT_IDS, 3), 0, 0, 0})}))},
        {"each stream in reading order",
         {{prid(type::CONTEXT_ID, 1), context_id},
          {prid(type::OBJECT_ID, 2), object_id},
          {prid(type::SPACE_IDS, 3), concat({space_id, context_id})}},
         padded(concat({words({0x40000001}), object_id, words({0x40000002}), space_id, context_id,
                        words({1}), context_id, u16_bytes(3),
                        words({prid(type::CONTEXT_ID, 1), prid(type::OBJECT_ID, 2),
                               prid(type::SPACE_IDS, 3), 2})}))},
    };
    for (const auto& c : cases) {
        const auto encoded = properties(c.list);
        // Stops before the result is dereferenced, since a failed encoding holds no bytes to
        // compare.
        ASSERT_TRUE(encoded.has_value()) << c.name << ": " << encoded.error();
        EXPECT_EQ(*encoded, c.expected) << c.name;
        EXPECT_EQ(encoded->size() % 8, 0u) << c.name;
    }
}

// What the encoder writes, the reader reads back as given: values, IDs per stream, order.
TEST(NewPropertySets, ReadBackAsGiven) {
    // Mixes byte values, a Bool and references to two streams, so the reader must hand each
    // property the right IDs from the right stream.
    const PropertyList list = {
        {prid(type::LENGTH_PREFIXED, 0x1D75), string("Ada Lovelace")},
        {prid(type::OBJECT_IDS, 0x1C20), words({compact_id(0, 1), compact_id(4, 9)})},
        {prid(type::BOOL, 0x1D7A, false), {}},
        {prid(type::CONTEXT_IDS, 0x77), words({compact_id(7, 2)})},
        {prid(type::OBJECT_ID, 0x1D79), words({compact_id(5, 255)})},
    };
    const auto encoded = properties(list);
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    const auto parsed = properties::PropertySets::parse(*encoded);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->sets.size(), 1u);
    const auto& root = parsed->sets[0];
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(root.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(root[i].id, list[i].id) << i;
        // Stays empty when the property holds neither bytes nor references, which matches the
        // empty value given for the Bool.
        ByteVector value;
        if (const auto* bytes = std::get_if<properties::ByteValue>(&root[i].value)) {
            value.assign(bytes->bytes.begin(), bytes->bytes.end());
        } else if (const auto* refs = std::get_if<properties::References>(&root[i].value)) {
            value.assign(refs->ids.begin(), refs->ids.end());
        }
        EXPECT_EQ(value, list[i].value) << i;
    }
    // The bytes alone do not show which stream an ID was read from, so the stream is checked
    // separately for the object list and the context list.
    EXPECT_EQ(std::get<properties::References>(root[1].value).stream,
              properties::ReferenceStream::Objects);
    EXPECT_EQ(std::get<properties::References>(root[3].value).stream,
              properties::ReferenceStream::Contexts);
}

TEST(NewPropertySetsDeathTest, ContractBreachesEndTheProgram) {
    // This style runs the test program afresh for each death check, instead of only forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument is a pattern matched against the error output, so each check also proves
    // which rule ended the program. Here three bytes are given for a value of four.
    EXPECT_DEATH((void)properties({{prid(type::FOUR_BYTES, 1), {1, 2, 3}}}), "fixed-size value");
    EXPECT_DEATH((void)properties({{prid(type::OBJECT_ID, 1), words({1, 2})}}), "single reference");
    EXPECT_DEATH((void)properties({{prid(type::SET_ARRAY, 1), words({0})}}),
                 "scalars and references");
    // 0x10000 is 65,536 properties, one more than the 16-bit property count can hold.
    EXPECT_DEATH((void)properties(PropertyList(0x10000, {prid(type::NO_DATA, 1), {}})),
                 "65,535 properties");
}

TEST(StringValues, Utf16WithTerminator) {
    // Text comes in as UTF-8 and goes out as little-endian UTF-16 with a two-byte zero at the end.
    // For U+1F600, taking away 0x10000 leaves 0xF600. Its upper ten bits, 0x3D, give 0xD83D and
    // its lower ten, 0x200, give 0xDE00, stored as 3D D8 00 DE.
    const struct {
        const char* text;
        ByteVector expected;
    } cases[] = {
        {"", {0x00, 0x00}},
        {"A", {0x41, 0x00, 0x00, 0x00}},
        {"\xC3\xA9", {0xE9, 0x00, 0x00, 0x00}},                      // é
        {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}},  // U+1F600, a pair
        {"Calibri", {0x43, 0, 0x61, 0, 0x6C, 0, 0x69, 0, 0x62, 0, 0x72, 0, 0x69, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(string(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace onestore::create
