/*
 * Keeps the stack of open popups with the focus that follows it, and builds what popups share:
 * surface, key filter and tooltip. Opening cuts the stack at the level the new popup belongs to,
 * records the focus to give back in its entry and moves the focus to it; removing hands back what
 * the lowest removed entry saved. The tooltip is asked for again in each frame, and after_layout
 * has to come after those requests, because it drops a target whose last request is from another
 * frame.
 */
#include "ui/popup/popup.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ui {

namespace {

// The right and bottom edges lie outside, so a point on the border of two touching rects belongs
// to one of them.
bool inside(const Rect& rect, Point point) {
    return rect.x0 <= point.x && point.x < rect.x1 && rect.y0 <= point.y && point.y < rect.y1;
}

// Ends every popup from `position` up; the focus goes back to what the lowest one saved.
void remove_from(Ui& ui, std::size_t position) {
    // popup_press passes a position equal to the size when the topmost popup was hit; nothing
    // closes then.
    if (position >= ui.popups.size()) return;
    ui.focused = ui.popups[position].saved_focus;
    ui.popups.erase(ui.popups.begin() + static_cast<std::ptrdiff_t>(position), ui.popups.end());
}

}  // namespace

// The pointer leads into the vector, so pushing to or erasing from the stack can invalidate it.
const PopupEntry* Ui::popup(Id id) const {
    for (const PopupEntry& entry : popups)
        if (entry.id == id) return &entry;
    return nullptr;
}

PopupEntry* Ui::popup(Id id) {
    for (PopupEntry& entry : popups)
        if (entry.id == id) return &entry;
    return nullptr;
}

// The level comes from the boxes being built at the time of the call. With popups A, B, C and A's
// surface open, the position is 1, so B and C give way; from a plain window box it is 0 and the
// whole stack is replaced. A popup already open keeps its entry and its opening time.
void Ui::open_popup(Id id) {
    if (popup(id)) return;
    std::size_t position = 0;
    for (const std::size_t open : open_stack)
        for (std::size_t k = 0; k < popups.size(); ++k)
            if (popups[k].id == boxes[open].id) position = std::max(position, k + 1);
    push_popup(id, position, std::nullopt);
}

// Does nothing if the parent is not open, or if the submenu already sits directly above it, so
// repeated calls do not restart its opening.
void Ui::open_submenu(Id submenu, Id parent, Id opener_row) {
    std::optional<std::size_t> at;
    for (std::size_t k = 0; k < popups.size(); ++k)
        if (popups[k].id == parent) at = k;
    if (!at) return;
    if (*at + 1 < popups.size() && popups[*at + 1].id == submenu) return;
    push_popup(submenu, *at + 1, opener_row);
}

void Ui::push_popup(Id id, std::size_t position, std::optional<Id> opener_row) {
    std::optional<Id> saved;
    if (position < popups.size()) {
        // The new entry inherits the focus of the one it replaces. If A was opened from a text
        // field and B replaces A, closing B returns to the field, not to A, which is gone.
        saved = popups[position].saved_focus;
        focused = saved;
        popups.erase(popups.begin() + static_cast<std::ptrdiff_t>(position), popups.end());
    } else {
        saved = focused;
    }
    PopupEntry entry;
    entry.saved_focus = saved;
    entry.opener_row = opener_row;
    entry.opened_at = now;
    entry.id = id;
    // One entry per Id: a popup pushed again elsewhere leaves its old place.
    std::erase_if(popups, [id](const PopupEntry& e) { return e.id == id; });
    popups.push_back(std::move(entry));
    focused = id;
    use(state(id));
}

// Closing a submenu closes its whole menu: the walk goes down to the nearest entry without an
// opener row. In dialog, menu, submenu, closing the submenu removes positions 1 and 2 and leaves
// the dialog.
void Ui::close_popup(Id id) {
    std::optional<std::size_t> at;
    for (std::size_t k = 0; k < popups.size(); ++k)
        if (popups[k].id == id) at = k;
    if (!at) return;
    std::size_t root = *at;
    while (root > 0 && popups[root].submenu_entry()) --root;
    remove_from(*this, root);
}

void Ui::close_from(std::size_t position) {
    remove_from(*this, position);
}

