#include <gtest/gtest.h>

#include <fstream>

#include "base/os/volume.hpp"
#include "base/tests/support/processes.hpp"

namespace base::os {
namespace {

using base::testing::ScratchFolder;

TEST(VolumeKind, NetworkFileSystemTypesAreNetworkAndOthersLocal) {
    struct Case {
        std::uint64_t type;
        VolumeKind kind;
    };
    const Case cases[] = {
        {0x6969, VolumeKind::Network},      // NFS
        {0xFF534D42, VolumeKind::Network},  // CIFS
        {0xFE534D42, VolumeKind::Network},  // SMB2
        {0x517B, VolumeKind::Network},      // SMB
        {0x01021997, VolumeKind::Network},  // 9P
        {0xEF53, VolumeKind::Local},        // ext4
        {0x01021994, VolumeKind::Local},    // tmpfs
        {0x794C7630, VolumeKind::Local},    // overlayfs
        {0x9123683E, VolumeKind::Local},    // btrfs
        {0, VolumeKind::Local},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(volume_kind_of_type(c.type), c.kind) << std::hex << c.type;
    }
}

// A scratch folder lies on this machine's own disk; a missing path is the system's NotFound, never
// taken for a local volume.
TEST(VolumeKind, ScratchFolderIsLocalAndMissingPathFails) {
    ScratchFolder folder;
    { std::ofstream(folder / "file") << "x"; }
    for (const auto& path : {folder.path(), folder / "file"}) {
        const auto kind = volume_kind(path);
        ASSERT_TRUE(kind.has_value()) << path;
        EXPECT_EQ(*kind, VolumeKind::Local) << path;
    }
    const auto missing = volume_kind(folder / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Kind::NotFound);
}

}  // namespace
}  // namespace base::os
