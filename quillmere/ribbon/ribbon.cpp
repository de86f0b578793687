// The ribbon's frame: the status table, the pending invocation, group boxes with their fold
// ranks, and the shared controls `tool`, `dropdown` and `divider`.

#include "quillmere/ribbon/ribbon.hpp"

#include <algorithm>

#include "quillmere/commands/keymap.hpp"
#include "quillmere/commands/table.hpp"
#include "ui/access/access.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/popup/pickers.hpp"
#include "ui/popup/popup.hpp"
#include "ui/shell/controls.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using commands::Id;
using ui::shell::PressState;

// Controls here draw themselves from per-frame status rows and return a clicked command as an
// Invocation, which they never store in the ribbon themselves. KeptStatus rebuilds the StatusTable
// only when its inputs differ, and controls then look their command up by id. Checked state
// travels as 0, 1 or 2 and becomes a PressState or a menu check mark when drawn. A dropdown lays
// out its head first, builds menu rows only while its popup is open, and lets a chosen row win
// over a click on the head. open_group and open_form leave their box open, so the caller must pop
// it.
std::uint8_t checked_of(const Status& status) {
    if (!status.checked) return 2;
    return *status.checked ? 1 : 0;
}

// Any value but 0 or 1 becomes None, which keeps a plain command apart from a toggle that is
// merely off.
PressState press_of(std::uint8_t checked) {
    switch (checked) {
        case 0:
            return PressState::NotPressed;
        case 1:
            return PressState::Pressed;
        default:
            return PressState::None;
    }
}

// Scales alpha and leaves the other channels alone; `by` may be above 1, as open_group uses it to
// make a colour more opaque.
ui::Colour faded(ui::Colour colour, float by) {
    colour[3] *= by;
    return colour;
}

// Tags are answered before the command table is asked, with an empty label. Callers that show a
// tag take its text from `ribbon.tags` instead.
std::string label_of(Id id) {
    if (id.kind == commands::Kind::Tag) return {};
    return std::string(commands::command(id).label);
}

// Has static lifetime because boxes keep sharing an icon after the frame ends; a local blank icon
// would dangle.
const Icon NO_ICON;

ui::SharedIcon icon_or_none(Id id) {
    const Icon* icon = artwork(id);
    return ui::lasting(icon ? *icon : NO_ICON);
}

}  // namespace

// The push order is a contract with `lookup`, which computes a row's place from it: with 40
// commands, tag 2 must sit at index 42.
StatusTable StatusTable::build(std::size_t tags, const std::function<Status(const Choice&)>& ask) {
    StatusTable table;
    table.rows.reserve(commands::COMMANDS.size() + tags);
    const auto add = [&](Id id) {
        const Status status = ask(Choice::of(id));
        table.rows.push_back(StatusRow{id, status.enabled, checked_of(status)});
    };
    for (const commands::Command& row : commands::COMMANDS) add(row.id);
    for (std::size_t i = 0; i < tags; ++i) add(Id::tag(static_cast<std::uint32_t>(i)));
    return table;
}

// The reference returned is to the kept member, so a later rebuild changes what it shows.
const StatusTable& KeptStatus::follow(const StatusConditions& now,
                                      const canvas::editor::format::FormatState& now_format,
                                      std::size_t now_tags) {
    // Without the `builds` test, a first call whose inputs equal the default-constructed members
    // would return the empty table.
    if (builds > 0 && now == conditions && now_tags == tags && now_format == format) return table;
    // The inputs are stored before the build because the callback reads the members, not the
    // arguments.
    conditions = now;
    format = now_format;
    tags = now_tags;
    table = StatusTable::build(tags, [&](const Choice& choice) {
        return status_under(choice, format, conditions);
    });
    ++builds;
    return table;
}

StatusRow StatusTable::lookup(Id id) const {
    // A built table holds the command rows in table order, then the tags in order: the row's
    // place is known. A table made otherwise is searched.
    const std::optional<std::size_t> at =
        id.kind == commands::Kind::Tag
            ? std::optional(commands::COMMANDS.size() + static_cast<std::size_t>(id.number))
            : commands::row_of(id);
    // The computed place counts only if the row there carries the same id; otherwise the search
    // below decides.
    if (at && *at < rows.size() && rows[*at].id == id) return rows[*at];
    for (const StatusRow& row : rows) {
        if (row.id == id) return row;
    }
    // A tag index past the built count ends here: with 3 tags, tag 5 has no row and is shown as
    // disabled instead of failing.
    return StatusRow{id, false, 2};
}

