// The file dialogs as programs on PATH: the argument vector each is started with, the chosen
// path handed back, a cancelled dialog answering nothing, and a replay's answer in place of a
// dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "base/tests/support/processes.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/platform/pick.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere::platform {
namespace {

using base::testing::ScratchFolder;
using testing::read_text;

// PATH holding only the stand-in dialogs (and the shell they are written in).
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* kept = std::getenv("PATH");
        path_ = kept != nullptr ? kept : "";
        std::filesystem::create_directories(home_ / "bin");
        ::setenv("PATH", ((home_ / "bin").string() + ":/bin:/usr/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", path_.c_str(), 1); }

    // A stand-in for `name` that writes its arguments, one a line, and answers `answer` with
    // `status`.
    void fake(const std::string& name, const std::string& answer, int status) {
        const auto script = home_ / "bin" / name;
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (home_ / "argv").string()
                              << "'\nprintf '%s\\n' '" << answer << "'\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // What the dialog answered within ten seconds; none when it answered nothing (its callback
    // was dropped).
    std::optional<std::string> picked(const std::vector<Filter>& filters, bool save = false,
                                      std::optional<Initial> initial = std::nullopt) {
        struct Waited {
            std::mutex lock;
            std::condition_variable signal;
            std::optional<std::string> path;
            bool done = false;
        };
        auto waited = std::make_shared<Waited>();
        struct Ends {
            explicit Ends(std::shared_ptr<Waited> w) : waited(std::move(w)) {}
            Ends(const Ends&) = delete;
            std::shared_ptr<Waited> waited;
            ~Ends() {
                std::lock_guard hold(waited->lock);
                waited->done = true;
                waited->signal.notify_all();
            }
        };
        pick("Open Notebook", filters, std::move(initial), save,
             [ends = std::make_shared<Ends>(waited)](std::string path) {
                 std::lock_guard hold(ends->waited->lock);
                 ends->waited->path = std::move(path);
             });
        std::unique_lock hold(waited->lock);
        EXPECT_TRUE(waited->signal.wait_for(hold, std::chrono::seconds(10),
                                            [&] { return waited->done; }));
        return waited->path;
    }

    std::string argv() const { return read_text(home_ / "argv"); }

    ScratchFolder home_;
    std::string path_;
};

const std::vector<Filter> NOTEBOOKS = {
    {"OneNote notebooks, sections and packages", "*.onetoc2;*.one;*.onepkg"}};

TEST_F(Dialogs, ZenityIsStartedWithItsArgumentsAndItsChoiceComesBack) {
    fake("zenity", "/n/My Notes/Open Notebook.onetoc2", 0);
    fake("kdialog", "/wrong", 0);
    EXPECT_EQ(picked(NOTEBOOKS), "/n/My Notes/Open Notebook.onetoc2");
    EXPECT_EQ(argv(),
              "--file-selection\n--title=Open Notebook\n"
              "--file-filter=OneNote notebooks, sections and packages | *.onetoc2 *.one *.onepkg\n");
    // The save dialog with a suggested name in a folder; every file is "*" here.
    EXPECT_EQ(picked({{"All files", "*.*"}}, true, Initial{"My Notebook", "/home/u/Documents"}),
              "/n/My Notes/Open Notebook.onetoc2");
    EXPECT_EQ(argv(),
              "--file-selection\n--title=Open Notebook\n--save\n--confirm-overwrite\n"
              "--filename=/home/u/Documents/My Notebook\n--file-filter=All files | *\n");
}

TEST_F(Dialogs, KdialogServesWithoutZenity) {
    fake("kdialog", "/n/S.one", 0);
    EXPECT_EQ(picked(NOTEBOOKS), "/n/S.one");
    EXPECT_EQ(argv(),
              "--title\nOpen Notebook\n--getopenfilename\n.\n"
              "OneNote notebooks, sections and packages (*.onetoc2 *.one *.onepkg)\n");
}

TEST_F(Dialogs, ACancelledOrFailedDialogAnswersNothing) {
    for (const int status : {1, 5}) {
        fake("zenity", "/n/S.one", status);
        EXPECT_EQ(picked(NOTEBOOKS), std::nullopt) << status;
    }
}

TEST_F(Dialogs, AReplaysAnswerServesTheDialogInstead) {
    fake("zenity", "/wrong", 0);
    ANSWER.set("/answered/Notebook");
    EXPECT_EQ(picked(NOTEBOOKS), "/answered/Notebook");
    EXPECT_FALSE(std::filesystem::exists(home_ / "argv"));
    // Taken once: the next dialog is shown.
    EXPECT_EQ(picked(NOTEBOOKS), "/wrong");
}

TEST_F(Dialogs, PickFileOffersTheExtensionsThenEveryFile) {
    fake("zenity", "/t/a.png", 0);
    struct Done {
        std::mutex lock;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    pick_file("Custom Image", {"png", "svg"}, [done](std::string) {
        std::lock_guard hold(done->lock);
        done->done = true;
        done->signal.notify_all();
    });
    std::unique_lock hold(done->lock);
    ASSERT_TRUE(done->signal.wait_for(hold, std::chrono::seconds(10), [&] { return done->done; }));
    EXPECT_EQ(argv(),
              "--file-selection\n--title=Custom Image\n--file-filter=Supported files | *.png *.svg\n"
              "--file-filter=All files | *\n");
}

}  // namespace
}  // namespace quillmere::platform
