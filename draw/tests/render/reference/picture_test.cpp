// Every kind of primitive the renderer draws, built by the renderer, drawn by the reference back
// end and written as a PNG (left in the build's draw/tests/pictures to be looked at); sample
// pixels of the file read back are checked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/raster_image.hpp"
#include "draw/render/reference/png.hpp"
#include "draw/render/renderer.hpp"
#include "draw/render/text/glyphs.hpp"

namespace draw::render {
namespace {

using Bytes = std::array<std::uint8_t, 3>;
constexpr std::uint32_t WIDTH = 256;
constexpr std::uint32_t HEIGHT = 192;

const Color RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1}, BLACK{0, 0, 0, 1};
const Bytes WHITE_BYTES{255, 255, 255};

// Draws `layers` with a fresh renderer, its glyph cache never cleared (its shapes must draw from
// the first frame), and returns the picture as read back from its PNG file.
RasterImage picture(const std::vector<Layer>& layers, const std::string& name) {
    dual::Gpu gpu = dual::Gpu::reference(16'384);
    Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    const auto built = renderer.frame(layers, WIDTH, HEIGHT);
    EXPECT_TRUE(built.has_value()) << built.error().message();
    dual::Target target = gpu.target({WIDTH, HEIGHT}).value();
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, target,
               {WIDTH, HEIGHT}, {1, 1, 1, 1}, renderer.images());

    const auto file = reference::png(std::get<reference::Target>(target.backend).image);
    EXPECT_TRUE(file.has_value());
    const std::filesystem::path folder = QUILLMERE_PICTURES_DIR;
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file->data()),
               static_cast<std::streamsize>(file->size()));
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto back = RasterImage::decode(bytes, WIDTH, HEIGHT);
    EXPECT_TRUE(back.has_value());
    return std::move(*back);
}

Bytes at(const RasterImage& image, std::uint32_t x, std::uint32_t y) {
    const auto p = image.pixels().subspan((std::size_t{y} * image.width() + x) * 4, 4);
    EXPECT_EQ(p[3], 255) << "the picture is opaque at " << x << ", " << y;
    return {p[0], p[1], p[2]};
}

struct Sample {
    const char* what;
    std::uint32_t x, y;
    Bytes expected;
    int tolerance = 0;
};

void expect(const RasterImage& image, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        const Bytes got = at(image, s.x, s.y);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], s.expected[i], s.tolerance)
                << s.what << " at " << s.x << ", " << s.y << " channel " << i;
        }
    }
}

