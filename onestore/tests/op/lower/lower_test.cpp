// The page lowering's driver: the edits it refuses before comparing, what it does with an
// operation the page model refuses, and pages that come out unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/tests/op/model/builders.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// NaN is unequal to itself under ==, so cases with NaN on both sides show which fields are
// compared by value and which in another way.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Empty text stands for acceptance, which lets one string comparison cover both accepted and
// refused edits.
std::string outcome_of(const std::expected<void, OpError>& result) {
    return result ? std::string{} : result.error().to_string();
}

// The validation's verdict on the edit from `before` to `after`.
std::string validated(const Page& before, const Page& after) {
    const auto before_view = View::make(before, false);
    const auto after_view = View::make(after, false);
    // A page without a view is a mistake in the test's own data. It is reported here, and the text
    // returned below matches no expected sentence, so the views are not dereferenced when absent.
    EXPECT_TRUE(before_view && after_view);
    if (!before_view || !after_view) return "no view";
    const auto result = validate(before, after, *before_view, *after_view);
    if (!result) {
        // Checked here for all refusals at once, so the table needs to list sentences and not
        // kinds.
        EXPECT_EQ(result.error().kind, OpError::Kind::Unsupported);
    }
    return outcome_of(result);
}

// A paragraph `n` holding `content`.
template <class Content>
PageParagraph holding(std::uint32_t n, Content content) {
    // Level 1 without a parent puts the paragraph at the top of its outline; the caller decides
    // the kind of content by the type it passes.
    PageParagraph p;
    p.id = id(n);
    p.level = 1;
    p.content.value = std::move(content);
    return p;
}

PageParagraph picture_paragraph(std::uint32_t n) {
    page::Image image;
    // The content gets an identity apart from its paragraph's and clear of the small numbers used
    // on the page: paragraph 20 holds picture 1020.
    image.id = id(n + 1000);
    image.size = page::Size{10, 10};
    return holding(n, document::Box<page::Image>(image));
}

PageParagraph file_paragraph(std::uint32_t n) {
    page::Attachment file;
    file.id = id(n + 1000);
    file.filename = "a.txt";
    return holding(n, document::Box<page::Attachment>(file));
}

PageParagraph ink_paragraph(std::uint32_t n) {
    page::ink::Ink drawing;
    // The drawing has an identity but no strokes, which is enough for the identity rule tested on
    // it.
    drawing.id = id(n + 1000);
    return holding(n, document::Box<page::ink::Ink>(drawing));
}

PageParagraph unsupported_paragraph(std::uint32_t n) {
    return holding(n, page::Unsupported{id(n + 1000), 0x00060099, {}});
}

// A page with a title, an unsupported object, definitions, and an outline holding text, a 2x1
// table, a picture, a file, ink and unsupported content.
Page base_page() {
    // The order matters to the accessors below, which go by index: the title is object 0, the
    // unsupported object 1 and the outline 2.
    auto page = page_of({
        title(1, {outline_of(2, {text_paragraph(3, "Title")})}),
        PageObject{page::Unsupported{id(4), 0x00060099, {}}},
        outline(10, {text_paragraph(11, "text"),
                     table_paragraph(12,
                                     {row(13, {cell(14, {text_paragraph(15, "a")}),
                                               cell(16, {text_paragraph(17, "b")})})},
                                     2),
                     picture_paragraph(20), file_paragraph(21), ink_paragraph(22),
                     unsupported_paragraph(23)}),
    });
    // One definition of each of three kinds, because the validation treats them differently: a
    // changed style is refused, while a changed list or tag passes.
    page.definitions.emplace(id(30), onestore::testing::sample_style_definition("Heading 1"));
    page.definitions.emplace(id(31), onestore::testing::sample_list_definition());
    page.definitions.emplace(id(32), onestore::testing::sample_tag_definition());
    return page;
}