// Hangs from the root id and not from the current box, so a submenu row and a ribbon control that
// use the same key reach the same popup.
ui::Id popup_of(std::string_view key) {
    return ui::Id::child(ui::Id{0}, std::pair<std::string_view, std::string_view>("popup", key));
}

// `divider` and `open_group` both ask this, so a group gets either a tile or a dividing line, not
// both.
bool tiled(const ui::theme::Theme& theme) {
    // The opaque window and the default older chrome draw no tiles; "tint-tiles" does.
    return theme.tint[3] > 0 && !theme.default_chrome;
}

// The two states are built differently: an enabled tool carries its icon on the button box, a
// disabled one gets no pointer flag and holds a faded icon in a child leaf.
std::optional<Invocation> tool(Ribbon& ribbon, Id id, bool enabled, std::uint8_t checked) {
    ui::Ui& ui = ribbon.ui;
    const ui::theme::Theme& theme = ribbon.theme;
    const std::optional<std::size_t> row = commands::row_of(id);
    const Icon* icon = artwork(id);
    const std::string label = label_of(id);

    ui::BoxSpec spec;
    spec.width = ui::Size::fixed(22);
    spec.height = ui::Size::fixed(22);
    spec.radius = 4;
    spec.centred = true;
    spec.role = ui::widgets::role::BUTTON;
    if (enabled) {
        spec.flags = ui::POINTER;
        if (icon) spec.shared_icon = ui::lasting(*icon);
        spec.icon_colour = theme.text;
        // A checked tool rests on the same colour it would take under the pointer, so hovering
        // does not change its fill.
        if (checked == 1) {
            spec.fill = theme.hover();
        } else if (theme.tint[3] > 0) {
            spec.fill = theme.tint;
        }
        spec.fill_target = theme.hover();
    }
    // An id without a table row falls back to the fixed key "tool", so two such tools under one
    // parent would share a key.
    const ui::Id box = row ? ui.open(static_cast<std::uint64_t>(*row), std::move(spec))
                           : ui.open("tool", std::move(spec));
    if (enabled) {
        ui::shell::press_state(ui.boxes, box, press_of(checked));
    } else {
        ui::BoxSpec dim;
        dim.width = ui::Size::fixed(22);
        dim.height = ui::Size::fixed(22);
        dim.centred = true;
        if (icon) dim.shared_icon = ui::lasting(*icon);
        dim.icon_colour = faded(theme.text, 0.35f);
        (void)ui.leaf("icon", std::move(dim));
        if (ui::access::Node* node = ui::widgets::a11y::node(ui, box)) node->disabled = true;
    }
    if (!label.empty()) ui::widgets::a11y::label(ui, box, label);
    ui.pop();
    ui::popup::tooltip_below(ui, std::nullopt, label, commands::shortcut(id), std::nullopt);
    // `enabled` is tested as well as the signal, so a disabled tool never yields an invocation.
    if (enabled && ui.signal(box).clicked) return Choice::of(id);
    return std::nullopt;
}

std::optional<Invocation> tool(Ribbon& ribbon, Id id) {
    const StatusRow row = ribbon.status.lookup(id);
    return tool(ribbon, id, row.enabled, row.checked);
}

// Only the main part's click becomes a result; `popup` is handed to the split button, and laying
// out its contents is left to the caller.
std::optional<Invocation> split(Ribbon& ribbon, std::string_view key, Id id,
                                std::optional<ui::Colour> bar, ui::Id popup) {
    ui::Ui& ui = ribbon.ui;
    const std::string label = label_of(id);
    const ui::SharedIcon icon = icon_or_none(id);
    const StatusRow row = ribbon.status.lookup(id);
    std::optional<Invocation> result;
    if (row.enabled) {
        const ui::Signal main =
            ui::shell::split_button(ui, key, label, icon, bar, press_of(row.checked), popup);
        if (main.clicked) result = Choice::of(id);
    } else {
        ui::shell::unavailable(ui, key, label, icon, ribbon.theme.text, true);
        // The command may become disabled while its popup is open; the popup is closed because the
        // control that opened it is no longer drawn.
        if (ui.popup(popup)) ui.close_popup(popup);
    }
    ui::popup::tooltip_below(ui, std::nullopt, label, commands::shortcut(id), std::nullopt);
    return result;
}

