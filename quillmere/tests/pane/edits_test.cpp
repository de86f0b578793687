// Edits typed into the shown page reaching its section: saved after the frame, kept when the
// program quits right after typing, given back (clipboard and a file) when the section refuses
// them, and hurried out without the window waiting when it loses the focus.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "notebook/now.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/task/task.hpp"
#include "notebook/section_thread/rebuild.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/app.hpp"
#include "quillmere/command.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using platform::EventLoop;
using Clock = std::chrono::steady_clock;

using SavingEdits = testing::WindowTest;

bool settled(State& s) {
    return !s.loading() && !s.workspace.focused().pending && !s.workspace.focused().rereading &&
           s.commands.empty() && RUNNING.load() == 0 && s.workspace.session() &&
           s.workspace.focused().shows_page() && s.workspace.focused().view.editor;
}

// Types `text` at the end of the page's last body outline, as the view's typing does.
void type_at_end(State& s, const std::string& text) {
    Pane& pane = s.workspace.focused();
    auto& editor = *pane.view.editor;
    const auto body = std::ranges::find_if(editor.outlines | std::views::reverse,
                                           [](const auto& o) { return !o.title; });
    ASSERT_NE(body, (editor.outlines | std::views::reverse).end());
    ASSERT_TRUE(editor.focus_outline(body->id));
    auto selection = editor.selection();
    const auto paragraphs = editor.active_outline().document.paragraphs();
    ASSERT_FALSE(paragraphs.empty());
    selection.positions[0].paragraph = selection.positions[1].paragraph = paragraphs.size() - 1;
    selection.positions[0].offset = selection.positions[1].offset = static_cast<std::uint32_t>(
        onestore::page::text::utf16_length(paragraphs.back()->text));
    ASSERT_TRUE(editor.select(selection));
    ASSERT_TRUE(editor.insert(*pane.view.engine, text));
    auto response = pane.view.edited();
    ASSERT_TRUE(response.has_value());
    s.respond(*response);
}

std::vector<std::string> all_texts(const onestore::page::Page& page) {
    std::vector<std::string> out;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value))
            testing::add_paragraph_texts(outline->paragraphs, out);
        if (const auto* title = std::get_if<onestore::page::Title>(&object.value))
            for (const auto& o : title->outlines) testing::add_paragraph_texts(o.paragraphs, out);
    }
    return out;
}

// The texts of the page's outlines as another copy of the program reads the section file.
std::vector<std::string> texts_in_file(const std::filesystem::path& notebook,
                                       const std::filesystem::path& cache,
                                       const std::string& section, const ExGuid& page) {
    std::vector<std::string> texts;
    testing::Elsewhere reader(notebook, cache, section);
    reader.start([&](notebook::session::Section& opened) {
        auto read = opened.page(page);
        if (!read) return read.error().to_string();
        texts = all_texts(*read);
        return std::string();
    });
    const std::optional<std::string> outcome = reader.wait(std::chrono::minutes(2));
    EXPECT_EQ(outcome, std::optional<std::string>("")) << "reading the section file";
    return texts;
}

bool holds_text(const std::vector<std::string>& texts, const std::string& typed) {
    return std::ranges::any_of(texts,
                               [&](const std::string& t) { return t.find(typed) != std::string::npos; });
}

// The texts of the paragraphs the pane's editor shows.
std::vector<std::string> shown_texts(Pane& pane) {
    std::vector<std::string> shown;
    for (const auto* o : pane.view.editor->shown())
        for (const auto* p : o->document.paragraphs()) shown.push_back(p->text);
    return shown;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The one file in `folder`; empty when there is none or more than one.
std::filesystem::path only_file(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        found.push_back(entry.path());
    return found.size() == 1 ? found.front() : std::filesystem::path();
}

// Typed and the program asked to quit in the same step, before any frame saved it: the section
// file has the text once the program has ended.
TEST_F(SavingEdits, QuittingRightAfterTypingLeavesTheTextInTheFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    const std::string typed = " typed just before quitting";
    std::optional<ExGuid> page;
    std::string section;
    {
        App app((*loop)->proxy(), record({notebook.string()}));
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            if (page || !settled(s)) return;
            page = s.workspace.focused().shown;
            section = s.workspace.session()->current().path;
            type_at_end(s, typed);
            s.quit();
        });
    }
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(holds_text(texts_in_file(notebook, home_ / "reader", section, *page), typed));
}

