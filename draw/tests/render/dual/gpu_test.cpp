// Back-end dispatch and the frame order every back end shares, on the reference back end.

#include "draw/render/dual/gpu.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "draw/render/renderer.hpp"
#include "draw/tests/support/vertices.hpp"

namespace draw::render::dual {
namespace {

using testing::quad;
using Bytes = std::array<std::uint8_t, 4>;

// Side in pixels of the square target; the quads and the default scissor use it too, so "the whole
// target" means the same in each.
constexpr std::uint32_t SIZE = 16;

// Members are built in the order they are declared. The target comes from `gpu`, so `gpu` has to
// stay above it. The image cache starts empty: a test that draws an image must put it there first.
struct Fixture {
    Gpu gpu = Gpu::reference(4096);
    Target target = gpu.target({SIZE, SIZE}).value();
    ImageCache images;

    Fixture() {
        // The white texel every solid quad samples.
        const std::vector<std::uint8_t> white{255, 255, 255, 255};
        gpu.write_atlas({0, 0}, {1, 1}, white);
    }
    reference::Gpu& backend() { return std::get<reference::Gpu>(gpu.backend()); }
    // Gives the stored bytes as red, green, blue, alpha. They are encoded, not linear: a linear
    // 0.5 reads back as 188.
    Bytes pixel(std::uint32_t x, std::uint32_t y) const {
        return std::get<reference::Target>(target.backend).image.at(x, y);
    }
    // The centre of texel (0, 0), half a texel in from the atlas corner. All corners of a quad get
    // the same place, so each of its pixels samples that one white texel and shows the plain
    // vertex colour.
    std::array<float, 4> white_uv() const {
        const float t = 0.5f / static_cast<float>(gpu.atlas_texture()->side());
        return {t, t, t, t};
    }
};

// The vertex range is half open: 0 to 6 is one quad of two triangles. The scissor is the whole
// target unless a test changes it afterwards.
Batch batch(BatchKind kind, std::uint64_t key, std::uint32_t first, std::uint32_t end) {
    return Batch{kind, key, first, end, Scissor{0, 0, SIZE, SIZE}};
}

// A frame of one group drawing `colour` over the whole target, composited at half opacity.
struct OneGroup {
    std::vector<Vertex> vertices;
    std::vector<Group> groups;
    std::vector<Batch> batches;

    // Vertices 0 to 5 are the group's content and 6 to 11 the quad that composites it. The group's
    // own batch and the frame's layer batch index the same list, so both ranges depend on the
    // order of appending here.
    OneGroup(const Fixture& f, Color colour) {
        vertices = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, colour, f.white_uv());
        // Half opacity in premultiplied form: all four channels are 0.5, not alpha alone. The
        // texture coordinates 0 to 1 take in the whole group target.
        const auto layer =
            quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1});
        vertices.insert(vertices.end(), layer.begin(), layer.end());
        groups.push_back(Group{{batch(BatchKind::Atlas, 0, 0, 6)}, GroupStyle{0, 0, 0.5f, 0}});
        // The key of a layer batch is the index of its group in `groups`, here the first.
        batches.push_back(batch(BatchKind::Layer, 0, 6, 12));
    }
    Frame frame() const { return {vertices, groups, batches}; }
};

TEST(Dispatch, ALayerBatchCompositesTheGroupDrawnInTheSameFrame) {
    Fixture f;
    const Color white{1, 1, 1, 1};
    // The temporary `OneGroup` lives until the end of this whole statement, so its vectors are
    // still there while the frame is submitted.
    f.gpu.submit(OneGroup(f, {1, 0, 0, 1}).frame(), f.target, {SIZE, SIZE}, white, f.images);
    // Red at half opacity, premultiplied, over white: 0.5 linear green and blue, stored as 188.
    EXPECT_EQ(f.pixel(3, 9), (Bytes{255, 188, 188, 255}));
    // The next frame's group is drawn before it is composited, not a frame late.
    f.gpu.submit(OneGroup(f, {0, 0, 1, 1}).frame(), f.target, {SIZE, SIZE}, white, f.images);
    // Had the layer batch sampled the group target before this frame's group was drawn, the first
    // frame's red would show here as 255, 188, 188.
    EXPECT_EQ(f.pixel(3, 9), (Bytes{188, 188, 255, 255}));
}

