// The ribbon in the notebook window on OpenGL, as a user sees it: the strip in light and dark as
// the reference back end draws the same frame's layers, and every control named to accessibility.

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace quillmere