// Edits of the shown page after a frame reach the section; a refused one puts the page's text on
// the clipboard and in a file and shows what is stored, alerting "Change not saved"; a refused
// edit of a page left keeps the text it was sent with and reads nothing again.
TEST_F(SavingEdits, ARefusedEditGivesItsTextBackAndOneOfAPageLeftReloadsNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    // Alerts are shown in the window, where the test reads them.
    platform::set_quit((*loop)->proxy());
    App app((*loop)->proxy(), record({notebook.string()}));
    const std::string typed = " saved after the frame";
    const std::string refused = " refused by the section";
    const std::filesystem::path kept = home_ / "kept";
    int phase = 0;
    std::uint64_t loads = 0;
    std::optional<ExGuid> other;
    const auto bogus = [](const ExGuid& page) {
        // A text object no page has.
        std::vector<onestore::op::Op> ops;
        ops.push_back(onestore::op::Op{onestore::op::Op::Page{
            page, onestore::op::PageOp{onestore::op::PageOp::Text{
                      ExGuid{onestore::revisions::Guid{}, 77}, {0, 0}, "x"}}}});
        return ops;
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        switch (phase) {
            case 0:
                if (!settled(s)) return;
                s.refused_folder = kept;
                type_at_end(s, typed);
                phase = 1;
                return;
            case 1: {
                // Saved by the frame: nothing left in the editor, the section has it.
                if (!settled(s)) return;
                const auto* queued = std::get_if<0>(&pane.view.editor->ops);
                ASSERT_NE(queued, nullptr);
                EXPECT_TRUE(queued->empty());
                auto stored = s.workspace.session()->replica->page(*pane.shown);
                ASSERT_TRUE(stored.has_value());
                if (!holds_text(all_texts(*stored), typed)) return;
                // Typed again, handed over in one edit with an operation the section refuses.
                type_at_end(s, refused);
                auto taken = canvas::editor::ops::take_ops(*pane.view.editor);
                ASSERT_TRUE(taken.has_value());
                std::vector<onestore::op::Op> ops;
                for (auto& op : *taken)
                    ops.push_back(onestore::op::Op{onestore::op::Op::Page{*pane.shown, std::move(op)}});
                for (auto& op : bogus(*pane.shown)) ops.push_back(std::move(op));
                ASSERT_TRUE(s.store(pane, std::move(ops), "sent with the refused edit"));
                phase = 2;
                return;
            }
            case 2: {
                if (s.questions.empty()) return;
                EXPECT_EQ(s.questions.front().title, "Change not saved");
                EXPECT_EQ(s.questions.front().message,
                          "The page now shows what was last saved. Your text is on the clipboard "
                          "to paste back.");
                // The page's text as the editor held it, outlines apart by a blank line.
                EXPECT_NE(s.clipboard.text().find(typed + refused), std::string::npos);
                EXPECT_NE(s.clipboard.text().find("\n\n"), std::string::npos);
                s.questions.clear();
                phase = 3;
                return;
            }
            case 3: {
                if (!settled(s) || RUNNING.load() != 0) return;
                const auto file = only_file(kept);
                ASSERT_FALSE(file.empty()) << "one file of the text in " << kept;
                EXPECT_EQ(file_text(file), s.clipboard.text());
                std::filesystem::remove(file);
                // The page shows what is stored: the refused text is gone from the editor.
                auto stored = s.workspace.session()->replica->page(*pane.shown);
                ASSERT_TRUE(stored.has_value());
                if (holds_text(shown_texts(pane), refused)) return;
                EXPECT_FALSE(holds_text(all_texts(*stored), refused));
                const auto& pages = s.workspace.session()->pages;
                const auto next = std::ranges::find_if(
                    pages, [&](const auto& e) { return e.space != *pane.shown; });
                ASSERT_NE(next, pages.end());
                other = next->space;
                loads = s.loads_started;
                ASSERT_TRUE(s.store(pane, bogus(*other), "the page left's text"));
                phase = 4;
                return;
            }
            case 4: {
                if (s.questions.empty()) return;
                EXPECT_EQ(s.questions.front().title, "Change not saved");
                EXPECT_EQ(s.clipboard.text(), "the page left's text");
                // Nothing was read again for it.
                EXPECT_EQ(s.loads_started, loads);
                EXPECT_FALSE(pane.rereading);
                s.questions.clear();
                phase = 5;
                return;
            }
            case 5:
                if (RUNNING.load() != 0) return;
                EXPECT_EQ(file_text(only_file(kept)), "the page left's text");
                s.quit();
                phase = 6;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 6);
}

// Assistive technology sets the value of the notebook's first page's first outline, which holds
// a table: the edit is saved with no refusal, and the section file, read by another copy, holds
// the page as the editor showed it.
TEST_F(SavingEdits, AValueSetOverAnOutlineHoldingATableIsSavedAndReopens) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    platform::set_quit((*loop)->proxy());
    const std::string value = "Replaced by a reader";
    const std::filesystem::path kept = home_ / "kept";
    std::optional<ExGuid> page;
    std::string section;
    std::vector<std::string> shown;
    int phase = 0;
    {
        App app((*loop)->proxy(), record({notebook.string()}));
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            Pane& pane = s.workspace.focused();
            if (phase == 0) {
                if (!settled(s)) return;
                phase = 1;
                s.refused_folder = kept;
                page = pane.shown;
                section = s.workspace.session()->current().path;
                const auto* first = pane.view.editor->shown().at(0);
                ASSERT_FALSE(first->title);
                ASSERT_TRUE(std::ranges::any_of(first->document.nodes(), [](const auto& p) {
                    return p.content.table() != nullptr;
                })) << "the first outline holds a table";
                const auto tree = s.page_tree_afresh();
                const auto outline = std::ranges::find_if(
                    tree.nodes, [](const auto& n) { return n.second.label == "Text outline 1"; });
                ASSERT_NE(outline, tree.nodes.end()) << ui::access::dump(tree);
                ASSERT_TRUE(s.access_action({ui::access::Action::SetValue, outline->first, value,
                                             access::PAGE_TREE}));
                const auto text = page_text(*pane.view.editor->shown().at(0));
                ASSERT_TRUE(text && text->starts_with(value)) << text.value_or("(none)");
            } else if (phase == 1) {
                if (!settled(s) || RUNNING.load() != 0) return;
                ASSERT_TRUE(s.questions.empty()) << s.questions.front().title << ": "
                                                 << s.questions.front().message;
                const auto* queued = std::get_if<0>(&pane.view.editor->ops);
                ASSERT_NE(queued, nullptr) << "the lowering refused the edit";
                if (!queued->empty()) return;
                auto stored = s.workspace.session()->replica->page(*page);
                ASSERT_TRUE(stored.has_value());
                if (!holds_text(all_texts(*stored), value)) return;
                auto editing = pane.view.editor->page();
                ASSERT_TRUE(editing.has_value());
                shown = all_texts(*editing);
                EXPECT_TRUE(only_file(kept).empty()) << "nothing was given back as refused";
                phase = 2;
                s.quit();
            }
        });
    }
    ASSERT_EQ(phase, 2);
    const auto reopened = texts_in_file(notebook, home_ / "reader", section, *page);
    EXPECT_EQ(reopened, shown);
    EXPECT_EQ(std::ranges::count(reopened, value), 1);
}

// Where nothing is edited: a version shown, a conflict page, a section in the recycle bin.
struct Unedited {
    const char* name;
    // The file the program opens, under the copy of the notebook.
    std::filesystem::path open;
    // Puts the pane where nothing is edited, and back; none for the binned section.
    std::function<void(Pane&, bool)> mark;
};

