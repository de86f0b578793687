// The JSON form of the operation records: every variant written identically into the vector and
// the capped sink and read back equal from text and bytes; the exact texts the form fixes; and the
// strict readers' refusals, the same from text and from bytes, at the same line and column.

#include "onestore/op/op_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/json/read.hpp"
#include "onestore/pages/edit_json.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace onestore::op {
namespace {

using testing::sample_id;

// NaN takes both paths through the float rules below: as an optional paragraph spacing it is
// written as null, and as a required number it makes the writer refuse. It also compares unequal
// to itself.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Wrapping a reader in a lambda makes it an ordinary value, so read_both can hand the same one to
// read_text and then to read_bytes, and any difference between the results comes from the carrier.
const auto PAGE_OP = [](json::Reader& in) { return PageOp::deserialize(in); };
const auto TABLE_EDIT = [](json::Reader& in) { return TableEdit::deserialize(in); };
const auto SECTION_OP = [](json::Reader& in) { return SectionOp::deserialize(in); };
const auto OP = [](json::Reader& in) { return Op::deserialize(in); };
const auto EDIT = [](json::Reader& in) { return Edit::deserialize(in); };
const auto PROPERTIES = [](json::Reader& in) { return read_text_properties(in); };
const auto AUTHOR_EDITS = [](json::Reader& in) { return read_author_edits(in); };

// The refusals further down give exact columns, which depend on how long these identities are as
// text. With its quotes an identity takes 42 columns: in {"Link":{"text":IA}} the identity starts
// at column 17 and the inner closing brace stands at 59, where the missing `range` is reported.
const ExGuid A = sample_id(1);
const ExGuid B = sample_id(2);
// The identities as JSON strings.
const std::string IA = "\"" + A.to_string() + "\"";
const std::string IB = "\"" + B.to_string() + "\"";

// The bytes are copied unchanged, with no decoding, so comparing the resulting strings compares
// the written JSON byte for byte, raw UTF-8 sequences included.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The compact text of `write`, or "refused: " and the refusal.
template <class W>
std::string compact(W write) {
    // A refusal is folded into the returned string, so a caller that compares with an expected
    // text needs no check of its own and a failure prints the reason.
    const auto bytes = json::write_text([&](json::Writer& out) { write(out); });
    if (!bytes) return "refused: " + bytes.error().to_string();
    return text_of(*bytes);
}

// The value, or the refusal, that `read` gives for `text` over text and over bytes: the two
// must agree exactly (a refusal's position included).
template <class F>
auto read_both(const std::string& text, F read) {
    // The bytes are copied from the same string, so input that is not valid UTF-8, such as the
    // \xFF case among the edits, reaches both readers unaltered.
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto from_text = json::read_text(text, read);
    const auto from_bytes = json::read_bytes(bytes, read);
    // This must be an EXPECT: the ASSERT macros return without a value, which a function with a
    // result does not allow. If one carrier accepts and the other refuses, neither branch below
    // runs and this line reports the difference.
    EXPECT_EQ(from_text.has_value(), from_bytes.has_value()) << text;
    if (from_text && from_bytes) {
        // Compared through their text: a NaN makes a record unequal to itself.
        EXPECT_EQ(from_text, from_bytes);
    } else if (!from_text && !from_bytes) {
        // Equal errors mean equal positions too, so a reader that loses count of its column over
        // one carrier is caught here even if the reason is the same.
        EXPECT_EQ(from_text.error(), from_bytes.error()) << text;
    }
    // The result over text stands for both, since a difference from the one over bytes has already
    // been recorded as a failure.
    return from_text;
}

// One input and the full message it must give, with the line and column as part of the string. A
// change of wording, of the order of checks or of the point where reading stops therefore shows up
// as a failure.
struct Refusal {
    std::string json;
    std::string error;
};

// Runs the cases in order through both carriers. The trace names the input in a failure message,
// which matters because the cases share one loop body. The ASSERT leaves the function when an
// input is accepted, as there is then no error to look at, so the cases after it are not run; a
// wrong message lets the loop go on.
template <class F>
void expect_refusals(const std::vector<Refusal>& cases, F read) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto r = read_both(c.json, read);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), c.error);
    }
}

// The ASSERT has to come before the comparison, since a refused input leaves no value to
// dereference. It returns from this helper and not from the calling test, which goes on with its
// next line.
template <class T, class F>
void expect_reads(const std::string& json, const T& expected, F read) {
    SCOPED_TRACE(json);
    const auto r = read_both(json, read);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, expected);
}

// --- writing ----------------------------------------------------------------------------------

// The operation's text from the vector writer and, inside its envelope, from the capped sink.
struct Carried {
    // For a page operation this text is put together from two sources: the envelope is spelled out
    // in carried() and the operation comes from write_page_op. For a section operation it is all
    // write_op's.
    std::string vector;
    std::string sink;
};

