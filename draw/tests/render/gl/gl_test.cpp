// The OpenGL back end on Mesa without a window: frames of every kind drawn through it equal the
// reference back end's within 2/255, its start (the description line, the entry points filled
// once, a driver lacking what it needs), targets, atlas growth and presenting.

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/os/thread.hpp"
#include "draw/render/gl/functions.hpp"
#include "draw/render/gl/gpu.hpp"
#include "draw/render/gl/shaders.hpp"
#include "draw/render/raster_image.hpp"
#include "draw/render/reference/texture.hpp"
#include "draw/render/text/scaler.hpp"
#include "draw/tests/render/support.hpp"
#include "draw/tests/support/gl.hpp"

namespace draw::render {
namespace {

using testing::draw_frame;
using testing::opengl;
using testing::renderer_on;

constexpr std::uint32_t W = 240;
constexpr std::uint32_t H = 192;
constexpr Color RED{1, 0, 0, 1};
constexpr Color GREEN{0, 1, 0, 1};
constexpr Color BLUE{0, 0, 1, 1};
constexpr Color BLACK{0, 0, 0, 1};
constexpr Color WHITE{1, 1, 1, 1};

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class OpenGl : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu = opengl();
        if (gpu == nullptr) GTEST_FAIL() << "no OpenGL context without a window";
    }
    dual::Gpu* gpu = nullptr;
};

// OpenGL's frame `got` against the reference's `want` (rows of `width` pixels), byte for byte
// within 2/255.
void expect_close(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                  std::uint32_t width) {
    ASSERT_EQ(got.size(), want.size());
    // Within 2/255 as stored; where the encoding stretches dark colours, within half of 1/255
    // in linear light (the two sides' float arithmetic differs by about 0.001 there).
    const auto close = [](std::size_t channel, std::uint8_t a, std::uint8_t b) {
        if (std::abs(int(a) - int(b)) <= 2) return true;
        if (channel % 4 == 3) return false;
        return std::abs(reference::decode(a) - reference::decode(b)) <= 0.5f / 255;
    };
    std::size_t off = 0, first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (close(i, got[i], want[i])) continue;
        if (off++ == 0) first = i;
    }
    const std::size_t pixel = first / 4;
    EXPECT_EQ(off, 0u) << "first at (" << pixel % width << ", " << pixel / width << ") channel "
                       << first % 4 << ": OpenGL " << int(got[first % got.size()])
                       << ", reference " << int(want[first % got.size()]);
    // Something was drawn: the frame is not just its clear colour.
    EXPECT_NE(std::count(want.begin(), want.end(), want[0]), std::ptrdiff_t(want.size()));
}

// The frame drawn by the reference back end and by OpenGL, byte for byte within 2/255.
void expect_same_as_reference(dual::Gpu& gl, const std::vector<Layer>& layers,
                              Color clear = WHITE) {
    dual::Gpu reference = dual::Gpu::reference(gl.max_texture_dimension());
    Renderer on_reference = renderer_on(reference);
    Renderer on_gl = renderer_on(gl);
    const auto want = draw_frame(reference, on_reference, layers, W, H, clear);
    const auto got = draw_frame(gl, on_gl, layers, W, H, clear);
    expect_close(got, want, W);
}

RasterImage checker(std::uint32_t side) {
    std::vector<std::uint8_t> pixels(std::size_t{side} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * side + x) * 4];
            const bool dark = ((x / 2) + (y / 2)) % 2 == 0;
            p[0] = dark ? 40 : 230;
            p[1] = std::uint8_t(x * 255 / side);
            p[2] = std::uint8_t(y * 255 / side);
            p[3] = 255;
        }
    }
    return *RasterImage::premultiplied(side, side, std::move(pixels));
}

TEST_F(OpenGl, ShapesImagesAndPathsEqualTheReference) {
    const RasterImage image = checker(16);
    std::vector<Layer> layers(3);
    layers[0].primitives = {
        Primitive::Rect{{10, 10, 40, 40}, RED},
        Primitive::RoundedRect{Border::Solid, 4, {60, 10, 120, 50}, 8, 8, BLUE},
        // Sharp and elliptical corners: the dash rule beside them.
        Primitive::RoundedRect{Border::Dashed, 3, {140, 10, 230, 50}, 0, 0, BLACK},
        Primitive::RoundedRect{Border::Dashed, 2, {130, 56, 230, 70}, 12, 5, BLUE},
        Primitive::RoundedRect{Border::Fill, 0, {10, 130, 50, 150}, 3, 9, GREEN},
        Primitive::Gradient{RED, BLUE, {10, 60, 60, 120}, 6, 6},
        Primitive::Shadow{{80, 70, 120, 110}, BLACK, 4, 8},
        Primitive::Line{{140, 80}, {200, 84}, 6, GREEN, true},
        Primitive::Line{{140, 88}, {200, 100}, 3, RED, false},
        Primitive::Taper{{140, 110}, {210, 120}, 2, 12, BLUE, true},
        Primitive::Highlight{{1, 1, 0, 0.5f}, {10, 140}, {60, 140}, 10},
        Primitive::Image{&image, {180, 130, 230, 180}},
        Primitive::Path{PathMode::Fill, 0, "M 0 0 L 30 0 L 15 25 Z", {70, 150}, RED, BLUE},
        Primitive::Path{PathMode::Stroke, 3, "M 0 0 C 10 -20 30 20 40 0", {110, 150}, BLACK,
                        BLACK},
        Primitive::Path{PathMode::Soft, 4, "M 0 0 h 20 v 20 h -20 Z", {150, 150}, BLACK, BLACK},
    };
    // A highlighter over colour, an erased hole, a scissored layer.
    layers[1].primitives = {Primitive::Highlight{{1, 1, 0, 1}, {60, 25}, {120, 25}, 12},
                            Primitive::Path{PathMode::Erase, 0, "M 0 0 h 10 v 10 h -10 Z",
                                            {20, 20}, BLACK, BLACK}};
    layers[2].scissor = Bounds{0, 0, 30.5f, 192};
    layers[2].primitives = {Primitive::Rect{{0, 170, 100, 190}, GREEN}};
    expect_same_as_reference(*gpu, layers);
}