// Pressing this control runs no command. The return value tells the caller whether to lay out the
// popup this frame.
bool menu_tool(Ribbon& ribbon, std::string_view key, Id id, ui::Id popup) {
    ui::Ui& ui = ribbon.ui;
    const std::string label = label_of(id);
    const ui::SharedIcon icon = icon_or_none(id);
    const bool enabled = ribbon.status.lookup(id).enabled;
    if (enabled) {
        (void)ui::shell::menu_button(ui, key, label, icon, PressState::None, popup);
    } else {
        ui::shell::unavailable(ui, key, label, icon, ribbon.theme.text, true);
        if (ui.popup(popup)) ui.close_popup(popup);
    }
    ui::popup::tooltip_below(ui, std::nullopt, label, commands::shortcut(id), std::nullopt);
    return enabled;
}

// The opener row is tried first because the same popup can be opened from a menu, where hanging it
// below a ribbon control would detach it from its row.
ui::Anchor anchor_for(ui::Ui& ui, ui::Id popup, ui::Id full_control, ui::Id folded_menu) {
    if (const ui::PopupEntry* entry = ui.popup(popup); entry && entry->opener_row) {
        return ui::Anchor{ui::Anchor::Side, *entry->opener_row};
    }
    const std::optional<ui::Rect> laid = ui.laid_out(full_control);
    // A control that was never laid out, or was laid out with no width, counts as hidden: x from
    // 120 to 120 picks the folded menu, 120 to 142 the full control.
    const bool shown = laid && laid->x1 > laid->x0;
    return ui::Anchor{ui::Anchor::Below, shown ? full_control : folded_menu};
}

std::string submenu_label(Id id, std::span<const Entry> entries, std::optional<Id> head) {
    std::string label = label_of(id);
    // Only Command entries are matched, so the submenu's own entry, which has the same id, does
    // not trigger the suffix. An empty `head` equals no id.
    const bool beside =
        head == id || std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.kind == Entry::Kind::Command && e.id == id;
        });
    if (beside) label += " Options";
    return label;
}

