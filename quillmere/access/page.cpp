/*
 * Turns the page's accessibility nodes into the toolkit's and places them in window pixels.
 * page_tree leads: page_transform works out scale and origin, the record builds its nodes with
 * them, toolkit_nodes converts these through node_of, and the result joins the caller's update.
 * page_selection goes the other way, from a toolkit selection to the page's. The functions keep no
 * state of their own; page_tree changes the record and the update it is given.
 */
#include "quillmere/access/page.hpp"

#include "base/result/try.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace quillmere {

namespace {

namespace page = canvas::interaction::accessibility;
using ui::access::Role;

// The generic container shares the last return with any value outside the list, so a role always
// comes back. There is no default case, which lets a compiler warn when a new role is not handled
// here.
Role role_of(page::Role role) {
    switch (role) {
        case page::Role::Group:
            return Role::Group;
        case page::Role::MultilineTextInput:
            return Role::MultilineTextInput;
        case page::Role::TextRun:
            return Role::TextRun;
        case page::Role::Label:
            return Role::Label;
        case page::Role::Button:
            return Role::Button;
        case page::Role::GenericContainer:
            break;
    }
    return Role::GenericContainer;
}

// Bits are matched by name, so the two sets may number them differently; a bit without a line here
// is dropped.
ui::access::Actions actions_of(page::Actions actions) {
    ui::access::Actions out = 0;
    if (actions & page::FOCUS) out |= ui::access::FOCUS;
    if (actions & page::CLICK) out |= ui::access::CLICK;
    if (actions & page::REPLACE_SELECTED_TEXT) out |= ui::access::REPLACE_SELECTED_TEXT;
    if (actions & page::SET_TEXT_SELECTION) out |= ui::access::SET_TEXT_SELECTION;
    if (actions & page::SET_VALUE) out |= ui::access::SET_VALUE;
    return out;
}

ui::access::Node node_of(const page::Node& from) {
    ui::access::Node to;
    to.role = role_of(from.role);
    to.actions = actions_of(from.actions);
    to.read_only = from.read_only;
    to.label = from.label;
    to.description = from.description;
    to.value = from.value;
    to.bounds = from.bounds;
    to.children.reserve(from.children.size());
    for (const page::NodeId child : from.children) to.children.push_back(ui::Id{child});
    const bool run = from.role == page::Role::TextRun;
    // A node with none of these four goes back without text properties. A text run gets them even
    // when its fields are empty. Direction, font size and the character arrays are copied below
    // this point, so on a node with none of the four they would be lost.
    if (!from.transform && !from.level && !run && !from.text_selection) return to;
    ui::access::TextProperties& text = to.text.emplace();
    if (from.transform)
        text.transform =
            ui::access::Transform{from.transform->scale, from.transform->x, from.transform->y};
    text.level = from.level;
    if (from.direction)
        text.text_direction = *from.direction == page::Direction::RightToLeft
                                  ? ui::access::TextDirection::RightToLeft
                                  : ui::access::TextDirection::LeftToRight;
    text.font_size = from.font_size;
    text.character_lengths = from.character_lengths;
    text.character_positions = from.character_positions;
    text.character_widths = from.character_widths;
    text.word_starts = from.word_starts;
    if (from.next_on_line) text.next_on_line = ui::Id{*from.next_on_line};
    if (from.previous_on_line) text.previous_on_line = ui::Id{*from.previous_on_line};
    if (from.text_selection) {
        const auto& [anchor, focus] = *from.text_selection;
        // Anchor and focus keep their places, so a selection made backwards stays backwards.
        text.text_selection = ui::access::TextSelection{{ui::Id{anchor.node}, anchor.character},
                                                        {ui::Id{focus.node}, focus.character}};
    }
    return to;
}

// Cut to a whole unsigned 32-bit number: negative and not-a-number give 0.
std::uint32_t saturated(double value) {
    // Negated because a comparison with not-a-number is false: a test for value <= 0 would let it
    // through to the cast, where the result is undefined.
    if (!(value > 0)) return 0;
    // Tested before the cast, since converting a double too large for the target is undefined.
    // Below the limit the fraction is cut off: 2.9 gives 2.
    if (value >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

ui::access::TreeUpdate toolkit_nodes(const page::TreeUpdate& from) {
    ui::access::TreeUpdate to;
    to.nodes.reserve(from.nodes.size());
    for (const auto& [id, node] : from.nodes) to.nodes.emplace_back(ui::Id{id}, node_of(node));
    to.tree = ui::access::Tree{ui::Id{page::ROOT}};
    to.focus = ui::Id{from.focus};
    return to;
}

page::TextSelection page_selection(const ui::access::TextSelection& selection) {
    return {{selection.anchor.node.value, selection.anchor.character},
            {selection.focus.node.value, selection.focus.character}};
}

// The box times toolkit.scale is in the same pixels as view.offset, and factor takes those to
// window pixels. With left 100, toolkit.scale 1.5, an offset of 30 and window_scale 3, factor is 2
// and x is (150 + 30) * 2 = 360.
page::ViewTransform page_transform(const canvas::interaction::PageView& view, const ui::Ui& toolkit,
                                   ui::Id area, double window_scale) {
    const auto box = toolkit.laid_out(area);
    const double left = box ? box->x0 : 0.0;
    const double top = box ? box->y0 : 0.0;
    const double factor = window_scale / double(toolkit.scale);
    page::ViewTransform out;
    out.size = {saturated(double(view.viewport[0]) * factor),
                saturated(double(view.viewport[1]) * factor)};
    out.scale = double(view.pixels_per_point) * factor;
    out.x = (left * toolkit.scale + view.offset[0]) * factor;
    out.y = (top * toolkit.scale + view.offset[1]) * factor;
    return out;
}

std::expected<std::optional<ui::Id>, onestore::page::text::EditError> page_tree(
    const canvas::interaction::PageView& view, page::Accessibility& record, const ui::Ui& toolkit,
    ui::Id area, double window_scale, ui::access::TreeUpdate& update) {
    // Stays empty unless the object focus is of the read-only kind, which carries the index.
    std::optional<std::size_t> placeholder;
    if (view.object_focus)
        if (const auto* r =
                std::get_if<canvas::interaction::ObjectFocus::ReadOnly>(&view.object_focus->value))
            placeholder = r->index;
    // An error returns from here, before update has been touched.
    ASSIGN_OR_RETURN(auto built, record.update_with(view, view.scene ? &*view.scene : nullptr,
                                    page_transform(view, toolkit, area, window_scale),
                                    page::outline_preview(view), placeholder));
    ui::access::TreeUpdate nodes = toolkit_nodes(built);
    // Nodes are added behind those already in update, while its tree and focus are replaced.
    for (auto& entry : nodes.nodes) update.nodes.push_back(std::move(entry));
    update.tree = nodes.tree;
    update.focus = nodes.focus;
    return ui::Id{page::ROOT};
}

}  // namespace quillmere
