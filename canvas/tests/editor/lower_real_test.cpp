// Every real page, edited as the editor edits it: its operations give the editor's page through
// the page model, and the section written with them reopens equal.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/editor_edits.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "canvas/tests/support/real_pages.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace canvas::editor::ops {
namespace {

namespace edits = canvas::testing::edits;
using document::DocumentEdit;

struct Row {
    const char* name;
    // The edit of the outline's top-level paragraphs at the leaf `i`; none when it does not fit.
    std::function<std::optional<DocumentEdit>(const std::vector<PageParagraph>&, std::size_t)> edit;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> out{
        {"a typed word", [](const auto& n, std::size_t i) { return edits::typed(n, i); }},
        {"Enter",
         [](const auto& n, std::size_t i) { return edits::inserted(n, i, {edits::made("")}); }},
        {"Enter in German",
         [](const auto& n, std::size_t i) {
             return edits::inserted(n, i, {edits::made("", 1031)});
         }},
        {"three pasted paragraphs",
         [](const auto& n, std::size_t i) {
             return edits::inserted(n, i,
                                    {edits::made("one"), edits::made("two"), edits::made("three")});
         }},
        {"a deletion across paragraphs",
         [](const auto& n, std::size_t i) { return edits::deleted_across(n, i); }},
        {"a paragraph moved into a new cell",
         [](const auto& n, std::size_t i) { return std::optional(edits::into_cell(n, i)); }},
    };
    return out;
}

// Every page of the section file edited by every row that fits it, and given an added outline;
// whether the section opens.
bool lower_every_page(const std::filesystem::path& path, edits::Done& tally) {
    auto& engine = canvas::testing::page_engine();
    auto& done = tally.rows;
    return canvas::testing::each_page(
        path, tally.pages,
        [&](const auto&, const auto& image, const auto& entry, const auto& stored,
            const std::string& name) {
            for (const auto& row : rows())
                [&] {
                    auto editor = CanvasEditor::from_page(*stored, engine);
                    ASSERT_TRUE(editor) << name << ": " << editor.error();
                    // The first body outline with a paragraph the row can edit.
                    std::optional<std::pair<std::size_t, DocumentEdit>> target;
                    for (std::size_t o = 0; o < editor->outlines.size() && !target; ++o) {
                        if (editor->outlines[o].title) continue;
                        const auto& nodes = editor->outlines[o].document.nodes();
                        for (auto i = edits::leaf_at(nodes); i && !target;
                             i = edits::leaf_at(nodes, *i + 1))
                            if (auto e = row.edit(nodes, *i)) target.emplace(o, std::move(*e));
                    }
                    if (!target) return;
                    auto& outline = editor->outlines[target->first];
                    auto recorded = edits::change(outline, std::move(target->second));
                    ASSERT_TRUE(recorded) << name << ": " << row.name;
                    auto ops = change_ops(*editor, outline, *recorded);
                    ASSERT_TRUE(ops) << name << ": " << row.name << ": " << ops.error();
                    record(*editor, std::move(*ops));
                    auto taken = take_ops(*editor);
                    ASSERT_TRUE(taken);
                    edits::expect_lowered(image, entry.space, *stored, *editor, *taken,
                                          name + ": " + row.name);
                    ++done[row.name];
                }();
            [&] {
                // An outline added on empty space, which takes the form the page model gives it.
                auto editor = CanvasEditor::from_page(*stored, engine);
                ASSERT_TRUE(editor) << name;
                // The store holds an outline's own paragraphs one level below it.
                auto first = edits::made("added");
                first.level = 2;
                auto document = document::TextDocument::from_nodes({std::move(first)});
                ASSERT_TRUE(document);
                auto outline = TextOutline::create(engine, std::move(*document), 240, 300, 400);
                ASSERT_TRUE(outline);
                onestore::page::PageObject form{outline->snapshot()};
                ASSERT_TRUE(onestore::op::model::added_form(form));
                const auto& shaped = std::get<onestore::page::Outline>(form.value);
                outline->limits = shaped.layout;
                outline->indents.assign(shaped.indents.begin(), shaped.indents.end());
                editor->outlines.push_back(std::move(*outline));
                auto ops = outline_ops(*editor, editor->outlines.back().id, std::nullopt);
                ASSERT_TRUE(ops) << name << ": " << ops.error();
                edits::expect_lowered(image, entry.space, *stored, *editor, *ops,
                                      name + ": an added outline");
                ++done["an added outline"];
            }();
        });
}

class EditorOpsReal : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(EditorOpsReal, EditsOfEveryRealPageLowerToTheEditorsPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    edits::Done done;
    if (!edits::edit_case(GetParam(), lower_every_page, done)) return;
    for (const auto& [row, n] : done.rows) std::cout << row << ": " << n << " pages\n";
}

QUILLMERE_INSTANTIATE_SECTION_CASES(EditorOpsReal);

// The real files as a whole give every row a page to edit: read until each has one.
TEST(EditorOpsRealFiles, EveryRowEditsSomeRealPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    std::vector<std::string> names;
    for (const auto& row : rows()) names.emplace_back(row.name);
    edits::expect_every_row_edits_a_page(names, lower_every_page);
}

}  // namespace
}  // namespace canvas::editor::ops
