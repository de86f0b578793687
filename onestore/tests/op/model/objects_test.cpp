// Added page objects, recording links, pictures, attached files and ink strokes, with the ink put
// into its stored form.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "onestore/op/model/ink.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;
using page::ink::InkStroke;
using page::ink::Point;

// Lets a test tell neighbouring floats apart: 0.7F is 0x3F333333 and its rounded form 0x3F333332,
// a difference that EXPECT_FLOAT_EQ would let pass.
std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Identities in page order, so one comparison checks both which objects are there and where a new
// one went.
std::vector<ExGuid> object_ids(const Page& page) {
    std::vector<ExGuid> out;
    for (const auto& o : page.objects) {
        out.push_back(std::visit([](const auto& held) { return held.id; }, o.value));
    }
    return out;
}

TEST(OpModelMedia, ARecordingLinkNamesRecordingsAndAMomentTogether) {
    PageParagraph file;
    file.id = id(4);
    file.content.value = document::Box<page::Attachment>(page::Attachment{});
    // Paragraph 2 starts with a link of its own, recording 1 at 10 ms. That makes a removed link,
    // a replaced one and one left alone by a refusal three different results.
    const auto make = [&] {
        auto linked = text_paragraph(2, "said");
        linked.media.recordings = {revisions::Guid{1}};
        linked.media.time_ms = 10U;
        return page_of({outline(1, {linked, table_paragraph(3, {}), file})});
    };
    page::MediaIndex link;
    link.recordings = {revisions::Guid{7}};
    link.time_ms = 20U;
    page::MediaIndex no_moment;
    no_moment.recordings = {revisions::Guid{7}};
    page::MediaIndex no_recording;
    no_recording.time_ms = 5U;
    const struct {
        const char* what;
        std::uint32_t paragraph;
        page::MediaIndex media;
        const char* sentence;
    } cases[] = {
        {"a new link", 2, link, ""},
        {"the link removed", 2, page::MediaIndex{}, ""},
        {"a file", 4, link, ""},
        {"recordings without a moment", 2, no_moment,
         "A recording link names recordings and a moment in them"},
        {"a moment without recordings", 2, no_recording,
         "A recording link names recordings and a moment in them"},
        // The content is checked first.
        {"a table", 3, no_moment, "Link a paragraph of text or a file to a recording"},
        {"nothing", 9, link, "Paragraph is not on the page"},
    };
    for (const auto& c : cases) {
        Page page = make();
        // Copied before the operation runs, since it is what a refused link must leave in place.
        const auto old = paragraph(page.objects, id(2))->media;
        EXPECT_EQ(applied(page, PageOp::Media{id(c.paragraph), c.media}), c.sentence) << c.what;
        if (c.paragraph == 2) {
            // An empty sentence starts with the terminating zero, so *c.sentence is false exactly
            // where the operation should apply: then the new link is expected, otherwise the old
            // one.
            EXPECT_EQ(paragraph(page.objects, id(2))->media, *c.sentence ? old : c.media) << c.what;
        }
    }
}

