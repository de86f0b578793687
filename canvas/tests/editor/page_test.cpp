/*
 * Checks how a stored page is turned into the content that is drawn and, in the editable form,
 * into outlines that can be typed in. The tests put page objects together with small helpers and
 * send them through build, statically by `built` or for editing by `editable_build`; placeholders
 * and ink bounds are also tested by direct calls. What cannot be shown or edited must come out as
 * a placeholder or a read-only outline, while numbers that make no sense must fail the build as a
 * whole. The expected boxes are worked out from the laid out text where they depend on the font,
 * so those tests first require the test fonts.
 */
#include "canvas/editor/page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::editor::page {
namespace {

using canvas::testing::id;
using canvas::testing::text_paragraph;
using onestore::page::Image;
using onestore::page::Outline;
using onestore::page::PageObject;
using Kind = EditorError::Kind;

// NaN makes ordinary comparisons false, so a check such as `x < 0` lets it through. The cases that
// use it prove that numbers are tested for being finite.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// Outline n with one paragraph n + 1 and no layout set, so position and width fall to the defaults
// unless the test fills them in. Callers choose n far enough apart to keep identities from
// meeting.
Outline text_outline(std::uint32_t n, std::string text) {
    Outline o;
    o.id = id(n);
    o.paragraphs.push_back(text_paragraph(n + 1, std::move(text), {}));
    return o;
}

Image image(std::uint32_t n) {
    Image i;
    i.id = id(n);
    i.size = onestore::page::Size{40, 30};
    // The contents do not matter here: any data lets the build make a picture, while a null
    // payload gives a placeholder.
    i.bytes = onestore::page::own_payload({1, 2, 3});
    return i;
}

onestore::page::Page page_of(std::vector<PageObject> objects) {
    onestore::page::Page page;
    page.objects = std::move(objects);
    return page;
}

// Static build of a page with these objects. A failure is reported and gives an empty list, so
// callers assert the size before they index into it.
std::vector<Content> built(std::vector<PageObject> objects) {
    auto page = page_of(std::move(objects));
    auto out = build(page, engine());
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
    return out ? std::move(out->content) : std::vector<Content>{};
}

// The box takes the stored size only where that is large enough. It is at least 160 wide, its
// label is 16 narrower than the box, and its height never cuts the message off.
TEST(EditorPage, PlaceholderBoxFollowsTheObjectsSizeAndTheMessage) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        std::optional<float> max_width;
        std::optional<float> max_height;
        float width;
        float label_width;
    };
    // A stored width of 100 is raised to 160, which leaves 144 for the label, while 300 is kept
    // and leaves 284. Zero is a valid size and is raised like any other small one.
    for (const auto& c : std::vector<Case>{{"no size", {}, {}, 160, 144},
                                           {"narrow", 100, {}, 160, 144},
                                           {"wide", 300, {}, 300, 284},
                                           {"low", {}, 20, 160, 144},
                                           {"zero width", 0, {}, 160, 144},
                                           {"zero height", {}, 0, 160, 144},
                                           {"tall", {}, 90, 160, 144}}) {
        onestore::page::Unsupported object;
        object.layout.x = 5.0F;
        object.layout.y = 7.0F;
        object.layout.max_width = c.max_width;
        object.layout.max_height = c.max_height;
        auto made =
            ReadOnlyObject::create(PageObject{object}, {100, 100}, UNSUPPORTED_MESSAGE, engine());
        ASSERT_TRUE(made) << c.name;
        const auto& label = (*made)->label;
        EXPECT_EQ(label.layout->width(), c.label_width) << c.name;
        ASSERT_EQ(label.lines.size(), 2u) << c.name;  // the message is two lines
        // The text's height is the bottom of its last line plus 16 for the space around it.
        const float text = label.lines.back().top + label.lines.back().height + 16;
        // 42 stands in for a missing height, and the text can push the box beyond either. Were the
        // message 30 high, the text would need 46: the box would be 46 without a stored height or
        // with 20, and 90 in the tall row.
        const float height = std::max(c.max_height.value_or(42.0F), text);
        // Only a title's placeholder takes the offset.
        EXPECT_EQ((*made)->rect(), (Rect{5, 7, 5 + c.width, 7 + height})) << c.name;
        EXPECT_EQ((*made)->offset, (onestore::page::Point{})) << c.name;
    }

    // Each pair spoils one dimension and leaves the other unset, so both are shown to be checked
    // on their own. Unlike zero, a negative or non-finite size is refused.
    for (const auto& [w, h] : std::vector<std::pair<std::optional<float>, std::optional<float>>>{
             {-1.0F, {}},
             {NaN, {}},
             {std::numeric_limits<float>::infinity(), {}},
             {{}, -1.0F},
             {{}, NaN}}) {
        onestore::page::Unsupported object;
        object.layout.max_width = w;
        object.layout.max_height = h;
        const auto made =
            ReadOnlyObject::create(PageObject{object}, {}, UNSUPPORTED_MESSAGE, engine());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, Kind::InvalidGeometry);
    }
}

