#pragma once

// Structural changes of a section carried out for undo and redo: pages taken out (into the
// notebook's recycle bin) and put back (out of it), rearranged, retitled, and sent to another
// section or notebook and called back. A site is the working context of one such step; carrying
// out a change on it yields the change that reverses it.
//
// Everything here blocks the worker thread of the step's job while the section threads and the
// storage answer; nothing runs on the UI thread and nothing touches the application's state.
//
// Order of writes (what a kill at each point leaves):
// 1. Remove: the copies reach the bin's file first, the section's queued edits are written, and
//    only then is the removal queued. A kill between the two leaves the pages in the section
//    and in the bin; the bin replaces a copy of a page it holds already, so trying again leaves
//    one copy per page.
// 2. Restore: the pages come back to the section first, then leave the bin. A kill between the
//    two leaves them in both places, never in neither.
// 3. Send and Recall: the page is imported at the destination before it is taken out of its
//    source; a removal that fails after the import leaves the page in both sections and says so.
// 4. A section opened for a move is dropped without waiting only while nothing was applied
//    through it; otherwise it is let go with `release`, which keeps it among the notebook's
//    sessions when its edits cannot be written yet.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/replica.hpp"
#include "notebook/session/section.hpp"
#include "onestore/op/op.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/error.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/undo/change.hpp"

namespace quillmere::undo {

inline constexpr std::string_view DESTINATION_CLOSED =
    "The notebook the page went to is closed, so it stays there";
// The line on standard error when a section let go of does not close.
inline constexpr std::string_view SYNCHRONIZATION_STOPPED = "Synchronization stopped: ";
// How long opening a section for a move may take.
inline constexpr std::chrono::seconds REACH_DEADLINE{30};

template <class T>
using Result = std::expected<T, Error>;

using Listing = std::vector<onestore::section::PageEntry>;
using Ops = std::vector<onestore::op::Op>;
using LibraryHandle = std::shared_ptr<library::Library>;
using ReplicaHandle = std::shared_ptr<notebook::Replica>;

// A section a pane shows, reused instead of opening it again.
struct Reached {
    std::string notebook;
    std::string section;
    ReplicaHandle replica;
};

// What a change did.
struct Applied {
    // Pages of the site's section the change took away.
    std::vector<ExGuid> gone;
    // The change that reverses it, or why it cannot be reversed.
    std::variant<Change, std::string> undo;
    // The page of the site's section to show afterwards.
    ExGuid show;
};

// The page to show once pages leave, and the page made because none remained.
struct After {
    ExGuid show;
    std::optional<ExGuid> created;
};

// A replica of another section, with the session when it was opened for this change.
struct Reach {
    ReplicaHandle replica;
    std::optional<notebook::session::Section> session;
};

// The other section of a move: its notebook and its path there.
struct Destination {
    LibraryHandle library;
    std::string path;
};

struct Site {
    // The page to create when a change would leave the section without pages; none inside the
    // recycle bin.
    std::optional<onestore::pages::PageCreation> creation;
    std::vector<Reached> reached;
    std::string author;
    std::vector<LibraryHandle> others;
    ReplicaHandle replica;
    // Replaced by a library over the refreshed notebook after recycle-bin work.
    LibraryHandle library;

    // Carries out one of a section's own changes; none when there was nothing to do. `shown` is
    // the page shown when the step runs.
    [[nodiscard]] Result<std::optional<Applied>> change(Change change, ExGuid shown);

    // The operations as one edit of the site's author on the site's section.
    [[nodiscard]] Result<void> apply(Ops ops) const;
    // Which page to show once `leaving` (never empty) leave the listing; appends the creation of
    // a new page when none would remain.
    After after(const Listing& listing, const std::vector<ExGuid>& leaving,
                const std::optional<ExGuid>& preferred, Ops& ops) const;
    // Where a kept page goes back: before its next page while that is listed, or listed again
    // under a new id after it was put back itself; none (the end) once it left for good.
    std::optional<ExGuid> anchor_of(const Listing& listing, const Kept& kept) const;
    // Deletes the page made when the section emptied while nobody wrote in it; gives it, or
    // nothing.
    static std::vector<ExGuid> take_added(const notebook::Replica& replica,
                                          const std::optional<ExGuid>& created,
                                          const Listing& listing, Ops& ops);
    // The section `section` of the open notebook at `notebook`.
    std::optional<Destination> section(std::string_view notebook, const Identity& section) const;
    // A replica of the section at `path` of `library`: a pane's, else one opened now.
    [[nodiscard]] Result<Reach> reach(const LibraryHandle& library, std::string_view path) const;

  private:
    [[nodiscard]] Result<std::optional<Applied>> remove(const Listing& listing, Remove change,
                                                        bool binned);
    [[nodiscard]] Result<std::optional<Applied>> restore(const Listing& listing, Restore change,
                                                         bool binned, ExGuid shown);
    [[nodiscard]] Result<std::optional<Applied>> arrange(const Listing& listing, Arrange change);
    [[nodiscard]] Result<std::optional<Applied>> retitle(const Listing& listing, Retitle change);
    [[nodiscard]] Result<std::optional<Applied>> send(const Listing& listing, Send change);
    [[nodiscard]] Result<std::optional<Applied>> recall(const Listing& listing, Recall change);
};

// Lets go of a section opened for a move or a copy: closed once its edits are in its cache, kept
// among the notebook's sessions when they cannot be written yet. Never fails.
void release(const LibraryHandle& library, std::string path, notebook::session::Section section);

}  // namespace quillmere::undo
