/*
 * Checks how an outline of one or two paragraphs becomes a page's date line, and how an editor
 * replaces that line. The first two tests build outlines and pass them to PageDate::create: one
 * pins the role each paragraph gets, the other the shapes that are refused with
 * UnsupportedContent. The last puts such a date into an editor and follows it through replacement,
 * undo and redo. After each of those steps it takes the queued operations, so the next check sees
 * just what the following step added.
 */
#include "canvas/date/page_date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::date {
namespace {

using canvas::testing::id;
using canvas::testing::text_paragraph;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using EditKind = onestore::page::text::EditError::Kind;

// Odd numbers get the date text, even ones the time text. The callers here pass odd numbers, so
// even a paragraph marked as a time reads "Monday, 28 December 2026", and the expected roles can't
// come from the words.
PageParagraph field(std::uint32_t n, std::optional<DateField> mark) {
    auto p = text_paragraph(n, n % 2 ? "Monday, 28 December 2026" : "04:20", {});
    p.content.get_if<TextObject>()->date_field = mark;
    return p;
}

onestore::page::Outline outline_of(std::vector<PageParagraph> paragraphs) {
    onestore::page::Outline o;
    o.id = id(900);
    o.paragraphs = std::move(paragraphs);
    return o;
}

constexpr auto D = DateField::Date;
constexpr auto T = DateField::Time;

// Unmarked paragraphs read as date, then time. One mark settles the other paragraph's role: a time
// mark on the first, or a date mark on the second, turns the pair into time, date. Two equal marks
// leave no valid pair, so there are no roles and creation must fail as well.
TEST(DatePageDate, RolesFollowMarksElsePositionReversedByTheMarks) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    struct Case {
        const char* name;
        std::vector<std::optional<DateField>> marks;
        std::optional<std::vector<DateField>> roles;
    };
    for (const auto& c : std::vector<Case>{
             {"one marked date", {D}, std::vector{D}},
             {"one unmarked", {std::nullopt}, std::vector{D}},
             {"two unmarked", {std::nullopt, std::nullopt}, std::vector{D, T}},
             {"first marked time", {T, std::nullopt}, std::vector{T, D}},
             {"second marked date", {std::nullopt, D}, std::vector{T, D}},
             {"both marked in order", {D, T}, std::vector{D, T}},
             {"two dates", {D, D}, std::nullopt},
             {"two times", {T, T}, std::nullopt},
             {"second marked time", {std::nullopt, T}, std::vector{D, T}},
         }) {
        std::vector<PageParagraph> paragraphs;
        // Paragraph numbers run 1, 3, which keeps the ids distinct.
        for (std::size_t i = 0; i < c.marks.size(); ++i)
            paragraphs.push_back(field(static_cast<std::uint32_t>(1 + 2 * i), c.marks[i]));
        EXPECT_EQ(roles(paragraphs), c.roles) << c.name;
        // Creation has to agree with roles() in each case: it succeeds exactly when roles exist,
        // and then reports the same ones. Owner 7 and outline id 900 must come through unchanged.
        auto made = PageDate::create(7, outline_of(paragraphs), testing::page_engine(), {});
        EXPECT_EQ(made.has_value(), c.roles.has_value()) << c.name;
        if (made) {
            EXPECT_EQ(made->roles(), *c.roles) << c.name;
            EXPECT_EQ(made->owner, 7u);
            EXPECT_EQ(made->id(), id(900));
            EXPECT_GT(made->height(), 0.0F);
        } else {
            EXPECT_EQ(made.error(), editor::EditorError::of(onestore::page::text::EditError{
                                        EditKind::UnsupportedContent}))
                << c.name;
        }
    }
}

