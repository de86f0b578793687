// A layer's kept lists: built once, reused while the layer is placed and clipped alike, and the
// frame the same as the layer drawn with the lists in place, marks included. Their vertices stay
// at the start of the vertex list, where a back end that holds them finds them again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw/render/damage.hpp"
#include "draw/render/text/scaler.hpp"
#include "draw/tests/render/support.hpp"

namespace draw::render {
namespace {

constexpr std::uint32_t W = 240;
constexpr std::uint32_t H = 160;

std::shared_ptr<const std::vector<Primitive>> list(std::vector<Primitive> primitives) {
    return std::make_shared<const std::vector<Primitive>>(std::move(primitives));
}

// The layer with its kept lists in their places, as one list.
Layer flat(const Layer& layer) {
    Layer out = layer;
    out.kept.clear();
    out.primitives.clear();
    std::size_t next = 0;
    const auto before = [&](std::size_t index) {
        for (; next < layer.kept.size() && layer.kept[next].at <= index; ++next)
            out.primitives.insert(out.primitives.end(), layer.kept[next].primitives->begin(),
                                  layer.kept[next].primitives->end());
    };
    for (std::size_t i = 0; i < layer.primitives.size(); ++i) {
        before(i);
        out.primitives.push_back(layer.primitives[i]);
    }
    before(SIZE_MAX);
    return out;
}

// The renderer's last frame of `layer` draws what a fresh renderer draws of it as one list, its
// groups and (when `marked`) its marks alike.
void expect_drawn_as_flat(const Renderer& renderer, const Layer& layer, bool marked) {
    Renderer fresh = test_renderer();
    const Layer one = flat(layer);
    ASSERT_TRUE(fresh.frame({&one, 1}, W, H));
    ASSERT_FALSE(fresh.vertices().empty());
    EXPECT_TRUE(drawn_vertices(renderer) == drawn_vertices(fresh));
    ASSERT_EQ(renderer.groups().size(), fresh.groups().size());
    for (std::size_t g = 0; g < fresh.groups().size(); ++g) {
        EXPECT_EQ(renderer.groups()[g].style, fresh.groups()[g].style);
        EXPECT_TRUE(drawn_vertices(renderer.vertices(), renderer.groups()[g].batches) ==
                    drawn_vertices(fresh.vertices(), fresh.groups()[g].batches));
    }
    // The kept lists' vertices lead the list and stand for as long as their arena.
    EXPECT_EQ(renderer.vertices().kept, renderer.arena_vertices());
    EXPECT_NE(renderer.vertices().arena, 0U);
    const auto shown = renderer.marks();
    const auto found = marks(fresh.vertices(), fresh.batches(), fresh.groups(), {W, H});
    ASSERT_EQ(shown.has_value(), marked);
    ASSERT_EQ(found.has_value(), marked);
    if (marked) {
        EXPECT_TRUE(std::ranges::equal(*shown, *found));
    }
}

TEST(KeptLists, BuiltOnceWhilePlacedAlikeAndDrawnAsInPlace) {
    const auto strokes = list({Primitive::Taper{{10, 10}, {60, 40}, 1, 3, {0, 0, 0.5F, 1}},
                               Primitive::Line{{60, 40}, {90, 20}, 2, {0, 0, 0.5F, 1}, true},
                               Primitive::Highlight{{1, 1, 0, 0.5F}, {20, 60}, {120, 62}, 8}});
    const auto boxes = list({Primitive::Rect{{100, 80, 140, 120}, {0.2F, 0.6F, 0.2F, 1}},
                             Primitive::RoundedRect{Border::Solid, 1, {150, 20, 200, 60}, 4, 4,
                                                    {0.6F, 0.1F, 0.1F, 1}}});
    Layer layer;
    layer.paper = Rgb{1, 1, 1};
    layer.primitives = {Primitive::Rect{{0, 0, 240, 10}, {0.3F, 0.3F, 0.3F, 1}},
                        Primitive::Line{{5, 150}, {200, 150}, 1, {0, 0, 0, 1}, false}};
    layer.kept = {{1, strokes}, {2, boxes}};

    struct Step {
        std::string name;
        std::function<void(Layer&)> change;
        std::uint64_t built;
        bool marked = true;
    };
    const std::vector<Step> steps = {
        {"the first frame", [](Layer&) {}, 2},
        {"the same frame", [](Layer&) {}, 0},
        {"a primitive between the lists changed",
         [](Layer& l) { std::get<Primitive::Line>(l.primitives[1].value).width = 3; }, 0},
        {"the lists drawn elsewhere among the primitives",
         [](Layer& l) { l.kept = {{0, l.kept[0].primitives}, {0, l.kept[1].primitives}}; }, 0},
        {"scrolled", [](Layer& l) { l.offset = {0, -12}; }, 2},
        {"zoomed", [](Layer& l) { l.scale = 1.25F; }, 2},
        {"clipped to less", [](Layer& l) { l.scissor = Bounds{0, 0, 200, 140}; }, 2},
        {"in a rounded clip", [](Layer& l) { l.clip = RoundedClip{{5, 5, 230, 150}, 6}; }, 2},
        {"one list made again with the same primitives",
         [](Layer& l) { l.kept[1].primitives = list(*l.kept[1].primitives); }, 1},
        {"one list left out", [](Layer& l) { l.kept.pop_back(); }, 0},
        {"and back after a frame without it: it was let go",
         [boxes](Layer& l) { l.kept.push_back({2, boxes}); }, 1},
        {"in a translucent group: the same lists, no marks",
         [](Layer& l) { l.group = GroupStyle{0, 0, 0.5F, 0}; }, 0, false},
    };
    Renderer renderer = test_renderer();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(layer);
        const std::uint64_t before = renderer.kept_builds();
        ASSERT_TRUE(renderer.frame({&layer, 1}, W, H));
        EXPECT_EQ(renderer.kept_builds() - before, step.built);
        expect_drawn_as_flat(renderer, layer, step.marked);
    }
}

TEST(KeptLists, ListsOfImagesAreRefused) {
    const RasterImage image = test_image();
    Renderer renderer = test_renderer();
    Layer layer;
    layer.kept = {{0, list({Primitive::Rect{{0, 0, 4, 4}, {0, 0, 0, 1}},
                            Primitive::Image{&image, {0, 0, 10, 10}}})}};
    const auto built = renderer.frame({&layer, 1}, W, H);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, RenderError::Kind::InvalidPrimitive);
    EXPECT_TRUE(renderer.vertices().empty()) << "a frame that fails draws nothing";
}

