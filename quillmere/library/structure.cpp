/*
 * Takes and releases the lock by switching one atomic flag, and recognizes a refusal by its kind
 * and message together.
 */
#include "quillmere/library/structure.hpp"

namespace quillmere::library {

void StructureLock::Held::release() {
    if (!lock_) return;
    // Cleared before the pointer is dropped, since that share may be the last one keeping the lock
    // alive.
    lock_->held_.store(false, std::memory_order_release);
    lock_.reset();
}

std::expected<StructureLock::Held, Error> StructureLock::try_hold(
    const std::shared_ptr<StructureLock>& lock) {
    bool expected = false;
    if (!lock->held_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return std::unexpected(
            Error::io(base::os::Error::with(base::os::Kind::WouldBlock, STRUCTURE_BUSY)));
    }
    return Held(lock);
}

bool structure_busy(const Error& error) {
    const auto* io = error.io_error();
    return io != nullptr && io->kind == base::os::Kind::WouldBlock && io->message == STRUCTURE_BUSY;
}

}  // namespace quillmere::library
