/*
 * Pins the JSON form of a page Image: which members are written and how, which may be left out,
 * and how wrong shapes are refused. Images built in code go through write_image and come back
 * through read_image by way of text, bytes and a tree, while literal texts cover defaults and
 * refusals. The ID text and the image from plain() carry the same identity, which the literal
 * reads depend on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// Generic in the input type so that read_everywhere and the expect helpers can apply it to
// different readers.
const auto IMAGE = [](auto& in) { return read_image(in); };

// Already includes its JSON quotes, 42 bytes in all, so the cases below can splice it in directly;
// their columns depend on that length.
const std::string ID = "\"{00000100-0000-0000-0000-000000000000},3\"";

// Only the identity is set. Whatever else a literal text leaves out must therefore come back as
// the Image default.
Image plain() {
    Image m;
    m.id = json::parse_identity("{00000100-0000-0000-0000-000000000000},3").value();
    return m;
}

// Copies the payload out so that bytes are compared by value, and keeps a null payload (nullopt)
// apart from an empty one (an empty vector).
std::optional<std::vector<std::uint8_t>> content(const Payload& p) {
    if (!p) return std::nullopt;
    return std::vector<std::uint8_t>(p->begin(), p->end());
}

TEST(ImageJson, WritesAndReadsBackInEveryCarrier) {
    Image full = plain();
    full.layout.max_width = 300;
    full.size = Size{640, 480};
    full.bytes = own_payload(
        std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
    // Present but empty: it must be written as "" and come back as an empty payload rather than a
    // null one.
    full.display = own_payload({});
    full.alt = "A cat";
    full.background = true;
    // The second entry has no bytes, which checks that an empty list survives as [] beside a
    // filled one.
    full.printout = Printout{3, {{0x14001C3F, {1, 2}}, {7, {}}}};
    full.tags.push_back({});
    full.link = "https://example.org/";
    full.text = Recognized{"", {}};
    const std::string text = compact([&](json::Writer& out) { write_image(out, full); });
    // Whole sizes still get a decimal part, payloads become base64 (four bytes give iVBORw==),
    // while the printout's stored bytes are plain number arrays and its ids are decimal:
    // 0x14001C3F is 335551551.
    EXPECT_NE(text.find("\"size\":[640.0,480.0],\"bytes\":\"iVBORw==\",\"display\":\"\",\"alt\":"
                        "\"A cat\",\"background\":true,\"printout\":{\"page\":3,\"stored\":[["
                        "335551551,[1,2]],[7,[]]]}"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(",\"link\":\"https://example.org/\",\"text\":{\"text\":\"\","
                               "\"stored\":[]}}"))
        << text;
    // The plain image covers absent members and the full one covers present members.
    for (const Image& m : {plain(), full}) {
        const std::string written = compact([&](json::Writer& out) { write_image(out, m); });
        const auto r = testing::read_everywhere(written, IMAGE);
        const auto tree = json::write_tree([&](json::Writer& out) { write_image(out, m); });
        ASSERT_TRUE(tree.has_value());
        const auto from_tree = read_image(*tree);
        // Four reads of one image: three start from the written text, and the last from a tree
        // written directly, without text in between.
        for (const auto* read : {&r.text, &r.bytes, &*r.tree, &from_tree}) {
            ASSERT_TRUE(read->has_value()) << read->error();
            EXPECT_EQ(**read, m);
            // Payload contents are checked on their own, so the test does not depend on what Image
            // equality makes of two separately owned buffers.
            EXPECT_EQ(content((*read)->bytes), content(m.bytes));
            EXPECT_EQ(content((*read)->display), content(m.display));
        }
    }
    // A non-finite size is refused: written as null it could not be read back.
    Image odd = plain();
    odd.size = Size{std::numeric_limits<float>::infinity(), 2};
    const auto refused = json::write_text([&](json::Writer& out) { write_image(out, odd); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, json::Kind::NonFiniteFloat);
}

TEST(ImageJson, ReadsDefaults) {
    const Image m = plain();
    expect_reads("{\"id\":" + ID + ",\"layout\":{},\"bytes\":null,\"background\":false}", m, IMAGE);
    // Names are case-sensitive: "Alt" is an unknown member and is ignored, so its "x" must not
    // reach alt. An explicit null reads the same as leaving the member out.
    expect_reads("{\"id\":" + ID + ",\"Alt\":\"x\",\"layout\":{},\"bytes\":null,\"alt\":null,"
                 "\"link\":null,\"background\":false}",
                 m, IMAGE);
    // By position these are id, layout, size, bytes, display, alt and background; the four members
    // after background may be missing.
    expect_reads("[" + ID + ",{},null,null,null,null,false]", m, IMAGE);
    expect_reads("[" + ID + ",{},null,null,null,null,false,null,[],null,null]", m, IMAGE);
    Image empty_text = plain();
    // A Recognized with nothing in it is still present, which differs from the absent one in
    // plain().
    empty_text.text = Recognized{};
    expect_reads("{\"id\":" + ID + ",\"layout\":{},\"bytes\":null,\"background\":false,"
                 "\"text\":[\"\",[]]}",
                 empty_text, IMAGE);
}

TEST(ImageJson, RefusesWrongShapes) {
    // A valid image up to its last member, 92 bytes long and left unclosed so that a case can
    // append one more member.
    const std::string head = "{\"id\":" + ID + ",\"layout\":{},\"bytes\":null,\"background\":false";
    // Four elements are given in the first case, yet the length reported is 5. A missing display,
    // at index 4, is tolerated, and the count names alt, at index 5, the first place that has to
    // be filled. With two elements that place is size, index 2, although the named form may omit
    // size.
    expect_refusals(
        {
            {"[" + ID + ",{},null,null]",
             "invalid length 5, expected struct Image with 11 elements at line 1 column 57"},
            {"[" + ID + ",{}]",
             "invalid length 2, expected struct Image with 11 elements at line 1 column 47"},
            {"[" + ID + ",{},null,null,null,null,false,null,[],null,null,1]",
             "trailing characters at line 1 column 92",
             "invalid length 12, expected fewer elements in array"},
            {"{\"id\":" + ID + ",\"layout\":{},\"bytes\":null}",
             "missing field `background` at line 1 column 74"},
            {"{\"layout\":{},\"background\":true}", "missing field `id` at line 1 column 31"},
            {"{\"id\":" + ID + ",\"layout\":{},\"bytes\":null,\"background\":null}",
             "invalid type: null, expected a boolean at line 1 column 91"},
            {"{\"id\":" + ID + ",\"layout\":{},\"bytes\":null,\"bytes\":null,\"background\":false}",
             "duplicate field `bytes` at line 1 column 81", "-"},
            {"{\"id\":" + ID + ",\"layout\":{},\"size\":[null,1],\"bytes\":null,\"background\":false}",
             "invalid type: null, expected f32 at line 1 column 73"},
            {head + ",\"printout\":{}}", "missing field `page` at line 1 column 106"},
            {head + ",\"printout\":{\"page\":1}}", "missing field `stored` at line 1 column 114"},
            {head + ",\"printout\":[]}",
             "invalid length 0, expected struct Printout with 2 elements at line 1 column 106"},
            {head + ",\"text\":[]}",
             "invalid length 0, expected struct Recognized with 2 elements at line 1 column 102"},
            {head + ",\"text\":{\"stored\":[]}}", "missing field `text` at line 1 column 113"},
            {head + ",\"text\":5}",
             "invalid type: integer `5`, expected struct Recognized at line 1 column 101"},
            {head + ",\"text\":[\"t\",[[1]]]}",
             "invalid length 1, expected a tuple of size 2 at line 1 column 109"},
            {head + ",\"text\":[\"t\",[[1,[],3]]]}", "trailing characters at line 1 column 113",
             "invalid length 3, expected fewer elements in array"},
            {head + ",\"text\":[\"t\",{}]}",
             "invalid type: map, expected a sequence at line 1 column 105"},
            {head + ",\"text\":[\"t\",[[1,[256]]]]}",
             "invalid value: integer `256`, expected u8 at line 1 column 113"},
            {head + ",\"text\":[\"t\",[[1,[-1]]]]}",
             "invalid value: integer `-1`, expected u8 at line 1 column 112"},
            {"\"x\"", "invalid type: string \"x\", expected struct Image at line 1 column 3"},
        },
        IMAGE);
}

}  // namespace
}  // namespace onestore::page
