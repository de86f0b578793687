// Pictures: decoding a photograph-sized PNG into a shown size, premultiplying, and softening a
// path mask at growing radii (the blur must cost the same whatever the radius).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/soften.hpp"

namespace {

std::vector<std::uint8_t> photograph(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        // The bytes vary from one to the next but depend only on the index, so each run encodes
        // the same picture and timings can be compared.
        rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    // Each fourth byte is alpha; 255 makes the picture opaque.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer, libpng only works out the size needed. The second call writes the file and
    // sets size to the bytes used, to which the vector is then cut.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

void decode_png(benchmark::State& state) {
    const auto encoded = photograph(2048, 1536);
    const auto box = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        // The box keeps the picture's 4:3 shape: 2048 gives 2048 × 1536, the full size, and 512
        // gives 512 × 384, a quarter each way.
        auto image = draw::render::RasterImage::decode(encoded, box, box * 3 / 4);
        benchmark::DoNotOptimize(image);
    }
    // Counts source pixels for both box sizes, so the rates compare the work per pixel of the same
    // file.
    state.SetItemsProcessed(state.iterations() * 2048 * 1536);
}
BENCHMARK(decode_png)->Arg(2048)->Arg(512)->Unit(benchmark::kMillisecond);

void premultiply_translucent(benchmark::State& state) {
    std::vector<std::uint8_t> rgba(std::size_t{2048} * 1536 * 4, 128);
    for (auto _ : state) {
        // premultiply changes its argument in place, so each round needs fresh data. The copy of
        // about 12.6 million bytes is part of the measured time.
        auto copy = rgba;
        draw::render::premultiply(copy);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 1536);
}
BENCHMARK(premultiply_translucent)->Unit(benchmark::kMillisecond);

void soften_mask(benchmark::State& state) {
    draw::render::Mask mask{.left = 0,
                            .top = 0,
                            .width = 256,
                            .height = 256,
                            .coverage = std::vector<std::uint8_t>(256 * 256, 200)};
    const auto radius = static_cast<float>(state.range(0));
    std::size_t pixels = 0;
    for (auto _ : state) {
        auto soft = draw::render::soften(mask, radius);
        // Taken from the result rather than from the 256 × 256 input, so the rate holds even where
        // the softened mask has another size.
        pixels = soft.coverage.size();
        benchmark::DoNotOptimize(soft.coverage.data());
    }
    // Per output pixel: flat across radii when the blur is linear.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}
BENCHMARK(soften_mask)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
