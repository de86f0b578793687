// The index of a page model for differencing: what it finds, and the malformed models it
// refuses.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "onestore/op/lower/view.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// Keeps the order given, so it can state an expected sequence; results that went through `keys`
// are compared with `sorted(ids(...))` instead.
std::vector<ExGuid> ids(std::initializer_list<std::uint32_t> numbers) {
    std::vector<ExGuid> out;
    for (auto n : numbers) out.push_back(id(n));
    return out;
}

// Serves maps and sets alike: an entry with a `first` member gives its key, and any other entry is
// itself the identity. The result is sorted so that comparisons do not depend on the container's
// iteration order.
template <class Map>
std::vector<ExGuid> keys(const Map& map) {
    std::vector<ExGuid> out;
    for (const auto& entry : map) {
        if constexpr (requires { entry.first; }) {
            out.push_back(entry.first);
        } else {
            out.push_back(entry);
        }
    }
    std::ranges::sort(out);
    return out;
}

// Expected lists need the same sort as `keys` applies, because nothing here promises that
// identities order as their sample numbers do.
std::vector<ExGuid> sorted(std::vector<ExGuid> v) {
    std::ranges::sort(v);
    return v;
}

PageObject picture_object(std::uint32_t n) {
    page::Image image;
    image.id = id(n);
    return PageObject{image};
}

TEST(OpLowerView, AnEmptyOrOutlineFreePageIndexesOnlyItsObjects) {
    const auto empty = View::make(page_of({}), false);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->object_ids.empty());
    EXPECT_TRUE(empty->outlines.empty() && empty->paragraphs.empty() && empty->children.empty() &&
                empty->parents.empty() && empty->titles.empty());

    page::Attachment file;
    file.id = id(2);
    page::Unsupported other{id(4), 0x00060099, {}};
    const auto page = page_of({picture_object(1), PageObject{file}, PageObject{other}});
    const auto view = View::make(page, false);
    ASSERT_TRUE(view);
    // Objects of every kind used here are listed in page order, though none of the three adds an
    // outline or a paragraph.
    EXPECT_EQ(view->object_ids, ids({1, 2, 4}));
    // The view points at the caller's page rather than at a copy, so `page` is a named local that
    // outlives it.
    EXPECT_EQ(view->page_model, &page);
    EXPECT_TRUE(view->outlines.empty() && view->paragraphs.empty() && view->children.empty());
}

