// The editor's page styles, the format typed text takes, resolved selections, to-do check boxes
// and the widening that keeps equation objects whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/editor_fixture.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing::editing;
using onestore::document::Kind;
using onestore::document::Tag;
using onestore::page::Definition;
using onestore::page::Definitions;
using onestore::page::TextObject;

// The page has just this one outline, so node indices in the tests below count from 0 in the given
// paragraph list. Left without definitions, the page starts with an empty set, which lets a test
// count what the editor adds.
CanvasEditor editor_of(std::vector<PageParagraph> paragraphs, Definitions definitions = {}) {
    return canvas::testing::one_outline(std::move(paragraphs), std::move(definitions));
}

// The paragraph is made with empty text, then that text is replaced by one built from the runs, so
// each run keeps its own format. get_if gives null for other content, so this relies on
// text_paragraph making a text object.
PageParagraph runs_paragraph(std::uint32_t n, std::vector<onestore::page::text::Run> runs) {
    auto p = text_paragraph(n, "", {}, 2);
    p.content.get_if<TextObject>()->text = Paragraph::from_runs(std::move(runs));
    return p;
}

// The same value serves in two places: in the editor's style sheet under a name, and in the page's
// definitions under an id. Equality between the two is what style_named is tested on.
Definition style(std::string name, Format format) {
    Kind::Style s;
    s.name = std::move(name);
    return {Kind(s), format};
}

// Definitions of other kinds give null here and are skipped. The name is optional, so it is
// compared as an optional and a style without a name never matches. The template keyword is needed
// because d is a generic lambda parameter.
std::size_t styles_named(const CanvasEditor& e, std::string_view name) {
    return static_cast<std::size_t>(std::ranges::count_if(e.definitions, [&](const auto& d) {
        const auto* s = d.second.kind.template get<Kind::Style>();
        return s != nullptr && s->name == std::optional<std::string>(std::string(name));
    }));
}

// style_named answers in two layers: the outer one tells whether the call worked, the inner one
// holds the style's id or nothing. Both must be checked before an id is read.
TEST(EditorStyles, StyleNamedFindsOrBringsTheStyle) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Format h2_format;
    h2_format.font_size = 14.0F;
    h2_format.bold = true;
    {
        // "h2" from the sheet, defined once.
        auto e = editor_of({text_paragraph(10, "a", {}, 2)});
        // The sheet alone has "h2" at this point, so the first call has to add a definition to the
        // page. The second must find that one and return the same id; otherwise each use of a
        // style would leave another copy behind.
        e.styles.emplace("h2", style("h2", h2_format));
        const auto first = e.style_named("h2");
        ASSERT_TRUE(first && *first);
        const auto again = e.style_named("h2");
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
        EXPECT_EQ(styles_named(e, "h2"), 1U);
    }
    {
        // Two "h2" on the page: the one equal to the sheet's wins.
        Format other;
        other.font_size = 20.0F;
        Definitions d;
        d.emplace(id(700), style("h2", other));
        d.emplace(id(701), style("h2", h2_format));
        auto e = editor_of({text_paragraph(10, "a", {}, 2)}, d);
        e.styles.emplace("h2", style("h2", h2_format));
        // Style 700 has size 20, while 701 has size 14 and bold like the sheet's entry, so 701 is
        // chosen. Once the sheet is emptied there is nothing to compare with, and 700 is the
        // answer.
        EXPECT_EQ(*e.style_named("h2"), std::optional<ExGuid>(id(701)));
        e.styles.clear();
        EXPECT_EQ(*e.style_named("h2"), std::optional<ExGuid>(id(700)));
    }
    {
        // "p" is built from the default font; an unknown name is none and adds nothing.
        auto e = editor_of({text_paragraph(10, "a", {}, 2)});
        e.default_font = {"Georgia", 12.0F, std::nullopt};
        const auto p = e.style_named("p");
        ASSERT_TRUE(p && *p);
        // The first star opens the result, the second the optional id. The style must already be
        // among the page's definitions, since at() throws for an id that is not there.
        const auto& f = *e.definitions.at(**p).format;
        EXPECT_EQ(f.font, std::optional<std::string>("Georgia"));
        EXPECT_EQ(f.font_size.value_or(0), 12.0F);
        EXPECT_EQ(f.color.value_or(0), 0xFF000000U);
        EXPECT_EQ(f.bold, std::optional<bool>(false));
        // An unknown name counts as success with an empty id, not as an error, so callers have to
        // test the inner value too. The size of 1 is the "p" made above.
        EXPECT_EQ(*e.style_named("nothing"), std::optional<ExGuid>{});
        EXPECT_EQ(e.definitions.size(), 1U);
    }
}

