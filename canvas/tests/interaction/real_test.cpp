// Every real page drawn through the read-only page view into the reference back end: each draws
// without error, and sampled pixels show the first text line's ink, decoded pictures and table
// rules where the page has them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/interaction/rules.hpp"
#include "canvas/outline/outline.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::interaction {
namespace {

using gpu::page::Content;

constexpr Viewport PANE{1440, 900};

struct Frame {
    std::vector<std::uint8_t> pixels;  // sRGB RGBA8
    const PageView* view = nullptr;

    // The page point's pixel, or none outside the pane.
    std::optional<std::array<std::uint8_t, 4>> at(float x, float y) const {
        const float px = x * view->pixels_per_point + view->offset[0];
        const float py = y * view->pixels_per_point + view->offset[1];
        if (!(px >= 0 && py >= 0 && px < float(PANE[0]) && py < float(PANE[1])))
            return std::nullopt;
        const std::size_t i = (std::size_t(py) * PANE[0] + std::size_t(px)) * 4;
        return std::array{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    // The darkest red, green or blue value in a page rectangle.
    int darkest(float x0, float y0, float x1, float y1) const {
        int least = 255;
        for (float y = y0; y < y1; y += 0.5F)
            for (float x = x0; x < x1; x += 0.5F)
                if (const auto p = at(x, y))
                    least = std::min({least, int((*p)[0]), int((*p)[1]), int((*p)[2])});
        return least;
    }
};

// The view's primitives drawn by the reference back end on the paper; no pixels on failure.
Frame drawn(draw::render::dual::Gpu& device, const PageView& view,
            const gpu::page::Primitives& primitives, const gpu::Paper& paper = {}) {
    draw::render::Renderer renderer(device.atlas_texture(), device.image_uploader());
    renderer.clear_glyph_cache();
    draw::render::Layer layer;
    layer.primitives = primitives;
    layer.offset = {view.offset[0], view.offset[1]};
    layer.scale = view.pixels_per_point;
    layer.paper = draw::render::Rgb{paper.page[0], paper.page[1], paper.page[2]};
    const auto built = renderer.frame({&layer, 1}, PANE[0], PANE[1]);
    EXPECT_TRUE(built) << built.error().message();
    auto target = device.target(PANE);
    EXPECT_TRUE(target);
    if (!built || !target) return {{}, &view};
    device.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, PANE,
                  {paper.page[0], paper.page[1], paper.page[2], 1}, renderer.images());
    return {target->read(), &view};
}

// A real page's standalone scene, its pictures settled, in a view of the pane.
std::optional<PageView> view_of(onestore::testing::RealPage& real, layout::TextEngine& engine,
                                const gpu::Paper& paper) {
    const bool rtl = real.page.rtl;
    auto scene = gpu::page::PageScene::create(std::move(real.page), engine);
    EXPECT_TRUE(scene) << scene.error().message();
    if (!scene) return std::nullopt;
    scene->settle(nullptr, 1, paper);
    return PageView::create(std::move(*scene), PANE, 1, rtl);
}

// What drawing some sections' pages showed: the pages, and the samples taken of each kind.
struct Shown {
    std::size_t pages = 0, texts = 0, pictures = 0, rules = 0;

