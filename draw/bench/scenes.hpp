/*
 * Builds drawing input whose layout comes from loop indices alone, so repeated calls give the same
 * scene. make_page fills its images and path strings first and then the layers whose primitives
 * refer to them, so a Page has to outlive whatever draws its layers. make_glyph_page reads a font
 * from disk, looks up glyph ids and sets them on a grid, which GlyphPage passes to the caller's
 * callback as a single run. Uploader fills the back end's place for code that needs image
 * textures.
 */
#pragma once

// The scenes the drawing benchmarks build: a page-sized frame of 10,000 mixed primitives, and a
// page of 5,000 glyphs of DejaVu Sans (80 distinct letters, each at four phases).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/text/scaler.hpp"

namespace draw::bench {

using namespace draw::render;

// The image cache's textures when no back end draws.
struct Texture final : ImageTexture {};
struct Uploader final : ImageUploader {
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage&) override {
        // The pixels are ignored, but each call returns a new non-null texture, so the caller has
        // an object to own.
        return std::make_unique<Texture>();
    }
};

constexpr std::uint32_t WIDTH = 1600;  // an A4-ish page at 2 pixels per point
constexpr std::uint32_t HEIGHT = 2200;
constexpr int PRIMITIVES = 10'000;

// Image primitives in the layers point at elements of `images`. Moving a Page keeps those elements
// in place; a copy's layers would still point into the original.
struct Page {
    std::vector<RasterImage> images;
    std::vector<std::string> paths;
    std::vector<Layer> layers;
};

inline Page make_page() {
    Page page;
    for (int i = 0; i < 8; ++i) {
        // All four channels are 200, so no colour exceeds its alpha, as premultiplied pixels
        // require.
        auto image =
            RasterImage::premultiplied(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200));
        page.images.push_back(std::move(*image));
    }
    for (int i = 0; i < 40; ++i) {
        // The first control point's x, 5 + i, makes all 40 strings different.
        page.paths.push_back("M0 0 C" + std::to_string(5 + i) + " 10 20 -5 30 " +
                             std::to_string(i % 7) + " S50 12 60 0 a8 6 0 0 1 10 10 Z");
    }
    const Color ink{0.1f, 0.2f, 0.6f, 1};
    Layer body;
    body.scale = 2;
    body.paper = Rgb{1, 1, 1};
    Layer tilted;
    tilted.scale = 2;
    tilted.group = GroupStyle{400, 0, 0.9f, 0.1f};
    for (int i = 0; i < PRIMITIVES; ++i) {
        // The pair (x, y) repeats only after 20,520 steps, the least common multiple of 760 and
        // 1080, so no two primitives share an origin.
        const float x = static_cast<float>((i * 37) % 760);
        const float y = static_cast<float>((i * 53) % 1080);
        Primitive primitive = Primitive::Rect{{x, y, x + 20, y + 8}, ink};
        switch (i % 10) {
            case 0:
                break;
            case 1:
                primitive =
                    Primitive::RoundedRect{Border::Solid, 1, {x, y, x + 40, y + 20}, 4, 4, ink};
                break;
            case 2:
                primitive = Primitive::Gradient{ink, {1, 1, 1, 1}, {x, y, x + 30, y + 30}, 3, 3};
                break;
            case 3:
                primitive = Primitive::Shadow{{x, y, x + 50, y + 30}, {0, 0, 0, 0.3f}, 4, 6};
                break;
            case 4:
                primitive = Primitive::Line{{x, y}, {x + 40, y + 7}, 1.5f, ink, true};
                break;
            case 5:
                primitive = Primitive::Taper{{x, y}, {x + 25, y + 25}, 1, 3, ink};
                break;
            case 6:
                primitive = Primitive::Highlight{{1, 1, 0, 0.5f}, {x, y}, {x + 60, y}, 12};
                break;
            case 7:
                // With 40 paths, i / 10 and the path index are both even or both odd, so a given
                // path is always stroked or always filled: i = 7 strokes path 0, i = 17 fills path
                // 1.
                primitive = Primitive::Path{
                    i % 20 == 7 ? PathMode::Stroke : PathMode::Fill,
                    1.2f,
                    page.paths[static_cast<std::size_t>(i / 10) % page.paths.size()],
                    {x, y},
                    ink,
                    ink};
                break;
            case 8:
                primitive = Primitive::Image{
                    &page.images[static_cast<std::size_t>(i / 10) % page.images.size()],
                    {x, y, x + 32, y + 32}};
                break;
            case 9:
                primitive =
                    Primitive::RoundedRect{Border::Dashed, 1, {x, y, x + 40, y + 40}, 6, 6, ink};
                break;
        }
        (i % 50 == 0 ? tilted : body).primitives.push_back(primitive);
    }
    page.layers.push_back(std::move(body));
    page.layers.push_back(std::move(tilted));
    return page;
}

constexpr int GLYPHS = 5'000;

struct GlyphPage final : text::Glyphs {
    text::FontBlob font;
    std::vector<text::Glyph> glyphs;

    void runs(const std::function<void(const text::GlyphRun&)>& run) const override {
        text::GlyphRun r;
        r.font = font;
        r.glyphs = glyphs;
        r.line_height = HEIGHT;
        r.font_size = 11;
        run(r);
    }
};

inline std::unique_ptr<GlyphPage> make_glyph_page() {
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    auto page = std::make_unique<GlyphPage>();
    page->font = {std::make_shared<const std::vector<std::uint8_t>>(
                      std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  1};
    text::GlyphScaler scaler;
    std::vector<std::uint32_t> ids;
    // Covers '!' to 'p'. A character without a glyph is skipped, so `ids` may hold fewer than 80.
    for (char32_t c = U'!'; c < U'!' + 80; ++c) {
        const auto id = scaler.glyph_for(page->font, 0, c);
        if (id && *id) ids.push_back(**id);
    }
    // The emptiness test also keeps the modulo below from dividing by zero.
    for (int i = 0; i < GLYPHS && !ids.empty(); ++i) {
        // 80 columns 18.25 pixels apart at scale 2 (every quarter-pixel phase), 34-pixel lines.
        const float x = 10 + float(i % 80) * 9.125f;
        const float y = 20 + float(i / 80) * 17;
        // Adding the row number shifts the letters by one column per line; otherwise, with 80 ids,
        // each letter would stay in one column and so at one phase.
        page->glyphs.push_back({ids[std::size_t(i + i / 80) % ids.size()], x, y});
    }
    return page;
}

}  // namespace draw::bench
