#pragma once

// Where a folder scan reads: list a folder, read a file, hand over a copy of a file already held
// locally, move a file back to a missing name. The scan is written once over this interface; a
// local folder implements it here, a share and a notebook shared live beside their clients.
// Relative paths are below the notebook folder, components joined by "/", the notebook folder
// itself being the empty path; each component must pass `component` or the call fails with
// invalid input before the disk is touched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/os/error.hpp"
#include "notebook/discover/records.hpp"

namespace notebook::discover {

template <class T>
using IoResult = std::expected<T, base::os::Error>;

class Source {
  public:
    virtual ~Source() = default;

    // The folder's entries; more than `limit` fail with file too large.
    [[nodiscard]] virtual IoResult<std::vector<Entry>> entries(std::string_view folder,
                                                               std::uint64_t limit) = 0;
    // The file's bytes, at most `limit` + 1 of them (more than `limit` tells a file too large),
    // or the I/O failure of resolving or reading it.
    [[nodiscard]] virtual IoResult<std::vector<std::uint8_t>> read(std::string_view file,
                                                                   std::uint64_t limit) = 0;
    // The file's bytes from a local copy known to be identical (`identity` names the section's
    // cache), or nothing.
    virtual std::optional<std::vector<std::uint8_t>> copy(std::string_view file,
                                                          const Identity& identity);
    // Moves the file `from` to `to`, which must not exist; a source that cannot move files
    // answers unsupported.
    [[nodiscard]] virtual IoResult<void> restore(std::string_view from, std::string_view to);
};

// Whether every "/"-separated part of `relative` passes `component` (the empty path passes).
bool relative_path(std::string_view relative);

namespace source {

// A notebook folder on a local disk, including one that a cloud client keeps in step.
class Local final : public Source {
  public:
    // `root`: the canonical path of the notebook folder, already checked to be a folder.
    explicit Local(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The canonical local path of `relative`, which must lie inside the root (permission denied
    // otherwise: a link leading out of the notebook is not followed).
    [[nodiscard]] IoResult<std::filesystem::path> path(std::string_view relative) const;

    [[nodiscard]] IoResult<std::vector<Entry>> entries(std::string_view folder,
                                                       std::uint64_t limit) override;
    [[nodiscard]] IoResult<std::vector<std::uint8_t>> read(std::string_view file,
                                                           std::uint64_t limit) override;
    [[nodiscard]] IoResult<void> restore(std::string_view from, std::string_view to) override;

  private:
    std::filesystem::path root_;
};

// The cloud placeholder that stands for `path`: the same folder, "." + name + ".icloud"; none when
// the path has no file name or it is not valid UTF-8.
std::optional<std::filesystem::path> placeholder(const std::filesystem::path& path);

}  // namespace source

}  // namespace notebook::discover
