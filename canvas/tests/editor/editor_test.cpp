// The page editor: its constructors, what it writes back and the geometry of the title area.

#include "canvas/editor/editor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/op/model/model.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::id;
using canvas::testing::text_paragraph;
using onestore::page::Outline;
using onestore::page::PageObject;
using EditKind = onestore::page::text::EditError::Kind;

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// The paragraph takes the id after the outline's, so `outline_of(1, ...)` uses up both 1 and 2.
// Callers space their numbers out to keep identities unique, except where a clash is the point.
Outline outline_of(std::uint32_t n, std::string text) {
    Outline o;
    o.id = id(n);
    o.layout.max_width = 200.0F;
    o.paragraphs.push_back(text_paragraph(n + 1, std::move(text), {}));
    return o;
}

TextOutline text_outline(std::uint32_t n, std::string text) {
    auto made = TextOutline::from_outline(engine(), outline_of(n, std::move(text)), {});
    // EXPECT is used because ASSERT expands to a plain return, which does not compile in a
    // function that returns a value.
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

onestore::page::Page page_of(std::vector<PageObject> objects) {
    onestore::page::Page page;
    page.objects = std::move(objects);
    return page;
}

TEST(EditorCanvasEditor, APageWithoutOutlinesOpensWithABlankDetachedOutline) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Attachment file;
    file.id = id(1);
    file.filename = "notes.txt";
    file.layout.x = 100.0F;
    onestore::page::Unsupported odd;
    odd.id = id(2);
    odd.layout.x = 10.0F;
    struct Case {
        const char* name;
        std::vector<PageObject> objects;
        float x;
    };
    // The blank outline goes 24 to the right of the furthest right edge. The file alone ends at
    // 154, giving 178; the placeholder ends at 170, giving 194. With both present the result is
    // 194 although the file comes later in the list, so it is the largest edge that counts and not
    // the last object.
    for (auto& c : std::vector<Case>{
             {"empty", {}, 0},
             // The file column is 54 wide; the placeholder 160.
             {"a file", {PageObject{file}}, 100 + 54 + 24},
             {"a placeholder and a file", {PageObject{odd}, PageObject{file}}, 10 + 160 + 24},
             {"a placeholder", {PageObject{odd}}, 10 + 160 + 24}}) {
        auto editor = CanvasEditor::from_page(page_of(c.objects), engine());
        ASSERT_TRUE(editor) << c.name << ": " << editor.error();
        EXPECT_TRUE(editor->outlines.empty()) << c.name;
        const auto* detached = std::get_if<Focus::Detached>(&editor->focus.value);
        ASSERT_NE(detached, nullptr) << c.name;
        // No outline is listed, so the detached one would take slot 0.
        EXPECT_EQ(detached->index, 0u);
        EXPECT_EQ(*detached->outline.limits.max_width, 240.0F) << c.name;
        EXPECT_EQ(*detached->outline.limits.x, c.x) << c.name;
        EXPECT_EQ(*detached->outline.limits.y, 0.0F) << c.name;
        // The active outline is the one inside the focus, not a list element, so code that edits
        // through `active()` also works while the list is empty.
        EXPECT_EQ(editor->active(), &detached->outline);
        // An editor opened from a page keeps that page as its base; the editors built from a bare
        // document further down have none.
        ASSERT_TRUE(editor->base) << c.name;
        // The blank outline is not part of the page.
        auto written = editor->page();
        ASSERT_TRUE(written) << c.name;
        // The count matches the input, so the file and the placeholder are written back even
        // though neither is an outline.
        EXPECT_EQ(written->objects.size(), c.objects.size()) << c.name;
        for (const auto& o : written->objects)
            EXPECT_FALSE(std::holds_alternative<Outline>(o.value)) << c.name;
    }
}

TEST(EditorCanvasEditor, ConstructorsRefuseEmptyListsAndRepeatedIdentities) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const auto duplicate = "This outline has duplicate objects or broken paragraph links";
    {
        // An empty list is refused with the text range message, not one of its own, so a change to
        // that wording shows up here.
        auto made = CanvasEditor::from_text_outlines({}, {}, std::nullopt);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(),
                  "Text range is outside the paragraph or splits a surrogate pair");
    }
    {
        std::vector<TextOutline> two;
        two.push_back(text_outline(1, "a"));
        two.push_back(text_outline(1, "b"));
        two.back().document = *document::TextDocument::from_nodes(
            {text_paragraph(20, "b", {})});  // the outline's identity alone repeats
        auto made = CanvasEditor::from_text_outlines(std::move(two), {}, std::nullopt);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), duplicate);
    }
    {
        std::vector<TextOutline> two;
        two.push_back(text_outline(1, "a"));
        two.push_back(text_outline(10, "b"));
        // The outline ids 1 and 10 differ, but paragraph id 2 is already taken by the first
        // outline, whose paragraph is 1 + 1. Paragraph identities must therefore be unique across
        // outlines and not just within one.
        two.back().document = *document::TextDocument::from_nodes({text_paragraph(2, "b", {})});
        auto made = CanvasEditor::from_text_outlines(std::move(two), {}, std::nullopt);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), duplicate);
    }
    {
        // An outline and a picture of one identity.
        onestore::page::Image picture;
        // The clash is between two kinds of object, so identities share one space over the whole
        // page. This case goes through `from_page`, since a text outline list could not carry the
        // picture.
        picture.id = id(1);
        picture.size = onestore::page::Size{10, 10};
        picture.bytes = onestore::page::own_payload({1, 2, 3});
        auto made = CanvasEditor::from_page(
            page_of({PageObject{outline_of(1, "a")}, PageObject{picture}}), engine());
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), duplicate);
    }
}