std::vector<Unedited> unedited() {
    return {
        {"version", {},
         [](Pane& pane, bool on) {
             if (on) pane.version = pane.shown;
             else pane.version.reset();
         }},
        {"conflict_page", {},
         [](Pane& pane, bool on) {
             auto& conflicts = pane.session->conflicts;
             if (!on) {
                 conflicts.pop_back();
                 return;
             }
             onestore::pages::ConflictPage conflict;
             conflict.space = *pane.shown;
             conflicts.push_back({ExGuid{onestore::revisions::Guid{}, 5}, {conflict}});
         }},
        // The bin's own section has no pages: one with pages is put there.
        {"binned_section", std::filesystem::path("OneNote_RecycleBin") / "Binned.one", {}},
    };
}

class SavingEditsNowhere : public testing::WindowTest,
                           public ::testing::WithParamInterface<std::size_t> {};

// What is typed where nothing is edited is not saved: the section keeps the stored page, the page
// shows it again once it settles, and nothing is alerted. One program run per case.
TEST_P(SavingEditsNowhere, TypingIsDroppedAndThePageShownAsStored) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Unedited row = unedited().at(GetParam());
    const auto notebook = testing::study_notes(home_.path());
    auto open = notebook / row.open;
    if (!row.mark) {
        std::filesystem::permissions(open.parent_path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::copy_file(notebook / "Overview.one", open);
    }
    const std::string typed = " typed where nothing is edited";
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    platform::set_quit((*loop)->proxy());
    App app((*loop)->proxy(), record({open.string()}));
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        if (phase == 0) {
            if (!settled(s)) return;
            phase = 1;
            if (!row.mark) {
                ASSERT_TRUE(s.workspace.session()->current().path.starts_with("OneNote_RecycleBin/"))
                    << s.workspace.session()->current().path;
            }
            if (row.mark) row.mark(pane, true);
            type_at_end(s, typed);
            ASSERT_TRUE(s.persist());
            const auto* queued = std::get_if<0>(&pane.view.editor->ops);
            ASSERT_NE(queued, nullptr);
            EXPECT_TRUE(queued->empty()) << "taken, and dropped";
            EXPECT_TRUE(pane.reread);
            if (row.mark) row.mark(pane, false);
        } else if (phase == 1) {
            if (!settled(s) || pane.reread || RUNNING.load() != 0) return;
            if (holds_text(shown_texts(pane), typed)) return;
            auto stored = s.workspace.session()->replica->page(*pane.shown);
            ASSERT_TRUE(stored.has_value());
            EXPECT_FALSE(holds_text(all_texts(*stored), typed));
            EXPECT_TRUE(s.questions.empty());
            phase = 2;
            s.quit();
        }
    });
    EXPECT_EQ(phase, 2);
}

INSTANTIATE_TEST_SUITE_P(Where, SavingEditsNowhere, ::testing::Range<std::size_t>(0, 3),
                         [](const auto& row) { return std::string(unedited().at(row.param).name); });

// The window loses the focus while the section's cache is held elsewhere: what was typed is
// handed over and publication hurried on a job, and the window goes on drawing frames meanwhile.
TEST_F(SavingEdits, LosingTheFocusNeverHoldsTheWindow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    constexpr std::uint64_t FRAMES = 30;
    std::optional<notebook::Lent> held;
    std::uint64_t before = 0;
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (phase) {
            case 0: {
                if (!settled(s)) return;
                type_at_end(s, " typed before leaving");
                auto lent = s.workspace.session()->replica->lock();
                ASSERT_TRUE(lent.has_value());
                held.emplace(std::move(*lent));
                before = s.frames_run;
                a.window_event(l, s.window.id(),
                               platform::WindowEvent{platform::WindowEvent::Focused{false}});
                EXPECT_TRUE(std::get<0>(s.workspace.focused().view.editor->ops).empty());
                phase = 1;
                return;
            }
            case 1:
                // The section waits for its cache; the window does not.
                if (s.frames_run - before < FRAMES) return;
                held.reset();
                phase = 2;
                return;
            case 2:
                if (RUNNING.load() != 0) return;
                s.quit();
                phase = 3;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 3);
}

// The text paragraph of `page` (outline `outline`, first text paragraph) with its UTF-16 length.
std::optional<std::pair<ExGuid, std::uint32_t>> first_text(const onestore::page::Page& page,
                                                            const ExGuid& outline) {
    std::vector<const onestore::page::Outline*> outlines;
    for (const auto& object : page.objects) {
        if (const auto* o = std::get_if<onestore::page::Outline>(&object.value)) outlines.push_back(o);
        if (const auto* t = std::get_if<onestore::page::Title>(&object.value))
            for (const auto& o : t->outlines) outlines.push_back(&o);
    }
    for (const auto* o : outlines) {
        if (o->id != outline) continue;
        for (const auto& paragraph : o->paragraphs)
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>())
                return std::pair{text->id, static_cast<std::uint32_t>(
                                               onestore::page::text::utf16_length(text->text.text))};
    }
    return std::nullopt;
}