TEST_F(OpenGl, FlatAndTiltedGroupsAndRoundedClipsEqualTheReference) {
    std::vector<Layer> layers(4);
    layers[0].primitives = {Primitive::Rect{{0, 0, 240, 96}, {0.2f, 0.3f, 0.4f, 1}}};
    layers[1].group = GroupStyle{120, 60, 0.5f, 0};
    layers[1].primitives = {Primitive::Rect{{20, 20, 120, 80}, RED},
                            Primitive::RoundedRect{Border::Solid, 3, {60, 40, 160, 90}, 10, 10,
                                                   BLUE}};
    layers[2].group = GroupStyle{120, 150, 1, 0.6f};
    layers[2].primitives = {Primitive::Rect{{40, 110, 200, 180}, GREEN},
                            Primitive::Line{{40, 110}, {200, 180}, 4, BLACK, true}};
    layers[3].clip = RoundedClip{{150, 10, 230, 90}, 20};
    layers[3].primitives = {Primitive::Rect{{140, 0, 240, 100}, {1, 0.5f, 0, 1}}};
    expect_same_as_reference(*gpu, layers, {0, 0, 0, 0});
}


TEST_F(OpenGl, GlyphRunsEqualTheReference) {
    if (!std::filesystem::exists(DEJAVU)) GTEST_SKIP() << "no " << DEJAVU;
    std::ifstream in(DEJAVU, std::ios::binary);
    TestRun dark, light;
    dark.font = {std::make_shared<const std::vector<std::uint8_t>>(
                     std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}}),
                 7};
    light.font = dark.font;
    text::GlyphScaler scaler;
    float x = 0;
    for (char32_t c : std::u32string_view(U"Quillmere: glyphs, 0.25 px")) {
        const std::uint32_t id = scaler.glyph_for(dark.font, 0, c)->value_or(0);
        dark.glyphs.push_back({id, x, 0});
        light.glyphs.push_back({id, x + 0.3f, 0.6f});
        x += 8.7f;
    }
    for (TestRun* run : {&dark, &light}) {
        run->size = 18;
        run->line_top = -18;
        run->line_height = 18 * 1.3f;
    }
    dark.decorations = {{std::nullopt, 0, 3, x, 1}};
    light.color = Color{0.9f, 0.9f, 0.2f, 1};
    light.size = 14;
    light.line_top = -14;
    light.line_height = 14 * 1.3f;
    std::vector<Layer> layers(2);
    layers[0].primitives = {Primitive::Text{&dark, {10, 40}, BLACK, std::nullopt}};
    layers[1].primitives = {Primitive::Rect{{0, 100, 240, 192}, {0.05f, 0.05f, 0.1f, 1}},
                            Primitive::Text{&light, {12, 150}, WHITE, std::nullopt}};
    layers[1].paper = Rgb{0.05f, 0.05f, 0.1f};
    expect_same_as_reference(*gpu, layers);
}

// Hundreds of translucent primitives of every kind over each other, in two layers, one with a
// rounded clip: the back end's merged draws keep every overlap's order. Against the batches drawn
// one by one as they stand, byte for byte; against the reference, within its tolerance, where
// the stack is a few deep (deeper stacks add up each side's rounding).
TEST_F(OpenGl, OverlappingKindsDrawnInFewDrawsEqualTheBatchesAndTheReference) {
    const RasterImage image = checker(8);
    const auto scene = [&image](int count) {
        std::vector<Layer> layers(2);
        layers[1].clip = RoundedClip{{20, 20, 220, 170}, 24};
        for (int i = 0; i < count; ++i) {
            const float x = float((i * 37) % 220);
            const float y = float((i * 53) % 180);
            const Color c{float(i % 3) / 2, float(i % 5) / 4, float(i % 7) / 6,
                          0.35f + float(i % 4) / 8};
            Primitive p = Primitive::Rect{{x, y, x + 14, y + 6}, c};
            switch (i % 9) {
                case 1:
                    p = Primitive::RoundedRect{
                        Border::Solid, 1.5f, {x, y, x + 24, y + 14}, 4, 4, c};
                    break;
                case 2:
                    p = Primitive::RoundedRect{Border::Dashed, 1, {x, y, x + 20, y + 20}, 5, 3, c};
                    break;
                case 3:
                    p = Primitive::Shadow{{x, y, x + 20, y + 12}, c, 3, 4};
                    break;
                case 4:
                    p = Primitive::Line{{x, y}, {x + 20, y + 5}, 2, c, true};
                    break;
                case 5:
                    p = Primitive::Taper{{x, y}, {x + 15, y + 15}, 1, 4, c, true};
                    break;
                case 6:
                    p = Primitive::Highlight{c, {x, y}, {x + 25, y}, 6};
                    break;
                case 7:
                    p = Primitive::Image{&image, {x, y, x + 12, y + 12}};
                    break;
                case 8:
                    p = Primitive::Gradient{c, {1, 1, 1, 0.5f}, {x, y, x + 16, y + 16}, 3, 3};
                    break;
                default:
                    break;
            }
            layers[std::size_t(i % 2)].primitives.push_back(p);
        }
        return layers;
    };
    auto& backend = std::get<gl::Gpu>(gpu->backend());
    const std::vector<Layer> dense = scene(600);
    Renderer renderer = renderer_on(*gpu);
    backend.set_drawing(gl::Drawing::PerBatch);
    const auto batch_by_batch = draw_frame(*gpu, renderer, dense, W, H, WHITE);
    const std::size_t batches = backend.draws();
    backend.set_drawing(gl::Drawing::Planned);
    const auto planned = draw_frame(*gpu, renderer, dense, W, H, WHITE);
    EXPECT_TRUE(planned == batch_by_batch);
    EXPECT_LT(backend.draws(), batches);
    expect_same_as_reference(*gpu, scene(120));
}

