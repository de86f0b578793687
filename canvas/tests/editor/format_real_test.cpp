// The formatting commands on every real page with body text: their operations give the editor's
// page through the page model and written into the section reopen equal; one undo gives the
// stored page back.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/editor_edits.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/tests/support/real_cases.hpp"

namespace canvas::editor {
namespace {

namespace edits = canvas::testing::edits;
using format::Formatting;

// Selects in the editor what the row works on; false when the page has nothing for it.
using Aim = std::function<bool(CanvasEditor&)>;

struct Row {
    const char* name;
    Aim aim;
    Formatting command;
};

// The first visible leaf with text of a body outline: focused, and selected whole or as a caret
// at its start.
bool first_text(CanvasEditor& e, bool whole) {
    for (const auto& o : e.outlines) {
        if (o.title) continue;
        for (std::uint64_t leaf = 0; leaf < o.document.leaf_count(); ++leaf) {
            const auto* text = o.document.paragraph(leaf);
            if (text == nullptr || text->text.empty() || !o.visible_index(leaf)) continue;
            if (!e.focus_outline(o.id)) return false;
            const auto units = static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text));
            const Selection s{{TextPosition{leaf, 0}, TextPosition{leaf, whole ? units : 0}}};
            return e.select(s).has_value();
        }
    }
    return false;
}

bool whole_page(CanvasEditor& e) {
    if (!first_text(e, false)) return false;
    for (int i = 0; i < 5 && e.whole_kind() != WholeKind::Page; ++i)
        if (!e.widen_selection()) return false;
    return e.whole_kind() == WholeKind::Page;
}

const std::vector<Row>& rows() {
    static const std::vector<Row> out{
        {"Bold over a paragraph", [](CanvasEditor& e) { return first_text(e, true); },
         {Formatting::Toggle{format::Toggle::Bold}}},
        {"Bold over the whole page", whole_page, {Formatting::Toggle{format::Toggle::Bold}}},
        {"Bullets", [](CanvasEditor& e) { return first_text(e, false); },
         {Formatting::Bullets{}}},
        {"Numbering", [](CanvasEditor& e) { return first_text(e, false); },
         {Formatting::Numbering{}}},
        {"To Do", [](CanvasEditor& e) { return first_text(e, false); },
         {Formatting::Tag{canvas::testing::builtin_tag("To Do"), 0}}},
    };
    return out;
}

std::map<std::string, std::size_t> refusals;

// One row on one page: formatted, undone, and both written into the section.
void format_page(const std::vector<std::uint8_t>& image, const ExGuid& space,
                 const onestore::page::Page& stored, const std::string& page, const Row& row,
                 edits::Done& tally, bool& edited) {
    auto& engine = canvas::testing::page_engine();
    const std::string name = page + ": " + row.name;
    auto editor = CanvasEditor::from_page(stored, engine);
    ASSERT_TRUE(editor) << name << ": " << editor.error();
    if (!row.aim(*editor)) return;
    (void)ops::take_ops(*editor);
    const auto start = editor->page();
    ASSERT_TRUE(start) << name;
    auto done = editor->format(engine, row.command);
    ASSERT_TRUE(done) << name << ": " << done.error();
    if (editor->history.empty()) {
        ++tally.unchanged[row.name];
        return;
    }
    EXPECT_EQ(editor->history.size(), 1U) << name;
    auto taken = ops::take_ops(*editor);
    if (!taken) {
        ++refusals[std::string(row.name) + ": " + taken.error().to_string()];
        return;
    }
    const auto formatted = editor->page();
    ASSERT_TRUE(formatted) << name;
    auto undone = editor->undo(engine);
    ASSERT_TRUE(undone) << name << ": " << undone.error();
    auto back = editor->page();
    ASSERT_TRUE(back) << name;
    EXPECT_TRUE(*back == *start) << name << ": undone: "
                                 << onestore::testing::op_apply::difference(
                                        onestore::testing::op_apply::json_of(*start),
                                        onestore::testing::op_apply::json_of(*back));
    auto again = ops::take_ops(*editor);
    if (!again) {
        ++refusals[std::string("undo of ") + row.name + ": " + again.error().to_string()];
        return;
    }
    if (edits::writer_refusal(page)) return;
    // The command alone, then the command and its undo, each written into the section.
    auto all = *taken;
    edits::expect_lowered(image, space, stored, *formatted, all, name);
    all.insert(all.end(), again->begin(), again->end());
    edits::expect_lowered(image, space, stored, *editor, all, name + ", undone");
    ++tally.rows[row.name];
    edited = true;
}

bool format_every_page(const std::filesystem::path& path, edits::Done& tally) {
    const auto image = base::testing::read_file(path);
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return false;  // the section readers' own tests account for refusals
    auto entries = section->pages();
    if (!entries) return true;
    for (const auto& entry : *entries) {
        auto stored = section->page(entry.space);
        if (!stored) continue;
        const std::string page =
            path.filename().string() + " page " + std::to_string(tally.pages++);
        bool edited = false;
        for (const auto& row : rows()) {
            format_page(image, entry.space, *stored, page, row, tally, edited);
            if (::testing::Test::HasFailure()) return true;
        }
        if (edited) ++tally.edited_pages;
    }
    return true;
}

class EditorFormatReal : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(EditorFormatReal, CommandsOnEveryPageWriteAndUndo) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    edits::Done done;
    if (!edits::edit_case(GetParam(), format_every_page, done, [] { return HasFailure(); })) return;
    for (const auto& [row, n] : done.rows) std::cout << row << ": " << n << " pages\n";
    for (const auto& [row, n] : done.unchanged)
        std::cout << row << " changed nothing: " << n << " pages\n";
    for (const auto& [step, n] : refusals)
        std::cout << "refused by the differencing: " << step << ": " << n << " pages\n";
    std::cout << "formatted: " << done.edited_pages << " of " << done.pages << " pages\n";
}

QUILLMERE_INSTANTIATE_SECTION_CASES(EditorFormatReal);

}  // namespace
}  // namespace canvas::editor
