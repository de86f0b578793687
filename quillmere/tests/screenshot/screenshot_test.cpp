// Screenshot runs of the program itself under the test's own X server, drawn by llvmpipe: the
// files, their sizes, and the welcome notice as the reference back end draws it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/tests/support/processes.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/render/colour.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/theme.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/roles.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using base::testing::ScratchFolder;
using testing::Picture;
using testing::read_text;

draw::testing::Xvfb* server() {
    static auto* const started =
        new std::optional<draw::testing::Xvfb>(draw::testing::Xvfb::start());
    return started->has_value() ? &**started : nullptr;
}

// A screenshot run with `size` as QUILLMERE_SCREENSHOT_SIZE (none: unset); its exit status.
std::optional<int> screenshot(const ScratchFolder& home, const std::optional<std::string>& size,
                              std::vector<std::string> more = {}) {
    testing::Program program;
    program.arguments = {"--screenshot", (home / "s").string(), "--cache", (home / "c").string()};
    program.arguments.insert(program.arguments.end(), more.begin(), more.end());
    program.environment = {{"HOME", home.path().string()},
                           {"DISPLAY", server()->display()},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    if (size) program.environment["QUILLMERE_SCREENSHOT_SIZE"] = *size;
    program.standard_error = (home / "err.txt").string();
    return program.run(std::chrono::seconds(120));
}

// "No notebooks open" alone, as the notice's title, drawn by the reference back end at scale 2 on
// the theme's paper.
Picture title_alone(bool dark) {
    ui::Ui ui(ui::Instant{} + 1000s, 500ms);
    ui.theme = theme::for_mode(dark, false, false);
    ui.begin(300, 40, 2, ui::Instant{} + 1000s);
    ui::BoxSpec root;
    root.width = ui::Size::share(1);
    root.height = ui::Size::share(1);
    root.fill = ui.theme.paper;
    (void)ui.open("root", root);
    ui::BoxSpec heading;
    heading.width = ui::Size::fixed(240);
    heading.height = ui::Size::fixed(28);
    heading.text = "No notebooks open";
    heading.role = ui::widgets::role::HEADING;
    (void)ui.leaf("title", heading);
    ui.pop();
    ui.finish();
    ui.paint_window();
    return testing::reference_frame(ui, 2, 600, 80, ui.theme.background);
}

class Screenshot : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    }
    ScratchFolder home_;
};

// With no notebook, both files are 2880 × 1800, the notice's title is the reference back end's
// to within 2/255, and the dark one stands on dark paper.
TEST_F(Screenshot, TheWelcomeViewIsWrittenLightAndDark) {
    ASSERT_EQ(screenshot(home_, std::nullopt), 0) << read_text(home_ / "err.txt");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto shot = testing::read_png(home_ / (dark ? "s-dark.png" : "s-light.png"));
        ASSERT_TRUE(shot.has_value());
        EXPECT_EQ(shot->width, 2880u);
        EXPECT_EQ(shot->height, 1800u);
        EXPECT_FALSE(
            std::filesystem::exists(home_ / (dark ? "s-dark.partial" : "s-light.partial")));
        const Picture alone = title_alone(dark);
        const auto box = testing::drawn_box(alone);
        ASSERT_LT(box[0], box[2]) << "the reference drew no title";
        const auto found = testing::find_patch(*shot, alone, box, 2);
        EXPECT_TRUE(found.has_value()) << "\"No notebooks open\" is not in the screenshot";
        // The paper beside the notice: #1F2022 in the dark one, white in the light one.
        const std::uint8_t* paper = shot->at(10, 10);
        const std::array<std::uint8_t, 3> want =
            dark ? std::array<std::uint8_t, 3>{0x1F, 0x20, 0x22}
                 : std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF};
        EXPECT_EQ((std::array<std::uint8_t, 3>{paper[0], paper[1], paper[2]}), want);
    }
}

