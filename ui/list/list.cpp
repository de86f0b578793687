/*
 * Runs a list through one frame, using two kinds of index: a row is a position in the current
 * `Matches`, an item is the number stored in `m.rows`. The highlight and the kept `State` hold
 * items, since these still mean the same entry after the rows change, and `row_of` turns them back
 * into rows. `list` takes the `State` out of `ui.lists`, anchors the scroll, then applies wheel,
 * pointer and keys in that order. It next eases the scroll, lays out the rows in view and stores
 * the `State` again. The tops recorded in `shown` feed the next frame's pointer pass and
 * anchoring.
 */
#include "ui/list/list.hpp"

#include <algorithm>
#include <cmath>

#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"
#include "ui/widgets/scrollbar.hpp"

namespace ui::list {

namespace {

using popup::Matches;

// The check mark of a checked row, drawn in the icon colour.
const std::string CHECK_MARK =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M3.75 8.5L6.5 11.25L12.25 5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>)";

bool selectable(const Matches& m, std::size_t row) {
    return m.item_of_row(row).selectable();
}

// A `start` past the last row gives nullopt, which is how ArrowDown on the last row comes to
// change nothing.
std::optional<std::size_t> first_selectable_from(const Matches& m, std::size_t start) {
    for (std::size_t r = start; r < m.rows.size(); ++r)
        if (selectable(m, r)) return r;
    return std::nullopt;
}

std::optional<std::size_t> last_selectable_to(const Matches& m, std::size_t end) {
    if (m.rows.empty()) return std::nullopt;
    // `r` starts one past the end and is tested before it is decremented, so the body sees `end`
    // down to 0 without the unsigned index wrapping: for `end` 2 it visits 2, 1, 0.
    for (std::size_t r = std::min(end, m.rows.size() - 1) + 1; r-- > 0;)
        if (selectable(m, r)) return r;
    return std::nullopt;
}

// The first row whose bottom lies below `y`.
std::size_t first_below(const Matches& m, double y, float row_height) {
    // A binary search, so the tops must ascend with the row. With tops 0, 20, 40 and height 20,
    // `y` = 20 gives row 1, because row 0 ends exactly at 20. The result is `rows.size()` when no
    // row reaches below `y`.
    std::size_t lo = 0, hi = m.rows.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m.top(mid, row_height) + row_height > y)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

double visible_height(const Ui& ui, Id id, const BoxSpec& spec) {
    // A fixed height is known at once; other sizes come from the box's last layout, and count as 0
    // until there is one.
    if (spec.height.rule == Size::Fixed) return spec.height.value;
    const std::optional<Rect> laid = ui.laid_out(id);
    return laid ? laid->y1 - laid->y0 : 0.0;
}

// Never negative, so the range from 0 to this value is valid for `std::clamp` even when the rows
// are shorter than the box.
double largest_scroll(const Matches& m, double visible, float row_height) {
    return std::max(m.height(row_height) - visible, 0.0);
}

Colour with_alpha(Colour c, float alpha) {
    c[3] = alpha;
    return c;
}

// Opens the row box and a content box inside it; both are popped at the end, so an early return
// here would leave the box stack unbalanced.
void row(Ui& ui, Id list_id, const Matches& m, std::size_t r, double y, float row_height,
         bool highlighted, const theme::MenuStyle& style, std::uint8_t chooser_role) {
    const std::size_t i = m.rows[r];
    const popup::Item& item = m.item_of_row(r);
    const bool pickable = item.selectable();

    BoxSpec box;
    box.width = Size::share(1);
    box.height = Size::fixed(row_height);
    box.offset = Point{0, static_cast<float>(y)};
    box.flags = DETACHED | (pickable ? POINTER : 0);
    // The order decides: a heading stays a heading in any chooser, and in a dialog a checkable
    // item is still a list box option.
    box.role = item.heading                              ? widgets::role::HEADING
               : chooser_role == widgets::role::DIALOG  ? widgets::role::LIST_BOX_OPTION
               : item.checked == popup::Checked::NotCheckable ? widgets::role::MENU_ITEM
                                                              : widgets::role::MENU_ITEM_CHECK_BOX;
    // The Id comes from the item, not the row, so it follows the entry when filtering moves it.
    // `list` builds the same Id to read the row's signals.
    const Id row_id = ui.open_as(Id::child(list_id, std::uint64_t{i}), std::move(box));
    if (access::Node* node = widgets::a11y::node(ui, row_id)) {
        node->label = item.label;
        if (item.badge) node->description = *item.badge;
        if (item.checked != popup::Checked::NotCheckable)
            node->toggled = item.checked == popup::Checked::Checked;
        if (item.submenu) {
            node->has_popup = true;
            node->expanded = false;
        }
        node->selected = highlighted;
        node->disabled = item.disabled;
        if (!item.shortcut.empty()) {
            if (chooser_role == widgets::role::DIALOG)
                node->description = item.shortcut;
            else
                node->shortcut = item.shortcut;
        }
    }

    // The line is centred in a band `rule_height` tall above the row: a height of 9 gives an
    // offset of -5, leaving 4 units on either side of the 1-unit line.
    if (m.unfiltered && r > 0 && item.rule_before) {
        BoxSpec rule;
        rule.flags = DETACHED;
        rule.width = Size::share(1);
        rule.height = Size::fixed(1);
        rule.margin = {style.rule_inset, 0, style.rule_inset, 0};
        rule.offset = Point{0, -(style.rule_height + 1) / 2};
        rule.fill = style.rule_colour;
        ui.leaf("rule", std::move(rule));
    }

    BoxSpec content;
    content.width = Size::share(1);
    content.height = Size::share(1);
    content.padding = Point{style.row_padding, 0};
    content.gap = 6;
    content.radius = style.row_radius;
    if (highlighted) {
        content.fill = style.highlight;
        content.border = style.highlight_outline;
    }
    const Id content_id = ui.open("item", std::move(content));

    const Colour base = item.heading    ? style.dim_text
                        : item.disabled ? style.disabled_text
                                        : style.text;
    Colour label_colour = item.text_colour ? *item.text_colour
                          : item.swatch    ? Colour{0, 0, 0, 1}
                                           : base;
    // An own text colour or a swatch bypasses `disabled_text`, so a disabled row is dimmed here by
    // mixing its label halfway into what lies behind it.
    if (item.disabled && (item.text_colour || item.swatch))
        label_colour = theme::mix(label_colour, item.swatch ? *item.swatch : style.background, 0.5f);

    // When the list has an icon column, each row reserves the cell, with or without an icon of its
    // own, so that the labels line up.
    if (m.icon_column) {
        // A checked row ignores its own icon colour, because the cell then shows the check mark
        // instead of the item's icon.
        Colour icon = item.icon_colour && item.checked != popup::Checked::Checked
                          ? *item.icon_colour
                      : item.disabled ? style.text
                                      : label_colour;
        if (item.disabled) icon[3] *= 0.4f;
        BoxSpec cell;
        cell.width = Size::fixed(16);
        cell.height = Size::share(1);
        if (item.checked == popup::Checked::Checked)
            cell.icon = std::vector<std::string>{CHECK_MARK};
        else
            cell.icon = item.icon;
        cell.icon_colour = icon;
        cell.centred = true;
        ui.leaf("icon", std::move(cell));
    }

    BoxSpec text;
    text.text = item.label;
    text.font_size = item.heading ? style.font_size - 2 : style.font_size;
    text.strong = item.heading;
    text.family = item.family;
    text.text_colour = label_colour;
    const float f = ui.theme.text_size;
    if (item.swatch) {
        text.width = Size::content();
        text.height = Size::fixed(row_height - 4);
        text.padding = Point{2, 0};
        text.fill = *item.swatch;
        ui.leaf("text", std::move(text));
        // Takes up the remaining width, since the label is only as wide as its text; this pushes a
        // shortcut to the right edge.
        BoxSpec rest;
        rest.width = Size::share(1);
        rest.height = Size::fixed(1);
        ui.leaf("rest", std::move(rest));
    } else if (item.badge) {
        text.width = Size::content();
        text.height = Size::share(1);
        ui.leaf("text", std::move(text));
        // With a text size of 14 and a row height of 24, the pill is round(16.1) = 16 high and
        // gets 4 units of padding above it.
        const float bh = std::round(std::min(1.15f * f, row_height));
        BoxSpec badge;
        badge.width = Size::children();
        badge.height = Size::fixed(row_height);
        badge.padding = Point{0, std::max((row_height - bh) / 2, 0.0f)};
        ui.open("badge", std::move(badge));
        BoxSpec pill;
        pill.text = *item.badge;
        pill.font_size = std::round(0.7f * f);
        pill.strong = true;
        pill.centred = true;
        pill.width = Size::content();
        pill.height = Size::fixed(bh);
        pill.padding = Point{4, 0};
        pill.radius = 3;
        pill.text_colour = ui.theme.accent;
        pill.fill = with_alpha(ui.theme.accent, 0.16f);
        ui.leaf("text", std::move(pill));
        ui.pop();
        BoxSpec rest;
        rest.width = Size::share(1);
        rest.height = Size::fixed(1);
        ui.leaf("rest", std::move(rest));
    } else {
        text.width = Size::share(1);
        text.height = Size::share(1);
        ui.leaf("text", std::move(text));
    }

    // A submenu's arrow takes the place of any shortcut text.
    if (item.submenu || !item.shortcut.empty()) {
        BoxSpec shortcut;
        shortcut.text = item.submenu ? std::string("\u203A") : item.shortcut;
        shortcut.width = Size::content();
        shortcut.height = Size::share(1);
        shortcut.font_size = style.font_size;
        shortcut.text_colour = style.dim_text;
        ui.leaf("shortcut", std::move(shortcut));
    }
    (void)content_id;
    ui.pop();  // content
    ui.pop();  // row
}

}  // namespace