TEST(EditorStyles, RestylingKeepsEquationFaces) {
    // styled takes the text, the old style's format and the new one's. The math run matches the
    // old style in bold, differs from it in font and sets no size, which gives one case each for
    // replaced, kept and filled in.
    Format h1;
    h1.font = std::string("Calibri Light");
    h1.font_size = 16.0F;
    h1.bold = true;
    Format p;
    p.font = std::string("Calibri");
    p.font_size = 11.0F;
    p.bold = false;
    Format math;
    math.math = true;
    math.font = std::string("Cambria Math");
    math.bold = true;
    const auto made = format::styled(
        Paragraph::from_runs(std::vector<onestore::page::text::Run>{{"Head ", h1}, {"x", math}}),
        h1, p);
    ASSERT_EQ(made.spans.size(), 2U);
    // The first run's format was exactly the old style's, so nothing of it counts as the writer's
    // own and it ends up equal to the new style in every property.
    EXPECT_EQ(*made.spans[0].format, p);
    // The equation keeps its own face; its bold was the old style's, so it takes the new one.
    EXPECT_EQ(made.spans[1].format->font, std::optional<std::string>("Cambria Math"));
    EXPECT_EQ(made.spans[1].format->bold, std::optional<bool>(false));
    EXPECT_EQ(made.spans[1].format->font_size.value_or(0), 11.0F);
    EXPECT_EQ(made.text, "Head x");
    // An empty text keeps its one span, restyled.
    const auto empty = format::styled(Paragraph::create("", h1), h1, p);
    ASSERT_EQ(empty.spans.size(), 1U);
    EXPECT_EQ(*empty.spans[0].format, p);
}

// Typed text takes its format from its position in the paragraph, but not blindly: it must never
// come out hidden, it joins a link only inside the label, and it continues an equation it directly
// follows.
TEST(EditorStyles, TypingFormatLeavesLinksAndEntersEquations) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Format code;
    code.hidden = true;
    code.hyperlink = true;
    Format label;
    label.hyperlink = true;
    Format math;
    math.math = true;
    math.font = std::string("Cambria Math");
    onestore::document::MathObject fraction;
    fraction.kind = 1;
    math.math_object = fraction;
    // The three bytes are one character in UTF-8 and count as one unit, and the 13 ASCII
    // characters after it make 14. The escape ends at H, which is not a hex digit.
    const std::string field = std::string("\xEF\xB7\x9FHYPERLINK \"a\"");  // 14 units
    auto e =
        editor_of({runs_paragraph(10, {{"go ", {}}, {field, code}, {"site", label}, {" then", {}}}),
                   runs_paragraph(11, {{"y=", {}}, {"x", math}})});
    struct Case {
        const char* name;
        TextPosition at;
        bool link;
    };
    // The first paragraph's runs start at 0 ("go "), 3 (field code), 17 ("site") and 21 (" then").
    // So 21 is the border behind the label, 5 lies in the hidden code, and 19 is between "si" and
    // "te".
    const Case cases[] = {
        {"right after a labelled link", {0, 21}, false},
        {"inside the hidden field code", {0, 5}, false},
        {"inside the label", {0, 19}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = e.typing_format(c.at.paragraph, c.at.offset);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->hyperlink.value_or(false), c.link);
        EXPECT_FALSE(f->hidden.value_or(false));
    }
    // Offset 3 is the end of "y=x", right behind the equation's character. The typed format keeps
    // the math flag and font but not that character's own object: kind 1 is replaced and the
    // symbol list is empty.
    const auto in_equation = e.typing_format(1, 3);
    ASSERT_TRUE(in_equation);
    EXPECT_TRUE(in_equation->math.value_or(false));
    EXPECT_EQ(in_equation->font, std::optional<std::string>("Cambria Math"));
    ASSERT_TRUE(in_equation->math_object);
    EXPECT_EQ(in_equation->math_object->kind, 0x90000000U);
    EXPECT_TRUE(in_equation->math_object->symbols.empty());
    // There are only paragraphs 0 and 1, so asking for paragraph 7 is refused instead of falling
    // back to a default format.
    EXPECT_FALSE(e.typing_format(7, 0));
}

