/*
 * Lays the date or time dialog out anew each frame and applies presses to the `Picker` as it goes.
 * `lay_out` shows either the month grid or the two steppers, whose presses call the `step_`
 * methods and `pick_day`. The shown month and the chosen date are kept apart, so paging through
 * months leaves the choice alone until a day is pressed. The outcome tells the caller when to drop
 * the record.
 */
#include "quillmere/dates/picker.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "quillmere/dialogs.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::dates {
namespace {

// Both pointers may be null: the event may not be a key event, and a key may have no name.
bool entered(const ui::Signal& signal) {
    return std::ranges::any_of(signal.events, [](const ui::Event& event) {
        const auto* key = std::get_if<ui::Event::Key>(&event.kind);
        const ui::NamedKey* named = key ? key->key.named() : nullptr;
        return named != nullptr && *named == ui::NamedKey::Enter;
    });
}

bool pressed(const ui::Signal& signal) {
    return signal.clicked || entered(signal);
}

// Pads for the clock: 7 becomes "07", 12 stays as it is.
std::string two_digits(int value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

ui::BoxSpec row_spec(float gap) {
    ui::BoxSpec row;
    row.width = ui::Size::children();
    row.height = ui::Size::children();
    row.gap = gap;
    return row;
}

ui::BoxSpec cell_spec(const ui::Ui& ui, std::string text) {
    ui::BoxSpec cell;
    cell.width = ui::Size::fixed(36);
    cell.height = ui::Size::fixed(28);
    cell.text = std::move(text);
    cell.centred = true;
    cell.radius = 4;
    cell.font_size = ui.theme.text_size;
    return cell;
}

// The month grid: a heading between the two month steps, the weekdays, the days in rows of seven.
void month_grid(ui::Ui& ui, Picker& picker) {
    (void)ui.open("month", row_spec(8));
    // Handled before the heading and the days are built, so a step back shows in both within this
    // frame.
    if (pressed(ui::widgets::button(ui, "‹"))) picker.step_month(-1);
    ui::BoxSpec heading = cell_spec(ui, platform::month_heading(picker.year, picker.month));
    heading.width = ui::Size::fixed(180);
    heading.strong = true;
    (void)ui.leaf("heading", std::move(heading));
    if (pressed(ui::widgets::button(ui, "›"))) picker.step_month(1);
    ui.pop();

    ui::BoxSpec grid;
    grid.width = ui::Size::children();
    grid.height = ui::Size::children();
    grid.vertical = true;
    grid.gap = 2;
    (void)ui.open("grid", std::move(grid));
    (void)ui.open("weekdays", row_spec(2));
    const std::vector<std::string> names = platform::weekday_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ui::BoxSpec name = cell_spec(ui, names[i]);
        name.text_colour = ui.theme.muted;
        (void)ui.leaf(static_cast<std::uint64_t>(i), std::move(name));
    }
    ui.pop();
    // The column of the 1st, which is also the number of blank cells before it.
    const int first = platform::grid_column(picker.year, picker.month, 1);
    const int days = platform::days_in_month(picker.year, picker.month);
    const bool this_month =
        picker.chosen.year == picker.year && picker.chosen.month == picker.month;
    // Runs until blanks and days are both covered: with `first` 3 and 31 days, 34 cells need five
    // rows; with `first` 6, 37 cells need six.
    for (int week = 0; week * 7 < first + days; ++week) {
        (void)ui.open(static_cast<std::uint64_t>(week), row_spec(2));
        for (int column = 0; column < 7; ++column) {
            // With `first` 3, column 3 of the first row gives 0 + 3 - 3 + 1 = 1, and the next row
            // starts at 7 + 0 - 3 + 1 = 5.
            const int day = week * 7 + column - first + 1;
            // Places outside the month still get an empty cell, which keeps the days under their
            // weekdays.
            if (day < 1 || day > days) {
                (void)ui.leaf(static_cast<std::uint64_t>(column), cell_spec(ui, ""));
                continue;
            }
            const bool chosen = this_month && picker.chosen.day == day;
            ui::BoxSpec cell = cell_spec(ui, std::to_string(day));
            cell.flags = ui::POINTER;
            cell.role = ui::widgets::role::BUTTON;
            cell.fill = chosen ? ui.theme.accent : ui.theme.raised;
            cell.fill_target = chosen ? ui.theme.accent : ui.theme.hover();
            cell.border_target = ui.theme.accent;
            if (chosen) cell.text_colour = ui::Colour{1, 1, 1, 1};
            const ui::Id id = ui.open(static_cast<std::uint64_t>(column), std::move(cell));
            ui::widgets::a11y::selected(ui, id, chosen);
            ui.pop();
            // The cell has been filled by now, so its highlight follows at the next layout.
            if (pressed(ui.signal(id))) picker.pick_day(day);
        }
        ui.pop();
    }
    ui.pop();
}

// One stepper: a label, the value, and the steps down and up.
void stepper(ui::Ui& ui, std::string_view key, std::string_view label, int value,
             const std::function<void(int)>& step) {
    (void)ui.open(key, row_spec(6));
    ui::BoxSpec name = cell_spec(ui, std::string(label));
    name.width = ui::Size::fixed(70);
    name.centred = false;
    (void)ui.leaf("label", std::move(name));
    if (pressed(ui::widgets::button(ui, "−"))) step(-1);
    // `value` is a copy taken at the call, so a step from either button shows at the next layout.
    ui::BoxSpec shown = cell_spec(ui, two_digits(value));
    shown.strong = true;
    (void)ui.leaf("value", std::move(shown));
    if (pressed(ui::widgets::button(ui, "+"))) step(1);
    ui.pop();
}

}  // namespace