Range visible_rows(const Matches& m, double scroll, double visible, float row_height) {
    const std::size_t first = first_below(m, scroll, row_height);
    // One past the first row whose bottom is not above scroll + visible.
    const std::size_t last = first_below(m, scroll + visible - 1e-9, row_height);
    // The cap covers a search that ran off the end, and gives {0, 0} for no rows. The 1e-9 above
    // keeps out a row that merely touches the lower edge: with 20-unit rows, scroll 0 and 40
    // visible, the range is [0, 2), not [0, 3).
    return {first, std::min(last + 1, m.rows.size())};
}

std::optional<std::size_t> key_move(const Matches& m, NamedKey key,
                                    std::optional<std::size_t> highlighted, double scroll,
                                    double visible, float row_height) {
    if (m.rows.empty()) return highlighted;
    // Set in a statement of its own: GCC 12 takes the value of the conditional for uninitialised.
    std::optional<std::size_t> g;
    // A highlighted item that is no longer listed leaves `g` empty, so the key acts as if nothing
    // were highlighted.
    if (highlighted) g = m.row_of(*highlighted);
    const std::size_t last = m.rows.size() - 1;
    // At least one row, so paging still moves when the box is shorter than a row or not yet laid
    // out.
    const std::size_t page =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(visible / row_height)));
    std::optional<std::size_t> row;
    switch (key) {
        case NamedKey::ArrowDown:
            // Without a highlight the search starts at the first row in view, not at the top of
            // the list.
            row = first_selectable_from(m, g ? *g + 1 : first_below(m, scroll, row_height));
            break;
        case NamedKey::ArrowUp:
            if (g && *g > 0) {
                row = last_selectable_to(m, *g - 1);
            } else if (!g) {
                // The last row whose bottom is not below the box's bottom edge.
                const std::size_t below = first_below(m, scroll + visible, row_height);
                if (below > 0) row = last_selectable_to(m, below - 1);
            }
            break;
        case NamedKey::Home: row = first_selectable_from(m, 0); break;
        case NamedKey::End: row = last_selectable_to(m, last); break;
        case NamedKey::PageDown: {
            const std::size_t start = g ? std::min(*g + page, last) : 0;
            // Looks onwards first, then back, so a page that lands on trailing unselectable rows
            // still finds one. PageUp mirrors this.
            row = first_selectable_from(m, start);
            if (!row) row = last_selectable_to(m, start);
            break;
        }
        case NamedKey::PageUp: {
            // `*g < page` is tested before subtracting, as the unsigned difference would wrap.
            const std::size_t start = !g || *g < page ? 0 : std::min(*g - page, last);
            row = last_selectable_to(m, start);
            if (!row) row = first_selectable_from(m, start);
            break;
        }
        default: break;
    }
    return row ? std::optional(m.rows[*row]) : highlighted;
}