TEST(OpModelAdd, AddedObjectsGoBeforeTheTitleInTheirStoredForm) {
    const auto make = [] {
        return page_of({outline(1, {text_paragraph(2, "body")}), title(3, {})});
    };
    page::Image picture;
    picture.id = id(20);
    picture.layout.x = 0.7F;
    picture.layout.y = 36.0F;
    Page page = make();
    // Without an anchor the picture goes in front of the title, not at the end: 1, 3 becomes 1,
    // 20, 3. The untitled and the empty page below show that it goes last where there is no title.
    ASSERT_EQ(applied(page, PageOp::Add{PageObject{picture}, std::nullopt}), "");
    EXPECT_EQ(object_ids(page), (std::vector<ExGuid>{id(1), id(20), id(3)}));
    // A picture keeps its layout bit for bit.
    EXPECT_EQ(bits(*std::get<page::Image>(page.objects[1].value).layout.x), bits(0.7F));
    Page untitled = page_of({outline(1, {text_paragraph(2, "body")})});
    ASSERT_EQ(applied(untitled, PageOp::Add{PageObject{picture}, std::nullopt}), "");
    EXPECT_EQ(object_ids(untitled), (std::vector<ExGuid>{id(1), id(20)}));
    Page empty;
    ASSERT_EQ(applied(empty, PageOp::Add{PageObject{picture}, std::nullopt}), "");
    EXPECT_EQ(object_ids(empty), (std::vector<ExGuid>{id(20)}));

    // Only page objects are anchors.
    for (const auto anchor : {id(2), text_id(2), id(99)}) {
        Page anchored = make();
        const Page before = anchored;
        EXPECT_EQ(applied(anchored, PageOp::Add{PageObject{picture}, anchor}),
                  "The anchor is not on the page");
        EXPECT_EQ(anchored, before);
    }
    Page anchored = make();
    // An anchor names the object that the new one goes in front of: 20 lands before 1.
    ASSERT_EQ(applied(anchored, PageOp::Add{PageObject{picture}, id(1)}), "");
    EXPECT_EQ(object_ids(anchored), (std::vector<ExGuid>{id(20), id(1), id(3)}));

    // A file's layout takes the half-inch round trip, its size does not.
    page::Attachment file;
    file.id = id(21);
    file.layout.x = 0.7F;
    file.layout.max_width = 0.7F;
    file.size = page::Size{0.7F, 0.7F};
    // Reuses the page that already holds 1, 20 and 3, so the file lands at index 2, between the
    // picture and the title.
    ASSERT_EQ(applied(page, PageOp::Add{PageObject{file}, std::nullopt}), "");
    const auto& added = std::get<page::Attachment>(page.objects[2].value);
    // One float step below 0.7F, which is what the round trip leaves of it. The picture above kept
    // 0x3F333333, so the two kinds must not share one path for their layout.
    EXPECT_EQ(bits(*added.layout.x), 0x3F333332U);
    EXPECT_EQ(bits(*added.layout.max_width), 0x3F333332U);
    // The file gave a width but no flag, and the stored form then says outright that the user did
    // not set it.
    EXPECT_EQ(added.layout.width_set_by_user, false);
    EXPECT_EQ(bits(added.size->width), bits(0.7F));
}

TEST(OpModelAdd, AnAddedOutlineGetsItsWidthHeightAndIndents) {
    // The flag depends on the width. Without a width the outline gets 468 and even a given flag is
    // dropped; 470 without a flag becomes false; 468 without a flag stays unset, since it equals
    // the default; a flag given along with a width is kept.
    const struct {
        const char* what;
        std::optional<float> width;
        std::optional<bool> user;
        float expected_width;
        std::optional<bool> expected_user;
    } cases[] = {
        {"no width", std::nullopt, true, 468.0F, std::nullopt},
        {"470 without a flag", 470.0F, std::nullopt, 470.0F, false},
        {"468 with the flag", 468.0F, true, 468.0F, true},
        {"468 without a flag", 468.0F, std::nullopt, 468.0F, std::nullopt},
    };
    for (const auto& c : cases) {
        auto added = placed(outline_of(5, {text_paragraph(6, rich({{"x", bold()}}))}));
        added.layout.max_width = c.width;
        added.layout.width_set_by_user = c.user;
        // Neither value may survive: the reserved width is dropped and the height of 99 becomes
        // 21.6, whatever the caller sent.
        added.layout.reserved_width = 10.0F;
        added.layout.max_height = 99.0F;
        Page page = page_of({});
        // A title that the content cannot give, so "x" at the end proves that it was worked out
        // anew.
        page.title = "stale";
        ASSERT_EQ(applied(page, PageOp::Add{PageObject{added}, std::nullopt}), "") << c.what;
        const auto& outline = std::get<page::Outline>(page.objects[0].value);
        EXPECT_EQ(*outline.layout.max_width, c.expected_width) << c.what;
        EXPECT_EQ(outline.layout.width_set_by_user, c.expected_user) << c.what;
        EXPECT_EQ(*outline.layout.max_height, 21.6F) << c.what;
        EXPECT_FALSE(outline.layout.reserved_width.has_value()) << c.what;
        EXPECT_EQ(outline.indents.vector(), (std::vector<float>{18.0F, 0.0F, 27.0F, 27.0F}));
        // Its paragraphs come as inserted ones do, and the title follows.
        EXPECT_EQ(
            outline.paragraphs[0].content.get<page::TextObject>().text.spans[0].format->language,
            0x409U);
        EXPECT_EQ(page.title, "x") << c.what;
    }
}

