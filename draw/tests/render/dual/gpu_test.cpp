// Back-end dispatch and the frame order every back end shares, on the reference back end.

#include "draw/render/dual/gpu.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "draw/tests/support/vertices.hpp"

namespace draw::render::dual {
namespace {

using testing::quad;
using Bytes = std::array<std::uint8_t, 4>;

constexpr std::uint32_t SIZE = 16;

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
    Bytes pixel(std::uint32_t x, std::uint32_t y) const {
        return std::get<reference::Target>(target.backend).image.at(x, y);
    }
    std::array<float, 4> white_uv() const {
        const float t = 0.5f / static_cast<float>(gpu.atlas_texture()->side());
        return {t, t, t, t};
    }
};

Batch batch(BatchKind kind, std::uint64_t key, std::uint32_t first, std::uint32_t end) {
    return Batch{kind, key, first, end, Scissor{0, 0, SIZE, SIZE}};
}

// A frame of one group drawing `colour` over the whole target, composited at half opacity.
struct OneGroup {
    std::vector<Vertex> vertices;
    std::vector<Group> groups;
    std::vector<Batch> batches;

    OneGroup(const Fixture& f, Color colour) {
        vertices = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, colour, f.white_uv());
        const auto layer = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {0.5f, 0.5f, 0.5f, 0.5f},
                                {0, 0, 1, 1});
        vertices.insert(vertices.end(), layer.begin(), layer.end());
        groups.push_back(Group{{batch(BatchKind::Atlas, 0, 0, 6)}, GroupStyle{0, 0, 0.5f, 0}});
        batches.push_back(batch(BatchKind::Layer, 0, 6, 12));
    }
    Frame frame() const { return {vertices, groups, batches}; }
};

TEST(Dispatch, ALayerBatchCompositesTheGroupDrawnInTheSameFrame) {
    Fixture f;
    const Color white{1, 1, 1, 1};
    f.gpu.submit(OneGroup(f, {1, 0, 0, 1}).frame(), f.target, {SIZE, SIZE}, white, f.images);
    // Red at half opacity, premultiplied, over white: 0.5 linear green and blue, stored as 188.
    EXPECT_EQ(f.pixel(3, 9), (Bytes{255, 188, 188, 255}));
    // The next frame's group is drawn before it is composited, not a frame late.
    f.gpu.submit(OneGroup(f, {0, 0, 1, 1}).frame(), f.target, {SIZE, SIZE}, white, f.images);
    EXPECT_EQ(f.pixel(3, 9), (Bytes{188, 188, 255, 255}));
}

TEST(Dispatch, GroupTargetsFollowTheFrameSize) {
    Fixture f;
    OneGroup two(f, {1, 0, 0, 1});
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
    EXPECT_EQ(f.backend().group_targets()[1].at(5, 5), (Bytes{255, 0, 0, 255}));

    // The first frame after a resize makes new ones of the new size, as many as it needs.
    Target small = f.gpu.target({8, 8}).value();
    OneGroup resized(f, {1, 0, 0, 1});
    f.gpu.submit(resized.frame(), small, {8, 8}, {0, 0, 0, 1}, f.images);
    ASSERT_EQ(f.backend().group_targets().size(), 1u);
    EXPECT_EQ(f.backend().group_targets()[0].size(), (std::array<std::uint32_t, 2>{8, 8}));
    EXPECT_EQ(small.size(), (std::array<std::uint32_t, 2>{8, 8}));
}

TEST(Dispatch, AnEmptyFrameStillClearsTheTarget) {
    Fixture f;
    f.gpu.submit(OneGroup(f, {1, 0, 0, 1}).frame(), f.target, {SIZE, SIZE}, {1, 1, 1, 1},
                 f.images);
    f.gpu.submit({}, f.target, {SIZE, SIZE}, {0.5f, 0.5f, 0.5f, 1}, f.images);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            ASSERT_EQ(f.pixel(x, y), (Bytes{188, 188, 188, 255})) << x << ", " << y;
        }
    }
}

