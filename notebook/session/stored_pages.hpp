#pragma once

// Pages as they are stored in section files, outside any open section: listing a section image's
// pages with their last author and change time, the page an internal link names, blank pages,
// re-placing re-inserted pages, and the pick of pages restored from the recycle bin. Nothing here
// writes to a file or a cache.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/connection.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"

namespace notebook::session {

using onestore::revisions::ExGuid;

using onestore::section::filetime_of;
using onestore::section::StoredPage;
using onestore::section::TIME32_EPOCH;
using onestore::section::time32_of;
using onestore::section::TIME32_SPAN;

// The pages of a section image, in the order the document lists them.
[[nodiscard]] Result<std::vector<StoredPage>> stored_pages(std::span<const std::uint8_t> image);

// Where an internal link leads: the section, and the page's object space when the link names one.
struct FoundPage {
    std::string path;
    std::optional<ExGuid> page;

    friend bool operator==(const FoundPage&, const FoundPage&) = default;
};

// The section operation that brings `page` in from another section as a move: a copy under fresh
// object identities that keeps the page's own identity and creation time (the ones links and the
// page list know it by) and the date and time under its title.
[[nodiscard]] Result<onestore::op::SectionOp> moved(const onestore::page::Page& page,
                                                    std::string_view author);

// Whether the store's writer takes the page section operation `import` (as `moved` or `copied`
// builds it) from `author`: it is written into a new empty section held in memory, so that a page
// is never taken out of a section it could not be put back into.
[[nodiscard]] Result<void> importable(const onestore::op::SectionOp& import,
                                      std::string_view author);

// Whether a page holds nothing: a blank title and no object but titles.
bool blank(const onestore::page::Page& page);

// The page-list edits that put the re-placed pages `replaced` back where `order` has them, each
// before the next page of `order` that stayed in place, or at the end when none follows.
[[nodiscard]] Result<std::vector<onestore::pages::PageEdit>> arrange(
    const std::vector<onestore::section::PageEntry>& pages,
    const std::vector<std::pair<ExGuid, std::uint32_t>>& order,
    const std::vector<ExGuid>& replaced);

// The object spaces of the stored pages whose page identity is wanted, in stored order.
std::vector<ExGuid> picked(std::vector<StoredPage> pages,
                           const std::set<onestore::revisions::Guid>& wanted);

}  // namespace notebook::session
