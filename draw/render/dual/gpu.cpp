#include "draw/render/dual/gpu.hpp"

#include <cstddef>

#include "onestore/invariant/invariant.hpp"

namespace draw::render::dual {

namespace {

// Every back end reads vertices by these byte offsets (shader locations 0 to 8, stride 84).
static_assert(offsetof(Vertex, position) == 0 && offsetof(Vertex, uv) == 8 &&
                  offsetof(Vertex, color) == 16 && offsetof(Vertex, local) == 32 &&
                  offsetof(Vertex, shape) == 40 && offsetof(Vertex, stroke) == 56 &&
                  offsetof(Vertex, clip_local) == 60 && offsetof(Vertex, clip) == 68 &&
                  offsetof(Vertex, blur) == 80 && sizeof(Vertex) == 84,
              "the vertex layout every back end reads");

constexpr const char* FOREIGN_TARGET =
    "internal error: entered unreachable code: Frames are drawn into the renderer's backend's "
    "targets";
constexpr const char* MISSING_IMAGE = "no entry found for key";
constexpr const char* FOREIGN_IMAGE =
    "internal error: entered unreachable code: Images belong to the renderer's backend";

// The frame order every back end shares.
template <class Backend>
void draw_frame(Backend& gpu, const Frame& frame, Target& target, std::array<std::uint32_t, 2> size,
                const Color& clear, const ImageCache& images) {
    // 1. Frames are drawn only into this back end's own targets.
    auto* own = std::get_if<typename Backend::FrameTarget>(&target.backend);
    quillmere_invariant(own != nullptr, FOREIGN_TARGET);

    // 2. Group targets of this frame's size, at least one per group; a resize drops them all,
    // spare ones stay for later frames.
    auto& targets = gpu.group_targets();
    if (!targets.empty() && Backend::size_of(targets.front()) != size) targets.clear();
    while (targets.size() < frame.groups.size()) targets.push_back(Backend::group_target(size));

    // 3. The whole vertex list, once per frame.
    gpu.write_vertices(frame.vertices);

    const auto image = [&images](std::uint64_t key) -> const typename Backend::Image* {
        const CachedImage* entry = images.find(key);
        quillmere_invariant(entry != nullptr, MISSING_IMAGE);
        // An entry whose texture could not be made draws nothing.
        if (!entry->texture) return nullptr;
        const auto* texture = dynamic_cast<const typename Backend::Image*>(entry->texture.get());
        quillmere_invariant(texture != nullptr, FOREIGN_IMAGE);
        return texture;
    };
    // 4. Each group into its own target, from transparent black.
    for (std::size_t i = 0; i < frame.groups.size(); ++i) {
        gpu.pass(targets[i], Color{0, 0, 0, 0}, frame.groups[i].batches, image);
    }
    // 5. The frame's batches into the frame target; its layer batches composite the groups.
    gpu.pass(*own, clear, frame.batches, image);
    // 6. The work goes to the device.
    gpu.finish();
}

}  // namespace

std::array<std::uint32_t, 2> Target::size() const {
    return std::visit([](const auto& target) { return target.size(); }, backend);
}

Gpu Gpu::reference(std::uint32_t max_texture_side) {
    return Gpu{std::variant<reference::Gpu>{std::in_place_type<reference::Gpu>, max_texture_side}};
}

void Gpu::submit(const Frame& frame, Target& target, std::array<std::uint32_t, 2> size,
                 const Color& clear, const ImageCache& images) {
    std::visit([&](auto& gpu) { draw_frame(gpu, frame, target, size, clear, images); }, backend_);
}

void Gpu::write_atlas(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                      std::span<const std::uint8_t> pixels) {
    std::visit([&](auto& gpu) { gpu.write_atlas(origin, size, pixels); }, backend_);
}

std::unique_ptr<AtlasTexture> Gpu::atlas_texture() const {
    return std::visit([](const auto& gpu) { return gpu.atlas_texture(); }, backend_);
}

std::uint32_t Gpu::max_texture_dimension() const {
    return std::visit([](const auto& gpu) { return gpu.max_texture_dimension(); }, backend_);
}

std::expected<Target, std::string> Gpu::target(std::array<std::uint32_t, 2> size) const {
    return std::visit(
        [size](const auto& gpu) -> std::expected<Target, std::string> {
            const std::uint32_t largest = gpu.max_texture_dimension();
            if (size[0] > largest || size[1] > largest) {
                return std::unexpected("No frame target of " + std::to_string(size[0]) + " × " +
                                       std::to_string(size[1]) +
                                       " pixels: textures reach at most " +
                                       std::to_string(largest) + " pixels a side");
            }
            return Target{gpu.target(size)};
        },
        backend_);
}

std::unique_ptr<ImageUploader> Gpu::image_uploader() const {
    return std::visit([](const auto& gpu) { return gpu.image_uploader(); }, backend_);
}

}  // namespace draw::render::dual
