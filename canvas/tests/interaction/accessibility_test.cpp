// The page's accessibility tree: which nodes an update sends and which keep their identities,
// the labels of outlines and objects, text runs with their character geometry and stored
// offsets, and the way between editor positions and run positions, on small pages and on every
// real page.

#include "canvas/interaction/accessibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "canvas/gpu/page/scene.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/tests/support/editor_fixture.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::interaction::accessibility {
namespace {

using canvas::testing::editor_of;
using canvas::testing::id;
using canvas::testing::laid;
using document::TextPosition;
using layout::TextAffinity;

constexpr Viewport PANE{800, 600};
constexpr ViewTransform TRANSFORM{{800, 600}, 10, 20, 1.5};

PageView view_of(std::vector<editor::TextOutline> outlines) {
    return PageView::create(editor_of(std::move(outlines)), &canvas::testing::page_engine(),
                            std::nullopt, PANE, 1);
}

TreeUpdate update(Accessibility& record, const PageView& view,
                  std::optional<std::size_t> object_focus = std::nullopt) {
    auto made = record.update_with(view, view.scene ? &*view.scene : nullptr, TRANSFORM,
                                   outline_preview(view), object_focus);
    EXPECT_TRUE(made) << (made ? "" : made.error().message());
    return made ? std::move(*made) : TreeUpdate{};
}

std::vector<NodeId> ids_of(const TreeUpdate& sent) {
    std::vector<NodeId> out;
    for (const auto& [id, node] : sent.nodes) out.push_back(id);
    return out;
}

const Node* find(const TreeUpdate& sent, NodeId id) {
    for (const auto& [at, node] : sent.nodes)
        if (at == id) return &node;
    return nullptr;
}

// The one laid-out paragraph of a one-paragraph outline `width` wide.
outline::ParagraphLayout paragraph_of(onestore::page::PageParagraph paragraph, float width = 300) {
    onestore::page::Outline o;
    o.id = id(900);
    o.layout.max_width = width;
    o.paragraphs.push_back(std::move(paragraph));
    auto made = editor::TextOutline::from_outline(canvas::testing::page_engine(), o, {});
    EXPECT_TRUE(made);
    return made->layout.paragraphs.at(0);
}

outline::ParagraphLayout text_of(std::string text, float width = 300) {
    return paragraph_of(canvas::testing::text_paragraph(901, std::move(text), {}), width);
}

onestore::page::PageParagraph rich(std::uint32_t n, std::vector<onestore::page::text::Run> runs) {
    auto out = canvas::testing::text_paragraph(n, "", {});
    out.content.get_if<onestore::page::TextObject>()->text =
        onestore::page::text::Paragraph::from_runs(std::move(runs));
    return out;
}

std::vector<accessibility::Run> runs(const outline::ParagraphLayout& paragraph, bool last = true) {
    NodeId next = 2;
    auto made = runs_of(paragraph, last, {}, next);
    EXPECT_TRUE(made) << (made ? "" : made.error().message());
    return made ? std::move(*made) : std::vector<accessibility::Run>{};
}

std::size_t characters(const accessibility::Run& run) {
    return run.node.character_lengths.size();
}

// An unchanged page sends only nodes 0 and 1, with the same focus; a page without outlines
// still has both, the content node childless; a new record after `deactivate` hands out
// identities never used before.
TEST(AccessibilityTree, AnUnchangedPageSendsOnlyItsRootAndContent) {
    auto view = view_of({laid(10, {"first", "second"}), laid(20, {"other"}, 0, 200)});
    Accessibility record;
    const TreeUpdate first = update(record, view);
    ASSERT_GE(first.nodes.size(), 2U + 2 + 3 + 3);
    EXPECT_EQ(first.nodes[first.nodes.size() - 2].first, ROOT);
    EXPECT_EQ(first.nodes.back().first, CONTENT);
    const Node& content = first.nodes.back().second;
    EXPECT_EQ(content.transform, (Transform{1.5, 10, 20}));
    EXPECT_EQ(content.children.size(), 2U);
    EXPECT_EQ(find(first, ROOT)->bounds, (std::array<double, 4>{0, 0, 800, 600}));
    EXPECT_NE(first.focus, ROOT) << "the outline holding the selection";

    const TreeUpdate second = update(record, view);
    EXPECT_EQ(ids_of(second), (std::vector<NodeId>{ROOT, CONTENT}));
    EXPECT_EQ(second.focus, first.focus);

    std::set<NodeId> used;
    for (const auto& [node, _] : first.nodes) used.insert(node);
    record.deactivate();
    const TreeUpdate again = update(record, view);
    EXPECT_EQ(again.nodes.size(), first.nodes.size());
    for (const auto& [node, _] : again.nodes)
        if (node > CONTENT) {
            EXPECT_FALSE(used.contains(node)) << node;
        }

    const auto empty = PageView::create(std::nullopt, PANE, 1, false);
    Accessibility bare;
    const TreeUpdate none = update(bare, empty);
    EXPECT_EQ(ids_of(none), (std::vector<NodeId>{ROOT, CONTENT}));
    EXPECT_TRUE(none.nodes.back().second.children.empty());
    EXPECT_EQ(none.focus, ROOT);
}

// Typing in one paragraph re-sends that paragraph, its changed runs and the outline; the
// other paragraphs keep their identities. Appending a paragraph rebuilds the former last one,
// whose last run gains the line break. The outline's value follows without being read whole.
TEST(AccessibilityTree, AnEditReSendsOnlyTheParagraphsItTouched) {
    auto view = view_of({laid(10, {"alpha", "beta", "gamma"})});
    auto& editor = *view.editor;
    auto& engine = canvas::testing::page_engine();
    Accessibility record;
    (void)update(record, view);
    const Field before = record.outlines.at(0);
    ASSERT_EQ(before.paragraphs.size(), 3U);
    EXPECT_EQ(before.node.value, "alpha\nbeta\ngamma");

    ASSERT_TRUE(editor.select(editor::Selection::at(TextPosition{1, 4})));
    ASSERT_TRUE(editor.insert(engine, "s"));
    const TreeUpdate typed = update(record, view);
    const Field& after = record.outlines.at(0);
    EXPECT_EQ(after.node.value, "alpha\nbetas\ngamma");
    for (std::size_t p : {0, 2}) EXPECT_EQ(after.paragraphs[p].id, before.paragraphs[p].id);
    std::vector<NodeId> expected{after.paragraphs[1].runs.at(0).id, after.paragraphs[1].id,
                                 after.id, ROOT, CONTENT};
    EXPECT_EQ(ids_of(typed), expected);
    EXPECT_EQ(after.paragraphs[1].id, before.paragraphs[1].id);

    ASSERT_TRUE(editor.select(editor::Selection::at(TextPosition{2, 5})));
    ASSERT_TRUE(editor.enter(engine, false));
    ASSERT_TRUE(editor.insert(engine, "d"));
    const TreeUpdate appended = update(record, view);
    const Field& grown = record.outlines.at(0);
    ASSERT_EQ(grown.paragraphs.size(), 4U);
    EXPECT_EQ(grown.node.value, "alpha\nbetas\ngamma\nd");
    EXPECT_EQ(grown.paragraphs[2].id, before.paragraphs[2].id);
    EXPECT_NE(find(appended, grown.paragraphs[2].id), nullptr) << "the former last paragraph";
    EXPECT_EQ(grown.paragraphs[2].runs.back().node.value, "gamma\n");
    EXPECT_EQ(find(appended, grown.paragraphs[0].id), nullptr);
    // The caret after "d" is published on the outline, which has the focus.
    ASSERT_TRUE(grown.node.text_selection.has_value());
    EXPECT_EQ(grown.node.text_selection->focus,
              (RunPosition{grown.paragraphs[3].runs.back().id, 1}));
    EXPECT_EQ(appended.focus, grown.id);
}

// Outline labels count every outline node before them; a new outline not yet on the page is
// "Text input"; a dragged outline's node follows the drag.
TEST(AccessibilityTree, OutlinesAreLabelledByTheirPlaceAndFollowADrag) {
    auto title = laid(10, {"Title"}, 36, 20);
    title.title = true;
    auto view = view_of({std::move(title), laid(20, {"one"}, 36, 100), laid(30, {"two"}, 36, 200)});
    ASSERT_TRUE(view.editor->place_caret(canvas::testing::page_engine(), 400, 500));
    ASSERT_TRUE(std::holds_alternative<editor::Focus::Detached>(view.editor->focus.value));
    Accessibility record;
    (void)update(record, view);
    std::vector<std::string> labels;
    for (const Field& field : record.outlines) labels.push_back(field.node.label.value_or(""));
    EXPECT_EQ(labels, (std::vector<std::string>{"Page title", "Text outline 2", "Text outline 3",
                                                "Text input"}));
    EXPECT_EQ(record.outlines[1].node.transform, (Transform{1, 36, 100}));
    EXPECT_EQ(record.outlines[1].node.role, Role::MultilineTextInput);
    EXPECT_EQ(record.outlines[1].node.actions,
              FOCUS | REPLACE_SELECTED_TEXT | SET_TEXT_SELECTION | SET_VALUE);

    view.drag = Drag{Drag::OutlineMove{id(20), {5, 5}, false, {}}};
    view.pointer = {105, 305};  // page point (105, 305) at 100 % and no offset: at zoom 1
    const Vec2 at = view.page_point(view.pointer);
    const TreeUpdate dragged = update(record, view);
    const Node* moved = find(dragged, record.outlines[1].id);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->transform, (Transform{1, at[0] - 5, at[1] - 5}));
}