// Kinds side by side that never overlap, as a page's text, boxes and pictures lie: a handful of
// draws, whatever the number of batches.
TEST_F(OpenGl, SideBySideKindsShareDraws) {
    const RasterImage a = checker(8), b = checker(4);
    Layer layer;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 3; ++column) {
            const float x = 4 + float(column) * 80, y = 4 + float(row) * 32;
            layer.primitives.push_back(Primitive::Rect{{x, y, x + 8, y + 8}, BLUE});
            layer.primitives.push_back(
                Primitive::RoundedRect{Border::Fill, 0, {x + 24, y, x + 32, y + 8}, 3, 3, RED});
            layer.primitives.push_back(
                Primitive::Image{(row + column) % 2 ? &a : &b, {x + 48, y, x + 56, y + 8}});
            layer.primitives.push_back(
                Primitive::Highlight{{1, 1, 0, 0.5f}, {x, y + 16}, {x + 32, y + 16}, 4});
        }
    }
    expect_same_as_reference(*gpu, {layer});
    Renderer on_gl = renderer_on(*gpu);
    (void)draw_frame(*gpu, on_gl, {&layer, 1}, W, H, WHITE);
    EXPECT_GE(on_gl.batches().size(), 50u);
    // The squares, the rounded boxes, each picture and the highlighter.
    EXPECT_EQ(std::get<gl::Gpu>(gpu->backend()).draws(), 5u);
}

// A row of controls as the ribbon lies, each clipping its own label and icon: a clip that cuts
// nothing costs no draw (the row draws as many as with only the cutting clips set), what a clip
// cuts keeps it, and the bytes are those of the batches drawn one by one.
TEST_F(OpenGl, ClipsThatCutNothingCostNoDrawsAndKeepTheBatchesBytes) {
    const RasterImage image = checker(8);
    const auto row = [&image](bool every_clip) {
        std::vector<Layer> layers;
        layers.emplace_back().primitives.push_back(
            Primitive::Rect{{0, 0, 240, 40}, {0.9f, 0.9f, 0.95f, 1}});
        for (int i = 0; i < 8; ++i) {
            const float x = 4 + float(i) * 29;
            // Every third label runs half a pixel past its control's right edge.
            const bool cut = i % 3 == 0;
            Layer& control = layers.emplace_back();
            if (every_clip || cut) control.scissor = Bounds{x, 6, x + 26, 30};
            if (i % 4 == 1)
                control.primitives.push_back(
                    Primitive::RoundedRect{Border::Fill, 0, {x + 2, 8, x + 24, 28}, 4, 4, BLUE});
            control.primitives.push_back(Primitive::Rect{{x + 2, 8, x + 10, 16}, {0, 0, 0, 0.6f}});
            control.primitives.push_back(Primitive::Image{&image, {x + 12, 8, x + 20, 16}});
            control.primitives.push_back(
                Primitive::Rect{{x + 2, 20, cut ? x + 26.5f : x + 24, 28}, {1, 0, 0, 0.7f}});
        }
        return layers;
    };
    auto& backend = std::get<gl::Gpu>(gpu->backend());
    Renderer renderer = renderer_on(*gpu);
    backend.set_drawing(gl::Drawing::Planned);
    (void)draw_frame(*gpu, renderer, row(false), W, H, WHITE);
    const std::size_t cutting_clips_only = backend.draws();
    const std::vector<Layer> clipped = row(true);
    const auto planned = draw_frame(*gpu, renderer, clipped, W, H, WHITE);
    EXPECT_EQ(backend.draws(), cutting_clips_only);
    backend.set_drawing(gl::Drawing::PerBatch);
    const auto batch_by_batch = draw_frame(*gpu, renderer, clipped, W, H, WHITE);
    EXPECT_GT(backend.draws(), cutting_clips_only);
    backend.set_drawing(gl::Drawing::Planned);
    EXPECT_TRUE(planned == batch_by_batch);
    expect_same_as_reference(*gpu, clipped, WHITE);
}

