#pragma once

// Opening one section image as the current state of its document, with the section's key when it
// is protected. Seeding a cache, replaying one and rebuilding a section all open images this way,
// so a refusal reads the same wherever it happens.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "notebook/connection.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/section/section.hpp"

namespace notebook::working {

using Key = onestore::protected_::Key;

// An open section with the arena its bytes live in; the arena moves with it and outlives it.
struct Opened {
    std::unique_ptr<onestore::section::Arena> arena;
    onestore::section::Section section;
};

// With a key an opening failure is Protected; without one it is Document, a protection failure
// becoming its sentence at offset 0.
Result<Opened> open(std::vector<std::uint8_t> image, const Key* key);

}  // namespace notebook::working