// Read-only placeholders are focusable read-only labels with their message; the view's focus on
// one of them wins over the outline that holds the selection.
TEST(AccessibilityTree, APlaceholderWithTheViewsFocusTakesTheFocus) {
    auto view = view_of({laid(10, {"text"})});
    auto& engine = canvas::testing::page_engine();
    for (int k = 0; k < 2; ++k) {
        auto made = editor::page::ReadOnlyObject::create({}, {0, 0}, "This object cannot be edited",
                                                         engine);
        ASSERT_TRUE(made);
        view.editor->content.push_back(
            gpu::page::Content{gpu::page::Content::ReadOnly{std::move(*made)}});
    }
    Accessibility record;
    const TreeUpdate sent = update(record, view, 1);
    ASSERT_EQ(record.labels.size(), 2U);
    const auto& [second, node] = record.labels[1];
    EXPECT_EQ(sent.focus, second);
    EXPECT_EQ(node.role, Role::Label);
    EXPECT_TRUE(node.read_only);
    EXPECT_EQ(node.actions, FOCUS);
    EXPECT_EQ(node.value, "This object cannot be edited");
    ASSERT_TRUE(node.bounds);
    EXPECT_GE((*node.bounds)[2] - (*node.bounds)[0], 160);
    EXPECT_EQ(ids_of(update(record, view, 1)), (std::vector<NodeId>{ROOT, CONTENT}));
}

