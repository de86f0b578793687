// Placement: page objects and paragraphs put in the after order, new ones inserted as bare
// copies, stored tables brought to their after shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// The number a test identity was made from; identities of the tests stay below 5,000.
std::string number(const ExGuid& g) {
    // The table is filled on the first call and kept for later ones, so that a number is found by
    // lookup instead of being worked back out of the identity. A test that uses a number of 5,000
    // or more needs a higher limit here.
    static const std::map<ExGuid, std::uint32_t> numbers = [] {
        std::map<ExGuid, std::uint32_t> out;
        for (std::uint32_t n = 0; n < 5000; ++n) out.emplace(id(n), n);
        return out;
    }();
    // An identity outside the table, such as one drawn at random, is printed in full instead of
    // failing, so a mismatch still shows which identity it was.
    const auto found = numbers.find(g);
    return found == numbers.end() ? g.to_string() : std::to_string(found->second);
}

std::string anchor(const std::optional<ExGuid>& before) {
    // Without an anchor the operation puts things at the end of their container and nothing is
    // added: "Insert 30 in 20" appends, "Insert 30 in 10 before 12" does not.
    return before ? " before " + number(*before) : std::string{};
}

// One line per operation naming what placement decides: what, where and before what.
std::string described(const std::vector<PageOp>& ops) {
    std::string out;
    for (const auto& op : ops) {
        // The separator goes in front of every operation but the first, so an empty list gives an
        // empty text.
        if (!out.empty()) out += "; ";
        out += op.name();
        // Each kind of operation has different fields, so the branches must be `if constexpr`: a
        // plain `if` would have to compile for every kind. A kind without a branch, such as Join,
        // prints its name alone, so the text does not tell which paragraphs were joined.
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, PageOp::Move>) {
                    // A page object moves without a parent and reads "Move 30 before 10"; a
                    // paragraph names its outline or parent paragraph, as in "Move 12 in 10 before
                    // 11".
                    out += " " + number(v.object) + (v.parent ? " in " + number(*v.parent) : "") +
                           anchor(v.before);
                } else if constexpr (std::is_same_v<T, PageOp::Insert>) {
                    // Only identities are printed, neither the parents nor the texts of the
                    // paragraphs. A wrong parent shows up in `testing::lowered`, which compares
                    // the resulting pages.
                    for (const auto& p : v.paragraphs) out += " " + number(p.id);
                    out += " in " + number(v.container) + anchor(v.before);
                } else if constexpr (std::is_same_v<T, PageOp::Add>) {
                    out += " " +
                           std::visit([](const auto& o) { return number(o.id); }, v.object.value) +
                           anchor(v.before);
                } else if constexpr (std::is_same_v<T, PageOp::Table>) {
                    // A table operation holds a variant of its own, so it is visited a second
                    // time. The table's identity is left out; edits without a branch, such as
                    // Columns and Borders, print their name alone.
                    out += " " + std::string{v.edit.name()};
                    std::visit(
                        [&](const auto& e) {
                            using E = std::decay_t<decltype(e)>;
                            if constexpr (std::is_same_v<E, TableEdit::Rows>) {
                                for (const auto& r : e.rows) out += " " + number(r.id);
                                out += anchor(e.before);
                            } else if constexpr (std::is_same_v<E, TableEdit::Column>) {
                                // A column is named by its index and then by its new cells, one
                                // per row from the top: "Column at 1 40 41".
                                out += " at " + std::to_string(e.at);
                                for (const auto& c : e.cells) out += " " + number(c.id);
                            } else if constexpr (std::is_same_v<E, TableEdit::DeleteRow>) {
                                out += " " + number(e.row);
                            } else if constexpr (std::is_same_v<E, TableEdit::DeleteColumn>) {
                                out += " " + std::to_string(e.index);
                            } else if constexpr (std::is_same_v<E, TableEdit::Cell>) {
                                out += " " + number(e.cell);
                            }
                        },
                        v.edit.value);
                } else if constexpr (std::is_same_v<T, PageOp::Picture>) {
                    out += " " + number(v.picture);
                } else if constexpr (std::is_same_v<T, PageOp::Tags>) {
                    out += " " + number(v.target);
                } else if constexpr (std::is_same_v<T, PageOp::Outline>) {
                    out += " " + number(v.object);
                } else if constexpr (std::is_same_v<T, PageOp::Style> ||
                                     std::is_same_v<T, PageOp::List>) {
                    out += " " + number(v.paragraph);
                }
            },
            op.value);
    }
    return out;
}

