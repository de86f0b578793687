// The recycle bin's deleted pages: copies of pages taken out of a section go into the bin's
// section "OneNote_DeletedPages.one" and leave it when they are put back. Both write the file
// through one sealed transaction committed as a table's is, then list the notebook again.
//
// A copy is keyed by its page identity: adding a page whose identity the bin holds already
// replaces that copy in the same transaction, so a removal that failed after its copies reached
// the bin (or was killed between the two) and is tried again leaves one copy per page.

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "notebook/now.hpp"
#include "notebook/session/entry.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/stored_pages.hpp"
#include "onestore/create/create.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/write/property_object.hpp"

namespace notebook::session {

namespace {

std::string deleted_pages_path() {
    return catalog_path(RECYCLE_BIN, DELETED_PAGES);
}

// Records `at` in the metadata of the page `space` of `section`, as one more change of the edit
// under way.
[[nodiscard]] Result<void> stamp_deleted(onestore::section::Section& section, const ExGuid& space,
                                         std::uint64_t at) {
    // The space has to be in the section already: write_section stamps only after its operations
    // have created the imported pages.
    auto live = section.editable(space);
    if (!live) return std::unexpected(Error::document(live.error()));
    const onestore::write::LiveRevision& revision = (*live)->page.revision;
    // A missing metadata role and a root id that names no object both end in objects.end(), so the
    // one test below refuses both.
    const auto root = revision.roots.find(onestore::revisions::METADATA_ROLE);
    const auto object =
        root == revision.roots.end() ? revision.objects.end() : revision.objects.find(root->second);
    if (object == revision.objects.end()) {
        return std::unexpected(Error::document(
            onestore::store::Error{onestore::store::EditKind::PageSpaceLacksRootObject, 0}));
    }
    // The live revision is only read. The time is set on a copy, which goes back under the same
    // object id through apply_changes.
    auto copy = onestore::write::PropertyObject::from_object(object->second);
    if (!copy) return std::unexpected(Error::document(copy.error()));
    onestore::create::ByteVector bytes(8);
    // The time is stored as eight bytes, lowest first: an `at` of 0x0102 gives 02, 01 and then six
    // zeros.
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(at >> (8 * i));
    if (auto set = copy->set({{onestore::section::DELETED_AT, std::move(bytes)}}); !set) {
        return std::unexpected(Error::document(set.error()));
    }
    std::map<ExGuid, onestore::write::PropertyObject> changes;
    changes.emplace(object->first, std::move(*copy));
    auto applied = section.apply_changes(space, {}, std::move(changes));
    if (!applied) return std::unexpected(Error::document(applied.error()));
    return {};
}

// Applies `ops` to the open `section` as one edit of `author`, stamps the pages `binned` deleted
// at the edit's time, seals it and commits the transaction to `path`; nothing is written when the
// edit changes nothing.
[[nodiscard]] Result<void> write_section(Storage& storage, const std::string& path,
                                         onestore::section::Section& section,
                                         std::vector<onestore::op::Op> ops, std::string_view author,
                                         const std::vector<ExGuid>& binned = {}) {
    // The clock is read once. The edit and the stamps below share this value, so a binned page's
    // deletion time equals the time of the edit that brought it in.
    const onestore::op::Edit edit{notebook::now(), std::move(ops)};
    // The operations run before the stamps because the spaces in `binned` are created by the
    // imports among them.
    if (auto applied = section_thread::OperationWriter{}.apply(section, author, edit); !applied) {
        return std::unexpected(Error::rejected(applied.error()));
    }
    // A failed stamp returns before the seal, so the file keeps its old content and no page
    // arrives without its deletion time.
    for (const ExGuid& space : binned) {
        if (auto stamped = stamp_deleted(section, space, edit.at); !stamped) return stamped;
    }
    // Operations and stamps are sealed together into one transaction. An empty result means there
    // is nothing to commit, which counts as success.
    auto sealed = section.seal_as({});
    if (!sealed) return std::unexpected(Error::document(sealed.error()));
    if (!*sealed) return {};
    // The commit runs to its end here rather than being awaited, so when this returns without an
    // error the file has been committed.
    return task::complete(Publication::commit(Publication{path, std::move(**sealed)}, storage));
}

// `write_section` over the section image `image`.
[[nodiscard]] Result<void> write_edit(Storage& storage, const std::string& path, const Bytes& image,
                                      std::vector<onestore::op::Op> ops, std::string_view author,
                                      const std::vector<ExGuid>& binned = {}) {
    // Declared before the section opened on it, so that it is destroyed after it.
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return std::unexpected(Error::document(section.error()));
    return write_section(storage, path, *section, std::move(ops), author, binned);
}

// The edit that lists the section `identity` as the deleted pages in the bin's table `bytes`;
// none when it is listed. A table naming a deleted-pages section whose file went missing has
// that entry take the new file's identity, in its place.
[[nodiscard]] Result<std::optional<TocEdit>> table_entry(std::span<const std::uint8_t> bytes,
                                                         const Identity16& identity) {
    auto file =
        onestore::section::ReadOnly::parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!file) return std::unexpected(Error::document(file.error()));
    auto table = file->table();
    // A table without a root is taken as one that lists nothing and leads to the Add at the end.
    // Any other failure to read the table is returned.
    if (!table && table.error().kind != onestore::store::EditKind::MissingTocRoot) {
        return std::unexpected(Error::document(table.error()));
    }
    if (table) {
        // Identity is looked for through the whole table before any name is compared. With a stale
        // entry of the right name first and the right identity second, the section counts as
        // listed and the stale entry is left alone.
        for (const auto& entry : table->entries) {
            if (entry.identity == identity) return std::optional<TocEdit>{};
        }
        // Reached only when no entry has the identity. The name is compared without regard to
        // ASCII letter case, and the first match has its old identity exchanged for the new one,
        // so no second entry of that name is added.
        for (const auto& entry : table->entries) {
            if (equal_ascii_case(entry.filename, DELETED_PAGES)) {
                return std::optional<TocEdit>{
                    TocEdit{TocEdit::ChangeIdentity{entry.identity, identity}}};
            }
        }
    }
    return std::optional<TocEdit>{
        TocEdit{TocEdit::Add{std::string(DELETED_PAGES), identity, false}}};
}

onestore::op::Op delete_op(std::vector<ExGuid> pages) {
    return onestore::op::Op{onestore::op::Op::Section{
        onestore::op::SectionOp{onestore::op::SectionOp::Delete{std::move(pages)}}}};
}

}  // namespace