// Runs are cut into chunks of at most 256 characters laid side by side in the run's direction;
// clusters of 256 bytes or more are told character by character.
TEST(AccessibilityRuns, LongRunsAreCutIntoChunksInTheirDirection) {
    const auto ltr = runs(text_of(std::string(600, 'a'), 20000));
    ASSERT_EQ(ltr.size(), 3U);
    EXPECT_EQ(characters(ltr[0]), 256U);
    EXPECT_EQ(characters(ltr[1]), 256U);
    EXPECT_EQ(characters(ltr[2]), 88U);
    EXPECT_EQ(ltr[0].offsets.front(), 0U);
    EXPECT_EQ(ltr[1].offsets.front(), 256U);
    EXPECT_EQ(ltr[2].offsets.back(), 600U);
    const auto& a = *ltr[0].node.bounds;
    EXPECT_DOUBLE_EQ((*ltr[1].node.bounds)[0], a[0] + (a[2] - a[0]));
    EXPECT_EQ(ltr[0].node.next_on_line, ltr[1].id);
    EXPECT_EQ(ltr[1].node.previous_on_line, ltr[0].id);

    std::string hebrew;
    for (int i = 0; i < 300; ++i) hebrew += "\u05D0";
    const auto rtl = runs(text_of(hebrew, 20000));
    ASSERT_EQ(rtl.size(), 2U);
    EXPECT_EQ(rtl[0].node.direction, Direction::RightToLeft);
    EXPECT_EQ(characters(rtl[0]), 256U);
    EXPECT_GT((*rtl[0].node.bounds)[0], (*rtl[1].node.bounds)[0]) << "the first chunk on the right";
    EXPECT_NEAR((*rtl[1].node.bounds)[2], (*rtl[0].node.bounds)[0], 0.01);

    std::string combined = "a";
    for (int i = 0; i < 150; ++i) combined += "\u0301";
    const auto marks = runs(text_of(combined + " b"));
    ASSERT_FALSE(marks.empty());
    const Node& run = marks[0].node;
    ASSERT_GE(run.character_lengths.size(), 151U);
    EXPECT_EQ(run.character_lengths[0], 1);
    EXPECT_EQ(run.character_lengths[1], 2);
    EXPECT_GT(run.character_widths[0], 0);
    for (std::size_t c = 1; c <= 150; ++c) EXPECT_EQ(run.character_widths[c], 0) << c;
    EXPECT_EQ(run.word_starts.front(), 0);
    for (auto start : run.word_starts) EXPECT_FALSE(start >= 1 && start <= 150) << int(start);
}

