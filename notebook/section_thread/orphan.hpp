#pragma once

// The edits a stopping section thread could not write go to a detached thread,
// "notebook-unwritten", that keeps trying once a second until they are in the cache or the cache
// is gone. The plain `orphan` of working.hpp waits a real second and starts a real thread; tests
// give their own pace.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/os/error.hpp"
#include "notebook/section_thread/thread.hpp"

namespace notebook::section_thread {

struct Pace {
    // The wait before each attempt.
    std::function<void()> pause;
    // Starts the thread under the name given.
    std::function<std::expected<std::thread, base::os::Error>(std::string_view,
                                                                std::move_only_function<void()>)>
        spawn;
};

// One second, and a real named thread.
Pace real_pace();

void orphan(std::shared_ptr<Thread> thread, std::optional<std::int64_t> open_batch,
            std::vector<Accepted> accepted, bool reapply, Pace pace);

}  // namespace notebook::section_thread
