#include "notebook/session/bin.hpp"

#include <array>

#include "notebook/discover/records.hpp"
#include "notebook/now.hpp"
#include "notebook/session/copy.hpp"
#include "notebook/session/notebook.hpp"
#include "onestore/create/create.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::session {

std::string bin_name(std::string_view name, std::size_t k) {
    if (k < 2) return std::string(name);
    const std::string counter = " (" + std::to_string(k) + ")";
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name) + counter;
    return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

Result<BinTable> Notebook::prepare_bin() {
    for (const auto& item : root_.unavailable) {
        if (item.path == RECYCLE_BIN) {
            return std::unexpected(Error::io(IoKind::PermissionDenied, item.reason));
        }
    }
    std::string path;
    auto group = folder(RECYCLE_BIN);
    if (group && (*group)->toc) {
        path = catalog_path(RECYCLE_BIN, *(*group)->toc);
    } else {
        path = catalog_path(RECYCLE_BIN, TOC_NAME);
        if (!storage_->exists(path)) {
            if (!storage_->exists(RECYCLE_BIN)) {
                if (auto made = storage_->create_directory(RECYCLE_BIN); !made) {
                    return std::unexpected(std::move(made.error()));
                }
            }
            auto image = onestore::create::create_table_of_contents();
            if (!image) return std::unexpected(Error::document(image.error()));
            if (auto created = storage_->create(path, *image); !created) {
                return std::unexpected(std::move(created.error()));
            }
        }
    }
    auto bytes = storage_->read(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto file = onestore::section::ReadOnly::parse(std::move(*bytes));
    if (!file) return std::unexpected(Error::document(file.error()));
    const Identity16 bin = file->header().file;

    auto root = toc("");
    if (!root) return std::unexpected(std::move(root.error()));
    auto root_bytes = storage_->read(root->path);
    if (!root_bytes) return std::unexpected(std::move(root_bytes.error()));
    auto listed = lists(*root_bytes, bin);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (*listed) return BinTable{std::move(path), bin, std::nullopt};

    if (auto placed = storage_->place(path, root->identity, RECYCLE_BIN); !placed) {
        return std::unexpected(std::move(placed.error()));
    }
    const std::array edits = {TocEdit{TocEdit::Add{std::string(RECYCLE_BIN), bin, true}}};
    auto publication = toc_publication(root->path, edits);
    if (!publication) return std::unexpected(std::move(publication.error()));
    return BinTable{std::move(path), bin, std::move(*publication)};
}

Result<Binned> Notebook::send_to_bin(std::string_view path, std::string_view name,
                                     const std::optional<Stamp>& expected) {
    // Closed first, and kept closed once the file is in the bin: a session left open would
    // publish to the old path.
    auto suspended = suspend(path);
    if (!suspended) return std::unexpected(std::move(suspended.error()));
    auto binned = bin_file(path, name, expected);
    // A session that does not reopen reports why itself; the caller hears the binning's failure.
    if (!binned) static_cast<void>(resume(std::move(*suspended), path));
    return binned;
}

Result<Binned> Notebook::bin_file(std::string_view path, std::string_view name,
                                  const std::optional<Stamp>& expected) {
    // The name becomes a path in the bin: it must stay one component of it.
    if (!discover::component(name)) return std::unexpected(Error::io(Sentence::InvalidPath));
    auto bin = prepare_bin();
    if (!bin) return std::unexpected(std::move(bin.error()));
    if (bin->publication) {
        auto committed = task::complete(Publication::commit(*bin->publication, *storage_));
        if (!committed) return std::unexpected(std::move(committed.error()));
    }
    std::optional<std::string> free;
    for (std::size_t k = 1; k <= FREE_NAME_TRIES && !free; ++k) {
        std::string candidate = bin_name(name, k);
        if (!storage_->exists(catalog_path(RECYCLE_BIN, candidate))) free = std::move(candidate);
    }
    if (!free) return std::unexpected(Error::io(Sentence::NoFreeName));
    const std::string target = catalog_path(RECYCLE_BIN, *free);

    // What the moved file must be at the target if the rename reports a failure after moving it.
    const auto before = storage_->stamp(path);
    auto moved = expected ? storage_->rename_unchanged(path, target, *expected)
                          : storage_->rename(path, target);
    if (!moved) {
        // A taken target means another file is there, whatever the source shows.
        if (name_taken(moved.error()) || !before) return std::unexpected(moved.error());
        if (expected && *before != *expected) return std::unexpected(moved.error());
        if (storage_->exists(path)) return std::unexpected(moved.error());
        const auto after = storage_->stamp(target);
        if (!after || *after != *before) return std::unexpected(moved.error());
    }
    // When it went in, for the purge; a section that takes no stamp (protected, unreadable)
    // just stays in the bin until it is emptied by hand.
    static_cast<void>(mark_deleted(target, notebook::now(), {}));
    return Binned{bin->path, bin->identity, std::move(*free)};
}

Result<void> Notebook::list_binned(const Binned& binned, const Entry& entry) {
    if (entry.set_aside || !entry.identity) return {};
    const std::string path = catalog_path(RECYCLE_BIN, binned.name);
    if (auto placed = storage_->place(path, binned.identity, binned.name); !placed) return placed;
    const std::array edits = {TocEdit{TocEdit::Add{binned.name, *entry.identity, false}}};
    return commit_toc(binned.table, edits);
}

}  // namespace notebook::session
