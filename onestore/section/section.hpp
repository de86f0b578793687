#pragma once

// The open section document: one ".one" image with the revision shown for each object space, its
// file-data payloads and, for a protected section, its open protection. Opening parses and
// validates the whole store once; afterwards the section holds only what reading its pages needs
// and the append state a later transaction starts from.
//
// A Section belongs to one thread at a time and takes no locks: the thread that opened it, or the
// one it was handed to (`claim`). Use from any other thread stops the program.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/document/document.hpp"
#include "onestore/document/payloads.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/page/page.hpp"
#include "onestore/pages/conflict.hpp"
#include "onestore/protected_/error.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/protected_/unlocked.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/live.hpp"

namespace onestore::section {

using Bytes = std::span<const std::uint8_t>;
using revisions::ExGuid;
using revisions::Guid;

// Where a section's image, decrypted payloads and later appended bytes live: nothing it holds is
// released before the arena is, and decrypted bytes are zeroed then. The caller makes one per
// section and keeps it for as long as the section and anything read from it live.
class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Takes the caller's image without copying it; its bytes stay put until the arena goes.
    store::Image keep(std::vector<std::uint8_t> image);
    // A copy of `bytes` that lives as long as the arena and is zeroed when it goes.
    Bytes copy(Bytes bytes) { return copies_.copy(bytes); }
    // Where the protection decrypts into.
    protected_::Arena& secrets() { return copies_; }

  private:
    std::vector<store::Image> images_;
    protected_::Arena copies_;
};

// One stored revision of an object space as the section shows it: the roots and objects of the
// resolved revision (a protected section's property sets already decrypted), shared with every
// reader of it.
struct Stored {
    // Length of the revision's dependency chain, at most 512.
    std::uint64_t depth = 0;
    std::shared_ptr<const objects::ResolvedRevision> revision;

    const std::map<std::uint32_t, ExGuid>& roots() const { return revision->roots; }
    const std::map<ExGuid, objects::Object>& objects() const { return revision->objects; }
};

// The revision current in the history context of a space: its page versions, and the objects
// that restores changed in it since the last seal.
struct History {
    Stored stored;
    ExGuid revision;
    std::map<ExGuid, write::PropertyObject> pending;
};

// What change detection found in a live space: the objects the new revision declares anew, those
// of them its base did not hold, and the finished revision.
struct Change {
    std::set<ExGuid> changed;
    std::set<ExGuid> added;
    write::Commit commit;
};

// A content revision made in memory (by a version restore from unsaved edits), written at the
// next seal: `base` holds its content.
struct Frozen {
    std::optional<ExGuid> depends_on;
    Change change;
    write::LiveRevision base;
    ExGuid revision;
};

struct LiveSpace;

namespace versions {

// One listed version of a page.
struct PageVersion {
    // The context its content revision is declared under.
    ExGuid version;
    std::optional<std::uint64_t> modified;
    std::optional<std::string> author;

    friend bool operator==(const PageVersion&, const PageVersion&) = default;
};

// A stored version's content: the revision's identity, its objects in the section's own bytes,
// and the length of its dependency chain.
struct StoredVersion {
    ExGuid revision;
    objects::ResolvedRevision content;
    std::uint64_t depth = 0;
};

}  // namespace versions

// One object space of a section.
struct Space {
    Stored state;
    // The editable form once the space has been edited; `state` then shows its current revision.
    std::shared_ptr<LiveSpace> live;
    std::optional<History> history;
    // Revisions to write at the next seal, in order.
    std::vector<Frozen> frozen;
    // Revision-role-and-context declarations to write at the next seal: (revision, context).
    std::vector<std::pair<ExGuid, ExGuid>> identity_pairs;
    // The revision the content stands on.
    std::optional<ExGuid> revision;
    // When present, what the next sealed revision depends on in place of `revision`.
    std::optional<ExGuid> override_revision;
    // The last revision written for the space.
    std::optional<ExGuid> sealed_revision;
};

// A section's file source: payloads by file-data identity. Shared by whoever reads the section's
// elements; it stays on the section's thread.
using Files = document::PayloadAccess;

// Chooses the revision a section shows for an object space; none leaves the space out.
using Selector =
    std::function<std::optional<ExGuid>(const ExGuid& space, const revisions::ObjectSpace&)>;

// The revision current in the default context for role 1, as `RevisionIndex::active` finds it,
// without an error when there is none.
std::optional<ExGuid> current(const revisions::ObjectSpace& space);

// An earlier state of a section: the revision each named object space stood on.
using EarlierState = std::map<ExGuid, ExGuid>;

// One page of the page list.
struct PageEntry {
    ExGuid space;
    std::string title;
    std::uint32_t level = 1;

    friend bool operator==(const PageEntry&, const PageEntry&) = default;
};

