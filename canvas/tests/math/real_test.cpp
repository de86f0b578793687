// Whole equations: the deepest tree the page model allows lays out and deeper ones are refused
// without recursing, every stored equation of the real files lays out, and a laid-out equation
// counts from its top-left corner with room above and below its ink.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/math/math_layout.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/math.hpp"
#include "onestore/page/math/math.hpp"
#include "onestore/tests/support/equations.hpp"

namespace canvas::math {
namespace {

using namespace canvas::testing;
using Kind = LayoutError::Kind;
using onestore::page::math::MAX_DEPTH;
using onestore::page::math::Variable;
namespace kind = onestore::page::math::kind;

constexpr float S = 11;

Math letter(char32_t c) {
    return Math{Variable{c}};
}

// One level of nesting around `inner`, the kind chosen by the level so that the deep tree goes
// through every object layout that takes a row at full size.
Sequence wrap(Sequence inner, std::size_t level) {
    const auto object = [&](std::uint32_t k, std::vector<char32_t> symbols,
                            std::vector<Sequence> arguments,
                            std::optional<std::uint8_t> columns = std::nullopt) {
        Sequence out;
        out.push_back(letter('x'));
        out.push_back(Math{Object{std::move(symbols), std::move(arguments), k, columns}});
        return out;
    };
    switch (level % 11) {
        case 0:
            return object(kind::FRACTION, {U'/'}, {std::move(inner), {letter('y')}});
        case 1:
            return object(kind::SUPERSCRIPT, {U'^'}, {std::move(inner), {letter('m')}});
        case 2:
            return object(kind::RADICAL, {0x221A}, {{letter('n')}, std::move(inner)});
        case 3:
            return object(kind::DELIMITERS, {U'(', U')'}, {std::move(inner)});
        case 4:
            return object(kind::ACCENT, {0x0302}, {std::move(inner)});
        case 5:
            return object(kind::OVERBAR, {0x00AF}, {std::move(inner)});
        case 6:
            return object(kind::NARY, {0x222B}, {{letter('a')}, {letter('b')}, std::move(inner)});
        case 7:
            return object(kind::MATRIX, {0x25A0}, {std::move(inner), {letter('z')}}, 2);
        case 8:
            return object(kind::BOXED_FORMULA, {0x25AD}, {std::move(inner)});
        case 9:
            return object(kind::LOWER_LIMIT, {U'_'}, {std::move(inner), {letter('k')}});
        default:
            return object(kind::EQUATION_ARRAY, {0x2588}, {std::move(inner), {letter('w')}}, 1);
    }
}

Sequence nested(std::size_t depth) {
    Sequence tree{letter('a')};
    for (std::size_t level = 0; level < depth; ++level) tree = wrap(std::move(tree), level);
    return tree;
}

TEST(MathDepth, TheDeepestTreeThePageModelAllowsLaysOutAndADeeperOneIsRefused) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context context(engine);

    const Sequence deepest = nested(MAX_DEPTH);
    ASSERT_EQ(onestore::page::math::depth(deepest), MAX_DEPTH);
    // The page model reads this depth back from its stored runs, and no deeper.
    const auto stored = Math::parse(Math::paragraph(deepest, {}));
    ASSERT_TRUE(stored.has_value()) << stored.error();
    const auto laid = MathLayout::create(context, *stored, S);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    expect_no_nan(laid->items, "deepest");
    EXPECT_TRUE(std::isfinite(laid->width) && std::isfinite(laid->height));
    EXPECT_GT(laid->width, 0);

    const auto deeper = context.row(nested(MAX_DEPTH + 1), S);
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error().kind, Kind::UnsupportedContent);

    // A tree built by hand far past the bound is refused at the bound, not walked down.
    Sequence far{letter('a')};
    for (std::size_t level = 0; level < 5000; ++level) {
        Sequence outer;
        outer.push_back(Math{Object{{}, {}, kind::BOX, std::nullopt}});
        std::get<Object>(outer.front().value).arguments.push_back(std::move(far));
        far = std::move(outer);
    }
    const auto refused = context.row(far, S);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::UnsupportedContent);
    // The same context lays out again afterwards: the refusal left no level behind.
    EXPECT_TRUE(context.row(nested(MAX_DEPTH), S).has_value());
}

