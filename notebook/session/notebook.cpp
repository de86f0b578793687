#include "notebook/session/notebook.hpp"

#include <algorithm>
#include <set>

#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "base/text/digits.hpp"
#include "notebook/images/images.hpp"
#include "notebook/discover/listing.hpp"
#include "notebook/location/location.hpp"
#include "notebook/open.hpp"
#include "notebook/session/directory.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/header.hpp"

namespace notebook::session {

namespace fs = std::filesystem;
namespace os = base::os;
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

// Whether a cache's base image is of the file with this identity (its guidFile).
bool of_file(const Stamp& base, const Identity& file) {
    return std::equal(file.begin(), file.end(), base.header.begin() + 16);
}

// A cache looked at without a section thread.
struct Look {
    std::optional<Stamp> base;
    std::uint64_t edits = 0;
    // A section holds it, here or in another process.
    bool busy = false;
};

Look look(const fs::path& path) {
    Look result;
    auto opened = notebook::closed(path);
    if (!opened) {
        result.busy = opened.error().is_busy();
        return result;
    }
    auto peeked = notebook::peek(*opened);
    if (!peeked) {
        result.busy = peeked.error().is_busy();
        return result;
    }
    result.base = peeked->stamp;
    result.edits = peeked->edits;
    return result;
}

// Whether the listing of the last open already vouches that the cache of `identity` is this
// section's file's: every section with that document was then this very file. Every open checks
// the caches it cannot vouch for, so a cache that was another file's is found the first time the
// sections of its document change.
bool vouched(const FilesByDocument& before, const Identity& identity,
             const discover::Section& section) {
    // Named by the file identity itself.
    if (identity == section.identity) return true;
    const auto found = before.find(identity);
    return found != before.end() && found->second.size() == 1 &&
           *found->second.begin() == section.identity;
}

// Moves a cache that is another file's out of a section's place, to a free name beside it that
// says whose it is; gives the new path.
[[nodiscard]] std::expected<fs::path, IoError> set_aside(const fs::path& cache, const Stamp& base) {
    const std::string stem =
        cache.stem().string() + "-" + base::text::hex(std::span(base.header).subspan(16, 16));
    fs::path free = cache.parent_path() / (stem + ".sqlite");
    for (int n = 2; query(free) || query(published_path(free)); ++n) {
        free = cache.parent_path() / (stem + "-" + std::to_string(n) + ".sqlite");
    }
    RETURN_IF_ERROR(location::adopt(cache, free));
    return free;
}

}  // namespace

fs::path replica_file(const fs::path& folder, const Identity& identity) {
    return folder / (base::text::hex(identity) + ".sqlite");
}

Result<Adoption> adopt_missing(const fs::path& target, const Identity& file,
                               const std::vector<std::pair<fs::path, Candidate>>& candidates,
                               const std::set<fs::path>& skip,
                               const std::function<std::optional<Stamp>()>& stamp) {
    Adoption adoption;
    std::set<fs::path> tried;
    for (const auto& [candidate, kind] : candidates) {
        if (candidate == target || skip.contains(candidate)) continue;
        if (!tried.insert(candidate).second || !query(candidate)) continue;
        auto looked = look(candidate);
        if (looked.busy) continue;
        // A cache of another file (a copy saved under a new file identity) is never taken for
        // this one.
        if (looked.base && !of_file(*looked.base, file)) continue;
        bool fits = kind == Candidate::EarlierLayout;
        if (kind == Candidate::Compared && looked.base) {
            const auto now = stamp();
            fits = now && matches(*now, *looked.base);
        }
        if (adoption.from || !fits) {
            if (looked.base && looked.edits > 0) adoption.passed.push_back({candidate, looked.edits});
            continue;
        }
        if (auto moved = location::adopt(candidate, target); !moved) {
            // A section took it meanwhile: it stays its own.
            if (moved.error().kind == IoKind::WouldBlock) continue;
            return std::unexpected(Error::io(moved.error()));
        }
        adoption.from = candidate;
        if (kind == Candidate::Compared) location::tidy(candidate.parent_path());
    }
    return adoption;
}

discover::Limits limits() {
    return discover::SESSION_LIMITS;
}

