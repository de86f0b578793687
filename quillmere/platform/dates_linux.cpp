// Local time through the C library's zone rules (tzdata), labels through ICU in the locale of
// LC_TIME. The picker itself is a dialog of the window; only the conversions run off the UI
// thread, since the zone rules may be read from disk.

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

#include "base/os/thread.hpp"
#include "quillmere/error.hpp"
#include "quillmere/platform/dates.hpp"

namespace quillmere::platform {

std::atomic<DateInWindow> DATE_IN_WINDOW{nullptr};

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t EPOCH = 11'644'473'600;
constexpr std::uint64_t TICKS = 10'000'000;
// The last second a file time holds (signed, as the system's own file times are).
constexpr std::int64_t LAST_SECOND =
    std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(TICKS) - EPOCH;
constexpr std::size_t CONVERT_STACK = 256 * 1024;

std::string formatted(const std::tm& local, const char* format) {
    char text[128] = {};
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::optional<std::tm> local_tm(std::uint64_t file_time) {
    const auto since =
        static_cast<std::time_t>(static_cast<std::int64_t>(file_time / TICKS) - EPOCH);
    std::tm local{};
    if (::localtime_r(&since, &local) == nullptr) return std::nullopt;
    return local;
}

// The locale dates are written in: LC_ALL, else LC_TIME, else LANG, without its encoding; the
// C locale reads as American English, as the C library's own date words are.
icu::Locale time_locale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string id(value);
        id = id.substr(0, id.find_first_of(".@"));
        if (id == "C" || id == "POSIX" || id.empty()) break;
        return icu::Locale(id.c_str());
    }
    return icu::Locale("en_US");
}

// ICU writes a narrow no-break space before "AM"; page texts and searches use a plain one.
std::string plain_spaces(const icu::UnicodeString& text) {
    icu::UnicodeString copy(text);
    copy.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x202F)), " ");
    copy.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x00A0)), " ");
    std::string out;
    copy.toUTF8String(out);
    return out;
}

// The fields as an instant of ICU's, read in UTC so the formatter shows them unchanged.
std::optional<UDate> as_instant(const LocalTime& local) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(),
                                    status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar.clear();
    calendar.set(local.year, local.month - 1, local.day, local.hour, local.minute, local.second);
    const UDate instant = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return instant;
}

std::string format_fields(const LocalTime& local, std::unique_ptr<icu::DateFormat> format) {
    if (!format) return {};
    const auto instant = as_instant(local);
    if (!instant) return {};
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    format->format(*instant, text);
    return plain_spaces(text);
}

std::unique_ptr<icu::DateFormat> skeleton_format(const char* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(skeleton, time_locale(), status));
    return U_FAILURE(status) ? nullptr : std::move(format);
}

int first_weekday() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(time_locale(), status));
    if (U_FAILURE(status) || !calendar) return UCAL_MONDAY;
    const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
    return U_FAILURE(status) ? UCAL_MONDAY : static_cast<int>(first);
}

}  // namespace

std::optional<LocalTime> local_time(std::uint64_t file_time) {
    const auto local = local_tm(file_time);
    if (!local) return std::nullopt;
    return LocalTime{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                     local->tm_hour,        local->tm_min,     local->tm_sec};
}

std::optional<std::uint64_t> file_time(const LocalTime& local, std::uint32_t ticks) {
    // Years the signed file time cannot hold are refused before the C library sees them.
    if (local.year < 1600 || local.year > 30829 || ticks >= TICKS) return std::nullopt;
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    // The zone's rules for that date decide summer time.
    fields.tm_isdst = -1;
    errno = 0;
    const std::time_t seconds = ::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    const auto since = static_cast<std::int64_t>(seconds);
    if (since < -EPOCH || since > LAST_SECOND) return std::nullopt;
    return static_cast<std::uint64_t>(since + EPOCH) * TICKS + ticks;
}

std::string short_date(std::uint64_t file_time) {
    const auto local = local_tm(file_time);
    return local ? formatted(*local, "%x") : std::string();
}

