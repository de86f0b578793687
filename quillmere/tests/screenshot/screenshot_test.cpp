// Screenshot runs of the program itself under the test's own X server, drawn by llvmpipe: the
// files, their sizes, and the welcome notice as the reference back end draws it.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "quillmere/pages.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/tabs.hpp"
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

using testing::server;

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

// A section file that is not there is no welcome view in the screenshots: the window says so
// on the page, and the log holds why.
TEST_F(Screenshot, AMissingSectionFileIsShownAsMissing) {
    const std::filesystem::path file = home_ / "Nowhere" / "Gone.one";
    ASSERT_EQ(screenshot(home_, "800x600", {file.string()}), 0) << read_text(home_ / "err.txt");
    const std::string said = read_text(home_ / "err.txt");
    EXPECT_NE(said.find("Cannot open the section " + file.string() + ": "), std::string::npos)
        << said;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto shot = testing::read_png(home_ / (dark ? "s-dark.png" : "s-light.png"));
        ASSERT_TRUE(shot.has_value());
        const Picture alone = testing::welcome_title_alone(dark, 2);
        const auto box = testing::drawn_box(alone);
        ASSERT_LT(box[0], box[2]) << "the reference drew no title";
        EXPECT_FALSE(testing::find_patch(*shot, alone, box, 2).has_value())
            << "the screenshot shows \"No notebooks open\"";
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

// The first block of `side` pixels, in reading order, in which every pixel of `with` differs from
// `without` and the pixels are not all alike: a piece of a picture that only its decoded raster
// draws.
std::optional<std::array<std::uint32_t, 4>> picture_block(const Picture& with,
                                                           const Picture& without,
                                                           std::uint32_t side) {
    const auto differs = [](const std::uint8_t* a, const std::uint8_t* b) {
        return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) +
                   std::abs(int(a[2]) - int(b[2])) >
               24;
    };
    for (std::uint32_t y = 0; y + side <= with.height; y += side / 2) {
        for (std::uint32_t x = 0; x + side <= with.width; x += side / 2) {
            bool all = true;
            bool varied = false;
            for (std::uint32_t dy = 0; dy < side && all; ++dy) {
                for (std::uint32_t dx = 0; dx < side && all; ++dx) {
                    all = differs(with.at(x + dx, y + dy), without.at(x + dx, y + dy));
                    varied = varied || differs(with.at(x + dx, y + dy), with.at(x, y));
                }
            }
            if (all && varied) return std::array<std::uint32_t, 4>{x, y, x + side, y + side};
        }
    }
    return std::nullopt;
}

// A page whose pictures take longer to decode than the 200 ms a shown page waits for them: both
// files hold a piece of its first picture as the reference back end draws it decoded, the light
// one too, which was once taken before they were.
TEST_F(Screenshot, BothFilesWaitForThePicturesInView) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Pictures";
    fs::create_directories(folder);
    fs::copy_file(base::testing::real_fixtures().parent_path() / "sections" / "pictures.one",
                  folder / "Pictures.one");
    fs::permissions(folder / "Pictures.one", fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(screenshot(home_, "800x600", {folder.string()}), 0) << read_text(home_ / "err.txt");
    const std::string said = read_text(home_ / "err.txt");
    EXPECT_EQ(said.find("before the pictures in view were decoded"), std::string::npos) << said;
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(folder.string(), home_ / "c"));
    const auto read = testing::read_section(library, "Pictures.one");
    ASSERT_TRUE(read.has_value());

    const float scale = 2 * 96.0f / 72.0f;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto shot = testing::read_png(home_ / (dark ? "s-dark.png" : "s-light.png"));
        ASSERT_TRUE(shot.has_value());
        const Picture decoded = testing::page_alone(read->first, dark, scale, {1400, 1000}, true);
        const Picture bare = testing::page_alone(read->first, dark, scale, {1400, 1000}, false);
        const auto block = picture_block(decoded, bare, 32);
        ASSERT_TRUE(block.has_value()) << "the reference drew no picture";
        EXPECT_TRUE(testing::find_patch(*shot, decoded, *block, 4).has_value())
            << "the decoded picture is not in the screenshot";
    }
}

// The notebook window's tab row and page list for `tabs` (the open one `open`) and `pages` (the
// first shown), laid out alone at `scale` in a window `points` wide with the frame's theme and
// the section palette the settled window has; drawn by the reference back end.
struct Chrome {
    testing::Picture picture;
    // Each page row's rectangle in pixels.
    std::vector<std::array<std::uint32_t, 4>> rows;
};

