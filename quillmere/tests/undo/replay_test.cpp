// Undo and redo as the user drives them: the program itself runs a replay script on a copy of a
// notebook with its own cache, pressing the keys and opening the page menu with the mouse, and
// writes the window's accessibility text after each step. The open menu's snapshot is compared
// with the menu drawn alone by the reference back end, and after the exit the section is read
// back from its file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/commands/table.hpp"
#include "quillmere/menus/menus.hpp"
#include "quillmere/tabs.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/theme.hpp"
#include "ui/popup/chooser.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using onestore::section::PageEntry;
using testing::read_text;

// The window in points, and where row k of its page list lies: the list is 240 wide at the
// right, inside the frame's padding of 6 under the 34 of the title strip and the 28 of the tab
// row.
constexpr float WIDTH = 1200;
constexpr float HEIGHT = 900;
constexpr float ROW_X = WIDTH - 6 - 180;
float row_y(std::size_t k) {
    return 34 + 28 + 6 + 29 * static_cast<float>(k) + 14;
}

constexpr std::string_view BIN = "OneNote_RecycleBin/OneNote_DeletedPages.one";

// One row of the page menu as the window shows it.
struct MenuRow {
    std::string label;
    bool disabled = false;
    bool rule = false;
};

std::string label_of(commands::Kind kind) {
    return std::string(commands::command(commands::Id(kind)).label);
}

// The menu of a page of the shown section outside the recycle bin: eleven rows in order, the
// features not built yet disabled.
std::vector<MenuRow> page_menu(bool make_subpage, bool promote) {
    return {{"Rename", true, false},
            {"Delete", false, false},
            {"Move or Copy", true, false},
            {"Copy Link to Page", true, true},
            {label_of(commands::Kind::MarkRead), true, true},
            {"New Page", false, true},
            {"New Subpage", false, false},
            {"Make Subpage", !make_subpage, true},
            {"Promote Subpage", !promote, false},
            {"Show Page Versions", true, true},
            {label_of(commands::Kind::Themes), true, true}};
}

std::vector<std::string> item_lines(const std::vector<MenuRow>& rows) {
    std::vector<std::string> lines;
    for (const MenuRow& row : rows) {
        lines.push_back(testing::named_line("MenuItem", row.label, false) +
                        (row.disabled ? " [disabled]" : ""));
    }
    return lines;
}

// The page list's lines for `titles`, the row `selected` marked.
std::vector<std::string> page_lines(const std::vector<std::string>& titles, std::size_t selected) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < titles.size(); ++k) {
        lines.push_back(testing::named_line("Tab", titles[k], k == selected));
    }
    return lines;
}

std::vector<std::string> titles_of(const std::vector<PageEntry>& pages) {
    std::vector<std::string> titles;
    for (const auto& page : pages) titles.push_back(page.title.empty() ? "Untitled page" : page.title);
    return titles;
}