// A toolbar's list: texts (one cut by its clip, one clipped away), a path, beside shapes. What
// the atlas holds for it stands until the atlas is cleared; a list of shapes alone outlasts that.
TEST(KeptLists, ListsOfTextsAndPathsStandWhileTheAtlasHoldsThem) {
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "no " << dejavu;
    std::ifstream in(dejavu, std::ios::binary);
    TestRun run;
    run.font = {std::make_shared<const std::vector<std::uint8_t>>(
                    std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                1};
    text::GlyphScaler scaler;
    const std::uint32_t letter = **scaler.glyph_for(run.font, 0, U'H');
    run.glyphs = {{letter, 0, 16}, {letter, 14, 16}, {letter, 28, 16}};

    const auto toolbar = list({
        Primitive::RoundedRect{Border::Fill, 0, {4, 4, 80, 30}, 4, 4, {0.9F, 0.9F, 0.9F, 1}},
        Primitive::Text{&run, {8, 6}, {0, 0, 0, 1}, Bounds{8, 0, 30, 40}},
        Primitive::Path{PathMode::Fill, 0, "M0 0L12 0L6 8Z", {90, 10}, {0.1F, 0.3F, 0.8F, 1},
                        {0.1F, 0.3F, 0.8F, 1}},
        Primitive::Text{&run, {120, 6}, {0, 0, 0, 1}, Bounds{0, 0, 1, 1}},
        Primitive::Line{{4, 34}, {200, 34}, 1, {0, 0, 0, 1}, false},
    });
    const auto shapes = list({Primitive::Rect{{100, 80, 140, 120}, {0.2F, 0.6F, 0.2F, 1}}});
    Layer layer;
    layer.primitives = {Primitive::Rect{{0, 0, 240, 2}, {0.3F, 0.3F, 0.3F, 1}}};
    layer.kept = {{0, toolbar}, {1, shapes}};

    struct Step {
        std::string name;
        std::function<void(Renderer&)> change;
        std::uint64_t built;
    };
    const std::vector<Step> steps = {
        {"the first frame", [](Renderer&) {}, 2},
        {"the same frame", [](Renderer&) {}, 0},
        {"the atlas cleared", [](Renderer& r) { r.clear_glyph_cache(); }, 1},
        {"the same frame again", [](Renderer&) {}, 0},
    };
    Renderer renderer = test_renderer();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(renderer);
        const std::uint64_t before = renderer.kept_builds();
        ASSERT_TRUE(renderer.frame({&layer, 1}, W, H));
        EXPECT_EQ(renderer.kept_builds() - before, step.built);
        // Uv coordinates are the atlas's: the same glyphs, put in the same order, lie alike.
        expect_drawn_as_flat(renderer, layer, true);
    }
    // The cut text is drawn in a scissor of its own, the clipped-away one not at all.
    const auto scissors = drawn_vertices(renderer);
    EXPECT_TRUE(std::ranges::any_of(scissors, [](const DrawnVertex& v) {
        return v.scissor.x == 8 && v.scissor.width == 22;
    }));
}

}  // namespace
}  // namespace draw::render
