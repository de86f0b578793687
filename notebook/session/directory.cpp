/*
 * Carries out storage operations on a folder of the file system: a relative path is checked and
 * joined to the root by `full`, the system is called, and a failure is wrapped as the session's
 * error. Commits and supersedes also report how far they got, so a caller can tell an untouched
 * file from a doubtful one. Where the content must hold still, the file is opened through FileIo,
 * the work's result is gathered, and `finish` closes the file and passes that result on. Names are
 * taken by renames that refuse an existing target, except in `replace` and when the root changes
 * only its letter case.
 */
#include "notebook/session/directory.hpp"

#include <algorithm>

#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "notebook/discover/source.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/create/create.hpp"
#include "onestore/store/header.hpp"

namespace notebook::session {

namespace os = base::os;
namespace commit = onestore::commit;
using commit::CommitState;

namespace {

[[nodiscard]] std::unexpected<Error> io(IoError error) {
    return std::unexpected(Error::io(std::move(error)));
}

// For the operations whose caller must know whether the change took place: the state travels with
// the cause.
[[nodiscard]] std::unexpected<Error> remote(CommitState state, IoError error) {
    return std::unexpected(Error::remote(CommitError{state, std::move(error)}));
}

// A name whose cloud placeholder exists is taken: the cloud client would bring the file back.
bool placeholder_present(const std::filesystem::path& file) {
    const auto placeholder = discover::source::placeholder(file);
    return placeholder && os::attributes(*placeholder, false).has_value();
}

bool present(const std::filesystem::path& path) {
    return os::attributes(path, false).has_value();
}

[[nodiscard]] IoError already_exists() {
    return IoError::from_code(EEXIST);
}

}  // namespace

// The check has to come before the join, because joining an absolute path with `/` would discard
// the root. An empty path means the root itself and is returned as it is, since joining an empty
// path would add a trailing separator.
IoResult<std::filesystem::path> Directory::full(std::string_view path) const {
    RETURN_IF_ERROR(check_relative(path));
    if (path.empty()) return root_;
    return root_ / std::filesystem::path(std::string(path));
}

// Resolves the root and insists that it is a folder; a file at that path gives ENOTDIR.
IoResult<std::filesystem::path> Directory::checked_root() const {
    auto canonical = os::canonical(root_);
    if (!canonical) return canonical;
    ASSIGN_OR_RETURN(auto attributes, os::attributes(*canonical, false));
    if (attributes.type != os::EntryType::Folder) {
        return std::unexpected(IoError::from_code(ENOTDIR));
    }
    return canonical;
}

std::string Directory::location() const {
    // The canonical path as the system spells it; on Windows without the "\\?\" prefix.
    return root_.string();
}

// A path that is refused and one whose attributes cannot be read both count as absent; no error is
// reported.
bool Directory::exists(std::string_view path) {
    auto file = full(path);
    return file && present(*file);
}

IoResult<Stamp> Directory::stamp(std::string_view path) {
    ASSIGN_OR_RETURN(auto file, full(path));
    return stamp_file(file);
}

Result<Bytes> Directory::read(std::string_view path) {
    auto file = full(path);
    if (!file) return io(file.error());
    auto bytes = commit::read_file_limited(*file, commit::NO_LIMIT);
    if (!bytes) return io(bytes.error());
    return std::move(*bytes);
}

Result<Bytes> Directory::read_file(std::string_view path, std::uint64_t limit) {
    auto file = full(path);
    if (!file) return io(file.error());
    auto bytes = os::read_whole(*file, limit);
    if (!bytes) return io(bytes.error());
    return std::move(*bytes);
}

Result<void> Directory::create(std::string_view path, std::span<const std::uint8_t> bytes) {
    auto target = full(path);
    if (!target) return io(target.error());
    // Asked before the file is made, so that a name held only by a placeholder is refused without
    // leaving anything behind.
    if (placeholder_present(*target)) return io(already_exists());
    auto file = os::File::create_new(*target);
    if (!file) return io(file.error());
    // Each step runs only if the one before succeeded, so `written` keeps the first failure.
    // Closing belongs to the chain because it can fail too.
    auto written = os::write_all_at(*file, 0, bytes);
    if (written) written = file->flush();
    if (written) written = file->close();
    if (!written) {
        // A torn file under its final name would be taken for the section: it goes. The write's
        // failure is the one reported; a torn file that stays is refused when it is read.
        static_cast<void>(file->close());
        static_cast<void>(os::remove_file(*target));
        return io(written.error());
    }
    // The content was flushed above; this makes the new name in the folder durable as well.
    if (auto flushed = os::flush_folder(target->parent_path()); !flushed) {
        return io(flushed.error());
    }
    return {};
}

Result<void> Directory::create_directory(std::string_view path) {
    auto folder = full(path);
    if (!folder) return io(folder.error());
    if (auto made = os::create_folder(*folder); !made) return io(made.error());
    return {};
}

Result<void> Directory::hide(std::string_view path) {
    auto file = full(path);
    if (!file) return io(file.error());
    auto attributes = os::attributes(*file, false);
    if (!attributes) return io(attributes.error());
    // NORMAL is valid only on its own, so it goes when HIDDEN is added. The other bits stay: a
    // read-only file becomes read-only and hidden.
    const std::uint32_t bits = (attributes->bits & ~os::ATTRIBUTE_NORMAL) | os::ATTRIBUTE_HIDDEN;
    if (auto set = os::set_attributes(*file, bits); !set) return io(set.error());
    return {};
}

// Shared by `rename` and `rename_unchanged`. Taken names are refused before the attributes are
// touched; a target that appears after these checks is still refused by the rename itself. Folders
// keep their attributes.
Result<void> Directory::move(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (present(to)) return io(already_exists());
    if (placeholder_present(to)) return io(already_exists());
    auto attributes = os::attributes(from, false);
    if (!attributes) return io(attributes.error());
    if (attributes->type == os::EntryType::File) {
        // A renamed section loses its read-only and hidden attributes; a failed move gets its
        // own attributes back rather than falling back on a rename that would replace a target
        // made meanwhile.
        if (auto cleared = os::set_attributes(from, os::ATTRIBUTE_NORMAL); !cleared) {
            return io(cleared.error());
        }
        if (auto moved = os::rename_no_replace(from, to); !moved) {
            // The move's failure is the one reported; the attributes are only a courtesy.
            static_cast<void>(os::set_attributes(from, attributes->bits));
            return io(moved.error());
        }
        return {};
    }
    if (auto moved = os::rename_no_replace(from, to); !moved) return io(moved.error());
    return {};
}

Result<void> Directory::rename(std::string_view from, std::string_view to) {
    auto source = full(from);
    if (!source) return io(source.error());
    auto target = full(to);
    if (!target) return io(target.error());
    return move(*source, *target);
}

// Renames the notebook's folder within its parent and returns the new path as text; `root_` is not
// changed here. The second parameter is not used.
Result<std::string> Directory::rename_root(std::string_view name, const std::vector<std::string>&) {
    // The name must be a single component, as it is joined to the root's parent: a slash would
    // move the folder elsewhere, and an empty name would denote the parent.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return io(IoError{io_kind(Sentence::InvalidPath), 0,
                          std::string(text(Sentence::InvalidPath))});
    }
    if (auto checked = check_relative(name); !checked) return io(checked.error());
    const std::filesystem::path target = root_.parent_path() / std::string(name);
    bool same = false;
    if (present(target)) {
        auto canonical = os::canonical(target);
        if (!canonical) return io(canonical.error());
        auto current = os::canonical(root_);
        if (!current) return io(current.error());
        // The same folder under another letter case, on a disk that ignores case.
        same = std::equal(canonical->begin(), canonical->end(), current->begin(), current->end());
        if (!same) return io(already_exists());
    }
    // For a change from "Notes" to "notes" on a disk that ignores case, the target is present and
    // resolves to the root itself, so a rename refusing existing names would fail. Where case
    // matters, the target is absent and the refusing rename is used.
    auto moved = same ? os::rename_replace(root_, target) : os::rename_no_replace(root_, target);
    if (!moved) return io(moved.error());
    return target.string();
}

