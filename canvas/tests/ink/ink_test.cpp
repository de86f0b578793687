// Every pen stroke of the real sections, as path data stroked through the renderer at page zoom
// and far beyond it: every frame builds, every stroke inside the target is drawn; every dot (a
// stroke of one point) is a dot of the pen's width on screen and on paper.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/path/path.hpp"
#include "draw/render/pdf/pdf.hpp"
#include "draw/tests/render/pdf/pdf_support.hpp"
#include "draw/tests/render/support.hpp"
#include "onestore/page/page.hpp"
#include "onestore/tests/support/sections.hpp"

namespace draw::render {
namespace {

using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;

void append(std::string& out, float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

struct Stroke {
    std::string data;
    float width = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the points' bounds, in points
    bool square = false;                   // the rectangular pen tip
    float first_x = 0, first_y = 0;
    // Every point in one place: the pen touched the page once (the dot of an i, a full stop).
    bool dot() const { return x0 == x1 && y0 == y1; }
};

void collect(const Ink& ink, std::vector<Stroke>& out) {
    for (const InkStroke& stroke : ink.strokes) {
        if (stroke.points.empty()) continue;
        Stroke s{"",
                 std::max(stroke.width, 0.5f),
                 stroke.points[0].x,
                 stroke.points[0].y,
                 stroke.points[0].x,
                 stroke.points[0].y,
                 stroke.pen_tip == 1,
                 stroke.points[0].x,
                 stroke.points[0].y};
        for (std::size_t i = 0; i < stroke.points.size(); ++i) {
            const auto& p = stroke.points[i];
            s.data += i == 0 ? "M" : " L";
            append(s.data, p.x);
            s.data += ' ';
            append(s.data, p.y);
            s.x0 = std::min(s.x0, p.x);
            s.y0 = std::min(s.y0, p.y);
            s.x1 = std::max(s.x1, p.x);
            s.y1 = std::max(s.y1, p.y);
        }
        // A dot is one point, however many times the pen reported it.
        if (s.dot()) s.data = s.data.substr(0, s.data.find(" L"));
        out.push_back(std::move(s));
    }
    for (const auto& group : ink.groups) collect(group, out);
}

void collect(const std::vector<onestore::page::PageParagraph>& paragraphs,
             std::vector<Stroke>& out) {
    for (const auto& paragraph : paragraphs) {
        if (const auto* ink = paragraph.content.get_if<Ink>()) {
            collect(*ink, out);
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) collect(cell.paragraphs, out);
            }
        }
    }
}

std::vector<Stroke> strokes_of(const onestore::document::Document& document) {
    std::vector<Stroke> out;
    const auto pages = document.pages();
    if (!pages) return out;
    for (const auto& [space, element] : *pages) {
        const auto* revision = document.spaces.at(space).active();
        if (revision == nullptr) continue;
        const auto page = onestore::page::Page::from_revision(*revision, element);
        if (!page) continue;
        for (const auto& object : page->objects) {
            if (const auto* ink = std::get_if<Ink>(&object.value)) {
                collect(*ink, out);
            } else if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                collect(outline->paragraphs, out);
            }
        }
    }
    return out;
}

struct Section {
    std::filesystem::path path;
    std::expected<onestore::document::Document, onestore::store::Error> document;
};

// Every section of the fixtures (real/, sections/, notebooks/) and of QUILLMERE_NOTEBOOKS.
std::vector<Section> every_section() {
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path fixtures(QUILLMERE_FIXTURES_DIR);
    for (const char* name : {"real", "sections", "notebooks"}) folders.push_back(fixtures / name);
    if (const char* own = std::getenv("QUILLMERE_NOTEBOOKS"); own != nullptr && *own != '\0') {
        folders.emplace_back(own);
    }
    std::vector<Section> out;
    for (const auto& folder : folders) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().extension() != ".one") continue;
            out.push_back(
                {it->path(), onestore::testing::document_of(base::testing::read_file(it->path()))});
        }
    }
    return out;
}

