/*
 * Keeps a downloaded build on disk until a restart and then puts it in place of the installed
 * program. stage writes the folder, and verify_staged reads it back and checks it against the
 * signed manifest in it. relaunch starts the staged program with a command line that finish,
 * running in that new process, takes apart: it waits for the old process, verifies again, swaps
 * the files and starts the installed path. The folder is the only state passed between the
 * processes besides those arguments, so its file names and their contents must stay the same on
 * both sides.
 */
#include "quillmere/update/stage.hpp"

#include <charconv>

#include "base/os/dir.hpp"
#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "quillmere/error.hpp"
#include "quillmere/platform/process.hpp"
#include "quillmere/platform/programs.hpp"
#include "quillmere/update/check.hpp"

namespace quillmere::update {

namespace {

constexpr std::string_view VERSION_FILE = "version";
constexpr std::string_view MANIFEST_FILE = "build.json";
constexpr std::string_view SIGNATURE_FILE = "build.json.sig";
// A staged program is read back whole to be verified; no build comes near this.
constexpr std::uint64_t PROGRAM_LIMIT = 1ULL << 30;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Removes a file or a folder tree; what is not there is fine.
void remove_any(const std::filesystem::path& path) {
    // The type is asked for first because files and folder trees need different calls. Failures
    // are ignored, so a caller can't rely on the path being gone afterwards.
    auto type = base::os::type_of(path);
    if (!type) return;
    if (*type == base::os::FolderEntry::Type::Folder) {
        (void)base::os::remove_tree(path);
    } else {
        (void)base::os::remove_file(path);
    }
}

// Creates the file, writes it from offset 0, flushes it and closes it, and stops at the first step
// that fails. The close is checked too, since an error may only show up there. A failure leaves
// whatever was written so far; the next stage call clears the folder.
[[nodiscard]] std::expected<void, std::string> write(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes) {
    auto file = base::os::File::create_new(path);
    if (!file) return std::unexpected(system_text(file.error()));
    if (auto written = base::os::write_all_at(*file, 0, bytes); !written) {
        return std::unexpected(system_text(written.error()));
    }
    if (auto flushed = file->flush(); !flushed)
        return std::unexpected(system_text(flushed.error()));
    if (auto closed = file->close(); !closed) return std::unexpected(system_text(closed.error()));
    return {};
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read(
    const std::filesystem::path& path, std::uint64_t limit) {
    auto bytes = base::os::read_whole(path, limit);
    // The file's name goes in front, so that a failed verification tells which of the staged files
    // couldn't be read.
    if (!bytes)
        return std::unexpected(path.filename().string() + ": " + system_text(bytes.error()));
    return std::move(*bytes);
}

// Reads a decimal process number with an optional "+": "+412" gives 412. Empty text, a lone "+",
// trailing characters as in "412x", and values above 4,294,967,295 give none.
std::optional<std::uint32_t> process_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Two paths name the same file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto first = base::os::canonical(a);
    auto second = base::os::canonical(b);
    // A path that can't be resolved matches nothing, not even itself, so a missing file fails the
    // comparison.
    return first && second && *first == *second;
}

// Swaps the staged program in for the installed one, keeping the old one to put back.
[[nodiscard]] std::expected<void, std::string> swap(const std::filesystem::path& staged,
                                                    const std::filesystem::path& install,
                                                    const std::filesystem::path& folder,
                                                    const Finishing& finishing) {
    const auto rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        return finishing.rename ? finishing.rename(from, to) : base::os::rename_replace(from, to);
    };
    const std::filesystem::path old = old_program(folder);
    // Clears what an earlier finish may have left under this name before the installed program is
    // moved there.
    remove_any(old);
    // If this first rename fails, nothing has been moved yet, so there is nothing to put back.
    if (auto moved = rename(install, old); !moved) {
        return std::unexpected(system_text(moved.error()));
    }
    // Between the two renames there is no file at the install path. When the second one fails, the
    // old program is renamed back and the caller gets the second rename's error; if putting it
    // back fails too, that error is returned instead and the old program stays under its "old"
    // name.
    if (auto moved = rename(staged, install); !moved) {
        if (auto back = rename(old, install); !back) {
            return std::unexpected(system_text(back.error()));
        }
        return std::unexpected(system_text(moved.error()));
    }
    // The new program is in place by now, so failed cleaning up doesn't turn the result into an
    // error. The folder holds only the manifest, signature and version at this point.
    remove_any(old);
    remove_any(folder);
    return {};
}

}  // namespace

