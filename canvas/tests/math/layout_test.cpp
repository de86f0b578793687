// Rows and objects laid out from equation trees, as one table: trees read from the typed linear
// form or built by hand, each with the items it must give, where every offset, rule and size is
// stated against the measures of the text boxes themselves (so that the table holds for any
// math font), and no coordinate NaN.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/math/context.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/math.hpp"
#include "onestore/page/linear/linear.hpp"

namespace canvas::math {
namespace {

using namespace canvas::testing;
using Kind = LayoutError::Kind;
using onestore::page::math::Number;
using onestore::page::math::Symbol;
using onestore::page::math::Text;
using onestore::page::math::Variable;
namespace kind = onestore::page::math::kind;

// At this size a relation's gap REL is 5/18 * 12 = 3.33, a binary operator's gap BIN is 4/18 * 12
// = 2.67, and scripts are set at SUB = 8.4.
constexpr float S = 12;
constexpr float REL = 0.2777778F * S;
constexpr float BIN = 0.2222222F * S;
constexpr float SUB = 0.7F * S;

// The raw measures of one text box.
struct M {
    float w = 0, h = 0, d = 0;
    // As a row holds it: a row's extents never go below 0.
    float up() const { return std::fmax(0.0F, h); }
    // fmax returns the other operand when one is NaN, so a NaN measure counts as 0 here, just as a
    // negative or minus infinite one does.
    float down() const { return std::fmax(0.0F, d); }
};

// A text box set on the axis at S: its extents and how far its baseline moved down.
struct G {
    float w = 0, h = 0, d = 0, shift = 0;
};

// Expected positions are measured through the same context that lays out the row, so the table
// checks how boxes are arranged and not what any one glyph measures. The context is held by
// reference and must outlive the meter.
class Meter {
  public:
    explicit Meter(Context& context) : context_(context) {}
    // A failure is recorded with EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value. The zero measures returned then let the case run on to its own
    // comparisons.
    M text(const std::string& text, float size) {
        auto box = context_.text(text, size);
        EXPECT_TRUE(box.has_value()) << text;
        if (!box) return {};
        return {box->width, box->height, box->depth};
    }
    // Gives the extents after the box's middle has been put on the axis, a quarter of S above the
    // baseline. The axis uses S and not `size`, since an enlarged sign is still centred on the
    // axis of the row around it. With h = 10 and d = 2 the shift is 4 - 3 = 1, giving height 9 and
    // depth 3, whose middle is (9 - 3) / 2 = 3 above the baseline.
    G axis(const std::string& text, float size) {
        const M m = this->text(text, size);
        // Extents that are not finite count as 0, because infinity minus infinity would turn the
        // shift, and every position taken from it, into NaN.
        const float h = std::isfinite(m.h) ? m.h : 0;
        const float d = std::isfinite(m.d) ? m.d : 0;
        const float shift = (h - d) / 2 - 0.25F * S;
        return {m.w, h - shift, d + shift, shift};
    }

  private:
    Context& context_;
};

struct Expected {
    std::vector<Seen> items;
    float width = 0;
    // An empty height or depth means that the case does not state it and the loop skips that
    // check. A value of 0 is a real expectation, so the two must not be confused.
    std::optional<float> height;
    std::optional<float> depth;