TEST(Picture, EveryKindDrawnByTheReference) {
    const RasterImage image =
        RasterImage::premultiplied(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}).value();
    std::vector<Layer> layers(3);
    layers[0].primitives = {
        Primitive::Rect{{10, 10, 40, 40}, RED},
        Primitive::RoundedRect{Border::Solid, 4, {60, 10, 120, 50}, 8, 8, BLUE},
        Primitive::RoundedRect{Border::Dashed, 3, {140, 10, 240, 50}, 0, 0, BLACK},
        Primitive::Gradient{RED, BLUE, {10, 60, 60, 120}, 0, 0},
        Primitive::Shadow{{80, 70, 120, 110}, BLACK, 4, 8},
        Primitive::Line{{140, 70}, {200, 70}, 6, GREEN, true},
        Primitive::Taper{{140, 95}, {200, 95}, 2, 12, BLUE, true},
        Primitive::Highlight{{1, 1, 0, 0.5f}, {10, 140}, {60, 140}, 10},
        Primitive::Image{&image, {200, 150, 240, 170}},
        Primitive::Path{
            PathMode::Fill, 0, "M 0 0 L 30 0 L 15 30 Z", {80, 130}, {1, 0, 1, 1}, {1, 0, 1, 1}},
        Primitive::Path{PathMode::Stroke, 4, "M 0 0 L 50 0", {80, 180}, BLACK, BLACK},
        Primitive::Path{
            PathMode::Soft, 6, "M 0 0 L 20 0 L 20 20 L 0 20 Z", {220, 100}, BLACK, BLACK},
    };
    layers[1].primitives = {Primitive::Rect{{140, 130, 180, 170}, BLACK}};
    layers[1].group = GroupStyle{160, 150, 0.5f, 0};
    layers[2].primitives = {Primitive::Rect{{0, 150, 70, 192}, GREEN}};
    layers[2].clip = RoundedClip{{10, 155, 60, 190}, 12};

    const RasterImage drawn = picture(layers, "every-kind");
    expect(drawn,
           {
               {"rectangle, inside", 25, 25, {255, 0, 0}},
               {"rectangle, outside", 45, 25, WHITE_BYTES},
               {"solid border, on it", 61, 30, {0, 0, 255}},
               {"solid border, inside it", 66, 30, WHITE_BYTES},
               {"solid border, cut corner", 60, 10, WHITE_BYTES},
               // Interpolated in linear light between the grown quad's edges, 2.5 of 62 pixels in.
               {"gradient, top", 35, 61, {250, 0, 57}, 2},
               {"gradient, bottom", 35, 118, {57, 0, 250}, 2},
               {"shadow, inside", 100, 90, {0, 0, 0}, 6},
               {"shadow, at its edge", 100, 110, {194, 194, 194}, 12},
               {"shadow, just within 3 sigma", 100, 121, WHITE_BYTES, 5},
               {"shadow, past 3 sigma", 100, 122, WHITE_BYTES},
               {"shadow, past 3 sigma beside", 133, 90, WHITE_BYTES, 1},
               {"line, on its axis", 170, 70, {0, 255, 0}},
               {"line, beside", 170, 74, WHITE_BYTES},
               {"line, round end", 201, 70, {0, 255, 0}, 5},
               {"line, past the end", 204, 70, WHITE_BYTES},
               {"taper, narrow end", 145, 99, WHITE_BYTES},
               {"taper, wide end", 195, 99, {0, 0, 255}},
               {"highlight multiplies", 35, 140, {255, 255, 188}, 1},
               {"image, left texel", 205, 160, {255, 0, 0}},
               {"image, right texel", 235, 160, {0, 0, 255}},
               {"path, inside", 95, 135, {255, 0, 255}},
               {"path, outside", 82, 155, WHITE_BYTES},
               {"stroked path, on it", 100, 180, {0, 0, 0}},
               {"stroked path, beside it", 100, 184, WHITE_BYTES},
               {"soft path, inside", 230, 110, {0, 0, 0}, 40},
               {"soft path, softened edge", 230, 98, {190, 190, 190}, 60},
               {"soft path, well outside", 230, 85, WHITE_BYTES},
               {"group at half opacity", 160, 150, {188, 188, 188}, 1},
               {"rounded clip, inside", 35, 172, {0, 255, 0}},
               {"rounded clip, cut corner", 11, 156, WHITE_BYTES},
               {"rounded clip, outside", 65, 172, WHITE_BYTES},
           });

    // The dashed border: the top side's three rows carry dashes 2w long with gaps of 2w, period
    // 4w = 12 pixels.
    for (std::uint32_t row : {10u, 11u, 12u}) {
        int found = -1;
        for (std::uint32_t x = 192; x < 204; ++x) {
            if (at(drawn, x, row)[0] < 10) {
                found = static_cast<int>(x);
                break;
            }
        }
        ASSERT_GE(found, 0) << "a dash on row " << row;
        const auto x = static_cast<std::uint32_t>(found);
        EXPECT_EQ(at(drawn, x + 6, row), WHITE_BYTES) << row;
        EXPECT_LT(at(drawn, x + 12, row)[0], 10) << row;
        EXPECT_EQ(at(drawn, x + 18, row), WHITE_BYTES) << row;
    }
    // A side's dashes: the right side too.
    int dark = 0;
    for (std::uint32_t y = 14; y < 46; ++y) dark += at(drawn, 238, y)[0] < 128 ? 1 : 0;
    EXPECT_NEAR(dark, 16, 3);
}

TEST(Picture, ATiltedGroupLeansBackAboutItsOrigin) {
    std::vector<Layer> layers(3);
    layers[0].primitives = {Primitive::Rect{{40, 40, 120, 120}, BLUE}};
    layers[0].group = GroupStyle{80, 80, 1, 0.6f};
    // A second group of another style: its own offscreen layer, flat at half opacity.
    layers[1].primitives = {Primitive::Rect{{160, 40, 200, 120}, RED}};
    layers[1].group = GroupStyle{180, 80, 0.5f, 0};
    // An eraser punches a hole through what its group drew before it.
    layers[2].primitives = {
        Primitive::Rect{{20, 140, 100, 180}, GREEN},
        Primitive::Path{PathMode::Erase,
                        0,
                        "M 0 0 L 20 0 L 20 20 L 0 20 Z",
                        {50, 150},
                        {1, 1, 1, 1},
                        {1, 1, 1, 1}},
    };
    layers[2].group = GroupStyle{60, 160, 0.75f, 0};
    const RasterImage drawn = picture(layers, "groups");
    // Seen from 2·height away, tilted by 0.6 rad: the top edge comes nearer (y 44.9, x 37.5 to
    // 122.5), the bottom edge goes away (y 111.2, x 42.2 to 117.8).
    expect(drawn, {
                      {"tilted, wider at the top", 38, 46, {0, 0, 255}},
                      {"tilted, narrower at the bottom", 41, 110, WHITE_BYTES},
                      {"tilted, inside", 80, 80, {0, 0, 255}},
                      {"tilted, the top drawn lower", 80, 43, WHITE_BYTES},
                      {"tilted, the bottom drawn higher", 80, 112, WHITE_BYTES},
                      {"flat group at half opacity", 180, 80, {255, 188, 188}, 1},
                      {"flat group, outside", 205, 80, WHITE_BYTES},
                      // Green at three quarters over white: red and blue 0.25 in linear light.
                      {"erased group, drawn", 30, 160, {137, 255, 137}, 1},
                      {"erased group, the hole", 60, 160, WHITE_BYTES},
                  });
}

