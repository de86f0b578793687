#include "draw/render/dual/gpu.hpp"

#include <cstddef>
#include <cstdio>

#include <type_traits>

#include "base/invariant/invariant.hpp"
#include "draw/render/damage.hpp"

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
                const Color& clear, const ImageCache& images, std::span<const Scissor> parts) {
    // 1. Frames are drawn only into this back end's own targets.
    auto* own = std::get_if<typename Backend::FrameTarget>(&target.backend);
    quillmere_invariant(own != nullptr, FOREIGN_TARGET);

    // 2. Group targets of this frame's size, at least one per group; a resize drops them all,
    // spare ones stay for later frames.
    auto& targets = gpu.group_targets();
    if (!targets.empty() && Backend::size_of(targets.front()) != size) targets.clear();
    while (targets.size() < frame.groups.size()) {
        auto made = Backend::group_target(size);
        if constexpr (requires { made.error(); }) {
            // A target the driver cannot make skips the frame.
            if (!made) {
                std::fprintf(stderr, "%s\n", made.error().c_str());
                return;
            }
            targets.push_back(std::move(*made));
        } else {
            targets.push_back(std::move(made));
        }
    }

    // 3. The vertex list, once per frame: what the back end holds of it already stays.
    gpu.write_vertices(frame.vertices.list, frame.vertices.arena, frame.vertices.kept);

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
    // Parts keep the rest of the target: each is drawn by what of the batches meets it.
    if constexpr (std::is_same_v<Backend, gl::Gpu>) {
        if (!parts.empty()) {
            const auto pieces = cut(frame.vertices.list, frame.batches, parts, size);
            for (std::size_t p = 0; p < parts.size(); ++p) {
                gpu.pass(*own, clear, pieces[p], image, parts[p]);
            }
            gpu.finish();
            return;
        }
    }
    gpu.pass(*own, clear, frame.batches, image);
    // 6. The work goes to the device.
    gpu.finish();
}

}  // namespace

std::array<std::uint32_t, 2> Target::size() const {
    return std::visit([](const auto& target) { return target.size(); }, backend);
}

std::vector<std::uint8_t> Target::read() const {
    return std::visit(
        [](const auto& target) -> std::vector<std::uint8_t> {
            if constexpr (std::is_same_v<std::decay_t<decltype(target)>, reference::Target>) {
                return target.image.pixels;
            } else {
                return target.read();
            }
        },
        backend);
}

Gpu Gpu::reference(std::uint32_t max_texture_side) {
    return Gpu{Backend{std::in_place_type<reference::Gpu>, max_texture_side}};
}

std::expected<Gpu, std::string> Gpu::opengl(const surface::GlContext& context,
                                            gl::AtlasTurns turns) {
    auto made = gl::Gpu::create(context, turns);
    if (!made) return std::unexpected(std::move(made.error()));
    return Gpu{Backend{std::in_place_type<gl::Gpu>, std::move(*made)}};
}

void Gpu::submit(const Frame& frame, Target& target, std::array<std::uint32_t, 2> size,
                 const Color& clear, const ImageCache& images, std::span<const Scissor> parts) {
    std::visit([&](auto& gpu) { draw_frame(gpu, frame, target, size, clear, images, parts); },
               backend_);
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
            auto made = gpu.target(size);
            if constexpr (requires { made.error(); }) {
                if (!made) return std::unexpected(std::move(made.error()));
                return Target{std::move(*made)};
            } else {
                return Target{std::move(made)};
            }
        },
        backend_);
}

void Gpu::present(const Target& target, bool translucent, const std::optional<Scissor>& region) {
    std::visit(
        [&](auto& gpu) {
            using Own = std::decay_t<decltype(gpu)>;
            const auto* own = std::get_if<typename Own::FrameTarget>(&target.backend);
            quillmere_invariant(own != nullptr, FOREIGN_TARGET);
            // The reference back end has no window: its target is the frame.
            if constexpr (std::is_same_v<Own, gl::Gpu>) gpu.present(*own, translucent, region);
        },
        backend_);
}

std::unique_ptr<ImageUploader> Gpu::image_uploader() const {
    return std::visit([](const auto& gpu) { return gpu.image_uploader(); }, backend_);
}

}  // namespace draw::render::dual
