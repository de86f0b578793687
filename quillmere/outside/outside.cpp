/*
 * Keeps a file watch in step with the sections shown, and judges what a changed section file has
 * become. A check counts queued edits, notes this program's own commits, reads the file and
 * compares its GUID with the expected one; the result is then put into words. The watch and its
 * generation persist between calls under a lock, while a check works from its arguments and the
 * disk.
 */
#include "quillmere/outside/outside.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "base/os/folder.hpp"
#include "notebook/sync/file_remote.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/store.hpp"

namespace quillmere::outside {

namespace {

// The largest section file read whole to tell what it is now.
constexpr std::uint64_t LIMIT = std::uint64_t{2} << 30;
// Where a section file's header keeps its guidFile.
constexpr std::size_t GUID_FILE = 16;

// Indexed by Found's numeric value, so the order must follow the enum: Deleted 0, Unreadable 1,
// Changed 2, Replaced 3.
constexpr std::array<std::string_view, 4> SAID{
    "This section was deleted outside Quillmere",
    "This section changed outside Quillmere and can't be read: showing the last version read",
    "This section changed outside Quillmere: showing the new version",
    "This section was replaced outside Quillmere: showing the new version",
};

}  // namespace

void Files::set(std::uint64_t generation, const std::set<std::filesystem::path>& paths,
               const base::os::ChangeHandler& handler) {
    std::lock_guard hold(lock_);
    // Calls may arrive out of order: once generation 5 is applied a late 4 is dropped, while
    // another 5 is applied again.
    if (generation < applied_) return;
    applied_ = generation;
    if (!watch_) {
        // An empty set starts no watcher, but once one exists it goes on to remove all the watched
        // paths.
        if (paths.empty()) return;
        auto started = base::os::Watch::start(handler);
        if (!started) {
            std::fputs(("Changes made to the shown sections by other programs go unseen: " +
                        started.error().to_string() + "\n")
                           .c_str(),
                       stderr);
            return;
        }
        watch_.emplace(std::move(*started));
    }
    for (const std::filesystem::path& path : watch_->watched()) {
        if (!paths.contains(path)) watch_->remove(path);
    }
    for (const std::filesystem::path& path : paths) {
        if (auto added = watch_->add(path); !added) {
            std::fputs((path.string() + ": changes go unwatched: " + added.error().to_string() +
                        "\n")
                           .c_str(),
                       stderr);
        }
    }
}

Checked check(const std::filesystem::path& file,
              const std::optional<onestore::revisions::Guid>& identity,
              const std::shared_ptr<notebook::Replica>& replica) {
    Checked checked;
    if (replica) {
        if (auto pending = replica->pending()) checked.unsaved = pending->size();
    }
    // A look that met a commit of this program's own sync half done (under load its flush can
    // outlast the settling wait) saw this program's change, not another's.
    const auto before = notebook::sync::own_commits(file);
    // The first reading is taken before the file is touched and the second when this is called, so
    // together they bracket the read. Calling it before the read would miss a commit that began
    // during it.
    const auto ours = [&] {
        return notebook::sync::overlapped(before, notebook::sync::own_commits(file));
    };
    std::error_code failed;
    // Only a definite absence counts as deleted here; if the query itself fails, the read below
    // decides.
    if (!std::filesystem::exists(file, failed) && !failed) {
        checked.found = Found::Deleted;
        return checked;
    }
    auto bytes = base::os::read_whole(file, LIMIT);
    if (!bytes) {
        // The file can vanish between the test above and the read, so NotFound still means
        // Deleted.
        checked.found = bytes.error().kind == base::os::Kind::NotFound ? Found::Deleted
                                                                       : Found::Unreadable;
        return checked;
    }
    std::optional<onestore::revisions::Guid> now;
    // The GUID ends at byte 32, so a shorter file leaves it unset and comes out Unreadable below.
    // It is copied here because the bytes are moved into the parser next.
    if (bytes->size() >= GUID_FILE + 16) {
        now.emplace();
        std::copy_n(bytes->begin() + GUID_FILE, 16, now->begin());
    }
    auto parsed = onestore::section::ReadOnly::parse(onestore::store::make_image(std::move(*bytes)));
    if (!parsed || !now) {
        checked.found = Found::Unreadable;
        if (ours()) {
            checked.found = Found::Changed;
            checked.ours = true;
        }
        return checked;
    }
    // With no expected identity a replacement cannot be told, so a readable file counts as
    // Changed.
    checked.found = identity && *identity != *now ? Found::Replaced : Found::Changed;
    if (checked.found == Found::Changed) {
        notebook::sync::FileRemote remote(file, {});
        const auto stamp = remote.stamp();
        // A matching stamp or an overlapping commit is enough. A Replaced file never gets here and
        // keeps ours false.
        checked.ours = (stamp && notebook::sync::written_here(file, *stamp)) || ours();
    }
    return checked;
}

// The ours flag takes no part in the wording, so a caller that wants silence for own changes has
// to test it.
std::string sentence(const Checked& checked) {
    std::string said(SAID[static_cast<std::size_t>(checked.found)]);
    if (checked.unsaved == 1) {
        said += ". Quillmere keeps the 1 change not saved to it yet.";
    } else if (checked.unsaved > 1) {
        said += ". Quillmere keeps the " + std::to_string(checked.unsaved) +
                " changes not saved to it yet.";
    }
    return said;
}

}  // namespace quillmere::outside
