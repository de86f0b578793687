/*
 * Runs the popup choosers as immediate-mode functions that a caller invokes once per frame. The
 * choosers read pointer and key input first, against boxes laid out earlier, and return the choice
 * before drawing when there is one; otherwise they draw the popup and return nothing. What must
 * last between frames, such as the highlight, the picker's HSL value and the submenu timer, lives
 * in the popup's entry in Ui. Input and drawing meet through ids, so a box has to be opened under
 * the same id whose signal was read. The submenu function draws nothing and only drives the timer
 * that opens or closes child popups.
 */
#include "ui/popup/pickers.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/roles.hpp"

namespace ui::popup {

namespace {

using Cell = std::tuple<std::string_view, std::uint64_t>;

// The keys that the gallery and grid_frame ask navigation for; their loops treat whatever is not
// Enter as an arrow.
constexpr NamedKey ARROWS_AND_ENTER[] = {NamedKey::ArrowLeft, NamedKey::ArrowRight,
                                         NamedKey::ArrowUp, NamedKey::ArrowDown, NamedKey::Enter};

// Depends only on the popup and the global cell index, so the signal can be read before the cell's
// box is opened in this frame. Rows and sections are not part of the id.
Id cell_id(Id popup, std::size_t i) {
    return Id::child(popup, Cell("cell", i));
}

// The highlight is dropped when the pointer moves outside the popup as last laid out.
std::optional<std::size_t> unless_left(const Ui& ui, Id popup, std::optional<std::size_t> h) {
    const std::optional<Rect> laid = ui.laid_out(popup);
    // Without the test of ui.moved, a pointer resting outside the popup would wipe out a highlight
    // set by the arrow keys in every frame. The right and bottom edges count as outside.
    if (ui.pointer && laid && ui.moved) {
        const Point p = *ui.pointer;
        if (p.x < laid->x0 || p.y < laid->y0 || p.x >= laid->x1 || p.y >= laid->y1)
            return std::nullopt;
    }
    return h;
}

// Hover and clicks of the cells 0..count-1: the highlight moves, the last click is chosen.
void pointer_on_cells(Ui& ui, Id popup, std::size_t count, std::optional<std::size_t>& highlighted,
                      std::optional<std::size_t>& chosen) {
    for (std::size_t i = 0; i < count; ++i) {
        const Signal signal = ui.signal(cell_id(popup, i));
        // Hover counts only while the pointer moves, so a resting pointer does not pull the
        // highlight back after an arrow key. A click needs no movement.
        if (signal.hovered && ui.moved) highlighted = i;
        if (signal.clicked) chosen = i;
    }
}

bool contains(std::span<const std::size_t> cells, std::size_t i) {
    return std::find(cells.begin(), cells.end(), i) != cells.end();
}

// A popup's common frame for the colour grid and the table picker; the choice when one was made.
std::optional<std::size_t> grid_frame(Ui& ui, Id popup, std::size_t total,
                                      const std::function<std::size_t(NamedKey, std::size_t)>& move,
                                      std::optional<std::size_t>& highlighted) {
    // The entry is used below without a null test, so callers check that the popup is open first.
    // Pointer input is applied before the keys: if the pointer reaches cell 4 in the same frame as
    // Enter, cell 4 is chosen.
    const Id ids[] = {popup};
    const std::vector<NamedKey> keys = navigation(ui, ids, ARROWS_AND_ENTER);
    highlighted = unless_left(ui, popup, ui.popup(popup)->highlighted);
    std::optional<std::size_t> chosen;
    pointer_on_cells(ui, popup, total, highlighted, chosen);
    for (NamedKey key : keys) {
        if (key == NamedKey::Enter) {
            // A click in the same frame wins over Enter.
            if (!chosen) chosen = highlighted;
        } else if (!highlighted) {
            // The first arrow, whichever it is, only makes cell 0 the highlight; move is called
            // from the next key on, so it gets a real index.
            highlighted = 0;
        } else {
            highlighted = move(key, *highlighted);
        }
    }
    // Written back even when a choice was made, because the caller closes the popup only after
    // this returns.
    ui.popup(popup)->highlighted = highlighted;
    return chosen;
}

// The surface's active descendant is the highlighted cell; then the surface is closed.
void close_surface(Ui& ui, Id popup, std::optional<std::size_t> highlighted) {
    popup::highlighted(ui.boxes, popup,
                       highlighted ? std::optional(cell_id(popup, *highlighted)) : std::nullopt);
    ui.pop();
}

// The box is detached and offset by the radius so that its centre falls on p. The number k keeps
// the keys of rings in one parent distinct.
void ring(Ui& ui, Point p, std::uint64_t k, float r, Colour colour) {
    BoxSpec spec;
    spec.flags = DETACHED;
    spec.width = Size::fixed(2 * r);
    spec.height = Size::fixed(2 * r);
    spec.offset = Point{p.x - r, p.y - r};
    spec.radius = r;
    spec.border = colour;
    ui.leaf(Cell("ring", k), std::move(spec));
}

// The picker's handle at `p` of the current box: a dark ring around a white one.
void handle(Ui& ui, Point p) {
    ring(ui, p, 0, 6, Colour{0, 0, 0, 0.6f});
    ring(ui, p, 1, 5, Colour{1, 1, 1, 1});
}

}  // namespace

// Cells are numbered through the sections without a break, and that global index is what the
// highlight, the selection, the callback and the result use. With sections of 5 and 4 cells, the
// second section's first cell is 5.
std::optional<std::size_t> gallery(Ui& ui, Id popup, Anchor anchor,
                                   std::span<const GallerySection> sections,
                                   std::span<const std::size_t> selected,
                                   const std::function<void(Ui&, std::size_t)>& cell) {
    if (!ui.popup(popup)) return std::nullopt;
    std::size_t total = 0;
    float widest = 0;
    for (const GallerySection& s : sections) {
        total += s.count;
        // The widest section sets the popup's width; narrower ones leave room at the right.
        widest = std::max(widest, static_cast<float>(s.columns) * s.cell_width);
    }
    const Id ids[] = {popup};
    const std::vector<NamedKey> keys = navigation(ui, ids, ARROWS_AND_ENTER);
    std::optional<std::size_t> highlighted = unless_left(ui, popup, ui.popup(popup)->highlighted);
    std::optional<std::size_t> chosen;
    pointer_on_cells(ui, popup, total, highlighted, chosen);
    for (NamedKey key : keys) {
        if (key == NamedKey::Enter) {
            if (!chosen) chosen = highlighted;
        } else {
            // Unlike grid_frame, a missing highlight is passed on, since gallery_move picks the
            // start itself. The first arrow therefore already moves away from the selected cell.
            highlighted = gallery_move(sections, key, highlighted, selected);
        }
    }
    ui.popup(popup)->highlighted = highlighted;
    // Returning before surface is called leaves no box open that would need a pop.
    if (chosen) {
        ui.close_popup(popup);
        return chosen;
    }

    const theme::MenuStyle style = ui.theme.menu();
    surface(ui, popup, widgets::role::MENU, anchor, 2 * style.padding + widest);
    std::size_t first = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const GallerySection& section = sections[s];
        if (section.rule) {
            BoxSpec rule;
            rule.width = Size{Size::Share, 1, -1};
            rule.height = Size::fixed(style.rule_height);
            ui.open(Cell("rule", s), std::move(rule));
            BoxSpec line;
            line.width = Size{Size::Share, 1, -1};
            line.height = Size::fixed(1);
            line.fill = style.rule_colour;
            line.margin = {style.rule_inset, 0, style.rule_inset, 0};
            // Centres the 1-unit line in the height of the rule: a height of 9 would put it at 4.
            line.offset = Point{0, (style.rule_height - 1) * 0.5f};
            line.flags = DETACHED;
            ui.leaf("line", std::move(line));
            ui.pop();
        }
        if (!section.heading.empty()) {
            BoxSpec heading;
            heading.text = std::string(section.heading);
            heading.font_size = ui.theme.text_size - 2;
            heading.strong = true;
            heading.text_colour = ui.theme.muted;
            heading.padding = Point{4, 0};
            heading.width = Size{Size::Share, 1, -1};
            heading.height = Size::fixed(22);
            ui.leaf(Cell("heading", s), std::move(heading));
        }
        // A column count of 0 is raised to 1 so that the division below is defined.
        const std::size_t columns = std::max<std::size_t>(section.columns, 1);
        // Rounds up: 7 cells in 3 columns make (7 + 2) / 3 = 3 rows. An empty section makes none,
        // so the loop body can rely on at least one remaining cell.
        const std::size_t rows = (section.count + columns - 1) / columns;
        for (std::size_t r = 0; r < rows; ++r) {
            BoxSpec line;
            line.width = Size{Size::Share, 1, -1};
            line.height = Size::fixed(section.cell_height);
            // The section is part of the key because row numbers start again at 0 in each section.
            ui.open(std::tuple<std::string_view, std::uint64_t, std::uint64_t>("row", s, r),
                    std::move(line));
            const std::size_t start = first + r * columns;
            // Counts the cells from this row to the section's end. For 7 cells in 3 columns
            // starting at global index 0, row 2 starts at 6, has 1 left and draws only that one.
            const std::size_t left = first + section.count - start;
            const std::size_t n = std::max<std::size_t>(1, std::min(columns, left));
            for (std::size_t i = start; i < start + n; ++i) {
                BoxSpec box;
                box.width = Size::fixed(section.cell_width);
                box.height = Size::fixed(section.cell_height);
                box.padding = Point{4, 4};
                box.radius = 4;
                box.flags = POINTER;
                box.vertical = true;
                box.role = widgets::role::MENU_ITEM;
                // An empty optional equals no index, so without a highlight no cell is filled.
                if (highlighted == i) box.fill = ui.theme.hover();
                if (contains(selected, i)) box.border = ui.theme.accent;
                const Id id = ui.open_as(cell_id(popup, i), std::move(box));
                if (contains(selected, i)) widgets::a11y::selected(ui, id, true);
                // Runs between open and pop, so what the callback adds lands inside this cell. It
                // must close the boxes it opens, or the pops below would close the wrong ones.
                cell(ui, i);
                ui.pop();
            }
            ui.pop();
        }
        // Advances by the real cell count, not by full rows, which keeps the drawn indexes in step
        // with those in gallery_move.
        first += section.count;
    }
    close_surface(ui, popup, highlighted);
    return std::nullopt;
}

