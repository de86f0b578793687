#include "notebook/location/location.hpp"

#include "base/crypto/aead.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"

namespace notebook::location {

namespace os = base::os;
namespace fs = std::filesystem;

namespace {

// A location is a path or a short URL; anything longer is not a "location" file of ours.
constexpr std::uint64_t LOCATION_LIMIT = 64 * 1024;

bool query(const fs::path& path) {
    return os::attributes(path, true).has_value();
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += std::string(suffix);
    return result;
}

}  // namespace

std::string smb(std::string_view server, std::string_view share, std::string_view path) {
    std::string folder(path);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    const std::size_t first = folder.find_first_not_of('/');
    if (first == std::string::npos) {
        folder.clear();
    } else {
        folder = folder.substr(first, folder.find_last_not_of('/') - first + 1);
    }
    return "smb://" + std::string(server) + "/" + std::string(share) + "/" + folder;
}

std::string folder_name(std::string_view location) {
    const auto digest = base::crypto::sha256(
        {reinterpret_cast<const std::uint8_t*>(location.data()), location.size()});
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string name;
    for (std::size_t i = 0; i < 16; ++i) {
        name += DIGITS[digest[i] >> 4];
        name += DIGITS[digest[i] & 0xF];
    }
    return name;
}

fs::path folder(const fs::path& cache, std::string_view location) {
    return cache / "replicas" / folder_name(location);
}

std::expected<fs::path, IoError> claimed(const fs::path& cache, std::string_view location) {
    fs::path replica = folder(cache, location);
    if (query(replica / "location")) return replica;
    // The caches hold the user's notes: for the user alone.
    RETURN_IF_ERROR(make_cache_folder(replica));
    const auto text = std::span(reinterpret_cast<const std::uint8_t*>(location.data()),
                                location.size());
    RETURN_IF_ERROR(os::replace_file(replica / "location", text));
    return replica;
}

std::optional<std::string> recorded(const fs::path& replica_folder) {
    auto bytes = os::read_whole(replica_folder / "location", LOCATION_LIMIT);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

namespace {

// Every replica folder with the location its file records; a folder whose "location" cannot be
// read is left out.
std::vector<Below> recorded_folders(const fs::path& cache) {
    std::vector<Below> found;
    const fs::path replicas = cache / "replicas";
    // The replica folders number one per notebook ever opened here.
    auto entries = os::list_folder(replicas, 1'000'000);
    if (!entries) return found;
    for (const auto& entry : *entries) {
        if (entry.type != os::EntryType::Folder) continue;
        const fs::path candidate = replicas / entry.name;
        if (auto location = recorded(candidate)) {
            found.push_back(Below{candidate, std::move(*location)});
        }
    }
    return found;
}

}  // namespace

std::vector<fs::path> orphans(const fs::path& cache) {
    std::vector<fs::path> found;
    for (const auto& [candidate, location] : recorded_folders(cache)) {
        const fs::path place(location);
        // "smb://" and "live://" locations are never orphans.
        if (!place.is_absolute()) continue;
        const auto gone = os::attributes(place, true);
        if (gone || gone.error().kind != IoKind::NotFound) continue;
        // A missing drive or mount leaves its notebooks unknown, not gone.
        if (!query(place.parent_path())) continue;
        found.push_back(candidate);
    }
    return found;
}

std::expected<void, IoError> adopt(const fs::path& from, const fs::path& to) {
    const fs::path sides[] = {with_suffix(to, "-wal"), with_suffix(to, "-shm"),
                              published_path(to), to};
    for (const auto& side : sides) {
        if (os::attributes(side, false)) return std::unexpected(IoError::from_code(EEXIST));
    }
    // Held for the whole move: no section may open the candidate meanwhile.
    auto guard = Owned::take(from);
    if (!guard) {
        const auto& error = guard.error();
        if (error.io_error() != nullptr) return std::unexpected(*error.io_error());
        return std::unexpected(IoError{IoKind::WouldBlock, 0, error.to_string()});
    }
    // Fold the log into the database, so the database alone is the whole cache. A section that
    // holds the database without its "-lock" (a running section thread) shows here as busy: its
    // log and database are live and stay where they are.
    const auto busy = [] {
        return std::unexpected(IoError{IoKind::WouldBlock, 0, std::string(HELD_WHILE_REOPENING)});
    };
    if (auto connection = connect(from)) {
        auto folded = connection->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        if (!folded && folded.error().is_busy()) return busy();
        auto mode = connection->query_text("PRAGMA journal_mode=DELETE");
        if (!mode && mode.error().is_busy()) return busy();
    } else if (connection.error().is_busy()) {
        return busy();
    }
    const fs::path wal = with_suffix(from, "-wal");
    const fs::path shm = with_suffix(from, "-shm");
    const auto wal_info = os::attributes(wal, false);
    const bool keeps_log = wal_info && wal_info->size > 0;
    if (!keeps_log) {
        // An empty log or index left behind holds nothing SQLite would apply.
        static_cast<void>(os::remove_file(wal));
        static_cast<void>(os::remove_file(shm));
    }
    if (auto moved = os::rename_no_replace(from, to); !moved) return moved;
    // A log that could not be folded (a cache that does not open) follows its database.
    if (keeps_log) {
        if (auto moved = os::rename_no_replace(wal, sides[0]); !moved) return moved;
        if (auto moved = os::rename_no_replace(shm, sides[1]);
            !moved && moved.error().kind != IoKind::NotFound) {
            return moved;
        }
    }
    if (auto moved = os::rename_no_replace(published_path(from), published_path(to));
        !moved && moved.error().kind != IoKind::NotFound) {
        return moved;
    }
    return {};
}

void tidy(const fs::path& replica_folder) {
    auto entries = os::list_folder(replica_folder, 100'000);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string_view name = entry.name;
        if (name != "location" && !name.ends_with(".sqlite-lock")) return;
    }
    // Tidying only: what stays is a lock file or a location that names nothing.
    for (const auto& entry : *entries) {
        static_cast<void>(os::remove_file(replica_folder / entry.name));
    }
    static_cast<void>(os::remove_folder(replica_folder));
}

bool is_cache_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "sqlite";
}

std::vector<Below> within(const fs::path& cache, std::string_view location) {
    const std::string prefix = std::string(location) + "/";
    auto found = recorded_folders(cache);
    std::erase_if(found, [&](const Below& below) { return !below.location.starts_with(prefix); });
    return found;
}

std::expected<std::vector<Left>, IoError> move_folder(const fs::path& cache, std::string_view from,
                                                      std::string_view to) {
    std::vector<Left> left;
    const fs::path source = folder(cache, from);
    if (!query(source)) return left;
    ASSIGN_OR_RETURN(auto target, claimed(cache, to));
    // The same folder (two locations whose names share a digest half): nothing moves.
    if (target == source) return left;
    ASSIGN_OR_RETURN(auto entries, os::list_folder(source, 1'000'000));
    for (const auto& entry : entries) {
        if (entry.type != os::EntryType::File || !is_cache_name(entry.name)) continue;
        const fs::path cache_file = source / entry.name;
        const fs::path destination = target / entry.name;
        if (query(destination)) {
            left.push_back(Left{cache_file, Left::Why::Taken});
            continue;
        }
        if (auto adopted = adopt(cache_file, destination); !adopted) {
            switch (adopted.error().kind) {
                case IoKind::WouldBlock:
                    left.push_back(Left{cache_file, Left::Why::Busy});
                    continue;
                // A side file of that name at the target: the cache is not put beside it.
                case IoKind::AlreadyExists:
                    left.push_back(Left{cache_file, Left::Why::Taken});
                    continue;
                default:
                    return std::unexpected(adopted.error());
            }
        }
    }
    tidy(source);
    return left;
}

std::expected<std::vector<Left>, IoError> moved(const fs::path& cache,
                                                std::string_view old_location,
                                                std::string_view new_location) {
    // Taken before anything moves: the new location may itself lie below the old one.
    const auto below = within(cache, old_location);
    auto left = move_folder(cache, old_location, new_location);
    if (!left) return left;
    for (const auto& [lower, location] : below) {
        const std::string remainder = location.substr(old_location.size());
        auto more = move_folder(cache, location, std::string(new_location) + remainder);
        if (!more) return more;
        left->insert(left->end(), more->begin(), more->end());
    }
    return left;
}

}  // namespace notebook::location