// Another copy changes the shown page while the window types into it, one key a step until the
// change shows: first the title outline, then the very paragraph being typed in. Every key typed
// is there once and in order, the caret stays after the typing, the typing's undo entry
// survives the first change, and the file holds both sides' text at the end.
TEST_F(SavingEdits, AnotherCopysChangesOfTheShownPageKeepEveryKeyTyped) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    std::optional<testing::Elsewhere> elsewhere;
    std::optional<ExGuid> page, typed_in, other;
    std::string section;
    std::string keys;
    std::string original;
    const std::string remote = " (from elsewhere)";
    const std::string prefix = "Elsewhere: ";
    int phase = 0;
    std::size_t undo_entries = 0;
    const auto editor_texts = [](State& s) {
        std::vector<std::string> texts;
        for (const auto* o : s.workspace.focused().view.editor->shown())
            for (const auto* p : o->document.paragraphs()) texts.push_back(p->text);
        return texts;
    };
    // Another key into the paragraph typed in, at the caret.
    const auto key = [&](State& s) {
        Pane& pane = s.workspace.focused();
        const std::string letter(1, static_cast<char>('a' + keys.size() % 26));
        ASSERT_TRUE(pane.view.editor->insert(*pane.view.engine, letter));
        keys += letter;
        auto response = pane.view.edited();
        ASSERT_TRUE(response.has_value());
        s.respond(*response);
    };
    const auto change = [&](State& s, ExGuid outline, bool at_start, std::string text) {
        elsewhere.emplace(notebook, home_ / ("elsewhere" + std::to_string(phase)), section);
        elsewhere->start([=, shown = *page](notebook::session::Section& opened) {
            auto replica = opened.replica();
            if (!replica) return replica.error().to_string();
            auto read = (*replica)->page(shown);
            if (!read) return read.error().to_string();
            const auto target = first_text(*read, outline);
            if (!target) return std::string("no text in the outline");
            const std::uint32_t at = at_start ? 0 : target->second;
            onestore::op::Edit edit;
            edit.at = notebook::now();
            edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
                shown, onestore::op::PageOp{onestore::op::PageOp::Text{target->first, {at, at}, text}}}});
            auto applied = (*replica)->apply("Someone Else", std::move(edit));
            return applied ? std::string() : applied.error().to_string();
        });
        (void)s;
    };
    {
        App app((*loop)->proxy(), record({notebook.string()}));
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    if (!settled(s)) return;
                    page = pane.shown;
                    section = s.workspace.session()->current().path;
                    auto& editor = *pane.view.editor;
                    // Typed into the first body outline of plain text; the title changes
                    // elsewhere. A page without both is passed by.
                    std::vector<ExGuid> bodies;
                    std::optional<ExGuid> title;
                    for (const auto& o : editor.outlines) {
                        if (o.title && !title) title = o.id;
                        if (!o.title && o.document.tables().empty() &&
                            !o.document.paragraphs().empty())
                            bodies.push_back(o.id);
                    }
                    if (!title || bodies.empty()) {
                        const auto& pages = s.workspace.session()->pages;
                        const auto at = std::ranges::find(pages, *page, &onestore::section::PageEntry::space);
                        ASSERT_NE(at, pages.end());
                        ASSERT_NE(std::next(at), pages.end()) << "no page of two text outlines";
                        s.queue(ShowPage{std::next(at)->space});
                        return;
                    }
                    typed_in = bodies[0];
                    other = title;
                    ASSERT_TRUE(editor.focus_outline(*typed_in));
                    const auto* first = editor.active_outline().document.paragraphs().front();
                    original = first->text;
                    const auto end = static_cast<std::uint32_t>(
                        onestore::page::text::utf16_length(first->text));
                    ASSERT_TRUE(editor.select(canvas::editor::Selection::at({0, end})));
                    key(s);
                    change(s, *other, false, remote);
                    phase = 1;
                    return;
                }
                case 1: {
                    // A key each step until the other outline's change shows.
                    const auto texts = editor_texts(s);
                    if (!holds_text(texts, remote)) {
                        if (keys.size() < 200) key(s);
                        return;
                    }
                    undo_entries = pane.view.editor->history.size();
                    EXPECT_GE(undo_entries, 1u) << "the typing's entry survives";
                    EXPECT_EQ(pane.view.editor->active()->id, *typed_in);
                    change(s, *typed_in, true, prefix);
                    phase = 2;
                    return;
                }
                case 2: {
                    const auto texts = editor_texts(s);
                    if (!holds_text(texts, prefix)) {
                        if (keys.size() < 400) key(s);
                        return;
                    }
                    // Every key once, in order, after the other copy's text; the caret after them.
                    const auto* typed = pane.view.editor->active_outline().document.paragraphs().front();
                    EXPECT_EQ(typed->text, prefix + original + keys);
                    const auto caret = pane.view.editor->selection().positions[1];
                    EXPECT_EQ(caret.offset, onestore::page::text::utf16_length(typed->text));
                    key(s);
                    phase = 3;
                    return;
                }
                case 3:
                    if (!settled(s)) return;
                    s.quit();
                    phase = 4;
                    return;
                default:
                    return;
            }
        });
    }
    ASSERT_EQ(phase, 4);
    const auto texts = texts_in_file(notebook, home_ / "reader", section, *page);
    EXPECT_TRUE(holds_text(texts, remote));
    EXPECT_TRUE(holds_text(texts, prefix));
    EXPECT_TRUE(holds_text(texts, keys)) << keys;
}

// Jobs held back while keys arrive: once on, each job starts its work only after two more keys
// were typed, so that a read is answered without the keys typed meanwhile.
struct Lag {
    std::atomic<std::size_t> typed{0};
    std::atomic<bool> on{false};
};