// The bounds enclose the pen's whole mark and not just its points, so they have to grow by the
// radius that the pressure gives.
TEST(EditorPage, StrokeBoundsGrowWithPressure) {
    struct Case {
        std::vector<float> pressure;
        float half;  // of the point's square
    };
    // A pen 4 wide: radius 2; pressure 0.5 gives 1.0 × r, 1.0 gives 1.75 × r.
    for (const auto& c :
         std::vector<Case>{{{0.5F}, 2.0F}, {{1.0F}, 3.5F}, {{}, 2.0F}, {{0.0F}, 0.5F}}) {
        onestore::page::ink::Ink ink;
        onestore::page::ink::InkStroke stroke;
        stroke.width = 4;
        // The height of 1 does not show in the result: the square reaches equally far both ways,
        // from the radius of 2.
        stroke.height = 1;
        stroke.points = {{10, 20}};
        stroke.pressure = c.pressure;
        ink.strokes.push_back(stroke);
        EXPECT_EQ(stroke_bounds(ink), (Rect{10 - c.half, 20 - c.half, 10 + c.half, 20 + c.half}));
    }
    // Groups count, NaN points never replace numbers, no points give nothing.
    onestore::page::ink::Ink outer;
    onestore::page::ink::InkStroke pen;
    pen.width = pen.height = 2;
    pen.points = {{0, 0}, {NaN, 50}};
    outer.strokes.push_back(pen);
    onestore::page::ink::Ink inner;
    // The same pen is used again. The outer ink holds its own copy, so changing the points here
    // leaves the first stroke as it was.
    pen.points = {{30, -4}};
    inner.strokes.push_back(pen);
    outer.groups.push_back(inner);
    // The radius is 1. The left edge comes from the point at 0, the right and the top from the
    // group's (30, -4). The bottom, 50 + 1, comes from the point whose x is NaN: its y still
    // counts.
    EXPECT_EQ(stroke_bounds(outer), (Rect{-1, -5, 31, 51}));
    // Ink without points has no bounds at all, which is different from an empty rectangle at the
    // origin.
    EXPECT_EQ(stroke_bounds(onestore::page::ink::Ink{}), std::nullopt);
}

// The content has one entry for each of the four objects, in the order of the page, so an index
// into one is an index into the other here.
TEST(EditorPage, StaticBuildKeepsPageOrderAndLaysOutlinesOnce) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto page = page_of({});
    auto empty = build(page, engine());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->content.empty());
    EXPECT_TRUE(empty->title_areas.empty());

    onestore::page::Unsupported unsupported;
    unsupported.id = id(9);
    onestore::page::ink::Ink pointless;  // accepted unchecked, even at NaN
    // The same NaN fails the build once the ink has a point to draw, as the "ink y" case of
    // GeometryFailures shows.
    pointless.layout.x = NaN;
    auto content = built({PageObject{text_outline(1, "one")}, PageObject{image(5)},
                          PageObject{unsupported}, PageObject{pointless}});
    ASSERT_EQ(content.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<Content::Outline>(content[0].value));
    EXPECT_TRUE(std::holds_alternative<Content::Picture>(content[1].value));
    const auto* placeholder = std::get_if<Content::ReadOnly>(&content[2].value);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->object->message, UNSUPPORTED_MESSAGE);
    EXPECT_TRUE(std::holds_alternative<Content::Ink>(content[3].value));
    const auto& outline = std::get<Content::Outline>(content[0].value);
    // No anchor means that the position is the outline's own place on the page. Anchors appear
    // only in the editable build, where an outline can hang on the title.
    EXPECT_EQ(outline.anchor, std::nullopt);
    EXPECT_EQ(outline.layout.paragraphs.size(), 1u);
}

