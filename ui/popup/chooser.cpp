/*
 * Builds a popup with an optional filter field and a list of rows anew each frame, and reports the
 * row the user picks. menu() sizes a single list of items and hands it to choose(), which takes
 * the keys, builds the field, picks the mode, matches the rows and lays out the list. Between
 * frames the filter text and highlight live in the popup's entry, and the list's own state under
 * the "rows" child id. choose() writes back what it took unless it closes the popup, and
 * open_with() prepares the same state before the first frame.
 */
#include "ui/popup/chooser.hpp"

#include <algorithm>
#include <cmath>

#include "base/invariant/invariant.hpp"
#include "ui/list/list.hpp"
#include "ui/popup/matcher.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"

namespace ui::popup {

namespace {

// choose() acts on Enter itself; whatever it receives of this set is also handed to the list.
constexpr NamedKey KEYS[] = {NamedKey::ArrowUp,  NamedKey::ArrowDown, NamedKey::PageUp,
                             NamedKey::PageDown, NamedKey::Home,      NamedKey::End,
                             NamedKey::Enter};

float width_of(Ui& ui, std::string_view text, float size, bool strong,
               const std::optional<std::string>& family = std::nullopt) {
    return ui.texts.styled(text, size, strong, false, family, ui.frame)->width();
}

// The room a popup may grow to: the window's height less a margin of 16.
float room(const Ui& ui, float less) {
    // Without a fixed root height the result is negative, and choose() then raises its limit to
    // one row. A window of 800 with less = 30 leaves 754.
    const BoxSpec& root = ui.boxes.front().spec;
    return (root.height.rule == Size::Fixed ? root.height.value : 0.0f) - 16 - less;
}

}  // namespace

// The widest badge with label and the widest shortcut are found separately, since they may come
// from different rows. A label of 60 and a shortcut of 30 give 60 + 18 + 30 = 108, an icon makes
// it 130, and the paddings are then added for both sides.
float menu_width(Ui& ui, const std::vector<Item>& items, bool placeholder) {
    const theme::MenuStyle style = ui.theme.menu();
    const float f = ui.theme.text_size;
    float text = 0, shortcut = 0;
    bool icons = false;
    for (const Item& item : items) {
        const float badge =
            item.badge ? width_of(ui, *item.badge, std::round(0.7f * f), false) + 8 + 6 : 0.0f;
        const float label = width_of(ui, item.label, style.font_size, false, item.family);
        // A submenu's arrow takes the place of the shortcut, so a shortcut set on such an item
        // adds no width.
        const std::string_view tail = item.submenu ? std::string_view("\u203A") : item.shortcut;
        const float s = tail.empty() ? 0.0f : width_of(ui, tail, style.font_size, false);
        text = std::max(text, badge + label + (item.swatch ? 4.0f : 0.0f));
        shortcut = std::max(shortcut, s);
        // One icon or tick widens the menu for all its rows. This is the same test that sets
        // icon_column in matches().
        icons |= item.icon.has_value() || item.checked == Checked::Checked;
    }
    float inner = text + (shortcut > 0 ? 18 + shortcut : 0.0f);
    if (icons) inner += 22;
    const float space = room(ui, placeholder ? 26 + style.padding : 0.0f);
    if (space < static_cast<float>(items.size()) * style.row_height) inner += 12;
    return std::max(2 * (style.padding + style.row_padding) + inner, 140.0f);
}

std::optional<Choice> menu(Ui& ui, Id popup, Anchor anchor, const std::vector<Item>& items,
                           std::optional<std::string_view> placeholder) {
    if (!ui.popup(popup)) {
        ui.lists.erase(Id::child(popup, "rows"));  // a closed menu opens again at the top
        return std::nullopt;
    }
    const float width = menu_width(ui, items, placeholder.has_value());
    // The items are copied for the length of this call. The returned Choice holds only indices, so
    // it applies to the caller's `items`, with mode index 0.
    const Mode mode{"", items};
    return choose(ui, popup, widgets::role::MENU, anchor, std::span(&mode, 1), placeholder, width,
                  ui.theme.menu().row_height);
}

std::optional<Choice> choose(Ui& ui, Id popup, std::uint8_t role, Anchor anchor,
                             std::span<const Mode> modes,
                             std::optional<std::string_view> placeholder, float width,
                             float row_height) {
    // The entry is dereferenced without a check just below, so a closed popup must stop here.
    quillmere_invariant(ui.popup(popup) != nullptr, "the popup is open");
    // 1. The filter field takes the focus the popup was given.
    const Id filter = Id::child(popup, "filter");
    if (placeholder && ui.focused == popup) ui.focused = filter;
    // 2.
    const Id ids[] = {popup, filter};
    // Both ids are needed: the focus moves to the filter only when there is a placeholder, and
    // otherwise stays on the popup.
    const std::vector<NamedKey> keys = navigation(ui, ids, KEYS);
    // 3.
    const Id rows_id = Id::child(popup, "rows");
    // Filter and highlight are worked on as locals and put back at the end, so any new return that
    // leaves the popup open must go through that write-back too.
    std::string text = std::move(ui.popup(popup)->filter);
    ui.popup(popup)->filter.clear();
    std::optional<std::size_t> highlighted = ui.popup(popup)->highlighted;
    const theme::MenuStyle style = ui.theme.menu();
    // 4.
    surface(ui, popup, role, anchor, width);
    // 5.
    if (placeholder) {
        const std::string before = text;
        BoxSpec spec;
        spec.width = Size::share(1);
        spec.height = Size::fixed(26);
        spec.padding = Point{8, 0};
        spec.radius = 4;
        spec.fill = ui.theme.background;
        spec.border = ui.theme.accent;
        spec.role = widgets::role::SEARCH_INPUT;
        if (anchor.kind == Anchor::Over) spec.flags = OVERLAY;
        widgets::field(ui, filter, text, *placeholder, std::move(spec), false);
        // An edit changes the rows, so the old highlight and list state no longer fit;
        // first_highlight() picks a new item below.
        if (text != before) {
            highlighted.reset();
            ui.lists.erase(rows_id);
        }
    }
    // 6.
    std::size_t mode_index = modes.size();
    // The first fitting prefix wins, and an empty prefix fits any text, so it has to come last.
    // With ">" and "", the text ">open" gives mode 0 and the query "open", while "open" gives mode
    // 1.
    for (std::size_t m = 0; m < modes.size(); ++m)
        if (std::string_view(text).starts_with(modes[m].prefix)) {
            mode_index = m;
            break;
        }
    quillmere_invariant(mode_index < modes.size(), "a mode takes any query");
    const Mode& mode = modes[mode_index];
    // A view into `text`, which may therefore be moved away only after the last use of the query.
    const std::string_view query = std::string_view(text).substr(mode.prefix.size());
    // 7.
    if (role == widgets::role::DIALOG)
        widgets::a11y::label(ui, popup, placeholder ? *placeholder : std::string_view());
    // 8 to 10.
    std::vector<std::size_t> rows = MATCHER.rows(mode.items, query);
    // Qualified because the new variable already hides the function of the same name in its own
    // initialiser.
    const Matches matches = popup::matches(mode.items, std::move(rows), query.empty(),
                                           style.rule_height);
    // 11.
    if (!highlighted) highlighted = first_highlight(matches);

    std::optional<Choice> result;
    bool close = false;
    const bool enter = std::find(keys.begin(), keys.end(), NamedKey::Enter) != keys.end();
    bool activated_row = false;
    if (!matches.rows.empty()) {
        // The rows' box: a menu takes the room left, any other chooser at most twelve rows of it.
        const float space = room(ui, placeholder ? style.padding + 26 : 0.0f);
        float limit = role == widgets::role::MENU ? space : std::min(12 * row_height, space);
        // At least one row is shown even in a tiny window. With rows of 24 and a room of 200, a
        // dialog's limit is min(288, 200) = 200, and five rows without rules take only 120 of it.
        limit = std::max(limit, row_height);
        BoxSpec box;
        box.width = Size::share(1);
        box.height = Size::fixed(std::min(static_cast<float>(matches.height(row_height)), limit));
        box.fill = style.background;
        if (role == widgets::role::DIALOG) box.role = widgets::role::LIST_BOX;
        // The rows themselves.
        const list::Activated pointer = list::list(ui, rows_id, std::move(box), matches, keys,
                                                   row_height, true, highlighted, style, role);
        // The highlighted row is the active descendant of the popup and of the filter field.
        const std::optional<std::size_t> hr =
            highlighted ? matches.row_of(*highlighted) : std::nullopt;
        // The id comes from the item index, not the row, so an item keeps its id while filtering
        // moves it.
        const std::optional<Id> active =
            hr ? std::optional(Id::child(rows_id, std::uint64_t{*highlighted})) : std::nullopt;
        popup::highlighted(ui.boxes, popup, active);
        if (placeholder)
            if (access::Node* node = widgets::a11y::node(ui, filter))
                node->active_descendant = active;
        // A click, or Enter on a selectable highlighted row, chooses it.
        std::optional<std::size_t> row;
        // A click wins over Enter in the same frame. Enter on a disabled item or a heading chooses
        // nothing.
        if (pointer.activated)
            row = pointer.row;
        else if (enter && hr && matches.item_of_row(hr.value_or(0)).selectable())
            row = hr;
        ui.pop();
        if (row) {
            activated_row = true;
            const std::size_t item = matches.rows[*row];
            // A submenu item is no choice: it arms the entry's timer and the popup stays open.
            // activated_row is already set, so the Enter rule further down does not close the
            // menu.
            if (mode.items[item].submenu) {
                if (PopupEntry* entry = ui.popup(popup))
                    entry->submenu = SubmenuTimer{SubmenuTimer::Armed, item, ui.now};
            } else {
                close = true;
                result = Choice{mode_index, item};
            }
        }
    } else {
        // 13.
        BoxSpec empty;
        empty.text = "No matches";
        empty.width = Size::share(1);
        empty.height = Size::fixed(row_height);
        empty.padding = Point{8, 0};
        empty.font_size = style.font_size;
        empty.text_colour = style.dim_text;
        ui.leaf("empty", std::move(empty));
        ui.pop();
    }
    // 14.
    if (role == widgets::role::MENU && !query.empty() && enter && !activated_row) close = true;
    if (close) {
        ui.close_popup(popup);
        ui.lists.erase(rows_id);
        return result;
    }
    // 15.
    if (PopupEntry* entry = ui.popup(popup)) {
        entry->filter = std::move(text);
        entry->highlighted = highlighted;
    }
    return std::nullopt;
}

// The popup must be opened first, as its entry is filled right after. The "filter" child id has to
// be the one choose() uses. Both ends of the request are the text's length in bytes, so ">" gives
// (1, 1), an empty selection after it.
void open_with(Ui& ui, Id popup, std::string_view text) {
    ui.open_popup(popup);
    PopupEntry* entry = ui.popup(popup);
    quillmere_invariant(entry != nullptr, "the popup is open");
    entry->filter = std::string(text);
    entry->highlighted.reset();
    ui.state(Id::child(popup, "filter")).field.request =
        std::pair<std::size_t, std::size_t>{text.size(), text.size()};
}

}  // namespace ui::popup