TEST(MathRealFiles, EveryStoredEquationLaysOut) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    const onestore::testing::EquationZones read = onestore::testing::equation_zones();
    for (const std::string& failure : read.failures) ADD_FAILURE() << failure;
    EXPECT_GT(read.texts, 0u) << "no rich text was read at all";
    std::size_t laid_out = 0;
    for (const auto& zone : read.zones) {
        const auto paragraph = onestore::page::text::Paragraph::from_runs(zone.runs);
        const auto tree = Math::parse(paragraph);
        ASSERT_TRUE(tree.has_value()) << zone.where << ": " << tree.error();
        // As the outline layout sets it: the run's size and colour, 11 and the default without.
        const auto& format = zone.runs.front().format;
        const float size = format.font_size ? *format.font_size : 11.0F;
        std::optional<std::uint32_t> color;
        if (format.color && *format.color != 0xFF000000U) color = *format.color;
        Context context(engine, color);
        const auto laid = MathLayout::create(context, *tree, size);
        ASSERT_TRUE(laid.has_value()) << zone.where << ": " << laid.error();
        expect_no_nan(laid->items, zone.where);
        ++laid_out;
    }
    EXPECT_EQ(laid_out, read.zones.size());
    // The shipped fixtures hold no equation (the store's own check says so too); a notebook
    // folder given through QUILLMERE_NOTEBOOKS is counted the same way.
    RecordProperty("equations_laid_out", static_cast<int>(laid_out));
    std::printf("equations laid out: %zu of %zu zones in %zu rich texts\n", laid_out,
                read.zones.size(), read.texts);
}

TEST(MathLayoutRecord, CountsFromTheTopLeftWithRoomAboveAndBelow) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context context(engine, 0x00112233U);
    const auto space = context.text(" ", S);
    ASSERT_TRUE(space.has_value());
    const auto& line = space->items.front().get<MathItem::Text>()->layout->lines.front();
    const float space_ascent = line.baseline;
    const float space_descent = line.height - line.baseline;

    struct Case {
        const char* name;
        Sequence items;
    };
    std::vector<Case> cases;
    cases.push_back({"a letter: the space line's extents win", {letter('a')}});
    cases.push_back(
        {"a tall fraction: its ink plus 0.15 of the size wins",
         {Math{Object{
             {U'/'},
             {{letter('a')},
              {Math{Object{{U'/'}, {{letter('b')}, {letter('c')}}, kind::FRACTION, std::nullopt}}}},
             kind::FRACTION,
             std::nullopt}}}});
    cases.push_back({"an empty equation still has a line's height", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = context.row(c.items, S);
        ASSERT_TRUE(box.has_value());
        const float height = box->height, depth = box->depth, width = box->width;
        const std::vector<Seen> before = seen(box->items);
        const auto laid = MathLayout::from_box(context, std::move(*box), S);
        ASSERT_TRUE(laid.has_value()) << laid.error();
        const float ascent = std::fmax(height + 0.15F * S, space_ascent);
        const float descent = std::fmax(depth + 0.15F * S, space_descent);
        EXPECT_FLOAT_EQ(laid->ascent, ascent);
        EXPECT_FLOAT_EQ(laid->height, ascent + descent);
        EXPECT_FLOAT_EQ(laid->width, width);
        EXPECT_EQ(laid->color, std::optional<std::uint32_t>(0x00112233U));
        std::vector<Seen> moved = before;
        for (Seen& s : moved) {
            s.y0 += ascent;
            if (s.kind != 'T') s.y1 += ascent;
        }
        expect_items(laid->items, moved, c.name);
    }
}

TEST(MathLayoutRecord, ATextWithoutInkUsedDirectlyMeasuresAsNothing) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    Context context(engine);
    auto inkless = context.text("\u2061", S);
    ASSERT_TRUE(inkless.has_value());
    EXPECT_EQ(inkless->height, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(inkless->depth, -std::numeric_limits<float>::infinity());
    const auto laid = MathLayout::from_box(context, std::move(*inkless), S);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    expect_no_nan(laid->items, "inkless");
    // A fence and an accent of such a character are numbers too.
    const auto fence = context.fence(0x2061, 30, 30, S);
    ASSERT_TRUE(fence.has_value());
    EXPECT_FALSE(std::isnan(fence->height) || std::isnan(fence->depth));
    expect_no_nan(fence->items, "fence");
    const auto accent =
        context.row({Math{Object{{0x2061}, {{letter('a')}}, kind::ACCENT, std::nullopt}}}, S);
    ASSERT_TRUE(accent.has_value());
    expect_no_nan(accent->items, "accent");
}

}  // namespace
}  // namespace canvas::math
