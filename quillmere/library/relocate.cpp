// A section renamed or moved outside the program, followed by its open session: the replica (and
// every share of it the window holds) stays open, and only the sync worker starts again over the
// file at its new place.

#include <utility>

#include "notebook/background/background.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "notebook/section_thread/thread.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {

namespace session = notebook::session;

namespace {

[[nodiscard]] Error busy() {
    return Error::notebook(notebook::Error::io(base::os::Kind::WouldBlock, std::string(SLOT_BUSY)));
}

}  // namespace

Result<void> Library::relocate(std::string_view from, std::string_view to,
                               const session::Section& section) const {
    const auto* open = std::get_if<std::shared_ptr<session::Notebook>>(&state_);
    if (open == nullptr || !*open) return std::unexpected(Error::plain(std::string(NOT_FOLLOWED)));
    if (from == to) return {};
    // The new place before anything stops: a path that leads out of the folder leaves the
    // session publishing where it is.
    auto checked = session::checked_path(address_, to);
    if (!checked) return std::unexpected(Error::notebook(std::move(checked.error())));

    const std::shared_ptr<session::detail::Live>& live = session::Sessions::live(section);
    std::shared_ptr<notebook::Replica> replica;
    std::shared_ptr<notebook::sync_thread::Signal> old;
    std::filesystem::path was;
    std::optional<session::Opening> opening;
    {
        std::lock_guard guard(live->lock);
        if (!live->running || !live->running->worker || !live->opening) {
            return std::unexpected(Error::plain(std::string(NOT_FOLLOWED)));
        }
        replica = live->running->replica;
        old = live->running->worker->signal();
        was = live->running->path;
        opening = live->opening;
    }
    // Moved there already (by this program's own move, which reopened it): nothing to stop.
    if (was == checked->path) return {};
    const std::optional<std::string> cache = replica->path();
    if (!cache) return std::unexpected(Error::plain(std::string(NOT_FOLLOWED)));

    // The replica runs one worker at a time. One that is not this session's (its slot taken
    // since) keeps running and the session keeps its old path, so edits go on being published.
    notebook::section_thread::Thread& thread = *replica->thread();
    {
        std::lock_guard guard(thread.signal_lock);
        const auto held = thread.signal.lock();
        if (held && held != old) return std::unexpected(busy());
    }

    std::optional<notebook::sync_thread::SyncWorker> stopping;
    {
        std::lock_guard guard(live->lock);
        if (!live->running || !live->running->worker || live->running->worker->signal() != old) {
            return std::unexpected(Error::plain(std::string(NOT_FOLLOWED)));
        }
        stopping = std::exchange(live->running->worker, std::nullopt);
    }
    // Waited for, so that no pass of the old worker writes the file where it was any more. Its
    // signal, held here, keeps the slot until the new worker takes it over: no other start gets
    // in between.
    static_cast<void>(std::move(*stopping).stop());
    stopping.reset();

    const auto start = [&](const std::filesystem::path& file) {
        std::lock_guard guard(live->lock);
        // The new worker takes over the old one's pause, its hold and its pending write.
        live->relocated = old;
        return session::detail::launch(*live, file, replica, notebook::sync_thread::folder(file, *cache),
                                       opening->pass, opening->paused);
    };
    if (auto moved = start(checked->path); !moved) {
        // Started again where it was, so that its edits are not left waiting unannounced.
        static_cast<void>(start(was));
        return std::unexpected(Error::notebook(std::move(moved.error())));
    }
    {
        std::lock_guard guard(live->lock);
        live->relative = std::string(to);
    }
    // Its own worker syncs it; the background leaves it alone while it is open.
    if (background_) background_->hold(to, section);
    return {};
}

}  // namespace quillmere::library
