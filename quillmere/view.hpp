#pragma once

// A pane's view of its page: where the page sits (the offset, in pixels), how large it is drawn
// (the scale, pixels per page point) and how far it may scroll. It stands where the page view of
// the page editor will, holding only what zooming and routing use.

#include <array>
#include <cstdint>

namespace quillmere {

struct View {
    // Pixels of the pane.
    std::array<std::uint32_t, 2> viewport{0, 0};
    // Where the page's origin lies in the pane, in pixels (negative: scrolled).
    std::array<float, 2> offset{0, 0};
    // Pixels per page point, and the scale of 100 %: 96 ÷ 72 × the window's scale.
    float scale = 96.0f / 72.0f;
    float base = 96.0f / 72.0f;
    // The page's extent in points.
    std::array<float, 2> extent{480, 0};
    // Scrolling without bounds (the page can be moved anywhere).
    bool unbounded = false;

    // A view of 100 % for a window of `window_scale`.
    static View at(float window_scale, std::array<std::uint32_t, 2> viewport);

    // Multiplies the scale by `factor`, kept between a third and sixteen thirds of the base, with
    // the page point under `anchor` (pixels from the pane's corner) staying under it.
    void zoom_about(float factor, std::array<float, 2> anchor);
    // How far the page may scroll: the range of the negated offset, (least x, least y, most x,
    // most y). An empty horizontal range means it cannot scroll sideways.
    std::array<float, 4> scroll() const;
    // The zoom relative to 100 %.
    float zoom() const { return scale / base; }
};

}  // namespace quillmere
