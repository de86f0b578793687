// Rows and text boxes: the items of a row side by side on one baseline, and the one text box
// that carries every visible character of an equation.

#include <hb.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/layout/fail.hpp"
#include "canvas/math/context.hpp"
#include "onestore/document/format.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::math {
namespace {

using Kind = LayoutError::Kind;
using onestore::page::math::Number;
using onestore::page::math::Symbol;
using onestore::page::math::Text;
using onestore::page::math::Variable;

// Wide enough that an equation's text never wraps.
constexpr float UNBOUNDED = 8.507059e37F;  // 2^126
constexpr char32_t REPLACEMENT = 0xFFFD;

using layout::fail;

// Surrogates and values above U+10FFFF have no UTF-8 encoding; character draws U+FFFD in their
// place.
bool is_scalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

float operator_space(char32_t c, float size) {
    switch (c) {
        case U'<':
        case U'=':
        case U'>':
        case 0x2208:
        case 0x2209:
        case 0x2248:
        case 0x2260:
        case 0x2261:
        case 0x2264:
        case 0x2265:
        case 0x2190:
        case 0x2192:
        case 0x2194:
        case 0x21D2:
            return 0.2777778F * size;
        case U'*':
        case U'+':
        case U'-':
        case 0x00B1:
        case 0x00B7:
        case 0x00D7:
        case 0x00F7:
        case 0x2212:
        case 0x2213:
        case 0x2219:
            return 0.2222222F * size;
        default:
            return 0;
    }
}

char32_t italic_form(char32_t c) {
    // Must come before the range test: the position h would get from the offset, U+1D455, is
    // reserved in Unicode. The others map directly, as a (0x61) + 0x1D3ED = U+1D44E.
    if (c == U'h') return 0x210E;
    if (c >= U'a' && c <= U'z') return c + 0x1D3ED;
    if (c >= U'A' && c <= U'Z') return c + 0x1D3F3;
    return c;
}

std::size_t Context::TextKeyHash::operator()(const TextKey& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.text);
    // No colour and colour 0 hash alike; the comparison of keys still tells them apart.
    h ^= std::hash<std::uint64_t>{}((std::uint64_t{key.size} << 32) | key.color.value_or(0)) +
         0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h;
}

std::expected<Bx, LayoutError> Context::text(std::string_view text, float size) {
    // The size is compared by its bits, so only exactly equal sizes share a box. The copy handed
    // out shares the layout through its pointer, and moving the copy leaves the stored one at the
    // origin.
    TextKey key{std::string(text), std::bit_cast<std::uint32_t>(size), color};
    if (const auto found = texts_.find(key); found != texts_.end()) return found->second;
    auto box = measured(text, size);
    // Failures are not stored, so the same text is measured again when next asked for.
    if (!box) return box;
    texts_.emplace(std::move(key), *box);
    return box;
}

std::expected<Bx, LayoutError> Context::measured(std::string_view text, float size) {
    onestore::document::Format format;
    format.font = std::string("Cambria Math");
    format.font_size = size;
    if (color) format.color = *color;
    const auto paragraph = onestore::page::text::Paragraph::create(std::string(text), format);
    ASSIGN_OR_RETURN(auto laid, engine.layout_with(paragraph, UNBOUNDED, {}));
    // The calls to front() below, and the one in MathLayout::from_box, depend on this check.
    if (laid.lines.empty() || !laid.layout || laid.layout->lines().empty())
        return fail(Kind::InvalidFontMetrics);

    Bx box;
    // The width is the advance, not the ink, so a text without ink still takes up room.
    box.width = static_cast<float>(laid.layout->lines().front().advance);
    // Starting below every number instead of at 0 lets the ink decide alone: a mark wholly above
    // the baseline keeps a negative depth, which accent uses to place it.
    box.height = -std::numeric_limits<float>::infinity();
    box.depth = -std::numeric_limits<float>::infinity();
    const draw::text::Layout& shaped = *laid.layout;
    for (const draw::text::GlyphRun& run : shaped.runs()) {
        if (run.font >= shaped.fonts().size() || !shaped.fonts()[run.font]) continue;
        const draw::text::Font& font = *shaped.fonts()[run.font];
        // Converts font units to points: at 2048 units per em and size 12, a bearing of 1024
        // becomes 6.
        const float scale = run.size / static_cast<float>(font.units_per_em());
        for (const draw::text::PositionedGlyph& glyph : run.glyphs) {
            hb_glyph_extents_t extents{};
            if (!hb_font_get_glyph_extents(font.hb(), glyph.id, &extents)) continue;
            // HarfBuzz measures upwards: the top is the bearing, the bottom lies height below it.
            const float top = static_cast<float>(extents.y_bearing) * scale;
            const float bottom = static_cast<float>(extents.y_bearing + extents.height) * scale;
            // Skips glyphs without ink, and written this way it also skips a NaN extent.
            if (!(top > bottom)) continue;
            const float v = -glyph.y;  // the glyph's offset downwards within its run
            box.height = larger(box.height, top - v);
            box.depth = larger(box.depth, v - bottom);
        }
    }
    if (std::isnan(box.height)) box.height = 0;
    if (std::isnan(box.depth)) box.depth = 0;
    // Read before the layout is moved into the shared pointer. Drawing the text at minus this
    // value puts its first baseline on y = 0 of the box.
    const float baseline = laid.lines.front().baseline;
    box.items.push_back(MathItem{MathItem::Text{
        std::make_shared<const layout::TextLayout>(std::move(laid)), 0.0F, -baseline}});
    return box;
}

std::expected<Bx, LayoutError> Context::character(char32_t c, float size) {
    std::string one;
    base::unicode::append_utf8(one, is_scalar(c) ? c : REPLACEMENT);
    return text(one, size);
}

std::expected<Bx, LayoutError> Context::row(const Sequence& items, float size) {
    return row_of(items, size, false);
}

std::expected<Bx, LayoutError> Context::row_of(const Sequence& items, float size,
                                               bool drop_alignment) {
    Bx out;
    bool first = true;
    // An operator's space after it, given only when another item follows.
    float after = 0;
    for (const Math& item : items) {
        const auto* symbol = item.get<Symbol>();
        // Skipped before any state changes, so a mark neither counts as the first item nor breaks
        // the spacing around it.
        if (drop_alignment && symbol != nullptr && symbol->character == U'&') continue;
        // An operator that opens the row gets no space on either side, like the sign in -x. In a+b
        // at size 18 the plus gets 4 before and 4 after.
        const float space =
            symbol != nullptr && !first ? operator_space(symbol->character, size) : 0.0F;
        out.width += after + space;
        std::expected<Bx, LayoutError> box;
        if (const auto* letter = item.get<Variable>()) {
            box = character(italic_form(letter->character), size);
        } else if (const auto* word = item.get<Text>()) {
            box = text(word->text, size);
        } else if (const auto* number = item.get<Number>()) {
            box = text(number->digits, size);
        } else if (symbol != nullptr) {
            if (symbol->character == U' ') {
                // A space is bare width with no item to draw.
                box = Bx{{}, 0.2F * size, 0, 0};
            } else {
                box = character(symbol->character, size);
            }
        } else {
            box = object(*item.get<Object>(), size);
        }
        // The first failure abandons the whole row.
        if (!box) return std::unexpected(box.error());
        out.place(std::move(*box), out.width, 0);
        first = false;
        // Reset to 0 by anything but an operator. A value left over at the end is dropped, so a
        // row has no trailing space.
        after = space;
    }
    return out;
}

}  // namespace canvas::math
