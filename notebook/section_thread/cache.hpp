#pragma once

// The cache slot of an open section: the section's one connection to its cache, behind a lock that
// is only ever taken exclusively. The slot is open (a live connection), reopening (a COMMIT whose
// outcome is not settled yet: nothing else may use the cache until it is) or failed (the cache
// cannot be used any more; every later use reports the failure's text). The transitions belong to
// the write-behind; everyone else only lends the open connection.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "notebook/connection.hpp"

namespace notebook::section_thread {

struct Cache {
    struct Open {
        Connection connection;
    };
    struct Reopening {
        // The rows the unsettled transaction inserted, in insertion order, and the last of them.
        std::vector<std::int64_t> ids;
        std::int64_t last = 0;
        // The old connection until the reopen closes it; then the reopen guard of the cache file,
        // which keeps it claimed by this process.
        std::variant<Connection, Owned> holder;
    };
    struct Failed {
        std::string text;
    };

    std::variant<Open, Reopening, Failed> state;
    // The rows of the queue as this process last counted them, kept across the other states so
    // that queued edits are still counted while the cache is closed; none after the connection
    // was lent, since a borrower may publish and remove rows.
    std::optional<std::uint64_t> rows;

    bool is_open() const { return std::holds_alternative<Open>(state); }
    bool is_reopening() const { return std::holds_alternative<Reopening>(state); }
    bool is_failed() const { return std::holds_alternative<Failed>(state); }
    // The open connection; null in the other states.
    Connection* connection();

    // The queued rows: counted on the open connection (and kept), else the count kept.
    [[nodiscard]] Result<std::uint64_t> count_rows();

    // What a use of a slot that is not open reports: would block "The cache reopens once it can"
    // while reopening, an `Io` error of kind other with a copy of the text once failed.
    [[nodiscard]] Error unavailable() const;
};

// The slot with its lock.
struct Slot {
    std::mutex lock;
    Cache cache;
};

}  // namespace notebook::section_thread

namespace notebook {

// The open connection of a slot, lent while the guard lives; the slot's lock is held meanwhile.
class Lent {
  public:
    Lent(Lent&&) noexcept = default;
    Lent& operator=(Lent&&) noexcept = default;
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    Connection& connection() const { return *connection_; }
    Connection* operator->() const { return connection_; }
    Connection& operator*() const { return *connection_; }
    // The slot itself, for the write-behind working under the same lock.
    section_thread::Cache& cache() const { return *cache_; }

  private:
    friend Result<Lent> lock(section_thread::Slot& slot);
    Lent(std::unique_lock<std::mutex> guard, section_thread::Cache& cache, Connection& connection)
        : guard_(std::move(guard)), cache_(&cache), connection_(&connection) {}

    std::unique_lock<std::mutex> guard_;
    section_thread::Cache* cache_;
    Connection* connection_;
};

// Lends the open cache of `slot`; a slot that is not open gives its error, with the lock released.
[[nodiscard]] Result<Lent> lock(section_thread::Slot& slot);

}  // namespace notebook