// The identity a cache file's stem spells: 32 hexadecimal digits.
std::optional<Identity> identity_named(std::string_view stem) {
    if (stem.size() != 32) return std::nullopt;
    Identity identity{};
    for (std::size_t i = 0; i < identity.size(); ++i) {
        const int high = base::text::hex_digit(static_cast<unsigned char>(stem[2 * i]));
        const int low = base::text::hex_digit(static_cast<unsigned char>(stem[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        identity[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return identity;
}

// The path each section document had in a listing.
std::map<Identity, std::string> paths_by_document(const discover::Cache& listing) {
    std::map<Identity, std::string> paths;
    for (const auto& [path, read] : listing.reads) {
        if (const auto* section = std::get_if<discover::Held::Section>(&read.held.value)) {
            paths.insert_or_assign(section->document, path);
        }
    }
    return paths;
}

FilesByDocument files_by_document(const discover::Cache& listing) {
    FilesByDocument files;
    for (const auto& [path, read] : listing.reads) {
        const auto* section = std::get_if<discover::Held::Section>(&read.held.value);
        if (section == nullptr) continue;
        if (auto file = read.file_id()) files[section->document].insert(*file);
    }
    return files;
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
    if (auto made = make_cache_folder(notebook.listing_path_.parent_path()); !made) {
        return std::unexpected(Error::io(made.error()));
    }
    if (auto text = os::read_whole(notebook.listing_path_, LISTING_LIMIT)) {
        if (auto read = discover::read_cache(*text)) {
            notebook.listing_ = std::move(*read);
        }
    }
    const auto before = files_by_document(notebook.listing_);
    const auto paths = paths_by_document(notebook.listing_);
    ASSIGN_OR_RETURN(auto root, notebook.storage_->discover(notebook.listing_, limits()));
    notebook.root_ = std::move(root);
    RETURN_IF_ERROR(notebook.place_caches(before));
    notebook.report_unclaimed(paths);
    notebook.keep_listing();
    notebook.forget_superseded();
    return notebook;
}

// Puts every readable section's cache in its place: a cache at the place that is another file's
// goes aside under a free name, and a missing one is looked for where it may have been left.
Result<void> Notebook::place_caches(const FilesByDocument& before) {
    kept_.clear();
    // Sections by replica location, each with (cache identity, section).
    std::map<std::string, std::vector<std::pair<Identity, const discover::Section*>>> groups;
    const std::string place = storage_->location();
    // The cache each present section uses: never taken for another one.
    std::set<fs::path> live;
    for (const auto* section : root_.all_sections()) {
        if (!held(*section)) continue;
        const auto identity = cache_identity(*section);
        if (!identity) continue;
        const std::string group = replica_location(place, *section);
        groups[group].emplace_back(*identity, section);
        live.insert(replica_file(location::folder(cache_, group), *identity));
    }
    const fs::path home = location::folder(cache_, place);
    std::optional<std::vector<fs::path>> orphans;
    std::optional<std::vector<location::Below>> below;
    // Caches this pass set aside: the cache another section of this notebook may be missing.
    std::vector<fs::path> aside;
    for (const auto& [group, members] : groups) {
        auto folder = location::claimed(cache_, group);
        if (!folder) return std::unexpected(Error::io(folder.error()));
        for (const auto& [identity, section] : members) {
            const fs::path target = replica_file(*folder, identity);
            if (query(target)) {
                if (vouched(before, identity, *section)) continue;
                auto looked = look(target);
                if (looked.busy) {
                    // Held by a section, so not looked at: the listing leaves the file out, and
                    // the next open, reading it again, looks at its cache again.
                    listing_.reads.erase(section->path);
                    continue;
                }
                // Not a cache we can judge, or this file's own: it stays as it is.
                if (!looked.base || of_file(*looked.base, section->identity)) continue;
                auto moved = set_aside(target, *looked.base);
                if (!moved && moved.error().kind == IoKind::WouldBlock) {
                    // Taken by a section meanwhile: still never this one's, and said so.
                    kept_.push_back(
                        Kept{section->path, target, looked.edits, Kept::Why::OtherFile});
                    continue;
                }
                if (!moved) return std::unexpected(Error::io(moved.error()));
                kept_.push_back(Kept{section->path, *moved, looked.edits, Kept::Why::OtherFile});
                aside.push_back(*moved);
            }
            if (!orphans) orphans = location::orphans(cache_);
            if (!below) below = location::within(cache_, place);
            std::vector<std::pair<fs::path, Candidate>> candidates;
            candidates.emplace_back(replica_file(cache_, identity), Candidate::EarlierLayout);
            candidates.emplace_back(replica_file(cache_ / "smb", identity),
                                    Candidate::EarlierLayout);
            for (const auto& orphan : *orphans) {
                candidates.emplace_back(replica_file(orphan, identity), Candidate::Compared);
            }
            // The section's other possible folders: the notebook's own (a copy set aside since
            // its last open), the folder of its path set aside, and every other folder below the
            // notebook's location (a copy set aside under another path, a nested notebook).
            if (section->duplicate) {
                candidates.emplace_back(replica_file(home, identity), Candidate::Compared);
            } else {
                candidates.emplace_back(
                    replica_file(location::folder(cache_, place + "/" + section->path), identity),
                    Candidate::Compared);
            }
            for (const auto& lower : *below) {
                candidates.emplace_back(replica_file(lower.folder, identity), Candidate::Compared);
            }
            for (const auto& set_aside_cache : aside) {
                candidates.emplace_back(set_aside_cache, Candidate::Compared);
            }
            auto adoption =
                adopt_missing(target, section->identity, candidates, live,
                              [&]() -> std::optional<Stamp> {
                                  auto file = storage_->stamp(section->path);
                                  return file ? std::optional<Stamp>(std::move(*file))
                                              : std::nullopt;
                              });
            if (!adoption) return std::unexpected(std::move(adoption.error()));
            for (const auto& passed : adoption->passed) {
                // Edits queued for this very file elsewhere: kept there, and said so.
                kept_.push_back(Kept{section->path, passed.path, passed.edits, Kept::Why::Competing});
            }
            if (const auto& from = adoption->from) {
                std::erase(aside, *from);
                std::erase_if(kept_, [&](const Kept& kept) { return kept.path == *from; });
            }
        }
    }
    return {};
}

void Notebook::report_unclaimed(const std::map<Identity, std::string>& paths) {
    const std::string place = storage_->location();
    std::set<fs::path> folders{location::folder(cache_, place)};
    std::set<fs::path> live;
    // Every file present as a section, readable or not: a protected section's cache is its own.
    std::set<Identity> files;
    // The sections by file whose cache is known: another cache of that file with edits holds
    // edits the section does not see (a copy kept when another window's cache took its place).
    std::map<Identity, std::string> used;
    for (const auto* section : root_.all_sections()) {
        files.insert(section->identity);
        const fs::path folder = location::folder(cache_, replica_location(place, *section));
        folders.insert(folder);
        if (auto identity = cache_identity(*section)) {
            live.insert(replica_file(folder, *identity));
            used.emplace(section->identity, section->path);
        }
    }
    // Damaged section files, by the file identity their header still names, and by path.
    std::map<Identity, std::string> damaged;
    std::set<std::string> damaged_paths;
    for (const auto* folder : root_.all_folders()) {
        for (const auto& entry : folder->unavailable) {
            if (entry.folder || entry.cause.kind != discover::UnavailableCause::Kind::Damaged) {
                continue;
            }
            damaged_paths.insert(entry.path);
            auto stamp = storage_->stamp(entry.path);
            if (!stamp) continue;
            Identity file{};
            std::copy_n(stamp->header.begin() + 16, file.size(), file.begin());
            damaged.emplace(file, entry.path);
        }
    }
    std::set<fs::path> reported;
    for (const auto& kept : kept_) reported.insert(kept.path);
    for (const auto& folder : folders) {
        auto entries = os::list_folder(folder, 100'000);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (entry.type != os::EntryType::File || !location::is_cache_name(entry.name)) continue;
            const fs::path path = folder / entry.name;
            if (live.contains(path) || reported.contains(path)) continue;
            const auto looked = look(path);
            if (looked.busy || !looked.base || looked.edits == 0) continue;
            Identity file{};
            std::copy_n(looked.base->header.begin() + 16, file.size(), file.begin());
            // Where the section of this cache's document was at the last listing.
            std::string section;
            if (auto document = identity_named(path.stem().string())) {
                if (const auto found = paths.find(*document); found != paths.end()) {
                    section = found->second;
                }
            }
            auto broken = damaged.find(file);
            std::string at = broken != damaged.end() ? broken->second : std::string();
            if (at.empty() && damaged_paths.contains(section)) at = section;
            if (!at.empty()) {
                kept_.push_back(Kept{at, path, looked.edits, Kept::Why::Damaged});
                continue;
            }
            if (files.contains(file)) {
                if (const auto user = used.find(file); user != used.end()) {
                    kept_.push_back(Kept{user->second, path, looked.edits, Kept::Why::Competing});
                }
                continue;
            }
            if (section.empty()) {
                if (const auto known = unclaimed_at_.find(path); known != unclaimed_at_.end()) {
                    section = known->second;
                }
            }
            if (!section.empty()) unclaimed_at_[path] = section;
            kept_.push_back(Kept{section, path, looked.edits, Kept::Why::Unclaimed});
        }
    }
}

Error Notebook::not_a_section(std::string_view path) const {
    for (const auto* folder : root_.all_folders()) {
        for (const auto& entry : folder->unavailable) {
            if (entry.path != path) continue;
            using Cause = discover::UnavailableCause::Kind;
            if (entry.cause.kind == Cause::Damaged) {
                const bool recoverable =
                    std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
                        return k.why == Kept::Why::Damaged && k.section == path;
                    });
                if (recoverable) return Error::io(Sentence::RecoverableDamage);
                return Error::io(io_kind(Sentence::SectionDamaged),
                                 std::string(text(Sentence::SectionDamaged)) + ": " + entry.reason);
            }
            const IoKind kind = entry.cause.kind == Cause::Busy          ? IoKind::WouldBlock
                                : entry.cause.kind == Cause::Unsupported ? IoKind::Unsupported
                                : entry.cause.kind == Cause::Copy        ? IoKind::AlreadyExists
                                                                         : IoKind::NotFound;
            return Error::io(kind, entry.reason);
        }
    }
    // A file removed with edits waiting: its cache still has them to give back.
    const bool kept = std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
        return k.why == Kept::Why::Unclaimed && k.section == path;
    });
    return Error::io(kept ? Sentence::RecoverableLoss : Sentence::NoSuchSection);
}

Result<std::string> Notebook::recover(std::string_view path) {
    // A damaged file's cache, else that of a file removed or replaced with edits waiting, else a
    // copy kept beside the section's own cache.
    auto kept = kept_.end();
    for (const auto why : {Kept::Why::Damaged, Kept::Why::Unclaimed, Kept::Why::Competing}) {
        if (kept != kept_.end()) break;
        kept = std::find_if(kept_.begin(), kept_.end(),
                            [&](const Kept& k) { return k.why == why && k.section == path; });
    }
    if (kept == kept_.end()) return std::unexpected(not_a_section(path));
    const fs::path from = kept->path;
    const bool competing = kept->why == Kept::Why::Competing;
    std::vector<std::uint8_t> image;
    {
        auto opened = notebook::closed(from);
        if (!opened) return std::unexpected(std::move(opened.error()));
        auto base = images::base(*opened);
        if (!base) return std::unexpected(std::move(base.error()));
        image = std::move(*base);
    }
    // Only a base that reads whole is offered back.
    {
        auto file = onestore::section::ReadOnly::parse(image);
        if (!file) return std::unexpected(Error::document(file.error()));
        if (auto valid = file->validate(); !valid) {
            return std::unexpected(Error::document(valid.error()));
        }
    }
    const std::string_view name = discover::last_component(path);
    const std::string folder(path.substr(0, path.size() - name.size()));
    const std::string stem(name.substr(0, name.size() - std::min<std::size_t>(4, name.size())));
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = folder + stem + " (recovered" +
                                      (n == 1 ? std::string() : " " + std::to_string(n)) + ").one";
        if (storage_->exists(candidate)) continue;
        auto created = storage_->create(candidate, image);
        if (!created) {
            const IoError* io = created.error().io_error();
            if (io != nullptr && io->kind == IoKind::AlreadyExists) continue;
            return std::unexpected(std::move(created.error()));
        }
        RETURN_IF_ERROR(refresh());
        if (competing) {
            if (auto served = serve_copy(candidate, from); !served) {
                return std::unexpected(std::move(served.error()));
            }
        }
        return candidate;
    }
    return std::unexpected(Error::io(Sentence::NoFreeName));
}

