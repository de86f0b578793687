// A frame drawn again only where it differs from the last one, on OpenGL without a window: its
// pixels equal the same frame drawn whole, kept lists or not, and an unchanged frame changes
// nothing.

#include "draw/render/damage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw/tests/support/gl.hpp"

namespace draw::render {
namespace {

using testing::opengl;
using testing::renderer_on;

constexpr std::uint32_t W = 200;
constexpr std::uint32_t H = 120;
constexpr Color CLEAR{0.9f, 0.9f, 0.85f, 1};

// A page of ink over paper under a toolbar: a layer of chrome, then a scissored page layer.
std::vector<Layer> page() {
    Layer chrome;
    chrome.primitives.emplace_back(Primitive::Rect{{0, 0, W, 20}, {0.2f, 0.3f, 0.6f, 1}});
    chrome.primitives.emplace_back(Primitive::RoundedRect{Border::Solid, 1.5f, {6, 4, 40, 16},
                                                          3, 3, {1, 1, 1, 1}});
    chrome.primitives.emplace_back(Primitive::Shadow{{60, 30, 120, 60}, {0, 0, 0, 0.4f}, 4, 6});
    Layer ink;
    ink.scissor = Bounds{0, 20, W, H};
    ink.paper = Rgb{1, 1, 1};
    for (int i = 0; i < 12; ++i) {
        const float x = 10.0f + 14.0f * float(i);
        ink.primitives.emplace_back(
            Primitive::Taper{{x, 30}, {x + 20, 100}, 1.5f, 4.0f, {0.1f, 0.1f, 0.5f, 0.9f}});
        ink.primitives.emplace_back(
            Primitive::Line{{x, 90}, {x + 9, 40}, 2.0f, {0.7f, 0.1f, 0.1f, 0.6f}, true});
    }
    ink.primitives.emplace_back(
        Primitive::Highlight{{1, 1, 0, 0.5f}, {20, 70}, {180, 75}, 10});
    return {chrome, ink};
}

struct Change {
    std::string name;
    std::function<void(std::vector<Layer>&)> apply;
    // Whether the changed part must be smaller than the frame (a stroke's few pixels).
    bool small = true;
};

class PartialFrame : public ::testing::TestWithParam<Change> {};

// The next frame drawn over the last one inside the damage, against it drawn whole.
TEST_P(PartialFrame, EqualsTheWholeFrame) {
    dual::Gpu* gpu = opengl();
    ASSERT_NE(gpu, nullptr);
    Renderer renderer = renderer_on(*gpu);
    auto kept = Renderer::target(*gpu, {W, H});
    ASSERT_TRUE(kept) << kept.error();

    const std::vector<Layer> before = page();
    ASSERT_TRUE(renderer.frame(before, W, H));
    gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *kept, {W, H}, CLEAR,
                renderer.images());
    const auto shown = marks(renderer.vertices(), renderer.batches(), renderer.groups(), {W, H});
    ASSERT_TRUE(shown);

    std::vector<Layer> after = page();
    GetParam().apply(after);
    ASSERT_TRUE(renderer.frame(after, W, H));
    const auto next = marks(renderer.vertices(), renderer.batches(), renderer.groups(), {W, H});
    ASSERT_TRUE(next);
    const std::vector<Scissor> changed = damage(*shown, *next);
    EXPECT_FALSE(changed.empty());
    EXPECT_LE(changed.size(), MAX_PARTS);
    std::uint32_t covered = 0;
    for (const Scissor& part : changed) covered += part.width * part.height;
    if (GetParam().small) {
        EXPECT_LT(covered, W * H / 4);
    }
    gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *kept, {W, H}, CLEAR,
                renderer.images(), changed);