// Boxes the size of a pane, as the window's frame and page lie: their inner parts drawn apart
// from their rims (plainly, unblended where opaque, or not at all inside a border) give the
// bytes of every box shaded whole, over colour and over each other, clipped or not.
TEST_F(OpenGl, LargeBoxesDrawnInPartsEqualTheBatchesAndTheReference) {
    const Color dusk{0.2f, 0.1f, 0.4f, 1};
    const Color glass{0.9f, 0.6f, 0.1f, 0.45f};
    std::vector<Layer> layers(3);
    layers[0].primitives = {
        Primitive::Rect{{0, 0, 240, 60}, {0.3f, 0.6f, 0.3f, 1}},
        Primitive::Line{{0, 0}, {240, 192}, 5, BLACK, true},
        // Opaque, translucent, a border, elliptic corners, a gradient: each over the last.
        Primitive::RoundedRect{Border::Fill, 0, {4, 4, 236, 188}, 10, 10, dusk},
        Primitive::RoundedRect{Border::Fill, 0, {12.5f, 8.25f, 228.5f, 180.75f}, 6, 14, glass},
        Primitive::RoundedRect{Border::Solid, 3, {8, 6, 232, 186}, 9, 9, RED},
        Primitive::Gradient{WHITE, BLUE, {20, 20, 220, 170}, 4, 4},
        Primitive::Rect{{30, 30, 60, 60}, GREEN},
    };
    // Under a rounded clip, and in a scaled group.
    layers[1].clip = RoundedClip{{10, 10, 230, 182}, 30};
    layers[1].primitives = {
        Primitive::RoundedRect{Border::Fill, 0, {0, 0, 240, 192}, 12, 12, {1, 1, 1, 1}}};
    layers[2].group = GroupStyle{120, 96, 0.75f, 0};
    layers[2].primitives = {
        Primitive::RoundedRect{Border::Fill, 0, {0, 0, 240, 192}, 16, 16, {0, 0.5f, 1, 0.7f}}};
    Renderer renderer = renderer_on(*gpu);
    auto& backend = std::get<gl::Gpu>(gpu->backend());
    backend.set_drawing(gl::Drawing::PerBatch);
    const auto batch_by_batch = draw_frame(*gpu, renderer, layers, W, H, WHITE);
    const std::size_t batches = backend.draws();
    backend.set_drawing(gl::Drawing::Planned);
    const auto planned = draw_frame(*gpu, renderer, layers, W, H, WHITE);
    EXPECT_TRUE(planned == batch_by_batch);
    // The boxes were drawn in parts: more draws than batches.
    EXPECT_GT(backend.draws(), batches);
    expect_same_as_reference(*gpu, layers, WHITE);
}

// A frame past 16-bit vertex numbers, as a page of ink makes: the quads after the first 65,536
// vertices are drawn as themselves, not as the early quads their numbers would wrap to.
TEST_F(OpenGl, AFrameOfMoreVerticesThanSixteenBitsNumberEqualsTheReference) {
    std::vector<Layer> layers(1);
    auto& primitives = layers[0].primitives;
    // Early quads in the top half, many deep.
    for (int i = 0; i < 11'000; ++i) {
        const float x = float((i * 37) % 230), y = float((i * 53) % 80);
        primitives.push_back(
            Primitive::Rect{{x, y, x + 6, y + 6}, {float(i % 3) / 2, float(i % 5) / 4, 1, 0.5f}});
    }
    // The late ones only in the bottom half: ink strokes and boxes of other programs.
    for (int i = 0; i < 1'500; ++i) {
        const float x = float((i * 41) % 220), y = 100 + float((i * 29) % 80);
        if (i % 3 == 0) {
            primitives.push_back(Primitive::Taper{{x, y}, {x + 12, y + 6}, 1, 3, BLACK, true});
        } else if (i % 3 == 1) {
            primitives.push_back(Primitive::Line{{x, y}, {x + 10, y - 4}, 2, RED, true});
        } else {
            primitives.push_back(
                Primitive::RoundedRect{Border::Solid, 1, {x, y, x + 12, y + 9}, 3, 3, GREEN});
        }
    }
    Renderer on_gl = renderer_on(*gpu);
    auto& backend = std::get<gl::Gpu>(gpu->backend());
    backend.set_drawing(gl::Drawing::PerBatch);
    const auto batch_by_batch = draw_frame(*gpu, on_gl, layers, W, H, WHITE);
    ASSERT_GT(on_gl.vertices().size(), std::size_t{MAX_NARROW_VERTICES} + 6'000);
    backend.set_drawing(gl::Drawing::Planned);
    const auto planned = draw_frame(*gpu, on_gl, layers, W, H, WHITE);
    EXPECT_TRUE(planned == batch_by_batch);
    expect_same_as_reference(*gpu, layers);
    // The late half is drawn, not left white.
    const std::size_t row = std::size_t{W} * 4;
    EXPECT_NE(std::count(planned.begin() + std::ptrdiff_t(row * 100), planned.end(), 255),
              std::ptrdiff_t(planned.size() - row * 100));
}

TEST_F(OpenGl, StartsOnceDescribingTheDriver) {
    ::testing::internal::CaptureStderr();
    auto again = dual::Gpu::opengl(*testing::context());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(again) << again.error();
    const auto& backend = std::get<gl::Gpu>(again->backend());
    EXPECT_EQ(said, "Canvas GPU: " + backend.description() + "\n");
    EXPECT_TRUE(backend.description().starts_with("OpenGL ")) << backend.description();
    EXPECT_NE(backend.description().find(" (llvmpipe"), std::string::npos)
        << "Mesa draws on the CPU here: " << backend.description();
    // The second construction found the table filled.
    EXPECT_EQ(gl::FUNCTIONS.resolutions(), 1);
    EXPECT_GE(again->max_texture_dimension(), 2048u);
    EXPECT_EQ(std::get<gl::Gpu>(gpu->backend()).atlas_side(), 2048u);
}

TEST(OpenGlStart, ADriverLackingFramebufferObjectsIsRefusedWithTheDriversDescription) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
            setenv("MESA_EXTENSION_OVERRIDE",
                   "-GL_EXT_framebuffer_object -GL_ARB_framebuffer_object", 1);
            auto context = surface::headless({16, 16});
            if (!context) {
                std::fprintf(stderr, "no context: %s\n", context.error().c_str());
                std::_Exit(2);
            }
            auto made = dual::Gpu::opengl(**context);
            std::fprintf(stderr, "%s\n", made ? "started" : made.error().c_str());
            std::_Exit(made ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "Quillmere needs OpenGL 2.1, and this display driver has OpenGL 2\\.1 .*\\(llvmpipe.*\\)\\. "
        "Install the driver from your graphics card's maker\\. \\(OpenGL has no "
        "GL_EXT_framebuffer_object\\)");
}

