#pragma once

// Section keys for the tests of protected sections' caches.

#include <cstdint>

#include "notebook/queue/seal.hpp"

namespace notebook::testing {

// An unlocked section's protection whose 16-byte secret counts up from `first`.
queue::Key section_key(std::uint8_t first);

}  // namespace notebook::testing
