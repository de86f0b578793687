/*
 * Pins down the JSON form of the element kinds: the exact text written, the shapes accepted on
 * reading and the wording and position of each refusal. Most tests hand a text and its expected
 * kind to expect_reads, or a table of bad texts to expect_refusals, with KIND as the reader under
 * test. Kinds are read as an object with a "type" member or as an array led by the tag. The last
 * part generates random kinds of each alternative and sends them through text, sinks and trees,
 * which covers combinations that the hand-written cases leave out. Ciphertext is written but not
 * read back, so encrypted kinds compare equal only once it is emptied.
 */
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/files/reference_json.hpp"
#include "onestore/json/reader.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::document {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;
using testing::Refusal;

// Generic over its source, so the shared helpers can run the same deserializer on more than one
// kind of input.
const auto KIND = [](auto& in) { return Kind::deserialize(in); };

// Gives the JSON text of a kind with no whitespace, so expected strings can be compared byte for
// byte.
std::string write(const Kind& kind) {
    return compact([&](json::Writer& out) { kind.serialize(out); });
}

// A member's error stands at the kind's last byte: the end of a one-line text.
Refusal at_end(std::string json, std::string message) {
    const auto column = json.size();
    // A tree keeps one value of a repeated key, so only text can repeat one.
    const bool repeated = message.starts_with("duplicate field");
    return {std::move(json), message + " at line 1 column " + std::to_string(column),
            repeated ? "-" : ""};
}

// The order is part of the message under test. It is also the order of the alternatives, which the
// case numbers in random_kind follow from 0 for Section to 33 for Unknown.
const std::string ALL_TAGS =
    "one of `Section`, `PageSeries`, `Manifest`, `VersionHistory`, `VersionProxy`, "
    "`VersionHistoryMetadata`, `TemplateMetadata`, `Page`, `Metadata`, `ConflictMetadata`, "
    "`RevisionMetadata`, `SectionMetadata`, `Title`, `Outline`, `Paragraph`, `OutlineGroup`, "
    "`Ink`, `InkData`, `InkStroke`, `InkStyle`, `RichText`, `Style`, `List`, `Table`, `Row`, "
    "`Cell`, `Image`, `Attachment`, `File`, `Author`, `TagDefinition`, `Toc`, `Encrypted`, "
    "`Unknown`";

// The same identifier in its text form and, below, as bytes. The first three groups are stored
// with their low byte first, so 00112233 becomes 33 22 11 00 and 4455 becomes 55 44, while the
// remaining bytes keep their written order. The 7 after the comma is the number next to the GUID.
const std::string ID = "{00112233-4455-6677-8899-AABBCCDDEEFF},7";
const ExGuid EXGUID{{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB,
                     0xCC, 0xDD, 0xEE, 0xFF},
                    7};
// The bytes of EXGUID.guid in decimal: 0x33 is 51, 0x22 is 34. A plain GUID is carried as such an
// array, while an extended one is carried as the string in ID.
const std::string GUID_ARRAY = "[51,34,17,0,85,68,119,102,136,153,170,187,204,221,238,255]";
const Guid GUID = EXGUID.guid;
const std::string SIXTEEN = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";
// One byte short of a GUID and, on the next line, one byte too many. The two are refused with
// different messages.
const std::string FIFTEEN = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]";
const std::string SEVENTEEN = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]";

TEST(KindJson, EnvelopeReadsEitherShapeWithTheTagAnywhere) {
    // An unknown member is skipped with everything nested in it. In the last row the inner "type"
    // belongs to the skipped value of "x", so it must not be taken for the tag, and the real tag
    // arrives only after it.
    for (const char* row : {"{\"type\":\"Row\"}", "{\"type\":\"Row\",\"x\":[1,{\"y\":2}]}", "[\"Row\"]",
                            "{\"x\":{\"type\":\"Page\"},\"type\":\"Row\"}"}) {
        expect_reads(row, Kind(Kind::Row{}), KIND);
    }
    // In an object an optional member may be null or left out. The array form has no names to go
    // by, so it must spell the null out; ["Section"] alone is refused in the next test.
    expect_reads("{\"default_template\":null,\"type\":\"Section\"}", Kind(Kind::Section{}), KIND);
    expect_reads("{\"type\":\"Section\",\"other\":5}", Kind(Kind::Section{}), KIND);
    expect_reads("[\"Section\",null]", Kind(Kind::Section{}), KIND);
    expect_reads("{\"type\":\"Section\",\"default_template\":\"" + ID + "\"}",
                 Kind(Kind::Section{EXGUID}), KIND);
    // An escaped key names its member like the plain one.
    expect_reads("{\"type\":\"Section\",\"default_\\u0074emplate\":\"" + ID + "\"}",
                 Kind(Kind::Section{EXGUID}), KIND);
    // The ciphertext is treated like an unknown member: whatever it holds, the kind read has none.
    expect_reads("{\"type\":\"Encrypted\",\"ciphertext\":\"00ff\",\"x\":1}", Kind(Kind::Encrypted{}),
                 KIND);
    expect_reads("[\"Encrypted\"]", Kind(Kind::Encrypted{}), KIND);
    for (const char* tag : {"PageSeries", "VersionHistory", "VersionHistoryMetadata", "Title",
                            "OutlineGroup", "Row", "Unknown"}) {
        // A tree with the tag as its only member is enough for these kinds, and writing them gives
        // back that tag and nothing else.
        const auto kind = Kind::deserialize(json::Tree{{"type", tag}});
        ASSERT_TRUE(kind.has_value()) << tag;
        EXPECT_EQ(kind->name(), tag);
        EXPECT_EQ(write(*kind), std::string("{\"type\":\"") + tag + "\"}");
    }
}

