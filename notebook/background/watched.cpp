// The watched sections' schedule: what the background thread does next, how listings and failures
// move the watches, and the removal of caches nobody needs.

#include "notebook/background/watched.hpp"

#include <algorithm>

#include "base/os/folder.hpp"
#include "notebook/background/background.hpp"
#include "notebook/open.hpp"
#include "notebook/published.hpp"
#include "notebook/session/entry.hpp"
#include "notebook/session/section.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::background {

namespace {

using session::equal_ascii_case;

std::string_view parent_of(std::string_view location) {
    return session::split(location).first;
}

Duration until(Instant at, Instant now) {
    return at > now ? std::chrono::duration_cast<Duration>(at - now) : Duration::zero();
}

}  // namespace

// For example "//a/b/" becomes "a/b", and a path of slashes alone becomes empty. The result points
// into the caller's string and must not outlive it.
std::string_view trim_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Stores the failure and returns whether the application has something new to hear: another kind
// of error, or another count. The same kind with 3 edits before and after gives false; 3 becoming
// 4 gives true. The stored error is replaced in either case.
bool Watch::fail(const Error& failure, std::optional<std::uint64_t> count) {
    const std::optional<IoKind> before = error ? std::optional<IoKind>(error->kind) : std::nullopt;
    error = session::reached(failure);
    bool moved = before != error->kind;
    if (count) {
        moved = moved || queued != *count;
        queued = *count;
    }
    return moved;
}

std::set<std::string> parents(const std::vector<Watch>& watches,
                              const std::set<std::string>& paths) {
    // A set, so that two sections in one folder cause a single listing of it.
    std::set<std::string> folders;
    for (const auto& watch : watches) {
        const bool matches = std::ranges::any_of(paths, [&](const std::string& path) {
            return session::at_or_below(watch.location, trim_slashes(path));
        });
        if (matches) folders.emplace(parent_of(watch.location));
    }
    return folders;
}

std::set<std::string> Watched::rescanning() {
    // Cleared as the full listing begins: a flag that `listed` finds set was raised while the
    // folders were being read.
    for (auto& watch : watches) watch.touched = false;
    return parents(watches, {std::string()});
}

// Chooses one action and moves the schedule as if it were already under way, so it must be called
// under the lock and its answer carried out. Without a connection, anything due is answered with a
// connect.
Next Watched::next(Instant now, bool connected) {
    const Duration delay = watching ? Duration(WATCHED_DELAY) : Duration(POLLED_DELAY);
    const bool rescan_ready = rescan_due && *rescan_due <= now;
    const auto rescan = [&]() -> Next {
        // Returns before the paths are taken, so they and the rescan time survive until there is a
        // connection.
        if (!connected) return Next{Next::Connect{generation}};
        auto taken = std::exchange(touched_paths, {});
        rescan_due.reset();
        return Next{Next::Rescan{parents(watches, taken)}};
    };
    const auto wait_until = [&](Instant due) {
        const Instant at = rescan_due ? std::min(*rescan_due, due) : due;
        return Next{Next::Wait{until(at, now)}};
    };
    if (watches.empty()) {
        if (rescan_ready) return rescan();
        if (rescan_due) return Next{Next::Wait{until(*rescan_due, now)}};
        return Next{Next::Wait{}};
    }
    while (true) {
        // The first of the earliest: among equal instants the one earlier in the list.
        auto earliest = std::ranges::min_element(watches, {}, &Watch::due);
        if (!connected) {
            if (rescan_ready || earliest->due <= now) return Next{Next::Connect{generation}};
            return wait_until(earliest->due);
        }
        // On a tie the rescan goes first, so the step that follows can use what the listing found.
        if (rescan_ready && *rescan_due <= earliest->due) return rescan();
        if (earliest->due > now) return wait_until(earliest->due);
        if (earliest->held) {
            // Each nudge moves the watch past `now`, so the loop comes to an end. If the signal
            // has expired, the section is no longer open and gets an ordinary step below.
            if (auto signal = earliest->held->signal.lock()) {
                // The open section syncs itself; the background only nudges it.
                signal->wake();
                earliest->due = now + delay;
                continue;
            }
        }
        // Guards against a step that never reports back; the step's outcome sets it again.
        earliest->due = now + (watching ? Duration(WATCHED_DELAY) : Duration(FAILED_DELAY));
        // The image is moved out of the watch, so its memory is held for one step at most and
        // later steps go without it.
        return Next{Next::Step{earliest->location, earliest->cache,
                               std::exchange(earliest->image, std::nullopt), earliest->stamp,
                               earliest->unchanged}};
    }
}

