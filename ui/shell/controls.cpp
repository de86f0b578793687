/*
 * Builds the toolbar's controls anew for each frame. The interactive ones open a box, describe it
 * to the accessibility tree, add their icons or text, close the box and then read its signal;
 * those with a popup open it themselves on press. Each open needs its matching pop before the
 * function returns, or the caller's next control would land inside this one. The fixed sizes of
 * 22, 10 and 32 have to agree with each other across the controls.
 */
#include "ui/shell/controls.hpp"

#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace ui::shell {

// Has to stay above ARROW_ICON, which copies it during start-up: globals of one source file are
// initialised in the order they are written.
const std::string ARROW =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M5 6.75L8 9.75L11 6.75" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/></svg>)";

namespace {

const Icon ARROW_ICON{ARROW};

// A fully transparent theme tint means no fill at all, not an invisible one.
std::optional<Colour> resting(const Ui& ui) {
    if (ui.theme.tint[3] > 0) return ui.theme.tint;
    return std::nullopt;
}

// Scales the alpha the colour already has, so a colour at 0.5 faded by 0.35 ends at 0.175.
Colour faded(Colour c, float by) {
    c[3] *= by;
    return c;
}

BoxSpec fixed(float w, float h) {
    BoxSpec spec;
    spec.width = Size::fixed(w);
    spec.height = Size::fixed(h);
    return spec;
}

void icon_box(Ui& ui, std::string_view key, float w, const SharedIcon& icon, const Colour& colour) {
    BoxSpec spec = fixed(w, 22);
    spec.shared_icon = icon;
    spec.icon_colour = colour;
    spec.centred = true;
    ui.leaf(key, std::move(spec));
}

// An empty name leaves the control to a tooltip to name.
void name_of(Ui& ui, Id id, std::string_view name) {
    if (!name.empty()) widgets::a11y::label(ui, id, name);
}

}  // namespace

Signal tool_button(Ui& ui, std::string_view key, std::string_view name, const SharedIcon& icon,
                   const Colour& icon_colour, PressState toggle) {
    BoxSpec spec = fixed(22, 22);
    spec.flags = POINTER;
    spec.radius = 4;
    spec.centred = true;
    spec.role = widgets::role::BUTTON;
    spec.shared_icon = icon;
    spec.icon_colour = icon_colour;
    // A pressed toggle rests in the colour others take as their fill target.
    spec.fill = toggle == PressState::Pressed ? std::optional(ui.theme.hover()) : resting(ui);
    spec.fill_target = ui.theme.hover();
    const Id id = ui.open(key, std::move(spec));
    press_state(ui.boxes, id, toggle);
    name_of(ui, id, name);
    ui.pop();
    return ui.signal(id);
}

Anchor menu_button(Ui& ui, std::string_view key, std::string_view name, const SharedIcon& icon,
                   PressState toggle, Id popup) {
    // Read before the press is handled below, so a popup opened by this call lights the button
    // from the next frame on.
    const bool open = ui.popup(popup) != nullptr;
    const bool active = open || toggle == PressState::Pressed;
    BoxSpec spec = fixed(32, 22);
    spec.flags = POINTER;
    spec.radius = 4;
    spec.role = widgets::role::BUTTON;
    spec.fill = active ? std::optional(ui.theme.hover()) : resting(ui);
    spec.fill_target = ui.theme.hover();
    const Id id = ui.open(key, std::move(spec));
    opens(ui, id, popup);
    press_state(ui.boxes, id, toggle);
    name_of(ui, id, name);
    icon_box(ui, "icon", 22, icon, ui.theme.text);
    icon_box(ui, "arrow", 10, lasting(ARROW_ICON), ui.theme.muted);
    const theme::MenuStyle style = ui.theme.menu();
    BoxSpec anchor = fixed(32, 22);
    anchor.flags = DETACHED;
    // Moves the anchor left by the menu's own paddings, less 3. With a padding of 4 and a row
    // padding of 8 the offset is 3 - 12 = -9.
    anchor.offset = Point{3 - (style.padding + style.row_padding), 0};
    const Id under = ui.open("menu", std::move(anchor));
    ui.pop();
    ui.pop();
    // The menu opens on press. While it is open a pointer press on the button never reaches it:
    // the press outside the menu closes the menu, and window boxes take no press under a popup.
    if (ui.signal(id).pressed) ui.open_popup(popup);
    // The anchor names the shifted inner box, not the button.
    return Anchor{Anchor::Below, under};
}

