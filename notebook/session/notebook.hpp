#pragma once

// One open notebook: its storage, the tree discovery found in it, its listing cache and its place
// in the cache folder. Opening claims the notebook's replica folder, finds each section's cache
// where it belongs and, when one is missing, adopts it from the replica folder of a notebook that
// was moved away, from the section's other possible folder, or from the flat places of an earlier
// layout; every open and refresh ends by keeping the listing and forgetting the caches that a
// password-protected section's file superseded.
//
// Rules that keep queued edits with their section:
// 1. A section's cache is named by its cache identity: the document identity for a local folder,
//    the file identity otherwise. A section discovery set aside as a copy has a replica folder of
//    its own, so two files never share one cache.
// 2. A candidate cache is adopted only when its base image is of this very file (the same
//    guidFile) and not newer than it; bytes 128 to 147, which placing a file rewrites, are not
//    compared. A cache held by a section, here or in another process, is passed over.
// 3. A cache with queued edits is never deleted here.
// 4. A cache at a section's own place whose base image is another file's is never used for it: it
//    goes aside under a name of its own, kept, and is reported with the caches of the section's
//    file holding queued edits that were found elsewhere and not taken (`kept`).
// 5. Every cache of the notebook that holds queued edits and that no section claims any more (its
//    file was replaced, removed or damaged) is reported too; one whose file is damaged offers its
//    base image and edits back as a recovery copy beside the damaged file (`recover`), and so
//    does one whose file was removed or replaced.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notebook/discover/records.hpp"
#include "notebook/discover/scan.hpp"
#include "notebook/location/location.hpp"
#include "notebook/session/bin.hpp"
#include "notebook/session/copy.hpp"
#include "notebook/session/entry.hpp"
#include "notebook/session/held.hpp"
#include "notebook/session/listing.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/session/storage.hpp"
#include "notebook/session/stored_pages.hpp"
#include "notebook/section_thread/applier.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/toc/toc.hpp"

namespace notebook::background {
class Background;
struct Options;
}  // namespace notebook::background

namespace notebook::session {

// folder + "/" + I + ".sqlite", I the identity's 16 bytes in lower-case hexadecimal.
std::filesystem::path replica_file(const std::filesystem::path& folder,
                                   const discover::Identity& identity);

// Where a missing cache may have been left: a place of an earlier layout is taken as it is, a
// compared one only when its base image is the file as `stamp` finds it now, or older.
enum class Candidate : std::uint8_t { EarlierLayout, Compared };

// What looking for a missing cache found: the candidate moved to its place, and the caches of
// the same file holding queued edits that were passed over (kept where they are).
struct Adoption {
    struct Passed {
        std::filesystem::path path;
        std::uint64_t edits = 0;
    };
    std::optional<std::filesystem::path> from;
    std::vector<Passed> passed;
};

// Rule 2 for the missing cache `target` of the file whose guidFile is `file`: the first candidate
// that fits (never one in `skip`) moves to `target`, and the folder of a compared one is tidied.
// Every open that finds a cache missing, of a notebook or of a lone section file, goes through it.
[[nodiscard]] Result<Adoption> adopt_missing(
    const std::filesystem::path& target, const discover::Identity& file,
    const std::vector<std::pair<std::filesystem::path, Candidate>>& candidates,
    const std::set<std::filesystem::path>& skip,
    const std::function<std::optional<Stamp>()>& stamp);

// A section file opened outside any notebook: its replica folder (of the file's canonical path)
// claimed, its cache found there or, when the file was opened before from a place that is gone,
// adopted from an orphaned replica folder by the rule above, else seeded from the file; then its
// section thread and sync worker started. Blocks: runs on a job.
[[nodiscard]] Result<Section> open_lone(const std::filesystem::path& file,
                                        const std::filesystem::path& cache,
                                        const Opening& opening);

// The discovery limits of every notebook session.
discover::Limits limits();

// The file identities a listing recorded for each section document.
using FilesByDocument = std::map<discover::Identity, std::set<discover::Identity>>;
FilesByDocument files_by_document(const discover::Cache& listing);

// What the listing recorded for a section: its listing facts and stamp.
struct Known {
    discover::Listed listed;
    Stamp stamp;
};

struct ReplicaRecord {
    std::optional<Known> known;
    std::string path;
    std::optional<std::filesystem::path> replica;
    std::optional<Bytes> bytes;
};

// A folder's table of contents: its path and its file identity.
struct TocFile {
    std::string path;
    Identity16 identity{};

