#pragma once

// The first revision of a section created but never given one.

#include <expected>

#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::section {
class Section;
}

namespace onestore::pages {

// Gives the root space of a section created but never given a revision its first one, as a new
// section's file holds it: a section node listing no page series and the section's metadata,
// without a colour. Every section operation needs them; a section with a revision is left alone.
[[nodiscard]] std::expected<void, store::Error> first_revision(
    section::Section& section, const write::RandomSource& random = write::system_random());

}  // namespace onestore::pages