// For "/opt/quillmere" this gives "/opt/.quillmere.update", and old_program turns that into
// "/opt/.quillmere.old". Both share the program's parent folder, so the swap's renames stay beside
// it. A path such as "/opt/" has no file name and gives none.
std::optional<std::filesystem::path> staging(const std::filesystem::path& install) {
    if (!install.has_filename()) return std::nullopt;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + a string.
    std::string name = ".";
    name += install.filename().string();
    name += ".update";
    return install.parent_path() / name;
}

std::filesystem::path old_program(const std::filesystem::path& staging_folder) {
    std::filesystem::path old = staging_folder;
    old.replace_extension("old");
    return old;
}

std::expected<std::filesystem::path, std::string> stage(std::span<const std::uint8_t> program,
                                                        const std::filesystem::path& folder,
                                                        const Version& version,
                                                        const Proof& proof) {
    // An absent folder is the normal case for a first update. Any other failure stops here, so
    // files of two builds never mix in one folder.
    if (auto removed = base::os::remove_tree(folder);
        !removed && removed.error().kind != base::os::Kind::NotFound) {
        return std::unexpected(system_text(removed.error()));
    }
    if (auto made = base::os::create_folder(folder); !made) {
        return std::unexpected(system_text(made.error()));
    }
    const std::filesystem::path staged = folder / STAGED_PROGRAM;
    RETURN_IF_ERROR(write(staged, program));
    if (auto runnable = platform::make_executable(staged); !runnable) {
        return std::unexpected(system_text(runnable.error()));
    }
    RETURN_IF_ERROR(write(folder / MANIFEST_FILE, proof.manifest));
    RETURN_IF_ERROR(write(folder / SIGNATURE_FILE, proof.signature));
    // Last: a folder whose other files are incomplete never names a build.
    RETURN_IF_ERROR(write(folder / VERSION_FILE, as_bytes(version.build_text())));
    return staged;
}

std::expected<std::filesystem::path, std::string> verify_staged(
    const std::filesystem::path& folder, const std::optional<Version>& version,
    std::span<const std::uint8_t, base::crypto::ED25519_KEY> key, std::string_view archive_name) {
    ASSIGN_OR_RETURN(auto named, read(folder / VERSION_FILE, 64));
    const std::optional<Version> staged_version = Version::parse(as_text(named));
    // The text must be exactly what stage wrote: one that parses but is spelled differently from
    // build_text, for instance with an added line break, is refused.
    if (!staged_version || staged_version->build_text() != as_text(named)) {
        return std::unexpected("version names no build");
    }
    if (version && *staged_version != *version) {
        return std::unexpected("version names " + staged_version->build_text());
    }
    ASSIGN_OR_RETURN(auto manifest, read(folder / MANIFEST_FILE, MANIFEST_LIMIT));
    ASSIGN_OR_RETURN(auto signature, read(folder / SIGNATURE_FILE, SIGNATURE_LIMIT));
    // The signature file holds hexadecimal text, while the manifest is verified as its raw bytes.
    // This comes before read_build, so nothing is parsed from a manifest that the key doesn't
    // vouch for.
    const std::optional<std::vector<std::uint8_t>> decoded = unhex(as_text(signature));
    if (!decoded || !base::crypto::ed25519_verify(key, manifest, *decoded)) {
        return std::unexpected("The signature doesn\u2019t match the release key");
    }
    auto build = read_build(manifest);
    if (!build) return std::unexpected("build.json: " + build.error());
    // The version file itself isn't signed, so it has to agree with the signed manifest.
    // staged_version holds a value here, so a manifest version that doesn't parse compares unequal
    // and is refused.
    if (Version::parse(build->version) != staged_version) {
        return std::unexpected("build.json describes " + build->version);
    }
    const auto archive = build->archives.find(std::string(archive_name));
    if (archive == build->archives.end()) {
        return std::unexpected(build->version + " has no " + std::string(archive_name) +
                               " archive");
    }
    const std::filesystem::path program = folder / STAGED_PROGRAM;
    // One byte more than the manifest's size is allowed, so a longer file isn't read as one of the
    // right length: for a size of 1,000 the limit is 1,001.
    ASSIGN_OR_RETURN(auto bytes, read(program, std::min<std::uint64_t>(archive->second.size + 1,
                                                                       PROGRAM_LIMIT)));
    RETURN_IF_ERROR(check_archive(archive->second, bytes));
    return program;
}

