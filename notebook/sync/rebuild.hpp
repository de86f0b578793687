#pragma once

// The section's rebuild on a new remote image, for the images it can take without merging: those
// whose every page space stands on the revision the cached base has (this process's own
// publication, a file whose header alone was renewed, a file with a torn tail behind its last
// commit). The queued edits then replay onto the image as they were queued. An image that moved
// any space elsewhere is refused and the edits stay queued.

#include <memory>

#include "notebook/working/thread.hpp"

namespace notebook::sync {

std::shared_ptr<const working::Rebuilder> same_revisions();

}  // namespace notebook::sync
