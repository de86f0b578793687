// Path data from outside (icons of a notebook's tags, pasted drawings): parse it, then rasterise
// what parsed, small, with every paint.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "draw/render/path/path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace draw::render::path;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Path path = parse(text);
    if (path.error && *path.error > size) __builtin_trap();
    const PixelBox window{-64, -64, 64, 64};
    for (const Paint paint : {Paint::NonZero, Paint::EvenOdd, Paint::Stroke}) {
        const auto mask = rasterize(path, {paint, 0.5, {0.25, 0.75}, 3}, window);
        if (mask && mask->coverage.size() != std::size_t{mask->width} * mask->height) {
            __builtin_trap();
        }
    }
    return 0;
}
