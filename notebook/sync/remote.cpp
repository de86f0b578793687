#include "notebook/sync/remote.hpp"

namespace notebook::sync {

std::expected<void, CommitError> Remote::publish_edits(const onestore::commit::Transaction&,
                                                       const std::vector<PendingEdit>&,
                                                       const std::map<ExGuid, ExGuid>&) {
    // Only a copy that accepts edits is ever sent them; anything else is as before.
    return std::unexpected(CommitError{onestore::commit::CommitState::NotCommitted,
                                       IoError{IoKind::Unsupported, 0, {}}});
}

}  // namespace notebook::sync
