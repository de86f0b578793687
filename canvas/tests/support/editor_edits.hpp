#pragma once

// Changes of an editor's outline as the typing, Enter, paste, cell and deletion commands make
// them, and the oracle their operations answer to: the page model applying them gives the
// editor's page, and the section written with them reopens equal to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/change.hpp"
#include "canvas/editor/editor.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/section_edits.hpp"

namespace canvas::testing::edits {

using document::DocumentEdit;
using onestore::op::PageOp;
using onestore::page::ExGuid;
using onestore::page::PageParagraph;
using onestore::page::TextObject;

// Splices `edit` into the outline and gives the change that records it.
inline std::optional<editor::TextChange> change(editor::TextOutline& outline, DocumentEdit edit) {
    auto inverse = outline.document.apply(std::move(edit));
    if (!inverse) return std::nullopt;
    return editor::TextChange{std::move(*inverse), {}, {}};
}

// A new top-level paragraph as the editor makes it: in the form an insertion stores.
inline PageParagraph made(std::string text, std::optional<std::uint32_t> language = {}) {
    onestore::document::Format format;
    format.language = language;
    auto p = document::node(onestore::page::text::Paragraph::create(std::move(text), format), {});
    EXPECT_TRUE(p);
    auto& t = p->content.get_if<TextObject>()->text;
    t = onestore::op::model::inserted_text(t);
    return std::move(*p);
}

inline bool plain_text(const PageParagraph& p) {
    return !p.parent && p.content.holds<TextObject>();
}

// The first top-level text paragraph without children at or after `from`.
inline std::optional<std::size_t> leaf_at(const std::vector<PageParagraph>& nodes,
                                          std::size_t from = 0) {
    for (std::size_t i = from; i < nodes.size(); ++i)
        if (plain_text(nodes[i]) && document::subtree_end(nodes, i) == i + 1) return i;
    return std::nullopt;
}

inline DocumentEdit typed(const std::vector<PageParagraph>& nodes, std::size_t i) {
    auto p = nodes[i];
    auto& text = p.content.get_if<TextObject>()->text;
    const auto format = *text.spans.back().format;
    const auto appended = text.append(onestore::page::text::Paragraph::create(" word", format));
    EXPECT_TRUE(appended);
    return {std::nullopt, i, i + 1, {p}, {}};
}

inline DocumentEdit inserted(const std::vector<PageParagraph>& nodes, std::size_t i,
                             std::vector<PageParagraph> fresh) {
    // Enter and paste keep the level of the paragraph they follow.
    for (auto& p : fresh) p.level = nodes[i].level;
    const auto at = document::subtree_end(nodes, i);
    return {std::nullopt, at, at, std::move(fresh), {}};
}

inline ExGuid fresh_id() {
    auto id = onestore::page::text::new_id();
    EXPECT_TRUE(id);
    return *id;
}

// The paragraph at `i` moved into the one cell of a new table standing in its place.
inline DocumentEdit into_cell(const std::vector<PageParagraph>& nodes, std::size_t i) {
    auto inner = nodes[i];
    // The store holds a cell's own paragraphs one level below it, as an outline's.
    inner.level = 2;
    onestore::page::TableCell cell;
    cell.id = fresh_id();
    cell.paragraphs.push_back(std::move(inner));
    onestore::page::TableRow row;
    row.id = fresh_id();
    row.cells.push_back(std::move(cell));
    onestore::page::Table table;
    table.id = fresh_id();
    table.columns.push_back({120, false});
    table.rows.push_back(std::move(row));
    PageParagraph holder;
    holder.id = fresh_id();
    holder.level = nodes[i].level;
    holder.content.value = onestore::page::ParagraphContent::TableBox(std::move(table));
    // The new table takes the form an insertion gives it; the moved paragraph is not made anew
    // and keeps its own.
    auto stored = onestore::op::model::insertion({holder});
    EXPECT_TRUE(stored);
    if (!stored) return {std::nullopt, i, i + 1, {holder}, {}};
    auto& moved = stored->front().content.table()->rows.front().cells.front().paragraphs.front();
    moved = holder.content.table()->rows.front().cells.front().paragraphs.front();
    return {std::nullopt, i, i + 1, std::move(*stored), {}};
}

// From the middle of the paragraph at `i` to the middle of the next one, which must be a leaf.
inline std::optional<DocumentEdit> deleted_across(const std::vector<PageParagraph>& nodes,
                                                  std::size_t i) {
    if (i + 1 >= nodes.size() || !plain_text(nodes[i + 1]) ||
        document::subtree_end(nodes, i + 1) != i + 2)
        return std::nullopt;
    const auto& a = nodes[i].content.get_if<TextObject>()->text;
    const auto& b = nodes[i + 1].content.get_if<TextObject>()->text;
    // Cut after the first character where it is a single UTF-16 unit.
    const auto cut = [](const onestore::page::text::Paragraph& t) -> std::uint32_t {
        return !t.text.empty() && static_cast<unsigned char>(t.text[0]) < 0x80 ? 1 : 0;
    };
    auto left = a.slice(0, cut(a));
    const auto b_units = static_cast<std::uint32_t>(onestore::page::text::utf16_length(b.text));
    auto right = b.slice(cut(b), b_units);
    if (!left || !right) return std::nullopt;
    if (!left->append(std::move(*right))) return std::nullopt;
    auto merged = nodes[i];
    merged.content.get_if<TextObject>()->text = std::move(*left);
    return DocumentEdit{std::nullopt, i, i + 2, {std::move(merged)}, {}};
}

// Outline groups are the reader's record of deeper paragraphs, which operations leave alone.
inline void ungroup(onestore::page::Page& page) {
    for (auto& object : page.objects)
        if (auto* o = std::get_if<onestore::page::Outline>(&object.value)) o->grouped = {};
}

// Where a note tag's unread properties lie is the reader's record too: a new tag has none, and
// the store compares tags without it.
inline void untag_sets(onestore::page::Page& page) {
    const auto clear = [](auto& tags) {
        for (auto& t : tags) t.extra_set = 0;
    };
    const auto walk = [&](auto& self, auto& paragraphs) -> void {
        for (auto& p : paragraphs) {
            clear(p.tags);
            if (auto* text = p.content.template get_if<onestore::page::TextObject>())
                clear(text->tags);
            else if (auto* image = p.content.template get_if<onestore::page::Image>())
                clear(image->tags);
            else if (auto* file = p.content.template get_if<onestore::page::Attachment>())
                clear(file->tags);
            else if (auto* table = p.content.table()) {
                clear(table->tags);
                for (auto& row : table->rows)
                    for (auto& cell : row.cells) self(self, cell.paragraphs);
            }
        }
    };
    for (auto& object : page.objects)
        if (auto* o = std::get_if<onestore::page::Outline>(&object.value)) walk(walk, o->paragraphs);
}

// The writer's refusal of every edit of a real page whose stored top-level paragraphs stand at
// the outline's own level; the page model takes those edits but rewrites a stored paragraph too.
inline std::optional<std::string_view> writer_refusal(const std::string& page) {
    constexpr std::string_view deeper = "A paragraph lies deeper than its parent";
    if (page == "Quick Notes.one page 3" || page == "Quick Notes.one page 4") return deeper;
    return std::nullopt;
}

// `ops` applied by the page model to `stored` give the editor's page; written into the section
// `image` (page space `space`) they read back as that page.
inline void expect_lowered(const std::vector<std::uint8_t>& image, const ExGuid& space,
                           const onestore::page::Page& stored, const onestore::page::Page& shown,
                           const std::vector<PageOp>& ops, const std::string& name) {
    auto modelled = stored;
    for (const auto& op : ops) {
        const auto done = onestore::op::model::apply(modelled, op);
        ASSERT_TRUE(done) << name << ": " << op.name() << ": " << done.error();
    }
    onestore::op::model::prune(modelled);
    EXPECT_TRUE(shown == modelled) << name << ": "
                                    << onestore::testing::op_apply::difference(
                                           onestore::testing::op_apply::json_of(modelled),
                                           onestore::testing::op_apply::json_of(shown));

    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    ASSERT_TRUE(section) << name << ": " << section.error();
    onestore::op::Edit edit;
    edit.at = 133'485'408'000'000'000ULL;
    for (const auto& op : ops) edit.ops.push_back({onestore::op::Op::Page{space, op}});
    const auto applied = onestore::op::apply::apply(*section, "Ann", edit);
    ASSERT_TRUE(applied) << name << ": " << applied.error();
    auto live = section->page(space);
    ASSERT_TRUE(live) << name << ": " << live.error();
    ungroup(*live);
    ungroup(modelled);
    untag_sets(*live);
    untag_sets(modelled);
    EXPECT_TRUE(*live == modelled)
        << name << ": "
        << onestore::testing::op_apply::difference(onestore::testing::op_apply::json_of(modelled),
                                                   onestore::testing::op_apply::json_of(*live));
    auto transaction = section->seal_as({});
    ASSERT_TRUE(transaction && *transaction) << name;
    auto on_disk = onestore::testing::commit_to_copy(image, **transaction);
    ASSERT_TRUE(on_disk) << name << ": " << on_disk.error();
    onestore::section::Arena again;
    auto reopened = onestore::section::Section::open(again, *on_disk);
    ASSERT_TRUE(reopened) << name << ": " << reopened.error();
    auto read = reopened->page(space);
    ASSERT_TRUE(read) << name << ": " << read.error();
    ungroup(*read);
    untag_sets(*read);
    EXPECT_TRUE(*read == modelled)
        << name << ": "
        << onestore::testing::op_apply::difference(onestore::testing::op_apply::json_of(modelled),
                                                   onestore::testing::op_apply::json_of(*read));
}

inline void expect_lowered(const std::vector<std::uint8_t>& image, const ExGuid& space,
                           const onestore::page::Page& stored, const editor::CanvasEditor& editor,
                           const std::vector<PageOp>& ops, const std::string& name) {
    auto shown = editor.page();
    ASSERT_TRUE(shown) << name;
    expect_lowered(image, space, stored, *shown, ops, name);
}

// What editing some real sections' pages came to: the pages, those edited, and each row's pages.
struct Done {
    std::size_t pages = 0;
    std::size_t edited_pages = 0;
    std::map<std::string, std::size_t> rows;
    // Rows whose edit gave the paragraphs as they were, so recorded no step.
    std::map<std::string, std::size_t> unchanged;
};

// Edits every page of a section file, counting into `done`; whether the file opened.
using EditFile = std::function<bool(const std::filesystem::path&, Done&)>;

// The files of a real-file case (see onestore::testing::file_cases) edited by `edit` until
// `settled`; false, and the test skipped, when none is read or opens.
inline bool edit_case(
    const std::filesystem::path& case_, const EditFile& edit, Done& done,
    const std::function<bool()>& settled = [] { return false; }) {
    const auto files = onestore::testing::case_files(case_, ".one");
    if (files.read.empty()) {
        [&] { GTEST_SKIP() << files.none; }();
        return false;
    }
    if (!onestore::testing::read_until(
            files.read, [&](const auto& path) { return edit(path, done); }, settled)) {
        [] { GTEST_SKIP() << "does not open (its readers' own tests account for that)"; }();
        return false;
    }
    return true;
}

// The real sections as a whole give each of `rows` (by name) a page to edit: they are edited
// until each has one.
inline void expect_every_row_edits_a_page(const std::vector<std::string>& rows,
                                          const EditFile& edit) {
    Done done;
    onestore::testing::read_until(
        onestore::testing::store_files(".one"), [&](const auto& path) { return edit(path, done); },
        [&] {
            return ::testing::Test::HasFailure() ||
                   (done.pages > 0 && std::ranges::all_of(rows, [&](const std::string& row) {
                        return done.rows[row] > 0;
                    }));
        });
    EXPECT_GT(done.pages, 0u);
    for (const auto& row : rows) EXPECT_GT(done.rows[row], 0u) << row;
}

}  // namespace canvas::testing::edits
