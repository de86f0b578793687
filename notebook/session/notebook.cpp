#include "notebook/session/notebook.hpp"

#include <algorithm>
#include <set>

#include "notebook/discover/listing.hpp"
#include "notebook/location/location.hpp"
#include "notebook/session/directory.hpp"
#include "onestore/os/folder.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/header.hpp"
#include "onestore/store/store.hpp"

namespace notebook::session {

namespace fs = std::filesystem;
namespace os = onestore::os;
using discover::Identity;

namespace {

// The listing of a large notebook is a few megabytes; anything past this is not ours.
constexpr std::uint64_t LISTING_LIMIT = 64 * 1024 * 1024;

constexpr std::size_t PLACEMENT_BEGIN = 128;
constexpr std::size_t PLACEMENT_END = 148;

bool query(const fs::path& path) {
    return os::attributes(path, true).has_value();
}

bool held(const discover::Section& section) {
    return !std::holds_alternative<discover::Section::Unreadable>(section.state);
}

// Equal but for guidAncestor and crcName, which placing a copied or moved file rewrites.
bool same_but_placement(const Stamp& a, const Stamp& b) {
    if (a.length != b.length) return false;
    for (std::size_t i = 0; i < a.header.size(); ++i) {
        if (i >= PLACEMENT_BEGIN && i < PLACEMENT_END) continue;
        if (a.header[i] != b.header[i]) return false;
    }
    return true;
}

// Whether the candidate's base image is this file, or an older state of it.
bool matches(const Stamp& file, const Stamp& base) {
    if (same_but_placement(file, base)) return true;
    const auto ours = onestore::store::Header::parse(file.header);
    const auto theirs = onestore::store::Header::parse(base.header);
    return ours && theirs && ours->file == theirs->file && ours->generation > theirs->generation;
}

std::string replica_location(std::string_view location, const discover::Section& section) {
    if (!section.duplicate) return std::string(location);
    return std::string(location) + "/" + section.path;
}

enum class Candidate : std::uint8_t { EarlierLayout, Compared };

}  // namespace

fs::path replica_file(const fs::path& folder, const Identity& identity) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string name;
    for (const auto byte : identity) {
        name += DIGITS[byte >> 4];
        name += DIGITS[byte & 0xF];
    }
    return folder / (name + ".sqlite");
}

discover::Limits limits() {
    return discover::SESSION_LIMITS;
}

Result<Notebook> Notebook::open(const fs::path& folder, const fs::path& cache) {
    auto canonical = os::canonical(folder);
    if (!canonical) return std::unexpected(Error::io(canonical.error()));
    return with(std::make_unique<Directory>(*canonical), *canonical, cache);
}

std::optional<Identity> Notebook::cache_identity(const discover::Section& section) const {
    if (!local_) return section.identity;
    if (const auto* readable = section.readable()) return readable->document;
    return std::nullopt;
}

