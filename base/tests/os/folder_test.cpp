#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/os/folder.hpp"
#include "base/tests/support/processes.hpp"

namespace base::os {
namespace {

using base::testing::ScratchFolder;

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Folders that hold a user's notes are the user's alone: every level made is 0700, one that was
// there is left as it is, and a file in the way is refused.
TEST(CreatePrivateFolders, MakesEveryMissingLevelForItsOwnerAlone) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "there");
    std::filesystem::permissions(folder / "there", std::filesystem::perms::all);
    const auto deep = folder / "there" / "a" / "b";
    ASSERT_TRUE(create_private_folders(deep).has_value());
    EXPECT_EQ(mode_of(folder / "there" / "a"), 0700U);
    EXPECT_EQ(mode_of(deep), 0700U);
    EXPECT_EQ(mode_of(folder / "there"), 0777U);
    // Again: nothing to do.
    EXPECT_TRUE(create_private_folders(deep).has_value());

    { std::ofstream(folder / "file") << "x"; }
    for (const auto& path : {folder / "file", folder / "file" / "below"}) {
        const auto refused = create_private_folders(path);
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_EQ(refused.error().kind, Kind::NotADirectory) << path;
    }
}

}  // namespace
}  // namespace base::os
