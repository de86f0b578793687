// Shaping one paragraph: its indent, list markers, note-tag icons, equations and line spacing,
// on the two faces the tests lay out with.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/outline/measure.hpp"
#include "canvas/outline/paragraph.hpp"
#include "canvas/tests/support/math.hpp"
#include "canvas/tests/support/outline.hpp"
#include "draw/render/colour.hpp"
#include "onestore/page/linear/linear.hpp"
#include "onestore/page/math/math.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using Kind = layout::LayoutError::Kind;
using onestore::page::Definitions;
using onestore::page::text::Paragraph;
using TextRun = onestore::page::text::Run;

// NaN plays two parts: a stored value that the layout has to refuse, and the width `alone` returns
// when its own layout fails. No comparison with NaN holds, so a check built on such a width fails
// instead of passing by luck.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Text and equations in turn; an equation is typed in its linear form and stored as OneNote
// stores it, in runs of math spans whose first holds U+FDD0.
struct Piece {
    std::string text;
    bool equation = false;
};
Piece eq(std::string linear) {
    return {std::move(linear), true};
}

// Words pass through with the given format. An equation is parsed from its linear form and stored
// as a paragraph, whose spans then become runs, so one equation piece may yield several runs, each
// with its span's own format.
std::vector<TextRun> mixed(const std::vector<Piece>& pieces, const Format& format) {
    std::vector<TextRun> runs;
    for (const auto& piece : pieces) {
        if (!piece.equation) {
            runs.push_back({piece.text, format});
            continue;
        }
        const Paragraph stored = onestore::page::math::Math::paragraph(
            onestore::page::linear::read(piece.text, false), format);
        // A span stores only its end, so its start is the end of the span before it. With ends 3
        // and 7, the runs take bytes 0 to 3 and 3 to 7.
        std::size_t start = 0;
        for (const auto& span : stored.spans) {
            runs.push_back({stored.text.substr(start, span.end - start), *span.format});
            start = span.end;
        }
    }
    return runs;
}

// The drawn runs of a layout: text, size, colour and whether a line decorates it.
struct Drawn {
    std::string text;
    float size = 0;
    std::optional<draw::render::Color> color;
    bool decorated = false;
};

// Collects the runs in the order the layout reports them. The text is copied into a string of its
// own, so the result does not lean on the layout's storage.
std::vector<Drawn> drawn(const layout::TextLayout& laid) {
    std::vector<Drawn> out;
    laid.runs([&](const draw::render::text::GlyphRun& run) {
        out.push_back({std::string(run.text), run.font_size, run.color, !run.decorations.empty()});
    });
    return out;
}

// U+FDD0 in UTF-8. Finding it in a drawn run is how the tests tell an equation's source from
// ordinary words.
constexpr std::string_view OBJECT_START = "\xEF\xB7\x90";