std::pair<std::string, std::string> date_labels(const LocalTime& local) {
    // The system's long date names the weekday, which is ICU's full style.
    const icu::Locale locale = time_locale();
    std::unique_ptr<icu::DateFormat> date(
        icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    std::unique_ptr<icu::DateFormat> time(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    return {format_fields(local, std::move(date)), format_fields(local, std::move(time))};
}

std::pair<std::string, std::string> date_text(std::uint64_t file_time) {
    const auto local = local_time(file_time);
    return local ? date_labels(*local) : std::pair<std::string, std::string>{};
}

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

int grid_column(int year, int month, int day) {
    // Sakamoto's rule: 0 is Sunday, as ICU's first day (1 Sunday) less one.
    static constexpr int OFFSETS[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const int y = month < 3 ? year - 1 : year;
    const int sunday_based = (y + y / 4 - y / 100 + y / 400 + OFFSETS[(month - 1) % 12] + day) % 7;
    return (sunday_based - (first_weekday() - 1) + 7) % 7;
}

std::string month_heading(int year, int month) {
    return format_fields(LocalTime{year, month, 1, 12, 0, 0}, skeleton_format("yMMMM"));
}

std::vector<std::string> weekday_names() {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(time_locale(), status);
    std::vector<std::string> names;
    if (U_FAILURE(status)) return names;
    std::int32_t count = 0;
    // Indexed by ICU's day numbers: 1 is Sunday.
    const icu::UnicodeString* days = symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE,
                                                         icu::DateFormatSymbols::SHORT);
    if (days == nullptr || count < 8) return names;
    const int first = first_weekday();
    for (int i = 0; i < 7; ++i) names.push_back(plain_spaces(days[1 + (first - 1 + i) % 7]));
    return names;
}

std::expected<Dated, std::string> picked(std::uint64_t start, const LocalTime& chosen, bool clock) {
    const auto out_of_range = [] {
        return std::unexpected(std::string(text(Sentence::DateOutOfRange)));
    };
    const auto from = local_time(start);
    if (!from) return out_of_range();
    LocalTime local = *from;
    if (clock) {
        local.hour = chosen.hour;
        local.minute = chosen.minute;
    } else {
        local.year = chosen.year;
        local.month = chosen.month;
        local.day = chosen.day;
    }
    const auto time = file_time(local, static_cast<std::uint32_t>(start % TICKS));
    if (!time) return out_of_range();
    // Labelled as the result reads in local time (a time that does not exist moves on).
    auto [date, hours] = date_text(*time);
    return Dated{*time, std::move(date), std::move(hours)};
}

void edit_date(std::string title, std::uint64_t time, bool clock, const Proxy& proxy,
               DateAnswer answer) {
    const DateInWindow show = DATE_IN_WINDOW.load();
    if (show == nullptr) {
        std::fputs("The date picker failed: there is no window to ask in\n", stderr);
        return;
    }
    // The start's local fields come from the zone rules, which may be read from disk.
    auto started = base::os::spawn_reaped(
        CONVERT_STACK,
        [title = std::move(title), time, clock, proxy, show, answer = std::move(answer)]() mutable {
            const auto start = local_time(time);
            if (!start) {
                answer(std::unexpected(std::string(text(Sentence::DateOutOfRange))));
                return;
            }
            (void)proxy.send(UserEvent{UserEvent::Reply{
                show(DateAsked{std::move(title), time, clock, *start, std::move(answer)})}});
        });
    if (!started) {
        const std::string line = "The date picker failed: " + system_text(started.error()) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

void answer_date(DateAsked asked, LocalTime chosen) {
    auto started =
        base::os::spawn_reaped(CONVERT_STACK, [asked = std::move(asked), chosen]() mutable {
            asked.answer(picked(asked.time, chosen, asked.clock));
        });
    if (!started) {
        const std::string line = "The date picker failed: " + system_text(started.error()) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace quillmere::platform
