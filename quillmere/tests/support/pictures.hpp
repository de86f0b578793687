#pragma once

// Pictures the tests read back or draw for comparison: a PNG file's pixels, and a toolkit frame
// drawn by the reference back end.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <thread>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/gpu/page/queue.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/layout/engine.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/image_decoder.hpp"
#include "draw/render/renderer.hpp"
#include "onestore/page/page.hpp"
#include "quillmere/state.hpp"
#include "quillmere/theme.hpp"
#include "ui/lib/ui.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::testing {

// RGBA8 pixels, rows top first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t{y} * width + x) * 4;
    }
};

// The PNG at `path`, or none when it is missing or does not decode.
inline std::optional<Picture> read_png(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    const std::vector<std::uint8_t> bytes = base::testing::read_file(path);
    auto decoder = draw::render::decoder(bytes);
    if (!decoder || (*decoder)->format() != draw::render::ImageFormat::Png) return std::nullopt;
    Picture picture{(*decoder)->width(), (*decoder)->height(), {}};
    auto pixels = (*decoder)->decode();
    if (!pixels) return std::nullopt;
    picture.pixels = std::move(*pixels);
    return picture;
}

// The toolkit's finished frame (its layers, at `scale`) drawn by the reference back end into
// `width` × `height` pixels cleared to `clear`.
inline Picture reference_frame(const ui::Ui& ui, float scale, std::uint32_t width,
                               std::uint32_t height, draw::render::Color clear) {
    std::vector<draw::render::Layer> layers;
    for (const ui::Layer& layer : ui.layers) layers.push_back(ui::Primitives::layer(layer, scale));
    auto gpu = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    renderer.clear_glyph_cache();
    const auto built = renderer.frame(layers, width, height);
    EXPECT_TRUE(built) << built.error().message();
    auto target = gpu.target({width, height});
    EXPECT_TRUE(target) << target.error();
    if (!built || !target) return {};
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
               {width, height}, clear, renderer.images());
    return Picture{width, height, target->read()};
}

// Pixels of `rect` (pixels) where the two pictures differ by more than `tolerance` in a channel.
inline std::size_t differing(const Picture& a, const Picture& b, std::array<std::uint32_t, 4> rect,
                             int tolerance) {
    std::size_t out = 0;
    for (std::uint32_t y = rect[1]; y < rect[3]; ++y) {
        for (std::uint32_t x = rect[0]; x < rect[2]; ++x) {
            const std::uint8_t* p = a.at(x, y);
            const std::uint8_t* q = b.at(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    ++out;
                    break;
                }
            }
        }
    }
    return out;
}

// `picture`'s size filled with the colour of its pixel at the corner of `rect`: what `rect`
// would hold if nothing but its background were drawn there.
inline Picture flat(const Picture& picture, std::array<std::uint32_t, 4> rect) {
    std::vector<std::uint8_t> fill(picture.pixels.size());
    const std::uint8_t* corner = picture.at(rect[0], rect[1]);
    for (std::size_t i = 0; i < fill.size(); ++i) fill[i] = corner[i % 4];
    return Picture{picture.width, picture.height, std::move(fill)};
}

// A box's rectangle in points as the pixels (left, top, right, bottom) it covers at `scale`
// in a picture of `size` pixels.
inline std::array<std::uint32_t, 4> pixel_rect(const ui::Rect& rect, float scale,
                                               std::array<std::uint32_t, 2> size) {
    return {static_cast<std::uint32_t>(std::max(0.0f, rect.x0 * scale)),
            static_cast<std::uint32_t>(std::max(0.0f, rect.y0 * scale)),
            std::min(size[0], static_cast<std::uint32_t>(std::max(0.0f, rect.x1 * scale))),
            std::min(size[1], static_cast<std::uint32_t>(std::max(0.0f, rect.y1 * scale)))};
}