// Every TEST_P below runs once for each face given at the end of the file. GoogleTest builds a new
// fixture for each run, so `definitions` starts empty and a test has to add its lists and tags
// before it shapes a paragraph that names them.
class Shaping : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
    Definitions definitions;

    // Shapes with the fixture's engine and whatever `definitions` holds at the time of the call.
    // By default there are no stored indents, a width of 468 and no earlier list number. The
    // previous number comes last here but before the width in `ParagraphLayout::shape`.
    [[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> shape(
        const PageParagraph& paragraph, std::vector<float> indents = {}, float width = 468,
        const ListNumber* previous = nullptr) {
        return ParagraphLayout::shape(engine, paragraph, previous, width, indents, definitions);
    }
    PageParagraph text(std::string content, std::uint32_t level = 1,
                       std::optional<float> size = std::nullopt) {
        return text_paragraph(1, std::move(content), face(GetParam(), size), level);
    }
    // The width a marker text takes alone in the paragraph's face.
    float alone(const std::string& marker) {
        auto laid = engine.layout_with(
            onestore::page::text::Paragraph::create(marker, face(GetParam())), 468, {});
        EXPECT_TRUE(laid.has_value());
        return laid ? text_width(*laid) : NaN;
    }
    // Starts from an empty text paragraph and replaces only its text, which allows several formats
    // in one paragraph. The runs carry their own formats, so the face given to the empty paragraph
    // does not format them.
    PageParagraph with_runs(std::vector<TextRun> runs) {
        auto out = text_paragraph(1, "", face(GetParam()));
        out.content.get<onestore::page::TextObject>().text = Paragraph::from_runs(std::move(runs));
        return out;
    }
};

// The indent is the sum of entries 1 up to the level, and each entry that is not stored counts 27.
// For {5, 20, 30}, level 2 gives 20 + 30 = 50 and level 4 gives 50 + 27 + 27 = 104. A used entry
// that is negative or NaN is refused, as is level 0. An indent of 20 in a width of 20 is refused
// too, since nothing is left for the text.
TEST_P(Shaping, IndentOfEachLevel) {
    struct Case {
        std::vector<float> indents;
        std::uint32_t level;
        float width;
        // Holds either the indent or the error, so one table covers both outcomes.
        std::expected<float, layout::LayoutError> indent;
    };
    const auto refused = [](Kind kind) { return std::unexpected(layout::LayoutError{kind}); };
    const std::vector<Case> cases = {
        {{5, 20, 30}, 1, 468, 20.0F},
        {{5, 20, 30}, 2, 468, 50.0F},
        {{5, 20, 30}, 3, 468, 77.0F},
        {{5, 20, 30}, 4, 468, 104.0F},
        {{5, 36}, 3, 468, 90.0F},
        {{5}, 1, 468, 27.0F},
        {{5}, 2, 468, 54.0F},
        {{}, 3, 468, 81.0F},
        // Entry 0 never counts, whatever OneNote left in it.
        {{NaN, 20}, 1, 468, 20.0F},
        {{-1e30F, 20}, 2, 468, 47.0F},
        {{0, NaN}, 1, 468, refused(Kind::InvalidIndentation)},
        {{0, -1}, 1, 468, refused(Kind::InvalidIndentation)},
        {{0, -0.0F}, 1, 468, 0.0F},
        {{0, 20, NaN}, 1, 468, 20.0F},  // level 1 does not use entry 2
        {{5, 20}, 0, 468, refused(Kind::InvalidIndentation)},
        {{5, 20}, 1, 20, refused(Kind::InvalidIndentation)},
        {{5, 20}, 1, 0, refused(Kind::InvalidWidth)},
        {{5, 20}, 1, -10, refused(Kind::InvalidWidth)},
        {{5, 20}, 1, NaN, refused(Kind::InvalidWidth)},
        {{5, 20}, 1, INF, refused(Kind::InvalidWidth)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " width " << c.width
                                          << " indents " << ::testing::PrintToString(c.indents));
        const auto laid = shape(text("Indented text", c.level), c.indents, c.width);
        // Asks whether an indent is expected at all, not whether it is nonzero: the case with -0.0
        // expects an indent of 0 and goes on to the checks below.
        if (!c.indent) {
            ASSERT_FALSE(laid.has_value());
            EXPECT_EQ(laid.error(), c.indent.error());
            continue;
        }
        ASSERT_TRUE(laid.has_value()) << laid.error();
        // Exact comparison works because the expected sums are small whole numbers, which a float
        // holds without rounding.
        EXPECT_EQ(laid->origin[0], *c.indent);
        EXPECT_EQ(laid->origin[1], 0.0F);
        // The indent moves the text but must not change it: the widest one here, 104 of 468, still
        // leaves the words their full width on one line.
        EXPECT_NEAR(text_width(laid->text_layout), alone("Indented text"), 0.01);
    }
}

// An image is refused as unsupported content, whatever its size. A negative list spacing is
// refused even though this paragraph is given no list, so the value is checked before any marker
// needs it.
TEST_P(Shaping, NotTextOrUnreadable) {
    onestore::page::Image image;
    image.size = onestore::page::Size{10, 10};
    EXPECT_EQ(shape(object_paragraph(2, image)).error(),
              layout::LayoutError{Kind::UnsupportedContent});
    auto format = face(GetParam());
    format.list_spacing = -1.0F;
    const auto spaced = text_paragraph(1, "x", format);
    EXPECT_EQ(shape(spaced).error(), layout::LayoutError{Kind::InvalidSpacing});
}

// Follows one set of lists through marker placement, numbering and the colours of empty items. The
// later steps reuse earlier results: the number from the two-list paragraph is the previous number
// of the next item, so the order of the blocks matters.
TEST_P(Shaping, MarkersHangLeftOfTheText) {
    const ExGuid bullets = id(70);
    const ExGuid numbers = id(71);
    const ExGuid restarted = id(72);
    const ExGuid tag = id(73);
    // The bullet list's own colour is 0x0000FF, which differs from the 0x808080 an empty numbered
    // item gets. The last two checks of this test tell the two apart by it.
    Format grey;
    grey.color = 0x0000FFu;
    definitions.emplace(bullets, list_definition("\xE2\x80\xA2", {}, grey));
    definitions.emplace(numbers, list_definition(decimal_format()));
    definitions.emplace(restarted, list_definition(decimal_format(), 7));
    definitions.emplace(tag, tag_definition(3));

    // One bullet: right edge 3.9 + 7.2 left of the text, baselines on one line.
    auto bulleted = text("Item");
    bulleted.lists = {bullets};
    const auto one = shape(bulleted, {0, 40});
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_EQ(one->markers.size(), 1u);
    const float w1 = alone("\xE2\x80\xA2");
    // With the text at 40, the bullet's right edge is at 40 - 3.9 - 7.2 = 28.9, and its left edge
    // lies one bullet width further left.
    EXPECT_NEAR(one->markers[0].position[0], 40 - 3.9F - w1 - 7.2F, 1e-4);
    // A marker has a layout of its own, with a baseline counted from its own top. Adding the
    // marker's position turns that into the paragraph's coordinates, where it has to meet the
    // first line's baseline.
    EXPECT_NEAR(one->markers[0].position[1] + one->markers[0].layout.lines[0].baseline,
                one->text_layout.lines[0].baseline, 1e-4);
    EXPECT_FALSE(one->number.has_value());

    // Two lists, list spacing 5: the last list's marker nearest the text.
    auto format = face(GetParam());
    // A stored spacing takes the place of the 7.2 and is applied once for each marker. With the
    // text at 60, the bullet ends at 60 - 3.9 - 5 = 51.1, and the number ends another 5 left of
    // the bullet's left edge. That is why the second expectation subtracts 10.
    format.list_spacing = 5.0F;
    auto twice = text_paragraph(1, "Item", format);
    twice.lists = {numbers, bullets};
    const auto two = shape(twice, {0, 60});
    ASSERT_TRUE(two.has_value()) << two.error();
    ASSERT_EQ(two->markers.size(), 2u);
    const float w2 = alone("1.");
    EXPECT_NEAR(two->markers[0].position[0], 60 - 3.9F - w1 - 5, 1e-4);
    EXPECT_NEAR(two->markers[1].position[0], 60 - 3.9F - w1 - w2 - 10, 1e-4);
    ASSERT_TRUE(two->number.has_value());
    EXPECT_EQ(two->number->value, 1u);

    // Numbering: the next paragraph counts on, a stored restart wins and is marked.
    auto numbered_item = text("Second");
    numbered_item.lists = {numbers};
    // The previous number is handed over as a pointer into `two`, which stays alive for the call.
    // Its value 1 makes this item 2.
    const auto second = shape(numbered_item, {}, 468, &*two->number);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->number->value, 2u);
    EXPECT_EQ(second->number->format, two->number->format);  // shared, not copied
    numbered_item.lists = {restarted};
    // Counting on from 2 would give 3; the stored restart gives 7 instead, although a previous
    // number was passed.
    const auto seventh = shape(numbered_item, {}, 468, &*second->number);
    ASSERT_TRUE(seventh.has_value());
    EXPECT_EQ(seventh->number->value, 7u);
    EXPECT_TRUE(seventh->number->restarted);

    // An empty item shows its number grey, its bullet in the list's colour.
    auto empty = text("");
    empty.lists = {numbers};
    const auto empty_number = shape(empty);
    ASSERT_TRUE(empty_number.has_value());
    EXPECT_EQ((*empty_number->markers[0].layout.paint)[0].brush.color, 0x808080u);
    empty.lists = {bullets};
    const auto empty_bullet = shape(empty);
    ASSERT_TRUE(empty_bullet.has_value());
    EXPECT_EQ((*empty_bullet->markers[0].layout.paint)[0].brush.color, 0x0000FFu);
}