    Expected() = default;
    Expected(std::vector<Seen> seen_items, float box_width, std::optional<float> box_height = {},
             std::optional<float> box_depth = {})
        : items(std::move(seen_items)), width(box_width), height(box_height), depth(box_depth) {}
};

// Both the tree and the expectation are functions, so they run only when their case does. The
// expectation needs a meter, and so a loaded font, which is not there when the table is built.
struct Case {
    const char* name;
    std::function<Sequence()> tree;
    std::function<Expected(Meter&)> expected;
};

std::function<Sequence()> linear(std::string text) {
    // The text is captured by value because the returned function outlives the parameter.
    return [text] { return onestore::page::linear::read(text, false); };
}
Math var(char32_t c) {
    return Math{Variable{c}};
}
Math sym(char32_t c) {
    return Math{Symbol{c}};
}
// The kind comes first here but third in Object, after the symbols and arguments. The arguments
// are positional: for a large operator the third one is the operand, so limits that are missing
// still need empty sequences.
Math obj(std::uint32_t k, std::vector<char32_t> symbols, std::vector<Sequence> arguments,
         std::optional<std::uint8_t> columns = std::nullopt) {
    return Math{Object{std::move(symbols), std::move(arguments), k, columns}};
}
// Returns its argument unchanged; it lets hand-built rows read like those made with linear().
std::function<Sequence()> tree(std::function<Sequence()> make) {
    return make;
}

// Items of a row of single characters at `size`, from x on the baseline y, with no spacing.
void side_by_side(Meter& m, std::vector<Seen>& out, const std::vector<std::string>& texts,
                  float size, float x, float y) {
    // Each text starts where the width of the one before ends. x is a copy, so the caller does not
    // get the end position back and has to add up the row's width itself.
    for (const auto& t : texts) {
        out.push_back(text_at(t, size, x, y));
        x += m.text(t, size).w;
    }
}

const std::vector<Case>& cases() {
    // Built once on the first call and then shared by reference.
    static const std::vector<Case> CASES = {
        {"a+b: the plus gets 4/18 of the size on each side", linear("a+b"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S), p = m.text("+", S), b = m.text(italic('b'), S);
             // The plus stands one BIN after a and b one BIN after the plus, so the width holds
             // both gaps, 2 * 2.67 = 5.33 in all.
             return Expected{{text_at(italic('a'), S, 0, 0), text_at("+", S, a.w + BIN, 0),
                              text_at(italic('b'), S, a.w + BIN + p.w + BIN, 0)},
                             a.w + p.w + b.w + 2 * BIN};
         }},
        {"a minus sign first gets no space before or after it", linear("-a"),
         [](Meter& m) {
             // With no operand on its left the minus acts as a sign, so the letter starts exactly
             // at the minus's width; between two operands the same kind of character gets BIN on
             // both sides, as in the case above.
             const M minus = m.text("-", S), a = m.text(italic('a'), S);
             return Expected{{text_at("-", S, 0, 0), text_at(italic('a'), S, minus.w, 0)},
                             minus.w + a.w};
         }},
        {"a=: a relation last gets 5/18 before it and none after it", linear("a="),
         [](Meter& m) {
             // The gap on the right is for a neighbour that isn't there, so the width ends at the
             // sign's own edge and holds one REL, not two.
             const M a = m.text(italic('a'), S), eq = m.text("=", S);
             return Expected{{text_at(italic('a'), S, 0, 0), text_at("=", S, a.w + REL, 0)},
                             a.w + REL + eq.w};
         }},
        {"a space between letters adds exactly 0.2 of the size", linear("a b"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S), b = m.text(italic('b'), S);
             return Expected{
                 {text_at(italic('a'), S, 0, 0), text_at(italic('b'), S, a.w + 0.2F * S, 0)},
                 a.w + 0.2F * S + b.w};
         }},
        {"letters: h, x and X in mathematical italic, alpha unchanged", tree([] {
             // h is the odd one out: Unicode leaves its place in the mathematical italic block
             // empty and has it at U+210E, so adding a fixed offset to the letter would give an
             // unassigned character.
             return Sequence{var('h'), var('x'), var('X'), var(0x03B1)};
         }),
         [](Meter& m) {
             Expected e;
             side_by_side(m, e.items, {"\u210E", "\U0001D465", "\U0001D44B", "\u03B1"}, S, 0, 0);
             for (const auto& t : {"\u210E", "\U0001D465", "\U0001D44B", "\u03B1"})
                 e.width += m.text(t, S).w;
             return e;
         }},
        {"a function name stays upright in one text box", linear("sin"),
         [](Meter& m) {
             return Expected{{text_at("sin", S, 0, 0)}, m.text("sin", S).w};
         }},
        {"an empty row has no items and no extent", tree([] { return Sequence{}; }),
         [](Meter&) {
             // The zeros are written out so that height and depth are checked; left off, they
             // would be skipped.
             return Expected{{}, 0, 0.0F, 0.0F};
         }},
        {"an invisible operator leaves height and depth at 0",
         tree([] { return Sequence{sym(0x2061)}; }),
         [](Meter& m) {
             // The item stays in the row and keeps whatever width the font gives it; only its
             // height and depth must not show.
             return Expected{{text_at("\u2061", S, 0, 0)}, m.text("\u2061", S).w, 0.0F, 0.0F};
         }},
        {"superscript: 0.7 of the size, 0.4 above the baseline, 0.03 right of the base",
         linear("x^2"),
         [](Meter& m) {
             // y grows downwards, so the superscript's baseline is at -0.4 * 12 = -4.8, and it
             // starts 0.36 after the base.
             const M x = m.text(italic('x'), S), two = m.text("2", SUB);
             return Expected{
                 {text_at(italic('x'), S, 0, 0), text_at("2", SUB, x.w + 0.03F * S, -0.4F * S)},
                 x.w + 0.03F * S + two.w};
         }},
        {"subscript alone: 0.2 below the baseline", linear("x_i"),
         [](Meter& m) {
             const M x = m.text(italic('x'), S), i = m.text(italic('i'), SUB);
             return Expected{{text_at(italic('x'), S, 0, 0),
                              text_at(italic('i'), SUB, x.w + 0.03F * S, 0.2F * S)},
                             x.w + 0.03F * S + i.w};
         }},
        {"both scripts: superscript 0.4 above, subscript 0.3 below, at one x", linear("x_i^2"),
         [](Meter& m) {
             // Next to a superscript the subscript drops to 3.6 instead of the 2.4 it has alone.
             // Both start at the same x, so the wider one sets the width. The superscript's item
             // comes first although it is typed last.
             const M x = m.text(italic('x'), S), two = m.text("2", SUB),
                     i = m.text(italic('i'), SUB);
             const float at = x.w + 0.03F * S;
             return Expected{{text_at(italic('x'), S, 0, 0), text_at("2", SUB, at, -0.4F * S),
                              text_at(italic('i'), SUB, at, 0.3F * S)},
                             at + std::max(two.w, i.w)};
         }},
        {"fraction: full size, 0.2 wider than the wider part, rule 0.22 to 0.28 above",
         linear("a/b"),
         [](Meter& m) {
             // The numerator's bottom edge is 0.4 * 12 = 4.8 above the baseline and the
             // denominator's top edge 1.2 above it. The rule lies between 2.64 and 3.36, so its
             // middle is on the axis at 3 and both parts keep a gap of 1.44 to it. The baselines
             // are found from these edges by taking off the numerator's depth and adding the
             // denominator's height.
             const M a = m.text(italic('a'), S), b = m.text(italic('b'), S);
             const float w = std::max(a.w, b.w) + 0.2F * S;
             return Expected{{text_at(italic('a'), S, (w - a.w) / 2, -0.4F * S - a.down()),
                              text_at(italic('b'), S, (w - b.w) / 2, b.up() - 0.1F * S),
                              rule(0, -0.28F * S, w, -0.22F * S)},
                             w,
                             a.up() + 0.4F * S + a.down(),
                             b.down() + b.up() - 0.1F * S};
         }},
        {"radical without degree: the sign from 0, the base after 0.6 u + 0.05", linear("√x"),
         [](Meter& m) {
             const M x = m.text(italic('x'), S);
             // u = 6.6 is the unit for the sign's horizontal steps, t = 0.72 the thickness of the
             // rule, and bd the content's depth, where the sign has its lowest point.
             const float u = 0.55F * S, t = 0.06F * S, bd = x.down();
             // The top is 1.44 above the content and the knee 45% of the way up from the bottom.
             // With x 6 high and no depth, top is -7.44 and knee -0.45 * 7.44 = -3.35.
             const float top = -(x.up() + 0.12F * S), knee = bd - 0.45F * (bd - top);
             // The sign is a short tick, a thick stroke down and a thin one up. The last ends at
             // top + 0.03 * S, half of t below the top, so it meets the rule in the middle of its
             // thickness. The rule runs 0.6 beyond the content on both sides, which is the 0.1 * S
             // in the width.
             return Expected{{stroke(0, knee + 0.05F * S, 0.12F * u, knee, t),
                              stroke(0.12F * u, knee, 0.35F * u, bd, 1.6F * t),
                              stroke(0.35F * u, bd, 0.6F * u, top + 0.03F * S, t),
                              text_at(italic('x'), S, 0.6F * u + 0.05F * S, 0),
                              rule(0.6F * u, top, 0.6F * u + 0.1F * S + x.w, top + t)},
                             0.6F * u + 0.1F * S + x.w,
                             x.up() + 0.12F * S,
                             bd};
         }},
        {"radical with a degree wider than 0.22 of the size pushes the sign right", linear("∛x"),
         [](Meter& m) {
             const M x = m.text(italic('x'), S), three = m.text("3", 0.5F * S);
             const float u = 0.55F * S, t = 0.06F * S, bd = x.down();
             // The degree may overlap the sign by 0.4 * u = 2.64, which is 0.22 of the size; only
             // the rest moves the sign. A digit 3 wide would push it 0.36 to the right.
             const float i = std::max(three.w - 0.4F * u, 0.0F);
             // With a narrower digit i would be 0 and this case would no longer test the push, so
             // a font like that must fail here.
             EXPECT_GT(i, 0.0F) << "the degree should be wider than the overlap";
             const float top = -(x.up() + 0.12F * S), knee = bd - 0.45F * (bd - top);
             // Everything is the radical without a degree moved right by i. The degree itself
             // starts at 0, with its bottom edge 1.2 above the knee, and its item comes last
             // although it stands leftmost.
             return Expected{{stroke(i, knee + 0.05F * S, i + 0.12F * u, knee, t),
                              stroke(i + 0.12F * u, knee, i + 0.35F * u, bd, 1.6F * t),
                              stroke(i + 0.35F * u, bd, i + 0.6F * u, top + 0.03F * S, t),
                              text_at(italic('x'), S, i + 0.6F * u + 0.05F * S, 0),
                              rule(i + 0.6F * u, top, i + 0.6F * u + 0.1F * S + x.w, top + t),
                              text_at("3", 0.5F * S, 0, knee - 0.1F * S - three.down())},
                             i + 0.6F * u + 0.1F * S + x.w};
         }},
        {"sum with limits: 1.75 of the size on the axis, limits centred 0.08 away",
         linear("∑_(i=1)^n i"),
         [](Meter& m) {
             const G sum = m.axis("∑", 1.75F * S);
             const M li = m.text(italic('i'), SUB), leq = m.text("=", SUB), l1 = m.text("1", SUB),
                     n = m.text(italic('n'), SUB);
             // Spacing inside a limit follows the limit's own size: 5/18 * 8.4 = 2.33 and not the
             // 3.33 of the main row.
             const float rel = 0.2777778F * SUB;
             const float lower_w = li.w + rel + leq.w + rel + l1.w;
             const float lower_h = std::max({0.0F, li.h, leq.h, l1.h});
             // Sign and limits are all centred in the widest of the three, so a wide limit moves
             // the sign to the right as well.
             const float w = std::max({sum.w, lower_w, n.w});
             // The lower limit's top edge is 0.96 below the sign's bottom, so its baseline is
             // lower still by the height of its tallest character.
             const float lx = (w - lower_w) / 2, ly = sum.d + 0.08F * S + lower_h;
             Expected e;
             e.items.push_back(text_at("∑", 1.75F * S, (w - sum.w) / 2, sum.shift));
             e.items.push_back(text_at(italic('i'), SUB, lx, ly));
             e.items.push_back(text_at("=", SUB, lx + li.w + rel, ly));
             e.items.push_back(text_at("1", SUB, lx + li.w + 2 * rel + leq.w, ly));
             e.items.push_back(
                 text_at(italic('n'), SUB, (w - n.w) / 2, -(sum.h + 0.08F * S + n.down())));
             // The operand follows the widest of the three and not the sign itself, after a gap of
             // 0.15 * 12 = 1.8, back at the full size and on the row's baseline.
             e.items.push_back(text_at(italic('i'), S, w + 0.15F * S, 0));
             e.width = w + 0.15F * S + m.text(italic('i'), S).w;
             return e;
         }},
        {"integral with limits: 1.9 of the size, limits to its right, the lower one 0.2 left",
         linear("∫_0^1 x"),
         [](Meter& m) {
             const G integral = m.axis("∫", 1.9F * S);
             const M one = m.text("1", SUB), zero = m.text("0", SUB), x = m.text(italic('x'), S);
             const float at = integral.w + 0.05F * S;
             // The lower limit starts 0.6 - 2.4 = -1.8 from the sign's right edge, so it reaches
             // under the sign. Any of the three can therefore reach furthest right, and all of
             // them go into the maximum.
             const float w = std::max({integral.w, at + one.w, at - 0.2F * S + zero.w});
             // The upper limit's top edge is level with the sign's top and the lower limit's
             // bottom edge with the sign's bottom; the baselines follow from each limit's own
             // height or depth.
             return Expected{{text_at("∫", 1.9F * S, 0, integral.shift),
                              text_at("1", SUB, at, one.up() - integral.h),
                              text_at("0", SUB, at - 0.2F * S, integral.d - zero.down()),
                              text_at(italic('x'), S, w + 0.15F * S, 0)},
                             w + 0.15F * S + x.w};
         }},
        {"parentheses around a fraction grow by k and sit on the axis", linear("(a/b)"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S), b = m.text(italic('b'), S);
             const float w = std::max(a.w, b.w) + 0.2F * S;
             const float h = std::max({0.0F, a.up() + 0.4F * S + a.down(), 0.1F * S});
             const float d = std::max(0.0F, b.down() + b.up() - 0.1F * S);
             // Parentheses are centred on the axis, so the side of the content reaching further
             // from it is doubled to get the height to cover, then divided by 1.15 * S = 13.8.
             // With h = 12 and d = 7 the reaches are 9 and 10, so k = 20 / 13.8 = 1.45. The lower
             // bound of 1 keeps small content from shrinking them.
             const float k =
                 std::max(2 * std::max(h - 0.25F * S, d + 0.25F * S) / (1.15F * S), 1.0F);
             EXPECT_GT(k, 1.0F) << "a fraction should grow its parentheses";
             // The parentheses are measured again at the grown size, since both their widths and
             // their shifts depend on it.
             const G open = m.axis("(", k * S), close = m.axis(")", k * S);
             return Expected{{text_at("(", k * S, 0, open.shift),
                              text_at(italic('a'), S, open.w + (w - a.w) / 2, -0.4F * S - a.down()),
                              text_at(italic('b'), S, open.w + (w - b.w) / 2, b.up() - 0.1F * S),
                              rule(open.w, -0.28F * S, open.w + w, -0.22F * S),
                              text_at(")", k * S, open.w + w, close.shift)},
                             open.w + w + close.w};
         }},
        {"parentheses around a single letter keep the size", linear("(a)"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S);
             const float k = std::max(
                 2 * std::max(a.up() - 0.25F * S, a.down() + 0.25F * S) / (1.15F * S), 1.0F);
             // Exact equality is right here because the maximum returns the 1.0F itself. A letter
             // 6 high with no depth reaches 3 on both sides of the axis, and 6 / 13.8 = 0.43 is
             // below the bound.
             EXPECT_EQ(k, 1.0F);
             const G open = m.axis("(", S), close = m.axis(")", S);
             return Expected{{text_at("(", S, 0, open.shift), text_at(italic('a'), S, open.w, 0),
                              text_at(")", S, open.w + a.w, close.shift)},
                             open.w + a.w + close.w};
         }},
        {"accent: the spacing mark centred 0.05 above the base's top", linear("a\\hat"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S), mark = m.text("\u02C6", S);
             // The mark floats above its baseline, so its depth is negative and taking it off
             // lowers the mark. With depth -6 its baseline is at -a.up() - 0.6 + 6, which puts the
             // bottom of its ink 0.6 above the letter.
             const float depth = std::isfinite(mark.d) ? mark.d : 0;
             return Expected{{text_at(italic('a'), S, 0, 0),
                              text_at("\u02C6", S, std::max((a.w - mark.w) / 2, 0.0F),
                                      -a.up() - 0.05F * S - depth)},
                             std::max(a.w, std::max((a.w - mark.w) / 2, 0.0F) + mark.w)};
         }},
        {"an accent mark wider than its base starts at 0 and widens the box",
         tree([] { return Sequence{obj(kind::ACCENT, {0x20D7}, {{var('i')}})}; }),
         [](Meter& m) {
             const M i = m.text(italic('i'), S), mark = m.text("\u2192", S);
             // Makes sure that the case is about a wide mark: centring would start it left of 0,
             // so x is held at 0 and the mark sets the width. The combining arrow U+20D7 is drawn
             // as the spacing arrow U+2192.
             EXPECT_GT(mark.w, i.w);
             const float depth = std::isfinite(mark.d) ? mark.d : 0;
             return Expected{{text_at(italic('i'), S, 0, 0),
                              text_at("\u2192", S, 0, -i.up() - 0.05F * S - depth)},
                             mark.w};
         }},
        {"overbar: a rule 0.06 thick, 0.1 above the content", linear("\\overline a"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S);
             // The rule lies between 1.2 and 1.92 above the content, and its upper edge becomes
             // the box's height.
             return Expected{{text_at(italic('a'), S, 0, 0),
                              rule(0, -a.up() - 0.16F * S, a.w, -a.up() - 0.1F * S)},
                             a.w,
                             a.up() + 0.16F * S};
         }},
        {"box: the argument unchanged", linear("\\box a"),
         [](Meter& m) {
             return Expected{{text_at(italic('a'), S, 0, 0)}, m.text(italic('a'), S).w};
         }},
        {"bordered box: four rules along the outer edges, 0.12 around the content",
         linear("\\rect a"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S);
             // The padding of 1.44 on each side includes the rule's thickness of 0.72, which
             // leaves a clear gap of 0.72 to the content. The upright rules run the full height,
             // so they overlap the level ones at the corners.
             const float t = 0.06F * S, w = a.w + 0.24F * S, h = a.up() + 0.12F * S,
                         d = a.down() + 0.12F * S;
             return Expected{{text_at(italic('a'), S, 0.12F * S, 0), rule(0, -h, w, -h + t),
                              rule(0, d - t, w, d), rule(0, -h, t, d), rule(w - t, -h, w, d)},
                             w,
                             h,
                             d};
         }},
        {"limit below a function name, centred 0.08 under it", linear("lim_n a"),
         [](Meter& m) {
             const M lim = m.text("lim", S), n = m.text(italic('n'), SUB);
             // Base and limit are centred in the wider of the two, and the next letter starts
             // directly at w, without the gap that follows a large operator.
             const float w = std::max(lim.w, n.w);
             return Expected{
                 {text_at("lim", S, (w - lim.w) / 2, 0),
                  text_at(italic('n'), SUB, (w - n.w) / 2, lim.down() + 0.08F * S + n.up()),
                  text_at(italic('a'), S, w, 0)},
                 w + m.text(italic('a'), S).w};
         }},
        {"limit above, centred 0.08 over the base", linear("a┴b"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S), b = m.text(italic('b'), SUB);
             const float w = std::max(a.w, b.w);
             // The base keeps its baseline at 0; only the limit moves, until its bottom edge is
             // 0.96 above the base's top.
             return Expected{
                 {text_at(italic('a'), S, (w - a.w) / 2, 0),
                  text_at(italic('b'), SUB, (w - b.w) / 2, -(a.up() + 0.08F * S + b.down()))},
                 w};
         }},
        {"2 x 2 matrix: cells centred in their columns, 0.8 and 0.2 apart, on the axis",
         linear("■(a&b@c&d)"),
         [](Meter& m) {
             const M a = m.text(italic('a'), S), b = m.text(italic('b'), S),
                     c = m.text(italic('c'), S), d = m.text(italic('d'), S);
             // A column is as wide as its widest cell, and each row takes its tallest height and
             // its greatest depth separately, so the cells of a row share a baseline.
             const float c0 = std::max(a.w, c.w), c1 = std::max(b.w, d.w);
             const float h0 = std::max(a.up(), b.up()), d0 = std::max(a.down(), b.down());
             const float h1 = std::max(c.up(), d.up()), d1 = std::max(c.down(), d.down());
             // The full height of the rows with the gap of 2.4 is centred on the axis. For two
             // rows 6 high without depth it is 14.4, so top is -3 - 7.2 = -10.2 and the baselines
             // are at -4.2 and 4.2.
             const float top = -0.25F * S - (h0 + d0 + h1 + d1 + 0.2F * S) / 2;
             const float y0 = top + h0, y1 = top + h0 + d0 + 0.2F * S + h1;
             const float x1 = c0 + 0.8F * S;
             return Expected{{text_at(italic('a'), S, (c0 - a.w) / 2, y0),
                              text_at(italic('b'), S, x1 + (c1 - b.w) / 2, y0),
                              text_at(italic('c'), S, (c0 - c.w) / 2, y1),
                              text_at(italic('d'), S, x1 + (c1 - d.w) / 2, y1)},
                             x1 + c1,
                             -top,
                             top + h0 + d0 + 0.2F * S + h1 + d1};
         }},
        {"equation array: lines left aligned, the & marks dropped", linear("█(x&=1@y&=2)"),
         [](Meter& m) {
             const M x = m.text(italic('x'), S), y = m.text(italic('y'), S), eq = m.text("=", S),
                     one = m.text("1", S), two = m.text("2", S);
             // Each line takes its height and depth from all its characters, and the two lines are
             // then stacked and centred on the axis as the matrix rows are.
             const float h0 = std::max({x.up(), eq.up(), one.up()});
             const float d0 = std::max({x.down(), eq.down(), one.down()});
             const float h1 = std::max({y.up(), eq.up(), two.up()});
             const float d1 = std::max({y.down(), eq.down(), two.down()});
             const float top = -0.25F * S - (h0 + d0 + h1 + d1 + 0.2F * S) / 2;
             const float b0 = top + h0, b1 = top + h0 + d0 + 0.2F * S + h1;
             // Both lines start at 0 and nothing lines up their equals signs, which stand at x.w +
             // REL and y.w + REL. The dropped mark adds no space and does not take away the
             // relation's spacing on either side.
             return Expected{
                 {text_at(italic('x'), S, 0, b0), text_at("=", S, x.w + REL, b0),
                  text_at("1", S, x.w + 2 * REL + eq.w, b0), text_at(italic('y'), S, 0, b1),
                  text_at("=", S, y.w + REL, b1), text_at("2", S, y.w + 2 * REL + eq.w, b1)},
                 std::max(x.w + 2 * REL + eq.w + one.w, y.w + 2 * REL + eq.w + two.w)};
         }},
        {"an unknown kind sets its symbols and then its arguments side by side", tree([] {
             return Sequence{obj(14, {0x2295}, {{var('a')}, {var('b')}})};
         }),
         [](Meter& m) {
             Expected e;
             // In this fallback the symbol gets no operator spacing; the first argument starts
             // right at its edge.
             side_by_side(m, e.items, {"\u2295", italic('a'), italic('b')}, S, 0, 0);
             e.width = m.text("\u2295", S).w + m.text(italic('a'), S).w + m.text(italic('b'), S).w;
             return e;
         }},
        {"a fraction with three arguments falls back to side by side", tree([] {
             // The number of arguments counts as well as the kind: with three there is no
             // numerator and denominator to tell apart, so the slash itself is shown and no
             // argument is lost.
             return Sequence{obj(kind::FRACTION, {U'/'}, {{var('a')}, {var('b')}, {var('c')}})};
         }),
         [](Meter& m) {
             Expected e;
             side_by_side(m, e.items, {"/", italic('a'), italic('b'), italic('c')}, S, 0, 0);
             for (const auto& t : {std::string("/"), italic('a'), italic('b'), italic('c')})
                 e.width += m.text(t, S).w;
             return e;
         }},
        {"delimiters without symbols show only their argument",
         tree([] { return Sequence{obj(kind::DELIMITERS, {}, {{var('a')}})}; }),
         [](Meter& m) {
             return Expected{{text_at(italic('a'), S, 0, 0)}, m.text(italic('a'), S).w};
         }},
        {"delimiters with one symbol show only the opening one",
         tree([] { return Sequence{obj(kind::DELIMITERS, {U'['}, {{var('a')}})}; }),
         [](Meter& m) {
             // The missing closing symbol leaves no item and takes no width.
             const G open = m.axis("[", S);
             return Expected{{text_at("[", S, 0, open.shift), text_at(italic('a'), S, open.w, 0)},
                             open.w + m.text(italic('a'), S).w};
         }},
        {"delimiters with two arguments show only the first", tree([] {
             return Sequence{obj(kind::DELIMITERS, {U'(', U')'}, {{var('a')}, {var('b')}})};
         }),
         [](Meter& m) {
             // Unlike the fraction above, the second argument is dropped without a trace: the
             // closing parenthesis follows the first one directly.
             const G open = m.axis("(", S), close = m.axis(")", S);
             const M a = m.text(italic('a'), S);
             return Expected{{text_at("(", S, 0, open.shift), text_at(italic('a'), S, open.w, 0),
                              text_at(")", S, open.w + a.w, close.shift)},
                             open.w + a.w + close.w};
         }},
        {"a large operator without symbols or limits: U+2211, the operand 0.15 after it", tree([] {
             return Sequence{obj(kind::NARY, {}, {{}, {}, {var('x')}})};
         }),
         [](Meter& m) {
             // Empty limits give no items and no width, so the operand is 1.8 after the sign's own
             // edge.
             const G sum = m.axis("\u2211", 1.75F * S);
             return Expected{{text_at("\u2211", 1.75F * S, 0, sum.shift),
                              text_at(italic('x'), S, sum.w + 0.15F * S, 0)},
                             sum.w + 0.15F * S + m.text(italic('x'), S).w};
         }},
    };
    return CASES;
}

