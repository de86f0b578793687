/*
 * Checks PageScene on small pages built in memory: which pictures it records, where outlines,
 * dates and tags are placed, and which sentences its errors give. Helpers build pages from objects
 * with numbered ids, PageScene::create turns them into a content list and a picture map, and the
 * tests look the results up by the same ids. Where a scene needs an editor's outlines or title,
 * FakeEditor supplies them from plain fields that a test can change between calls.
 */
#include "canvas/gpu/page/scene.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "canvas/print/error.hpp"
#include "canvas/tests/gpu/pictures.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::gpu::page {
namespace {

using canvas::testing::bmp_payload;
using canvas::testing::id;
using editor::page::Content;
using onestore::page::DateField;
using onestore::page::Image;
using onestore::page::PageObject;
using LayoutKind = layout::LayoutError::Kind;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// The layout size is fixed at 40 by 30 whatever the bitmap measures, so tests can tell the placed
// size from the natural one.
Image picture(std::uint32_t n, onestore::page::Payload bytes, float x = 0, float y = 0) {
    Image i;
    i.id = id(n);
    i.layout.x = x;
    i.layout.y = y;
    i.size = onestore::page::Size{40, 30};
    i.bytes = std::move(bytes);
    return i;
}

// A payload that is present but cannot be decoded, which is a different case from a picture with
// no bytes.
onestore::page::Payload junk() {
    return onestore::page::own_payload({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't'});
}

onestore::page::Page page_of(std::vector<PageObject> objects) {
    onestore::page::Page page;
    page.objects = std::move(objects);
    return page;
}

// An editor's outlines and title as a scene sees them.
class FakeEditor final : public EditorView {
  public:
    // Tests fill these fields directly. content() returns a span over `entries`, so a span
    // obtained earlier must not be used after the vector has grown, while outlines and title are
    // returned as copies.
    std::vector<Content> entries;
    std::vector<TextOutline> outlines;
    std::optional<Title> heading;
    onestore::page::Definitions defs;

    std::span<const Content> content() const override { return entries; }
    std::vector<TextOutline> text_outlines() const override { return outlines; }
    std::optional<Title> title() const override { return heading; }
    const onestore::page::Definitions& definitions() const override { return defs; }
};

// Covers three outcomes on one page: junk alone becomes a placeholder, good bytes are recorded,
// and junk with a good `display` is recorded from `display`.
TEST(GpuPageScene, PicturesThatDoNotDecodeBecomePlaceholdersAndTheRestShareTheirBytes) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const auto good = bmp_payload(8, 4);
    auto fallback = picture(3, junk());
    const auto display = bmp_payload(6, 2);
    fallback.display = display;
    auto page = page_of(
        {PageObject{picture(1, junk())}, PageObject{picture(2, good)}, PageObject{fallback}});
    auto scene = PageScene::create(std::move(page), engine());
    ASSERT_TRUE(scene) << scene.error().message();
    ASSERT_TRUE(scene->content);
    ASSERT_EQ(scene->content->size(), 3u);
    const auto* placeholder = std::get_if<Content::ReadOnly>(&(*scene->content)[0].value);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->object->message, "Image unavailable\nRead-only");
    EXPECT_TRUE(std::holds_alternative<Content::Picture>((*scene->content)[1].value));
    ASSERT_EQ(scene->picture_map.size(), 2u);
    EXPECT_FALSE(scene->picture_map.contains(id(1)));
    // Comparing addresses shows that the scene shares ownership of the payload; equal contents
    // alone would not reveal a copy.
    const auto& two = scene->picture_map.at(id(2));
    EXPECT_EQ(two.bytes.get(), good.get());  // the page's buffer, not a copy
    // The natural size comes from the 8 by 4 bitmap, not from the 40 by 30 that the helper stored
    // as layout size.
    EXPECT_EQ(two.natural, (picture::Size{8, 4}));
    // Creating a scene measures a picture but starts no decode, so raster and job are still empty.
    EXPECT_FALSE(two.raster || two.job || two.failed);
    // `display` stands in when `bytes` does not decode.
    EXPECT_EQ(scene->picture_map.at(id(3)).bytes.get(), display.get());
    EXPECT_EQ(scene->picture_map.at(id(3)).natural, (picture::Size{6, 2}));
}

