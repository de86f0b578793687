/*
 * Hands out the cache's connection under the slot's lock, or an error telling why there is none.
 */
#include "notebook/working/cache.hpp"

namespace notebook::working {

Connection* Cache::connection() {
    auto* open = std::get_if<Open>(&state);
    return open == nullptr ? nullptr : &open->connection;
}

Error Cache::unavailable() const {
    if (const auto* failed = std::get_if<Failed>(&state)) {
        return Error::io(IoKind::Other, failed->text);
    }
    return Error::io(Sentence::CacheReopens);
}

}  // namespace notebook::working

namespace notebook {

Result<Lent> lock(working::Slot& slot) {
    std::unique_lock guard(slot.lock);
    Connection* connection = slot.cache.connection();
    if (connection == nullptr) return std::unexpected(slot.cache.unavailable());
    // The guard moves into the Lent, so the slot is not unlocked when this function returns.
    return Lent(std::move(guard), slot.cache, *connection);
}

}  // namespace notebook
