#pragma once

// The X server of a test or benchmark process, for the windows it makes and the programs it
// starts.

#include "draw/tests/support/xvfb.hpp"

namespace quillmere::testing {

using draw::testing::server;

}  // namespace quillmere::testing