// The outline is the third object, so a change that removes or swaps objects must not use this
// accessor afterwards on the same page.
page::Outline& outline_10(Page& page) {
    return std::get<page::Outline>(page.objects.at(2).value);
}
// Indices follow base_page: 0 text, 1 table, 2 picture, 3 file, 4 ink, 5 unsupported content. The
// index is not the number in the paragraph's id.
PageParagraph& paragraph(Page& page, std::size_t index) {
    return outline_10(page).paragraphs.at(index);
}
// Dereferences the result of table(), so paragraph 1 must still hold the table when this is
// called.
page::Table& the_table(Page& page) {
    return *paragraph(page, 1).content.table();
}
page::Title& the_title(Page& page) {
    return std::get<page::Title>(page.objects.at(0).value);
}

TEST(OpLowerValidate, EditsOperationsCannotExpressAreRefused) {
    // Sentences that several cases share are named here; those used once stand in their case. They
    // are compared word for word, so rewording one in the lowering means changing it here too.
    const std::string MARGINS = "Page margins cannot be edited";
    const std::string STYLES = "Style definitions cannot be edited";
    // Covers the title's own layout and date as well as the unsupported page object. Swapping the
    // two objects passes, so their order on the page is not part of this rule.
    const std::string FIXED =
        "Titles and unsupported objects cannot be edited through the page model";
    // Applies both to a new outline added without paragraphs and to a stored one whose paragraphs
    // are all cleared.
    const std::string EMPTY = "An outline needs a paragraph; remove the outline instead";
    // Position is where the two sorts of outline part: an ordinary outline may move, but an
    // outline inside the title gets this refusal for a changed layout.
    const std::string OUTLINE =
        "Outline roles, indentation tables and title geometry cannot be edited";
    // A style change depends on the content: it passes validation on the text paragraph and is
    // refused on the picture paragraph.
    const std::string FORMAT = "Paragraph styles and paragraph formatting cannot be edited";
    // Also the answer when unsupported content stays unsupported but its jcid changes, not just
    // when text turns into a table.
    const std::string CONTENT = "Paragraph content type cannot change";
    const std::string TABLE = "Table identity and layout cannot be edited";
    // Concerns cells that both pages hold; a new row made of new cells passes.
    const std::string CELL = "Cell layout cannot be edited";
    using Change = std::function<void(Page&)>;
    const struct {
        const char* name;
        // Prepares the stored page where a case needs a special starting value, such as NaN or 0
        // to be set against -0. Left empty, base_page is used as it is.
        Change before;
        Change after;
        // Empty means that validation lets the edit through, not that operations exist for it: the
        // text paragraph's new style passes here, yet lower_page refuses it in a later test.
        std::string sentence;
    } cases[] = {
        {"unchanged", {}, {}, ""},
        {"text typed",
         {},
         [](Page& p) {
             paragraph(p, 0).content.get<page::TextObject>().text = plain("text typed");
         },
         ""},
        {"margin x moved", {}, [](Page& p) { p.margin_origin.x += 0.5F; }, MARGINS},
        {"margin y moved by a hair",
         {},
         [](Page& p) { p.margin_origin.y = std::nextafter(p.margin_origin.y, 100.0F); },
         MARGINS},
        {"NaN margin against NaN", [](Page& p) { p.margin_origin.x = NaN; },
         [](Page& p) { p.margin_origin.x = NaN; }, MARGINS},
        {"style definition changed",
         {},
         [](Page& p) {
             // The id stays and the content differs. Definitions that just one of the pages holds
             // pass, as the "only after" and "only before" cases show.
             p.definitions.at(id(30)) = onestore::testing::sample_style_definition("Heading 2");
         },
         STYLES},
        {"list definition changed",
         {},
         [](Page& p) { p.definitions.at(id(31)).format = page::SharedFormat{bold()}; },
         ""},
        {"tag definition changed",
         {},
         [](Page& p) { p.definitions.at(id(32)).format = page::SharedFormat{bold()}; },
         ""},
        {"definition only after",
         {},
         [](Page& p) {
             // Id 33 is not among the stored definitions, so there is nothing to compare it with.
             p.definitions.emplace(id(33), onestore::testing::sample_style_definition("New"));
         },
         ""},
        {"definition only before", {}, [](Page& p) { p.definitions.erase(id(30)); }, ""},
        {"narrow table column",
         {},
         [](Page& p) { the_table(p).columns[0].width = 20; },
         "Table columns are at least 36 points wide"},
        {"title and unsupported object reordered",
         {},
         [](Page& p) { std::swap(p.objects[0], p.objects[1]); },
         ""},
        {"title layout changed", {}, [](Page& p) { the_title(p).layout.x = 5.0F; }, FIXED},
        {"title layout 0 against -0", [](Page& p) { the_title(p).layout.x = 0.0F; },
         [](Page& p) { the_title(p).layout.x = -0.0F; }, FIXED},
        {"title layout NaN against NaN", [](Page& p) { the_title(p).layout.x = NaN; },
         [](Page& p) { the_title(p).layout.x = NaN; }, ""},
        {"title date field named", {}, [](Page& p) { the_title(p).date = id(2); }, FIXED},
        {"unsupported object removed",
         {},
         [](Page& p) { p.objects.erase(p.objects.begin() + 1); },
         FIXED},
        {"unsupported object moved",
         {},
         [](Page& p) { std::get<page::Unsupported>(p.objects[1].value).layout.y = 3.0F; },
         FIXED},
        {"new empty outline", {}, [](Page& p) { p.objects.push_back(outline(40, {})); }, EMPTY},
        {"outline emptied", {}, [](Page& p) { outline_10(p).paragraphs.clear(); }, EMPTY},
        {"outline minimum width", {}, [](Page& p) { outline_10(p).min_width = 100.0F; }, OUTLINE},
        {"outline indentation table",
         {},
         [](Page& p) { outline_10(p).indents = {18.0F}; },
         OUTLINE},
        {"outline unsupported children",
         {},
         [](Page& p) {
             // Ids 41 and 61 are new to the page, so these cases do not trip over a repeated
             // identity.
             outline_10(p).unsupported = {page::Unsupported{id(41), 1, {}}};
         },
         OUTLINE},
        {"outline layout moved", {}, [](Page& p) { outline_10(p).layout.x = 9.0F; }, ""},
        {"title outline layout moved",
         {},
         [](Page& p) { the_title(p).outlines[0].layout.y = 9.0F; },
         OUTLINE},
        {"title outline NaN width against NaN",
         [](Page& p) { the_title(p).outlines[0].layout.max_width = NaN; },
         [](Page& p) { the_title(p).outlines[0].layout.max_width = NaN; }, OUTLINE},
        {"text paragraph style", {}, [](Page& p) { paragraph(p, 0).style = id(30); }, ""},
        {"picture paragraph style", {}, [](Page& p) { paragraph(p, 2).style = id(30); }, FORMAT},
        {"paragraph format",
         {},
         [](Page& p) { paragraph(p, 0).format = page::SharedFormat{bold()}; },
         FORMAT},
        {"text becomes a table",
         {},
         [](Page& p) {
             // Takes just the content of a throwaway paragraph, so paragraph 11 keeps its identity
             // and the change of kind is the sole difference.
             paragraph(p, 0).content = table_paragraph(0, {row(50, {cell(51)})}, 1).content;
         },
         CONTENT},
        {"text becomes a date field",
         {},
         [](Page& p) {
             // The content is still a text object, so the rule on content types does not apply and
             // the edit gets a sentence of its own.
             paragraph(p, 0).content.get<page::TextObject>().date_field = page::DateField::Date;
         },
         "Text fields cannot be edited"},
        {"table identity", {}, [](Page& p) { the_table(p).id = id(60); }, TABLE},
        {"table layout", {}, [](Page& p) { the_table(p).layout.x = 1.0F; }, TABLE},
        {"kept cell layout",
         {},
         [](Page& p) { the_table(p).rows[0].cells[1].layout.x = 1.0F; },
         CELL},
        {"kept cell unsupported children",
         {},
         [](Page& p) {
             // Cell 14 is on both pages, which makes this a change to a kept cell.
             the_table(p).rows[0].cells[0].unsupported = {page::Unsupported{id(61), 1, {}}};
         },
         CELL},
        {"new row of new cells",
         {},
         [](Page& p) {
             // Two cells match the table's two columns, and all the ids are unused so far, so the
             // row counts as wholly new.
             the_table(p).rows.push_back(row(
                 70, {cell(71, {text_paragraph(72, "c")}), cell(73, {text_paragraph(74, "d")})}));
         },
         ""},
        {"picture payload",
         {},
         [](Page& p) { paragraph(p, 2).content.get<page::Image>().bytes = page::own_payload({1}); },
         "A stored picture keeps its payload, intrinsic size, background state, link and text"},
        {"picture paragraph position",
         {},
         [](Page& p) { paragraph(p, 2).content.get<page::Image>().layout.x = 4.0F; },
         "A paragraph picture has no position of its own"},
        {"picture paragraph size limit",
         {},
         [](Page& p) { paragraph(p, 2).content.get<page::Image>().layout.max_width = 40.0F; },
         ""},
        {"attachment identity",
         {},
         [](Page& p) { paragraph(p, 3).content.get<page::Attachment>().id = id(80); },
         "Attachment identity cannot change"},
        {"attachment renamed",
         {},
         [](Page& p) { paragraph(p, 3).content.get<page::Attachment>().filename = "b.txt"; },
         ""},
        {"ink identity",
         {},
         [](Page& p) { paragraph(p, 4).content.get<page::ink::Ink>().id = id(81); },
         "Ink identity cannot change"},
        {"unsupported content",
         {},
         [](Page& p) { paragraph(p, 5).content.get<page::Unsupported>().jcid = 2; },
         CONTENT},
        // The first rule broken decides: margins come before everything else.
        {"margins and a style definition",
         {},
         [](Page& p) {
             p.margin_origin.x = 1;
             p.definitions.at(id(30)) = onestore::testing::sample_style_definition("H");
         },
         MARGINS},
    };
    for (const auto& c : cases) {
        Page before = base_page();
        // Runs before the copy is taken, so the prepared value is on both pages and c.after makes
        // the edit. For the NaN margin, both pages hold NaN and the edit is still refused.
        if (c.before) c.before(before);
        Page after = before;
        // An empty function must be skipped, since calling an empty std::function throws.
        if (c.after) c.after(after);
        EXPECT_EQ(validated(before, after), c.sentence) << c.name;
    }
}