// The window's frame just laid out, painted once more off screen, beside the same frame's layers
// drawn by the reference back end, both at the window's size; none (with a test failure) when
// the capture fails.
struct Painted {
    Picture frame;
    Picture alone;
    float scale = 1;
    std::array<std::uint32_t, 2> size{};
};
inline std::optional<Painted> painted_and_reference(State& s) {
    Painted out;
    out.size = s.window.inner_size();
    out.scale = s.window.scale_factor();
    auto pixels = s.capture(out.size);
    EXPECT_TRUE(pixels) << pixels.error().to_string();
    if (!pixels) return std::nullopt;
    out.frame = Picture{out.size[0], out.size[1], std::move(*pixels)};
    out.alone = reference_frame(s.ui, out.scale, out.size[0], out.size[1], s.ui.theme.background);
    EXPECT_EQ(out.alone.width, out.frame.width);
    if (out.alone.width != out.frame.width) return std::nullopt;
    return out;
}

// The smallest rectangle (left, top, right, bottom) of `picture` holding every pixel that differs
// from its top-left pixel.
inline std::array<std::uint32_t, 4> drawn_box(const Picture& picture) {
    std::array<std::uint32_t, 4> box{picture.width, picture.height, 0, 0};
    const std::uint8_t* corner = picture.at(0, 0);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (std::equal(p, p + 3, corner)) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                   std::max(box[3], y + 1)};
        }
    }
    return box;
}

// Where the `box` of `patch` lies in `picture` with every colour channel within `tolerance`; none
// when nowhere.
inline std::optional<std::array<std::uint32_t, 2>> find_patch(const Picture& picture,
                                                              const Picture& patch,
                                                              std::array<std::uint32_t, 4> box,
                                                              int tolerance) {
    const std::uint32_t w = box[2] - box[0];
    const std::uint32_t h = box[3] - box[1];
    if (w == 0 || h == 0 || w > picture.width || h > picture.height) return std::nullopt;
    const auto close = [&](const std::uint8_t* a, const std::uint8_t* b) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(a[c]) - int(b[c])) > tolerance) return false;
        }
        return true;
    };
    for (std::uint32_t y = 0; y + h <= picture.height; ++y) {
        for (std::uint32_t x = 0; x + w <= picture.width; ++x) {
            bool same = true;
            for (std::uint32_t dy = 0; dy < h && same; ++dy) {
                for (std::uint32_t dx = 0; dx < w && same; ++dx) {
                    same = close(picture.at(x + dx, y + dy), patch.at(box[0] + dx, box[1] + dy));
                }
            }
            if (same) return std::array<std::uint32_t, 2>{x, y};
        }
    }
    return std::nullopt;
}

// "No notebooks open" alone, as the welcome notice's title, drawn by the reference back end at
// `scale` on the theme's paper.
inline Picture welcome_title_alone(bool dark, float scale) {
    using namespace std::chrono_literals;
    ui::Ui ui(ui::Instant{} + 1000s, 500ms);
    ui.theme = theme::for_mode(dark, false, false);
    ui.begin(300, 40, scale, ui::Instant{} + 1000s);
    ui::BoxSpec root;
    root.width = ui::Size::share(1);
    root.height = ui::Size::share(1);
    root.fill = ui.theme.paper;
    (void)ui.open("root", root);
    ui::BoxSpec heading;
    heading.width = ui::Size::fixed(240);
    heading.height = ui::Size::fixed(28);
    heading.text = "No notebooks open";
    heading.role = ui::widgets::role::HEADING;
    (void)ui.leaf("title", heading);
    ui.pop();
    ui.finish();
    ui.paint_window();
    return reference_frame(ui, scale, static_cast<std::uint32_t>(300 * scale),
                           static_cast<std::uint32_t>(40 * scale), ui.theme.background);
}

