// The ribbon in the notebook window on OpenGL, as a user sees it: the strip in light and dark as
// the reference back end draws the same frame's layers, and every control named to accessibility.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;

using RibbonWindow = testing::WindowTest;

bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 && s.workspace.session() &&
           s.workspace.focused().shows_page() && !s.ui.animating;
}

TEST_F(RibbonWindow, TheStripMatchesTheReferenceInLightAndDarkAndEveryControlIsNamed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    std::vector<bool> looked;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        switch (phase) {
            case 0:
            case 2: {
                const bool dark = phase == 2;
                if (s.dark != dark) {
                    s.set_appearance(dark);
                    return;
                }
                ASSERT_TRUE(s.strip_box.has_value()) << "no strip was laid out";
                const auto strip = s.ui.laid_out(*s.strip_box);
                ASSERT_TRUE(strip.has_value()) << "no strip was laid out";
                // The capture painted the layers of the frame just laid out, which the reference
                // draws again on its own.
                const auto painted = testing::painted_and_reference(s);
                ASSERT_TRUE(painted);
                const auto& [frame, alone, scale, size] = *painted;
                const auto rect = testing::pixel_rect(*strip, scale, size);
                ASSERT_LT(rect[0], rect[2]);
                ASSERT_LT(rect[1], rect[3]);
                // The strip holds the ribbon's icons and labels, not bare colour.
                const testing::Picture bare = testing::flat(alone, rect);
                EXPECT_GT(testing::differing(alone, bare, rect, 2), 1000U);
                EXPECT_EQ(testing::differing(frame, alone, rect, 2), 0U)
                    << (dark ? "dark" : "light") << ": the ribbon differs from the reference";
                looked.push_back(dark);
                ++phase;
                return;
            }
            case 1: {
                const auto dump = home_ / "access.txt";
                ASSERT_TRUE(s.write_accessibility(dump));
                std::ifstream in(dump);
                std::stringstream text;
                text << in.rdbuf();
                const std::string tree = text.str();
                // Every control of the strip, before the section tabs, has a name; the first
                // groups' by theirs (the narrow window folds Clipboard and Styles).
                std::istringstream lines(tree);
                std::string line;
                std::size_t controls = 0;
                while (std::getline(lines, line) && line.find("TabList \"Sections\"") == std::string::npos) {
                    const auto first = line.find_first_not_of(' ');
                    if (first == std::string::npos) continue;
                    const std::string_view role = std::string_view(line).substr(first);
                    if (!role.starts_with("Button") && !role.starts_with("ComboBox")) continue;
                    ++controls;
                    const auto open = line.find('"');
                    EXPECT_TRUE(open != std::string::npos && line[open + 1] != '"')
                        << "a control without a name: " << line;
                }
                EXPECT_GT(controls, 20U) << tree;
                for (const char* name : {"Undo", "Redo", "Clipboard", "Font", "Font Size", "Bold",
                                         "Italic", "Underline", "Highlight", "Font Color",
                                         "Bullets", "Numbering", "To Do",
                                         "Notebook Sync Status"}) {
                    EXPECT_NE(tree.find(std::string("\"") + name + "\""), std::string::npos)
                        << name << " is not named in\n"
                        << tree;
                }
                ++phase;
                return;
            }
            default:
                s.quit();
                return;
        }
    });
    EXPECT_EQ(looked, (std::vector<bool>{false, true}));
}

// The groups as they fold when the window narrows, in that order.
constexpr std::array<std::string_view, 9> FOLD_ORDER{"files",     "page color", "draw",
                                                     "recording", "insert",     "navigate",
                                                     "paragraph", "character",  "tags"};

TEST_F(RibbonWindow, TheGroupsFoldInTheirOrderAsTheWindowNarrowsAndUnfoldAsItWidens) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    // Which groups are folded at each of `widths` (points), asked for in turn of a window of its
    // own: one run each way keeps each run well inside its minute.
    const auto walk = [&](const std::vector<float>& widths) {
        std::vector<std::vector<bool>> seen;
        auto loop = EventLoop::create();
        EXPECT_TRUE(loop.has_value()) << loop.error();
        if (!loop) return seen;
        App app((*loop)->proxy(), record({notebook.string()}));
        std::size_t next = 0;
        bool asked = false;
        std::optional<std::vector<bool>> last;
        int same = 0;
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            if (!settled(s)) return;
            if (next == widths.size()) {
                s.quit();
                return;
            }
            if (!asked) {
                s.window.request_inner_size(widths[next], 400);
                asked = true;
                last.reset();
                same = 0;
                return;
            }
            ASSERT_TRUE(s.strip_box.has_value());
            const ui::Id tools = ui::Id::child(ui::Id::child(*s.strip_box, "bar"), "tools");
            std::vector<bool> folded;
            for (std::string_view key : FOLD_ORDER) {
                const ui::Id group = key == "character"
                                         ? ui::Id::child(ui::Id::child(tools, "font"), key)
                                         : ui::Id::child(tools, key);
                const ui::Built* full = nullptr;
                for (const ui::Built& b : s.ui.boxes) {
                    if (b.id == ui::Id::child(group, "full")) full = &b;
                }
                ASSERT_NE(full, nullptr) << key;
                folded.push_back(full->hidden);
            }
            // The window may stop at its least width; the folds settle a frame after a resize.
            const float points =
                static_cast<float>(s.window.inner_size()[0]) / s.window.scale_factor();
            const bool sized = std::abs(points - widths[next]) < 1 || points > widths[next];
            same = last == folded ? same + 1 : 0;
            last = folded;
            if (!sized || same < 2) return;
            seen.push_back(folded);
            ++next;
            asked = false;
        });
        EXPECT_EQ(seen.size(), widths.size());
        return seen;
    };
    // The window stops at its least width, some 600 points, with every group folded.
    std::vector<float> down;
    for (float w = 1600; w >= 560; w -= 16) down.push_back(w);
    const std::vector<float> up(down.rbegin(), down.rend());
    const std::vector<std::vector<bool>> narrowing = walk(down);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::vector<bool>> widening = walk(up);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(narrowing.size(), down.size());
    EXPECT_EQ(narrowing.front(), std::vector<bool>(FOLD_ORDER.size(), false));
    EXPECT_EQ(narrowing.back(), std::vector<bool>(FOLD_ORDER.size(), true));
    std::vector<bool> alone(FOLD_ORDER.size(), false);
    for (const std::vector<bool>& now : narrowing) {
        for (std::size_t g = 1; g < now.size(); ++g) {
            EXPECT_FALSE(now[g] && !now[g - 1]) << FOLD_ORDER[g] << " folded before "
                                                << FOLD_ORDER[g - 1];
        }
        // The last group folded at this width, and every one before it.
        for (std::size_t g = 0; g < now.size(); ++g) {
            alone[g] = alone[g] || (now[g] && (g + 1 == now.size() || !now[g + 1]));
        }
    }
    EXPECT_EQ(alone, std::vector<bool>(FOLD_ORDER.size(), true))
        << "a group folded only together with the next";
    std::reverse(widening.begin(), widening.end());
    EXPECT_EQ(widening, narrowing);
}

}  // namespace
}  // namespace quillmere
