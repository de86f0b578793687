/*
 * Drives ImageCache and FrameImages through whole frames, with a counting fake in place of a real
 * back end. The frame() helper first lets the cache drop released entries, then collects the
 * frame's images in a FrameImages set, and only then calls ensure() for each draw. The set bounds
 * what one frame may show, and ensure() consults it to tell which cached entries may be evicted.
 * The tests then compare the cache's count and bytes with the fake's counters of attempted uploads
 * and live textures.
 */
#include "base/result/try.hpp"
#include "draw/render/image_cache.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace draw::render {
namespace {

using Kind = RenderError::Kind;

// A back end that counts live textures and can be told to fail.
class CountingUploader final : public ImageUploader {
  public:
    // Holds a reference to the uploader's counter, so the uploader must outlive the cache. The
    // tests declare it first so that it is destroyed last.
    struct Texture final : ImageTexture {
        explicit Texture(int& live) : live_(live) { ++live_; }
        ~Texture() override { --live_; }
        int& live_;
    };

    // Counts the attempt before checking `fail`, so `created` includes refused uploads and a retry
    // after a failure would show up.
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage&) override {
        ++created;
        if (fail) return nullptr;
        return std::make_unique<Texture>(live);
    }

    int live = 0;
    int created = 0;
    bool fail = false;
};

// The result is dereferenced unchecked, so pass only sizes that premultiplied() accepts. Widening
// to size_t first keeps the byte count out of 32-bit arithmetic.
RasterImage image(std::uint32_t width, std::uint32_t height) {
    return *RasterImage::premultiplied(width, height,
                                       std::vector<std::uint8_t>(std::size_t{width} * height * 4));
}

// Every image has the same pixels but is built separately, so the cache sees `count` distinct
// images.
std::vector<RasterImage> images(std::size_t count) {
    std::vector<RasterImage> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(image(1, 1));
    return out;
}

// Runs one frame the way the renderer does: drop released entries, the pre-pass, then every
// image drawn in order.
[[nodiscard]] std::expected<void, RenderError> frame(ImageCache& cache,
                                                     const std::vector<RasterImage>& shown,
                                                     CountingUploader& uploader,
                                                     std::uint32_t max_side = 16384) {
    cache.drop_released();
    FrameImages used;
    // The set must be complete before the first ensure(), or an image drawn later in the frame
    // could be evicted for an earlier one. Going over budget here returns before any upload.
    for (const auto& i : shown) {
        if (auto added = used.add(i); !added) return added;
    }
    for (const auto& i : shown) {
        RETURN_IF_ERROR(cache.ensure(i, used, max_side, uploader));
    }
    return {};
}

TEST(ImageCache, UploadsOncePerImage) {
    CountingUploader uploader;
    ImageCache cache;
    const auto shown = images(3);
    // Four draws here and three in the next frame make seven ensure() calls, but only three
    // uploads.
    const std::vector<RasterImage> twice = {shown[0], shown[1], shown[2], shown[0]};
    ASSERT_TRUE(frame(cache, twice, uploader));
    ASSERT_TRUE(frame(cache, shown, uploader));
    EXPECT_EQ(uploader.created, 3);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.bytes(), 12u);
    const CachedImage* entry = cache.find(shown[1].id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, shown[1].id());
    EXPECT_EQ(entry->bytes, 4u);
    EXPECT_FALSE(entry->pixels.expired());
}

TEST(ImageCache, NeverKeepsPixelsAliveAndReleasesAtTheNextFrame) {
    CountingUploader uploader;
    ImageCache cache;
    std::optional<RasterImage> held = image(2, 2);
    std::weak_ptr<const RasterImage::Pixels> pixels = held->blob();
    ASSERT_TRUE(frame(cache, {*held}, uploader));
    EXPECT_EQ(uploader.live, 1);
    held.reset();
    EXPECT_TRUE(pixels.expired());  // the cache held no strong reference
    // An empty frame adds and ensures nothing, so drop_released() alone must free the entry and
    // its texture.
    ASSERT_TRUE(frame(cache, {}, uploader));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(uploader.live, 0);
}

