/*
 * Checks how update decides, for a map of pictures and their placements, which ones to decode, at
 * what size, and which rasters to drop. Most tests call it once and read the job and its size
 * straight from the map, without waiting for a decode to finish. The last test calls it repeatedly
 * until it reports ready, since finished decodes show up in the map through those calls. The
 * visible area, zoom, waker and time are all passed in, so each test sets its own conditions.
 */
#include "canvas/gpu/page/picture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "base/os/clock.hpp"
#include "canvas/tests/gpu/pictures.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::gpu::page::picture {
namespace {

using canvas::testing::bmp_payload;
using canvas::testing::id;
using namespace std::chrono_literals;

constexpr float INF = std::numeric_limits<float>::infinity();
// Infinite bounds make every finite placement visible, for tests where distance from the view must
// play no part.
const Rect EVERYWHERE{-INF, -INF, INF, INF};

// The natural size is set by hand to match the header. Without pixels the payload is small
// whatever size it claims, which is enough for tests that look only at the job.
Picture record(Size natural, bool pixels = false) {
    Picture p;
    p.bytes = bmp_payload(natural[0], natural[1], pixels);
    p.natural = natural;
    return p;
}

draw::render::RasterImage raster(std::uint32_t w, std::uint32_t h) {
    // Four bytes a pixel, multiplied as size_t. A 2560 by 2048 raster therefore really holds 20
    // MiB, which the eviction test counts on.
    auto made = draw::render::RasterImage::premultiplied(
        w, h, std::vector<std::uint8_t>(std::size_t{4} * w * h, 255));
    EXPECT_TRUE(made);
    return std::move(*made);
}

Instant now() {
    return base::os::monotonic_time();
}

TEST(GpuPictureUpdate, ZoomSteps) {
    struct Case {
        float zoom;
        float step;
    };
    // Steps are √2 apart and the zoom goes up to the next one: 0.75 passes 0.707 and takes 1, 3
    // passes 2.83 and takes 4. Exact steps stay put. Anything under 0.25, negative or NaN takes
    // the lowest step.
    for (const auto& c : std::vector<Case>{{0.1F, 0.25F},
                                           {0.25F, 0.25F},
                                           {0.3F, 0.35355338F},
                                           {0.75F, 1},
                                           {1, 1},
                                           {1.2F, 1.4142135F},
                                           {1.5F, 2},
                                           {2, 2},
                                           {3, 4},
                                           {300.0F / 72.0F, 5.656854F},
                                           {std::numeric_limits<float>::quiet_NaN(), 0.25F},
                                           {-3, 0.25F}}) {
        EXPECT_EQ(step(c.zoom), c.step) << c.zoom;
    }
}

TEST(GpuPictureUpdate, WantedSizeFollowsTheStepAndNeverPassesTheNaturalSize) {
    struct Case {
        Size natural;
        float zoom;
        Size want;
    };
    // The placement is 100 by 50. At zoom 1.2 the step 1.414 gives 141.4 by 70.7, rounded up to
    // 142 by 71; at 0.01 the step 0.25 gives 25 by 12.5, so 25 by 13. At zoom 2 the 200 by 100 is
    // cut to the natural 80 by 40.
    for (const auto& c : std::vector<Case>{{{1000, 1000}, 1.2F, {142, 71}},
                                           {{80, 40}, 2, {80, 40}},
                                           {{1000, 1000}, 1, {100, 50}},
                                           {{1000, 1000}, 0.01F, {25, 13}}}) {
        std::map<ExGuid, Picture> pictures;
        pictures.emplace(id(1), record(c.natural));
        const std::vector<Placement> placed{{id(1), {0, 0, 100, 50}}};
        EXPECT_FALSE(update(pictures, placed, {0, 0, 500, 500}, c.zoom, silent_waker(), now()));
        const auto& p = pictures.at(id(1));
        ASSERT_TRUE(p.job);
        EXPECT_EQ(p.job_size, c.want) << c.zoom;
    }
}

TEST(GpuPictureUpdate, VisiblePicturesShareTheBudgetAndNearOnesTakeWhatIsLeft) {
    // Four visible pictures of 16 MiB each: 64 MiB scaled by √0.5 a side.
    std::map<ExGuid, Picture> pictures;
    std::vector<Placement> placed;
    for (std::uint32_t n = 1; n <= 4; ++n) {
        pictures.emplace(id(n), record({2048, 2048}));
        placed.push_back({id(n), {0, 0, 2048, 2048}});
    }
    pictures.emplace(id(9), record({100, 100}));
    placed.push_back({id(9), {2100, 0, 2200, 100}});  // near, not visible
    const Rect visible{0, 0, 2048, 2048};
    update(pictures, placed, visible, 1, silent_waker(), now());
    // Halving the area brings the four from 64 MiB to 32 MiB. The cast cuts 1448.15 to 1448, which
    // leaves about 7 KB over, too little for the 40,000 bytes of the near picture.
    const auto side = static_cast<std::uint32_t>(2048 * std::sqrt(0.5));
    for (std::uint32_t n = 1; n <= 4; ++n) {
        ASSERT_TRUE(pictures.at(id(n)).job);
        EXPECT_EQ(pictures.at(id(n)).job_size, (Size{side, side}));
    }
    EXPECT_EQ(side, 1448u);
    EXPECT_FALSE(pictures.at(id(9)).job);

    // Within budget, the near picture is decoded ahead; a far one is not.
    std::map<ExGuid, Picture> few;
    few.emplace(id(1), record({100, 100}));
    few.emplace(id(2), record({100, 100}));
    few.emplace(id(3), record({100, 100}));
    // The view ends at x = 100: the second picture starts 20 beyond it and counts as near, the
    // third starts 300 beyond it and does not.
    const std::vector<Placement> spread{
        {id(1), {0, 0, 100, 100}}, {id(2), {120, 0, 220, 100}}, {id(3), {400, 0, 500, 100}}};
    // Ready waits only for the visible one.
    EXPECT_FALSE(update(few, spread, {0, 0, 100, 100}, 1, silent_waker(), now()));
    EXPECT_TRUE(few.at(id(1)).job);
    EXPECT_TRUE(few.at(id(2)).job);
    EXPECT_FALSE(few.at(id(3)).job);
}

TEST(GpuPictureUpdate, EvictionDropsUnwantedRastersFirst) {
    // 40 MiB held: a picture nobody wants (wanted recently) and one wanted at another size
    // (wanted long ago). The unwanted one goes; that is enough.
    std::map<ExGuid, Picture> pictures;
    auto unwanted = record({2560, 2048});
    unwanted.raster = raster(2560, 2048);  // 20 MiB
    // The unwanted raster has the newer time on purpose. An order by time alone would drop the
    // other one, which is still on screen.
    unwanted.wanted_at = now();
    auto resized = record({2560, 2048});
    resized.raster = raster(2560, 2048);
    resized.wanted_at = Instant{0};
    pictures.emplace(id(1), std::move(unwanted));
    pictures.emplace(id(2), std::move(resized));
    const std::vector<Placement> placed{{id(2), {0, 0, 1000, 1000}}};
    update(pictures, placed, EVERYWHERE, 1, silent_waker(), now());
    EXPECT_FALSE(pictures.at(id(1)).raster);
    ASSERT_TRUE(pictures.at(id(2)).raster);  // still drawn until its new raster comes
    EXPECT_TRUE(pictures.at(id(2)).job);
    EXPECT_EQ(pictures.at(id(2)).job_size, (Size{1000, 1000}));
}

TEST(GpuPictureUpdate, FailedPicturesAreNeverWantedAndUnwantedJobsAreCancelled) {
    std::map<ExGuid, Picture> pictures;
    auto failed = record({10, 10});
    failed.failed = true;
    pictures.emplace(id(1), std::move(failed));
    pictures.emplace(id(2), record({10, 10}));
    // A header with a side of 0 has no size to decode at (the decoder refuses such headers
    // today; the update must not ask for a 1-pixel raster of one either).
    pictures.emplace(id(3), record({0, 10}));
    // Neither placement leads to a decode, so nothing is pending and update reports ready at once.
    std::vector<Placement> placed{{id(1), {0, 0, 10, 10}}, {id(3), {0, 0, 10, 10}}};
    EXPECT_TRUE(update(pictures, placed, EVERYWHERE, 1, silent_waker(), now()));
    EXPECT_FALSE(pictures.at(id(1)).job);
    EXPECT_FALSE(pictures.at(id(3)).job);

    placed = {{id(2), {0, 0, 10, 10}}};
    update(pictures, placed, EVERYWHERE, 1, silent_waker(), now());
    // A weak pointer can show that a job exists without adding an owner that would keep it alive.
    std::weak_ptr<Slot<Decoded>> job = pictures.at(id(2)).job;
    ASSERT_FALSE(job.expired());
    update(pictures, {}, EVERYWHERE, 1, silent_waker(), now());
    EXPECT_FALSE(pictures.at(id(2)).job);
}

TEST(GpuPictureUpdate, DecodedRastersArriveAndSettle) {
    std::map<ExGuid, Picture> pictures;
    pictures.emplace(id(1), record({64, 32}, true));
    pictures.emplace(id(2), record({64, 32}, false));  // a header without pixels
    const std::vector<Placement> placed{{id(1), {0, 0, 32, 16}}, {id(2), {0, 40, 64, 72}}};
    bool ready = false;
    // The decode finishes in its own time, so the loop polls for up to 20,000 rounds of at least 1
    // ms. A failed decode counts as settled too; otherwise the picture without pixels would hold
    // ready back for good.
    for (int i = 0; i < 20'000 && !ready; ++i) {
        ready = update(pictures, placed, EVERYWHERE, 1, silent_waker(), now());
        if (!ready) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(ready);
    const auto& one = pictures.at(id(1));
    ASSERT_TRUE(one.raster);
    EXPECT_EQ(one.raster->width(), 32u);
    EXPECT_EQ(one.raster->height(), 16u);
    EXPECT_FALSE(one.failed);
    EXPECT_TRUE(pictures.at(id(2)).failed);
    EXPECT_FALSE(pictures.at(id(2)).raster);
}

}  // namespace
}  // namespace canvas::gpu::page::picture