TEST_P(Shaping, SymbolFontBulletsShowWhereTheFontIsMissing) {
    // The third level's bullet of a stored list: Wingdings' small square, code 0xA7. No test
    // face has the symbol fonts' private-use characters, so each bullet shows as the Unicode
    // character it looks like, or a plain bullet, never a missing-glyph box.
    struct Case {
        const char* font;
        std::string stored;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Wingdings", "\xC2\xA7", "\xE2\x96\xAA"},    // U+25AA
        {"Wingdings", "l", "\xE2\x97\x8F"},           // U+25CF
        {"Wingdings", "\xC3\x98", "\xE2\x9E\xA2"},    // U+27A2
        {"Wingdings", "\xC3\xBC", "\xE2\x9C\x94"},    // U+2714
        {"Wingdings", "\xC2\xB1", "\xE2\x80\xA2"},    // no likeness: U+2022
        {"Wingdings 2", "\xC2\xA7", "\xE2\x80\xA2"},  // another font's codes
        {"Symbol", "\xC2\xB7", "\xE2\x80\xA2"},       // Symbol maps to Unicode itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.stored);
        // Each case stores its list under the same id, so the last case's definition has to go
        // first: a map's emplace leaves an existing entry as it is.
        definitions.clear();
        onestore::document::Kind::List list;
        list.format = std::string(c.stored);
        list.font = std::string(c.font);
        definitions.emplace(id(90), onestore::page::Definition{onestore::document::Kind(list), {}});
        auto item = text("Third level");
        item.level = 3;
        item.lists = {id(90)};
        const auto laid = shape(item);
        ASSERT_TRUE(laid.has_value()) << laid.error();
        ASSERT_EQ(laid->markers.size(), 1u);
        const auto& marker = laid->markers[0].layout;
        // The marker's text itself is replaced, not only its glyphs: the layout holds the
        // character shown, not the stored code.
        EXPECT_EQ(*marker.text, c.shown);
        // Glyph 0 is the font's missing-glyph box, so a nonzero id in each run shows that some
        // font really supplied the character.
        for (const auto& run : marker.layout->runs())
            for (const auto& glyph : run.glyphs) EXPECT_NE(glyph.id, 0u);
    }
}