// The timer goes from Idle to Armed when a row is rested on or opened by key, and to Fired once
// its deadline passes. Rows without a submenu arm it too, and that is how a submenu left open by
// another row gets closed.
void submenus(Ui& ui, Id popup, std::span<const Item> items,
              const std::function<std::optional<Id>(std::size_t)>& submenu_of) {
    PopupEntry* entry = ui.popup(popup);
    if (!entry) return;
    const Id rows = Id::child(popup, "rows");
    const auto opens = [&](std::size_t row) {
        // The bounds test comes first because a stored row may lie beyond the items given in this
        // frame.
        return row < items.size() && items[row].submenu && !items[row].disabled;
    };
    if (entry->highlighted) {
        const std::size_t h = *entry->highlighted;
        bool arrow = false;
        // ArrowRight is asked for only when the highlighted row can open a submenu.
        if (opens(h)) {
            const Id ids[] = {popup};
            const NamedKey right[] = {NamedKey::ArrowRight};
            arrow = !navigation(ui, ids, right).empty();
            // Looked up again after navigation, which receives the whole Ui, rather than relying
            // on the earlier pointer.
            entry = ui.popup(popup);
        }
        const std::optional<Rect> rect = ui.laid_out(Id::child(rows, std::uint64_t{h}));
        const bool over = ui.pointer && rect && rect->x0 <= ui.pointer->x &&
                          ui.pointer->x < rect->x1 && rect->y0 <= ui.pointer->y &&
                          ui.pointer->y < rect->y1;
        SubmenuTimer& timer = entry->submenu;
        using namespace std::chrono_literals;
        // Staying on the same row leaves an Armed or Fired timer alone. Arming it again would push
        // the deadline back in every frame, or open the submenu again after it had fired. Moving
        // to another row starts a new 200 ms wait.
        if (over) {
            if (arrow)
                timer = SubmenuTimer{SubmenuTimer::Armed, h, ui.now};
            else if (timer.state == SubmenuTimer::Idle || timer.row != h)
                timer = SubmenuTimer{SubmenuTimer::Armed, h,
                                     ui.now + std::chrono::duration_cast<Clock::duration>(200ms)};
        } else if (arrow) {
            // A highlight away from the pointer arms the timer by ArrowRight alone. The deadline
            // is the present time, so the test below lets it fire in this same call.
            timer = SubmenuTimer{SubmenuTimer::Armed, h, ui.now};
        }
    }
    // Handled outside the highlight test, so a timer already armed still runs out after the
    // highlight is gone.
    SubmenuTimer& timer = entry->submenu;
    if (timer.state != SubmenuTimer::Armed) return;
    if (ui.now < timer.deadline) {
        // Takes the earlier of the two times, so that a sooner wake asked for elsewhere is kept.
        ui.wake = ui.wake ? std::min(*ui.wake, timer.deadline) : timer.deadline;
        return;
    }
    // Set before the submenu is opened or closed, so one arming acts once.
    timer.state = SubmenuTimer::Fired;
    const std::size_t row = timer.row;
    // submenu_of is called before opens checks the row, so the callback must accept a row that has
    // no submenu or lies past the items.
    if (const std::optional<Id> submenu = submenu_of(row); submenu && opens(row)) {
        ui.open_submenu(*submenu, popup, Id::child(rows, std::uint64_t{row}));
        return;
    }
    // Closes what lies above this popup in the stack and keeps the popup itself: found at index 1,
    // it closes from 2 upward.
    for (std::size_t k = 0; k < ui.popups.size(); ++k)
        if (ui.popups[k].id == popup) {
            ui.close_from(k + 1);
            break;
        }
}