// Unlike `rename`, this overwrites an existing target and leaves attributes alone.
Result<void> Directory::replace(std::string_view from, std::string_view to) {
    auto source = full(from);
    if (!source) return io(source.error());
    auto target = full(to);
    if (!target) return io(target.error());
    if (auto moved = os::rename_replace(*source, *target); !moved) return io(moved.error());
    return {};
}

Result<void> Directory::delete_(std::string_view path) {
    auto target = full(path);
    if (!target) return io(target.error());
    // The root itself is never deleted through its notebook.
    if (path.empty()) return io(IoError::from_code(EINVAL));
    // When the attributes cannot be read, the path is treated as a file, so the failure reported
    // is that of the removal.
    auto attributes = os::attributes(*target, false);
    auto removed = attributes && attributes->type == os::EntryType::Folder
                       ? os::remove_folder(*target)
                       : os::remove_file(*target);
    if (!removed) return io(removed.error());
    return {};
}

// Rewrites 20 bytes of the header in place, tying the section to its ancestor and its file name.
// It has to be done again whenever either changes.
Result<void> Directory::place(std::string_view path, const Identity16& ancestor,
                              std::string_view name) {
    auto target = full(path);
    if (!target) return io(target.error());
    auto opened = commit::FileIo::open(*target, true);
    if (!opened) return io(opened.error());
    commit::FileIo file = std::move(*opened);
    // Gathered in one result so that every early return still passes through `finish` below.
    const auto placed = [&]() -> IoResult<void> {
        commit::HeaderBytes header{};
        // The header must be complete and must parse before anything is written, so a file of
        // another kind is refused unchanged.
        ASSIGN_OR_RETURN(auto got, file.read_at(0, header));
        if (got < header.size()) return std::unexpected(IoError{IoKind::UnexpectedEof, 0, {}});
        if (auto parsed = onestore::store::Header::parse(header); !parsed) {
            return std::unexpected(IoError::with(IoKind::InvalidData, parsed.error().message()));
        }
        const auto placement = onestore::create::placement(ancestor, name);
        // The first 16 bytes are the ancestor's identity, the last four the name's checksum,
        // lowest byte first: 0x11223344 is stored as 44 33 22 11. Together they cover offsets 128
        // to 147.
        std::array<std::uint8_t, 20> bytes{};
        std::copy(placement.ancestor.begin(), placement.ancestor.end(), bytes.begin());
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[16 + i] = static_cast<std::uint8_t>(placement.name_crc >> (8 * i));
        }
        if (auto written = commit::write_all(file, 128, bytes); !written) return written;
        return file.flush();
    }();
    auto result = commit::FileIo::finish(std::move(file), placed);
    if (!result) return io(result.error());
    return {};
}

