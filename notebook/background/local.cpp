// The background sync of a notebook in a local folder or on a mounted network drive.

#include "base/os/volume.hpp"
#include "notebook/background/background.hpp"

namespace notebook::session {

Result<std::unique_ptr<background::Background>> Notebook::background_with(
    bool watched, background::Options options) {
    if (!local_) return std::unexpected(Error::io(Sentence::OnShare));
    // Others reach a network drive too: its sections' caches are built before they are opened.
    // A volume whose kind cannot be told is taken for this computer's own.
    const auto volume = base::os::volume_kind(*local_);
    const bool network = volume && *volume == base::os::VolumeKind::Network;
    auto started = background::Background::start(
        std::make_unique<background::Folder>(*local_, watched), network, std::move(options));
    if (started) background_ = (*started)->shared();
    return started;
}

}  // namespace notebook::session
