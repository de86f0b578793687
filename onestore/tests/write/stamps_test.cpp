/*
 * Checks the values stamped onto new content: author initials and names, the default text style,
 * and the pair of time forms made from one clock reading. The text tests compare strings or
 * encoded bytes directly. The timestamp tests steer current_timestamps through EditTime, which
 * sets the CLOCK of its thread for as long as it lives; without one the system clock is read. Each
 * test must therefore leave CLOCK empty, or the system-time test would see a fixed moment.
 */
#include "onestore/write/stamps.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/os/clock.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::create {
namespace {

using store::Error;
using store::WriteKind;

// A FILETIME counts ticks of 100 nanoseconds, so one second is 10,000,000 of them.
constexpr std::uint64_t SECOND = 10'000'000;
// 1980-01-01 00:00:00 UTC, where Time32 begins.
constexpr std::uint64_t TIME32_ZERO = UNIX_EPOCH_FILETIME + TIME32_EPOCH_UNIX_SECONDS * SECOND;
// 2116-02-07 06:28:15 UTC, the last second Time32 holds.
constexpr std::uint64_t TIME32_LAST = TIME32_ZERO + 0xFFFFFFFFull * SECOND;

// Words are split at Unicode white space, not only at blanks, and the first character of each goes
// through a full upper-case mapping that may give two letters.
TEST(Initials, FirstLetterOfEveryWordUpperCased) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"ada lovelace", "AL"},
        {" \tada  \t lovelace\t ", "AL"},
        {"", ""},
        {" \t\n", ""},
        {"\xC3\x9F"
         "ach",
         "SS"},                                             // ß gives two letters
        {"3rd floor", "3F"},                                // a digit stays
        {"\xC3\xA9mile zola", "\xC3\x89Z"},                 // é gives É
        {"jean\xE2\x80\x83paul\xE3\x80\x80sartre", "JPS"},  // em space, ideographic space
        {"a\xC2\xA0"
         "b\xC2\x85"
         "c",
         "ABC"},  // no-break space, NEL
        {"\xEF\xAC\x80"
         "x",
         "FF"},  // the ligature ﬀ maps to FF
        {"\xF0\x90\x90\xA8"
         "x",
         "\xF0\x90\x90\x80"},  // Deseret, above U+FFFF
        {"\xE4\xB8\xAD\xE6\x96\x87 \xE5\x90\x8D", "\xE4\xB8\xAD\xE5\x90\x8D"},  // no case: kept
    };
    for (const auto& c : cases) EXPECT_EQ(initials(c.name), c.expected) << '"' << c.name << '"';
}

TEST(AuthorProperties, InitialsThenTheNameAsGiven) {
    EXPECT_EQ(author_properties(" ada lovelace"),
              (PropertyList{{stamp::AUTHOR_INITIALS, string("AL")},
                            {stamp::AUTHOR_NAME, string(" ada lovelace")}}));
    const auto empty = author_properties("");
    ASSERT_EQ(empty.size(), 2u);
    // Two zero bytes are a lone UTF-16 terminator: an empty name is stored as a value of length 2,
    // and both properties are still present.
    EXPECT_EQ(empty[0].value, (ByteVector{0, 0}));
    EXPECT_EQ(empty[1].value, (ByteVector{0, 0}));
    EXPECT_TRUE(properties(empty).has_value());
}

TEST(DefaultTextStyle, LanguageFontSizeInThatOrder) {
    const auto encoded = properties(default_text_style());
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    // The head takes 4 + 2 bytes and the three ids 12; the values follow in the order of the ids
    // with 4, 4 + 16 and 2 bytes. That makes 44, so 4 zero bytes pad the set to 48, a multiple of
    // 8.
    const ByteVector expected = {
        0x00, 0x00, 0x00, 0x80,  // no references
        0x03, 0x00,              // three properties
        0x3B, 0x1C, 0x00, 0x14, 0x0A, 0x1C, 0x00, 0x1C, 0x0B,
        0x1C, 0x00, 0x10, 0x09, 0x04, 0x00, 0x00,  // 1033
        0x10, 0x00, 0x00, 0x00,                    // "Calibri" with its terminator
        0x43, 0x00, 0x61, 0x00, 0x6C, 0x00, 0x69, 0x00, 0x62,
        0x00, 0x72, 0x00, 0x69, 0x00, 0x00, 0x00, 0x16, 0x00,  // 22 half-points
        0x00, 0x00, 0x00, 0x00,                                // padding
    };
    EXPECT_EQ(*encoded, expected);
}