void lag_jobs(State& s, const std::shared_ptr<Lag>& lag) {
    using namespace std::chrono_literals;
    s.start_job = [inner = s.start_job, lag](std::move_only_function<void()> job) {
        return inner([lag, job = std::move(job)]() mutable {
            const std::size_t from = lag->typed.load();
            // The bound only ends a hung run.
            for (const auto until = Clock::now() + 30s;
                 lag->on.load() && lag->typed.load() < from + 2 && Clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            job();
        });
    };
    lag->on = true;
}

// Types the next letter of `keys` at the focused pane's caret, as the view's typing does.
void type_letter(State& s, std::string& keys, Lag& lag) {
    Pane& pane = s.workspace.focused();
    const std::string letter(1, static_cast<char>('a' + keys.size() % 26));
    ASSERT_TRUE(pane.view.editor->insert(*pane.view.engine, letter));
    keys += letter;
    auto response = pane.view.edited();
    ASSERT_TRUE(response.has_value());
    s.respond(*response);
    lag.typed.fetch_add(1);
}

// What reaches the page while a key arrives every frame: a read of the page again, another copy's
// change to the title, or one to the very paragraph typed in.
struct ReadRow {
    const char* name;
    // None: the page is only read again.
    std::optional<bool> in_typed;
};

class TypingThroughARead : public testing::WindowTest,
                           public ::testing::WithParamInterface<ReadRow> {};

// Every job (the page's reads among them) starts its work only once two more keys were typed, so
// that each read is answered without the keys typed meanwhile. The read is still taken in within
// a few frames, with those keys replayed over it: every key shows once, in order, after the other
// copy's text, the caret after them, and the file holds both sides' text.
TEST_P(TypingThroughARead, TheReadIsTakenInAndEveryKeyLands) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using namespace std::chrono_literals;
    const ReadRow row = GetParam();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    const auto lag = std::make_shared<Lag>();
    std::optional<testing::Elsewhere> elsewhere;
    std::optional<ExGuid> page, typed_in, title;
    std::string section, keys, original;
    const std::string remote = row.in_typed.value_or(false) ? "Elsewhere: " : " (from elsewhere)";
    int phase = 0;
    std::uint64_t loads_from = 0;
    // Bounds against a hang only, in time rather than frames: a frame's length follows the
    // machine's load, and while keys come the sync pass that reads the change waits for a pause in
    // typing for up to notebook::task::PAUSE_CAP (30 s), which 3,000 quick frames did not always
    // outlast. Until the page takes the read in, at most a few reads may start: more means reads
    // are thrown away as the keys arrive (the section carries the keys sent meanwhile past the
    // change first).
    constexpr auto WAIT = std::chrono::seconds(120);
    constexpr auto BOUND = std::chrono::seconds(60);
    constexpr std::uint64_t READS = 3;
    std::optional<std::chrono::steady_clock::time_point> waiting_since, reading_since;
    const auto key = [&](State& s) { type_letter(s, keys, *lag); };
    {
        App app((*loop)->proxy(), record({notebook.string()}));
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    if (!settled(s)) return;
                    page = pane.shown;
                    section = s.workspace.session()->current().path;
                    auto& editor = *pane.view.editor;
                    std::vector<ExGuid> bodies;
                    title.reset();
                    for (const auto& o : editor.outlines) {
                        if (o.title && !title) title = o.id;
                        if (!o.title && o.document.tables().empty() &&
                            !o.document.paragraphs().empty())
                            bodies.push_back(o.id);
                    }
                    if (!title || bodies.empty()) {
                        const auto& pages = s.workspace.session()->pages;
                        const auto at = std::ranges::find(pages, *page,
                                                          &onestore::section::PageEntry::space);
                        ASSERT_NE(at, pages.end());
                        ASSERT_NE(std::next(at), pages.end()) << "no page of two text outlines";
                        s.queue(ShowPage{std::next(at)->space});
                        return;
                    }
                    typed_in = bodies[0];
                    ASSERT_TRUE(editor.focus_outline(*typed_in));
                    const auto* first = editor.active_outline().document.paragraphs().front();
                    original = first->text;
                    const auto end = static_cast<std::uint32_t>(
                        onestore::page::text::utf16_length(first->text));
                    ASSERT_TRUE(editor.select(canvas::editor::Selection::at({0, end})));
                    key(s);
                    lag_jobs(s, lag);
                    loads_from = s.loads_started;
                    if (!row.in_typed) {
                        ASSERT_TRUE(s.refresh(pane).has_value());
                    } else {
                        const ExGuid outline = *row.in_typed ? *typed_in : *title;
                        elsewhere.emplace(notebook, home_ / "elsewhere", section);
                        elsewhere->start([shown = *page, outline, at_start = *row.in_typed,
                                          remote](notebook::session::Section& opened) {
                            auto replica = opened.replica();
                            if (!replica) return replica.error().to_string();
                            auto read = (*replica)->page(shown);
                            if (!read) return read.error().to_string();
                            const auto target = first_text(*read, outline);
                            if (!target) return std::string("no text in the outline");
                            const std::uint32_t at = at_start ? 0 : target->second;
                            onestore::op::Edit edit;
                            edit.at = notebook::now();
                            edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
                                shown, onestore::op::PageOp{onestore::op::PageOp::Text{
                                           target->first, {at, at}, remote}}}});
                            auto applied = (*replica)->apply("Someone Else", std::move(edit));
                            return applied ? std::string() : applied.error().to_string();
                        });
                    }
                    phase = 1;
                    return;
                }
                case 1: {
                    // The other copy's change is in the file: from now on the bounds count.
                    if (elsewhere) {
                        const auto outcome = elsewhere->outcome();
                        if (!outcome) {
                            key(s);
                            return;
                        }
                        ASSERT_EQ(*outcome, "");
                    }
                    loads_from = std::min(loads_from, s.loads_started);
                    phase = 2;
                    return;
                }
                case 2: {
                    const bool taken = row.in_typed ? holds_text(shown_texts(pane), remote)
                                                    : !pane.rereading && !pane.loading();
                    if (!taken) {
                        // Counted from the first read of the change (the sync pass that brings
                        // it in takes its own time).
                        const auto now = std::chrono::steady_clock::now();
                        if (s.loads_started == loads_from) {
                            if (!waiting_since) waiting_since = now;
                            ASSERT_LT(now - *waiting_since, WAIT) << "the change was never read";
                        } else {
                            if (!reading_since) reading_since = now;
                            ASSERT_LE(s.loads_started - loads_from, READS)
                                << "reads were thrown away while keys arrived";
                            ASSERT_LT(now - *reading_since, BOUND)
                                << "the page never took the read in while keys arrived; reads "
                                   "started: "
                                << s.loads_started - loads_from;
                        }
                        key(s);
                        return;
                    }
                    // Reads thrown away are asked again: a read taken in needs none of that.
                    EXPECT_LE(s.loads_started - loads_from, READS);
                    const auto& editor = *pane.view.editor;
                    ASSERT_NE(editor.active(), nullptr);
                    EXPECT_EQ(editor.active()->id, *typed_in);
                    const auto* typed = editor.active_outline().document.paragraphs().front();
                    const bool prefixed = row.in_typed.value_or(false);
                    EXPECT_EQ(typed->text, (prefixed ? remote : "") + original + keys);
                    EXPECT_EQ(editor.selection().positions[1].offset,
                              onestore::page::text::utf16_length(typed->text));
                    // One more key, where the caret was kept.
                    key(s);
                    lag->on = false;
                    phase = 3;
                    return;
                }
                case 3:
                    if (!settled(s)) return;
                    s.quit();
                    phase = 4;
                    return;
                default:
                    return;
            }
        });
    }
    lag->on = false;
    ASSERT_EQ(phase, 4);
    const auto texts = texts_in_file(notebook, home_ / "reader", section, *page);
    const bool prefixed = row.in_typed.value_or(false);
    EXPECT_TRUE(holds_text(texts, (prefixed ? remote : "") + original + keys)) << keys;
    if (row.in_typed && !*row.in_typed) {
        EXPECT_TRUE(holds_text(texts, remote));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TypingThroughARead,
                         ::testing::Values(ReadRow{"ReadAgain", std::nullopt},
                                           ReadRow{"AnotherOutline", false},
                                           ReadRow{"TheTypedParagraph", true}),
                         [](const auto& named) { return std::string(named.param.name); });

