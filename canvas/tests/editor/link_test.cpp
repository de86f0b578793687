// Hyperlinks: listing them, field codes, the link at a position, the caret out of a field code,
// the link dialog's range, the URL under a point, the one-paragraph rewrite (over the real pages
// whose paragraphs begin with a link too), and web addresses in words and plain runs.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/editor/link.hpp"
#include "canvas/tests/support/document.hpp"

namespace canvas::editor::link {

// Readable failures.
void PrintTo(const Link& l, std::ostream* out) {
    *out << "Link{" << l.url << ", " << l.leaf << ", " << l.start << ".." << l.end;
    // A bare link has no code range, so the part is printed only when there is one. This keeps the
    // two kinds of link apart in a failure message.
    if (l.code_range) *out << ", code " << l.code_range->first << ".." << l.code_range->second;
    *out << "}";
}
// GoogleTest finds these overloads by argument-dependent lookup in the namespace of the printed
// type. They must stay outside the unnamed namespace below, because that lookup ignores the
// implicit using-directive of an unnamed namespace and the failures would fall back to the default
// printing.
void PrintTo(const LinkTarget& t, std::ostream* out) {
    *out << "LinkTarget{\"" << t.text << "\", " << t.leaf << ", " << t.start << ".." << t.end
         << ", " << t.url.value_or("(none)") << "}";
}

namespace {

using onestore::document::Format;
using onestore::page::text::Paragraph;
using onestore::page::text::Run;
using TextRun = onestore::page::text::Run;  // `Run` is also a member of a test
using namespace canvas::testing;
using document::TextDocument;
using document::TextPosition;
using onestore::page::PageParagraph;
using Code = std::pair<std::uint32_t, std::uint32_t>;

Format with(std::optional<bool> Format::*field);

// The format of a field code's run. Both marks count: `hyperlink` alone is what a label or a bare
// link carries, and `hidden` is what takes the code out of the visible text.
Format code_format() {
    Format f;
    f.hyperlink = true;
    f.hidden = true;
    return f;
}
// The format of a link's visible run. With `label` false the label mark stays unset rather than
// false, since an unset optional and one holding false compare unequal and the formats would
// differ.
Format label_format(bool label = false) {
    Format f;
    f.hyperlink = true;
    if (label) f.hyperlink_label = true;
    return f;
}
// "\uFDDF" HYPERLINK "a": 12 units of prefix, the URL and the closing mark.
std::string code(std::string_view url) {
    // The three escaped bytes are U+FDDF in UTF-8, a single UTF-16 unit. The offsets of links
    // count units, so code("a") is 14 long there although the string holds 16 bytes.
    return std::string("\xEF\xB7\x9FHYPERLINK \"") + std::string(url) + "\"";
}

// Runs of one paragraph against the links read from them. A code and the link runs right after it
// give one link, whose start and end cover the label alone while `code_range` covers the code.
// Link runs with no usable code before them are bare links, and their own text is the URL.
TEST(Links, ListingTable) {
    const std::string a = code("a");  // 14 units
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        std::vector<Link> expected;
    };
    // Offsets follow from the run lengths. In the first row the code takes 0..14, "x" 14..15 and
    // "y" 15..16, so the label is 14..16. In the empty URL row the code is 12 units of prefix plus
    // the closing mark, so the label starts at 13. In the last row with links the character
    // outside the plane takes two units and the space one, which puts the code at 3..17.
    const std::vector<Case> cases = {
        {"a code and a label of two runs",
         {{a, code_format()}, {"x", label_format()}, {"y", label_format(true)}},
         {{"a", 0, 14, 16, Code{0, 14}}}},
        {"a second label run without the label mark is a bare link of its own",
         {{a, code_format()},
          {"x", label_format()},
          {"y",
           [] {
               // The italic makes the format of "y" differ from that of "x" without adding the
               // label mark. Only that mark would continue the label, so "y" ends up as a link
               // whose URL is "y".
               Format f = label_format();
               f.italic = true;
               return f;
           }()}},
         {{"a", 0, 14, 15, Code{0, 14}}, {"y", 0, 15, 16, std::nullopt}}},
        {"two bare runs join, their text the URL",
         {{"pre ", Format{}},
          {"www.a", label_format()},
          {".b",
           [] {
               Format f = label_format();
               f.bold = true;
               return f;
           }()}},
         {{"www.a.b", 0, 4, 11, std::nullopt}}},
        {"a bare run after a bare run marked as label starts a new link",
         {{"u", label_format()}, {"v", label_format(true)}},
         {{"u", 0, 0, 1, std::nullopt}, {"v", 0, 1, 2, std::nullopt}}},
        {"a prefix alone is no code: its label reads as bare",
         {{"\xEF\xB7\x9FHYPERLINK \"", code_format()}, {"x", label_format()}},
         {{"x", 0, 12, 13, std::nullopt}}},
        {"no closing quotation mark",
         {{"\xEF\xB7\x9FHYPERLINK \"a", code_format()}, {"x", label_format()}},
         {{"x", 0, 13, 14, std::nullopt}}},
        {"an empty URL",
         {{code(""), code_format()}, {"x", label_format()}},
         {{"", 0, 13, 14, Code{0, 13}}}},
        {"plain text between the code and the label",
         {{a, code_format()}, {" ", Format{}}, {"x", label_format()}},
         {{"x", 0, 15, 16, std::nullopt}}},
        {"offsets in UTF-16 units past a character outside the plane",
         {{"\xF0\x9F\x98\x80 ", Format{}},
          {code("b"), code_format()},
          {"\xC3\xA9", label_format()}},
         {{"b", 0, 17, 18, Code{3, 17}}}},
        {"no links", {{"plain text", Format{}}}, {}},
    };
    for (const auto& c : cases) {
        auto expected = c.expected;
        // The rows leave the leaf at 0. Setting 7 on both sides shows that `links` stores the leaf
        // it was given, which it cannot read from the paragraph.
        for (auto& link : expected) link.leaf = 7;
        EXPECT_EQ(links(Paragraph::from_runs(c.runs), 7), expected) << c.name;
    }
}

// How a URL is cleaned before it goes between the quotation marks: white space at both ends goes,
// inner spaces stay, and line breaks, control characters and U+FDDF are dropped wherever they
// stand. A quotation mark becomes %22, because a raw one would read as the closing mark. A URL
// with nothing left gives a code with an empty URL.
TEST(Links, FieldCodeTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://a.example/x", "https://a.example/x"},
        {"  https://a.example/\nx \"q\" \t", "https://a.example/x %22q%22"},
        {"a\xEF\xB7\x9F\x7F\xC2\x85"
         "b",
         "ab"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", ""},
        {" \n ", ""},
    };
    for (const auto& [url, cleaned] : cases) EXPECT_EQ(field_code(url), code(cleaned)) << url;
    // What it builds lists back as a link to the cleaned URL.
    const auto paragraph = Paragraph::from_runs(
        std::vector<TextRun>{{field_code(" say \"hi\" "), code_format()}, {"x", label_format()}});
    // Asserted rather than expected, since the next line indexes the first link.
    ASSERT_EQ(links(paragraph, 0).size(), 1u);
    EXPECT_EQ(links(paragraph, 0)[0].url, "say %22hi%22");
}

// The format of the character that starts at a UTF-16 offset. "a" is at 0, the bold character
// takes units 1 and 2, and "c" is at 3. Offset 2 starts no character, and at 4 or beyond nothing
// follows, so these give no format instead of a neighbour's.
TEST(Links, FormatAfter) {
    Format bold;
    bold.bold = true;
    const auto paragraph = Paragraph::from_runs(
        std::vector<TextRun>{{"a", Format{}}, {"\xF0\x9F\x98\x80", bold}, {"c", label_format()}});
    EXPECT_EQ(format_after(paragraph, 0), Format{});
    EXPECT_EQ(format_after(paragraph, 1), bold);
    EXPECT_EQ(format_after(paragraph, 2), std::nullopt);  // inside the surrogate pair
    EXPECT_EQ(format_after(paragraph, 3), label_format());
    EXPECT_EQ(format_after(paragraph, 4), std::nullopt);  // the end
    EXPECT_EQ(format_after(paragraph, 9), std::nullopt);
}

// One paragraph "go " + a labelled link (code 14 units at 3, label "site" 17..21) + " then" and
// a second paragraph of two plain words.
TextDocument linked_document() {
    // The paragraph is made empty and its text object's text is then replaced, because the link
    // needs runs of several formats. In units, "go " is 0..3, the code 3..17, "site" 17..21 and "
    // then" 21..26. The second paragraph is leaf 1, with "alpha" at 0..5 and "beta" at 7..11.
    PageParagraph first = para(1, "");
    first.content.get_if<onestore::page::TextObject>()->text =
        Paragraph::from_runs(std::vector<TextRun>{{"go ", Format{}},
                                                  {code("a"), code_format()},
                                                  {"site", label_format()},
                                                  {" then", Format{}}});
    auto made = TextDocument::from_nodes({first, para(2, "alpha  beta")});
    // An ASSERT macro returns void and cannot stand in a function that returns a value. A failure
    // is therefore recorded here, and the next line falls back to an empty document.
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : TextDocument{};
}

TEST(Links, LinkAtAndLeavingTheCode) {
    const auto doc = linked_document();
    const Link site{"a", 0, 17, 21, Code{3, 17}};
    struct Case {
        std::uint64_t leaf;
        std::uint32_t offset;
        std::optional<Link> link;
    };
    // The link answers over its hidden code and its label, with both outer edges included: 3 and
    // 21 hit, 2 and 22 miss. A leaf that the document does not have gives no link rather than an
    // error.
    const std::vector<Case> cases = {
        {0, 2, std::nullopt}, {0, 3, site},          {0, 10, site},        {0, 17, site},
        {0, 21, site},        {0, 22, std::nullopt}, {1, 3, std::nullopt}, {5, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(link_at(doc, c.leaf, c.offset), c.link) << c.leaf << ":" << c.offset;
    }

    // Only a collapsed caret on the label's first character leaves, to the code's start.
    auto between = Selection::at({0, 17}, TextAffinity::Upstream);
    // Offsets 3 and 17 look the same on screen, as the code between them is hidden. Text typed at
    // 17 would border the code, so the caret is moved to 3, in front of the whole link.
    EXPECT_EQ(leave_link_code(doc, between), Selection::at({0, 3}));
    // These stay as they are: a caret inside the label, one already at the code's start, one in a
    // paragraph without links, and a selection that starts on the label's first character but is
    // not collapsed.
    for (const auto& stays : {Selection::at({0, 18}), Selection::at({0, 3}), Selection::at({1, 0}),
                              Selection{{TextPosition{0, 17}, TextPosition{0, 19}}, {}}}) {
        EXPECT_EQ(leave_link_code(doc, stays), stays);
    }
}

TEST(Links, LinkRangeTable) {
    const auto doc = linked_document();
    // The two ends are kept in the order given, so a row can also describe a selection made
    // backwards, as "the label exactly" does with 21 before 17.
    const auto range = [](TextPosition a, TextPosition b) { return Selection{{a, b}, {}}; };
    struct Case {
        const char* name;
        Selection selection;
        std::optional<LinkTarget> expected;
    };
    // A range that cuts into a link grows to take the link and its code, so 19..23 becomes 3..23.
    // Its text is the visible part only, "site" and " t". The URL is given only when the range
    // lies within one link. A caret takes the link it is on or touches, otherwise the word around
    // it, otherwise an empty range at its own offset.
    const std::vector<Case> cases = {
        {"half a link widens over its code", range({0, 19}, {0, 23}),
         LinkTarget{"site t", 0, 3, 23, std::nullopt}},
        {"the label exactly", range({0, 21}, {0, 17}), LinkTarget{"site", 0, 3, 21, "a"}},
        {"inside the label", range({0, 18}, {0, 20}), LinkTarget{"site", 0, 3, 21, "a"}},
        {"only touching the link", range({0, 0}, {0, 3}), LinkTarget{"go ", 0, 0, 3, std::nullopt}},
        {"a caret on the link", range({0, 19}, {0, 19}), LinkTarget{"site", 0, 3, 21, "a"}},
        {"a caret just after it", range({0, 21}, {0, 21}), LinkTarget{"site", 0, 3, 21, "a"}},
        {"a caret in a plain word stops at the link's code", range({0, 1}, {0, 1}),
         LinkTarget{"go", 0, 0, 2, std::nullopt}},
        {"a caret in the second word", range({1, 9}, {1, 9}),
         LinkTarget{"beta", 1, 7, 11, std::nullopt}},
        {"a caret between two spaces", range({1, 6}, {1, 6}),
         LinkTarget{"", 1, 6, 6, std::nullopt}},
        {"two paragraphs", range({0, 1}, {1, 1}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = link_range(doc, c.selection);
        // Two layers of result: an error means that the selection does not fit the document, while
        // an empty optional means a valid selection with no single paragraph to link, as in the
        // "two paragraphs" row.
        ASSERT_TRUE(found) << c.name << ": " << found.error();
        EXPECT_EQ(*found, c.expected) << c.name;
    }
    // Leaf 4 does not exist, and on the next line offset 99 lies beyond the 26 units of leaf 0.
    // Both are refused, neither is clamped.
    EXPECT_EQ(link_range(doc, range({4, 0}, {4, 0})).error().kind, EditError::Kind::InvalidRange);
    EXPECT_EQ(link_range(doc, range({0, 99}, {0, 99})).error().kind, EditError::Kind::InvalidRange);

    // Over two links: the range takes both, the URL only when the first covers it.
    PageParagraph two = para(1, "");
    two.content.get_if<onestore::page::TextObject>()->text =
        Paragraph::from_runs(std::vector<TextRun>{{code("a"), code_format()},
                                                  {"x", label_format()},
                                                  {" ", Format{}},
                                                  {code("b"), code_format()},
                                                  {"y", label_format()}});
    const auto both = TextDocument::from_nodes({two});
    ASSERT_TRUE(both);
    // The first code is 0..14, "x" 14..15, the space 15..16, the second code 16..30 and "y"
    // 30..31. The range 14..30 takes in the first label and the second code, so it widens at both
    // ends to 0..31. The first link covers only 0..15 of that, hence no URL.
    const auto over = link_range(*both, range({0, 14}, {0, 30}));
    ASSERT_TRUE(over && *over);
    EXPECT_EQ(**over, (LinkTarget{"x y", 0, 0, 31, std::nullopt}));
}

TEST(Links, RewriteKeepsEveryOtherProperty) {
    const auto doc = linked_document();
    auto text = Paragraph::from_runs(std::vector<TextRun>{{"new", Format{}}});
    // The result is an edit that is not yet applied: replace the nodes 0..1 of the top level,
    // which has no container, by one paragraph with the new text.
    const auto edit = rewrite(doc, 0, text);
    ASSERT_TRUE(edit) << edit.error();
    EXPECT_EQ(edit->container, std::nullopt);
    EXPECT_EQ(edit->start, 0u);
    EXPECT_EQ(edit->end, 1u);
    ASSERT_EQ(edit->paragraphs.size(), 1u);
    // Starting from a copy of the stored node and changing only the text makes the comparison
    // cover the identity and all other properties, so a rewrite that rebuilt the paragraph from
    // scratch would fail here.
    PageParagraph expected = doc.nodes()[0];
    expected.content.get_if<onestore::page::TextObject>()->text = text;
    EXPECT_EQ(edit->paragraphs[0], expected);
    EXPECT_TRUE(doc.validate_edit(*edit)) << edit->paragraphs[0].id.to_string();
    const auto missing = rewrite(doc, 9, text);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), EditorError::of(EditError{EditError::Kind::InvalidRange}));

    // In a cell: the cell is the container, the leaf's place in it the range.
    auto cells = TextDocument::from_nodes(
        {para(1, "above"), table_node(10, {{{para(20, "c0")}, {para(30, "c1"), para(31, "c2")}}})});
    ASSERT_TRUE(cells) << cells.error();
    // Leaves are counted through the tables in reading order: "above" is 0, "c0" 1, "c1" 2 and
    // "c2" 3. Leaf 3 is therefore the second paragraph of the second cell, and the edit's start is
    // 1 within that cell, not 3.
    const auto in_cell = rewrite(*cells, 3, text);
    ASSERT_TRUE(in_cell) << in_cell.error();
    EXPECT_EQ(in_cell->container, cell_id(10, 0, 1));
    EXPECT_EQ(in_cell->start, 1u);
    EXPECT_EQ(in_cell->paragraphs[0].id, id(31));
    EXPECT_TRUE(cells->validate_edit(*in_cell));
}

// Finding the link under a point needs laid out text, so these tests shape real glyphs with the
// test fonts. The engine belongs to the fixture and is made anew for each test.
class LinkUnder : public ::testing::Test {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
};

TEST_F(LinkUnder, LabelsShownAddressesAndLineEnds) {
    PageParagraph first = para(1, "");
    first.content.get_if<onestore::page::TextObject>()->text =
        Paragraph::from_runs(std::vector<TextRun>{{"go ", Format{}},
                                                  {code("https://a.example"), code_format()},
                                                  {"site", label_format()},
                                                  {" or www.b.example", Format{}}});
    onestore::page::Outline outline;
    outline.id = id(777);
    outline.paragraphs = {first, para(2, "plain")};
    outline.indents = std::vector<float>{18, 0, 27, 27};
    outline.layout.max_width = 400;
    auto o = TextOutline::from_outline(engine, outline, {});
    ASSERT_TRUE(o) << o.error();
    const auto& p = o->layout.paragraphs[0];
    // Turns a byte offset in the visible text into an outline x: the caret's x within the
    // paragraph's layout plus the paragraph's origin. The hidden code has no bytes in that text
    // and must not be counted.
    const auto x_of = [&](std::size_t byte) {
        return p.origin[0] +
               static_cast<float>(p.text_layout.caret(byte, TextAffinity::Downstream, 1).x0);
    };
    // The middle of the first line. The rows below vary only x, so they hold only while the whole
    // paragraph fits on one line.
    const float y = p.origin[1] + p.text_layout.lines[0].top + p.text_layout.lines[0].height / 2;
    // Visible text: "go site or www.b.example".
    const std::string_view shown = p.projection.visible.text;
    // The byte offsets in the rows rest on this text: "site" is 3..7, the space after it 7..8 and
    // the address 11..24. Asserted, because other text would make every later x meaningless.
    ASSERT_EQ(shown, "go site or www.b.example");
    struct Case {
        const char* name;
        float x;
        std::optional<std::string> url;
    };
    const float end = x_of(shown.size());
    // Each point on the text lies halfway between two neighbouring carets, so it falls inside one
    // character and not on an edge where two could claim it. The label answers with the URL of its
    // hidden code, the shown address with its own text. Past the end the nearest character still
    // belongs to the address, yet the point must give no URL.
    const std::vector<Case> cases = {
        {"on the label", (x_of(3) + x_of(4)) / 2, "https://a.example"},
        {"on its last letter", (x_of(6) + x_of(7)) / 2, "https://a.example"},
        {"on the space after it", (x_of(7) + x_of(8)) / 2, std::nullopt},
        {"on plain text", (x_of(0) + x_of(1)) / 2, std::nullopt},
        {"on a shown address", (x_of(13) + x_of(14)) / 2, "www.b.example"},
        {"left of the first character", p.origin[0] - 5, std::nullopt},
        {"right of the line's end", end + 20, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutlineGeometry::link_under(*o, c.x, y), c.url) << c.name;
    }
    // Below the last line of the last paragraph.
    const auto& last = o->layout.paragraphs.back();
    // The x is that of the label in the first paragraph, so only the height can rule the link out.
    EXPECT_EQ(OutlineGeometry::link_under(*o, x_of(4), last.origin[1] + 500), std::nullopt);
}

// Real paragraphs that begin with a labelled link. The page model's own test of real pages
// types "Quillmere: " at offset 0 of such a body paragraph with a raw text operation; the
// insertion takes the format of the character after it, the hidden field code's, so the typed
// text disappears into the code and the link's later removal is refused with "The range is no
// link" (ten pages). Through the editor the caret first leaves the code and the rewrite stores
// the typed text as a visible run of its own in front of the link, which stays a link.
TEST(RealLinks, ParagraphsThatBeginWithALink) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::string typed = "Quillmere: ";
    std::size_t listed = 0;
    std::set<std::string> sections;
    std::size_t leading = 0;
    for (const auto& real : real_outlines()) {
        const auto doc = TextDocument::from_nodes(real.outline.paragraphs);
        // An outline whose paragraphs the editor's document does not accept is passed over, so the
        // counts printed at the end cover only the accepted ones.
        if (!doc) continue;
        for (std::uint64_t leaf = 0; leaf < doc->leaf_count(); ++leaf) {
            const auto* text = doc->paragraph(leaf);
            ASSERT_NE(text, nullptr);
            const auto found = links(*text, leaf);
            for (const auto& link : found) {
                ++listed;
                EXPECT_LT(link.start, link.end) << real.name;
                if (link.code_range) {
                    // The code and its label adjoin, with no unit between them. Moving a caret
                    // from the label's start to the code's start therefore skips only hidden text.
                    EXPECT_EQ(link.code_range->second, link.start) << real.name;
                }
            }
            if (found.empty() || !found[0].code_range || found[0].code_range->first != 0) continue;
            ++leading;
            // The name up to " page " is the section's; the set keeps it once however many of its
            // paragraphs qualify.
            sections.insert(real.name.substr(0, real.name.find(" page ")));
            const Link& first = found[0];

            // The caret on the label's first character leaves the code, to offset 0.
            EXPECT_EQ(leave_link_code(*doc, Selection::at({leaf, first.start})),
                      Selection::at({leaf, 0}))
                << real.name;

            // Typed there: a visible run in front, without the code's link marks.
            auto format = *text->spans.front().format;
            format.hidden.reset();
            format.hyperlink.reset();
            format.hyperlink_label.reset();
            std::vector<TextRun> runs{{typed, format}};
            // A span stores only its end, in bytes, so its start is the end of the span before it.
            // The loop cuts the text back into runs with their own formats, behind the typed one.
            std::size_t from = 0;
            for (const auto& span : text->spans) {
                runs.push_back({text->text.substr(from, span.end - from), *span.format});
                from = span.end;
            }
            const auto edit = rewrite(*doc, leaf, Paragraph::from_runs(std::move(runs)));
            ASSERT_TRUE(edit) << real.name << ": " << edit.error();
            // The edit goes to a copy, because `doc` and the links found in it are still needed
            // for the remaining leaves.
            auto changed = *doc;
            ASSERT_TRUE(changed.apply(*edit)) << real.name;
            const auto* now = changed.paragraph(leaf);
            ASSERT_NE(now, nullptr);
            auto shifted = found;
            // The typed text is plain ASCII, so its 11 bytes are also 11 UTF-16 units and can be
            // added to link offsets. A code at 0..14 must come back at 11..25.
            const auto n = static_cast<std::uint32_t>(typed.size());
            for (auto& link : shifted) {
                link.start += n;
                link.end += n;
                if (link.code_range)
                    *link.code_range = {link.code_range->first + n, link.code_range->second + n};
            }
            // Comparing the whole list shows more than the first link surviving: the typed run
            // must not have become a link, and later links must have moved by the same distance.
            EXPECT_EQ(links(*now, leaf), shifted) << real.name;
            const auto shown = now->project();
            ASSERT_TRUE(shown);
            EXPECT_TRUE(shown->visible.text.starts_with(typed)) << real.name;
            EXPECT_EQ(link_at(changed, leaf, n), shifted[0]) << real.name;
        }
    }
    std::cout << listed << " links listed, " << leading << " paragraphs begin with a link in "
              << sections.size() << " sections\n";
    // The sections of the ten refused pages are among them.
    for (const char* name :
         {".NET Core.one", "Angular 2+.one", "Technical.one", "dotNet Core.one", "Overview.one",
          "pictures-many-pages.one", "table-cell-indents.one", "tables.one"}) {
        EXPECT_TRUE(sections.contains(name)) << name;
    }
}

// One word and the address within it. The prefix is matched without regard to case and must begin
// the word, apart from opening brackets or quotation marks; a letter or digit before it rules the
// word out. Trailing punctuation is cut, and a closing bracket only when it has no partner, so
// "X_(y)" stays whole while "x)" loses its bracket. A prefix with nothing usable after it is no
// address.
TEST(TypedUrl, FindsTheAddressOfAWord) {
    struct Case {
        std::string word;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"HTTPS://Example.com/A", "HTTPS://Example.com/A"},
        {"see:www.example.com", std::nullopt},
        {"(www.example.com).", "www.example.com"},
        {"\"http://a.b/c\"", "http://a.b/c"},
        {"http://a.b/wiki/X_(y)", "http://a.b/wiki/X_(y)"},
        {"http://a.b/x)", "http://a.b/x"},
        {"[http://a.b/x]", "http://a.b/x"},
        {"{http://a.b/x}}", "http://a.b/x"},
        {"http://a.b/x?!", "http://a.b/x"},
        {"www.", std::nullopt},
        {"mailto:", std::nullopt},
        {"http://...", std::nullopt},
        {"ftp://a.b/http://c.d", "ftp://a.b/http://c.d"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"file://c/x;", "file://c/x"},
        {"éwww.example.com", std::nullopt},
        {"1http://a.b", std::nullopt},
        {"plain", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = typed_url(c.word);
        std::optional<std::string> text;
        // The range is in bytes of the word, so it can cut the string directly.
        if (found) text = c.word.substr(found->start, found->end - found->start);
        EXPECT_EQ(text, c.url) << c.word;
    }
}

Paragraph runs(std::vector<TextRun> pieces) {
    return Paragraph::from_runs(std::move(pieces));
}

// The pointer to member picks which flag is set, which lets a test loop over several flags with
// the same body.
Format with(std::optional<bool> Format::*field) {
    Format format;
    format.*field = true;
    return format;
}

std::vector<std::string> shown(const Paragraph& paragraph) {
    std::vector<std::string> out;
    for (const auto& range : shown_urls(paragraph))
        out.push_back(paragraph.text.substr(range.start, range.end - range.start));
    return out;
}

// Addresses are looked for word by word within a single run, and spaces and tabs both end a word.
// Other formatting, such as bold, does not stop a run from being searched.
TEST(ShownUrls, MarksAddressesOfPlainRunsOnly) {
    Format bold;
    bold.bold = true;
    const Paragraph plain = runs({{"go to www.example.com or https://a.b/c\tnow", Format{}}});
    EXPECT_EQ(shown(plain), (std::vector<std::string>{"www.example.com", "https://a.b/c"}));

    // Words never cross runs: the bold half is a word of its own.
    const Paragraph split = runs({{"x www.exa", Format{}}, {"mple.com y", bold}});
    EXPECT_EQ(shown(split), std::vector<std::string>{"www.exa"});

    // Each of these marks alone keeps a run from being searched: a link has its own URL, hidden
    // text is not shown, and math is not prose. The covered run holds two addresses that would be
    // found if it were plain.
    for (auto field : {&Format::hyperlink, &Format::hidden, &Format::math}) {
        const Paragraph covered = runs(
            {{"a ", Format{}}, {"www.example.com https://a.b/c", with(field)}, {" b", Format{}}});
        EXPECT_TRUE(shown(covered).empty()) << covered;
    }

    // Byte ranges count from the paragraph's start, past characters of several bytes.
    const Paragraph wide = runs({{"é ", Format{}}, {"WWW.Example.com", bold}});
    const auto ranges = shown_urls(wide);
    ASSERT_EQ(ranges.size(), 1u);
    // "é" takes two bytes and the space one, so the 15 bytes of the address are 3..18. Counted in
    // UTF-16 units it would be 2..17, which is why these ranges must not be mixed with link
    // offsets.
    EXPECT_EQ(ranges[0], (ByteRange{3, 18}));
    // Short words need a colon or a backslash.
    EXPECT_TRUE(shown(runs({{"www", Format{}}})).empty());
}

}  // namespace
}  // namespace canvas::editor::link