// What the writer refuses of a new object, the page model refuses alike and leaves the page as it
// was: an outline or page-level picture without a place, and any identity the page already gives
// an object or definition, or that the operation names twice.
TEST(OpModelAdd, NewObjectsNeedAPlaceAndIdentitiesNewToThePage) {
    constexpr const char* TAKEN = "A new object's identity already exists";
    // Outline 1 with paragraph 2 and the table 3 (1003) of row 4 and cell 5 holding paragraph 6,
    // a picture 7 and the style 8.
    const auto make = [] {
        page::Image picture;
        picture.id = id(7);
        picture.layout.x = 36.0F;
        picture.layout.y = 36.0F;
        auto page = page_of(
            {outline(1, {text_paragraph(2, "body"),
                         table_paragraph(3, {row(4, {cell(5, {text_paragraph(6, "in")})})}, 1)}),
             PageObject{picture}});
        page.definitions.insert_or_assign(id(8), style("h1", bold()));
        return page;
    };
    // Gives the outline its place, so that in the identity cases a missing position cannot be what
    // refuses it.
    const auto new_outline = [](std::uint32_t n, std::vector<PageParagraph> paragraphs) {
        return PageObject{placed(outline_of(n, std::move(paragraphs)))};
    };
    // Has x but no y, which is not yet a place; the copy below adds y and is accepted.
    page::Image unplaced;
    unplaced.id = id(40);
    unplaced.layout.x = 36.0F;
    page::Image picture = unplaced;
    picture.layout.y = 36.0F;
    // Each refused case has a neighbour that differs in little and applies, such as the split into
    // 31 and 32 beside the one that names 32 twice. For a split, the third value names the new
    // paragraph and the fourth its text, and neither may match anything on the page nor the other.
    const struct {
        const char* what;
        PageOp::Value op;
        const char* sentence;
    } cases[] = {
        {"an outline without a place",
         PageOp::Add{outline(30, {text_paragraph(31, "new")}), std::nullopt},
         "A new outline needs a position"},
        {"an outline without y",
         PageOp::Add{outline(30, {text_paragraph(31, "new")}, 36.0F), std::nullopt},
         "A new outline needs a position"},
        {"a picture without y", PageOp::Add{PageObject{unplaced}, std::nullopt},
         "A new page-level picture needs a position"},
        {"a placed outline", PageOp::Add{new_outline(30, {text_paragraph(31, "new")}), id(1)}, ""},
        {"a placed picture", PageOp::Add{PageObject{picture}, std::nullopt}, ""},
        {"an outline under the page's outline's identity",
         PageOp::Add{new_outline(1, {text_paragraph(31, "new")}), std::nullopt}, TAKEN},
        {"an outline holding a paragraph of the page",
         PageOp::Add{new_outline(30, {text_paragraph(2, "new")}), std::nullopt}, TAKEN},
        {"an outline holding the text of a cell's paragraph",
         PageOp::Add{new_outline(30, {[] {
                                     // The paragraph's own identity 31 is new; only the text
                                     // inside it clashes, with a text that lies in a table cell.
                                     // Looking at paragraph identities alone, or only at the
                                     // outline's own list, would miss it.
                                     auto p = text_paragraph(31, "x");
                                     p.content.get<page::TextObject>().id = text_id(6);
                                     return p;
                                 }()}),
                     std::nullopt},
         TAKEN},
        {"an outline named after a style",
         PageOp::Add{new_outline(8, {text_paragraph(31, "n")}), std::nullopt}, TAKEN},
        {"a picture under the picture's identity",
         PageOp::Add{PageObject{[&] {
                         // Copies the placed picture and changes only the identity, so the clash
                         // with picture 7 is the single reason left to refuse it.
                         auto again = picture;
                         again.id = id(7);
                         return again;
                     }()},
                     std::nullopt},
         TAKEN},
        {"an outline naming one paragraph twice",
         PageOp::Add{new_outline(30, {text_paragraph(31, "a"), text_paragraph(31, "b")}),
                     std::nullopt},
         TAKEN},
        {"a paragraph inserted under a cell's paragraph identity",
         PageOp::Insert{id(1), std::nullopt, {text_paragraph(6, "again")}}, TAKEN},
        {"a paragraph whose text is the table's identity",
         PageOp::Insert{id(1), std::nullopt, {[] {
                            // 1003 names the table itself, the content of paragraph 3, so a text
                            // is checked against identities of other kinds as well.
                            auto p = text_paragraph(31, "x");
                            p.content.get<page::TextObject>().id = id(1003);
                            return p;
                        }()}},
         TAKEN},
        {"a paragraph of the null identity", PageOp::Insert{id(1), std::nullopt, {[] {
                                                                // Nothing on the page bears the null identity, yet
                                                                // it is refused with the same sentence: it can never
                                                                // name a new object.
                                                                auto p = text_paragraph(31, "x");
                                                                p.id = ExGuid{};
                                                                return p;
                                                            }()}},
         TAKEN},
        {"a new paragraph", PageOp::Insert{id(1), std::nullopt, {text_paragraph(31, "x")}}, ""},
        {"a split naming the cell", PageOp::Split{text_id(2), 1, id(5), id(32), {}}, TAKEN},
        {"a split naming its right text twice", PageOp::Split{text_id(2), 1, id(32), id(32), {}},
         TAKEN},
        {"a split", PageOp::Split{text_id(2), 1, id(31), id(32), {}}, ""},
        {"a row under the row's identity",
         PageOp::Table{id(1003),
                       TableEdit{TableEdit::Rows{std::nullopt,
                                                 {row(4, {cell(41, {text_paragraph(42, "r")})})}}}},
         TAKEN},
        {"a column whose cell holds the page's paragraph",
         PageOp::Table{id(1003), TableEdit{TableEdit::Column{
                                     1, 72.0F, {cell(41, {text_paragraph(2, "c")})}}}},
         TAKEN},
        {"a new row",
         PageOp::Table{id(1003),
                       TableEdit{TableEdit::Rows{
                           std::nullopt, {row(40, {cell(41, {text_paragraph(42, "r")})})}}}},
         ""},
    };
    for (const auto& c : cases) {
        Page page = make();
        const Page before = page;
        EXPECT_EQ(applied(page, c.op), c.sentence) << c.what;
        // Only a refusal promises an unchanged page, down to the title and the definitions that
        // take part in the comparison.
        if (*c.sentence) {
            EXPECT_EQ(page, before) << c.what;
        }
    }
}

