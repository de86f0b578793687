// Snapshots of real pages as the window shows them through their editors, against the same page
// drawn read-only by the reference back end: the focused page differs only by its active
// outline's chrome and the caret inside it, which stands where the editor's selection is.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/interaction/rules.hpp"
#include "canvas/layout/engine.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "onestore/tests/support/sections.hpp"
#include "quillmere/pages.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/program.hpp"
#include "quillmere/theme.hpp"

namespace quillmere {
namespace {

using base::testing::ScratchFolder;
using canvas::interaction::PageView;
using testing::Picture;
using testing::read_text;
using testing::server;

// The window in points; the pane lies inside the frame's padding of 6, under the tab row of 28
// and left of the page list. Xvfb's scale is 1, so points are pixels.
constexpr std::uint32_t WIDTH = 1000;
constexpr std::uint32_t HEIGHT = 700;
constexpr std::array<std::uint32_t, 4> PANE{6, 28 + 6, WIDTH - 6 - std::uint32_t(PAGE_LIST_WIDTH),
                                            HEIGHT - 6};
constexpr canvas::interaction::Viewport VIEWPORT{PANE[2] - PANE[0], PANE[3] - PANE[1]};
// The overlay scroll bars lie along the pane's right and bottom edges.
constexpr std::uint32_t BAR = 12;

float row_y(std::size_t k) {
    return 28 + 6 + 29 * static_cast<float>(k) + 14;
}

// Pixel rectangles (left, top, right, bottom) of the pane.
using Box = std::array<float, 4>;

// Pane pixels of the snapshot farther than `tolerance` from `expected` (pane-sized) in any
// channel, outside `skip`; the first such one is written to `first`.
std::size_t differing(const Picture& shot, const Picture& expected, int tolerance,
                      const std::vector<Box>& skip, std::string& first) {
    std::size_t out = 0;
    for (std::uint32_t y = 0; y < expected.height; ++y)
        for (std::uint32_t x = 0; x < expected.width; ++x) {
            const bool skipped = std::ranges::any_of(skip, [&](const Box& r) {
                return float(x) >= r[0] && float(x) <= r[2] && float(y) >= r[1] &&
                       float(y) <= r[3];
            });
            if (skipped) continue;
            const std::uint8_t* a = shot.at(x + PANE[0], y + PANE[1]);
            const std::uint8_t* b = expected.at(x, y);
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(a[c]) - int(b[c])) > tolerance) {
                    if (out == 0)
                        first = std::to_string(x) + ", " + std::to_string(y) + ": " +
                                std::to_string(a[0]) + " " + std::to_string(a[1]) + " " +
                                std::to_string(a[2]) + " against " + std::to_string(b[0]) + " " +
                                std::to_string(b[1]) + " " + std::to_string(b[2]);
                    ++out;
                    break;
                }
        }
    return out;
}

// `primitives` drawn by the reference back end as the view places them, pane-sized. The glyph
// cache is cleared first: shapes sample its white texel.
Picture drawn(const PageView& view, canvas::gpu::page::Primitives primitives,
              const canvas::gpu::Paper& paper) {
    auto device = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(device.atlas_texture(), device.image_uploader());
    renderer.clear_glyph_cache();
    draw::render::Layer layer;
    layer.primitives = std::move(primitives);
    layer.offset = {view.offset[0], view.offset[1]};
    layer.scale = view.pixels_per_point;
    layer.paper = draw::render::Rgb{paper.page[0], paper.page[1], paper.page[2]};
    const std::vector<draw::render::Layer> layers{std::move(layer)};
    const auto built = renderer.frame(layers, VIEWPORT[0], VIEWPORT[1]);
    EXPECT_TRUE(built) << built.error().message();
    auto target = device.target(VIEWPORT);
    if (!built || !target) return {};
    device.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, VIEWPORT,
                  {paper.page[0], paper.page[1], paper.page[2], 1}, renderer.images());
    return Picture{VIEWPORT[0], VIEWPORT[1], target->read()};
}