    auto whole = Renderer::target(*gpu, {W, H});
    ASSERT_TRUE(whole) << whole.error();
    gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *whole, {W, H},
                CLEAR, renderer.images());
    const auto partial_pixels = kept->read();
    const auto whole_pixels = whole->read();
    ASSERT_EQ(partial_pixels.size(), whole_pixels.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < whole_pixels.size(); ++i) differ += partial_pixels[i] != whole_pixels[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ from the whole frame";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PartialFrame,
    ::testing::Values(
        // A pen stroke under way: one more segment after the page's ink.
        Change{"StrokeGrows",
               [](auto& l) {
                   l[1].primitives.emplace_back(Primitive::Taper{
                       {100, 50}, {104, 53}, 2, 2, {0, 0, 0, 1}});
               }},
        // An eraser took one stroke from the middle of the page.
        Change{"StrokeErased",
               [](auto& l) { l[1].primitives.erase(l[1].primitives.begin() + 7); }},
        // An eraser move across the page: every other stroke gone, more places than parts.
        Change{"ManyStrokesErased",
               [](auto& l) {
                   auto& p = l[1].primitives;
                   for (std::size_t i = 0; i < p.size() - 1; i += 3) p.erase(p.begin() + i);
               },
               false},
        // Two overlapping strokes drawn in the other order: same marks, other pixels.
        Change{"StrokesReordered",
               [](auto& l) { std::swap(l[1].primitives[2], l[1].primitives[4]); }},
        // A button's colour in the chrome and the shadow moved: two places at once.
        Change{"ChromeAndShadow",
               [](auto& l) {
                   std::get<Primitive::RoundedRect>(l[0].primitives[1].value).color = {1, 0, 0, 1};
                   std::get<Primitive::Shadow>(l[0].primitives[2].value).rect = {62, 32, 122, 62};
               },
               false},
        // The highlight's colour and a stroke that crosses it: parts that overlap, each drawn.
        Change{"CrossingChanges",
               [](auto& l) {
                   std::get<Primitive::Highlight>(l[1].primitives.back().value).color = {
                       0, 1, 1, 0.5f};
                   l[1].primitives.erase(l[1].primitives.begin() + 8);
               },
               false},
        // The page scrolled a little: every stroke moves.
        Change{"PageScrolled", [](auto& l) { l[1].offset = {0, 3}; }, false}),
    [](const ::testing::TestParamInfo<Change>& case_) { return case_.param.name; });