// Writes one operation by two routes so that the caller can compare them. write_page_op gives the
// bare page operation, so the Page envelope is added by hand, which also fixes `space` before
// `op`. A section operation goes through write_op for both carriers. A failed write is recorded
// but does not stop the function, which must return a value.
Carried carried(const Op& op) {
    Carried out;
    if (const auto* page = std::get_if<Op::Page>(&op.value)) {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(write_page_op(bytes, page->op).has_value());
        out.vector = "{\"Page\":{\"space\":\"" + page->space.to_string() + "\",\"op\":" +
                     text_of(bytes) + "}}";
    } else {
        out.vector = compact([&](json::Writer& w) { write_op(w, op); });
    }
    // The sink is made without an explicit limit, as the limit itself is tested separately with
    // sinks of a chosen size.
    json::CappedSink sink;
    const auto done = write_op(sink, op);
    EXPECT_TRUE(done.has_value()) << done.error();
    out.sink = text_of(sink.bytes());
    return out;
}

// Starts from the sample operations and adds one page operation for each sample table edit,
// because a single Table sample would exercise just one of the edit's variants. The added ones
// take their page identities from the numbers 2000, 2001 and so on, while the table identity stays
// the same.
std::vector<Op> every_op_and_table_edit() {
    auto ops = testing::every_op();
    std::uint32_t space = 2000;
    for (auto& edit : testing::every_table_edit()) {
        ops.push_back(Op{Op::Page{sample_id(space++), PageOp{PageOp::Table{sample_id(3), edit}}}});
    }
    return ops;
}

// Checks the layers separately: the whole operation first, then the page or section operation
// inside it, then the table edit inside that. The inner forms have writers and readers of their
// own.
TEST(OpJsonWrite, EveryVariantIsWrittenAlikeIntoBothCarriersAndReadsBackEqual) {
    const auto ops = every_op_and_table_edit();
    // The Table variant counts once among the page operations and again for each table edit. The
    // names listed in the refusals below come to 26, 8 and 7, which makes 41 samples. A variant
    // that raises a COUNT without gaining a sample stops the test here, before the loop could pass
    // without it.
    ASSERT_EQ(ops.size(), PageOp::COUNT + SectionOp::COUNT + TableEdit::COUNT);
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name());
        const auto [vector, sink] = carried(op);
        // Once the two texts are known to agree, reading back the sink's text alone covers both
        // carriers.
        EXPECT_EQ(vector, sink);
        expect_reads(sink, op, OP);
        if (const auto* page = std::get_if<Op::Page>(&op.value)) {
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(write_page_op(bytes, page->op).has_value());
            expect_reads(text_of(bytes), page->op, PAGE_OP);
            if (const auto* table = std::get_if<PageOp::Table>(&page->op.value)) {
                expect_reads(compact([&](json::Writer& w) { write_table_edit(w, table->edit); }),
                             table->edit, TABLE_EDIT);
            }
        } else {
            // The operation is a Page or a Section, so in this branch std::get finds the section;
            // on any other alternative it would throw.
            const auto& section = std::get<Op::Section>(op.value).op;
            expect_reads(compact([&](json::Writer& w) { write_section_op(w, section); }), section,
                         SECTION_OP);
        }
    }
    // A whole edit, and what it reads back as writes the same text again.
    const Edit edit{134'100'000'000'000'000, ops};
    const auto text = edit_text(edit);
    ASSERT_TRUE(text.has_value());
    const auto back = edit_from_bytes(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, edit);
    // Writing again compares more strictly than the record's equality can: -0.0 and 0.0 are equal
    // as floats but differ as text.
    EXPECT_EQ(edit_text(*back), text);
}