TEST(Picture, IconsDrawnFromTheAtlas) {
    // A red square with a blue accent bar across its middle, and a gradient layer over it.
    static const std::string SQUARE =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
        "<path d=\"M2 2H14V14H2Z\" fill=\"#ff0000\"/>"
        "<path class=\"accent\" d=\"M2 7H14V9H2Z\" fill=\"#0000ff\"/></svg>";
    static const std::string FADE =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><linearGradient "
        "id=\"f\" x2=\"0\" y2=\"1\"><stop stop-color=\"#000000\" stop-opacity=\"0\"/><stop "
        "offset=\"1\" stop-color=\"#000000\"/></linearGradient><path d=\"M2 12H14V14H2Z\" "
        "fill=\"url(#f)\"/></svg>";
    const std::string_view one[] = {SQUARE};
    const std::string_view two[] = {SQUARE, FADE};
    const auto icon = [](std::span<const std::string_view> sources, Point at, float opacity,
                         std::optional<Rgb> accent = std::nullopt) {
        return Primitive::Icon{accent, std::nullopt, std::nullopt, sources,
                               at,     {1, 1, 1},    opacity,      32};
    };
    std::vector<Layer> layers(1);
    layers[0].primitives = {
        icon(one, {16, 16}, 1),
        icon(one, {64, 16}, 0.5f),
        icon(one, {112, 16}, 1, Rgb{0, 1, 0}),
        icon(two, {160, 16}, 1),
    };
    const RasterImage drawn = picture(layers, "icons");
    expect(drawn, {
                      {"icon, its square", 24, 24, {255, 0, 0}},
                      {"icon, its accent", 32, 32, {0, 0, 255}},
                      {"icon, its margin", 18, 18, WHITE_BYTES},
                      {"icon, outside", 50, 32, WHITE_BYTES},
                      // Half red over white in linear light.
                      {"icon at half opacity", 72, 24, {255, 188, 188}, 1},
                      {"recoloured accent", 128, 32, {0, 255, 0}},
                      {"recoloured icon keeps its square", 120, 24, {255, 0, 0}},
                      // Black from transparent to opaque down the bar: 37.5 % and 87.5 % over red.
                      {"second layer, faded end", 176, 41, {208, 0, 0}, 2},
                      {"second layer, dark end", 176, 43, {99, 0, 0}, 2},
                  });
}

// Colour glyphs of the COLR test face (colour_fonts.py): painted by our painter, placed in the
// atlas as colour images and drawn untinted whatever the text colour.
TEST(Picture, ColourGlyphsDrawnUntinted) {
    std::ifstream in(std::filesystem::path(QUILLMERE_TEST_FONTS_DIR) / "colr1.ttf",
                     std::ios::binary);
    struct OneRun final : text::Glyphs {
        text::FontBlob font;
        std::vector<text::Glyph> glyphs;
        void runs(const std::function<void(const text::GlyphRun&)>& run) const override {
            text::GlyphRun r;
            r.font = font;
            r.glyphs = glyphs;
            r.line_height = 48;
            r.font_size = 40;
            run(r);
        }
    } text;
    text.font = {std::make_shared<const std::vector<std::uint8_t>>(
                     std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                 91};
    ASSERT_FALSE(text.font.bytes->empty());
    // "clipped" (the left half red) and "turned" (the bottom half green), baseline at 44.
    text.glyphs = {{24, 20, 44}, {21, 80, 44}};
    std::vector<Layer> layers(1);
    layers[0].primitives = {Primitive::Text{&text, {0, 0}, BLUE, std::nullopt}};
    const RasterImage drawn = picture(layers, "colour-glyphs");
    expect(drawn, {
                      {"red half", 25, 24, {255, 0, 0}},
                      {"its empty half", 55, 24, WHITE_BYTES},
                      {"green half", 100, 40, {0, 255, 0}},
                      {"above the green half", 100, 10, WHITE_BYTES},
                      {"before the glyphs", 10, 24, WHITE_BYTES},
                  });
}

}  // namespace
}  // namespace draw::render
