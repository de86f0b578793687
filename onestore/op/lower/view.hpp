#pragma once

// The index of one page model that every comparison of the page lowering consults: which objects
// the page holds, its outlines and title outlines, every paragraph (those in table cells at any
// depth included), the children of every container and paragraph, and every paragraph's parent.
// Building it also refuses a page model whose identities do not form a tree.
//
// A view borrows the page it indexes; the page must outlive it and stay unchanged. Every table
// iterates in identity order, so the stages that walk them emit operations in a fixed order.

#include <expected>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/page/page.hpp"

namespace onestore::op::lower {

using revisions::ExGuid;

struct View {
    // Every page object's identity, in page order.
    std::vector<ExGuid> object_ids;
    // Partial views only: parents that indexed paragraphs name but that are not indexed, in order
    // of first mention.
    std::vector<ExGuid> outside_parents;
    const page::Page* page_model = nullptr;
    // Title outlines included.
    std::map<ExGuid, const page::Outline*> outlines;
    std::set<ExGuid> titles;
    std::map<ExGuid, const page::PageParagraph*> paragraphs;
    // Keyed by every outline, cell and paragraph: its child paragraphs in model order (for an
    // outline or cell its top-level paragraphs, for a paragraph its indented ones).
    std::map<ExGuid, std::vector<ExGuid>> children;
    // The named parent paragraph, or for a top-level paragraph its outline or cell.
    std::map<ExGuid, ExGuid> parents;
    bool partial = false;

    // Indexes `page`. A full view demands that every named parent precedes its paragraph on the
    // page; a partial one (a single outline made from a run of paragraphs) also accepts parents
    // that lie outside the run and records them in `outside_parents`.
    [[nodiscard]] static std::expected<View, OpError> make(const page::Page& page, bool partial);

    // The paragraphs reachable from `list` in pre-order, a table before the paragraphs of its
    // cells, cells in row order.
    static std::vector<const page::PageParagraph*> documents(
        std::span<const page::PageParagraph> list);

  private:
    [[nodiscard]] std::expected<void, OpError> outline(const page::Outline& outline);
    [[nodiscard]] std::expected<void, OpError> paragraphs_of(
        const ExGuid& container, std::span<const page::PageParagraph> list);
};

}  // namespace onestore::op::lower