TEST(ImageCache, A257thImageFailsWhenEveryCachedOneIsShownAndEvictsOtherwise) {
    CountingUploader uploader;
    ImageCache cache;
    const auto first = images(256);
    ASSERT_TRUE(frame(cache, first, uploader));
    EXPECT_EQ(cache.size(), 256u);

    // The frame's own budget: 257 distinct images.
    auto all = first;
    all.push_back(image(1, 1));
    auto over = frame(cache, all, uploader);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Kind::ImageBudget);

    // Every cached image in the frame's set: nothing may be evicted.
    FrameImages used;
    // Bypasses frame(), whose set would refuse the 257th image first, to reach the limit inside
    // ensure() itself.
    for (const auto& i : first) ASSERT_TRUE(used.add(i));
    auto no_room = cache.ensure(all.back(), used, 16384, uploader);
    ASSERT_FALSE(no_room);
    EXPECT_EQ(no_room.error().kind, Kind::ImageBudget);
    EXPECT_EQ(cache.size(), 256u);

    // A frame that leaves out one cached image evicts it for the new one.
    std::vector<RasterImage> shown(first.begin() + 1, first.end());
    shown.push_back(all.back());
    ASSERT_TRUE(frame(cache, shown, uploader));
    EXPECT_EQ(cache.size(), 256u);
    EXPECT_EQ(cache.find(first[0].id()), nullptr);
    EXPECT_NE(cache.find(all.back().id()), nullptr);
    EXPECT_EQ(uploader.live, 256);
}

TEST(ImageCache, ByteBudgetEvictsUnusedImagesAndRefusesWithoutThem) {
    CountingUploader uploader;
    ImageCache cache;
    // Two 32 MiB images fill the cache exactly.
    const auto a = image(4096, 2048);
    const auto b = image(4096, 2048);
    const auto c = image(1, 1);
    ASSERT_TRUE(frame(cache, {a, b}, uploader));
    EXPECT_EQ(cache.bytes(), MAX_CACHED_IMAGE_BYTES);

    // The frame shows only b and c: a goes.
    ASSERT_TRUE(frame(cache, {b, c}, uploader));
    EXPECT_EQ(cache.find(a.id()), nullptr);
    // b's 32 MiB plus 4 bytes for the single pixel of c.
    EXPECT_EQ(cache.bytes(), MAX_CACHED_IMAGE_BYTES / 2 + 4);

    // a, b and c in one frame: over the frame's 64 MiB.
    auto over = frame(cache, {a, b, c}, uploader);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Kind::ImageBudget);
}

TEST(ImageCache, ImagesLargerThanTheBackEndsTexturesAreRefused) {
    CountingUploader uploader;
    ImageCache cache;
    auto tall = frame(cache, {image(1, 8193)}, uploader, 8192);
    ASSERT_FALSE(tall);
    EXPECT_EQ(tall.error().kind, Kind::ImageTooLarge);
    EXPECT_TRUE(frame(cache, {image(8192, 1)}, uploader, 8192));
    // Only the 8192-wide image reached the uploader; the 8193-high one was refused before any
    // upload.
    EXPECT_EQ(uploader.created, 1);
}

TEST(ImageCache, AFailedTextureIsStoredWithoutOneAndNotRetried) {
    CountingUploader uploader;
    uploader.fail = true;
    ImageCache cache;
    const auto shown = image(3, 3);
    ASSERT_TRUE(frame(cache, {shown}, uploader));
    // `shown` still holds the pixels, so the entry survives drop_released() and a second attempt
    // would raise `created` to 2.
    ASSERT_TRUE(frame(cache, {shown}, uploader));
    const CachedImage* entry = cache.find(shown.id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->texture, nullptr);
    EXPECT_EQ(uploader.created, 1);
}

TEST(FrameImages, CountsEachImageOnceAgainstTheBudget) {
    FrameImages used;
    const auto big = image(4096, 4096);  // 64 MiB exactly
    ASSERT_TRUE(used.add(big));
    // Counted twice, this would come to 128 MiB and fail.
    ASSERT_TRUE(used.add(big));
    EXPECT_EQ(used.count(), 1u);
    EXPECT_EQ(used.bytes(), MAX_CACHED_IMAGE_BYTES);
    auto over = used.add(image(1, 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Kind::ImageBudget);
}

}  // namespace
}  // namespace draw::render