struct EditTimeCase {
    const char* name;
    std::uint64_t clock;
    std::expected<Timestamps, Error> expected;
};

TEST(CurrentTimestamps, FromTheEditTime) {
    // A reading before 1970 has an error of its own, so both lower limits are tested at the limit
    // and one tick below it.
    const auto range = std::unexpected(Error{WriteKind::SystemTimeOutsideTime32, 0});
    const std::vector<EditTimeCase> cases = {
        {"1980-01-01", TIME32_ZERO, Timestamps{0, TIME32_ZERO}},
        {"one tick before 1980", TIME32_ZERO - 1, range},
        {"one tick before 1970", UNIX_EPOCH_FILETIME - 1,
         std::unexpected(Error{WriteKind::EditTimeBeforeUnixEpoch, 0})},
        {"1970-01-01", UNIX_EPOCH_FILETIME, range},
        {"a fraction is kept in the FILETIME only", TIME32_ZERO + 5 * SECOND + 9'999'999,
         Timestamps{5, TIME32_ZERO + 5 * SECOND + 9'999'999}},
        {"2116-02-07 06:28:15", TIME32_LAST, Timestamps{0xFFFFFFFF, TIME32_LAST}},
        {"its last tick", TIME32_LAST + SECOND - 1,
         Timestamps{0xFFFFFFFF, TIME32_LAST + SECOND - 1}},
        {"2116-02-07 06:28:16", TIME32_LAST + SECOND, range},
    };
    for (const auto& c : cases) {
        // Lives for one turn of the loop. Its destructor takes the time away again, which the
        // check after the loop confirms.
        EditTime at(c.clock);
        EXPECT_EQ(current_timestamps(), c.expected) << c.name;
    }
    EXPECT_FALSE(CLOCK.has_value());
}

TEST(CurrentTimestamps, FromTheSystemTime) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    const seconds time32_zero(TIME32_EPOCH_UNIX_SECONDS);
    // A system time loses its fraction in both forms, here 0.999999999 seconds, while an edit time
    // keeps it in the FILETIME.
    EXPECT_EQ(timestamps_of_system_time(time32_zero + nanoseconds(999'999'999)),
              (Timestamps{0, TIME32_ZERO}));
    EXPECT_EQ(timestamps_of_system_time(nanoseconds(-1)).error(),
              (Error{WriteKind::SystemTimeBeforeUnixEpoch, 0}));
    EXPECT_EQ(timestamps_of_system_time(time32_zero - nanoseconds(1)).error(),
              (Error{WriteKind::SystemTimeOutsideTime32, 0}));
    // 0x100000000 seconds is one more than the largest value a 32-bit count holds.
    EXPECT_EQ(timestamps_of_system_time(time32_zero + seconds(0x100000000)).error(),
              (Error{WriteKind::SystemTimeOutsideTime32, 0}));

    // Without an edit time: now, cut to whole seconds.
    const auto before = base::os::system_time();
    // Read between two readings of the same clock, so the stamp must lie between them. Both bounds
    // are floored to seconds because the stamp has no fraction.
    const auto now = current_timestamps();
    const auto after = base::os::system_time();
    ASSERT_TRUE(now.has_value()) << now.error();
    EXPECT_EQ(now->filetime % SECOND, 0u);
    EXPECT_EQ(now->filetime, TIME32_ZERO + std::uint64_t{now->time32} * SECOND);
    const auto unix_seconds = (now->filetime - UNIX_EPOCH_FILETIME) / SECOND;
    EXPECT_GE(unix_seconds,
              static_cast<std::uint64_t>(std::chrono::floor<seconds>(before).count()));
    EXPECT_LE(unix_seconds, static_cast<std::uint64_t>(std::chrono::floor<seconds>(after).count()));
}

TEST(CurrentTimestamps, TheEditTimeBelongsToItsThreadAndIsRestored) {
    EditTime outer(TIME32_ZERO + 10 * SECOND);
    {
        EditTime inner(TIME32_ZERO + 20 * SECOND);
        EXPECT_EQ(current_timestamps()->time32, 20u);
    }
    EXPECT_EQ(current_timestamps()->time32, 10u);
    // Starts with a value, so that the final check also shows that the other thread wrote to it;
    // left untouched it would still hold 1.
    std::optional<std::uint64_t> seen_elsewhere = 1;
    std::thread([&] { seen_elsewhere = CLOCK; }).join();
    EXPECT_FALSE(seen_elsewhere.has_value());
}

}  // namespace
}  // namespace onestore::create