TEST(KindJson, EnvelopeRefusalsWithTheirMessages) {
    // Positions show when an error is noticed. A repeated "type" is refused as soon as its second
    // key has been read, at column 24, while a wrong number of elements is known only at the
    // closing bracket. Lengths leave the tag out, so ["Section",null,null] counts as 2. Too few
    // elements name the variant that was expected, and too many name only the expected count.
    expect_refusals(
        {
            {"[\"Row\",1]", "invalid length 1, expected 0 elements in sequence at line 1 column 9"},
            {"[\"Encrypted\",\"00\"]",
             "invalid length 1, expected 0 elements in sequence at line 1 column 18"},
            {"{}", "missing field `type` at line 1 column 2"},
            {"[]", "missing field `type` at line 1 column 2"},
            {"{\"type\":\"Section\",\"type\":\"Section\"}",
             "duplicate field `type` at line 1 column 24", "-"},
            {"{\"type\":\"section\"}",
             "unknown variant `section`, expected " + ALL_TAGS + " at line 1 column 17"},
            {"{\"type\":7}",
             "invalid type: integer `7`, expected variant identifier at line 1 column 9"},
            {"[7]", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
            {"null", "invalid type: null, expected internally tagged enum Kind at line 1 column 4"},
            {"\"Row\"",
             "invalid type: string \"Row\", expected internally tagged enum Kind at line 1 column 5"},
            {"[\"Section\"]",
             "invalid length 0, expected struct variant Kind::Section with 1 element at line 1 "
             "column 11"},
            {"[\"Section\",null,null]",
             "invalid length 2, expected 1 element in sequence at line 1 column 21"},
            // A bad tag ends the reading before what follows it is looked at.
            {"{\"type\":\"Nope\",\"x\":[}",
             "unknown variant `Nope`, expected " + ALL_TAGS + " at line 1 column 14", "-"},
            // Syntax errors of a held member are the reader's, where found.
            {"{\"x\":[1,],\"type\":\"Row\"}", "trailing comma at line 1 column 9", "-"},
            at_end("{\"type\":\"Section\",\"default_template\":null,\"default_template\":null}",
                   "duplicate field `default_template`"),
        },
        KIND);
}

TEST(KindJson, HeldMembersCountTheirLevels) {
    // The kind's object stands at level `outer` + 1 and its held "recordings" open two more,
    // read after they were first passed over uncounted: at 125 outer levels that is the 128th.
    for (const int outer : {124, 125}) {
        // Here "recordings" comes before the tag, so it has to be held until the kind is known.
        // Its inner array of sixteen numbers is one GUID.
        const std::string text = std::string(static_cast<std::size_t>(outer), '[') +
                                 "{\"recordings\":[" + SIXTEEN + "],\"type\":\"Page\"}" +
                                 std::string(static_cast<std::size_t>(outer), ']');
        json::Reader in(text);
        // Opens the outer arrays by hand, leaving the reader at the first element of the innermost
        // one, which is where the kind begins.
        for (int i = 0; i < outer; ++i) {
            ASSERT_TRUE(in.open('[', "").has_value());
            ASSERT_TRUE(in.element().value());
        }
        const auto kind = Kind::deserialize(in);
        // With 124 outer arrays the object is level 125, the list 126 and the GUID 127, which is
        // accepted. One more outer array moves the GUID to level 128 and past the limit.
        if (outer == 124) {
            ASSERT_TRUE(kind.has_value()) << kind.error();
            EXPECT_EQ(kind->get<Kind::Page>()->recordings.size(), 1u);
        } else {
            ASSERT_FALSE(kind.has_value());
            EXPECT_EQ(kind.error().kind, json::Kind::RecursionLimitExceeded);
        }
    }
}

// Sections, tables of contents, manifests, encrypted objects.
TEST(KindJson, SectionLevelKinds) {
    // Reading tolerates a missing optional member, but writing spells it out as null.
    expect_reads("{\"type\":\"Section\"}", Kind(Kind::Section{}), KIND);
    EXPECT_EQ(write(Kind::Section{}), "{\"type\":\"Section\",\"default_template\":null}");
    EXPECT_EQ(write(Kind::Manifest{EXGUID}), "{\"type\":\"Manifest\",\"history\":\"" + ID + "\"}");
    // The list of entries must be present even when it is empty; the four members after it may be
    // missing.
    expect_reads("{\"type\":\"Toc\",\"entries\":[]}", Kind(Kind::Toc{}), KIND);
    EXPECT_EQ(write(Kind::Toc{}), "{\"type\":\"Toc\",\"entries\":[],\"filename\":null,"
                                  "\"identity\":null,\"order\":null,\"color\":null}");
    Kind::Toc toc;
    toc.identity = Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The largest 32-bit value. One more, 4294967296, is among the refusals below.
    toc.color = 4294967295u;
    const std::string toc_text = "{\"type\":\"Toc\",\"entries\":[],\"filename\":null,\"identity\":" +
                                 SIXTEEN + ",\"order\":null,\"color\":4294967295}";
    EXPECT_EQ(write(toc), toc_text);
    expect_reads(toc_text, Kind(toc), KIND);
    Kind::SectionMetadata metadata;
    // Names are matched with their case, so "Color" is an unknown member and the metadata stays
    // empty.
    expect_reads("{\"type\":\"SectionMetadata\",\"Color\":5}", Kind(metadata), KIND);
    // Each byte becomes two lower-case hex digits. The zero byte and 0x0F check that leading zeros
    // are kept: dropping them would turn 000fff into a shorter text.
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xFF};
    EXPECT_EQ(write(Kind::Encrypted{bytes}), "{\"type\":\"Encrypted\",\"ciphertext\":\"000fff\"}");
    const std::uint8_t two[] = {0x0F, 0xF0};
    EXPECT_EQ(write(Kind::Encrypted{two}), "{\"type\":\"Encrypted\",\"ciphertext\":\"0ff0\"}");
    EXPECT_EQ(write(Kind::Encrypted{}), "{\"type\":\"Encrypted\",\"ciphertext\":\"\"}");
    // Too few and too many values differ in wording: fifteen bytes miss "an array of length 16",
    // while seventeen exceed "16 elements in sequence". For [256] the range error comes first,
    // because the element is refused before the length of the array is known.
    expect_refusals(
        {
            at_end("{\"type\":\"Toc\"}", "missing field `entries`"),
            at_end("[\"Toc\",[],null,null,null]",
                   "invalid length 4, expected struct variant Kind::Toc with 5 elements"),
            at_end("[\"Toc\",[],null,null,null,null,null]",
                   "invalid length 6, expected 5 elements in sequence"),
            at_end("{\"type\":\"Toc\",\"entries\":[],\"identity\":" + FIFTEEN + "}",
                   "invalid length 15, expected an array of length 16"),
            at_end("{\"type\":\"Toc\",\"entries\":[],\"identity\":" + SEVENTEEN + "}",
                   "invalid length 17, expected 16 elements in sequence"),
            at_end("{\"type\":\"Toc\",\"entries\":[],\"identity\":[256]}",
                   "invalid value: integer `256`, expected u8"),
            at_end("{\"type\":\"Toc\",\"entries\":[],\"color\":4294967296}",
                   "invalid value: integer `4294967296`, expected u32"),
            at_end("{\"type\":\"Toc\",\"entries\":[],\"color\":-1}",
                   "invalid value: integer `-1`, expected u32"),
            at_end("{\"type\":\"Toc\",\"entries\":null}",
                   "invalid type: null, expected a sequence"),
            at_end("{\"type\":\"SectionMetadata\",\"name\":\"a\",\"name\":\"a\"}",
                   "duplicate field `name`"),
        },
        KIND);
}

