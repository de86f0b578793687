#include "draw/render/icon/icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "draw/render/colour.hpp"
#include "draw/render/reference/png.hpp"
#include "draw/tests/render/support.hpp"

namespace draw::render::icon {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba CLEAR{0, 0, 0, 0};
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
const Rgb WHITE{1, 1, 1};

ClassColours classes(std::optional<Rgb> accent, std::optional<Rgb> highlight = std::nullopt,
                     std::optional<Rgb> badge = std::nullopt) {
    return {accent, highlight, badge};
}

std::string svg(const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">" + body + "</svg>";
}

text::GlyphBitmap draw(const std::string& source, std::uint32_t size = 16,
                       const ClassColours& classes = {}, const Rgb& current = WHITE) {
    const std::string_view sources[] = {source};
    return rasterize(sources, size, current, classes);
}

Rgba at(const text::GlyphBitmap& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

std::uint8_t byte(float unit) {
    return static_cast<std::uint8_t>(std::round(std::clamp(unit, 0.0f, 1.0f) * 255));
}

void expect_near(const Rgba& got, const Rgba& want, int tolerance = 1) {
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
    }
}

// A w × h PNG whose left half is red and right half blue, opaque.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba p = x < w / 2 ? RED : BLUE;
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    }
    auto file = reference::png(reference::Texture::of(w, h, reference::Filter::Nearest, pixels));
    EXPECT_TRUE(file.has_value());
    return *file;
}

const std::string SQUARE = "M0 0H16V16H0Z";

TEST(Icon, SizesAndSolidFills) {
    const auto full = draw(svg("<path d=\"" + SQUARE + "\" fill=\"#ff0000\"/>"));
    ASSERT_EQ(full.width, 16u);
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_TRUE(full.colour);
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(at(full, i % 16, i / 16), RED);
    // One pixel per unit at 16: the unit square (3, 5) covers exactly pixel (3, 5).
    const auto unit = draw(svg("<path d=\"M3 5h1v1h-1z\"/>"));
    EXPECT_EQ(at(unit, 3, 5), (Rgba{0, 0, 0, 255}));  // the default fill is black
    EXPECT_EQ(at(unit, 4, 5), CLEAR);
    EXPECT_EQ(at(unit, 3, 6), CLEAR);
    const auto empty = draw(svg("<path d=\"" + SQUARE + "\"/>"), 0);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_TRUE(empty.pixels.empty());
    // A pixel whose alpha ends at 0 is all zero.
    const auto unseen =
        draw(svg("<path d=\"" + SQUARE + "\" fill=\"#ff0000\" fill-opacity=\"0\"/>"));
    EXPECT_EQ(unseen.pixels.size(), 16u * 16 * 4);
    for (std::uint8_t b : unseen.pixels) EXPECT_EQ(b, 0);
    // No layers: a transparent image of the size.
    const auto none = rasterize({}, 8, WHITE, {});
    EXPECT_EQ(none.pixels.size(), 8u * 8 * 4);
    EXPECT_TRUE(std::ranges::all_of(none.pixels, [](std::uint8_t b) { return b == 0; }));
}