TEST(MathLayout, RowsAndObjectsTable) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context context(engine);
    Meter meter(context);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Sequence items = c.tree();
        auto box = context.row(items, S);
        // A row that can't be laid out ends the whole test, since the box is read below; the cases
        // after it then don't run. The EXPECT checks further down let the loop go on.
        ASSERT_TRUE(box.has_value()) << box.error();
        const Expected expected = c.expected(meter);
        expect_items(box->items, expected.items, c.name);
        expect_no_nan(box->items, c.name);
        // The expected sums may add their terms in another order than the layout does, and float
        // sums then differ in the last bits.
        EXPECT_NEAR(box->width, expected.width, 1e-3F);
        if (expected.height) {
            EXPECT_NEAR(box->height, *expected.height, 1e-3F);
        }
        if (expected.depth) {
            EXPECT_NEAR(box->depth, *expected.depth, 1e-3F);
        }
        // Checked for every case, because those that state no height or depth would otherwise let
        // a NaN there go unnoticed.
        EXPECT_FALSE(std::isnan(box->height) || std::isnan(box->depth));
    }
}

// The table above measures against the text boxes themselves; these hold the measures to the
// ink itself, in fractions of the size, so that a box measured wrongly everywhere still fails.
TEST(MathLayout, TextBoxesMeasureTheInkOfTheirGlyphs) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context context(engine);
    struct Ink {
        std::string text;
        // Bounds are fractions of the size: for the italic x, 0.35 to 0.55 means a height between
        // 4.2 and 6.6 at S. They are ranges so that the exact shape of a glyph does not matter.
        float height_min, height_max, depth_min, depth_max;
    };
    const Ink cases[] = {
        {italic('x'), 0.35F, 0.55F, -0.05F, 0.05F},  // x-height, on the baseline
        {italic('y'), 0.35F, 0.55F, 0.15F, 0.3F},    // a descender
        {"(", 0.65F, 0.85F, 0.15F, 0.3F},            // reaches above and below
        {"\u02C6", 0.6F, 0.8F, -0.6F, -0.4F},        // an accent floats: negative depth
        {"+", 0.45F, 0.65F, -0.15F, 0.05F},
    };
    for (const Ink& c : cases) {
        const auto box = context.text(c.text, S);
        ASSERT_TRUE(box.has_value()) << c.text;
        EXPECT_GT(box->width, 0) << c.text;
        EXPECT_GE(box->height, c.height_min * S) << c.text;
        EXPECT_LE(box->height, c.height_max * S) << c.text;
        EXPECT_GE(box->depth, c.depth_min * S) << c.text;
        EXPECT_LE(box->depth, c.depth_max * S) << c.text;
    }
    // The text's baseline lies on the box's: the item is drawn up by the line's baseline.
    const auto x = context.text(italic('x'), S);
    ASSERT_TRUE(x.has_value());
    const auto* item = x->items.front().get<MathItem::Text>();
    // The item's y is where its layout starts and not its baseline: with a line's baseline 10
    // below the start, y must be -10 for the glyphs to stand on 0.
    EXPECT_FLOAT_EQ(item->y, -item->layout->lines.front().baseline);
    EXPECT_FLOAT_EQ(item->x, 0);
}