// Versions, templates, conflicts, revisions, authors.
TEST(KindJson, RevisionAndAuthorKinds) {
    // The context has to be there, whereas the time may be missing on reading and is written as
    // null when unset.
    expect_reads("{\"type\":\"VersionProxy\",\"context\":\"" + ID + "\"}",
                 Kind(Kind::VersionProxy{EXGUID, {}}), KIND);
    EXPECT_EQ(write(Kind::VersionProxy{EXGUID, {}}),
              "{\"type\":\"VersionProxy\",\"context\":\"" + ID + "\",\"modified_filetime\":null}");
    // The largest 64-bit value has no exact double, so it survives only if it is handled as an
    // integer all the way. The next integer up is treated as a floating point number and refused
    // below.
    const Kind::VersionProxy latest{EXGUID, 18446744073709551615ull};
    expect_reads(write(latest), Kind(latest), KIND);
    EXPECT_NE(write(latest).find("18446744073709551615"), std::string::npos);
    // Values in an array follow the order of the members: title, then level, then the remaining
    // optional text.
    expect_reads("[\"ConflictMetadata\",\"t\",4294967295,null]",
                 Kind(Kind::ConflictMetadata{"t", 4294967295u, {}}), KIND);
    expect_reads("[\"RevisionMetadata\",null]", Kind(Kind::RevisionMetadata{}), KIND);
    // The differently cased "Name" and the nested value of "y" are both skipped, which leaves an
    // author without a name.
    expect_reads("{\"type\":\"Author\",\"Name\":\"x\",\"y\":[{}]}", Kind(Kind::Author{}), KIND);
    EXPECT_EQ(write(Kind::TemplateMetadata{"n"}), "{\"type\":\"TemplateMetadata\",\"name\":\"n\"}");
    EXPECT_EQ(write(Kind::Author{"n"}), "{\"type\":\"Author\",\"name\":\"n\"}");
    // Left without its closing brace, so that each row below can add one more member and close the
    // object.
    const std::string proxy = "{\"type\":\"VersionProxy\",\"context\":\"" + ID + "\"";
    // A number written with a fraction or an exponent counts as floating point even when its value
    // is whole: 1e3 is refused as 1000.0. A null counts as an occurrence of its key, so a second
    // "name" after a null one is still a duplicate. The extended GUID's own byte offset stays in
    // the message, and the usual position follows it.
    expect_refusals(
        {
            at_end("{\"type\":\"VersionProxy\"}", "missing field `context`"),
            at_end("{\"type\":\"VersionProxy\",\"context\":null}",
                   "invalid type: null, expected a string"),
            at_end("{\"type\":\"VersionProxy\",\"context\":5}",
                   "invalid type: integer `5`, expected a string"),
            at_end("{\"type\":\"VersionProxy\",\"context\":\"x\"}",
                   "Invalid extended GUID at byte 0x0"),
            at_end(proxy + ",\"modified_filetime\":-1}", "invalid value: integer `-1`, expected u64"),
            at_end(proxy + ",\"modified_filetime\":1.5}",
                   "invalid type: floating point `1.5`, expected u64"),
            at_end(proxy + ",\"modified_filetime\":1e3}",
                   "invalid type: floating point `1000.0`, expected u64"),
            at_end(proxy + ",\"modified_filetime\":18446744073709551616}",
                   "invalid type: floating point `18446744073709552000.0`, expected u64"),
            at_end("{\"type\":\"ConflictMetadata\",\"level\":4294967296}",
                   "invalid value: integer `4294967296`, expected u32"),
            at_end("{\"type\":\"Author\",\"name\":null,\"name\":\"a\"}", "duplicate field `name`"),
            at_end("[\"ConflictMetadata\",null,null]",
                   "invalid length 2, expected struct variant Kind::ConflictMetadata with 3 "
                   "elements"),
            at_end("[\"ConflictMetadata\",null,null,null,null]",
                   "invalid length 4, expected 3 elements in sequence"),
            at_end("[\"RevisionMetadata\"]",
                   "invalid length 0, expected struct variant Kind::RevisionMetadata with 1 "
                   "element"),
        },
        KIND);
}

