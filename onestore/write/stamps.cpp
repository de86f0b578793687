/*
 * Turns a moment into the two stored time forms and builds the property lists for an author and
 * for default text. Both time sources pass through `time32_of`, so a moment outside Time32 fails
 * for either one. They differ in precision: an edit time keeps its ticks, while a system time is
 * cut to whole seconds in both forms.
 */
#include "onestore/write/stamps.hpp"

#include "base/os/clock.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::create {

namespace {

using store::Error;
using store::WriteKind;

constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
constexpr std::uint16_t ENGLISH_UNITED_STATES = 1033;
// Stored in half-points: 11 * 2 = 22.
constexpr std::uint16_t ELEVEN_POINTS = 22;

// Time32 of whole Unix seconds, or the range error.
[[nodiscard]] std::expected<std::uint32_t, Error> time32_of(std::uint64_t unix_seconds) {
    // The lower bound is tested first because the unsigned subtraction would wrap below it.
    // 315,532,800 gives 0, and 4,610,500,095 is the last second that fits.
    if (unix_seconds < TIME32_EPOCH_UNIX_SECONDS ||
        unix_seconds - TIME32_EPOCH_UNIX_SECONDS > 0xFFFFFFFFu) {
        return std::unexpected(Error{WriteKind::SystemTimeOutsideTime32, 0});
    }
    return static_cast<std::uint32_t>(unix_seconds - TIME32_EPOCH_UNIX_SECONDS);
}

}  // namespace

std::expected<Timestamps, Error> timestamps_of_edit_time(std::uint64_t filetime) {
    if (filetime < UNIX_EPOCH_FILETIME) {
        return std::unexpected(Error{WriteKind::EditTimeBeforeUnixEpoch, 0});
    }
    // Only Time32 loses the fraction: 315,532,801.5 seconds after 1970 gives 1.
    ASSIGN_OR_RETURN(auto time32, time32_of((filetime - UNIX_EPOCH_FILETIME) / TICKS_PER_SECOND));
    // The edit's own time is kept to the tick: a replay must stamp exactly what the edit did.
    return Timestamps{time32, filetime};
}

std::expected<Timestamps, Error> timestamps_of_system_time(
    std::chrono::nanoseconds since_unix_epoch) {
    // Must come before the cast below, which would turn a negative count into a huge one.
    if (since_unix_epoch.count() < 0) {
        return std::unexpected(Error{WriteKind::SystemTimeBeforeUnixEpoch, 0});
    }
    const auto seconds = static_cast<std::uint64_t>(
        std::chrono::floor<std::chrono::seconds>(since_unix_epoch).count());
    ASSIGN_OR_RETURN(auto time32, time32_of(seconds));
    return Timestamps{time32, UNIX_EPOCH_FILETIME + seconds * TICKS_PER_SECOND};
}

std::expected<Timestamps, Error> current_timestamps() {
    if (CLOCK) return timestamps_of_edit_time(*CLOCK);
    return timestamps_of_system_time(base::os::system_time());
}

// "new  user" gives "NU"; an empty or all-blank name gives an empty string.
std::string initials(std::string_view name) {
    std::string out;
    bool in_word = false;
    for (std::size_t at = 0; at < name.size();) {
        // Decoding moves `at` past the character, so the loop has no step of its own.
        const char32_t c = base::unicode::decode_utf8(name, at);
        if (base::unicode::is_white_space(c)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            // One letter can become several, as "ß" becomes "SS".
            out += base::unicode::full_upper(c);
        }
    }
    return out;
}

PropertyList author_properties(std::string_view name) {
    return {{stamp::AUTHOR_INITIALS, string(initials(name))}, {stamp::AUTHOR_NAME, string(name)}};
}

PropertyList default_text_style() {
    ByteVector language;
    bytes::append_u32(language, ENGLISH_UNITED_STATES);
    ByteVector size;
    bytes::append_u16(size, ELEVEN_POINTS);
    return {{stamp::LANGUAGE, std::move(language)},
            {stamp::FONT, string("Calibri")},
            {stamp::FONT_SIZE, std::move(size)}};
}

}  // namespace onestore::create
