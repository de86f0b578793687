/*
 * Maps a batch kind's number to its row in `BLEND_MODES`; images and layers (1 and 2) share row 1.
 */
#include "draw/render/dual/blend.hpp"

#include "base/invariant/invariant.hpp"

namespace draw::render::dual {

std::uint8_t blend_mode(std::uint64_t kind) {
    constexpr std::array<std::uint8_t, 5> MODE_OF_KIND{0, 1, 1, 2, 3};
    quillmere_invariant(kind < MODE_OF_KIND.size(), "a batch is of one of the five kinds");
    return MODE_OF_KIND[kind];
}

}  // namespace draw::render::dual
