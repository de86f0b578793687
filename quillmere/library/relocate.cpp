// A section renamed or moved outside the program, followed by its open session.

#include "notebook/background/background.hpp"
#include "notebook/session/sessions.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {

namespace session = notebook::session;

Result<void> Library::relocate(std::string_view from, std::string_view to,
                               const session::Section& section) const {
    const auto* open = std::get_if<std::shared_ptr<session::Notebook>>(&state_);
    if (open == nullptr || !*open) return std::unexpected(Error::plain(std::string(NOT_FOLLOWED)));
    if (from == to) return {};
    session::Notebook& notebook = **open;
    // The new place before anything stops: a path that leads out of the folder leaves the
    // session publishing where it is.
    if (auto checked = session::checked_path(address_, to); !checked) {
        return std::unexpected(Error::notebook(std::move(checked.error())));
    }
    auto suspended = notebook.suspend(from);
    if (!suspended) return std::unexpected(Error::notebook(std::move(suspended.error())));
    const std::shared_ptr<session::detail::Live> live = session::Sessions::live(section);
    auto moved = notebook.resume(std::move(*suspended), to);
    if (!section.replica()) {
        // Not started at the new place: started again where it was, so that its edits are not
        // left waiting unannounced.
        static_cast<void>(notebook.resume(session::Suspended(std::string(from), {live}), from));
        if (!moved) return std::unexpected(Error::notebook(std::move(moved.error())));
        return std::unexpected(Error::plain(std::string(NOT_FOLLOWED)));
    }
    // Its own worker syncs it; the background leaves it alone while it is open.
    if (background_) background_->hold(to, section);
    return {};
}

}  // namespace quillmere::library
