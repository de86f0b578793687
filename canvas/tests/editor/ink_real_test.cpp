// Ink on every page of the real ink-drawings section: a pen stroke, a lasso move and an eraser
// pass each give the editor's page through the page model and written into the section reopen
// equal; one undo gives the stored page back, also as the section keeps it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/ink.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_edits.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "canvas/tests/support/real_pages.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {
namespace {

namespace edits = canvas::testing::edits;
using onestore::page::ink::Point;

// The page's drawings and where their points lie, min x, min y, max x, max y.
struct Drawings {
    std::vector<ExGuid> ids;
    std::array<float, 4> extent{};
};

std::optional<Drawings> drawings_of(const CanvasEditor& editor) {
    Drawings out;
    for (const auto& item : editor.content)
        if (const auto* held = std::get_if<page::Content::Ink>(&item.value))
            out.ids.push_back(held->ink.id);
    const auto extent = editor.ink_extent(out.ids);
    if (out.ids.empty() || !extent) return std::nullopt;
    out.extent = *extent;
    return out;
}

// What the row does to a page with drawings; false when it changed nothing there.
using Act = std::function<bool(CanvasEditor&, const Drawings&)>;

struct Row {
    const char* name;
    Act act;
};

// A blue pen's zigzag across the drawings, with pressure, as the view stores a finished stroke.
bool pen_stroke(CanvasEditor& editor, const Drawings& d) {
    const auto [x0, y0, x1, y1] = d.extent;
    std::vector<Point> path;
    std::vector<float> pressures;
    for (int i = 0; i <= 20; ++i) {
        const float t = static_cast<float>(i) / 20.0F;
        path.push_back({x0 + (x1 - x0) * t, i % 2 == 0 ? y0 : y1});
        pressures.push_back(0.25F + 0.5F * t);
    }
    const ink::Pen pen{0xFF0000, 35.4F, false};
    auto stroke = pen.stroke(path, pressures);
    EXPECT_TRUE(stroke);
    auto id = onestore::page::text::new_id();
    EXPECT_TRUE(id);
    if (!stroke || !id) return false;
    onestore::page::ink::Ink drawing;
    drawing.id = *id;
    drawing.strokes.push_back(std::move(*stroke));
    auto drawn = editor.draw(std::move(drawing));
    EXPECT_TRUE(drawn) << drawn.error();
    return drawn.has_value();
}

// A lasso around every drawing, then a move of what it took.
bool lasso_move(CanvasEditor& editor, const Drawings& d) {
    const auto [x0, y0, x1, y1] = d.extent;
    const std::vector<Point> lasso{
        {x0 - 10, y0 - 10}, {x1 + 10, y0 - 10}, {x1 + 10, y1 + 10}, {x0 - 10, y1 + 10}};
    const auto taken = editor.ink_within(lasso);
    if (taken.empty()) return false;
    editor.move_ink(taken, {24.5F, -12.25F});
    return true;
}

// One eraser drag from corner to corner of the drawings, at the pane's 3-point reach.
bool eraser_pass(CanvasEditor& editor, const Drawings& d) {
    const auto [x0, y0, x1, y1] = d.extent;
    auto erased = editor.erase({x0, y0}, {x1, y1}, 3.0F, false);
    EXPECT_TRUE(erased) << erased.error();
    return erased.value_or(false);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> out{
        {"a pen stroke", pen_stroke},
        {"a lasso move", lasso_move},
        {"an eraser pass", eraser_pass},
    };
    return out;
}

void ink_page(const std::vector<std::uint8_t>& image, const ExGuid& space,
              const onestore::page::Page& stored, const std::string& page, const Row& row,
              std::map<std::string, std::size_t>& done, bool& inked) {
    auto& engine = canvas::testing::page_engine();
    const std::string name = page + ": " + row.name;
    auto editor = CanvasEditor::from_page(stored, engine);
    ASSERT_TRUE(editor) << name << ": " << editor.error();
    const auto drawings = drawings_of(*editor);
    if (!drawings) return;
    inked = true;
    ASSERT_TRUE(ops::take_ops(*editor)) << name;
    const auto start = editor->page();
    ASSERT_TRUE(start) << name;
    if (!row.act(*editor, *drawings)) return;
    ASSERT_EQ(editor->history.size(), 1U) << name << ": one undo step";
    auto taken = ops::take_ops(*editor);
    ASSERT_TRUE(taken) << name << ": " << taken.error().to_string();
    ASSERT_FALSE(taken->empty()) << name;
    const auto changed = editor->page();
    ASSERT_TRUE(changed) << name;
    EXPECT_FALSE(*changed == *start) << name << ": the page changed";
    auto undone = editor->undo(engine);
    ASSERT_TRUE(undone) << name << ": " << undone.error();
    auto back = editor->page();
    ASSERT_TRUE(back) << name;
    EXPECT_TRUE(*back == *start) << name << ": undone: "
                                 << onestore::testing::op_apply::difference(
                                        onestore::testing::op_apply::json_of(*start),
                                        onestore::testing::op_apply::json_of(*back));
    auto again = ops::take_ops(*editor);
    ASSERT_TRUE(again) << name << ", undone: " << again.error().to_string();
    // The change alone, then the change and its undo, each written into the section.
    auto all = *taken;
    edits::expect_lowered(image, space, stored, *changed, all, name);
    all.insert(all.end(), again->begin(), again->end());
    edits::expect_lowered(image, space, stored, *editor, all, name + ", undone");
    ++done[row.name];
}

TEST(EditorInkReal, APenStrokeALassoMoveAndAnEraserPassWriteAndUndoOnEveryInkedPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    const auto path =
        base::testing::real_fixtures().parent_path() / "sections" / "ink-drawings.one";
    std::size_t pages = 0, inked_pages = 0;
    std::map<std::string, std::size_t> done;
    const bool opened = canvas::testing::each_page(
        path, pages,
        [&](const auto&, const auto& image, const auto& entry, const auto& stored,
            const std::string& page) {
            bool inked = false;
            for (const auto& row : rows()) {
                ink_page(image, entry.space, *stored, page, row, done, inked);
                if (::testing::Test::HasFailure()) return;
            }
            if (inked) ++inked_pages;
        });
    ASSERT_TRUE(opened) << path;
    ASSERT_GT(inked_pages, 0U) << "the section's pages hold drawings";
    for (const auto& row : rows()) {
        EXPECT_EQ(done[row.name], inked_pages) << row.name << " on every page with drawings";
        std::cout << row.name << ": " << done[row.name] << " pages\n";
    }
    std::cout << inked_pages << " of " << pages << " pages hold drawings\n";
}

}  // namespace
}  // namespace canvas::editor