// The paragraph list of the outline at `object`, changeable.
std::vector<PageParagraph>& list(Page& p, std::size_t object = 0) {
    // The reference points into `p`: adding or removing page objects can leave it dangling, so
    // take it again or copy the paragraph first.
    return paragraphs_of(p, object);
}

void must(Page& page, PageOp::Value op) {
    // A failed ASSERT leaves only this function, and the caller runs on. `run_cases` therefore
    // looks for a fatal failure after each edit.
    ASSERT_EQ(applied(page, std::move(op)), "");
}

// One change to a page and the result expected of lowering it. Success and refusal share one text
// field, so a case that is refused unexpectedly fails with the refusal's sentence in the message.
struct Case {
    const char* name;
    // Changes the after page in place, either through model operations or by setting fields
    // directly; the latter also reaches pages that lowering must refuse.
    std::function<void(Page&)> edit;
    // `described` of the operations, or the sentence of the refusal.
    std::string expected;
};

void run_cases(const Page& before, std::span<const Case> cases) {
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so the edits do not add up and the order of the
        // cases does not matter.
        Page after = before;
        c.edit(after);
        // Without this a half-edited page would be lowered and reported as a second, misleading
        // failure. It also ends the run, so the cases after a broken edit are not tried.
        if (::testing::Test::HasFatalFailure()) return;
        // Lowered here first to tell a refusal from a success: `testing::lowered` counts every
        // refusal as a test failure, so expected refusals must not reach it.
        const auto result = lower_page(before, after);
        if (!result) {
            EXPECT_EQ(result.error().to_string(), c.expected) << c.name;
            continue;
        }
        // `testing::lowered` also proves that the operations give the after page. The text
        // comparison adds which of several equally correct sequences is chosen, and in what order.
        EXPECT_EQ(described(testing::lowered(before, after, c.name)), c.expected) << c.name;
    }
}

// Outline 10 with a, b, c (11, 12, 13) and 14 indented under 13; outline 20 with 21.
Page paragraphs_page() {
    // Paragraphs lie in one flat list: 14 belongs to 13 through its parent and its level 2, and
    // follows it in the list.
    return page_of({
        outline(10, {text_paragraph(11, "a"), text_paragraph(12, "b"), text_paragraph(13, "c"),
                     text_paragraph(14, "child of c", 13, 2)}),
        outline(20, {text_paragraph(21, "other")}),
    });
}

// Builds exactly what `text_paragraph` builds; the other name only marks it for the reader. What
// makes a paragraph new to the lowering is that the before page does not hold its identity.
PageParagraph fresh(std::uint32_t n, const std::string& text,
                    std::optional<std::uint32_t> parent = std::nullopt, std::uint32_t level = 1) {
    return text_paragraph(n, text, parent, level);
}

// Paragraphs already in the right relative order stay, and only the others move. Swapping a and b
// turns 11 12 13 into 12 11 13; 11 and 13 stay, so one move of 12 is enough.
TEST(OpLowerPlace, ParagraphsMoveOnlyWhereTheStoredOrderDisagrees) {
    const Case cases[] = {
        {"a, b swapped: the first chain stays, b moves before a",
         [](Page& p) {
             must(p, PageOp::Move{id(12), id(10), id(11)});
         },
         "Move 12 in 10 before 11"},
        {"the last paragraph to the top, its child along",
         [](Page& p) {
             // The after order is 13 14 11 12. Paragraph 14 travels with its parent, so no move of
             // its own is expected.
             must(p, PageOp::Move{id(13), id(10), id(11)});
         },
         "Move 13 in 10 before 11"},
        {"the first paragraph to the end",
         [](Page& p) {
             // The after order is 12 13 14 11: one move of 11 to the end, not a move of 12 and
             // another of 13 to the front.
             must(p, PageOp::Move{id(11), id(10), std::nullopt});
         },
         "Move 11 in 10"},
        {"into the other outline",
         [](Page& p) {
             must(p, PageOp::Move{id(12), id(20), id(21)});
         },
         "Move 12 in 20 before 21"},
        {"a child out from under its parent",
         [](Page& p) {
             // Out from under 13, the paragraph lies directly in the outline, so the move names
             // outline 10 as its new container.
             must(p, PageOp::Move{id(14), id(10), id(11)});
         },
         "Move 14 in 10 before 11"},
        {"a paragraph indented under another",
         [](Page& p) {
             // Here the container is a paragraph: "in 12" makes 11 a child of 12, while "in 10"
             // would put it directly in the outline.
             must(p, PageOp::Move{id(11), id(12), std::nullopt});
         },
         "Move 11 in 12"},
    };
    run_cases(paragraphs_page(), cases);
}