TEST(EditorPage, BodyOutlineWidthComesFromTheLayoutElse468) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        std::optional<float> reserved;
        std::optional<float> max;
        float width;
    };
    // The reserved width goes before the maximum, and 468 is used when neither is set. The last
    // row has both, 250 and 300, and must give 250.
    for (const auto& c : std::vector<Case>{{{}, {}, 468}, {{}, 300, 300}, {250, 300, 250}}) {
        auto o = text_outline(1, "width");
        o.layout.reserved_width = c.reserved;
        o.layout.max_width = c.max;
        o.layout.width_set_by_user = true;  // the layout then keeps exactly that width
        auto content = built({PageObject{o}});
        ASSERT_EQ(content.size(), 1u);
        EXPECT_EQ(std::get<Content::Outline>(content[0].value).layout.width, c.width);
    }
    // An outline holding what the model does not represent becomes a placeholder.
    auto odd = text_outline(1, "odd");
    // One part that cannot be represented turns the whole outline into a placeholder, its readable
    // text included.
    odd.unsupported.push_back(onestore::page::Unsupported{});
    auto content = built({PageObject{odd}});
    ASSERT_EQ(content.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Content::ReadOnly>(content[0].value));
}

// Each page has a single bad number, so the error can come from nowhere else. One bad object fails
// the build for the entire page; it does not become a placeholder.
TEST(EditorPage, GeometryFailures) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        onestore::page::Page page;
        EditorError error;
    };
    std::vector<Case> cases;
    {
        auto page = page_of({PageObject{text_outline(1, "never looked at")}});
        // The outline on this page is sound and there is no title, yet the margin is checked all
        // the same.
        page.margin_origin.y = NaN;
        cases.push_back({"NaN margin origin", std::move(page), EditorError::invalid_geometry()});
    }
    {
        auto o = text_outline(1, "x");
        o.layout.x = std::numeric_limits<float>::infinity();
        cases.push_back({"outline x", page_of({PageObject{o}}), EditorError::invalid_geometry()});
    }
    {
        auto i = image(1);
        i.layout.x = NaN;
        cases.push_back({"picture x", page_of({PageObject{i}}), EditorError::invalid_geometry()});
    }
    {
        onestore::page::Title title;
        // A title's bad position comes back as a layout error about spacing, not as invalid
        // geometry. Code that tells errors apart has to expect both.
        title.layout.y = NaN;
        title.outlines.push_back(text_outline(1, "t"));
        cases.push_back(
            {"title y", page_of({PageObject{title}}),
             EditorError::of(layout::LayoutError{layout::LayoutError::Kind::InvalidSpacing})});
    }
    {
        onestore::page::ink::Ink ink;
        onestore::page::ink::InkStroke stroke;
        // The point is needed: ink without any is accepted even with a NaN position.
        stroke.points = {{1, 1}};
        ink.strokes.push_back(stroke);
        ink.layout.y = NaN;
        cases.push_back({"ink y", page_of({PageObject{ink}}), EditorError::invalid_geometry()});
    }
    for (auto& c : cases) {
        const auto out = build(c.page, engine());
        ASSERT_FALSE(out) << c.name;
        EXPECT_EQ(out.error(), c.error) << c.name;
    }
}