TEST(RealInk, EveryStrokeDrawsAtEveryZoom) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t total = 0;
    constexpr std::uint32_t SIDE = 800;
    for (const auto& section : every_section()) {
        if (!section.document) continue;
        const auto strokes = strokes_of(*section.document);
        if (strokes.empty()) continue;
        SCOPED_TRACE(section.path.string());
        total += strokes.size();
        for (const auto& stroke : strokes) {
            ASSERT_FALSE(path::parse(stroke.data).error.has_value()) << stroke.data;
        }
        for (const float scale : {1.0f, 6.0f, 40.0f}) {
            SCOPED_TRACE(scale);
            Renderer renderer = test_renderer();
            // A view onto the top left of the drawings, at this zoom.
            float left = strokes[0].x0, top = strokes[0].y0;
            for (const auto& s : strokes) {
                left = std::min(left, s.x0);
                top = std::min(top, s.y0);
            }
            for (std::size_t from = 0; from < strokes.size(); from += 2000) {
                Layer layer;
                layer.scale = scale;
                layer.offset = {-left * scale, -top * scale};
                std::size_t inside = 0;
                std::size_t count = 0;
                for (std::size_t i = from; i < std::min(strokes.size(), from + 2000); ++i) {
                    const auto& s = strokes[i];
                    layer.primitives.push_back(Primitive::Path{
                        PathMode::Stroke, s.width, s.data, {0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}});
                    ++count;
                    const float reach = s.width;
                    if ((s.x1 - left + reach) * scale < SIDE &&
                        (s.y1 - top + reach) * scale < SIDE) {
                        ++inside;
                    }
                }
                const auto built = renderer.frame(std::span(&layer, 1), SIDE, SIDE);
                ASSERT_TRUE(built.has_value()) << built.error().message();
                EXPECT_GE(renderer.vertices().size(), inside * 6);
                EXPECT_LE(renderer.vertices().size(), count * 6);
            }
        }
    }
    if (total == 0) GTEST_SKIP() << "no ink in the real sections";
    RecordProperty("strokes", static_cast<int>(total));
}

// The stroke as the page draws it: its points stroked with round caps; a dot of the rectangular
// tip is the pen's square.
Primitive primitive_of(const Stroke& s, Point at, Color ink) {
    if (s.dot() && s.square) return Primitive::Line{at, at, s.width, ink, false};
    return Primitive::Path{PathMode::Stroke, s.width, s.data, {at.x - s.x0, at.y - s.y0}, ink, ink};
}