// Pictures are keyed by the object that owns them: the one inside the outline under its own id 12,
// not the outline's 10, and the file preview under the attachment's id 20.
TEST(GpuPageScene, PicturesAreCollectedFromOutlinesAndFilePreviewsOnce) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Outline outline;
    outline.id = id(10);
    outline.paragraphs.push_back(
        canvas::testing::object_paragraph(11, picture(12, bmp_payload(3, 3))));
    onestore::page::Attachment file;
    file.id = id(20);
    file.filename = "a.docx";
    file.preview = bmp_payload(5, 5);
    auto scene = PageScene::create(page_of({PageObject{outline}, PageObject{file}}), engine());
    ASSERT_TRUE(scene) << scene.error().message();
    EXPECT_EQ(scene->picture_map.size(), 2u);
    EXPECT_TRUE(scene->picture_map.contains(id(12)));
    EXPECT_TRUE(scene->picture_map.contains(id(20)));

    // Two decodable pictures with one identity are refused; an undecodable twin is not.
    auto twice = PageScene::create(page_of({PageObject{picture(1, bmp_payload(2, 2))},
                                            PageObject{picture(1, bmp_payload(2, 2))}}),
                                   engine());
    ASSERT_FALSE(twice);
    // The picture map has room for one entry per id, so a second decodable picture with the same
    // id makes the whole page fail.
    EXPECT_EQ(twice.error().kind, SceneError::Kind::InvalidGeometry);
    // The junk twin becomes a placeholder and never enters the picture map, so the ids do not
    // clash.
    EXPECT_TRUE(PageScene::create(
        page_of({PageObject{picture(1, bmp_payload(2, 2))}, PageObject{picture(1, junk())}}),
        engine()));
}

TEST(GpuPageScene, AFailedPlaceholderLeavesTheContentListAsItWas) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto fine = picture(1, junk());
    auto unusable = picture(2, junk());
    unusable.layout.max_width = -5.0F;  // no box can be made for it
    std::vector<Content> entries;
    // The order matters: a placeholder can be made for the first entry, and only the second fails.
    // Replacing entries one by one would leave the first already changed when the error is
    // returned.
    entries.push_back({Content::Picture{fine}});
    entries.push_back({Content::Picture{unusable}});
    // A default scene records no pictures, so both entries count as unavailable.
    const PageScene empty;
    const auto marked = empty.mark_unavailable(entries, engine());
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().kind, SceneError::Kind::InvalidGeometry);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Content::Picture>(entries[0].value));
    EXPECT_TRUE(std::holds_alternative<Content::Picture>(entries[1].value));
}

// The result is the given point moved down by the anchor's y plus its height. The height is the
// laid-out one, or the stored one if that applies and is larger. With y 100 and height 30 the
// bottom is 130, so an offset of 5 gives 135; a stored height of 80 moves the bottom to 180 and
// gives 185. The x of 7 is passed through.
TEST(GpuPageScene, OutlineOriginMeasuresFromTheAnchorsBottom) {
    FakeEditor editor;
    EditorView::TextOutline anchor;
    anchor.id = id(1);
    anchor.y = 100;
    anchor.height = 30;
    editor.outlines.push_back(anchor);
    struct Case {
        const char* what;
        std::optional<float> max_height;
        bool applies;
        float want_y;
    };
    for (const auto& c : std::vector<Case>{{"laid-out height", 80, false, 5 + 130},
                                           {"stored height", 80, true, 5 + 180},
                                           {"stored lower", 10, true, 5 + 130},
                                           {"NaN stored", NaN, true, 5 + 130},
                                           {"unset stored", std::nullopt, true, 5 + 130}}) {
        // A stored 10 loses to the laid-out 30, and NaN or an unset value also falls back to 30,
        // so a bad stored height cannot reach the result.
        editor.outlines[0].max_height = c.max_height;
        editor.outlines[0].stored_height_applies = c.applies;
        const auto at = outline_origin({7, 5}, id(1), &editor);
        ASSERT_TRUE(at) << c.what;
        EXPECT_EQ(*at, (Point{7, c.want_y})) << c.what;
    }
    // Without an anchor id the point comes back unchanged and no editor is needed.
    EXPECT_EQ(outline_origin({7, 5}, std::nullopt, nullptr), (Point{7, 5}));
    // A named anchor that cannot be found is an error, whether there is no editor at all or one
    // that lacks the id.
    for (const EditorView* e :
         {static_cast<const EditorView*>(nullptr), static_cast<const EditorView*>(&editor)}) {
        const auto missing = outline_origin({7, 5}, id(99), e);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind, SceneError::Kind::MissingOutline);
    }
}