// A list id has to lead to a list definition with a format. An id that names a tag, a list without
// a format and an id with no definition are all refused as an invalid list. So is a bullet too
// long for one line in a width of 60. A number style the layout does not know is reported as
// unsupported content instead.
TEST_P(Shaping, ListRefusals) {
    const ExGuid tag = id(80);
    const ExGuid formatless = id(81);
    const ExGuid long_bullet = id(82);
    const ExGuid unknown_style = id(83);
    definitions.emplace(tag, tag_definition(3));
    definitions.emplace(formatless, list_definition(std::nullopt));
    definitions.emplace(long_bullet, list_definition("many words that cannot fit on one line"));
    definitions.emplace(unknown_style, list_definition(std::string("\xEF\xBF\xBD") + '\x09'));
    struct Case {
        ExGuid list;
        float width;
        Kind error;
    };
    const std::vector<Case> cases = {
        {tag, 468, Kind::InvalidList},
        {formatless, 468, Kind::InvalidList},
        {id(99), 468, Kind::InvalidList},
        {long_bullet, 60, Kind::InvalidList},
        {unknown_style, 468, Kind::UnsupportedContent},
    };
    for (const auto& c : cases) {
        auto item = text("x");
        item.lists = {c.list};
        const auto laid = shape(item, {}, c.width);
        ASSERT_FALSE(laid.has_value()) << c.list;
        EXPECT_EQ(laid.error().kind, c.error) << c.list;
    }
    // Calls the layout directly because the fixture's `shape` always passes its own definitions.
    // With an empty map, even an id known above is an invalid list.
    Definitions none;
    auto item = text("x");
    item.lists = {tag};
    EXPECT_EQ(ParagraphLayout::shape(engine, item, nullptr, 468, {}, none).error().kind,
              Kind::InvalidList);
}