// Every dot of the real sections draws as a dot of the pen's width: inked at its centre, clear a
// little beyond its edge, on screen (the reference back end, also square or round as its tip) and
// on a printed page (poppler). So does every pen of the real strokes, with either tip, touching
// down once at its stroke's first point, whether or not the files hold a dot of that pen.
TEST(RealInk, PenDotsDrawAsDotsOfThePensWidthOnScreenAndOnPaper) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::vector<Stroke> dots;
    std::size_t total = 0, real = 0;
    std::set<std::pair<float, bool>> pens;
    for (const auto& section : every_section()) {
        if (!section.document) continue;
        for (auto& stroke : strokes_of(*section.document)) {
            ++total;
            if (stroke.dot()) {
                ++real;
                dots.push_back(stroke);
            } else if (pens.emplace(stroke.width, stroke.square).second) {
                Stroke touch = stroke;
                touch.x0 = touch.x1 = touch.first_x;
                touch.y0 = touch.y1 = touch.first_y;
                touch.data = touch.data.substr(0, touch.data.find(" L"));
                dots.push_back(touch);
                // The same pen with the other tip, where the files hold none.
                if (pens.emplace(stroke.width, !stroke.square).second) {
                    touch.square = !touch.square;
                    dots.push_back(std::move(touch));
                }
            }
        }
    }
    if (total == 0) GTEST_SKIP() << "no ink in the real sections";
    RecordProperty("strokes", static_cast<int>(total));
    RecordProperty("dots", static_cast<int>(real));
    RecordProperty("pens", static_cast<int>(dots.size() - real));

    constexpr Color BLACK{0, 0, 0, 1};
    // The table: every pen above, and pens whose width at 12 pixels gives a radius a hair under
    // or over a whole pixel (a 0.5 mm pen is 5.99999952), each with both tips, at positions on a
    // pixel's corner, its centre and between.
    std::vector<Stroke> table = dots;
    for (const float width : {0.5f * 72 / 25.4f, 1.0f, 1.5f, 2.83465f, 7.0f / 3.0f}) {
        for (const bool square : {false, true}) {
            Stroke pen;
            pen.width = width;
            pen.square = square;
            pen.data = "M0 0";
            table.push_back(std::move(pen));
        }
    }
    const Point positions[] = {{0, 0}, {0.5f, 0.5f}, {0.25f, 0.75f}};
    constexpr std::uint32_t SIDE = 64;
    for (const Stroke& dot : table) {
        for (const Point at : positions) {
            SCOPED_TRACE(dot.data + " width " + std::to_string(dot.width) +
                         (dot.square ? " square" : " round") + " at +" + std::to_string(at.x) +
                         ",+" + std::to_string(at.y));
            // A zoom at which the dot is about 12 pixels across; its exact radius in pixels.
            const float scale = 12 / dot.width;
            const float radius = dot.width * scale / 2;
            Layer layer;
            layer.scale = scale;
            const Point centre{SIDE / 2.0f + at.x, SIDE / 2.0f + at.y};
            layer.offset = centre;
            layer.primitives.push_back(primitive_of(dot, {0, 0}, BLACK));
            dual::Gpu gpu = dual::Gpu::reference(16'384);
            Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
            renderer.clear_glyph_cache();
            const auto built = renderer.frame(std::span(&layer, 1), SIDE, SIDE);
            ASSERT_TRUE(built.has_value()) << built.error().message();
            auto made = gpu.target({SIDE, SIDE});
            ASSERT_TRUE(made.has_value()) << "no render target";
            dual::Target target = std::move(*made);
            gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, target,
                       {SIDE, SIDE}, {1, 1, 1, 1}, renderer.images());
            const std::vector<std::uint8_t> pixels = target.read();
            // Each pixel square against the tip's shape: one that lies a pixel inside it is
            // inked, one a pixel beyond it clear; those between are the edge's anti-aliasing.
            std::size_t inked = 0, clear = 0;
            for (std::uint32_t y = 0; y < SIDE; ++y) {
                for (std::uint32_t x = 0; x < SIDE; ++x) {
                    const float left = float(x) - centre.x, right = left + 1;
                    const float top = float(y) - centre.y, bottom = top + 1;
                    float near = 0, far = 0;
                    if (dot.square) {
                        near = std::max({left, -right, top, -bottom, 0.0f});
                        far = std::max({std::abs(left), std::abs(right), std::abs(top),
                                        std::abs(bottom)});
                    } else {
                        const float nx = std::max({left, -right, 0.0f});
                        const float ny = std::max({top, -bottom, 0.0f});
                        const float fx = std::max(std::abs(left), std::abs(right));
                        const float fy = std::max(std::abs(top), std::abs(bottom));
                        near = std::hypot(nx, ny);
                        far = std::hypot(fx, fy);
                    }
                    const std::uint8_t red = pixels[(std::size_t{y} * SIDE + x) * 4];
                    if (far <= radius - 1) {
                        ++inked;
                        EXPECT_LT(red, 40) << "inked inside the dot at " << x << "," << y;
                    } else if (near >= radius + 1) {
                        ++clear;
                        EXPECT_EQ(red, 255) << "clear beyond the dot at " << x << "," << y;
                    }
                }
            }
            // The dot is its size: its inside and its outside both hold pixels.
            EXPECT_GT(inked, 40u);
            EXPECT_GT(clear, 40u);
        }
    }

    // On paper: every dot in a cell of its own, the page rendered at 12 pixels per dot width of
    // the widest one.
    constexpr float CELL = 24;
    const std::size_t columns = 10;
    float widest = 0;
    draw::render::pdf::SheetLayer layer;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const Point at{CELL * (float(i % columns) + 0.5f), CELL * (float(i / columns) + 0.5f)};
        layer.primitives.push_back(primitive_of(dots[i], at, BLACK));
        widest = std::max(widest, dots[i].width);
    }
    const float height = CELL * float((dots.size() + columns - 1) / columns);
    const auto bytes =
        draw::render::pdf::pdf("Dots", {draw::render::pdf::Sheet{{layer}, CELL * columns, height}});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().debug();
    const auto file = draw::render::pdf::testing::save(*bytes, "dots.pdf");
    draw::render::pdf::testing::check(file);
    const int dpi = 72;
    const auto page = draw::render::pdf::testing::render_page(file, 1, dpi, "dots");
    ASSERT_TRUE(page.has_value());
    for (std::size_t i = 0; i < dots.size(); ++i) {
        SCOPED_TRACE(dots[i].data + " width " + std::to_string(dots[i].width));
        const int x = int(CELL * (float(i % columns) + 0.5f));
        const int y = int(CELL * (float(i / columns) + 0.5f));
        const int reach = int(std::ceil(dots[i].width / 2)) + 2;
        if (dots[i].width >= 2)
            EXPECT_LT(page->at(x, y)[0], 100) << "inked at its centre";
        else
            EXPECT_LT(page->at(x, y)[0], 250) << "inked at its centre";
        EXPECT_EQ(page->at(x + reach, y)[0], 255) << "clear past its edge";
    }
}

}  // namespace
}  // namespace draw::render
