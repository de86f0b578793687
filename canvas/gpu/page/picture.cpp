/*
 * Keeps the rasters of a scene's pictures in step with the zoom and the view. Each `update`
 * collects finished decodes, works out a size for every usable picture near the view, fits those
 * sizes to the budget, queues the decodes still needed and finally evicts rasters if too much is
 * held. The caller's map carries rasters, running jobs and failures from one call to the next, so
 * a picture usually becomes sharp some updates after it was first wanted.
 */
#include "canvas/gpu/page/picture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace canvas::gpu::page::picture {
namespace {

// Closed test; a NaN comparison fails.
bool meets(const Rect& r, const Rect& area) {
    // Rectangles that merely touch count as meeting.
    return r[0] <= area[2] && area[0] <= r[2] && r[1] <= area[3] && area[1] <= r[3];
}

std::uint32_t saturate(double v) {
    // Written as a negation so that NaN also gives 0. Converting a NaN or an out-of-range double
    // to an integer would be undefined.
    if (!(v > 0)) return 0;
    if (v >= 4'294'967'295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint32_t wanted_side(float extent, float zoom_step, std::uint32_t natural) {
    const auto side = saturate(std::ceil(static_cast<double>(extent * zoom_step)));
    // Never decodes above the natural size: an extent of 300 at step 1.414 asks for 425, but a
    // picture 400 wide gets 400. `natural` must be at least 1, or the clamp's bounds would cross.
    return std::clamp<std::uint32_t>(side, 1, natural);
}

double bytes_of(const Size& s) {
    // The leading 4.0 makes the whole product a double, so large sides can't overflow 32 bits.
    return 4.0 * s[0] * s[1];
}

struct Wanted {
    ExGuid id;
    Size size{};
    bool visible = false;
};

}  // namespace

float step(float zoom) {
    const float z = std::isnan(zoom) ? 0.25F : std::max(zoom, 0.25F);
    // Zoom 1.2 has log2 of about 0.263; doubled and rounded up that is 1, halved 0.5, and the step
    // is 2^0.5, about 1.414. Sizes therefore stay the same until the zoom crosses a step.
    return std::exp2(std::ceil(2.0F * std::log2(z)) / 2.0F);
}

bool update(std::map<ExGuid, Picture>& pictures, std::span<const Placement> placements,
            const Rect& visible, float zoom, const WakerHandle& waker, Instant now) {
    for (auto& [id, picture] : pictures) {
        if (!picture.job) continue;
        if (auto result = picture.job->take()) {
            picture.failed = !result->has_value();
            // A decode without an image also clears the raster shown before.
            picture.raster = std::move(*result);
            picture.job.reset();
        }
    }

    const float zoom_step = step(zoom);
    // The near area reaches half a view further on each side: a view from 0 to 800 takes in
    // pictures from -400 to 1200.
    const float half_w = (visible[2] - visible[0]) * 0.5F;
    const float half_h = (visible[3] - visible[1]) * 0.5F;
    const Rect near{visible[0] - half_w, visible[1] - half_h, visible[2] + half_w,
                    visible[3] + half_h};

    std::vector<Wanted> list;
    for (const auto& [id, rect] : placements) {
        const auto found = pictures.find(id);
        if (found == pictures.end() || found->second.failed || !meets(rect, near)) continue;
        const auto& natural = found->second.natural;
        // A header that gave a side of 0 marks the picture failed when it is collected.
        if (natural[0] == 0 || natural[1] == 0) continue;
        list.push_back({id,
                        {wanted_side(rect[2] - rect[0], zoom_step, natural[0]),
                         wanted_side(rect[3] - rect[1], zoom_step, natural[1])},
                        meets(rect, visible)});
    }

    double total = 0;
    for (const auto& w : list)
        if (w.visible) total += bytes_of(w.size);
    // Bytes grow with the square of the sides, hence the root: visible pictures wanting four times
    // the budget get sides halved. With nothing visible, infinity avoids the division and leaves
    // sizes alone.
    const double factor =
        total == 0 ? std::numeric_limits<double>::infinity() : std::sqrt(PICTURE_BUDGET / total);
    // Pictures outside the view share only what the visible ones leave over, in the order of the
    // placements.
    double remaining = total >= PICTURE_BUDGET ? 0 : PICTURE_BUDGET - total;
    std::map<ExGuid, Wanted> wanted;
    for (auto& w : list) {
        if (w.visible) {
            if (factor < 1)
                for (auto& side : w.size)
                    side = std::max<std::uint32_t>(
                        saturate(std::trunc(std::min(side * factor, 4'294'967'295.0))), 1);
        } else {
            const double cost = bytes_of(w.size);
            if (cost > remaining) continue;  // a smaller one later may still fit
            remaining -= cost;
        }
        // For a picture placed more than once, the last placement that gets this far sets the
        // size.
        wanted.insert_or_assign(w.id, w);
    }

    bool ready = true;
    for (auto& [id, picture] : pictures) {
        const auto found = wanted.find(id);
        if (found == wanted.end()) {
            // Cancels the decode, while a raster already held stays until the trimming below needs
            // its room.
            picture.job.reset();
            continue;
        }
        const auto& w = found->second;
        picture.wanted_at = now;
        const bool shown = picture.raster && picture.raster->width() == w.size[0] &&
                           picture.raster->height() == w.size[1];
        // A job already working on this size is left alone; replacing it at every update would
        // keep starting it over.
        if (!shown && !(picture.job && picture.job_size == w.size)) {
            const auto start = picture.raster ? now + REPLACEMENT_DELAY : now;
            picture.job = queue::queue<Decoded>(
                [bytes = picture.bytes, size = w.size]() -> Decoded {
                    auto decoded = draw::render::RasterImage::decode(*bytes, size[0], size[1]);
                    if (!decoded) return std::nullopt;
                    return std::move(*decoded);
                },
                start, waker);
            picture.job_size = w.size;
        }
        if (w.visible && !shown) ready = false;
    }

    double held = 0;
    std::vector<std::pair<std::map<ExGuid, Picture>::iterator, bool>> candidates;
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        if (!it->second.raster) continue;
        held += static_cast<double>(it->second.raster->bytes());
        const auto found = wanted.find(it->first);
        const bool is_wanted = found != wanted.end();
        // Only rasters that are unwanted or of the wrong size may go. Those at their wanted size
        // are never dropped, even if the total then stays above the budget.
        if (!is_wanted || it->second.raster->width() != found->second.size[0] ||
            it->second.raster->height() != found->second.size[1])
            candidates.emplace_back(it, is_wanted);
    }
    if (held > PICTURE_BUDGET) {
        std::ranges::stable_sort(candidates, [](const auto& a, const auto& b) {
            // Unwanted pictures go first, then those wanted longest ago.
            if (a.second != b.second) return !a.second;
            return a.first->second.wanted_at < b.first->second.wanted_at;
        });
        for (auto& [it, is_wanted] : candidates) {
            if (held <= PICTURE_BUDGET) break;
            held -= static_cast<double>(it->second.raster->bytes());
            it->second.raster.reset();
        }
    }
    return ready;
}

}  // namespace canvas::gpu::page::picture
