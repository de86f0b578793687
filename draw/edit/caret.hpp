#pragma once

// The caret's colour while it blinks or fades: drawn in linear light over the background, it has
// the lightness that the text colour mixed with the background in sRGB would have, which is how
// the eye expects a fading caret to look.

#include "draw/render/colour.hpp"

namespace draw::edit {

// `visibility` is the caret's current visibility, 0..1 (1 when it does not fade).
render::Color caret_color(const render::Color& text, const render::Rgb& background,
                          float visibility);

}  // namespace draw::edit
