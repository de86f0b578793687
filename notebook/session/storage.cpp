#include "notebook/session/storage.hpp"

namespace notebook::session {

IoResult<void> check_relative(std::string_view path) {
    if (path.empty()) return {};
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return std::unexpected(IoError{io_kind(Sentence::InvalidPath), 0,
                                           std::string(text(Sentence::InvalidPath))});
        }
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string catalog_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

Result<void> Publication::commit(const Publication& publication, Storage& storage) {
    auto committed = storage.commit(publication.path, publication.transaction);
    if (committed) return {};
    const auto* remote = committed.error().remote_error();
    if (remote == nullptr || remote->state != onestore::commit::CommitState::Unknown ||
        remote->error.kind != IoKind::WouldBlock) {
        return committed;
    }
    // The commit point may have landed before the file turned busy: the file carries the
    // transaction exactly when it has the new header and length.
    const Stamp after{publication.transaction.header, publication.transaction.length()};
    auto confirmed = storage.confirm(publication.path, after);
    if (!confirmed) return std::unexpected(Error::remote(confirmed.error()));
    return {};
}

}  // namespace notebook::session
