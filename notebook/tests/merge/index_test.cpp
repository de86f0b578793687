/*
 * Tests how Index::of flattens a nested page into a map from identity to node, plus the page's
 * top-level order and its set of style identities. Most tests build a small page by hand, index
 * it, and read nodes back through own_of or the map itself. A node carries three things checked
 * here: its own fields with nested elements stripped out, the identity of its parent, and the
 * ordered identities of its children. Later tests cover repeated identities, looping parents,
 * equality of node contents, and real sections, where the page is walked recursively and compared
 * with the index in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "base/tests/support/lookup.hpp"
#include "notebook/merge/index.hpp"
#include "notebook/tests/merge/built_pages.hpp"
#include "onestore/tests/support/model_samples.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace notebook::merge {
namespace {

using namespace testing;
namespace page = onestore::page;

// A default identity, which the tests expect as the parent of objects that sit directly on the
// page.
const ExGuid NIL;

// Gives nullptr both when the identity has no node and when its node holds another kind, so one
// non-null check proves presence and kind together. The pointer leads into the index and is good
// only while that index lives.
template <class T>
const T* own_of(const Index& index, const ExGuid& element) {
    const auto at = index.nodes.find(element);
    if (at == index.nodes.end()) return nullptr;
    return at->second.own.get_if<T>();
}

TEST(MergeIndex, AnEmptyPageHasNothing) {
    const Index index = Index::of(page_of({}));
    EXPECT_TRUE(index.order.empty());
    EXPECT_TRUE(index.nodes.empty());
    EXPECT_TRUE(index.styles.empty());
}

// One outline holding: p1; p2 with children c1, c2; p3 whose parent is the outline named
// outright; p4 whose parent is in no list of the page.
TEST(MergeIndex, ParagraphsHangUnderTheirParents) {
    // Text identities are the paragraph's plus ten: p1 is id(2) and its text is id(12), up to p4
    // with id(7) and id(17).
    const ExGuid o = id(1), p1 = id(2), p2 = id(3), c1 = id(4), c2 = id(5), p3 = id(6), p4 = id(7);
    const ExGuid stranger = id(99);
    const Index index = Index::of(page_of({outline(
        o,
        {text_paragraph(p1, id(12), "one"), text_paragraph(p2, id(13), "two"),
         text_paragraph(c1, id(14), "two.a", p2, 2), text_paragraph(c2, id(15), "two.b", p2, 2),
         text_paragraph(p3, id(16), "three", o), text_paragraph(p4, id(17), "lost", stranger)})}));

    EXPECT_EQ(index.order, std::vector<ExGuid>{o});
    ASSERT_TRUE(index.nodes.contains(o));
    EXPECT_EQ(index.nodes.at(o).parent, NIL);
    // p1 and p2 give no parent and p3 names the outline, yet all three land in the same list in
    // page order. c1 and c2 are missing because they belong to p2, and p4 because its parent is
    // not the outline.
    EXPECT_EQ(index.nodes.at(o).children, (std::vector<ExGuid>{p1, p2, p3}));
    EXPECT_NE(own_of<Own::Outline>(index, o), nullptr);
    // The outline's node carries no paragraphs of its own.
    EXPECT_TRUE(own_of<Own::Outline>(index, o)->value.paragraphs.empty());

    struct Case {
        ExGuid paragraph;
        ExGuid parent;
        std::vector<ExGuid> children;
        ExGuid text;
    };
    // The p4 row shows that an unknown parent is kept as written: its node still says stranger,
    // and is not moved under the outline or reset to NIL.
    for (const auto& c : std::vector<Case>{{p1, o, {}, id(12)},
                                           {p2, o, {c1, c2}, id(13)},
                                           {c1, p2, {}, id(14)},
                                           {c2, p2, {}, id(15)},
                                           {p3, o, {}, id(16)},
                                           {p4, stranger, {}, id(17)}}) {
        SCOPED_TRACE(c.paragraph.to_string());
        // at() throws on a missing key, so presence is asserted first and a failure is reported
        // against the paragraph named in the trace.
        ASSERT_TRUE(index.nodes.contains(c.paragraph));
        const Node& node = index.nodes.at(c.paragraph);
        EXPECT_EQ(node.parent, c.parent);
        EXPECT_EQ(node.children, c.children);
        const auto* paragraph = node.own.get_if<Own::Paragraph>();
        ASSERT_NE(paragraph, nullptr);
        EXPECT_EQ(paragraph->content, c.text);
        ASSERT_TRUE(index.nodes.contains(c.text));
        EXPECT_EQ(index.nodes.at(c.text).parent, c.paragraph);
        EXPECT_TRUE(index.nodes.at(c.text).children.empty());
        EXPECT_NE(own_of<Own::Text>(index, c.text), nullptr);
    }
    // The stray paragraph is in no node's children.
    for (const auto& [key, node] : index.nodes) {
        EXPECT_EQ(std::count(node.children.begin(), node.children.end(), p4), 0) << key;
    }
    // One outline plus a paragraph node and a text node for each of six paragraphs makes 13. A
    // node invented for stranger would make it 14.
    EXPECT_EQ(index.nodes.size(), 1U + 2 * 6);
}

// Follows the chain outline, paragraph, table, row, cell, paragraph. At each level the nested list
// is gone from the node's own value and appears as child identities instead.
TEST(MergeIndex, ATableHangsUnderItsParagraph) {
    page::PageParagraph holder = onestore::testing::sample_table_paragraph(40);
    // Refers into holder, which must stay alive and unmoved through the test. The outline below
    // gets a copy, so the original rows remain available for comparison.
    const page::Table& table = *holder.content.table();
    // Fixes the sample's size so that the loops over rows below cannot pass by having nothing to
    // visit.
    ASSERT_EQ(table.rows.size(), 2U);
    const ExGuid o = id(1);
    const Index index = Index::of(page_of({outline(o, {holder})}));

    EXPECT_EQ(index.nodes.at(o).children, std::vector<ExGuid>{holder.id});
    EXPECT_EQ(own_of<Own::Paragraph>(index, holder.id)->content, table.id);
    ASSERT_NE(own_of<Own::Table>(index, table.id), nullptr);
    EXPECT_TRUE(own_of<Own::Table>(index, table.id)->value.rows.empty());
    EXPECT_EQ(own_of<Own::Table>(index, table.id)->value.columns, table.columns);
    EXPECT_EQ(index.nodes.at(table.id).parent, holder.id);
    std::vector<ExGuid> rows;
    for (const auto& row : table.rows) {
        rows.push_back(row.id);
        ASSERT_NE(own_of<Own::Row>(index, row.id), nullptr);
        EXPECT_EQ(index.nodes.at(row.id).parent, table.id);
        std::vector<ExGuid> cells;
        for (const auto& cell : row.cells) {
            cells.push_back(cell.id);
            const Node& node = index.nodes.at(cell.id);
            EXPECT_EQ(node.parent, row.id);
            ASSERT_NE(node.own.get_if<Own::Cell>(), nullptr);
            EXPECT_TRUE(node.own.get_if<Own::Cell>()->value.paragraphs.empty());
            EXPECT_EQ(node.own.get_if<Own::Cell>()->value.layout, cell.layout);
            std::vector<ExGuid> top;
            for (const auto& p : cell.paragraphs) {
                // Only paragraphs without a parent are direct children of the cell. One that names
                // a parent is expected under that paragraph, which the next check covers through
                // value_or.
                if (!p.parent) top.push_back(p.id);
                EXPECT_EQ(index.nodes.at(p.id).parent, p.parent.value_or(cell.id));
            }
            EXPECT_EQ(node.children, top);
        }
        EXPECT_EQ(index.nodes.at(row.id).children, cells);
    }
    EXPECT_EQ(index.nodes.at(table.id).children, rows);
}

// A title is one entry in the page order, and its outlines are reached through its children. Their
// nodes name the title as parent, while an outline directly on the page has NIL.
TEST(MergeIndex, ATitleListsItsOutlinesButThePageOrderDoesNot) {
    const ExGuid title = id(1), first = id(2), second = id(3), body = id(4);
    page::Title t;
    t.id = title;
    // The date field names one of the title's own outlines. It has to survive in the node even
    // though the outlines themselves are stripped from it.
    t.date = second;
    for (const auto& [o, p, x] : {std::tuple{first, id(10), id(11)}, {second, id(12), id(13)}}) {
        page::Outline each;
        each.id = o;
        each.paragraphs.push_back(text_paragraph(p, x, "title"));
        t.outlines.push_back(std::move(each));
    }
    const Index index = Index::of(page_of({page::PageObject{t}, outline(body, {})}));

    EXPECT_EQ(index.order, (std::vector<ExGuid>{title, body}));
    const Node& node = index.nodes.at(title);
    EXPECT_EQ(node.parent, NIL);
    EXPECT_EQ(node.children, (std::vector<ExGuid>{first, second}));
    ASSERT_NE(node.own.get_if<Own::Title>(), nullptr);
    EXPECT_TRUE(node.own.get_if<Own::Title>()->value.outlines.empty());
    EXPECT_EQ(node.own.get_if<Own::Title>()->value.date, second);
    EXPECT_EQ(index.nodes.at(first).parent, title);
    EXPECT_EQ(index.nodes.at(second).parent, title);
    EXPECT_EQ(index.nodes.at(first).children, std::vector<ExGuid>{id(10)});
    EXPECT_EQ(index.nodes.at(body).parent, NIL);
}

// Pictures, files, drawings and unsupported objects, on the page and in paragraphs.
TEST(MergeIndex, ObjectsOfEveryKind) {
    const page::Page sample = onestore::testing::sample_page();
    const Index index = Index::of(sample);
    std::size_t seen = 0;
    for (const auto& object : sample.objects) {
        std::visit(
            [&](const auto& held) {
                using T = std::remove_cvref_t<decltype(held)>;
                // A failed ASSERT returns from this lambda only, so the loop goes on to the next
                // object. It also keeps at() on the following line from throwing.
                ASSERT_TRUE(index.nodes.contains(held.id));
                const Own& own = index.nodes.at(held.id).own;
                // Objects of other kinds, such as outlines, are only checked for having a node.
                // These three have no children to strip, so the whole value is compared.
                if constexpr (std::is_same_v<T, page::Image>) {
                    EXPECT_EQ(own.get_if<Own::Image>()->value, held);
                    ++seen;
                } else if constexpr (std::is_same_v<T, page::Attachment>) {
                    EXPECT_EQ(own.get_if<Own::Attachment>()->value, held);
                    ++seen;
                } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
                    EXPECT_EQ(own.get_if<Own::Ink>()->value, held);
                    ++seen;
                }
            },
            object.value);
    }
    EXPECT_EQ(seen, 3U) << "the sample page holds a picture, a file and a drawing";

    const ExGuid o = id(1);
    std::vector<page::PageParagraph> list;
    page::Image image;
    image.id = id(20);
    page::Attachment file;
    file.id = id(21);
    page::ink::Ink ink;
    ink.id = id(22);
    // The alternatives are picked by position in the variant, so reordering its types means
    // changing the numbers 2, 3 and 4 here.
    const std::vector<page::ParagraphContent> contents{
        {page::ParagraphContent::Value{std::in_place_index<2>, image}},
        {page::ParagraphContent::Value{std::in_place_index<3>, file}},
        {page::ParagraphContent::Value{std::in_place_index<4>, ink}},
        {page::Unsupported{id(23), 7, {}}}};
    // Paragraph id(10 + i) holds content id(20 + i), so the last one, i = 3, is paragraph 13
    // holding the unsupported object 23. The parent check at the end relies on this pairing.
    for (std::uint32_t i = 0; i < contents.size(); ++i) {
        page::PageParagraph p;
        p.id = id(10 + i);
        p.content = contents[i];
        list.push_back(p);
    }
    const Index held = Index::of(page_of({outline(o, list)}));
    EXPECT_NE(own_of<Own::Image>(held, id(20)), nullptr);
    EXPECT_NE(own_of<Own::Attachment>(held, id(21)), nullptr);
    EXPECT_NE(own_of<Own::Ink>(held, id(22)), nullptr);
    ASSERT_NE(own_of<Own::Unsupported>(held, id(23)), nullptr);
    EXPECT_EQ(own_of<Own::Unsupported>(held, id(23))->value.jcid, 7U);
    for (std::uint32_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(held.nodes.at(id(20 + i)).parent, id(10 + i));
    }
}

// Definitions of lists and tags share the map with styles, so the index has to choose by kind: of
// identities 1 to 4 only 1 and 4 are kept.
TEST(MergeIndex, OnlyStylesAreStyles) {
    page::Page p = page_of({});
    p.definitions.emplace(id(1), onestore::testing::sample_style_definition("Heading 1"));
    p.definitions.emplace(id(2), onestore::testing::sample_list_definition());
    p.definitions.emplace(id(3), onestore::testing::sample_tag_definition());
    p.definitions.emplace(id(4), onestore::testing::sample_style_definition("Quote"));
    EXPECT_EQ(Index::of(p).styles, (std::set<ExGuid>{id(1), id(4)}));
}

// Nodes are keyed by identity, so the second paragraph takes the place of the first and its
// content is id(11).
TEST(MergeIndex, TheLaterOfTwoElementsUnderOneIdentityStays) {
    const ExGuid o = id(1), twice = id(2);
    const Index index = Index::of(page_of({outline(
        o, {text_paragraph(twice, id(10), "first"), text_paragraph(twice, id(11), "second")})}));
    EXPECT_EQ(own_of<Own::Paragraph>(index, twice)->content, id(11));
    // Both text objects stay; the outline lists the identity as often as the page does.
    EXPECT_TRUE(index.nodes.contains(id(10)));
    // Code that walks children can therefore meet the same node twice, and a child count may
    // exceed the number of distinct nodes.
    EXPECT_EQ(index.nodes.at(o).children, (std::vector<ExGuid>{twice, twice}));
}

// A page whose parents loop (a paragraph its own parent) still indexes.
TEST(MergeIndex, ALoopOfParentsDoesNotHang) {
    const ExGuid o = id(1), self = id(2);
    const Index index =
        Index::of(page_of({outline(o, {text_paragraph(self, id(10), "me", self)})}));
    EXPECT_EQ(index.nodes.at(self).parent, self);
    // The paragraph is its own only child and the outline does not list it. A walk down from the
    // page order never reaches it, while a walk that starts at it needs its own guard against
    // going round forever.
    EXPECT_EQ(index.nodes.at(self).children, std::vector<ExGuid>{self});
    EXPECT_TRUE(index.nodes.at(o).children.empty());
}

// Compares node contents through both eq and ==, which must agree. The helpers give both sides the
// same identity, so a difference can come only from the field being varied.
TEST(MergeIndex, OwnEquality) {
    const auto text = [](std::string words) {
        return Own{Own::Text{page::TextObject{id(1), std::nullopt, plain(std::move(words)), {}}}};
    };
    const auto paragraph = [](bool collapsed) {
        Own::Paragraph p;
        p.content = id(1);
        p.collapsed = collapsed;
        return Own{p};
    };
    const auto outline_own = [](std::optional<float> min_width) {
        page::Outline o;
        o.id = id(1);
        o.min_width = min_width;
        return Own{Own::Outline{o}};
    };
    const auto picture = [](std::vector<std::uint8_t> bytes, std::optional<std::string> alt) {
        page::Image image;
        image.id = id(1);
        image.bytes = page::own_payload(std::move(bytes));
        image.alt = alt;
        return Own{Own::Image{image}};
    };
    // NaN is unequal to itself, so two outlines with this width differ although they were built
    // alike.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Own a;
        Own b;
        bool equal;
    };
    // The two picture rows belong together: bytes {1} against {2} still count as equal, while alt
    // text "a" against "b" does not. A change to image bytes alone is thus invisible to this
    // comparison.
    for (const auto& c : std::vector<Case>{
             {"rows", Own{Own::Row{}}, Own{Own::Row{}}, true},
             {"text against paragraph", text("a"), paragraph(false), false},
             {"same text", text("a"), text("a"), true},
             {"other text", text("a"), text("b"), false},
             {"collapsed", paragraph(false), paragraph(true), false},
             {"same width", outline_own(100.0F), outline_own(100.0F), true},
             {"a number that is no number", outline_own(nan), outline_own(nan), false},
             {"picture bytes are not compared", picture({1}, {}), picture({2}, {}), true},
             {"picture text is", picture({1}, "a"), picture({1}, "b"), false},
         }) {
        EXPECT_EQ(c.a.eq(c.b), c.equal) << c.name;
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

// Every page of the real sections: each element of the page is a node under the element that
// holds it, and each node's children name it as their parent.
TEST(MergeIndex, RealPagesIndexWhole) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t pages = 0;
    for (const char* name : {"long-text.one", "tables.one", "mixed-content.one", "attachments.one",
                             "ink-drawings.one"}) {
        for (const auto& [space, p] : real_pages(name)) {
            SCOPED_TRACE(std::string(name) + " " + space.to_string());
            ++pages;
            const Index index = Index::of(p);
            ASSERT_EQ(index.order.size(), p.objects.size());
            std::size_t paragraphs = 0;
            // A std::function lets the lambda call itself by name for tables nested in cells. Its
            // holder argument is the outline or cell that owns the list, the expected parent of
            // paragraphs that name none. A failed ASSERT ends only the current call.
            std::function<void(const std::vector<page::PageParagraph>&, const ExGuid&)> walk =
                [&](const std::vector<page::PageParagraph>& list, const ExGuid& holder) {
                    for (const auto& each : list) {
                        ++paragraphs;
                        ASSERT_TRUE(index.nodes.contains(each.id));
                        const Node& node = index.nodes.at(each.id);
                        EXPECT_EQ(node.parent, each.parent.value_or(holder));
                        // A table is held through a pointer-like box, so its identity is one step
                        // further in. The requires test picks that case by the presence of a table
                        // member; other content has its id directly.
                        const ExGuid content = each.content.visit([](const auto& held) -> ExGuid {
                            if constexpr (requires { held.table; }) {
                                return held.table->id;
                            } else {
                                return held.id;
                            }
                        });
                        ASSERT_NE(node.own.get_if<Own::Paragraph>(), nullptr);
                        EXPECT_EQ(node.own.get_if<Own::Paragraph>()->content, content);
                        if (const Node* held = base::testing::found(index.nodes, content,
                                                                    "node of the content")) {
                            EXPECT_EQ(held->parent, each.id);
                        }
                        // Descending into cells makes the cell the new holder, so a table inside a
                        // table's cell is covered to whatever depth the page has.
                        if (const page::Table* table = each.content.table()) {
                            for (const auto& row : table->rows) {
                                for (const auto& cell : row.cells) walk(cell.paragraphs, cell.id);
                            }
                        }
                    }
                };
            for (const auto& object : p.objects) {
                if (const auto* o = std::get_if<page::Outline>(&object.value)) {
                    walk(o->paragraphs, o->id);
                } else if (const auto* t = std::get_if<page::Title>(&object.value)) {
                    for (const auto& each : t->outlines) walk(each.paragraphs, each.id);
                }
            }
            // The reverse direction: a listed child must exist and point back. It does not demand
            // that a node be listed by its parent, since a paragraph with an unknown parent is in
            // no list.
            for (const auto& [key, node] : index.nodes) {
                for (const auto& child : node.children) {
                    ASSERT_TRUE(index.nodes.contains(child)) << key;
                    EXPECT_EQ(index.nodes.at(child).parent, key);
                }
            }
            EXPECT_GT(paragraphs + index.order.size(), 0U);
        }
    }
    // Guards against passing with few or no pages read, as the checks above run only inside the
    // loop.
    EXPECT_GT(pages, 40U);
}

// Each node keeps every field of its element but the nested ones, checked field by field against
// the model's own lists: every field holds a value unlike its default, so one the index drops
// shows.
TEST(MergeIndex, NodesKeepEveryFieldOfTheirElementButItsChildren) {
    namespace model = onestore::testing::model;
    page::TableCell cell;
    // Identities and nested lists are set after fill so that they replace its values. Elements are
    // built from the inside out, because each is copied into its holder and a later change would
    // not reach that copy.
    model::fill(cell);
    cell.id = id(5);
    cell.paragraphs = {text_paragraph(id(6), id(7), "in the cell")};
    page::Table table;
    model::fill(table);
    table.id = id(3);
    table.rows = {page::TableRow{id(4), {cell}}};
    page::PageParagraph holder;
    model::fill(holder);
    holder.id = id(2);
    // fill leaves a value in parent too. Clearing it makes the outline the parent, as the last
    // check of this test expects.
    holder.parent.reset();
    holder.content = page::ParagraphContent{page::ParagraphContent::TableBox(table)};
    page::Outline outline;
    model::fill(outline);
    outline.id = id(1);
    outline.paragraphs = {holder};
    // An outline inside a title is checked apart from one on the page, so that both places are
    // shown to keep the fields.
    page::Outline in_title;
    model::fill(in_title);
    in_title.id = id(9);
    in_title.paragraphs = {text_paragraph(id(10), id(11), "title")};
    page::Title title;
    model::fill(title);
    title.id = id(8);
    title.outlines = {in_title};

    const Index index = Index::of(page_of({page::PageObject{outline}, page::PageObject{title}}));

    ASSERT_NE(own_of<Own::Outline>(index, outline.id), nullptr);
    model::expect_kept_but_children(outline, own_of<Own::Outline>(index, outline.id)->value,
                                    "outline");
    ASSERT_NE(own_of<Own::Outline>(index, in_title.id), nullptr);
    model::expect_kept_but_children(in_title, own_of<Own::Outline>(index, in_title.id)->value,
                                    "title outline");
    ASSERT_NE(own_of<Own::Title>(index, title.id), nullptr);
    model::expect_kept_but_children(title, own_of<Own::Title>(index, title.id)->value, "title");
    ASSERT_NE(own_of<Own::Table>(index, table.id), nullptr);
    model::expect_kept_but_children(table, own_of<Own::Table>(index, table.id)->value, "table");
    ASSERT_NE(own_of<Own::Cell>(index, cell.id), nullptr);
    model::expect_kept_but_children(cell, own_of<Own::Cell>(index, cell.id)->value, "cell");

    // A paragraph's node holds its own fields and names its content; its identity and parent
    // are the node's.
    const auto* paragraph = own_of<Own::Paragraph>(index, holder.id);
    ASSERT_NE(paragraph, nullptr);
    // The binding must name every member of Own::Paragraph, so adding a field stops this from
    // compiling until the test takes it into account.
    const auto& [level, style, format, lists, tags, media, collapsed, content] = *paragraph;
    // Tuples compare position by position, so the names must stand in the same order as in
    // page::fields::own. Content is left out because the node stores only its identity, checked
    // next.
    EXPECT_TRUE(std::tie(level, style, format, lists, tags, media, collapsed) ==
                page::fields::own(holder));
    EXPECT_EQ(content, table.id);
    EXPECT_EQ(index.nodes.at(holder.id).parent, outline.id);
}

}  // namespace
}  // namespace notebook::merge