// Progress from 0 to 1, or nullopt for a popup that is not open. Anchor kinds up to Point follow
// the theme's menu motion; the others take 0.24 s.
std::optional<float> Ui::opening(Id id, std::uint32_t kind) {
    const PopupEntry* entry = popup(id);
    if (!entry) return std::nullopt;
    const float elapsed =
        now > entry->opened_at ? std::chrono::duration<float>(now - entry->opened_at).count() : 0;
    float duration = 0.24f;
    if (kind <= Anchor::Point) {
        const theme::MenuStyle style = theme.menu();
        if (style.motion == theme::Motion::None) return 1.0f;
        if (style.motion == theme::Motion::Custom) {
            // A missing or zero duration divides by zero: a positive elapsed time gives infinity,
            // cut to 1, while 0 / 0 gives NaN, which the next line turns into 1.
            const float t = std::min(elapsed / style.motion_duration.value_or(0), 1.0f);
            const float linear = std::isnan(t) ? 1.0f : t;
            if (linear < 1) animating = true;
            return linear;
        }
        duration = 0.16f;
    }
    const float t = std::min(elapsed / duration, 1.0f);
    if (t < 1) animating = true;
    const float rest = 1 - t;
    // Cubic ease-out: halfway through the time, 1 - 0.5 cubed is already 0.875.
    return 1 - rest * rest * rest;
}

// A press anywhere: popups above the one under the pointer close.
void Ui::popup_press(Point point) {
    // From the top down, so the highest popup under the point decides and those below it stay. One
    // without a laid-out rect counts as missed.
    for (std::size_t k = popups.size(); k > 0; --k) {
        const auto found = states.find(popups[k - 1].id);
        if (found != states.end() && found->second.laid && inside(*found->second.laid, point)) {
            remove_from(*this, k);
            return;
        }
    }
    remove_from(*this, 0);
}

}  // namespace ui

