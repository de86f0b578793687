#pragma once

// What a section session runs with until the program syncs: a sync pass that publishes nothing and
// leaves the cache's base image as it was seeded from the file (edits stay queued in the cache).

#include "notebook/sync/remote.hpp"

namespace quillmere::library {

class ReadOnlyPass final : public notebook::sync::Pass {
  public:
    [[nodiscard]] notebook::Result<notebook::sync::Passed> run(
        notebook::Replica& replica, notebook::sync::Remote& remote) override;
};

}  // namespace quillmere::library
