#pragma once

// What one batch samples, the same way on every back end: the atlas for atlas, erase and
// multiply batches, the cached image of its key, or the offscreen target of its group.

#include <optional>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "draw/render/frame.hpp"

namespace draw::render::dual {

// `image(key)` gives the image's texture or null when its texture could not be made (the batch
// then draws nothing: none); `texture_of` turns an image or a group target into `Texture`.
template <class Texture, class Images, class GroupTarget, class TextureOf>
std::optional<Texture> batch_texture(const Batch& batch, const Texture& atlas, const Images& image,
                                     const std::vector<GroupTarget>& groups,
                                     const TextureOf& texture_of) {
    switch (batch.kind) {
        case BatchKind::Image:
            if (const auto* cached = image(batch.key)) return texture_of(*cached);
            return std::nullopt;
        case BatchKind::Layer:
            quillmere_invariant(batch.key < groups.size(),
                                "a layer batch composites one of the frame's group targets");
            return texture_of(groups[batch.key]);
        case BatchKind::Atlas:
        case BatchKind::Erase:
        case BatchKind::Multiply:
            break;
    }
    return atlas;
}

}  // namespace draw::render::dual
