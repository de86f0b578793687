// A page's date and time: local time by the zone rules of the date picked, labels in the locale
// of LC_TIME, the window's picker and the page's date line changed as an edit that the section
// file keeps.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/app.hpp"
#include "quillmere/dates/picker.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/platform/dates.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using platform::LocalTime;

constexpr std::uint64_t TICKS = 10'000'000;
constexpr std::int64_t EPOCH = 11'644'473'600;
constexpr const char* RANGE = "This date is outside the notebook's supported range.";

// The file time of a UTC calendar time, with `ticks` below the second.
std::uint64_t utc(int year, int month, int day, int hour, int minute, int second,
                  std::uint32_t ticks = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::uint64_t>(::timegm(&fields) + EPOCH) * TICKS + ticks;
}

// Sets an environment variable (none: unset) for the length of a scope, zone rules read again.
class Environment {
  public:
    Environment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~Environment() { set(old_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        ::tzset();
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Picks under a zone with summer time: the rules of the picked date decide the offset, a changed
// time keeps the seconds and the fraction, and what a file time cannot hold is refused.
TEST(QuillmereDates, PicksFollowTheZoneRulesOfThePickedDate) {
    const Environment all("LC_ALL", "C");
    struct Case {
        const char* name;
        const char* zone;
        std::uint64_t start;
        LocalTime chosen;
        bool clock;
        std::optional<std::uint64_t> time;
        std::string date;
        std::string clock_label;
    };
    const std::vector<Case> cases = {
        {"Berlin, summer date to a winter date: 12:30 stays 12:30, an hour later in UTC",
         "Europe/Berlin",
         utc(2026, 7, 1, 10, 30, 0, 1'234'567),
         {2026, 12, 1, 0, 0, 0},
         false,
         utc(2026, 12, 1, 11, 30, 0, 1'234'567),
         "Tuesday, December 1, 2026",
         "12:30 PM"},
        {"Berlin, the time on the day summer time starts",
         "Europe/Berlin",
         utc(2026, 3, 29, 0, 30, 15, 5'000'000),
         {0, 0, 0, 4, 15, 0},
         true,
         utc(2026, 3, 29, 2, 15, 15, 5'000'000),
         "Sunday, March 29, 2026",
         "4:15 AM"},
        {"New York, summer date to a winter date",
         "America/New_York",
         utc(2026, 7, 1, 16, 30, 0),
         {2026, 12, 1, 0, 0, 0},
         false,
         utc(2026, 12, 1, 17, 30, 0),
         "Tuesday, December 1, 2026",
         "12:30 PM"},
        {"New York, the time on the day summer time ends",
         "America/New_York",
         utc(2026, 11, 1, 4, 0, 0, 9'999'999),
         {0, 0, 0, 5, 0, 0},
         true,
         utc(2026, 11, 1, 10, 0, 0, 9'999'999),
         "Sunday, November 1, 2026",
         "5:00 AM"},
        {"a winter date to a summer one in New York",
         "America/New_York",
         utc(2026, 1, 15, 14, 5, 59, 1),
         {2026, 6, 15, 0, 0, 0},
         false,
         utc(2026, 6, 15, 13, 5, 59, 1),
         "Monday, June 15, 2026",
         "9:05 AM"},
        {"before the first file time",
         "Europe/Berlin",
         utc(2026, 7, 1, 10, 30, 0),
         {1600, 6, 1, 0, 0, 0},
         false,
         std::nullopt,
         "",
         ""},
        {"after the last file time",
         "America/New_York",
         utc(2026, 7, 1, 10, 30, 0),
         {30829, 1, 1, 0, 0, 0},
         false,
         std::nullopt,
         "",
         ""},
    };
    for (const Case& c : cases) {
        const Environment zone("TZ", std::string(c.zone));
        const auto picked = platform::picked(c.start, c.chosen, c.clock);
        if (!c.time) {
            ASSERT_FALSE(picked.has_value()) << c.name;
            EXPECT_EQ(picked.error(), RANGE) << c.name;
            continue;
        }
        ASSERT_TRUE(picked.has_value()) << c.name << ": " << picked.error();
        EXPECT_EQ(picked->time, *c.time) << c.name;
        EXPECT_EQ(picked->time % TICKS, c.start % TICKS) << c.name << ": the fraction is kept";
        EXPECT_EQ(picked->date, c.date) << c.name;
        EXPECT_EQ(picked->clock, c.clock_label) << c.name;
    }
}

// Local fields read back to the same file time in either zone, on both sides of each change.
TEST(QuillmereDates, LocalFieldsAndFileTimesRoundTrip) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC"}) {
        const Environment tz("TZ", std::string(zone));
        for (const std::uint64_t time :
             {utc(2026, 3, 29, 0, 59, 59), utc(2026, 3, 29, 1, 0, 0), utc(2026, 10, 25, 0, 30, 0),
              utc(2026, 11, 1, 5, 59, 59), utc(2026, 11, 1, 7, 0, 0), utc(1601, 1, 2, 0, 0, 0),
              utc(1969, 12, 31, 23, 59, 59)}) {
            const auto local = platform::local_time(time);
            ASSERT_TRUE(local.has_value()) << zone;
            EXPECT_EQ(platform::file_time(*local, 0), time)
                << zone << " " << local->year << "-" << local->month << "-" << local->day << " "
                << local->hour;
        }
    }
}

// The labels follow LC_ALL, then LC_TIME, then LANG; the C locale reads as American English, and
// the time's space is a plain one.
TEST(QuillmereDates, LabelsFollowTheLocaleOfTimes) {
    const LocalTime monday{2026, 12, 28, 22, 29, 41};
    struct Case {
        std::optional<std::string> all, time, lang;
        std::string date, clock;
    };
    for (const Case& c : std::vector<Case>{
             {"C", std::nullopt, std::nullopt, "Monday, December 28, 2026", "10:29 PM"},
             {std::nullopt, std::nullopt, std::nullopt, "Monday, December 28, 2026", "10:29 PM"},
             {std::nullopt, "de_DE.UTF-8", "en_US.UTF-8", "Montag, 28. Dezember 2026", "22:29"},
             {"de_DE.UTF-8", "en_US.UTF-8", std::nullopt, "Montag, 28. Dezember 2026", "22:29"},
             {std::nullopt, std::nullopt, "fr_FR.UTF-8@euro", "lundi 28 décembre 2026", "22:29"},
         }) {
        const Environment all("LC_ALL", c.all), time("LC_TIME", c.time), lang("LANG", c.lang);
        const auto [date, clock] = platform::date_labels(monday);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(clock, c.clock);
    }
}

// The month grid: month lengths, where a month's first day stands under the locale's first
// weekday, and the picker's steps.
TEST(QuillmereDates, TheMonthGridAndThePickersSteps) {
    struct Month {
        int year, month, days;
    };
    for (const Month& m : std::vector<Month>{{2024, 2, 29},
                                             {2026, 2, 28},
                                             {1900, 2, 28},
                                             {2000, 2, 29},
                                             {2026, 12, 31},
                                             {2026, 4, 30}}) {
        EXPECT_EQ(platform::days_in_month(m.year, m.month), m.days) << m.year << "-" << m.month;
    }
    {
        const Environment all("LC_ALL", "en_US.UTF-8");
        // 1 December 2026 is a Tuesday: the third column from Sunday.
        EXPECT_EQ(platform::grid_column(2026, 12, 1), 2);
        EXPECT_EQ(platform::weekday_names().front(), "Su");
        EXPECT_EQ(platform::month_heading(2026, 12), "December 2026");
    }
    {
        const Environment all("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(platform::grid_column(2026, 12, 1), 1);
        EXPECT_EQ(platform::grid_column(2026, 11, 1), 6);
        EXPECT_EQ(platform::weekday_names().size(), 7u);
    }

    dates::Picker picker(platform::DateAsked{"Change Page Date", 0, false,
                                             LocalTime{2026, 1, 31, 23, 59, 0}, nullptr});
    picker.step_month(-1);
    EXPECT_EQ(std::pair(picker.year, picker.month), std::pair(2025, 12));
    picker.step_month(3);
    EXPECT_EQ(std::pair(picker.year, picker.month), std::pair(2026, 3));
    // Moving the grid chooses nothing; a day does.
    EXPECT_EQ(picker.chosen, (LocalTime{2026, 1, 31, 23, 59, 0}));
    picker.step_month(-1);
    picker.pick_day(31);
    EXPECT_EQ(picker.chosen, (LocalTime{2026, 2, 28, 23, 59, 0}));
    picker.step_hour(1);
    picker.step_minute(1);
    EXPECT_EQ(std::pair(picker.chosen.hour, picker.chosen.minute), std::pair(0, 0));
    picker.step_hour(-1);
    picker.step_minute(-61);
    EXPECT_EQ(std::pair(picker.chosen.hour, picker.chosen.minute), std::pair(23, 59));
}

// The date line's text as the page stores it: its date paragraph's, then its time paragraph's.
std::vector<std::string> date_line(const onestore::page::Page& page) {
    std::vector<std::string> texts;
    for (const auto& object : page.objects) {
        const auto* title = std::get_if<onestore::page::Title>(&object.value);
        if (title == nullptr || !title->date) continue;
        for (const auto& outline : title->outlines) {
            if (outline.id != *title->date) continue;
            for (const auto& paragraph : outline.paragraphs)
                if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>())
                    texts.push_back(text->text.text);
        }
    }
    return texts;
}

using DateWindow = testing::WindowTest;

// The page's date changed through the window's picker: Escape closes it answering nothing and
// its record is gone the next frame; a day picked and OK change the date line and the page's
// time as one edit, which the section file holds; an answer for another page changes nothing.
TEST_F(DateWindow, APickedDateChangesTheDateLineAndTheFileKeepsIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    std::optional<onestore::revisions::ExGuid> page;
    std::string section;
    std::uint64_t start = 0;
    std::optional<platform::Dated> expected;
    std::size_t steps = 0;
    std::uint64_t escaped = 0;
    const auto key = [](State& s, ui::NamedKey named) {
        s.input(ui::Event{ui::Event::Key{named, false}});
    };
    testing::run(app, **loop, [&](platform::EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (s.loading() || !s.workspace.session() || !s.workspace.focused().view.editor) return;
        Pane& pane = s.workspace.focused();
        auto& editor = *pane.view.editor;
        const bool open = s.date_picker && s.date_picker->opened;
        switch (phase) {
            case 0:
                if (!s.commands.empty() || !pane.shows_page()) return;
                ASSERT_TRUE(editor.date.has_value()) << "the first page has a date line";
                page = pane.shown;
                section = s.workspace.session()->current().path;
                start = editor.date->owner;
                steps = editor.history.size();
                s.edit_date(false);
                phase = 1;
                return;
            case 1:
                if (!open) return;
                EXPECT_EQ(s.date_picker->asked.title, "Change Page Date");
                key(s, ui::NamedKey::Escape);
                escaped = s.frames_run;
                phase = 2;
                return;
            case 2:
                // Gone the frame after Escape, with nothing changed.
                if (s.date_picker) {
                    ASSERT_EQ(s.frames_run, escaped)
                        << "the record outlived the frame after Escape";
                    return;
                }
                EXPECT_EQ(editor.date->owner, start);
                s.edit_date(false);
                phase = 3;
                return;
            case 3: {
                if (!open) return;
                dates::Picker& picker = *s.date_picker;
                picker.step_month(1);
                picker.pick_day(15);
                const auto picked = platform::picked(start, picker.chosen, false);
                ASSERT_TRUE(picked.has_value()) << picked.error();
                expected = *picked;
                // The focus is on OK, which Enter presses.
                key(s, ui::NamedKey::Enter);
                phase = 4;
                return;
            }
            case 4: {
                if (editor.date->owner == start) return;
                EXPECT_EQ(editor.date->owner, expected->time);
                std::vector<std::string> shown;
                for (const auto& p : editor.date->paragraphs())
                    shown.push_back(p.content.get_if<onestore::page::TextObject>()->text.text);
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown.front(), expected->date);
                EXPECT_EQ(editor.history.size(), steps + 1) << "one undoable step";
                // An answer for a page no longer shown is dropped.
                const onestore::revisions::ExGuid elsewhere{onestore::revisions::Guid{}, 4242};
                ASSERT_TRUE(s.date_picked(elsewhere, expected->time,
                                          platform::Dated{start, "Elsewhere", "0:00"}));
                EXPECT_EQ(editor.date->owner, expected->time);
                phase = 5;
                return;
            }
            case 5: {
                // Saved: the section lists the new date.
                const auto* queued = std::get_if<0>(&editor.ops);
                if (RUNNING.load() != 0 || queued == nullptr || !queued->empty()) return;
                auto stored = s.workspace.session()->replica->page(*page);
                ASSERT_TRUE(stored.has_value());
                if (stored->created != expected->time) return;
                s.quit();
                phase = 6;
                return;
            }
            default:
                (void)l;
                return;
        }
    });
    ASSERT_EQ(phase, 6);
    // Another copy of the program reads the section file.
    testing::Elsewhere reader(notebook, home_ / "reader", section);
    std::optional<onestore::page::Page> read;
    reader.start([&](notebook::session::Section& opened) {
        auto got = opened.page(*page);
        if (!got) return got.error().to_string();
        read = std::move(*got);
        return std::string();
    });
    const std::optional<std::string> outcome = reader.wait(std::chrono::minutes(2));
    ASSERT_EQ(outcome, std::optional<std::string>(""));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->created, expected->time);
    const auto line = date_line(*read);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), expected->date);
    if (line.size() > 1) {
        EXPECT_EQ(line[1], expected->clock);
    }
}

}  // namespace
}  // namespace quillmere
