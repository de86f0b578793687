#pragma once

// What every lowering test checks of a success: the operations apply to the before page one after
// another and give the after page exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"

namespace onestore::op::lower::testing {

// The operations of `lower_page(before, after)`, none when it refuses; `name` tells the case.
inline std::vector<PageOp> lowered(const page::Page& before, const page::Page& after,
                                   const std::string& name = {}) {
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