// The stale title is set by hand, so it stays visible until an operation works the title out
// again. A picture added without an anchor leaves it; one added in front of outline 1 brings it up
// to date from that outline's text.
TEST(OpModelAdd, OnlyOutlinesAndAnchoredObjectsRetitle) {
    page::Image picture;
    picture.id = id(20);
    picture.layout.x = 36.0F;
    picture.layout.y = 36.0F;
    Page page = page_of({outline(1, {text_paragraph(2, "body")})});
    page.title = "stale";
    ASSERT_EQ(applied(page, PageOp::Add{PageObject{picture}, std::nullopt}), "");
    EXPECT_EQ(page.title, "stale");
    // Picture 20 is on the page by now, so a second one needs an identity of its own.
    picture.id = id(21);
    ASSERT_EQ(applied(page, PageOp::Add{PageObject{picture}, id(1)}), "");
    EXPECT_EQ(page.title, "body");
}

// The operation replaces the layout as a whole instead of merging it: x, which the new layout
// lacks, disappears. The reserved width is the exception, where the page's 12 wins over the 1 that
// was sent.
TEST(OpModelPictures, APictureTakesTheLayoutButKeepsItsReservedWidth) {
    page::Image picture;
    picture.id = id(20);
    picture.layout.x = 5.0F;
    picture.layout.reserved_width = 12.0F;
    picture.alt = "old";
    const auto make = [&] { return page_of({PageObject{picture}, outline(1, {})}); };
    document::Layout layout;
    layout.y = 0.7F;
    layout.max_width = 100.0F;
    layout.reserved_width = 1.0F;
    Page page = make();
    ASSERT_EQ(applied(page, PageOp::Picture{id(20), layout, std::nullopt}), "");
    const auto& changed = std::get<page::Image>(page.objects[0].value);
    EXPECT_FALSE(changed.layout.x.has_value());
    // Here y takes the half-inch round trip, while a picture being added keeps its layout bit for
    // bit.
    EXPECT_EQ(bits(*changed.layout.y), 0x3F333332U);
    // The new layout sets a maximum width of 100 without a flag, so the flag becomes false.
    EXPECT_EQ(changed.layout.width_set_by_user, false);
    EXPECT_EQ(changed.layout.reserved_width, 12.0F);
    // No text in the operation means that the old description is cleared, not kept.
    EXPECT_FALSE(changed.alt.has_value());
    // An identity that belongs to another kind of object and one that is nowhere on the page get
    // different sentences.
    EXPECT_EQ(applied(page, PageOp::Picture{id(1), layout, "x"}), "Select a picture");
    EXPECT_EQ(applied(page, PageOp::Picture{id(9), layout, "x"}), "The picture is not on the page");
}

