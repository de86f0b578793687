#pragma once

// Where a pane has been: the pages shown in it, to go back and forward along, and the places the
// user went most recently, which the settings keep.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "quillmere/navigation/place.hpp"

namespace quillmere::library {
class Library;
}

namespace quillmere::navigation {

// Back keeps at most this many visits; recent places at most `RECENT`.
inline constexpr std::size_t BACK_LIMIT = 100;
inline constexpr std::size_t RECENT = 8;

// One page shown in a pane: its notebook's address, its section file's identity, the page, the
// page's own GUID when it has one, and whether the section lay in the recycle bin.
struct Visit {
    std::string notebook;
    onestore::revisions::Guid section{};
    onestore::revisions::ExGuid page;
    std::optional<onestore::revisions::Guid> page_guid;
    bool binned = false;

    // The same notebook and, when both have a page GUID, the same GUID; else the same section
    // and page. Whether it was binned takes no part.
    bool same_place(const Visit& other) const;
};

class Trail {
  public:
    // The next Back target is the last of `back`, the next Forward target the last of `forward`.
    std::vector<Visit> back;
    std::vector<Visit> forward;
    std::optional<Visit> current;

    // A page shown: the same place as the current visit replaces it; another becomes current,
    // the one before going to the end of `back` (its oldest dropped past the limit) and
    // `forward` emptied.
    void record(Visit visit);
    // One step back (`forward` false) or forward: first every visit of both lists that
    // `resolves` refuses is dropped for good; then the last of the list becomes current, the
    // current one going to the other list. The target, none when the list was empty.
    std::optional<Visit> step(bool forward, const std::function<bool(const Visit&)>& resolves);
    // Whether a step would find somewhere to go: the last resolving visit of each list, back
    // first. Nothing changes.
    std::pair<bool, bool> possible(const std::function<bool(const Visit&)>& resolves) const;
    // A notebook deleted: its visits leave both lists, and the current one when it is of it.
    void forget(std::string_view notebook);
};

// A visit found among what is open now: the section's path in its notebook, and the page.
struct Resolved {
    std::string section;
    std::shared_ptr<library::Library> library;
    onestore::revisions::ExGuid page;
};

// Puts `place` first in `recent`, once, keeping at most `RECENT` places.
void remember(std::vector<Place>& recent, const Place& place);

}  // namespace quillmere::navigation