namespace ui::popup {

void surface(Ui& ui, Id id, std::uint8_t role, Anchor& anchor, float width) {
    const theme::MenuStyle style = ui.theme.menu();
    if (const PopupEntry* entry = ui.popup(id); entry && entry->opener_row)
        anchor = Anchor{Anchor::Side, *entry->opener_row};
    BoxSpec spec;
    spec.width = Size::fixed(width);
    spec.height = Size::children();
    spec.anchor = anchor;
    spec.vertical = true;
    spec.padding = {style.padding, style.padding};
    spec.gap = style.padding;
    spec.radius = style.radius;
    spec.fill = style.background;
    spec.shadow = ui.theme.shadow;
    spec.border = style.outline;
    spec.role = role;
    ui.open_as(id, std::move(spec));
}

std::vector<NamedKey> navigation(Ui& ui, std::span<const Id> ids, std::span<const NamedKey> keys) {
    std::vector<NamedKey> pressed;
    if (!ui.focused || std::find(ids.begin(), ids.end(), *ui.focused) == ids.end()) return pressed;
    const auto found = ui.signals.find(*ui.focused);
    if (found == ui.signals.end()) return pressed;
    const std::span<const NamedKey> looked = keys.first(std::min<std::size_t>(keys.size(), 7));
    // The predicate also collects: a matching key is recorded and erased in one pass, while other
    // events stay queued for the focused box.
    std::erase_if(found->second.events, [&](const Event& event) {
        const auto* key = std::get_if<Event::Key>(&event.kind);
        if (!key) return false;
        const NamedKey* named = key->key.named();
        if (!named || std::find(looked.begin(), looked.end(), *named) == looked.end()) return false;
        pressed.push_back(*named);
        return true;
    });
    return pressed;
}

namespace {

// A label already set wins. The shortcut and description go to the first node alone, so a control
// with several labelled parts does not repeat them.
void label_node(access::Node& node, bool first, std::string_view title, std::string_view shortcut,
                std::optional<std::string_view> description) {
    if (!node.label) node.label = std::string(title);
    if (!first) return;
    if (!shortcut.empty()) node.shortcut = std::string(shortcut);
    if (description) node.description = std::string(*description);
}

}  // namespace

void tooltip_below(Ui& ui, std::optional<Id> anchor, std::string_view title,
                   std::string_view shortcut, std::optional<std::string_view> description) {
    if (ui.open_stack.empty()) return;
    const Built& current = ui.boxes[ui.open_stack.back()];
    if (current.children.empty()) return;
    const std::size_t target = current.children.back();
    const Id t = ui.boxes[target].id;

    if (!anchor) {
        if (ui.boxes[target].node) {
            label_node(*ui.boxes[target].node, true, title, shortcut, description);
        } else {
            bool first = true;
            // The control is the last child opened, so the boxes after it are its descendants. The
            // hover test below relies on this too.
            for (std::size_t i = target + 1; i < ui.boxes.size(); ++i)
                if (ui.boxes[i].node && !access::container(ui.boxes[i].node->role)) {
                    label_node(*ui.boxes[i].node, first, title, shortcut, description);
                    first = false;
                }
        }
    }

    // Only while the pointer rests on the control (or inside it) and nothing is pressed.
    if (!ui.hovered || ui.held) return;
    bool over = *ui.hovered == t;
    for (std::size_t i = target + 1; i < ui.boxes.size() && !over; ++i)
        over = ui.boxes[i].id == *ui.hovered;
    if (!over) return;

    using namespace std::chrono;
    const Instant now = ui.now;
    // A show time already in the past makes the tooltip due in this same frame.
    const auto at_once = now - nanoseconds(100'000'001);
    TooltipState& tip = ui.tooltip;
    const Instant* show = std::get_if<Instant>(&tip.show);
    if (show && *show <= now) {
        if (tip.target != t) {
            tip.target = t;
            tip.show = at_once;
        }
        tip.requested = ui.frame;
    } else if (tip.tracked() && tip.target == t) {
        tip.requested = ui.frame;
        if (std::holds_alternative<TooltipState::Dismissed>(tip.show)) return;
    } else {
        // A fresh target waits 500 ms, unless a tooltip was last shown under 500 ms ago. Left at
        // 2000 ms, a neighbour entered at 2300 ms shows at once; one entered at 2600 ms waits
        // until 3100 ms.
        const bool recent = tip.last_shown && now - *tip.last_shown < milliseconds(500);
        tip.show = recent ? at_once : now + milliseconds(500);
        tip.target = t;
        tip.requested = ui.frame;
    }

    // The branches above leave an Instant here: a dismissed tip has returned and an untracked one
    // was just given a time.
    const Instant when = std::get<Instant>(tip.show);
    if (now < when) {
        ui.wake_after(when - now);
        return;
    }

    BoxSpec box;
    box.anchor = Anchor{Anchor::BelowCentre, anchor.value_or(t)};
    box.width = Size::children();
    box.height = Size::children();
    box.vertical = true;
    box.padding = {8, 5};
    box.gap = 3;
    box.radius = 4;
    box.fill = ui.theme.surface;
    box.shadow = ui.theme.shadow;
    box.border = ui.theme.border;
    ui.open_as(Id::child(t, "tooltip"), std::move(box));
    BoxSpec heading;
    heading.width = Size::content();
    heading.height = Size::content();
    heading.text = shortcut.empty() ? std::string(title)
                                    : std::string(title) + " (" + std::string(shortcut) + ")";
    ui.leaf("title", std::move(heading));
    if (description) {
        BoxSpec body;
        body.width = Size::fixed(std::min(ui.measure(*description), 280.0f));
        body.height = Size::content();
        body.text = std::string(*description);
        body.overflow = Wrap;
        ui.leaf("description", std::move(body));
    }
    ui.pop();
}

void after_layout(Ui& ui) {
    TooltipState& tip = ui.tooltip;
    if (!tip.tracked() || tip.requested == ui.frame) return;
    // A target dropped while still waiting leaves last_shown alone, so brushing past controls does
    // not shorten the next wait.
    if (const Instant* show = std::get_if<Instant>(&tip.show); show && *show <= ui.now)
        tip.last_shown = ui.now;
    tip.show = std::monostate{};
}

void highlighted(Boxes& boxes, Id popup, std::optional<Id> row) {
    access::Node* node = Ui::access(boxes, popup);
    // Without a row, the active descendant set earlier stays as it is.
    if (node && row) node->active_descendant = *row;
}

}  // namespace ui::popup
