#pragma once

// Made-up identities and revision maps for the tests of the publication evidence.

#include <cstdint>
#include <string>

#include "notebook/sync/state.hpp"

namespace notebook::testing {

// An ExGuid whose 16 GUID bytes are all `fill`.
sync::ExGuid filled(std::uint8_t fill, std::uint32_t n = 1);
// The text of a `revisions` column holding `map`.
std::string revisions_text(const sync::Revisions& map);

}  // namespace notebook::testing