Chrome chrome_alone(const std::vector<library::Tab>& tabs, std::size_t open,
                    const std::vector<onestore::section::PageEntry>& pages, bool dark, float scale,
                    std::array<float, 2> points) {
    using namespace std::chrono_literals;
    Chrome out;
    ui::Ui ui(ui::Instant{} + 1000s, 500ms);
    ui.theme = theme::for_mode(dark, false, false);
    ui.begin(points[0], points[1], scale, ui::Instant{} + 1000s);
    theme::FrameInput input;
    input.strips = theme::strips(ui.theme, std::nullopt, false);
    const ui::Colour colour = section_colour(tabs[open].color);
    input.section_colour = theme::Rgb{colour[0], colour[1], colour[2]};
    theme::Frame framed = theme::frame(ui, input);
    ui.theme = std::move(framed.theme);
    TabRowInput row;
    row.shown.tabs = tabs;
    row.shown.open = open;
    row.palette = framed.palette;
    std::optional<menus::Dragged> dragged;
    (void)tab_row(ui, row, dragged, {0, 0});
    // The list where the window puts it: right of the page column, inside the frame's padding.
    ui::BoxSpec list;
    list.flags = ui::DETACHED;
    list.offset = ui::Point{points[0] - 6 - PAGE_LIST_WIDTH, 28 + 6};
    list.width = ui::Size::fixed(PAGE_LIST_WIDTH);
    list.height = ui::Size::children();
    list.vertical = true;
    const ui::Id list_id = ui.open("list", list);
    RowLook look;
    look.palette = framed.palette;
    ShownRows shown;
    shown.page = pages.front().space;
    PageRowOutcome outcome;
    for (const auto& entry : pages) {
        (void)page_row(ui, look, {}, {}, shown, entry, 0, false, outcome);
    }
    ui.pop();
    ui.finish();
    ui.paint_window();
    const auto w = static_cast<std::uint32_t>(points[0] * scale);
    const auto h = static_cast<std::uint32_t>(points[1] * scale);
    out.picture = testing::reference_frame(ui, scale, w, h, ui.theme.background);
    for (const auto& entry : pages) {
        const ui::Rect r = ui.laid_out(ui::Id::child(list_id, entry.space)).value_or(ui::Rect{});
        out.rows.push_back(
            {static_cast<std::uint32_t>(r.x0 * scale), static_cast<std::uint32_t>(r.y0 * scale),
             static_cast<std::uint32_t>(r.x1 * scale), static_cast<std::uint32_t>(r.y1 * scale)});
    }
    return out;
}

// The pixels of `rect` in `picture` that differ from the one at (`sample` x, the rect's middle):
// a label on its row's background.
std::array<std::uint32_t, 4> label_box(const testing::Picture& picture,
                                       std::array<std::uint32_t, 4> rect, std::uint32_t sample) {
    const std::uint32_t middle = (rect[1] + rect[3]) / 2;
    const std::uint8_t* bg = picture.at(sample, middle);
    std::array<std::uint32_t, 4> box{rect[2], rect[3], rect[0], rect[1]};
    for (std::uint32_t y = rect[1]; y < rect[3]; ++y) {
        for (std::uint32_t x = rect[0]; x < rect[2]; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (std::abs(int(p[0]) - int(bg[0])) + std::abs(int(p[1]) - int(bg[1])) +
                    std::abs(int(p[2]) - int(bg[2])) ==
                0)
                continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                   std::max(box[3], y + 1)};
        }
    }
    return box;
}

// Both files of a notebook's screenshot hold the section tabs, each page row's label and the
// first page's title, each as the reference back end draws it alone, within 2/255.
TEST_F(Screenshot, TheTabsPageRowsAndFirstTitleAreDrawn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const std::filesystem::path notebook = testing::study_notes(home_.path());
    ASSERT_EQ(screenshot(home_, "800x600", {notebook.string()}), 0) << read_text(home_ / "err.txt");
    auto library = std::make_shared<library::Library>(
        library::Library::notebook(notebook.string(), home_ / "c"));
    const auto first = library->first_section();
    ASSERT_TRUE(first.has_value());
    const std::vector<library::Tab> tabs = library->tabs("");
    const auto open = std::ranges::find(tabs, *first, &library::Tab::path);
    ASSERT_NE(open, tabs.end());
    const auto read = testing::read_section(library, *first);
    ASSERT_TRUE(read.has_value());
    ASSERT_FALSE(read->pages.empty());

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto shot = testing::read_png(home_ / (dark ? "s-dark.png" : "s-light.png"));
        ASSERT_TRUE(shot.has_value());
        const Chrome alone = chrome_alone(tabs, static_cast<std::size_t>(open - tabs.begin()),
                                          read->pages, dark, 2, {800, 600});
        // The tabs over the strip: everything the row draws besides its strip colour.
        const std::array<std::uint32_t, 4> strip{0, 0, alone.picture.width, 2 * 28};
        const auto tab_box = label_box(alone.picture, strip, 2);
        ASSERT_LT(tab_box[0], tab_box[2]) << "the reference drew no tabs";
        // Tabs after the first start at fractional points; on the dark strip llvmpipe puts one
        // glyph edge of "Quick Notes" 3/255 from the reference, so the dark row is held to 3.
        EXPECT_TRUE(testing::find_patch(*shot, alone.picture, tab_box, dark ? 3 : 2).has_value())
            << "the section tabs are not in the screenshot";
        for (std::size_t k = 0; k < read->pages.size(); ++k) {
            const auto& rect = alone.rows[k];
            if (rect[3] > alone.picture.height) break;
            // The row's background at its right end, past its label.
            const auto box = label_box(
                alone.picture, {rect[0] + 12, rect[1], rect[2] - 12, rect[3] - 6}, rect[2] - 18);
            SCOPED_TRACE(read->pages[k].title);
            ASSERT_LT(box[0], box[2]) << "the reference drew no label";
            EXPECT_TRUE(testing::find_patch(*shot, alone.picture, box, 2).has_value())
                << "the page row is not in the screenshot";
        }
        const testing::Picture title = testing::page_title_alone(read->first, dark, 2 * 96.0f / 72.0f);
        const auto box = testing::drawn_box(title);
        ASSERT_LT(box[0], box[2]) << "the reference drew no title";
        EXPECT_TRUE(testing::find_patch(*shot, title, box, 2).has_value())
            << "the title of \"" << read->first.title << "\" is not in the screenshot";
    }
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
    const std::vector<fs::path> notebooks = testing::notebook_folders();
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
