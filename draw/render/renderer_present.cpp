// Frame targets and showing them: the back end's own (Direct3D 11 and OpenGL draw into a target
// and then show it; WebGPU into its surface texture).

#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"

namespace draw::render {

std::expected<dual::Target, std::string> Renderer::target(const dual::Gpu& gpu,
                                                          std::array<std::uint32_t, 2> size) {
    return gpu.target(size);
}

void Renderer::present(dual::Gpu& gpu, const dual::Target& target, bool translucent,
                       const std::optional<Scissor>& region) {
    gpu.present(target, translucent, region);
}

}  // namespace draw::render