// A selection ending at the very start of a paragraph covers none of its text. The resolved range
// therefore stops at the end of the paragraph before, so that a command on the range leaves the
// later paragraph alone.
TEST(EditorStyles, SelectedResolvesEndsAndLeavesWalkTables) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    std::vector<PageParagraph> paragraphs;
    for (std::uint32_t i = 0; i < 6; ++i)
        paragraphs.push_back(text_paragraph(10 + i, "abc", {}, 2));
    const auto document = document::TextDocument::from_nodes(paragraphs);
    ASSERT_TRUE(document);
    // From leaf 3 to the start of leaf 5, the end moves back to leaf 4, which has id 14, at byte 3
    // behind "abc". A caret at the same place has no earlier end to move to and stays in leaf 5.
    const auto range = format::selected(*document, {{TextPosition{3, 0}, TextPosition{5, 0}}, {}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->end.paragraph, id(14));
    EXPECT_EQ(range->end.byte, 3U);
    EXPECT_EQ(range->first, 3U);
    EXPECT_EQ(range->last, 4U);
    const auto caret = format::selected(*document, Selection::at({5, 0}));
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->end.paragraph, id(15));
    EXPECT_EQ(caret->end.byte, 0U);
    EXPECT_FALSE(format::selected(*document, Selection::at({9, 0})));

    using canvas::testing::cell;
    using canvas::testing::holding;
    using canvas::testing::table;
    // Ids are numbered in reading order, so the walk can be checked by ids alone. It goes into the
    // cells row by row and yields text paragraphs; the table's holder 2 and the picture 12 are
    // passed over.
    std::vector<PageParagraph> mixed = {
        text_paragraph(1, "a", {}),
        holding(2, table(3, {50, 50},
                         {{cell(4, {text_paragraph(5, "b", {})}),
                           cell(6, {text_paragraph(7, "c", {})})},
                          {cell(8, {text_paragraph(9, "d", {})}),
                           cell(10, {text_paragraph(11, "e", {})})}})),
        canvas::testing::picture(12, 10, 10), text_paragraph(13, "f", {})};
    std::vector<ExGuid> ids;
    for (const auto* p : format::leaves_mut(mixed)) ids.push_back(p->id);
    EXPECT_EQ(ids, (std::vector<ExGuid>{id(1), id(5), id(7), id(9), id(11), id(13)}));
}

using canvas::testing::builtin_tag;
using canvas::testing::tag_ref;

