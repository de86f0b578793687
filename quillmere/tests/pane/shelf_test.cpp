// Page panes beside the focused one: a section two panes show is one session, kept while either
// shows it and read through there when another pane asks for it; a section's load under way for
// another pane becomes the focused pane's without a second load.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using testing::run;

using Shelf = testing::WindowTest;

// Nothing loads in any pane, nothing waits to be shown or applied, and the focused pane shows a
// page.
bool settled(const State& s) {
    if (s.loading() || s.workspace.focused().pending || !s.commands.empty() ||
        !s.workspace.focused().shows_page() || !s.workspace.session()) {
        return false;
    }
    return std::ranges::none_of(s.workspace.panes(), [](const Pane& pane) {
        return pane.switching.has_value() || pane.pending.has_value();
    });
}

bool kept(const library::Library& library, const std::string& path) {
    const std::vector<std::string> paths = library.kept();
    return std::ranges::find(paths, path) != paths.end();
}

// The steps below, in the order they run.
enum class Step : std::uint8_t {
    Split,
    SplitShows,
    FocusedLeaves,
    HandedOver,
    BackToTheShelved,
    Done,
};

TEST_F(Shelf, SplitPanesShareSessionsAndHandLoadsOver) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    Step step = Step::Split;
    std::shared_ptr<library::Library> library;
    // The start section (shown first in both panes), another of the root and one of a group.
    std::string first;
    std::string second;
    std::string grouped;
    const auto key = [&](const std::string& path) {
        return library::Library::key(library->address(), path);
    };
    std::weak_ptr<const int> split_load;
    const void* split_page = nullptr;
    const notebook::Replica* shelved = nullptr;
    std::string focused_title;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stuck at step " << static_cast<int>(step);
            s.quit();
            return;
        }
        if (!settled(s)) return;
        const auto open = [&](Pane& pane, const std::string& path) {
            ASSERT_TRUE(s.open_section(pane, library, library->address(), path));
        };
        Pane& focused = s.workspace.focused();
        switch (step) {
            case Step::Split: {
                library = s.workspace.session()->library;
                first = s.workspace.session()->current().path;
                for (const library::Tab& tab : s.workspace.session()->tabs) {
                    if (tab.path != first && second.empty()) second = tab.path;
                }
                for (const auto& entry : std::filesystem::directory_iterator(notebook)) {
                    const std::string folder = entry.path().filename().string();
                    if (!entry.is_directory() || folder == "OneNote_RecycleBin") continue;
                    const auto tabs = library->tabs(folder);
                    if (!tabs.empty() && grouped.empty()) grouped = tabs.front().path;
                }
                ASSERT_FALSE(second.empty());
                ASSERT_FALSE(grouped.empty());
                focused_title = s.window.title();
                // A second pane, as a split makes it, asks for the section the focused pane
                // shows: it is read through the focused pane's session, and opens nothing.
                const std::size_t index =
                    s.workspace.add(Pane::at(ui::Id::child(ui::Id{0}, "split-pane"),
                                             focused.view.scale_factor, focused.view.viewport));
                ASSERT_EQ(index, 1u);
                EXPECT_EQ(s.workspace.focused_index(), 0u) << "a pane added takes no focus";
                Pane& split = s.workspace.at(1);
                EXPECT_FALSE(split.session) << "the split pane shows no section yet";
                const std::uint64_t before = s.loads_started;
                open(split, first);
                EXPECT_TRUE(split.loading());
                EXPECT_FALSE(s.loading()) << "the focused pane loads nothing";
                EXPECT_TRUE(s.opening.empty())
                    << "a read through another pane's session opens nothing";
                EXPECT_EQ(s.loads_started, before + 1);
                ASSERT_TRUE(s.workspace.session());
                EXPECT_EQ(s.workspace.session()->key(), key(first));
                step = Step::SplitShows;
                return;
            }
            case Step::SplitShows: {
                const Pane& split = s.workspace.at(1);
                ASSERT_TRUE(split.shows_page()) << "the split pane shows its page";
                ASSERT_TRUE(split.session);
                EXPECT_EQ(split.session->key(), key(first));
                EXPECT_TRUE(split.shown.has_value());
                // One session for both panes; the title stays the focused pane's.
                EXPECT_EQ(split.session.get(), s.workspace.session());
                EXPECT_EQ(s.window.title(), focused_title);
                split_page = split.view.scene->content->data();

                // The focused pane leaves the section: its session stays, since the split pane
                // still shows the section, and is not handed to the notebook.
                open(focused, second);
                ASSERT_EQ(s.opening.size(), 1u);
                EXPECT_EQ(s.opening.front().key, key(second));
                EXPECT_TRUE(focused.load.holds(s.opening.front().load.watch()));
                step = Step::FocusedLeaves;
                return;
            }
            case Step::FocusedLeaves: {
                Pane& split = s.workspace.at(1);
                EXPECT_EQ(s.workspace.session()->key(), key(second));
                EXPECT_TRUE(s.opening.empty()) << "the finished load left the list";
                ASSERT_TRUE(split.session);
                EXPECT_EQ(split.session->key(), key(first));
                EXPECT_FALSE(kept(*library, first)) << "a section a pane shows was handed back";
                shelved = split.session->replica.get();

                // The split pane asks for a section nobody shows; the focused pane then asks for
                // it too while it loads: the load becomes the focused pane's, and the split pane
                // keeps showing its page.
                open(split, grouped);
                split_load = split.load.watch();
                ASSERT_EQ(s.opening.size(), 1u);
                EXPECT_TRUE(s.opening.front().load.holds(split_load));
                const std::uint64_t before = s.loads_started;
                open(focused, grouped);
                EXPECT_TRUE(focused.load.holds(split_load)) << "the focused pane took the load";
                EXPECT_TRUE(s.loading());
                EXPECT_FALSE(split.load.holds(split_load));
                EXPECT_FALSE(split.switching.has_value()) << "the split pane still waits";
                EXPECT_FALSE(split.opening.has_value());
                ASSERT_TRUE(split.shows_page());
                EXPECT_EQ(split.view.scene->content->data(), split_page);
                // Nothing was started: the focused pane took the split pane's load.
                EXPECT_EQ(s.loads_started, before);
                EXPECT_EQ(s.opening.size(), 1u);
                step = Step::HandedOver;
                return;
            }
            case Step::HandedOver: {
                Pane& split = s.workspace.at(1);
                EXPECT_EQ(s.workspace.session()->key(), key(grouped));
                ASSERT_TRUE(split.session);
                EXPECT_EQ(split.session->key(), key(first));
                EXPECT_EQ(split.session->replica.get(), shelved);
                // The section left is shown by no other pane: its notebook keeps it.
                EXPECT_TRUE(kept(*library, second));

                // A section another pane shows without pages cannot be shown.
                std::vector<onestore::section::PageEntry> pages =
                    std::exchange(split.session->pages, {});
                const std::uint64_t before = s.loads_started;
                auto refused = s.open_section(focused, library, library->address(), first);
                ASSERT_FALSE(refused.has_value());
                EXPECT_EQ(refused.error().to_string(), "The section has no pages");
                EXPECT_EQ(s.loads_started, before);
                split.session->pages = std::move(pages);

                // Back to the section the split pane shows: the same session, shared.
                open(focused, first);
                EXPECT_TRUE(s.opening.empty());
                step = Step::BackToTheShelved;
                return;
            }
            case Step::BackToTheShelved: {
                const Pane& split = s.workspace.at(1);
                EXPECT_EQ(s.workspace.session()->key(), key(first));
                EXPECT_EQ(s.workspace.session()->replica.get(), shelved);
                EXPECT_EQ(split.session.get(), s.workspace.session());
                EXPECT_TRUE(kept(*library, grouped));
                // The focus moves to the split pane and back: the one session stays both panes'.
                s.workspace.focus(1);
                EXPECT_EQ(s.workspace.session()->replica.get(), shelved);
                EXPECT_TRUE(s.workspace.is_focused(split));
                s.workspace.focus(0);
                EXPECT_EQ(s.workspace.session()->replica.get(), shelved);
                // A command queued for the split pane runs there, whoever has the focus.
                const auto other = std::ranges::find_if(
                    split.session->pages, [&](const onestore::section::PageEntry& entry) {
                        return entry.space != *split.shown;
                    });
                ASSERT_NE(other, split.session->pages.end());
                s.queue(ShowPage{other->space}, 1);
                auto applied = s.apply_queued();
                ASSERT_TRUE(applied.has_value()) << applied.error().to_string();
                EXPECT_TRUE(split.loading());
                EXPECT_FALSE(s.loading()) << "the focused pane took the split pane's page";
                step = Step::Done;
                s.quit();
                return;
            }
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

}  // namespace
}  // namespace quillmere
