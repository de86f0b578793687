#pragma once

// The X server of a test or benchmark process, for the windows it makes and the programs it
// starts.

#include <optional>

#include "draw/tests/support/xvfb.hpp"

namespace quillmere::testing {

// Started on first use, stopped as the process exits, so that none is left running (a process
// that leaks its windows on purpose still stops its server); none when Xvfb cannot start.
inline draw::testing::Xvfb* server() {
    static std::optional<draw::testing::Xvfb> started = draw::testing::Xvfb::start();
    return started ? &*started : nullptr;
}

}  // namespace quillmere::testing
