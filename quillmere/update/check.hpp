#pragma once

// One look at the update server: which build is the latest for this machine, its manifest
// verified against the release key before anything in it is read, the changes of the builds in
// between, and the program archive downloaded, checked and staged. Every diagnostic goes to
// standard error; the caller gets a status or one of two fixed sentences.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/crypto/sign.hpp"
#include "quillmere/update/version.hpp"

namespace quillmere::update {

inline constexpr std::string_view UNREACHABLE =
    "Quillmere couldn\u2019t reach the update server. Check your connection, then try again.";
inline constexpr std::string_view REJECTED =
    "The update didn\u2019t match Quillmere\u2019s release signature, so it wasn\u2019t installed.";

// Read limits of the server's files.
inline constexpr std::size_t LATEST_LIMIT = 65'536;
inline constexpr std::size_t HISTORY_LIMIT = 1'048'576;
inline constexpr std::size_t MANIFEST_LIMIT = 1'048'576;
inline constexpr std::size_t SIGNATURE_LIMIT = 1'024;
// Older manifests read for their changes, at most.
inline constexpr std::size_t OLDER_MANIFESTS = 19;

struct Archive {
    std::string file;
    std::uint64_t size = 0;
    std::string sha256;
    friend bool operator==(const Archive&, const Archive&) = default;
};

// "build.json".
struct Build {
    std::string version;
    std::map<std::string, Archive> archives;
    std::vector<Change> changes;
};

struct Unchecked {
    friend bool operator==(const Unchecked&, const Unchecked&) = default;
};
struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Downloading {
    Version version;
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Ready {
    Version version;
    std::filesystem::path program;
    Changes changes;
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct Available {
    Version version;
    Changes changes;
    friend bool operator==(const Available&, const Available&) = default;
};
// Never stored as the status: a failed check leaves the previous one.
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
using Status = std::variant<Unchecked, UpToDate, Downloading, Ready, Available, Failed>;

// The bytes of a server file (path relative to the site, at most `limit` bytes), or the client's
// error text.
using Fetch = std::function<std::expected<std::vector<std::uint8_t>, std::string>(
    std::string_view path, std::size_t limit)>;

struct Check {
    Fetch fetch;
    // Shown in the "Cannot fetch" lines before the path.
    std::string site;
    std::string archive_name;
    std::optional<Version> running;
    base::crypto::Ed25519Public key{};
    // The installed program file; none when the system cannot tell.
    std::optional<std::filesystem::path> install;
    // Told of `Downloading` before the archive is fetched; called on the checking thread.
    std::function<void(const Status&)> report;
};

// `UpToDate`, `Ready` or `Available`, or `UNREACHABLE` or `REJECTED`.
[[nodiscard]] std::expected<Status, std::string> check(const Check& look);

// The hexadecimal digits of `text` (white space around them allowed) as bytes; none otherwise.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text);

// Whether `bytes` are the archive the manifest describes; the reason when not.
[[nodiscard]] std::expected<void, std::string> check_archive(const Archive& archive,
                                                             std::span<const std::uint8_t> bytes);

// Readers of the server's files; the reader's error text when one is refused.
[[nodiscard]] std::expected<std::map<std::string, std::string>, std::string> read_latest(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> read_history(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<Build, std::string> read_build(std::span<const std::uint8_t> bytes);

}  // namespace quillmere::update