TEST(OpLowerDriver, EmitKeepsWhatAppliesAndDropsWhatTheModelRefuses) {
    const Page before = base_page();
    // Begins from the stored page with no operations, so what the checks below find comes from
    // emit alone.
    Lowering lowering{before, {}, {}};
    // The range 0 to 4 spans the whole stored text "text", so the result is exactly "words".
    const PageOp typed{PageOp::Text{text_id(11), {0, 4}, "words"}};
    ASSERT_TRUE(lowering.emit(typed));
    EXPECT_EQ(lowering.ops, std::vector<PageOp>{typed});
    // An accepted operation is both recorded and applied to the working page, so the next one is
    // judged against the page that the earlier ones leave behind.
    EXPECT_EQ(text_of(lowering.working_page, 11).text, "words");

    // A store-level refusal of the model is an ordinary refusal with its sentence.
    const auto refused = lowering.emit(PageOp{PageOp::Text{id(999), {0, 1}, "x"}});
    // No text on the page has the id 999, so the model cannot apply this operation.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), OpError::unsupported("Text is not on the page"));
    // The refused operation leaves no trace: the list still holds the first operation alone, and
    // the working page keeps its text.
    EXPECT_EQ(lowering.ops, std::vector<PageOp>{typed});
    EXPECT_EQ(text_of(lowering.working_page, 11).text, "words");
}

