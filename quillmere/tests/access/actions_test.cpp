// Assistive technology's requests on the page tree, in the application's own loop on a copy of
// the study notes: the first body outline's value set, its text selected and replaced, and a
// request on an outline removed meanwhile refused with the page-text sentence and nothing
// changed.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/app.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using ui::access::Action;
using PageActions = testing::WindowTest;

bool settled(State& s) {
    return !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
           RUNNING.load() == 0 && s.workspace.session() && s.workspace.focused().shows_page() &&
           s.workspace.focused().view.editor.has_value();
}

const ui::access::Node* labelled(const ui::access::TreeUpdate& tree, const std::string& label,
                                 ui::Id* id = nullptr) {
    for (const auto& [at, node] : tree.nodes)
        if (node.label == label) {
            if (id != nullptr) *id = at;
            return &node;
        }
    return nullptr;
}

UserEvent::Accessibility::ActionRequest on_page(Action action, ui::Id target,
                                                std::optional<std::string> value = std::nullopt) {
    return {action, target, std::move(value), access::PAGE_TREE};
}

// The text with the empty paragraphs at its end left out: a replacement keeps the cells of a
// table it covers, emptied.
std::optional<std::string> kept(std::optional<std::string> text) {
    if (text) {
        while (text->ends_with('\n')) text->pop_back();
    }
    return text;
}

TEST_F(PageActions, SetValueSelectAndReplaceReachTheEditorAndAStaleOutlineIsRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    bool done = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (done || !settled(s)) return;
        done = true;
        auto& view = s.workspace.focused().view;
        ui::Id outline{};
        auto tree = s.page_tree_afresh();
        const std::size_t place = 0;
        const std::string label = "Text outline 1";
        const auto text = [&] { return kept(page_text(*view.editor->shown().at(place))); };
        ASSERT_FALSE(view.editor->shown().at(place)->title);
        const auto* node = labelled(tree, label, &outline);
        ASSERT_NE(node, nullptr) << ui::access::dump(tree);
        EXPECT_EQ(node->role, ui::access::Role::MultilineTextInput);

        ASSERT_TRUE(s.access_action(on_page(Action::SetValue, outline, "Replaced by a reader")));
        EXPECT_EQ(text(), "Replaced by a reader");
        EXPECT_EQ(s.ui.focused, std::optional<ui::Id>(s.workspace.focused().id));
        tree = s.page_tree_afresh();
        node = labelled(tree, label, &outline);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->value);
        EXPECT_EQ(kept(*node->value), "Replaced by a reader");

        // The caret after "Rep" in the outline's first run, then text typed there.
        ASSERT_FALSE(node->children.empty());
        const ui::access::Node* paragraph = nullptr;
        for (const auto& [at, one] : tree.nodes)
            if (at == node->children.front()) paragraph = &one;
        ASSERT_NE(paragraph, nullptr);
        ASSERT_FALSE(paragraph->children.empty());
        const ui::Id run = paragraph->children.front();
        auto select = on_page(Action::SetTextSelection, outline);
        select.selection = ui::access::TextSelection{{run, 3}, {run, 3}};
        ASSERT_TRUE(s.access_action(select));
        const auto caret = view.editor->selection();
        EXPECT_EQ(caret.positions[0], caret.positions[1]);
        EXPECT_EQ(caret.positions[1].offset, 3U);
        ASSERT_TRUE(s.access_action(on_page(Action::ReplaceSelectedText, run, "!")));
        EXPECT_EQ(text(), "Rep!laced by a reader");
        // A selection of no run of the outline does nothing.
        const auto typed = view.editor->selection();
        select.selection = ui::access::TextSelection{{ui::Id{0}, 0}, {run, 1}};
        ASSERT_TRUE(s.access_action(select));
        EXPECT_EQ(view.editor->selection(), typed);
        EXPECT_TRUE(s.access_action(on_page(Action::Focus, outline)));
        // Another tree's request changes nothing.
        auto elsewhere = on_page(Action::SetValue, outline, "gone");
        elsewhere.tree[0] = 9;
        EXPECT_TRUE(s.access_action(elsewhere));
        EXPECT_EQ(text(), "Rep!laced by a reader");

        // The outline goes while the record still names it.
        auto& editor = *view.editor;
        const auto gone = editor.shown().at(place)->id;
        std::erase_if(editor.outlines, [&](const auto& o) { return o.id == gone; });
        editor.focus = canvas::editor::Focus{canvas::editor::Focus::Index{0}};
        const auto before = editor.outlines.size();
        const auto refused = s.access_action(on_page(Action::SetValue, outline, "lost"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().to_string(),
                  "Text range is outside the paragraph or splits a surrogate pair");
        EXPECT_EQ(editor.outlines.size(), before);
        for (const auto& o : editor.outlines) EXPECT_NE(page_text(o), "lost");
        s.quit();
    });
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace quillmere