// Pages, page metadata, outlines, paragraphs.
TEST(KindJson, PageOutlineAndParagraphKinds) {
    // The full written form of a page: eight members in fixed order. Only "recordings" has to be
    // present when reading, which the short object below relies on.
    const std::string page = "{\"type\":\"Page\",\"alternate_title\":null,\"level\":null,"
                             "\"width\":null,\"height\":null,\"margin_origin_x\":null,"
                             "\"margin_origin_y\":null,\"rtl\":null,\"recordings\":[]}";
    EXPECT_EQ(write(Kind::Page{}), page);
    expect_reads("{\"type\":\"Page\",\"recordings\":[]}", Kind(Kind::Page{}), KIND);
    // All eight places are filled, with the empty list of recordings last.
    expect_reads("[\"Page\",null,null,null,null,null,null,null,[]]", Kind(Kind::Page{}), KIND);
    const std::string paragraph =
        "{\"type\":\"Paragraph\",\"lists\":[],\"paragraph_style\":null,\"collapse_state\":null}";
    EXPECT_EQ(write(Kind::Paragraph{}), paragraph);
    // The member is called "collapse_state", so "collapsed" is unknown and its value, though a
    // boolean, causes no error.
    expect_reads("{\"type\":\"Paragraph\",\"lists\":[],\"collapsed\":true}", Kind(Kind::Paragraph{}),
                 KIND);
    expect_reads("[\"Paragraph\",[],null,null]", Kind(Kind::Paragraph{}), KIND);
    Kind::Page recorded;
    recorded.recordings = {Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    // Together with one recording this gives a page with both a float and a GUID to carry through
    // writing and reading.
    recorded.width = 612.0f;
    EXPECT_NE(write(recorded).find("\"recordings\":[" + SIXTEEN + "]"), std::string::npos);
    expect_reads(write(recorded), Kind(recorded), KIND);
    // A whole number is accepted where a float is expected, so 612 reads as 612.0. The third place
    // of the initializer is the width.
    expect_reads("{\"type\":\"Page\",\"recordings\":[],\"width\":612}",
                 Kind(Kind::Page{{}, {}, 612.0f, {}, {}, {}, {}, {}}), KIND);
    expect_reads("{\"type\":\"Metadata\"}", Kind(Kind::Metadata{}), KIND);
    EXPECT_EQ(write(Kind::Metadata{}), "{\"type\":\"Metadata\",\"title\":null,\"level\":null}");
    // An outline has no optional member, so even an empty one must state its list of indents.
    expect_reads("{\"type\":\"Outline\",\"indents\":[]}", Kind(Kind::Outline{}), KIND);
    EXPECT_EQ(write(Kind::Outline{}), "{\"type\":\"Outline\",\"indents\":[]}");
    expect_reads("[\"Outline\",[]]", Kind(Kind::Outline{}), KIND);
    // 255 is the largest collapse state that fits; 256 is refused below. The style sets both the
    // list of ids and the single optional id.
    Kind::Paragraph styled{{EXGUID}, EXGUID, std::uint8_t{255}};
    expect_reads(write(styled), Kind(styled), KIND);
    // Null is fine for an optional float such as the width but not inside a list of floats, so
    // [18,null] is refused. Strings are not converted to numbers: "612" is not a width. The
    // differently cased "Lists" does not satisfy the required "lists", so that row reports a
    // missing member and not a wrong one.
    expect_refusals(
        {
            at_end("{\"type\":\"Page\"}", "missing field `recordings`"),
            at_end("{\"type\":\"Page\",\"recordings\":null}",
                   "invalid type: null, expected a sequence"),
            at_end("{\"type\":\"Page\",\"recordings\":[" + FIFTEEN + "]}",
                   "invalid length 15, expected an array of length 16"),
            at_end("{\"type\":\"Page\",\"recordings\":[" + SEVENTEEN + "]}",
                   "invalid length 17, expected 16 elements in sequence"),
            at_end("{\"type\":\"Page\",\"recordings\":[[-1]]}",
                   "invalid value: integer `-1`, expected u8"),
            at_end("{\"type\":\"Page\",\"recordings\":[],\"width\":\"612\"}",
                   "invalid type: string \"612\", expected f32"),
            at_end("{\"type\":\"Page\",\"recordings\":[],\"level\":1.5}",
                   "invalid type: floating point `1.5`, expected u32"),
            at_end("{\"type\":\"Paragraph\",\"lists\":[],\"collapse_state\":256}",
                   "invalid value: integer `256`, expected u8"),
            at_end("{\"type\":\"Page\",\"recordings\":[],\"rtl\":null,\"rtl\":true}",
                   "duplicate field `rtl`"),
            at_end("{\"type\":\"Outline\"}", "missing field `indents`"),
            at_end("{\"type\":\"Outline\",\"indents\":[18,null]}",
                   "invalid type: null, expected f32"),
            at_end("{\"type\":\"Paragraph\"}", "missing field `lists`"),
            at_end("{\"type\":\"Paragraph\",\"Lists\":[]}", "missing field `lists`"),
            at_end("[\"Paragraph\",[],null]",
                   "invalid length 2, expected struct variant Kind::Paragraph with 3 elements"),
            at_end("[\"Paragraph\",[],null,null,null]",
                   "invalid length 4, expected 3 elements in sequence"),
        },
        KIND);
}

// Rich text and its runs, styles, lists.
TEST(KindJson, RichTextStyleAndListKinds) {
    // "next" is written only when it is set, unlike the name, which appears as null. Writing a
    // null for it would break the first two texts here.
    EXPECT_EQ(write(Kind::Style{}), "{\"type\":\"Style\",\"name\":null}");
    EXPECT_EQ(write(Kind::Style{"PageTitle", {}}), "{\"type\":\"Style\",\"name\":\"PageTitle\"}");
    EXPECT_EQ(write(Kind::Style{"h1", "p"}), "{\"type\":\"Style\",\"name\":\"h1\",\"next\":\"p\"}");
    expect_reads("{\"type\":\"Style\"}", Kind(Kind::Style{}), KIND);
    expect_reads("{\"type\":\"Style\",\"name\":\"PageTitle\",\"next\":null}",
                 Kind(Kind::Style{"PageTitle", {}}), KIND);
    // Leaving "next" out applies to the object form alone. The array form still needs both places,
    // and ["Style"] is refused below.
    expect_reads("[\"Style\",\"PageTitle\",null]", Kind(Kind::Style{"PageTitle", {}}), KIND);
    expect_reads("{\"type\":\"List\"}", Kind(Kind::List{}), KIND);
    EXPECT_EQ(write(Kind::List{}),
              "{\"type\":\"List\",\"font\":null,\"format\":null,\"restart\":null,\"bullet\":null}");
    // Both numbers are the largest of their width, 32 bits for the restart and 16 for the bullet.
    expect_reads("{\"type\":\"List\",\"restart\":4294967295,\"bullet\":65535}",
                 Kind(Kind::List{{}, {}, 4294967295u, std::uint16_t{65535}}), KIND);
    // Reading insists on the text, the runs and the boilerplate flag, although each has a default
    // here. Only the paragraph style may be left out, as the next case does.
    EXPECT_EQ(write(Kind::RichText{}), "{\"type\":\"RichText\",\"text\":\"\",\"runs\":[],"
                                       "\"paragraph_style\":null,\"boilerplate\":false}");
    expect_reads("{\"type\":\"RichText\",\"text\":\"ab\",\"runs\":[],\"boilerplate\":true}",
                 Kind(Kind::RichText{"ab", {}, {}, true}), KIND);
    // Runs: both forms, unknown and differently cased keys skipped, no relation checked.
    Kind::RichText text{"a", {{0, 5, {}, {}}, {9, 3, EXGUID, 0}}, {}, false};
    // The GUID is given in lower-case hex here, while the text written below has it in upper case.
    // Reading accepts either, so comparing such ids as strings would be wrong.
    expect_reads("{\"type\":\"RichText\",\"text\":\"a\",\"boilerplate\":false,\"runs\":["
                 "{\"end\":5,\"start\":0,\"color\":1,\"Start\":7},"
                 "[9,3,\"{00112233-4455-6677-8899-aabbccddeeff},7\",0]]}",
                 Kind(text), KIND);
    // An extra set of 0 is a value and is written as 0, where the first run's unset one is written
    // as null.
    EXPECT_EQ(write(text), "{\"type\":\"RichText\",\"text\":\"a\",\"runs\":["
                           "{\"start\":0,\"end\":5,\"format\":null,\"extra_set\":null},"
                           "{\"start\":9,\"end\":3,\"format\":\"" + ID + "\",\"extra_set\":0}],"
                           "\"paragraph_style\":null,\"boilerplate\":false}");
    // Ends just after the colon, so each row supplies the value of "runs" and the closing brace.
    const std::string rich = "{\"type\":\"RichText\",\"text\":\"\",\"boilerplate\":false,\"runs\":";
    // A fault inside a run is still reported at the last byte of the whole kind, not at the run
    // itself. Runs follow the same rules as kinds: too few and too many elements have separate
    // messages, start and end are required, and a null does not stand in for a required number.
    // The elements must be objects or arrays, so a bare 7 is refused by naming the expected
    // struct.
    expect_refusals(
        {
            at_end("[\"Style\"]",
                   "invalid length 0, expected struct variant Kind::Style with 2 elements"),
            at_end("{\"type\":\"List\",\"restart\":4294967296}",
                   "invalid value: integer `4294967296`, expected u32"),
            at_end("{\"type\":\"List\",\"bullet\":65536}",
                   "invalid value: integer `65536`, expected u16"),
            at_end("{\"type\":\"List\",\"bullet\":-1}", "invalid value: integer `-1`, expected u16"),
            at_end("{\"type\":\"List\",\"restart\":1.5}",
                   "invalid type: floating point `1.5`, expected u32"),
            at_end("{\"type\":\"RichText\",\"text\":\"\",\"runs\":[]}",
                   "missing field `boilerplate`"),
            at_end("{\"type\":\"RichText\",\"runs\":[]}", "missing field `text`"),
            at_end("{\"type\":\"RichText\",\"Text\":\"\",\"runs\":[],\"boilerplate\":true}",
                   "missing field `text`"),
            at_end(rich + "null}", "invalid type: null, expected a sequence"),
            at_end(rich + "[[0,5]]}", "invalid length 2, expected struct TextRun with 4 elements"),
            at_end(rich + "[[0,5,null,null,0]]}",
                   "invalid length 5, expected 4 elements in sequence"),
            at_end(rich + "[{}]}", "missing field `start`"),
            at_end(rich + "[{\"start\":0}]}", "missing field `end`"),
            at_end(rich + "[{\"start\":0,\"start\":1,\"end\":2}]}", "duplicate field `start`"),
            at_end(rich + "[{\"start\":-1,\"end\":0}]}", "invalid value: integer `-1`, expected u32"),
            at_end(rich + "[{\"start\":4294967296,\"end\":0}]}",
                   "invalid value: integer `4294967296`, expected u32"),
            at_end(rich + "[{\"start\":1.5,\"end\":0}]}",
                   "invalid type: floating point `1.5`, expected u32"),
            at_end(rich + "[{\"start\":null,\"end\":0}]}", "invalid type: null, expected u32"),
            at_end(rich + "[{\"start\":0,\"end\":0,\"extra_set\":-1}]}",
                   "invalid value: integer `-1`, expected u64"),
            at_end(rich + "[{\"start\":0,\"end\":0,\"format\":\"x\"}]}",
                   "Invalid extended GUID at byte 0x0"),
            at_end(rich + "[7]}", "invalid type: integer `7`, expected struct TextRun"),
        },
        KIND);
}

// Tables, rows, cells, note-tag definitions.
TEST(KindJson, TableAndTagDefinitionKinds) {
    // The row and column counts are optional, but both lists have to be present even when they are
    // empty.
    expect_reads("{\"type\":\"Table\",\"widths\":[],\"locked\":[]}", Kind(Kind::Table{}), KIND);
    EXPECT_EQ(write(Kind::Table{}), "{\"type\":\"Table\",\"rows\":null,\"columns\":null,"
                                    "\"widths\":[],\"locked\":[],\"borders\":null}");
    // Three columns are declared with two widths and five locked flags. The mismatch is accepted
    // and written back unchanged, so nothing here ties the length of the lists to the counts.
    const std::string table = "{\"type\":\"Table\",\"rows\":null,\"columns\":3,\"widths\":[72.0,"
                              "0.5],\"locked\":[true,false,false,true,true],\"borders\":true}";
    const Kind::Table columns{{}, 3u, {72.0f, 0.5f}, {true, false, false, true, true}, true};
    expect_reads(table, Kind(columns), KIND);
    EXPECT_EQ(write(columns), table);
    // An integer width reads as a float, and would be written again as 72.0.
    expect_reads("{\"type\":\"Table\",\"widths\":[72],\"locked\":[],\"borders\":null}",
                 Kind(Kind::Table{{}, {}, {72.0f}, {}, {}}), KIND);
    // Shading may be missing, while the indents may not.
    expect_reads("{\"type\":\"Cell\",\"indents\":[]}", Kind(Kind::Cell{}), KIND);
    EXPECT_EQ(write(Kind::Cell{}), "{\"type\":\"Cell\",\"shading\":null,\"indents\":[]}");
    expect_reads("[\"Cell\",null,[]]", Kind(Kind::Cell{}), KIND);
    // The largest 32-bit shading makes the round trip; the value one above it is refused below.
    const Kind::Cell shaded{4294967295u, {}};
    expect_reads(write(shaded), Kind(shaded), KIND);
    expect_reads("{\"type\":\"TagDefinition\",\"Color\":1}", Kind(Kind::TagDefinition{}), KIND);
    EXPECT_EQ(write(Kind::TagDefinition{}),
              "{\"type\":\"TagDefinition\",\"label\":null,\"action_type\":null,\"shape\":null,"
              "\"color\":null,\"highlight\":null}");
    // An empty label is not a missing one: it is written as two quotation marks, and reading keeps
    // the difference.
    const Kind::TagDefinition empty_label{"", {}, std::uint16_t{65535}, {}, {}};
    EXPECT_NE(write(empty_label).find("\"label\":\"\""), std::string::npos);
    expect_reads(write(empty_label), Kind(empty_label), KIND);
    // When both required lists are missing, the first in member order is named, so a bare table
    // reports "widths" and not "locked". Stating the rows and columns does not make up for it. In
    // a list of flags a null is refused, though a null is accepted for the optional "borders".
    expect_refusals(
        {
            at_end("{\"type\":\"Table\",\"rows\":2,\"columns\":3,\"locked\":[]}",
                   "missing field `widths`"),
            at_end("{\"type\":\"Table\"}", "missing field `widths`"),
            at_end("{\"type\":\"Table\",\"widths\":[\"1\"],\"locked\":[]}",
                   "invalid type: string \"1\", expected f32"),
            at_end("{\"type\":\"Table\",\"widths\":[],\"locked\":[true,null]}",
                   "invalid type: null, expected a boolean"),
            at_end("{\"type\":\"Cell\",\"shading\":255}", "missing field `indents`"),
            at_end("{\"type\":\"Cell\",\"shading\":4294967296,\"indents\":[]}",
                   "invalid value: integer `4294967296`, expected u32"),
            at_end("{\"type\":\"Cell\",\"shading\":-1,\"indents\":[]}",
                   "invalid value: integer `-1`, expected u32"),
            at_end("{\"type\":\"TagDefinition\",\"shape\":65536}",
                   "invalid value: integer `65536`, expected u16"),
            at_end("{\"type\":\"TagDefinition\",\"action_type\":-1}",
                   "invalid value: integer `-1`, expected u16"),
            at_end("{\"type\":\"TagDefinition\",\"color\":1.5}",
                   "invalid type: floating point `1.5`, expected u32"),
            at_end("{\"type\":\"TagDefinition\",\"label\":null,\"label\":\"x\"}",
                   "duplicate field `label`"),
            at_end("[\"Cell\",null]",
                   "invalid length 1, expected struct variant Kind::Cell with 2 elements"),
            at_end("[\"TagDefinition\",null,null,null,null]",
                   "invalid length 4, expected struct variant Kind::TagDefinition with 5 "
                   "elements"),
            at_end("[\"TagDefinition\",null,null,null,null,null,null]",
                   "invalid length 6, expected 5 elements in sequence"),
        },
        KIND);
}

// Pictures, attachments, files and their references.
TEST(KindJson, PictureAttachmentAndFileKinds) {
    // All members of an image are optional, so the tag alone will do as an object. As an array the
    // same image needs eight nulls.
    expect_reads("{\"type\":\"Image\"}", Kind(Kind::Image{}), KIND);
    EXPECT_EQ(write(Kind::Image{}), "{\"type\":\"Image\",\"container\":null,\"filename\":null,"
                                    "\"alt\":null,\"picture_width\":null,\"picture_height\":null,"
                                    "\"background\":null,\"printout\":null,\"link\":null}");
    expect_reads("[\"Image\",null,null,null,null,null,null,null,null]", Kind(Kind::Image{}), KIND);
    expect_reads("{\"type\":\"Attachment\"}", Kind(Kind::Attachment{}), KIND);
    EXPECT_EQ(write(Kind::Attachment{}),
              "{\"type\":\"Attachment\",\"container\":null,\"preview\":null,\"filename\":null,"
              "\"source_path\":null,\"recording_id\":null,\"recording_type\":null,"
              "\"recording_duration\":null,\"icon_width\":null,\"icon_height\":null}");
    // A default file has the reference "Invalid" and an empty extension, and both are written.
    // Neither may be left out when reading. The payload has no place in the text.
    const std::string invalid = "{\"type\":\"File\",\"reference\":\"Invalid\",\"extension\":\"\"}";
    expect_reads(invalid, Kind(Kind::File{}), KIND);
    EXPECT_EQ(write(Kind::File{}), invalid);
    Kind::Image picture;
    picture.picture_width = 100.0f;
    picture.background = true;
    expect_reads("{\"type\":\"Image\",\"picture_width\":100,\"background\":true}", Kind(picture),
                 KIND);
    // Given as 100, written as 100.0: floats keep a decimal point, so this text differs from the
    // one that was read.
    EXPECT_NE(write(picture).find("\"picture_width\":100.0,"), std::string::npos);
    EXPECT_NE(write(Kind::Image{}).find("\"background\":null"), std::string::npos);
    Kind::Attachment recording;
    // Unlike the extended GUIDs in "container" and "preview", the recording id travels as an array
    // of sixteen numbers. The text form of an id is refused for it below.
    recording.recording_id = GUID;
    recording.recording_duration = 4294967295u;
    expect_reads(write(recording), Kind(recording), KIND);
    // References in every form; a side file name with a quotation mark.
    const auto file = [](const std::string& reference) {
        return "{\"type\":\"File\",\"reference\":" + reference + ",\"extension\":\".png\"}";
    };
    // A reference with content is an object with a single key naming its form: bytes for an
    // internal one, a string for an external one.
    const Kind::File internal{{files::FileDataReference::Internal{GUID}}, ".png", {}};
    expect_reads(file("{\"Internal\":" + GUID_ARRAY + "}"), Kind(internal), KIND);
    EXPECT_EQ(write(internal), file("{\"Internal\":" + GUID_ARRAY + "}"));
    const Kind::File external{{files::FileDataReference::External{"a\"b.onebin"}}, ".png", {}};
    EXPECT_EQ(write(external), file("{\"External\":\"a\\\"b.onebin\"}"));
    expect_reads(write(external), Kind(external), KIND);
    // The form without content can be a bare name or a key with null or an empty object. All three
    // read alike, and writing uses the bare name.
    for (const char* form : {"\"Invalid\"", "{\"Invalid\":null}", "{\"Invalid\":{}}"}) {
        expect_reads(file(form), Kind(Kind::File{{files::FileDataReference::Invalid{}}, ".png", {}}),
                     KIND);
    }
    const std::string attachment = "{\"type\":\"Attachment\",\"recording_id\":";
    // A reference must have exactly one key, so both {} and an object with two keys are refused.
    // The bare names "Internal" and "External" lack the content they need, while "Invalid" must
    // not have any: 0, a list or a non-empty object after it is an error. Names of references are
    // matched with their case, just as tags are. The remaining rows take the image, the attachment
    // and the file through wrong lengths, ranges and types.
    expect_refusals(
        {
            at_end("{\"type\":\"File\"}", "missing field `reference`"),
            at_end("{\"type\":\"File\",\"reference\":\"Invalid\"}", "missing field `extension`"),
            at_end("{\"type\":\"File\",\"reference\":\"Invalid\",\"extension\":null}",
                   "invalid type: null, expected a string"),
            at_end(file("null"), "invalid type: null, expected string or map"),
            at_end(file("{\"Invalid\":0}"), "invalid type: integer `0`, expected unit"),
            at_end(file("{\"Invalid\":[]}"), "invalid type: sequence, expected unit"),
            at_end(file("{\"Invalid\":{\"a\":1}}"), "invalid type: map, expected unit"),
            at_end(file("\"Internal\""), "invalid type: unit variant, expected newtype variant"),
            at_end(file("\"External\""), "invalid type: unit variant, expected newtype variant"),
            at_end(file("{\"Internal\":" + FIFTEEN + "}"),
                   "invalid length 15, expected an array of length 16"),
            at_end(file("{\"Internal\":" + SEVENTEEN + "}"),
                   "invalid length 17, expected 16 elements in sequence"),
            at_end(file("{\"Internal\":[256]}"), "invalid value: integer `256`, expected u8"),
            at_end(file("{\"Internal\":[-1]}"), "invalid value: integer `-1`, expected u8"),
            at_end(file("{\"Internal\":null}"),
                   "invalid type: null, expected an array of length 16"),
            at_end(file("{\"External\":null}"), "invalid type: null, expected a string"),
            at_end(file("{}"), "invalid value: map, expected map with a single key"),
            at_end(file("{\"Internal\":[],\"External\":\"x\"}"),
                   "invalid value: map, expected map with a single key"),
            at_end(file("{\"internal\":[]}"),
                   "unknown variant `internal`, expected one of `Internal`, `External`, "
                   "`Invalid`"),
            at_end(file("\"invalid\""),
                   "unknown variant `invalid`, expected one of `Internal`, `External`, "
                   "`Invalid`"),
            at_end("[\"Image\"]",
                   "invalid length 0, expected struct variant Kind::Image with 8 elements"),
            at_end("[\"Image\",null,null,null,null,null,null,null,null,null]",
                   "invalid length 9, expected 8 elements in sequence"),
            at_end("[\"Attachment\",null,null,null,null,null,null,null,null]",
                   "invalid length 8, expected struct variant Kind::Attachment with 9 elements"),
            at_end("[\"File\",\"Invalid\"]",
                   "invalid length 1, expected struct variant Kind::File with 2 elements"),
            at_end("{\"type\":\"Image\",\"picture_width\":\"100\"}",
                   "invalid type: string \"100\", expected f32"),
            at_end(attachment + FIFTEEN + "}", "invalid length 15, expected an array of length 16"),
            at_end(attachment + SEVENTEEN + "}",
                   "invalid length 17, expected 16 elements in sequence"),
            at_end(attachment + "[256]}", "invalid value: integer `256`, expected u8"),
            at_end(attachment + "\"" + ID + "\"}",
                   "invalid type: string \"" + ID + "\", expected an array of length 16"),
            at_end("{\"type\":\"Attachment\",\"recording_duration\":4294967296}",
                   "invalid value: integer `4294967296`, expected u32"),
            at_end("{\"type\":\"Attachment\",\"recording_duration\":1.5}",
                   "invalid type: floating point `1.5`, expected u32"),
            at_end("{\"type\":\"Image\",\"background\":\"true\"}",
                   "invalid type: string \"true\", expected a boolean"),
            at_end("{\"type\":\"Image\",\"alt\":\"a\",\"alt\":\"a\"}", "duplicate field `alt`"),
        },
        KIND);
    // Stands apart from the table because it succeeds: a differently cased key is unknown and
    // skipped, so the image has no alternative text and no error arises.
    expect_reads("{\"type\":\"Image\",\"Alt\":\"a\"}", Kind(Kind::Image{}), KIND);
}

// Ink.
TEST(KindJson, InkKinds) {
    expect_reads("{\"type\":\"Ink\"}", Kind(Kind::Ink{}), KIND);
    EXPECT_EQ(write(Kind::Ink{}), "{\"type\":\"Ink\",\"data\":null,\"scale_x\":null,"
                                  "\"scale_y\":null,\"shape_kind\":null,\"line\":null,"
                                  "\"anchors\":null}");
    expect_reads("{\"type\":\"InkData\",\"strokes\":[]}", Kind(Kind::InkData{}), KIND);
    EXPECT_EQ(write(Kind::InkData{}), "{\"type\":\"InkData\",\"strokes\":[],\"bounds\":null}");
    expect_reads("{\"type\":\"InkStroke\",\"path\":[]}", Kind(Kind::InkStroke{}), KIND);
    // An empty line is set, unlike the anchors, which are not. The texts below must show [] for
    // the one and null for the other, and reading has to keep them apart.
    Kind::Ink line;
    line.line = std::vector<std::uint8_t>{};
    line.scale_x = 2.0f;
    expect_reads("{\"type\":\"Ink\",\"line\":[],\"anchors\":null,\"scale_x\":2}", Kind(line), KIND);
    EXPECT_NE(write(line).find("\"scale_x\":2.0,"), std::string::npos);
    EXPECT_NE(write(line).find("\"line\":[],\"anchors\":null"), std::string::npos);
    // The bounds reach both ends of the signed 32-bit range. The lowest value is written as a
    // negated 2147483648, a literal of a wider type, which the braces accept because the constant
    // result fits.
    const Kind::InkData bounded{{EXGUID}, std::array<std::int32_t, 4>{-1, 0, 2147483647, -2147483648}};
    EXPECT_EQ(write(bounded), "{\"type\":\"InkData\",\"strokes\":[\"" + ID +
                                  "\"],\"bounds\":[-1,0,2147483647,-2147483648]}");
    expect_reads(write(bounded), Kind(bounded), KIND);
    // The path stays empty here, and it is still required when reading, as the refusal of a null
    // path shows.
    Kind::InkStroke stroke;
    stroke.identity = Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_NE(write(stroke).find("\"identity\":" + SIXTEEN), std::string::npos);
    expect_reads(write(stroke), Kind(stroke), KIND);
    Kind::InkStyle style;
    // JSON has no form for NaN or infinity. For an optional float both are written as null, so
    // reading gives an unset field and the style comes back empty: this loss is expected here. In
    // a list the same values are refused, which the last test covers.
    style.width = std::numeric_limits<float>::quiet_NaN();
    style.height = std::numeric_limits<float>::infinity();
    EXPECT_NE(write(style).find("\"width\":null,\"height\":null"), std::string::npos);
    expect_reads(write(style), Kind(Kind::InkStyle{}), KIND);
    expect_reads("[\"InkData\",[],null]", Kind(Kind::InkData{}), KIND);
    // Bytes are read from an array of numbers; a string is refused whatever it contains. The
    // bounds are an array of fixed size, so three or five values fail with the same two wordings
    // as a GUID of wrong length. 2147483648 is one above the signed limit, and a repeated "data"
    // is refused even though its first value was null.
    expect_refusals(
        {
            at_end("{\"type\":\"InkData\"}", "missing field `strokes`"),
            at_end("{\"type\":\"InkStroke\",\"path\":null}",
                   "invalid type: null, expected a sequence"),
            at_end("{\"type\":\"InkStroke\",\"path\":\"AAE=\"}",
                   "invalid type: string \"AAE=\", expected a sequence"),
            at_end("{\"type\":\"InkStroke\",\"path\":[1,256]}",
                   "invalid value: integer `256`, expected u8"),
            at_end("{\"type\":\"InkStroke\",\"path\":[1.5]}",
                   "invalid type: floating point `1.5`, expected u8"),
            at_end("{\"type\":\"InkData\",\"strokes\":[],\"bounds\":[1,2,3]}",
                   "invalid length 3, expected an array of length 4"),
            at_end("{\"type\":\"InkData\",\"strokes\":[],\"bounds\":[1,2,3,4,5]}",
                   "invalid length 5, expected 4 elements in sequence"),
            at_end("{\"type\":\"InkData\",\"strokes\":[],\"bounds\":[0,0,0,2147483648]}",
                   "invalid value: integer `2147483648`, expected i32"),
            at_end("{\"type\":\"InkStroke\",\"path\":[],\"identity\":" + FIFTEEN + "}",
                   "invalid length 15, expected an array of length 16"),
            at_end("{\"type\":\"Ink\",\"data\":null,\"data\":\"" + ID + "\"}",
                   "duplicate field `data`"),
            at_end("[\"InkData\",[]]",
                   "invalid length 1, expected struct variant Kind::InkData with 2 elements"),
            at_end("[\"InkStyle\",[]]",
                   "invalid length 1, expected struct variant Kind::InkStyle with 10 elements"),
        },
        KIND);
}

TEST(KindJson, StringsAreEscapedAsJsonAsks) {
    const Kind::Author author{std::string("q\"b\\n\nc\x01/\x7F\xC3\xA9")};
    EXPECT_EQ(write(author), "{\"type\":\"Author\",\"name\":\"q\\\"b\\\\n\\nc\\u0001/\x7F\xC3\xA9\"}");
    expect_reads(write(author), Kind(author), KIND);
}

// --- random kinds -----------------------------------------------------------------------------

class Random {
  public:
    // The caller supplies the seed, so a failing sequence can be produced again.
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // Yields 0 to n - 1. The bound must be at least 1: for 0 the subtraction wraps around and the
    // result could be any 64-bit number.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(engine_); }
    bool coin() { return below(2) == 1; }
    template <class T>
    T integer() {
        // Draws 64 bits and keeps the low ones, so each value of a narrower type is equally likely
        // and the limits of its range do turn up. Signed types get negative values this way.
        return static_cast<T>(std::uniform_int_distribution<std::uint64_t>()(engine_));
    }
    float real() {
        // Any 32-bit pattern may come up, including tiny and huge numbers. Infinities and NaNs are
        // drawn again, since they would be written as null or refused and could not round trip.
        // They take up 1 in 256 patterns, so repeats are rare.
        for (;;) {
            const float f = std::bit_cast<float>(integer<std::uint32_t>());
            if (std::isfinite(f)) return f;
        }
    }
    std::string text() {
        // A mix of characters that need escaping and UTF-8 sequences of one to four bytes. Whole
        // pieces are joined, so the text stays valid UTF-8.
        static const char* const PIECES[] = {"a", "Z", " ", "\"", "\\", "\n", "\x01", "/",
                                             "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
        std::string s;
        // Joins zero to seven pieces, so empty strings occur as well.
        for (auto n = below(8); n > 0; --n) s += PIECES[below(std::size(PIECES))];
        return s;
    }
    Guid guid() {
        Guid g;
        for (auto& b : g) b = integer<std::uint8_t>();
        return g;
    }
    // Braces fix the order of evaluation, so the GUID is drawn before the number and a given seed
    // leads to the same id.
    ExGuid id() { return ExGuid{guid(), integer<std::uint32_t>()}; }
    std::vector<std::uint8_t> bytes() {
        std::vector<std::uint8_t> v(below(20));
        for (auto& b : v) b = integer<std::uint8_t>();
        return v;
    }
    template <class F>
    auto maybe(F make) -> std::optional<decltype(make())> {
        // Leaves about half of the optional fields unset. The maker is not called for those, so it
        // uses up no random numbers.
        if (coin()) return std::nullopt;
        return make();
    }
    template <class F>
    auto list(F make) {
        // Has zero to four elements. The element type comes from the maker, so a list of flags
        // becomes a std::vector<bool>.
        std::vector<decltype(make())> v;
        for (auto n = below(5); n > 0; --n) v.push_back(make());
        return v;
    }

  private:
    std::mt19937_64 engine_;
};

// Builds the alternative at the given position of the variant. The numbers must follow the
// declared order of the alternatives, and the round-trip test asserts this by comparing the index
// of the result. The short lambdas below are makers for maybe and list; fields that cannot be
// unset call the generator directly.
Kind random_kind(std::size_t index, Random& r) {
    const auto text = [&] { return r.text(); };
    const auto id = [&] { return r.id(); };
    const auto guid = [&] { return r.guid(); };
    const auto real = [&] { return r.real(); };
    const auto flag = [&] { return r.coin(); };
    const auto bytes = [&] { return r.bytes(); };
    const auto u8 = [&] { return r.integer<std::uint8_t>(); };
    const auto u16 = [&] { return r.integer<std::uint16_t>(); };
    const auto u32 = [&] { return r.integer<std::uint32_t>(); };
    const auto u64 = [&] { return r.integer<std::uint64_t>(); };
    switch (index) {
        case 0: return Kind::Section{r.maybe(id)};
        case 1: return Kind::PageSeries{};
        case 2: return Kind::Manifest{r.maybe(id)};
        case 3: return Kind::VersionHistory{};
        case 4: return Kind::VersionProxy{r.id(), r.maybe(u64)};
        case 5: return Kind::VersionHistoryMetadata{};
        case 6: return Kind::TemplateMetadata{r.maybe(text)};
        case 7:
            return Kind::Page{r.maybe(text), r.maybe(u32),  r.maybe(real), r.maybe(real),
                              r.maybe(real), r.maybe(real), r.maybe(flag), r.list(guid)};
        case 8: return Kind::Metadata{r.maybe(text), r.maybe(u32)};
        case 9: return Kind::ConflictMetadata{r.maybe(text), r.maybe(u32), r.maybe(text)};
        case 10: return Kind::RevisionMetadata{r.maybe(u64)};
        case 11: return Kind::SectionMetadata{r.maybe(text), r.maybe(u32)};
        case 12: return Kind::Title{};
        case 13: return Kind::Outline{r.list(real)};
        case 14: return Kind::Paragraph{r.list(id), r.maybe(id), r.maybe(u8)};
        case 15: return Kind::OutlineGroup{};
        case 16:
            return Kind::Ink{r.maybe(id), r.maybe(real), r.maybe(real), r.maybe(u8), r.maybe(bytes),
                             r.maybe(bytes)};
        case 17:
            // The bounds are set or unset as a whole, with four independent numbers that need not
            // describe a sensible rectangle.
            return Kind::InkData{r.list(id), r.maybe([&] {
                return std::array<std::int32_t, 4>{r.integer<std::int32_t>(), r.integer<std::int32_t>(),
                                                   r.integer<std::int32_t>(), r.integer<std::int32_t>()};
            })};
        case 18:
            return Kind::InkStroke{r.bytes(), r.maybe(id), r.maybe(u8), r.maybe(u16), r.maybe(guid),
                                   r.maybe(u32)};
        case 19:
            return Kind::InkStyle{r.bytes(),   r.maybe(real), r.maybe(real), r.maybe(u32),
                                  r.maybe(u8), r.maybe(u8),   r.maybe(u8),   r.maybe(flag),
                                  r.maybe(flag), r.maybe(flag)};
        case 20:
            // Starts and ends are drawn without regard to each other or to the text, which is fine
            // because reading does not relate them.
            return Kind::RichText{
                r.text(),
                r.list([&] { return TextRun{u32(), u32(), r.maybe(id), r.maybe(u64)}; }),
                r.maybe(id), r.coin()};
        case 21: return Kind::Style{r.maybe(text), r.maybe(text)};
        case 22: return Kind::List{r.maybe(text), r.maybe(text), r.maybe(u32), r.maybe(u16)};
        case 23:
            return Kind::Table{r.maybe(u32), r.maybe(u32), r.list(real), r.list(flag), r.maybe(flag)};
        case 24: return Kind::Row{};
        case 25: return Kind::Cell{r.maybe(u32), r.list(real)};
        case 26:
            return Kind::Image{r.maybe(id),   r.maybe(text), r.maybe(text), r.maybe(real),
                               r.maybe(real), r.maybe(flag), r.maybe(flag), r.maybe(text)};
        case 27:
            return Kind::Attachment{r.maybe(id),   r.maybe(id),  r.maybe(text),
                                    r.maybe(text), r.maybe(guid), r.maybe(u32),
                                    r.maybe(u32),  r.maybe(real), r.maybe(real)};
        case 28: {
            // Begins as the form without content. Drawing 0 or 1 replaces it, and 2 leaves it as
            // it is.
            files::FileDataReference reference{files::FileDataReference::Invalid{}};
            if (const auto which = r.below(3); which == 0) {
                reference.value = files::FileDataReference::Internal{r.guid()};
            } else if (which == 1) {
                reference.value = files::FileDataReference::External{r.text()};
            }
            // The payload stays empty because JSON does not carry it, and a set one would make the
            // comparison fail.
            return Kind::File{reference, r.text(), {}};
        }
        case 29: return Kind::Author{r.maybe(text)};
        case 30:
            return Kind::TagDefinition{r.maybe(text), r.maybe(u16), r.maybe(u16), r.maybe(u32),
                                       r.maybe(u32)};
        case 31:
            return Kind::Toc{r.list(id), r.maybe(text), r.maybe(guid), r.maybe(u32), r.maybe(u32)};
        // Made without ciphertext; the test fills it in afterwards, from bytes that it keeps for
        // its whole run.
        case 32: return Kind::Encrypted{};
        // Covers index 33. An alternative added to the variant without a case would also land here
        // and then fail the index check in the test.
        default: return Kind::Unknown{};
    }
}

TEST(KindJson, RandomKindsRoundTripThroughEveryCarrier) {
    Random r(27);
    std::vector<std::uint8_t> ciphertext = {1, 2, 3};
    // Sixty rounds over all alternatives give each one sixty sets of random fields, so both the
    // set and the unset state of a field are likely to occur.
    for (int round = 0; round < 60; ++round) {
        for (std::size_t index = 0; index < std::variant_size_v<Kind::Value>; ++index) {
            Kind kind = random_kind(index, r);
            // Stops at once if random_kind and the variant disagree about the order, before a
            // wrong kind could be blamed on the JSON code.
            ASSERT_EQ(kind.index(), index);
            // Gives the writers real bytes to turn into hex, which an empty ciphertext would not.
            if (auto* encrypted = kind.get<Kind::Encrypted>()) encrypted->ciphertext = ciphertext;
            SCOPED_TRACE(kind_name(index));
            std::vector<std::uint8_t> vector;
            // The plain vector is the reference: the sink has to end up with the same bytes, and
            // its length sets the limit for the short sink below.
            json::TextWriter into_vector(vector);
            kind.serialize(into_vector);
            ASSERT_TRUE(into_vector.result().has_value());
            json::CappedSink sink;
            json::TextWriter into_sink(sink);
            kind.serialize(into_sink);
            ASSERT_TRUE(into_sink.result().has_value());
            EXPECT_EQ(sink.bytes(), vector);
            json::TreeWriter into_tree;
            kind.serialize(into_tree);
            ASSERT_TRUE(into_tree.result().has_value());
            const json::Tree tree = into_tree.take();

            // The one kind that does not come back as it was written, because reading leaves the
            // ciphertext out.
            const Kind expected = kind.is<Kind::Encrypted>() ? Kind(Kind::Encrypted{}) : kind;
            const std::string text(vector.begin(), vector.end());
            expect_reads(text, expected, KIND);
            const auto from_tree = Kind::deserialize(tree);
            ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
            EXPECT_EQ(*from_tree, expected);

            // One byte short of the text: refused whole.
            json::CappedSink short_sink(vector.size() - 1);
            json::TextWriter into_short(short_sink);
            kind.serialize(into_short);
            ASSERT_FALSE(into_short.result().has_value());
            EXPECT_EQ(into_short.result().error().to_string(), "file too large");
        }
    }
}

TEST(KindJson, NonFiniteListFloatsAreRefusedByEveryWriter) {
    // An unset optional float can stand in for infinity, but a list has no such place: a null in
    // it would be refused on reading. Writing therefore fails, even though the first element is
    // valid.
    const Kind outline = Kind::Outline{{1.0f, std::numeric_limits<float>::infinity()}};
    const auto text = json::write_text([&](json::Writer& out) { outline.serialize(out); });
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, json::Kind::NonFiniteFloat);
    // A tree is built in memory and needs no number syntax, yet it must refuse the same value, so
    // that a kind is accepted or refused alike by both outputs.
    const auto tree = json::write_tree([&](json::Writer& out) { outline.serialize(out); });
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().kind, json::Kind::NonFiniteFloat);
}

}  // namespace
}  // namespace onestore::document
