// COLR tables from outside (a font of a pasted or opened document): the first two bytes pick the
// glyph, the rest is the table. Every graph either paints or is refused; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <span>

#include "draw/render/colr/painter.hpp"
#include "draw/render/colr/reader.hpp"

namespace {

// Glyph g is a triangle of side g + 1 units; glyph 0 has no outline.
class Triangles final : public draw::render::colr::Outlines {
  public:
    void outline(std::uint32_t glyph, draw::render::colr::Pen& pen) override {
        if (glyph == 0) return;
        const float side = float(glyph % 64 + 1);
        pen.move_to(0, 0);
        pen.quad_to(side, 0, side, side);
        pen.curve_to(side / 2, side, 0, side / 2, 0, 0);
        pen.close();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace draw::render::colr;
    if (size < 2) return 0;
    const std::uint32_t glyph = std::uint32_t{data[0]} << 8 | data[1];
    const std::span<const std::uint8_t> table(data + 2, size - 2);
    const std::vector<Colour> colours = palette(table);
    if (colours.size() > 0xFFFF) __builtin_trap();
    const ColrTable colr(table);
    (void)colr.clip_box(glyph);
    Triangles outlines;
    Painter painter({{1, 0, 0, 1}, {0, 0, 1, 0.5f}}, Transform{0.5f, 0, 0, -0.5f, 4, 28}, 32, 32,
                    outlines);
    const bool painted = colr.paint(glyph, painter);
    if (painted && painter.failed()) __builtin_trap();
    if (painter.bytes().size() != 32u * 32 * 4) __builtin_trap();
    return 0;
}