// Two panes on one page: what is typed in one shows in the other. Every job starts its work only
// once two more keys were typed, so each read the other pane takes in lacks the latest keys: they
// come from what the typing pane sent. Whenever the other pane's text changes it is the text saved
// so far, never one that lags further or skips a key.
TEST_F(SavingEdits, APageShownInTwoPanesShowsWhatEitherTyped) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using namespace std::chrono_literals;
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    const auto lag = std::make_shared<Lag>();
    std::optional<ExGuid> page, typed_in;
    std::string section, keys, original, seen;
    std::size_t changes = 0;
    int phase = 0, waited = 0;
    // Keys go on until the other pane has followed a few times; the bound ends a run that hangs.
    constexpr std::size_t FOLLOWED = 3, BOUND = 600;
    // The typed paragraph as the other pane shows it.
    const auto in_other = [&](State& s) -> std::optional<std::string> {
        Pane& other = s.workspace.at(1);
        if (!other.view.editor || other.shown != page) return std::nullopt;
        for (const auto& o : other.view.editor->outlines)
            if (o.id == *typed_in && !o.document.paragraphs().empty())
                return o.document.paragraphs().front()->text;
        return std::nullopt;
    };
    const auto key = [&](State& s) { type_letter(s, keys, *lag); };
    {
        App app((*loop)->proxy(), record({notebook.string()}));
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            Pane& pane = s.workspace.focused();
            switch (phase) {
                case 0: {
                    if (!settled(s)) return;
                    page = pane.shown;
                    section = s.workspace.session()->current().path;
                    typed_in.reset();
                    for (const auto& o : pane.view.editor->outlines)
                        if (!typed_in && !o.title && o.document.tables().empty() &&
                            !o.document.paragraphs().empty())
                            typed_in = o.id;
                    if (!typed_in) {
                        const auto& pages = s.workspace.session()->pages;
                        const auto at = std::ranges::find(pages, *page,
                                                          &onestore::section::PageEntry::space);
                        ASSERT_NE(at, pages.end());
                        ASSERT_NE(std::next(at), pages.end()) << "no page with a text outline";
                        s.queue(ShowPage{std::next(at)->space});
                        return;
                    }
                    const std::size_t split = s.workspace.add(
                        Pane::at(ui::Id::child(ui::Id{0}, "split-pane"), pane.view.scale_factor,
                                 pane.view.viewport));
                    const auto library = s.workspace.session()->library;
                    ASSERT_TRUE(s.open_section(s.workspace.at(split), library, library->address(),
                                               section));
                    phase = 1;
                    return;
                }
                case 1: {
                    Pane& other = s.workspace.at(1);
                    if (!settled(s) || !other.shows_page() || !other.view.editor ||
                        other.rereading || other.loading()) {
                        ASSERT_LT(waited++, 3000) << "the second pane never showed the page";
                        return;
                    }
                    ASSERT_EQ(other.session, pane.session) << "one section, one session";
                    // The second pane is shown the typed page as the user would: focused, then
                    // the page chosen.
                    if (other.shown != page) {
                        s.workspace.focus(1);
                        s.queue(ShowPage{*page});
                        return;
                    }
                    if (s.workspace.focused_index() != 0) {
                        s.workspace.focus(0);
                        return;
                    }
                    auto& editor = *pane.view.editor;
                    ASSERT_TRUE(editor.focus_outline(*typed_in));
                    const auto* first = editor.active_outline().document.paragraphs().front();
                    original = seen = first->text;
                    const auto end = static_cast<std::uint32_t>(
                        onestore::page::text::utf16_length(first->text));
                    ASSERT_TRUE(editor.select(canvas::editor::Selection::at({0, end})));
                    lag_jobs(s, lag);
                    key(s);
                    phase = 2;
                    return;
                }
                case 2: {
                    if (const auto now = in_other(s); now && *now != seen) {
                        // The key typed last may not be saved yet: its frame saves it.
                        ASSERT_TRUE(now->starts_with(original)) << *now;
                        const std::string shown = now->substr(original.size());
                        EXPECT_TRUE(keys.starts_with(shown)) << shown << " of " << keys;
                        EXPECT_LE(keys.size() - shown.size(), 1u)
                            << "the other pane after " << changes << " changes";
                        seen = *now;
                        ++changes;
                    }
                    if (changes < FOLLOWED) {
                        ASSERT_LT(keys.size(), BOUND) << "the other pane followed " << changes
                                                      << " times";
                        key(s);
                        return;
                    }
                    lag->on = false;
                    phase = 3;
                    return;
                }
                case 3: {
                    if (const auto now = in_other(s); now && *now != seen) {
                        EXPECT_EQ(*now, original + keys);
                        seen = *now;
                        ++changes;
                    }
                    const Pane& other = s.workspace.at(1);
                    if (!settled(s) || other.rereading || other.loading() || other.reread) return;
                    EXPECT_EQ(seen, original + keys) << "the other pane once both are still";
                    EXPECT_EQ(pane.view.editor->active_outline().document.paragraphs().front()->text,
                              original + keys);
                    s.quit();
                    phase = 4;
                    return;
                }
                default:
                    return;
            }
        });
    }
    lag->on = false;
    ASSERT_EQ(phase, 4);
    // It followed while the keys came, not only once they stopped.
    EXPECT_GE(changes, FOLLOWED);
    const auto texts = texts_in_file(notebook, home_ / "reader", section, *page);
    EXPECT_TRUE(holds_text(texts, original + keys)) << keys;
}

