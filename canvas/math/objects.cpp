// Equation objects: each kind laid out into one box from fixed fractions of the font size s of
// the row that holds it. Scripts and limits are set at 0.7 × s, a radical's degree at 0.5 × s,
// large-operator signs and delimiters at enlarged sizes, everything else at s; rules are
// 0.06 × s thick. No font-supplied math constants are read.

#include <algorithm>
#include <cmath>
#include <utility>

#include "canvas/math/context.hpp"

namespace canvas::math {
namespace {

using Kind = LayoutError::Kind;
using onestore::page::math::MAX_DEPTH;
namespace kind = onestore::page::math::kind;

constexpr std::uint32_t OTHER_FRACTION = 26;  // stored like a fraction and laid out as one
constexpr float SCRIPT = 0.7F;

float thickness(float s) {
    return 0.06F * s;
}

// The argument count each kind lays out with; any other count takes the fallback. None for the
// kinds that take any count, and for the kinds not known at all.
std::optional<std::size_t> arguments_of(std::uint32_t k) {
    switch (k) {
        case kind::ACCENT:
        case kind::BOX:
        case kind::BOXED_FORMULA:
        case kind::OVERBAR:
            return 1;
        case kind::FRACTION:
        case OTHER_FRACTION:
        case kind::LOWER_LIMIT:
        case kind::UPPER_LIMIT:
        case kind::SUBSCRIPT:
        case kind::SUPERSCRIPT:
            return 2;
        case kind::NARY:
        case kind::SUBSCRIPT_SUPERSCRIPT:
            return 3;
        // Also reached by the kinds that take any count, so by_kind asks takes_any_count first;
        // only then does an empty result mean an unknown kind.
        default:
            return std::nullopt;
    }
}

// The layouts of these kinds must cope with an empty argument list themselves, since by_kind lets
// any count through to them.
bool takes_any_count(std::uint32_t k) {
    return k == kind::DELIMITERS || k == kind::EQUATION_ARRAY || k == kind::MATRIX ||
           k == kind::RADICAL;
}

// The spacing form of a combining accent mark.
char32_t spacing_mark(char32_t c) {
    // The mark is laid out as a text of its own, with no letter before it to combine with. U+0302
    // becomes U+02C6, for example; a character not listed is drawn as it is.
    switch (c) {
        case 0x0300:
            return 0x0060;
        case 0x0301:
            return 0x00B4;
        case 0x0302:
            return 0x02C6;
        case 0x0303:
            return 0x02DC;
        case 0x0306:
            return 0x02D8;
        case 0x0307:
            return 0x02D9;
        case 0x0308:
            return 0x00A8;
        case 0x030C:
            return 0x02C7;
        case 0x20D7:
            return 0x2192;
        default:
            return c;
    }
}

// Decides in large_operator both the size of the sign and where its limits go: beside it for this
// range, above and below it for any other sign.
bool is_integral(char32_t c) {
    return c >= 0x222B && c <= 0x2233;
}

}  // namespace

// All parts are centred in the width of the widest, so the base itself moves right when a limit is
// wider than it. The baseline of the result stays that of the base.
Bx stacked(Bx base, std::optional<Bx> below, std::optional<Bx> above, float size) {
    float w = larger(base.width, 0);
    if (below) w = larger(w, below->width);
    if (above) w = larger(w, above->width);
    // Read before the base is moved away below. A text box without ink has extents of minus
    // infinity, which would otherwise carry into the offsets.
    const float base_height = finite_or_zero(base.height);
    const float base_depth = finite_or_zero(base.depth);
    const float gap = 0.08F * size;
    Bx out;
    out.place(std::move(base).centered(w), 0, 0);
    if (below) {
        // Puts the top of the lower box one gap under the base. With size 10, base depth 2 and a
        // lower box of height 5, dy is 2 + 0.8 + 5 = 7.8, and its top lies at 2.8.
        const float dy = base_depth + gap + finite_or_zero(below->height);
        out.place(std::move(*below).centered(w), 0, dy);
    }
    if (above) {
        const float dy = -(base_height + gap + finite_or_zero(above->depth));
        out.place(std::move(*above).centered(w), 0, dy);
    }
    return out;
}

std::expected<Bx, LayoutError> Context::object(const Object& object, float size) {
    // The page model nests at most MAX_DEPTH objects; deeper hand-built trees stop here rather
    // than run the stack down.
    if (level_ >= MAX_DEPTH) return std::unexpected(LayoutError{Kind::UnsupportedContent});
    // Arguments are rows that come back here for their own objects, so the count follows the
    // nesting, not the number of objects. Errors are returned as values, so the decrement below
    // runs after a failure too.
    ++level_;
    auto out = by_kind(object, size);
    --level_;
    return out;
}

std::expected<Bx, LayoutError> Context::by_kind(const Object& object, float s) {
    const std::size_t count = object.arguments.size();
    const auto wanted = arguments_of(object.kind);
    // This test is what makes the fixed indices into the arguments below valid. A fraction with
    // three arguments, for instance, is set side by side instead.
    if (!takes_any_count(object.kind) && (!wanted || *wanted != count))
        return side_by_side(object, s);
    const auto& a = object.arguments;
    switch (object.kind) {
        case kind::ACCENT:
            return accent(object, s);
        case kind::BOX:
            return row(a[0], s);
        case kind::BOXED_FORMULA: {
            auto inner = row(a[0], s);
            if (!inner) return inner;
            // The extents are read before the inner box is moved. A row starts from zero extents
            // and only grows, so its height and depth are never minus infinity as those of a lone
            // text can be.
            const float t = thickness(s);
            const float w = inner->width + 0.24F * s;
            const float h = inner->height + 0.12F * s;
            const float d = inner->depth + 0.12F * s;
            Bx out;
            out.place(std::move(*inner), 0.12F * s, 0);
            out.items.emplace_back(MathItem::Rule{0, -h, w, -h + t});
            out.items.emplace_back(MathItem::Rule{0, d - t, w, d});
            out.items.emplace_back(MathItem::Rule{0, -h, t, d});
            out.items.emplace_back(MathItem::Rule{w - t, -h, w, d});
            // Items added directly do not grow the box, and place counted only the left padding,
            // so the extents are set to the outer edge of the frame. At s = 10 that is 2.4 wider
            // than the content.
            out.width = w;
            out.height = larger(out.height, h);
            out.depth = larger(out.depth, d);
            return out;
        }
        case kind::DELIMITERS:
            return delimiters(object, s);
        case kind::FRACTION:
        case OTHER_FRACTION: {
            auto numerator = row(a[0], s);
            if (!numerator) return numerator;
            auto denominator = row(a[1], s);
            if (!denominator) return denominator;
            // Leaves the rule 0.1 × s longer than the wider part at each end.
            const float w = larger(numerator->width, denominator->width) + 0.2F * s;
            // The numerator's lowest point lands at -0.40 × s and the denominator's top at -0.10 ×
            // s, each 0.12 × s clear of the rule, which is centred on the axis. At s = 10 and
            // numerator depth 2, its baseline is at -6 and its bottom at -4, with the rule from
            // -2.8 to -2.2.
            const float up = -0.40F * s - numerator->depth;
            const float down = denominator->height - 0.10F * s;
            Bx out;
            out.place(std::move(*numerator).centered(w), 0, up);
            out.place(std::move(*denominator).centered(w), 0, down);
            out.items.emplace_back(MathItem::Rule{0, -0.28F * s, w, -0.22F * s});
            out.width = larger(out.width, w);
            return out;
        }
        case kind::LOWER_LIMIT:
        case kind::UPPER_LIMIT: {
            auto base = row(a[0], s);
            if (!base) return base;
            auto limit = row(a[1], SCRIPT * s);
            if (!limit) return limit;
            if (object.kind == kind::LOWER_LIMIT)
                return stacked(std::move(*base), std::move(*limit), std::nullopt, s);
            return stacked(std::move(*base), std::nullopt, std::move(*limit), s);
        }
        case kind::EQUATION_ARRAY:
        case kind::MATRIX:
            return grid(object, s);
        case kind::NARY:
            return large_operator(object, s);
        case kind::OVERBAR: {
            auto inner = row(a[0], s);
            if (!inner) return inner;
            const float h = inner->height;
            const float w = inner->width;
            Bx out;
            out.place(std::move(*inner), 0, 0);
            // The bar sits 0.1 × s above the content. It does not grow the box by itself, hence
            // the height set after it.
            out.items.emplace_back(MathItem::Rule{0, -h - 0.16F * s, w, -h - 0.1F * s});
            out.height = larger(out.height, h + 0.16F * s);
            return out;
        }
        case kind::RADICAL:
            return radical(object, s);
        case kind::SUBSCRIPT:
            // The subscript is always argument 1. The superscript is argument 1 when alone and
            // argument 2 when both are present; the index is not read when there is no
            // superscript.
            return scripts(true, false, 0, a, s);
        case kind::SUBSCRIPT_SUPERSCRIPT:
            return scripts(true, true, 2, a, s);
        case kind::SUPERSCRIPT:
            return scripts(false, true, 1, a, s);
        default:
            return side_by_side(object, s);
    }
}

std::expected<Bx, LayoutError> Context::side_by_side(const Object& object, float s) {
    // The width of the box serves as the pen position: place takes the offset by value before it
    // grows the width. Symbols come first and get no operator spacing, as they do not pass through
    // a row.
    Bx out;
    for (const char32_t symbol : object.symbols) {
        auto box = character(symbol, s);
        if (!box) return box;
        out.place(std::move(*box), out.width, 0);
    }
    for (const Sequence& argument : object.arguments) {
        auto box = row(argument, s);
        if (!box) return box;
        out.place(std::move(*box), out.width, 0);
    }
    return out;
}

std::expected<Bx, LayoutError> Context::scripts(bool subscript, bool superscript,
                                                std::size_t superscript_index,
                                                std::span<const Sequence> arguments, float s) {
    static const Sequence NONE;
    const auto argument = [&](std::size_t i) -> const Sequence& {
        // An argument that is not there is laid out as an empty row, so a direct caller may pass
        // fewer than by_kind does.
        return i < arguments.size() ? arguments[i] : NONE;
    };
    auto base = row(argument(0), s);
    if (!base) return base;
    // Taken once, before either script widens the base, so that both start at the same x instead
    // of one after the other.
    const float x = base->width + 0.03F * s;
    if (superscript) {
        auto above = row(argument(superscript_index), SCRIPT * s);
        if (!above) return above;
        base->place(std::move(*above), x, -0.4F * s);
    }
    if (subscript) {
        auto below = row(argument(1), SCRIPT * s);
        if (!below) return below;
        // With a superscript present the subscript drops further, 3 instead of 2 at s = 10. The
        // shifts depend on the font size alone, not on the height of the base.
        base->place(std::move(*below), x, superscript ? 0.3F * s : 0.2F * s);
    }
    return base;
}

std::expected<Bx, LayoutError> Context::fence(char32_t c, float height, float depth, float s) {
    const float a = 0.25F * s;
    // Twice the larger reach from the axis, over 1.15 × s, gives the scale. At s = 10, height 14
    // and depth 6 the reaches are 11.5 and 8.5, so k = 23 / 11.5 = 2. Small content leaves k at 1,
    // so a delimiter is never smaller than the text.
    const float k = larger(2 * larger(height - a, depth + a) / (1.15F * s), 1);
    auto glyph = character(c, k * s);
    if (!glyph) return glyph;
    // Centred with the row's size s, not the enlarged k × s, because the axis belongs to the
    // surrounding row.
    return std::move(*glyph).on_axis(s);
}

std::expected<Bx, LayoutError> Context::delimiters(const Object& object, float s) {
    static const Sequence NONE;
    // The content is laid out first because both delimiters are sized from its extents. Only the
    // first argument is set, and symbols after the second are not drawn.
    auto inner = row(object.arguments.empty() ? NONE : object.arguments.front(), s);
    if (!inner) return inner;
    std::optional<Bx> opening;
    std::optional<Bx> closing;
    if (!object.symbols.empty()) {
        auto box = fence(object.symbols[0], inner->height, inner->depth, s);
        if (!box) return box;
        opening = std::move(*box);
    }
    if (object.symbols.size() >= 2) {
        auto box = fence(object.symbols[1], inner->height, inner->depth, s);
        if (!box) return box;
        closing = std::move(*box);
    }
    Bx out;
    if (opening) out.place(std::move(*opening), out.width, 0);
    out.place(std::move(*inner), out.width, 0);
    if (closing) out.place(std::move(*closing), out.width, 0);
    return out;
}

std::expected<Bx, LayoutError> Context::accent(const Object& object, float s) {
    auto base = row(object.arguments[0], s);
    if (!base) return base;
    const char32_t mark =
        object.symbols.empty() ? char32_t{0x02C6} : spacing_mark(object.symbols[0]);
    auto mark_box = character(mark, s);
    if (!mark_box) return mark_box;
    // A mark wider than its base starts at 0 rather than to the left of the box. With base 4 and
    // mark 6 the offset would be -1.
    const float x = larger((base->width - mark_box->width) / 2, 0);
    // Brings the bottom of the mark's ink 0.05 × s above the base. A mark's depth is negative when
    // its ink lies above the baseline: with s = 10, base height 6 and mark depth -5, y is -6 - 0.5
    // + 5 = -1.5 and the ink ends at -6.5.
    const float y = -base->height - 0.05F * s - finite_or_zero(mark_box->depth);
    Bx out;
    out.place(std::move(*base), 0, 0);
    out.place(std::move(*mark_box), x, y);
    return out;
}

std::expected<Bx, LayoutError> Context::large_operator(const Object& object, float s) {
    const auto& a = object.arguments;
    const char32_t sign = object.symbols.empty() ? char32_t{0x2211} : object.symbols[0];
    const bool integral = is_integral(sign);
    auto glyph = character(sign, (integral ? 1.9F : 1.75F) * s);
    if (!glyph) return glyph;
    // Besides centring the sign, this turns extents that are not finite into numbers, which the
    // limit offsets below rely on.
    Bx op = std::move(*glyph).on_axis(s);
    std::optional<Bx> lower;
    std::optional<Bx> upper;
    // The arguments are lower limit, upper limit and operand, in that order. An empty limit is
    // left out altogether, so it adds neither gap nor height.
    if (!a[0].empty()) {
        auto box = row(a[0], SCRIPT * s);
        if (!box) return box;
        lower = std::move(*box);
    }
    if (!a[1].empty()) {
        auto box = row(a[1], SCRIPT * s);
        if (!box) return box;
        upper = std::move(*box);
    }
    Bx out;
    if (integral) {
        const float op_width = op.width;
        const float op_height = op.height;
        const float op_depth = op.depth;
        out.place(std::move(op), 0, 0);
        // The upper limit's top is aligned with the top of the sign and the lower limit's bottom
        // with its bottom. The lower one starts 0.15 × s inside the sign's advance width, the
        // upper one 0.05 × s after it.
        const float x = op_width + 0.05F * s;
        if (upper) {
            const float dy = upper->height - op_height;
            out.place(std::move(*upper), x, dy);
        }
        if (lower) {
            const float dy = op_depth - lower->depth;
            out.place(std::move(*lower), x - 0.2F * s, dy);
        }
    } else {
        out = stacked(std::move(op), std::move(lower), std::move(upper), s);
    }
    // Widening the box moves the pen, which leaves a gap between the operator with its limits and
    // the operand.
    out.width += 0.15F * s;
    auto operand = row(a[2], s);
    if (!operand) return operand;
    out.place(std::move(*operand), out.width, 0);
    return out;
}

std::expected<Bx, LayoutError> Context::radical(const Object& object, float s) {
    static const Sequence NONE;
    const auto& a = object.arguments;
    const float u = 0.55F * s;
    const float t = thickness(s);
    // The radicand is the last argument, so it is found with or without a degree before it. A
    // degree is set only when there are exactly two arguments and the first is not empty.
    auto base = row(a.empty() ? NONE : a.back(), s);
    if (!base) return base;
    const float bw = base->width;
    const float bh = base->height;
    const float bd = base->depth;
    std::optional<Bx> degree;
    if (a.size() == 2 && !a[0].empty()) {
        auto box = row(a[0], 0.5F * s);
        if (!box) return box;
        degree = std::move(*box);
    }
    // The degree may overlap the first 0.4 × u of the sign; only what exceeds that pushes the sign
    // right. At s = 10, u is 5.5, so a degree 3 wide gives i = 0.8.
    const float i = degree ? larger(degree->width - 0.4F * u, 0) : 0.0F;
    const float top = -(bh + 0.12F * s);
    // The knee lies 45% of the way up from the bottom to the rule. With s = 10, bh = 7 and bd = 2,
    // top is -8.2 and knee is 2 - 0.45 × 10.2 = -2.59.
    const float knee = bd - 0.45F * (bd - top);

    Bx out;
    // The sign is three joined strokes: a short rise to the knee, a heavier fall to the bottom of
    // the radicand and a long rise to the rule. Each starts where the one before it ends.
    out.items.emplace_back(MathItem::Stroke{i, knee + 0.05F * s, i + 0.12F * u, knee, t});
    out.items.emplace_back(MathItem::Stroke{i + 0.12F * u, knee, i + 0.35F * u, bd, 1.6F * t});
    out.items.emplace_back(MathItem::Stroke{i + 0.35F * u, bd, i + 0.6F * u, top + 0.03F * s, t});
    out.place(std::move(*base), i + 0.6F * u + 0.05F * s, 0);
    out.items.emplace_back(
        MathItem::Rule{i + 0.6F * u, top, i + 0.6F * u + 0.1F * s + bw, top + t});
    // Strokes and rules do not grow the box, so the extents are set by hand to take in the rule,
    // which runs 0.05 × s past the radicand on both sides.
    out.width = i + 0.6F * u + 0.1F * s + bw;
    out.height = larger(out.height, bh + 0.12F * s);
    out.depth = larger(out.depth, bd);
    if (degree) {
        // Rests the bottom of the degree 0.1 × s above the knee. A tall degree raises the height
        // of the whole box through place.
        const float dy = knee - 0.1F * s - degree->depth;
        out.place(std::move(*degree), 0, dy);
    }
    return out;
}

std::expected<Bx, LayoutError> Context::grid(const Object& object, float s) {
    const bool matrix = object.kind == kind::MATRIX;
    // At least one column, since the count divides below. Anything but a matrix is a single
    // column, whatever column count the object carries.
    const std::size_t columns =
        matrix && object.columns ? std::max<std::size_t>(*object.columns, 1) : 1;
    std::vector<Bx> cells;
    cells.reserve(object.arguments.size());
    for (const Sequence& argument : object.arguments) {
        auto cell = row_of(argument, s, true);
        if (!cell) return cell;
        cells.push_back(std::move(*cell));
    }
    // Rounded up, so that an incomplete last row counts: 5 cells in 2 columns make 3 rows.
    const std::size_t rows = (cells.size() + columns - 1) / columns;
    std::vector<float> widths(columns, 0.0F);
    std::vector<float> heights(rows, 0.0F);
    std::vector<float> depths(rows, 0.0F);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        // Cells run row by row, so the remainder gives the column and the quotient the row.
        widths[k % columns] = larger(widths[k % columns], cells[k].width);
        heights[k / columns] = larger(heights[k / columns], cells[k].height);
        depths[k / columns] = larger(depths[k / columns], cells[k].depth);
    }
    float total = 0;
    for (std::size_t r = 0; r < rows; ++r) total += heights[r] + depths[r];
    // Without the test, rows - 1 would wrap around to a huge number for a grid with no cells.
    const float gaps = rows > 0 ? static_cast<float>(rows - 1) * 0.2F * s : 0.0F;
    // Centres the whole block on the axis. At s = 10, two rows of height 7 and depth 3 total 20
    // plus a gap of 2, so the top is -2.5 - 11 = -13.5, the bottom 8.5 and the baselines -6.5 and
    // 5.5.
    float row_top = -0.25F * s - (total + gaps) / 2;
    Bx out;
    for (std::size_t r = 0; r < rows; ++r) {
        const float baseline = row_top + heights[r];
        float x = 0;
        // The second condition ends an incomplete last row early.
        for (std::size_t c = 0; c < columns && r * columns + c < cells.size(); ++c) {
            Bx& cell = cells[r * columns + c];
            // Matrix cells are centred in their column; equation array lines all start at the left
            // edge.
            const float dx = matrix ? (widths[c] - cell.width) / 2 : 0.0F;
            out.place(std::move(cell), x + dx, baseline);
            // The column gap advances only x, so the box gets no trailing gap after its last
            // column.
            x += widths[c] + 0.8F * s;
        }
        row_top += heights[r] + depths[r] + 0.2F * s;
    }
    return out;
}

}  // namespace canvas::math