TEST(Dispatch, BatchesDrawTheirVertexRangeWithinTheirScissor) {
    Fixture f;
    auto vertices = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {1, 0, 0, 1}, f.white_uv());
    const auto blue = quad(SIZE, SIZE, {0, 0, SIZE, SIZE}, {0, 0, 1, 1}, f.white_uv());
    vertices.insert(vertices.end(), blue.begin(), blue.end());
    std::vector<Batch> batches{batch(BatchKind::Atlas, 0, 0, 6), batch(BatchKind::Atlas, 0, 6, 6),
                               batch(BatchKind::Atlas, 0, 6, 12), batch(BatchKind::Atlas, 0, 12, 6)};
    batches[2].scissor = Scissor{4, 0, 4, SIZE};
    f.gpu.submit({vertices, {}, batches}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(2, 2), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(f.pixel(5, 2), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(f.pixel(8, 2), (Bytes{255, 0, 0, 255}));
}

TEST(Dispatch, AtlasWritesAreWhatAtlasBatchesSample) {
    Fixture f;
    const std::vector<std::uint8_t> block{255, 0, 0, 255, 0, 255, 0, 255,
                                          0,   0, 255, 255, 255, 255, 255, 0};
    f.gpu.write_atlas({10, 20}, {2, 2}, block);
    const float side = static_cast<float>(f.gpu.atlas_texture()->side());
    const auto vertices = quad(SIZE, SIZE, {0, 0, 2, 2}, {1, 1, 1, 1},
                               {10 / side, 20 / side, 12 / side, 22 / side});
    const std::vector<Batch> batches{batch(BatchKind::Atlas, 0, 0, 6)};
    f.gpu.submit({vertices, {}, batches}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images);
    EXPECT_EQ(f.pixel(0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(f.pixel(1, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(f.pixel(0, 1), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(f.pixel(1, 1), (Bytes{0, 0, 0, 255}));  // transparent texel: nothing drawn
}

// Hands the image cache a texture of its choosing.
struct Uploader final : ImageUploader {
    std::function<std::unique_ptr<ImageTexture>(const RasterImage&)> make;
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage& image) override {
        return make(image);
    }
};

struct Foreign final : ImageTexture {};

RasterImage tiny_image() {
    return RasterImage::premultiplied(2, 1, {0, 0, 255, 255, 0, 0, 255, 255}).value();
}

TEST(Dispatch, ImageBatchesDrawTheCachedTexture) {
    Fixture f;
    const RasterImage image = tiny_image();
    ASSERT_TRUE(f.images.ensure(image, FrameImages{}, 4096, f.gpu).has_value());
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
    f.gpu.submit({vertices, {}, both}, f.target, {SIZE, SIZE}, {0, 1, 0, 1}, failed);
    EXPECT_EQ(f.pixel(1, 1), (Bytes{0, 255, 0, 255}));
}

TEST(DispatchDeathTest, ProgramErrorsStopTheProgram) {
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
    const std::vector<Batch> other{batch(BatchKind::Image, image.id(), 0, 0)};
    EXPECT_DEATH(f.gpu.submit({{}, {}, other}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images),
                 "internal error: entered unreachable code: Images belong to the renderer's "
                 "backend");

    const std::vector<Batch> layer{batch(BatchKind::Layer, 3, 0, 0)};
    EXPECT_DEATH(f.gpu.submit({{}, {}, layer}, f.target, {SIZE, SIZE}, {0, 0, 0, 1}, f.images),
                 "a layer batch composites one of the frame's group targets");
}

TEST(Dispatch, TargetsAndLimits) {
    Gpu gpu = Gpu::reference(3000);
    EXPECT_EQ(gpu.max_texture_dimension(), 3000u);
    EXPECT_EQ(gpu.atlas_texture()->side(), 2048u);
    EXPECT_EQ(gpu.atlas_texture()->max_texture_dimension(), 3000u);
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
