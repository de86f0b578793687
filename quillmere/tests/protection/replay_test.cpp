// Section passwords through a replay script run by the program itself under the test's own X
// server: the notice, a wrong password, the right one; dumps of each and snapshots held against
// the reference back end's drawing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/protected_/rekey.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/tests/support/server.hpp"
#include "quillmere/theme.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using testing::read_text;

constexpr std::string_view KNOWN = "Known password 1";
constexpr std::string_view NOTICE = "This section is password protected. Unlock it";

class PasswordReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing::server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    }

    std::optional<int> run(const std::string& script, std::vector<std::string> more) {
        {
            std::ofstream out(home_ / "script.txt", std::ios::binary);
            out << script;
        }
        testing::Program program;
        program.arguments = {"--cache", (home_ / "c").string()};
        program.arguments.insert(program.arguments.end(), more.begin(), more.end());
        program.environment = {{"HOME", home_.path().string()},
                               {"DISPLAY", testing::server()->display()},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"QUILLMERE_REPLAY", (home_ / "script.txt").string()}};
        program.standard_error = (home_ / "err.txt").string();
        return program.run(std::chrono::seconds(180));
    }

    std::string said() const { return read_text(home_ / "err.txt"); }
    fs::path file(std::string_view name) const { return home_ / std::string(name); }

    ScratchFolder home_;
};

// The notice's title alone, as the light window draws it on the notice's own fill.
testing::Picture notice_title_alone() {
    using namespace std::chrono_literals;
    ui::Ui ui(ui::Instant{} + 1000s, 500ms);
    ui.theme = theme::for_mode(false, false, false);
    ui.begin(400, 60, 1, ui::Instant{} + 1000s);
    ui::BoxSpec root;
    root.width = ui::Size::share(1);
    root.height = ui::Size::share(1);
    root.fill = premultiplied_mix(ui.theme.paper, ui.theme.border, 0.6f);
    (void)ui.open("root", root);
    ui::BoxSpec title;
    title.width = ui::Size::fixed(348);
    title.height = ui::Size::fixed(1.6f * ui.theme.text_size);
    title.text = "This section is password protected.";
    title.font_size = 1.15f * ui.theme.text_size;
    title.strong = true;
    title.overflow = ui::Wrap;
    (void)ui.leaf("title", title);
    ui.pop();
    ui.finish();
    ui.paint_window();
    return testing::reference_frame(ui, 1, 400, 60, ui.theme.background);
}

void expect_patch(const fs::path& shot, const testing::Picture& alone, std::string_view what,
                  const std::string& said) {
    const auto picture = testing::read_png(shot);
    ASSERT_TRUE(picture.has_value()) << said;
    const auto box = testing::drawn_box(alone);
    ASSERT_LT(box[0], box[2]) << "the reference drew nothing of " << what;
    EXPECT_TRUE(testing::find_patch(*picture, alone, box, 2).has_value())
        << what << " is not in the snapshot " << shot;
}

// On a copy of the study notes whose first section the test protects: the window opens on its
// notice; a click on it asks for the password; a wrong one reopens the dialog saying so with its
// field empty; the right one shows the section's first page, its pages listed in the dump and its
// title in the snapshot as the reference back end draws it.
TEST_F(PasswordReplay, TheNoticeAWrongPasswordAndTheRightOne) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    std::string section;
    std::optional<testing::ReadSection> read;
    {
        auto probe = std::make_shared<library::Library>(
            library::Library::notebook(notebook.string(), home_ / "probe"));
        ASSERT_EQ(probe->failure(), nullptr) << *probe->failure();
        const auto first = probe->first_section();
        ASSERT_TRUE(first.has_value());
        section = *first;
        read = testing::read_section(probe, section);
        ASSERT_TRUE(read.has_value());
        ASSERT_FALSE(read->pages.empty());
        probe->close_kept();
    }
    {
        const fs::path path = notebook / section;
        const std::vector<std::uint8_t> plain = base::testing::read_file(path);
        auto key = onestore::protected_::Key::create(KNOWN);
        ASSERT_TRUE(key) << key.error();
        auto locked = onestore::protected_::rekey(plain, nullptr, &*key);
        ASSERT_TRUE(locked) << locked.error();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(locked->data()),
                   static_cast<std::streamsize>(locked->size()));
    }

    const std::string script =
        "settle\naccessibility " + file("d1.txt").string() + "\nsnapshot " +
        file("s1.png").string() + "\nsettle\naccess click " + std::string(NOTICE) +
        "\nsettle\ntype wrong\nkey Enter\nsettle\naccessibility " + file("d2.txt").string() +
        "\ntype " + std::string(KNOWN) + "\nkey Enter\nsettle\naccessibility " +
        file("d3.txt").string() + "\nsnapshot " + file("s3.png").string() + "\nsettle\nquit\n";
    // Named by its file: protected here without its table of contents' entry following the
    // file's new identity, the section is no longer the notebook's first.
    ASSERT_EQ(run(script, {(notebook / section).string()}), 0) << said();

    const std::string notice = read_text(file("d1.txt"));
    EXPECT_NE(notice.find(testing::named_line("Button", NOTICE, false)), std::string::npos)
        << notice;
    EXPECT_TRUE(testing::lines_under(notice, "TabList \"Pages\"").empty()) << notice;
    expect_patch(file("s1.png"), notice_title_alone(), "the notice's title", said());

    const std::string wrong = read_text(file("d2.txt"));
    EXPECT_NE(wrong.find("\"Protected Section\""), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("\"Password is incorrect.\""), std::string::npos) << wrong;
    // The field shows a bullet for each character it holds.
    EXPECT_NE(wrong.find("PasswordInput \"Enter Password\""), std::string::npos) << wrong;
    EXPECT_EQ(wrong.find("\u2022"), std::string::npos) << "the field is emptied\n" << wrong;

    const std::string shown = read_text(file("d3.txt"));
    EXPECT_EQ(shown.find("Password is incorrect."), std::string::npos) << shown;
    std::vector<std::string> pages;
    for (const auto& entry : read->pages) {
        pages.push_back(testing::named_line(
            "Tab", entry.title.empty() ? "Untitled page" : entry.title, pages.empty()));
    }
    EXPECT_EQ(testing::lines_under(shown, "TabList \"Pages\""), pages) << shown;
    expect_patch(file("s3.png"), testing::page_title_alone(read->first, false, 96.0f / 72.0f),
                 "the first page's title", said());
}

}  // namespace
}  // namespace quillmere
