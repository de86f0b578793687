#pragma once

// The sync engine's pass as a section's sync thread runs it: `sync::sync_once_inner` for the
// pass and `sync::settled` for the cheap look between passes. It is what a session runs unless
// it is given another pass.

#include <memory>

#include "notebook/sync/remote.hpp"

namespace notebook::sync_thread {

class EnginePass final : public sync::Pass {
  public:
    [[nodiscard]] Result<sync::Passed> run(Replica& replica, sync::Remote& remote) override;
    [[nodiscard]] Result<bool> settled(Replica& replica, sync::Remote& remote) override;
};

// One shared engine pass: it keeps no state of its own.
std::shared_ptr<sync::Pass> engine_pass();

}  // namespace notebook::sync_thread
