// The frame model: hand-built layers and the vertex and batch lists they must give.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "draw/tests/render/support.hpp"

namespace draw::render {
namespace {

constexpr Color RED{1, 0, 0, 1};
constexpr Color BLUE{0, 0, 1, 1};
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

Primitive rect(float x0, float y0, float x1, float y1, Color color = RED) {
    return Primitive::Rect{{x0, y0, x1, y1}, color};
}

// Opacity is the style's third number and tilt in radians its fourth; the first two are the point
// the tilt turns about.
Layer grouped(std::vector<Primitive> primitives, GroupStyle style) {
    Layer layer = layer_of(std::move(primitives));
    layer.group = style;
    return layer;
}

Layer scissored(std::vector<Primitive> primitives, Bounds scissor) {
    Layer layer = layer_of(std::move(primitives));
    layer.scissor = scissor;
    return layer;
}

// The whole 100 × 100 target, which is what a batch carries when its layer has no scissor.
constexpr Scissor FULL{0, 0, 100, 100};

// What one call of `frame` must give. `batches` are those drawn straight to the target; the
// batches inside a group are listed in `groups`. Both index one vertex list, so `vertices` counts
// group content and layer quads together.
struct FrameCase {
    std::string name;
    std::vector<Layer> layers;
    std::vector<Batch> batches;
    std::size_t vertices;
    std::vector<Group> groups;
};

TEST(Frame, HandBuiltLayersGiveTheirBatches) {
    // Two images from the same call still have ids of their own, which the case on merging images
    // relies on.
    const RasterImage a = test_image();
    const RasterImage b = test_image();
    const GroupStyle half{50, 50, 0.5f, 0};
    const GroupStyle tilted{50, 50, 1, 0.3f};
    const GroupStyle quarter{50, 50, 0.25f, 0};
    const Primitive highlight = Primitive::Highlight{BLUE, {10, 10}, {20, 10}, 4};
    std::vector<FrameCase> cases;
    cases.push_back({"consecutive rectangles merge",
                     {layer_of({rect(0, 0, 10, 10), rect(20, 20, 30, 30)})},
                     {{BatchKind::Atlas, 0, 0, 12, FULL}},
                     12,
                     {}});
    // The last rectangle cannot go back into the first batch, though kind and scissor agree: it
    // would then be drawn before the highlight that it has to cover.
    cases.push_back({"a highlight multiplies in its own batch",
                     {layer_of({rect(0, 0, 10, 10), highlight, rect(20, 20, 30, 30)})},
                     {{BatchKind::Atlas, 0, 0, 6, FULL},
                      {BatchKind::Multiply, 0, 6, 12, FULL},
                      {BatchKind::Atlas, 0, 12, 18, FULL}},
                     18,
                     {}});
    // The first culled rectangle ends left of the target and the line starts at 500, far right of
    // it. The expected batches are exactly those of the case before, as if neither were there.
    cases.push_back(
        {"a culled primitive adds nothing and splits nothing",
         {layer_of({rect(0, 0, 10, 10), rect(-30, 0, -20, 10), highlight,
                    Primitive::Line{{500, 0}, {600, 0}, 2, RED, true}, rect(20, 20, 30, 30)})},
         {{BatchKind::Atlas, 0, 0, 6, FULL},
          {BatchKind::Multiply, 0, 6, 12, FULL},
          {BatchKind::Atlas, 0, 12, 18, FULL}},
         18,
         {}});
    // A scissor is widened to whole pixels: 10.5 goes down to 10 and 50.2 up to 51, so the width
    // is 41. In y it runs from 10 to 60, a height of 50.
    cases.push_back(
        {"layers with the same scissor merge, another scissor does not",
         {layer_of({rect(0, 0, 10, 10)}), layer_of({rect(0, 0, 10, 10)}),
          scissored({rect(0, 0, 10, 10)}, {10.5f, 10.5f, 50.2f, 60}),
          scissored({rect(0, 0, 10, 10)}, {10.5f, 10.5f, 50.2f, 60})},
         {{BatchKind::Atlas, 0, 0, 12, FULL}, {BatchKind::Atlas, 0, 12, 24, {10, 10, 41, 50}}},
         24,
         {}});
    // The second scissor is cut to x 0 to 100 and y 90 to 100. Its rectangle ends at y 10, well
    // above that, and still gives six vertices: primitives are culled against the target, not
    // against the scissor.
    cases.push_back({"a scissor outside the target skips its layer; one past it is cut",
                     {scissored({rect(0, 0, 10, 10)}, {200, 200, 300, 300}),
                      scissored({rect(0, 0, 10, 10)}, {-20, 90.5f, 400, 400})},
                     {{BatchKind::Atlas, 0, 0, 6, {0, 90, 100, 10}}},
                     6,
                     {}});
    // The batch key is the image's id. The two quads of `a` share vertices 0 to 12, `b` starts a
    // batch at 12, and the rectangle goes back to the atlas with key 0.
    cases.push_back(
        {"images merge by id",
         {layer_of({Primitive::Image{&a, {0, 0, 10, 10}}, Primitive::Image{&a, {10, 0, 20, 10}},
                    Primitive::Image{&b, {20, 0, 30, 10}}, rect(0, 0, 5, 5)})},
         {{BatchKind::Image, a.id(), 0, 12, FULL},
          {BatchKind::Image, b.id(), 12, 18, FULL},
          {BatchKind::Atlas, 0, 18, 24, FULL}},
         24,
         {}});
    // The content takes vertices 0 to 6 and lives in the group's batch. The frame itself has only
    // the quad that composites it, 6 to 12, with the group's index as its key.
    cases.push_back({"a flat group is one layer quad",
                     {grouped({rect(10, 10, 30, 30)}, half)},
                     {{BatchKind::Layer, 0, 6, 12, FULL}},
                     12,
                     {{{{BatchKind::Atlas, 0, 0, 6, FULL}}, half}}});
    // Each strip is a quad of six vertices: 32 · 6 = 192 after the content's 6 makes 198. Opacity
    // is 1 here, so the tilt alone is enough to make a group.
    cases.push_back({"a tilted group is 32 strips",
                     {grouped({rect(10, 10, 30, 30)}, tilted)},
                     {{BatchKind::Layer, 0, 6, 198, FULL}},
                     198,
                     {{{{BatchKind::Atlas, 0, 0, 6, FULL}}, tilted}}});
    // Such a layer is drawn straight to the target, with no layer quad and no group target to
    // fill.
    cases.push_back({"full opacity without tilt is no group",
                     {grouped({rect(10, 10, 30, 30)}, {0, 0, 1, 0})},
                     {{BatchKind::Atlas, 0, 0, 6, FULL}},
                     6,
                     {}});
    // Both rectangles come first, as vertices 0 to 12, and one quad composites them at 12 to 18.
    // The group is closed only after the last layer of its style.
    cases.push_back({"equal styles share one group and merge inside it",
                     {grouped({rect(10, 10, 30, 30)}, half), grouped({rect(40, 40, 60, 60)}, half)},
                     {{BatchKind::Layer, 0, 12, 18, FULL}},
                     18,
                     {{{{BatchKind::Atlas, 0, 0, 12, FULL}}, half}}});
    // The list alternates: content of the first group (0 to 6), its quad (6 to 12), content of the
    // second (12 to 18), its quad (18 to 24). The layer batches point to groups 0 and 1.
    cases.push_back(
        {"other opacities make two groups",
         {grouped({rect(10, 10, 30, 30)}, half), grouped({rect(40, 40, 60, 60)}, quarter)},
         {{BatchKind::Layer, 0, 6, 12, FULL}, {BatchKind::Layer, 1, 18, 24, FULL}},
         24,
         {{{{BatchKind::Atlas, 0, 0, 6, FULL}}, half},
          {{{BatchKind::Atlas, 0, 12, 18, FULL}}, quarter}}});
    // The group's content (6 to 12) lies between the first rectangle and the layer quad in the
    // vertex list but not in the frame's batches. The last rectangle has to stay behind the layer
    // batch to be drawn over the group.
    cases.push_back({"a group neither merges into what came before nor into what follows",
                     {layer_of({rect(0, 0, 5, 5)}), grouped({rect(10, 10, 30, 30)}, half),
                      layer_of({rect(0, 0, 5, 5)})},
                     {{BatchKind::Atlas, 0, 0, 6, FULL},
                      {BatchKind::Layer, 0, 12, 18, FULL},
                      {BatchKind::Atlas, 0, 18, 24, FULL}},
                     24,
                     {{{{BatchKind::Atlas, 0, 6, 12, FULL}}, half}}});
    // One group has only a culled rectangle, the other no primitives. Neither may leave an empty
    // entry in `groups`, since layer batches refer to groups by index.
    cases.push_back({"a group that drew nothing adds no layer batch",
                     {grouped({rect(-50, -50, -40, -40)}, half), grouped({}, quarter)},
                     {},
                     0,
                     {}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        ASSERT_TRUE(renderer.frame(c.layers, 100, 100).has_value());
        EXPECT_EQ(renderer.batches(), c.batches);
        EXPECT_EQ(renderer.vertices().size(), c.vertices);
        EXPECT_EQ(renderer.groups(), c.groups);
    }
}

TEST(Frame, ARectangleIsSixVerticesOnTheWhiteTexel) {
    Renderer renderer = test_renderer();
    Layer layer = layer_of({Primitive::Rect{{0, 0, 10, 10}, RED}});
    // Points become pixels by scale first, then offset: (10, 10) · 2 + (10, 5) = (30, 25).
    layer.scale = 2;
    layer.offset = {10, 5};
    ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 50).has_value());
    // Pixels (10, 5) to (30, 25) of a 100 × 50 target.
    const float white = 0.5f / 2048;
    // The fields not set here keep their defaults, and the loop below compares the shape with them
    // too: a plain rectangle has none.
    auto vertex = [&](float x, float y, float lx, float ly) {
        Vertex v;
        v.position = {x, y};
        v.uv = {white, white};
        v.color = RED;
        v.local = {lx, ly};
        return v;
    };
    // Top left, bottom left, bottom right, then top left, bottom right, top right. Other tests
    // pick corners by this order: index 0 is the top left and index 2 the bottom right. Pixel x 10
    // of 100 becomes 2 · 0.1 − 1 = −0.8; y points up, so pixel y 5 of 50 becomes 1 − 2 · 0.1 =
    // 0.8. `local` is measured from the rectangle's centre, (20, 15), in pixels.
    const std::vector<Vertex> expected = {
        vertex(-0.8f, 0.8f, -10, -10), vertex(-0.8f, 0.0f, -10, 10), vertex(-0.4f, 0.0f, 10, 10),
        vertex(-0.8f, 0.8f, -10, -10), vertex(-0.4f, 0.0f, 10, 10),  vertex(-0.4f, 0.8f, 10, -10)};
    ASSERT_EQ(renderer.vertices().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto& got = renderer.vertices()[i];
        // Positions went through a division and are compared with a tolerance; the other values
        // must be exact.
        EXPECT_NEAR(got.position[0], expected[i].position[0], 1e-6);
        EXPECT_NEAR(got.position[1], expected[i].position[1], 1e-6);
        EXPECT_EQ(got.uv, expected[i].uv);
        EXPECT_EQ(got.color, expected[i].color);
        EXPECT_EQ(got.local, expected[i].local);
        EXPECT_EQ(got.shape, expected[i].shape);
        EXPECT_EQ(got.stroke, 0);
        EXPECT_EQ(got.blur, 0);
    }
}


TEST(Frame, GroupQuadsCoverTheirContentAndProjectATilt) {
    {
        Renderer renderer = test_renderer();
        // The edges at 16.5 and 31.5 fall within pixels, so the quad has to grow to 16 and 32 or
        // it would cut the partly covered pixels at the content's edge.
        Layer flat = grouped({rect(16.5f, 16, 32, 31.5f)}, {0, 0, 0.5f, 0});
        ASSERT_TRUE(renderer.frame(std::span(&flat, 1), 128, 128).has_value());
        // The content's pixel bounds, widened to whole pixels, sampled at the same place.
        const auto& v = renderer.vertices();
        ASSERT_EQ(v.size(), 12u);
        // Vertices 0 to 5 are the content, so the layer quad starts at 6 and its bottom right
        // corner is 8.
        const Point top_left = pixel(v[6], 128, 128);
        const Point bottom_right = pixel(v[8], 128, 128);
        EXPECT_EQ(top_left.x, 16);
        EXPECT_EQ(top_left.y, 16);
        EXPECT_EQ(bottom_right.x, 32);
        EXPECT_EQ(bottom_right.y, 32);
        // The group target is as large as the frame, so texture coordinates are pixel over size:
        // 16 / 128 = 0.125 and 32 / 128 = 0.25. Each pixel then samples its own place.
        EXPECT_EQ(v[6].uv, (std::array<float, 2>{0.125f, 0.125f}));
        EXPECT_EQ(v[8].uv, (std::array<float, 2>{0.25f, 0.25f}));
        // The opacity is in all four channels because the group's content is premultiplied.
        EXPECT_EQ(v[6].color, (Color{0.5f, 0.5f, 0.5f, 0.5f}));
    }
    {
        // Viewer at twice the height: the bottom edge of a 100-pixel target tilted by 30° about
        // the top left shrinks by k = 200 / (200 + 100·sin 30°) = 0.8.
        Renderer renderer = test_renderer();
        Layer tilted = grouped({rect(0, 0, 100, 100)}, {0, 0, 1, std::numbers::pi_v<float> / 6});
        ASSERT_TRUE(renderer.frame(std::span(&tilted, 1), 100, 100).has_value());
        const auto& v = renderer.vertices();
        ASSERT_EQ(v.size(), 6u + 192u);
        // The bottom right corner of the last strip: past the 6 content vertices and 31 strips of
        // 6, then the third vertex of the quad, index 194.
        const Point corner = pixel(v[6 + 31 * 6 + 2], 100, 100);
        EXPECT_NEAR(corner.x, 80, 1e-3);
        // The tilt first shortens the height to 100 · cos 30° ≈ 86.6, and the perspective then
        // shrinks that by 0.8 to about 69.3. The width shrinks by the same factor, to 80.
        EXPECT_NEAR(corner.y, 100 * std::cos(std::numbers::pi / 6) * 0.8, 1e-3);
        // Only the position is projected. The texture coordinate stays at the corner of the group
        // target, so the whole content is still shown.
        EXPECT_EQ(v[6 + 31 * 6 + 2].uv, (std::array<float, 2>{1, 1}));
        // The top edge lies on the axis of the tilt and must not move.
        const Point top = pixel(v[6], 100, 100);
        EXPECT_NEAR(top.x, 0, 1e-4);
        EXPECT_NEAR(top.y, 0, 1e-4);
    }
}

TEST(Frame, TheVertexListStopsAtItsSize) {
    // A quad still fits with six vertices of room left, not with five; a flat group needs room
    // for 6 vertices, a tilted one for 192. A frame past 16-bit vertex numbers is no limit.
    struct Case {
        std::string name;
        // Vertices already in the list before the quad or group is tried.
        std::size_t held;
        bool tilted_group;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"quad past 16-bit vertex numbers", 70'000, false, true},
        {"quad with six left", MAX_VERTICES - 6, false, true},
        {"quad with five left", MAX_VERTICES - 5, false, false},
        {"flat group with six left", MAX_VERTICES - 6, false, true},
        {"flat group with five left", MAX_VERTICES - 5, false, false},
        {"tilted group with 192 left", MAX_VERTICES - 192, true, true},
        {"tilted group with 191 left", MAX_VERTICES - 191, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        // The case's name picks the path: without the word "group" in it, a case tests `quad`
        // instead.
        const bool group = c.name.find("group") != std::string::npos;
        // Reaches the renderer's own list, so it can be filled almost to the limit without drawing
        // anything.
        auto& vertices = RendererTestAccess::vertices(renderer);
        if (group) {
            // One batch of held vertices to close into a group.
            vertices.assign(6, Vertex{});
            // The batch is pushed while the list holds just six vertices; the list is padded to
            // `held` only afterwards. The group's content stays small and only the room left
            // decides.
            renderer.merge_or_push(BatchKind::Atlas, 0, 0, FULL);
            vertices.resize(c.held);
            // The tilt chooses what is needed: 0.2 asks for 32 strips, 192 vertices, and 0 for a
            // single quad of 6.
            const auto closed =
                renderer.group({0, 0, 0.5f, c.tilted_group ? 0.2f : 0.0f}, 0, 100, 100);
            EXPECT_EQ(closed.has_value(), c.fits);
            if (!c.fits) {
                // The size has to be reported as an error of the frame, before any vertex is
                // written past the limit.
                EXPECT_EQ(closed.error().kind, RenderError::Kind::FrameTooLarge);
            } else {
                EXPECT_EQ(vertices.size(), c.held + (c.tilted_group ? 192 : 6));
            }
        } else {
            vertices.resize(c.held);
            const auto added = renderer.quad(100, 100, {0, 0, 10, 10}, {}, RED);
            EXPECT_EQ(added.has_value(), c.fits);
            if (!c.fits) {
                EXPECT_EQ(added.error().kind, RenderError::Kind::FrameTooLarge);
            } else {
                EXPECT_EQ(vertices.size(), c.held + 6);
            }
        }
    }
}

TEST(Frame, QuadEdgesAndCulling) {
    struct Case {
        std::string name;
        Bounds rect;
        // Empty means the call succeeds. A culled quad succeeds as well and is told from a drawn
        // one only by its zero vertices.
        std::optional<RenderError::Kind> error;
        std::size_t vertices;
    };
    // Edges are inclusive: a quad that only touches the target is drawn, one 0.001 past it is
    // culled. Zero width is valid and only x0 > x1 or y0 > y1 is refused. NaN needs a test of its
    // own, because any comparison with it is false and would pass for a proper order; −∞ to 20 is
    // in order too.
    const std::vector<Case> cases = {
        {"zero width is drawn", {10, 10, 10, 20}, std::nullopt, 6},
        {"x0 > x1 is refused", {11, 10, 10, 20}, RenderError::Kind::InvalidPrimitive, 0},
        {"y0 > y1 is refused", {10, 21, 20, 20}, RenderError::Kind::InvalidPrimitive, 0},
        {"on the right edge is drawn", {100, 10, 110, 20}, std::nullopt, 6},
        {"just past the right edge is culled", {100.001f, 10, 110, 20}, std::nullopt, 0},
        {"on the bottom edge is drawn", {10, 100, 20, 110}, std::nullopt, 6},
        {"ending at the left edge is drawn", {-10, 10, 0, 20}, std::nullopt, 6},
        {"ending before the left edge is culled", {-10, 10, -0.001f, 20}, std::nullopt, 0},
        {"not finite is refused", {NaN, 10, 20, 20}, RenderError::Kind::InvalidPrimitive, 0},
        {"infinite extent is refused", {-INF, 10, 20, 20}, RenderError::Kind::InvalidPrimitive, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        const auto added = renderer.quad(100, 100, c.rect, {}, RED);
        // Ends the test on a mismatch, so the error below is read only when there is one.
        ASSERT_EQ(added.has_value(), !c.error.has_value());
        if (c.error) {
            EXPECT_EQ(added.error().kind, *c.error);
        }
        EXPECT_EQ(renderer.vertices().size(), c.vertices);
    }
}

TEST(Frame, SegmentsTapersAndHighlights) {
    // A 100 × 100 target at scale 2 without offset: each point, width and radius below is doubled
    // to pixels.
    const DrawState state{std::nullopt, std::nullopt, 100, 100, 2, {0, 0}};
    {
        // A point to itself: a circle (round ends) or a square, along the x axis.
        for (const bool round : {true, false}) {
            SCOPED_TRACE(round ? "round" : "square");
            Renderer renderer = test_renderer();
            // Start and end are the same, so the segment has no direction to normalise. It must
            // still give finite corners, along the x axis.
            ASSERT_TRUE(renderer.segment(state, {20, 20}, {20, 20}, 3, 3, round, RED).has_value());
            const auto& v = renderer.vertices();
            ASSERT_EQ(v.size(), 6u);
            const float r = 3;  // 3 points · 2 / 2
            // Half length and half width, each the radius since the length is zero, then the
            // corner radii. With radii of 3 the square of half size 3 becomes a circle; with 0 it
            // stays a square.
            EXPECT_EQ(v[0].shape, (std::array<float, 4>{r, r, round ? r : 0, round ? r : 0}));
            EXPECT_EQ(v[0].blur, 0);
            const Point corner = pixel(v[0], 100, 100);  // local (−(r + 1), −(r + 1))
            // The centre (20, 20) is pixel (40, 40). The quad reaches one pixel past the shape, so
            // its corner is at 40 − 4 = 36.
            EXPECT_NEAR(corner.x, 40 - (r + 1), 1e-4);
            EXPECT_NEAR(corner.y, 40 - (r + 1), 1e-4);
            EXPECT_EQ(v[2].local, (std::array<float, 2>{r + 1, r + 1}));
        }
    }
    {
        Renderer line = test_renderer();
        Renderer taper = test_renderer();
        ASSERT_TRUE(line.primitive(state, Primitive::Line{{5, 5}, {30, 12}, 2, RED, true}));
        ASSERT_TRUE(taper.primitive(state, Primitive::Taper{{5, 5}, {30, 12}, 2, 2, RED, false}));
        // With equal widths a taper has to give the very vertices of a line, so both take the same
        // path through `segment` rather than two that look alike.
        EXPECT_EQ(line.vertices(), taper.vertices());
    }
    {
        Renderer renderer = test_renderer();
        // At scale 2 the length is 20 pixels, half of it 10. Widths 1 and 3 become 2 and 6 pixels,
        // radii 1 and 3.
        ASSERT_TRUE(renderer.primitive(state, Primitive::Taper{{0, 10}, {10, 10}, 1, 3, RED}));
        const auto& v = renderer.vertices();
        ASSERT_EQ(v.size(), 6u);
        // Half length 10 pixels, radii 1 and 3 pixels, a capsule.
        EXPECT_EQ(v[0].shape, (std::array<float, 4>{10, 1, 3, 0}));
        // A negative blur marks the capsule form, in which `shape` holds half length and two end
        // radii. In the box form the same fields are half sizes and corner radii, so the two must
        // not be confused.
        EXPECT_EQ(v[0].blur, -1);
    }
    {
        // Thinner than a pixel is drawn one pixel wide; a highlight has square ends.
        Renderer renderer = test_renderer();
        // 0.1 · 2 is 0.2 pixels wide and is raised to 1, a radius of 0.5. The half length takes in
        // that radius, 10 + 0.5, and the corner radii stay 0.
        ASSERT_TRUE(renderer.primitive(state, Primitive::Highlight{RED, {0, 10}, {10, 10}, 0.1f}));
        EXPECT_EQ(renderer.vertices()[0].shape, (std::array<float, 4>{10.5f, 0.5f, 0, 0}));
    }
    // Culled only when the extent padded by radius + 1 pixel lies wholly outside: a 4-pixel
    // line has pad 3.
    for (const auto& [x, drawn] : {std::pair{-1.4f, true}, std::pair{-1.6f, false},
                                   std::pair{51.4f, true}, std::pair{51.6f, false}}) {
        SCOPED_TRACE(x);
        Renderer renderer = test_renderer();
        // On the left −1.4 is pixel −2.8, and with the pad of 3 it reaches 0.2, so it is drawn;
        // −1.6 reaches only −0.2. On the right 51.4 starts at 102.8 − 3 = 99.8 and 51.6 at 100.2,
        // past the edge.
        ASSERT_TRUE(renderer.segment(state, {x, 10}, {x, 20}, 2, 2, true, RED));
        EXPECT_EQ(renderer.vertices().size(), drawn ? 6u : 0u);
    }
}

TEST(Frame, RoundedRectanglesGradientsAndShadows) {
    const DrawState state{std::nullopt, std::nullopt, 100, 100, 2, {0, 0}};
    struct Case {
        std::string name;
        Primitive primitive;
        // Half width and half height in pixels, then two corner radii.
        std::array<float, 4> shape;
        // Border width in pixels: 0 for a fill, negative for a dashed border.
        float stroke;
        float blur;
        // The bounds the vertices cover, which are wider than the shape by the margin it needs
        // around it.
        Bounds quad;  // pixels
    };
    // All at scale 2, so 10 to 20 is pixels 20 to 40 with half size 10, and the margin of one
    // pixel gives 19 to 41. In the second case the radius 50 becomes 100 and is held to 10, while
    // 2 becomes 4. In the third the border of 10 becomes 20, is held to the smaller half size 5
    // and gets its sign. The shadow's blur of 4 is 8 pixels, a deviation of 4: it grows by 12, to
    // 8 and 52.
    const std::vector<Case> cases = {
        {"a zero corner radius squares both corners",
         Primitive::RoundedRect{Border::Fill, 0, {10, 10, 20, 20}, 0, 5, RED},
         {10, 10, 0, 0},
         0,
         0,
         {19, 19, 41, 41}},
        {"radii are held to the half size",
         Primitive::RoundedRect{Border::Solid, 1, {10, 10, 20, 15}, 50, 2, RED},
         {10, 5, 10, 4},
         2,
         0,
         {19, 19, 41, 31}},
        {"a dashed border is a negative stroke, at most the half size",
         Primitive::RoundedRect{Border::Dashed, 10, {10, 10, 20, 15}, 1, 1, RED},
         {10, 5, 2, 2},
         -5,
         0,
         {19, 19, 41, 31}},
        {"a shadow grows by three deviations",
         Primitive::Shadow{{10, 10, 20, 20}, RED, 2, 4},
         {10, 10, 4, 4},
         0,
         4,
         {8, 8, 52, 52}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer();
        ASSERT_TRUE(renderer.primitive(state, c.primitive).has_value());
        const auto& v = renderer.vertices();
        ASSERT_EQ(v.size(), 6u);
        // Each vertex has to carry the same values, because what is interpolated between unequal
        // ones would bend the shape.
        for (const auto& vertex : v) {
            EXPECT_EQ(vertex.shape, c.shape);
            EXPECT_EQ(vertex.stroke, c.stroke);
            EXPECT_EQ(vertex.blur, c.blur);
        }
        expect_quad(v, 0, c.quad, 100, 100);
    }
    Renderer renderer = test_renderer();
    ASSERT_TRUE(renderer.primitive(state, Primitive::Gradient{RED, BLUE, {10, 10, 20, 20}, 1, 1}));
    for (const auto& vertex : renderer.vertices()) {
        // The colour is set per vertex by its side of the centre: red at the top, blue at the
        // bottom where local y is positive. What lies between comes from interpolation.
        EXPECT_EQ(vertex.color, vertex.local[1] > 0 ? BLUE : RED);
    }
}

TEST(Frame, ARoundedClipReachesEveryVertexOfItsLayer) {
    Renderer renderer = test_renderer();
    Layer layer =
        layer_of({rect(10, 10, 20, 20), Primitive::Line{{0, 50}, {40, 50}, 2, RED, true}});
    // The clip is 40 × 60, so its half sizes are 20 and 30, and the radius of 50 is held to the
    // smaller one, 20.
    layer.clip = RoundedClip{{0, 0, 40, 60}, 50};
    ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
    ASSERT_EQ(renderer.vertices().size(), 12u);
    for (const auto& vertex : renderer.vertices()) {
        const Point p = pixel(vertex, 100, 100);
        EXPECT_EQ(vertex.clip, (std::array<float, 3>{20, 30, 20}));
        // Measured from the clip's centre, (20, 30). The clip moves no vertex: the line's quad is
        // padded past x 0, outside the clip, and still carries its true distance.
        EXPECT_NEAR(vertex.clip_local[0], p.x - 20, 1e-4);
        EXPECT_NEAR(vertex.clip_local[1], p.y - 30, 1e-4);
    }
}

struct ErrorCase {
    std::string name;
    std::vector<Layer> layers;
    RenderError::Kind kind;
};

TEST(Frame, EveryBadFrameEndsWithItsError) {
    const RasterImage image = test_image();
    std::vector<RasterImage> many;
    for (int i = 0; i < 257; ++i) many.push_back(test_image(1, 1));
    std::vector<Primitive> all_images;
    // Primitives point to their images, so `many` is filled completely first: growing it
    // afterwards could move the images and leave the pointers dangling.
    for (const auto& each : many) all_images.push_back(Primitive::Image{&each, {0, 0, 1, 1}});
    // One texel wider than the limit of 2048 that the renderers below are made with.
    const RasterImage wide = test_image(2049, 1);
    std::vector<Primitive> too_many;
    // One quad more than fits, so the error comes at the last rectangle with a nearly full list
    // behind it.
    for (std::uint32_t i = 0; i < MAX_VERTICES / 6 + 1; ++i) too_many.push_back(rect(0, 0, 1, 1));

    std::vector<ErrorCase> cases;
    // Takes the layer by value, so `plain` itself stays good for the next case.
    auto with = [](Layer layer, auto change) {
        change(layer);
        return layer;
    };
    const Layer plain = layer_of({rect(0, 0, 10, 10)});
    cases.push_back({"a zero scale",
                     {with(plain, [](Layer& l) { l.scale = 0; })},
                     RenderError::Kind::InvalidLayer});
    cases.push_back({"a negative scale",
                     {with(plain, [](Layer& l) { l.scale = -1; })},
                     RenderError::Kind::InvalidLayer});
    cases.push_back({"an infinite offset",
                     {with(plain, [](Layer& l) { l.offset.y = INF; })},
                     RenderError::Kind::InvalidLayer});
    cases.push_back({"a scissor that is not a number",
                     {with(plain,
                           [](Layer& l) {
                               l.scissor = Bounds{0, 0, NaN, 1};
                           })},
                     RenderError::Kind::InvalidLayer});
    // The good layer comes first, so the checks for an empty frame below also cover what it may
    // have drawn before the error.
    cases.push_back({"a bad layer after a good one",
                     {plain, with(plain, [](Layer& l) { l.scale = NaN; })},
                     RenderError::Kind::InvalidLayer});
    cases.push_back({"an inverted rectangle",
                     {layer_of({rect(10, 0, 0, 10)})},
                     RenderError::Kind::InvalidPrimitive});
    // One bad channel is enough, even though the rectangle itself is fine.
    cases.push_back({"a colour that is not a number",
                     {layer_of({rect(0, 0, 1, 1, {NaN, 0, 0, 1})})},
                     RenderError::Kind::InvalidPrimitive});
    // A width of 0 is an error for a solid border only; a fill passes 0 without harm.
    cases.push_back(
        {"a zero border width",
         {layer_of({Primitive::RoundedRect{Border::Solid, 0, {0, 0, 10, 10}, 1, 1, RED}})},
         RenderError::Kind::InvalidPrimitive});
    // Too large a radius is held to the half size, but a negative one is refused.
    cases.push_back(
        {"a negative radius",
         {layer_of({Primitive::RoundedRect{Border::Fill, 0, {0, 0, 10, 10}, -1, 1, RED}})},
         RenderError::Kind::InvalidPrimitive});
    cases.push_back({"a shadow without blur",
                     {layer_of({Primitive::Shadow{{0, 0, 10, 10}, RED, 1, 0}})},
                     RenderError::Kind::InvalidPrimitive});
    cases.push_back({"an infinite taper width",
                     {layer_of({Primitive::Taper{{0, 0}, {1, 1}, INF, 1, RED}})},
                     RenderError::Kind::InvalidPrimitive});
    cases.push_back(
        {"a stroke of zero width",
         {layer_of({Primitive::Path{PathMode::Stroke, 0, "M0 0 L10 10", {0, 0}, RED, RED}})},
         RenderError::Kind::InvalidPrimitive});
    // The image lies left of the target and would be culled. It has to be checked before that, or
    // the mistake would show only once the image moves into view.
    cases.push_back({"an off-target image with an inverted rectangle",
                     {layer_of({Primitive::Image{&image, {-10, 0, -20, 10}}})},
                     RenderError::Kind::InvalidPrimitive});
    // The text itself is null, so the clip must be refused before the text is read.
    cases.push_back({"a text clip that is inverted",
                     {layer_of({Primitive::Text{nullptr, {0, 0}, RED, Bounds{10, 10, 0, 20}}})},
                     RenderError::Kind::InvalidPrimitive});
    cases.push_back({"a rectangle past the frame's vertices",
                     {layer_of(too_many)},
                     RenderError::Kind::FrameTooLarge});
    // One image over the 256 that a frame may show.
    cases.push_back({"257 visible images", {layer_of(all_images)}, RenderError::Kind::ImageBudget});
    // The image's own size counts, not the 10 × 10 rectangle it is drawn in.
    cases.push_back({"an image wider than a texture",
                     {layer_of({Primitive::Image{&wide, {0, 0, 10, 10}}})},
                     RenderError::Kind::ImageTooLarge});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer = test_renderer(2048);
        const auto built = renderer.frame(c.layers, 100, 100);
        // Reading the error of a frame that succeeded would be undefined, so the test ends here if
        // there is none.
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().kind, c.kind);
        // Nothing of a failed frame is left to submit.
        EXPECT_TRUE(renderer.vertices().empty());
        EXPECT_TRUE(renderer.batches().empty());
        EXPECT_TRUE(renderer.groups().empty());
    }
}

TEST(Frame, OnlyVisibleImagesCountAgainstTheBudget) {
    std::vector<RasterImage> many;
    for (int i = 0; i < 257; ++i) many.push_back(test_image(1, 1));
    std::vector<Primitive> primitives;
    for (const auto& each : many) primitives.push_back(Primitive::Image{&each, {0, 0, 1, 1}});
    // The last one lies just off the target.
    std::get<Primitive::Image>(primitives.back().value).rect = {100, 0, 101, 1};
    Renderer renderer = test_renderer();
    const Layer layer = layer_of(primitives);
    ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
    EXPECT_EQ(renderer.images().size(), 256u);
    // The last image starts exactly at x 100, where a plain quad would still be drawn. For an
    // image, touching the edge is not being visible: it gives no vertices and takes no place in
    // the cache.
    EXPECT_EQ(renderer.vertices().size(), 256u * 6);
}

TEST(Frame, AnImageWithoutATextureDrawsNothing) {
    Renderer renderer = test_renderer(16'384, true);
    const RasterImage image = test_image();
    const Layer layer = layer_of({Primitive::Image{&image, {0, 0, 10, 10}}, rect(0, 0, 5, 5)});
    ASSERT_TRUE(renderer.frame(std::span(&layer, 1), 100, 100).has_value());
    // The rectangle starts at vertex 0, so the image left no vertices behind, not merely no batch.
    // The frame as a whole still succeeds.
    EXPECT_EQ(renderer.batches(), (std::vector<Batch>{{BatchKind::Atlas, 0, 0, 6, FULL}}));
}

TEST(Frame, AnEmptyTargetBuildsAnEmptyFrame) {
    // Either side being zero is enough to make the target empty.
    for (const auto& [width, height] : {std::pair{0u, 100u}, std::pair{100u, 0u}}) {
        Renderer renderer = test_renderer();
        const Layer layer = layer_of({rect(0, 0, 10, 10)});
        ASSERT_TRUE(renderer.frame(std::span(&layer, 1), width, height).has_value());
        EXPECT_TRUE(renderer.vertices().empty());
        EXPECT_TRUE(renderer.batches().empty());
        // A bad layer is still refused.
        Layer bad = layer;
        bad.scale = 0;
        // Layers are checked even when nothing can be drawn, so a mistake does not stay hidden
        // until the window has a size.
        EXPECT_FALSE(renderer.frame(std::span(&bad, 1), width, height).has_value());
    }
}

TEST(Frame, ErrorsReadAsTheirVariantNames) {
    using K = RenderError::Kind;
    // The text is the kind's name alone, except for a decoding error, which wraps the decoder's
    // own message in its name.
    const std::vector<std::pair<RenderError, std::string>> cases = {
        {{K::AtlasFull}, "Canvas drawing failed: AtlasFull"},
        {{K::FrameTooLarge}, "Canvas drawing failed: FrameTooLarge"},
        {{K::UnreadableFont}, "Canvas drawing failed: UnreadableFont"},
        {{K::UnsupportedGlyph}, "Canvas drawing failed: UnsupportedGlyph"},
        {{K::InvalidLayer}, "Canvas drawing failed: InvalidLayer"},
        {{K::InvalidPrimitive}, "Canvas drawing failed: InvalidPrimitive"},
        {{K::InvalidImage}, "Canvas drawing failed: InvalidImage"},
        {{K::ImageBudget}, "Canvas drawing failed: ImageBudget"},
        {{K::ImageTooLarge}, "Canvas drawing failed: ImageTooLarge"},
        {RenderError::image_decode("Format(\"PNG: bad CRC\")"),
         "Canvas drawing failed: ImageDecode(Format(\"PNG: bad CRC\"))"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

}  // namespace
}  // namespace draw::render
