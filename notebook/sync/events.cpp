#include "notebook/sync/events.hpp"

namespace notebook::sync {

std::uint8_t SyncStatus::state() const {
    if (!failure) return pending != 0 || !synced_at || kept ? 1 : 0;
    switch (failure->kind) {
        case IoKind::WouldBlock:
        case IoKind::ResourceBusy:
            return 2;
        case IoKind::NotFound:
            return 3;
        case IoKind::PermissionDenied:
            return 4;
        case IoKind::Unsupported:
            return 5;
        case IoKind::InvalidData:
            return 6;
        default:
            return 7;
    }
}

IoError reached(const Error& error) {
    if (const auto* commit = error.remote_error()) {
        return IoError{commit->error.kind, 0, error.to_string()};
    }
    if (error.kind() == Error::Kind::RemoteIo) return *error.io_error();
    // A file another program moved on is reachable, and its edits wait for the merge: it reads as
    // a file busy elsewhere, as a commit that met the other writer does, not as an outage.
    if (error.is(Sentence::FileChanged)) {
        return IoError{io_kind(Sentence::FileChanged), 0, error.to_string()};
    }
    return IoError{IoKind::Other, 0, error.to_string()};
}

}  // namespace notebook::sync