// A picture needs data and a usable size. If either is missing, its place is taken by a
// placeholder with the message for unavailable images, and the build goes on.
TEST(EditorPage, PicturesWithoutDataOrSizeBecomePlaceholders) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto no_bytes = image(1);
    no_bytes.bytes = nullptr;
    auto zero_width = image(2);
    // The picture has a size of its own, 40 by 30, but a layout width of 0 still leaves nothing to
    // draw.
    zero_width.layout.max_width = 0.0F;
    auto no_size = image(3);
    no_size.size.reset();
    // A single limit does not stand in for the missing size. The fourth picture has both limits
    // and is drawn.
    no_size.layout.max_width = 10.0F;  // without a height
    auto limits_only = image(4);
    limits_only.size.reset();
    limits_only.layout.max_width = 10.0F;
    limits_only.layout.max_height = 10.0F;
    auto content = built({PageObject{no_bytes}, PageObject{zero_width}, PageObject{no_size},
                          PageObject{limits_only}});
    ASSERT_EQ(content.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const auto* r = std::get_if<Content::ReadOnly>(&content[i].value);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->object->message, IMAGE_UNAVAILABLE_MESSAGE);
    }
    EXPECT_TRUE(std::holds_alternative<Content::Picture>(content[3].value));
}

// The outlines of a title are placed one under another, starting at the page's margin. Each keeps
// its stored position as a distance from where the stack has got to.
TEST(EditorPage, TitleOutlinesStackBelowEachOther) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Title title;
    title.id = id(50);
    auto first = text_outline(1, "Title");
    first.title = true;
    auto second = text_outline(10, "Saturday, 19 December 2026");
    second.layout.y = 10.0F;
    second.layout.x = 4.0F;
    title.outlines = {first, second};
    auto page = page_of({PageObject{title}});
    auto out = build(page, engine());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->content.size(), 2u);
    ASSERT_EQ(out->title_areas.size(), 1u);
    EXPECT_EQ(out->title_areas[0].id, id(50));
    // The title area remembers the positions as they were stored, 4 and 10, while the outlines in
    // the content carry the computed ones. Mixing the two up would shift the title each time the
    // page is written back.
    EXPECT_EQ(out->title_areas[0].positions.at(id(10)),
              (std::pair<std::optional<float>, std::optional<float>>{4.0F, 10.0F}));
    const auto& a = std::get<Content::Outline>(out->content[0].value);
    const auto& b = std::get<Content::Outline>(out->content[1].value);
    const auto margin = onestore::page::DEFAULT_MARGIN_ORIGIN;
    EXPECT_EQ(*a.outline.layout.x, margin.x);
    EXPECT_EQ(*a.outline.layout.y, margin.y);
    // The title outline's bottom holds 3.6 more points; the second's y is 10 below it.
    EXPECT_EQ(*b.outline.layout.x, margin.x + 4.0F);
    // With a title outline 20 high, for example, the second one stands 20 + 3.6 + 10 = 33.6 below
    // the margin.
    EXPECT_FLOAT_EQ(*b.outline.layout.y, margin.y + a.layout.height + 3.6F + 10.0F);
    EXPECT_EQ(a.anchor, std::nullopt);
    EXPECT_EQ(b.anchor, std::nullopt);
}

TEST(EditorPage, TaggedAndFileAnswerOnlyForTheirKinds) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto tagged_picture = image(1);
    tagged_picture.layout.x = 3.0F;
    tagged_picture.layout.y = 4.0F;
    tagged_picture.tags = {onestore::document::Tag{}};
    onestore::page::Attachment file;
    file.id = id(2);
    file.filename = "C:\\notes\\plan.pdf";
    file.layout.x = 100.0F;
    file.layout.y = 200.0F;
    file.tags = {onestore::document::Tag{}};
    auto content = built({PageObject{tagged_picture}, PageObject{image(3)}, PageObject{file},
                          PageObject{text_outline(4, "text")}});
    ASSERT_EQ(content.size(), 4u);
    const auto picture = content[0].tagged();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->id, id(1));
    // The picture's corner (3, 4) plus its size of 40 by 30.
    EXPECT_EQ(picture->rect, (Rect{3, 4, 43, 34}));
    EXPECT_FALSE(content[1].tagged());  // no tags
    const auto f = content[2].tagged();
    ASSERT_TRUE(f);
    const auto& laid = std::get<Content::File>(content[2].value).layout;
    // A file's box is 54 wide and as high as its laid out icon and name, so the lower edge is
    // taken from the layout and not written as a number.
    EXPECT_EQ(f->rect, (Rect{100, 200, 154, 200 + laid.bottom}));
    ASSERT_TRUE(content[2].file());
    // Both answers must agree on the box, or a file would react at one place for its tags and at
    // another for itself.
    EXPECT_EQ(content[2].file()->second, f->rect);
    EXPECT_FALSE(content[3].tagged());
    EXPECT_FALSE(content[3].file());
}

