/*
 * Compares a page with an edited copy of itself and checks what Diff answers about single
 * elements: which ranges of a text changed, and whether an element is untouched, kept, still there
 * or placed as expected. Small cases start from base_page(), run page operations through edited()
 * and give both pages to Diff::of(old, new), and tables of named cases hold the expected answers.
 * The last two tests ask similar questions of pages from real files and count what they edited, so
 * a run that found nothing to edit fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "notebook/merge/diff.hpp"
#include "notebook/tests/merge/built_pages.hpp"
#include "onestore/op/model/model.hpp"

namespace notebook::merge {

namespace {

using namespace testing;
namespace page = onestore::page;
using onestore::op::PageOp;
using onestore::outline::OutlineEdit;
using Kind = Diff::Outcome::Kind;
using Regions = std::vector<Region>;

// Outline A: p1 "alpha"; p2 "beta" with its child c "beta child". Outline B: p3 "gamma". A file.
const ExGuid A = id(1), B = id(2), FILE_ID = id(3);
const ExGuid P1 = id(10), T1 = id(11), P2 = id(12), T2 = id(13), C = id(14), TC = id(15);
const ExGuid P3 = id(20), T3 = id(21);
// On neither version of the small pages. What that means depends on the question: region() says
// Unchanged, untouched(), kept(), new_has() and splits_alike() say true, placed_at() says false,
// and the lookups in a node map give no value.
const ExGuid ABSENT = id(99);

// The page objects stand in the order A, B, file, which PlacedAt relies on. C names P2 as its
// parent and has level 2, while P1 names no parent and so sits directly under A at level 1.
page::Page base_page() {
    page::Attachment file;
    file.id = FILE_ID;
    file.filename = "notes.txt";
    file.layout.x = 10.0F;
    file.layout.y = 20.0F;
    page::Page p =
        page_of({outline(A, {text_paragraph(P1, T1, "alpha"), text_paragraph(P2, T2, "beta"),
                             text_paragraph(C, TC, "beta child", P2, 2)}),
                 outline(B, {text_paragraph(P3, T3, "gamma")}), page::PageObject{file}});
    // These numbers differ from one another and from the file's 10 and 20, so mixing up x with y,
    // or the maximum with the reserved width, gives a wrong value in NodeMapQueries instead of a
    // lucky match.
    outline_at(p, 0).layout.x = 1.0F;
    outline_at(p, 0).layout.y = 2.0F;
    outline_at(p, 0).layout.max_width = 300.0F;
    outline_at(p, 0).layout.reserved_width = 280.0F;
    outline_at(p, 0).layout.width_set_by_user = true;
    return p;
}

// The operations run in order on one fresh page, so a later one sees the result of an earlier one.
// EXPECT_TRUE is used because the ASSERT macros return without a value, which a function returning
// a page can't do. A failed operation is therefore reported and the remaining ones still run.
page::Page edited(const std::vector<PageOp::Value>& ops) {
    page::Page p = base_page();
    for (const auto& op : ops) {
        auto applied = onestore::op::model::apply(p, PageOp{op});
        EXPECT_TRUE(applied.has_value()) << applied.error();
    }
    return p;
}

// The range is half-open: 1, 2 with "E" turns "beta" into "bEta", and equal bounds, such as 0, 0
// with "+", insert without removing anything.
PageOp::Value text_edit(const ExGuid& text, std::uint32_t start, std::uint32_t end,
                        std::string with) {
    return PageOp::Text{text, {start, end}, std::move(with)};
}

TEST(MergeDiff, Region) {
    // The other side changed "beta" and deleted "gamma"'s paragraph.
    Diff diff = Diff::of(base_page(), edited({text_edit(T2, 1, 2, "E"), PageOp::Delete{P3}}));
    struct Case {
        const char* name;
        ExGuid text;
        Kind kind;
    };
    // Regions exist for texts only, so a paragraph or an outline is Unmergeable even when nothing
    // about it changed. T3 is not deleted by name; it goes away with its paragraph P3.
    for (const auto& c : std::vector<Case>{{"not on the old page", ABSENT, Kind::Unchanged},
                                           {"a paragraph", P1, Kind::Unmergeable},
                                           {"an outline", A, Kind::Unmergeable},
                                           {"the same text", T1, Kind::Unchanged},
                                           {"a deleted text", T3, Kind::Unmergeable},
                                           {"a changed text", T2, Kind::Changed}}) {
        EXPECT_EQ(diff.region(c.text).kind, c.kind) << c.name;
    }
    // Only the changed text is stored, and asked again it is the same entry.
    ASSERT_EQ(diff.changes.size(), 1U);
    const auto first = diff.region(T2);
    // The answer points at the stored entry, so it must not be null before the lines below read
    // through it. A region lists the change in length, then the start and end in the old text: one
    // letter replaced by one letter at 1 to 2 gives 0, 1, 2.
    ASSERT_NE(first.changes, nullptr);
    EXPECT_EQ(first.changes->regions, (Regions{{0, 1, 2}}));
    EXPECT_EQ(diff.region(T2).changes, first.changes);
    // What the caller edits through the answer is what the next question sees.
    first.changes->regions.front().delta = 5;
    EXPECT_EQ(diff.region(T2).changes->regions.front().delta, 5);

    // An entry filed by the rebase under a text the old page lacks answers as it was filed.
    diff.changes[ABSENT] = Changes{{{1, 0, 0}}};
    const auto filed = diff.region(ABSENT);
    // The same id answered Unchanged in the loop above. A filed entry therefore has to win over
    // the check for the old page, or the change recorded by the rebase would be ignored.
    ASSERT_EQ(filed.kind, Kind::Changed);
    EXPECT_EQ(filed.changes->regions, (Regions{{1, 0, 0}}));
}

// A change of formatting only is a change of the text.
TEST(MergeDiff, ARegionOfFormattingAlone) {
    using onestore::formatting::TextAttribute;
    Diff diff = Diff::of(
        base_page(),
        edited({PageOp::Format{T1, {1, 3}, {TextAttribute{TextAttribute::Bold{true}}}, {}}}));
    const auto outcome = diff.region(T1);
    ASSERT_EQ(outcome.kind, Kind::Changed);
    // Bold was set on 1 to 3 of "alpha" and no letter came or went, so the change in length is 0
    // and the region is the formatted range.
    EXPECT_EQ(outcome.changes->regions, (Regions{{0, 1, 3}}));
}

// A change counts against the element and the holders above it, not against those below or beside
// it. Editing TC marks C, P2 and A, but not P1 or B. Order among siblings belongs to the parent,
// so moving P1 to the end of A marks A and not P1. Moving C under a different parent does mark C,
// while its text TC stays untouched.
TEST(MergeDiff, Untouched) {
    struct Case {
        const char* name;
        std::vector<PageOp::Value> ops;
        std::vector<std::pair<ExGuid, bool>> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"a text deep in an outline",
              {text_edit(TC, 0, 1, "B")},
              {{A, false}, {P2, false}, {C, false}, {TC, false}, {P1, true}, {B, true}}},
             {"a sibling outline", {text_edit(T3, 0, 0, "+")}, {{A, true}, {B, false}}},
             {"a removed paragraph", {PageOp::Delete{P1}}, {{P1, false}, {A, false}, {P2, true}}},
             {"reordered paragraphs",
              {PageOp::Move{P1, A, std::nullopt}},
              {{A, false}, {P1, true}, {P2, true}}},
             {"a paragraph moved under another parent",
              {PageOp::Move{C, A, std::nullopt}},
              {{C, false}, {TC, true}, {P2, false}, {P1, true}}},
             {"a paragraph's own property",
              {PageOp::Outline{P2, OutlineEdit{OutlineEdit::Collapsed{true}}}},
              {{A, false}, {P2, false}, {C, true}, {T2, true}}},
             {"nothing changed", {}, {{ABSENT, true}, {A, true}, {B, true}, {FILE_ID, true}}},
         }) {
        const Diff diff = Diff::of(base_page(), edited(c.ops));
        for (const auto& [element, expected] : c.expected) {
            EXPECT_EQ(diff.untouched(element), expected) << c.name << " " << element;
        }
    }
}

// A page whose parents loop answers without hanging.
TEST(MergeDiff, UntouchedThroughALoop) {
    // The paragraph names itself as its parent, so following parents from it never arrives at the
    // outline.
    const ExGuid o = id(1), self = id(2);
    const auto looped = [&](const std::string& words) {
        return page_of({outline(o, {text_paragraph(self, id(3), words, self)})});
    };
    // The second check matters as much as the first: stopping at the loop must not hide a real
    // difference in the text below the paragraph.
    EXPECT_TRUE(Diff::of(looped("a"), looped("a")).untouched(self));
    EXPECT_FALSE(Diff::of(looped("a"), looped("b")).untouched(self));
}

// kept() compares only an element's own content, so a new parent or a different set of children
// does not count, unlike in untouched(). A text is an element of its own: changing T1 leaves its
// paragraph P1 kept. An element the old page never had was not lost, so both questions answer true
// for it.
TEST(MergeDiff, KeptAndNewHas) {
    // The other side deleted "gamma" (and so its outline), retitled "alpha", collapsed p2 and
    // moved c to the top of its outline.
    page::Page after = edited({PageOp::Delete{P3}, text_edit(T1, 0, 1, "A"),
                               PageOp::Outline{P2, OutlineEdit{OutlineEdit::Collapsed{true}}}});
    // The parent is cleared directly on the page, so nothing else about C changes, not even its
    // level. The assertion guards the index: if the paragraphs were in another order, the case
    // would edit the wrong one.
    page::PageParagraph& child = outline_at(after, 0).paragraphs.at(2);
    ASSERT_EQ(child.id, C);
    child.parent.reset();
    const Diff diff = Diff::of(base_page(), after);
    struct Case {
        const char* name;
        ExGuid element;
        bool kept;
        bool new_has;
    };
    for (const auto& c : std::vector<Case>{{"deleted", P3, false, false},
                                           {"deleted with its paragraph", T3, false, false},
                                           {"not on the old page", ABSENT, true, true},
                                           {"its text changed", T1, false, true},
                                           {"the paragraph of a changed text", P1, true, true},
                                           {"collapsed", P2, false, true},
                                           {"only its parent changed", C, true, true},
                                           {"only its children changed", A, true, true}}) {
        EXPECT_EQ(diff.kept(c.element), c.kept) << c.name;
        EXPECT_EQ(diff.new_has(c.element), c.new_has) << c.name;
    }
}

// placed_at() asks about the new page and needs both the parent and the next sibling to match. No
// parent means the top level of the page, and no next sibling means the last place. A was first on
// the old page, so its case holds only if the new order is used.
TEST(MergeDiff, PlacedAt) {
    // The other side moved outline A to the end of the page.
    const Diff diff = Diff::of(base_page(), edited({PageOp::Move{A, std::nullopt, std::nullopt}}));
    ASSERT_EQ(diff.new_.order, (std::vector<ExGuid>{B, FILE_ID, A}));
    struct Case {
        const char* name;
        ExGuid element;
        std::optional<ExGuid> parent;
        std::optional<ExGuid> next;
        bool placed;
    };
    for (const auto& c : std::vector<Case>{
             {"the last paragraph, nothing after", C, P2, std::nullopt, true},
             {"the last paragraph, something after", C, P2, P1, false},
             {"before its sibling", P1, A, P2, true},
             {"before the wrong sibling", P1, A, C, false},
             {"not last", P1, A, std::nullopt, false},
             {"under the wrong parent", P1, B, std::nullopt, false},
             {"under a parent that is not there", P1, ABSENT, std::nullopt, false},
             {"a moved outline among the page objects", A, std::nullopt, std::nullopt, true},
             {"a page object before another", B, std::nullopt, FILE_ID, true},
             {"a paragraph is not a page object", P1, std::nullopt, std::nullopt, false},
             {"not on the new page", ABSENT, std::nullopt, std::nullopt, false},
         }) {
        EXPECT_EQ(diff.placed_at(c.element, c.parent, c.next), c.placed) << c.name;
    }
}

// A paragraph counts as alike when its style, format and children agree on both pages; its text
// may differ. An element that is a paragraph on neither page has nothing to compare and is alike.
TEST(MergeDiff, SplitsAlike) {
    page::Page restyled = base_page();
    outline_at(restyled, 0).paragraphs.at(0).style = id(60);
    page::Page reformatted = base_page();
    outline_at(reformatted, 0).paragraphs.at(0).format.edit().alignment = 1;
    page::Page retexted = edited({text_edit(T1, 0, 5, "omega")});
    page::Page other_kind = base_page();
    // The paragraph gives up P1 so that the id stays unique when outline B takes it. P1 then names
    // a paragraph on the old page and an outline on the new one.
    outline_at(other_kind, 0).paragraphs.at(0).id = id(70);
    outline_at(other_kind, 1).id = P1;
    struct Case {
        const char* name;
        page::Page after;
        ExGuid element;
        bool alike;
    };
    for (const auto& c : std::vector<Case>{
             {"unchanged", base_page(), P2, true},
             {"not on the old page", base_page(), ABSENT, true},
             {"gone", edited({PageOp::Delete{P1}}), P1, false},
             {"another style", restyled, P1, false},
             {"another format", reformatted, P1, false},
             {"other children", edited({PageOp::Delete{C}}), P2, false},
             {"only the text changed", retexted, P1, true},
             {"no paragraph on either side", base_page(), A, true},
             {"a paragraph become an outline", other_kind, P1, false},
         }) {
        EXPECT_EQ(Diff::of(base_page(), c.after).splits_alike(c.element), c.alike) << c.name;
    }
}

TEST(MergeDiff, NodeMapQueries) {
    const Diff diff = Diff::of(
        base_page(), edited({PageOp::Outline{P2, OutlineEdit{OutlineEdit::Collapsed{true}}}}));
    const Nodes& nodes = diff.old.nodes;

    EXPECT_EQ(Diff::holder_text(nodes, P1), T1);
    EXPECT_EQ(Diff::holder_text(nodes, T1), std::nullopt);
    EXPECT_EQ(Diff::holder_text(nodes, ABSENT), std::nullopt);

    ChangeMap changes;
    // An entry without regions still counts as mapped; it is the presence of the key that decides.
    changes[T1] = Changes{};
    EXPECT_FALSE(Diff::unmapped(changes, T1));
    EXPECT_TRUE(Diff::unmapped(changes, T2));

    // The answer is the parent and the level. A page object has an empty parent id and level 0,
    // which keeps it apart from a missing element, for which there is no answer.
    EXPECT_EQ(Diff::placement(nodes, C), (std::pair{P2, 2U}));
    EXPECT_EQ(Diff::placement(nodes, P1), (std::pair{A, 1U}));
    EXPECT_EQ(Diff::placement(nodes, A), (std::pair{ExGuid{}, 0U}));
    EXPECT_EQ(Diff::placement(nodes, ABSENT), std::nullopt);

    // The payloads stay at their defaults because these edits only select which property to read;
    // the expected values below come from the nodes.
    const OutlineEdit position{OutlineEdit::Position{}};
    const OutlineEdit width{OutlineEdit::Width{}};
    const OutlineEdit collapsed{OutlineEdit::Collapsed{}};
    using Values = std::optional<OutlineValues>;
    struct Case {
        const char* name;
        // The cases hold references, so the node maps and the three edits above must outlive the
        // table. They do, being named locals or parts of one.
        const Nodes& nodes;
        ExGuid element;
        const OutlineEdit& kind;
        Values expected;
    };
    const float x = 1.0F, y = 2.0F;
    // The first pair holds the numbers and the second the flags, user-set width and then
    // collapsed. Empty values mean the element exists but lacks that property, as with a file's
    // width; no values at all mean the element is missing.
    for (const auto& c : std::vector<Case>{
             {"an outline's position", nodes, A, position, OutlineValues{{x, y}, {}}},
             {"a file's position", nodes, FILE_ID, position, OutlineValues{{10.0F, 20.0F}, {}}},
             {"an outline's width", nodes, A, width,
              OutlineValues{{300.0F, 280.0F}, {true, std::nullopt}}},
             {"a file has no width", nodes, FILE_ID, width, OutlineValues{}},
             {"a paragraph has no position", nodes, P1, position, OutlineValues{}},
             {"a paragraph open", nodes, P2, collapsed, OutlineValues{{}, {std::nullopt, false}}},
             {"a paragraph collapsed", diff.new_.nodes, P2, collapsed,
              OutlineValues{{}, {std::nullopt, true}}},
             {"an outline is never collapsed", nodes, A, collapsed, OutlineValues{}},
             {"missing", nodes, ABSENT, position, std::nullopt},
         }) {
        EXPECT_EQ(Diff::outline_values(c.nodes, c.element, c.kind), c.expected) << c.name;
    }
}

// Two versions of real pages, the second edited through the page model.
struct RealEdit {
    // Ids rather than pointers, so one target can be found in the old page and in its edited
    // copies alike.
    ExGuid outline;
    ExGuid paragraph;
    ExGuid text;
};

// The first outline paragraph of `p` whose text starts with six ASCII characters, in an outline
// of at least two paragraphs.
std::optional<RealEdit> editable_text(const page::Page& p) {
    for (const auto& object : p.objects) {
        const auto* o = std::get_if<page::Outline>(&object.value);
        // With two paragraphs the outline outlives the deletion of one. Deleting an only paragraph
        // can take its outline along, as with P3 and B, and the later check that the outline is
        // kept would fail.
        if (o == nullptr || o->paragraphs.size() < 2) continue;
        for (const auto& each : o->paragraphs) {
            const auto* text = each.content.get_if<page::TextObject>();
            // The test replaces 2 to 4 and then maps 4 to 6, so it needs six characters. This
            // check must also precede the view below, which reads six bytes.
            if (text == nullptr || text->text.text.size() < 6) continue;
            const std::string_view head(text->text.text.data(), 6);
            // ASCII makes bytes and characters agree over the edited range. Without the cast, a
            // signed char above 0x7F would be negative and pass the comparison.
            if (std::all_of(head.begin(), head.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
                return RealEdit{o->id, each.id, text->id};
            }
        }
    }
    return std::nullopt;
}

TEST(MergeDiff, RealPagesEditedApart) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Three characters of three bytes each. Put in place of two characters they lengthen the text
    // by 1, whereas a count in bytes would give 7.
    const std::string snowmen = "\xE2\x98\x83\xE2\x98\x83\xE2\x98\x83";
    std::size_t edited_pages = 0;
    for (const char* name : {"long-text.one", "many-pages.one", "page-versions.one"}) {
        for (const auto& [space, old] : real_pages(name)) {
            const auto target = editable_text(old);
            if (!target) continue;
            SCOPED_TRACE(std::string(name) + " " + space.to_string());
            ++edited_pages;
            page::Page changed = old;
            auto applied = onestore::op::model::apply(
                changed, PageOp{PageOp::Text{target->text, {2, 4}, snowmen}});
            ASSERT_TRUE(applied.has_value()) << applied.error();

            Diff diff = Diff::of(old, changed);
            const auto outcome = diff.region(target->text);
            ASSERT_EQ(outcome.kind, Kind::Changed);
            EXPECT_EQ(outcome.changes->regions, (Regions{{1, 2, 4}}));
            // A later range of the same text moves by one; one inside the edit conflicts.
            EXPECT_EQ(outcome.changes->map(4, 6), (std::pair{5U, 7U}));
            EXPECT_EQ(outcome.changes->map(3, 4), std::nullopt);
            EXPECT_FALSE(diff.untouched(target->outline));
            EXPECT_FALSE(diff.untouched(target->paragraph));
            EXPECT_TRUE(diff.kept(target->paragraph));
            EXPECT_FALSE(diff.kept(target->text));
            for (const auto& object : diff.old.order) {
                if (object != target->outline) {
                    EXPECT_TRUE(diff.untouched(object)) << object;
                }
            }
            for (const auto& [element, node] : diff.old.nodes) {
                // The edited text is the one element allowed to differ; its holders are still
                // kept, since only their content below changed.
                if (element == target->text) continue;
                EXPECT_NE(diff.region(element).kind, Kind::Changed) << element;
                EXPECT_TRUE(diff.kept(element)) << element;
                EXPECT_TRUE(diff.new_has(element)) << element;
            }
            // Asked after the loop has questioned the other elements, so it also shows that those
            // questions stored no entries.
            EXPECT_EQ(diff.changes.size(), 1U);

            // The same paragraph deleted instead: it and its text are gone, nothing else.
            page::Page deleted = old;
            ASSERT_TRUE(
                onestore::op::model::apply(deleted, PageOp{PageOp::Delete{target->paragraph}}));
            const Diff gone = Diff::of(old, deleted);
            EXPECT_FALSE(gone.new_has(target->paragraph));
            EXPECT_FALSE(gone.new_has(target->text));
            EXPECT_FALSE(gone.untouched(target->outline));
            EXPECT_TRUE(gone.kept(target->outline));
        }
    }
    // Pages without a suitable text are skipped silently, so this bound keeps the test from
    // passing on too few of them.
    EXPECT_GT(edited_pages, 20U);
}

// A cell's text changed in a real table: the table, its row and cell keep their own
// properties, a sibling of the edited paragraph is untouched, and the text holds the change.
TEST(MergeDiff, RealTableCellEditedApart) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t tables = 0;
    for (const auto& [space, old] : real_pages("tables.one")) {
        SCOPED_TRACE(space.to_string());
        const Index index = Index::of(old);
        for (const auto& [element, node] : index.nodes) {
            if (node.own.get_if<Own::Table>() == nullptr || node.children.empty()) continue;
            const ExGuid row_id = node.children.front();
            const Node& row = index.nodes.at(row_id);
            if (row.children.empty()) continue;
            const ExGuid cell_id = row.children.front();
            const Node& cell = index.nodes.at(cell_id);
            if (cell.children.empty()) continue;
            // Most tables of the section are boxes of one cell: the sibling is then the cell's
            // next paragraph.
            std::optional<ExGuid> sibling;
            // The order of these two lines matters: a neighbouring cell, when there is one,
            // replaces the next paragraph of the same cell. With neither, the table is skipped.
            if (cell.children.size() > 1) sibling = cell.children[1];
            if (row.children.size() > 1) sibling = row.children[1];
            const auto text = Diff::holder_text(index.nodes, cell.children.front());
            // A paragraph may hold something other than text, so the held element's type is
            // checked too. The earlier conditions must come first, because the last one
            // dereferences the optional.
            if (!sibling || !text || index.nodes.at(*text).own.get_if<Own::Text>() == nullptr) {
                continue;
            }
            ++tables;
            page::Page changed = old;
            // Inserting at 0 needs no minimum length, so any text will do. One three-byte
            // character and a space lengthen it by 2, giving the region 2, 0, 0 below.
            ASSERT_TRUE(onestore::op::model::apply(
                changed, PageOp{PageOp::Text{*text, {0, 0}, "\xE2\x98\x85 "}}));
            Diff diff = Diff::of(old, changed);
            for (const ExGuid& holder : {element, row_id, cell_id}) {
                EXPECT_TRUE(diff.kept(holder)) << holder;
                EXPECT_FALSE(diff.untouched(holder)) << holder;
            }
            // The change travels up from the text through cell, row and table, never sideways.
            EXPECT_TRUE(diff.untouched(*sibling));
            const auto outcome = diff.region(*text);
            ASSERT_EQ(outcome.kind, Kind::Changed);
            EXPECT_EQ(outcome.changes->regions, (Regions{{2, 0, 0}}));
        }
    }
    EXPECT_GT(tables, 30U);
}

}  // namespace
}  // namespace notebook::merge
