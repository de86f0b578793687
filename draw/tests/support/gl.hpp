#pragma once

// One OpenGL context for a whole test process (EGL, surfaceless Mesa: no display needed), and
// frames drawn by a renderer over any back end, read back as bytes.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "draw/surface/surface.hpp"

namespace draw::testing {

// The pixel buffer standing for the window; with alpha, so that it can be shown either way.
inline constexpr std::array<std::uint32_t, 2> CONTEXT_SIZE{256, 256};

// One context per process, kept to the end: under the sanitizers Mesa leaks a few unnamed
// blocks when its driver unloads, so it is never unloaded before the leak check.
inline surface::GlContext* context() {
    static surface::GlContext* const made = [] {
        auto context = surface::headless(CONTEXT_SIZE, true);
        if (!context) ADD_FAILURE() << context.error();
        return context ? context->release() : nullptr;
    }();
    return made;
}

// The back end on the process's context (null after printing why when there is none).
inline render::dual::Gpu* opengl() {
    static std::optional<render::dual::Gpu> gpu = []() -> std::optional<render::dual::Gpu> {
        if (context() == nullptr) return std::nullopt;
        auto made = render::dual::Gpu::opengl(*context());
        if (!made) {
            ADD_FAILURE() << made.error();
            return std::nullopt;
        }
        return std::move(*made);
    }();
    return gpu ? &*gpu : nullptr;
}

// A renderer over `gpu`, as the surface start-up leaves it.
inline render::Renderer renderer_on(render::dual::Gpu& gpu) {
    render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    renderer.clear_glyph_cache();
    return renderer;
}

// Builds the frame of `layers` with `renderer` and draws it on `gpu` into a new target of
// width × height cleared to `clear`; the target's bytes (sRGB RGBA8, rows top-down).
inline std::vector<std::uint8_t> draw_frame(render::dual::Gpu& gpu, render::Renderer& renderer,
                                            std::span<const render::Layer> layers,
                                            std::uint32_t width, std::uint32_t height,
                                            const render::Color& clear) {
    auto built = renderer.frame(layers, width, height);
    EXPECT_TRUE(built) << built.error();
    auto target = render::Renderer::target(gpu, {width, height});
    EXPECT_TRUE(target) << target.error();
    if (!target) return {};
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
               {width, height}, clear, renderer.images());
    return target->read();
}

}  // namespace draw::testing