// Compares with literal texts, which the round trips above cannot replace: a writer and a reader
// that changed together would still agree with each other while edits already written became
// unreadable.
TEST(OpJsonWrite, FixesTheTextOfOptionalsFloatsNamesAndEscapes) {
    using P = PageOp;
    const std::string a = A.to_string();
    // Goes through write_page_op and its vector, so the page texts here have no Page envelope. A
    // refusal is returned as text and then fails the comparison with its reason.
    const auto page_op = [](const PageOp& op) {
        std::vector<std::uint8_t> bytes;
        const auto done = write_page_op(bytes, op);
        return done ? text_of(bytes) : "refused: " + done.error().to_string();
    };
    const auto section_op = [](const SectionOp& op) {
        return compact([&](json::Writer& w) { write_section_op(w, op); });
    };
    // One optional is set and the other five are empty. The expected text shows that an empty
    // optional is written as null and its key is kept, although the reader would also accept a
    // missing key.
    P::Paragraph alignment{A, 1, {}, {}, {}, {}, {}};
    // Values that are present but look empty must stay apart from null: rtl false is written as
    // false and language 0 as 0. The floats keep a fraction and the sign of zero, so 12 becomes
    // 12.0 and negative zero becomes -0.0.
    P::Paragraph spacing{A, {}, false, NaN, -0.0F, 12.0F, 0};
    // Keep carries nothing and is written as the bare string "Keep". Before carries an optional,
    // so even when empty it is written as an object, {"Before":null}; the two forms must not be
    // confused.
    const pages::PageEdit keep{{}, A, 0, pages::PagePosition{pages::PagePosition::Keep{}}};
    const pages::PageEdit end{{}, A, 3, pages::PagePosition{pages::PagePosition::Before{}}};
    // A page's guid is written as an array of sixteen numbers, unlike the extended identities,
    // which are strings. The edits above leave it zero-filled.
    const std::string zeros = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
    const std::pair<std::string, std::string> cases[] = {
        {page_op(P{P::Link{A, {1, 4}, {}}}),
         "{\"Link\":{\"text\":\"" + a + "\",\"range\":{\"start\":1,\"end\":4},\"target\":null}}"},
        {page_op(P{alignment}),
         "{\"Paragraph\":{\"paragraph\":\"" + a +
             "\",\"alignment\":1,\"rtl\":null,\"space_before\":null,\"space_after\":null,"
             "\"line_spacing\":null,\"language\":null}}"},
        // A non-finite optional spacing stays null: it reads back as "leave it".
        {page_op(P{spacing}),
         "{\"Paragraph\":{\"paragraph\":\"" + a +
             "\",\"alignment\":null,\"rtl\":false,\"space_before\":null,\"space_after\":-0.0,"
             "\"line_spacing\":12.0,\"language\":0}}"},
        {page_op(P{P::Color{}}), "{\"Color\":null}"},
        {section_op(SectionOp{SectionOp::Color{}}), "{\"Color\":null}"},
        {page_op(P{P::RuleLines{}}), "{\"RuleLines\":null}"},
        {page_op(P{P::Format{A, {0, 2}, {}, {TextProperty::Bold, TextProperty::Bold}}}),
         "{\"Format\":{\"text\":\"" + a +
             "\",\"range\":{\"start\":0,\"end\":2},\"set\":[],\"clear\":[\"Bold\",\"Bold\"]}}"},
        {section_op(SectionOp{SectionOp::Pages{{keep, end}}}),
         "{\"Pages\":[{\"guid\":" + zeros + ",\"space\":\"" + a +
             "\",\"level\":0,\"position\":\"Keep\"},{\"guid\":" + zeros + ",\"space\":\"" + a +
             "\",\"level\":3,\"position\":{\"Before\":null}}]}"},
        {page_op(P{P::Text{A, {0, 0}, "say \"hi\"\t\x01 caf\xC3\xA9 \x7F\\"}}),
         "{\"Text\":{\"text\":\"" + a +
             "\",\"range\":{\"start\":0,\"end\":0},\"with\":\"say \\\"hi\\\"\\t\\u0001 "
             "caf\xC3\xA9 \x7F\\\\\"}}"},
        {page_op(P{P::Table{A, TableEdit{TableEdit::Borders{true}}}}),
         "{\"Table\":{\"table\":\"" + a + "\",\"edit\":{\"Borders\":true}}}"},
        {page_op(P{P::Table{A, TableEdit{TableEdit::DeleteColumn{0}}}}),
         "{\"Table\":{\"table\":\"" + a + "\",\"edit\":{\"DeleteColumn\":0}}}"},
        {page_op(P{P::Table{A, TableEdit{TableEdit::Cell{A, {}, {18.0F, 0.5F}}}}}),
         "{\"Table\":{\"table\":\"" + a + "\",\"edit\":{\"Cell\":{\"cell\":\"" + a +
             "\",\"shading\":null,\"indents\":[18.0,0.5]}}}}"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

// A required float has no null to fall back on: the table reader below refuses {"width":null} with
// "expected f32". Writing null for an infinite or NaN width would therefore give an edit that
// could not be loaded, so the writer must fail instead. The optional spacings of a paragraph
// differ, since null is a value they can be read from.
TEST(OpJsonWrite, RefusesFloatsThatCouldNotBeReadBack) {
    using P = PageOp;
    using T = TableEdit;
    // The sample supplies a complete stroke and one coordinate is then spoiled, which shows that
    // the check reaches floats nested inside a list of points. at() throws if the sample has no
    // points.
    auto stroke = testing::sample_stroke(4);
    stroke.points.at(0).x = INF;
    // The bad value stands at different depths: directly in a field, as the second of a cell's two
    // indents, within a stroke, and inside an optional size. The size is present, so its numbers
    // are required even though the size as a whole is not.
    const PageOp refused[] = {
        P{P::Table{A, T{T::Column{0, INF, {}}}}},
        P{P::Table{A, T{T::Column{0, NaN, {}}}}},
        P{P::Table{A, T{T::Cell{A, {}, {18.0F, NaN}}}}},
        P{P::Strokes{A, {stroke}, {}}},
        // The shown size is read only as two numbers.
        P{P::Attachment{A, "a.txt", {}, page::Size{NaN, 10.0F}}},
    };
    for (const auto& op : refused) {
        SCOPED_TRACE(op.name());
        std::vector<std::uint8_t> bytes;
        const auto done = write_page_op(bytes, op);
        ASSERT_FALSE(done.has_value());
        // The kind is checked as well as the failure, so that a write refused for another reason
        // does not pass.
        EXPECT_EQ(done.error().kind, json::Kind::NonFiniteFloat);
        json::CappedSink sink;
        const auto capped = write_op(sink, Op{Op::Page{B, op}});
        ASSERT_FALSE(capped.has_value());
        // The error must not depend on the carrier or on the Page envelope round the operation, so
        // a caller can treat both routes alike.
        EXPECT_EQ(capped.error(), done.error());
    }
}

// The limit is inclusive: a text of n bytes fits a sink of n and is refused by one of n - 1. The
// length is measured first with the uncapped writer, so the test keeps working if the form of the
// operation changes.
TEST(OpJsonWrite, TheCappedSinkTakesExactlyItsLimit) {
    const Op op{Op::Page{A, PageOp{PageOp::Delete{B}}}};
    const auto text = compact([&](json::Writer& w) { write_op(w, op); });
    json::CappedSink exact(text.size());
    ASSERT_TRUE(write_op(exact, op).has_value());
    EXPECT_EQ(text_of(exact.bytes()), text);
    json::CappedSink short_by_one(text.size() - 1);
    const auto refused = write_op(short_by_one, op);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "file too large");
    // After a refusal the sink may still hold the beginning of the text, so its content is not a
    // usable operation. What is promised is that it stays within the limit.
    EXPECT_LE(short_by_one.bytes().size(), text.size() - 1);
    // Appending goes on from what the sink holds.
    json::CappedSink two(2 * text.size());
    ASSERT_TRUE(write_op(two, op).has_value());
    ASSERT_TRUE(write_op(two, op).has_value());
    EXPECT_EQ(text_of(two.bytes()), text + text);
    // Two copies have filled the sink to its last byte, so a third write has no room. The limit
    // applies to the total held, not to a single write.
    EXPECT_FALSE(write_op(two, op).has_value());
}

// --- reading page operations, table edits and text properties ---------------------------------

TEST(OpJsonRead, PageOperationsReadStrictly) {
    using P = PageOp;
    // A struct variant is accepted as an object with named fields or as an array with the fields
    // by position, and white space between tokens does not matter. Both spellings must give the
    // same record.
    expect_reads("{\"Delete\":{\"object\":" + IA + "}}", P{P::Delete{A}}, PAGE_OP);
    expect_reads(" \n{ \"Delete\" : [ " + IA + " ] }\t", P{P::Delete{A}}, PAGE_OP);
    // For an optional field a missing key and an explicit null mean the same, so the reader cannot
    // tell a caller which of the two was sent.
    expect_reads("{\"Move\":{\"object\":" + IA + "}}", P{P::Move{A, {}, {}}}, PAGE_OP);
    expect_reads("{\"Move\":{\"object\":" + IA + ",\"parent\":null}}", P{P::Move{A, {}, {}}},
                 PAGE_OP);
    // Fields are matched by key and not by place: `before` comes first here yet still lands in the
    // record's third member.
    expect_reads("{\"Move\":{\"before\":" + IB + ",\"parent\":" + IA + ",\"object\":" + IB + "}}",
                 P{P::Move{B, A, B}}, PAGE_OP);
    expect_reads("{\"Link\":{\"text\":" + IA + ",\"range\":{\"start\":1,\"end\":2}}}",
                 P{P::Link{A, {1, 2}, {}}}, PAGE_OP);
    // No check that the range runs forwards: applying the operation judges it.
    expect_reads("{\"Link\":{\"text\":" + IA + ",\"range\":[9,2],\"target\":\"x\"}}",
                 P{P::Link{A, {9, 2}, "x"}}, PAGE_OP);
    expect_reads("{\"Color\":null}", P{P::Color{}}, PAGE_OP);
    // 4294967295 is 2^32 - 1, the largest value the field can hold. For Color it is a value like
    // any other and does not turn into the empty optional that null gives.
    expect_reads("{\"Color\":4294967295}", P{P::Color{0xFFFFFFFF}}, PAGE_OP);
    expect_reads("{\"Join\":[" + IA + "," + IB + "]}", P{P::Join{A, B}}, PAGE_OP);
    // By position nothing can be left out: all seven elements must be there, with null for the
    // empty ones, and six are refused below. By name the six optionals may be missing.
    expect_reads("{\"Paragraph\":[" + IA + ",null,null,null,null,null,null]}",
                 P{P::Paragraph{A, {}, {}, {}, {}, {}, {}}}, PAGE_OP);
    expect_reads("{\"Paragraph\":{\"paragraph\":" + IA + "}}",
                 P{P::Paragraph{A, {}, {}, {}, {}, {}, {}}}, PAGE_OP);
    // An alignment of 7 passes because the reader checks the width of the number, up to 255, and
    // not its meaning. The integer 3 is accepted for a float, whereas a float such as 2.0 is
    // refused for an integer field.
    expect_reads("{\"Paragraph\":{\"paragraph\":" + IA + ",\"alignment\":7,\"space_after\":3}}",
                 P{P::Paragraph{A, 7, {}, {}, 3.0F, {}, {}}}, PAGE_OP);
    expect_reads("{\"Table\":{\"table\":" + IA + ",\"edit\":{\"Borders\":true}}}",
                 P{P::Table{A, TableEdit{TableEdit::Borders{true}}}}, PAGE_OP);

    // The refusal lists the variants in a fixed order, so adding, renaming or moving one changes
    // this string.
    const std::string names =
        "one of `Text`, `Format`, `Link`, `Equation`, `Date`, `Color`, `RuleLines`, `Insert`, "
        "`Split`, `Join`, `Move`, `Delete`, `Level`, `Outline`, `Paragraph`, `Style`, `Unstyle`, "
        "`Restyle`, `Media`, `List`, `Tags`, `Add`, `Picture`, `Attachment`, `Strokes`, `Table`";
    const std::string bad_id = "\"{not an identity}\"";
    // A column tells how far reading had got. In the repeated `object` case the first value ends
    // at column 62 and the second key at 71, and the refusal gives 71: the key alone decides it. A
    // missing field is reported at the closing brace, since a later key could still have supplied
    // it, and a malformed identity at its closing quote, as in 20 + 19 = 39.
    expect_refusals(
        {
            {"{\"Delete\":{\"Object\":" + IA + "}}",
             "unknown field `Object`, expected `object` at line 1 column 19"},
            {"{\"Delete\":{}}", "missing field `object` at line 1 column 12"},
            {"{\"Link\":{\"text\":" + IA + "}}", "missing field `range` at line 1 column 59"},
            {"{\"Link\":{\"target\":null}}", "missing field `text` at line 1 column 23"},
            // The second value is not looked at.
            {"{\"Delete\":{\"object\":" + IA + ",\"object\":tru}}",
             "duplicate field `object` at line 1 column 71"},
            {"{\"Move\":{\"object\":" + IA + ",\"parent\":null,\"parent\":null}}",
             "duplicate field `parent` at line 1 column 83"},
            {"{\"Delete\":{\"object\":null}}",
             "invalid type: null, expected a string at line 1 column 24"},
            {"{\"Move\":{\"object\":" + IA + ",\"x\":[1,,}}",
             "unknown field `x`, expected one of `object`, `parent`, `before` at line 1 column 64"},
            {"\"Color\"", "invalid type: unit variant, expected newtype variant at line 1 column 7"},
            {"\"Text\"", "invalid type: unit variant, expected struct variant at line 1 column 6"},
            {"{\"Color\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
            {"{\"Color\":1.5}",
             "invalid type: floating point `1.5`, expected u32 at line 1 column 12"},
            {"{\"Delete\":{\"object\":" + IA + "},\"Join\":{}}",
             "expected value at line 1 column 63"},
            {"{\"text\":{}}", "unknown variant `text`, expected " + names + " at line 1 column 7"},
            {"{}", "expected value at line 1 column 2"},
            {"", "EOF while parsing a value at line 1 column 0"},
            {"{\"Move\":null}",
             "invalid type: null, expected struct variant PageOp::Move at line 1 column 12"},
            {"{\"Join\":[" + IA + "]}",
             "invalid length 1, expected struct variant PageOp::Join with 2 elements at line 1 "
             "column 52"},
            {"{\"Delete\":[]}",
             "invalid length 0, expected struct variant PageOp::Delete with 1 element at line 1 "
             "column 12"},
            {"{\"Unstyle\":[]}",
             "invalid length 0, expected struct variant PageOp::Unstyle with 1 element at line 1 "
             "column 13"},
            {"{\"Join\":[" + IA + "," + IA + "," + IA + "]}",
             "trailing characters at line 1 column 96"},
            {"{\"Join\":[" + IA + "," + IA + ",]}", "trailing comma at line 1 column 96"},
            {"{\"Paragraph\":[" + IA + ",null,null,null,null,null]}",
             "invalid length 6, expected struct variant PageOp::Paragraph with 7 elements at line "
             "1 column 82"},
            {"{\"Paragraph\":{\"paragraph\":" + IA + ",\"alignment\":300}}",
             "invalid value: integer `300`, expected u8 at line 1 column 84"},
            {"{\"Paragraph\":{\"paragraph\":" + IA + ",\"rtl\":1}}",
             "invalid type: integer `1`, expected a boolean at line 1 column 76"},
            {"{\"Delete\":{\"object\":" + bad_id + "}}",
             "Invalid extended GUID at byte 0x0 at line 1 column 39"},
            {"{\"Delete\":[" + bad_id + "]}",
             "Invalid extended GUID at byte 0x0 at line 1 column 30"},
            {"{\"Equation\":{\"text\":" + IA +
                 ",\"math\":{\"text\":\"abc\",\"spans\":[{\"end\":2,\"format\":{}}]}}}",
             "Text formatting splits a character or extends outside the paragraph at line 1 "
             "column 116"},
            {"{\"Level\":{\"paragraph\":" + IA + ",\"level\":4294967296}}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 83"},
            {"{\"Level\":{\"paragraph\":" + IA + ",\"level\":2.0}}",
             "invalid type: floating point `2.0`, expected u32 at line 1 column 76"},
            {"{\"Text\":{\"text\":" + IA + ",\"range\":{\"start\":0,\"end\":1,\"End\":1},\"with\":\"\"}}",
             "unknown field `End`, expected `start` or `end` at line 1 column 91"},
            {"{\"Attachment\":{\"attachment\":" + IA + ",\"filename\":\"a\",\"size\":[1]}}",
             "invalid length 1, expected an array of length 2 at line 1 column 96"},
        },
        PAGE_OP);
}

TEST(OpJsonRead, TextPropertiesReadByNameOrAsOneKeyObjects) {
    using T = TextProperty;
    // A property without a value may be written as its name or as an object whose one key holds
    // null. Order and repeats survive, so the result is a list and not a set.
    expect_reads("[\"Bold\",{\"Italic\":null},\"Bold\"]", std::vector{T::Bold, T::Italic, T::Bold},
                 PROPERTIES);
    expect_reads("[]", std::vector<T>{}, PROPERTIES);
    const std::string names =
        "one of `Bold`, `Italic`, `Underline`, `Strike`, `Superscript`, `Subscript`, `Hidden`, "
        "`Hyperlink`, `HyperlinkLabel`, `Math`, `Font`, `FontSize`, `Color`, `Highlight`";
    // Names match by exact case, and the object form takes one key with null as its value. A
    // second key is refused at column 13, the end of the first null, because a closing brace was
    // required next.
    expect_refusals(
        {
            {"[\"bold\"]", "unknown variant `bold`, expected " + names + " at line 1 column 7"},
            {"[{\"Bold\":true}]", "invalid type: boolean `true`, expected unit at line 1 column 13"},
            {"[{}]", "expected value at line 1 column 3"},
            {"[{\"Bold\":null,\"Italic\":null}]", "expected value at line 1 column 13"},
            {"[1]", "expected value at line 1 column 2"},
            {"\"Bold\"", "invalid type: string \"Bold\", expected a sequence at line 1 column 6"},
        },
        PROPERTIES);
}

TEST(OpJsonRead, TableEditsReadStrictly) {
    using T = TableEdit;
    // Three spellings of one edit: `before` left out, given as null, and given by position. `rows`
    // has no such freedom and must be present even when empty.
    expect_reads("{\"Rows\":{\"rows\":[]}}", T{T::Rows{{}, {}}}, TABLE_EDIT);
    expect_reads("{\"Rows\":{\"before\":null,\"rows\":[]}}", T{T::Rows{{}, {}}}, TABLE_EDIT);
    expect_reads("{\"Rows\":[null,[]]}", T{T::Rows{{}, {}}}, TABLE_EDIT);
    expect_reads("{\"Cell\":{\"cell\":" + IA + ",\"indents\":[1,2.5]}}",
                 T{T::Cell{A, {}, {1.0F, 2.5F}}}, TABLE_EDIT);
    expect_reads("{\"Column\":{\"at\":0,\"width\":12,\"cells\":[]}}", T{T::Column{0, 12.0F, {}}},
                 TABLE_EDIT);
    // Borders and DeleteRow carry a single value, which stands directly after the name without an
    // object or array round it. That is why the bare name "Borders" is refused as lacking a
    // newtype value and "Cell" as lacking a struct.
    expect_reads("{\"Borders\":true}", T{T::Borders{true}}, TABLE_EDIT);
    expect_reads("{\"DeleteRow\":" + IA + "}", T{T::DeleteRow{A}}, TABLE_EDIT);
    // The null width is refused at column 30, the end of the null. This is the reading side of the
    // rule that makes the writer refuse a non-finite width.
    expect_refusals(
        {
            {"{\"Rows\":{\"before\":null}}", "missing field `rows` at line 1 column 23"},
            {"{\"Rows\":[null]}",
             "invalid length 1, expected struct variant TableEdit::Rows with 2 elements at line "
             "1 column 14"},
            // The first position is the anchor row, which an array cannot be.
            {"{\"Rows\":[[]]}", "invalid type: sequence, expected a string at line 1 column 9"},
            {"{\"Cell\":{\"cell\":" + IA + ",\"shading\":1}}",
             "missing field `indents` at line 1 column 71"},
            {"{\"Column\":{\"at\":0,\"width\":null,\"cells\":[]}}",
             "invalid type: null, expected f32 at line 1 column 30"},
            {"{\"Column\":{\"at\":-1,\"width\":1,\"cells\":[]}}",
             "invalid value: integer `-1`, expected u32 at line 1 column 18"},
            {"{\"Borders\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
            {"\"Borders\"",
             "invalid type: unit variant, expected newtype variant at line 1 column 9"},
            {"\"Cell\"", "invalid type: unit variant, expected struct variant at line 1 column 6"},
            {"{\"Row\":[]}",
             "unknown variant `Row`, expected one of `Rows`, `Column`, `DeleteRow`, "
             "`DeleteColumn`, `Columns`, `Borders`, `Cell` at line 1 column 6"},
        },
        TABLE_EDIT);
}

// --- reading edits, operations, section operations and batches --------------------------------

std::string creation_text() {
    // The text comes from the writer and not from a literal, so it follows the form of a creation.
    // Its length still matters: the Conflict refusal at column 488 counts 72 columns before it,
    // 415 for this text and one for the closing brace, so a longer or shorter sample moves that
    // number.
    return compact([](json::Writer& w) { pages::write_creation(w, testing::sample_creation(9)); });
}

TEST(OpJsonRead, EditsAndOperationsReadStrictly) {
    expect_reads("{\"at\":5,\"ops\":[]}", Edit{5, {}}, EDIT);
    expect_reads("[5,[]]", Edit{5, {}}, EDIT);
    expect_reads("{\"ops\":[],\"at\":5}", Edit{5, {}}, EDIT);
    // 18446744073709551615 is 2^64 - 1, the largest time that fits. One more no longer parses as
    // an integer, so the refusal below speaks of a floating point number and prints it rounded.
    expect_reads("{\"at\":18446744073709551615,\"ops\":[]}", Edit{18446744073709551615ULL, {}},
                 EDIT);
    // Mixes the forms at different depths: the edit is an object, while the page operation and its
    // Delete are arrays. The section's Delete holds a list of identities directly, so its empty
    // array means no pages and not a missing field.
    expect_reads("{\"at\":1,\"ops\":[{\"Page\":[" + IA + ",{\"Delete\":[" + IB +
                     "]}]},{\"Section\":{\"Delete\":[]}}]}",
                 Edit{1,
                      {Op{Op::Page{A, PageOp{PageOp::Delete{B}}}},
                       Op{Op::Section{SectionOp{SectionOp::Delete{}}}}}},
                 EDIT);
    const std::string bad_id = "\"{0}\"";
    // Where several things are wrong, the first one met is reported: the repeated `at` is refused
    // at column 12 although the input breaks off right after it. The \xFF case is reported at
    // column 35, the closing quote and not the bad byte at 34, because the string is scanned to
    // its end before it is decoded.
    expect_refusals(
        {
            {"{\"ops\":[]}", "missing field `at` at line 1 column 10"},
            {"{}", "missing field `at` at line 1 column 2"},
            {"{\"at\":1,\"at\":{", "duplicate field `at` at line 1 column 12"},
            {"{\"At\":1}", "unknown field `At`, expected `at` or `ops` at line 1 column 5"},
            {"{\"at\":18446744073709551616,\"ops\":[]}",
             "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 "
             "column 26"},
            {"{\"at\":1.0,\"ops\":[]}",
             "invalid type: floating point `1.0`, expected u64 at line 1 column 9"},
            {"{\"at\":-1,\"ops\":[]}", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
            {"null", "invalid type: null, expected struct Edit at line 1 column 4"},
            {"[5]", "invalid length 1, expected struct Edit with 2 elements at line 1 column 3"},
            {"{\"at\":1,\"ops\":[\"Page\"]}",
             "invalid type: unit variant, expected struct variant at line 1 column 21"},
            {"{\"at\":1,\"ops\":[\"Section\"]}",
             "invalid type: unit variant, expected newtype variant at line 1 column 24"},
            {"{\"at\":1,\"ops\":[{\"page\":{}}]}",
             "unknown variant `page`, expected `Page` or `Section` at line 1 column 22"},
            {"{\"at\":1,\"ops\":[{\"Page\":{\"op\":{\"Delete\":[" + IA + "]}}}]}",
             "missing field `space` at line 1 column 85"},
            {"{\"at\":1,\"ops\":[{\"Page\":{\"space\":" + bad_id + "}}]}",
             "Invalid extended GUID at byte 0x0 at line 1 column 37"},
            {"{\"at\":1,\"ops\":[{\"Page\":[" + IA + ",{\"Delete\":[" + IB + "]}],\"x\":1}]}",
             "expected value at line 1 column 123"},
            {"{\"at\":1,\"ops\":{}}", "invalid type: map, expected a sequence at line 1 column 14"},
            // Outside input is read whole.
            {"{\"at\":1,\"ops\":[]} x", "trailing characters at line 1 column 19"},
            {"{\"at\":1,\"ops\":[]}{}", "trailing characters at line 1 column 18"},
            // Bytes that are not UTF-8 are refused from text and bytes alike.
            {"{\"at\":1,\"ops\":[{\"Page\":{\"space\":\"\xFF\"}}]}",
             "invalid unicode code point at line 1 column 35"},
        },
        EDIT);
}

TEST(OpJsonRead, SectionOperationsReadStrictly) {
    using S = SectionOp;
    const std::string creation = creation_text();
    expect_reads("{\"Color\":null}", S{S::Color{}}, SECTION_OP);
    expect_reads("{\"Color\":4294967295}", S{S::Color{0xFFFFFFFF}}, SECTION_OP);
    expect_reads("{\"Delete\":[]}", S{S::Delete{}}, SECTION_OP);
    expect_reads("{\"Create\":" + creation + "}", S{S::Create{testing::sample_creation(9)}},
                 SECTION_OP);
    // Positional form of two fields, the page and then the list of its versions, with the order
    // inside the list kept as given.
    expect_reads("{\"DeleteVersions\":[" + IA + ",[" + IB + "," + IA + "]]}",
                 S{S::DeleteVersions{A, {B, A}}}, SECTION_OP);
    // 255 is the largest value an element may have; 256 is refused below. Setting the first byte
    // alone also shows that the array is read from the front.
    Guid guid{};
    guid[0] = 255;
    expect_reads("{\"RestoreVersion\":{\"page\":" + IA + ",\"version\":" + IB +
                     ",\"guid\":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}}",
                 S{S::RestoreVersion{A, B, guid}}, SECTION_OP);
    // Left open after `version` so that the cases can finish it with guids of the wrong length. It
    // is 121 columns long.
    const std::string head = "{\"RestoreVersion\":{\"page\":" + IA + ",\"version\":" + IB;
    // Fifteen zeros and fourteen commas take 29 columns. After the head's 121 and the nine of
    // ,"guid":[ they end at 159, so the array that is one short is refused at its bracket, column
    // 160.
    const std::string fifteen = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    // This entry already has its four fields, so the extra `x` is refused for being unknown and
    // not because something else is missing.
    const std::string edit_head = "{\"Pages\":[{\"guid\":[" + fifteen + ",0],\"space\":" + IA +
                                  ",\"level\":1,\"position\":\"Keep\"";
    expect_refusals(
        {
            {"\"Create\"", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
            {"\"Conflict\"",
             "invalid type: unit variant, expected struct variant at line 1 column 10"},
            {"{\"Restore\":{}}",
             "unknown variant `Restore`, expected one of `Create`, `Import`, `Conflict`, `Pages`, "
             "`Delete`, `Color`, `RestoreVersion`, `DeleteVersions` at line 1 column 10"},
            {"{\"Color\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
            {"{\"Conflict\":{\"of\":" + IA + ",\"creation\":" + creation + "}}",
             "missing field `page` at line 1 column 488"},
            {"{\"Conflict\":7}",
             "invalid type: integer `7`, expected struct variant SectionOp::Conflict at line 1 "
             "column 13"},
            {"{\"RestoreVersion\":[" + IA + "," + IB + "]}",
             "invalid length 2, expected struct variant SectionOp::RestoreVersion with 3 elements "
             "at line 1 column 105"},
            {head + ",\"guid\":[" + fifteen + "]}}",
             "invalid length 15, expected an array of length 16 at line 1 column 160"},
            {head + ",\"guid\":[" + fifteen + ",0,0]}}", "trailing characters at line 1 column 163"},
            {head + ",\"guid\":[" + fifteen + ",256]}}",
             "invalid value: integer `256`, expected u8 at line 1 column 163"},
            {edit_head + ",\"x\":1}]}",
             "unknown field `x`, expected one of `guid`, `space`, `level`, `position` at line 1 "
             "column 134"},
            {"{\"Pages\":[[[" + fifteen + ",0]," + IA + ",1]]}",
             "invalid length 3, expected struct PageEdit with 4 elements at line 1 column 90"},
            {"{\"Delete\":[" + IA + ",null]}",
             "invalid type: null, expected a string at line 1 column 58"},
        },
        SECTION_OP);
}

TEST(OpJsonRead, AuthorEditPairsOfABatch) {
    // Seventeen characters long, which the columns below rely on: in a pair with a third element
    // the edit ends at column 25, the comma is 26 and the refused element 27.
    const std::string edit = "{\"at\":7,\"ops\":[]}";
    expect_reads("[[\"Ada\"," + edit + "]]", AuthorEdits{{"Ada", Edit{7, {}}}}, AUTHOR_EDITS);
    // An empty author is accepted, and the edit inside a pair may itself take the positional form,
    // as [8,[]] does here.
    expect_reads("[[\"\"," + edit + "],[\"Grace\",[8,[]]]]",
                 AuthorEdits{{"", Edit{7, {}}}, {"Grace", Edit{8, {}}}}, AUTHOR_EDITS);
    expect_reads("[]", AuthorEdits{}, AUTHOR_EDITS);
    // A pair is an array of exactly two elements, and an object in its place is refused. That
    // refusal stands at column 1 for [{}] and 0 for {}, because the opening brace is looked at but
    // not yet taken when the type is found to be wrong.
    expect_refusals(
        {
            {"[[\"Ada\"]]", "invalid length 1, expected a tuple of size 2 at line 1 column 8"},
            {"[[]]", "invalid length 0, expected a tuple of size 2 at line 1 column 3"},
            {"[[1," + edit + "]]", "invalid type: integer `1`, expected a string at line 1 column 3"},
            {"[{}]", "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
            {"[[\"Ada\"," + edit + ",3]]", "trailing characters at line 1 column 27"},
            {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
            {"[[\"Ada\",{\"at\":1}]]", "missing field `ops` at line 1 column 16"},
        },
        AUTHOR_EDITS);
    // Goes through the entry point for a whole batch instead of the bare reader. White space after
    // the closing bracket is allowed, but anything else is refused: in []] the list is complete at
    // column 2 and the third byte is the error.
    const std::string whole = "[[\"Ada\"," + edit + "]] ";
    const std::vector<std::uint8_t> bytes(whole.begin(), whole.end());
    EXPECT_TRUE(author_edits_from_bytes(bytes).has_value());
    const std::vector<std::uint8_t> trailing{'[', ']', ']'};
    EXPECT_EQ(author_edits_from_bytes(trailing).error().to_string(),
              "trailing characters at line 1 column 3");
}

}  // namespace
}  // namespace onestore::op