// Neighbouring new paragraphs go into one insert. Gaps are filled from the back, so the paragraph
// after a gap is in place before it is named as the anchor.
TEST(OpLowerPlace, NewParagraphsAreInsertedBareInOneBatchPerGap) {
    const Case cases[] = {
        {"appended after the last child",
         [](Page& p) {
             must(p, PageOp::Insert{id(20), std::nullopt, {fresh(30, "new")}});
         },
         "Insert 30 in 20"},
        {"between two stored ones",
         [](Page& p) {
             must(p, PageOp::Insert{id(10), id(12), {fresh(30, "new")}});
         },
         "Insert 30 in 10 before 12"},
        {"two gaps, two inserts, the later gap first",
         [](Page& p) {
             // The edit fills the front gap first, the expected operations the back one: the order
             // comes from comparing the two pages, not from how the after page was made.
             must(p, PageOp::Insert{id(10), id(12), {fresh(30, "x"), fresh(31, "y")}});
             must(p, PageOp::Insert{id(10), std::nullopt, {fresh(32, "z")}});
         },
         "Insert 32 in 10; Insert 30 31 in 10 before 12"},
        {"a new paragraph with a new indented child: one insert, parent first",
         [](Page& p) {
             // Both go in with one insert into outline 10, although 31 lies under 30. The parent
             // has to come first in the batch, since a paragraph's parent must precede it.
             must(p, PageOp::Insert{id(10), id(12), {fresh(30, "p"), fresh(31, "kid", 30, 2)}});
         },
         "Insert 30 31 in 10 before 12"},
        {"a new paragraph taking a stored one under it",
         [](Page& p) {
             // The new parent has to exist before 21 can move under it. That order also keeps
             // outline 20 from being empty in between, as 21 is its only stored paragraph.
             must(p, PageOp::Insert{id(20), std::nullopt, {fresh(30, "new parent")}});
             must(p, PageOp::Move{id(21), id(30), std::nullopt});
         },
         "Insert 30 in 20; Move 21 in 30"},
        {"a new child of a stored paragraph",
         [](Page& p) {
             must(p, PageOp::Insert{id(11), std::nullopt, {fresh(30, "kid", 11, 2)}});
         },
         "Insert 30 in 11"},
        // A stored paragraph joined onto a new empty one gives it its text object: the new one
        // comes in with a text of its own (no identity is named twice) and the join follows,
        // the stored one brought after it where the after order put the new one last.
        {"a stored paragraph joined onto a new empty one further up",
         [](Page& p) {
             // The after order is 30 11 13 14, with 30 holding the text object of 12. Inserted
             // before 11, the new paragraph already lies ahead of 12, so the join needs no move
             // first.
             must(p, PageOp::Insert{id(10), id(11), {fresh(30, "")}});
             must(p, PageOp::Join{text_id(30), text_id(12)});
         },
         "Insert 30 in 10 before 11; Join"},
        {"a stored paragraph joined onto a new empty one right before it",
         [](Page& p) {
             // The after page no longer has 12, so 30 is anchored to 13 and the list becomes 11 12
             // 30 13. That leaves 12 on the wrong side; moving it before 13 gives 11 30 12 13, and
             // the join can follow.
             must(p, PageOp::Insert{id(10), id(12), {fresh(30, "")}});
             must(p, PageOp::Join{text_id(30), text_id(12)});
         },
         "Insert 30 in 10 before 13; Move 12 in 10 before 13; Join"},
        {"the only paragraph of an outline joined onto a new one",
         [](Page& p) {
             // With no paragraph left in outline 20 to anchor to, 30 is appended after 21. Moving
             // 21 to the end then puts it behind 30 for the join.
             must(p, PageOp::Insert{id(20), id(21), {fresh(30, "")}});
             must(p, PageOp::Join{text_id(30), text_id(21)});
         },
         "Insert 30 in 20; Move 21 in 20; Join"},
    };
    run_cases(paragraphs_page(), cases);
}

