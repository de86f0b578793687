// A 20-page PDF of text and pictures as "Export as PDF" makes it: 40 lines of shaped DejaVu Sans
// per page, a distinct photograph (400 × 300, opaque: JPEG) and a shared translucent picture
// (64 × 64: deflated with a soft mask) on each. Shaping is the text layout's cost and is done
// once, outside the timing. Reports bytes per page and the time to build the whole document,
// beside the second a user waits for an export at most before it feels slow.

#include <benchmark/benchmark.h>
#include <hb.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "draw/render/pdf/pdf.hpp"
#include "draw/render/raster_image.hpp"
#include "draw/render/text/glyphs.hpp"

namespace {

using namespace draw::render;

constexpr int PAGES = 20;
constexpr int LINES = 40;
constexpr double EXPORT_BUDGET_SECONDS = 1.0;

struct Line {
    std::string text;
    std::vector<text::Glyph> glyphs;
    std::vector<text::Cluster> clusters;
};

class Page final : public text::Glyphs {
  public:
    Page(text::FontBlob font, std::vector<Line> lines) : font_(std::move(font)), lines_(std::move(lines)) {}
    void runs(const std::function<void(const text::GlyphRun&)>& run) const override {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            text::GlyphRun r;
            r.font = font_;
            r.font_size = 11;
            r.text = lines_[i].text;
            r.glyphs = lines_[i].glyphs;
            r.clusters = lines_[i].clusters;
            r.line_top = float(i) * 14 - 11;
            r.line_height = 14;
            run(r);
        }
    }

  private:
    text::FontBlob font_;
    std::vector<Line> lines_;
};

Line shape(hb_font_t* font, double scale, std::string text, float y) {
    Line line;
    line.text = std::move(text);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, line.text.data(), int(line.text.size()), 0, int(line.text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    double pen = 0;
    for (unsigned i = 0; i < count; ++i) {
        line.glyphs.push_back({info[i].codepoint, float(pen + pos[i].x_offset * scale), y});
        pen += pos[i].x_advance * scale;
        if (line.clusters.empty() || line.clusters.back().start != info[i].cluster) {
            if (!line.clusters.empty()) line.clusters.back().end = info[i].cluster;
            line.clusters.push_back({info[i].cluster, 0, 0});
        }
        ++line.clusters.back().glyphs;
    }
    if (!line.clusters.empty()) line.clusters.back().end = std::uint32_t(line.text.size());
    hb_buffer_destroy(buffer);
    return line;
}

RasterImage photo(std::uint32_t w, std::uint32_t h, int seed) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            pixels.push_back(std::uint8_t(128 + 100 * std::sin((x + seed) * 0.05)));
            pixels.push_back(std::uint8_t(128 + 100 * std::cos((y + seed) * 0.07)));
            pixels.push_back(std::uint8_t((x * y + seed * 31) % 256));
            pixels.push_back(255);
        }
    }
    return *RasterImage::premultiplied(w, h, std::move(pixels));
}

RasterImage translucent() {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t a = std::uint8_t(std::min(255, (x + y) * 2));
            pixels.insert(pixels.end(), {std::uint8_t(a / 2), 0, a, a});
        }
    }
    return *RasterImage::premultiplied(64, 64, std::move(pixels));
}

struct Fixture {
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<RasterImage> photos;
    RasterImage shared = translucent();
    std::vector<pdf::Sheet> sheets;

    Fixture() {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
        const text::FontBlob font{bytes, 1};
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()),
                                         unsigned(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr,
                                         nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* hb = hb_font_create(face);
        const double scale = 11.0 / hb_face_get_upem(face);
        static const std::string words[] = {"notebook", "section", "office", "fine", "page",
                                            "Zürich", "revision", "outline", "ink", "table",
                                            "picture", "meeting", "naïve", "summary", "draft"};
        for (int p = 0; p < PAGES; ++p) {
            std::vector<Line> lines;
            for (int l = 0; l < LINES; ++l) {
                std::string text;
                for (int w = 0; text.size() < 80; ++w) {
                    text += words[(p * 7 + l * 3 + w * 5) % 15];
                    text += ' ';
                }
                lines.push_back(shape(hb, scale, text, float(l) * 14));
            }
            pages.push_back(std::make_unique<Page>(font, std::move(lines)));
            photos.push_back(photo(400, 300, p));
        }
        hb_font_destroy(hb);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        for (int p = 0; p < PAGES; ++p) {
            pdf::Sheet sheet{{}, 595, 842};
            sheet.layers.push_back({{Primitive::Text{pages[std::size_t(p)].get(), {50, 80}, {0, 0, 0, 1}, {}}},
                                    {},
                                    1,
                                    Bounds{40, 40, 555, 802}});
            sheet.layers.push_back({{Primitive::Image{&photos[std::size_t(p)], {50, 650, 350, 875}},
                                     Primitive::Image{&shared, {400, 650, 464, 714}},
                                     Primitive::Rect{{50, 640, 545, 641}, {0.2f, 0.2f, 0.2f, 1}}},
                                    {},
                                    1,
                                    {}});
            sheets.push_back(std::move(sheet));
        }
    }
};

void BM_PdfTwentyPages(benchmark::State& state) {
    static Fixture fixture;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto made = pdf::pdf("Benchmark notes", fixture.sheets);
        if (!made) {
            state.SkipWithError("the document failed");
            return;
        }
        bytes = made->size();
        benchmark::DoNotOptimize(made->data());
    }
    state.counters["bytes_per_page"] = double(bytes) / PAGES;
    state.counters["pixel_bytes_per_page"] = 400.0 * 300 * 3 + 64.0 * 64 * 4 / PAGES;
    state.counters["budget_s"] = EXPORT_BUDGET_SECONDS;
}
BENCHMARK(BM_PdfTwentyPages)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
