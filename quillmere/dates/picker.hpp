#pragma once

// The window's date and time picker: a month grid for a page's date, hours and minutes for its
// time, with OK and Cancel. Its record lives in the state while the dialog is open; the toolkit's
// popup holds the rest. The picker only chooses fields: the conversion and the labels are the
// platform's, off the UI thread.

#include <optional>
#include <string_view>

#include "quillmere/platform/dates.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::dates {

inline constexpr std::string_view POPUP = "date-picker";

struct Picker {
    platform::DateAsked asked;
    platform::LocalTime chosen;
    // The month the grid shows.
    int year = 1601;
    int month = 1;
    // Laid out once: the focus has been put on OK.
    bool opened = false;

    explicit Picker(platform::DateAsked asked_);

    // The grid moves by `months`; the chosen day stays in the chosen month.
    void step_month(int months);
    // Picks `day` of the shown month.
    void pick_day(int day);
    // Hours and minutes wrap around the clock.
    void step_hour(int hours);
    void step_minute(int minutes);
};

// The popup's id.
ui::Id popup_id();

enum class Outcome { Open, Chosen, Cancelled };

// Lays the dialog out from `picker` while its popup is open, changing it as the user chooses;
// what this frame ended with.
Outcome lay_out(ui::Ui& ui, Picker& picker);

}  // namespace quillmere::dates
