// A 20-page PDF of text and pictures as "Export as PDF" makes it: 40 lines of shaped DejaVu Sans
// per page, a distinct photograph (400 × 300, opaque: JPEG) and a shared translucent picture
// (64 × 64: deflated with a soft mask) on each. Shaping is the text layout's cost and is done
// once, outside the timing. Reports bytes per page and the time to build the whole document,
// beside the second a user waits for an export at most before it feels slow.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "draw/render/pdf/pdf.hpp"
#include "draw/render/raster_image.hpp"
#include "draw/render/text/glyphs.hpp"
// The PDF tests' shaping by HarfBuzz, as the text layout hands runs over.
#include "draw/tests/render/pdf/text_support.hpp"

namespace {

using namespace draw::render;

constexpr int PAGES = 20;
constexpr int LINES = 40;
constexpr double EXPORT_BUDGET_SECONDS = 1.0;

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
    std::vector<std::unique_ptr<pdf::testing::Runs>> pages;
    std::vector<RasterImage> photos;
    RasterImage shared = translucent();
    std::vector<pdf::Sheet> sheets;

    Fixture() {
        const text::FontBlob font = pdf::testing::font_file(pdf::testing::DEJAVU, 1);
        static const std::string words[] = {"notebook", "section", "office", "fine", "page",
                                            "Zürich", "revision", "outline", "ink", "table",
                                            "picture", "meeting", "naïve", "summary", "draft"};
        for (int p = 0; p < PAGES; ++p) {
            std::vector<pdf::testing::OwnedRun> lines;
            for (int l = 0; l < LINES; ++l) {
                std::string text;
                for (int w = 0; text.size() < 80; ++w) {
                    text += words[(p * 7 + l * 3 + w * 5) % 15];
                    text += ' ';
                }
                auto line = pdf::testing::shape(font, text, 11, 0, float(l) * 14);
                line.line_top = float(l) * 14 - 11;
                lines.push_back(std::move(line));
            }
            pages.push_back(std::make_unique<pdf::testing::Runs>(std::move(lines)));
            photos.push_back(photo(400, 300, p));
        }
        for (int p = 0; p < PAGES; ++p) {
            pdf::Sheet sheet{{}, 595, 842};
            sheet.layers.push_back(
                {{Primitive::Text{pages[std::size_t(p)].get(), {50, 80}, {0, 0, 0, 1}, {}}},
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

// The same pages without their pictures: what the text and its subset font cost.
void BM_PdfTwentyPagesOfText(benchmark::State& state) {
    static Fixture fixture;
    static const std::vector<pdf::Sheet> text = [] {
        std::vector<pdf::Sheet> sheets;
        for (const pdf::Sheet& sheet : fixture.sheets) {
            sheets.push_back({{sheet.layers[0]}, sheet.width, sheet.height});
        }
        return sheets;
    }();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto made = pdf::pdf("Benchmark notes", text);
        if (!made) {
            state.SkipWithError("the document failed");
            return;
        }
        bytes = made->size();
        benchmark::DoNotOptimize(made->data());
    }
    state.counters["bytes_per_page"] = double(bytes) / PAGES;
    state.counters["budget_s"] = EXPORT_BUDGET_SECONDS;
}
BENCHMARK(BM_PdfTwentyPagesOfText)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