// The section keeps its own cache: the copy kept beside it moves to where the recovered file
// (set aside as a second file of that section) looks for its cache. A copy that cannot be served
// is taken away again, so that no recovered file stands without the edits it was made for.
Result<void> Notebook::serve_copy(const std::string& copy, const fs::path& cache) {
    const auto withdrawn = [&](Error error) -> Result<void> {
        static_cast<void>(storage_->delete_(copy));
        static_cast<void>(refresh());
        return std::unexpected(std::move(error));
    };
    auto target = replica_path(copy);
    if (!target) return withdrawn(std::move(target.error()));
    if (auto moved = location::adopt(cache, *target); !moved) {
        return withdrawn(Error::io(moved.error()));
    }
    RETURN_IF_ERROR(refresh());
    return {};
}

Result<const discover::Section*> Notebook::section_path(std::string_view path) const {
    for (const auto* section : root_.all_sections()) {
        if (section->path == path) return section;
    }
    return std::unexpected(not_a_section(path));
}

fs::path Notebook::replica_folder(const discover::Section& section) const {
    const std::string place = storage_->location();
    if (!section.duplicate) return location::folder(cache_, place);
    const std::string aside = replica_location(place, section);
    if (auto folder = location::claimed(cache_, aside)) return *folder;
    return location::folder(cache_, aside);
}