TEST(Dispatch, GroupTargetsFollowTheFrameSize) {
    Fixture f;
    OneGroup two(f, {1, 0, 0, 1});
    // The second group repeats the first, vertex range and all. Only its index differs, and that
    // is enough to need a target of its own.
    two.groups.push_back(two.groups.front());
    two.batches.push_back(batch(BatchKind::Layer, 1, 6, 12));
    f.gpu.submit(two.frame(), f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    ASSERT_EQ(f.backend().group_targets().size(), 2u);

    // A frame without groups draws one pass; the group targets stay, contents and all.
    const auto plain = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {0, 1, 0, 1}, f.white_uv());
    const std::vector<Batch> one{batch(BatchKind::Atlas, 0, 0, 6)};
    f.gpu.submit({plain, {}, one}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(0, 0), (Bytes{0, 255, 0, 255}));
    ASSERT_EQ(f.backend().group_targets().size(), 2u);
    // The target holds the group's content at full strength, opaque red. The half opacity comes in
    // only when the layer quad composites it.
    EXPECT_EQ(f.backend().group_targets()[1].at(5, 5), (Bytes{255, 0, 0, 255}));

    // The first frame after a resize makes new ones of the new size, as many as it needs.
    Target small = f.gpu.target({8, 8}).value();
    OneGroup resized(f, {1, 0, 0, 1});
    // The count falls from two to one, so the old targets were replaced and not added to. Only
    // sizes are checked from here on, no pixels.
    f.gpu.submit(resized.frame(), small, {8, 8}, {0, 0, 0, 1}, f.images);
    ASSERT_EQ(f.backend().group_targets().size(), 1u);
    EXPECT_EQ(f.backend().group_targets()[0].size(), (std::array<std::uint32_t, 2>{8, 8}));
    EXPECT_EQ(small.size(), (std::array<std::uint32_t, 2>{8, 8}));
}

TEST(Dispatch, AnEmptyFrameStillClearsTheTarget) {
    Fixture f;
    // Something must be on the target first, or a clear that never ran could go unnoticed.
    f.gpu.submit(OneGroup(f, {1, 0, 0, 1}).frame(), f.target, {SIZE, SIZE}, {1, 1, 1, 1}, f.images);
    // The clear colour is linear like the vertex colours, so 0.5 is stored as 188.
    f.gpu.submit({}, f.target, {SIZE, SIZE}, {0.5f, 0.5f, 0.5f, 1}, f.images);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            // An assertion and not an expectation: the first wrong pixel ends the test instead of
            // reporting up to 256 of them.
            ASSERT_EQ(f.pixel(x, y), (Bytes{188, 188, 188, 255})) << x << ", " << y;
        }
    }
}

