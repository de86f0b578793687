#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/page/page.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {
namespace {

using document::Element;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using testing::ByteVector;
using testing::doc::ElementRevision;

ExGuid id(std::uint32_t n) {
    return testing::exguid_of(41, n);
}

const ExGuid PAGE = id(1);
const ExGuid META = id(2);
const ExGuid BODY = id(3);
const ExGuid BODY_PARA = id(4);
const ExGuid BODY_TEXT = id(5);
const ExGuid TITLE = id(6);
const ExGuid TITLE_OUTLINE = id(7);
const ExGuid TITLE_PARA = id(8);
const ExGuid TITLE_TEXT = id(9);
const ExGuid ABSENT = id(10);
const ExGuid EXTRA = id(11);
const ExGuid EXTRA_PARA = id(12);
const ExGuid EXTRA_TEXT = id(13);

namespace property = store::property;

const Guid IDENTITY = testing::guid_of(77);

ByteVector u64_bytes(std::uint64_t value) {
    ByteVector out;
    testing::push_u64(out, value);
    return out;
}

// A page with one body outline and a title area of one outline, each holding one text, and its
// metadata with a title, a creation time and the page's identity.
ElementRevision sample() {
    ElementRevision b;
    b.page(PAGE, {BODY}, {TITLE});
    b.outline(BODY, {BODY_PARA});
    b.paragraph(BODY_PARA, {BODY_TEXT});
    b.text(BODY_TEXT, "body");
    b.title(TITLE, {TITLE_OUTLINE});
    b.outline(TITLE_OUTLINE, {TITLE_PARA});
    b.paragraph(TITLE_PARA, {TITLE_TEXT});
    b.text(TITLE_TEXT, "Heading");
    Kind::Metadata metadata;
    metadata.title = "Heading";
    b.add(META, metadata);
    b.root(2, META);
    b.bytes(META, property::TOPOLOGY_CREATION_TIME_STAMP, u64_bytes(0x01D4DBE2'12345678));
    b.bytes(META, property::NOTEBOOK_MANAGEMENT_ENTITY_GUID,
            ByteVector(IDENTITY.begin(), IDENTITY.end()));
    return b;
}

// A third outline, `EXTRA`, with one text.
void add_outline(ElementRevision& b) {
    b.outline(EXTRA, {EXTRA_PARA});
    b.paragraph(EXTRA_PARA, {EXTRA_TEXT});
    b.text(EXTRA_TEXT, "extra");
}

[[nodiscard]] std::expected<Page, Error> read(const ElementRevision& b, const ExGuid& page = PAGE) {
    return Page::from_revision(b.revision(), page);
}

Kind::Page& page_kind(ElementRevision& b) {
    return *b.at(PAGE).kind.get<Kind::Page>();
}

document::Tag tag_naming(const ExGuid& definition) {
    document::Tag tag;
    tag.definition = definition;
    return tag;
}

TEST(PageReader, RefusesPagesThatBreakTheModel) {
    struct Case {
        const char* name;
        std::function<void(ElementRevision&)> change;
        std::optional<ErrorKind> expected;
        ExGuid page = PAGE;
    };
    const Case cases[] = {
        {"sample reads", [](ElementRevision&) {}, std::nullopt},
        {"no such page", [](ElementRevision&) {}, ModelKind::MissingCanvasPage, ABSENT},
        {"page is an outline", [](ElementRevision&) {}, ModelKind::CanvasRootIsNotAPage, BODY},
        {"creation time of 4 bytes",
         [](ElementRevision& b) {
             b.at(META).extra.clear();
             b.u32(META, property::TOPOLOGY_CREATION_TIME_STAMP, 1);
         },
         ModelKind::PageCreationDateIsDamaged},
        {"creation time as a flag",
         [](ElementRevision& b) {
             b.at(META).extra.clear();
             b.mark(META, property::TOPOLOGY_CREATION_TIME_STAMP);
         },
         ModelKind::PageCreationDateIsDamaged},
        {"colour of 3 bytes",
         [](ElementRevision& b) {
             b.bytes(PAGE, property::PAGE_COLOR, {1, 2, 3});
         },
         ModelKind::PageColorIsDamaged},
        {"outline named twice",
         [](ElementRevision& b) {
             b.at(PAGE).children = {BODY, BODY};
         },
         ModelKind::RepeatedCanvasPageObject},
        {"outline on the page and in the title",
         [](ElementRevision& b) { b.at(TITLE).children.push_back(BODY); },
         ModelKind::RepeatedCanvasPageObject},
        {"page object is a paragraph's content",
         [](ElementRevision& b) { b.at(PAGE).structure.push_back(BODY_TEXT); },
         ModelKind::RepeatedCanvasPageObject},
        {"page child is missing", [](ElementRevision& b) { b.at(PAGE).children.push_back(ABSENT); },
         ModelKind::MissingCanvasPageObject},
        {"title child is missing",
         [](ElementRevision& b) { b.at(TITLE).children.push_back(ABSENT); },
         ModelKind::MissingCanvasPageObject},
        {"picture in the title",
         [](ElementRevision& b) {
             b.add(EXTRA, Kind::Image{});
             b.at(TITLE).children.push_back(EXTRA);
         },
         ModelKind::CanvasTitleChildIsNotAnOutline},
        {"title in the title",
         [](ElementRevision& b) {
             b.title(EXTRA, {});
             b.at(TITLE).children.push_back(EXTRA);
         },
         ModelKind::CanvasTitleChildIsNotAnOutline},
        {"two date outlines in one title",
         [](ElementRevision& b) {
             add_outline(b);
             b.at(TITLE).children.push_back(EXTRA);
             b.mark(TITLE_OUTLINE, property::IS_TITLE_DATE_TRUE);
             b.mark(EXTRA, property::IS_TITLE_DATE_TRUE);
         },
         ModelKind::PageHasMoreThanOneDateField},
        {"minimum width 0",
         [](ElementRevision& b) { b.f32(BODY, property::LAYOUT_MINIMUM_OUTLINE_WIDTH, 0.0F); },
         ModelKind::InvalidCanvasMinimumOutlineWidth},
        {"minimum width negative",
         [](ElementRevision& b) { b.f32(BODY, property::LAYOUT_MINIMUM_OUTLINE_WIDTH, -1.0F); },
         ModelKind::InvalidCanvasMinimumOutlineWidth},
        {"minimum width NaN",
         [](ElementRevision& b) {
             b.f32(BODY, property::LAYOUT_MINIMUM_OUTLINE_WIDTH, std::nanf(""));
         },
         ModelKind::InvalidCanvasMinimumOutlineWidth},
        {"minimum width infinite once in points",
         [](ElementRevision& b) { b.f32(BODY, property::LAYOUT_MINIMUM_OUTLINE_WIDTH, 1e38F); },
         ModelKind::InvalidCanvasMinimumOutlineWidth},
        {"minimum width of 2 bytes",
         [](ElementRevision& b) {
             b.bytes(TITLE_OUTLINE, property::LAYOUT_MINIMUM_OUTLINE_WIDTH, {1, 2});
         },
         ModelKind::InvalidCanvasMinimumOutlineWidth},
        {"paragraph in two outlines",
         [](ElementRevision& b) { b.at(TITLE_OUTLINE).children.push_back(BODY_PARA); },
         ModelKind::RepeatedCanvasOutlineObject},
        {"outline paragraph without content",
         [](ElementRevision& b) { b.at(BODY_PARA).contents.clear(); },
         ModelKind::ParagraphMustContainOneContentObject},
        {"picture tag names nothing",
         [](ElementRevision& b) {
             b.add(EXTRA, Kind::Image{}).tags = {tag_naming(ABSENT)};
             b.at(PAGE).children.push_back(EXTRA);
         },
         ModelKind::MissingCanvasListOrTagDefinition},
        {"attachment tag names a style",
         [](ElementRevision& b) {
             b.add(EXTRA, Kind::Attachment{}).tags = {tag_naming(EXTRA_PARA)};
             b.add(EXTRA_PARA, Kind::Style{});
             b.at(PAGE).children.push_back(EXTRA);
         },
         ModelKind::CanvasListOrTagDefinitionHasTheWrongType},
        {"picture data is missing",
         [](ElementRevision& b) {
             Kind::Image image;
             image.container = ABSENT;
             b.add(EXTRA, image);
             b.at(PAGE).children.push_back(EXTRA);
         },
         ModelKind::MissingCanvasImageData},
        {"attachment data is missing",
         [](ElementRevision& b) {
             Kind::Attachment attachment;
             attachment.container = ABSENT;
             b.add(EXTRA, attachment);
             b.at(PAGE).structure.push_back(EXTRA);
         },
         ModelKind::MissingCanvasAttachmentData},
        {"ink data is missing",
         [](ElementRevision& b) {
             Kind::Ink ink;
             ink.data = ABSENT;
             b.add(EXTRA, ink);
             b.at(PAGE).children.push_back(EXTRA);
         },
         ModelKind::MissingInkData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        c.change(b);
        const auto got = read(b, c.page);
        if (!c.expected) {
            EXPECT_TRUE(got.has_value()) << got.error();
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), (Error{*c.expected, 0}));
        }
    }
}

TEST(PageReader, ReadsTheFieldsOfAPage) {
    const auto page = read(sample());
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->title, "Heading");
    EXPECT_EQ(page->identity, IDENTITY);
    EXPECT_EQ(page->created, 0x01D4DBE2'12345678u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(page->margin_origin.x), 0x42100000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(page->margin_origin.y), 0x41666667u);
    EXPECT_FALSE(page->rtl);
    EXPECT_EQ(page->color, std::nullopt);
    EXPECT_EQ(page->rule_lines, std::nullopt);
    EXPECT_TRUE(page->definitions.empty());
    ASSERT_EQ(page->objects.size(), 2u);
    const auto* body = std::get_if<Outline>(&page->objects[0].value);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->id, BODY);
    ASSERT_EQ(body->paragraphs.size(), 1u);
    EXPECT_EQ(std::get<TextObject>(body->paragraphs[0].content.value).text.text, "body");
    const auto* title = std::get_if<Title>(&page->objects[1].value);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->id, TITLE);
    EXPECT_EQ(title->date, std::nullopt);
    ASSERT_EQ(title->outlines.size(), 1u);
    EXPECT_EQ(title->outlines[0].id, TITLE_OUTLINE);