// Works in three steps: sum up the entries, lay out the head, then run the menu if its popup is
// open. The box opened for the head is popped before the menu is handled.
std::optional<Invocation> dropdown(Ribbon& ribbon, std::string_view key, const Head& head,
                                   std::span<const Entry> entries) {
    ui::Ui& ui = ribbon.ui;
    const ui::theme::Theme& theme = ribbon.theme;
    const StatusTable& status = ribbon.status;

    bool enabled = false;
    bool any_checked = false;
    // One enabled entry is enough to keep an icon, toggle or text head usable. Submenu rows count
    // towards `enabled` but not towards `any_checked`, as their command's check mark is not shown
    // in this menu.
    for (const Entry& entry : entries) {
        if (entry.kind == Entry::Kind::Separator) continue;
        const StatusRow row = status.lookup(entry.id);
        enabled |= row.enabled;
        any_checked |= entry.kind != Entry::Kind::Submenu && row.checked == 1;
    }

    ui::BoxSpec outer;
    outer.width = ui::Size::children();
    outer.height = ui::Size::fixed(22);
    const ui::Id box = ui.open(key, std::move(outer));
    // Derived from this dropdown's box, so dropdowns with different keys have separate popups.
    const ui::Id popup = ui::Id::child(box, "popup");
    ui::Anchor anchor{ui::Anchor::Below, box};
    std::optional<Invocation> result;
    bool can_open = true;

    switch (head.kind) {
        case Head::Kind::Command:
        case Head::Kind::Tag: {
            const Id id = head.kind == Head::Kind::Command ? head.id : Id::tag(head.tag);
            const StatusRow row = status.lookup(id);
            // A tag index past the ribbon's list gives null, and the label then falls back to an
            // empty one.
            const TagLook* tag = head.kind == Head::Kind::Tag && head.tag < ribbon.tags.size()
                                     ? &ribbon.tags[head.tag]
                                     : nullptr;
            const std::string label = tag ? tag->label : label_of(id);
            const ui::SharedIcon icon = tag && tag->art ? ui::lasting(*tag->art) : icon_or_none(id);
            if (row.enabled) {
                // Only 1 shows as pressed; 0 and 2 both become NotPressed here, whereas `split`
                // passes 2 on as None.
                const ui::Signal main = ui::shell::split_button(
                    ui, "head", label, icon, std::nullopt,
                    row.checked == 1 ? PressState::Pressed : PressState::NotPressed, popup);
                ui::popup::tooltip_below(ui, std::nullopt, label, commands::shortcut(id),
                                         std::nullopt);
                if (main.clicked) result = Choice::of(id);
            } else {
                // A disabled head command must not block the other rows, so the head becomes a
                // plain menu button and `can_open` stays true.
                anchor = ui::shell::menu_button(ui, "head", label, icon, PressState::None, popup);
            }
            break;
        }
        case Head::Kind::IconMenu:
        case Head::Kind::ToggleMenu: {
            const ui::SharedIcon head_icon = ui::lasting(head.icon ? *head.icon : NO_ICON);
            if (enabled) {
                // A toggle head reflects its rows: it is pressed when at least one of them is
                // checked.
                const PressState pressed =
                    head.kind == Head::Kind::ToggleMenu
                        ? (any_checked ? PressState::Pressed : PressState::NotPressed)
                        : PressState::None;
                anchor = ui::shell::menu_button(ui, "head", head.label, head_icon, pressed, popup);
            } else {
                ui::shell::unavailable(ui, "head", head.label, head_icon, theme.text, true);
                can_open = false;
            }
            break;
        }
        case Head::Kind::TextMenu: {
            ui::BoxSpec button;
            button.width = ui::Size::content();
            button.height = ui::Size::fixed(22);
            button.padding = ui::Point{6, 0};
            button.radius = 4;
            button.role = ui::widgets::role::BUTTON;
            button.text = head.label;
            button.text_colour = enabled ? theme.text : faded(theme.text, 0.35f);
            if (enabled) {
                button.flags = ui::POINTER;
                button.fill_target = theme.hover();
            }
            const ui::Id id = ui.open("head", std::move(button));
            ui::shell::opens(ui, id, popup);
            if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) {
                node->label = head.label;
                if (!enabled) node->disabled = true;
            }
            ui.pop();
            // The text head is a hand-made box, so it opens the popup itself; the other heads pass
            // the popup id to a shell control.
            if (enabled && ui.signal(id).clicked) ui.open_popup(popup);
            can_open = enabled;
            break;
        }
    }
    ui.pop();  // the dropdown's box

    // Closes a popup left open from when the head was usable. `result` is still empty here, since
    // only command and tag heads set it and those leave `can_open` true.
    if (!can_open) {
        if (ui.popup(popup)) ui.close_popup(popup);
        return result;
    }
    if (!ui.popup(popup)) return result;

    // The rows, and for each the entry it stands for.
    std::vector<ui::popup::Item> items;
    // Separators make no item, so item and entry indices drift apart: for A, separator, B this
    // holds 0 and 2, and choosing item 1 leads to entry 2.
    std::vector<std::size_t> entry_of;
    const std::optional<Id> head_id =
        head.kind == Head::Kind::Command ? std::optional(head.id) : std::nullopt;
    // Remembers a separator until the next row. Several in a row therefore draw one rule, and one
    // at the end draws none.
    bool rule = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.kind == Entry::Kind::Separator) {
            rule = true;
            continue;
        }
        const StatusRow row = status.lookup(entry.id);
        ui::popup::Item item;
        item.rule_before = rule;
        rule = false;
        item.disabled = !row.enabled;
        switch (entry.kind) {
            case Entry::Kind::Command:
                item.label = label_of(entry.id);
                if (const Icon* icon = artwork(entry.id)) item.icon = *icon;
                item.shortcut = commands::shortcut(entry.id);
                break;
            case Entry::Kind::Submenu:
                item.label = submenu_label(entry.id, entries, head_id);
                if (const Icon* icon = artwork(entry.id)) item.icon = *icon;
                item.submenu = true;
                break;
            case Entry::Kind::Tag:
                // An index past the tag list leaves the label, icon and colours unset, but the row
                // is still added so that indices stay in step.
                if (entry.tag < ribbon.tags.size()) {
                    const TagLook& tag = ribbon.tags[entry.tag];
                    item.label = tag.label;
                    if (tag.art) item.icon = *tag.art;
                    item.text_colour = tag.font_colour;
                    item.swatch = tag.highlight;
                }
                item.shortcut = commands::shortcut(entry.id);
                break;
            case Entry::Kind::Separator:
                break;
        }
        // A row that is no toggle keeps the item's default check state, and so does a submenu row
        // even when its command is checked.
        if (entry.kind != Entry::Kind::Submenu && row.checked != 2) {
            item.checked =
                row.checked == 1 ? ui::popup::Checked::Checked : ui::popup::Checked::Unchecked;
        }
        items.push_back(std::move(item));
        entry_of.push_back(i);
    }

    const auto chosen = ui::popup::menu(ui, popup, anchor, items, std::nullopt);
    // Takes the same `items` as the menu, so the index given to the callback maps back through
    // `entry_of`. Rows without a submenu answer none.
    ui::popup::submenus(ui, popup, items, [&](std::size_t item) -> std::optional<ui::Id> {
        const Entry& entry = entries[entry_of[item]];
        if (entry.kind != Entry::Kind::Submenu) return std::nullopt;
        return popup_of(entry.submenu);
    });
    // The index is checked before use. A command or tag row returns at once and so replaces a head
    // click from this frame; a submenu row only falls through to `result`.
    if (chosen && chosen->second < entry_of.size()) {
        const Entry& entry = entries[entry_of[chosen->second]];
        if (entry.kind == Entry::Kind::Command || entry.kind == Entry::Kind::Tag) {
            return Choice::of(entry.id);
        }
    }
    return result;
}

