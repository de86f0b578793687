// Ink drawings both pages hold: moved, strokes erased, strokes drawn after the stored ones.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;
using page::ink::Ink;
using page::ink::InkStroke;

// The number goes into both the identity and the end point, so strokes made from different numbers
// differ in path as well as in id: stroke(24) runs from (0, 0) to (24, 1).
InkStroke stroke(std::uint32_t n) {
    InkStroke s;
    s.id = id(n);
    s.points = {{0, 0}, {static_cast<float>(n), 1}};
    s.width = 1;
    s.height = 1;
    return s;
}

// A page-level drawing 20 at (10, 10) with the strokes 21, 22 and 23, beside an outline.
Page inked_page() {
    Ink ink;
    ink.id = id(20);
    ink.layout.x = 10.0F;
    ink.layout.y = 10.0F;
    // Stored with a width so that the "resized" case changes an existing value, 50 to 60.
    ink.layout.max_width = 50.0F;
    ink.strokes = {stroke(21), stroke(22), stroke(23)};
    auto page = page_of({outline(1, {text_paragraph(2, "text")}), PageObject{ink}});
    // As stored: the page's title is its first text.
    model::retitle(page, std::nullopt);
    return page;
}

// The drawing is the second object of inked_page, behind the outline. If that order changes, at or
// std::get throws instead of handing out another object.
Ink& ink_of(Page& page) {
    return std::get<Ink>(page.objects.at(1).value);
}

TEST(OpLowerInk, DrawingsMoveAndTakeOrLoseWholeStrokes) {
    // A drawing is moved by the same operation as an outline, addressed by the drawing's own id;
    // here it goes from (10, 10) to (30, 40).
    const auto moved = PageOp{
        PageOp::Outline{id(20), outline::OutlineEdit{outline::OutlineEdit::Position{30, 40}}}};
    // The edits as the editor makes them, each the operations it lowers to.
    const struct {
        const char* name;
        // Used twice: applied to build the edited page, then compared with what the lowering finds
        // from the two pages alone.
        std::vector<PageOp> ops;
    } cases[] = {
        {"moved", {moved}},
        {"moved and drawn on", {moved, PageOp{PageOp::Strokes{id(20), {stroke(24)}, {}}}}},
        {"first erased", {PageOp{PageOp::Strokes{id(20), {}, {id(21)}}}}},
        {"erased and drawn", {PageOp{PageOp::Strokes{id(20), {stroke(25)}, {id(22)}}}}},
    };
    for (const auto& c : cases) {
        const Page before = inked_page();
        Page after = before;
        for (const auto& op : c.ops) ASSERT_TRUE(model::apply(after, op)) << c.name;
        // The model keeps a drawn stroke in its own form, which the lowering sends: the kinds
        // and what they remove are compared, and the applied page.
        const auto ops = testing::lowered(before, after, c.name);
        // Must end the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(ops.size(), c.ops.size()) << c.name;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i].name(), c.ops[i].name()) << c.name;
            if (const auto* strokes = std::get_if<PageOp::Strokes>(&ops[i].value)) {
                // std::get throws if the expected operation at this place is of another kind, so a
                // mix-up still fails the test after the name check above has reported it.
                const auto& wanted = std::get<PageOp::Strokes>(c.ops[i].value);
                EXPECT_EQ(strokes->remove, wanted.remove) << c.name;
                // Added strokes are compared by number alone: "erased and drawn" needs the removal
                // of exactly 22 and one added stroke, whatever form that stroke has.
                EXPECT_EQ(strokes->add.size(), wanted.add.size()) << c.name;
            }
        }
    }
}

TEST(OpLowerInk, WhatInkEditsCannotBeIsRefused) {
    const struct {
        const char* name;
        // Changes the model directly, since these states are meant to have no operation that leads
        // to them.
        std::function<void(Ink&)> edit;
        const char* sentence;
    } cases[] = {
        {"new stroke between stored ones",
         [](Ink& ink) { ink.strokes.insert(ink.strokes.begin() + 1, stroke(24)); },
         "Stored strokes keep their order; new ones follow"},
        {"stored strokes reordered", [](Ink& ink) { std::swap(ink.strokes[0], ink.strokes[2]); },
         "Stored strokes keep their order; new ones follow"},
        {"stroke redrawn",
         [](Ink& ink) {
             ink.strokes[1].points.push_back({5, 5});
         },
         "A stored stroke keeps its path and pen"},
        {"pen changed", [](Ink& ink) { ink.strokes[1].width = 3; },
         "A stored stroke keeps its path and pen"},
        {"resized", [](Ink& ink) { ink.layout.max_width = 60.0F; },
         "Ink size and groups stay as stored"},
        {"grouped", [](Ink& ink) { ink.groups.push_back(Ink{}); },
         "Ink size and groups stay as stored"},
        {"x only",
         [](Ink& ink) {
             // Leaves half a position: x moves from 10 to 30 while the stored y disappears.
             ink.layout.x = 30.0F;
             ink.layout.y.reset();
         },
         "An ink position needs both coordinates"},
    };
    for (const auto& c : cases) {
        const Page before = inked_page();
        Page after = before;
        c.edit(ink_of(after));
        const auto ops = lower_page(before, after);
        // A lowering that succeeds gives the empty string, which equals none of the sentences, so
        // an edit accepted by mistake fails its case.
        EXPECT_EQ(ops ? std::string{} : ops.error().to_string(), c.sentence) << c.name;
    }
}

}  // namespace
}  // namespace onestore::op::lower