std::expected<void, std::string> relaunch(const std::filesystem::path& program,
                                          const std::optional<Version>& build) {
    if (!build) return std::unexpected(std::string(NOTHING_TO_UPDATE));
    const std::optional<std::filesystem::path> install = platform::program_path();
    if (!install)
        return std::unexpected(std::string("The system doesn\u2019t say where Quillmere is"));
    const std::optional<std::vector<std::string>> own = platform::own_arguments();
    // The order is what finish expects after the flag: process number, staged program, installed
    // program, then the user's own arguments. When those can't be had, the program restarts
    // without them.
    std::vector<std::string> arguments{"--finish-update", std::to_string(base::os::process_id()),
                                       program.string(), install->string()};
    if (own) arguments.insert(arguments.end(), own->begin(), own->end());
    if (auto started = platform::start_program(program, arguments); !started) {
        return std::unexpected(system_text(started.error()));
    }
    return {};
}

std::expected<void, std::string> finish(std::span<const std::string> arguments,
                                        const Finishing& finishing) {
    const std::string usage(FINISH_USAGE);
    if (arguments.size() < 3) return std::unexpected(usage);
    const std::optional<std::uint32_t> pid = process_number(arguments[0]);
    const std::filesystem::path staged = arguments[1];
    const std::filesystem::path install = arguments[2];
    // An install path without a file name gives no folder; the condition below tests that before
    // it dereferences folder.
    const std::optional<std::filesystem::path> folder = staging(install);
    // Only our own staged program, in the staging folder of the program it replaces.
    if (!pid || staged.empty() || install.empty() || !folder || !same_file(staged, finishing.own) ||
        !same_file(staged, *folder / STAGED_PROGRAM) ||
        install.filename() != std::filesystem::path(STAGED_PROGRAM)) {
        return std::unexpected(usage);
    }
    auto waited = platform::wait_for_process(*pid, finishing.wait);
    if (waited && *waited == platform::Waited::Running) {
        // The old program is still running, so this returns without starting another one.
        return std::unexpected(std::string(DIDNT_QUIT));
    }
    // Verified after the wait: nothing of the old process can change it any more.
    std::expected<void, std::string> swapped;
    // No version is asked for here: any build that the manifest, the key and the program's bytes
    // agree on is accepted.
    if (auto verified = verify_staged(*folder, std::nullopt, finishing.key); !verified) {
        swapped = std::unexpected("The staged update can\u2019t be installed: " + verified.error());
    } else {
        swapped = swap(staged, install, *folder, finishing);
    }
    const std::vector<std::string> rest(arguments.begin() + 3, arguments.end());
    // Started even when verification or the swap failed, so the user gets a program back. A failed
    // start is reported in place of the swap's result; otherwise that result is returned below.
    if (auto started = platform::start_program(install, rest); !started) {
        return std::unexpected(system_text(started.error()));
    }
    return swapped;
}

}  // namespace quillmere::update