    void print() const {
        std::cout << "pages " << pages << ", text lines sampled " << texts << ", pictures "
                  << pictures << ", table rules " << rules << "\n";
    }
};

// Every page of the sections among `files` drawn, its first text line, its pictures and the inner
// rules of its bordered tables sampled.
void draw_every_page(const std::vector<std::filesystem::path>& files, Shown& tally) {
    auto& engine = canvas::testing::page_engine();
    const gpu::Paper paper;
    auto device = draw::render::dual::Gpu::reference(16'384);
    auto& [pages, texts, pictures, rules] = tally;
    for (auto& real : onestore::testing::real_pages(files)) {
        SCOPED_TRACE(real.name);
        const auto made = view_of(real, engine, paper);
        ASSERT_TRUE(made.has_value());
        const auto& view = *made;
        const auto primitives = view.primitives(paper);
        ASSERT_TRUE(primitives) << primitives.error().message();
        ++pages;

        const Frame frame = drawn(device, view, *primitives);
        ASSERT_FALSE(frame.pixels.empty());

        bool text_seen = false;
        for (const auto& entry : *view.scene->content) {
            if (const auto* o = std::get_if<Content::Outline>(&entry.value)) {
                const auto origin = gpu::page::outline_origin(
                    {o->outline.layout.x.value_or(0), o->outline.layout.y.value_or(0)}, o->anchor,
                    nullptr);
                ASSERT_TRUE(origin);
                // The first line with glyphs of the page's first text shows ink.
                for (const auto& p : o->layout.paragraphs) {
                    if (text_seen || p.text_layout.lines.empty() || !p.text_layout.layout ||
                        p.text_layout.layout->runs().empty() ||
                        p.text_layout.layout->runs()[0].glyphs.size() < 2)
                        continue;
                    const auto& line = p.text_layout.lines[0];
                    const float x = (*origin)[0] + p.origin[0];
                    const float y = (*origin)[1] + p.origin[1];
                    if (!frame.at(x, y + line.top) || !frame.at(x + 20, y + line.top + line.height))
                        continue;
                    text_seen = true;
                    ++texts;
                    // The line as aligned: from its left edge over its advance.
                    const auto& shaped = p.text_layout.layout->lines()[0];
                    const float left = x + shaped.offset;
                    const float right = left + std::max(20.0F, float(shaped.advance));
                    EXPECT_LT(frame.darkest(left, y + line.top, right, y + line.top + line.height),
                              160);
                }
                // Inner rules of bordered tables: sample the middle of the first cell's right edge.
                for (const auto& table : o->layout.tables) {
                    if (!table.borders || table.cells.size() < 2) continue;
                    const auto& cell = table.cells[0].rect;
                    if (!(table.cells.back().rect[2] > cell[2])) continue;
                    const float x = (*origin)[0] + cell[2],
                                y = (*origin)[1] + (cell[1] + cell[3]) / 2;
                    if (!frame.at(x, y)) continue;
                    ++rules;
                    EXPECT_LT(frame.darkest(x - 0.5F, y - 0.5F, x + 0.5F, y + 0.5F), 200);
                }
            } else if (const auto* picture = std::get_if<Content::Picture>(&entry.value)) {
                const auto rect = editor::page::picture_rect(picture->image);
                const auto found = view.scene->picture_map.find(picture->image.id);
                if (!rect || found == view.scene->picture_map.end() || !found->second.raster)
                    continue;
                const auto& raster = *found->second.raster;
                const auto& r = *rect;
                if (!frame.at(r[0], r[1]) || !frame.at(r[2] - 1, r[3] - 1)) continue;
                // The mean of the middle ninth of the picture, shown and decoded, opaque only.
                std::array<double, 3> shown{}, source{};
                std::size_t n = 0, m = 0;
                bool opaque = true;
                for (std::uint32_t y = raster.height() / 3; y < raster.height() * 2 / 3; ++y)
                    for (std::uint32_t x = raster.width() / 3; x < raster.width() * 2 / 3; ++x) {
                        const auto px =
                            raster.pixels().subspan((std::size_t(y) * raster.width() + x) * 4, 4);
                        opaque = opaque && px[3] == 255;
                        for (std::size_t c = 0; c < 3; ++c) source[c] += px[c];
                        ++n;
                    }
                const float w = r[2] - r[0], h = r[3] - r[1];
                for (float y = r[1] + h / 3; y < r[1] + h * 2 / 3; y += 1)
                    for (float x = r[0] + w / 3; x < r[0] + w * 2 / 3; x += 1) {
                        const auto px = *frame.at(x, y);
                        for (std::size_t c = 0; c < 3; ++c) shown[c] += px[c];
                        ++m;
                    }
                if (!opaque || n == 0 || m == 0) continue;
                ++pictures;
                for (std::size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(shown[c] / double(m), source[c] / double(n), 24) << "channel " << c;
            }
        }
    }
}

class PageViewRealFiles : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(PageViewRealFiles, EveryPageDrawsAndShowsTextPicturesAndRules) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto files = onestore::testing::case_files(GetParam(), ".one");
    if (files.read.empty()) GTEST_SKIP() << files.none;
    Shown shown;
    draw_every_page(files.read, shown);
    shown.print();
}

QUILLMERE_INSTANTIATE_SECTION_CASES(PageViewRealFiles);

// The real sections as a whole show text, pictures and table rules where they are drawn: they are
// drawn until each has been sampled.
TEST(PageViewRealFiles, SomeRealPagesShowTextPicturesAndRules) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Shown shown;
    onestore::testing::read_until(
        onestore::testing::store_files(".one"),
        [&](const auto& path) {
            draw_every_page({path}, shown);
            return true;
        },
        [&] {
            return shown.pages > 0 && shown.texts > 0 && shown.pictures > 0 && shown.rules > 0;
        });
    shown.print();
    EXPECT_GT(shown.pages, 0U);
    EXPECT_GT(shown.texts, 0U);
    EXPECT_GT(shown.pictures, 0U);
    EXPECT_GT(shown.rules, 0U);
}

// A character the engine can show with some face: laid out alone, it gets a real glyph.
bool showable(layout::TextEngine& engine, char32_t c, std::map<char32_t, bool>& known) {
    if (const auto found = known.find(c); found != known.end()) return found->second;
    std::string text;
    base::unicode::append_utf8(text, c);
    const auto laid = engine.layout_with(canvas::testing::plain(text), 1000, {});
    bool shown = false;
    if (laid)
        for (const auto& run : laid->layout->runs())
            for (const auto& glyph : run.glyphs) shown = shown || glyph.id != 0;
    known.emplace(c, shown);
    return shown;
}

// Characters drawn as the missing-glyph box although some face of the engine has them.
std::vector<char32_t> needless_boxes(layout::TextEngine& engine, const layout::TextLayout& text,
                                     std::map<char32_t, bool>& known) {
    std::vector<char32_t> out;
    if (!text.layout) return out;
    const auto& shaped = *text.layout;
    for (const auto& run : shaped.runs()) {
        for (std::uint32_t k = 0; k < run.clusters; ++k) {
            const auto& cluster = shaped.clusters()[run.first_cluster + k];
            bool box = false;
            for (std::uint32_t g = 0; g < cluster.glyphs; ++g)
                box = box || run.glyphs[cluster.first_glyph + g].id == 0;
            if (!box) continue;
            std::size_t at = cluster.start;
            const char32_t c = base::unicode::decode_utf8(shaped.text(), at);
            if (showable(engine, c, known)) out.push_back(c);
        }
    }
    return out;
}

// Words of a cell's paragraph broken across lines though narrower than `width`.
std::vector<std::string> broken_words(const layout::TextLayout& text, float width) {
    std::vector<std::string> out;
    if (!text.layout) return out;
    const auto& shaped = *text.layout;
    const std::string_view all = shaped.text();
    const auto blank = [&](std::size_t byte) {
        const auto c = shaped.cluster_at_byte(byte);
        return !c || shaped.clusters()[*c].whitespace;
    };
    for (std::size_t l = 0; l + 1 < shaped.lines().size(); ++l) {
        const std::size_t end = shaped.lines()[l].end;
        if (end == 0 || end >= all.size() || shaped.lines()[l].hard_break) continue;
        const auto before = shaped.cluster_at_byte(end - 1);
        if (!before || blank(end - 1) || blank(end)) continue;
        // Breaks a word's letters allow (after a hyphen, between ideographs) are no fault: only
        // a break the shaper was forced to make, with both sides letters or digits, counts.
        std::size_t at = shaped.clusters()[*before].start;
        const char32_t left = base::unicode::decode_utf8(all, at);
        std::size_t right_at = end;
        const char32_t right = base::unicode::decode_utf8(all, right_at);
        const auto word_char = [](char32_t c) {
            return base::unicode::is_alphabetic(c) || base::unicode::is_number(c);
        };
        if (!word_char(left) || !word_char(right)) continue;
        // The whole word, over the lines it covers.
        std::size_t first = end, last = end;
        while (first > 0 && !blank(first - 1)) --first;
        while (last < all.size() && !blank(last)) ++last;
        double advance = 0;
        for (const auto& cluster : shaped.clusters())
            if (cluster.start >= first && cluster.end <= last) advance += cluster.advance;
        if (advance <= width) out.emplace_back(all.substr(first, last - first));
    }
    return out;
}

TEST(PageViewRealFiles, NoNeedlessBoxesNoBrokenWordsInCellsAndEveryCollapseMarked) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto& engine = canvas::testing::page_engine();
    const gpu::Paper paper;
    auto device = draw::render::dual::Gpu::reference(16'384);
    std::map<char32_t, bool> known;
    std::size_t pages = 0, layouts = 0, cell_paragraphs = 0, collapsed = 0, marked = 0;
    for (auto& real : onestore::testing::real_pages()) {
        SCOPED_TRACE(real.name);
        const auto made = view_of(real, engine, paper);
        ASSERT_TRUE(made.has_value());
        const auto& view = *made;
        ++pages;
        const auto marks = view.collapse_marks();
        for (const auto& entry : *view.scene->content) {
            const auto* o = std::get_if<Content::Outline>(&entry.value);
            if (o == nullptr) continue;
            for (const auto& p : o->layout.paragraphs) {
                ++layouts;
                EXPECT_EQ(needless_boxes(engine, p.text_layout, known), std::vector<char32_t>{});
                for (const auto& marker : p.markers)
                    EXPECT_EQ(needless_boxes(engine, marker.layout, known),
                              std::vector<char32_t>{});
            }
            for (const auto& table : o->layout.tables) {
                for (const auto& cell : table.cells) {
                    // The cell box is 4.98 wider than its column, from 3.6 left of it.
                    const float column_left = cell.rect[0] + 3.6F;
                    const float column = cell.rect[2] - cell.rect[0] - 4.98F;
                    for (std::size_t i = cell.first_paragraph; i < cell.end_paragraph; ++i) {
                        const auto& p = o->layout.paragraphs[i];
                        ++cell_paragraphs;
                        const float room = column - (p.origin[0] - column_left);
                        EXPECT_EQ(broken_words(p.text_layout, room), std::vector<std::string>{})
                            << "column " << column;
                    }
                }
            }
            // Every shown collapsed paragraph that hides something is marked.
            const auto& paragraphs = o->outline.paragraphs;
            for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
                if (!paragraphs[i].collapsed || paragraphs[i + 1].parent != paragraphs[i].id ||
                    !paragraphs[i].content.get_if<onestore::page::TextObject>() ||
                    i >= o->layout.blocks.size() || !o->layout.blocks[i].visible)
                    continue;
                ++collapsed;
                const auto mark =
                    std::ranges::find(marks, paragraphs[i].id, &PageView::CollapseMark::paragraph);
                EXPECT_NE(mark, marks.end()) << i;
            }
        }
        // The marks in the pane show ink.
        const auto primitives = view.primitives(paper);
        ASSERT_TRUE(primitives) << primitives.error().message();
        bool in_pane = false;
        for (const auto& mark : marks) {
            const auto& r = mark.rect;
            const float px = r[0] * view.pixels_per_point + view.offset[0];
            const float py = r[1] * view.pixels_per_point + view.offset[1];
            in_pane = in_pane ||
                      (px >= 0 && py >= 0 && px + 12 < float(PANE[0]) && py + 12 < float(PANE[1]));
        }
        if (!in_pane) continue;
        const Frame frame = drawn(device, view, *primitives);
        ASSERT_FALSE(frame.pixels.empty());
        for (const auto& mark : marks) {
            const auto& r = mark.rect;
            if (!frame.at(r[0], r[1]) || !frame.at(r[2], r[3])) continue;
            ++marked;
            EXPECT_LT(frame.darkest(r[0], r[1], r[2], r[3]), 100);
        }
    }
    std::cout << "pages " << pages << ", paragraph layouts " << layouts << ", in cells "
              << cell_paragraphs << ", collapsed with children " << collapsed
              << ", marks drawn in the pane " << marked << "\n";
    EXPECT_GT(pages, 0U);
    EXPECT_GT(cell_paragraphs, 0U);
}

// WCAG's relative luminance of an sRGB pixel.
double luminance(const std::array<std::uint8_t, 4>& px) {
    const auto linear = [](std::uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(px[0]) + 0.7152 * linear(px[1]) + 0.0722 * linear(px[2]);
}

TEST(PageViewDarkPaper, StoredBlackTextTakesThePapersTextColour) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto& engine = canvas::testing::page_engine();
    // The dark theme's paper (#1F2022) and text colour (#E6E6E6).
    const auto grey = gpu::colorref(0xE6E6E6);
    const gpu::Paper dark{gpu::colorref(0x22201F), {grey[0], grey[1], grey[2], 1}};
    auto device = draw::render::dual::Gpu::reference(16'384);
    // A line of 11-point text in the stored colour, drawn by the reference back end.
    const auto draw_text = [&](std::uint32_t stored) {
        auto format = canvas::testing::face(canvas::testing::outline_faces().front());
        format.color = stored;
        onestore::page::Outline outline;
        outline.layout.x = 20;
        outline.layout.y = 20;
        outline.paragraphs = {canvas::testing::text_paragraph(1, "Stored black text", format)};
        gpu::page::PageScene scene;
        auto laid = outline::outline_layout(outline, engine, scene.definitions, 400);
        EXPECT_TRUE(laid.has_value());
        if (!laid) return std::vector<std::uint8_t>{};
        scene.content.emplace();
        scene.content->push_back({Content::Outline{outline, std::move(*laid), std::nullopt}});
        const auto view = PageView::create(std::move(scene), PANE, 1, false);
        const auto primitives = view.primitives(dark);
        EXPECT_TRUE(primitives.has_value());
        if (!primitives) return std::vector<std::uint8_t>{};
        return drawn(device, view, *primitives, dark).pixels;
    };
    // Automatic colour: the paper's text colour, at well over 4.5:1.
    const auto automatic = draw_text(0xFF000000);
    ASSERT_FALSE(automatic.empty());
    double brightest = 0;
    for (std::size_t i = 0; i < automatic.size(); i += 4)
        brightest = std::max(brightest, luminance({automatic[i], automatic[i + 1], automatic[i + 2],
                                                   automatic[i + 3]}));
    const double paper = luminance({automatic[0], automatic[1], automatic[2], automatic[3]});
    EXPECT_GE((brightest + 0.05) / (paper + 0.05), 4.5);
    // Stored black and near-black draw exactly as the automatic colour does.
    for (const std::uint32_t stored : {0x000000U, 0x1A1A1AU})
        EXPECT_TRUE(draw_text(stored) == automatic) << std::hex << stored;
    // A colour keeps being a colour.
    EXPECT_FALSE(draw_text(0x000080U) == automatic);
}

}  // namespace
}  // namespace canvas::interaction