Signal split_button(Ui& ui, std::string_view key, std::string_view label, const SharedIcon& icon,
                    std::optional<Colour> swatch, PressState toggle, Id popup) {
    // The ids are worked out before the boxes are opened, because the animations need to know
    // which half is hovered. They derive from the current box, so the parent must be open at the
    // call.
    const Id v = Id::child(ui.current(), key);
    const Id main = Id::child(v, "button");
    const Id arrow = Id::child(v, "menu");
    const float d = ui.animate(Id::child(v, "lit"),
                               toggle == PressState::Pressed || ui.hovered == main ? 1.0f : 0.0f);
    // The ring follows the arrow half and stays up while the popup is open; the fill above follows
    // the main half.
    const float e = ui.animate(Id::child(v, "ring"),
                               ui.hovered == arrow || ui.popup(popup) ? 1.0f : 0.0f);

    BoxSpec outer;
    outer.width = Size::children();
    outer.height = Size::fixed(22);
    ui.open_as(v, std::move(outer));

    BoxSpec button = fixed(22, 22);
    button.flags = POINTER | CLIP;
    button.role = widgets::role::BUTTON;
    ui.open_as(main, std::move(button));
    press_state(ui.boxes, main, toggle);
    if (!label.empty()) widgets::a11y::label(ui, main, label);
    // The face is 26 wide in a clipped button of 22. Its right corners, with their radius of 4,
    // fall in the cut-off strip, so the side towards the arrow stays straight.
    BoxSpec face = fixed(26, 22);
    face.flags = DETACHED;
    face.radius = 4;
    // At zero the fill goes back to the resting tint instead of a hover colour with no alpha.
    face.fill = d > 0 ? std::optional(faded(ui.theme.hover(), d)) : resting(ui);
    ui.leaf("face", std::move(face));
    BoxSpec glyph = fixed(22, 22);
    glyph.shared_icon = icon;
    glyph.icon_colour = ui.theme.text;
    glyph.centred = true;
    ui.open("icon", std::move(glyph));
    if (swatch) ui.mark(Rect{3, 16, 19, 19}, *swatch, 0);
    ui.pop();
    ui.pop();

    BoxSpec drop = fixed(10, 22);
    drop.flags = POINTER;
    drop.role = widgets::role::BUTTON;
    drop.shared_icon = lasting(ARROW_ICON);
    drop.icon_colour = ui.theme.muted;
    drop.centred = true;
    ui.open_as(arrow, std::move(drop));
    opens(ui, arrow, popup);
    // Sets the arrow's name apart from the main half's: "Font" gives "Font Options".
    widgets::a11y::label(ui, arrow, std::string(label) + " Options");
    ui.pop();
    if (ui.signal(arrow).pressed) ui.open_popup(popup);

    // Spans both halves, 22 + 10, and is detached so that it does not widen the row.
    BoxSpec ring = fixed(32, 22);
    ring.flags = DETACHED;
    ring.radius = 4;
    if (e > 0) ring.border = faded(ui.theme.hover(), e);
    ui.leaf("ring", std::move(ring));
    ui.pop();
    // The arrow's press has been dealt with above, so the caller sees the main half's signal
    // alone.
    return ui.signal(main);
}

void combo(Ui& ui, std::string_view key, std::string_view label, std::string_view value,
           float width, Id popup, bool enabled) {
    // A disabled combo keeps its size, label and value; it is dimmed, loses its pointer flag and
    // hover border, and its node is marked disabled.
    const float alpha = enabled ? 1.0f : 0.35f;
    BoxSpec spec = fixed(width, 22);
    spec.padding = Point{8, 0};
    spec.radius = 4;
    spec.role = widgets::role::COMBO_BOX;
    spec.fill = ui.theme.background;
    spec.border = faded(ui.theme.border, alpha);
    if (enabled) spec.border_target = ui.theme.accent;
    spec.flags = enabled ? POINTER : 0;
    const Id id = ui.open(key, std::move(spec));
    opens(ui, id, popup);
    if (access::Node* node = widgets::a11y::node(ui, id)) {
        node->label = std::string(label);
        node->value = std::string(value);
        if (!enabled) node->disabled = true;
    }
    BoxSpec text;
    // The text takes the width that the arrow leaves.
    text.width = Size::share(1);
    text.height = Size::fixed(22);
    text.text = std::string(value);
    text.text_colour = faded(ui.theme.text, alpha);
    ui.leaf("text", std::move(text));
    icon_box(ui, "arrow", 12, lasting(ARROW_ICON), faded(ui.theme.muted, alpha));
    ui.pop();
    if (enabled && ui.signal(id).pressed) ui.open_popup(popup);
}

void unavailable(Ui& ui, std::string_view key, std::string_view name, const SharedIcon& icon,
                 const Colour& icon_colour, bool arrow) {
    // Comes to the same width as the live controls, 22 for a plain button or 22 + 10 with an
    // arrow, so swapping one for the other does not move its neighbours. It has no pointer flag
    // and returns no signal.
    BoxSpec row;
    row.width = Size::children();
    row.height = Size::fixed(22);
    row.role = widgets::role::BUTTON;
    const Id id = ui.open(key, std::move(row));
    if (access::Node* node = widgets::a11y::node(ui, id)) {
        if (!name.empty()) node->label = std::string(name);
        node->disabled = true;
        // Still announced as having a popup, even though it cannot be opened now.
        if (arrow) node->has_popup = true;
    }
    icon_box(ui, "icon", 22, icon, faded(icon_colour, 0.35f));
    if (arrow) icon_box(ui, "arrow", 10, lasting(ARROW_ICON), faded(ui.theme.muted, 0.35f));
    ui.pop();
}

void unread_dot(Ui& ui, Point position) {
    BoxSpec dot = fixed(6, 6);
    dot.flags = DETACHED;
    dot.offset = position;
    // Half the side, which makes the square a circle.
    dot.radius = 3;
    dot.fill = ui.theme.accent;
    ui.leaf("unread", std::move(dot));
}

}  // namespace ui::shell
