// Changed stretches of the store tests' small page lowered as the editor lowers them: the section
// written with the operations reads back as the page model applies them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas/editor/ops/lower.hpp"
#include "canvas/tests/support/editor_edits.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace canvas::editor::ops {
namespace {

namespace property = onestore::store::property;

namespace edits = canvas::testing::edits;
namespace small = onestore::testing::edit_page;
using document::DocumentEdit;
using onestore::testing::op_apply::expect_as_modelled;

// Returns a copy of the outline's paragraphs. ADD_FAILURE records a missing outline without
// leaving the function, so the caller gets an empty list and has to stop on it itself.
std::vector<PageParagraph> paragraphs_of(const onestore::page::Page& page, const ExGuid& outline) {
    for (const auto& object : page.objects)
        if (const auto* o = std::get_if<onestore::page::Outline>(&object.value);
            o != nullptr && o->id == outline)
            return o->paragraphs;
    ADD_FAILURE() << "no outline " << outline;
    return {};
}

std::size_t count(const std::vector<PageOp>& ops, std::string_view name) {
    return static_cast<std::size_t>(
        std::ranges::count_if(ops, [&](const PageOp& op) { return op.name() == name; }));
}

// One edit and what is expected of its operations. `edit` gets the outline's stored paragraphs and
// returns the change without applying it; `check` may be left empty when comparing the resulting
// page is enough.
struct Case {
    const char* name;
    ExGuid outline;
    std::function<DocumentEdit(const std::vector<PageParagraph>&)> edit;
    // What the operations must hold beyond giving the page.
    std::function<void(const std::vector<PageOp>&)> check;
};

// The small page with child levels as OneNote writes them: 1 on outlines and paragraphs, so that
// an outline's own paragraphs read at level 2.
std::vector<std::uint8_t> leveled_page() {
    return small::page_section([](small::Objects& objects) {
        for (const ExGuid& id : {small::OUTLINE, small::OUTLINE_B, small::P1, small::P2, small::P3})
            small::set_prop(objects, id,
                            onestore::testing::doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
    });
}

TEST(EditorLowerCases, ChangedStretchesOfASmallPageWriteAsModelled) {
    // Every case starts from these same bytes and from the page read from them, so no case sees
    // the edit of another.
    const auto image = leveled_page();
    small::Opened opened(image);
    ASSERT_TRUE(opened.section);
    const auto stored = opened.section->page(small::SPACE);
    ASSERT_TRUE(stored) << stored.error();

    const std::vector<Case> cases{
        {"retyping a paragraph keeps the window to it", small::OUTLINE,
         [](const auto& n) { return edits::typed(n, 1); },
         [](const auto& ops) {
             // An ASSERT inside a lambda leaves only the lambda. It protects the index on the next
             // line, but the test still goes on to compare the pages.
             ASSERT_EQ(ops.size(), 1u);
             EXPECT_EQ(ops[0].name(), "Text");
         }},
        {"a paragraph after the last of an outline", small::OUTLINE,
         [](const auto& n) { return edits::inserted(n, 1, {edits::made("after")}); },
         [](const auto& ops) { EXPECT_EQ(count(ops, "Insert"), 1u); }},
        {"a deletion across paragraphs", small::OUTLINE,
         [](const auto& n) { return *edits::deleted_across(n, 0); }, {}},
        {"a text object that changed identity comes back under its paragraph's", small::OUTLINE,
         [](const auto& n) {
             // A copy of the second paragraph keeps its own identity while its text object gets a
             // new one, so a plain text operation on the old object cannot express the change. The
             // edit replaces just the nodes 1..2.
             auto p = n[1];
             auto& object = *p.content.template get_if<onestore::page::TextObject>();
             object.id = edits::fresh_id();
             object.text = onestore::op::model::inserted_text(object.text);
             return DocumentEdit{std::nullopt, 1, 2, {std::move(p)}, {}};
         },
         [](const auto& ops) {
             // The paragraph stays where it is: a cut at its very start joined back gives it the
             // new text object.
             EXPECT_FALSE(std::ranges::any_of(ops, [](const PageOp& op) {
                 const auto* gone = std::get_if<PageOp::Delete>(&op.value);
                 return gone != nullptr && gone->object == small::P2;
             }));
             EXPECT_EQ(count(ops, "Split"), 1u);
             EXPECT_EQ(count(ops, "Join"), 1u);
         }},
        {"a paragraph moved into a new cell keeps its identity", small::OUTLINE,
         [](const auto& n) { return edits::into_cell(n, 1); },
         [](const auto& ops) {
             // Asserted before the search below, whose result is dereferenced without a check and
             // would be the end of the list if there were no move.
             ASSERT_EQ(count(ops, "Move"), 1u);
             const auto& move = std::get<PageOp::Move>(
                 std::ranges::find(ops, std::string_view("Move"), &PageOp::name)->value);
             EXPECT_EQ(move.object, small::P2);
             // Only the blank that held its place is deleted.
             ASSERT_EQ(count(ops, "Delete"), 1u);
         }},
        {"the only paragraph of an outline moved into a new cell", small::OUTLINE_B,
         [](const auto& n) { return edits::into_cell(n, 0); },
         [](const auto& ops) {
             // The outline is never left empty: a blank comes in first.
             ASSERT_FALSE(ops.empty());
             // The order matters, not just the presence: the insertion has to come before the move
             // that takes the outline's only paragraph away.
             const auto* first = std::get_if<PageOp::Insert>(&ops.front().value);
             ASSERT_NE(first, nullptr);
             EXPECT_EQ(first->container, small::OUTLINE_B);
             EXPECT_EQ(count(ops, "Move"), 1u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nodes = paragraphs_of(*stored, c.outline);
        ASSERT_FALSE(nodes.empty());
        const auto edit = c.edit(nodes);
        // Builds the outline as it should read afterwards: the nodes before the edit's start, the
        // new paragraphs, then the nodes from its end on. For an edit of 1..2 with one paragraph,
        // that is node 0, the new one, and everything from node 2.
        std::vector<PageParagraph> now(nodes.begin(),
                                       nodes.begin() + static_cast<std::ptrdiff_t>(edit.start));
        now.insert(now.end(), edit.paragraphs.begin(), edit.paragraphs.end());
        now.insert(now.end(), nodes.begin() + static_cast<std::ptrdiff_t>(edit.end), nodes.end());
        // A view into `nodes`, which must stay alive and unchanged during the lowering. It holds
        // the replaced paragraphs, while the window passed with `now` spans the new ones, so the
        // two may differ in length.
        const std::span old(nodes.data() + edit.start, edit.end - edit.start);
        const auto ops = lower(c.outline, now, edit.start, edit.start + edit.paragraphs.size(), old,
                               stored->definitions);
        ASSERT_TRUE(ops) << ops.error();
        if (c.check) c.check(*ops);
        std::vector<PageOp::Value> values;
        for (const auto& op : *ops) values.push_back(op.value);
        // Ties the written section to the page model, and the comparison at the end of the loop
        // ties the page model to the editor's result. Only both together show that the file holds
        // what the editor shows.
        expect_as_modelled(image, values, std::nullopt);
        // The page model gives the edited outline.
        auto modelled = *stored;
        // Applied in order to a copy of the stored page, since a later operation may rely on what
        // an earlier one put in place.
        for (const auto& op : *ops) ASSERT_TRUE(onestore::op::model::apply(modelled, op));
        EXPECT_EQ(paragraphs_of(modelled, c.outline), now);
    }
}

}  // namespace
}  // namespace canvas::editor::ops