namespace canvas::interaction {
namespace {

// Pixels of two frames farther apart than `tolerance` in any channel, outside `skip` (pixel
// rectangles left, top, right, bottom).
std::size_t differing(const Frame& a, const Frame& b, int tolerance,
                      const std::vector<std::array<float, 4>>& skip) {
    std::size_t out = 0;
    for (std::uint32_t y = 0; y < PANE[1]; ++y)
        for (std::uint32_t x = 0; x < PANE[0]; ++x) {
            const bool skipped = std::ranges::any_of(skip, [&](const std::array<float, 4>& r) {
                return float(x) >= r[0] && float(x) <= r[2] && float(y) >= r[1] &&
                       float(y) <= r[3];
            });
            if (skipped) continue;
            const std::size_t i = (std::size_t(y) * PANE[0] + x) * 4;
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tolerance) {
                    ++out;
                    break;
                }
        }
    return out;
}

// Every real page drawn through its editor looks as the stored page drawn read-only does: as
// stored exactly (within 2/255), and with the focused outline's chrome and caret nowhere else.
// Pages the editor refuses are shown read-only, and say why.
TEST_P(PageViewRealFiles, EveryPageDrawsThroughItsEditorAsItDrawsReadOnly) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto files = onestore::testing::case_files(GetParam(), ".one");
    if (files.read.empty()) GTEST_SKIP() << files.none;
    auto& engine = canvas::testing::page_engine();
    const gpu::Paper paper;
    auto device = draw::render::dual::Gpu::reference(16'384);
    std::size_t pages = 0, edited = 0, carets = 0;
    for (auto& real : onestore::testing::real_pages(files.read)) {
        SCOPED_TRACE(real.name);
        ++pages;
        auto made = gpu::page::PageScene::from_page(real.page, engine);
        if (!made) {
            std::cout << real.name << " is shown read-only: " << made.error().message() << "\n";
            continue;
        }
        ++edited;
        const auto stored = view_of(real, engine, paper);
        ASSERT_TRUE(stored.has_value());
        auto& [scene, editor] = *made;
        const gpu::page::EditorOf of(editor);
        scene.settle(&of, 1, paper);
        auto view = PageView::create(std::move(editor), &engine, std::move(scene), PANE, 1);
        // The editor's range also holds the room its chrome takes left of the text.
        view.offset = stored->offset;

        const auto reference = stored->primitives(paper);
        ASSERT_TRUE(reference) << reference.error().message();
        // The stored drawing has no rule lines; the page's are drawn first.
        const auto& ed = *view.editor;
        auto ruled = rule_primitives(ed.rule_lines, {ed.margin_origin.x, ed.margin_origin.y},
                                     stored->visible(), 1 / stored->pixels_per_point, paper);
        ruled.insert(ruled.end(), reference->begin(), reference->end());
        const Frame expected = drawn(device, *stored, ruled);
        const auto plain = view.primitives(paper);
        ASSERT_TRUE(plain) << plain.error().message();
        const Frame as_stored = drawn(device, view, *plain);
        ASSERT_FALSE(as_stored.pixels.empty());
        EXPECT_EQ(differing(expected, as_stored, 2, {}), 0U);

        // With the caret: only the focused outline's chrome (the caret lies inside it) and the
        // title's frame differ.
        Colours colours;
        colours.paper = paper;
        colours.caret = {1, 0, 0, 1};
        const auto shown = view.primitives(colours);
        ASSERT_TRUE(shown) << shown.error().message();
        const Frame with_caret = drawn(device, view, *shown);
        std::vector<std::array<float, 4>> chrome;
        const float u = 1 / view.pixels_per_point;
        for (const auto* o : view.editor->shown()) {
            const bool active = view.editor->active() == o;
            if (!active && !o->title) continue;
            const Chrome c = outline_chrome(*o, u);
            const float x = o->limits.x.value_or(0), y = o->limits.y.value_or(0);
            const float p = view.pixels_per_point;
            chrome.push_back({(x + c.left) * p + view.offset[0] - 2, (y + c.top) * p + view.offset[1] - 2,
                              (x + c.right) * p + view.offset[0] + 2,
                              (y + c.bottom) * p + view.offset[1] + 2});
        }
        EXPECT_EQ(differing(expected, with_caret, 2, chrome), 0U);
        // The caret stands where the editor's selection is.
        const auto* active = view.editor->active();
        ASSERT_NE(active, nullptr);
        const auto& at = active->selection.positions[1];
        if (active->selection.positions[0] != at) continue;
        const auto rect = editor::OutlineGeometry::caret_at(
            active->document, active->layout.paragraphs, at.paragraph, at.offset,
            active->selection.affinities[1], u);
        ASSERT_TRUE(rect);
        const float cx = active->limits.x.value_or(0) + float(rect->x0 + rect->x1) / 2;
        const float cy = active->limits.y.value_or(0) + float(rect->y0 + rect->y1) / 2;
        if (!with_caret.at(cx, cy)) continue;
        ++carets;
        // The caret takes the colour of the text it stands in, red where that has none: some
        // pixel of its column changed.
        bool changed = false;
        for (float dx = -u; dx <= u; dx += u / 2)
            for (float dy = -2; dy <= 2; dy += 0.5F) {
                const auto a = with_caret.at(cx + dx, cy + dy), b = as_stored.at(cx + dx, cy + dy);
                changed = changed || (a && b && *a != *b);
            }
        EXPECT_TRUE(changed) << "no caret at " << cx << ", " << cy;
    }
    std::cout << "pages " << pages << ", through their editors " << edited
              << ", carets seen in the pane " << carets << "\n";
    if (pages == 0) GTEST_SKIP() << "no page reads";
    EXPECT_GT(edited, 0U);
    EXPECT_GT(carets, 0U);
}

}  // namespace
}  // namespace canvas::interaction
