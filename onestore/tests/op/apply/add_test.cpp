// New outlines added to a small page: written paragraph by paragraph, regrouped to the levels
// asked for, sized, indented and placed as the page model says; refusals leave the section as it
// was, also those that come after the first writes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;

// Identities in these cases are fixed numbers kept apart by range: the outline is 100, paragraphs
// and texts start at 110, table parts at 130 and other page objects at 140. A refusal case that
// reuses 100 for a title is no clash, because it opens its own section.
const ExGuid NEW_OUTLINE = testing::exguid_of(100);
// Paragraph `i` and its text.
ExGuid paragraph_id(int i) {
    // Paragraphs take even numbers and their texts the odd ones beside them, so paragraph 5 is 120
    // with text 121. From index 10 on they would run into the table's 130 to 132, and past 72 the
    // cast to a byte wraps around.
    return testing::exguid_of(static_cast<std::uint8_t>(110 + 2 * i));
}
ExGuid text_id(int i) {
    return testing::exguid_of(static_cast<std::uint8_t>(111 + 2 * i));
}

// The level is the one the page reads back, not a depth within the outline: on this page 2 means
// directly in the outline. Without a parent the paragraph hangs from the outline itself, whatever
// its level.
page::PageParagraph fresh(int i, std::uint32_t level, std::optional<ExGuid> parent = {}) {
    return text_paragraph(paragraph_id(i), text_id(i), level, parent,
                          page::text::Paragraph::create("added " + std::to_string(i), {}));
}

// Both coordinates are set because an outline lacking one is refused. Width and indents stay
// unset, so a case that leaves them alone gets the defaults of a new outline.
page::Outline outline_of(std::vector<page::PageParagraph> paragraphs) {
    page::Outline out;
    out.id = NEW_OUTLINE;
    out.layout.x = 72.0F;
    out.layout.y = 288.0F;
    out.paragraphs = std::move(paragraphs);
    return out;
}

// Without an anchor the outline goes to the end of the page's children; with one it goes directly
// before that object.
PageOp::Value add(page::Outline outline, std::optional<ExGuid> before = std::nullopt) {
    return PageOp::Add{page::PageObject{std::move(outline)}, before};
}

// As OneNote writes them: child levels of 1, so that a paragraph directly in an outline reads at
// level 2, and the title listed apart from the page's other objects, so that it reads last.
std::vector<std::uint8_t> onenote_page() {
    // The stored child levels matter to the expected numbers: the outline reads at level 1 and its
    // paragraphs at 2, which is why the cases below start their paragraphs at 2.
    return page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
        // The title is left out of this list and put in the structure list below. An object added
        // without an anchor is therefore the last entry here, though the title still reads after
        // it.
        set_prop(objects, PAGE, doc::refs(CHILDREN, {OUTLINE, OUTLINE_B}));
        set_prop(objects, PAGE, doc::refs(property::STRUCTURE_ELEMENT_CHILD_NODES, {TITLE}));
    });
}

// The property is fetched as 32 raw bits and copied into a float, since converting the integer by
// value would give a different number. A missing property fails the expectation but does not stop
// the test; the caller then compares against 0.
float stored_f32(section::Section& section, const ExGuid& id, std::uint32_t property) {
    const auto bits = stored_u32(section, id, property);
    EXPECT_TRUE(bits.has_value());
    float out = 0;
    const std::uint32_t value = bits.value_or(0);
    std::memcpy(&out, &value, 4);
    return out;
}

page::Payload payload(std::vector<std::uint8_t> bytes) {
    // The bytes move into a shared vector that is handed over both as the owner and as the data,
    // so the payload does not point into this function's argument, which is gone on return.
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return page::share_payload(owner, *owner);
}

// A PNG picture, a text file and a drawing of one stroke, placed on the page.
page::Image new_picture() {
    // The identity is the same on every call, so two of these cannot go into one section. Both
    // coordinates are set, as a page-level picture without a position is refused.
    page::Image image;
    image.id = testing::exguid_of(140);
    image.bytes = payload({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 7, 7, 7});
    image.layout.x = 36.0F;
    image.layout.y = 72.0F;
    return image;
}
page::Attachment new_file() {
    page::Attachment file;
    file.id = testing::exguid_of(141);
    file.filename = std::string("notes.txt");
    file.bytes = payload({'n', 'o', 't', 'e', 's'});
    file.layout.x = 72.0F;
    file.layout.y = 36.0F;
    return file;
}