std::optional<GridChoice> color_grid(Ui& ui, Id popup, Anchor anchor,
                                     std::span<const std::string_view> labels,
                                     std::span<const GridColour> colours, std::size_t columns) {
    if (!ui.popup(popup)) return std::nullopt;
    // Text rows take the cell indexes 0 to l - 1 and swatches follow from l, the same numbering
    // that grid_move uses.
    const std::size_t l = labels.size(), n = colours.size();
    std::optional<std::size_t> highlighted;
    const std::optional<std::size_t> chosen = grid_frame(
        ui, popup, l + n,
        [&](NamedKey key, std::size_t h) { return grid_move(l, n, columns, key, h); },
        highlighted);
    if (chosen) {
        ui.close_popup(popup);
        // With 2 labels, chosen cell 7 is swatch 5.
        if (*chosen >= l) return GridChoice{std::nullopt, colours[*chosen - l].colour, *chosen - l};
        return GridChoice{*chosen, {}, std::nullopt};
    }

    const theme::MenuStyle style = ui.theme.menu();
    surface(ui, popup, widgets::role::MENU, anchor,
            2 * style.padding + static_cast<float>(columns) * 22);
    const auto fill = [&](BoxSpec& box, std::size_t i) {
        if (highlighted == i) box.fill = ui.theme.hover();
    };
    for (std::size_t i = 0; i < l; ++i) {
        BoxSpec box;
        box.text = std::string(labels[i]);
        box.width = Size::share(1);
        box.height = Size::fixed(26);
        box.padding = Point{8, 0};
        box.radius = 4;
        box.flags = POINTER;
        box.role = widgets::role::MENU_ITEM;
        fill(box, i);
        ui.open_as(cell_id(popup, i), std::move(box));
        ui.pop();
    }
    // Rounds up to include a partly filled last row; columns is the divisor and must be at least
    // 1.
    const std::size_t rows = (n + columns - 1) / columns;
    for (std::size_t r = 0; r < rows; ++r) {
        BoxSpec line;
        line.width = Size::share(1);
        line.height = Size::fixed(22);
        ui.open(Cell("row", r), std::move(line));
        for (std::size_t j = 0; j < columns && r * columns + j < n; ++j) {
            const std::size_t i = l + r * columns + j;
            const GridColour& swatch = colours[i - l];
            BoxSpec box;
            box.width = Size::fixed(22);
            box.height = Size::fixed(22);
            box.padding = Point{3, 3};
            box.radius = 4;
            box.flags = POINTER;
            box.role = widgets::role::MENU_ITEM;
            fill(box, i);
            const Id id = ui.open_as(cell_id(popup, i), std::move(box));
            // A Colour is linear, so this picks the hex overload that encodes to sRGB before
            // printing.
            widgets::a11y::label(ui, id, swatch.name.empty() ? hex(swatch.colour) : swatch.name);
            BoxSpec inner;
            inner.width = Size::share(1);
            inner.height = Size::share(1);
            inner.radius = 2;
            inner.fill = swatch.colour;
            const Colour edge = theme::mix(swatch.colour, ui.theme.text, 0.25f);
            inner.border = edge[3] == 0 ? Colour{} : edge;
            ui.leaf("swatch", std::move(inner));
            ui.pop();
        }
        ui.pop();
    }
    close_surface(ui, popup, highlighted);
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> table_picker(Ui& ui, Id popup, Anchor anchor) {
    if (!ui.popup(popup)) return std::nullopt;
    std::optional<std::size_t> highlighted;
    // 80 cells are the 10 by 8 that table_move assumes; its limits, this count and the loops below
    // must change together.
    const std::optional<std::size_t> chosen = grid_frame(ui, popup, 80, table_move, highlighted);
    if (chosen) {
        ui.close_popup(popup);
        return table_size(*chosen);
    }
    // Zero columns and rows light no square when there is no highlight.
    std::size_t cols = 0, rows = 0;
    std::string label = "Insert Table";
    if (highlighted) {
        std::tie(cols, rows) = table_size(*highlighted);
        label = table_label(cols, rows);
    }
    const theme::MenuStyle style = ui.theme.menu();
    // 220 is the 10 columns of 22 each.
    surface(ui, popup, widgets::role::MENU, anchor, 2 * style.padding + 220);
    BoxSpec heading;
    heading.text = label;
    heading.strong = true;
    heading.width = Size::share(1);
    heading.height = Size::fixed(26);
    heading.padding = Point{8, 0};
    ui.leaf("heading", std::move(heading));
    BoxSpec grid;
    grid.width = Size::share(1);
    grid.height = Size::children();
    grid.vertical = true;
    ui.open("grid", std::move(grid));
    const Colour rest = theme::mix(ui.theme.text, ui.theme.surface, 0.7f);
    for (std::size_t r = 0; r < 8; ++r) {
        BoxSpec line;
        line.width = Size::share(1);
        line.height = Size::fixed(22);
        ui.open(Cell("row", r), std::move(line));
        for (std::size_t c = 0; c < 10; ++c) {
            BoxSpec box;
            box.width = Size::fixed(22);
            box.height = Size::fixed(22);
            box.padding = Point{3, 3};
            box.flags = POINTER;
            box.role = widgets::role::MENU_ITEM;
            // The index r * 10 + c is what table_size takes apart again, so the cell in row 2,
            // column 3 is 23 and chooses 4 by 3.
            const Id id = ui.open_as(cell_id(popup, r * 10 + c), std::move(box));
            widgets::a11y::label(ui, id, table_label(c + 1, r + 1));
            BoxSpec square;
            square.width = Size::share(1);
            square.height = Size::share(1);
            square.radius = 2;
            // Lights the rectangle from the top left corner to the highlighted cell: cell 23
            // lights 4 by 3, so 12 squares.
            const bool lit = r < rows && c < cols;
            square.fill = lit ? ui.theme.hover() : ui.theme.background;
            square.border = lit ? ui.theme.accent : rest;
            ui.leaf("square", std::move(square));
            ui.pop();
        }
        ui.pop();
    }
    ui.pop();
    close_surface(ui, popup, highlighted);
    return std::nullopt;
}

// The state is kept as HSL and packed to bytes only for output. Going through bytes in each frame
// would lose the hue whenever the colour turns grey, black or white, since to_hsl cannot recover
// it. The initial colour counts only until the entry holds a picker value.
std::optional<std::uint32_t> color_picker(Ui& ui, Id popup, Anchor anchor,
                                          std::optional<std::uint32_t> initial,
                                          const std::function<Colour(std::uint32_t)>& preview) {
    PopupEntry* entry = ui.popup(popup);
    if (!entry) return std::nullopt;
    // 1.
    Hsl hsl = entry->picker ? *entry->picker : to_hsl(initial.value_or(0x00F8EEDD));
    // 2. The hue-and-lightness field.
    const Id field = Id::child(popup, "field");
    const Signal pick = ui.signal(field);
    // A held drag may leave the field, so the position is limited to its edges below. A pointer a
    // quarter across and three quarters down gives hue 90 and lightness 0.25.
    if ((pick.pressed || pick.held) && ui.pointer)
        if (const std::optional<Rect> r = ui.laid_out(field)) {
            const float u = std::max((ui.pointer->x - r->x0) / (r->x1 - r->x0), 0.0f);
            const float v = std::max((ui.pointer->y - r->y0) / (r->y1 - r->y0), 0.0f);
            hsl.hue = u > 1 ? 360.0f : 360.0f * u;
            hsl.lightness = v > 1 ? 0.0f : 1.0f - v;
        }
    // 3. Saturation.
    const Id slider = Id::child(popup, "saturation");
    const Signal slide = ui.signal(slider);
    if ((slide.pressed || slide.held) && ui.pointer)
        if (const std::optional<Rect> r = ui.laid_out(slider))
            hsl.saturation = std::clamp((ui.pointer->x - r->x0) / (r->x1 - r->x0), 0.0f, 1.0f);
    // 4, 5.
    const Id ids[] = {popup};
    const NamedKey enter_key[] = {NamedKey::Enter};
    const bool enter = !navigation(ui, ids, enter_key).empty();
    // Saved before the confirm test and after both drags, so the colour computed next includes
    // this frame's movement.
    ui.popup(popup)->picker = hsl;
    const std::uint32_t colour = from_hsl(hsl);
    // 6.
    const Id footer = Id::child(popup, "footer");
    // Has to be the id that the button drawn at the end gets inside the footer. Changing the label
    // or the parent in one place only would leave the click unheard.
    const Id apply = Id::child(footer, "Apply");
    if (ui.signal(apply).clicked || enter) {
        ui.close_popup(popup);
        return colour;
    }

    const theme::MenuStyle style = ui.theme.menu();
    surface(ui, popup, widgets::role::DIALOG, anchor, 2 * style.padding + 256);
    widgets::a11y::label(ui, popup, "Custom Color");
    BoxSpec heading;
    heading.text = "Custom Color";
    heading.font_size = ui.theme.text_size - 2;
    heading.strong = true;
    heading.text_colour = ui.theme.muted;
    heading.padding = Point{4, 0};
    heading.width = Size::share(1);
    heading.height = Size::fixed(22);
    ui.leaf("heading", std::move(heading));

    BoxSpec area;
    area.width = Size::fixed(256);
    area.height = Size::fixed(128);
    area.flags = POINTER;
    ui.open_as(field, std::move(area));
    // Goes through the packed bytes so that the field and bar show the same rounded colours that
    // the picker returns.
    const auto bytes_linear = [](const Hsl& at) { return linear(from_hsl(at)); };
    for (std::uint64_t j = 0; j < 64; ++j) {
        // Takes the hue at the middle of the column: column 0 shows 0.5 / 64 * 360, about 2.8
        // degrees.
        const float hue = (static_cast<float>(j) + 0.5f) / 64 * 360;
        // At full saturation the channels change slope at lightness 0.5, so one gradient from
        // white to black would miss the pure hue. The upper half runs from 1 to 0.5 and the lower
        // from 0.5 to 0.
        for (std::uint64_t half = 0; half < 2; ++half) {
            BoxSpec column;
            column.flags = DETACHED;
            // Half a unit wider than the 4-unit spacing, so neighbouring columns overlap instead
            // of leaving a gap.
            column.width = Size::fixed(4.5f);
            column.height = Size::fixed(64);
            column.offset = Point{4.0f * static_cast<float>(j), 64.0f * static_cast<float>(half)};
            column.fill = bytes_linear(Hsl{hue, 1, half == 0 ? 1.0f : 0.5f});
            column.gradient_end = bytes_linear(Hsl{hue, 1, half == 0 ? 0.5f : 0.0f});
            ui.leaf(std::pair<std::uint64_t, std::uint64_t>(j, half), std::move(column));
        }
    }
    // The inverse of the pointer mapping above: hue 90 and lightness 0.25 put the handle at 64,
    // 96. The field's size of 256 by 128 appears in both the box and this formula.
    handle(ui, Point{hsl.hue / 360 * 256, (1 - hsl.lightness) * 128});
    ui.pop();

    BoxSpec bar;
    bar.width = Size::fixed(256);
    bar.height = Size::fixed(14);
    bar.radius = 2;
    bar.flags = POINTER;
    ui.open_as(slider, std::move(bar));
    for (std::uint32_t j = 0; j < 32; ++j) {
        BoxSpec step;
        step.flags = DETACHED;
        step.width = Size::fixed(8.5f);
        step.height = Size::fixed(14);
        step.offset = Point{8.0f * static_cast<float>(j), 0};
        // Dividing by 31 makes the first of the 32 steps exactly 0 and the last exactly 1. Hue and
        // lightness follow the current state, so the bar recolours as the field is dragged.
        step.fill = bytes_linear(Hsl{hsl.hue, static_cast<float>(j) / 31, hsl.lightness});
        ui.leaf(j, std::move(step));
    }
    handle(ui, Point{hsl.saturation * 256, 7});
    ui.pop();

    BoxSpec row;
    row.width = Size::share(1);
    row.height = Size::fixed(26);
    row.gap = 8;
    ui.open_as(footer, std::move(row));
    BoxSpec swatch;
    swatch.width = Size::fixed(52);
    swatch.height = Size::fixed(26);
    swatch.radius = 4;
    // The caller's preview decides what the swatch shows, while the text beside it prints the
    // unchanged packed colour.
    swatch.fill = preview(colour);
    swatch.border = ui.theme.border;
    ui.leaf("preview", std::move(swatch));
    BoxSpec text;
    text.text = hex(colour);
    text.text_colour = ui.theme.muted;
    text.width = Size::share(1);
    text.height = Size::fixed(26);
    ui.leaf("hex", std::move(text));
    widgets::button(ui, "Apply");
    ui.pop();
    // Closes the surface directly after the footer, as this dialog has no highlighted cell to
    // report through close_surface.
    ui.pop();
    return std::nullopt;
}

}  // namespace ui::popup