TEST(OpLowerPlace, AnInsertedParagraphGetsItsAttributesFromTheLaterStages) {
    const Page before = paragraphs_page();
    // The editor's new paragraph: inserted, then styled, listed, tagged and collapsed.
    Page after = before;
    // These steps build the after page only; the lowering sees the finished paragraph 30 with all
    // its attributes and has to split it into operations again.
    must(after, PageOp::Insert{id(10), std::nullopt, {fresh(30, "styled, listed and tagged")}});
    must(after, PageOp::Style{id(30), id(900), style("h1", bold())});
    must(after, PageOp::List{id(30), {{id(901), onestore::testing::sample_list_definition()}}});
    must(after, PageOp::Tags{id(30),
                             {onestore::testing::sample_tag(1)},
                             {{id(903), onestore::testing::sample_tag_definition()}}});
    must(after,
         PageOp::Outline{id(30), outline::OutlineEdit{outline::OutlineEdit::Collapsed{true}}});
    const auto ops = testing::lowered(before, after);
    // The insert comes first because the four operations after it name paragraph 30, which must
    // exist by then.
    EXPECT_EQ(described(ops), "Insert 30 in 10; Style 30; List 30; Tags 30; Outline 30");
    ASSERT_FALSE(ops.empty());
    // The names above would read the same if the insert carried the attributes as well, so the
    // paragraph it sends is checked itself.
    const auto& sent = std::get<PageOp::Insert>(ops.front().value).paragraphs.at(0);
    EXPECT_FALSE(sent.style);
    EXPECT_TRUE(sent.lists.empty());
    EXPECT_TRUE(sent.tags.empty());
    EXPECT_FALSE(sent.collapsed);
}

// `bare` has to descend through tables inside tables. The sample is built from the inside out:
// paragraph 40 in the table of paragraph 35, which lies in a cell of the table of paragraph 30.
TEST(OpLowerPlace, BareCopiesLoseWhatLaterOperationsSendAtEveryTableDepth) {
    auto inner = fresh(40, "deep");
    inner.tags = {onestore::testing::sample_tag(2)};
    inner.style = id(900);
    auto nested = table_paragraph(35, {row(36, {cell(37, {inner})})}, 1);
    // These tags sit on the table itself, not on the paragraph that holds it, and have to be
    // cleared separately.
    nested.content.table()->tags = {onestore::testing::sample_tag(3)};
    auto outer = table_paragraph(30, {row(31, {cell(32, {nested})})}, 1);
    outer.lists.push_back(id(901));
    outer.media.time_ms = 5U;
    outer.collapsed = true;
    const auto copy = bare(outer);
    EXPECT_TRUE(copy.lists.empty());
    EXPECT_FALSE(copy.media.time_ms);
    EXPECT_FALSE(copy.collapsed);
    // Reaches paragraph 35 through the first cell of the outer copy. The rows and cells must have
    // survived the copying, since these indexes are not checked.
    const auto& nested_copy = copy.content.table()->rows[0].cells[0].paragraphs.at(0);
    EXPECT_TRUE(nested_copy.content.table()->tags.empty());
    const auto& deep = nested_copy.content.table()->rows[0].cells[0].paragraphs.at(0);
    EXPECT_TRUE(deep.tags.empty());
    EXPECT_FALSE(deep.style);
    // Only attributes are dropped; the text is content that the insert itself has to bring.
    EXPECT_EQ(deep.content.get<page::TextObject>().text.text, "deep");
}

// Page objects: outline 10 and 30 with a picture 20, a drawing 25 and a file 26 between, a title
// and an object the page model does not read.
Page objects_page() {
    page::Image picture;
    picture.id = id(20);
    picture.size = page::Size{10, 10};
    picture.alt = "sun";
    page::ink::Ink ink;
    ink.id = id(25);
    page::Attachment file;
    file.id = id(26);
    file.filename = "notes.txt";
    // Both coordinates are set so that a case can change x alone or take it away.
    file.layout.x = 36.0F;
    file.layout.y = 72.0F;
    // The cases reach into this list by index: 0 outline 10, 1 picture, 2 drawing, 3 file, 4
    // outline 30, 5 title, 6 the object not read. A new object in between shifts those indexes.
    return page_of({
        outline(10, {text_paragraph(11, "first")}),
        PageObject{picture},
        PageObject{ink},
        PageObject{file},
        outline(30, {text_paragraph(31, "second")}),
        title(1, {outline_of(2, {text_paragraph(3, "Title")})}),
        PageObject{page::Unsupported{id(50), 0x00060001, {}}},
    });
}