// The size is read in points and drawn at twice that; a size not written WIDTHxHEIGHT ends the
// run before anything is written.
TEST_F(Screenshot, TheSizeVariableIsPointsOrTheRunEnds) {
    struct Case {
        std::string size;
        std::optional<std::array<std::uint32_t, 2>> pixels;
    };
    const Case cases[] = {
        {"800x600", std::array<std::uint32_t, 2>{1600, 1200}},
        {"800", std::nullopt},
        {"800 x 600", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const ScratchFolder home;
        const auto status = screenshot(home, c.size);
        if (!c.pixels) {
            EXPECT_EQ(status, 1);
            const std::string said = read_text(home / "err.txt");
            EXPECT_NE(said.find("Error: QUILLMERE_SCREENSHOT_SIZE must be WIDTHxHEIGHT in points."),
                      std::string::npos)
                << said;
            EXPECT_FALSE(std::filesystem::exists(home / "s-light.png"));
            continue;
        }
        ASSERT_EQ(status, 0) << read_text(home / "err.txt");
        for (const char* name : {"s-light.png", "s-dark.png"}) {
            const auto shot = testing::read_png(home / name);
            ASSERT_TRUE(shot.has_value()) << name;
            EXPECT_EQ((std::array<std::uint32_t, 2>{shot->width, shot->height}), *c.pixels);
        }
    }
}

// A back end this platform lacks is tried first, then OpenGL draws and the window says so.
TEST_F(Screenshot, ARendererLinuxLacksFallsBackToOpenGlWithAnAlert) {
    ASSERT_EQ(screenshot(home_, "400x300", {"--renderer", "d3d11"}), 0)
        << read_text(home_ / "err.txt");
    const std::string said = read_text(home_ / "err.txt");
    const auto failed = said.find("Direct3D 11 didn't start: Linux has no Direct3D 11");
    const auto drawing = said.find("Drawing with OpenGL (OpenGL ");
    EXPECT_NE(failed, std::string::npos) << said;
    EXPECT_NE(drawing, std::string::npos) << said;
    EXPECT_LT(failed, drawing) << said;
    EXPECT_NE(said.find("Canvas GPU: OpenGL "), std::string::npos) << said;
    EXPECT_NE(said.find("\nScale factor 1\n"), std::string::npos) << said;
    EXPECT_TRUE(testing::read_png(home_ / "s-light.png").has_value());
}

// Each "--substitute-font" file is taken in order with its line; the first one that cannot serve
// ends the start with its sentence before anything is drawn.
TEST_F(Screenshot, ASubstituteFontThatCannotServeEndsTheStart) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::string carlito = canvas::testing::CROSEXTRA / "Carlito-Regular.ttf";
    const std::string arimo = canvas::testing::CROSCORE / "Arimo-Regular.ttf";
    const std::string missing = (home_ / "missing.ttf").string();
    const std::string dejavu = canvas::testing::DEJAVU_SANS.string();
    struct Case {
        std::vector<std::string> files;
        // The line standard error ends with when the start fails.
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{carlito, arimo}, std::nullopt},
        {{carlito, missing, arimo},
         "Error: " + missing + ": No such file or directory (os error 2)"},
        {{carlito, dejavu, arimo},
         "Error: Choose an Arimo, Carlito, Caladea, Tinos or Cousine font file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[1]);
        const ScratchFolder home;
        std::vector<std::string> more;
        for (const std::string& file : c.files)
            more.insert(more.end(), {"--substitute-font", file});
        const auto status = screenshot(home, "400x300", more);
        const std::string said = read_text(home / "err.txt");
        EXPECT_NE(said.find("\nUsing " + carlito + " for Calibri\n"), std::string::npos) << said;
        if (c.error) {
            EXPECT_EQ(status, 1) << said;
            EXPECT_TRUE(said.ends_with("\n" + *c.error + "\n")) << said;
            EXPECT_EQ(said.find("for Arial"), std::string::npos) << said;
            EXPECT_FALSE(std::filesystem::exists(home / "s-light.png"));
            continue;
        }
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("\nUsing " + arimo + " for Arial\n"), std::string::npos) << said;
        EXPECT_TRUE(testing::read_png(home / "s-dark.png").has_value());
    }
}

}  // namespace
}  // namespace quillmere
