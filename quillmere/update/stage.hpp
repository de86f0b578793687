#pragma once

// A verified build waits in a staging folder beside the installed program ("." + its name +
// ".update") until the user restarts: the program file, the signed manifest it was checked
// against, and last its "version". The exiting program starts the staged one with
// "--finish-update", which waits for the old process, swaps the files with a rollback and starts
// the installed program again with the user's arguments.
//
// The staged program is trusted only as far as the release key vouches for it: a later check
// and the finish both verify the kept manifest's signature and the program's size and SHA-256,
// so a program changed or swapped after staging is never reported ready or installed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/sign.hpp"
#include "base/os/error.hpp"
#include "quillmere/update/version.hpp"

namespace quillmere::update {

// This machine's entry in the server's files, and the program file's name.
inline constexpr std::string_view ARCHIVE_NAME = "linux-x86_64";
inline constexpr std::string_view STAGED_PROGRAM = "quillmere";

inline constexpr std::string_view FINISH_USAGE =
    "Usage: quillmere --finish-update PID STAGED INSTALL [ARGUMENT]...";
inline constexpr std::string_view DIDNT_QUIT =
    "Quillmere didn\u2019t quit, so the update wasn\u2019t installed.";
inline constexpr std::string_view NOTHING_TO_UPDATE = "Nothing to update";
inline constexpr std::chrono::milliseconds QUIT_WAIT{60'000};

// The signed manifest the staged program was checked against, as served.
struct Proof {
    std::vector<std::uint8_t> manifest;
    std::vector<std::uint8_t> signature;
};

// The staging folder of an installed program file; none when the path has no file name.
std::optional<std::filesystem::path> staging(const std::filesystem::path& install);
// Where the old program waits while the finish swaps: the staging folder's extension made "old".
std::filesystem::path old_program(const std::filesystem::path& staging_folder);

// Replaces the staging folder with the program (made executable), its proof and its version;
// the program's path, or the file-system error's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> stage(
    std::span<const std::uint8_t> program, const std::filesystem::path& folder,
    const Version& version, const Proof& proof);

// The staged program of `folder` when it holds `version` (any version when none) and the release
// key `key` vouches for it as the archive `archive_name`; the reason otherwise.
[[nodiscard]] std::expected<std::filesystem::path, std::string> verify_staged(
    const std::filesystem::path& folder, const std::optional<Version>& version,
    std::span<const std::uint8_t, base::crypto::ED25519_KEY> key,
    std::string_view archive_name = ARCHIVE_NAME);

// Starts the staged program with the finish command line for this process and returns; the
// caller then exits. "Nothing to update" from a development build (`build` none).
[[nodiscard]] std::expected<void, std::string> relaunch(
    const std::filesystem::path& program, const std::optional<Version>& build = running());

struct Finishing {
    base::crypto::Ed25519Public key{};
    // This process's own program file.
    std::filesystem::path own;
    std::chrono::milliseconds wait = QUIT_WAIT;
    // The system's rename unless a test stands in for it.
    std::function<std::expected<void, base::os::Error>(const std::filesystem::path&,
                                                       const std::filesystem::path&)>
        rename;
};

// The "--finish-update" stage: `arguments` are those after it.
[[nodiscard]] std::expected<void, std::string> finish(std::span<const std::string> arguments,
                                                      const Finishing& finishing);

}  // namespace quillmere::update