// Where the other copy's change goes while keys arrive during the section's rebuild: the end of
// the title (an outline not typed in), or the start of the very paragraph typed in.
struct RebuildRow {
    const char* name;
    bool in_typed;
    // Once the rebuild goes on, the page's reads are answered only after two more keys each, and
    // a key is typed every step until the page follows: keys land between the rebuild's handover
    // and the page's following it.
    bool late_reads = false;
};

class TypingThroughARebuild : public testing::WindowTest,
                              public ::testing::WithParamInterface<RebuildRow> {};

// Another copy's change reaches the window while it types, and the keys typed while the section
// rebuilds on it (the rebuild held until they are posted) land once each, where they were typed;
// once the page has followed the change, the keys typed next land at the caret it kept. The page
// shows the other copy's text and every key in order, the caret after them, the undo entries of
// the outline the change did not touch are still there, and the file holds both sides' text.
TEST_P(TypingThroughARebuild, EveryKeyLandsOnceWhereItWasTyped) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using namespace std::chrono_literals;
    const RebuildRow row = GetParam();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    const platform::Proxy proxy = (*loop)->proxy();

    // The rebuild, once armed, waits at its merge until the test lets it go.
    struct Gate {
        std::atomic<bool> armed{false}, reached{false}, open{false};
    };
    const auto gate = std::make_shared<Gate>();
    notebook::section_thread::Hooks hooks;
    hooks.watcher = [gate](notebook::section_thread::Stage stage) {
        if (stage != notebook::section_thread::Stage::Merging || !gate->armed.exchange(false)) return;
        gate->reached = true;
        // The bound only ends a hung run.
        for (const auto until = Clock::now() + 60s; !gate->open && Clock::now() < until;)
            std::this_thread::sleep_for(5ms);
    };

    std::shared_ptr<library::Library> library;
    std::string section;
    // The shown section opened again as the window opens it, with the gated rebuild.
    const auto swap = [&] {
        auto kept = library->kept_list()->take(section);
        if (!kept) return std::string("the section left was not kept");
        if (auto closed = notebook::session::Section::close(std::move(*kept)); !closed)
            return "close: " + closed.error().to_string();
        notebook::session::Opening how;
        how.services.rebuilder = std::make_shared<const notebook::section_thread::RebasingRebuilder>(hooks);
        how.notify = [proxy] { (void)proxy.send(UserEvent{UserEvent::Background{}}); };
        const auto& held = std::get<std::shared_ptr<notebook::session::Notebook>>(library->state());
        auto opened = held->open_section(section, how);
        for (const auto until = Clock::now() + 30s;
             !opened && opened.error().is_busy() && Clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            opened = held->open_section(section, how);
        }
        if (!opened) return "open: " + opened.error().to_string();
        library->keep(section, std::move(*opened));
        return std::string();
    };
    std::future<std::string> swapping;

    std::optional<testing::Elsewhere> elsewhere;
    std::optional<ExGuid> page, title, typed_in;
    std::string keys, original, title_text;
    const std::string remote = row.in_typed ? "Elsewhere: " : " (from elsewhere)";
    int phase = 0;
    int held_steps = 0;
    int after_follow = 0;
    int late_keys = 0;
    const auto lag = std::make_shared<Lag>();
    std::uint64_t frames_held = 0;
    std::size_t untouched_entries = 0;
    // The undo entries of the outline the change leaves alone.
    const auto entries_of = [](const canvas::editor::CanvasEditor& editor, const ExGuid& outline) {
        return std::ranges::count_if(editor.history, [&](const canvas::editor::History& h) {
            const auto* text = std::get_if<canvas::editor::History::Text>(&h.value);
            return text != nullptr && text->outline == outline;
        });
    };
    const auto key = [&](State& s) {
        Pane& pane = s.workspace.focused();
        const std::string letter(1, static_cast<char>('a' + keys.size() % 26));
        ASSERT_TRUE(pane.view.editor->insert(*pane.view.engine, letter));
        keys += letter;
        lag->typed.fetch_add(1);
        auto response = pane.view.edited();
        ASSERT_TRUE(response.has_value());
        s.respond(*response);
    };
    // The caret at the end of the first paragraph of `outline`; that paragraph's text.
    const auto caret_at_end = [](canvas::editor::CanvasEditor& editor, const ExGuid& outline) {
        EXPECT_TRUE(editor.focus_outline(outline));
        const auto* first = editor.active_outline().document.paragraphs().front();
        const auto end = static_cast<std::uint32_t>(onestore::page::text::utf16_length(first->text));
        EXPECT_TRUE(editor.select(canvas::editor::Selection::at({0, end})));
        return first->text;
    };
    const auto nothing_queued = [](State& s) {
        auto queued = s.workspace.session()->replica->pending();
        return queued && queued->empty();
    };

    App app(proxy, record({notebook.string()}));
    testing::Driven driven(app);
    driven.step = [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        const auto next = [&](int to) {
            phase = to;
            driven.started = Clock::now();
        };
        switch (phase) {
            case 0: {
                // Away from the first section, so that it can be opened again with the gate.
                if (!settled(s)) return;
                library = s.workspace.session()->library;
                section = s.workspace.session()->current().path;
                for (const auto& tab : library->tabs("")) {
                    if (tab.path == section) continue;
                    s.queue(OpenSection{tab.path, library});
                    next(1);
                    return;
                }
                FAIL() << "the notebook has one section";
            }
            case 1:
                if (!settled(s) || s.workspace.session()->current().path == section) return;
                swapping = std::async(std::launch::async, swap);
                next(2);
                return;
            case 2:
                if (swapping.wait_for(0s) != std::future_status::ready) return;
                ASSERT_EQ(swapping.get(), "");
                s.queue(OpenSection{section, library});
                next(3);
                return;
            case 3: {
                if (!settled(s) || s.workspace.session()->current().path != section) return;
                page = pane.shown;
                auto& editor = *pane.view.editor;
                title.reset();
                std::vector<ExGuid> bodies;
                for (const auto& o : editor.outlines) {
                    if (o.title && !title) title = o.id;
                    if (!o.title && o.document.tables().empty() && !o.document.paragraphs().empty())
                        bodies.push_back(o.id);
                }
                if (!title || bodies.empty()) {
                    const auto& pages = s.workspace.session()->pages;
                    const auto at = std::ranges::find(pages, *page, &onestore::section::PageEntry::space);
                    ASSERT_NE(at, pages.end());
                    ASSERT_NE(std::next(at), pages.end()) << "no page of two text outlines";
                    s.queue(ShowPage{std::next(at)->space});
                    return;
                }
                typed_in = bodies[0];
                // Where the change goes not, an entry of its own first.
                if (row.in_typed) {
                    title_text = caret_at_end(editor, *title);
                    key(s);
                    title_text += keys;
                }
                original = caret_at_end(editor, *typed_in);
                key(s);
                next(4);
                return;
            }
            case 4:
                // Everything typed so far is published: the next rebuild is the other copy's.
                if (!settled(s) || !nothing_queued(s)) return;
                gate->armed = true;
                elsewhere.emplace(notebook, home_ / "elsewhere", section);
                elsewhere->start([shown = *page, outline = row.in_typed ? *typed_in : *title,
                                  at_start = row.in_typed,
                                  remote](notebook::session::Section& opened) {
                    auto replica = opened.replica();
                    if (!replica) return replica.error().to_string();
                    auto read = (*replica)->page(shown);
                    if (!read) return read.error().to_string();
                    const auto target = first_text(*read, outline);
                    if (!target) return std::string("no text in the outline");
                    const std::uint32_t at = at_start ? 0 : target->second;
                    onestore::op::Edit edit;
                    edit.at = notebook::now();
                    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
                        shown, onestore::op::PageOp{
                                   onestore::op::PageOp::Text{target->first, {at, at}, remote}}}});
                    auto applied = (*replica)->apply("Someone Else", std::move(edit));
                    return applied ? std::string() : applied.error().to_string();
                });
                next(5);
                return;
            case 5:
                // The window's section takes the change in and stops at the merge.
                if (const auto outcome = elsewhere->outcome()) {
                    ASSERT_EQ(*outcome, "");
                }
                if (!gate->reached) return;
                untouched_entries = static_cast<std::size_t>(
                    entries_of(*pane.view.editor, row.in_typed ? *title : *typed_in));
                ASSERT_GE(untouched_entries, 1u);
                frames_held = s.frames_run;
                next(6);
                return;
            case 6:
                // Keys while the rebuild is held: posted to the section, the frames going on.
                if (held_steps++ < 6) {
                    key(s);
                    return;
                }
                EXPECT_GT(s.frames_run, frames_held) << "the window waited for the rebuild";
                if (row.late_reads) {
                    lag_jobs(s, lag);
                }
                gate->open = true;
                next(7);
                return;
            case 7: {
                // The page follows the change; then a few keys more, at the caret it kept.
                std::vector<std::string> texts;
                for (const auto* o : pane.view.editor->shown())
                    for (const auto* p : o->document.paragraphs()) texts.push_back(p->text);
                if (!holds_text(texts, remote)) {
                    if (row.late_reads) {
                        ASSERT_LT(late_keys++, 400) << "the page never followed the change";
                        key(s);
                    }
                    return;
                }
                lag->on = false;
                if (after_follow++ < 3) {
                    key(s);
                    return;
                }
                next(8);
                return;
            }
            case 8: {
                if (!settled(s) || !nothing_queued(s)) return;
                auto& editor = *pane.view.editor;
                ASSERT_NE(editor.active(), nullptr);
                EXPECT_EQ(editor.active()->id, *typed_in);
                const auto* typed = editor.active_outline().document.paragraphs().front();
                const std::string body_keys = row.in_typed ? keys.substr(1) : keys;
                EXPECT_EQ(typed->text, (row.in_typed ? remote : "") + original + body_keys);
                EXPECT_EQ(editor.selection().positions[1].offset,
                          onestore::page::text::utf16_length(typed->text));
                EXPECT_GE(static_cast<std::size_t>(
                              entries_of(editor, row.in_typed ? *title : *typed_in)),
                          untouched_entries)
                    << "an undo entry of the outline not changed elsewhere was dropped";
                s.quit();
                next(9);
                return;
            }
            default:
                return;
        }
    };
    auto ran = (*loop)->run(driven);
    lag->on = false;
    gate->open = true;
    EXPECT_TRUE(ran.has_value()) << ran.error();
    EXPECT_FALSE(app.error.has_value()) << *app.error;
    ASSERT_EQ(phase, 9);
    const auto texts = texts_in_file(notebook, home_ / "reader", section, *page);
    const std::string body_keys = row.in_typed ? keys.substr(1) : keys;
    EXPECT_TRUE(holds_text(texts, (row.in_typed ? remote : "") + original + body_keys)) << keys;
    if (row.in_typed) {
        EXPECT_TRUE(holds_text(texts, title_text));
    } else {
        EXPECT_TRUE(holds_text(texts, remote));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TypingThroughARebuild,
                         ::testing::Values(RebuildRow{"AnotherOutline", false},
                                           RebuildRow{"TheTypedParagraph", true},
                                           RebuildRow{"TheTypedParagraphReadLate", true, true}),
                         [](const auto& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace quillmere
