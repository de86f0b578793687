/*
 * Holds the JSON form of a page's Definition, and of the two collections keyed by ExGuid, to
 * literal texts and to itself. A reader lambda goes with a text to expect_reads or
 * expect_refusals, while output from compact or write_tree is fed back to the matching reader, so
 * writer and reader check each other as well. The hand-written cases pin member order, refusal
 * messages with their columns, and what becomes of a repeated identity; the last test repeats the
 * round trip on fixture sections. The string constants are shared, and the expected columns are
 * counted from their lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/page/definition_json.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/tests/support/json_cases.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// Generic in the input type, so that one lambda can be instantiated for whichever kinds of reader
// the helpers hand it.
const auto DEFINITION = [](auto& in) { return Definition::deserialize(in); };
const auto MAP = [](auto& in) { return read_definitions(in); };
const auto PAIRS = [](auto& in) { return read_definition_pairs(in); };

// This text is 28 bytes and FORMAT_TEXT is 13. Expected columns are sums of these lengths, so
// editing either text shifts them: the format alone in braces ends at 1 + 9 + 13 + 1 = 24.
const std::string KIND_TEXT = "{\"type\":\"Style\",\"name\":\"h1\"}";
const std::string FORMAT_TEXT = "{\"bold\":true}";

// The value that KIND_TEXT and FORMAT_TEXT spell out; the three have to change together.
Definition style() {
    document::Format format;
    format.bold = true;
    return Definition{document::Kind::Style{"h1", {}}, format};
}

// The first two are picked so that text order and identity order disagree. The first group is
// stored low byte first, giving 00 01 00 00 here and 01 00 00 00 for ID_B. ID_C has a letter among
// its digits so that it can be respelled in the other case.
const std::string ID_A = "{00000100-0000-0000-0000-000000000000},1";
const std::string ID_B = "{00000001-0000-0000-0000-000000000000},1";
const std::string ID_C = "{0000000A-0000-0000-0000-000000000000},2";

// A malformed text makes value() throw, so a mistyped constant cannot turn into some other key.
ExGuid id(const std::string& text) {
    return json::parse_identity(text).value();
}

TEST(DefinitionJson, ReadsEitherFormInAnyOrder) {
    const auto expected = style();
    expect_reads("{\"kind\":" + KIND_TEXT + ",\"format\":" + FORMAT_TEXT + "}", expected,
                 DEFINITION);
    expect_reads("{\"format\":" + FORMAT_TEXT + ",\"kind\":" + KIND_TEXT + "}", expected,
                 DEFINITION);
    // An unknown member is skipped whole, including the array and object nested in it.
    expect_reads("{\"x\":[{\"y\":1}],\"kind\":" + KIND_TEXT + ",\"format\":" + FORMAT_TEXT + "}",
                 expected, DEFINITION);
    // The array form has no names, so position decides: kind first, then format.
    expect_reads("[" + KIND_TEXT + "," + FORMAT_TEXT + "]", expected, DEFINITION);
    const std::string written = compact([&](json::Writer& out) { expected.serialize(out); });
    // Up to the end of the second key: 8 bytes for the brace and first key, 28 for the kind, 1 for
    // the comma and 8 for "format" make 45. This pins kind before format without fixing how the
    // format's members are written.
    EXPECT_EQ(written.substr(0, 45), "{\"kind\":{\"type\":\"Style\",\"name\":\"h1\"},\"format\"");
    expect_reads(written, expected, DEFINITION);
    const auto tree = json::write_tree([&](json::Writer& out) { expected.serialize(out); });
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(Definition::deserialize(*tree).value(), expected);
}

TEST(DefinitionJson, RefusesWhatItsRulesRefuse) {
    const std::string kind = "\"kind\":" + KIND_TEXT;
    const std::string format = "\"format\":" + FORMAT_TEXT;
    // A column counts the bytes consumed when the reader gives up. The repeated key fails at 1 +
    // 35 + 1 + 6 = 43, its closing quote, so its value is never reached; a missing member shows up
    // only at the closing brace.
    expect_refusals(
        {
            {"{" + kind + "," + kind + "}", "duplicate field `kind` at line 1 column 43", "-"},
            {"{}", "missing field `kind` at line 1 column 2"},
            {"{" + format + "}", "missing field `kind` at line 1 column 24"},
            {"{" + kind + "}", "missing field `format` at line 1 column 37"},
            {"[]", "invalid length 0, expected struct Definition with 2 elements at line 1 column 2"},
            {"[" + KIND_TEXT + "]",
             "invalid length 1, expected struct Definition with 2 elements at line 1 column 30"},
            {"[" + KIND_TEXT + "," + FORMAT_TEXT + ",1]", "trailing characters at line 1 column 45",
             "invalid length 3, expected fewer elements in array"},
            {"null", "invalid type: null, expected struct Definition at line 1 column 4"},
            {"\"x\"", "invalid type: string \"x\", expected struct Definition at line 1 column 3"},
            {"5", "invalid type: integer `5`, expected struct Definition at line 1 column 1"},
            {"true", "invalid type: boolean `true`, expected struct Definition at line 1 column 4"},
            // The kind's member error stands at the kind's last byte.
            {"{\"kind\":{\"type\":\"List\",\"bullet\":-1},\"format\":{}}",
             "invalid value: integer `-1`, expected u16 at line 1 column 35"},
            {"{\"format\":{\"bold\":1},\"kind\":" + KIND_TEXT + "}",
             "invalid type: integer `1`, expected a boolean at line 1 column 19"},
        },
        DEFINITION);
}

TEST(DefinitionJson, MapsKeepIdentityOrderAndTheLaterDuplicate) {
    const std::string def = "{\"kind\":" + KIND_TEXT + ",\"format\":{}}";
    const std::string other = "{\"kind\":{\"type\":\"List\"},\"format\":{}}";
    // An empty collection is still written and read as an empty container, not as null.
    expect_reads("{}", Definitions{}, MAP);
    expect_reads("[]", DefinitionPairs{}, PAIRS);
    EXPECT_EQ(compact([](json::Writer& out) { write_definitions(out, {}); }), "{}");
    EXPECT_EQ(compact([](json::Writer& out) { write_definition_pairs(out, {}); }), "[]");

    const Definition s{document::Kind::Style{"h1", {}}, {}};
    const Definition l{document::Kind::List{}, {}};
    const Definitions map{{id(ID_A), s}, {id(ID_B), l}};
    expect_reads("{\"" + ID_A + "\":" + def + ",\"" + ID_B + "\":" + other + "}", map, MAP);
    // The entries' order in the text has no effect on the map that is read.
    expect_reads("{\"" + ID_B + "\":" + other + ",\"" + ID_A + "\":" + def + "}", map, MAP);
    // The later of a repeated identity, however its digits are cased.
    const std::string lower = "{0000000a-0000-0000-0000-000000000000},2";
    // Both spellings parse to one key, so the map ends with a single entry, holding the List that
    // came second.
    expect_reads("{\"" + ID_C + "\":" + def + ",\"" + lower + "\":" + other + "}",
                 Definitions{{id(ID_C), l}}, MAP);
    // Identity order is the stored bytes' order, not the texts': 00000100 before 00000001.
    const std::string written = compact([&](json::Writer& out) { write_definitions(out, map); });
    EXPECT_LT(written.find(ID_A), written.find(ID_B));
    expect_reads(written, map, MAP);
    const auto tree = json::write_tree([&](json::Writer& out) { write_definitions(out, map); });
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(read_definitions(*tree).value(), map);

    // A pair list keeps what a map would lose: ID_B appears twice, and ID_A comes last although it
    // sorts first.
    const DefinitionPairs pairs{{id(ID_B), s}, {id(ID_B), l}, {id(ID_A), s}};
    const std::string pair_text =
        compact([&](json::Writer& out) { write_definition_pairs(out, pairs); });
    // The 3 covers the two brackets and the opening quote before the identity.
    EXPECT_EQ(pair_text.substr(0, 3 + ID_B.size()), "[[\"" + ID_B);
    expect_reads(pair_text, pairs, PAIRS);
}

TEST(DefinitionJson, CollectionsRefuseWhatTheirRulesRefuse) {
    const std::string def = "{\"kind\":" + KIND_TEXT + ",\"format\":{}}";
    // A bad key is reported at its closing quote, column 4, before the definition after it is
    // read. The array given for a map fails at column 0 because its bracket is not yet consumed.
    expect_refusals({{"{\"x\":" + def + "}", "Invalid extended GUID at byte 0x0 at line 1 column 4"},
                     {"null", "invalid type: null, expected a map at line 1 column 4"},
                     {"[]", "invalid type: sequence, expected a map at line 1 column 0"}},
                    MAP);
    // An identity is 40 bytes, 42 with quotes, so the one-element pair closes at 2 + 42 + 1 = 45.
    // With the 49-byte definition and two commas, the surplus element lands on 2 + 42 + 1 + 49 + 1
    // + 1 = 96.
    expect_refusals(
        {
            {"null", "invalid type: null, expected a sequence at line 1 column 4"},
            {"[{\"a\":1,\"b\":2}]",
             "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
            {"[[\"" + ID_A + "\"]]",
             "invalid length 1, expected a tuple of size 2 at line 1 column 45"},
            {"[[\"" + ID_A + "\"," + def + ",1]]", "trailing characters at line 1 column 96",
             "invalid length 3, expected fewer elements in array"},
            {"[[5," + def + "]]",
             "invalid type: integer `5`, expected a string at line 1 column 3"},
            {"[[\"x\"," + def + "]]", "Invalid extended GUID at byte 0x0 at line 1 column 5"},
        },
        PAIRS);
}

// Every page's definitions of every real section, as a map and as a pair list, through every
// carrier and back.
TEST(DefinitionJson, RealPagesDefinitionsRoundTrip) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t definitions = 0;
    for (const auto& section : testing::section_documents()) {
        SCOPED_TRACE(section.path.string());
        // Sections, page lists and pages that did not parse are passed over here, since this test
        // is about JSON and not about parsing them.
        if (!section.document) continue;
        const auto pages = section.document->pages();
        if (!pages) continue;
        for (const auto& [space, element] : *pages) {
            const auto* revision = section.document->spaces.at(space).active();
            if (revision == nullptr) continue;
            const auto page = Page::from_revision(*revision, element);
            if (!page) continue;
            // Counted so that the check after the loops fails if nothing was compared.
            definitions += page->definitions.size();
            std::vector<std::uint8_t> vector;
            json::TextWriter into_vector(vector);
            write_definitions(into_vector, page->definitions);
            json::CappedSink sink;
            json::TextWriter into_sink(sink);
            write_definitions(into_sink, page->definitions);
            ASSERT_TRUE(into_vector.result().has_value());
            ASSERT_TRUE(into_sink.result().has_value());
            // The two sinks must receive identical bytes, so the reads below need to start from
            // just one of them.
            EXPECT_EQ(sink.bytes(), vector);
            expect_reads(std::string(vector.begin(), vector.end()), page->definitions, MAP);
            const auto tree =
                json::write_tree([&](json::Writer& out) { write_definitions(out, page->definitions); });
            ASSERT_TRUE(tree.has_value());
            EXPECT_EQ(read_definitions(*tree).value(), page->definitions);

            // Copied from the map, so these pairs are in identity order and hold no repeats.
            const DefinitionPairs pairs(page->definitions.begin(), page->definitions.end());
            const std::string pair_text =
                compact([&](json::Writer& out) { write_definition_pairs(out, pairs); });
            expect_reads(pair_text, pairs, PAIRS);
        }
    }
    EXPECT_GT(definitions, 0u);
}

}  // namespace
}  // namespace onestore::page