Result<Notebook> Notebook::with(std::unique_ptr<Storage> storage, std::optional<fs::path> local,
                                const fs::path& cache) {
    Notebook notebook;
    notebook.cache_ = cache;
    notebook.local_ = std::move(local);
    notebook.storage_ = std::move(storage);
    const std::string location = notebook.storage_->location();
    notebook.listing_path_ = session::listing(cache, location);
    if (auto made = os::create_folders(notebook.listing_path_.parent_path()); !made) {
        return std::unexpected(Error::io(made.error()));
    }
    if (auto text = os::read_whole(notebook.listing_path_, LISTING_LIMIT)) {
        if (auto read = discover::read_cache(*text)) {
            notebook.listing_ = std::move(*read);
        }
    }
    auto root = notebook.storage_->discover(notebook.listing_, limits());
    if (!root) return std::unexpected(root.error());
    notebook.root_ = std::move(*root);

    // Sections by replica location, each with (cache identity, section).
    std::map<std::string, std::vector<std::pair<Identity, const discover::Section*>>> groups;
    const std::string place = notebook.storage_->location();
    std::set<Identity> in_place;
    for (const auto* section : notebook.root_.all_sections()) {
        if (!held(*section)) continue;
        const auto identity = notebook.cache_identity(*section);
        if (!identity) continue;
        groups[replica_location(place, *section)].emplace_back(*identity, section);
        if (!section->duplicate) in_place.insert(*identity);
    }
    const fs::path home = location::folder(cache, place);
    for (const auto& [group, members] : groups) {
        auto folder = location::claimed(cache, group);
        if (!folder) return std::unexpected(Error::io(folder.error()));
        std::optional<std::vector<fs::path>> orphans;
        for (const auto& [identity, section] : members) {
            const fs::path target = replica_file(*folder, identity);
            if (query(target)) continue;
            if (!orphans) orphans = location::orphans(cache);
            std::vector<std::pair<fs::path, Candidate>> candidates;
            const fs::path flat = replica_file(cache, identity);
            candidates.emplace_back(flat, Candidate::EarlierLayout);
            candidates.emplace_back(replica_file(cache / "smb", identity),
                                    Candidate::EarlierLayout);
            for (const auto& orphan : *orphans) {
                candidates.emplace_back(replica_file(orphan, identity), Candidate::Compared);
            }
            // The section's other possible folder: a copy set aside since its last open, or a
            // copy no longer set aside. The notebook folder's own caches of sections that stay
            // there are never taken.
            if (section->duplicate) {
                if (!in_place.contains(identity)) {
                    candidates.emplace_back(replica_file(home, identity), Candidate::Compared);
                }
            } else {
                const fs::path aside = location::folder(cache, place + "/" + section->path);
                candidates.emplace_back(replica_file(aside, identity), Candidate::Compared);
            }
            for (const auto& [candidate, kind] : candidates) {
                if (!query(candidate)) continue;
                std::optional<Stamp> base;
                bool busy = false;
                {
                    auto opened = closed(candidate);
                    if (opened) {
                        auto peeked = peek(*opened);
                        if (peeked) {
                            base = peeked->base;
                        } else {
                            busy = peeked.error().is_busy();
                        }
                    } else {
                        busy = opened.error().is_busy();
                    }
                }
                if (busy) continue;
                // A cache of another file (a copy saved under a new file identity) is never
                // taken for this one.
                if (base && !std::equal(section->identity.begin(), section->identity.end(),
                                        base->header.begin() + 16)) {
                    continue;
                }
                if (kind == Candidate::Compared) {
                    if (!base) continue;
                    auto file = notebook.storage_->stamp(section->path);
                    if (!file || !matches(*file, *base)) continue;
                }
                if (auto adopted = location::adopt(candidate, target); !adopted) {
                    return std::unexpected(Error::io(adopted.error()));
                }
                if (kind == Candidate::Compared) location::tidy(candidate.parent_path());
                break;
            }
        }
    }
    notebook.keep_listing();
    notebook.forget_superseded();
    return notebook;
}

Result<const discover::Section*> Notebook::section_path(std::string_view path) const {
    for (const auto* section : root_.all_sections()) {
        if (section->path == path) return section;
    }
    return std::unexpected(Error::io(IoError{IoKind::NotFound, 0, {}}));
}

fs::path Notebook::replica_folder(const discover::Section& section) const {
    const std::string place = storage_->location();
    if (!section.duplicate) return location::folder(cache_, place);
    const std::string aside = replica_location(place, section);
    if (auto folder = location::claimed(cache_, aside)) return *folder;
    return location::folder(cache_, aside);
}

