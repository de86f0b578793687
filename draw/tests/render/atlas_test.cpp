// The glyph atlas: shelf packing, clearing, growth inside the frame loop, and paths drawn from it.

#include <gtest/gtest.h>

#include <string>

#include "draw/tests/render/support.hpp"

namespace draw::render {
namespace {

constexpr Color RED{1, 0, 0, 1};
constexpr Color BLUE{0, 0, 1, 1};

// An atlas that tells what the renderer did to it: "clear" for the white texel written at
// (0, 0), "grow N" for a new side.
class WatchedAtlas final : public AtlasTexture {
  public:
    // Only a reference to the log is kept, so the vector must outlive the renderer that owns this
    // atlas; the tests declare it first.
    WatchedAtlas(std::uint32_t max, std::vector<std::string>& events)
        : pixels_(max), events_(events) {}
    std::uint32_t side() const override { return pixels_.side(); }
    std::uint32_t max_texture_dimension() const override { return pixels_.max_texture_dimension(); }
    void write_atlas(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels) override {
        // An uploaded 1 × 1 bitmap is not mistaken for the clear: on the shelf at y = 0 the first
        // one lands at x = 1, and later shelves, which do start at x = 0, lie further down.
        if (x == 0 && y == 0 && width == 1 && height == 1) events_.push_back("clear");
        pixels_.write_atlas(x, y, width, height, pixels);
    }
    bool grow(std::uint32_t side) override {
        // Logged before the inner atlas answers, so a refused request would show in the events as
        // well.
        events_.push_back("grow " + std::to_string(side));
        return pixels_.grow(side);
    }