    friend bool operator==(const TocFile&, const TocFile&) = default;
};

using TocEdit = onestore::toc::TocEdit;

struct Superseded {
    std::filesystem::path path;
    Connection cache;
    std::uint64_t edits = 0;
};

// What a purge of the recycle bin did: the pages and sections removed, and the sections it
// passed over, each with why.
struct Purged {
    std::size_t removed = 0;
    std::vector<std::pair<std::string, Error>> skipped;
};

// More than this (60 days in FILETIME units) in the bin, and a page goes.
inline constexpr std::uint64_t BIN_KEEPS = 51'840'000'000'000ull;
// The purge's clock: a FILETIME cut to whole seconds within the store's 32-bit time since 1980.
std::uint64_t bin_clock(std::uint64_t filetime);

// A cache an open or refresh found and kept without using it, so that its edits stay.
struct Kept {
    enum class Why : std::uint8_t {
        // It was at the section's place but of another file: set aside, now at `path`.
        OtherFile,
        // Of the section's file, with queued edits, where its cache was looked for, not taken.
        Competing,
        // Its edits are for a file no section of the notebook is any more (replaced by another
        // section's file, or removed); `section` names where that file was, when known.
        Unclaimed,
        // Its section's file is damaged; the cache's base image and edits can be recovered.
        Damaged,
    };
    std::string section;
    std::filesystem::path path;
    std::uint64_t edits = 0;
    Why why = Why::OtherFile;
    friend bool operator==(const Kept&, const Kept&) = default;
};

// A renamed notebook folder: its new location, and the caches that could not follow it.
struct Renamed {
    std::string location;
    std::vector<location::Left> left;
};

class Notebook {
  public:
    // Opens a local notebook folder.
    [[nodiscard]] static Result<Notebook> open(const std::filesystem::path& folder,
                                               const std::filesystem::path& cache);
    // Opens a notebook on any storage; `local` is the canonical folder of a local notebook.
    [[nodiscard]] static Result<Notebook> with(std::unique_ptr<Storage> storage,
                                               std::optional<std::filesystem::path> local,
                                               const std::filesystem::path& cache);

    const std::filesystem::path& cache() const { return cache_; }
    const discover::Folder& root() const { return root_; }
    const std::filesystem::path& listing_path() const { return listing_path_; }
    const std::optional<std::filesystem::path>& local() const { return local_; }
    Storage& storage() const { return *storage_; }
    const discover::Cache& listing() const { return listing_; }

    [[nodiscard]] Result<const discover::Section*> section_path(std::string_view path) const;
    std::filesystem::path replica_folder(const discover::Section& section) const;
    [[nodiscard]] Result<std::filesystem::path> replica_path(std::string_view path) const;
    // Takes the file bytes discovery kept: a second call gives none.
    std::vector<ReplicaRecord> replicas();

    // Writes the listing file; failures leave the old one.
    void keep_listing() const;
    [[nodiscard]] Result<std::vector<Change>> refresh();
    std::vector<Superseded> superseded(const std::vector<const discover::Section*>& locked) const;
    void forget_superseded() const;
    // What the last open or refresh kept aside.
    const std::vector<Kept>& kept() const { return kept_; }
    // Writes the base image of the cache kept for the damaged section file at `path` (or for the
    // file that was at `path` until it was removed or replaced, its edits unclaimed, or a copy
    // kept beside the cache of the section at `path`) beside it, under a free name
    // "<name> (recovered).one", never over anything; that cache, still holding the queued edits,
    // serves the copy. Refreshes and gives the copy's path.
    [[nodiscard]] Result<std::string> recover(std::string_view path);

    // Gives the notebook's folder the new name `name` and moves its caches after it; the storage
    // keeps the old root, so the notebook is opened again at the new location. A move of the
    // caches that fails after the rename is an Io failure.
    [[nodiscard]] Result<Renamed> rename_folder(std::string_view name);