template <typename T>
T& object_at(Page& p, std::size_t at) {
    // Throws when the index is out of range or the object there is of another kind, so a case with
    // a stale index fails instead of changing the wrong object.
    return std::get<T>(p.objects.at(at).value);
}

// Moves are expected for outlines, pictures, drawings and files alike, whereas a changed place of
// the object the page model does not read is refused.
TEST(OpLowerPlace, PageObjectsKeepTheirOrderAndOnlyOutlinesMove) {
    page::Image added;
    added.id = id(40);
    added.layout.x = 36.0F;
    added.layout.y = 36.0F;
    added.tags = {onestore::testing::sample_tag(4)};
    // A task tag keeps no definition: the store holds none for it.
    added.tags.front().definition.reset();
    const Case cases[] = {
        {"two outlines swap: the first stays, the second moves before it",
         [](Page& p) {
             must(p, PageOp::Move{id(30), std::nullopt, id(10)});
         },
         "Move 30 before 10"},
        // One object moves, here the picture rather than the outline.
        {"an outline across the picture",
         [](Page& p) {
             // 10 20 25 becomes 20 10 25. Moving 10 before 25 or 20 before 10 gives the same page;
             // the expected text settles which one is chosen.
             must(p, PageOp::Move{id(10), std::nullopt, id(25)});
         },
         "Move 20 before 10"},
        {"picture and drawing swapped", [](Page& p) { std::swap(p.objects[1], p.objects[2]); },
         "Move 25 before 20"},
        {"the file put first",
         [](Page& p) { must(p, PageOp::Move{id(26), std::nullopt, id(10)}); },
         "Move 26 before 10"},
        {"the object the page model does not read put first",
         [](Page& p) { std::rotate(p.objects.begin(), p.objects.begin() + 6, p.objects.end()); },
         "The page changed in a way page operations cannot express"},
        {"a new outline of new paragraphs",
         [](Page& p) {
             must(p,
                  PageOp::Add{PageObject{placed(outline_of(40, {fresh(41, "x"), fresh(42, "y")}))},
                              id(30)});
         },
         "Add 40 before 30"},
        // The title lies between the new object and the next one the page model reads.
        {"a new outline in front of the title",
         [](Page& p) {
             must(p, PageOp::Add{PageObject{placed(outline_of(40, {fresh(41, "x")}))}, id(1)});
         },
         "Add 40 before 1"},
        {"an outline moved in front of the title",
         [](Page& p) { must(p, PageOp::Move{id(10), std::nullopt, id(1)}); },
         "Move 10 before 1"},
        {"a new outline holding a stored paragraph",
         [](Page& p) {
             // Copied before the insert below, which may move the page objects in memory.
             auto moved = list(p, 4).front();
             p.objects.insert(p.objects.begin(), outline(40, {moved}));
             // Outline 30 was at index 4 and the insert in front made it 5. It goes, so that
             // paragraph 31 lies in one outline only; the new outline then has no new paragraph to
             // be added with.
             p.objects.erase(p.objects.begin() + 5);
         },
         "A new outline holds new paragraphs; move stored ones after"},
        // A stored paragraph moved into a new outline comes in after the outline is added with
        // its new paragraphs; one indented under it follows it in.
        {"a stored paragraph moved into a new outline",
         [](Page& p) {
             must(p, PageOp::Add{PageObject{placed(outline_of(40, {fresh(41, "x")}))}, id(10)});
             // Paragraph 31 was all that outline 30 held, so the outline disappears with this move
             // and no operation of its own is expected for that.
             must(p, PageOp::Move{id(31), id(40), id(41)});
         },
         "Add 40 before 10; Move 31 in 40 before 41"},
        {"a new paragraph indented under a stored one in a new outline",
         [](Page& p) {
             must(p, PageOp::Add{PageObject{placed(outline_of(40, {fresh(42, "x")}))}, id(10)});
             must(p, PageOp::Move{id(31), id(40), std::nullopt});
             // Paragraph 41 is new but its parent 31 is stored, so it cannot come with the added
             // outline: it has to wait until 31 has moved in.
             must(p, PageOp::Insert{id(31), std::nullopt, {fresh(41, "y", 31, 2)}});
         },
         "Add 40 before 10; Move 31 in 40; Insert 41 in 31"},
        // The stored outline takes its new paragraph before its only stored one leaves it: an
        // outline left with none is gone.
        {"an outline's only paragraph moved into a new outline, a new one in its place",
         [](Page& p) {
             must(p, PageOp::Insert{id(10), std::nullopt, {fresh(12, "z")}});
             must(p, PageOp::Add{PageObject{placed(outline_of(40, {fresh(41, "x")}))}, id(10)});
             must(p, PageOp::Move{id(11), id(40), id(41)});
         },
         "Add 40 before 10; Insert 12 in 10; Move 11 in 40 before 41"},
        {"a new picture is added bare, then tagged",
         [&](Page& p) {
             must(p, PageOp::Add{PageObject{added}, id(10)});
             // Added before outline 10, the picture is at index 0. The tags are set there directly
             // so that the after page holds them for the lowering to find.
             object_at<page::Image>(p, 0).tags = added.tags;
         },
         "Add 40 before 10; Tags 40"},
        {"the picture resized and its text changed",
         [](Page& p) {
             // Width, its user flag and the alternative text change together and are expected as a
             // single Picture operation.
             auto& picture = object_at<page::Image>(p, 1);
             picture.layout.max_width = 144.0F;
             picture.layout.width_set_by_user = false;
             picture.alt = "moon";
         },
         "Picture 20"},
        {"the picture's payload changed",
         [](Page& p) {
             object_at<page::Image>(p, 1).bytes = page::own_payload({1, 2});
         },
         "A stored picture keeps its payload, intrinsic size, background state, link and text"},
        {"the file moved", [](Page& p) { object_at<page::Attachment>(p, 3).layout.x = 108.0F; },
         "Outline 26"},
        {"the file without x", [](Page& p) { object_at<page::Attachment>(p, 3).layout.x.reset(); },
         "A file position needs both coordinates"},
        {"the file wider",
         [](Page& p) { object_at<page::Attachment>(p, 3).layout.max_width = 90.0F; },
         "A file on the page keeps its extent"},
        {"the file renamed",
         [](Page& p) { object_at<page::Attachment>(p, 3).filename = "plans.txt"; }, "Attachment"},
    };
    run_cases(objects_page(), cases);
}

