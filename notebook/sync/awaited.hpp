#pragma once

// One `read` or `stamp` of a section's remote inside the asynchronous sync code. The call blocks
// the thread that drives the task for as long as the remote takes; there is no time limit, retry or
// cancellation of its own, and every error passes through unchanged.

#include <cstdint>
#include <expected>
#include <vector>

#include "notebook/sync/remote.hpp"
#include "notebook/task/task.hpp"

namespace notebook::sync {

inline constexpr struct ReadCall {
} READ{};
inline constexpr struct StampCall {
} STAMP{};

inline task::Task<std::expected<std::vector<std::uint8_t>, IoError>> awaited(Remote& remote,
                                                                             ReadCall) {
    co_return remote.read();
}

inline task::Task<std::expected<onestore::commit::Stamp, IoError>> awaited(Remote& remote,
                                                                           StampCall) {
    co_return remote.stamp();
}

}  // namespace notebook::sync
