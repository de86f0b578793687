#pragma once

// Why a page could not be printed: its scene, its footer, or the PDF.

#include <cstdint>
#include <ostream>
#include <string>

#include "canvas/gpu/page/scene.hpp"
#include "canvas/layout/error.hpp"
#include "draw/render/error.hpp"

namespace canvas::print {

struct PrintError {
    enum class Kind : std::uint8_t { Scene, Layout, Render };

    Kind kind = Kind::Scene;
    gpu::page::SceneError scene{};  // `Scene` only
    layout::LayoutError layout{};   // `Layout` only: the footer's
    draw::render::RenderError render{draw::render::RenderError::Kind::AtlasFull};  // `Render` only

    // A fixed prefix, then the inner error: the scene's sentence, the layout's variant name, the
    // renderer's debug form.
    std::string message() const;

    friend bool operator==(const PrintError&, const PrintError&) = default;
};

std::ostream& operator<<(std::ostream& out, const PrintError& error);

}  // namespace canvas::print
