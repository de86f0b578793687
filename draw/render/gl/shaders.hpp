#pragma once

// The GLSL 1.20 programs of the OpenGL back end, stored as text: the draw shader (both stages
// in one text, the vertex stage under `#define VERTEX`) and the translucent present.

#include <array>
#include <string_view>

namespace draw::render::gl {

extern const std::string_view DRAW_SOURCE;
extern const std::string_view TRANSLUCENT_SOURCE;
extern const std::string_view COPY_SOURCE;

// The draw shader's attributes, bound to indices 0 to 8 in this order.
inline constexpr std::array<const char*, 9> DRAW_ATTRIBUTES{
    "position", "uv", "color", "local", "shape", "stroke", "clip_local", "clip", "blur"};

}  // namespace draw::render::gl
