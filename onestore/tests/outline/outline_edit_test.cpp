/*
 * Checks when two OutlineEdit values compare equal and that edit names agree with the NAMES table.
 * A table of pairs runs first, holding the expected result of == for each pair; then the samples
 * from every_outline_edit are matched to NAMES by index.
 */
#include "onestore/outline/outline_edit.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "onestore/tests/support/op_samples.hpp"

namespace {

using onestore::outline::OutlineEdit;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
    const char* name;
    OutlineEdit a;
    OutlineEdit b;
    bool equal;
};

TEST(OutlineEditEquality, SameVariantAndNumericallyEqualFields) {
    const Case cases[] = {
        {"positions", {OutlineEdit::Position{1.0F, 2.0F}}, {OutlineEdit::Position{1.0F, 2.0F}}, true},
        {"x and y are not interchangeable", {OutlineEdit::Position{1.0F, 2.0F}},
         {OutlineEdit::Position{2.0F, 1.0F}}, false},
        {"NaN never equals", {OutlineEdit::Position{NaN, 0.0F}}, {OutlineEdit::Position{NaN, 0.0F}},
         false},
        {"0 equals -0", {OutlineEdit::Width{0.0F, true}}, {OutlineEdit::Width{-0.0F, true}}, true},
        {"who set the width counts", {OutlineEdit::Width{100.0F, true}},
         {OutlineEdit::Width{100.0F, false}}, false},
        {"collapsed states", {OutlineEdit::Collapsed{true}}, {OutlineEdit::Collapsed{false}}, false},
        {"variants with zero content differ", {OutlineEdit::Position{0.0F, 0.0F}},
         {OutlineEdit::Width{0.0F, false}}, false},
    };
    // Comparing the bool with the expectation lets equal and unequal pairs share one loop.
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;

    const auto every = onestore::testing::every_outline_edit();
    // The sizes must agree first: the loop indexes NAMES by sample position, so a surplus sample
    // would read past its end.
    ASSERT_EQ(every.size(), OutlineEdit::NAMES.size());
    for (std::size_t i = 0; i < every.size(); ++i) EXPECT_EQ(every[i].name(), OutlineEdit::NAMES[i]);
}

}  // namespace