// Outline 10 holding paragraph 11 with the 2x2 table 1011: rows 12 and 15, cells 13, 14 and
// 16, 17, each cell with one paragraph (cell + 100).
Page table_page() {
    // A cell's paragraph is numbered 100 above the cell, so cell 13 holds paragraph 113. New rows
    // and columns follow the same rule, which keeps their numbers apart from the stored ones.
    const auto c = [](std::uint32_t n) { return cell(n, {text_paragraph(n + 100, "in cell")}); };
    auto t = table_paragraph(11, {row(12, {c(13), c(14)}), row(15, {c(16), c(17)})}, 2);
    // Gives the stored cells explicit indents of 5, which a case below changes to 9 in one cell.
    for (auto& r : t.content.table()->rows) {
        for (auto& k : r.cells) k.indents = {5.0F, 5.0F};
    }
    return page_of({outline(10, {t})});
}

page::Table& table_of(Page& p) {
    // Requires the first paragraph of the first outline to hold a table; on another page this
    // would dereference a null pointer.
    return *list(p).front().content.table();
}

page::TableRow new_row(std::uint32_t n, std::uint32_t first_cell) {
    // Two cells, to match the two columns of `table_page`: `new_row(20, 21)` gives row 20 with
    // cells 21 and 22 and paragraphs 121 and 122.
    return row(n, {cell(first_cell, {fresh(first_cell + 100, "r")}),
                   cell(first_cell + 1, {fresh(first_cell + 101, "r")})});
}

