#include "quillmere/update/check.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

#include "base/crypto/aead.hpp"
#include "base/result/try.hpp"
#include "onestore/json/reader.hpp"
#include "quillmere/update/stage.hpp"
#include "quillmere/update/text.hpp"

namespace quillmere::update {

namespace json = onestore::json;

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

// A check's failure: which sentence, and the line already written.
struct Failure {
    std::string_view sentence;
};

Failure rejected(const std::string& reason) {
    say("Rejecting the update: " + reason);
    return Failure{REJECTED};
}

Failure unreachable(const Check& look, std::string_view path, const std::string& error) {
    say("Cannot fetch " + look.site + std::string(path) + ": " + error);
    return Failure{UNREACHABLE};
}

std::string text_of(const json::Error& error) {
    return error.to_string();
}

template <class T>
using Read = std::expected<T, json::Error>;

[[nodiscard]] Read<std::string> string_value(json::Reader& in) {
    ASSIGN_OR_RETURN(auto value, in.string());
    return std::string(value);
}

// The next key of an object with its ":" taken; none at the object's end.
[[nodiscard]] Read<std::optional<std::string>> next_name(json::Reader& in) {
    ASSIGN_OR_RETURN(auto key, in.key());
    if (!key) return std::optional<std::string>{};
    std::string name(*key);
    RETURN_IF_ERROR(in.colon());
    return std::optional<std::string>{std::move(name)};
}

// Reads the value of the key `name` into `slot`; a key given twice is refused.
template <class T, class F>
[[nodiscard]] std::optional<json::Error> take(json::Reader& in, const std::string& name,
                                              std::optional<T>& slot, F&& read) {
    if (slot) return in.at_last(json::Error::duplicate_field(name));
    auto value = read(in);
    if (!value) return value.error();
    slot = std::move(*value);
    return std::nullopt;
}

// Passes over a value of a key nobody reads.
[[nodiscard]] std::optional<json::Error> skip_value(json::Reader& in) {
    if (auto skipped = in.skip(); !skipped) return skipped.error();
    return std::nullopt;
}

// Reads an object's members to its end: `member` reads the value of each key (or passes over it).
template <class F>
[[nodiscard]] std::expected<void, json::Error> members(json::Reader& in, F&& member) {
    while (true) {
        ASSIGN_OR_RETURN(auto key, next_name(in));
        if (!key) return {};
        if (std::optional<json::Error> refused = member(*key)) {
            return std::unexpected(std::move(*refused));
        }
    }
}

[[nodiscard]] Read<std::uint64_t> size_value(json::Reader& in) {
    ASSIGN_OR_RETURN(auto value, in.number("u64"));
    if (value.type != json::Number::Type::Unsigned) {
        return std::unexpected(in.at_last(json::Error::invalid_value(value.found(), "u64")));
    }
    return value.u;
}

[[nodiscard]] Read<Archive> archive_value(json::Reader& in) {
    RETURN_IF_ERROR(in.open('{', "struct Archive"));
    std::optional<std::string> file;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    auto read = members(in, [&](const std::string& name) -> std::optional<json::Error> {
        if (name == "file") return take(in, name, file, string_value);
        if (name == "sha256") return take(in, name, sha256, string_value);
        if (name == "size") return take(in, name, size, size_value);
        return skip_value(in);
    });
    if (!read) return std::unexpected(read.error());
    for (const auto& [name, present] :
         {std::pair{"file", file.has_value()}, std::pair{"size", size.has_value()},
          std::pair{"sha256", sha256.has_value()}}) {
        if (!present) return std::unexpected(in.at_last(json::Error::missing_field(name)));
    }
    return Archive{std::move(*file), *size, std::move(*sha256)};
}

[[nodiscard]] Read<Change> change_value(json::Reader& in) {
    RETURN_IF_ERROR(in.open('{', "struct Change"));
    std::optional<std::string> fields[3];
    constexpr std::string_view NAMES[] = {"version", "title", "kind"};
    auto read = members(in, [&](const std::string& name) -> std::optional<json::Error> {
        const auto* known = std::find(std::begin(NAMES), std::end(NAMES), name);
        if (known == std::end(NAMES)) return skip_value(in);
        return take(in, name, fields[known - std::begin(NAMES)], string_value);
    });
    if (!read) return std::unexpected(read.error());
    for (std::size_t i = 0; i < 3; ++i) {
        if (!fields[i]) return std::unexpected(in.at_last(json::Error::missing_field(NAMES[i])));
    }
    const Kind kind = *fields[2] == "feature" ? Kind::Feature
                      : *fields[2] == "fix"   ? Kind::Fix
                                              : Kind::Other;
    return Change{std::move(*fields[0]), std::move(*fields[1]), kind};
}

[[nodiscard]] Read<std::map<std::string, Archive>> archives_value(json::Reader& in) {
    RETURN_IF_ERROR(in.open('{', "a map"));
    std::map<std::string, Archive> archives;
    while (true) {
        ASSIGN_OR_RETURN(auto key, next_name(in));
        if (!key) break;
        std::string name = std::move(*key);
        ASSIGN_OR_RETURN(auto archive, archive_value(in));
        archives.insert_or_assign(std::move(name), std::move(archive));
    }
    return archives;
}

[[nodiscard]] Read<std::vector<Change>> changes_value(json::Reader& in) {
    RETURN_IF_ERROR(in.open('[', "a sequence"));
    std::vector<Change> changes;
    while (true) {
        ASSIGN_OR_RETURN(auto more, in.element());
        if (!more) break;
        ASSIGN_OR_RETURN(auto change, change_value(in));
        changes.push_back(std::move(change));
    }
    return changes;
}

[[nodiscard]] Read<Build> build_value(json::Reader& in) {
    Build build;
    if (in.peek() == '[') {
        RETURN_IF_ERROR(in.open('[', "struct Build"));
        std::size_t index = 0;
        while (true) {
            ASSIGN_OR_RETURN(auto more, in.element());
            if (!more) break;
            if (index == 0) {
                ASSIGN_OR_RETURN(auto version, string_value(in));
                build.version = std::move(version);
            } else if (index == 1) {
                ASSIGN_OR_RETURN(auto archives, archives_value(in));
                build.archives = std::move(archives);
            } else if (index == 2) {
                ASSIGN_OR_RETURN(auto changes, changes_value(in));
                build.changes = std::move(changes);
            } else {
                return std::unexpected(in.at_last(
                    json::Error::invalid_length(index + 1, "struct Build with 3 elements")));
            }
            ++index;
        }
        if (index < 2) {
            return std::unexpected(
                in.at_last(json::Error::invalid_length(index, "struct Build with 3 elements")));
        }
        return build;
    }
    RETURN_IF_ERROR(in.open('{', "struct Build"));
    std::optional<std::string> version;
    std::optional<std::map<std::string, Archive>> archives;
    std::optional<std::vector<Change>> changes;
    auto read = members(in, [&](const std::string& name) -> std::optional<json::Error> {
        if (name == "version") return take(in, name, version, string_value);
        if (name == "archives") return take(in, name, archives, archives_value);
        if (name == "changes") return take(in, name, changes, changes_value);
        return skip_value(in);
    });
    if (!read) return std::unexpected(read.error());
    if (!version) return std::unexpected(in.at_last(json::Error::missing_field("version")));
    if (!archives) return std::unexpected(in.at_last(json::Error::missing_field("archives")));
    build.version = std::move(*version);
    build.archives = std::move(*archives);
    if (changes) build.changes = std::move(*changes);
    return build;
}

// Reads the one value of a document, nothing but white space after it.
template <class T, class F>
[[nodiscard]] std::expected<T, std::string> whole(std::span<const std::uint8_t> bytes, F&& value) {
    json::Reader in(bytes);
    Read<T> read = value(in);
    if (!read) return std::unexpected(text_of(read.error()));
    if (auto finished = in.finish(); !finished) return std::unexpected(text_of(finished.error()));
    return std::move(*read);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Manifest {
    Build build;
    Proof proof;
};

// The verified manifest of `version`.
[[nodiscard]] std::expected<Manifest, Failure> manifest(const Check& look, const Version& version) {
    const std::string folder = version.folder();
    auto manifest = look.fetch(folder + "build.json", MANIFEST_LIMIT);
    if (!manifest)
        return std::unexpected(unreachable(look, folder + "build.json", manifest.error()));
    auto signature = look.fetch(folder + "build.json.sig", SIGNATURE_LIMIT);
    if (!signature) {
        return std::unexpected(unreachable(look, folder + "build.json.sig", signature.error()));
    }
    // Bytes that are not UTF-8 cannot be hex digits either, so they need no replacing.
    const std::optional<std::vector<std::uint8_t>> decoded = unhex(as_text(*signature));
    if (!decoded) return std::unexpected(rejected("The signature isn\u2019t hex"));
    if (!base::crypto::ed25519_verify(look.key, *manifest, *decoded)) {
        return std::unexpected(rejected("The signature doesn\u2019t match the release key"));
    }
    auto build = read_build(*manifest);
    if (!build) return std::unexpected(rejected("build.json: " + build.error()));
    if (Version::parse(build->version) != version) {
        return std::unexpected(rejected("build.json describes " + build->version));
    }
    return Manifest{std::move(*build), Proof{std::move(*manifest), std::move(*signature)}};
}

Changes gather(const Check& look, const Version& latest, const Build& newest) {
    bool more = false;
    std::set<Version> known;
    auto history = look.fetch("history.json", HISTORY_LIMIT);
    if (!history) {
        (void)unreachable(look, "history.json", history.error());
        more = true;
    } else if (auto read = read_history(*history); !read) {
        say("history.json: " + read.error());
        more = true;
    } else {
        for (const std::string& text : *read) {
            if (auto version = Version::parse(text)) known.insert(std::move(*version));
        }
    }
    known.insert(latest);

    std::vector<Version> older;
    for (auto it = std::make_reverse_iterator(known.find(latest)); it != known.rend(); ++it) {
        if (look.running && !(*it > *look.running)) break;
        if (older.size() == OLDER_MANIFESTS) {
            more = true;
            break;
        }
        older.push_back(*it);
    }

    std::vector<std::optional<Build>> fetched(older.size());
    {
        std::vector<std::jthread> threads;
        threads.reserve(older.size());
        for (std::size_t i = 0; i < older.size(); ++i) {
            threads.emplace_back([&look, &older, &fetched, i] {
                if (auto read = manifest(look, older[i])) fetched[i] = std::move(read->build);
            });
        }
    }

    std::vector<const Build*> visiting{&newest};
    for (const std::optional<Build>& build : fetched) {
        if (build) {
            visiting.push_back(&*build);
        } else {
            more = true;
        }
    }
    std::set<std::string> seen;
    std::vector<std::vector<Change>> kept(visiting.size());
    for (std::size_t i = 0; i < visiting.size(); ++i) {
        for (const Change& change : visiting[i]->changes) {
            if (seen.contains(change.version)) continue;
            const std::optional<Version> made = Version::parse(change.version);
            if (!made || (look.running && !(*made > *look.running))) continue;
            kept[i].push_back(change);
        }
        for (const Change& change : kept[i]) seen.insert(change.version);
    }
    Changes changes;
    changes.more = more;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        changes.list.insert(changes.list.end(), it->begin(), it->end());
    }
    std::stable_sort(changes.list.begin(), changes.list.end(),
                     [](const Change& a, const Change& b) { return a.kind < b.kind; });
    return changes;
}

[[nodiscard]] std::expected<Status, Failure> run(const Check& look) {
    auto latest_bytes = look.fetch("latest.json", LATEST_LIMIT);
    if (!latest_bytes)
        return std::unexpected(unreachable(look, "latest.json", latest_bytes.error()));
    auto builds = read_latest(*latest_bytes);
    if (!builds) return std::unexpected(rejected("latest.json: " + builds.error()));
    const auto named = builds->find(look.archive_name);
    if (named == builds->end()) return UpToDate{};
    const std::optional<Version> latest = Version::parse(named->second);
    if (!latest) return std::unexpected(rejected("latest.json names " + named->second));
    if (look.running && !(*latest > *look.running)) return UpToDate{};

    ASSIGN_OR_RETURN(auto signed_build, manifest(look, *latest));
    const Build* build = &signed_build.build;
    const auto entry = build->archives.find(look.archive_name);
    if (entry == build->archives.end()) {
        return std::unexpected(
            rejected(latest->build_text() + " has no " + look.archive_name + " archive"));
    }
    const Archive archive = entry->second;
    Changes changes = gather(look, *latest, *build);

    const std::optional<std::filesystem::path> folder =
        look.install ? staging(*look.install) : std::nullopt;
    if (!folder) return Available{*latest, std::move(changes)};
    if (auto program = verify_staged(*folder, *latest, look.key, look.archive_name)) {
        return Ready{*latest, std::move(*program), std::move(changes)};
    }
    if (look.report) look.report(Downloading{*latest});
    const std::string path = latest->folder() + archive.file;
    auto bytes = look.fetch(path, archive.size);
    if (!bytes) return std::unexpected(unreachable(look, path, bytes.error()));
    if (auto checked = check_archive(archive, *bytes); !checked) {
        return std::unexpected(rejected(checked.error()));
    }
    auto program = stage(*bytes, *folder, *latest, signed_build.proof);
    if (!program) {
        say("Cannot stage the update in " + folder->string() + ": " + program.error());
        return Available{*latest, std::move(changes)};
    }
    return Ready{*latest, std::move(*program), std::move(changes)};
}

}  // namespace

