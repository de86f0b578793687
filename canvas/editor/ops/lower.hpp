#pragma once

// One changed stretch of one paragraph container (an outline or a table cell) as page
// operations. The differencing sees a small window of the container only: the changed
// paragraphs and just enough of their neighbours and ancestors to keep the tree whole. A
// paragraph now in a cell the window did not have is moved there once the table has come in; a
// text object that changed identity is deleted explicitly first, so that it comes back as new.

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor::ops {

using onestore::op::OpError;
using onestore::op::PageOp;
using onestore::page::ExGuid;
using onestore::page::PageParagraph;

inline constexpr std::string_view LOST_TRACK = "The editor lost track of the stored page";

// The operations that turn `old` into `paragraphs[start, end)` of `container`, for the stored
// page as it was before the change; none on failure.
[[nodiscard]] std::expected<std::vector<PageOp>, OpError> lower(
    const ExGuid& container, std::span<const PageParagraph> paragraphs, std::size_t start,
    std::size_t end, std::span<const PageParagraph> old,
    const onestore::page::Definitions& definitions);

// What one paragraph refers to: its lists, its style, then the definitions of its own tags and
// its content's.
std::vector<ExGuid> references(const PageParagraph& paragraph);

// The definitions the paragraphs of `lists` refer to, cells included, that the page holds.
onestore::page::Definitions named(const onestore::page::Definitions& definitions,
                                  std::initializer_list<std::span<const PageParagraph>> lists);

// The page's definitions of `ids`, in identity order.
std::vector<std::pair<ExGuid, onestore::page::Definition>> tags(
    const std::set<ExGuid>& ids, const onestore::page::Definitions& definitions);

}  // namespace canvas::editor::ops
