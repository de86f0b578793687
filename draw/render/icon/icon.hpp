#pragma once

// The built-in icons: small SVG documents in a restricted dialect (a 16 × 16 user space of
// paths, linear gradients and embedded PNG pictures) drawn layer over layer into an RGBA8 image,
// with the parts marked "accent", "highlight" or "badge" recoloured to the caller's colours.
// The renderer keeps the images in its glyph atlas; the PDF writer makes page images of them.
// User pictures (note-tag art) become one-layer icons of the same dialect (`picture_icon`).
//
// The sources are built into the program (or made by `picture_icon`), so a malformed one is a
// bug: it ends the program with a statement of the broken rule. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "draw/render/geometry.hpp"
#include "draw/render/text/scaler.hpp"

namespace draw::render::icon {

// Colours for the themable classes; linear light. A class without one keeps its design colours.
struct ClassColours {
    std::optional<Rgb> accent;
    std::optional<Rgb> highlight;
    std::optional<Rgb> badge;
};

// One icon (its layers drawn in order) at `size` pixels square: placement 0, 0, straight-alpha
// sRGB RGBA8, flagged as colour. "currentColor" paints take `current` (linear light).
text::GlyphBitmap rasterize(std::span<const std::string_view> sources, std::uint32_t size,
                            const Rgb& current, const ClassColours& classes = {});

// The sources as one cache key: each text after its length, so that two lists are one key
// exactly when they draw the same layers.
std::string content_key(std::span<const std::string_view> sources);

// A one-layer icon showing an encoded picture fitted into the 16-unit square, centred, its
// aspect kept; nothing when the image decoder refuses the bytes.
std::optional<std::string> picture_icon(std::span<const std::uint8_t> bytes);

// A "#" colour of the sources (red, green, blue of one hexadecimal number), in linear light.
Color hex(std::string_view text);

}  // namespace draw::render::icon