TEST(EditorChecks, ClicksTickAndClearBoxes) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Two of these tags act as check boxes, 801 and 804; a click on a paragraph tagged with 802
    // changes nothing. Id 999, used further down, is deliberately left undefined.
    Definitions d;
    d.emplace(id(801), format::NoteTag::definition(builtin_tag("To Do"), 0));
    d.emplace(id(802), format::NoteTag::definition(builtin_tag("Important"), 1));
    d.emplace(id(804), format::NoteTag::definition(builtin_tag("Client request"), 3));
    // tag_ref takes the definition's number, the status and the completion time, so (801, 1, 7) is
    // a box already ticked at time 7 and (801, 0, 0) is an unticked one.
    const auto with = [](std::uint32_t n, std::vector<Tag> tags) {
        auto p = text_paragraph(n, "item", {}, 2);
        for (auto& t : tags) p.content.get_if<TextObject>()->tags.push_back(t);
        return p;
    };
    // Returning by value gives a snapshot of the tags as they are at the call. It has to be called
    // again after each click to see the new state.
    const auto tags = [](const CanvasEditor& e, std::size_t node) {
        return e.active_outline()
            .document.nodes()[node]
            .content.get_if<TextObject>()
            ->tags.vector();
    };
    auto e = editor_of(
        {with(10, {tag_ref(801, 0, 0)}), with(11, {tag_ref(801, 1, 7), tag_ref(804, 0, 0)}),
         with(12, {tag_ref(802, 1, 7)}), with(13, {tag_ref(999, 0, 0)})},
        d);
    const auto outline = e.active_outline().id;
    // An unticked box ticks with the clock, then clears; each click one step.
    ASSERT_TRUE(e.click_check(engine(), outline, id(10)));
    // The lowest bit of the status is the tick, so the tests mask it and leave the other bits out
    // of the comparison.
    EXPECT_EQ(tags(e, 0)[0].status & 1U, 1U);
    EXPECT_EQ(tags(e, 0)[0].completed, format::time32());
    ASSERT_TRUE(e.click_check(engine(), outline, id(10)));
    EXPECT_EQ(tags(e, 0)[0].status & 1U, 0U);
    // Clearing a box writes a time of 0; the field is not emptied.
    EXPECT_EQ(tags(e, 0)[0].completed, std::optional<std::uint32_t>(0));
    EXPECT_EQ(e.history.size(), 2U);
    // A mixed group ticks the rest and keeps the ticked one's time; then all clear.
    ASSERT_TRUE(e.click_check(engine(), outline, id(11)));
    // One box of the two was ticked at 7, so the first click ticks the other and leaves the 7 in
    // place. With both ticked, the second click clears both.
    EXPECT_EQ(tags(e, 1)[0].completed, std::optional<std::uint32_t>(7));
    EXPECT_EQ(tags(e, 1)[1].status & 1U, 1U);
    ASSERT_TRUE(e.click_check(engine(), outline, id(11)));
    EXPECT_EQ(tags(e, 1)[0].status & 1U, 0U);
    EXPECT_EQ(tags(e, 1)[1].status & 1U, 0U);
    // No box, or a definition gone: nothing changes, nothing recorded.
    const auto steps = e.history.size();
    // A click that finds nothing to tick still succeeds. It must not add a history step either, or
    // the next undo would appear to do nothing.
    ASSERT_TRUE(e.click_check(engine(), outline, id(12)));
    ASSERT_TRUE(e.click_check(engine(), outline, id(13)));
    EXPECT_EQ(tags(e, 2)[0].status, 1U);
    EXPECT_EQ(tags(e, 3)[0].status, 0U);
    EXPECT_EQ(e.history.size(), steps);
    // A paragraph or outline no longer there.
    EXPECT_FALSE(e.click_check(engine(), outline, id(77)));
    EXPECT_FALSE(e.click_check(engine(), id(78), id(10)));
    // The latest recorded step is the one that cleared both boxes of paragraph 11, because the
    // clicks since then recorded nothing. One undo therefore brings the ticks back.
    ASSERT_TRUE(e.undo(engine()));
    EXPECT_EQ(tags(e, 1)[1].status & 1U, 1U);
}

// Pictures carry tags too but are no text leaves, so the click has to find its paragraph by id
// among the nodes and not by leaf number.
TEST(EditorChecks, ABoxOnAPictureInAnOutline) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Definitions d;
    d.emplace(id(801), format::NoteTag::definition(builtin_tag("To Do"), 0));
    auto picture = canvas::testing::picture(20, 10, 10);
    picture.level = 2;
    picture.content.get_if<onestore::page::Image>()->tags.push_back(tag_ref(801, 0, 0));
    auto e =
        editor_of({text_paragraph(10, "a", {}, 2), picture, text_paragraph(11, "b", {}, 2)}, d);
    // Kept as a copy, because the click changes the document and the neighbours are compared with
    // their earlier state.
    const auto before = e.active_outline().document.nodes();
    ASSERT_TRUE(e.click_check(engine(), e.active_outline().id, id(20)));
    const auto& after = e.active_outline().document.nodes();
    EXPECT_EQ(after[1].content.get_if<onestore::page::Image>()->tags.begin()->status & 1U, 1U);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
}

// Equations: a fraction is U+FDD0 (kind 1) numerator U+FDEE denominator U+FDEF.
Paragraph equation_text(bool placeholder_denominator) {
    Format math;
    math.math = true;
    math.font = std::string("Cambria Math");
    // Copied before the object is set, so the start character alone carries the fraction object.
    // The digits, the separator and the end character use the bare math format.
    Format start = math;
    onestore::document::MathObject fraction;
    fraction.kind = 1;
    start.math_object = fraction;
    Format slot = math;
    onestore::document::MathObject empty;
    empty.kind = 11;
    empty.symbols = {0x2B1A};
    slot.math_object = empty;
    std::vector<onestore::page::text::Run> runs = {
        {"ab", {}}, {"\xEF\xB7\x90", start}, {"12", math}, {"\xEF\xB7\xAE", math}};
    // The placeholder is an object of its own inside the denominator: a start at 6 directly
    // followed by its end at 7, which moves the fraction's end to 8. Without it, "3" is at 6 and
    // the fraction ends at 7.
    if (placeholder_denominator) {
        runs.push_back({"\xEF\xB7\x90", slot});
        runs.push_back({"\xEF\xB7\xAF", math});
    } else {
        runs.push_back({"3", math});
    }
    runs.push_back({"\xEF\xB7\xAF", math});
    return Paragraph::from_runs(std::move(runs));
}