namespace editable {

using canvas::testing::picture;

// Builds the editable form. The creation time is set on the page because a title's date area
// counts as a date only when the page has one.
[[nodiscard]] std::expected<Built, EditorError> editable_build(
    std::vector<PageObject> objects, std::optional<std::uint64_t> created = {}) {
    auto page = page_of(std::move(objects));
    page.created = created;
    return build(page, engine(), true);
}

// The title always gets identity 50, so a test with two titles has to change one of them. `date`
// names the outline that holds the date and may be left empty.
onestore::page::Title titled(std::vector<Outline> outlines, std::optional<ExGuid> date) {
    onestore::page::Title title;
    title.id = id(50);
    title.date = date;
    title.outlines = std::move(outlines);
    return title;
}

// A date area as the editable build expects it: exactly two paragraphs, the day and the time. Its
// y of 2 is the distance that shows up again in the anchored position.
Outline date_outline() {
    auto o = text_outline(10, "Monday, 28 December 2026");
    o.paragraphs.push_back(text_paragraph(12, "04:30", {}));
    o.layout.y = 2.0F;
    return o;
}

TEST(EditorPage, EditableBodyOutlinesBecomeTextOutlinesOrReadOnlyWithTheirSentence) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto unsupported = text_outline(20, "kept");
    unsupported.unsupported = std::vector<onestore::page::Unsupported>{{}};
    auto same_paragraph = text_outline(30, "again");
    // The first outline holds paragraph 1 + 1 = 2. It comes first on the page and stays editable;
    // the later outline that repeats the identity is the one made read-only.
    same_paragraph.paragraphs[0].id = id(2);  // the first outline's paragraph
    auto grouped = text_outline(40, "grouped");
    grouped.grouped = std::vector<ExGuid>{id(41)};
    auto out = editable_build({PageObject{text_outline(1, "one")}, PageObject{unsupported},
                               PageObject{same_paragraph}, PageObject{grouped}});
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->content.size(), 4u);
    // Only the sound outline can be edited, though all four keep their place in the content and
    // are still drawn.
    ASSERT_EQ(out->outlines.size(), 1u);
    EXPECT_EQ(std::get<Content::Text>(out->content[0].value).id, id(1));
    EXPECT_EQ(out->outlines[0].id, id(1));
    // Drawn as the static form draws them: a placeholder for what layout cannot show.
    EXPECT_TRUE(std::holds_alternative<Content::ReadOnly>(out->content[1].value));
    for (int i = 2; i < 4; ++i)
        EXPECT_TRUE(std::holds_alternative<Content::Outline>(out->content[i].value)) << i;
    const std::vector<ReadOnlyOutline> expected{
        {id(20), "Text layout failed: UnsupportedContent"},
        {id(30), "This outline has duplicate objects or broken paragraph links"},
        {id(40), std::string(OUTLINE_GROUPS_MESSAGE)}};
    // Each refused outline is listed in page order with the sentence that says why, so one that
    // cannot be edited never drops out without a reason.
    EXPECT_EQ(out->read_only, expected);
    EXPECT_TRUE(out->provisional.empty());
}

// A caret needs a text to stand in. An outline of pictures alone is given an empty paragraph for
// it, which is recorded apart because the stored page does not have it yet.
TEST(EditorPage, AnOutlineWithoutTextGetsAProvisionalEmptyParagraph) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Outline pictures;
    pictures.id = id(1);
    pictures.paragraphs.push_back(picture(2, 40, 30));
    pictures.paragraphs[0].content.get_if<onestore::page::Image>()->id = id(3);
    auto out = editable_build({PageObject{pictures}});
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->outlines.size(), 1u);
    const auto& nodes = out->outlines[0].document.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(out->provisional.size(), 1u);
    const auto& added = out->provisional.at(id(1));
    // The added paragraph comes after the picture, and the record under the outline's identity
    // equals the node in the document, identities included. Operations that name the paragraph
    // later depend on that match.
    EXPECT_EQ(nodes[1], added);
    const auto* text = added.content.get_if<onestore::page::TextObject>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text.text.empty());
    // The static build adds nothing.
    auto page = page_of({PageObject{pictures}});
    auto shown = build(page, engine());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->provisional.empty());
    EXPECT_TRUE(shown->outlines.empty());
}

