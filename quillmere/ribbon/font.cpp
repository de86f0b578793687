// The Font group's tables and rows: the palettes, the sizes offered for what the user typed, and
// the face rows with their substitutes.

#include <charconv>
#include <cmath>
#include <string>

#include "draw/render/colour.hpp"
#include "quillmere/ribbon/ribbon.hpp"

namespace quillmere::font {

// Values are 0x00BBGGRR, red in the lowest byte, as linear reads them: 0x00FF0000 is blue and
// 0x000000FF is red.
const std::array<PaletteEntry, 15> HIGHLIGHT_PALETTE{{
    {0x0000FFFF, "Yellow"},
    {0x0000FF00, "Bright Green"},
    {0x00FFFF00, "Turquoise"},
    {0x00FF00FF, "Pink"},
    {0x00FF0000, "Blue"},
    {0x000000FF, "Red"},
    {0x00800000, "Dark Blue"},
    {0x00808000, "Teal"},
    {0x00008000, "Green"},
    {0x00800080, "Violet"},
    {0x00000080, "Dark Red"},
    {0x00008080, "Dark Yellow"},
    {0x00808080, "Gray 50%"},
    {0x00C0C0C0, "Gray 25%"},
    {0x00000000, "Black"},
}};

// Same byte order as the highlights. A name does not identify a colour across the two tables:
// "Dark Blue" is 0x00602000 here and 0x00800000 there.
const std::array<PaletteEntry, 20> FONT_COLOR_PALETTE{{
    {0x00FFFFFF, "White, Background 1"},
    {0x00000000, "Black, Text 1"},
    {0x00E1ECEE, "Tan, Background 2"},
    {0x007D491F, "Dark Blue, Text 2"},
    {0x00BD814F, "Blue, Accent 1"},
    {0x004D50C0, "Red, Accent 2"},
    {0x0059BB9B, "Olive Green, Accent 3"},
    {0x00A26480, "Purple, Accent 4"},
    {0x00C6AC4B, "Aqua, Accent 5"},
    {0x004696F7, "Orange, Accent 6"},
    {0x000000C0, "Dark Red"},
    {0x000000FF, "Red"},
    {0x0000C0FF, "Orange"},
    {0x0000FFFF, "Yellow"},
    {0x0050D092, "Light Green"},
    {0x0050B000, "Green"},
    {0x00F0B000, "Light Blue"},
    {0x00C07000, "Blue"},
    {0x00602000, "Dark Blue"},
    {0x00A03070, "Purple"},
}};

// The casts keep the low eight bits of each shifted value, and the top byte is ignored. 0x004696F7
// gives red 247, green 150 and blue 70.
ui::Colour linear(std::uint32_t colorref) {
    return draw::render::srgb(static_cast<std::uint8_t>(colorref),
                              static_cast<std::uint8_t>(colorref >> 8),
                              static_cast<std::uint8_t>(colorref >> 16));
}

std::string size_text(float size) {
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // whatever the locale: 10.5 gives "10.5" and 11 gives "11".
    const auto [end, error] = std::to_chars(text, text + sizeof text, size);
    if (error != std::errc()) return {};
    return std::string(text, end);
}

namespace {

// Without the white space at either end.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// A decimal number written whole: digits with at most one point, no sign, no exponent.
std::optional<double> decimal(std::string_view text) {
    // The scan comes before from_chars, which would also take a minus, "inf" and "nan". "1.2.3"
    // fails at its second point and "." for want of a digit.
    if (text.empty()) return std::nullopt;
    bool point = false, digit = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Plain digits can still be too large for a double; that also counts as no number.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Blank text gives the standard sizes; text that is no number gives them with the hint; a number
// gives one row, or just the hint when it is out of range.
SizeRows size_rows(std::string_view filter) {
    const std::string_view typed = trimmed(filter);
    SizeRows out;
    const auto standard = [&] {
        for (const float size : STANDARD_SIZES) out.rows.push_back({size, false});
    };
    if (typed.empty()) {
        standard();
        return out;
    }
    const std::optional<double> value = decimal(typed);
    if (!value) {
        standard();
        out.hint = true;
        return out;
    }
    // Rounds down to a half: 10.7 doubles to 21.4, drops to 21 and gives 10.5. The range is tested
    // on the rounded size.
    const double stepped = std::floor(2 * *value) / 2;
    if (stepped >= LEAST_SIZE && stepped <= LARGEST_SIZE) {
        out.rows.push_back({static_cast<float>(stepped), true});
    } else {
        out.hint = true;
    }
    return out;
}

// The families are taken as given; filtered just leaves out the default and recent rows above
// them. A face that is both recent and in families gets two rows.
std::vector<FaceRow> face_rows(bool filtered, std::span<const std::string> recent,
                               std::span<const std::string> families,
                               const std::map<std::string, std::string>* substitutes) {
    const auto row = [&](std::string face) {
        FaceRow out;
        out.text = face;
        if (substitutes) {
            // The text puts the substitute first, as "B (A)" for face A, while the row's face
            // stays A. It is built before face is moved away below.
            if (const auto found = substitutes->find(face); found != substitutes->end()) {
                out.text = found->second + " (" + face + ")";
            }
        }
        out.face = std::move(face);
        return out;
    };
    std::vector<FaceRow> rows;
    if (!filtered) {
        for (const std::string_view face : DEFAULT_FACES) rows.push_back(row(std::string(face)));
        if (!recent.empty()) {
            FaceRow heading;
            heading.text = "Recent";
            heading.heading = true;
            heading.rule_before = true;
            rows.push_back(std::move(heading));
            for (const std::string& face : recent) rows.push_back(row(face));
        }
        // Runs before the families are added, so the mark falls on the default rows, the heading
        // and the recent rows alone.
        for (FaceRow& pinned : rows) pinned.unfiltered_only = true;
    }
    bool first = true;
    for (const std::string& family : families) {
        FaceRow out = row(family);
        // The rule separates the families from rows above them, so a filtered list starts without
        // one.
        out.rule_before = first && !rows.empty();
        first = false;
        rows.push_back(std::move(out));
    }
    return rows;
}

}  // namespace quillmere::font