// The edits of one live space as a new revision: the touched objects that differ from `base`,
// prepared, declared and committed onto `base`, which then holds the new content. Nothing when
// nothing differs and `force` is off. New bytes are kept in `bytes`.
[[nodiscard]] std::expected<std::optional<Change>, store::Error> changed(
    write::ByteStore& bytes, const write::LiveRevision& edited, const std::set<ExGuid>& touched,
    write::LiveRevision& base, bool force);

class Section {
  public:
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    Section(Section&&) noexcept = default;
    Section& operator=(Section&&) noexcept = default;

    // Opens an image without a key; protection errors become their sentences at offset 0.
    [[nodiscard]] static std::expected<Section, store::Error> open(Arena& arena,
                                                                   std::vector<std::uint8_t> image);
    // Opens a protected section with the key derived from its password, keeping the protection
    // error so that a wrong password is told from damage.
    [[nodiscard]] static std::expected<Section, protected_::Error> unlock(
        Arena& arena, std::vector<std::uint8_t> image, const protected_::Key& key);
    // The common body: every image is validated; the first gives the image, the append state and
    // the root; the selector picks each space's revision, earlier images first.
    [[nodiscard]] static std::expected<Section, protected_::Error> open_with(
        Arena& arena, std::vector<std::vector<std::uint8_t>> images,
        const std::optional<protected_::Key>& key, const Selector& selector);
    // The section as it was when each object space named by `state` stood on the named revision,
    // taken from the first image that holds it. Has no key.
    [[nodiscard]] static std::expected<Section, store::Error> open_at(
        Arena& arena, std::vector<std::vector<std::uint8_t>> images, const EarlierState& state);

    // The file source over every file-data object of the section.
    Files files() const;
    // The current file image: every piece joined, the patches written over it, then the header.
    std::vector<std::uint8_t> image() const;

    // Page space to the page series listing it; the one listed last wins. A section never given
    // a revision lists none.
    [[nodiscard]] std::expected<std::map<ExGuid, ExGuid>, store::Error> series();
    // Every page in page-series order, with its title and level.
    [[nodiscard]] std::expected<std::vector<PageEntry>, store::Error> pages();
    // One page space read into the page model.
    [[nodiscard]] std::expected<page::Page, store::Error> page(const ExGuid& space) const;
    // The one active page of any resolved revision of the section, read as `page` reads a stored
    // space.
    [[nodiscard]] std::expected<page::Page, store::Error> page_at(
        std::shared_ptr<const objects::ResolvedRevision> revision) const;
    // The page identity of a page space: the 16 bytes of the NotebookManagementEntityGuid of the
    // metadata its current revision holds; none without such metadata or such a property.
    [[nodiscard]] std::expected<std::optional<Guid>, store::Error> page_identity(
        const ExGuid& space) const;
    // The revision each space stands on.
    std::map<ExGuid, ExGuid> revisions() const;
    // The newest revision known for each space: the one last sealed, else the one it stands on.
    std::map<ExGuid, ExGuid> newest() const;

    // A stored page space's document revision, read as `page` reads it.
    [[nodiscard]] std::expected<document::Revision, store::Error> document_revision(
        const ExGuid& space) const;
    // Any resolved revision of the section read the same way: the objects its roots reach, each
    // parsed into an element.
    [[nodiscard]] std::expected<document::Revision, store::Error> read_revision(
        std::shared_ptr<const objects::ResolvedRevision> revision) const;

    const store::StoreState& store_state() const { return store_state_; }
    const std::map<ExGuid, Space>& spaces() const { return spaces_; }
    const ExGuid& root() const { return root_; }
    bool is_protected() const { return protection_.has_value(); }
    const std::optional<protected_::Opened>& protection() const { return protection_; }

    // In-memory edits (edits.cpp). A space turns live on its first edit; an open batch keeps the
    // first copy of every space it changes so that a failed edit can be rolled back whole.
    [[nodiscard]] std::expected<LiveSpace*, store::Error> editable(const ExGuid& space);
    void remember(const ExGuid& space);
    [[nodiscard]] std::expected<bool, store::Error> apply_changes(
        const ExGuid& space, std::vector<std::pair<Guid, std::vector<std::uint8_t>>> files,
        std::map<ExGuid, write::PropertyObject> changes);
    // A new object space with its first revision; also the first revision of a space that holds
    // nothing yet (the root space of a section never given one).
    [[nodiscard]] std::expected<void, store::Error> create_space(
        const ExGuid& space, std::map<std::uint32_t, ExGuid> roots,
        std::map<ExGuid, write::PropertyObject> objects);
    // Stamps `edited` and the revision metadata with `author` and the edit time; `random` gives
    // the GUID of an author or metadata object the page does not hold yet.
    [[nodiscard]] std::expected<void, store::Error> attribute(
        const ExGuid& space, std::string_view author, const std::vector<ExGuid>& edited,
        const write::RandomSource& random = write::system_random());
    // Opens a batch, dropping any older one.
    void begin_batch();
    // Closes the batch: kept on success, otherwise every remembered space is put back.
    void end_batch(bool succeeded);
    // Set while a failed edit outside a batch has left the live state half-changed.
    bool needs_reopen() const { return reopen_; }
    const std::vector<std::pair<Guid, Bytes>>& added_files() const { return added_files_; }

