// Real pages changed as the editor changes them, through the page model's own meaning of each
// edit: the lowering of every changed page must give it exactly.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "onestore/fuzz/page_mutation.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/support/real_page_edits.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::op::lower {
namespace {

using page::Page;

TEST(OpLowerReal, EditsOfEveryRealPageLowerToTheEditedPage) {
    const auto pages = onestore::testing::real_pages();
    ASSERT_FALSE(pages.empty());
    for (const auto& edit : onestore::testing::real_edits::edits()) {
        std::size_t lowered = 0;
        for (const auto& [name, page] : pages) {
            const auto ops = edit.ops(page);
            if (ops.empty()) continue;
            Page after = page;
            bool fits = true;
            for (const auto& op : ops) fits = fits && model::apply(after, op).has_value();
            // An edit the model refuses on this page is not one the editor could make.
            if (!fits || after == page) continue;
            testing::lowered(page, after, std::string{edit.name} + ", " + name);
            ++lowered;
        }
        EXPECT_GT(lowered, 0U) << edit.name;
    }
}

TEST(OpLowerReal, RandomChangesOfRealPagesRefuseOrLowerExactly) {
    const auto pages = onestore::testing::real_pages();
    ASSERT_FALSE(pages.empty());
    std::mt19937 random(58);
    std::size_t lowered = 0;
    std::size_t refused = 0;
    for (const auto& [name, page] : pages) {
        for (int round = 0; round < 8; ++round) {
            Page after = page;
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < changes; ++i) {
                fuzz::mutate(
                    after,
                    [&](std::size_t n) {
                        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
                    },
                    [&] { return static_cast<std::uint32_t>(random()); });
            }
            testing::same_as_whole(page, after, name + ", round " + std::to_string(round));
            const auto result = lower_page(page, after);
            if (!result) {
                // A refusal says what cannot be expressed; it never claims a failed store.
                EXPECT_EQ(result.error().kind, OpError::Kind::Unsupported) << name;
                EXPECT_FALSE(result.error().to_string().empty()) << name;
                ++refused;
                continue;
            }
            testing::lowered(page, after, name + ", round " + std::to_string(round));
            ++lowered;
        }
    }
    EXPECT_GT(lowered, 0U);
    EXPECT_GT(refused, 0U);
}

}  // namespace
}  // namespace onestore::op::lower
