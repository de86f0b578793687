#pragma once

// Dates as the user reads them, and the picker that changes a page's date or time. Times are
// Windows file times (100 ns units since 1601-01-01 UTC), turned into local time by the system's
// time-zone rules for that very date; labels follow the locale of LC_TIME.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/events.hpp"
#include "quillmere/platform/loop.hpp"

namespace quillmere::platform {

// Local calendar fields; month 1 to 12.
struct LocalTime {
    int year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// A picked time with its two labels (the long date, the time without seconds).
struct Dated {
    std::uint64_t time = 0;
    std::string date;
    std::string clock;

    friend bool operator==(const Dated&, const Dated&) = default;
};

// The local fields of a file time; none when the system cannot place it.
std::optional<LocalTime> local_time(std::uint64_t file_time);
// The file time of local fields, by the rules in force on that date; `ticks` (below one second)
// are added. None outside what a file time holds (years 1601 to 30828).
std::optional<std::uint64_t> file_time(const LocalTime& local, std::uint32_t ticks);

// The local date in the locale's short form; empty for a time the system cannot place.
std::string short_date(std::uint64_t file_time);
// The labels under a page title: the long date ("Monday, December 28, 2026") and the time
// without seconds ("10:29 AM"); a label that cannot be formatted is empty.
std::pair<std::string, std::string> date_labels(const LocalTime& local);
// `date_labels` of a file time's local fields; empty texts for a time the system cannot place.
std::pair<std::string, std::string> date_text(std::uint64_t file_time);

// The picker's month grid: the days of a month, the weekday of a date (0 the locale's first day
// of the week), the month's heading and the weekdays' short names from that first day on.
int days_in_month(int year, int month);
int grid_column(int year, int month, int day);
std::string month_heading(int year, int month);
std::vector<std::string> weekday_names();

// What a pick gives: `start` with the chosen date (or, with `clock`, the chosen hour and minute)
// in place of its own, back in UTC by the rules of the chosen date, keeping start's seconds and
// its ticks below one second; or the refusal of a time outside the supported range.
[[nodiscard]] std::expected<Dated, std::string> picked(std::uint64_t start, const LocalTime& chosen,
                                                       bool clock);

// Gets the picker's answer, from whichever thread answers it; dropped uncalled when the picker
// is cancelled.
using DateAnswer = std::move_only_function<void(std::expected<Dated, std::string>)>;

// A picker as the platform hands it to the window.
struct DateAsked {
    std::string title;
    std::uint64_t time = 0;
    bool clock = false;
    LocalTime start;
    DateAnswer answer;
};

// The continuation that shows the picker as a dialog of the window, made by the application; set
// while its state exists.
using DateInWindow = Continuation (*)(DateAsked asked);
extern std::atomic<DateInWindow> DATE_IN_WINDOW;

// Lets the user pick a new date (or, with `clock`, time of day) for `time`, titled `title`, in
// the window reached through `proxy`; returns at once. `answer` gets the new time and labels or
// a refusal; without a window to ask in nothing is answered.
void edit_date(std::string title, std::uint64_t time, bool clock, const Proxy& proxy,
               DateAnswer answer);
// The picker's OK: works out `chosen` off the UI thread and answers `asked` with it.
void answer_date(DateAsked asked, LocalTime chosen);

}  // namespace quillmere::platform
