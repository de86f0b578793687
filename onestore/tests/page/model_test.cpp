/*
 * Pins how the page model behaves as a value: when pages are equal, how definitions are kept and
 * ordered, what a copy shares with its source, and how an unsupported object prints. `rich_page`
 * builds the same page on each call, and the accessors after it reach its objects by fixed
 * position. A test builds two such pages or copies one, changes a field through an accessor and
 * compares. Payloads follow rules of their own: copies share the buffers, and the bytes of
 * pictures and attached files take no part in equality.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/page/page.hpp"
#include "onestore/tests/support/revision_builder.hpp"

namespace onestore::page {
namespace {

using document::Format;
using document::Kind;
using testing::exguid_of;

// Each constant has a number of its own, so giving one object the id of another, as a case below
// does with CELL_PICTURE, is sure to change it.
const ExGuid TITLE = exguid_of(1);
const ExGuid TITLE_OUTLINE = exguid_of(2);
const ExGuid OUTLINE = exguid_of(3);
const ExGuid P1 = exguid_of(4);
const ExGuid TEXT = exguid_of(5);
const ExGuid P2 = exguid_of(6);
const ExGuid TABLE = exguid_of(7);
const ExGuid ROW = exguid_of(8);
const ExGuid CELL = exguid_of(9);
const ExGuid CELL_PARAGRAPH = exguid_of(10);
const ExGuid CELL_PICTURE = exguid_of(11);
const ExGuid PICTURE = exguid_of(12);
const ExGuid ATTACHMENT = exguid_of(13);
const ExGuid UNSUPPORTED = exguid_of(14);
const ExGuid LIST_A = exguid_of(15);
const ExGuid LIST_B = exguid_of(16);
const ExGuid TAG = exguid_of(17);
const ExGuid STYLE = exguid_of(18);
const ExGuid DRAWING = exguid_of(19);
const ExGuid STROKE = exguid_of(20);

// Two calls with the same bytes give separate buffers, so pages built apart share none; only
// copying a page does that.
Payload buffer(std::vector<std::uint8_t> bytes) {
    return own_payload(std::move(bytes));
}

// Reads through the pointer, so the payload must not be null.
std::vector<std::uint8_t> contents(const Payload& payload) {
    return {payload->begin(), payload->end()};
}

// The page holds two pictures, one as an object of its own and one in a table cell. They differ
// only in id.
Image picture(const ExGuid& id) {
    Image image;
    image.id = id;
    image.size = Size{10.0f, 20.0f};
    image.bytes = buffer({1, 2, 3});
    image.display = buffer({4, 5});
    image.alt = "a cat";
    return image;
}

Attachment attachment() {
    Attachment file;
    file.id = ATTACHMENT;
    file.filename = "report.docx";
    file.bytes = buffer({6, 7, 8, 9});
    file.preview = buffer({10});
    return file;
}

ink::Ink drawing() {
    ink::InkStroke stroke;
    stroke.id = STROKE;
    stroke.points = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    stroke.width = 0.5f;
    ink::Ink ink;
    ink.id = DRAWING;
    ink.strokes = {stroke};
    return ink;
}

PageParagraph paragraph(const ExGuid& id, ParagraphContent::Value content) {
    PageParagraph out;
    out.id = id;
    out.content.value = std::move(content);
    return out;
}

// A page that holds one of everything, so that each rule can be tried where it applies.
Page rich_page() {
    Page page;
    // The accented letter is the single character U+00E9. An equality case below writes it as e
    // with a combining accent, which looks the same but has other bytes.
    page.title = "Caf\xC3\xA9";
    page.identity = testing::guid_of(30);
    page.created = 132000000000000000ULL;
    // The top byte is zero so that a case can set it to 0xFF and change nothing else.
    page.color = 0x00FFEEDD;
    page.rule_lines = RuleLines{1.0f, 0x00112233, MarginLine{0x00445566}};

    Title title;
    title.id = TITLE;
    // Refers by id to the outline that is put into this same title just below.
    title.date = TITLE_OUTLINE;
    Outline title_outline;
    title_outline.id = TITLE_OUTLINE;
    title_outline.title = true;
    title.outlines.push_back(title_outline);

    Format bold;
    bold.bold = true;
    PageParagraph p1 =
        paragraph(P1, TextObject{TEXT, std::nullopt, text::Paragraph::create("hello", bold), {}});
    p1.lists = {LIST_A, LIST_B};
    p1.style = STYLE;

    TableCell cell;
    cell.id = CELL;
    cell.shading = 0x00FF0000;
    cell.paragraphs.push_back(paragraph(CELL_PARAGRAPH, picture(CELL_PICTURE)));
    Table table;
    table.id = TABLE;
    table.columns = {TableColumn{72.0f, false}};
    table.rows = {TableRow{ROW, {cell}}};
    table.borders = true;
    // A table holds cells that hold paragraphs again, so the content keeps it in a box. Copying a
    // page has to copy what is in the box, not the pointer.
    PageParagraph p2 = paragraph(P2, ParagraphContent::TableBox(std::move(table)));
    // Nesting is told by parent id and level. In the outline both paragraphs stand side by side in
    // one flat list.
    p2.parent = P1;
    p2.level = 1;

    Outline outline;
    outline.id = OUTLINE;
    outline.paragraphs = {p1, p2};

    // The order is fixed: title 0, outline 1, picture 2, attachment 3, unsupported object 4,
    // drawing 5. The accessors below and several cases use these positions, so a new object
    // belongs at the end.
    page.objects = {PageObject{title},
                    PageObject{outline},
                    PageObject{picture(PICTURE)},
                    PageObject{attachment()},
                    PageObject{Unsupported{UNSUPPORTED, 0x00060035, {}}},
                    PageObject{drawing()}};
    page.definitions.emplace(LIST_A, Definition{Kind::List{}, {}});
    page.definitions.emplace(LIST_B, Definition{Kind::List{}, {}});
    // No object in the page refers to this definition, so a case can change its kind and alter
    // nothing but the map.
    page.definitions.emplace(TAG, Definition{Kind::TagDefinition{}, {}});
    page.definitions.emplace(STYLE, Definition{Kind::Style{"Heading 1", std::nullopt}, {}});
    return page;
}

// Returns a reference into the page, so a change made through it changes the page itself. If the
// position holds another type, std::get throws and the test fails at once.
Outline& outline_of(Page& page) {
    return std::get<Outline>(page.objects.at(1).value);
}
Image& picture_of(Page& page) {
    return std::get<Image>(page.objects.at(2).value);
}
Attachment& attachment_of(Page& page) {
    return std::get<Attachment>(page.objects.at(3).value);
}
ink::Ink& drawing_of(Page& page) {
    return std::get<ink::Ink>(page.objects.at(5).value);
}
// The table is in the outline's second paragraph, P2. The picture in the cell is reached through
// this function in turn.
Table& table_of(Page& page) {
    return *outline_of(page).paragraphs.at(1).content.table();
}
Image& cell_picture_of(Page& page) {
    return table_of(page).rows.at(0).cells.at(0).paragraphs.at(0).content.get<Image>();
}

// Two pages built alike, each then changed by its own function.
struct Equality {
    const char* name;
    // One change is often enough. Where a case needs both sides in a state rich_page does not
    // have, such as colour absent against colour 0, each function changes its own page.
    std::function<void(Page&)> first;
    std::function<void(Page&)> second;
    bool equal;
};

TEST(PageModelEquality, FollowsTheRulesOfEveryField) {
    // Floats compare by IEEE rules: NaN is unequal even to itself, and 0.0 equals -0.0. The NaN
    // cases therefore make the same change to both pages and still expect them to differ.
    // Comparing bits would turn both results round.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto none = [](Page&) {};
    const auto nan_margin = [nan](Page& p) { p.margin_origin.x = nan; };
    const auto nan_format = [nan](Page& p) {
        outline_of(p).paragraphs.at(0).format.edit().space_before = nan;
    };
    const auto nan_point = [nan](Page& p) { drawing_of(p).strokes.at(0).points.at(0).x = nan; };
    // The same definitions as rich_page, entered in the order given.
    const auto refill = [](std::vector<ExGuid> order) {
        // The order is captured by value because the returned function runs after this call has
        // ended.
        return [order](Page& p) {
            // The entries are copied out before the map is cleared, then put back one by one. The
            // order has to name all four ids, or the page would lose a definition.
            const auto all = p.definitions;
            p.definitions.clear();
            for (const auto& id : order) p.definitions.emplace(id, all.at(id));
        };
    };
    const std::vector<Equality> cases{
        {"two pages built alike", none, none, true},
        {"a NaN margin is unequal even to the same value", nan_margin, nan_margin, false},
        {"0.0 equals -0.0", [](Page& p) { p.margin_origin.x = 0.0f; },
         [](Page& p) { p.margin_origin.x = -0.0f; }, true},
        {"colour absent differs from colour 0", [](Page& p) { p.color.reset(); },
         [](Page& p) { p.color = 0; }, false},
        {"created absent differs from created 0", [](Page& p) { p.created.reset(); },
         [](Page& p) { p.created = 0; }, false},
        {"colours that differ only in the top byte", none,
         [](Page& p) { p.color = 0xFF000000 | *p.color; }, false},
        {"rule-line colours that differ only in the top byte", none,
         [](Page& p) { p.rule_lines->color |= 0xFF000000; }, false},
        {"a margin line and a grid of the same colour", none,
         [](Page& p) {
             // The colour is the one the margin line has in rich_page, so a comparison that looked
             // at colour alone would call the two equal.
             p.rule_lines->vertical = Grid{0.0f, 0x00445566};
         },
         false},
        {"rule lines absent", none, [](Page& p) { p.rule_lines.reset(); }, false},
        {"titles compare bytes, not characters", none, [](Page& p) { p.title = "Cafe\xCC\x81"; },
         false},
        {"identities that differ only in the number", none,
         [](Page& p) { outline_of(p).id.n += 1; }, false},
        {"lists [a, b] and [b, a]", none,
         [](Page& p) {
             // rich_page has the same two ids the other way round, so a comparison that ignored
             // order would miss this.
             outline_of(p).paragraphs.at(0).lists = {LIST_B, LIST_A};
         },
         false},
        {"a NaN in a paragraph format", nan_format, nan_format, false},
        {"rich text spans", none,
         [](Page& p) {
             auto& text = std::get<TextObject>(outline_of(p).paragraphs.at(0).content.value).text;
             // The text stays "hello"; only the format of its span changes, from bold to not bold.
             text.spans.front().format.edit().bold = false;
         },
         false},
        {"borders absent differs from borders false", [](Page& p) { table_of(p).borders.reset(); },
         [](Page& p) { table_of(p).borders = false; }, false},
        {"cell shading absent differs from 0", none,
         [](Page& p) { table_of(p).rows.at(0).cells.at(0).shading = 0; }, false},
        {"a table's column lock", none, [](Page& p) { table_of(p).columns.at(0).locked = true; },
         false},
        {"pictures that differ only in bytes", none,
         [](Page& p) {
             // Neither the bytes nor the shown raster counts in equality, so even a buffer of
             // another length leaves the pictures equal. Id, size and alternative text do count,
             // as the cases that follow show.
             picture_of(p).bytes = buffer({9, 9});
         },
         true},
        {"pictures that differ only in the shown raster", none,
         [](Page& p) { picture_of(p).display.reset(); }, true},
        {"pictures that differ in alternative text", none,
         [](Page& p) { picture_of(p).alt = "a dog"; }, false},
        {"pictures that differ in identity", none, [](Page& p) { picture_of(p).id = CELL_PICTURE; },
         false},
        {"pictures in a table cell that differ only in bytes", none,
         [](Page& p) { cell_picture_of(p).bytes = buffer({}); }, true},
        {"pictures in a table cell that differ in size", none,
         [](Page& p) { cell_picture_of(p).size.reset(); }, false},
        {"attached files that differ only in bytes", none,
         [](Page& p) { attachment_of(p).bytes = buffer({0}); }, true},
        {"attached files that differ only in the preview", none,
         [](Page& p) { attachment_of(p).preview.reset(); }, true},
        {"attached files that differ in name", none,
         [](Page& p) { attachment_of(p).filename = "report.doc"; }, false},
        {"an unsupported object's type number", none,
         [](Page& p) { std::get<Unsupported>(p.objects.at(4).value).jcid += 1; }, false},
        {"another variant with the same identity", none,
         [](Page& p) {
             // The outline takes over the id of the object it replaces, so the type held is what
             // must make the pages differ.
             Outline outline;
             outline.id = UNSUPPORTED;
             p.objects.at(4).value = outline;
         },
         false},
        {"drawings whose strokes differ in one point", none,
         [](Page& p) { drawing_of(p).strokes.at(0).points.at(1).y = 4.5f; }, false},
        {"drawings with a NaN point", nan_point, nan_point, false},
        {"objects in another order", none,
         [](Page& p) { std::swap(p.objects.at(2), p.objects.at(3)); }, false},
        {"definitions filled in another order", refill({TAG, STYLE, LIST_B, LIST_A}),
         refill({LIST_A, STYLE, LIST_B, TAG}), true},
        {"a definition's kind", none,
         [](Page& p) {
             p.definitions.at(TAG) = Definition{Kind::List{}, {}};
         },
         false},
    };
    for (const auto& c : cases) {
        // Both pages are built afresh for each case, so no change carries over into the next.
        Page a = rich_page();
        Page b = rich_page();
        c.first(a);
        c.second(b);
        // Inequality must be the exact opposite of equality, and swapping the operands must not
        // change the answer.
        EXPECT_EQ(a == b, c.equal) << c.name;
        EXPECT_EQ(a != b, !c.equal) << c.name;
        EXPECT_EQ(b == a, c.equal) << c.name;
    }
}

TEST(PageModelEquality, DefinitionsIterateInIdentityOrder) {
    // GUID bytes compared unsigned, then the number; not the order of insertion.
    const ExGuid first{Guid{0x01, 0xFF}, 9};
    const ExGuid second{Guid{0x02}, 0};
    const ExGuid third{Guid{0x02}, 1};
    // As a signed byte 0x80 would be negative and sort before all the others, so its place at the
    // end proves the unsigned comparison.
    const ExGuid last{Guid{0x80}, 0};
    Page page;
    // The GUID decides before the number: `first` has number 9 but byte 0x01, so it precedes
    // `second` with number 0 and byte 0x02. The second and third share a GUID, and there the
    // numbers 0 and 1 decide.
    for (const auto& id : {last, third, first, second}) page.definitions.emplace(id, Definition{});
    std::vector<ExGuid> order;
    for (const auto& [id, definition] : page.definitions) order.push_back(id);
    EXPECT_EQ(order, (std::vector<ExGuid>{first, second, third, last}));
}

// The definitions behave as the map they stand for: one entry per identity, the first kept by an
// insertion, the last by an assignment.
TEST(PageModelEquality, DefinitionsKeepOneEntryPerIdentity) {
    const Definition list{Kind::List{}, {}};
    const Definition tag{Kind::TagDefinition{}, {}};
    const Definition style{Kind::Style{"Heading 1", std::nullopt}, {}};
    // LIST_B is given twice. The first entry stays, which leaves two entries with `list` under
    // LIST_B, and LIST_A comes first in spite of being given later.
    Definitions definitions{{LIST_B, list}, {LIST_A, list}, {LIST_B, tag}};
    ASSERT_EQ(definitions.size(), 2U);
    EXPECT_EQ(definitions.at(LIST_B), list);
    EXPECT_EQ(definitions.begin()->first, LIST_A);

    EXPECT_FALSE(definitions.try_emplace(LIST_A, tag).second);
    EXPECT_EQ(definitions.at(LIST_A), list);
    // False means only that no new entry was made; unlike try_emplace above, the call still
    // replaces the value.
    EXPECT_FALSE(definitions.insert_or_assign(LIST_A, tag).second);
    EXPECT_EQ(definitions.at(LIST_A), tag);
    definitions[STYLE] = style;
    EXPECT_EQ(definitions.at(STYLE), style);
    EXPECT_EQ(definitions.count(STYLE), 1U);

    EXPECT_EQ(definitions.erase(LIST_B), 1U);
    // Erasing an identity that is already gone is no error and reports zero entries removed.
    EXPECT_EQ(definitions.erase(LIST_B), 0U);
    EXPECT_FALSE(definitions.contains(LIST_B));
    EXPECT_EQ(definitions.find(LIST_B), definitions.end());
    EXPECT_THROW(static_cast<void>(definitions.at(LIST_B)), std::out_of_range);
    // The two entries left are listed here against identity order, since the order of building
    // must not matter.
    EXPECT_EQ(definitions, (Definitions{{STYLE, style}, {LIST_A, tag}}));
}

TEST(PageModelEquality, AnEmptyPageIsAValue) {
    const Page page;
    EXPECT_EQ(page.title, "");
    EXPECT_TRUE(page.objects.empty());
    EXPECT_TRUE(page.definitions.empty());
    // Comparing bits pins the exact floats, 36.0 and the one nearest to 14.4, which has no exact
    // binary form.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(page.margin_origin.x), 0x42100000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(page.margin_origin.y), 0x41666667u);
    const Page copy = page;
    EXPECT_EQ(copy, page);
}

TEST(PageModelCopy, SharesPayloadBuffersAndCopiesEverythingElse) {
    Page original = rich_page();
    Page copy = original;
    ASSERT_EQ(copy, original);

    const std::vector<std::pair<const Payload*, const Payload*>> shared{
        {&picture_of(copy).bytes, &picture_of(original).bytes},
        {&picture_of(copy).display, &picture_of(original).display},
        {&attachment_of(copy).bytes, &attachment_of(original).bytes},
        {&attachment_of(copy).preview, &attachment_of(original).preview},
        {&cell_picture_of(copy).bytes, &cell_picture_of(original).bytes},
    };
    for (const auto& [in_copy, in_original] : shared) {
        // Two null pointers would also compare equal below, so each buffer has to exist first.
        ASSERT_NE(*in_original, nullptr);
        EXPECT_EQ(in_copy->get(), in_original->get());
        // One owner is the original and the other the copy. A payload kept anywhere else in this
        // test would raise the count.
        EXPECT_EQ(in_original->use_count(), 2);
    }

    // The copy's table is its own: boxed tables copy deeply.
    EXPECT_NE(&table_of(copy), &table_of(original));
    // The change goes through the copy's table, and the original must keep its shading. A shared
    // table would lose it in both.
    table_of(copy).rows.at(0).cells.at(0).shading.reset();
    EXPECT_EQ(table_of(original).rows.at(0).cells.at(0).shading, 0x00FF0000u);
    EXPECT_NE(copy, original);
}

TEST(PageModelCopy, AnotherBufferInTheCopyLeavesTheOriginalAlone) {
    Page original = rich_page();
    Page copy = original;
    // Holds the original's buffer so that the check below can compare the pointer itself as well
    // as the bytes.
    const Payload before = picture_of(original).bytes;

    // Puts another buffer in place and does not write into the shared one. The reset on the next
    // line likewise drops only the copy's hold on its buffer.
    picture_of(copy).bytes = buffer({42});
    cell_picture_of(copy).bytes.reset();
    EXPECT_EQ(picture_of(original).bytes, before);
    EXPECT_EQ(contents(picture_of(original).bytes), (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_NE(cell_picture_of(original).bytes, nullptr);
    EXPECT_EQ(contents(cell_picture_of(original).bytes), (std::vector<std::uint8_t>{1, 2, 3}));
    // Bytes take no part in equality.
    EXPECT_EQ(copy, original);
}

TEST(UnsupportedText, NamesTheTypeThenIdJcidAndLayout) {
    document::Layout layout;
    layout.x = 1.5f;
    layout.width_set_by_user = true;
    const Unsupported object{exguid_of(3, 7), 0x00060035, layout};
    // The type number prints in decimal: 0x00060035 is 6 * 65536 + 53 = 393269.
    const std::string expected = "Unsupported { id: " + exguid_of(3, 7).debug() +
                                 ", jcid: 393269, layout: " + layout.debug() + " }";
    EXPECT_EQ(object.debug(), expected);
    std::ostringstream printed;
    printed << object;
    EXPECT_EQ(printed.str(), expected);

    // A fingerprint: objects that differ in any field print differently.
    Unsupported moved = object;
    // y was not set above, so setting it even to zero must show in the text.
    moved.layout.y = 0.0f;
    Unsupported renumbered = object;
    renumbered.id.n = 8;
    Unsupported retyped = object;
    retyped.jcid = 0x00060036;
    for (const auto& other : {moved, renumbered, retyped}) {
        EXPECT_NE(other.debug(), object.debug());
    }
}

}  // namespace
}  // namespace onestore::page
