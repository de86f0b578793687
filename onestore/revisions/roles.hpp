#pragma once
// Roles of a revision's root objects, as the stored revisions name them.
#include <cstdint>

namespace onestore::revisions {

inline constexpr std::uint32_t CONTENT_ROLE = 1;            // the page, section or table node
inline constexpr std::uint32_t METADATA_ROLE = 2;           // the page's or section's metadata
inline constexpr std::uint32_t REVISION_METADATA_ROLE = 4;  // the revision's own metadata

}  // namespace onestore::revisions