void anchor(State& state, const Matches& m, double visible, float row_height) {
    std::optional<std::pair<std::size_t, double>> on;  // (row, old top)
    if (state.tracked) {
        for (const auto& [item, top] : state.shown) {
            if (item != state.tracked_item) continue;
            if (top >= 0 && top < visible)
                if (const auto r = m.row_of(item)) on = std::pair{*r, top};
            break;
        }
    }
    // At scroll 0 this fallback is skipped, so a list resting at its top stays there when rows are
    // inserted above.
    if (!on && state.scroll > 0) {
        for (const auto& [item, top] : state.shown) {
            if (top + row_height <= 0) continue;
            if (const auto r = m.row_of(item)) {
                on = std::pair{*r, top};
                break;
            }
        }
    }
    if (on) {
        // Solves top - scroll = old top for the new scroll. An item seen at 50 whose row top is
        // now 80 needs scroll 30; if the scroll was 150, the target also moves by -120, so an
        // easing under way keeps its remaining distance.
        const double scroll = m.top(on->first, row_height) - on->second;
        state.target += scroll - state.scroll;
        state.scroll = scroll;
    }
    const double most = largest_scroll(m, visible, row_height);
    state.scroll = std::clamp(state.scroll, 0.0, most);
    state.target = std::clamp(state.target, 0.0, most);
}