    // Every page with conflict pages, in page-list order, its conflict pages in the reverse order
    // of its list of child spaces.
    [[nodiscard]] std::expected<std::vector<std::pair<ExGuid, std::vector<pages::ConflictPage>>>,
                                store::Error>
    conflicts();

    // Everything unsealed as one verified appended transaction, the section moved onto it; nothing
    // when there is nothing to write. `names` gives new content revisions their identities. A
    // failure from the first change on leaves the section to be reopened.
    [[nodiscard]] std::expected<std::optional<commit::Transaction>, store::Error> seal_as(
        const std::map<ExGuid, ExGuid>& names,
        const write::RandomSource& random = write::system_random());
    // Applies a stored transaction to the image and reopens the section on the result. Refuses
    // while anything is unsealed; the section is unchanged on failure.
    [[nodiscard]] std::expected<void, store::Error> replay(const commit::Transaction& transaction);

    // Page versions (versions.cpp).
    [[nodiscard]] std::expected<std::vector<std::pair<ExGuid, std::vector<versions::PageVersion>>>,
                                store::Error>
    versions();
    // The versions one page lists, with their proxies, in the history's order.
    [[nodiscard]] std::expected<std::vector<std::pair<ExGuid, versions::PageVersion>>, store::Error>
    listed(const ExGuid& page) const;
    // The content revision of a version: pending in memory, or declared in `index_spaces`.
    [[nodiscard]] std::expected<ExGuid, store::Error> version_revision(
        const std::map<ExGuid, revisions::ObjectSpace>& index_spaces, const ExGuid& page,
        const ExGuid& version) const;
    // `revision`, resolved from `image`, with its objects' bytes taken from the section's own.
    [[nodiscard]] std::expected<objects::ResolvedRevision, store::Error> resident(
        Bytes image, objects::ResolvedRevision revision) const;
    // A version's content revision as the current image stores it, read from a temporary parse of
    // that image and kept resident in the section's own bytes.
    [[nodiscard]] std::expected<versions::StoredVersion, store::Error> stored_version(
        const ExGuid& page, const ExGuid& version) const;
    // A page as it was at one of the versions it lists: from the revision made in memory when it
    // is not sealed yet, else from the image.
    [[nodiscard]] std::expected<page::Page, store::Error> version(const ExGuid& page,
                                                                  const ExGuid& version) const;
    // Makes an earlier version the page's content, keeping the content it replaces as a version.
    [[nodiscard]] std::expected<void, op::OpError> restore(std::string_view author,
                                                           const ExGuid& page,
                                                           const ExGuid& version,
                                                           const Guid& fresh);

    // Drops the listed versions `versions` from the page's version list, kept for rollback
    // first; whether the list is left empty.
    [[nodiscard]] std::expected<bool, op::OpError> delete_versions(
        const ExGuid& page, std::span<const ExGuid> versions);

    // Makes the calling thread the section's owner: for handing a section to another thread.
    void claim() { owner_ = std::this_thread::get_id(); }

  private:
    Section() = default;
    // Stops the program when a thread other than the owner uses the section.
    void owned() const;
    // Copies a sealed patch into the pieces it lands on.
    void apply_patch(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Whether anything waits for a seal.
    bool unsealed() const;
    // Whether `space` was never given a revision and holds nothing yet: the root space of a file
    // created without one, until its first edit.
    bool holds_nothing(const ExGuid& space) const;

    store::StoreState store_state_;
    // (file offset, bytes in the arena)
    std::vector<std::pair<std::uint64_t, Bytes>> pieces_;
    // (file offset, bytes) written over the image in this order.
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> patches_;
    Arena* arena_ = nullptr;
    std::shared_ptr<const document::FileSource> file_data_;
    std::vector<Guid> declared_files_;
    std::vector<std::pair<Guid, Bytes>> added_files_;
    std::map<ExGuid, Space> spaces_;
    std::optional<protected_::Opened> protection_;
    ExGuid root_;
    bool reopen_ = false;
    struct Remembered {
        // A copy of each space as the batch found it; none: the space did not exist.
        std::map<ExGuid, std::optional<Space>> spaces;
        std::size_t files_mark = 0;
    };
    std::optional<Remembered> remembered_;
    // Bytes of the objects edited in memory; nothing in it is freed while the section lives.
    std::shared_ptr<write::ByteStore> live_bytes_;
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace onestore::section