TEST(EditorCanvasEditor, ABlankNewPageIsDetachedAndOneWithTextIsListed) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Three spaces count as blank just as the empty string does. A blank document is held in the
    // focus and the list stays empty, while one with words is listed at once.
    for (const auto& [text, detached] :
         std::vector<std::pair<std::string, bool>>{{"", true}, {"   ", true}, {"words", false}}) {
        auto document =
            document::TextDocument::create({onestore::page::text::Paragraph::create(text, {})});
        ASSERT_TRUE(document);
        auto editor = CanvasEditor::create(engine(), std::move(*document), 300);
        ASSERT_TRUE(editor) << editor.error();
        EXPECT_EQ(std::holds_alternative<Focus::Detached>(editor->focus.value), detached) << text;
        EXPECT_EQ(editor->outlines.size(), detached ? 0u : 1u) << text;
        // No stored page was opened, so there is no base in either case.
        EXPECT_FALSE(editor->base);
    }
}

TEST(EditorCanvasEditor, PageLeavesOutUnstoredProvisionalParagraphsAndUnusedDefinitions) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Outline pictures;
    pictures.id = id(1);
    pictures.layout.max_width = 200.0F;
    pictures.paragraphs.push_back(canvas::testing::picture(2, 40, 30));
    // The image gets its own id because the outline is 1 and the paragraph 2; a repeat would make
    // `from_page` refuse the page.
    pictures.paragraphs[0].content.get_if<onestore::page::Image>()->id = id(3);
    auto listed = outline_of(10, "listed");
    // This reference is what keeps definition 90 alive when the page is written. Nothing points to
    // 91.
    listed.paragraphs[0].lists.push_back(id(90));
    auto page = page_of({PageObject{pictures}, PageObject{listed}});
    page.definitions = {{id(90), canvas::testing::list_definition("\u2022")},
                        {id(91), canvas::testing::list_definition("-")}};
    auto editor = CanvasEditor::from_page(page, engine());
    ASSERT_TRUE(editor) << editor.error();
    // Opening the page added a text paragraph to the outline that held just a picture. The map is
    // keyed by the outline's id, and the flag in `second` says whether the added paragraph is to
    // be stored.
    ASSERT_EQ(editor->provisional.size(), 1u);
    EXPECT_FALSE(editor->provisional.at(id(1)).second);
    // The editor holds the picture and the added paragraph, two nodes, while the page written
    // below has one until the flag is set.
    EXPECT_EQ(editor->outlines[0].document.nodes().size(), 2u);

    auto written = editor->page();
    ASSERT_TRUE(written);
    EXPECT_EQ(std::get<Outline>(written->objects[0].value).paragraphs.size(), 1u);
    EXPECT_TRUE(written->definitions.contains(id(90)));
    EXPECT_FALSE(written->definitions.contains(id(91)));

    // Setting the flag by hand is enough for the next `page()` to write the paragraph, with no
    // other change to the document.
    editor->provisional.at(id(1)).second = true;
    written = editor->page();
    ASSERT_TRUE(written);
    EXPECT_EQ(std::get<Outline>(written->objects[0].value).paragraphs.size(), 2u);
}