// Circles and rectangles draw as the paths they outline; an information mark is a circle with a
// dot and a rounded bar on it.
TEST(Icon, CirclesAndRectangles) {
    struct Case {
        const char* shape;
        const char* path;  // the same outline written as a path
    };
    const Case same[] = {
        {R"(<rect x="2" y="3" width="5" height="4" fill="#ff0000"/>)", "M2 3H7V7H2Z"},
        {R"(<rect width="16" height="16" fill="#ff0000"/>)", "M0 0H16V16H0Z"},
        {R"(<rect x="2" y="2" width="8" height="6" rx="0" fill="#ff0000"/>)", "M2 2H10V8H2Z"},
    };
    for (const Case& c : same) {
        const auto shape = draw(svg(c.shape), 32);
        const auto path =
            draw(svg(std::string("<path d=\"") + c.path + "\" fill=\"#ff0000\"/>"), 32);
        EXPECT_EQ(shape.pixels, path.pixels) << c.shape;
        EXPECT_TRUE(std::ranges::any_of(shape.pixels, [](std::uint8_t b) { return b != 0; }))
            << c.shape;
    }
    // Nothing for empty shapes.
    for (const char* empty :
         {R"(<circle cx="8" cy="8" r="0"/>)", R"(<rect width="0" height="4"/>)"}) {
        const auto drawn = draw(svg(empty));
        EXPECT_TRUE(std::ranges::all_of(drawn.pixels, [](std::uint8_t b) { return b == 0; }))
            << empty;
    }
    // A circle: its centre and the middles of its sides inked, the corners of its box clear, and
    // its coverage about pi r squared.
    const auto disc = draw(svg(R"(<circle cx="8" cy="8" r="6" fill="#ff0000"/>)"), 64);
    EXPECT_EQ(at(disc, 32, 32), RED);
    EXPECT_EQ(at(disc, 32, 10), RED);
    EXPECT_EQ(at(disc, 10, 32), RED);
    EXPECT_EQ(at(disc, 10, 10), CLEAR);
    EXPECT_EQ(at(disc, 54, 54), CLEAR);
    double covered = 0;
    for (std::size_t i = 3; i < disc.pixels.size(); i += 4) covered += disc.pixels[i] / 255.0;
    EXPECT_NEAR(covered, 3.14159265 * 24 * 24, 24.0);
    // Rounded corners: the box's corner pixel clear, its edges' middles inked.
    const auto rounded =
        draw(svg(R"(<rect x="2" y="2" width="12" height="12" rx="4" fill="#ff0000"/>)"), 64);
    EXPECT_EQ(at(rounded, 8, 8), CLEAR);
    EXPECT_EQ(at(rounded, 32, 9), RED);
    EXPECT_EQ(at(rounded, 9, 32), RED);
    EXPECT_EQ(at(rounded, 32, 32), RED);
    // The information mark: white dot and bar on the blue disc.
    const auto mark =
        draw(svg(R"(<circle cx="8" cy="8" r="7.5" fill="#1E6FD9"/>)"
                 R"(<circle cx="8" cy="4.6" r="1.1" fill="#FFFFFF"/>)"
                 R"(<rect x="7" y="6.8" width="2" height="5.6" rx="0.8" fill="#FFFFFF"/>)"),
             64);
    const Rgba white{255, 255, 255, 255};
    EXPECT_EQ(at(mark, 32, 18), white);
    EXPECT_EQ(at(mark, 32, 38), white);
    expect_near(at(mark, 16, 32), Rgba{0x1E, 0x6F, 0xD9, 255});
}

TEST(Icon, LayersFillRulesAndOpacity) {
    const std::string a = svg("<path d=\"" + SQUARE + "\" fill=\"#ff0000\"/>");
    const std::string b =
        svg("<g><path d=\"M0 0H8V16H0Z\" fill=\"#0000ff\" fill-opacity=\"0.5\"/></g>");
    const std::string_view both[] = {a, b};
    const auto layered = rasterize(both, 16, WHITE, {});
    // Half blue over red, in linear light.
    expect_near(at(layered, 2, 2), {byte(srgb_encode(0.5f)), 0, byte(srgb_encode(0.5f)), 255});
    EXPECT_EQ(at(layered, 12, 2), RED);
    const std::string rings = "M0 0H16V16H0Z M4 4H12V12H4Z";
    const auto even_odd = draw(svg("<path d=\"" + rings + "\" fill-rule=\"evenodd\"/>"));
    const auto non_zero = draw(svg("<path d=\"" + rings + "\"/>"));
    EXPECT_EQ(at(even_odd, 8, 8), CLEAR);
    EXPECT_EQ(at(non_zero, 8, 8)[3], 255);
    EXPECT_EQ(at(even_odd, 1, 1)[3], 255);
}

TEST(Icon, StrokesPaintOverFills) {
    const std::string box = "M4 4H12V12H4Z";
    const auto stroked =
        draw(svg("<path d=\"" + box + "\" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"2\"/>"));
    EXPECT_EQ(at(stroked, 8, 8), CLEAR);
    EXPECT_EQ(at(stroked, 4, 8), BLUE);  // the stroke spans 3..5 around x = 4
    EXPECT_EQ(at(stroked, 8, 12), BLUE);
    EXPECT_EQ(at(stroked, 1, 8), CLEAR);
    const auto both = draw(
        svg("<path d=\"" + box + "\" fill=\"#ff0000\" stroke=\"#0000ff\" stroke-width=\"2\"/>"));
    EXPECT_EQ(at(both, 8, 8), RED);
    EXPECT_EQ(at(both, 4, 8), BLUE);  // over the fill
    // The stroke scales with the icon: at 32 px it is 4 px wide.
    const auto large = draw(
        svg("<path d=\"" + box + "\" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"2\"/>"), 32);
    EXPECT_EQ(at(large, 6, 16), BLUE);
    EXPECT_EQ(at(large, 9, 16), BLUE);
    EXPECT_EQ(at(large, 10, 16), CLEAR);
}

TEST(Icon, CurrentColourAndClassColours) {
    const Rgb green{0, 1, 0};
    const std::string current =
        svg("<path class=\"accent\" d=\"" + SQUARE + "\" fill=\"currentColor\"/>");
    // currentColor takes the current colour; a class entry never changes it.
    EXPECT_EQ(at(draw(current, 16, classes(Rgb{1, 0, 0}), green), 5, 5), (Rgba{0, 255, 0, 255}));

    const std::string accent =
        svg("<path class=\"accent\" d=\"" + SQUARE + "\" fill=\"#336699\"/>");
    const Rgba design{0x33, 0x66, 0x99, 255};
    EXPECT_EQ(at(draw(accent), 5, 5), design);  // no class colours: its own
    const Color same = hex("#336699");
    expect_near(at(draw(accent, 16, classes(Rgb{same[0], same[1], same[2]})), 5, 5), design);
    // Another class's colour leaves the accent alone; a class name must match exactly.
    EXPECT_EQ(at(draw(accent, 16, classes(std::nullopt, Rgb{1, 0, 0})), 5, 5), design);
    const std::string loose =
        svg("<path class=\"accent big\" d=\"" + SQUARE + "\" fill=\"#336699\"/>");
    EXPECT_EQ(at(draw(loose, 16, classes(Rgb{1, 0, 0})), 5, 5), design);
    // The accent's hue moves onto the wanted one: a blue design becomes red at its lightness.
    const std::string blue = svg("<path class=\"accent\" d=\"" + SQUARE + "\" fill=\"#0000ff\"/>");
    EXPECT_EQ(at(draw(blue, 16, classes(Rgb{1, 0, 0})), 5, 5), RED);

    // Grey design parts stay grey, at the lightness the wanted colour shifts them to.
    const std::string grey = svg("<path class=\"badge\" d=\"" + SQUARE + "\" fill=\"#808080\"/>");
    const Color wanted = hex("#ff0000");  // L 0.5
    expect_near(at(draw(grey, 16,
                        classes(std::nullopt, std::nullopt, Rgb{wanted[0], wanted[1], wanted[2]})),
                   5, 5),
                {128, 128, 128, 255});
    const Color light = hex("#ff8080");  // L 0.75
    const Rgba lighter =
        at(draw(grey, 16, classes(std::nullopt, std::nullopt, Rgb{light[0], light[1], light[2]})),
           5, 5);
    EXPECT_EQ(lighter[0], lighter[1]);
    EXPECT_EQ(lighter[1], lighter[2]);
    EXPECT_NEAR(lighter[0], 0.751f * 255 + 0.25f * 255 - 0.502f * 255 + 0.502f * 255 - 0.25f * 255,
                2);
}

TEST(Icon, GradientUnitsAndHardStops) {
    const std::string stops =
        "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"100%\" stop-color=\"#0000ff\"/>";
    const std::string band = "M0 4H16V12H0Z";
    // Default units: the path's own box, rows 4..12, top to bottom.
    const auto box =
        draw(svg("<defs><linearGradient id=\"g\" x2=\"0\" y2=\"1\">" + stops +
                 "</linearGradient></defs><path d=\"" + band + "\" fill=\"url(#g)\"/>"));
    // User space: y2 = 16 runs over the whole icon.
    const auto user =
        draw(svg("<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x2=\"0\" y2=\"16\">" +
                 stops + "</linearGradient><path d=\"" + band + "\" fill=\"url(#g)\"/>"));
    const auto mix = [](float t) {
        return Rgba{byte(srgb_encode(1 - t)), 0, byte(srgb_encode(t)), 255};
    };
    expect_near(at(box, 3, 4), mix(0.5f / 8));
    expect_near(at(box, 3, 11), mix(7.5f / 8));
    expect_near(at(user, 3, 4), mix(4.5f / 16));
    expect_near(at(user, 3, 11), mix(11.5f / 16));
    EXPECT_EQ(at(box, 3, 2), CLEAR);

    // Equal offsets: the first colour below the offset, the second at and above it.
    const auto hard = draw(svg(
        "<linearGradient id=\"h\" gradientUnits=\"userSpaceOnUse\" x2=\"16\"><stop offset=\"50%\" "
        "stop-color=\"#ff0000\"/><stop offset=\"0.5\" stop-color=\"#0000ff\" stop-opacity=\"1\"/>"
        "</linearGradient><path d=\"" +
        SQUARE + "\" fill=\"url(#h)\"/>"));
    EXPECT_EQ(at(hard, 7, 3), RED);
    EXPECT_EQ(at(hard, 8, 3), BLUE);
    // Stop opacity blends along the gradient too; recolouring moves both stops.
    const auto faded =
        draw(svg("<linearGradient id=\"f\" gradientUnits=\"userSpaceOnUse\" x2=\"16\"><stop "
                 "stop-color=\"#0000ff\" "
                 "stop-opacity=\"0\"/><stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient>"
                 "<path class=\"highlight\" d=\"" +
                 SQUARE + "\" fill=\"url(#f)\"/>"),
             16, classes(std::nullopt, Rgb{1, 0, 0}));
    const Rgba left = at(faded, 0, 0);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_NEAR(left[3], 0.5f / 16 * 255, 1);
}

TEST(Icon, HexReadsOneNumberOfUpTo32Bits) {
    const Color orange = hex("#ff8000");
    EXPECT_FLOAT_EQ(orange[0], 1);
    EXPECT_FLOAT_EQ(orange[1], srgb_decode(128.0f / 255));
    EXPECT_FLOAT_EQ(orange[2], 0);
    EXPECT_FLOAT_EQ(orange[3], 1);
    const Color short_form = hex("#fff");  // 0x000fff
    EXPECT_FLOAT_EQ(short_form[0], 0);
    EXPECT_FLOAT_EQ(short_form[1], srgb_decode(15.0f / 255));
    EXPECT_FLOAT_EQ(short_form[2], 1);
}

TEST(PictureIcon, FitsThePictureCentredAsExactText) {
    const auto wide = png(32, 16);
    const auto icon = picture_icon(wide);
    ASSERT_TRUE(icon);
    EXPECT_EQ(*icon,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><image x=\"0\" "
              "y=\"4\" width=\"16\" height=\"8\" href=\"data:image/png;base64," +
                  base::base64::encode(wide) + "\"/></svg>");
    const auto square = picture_icon(png(10, 10));
    ASSERT_TRUE(square);
    EXPECT_NE(square->find("<image x=\"0\" y=\"0\" width=\"16\" height=\"16\" href="),
              std::string::npos);
    const auto tall = picture_icon(png(2, 3));
    ASSERT_TRUE(tall);
    EXPECT_NE(tall->find("x=\"2.6666665\" y=\"0\" width=\"10.666667\" height=\"16\""),
              std::string::npos)
        << *tall;
    const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5};
    EXPECT_FALSE(picture_icon(junk));
}

TEST(PictureIcon, DrawsThroughTheDialect) {
    const auto icon = picture_icon(png(32, 16));
    ASSERT_TRUE(icon);
    for (const std::uint32_t size : {16u, 64u}) {
        SCOPED_TRACE(size);
        const auto image = draw(*icon, size);
        const std::uint32_t u = size / 16;          // pixels per unit
        EXPECT_EQ(at(image, 8 * u, 1 * u), CLEAR);  // above the picture
        EXPECT_EQ(at(image, 2 * u, 6 * u), RED);
        EXPECT_EQ(at(image, 13 * u, 6 * u), BLUE);
        EXPECT_EQ(at(image, 8 * u, 13 * u), CLEAR);  // below it
    }
}

TEST(PictureIcon, ImageRectanglesRoundAndClampToTheIcon) {
    const std::string url = "data:image/png;base64," + base::base64::encode(png(4, 4));
    const auto image = [&](const std::string& rect, const std::string& href) {
        return draw(svg("<image " + rect + " xlink:href=\"" + href +
                        "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>"));
    };
    // Rounds to zero width: nothing.
    const auto thin = image("x=\"4\" y=\"4\" width=\"0.2\" height=\"8\"", url);
    EXPECT_EQ(thin.pixels.size(), 16u * 16 * 4);
    EXPECT_TRUE(std::ranges::all_of(thin.pixels, [](std::uint8_t b) { return b == 0; }));
    // Reaching past the icon: kept inside it.
    const auto past = image("x=\"8\" y=\"0\" width=\"16\" height=\"16\"", url);
    EXPECT_EQ(at(past, 7, 8), CLEAR);
    EXPECT_EQ(at(past, 9, 8), RED);
    EXPECT_EQ(at(past, 15, 8), BLUE);
    // Unusable hrefs draw nothing and the rest of the icon stays.
    for (const std::string href : {"data:image/jpeg;base64,AAAA", "data:image/png;base64,!!",
                                   "data:image/png;base64,AAAA"}) {
        const auto skipped = draw(svg("<image x=\"0\" y=\"0\" width=\"16\" height=\"16\" href=\"" +
                                      href + "\"/><path d=\"M0 0H1V1H0Z\"/>"));
        EXPECT_EQ(at(skipped, 8, 8), CLEAR) << href;
        EXPECT_EQ(at(skipped, 0, 0)[3], 255) << href;
    }
}

// The renderer rasterises an icon once per key (its sources' content, pixel size, colours) and
// draws it from the atlas afterwards.
TEST(IconPrimitive, RasterisedOncePerKey) {
    const std::string art = svg("<path d=\"" + SQUARE + "\" fill=\"currentColor\"/>");
    const std::string_view sources[] = {art};
    Renderer renderer = test_renderer();
    const auto frame = [&](Rgb current, float size) {
        const Layer layer = layer_of(
            {Primitive::Icon{
                 std::nullopt, std::nullopt, std::nullopt, sources, {4, 4}, current, 1, size},
             Primitive::Icon{
                 std::nullopt, std::nullopt, std::nullopt, sources, {40, 4}, current, 1, size}});
        EXPECT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
    };
    frame(WHITE, 16);
    EXPECT_EQ(renderer.atlas_entries(), 1u);
    EXPECT_EQ(renderer.vertices().size(), 12u);
    // Its pixels stand in the atlas where the first upload after a clear lands.
    EXPECT_EQ(RendererTestAccess::atlas(renderer).pixel(1, 0),
              (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    frame(WHITE, 16);
    EXPECT_EQ(renderer.atlas_entries(), 1u);
    frame(Rgb{1, 0, 0}, 16);
    EXPECT_EQ(renderer.atlas_entries(), 2u);
    EXPECT_EQ(RendererTestAccess::atlas(renderer).pixel(1 + 16 + 1, 0),
              (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    frame(Rgb{1, 0, 0}, 8);
    EXPECT_EQ(renderer.atlas_entries(), 3u);
}

// Callers rebuild their icon lists every frame, so one address holds another icon next time: the
// key is what the sources say, not where they lie.
TEST(IconPrimitive, AListRebuiltAtOneAddressDrawsWhatItNowHolds) {
    const std::string red = svg("<path d=\"" + SQUARE + "\" fill=\"#FF0000\"/>");
    const std::string blue = svg("<path d=\"" + SQUARE + "\" fill=\"#0000FF\"/>");
    std::string_view sources[] = {red};
    Renderer renderer = test_renderer();
    const auto frame = [&] {
        const Layer layer = layer_of({Primitive::Icon{
            std::nullopt, std::nullopt, std::nullopt, sources, {4, 4}, WHITE, 1, 16}});
        EXPECT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
    };
    frame();
    ASSERT_EQ(renderer.atlas_entries(), 1u);
    EXPECT_EQ(RendererTestAccess::atlas(renderer).pixel(1, 0),
              (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    sources[0] = blue;
    frame();
    ASSERT_EQ(renderer.atlas_entries(), 2u);
    EXPECT_EQ(RendererTestAccess::atlas(renderer).pixel(1 + 16 + 1, 0),
              (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // The red list again, from a copy elsewhere: the first entry serves it.
    const std::string again = red;
    sources[0] = again;
    frame();
    EXPECT_EQ(renderer.atlas_entries(), 2u);
    // Two lists whose texts join to the same string are still two icons.
    const std::string_view halves[] = {std::string_view(red).substr(0, 10),
                                       std::string_view(red).substr(10)};
    EXPECT_NE(icon::content_key(halves), icon::content_key(std::span(sources, 1)));
}

TEST(IconDeathTest, BrokenSourcesEndTheProgram) {
    struct Case {
        std::string source;
        const char* statement;
    } cases[] = {
        {"<svg viewBox=\"0 0 16 16\"><path d=\"M0 0\"></svg>", "Bundled icon SVG must be valid"},
        {"<svg viewBox=\"0 0 24 24\"/>", "view box 0 0 16 16"},
        {svg("<path d=\"M0 0H1V1Z\" fill=\"url(#none)\"/>"), "names an element"},
        {svg("<linearGradient id=\"g\" gradientTransform=\"scale(2)\"><stop "
             "stop-color=\"#000000\"/>"
             "<stop stop-color=\"#000000\"/></linearGradient><path d=\"M0 0H1V1Z\" "
             "fill=\"url(#g)\"/>"),
         "Icon gradients have no gradientTransform"},
        {svg("<linearGradient id=\"g\"><stop stop-color=\"#000000\"/></linearGradient>"
             "<path d=\"M0 0H1V1Z\" fill=\"url(#g)\"/>"),
         "Icon gradients have two stops"},
        {svg("<path fill=\"#000000\"/>"), "Icon paths have d"},
        {svg("<path d=\"M0 0H1V1Z\" fill=\"red\"/>"), "begins with #"},
        {svg("<path d=\"M0 0H1V1Z\" fill=\"#123456789\"/>"), "32 bits"},
        {svg("<path d=\"M0 0H1V1Z\" stroke=\"#000000\" stroke-width=\"wide\"/>"),
         "a finite number"},
        {svg("<image x=\"nan\" y=\"0\" width=\"4\" height=\"4\"/>"), "a finite number"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(draw(c.source), c.statement) << c.source;
    }
}

}  // namespace
}  // namespace draw::render::icon