// Six entries go in and four bounds come out, in content order. The zero-width picture and the
// outline with a missing anchor are left out without failing the call.
TEST(GpuPageScene, ContentBoundsSkipWhatCannotBePlaced) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto flat = picture(1, bmp_payload(2, 2), 10, 20);
    // A width of 0 leaves no area to place, although the height and the bytes are usable.
    flat.size = onestore::page::Size{0, 10};
    auto limited = picture(2, bmp_payload(2, 2), 10, 20);
    // The maximum width replaces the stored width of 40 in the bound, while the height stays 30:
    // from (10, 20) the rectangle reaches (60, 50).
    limited.layout.max_width = 50.0F;
    onestore::page::ink::Ink ink;
    ink.layout.x = 100;
    onestore::page::ink::InkStroke stroke;
    // Ink bounds are the extremes of the points shifted by the layout: x from 1 to 11 plus 100
    // gives 101 to 111, and y stays 2 to 22.
    stroke.points = {{1, 2}, {11, 22}};
    ink.strokes.push_back(stroke);
    onestore::page::Outline outline;
    outline.paragraphs.push_back(canvas::testing::text_paragraph(3, "words", {}));
    outline.layout.x = 5;
    outline.layout.y = 6;
    auto page = page_of({PageObject{limited}, PageObject{ink},
                         PageObject{onestore::page::Unsupported{}}, PageObject{outline}});
    auto scene = PageScene::create(std::move(page), engine());
    ASSERT_TRUE(scene) << scene.error().message();
    // A picture without a usable size, and an outline below an outline that is not there.
    scene->content->push_back({Content::Picture{flat}});
    // Index 3 is the outline because create keeps the page's object order. Its finished layout is
    // reused, so the copy differs only in naming an anchor, id 77, that the page does not have.
    auto anchored = std::get<Content::Outline>((*scene->content)[3].value);
    auto copy = Content{Content::Outline{anchored.outline, anchored.layout, id(77)}};
    scene->content->push_back(std::move(copy));
    const auto bounds = scene->content_bounds(nullptr);
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_EQ(bounds[0], (ContentBound{{10, 20, 60, 50}, false}));
    EXPECT_EQ(bounds[1], (ContentBound{{101, 2, 111, 22}, true}));
    // The unsupported object still takes up space: its box is 160 wide and at least 42 high.
    EXPECT_EQ(bounds[2].rect[2] - bounds[2].rect[0], 160);
    EXPECT_GE(bounds[2].rect[3] - bounds[2].rect[1], 42);
    EXPECT_EQ(bounds[3],
              (ContentBound{{5, 6, 5 + anchored.layout.width, 6 + anchored.layout.height}, true}));
}

// Marks decide which field a title paragraph is. Unmarked paragraphs take what is left, Date
// before Time, so a Date mark on the second makes the first one Time. Three unmarked paragraphs
// still give two fields, because each field appears at most once.
TEST(GpuPageScene, DateFieldsFollowTheMarksThenTheOrder) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    std::vector<outline::ParagraphLayout> laid;
    const onestore::page::Definitions none;
    for (std::uint32_t n : {1u, 2u, 3u}) {
        auto shaped = outline::ParagraphLayout::shape(
            engine(), canvas::testing::text_paragraph(n, "Saturday", {}), nullptr, 300, {}, none);
        ASSERT_TRUE(shaped);
        // Paragraphs are stacked 20 apart, so the one at index i starts at 20 times i below the
        // title's top.
        shaped->origin = {0, 20.0F * static_cast<float>(n - 1)};
        laid.push_back(std::move(*shaped));
    }
    FakeEditor editor;
    editor.entries.push_back({Content::Date{std::nullopt}});
    struct Case {
        const char* what;
        std::vector<std::optional<DateField>> marks;
        std::vector<DateField> want;
    };
    const auto T = DateField::Time;
    const auto D = DateField::Date;
    for (const auto& c : std::vector<Case>{{"unmarked", {{}, {}}, {D, T}},
                                           {"Time first", {T, {}}, {T, D}},
                                           {"Date second", {{}, D}, {T, D}},
                                           {"three", {{}, {}, {}}, {D, T}},
                                           {"one", {{}}, {D}}}) {
        // The laid-out paragraphs stay at three in each case while the number of marks varies, so
        // the single-mark case shows that a paragraph without a mark entry yields no field.
        editor.heading = EditorView::Title{36, 50, 200, 40, c.marks, laid};
        PageScene scene;
        const auto fields = scene.date_fields(&editor);
        ASSERT_EQ(fields.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].first, c.want[i]) << c.what;
            // The title's y of 50 is added to the paragraph's own origin, giving 50 for the first
            // field and 70 for the second.
            EXPECT_EQ(fields[i].second[1], 50 + 20.0F * static_cast<float>(i)) << c.what;
            // Fields keep a width of at least 12.
            EXPECT_GE(fields[i].second[2] - fields[i].second[0], 12) << c.what;
        }
    }
    // With no title there is nothing to attach the fields to, even though the content still holds
    // a date entry.
    editor.heading.reset();
    EXPECT_TRUE(PageScene{}.date_fields(&editor).empty());
}