// Works in a fixed order: the bin and its table, the deleted-pages file, its entry in the table,
// then the pages. Each of the earlier steps is skipped when it is found done, so a call that
// failed midway can be repeated. The copies are written last, into a section that the table
// already lists.
task::Task<Result<void>> Notebook::recycle_pages_async(std::vector<onestore::page::Page> pages,
                                                       std::string author) {
    auto bin = prepare_bin();
    if (!bin) co_return std::unexpected(std::move(bin.error()));
    // A publication handed back by prepare_bin is committed first, because the table at
    // `bin->path` is read further down.
    if (bin->publication) {
        auto committed = task::complete(Publication::commit(*bin->publication, *storage_));
        if (!committed) co_return std::unexpected(std::move(committed.error()));
    }
    const std::string path = deleted_pages_path();
    if (!storage_->exists(path)) {
        auto image = onestore::create::create_empty_section(DELETED_PAGES, DELETED_PAGES_COLOUR);
        if (!image) co_return std::unexpected(Error::document(image.error()));
        if (auto created = storage_->create(path, *image); !created) {
            co_return std::unexpected(std::move(created.error()));
        }
    }
    auto image = storage_->read(path);
    if (!image) co_return std::unexpected(std::move(image.error()));
    // The identity comes from the file's own header, since the file may have been there before
    // this call. The block lets go of the parsed file once the identity is copied out.
    Identity16 identity{};
    {
        auto file = onestore::section::ReadOnly::parse(*image);
        if (!file) co_return std::unexpected(Error::document(file.error()));
        identity = file->header().file;
    }
    auto table = storage_->read(bin->path);
    if (!table) co_return std::unexpected(std::move(table.error()));
    auto entry = table_entry(*table, identity);
    if (!entry) co_return std::unexpected(std::move(entry.error()));
    // The file is tied to the bin before the table names it. If the table's commit fails, the next
    // call still finds the entry missing and does both steps again.
    if (*entry) {
        if (auto placed = storage_->place(path, bin->identity, DELETED_PAGES); !placed) {
            co_return std::unexpected(std::move(placed.error()));
        }
        if (auto committed = commit_toc(bin->path, std::array{**entry}); !committed) {
            co_return std::unexpected(std::move(committed.error()));
        }
        // Placing rewrote the header: the section is read again as it now is.
        image = storage_->read(path);
        if (!image) co_return std::unexpected(std::move(image.error()));
    }

    // Pages without an identity are left out: they match no earlier copy and are added beside
    // whatever the bin holds.
    std::set<onestore::revisions::Guid> incoming;
    for (const auto& page : pages) {
        if (page.identity) incoming.insert(*page.identity);
    }
    std::vector<onestore::op::Op> ops;
    if (!incoming.empty()) {
        // The stored pages are listed before anything is imported, so the deletion below can name
        // only copies from earlier calls, not the ones about to arrive.
        auto stored = stored_pages(*image);
        if (!stored) co_return std::unexpected(std::move(stored.error()));
        if (auto older = picked(std::move(*stored), incoming); !older.empty()) {
            ops.push_back(delete_op(std::move(older)));
        }
    }
    // Collects the spaces that write_section is to stamp. An import's page space is its creation
    // GUID with the number 1; operations of another kind put nothing in the list.
    std::vector<ExGuid> binned;
    for (const auto& page : pages) {
        auto op = moved(page, author);
        if (!op) co_return std::unexpected(std::move(op.error()));
        if (const auto* import = std::get_if<onestore::op::SectionOp::Import>(&op->value)) {
            binned.push_back(ExGuid{import->creation.guid, 1});
        }
        ops.push_back(onestore::op::Op{onestore::op::Op::Section{std::move(*op)}});
    }
    if (auto written = write_edit(*storage_, path, *image, std::move(ops), author, binned);
        !written) {
        co_return written;
    }
    // The pages are in the bin by now. When only the refresh fails the caller still gets an error,
    // and a repeated call replaces the copies that have an identity instead of doubling them.
    auto changes = refresh();
    if (!changes) co_return std::unexpected(std::move(changes.error()));
    co_return Result<void>{};
}

