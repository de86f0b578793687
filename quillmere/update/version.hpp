#pragma once

// Builds as the update server and the user see them: a date and a revision ("2026-10-19-r52"),
// ordered by date, then revision; and the texts that say what an update brings.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The running build; one whose text does not parse is a development build, which never checks by
// itself, stages or relaunches.
inline constexpr std::string_view BUILD = "2026-10-19-r52";

}  // namespace quillmere

namespace quillmere::update {

struct Version {
    // "YYYY-MM-DD", compared byte by byte: calendar order for this fixed form.
    std::string date;
    // Never 0.
    std::uint32_t revision = 1;

    // "2026-10-19-r52" (leading zeros of the revision allowed); none for anything else.
    static std::optional<Version> parse(std::string_view text);

    // "2026-10-19-r52": the server's files, the staged "version" file, diagnostics.
    std::string build_text() const;
    // "build 2026-10-19 revision 52": what the user reads.
    std::string display() const;
    // "2026-10-19.r52/": the build's folder on the update server.
    std::string folder() const;

    friend auto operator<=>(const Version&, const Version&) = default;
    friend bool operator==(const Version&, const Version&) = default;
};

// The running build's version; none for a development build.
std::optional<Version> running();

// Changes are grouped in this order.
enum class Kind : std::uint8_t { Feature, Fix, Other };

struct Change {
    // The build that made it, as the manifest names it.
    std::string version;
    std::string title;
    Kind kind = Kind::Other;
    friend bool operator==(const Change&, const Change&) = default;
};

struct Changes {
    // Sorted by kind.
    std::vector<Change> list;
    // The list is known to be incomplete.
    bool more = false;
    friend bool operator==(const Changes&, const Changes&) = default;
};

// "Quillmere build 2026-10-19 revision 52", or "Quillmere development build".
std::string describe(const std::optional<Version>& version);
std::string describe_running();

// "1 feature and 2 bug fixes"; none for an empty list.
std::optional<std::string> summary(const Changes& changes);

// The update dialogs' message: the headline, the summary, and the first changes under their
// kinds' headings.
std::string described(std::string_view headline, const Changes& changes);

}  // namespace quillmere::update