void keep_in_view(State& state, const Matches& m, std::size_t row, double visible,
                  float row_height) {
    const double top = m.top(row, row_height);
    const double hi = top - 12;
    // `lo` is the least scroll that shows the row's bottom with its margin, `hi` the greatest that
    // shows its top. For top 200, height 20 and 100 visible they are 132 and 188. In a box too
    // short for both margins, `min` keeps the clamp valid and the top wins.
    const double lo = std::min(top + row_height + 12 - visible, hi);
    state.target = std::clamp(state.target, lo, hi);
    // The margin can ask for a scroll outside the list, such as -12 for a first row at top 0.
    state.target = std::clamp(state.target, 0.0, largest_scroll(m, visible, row_height));
}

// The result's `row` is an index into this frame's `m.rows`, whereas `highlighted` is an item
// index.
Activated list(Ui& ui, Id id, BoxSpec spec, const Matches& m, std::span<const NamedKey> keys,
               float row_height, bool hover_highlight, std::optional<std::size_t>& highlighted,
               const theme::MenuStyle& style, std::uint8_t role) {
    const double visible = visible_height(ui, id, spec);
    const double most = largest_scroll(m, visible, row_height);

    // 1. State.
    const auto kept = ui.lists.find(id);
    const bool fresh = kept == ui.lists.end();
    State state;
    if (!fresh) {
        state = std::move(kept->second);
        ui.lists.erase(kept);
    }

    // 2. Anchoring.
    anchor(state, m, visible, row_height);

    // 3. Wheel: at once, no easing.
    const Signal box = ui.signal(id);
    for (const Event& event : box.events)
        if (const auto* wheel = std::get_if<Event::Wheel>(&event.kind)) {
            state.scroll = std::clamp(state.scroll - wheel->dy, 0.0, most);
            // Moving the target too stops the easing from pulling the list back.
            state.target = state.scroll;
        }

    // 4. Pointer on the rows shown last frame.
    Activated result;
    bool set_by_pointer = false;
    for (const auto& [item, top] : state.shown) {
        const Signal signal = ui.signal(Id::child(id, std::uint64_t{item}));
        const std::optional<std::size_t> r = m.row_of(item);
        if (!r || !m.item_of_row(*r).selectable()) continue;
        // `ui.moved` keeps a resting pointer from taking the highlight back after a key has moved
        // it or rows have scrolled beneath it.
        if (hover_highlight && signal.hovered && ui.moved) {
            highlighted = item;
            set_by_pointer = true;
        }
        if (signal.clicked) {
            highlighted = item;
            set_by_pointer = true;
            result = {true, *r};
        }
    }

    // 5. Keys.
    for (NamedKey key : keys) {
        const std::optional<std::size_t> moved =
            key_move(m, key, highlighted, state.scroll, visible, row_height);
        // A key that moves the highlight brings back scrolling into view; one that changes nothing
        // leaves the pointer's choice as it was.
        if (moved != highlighted) set_by_pointer = false;
        highlighted = moved;
    }

    // 6. Keep the highlighted row in view when it is new.
    const std::optional<std::size_t> hr = highlighted ? m.row_of(*highlighted) : std::nullopt;
    if (hr) {
        // An unchanged highlight is left alone so the wheel can scroll it out of view, and one set
        // by the pointer must not make the rows slide under it.
        if (!(state.tracked && state.tracked_item == *highlighted) && !set_by_pointer)
            keep_in_view(state, m, *hr, visible, row_height);
        state.tracked = true;
        state.tracked_item = *highlighted;
    } else {
        // An item that is filtered out and later returns counts as new, and is scrolled into view
        // again.
        state.tracked = false;
    }

    // 7. Easing.
    if (fresh || std::fabs(state.target - state.scroll) < 0.25)
        state.scroll = state.target;
    else
        state.scroll += (state.target - state.scroll) * (1 - std::exp2(-ui.dt / 0.03));
    // Each 0.03 of `ui.dt` closes half the remaining distance, whatever the frame rate: from 0
    // towards 100 it reaches 50, then 75. The snap below 0.25 makes the two values equal, which
    // ends the requests for more frames.
    if (state.scroll != state.target) ui.animating = true;

    // 8. The box.
    spec.flags |= SCROLL | CLIP;
    // A column of rows: its edge fades run along the axis it scrolls on.
    spec.vertical = true;
    if (most > 0) spec.padding.x += 6;
    spec.fades = Point{state.scroll > 0.5 ? 12.0f : 0.0f, state.scroll < most - 0.5 ? 12.0f : 0.0f};
    ui.open_as(id, std::move(spec));

    // 9. Visible rows.
    state.shown.clear();
    const Range range = visible_rows(m, state.scroll, visible, row_height);
    for (std::size_t r = range.first; r < range.end; ++r) {
        const double y = m.top(r, row_height) - state.scroll;
        row(ui, id, m, r, y, row_height, highlighted && m.rows[r] == *highlighted, style, role);
        state.shown.emplace_back(m.rows[r], y);
    }

    // 10. Scroll bar.
    if (most > 0 && ui.laid_out(id)) {
        const Colour colour = theme::mix(ui.theme.muted, ui.theme.border, 0.5f);
        if (const std::optional<float> v = widgets::scrollbar(
                ui, "bar", true, static_cast<float>(state.scroll),
                {0.0f, static_cast<float>(most)}, static_cast<float>(visible), false, colour)) {
            // Must run before `scroll` is overwritten. Scrolling from 100 to 130 turns a recorded
            // top of 40 into 10; with the old tops, the next `anchor` would compute the old scroll
            // and undo the move.
            for (auto& shown : state.shown) shown.second += state.scroll - *v;
            state.scroll = state.target = *v;
        }
    }

    // 11.
    ui.pop();
    // The entry was erased on the way in, so leaving without this would make the next frame start
    // fresh, at scroll 0.
    ui.lists[id] = std::move(state);
    return result;
}

}  // namespace ui::list