// The title object of `page` alone, laid out and drawn by the reference back end at
// `scale` (pixels per page point) on the theme's paper, with its title text, the page's origin
// `offset` pixels from the picture's corner.
inline Picture page_title_alone(onestore::page::Page page, bool dark, float scale,
                                std::array<float, 2> offset = {0, 0}) {
    std::erase_if(page.objects, [](const onestore::page::PageObject& object) {
        return !std::holds_alternative<onestore::page::Title>(object.value);
    });
    EXPECT_EQ(page.objects.size(), 1u) << "the page has one title";
    const ui::theme::Theme theme = theme::for_mode(dark, false, false);
    auto engine = canvas::layout::TextEngine::create();
    auto scene = canvas::gpu::page::PageScene::create(std::move(page), engine);
    EXPECT_TRUE(scene) << scene.error().message();
    if (!scene) return {};
    const auto view =
        canvas::interaction::PageView::create(std::move(*scene), {1200, 400}, 1, false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    auto primitives = view.primitives(paper);
    EXPECT_TRUE(primitives) << primitives.error().message();
    if (!primitives) return {};
    draw::render::Layer layer;
    layer.primitives = std::move(*primitives);
    layer.offset = {offset[0], offset[1]};
    layer.scale = scale;
    layer.paper = draw::render::Rgb{theme.paper[0], theme.paper[1], theme.paper[2]};
    auto gpu = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    const std::vector<draw::render::Layer> layers{std::move(layer)};
    const auto built = renderer.frame(layers, 1600, 600);
    EXPECT_TRUE(built) << built.error().message();
    auto target = gpu.target({1600, 600});
    if (!built || !target) return {};
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, {1600, 600},
               theme.paper, renderer.images());
    return Picture{1600, 600, target->read()};
}

// `page` whole, laid out and drawn by the reference back end at `scale` pixels per page point on
// the theme's paper into `size` pixels, its origin `offset` pixels from the corner: with every
// picture decoded for that scale when `pictures` is set, else as it shows before any is.
inline Picture page_alone(onestore::page::Page page, bool dark, float scale,
                          std::array<std::uint32_t, 2> size, bool pictures,
                          std::array<float, 2> offset = {0, 0}) {
    using namespace std::chrono_literals;
    const ui::theme::Theme theme = theme::for_mode(dark, false, false);
    auto engine = canvas::layout::TextEngine::create();
    auto scene = canvas::gpu::page::PageScene::create(std::move(page), engine);
    EXPECT_TRUE(scene) << scene.error().message();
    if (!scene) return {};
    auto view = canvas::interaction::PageView::create(std::move(*scene), {size[0], size[1]}, 1,
                                                      false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    if (pictures) {
        constexpr float INF = std::numeric_limits<float>::infinity();
        const canvas::gpu::page::Rect everywhere{-INF, -INF, INF, INF};
        const auto waker = canvas::gpu::page::silent_waker();
        const auto until = std::chrono::steady_clock::now() + 60s;
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < until) {
            ready = view.scene->update_pictures(nullptr, everywhere, scale, paper, waker);
            if (!ready) std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(ready) << "the pictures never became ready";
    }
    auto primitives = view.primitives(paper);
    EXPECT_TRUE(primitives) << primitives.error().message();
    if (!primitives) return {};
    draw::render::Layer layer;
    layer.primitives = std::move(*primitives);
    layer.offset = {offset[0], offset[1]};
    layer.scale = scale;
    layer.paper = draw::render::Rgb{theme.paper[0], theme.paper[1], theme.paper[2]};
    auto gpu = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    const std::vector<draw::render::Layer> layers{std::move(layer)};
    const auto built = renderer.frame(layers, size[0], size[1]);
    EXPECT_TRUE(built) << built.error().message();
    auto target = gpu.target({size[0], size[1]});
    if (!built || !target) return {};
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
               {size[0], size[1]}, theme.paper, renderer.images());
    return Picture{size[0], size[1], target->read()};
}

}  // namespace quillmere::testing