// The same page with each stroke a kept list of its own, as the page's drawings are: the back end
// holds their vertices from the last frame and writes only what it lacks, and what the changed
// part draws of them (found by the lists' reach) equals the frame drawn whole.
TEST(PartialFrameOfKeptLists, WritesOnlyWhatTheBackEndLacksAndEqualsTheWholeFrame) {
    dual::Gpu* gpu = opengl();
    ASSERT_NE(gpu, nullptr);
    using List = std::shared_ptr<const std::vector<Primitive>>;
    std::vector<List> strokes;
    for (int i = 0; i < 12; ++i) {
        const float x = 10.0f + 14.0f * float(i);
        strokes.push_back(std::make_shared<const std::vector<Primitive>>(std::vector<Primitive>{
            Primitive::Taper{{x, 30}, {x + 20, 100}, 1.5f, 4.0f, {0.1f, 0.1f, 0.5f, 0.9f}},
            Primitive::Line{{x, 90}, {x + 9, 40}, 2.0f, {0.7f, 0.1f, 0.1f, 0.6f}, true}}));
    }
    strokes.push_back(std::make_shared<const std::vector<Primitive>>(
        std::vector<Primitive>{Primitive::Highlight{{1, 1, 0, 0.5f}, {20, 70}, {180, 75}, 10}}));
    const List grown = std::make_shared<const std::vector<Primitive>>(
        std::vector<Primitive>{Primitive::Taper{{100, 50}, {104, 53}, 2, 2, {0, 0, 0, 1}}});
    // The chrome of the page above, the strokes in `order` after one primitive of the page.
    const auto layers = [&](const std::vector<List>& order, Point offset) {
        std::vector<Layer> out = page();
        Layer& ink = out[1];
        ink.primitives.assign(1, Primitive::Rect{{0, 20, W, 24}, {0.8f, 0.8f, 0.8f, 1}});
        ink.offset = offset;
        for (const List& list : order) ink.kept.push_back({1, list});
        return out;
    };
    const auto flat = [](std::vector<Layer> out) {
        for (Layer& layer : out) {
            for (const Kept& run : layer.kept)
                layer.primitives.insert(layer.primitives.end(), run.primitives->begin(),
                                        run.primitives->end());
            layer.kept.clear();
        }
        return out;
    };
    struct Step {
        std::string name;
        std::function<void(std::vector<List>&, Point&)> apply;
        // Whether the back end writes none of the kept vertices it held.
        bool holds = true;
    };
    const std::vector<Step> steps = {
        {"a stroke grows: one list more", [&](auto& o, Point&) { o.push_back(grown); }},
        {"the eraser took a stroke", [](auto& o, Point&) { o.erase(o.begin() + 7); }},
        {"two strokes drawn in the other order",
         [](auto& o, Point&) { std::swap(o[2], o[4]); }},
        {"the page scrolled: every list placed otherwise",
         [](auto&, Point& at) { at = {0, 3}; }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Renderer renderer = renderer_on(*gpu);
        auto kept = Renderer::target(*gpu, {W, H});
        ASSERT_TRUE(kept) << kept.error();
        std::vector<List> order = strokes;
        Point offset{};
        const std::vector<Layer> before = layers(order, offset);
        ASSERT_TRUE(renderer.frame(before, W, H));
        gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *kept, {W, H},
                    CLEAR, renderer.images());
        const auto shown = renderer.marks();
        ASSERT_TRUE(shown);
        const std::vector<Mark> shown_marks(shown->begin(), shown->end());

        step.apply(order, offset);
        const std::vector<Layer> after = layers(order, offset);
        ASSERT_TRUE(renderer.frame(after, W, H));
        const auto next = renderer.marks();
        ASSERT_TRUE(next);
        const std::vector<Scissor> changed = damage(shown_marks, *next);
        ASSERT_FALSE(changed.empty());
        const std::uint64_t written = std::get<gl::Gpu>(gpu->backend()).vertices_written();
        gpu->submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *kept, {W, H},
                    CLEAR, renderer.images(), changed);
        const std::uint64_t wrote = std::get<gl::Gpu>(gpu->backend()).vertices_written() - written;
        const std::size_t own = renderer.vertices().size() - renderer.vertices().kept;
        ASSERT_GT(renderer.vertices().kept, 0U);
        if (step.holds) {
            EXPECT_LT(wrote, renderer.vertices().size());
            EXPECT_LE(wrote, own + (step.name.starts_with("a stroke") ? 6U : 0U));
        } else {
            EXPECT_EQ(wrote, renderer.vertices().size());
        }

        Renderer fresh = renderer_on(*gpu);
        const std::vector<Layer> one = flat(after);
        ASSERT_TRUE(fresh.frame(one, W, H));
        auto whole = Renderer::target(*gpu, {W, H});
        ASSERT_TRUE(whole) << whole.error();
        gpu->submit({fresh.vertices(), fresh.groups(), fresh.batches()}, *whole, {W, H}, CLEAR,
                    fresh.images());
        EXPECT_TRUE(kept->read() == whole->read()) << "the partial frame differs";
    }
}

TEST(Damage, UnchangedFrameChangesNothingAndGroupsAreNotCompared) {
    dual::Gpu* gpu = opengl();
    ASSERT_NE(gpu, nullptr);
    Renderer renderer = renderer_on(*gpu);
    const std::vector<Layer> layers = page();
    ASSERT_TRUE(renderer.frame(layers, W, H));
    const auto first = marks(renderer.vertices(), renderer.batches(), renderer.groups(), {W, H});
    ASSERT_TRUE(renderer.frame(layers, W, H));
    const auto second = marks(renderer.vertices(), renderer.batches(), renderer.groups(), {W, H});
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->empty());
    EXPECT_TRUE(damage(*first, *second).empty());

    // A translucent group composites pixels no mark describes.
    std::vector<Layer> grouped = page();
    grouped[0].group = GroupStyle{0, 0, 0.5f, 0};
    ASSERT_TRUE(renderer.frame(grouped, W, H));
    EXPECT_FALSE(marks(renderer.vertices(), renderer.batches(), renderer.groups(), {W, H}));
}

}  // namespace
}  // namespace draw::render
