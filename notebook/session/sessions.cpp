// The notebook's open sessions: opening a section of a local notebook, and closing and reopening
// the sessions at or below an entry around a rename, move, bin or copy.

#include "notebook/session/sessions.hpp"

#include <algorithm>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/sync/file_remote.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::session {

namespace fs = std::filesystem;
namespace os = base::os;

namespace {

// Opening a section resolves its path to a file inside the notebook folder, takes a replica from
// the known cache or seeds one from the file's bytes, launches the worker and then enters the
// session in the registry. A suspension picks running sessions from that registry, waits for their
// edits to be written and takes their running parts out; resuming works out each new path and goes
// through the same opening route. The registry holds sessions weakly, while a suspension owns the
// ones it closed. Where both locks are held, the registry's is taken before the session's.
[[nodiscard]] Error io_sentence(Sentence sentence) {
    return Error::io(sentence);
}

// Whether `path` lies in `folder` (both canonical), by whole components.
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;
        // With the folder /n/book, /n/book2/a.one fails here because "book2" differs from "book",
        // though a plain prefix test would accept it.
        if (p == path.end() || *p != *f) return false;
    }
    // The folder itself has no component left at this point and is refused; the file must lie
    // strictly below it.
    return p != path.end();
}

// A file number is unique only within its device, so both must match.
bool same_file(const os::Identity& a, const os::Identity& b) {
    return a.device == b.device && a.file == b.file;
}

}  // namespace

Result<Checked> checked_path(const fs::path& folder, std::string_view relative) {
    // An absolute `relative` replaces the folder in this join, and ".." can climb out of it.
    // Neither is refused here; the check at the end judges the resolved path.
    const fs::path joined = folder / fs::path(std::string(relative));
    fs::path full;
    std::optional<os::Identity> file;
    if (os::attributes(joined, true)) {
        auto canonical = os::canonical(joined);
        if (!canonical) return std::unexpected(Error::io(canonical.error()));
        full = std::move(*canonical);
        auto found = os::identity_of(full);
        if (!found) return std::unexpected(Error::io(found.error()));
        file = *found;
    } else {
        // A path ending in "/" has no file name, which would leave nothing to append to the
        // canonical parent below.
        if (!joined.has_parent_path() || !joined.has_filename()) {
            return std::unexpected(io_sentence(Sentence::NoFileName));
        }
        auto parent = os::canonical(joined.parent_path());
        if (!parent) return std::unexpected(Error::io(parent.error()));
        full = *parent / joined.filename();
    }
    auto root = os::canonical(folder);
    if (!root) return std::unexpected(Error::io(root.error()));
    if (!inside(full, *root)) return std::unexpected(io_sentence(Sentence::OutsideNotebook));
    return Checked{std::move(full), file};
}

Result<std::vector<std::uint8_t>> read_checked(const Checked& checked,
                                               sync::FileRemote& reader) {
    // This handle stays open until the return, so the identity it pins cannot pass to a new file
    // while the reader works.
    auto opened = os::File::open(checked.path, os::Access::Read);
    if (!opened) return std::unexpected(Error::io(opened.error()));
    auto pinned = opened->identity();
    if (!pinned) return std::unexpected(Error::io(pinned.error()));
    // A path checked while no file existed carries no identity and is refused, even if a file has
    // appeared there since.
    if (!checked.file || !same_file(*pinned, *checked.file)) {
        return std::unexpected(io_sentence(Sentence::OutsideNotebook));
    }
    auto bytes = reader.read();
    if (!bytes) return std::unexpected(Error::io(std::move(bytes.error())));
    auto after = os::identity_of(checked.path);
    if (!after || !same_file(*after, *pinned)) {
        return std::unexpected(io_sentence(Sentence::OutsideNotebook));
    }
    return std::move(*bytes);
}

Result<std::shared_ptr<Replica>> opened_or_seeded(const fs::path& cache,
                                                  std::span<const std::uint8_t> bytes,
                                                  const Opening& opening) {
    // Three rounds at most. An open that fails while the cache still exists is a real failure and
    // is returned at once; only a vanished cache leads to another round.
    for (int look = 0;; ++look) {
        if (!os::attributes(cache, true)) {
            auto seeded = Replica::seed(cache, bytes, opening.key);
            if (!seeded) {
                const IoError* io = seeded.error().io_error();
                // Another opener made the cache meanwhile: that one is used.
                if (io == nullptr || io->kind != IoKind::AlreadyExists) {
                    return std::unexpected(std::move(seeded.error()));
                }
            }
        }
        auto opened = Replica::open_with(cache, opening.key, opening.services);
        // Removed between the look and the open (a discard): seeded again, a few times at most.
        if (opened || look == 2 || os::attributes(cache, true)) return opened;
    }
}