TEST_P(Shaping, TagIconsBySizeAndOrder) {
    const ExGuid star = id(90);
    const ExGuid check = id(91);
    const ExGuid blank = id(92);
    const ExGuid list = id(93);
    definitions.emplace(star, tag_definition(13, "Important", 0x00FF00u));
    definitions.emplace(check, tag_definition(3, "To Do"));
    definitions.emplace(blank, tag_definition(0, "Nothing"));
    definitions.emplace(list, list_definition("-"));

    struct SizeCase {
        std::optional<float> font_size;
        float icon;
    };
    // The icon grows in steps with the font size: 9.99 gives 9, 10 and 17.9 give 12, 18 gives 18,
    // and both 24 and 40 give 24. A paragraph without a stored size is treated as 11 and so gets
    // 12.
    for (const auto& c : std::vector<SizeCase>{
             {9.99F, 9}, {10, 12}, {17.9F, 12}, {18, 18}, {24, 24}, {40, 24}, {std::nullopt, 12}}) {
        auto item = text("Tagged", 1, c.font_size);
        onestore::document::Tag starred;
        starred.definition = star;
        item.tags = {starred};
        const auto laid = shape(item, {0, 30});
        ASSERT_TRUE(laid.has_value()) << laid.error();
        ASSERT_EQ(laid->tags.size(), 1u);
        const auto& tag = laid->tags[0];
        EXPECT_EQ(tag.size, c.icon) << c.font_size.value_or(-1);
        const float f = c.font_size.value_or(11);
        // The icon is centred a little above the baseline, in proportion to the font. At size 18
        // the centre is 0.357 * 18 - 0.2 = 6.226 above it, and the icon's top another 9 higher, so
        // 15.226 above the baseline.
        EXPECT_NEAR(tag.origin[1],
                    laid->text_layout.lines[0].baseline - 0.357F * f + 0.2F - c.icon / 2, 1e-4);
        // The right edge stays at 30 - 20.25 + 12 = 21.75 for each icon size, so a larger icon
        // grows to the left. At 24 its origin is -2.25, outside the paragraph's left edge.
        EXPECT_FLOAT_EQ(tag.origin[0], 30 - 20.25F + 12 - c.icon);
    }

    // Paragraph tags, then the text's own; last first. A completed check box is checked, a
    // completed star is not; shape 0 draws nothing; a task tag always draws, unlabelled.
    auto item = text("Tagged");
    onestore::document::Tag done_check;
    done_check.definition = check;
    done_check.status = 1;
    onestore::document::Tag done_star;
    done_star.definition = star;
    // Bit 1 marks a tag as completed and bit 2 as disabled. The star has both and the check box
    // only the first, so the checks below can tell the two bits apart. Bit 4, on the next tag,
    // makes it a task.
    done_star.status = 1 | 2;
    onestore::document::Tag task;
    task.status = 4;
    task.shape = 5;
    onestore::document::Tag blank_tag;
    blank_tag.definition = blank;
    item.tags = {done_star, blank_tag, done_check};
    item.content.get<onestore::page::TextObject>().tags = {task};
    item.lists = {list};
    const auto laid = shape(item, {0, 60});
    ASSERT_TRUE(laid.has_value()) << laid.error();
    // In tag order the four are star, blank, check box and task. Reversed and without the blank
    // one, they come out as task, check box, star.
    ASSERT_EQ(laid->tags.size(), 3u);
    EXPECT_EQ(laid->tags[0].icon, TagIcon::task(5));
    EXPECT_EQ(laid->tags[0].label, "");
    EXPECT_EQ(laid->tags[1].icon, (TagIcon{TagIcon::Type::Shape, true, 3}));
    EXPECT_EQ(laid->tags[1].label, "To Do");
    EXPECT_EQ(laid->tags[2].icon, (TagIcon{TagIcon::Type::Shape, false, 13}));
    EXPECT_TRUE(laid->tags[2].disabled);
    EXPECT_FALSE(laid->tags[1].disabled);
    // The row ends 0.9 left of the marker, icons side by side.
    const float right = std::min(60 - 20.25F + 12, laid->markers[0].position[0] - 0.9F);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(laid->tags[k].origin[0], right - 12 + static_cast<float>(k) * 12);
    // The star's colour is the first tag colour in tag order.
    EXPECT_EQ(laid->tag_color, 0x00FF00u);
    EXPECT_FALSE(laid->tag_highlight.has_value());
}