Result<void> Directory::commit(std::string_view path, const Transaction& transaction) {
    auto target = full(path);
    // A refused path is reported as not committed, since no file was opened. Later failures carry
    // the state found by commit_file.
    if (!target) return remote(CommitState::NotCommitted, target.error());
    auto committed = commit::commit_file(*target, transaction);
    if (!committed) return std::unexpected(Error::remote(committed.error()));
    return {};
}

std::expected<void, CommitError> Directory::confirm(std::string_view path, const Stamp& stamp) {
    auto target = full(path);
    if (!target) return std::unexpected(CommitError{CommitState::NotCommitted, target.error()});
    return commit::confirm_file(*target, stamp);
}

// Swaps in a whole new file if the current one still matches `stamp`: the target steps aside to
// ".old", the replacement takes its name, and ".old" is removed.
Result<void> Directory::supersede(std::string_view path, const Stamp& stamp,
                                  std::string_view replacement) {
    auto target = full(path);
    if (!target) return remote(CommitState::NotCommitted, target.error());
    auto incoming = full(replacement);
    if (!incoming) return remote(CommitState::NotCommitted, incoming.error());
    std::filesystem::path old = *target;
    // Appended to the full name, not exchanged for the extension: "a.one" steps aside to
    // "a.one.old" in the same folder.
    old += ".old";

    // PROCESS, the open and the format's shared and exclusive bytes; nothing stays held on failure.
    auto opened = commit::FileIo::open(*target, true);
    if (!opened) return remote(CommitState::NotCommitted, opened.error());
    commit::FileIo file = std::move(*opened);
    const auto swapped = [&]() -> std::expected<void, CommitError> {
        // Checked on the open file before the first rename, so a file changed since the stamp
        // stays where it is.
        if (auto same = stamp.check(file); !same) {
            return std::unexpected(CommitError{CommitState::NotCommitted, same.error()});
        }
        // Both swaps refuse an existing name: a stale ".old" may be the only copy of a section
        // an earlier swap lost, and a file made meanwhile at the target is never replaced.
        if (auto aside = os::rename_no_replace(*target, old); !aside) {
            return std::unexpected(CommitError{CommitState::NotCommitted, aside.error()});
        }
        auto in = os::rename_no_replace(*incoming, *target);
        if (in) return {};
        // With the old file back under its name, nothing has changed. If that fails too, the
        // section exists only as ".old", hence Unknown. Both cases report why the replacement
        // could not move in.
        if (auto back = os::rename_no_replace(old, *target); back) {
            return std::unexpected(CommitError{CommitState::NotCommitted, in.error()});
        }
        return std::unexpected(CommitError{CommitState::Unknown, in.error()});
    }();
    auto result = commit::FileIo::finish(std::move(file), swapped);
    if (!result) return std::unexpected(Error::remote(result.error()));
    // Done only after the swap and the close succeeded, as ".old" is the way back until then. The
    // replacement is in place by now, so a failure here is reported as committed. An ".old" left
    // behind makes the next supersede of this path refuse.
    if (auto removed = os::remove_file(old); !removed) {
        return remote(CommitState::Committed, removed.error());
    }
    return {};
}

Result<void> Directory::rename_unchanged(std::string_view from, std::string_view to,
                                         const Stamp& stamp) {
    auto source = full(from);
    if (!source) return io(source.error());
    auto target = full(to);
    if (!target) return io(target.error());
    // Checked and moved under the format's write locks, so that no commit lands in between.
    auto opened = commit::FileIo::open(*source, true);
    if (!opened) return io(opened.error());
    commit::FileIo file = std::move(*opened);
    Result<void> moved;
    if (auto same = stamp.check(file); !same) {
        // A busy result from the stamp check means that the content differs, and is reported as a
        // changed section so that callers can tell it from an ordinary input or output failure.
        moved = same.error().kind == IoKind::ResourceBusy
                    ? std::unexpected(Error::io(Sentence::SectionChanged))
                    : io(same.error());
    } else {
        // Runs while the file is still held open. A taken target is refused here as in a plain
        // rename.
        moved = move(*source, *target);
    }
    return commit::FileIo::finish(std::move(file), std::move(moved));
}

}  // namespace notebook::session
