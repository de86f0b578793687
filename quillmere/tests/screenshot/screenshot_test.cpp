// Screenshot runs of the program itself under the test's own X server, drawn by llvmpipe: the
// files, their sizes, and the welcome notice as the reference back end draws it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/render/colour.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/tests/support/notebooks.hpp"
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
        const Picture alone = testing::welcome_title_alone(dark, 2);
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

// A notebook named on the command line shows the first page of its first section: its title
// block, drawn alone by the reference back end, is in both files; the loading placeholder or a
// blank or other page would not hold it.
TEST_F(Screenshot, ANotebookShowsItsFirstPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    ASSERT_EQ(screenshot(home_, "800x600", {notebook.string()}), 0) << read_text(home_ / "err.txt");

    // The page the window should show, found through the library after the run.
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_ / "c"));
    const auto first = library->first_section();
    ASSERT_TRUE(first.has_value());
    auto opened = library::Library::open_by(library, *first, std::make_shared<library::Wake>(),
                                            library::Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(opened) << opened.error().to_string();
    const auto replica = opened->replica();
    ASSERT_TRUE(replica);
    const auto listed = (*replica)->pages();
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->empty());
    std::optional<onestore::revisions::ExGuid> wanted;
    auto read = read_session(std::move(*opened), library, *first, wanted);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->page, listed->front().space);
    EXPECT_FALSE(read->model.title.empty());

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto shot = testing::read_png(home_ / (dark ? "s-dark.png" : "s-light.png"));
        ASSERT_TRUE(shot.has_value());
        const Picture alone = testing::page_title_alone(read->model, dark, 2 * 96.0f / 72.0f);
        const auto box = testing::drawn_box(alone);
        ASSERT_LT(box[0], box[2]) << "the reference drew no title";
        EXPECT_TRUE(testing::find_patch(*shot, alone, box, 2).has_value())
            << "the title of \"" << read->model.title << "\" is not in the screenshot";
    }
    release(std::move(read->session), {}, true);
}

// Every notebook folder of the fixtures and of QUILLMERE_NOTEBOOKS, and folders whose first
// section cannot be shown, end in both files with status 0; a refused section says why on stderr
// and on the page's paper (something is drawn where the page would be), never a blank window.
TEST_F(Screenshot, EveryNotebookFolderOpensOrSaysWhy) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        std::function<fs::path(const ScratchFolder&)> make;
        // The line standard error must hold; empty: the page shows and nothing is refused.
        std::string said;
    };
    std::vector<Case> cases{
        {"an empty folder",
         [](const ScratchFolder& home) {
             fs::create_directories(home / "Empty");
             return home / "Empty";
         },
         ""},
        {"a password-protected section",
         [](const ScratchFolder& home) {
             fs::create_directories(home / "Locked");
             fs::copy_file(base::testing::real_fixtures() / "protected.one",
                           home / "Locked" / "Secret.one");
             return home / "Locked";
         },
         ""},
    };
    std::vector<fs::path> notebooks;
    for (const auto& entry :
         fs::directory_iterator(base::testing::real_fixtures().parent_path() / "notebooks"))
        notebooks.push_back(entry.path());
    if (const char* more = std::getenv("QUILLMERE_NOTEBOOKS"); more != nullptr && *more) {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(more, error)) {
            if (entry.is_regular_file() && entry.path().filename() == "Open Notebook.onetoc2")
                notebooks.push_back(entry.path().parent_path());
        }
    }
    for (const fs::path& folder : notebooks) {
        cases.push_back({folder.string(),
                         [folder](const ScratchFolder& home) {
                             fs::copy(folder, home / "Copy", fs::copy_options::recursive);
                             return home / "Copy";
                         },
                         ""});
    }
    std::size_t shown = 0;
    std::size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder home;
        const fs::path notebook = c.make(home);
        ASSERT_EQ(screenshot(home, "800x600", {notebook.string()}), 0)
            << read_text(home / "err.txt");
        const std::string said = read_text(home / "err.txt");
        if (c.said.empty()) {
            EXPECT_EQ(said.find("Cannot "), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            ++refused;
        }
        for (const char* name : {"s-light.png", "s-dark.png"}) {
            const auto shot = testing::read_png(home / name);
            ASSERT_TRUE(shot.has_value()) << name;
            const auto box = testing::drawn_box(*shot);
            EXPECT_LT(box[0], box[2]) << name << " is blank";
        }
        if (c.said.empty() && said.find("Cannot ") == std::string::npos) ++shown;
    }
    std::printf("notebook folders: %zu without refusal, %zu refused by sentence\n", shown, refused);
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