TEST(OpLowerView, OutlinesTitlesCellsAndParentsAreIndexed) {
    // Outline 10: 11, its child 12, a table 13 whose cell 21 holds 22 and a table 23 whose cell
    // 31 holds 32. Title 40 has outline 41 with 42. Outline 50's 51 names 11 as parent.
    const auto inner = table_paragraph(23, {row(30, {cell(31, {text_paragraph(32, "deep")})})}, 1);
    // Cell 24 is left empty on purpose: it must still get an entry in `children`.
    const auto outer = table_paragraph(
        13, {row(20, {cell(21, {text_paragraph(22, "in cell"), inner}), cell(24)})}, 2);
    const auto page = page_of({
        title(40, {outline_of(41, {text_paragraph(42, "Title")})}),
        outline(10, {text_paragraph(11, "a"), text_paragraph(12, "b", 11, 2), outer}),
        outline(50, {text_paragraph(51, "c", 11, 2)}),
    });
    const auto view = View::make(page, false);
    ASSERT_TRUE(view) << view.error();
    EXPECT_FALSE(view->partial);
    // Only top-level objects count. The title appears as 40, and its outline 41 is missing here
    // although the outline index below holds it.
    EXPECT_EQ(view->object_ids, ids({40, 10, 50}));
    EXPECT_EQ(keys(view->outlines), sorted(ids({41, 10, 50})));
    // A title is recorded under the identity of its outline, 41, and not under its own, 40.
    EXPECT_EQ(keys(view->titles), ids({41}));
    // Paragraphs are indexed at every depth, so 32, two tables down, stands beside 11. Cells and
    // rows are not paragraphs and stay out.
    EXPECT_EQ(keys(view->paragraphs), sorted(ids({42, 11, 12, 13, 22, 23, 32, 51})));
    EXPECT_EQ(view->paragraphs.at(id(32))->id, id(32));

    // A paragraph that names a parent gets that one: 12 goes to 11, and 51 goes to 11 across
    // outlines. One that names none falls back to the list that holds it, an outline or a cell, so
    // 22 belongs to cell 21 and not to table paragraph 13.
    const std::map<ExGuid, ExGuid> parents{
        {id(42), id(41)}, {id(11), id(10)}, {id(12), id(11)}, {id(13), id(10)},
        {id(22), id(21)}, {id(23), id(21)}, {id(32), id(31)}, {id(51), id(11)},
    };
    EXPECT_EQ(view->parents, parents);

    // Outlines, paragraphs and cells have an entry even when it is empty; title 40 and the rows
    // have none. Table paragraph 13 has no children because its cells own their contents. Outline
    // 50 is empty too, since its only paragraph 51 is counted under 11, after 12, which came
    // earlier on the page.
    const std::map<ExGuid, std::vector<ExGuid>> children{
        {id(41), ids({42})}, {id(42), {}}, {id(10), ids({11, 13})}, {id(11), ids({12, 51})},
        {id(12), {}},        {id(13), {}}, {id(21), ids({22, 23})}, {id(22), {}},
        {id(23), {}},        {id(24), {}}, {id(31), ids({32})},     {id(32), {}},
        {id(50), {}},        {id(51), {}},
    };
    EXPECT_EQ(view->children, children);
    // 51 names a parent from another outline, but 11 is already indexed by then, so it does not
    // count as outside.
    EXPECT_TRUE(view->outside_parents.empty());
}

TEST(OpLowerView, MalformedModelsAreRefused) {
    const std::string OUTLINE = "The page model repeats an outline identity";
    // This covers a parent that comes later as well as one found nowhere in a full page. A partial
    // view excuses only the second: a parent later in its own list is refused either way. A parent
    // in an earlier outline is accepted, so the order of the outlines decides between two of the
    // cases below.
    const std::string LATE = "A paragraph's parent must precede it in its container";
    const std::string PARAGRAPH = "The page model repeats a paragraph identity";
    const std::string CELL = "The page model repeats a cell identity";
    // An empty `sentence` marks a page that must be accepted. Cells share one space of identities
    // with outlines and paragraphs, which is why a cell named as its outline or as an earlier
    // paragraph is refused with the cell sentence.
    const struct {
        const char* name;
        Page page;
        bool partial;
        std::string sentence;
    } cases[] = {
        {"two outlines, one identity",
         page_of({outline(1, {text_paragraph(2, "a")}), outline(1, {text_paragraph(3, "b")})}),
         false, OUTLINE},
        {"a title outline and an outline, one identity",
         page_of({title(9, {outline_of(1, {text_paragraph(2, "a")})}),
                  outline(1, {text_paragraph(3, "b")})}),
         false, OUTLINE},
        {"one paragraph in two outlines",
         page_of({outline(1, {text_paragraph(2, "a")}), outline(3, {text_paragraph(2, "b")})}),
         false, PARAGRAPH},
        {"a paragraph repeated inside a cell",
         page_of(
             {outline(1, {text_paragraph(2, "a"),
                          table_paragraph(3, {row(4, {cell(5, {text_paragraph(2, "b")})})}, 1)})}),
         false, PARAGRAPH},
        {"parent later in the list",
         page_of({outline(1, {text_paragraph(2, "a", 3, 2), text_paragraph(3, "b")})}), false,
         LATE},
        {"parent later in the list, partial",
         page_of({outline(1, {text_paragraph(2, "a", 3, 2), text_paragraph(3, "b")})}), true, LATE},
        {"parent nowhere, full", page_of({outline(1, {text_paragraph(2, "a", 77, 2)})}), false,
         LATE},
        {"parent in a later outline",
         page_of(
             {outline(1, {text_paragraph(2, "a", 3, 2)}), outline(4, {text_paragraph(3, "b")})}),
         false, LATE},
        {"parent in an earlier outline",
         page_of(
             {outline(4, {text_paragraph(3, "b")}), outline(1, {text_paragraph(2, "a", 3, 2)})}),
         false, ""},
        {"cell named as an earlier paragraph",
         page_of(
             {outline(1, {text_paragraph(2, "a"), table_paragraph(3, {row(4, {cell(2)})}, 1)})}),
         false, CELL},
        {"cell named as its outline",
         page_of({outline(1, {table_paragraph(3, {row(4, {cell(1)})}, 1)})}), false, CELL},
        {"two cells, one identity",
         page_of({outline(1, {table_paragraph(3, {row(4, {cell(5), cell(5)})}, 2)})}), false, CELL},
    };
    for (const auto& c : cases) {
        const auto view = View::make(c.page, c.partial);
        // Success maps to the empty string, so one comparison checks both the accepted and the
        // refused cases.
        EXPECT_EQ(view ? std::string{} : view.error().to_string(), c.sentence) << c.name;
        if (!view) {
            EXPECT_EQ(view.error().kind, OpError::Kind::Unsupported) << c.name;
        }
    }
}

