// Finding, making and editing a notebook's tables of contents, and looking up the entries they
// list. Nothing here edits the discovered tree: operations that change files refresh it last, so
// between a table commit and that refresh the tree lags behind the files (a table `toc` made is
// found again through the storage, not through the tree).

#include <memory>
#include <vector>

#include "base/result/try.hpp"
#include "notebook/session/notebook.hpp"
#include "onestore/create/create.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::session {

namespace {

[[nodiscard]] Error not_found() {
    return Error::io(IoError{IoKind::NotFound, 0, {}});
}

// The file identity of a table-of-contents image.
[[nodiscard]] Result<Identity16> file_identity(Bytes bytes) {
    auto file = onestore::section::ReadOnly::parse(std::move(bytes));
    if (!file) return std::unexpected(Error::document(file.error()));
    return file->header().file;
}

}  // namespace

Result<const discover::Folder*> Notebook::folder(std::string_view path) const {
    // Pre-order, first subfolder first, as every walk of the tree goes.
    for (const auto* folder : root_.all_folders()) {
        if (folder->path == path) return folder;
    }
    return std::unexpected(not_found());
}

Result<Entry> Notebook::entry(std::string_view folder_path, std::string_view name) const {
    ASSIGN_OR_RETURN(auto found, folder(folder_path));
    const discover::Folder& folder = *found;
    for (const auto& section : folder.sections) {
        if (discover::last_component(section.path) == name) return Entry::of(folder, section);
    }
    for (const auto& sub : folder.folders) {
        if (discover::last_component(sub.path) != name) continue;
        // A folder without a table of contents is not a section group.
        if (!sub.toc) return std::unexpected(not_found());
        return Entry{std::string(name), sub.identity, false};
    }
    return std::unexpected(not_found());
}

Result<TocFile> Notebook::toc(std::string_view folder_path) {
    ASSIGN_OR_RETURN(auto found, folder(folder_path));
    if ((found)->toc) return TocFile{catalog_path(folder_path, *(found)->toc), (found)->identity};

    TocFile made{catalog_path(folder_path, TOC_NAME), {}};
    if (storage_->exists(made.path)) {
        ASSIGN_OR_RETURN(auto bytes, storage_->read(made.path));
        ASSIGN_OR_RETURN(auto identity, file_identity(std::move(bytes)));
        made.identity = identity;
        return made;
    }
    auto image = onestore::create::create_table_of_contents();
    if (!image) return std::unexpected(Error::document(image.error()));
    RETURN_IF_ERROR(storage_->create(made.path, *image));
    ASSIGN_OR_RETURN(auto identity, file_identity(std::move(*image)));
    made.identity = identity;
    return made;
}

Result<std::optional<Publication>> Notebook::toc_publication(std::string_view table,
                                                             std::span<const TocEdit> edits) {
    // References no file of the folder resolved: a name one of them holds is freed before an
    // entry takes it, since the table refuses a name twice.
    std::vector<discover::TocReference> stale;
    if (auto found = folder(split(table).first); found && (*found)->toc) {
        stale = (*found)->unresolved;
    }
    const auto freed = [&](const TocEdit& edit) {
        const std::string* name = nullptr;
        if (const auto* add = std::get_if<TocEdit::Add>(&edit.value)) name = &add->filename;
        if (const auto* renamed = std::get_if<TocEdit::Rename>(&edit.value)) {
            name = &renamed->filename;
        }
        std::vector<Identity16> references;
        if (name == nullptr) return references;
        for (const auto& reference : stale) {
            if (reference.filename && equal_ascii_case(*reference.filename, *name)) {
                references.push_back(reference.file);
            }
        }
        return references;
    };
    std::vector<std::vector<Identity16>> removals;
    std::size_t count = 0;
    for (const auto& edit : edits) {
        removals.push_back(freed(edit));
        count += removals.back().size() + 1;
    }
    std::vector<TocEdit> applied;
    applied.reserve(count);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // Made in place: GCC 12 takes a moved-in edit's other alternatives for uninitialised.
        for (const auto& reference : removals[i]) {
            applied.emplace_back(TocEdit::Remove{reference});
        }
        applied.push_back(edits[i]);
    }
    ASSIGN_OR_RETURN(auto bytes, storage_->read(table));
    auto transaction = onestore::toc::edit_table_of_contents(bytes, applied);
    if (!transaction) return std::unexpected(Error::document(transaction.error()));
    if (!*transaction) return std::optional<Publication>{};
    return Publication{std::string(table), std::move(**transaction)};
}

Result<void> Notebook::commit_toc(std::string_view table, std::span<const TocEdit> edits) {
    ASSIGN_OR_RETURN(auto publication, toc_publication(table, edits));
    if (!publication) return {};
    return task::complete(Publication::commit(*publication, *storage_));
}

Result<void> Notebook::edit_toc(std::string_view folder_path, std::span<const TocEdit> edits) {
    ASSIGN_OR_RETURN(auto table, toc(folder_path));
    return commit_toc(table.path, edits);
}

Result<void> Notebook::reorder(std::string_view folder_path, std::span<const std::string> paths) {
    std::vector<Identity16> order;
    for (const auto& path : paths) {
        const auto [parent, name] = split(path);
        if (parent != folder_path) return std::unexpected(Error::io(IoError{IoKind::InvalidInput, 0, {}}));
        ASSIGN_OR_RETURN(auto found, entry(folder_path, name));
        // A copy the table does not know cannot be ordered; it keeps its place after the others.
        if (found.identity) order.push_back(*found.identity);
    }
    const std::array edits = {TocEdit{TocEdit::Reorder{std::move(order)}}};
    if (auto edited = edit_toc(folder_path, edits); !edited) return edited;
    RETURN_IF_ERROR(refresh());
    return {};
}

Result<void> Notebook::set_color(std::uint32_t color) {
    const std::array edits = {TocEdit{TocEdit::SetColor{color}}};
    if (auto edited = edit_toc("", edits); !edited) return edited;
    RETURN_IF_ERROR(refresh());
    return {};
}

}  // namespace notebook::session