// What the linear form gives must be the tree the table means: a reader change would otherwise
// quietly test other shapes.
TEST(MathLayout, TheLinearFormsReadAsTheKindsTheTableMeans) {
    // These strings repeat the ones in the table, so a form changed there has to be changed here
    // too. Forms that read as plain characters, such as a+b, have no kind to check and are left
    // out.
    const std::pair<std::string, std::uint32_t> forms[] = {
        {"x^2", kind::SUPERSCRIPT},
        {"x_i", kind::SUBSCRIPT},
        {"x_i^2", kind::SUBSCRIPT_SUPERSCRIPT},
        {"a/b", kind::FRACTION},
        {"√x", kind::RADICAL},
        {"∛x", kind::RADICAL},
        {"∑_(i=1)^n i", kind::NARY},
        {"∫_0^1 x", kind::NARY},
        {"(a/b)", kind::DELIMITERS},
        {"a\\hat", kind::ACCENT},
        {"■(a&b@c&d)", kind::MATRIX},
        {"█(x&=1@y&=2)", kind::EQUATION_ARRAY},
        {"\\overline a", kind::OVERBAR},
        {"\\box a", kind::BOX},
        {"\\rect a", kind::BOXED_FORMULA},
        {"lim_n a", kind::LOWER_LIMIT},
        {"a┴b", kind::UPPER_LIMIT},
    };
    for (const auto& [text, k] : forms) {
        const Sequence tree = onestore::page::linear::read(text, false);
        ASSERT_FALSE(tree.empty()) << text;
        // Only the first element is looked at, so each form has to begin with its object.
        const auto* object = tree.front().get<Object>();
        ASSERT_NE(object, nullptr) << text;
        EXPECT_EQ(object->kind, k) << text;
    }
    const Sequence matrix = onestore::page::linear::read("■(a&b@c&d)", false);
    // The columns are checked as well because four cells alone could also be one row of four.
    EXPECT_EQ(matrix.front().get<Object>()->columns, std::optional<std::uint8_t>(2));
}

