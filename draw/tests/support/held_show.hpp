#pragma once

// A hold for the presenter's thread: each show it takes waits until the test lets go, or until
// the presenter stops (which the hold notes).

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

#include "draw/render/gl/presenter.hpp"

namespace draw::testing {

struct HeldShow {
    std::mutex lock;
    std::condition_variable_any changed;
    bool held = true;
    std::size_t taken = 0;
    // Whether a show was let go because the presenter stopped, not by the test.
    bool stopped = false;

    render::gl::Presenter::Hold hold() {
        return [this](std::stop_token stop) {
            std::unique_lock guard(lock);
            ++taken;
            changed.notify_all();
            changed.wait(guard, stop, [this] { return !held; });
            if (held) stopped = true;
        };
    }
    void wait_taken(std::size_t count) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return taken >= count; });
    }
    std::size_t shows_taken() {
        const std::lock_guard guard(lock);
        return taken;
    }
    void set(bool holding) {
        {
            const std::lock_guard guard(lock);
            held = holding;
        }
        changed.notify_all();
    }
};

}  // namespace draw::testing
