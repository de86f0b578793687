#pragma once

// Equation layout: an equation tree of the page model becomes a box. A row sets its items side
// by side on one baseline with the spacing around operators; objects (fractions, radicals,
// scripts, large operators, delimiters, accents, bars, boxes, matrices) are laid out by kind
// from fixed fractions of the font size, their arguments as rows again. Every visible character
// is a text box of the text engine in the equation font.
//
// Nothing survives the equation: a context lays out one equation, sharing the text boxes it
// repeats. Trees nest at most onestore::page::math::MAX_DEPTH objects deep, as the page model
// bounds them; a deeper tree built by hand is refused, never recursed into.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/layout/error.hpp"
#include "canvas/math/box.hpp"
#include "onestore/page/math/math.hpp"

namespace canvas::math {

using layout::LayoutError;
using onestore::page::math::Math;
using onestore::page::math::Object;
using onestore::page::math::Sequence;

// The state one equation borrows while it is laid out.
struct Context {
    // COLORREF, red in the low byte; none for the engine's default colour.
    std::optional<std::uint32_t> color;
    layout::TextEngine& engine;

    Context(layout::TextEngine& text_engine, std::optional<std::uint32_t> text_color = {})
        : color(text_color), engine(text_engine) {}

    // The items side by side on the baseline at font size `size`.
    [[nodiscard]] std::expected<Bx, LayoutError> row(const Sequence& items, float size);
    // One text in the equation font, its height and depth from the ink of its glyphs (minus
    // infinity without ink).
    [[nodiscard]] std::expected<Bx, LayoutError> text(std::string_view text, float size);
    // One object, by kind; a kind or argument count it does not know sets symbols and arguments
    // side by side.
    [[nodiscard]] std::expected<Bx, LayoutError> object(const Object& object, float size);
    // A base with a subscript, a superscript or both; the superscript is the argument at
    // `superscript_index`.
    [[nodiscard]] std::expected<Bx, LayoutError> scripts(bool subscript, bool superscript,
                                                         std::size_t superscript_index,
                                                         std::span<const Sequence> arguments,
                                                         float size);
    // A delimiter glyph grown in font size to cover content of this height and depth, centred on
    // the axis.
    [[nodiscard]] std::expected<Bx, LayoutError> fence(char32_t character, float height,
                                                       float depth, float size);

  private:
    // One text box laid out afresh.
    [[nodiscard]] std::expected<Bx, LayoutError> measured(std::string_view text, float size);
    // A matrix cell: the row without its alignment marks.
    [[nodiscard]] std::expected<Bx, LayoutError> row_of(const Sequence& items, float size,
                                                        bool drop_alignment);
    [[nodiscard]] std::expected<Bx, LayoutError> character(char32_t c, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> by_kind(const Object& object, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> side_by_side(const Object& object, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> delimiters(const Object& object, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> accent(const Object& object, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> large_operator(const Object& object, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> radical(const Object& object, float size);
    [[nodiscard]] std::expected<Bx, LayoutError> grid(const Object& object, float size);

    // How many objects enclose the row being laid out.
    std::size_t level_ = 0;

    // Text boxes already laid out for this equation, shared by every item that shows the same
    // text: a matrix repeats a handful of texts hundreds of times.
    struct TextKey {
        std::string text;
        std::uint32_t size = 0;  // the bits of the float
        std::optional<std::uint32_t> color;
        friend bool operator==(const TextKey&, const TextKey&) = default;
    };
    struct TextKeyHash {
        std::size_t operator()(const TextKey& key) const noexcept;
    };
    std::unordered_map<TextKey, Bx, TextKeyHash> texts_;
};

// A base with boxes centred below and above it, 0.08 × size away.
Bx stacked(Bx base, std::optional<Bx> below, std::optional<Bx> above, float size);

// The space a row puts on each side of an operator: relations 5/18 × size, binary operators
// 4/18 × size, every other character none.
float operator_space(char32_t c, float size);

// How a letter is drawn: mathematical italic for the Latin letters (h as U+210E), any other
// character unchanged.
char32_t italic_form(char32_t c);

}  // namespace canvas::math
