#pragma once

// A page's new title as an edit: the text of its title paragraph replaced whole.

#include <expected>
#include <string_view>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "quillmere/error.hpp"

namespace quillmere::rename {

inline constexpr std::string_view NO_TITLE = "The page has no title to rename";

// The operation that gives the page `page`, whose objects are `objects`, the title `title`;
// refused with NO_TITLE when the page has no title paragraph.
[[nodiscard]] std::expected<onestore::op::Op, Error> retitled(
    const std::vector<onestore::page::PageObject>& objects, const onestore::revisions::ExGuid& page,
    std::string_view title);

}  // namespace quillmere::rename
