#pragma once

// What a section session runs with while the program only shows notebooks: an operation writer
// that refuses every edit, and a sync pass that publishes nothing (no edit is ever queued) and
// leaves the cache as it was seeded from the file.

#include "notebook/sync/remote.hpp"
#include "notebook/working/thread.hpp"

namespace quillmere::library {

class ReadOnlyApplier final : public notebook::working::Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override;
};

class ReadOnlyPass final : public notebook::sync::Pass {
  public:
    [[nodiscard]] notebook::Result<notebook::sync::Passed> run(
        notebook::Replica& replica, notebook::sync::Remote& remote) override;
};

}  // namespace quillmere::library
