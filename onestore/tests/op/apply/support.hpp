#pragma once

// What the tests of the operation writer share: the edit time, edits of one page space, a page
// as JSON, and the check that a section has nothing to seal.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "onestore/json/writer.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/edit_page.hpp"

namespace onestore::op::apply {

// 2024-01-01 00:00:00 UTC, as a file time and as a 32-bit store time.
inline constexpr std::uint64_t AT = 133'485'408'000'000'000;
inline constexpr std::uint32_t AT_TIME32 = 1'704'067'200 - 315'532'800;

inline Op page_op(PageOp::Value value) {
    return Op{Op::Page{testing::edit_page::SPACE, PageOp{std::move(value)}}};
}
inline Edit edit_of(std::vector<PageOp::Value> ops, std::uint64_t at = AT) {
    Edit edit;
    edit.at = at;
    for (auto& op : ops) edit.ops.push_back(page_op(std::move(op)));
    return edit;
}

// The page as JSON, so that a difference shows where it lies.
inline std::string json_of(const page::Page& page) {
    const auto bytes =
        json::write_text([&](json::Writer& out) { page.serialize(out); }, json::Style::Pretty);
    if (!bytes) return "refused: " + bytes.error().to_string();
    return std::string(bytes->begin(), bytes->end());
}

// The section has nothing to seal: it is as it was opened.
inline void expect_untouched(section::Section& section, const std::vector<std::uint8_t>& image) {
    auto sealed = section.seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_FALSE(sealed->has_value());
    EXPECT_EQ(section.image(), image);
    EXPECT_FALSE(section.needs_reopen());
}

}  // namespace onestore::op::apply