TEST(EditorCanvasEditor, PageGroupsTitleOutlinesBackAndKeepsTheirStoredPositions) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Title title;
    title.id = id(50);
    title.layout.y = 3.0F;
    auto heading = outline_of(1, "Title");
    // This flag marks the heading as the title's own outline; the date is found through
    // `title.date` instead, by id.
    heading.title = true;
    auto date = outline_of(10, "Monday, 28 December 2026");
    // The date outline has two paragraphs, with ids 11 and 12, one for the day and one for the
    // time.
    date.paragraphs.push_back(text_paragraph(12, "04:30", {}));
    date.layout.y = 2.0F;
    // The date is named by its outline's id, 10, and the editor must pick it up from there for
    // `editor->date` to be set.
    title.date = id(10);
    title.outlines = {heading, date};
    auto page = page_of({PageObject{outline_of(20, "before")}, PageObject{title},
                         PageObject{outline_of(30, "after")}});
    page.created = 133'000'000'000'000'000ULL;
    page.title = "Title";
    auto editor = CanvasEditor::from_page(page, engine());
    ASSERT_TRUE(editor) << editor.error();
    ASSERT_TRUE(editor->date);
    auto written = editor->page();
    ASSERT_TRUE(written);
    auto expected = page;
    // Pruning changes the copy in place. `page()` leaves out unused definitions, so the input is
    // put into the same pruned form before the two are compared as wholes. That comparison covers
    // the stored offsets too, 3 for the title and 2 for the date.
    onestore::op::model::prune(expected);
    EXPECT_TRUE(*written == expected);
    // A new outline stands where an added one goes: before the title.
    editor->outlines.push_back(text_outline(40, "new"));
    written = editor->page();
    ASSERT_TRUE(written);
    // The order is now "before", the new outline, the title, "after". The outline was appended to
    // the end of the editor's list, so its place there is not its place on the page.
    ASSERT_EQ(written->objects.size(), 4u);
    EXPECT_EQ(std::get<Outline>(written->objects[1].value).id, id(40));
    EXPECT_TRUE(std::holds_alternative<onestore::page::Title>(written->objects[2].value));
}

// A title outline ending at `bottom`, its y holding it all.
CanvasEditor titled(float bottom, float height = 0) {
    auto heading = text_outline(1, "Title");
    heading.title = true;
    // The measured height is overwritten, so the bottom edge is exactly what the caller asks for
    // and does not depend on the font. With the default height of 0, y is the bottom itself;
    // `titled(20, 20)` spans 0 to 20.
    heading.layout.height = height;
    heading.limits.y = bottom - height;
    heading.limits.x = 0.0F;
    std::vector<TextOutline> one;
    one.push_back(std::move(heading));
    auto made = CanvasEditor::from_text_outlines(std::move(one), {}, std::nullopt);
    EXPECT_TRUE(made);
    return std::move(*made);
}

TEST(EditorCanvasEditor, BodyStartsOnTheSecondGridLineBelowTheTitleArea) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Here the grid lines fall at 32.4, 50.4 and 68.4, 18 apart. A bottom of 30 or 32 has 32.4 as
    // the first line below it and 50.4 as the second. A bottom of exactly 32.4 does not count its
    // own line, so it moves on to 68.4, as 33 does.
    for (const auto& [bottom, y] : std::vector<std::pair<float, float>>{
             {30.0F, 50.4F}, {32.0F, 50.4F}, {33.0F, 68.4F}, {32.4F, 68.4F}}) {
        const auto editor = titled(bottom);
        const auto start = editor.body_start();
        ASSERT_TRUE(start) << bottom;
        EXPECT_EQ((*start)[1], y) << bottom;
        EXPECT_EQ((*start)[0], 0.0F);
    }
    // Without a title there is no body start.
    std::vector<TextOutline> one;
    one.push_back(text_outline(1, "body"));
    const auto plain = CanvasEditor::from_text_outlines(std::move(one), {}, std::nullopt);
    ASSERT_TRUE(plain);
    // The missing start is an empty optional, so callers must check it before reading a position.
    EXPECT_FALSE(plain->body_start());
}

TEST(EditorCanvasEditor, TitleFlowMovesWhatLiesJustBelowAGrowingTitle) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        float gap;  // of the body outline's top below the title's bottom
        float height;
        std::size_t active;
        std::size_t moved;
    };
    // A gap of 10.8 moves the body and 10.7 does not, which pins the lower limit. The other two
    // rows keep the gap of 10.8 and change one thing each: a new height below the current 20, or
    // the focus on the body.
    for (const auto& c : std::vector<Case>{{"10.8 below", 10.8F, 40, 0, 1},
                                           {"10.7 below", 10.7F, 40, 0, 0},
                                           {"shrinking", 10.8F, 10, 0, 0},
                                           {"a body outline active", 10.8F, 40, 1, 0}}) {
        auto editor = titled(20, 20);
        auto body = text_outline(10, "body");
        body.limits.x = 0.0F;
        body.limits.y = 20.0F + c.gap;
        editor.outlines.push_back(std::move(body));
        // Index 0 is the title and 1 is the body. The flow applies while the title is the active
        // outline.
        editor.focus.value = Focus::Index{c.active};
        auto flow = editor.title_flow(c.height);
        ASSERT_TRUE(flow) << c.name;
        // For the moving case the body's top is 20 + 10.8 = 30.8 and the title's new bottom is 40,
        // its top being 0. The shift is 51.52 - 30.8 = 20.72, which puts the body at 51.52 with
        // its x unchanged.
        ASSERT_EQ(flow->size(), c.moved) << c.name;
        if (c.moved == 0) continue;
        // The outline's top lands 11.52 below the new bottom.
        EXPECT_EQ((*flow)[0],
                  (Placement{0.0F, 20.0F + c.gap + (40.0F + 11.52F - (20.0F + c.gap)), id(10)}))
            << c.name;
    }
}

}  // namespace
}  // namespace canvas::editor
