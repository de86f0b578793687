#pragma once

// Keeping the local side of a page that collided. `conflict_page` saves the local version of a
// page into the merged section as one applied edit: a conflict page (a hidden copy attached to the
// page, off the page list) while the page still exists there, otherwise the local page recreated
// as an ordinary page where it stood. `starting` turns "after this page" into an anchor the
// section accepts, so a new page never splits a page series; `import` is the operation that
// recreates a page from its content.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "notebook/error.hpp"
#include "notebook/merge/order.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/section/section.hpp"

namespace notebook::merge {

using onestore::revisions::Guid;

// Saves `page` (the local content of the page `id`) into `target` under `author`, as one edit
// stamped `at`, and returns the edit applied. `source` holds the local page list; pages in `skip`
// (null: none; callers pass the pages the other side moved) never anchor a recreated page;
// `touched` are the elements the local edits touched; `space`, when given, is the page space the
// new page is put in. Nothing is applied when it fails; a refusal of the section is Rejected.
[[nodiscard]] std::expected<onestore::op::Edit, Error> conflict_page(
    onestore::section::Section& target, onestore::section::Section& source,
    const std::set<ExGuid>* skip, const ExGuid& id, const onestore::page::Page& page,
    std::string_view author, const std::set<ExGuid>& touched, std::uint64_t at,
    const std::optional<Guid>& space);

// Each element `made` marks conflicting, with the element of `page` (the local page the conflict
// page was made from, its touched elements `touched`) it copies.
std::map<ExGuid, ExGuid> origins(const onestore::page::Page& page, const std::set<ExGuid>& touched,
                                 const onestore::op::SectionOp::Conflict& made);

// A conflict page this side made earlier for a page, as the target holds it.
struct Earlier {
    ExGuid space;
    onestore::page::Page page;
    // Its elements marked conflicting, each with the element of the page it copies.
    std::map<ExGuid, ExGuid> origins;
};

// A folded conflict page: the edit applied and the origins of its marked elements.
struct Folded {
    onestore::op::Edit edit;
    std::map<ExGuid, ExGuid> origins;
};

// Folds a later collision on the page `id` into `earlier` instead of adding a conflict page
// beside it, so that a page holds one conflict page per device: one edit stamped `at` under
// `author` that deletes the earlier conflict page and makes one of `page` (the newest text), with
// each marked paragraph of the earlier one whose text `page` holds nowhere put back before the
// paragraph it copied and marked again, so nothing typed is dropped. None, with nothing applied,
// when a marked element of the earlier page is no text paragraph of an outline or the paragraph
// it copied is gone: the caller then makes a conflict page of its own. Fails as `conflict_page`.
[[nodiscard]] std::expected<std::optional<Folded>, Error> fold(
    onestore::section::Section& target, const ExGuid& id, const onestore::page::Page& page,
    std::string_view author, const std::set<ExGuid>& touched, std::uint64_t at,
    const Earlier& earlier);

// `page` made again as an ordinary page at the end of `target`'s page list, in a page space of
// its own, as one edit stamped `at` under `author`, applied and returned: what keeps the local side
// of a page whose conflict copy the section refused. Fails as `conflict_page` does.
[[nodiscard]] std::expected<onestore::op::Edit, Error> appended(onestore::section::Section& target,
                                                                const onestore::page::Page& page,
                                                                std::string_view author,
                                                                std::uint64_t at);

// The title a page made from `page` is created with: its title text when it has a title object,
// else no title block.
std::optional<std::string> title_of(const onestore::page::Page& page);

// The page a new page goes before so that it follows `anchor` without splitting a page series:
// the anchor when it starts a series, else the first page after it that does; none (append) past
// the end, without an anchor or when the anchor is not listed. Without a series map every page
// counts as having no series.
std::optional<ExGuid> starting(const Order& order, const SeriesMap* series,
                               const std::optional<ExGuid>& anchor);

// The operation that recreates `page` under `creation`: a copy without unsupported page objects,
// every identity fresh.
[[nodiscard]] std::expected<onestore::op::SectionOp, Error> import(
    const onestore::page::Page& page, const onestore::pages::PageCreation& creation);

}  // namespace notebook::merge