TEST(OpLowerView, APartialViewRecordsParentsOutsideItsListOnce) {
    // 77 lies outside the run; 78 too, mentioned after it. 2 is inside and precedes 3.
    const auto page = page_of({outline(1, {
                                              text_paragraph(2, "a", 77, 2),
                                              text_paragraph(3, "b", 2, 3),
                                              text_paragraph(4, "c", 78, 2),
                                              text_paragraph(5, "d", 77, 2),
                                          })});
    // With `false` the first paragraph would already be refused, as in the case "parent nowhere,
    // full" above.
    const auto view = View::make(page, true);
    ASSERT_TRUE(view) << view.error();
    EXPECT_TRUE(view->partial);
    // Parents are listed in order of first mention, and 77 appears once although both 2 and 5 name
    // it.
    EXPECT_EQ(view->outside_parents, ids({77, 78}));
    EXPECT_EQ(view->parents.at(id(2)), id(77));
    EXPECT_EQ(view->parents.at(id(3)), id(2));
    // An outside parent gets a `children` entry that collects its paragraphs in list order, yet it
    // is never indexed as a paragraph itself.
    EXPECT_EQ(view->children.at(id(77)), ids({2, 5}));
    // All four paragraphs name a parent, so none falls back to outline 1, whose entry exists but
    // stays empty.
    EXPECT_EQ(view->children.at(id(1)), std::vector<ExGuid>{});
    EXPECT_FALSE(view->paragraphs.contains(id(77)));
}

TEST(OpLowerView, DocumentsListsTablesBeforeTheirCellsInRowOrder) {
    const auto inner = table_paragraph(23, {row(30, {cell(31, {text_paragraph(32, "deep")})})}, 1);
    const std::vector<PageParagraph> list{
        text_paragraph(1, "a"),
        table_paragraph(2,
                        {row(3, {cell(4, {text_paragraph(5, "r1c1"), inner}),
                                 cell(6, {text_paragraph(7, "r1c2")})}),
                         row(8, {cell(9, {text_paragraph(10, "r2c1")}), cell(11)})},
                        2),
        text_paragraph(12, "b"),
    };
    std::vector<ExGuid> order;
    for (const auto* p : View::documents(list)) order.push_back(p->id);
    // Each table comes before its contents, and each cell is finished before the next. After 2,
    // cell 4 gives 5 and 23, and 23 gives its own 32 before cell 6 gives 7. Row 8 then gives 10,
    // the empty cell 11 adds nothing, and 12 closes the list.
    EXPECT_EQ(order, ids({1, 2, 5, 23, 32, 7, 10, 12}));
    EXPECT_TRUE(View::documents({}).empty());
}

}  // namespace
}  // namespace onestore::op::lower
