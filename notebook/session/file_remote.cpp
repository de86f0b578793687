/*
 * Reads the content and the stamp of one local file, with the read bounded by `READ_LIMIT` and
 * failures returned as IoError.
 */
#include "notebook/session/file_remote.hpp"

#include "notebook/session/directory.hpp"
#include "onestore/commit/file_io.hpp"

namespace notebook::session {

std::expected<std::vector<std::uint8_t>, IoError> FileRemote::read() {
    return onestore::commit::read_file_limited(path_, READ_LIMIT);
}

std::expected<onestore::commit::Stamp, IoError> FileRemote::stamp() {
    return stamp_file(path_);
}

}  // namespace notebook::session
