/*
 * Stages an update, swaps it in and relaunches it on real files in a scratch folder, with small
 * shell scripts standing in for the old and the new program. Each script writes its name and
 * arguments to one output file, so that file tells which program was started and with what. The
 * fixture installs the old script and stages the new one with its manifest and signature; a test
 * then calls finish with a pid, the staged path, the install path and the arguments to hand on.
 * Results are judged by the returned value, the installed file's content and what is left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/os/folder.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/platform/process.hpp"
#include "quillmere/platform/programs.hpp"
#include "quillmere/tests/support/files.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/tests/update/site.hpp"
#include "quillmere/update/stage.hpp"

namespace quillmere::update {
namespace {

using quillmere::testing::read_text;
using quillmere::testing::write_text;

using testing::bytes_of;
using testing::Site;

// The optional is dereferenced unchecked, so the text must stay one that parse accepts.
const Version NEWER = *Version::parse("2026-10-20-r53");

// A program that writes its name and arguments, one a line, to `out`.
std::string dummy(std::string_view name, const std::filesystem::path& out) {
    // The output goes to a .part file that is then renamed, so a reader that waits for `out` to
    // exist never sees half of it. Arguments are printed with printf, as echo may treat
    // backslashes or a leading dash specially. The path stands in single quotes, so it must not
    // contain one.
    return "#!/bin/sh\n{ echo " + std::string(name) +
           "; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
           "done; } > '" +
           out.string() + ".part' && mv '" + out.string() + ".part' '" + out.string() + "'\n";
}

// What the started program wrote, once it has; empty when it never does.
std::string wait_for(const std::filesystem::path& path) {
    // 500 rounds of 20 ms give the script about 10 seconds before the wait is given up.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_text(path);
}

// No process has this id: pids stay below 2^22.
constexpr std::uint32_t GONE = 0x7fff'fff0;

// Both names are hidden entries in the program's own folder. A path that ends in a slash or is
// empty has no file name at its end, so there is nothing to stage beside and the result is empty.
TEST(UpdateStaging, NamesBesideTheInstalledProgram) {
    EXPECT_EQ(staging("/opt/q/quillmere"), std::filesystem::path("/opt/q/.quillmere.update"));
    EXPECT_EQ(old_program(*staging("/opt/q/quillmere")),
              std::filesystem::path("/opt/q/.quillmere.old"));
    EXPECT_EQ(staging("/opt/q/"), std::nullopt);
    EXPECT_EQ(staging(""), std::nullopt);
}

class UpdateFinish : public ::testing::Test {
  protected:
    void SetUp() override {
        install = scratch.path() / "quillmere";
        write_text(install, dummy("old", out));
        ASSERT_TRUE(platform::make_executable(install));
        program = dummy("new", out);
        // The manifest is made from the program's own bytes, so the staged file agrees with it
        // until a test alters one of them.
        const std::string manifest = Site::manifest(NEWER.build_text(), {}, bytes_of(program));
        site.publish_text(NEWER.build_text(), manifest, bytes_of(program));
        proof = {site.file(NEWER.folder() + "build.json"),
                 site.file(NEWER.folder() + "build.json.sig")};
        auto made = stage(bytes_of(program), *staging(install), NEWER, proof);
        ASSERT_TRUE(made) << made.error();
        staged = *made;
    }

    // `own` says which program is running: here the staged one, as in a real finish. The wait is
    // cut to 200 ms so that the test with a process that never quits stays quick.
    Finishing finishing() const {
        Finishing f;
        f.key = site.key();
        f.own = staged;
        f.wait = std::chrono::milliseconds(200);
        return f;
    }

    // Puts the three fixed arguments in the order finish reads them: the pid to wait for, the
    // staged program, the installed program. What follows them is for the started program.
    [[nodiscard]] std::expected<void, std::string> finish_with(std::vector<std::string> rest,
                                                               const Finishing& f,
                                                               std::uint32_t pid = GONE) {
        std::vector<std::string> arguments{std::to_string(pid), staged.string(), install.string()};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        return finish(arguments, f);
    }

    // Declared first because the initializer of `out` uses it; members are initialized in the
    // order of their declaration.
    base::testing::ScratchFolder scratch;
    std::filesystem::path out = scratch.path() / "ran";
    std::filesystem::path install;
    std::filesystem::path staged;
    std::string program;
    Proof proof;
    Site site;
};

TEST_F(UpdateFinish, StagingReplacesAnOldFolderWhole) {
    const std::filesystem::path folder = *staging(install);
    EXPECT_EQ(read_text(folder / "version"), "2026-10-20-r53");
    EXPECT_EQ(read_text(staged), program);
    EXPECT_EQ(::access(staged.c_str(), X_OK), 0);
    // A stray file shows whether staging again clears the folder or only writes over the files it
    // knows.
    write_text(folder / "stale", "left over");
    ASSERT_TRUE(stage(bytes_of(program), folder, NEWER, proof));
    EXPECT_FALSE(std::filesystem::exists(folder / "stale"));
    EXPECT_TRUE(verify_staged(folder, NEWER, site.key()));
    // Asking for r54 while r53 is staged fails, and the error names the version found, not the one
    // asked for.
    EXPECT_EQ(verify_staged(folder, *Version::parse("2026-10-20-r54"), site.key()),
              std::unexpected(std::string("version names 2026-10-20-r53")));
}

TEST_F(UpdateFinish, SwapsAndStartsTheNewBuildWithTheArgumentsUnchanged) {
    const std::filesystem::path old = old_program(*staging(install));
    // A backup is already in the way, so the swap has to cope with an occupied name and still
    // leave no backup behind.
    write_text(old, "a backup of an earlier attempt");
    // Each of these would change if the arguments were joined and split again by a shell, or if
    // the flag were acted on instead of passed on. The empty last one shows as the blank line at
    // the end of the expected text.
    const std::vector<std::string> rest{"two words", "\"quoted\"", "it's", "--finish-update", ""};
    auto finished = finish_with(rest, finishing());
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(wait_for(out), "new\ntwo words\n\"quoted\"\nit's\n--finish-update\n\n");
    EXPECT_EQ(read_text(install), program);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_FALSE(std::filesystem::exists(*staging(install)));
}

TEST_F(UpdateFinish, AProcessThatKeepsRunningChangesNothing) {
    // The test's own pid is sure to be running for the whole wait.
    auto finished = finish_with({"x"}, finishing(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(finished, std::unexpected(std::string(DIDNT_QUIT)));
    // Gives a script started by mistake time to write before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(read_text(install), dummy("old", out));
    EXPECT_TRUE(std::filesystem::exists(staged));
}

TEST_F(UpdateFinish, AFailedSecondRenamePutsTheOldProgramBackAndStartsIt) {
    Finishing f = finishing();
    int renames = 0;
    f.rename = [&](const std::filesystem::path& from,
                   const std::filesystem::path& to) -> std::expected<void, base::os::Error> {
        // Only the second call fails; the others really rename. The third call is the one that
        // restores the old program, so the count ends at 3 and the install path holds the old
        // script again.
        if (++renames == 2) return std::unexpected(base::os::Error::from_code(EIO));
        return base::os::rename_replace(from, to);
    };
    auto finished = finish_with({"kept"}, f);
    ASSERT_FALSE(finished);
    EXPECT_NE(finished.error().find("Input/output error"), std::string::npos) << finished.error();
    EXPECT_EQ(renames, 3);
    EXPECT_EQ(wait_for(out), "old\nkept\n");
    EXPECT_EQ(read_text(install), dummy("old", out));
    EXPECT_TRUE(std::filesystem::exists(staged));
}

TEST_F(UpdateFinish, RefusesWhatItDidNotStageItself) {
    const std::filesystem::path elsewhere = scratch.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::copy_file(staged, elsewhere / "quillmere");
    const std::string usage(FINISH_USAGE);
    // Each case breaks one condition: at least three arguments, a pid of digits, a staged path in
    // the staging folder of the install path, and a staged path equal to the running program. In
    // the "staged elsewhere" case `own` matches the argument, so only the location can be what is
    // refused.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::filesystem::path own;
    } cases[] = {
        {"too few", {"1", staged.string()}, staged},
        {"negative pid", {"-1", staged.string(), install.string()}, staged},
        {"pid with letters", {"12ab", staged.string(), install.string()}, staged},
        {"empty pid", {"", staged.string(), install.string()}, staged},
        {"staged elsewhere",
         {"1", (elsewhere / "quillmere").string(), install.string()},
         elsewhere / "quillmere"},
        {"not the running program", {"1", staged.string(), install.string()}, install},
        {"another install name",
         {"1", staged.string(), (scratch.path() / "other").string()},
         staged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finishing f = finishing();
        f.own = c.own;
        EXPECT_EQ(finish(c.arguments, f), std::unexpected(usage));
    }
    // The cases share one output file, so a single check after the loop shows that none of them
    // started a program.
    EXPECT_FALSE(std::filesystem::exists(out));
    // A leading plus sign is a pid.
    const std::vector<std::string> signed_pid{"+" + std::to_string(GONE), staged.string(),
                                              install.string()};
    auto plus = finish(signed_pid, finishing());
    EXPECT_TRUE(plus) << plus.error();
    EXPECT_EQ(wait_for(out), "new\n");
}

TEST_F(UpdateFinish, AStagedProgramChangedSinceStagingIsNotInstalled) {
    std::string changed = program;
    // The script ends in a line feed; a space in its place keeps the length, so only a check of
    // the content can notice the change.
    changed.back() = ' ';
    write_text(staged, changed);
    auto finished = finish_with({}, finishing());
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().starts_with("The staged update can\u2019t be installed: "))
        << finished.error();
    // Refusing the update still starts the program that was installed before.
    EXPECT_EQ(wait_for(out), "old\n");
    EXPECT_EQ(read_text(install), dummy("old", out));
}

TEST(UpdateRelaunch, StartsTheStagedProgramWithTheFinishCommandLine) {
    const base::testing::ScratchFolder scratch;
    const std::filesystem::path out = scratch.path() / "ran";
    const std::filesystem::path program = scratch.path() / "quillmere";
    write_text(program, dummy("staged", out));
    ASSERT_TRUE(platform::make_executable(program));

    // With no version there is nothing to start, and the pause below lets a script started by
    // mistake show itself.
    EXPECT_EQ(relaunch(program, std::nullopt), std::unexpected(std::string(NOTHING_TO_UPDATE)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(out));

    ASSERT_TRUE(relaunch(program, NEWER));
    // The order matches what finish expects after the flag: this process's pid, the staged
    // program, the installed program (here the test's own), then the arguments this process was
    // given.
    std::string expected = "staged\n--finish-update\n" + std::to_string(::getpid()) + "\n" +
                           program.string() + "\n" + platform::program_path()->string() + "\n";
    const std::vector<std::string> own = platform::own_arguments().value();
    for (const std::string& argument : own) expected += argument + "\n";
    EXPECT_EQ(wait_for(out), expected);
}

}  // namespace
}  // namespace quillmere::update
