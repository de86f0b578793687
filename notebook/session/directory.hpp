#pragma once

// The local back end of `Storage`: a notebook folder on a local or mapped disk, cloud-synchronised
// folders included. It holds nothing but its root; every file it opens is closed and every lock
// released before an operation returns.
//
// Rules this back end keeps where a plain file system call would lose data:
// 1. Nothing is ever moved over an existing name: `create`, `rename`, `rename_root` and the two
//    swaps of `supersede` use no-replace moves, and a name whose cloud placeholder exists counts as
//    taken. Only `replace` replaces.
// 2. A created file that could not be written and flushed whole is removed, so no torn file is
//    left under its final name; the folder is flushed after `create` and every move, before a
//    table of contents can name the result.
// 3. `read`, `place`, `commit`, `confirm`, `supersede` and `rename_unchanged` work under the
//    process-wide commit lock and the format's one-byte locks, so they exclude each other in this
//    process and coordinate with other programs. While one of them holds a file, it opens no other.
// 4. `supersede` leaves the file untouched, replaced, or (state Unknown) its old content under
//    "X.one.old", which discovery moves back; a stale ".old" is never overwritten.
// 5. Relative paths are refused with InvalidInput when they are absolute or hold an empty, ".",
//    ".." or "\" component, so no caller's text can reach outside the notebook folder.

#include <filesystem>

#include "notebook/session/storage.hpp"
#include "notebook/sync/file_remote.hpp"

namespace notebook::session {

using sync::stamp_file;

class Directory final : public Storage {
  public:
    explicit Directory(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    // The full path of a relative path, or InvalidInput.
    [[nodiscard]] IoResult<std::filesystem::path> full(std::string_view path) const;

    [[nodiscard]] Result<discover::Folder> discover(discover::Cache& listing,
                                                    const discover::Limits& limits) override;
    std::string location() const override;
    [[nodiscard]] IoResult<std::vector<discover::Entry>> entries(std::string_view folder) override;
    bool exists(std::string_view path) override;
    [[nodiscard]] IoResult<Stamp> stamp(std::string_view path) override;
    [[nodiscard]] Result<Bytes> read(std::string_view path) override;
    [[nodiscard]] Result<Bytes> read_file(std::string_view path, std::uint64_t limit) override;
    [[nodiscard]] Result<void> create(std::string_view path,
                                      std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] Result<void> create_directory(std::string_view path) override;
    [[nodiscard]] Result<void> hide(std::string_view path) override;
    [[nodiscard]] Result<void> rename(std::string_view from, std::string_view to) override;
    [[nodiscard]] Result<std::string> rename_root(
        std::string_view name, const std::vector<std::string>& sections) override;
    [[nodiscard]] Result<void> replace(std::string_view from, std::string_view to) override;
    [[nodiscard]] Result<void> delete_(std::string_view path) override;
    [[nodiscard]] Result<void> place(std::string_view path, const Identity16& ancestor,
                                     std::string_view name) override;
    [[nodiscard]] Result<void> commit(std::string_view path,
                                      const Transaction& transaction) override;
    [[nodiscard]] std::expected<void, CommitError> confirm(std::string_view path,
                                                           const Stamp& stamp) override;
    [[nodiscard]] Result<void> supersede(std::string_view path, const Stamp& stamp,
                                         std::string_view replacement) override;
    [[nodiscard]] Result<void> rename_unchanged(std::string_view from, std::string_view to,
                                                const Stamp& stamp) override;

  private:
    // The checked root folder, canonical: not a link, a folder.
    [[nodiscard]] IoResult<std::filesystem::path> checked_root() const;
    [[nodiscard]] Result<void> move(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

    std::filesystem::path root_;
};

}  // namespace notebook::session