// For the entry "Work", "work/Plans.one" matches but "Workshop.one" does not, since the character
// after the prefix must be "/". The entry must come without a trailing "/", or nothing below it
// would match.
bool at_or_below(std::string_view path, std::string_view entry) {
    if (entry.empty()) return true;
    if (path.size() < entry.size()) return false;
    if (!equal_ascii_case(path.substr(0, entry.size()), entry)) return false;
    return path.size() == entry.size() || path[entry.size()] == '/';
}

void Sessions::add(const std::shared_ptr<detail::Live>& live) {
    {
        std::lock_guard held(live->lock);
        // Needs the registry to be owned by a shared_ptr; otherwise `owner` stays empty and
        // lookups skip the session. The session's lock is released before `lock_` is taken,
        // because `at_or_below` nests them the other way round.
        live->owner = weak_from_this();
    }
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [](const auto& entry) { return entry.expired(); });
    entries_.push_back(live);
}

std::vector<std::shared_ptr<detail::Live>> Sessions::at_or_below(std::string_view entry) {
    std::vector<std::shared_ptr<detail::Live>> found;
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [](const auto& e) { return e.expired(); });
    for (const auto& weak : entries_) {
        auto live = weak.lock();
        if (!live) continue;
        std::lock_guard held(live->lock);
        // A session that moved to another notebook leaves its weak entry behind in this registry;
        // the owner tells which registry counts.
        if (live->owner.lock().get() != this) continue;
        if (live->running && session::at_or_below(live->relative, entry)) {
            // `found` now keeps the session alive, so `held` can still unlock its mutex after the
            // move.
            found.push_back(std::move(live));
        }
    }
    return found;
}

Suspended::~Suspended() {
    for (const auto& live : sessions_) {
        std::lock_guard guard(live->lock);
        // A session that is running again keeps its state. After `resume` the list is empty, so
        // the reasons recorded there are not overwritten.
        if (!live->running) live->closed = Error::io(Sentence::SectionClosed);
    }
}

std::vector<std::string> Suspended::paths() const {
    std::vector<std::string> paths;
    for (const auto& live : sessions_) {
        std::lock_guard guard(live->lock);
        paths.push_back(live->relative);
    }
    return paths;
}

Result<void> Notebook::reopen(detail::Live& live, std::string_view path, const Opening& opening) {
    // Refused before any cache is seeded or opened for a session that could not run.
    if (!opening.pass) return std::unexpected(io_sentence(Sentence::NoSyncPass));
    if (!opening.services.codec) {
        return std::unexpected(io_sentence(Sentence::NoEditServices));
    }
    auto section = section_path(path);
    if (!section) {
        // A rename or move this notebook has not listed yet.
        RETURN_IF_ERROR(refresh());
        section = section_path(path);
        if (!section) return std::unexpected(section.error());
    }
    if (!local_) return std::unexpected(io_sentence(Sentence::OnShare));
    auto checked = checked_path(*local_, path);
    if (!checked) return std::unexpected(std::move(checked.error()));
    const fs::path* full = &checked->path;

    const fs::path folder = replica_folder(**section);
    std::shared_ptr<Replica> replica;
    fs::path cache;
    const auto known = cache_identity(**section);
    if (known) {
        cache = replica_file(folder, *known);
        // The background may have the cache open for a pass, or be removing it: waited for, then
        // looked at again (a cache it removed is seeded below).
        auto opened =
            session::opened(background_, cache, [&]() -> Result<std::shared_ptr<Replica>> {
                // Null is no failure: it leads to the seeding branch below. An existing cache that
                // does not open ends the call instead of being seeded over.
                if (!os::attributes(cache, true)) return nullptr;
                return Replica::open_with(cache, opening.key, opening.services);
            });
        if (!opened) return std::unexpected(std::move(opened.error()));
        replica = std::move(*opened);
    }
    if (!replica) {
        sync::FileRemote reader(*full, {});
        auto bytes = read_checked(*checked, reader);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto image = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        auto file = onestore::section::ReadOnly::parse(image);
        if (!file) return std::unexpected(Error::document(file.error()));
        auto identity = file->identity();
        if (!identity) return std::unexpected(Error::document(identity.error()));
        // The cache file is named by the identity inside the section, so with no known identity
        // the file must be read and parsed before its cache can be looked for.
        cache = replica_file(folder, *identity);
        if (auto made = make_cache_folder(folder); !made) {
            return std::unexpected(Error::io(made.error()));
        }
        auto opened = session::opened(background_, cache,
                                      [&] { return opened_or_seeded(cache, *image, opening); });
        if (!opened) return std::unexpected(std::move(opened.error()));
        replica = std::move(*opened);
    }
    // Taken only now, as `launch` requires it; the file and cache work above runs without holding
    // up the session's other callers.
    std::lock_guard guard(live.lock);
    if (auto launched = detail::launch(live, *full, std::move(replica),
                                       sync_thread::folder(*full, cache), opening.pass, opening.paused);
        !launched) {
        live.closed = launched.error();
        return std::unexpected(std::move(launched.error()));
    }
    // Set only on success, so a failed reopening leaves the path the session had before.
    live.relative = std::string(path);
    return {};
}