// In the editable form what stands below the title text is placed from that text's bottom, so it
// can follow when typing makes the title higher.
TEST(EditorPage, EditableTitleAnchorsItsOutlinesAndDateToTheTitleText) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto heading = text_outline(1, "Title");
    heading.title = true;
    const auto margin = onestore::page::DEFAULT_MARGIN_ORIGIN;
    struct Case {
        const char* name;
        Outline date;
        std::optional<std::uint64_t> created;
        bool is_date;
    };
    auto three = date_outline();
    three.paragraphs.push_back(text_paragraph(14, "more", {}));
    // All rows name outline 10 as the date. It becomes one only with a creation time and exactly
    // two paragraphs; otherwise it is drawn as an ordinary outline anchored to the title.
    for (auto& c : std::vector<Case>{{"a date", date_outline(), 133'000'000'000'000'000ULL, true},
                                     {"no creation time", date_outline(), std::nullopt, false},
                                     {"three paragraphs", three, 1, false}}) {
        auto out = editable_build({PageObject{titled({heading, c.date}, id(10))}}, c.created);
        ASSERT_TRUE(out) << c.name << ": " << out.error();
        ASSERT_EQ(out->content.size(), 2u) << c.name;
        // Just the heading can be typed in. The date outline is not among the editable ones,
        // whether or not it counts as a date.
        ASSERT_EQ(out->outlines.size(), 1u) << c.name;
        const auto& title = out->outlines[0];
        EXPECT_EQ(std::get<Content::Text>(out->content[0].value).id, id(1)) << c.name;
        EXPECT_EQ(*title.limits.x, margin.x) << c.name;
        EXPECT_EQ(*title.limits.y, margin.y) << c.name;
        // The anchored distance comes to about 3.6 + 2 = 5.6. It is compared exactly below, so the
        // order of rounding matters: the stacked position is rounded to float before this double
        // is taken from it.
        const double bottom = double(margin.y) + title.layout.height;
        // Stacked 3.6 below the title's bottom plus its own 2, counted from the title's bottom.
        const float anchored = static_cast<float>(
            static_cast<float>(margin.y + title.layout.height + 3.6F + 2.0F) - bottom);
        EXPECT_EQ(out->date.has_value(), c.is_date) << c.name;
        if (c.is_date) {
            EXPECT_EQ(std::get<Content::Date>(out->content[1].value).anchor, id(1)) << c.name;
            // The date carries the page's creation time, the moment it shows.
            EXPECT_EQ(out->date->owner, *c.created);
            EXPECT_EQ(out->date->y(), anchored) << c.name;
        } else {
            const auto& o = std::get<Content::Outline>(out->content[1].value);
            EXPECT_EQ(o.anchor, id(1)) << c.name;
            EXPECT_EQ(*o.outline.layout.y, anchored) << c.name;
        }
        // What is written back: the stored positions.
        EXPECT_EQ(out->title_areas[0].positions.at(id(10)).second, 2.0F) << c.name;
    }
}

TEST(EditorPage, ASecondDateAreaIsInvalidGeometry) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto other = date_outline();
    other.id = id(60);
    // The paragraphs and their texts get new identities too. Otherwise the second area would
    // repeat objects of the first, and the failure could be put down to that.
    for (auto& p : other.paragraphs) p.id.n += 50;
    for (auto& p : other.paragraphs) p.content.get_if<onestore::page::TextObject>()->id.n += 50;
    auto second = titled({other}, id(60));
    // `titled` gave this title identity 50, the same as the first one's.
    second.id = id(51);
    auto out =
        editable_build({PageObject{titled({date_outline()}, id(10))}, PageObject{second}}, 1);
    // A page has room for one date. With a creation time set, both areas qualify, and the build
    // fails as a whole instead of choosing one of them.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), EditorError::invalid_geometry());
}

}  // namespace editable

}  // namespace
}  // namespace canvas::editor::page
