/*
 * Pins down how an extended GUID, sixteen stored bytes plus a 32-bit number, is printed, read
 * back, ordered, hashed and exchanged as JSON. The display string ties these together: to_string
 * makes it, from_str reads it with hex digits in either case, and the JSON form is that same
 * string. Ordering and the debug form use the stored bytes instead, whose first three groups run
 * backwards compared with the text.
 */
#include "onestore/exguid/exguid.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "onestore/json/error.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {
namespace {

// The first three groups are stored little-endian, so 33 22 11 00 prints as 00112233, while the
// last eight bytes print in stored order.
const Guid SAMPLE = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr const char* SAMPLE_TEXT = "{00112233-4455-6677-8899-AABBCCDDEEFF},7";
constexpr const char* ZERO_TEXT = "{00000000-0000-0000-0000-000000000000},0";

TEST(ExGuid, DisplayFormPutsGroupsInTextOrder) {
    EXPECT_EQ((ExGuid{SAMPLE, 7}).to_string(), SAMPLE_TEXT);
    EXPECT_EQ(ExGuid{}.to_string(), ZERO_TEXT);
    // The largest number has to print as unsigned; a signed conversion would give -1.
    EXPECT_EQ((ExGuid{SAMPLE, 4294967295u}).to_string(),
              "{00112233-4455-6677-8899-AABBCCDDEEFF},4294967295");
}

struct Accepted {
    const char* text;
    ExGuid expected;
};

TEST(ExGuid, FromStrAcceptsTheDisplayFormInEitherCase) {
    const Accepted cases[] = {
        {SAMPLE_TEXT, ExGuid{SAMPLE, 7}},
        {"{00112233-4455-6677-8899-aabbccddeeff},7", ExGuid{SAMPLE, 7}},
        {"{00112233-4455-6677-8899-AaBbCcDdEeFf},0", ExGuid{SAMPLE, 0}},
        {ZERO_TEXT, ExGuid{}},
        {"{00112233-4455-6677-8899-AABBCCDDEEFF},4294967295", ExGuid{SAMPLE, 4294967295u}},
    };
    for (const auto& c : cases) {
        const auto id = ExGuid::from_str(c.text);
        // Stops the test before the dereference below, which is undefined on a result without a
        // value.
        ASSERT_TRUE(id.has_value()) << c.text;
        EXPECT_EQ(*id, c.expected) << c.text;
    }
    // Reading and printing again turns lower-case digits into upper case, so equal values share
    // one text.
    EXPECT_EQ(ExGuid::from_str("{00112233-4455-6677-8899-aabbccddeeff},7")->to_string(),
              SAMPLE_TEXT);
}

TEST(ExGuid, FromStrRefusesEveryOtherText) {
    // The number must be plain decimal without sign, blank or leading zero, and must fit 32 bits:
    // 4294967296 is one too many. Whatever part of the text is wrong, the refusal is the same
    // error with offset 0.
    const char* refused[] = {
        "{00000000-0000-0000-0000-000000000000},1",  // zero GUID, nonzero number
        "{00112233-4455-6677-8899-AABBCCDDEEFF},4294967296",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},01",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},+7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF}, 7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},7 ",
        " {00112233-4455-6677-8899-AABBCCDDEEFF},7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},",
        "{00112233-4455-6677-8899-AABBCCDDEEFF}",
        "00112233-4455-6677-8899-AABBCCDDEEFF,7",
        "(00112233-4455-6677-8899-AABBCCDDEEFF),7",
        "{00112233_4455-6677-8899-AABBCCDDEEFF},7",
        "{00112233-4455-6677-8899_AABBCCDDEEFF},7",
        "{0011223G-4455-6677-8899-AABBCCDDEEFF},7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},-1",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},7,8",
        "{00112233-4455-6677-8899-AABBCCDDEEF\xC3\xA9},7",
        "",
        ",",
    };
    for (const char* text : refused) {
        const auto id = ExGuid::from_str(text);
        ASSERT_FALSE(id.has_value()) << text;
        EXPECT_EQ(id.error(), (store::Error{store::FormatKind::InvalidExGuid, 0})) << text;
        EXPECT_EQ(id.error().to_string(), "Invalid extended GUID at byte 0x0");
    }
}

TEST(ExGuid, OrdersByStoredBytesNotByText) {
    Guid low{};  // text {00000100-...}: stored 00 01 00 00
    low[1] = 0x01;
    Guid high{};  // text {00000001-...}: stored 01 00 00 00
    high[0] = 0x01;
    const ExGuid a{low, 9};
    const ExGuid b{high, 0};
    // Byte 0 decides, 0x00 in a against 0x01 in b, although the text order is the opposite. The
    // numbers 9 and 0 show that n counts only between equal GUIDs.
    EXPECT_LT(a, b);
    EXPECT_GT(a.to_string(), b.to_string());
    EXPECT_LT((ExGuid{low, 1}), (ExGuid{low, 2}));
    Guid unsigned_byte{};
    unsigned_byte[0] = 0x80;  // compared unsigned: after 0x01
    EXPECT_LT(b, (ExGuid{unsigned_byte, 0}));

    std::map<ExGuid, int> ordered{{b, 2}, {a, 1}, {ExGuid{}, 0}};
    std::vector<int> order;
    for (const auto& [id, value] : ordered) order.push_back(value);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ExGuid, EqualityAndHashCoverBothFields) {
    const ExGuid a{SAMPLE, 1};
    const ExGuid b{SAMPLE, 2};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (ExGuid{SAMPLE, 1}));
    // Unequal values may share a hash in general; that this pair differs shows that the number
    // takes part in it.
    EXPECT_NE(std::hash<ExGuid>{}(a), std::hash<ExGuid>{}(b));
    EXPECT_EQ(std::hash<ExGuid>{}(a), std::hash<ExGuid>{}(ExGuid{SAMPLE, 1}));
}

TEST(ExGuid, DebugFormListsTheStoredBytes) {
    EXPECT_EQ((ExGuid{SAMPLE, 7}).debug(),
              "ExGuid { guid: [51, 34, 17, 0, 85, 68, 119, 102, 136, 153, 170, 187, 204, 221, 238, "
              "255], n: 7 }");
}

TEST(ExGuid, JsonFormIsTheDisplayString) {
    const ExGuid id{SAMPLE, 7};
    EXPECT_EQ(id.serialize(), nlohmann::json(SAMPLE_TEXT));
    nlohmann::json keyed = {{id.to_string(), 1}};
    EXPECT_TRUE(keyed.contains(SAMPLE_TEXT));
    // Covers the implicit conversion to JSON, beside the explicit serialize call above.
    nlohmann::json converted = id;
    EXPECT_EQ(converted, nlohmann::json(SAMPLE_TEXT));

    const auto back =
        ExGuid::deserialize(nlohmann::json("{00112233-4455-6677-8899-aabbccddeeff},7"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, id);
}

TEST(ExGuid, JsonReadingRefusesOtherValues) {
    const auto number = ExGuid::deserialize(nlohmann::json(7));
    ASSERT_FALSE(number.has_value());
    EXPECT_EQ(number.error().message, "invalid type: integer `7`, expected a string");

    // The last group is missing. The value is a string, so it passes the type check and the
    // message comes from the GUID parser.
    const auto malformed = ExGuid::deserialize(nlohmann::json("{00112233-4455-6677-8899},7"));
    ASSERT_FALSE(malformed.has_value());
    EXPECT_EQ(malformed.error().message, "Invalid extended GUID at byte 0x0");
}

}  // namespace
}  // namespace onestore::revisions