// Takes the copies with these identities out of the bin. Nothing to look for, no deleted-pages
// file and no matching copy all count as success and leave both the file and the listing
// untouched.
task::Task<Result<void>> Notebook::unrecycle_pages_async(
    std::vector<onestore::revisions::Guid> identities) {
    const std::string path = deleted_pages_path();
    if (identities.empty() || !storage_->exists(path)) co_return Result<void>{};
    auto image = storage_->read(path);
    if (!image) co_return std::unexpected(std::move(image.error()));
    auto stored = stored_pages(*image);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    auto ids = picked(std::move(*stored), {identities.begin(), identities.end()});
    if (ids.empty()) co_return Result<void>{};
    // The deletion carries an empty author and stamps no page.
    if (auto written = write_edit(*storage_, path, *image, {delete_op(std::move(ids))}, {});
        !written) {
        co_return written;
    }
    auto changes = refresh();
    if (!changes) co_return std::unexpected(std::move(changes.error()));
    co_return Result<void>{};
}

// Stamps pages where they are, without moving them. An empty `pages` stands for every page that
// stored_pages lists in the section. All stamps go into one transaction, so a failure at the third
// page of five leaves the file without the first two stamps as well.
Result<void> Notebook::mark_deleted(std::string_view path, std::uint64_t at,
                                    const std::vector<ExGuid>& pages) {
    auto image = storage_->read(path);
    if (!image) return std::unexpected(std::move(image.error()));
    std::vector<ExGuid> spaces = pages;
    if (spaces.empty()) {
        auto stored = stored_pages(*image);
        if (!stored) return std::unexpected(std::move(stored.error()));
        for (const auto& page : *stored) spaces.push_back(page.id);
    }
    // Reached with an empty list only when the section itself lists no pages.
    if (spaces.empty()) return {};
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, *image);
    if (!section) return std::unexpected(Error::document(section.error()));
    for (const ExGuid& space : spaces) {
        if (auto stamped = stamp_deleted(*section, space, at); !stamped) return stamped;
    }
    auto sealed = section->seal_as({});
    if (!sealed) return std::unexpected(Error::document(sealed.error()));
    if (!*sealed) return {};
    return task::complete(
        Publication::commit(Publication{std::string(path), std::move(**sealed)}, *storage_));
}

