// Our COLR and CPAL reader on tables built here byte by byte: what fontTools will not write (a
// graph that multiplies its paints, broken offsets, a palette that starts inside its records).

#include "draw/render/colr/reader.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace draw::render::colr {
namespace {

using Bytes = std::vector<std::uint8_t>;

void u8(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
}
void u16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void u32(Bytes& out, std::uint32_t v) {
    u16(out, v >> 16);
    u16(out, v & 0xFFFF);
}

class Nothing final : public Outlines {
    void outline(std::uint32_t, Pen&) override {}
};

// Glyph 5 is layers of layers: A holds `a_count` layers of B, B 255 layers of C, C `c_count`
// layers of the solid D. Without reuse bounds this visits 1 + a + 255a + 255a·c paints.
Bytes layered(std::uint32_t a_count, std::uint32_t c_count) {
    constexpr std::uint32_t BASE_LIST = 34, LAYER_LIST = 44, A = 2096, B = A + 6, C = B + 6,
                            D = C + 6;
    Bytes out;
    u16(out, 1);  // version
    u16(out, 0);
    u32(out, 0);
    u32(out, 0);
    u16(out, 0);
    u32(out, BASE_LIST);
    u32(out, LAYER_LIST);
    u32(out, 0);  // clip list
    u32(out, 0);
    u32(out, 0);
    u32(out, 1);  // base glyph list: one record
    u16(out, 5);
    u32(out, A - BASE_LIST);
    u32(out, 512);  // layer list
    for (int i = 0; i < 255; ++i) u32(out, B - LAYER_LIST);
    for (int i = 0; i < 255; ++i) u32(out, C - LAYER_LIST);
    for (int i = 0; i < 2; ++i) u32(out, D - LAYER_LIST);
    EXPECT_EQ(out.size(), A);
    const auto layers = [&](std::uint32_t count, std::uint32_t first) {
        u8(out, 1);
        u8(out, count);
        u32(out, first);
    };
    layers(a_count, 0);
    layers(255, 255);
    layers(c_count, 510);
    u8(out, 2);  // D: solid, palette entry 0, alpha 1
    u16(out, 0);
    u16(out, 0x4000);
    return out;
}

bool paints(const Bytes& table) {
    Nothing font;
    Painter painter({{1, 0, 0, 1}}, Transform{}, 2, 2, font);
    return ColrTable(table).paint(5, painter);
}

TEST(ColrReader, AGraphThatMultipliesItsPaintsIsRefused) {
    EXPECT_TRUE(paints(layered(1, 2)));     // 767 paints
    EXPECT_FALSE(paints(layered(255, 1)));  // 130,306 paints, past the limit of 65,536
}

TEST(ColrReader, OffsetsOutsideTheTableAreRefused) {
    Bytes cut = layered(1, 2);
    cut.resize(cut.size() - 2);  // the solid's alpha is missing
    EXPECT_FALSE(paints(cut));
    Bytes past = layered(1, 2);
    past[2096 + 2] = 0xFF;  // A's first layer far past the layer list
    EXPECT_FALSE(paints(past));
    EXPECT_FALSE(ColrTable(Bytes(20, 0)).is_base_glyph(5));  // a version-0 sized table
    Bytes old = layered(1, 2);
    old[1] = 0;  // version 0: no paint graphs
    EXPECT_FALSE(ColrTable(old).is_base_glyph(5));
    EXPECT_TRUE(ColrTable(layered(1, 2)).is_base_glyph(5));
    EXPECT_FALSE(ColrTable(layered(1, 2)).is_base_glyph(4));
}

Bytes cpal(std::uint32_t entries, std::uint32_t records, std::uint32_t first) {
    Bytes out;
    u16(out, 0);
    u16(out, entries);
    u16(out, 2);  // palettes
    u16(out, records);
    u32(out, 16);  // records after the two indices
    u16(out, first);
    u16(out, 0);
    for (std::uint32_t i = 0; i < records; ++i) {
        // blue, green, red, alpha
        out.insert(out.end(), {std::uint8_t(i), 0, 255, std::uint8_t(51 * i)});
    }
    return out;
}

TEST(ColrReader, PaletteZeroFromItsFirstRecord) {
    const auto colours = palette(cpal(2, 4, 2));
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0], (Colour{1, 0, 2.0f / 255, 102.0f / 255}));
    EXPECT_EQ(colours[1], (Colour{1, 0, 3.0f / 255, 153.0f / 255}));
    EXPECT_TRUE(palette(cpal(3, 4, 2)).empty());  // runs past the records
    EXPECT_TRUE(palette({}).empty());
    Bytes cut = cpal(2, 4, 2);
    cut.resize(cut.size() - 1);
    EXPECT_TRUE(palette(cut).empty());
}

}  // namespace
}  // namespace draw::render::colr
