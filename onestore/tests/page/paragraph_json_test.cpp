/*
 * Pins the JSON text of page paragraphs and tables in both directions: exact output from the
 * writers, the looser input the readers accept, and the exact message and column for input they
 * refuse. Small builders make values with fixed ids, the writers turn them into text or a tree,
 * and generic wrappers around the readers bring them back for comparison. Nested tables probe the
 * depth limit, a capped sink probes a write that runs out of room, and a last test covers
 * identities on their own. The tests share only constants and builders, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "onestore/document/format_json.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"

namespace onestore::page {
namespace {

using testing::compact;
using testing::expect_reads;
using testing::expect_refusals;

// These wrappers are generic because the same reader runs over more than one input type: the
// nesting test hands read_paragraphs a tree directly and also runs it over text through read_text.
// A lambda can be passed as an argument where the name of an overloaded or template function could
// not.
const auto PARAGRAPHS = [](auto& in) { return read_paragraphs(in); };
const auto TABLE = [](auto& in) { return read_table(in); };
const auto COLUMNS = [](auto& in) { return read_columns(in); };
const auto ROWS = [](auto& in) { return read_rows(in); };
const auto CELLS = [](auto& in) { return read_cells(in); };

// Parses one fixed identity and then overwrites only its number, so ids made here differ in n
// alone. The GUID text must stay the same as in id_text, since tests compare values built here
// with text built there.
ExGuid id(std::uint32_t n) {
    ExGuid g = json::parse_identity("{00000100-0000-0000-0000-000000000000},0").value();
    g.n = n;
    return g;
}
// Gives the JSON form of id(n), quotes included. With a one-digit n it is 42 bytes long, and the
// columns expected in the refusal tests count on that width: a two-digit number there would move
// every later column by one.
std::string id_text(std::uint32_t n) {
    return "\"{00000100-0000-0000-0000-000000000000}," + std::to_string(n) + "\"";
}
const std::string I = id_text(1);
const std::string J = id_text(2);

// Builds the smallest text paragraph that the round trips use: level 1, no parent, and one span
// over the whole text. The text object gets n + 1000 so that its id differs from the paragraph's;
// a test that needs another id must overwrite it.
PageParagraph text_paragraph(std::uint32_t n, std::string text) {
    PageParagraph p;
    p.id = id(n);
    p.level = 1;
    TextObject t;
    t.id = id(n + 1000);
    t.text.text = std::move(text);
    // A span's end is a byte offset, not a character count: "é and 𝄞" is 2 + 5 + 4 = 11 bytes, so
    // its span ends at 11. The size is read from the stored string because the parameter has
    // already been moved from.
    t.text.spans = {text::Span{t.text.text.size(), {}}};
    p.content.value = std::move(t);
    return p;
}

std::string paragraphs_text(const std::vector<PageParagraph>& list) {
    return compact([&](json::Writer& out) { write_paragraphs(out, list); });
}

void round_trip(const std::vector<PageParagraph>& list) {
    testing::expect_round_trip(
        list, [](json::Writer& out, const std::vector<PageParagraph>& l) { write_paragraphs(out, l); },
        PARAGRAPHS);
}

// Fixes key order and punctuation for a whole paragraph, then sets the optional fields and checks
// only the pieces that changed. Unset optionals (parent, style, date_field, time_ms) are written
// as null rather than left out.
TEST(ParagraphJson, WritesTheParagraphExampleExactly) {
    PageParagraph p;
    p.id = id(1);
    p.level = 1;
    TextObject t;
    t.id = id(2);
    t.text.text = "Hi \"you\"";
    // The text is 8 bytes, H, i, a space, a quote, y, o, u and a quote. The backslashes that JSON
    // adds to the output do not count toward the span's end.
    t.text.spans = {text::Span{8, {}}};
    // Copied, not moved, because t.text is written again below to get the expected rich text.
    p.content.value = t;
    // The format text comes from its own writer, so this test fixes where a format stands in a
    // paragraph but not which keys it holds. The rich text is checked in full before it is used as
    // a building block.
    const std::string F = compact([&](json::Writer& out) { document::write_format(out, p.format); });
    const std::string R = compact([&](json::Writer& out) { write_rich_text(out, t.text); });
    EXPECT_EQ(R, "{\"text\":\"Hi \\\"you\\\"\",\"spans\":[{\"end\":8,\"format\":" + F + "}]}");
    EXPECT_EQ(paragraphs_text({p}),
              "[{\"id\":" + I + ",\"parent\":null,\"level\":1,\"style\":null,\"format\":" + F +
                  ",\"content\":{\"Text\":{\"id\":" + J + ",\"date_field\":null,\"text\":" + R +
                  ",\"tags\":[]}},\"lists\":[],\"tags\":[],\"media\":{\"recordings\":[],\"time_ms\":"
                  "null},\"collapsed\":false}]");
    EXPECT_EQ(paragraphs_text({}), "[]");

    // The same paragraph is reused with non-default values. The level is the largest 32-bit
    // number, and the list id is repeated to show that duplicates are kept in order and not
    // merged.
    p.parent = id(7);
    p.style = id(8);
    p.level = 4294967295U;
    p.lists = {id(9), id(9)};
    p.collapsed = true;
    std::get<TextObject>(p.content.value).date_field = DateField::Time;
    const std::string full = paragraphs_text({p});
    for (const std::string& part :
         {",\"parent\":" + id_text(7) + ",\"level\":4294967295,\"style\":" + id_text(8) + ",",
          std::string("\"date_field\":\"Time\""), "\"lists\":[" + id_text(9) + "," + id_text(9) + "]",
          std::string("\"collapsed\":true}]")}) {
        EXPECT_NE(full.find(part), std::string::npos) << part << " in " << full;
    }
    round_trip({p});
}

// Builds one list in which each kind of content appears, with a table cell that itself holds a
// paragraph and an unsupported object. Comparing the whole list after the round trip also catches
// a value that ends up in the wrong paragraph.
TEST(ParagraphJson, EveryContentRoundTripsThroughEveryCarrier) {
    std::vector<PageParagraph> list;
    list.push_back(text_paragraph(1, "é and 𝄞"));
    std::get<TextObject>(list[0].content.value).date_field = DateField::Date;
    list[0].media.recordings = {Guid{1, 2, 3}};
    list[0].media.time_ms = 1500;
    list[0].tags.push_back({});
    // Starts from an empty text paragraph and replaces its content, so only the id, parent and
    // level set here vary from the usual shape. Every paragraph added this way is a level 2 child
    // of paragraph 1.
    const auto with = [&](std::uint32_t n, ParagraphContent::Value value) {
        PageParagraph p = text_paragraph(n, "");
        p.parent = id(1);
        p.level = 2;
        p.content.value = std::move(value);
        list.push_back(std::move(p));
    };
    Image image;
    image.id = id(20);
    image.bytes = own_payload({1, 2, 3});
    with(20, image);
    Attachment attachment;
    attachment.id = id(21);
    attachment.filename = "a.pdf";
    with(21, attachment);
    ink::Ink drawing;
    drawing.id = id(22);
    drawing.strokes.push_back(ink::InkStroke{id(23), {{1, 2}}, 1, 1, {}, {}, {}, {}, {}});
    with(22, drawing);
    with(24, Unsupported{id(24), 0x60035, {}});
    Table table;
    table.id = id(30);
    // Both widths are exact in binary floating point, so equality after the round trip is a fair
    // test. The same holds for the 12.5 indent below.
    table.columns = {{72, false}, {36.5F, true}};
    // The values are positional: id, layout, indents, shading, paragraphs, unsupported, grouped.
    // The grouped entry is the id of the paragraph held by this same cell. Shading 0 is a set
    // value and must not come back as unset.
    TableCell cell{
        id(31),  {}, {0, 12.5F}, 0, {text_paragraph(32, "cell")}, {Unsupported{id(33), 1, {}}},
        {id(32)}};
    // A default cell stands beside the filled one, so empty lists and an unset shading pass
    // through the same row.
    table.rows = {TableRow{id(34), {cell, TableCell{}}}};
    // Borders have three states: true, false and unset. Setting false here proves that it does not
    // collapse into the null written for unset.
    table.borders = false;
    with(30, ParagraphContent::TableBox(table));
    round_trip(list);
}

// Each input below spells the same single paragraph in another way and must give an equal value:
// optional keys absent or null, unknown keys, any key order, extra whitespace, escaped keys, or an
// array in place of the object.
TEST(ParagraphJson, ReadsWhatOtherWritersMayWrite) {
    const std::string F = "{}";
    const std::string content = "{\"Text\":{\"id\":" + J + ",\"text\":{\"text\":\"a\",\"spans\":[{\"end\":1,\"format\":{}}]},\"tags\":[]}}";
    PageParagraph p = text_paragraph(1, "a");
    // The text above names the object with id 2, while text_paragraph would have given it 1001.
    std::get<TextObject>(p.content.value).id = id(2);
    const std::vector<PageParagraph> one{p};
    // Begins after the id so that each case can put something different around it. It leaves out
    // parent and style, the content leaves out date_field and the media leaves out time_ms, and
    // all of them read as unset.
    const std::string tail = ",\"level\":1,\"format\":{},\"content\":" + content +
                             ",\"lists\":[],\"tags\":[],\"media\":{\"recordings\":[]},\"collapsed\":false}]";
    expect_reads("[{\"id\":" + I + tail, one, PARAGRAPHS);
    expect_reads("[{\"id\":" + I + ",\"parent\":null,\"style\":null" + tail, one, PARAGRAPHS);
    // An unknown key is skipped together with its nested value, so the reader must step over the
    // inner object and array to find the id after it.
    expect_reads("[{\"extra\":{\"any\":[1,2]},\"id\":" + I + tail, one, PARAGRAPHS);
    // Reverse order, whitespace everywhere and a key spelt with an escape.
    expect_reads(" [ { \"collapsed\" : false , \"media\" : { \"recordings\" : [ ] } , \"tags\":[],"
                 "\"lists\":[],\"content\":" + content + ",\"form\\u0061t\":{},\"level\":1,\"id\":" + I + " } ] ",
                 one, PARAGRAPHS);
    // In the array form, position stands for the key, so unset fields before the end need an
    // explicit null. All ten elements are required here: the refusal test gives nine and gets an
    // invalid length.
    expect_reads("[[" + I + ",null,1,null,{}," + content + ",[],[],{\"recordings\":[]},false]]", one,
                 PARAGRAPHS);
    expect_reads("[]", std::vector<PageParagraph>{}, PARAGRAPHS);
    // Shapes only: repeated ids, a parent that is not in the list and levels that jump all read.
    PageParagraph odd = p;
    odd.parent = id(99);
    odd.level = 0;
    PageParagraph jump = p;
    jump.level = 5;
    round_trip({odd, p, jump, p});
}

// Checks messages as well as failure, columns included. A column counts the bytes read so far, so
// "é" adds two. A missing field is reported at the closing brace, a duplicate at the end of the
// repeated key, and a bad number at its last digit.
TEST(ParagraphJson, RefusesWrongParagraphs) {
    const std::string content = "{\"Text\":{\"id\":" + J + ",\"text\":{\"text\":\"\",\"spans\":[{\"end\":0,\"format\":{}}]},\"tags\":[]}}";
    // Closes the object and the list itself, so after_content must start with a comma. For level
    // -1, the opening takes 7 bytes, the id 42, the level key 9 and the number 2, which gives the
    // expected column 60.
    const auto paragraph = [&](std::string level, std::string after_content) {
        return "[{\"id\":" + I + ",\"level\":" + level + ",\"format\":{},\"content\":" + content + after_content + "}]";
    };
    const std::string rest = ",\"lists\":[],\"tags\":[],\"media\":{\"recordings\":[]},\"collapsed\":false";
    // This opening is 82 bytes long, the base for the content cases that start with it: an empty
    // array in place of the content fails at column 83, just after its bracket, and an empty
    // object at 84.
    const std::string head = "[{\"id\":" + I + ",\"level\":1,\"format\":{},\"content\":";
    // When several fields are missing, the first in declaration order is named: the first case
    // lacks id, content and collapsed, and the message says id. The level cases sit on the edges
    // of a 32-bit unsigned number: -1, a fraction, and 4294967296, one past the largest.
    expect_refusals(
        {
            {"[{\"level\":1,\"format\":{},\"lists\":[],\"tags\":[],\"media\":{\"recordings\":[]}}]",
             "missing field `id` at line 1 column 71"},
            {"[{\"id\":" + I + ",\"level\":1,\"format\":{},\"tags\":[],\"media\":{\"recordings\":[]},\"collapsed\":false}]",
             "missing field `content` at line 1 column 126"},
            {"[{\"id\":" + I + ",\"level\":1,\"format\":{},\"content\":" + content + ",\"tags\":[],\"collapsed\":false}]",
             "missing field `lists` at line 1 column 230"},
            {paragraph("1", ",\"lists\":[],\"tags\":[],\"media\":{\"recordings\":[]}"),
             "missing field `collapsed` at line 1 column 249"},
            {paragraph("1", rest + ",\"level\":2"), "duplicate field `level` at line 1 column 274", "-"},
            {"[{\"parent\":null,\"id\":" + I + ",\"parent\":" + I + "}]",
             "duplicate field `parent` at line 1 column 72", "-"},
            {paragraph("-1", rest), "invalid value: integer `-1`, expected u32 at line 1 column 60"},
            {paragraph("1.5", rest), "invalid type: floating point `1.5`, expected u32 at line 1 column 61"},
            {paragraph("4294967296", rest),
             "invalid value: integer `4294967296`, expected u32 at line 1 column 68"},
            {"[[" + I + ",null,1,null,{}," + content + ",[],[],{\"recordings\":[]}]]",
             "invalid length 9, expected struct PageParagraph with 10 elements at line 1 column 204"},
            {"[[" + I + ",null,1,null,{}," + content + ",[],[],{\"recordings\":[]},false,1]]",
             "trailing characters at line 1 column 211",
             "invalid length 11, expected fewer elements in array"},
            {"[[" + I + ",null,1,null,{}," + content + ",[],[],{\"recordings\":[]},false,]]",
             "trailing comma at line 1 column 211", "-"},
            {"[5]", "invalid type: integer `5`, expected struct PageParagraph at line 1 column 2"},
            {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
            {"null", "invalid type: null, expected a sequence at line 1 column 4"},
            {"\"[]\"", "invalid type: string \"[]\", expected a sequence at line 1 column 4"},
            {head + "\"Text\"" + rest + "}]",
             "invalid type: unit variant, expected newtype variant at line 1 column 88"},
            {head + "\"Paragraph\"" + rest + "}]",
             "unknown variant `Paragraph`, expected one of `Text`, `Table`, `Image`, `Attachment`, "
             "`Ink`, `Unsupported` at line 1 column 93"},
            {head + "{\"text\":{}}" + rest + "}]",
             "unknown variant `text`, expected one of `Text`, `Table`, `Image`, `Attachment`, "
             "`Ink`, `Unsupported` at line 1 column 89"},
            {head + "{}" + rest + "}]", "expected value at line 1 column 84",
             "invalid value: map, expected map with a single key"},
            {head + content.substr(0, content.size() - 1) + ",\"Table\":{}}" + rest + "}]",
             "expected value at line 1 column 200", "invalid value: map, expected map with a single key"},
            {head + "[]" + rest + "}]", "expected value at line 1 column 83",
             "invalid type: sequence, expected string or map"},
            // The text object.
            {head + "{\"Text\":[" + J + ",null,{\"text\":\"\",\"spans\":[{\"end\":0,\"format\":{}}]}]}" + rest + "}]",
             "invalid length 3, expected struct TextObject with 5 elements at line 1 column 183"},
            {head + "{\"Text\":{\"id\":" + J + ",\"text\":{\"text\":\"\",\"spans\":[{\"end\":0,\"format\":{}}]}}}" + rest + "}]",
             "missing field `tags` at line 1 column 190"},
            {head + "{\"Text\":5}" + rest + "}]",
             "invalid type: integer `5`, expected struct TextObject at line 1 column 91"},
            // The rich-text check fails the whole list at the rich text's last byte.
            {head + "{\"Text\":{\"id\":" + J + ",\"text\":{\"text\":\"é\",\"spans\":[{\"end\":1,\"format\":{}}]},\"tags\":[]}}" + rest + "}]",
             "Text formatting splits a character or extends outside the paragraph at line 1 column 191"},
        },
        PARAGRAPHS);
}

// Compares complete strings, so a change in key order or a new key shows up here. As with formats,
// the layout text comes from its own writer and only its place is fixed.
TEST(TableJson, WritesEveryKeyInOrder) {
    Table t;
    t.id = id(1);
    const std::string layout = compact([&](json::Writer& out) { document::write_layout(out, t.layout); });
    EXPECT_EQ(compact([&](json::Writer& out) { write_table(out, t); }),
              "{\"id\":" + I + ",\"columns\":[],\"rows\":[],\"borders\":null,\"layout\":" + layout +
                  ",\"tags\":[]}");
    // A whole-number width keeps its decimal point when written, 72.0, although the reader also
    // takes a plain 72.
    EXPECT_EQ(compact([](json::Writer& out) { write_columns(out, std::vector<TableColumn>{{72, false}, {0.5F, true}}); }),
              "[{\"width\":72.0,\"locked\":false},{\"width\":0.5,\"locked\":true}]");
    EXPECT_EQ(compact([](json::Writer& out) { write_rows(out, std::vector{TableRow{id(1), {}}}); }),
              "[{\"id\":" + I + ",\"cells\":[]}]");
    EXPECT_EQ(compact([&](json::Writer& out) {
                  write_cells(out, std::vector{TableCell{id(1), {}, {}, 0, {}, {}, {}}});
              }),
              "[{\"id\":" + I + ",\"layout\":" + layout +
                  ",\"indents\":[],\"shading\":0,\"paragraphs\":[],\"unsupported\":[]}]");
    // The same cell as above but with shading unset, which gives null where the stored 0 gave 0.
    EXPECT_EQ(compact([&](json::Writer& out) {
                  write_cells(out, std::vector{TableCell{id(1), {}, {}, {}, {}, {}, {}}});
              }),
              "[{\"id\":" + I + ",\"layout\":" + layout +
                  ",\"indents\":[],\"shading\":null,\"paragraphs\":[],\"unsupported\":[]}]");
    // Only a cell whose paragraphs a group held says so.
    EXPECT_EQ(
        compact([&](json::Writer& out) {
            write_cells(out, std::vector{TableCell{id(1), {}, {}, {}, {}, {}, {id(2)}}});
        }),
        "[{\"id\":" + I + ",\"layout\":" + layout +
            ",\"indents\":[],\"shading\":null,\"paragraphs\":[],\"unsupported\":[],\"grouped\":[" +
            id_text(2) + "]}]");
    // A width that is not finite is refused rather than written as a null no reader takes.
    const auto bad = json::write_text([](json::Writer& out) {
        write_columns(out, std::vector<TableColumn>{{std::numeric_limits<float>::infinity(), false}});
    });
    EXPECT_EQ(bad.error().kind, json::Kind::NonFiniteFloat);
}

// Covers what the readers take beyond the writers' own output: absent or null borders, unknown
// keys, the array forms, and tables whose rows do not match their columns.
TEST(TableJson, ReadsDefaultsArrayFormsAndRaggedShapes) {
    Table empty;
    empty.id = id(1);
    expect_reads("{\"id\":" + I + ",\"columns\":[],\"rows\":[],\"layout\":{},\"tags\":[]}", empty, TABLE);
    expect_reads("{\"x\":[{}],\"tags\":[],\"layout\":{},\"borders\":null,\"rows\":[],\"columns\":[],\"id\":" + I + "}",
                 empty, TABLE);
    expect_reads("[" + I + ",[],[],null,{},[]]", empty, TABLE);
    Table no_borders = empty;
    no_borders.borders = false;
    expect_reads("[" + I + ",[],[],false,{},[]]", no_borders, TABLE);

    // 1e39 is beyond the largest float, about 3.4e38, and reads as infinity instead of failing.
    // The writer refuses that value, so it can be read but not written back.
    const std::vector<TableColumn> columns{{72, false}, {std::numeric_limits<float>::infinity(), true}};
    expect_reads("[{\"locked\":false,\"width\":72,\"extra\":1},[1e39,true]]", columns, COLUMNS);

    TableCell cell{id(1), {}, {}, 0, {}, {}, {}};
    expect_reads("[{\"id\":" + I + ",\"layout\":{},\"indents\":[],\"shading\":0,\"paragraphs\":[],\"unsupported\":[]}]",
                 std::vector{cell}, CELLS);
    cell.shading.reset();
    // 4294967296 is two to the 32nd power, which a float holds exactly. It shows that an indent
    // given as an integer is not bound by the 32-bit range that shading has.
    cell.indents = {4294967296.0F, 1};
    expect_reads("[[" + I + ",{},[4294967296,1],null,[],[]]]", std::vector{cell}, CELLS);
    // The array form of a cell takes six elements or seven. With six, as above, grouped is empty;
    // with five the reader refuses.
    cell.grouped = {id(2)};
    expect_reads("[[" + I + ",{},[4294967296,1],null,[],[],[" + id_text(2) + "]]]",
                 std::vector{cell}, CELLS);

    // Three cells under two columns, rows of different lengths: written and read as they are.
    Table ragged = empty;
    ragged.columns = {{72, false}, {72, false}};
    ragged.rows = {TableRow{id(2), {TableCell{}, TableCell{}, TableCell{}}}, TableRow{id(3), {}}};
    const std::string text = compact([&](json::Writer& out) { write_table(out, ragged); });
    expect_reads(text, ragged, TABLE);
    expect_reads("[[" + I + ",[]]]", std::vector{TableRow{id(1), {}}}, ROWS);
}

// Gives every table type its own list of refusals, since each reader has its own fields and array
// length. Numbers do not pass for booleans, so 1 is refused for both borders and locked.
TEST(TableJson, RefusesWrongTables) {
    // Left open and without unsupported, so each cell case can add its own ending. Shading is
    // absent too, yet the missing-field message names unsupported, because shading may be left
    // out.
    const std::string cell = "{\"id\":" + I + ",\"layout\":{},\"indents\":[],\"paragraphs\":[]";
    expect_refusals(
        {
            {"{\"id\":" + I + ",\"columns\":[],\"rows\":[],\"layout\":{}}", "missing field `tags` at line 1 column 84"},
            {"{}", "missing field `id` at line 1 column 2"},
            {"[" + I + ",[],[],null,{}]", "invalid length 5, expected struct Table with 6 elements at line 1 column 58"},
            {"[" + I + ",[],[],null,{},[],[]]", "trailing characters at line 1 column 62",
             "invalid length 7, expected fewer elements in array"},
            {"[" + I + ",[],[],1,{},[]]", "invalid type: integer `1`, expected a boolean at line 1 column 51"},
            {"\"t\"", "invalid type: string \"t\", expected struct Table at line 1 column 3"},
            {"{\"id\":" + I + ",\"columns\":{},\"rows\":[],\"layout\":{},\"tags\":[]}",
             "invalid type: map, expected a sequence at line 1 column 59"},
        },
        TABLE);
    // A null width is refused here, which is why the writer must fail on an infinite width instead
    // of writing null.
    expect_refusals(
        {
            {"[{}]", "missing field `width` at line 1 column 3"},
            {"[{\"width\":1}]", "missing field `locked` at line 1 column 12"},
            {"[[72]]", "invalid length 1, expected struct TableColumn with 2 elements at line 1 column 5"},
            {"[[72,true,1]]", "trailing characters at line 1 column 11",
             "invalid length 3, expected fewer elements in array"},
            {"[[72,true,]]", "trailing comma at line 1 column 11", "-"},
            {"[{\"width\":null,\"locked\":false}]", "invalid type: null, expected f32 at line 1 column 14"},
            {"[[72,1]]", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
            {"[true]", "invalid type: boolean `true`, expected struct TableColumn at line 1 column 5"},
        },
        COLUMNS);
    expect_refusals(
        {
            {"[{\"id\":" + I + "}]", "missing field `cells` at line 1 column 50"},
            {"[[" + I + "]]", "invalid length 1, expected struct TableRow with 2 elements at line 1 column 45"},
            {"[1]", "invalid type: integer `1`, expected struct TableRow at line 1 column 2"},
        },
        ROWS);
    expect_refusals(
        {
            {"[" + cell + "}]", "missing field `unsupported` at line 1 column 91"},
            {"[" + cell + ",\"unsupported\":[],\"shading\":null,\"shading\":1}]",
             "duplicate field `shading` at line 1 column 132", "-"},
            {"[" + cell + ",\"unsupported\":[],\"shading\":4294967296}]",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 128"},
            {"[" + cell + ",\"unsupported\":[],\"shading\":-1}]",
             "invalid value: integer `-1`, expected u32 at line 1 column 120"},
            {"[[" + I + ",{},[],null,[]]]",
             "invalid length 5, expected struct TableCell with 7 elements at line 1 column 59"},
            {"[[" + I + ",{},[],null,[],[],[7]]]",
             "invalid type: integer `7`, expected a string at line 1 column 64"},
            {"[[" + I + ",{},[null],null,[],[]]]",
             "invalid type: null, expected f32 at line 1 column 53"},
            {"[null]", "invalid type: null, expected struct TableCell at line 1 column 5"},
        },
        CELLS);
}

// A paragraph list whose first paragraph holds a table whose one cell holds such a list again,
// `depth` tables deep.
std::vector<PageParagraph> nested_tables(std::size_t depth) {
    std::vector<PageParagraph> list{text_paragraph(1, "innermost")};
    for (std::size_t i = 0; i < depth; ++i) {
        Table table;
        table.id = id(static_cast<std::uint32_t>(100 + i));
        table.columns = {{72, false}};
        TableCell cell;
        cell.paragraphs = std::move(list);
        table.rows = {TableRow{id(2), {std::move(cell)}}};
        PageParagraph holder = text_paragraph(static_cast<std::uint32_t>(200 + i), "");
        holder.content.value = ParagraphContent::TableBox(std::move(table));
        list = {std::move(holder)};
    }
    return list;
}

// Finds the writer's limit by trial and then checks that the text reader stops at the same place,
// so text that was written can be read again. Trees are not held to that limit.
TEST(TableJson, TablesNestToTheReadLimitAndOneMoreIsAWriteError) {
    std::size_t deepest = 0;
    // Tries one table more each time, so deepest ends as the last depth that worked. The loop ends
    // only because the writer refuses at some depth.
    while (json::write_text([&](json::Writer& out) { write_paragraphs(out, nested_tables(deepest + 1)); })) {
        ++deepest;
    }
    // Eight levels a table; the innermost paragraph's text spans reach seven more below the list.
    EXPECT_EQ(deepest, 14U);
    round_trip(nested_tables(deepest));
    const auto refused = json::write_text([&](json::Writer& out) { write_paragraphs(out, nested_tables(deepest + 1)); });
    EXPECT_EQ(refused.error().kind, json::Kind::NestedTooDeeply);
    // What a looser writer would give is refused by the reader at its limit.
    const auto tree = json::write_tree([&](json::Writer& out) { write_paragraphs(out, nested_tables(deepest + 1)); });
    ASSERT_TRUE(tree.has_value());
    const auto deeper = read_paragraphs(*tree);
    ASSERT_TRUE(deeper.has_value()) << deeper.error();
    EXPECT_EQ(*deeper, nested_tables(deepest + 1));
    const auto too_deep = json::read_text(tree->dump(), PARAGRAPHS);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().kind, json::Kind::RecursionLimitExceeded);
    // Trees read the depth the page reader admits, and more.
    const auto page_depth = json::write_tree([&](json::Writer& out) { write_paragraphs(out, nested_tables(64)); });
    ASSERT_TRUE(page_depth.has_value());
    EXPECT_EQ(read_paragraphs(*page_depth), nested_tables(64));
}

// Cuts the same output at four sizes, from nothing to one byte short, and expects an error each
// time with the kept bytes forming a prefix of the full text. How many bytes are kept is not
// fixed, only that none are wrong or out of order.
TEST(ParagraphJson, AFullSinkStopsTheWriteWithWhatFitted) {
    const auto list = nested_tables(3);
    const std::string full = paragraphs_text(list);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, full.size() / 2, full.size() - 1}) {
        SCOPED_TRACE(limit);
        json::CappedSink sink(limit);
        json::TextWriter out(sink);
        write_paragraphs(out, list);
        // The outcome is read from the writer after the whole list has been passed to it, so an
        // early failure must still be there at the end.
        ASSERT_FALSE(out.result().has_value());
        EXPECT_EQ(out.result().error().kind, json::Kind::FileTooLarge);
        const std::string got(sink.bytes().begin(), sink.bytes().end());
        EXPECT_EQ(full.substr(0, got.size()), got);
    }
    // The limit is inclusive: a sink exactly as large as the output succeeds, where one byte less
    // failed above.
    json::CappedSink exact(full.size());
    json::TextWriter out(exact);
    write_paragraphs(out, list);
    EXPECT_TRUE(out.result().has_value());
}

TEST(IdentityJson, WritesTheIdentityTextInPlace) {
    // A fixed seed gives the same 200 identities on each run, so a failure can be repeated.
    std::mt19937 random(28);
    for (int i = 0; i < 200; ++i) {
        ExGuid g;
        for (auto& b : g.guid) b = static_cast<std::uint8_t>(random());
        // The first three rounds force chosen numbers, 0 and 9 with one digit and 4294967295 with
        // ten, the shortest and longest decimal forms, which random draws would seldom cover.
        g.n = i < 3 ? std::vector<std::uint32_t>{0, 9, 4294967295U}[static_cast<std::size_t>(i)]
                    : static_cast<std::uint32_t>(random());
        // The expected text is to_string between plain quotes, with no escaping, so the JSON
        // writer and to_string must agree byte for byte.
        std::string quoted = "\"";
        quoted.append(g.to_string()).append("\"");
        EXPECT_EQ(compact([&](json::Writer& out) { json::write_identity(out, g); }), quoted);
    }
}

}  // namespace
}  // namespace onestore::page
