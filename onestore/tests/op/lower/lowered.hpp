#pragma once

// What every lowering test checks of a success: the operations apply to the before page one after
// another and give the after page exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"

namespace onestore::op::lower::testing {

// `lower_page` leaves out what the pages share at the ends of their outlines: its result must be
// the one of comparing every paragraph, the same refusal or the same operations. Identities a
// split draws at random differ between two runs; those operations agree in kind.
inline void same_as_whole(const page::Page& before, const page::Page& after,
                          const std::string& name = {}) {
    const auto got = lower_page(before, after);
    const auto whole = lower_whole_page(before, after);
    ASSERT_EQ(got.has_value(), whole.has_value()) << name;
    if (!got) {
        EXPECT_EQ(got.error().to_string(), whole.error().to_string()) << name;
        return;
    }
    ASSERT_EQ(got->size(), whole->size()) << name;
    // Alike but for identities drawn at random: a cut's, and the text a new paragraph holds until
    // a join gives it a stored one.
    const auto alike = [](const PageOp& a, const PageOp& b) {
        if (a.name() != b.name()) return false;
        if (const auto* x = std::get_if<PageOp::Join>(&a.value)) {
            return x->right == std::get<PageOp::Join>(b.value).right;
        }
        if (const auto* x = std::get_if<PageOp::Insert>(&a.value)) {
            const auto& y = std::get<PageOp::Insert>(b.value);
            return x->container == y.container && x->before == y.before &&
                   std::ranges::equal(x->paragraphs, y.paragraphs, {}, &page::PageParagraph::id,
                                      &page::PageParagraph::id);
        }
        return std::holds_alternative<PageOp::Split>(a.value);
    };
    for (std::size_t i = 0; i < got->size(); ++i) {
        EXPECT_TRUE((*got)[i] == (*whole)[i] || alike((*got)[i], (*whole)[i]))
            << name << ", operation " << i;
    }
}

// The operations of `lower_page(before, after)`, none when it refuses; `name` tells the case.
inline std::vector<PageOp> lowered(const page::Page& before, const page::Page& after,
                                   const std::string& name = {}) {
    same_as_whole(before, after, name);
    const auto ops = lower_page(before, after);
    EXPECT_TRUE(ops) << name << ": " << (ops ? "" : ops.error().to_string());
    if (!ops) return {};
    page::Page applied = before;
    for (const auto& op : *ops) {
        const auto done = model::apply(applied, op);
        EXPECT_TRUE(done) << name << ": " << op.name() << " refused";
        if (!done) return *ops;
    }
    EXPECT_TRUE(applied == after) << name << ": the operations do not give the after page";
    return *ops;
}

}  // namespace onestore::op::lower::testing