    // A page element without children, and no metadata.
    ElementRevision bare;
    bare.page(PAGE, {});
    const auto empty = read(bare);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(*empty, Page{});
}

TEST(PageReader, TitleFromMetadataElseThePageRecord) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> alternate;
        bool metadata_root = true;
        std::string want;
    };
    const Case cases[] = {
        {"metadata wins", "Stored", "Alternate", true, "Stored"},
        {"alternate without metadata title", std::nullopt, "Alternate", true, "Alternate"},
        {"alternate without metadata root", "Stored", "Alternate", false, "Alternate"},
        {"neither", std::nullopt, std::nullopt, true, ""},
        {"hyperlink field code removed",
         "See \xEF\xB7\x9FHYPERLINK \"https://example.com/\"the site", std::nullopt, true,
         "See the site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        b.at(META).kind.get<Kind::Metadata>()->title = c.stored;
        page_kind(b).alternate_title = c.alternate;
        if (!c.metadata_root) b.root(2, BODY);
        const auto page = read(b);
        ASSERT_TRUE(page.has_value()) << page.error();
        EXPECT_EQ(page->title, c.want);
        // As stored, a view of the revision's own text.
        const auto stored = page_title(b.revision(), PAGE);
        EXPECT_EQ(stored.has_value(), c.stored.has_value() || c.alternate.has_value());
        if (stored && c.metadata_root && c.stored) {
            EXPECT_EQ(stored->data(),
                      b.revision().elements.at(META).kind.get<Kind::Metadata>()->title->data());
        }
    }
    const ElementRevision stored = sample();
    EXPECT_EQ(page_title(stored.revision(), ABSENT), "Heading");
    ElementRevision alone;
    alone.page(PAGE, {});
    EXPECT_EQ(page_title(alone.revision(), BODY), std::nullopt);
}