// Name, path and size are replaced together, so a missing path clears the old one. The layout is
// not part of the operation, and x stays at 3.
TEST(OpModelFiles, AFileTakesItsNamePathAndRoundedSize) {
    page::Attachment file;
    file.id = id(20);
    file.source_path = "C:\\old.txt";
    file.layout.x = 3.0F;
    Page page = page_of({PageObject{file}, outline(1, {})});
    ASSERT_EQ(
        applied(page, PageOp::Attachment{id(20), "new.txt", std::nullopt, page::Size{0.7F, 36.0F}}),
        "");
    const auto& changed = std::get<page::Attachment>(page.objects[0].value);
    EXPECT_EQ(changed.filename, "new.txt");
    EXPECT_FALSE(changed.source_path.has_value());
    // An edited size is rounded, although the size of an added file is not; 36 comes through the
    // rounding unchanged.
    EXPECT_EQ(bits(changed.size->width), 0x3F333332U);
    EXPECT_EQ(changed.size->height, 36.0F);
    EXPECT_EQ(changed.layout.x, 3.0F);
    EXPECT_EQ(applied(page, PageOp::Attachment{id(1), "x", {}, {}}), "Select an attachment");
    EXPECT_EQ(applied(page, PageOp::Attachment{id(9), "x", {}, {}}),
              "The attachment is not on the page");
}

// The default point (72, 36) falls on whole stored units, 2540 and 1270, so quantising leaves it
// as it is.
InkStroke stroke(std::uint32_t n, std::vector<Point> points = {{72.0F, 36.0F}}) {
    InkStroke s;
    s.id = id(n);
    s.points = std::move(points);
    s.width = 1.0F;
    s.height = 1.0F;
    return s;
}

TEST(OpModelInk, StrokesAreQuantisedToTheStoredUnits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in, out;
    } points[] = {
        {1.0F, 0.99212599F},
        {0.5F, 0.51023620F},
        {72.0F, 72.0F},
        {36.0F, 36.0F},
        {nan, 0.0F},
        // Saturated at the largest stored integers, not undefined.
        {inf, static_cast<float>(std::numeric_limits<std::int64_t>::max()) * 72.0F / 2540.0F},
        {-inf, static_cast<float>(std::numeric_limits<std::int64_t>::min()) * 72.0F / 2540.0F},
        {3.0e37F, static_cast<float>(std::numeric_limits<std::int64_t>::max()) * 72.0F / 2540.0F},
    };
    // The same number goes into x and y, so both axes must follow one rule. 3.0e37 is finite, but
    // its units lie far beyond a 64-bit integer, so it saturates as infinity does.
    for (const auto& p : points) {
        const auto out = stroked(stroke(1, {{p.in, p.in}}));
        EXPECT_FLOAT_EQ(out.points[0].x, p.out) << p.in;
        EXPECT_FLOAT_EQ(out.points[0].y, p.out) << p.in;
    }
    // Pressure is stored in 1023 steps after being held between 0 and 1. 0.5 is 511.5 steps and
    // goes up to 512; 0.0005 is 0.51 steps and still becomes 1 instead of vanishing.
    const struct {
        float in, out;
    } pressures[] = {
        {0.5F, 512.0F / 1023.0F},
        {1.7F, 1.0F},
        {-0.2F, 0.0F},
        {0.0005F, 1.0F / 1023.0F},
    };
    for (const auto& p : pressures) {
        // One point, because a pressure list is kept only when it has a level for each point.
        InkStroke s = stroke(1, {{0, 0}});
        s.pressure = {p.in};
        EXPECT_EQ(stroked(s).pressure[0], p.out) << p.in;
    }
    // The file keeps a finite level per point or none, as the writer checks.
    const struct {
        const char* name;
        std::vector<float> in, out;
    } lists[] = {
        {"a NaN is 0", {nan, 0.25F, 1.0F}, {0.0F, 256.0F / 1023.0F, 1.0F}},
        {"shorter than the points", {0.25F, 1.0F}, {}},
        {"longer than the points", {0.25F, 1.0F, 1.0F, 0.5F}, {}},
        {"none", {}, {}},
    };
    for (const auto& row : lists) {
        InkStroke s = stroke(1, {{1, 1}, {2, 2}, {3, 3}});
        s.pressure = row.in;
        s.width = 0.7F;
        const auto out = stroked(s);
        EXPECT_EQ(out.points.size(), 3U) << row.name;
        EXPECT_EQ(out.pressure, row.out) << row.name;
        // The width is converted to stored units and back but not rounded to a whole one: 0.7 is
        // about 24.69 units, and rounding to 25 would give about 0.709. The expression repeats the
        // conversion step by step so that its float error matches exactly.
        EXPECT_EQ(out.width, 0.7F * 2540.0F / 72.0F * 72.0F / 2540.0F) << row.name;
    }
}

