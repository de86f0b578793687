// The built-in style sheet and the style preview.

#include "quillmere/ribbon/sheet.hpp"

#include <algorithm>

#include "quillmere/ribbon/ribbon.hpp"

namespace quillmere::themes {

namespace {

// Swaps the outer bytes of a 0xRRGGBB value to give the 0x00BBGGRR order that Definition keeps.
// For example, rgb(0x17365D) gives 0x5D3617. Bits above the low 24 are dropped.
constexpr std::uint32_t rgb(std::uint32_t hex) {
    return ((hex >> 16) & 0xFF) | (hex & 0xFF00) | ((hex & 0xFF) << 16);
}

}  // namespace

// Searches in order, so the result is also the style's place in Sheet::styles, which follows the
// same order. An unknown key gives no index.
std::optional<std::size_t> style_index(std::string_view key) {
    for (std::size_t i = 0; i < STYLES.size(); ++i) {
        if (STYLES[i].key == key) return i;
    }
    return std::nullopt;
}

const Sheet& onenote() {
    // Rows match STYLES by position alone, from "h1" to "p", so reordering one table means
    // reordering the other. The object is built on the first call and lives for the process, so
    // the returned reference stays good.
    static const Sheet sheet{"onenote",
                             {{
                                 {"Calibri", 16, rgb(0x17365D), true, false, false},
                                 {"Calibri", 13, rgb(0x366092), true, false, false},
                                 {"Calibri", 11, rgb(0x366092), true, false, false},
                                 {"Calibri", 11, rgb(0x366092), true, true, false},
                                 {"Calibri", 11, rgb(0x366092), false, false, false},
                                 {"Calibri", 11, rgb(0x366092), false, true, false},
                                 {"Calibri", 17, std::nullopt, false, false, false},
                                 {"Calibri", 9, rgb(0x595959), false, false, false},
                                 {"Calibri", 11, rgb(0x595959), false, true, false},
                                 {"Courier New", 11, std::nullopt, false, false, false},
                                 {"Calibri", 11, std::nullopt, false, false, false},
                             }}};
    return sheet;
}

float preview_size(float size, float largest) {
    // The outer min lets `largest` win even when it is under 10. With `largest` at 20, size 8
    // gives 10 (from 9.6), 11 gives 13.2 and 17 gives 20 (from 20.4).
    return std::min(largest, std::max(10.0f, 1.2f * size));
}

void preview(ui::Ui& ui, std::string_view key, std::string_view text, const Definition& style,
             std::optional<std::uint32_t> accent, float largest) {
    ui::BoxSpec label;
    label.width = ui::Size::share(1);
    label.height = ui::Size::share(1);
    label.text = std::string(text);
    label.family = std::string(style.font);
    label.font_size = preview_size(style.size, largest);
    label.strong = style.bold;
    label.italic = style.italic;
    label.overflow = ui::Ellipsis;
    // The accent needs both a style that asks for it and a caller that has one; otherwise the
    // style's own colour stands. Both are in the same 0x00BBGGRR form, as either may go to
    // font::linear.
    const std::optional<std::uint32_t> colour = style.accent && accent ? accent : style.colour;
    label.text_colour = colour ? font::linear(*colour) : ui.theme.text;
    (void)ui.leaf(key, std::move(label));
}

}  // namespace quillmere::themes