page::ink::Ink new_drawing() {
    // The stroke has an identity of its own, 143, beside the drawing's 142, as both must be new to
    // the section.
    page::ink::InkStroke pen;
    pen.id = testing::exguid_of(143);
    pen.points = {{10, 10}, {40, 25}, {72, 36}};
    pen.width = 2.0F;
    pen.height = 2.0F;
    pen.color = 0x00336699U;
    page::ink::Ink ink;
    ink.id = testing::exguid_of(142);
    ink.strokes = {pen};
    ink.layout.x = 108.0F;
    ink.layout.y = 144.0F;
    return ink;
}

PageOp::Value add_object(page::PageObject::Value value, std::optional<ExGuid> before = {}) {
    return PageOp::Add{page::PageObject{std::move(value)}, before};
}

TEST(OpApplyAdd, PicturesFilesAndDrawingsAgreeWithThePageModel) {
    const auto image = onenote_page();
    // The case with two ops checks that anchors are resolved against the page as earlier ops left
    // it: the picture's anchor is the file added just before. Calling new_file() again for its id
    // works because that id is fixed.
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
    } cases[] = {
        {"a picture at the end", {add_object(new_picture())}},
        {"a picture before the second outline", {add_object(new_picture(), OUTLINE_B)}},
        {"a file at the end", {add_object(new_file())}},
        {"a file before the first outline, then a picture before the file",
         {add_object(new_file(), OUTLINE), add_object(new_picture(), new_file().id)}},
        {"a drawing at the end", {add_object(new_drawing())}},
        {"a drawing before the first outline", {add_object(new_drawing(), OUTLINE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, std::nullopt);
    }
}

TEST(OpApplyAdd, NewOutlinesAgreeWithThePageModel) {
    const auto image = onenote_page();
    // Width, the user's flag and the indents are set together here; the two outlines after it set
    // a width without the flag.
    page::Outline sized = outline_of({fresh(0, 2)});
    sized.layout.max_width = 300.0F;
    sized.layout.width_set_by_user = true;
    sized.indents = std::vector<float>{9.0F, 0.0F, 18.0F, 18.0F};
    // 468 points is the width a new outline gets anyway, 13 units of 36 points, so asking for it
    // should read the same as asking for none.
    page::Outline made_size = outline_of({fresh(0, 2)});
    made_size.layout.max_width = 468.0F;
    page::Outline wide = outline_of({fresh(0, 2)});
    wide.layout.max_width = 500.0F;
    page::Table table;
    table.id = testing::exguid_of(130);
    table.columns = {{72.0F, false}};
    table.borders = false;
    page::TableCell cell;
    // The cell's paragraph uses index 5 to keep its identities, 120 and 121, clear of the
    // outline's own paragraphs. Its level is 2 although it sits inside a table.
    cell.id = testing::exguid_of(132);
    cell.paragraphs.push_back(fresh(5, 2));
    table.rows.push_back(page::TableRow{testing::exguid_of(131), {std::move(cell)}});
    // A text paragraph is built first and its content then replaced by the table, so paragraph 112
    // stays while text 113 never reaches the op.
    page::PageParagraph holding = fresh(1, 2);
    holding.content.value = page::ParagraphContent::TableBox(std::move(table));
    // The nested case has levels 2, 3, 5, 4, 2. The grandchild skips level 4, and the fourth
    // paragraph names no parent yet sits at 4, so levels and parents are tested apart. In the last
    // case the second op inserts at the empty range 0 to 0 of a text the first op made, giving
    // "Now added 0".
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
    } cases[] = {
        {"one paragraph directly in the outline", {add(outline_of({fresh(0, 2)}))}},
        {"one paragraph a level deeper", {add(outline_of({fresh(0, 3)}))}},
        {"a child, a grandchild two below and a deeper sibling",
         {add(outline_of({fresh(0, 2), fresh(1, 3, paragraph_id(0)), fresh(2, 5, paragraph_id(1)),
                          fresh(3, 4), fresh(4, 2)}))}},
        {"before the first outline", {add(outline_of({fresh(0, 2), fresh(1, 2)}), OUTLINE)}},
        {"before the title", {add(outline_of({fresh(0, 2)}), TITLE)}},
        {"sized by the user with its own indents", {add(sized)}},
        {"as wide as a new outline is made", {add(made_size)}},
        {"wider, not set by the user", {add(wide)}},
        {"holding a table", {add(outline_of({fresh(0, 2), holding}))}},
        {"added, then edited like any outline",
         {add(outline_of({fresh(0, 2)})), PageOp::Text{text_id(0), {0, 0}, "Now "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, std::nullopt);
    }
}

TEST(OpApplyAdd, StoredSizeIndentsAndOrder) {
    const auto image = onenote_page();
    {
        // Checks the stored properties directly, where the cases above compare with the page
        // model.
        page::Outline sized = outline_of({fresh(0, 2)});
        sized.layout.max_width = 300.0F;
        sized.layout.width_set_by_user = true;
        sized.indents = std::vector<float>{9.0F, 0.0F, 18.0F, 18.0F};
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({add(sized, OUTLINE_B)})).has_value());
        // Widths are given in points and stored in units of 36 points, so 300 is stored as about
        // 8.33.
        EXPECT_EQ(stored_f32(*o.section, NEW_OUTLINE, property::LAYOUT_MAX_WIDTH), 300.0F / 36.0F);
        // A boolean property has no data of its own: true is the top bit of the property ID, so
        // the ID is compared and not the value.
        EXPECT_EQ(
            stored_property(*o.section, NEW_OUTLINE, property::IS_LAYOUT_SIZE_SET_BY_USER)->first,
            property::IS_LAYOUT_SIZE_SET_BY_USER | 0x80000000U);
        // The expected bytes come from the content encoder, so this checks that the indents asked
        // for were stored, not how the encoder lays them out.
        auto indents = content::measurement_bytes(sized.indents.vector(), 4);
        ASSERT_TRUE(indents.has_value());
        EXPECT_EQ(
            stored_property(*o.section, NEW_OUTLINE, property::RG_OUTLINE_INDENT_DISTANCE)->second,
            *indents);
        // Anchoring on the second outline must put the new one between the two, not at the front
        // or the end.
        const auto& children = o.element(PAGE).children;
        EXPECT_EQ(std::vector<ExGuid>(children.begin(), children.end()),
                  (std::vector<ExGuid>{OUTLINE, NEW_OUTLINE, OUTLINE_B}));
    }
    {
        // Made as a new outline is: nothing written after its first paragraph, and no groups.
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({add(outline_of({fresh(0, 2), fresh(1, 2)}))}))
                        .has_value());
        // No width was asked for, so the default of 13 units is stored, which is 468 points, and
        // the flag for a user's size is absent rather than false.
        EXPECT_EQ(stored_f32(*o.section, NEW_OUTLINE, property::LAYOUT_MAX_WIDTH), 13.0F);
        EXPECT_FALSE(stored_property(*o.section, NEW_OUTLINE, property::IS_LAYOUT_SIZE_SET_BY_USER)
                         .has_value());
        // Two paragraphs at level 2 need no grouping, so the outline lists them directly as its
        // children.
        const auto& children = o.element(NEW_OUTLINE).children;
        EXPECT_EQ(std::vector<ExGuid>(children.begin(), children.end()),
                  (std::vector<ExGuid>{paragraph_id(0), paragraph_id(1)}));
        const auto& page_children = o.element(PAGE).children;
        EXPECT_EQ(page_children.back(), NEW_OUTLINE);
    }
}