    // Tables of contents, entries and the notebook's structure (toc.cpp, manage.cpp). They work
    // on the tree of the last discovery; those that change files end with `refresh`, but for
    // `toc`, `commit_toc`, `edit_toc` and `move_section`, which leave it to their callers.
    [[nodiscard]] Result<const discover::Folder*> folder(std::string_view path) const;
    [[nodiscard]] Result<Entry> entry(std::string_view folder, std::string_view name) const;
    // The folder's table, created empty (and unplaced) when the folder has none.
    [[nodiscard]] Result<TocFile> toc(std::string_view folder);
    // None when the edits change nothing.
    [[nodiscard]] Result<std::optional<Publication>> toc_publication(
        std::string_view table, std::span<const TocEdit> edits);
    [[nodiscard]] Result<void> commit_toc(std::string_view table, std::span<const TocEdit> edits);
    [[nodiscard]] Result<void> edit_toc(std::string_view folder, std::span<const TocEdit> edits);
    // Puts the entries at `paths` (all in `folder`) first, in that order.
    [[nodiscard]] Result<void> reorder(std::string_view folder, std::span<const std::string> paths);
    // The notebook colour, in the root table.
    [[nodiscard]] Result<void> set_color(std::uint32_t color);
    // A new section `name` + ".one" in `folder` whose first page `writer` (by default the store's
    // operation writer) makes from `creation`; gives its path.
    [[nodiscard]] Result<std::string> create_section(
        std::string_view folder, std::string_view name,
        const onestore::pages::PageCreation& creation,
        const section_thread::Applier& writer = section_thread::OperationWriter{});
    // Renames a section (`name` without extension) or a group; gives the new path.
    [[nodiscard]] Result<std::string> rename(std::string_view path, std::string_view name);
    // Moves a section or group into `folder`; gives the new path.
    [[nodiscard]] Result<std::string> move_entry(std::string_view path, std::string_view folder);
    // The last step of carrying a section to another notebook: its entry leaves the table of
    // the folder it was in. Nothing to do without an identity.
    [[nodiscard]] Result<void> move_section(const std::optional<Identity16>& identity,
                                            std::string_view folder);

    // The recycle bin and section copies (bin.cpp, copy.cpp). Binning and moving a section away
    // close its sessions first and keep them closed; a failed step reopens them where they were.
    // The bin's folder and table, made and placed when missing; the root table's entry is left
    // to the caller as a publication.
    [[nodiscard]] Result<BinTable> prepare_bin();
    // Moves the section at `path` into the bin under a free name derived from `name`; with
    // `expected`, only while the file still has that stamp.
    [[nodiscard]] Result<Binned> send_to_bin(std::string_view path, std::string_view name,
                                             const std::optional<Stamp>& expected);
    // Places the binned file and enters it in the bin's table; nothing for an entry set aside or
    // without identity.
    [[nodiscard]] Result<void> list_binned(const Binned& binned, const Entry& entry);
    // Adds copies of `pages` to the bin's deleted-pages section "OneNote_DeletedPages.one" as
    // pages moved in by `author`, in one sealed transaction; the section is made, placed and
    // listed in the bin's table when missing. A copy whose page identity the section holds
    // already takes that page's place, so a removal tried again never leaves two copies.
    task::Task<Result<void>> recycle_pages_async(std::vector<onestore::page::Page> pages,
                                                 std::string author);
    // Takes the pages whose page identity is among `identities` out of the deleted-pages
    // section; nothing to do without the file or a matching page.
    task::Task<Result<void>> unrecycle_pages_async(
        std::vector<onestore::revisions::Guid> identities);
    // Records `at` (FILETIME) as the time the pages `pages` of the section at `path` were
    // deleted (every page when empty), in one sealed transaction; the purge reads it back.
    [[nodiscard]] Result<void> mark_deleted(std::string_view path, std::uint64_t at,
                                            const std::vector<onestore::revisions::ExGuid>& pages);
    // Empties the bin of what lay there more than 60 days before `clock` (FILETIME), or before a
    // day after the newest listed file changed when that is earlier: expired pages of the
    // deleted-pages section in one transaction, and binned sections all of whose pages expired.
    // A deleted-pages section that cannot be listed or opened is skipped and told in `skipped`;
    // any other failure ends the run, what was removed before staying removed.
    [[nodiscard]] Result<Purged> purge_bin(std::uint64_t clock);
    // Places a copy in `folder` under a free name from `source_name`, after the section at
    // `anchor` when given, and enters it in the folder's table; gives its path.
    [[nodiscard]] Result<std::string> place_copy(
        const SectionCopy& copy, std::string_view source_name, std::string_view folder,
        std::optional<std::string_view> anchor,
        const onestore::write::RandomSource& random = onestore::write::system_random());
    // Moves the section at `path` into `folder` of `destination`: a copy placed there, then the
    // source binned if its file did not change meanwhile, its entry removed and its cache
    // removed when it holds nothing more; its sessions reopen on the copy. `services` and `key`
    // open the section's cache when no session of it is open. Gives the copy's path.
    [[nodiscard]] Result<std::string> move_to_notebook(std::string_view path, Notebook& destination,
                                                       std::string_view folder,
                                                       std::optional<std::string_view> anchor,
                                                       const section_thread::Services& services,
                                                       const std::optional<notebook::Key>& key);