// Members are initialised in the order they are declared, `asked` first. The parameter has been
// moved from by then, so the others read the member.
Picker::Picker(platform::DateAsked asked_)
    : asked(std::move(asked_)),
      chosen(asked.start),
      year(asked.start.year),
      month(asked.start.month) {}

void Picker::step_month(int months) {
    // Counts months from year 0 so that a step carries into the year. December 2024 plus one is
    // 24288 + 11 + 1 = 24300, giving year 2025 and month 1; January 2024 minus one is 24287,
    // giving 2023 and month 12.
    const int index = year * 12 + (month - 1) + months;
    year = index / 12;
    month = index % 12 + 1;
}

void Picker::pick_day(int day) {
    chosen.year = year;
    chosen.month = month;
    chosen.day = std::clamp(day, 1, platform::days_in_month(year, month));
}

void Picker::step_hour(int hours) {
    // The remainder of a negative number is negative in C++, hence the added 24: hour 0 less one
    // gives -1, then 23. The date doesn't move with the wrap.
    chosen.hour = ((chosen.hour + hours) % 24 + 24) % 24;
}

void Picker::step_minute(int minutes) {
    // Minute 59 plus one gives 0 and leaves the hour alone.
    chosen.minute = ((chosen.minute + minutes) % 60 + 60) % 60;
}

ui::Id popup_id() {
    // `State::date_dialog` looks the popup up by this same id, so the dialog must be opened under
    // it.
    return ui::Id::child(ui::Id{0}, POPUP);
}

Outcome lay_out(ui::Ui& ui, Picker& picker) {
    const ui::Id id = popup_id();
    // True on the first layout only, as the exchange sets `opened` while handing back its old
    // value.
    const bool first = !std::exchange(picker.opened, true);
    ui.open_as(id, dialog_box(ui, ui::Size::children(), {20, 18}, 12));
    ui::BoxSpec heading;
    heading.width = ui::Size::content();
    heading.height = ui::Size::content();
    heading.text = picker.asked.title;
    heading.strong = true;
    heading.font_size = ui.theme.text_size * 1.2f;
    heading.role = ui::widgets::role::HEADING;
    (void)ui.leaf("title", std::move(heading));
    // Only one half is laid out; the fields of the other keep the values the picker started with.
    if (picker.asked.clock) {
        stepper(ui, "hours", "Hours", picker.chosen.hour, [&](int by) { picker.step_hour(by); });
        stepper(ui, "minutes", "Minutes", picker.chosen.minute,
                [&](int by) { picker.step_minute(by); });
    } else {
        month_grid(ui, picker);
    }
    (void)ui.open("buttons", row_spec(8));
    const bool ok = pressed(ui::widgets::button(ui, "OK"));
    // Rebuilds the button's id from its nesting: the dialog, the "buttons" row, then the label. It
    // has to change along with either key, or the first focus would miss the button.
    const ui::Id ok_id = ui::Id::child(ui::Id::child(id, "buttons"), "OK");
    const bool cancel = pressed(ui::widgets::button(ui, "Cancel"));
    ui.pop();
    ui.pop();
    // Enter presses OK until the focus moves.
    if (first) ui.focused = ok_id;
    // Checked after both pops, so the boxes are balanced on every return. OK wins if both were
    // pressed in one frame.
    if (ok || cancel) {
        ui.close_popup(id);
        return ok ? Outcome::Chosen : Outcome::Cancelled;
    }
    return Outcome::Open;
}

}  // namespace quillmere::dates
