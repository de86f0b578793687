#pragma once

// Writes one page operation into the live revision of one page of an open section: the checks of
// the operation as a whole, then the change computation, applied and stamped with the author in
// one frame. Store-level refusals travel as `OpError::Failed` until `apply` (apply.hpp) maps
// them; no writer here makes a real `Failed` itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/op/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/section/section.hpp"
#include "onestore/store/error.hpp"
#include "onestore/tree/tree_edit.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::op::apply {

using revisions::ExGuid;
using Changes = edit::ChangeSet;
using Result = std::expected<void, OpError>;

inline constexpr std::uint32_t PARAGRAPH_JCID = 0x0006000D;
inline constexpr std::uint32_t OUTLINE_GROUP_JCID = 0x00060019;

// A store-level refusal in the form the writers pass on.
[[nodiscard]] inline std::unexpected<OpError> store_refusal(const store::Error& error) {
    return std::unexpected(OpError::failed(error));
}
[[nodiscard]] inline std::unexpected<OpError> store_refusal(store::Kind kind) {
    return std::unexpected(OpError::failed(store::Error{kind, 0}));
}

// (paragraph, depth in its container), in document order.
using Depths = std::vector<std::pair<ExGuid, std::uint32_t>>;

// The depth of every paragraph under `container`, outline groups walked through, each level
// counted from `start`.
Depths stored_depths(const active::ActivePage& view, const ExGuid& container, std::uint32_t start);

// A rule-line colour as the page stores it: red and blue change places, the top byte is 0xFF.
std::uint32_t stored_rule_color(std::uint32_t color);

// A copy of the stored object `id` to edit: one without plain properties is refused.
[[nodiscard]] std::expected<write::PropertyObject, OpError> editable_copy(
    const active::ActivePage& view, const ExGuid& id);

// A new identity for an object no operation names: a version-4 GUID, number 1.
[[nodiscard]] std::expected<ExGuid, OpError> fresh(
    const write::RandomSource& random = write::system_random());

struct Writer {
    section::Section& section;
    std::string_view author;
    ExGuid space;

    using Computation = std::function<std::expected<Changes, OpError>(const active::ActivePage&)>;

    [[nodiscard]] Result apply(const PageOp& op);

    // The frame: live state, the changes computed on it, applied, and the changed paragraph
    // nodes stamped with the author when the revision changed. Nothing reaches the section
    // before the changes are applied.
    [[nodiscard]] Result write(const Computation& compute);

    // The object must be in the live revision with a parsed element.
    [[nodiscard]] Result target(const ExGuid& id);
    // The rich-text object that is the paragraph's one content.
    [[nodiscard]] std::expected<ExGuid, OpError> text_of(const ExGuid& paragraph);
    // The identity may name a new object.
    [[nodiscard]] Result free(const ExGuid& id);

    // Levels: the one object that lists `id`; the nearest ancestor that is no outline group; the
    // absolute level of a paragraph (0 for anything else).
    [[nodiscard]] std::expected<ExGuid, OpError> parent(const ExGuid& id);
    [[nodiscard]] std::expected<ExGuid, OpError> container(const ExGuid& id);
    [[nodiscard]] std::expected<std::uint32_t, OpError> level(const ExGuid& id);
    // Rebuilds the container's outline groups so that each named paragraph lies at its wanted
    // depth; writes nothing when every depth already is as wanted.
    [[nodiscard]] Result regroup(const ExGuid& container,
                                 std::span<const std::pair<ExGuid, std::uint32_t>> wanted,
                                 const write::RandomSource& random = write::system_random());

  private:
    [[nodiscard]] std::expected<const active::ActivePage*, OpError> live();
    // Applies changes computed outside `write`.
    [[nodiscard]] Result commit(Changes changes);
    // Changes the page node's own properties: `none` when the manifest lists other than one.
    [[nodiscard]] Result page_property(
        store::Kind none,
        const std::function<std::expected<void, store::Error>(write::PropertyObject&)>& change);
    [[nodiscard]] Result color(const std::optional<std::uint32_t>& value);
    [[nodiscard]] Result rule_lines(const std::optional<page::RuleLines>& value);
    [[nodiscard]] Result paragraph(const PageOp::Paragraph& op);
    [[nodiscard]] Result link(const PageOp::Link& op);
    [[nodiscard]] Result set_level(const PageOp::Level& op);
    // A tree edit of `object` written in one frame.
    [[nodiscard]] Result tree_edit(const ExGuid& object, const tree::TreeTarget& where);
    // Into `into` before `before`, the moved paragraph regrouped to keep its level; without
    // `into`, within the page node's own list.
    [[nodiscard]] Result move_to(const ExGuid& object, const std::optional<ExGuid>& into,
                                 const std::optional<ExGuid>& before);
    // List entries, note tags and recording links (marks.cpp); the page date and the title's
    // date fields (dates.cpp).
    [[nodiscard]] Result list(const PageOp::List& op);
    [[nodiscard]] Result tags(const PageOp::Tags& op);
    [[nodiscard]] Result media(const PageOp::Media& op);
    [[nodiscard]] Result date(const PageOp::Date& op);
};

// The changes that give the text object `text` the stored paragraph properties `values`, with
// the layout alignment kept in step with the paragraph alignment.
[[nodiscard]] std::expected<Changes, store::Error> paragraph_format_changes(
    const active::ActivePage& view, const ExGuid& text,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& values);

}  // namespace onestore::op::apply
