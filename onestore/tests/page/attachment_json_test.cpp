/*
 * Pins down the JSON form of payloads, attachments, recordings and unsupported objects: the text
 * written, the spellings accepted, and the message and column of refusals. Values go out as text,
 * through a capped sink or as a tree, and come back through small reader lambdas handed to the
 * shared helpers. A payload can be absent or present but empty, and the two must stay distinct on
 * the way, so payloads are compared through Bytes. Expected columns follow from the exact length
 * of the test texts, so changing a shared string shifts them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "base/result/try.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// The readers are generic lambdas, so one reader works on whatever input type a helper hands it.
const auto PAYLOAD = [](auto& in) { return payload::deserialize(in); };
const auto ATTACHMENT = [](auto& in) { return read_attachment(in); };
const auto RECORDING = [](auto& in) { return read_recording(in); };
const auto UNSUPPORTED = [](auto& in) { return read_unsupported(in); };
const auto UNSUPPORTED_LIST = [](auto& in) { return read_unsupported_list(in); };

Payload bytes(std::vector<std::uint8_t> b) {
    return own_payload(std::move(b));
}

// Payload equality by content, absent apart from empty.
struct Bytes {
    // Holds nullopt for a null payload and an empty vector for one present without bytes, so the
    // defaulted == tells the two apart.
    std::optional<std::vector<std::uint8_t>> value;
    explicit Bytes(const Payload& p) {
        if (p) value = std::vector<std::uint8_t>(p->begin(), p->end());
    }
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

// Lets a failed expectation print a readable value. It shows the length alone, so two payloads of
// equal length but different content print alike.
std::ostream& operator<<(std::ostream& out, const Bytes& b) {
    return out << (b.value ? std::to_string(b.value->size()) + " bytes" : "absent");
}

// Wraps the decoded payload in Bytes, so that expect_reads compares content; a decoding error is
// passed on unchanged by ASSIGN_OR_RETURN.
const auto PAYLOAD_BYTES = [](auto& in) -> std::expected<Bytes, json::Error> {
    ASSIGN_OR_RETURN(auto p, payload::deserialize(in));
    return Bytes(p);
};

std::string written_payload(const Payload& p) {
    return compact([&](json::Writer& out) { payload::serialize(out, p); });
}

// Three bytes become four characters, and a partial last group is padded to four: 767 bytes make
// 256 groups and 1024 characters ending in one "=", while 769 make 257 groups and 1028 characters
// ending in two. The lengths sit around 768 and 1536, multiples of three that need no padding.
TEST(PayloadJson, WritesPaddedBase64InChunks) {
    struct Case {
        std::size_t length;
        std::size_t characters;
        std::string tail;
    };
    for (const auto& c : std::vector<Case>{{0, 0, ""},
                                           {1, 4, "=="},
                                           {2, 4, "="},
                                           {3, 4, ""},
                                           {767, 1024, "="},
                                           {768, 1024, ""},
                                           {769, 1028, "=="},
                                           {1536, 2048, ""},
                                           {1537, 2052, "=="}}) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> data(c.length);
        // The cast wraps modulo 256, so index 37 gives 259 - 256 = 3. Since 7 is odd, all 256 byte
        // values appear before the pattern repeats.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        const std::string text = written_payload(bytes(data));
        // The two extra characters are the JSON quotes.
        ASSERT_EQ(text.size(), c.characters + 2);
        const std::string inner = text.substr(1, text.size() - 2);
        // The first "=" must open the tail. For one byte that is index 4 - 2 = 2; a piece padded
        // on its own in the middle of the text would put one earlier.
        EXPECT_EQ(inner.find('='),
                  c.tail.empty() ? std::string::npos : inner.size() - c.tail.size());
        EXPECT_EQ(inner, base::base64::encode(data));
        expect_reads(text, Bytes(bytes(data)), PAYLOAD_BYTES);
        // The tree holds the string itself, without quotes, so it is compared with the inner text.
        const auto tree = json::write_tree([&](json::Writer& out) { payload::serialize(out, bytes(data)); });
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(tree->get<std::string>(), inner);
    }
    EXPECT_EQ(written_payload(bytes({'M', 'a', 'n'})), "\"TWFu\"");
    // The bits of FB FF split into 62, 63 and 60, which are "+", "/" and "8". This pins the
    // standard alphabet and shows that the slash is written without a JSON escape.
    EXPECT_EQ(written_payload(bytes({0xFB, 0xFF})), "\"+/8=\"");
    EXPECT_EQ(written_payload(nullptr), "null");
    EXPECT_EQ(written_payload(bytes({})), "\"\"");
}

TEST(PayloadJson, AbsentAndEmptyStayApart) {
    expect_reads("null", Bytes(nullptr), PAYLOAD_BYTES);
    expect_reads("\"\"", Bytes(bytes({})), PAYLOAD_BYTES);
    // The byte 0x41 fills one symbol with 010000 and leaves 01, which is filled up to 010000
    // again: hence "QQ" and two padding characters.
    expect_reads("\"QQ==\"", Bytes(bytes({'A'})), PAYLOAD_BYTES);
    expect_reads("\"QUI=\"", Bytes(bytes({'A', 'B'})), PAYLOAD_BYTES);
    expect_reads("\"QUJD\"", Bytes(bytes({'A', 'B', 'C'})), PAYLOAD_BYTES);
    // An escape resolves before decoding.
    expect_reads("\"Q\\u0051==\"", Bytes(bytes({'A'})), PAYLOAD_BYTES);
}

// Offsets in the messages count bytes of the string after JSON escapes are resolved, while columns
// count bytes of the raw text. The escaped newline is thus one symbol, 10, at offset 2, yet takes
// two columns, and the two-byte letter puts its closing quote at column 7. A last symbol must
// leave its unused bits zero: "R" is 010001, and its low four bits belong to no byte, so "QR==" is
// refused where "QQ==" is read.
TEST(PayloadJson, DecodesStrictlyWithTheDecodersMessages) {
    expect_refusals(
        {
            {"\"QQ\"", "Invalid padding at line 1 column 4"},
            {"\"QUI\"", "Invalid padding at line 1 column 5"},
            {"\"QQ=\"", "Invalid padding at line 1 column 5"},
            {"\"QR==\"",
             "Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001. at line 1 column 6"},
            {"\"QUJ=\"",
             "Invalid last symbol 0x4a ('J') at offset 2, decoded as 0b00001001. at line 1 column 6"},
            {"\"QU\\nI=\"", "Invalid symbol 10, offset 2. at line 1 column 8"},
            {"\"QU-_\"", "Invalid symbol 45, offset 2. at line 1 column 6"},
            {"\"QU I\"", "Invalid symbol 32, offset 2. at line 1 column 6"},
            {"\"\xC3\xA9QQ=\"", "Invalid symbol 195, offset 0. at line 1 column 7"},
            {"\"Q\"", "Invalid input length: 1 at line 1 column 3"},
            {"\"QUJDR\"", "Invalid input length: 5 at line 1 column 7"},
            {"\"=\"", "Invalid symbol 61, offset 0. at line 1 column 3"},
            {"\"Q===\"", "Invalid symbol 61, offset 1. at line 1 column 6"},
            {"\"QQ===\"", "Invalid symbol 61, offset 2. at line 1 column 7"},
            {"\"QQ=A\"", "Invalid symbol 61, offset 2. at line 1 column 6"},
            {"\"QUJD=\"", "Invalid symbol 61, offset 4. at line 1 column 7"},
            {"\"QQ==QUJD\"", "Invalid symbol 61, offset 2. at line 1 column 10"},
            {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
            {"[]", "invalid type: sequence, expected a string at line 1 column 0"},
            {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
        },
        PAYLOAD);
}

TEST(PayloadJson, EveryLengthRoundTrips) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(28);
    // The step grows with the length: 0 to 16 are tried one by one, then 18, 20 and so on, with
    // steps of 63 or more from length 1000. Short lengths, where the padding cases lie close
    // together, get the densest cover.
    for (std::size_t length = 0; length < 1600; length += 1 + length / 16) {
        std::vector<std::uint8_t> data(length);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        const auto decoded = base::base64::decode(base::base64::encode(data));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, data);
        // Stricter than equal content: the decoder must reserve exactly the decoded size, with no
        // spare room for padding.
        EXPECT_EQ(decoded->capacity(), length);
    }
}

// The smallest attachment the tests share: an identity and a filename, everything else left at its
// default. The expected texts spell out both values, so a change here must be made there too.
Attachment attachment() {
    Attachment a;
    a.id = json::parse_identity("{00000100-0000-0000-0000-000000000000},3").value();
    a.filename = "talk.m4a";
    return a;
}

// The identity from attachment() with its JSON quotes included, ready to be spliced in as a value.
// It is 42 characters long, and the columns expected below count on that.
const std::string ID = "\"{00000100-0000-0000-0000-000000000000},3\"";
const std::string LAYOUT_NULLS =
    "{\"x\":null,\"y\":null,\"max_width\":null,\"width_set_by_user\":null,\"max_height\":null,"
    "\"reserved_width\":null}";

// Attachment equality ignores the payloads; these compare them too.
void expect_same(const Attachment& a, const Attachment& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(Bytes(a.bytes), Bytes(b.bytes));
    EXPECT_EQ(Bytes(a.preview), Bytes(b.preview));
}

// Takes one attachment through the carriers: compact text read by read_everywhere, a capped sink
// that must hold the same text, and a tree read back directly. Payloads are compared on each read.
void round_trip(const Attachment& a) {
    const std::string text = compact([&](json::Writer& out) { write_attachment(out, a); });
    const auto r = testing::read_everywhere(text, ATTACHMENT);
    for (const auto* read : {&r.text, &r.bytes, &*r.tree}) {
        // Must hold before the double dereference below, which goes through the pointer and then
        // the expected value. A failure here leaves this helper but not the calling test.
        ASSERT_TRUE(read->has_value()) << read->error();
        expect_same(**read, a);
    }
    json::CappedSink sink;
    json::TextWriter capped(sink);
    write_attachment(capped, a);
    ASSERT_TRUE(capped.result().has_value());
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), text);
    const auto tree = json::write_tree([&](json::Writer& out) { write_attachment(out, a); });
    ASSERT_TRUE(tree.has_value());
    const auto back = read_attachment(*tree);
    ASSERT_TRUE(back.has_value()) << back.error();
    expect_same(*back, a);
}

// The first expectation fixes the whole text, absent fields included: they are written as null,
// and tags as an empty array, rather than left out.
TEST(AttachmentJson, WritesEveryKeyInOrder) {
    EXPECT_EQ(compact([](json::Writer& out) { write_attachment(out, attachment()); }),
              "{\"id\":" + ID + ",\"filename\":\"talk.m4a\",\"source_path\":null,\"size\":null,"
              "\"layout\":" + LAYOUT_NULLS + ",\"bytes\":null,\"preview\":null,\"recording\":null,"
              "\"tags\":[]}");
    Attachment full = attachment();
    full.source_path = "C:\\talks\\talk.m4a";
    // Size is written as a two-element array, and a whole number keeps its fraction, so 32 becomes
    // 32.0.
    full.size = Size{32, 48.5F};
    full.layout.x = 1.5F;
    full.bytes = bytes({1, 2, 3, 4});
    // Present but empty, so it must be written as "" while an absent preview is null.
    full.preview = bytes({});
    full.recording = Recording{{}, 1, std::nullopt};
    full.tags.push_back({});
    const std::string text = compact([&](json::Writer& out) { write_attachment(out, full); });
    EXPECT_NE(text.find("\"size\":[32.0,48.5]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"bytes\":\"AQIDBA==\",\"preview\":\"\",\"recording\":{\"id\":[0,0,0,0,0,0,"
                        "0,0,0,0,0,0,0,0,0,0],\"kind\":1,\"duration_ms\":null}"),
              std::string::npos)
        << text;
    round_trip(attachment());
    round_trip(full);
    full.recording->duration_ms = 61000;
    // A payload of 2000 bytes encodes to 667 groups, 2668 characters, so the last round trip also
    // covers a long one.
    full.bytes = bytes(std::vector<std::uint8_t>(2000, 0xAB));
    round_trip(full);
}

TEST(AttachmentJson, ReadsDefaultsAndArrayForms) {
    const Attachment plain = attachment();
    // Fields left out here take their defaults. Bytes and preview are spelt as null on purpose,
    // since leaving either out is refused.
    expect_reads("{\"id\":" + ID + ",\"filename\":\"talk.m4a\",\"bytes\":null,\"preview\":null}",
                 plain, ATTACHMENT);
    // Keys may come in any order, and an unknown one is skipped together with its nested value.
    expect_reads("{\"x\":{\"y\":[1]},\"preview\":null,\"bytes\":null,\"filename\":\"talk.m4a\",\"id\":" +
                     ID + ",\"source_path\":null,\"size\":null,\"recording\":null}",
                 plain, ATTACHMENT);
    // In the array form position decides the field. The ninth element, tags, may be missing; the
    // eight before it are given.
    expect_reads("[" + ID + ",\"talk.m4a\",null,null,{},null,null,null]", plain, ATTACHMENT);
    expect_reads("[" + ID + ",\"talk.m4a\",null,null,{},null,null,null,[]]", plain, ATTACHMENT);
    // Equality ignores payloads, so present-but-empty is checked apart.
    const auto r = json::read_text("{\"id\":" + ID + ",\"filename\":\"f\",\"bytes\":\"\",\"preview\":null}",
                                   ATTACHMENT);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(Bytes(r->bytes), Bytes(bytes({})));
    EXPECT_EQ(Bytes(r->preview), Bytes(nullptr));
}

TEST(AttachmentJson, RefusesWrongShapes) {
    // Carries the shared start of the object cases. It is 63 characters long: 6 before the
    // identity, 42 for it and 15 for the filename. Adding the 16 of the preview member gives
    // column 79 in the first case.
    const std::string head = "{\"id\":" + ID + ",\"filename\":\"f\"";
    // For a short array the reported length is the position of the first element that cannot be
    // defaulted, not the count given. Four elements run out at layout, index 4, which has a
    // default, so the refusal names 5, the index of bytes; three elements stop at size, index 3.
    expect_refusals(
        {
            {head + ",\"preview\":null}", "missing field `bytes` at line 1 column 79"},
            {head + ",\"bytes\":null}", "missing field `preview` at line 1 column 77"},
            {"{\"bytes\":null,\"preview\":null}", "missing field `id` at line 1 column 29"},
            {"{\"id\":" + ID + ",\"bytes\":null,\"preview\":null}",
             "missing field `filename` at line 1 column 77"},
            {"[" + ID + ",\"f\",null,null]",
             "invalid length 5, expected struct Attachment with 9 elements at line 1 column 58"},
            {"[" + ID + ",\"f\",null]",
             "invalid length 3, expected struct Attachment with 9 elements at line 1 column 53"},
            {"[" + ID + ",\"f\",null,null,{},null,null]",
             "invalid length 7, expected struct Attachment with 9 elements at line 1 column 71"},
            {"[" + ID + ",\"f\",null,null,{},null,null,null,[],1]",
             "trailing characters at line 1 column 80",
             "invalid length 10, expected fewer elements in array"},
            {head + ",\"filename\":\"g\",\"bytes\":null,\"preview\":null}",
             "duplicate field `filename` at line 1 column 74", "-"},
            {head + ",\"size\":[1],\"bytes\":null,\"preview\":null}",
             "invalid length 1, expected an array of length 2 at line 1 column 74"},
            {head + ",\"size\":[1,2,3],\"bytes\":null,\"preview\":null}",
             "trailing characters at line 1 column 77",
             "invalid length 3, expected fewer elements in array"},
            {head + ",\"bytes\":\"QQ\",\"preview\":null}", "Invalid padding at line 1 column 76"},
            {head + ",\"bytes\":5,\"preview\":null}",
             "invalid type: integer `5`, expected a string at line 1 column 73"},
            {"\"talk.m4a\"",
             "invalid type: string \"talk.m4a\", expected struct Attachment at line 1 column 10"},
            {"{\"id\":\"x\",\"filename\":\"f\",\"bytes\":null,\"preview\":null}",
             "Invalid extended GUID at byte 0x0 at line 1 column 9"},
        },
        ATTACHMENT);
}

TEST(RecordingJson, ReadsAndRefuses) {
    const std::string zeros = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
    // The object form may leave out duration_ms, while the array form needs all three elements:
    // the two-element array below is refused.
    expect_reads("{\"id\":" + zeros + ",\"kind\":2}", Recording{{}, 2, std::nullopt}, RECORDING);
    expect_reads("[" + zeros + ",2,7]", Recording{{}, 2, 7}, RECORDING);
    // Kind is read as a plain number, so 9 is accepted as it stands.
    expect_reads("{\"kind\":9,\"id\":" + zeros + ",\"duration_ms\":null,\"x\":1}",
                 Recording{{}, 9, std::nullopt}, RECORDING);
    expect_refusals(
        {
            {"[" + zeros + ",2]",
             "invalid length 2, expected struct Recording with 3 elements at line 1 column 37"},
            {"{\"kind\":1}", "missing field `id` at line 1 column 10"},
            {"{\"id\":" + zeros + "}", "missing field `kind` at line 1 column 40"},
            {"{\"id\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],\"kind\":1}",
             "invalid length 15, expected an array of length 16 at line 1 column 37"},
            {"{\"id\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],\"kind\":1}",
             "trailing characters at line 1 column 40",
             "invalid length 17, expected fewer elements in array"},
            {"{\"id\":[300,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],\"kind\":1}",
             "invalid value: integer `300`, expected u8 at line 1 column 10"},
            {"{\"id\":" + ID + ",\"kind\":1}",
             "invalid type: string \"{00000100-0000-0000-0000-000000000000},3\", expected an array "
             "of length 16 at line 1 column 48"},
            {"5", "invalid type: integer `5`, expected struct Recording at line 1 column 1"},
        },
        RECORDING);
}

TEST(UnsupportedJson, ReadsWritesAndRefuses) {
    Unsupported u;
    u.id = attachment().id;
    // Written in decimal: 6 * 65536 + 53 = 393269.
    u.jcid = 0x60035;
    u.layout.y = 2;
    const std::string text = compact([&](json::Writer& out) { write_unsupported(out, u); });
    EXPECT_TRUE(text.starts_with("{\"id\":" + ID + ",\"jcid\":393269,\"layout\":{\"x\":null,\"y\":2.0"))
        << text;
    expect_reads(text, u, UNSUPPORTED);
    // A whole number is accepted for a float, so 2 reads back equal to the 2.0 that was written.
    expect_reads("{\"extra\":[],\"layout\":{\"y\":2},\"jcid\":393269,\"id\":" + ID + "}", u,
                 UNSUPPORTED);
    expect_reads("[" + ID + ",393269,{\"y\":2}]", u, UNSUPPORTED);
    // The second element has nothing but defaults, so the list also shows that such an object
    // survives the round trip.
    const std::vector<Unsupported> list{u, Unsupported{}};
    const std::string written =
        compact([&](json::Writer& out) { write_unsupported_list(out, list); });
    expect_reads(written, list, UNSUPPORTED_LIST);
    EXPECT_EQ(compact([](json::Writer& out) { write_unsupported_list(out, {}); }), "[]");
    expect_refusals(
        {
            {"{\"id\":" + ID + ",\"jcid\":1}", "missing field `layout` at line 1 column 58"},
            {"{\"id\":" + ID + ",\"jcid\":1,\"jcid\":1,\"layout\":{}}",
             "duplicate field `jcid` at line 1 column 64", "-"},
            {"[" + ID + ",1]",
             "invalid length 2, expected struct Unsupported with 3 elements at line 1 column 46"},
            {"[]", "invalid length 0, expected struct Unsupported with 3 elements at line 1 column 2"},
            {"\"u\"", "invalid type: string \"u\", expected struct Unsupported at line 1 column 3"},
        },
        UNSUPPORTED);
    expect_refusals({{"{}", "invalid type: map, expected a sequence at line 1 column 0"}},
                    UNSUPPORTED_LIST);
}

// A limit reached in the middle of an attachment must surface as FileTooLarge from result(), and
// what the sink has taken by then must be an unaltered beginning of the full text.
TEST(AttachmentJson, APayloadPastTheSinksLimitStopsTheWriter) {
    Attachment a = attachment();
    a.bytes = bytes(std::vector<std::uint8_t>(3000, 7));
    const std::string full = compact([&](json::Writer& out) { write_attachment(out, a); });
    // The searched text is 9 characters long, so this is the index of the first base64 character.
    const std::size_t before = full.find("\"bytes\":\"") + 9;
    // 3000 bytes encode to 4000 characters. The limits fall 100 characters into the payload, one
    // short of its end, and one short of the whole text, where just the closing brace does not
    // fit.
    for (const std::size_t limit : {before + 100, before + 4000 - 1, full.size() - 1}) {
        SCOPED_TRACE(limit);
        json::CappedSink sink(limit);
        json::TextWriter out(sink);
        write_attachment(out, a);
        ASSERT_FALSE(out.result().has_value());
        EXPECT_EQ(out.result().error().kind, json::Kind::FileTooLarge);
        const std::string got(sink.bytes().begin(), sink.bytes().end());
        EXPECT_LE(got.size(), limit);
        // The sink may stop well below the limit, so the comparison uses the length it really
        // holds.
        EXPECT_EQ(full.substr(0, got.size()), got);
    }
    // The limit is inclusive: a text of exactly that size is written without an error.
    json::CappedSink exact(full.size());
    json::TextWriter out(exact);
    write_attachment(out, a);
    EXPECT_TRUE(out.result().has_value());
}

}  // namespace
}  // namespace onestore::page