TEST(OpenGlStart, EntryPointsFallBackToTheCoreNameOfAnExtensionFunction) {
    const auto find = [](const char* name) -> void* {
        static int core = 0;
        return std::string_view(name) == "glGenFramebuffers" ? &core : nullptr;
    };
    EXPECT_NE(gl::address(find, "glGenFramebuffersEXT"), nullptr);
    EXPECT_EQ(gl::address(find, "glBlitFramebufferEXT"), nullptr);
    const auto missing = gl::Functions::resolve([](const char* name) -> void* {
        static int any = 0;
        return std::string_view(name) == "glBlendFuncSeparate" ? nullptr : &any;
    });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "OpenGL has no glBlendFuncSeparate");
}

TEST(OpenGlStart, CallsBeforeTheTableIsFilledStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(gl::FUNCTIONS.get(), "OpenGL is loaded");
}

TEST_F(OpenGl, TargetsAreCompleteOrSayWhyNot) {
    auto empty = gl::Target::create({0, 0}, GL_NEAREST);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().starts_with("Framebuffer incomplete: 8cd")) << empty.error();
    auto target = gl::Target::create({3, 2}, GL_NEAREST);
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(target->size(), (std::array<std::uint32_t, 2>{3, 2}));
    EXPECT_EQ(target->read().size(), 24u);
}

TEST_F(OpenGl, AnAtlasTheDriverCannotMakeLeavesTheOldOne) {
    auto atlas = gpu->atlas_texture();
    const std::uint32_t side = atlas->side();
    const std::uint32_t beyond = 2 * gpu->max_texture_dimension();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(atlas->grow(beyond));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("No glyph atlas " + std::to_string(beyond) +
                                 " pixels square: OpenGL error 0x"))
        << said;
    EXPECT_EQ(atlas->side(), side);
    ASSERT_TRUE(atlas->grow(2 * side));
    EXPECT_EQ(atlas->side(), 2 * side);
}

// The glyph atlas's two textures, used in turn. Paths stand for glyphs here: each distinct one
// is rasterised once and written into the atlas.
class AtlasTextures : public ::testing::Test {
  protected:
    void start(gl::AtlasTurns turns) {
        if (testing::context() == nullptr) GTEST_FAIL() << "no OpenGL context without a window";
        auto made = dual::Gpu::opengl(*testing::context(), turns);
        ASSERT_TRUE(made) << made.error();
        gpu.emplace(std::move(*made));
    }
    gl::Gpu& backend() { return std::get<gl::Gpu>(gpu->backend()); }

    // A triangle of `size` points whose shape differs with `i`, kept for the frames to come.
    Primitive triangle(int i, float x, float y, float size, Color colour) {
        const float tip = size * float(10 + i % 7) / 16;
        shapes.push_back("M 0 0 L " + std::to_string(size) + " " + std::to_string(i % 5) +
                         " L " + std::to_string(tip) + " " + std::to_string(size) + " Z");
        return Primitive::Path{PathMode::Fill, 0, shapes.back(), {x, y}, colour, colour};
    }

    std::optional<dual::Gpu> gpu;
    std::deque<std::string> shapes;
};

class AtlasTurns : public AtlasTextures, public ::testing::WithParamInterface<gl::AtlasTurns> {
  protected:
    void SetUp() override { start(GetParam()); }
};

// The stored bytes of `box` (x, y, width, height) of the texture named `texture`, rows as
// written into it.
std::vector<std::uint8_t> texels(std::uint32_t texture, std::array<std::uint32_t, 4> box) {
    const auto& f = gl::gl();
    GLuint framebuffer = 0;
    f.glGenFramebuffersEXT(1, &framebuffer);
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    f.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                texture, 0);
    std::vector<std::uint8_t> out(std::size_t{box[2]} * box[3] * 4);
    f.glReadPixels(GLint(box[0]), GLint(box[1]), GLsizei(box[2]), GLsizei(box[3]), GL_RGBA,
                   GL_UNSIGNED_BYTE, out.data());
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    f.glDeleteFramebuffersEXT(1, &framebuffer);
    return out;
}