// The layout keeps an equation's source in the text but draws it at almost no size, and keeps room
// for the shaped equation at a placement. The checks tie the three together: one equation and one
// placement for each equation piece, and a line wide and tall enough for them.
TEST_P(Shaping, EquationsInsideAParagraph) {
    struct Case {
        std::string what;
        std::vector<Piece> pieces;
        std::string plain;  // the text without its equations
    };
    // `plain` keeps the spaces from both sides of a removed equation, so "Area " and " here" join
    // with two spaces. Leaving one out would make the expected width too small.
    const std::vector<Case> cases = {
        {"between words", {{"Area "}, eq("1/2"), {" here"}}, "Area  here"},
        {"alone", {eq("a/b")}, ""},
        // The slice is cut in UTF-16 units: the emoji counts two, its bytes four.
        {"after a character outside the BMP",
         {{"\xF0\x9F\x98\x80 "}, eq("a/b"), {" end"}},
         "\xF0\x9F\x98\x80  end"},
        {"two of them", {{"x "}, eq("a/b"), {" and "}, eq("c/d"), {" y"}}, "x  and  y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto laid = shape(with_runs(mixed(c.pieces, face(GetParam()))));
        ASSERT_TRUE(laid.has_value()) << laid.error();
        std::size_t expected = 0;
        for (const auto& piece : c.pieces) expected += piece.equation ? 1 : 0;
        ASSERT_EQ(laid->equations.size(), expected);
        const auto& text = laid->text_layout;
        ASSERT_EQ(text.placements.size(), expected);
        ASSERT_EQ(text.lines.size(), 1u);

        float reserved = 0;
        for (std::size_t k = 0; k < expected; ++k) {
            SCOPED_TRACE(k);
            const auto& equation = laid->equations[k];
            EXPECT_EQ(text.placements[k].index, k);
            EXPECT_EQ(text.placements[k].line, 0u);
            // Words stand between the two equations, so the second has to start beyond the right
            // edge of the first, not merely after its left edge.
            if (k > 0) {
                EXPECT_GT(text.placements[k].x,
                          text.placements[k - 1].x + laid->equations[k - 1].width);
            }
            EXPECT_GT(equation.width, 0);
            EXPECT_GT(equation.ascent, 0);
            EXPECT_GT(equation.height, equation.ascent);
            EXPECT_FALSE(equation.color.has_value());
            reserved += equation.width;
            // The line makes room for the whole equation around its baseline.
            const auto& line = text.lines[0];
            // Room above the baseline and total height are checked apart, because a line could be
            // tall enough and still cut off the numerator. The small allowance is for float
            // rounding.
            EXPECT_GE(line.baseline - line.top + 1e-3, equation.ascent);
            EXPECT_GE(line.height + 1e-3, equation.height);
            // Items count from the equation's top: a fraction's numerator sits above the
            // baseline, its denominator below, all inside the box.
            const auto items = seen(equation.items);
            ASSERT_FALSE(items.empty());
            for (const auto& item : items) {
                EXPECT_GT(item.y0, 0) << item;
                EXPECT_LT(item.y0, equation.height) << item;
            }
        }
        if (expected > 0) {
            // Nothing stands before a leading equation, so it starts at 0; otherwise the words
            // before it push it to the right.
            if (c.pieces.front().equation) {
                EXPECT_NEAR(text.placements[0].x, 0, 1e-3);
            } else {
                EXPECT_GT(text.placements[0].x, 0);
            }
        }
        // The source text collapses to nothing beside the room kept for the equations.
        EXPECT_NEAR(text_width(text), alone(c.plain) + reserved, 0.3);
        // Equation source is recognised by its U+FDD0 and must have size 0.01; runs with one of
        // the listed letters must keep the size 11. A run with neither, such as " here", is not
        // checked.
        for (const auto& run : drawn(text)) {
            if (run.text.find(OBJECT_START) != std::string::npos) {
                EXPECT_FLOAT_EQ(run.size, 0.01F) << run.text;
            } else if (run.text.find_first_of("AEaxy") != std::string::npos) {
                EXPECT_FLOAT_EQ(run.size, 11.0F) << run.text;
            }
        }
    }

    // The colour comes from the equation's first span; automatic means none.
    struct Colour {
        std::uint32_t stored;
        std::optional<std::uint32_t> shown;
    };
    for (const auto& c : std::vector<Colour>{{0x0000FFu, 0x0000FFu}, {0xFF000000u, std::nullopt}}) {
        auto format = face(GetParam());
        format.color = c.stored;
        const auto laid = shape(with_runs(mixed({{"x "}, eq("a/b")}, format)));
        ASSERT_TRUE(laid.has_value()) << laid.error();
        ASSERT_EQ(laid->equations.size(), 1u);
        EXPECT_EQ(laid->equations[0].color, c.shown);
    }
}

// Web addresses in visible text are drawn underlined and blue, whatever run they stand in. Hidden
// text and math spans give no link, even when the span holds no equation. A tag's colour replaces
// the blue but leaves the underline.
TEST_P(Shaping, ShownLinksReachTheRunsAsHyperlinks) {
    const ExGuid green = id(95);
    definitions.emplace(green, tag_definition(13, "Green", 0x00FF00u));
    const Format plain = face(GetParam());
    Format bold = plain;
    bold.bold = true;
    Format hidden = plain;
    hidden.hidden = true;
    Format math = plain;
    math.math = true;
    struct Case {
        std::string what;
        std::vector<TextRun> runs;
        std::string linked;                        // the text of the underlined runs, in order
        std::optional<draw::render::Color> color;  // of the underlined runs
        bool tagged = false;
        std::size_t equations = 0;
    };
    const auto blue = draw::render::srgb(0, 0, 255);
    // The linked text is joined without a separator, so the two addresses of the first case read
    // as one string. Where it is empty, no run is decorated and the colour is never compared.
    const std::vector<Case> cases = {
        {"plain text",
         {{"Visit www.example.com or https://a.b/c now", plain}},
         "www.example.comhttps://a.b/c",
         blue},
        {"a bold run",
         {{"See ", plain}, {"www.example.com", bold}, {" now", plain}},
         "www.example.com",
         blue},
        {"the tag's colour wins over the link's",
         {{"See www.example.com", plain}},
         "www.example.com",
         draw::render::srgb(0, 255, 0),
         true},
        {"hidden text", {{"a ", plain}, {"www.example.com", hidden}, {" b", plain}}, "", {}},
        {"a math span without an equation", {{"x ", plain}, {"www.example.com", math}}, "", {}},
        {"beside an equation", mixed({eq("a/b"), {" see https://a.b/c"}}, plain), "https://a.b/c",
         blue, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto paragraph = with_runs(c.runs);
        if (c.tagged) {
            onestore::document::Tag tag;
            tag.definition = green;
            paragraph.tags = {tag};
        }
        const auto laid = shape(paragraph);
        ASSERT_TRUE(laid.has_value()) << laid.error();
        EXPECT_EQ(laid->equations.size(), c.equations);
        std::string linked;
        bool collapsed = false;
        for (const auto& run : drawn(laid->text_layout)) {
            // An equation's source stays collapsed whichever range comes first.
            if (run.text.find(OBJECT_START) != std::string::npos) {
                collapsed = true;
                EXPECT_FLOAT_EQ(run.size, 0.01F) << run.text;
            }
            if (!run.decorated) continue;
            linked += run.text;
            EXPECT_EQ(run.color, c.color) << run.text;
        }
        EXPECT_EQ(linked, c.linked);
        // Also fails if an equation's source shows up in a case that has none.
        EXPECT_EQ(collapsed, c.equations > 0);
    }
}

// Shapes the same paragraph twice, first without and then with a tag, and wants the same lines and
// width. A tag's colour or highlight may only change the paint, even on an empty line or over a
// link's own colour.
TEST_P(Shaping, TagColoursLeaveTheLinesAsTheyWere) {
    const ExGuid coloured = id(96);
    const ExGuid highlighted = id(97);
    definitions.emplace(coloured, tag_definition(13, "Important", 0x00FF00u));
    // The helper is given no highlight, so it is set on the finished definition before that is
    // stored.
    auto marker = tag_definition(13, "Highlight");
    marker.kind.get<onestore::document::Kind::TagDefinition>()->highlight = 0x00FFFFu;
    definitions.emplace(highlighted, marker);
    // An empty line keeps its own font's height too, not the default format's.
    for (const std::string content : {"", "Tagged line", "www.example.com"}) {
        for (const ExGuid& definition : {coloured, highlighted}) {
            SCOPED_TRACE(::testing::Message() << '"' << content << "\" " << definition);
            auto item = text(content, 1, 30.0F);
            const auto bare = shape(item);
            ASSERT_TRUE(bare.has_value()) << bare.error();
            onestore::document::Tag tag;
            tag.definition = definition;
            item.tags = {tag};
            const auto tagged = shape(item);
            ASSERT_TRUE(tagged.has_value()) << tagged.error();
            // Makes sure the tag took effect; without this, a tag that was ignored would pass the
            // two comparisons below.
            EXPECT_TRUE(tagged->tag_color.has_value() || tagged->tag_highlight.has_value());
            EXPECT_EQ(tagged->text_layout.lines, bare->text_layout.lines);
            EXPECT_EQ(text_width(tagged->text_layout), text_width(bare->text_layout));
        }
    }
}

// Being completed is not enough to be checked: the shape has to be a check box as well. Neighbours
// on both sides fix the borders: 12 but not 13, 28 but not 27 or 29, 89 but not 88, 99 but not
// 100. Shape 0 gives no icon at all, so only its absence may be tested.
TEST(TagIcon, CheckBoxShapes) {
    for (std::uint16_t shape : {1, 12, 28, 30, 32, 48, 50, 52, 69, 71, 73, 89, 99})
        EXPECT_TRUE(TagIcon::of(shape, true)->checked) << shape;
    for (std::uint16_t shape : {13, 27, 29, 88, 100})
        EXPECT_FALSE(TagIcon::of(shape, true)->checked) << shape;
    EXPECT_FALSE(TagIcon::of(3, false)->checked);
    EXPECT_FALSE(TagIcon::of(0, true).has_value());
}

TEST_P(Shaping, EquationsAndLineSpacing) {
    // A math span without an equation run is plain text and reserves nothing; one that does not
    // parse is dropped and its source stays visible.
    Format math = face(GetParam());
    math.math = true;
    // The first source has no U+FDD0, so it is not an equation; the second has one but does not
    // parse. Both must end the same way, with no equation, no placement and the whole source left
    // in the text.
    for (const std::string source : {"x+1", "\xEF\xB7\x90x"}) {
        auto with_math = text_paragraph(1, "", face(GetParam()));
        with_math.content.get<onestore::page::TextObject>().text =
            onestore::page::text::Paragraph::from_runs(
                std::vector<onestore::page::text::Run>{{"a ", face(GetParam())}, {source, math}});
        const auto laid = shape(with_math);
        ASSERT_TRUE(laid.has_value()) << laid.error();
        EXPECT_TRUE(laid->equations.empty());
        EXPECT_TRUE(laid->text_layout.placements.empty());
        EXPECT_EQ(*laid->text_layout.text, "a " + source);
    }

    auto format = face(GetParam());
    // The vertical tab breaks the line inside one paragraph, which gives the two lines that the
    // spacing checks need.
    const auto plain = shape(text("Two\vlines"));
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(plain->text_layout.lines.size(), 2u);
    // A stored spacing of 0 means the font's own line height, not lines on top of each other, so
    // the lines must equal those without any spacing.
    format.line_spacing = 0.0F;
    const auto zero = shape(text_paragraph(1, "Two\vlines", format));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->text_layout.lines, plain->text_layout.lines);
    format.line_spacing = 40.0F;
    const auto tall = shape(text_paragraph(1, "Two\vlines", format));
    ASSERT_TRUE(tall.has_value());
    // The first line starts at 0 and takes the full 40, so the second starts at 40. Negative and
    // NaN spacings below are refused rather than treated like 0.
    EXPECT_FLOAT_EQ(tall->text_layout.lines[1].top, 40.0F);
    format.line_spacing = -1.0F;
    EXPECT_EQ(shape(text_paragraph(1, "x", format)).error().kind, Kind::InvalidSpacing);
    format.line_spacing = NaN;
    EXPECT_EQ(shape(text_paragraph(1, "x", format)).error().kind, Kind::InvalidSpacing);
}

// Gives each test above one run for each face. The face's name becomes part of the test's name, so
// GoogleTest needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faces, Shaping, ::testing::ValuesIn(outline_faces()),
                         [](const ::testing::TestParamInfo<Face>& face_info) {
                             return face_info.param.name;
                         });

}  // namespace
}  // namespace canvas::outline
