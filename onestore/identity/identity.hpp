#pragma once

// The header fields that make a copied file image a file of its own and place it in a notebook
// folder. Both change the image in place and nothing but the named header fields.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::identity {

// XORed with an identity's GUID to give the identity of something that belongs to it (a page's
// related identity); the same value wherever identities are derived or remapped.
inline constexpr revisions::Guid RELATED_IDENTITY_MASK = {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB4,
                                                          0x4D, 0x0F, 0x88, 0x61, 0xC2, 0x1E,
                                                          0x7B, 0xD3, 0x39, 0xA5};

// `guid` XORed with `mask`.
constexpr revisions::Guid flipped(const revisions::Guid& guid, const revisions::Guid& mask) {
    revisions::Guid out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(guid[i] ^ mask[i]);
    }
    return out;
}

// Gives the image a fresh file identity and a new file version; the result is the new guidFile.
// A random failure after the first write leaves the image partly changed, for the caller to drop.
[[nodiscard]] std::expected<revisions::Guid, store::Error> reidentify(
    std::vector<std::uint8_t>& image, const write::RandomSource& random = write::system_random());

// Places the image under the table of contents `ancestor` with the file name `name`; with no
// placement, both fields become zero.
[[nodiscard]] std::expected<void, store::Error> place_image(
    std::vector<std::uint8_t>& image,
    const std::optional<std::pair<revisions::Guid, std::string_view>>& placement);

}  // namespace onestore::identity