// The second picture has no tag and so adds nothing to the list, which is why a single entry is
// expected from two pictures.
TEST(GpuPageScene, ObjectTagsStandLeftOfTheObjectOrItsPreview) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto tagged = picture(1, bmp_payload(2, 2), 100, 100);
    onestore::document::Tag tag;
    tag.definition = id(500);
    tagged.tags = {tag};
    auto page = page_of({PageObject{tagged}, PageObject{picture(2, bmp_payload(2, 2))}});
    // A tag refers to its definition by id, so the page has to carry a definition under the same
    // id 500.
    page.definitions.emplace(id(500), canvas::testing::tag_definition(3, "Important"));
    auto scene = PageScene::create(std::move(page), engine());
    ASSERT_TRUE(scene);
    const auto tags = scene->object_tags(nullptr, std::nullopt);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].first, id(1));
    EXPECT_LT(tags[0].second.origin[0], 100);
    // The preview rectangle stands in for the object's stored position in this call. Its left edge
    // goes from 100 to 300, so the tag must move by the same 200.
    const auto moved = scene->object_tags(nullptr, std::pair{id(1), Rect{300, 100, 340, 130}});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FLOAT_EQ(moved[0].second.origin[0] - tags[0].second.origin[0], 200);
}

// Wraps one font error in several layers and checks the text that comes out. Scene and editor
// errors pass the inner sentence through unchanged, while print errors put their own prefix in
// front of it.
TEST(GpuPageScene, ErrorsKeepTheirInnerSentences) {
    const layout::LayoutError font{LayoutKind::UnsupportedSubstituteFont};
    // Invalid geometry from the editor becomes the scene's own kind instead of being wrapped, so
    // callers test one kind wherever it arose.
    const auto geometry = SceneError::of(editor::EditorError::invalid_geometry());
    EXPECT_EQ(geometry.kind, SceneError::Kind::InvalidGeometry);
    const auto carried = SceneError::of(editor::EditorError::of(font));
    EXPECT_EQ(carried.kind, SceneError::Kind::Editor);
    struct Case {
        std::string text;
        std::string want;
    };
    const std::string sentence = "Choose an Arimo, Carlito, Caladea, Tinos or Cousine font file.";
    // A footer error names the layout error's kind after its prefix, not the full font sentence
    // that the scene errors show.
    print::PrintError footer{print::PrintError::Kind::Layout};
    footer.layout = font;
    print::PrintError scene{print::PrintError::Kind::Scene};
    scene.scene = SceneError{SceneError::Kind::MissingOutline};
    print::PrintError pdf{print::PrintError::Kind::Render};
    // The expected text is built from the same debug() call, so this case pins the prefix and not
    // the renderer's wording.
    pdf.render = draw::render::RenderError::image_decode("Truncated");
    for (const auto& c : std::vector<Case>{
             {SceneError::of(font).message(), sentence},
             {carried.message(), sentence},
             {geometry.message(), "The page contains invalid object dimensions or positions."},
             {SceneError{SceneError::Kind::MissingOutline}.message(),
              "An editable outline is missing from this page."},
             {SceneError{SceneError::Kind::MissingImage}.message(),
              "An image is missing its data or dimensions."},
             {footer.message(), "The footer could not be laid out: UnsupportedSubstituteFont"},
             {scene.message(),
              "The page could not be laid out: An editable outline is missing from this page."},
             {pdf.message(), "The PDF could not be written: " + pdf.render.debug()}}) {
        EXPECT_EQ(c.text, c.want);
    }
}

}  // namespace
}  // namespace canvas::gpu::page