// Compares each watch with its folder's entries and sets when it is next due. `full` is empty for
// a partial rescan; otherwise it tells whether missing caches are to be built.
void Watched::listed(const Listing& listing, std::optional<bool> full, Instant now) {
    if (listing.empty()) return;
    std::int64_t staggered = 0;
    // The first call gives `now`, the second `now + STAGGER`, the third `now + 2 * STAGGER`, so
    // changed sections do not all start together.
    const auto stagger = [&] { return now + STAGGER * staggered++; };
    for (auto& watch : watches) {
        const auto folder = listing.find(std::string(parent_of(watch.location)));
        if (folder == listing.end()) continue;
        const auto name = session::split(watch.location).second;
        const auto entry = std::ranges::find_if(folder->second, [&](const discover::Entry& e) {
            return equal_ascii_case(e.name, name);
        });
        const bool found = entry != folder->second.end();
        // Compared before `watch.listed` is overwritten below. Size and time must both match: 4096
        // bytes then and now with another modification time still counts as changed.
        const bool fresh =
            found && watch.stamp && watch.listed && entry->size == watch.listed->size;
        const bool same = fresh && entry->modified == watch.listed->modified;
        watch.listed =
            found ? std::optional(discover::Listed{entry->size, entry->modified}) : std::nullopt;
        if (!full) {
            if (!same) {
                watch.unchanged = false;
                watch.due = std::min(watch.due, now);
            }
            continue;
        }
        if (watch.touched) {
            // Reported while the folders were listed: the report has scheduled it.
            watch.unchanged = false;
        } else if (!same) {
            watch.unchanged = false;
            watch.due = stagger();
        } else {
            watch.unchanged = true;
            // A cache still to be built reads the whole file: spread out like a changed one.
            const bool to_build =
                *full && !watch.image && watch.cache && !base::os::attributes(*watch.cache, true);
            // An unchanged section can be due at once, because its step reuses the known stamp
            // instead of asking the remote.
            watch.due = to_build ? stagger() : now;
        }
    }
}

// Removes a cache only when it is shown to hold no queued edits; a cache that cannot be opened or
// read, or is not current, stays.
void discard(const std::filesystem::path& path, const std::function<void()>& looked) {
    // Held until the cache is gone: an opener meanwhile is refused as busy and tries again.
    auto guard = Owned::take(path);
    if (!guard) return;
    if (published::keeps(path)) return;
    {
        // The block closes the connection before the files are removed.
        auto connection = connect(path);
        if (!connection) return;
        if (!current(*connection)) return;
        auto peeked = peek(*connection);
        if (!peeked || peeked->edits != 0) return;
    }
    if (looked) looked();
    static_cast<void>(remove_replica(path));
}

void Reports::lost() const {
    auto shared = shared_.lock();
    if (!shared) return;
    {
        std::lock_guard guard(shared->lock);
        // A late report from an earlier connection must not tear down the present one, so it
        // counts only if its number is the current one.
        if (shared->watched.generation == generation_) shared->watched.reset = true;
    }
    shared->signal->wake();
}

void Reports::touched(const std::vector<std::string>& paths) const {
    if (auto shared = shared_.lock()) shared->touched(paths);
}

}  // namespace notebook::background