// Every paragraph but an outline's last ends in a line break of width 4; an empty paragraph has
// one empty run; hidden stored text and characters above U+FFFF show in the stored offsets;
// runs of two formats on one line are linked, a run on the next line is not.
TEST(AccessibilityRuns, RunsMapTheirCharactersToStoredOffsets) {
    const auto broken = runs(text_of("ab"), false);
    ASSERT_EQ(broken.size(), 1U);
    EXPECT_EQ(broken[0].node.value, "ab\n");
    EXPECT_EQ(broken[0].offsets, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(broken[0].node.character_widths.back(), BREAK_WIDTH);
    const auto& b = *broken[0].node.bounds;
    EXPECT_FLOAT_EQ(broken[0].node.character_positions.back(), float(b[2] - b[0]));
    EXPECT_EQ(runs(text_of("ab"), true)[0].node.value, "ab");

    const auto empty = runs(text_of(""));
    ASSERT_EQ(empty.size(), 1U);
    EXPECT_EQ(empty[0].node.value, "");
    EXPECT_EQ(empty[0].offsets, (std::vector<std::uint32_t>{0}));
    ASSERT_TRUE(empty[0].node.bounds);
    EXPECT_EQ((*empty[0].node.bounds)[0], 0);
    EXPECT_EQ((*empty[0].node.bounds)[2], 0);

    // The emoji may come from a font of its own, and so from a run of its own.
    std::vector<std::uint32_t> starts;
    for (const auto& run : runs(text_of("a\U0001F600b")))
        for (const std::uint32_t offset : run.offsets)
            if (starts.empty() || starts.back() != offset) starts.push_back(offset);
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 1, 3, 4}));
    EXPECT_EQ(runs(text_of("e\u0301x"))[0].node.character_lengths.size(), 2U)
        << "a base and its mark are one cluster";

    onestore::document::Format hidden;
    hidden.hidden = true;
    const auto skipped =
        runs(paragraph_of(rich(910, {{"ab", {}}, {"HIDDEN", hidden}, {"cd", {}}})));
    ASSERT_EQ(skipped.size(), 1U);
    EXPECT_EQ(skipped[0].node.value, "abcd");
    EXPECT_EQ(skipped[0].offsets, (std::vector<std::uint32_t>{0, 1, 8, 9, 10}));

    onestore::document::Format bold;
    bold.bold = true;
    const auto linked = runs(paragraph_of(
        rich(920, {{"plain ", {}}, {"bold", bold}, {" wrapping onto a second line at last", {}}}),
        120));
    ASSERT_GE(linked.size(), 3U);
    EXPECT_EQ(linked[0].node.next_on_line, linked[1].id);
    EXPECT_EQ(linked[1].node.previous_on_line, linked[0].id);
    const auto below = std::ranges::find_if(linked, [&](const accessibility::Run& r) {
        return (*r.node.bounds)[1] != (*linked[0].node.bounds)[1];
    });
    ASSERT_NE(below, linked.end());
    EXPECT_NE((below - 1)->node.next_on_line, below->id);
    EXPECT_FALSE(below->node.previous_on_line.has_value());
}

// The first run describes the paragraph's note tags: name, status and disabled mark, joined.
TEST(AccessibilityRuns, TheFirstRunDescribesTheNoteTags) {
    using outline::TagIcon;
    const auto tag = [](std::string label, TagIcon icon, bool disabled, bool completed) {
        outline::ParagraphTag out;
        out.label = std::move(label);
        out.icon = icon;
        out.disabled = disabled;
        out.completed = completed;
        return out;
    };
    struct Case {
        std::vector<outline::ParagraphTag> tags;
        std::string description;
    };
    const auto of = [&](std::uint16_t n) { return TagIcon{TagIcon::Type::Shape, false, n}; };
    const Case cases[] = {
        {{tag("", of(1), false, true), tag("", of(13), true, false)},
         "Green Check Box, completed; Yellow Star, disabled"},
        {{tag("", of(3), false, false)}, "Blue Check Box, incomplete"},
        {{tag("", of(0), false, false), tag("", of(200), false, false)}, "Tag; Tag"},
        {{tag("", of(143), false, true)}, "Flower, completed"},
        {{tag("Call back", of(18), false, false)}, "Call back"},
        {{tag("", TagIcon::task(5), false, true)}, "Outlook task"},
    };
    for (const Case& c : cases) {
        auto paragraph = text_of("tagged");
        paragraph.tags = c.tags;
        const auto made = runs(paragraph);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made[0].node.description, c.description);
    }
    EXPECT_FALSE(runs(text_of("plain"))[0].node.description.has_value());
}