// Frames that add glyphs, draw again what they hold, and outgrow the atlas: each equals the
// reference's, whichever texture it was drawn from.
TEST_P(AtlasTurns, GlyphsWrittenOverFramesAndAGrowthShowFromEitherTexture) {
    constexpr std::uint32_t SIDE = 768;
    dual::Gpu reference = dual::Gpu::reference(gpu->max_texture_dimension());
    Renderer on_reference = renderer_on(reference);
    Renderer on_gl = renderer_on(*gpu);
    std::vector<Layer> layers(2);
    layers[0].primitives = {Primitive::Rect{{0, 0, 768, 60}, {0.2f, 0.3f, 0.4f, 1}}};
    const auto add_glyphs = [&](int from) {
        for (int i = from; i < from + 4; ++i) {
            layers[0].primitives.push_back(
                triangle(i, 10 + 60.0f * float(i), 10 + 7.0f * float(i % 3), 40, BLACK));
        }
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint32_t side;
    };
    const Step steps[] = {
        {"first glyphs", [&] { add_glyphs(0); }, 2048},
        {"more glyphs", [&] { add_glyphs(4); }, 2048},
        {"nothing new", [] {}, 2048},
        // Six of 700 px: four fit in 2048 square, so the atlas grows.
        {"glyphs past the atlas",
         [&] {
             for (int i = 0; i < 6; ++i) {
                 layers[1].primitives.push_back(triangle(100 + i, 20 + 6.0f * float(i), 62, 700,
                                                         {0.1f * float(i), 0.2f, 0.6f, 0.3f}));
             }
         },
         4096},
        {"nothing new after growing", [] {}, 4096},
        {"glyphs after growing", [&] { add_glyphs(8); }, 4096},
    };
    std::vector<std::uint32_t> sampled;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const auto want = draw_frame(reference, on_reference, layers, SIDE, SIDE, WHITE);
        const auto got = draw_frame(*gpu, on_gl, layers, SIDE, SIDE, WHITE);
        expect_close(got, want, SIDE);
        EXPECT_EQ(on_gl.atlas_side(), step.side);
        EXPECT_EQ(backend().atlas_side(), step.side);
        const auto state = backend().atlas_state();
        sampled.push_back(state.sampled);
        if (GetParam() == gl::AtlasTurns::One) {
            EXPECT_EQ(state.textures[1], 0u);
            EXPECT_EQ(state.sampled, state.textures[0]);
        } else {
            EXPECT_NE(state.textures[1], 0u);
            // Nothing waits for the other texture: it took every glyph at its last turn.
            EXPECT_EQ(state.written, state.textures[0] + state.textures[1] - state.sampled);
        }
    }
    if (GetParam() == gl::AtlasTurns::Two) {
        // Frame by frame the textures take turns (a growth makes both anew).
        for (std::size_t i : {1, 2, 4, 5}) EXPECT_NE(sampled[i], sampled[i - 1]) << i;
    }
}

// A glyph written while a frame is drawn goes into the texture the next frame samples, not the
// one the frame drawn reads; by the frame after next both textures hold it.
TEST_F(AtlasTextures, AGlyphWrittenMissesTheDrawnFramesTextureAndIsInBothByTheFrameAfterNext) {
    ASSERT_NO_FATAL_FAILURE(start(gl::AtlasTurns::Two));
    Renderer renderer = renderer_on(*gpu);
    const std::vector<Layer> layers{layer_of({triangle(0, 10, 10, 40, BLACK)})};
    const auto frame = [&] { return draw_frame(*gpu, renderer, layers, W, H, WHITE); };
    frame();
    const auto drawn = backend().atlas_state();

    const std::array<std::uint32_t, 4> box{2040, 2041, 3, 2};
    const std::vector<std::uint8_t> glyph{9,  8,  7,  255, 10, 20, 30, 40, 50, 60, 70, 80,
                                          90, 91, 92, 93,  1,  2,  3,  4,  5,  6,  7,  8};
    gpu->atlas_texture()->write_atlas(box[0], box[1], box[2], box[3], glyph);
    const auto written = backend().atlas_state();
    EXPECT_NE(written.written, drawn.sampled);
    EXPECT_EQ(texels(written.written, box), glyph);
    EXPECT_NE(texels(drawn.sampled, box), glyph);
    EXPECT_GE(written.pending, 1u);

    frame();
    EXPECT_EQ(backend().atlas_state().sampled, written.written);
    frame();
    const auto after = backend().atlas_state();
    EXPECT_EQ(after.sampled, drawn.sampled);
    EXPECT_EQ(after.pending, 0u);
    for (std::uint32_t texture : after.textures) EXPECT_EQ(texels(texture, box), glyph);
}