Result<fs::path> Notebook::replica_path(std::string_view path) const {
    ASSIGN_OR_RETURN(auto section, section_path(path));
    const fs::path folder = replica_folder(*section);
    if (auto identity = cache_identity(*section)) return replica_file(folder, *identity);
    ASSIGN_OR_RETURN(auto bytes, storage_->read((section)->path));
    auto file = onestore::section::ReadOnly::parse(std::move(bytes));
    if (!file) return std::unexpected(Error::document(file.error()));
    auto identity = file->identity();
    if (!identity) return std::unexpected(Error::document(identity.error()));
    return replica_file(folder, *identity);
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
    // Only a saving: without a listing every cache is looked at again, and a failed replace leaves
    // the listing as it was.
    static_cast<void>(os::replace_file(listing_path_, discover::write_cache(listing_)));
}

Result<std::vector<Change>> Notebook::refresh() {
    const auto before = files_by_document(listing_);
    const auto paths = paths_by_document(listing_);
    ASSIGN_OR_RETURN(auto root, storage_->discover(listing_, limits()));
    auto found = changes(root_, root);
    root_ = std::move(root);
    // A copy no longer set aside now has the notebook's place, which may hold another file's
    // cache: the caches are put right before any section opens one. The listing, which vouches
    // for the caches it names, is kept only then.
    RETURN_IF_ERROR(place_caches(before));
    report_unclaimed(paths);
    keep_listing();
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
            if (!location::is_cache_name(entry.name)) continue;
            const fs::path path = folder / entry.name;
            if (live.contains(path)) continue;
            auto opened = notebook::closed(path);
            if (!opened) continue;
            auto peeked = notebook::peek(*opened);
            if (!peeked) continue;
            if (!onestore::store::Header::parse(peeked->stamp.header)) continue;
            const auto& header = peeked->stamp.header;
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
        { auto gone = std::move(superseded.cache); }
        // Tidying only: a spent cache left behind is looked at again next time.
        if (edits == 0) static_cast<void>(remove_replica(path));
    }
}

Result<Renamed> Notebook::rename_folder(std::string_view name) {
    const std::string old_location = storage_->location();
    // Tables of contents must be free too, not only sections.
    ASSIGN_OR_RETURN(auto renamed, storage_->rename_root(name, files()));
    auto left = location::moved(cache_, old_location, renamed);
    if (!left) return std::unexpected(Error::io(left.error()));
    // The caches went with the notebook: a listing left at the old place names none there.
    static_cast<void>(os::remove_file(listing_path_));
    listing_path_ = session::listing(cache_, renamed);
    keep_listing();
    return Renamed{std::move(renamed), std::move(*left)};
}

}  // namespace notebook::session
