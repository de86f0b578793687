// The recycle bin's deleted pages: copies of pages taken out of a section go into the bin's
// section "OneNote_DeletedPages.one" and leave it when they are put back. Both write the file
// through one sealed transaction committed as a table's is, then list the notebook again.
//
// A copy is keyed by its page identity: adding a page whose identity the bin holds already
// replaces that copy in the same transaction, so a removal that failed after its copies reached
// the bin (or was killed between the two) and is tried again leaves one copy per page.

#include <algorithm>
#include <array>
#include <set>

#include "notebook/now.hpp"
#include "notebook/session/entry.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/stored_pages.hpp"
#include "onestore/create/create.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::session {

namespace {

std::string deleted_pages_path() {
    return catalog_path(RECYCLE_BIN, DELETED_PAGES);
}

// Applies `ops` to the section image `image` as one edit of `author`, seals it and commits the
// transaction to `path`; nothing is written when the edit changes nothing.
[[nodiscard]] Result<void> write_edit(Storage& storage, const std::string& path, const Bytes& image,
                                      std::vector<onestore::op::Op> ops, std::string_view author) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return std::unexpected(Error::document(section.error()));
    const onestore::op::Edit edit{notebook::now(), std::move(ops)};
    if (auto applied = working::OperationWriter{}.apply(*section, author, edit); !applied) {
        return std::unexpected(Error::rejected(applied.error()));
    }
    auto sealed = section->seal_as({});
    if (!sealed) return std::unexpected(Error::document(sealed.error()));
    if (!*sealed) return {};
    return task::complete(Publication::commit(Publication{path, std::move(**sealed)}, storage));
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
    if (!table && table.error().kind != onestore::store::Kind::MissingTocRoot) {
        return std::unexpected(Error::document(table.error()));
    }
    if (table) {
        for (const auto& entry : table->entries) {
            if (entry.identity == identity) return std::optional<TocEdit>{};
        }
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

task::Task<Result<void>> Notebook::recycle_pages_async(std::vector<onestore::page::Page> pages,
                                                       std::string author) {
    auto bin = prepare_bin();
    if (!bin) co_return std::unexpected(std::move(bin.error()));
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

    std::set<onestore::revisions::Guid> incoming;
    for (const auto& page : pages) {
        if (page.identity) incoming.insert(*page.identity);
    }
    std::vector<onestore::op::Op> ops;
    if (!incoming.empty()) {
        auto stored = stored_pages(*image);
        if (!stored) co_return std::unexpected(std::move(stored.error()));
        if (auto older = picked(std::move(*stored), incoming); !older.empty()) {
            ops.push_back(delete_op(std::move(older)));
        }
    }
    for (const auto& page : pages) {
        auto op = moved(page, author);
        if (!op) co_return std::unexpected(std::move(op.error()));
        ops.push_back(onestore::op::Op{onestore::op::Op::Section{std::move(*op)}});
    }
    if (auto written = write_edit(*storage_, path, *image, std::move(ops), author); !written) {
        co_return written;
    }
    auto changes = refresh();
    if (!changes) co_return std::unexpected(std::move(changes.error()));
    co_return Result<void>{};
}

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
    if (auto written = write_edit(*storage_, path, *image, {delete_op(std::move(ids))}, {});
        !written) {
        co_return written;
    }
    auto changes = refresh();
    if (!changes) co_return std::unexpected(std::move(changes.error()));
    co_return Result<void>{};
}

}  // namespace notebook::session