TEST(OpLowerDriver, WhatTheViewsRefuseEndsTheLowering) {
    const Page good = page_of({outline(1, {text_paragraph(2, "a")})});
    // Paragraph 2 stands in both outline 1 and outline 3, so its identity no longer names one
    // place.
    const Page repeated =
        page_of({outline(1, {text_paragraph(2, "a")}), outline(3, {text_paragraph(2, "b")})});
    // Generic so that it takes the result of lower_page, whose value is a list of operations and
    // not void as in outcome_of.
    const auto sentence = [](const auto& result) {
        return result ? std::string{} : result.error().to_string();
    };
    // The repeated page is tried on either side, with a sound page opposite, to show that both
    // pages are checked.
    EXPECT_EQ(sentence(lower_page(repeated, good)), "The page model repeats a paragraph identity");
    EXPECT_EQ(sentence(lower_page(good, repeated)), "The page model repeats a paragraph identity");
    Page moved = good;
    // Relies on page_of giving a margin other than 0; otherwise the pages would not differ. The
    // refusal shows that the validation's sentence reaches the caller of lower_page unchanged.
    moved.margin_origin.x = 0;
    EXPECT_EQ(sentence(lower_page(good, moved)), "Page margins cannot be edited");
}

TEST(OpLowerDriver, APartialOutlineMayNameParentsOutsideIt) {
    // Parent 77 is not in the run, which is allowed here, while paragraph 3 names paragraph 2,
    // which comes before it.
    const std::vector<PageParagraph> run{text_paragraph(2, "a", 77, 2),
                                         text_paragraph(3, "b", 2, 3)};
    // The same run serves as both sides, so success must come with an empty list.
    const auto same = lower(id(1), base_page().definitions, run, run);
    ASSERT_TRUE(same) << same.error();
    EXPECT_TRUE(same->empty());
    // The same run is refused where a parent comes later in it.
    const std::vector<PageParagraph> late{text_paragraph(3, "b", 2, 3), text_paragraph(2, "a")};
    // Parent 2 is in this run but after its child, so unlike 77 its place can be checked. The run
    // is refused even though both sides are the same.
    const auto refused = lower(id(1), {}, late, late);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "A paragraph's parent must precede it in its container");
}

