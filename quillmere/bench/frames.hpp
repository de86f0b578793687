#pragma once

// Frames of a benchmark's window until it settles.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "quillmere/state.hpp"

namespace quillmere::bench {

// Frames of `size` points at scale 1 until `done`, at most a minute; whether it came, else why
// not in `error`.
inline bool frames_until(State& state, std::array<std::uint32_t, 2> size, std::string& error,
                         const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            error = "the window did not settle within a minute";
            return false;
        }
        if (auto framed = state.frame_at(size, 1); !framed) {
            error = framed.error().to_string();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quillmere::bench
