#pragma once

// The paragraph styles as the style gallery shows them: the eleven style names with their labels,
// the built-in "onenote" sheet (the gallery's until pages carry themes of their own), and a
// style's preview label.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/lib/ui.hpp"

namespace quillmere::themes {

struct StyleName {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<StyleName, 11> STYLES{{
    {"h1", "Heading 1"},
    {"h2", "Heading 2"},
    {"h3", "Heading 3"},
    {"h4", "Heading 4"},
    {"h5", "Heading 5"},
    {"h6", "Heading 6"},
    {"PageTitle", "Page Title"},
    {"cite", "Citation"},
    {"blockquote", "Quote"},
    {"code", "Code"},
    {"p", "Normal"},
}};

// The index of a style name in `STYLES`, compared exactly.
std::optional<std::size_t> style_index(std::string_view key);

struct Definition {
    std::string_view font;
    float size = 11;
    // 0x00BBGGRR; none: the text colour.
    std::optional<std::uint32_t> colour;
    bool bold = false;
    bool italic = false;
    // Drawn in the section's accent instead of `colour`.
    bool accent = false;
};

// One definition per style of `STYLES`, in its order.
struct Sheet {
    std::string_view id;
    std::array<Definition, 11> styles;
};

// The "onenote" theme's sheet.
const Sheet& onenote();

// The size a preview draws a style at: 1.2 times its size, kept between 10 and `largest`.
float preview_size(float size, float largest);

// A label keyed `key` showing `text` in the style's face, size (`preview_size`), colour (the
// accent for an accent style, else its own, else the theme's text) and weight.
void preview(ui::Ui& ui, std::string_view key, std::string_view text, const Definition& style,
             std::optional<std::uint32_t> accent, float largest);

}  // namespace quillmere::themes