// Glyphs written while a large frame drawn from the atlas is still being rasterised: with one
// texture each round waits for the frame; in turn, the thread never blocks (counted as its
// voluntary context switches).
TEST_P(AtlasTurns, GlyphWritesWhileALargeFrameIsDrawnWaitOnlyOnOneTexture) {
    constexpr std::uint32_t SIDE = 2048;
    constexpr std::uint32_t GLYPH = 24;
    Renderer renderer = renderer_on(*gpu);
    std::vector<Layer> layers(8);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (std::uint32_t y = 0; y < SIDE; y += 64) {
            for (std::uint32_t x = 0; x < SIDE; x += 64) {
                layers[i].primitives.push_back(Primitive::Path{
                    PathMode::Fill, 0, "M 0 0 h 60 v 60 h -60 Z", {float(x + i), float(y + i)},
                    {0.1f, 0.2f, 0.5f, 0.2f}, {0.5f, 0.2f, 0.1f, 0.2f}});
            }
        }
    }
    ASSERT_TRUE(renderer.frame(layers, SIDE, SIDE));
    auto target = Renderer::target(*gpu, {SIDE, SIDE});
    ASSERT_TRUE(target);
    const auto draw = [&] {
        gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target,
                    {SIDE, SIDE}, WHITE, renderer.images());
    };
    const auto flush = reinterpret_cast<void (*)()>(testing::context()->address("glFlush"));
    const auto atlas = gpu->atlas_texture();
    const std::vector<std::uint8_t> glyph(std::size_t{GLYPH} * GLYPH * 4, 128);
    constexpr int ROUNDS = 3;
    int rounds_blocked = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        draw();
        (void)target->read();  // the frame before: drawn
        draw();
        flush();  // this one: being drawn
        const std::uint64_t before = base::os::this_thread_waits();
        for (std::uint32_t i = 0; i < 8; ++i) {
            atlas->write_atlas(i * (GLYPH + 1), SIDE - GLYPH - 1, GLYPH, GLYPH, glyph);
        }
        if (base::os::this_thread_waits() > before) ++rounds_blocked;
        (void)target->read();
    }
    // One texture waits for the frame drawn from it (most rounds, unless the driver finished the
    // frame first); the texture in turn never does.
    if (GetParam() == gl::AtlasTurns::One) {
        EXPECT_GT(rounds_blocked, 0);
    } else {
        EXPECT_EQ(rounds_blocked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Atlas, AtlasTurns,
                         ::testing::Values(gl::AtlasTurns::Two, gl::AtlasTurns::One),
                         [](const auto& turns) {
                             return turns.param == gl::AtlasTurns::Two ? "Two" : "One";
                         });

// Draws one frame over the whole context size and presents it; the default framebuffer's bytes
// (rows bottom-up, as OpenGL reads them).
std::vector<std::uint8_t> presented(dual::Gpu& gpu, const std::vector<Layer>& layers, Color clear,
                                    bool translucent, std::vector<std::uint8_t>* drawn = nullptr) {
    const auto [w, h] = testing::CONTEXT_SIZE;
    Renderer renderer = renderer_on(gpu);
    EXPECT_TRUE(renderer.frame(layers, w, h));
    auto target = Renderer::target(gpu, {w, h});
    EXPECT_TRUE(target);
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, {w, h},
               clear, renderer.images());
    if (drawn != nullptr) *drawn = target->read();
    Renderer::present(gpu, *target, translucent);
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    gl::gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl::gl().glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::array<int, 4> at(const std::vector<std::uint8_t>& upward, std::uint32_t x, std::uint32_t y) {
    const auto [w, h] = testing::CONTEXT_SIZE;
    const std::uint8_t* p = &upward[(std::size_t{h - 1 - y} * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(OpenGl, AnOpaqueFrameIsShownByteForByte) {
    std::vector<Layer> layers(1);
    layers[0].primitives = {Primitive::Rect{{0, 0, 64, 64}, {0.2158605f, 0.2158605f, 0.2158605f, 1}},
                            Primitive::RoundedRect{Border::Dashed, 2, {70, 20, 200, 90}, 0, 0,
                                                   RED}};
    std::vector<std::uint8_t> drawn;
    const auto shown = presented(*gpu, layers, {0.5f, 0.5f, 0.5f, 1}, false, &drawn);
    const auto [w, h] = testing::CONTEXT_SIZE;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* d = &drawn[(std::size_t{y} * w + x) * 4];
            ASSERT_EQ(at(shown, x, y), (std::array<int, 4>{d[0], d[1], d[2], d[3]}))
                << x << ", " << y;
        }
    }
    // Mid-grey: linear 0.2158605 is stored as 128.
    EXPECT_EQ(at(shown, 10, 10), (std::array<int, 4>{128, 128, 128, 255}));
}

// Every byte value of every channel, as the target stores it, reaches the window unchanged, over
// the whole target or a region of it (the rest keeps what it held); the target is decoded as
// before wherever it is drawn from afterwards.
TEST_F(OpenGl, EveryStoredByteOfAnOpaqueFrameReachesTheWindowAsItIs) {
    const auto [w, h] = testing::CONTEXT_SIZE;
    std::vector<std::uint8_t> stored(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &stored[(std::size_t{y} * w + x) * 4];
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x ^ y);
            p[3] = std::uint8_t(255 - x);
        }
    }
    auto target = Renderer::target(*gpu, {w, h});
    ASSERT_TRUE(target);
    const auto& f = gl::gl();
    f.glBindTexture(GL_TEXTURE_2D, std::get<gl::Target>(target->backend).image().texture());
    f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE,
                      stored.data());
    const auto shown_now = [&] {
        std::vector<std::uint8_t> out(stored.size());
        f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        f.glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    };
    Renderer::present(*gpu, *target, true);
    const auto translucent_before = shown_now();

    struct Case {
        const char* what;
        std::optional<Scissor> region;
    };
    const Case cases[] = {
        {"the whole frame", std::nullopt},
        {"a region", Scissor{13, 7, 100, 50}},
        {"the last pixel", Scissor{w - 1, h - 1, 1, 1}},
    };
    for (const Case& c : cases) {
        f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        f.glClearColor(1, 0, 0, 1);
        f.glClear(GL_COLOR_BUFFER_BIT);
        gpu->present(*target, false, c.region);
        const auto shown = shown_now();
        const Scissor in = c.region.value_or(Scissor{0, 0, w, h});
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const bool inside =
                    x >= in.x && x < in.x + in.width && y >= in.y && y < in.y + in.height;
                // Stored and read rows both run bottom-up; the region's top-down.
                const std::uint32_t row = h - 1 - y;
                const std::uint8_t* d = &stored[(std::size_t{row} * w + x) * 4];
                const std::array<int, 4> want =
                    inside ? std::array<int, 4>{d[0], d[1], d[2], d[3]}
                           : std::array<int, 4>{255, 0, 0, 255};
                ASSERT_EQ(at(shown, x, y), want) << c.what << " at " << x << ", " << y;
            }
        }
    }
    Renderer::present(*gpu, *target, true);
    EXPECT_EQ(shown_now(), translucent_before) << "the target is decoded again after a copy";
}

