#pragma once

// One page shown in one pane: the scroll offset, the zoom, the display scale and the pane size,
// the moves that change them, and the page's drawing primitives in page points. This is the
// read-only view over a standalone page scene; the caller applies `offset` and
// `pixels_per_point` when it draws the list. Only the UI thread touches a view.
//
// View pixels = page points × `pixels_per_point` + `offset`, per axis.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "canvas/gpu/page/primitives.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/gpu/paper.hpp"
#include "canvas/gpu/tag_art.hpp"

namespace canvas::interaction {

using Vec2 = std::array<float, 2>;
using Viewport = std::array<std::uint32_t, 2>;

// View pixels per page point at zoom 1 and display scale 1.
inline constexpr float POINT_PIXELS = 96.0F / 72.0F;
// Room kept below and, on left-to-right pages, right of the content, in points.
inline constexpr float CONTENT_TAIL = 36.0F;
// Scaled pixels around content that shows selection chrome.
inline constexpr float CHROME_MARGIN = 11.0F;

// What the application does after an operation.
struct Response {
    bool edited = false;
    bool moved = false;
    friend bool operator==(const Response&, const Response&) = default;
};

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool command = false;
};

class PageView {
  public:
    std::optional<gpu::page::PageScene> scene;
    std::shared_ptr<const gpu::tag_art::TagArt> tag_art;
    Vec2 pointer{};  // view pixels
    // Every page area that was in view just before a zoom step; stays reachable by scrolling.
    std::optional<gpu::page::Rect> zoomed_area;
    Modifiers modifiers;
    Viewport viewport{};
    Vec2 offset{};
    float pixels_per_point = POINT_PIXELS;
    float scale_factor = 1;
    bool right_to_left = false;

    // Starts at the top-left corner of the scroll range, the top-right on a right-to-left page.
    static PageView create(std::optional<gpu::page::PageScene> scene, Viewport viewport,
                           float scale_factor, bool right_to_left);

    // min x, min y, max x, max y in view pixels; the negated offset lies in it.
    std::array<float, 4> scroll() const;
    // 1 is 100 %.
    float zoom() const;
    // The page area in view, in points.
    gpu::page::Rect visible() const;

    // Scales about `anchor` (view pixels) within 25 % to 400 %, the page point under it fixed.
    void zoom_about(float factor, Vec2 anchor);
    Response set_zoom(float zoom);
    // Zooms about the pointer while command is held, else scrolls.
    Response wheel(Vec2 delta);
    // `axis` 0 is horizontal; `position` is the scroll bar's value.
    Response scroll_to(int axis, float position);
    Response resized(Viewport size);
    Response scale_factor_changed(float scale);
    // Brings the offset back into the scroll range.
    void clamp();

    // The page in stacking order, then the tags of page objects; page points.
    [[nodiscard]] std::expected<gpu::page::Primitives, gpu::page::SceneError> primitives(
        const gpu::Paper& paper) const;

    // The marks beside paragraphs that have paragraphs under them: collapsed ones (a
    // right-pointing triangle) and those this view expanded (a down-pointing one); page points.
    struct CollapseMark {
        onestore::page::ExGuid paragraph;
        gpu::page::Rect rect{};
        bool collapsed = true;
    };
    std::vector<CollapseMark> collapse_marks() const;
    // A click at `at` (view pixels) on a collapse mark expands or collapses its paragraph in
    // this view only, laid out again with `engine`; the stored page is not changed.
    [[nodiscard]] std::expected<Response, gpu::page::SceneError> click_collapse(
        Vec2 at, layout::TextEngine& engine);

  private:
    // Collapsed paragraphs this view shows expanded.
    std::set<onestore::page::ExGuid> expanded_;
};

}  // namespace canvas::interaction