void divider(Ribbon& ribbon) {
    if (tiled(ribbon.theme)) return;
    ui::BoxSpec spec;
    spec.width = ui::Size::fixed(6);
    spec.height = ui::Size::fixed(22);
    (void)ribbon.ui.open("divider", std::move(spec));
    ribbon.ui.mark(ui::Rect{2.5f, 4, 3.5f, 18}, ribbon.theme.border, 0);
    ribbon.ui.pop();
}

// Returns with the box open, so what the caller adds next lands inside it. The gap and fold rank
// apply in both looks; padding, radius, fill and border only when tiled.
ui::Id open_group(Ribbon& ribbon, std::string_view key, std::optional<std::uint32_t> rank) {
    const ui::theme::Theme& theme = ribbon.theme;
    ui::BoxSpec spec;
    spec.width = ui::Size::children();
    spec.height = ui::Size::children();
    spec.gap = 2;
    spec.fold = rank;
    if (tiled(theme)) {
        const float opacity = theme.tint[3];
        spec.padding = ui::Point{4, 3};
        spec.radius = 6;
        spec.fill = theme.tint;
        // `faded` multiplies, so the wanted alpha is divided by the present one: 0.5 gives a
        // factor of 1.2 and ends at 0.6, while 0.95 is capped at 1. `tiled` has already ruled out
        // an opacity of zero, which the division relies on.
        if (opacity < 1)
            spec.gradient_end = faded(theme.tint, std::min(opacity + 0.1f, 1.0f) / opacity);
        spec.border = theme.border;
    }
    return ribbon.ui.open(key, std::move(spec));
}

// Sets no fill, border or padding, so a form inside a tiled group does not draw a second tile. The
// caller pops it before opening the next form.
void open_form(Ribbon& ribbon, std::string_view key) {
    ui::BoxSpec spec;
    spec.width = ui::Size::children();
    spec.height = ui::Size::children();
    spec.gap = 2;
    (void)ribbon.ui.open(key, std::move(spec));
}

}  // namespace quillmere
