// The POSIX form of volume kinds (see volume.hpp).
#if !defined(_WIN32)

#include <sys/vfs.h>

#include <array>
#include <cerrno>

#include "base/os/volume.hpp"

namespace base::os {

namespace {

// The Linux magic numbers of file systems that reach another computer (linux/magic.h and the
// file systems' own sources).
constexpr std::array<std::uint64_t, 12> NETWORK_TYPES = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x5346414F,  // AFS (OpenAFS)
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x564C,      // NCP
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
};

}  // namespace

VolumeKind volume_kind_of_type(std::uint64_t type) {
    for (const auto network : NETWORK_TYPES) {
        if (type == network) return VolumeKind::Network;
    }
    return VolumeKind::Local;
}

Result<VolumeKind> volume_kind(const std::filesystem::path& path) {
    struct statfs info {};
    int got = 0;
    do {
        got = ::statfs(path.c_str(), &info);
    } while (got != 0 && errno == EINTR);
    if (got != 0) return std::unexpected(Error::from_code(errno));
    // f_type is a signed word on some systems: the magic numbers are its 32 low bits.
    return volume_kind_of_type(static_cast<std::uint64_t>(info.f_type) & 0xFFFFFFFFu);
}

}  // namespace base::os

#endif
