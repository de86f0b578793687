#pragma once

// Who made new content and when, in the forms the format stores, and the text style a new
// paragraph starts with: the building blocks every writer of content stamps with.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::create {

// FILETIME (100-ns ticks since 1601-01-01 UTC) of 1970-01-01 00:00:00 UTC.
inline constexpr std::uint64_t UNIX_EPOCH_FILETIME = 116'444'736'000'000'000;
// Seconds from 1970-01-01 to 1980-01-01, where Time32 counts from.
inline constexpr std::uint64_t TIME32_EPOCH_UNIX_SECONDS = 315'532'800;

// The properties the stamps are written to.
namespace stamp {
inline constexpr std::uint32_t LAST_MODIFIED_TIME = store::property::LAST_MODIFIED_TIME;  // Time32
inline constexpr std::uint32_t LAST_MODIFIED_STAMP =
    store::property::LAST_MODIFIED_TIME_STAMP;  // FILETIME
inline constexpr std::uint32_t AUTHOR =
    store::property::AUTHOR_MOST_RECENT;  // ObjectID of the author object
inline constexpr std::uint32_t AUTHOR_INITIALS = store::property::AUTHOR_INITIALS;
inline constexpr std::uint32_t AUTHOR_NAME = store::property::AUTHOR;
inline constexpr std::uint32_t LANGUAGE = store::property::LANGUAGE_ID;
inline constexpr std::uint32_t FONT = store::property::FONT;
inline constexpr std::uint32_t FONT_SIZE = store::property::FONT_SIZE;  // half-points
}  // namespace stamp

// JCIDs of the objects the stamps make.
inline constexpr std::uint32_t AUTHOR_JCID = store::object_kind::AUTHOR;
inline constexpr std::uint32_t PARAGRAPH_STYLE_JCID = store::object_kind::PARAGRAPH_STYLE;

// This thread's edit time as a FILETIME: while it holds a value, that is "now" for
// `current_timestamps`, so an edit applied again later is stamped with its own time. Empty on
// every new thread.
inline thread_local std::optional<std::uint64_t> CLOCK;

// Sets this thread's CLOCK for its lifetime and gives back the value it held before.
class EditTime {
  public:
    explicit EditTime(std::uint64_t filetime) : previous_(CLOCK) { CLOCK = filetime; }
    ~EditTime() { CLOCK = previous_; }
    EditTime(const EditTime&) = delete;
    EditTime& operator=(const EditTime&) = delete;

  private:
    std::optional<std::uint64_t> previous_;
};

// The current time in the format's two forms.
struct Timestamps {
    std::uint32_t time32 = 0;    // seconds since 1980-01-01 UTC
    std::uint64_t filetime = 0;  // 100-ns ticks since 1601-01-01 UTC

    friend bool operator==(const Timestamps&, const Timestamps&) = default;
};

// This thread's CLOCK as it is, or else the system time cut to whole seconds.
[[nodiscard]] std::expected<Timestamps, store::Error> current_timestamps();
// The steps of `current_timestamps` for an edit time and for a system time (since 1970).
[[nodiscard]] std::expected<Timestamps, store::Error> timestamps_of_edit_time(
    std::uint64_t filetime);
[[nodiscard]] std::expected<Timestamps, store::Error> timestamps_of_system_time(
    std::chrono::nanoseconds since_unix_epoch);

// The first character of every word of `name`, upper-cased, words split at Unicode white space.
std::string initials(std::string_view name);

// The author object's properties: initials, then the name as given.
PropertyList author_properties(std::string_view name);

// A new paragraph's style: English (United States), Calibri, 11 points.
PropertyList default_text_style();

}  // namespace onestore::create