// The menu of `rows` opened at `at` in a window of the replay's size, with the section colour
// `colour`, drawn alone by the reference back end; `inner` is its surface inside the rounded
// edge, in pixels.
testing::Picture menu_alone(const std::vector<MenuRow>& rows, std::array<float, 2> at,
                            std::optional<std::uint32_t> colour,
                            std::array<std::uint32_t, 4>& inner) {
    using namespace std::chrono_literals;
    std::vector<ui::popup::Item> items;
    for (const MenuRow& row : rows) {
        ui::popup::Item item;
        item.label = row.label;
        item.disabled = row.disabled;
        item.rule_before = row.rule;
        items.push_back(std::move(item));
    }
    const ui::Instant start = ui::Instant{} + 1000s;
    ui::Ui ui(start, 500ms);
    const ui::Id id = ui::Id::child(ui::Id{0}, menus::CONTEXT_MENU);
    // Opened in the first frame, drawn once its opening has eased out.
    for (int k = 0; k < 3; ++k) {
        ui.theme = theme::for_mode(false, false, false);
        ui.begin(WIDTH, HEIGHT, 1, start + k * 1s);
        theme::FrameInput input;
        input.strips = theme::strips(ui.theme, std::nullopt, false);
        const ui::Colour tint = section_colour(colour);
        input.section_colour = theme::Rgb{tint[0], tint[1], tint[2]};
        ui.theme = theme::frame(ui, input).theme;
        ui::BoxSpec root;
        root.width = ui::Size::share(1);
        root.height = ui::Size::share(1);
        (void)ui.open("root", root);
        ui.pop();
        if (k == 0) ui.open_popup(id);
        (void)ui::popup::menu(ui, id, ui::Anchor{ui::Anchor::Point, {}, at[0], at[1]}, items,
                              std::nullopt);
        ui.finish();
        ui.paint_window();
    }
    const ui::Rect rect = ui.laid_out(id).value_or(ui::Rect{});
    const float edge = ui.theme.menu().radius + 2;
    inner = {static_cast<std::uint32_t>(rect.x0 + edge), static_cast<std::uint32_t>(rect.y0 + edge),
             static_cast<std::uint32_t>(rect.x1 - edge), static_cast<std::uint32_t>(rect.y1 - edge)};
    return testing::reference_frame(ui, 1, static_cast<std::uint32_t>(WIDTH),
                                    static_cast<std::uint32_t>(HEIGHT), ui.theme.background);
}

// How many pages of the notebook's recycle bin carry `title`, read through `cache`.
std::size_t binned_titled(const fs::path& notebook, const fs::path& cache,
                          const std::string& title) {
    auto library =
        std::make_shared<library::Library>(library::Library::notebook(notebook.string(), cache));
    if (!library->contains(BIN)) return 0;
    auto bin = library::Library::open_by(library, std::string(BIN),
                                         std::make_shared<library::Wake>(),
                                         library::Clock::now() + std::chrono::seconds(30));
    EXPECT_TRUE(bin.has_value()) << bin.error().to_string();
    if (!bin) return 0;
    auto replica = bin->replica();
    EXPECT_TRUE(replica.has_value());
    std::size_t count = 0;
    if (replica) {
        const auto pages = (*replica)->pages();
        EXPECT_TRUE(pages.has_value());
        if (pages) count = static_cast<std::size_t>(std::ranges::count(*pages, title, &PageEntry::title));
    }
    EXPECT_TRUE(notebook::session::Section::close(std::move(*bin)));
    return count;
}

// Opens `section` through the program's own `cache` and waits until its sync thread has taken
// every queued edit to the section file: the program does not publish at exit, so the edits a
// run made may still be only in the cache. Empty, or what failed.
std::string published(const fs::path& notebook, const fs::path& cache, const std::string& section) {
    auto library =
        std::make_shared<library::Library>(library::Library::notebook(notebook.string(), cache));
    auto opened = library::Library::open_by(library, section, std::make_shared<library::Wake>(),
                                            library::Clock::now() + std::chrono::seconds(30));
    if (!opened) return "open: " + opened.error().to_string();
    std::string failed = "the edits never reached the section file";
    if (auto replica = opened->replica(); !replica) {
        failed = replica.error().to_string();
    } else {
        // The bound only ends a hung run.
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             std::chrono::steady_clock::now() < until;) {
            auto queued = (*replica)->pending();
            if (!queued) {
                failed = "pending: " + queued.error().to_string();
                break;
            }
            if (queued->empty()) {
                failed.clear();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    auto closed = notebook::session::Section::close(std::move(*opened));
    if (failed.empty() && !closed) failed = "close: " + closed.error().to_string();
    return failed;
}

// A section of the notebook's root the run can use: at least three pages, the first two at level
// 1, and a level-1 page after a level-1 page once the first is deleted; all rows in the window.
struct Chosen {
    library::Tab tab;
    bool first = false;
    std::vector<PageEntry> pages;
    // The row, in the list without the first page, that becomes a subpage.
    std::size_t subpage = 0;
};

std::optional<Chosen> choose(const std::shared_ptr<library::Library>& library) {
    const auto first = library->first_section();
    for (const library::Tab& tab : library->tabs("")) {
        const auto read = testing::read_section(library, tab.path);
        if (!read) continue;
        const auto& pages = read->pages;
        if (pages.size() < 3 || row_y(pages.size()) + 15 > HEIGHT) continue;
        if (pages[0].level != 1 || pages[1].level != 1) continue;
        for (std::size_t t = 1; t + 1 < pages.size(); ++t) {
            if (pages[t].level == 1 && pages[t + 1].level == 1) {
                return Chosen{tab, first && *first == tab.path, pages, t};
            }
        }
    }
    return std::nullopt;
}

class UndoReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing::server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    }

    std::optional<int> run(const fs::path& home, const std::string& script,
                           std::vector<std::string> more) {
        {
            std::ofstream out(home / "script.txt", std::ios::binary);
            out << script;
        }
        testing::Program program;
        program.arguments = {"--cache", (home / "cache").string()};
        program.arguments.insert(program.arguments.end(), more.begin(), more.end());
        program.environment = {{"HOME", home.string()},
                               {"DISPLAY", testing::server()->display()},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"QUILLMERE_REPLAY", (home / "script.txt").string()}};
        program.standard_error = (home / "err.txt").string();
        return program.run(std::chrono::seconds(240));
    }
};

