#pragma once

// One character attribute that a format change gives a range of rich text. Attributes travel
// inside edit operations, so they are plain values that copy deeply and compare structurally.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace onestore::formatting {

// A colour as three 8-bit channels: the first is stored in the low byte.
using Channels = std::array<std::uint8_t, 3>;

struct TextAttribute {
    struct Bold {
        bool value = false;
        friend bool operator==(const Bold&, const Bold&) = default;
    };
    struct Italic {
        bool value = false;
        friend bool operator==(const Italic&, const Italic&) = default;
    };
    struct Underline {
        bool value = false;
        friend bool operator==(const Underline&, const Underline&) = default;
    };
    struct Strike {
        bool value = false;
        friend bool operator==(const Strike&, const Strike&) = default;
    };
    struct Superscript {
        bool value = false;
        friend bool operator==(const Superscript&, const Superscript&) = default;
    };
    struct Subscript {
        bool value = false;
        friend bool operator==(const Subscript&, const Subscript&) = default;
    };
    struct Font {
        std::string value;
        friend bool operator==(const Font&, const Font&) = default;
    };
    // Points; compares as a float, so a NaN size equals nothing.
    struct FontSize {
        float value = 0;
        friend bool operator==(const FontSize&, const FontSize&) = default;
    };
    // No channels: the automatic colour.
    struct Color {
        std::optional<Channels> value;
        friend bool operator==(const Color&, const Color&) = default;
    };
    struct Highlight {
        std::optional<Channels> value;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    // A Windows language identifier.
    struct Language {
        std::uint32_t value = 0;
        friend bool operator==(const Language&, const Language&) = default;
    };
    struct Hidden {
        bool value = false;
        friend bool operator==(const Hidden&, const Hidden&) = default;
    };
    struct Hyperlink {
        bool value = false;
        friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
    };
    struct HyperlinkLabel {
        bool value = false;
        friend bool operator==(const HyperlinkLabel&, const HyperlinkLabel&) = default;
    };
    // Only false can be stored.
    struct Math {
        bool value = false;
        friend bool operator==(const Math&, const Math&) = default;
    };

    // The order is the attributes' order everywhere, their JSON form included.
    using Value =
        std::variant<Bold, Italic, Underline, Strike, Superscript, Subscript, Font, FontSize, Color,
                     Highlight, Language, Hidden, Hyperlink, HyperlinkLabel, Math>;
    Value value;

    static constexpr std::size_t COUNT = std::variant_size_v<Value>;
    // The variants' names, by index: "Bold" ... "Math".
    static constexpr std::array<std::string_view, COUNT> NAMES{
        "Bold",      "Italic", "Underline", "Strike",         "Superscript",
        "Subscript", "Font",   "FontSize",  "Color",          "Highlight",
        "Language",  "Hidden", "Hyperlink", "HyperlinkLabel", "Math"};

    std::string_view name() const { return NAMES[value.index()]; }
    // Bold(true), Font("Calibri"), Color(None), Color(Some([1, 2, 3])), ...
    std::string debug() const;

    friend bool operator==(const TextAttribute&, const TextAttribute&) = default;
};

std::ostream& operator<<(std::ostream& out, const TextAttribute& attribute);

}  // namespace onestore::formatting