  private:
    PixelAtlas pixels_;
    std::vector<std::string>& events_;
};

Renderer watched(std::vector<std::string>& events, std::uint32_t max = 16'384) {
    Renderer renderer(std::make_unique<WatchedAtlas>(max, events),
                      std::make_unique<TestUploader>());
    // Clearing once and then emptying the log starts a test from a cleared atlas with no events,
    // so what it reads later was caused by its own frames.
    renderer.clear_glyph_cache();
    events.clear();
    return renderer;
}

TEST(Atlas, UploadsPackOnShelves) {
    struct Case {
        std::string name;
        std::uint32_t width, height;
        bool fits;
    };
    // The limit is the side less two both ways, 2048 - 2 = 2046. Across, that is the white texel,
    // the bitmap and a pixel of gap: 1 + 2046 + 1 = 2048. Downwards the same limit holds, although
    // the bitmap starts at y = 0.
    const std::vector<Case> cases = {
        {"2047 × 1 does not fit a 2048 atlas", 2047, 1, false},
        {"2046 × 1 fits", 2046, 1, true},
        {"1 × 2047 does not fit", 1, 2047, false},
        {"1 × 2046 fits", 1, 2046, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        const std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height, 9);
        const auto placed = renderer.upload({pixels, 0, 0, c.width, c.height, BitmapKind::Mask});
        ASSERT_EQ(placed.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(placed->x, 1u);
            EXPECT_EQ(placed->y, 0u);
        } else {
            EXPECT_EQ(placed.error().kind, RenderError::Kind::AtlasFull);
        }
    }

    Renderer renderer = test_renderer();
    const auto& atlas = RendererTestAccess::atlas(renderer);
    EXPECT_EQ(atlas.pixel(0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // A mask has one byte per pixel; the colour bitmap below spends its four bytes on a single
    // pixel.
    const std::vector<std::uint8_t> mask(1000 * 5, 77);
    const std::vector<std::uint8_t> taller(1000 * 7, 88);
    const std::vector<std::uint8_t> color = {10, 20, 30, 40};
    // The order of these uploads decides their places. Each starts one pixel past the end of the
    // one before: 1, then 1 + 1000 + 1 = 1002, then 2003, then 2005. The fifth would start at 2007
    // and run past 2048, so it opens a new shelf. The second is the tallest, with 7 rows, which
    // sets that shelf's y to 7 + 1 = 8.
    const auto first = renderer.upload({mask, -2, 3, 1000, 5, BitmapKind::Mask});
    const auto second = renderer.upload({taller, 0, 0, 1000, 7, BitmapKind::Mask});
    const auto third = renderer.upload({color, 0, 0, 1, 1, BitmapKind::ColorImage});
    const auto fourth = renderer.upload({color, 0, 0, 1, 1, BitmapKind::RgbaCoverage});
    const auto wrapped = renderer.upload({mask, 0, 0, 1000, 5, BitmapKind::Mask});
    ASSERT_TRUE(first && second && third && fourth && wrapped);
    // The offsets -2 and 3 come back unchanged and take no part in the packing.
    EXPECT_EQ(*first, (AtlasGlyph{1, 0, 1000, 5, -2, 3, false}));
    EXPECT_EQ(*second, (AtlasGlyph{1002, 0, 1000, 7, 0, 0, false}));
    EXPECT_EQ(*third, (AtlasGlyph{2003, 0, 1, 1, 0, 0, true}));
    // Coverage in four channels has the same bytes per pixel as a colour image but must not be
    // flagged as colour.
    EXPECT_EQ(*fourth, (AtlasGlyph{2005, 0, 1, 1, 0, 0, false}));
    // The shelf is full: the next one starts below the tallest bitmap, past a pixel of gap.
    EXPECT_EQ(*wrapped, (AtlasGlyph{0, 8, 1000, 5, 0, 0, false}));
    // Masks become white with coverage as alpha; colour is written unchanged.
    EXPECT_EQ(atlas.pixel(1, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 77}));
    // The last of the taller mask's seven rows, so its whole height was written and not just the
    // five rows of its neighbour.
    EXPECT_EQ(atlas.pixel(1002, 6), (std::array<std::uint8_t, 4>{255, 255, 255, 88}));
    EXPECT_EQ(atlas.pixel(2003, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    // The first bitmap covers x = 1 to 1000, so 1001 is its gap. It has to stay transparent, or
    // filtered sampling at the edge could pick up a neighbour.
    EXPECT_EQ(atlas.pixel(1001, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    // After a clear the first upload lands at x = 1 again, the next at 1 + width + 1.
    renderer.clear_glyph_cache();
    const auto again = renderer.upload({mask, 0, 0, 1000, 5, BitmapKind::Mask});
    const auto next = renderer.upload({mask, 0, 0, 1000, 5, BitmapKind::Mask});
    ASSERT_TRUE(again && next);
    EXPECT_EQ(again->x, 1u);
    EXPECT_EQ(again->y, 0u);
    EXPECT_EQ(next->x, 1002u);
}

// The same 500-pixel square under distinct path data (trailing spaces), so each is its own entry.
std::vector<Primitive> squares(int count, int from = 0) {
    // The strings outlive the call because the paths refer to their text. Use one result before
    // asking for the next: a call may resize the vector, and it rewrites the entries it covers.
    static std::vector<std::string> data;
    // The vector is never shortened: after squares(10, 100) it has 110 entries, and squares(13)
    // leaves it at that size.
    data.resize(std::max<std::size_t>(data.size(), static_cast<std::size_t>(from + count)));
    std::vector<Primitive> out;
    for (int i = from; i < from + count; ++i) {
        data[static_cast<std::size_t>(i)] =
            "M0 0 H500 V500 H0 Z" + std::string(static_cast<std::size_t>(i), ' ');
        out.push_back(Primitive::Path{
            PathMode::Fill, 0, data[static_cast<std::size_t>(i)], {0, 0}, RED, RED});
    }
    return out;
}

TEST(Atlas, AFullFrameClearsOnceThenGrows) {
    // A 2048 atlas holds 16 such squares (4 shelves of 4).
    struct Case {
        std::string name;
        int before;  // squares drawn by an earlier frame
        int count;
        std::uint32_t max;
        std::vector<std::string> events;
        std::uint32_t side;
        bool fails;
    };
    // With the gap a square takes 501 pixels, so four end at 1 + 4 * 501 = 2005 and a fifth has no
    // room. 10 + 10 overflows the 16 places, but 10 alone fit after a clear. The half is not one
    // of area: 10 squares already cover more than half the pixels without growing, but their last
    // shelf starts at y = 1002, while that of 13 starts at 1503, past the middle at 1024. At 4096
    // there are 8 shelves of 8, so 80 squares still fail.
    const std::vector<Case> cases = {
        {"a frame that fits draws without clearing", 0, 10, 16'384, {}, 2048, false},
        {"a frame that overflows what earlier frames left clears once",
         10,
         10,
         16'384,
         {"clear"},
         2048,
         false},
        {"a frame that fits only after clearing and fills more than half grows",
         10,
         13,
         16'384,
         {"clear", "grow 4096", "clear"},
         4096,
         false},
        {"a frame too big for the atlas clears once, then grows",
         0,
         20,
         16'384,
         {"clear", "grow 4096", "clear"},
         4096,
         false},
        {"an atlas at the back end's limit fails the frame", 0, 20, 2048, {"clear"}, 2048, true},
        {"growth stops at the limit", 0, 80, 4096, {"clear", "grow 4096", "clear"}, 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        Renderer renderer = watched(events, c.max);
        if (c.before > 0) {
            // Starting at 100 gives these squares other path data than the frame under test, whose
            // numbers run from 0 to at most 79. None of their entries can be reused, so they only
            // take up room.
            const Layer earlier = layer_of(squares(c.before, 100));
            ASSERT_TRUE(renderer.frame(std::span(&earlier, 1), 600, 600).has_value());
            // Drops whatever the earlier frame caused, so the events compared below belong to the
            // second frame alone.
            events.clear();
        }
        const Layer layer = layer_of(squares(c.count));
        const auto built = renderer.frame(std::span(&layer, 1), 600, 600);
        EXPECT_EQ(built.has_value(), !c.fails);
        if (c.fails) {
            EXPECT_EQ(built.error().kind, RenderError::Kind::AtlasFull);
        } else {
            // Six vertices make one quad. A frame that clears or grows has to place its squares
            // again, and the exact count shows that no quad from an abandoned attempt is left
            // over.
            EXPECT_EQ(renderer.vertices().size(), static_cast<std::size_t>(c.count) * 6);
            // Without a clear the earlier frame's entries would still count; after one only this
            // frame's remain, 13 in the case of 10 and then 13.
            EXPECT_EQ(renderer.atlas_entries(),
                      static_cast<std::size_t>(c.count) + (events.empty() ? c.before : 0));
            // Every quad samples its square in the atlas of the final side.
            const float side = static_cast<float>(renderer.atlas_side());
            // Vertices 0 and 2 are opposite corners, so this is the width of the square: 500 /
            // 2048, or 500 / 4096 after growth. A quad kept from before the growth would still
            // span the larger fraction.
            EXPECT_EQ(renderer.vertices()[2].uv[0] - renderer.vertices()[0].uv[0], 500 / side);
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(renderer.atlas_side(), c.side);
    }
}

TEST(Atlas, TheEntryLimitGrowsWithTheSide) {
    // A 2048 atlas takes 8,192 entries, empty ones too; one more clears, then grows.
    std::vector<std::string> data;
    // A filled line encloses no area, so each of these takes an entry but no pixels, and the atlas
    // runs out by count alone. The number in the text keeps the entries distinct.
    for (int i = 0; i < 8193; ++i) data.push_back("M0 0 L" + std::to_string(i) + " 0");
    for (const std::size_t count : {std::size_t{8192}, std::size_t{8193}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> events;
        Renderer renderer = watched(events);
        Layer layer;
        for (std::size_t i = 0; i < count; ++i) {
            layer.primitives.push_back(
                Primitive::Path{PathMode::Fill, 0, data[i], {0, 0}, RED, RED});
        }
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
        EXPECT_EQ(renderer.atlas_entries(), count);
        // Clearing cannot be enough for 8,193, since the single frame needs them all at once; the
        // retry meets the same limit, and only the larger side lifts it.
        const std::vector<std::string> expected =
            count == 8192 ? std::vector<std::string>{}
                          : std::vector<std::string>{"clear", "grow 4096", "clear"};
        EXPECT_EQ(events, expected);
    }
}

// For handing single primitives straight to the renderer, without a layer or a frame around them.
DrawState at_scale(float scale, std::uint32_t width = 100, std::uint32_t height = 100) {
    return {std::nullopt, std::nullopt, width, height, scale, {0, 0}};
}

TEST(AtlasPaths, PathsAreKeyedByWhatChangesTheirPixels) {
    struct Case {
        std::string name;
        std::vector<Primitive> paths;
        float scale;
        std::size_t entries;
        std::size_t vertices;
    };
    const std::string_view square = "M0 0 H10 V10 H0 Z";
    // Empty data stands for the square and y is always 5, so a case spells out only what it
    // varies.
    auto fill = [&](float x, PathMode mode = PathMode::Fill, float width = 0,
                    std::string_view data = {}) {
        return Primitive::Path{mode, width, data.empty() ? square : data, {x, 5}, RED, BLUE};
    };
    // Entries and vertices are counted apart because paths that share a mask still draw a quad
    // each: the three fills on two phases give 2 entries but 3 * 6 = 18 vertices. Whole pixels of
    // position do not count, so x = 5 and x = 40 share an entry.
    const std::vector<Case> cases = {
        {"the same path twice is one entry", {fill(5), fill(40)}, 1, 1, 12},
        {"x = 10.05 and 10.1 share phase 0; 10.2 is phase 1",
         {fill(10.05f), fill(10.1f), fill(10.2f)},
         1,
         2,
         18},
        {"an erase is keyed as a fill", {fill(5), fill(30, PathMode::Erase)}, 1, 1, 12},
        {"a stroke is keyed by its width",
         {fill(5, PathMode::Stroke, 1), fill(5, PathMode::Stroke, 2)},
         1,
         2,
         12},
        {"an empty path is cached and draws nothing",
         {fill(5, PathMode::Fill, 0, "M0 0 L5 0"), fill(9, PathMode::Fill, 0, "M0 0 L5 0")},
         1,
         1,
         0},
        {"a path drawn up to its error",
         {fill(5, PathMode::Fill, 0, "M0 0 H10 V10 H0 Z L")},
         1,
         1,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        // The vertices add up over the calls, so the counts below are for the whole list of paths.
        for (const auto& path : c.paths)
            ASSERT_TRUE(renderer.primitive(at_scale(c.scale), path).has_value());
        EXPECT_EQ(renderer.atlas_entries(), c.entries);
        EXPECT_EQ(renderer.vertices().size(), c.vertices);
    }
}

TEST(AtlasPaths, APathQuadSamplesItsMask) {
    struct Case {
        std::string name;
        Primitive path;
        float scale;
        Bounds quad;  // pixels
        BatchKind kind;
    };
    // Scale applies to position and size alike: 5 * 2 = 10 and 10 + 10 * 2 = 30. The stroke of
    // width 2 reaches 1 pixel out at its ends as well as its sides, so the line from 5 to 15
    // covers 4 to 16. The soft mask of width 2 has a blur step of 1, and three steps widen 5 to 15
    // into 2 to 18.
    const std::vector<Case> cases = {
        {"a fill at its position",
         Primitive::Path{PathMode::Fill, 0, "M0 0 H10 V10 H0 Z", {5, 5}, RED, BLUE},
         1,
         {5, 5, 15, 15},
         BatchKind::Atlas},
        {"scaled",
         Primitive::Path{PathMode::Fill, 0, "M0 0 H10 V10 H0 Z", {5, 5}, RED, BLUE},
         2,
         {10, 10, 30, 30},
         BatchKind::Atlas},
        {"a stroke reaches half its width out",
         Primitive::Path{PathMode::Stroke, 2, "M0 0 H10", {5, 5}, RED, BLUE},
         1,
         {4, 4, 16, 6},
         BatchKind::Atlas},
        {"a soft mask spreads three blur steps",
         Primitive::Path{PathMode::Soft, 2, "M0 0 H10 V10 H0 Z", {5, 5}, RED, BLUE},
         1,
         {2, 2, 18, 18},
         BatchKind::Atlas},
        {"an erase",
         Primitive::Path{PathMode::Erase, 0, "M0 0 H10 V10 H0 Z", {5, 5}, RED, BLUE},
         1,
         {5, 5, 15, 15},
         BatchKind::Erase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        Layer layer = layer_of({c.path});
        layer.scale = c.scale;
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
        ASSERT_EQ(renderer.vertices().size(), 6u);
        ASSERT_EQ(renderer.batches().size(), 1u);
        // An erase may share its mask with a fill, but it is told apart by the kind of its batch.
        EXPECT_EQ(renderer.batches()[0].kind, c.kind);
        const auto& v = renderer.vertices();
        expect_quad(v, 0, c.quad, 100, 100);
        // The first bitmap after a clear sits at (1, 0).
        EXPECT_EQ(v[0].uv, (std::array<float, 2>{1.0f / 2048, 0}));
        // Only u carries the + 1, as the bitmap starts at x = 1 but y = 0. The plain fill ends at
        // u = 11 / 2048 and v = 10 / 2048, one texel for each pixel of the quad.
        EXPECT_EQ(v[2].uv, (std::array<float, 2>{(1 + c.quad.x1 - c.quad.x0) / 2048,
                                                 (c.quad.y1 - c.quad.y0) / 2048}));
        // The mask holds only coverage; the path's two colours sit on the vertices, chosen by the
        // second local coordinate, and the blend between them comes from interpolation.
        for (const auto& vertex : v) EXPECT_EQ(vertex.color, vertex.local[1] > 0 ? BLUE : RED);
    }
}

TEST(AtlasPaths, APathNoAtlasCanHoldIsDrawnWhereItMeetsTheTarget) {
    // 20,000 × 10 pixels: no atlas of at most 8,192 pixels holds it. It used to fail every frame.
    const std::string_view ink = "M0 0 H20000 V10 H0 Z";
    // Moves the layer and leaves the path as it is, as scrolling does, so consecutive calls can
    // find the same entry again.
    auto frame_at = [&](Renderer& renderer, float offset_x) {
        Layer layer = layer_of({Primitive::Path{PathMode::Fill, 0, ink, {0, 50}, RED, RED}});
        layer.offset = {offset_x, 0};
        return renderer.frame(std::span(&layer, 1), 1000, 200);
    };
    std::vector<std::string> events;
    Renderer renderer = watched(events);
    ASSERT_TRUE(frame_at(renderer, 0).has_value());
    ASSERT_EQ(renderer.vertices().size(), 6u);
    Point left = pixel(renderer.vertices()[0], 1000, 200);
    Point right = pixel(renderer.vertices()[2], 1000, 200);
    EXPECT_NEAR(left.x, 0, 1e-3);
    EXPECT_NEAR(left.y, 50, 1e-3);
    EXPECT_GE(right.x, 1000);
    // The window may pass the target by at most one step of the 256-pixel grid: 1,000 visible
    // pixels end at the cut at 1,024.
    EXPECT_LE(right.x, 1000 + 256);
    EXPECT_NEAR(right.y, 60, 1e-3);
    // A window of about a thousand pixels fits the starting side, so the long path costs neither a
    // clear nor a growth.
    EXPECT_EQ(renderer.atlas_side(), 2048u);
    EXPECT_TRUE(events.empty());
    const auto entries = renderer.atlas_entries();

    // Scrolled a little: the same window, no new rasterisation.
    ASSERT_TRUE(frame_at(renderer, -10).has_value());
    // The target now shows the path's pixels 10 to 1,010, still between the cuts at 0 and 1,024.
    EXPECT_EQ(renderer.atlas_entries(), entries);
    // Scrolled further: a new window that covers the target.
    ASSERT_TRUE(frame_at(renderer, -5000.5f).has_value());
    // Now pixels 5,000.5 to 6,000.5 are visible, between the cuts at 4,864 and 6,144, so exactly
    // one window is added.
    EXPECT_EQ(renderer.atlas_entries(), entries + 1);
    left = pixel(renderer.vertices()[0], 1000, 200);
    right = pixel(renderer.vertices()[2], 1000, 200);
    EXPECT_LE(left.x, 0);
    EXPECT_GE(right.x, 1000);
    // Both ends are cut here, so each may overrun the target by one grid step.
    EXPECT_LE(right.x - left.x, 1000 + 2 * 256);
    // Scrolled past its end: nothing to draw, and no failure.
    ASSERT_TRUE(frame_at(renderer, -25'000).has_value());
    // The path ends at 20,000 - 25,000 = -5,000, wholly left of the target.
    EXPECT_TRUE(renderer.vertices().empty());
}

TEST(AtlasPaths, APathReachingPastTheTargetKeepsOnlyWhatMeetsIt) {
    // 1,500 pixels fit any atlas, but a 300-pixel target shows a fifth of it: the atlas takes the
    // part within the target widened to the 256-pixel grid.
    struct Case {
        std::string name;
        float x;  // points; the layer scale is 1
        float left, right;
    };
    // In the first case the 300 visible pixels pass the cut at 256 and widen to 512. In the second
    // the cuts land at 512 - 700 = -188 and 1,024 - 700 = 324. The last path lies wholly in the
    // target, so its quad ends at its own edge, 10 + 100 = 110, and not at a cut.
    const std::vector<Case> cases = {
        {"from the left edge", 0, 0, 512},
        // The grid is the path's own: the target is its pixels 700 to 1,000, cut at 512 and 1,024.
        {"from before the left edge", -700, -188, 324},
        {"inside the target, whole", 10, 10, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        // The case's name picks the path: one that contains "whole" gets the 100-pixel path, so
        // rewording a name can change what is drawn.
        const std::string_view data = c.name.find("whole") == std::string::npos
                                          ? "M0 0 H1500 V10 H0 Z"
                                          : "M0 0 H100 V10 H0 Z";
        const Layer layer =
            layer_of({Primitive::Path{PathMode::Fill, 0, data, {c.x, 20}, RED, RED}});
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 300, 100).has_value());
        ASSERT_EQ(renderer.vertices().size(), 6u);
        EXPECT_NEAR(pixel(renderer.vertices()[0], 300, 100).x, c.left, 1e-3);
        EXPECT_NEAR(pixel(renderer.vertices()[2], 300, 100).x, c.right, 1e-3);
    }
}

TEST(AtlasPaths, WhatNoAtlasCanEverHoldIsLeftOut) {
    {
        // A target wider than the largest atlas: the part of the path it shows cannot fit.
        Renderer renderer = test_renderer(2048);
        // The target shows 3,000 of the path's 4,000 pixels, more than the 2,048 this atlas may
        // ever have. The rectangle comes after the path to show that leaving it out does not stop
        // the rest of the layer.
        const Layer layer =
            layer_of({Primitive::Path{PathMode::Fill, 0, "M0 0 H4000 V10 H0 Z", {0, 0}, RED, RED},
                      Primitive::Rect{{0, 0, 10, 10}, RED}});
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 3000, 100).has_value());
        EXPECT_EQ(renderer.vertices().size(), 6u);  // the rectangle only
    }
    {
        // A blur or a pen wider than any atlas.
        Renderer renderer = test_renderer();
        // The first size is past the range of a 64-bit integer, where converting a float is
        // undefined, so it has to be ruled out while still a float. The last is an ordinary
        // number, yet its blur reaches 3 * 20,000 = 60,000 pixels to each side.
        const Layer layer = layer_of(
            {Primitive::Path{PathMode::Soft, 1e20f, "M0 0 H10 V10 H0 Z", {5, 5}, RED, RED},
             Primitive::Path{PathMode::Stroke, 1e7f, "M0 0 H10", {5, 5}, RED, RED},
             Primitive::Path{PathMode::Soft, 40'000, "M0 0 H10 V10 H0 Z", {5, 5}, RED, RED}});
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
        EXPECT_TRUE(renderer.vertices().empty());
    }
    {
        // An icon larger than the largest atlas.
        std::vector<std::string> events;
        Renderer renderer = watched(events);
        const Layer layer = layer_of({Primitive::Icon{
            std::nullopt, std::nullopt, std::nullopt, {}, {0, 0}, {1, 1, 1}, 1, 9000}});
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 1000, 1000).has_value());
        // Neither clearing nor growing could make room for 9,000 pixels, so the frame must not
        // try: it would throw away the cached entries for nothing.
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(renderer.atlas_side(), 2048u);
    }
}

}  // namespace
}  // namespace draw::render