Result<fs::path> Notebook::replica_path(std::string_view path) const {
    auto section = section_path(path);
    if (!section) return std::unexpected(section.error());
    const fs::path folder = replica_folder(**section);
    if (auto identity = cache_identity(**section)) return replica_file(folder, *identity);
    auto bytes = storage_->read((*section)->path);
    if (!bytes) return std::unexpected(bytes.error());
    auto store = onestore::store::Store::parse(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
    if (!store) return std::unexpected(Error::document(store.error()));
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    if (!index) return std::unexpected(Error::document(index.error()));
    return replica_file(folder, index->root().guid);
}

std::vector<ReplicaRecord> Notebook::replicas() {
    auto kept = std::exchange(listing_.contents, {});
    std::vector<ReplicaRecord> records;
    for (const auto* section : root_.all_sections()) {
        if (!held(*section)) continue;
        ReplicaRecord record;
        record.path = section->path;
        if (auto path = replica_path(section->path)) record.replica = std::move(*path);
        if (const auto read = listing_.reads.find(section->path); read != listing_.reads.end()) {
            if (auto stamp = read->second.stamp()) record.known = Known{read->second.listed, *stamp};
        }
        if (auto bytes = kept.extract(section->path)) record.bytes = std::move(bytes.mapped());
        records.push_back(std::move(record));
    }
    return records;
}

void Notebook::keep_listing() const {
    static_cast<void>(os::replace_file(listing_path_, discover::write_cache(listing_)));
}

Result<std::vector<Change>> Notebook::refresh() {
    auto root = storage_->discover(listing_, limits());
    if (!root) return std::unexpected(root.error());
    keep_listing();
    auto found = changes(root_, *root);
    root_ = std::move(*root);
    forget_superseded();
    return found;
}

std::vector<Superseded> Notebook::superseded(
    const std::vector<const discover::Section*>& locked) const {
    std::set<fs::path> live;
    for (const auto* section : root_.all_sections()) {
        if (!section->readable()) continue;
        if (auto path = replica_path(section->path)) live.insert(std::move(*path));
    }
    std::map<fs::path, std::vector<std::pair<Stamp, Identity>>> records;
    for (const auto* section : locked) {
        const auto read = listing_.reads.find(section->path);
        if (read == listing_.reads.end()) continue;
        auto stamp = read->second.stamp();
        if (!stamp) continue;
        records[replica_folder(*section)].emplace_back(*stamp, section->identity);
    }
    std::vector<Superseded> found;
    for (const auto& [folder, wanted] : records) {
        auto entries = os::list_folder(folder, 100'000);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::size_t dot = entry.name.rfind('.');
            if (dot == std::string::npos || dot == 0 || entry.name.substr(dot + 1) != "sqlite") {
                continue;
            }
            const fs::path path = folder / entry.name;
            if (live.contains(path)) continue;
            auto opened = closed(path);
            if (!opened) continue;
            auto peeked = peek(*opened);
            if (!peeked) continue;
            if (!onestore::store::Header::parse(peeked->base.header)) continue;
            const auto& header = peeked->base.header;
            const bool gone = std::any_of(wanted.begin(), wanted.end(), [&](const auto& record) {
                const auto& [stamp, file] = record;
                return std::equal(header.begin() + PLACEMENT_BEGIN, header.begin() + PLACEMENT_END,
                                  stamp.header.begin() + PLACEMENT_BEGIN) &&
                       !std::equal(header.begin() + 16, header.begin() + 32, file.begin());
            });
            if (gone) found.push_back(Superseded{path, std::move(*opened), peeked->edits});
        }
    }
    return found;
}

void Notebook::forget_superseded() const {
    std::vector<const discover::Section*> locked;
    for (const auto* section : root_.all_sections()) {
        if (std::holds_alternative<discover::Section::Locked>(section->state)) {
            locked.push_back(section);
        }
    }
    if (locked.empty()) return;
    for (auto& superseded : this->superseded(locked)) {
        const fs::path path = superseded.path;
        const std::uint64_t edits = superseded.edits;
        // Closed first: the connection, then the lock.
        { auto gone = std::move(superseded.cache); }
        if (edits == 0) static_cast<void>(remove_replica(path));
    }
}

}  // namespace notebook::session