TEST(OpLowerDriver, AChangeNoStageExpressesIsNotReportedAsNoChange) {
    // The edit gets past validation, where a text paragraph's style is accepted, so the refusal
    // must come from a later step. An empty list here would tell the caller that nothing had
    // changed.
    Page before = base_page();
    Page after = before;
    // No stage lowers a text paragraph's new style yet.
    paragraph(after, 0).style = id(30);
    const auto result = lower_page(before, after);
    ASSERT_FALSE(result);
    // Checks the kind and leaves the sentence open.
    EXPECT_EQ(result.error().kind, OpError::Kind::Unsupported);
}

TEST(OpLowerReal, EveryRealPageLoweredAgainstItselfGivesNoOperation) {
    const auto pages = onestore::testing::real_pages();
    // Without this, a missing set of pages would let the loop run zero times and the test pass.
    ASSERT_FALSE(pages.empty());
    for (const auto& [name, page] : pages) {
        // A separate object, so the pages must be found equal by their content and not by being
        // the same object.
        const Page copy = page;
        const auto ops = lower_page(page, copy);
        EXPECT_TRUE(ops.has_value()) << name << ": " << (ops ? "" : ops.error().to_string());
        // EXPECT does not stop the test, so a refused page has to be skipped before its operations
        // are read; the remaining pages are still tried.
        if (ops) {
            EXPECT_TRUE(ops->empty()) << name;
        }
    }
}

}  // namespace
}  // namespace onestore::op::lower