TEST(PageReader, MarginOriginFallsBackPerCoordinate) {
    struct Case {
        std::optional<float> x, y;
        float want_x, want_y;
    };
    const float default_y = std::bit_cast<float>(0x41666667U);
    const Case cases[] = {
        {std::nullopt, std::nullopt, 36.0F, default_y},
        {std::nullopt, 20.0F, 36.0F, 20.0F},
        {10.0F, std::nullopt, 10.0F, default_y},
        {0.0F, 5.5F, 0.0F, 5.5F},
    };
    for (const auto& c : cases) {
        ElementRevision b = sample();
        page_kind(b).margin_origin_x = c.x;
        page_kind(b).margin_origin_y = c.y;
        page_kind(b).rtl = true;
        const auto page = read(b);
        ASSERT_TRUE(page.has_value()) << page.error();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(page->margin_origin.x),
                  std::bit_cast<std::uint32_t>(c.want_x));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(page->margin_origin.y),
                  std::bit_cast<std::uint32_t>(c.want_y));
        EXPECT_TRUE(page->rtl);
    }
}

TEST(PageReader, IdentityAndCreationTimeOfTheMetadata) {
    struct Case {
        const char* name;
        std::function<void(ElementRevision&)> change;
        std::optional<Guid> identity;
        std::optional<std::uint64_t> created;
    };
    const Case cases[] = {
        {"both", [](ElementRevision&) {}, IDENTITY, 0x01D4DBE2'12345678u},
        {"identity of 15 bytes",
         [](ElementRevision& b) {
             b.at(META).extra.clear();
             b.bytes(META, property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, ByteVector(15, 1));
         },
         std::nullopt, std::nullopt},
        {"first identity wins",
         [](ElementRevision& b) {
             b.bytes(META, property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, ByteVector(16, 1));
         },
         IDENTITY, 0x01D4DBE2'12345678u},
        {"no property sets", [](ElementRevision& b) { b.at(META).extra.clear(); }, std::nullopt,
         std::nullopt},
        {"no metadata root", [](ElementRevision& b) { b.root(2, ABSENT); }, std::nullopt,
         std::nullopt},
        {"metadata root of another kind",
         [](ElementRevision& b) { b.at(META).kind = Kind::Page{}; }, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        c.change(b);
        const auto page = read(b);
        ASSERT_TRUE(page.has_value()) << page.error();
        EXPECT_EQ(page->identity, c.identity);
        EXPECT_EQ(Page::identity_of(b.revision()), c.identity);
        EXPECT_EQ(page->created, c.created);
    }
}

// The page's rule-line properties, each given only when set.
struct Rules {
    std::optional<ByteVector> present;
    std::optional<float> spacing;
    std::optional<std::uint32_t> color;
    std::optional<std::uint32_t> vertical_kind;
    std::optional<ByteVector> grid_spacing;
    std::optional<std::uint32_t> vertical_color;
};

ByteVector f32_bytes(float value) {
    ByteVector out;
    testing::push_u32(out, std::bit_cast<std::uint32_t>(value));
    return out;
}

TEST(PageReader, RuleLinesNeedEveryPartOrAreAbsent) {
    const ByteVector four(4, 0);
    const Rules margin{four, 1.5F, 0x11223344, std::nullopt, std::nullopt, 0xAABBCCDD};
    const RuleLines margin_lines{1.5F, 0x00443322, MarginLine{0x00DDCCBB}};
    auto with = [](Rules rules, const std::function<void(Rules&)>& change) {
        change(rules);
        return rules;
    };
    struct Case {
        const char* name;
        Rules rules;
        std::optional<RuleLines> want;
    };
    const Case cases[] = {
        {"none", Rules{}, std::nullopt},
        {"margin line", margin, margin_lines},
        {"vertical kind 2 is a margin line", with(margin, [](Rules& r) { r.vertical_kind = 2; }),
         margin_lines},
        {"grid",
         with(margin,
              [](Rules& r) {
                  r.vertical_kind = 1;
                  r.grid_spacing = f32_bytes(0.25F);
              }),
         RuleLines{1.5F, 0x00443322, Grid{0.25F, 0x00DDCCBB}}},
        {"grid without spacing", with(margin, [](Rules& r) { r.vertical_kind = 1; }), std::nullopt},
        {"grid spacing of 2 bytes",
         with(margin,
              [](Rules& r) {
                  r.vertical_kind = 1;
                  r.grid_spacing = ByteVector{1, 2};
              }),
         std::nullopt},
        {"presence of 3 bytes",
         with(margin,
              [](Rules& r) {
                  r.present = ByteVector{1, 2, 3};
              }),
         std::nullopt},
        {"no vertical colour", with(margin, [](Rules& r) { r.vertical_color.reset(); }),
         std::nullopt},
        {"no spacing", with(margin, [](Rules& r) { r.spacing.reset(); }), std::nullopt},
        {"spacing 0", with(margin, [](Rules& r) { r.spacing = 0.0F; }), std::nullopt},
        {"spacing negative", with(margin, [](Rules& r) { r.spacing = -2.0F; }), std::nullopt},
        {"spacing NaN", with(margin, [](Rules& r) { r.spacing = std::nanf(""); }), std::nullopt},
        {"no line colour", with(margin, [](Rules& r) { r.color.reset(); }), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementRevision b = sample();
        const Rules& r = c.rules;
        if (r.present) b.bytes(PAGE, property::RULE_LINES_KIND, *r.present);
        if (r.spacing) b.f32(PAGE, property::RULE_LINES_SPACING, *r.spacing);
        if (r.color) b.u32(PAGE, property::RULE_LINES_COLOR, *r.color);
        if (r.vertical_kind) b.u32(PAGE, property::RULE_LINES_VERTICAL_KIND, *r.vertical_kind);
        if (r.grid_spacing) b.bytes(PAGE, property::RULE_LINES_GRID_SPACING, *r.grid_spacing);
        if (r.vertical_color) b.u32(PAGE, property::RULE_LINES_VERTICAL_COLOR, *r.vertical_color);
        // The page colour beside them is taken as stored.
        b.u32(PAGE, property::PAGE_COLOR, 0xAABBCCDD);
        const auto page = read(b);
        ASSERT_TRUE(page.has_value()) << page.error();
        EXPECT_EQ(page->rule_lines, c.want);
        EXPECT_EQ(page->color, 0xAABBCCDDu);
    }
}

TEST(PageReader, PageObjectsInStoredOrder) {
    ElementRevision b = sample();
    const ExGuid drawing = id(20), picture = id(21), file = id(22), loose_text = id(23),
                 loose_table = id(24), second_title = id(25), tag = id(26);
    add_outline(b);
    b.add(drawing, Kind::Ink{});
    b.add(picture, Kind::Image{}).tags = {tag_naming(tag)};
    Kind::Attachment attachment;
    attachment.filename = "report.pdf";
    b.add(file, attachment);
    b.text(loose_text, "loose");
    // Its children are never read.
    b.table(loose_table, {72.0F}, {ABSENT}).layout.edit().x = 2.0F;
    b.title(second_title, {EXTRA});
    b.add(tag, Kind::TagDefinition{});
    b.at(PAGE).children = {BODY, drawing, picture, loose_text};
    b.at(PAGE).structure = {TITLE, file, second_title, loose_table};

    const auto page = read(b);
    ASSERT_TRUE(page.has_value()) << page.error();
    const auto& objects = page->objects;
    ASSERT_EQ(objects.size(), 8u);
    EXPECT_EQ(std::get<Outline>(objects[0].value).id, BODY);
    EXPECT_EQ(std::get<ink::Ink>(objects[1].value).id, drawing);
    EXPECT_EQ(std::get<Image>(objects[2].value).id, picture);
    EXPECT_EQ(std::get<Unsupported>(objects[3].value), (Unsupported{loose_text, 0x0006000E, {}}));
    EXPECT_EQ(std::get<Title>(objects[4].value).outlines.at(0).id, TITLE_OUTLINE);
    EXPECT_EQ(std::get<Attachment>(objects[5].value).filename, "report.pdf");
    const auto& title = std::get<Title>(objects[6].value);
    ASSERT_EQ(title.outlines.size(), 1u);
    EXPECT_EQ(title.outlines[0].id, EXTRA);
    document::Layout placed;
    placed.x = 2.0F;
    EXPECT_EQ(std::get<Unsupported>(objects[7].value),
              (Unsupported{loose_table, 0x00060022, placed}));
    ASSERT_EQ(page->definitions.size(), 1u);
    EXPECT_TRUE(page->definitions.at(tag).kind.is<Kind::TagDefinition>());
}

TEST(PageReader, DateOutlinesPerTitleArea) {
    ElementRevision b = sample();
    add_outline(b);
    const ExGuid second_title = id(20), loose = id(21), loose_para = id(22), loose_text = id(23);
    b.mark(TITLE_OUTLINE, property::IS_TITLE_DATE_TRUE);
    b.title(second_title, {EXTRA});
    b.mark(EXTRA, property::IS_TITLE_DATE_TRUE);
    b.outline(loose, {loose_para});
    b.paragraph(loose_para, {loose_text});
    b.text(loose_text, "outside");
    b.mark(loose, property::IS_TITLE_DATE_TRUE);
    b.at(PAGE).structure = {TITLE, second_title};
    b.at(PAGE).children = {BODY, loose};

    const auto page = read(b);
    ASSERT_TRUE(page.has_value()) << page.error();
    ASSERT_EQ(page->objects.size(), 4u);
    EXPECT_EQ(std::get<Outline>(page->objects[1].value).id, loose);
    EXPECT_EQ(std::get<Title>(page->objects[2].value).date, TITLE_OUTLINE);
    EXPECT_EQ(std::get<Title>(page->objects[3].value).date, EXTRA);
}

TEST(PageReader, OutlineTitleMarkWidthAndFields) {
    ElementRevision b = sample();
    add_outline(b);
    const ExGuid second = id(20), second_text = id(21), grandchild = id(22),
                 grandchild_text = id(23);
    b.at(PAGE).children = {BODY, EXTRA};
    // The mark on the outline's second child makes a title outline.
    b.at(BODY).children.push_back(second);
    b.paragraph(second, {second_text});
    b.text(second_text, "2");
    b.mark(second, property::IS_TITLE_TEXT_TRUE);
    // A mark one level further down does not.
    b.at(EXTRA_PARA).children = {grandchild};
    b.paragraph(grandchild, {grandchild_text});
    b.text(grandchild_text, "3");
    b.mark(grandchild, property::IS_TITLE_TEXT_TRUE);
    b.mark(TITLE_OUTLINE, property::IS_TITLE_TEXT_TRUE);
    b.f32(EXTRA, property::LAYOUT_MINIMUM_OUTLINE_WIDTH, 0.5F);
    b.f32(TITLE_OUTLINE, property::LAYOUT_MINIMUM_OUTLINE_WIDTH,
          std::numeric_limits<float>::denorm_min());
    b.at(EXTRA).kind.get<Kind::Outline>()->indents = {18.0F, 36.0F};
    b.at(EXTRA).layout.edit().max_width = 300.0F;
    b.at(EXTRA).format.edit().font = "Georgia";

    const auto page = read(b);
    ASSERT_TRUE(page.has_value()) << page.error();
    const auto& body = std::get<Outline>(page->objects[0].value);
    const auto& extra = std::get<Outline>(page->objects[1].value);
    const auto& title = std::get<Title>(page->objects[2].value).outlines.at(0);
    EXPECT_TRUE(body.title);
    EXPECT_FALSE(extra.title);
    EXPECT_TRUE(title.title);
    EXPECT_EQ(body.min_width, std::nullopt);
    EXPECT_EQ(extra.min_width, 18.0F);
    EXPECT_GT(title.min_width.value_or(0.0F), 0.0F);
    EXPECT_EQ(extra.indents, (std::vector<float>{18.0F, 36.0F}));
    EXPECT_EQ(extra.layout.max_width, 300.0F);
    ASSERT_EQ(extra.paragraphs.size(), 2u);
    // The outline's own format is the context of its paragraphs.
    EXPECT_EQ(extra.paragraphs[1].format->font, "Georgia");
    EXPECT_EQ(extra.paragraphs[1].parent, EXTRA_PARA);
}

// A child four levels deep under the body's paragraph, through a group of level 2 or by its own
// indent of 3: the levels and parents read alike, and only the record of the group tells them
// apart, in the model, in its JSON and in a copy.
TEST(PageReader, OutlineGroupsStayApartFromIndentsThroughJsonAndCopies) {
    const ExGuid child = id(20), child_text = id(21), group = id(22);
    const auto built = [&](bool grouped) {
        ElementRevision b = sample();
        b.at(BODY_PARA).level = 1;
        b.paragraph(child, {child_text}).level = grouped ? 1 : 3;
        b.text(child_text, "child");
        if (grouped) {
            auto& g = b.add(group, Kind::OutlineGroup{});
            g.children = {child};
            g.level = 2;
            b.at(BODY_PARA).children = {group};
        } else {
            b.at(BODY_PARA).children = {child};
        }
        return read(b);
    };
    const auto grouped = built(true);
    const auto indented = built(false);
    ASSERT_TRUE(grouped.has_value()) << grouped.error();
    ASSERT_TRUE(indented.has_value()) << indented.error();
    // The one outline outside the title area.
    const auto body = [](const Page& page) -> const Outline& {
        for (const auto& object : page.objects) {
            if (const auto* outline = std::get_if<Outline>(&object.value)) return *outline;
        }
        throw std::logic_error("no body outline");
    };
    const Outline& held = body(*grouped);
    const Outline& own = body(*indented);
    ASSERT_EQ(held.id, BODY);
    ASSERT_EQ(held.paragraphs.size(), 2u);
    EXPECT_EQ(held.paragraphs, own.paragraphs);
    EXPECT_EQ(held.paragraphs[1].parent, BODY_PARA);
    EXPECT_EQ(held.paragraphs[1].level, 4u);
    EXPECT_EQ(held.grouped, (std::vector<ExGuid>{child}));
    EXPECT_TRUE(own.grouped.empty());
    EXPECT_NE(*grouped, *indented);

    const auto text_of = [](const Page& page) {
        const auto bytes = json::write_text([&](json::Writer& out) { page.serialize(out); });
        EXPECT_TRUE(bytes.has_value());
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    const auto read_page = [](auto& in) { return Page::deserialize(in); };
    const std::string held_text = text_of(*grouped);
    const std::string own_text = text_of(*indented);
    const std::string member = ",\"grouped\":[\"" + child.to_string() + "\"]";
    // The page without groups writes what it wrote before groups were kept: no member at all.
    EXPECT_EQ(own_text.find("grouped"), std::string::npos);
    const auto at = held_text.find(member);
    ASSERT_NE(at, std::string::npos) << held_text;
    EXPECT_EQ(std::string(held_text).erase(at, member.size()), own_text);
    const auto held_back = json::read_text(held_text, read_page);
    ASSERT_TRUE(held_back.has_value()) << held_back.error();
    EXPECT_EQ(*held_back, *grouped);
    const auto own_back = json::read_text(own_text, read_page);
    ASSERT_TRUE(own_back.has_value()) << own_back.error();
    EXPECT_EQ(*own_back, *indented);

    std::vector<ExGuid> ids;
    const auto refused = grouped->copy_with(ids);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Outline groups cannot be copied");
    const auto copy = indented->copy_with(ids);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    const Outline& copied = body(*copy);
    EXPECT_NE(copied.paragraphs[1].id, child);
    EXPECT_EQ(copied.paragraphs[1].parent, copied.paragraphs[0].id);
    EXPECT_EQ(copied.paragraphs[1].level, 4u);
}

}  // namespace
}  // namespace onestore::page