TEST(Dispatch, BatchesDrawTheirVertexRangeWithinTheirScissor) {
    Fixture f;
    auto vertices = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {1, 0, 0, 1}, f.white_uv());
    const auto blue = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {0, 0, 1, 1}, f.white_uv());
    vertices.insert(vertices.end(), blue.begin(), blue.end());
    // Red is vertices 0 to 5, blue 6 to 11. The second batch is empty (6 to 6) and the last runs
    // backwards (12 to 6). Both have the full scissor, so if either drew the blue quad, pixel (2,
    // 2) would not stay red.
    std::vector<Batch> batches{batch(BatchKind::Atlas, 0, 0, 6), batch(BatchKind::Atlas, 0, 6, 6),
                               batch(BatchKind::Atlas, 0, 6, 12),
                               batch(BatchKind::Atlas, 0, 12, 6)};
    // Columns 4 to 7: x 4 and width 4, the right edge exclusive. Pixel 5 therefore turns blue
    // while pixel 8 stays red.
    batches[2].scissor = Scissor{4, 0, 4, SIZE};
    f.gpu.submit({vertices, {}, batches}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(2, 2), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(f.pixel(5, 2), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(f.pixel(8, 2), (Bytes{255, 0, 0, 255}));
}

TEST(Dispatch, AtlasWritesAreWhatAtlasBatchesSample) {
    Fixture f;
    // Two rows of two texels: red and green, then blue and a white one with alpha 0. That last one
    // has full colour bytes, so a black pixel shows that its colour is dropped along with its
    // alpha.
    const std::vector<std::uint8_t> block{255, 0, 0,   255, 0,   255, 0,   255,
                                          0,   0, 255, 255, 255, 255, 255, 0};
    f.gpu.write_atlas({10, 20}, {2, 2}, block);
    const float side = static_cast<float>(f.gpu.atlas_texture()->side());
    // Texels 10 to 12 by 20 to 22 land on two by two pixels, one texel a pixel. The centre of
    // pixel 0 samples 10.5, the centre of a texel, so no neighbour mixes in.
    const auto vertices =
        quad(SIZE, SIZE, {0, 0, 2, 2}, {1, 1, 1, 1}, {10 / side, 20 / side, 12 / side, 22 / side});
    const std::vector<Batch> batches{batch(BatchKind::Atlas, 0, 0, 6)};
    f.gpu.submit({vertices, {}, batches}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(f.pixel(1, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(f.pixel(0, 1), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(f.pixel(1, 1), (Bytes{0, 0, 0, 255}));  // transparent texel: nothing drawn
}

// Hands the image cache a texture of its choosing.
struct Uploader final : ImageUploader {
    // Has to be set before the cache asks for a texture: calling an empty `std::function` throws.
    std::function<std::unique_ptr<ImageTexture>(const RasterImage&)> make;
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage& image) override {
        return make(image);
    }
};

// A texture that is not null but belongs to no back end, which is a different case from a texture
// that could not be made.
struct Foreign final : ImageTexture {};

// Both texels are the same opaque blue, so the result does not depend on where between them a
// pixel samples.
RasterImage tiny_image() {
    return RasterImage::premultiplied(2, 1, {0, 0, 255, 255, 0, 0, 255, 255}).value();
}

TEST(Dispatch, ImageBatchesDrawTheCachedTexture) {
    Fixture f;
    const RasterImage image = tiny_image();
    // Comes before the submit because the batch finds its texture in the cache by the image's id.
    ASSERT_TRUE(f.images.ensure(image, FrameImages{}, 4096, *f.gpu.image_uploader()).has_value());
    const auto vertices = quad(SIZE, SIZE, {0, 0, 4, 4}, {1, 1, 1, 1}, {0, 0, 1, 1});
    const std::vector<Batch> batches{batch(BatchKind::Image, image.id(), 0, 6)};
    f.gpu.submit({vertices, {}, batches}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(1, 1), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(f.pixel(5, 1), (Bytes{0, 0, 0, 255}));

    // An entry whose texture could not be made draws nothing, and the frame goes on.
    ImageCache failed;
    Uploader none;
    none.make = [](const RasterImage&) { return nullptr; };
    const RasterImage other = tiny_image();
    ASSERT_TRUE(failed.ensure(other, FrameImages{}, 4096, none).has_value());
    const std::vector<Batch> both{batch(BatchKind::Image, other.id(), 0, 6)};
    // The batch has real vertices over pixel (1, 1) and the clear is green, so anything drawn in
    // place of the absent texture would change the pixel.
    f.gpu.submit({vertices, {}, both}, f.target, {SIZE, SIZE}, {0, 1, 0, 1}, failed);
    EXPECT_EQ(f.pixel(1, 1), (Bytes{0, 255, 0, 255}));
}

TEST(DispatchDeathTest, ProgramErrorsStopTheProgram) {
    // In this style each death test runs the test program anew in a child process instead of going
    // on from a fork, so the fixture is built again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Fixture f;
    // Even a batch that draws nothing binds its texture: a missing image stops the program.
    const std::vector<Batch> missing{batch(BatchKind::Image, 12345, 0, 0)};
    EXPECT_DEATH(f.gpu.submit({{}, {}, missing}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images),
                 "no entry found for key");

    Uploader foreign;
    foreign.make = [](const RasterImage&) { return std::make_unique<Foreign>(); };
    const RasterImage image = tiny_image();
    ASSERT_TRUE(f.images.ensure(image, FrameImages{}, 4096, foreign).has_value());
    // Zero vertices once more: the program has to stop at binding the texture, not at drawing with
    // it.
    const std::vector<Batch> other{batch(BatchKind::Image, image.id(), 0, 0)};
    EXPECT_DEATH(f.gpu.submit({{}, {}, other}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images),
                 "internal error: entered unreachable code: Images belong to the renderer's "
                 "backend");

    // The frame has no groups at all, so index 3 names nothing to composite.
    const std::vector<Batch> layer{batch(BatchKind::Layer, 3, 0, 0)};
    EXPECT_DEATH(f.gpu.submit({{}, {}, layer}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images),
                 "a layer batch composites one of the frame's group targets");
}

// Frames built by the renderer: each grouped layer of its own style is one group.
TEST(Dispatch, BuiltFramesKeepAndRenewTheirGroupTargets) {
    Gpu gpu = Gpu::reference(4096);
    // The renderer shares the back end's atlas and uploader, so the glyphs, white texel and images
    // it refers to are those the back end samples.
    Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    renderer.clear_glyph_cache();
    const auto layer = [](Bounds rect, Color colour, std::optional<GroupStyle> group) {
        Layer out;
        out.primitives = {Primitive::Rect{rect, colour}};
        out.group = group;
        return out;
    };
    // A failed assertion in here returns from the lambda only; the test body goes on to its next
    // check.
    const auto draw = [&](const std::vector<Layer>& layers, Target& target) {
        const auto size = target.size();
        ASSERT_TRUE(renderer.frame(layers, size[0], size[1]).has_value());
        gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, target, size,
                   {1, 1, 1, 1}, renderer.images());
    };
    // Held by reference, so the checks below see the list as each submit leaves it.
    const auto& group_targets = std::get<reference::Gpu>(gpu.backend()).group_targets();
    Target big = gpu.target({64, 32}).value();
    Target small = gpu.target({32, 32}).value();
    const auto pixel = [](const Target& target, std::uint32_t x, std::uint32_t y) {
        return std::get<reference::Target>(target.backend).image.at(x, y);
    };

    // The opacities differ, so the renderer makes two groups. Black at a quarter over white leaves
    // 0.75 linear, stored as 225. Pixel (24, 8) lies in the gap between the rectangles.
    draw({layer({0, 0, 16, 16}, {0, 0, 0, 1}, GroupStyle{0, 0, 0.5f, 0}),
          layer({32, 0, 48, 16}, {0, 0, 0, 1}, GroupStyle{0, 0, 0.25f, 0})},
         big);
    ASSERT_EQ(renderer.groups().size(), 2u);
    EXPECT_EQ(group_targets.size(), 2u);
    EXPECT_EQ(pixel(big, 8, 8), (Bytes{188, 188, 188, 255}));   // half black over white
    EXPECT_EQ(pixel(big, 40, 8), (Bytes{225, 225, 225, 255}));  // a quarter
    EXPECT_EQ(pixel(big, 24, 8), (Bytes{255, 255, 255, 255}));

    // Same size, no groups: one pass, the two group targets stay.
    draw({layer({0, 0, 8, 8}, {0, 0, 0, 1}, std::nullopt)}, big);
    EXPECT_EQ(group_targets.size(), 2u);
    EXPECT_EQ(pixel(big, 4, 4), (Bytes{0, 0, 0, 255}));

    // A new size: the old targets go, one of the new size comes.
    draw({layer({0, 0, 16, 16}, {0, 0, 0, 1}, GroupStyle{0, 0, 0.5f, 0})}, small);
    ASSERT_EQ(group_targets.size(), 1u);
    EXPECT_EQ(group_targets[0].size(), (std::array<std::uint32_t, 2>{32, 32}));
    EXPECT_EQ(pixel(small, 8, 8), (Bytes{188, 188, 188, 255}));
}

TEST(Dispatch, AGrownAtlasIsWhatAtlasBatchesSample) {
    Fixture f;
    ASSERT_TRUE(f.gpu.atlas_texture()->grow(4096));
    const std::vector<std::uint8_t> green{0, 255, 0, 255};
    // Texel (3000, 4000) lies outside an atlas of side 2048, so the write and the sampling both
    // have to use the grown one.
    f.gpu.write_atlas({3000, 4000}, {1, 1}, green);
    const float u = 3000.5f / 4096, v = 4000.5f / 4096;
    const auto vertices = quad(SIZE, SIZE, {0, 0, 2, 2}, {1, 1, 1, 1}, {u, v, u, v});
    const std::vector<Batch> batches{batch(BatchKind::Atlas, 0, 0, 6)};
    f.gpu.submit({vertices, {}, batches}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(1, 1), (Bytes{0, 255, 0, 255}));
}

TEST(Dispatch, TargetsAndLimits) {
    // A limit that falls between 2048 and 4096: the atlas fits, but its growth to 4096 does not.
    Gpu gpu = Gpu::reference(3000);
    EXPECT_EQ(gpu.max_texture_dimension(), 3000u);
    EXPECT_EQ(gpu.atlas_texture()->side(), 2048u);
    EXPECT_EQ(gpu.atlas_texture()->max_texture_dimension(), 3000u);
    // The limit itself is still allowed; one pixel more is refused with a message and not by
    // stopping the program.
    EXPECT_EQ(gpu.target({3000, 20}).value().size(), (std::array<std::uint32_t, 2>{3000, 20}));
    const auto too_wide = gpu.target({3001, 20});
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error(),
              "No frame target of 3001 × 20 pixels: textures reach at most 3000 pixels a side");
    // Growth past the largest texture side keeps the atlas.
    auto atlas = gpu.atlas_texture();
    EXPECT_FALSE(atlas->grow(4096));
    EXPECT_EQ(gpu.atlas_texture()->side(), 2048u);
}

}  // namespace
}  // namespace draw::render::dual
