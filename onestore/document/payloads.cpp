/*
 * Supplies file payloads by GUID to the readers of elements. A FileSource takes the store's
 * declared objects, sorts them once and answers by binary search; `share` wraps it in a function
 * that keeps the table alive. `added_first` puts a list of in-memory payloads ahead of another
 * access, and `refusing` answers each request with one fixed error.
 */
#include "onestore/document/payloads.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

#include <algorithm>

namespace onestore::document {

namespace {

bool by_identity(const FileSource::Entry& a, const FileSource::Entry& b) {
    return a.first < b.first;
}

}  // namespace

FileSource::FileSource(std::vector<Entry> entries) : entries_(std::move(entries)) {
    std::stable_sort(entries_.begin(), entries_.end(), by_identity);
}

std::expected<FileSource, store::Error> FileSource::of(const store::Store& store) {
    ASSIGN_OR_RETURN(auto declared, store.file_data_objects());
    std::vector<Entry> entries;
    entries.reserve(declared.size());
    // The entry may hold an error in place of bytes, so an unreadable object fails only the lookup
    // of its own guid.
    for (auto& object : declared) entries.emplace_back(object.guid, std::move(object.payload));
    return FileSource(std::move(entries));
}

PayloadResult FileSource::find(const revisions::Guid& guid) const {
    const auto first = std::lower_bound(
        entries_.begin(), entries_.end(), guid,
        [](const Entry& entry, const revisions::Guid& wanted) { return entry.first < wanted; });
    if (first == entries_.end() || first->first != guid) {
        return std::unexpected(store::Error{store::FormatKind::FileDataNotDeclared, 0});
    }
    // Sorting puts equal identities side by side, so one look at the neighbour finds a duplicate.
    const auto next = std::next(first);
    if (next != entries_.end() && next->first == guid) {
        return std::unexpected(store::Error{store::FormatKind::DuplicateFileData, 0});
    }
    return first->second;
}

PayloadAccess FileSource::share(std::shared_ptr<const FileSource> source) {
    return [source = std::move(source)](const revisions::Guid& guid) { return source->find(guid); };
}

PayloadAccess added_first(const AddedPayloads& added, PayloadAccess then) {
    return [&added, then = std::move(then)](const revisions::Guid& guid) -> PayloadResult {
        for (const auto& [identity, bytes] : added) {
            // The span views the buffer inside `added`, so it is valid only while that entry
            // lives.
            if (identity == guid) return std::span<const std::uint8_t>(bytes);
        }
        return then(guid);
    };
}

PayloadAccess refusing(store::Kind kind) {
    return [kind](const revisions::Guid&) -> PayloadResult {
        return std::unexpected(store::Error{kind, 0});
    };
}

}  // namespace onestore::document