TEST(OpApplyAdd, RefusalsLeaveTheSectionAsItWas) {
    const auto image = onenote_page();
    page::Title title;
    title.id = testing::exguid_of(100);
    // Its identity stays nil. The expected refusal is about the identity and not about titles, so
    // identities are checked before the kind of object.
    page::Title nil_title;
    page::Unsupported unknown;
    unknown.id = testing::exguid_of(101);
    unknown.jcid = 0x00060099;
    page::Image unplaced;
    unplaced.id = testing::exguid_of(102);
    // Only the horizontal position is set: half a position counts as none.
    unplaced.layout.x = 10.0F;
    page::Outline unplaced_outline = outline_of({fresh(0, 2)});
    unplaced_outline.layout.y.reset();
    page::Outline styled = outline_of({fresh(0, 2), fresh(1, 2)});
    styled.paragraphs.back().style = STYLE_A;
    // The second paragraph's own identity is new and only its text's is taken, so texts inside the
    // outline must be checked as well.
    page::Outline taken = outline_of({fresh(0, 2), fresh(1, 2)});
    taken.paragraphs.back().content.get<page::TextObject>().id = T1;
    // Nothing stored has these identities; the clash is within the op itself, and the refusal
    // names the paragraph rather than its text.
    page::Outline twice = outline_of({fresh(0, 2), fresh(0, 2)});
    page::Outline narrow = outline_of({fresh(0, 2)});
    narrow.layout.max_width = 20.0F;
    page::Outline bad_indents = outline_of({fresh(0, 2)});
    bad_indents.indents = std::vector<float>(256, 9.0F);
    const auto object = [](page::PageObject::Value value) {
        return PageOp::Value{PageOp::Add{page::PageObject{std::move(value)}, std::nullopt}};
    };
    const auto unsupported = [](std::string_view s) { return OpError::unsupported(s); };
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        OpError refusal;
    } cases[] = {
        {"a title with the nil identity",
         {object(nil_title)},
         OpError::duplicate_identity(ExGuid{})},
        {"an outline named as a stored paragraph",
         {add([] {
             // P1 belongs to a stored paragraph, not an outline: identities are unique across
             // kinds of object.
             auto o = outline_of({fresh(0, 2)});
             o.id = P1;
             return o;
         }())},
         OpError::duplicate_identity(P1)},
        {"a title", {object(title)}, unsupported("Titles and unsupported objects cannot be added")},
        {"an unsupported object",
         {object(unknown)},
         unsupported("Titles and unsupported objects cannot be added")},
        {"a picture without a vertical position",
         {object(unplaced)},
         unsupported("A new page-level picture needs a position")},
        {"an outline without a vertical position",
         {add(unplaced_outline)},
         unsupported("A new outline needs a position")},
        {"an outline without paragraphs",
         {add(outline_of({}))},
         unsupported("A new outline needs a paragraph")},
        {"a styled second paragraph",
         {add(styled)},
         unsupported("Set styles, lists, tags and collapse state with their own ops")},
        {"a text named as a stored one", {add(taken)}, OpError::duplicate_identity(T1)},
        {"one paragraph named twice", {add(twice)}, OpError::duplicate_identity(paragraph_id(0))},
        {"a first paragraph under another",
         {add(outline_of({fresh(0, 2, P1)}))},
         unsupported("An outline's first paragraph has no parent")},
        {"a first paragraph at the outline's own level",
         {add(outline_of({fresh(0, 1)}))},
         unsupported("A paragraph lies deeper than its parent")},
        {"a child as deep as its parent, after the first was written",
         {add(outline_of({fresh(0, 2), fresh(1, 2, paragraph_id(0))}))},
         unsupported("A paragraph lies deeper than its parent")},
        {"a parent that is not among the outline's paragraphs",
         {add(outline_of({fresh(0, 2), fresh(1, 3, P2)}))},
         OpError::structure_changed("An inserted paragraph's parent precedes it among them")},
        {"a width below 36 points, after the paragraphs were written",
         {add(narrow)},
         unsupported("Outline width must be finite and at least 36 points")},
        {"256 indents, after the paragraphs were written",
         {add(bad_indents)},
         unsupported("A measurement array exceeds the document range")},
        {"before a paragraph, which is not on the page itself",
         {add(outline_of({fresh(0, 2)}), P1)},
         OpError::structure_changed("The anchor is not on the page")},
    };
    // What the page model refuses alike: a missing position in the writer's sentence, an identity
    // in use in its own fixed one, as it names no identity.
    const std::set<std::string_view> modelled = {
        "a title with the nil identity",
        "an outline named as a stored paragraph",
        "a picture without a vertical position",
        "an outline without a vertical position",
        "a text named as a stored one",
        "one paragraph named twice",
    };
    // Several refusals come after paragraphs were written, such as a width of 20 points or a child
    // at level 2 under a parent at level 2. A new section per case keeps one refusal from hiding
    // what another left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(image);
        // The page is read before the op is applied, so the model later judges the same starting
        // state as the writer.
        auto page = o.section->page(SPACE);
        ASSERT_TRUE(page.has_value()) << page.error();
        const auto applied = apply(*o.section, "Ann", edit_of(c.ops));
        ASSERT_FALSE(applied.has_value());
        // The whole error is compared, including the identity it names, so a refusal for another
        // reason does not pass.
        EXPECT_EQ(applied.error(), c.refusal) << applied.error();
        expect_untouched(*o.section, image);
        // The remaining refusals are the writer's own, and nothing is expected of the model for
        // them.
        if (!modelled.contains(c.name)) continue;
        // Taking just the last op is enough while each case holds a single one; a case with more
        // would need the earlier ops applied to the page first.
        const auto refused = model::apply(*page, PageOp{c.ops.back()});
        ASSERT_FALSE(refused.has_value()) << "the page model takes what the writer refuses";
        const std::string said{refused.error().message()};
        EXPECT_EQ(said, c.refusal.kind == OpError::Kind::DuplicateIdentity
                            ? "A new object's identity already exists"
                            : c.refusal.to_string());
    }
}

}  // namespace
}  // namespace onestore::op::apply
