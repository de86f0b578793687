/*
 * Computes the next highlight index for an arrow key in three cell layouts, and converts colours
 * between packed bytes, HSL and linear values. The functions keep no state: the caller passes the
 * present index and stores the one it gets back. Packed colours hold red in the low byte, so the
 * shifts in from_hsl, to_hsl, hex and linear must agree.
 */
#include "ui/popup/moves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "draw/render/colour.hpp"

namespace ui::popup {

namespace {

// Stops at 0, since unsigned subtraction would wrap to a huge index: 2 less 5 gives 0.
std::size_t up_to(std::size_t value, std::size_t step) {
    return value >= step ? value - step : 0;
}

std::uint8_t byte(float v) {
    const float scaled = std::round(v * 255.0f);  // half away from zero
    // The negated comparison also catches NaN, so the cast below gets a value from 1 to 255.
    if (!(scaled > 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

}  // namespace

std::size_t gallery_move(std::span<const GallerySection> sections, NamedKey arrow,
                         std::optional<std::size_t> highlighted,
                         std::span<const std::size_t> selected) {
    std::size_t total = 0;
    for (const GallerySection& s : sections) total += s.count;
    const std::size_t start =
        highlighted ? *highlighted : selected.empty() ? 0 : selected.front();
    std::size_t step = 1;
    for (std::size_t first = 0; const GallerySection& s : sections) {
        if (start >= first && start < first + s.count) {
            step = s.columns;
            break;
        }
        first += s.count;
    }
    const std::size_t last = total == 0 ? 0 : total - 1;
    switch (arrow) {
        case NamedKey::ArrowLeft: return up_to(start, 1);
        case NamedKey::ArrowRight: return std::min(start + 1, last);
        case NamedKey::ArrowUp: return up_to(start, step);
        // The step is the start's own column count even when it leads into another section. With
        // one section of 7 cells in 3 columns, down from 5 gives min(8, 6) = 6.
        case NamedKey::ArrowDown: return std::min(start + step, last);
        default: return start;
    }
}

std::size_t grid_move(std::size_t labels, std::size_t swatches, std::size_t columns,
                      NamedKey arrow, std::size_t h) {
    const std::size_t total = labels + swatches;
    switch (arrow) {
        case NamedKey::ArrowLeft: return up_to(h, 1);
        case NamedKey::ArrowRight: return std::min(h + 1, total - 1);
        case NamedKey::ArrowUp:
            // From the first swatch row the highlight goes up to the last text row.
            if (h >= labels + columns) return h - columns;
            // With 2 labels and 10 columns, swatch cell 5 is pulled back to 2 and then goes to 1;
            // text row 1 goes to 0.
            return up_to(std::min(h, labels), 1);
        case NamedKey::ArrowDown:
            if (h >= labels) return h + columns < total ? h + columns : h;
            return h + 1;
        default: return h;
    }
}

std::size_t table_move(NamedKey arrow, std::size_t h) {
    switch (arrow) {
        case NamedKey::ArrowLeft: return h % 10 == 0 ? h : h - 1;
        case NamedKey::ArrowRight: return h % 10 == 9 ? h : h + 1;
        case NamedKey::ArrowUp: return h >= 10 ? h - 10 : h;
        case NamedKey::ArrowDown: return h < 70 ? h + 10 : h;
        default: return h;
    }
}

std::pair<std::size_t, std::size_t> table_size(std::size_t cell) {
    // Cell 23 is column 3 of row 2 counted from 0, so it means 4 columns by 3 rows.
    return {cell % 10 + 1, cell / 10 + 1};
}

std::string table_label(std::size_t columns, std::size_t rows) {
    return std::to_string(columns) + "x" + std::to_string(rows) + " Table";
}

std::uint32_t from_hsl(const Hsl& hsl) {
    float h = std::fmod(hsl.hue / 60.0f, 6.0f);
    if (h < 0) h += 6.0f;
    const float s = hsl.saturation;
    const float l = hsl.lightness;
    // c is the spread between the largest and smallest channel, x the middle channel, and m lifts
    // them to the lightness. Hue 120, saturation 1, lightness 0.5 gives c = 1, x = 0, m = 0 in
    // sector 2: 0x0000FF00.
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    const float m = l - c / 2.0f;
    // Sector: truncated, saturating, NaN as 0.
    int sector = 0;
    if (!std::isnan(h)) sector = h >= 6.0f ? 6 : h <= 0.0f ? 0 : static_cast<int>(h);
    // These starting values serve sector 5, which the switch leaves to default.
    float r = c, g = 0, b = x;
    switch (sector) {
        case 0: r = c, g = x, b = 0; break;
        case 1: r = x, g = c, b = 0; break;
        case 2: r = 0, g = c, b = x; break;
        case 3: r = 0, g = x, b = c; break;
        case 4: r = x, g = 0, b = c; break;
        default: break;
    }
    return std::uint32_t(byte(b + m)) << 16 | std::uint32_t(byte(g + m)) << 8 | byte(r + m);
}

Hsl to_hsl(std::uint32_t colour) {
    const float r = float(colour & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float((colour >> 16) & 0xFF) / 255.0f;
    const float most = std::max({r, g, b});
    const float least = std::min({r, g, b});
    Hsl out;
    out.lightness = (most + least) / 2.0f;
    const float d = most - least;
    // Greys leave here with the default hue and saturation of Hsl; for black and white the divisor
    // below would be 0.
    if (d == 0.0f) return out;
    out.saturation = d / (1.0f - std::fabs(2.0f * out.lightness - 1.0f));
    if (most == r) {
        // Negative when blue exceeds green: magenta gives -1, raised to 5, so 300 degrees.
        float sector = std::fmod((g - b) / d, 6.0f);
        if (sector < 0) sector += 6.0f;
        out.hue = 60.0f * sector;
    } else if (most == g) {
        out.hue = 60.0f * ((b - r) / d + 2.0f);
    } else {
        out.hue = 60.0f * ((r - g) / d + 4.0f);
    }
    return out;
}

std::string hex(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

std::string hex(const draw::render::Color& c) {
    const auto encoded = [](float v) {
        // The sRGB curve is straight near black, which also keeps negative input away from pow.
        return byte(v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f);
    };
    return hex(std::uint32_t(encoded(c[2])) << 16 | std::uint32_t(encoded(c[1])) << 8 |
               encoded(c[0]));
}

draw::render::Color linear(std::uint32_t colour) {
    return draw::render::srgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace ui::popup
