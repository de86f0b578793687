/*
 * Writes a test's edit into a section. An edit made up of page operations goes to
 * `OperationWriter`; a single section operation runs inside a batch, where `section_op` creates a
 * page space or hands page edits and removals to `page_list`. The outcome decides whether the
 * batch is kept or rolled back, and what kind of error the caller gets.
 */
#include "notebook/tests/support/writer.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "onestore/pages/changes/section_changes.hpp"
#include "onestore/write/stamps.hpp"

namespace notebook::testing {

namespace {

using onestore::op::Op;
using onestore::op::OpError;
using onestore::op::SectionOp;
using onestore::revisions::ExGuid;

// The changes are worked out for all spaces first and then applied space by space. A failure
// midway leaves the earlier spaces changed, so the caller must have a batch open that can undo
// them.
[[nodiscard]] std::expected<void, OpError> page_list(
    onestore::section::Section& section, std::span<const onestore::pages::PageEdit> edits,
    std::span<const ExGuid> removals) {
    auto changes = onestore::pages::section_changes(section, edits, removals);
    if (!changes) return std::unexpected(OpError::failed(changes.error()));
    for (auto& [space, objects] : *changes) {
        auto applied = section.apply_changes(space, {}, std::move(objects));
        if (!applied) return std::unexpected(OpError::failed(applied.error()));
    }
    return {};
}

[[nodiscard]] std::expected<void, OpError> section_op(onestore::section::Section& section,
                                                      const SectionOp& op) {
    if (const auto* create = std::get_if<SectionOp::Create>(&op.value)) {
        // Both sets of changes are computed before anything is written; the section's root is then
        // changed first and the new page's space created after it.
        auto made = create->creation.changes(section);
        if (!made) return std::unexpected(OpError::failed(made.error()));
        auto applied = section.apply_changes(section.root(), {}, std::move(made->section));
        if (!applied) return std::unexpected(OpError::failed(applied.error()));
        auto space = section.create_space(ExGuid{create->creation.guid, 1}, std::move(made->roots),
                                          std::move(made->objects));
        if (!space) return std::unexpected(OpError::failed(space.error()));
        return {};
    }
    if (const auto* pages = std::get_if<SectionOp::Pages>(&op.value)) {
        return page_list(section, pages->edits, {});
    }
    if (const auto* deleted = std::get_if<SectionOp::Delete>(&op.value)) {
        return page_list(section, {}, deleted->pages);
    }
    return std::unexpected(
        OpError::unsupported("This kind of section operation cannot be written yet"));
}

}  // namespace

std::expected<void, OpError> SectionWriter::apply(onestore::section::Section& section,
                                                  std::string_view author,
                                                  const onestore::op::Edit& edit) const {
    // `all_of` is true for an empty list, so an edit without operations also goes to
    // `OperationWriter`.
    const bool pages_only = std::ranges::all_of(
        edit.ops, [](const Op& op) { return std::holds_alternative<Op::Page>(op.value); });
    if (pages_only) return section_thread::OperationWriter{}.apply(section, author, edit);
    // Page operations mixed with a section operation are refused here too, before the batch
    // begins.
    if (edit.ops.size() != 1) {
        return std::unexpected(OpError::unsupported("Write one section operation at a time"));
    }
    const onestore::create::EditTime clock(edit.at);
    section.begin_batch();
    auto written = section_op(section, std::get<Op::Section>(edit.ops.front().value).op);
    section.end_batch(written.has_value());
    // Rolled back whole, the section is as it was: the edit alone is refused.
    if (!written && written.error().kind == OpError::Kind::Failed && !section.needs_reopen()) {
        // The store's message survives as text. When the section needs reopening, the `Failed`
        // error is returned unchanged instead, so the caller can tell the two apart.
        return std::unexpected(OpError::unsupported(written.error().store.message()));
    }
    return written;
}

}  // namespace notebook::testing