TEST(MathLayout, FailuresEndTheWholeRow) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context context(engine);
    const Sequence letter{var('a')};
    const Sequence nested{obj(kind::FRACTION, {U'/'}, {{var('a')}, {var('b')}})};
    struct Refusal {
        const char* name;
        // Points at the sequences above, which must stay alive as long as this table.
        const Sequence* items;
        float size;
        Kind kind;
    };
    // NaN and infinity have rows of their own because a simple test for size <= 0 is false for
    // both and would let them through.
    const Refusal refusals[] = {
        {"a size of 0", &letter, 0, Kind::InvalidFontSize},
        {"a negative size", &letter, -3, Kind::InvalidFontSize},
        {"a NaN size", &letter, std::numeric_limits<float>::quiet_NaN(), Kind::InvalidFontSize},
        {"an infinite size", &letter, std::numeric_limits<float>::infinity(),
         Kind::InvalidFontSize},
        {"a size the engine refuses inside an object", &nested, 0, Kind::InvalidFontSize},
    };
    for (const Refusal& c : refusals) {
        const auto box = context.row(*c.items, c.size);
        // The error may be read only when there is no box, so this has to stop the test first.
        ASSERT_FALSE(box.has_value()) << c.name;
        EXPECT_EQ(box.error().kind, c.kind) << c.name;
    }
}

