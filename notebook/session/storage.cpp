#include "notebook/session/storage.hpp"

#include "notebook/discover/records.hpp"
#include "notebook/discover/source.hpp"

namespace notebook::session {

IoResult<void> check_relative(std::string_view path) {
    if (discover::relative_path(path)) return {};
    return std::unexpected(
        IoError{io_kind(Sentence::InvalidPath), 0, std::string(text(Sentence::InvalidPath))});
}

std::string catalog_path(std::string_view folder, std::string_view name) {
    return discover::child_path(folder, name);
}

task::Task<Result<void>> Publication::commit(const Publication& publication, Storage& storage) {
    auto committed = storage.commit(publication.path, publication.transaction);
    if (committed) co_return Result<void>{};
    const auto* remote = committed.error().remote_error();
    if (remote == nullptr || remote->state != onestore::commit::CommitState::Unknown ||
        remote->error.kind != IoKind::WouldBlock) {
        co_return committed;
    }
    // The commit point may have landed before the file turned busy: the file carries the
    // transaction exactly when it has the new header and length.
    const Stamp after{publication.transaction.header, publication.transaction.length()};
    auto confirmed = storage.confirm(publication.path, after);
    if (!confirmed) co_return Result<void>(std::unexpected(Error::remote(confirmed.error())));
    co_return Result<void>{};
}

}  // namespace notebook::session
