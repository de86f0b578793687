#pragma once

// The one way a notebook session reaches its folder: every listing, read, creation, rename and
// commit of a notebook goes through a `Storage`, so the session never touches a file system
// itself. Paths are relative to the notebook's root folder, components joined by "/", the empty
// path naming the root. Back ends: `Directory` (a local or mapped folder), the SMB share and the
// notebook another computer shares live.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/connection.hpp"
#include "notebook/discover/records.hpp"
#include "notebook/discover/scan.hpp"
#include "notebook/task/task.hpp"
#include "onestore/commit/transaction.hpp"

namespace notebook::session {

using Stamp = onestore::commit::Stamp;
using Transaction = onestore::commit::Transaction;
using CommitError = onestore::commit::CommitError;
using Bytes = std::vector<std::uint8_t>;
using Identity16 = std::array<std::uint8_t, 16>;

template <class T>
using IoResult = std::expected<T, IoError>;

class Storage {
  public:
    virtual ~Storage() = default;

    // Scans the notebook's tree, reusing and then replacing `listing` on success; on failure the
    // listing stays as it was.
    [[nodiscard]] virtual Result<discover::Folder> discover(discover::Cache& listing,
                                                            const discover::Limits& limits) = 0;
    virtual std::string location() const = 0;
    [[nodiscard]] virtual IoResult<std::vector<discover::Entry>> entries(
        std::string_view folder) = 0;
    // Every failure counts as false.
    virtual bool exists(std::string_view path) = 0;
    // The first 1024 bytes and the length, without the format's locks.
    [[nodiscard]] virtual IoResult<Stamp> stamp(std::string_view path) = 0;
    // A store file whole, consistent under the format's locks.
    [[nodiscard]] virtual Result<Bytes> read(std::string_view path) = 0;
    // Any file whole, without locks; FileTooLarge past `limit`.
    [[nodiscard]] virtual Result<Bytes> read_file(std::string_view path, std::uint64_t limit) = 0;
    // Never replaces an existing file (nor one whose cloud placeholder exists).
    [[nodiscard]] virtual Result<void> create(std::string_view path,
                                              std::span<const std::uint8_t> bytes) = 0;
    // One folder; its parent must exist.
    [[nodiscard]] virtual Result<void> create_directory(std::string_view path) = 0;
    [[nodiscard]] virtual Result<void> hide(std::string_view path) = 0;
    // Never replaces an existing target.
    [[nodiscard]] virtual Result<void> rename(std::string_view from, std::string_view to) = 0;
    // Renames the notebook's own folder; gives the new location. `files` (tables of contents
    // and sections) must be free first. The storage keeps its old root.
    [[nodiscard]] virtual Result<std::string> rename_root(
        std::string_view name, const std::vector<std::string>& files) = 0;
    // Replaces an existing target.
    [[nodiscard]] virtual Result<void> replace(std::string_view from, std::string_view to) = 0;
    // A file, or an empty folder.
    [[nodiscard]] virtual Result<void> delete_(std::string_view path) = 0;
    // Writes guidAncestor and crcName (bytes 128 to 147) for the folder's table `ancestor` and
    // the file name `name`, under the format's write locks.
    [[nodiscard]] virtual Result<void> place(std::string_view path, const Identity16& ancestor,
                                             std::string_view name) = 0;
    // Errors are Remote.
    [[nodiscard]] virtual Result<void> commit(std::string_view path,
                                              const Transaction& transaction) = 0;
    [[nodiscard]] virtual std::expected<void, CommitError> confirm(std::string_view path,
                                                                   const Stamp& stamp) = 0;
    // Swaps the file for `replacement` only while it still has `stamp`; errors are Remote.
    [[nodiscard]] virtual Result<void> supersede(std::string_view path, const Stamp& stamp,
                                                 std::string_view replacement) = 0;
    // Moves the file only while it still has `stamp`.
    [[nodiscard]] virtual Result<void> rename_unchanged(std::string_view from, std::string_view to,
                                                        const Stamp& stamp) = 0;
};

// A prepared table of contents: its path and the transaction that publishes it.
struct Publication {
    std::string path;
    Transaction transaction;

    // Commits it; a commit that ended Unknown because the file was busy is confirmed against the
    // stamp the transaction leaves. Awaitable like the replica's operations: its waits on the
    // storage block, so it has finished when the call returns.
    static task::Task<Result<void>> commit(const Publication& publication, Storage& storage);
};

// A relative path's components all usable: none empty, ".", ".." or holding "\" or NUL, so no
// path can leave the notebook folder or name it twice. The empty path (the root) passes.
[[nodiscard]] IoResult<void> check_relative(std::string_view path);

// folder + "/" + name, or name alone in the root.
std::string catalog_path(std::string_view folder, std::string_view name);

}  // namespace notebook::session