// Apart from the empty list, each case starts from paragraphs that field() makes and adds one
// thing that rules the outline out: a third paragraph, the title flag, mixed formatting, a list, a
// tag or a parent.
TEST(DatePageDate, OnlyOneOrTwoPlainParagraphsOfAnUntitledOutlineAreADate) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // The text is replaced inside the same text object, so the date mark stays and the second,
    // bold run is what gets the paragraph refused.
    const auto two_runs = [] {
        auto p = field(1, D);
        onestore::document::Format bold;
        bold.bold = true;
        p.content.get_if<TextObject>()->text = onestore::page::text::Paragraph::from_runs(
            std::vector<onestore::page::text::Run>{{"Monday", {}}, {" 28", bold}});
        return p;
    };
    const auto listed = [] {
        auto p = field(1, D);
        p.lists.push_back(id(77));
        return p;
    };
    const auto tagged = [] {
        auto p = field(1, D);
        p.tags = std::vector<onestore::document::Tag>{onestore::document::Tag{}};
        return p;
    };
    // This paragraph follows field 1 and names it as parent, so the pair has a valid count and
    // valid marks and fails for its nesting alone.
    const auto child = [] {
        auto p = field(3, T);
        p.parent = id(1);
        p.level = 2;
        return p;
    };
    struct Case {
        const char* name;
        std::vector<PageParagraph> paragraphs;
        bool title = false;
    };
    for (auto& c : std::vector<Case>{{"none", {}},
                                     {"three", {field(1, D), field(3, T), field(5, {})}},
                                     {"the title's own outline", {field(1, D)}, true},
                                     {"bold in part", {two_runs()}},
                                     {"bulleted", {listed()}},
                                     {"note tag", {tagged()}},
                                     {"nested", {field(1, D), child()}}}) {
        auto o = outline_of(c.paragraphs);
        o.title = c.title;
        auto made = PageDate::create(0, std::move(o), testing::page_engine(), {});
        ASSERT_FALSE(made) << c.name;
        EXPECT_EQ(made.error().kind, editor::EditorError::Kind::Edit) << c.name;
        EXPECT_EQ(made.error().edit.kind, EditKind::UnsupportedContent) << c.name;
    }
}

// A new date line is one undoable step: undo brings the old time and texts back and queues them,
// redo the new ones; a fresh step clears what could be redone.
TEST(DatePageDate, AReplacedDateIsOneStepUndoneAndRedoneWithItsOperations) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto& engine = testing::page_engine();
    auto document =
        document::TextDocument::create({onestore::page::text::Paragraph::create("body", {})});
    ASSERT_TRUE(document.has_value());
    auto editor = editor::CanvasEditor::create(engine, std::move(*document), 300);
    ASSERT_TRUE(editor.has_value());
    // The owner number tells the old date (100) from the new one (200) in the checks below.
    const auto dated = [&](std::uint64_t owner, const char* day, const char* time) {
        auto p = outline_of({text_paragraph(1, day, {}), text_paragraph(3, time, {})});
        auto made = PageDate::create(owner, std::move(p), engine, {});
        EXPECT_TRUE(made.has_value());
        return std::move(*made);
    };
    // Gives none unless exactly one operation was waiting and it is a date operation, so a stray
    // or doubled operation fails the caller's check.
    const auto taken_date = [&]() -> std::optional<onestore::op::PageOp::Date> {
        auto taken = editor::ops::take_ops(*editor);
        EXPECT_TRUE(taken.has_value());
        if (!taken || taken->size() != 1) return std::nullopt;
        const auto* op = std::get_if<onestore::op::PageOp::Date>(&taken->front().value);
        return op ? std::optional(*op) : std::nullopt;
    };
    // The refusal must also queue nothing, since the first taken_date() below expects a single
    // operation.
    EXPECT_FALSE(editor->replace_date(dated(1, "x", "y"))) << "a page without a date line";
    // Set directly rather than through replace_date, so the starting date is not itself a
    // replacement step.
    editor->date = dated(100, "Monday, December 28, 2026", "10:29 AM");
    // Puts an entry in redo, a copy of the last history step or an empty group, because the check
    // that a fresh step clears redo would pass trivially on an empty list.
    editor->redo.push_back(editor->history.empty() ? editor::History{editor::History::Group{}}
                                                   : editor->history.back());
    const std::size_t steps = editor->history.size();

    ASSERT_TRUE(editor->replace_date(dated(200, "Tuesday, December 29, 2026", "11:00 AM")));
    EXPECT_EQ(editor->history.size(), steps + 1);
    EXPECT_TRUE(editor->redo.empty());
    auto op = taken_date();
    ASSERT_TRUE(op.has_value());
    // The operation's created value is the owner of the date now shown: 200 here, 100 after the
    // undo.
    EXPECT_EQ(op->created, 200u);
    // Both fields travel in one operation, date before time, under ids 1001 and 1003 for
    // paragraphs 1 and 3.
    EXPECT_EQ(op->fields, (std::vector<std::pair<onestore::page::ExGuid, std::string>>{
                              {id(1001), "Tuesday, December 29, 2026"}, {id(1003), "11:00 AM"}}));

    // The replacement's operation was already taken, so undo has to queue one of its own that
    // carries the old owner and texts.
    ASSERT_TRUE(editor->undo(engine).has_value());
    EXPECT_EQ(editor->date->owner, 100u);
    op = taken_date();
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->created, 100u);
    EXPECT_EQ(op->fields.front().second, "Monday, December 28, 2026");

    // The seeded redo entry was cleared by the replacement, so what is redone here is the step
    // just undone.
    ASSERT_TRUE(editor->redo_last(engine).has_value());
    EXPECT_EQ(editor->date->owner, 200u);
    op = taken_date();
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->fields.back().second, "11:00 AM");
}

}  // namespace
}  // namespace canvas::date