// Positions: a run boundary goes to the run its affinity names, a soft wrap to the line its
// affinity names, hidden text where the projection puts it; requests come back as editor
// positions with the affinity of their place, and names of no run of the outline give none.
TEST(AccessibilityPositions, EditorPositionsAndRunPositionsConvertBothWays) {
    onestore::document::Format bold;
    bold.bold = true;
    onestore::document::Format hidden;
    hidden.hidden = true;
    onestore::page::Outline o = canvas::testing::plain_outline(10, {}, 0, 0, 120);
    o.paragraphs.push_back(rich(11, {{"ab", {}}, {"cd", bold}}));
    o.paragraphs.push_back(rich(12, {{"xx", {}}, {"HID", hidden}, {"yy", {}}}));
    o.paragraphs.push_back(
        canvas::testing::text_paragraph(13, "wrapping words across several lines here", {}));
    auto view = view_of({laid(o), laid(20, {"elsewhere"}, 0, 300)});
    ASSERT_TRUE(view.editor->focus_outline(id(10)));
    Accessibility record;
    (void)update(record, view);
    const Field& field = record.outlines.at(0);
    const auto& editor_outline = *view.editor->shown().at(0);
    std::vector<LaidParagraph> laid_paragraphs;
    for (std::uint64_t leaf = 0; leaf < 3; ++leaf)
        laid_paragraphs.emplace_back(
            leaf, &editor_outline.layout.paragraphs.at(*editor_outline.visible_index(leaf)));
    const auto at = [&](std::uint64_t p, std::uint32_t offset, TextAffinity affinity) {
        auto placed = position(laid_paragraphs, field.paragraphs, p, offset, affinity);
        EXPECT_TRUE(placed) << p << ":" << offset;
        return placed.value_or(RunPosition{});
    };
    const auto& first = field.paragraphs[0].runs;
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(at(0, 2, TextAffinity::Upstream), (RunPosition{first[0].id, 2}));
    EXPECT_EQ(at(0, 2, TextAffinity::Downstream), (RunPosition{first[1].id, 0}));
    // Inside the hidden "HID" (stored 2 to 5): placed at the visible boundary after it.
    const auto& second = field.paragraphs[1].runs;
    EXPECT_EQ(at(1, 3, TextAffinity::Downstream), (RunPosition{second.back().id, 2}));
    const auto& wrapped = field.paragraphs[2].runs;
    ASSERT_GE(wrapped.size(), 2U);
    const std::uint32_t wrap = wrapped[1].offsets.front();
    EXPECT_EQ(at(2, wrap, TextAffinity::Upstream),
              (RunPosition{wrapped[0].id, characters(wrapped[0])}));
    EXPECT_EQ(at(2, wrap, TextAffinity::Downstream), (RunPosition{wrapped[1].id, 0}));
    EXPECT_FALSE(position(laid_paragraphs, field.paragraphs, 7, 0, TextAffinity::Downstream));
    EXPECT_FALSE(position(laid_paragraphs, field.paragraphs, 0, 99, TextAffinity::Downstream));

    using D = TextAffinity;
    const NodeId cd = first[1].id;
    const NodeId last = wrapped.back().id;
    const std::size_t last_count = wrapped.back().offsets.size();
    struct Case {
        TextSelection request;
        std::optional<EditorSelection> expected;
    };
    const Case cases[] = {
        {{{first[0].id, 0}, {first[0].id, 1}},
         EditorSelection{0, 0, 0, 1, D::Downstream, D::Downstream}},
        // The end of the run before the line break is upstream; after the break, the next
        // paragraph's start.
        {{{cd, 2}, {cd, 3}}, EditorSelection{0, 4, 1, 0, D::Downstream, D::Upstream}},
        {{{cd, 4}, {cd, 0}}, std::nullopt},
        {{{last, last_count - 1}, {last, 0}},
         EditorSelection{2, wrapped.back().offsets.back(), 2, wrapped.back().offsets.front(),
                         D::Upstream, D::Downstream}},
        {{{last, last_count}, {last, 0}}, std::nullopt},
        {{{field.paragraphs[0].id, 0}, {cd, 0}}, std::nullopt},
        {{{record.outlines[1].paragraphs[0].runs[0].id, 0}, {cd, 0}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record.selection(id(10), c.request), c.expected)
            << c.request.anchor.node << ":" << c.request.anchor.character;
    EXPECT_EQ(record.selection(id(99), cases[0].request), std::nullopt);
}

// Every real page: the tree builds, titles and body outlines are labelled, date fields are
// buttons with their text, and every caret boundary of every outline comes back through
// `selection` to itself.
TEST(AccessibilityRealPages, EveryCaretBoundaryComesBackToItself) {
    auto& engine = canvas::testing::page_engine();
    std::size_t pages = 0, boundaries = 0, dates = 0;
    for (auto& real : onestore::testing::real_pages()) {
        SCOPED_TRACE(real.name);
        auto made = gpu::page::PageScene::from_page(real.page, engine);
        if (!made) {
            std::cout << real.name << " is shown read-only: " << made.error().message() << "\n";
            continue;
        }
        ++pages;
        auto& [scene, editor] = *made;
        auto view = PageView::create(std::move(editor), &engine, std::move(scene), PANE, 1);
        Accessibility record;
        const TreeUpdate sent = update(record, view);
        ASSERT_FALSE(sent.nodes.empty());
        for (const auto& [date, node_id, node] : record.dates) {
            ++dates;
            EXPECT_EQ(node.role, Role::Button);
            EXPECT_TRUE(node.label == "Page date" || node.label == "Page time");
            EXPECT_FALSE(node.value.value_or("").empty());
        }
        const auto shown = view.editor->shown();
        ASSERT_EQ(shown.size(), record.outlines.size());
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const editor::TextOutline& o = *shown[k];
            const Field& field = record.outlines[k];
            EXPECT_EQ(field.node.label,
                      o.title ? "Page title" : "Text outline " + std::to_string(k + 1));
            std::vector<LaidParagraph> laid_paragraphs;
            for (std::uint64_t leaf = 0; leaf < o.document.leaf_count(); ++leaf)
                if (const auto index = o.visible_index(leaf))
                    laid_paragraphs.emplace_back(leaf, &o.layout.paragraphs[*index]);
            ASSERT_EQ(laid_paragraphs.size(), field.paragraphs.size());
            for (const auto& [leaf, paragraph] : laid_paragraphs) {
                const auto& projection = paragraph->projection;
                const std::string_view text = projection.visible.text;
                std::uint32_t units = 0;
                for (std::size_t byte = 0; byte <= text.size();) {
                    auto stored = projection.source_offset(units, false);
                    ASSERT_TRUE(stored);
                    for (const auto affinity : {TextAffinity::Downstream, TextAffinity::Upstream}) {
                        auto placed =
                            position(laid_paragraphs, field.paragraphs, leaf, *stored, affinity);
                        ASSERT_TRUE(placed) << leaf << ":" << *stored;
                        const auto back =
                            record.selection(field.outline, TextSelection{*placed, *placed});
                        ASSERT_TRUE(back) << leaf << ":" << *stored;
                        // A cursor the layout moves (inside a cluster) comes back where it
                        // settled, on this paragraph.
                        EXPECT_EQ(back->focus_paragraph, leaf);
                        auto again = position(laid_paragraphs, field.paragraphs, leaf,
                                              back->focus_offset, back->focus_affinity);
                        ASSERT_TRUE(again);
                        EXPECT_EQ(*again, *placed) << leaf << ":" << *stored;
                        ++boundaries;
                    }
                    if (byte == text.size()) break;
                    const auto lead = static_cast<unsigned char>(text[byte]);
                    const std::size_t length = lead < 0x80   ? 1
                                               : lead < 0xE0 ? 2
                                               : lead < 0xF0 ? 3
                                                             : 4;
                    units += length == 4 ? 2 : 1;
                    byte += length;
                }
            }
        }
    }
    std::cout << pages << " pages, " << boundaries << " boundaries, " << dates << " date fields\n";
    EXPECT_GT(pages, 0U);
    EXPECT_GT(dates, 0U);
}

}  // namespace
}  // namespace canvas::interaction::accessibility
