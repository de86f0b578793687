/*
 * Hands out a section's cache according to its state: the connection only while the slot is open,
 * otherwise the last known row count or an error.
 */
#include "notebook/section_thread/cache.hpp"

namespace notebook::section_thread {

Connection* Cache::connection() {
    auto* open = std::get_if<Open>(&state);
    return open == nullptr ? nullptr : &open->connection;
}

Result<std::uint64_t> Cache::count_rows() {
    Connection* open = connection();
    // With no count kept, a closed cache reports 0 rather than an error.
    if (open == nullptr) return rows.value_or(0);
    auto count = open->query_integer("SELECT count(*) FROM edits");
    if (!count) return std::unexpected(Error::database(std::move(count.error())));
    if (*count < 0) return std::unexpected(Error::io(IoError{IoKind::InvalidData, 0, {}}));
    rows = static_cast<std::uint64_t>(*count);
    return *rows;
}

Error Cache::unavailable() const {
    if (const auto* failed = std::get_if<Failed>(&state)) {
        return Error::io(IoKind::Other, failed->text);
    }
    return Error::io(Sentence::CacheReopens);
}

}  // namespace notebook::section_thread

namespace notebook {

Result<Lent> lock(section_thread::Slot& slot) {
    std::unique_lock guard(slot.lock);
    Connection* connection = slot.cache.connection();
    if (connection == nullptr) return std::unexpected(slot.cache.unavailable());
    // The reset comes after the check above, so a refused lend keeps the count that count_rows
    // falls back on.
    slot.cache.rows.reset();
    return Lent(std::move(guard), slot.cache, *connection);
}

}  // namespace notebook
