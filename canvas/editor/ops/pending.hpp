#pragma once

// The page operations an editor has made and the window has not taken yet, and the builders
// that make them. Builders never change the editor; `record` queues what they give. A lowering
// failure is sticky: nothing more is queued until the window has taken it.

#include <expected>
#include <optional>
#include <vector>

#include "canvas/editor/change.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/ops/lower.hpp"

namespace canvas::editor::ops {

using Result = std::expected<std::vector<PageOp>, OpError>;

inline constexpr std::string_view UNSUPPORTED_MOVE = "Unsupported objects cannot be moved";
inline constexpr std::string_view POSITION_NEEDS_BOTH =
    "An outline position needs both coordinates";
inline constexpr std::string_view WIDTH_CANNOT_GO = "An outline width cannot be removed";

// Past this many operations handed out, they are applied to the base page and forgotten.
inline constexpr std::size_t BASE_OPS_LIMIT = 10'000;

// Queues `result`, each operation after the insertion of the provisional paragraph it needs.
void record(CanvasEditor& editor, Result result);
// The queued operations, or the failure (once); the queue collects again afterwards.
[[nodiscard]] Result take_ops(CanvasEditor& editor);

// A recorded text change of `outline`, with the column changes and moves it carries.
[[nodiscard]] Result change_ops(const CanvasEditor& editor, const TextOutline& outline,
                                const TextChange& change);
// The change of outline `id` from `previous`: added without one, deleted when gone.
[[nodiscard]] Result outline_ops(const CanvasEditor& editor, const ExGuid& id,
                                 const std::optional<TextOutline>& previous);
// A styled text of `paragraph` (and of its table's cells) given its style's values where it sets
// none, as a style operation gives them to a paragraph that comes onto the page without one.
void styled(onestore::page::PageParagraph& paragraph,
            const onestore::page::Definitions& definitions);
// `outline` in the form the page stores it once added: as adding keeps it, then every styled text
// in it (in table cells too) given its style's values where it sets none, as the style
// operations that follow the addition give them. Fails as adding would.
[[nodiscard]] std::expected<void, OpError> stored_form(
    onestore::page::Outline& outline, const onestore::page::Definitions& definitions);
// An outline new on the page, placed before its successor.
[[nodiscard]] Result added(const CanvasEditor& editor, onestore::page::Outline outline);
// The move of one object from `placement`.
[[nodiscard]] Result placement_ops(const CanvasEditor& editor, const Placement& placement);
// A position change, then a width change, of object `id`.
[[nodiscard]] Result layout_ops(const ExGuid& id, const onestore::document::Layout& previous,
                                const onestore::document::Layout& current);
PageOp picture_layout(const onestore::page::Image& picture);
// The date area's time and texts; none without one.
std::vector<PageOp> date_ops(const CanvasEditor& editor);
// The page title the item shows part of: its title area, or a title shown as stored; none for
// anything else.
std::optional<ExGuid> title_of(const CanvasEditor& editor, const page::Content& item);
// The object after `id` in the page's object order.
std::optional<ExGuid> successor(const CanvasEditor& editor, const ExGuid& id);

}  // namespace canvas::editor::ops
