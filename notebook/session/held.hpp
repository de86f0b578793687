#pragma once

// A section's cache that the notebook's background holds open with a section thread for a
// moment, and the opening of a section that waits for it to let go. The background owns the
// hold and the sessions keep a weak share of it: they wait on the hold without knowing the
// background thread above them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "notebook/connection.hpp"

namespace notebook {
class Replica;
}

namespace notebook::session {

// How long an opener of a section waits for the background to let go of its cache.
inline constexpr std::chrono::seconds OPEN_WAIT{10};

class CacheHold {
  public:
    // The cache a step has open with a section thread, while it has it.
    void passing(std::optional<std::filesystem::path> cache);
    enum class Released : std::uint8_t { NotHeld, Released, TimedOut };
    // Waits, until `deadline` at the latest, while a step has `cache` open.
    Released await_released(const std::filesystem::path& cache,
                            std::chrono::steady_clock::time_point deadline);

  private:
    std::mutex passing_lock_;
    std::condition_variable passing_changed_;
    std::optional<std::filesystem::path> passing_;
};

// Opens a section's cache through `open`; while the background of its notebook has the cache open
// and `open` finds it busy, waits for the background to let go (at most `OPEN_WAIT`) and tries
// again.
[[nodiscard]] Result<std::shared_ptr<Replica>> opened(
    const std::weak_ptr<CacheHold>& hold, const std::filesystem::path& cache,
    const std::function<Result<std::shared_ptr<Replica>>()>& open);

}  // namespace notebook::session
