/*
 * Copies the mask into the middle of a larger float buffer, blurs it along rows and columns three
 * times, and rounds the result back to bytes. Each pass spreads coverage by at most r pixels, so
 * the 3r border holds everything three passes can reach.
 */
#include "draw/render/soften.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/invariant/invariant.hpp"

namespace draw::render {

namespace {

// One box pass over `count` samples `stride` apart, zero outside, with a running sum.
void box(std::span<float> data, std::size_t start, std::size_t count, std::size_t stride,
         std::size_t r, std::vector<float>& scratch) {
    // The samples are copied first because the window still needs old values after their places
    // are overwritten. The caller's scratch is reused from one line to the next.
    scratch.resize(count);
    for (std::size_t i = 0; i < count; ++i) scratch[i] = data[start + i * stride];
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    // Sum of scratch[i - r ..= i + r] within bounds; kept in double so long rows do not drift.
    double sum = 0;
    // Starts with the first r samples; each step then adds the one entering and drops the one
    // leaving. With r = 1, the samples 0, 9, 0 become 3, 3, 3.
    for (std::size_t i = 0; i < std::min(r, count); ++i) sum += scratch[i];
    for (std::size_t i = 0; i < count; ++i) {
        if (i + r < count) sum += scratch[i + r];
        if (i >= r + 1) sum -= scratch[i - r - 1];
        data[start + i * stride] = static_cast<float>(sum) * scale;
    }
}

}  // namespace

std::uint64_t soften_reach(float radius) {
    // Written as a negated test so that NaN is caught too.
    if (!(radius > 0) || !std::isfinite(radius)) return 1;
    const double half = std::ceil(static_cast<double>(radius) / 2.0);
    // Far beyond any mask; keeps the arithmetic below in range.
    return static_cast<std::uint64_t>(std::clamp(half, 1.0, 1e12));
}

Mask soften(const Mask& mask, float radius) {
    quillmere_invariant(mask.coverage.size() == std::uint64_t{mask.width} * mask.height,
                        "a mask holds one byte per pixel");
    const std::uint64_t r = soften_reach(radius);
    const std::uint64_t wide = mask.width + 6 * r;
    const std::uint64_t tall = mask.height + 6 * r;
    // The sides are tested first, so their 64-bit product cannot overflow.
    quillmere_invariant(wide < (1ull << 31) && tall < (1ull << 31) && wide * tall <= (1ull << 30),
                        "a softened mask stays within 2^31 pixels a side and 1 GiB");
    const std::size_t w = wide;
    const std::size_t h = tall;
    const std::size_t m = 3 * r;

    std::vector<float> buffer(w * h, 0.0f);
    for (std::size_t y = 0; y < mask.height; ++y) {
        for (std::size_t x = 0; x < mask.width; ++x) {
            buffer[(y + m) * w + x + m] = mask.coverage[y * mask.width + x];
        }
    }
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t y = 0; y < h; ++y) box(buffer, y * w, w, 1, r, scratch);
        // Columns are the same pass with a stride of w.
        for (std::size_t x = 0; x < w; ++x) box(buffer, x, h, w, r, scratch);
    }

    // m is unsigned, so it is made signed before subtracting: left 2 with m = 9 gives -7.
    Mask out{.left = static_cast<std::int32_t>(mask.left - static_cast<std::int64_t>(m)),
             .top = static_cast<std::int32_t>(mask.top - static_cast<std::int64_t>(m)),
             .width = static_cast<std::uint32_t>(w),
             .height = static_cast<std::uint32_t>(h),
             .coverage = std::vector<std::uint8_t>(w * h)};
    for (std::size_t i = 0; i < w * h; ++i) {
        out.coverage[i] =
            static_cast<std::uint8_t>(std::clamp(std::round(buffer[i]), 0.0f, 255.0f));
    }
    return out;
}

}  // namespace draw::render