std::expected<Status, std::string> check(const Check& look) {
    auto outcome = run(look);
    if (!outcome) return std::unexpected(std::string(outcome.error().sentence));
    return std::move(*outcome);
}

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
    text = trim_white(text);
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::expected<void, std::string> check_archive(const Archive& archive,
                                               std::span<const std::uint8_t> bytes) {
    if (bytes.size() != archive.size) {
        return std::unexpected(archive.file + " is " + std::to_string(bytes.size()) +
                               " bytes, not " + std::to_string(archive.size));
    }
    const base::crypto::Sha256Digest digest = base::crypto::sha256(bytes);
    const std::optional<std::vector<std::uint8_t>> expected = unhex(archive.sha256);
    if (!expected || !std::ranges::equal(*expected, digest)) {
        return std::unexpected(archive.file + "\u2019s SHA-256 doesn\u2019t match");
    }
    return {};
}

std::expected<std::map<std::string, std::string>, std::string> read_latest(
    std::span<const std::uint8_t> bytes) {
    return whole<std::map<std::string, std::string>>(
        bytes, [](json::Reader& in) -> Read<std::map<std::string, std::string>> {
            RETURN_IF_ERROR(in.open('{', "a map"));
            std::map<std::string, std::string> builds;
            while (true) {
                ASSIGN_OR_RETURN(auto key, next_name(in));
                if (!key) break;
                std::string name = std::move(*key);
                ASSIGN_OR_RETURN(auto value, string_value(in));
                builds.insert_or_assign(std::move(name), std::move(value));
            }
            return builds;
        });
}

std::expected<std::vector<std::string>, std::string> read_history(
    std::span<const std::uint8_t> bytes) {
    return whole<std::vector<std::string>>(
        bytes, [](json::Reader& in) -> Read<std::vector<std::string>> {
            RETURN_IF_ERROR(in.open('[', "a sequence"));
            std::vector<std::string> builds;
            while (true) {
                ASSIGN_OR_RETURN(auto more, in.element());
                if (!more) break;
                ASSIGN_OR_RETURN(auto value, string_value(in));
                builds.push_back(std::move(value));
            }
            return builds;
        });
}

std::expected<Build, std::string> read_build(std::span<const std::uint8_t> bytes) {
    return whole<Build>(bytes, build_value);
}

}  // namespace quillmere::update