TEST(EditorEquations, ZonesHoldersAndWidening) {
    const auto text = equation_text(false);  // ab ⟨12 ∣ 3⟩ : offsets 2 start, 5 sep, 7 end
    // Both edges belong to the zone: 2 is just before the start character and 8 just behind the
    // end one, while 1 lies between "a" and "b".
    EXPECT_EQ(equation::zone(text, 2), (equation::Zone{2, 8}));
    EXPECT_EQ(equation::zone(text, 8), (equation::Zone{2, 8}));
    EXPECT_FALSE(equation::zone(text, 1));
    const auto inside = equation::holders(text, 6);
    ASSERT_EQ(inside.size(), 1U);
    EXPECT_EQ(inside[0], (equation::Holder{2, 8, 1, false}));
    // Offset 2 touches the zone but is still in front of the start character, so no object holds
    // it. Being at an equation and being inside one of its objects are separate questions.
    EXPECT_TRUE(equation::holders(text, 2).empty());

    std::vector<PageParagraph> nodes = {
        text_paragraph(10, "next", {}, 2), text_paragraph(11, "", {}, 2),
        text_paragraph(12, "tail", {}, 2), text_paragraph(13, "", {}, 2)};
    nodes[1].content.get_if<TextObject>()->text = text;
    nodes[3].content.get_if<TextObject>()->text = equation_text(true);
    const auto document = document::TextDocument::from_nodes(nodes);
    ASSERT_TRUE(document);
    struct Case {
        const char* name;
        Selection from;
        std::optional<std::array<TextPosition, 2>> to;
    };
    // When an end lies in an object the other end is outside of, the selection grows to the whole
    // object, here 2 to 8. The result is in document order even if the selection ran backwards. A
    // fraction that ends its paragraph is taken up to {2, 0} when the selection began in an
    // earlier paragraph, but to {1, 8} when it began in the same one.
    const Case cases[] = {
        {"plain text into the numerator takes the fraction",
         {{TextPosition{1, 1}, TextPosition{1, 4}}, {}},
         std::array{TextPosition{1, 1}, TextPosition{1, 8}}},
        {"both ends in one argument stay",
         {{TextPosition{1, 3}, TextPosition{1, 4}}, {}},
         std::nullopt},
        {"a caret in a placeholder takes it", Selection::at({3, 7}),
         std::array{TextPosition{3, 6}, TextPosition{3, 8}}},
        {"an object ending its paragraph reaches the next one",
         {{TextPosition{0, 2}, TextPosition{1, 3}}, {}},
         std::array{TextPosition{0, 2}, TextPosition{2, 0}}},
        {"from an object into a later paragraph",
         {{TextPosition{2, 1}, TextPosition{1, 3}}, {}},
         std::array{TextPosition{1, 2}, TextPosition{2, 1}}},
        {"a caret in plain text stays", Selection::at({0, 2}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widened = equation::widen(*document, c.from);
        ASSERT_TRUE(widened);
        // An empty inner value means the selection can stay as it is. This check has to be fatal,
        // because the positions are read through that value next.
        ASSERT_EQ(widened->has_value(), c.to.has_value());
        if (c.to) {
            EXPECT_EQ((*widened)->positions, *c.to);
        }
    }
}

TEST(EditorEquations, TextAfterAnEquationIsPlain) {
    Format plain;
    plain.font = std::string("Georgia");
    Format math;
    math.math = true;
    math.italic = true;
    math.font = std::string("Cambria Math");
    math.language = 1031U;
    const auto mixed =
        Paragraph::from_runs(std::vector<onestore::page::text::Run>{{"a", plain}, {"x", math}});
    // When the text has a plain span, its format is taken over whole, font included. When there is
    // only math, as below, the math font, italics and language are replaced by defaults, so none
    // of them leaks into the new text.
    EXPECT_EQ(equation::text_after(mixed.spans), plain);
    const auto only = Paragraph::create("x", math);
    const auto f = equation::text_after(only.spans);
    EXPECT_EQ(f.font, std::optional<std::string>("Calibri"));
    EXPECT_EQ(f.italic, std::optional<bool>(false));
    EXPECT_EQ(f.math, std::optional<bool>(false));
    EXPECT_EQ(f.language.value_or(0), 1033U);
}

}  // namespace
}  // namespace canvas::editor
