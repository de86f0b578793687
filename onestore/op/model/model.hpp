#pragma once

// The meaning of page operations on the page model. `apply` changes a page in place or refuses
// with a fixed sentence (a store error at offset 0); it never rolls back, so callers work on a
// copy and drop it at the first refusal. After every operation that succeeds, the definitions
// that nothing on the page names any more are removed.
//
// Every lookup walks the paragraph lists of the page in document order and takes the first
// match: the outline's own list before the lists of the table cells inside it, a cell's list
// before the lists nested in it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::model {

using Objects = std::vector<page::PageObject>;
using Paragraphs = std::vector<page::PageParagraph>;

// The way from a list down into one table cell: the paragraph that holds the table, its row and
// the cell in that row.
struct CellStep {
    std::size_t paragraph = 0;
    std::size_t row = 0;
    std::size_t cell = 0;
    friend bool operator==(const CellStep&, const CellStep&) = default;
};

// The address of one paragraph list by indices, so that it holds on to no part of the page and
// is resolved again (`list_at`) when an arm is ready to change the list.
struct ListLocation {
    enum class Owner : std::uint8_t { Outline, TitleOutline };

    Owner owner = Owner::Outline;
    // Index in the title's outlines; meaningless for an outline object.
    std::size_t title_outline = 0;
    // Empty for the owner's own list.
    std::vector<CellStep> cells;
    // Index of the owning object in the page's objects.
    std::size_t object = 0;
    // The outline's identity, or the cell's when `cells` is not empty.
    revisions::ExGuid container;
    // The list itself, valid only while the page is unchanged.
    const Paragraphs* list = nullptr;

    // Whether the list lies in a table cell.
    bool in_cell() const { return !cells.empty(); }
};

// A paragraph found: its list and its index there.
using Found = std::pair<ListLocation, std::size_t>;

// Applies `op` to `page`, then removes the definitions nothing on the page names. A refusal
// leaves whatever the arm changed before it; nothing is pruned then.
[[nodiscard]] std::expected<void, store::Error> apply(page::Page& page, const PageOp& op);

// Applies `ops` in order as `apply` would, stopping at the first refusal. Typing is taken in runs:
// each key of a burst would otherwise copy its paragraph again.
[[nodiscard]] std::expected<void, store::Error> apply_all(page::Page& page,
                                                          std::span<const PageOp> ops);

// Keeps only the definitions that a paragraph, its content or a page-level picture or file names.
void prune(page::Page& page);

// Runs the arm of `op` on `page`, without pruning.
[[nodiscard]] std::expected<void, store::Error> interpret(page::Page& page, const PageOp& op);

// The paragraph lists of `objects` in document order (the function), and the step that appends
// the cell lists below one list (`lists::cells`). The struct carries the step's name only; the
// function hides it everywhere but before `::`, as it is meant to.
struct lists {
    // Appends the lists of the cells of the tables among `paragraphs`, depth first; `parent` is
    // the location of `paragraphs`.
    static void cells(const ListLocation& parent, const Paragraphs& paragraphs,
                      std::vector<ListLocation>& out);
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
std::vector<ListLocation> lists(const Objects& objects);
#pragma GCC diagnostic pop

// The list `location` names, changeable. A location that does not fit the page is a bug.
Paragraphs& list_at(Objects& objects, const ListLocation& location);

// The first paragraph with identity `id`.
std::optional<Found> find(const Objects& objects, const revisions::ExGuid& id);
const page::PageParagraph* paragraph(const Objects& objects, const revisions::ExGuid& id);
// Refuses with "Paragraph is not on the page".
[[nodiscard]] std::expected<page::PageParagraph*, store::Error> paragraph_mut(
    Objects& objects, const revisions::ExGuid& id);

// The first paragraph whose text object has identity `id`.
std::optional<Found> text_holder(const Objects& objects, const revisions::ExGuid& id);
// The rich text of that text object; refuses with "Text is not on the page".
[[nodiscard]] std::expected<page::text::Paragraph*, store::Error> text_mut(
    Objects& objects, const revisions::ExGuid& id);

// A picture as a page object, or else as a paragraph's content. A page object of another kind
// with the identity refuses with "Select a picture"; nothing with "The picture is not on the
// page".
[[nodiscard]] std::expected<page::Image*, store::Error> image_mut(Objects& objects,
                                                                  const revisions::ExGuid& id);
// As `image_mut`, for attached files.
[[nodiscard]] std::expected<page::Attachment*, store::Error> attachment_mut(
    Objects& objects, const revisions::ExGuid& id);
// A table is always a paragraph's content; refuses with "Table is not on the page".
[[nodiscard]] std::expected<page::Table*, store::Error> table_mut(Objects& objects,
                                                                  const revisions::ExGuid& id);
// The same table, for reading; none when there is none.
const page::Table* table(const Objects& objects, const revisions::ExGuid& id);

// Every identity a run of paragraphs carries, in order, duplicates kept: each paragraph, its
// content and what the content holds, then its list entries.
std::vector<revisions::ExGuid> identities(std::span<const page::PageParagraph> paragraphs);

}  // namespace onestore::op::model
