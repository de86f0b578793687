/*
 * Checks how a Writer puts settings records on disk, through files in a scratch folder that each
 * test makes for itself. Records differ only in their user name, so reading the name back tells
 * which save reached the file. Jobs stands in for whatever would run the write, which lets a test
 * hold a write back and look at the state before and after it. The last two tests make writing
 * impossible and check that the old file stays and that each failed save reports one line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/tests/support/processes.hpp"
#include "quillmere/settings/writer.hpp"

namespace quillmere::settings {
namespace {

using base::testing::ScratchFolder;

Settings named(std::string name) {
    Settings settings;
    settings.user_name = std::move(name);
    return settings;
}

std::optional<std::string> saved_name(const std::filesystem::path& path) {
    return Settings::load(path).user_name;
}

// Jobs kept to be run when the test says.
struct Jobs {
    std::vector<std::move_only_function<void()>> kept;
    Writer::Start start() {
        // The callable holds a pointer to this Jobs, so the Jobs must stay where it is while a
        // writer may still call it. It answers true, meaning started, though the job runs only
        // when the test calls it.
        return [this](std::move_only_function<void()> job) {
            kept.push_back(std::move(job));
            return true;
        };
    }
};

TEST(SettingsWriter, TheNewestRecordWinsWithOneWriteAtATime) {
    const ScratchFolder scratch;
    const std::filesystem::path path = scratch / "settings.json";
    Writer writer;
    Jobs jobs;
    std::vector<std::string> lines;
    const Writer::Failed failed = [&](const std::string& line) { lines.push_back(line); };
    writer.save(named("first"), path, failed, jobs.start());
    writer.save(named("second"), path, failed, jobs.start());
    writer.save(named("third"), path, failed, jobs.start());
    // The second and third saves find a job already pending and only replace the record it will
    // write: three saves, one job.
    ASSERT_EQ(jobs.kept.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    jobs.kept[0]();
    EXPECT_EQ(saved_name(path), "third");
    // The job has ended: the next record starts another.
    writer.save(named("fourth"), path, failed, jobs.start());
    ASSERT_EQ(jobs.kept.size(), 2u);
    jobs.kept[1]();
    EXPECT_EQ(saved_name(path), "fourth");
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(partial_path(path)));
}

TEST(SettingsWriter, AJobThatCannotStartLeavesTheRecordForTheNext) {
    const ScratchFolder scratch;
    const std::filesystem::path path = scratch / "settings.json";
    Writer writer;
    // The refused job is destroyed unrun. Had the writer still counted it as under way, the next
    // save would start nothing and `kept` would stay empty.
    writer.save(named("lost"), path, {}, [](std::move_only_function<void()>) { return false; });
    Jobs jobs;
    writer.save(named("kept"), path, {}, jobs.start());
    ASSERT_EQ(jobs.kept.size(), 1u);
    jobs.kept[0]();
    EXPECT_EQ(saved_name(path), "kept");
}

TEST(SettingsWriter, TheLastRecordWaitsForTheWriteUnderWayAndNothingFollowsIt) {
    const ScratchFolder scratch;
    const std::filesystem::path path = scratch / "settings.json";
    Writer writer;
    Jobs jobs;
    writer.save(named("earlier"), path, {}, jobs.start());
    ASSERT_EQ(jobs.kept.size(), 1u);
    // The delay lets save_last begin first, so it has a pending job to wait for. Until the join
    // only this thread touches `kept`, as save_last is given no start function.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        jobs.kept[0]();
    });
    writer.save_last(named("last"), path, {});
    late.join();
    EXPECT_EQ(saved_name(path), "last");
    writer.save(named("after"), path, {}, jobs.start());
    // Still the one job from "earlier": a save after the last record starts none.
    EXPECT_EQ(jobs.kept.size(), 1u);
    EXPECT_EQ(saved_name(path), "last");
}

// A write that fails (here the temporary name is taken by a folder that cannot go) says so in
// one line and leaves the file that was there.
TEST(SettingsWriter, AFailedWriteIsOneLineAndKeepsTheOldFile) {
    const ScratchFolder scratch;
    const std::filesystem::path path = scratch / "settings.json";
    ASSERT_TRUE(named("old").save(path));
    // The inner folder matters: an empty one could be removed by a plain remove, and the write
    // would then succeed.
    std::filesystem::create_directories(partial_path(path) / "in the way");
    Writer writer;
    std::vector<std::string> lines;
    writer.save_last(named("new"), path, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Cannot save the settings in " + path.string() + ": "))
        << lines[0];
    EXPECT_EQ(saved_name(path), "old");
}

// A folder nothing can be written in while this lives. Root ignores the mode, so the folder is
// then also made immutable where the file system allows it.
class ReadOnly {
  public:
    explicit ReadOnly(std::filesystem::path folder) : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), 0555);
        // Remembers whether the flag was really set, so the destructor clears only what was added
        // here.
        if (::geteuid() == 0) immutable_ = immutable(true);
    }
    ~ReadOnly() {
        // The flag goes first, because an immutable folder refuses a change of mode.
        if (immutable_) immutable(false);
        ::chmod(folder_.c_str(), 0755);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    // Whether a new file is refused in it.
    bool holds() const {
        const std::filesystem::path probe = folder_ / "probe";
        // Trying a real creation covers root, modes and flags alike. With O_EXCL a leftover probe
        // would also count as a refusal.
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

  private:
    bool immutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        // Setting replaces the whole set of flags, so the present ones are read first and only one
        // bit changes: 0x80000 becomes 0x80010, and back again.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path folder_;
    bool immutable_ = false;
};

TEST(SettingsWriter, AReadOnlyFolderIsOneLineAndKeepsTheOldFile) {
    const ScratchFolder scratch;
    const std::filesystem::path folder = scratch / "config";
    const std::filesystem::path path = folder / "settings.json";
    ASSERT_TRUE(named("old").save(path));
    const std::string before = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::vector<std::string> lines;
    {
        // Declared before the writer and so destroyed after it; the folder is writable again once
        // this block ends, also when the test skips.
        const ReadOnly locked(folder);
        if (!locked.holds()) GTEST_SKIP() << "this file system lets anything be written here";
        Writer writer;
        Jobs jobs;
        const Writer::Failed failed = [&](const std::string& line) { lines.push_back(line); };
        writer.save(named("new"), path, failed, jobs.start());
        ASSERT_EQ(jobs.kept.size(), 1u);
        jobs.kept[0]();
        // The earlier failure must not stop this attempt: one line from the job and one from here
        // make the two expected below.
        writer.save_last(named("newer"), path, failed);
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("Cannot save the settings in " + path.string() + ": "))
            << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_FALSE(std::filesystem::exists(partial_path(path)));
}

}  // namespace
}  // namespace quillmere::settings
