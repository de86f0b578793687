// Page panes beside the focused one: a section two panes show is one session, kept on the shelf
// while only a split pane shows it and read through there when the focused pane asks for it; a
// section's load under way for another pane becomes the focused pane's without a second load.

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
    if (s.loading() || s.pane.pending || !s.commands.empty() || !s.pane.shows_page() ||
        !s.session) {
        return false;
    }
    return std::ranges::none_of(s.panes, [](const SplitPane& other) {
        return other.pane.switching.has_value() || other.pane.pending.has_value();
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
        const auto open = [&](const std::string& path) {
            ASSERT_TRUE(s.open_section(library, library->address(), path));
        };
        switch (step) {
            case Step::Split: {
                library = s.session->library;
                first = s.session->current().path;
                for (const library::Tab& tab : s.session->tabs) {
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
                // shows: it is read through the focused pane's session, which waits on the shelf
                // while the split pane is the focused one.
                SplitPane split;
                split.pane = Pane::at(ui::Id::child(ui::Id{0}, "split-pane"),
                                      s.pane.view.scale_factor, s.pane.view.viewport);
                s.panes.push_back(std::move(split));
                const std::uint64_t before = s.loads_started;
                s.swap_pane(0);
                EXPECT_FALSE(s.session.has_value()) << "the split pane shows no section yet";
                ASSERT_EQ(s.sessions.size(), 1u);
                open(first);
                EXPECT_TRUE(s.loading());
                EXPECT_TRUE(s.opening.empty()) << "a read through the shelf opens nothing";
                s.swap_pane(0);
                EXPECT_EQ(s.loads_started, before + 1);
                ASSERT_TRUE(s.session.has_value());
                EXPECT_EQ(s.session->key(), key(first));
                EXPECT_TRUE(s.sessions.empty());
                step = Step::SplitShows;
                return;
            }
            case Step::SplitShows: {
                const SplitPane& split = s.panes.front();
                ASSERT_TRUE(split.pane.shows_page()) << "the split pane shows its page";
                EXPECT_EQ(split.key, key(first));
                EXPECT_TRUE(split.pane.shown.has_value());
                // One session for both panes, the focused pane's; the title stays its own.
                EXPECT_TRUE(s.sessions.empty());
                EXPECT_EQ(s.session->key(), key(first));
                EXPECT_EQ(s.window.title(), focused_title);
                split_page = split.pane.view.scene->content->data();

                // The focused pane leaves the section: its session goes onto the shelf, since
                // the split pane still shows the section, and is not handed to the notebook.
                open(second);
                ASSERT_EQ(s.opening.size(), 1u);
                EXPECT_EQ(s.opening.front().key, key(second));
                EXPECT_TRUE(s.pane.load.holds(s.opening.front().load.watch()));
                step = Step::FocusedLeaves;
                return;
            }
            case Step::FocusedLeaves: {
                EXPECT_EQ(s.session->key(), key(second));
                EXPECT_TRUE(s.opening.empty()) << "the finished load left the list";
                ASSERT_EQ(s.sessions.size(), 1u);
                EXPECT_EQ(s.sessions.front().key(), key(first));
                EXPECT_FALSE(kept(*library, first)) << "a section a pane shows was handed back";
                shelved = s.sessions.front().replica.get();

                // The split pane asks for a section nobody shows; the focused pane then asks for
                // it too while it loads: the load becomes the focused pane's, and the split pane
                // keeps showing its page.
                s.swap_pane(0);
                open(grouped);
                split_load = s.pane.load.watch();
                s.swap_pane(0);
                ASSERT_EQ(s.opening.size(), 1u);
                EXPECT_TRUE(s.opening.front().load.holds(split_load));
                const std::uint64_t before = s.loads_started;
                open(grouped);
                EXPECT_TRUE(s.pane.load.holds(split_load)) << "the focused pane took the load";
                EXPECT_TRUE(s.loading());
                const Pane& other = s.panes.front().pane;
                EXPECT_FALSE(other.load.holds(split_load));
                EXPECT_FALSE(other.switching.has_value()) << "the split pane still waits";
                EXPECT_FALSE(other.opening.has_value());
                ASSERT_TRUE(other.shows_page());
                EXPECT_EQ(other.view.scene->content->data(), split_page);
                // Nothing was started: the focused pane took the split pane's load.
                EXPECT_EQ(s.loads_started, before);
                EXPECT_EQ(s.opening.size(), 1u);
                step = Step::HandedOver;
                return;
            }
            case Step::HandedOver: {
                EXPECT_EQ(s.session->key(), key(grouped));
                EXPECT_EQ(s.panes.front().key, key(first));
                // The section left is shown by no other pane: its notebook keeps it.
                EXPECT_TRUE(kept(*library, second));
                ASSERT_EQ(s.sessions.size(), 1u);
                EXPECT_EQ(s.sessions.front().key(), key(first));

                // A shelved section without pages cannot be shown.
                std::vector<onestore::section::PageEntry> pages =
                    std::exchange(s.sessions.front().pages, {});
                const std::uint64_t before = s.loads_started;
                auto refused = s.open_section(library, library->address(), first);
                ASSERT_FALSE(refused.has_value());
                EXPECT_EQ(refused.error().to_string(), "The section has no pages");
                EXPECT_EQ(s.loads_started, before);
                s.sessions.front().pages = std::move(pages);

                // Back to the section the split pane shows: taken off the shelf, the same
                // session.
                open(first);
                EXPECT_TRUE(s.opening.empty());
                step = Step::BackToTheShelved;
                return;
            }
            case Step::BackToTheShelved:
                EXPECT_EQ(s.session->key(), key(first));
                EXPECT_EQ(s.session->replica.get(), shelved);
                EXPECT_TRUE(s.sessions.empty());
                EXPECT_TRUE(kept(*library, grouped));
                // Swapped, the split pane has the one session and the focused pane's key.
                s.swap_pane(0);
                EXPECT_EQ(s.session->replica.get(), shelved);
                EXPECT_EQ(s.panes.front().key, key(first));
                s.swap_pane(0);
                EXPECT_EQ(s.session->replica.get(), shelved);
                EXPECT_TRUE(s.sessions.empty());
                step = Step::Done;
                s.quit();
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

}  // namespace
}  // namespace quillmere