TEST(MathLayout, TextTakesTheContextsColourAndIsSharedWithinAnEquation) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context coloured(engine, 0x0000FFU);
    Context plain(engine);
    const auto red = coloured.text("x", S);
    const auto other = plain.text("x", S);
    ASSERT_TRUE(red && other);
    // These references point into layouts reached through the two boxes, so the boxes must stay
    // alive while they are used.
    const auto& red_paint = *red->items.front().get<MathItem::Text>()->layout->paint;
    const auto& plain_paint = *other->items.front().get<MathItem::Text>()->layout->paint;
    EXPECT_EQ(red_paint.front().brush.color, std::optional<std::uint32_t>(0x0000FFU));
    // Without a colour in the context the brush stays unset and does not take on black or another
    // default.
    EXPECT_EQ(plain_paint.front().brush.color, std::nullopt);

    // A text repeated in one equation is laid out once and shared; another colour or size is
    // another text.
    const auto row = plain.row(onestore::page::linear::read("a+a", false), S);
    ASSERT_TRUE(row.has_value());
    // The row's items are a, + and a, so 0 and 2 are the repeated letter.
    const auto* first = row->items[0].get<MathItem::Text>();
    const auto* again = row->items[2].get<MathItem::Text>();
    ASSERT_TRUE(first != nullptr && again != nullptr);
    // Compares the layouts' addresses and not their contents: two equal but separate layouts would
    // fail.
    EXPECT_EQ(first->layout, again->layout);
    // The colour changes on the same context that already holds a layout for this letter, so
    // handing back the old one would show up below.
    plain.color = 0x00FF00U;
    const auto green = plain.text(italic('a'), S);
    ASSERT_TRUE(green.has_value());
    const auto* recoloured = green->items.front().get<MathItem::Text>();
    EXPECT_NE(recoloured->layout, first->layout);
    EXPECT_EQ(recoloured->layout->paint->front().brush.color,
              std::optional<std::uint32_t>(0x00FF00U));
    const auto smaller = plain.text(italic('a'), SUB);
    ASSERT_TRUE(smaller.has_value());
    // The colour is still the green set above, so only the size differs from the last request;
    // reading 8.4 and not 12 shows that the larger layout was not used again.
    EXPECT_NEAR(text_size(*smaller->items.front().get<MathItem::Text>()->layout), SUB, 1e-6F);
}

}  // namespace
}  // namespace canvas::math
