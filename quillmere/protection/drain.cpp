/*
 * Waits until a set of section threads has written what it accepted, and tells whether new edits
 * came during the wait. drain compares each replica's newest queued row id before and after, so
 * its caller can start over. MEANWHILE is a slot behind a mutex that holds at most one function.
 */
#include "quillmere/protection/drain.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "notebook/replica.hpp"

namespace quillmere::protection {

Meanwhile MEANWHILE;

void Meanwhile::set(Draining next) {
    const std::scoped_lock hold(lock);
    call = std::move(next);
}

// Emptied under the same lock, so one set serves a single take.
Draining Meanwhile::take() {
    const std::scoped_lock hold(lock);
    return std::exchange(call, nullptr);
}

namespace {

// The row id of the newest queued edit; 0 for an empty queue.
[[nodiscard]] std::expected<std::int64_t, Error> newest(const notebook::Replica& replica) {
    auto queued = replica.pending();
    if (!queued) return std::unexpected(Error::notebook(std::move(queued.error())));
    std::int64_t id = 0;
    for (const auto& edit : *queued) id = std::max(id, edit.id);
    return id;
}

}  // namespace

std::expected<Drained, Error> drain(std::span<const notebook::session::Section> sessions,
                                    const std::function<void()>& meanwhile) {
    std::vector<std::pair<std::shared_ptr<notebook::Replica>, std::int64_t>> seen;
    for (const auto& session : sessions) {
        auto replica = session.replica();
        if (!replica) continue;
        auto id = newest(**replica);
        if (!id) return std::unexpected(std::move(id.error()));
        seen.emplace_back(std::move(*replica), *id);
    }
    if (meanwhile) meanwhile();
    Drained drained = Drained::Settled;
    for (const auto& [replica, before] : seen) {
        if (auto written = replica->written(); !written) {
            return std::unexpected(Error::notebook(std::move(written.error())));
        }
        auto after = newest(*replica);
        if (!after) return std::unexpected(std::move(after.error()));
        // With 7 before, 9 after gives Newer, while an emptied queue reads 0 and stays Settled.
        // The loop goes on after Newer, so the other replicas are still waited for.
        if (*after > before) drained = Drained::Newer;
    }
    return drained;
}

}  // namespace quillmere::protection
