/*
 * Fits the sync engine to the interface that the sync thread's loop calls. A run turns the
 * engine's report into a Passed and adds `pending`, which decides whether the loop waits its
 * interval; the look between passes is handed straight on.
 */
#include "notebook/sync_thread/engine.hpp"

#include "notebook/replica.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/pass.hpp"

namespace notebook::sync_thread {

Result<sync::Passed> EnginePass::run(Replica& replica, sync::Remote& remote) {
    auto report = sync::sync_once_inner(replica, remote);
    if (!report) return std::unexpected(std::move(report.error()));
    sync::Passed passed = sync::passed(*report);
    // Queued, attempted or archived: the thread looks again after its interval.
    passed.pending = report->status && report->status->kind != sync::EditStatus::Kind::Published;
    return passed;
}

Result<bool> EnginePass::settled(Replica& replica, sync::Remote& remote) {
    return sync::settled(replica, remote);
}

std::shared_ptr<sync::Pass> engine_pass() {
    static const auto pass = std::make_shared<EnginePass>();
    return pass;
}

}  // namespace notebook::sync_thread