  private:
    // `send_to_bin` once the sessions are closed.
    [[nodiscard]] Result<Binned> bin_file(std::string_view path, std::string_view name,
                                          const std::optional<Stamp>& expected);
    // Whether the table the folder's edit failed on lists `identity` after all.
    bool lists_after(const Error& failure, std::string_view folder, const Identity16& identity);

    Notebook() = default;

    // Runs `work`, which moves the entry at `from` to `to` and sets `moved` once it has, with
    // every session at or below `from` closed; they reopen at `to` once it moved (manage.cpp).
    [[nodiscard]] Result<std::string> moving(std::string_view from, std::string_view to,
                                             const std::function<Result<void>(bool& moved)>& work);
    std::optional<discover::Identity> cache_identity(const discover::Section& section) const;
    [[nodiscard]] Result<void> place_caches(const FilesByDocument& before);
    // Adds to `kept_` the caches with queued edits that no present section claims; `paths` gives
    // the path each section document had at the last listing.
    void report_unclaimed(const std::map<discover::Identity, std::string>& paths);
    // Why a path that is no section of the tree does not open: its file's entry among the
    // unavailable ones, or not found.
    [[nodiscard]] Error not_a_section(std::string_view path) const;
    // Makes the kept copy `cache` the cache of the recovered file `copy`.
    [[nodiscard]] Result<void> serve_copy(const std::string& copy,
                                          const std::filesystem::path& cache);

    std::filesystem::path cache_;
    discover::Folder root_;
    std::filesystem::path listing_path_;
    std::optional<std::filesystem::path> local_;
    std::unique_ptr<Storage> storage_;
    discover::Cache listing_;
    std::vector<Kept> kept_;
    // Where the file of each unclaimed cache was when it was last known, kept across refreshes
    // so that its edits can still be recovered by that path.
    std::map<std::filesystem::path, std::string> unclaimed_at_;

    // Sessions on the notebook's sections and the services over stored pages (sessions.cpp,
    // stored_pages.cpp).
  public:
    // Opens a section of a local notebook as a session, seeding its cache when it has none.
    [[nodiscard]] Result<Section> open_section(std::string_view path, Opening opening);
    // Closes every session at or below `entry` ("" the whole notebook), each once the edits its
    // section thread accepted are in its cache; refuses, reopening those it closed, when one
    // cannot be closed so.
    [[nodiscard]] Result<Suspended> suspend(std::string_view entry);
    // Opens the suspended sessions again with `entry` in place of the entry they were suspended
    // at (their old entry when the change did not happen), in this notebook: the first failure,
    // after every session was tried; a session that did not reopen reports why.
    [[nodiscard]] Result<void> resume(Suspended suspended, std::string_view entry);
    // The section and page an internal page link names.
    [[nodiscard]] Result<std::optional<FoundPage>> find_page(std::string_view link) const;
    // Every table of contents and section file, as a renamed notebook folder must free them.
    std::vector<std::string> files() const;

  private:
    [[nodiscard]] Result<void> reopen(detail::Live& live, std::string_view path,
                                      const Opening& opening);
    std::shared_ptr<Sessions> sessions_ = std::make_shared<Sessions>();

    // Background sync (notebook/background/local.cpp).
  public:
    // Starts the background sync of this local notebook: its folder listed by discovery's local
    // source, a `FileRemote` per section, missing caches seeded ahead when the folder lies on a
    // network drive; `watched` tells that the application's folder watcher covers it. Opening a
    // section waits (briefly) while this background has the section's cache open.
    [[nodiscard]] Result<std::unique_ptr<background::Background>> background_with(
        bool watched, background::Options options);

  private:
    std::weak_ptr<CacheHold> background_;
};

}  // namespace notebook::session
