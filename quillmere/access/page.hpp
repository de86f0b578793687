#pragma once

// The shown page's accessibility subtree in the window: the page view's record builds its nodes
// in page terms, this places them under the page area in window pixels and turns them into the
// toolkit's nodes (the one place that does).

#include <cstdint>
#include <expected>
#include <optional>

#include "canvas/interaction/accessibility.hpp"
#include "canvas/interaction/page_view.hpp"
#include "onestore/page/text/text.hpp"
#include "ui/access/node.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// The page record's nodes as the toolkit's, in the same order, with the same focus.
ui::access::TreeUpdate toolkit_nodes(const canvas::interaction::accessibility::TreeUpdate& page);
// A selection of the toolkit's nodes as the page record's.
canvas::interaction::accessibility::TextSelection page_selection(
    const ui::access::TextSelection& selection);

// Adds the page's changed nodes to `update` (the page tree's), placed where the toolkit laid out
// the page area `area` (the window origin when it laid out none) at the window's scale factor
// `window_scale`; the page's node id. The page-text error when a run or the selection cannot be
// placed: `record` is then part-updated and the caller clears it.
[[nodiscard]] std::expected<std::optional<ui::Id>, onestore::page::text::EditError> page_tree(
    const canvas::interaction::PageView& view,
    canvas::interaction::accessibility::Accessibility& record, const ui::Ui& toolkit, ui::Id area,
    double window_scale, ui::access::TreeUpdate& update);

// The page transform `page_tree` hands the record.
canvas::interaction::accessibility::ViewTransform page_transform(
    const canvas::interaction::PageView& view, const ui::Ui& toolkit, ui::Id area,
    double window_scale);

}  // namespace quillmere
