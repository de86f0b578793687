/*
 * Works out how far a level stands in and how wide and tall shaped text is. The functions share no
 * state: unusable indents come back as an error, and text without lines measures 0.
 */
#include "canvas/outline/measure.hpp"

#include <algorithm>
#include <cstddef>

namespace canvas::outline {

std::expected<float, layout::LayoutError> level_indent(std::uint32_t level,
                                                       std::span<const float> indents, float width,
                                                       bool nonnegative) {
    using Kind = layout::LayoutError::Kind;
    const auto refused = std::unexpected(layout::LayoutError{Kind::InvalidIndentation});
    if (level == 0) return refused;
    const std::size_t n = indents.size();
    // With indents {9, 27, 18} and level 4, entries 1 and 2 give 45 and the two levels beyond add
    // 54, so 99.
    const std::size_t m = n < 2 ? 0 : std::min<std::size_t>(level, n - 1);
    double sum = -0.0;
    for (std::size_t i = 1; i <= m; ++i) {
        const float v = indents[i];
        if (!std::isfinite(v) || (nonnegative && v < 0)) return refused;
        sum += v;
    }
    sum += static_cast<double>(level - m) * LEVEL_INDENT;
    const auto indent = static_cast<float>(sum);
    // The negated comparison also refuses a NaN width; an infinite width lets any finite indent
    // pass.
    if (!std::isfinite(indent) || !(indent < width)) return refused;
    return indent;
}

float text_width(const layout::TextLayout& text) {
    float out = 0;
    if (text.layout == nullptr) return out;
    for (const auto& line : text.layout->lines())
        out = larger(out, static_cast<float>(line.advance - line.trailing_whitespace));
    return out;
}

float last_line_bottom(const layout::TextLayout& text) {
    if (text.lines.empty()) return 0;
    const auto& line = text.lines.back();
    return line.top + line.height;
}

}  // namespace canvas::outline