Result<Section> Notebook::open_section(std::string_view path, Opening opening) {
    auto live = std::make_shared<detail::Live>();
    // Set before the worker starts, since its notifications go through this function.
    live->shared->wake = opening.notify;
    if (auto opened = reopen(*live, path, opening); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    {
        std::lock_guard guard(live->lock);
        // Kept only once the opening succeeded, and moved only after `reopen` has finished reading
        // it. Without it `resume` would skip the session.
        live->opening = std::move(opening);
    }
    sessions_->add(live);
    return Sessions::handle(std::move(live));
}

Result<Suspended> Notebook::suspend(std::string_view entry) {
    auto found = sessions_->at_or_below(entry);
    std::vector<std::shared_ptr<detail::Live>> closed;
    for (auto& live : found) {
        std::shared_ptr<Replica> replica;
        {
            std::lock_guard guard(live->lock);
            // `add` does not look for an earlier entry, so a session resumed in this registry can
            // be found twice; its second turn ends here.
            if (!live->running) continue;
            replica = live->running->replica;
        }
        // Every edit the section accepted is in its cache before the cache may move with it.
        auto written = replica->written();
        // Gives up this share, so that the reset of the running part below is not outlived by it.
        replica.reset();
        if (!written) {
            // Resuming at the same entry puts the sessions closed so far back at their old paths.
            // The one that failed was not taken out and keeps running.
            Suspended undo(std::string(entry), std::move(closed));
            // A session that does not reopen reports why itself; the caller hears this failure.
            static_cast<void>(resume(std::move(undo), entry));
            return std::unexpected(std::move(written.error()));
        }
        auto running = detail::take_running(*live, Error::io(Sentence::SectionMoving));
        if (running && running->worker) {
            {
                // The reopened section's worker takes over this one's pause and hold.
                std::lock_guard guard(live->lock);
                // Read before `stop`, which consumes the worker.
                live->relocated = running->worker->signal();
            }
            // The worker's last pass outcome is no reason to keep the section where it was.
            static_cast<void>(std::move(*running->worker).stop());
            running->worker.reset();
        }
        // Lets go of the session's share of the replica before the caller starts to move anything.
        running.reset();
        closed.push_back(std::move(live));
    }
    return Suspended(std::string(entry), std::move(closed));
}

Result<void> Notebook::resume(Suspended suspended, std::string_view entry) {
    std::optional<Error> first;
    // Emptied first, so that the destructor of `suspended` finds nothing and leaves the errors
    // recorded below in place.
    auto sessions = std::exchange(suspended.sessions_, {});
    for (auto& live : sessions) {
        std::string relative;
        std::optional<Opening> opening;
        {
            std::lock_guard guard(live->lock);
            if (live->running || !live->opening) continue;
            relative = live->relative;
            opening = live->opening;
        }
        // The entry's new name in place of its old one; below the whole notebook, a new folder.
        std::string moved(entry);
        // Suspended as the whole notebook and resumed at "Archive", "Work/a.one" becomes
        // "Archive/Work/a.one"; with an empty new entry the path stays as it was.
        if (suspended.entry_.empty()) {
            if (!moved.empty()) moved += '/';
            moved += relative;
        } else {
            // Moving "Work" to "Old/Jobs" turns "Work/a.one" into "Old/Jobs" plus "/a.one". For
            // the entry itself the rest is empty and the new name stands alone. The `min` keeps
            // `substr` from throwing on a shorter path.
            moved += relative.substr(std::min(relative.size(), suspended.entry_.size()));
        }
        // Called without the session's lock, which `reopen` takes itself.
        if (auto reopened = reopen(*live, moved, *opening); !reopened) {
            {
                std::lock_guard guard(live->lock);
                live->closed = reopened.error();
            }
            // One failure does not stop the others from reopening. The caller hears the first,
            // while each session keeps its own.
            if (!first) first = reopened.error();
            continue;
        }
        // Makes this notebook's registry the owner, which matters when the section was moved here
        // from another notebook.
        sessions_->add(live);
    }
    if (first) return std::unexpected(std::move(*first));
    return {};
}

}  // namespace notebook::session
