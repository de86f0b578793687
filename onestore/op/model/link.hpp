#pragma once

// A link on a range of rich text, as the text and format operations that make it. A link lives in
// the text itself: a hidden field code (U+FDDF, "HYPERLINK", a space, the target in quotation
// marks) right before the label, which is marked as a link label.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::apply {

// The `Text` and `Format` operations on the text object `id` whose application in order puts a
// link to `target` on [start, end) of `text`, replacing a link that starts there, or with no
// target takes that link off. Format operations that would change nothing are left out.
[[nodiscard]] std::expected<std::vector<PageOp>, store::Error> link_ops(
    const page::text::Paragraph& text, const revisions::ExGuid& id, std::uint32_t start,
    std::uint32_t end, const std::optional<std::string>& target);

}  // namespace onestore::op::apply
