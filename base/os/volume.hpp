#pragma once

// What kind of volume a path lies on. A notebook on a network drive is read by other computers
// too, so its sections' caches are built ahead of opening them rather than on first open. POSIX
// (statfs) in volume_posix.cpp; a Windows form (GetDriveTypeW on the path's volume) sits beside it.

#include <cstdint>
#include <filesystem>

#include "base/os/file.hpp"

namespace base::os {

enum class VolumeKind : std::uint8_t { Local, Network };

// The kind of the volume that holds `path` (which must exist), following links.
[[nodiscard]] Result<VolumeKind> volume_kind(const std::filesystem::path& path);

// The kind a file-system type number (statfs's f_type) stands for: the network file systems
// (NFS, SMB and CIFS, AFS, Coda, 9P, Ceph and the like) are Network, anything else Local.
VolumeKind volume_kind_of_type(std::uint64_t type);

}  // namespace base::os