TEST(OpLowerPlace, TablesGainAndLoseRowsAndColumnsInOrder) {
    const ExGuid table = id(1011);
    const auto edit = [table](Page& p, TableEdit::Value e) {
        must(p, PageOp::Table{table, TableEdit{std::move(e)}});
    };
    const Case cases[] = {
        {"a row between the two",
         [&](Page& p) {
             edit(p, TableEdit::Rows{id(15), {new_row(20, 21)}});
         },
         "Table Rows 20 before 15"},
        {"two rows at the end, one edit",
         [&](Page& p) {
             edit(p, TableEdit::Rows{std::nullopt, {new_row(20, 21), new_row(30, 31)}});
         },
         "Table Rows 20 30"},
        {"every row replaced",
         [&](Page& p) {
             // The new row comes in before the old ones go, in the edit and in the expected
             // operations alike: a table needs at least one row, and deleting first would leave
             // none.
             edit(p, TableEdit::Rows{std::nullopt, {new_row(20, 21)}});
             edit(p, TableEdit::DeleteRow{id(12)});
             edit(p, TableEdit::DeleteRow{id(15)});
         },
         "Table Rows 20; Table DeleteRow 12; Table DeleteRow 15"},
        {"a column at 1",
         [&](Page& p) {
             // A column brings one cell for each row, from the top: 40 goes between 13 and 14 in
             // row 12, and 41 between 16 and 17 in row 15.
             edit(p, TableEdit::Column{
                         1, 90.0F, {cell(40, {fresh(140, "c")}), cell(41, {fresh(141, "c")})}});
         },
         "Table Column at 1 40 41"},
        {"a stored row deleted", [&](Page& p) { edit(p, TableEdit::DeleteRow{id(12)}); },
         "Table DeleteRow 12"},
        {"rows reordered", [](Page& p) { std::swap(table_of(p).rows[0], table_of(p).rows[1]); },
         "Table rows and cells keep their order; add or remove them"},
        {"the rows lose cells at different indices",
         [](Page& p) {
             // Row 12 keeps cell 14 and row 15 keeps cell 16. The cell counts match the one
             // remaining column, but no single column deletion leaves this pair, so the change is
             // refused.
             auto& t = table_of(p);
             t.rows[0].cells.erase(t.rows[0].cells.begin());
             t.rows[1].cells.erase(t.rows[1].cells.begin() + 1);
             t.columns.pop_back();
         },
         "Table rows and cells keep their order; add or remove them"},
        {"a cell's shading removed and another's indents changed",
         [](Page& p) {
             // Two cells change in different fields; each gets a Cell edit of its own, in table
             // order.
             table_of(p).rows[0].cells[0].shading = 0x00FF0000U;
             table_of(p).rows[1].cells[1].indents = {9.0F, 9.0F};
         },
         "Table Cell 13; Table Cell 17"},
        {"column widths and borders",
         [](Page& p) {
             table_of(p).columns[1] = page::TableColumn{144.0F, true};
             table_of(p).borders = true;
         },
         "Table Columns; Table Borders"},
        {"a new paragraph in a stored cell",
         [](Page& p) {
             // A cell is a container just like an outline: the insert names cell 13, not the table
             // or its row.
             must(p, PageOp::Insert{id(13), std::nullopt, {fresh(60, "more")}});
         },
         "Insert 60 in 13"},
    };
    run_cases(table_page(), cases);
}

TEST(OpLowerPlace, RemovedColumnsGoHighestFirst) {
    Page before = table_page();
    // A third column at index 2, so that two columns that are not neighbours can be removed while
    // one stays.
    must(before,
         PageOp::Table{id(1011),
                       TableEdit{TableEdit::Column{
                           2, 72.0F, {cell(40, {fresh(140, "c")}), cell(41, {fresh(141, "c")})}}}});
    Page after = before;
    must(after, PageOp::Table{id(1011), TableEdit{TableEdit::DeleteColumn{2}}});
    must(after, PageOp::Table{id(1011), TableEdit{TableEdit::DeleteColumn{0}}});
    // Indexes count the columns left at that moment. Deleting 0 first would turn column 2 into
    // column 1, and the second deletion would point past the end of the table.
    EXPECT_EQ(described(testing::lowered(before, after)),
              "Table DeleteColumn 2; Table DeleteColumn 0");
}

}  // namespace
}  // namespace onestore::op::lower