// Ctrl+N makes an untitled page, shown and selected at the end; Ctrl+Z takes it away and shows the
// page before; Ctrl+Y brings it back. The first page's menu, opened with the right button, holds
// its eleven rows as the reference back end draws them; Delete takes the page (the next one
// shows); Make Subpage on a level-1 page after a level-1 page; Ctrl+Z twice puts the level back,
// then the page in its place. After the exit the file lists what the last dump listed, and the
// recycle bin holds no more copies of the page than before. Every notebook of the fixtures and of
// QUILLMERE_NOTEBOOKS with a fitting root section.
TEST_F(UndoReplay, NewPageDeleteAndSubpageByKeysAndThePageMenu) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t ran = 0;
    for (const fs::path& folder : testing::notebook_folders()) {
        SCOPED_TRACE(folder.string());
        const ScratchFolder scratch;
        const fs::path home = scratch.path();
        const fs::path copy = testing::writable_copy(folder, home / "Copy");
        const auto probe = std::make_shared<library::Library>(
            library::Library::notebook(copy.string(), home / "probe"));
        const auto chosen = choose(probe);
        if (!chosen) {
            std::printf("%s: no root section fits\n", folder.string().c_str());
            continue;
        }
        ++ran;
        const std::vector<PageEntry>& pages = chosen->pages;
        const std::size_t t = chosen->subpage;
        const std::string deleted_title = pages[0].title;
        const std::size_t binned_before = binned_titled(copy, home / "probe", deleted_title);

        const auto dump = [&](std::size_t k) { return home / ("d" + std::to_string(k) + ".txt"); };
        const auto press = [](const std::string& key) {
            return "modifiers control\nkey " + key + "\nmodifiers\nsettle\n";
        };
        const auto right_click = [](std::size_t row) {
            return "move " + std::to_string(ROW_X) + " " + std::to_string(row_y(row)) +
                   "\npress right\nrelease right\nsettle\n";
        };
        std::size_t step = 0;
        const auto written = [&] { return "accessibility " + dump(step++).string() + "\n"; };
        const fs::path shot = home / "menu.png";
        std::string script = "resize " + std::to_string(int(WIDTH)) + " " +
                             std::to_string(int(HEIGHT)) + "\nsettle\n";
        if (!chosen->first) script += "access click " + chosen->tab.name + "\nsettle\n";
        script += written();                                         // 0 opened
        script += press("n") + written();                            // 1 a new page
        script += press("z") + written();                            // 2 undone
        script += press("y") + written();                            // 3 redone
        script += "move " + std::to_string(ROW_X) + " " + std::to_string(row_y(0)) +
                  "\npress\nrelease\nsettle\n" + written();          // 4 the first page shown
        // The pointer leaves the menu so that no row is hovered in the snapshot.
        script += right_click(0) + "move 300 600\nwait 400\nsettle\n" + written() +
                  "snapshot " + shot.string() + "\nsettle\n";        // 5 its menu
        script += "access click Delete\nsettle\n" + written();       // 6 deleted
        script += right_click(t) + written();                        // 7 the menu of row t
        script += "access click Make Subpage\nsettle\n" + written(); // 8 a subpage
        script += press("z") + written();                            // 9 its level back
        script += press("z") + written();                            // 10 the page back
        script += "quit\n";
        ASSERT_EQ(run(home, script, {copy.string()}), 0) << read_text(home / "err.txt");
        const std::string said = read_text(home / "err.txt");
        EXPECT_EQ(said.find("Cannot "), std::string::npos) << said;

        const std::vector<std::string> original = titles_of(pages);
        std::vector<std::string> with_new = original;
        with_new.push_back("Untitled page");
        std::vector<std::string> without_first(with_new.begin() + 1, with_new.end());
        struct Expected {
            const char* name;
            std::vector<std::string> titles;
            std::size_t selected;
            std::optional<std::vector<MenuRow>> menu;
        };
        const std::vector<Expected> expected = {
            {"opened", original, 0, std::nullopt},
            {"a new page", with_new, with_new.size() - 1, std::nullopt},
            {"undone", original, 0, std::nullopt},
            {"redone", with_new, with_new.size() - 1, std::nullopt},
            {"first shown", with_new, 0, std::nullopt},
            {"its menu", with_new, 0, page_menu(false, false)},
            {"deleted", without_first, 0, std::nullopt},
            {"a level-1 page's menu", without_first, 0, page_menu(true, false)},
            {"made a subpage", without_first, 0, std::nullopt},
            // The page whose level the step put back is shown.
            {"level back", without_first, t, std::nullopt},
            {"page back", with_new, 0, std::nullopt},
        };
        ASSERT_EQ(expected.size(), step);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(expected[k].name);
            const std::string text = read_text(dump(k));
            EXPECT_EQ(testing::lines_under(text, "TabList \"Pages\""),
                      page_lines(expected[k].titles, expected[k].selected))
                << text;
            const std::vector<std::string> items = testing::lines_under(text, "Menu [focused]");
            if (expected[k].menu) {
                EXPECT_EQ(items, item_lines(*expected[k].menu)) << text;
            } else {
                EXPECT_TRUE(items.empty()) << text;
            }
        }

        // The open menu as the reference back end draws it, where the right button opened it.
        std::array<std::uint32_t, 4> inner{};
        const testing::Picture alone =
            menu_alone(page_menu(false, false), {ROW_X, row_y(0)}, chosen->tab.color, inner);
        ASSERT_LT(inner[0], inner[2]) << "the reference laid out no menu";
        const auto picture = testing::read_png(shot);
        ASSERT_TRUE(picture.has_value()) << said;
        EXPECT_TRUE(testing::find_patch(*picture, alone, inner, 2).has_value())
            << "the page menu is not in the snapshot";

        // The file, read through a cache of its own: the pages and levels the window last
        // listed, the new page at the end.
        ASSERT_EQ(published(copy, home / "cache", chosen->tab.path), "");
        const auto reread = std::make_shared<library::Library>(
            library::Library::notebook(copy.string(), home / "second cache"));
        const auto read = testing::read_section(reread, chosen->tab.path);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(titles_of(read->pages), with_new);
        std::vector<std::uint32_t> levels;
        for (const auto& page : pages) levels.push_back(page.level);
        levels.push_back(1);
        std::vector<std::uint32_t> read_levels;
        for (const auto& page : read->pages) read_levels.push_back(page.level);
        EXPECT_EQ(read_levels, levels);
        // The bin took the page and gave it back.
        EXPECT_EQ(binned_titled(copy, home / "cache", deleted_title), binned_before);
    }
    EXPECT_GT(ran, 0u) << "the study notes have a fitting root section";
}

}  // namespace
}  // namespace quillmere
