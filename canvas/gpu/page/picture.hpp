#pragma once

// A page picture as a scene holds it: its shared encoded bytes, its natural size from the image
// header, the raster drawn now and the decode in flight. `update` chooses each picture's raster
// size for the zoom step, queues decodes within the 32 MiB budget and trims held rasters to it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "canvas/gpu/page/queue.hpp"
#include "draw/render/raster_image.hpp"
#include "onestore/page/page.hpp"

namespace canvas::gpu::page::picture {

using onestore::page::ExGuid;
using Rect = std::array<float, 4>;
using Size = std::array<std::uint32_t, 2>;
using Decoded = std::optional<draw::render::RasterImage>;

// RGBA bytes of the wanted visible pictures, and what held rasters are trimmed to.
inline constexpr double PICTURE_BUDGET = 33'554'432.0;
// A job that would replace a raster already shown starts this much later.
inline constexpr std::chrono::milliseconds REPLACEMENT_DELAY{150};

struct Picture {
    // The last update that wanted a raster; orders eviction.
    Instant wanted_at{};
    // Shared with the page model, never copied.
    onestore::page::Payload bytes;
    Size natural{};
    std::optional<draw::render::RasterImage> raster;
    // The only strong handle of the decode in flight; releasing it cancels the decode.
    std::shared_ptr<Slot<Decoded>> job;
    Size job_size{};
    // The last decode gave no image (or the header a side of 0): never wanted again.
    bool failed = false;
};

using Placement = std::pair<ExGuid, Rect>;

// The smallest power of √2 not below the zoom, from 0.25 up; a NaN zoom counts as 0.25.
float step(float zoom);

// One update at time `now`; true when every visible wanted picture shows a raster of its size.
bool update(std::map<ExGuid, Picture>& pictures, std::span<const Placement> placements,
            const Rect& visible, float zoom, const WakerHandle& waker, Instant now);

}  // namespace canvas::gpu::page::picture