// A file may keep pressure in another range than 0 to 1023; its levels, read as step ÷ range,
// stay as read (the writer stores them in that range), and stroking twice changes nothing.
TEST(OpModelInk, PressureLevelsOfAnotherRangeStayAsRead) {
    // Divides in float, so the levels carry the same rounding error as levels read from a file;
    // the code under test has to recognise the range despite it.
    const auto steps = [](std::initializer_list<float> levels, float range) {
        std::vector<float> out;
        for (const float level : levels) out.push_back(level / range);
        return out;
    };
    // One level that fits no other range sends the whole list to 1023 steps. Half of 255, 32767 or
    // 65535 is no whole number, so 0.5 does that, and its neighbour 20802/32767, which is 649.4
    // steps, becomes 649. A NaN does the same and becomes 0 itself.
    const struct {
        const char* name;
        std::vector<float> in;
        std::vector<float> out;
    } rows[] = {
        {"0 to 32767", steps({20802, 1, 32767}, 32767), steps({20802, 1, 32767}, 32767)},
        {"0 to 255", steps({3, 128, 0}, 255), steps({3, 128, 0}, 255)},
        {"0 to 65535", steps({41605, 7, 65535}, 65535), steps({41605, 7, 65535}, 65535)},
        {"0 to 1023", steps({649, 512, 1}, 1023), steps({649, 512, 1}, 1023)},
        {"only the ends", {0, 1, 1}, {0, 1, 1}},
        {"0.5 lies on no range", {20802.0F / 32767, 0.5F, 1}, steps({649, 512, 1023}, 1023)},
        {"a NaN", {20802.0F / 32767, NAN, 1}, steps({649, 0, 1023}, 1023)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InkStroke s = stroke(1, {{1, 1}, {2, 2}, {3, 3}});
        s.pressure = row.in;
        const auto once = stroked(s);
        EXPECT_EQ(once.pressure, row.out);
        // Compares the whole stroke, not just its pressure, so points and width must not drift
        // when a prepared stroke is prepared again.
        EXPECT_EQ(stroked(once), once);
    }
}

// The same point (1.0, 0.5) goes into the drawing's own stroke and into one of its group: the
// first moves to stored units, the second must come back exactly as it went in.
TEST(OpModelInk, ADrawingIsPreparedButItsGroupsAreNot) {
    page::ink::Ink drawing;
    drawing.id = id(1);
    drawing.strokes = {stroke(2, {{1.0F, 0.5F}})};
    page::ink::Ink group;
    group.id = id(3);
    group.strokes = {stroke(4, {{1.0F, 0.5F}})};
    drawing.groups = {group};
    drawing.shape = page::ink::InkShape{page::ink::InkShape::Line{{0.7F, 1.0F}, {2.0F, 0.7F}}};
    const auto prepared = inked(drawing);
    EXPECT_FLOAT_EQ(prepared.strokes[0].points[0].x, 0.99212599F);
    EXPECT_EQ(prepared.groups[0], group);
    const auto& line = std::get<page::ink::InkShape::Line>(prepared.shape->value);
    // The ends of a line take the half-inch round trip instead of the units for strokes: 0.7 drops
    // by one float step and 1.0 stays. In stroke units 1.0 would have become 0.992.
    EXPECT_EQ(bits(line.start.x), 0x3F333332U);
    EXPECT_EQ(line.start.y, 1.0F);

    page::ink::InkShape::Closed closed;
    closed.transform = {0.7F, 0, 0, 1, 0, 0};
    closed.anchors = {{0.7F, 0.7F}};
    drawing.shape = page::ink::InkShape{closed};
    const auto shaped = inked(drawing);
    const auto& prepared_closed = std::get<page::ink::InkShape::Closed>(shaped.shape->value);
    // A closed shape is prepared only in part: its transform is rounded, its anchors keep their
    // bits.
    EXPECT_EQ(bits(prepared_closed.transform[0]), 0x3F333332U);
    EXPECT_EQ(bits(prepared_closed.anchors[0].x), bits(0.7F));
}

TEST(OpModelInk, StrokesAreRemovedAndAppended) {
    page::ink::Ink drawing;
    drawing.id = id(10);
    drawing.strokes = {stroke(11), stroke(12), stroke(13)};
    PageParagraph inked_paragraph;
    inked_paragraph.id = id(20);
    inked_paragraph.content.value = document::Box<page::ink::Ink>(drawing);
    // The drawing in the paragraph is a copy under its own identity 21, but its strokes are still
    // 11, 12 and 13 as in drawing 10. A stroke is therefore found through the ink named in the
    // operation, not across the page.
    inked_paragraph.content.get<page::ink::Ink>().id = id(21);
    const auto make = [&] { return page_of({PageObject{drawing}, outline(1, {inked_paragraph})}); };
    const auto stroke_ids = [](const page::ink::Ink& ink) {
        std::vector<ExGuid> out;
        for (const auto& s : ink.strokes) out.push_back(s.id);
        return out;
    };

    Page page = make();
    // Stroke 12 is both added and removed. Removal has to come first, or it would take the new
    // stroke along with the old one. Stroke 99 is not in the drawing and is passed over without a
    // refusal.
    ASSERT_EQ(
        applied(page, PageOp::Strokes{id(10), {stroke(12, {{1.0F, 0.5F}})}, {id(12), id(99)}}), "");
    const auto& ink = std::get<page::ink::Ink>(page.objects[0].value);
    // The re-added stroke takes the last place, quantised.
    EXPECT_EQ(stroke_ids(ink), (std::vector<ExGuid>{id(11), id(13), id(12)}));
    EXPECT_FLOAT_EQ(ink.strokes[2].points[0].y, 0.51023620F);
    const Page before = page;
    // Removing only unknown strokes still counts as applied, and it changes nothing at all.
    ASSERT_EQ(applied(page, PageOp::Strokes{id(10), {}, {id(99)}}), "");
    EXPECT_EQ(page, before);
    // Reaches ink inside a paragraph with the same operation as ink placed on the page.
    ASSERT_EQ(applied(page, PageOp::Strokes{id(21), {}, {id(11)}}), "");
    EXPECT_EQ(stroke_ids(paragraph(page.objects, id(20))->content.get<page::ink::Ink>()),
              (std::vector<ExGuid>{id(12), id(13)}));

    // An outline bearing the identity hides the drawing in the paragraph.
    Page hidden = page_of({outline(21, {inked_paragraph})});
    EXPECT_EQ(applied(hidden, PageOp::Strokes{id(21), {}, {}}), "Select ink");
    EXPECT_EQ(applied(hidden, PageOp::Strokes{id(99), {}, {}}), "The ink is not on the page");
    Page empty;
    EXPECT_EQ(applied(empty, PageOp::Strokes{id(21), {}, {}}), "The ink is not on the page");
}

}  // namespace
}  // namespace onestore::op::model
