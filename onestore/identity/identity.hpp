#pragma once

// The header fields that make a copied file image a file of its own and place it in a notebook
// folder. Both change the image in place and nothing but the named header fields.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::identity {

// Gives the image a fresh file identity and a new file version; the result is the new guidFile.
// A random failure after the first write leaves the image partly changed, for the caller to drop.
std::expected<revisions::Guid, store::Error> reidentify(
    std::vector<std::uint8_t>& image, const write::RandomSource& random = write::system_random());

// Places the image under the table of contents `ancestor` with the file name `name`; with no
// placement, both fields become zero.
std::expected<void, store::Error> place_image(
    std::vector<std::uint8_t>& image,
    const std::optional<std::pair<revisions::Guid, std::string_view>>& placement);

}  // namespace onestore::identity