class ReplaySnapshots : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (server() == nullptr) GTEST_SKIP() << "Xvfb did not start";
    }

    std::optional<int> run(const std::string& script, const std::filesystem::path& folder) {
        {
            std::ofstream out(home_ / "script.txt", std::ios::binary);
            out << script;
        }
        testing::Program program;
        program.arguments = {"--cache", (home_ / "c").string(), folder.string()};
        program.environment = {{"HOME", home_.path().string()},
                               {"DISPLAY", server()->display()},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"QUILLMERE_REPLAY", (home_ / "script.txt").string()}};
        program.standard_error = (home_ / "err.txt").string();
        return program.run(std::chrono::seconds(600));
    }

    std::string said() const { return read_text(home_ / "err.txt"); }

    ScratchFolder home_;
};

// Each page of the section is opened from its row, which gives the page the keys, and snapped once
// its caret has stopped blinking (five seconds without input), the pointer away from the page:
// within 2/255 of the page drawn read-only wherever the pane shows it, but for the active
// outline's chrome; and the caret's column differs from that drawing where `caret_at` puts the
// editor's selection, and a few pixels either side of it does not.
TEST_P(ReplaySnapshots, EveryPageShowsThroughItsEditorAsStoredWithItsCaretWhereTheSelectionIs) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace fs = std::filesystem;
    const fs::path source = base::testing::real_fixtures().parent_path() / "sections" / GetParam();
    const fs::path folder = home_ / "Snapped";
    fs::create_directories(folder);
    fs::copy_file(source, folder / GetParam());
    fs::permissions(folder / GetParam(), fs::perms::owner_write, fs::perm_options::add);
    auto pages = onestore::testing::real_pages({source});
    ASSERT_FALSE(pages.empty());
    ASSERT_LT(row_y(pages.size() - 1) + 15, float(HEIGHT)) << "every row fits the window";

    std::string script = "resize " + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) +
                         "\nsettle\n";
    const auto file = [&](std::size_t k, const char* extension) {
        return (home_ / ("p" + std::to_string(k) + extension)).string();
    };
    for (std::size_t k = 0; k < pages.size(); ++k) {
        script += "move " + std::to_string(WIDTH - 6 - 180) + " " + std::to_string(row_y(k)) +
                  "\npress\nrelease\nsettle\nmove 500 10\nwait 5200\nsettle\naccessibility " +
                  file(k, ".txt") + "\nsnapshot " + file(k, ".png") + "\nsettle\n";
    }
    script += "quit\n";
    ASSERT_EQ(run(script, folder), 0) << said();
    EXPECT_EQ(said().find("read-only"), std::string::npos) << said();

    const ui::theme::Theme theme = theme::for_mode(false, false, false);
    const canvas::gpu::Paper paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                                   {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    auto engine = canvas::layout::TextEngine::create();
    std::size_t carets = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE(pages[k].name + " \"" + pages[k].page.title + "\"");
        const std::string dump = read_text(file(k, ".txt"));
        EXPECT_NE(dump.find("\n    Group \"Page\" [focused]\n"), std::string::npos) << dump;
        const auto snapped = testing::read_png(file(k, ".png"));
        ASSERT_TRUE(snapped) << said();
        ASSERT_EQ(snapped->width, WIDTH);
        ASSERT_EQ(snapped->height, HEIGHT);

        // The view the window makes, and the page as stored drawn in its place.
        auto made = canvas::gpu::page::PageScene::from_page(pages[k].page, engine);
        ASSERT_TRUE(made) << made.error().message();
        auto& [scene, editor] = *made;
        const float ppp = canvas::interaction::POINT_PIXELS;
        {
            const canvas::gpu::page::EditorOf of(editor);
            scene.settle(&of, ppp, paper);
        }
        const auto view =
            PageView::create(std::move(editor), &engine, std::move(scene), VIEWPORT, 1);
        const bool rtl = pages[k].page.rtl;
        auto stored_scene = canvas::gpu::page::PageScene::create(std::move(pages[k].page), engine);
        ASSERT_TRUE(stored_scene) << stored_scene.error().message();
        stored_scene->settle(nullptr, ppp, paper);
        auto stored = PageView::create(std::move(*stored_scene), VIEWPORT, 1, rtl);
        stored.offset = view.offset;
        const auto reference = stored.primitives(paper);
        ASSERT_TRUE(reference) << reference.error().message();
        // The stored drawing has no rule lines; the page's are drawn first.
        const auto& ed = *view.editor;
        auto ruled = canvas::interaction::rule_primitives(
            ed.rule_lines, {ed.margin_origin.x, ed.margin_origin.y}, stored.visible(),
            1 / stored.pixels_per_point, paper);
        ruled.insert(ruled.end(), reference->begin(), reference->end());
        const Picture expected = drawn(stored, std::move(ruled), paper);
        ASSERT_EQ(expected.pixels.size(), std::size_t(VIEWPORT[0]) * VIEWPORT[1] * 4);

        std::vector<Box> skip;
        const auto range = view.scroll();
        if (range[3] > range[1])
            skip.push_back({float(VIEWPORT[0] - BAR), 0, float(VIEWPORT[0]), float(VIEWPORT[1])});
        if (range[2] > range[0])
            skip.push_back({0, float(VIEWPORT[1] - BAR), float(VIEWPORT[0]), float(VIEWPORT[1])});
        const auto* active = view.editor->active();
        ASSERT_NE(active, nullptr);
        const float p = view.pixels_per_point;
        const float u = 1 / p;
        const auto pixel = [&](float x, float y) {
            return std::array<float, 2>{x * p + view.offset[0], y * p + view.offset[1]};
        };
        const float x0 = active->limits.x.value_or(0), y0 = active->limits.y.value_or(0);
        const canvas::interaction::Chrome c = canvas::interaction::outline_chrome(*active, u);
        const auto top_left = pixel(x0 + c.left, y0 + c.top);
        const auto bottom_right = pixel(x0 + c.right, y0 + c.bottom);
        skip.push_back({top_left[0] - 2, top_left[1] - 2, bottom_right[0] + 2, bottom_right[1] + 2});
        std::string first;
        EXPECT_EQ(differing(*snapped, expected, 2, skip, first), 0U) << first;

        const auto& at = active->selection.positions[1];
        if (active->selection.positions[0] != at) continue;
        const auto rect = canvas::editor::OutlineGeometry::caret_at(
            active->document, active->layout.paragraphs, at.paragraph, at.offset,
            active->selection.affinities[1], u);
        ASSERT_TRUE(rect);
        const auto middle =
            pixel(x0 + float(rect->x0 + rect->x1) / 2, y0 + float(rect->y0 + rect->y1) / 2);
        if (!(middle[0] >= 8 && middle[1] >= 2 && middle[0] + 8 < float(VIEWPORT[0]) &&
              middle[1] + 2 < float(VIEWPORT[1])))
            continue;
        ++carets;
        // Rows of the caret's middle: whether the snapshot differs from the stored drawing in the
        // columns `dx` from the caret's.
        const auto differs_at = [&](int from, int to) {
            bool any = false;
            for (int dx = from; dx <= to; ++dx)
                for (int dy = -2; dy <= 2; ++dy) {
                    const auto x = std::uint32_t(int(middle[0]) + dx);
                    const auto y = std::uint32_t(int(middle[1]) + dy);
                    const std::uint8_t* a = snapped->at(x + PANE[0], y + PANE[1]);
                    const std::uint8_t* b = expected.at(x, y);
                    for (int ch = 0; ch < 3; ++ch) any = any || std::abs(int(a[ch]) - int(b[ch])) > 2;
                }
            return any;
        };
        EXPECT_TRUE(differs_at(-1, 1)) << "no caret at " << middle[0] << ", " << middle[1];
        EXPECT_FALSE(differs_at(-7, -4) || differs_at(4, 7))
            << "the caret is not where the selection is, at " << middle[0] << ", " << middle[1];
    }
    std::printf("pages %zu, carets seen %zu\n", pages.size(), carets);
    EXPECT_GT(carets, 0U);
}

INSTANTIATE_TEST_SUITE_P(Sections, ReplaySnapshots,
                         ::testing::Values("pictures-and-ink.one", "tables.one"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return base::testing::test_name(param.param);
                         });

}  // namespace
}  // namespace quillmere
