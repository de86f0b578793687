#pragma once

// Where each notebook keeps its section caches: the replica folder "replicas/F" of the cache
// folder, F naming the notebook's location string (its canonical folder path, or an "smb://" or
// "live://" text). A replica folder carries a "location" file saying whose it is, so that caches
// can follow a notebook folder moved outside the program: a folder whose local location no longer
// exists is an orphan, and its caches are adopted by the notebook whose sections they match.
//
// What keeps queued edits safe here:
// 1. A folder is an orphan only when its location is gone from a parent that is still there: an
//    unplugged drive or an unmounted share orphans nothing.
// 2. `adopt` moves a cache only under its "-lock", after folding its write-ahead log into the
//    database, with a no-replace move, and never onto a cache or side file already at the target;
//    an interrupted adoption leaves either the whole cache at its old place or the database (with
//    everything) at the new one, never a log beside another database.
// 3. The "location" file is written to a temporary, flushed and moved into place.
// 4. Moving a notebook's caches to a new location never replaces a cache already there and never
//    moves one a section holds: both stay where they are and are named in the result.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/connection.hpp"

namespace notebook::location {

// "smb://" + server + "/" + share + "/" + path, the path's "\" turned into "/" and its outer "/"
// trimmed.
std::string smb(std::string_view server, std::string_view share, std::string_view path);

// The first 16 bytes of the SHA-256 digest of the location, in lower-case hexadecimal.
std::string folder_name(std::string_view location);

// replicas/F of the cache folder; touches nothing.
std::filesystem::path folder(const std::filesystem::path& cache, std::string_view location);

// The location's replica folder, made with its "location" file when it has none.
[[nodiscard]] std::expected<std::filesystem::path, IoError> claimed(
    const std::filesystem::path& cache, std::string_view location);

// The replica folders whose local location is gone; never fails.
std::vector<std::filesystem::path> orphans(const std::filesystem::path& cache);

// The location a replica folder records, read bounded; none when unreadable.
std::optional<std::string> recorded(const std::filesystem::path& replica_folder);

// Moves a cache database with its "published" side folder; see rule 2 above.
[[nodiscard]] std::expected<void, IoError> adopt(const std::filesystem::path& from,
                                                 const std::filesystem::path& to);

// Removes a replica folder that holds nothing but its "location" file and lock side files; never
// fails.
void tidy(const std::filesystem::path& folder);

// Whether a replica folder's entry is a cache database: a last "." that is not the first
// character, followed by exactly "sqlite".
bool is_cache_name(std::string_view name);

// A replica folder whose location lies below another one, with the location it records.
struct Below {
    std::filesystem::path folder;
    std::string location;
    friend bool operator==(const Below&, const Below&) = default;
};

// The replica folders whose location begins with `location` + "/": set-aside sections of that
// notebook and notebooks nested in its folder. Never fails; an unreadable "location" keeps its
// folder out.
std::vector<Below> within(const std::filesystem::path& cache, std::string_view location);

// A cache a move left where it was.
struct Left {
    enum class Why : std::uint8_t {
        // A section holds it.
        Busy,
        // A cache of that name is already at the target.
        Taken,
    };
    std::filesystem::path path;
    Why why = Why::Busy;
    friend bool operator==(const Left&, const Left&) = default;
};

// Moves the caches of the replica folder of `from` into the (claimed) replica folder of `to`;
// gives the caches it left behind. A missing source folder moves nothing and makes nothing.
[[nodiscard]] std::expected<std::vector<Left>, IoError> move_folder(
    const std::filesystem::path& cache, std::string_view from, std::string_view to);

// `move_folder` of the old location and then of every location below it, each to the same
// remainder below the new location; stops at the first failure.
[[nodiscard]] std::expected<std::vector<Left>, IoError> moved(const std::filesystem::path& cache,
                                                              std::string_view old_location,
                                                              std::string_view new_location);

}  // namespace notebook::location