// Rounds a time in units of 100 nanoseconds down to a whole second and keeps it within the range
// that starts at TIME32_EPOCH. The rounding turns 25,000,000 into 20,000,000. Earlier times become
// TIME32_EPOCH, and later ones stop one second short of the end of the span.
std::uint64_t bin_clock(std::uint64_t filetime) {
    constexpr std::uint64_t SECOND = 10'000'000ull;
    constexpr std::uint64_t LAST = TIME32_EPOCH + (TIME32_SPAN - SECOND);
    const std::uint64_t whole = filetime - filetime % SECOND;
    return std::clamp(whole, TIME32_EPOCH, LAST);
}

// Removes what has been in the bin longer than BIN_KEEPS. The deleted-pages section loses its
// expired pages one by one; another section goes as a whole file, and only when all its pages have
// expired. `removed` therefore adds up pages from the former and files from the latter.
Result<Purged> Notebook::purge_bin(std::uint64_t clock) {
    // A clock set far ahead must not empty the bin: nothing here can have been deleted later
    // than the files last changed.
    constexpr std::uint64_t DAY = 864'000'000'000ull;
    std::uint64_t now = clock;
    std::optional<std::uint64_t> newest;
    for (const auto& [path, read] : listing_.reads) {
        // Dividing by 100 turns nanoseconds into the 100-nanosecond units used here: one second,
        // 1,000,000,000, becomes 10,000,000 and is then counted from UNIX_EPOCH.
        const std::uint64_t at = UNIX_EPOCH + read.listed.modified / 100;
        if (!newest || at > *newest) newest = at;
    }
    // The clock may lead the newest change by one day at most. With the newest change on day 100
    // and a clock at day 4000, ages are measured from day 101. Without files read, the clock is
    // taken as given.
    if (newest) now = std::min(now, *newest + DAY);

    Purged purged;
    auto bin = folder(RECYCLE_BIN);
    if (!bin) return purged;
    // The paths are copied out first. The loop then works on the storage alone, and the listing
    // catches up in the refresh at the end.
    std::vector<std::string> paths;
    for (const auto& section : (*bin)->sections) paths.push_back(section.path);
    // A page without a deletion time never expires. One stamped later than `now` gets age zero,
    // since the unsigned subtraction would otherwise wrap to a huge age. A page aged exactly
    // BIN_KEEPS stays.
    const auto expired = [now](const StoredPage& page) {
        return page.deleted && (now > *page.deleted ? now - *page.deleted : 0) > BIN_KEEPS;
    };
    for (const std::string& path : paths) {
        auto image = storage_->read(path);
        if (!image) return std::unexpected(std::move(image.error()));
        const std::size_t slash = path.rfind('/');
        const bool single = equal_ascii_case(
            slash == std::string::npos ? path : path.substr(slash + 1), DELETED_PAGES);
        auto stored = stored_pages(*image);
        if (!stored) {
            // A protected deleted-pages section lists nothing; the sections after it still go.
            if (single) purged.skipped.emplace_back(path, std::move(stored.error()));
            continue;
        }
        if (single) {
            std::vector<ExGuid> ids;
            for (const auto& page : *stored) {
                if (expired(page)) ids.push_back(page.id);
            }
            if (ids.empty()) continue;
            onestore::section::Arena arena;
            auto opened = onestore::section::Section::open(arena, *image);
            if (!opened) {
                purged.skipped.emplace_back(path, Error::document(opened.error()));
                continue;
            }
            // Counted before the list is moved into the operation, which leaves `ids` unusable for
            // it.
            const std::size_t count = ids.size();
            if (auto written =
                    write_section(*storage_, path, *opened, {delete_op(std::move(ids))}, {});
                !written) {
                return std::unexpected(std::move(written.error()));
            }
            purged.removed += count;
            continue;
        }
        // The test for emptiness is needed because all_of is true for an empty list: a section
        // without pages would be deleted as expired.
        if (stored->empty() || !std::ranges::all_of(*stored, expired)) continue;
        if (auto deleted = storage_->delete_(path); !deleted) {
            return std::unexpected(std::move(deleted.error()));
        }
        purged.removed += 1;
    }
    if (purged.removed > 0) {
        auto changes = refresh();
        if (!changes) return std::unexpected(std::move(changes.error()));
    }
    return purged;
}

}  // namespace notebook::session
