// The formatting commands on every real page with body text: their operations give the editor's
// page through the page model and written into the section reopen equal; one undo gives the
// stored page back.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/link.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/editor_edits.hpp"
#include "canvas/tests/support/languages.hpp"
#include "canvas/tests/support/real_pages.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/tests/support/real_cases.hpp"

namespace canvas::editor {
namespace {

namespace edits = canvas::testing::edits;
using format::Formatting;

// Selects in the editor what the row works on; false when the page has nothing for it.
using Aim = std::function<bool(CanvasEditor&)>;

// What the row does once aimed: one formatting command, or keys.
using Act = std::function<std::expected<void, EditorError>(CanvasEditor&, layout::TextEngine&)>;

struct Row {
    const char* name;
    Aim aim;
    Act act;
    // The undo steps it records.
    std::size_t steps = 1;
};

Act command(Formatting f) {
    return [f](CanvasEditor& e, layout::TextEngine& engine) { return e.format(engine, f); };
}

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

// A caret after the first character of the first plain top-level paragraph of a body outline
// that starts with two ASCII characters.
bool inside_paragraph(CanvasEditor& e) {
    for (const auto& o : e.outlines) {
        if (o.title) continue;
        const auto& nodes = o.document.nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const auto* text = nodes[i].content.get_if<onestore::page::TextObject>();
            if (text == nullptr || text->text.text.size() < 2) continue;
            const auto& t = text->text.text;
            if (static_cast<unsigned char>(t[0]) >= 0x80 || static_cast<unsigned char>(t[1]) >= 0x80)
                continue;
            // Plain text: no link, field code, equation or object to keep whole.
            if (std::ranges::any_of(text->text.spans, [](const auto& span) {
                    const auto& f = *span.format;
                    return f.hyperlink.value_or(false) || f.hidden.value_or(false) ||
                           f.math.value_or(false) || f.embedded_object.value_or(false);
                }))
                continue;
            // An address would become a link at the Enter, a step of its own.
            if (!link::shown_urls(text->text).empty()) continue;
            const auto leaf = o.document.starts()[i];
            if (!o.visible_index(leaf) || !e.focus_outline(o.id)) continue;
            return e.select(Selection::at({leaf, 1})).has_value();
        }
    }
    return false;
}

// Tab makes a table, a letter goes into each cell, Enter at the table's end adds a row.
[[nodiscard]] std::expected<void, EditorError> table_keys(CanvasEditor& e, layout::TextEngine& engine) {
    const auto first = e.selection().positions[1].paragraph;
    if (auto done = e.tab(engine, false); !done) return done;
    if (auto done = e.insert(engine, "B"); !done) return done;
    if (auto done = e.select(Selection::at({first, 1})); !done)
        return std::unexpected(EditorError::of(done.error()));
    if (auto done = e.insert(engine, "A"); !done) return done;
    const auto* second = e.active_outline().document.paragraph(first + 1);
    if (second == nullptr) return edit_failure(EditError::Kind::InvalidRange);
    const auto end = static_cast<std::uint32_t>(onestore::page::text::utf16_length(second->text));
    if (auto done = e.select(Selection::at({first + 1, end})); !done)
        return std::unexpected(EditorError::of(done.error()));
    return e.enter(engine, false);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> out{
        {"Bold over a paragraph", [](CanvasEditor& e) { return first_text(e, true); },
         command({Formatting::Toggle{format::Toggle::Bold}})},
        {"Bold over the whole page", whole_page,
         command({Formatting::Toggle{format::Toggle::Bold}})},
        {"Bullets", [](CanvasEditor& e) { return first_text(e, false); },
         command({Formatting::Bullets{}})},
        {"Numbering", [](CanvasEditor& e) { return first_text(e, false); },
         command({Formatting::Numbering{}})},
        {"To Do", [](CanvasEditor& e) { return first_text(e, false); },
         command({Formatting::Tag{canvas::testing::builtin_tag("To Do"), 0}})},
        {"a table made by Tab, typed into and grown by Enter", inside_paragraph, table_keys, 4},
    };
    return out;
}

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
    auto done = row.act(*editor, engine);
    ASSERT_TRUE(done) << name << ": " << done.error();
    if (editor->history.empty()) {
        ++tally.unchanged[row.name];
        return;
    }
    const std::size_t steps = editor->history.size();
    EXPECT_EQ(steps, row.steps) << name;
    auto taken = ops::take_ops(*editor);
    const auto formatted = editor->page();
    ASSERT_TRUE(formatted) << name;
    for (std::size_t k = 0; k < steps; ++k) {
        auto undone = editor->undo(engine);
        ASSERT_TRUE(undone) << name << ": " << undone.error();
    }
    auto back = editor->page();
    ASSERT_TRUE(back) << name;
    // A format gives the runs it changes a language, which no operation takes away again.
    const bool same = *back == *start || canvas::testing::with_languages_given(*back) ==
                                             canvas::testing::with_languages_given(*start);
    EXPECT_TRUE(same) << name << ": undone: "
                                 << onestore::testing::op_apply::difference(
                                        onestore::testing::op_apply::json_of(*start),
                                        onestore::testing::op_apply::json_of(*back));
    auto again = ops::take_ops(*editor);
    // The store's differencing expresses the command and its undo on every page.
    ASSERT_TRUE(taken) << name << ": " << taken.error().to_string();
    ASSERT_TRUE(again) << name << ", undone: " << again.error().to_string();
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
    return canvas::testing::each_page(
        path, tally.pages,
        [&](const auto&, const auto& image, const auto& entry, const auto& stored,
            const std::string& page) {
            bool edited = false;
            for (const auto& row : rows()) {
                format_page(image, entry.space, *stored, page, row, tally, edited);
                if (::testing::Test::HasFailure()) return;
            }
            if (edited) ++tally.edited_pages;
        });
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
    std::cout << "formatted: " << done.edited_pages << " of " << done.pages << " pages\n";
}

QUILLMERE_INSTANTIATE_SECTION_CASES(EditorFormatReal);

}  // namespace
}  // namespace canvas::editor