TEST_F(OpenGl, ATranslucentFrameIsShownPremultipliedInSrgb) {
    std::vector<Layer> layers(1);
    layers[0].primitives = {Primitive::Rect{{0, 0, 32, 32}, {0.5f, 0.5f, 0.5f, 0.5f}},
                            Primitive::Rect{{32, 0, 64, 32}, {0.002f, 0.002f, 0.002f, 1}},
                            Primitive::Rect{{64, 0, 96, 32}, WHITE},
                            Primitive::Rect{{96, 0, 128, 32}, {1, 0.2f, 0.1f, 0.25f}}};
    const auto shown = presented(*gpu, layers, {0, 0, 0, 0}, true);
    const auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
        for (int i = 0; i < 4; ++i) {
            if (std::abs(got[i] - want[i]) > 1) return false;
        }
        return true;
    };
    // (0.5, 0.5, 0.5) at half alpha is (0.25, 0.25, 0.25, 0.5) premultiplied: 0.3676785 · 255.
    EXPECT_PRED2(near, at(shown, 10, 10), (std::array<int, 4>{94, 94, 94, 128}));
    // The linear segment of the encoding: 0.02584 · 255.
    EXPECT_PRED2(near, at(shown, 40, 10), (std::array<int, 4>{7, 7, 7, 255}));
    EXPECT_EQ(at(shown, 70, 10), (std::array<int, 4>{255, 255, 255, 255}));
    // Where nothing was drawn alpha is 0, and so is everything else.
    EXPECT_EQ(at(shown, 200, 200), (std::array<int, 4>{0, 0, 0, 0}));
    // Red at a quarter: straight (1, 0.2, 0.1) encoded, times 0.25.
    EXPECT_PRED2(near, at(shown, 100, 10), (std::array<int, 4>{64, 31, 22, 64}));
}

}  // namespace
}  // namespace draw::render

namespace draw::render {
namespace {

TEST_F(OpenGl, AOnePixelFrameConvertsItsOneTexel) {
    Renderer renderer = renderer_on(*gpu);
    std::vector<Layer> layers(1);
    layers[0].primitives = {Primitive::Rect{{0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}}};
    ASSERT_TRUE(renderer.frame(layers, 1, 1));
    auto target = Renderer::target(*gpu, {1, 1});
    ASSERT_TRUE(target);
    gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, {1, 1},
                {0, 0, 0, 0}, renderer.images());
    // The window's other pixels keep what they held: clear them to a colour the frame lacks.
    gl::gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl::gl().glClearColor(1, 0, 0, 1);
    gl::gl().glClear(GL_COLOR_BUFFER_BIT);
    Renderer::present(*gpu, *target, true);
    std::uint8_t shown[8];
    gl::gl().glReadPixels(0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shown[i], 94, 1) << i;
    EXPECT_NEAR(shown[3], 128, 1);
    EXPECT_EQ(shown[4], 255) << "only the target's one pixel is drawn";
    EXPECT_EQ(shown[5], 0);
}

}  // namespace
}  // namespace draw::render

namespace draw::render {
namespace {

TEST_F(OpenGl, ShaderFailuresCarryTheDriversLog) {
    struct Case {
        const char* what;
        std::string_view source;
        const char* begins;
    };
    const Case cases[] = {
        {"a stage that does not compile", "void main() { gl_FragColor = undefined_name; }",
         "Compiling a shader failed: "},
        {"stages that do not link",
         "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#else\nvarying float v;\n"
         "void main() { gl_FragColor = vec4(v); }\n#endif\n",
         "Linking a shader failed: "},
    };
    const std::array<const char*, 1> attributes{"position"};
    for (const Case& c : cases) {
        const auto made = gl::program(c.source, attributes);
        ASSERT_FALSE(made) << c.what;
        EXPECT_TRUE(made.error().starts_with(c.begins)) << c.what << ": " << made.error();
        EXPECT_GT(made.error().size(), std::string_view(c.begins).size()) << "with the log";
        EXPECT_NE(made.error().back(), '\0');
    }
    EXPECT_TRUE(gl::program(gl::TRANSLUCENT_SOURCE, attributes));
}

TEST_F(OpenGl, ProgramErrorsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(gl::compile(GL_VERTEX_SHADER, std::string_view("void\0main", 9)),
                 "The shader has no NUL");
    // A frame target of another back end.
    EXPECT_DEATH(
        {
            dual::Gpu reference = dual::Gpu::reference(4096);
            auto target = Renderer::target(*gpu, {4, 4});
            Renderer::present(reference, *target, false);
        },
        "Frames are drawn into the renderer's backend's targets");
}

}  // namespace
}  // namespace draw::render

namespace draw::render {
namespace {

TEST_F(OpenGl, AnImageTheDriverCannotMakeDrawsNothingAndSaysSo) {
    auto uploader = gpu->image_uploader();
    const std::uint32_t wide = gpu->max_texture_dimension() + 1;
    auto image = RasterImage::premultiplied(wide, 1, std::vector<std::uint8_t>(wide * 4, 255));
    ASSERT_TRUE(image);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(uploader->create_image_texture(*image), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("No image texture: OpenGL error 0x")) << said;
    // One the driver can make.
    const RasterImage fits = checker(4);
    EXPECT_NE(uploader->create_image_texture(fits), nullptr);
}

}  // namespace
}  // namespace draw::render
