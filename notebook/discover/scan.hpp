#pragma once

// The folder scan: walks a notebook's folder tree through a source and gives the tree of what it
// found (each folder's sections, section groups, table of contents, display order and the entries
// that cannot be opened), filling the new listing cache and the claims of each section identity
// as it goes. It decides which files are sections and which tables of contents, which files are
// taken from the old cache unread, and which failures are recorded against one entry and which
// end the whole scan. It blocks the calling thread.

#include <cstdint>
#include <expected>
#include <string_view>

#include "notebook/discover/error.hpp"
#include "notebook/discover/records.hpp"
#include "notebook/discover/source.hpp"

namespace notebook::discover {

// Section bytes the new cache keeps, in total, for the sections read by one scan.
inline constexpr std::uint64_t MAX_CONTENTS = 67'108'864;

struct Limits {
    // The most entries the whole scan may list, summed over all folders; also each listing's cap.
    std::uint64_t max_entries = 0;
    // The largest file the scan accepts.
    std::uint64_t max_bytes = 0;
    // The deepest folder level listed; the notebook folder is level 0.
    std::uint64_t max_depth = 0;
    // The most section bytes the new cache keeps for its caller, summed over the scan; a section
    // that does not fit is read and recorded, and its bytes are let go.
    std::uint64_t max_kept = MAX_CONTENTS;
};

// The limits every notebook session scans with.
inline constexpr Limits SESSION_LIMITS{100'000, 268'435'456, 64, MAX_CONTENTS};

// Scans the folder `path` at `depth`. `budget` (the entries still to be listed), `claims` and
// `fresh` are shared by every level of one scan; `old` is the cache of the previous discovery.
// On failure what this call added to `claims` and `fresh` stays there.
[[nodiscard]] std::expected<Folder, Error> scan(Source& source, std::string_view path,
                                                const Limits& limits, std::uint64_t depth,
                                                std::uint64_t& budget, Claims& claims,
                                                const Cache& old, Cache& fresh);

// A whole discovery of a notebook folder: the scan of the root with the session's budget, then
// `set_aside` over its result.
[[nodiscard]] std::expected<Folder, Error> discover(Source& source, const Limits& limits,
                                                    const Cache& old, Cache& fresh);

}  // namespace notebook::discover
