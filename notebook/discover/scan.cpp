/*
 * Walks a notebook's folder tree depth first and builds the matching tree of folders, sections and
 * entries that cannot be opened. Each level lists its folder, puts stray ".old" copies back,
 * filters and sorts the names, then recurses into subfolders and passes each notebook file through
 * a read step and a record step. Ordering and claims come last, once the level's sections and
 * subfolders are known, and a second listing then confirms that the folder held still. The entry
 * budget, the claims and the new cache are shared by reference through the whole recursion, while
 * the old cache is only read. After the root returns, the collected claims are used to set entries
 * aside.
 */
#include "notebook/discover/scan.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "base/result/try.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/discover/set_aside.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace notebook::discover {

namespace os = base::os;

namespace {

constexpr std::string_view NOT_DOWNLOADED = "Not downloaded to this device yet";
constexpr std::string_view OTHER_PACKAGING =
    "The file is in a packaging this program does not read (the one servers hand out)";

// {638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}: the format GUID of the alternative packaging, at
// header offset 48.
constexpr std::array<std::uint8_t, 16> ALTERNATIVE_PACKAGING = {
    0x2F, 0xE9, 0x8D, 0x63, 0xD4, 0xA6, 0xC1, 0x4B, 0x9A, 0x36, 0xB3, 0xFC, 0x25, 0x11, 0xA5, 0xB7};
constexpr std::size_t FORMAT_AT = 48;
constexpr std::size_t FILE_AT = 16;

// The file identity of a file in the alternative packaging: its header names the file as a
// revision store's does, so a table of contents that lists it still finds it.
std::optional<Identity> other_packaging(std::span<const std::uint8_t> bytes,
                                        const onestore::store::Error& refusal) {
    if (refusal.kind != onestore::store::FormatKind::UnrecognizedFormat) return std::nullopt;
    // A file shorter than 48 + 16 = 64 bytes cannot hold the whole GUID. The same check covers the
    // identity copied from offset 16 below, since that part lies before the GUID.
    if (bytes.size() < FORMAT_AT + ALTERNATIVE_PACKAGING.size()) return std::nullopt;
    if (!std::equal(ALTERNATIVE_PACKAGING.begin(), ALTERNATIVE_PACKAGING.end(),
                    bytes.begin() + FORMAT_AT)) {
        return std::nullopt;
    }
    Identity identity{};
    std::copy_n(bytes.begin() + FILE_AT, identity.size(), identity.begin());
    return identity;
}
constexpr std::string_view TABLE_NAME = "Open Notebook.onetoc2";
// A file that another program holds is read again after this, three times at most.
constexpr auto BUSY_WAIT = std::chrono::milliseconds(250);
constexpr int BUSY_RETRIES = 3;

// Folds ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal takes no end for `b` and would
    // read past it if `b` were shorter.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool section_name(std::string_view name) {
    return ends_with_ascii(name, ".one");
}
bool table_name(std::string_view name) {
    return ends_with_ascii(name, ".onetoc2");
}

// Names no scan looks at: Office's lock files ("~$"), and hidden names that are no notebook
// file: hidden folders, AppleDouble files ("._") and anything not ending in ".one" or
// ".onetoc2". A section may well start with a dot (".NET.one").
bool ignored(const Entry& entry) {
    const std::string_view name = entry.name;
    if (name.starts_with("~$")) return true;
    if (!name.starts_with(".")) return false;
    // The folder test comes first, so a hidden folder goes even when its name ends in ".one". For
    // files, ".NET.one" passes all three tests and is kept, "._a.one" falls to the second and
    // ".profile" to the third.
    return entry.kind == EntryKind::Folder || name.starts_with("._") ||
           (!section_name(name) && !table_name(name));
}

// Both listings of a folder go through here, so they can be compared position by position at the
// end of the scan, whatever order the source gave them in.
std::vector<Entry> kept_sorted(std::vector<Entry> entries) {
    std::erase_if(entries, ignored);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Looks at the raw errno value and not at the error's kind. A match lets read_file fall back on
// the record of the previous discovery instead of reporting the file.
bool network(const os::Error& error) {
    switch (error.code) {
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ECONNABORTED:
        case ENOTCONN:
        case ENETDOWN:
        case EPIPE:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

// The cause under which a failure of a section file or subfolder is shown, or none when it ends
// the scan.
std::optional<UnavailableCause::Kind> recorded_cause(const Error& error) {
    if (error.kind() == Error::Kind::Document) return UnavailableCause::Kind::Damaged;
    const auto* io = error.io_error();
    if (error.kind() != Error::Kind::Io || io == nullptr) return std::nullopt;
    switch (io->kind) {
        case os::Kind::NotFound:
        case os::Kind::PermissionDenied:
            return UnavailableCause::Kind::Inaccessible;
        case os::Kind::WouldBlock:
        case os::Kind::ResourceBusy:
            return UnavailableCause::Kind::Busy;
        case os::Kind::InvalidData:
        case os::Kind::FileTooLarge:
            return UnavailableCause::Kind::Damaged;
        default:
            return std::nullopt;
    }
}

// What a file became after its read, for the folder to record.
struct FileOutcome {
    // The file error (recorded or passed on by the error rules), or none.
    std::optional<Error> error;
    // The held value and file identity, when the file is usable.
    std::optional<Held> held;
    // Filled from the cache or from the parsed header once the file kind has been accepted. It
    // stays zeroed when the outcome is an error, skipped or the other packaging, and record does
    // not use it then.
    Identity identity{};
    // A section whose store held no readable content.
    std::optional<onestore::store::Error> unreadable;
    // Nothing to record (a placeholder table of contents).
    bool skipped = false;
    // A file in the packaging servers hand out, with its file identity: shown as unsupported.
    std::optional<Identity> other_packaging;
};

// The scan of one folder, good for a single run(), which moves the result out. It keeps references
// to its constructor's arguments, so they must outlive it. Only the depth is its own copy.
class FolderScan {
  public:
    FolderScan(Source& source, std::string_view path, const Limits& limits, std::uint64_t depth,
               std::uint64_t& budget, Claims& claims, const Cache& old, Cache& fresh)
        : source_(source),
          limits_(limits),
          depth_(depth),
          budget_(budget),
          claims_(claims),
          old_(old),
          fresh_(fresh) {
        folder_.path = std::string(path);
    }

    [[nodiscard]] std::expected<Folder, Error> run();

  private:
    [[nodiscard]] std::expected<std::vector<Entry>, Error> first_listing();
    [[nodiscard]] std::expected<void, Error> restore_old_copies(std::vector<Entry>& entries);
    [[nodiscard]] std::expected<void, Error> take(const Entry& entry, bool table);
    [[nodiscard]] std::expected<FileOutcome, Error> read_file(const Entry& entry,
                                                              const std::string& path, bool table);
    FileOutcome from_cache(const std::string& path, const Read& read);
    [[nodiscard]] std::expected<void, Error> record(const Entry& entry, const std::string& path,
                                                    bool table, FileOutcome outcome);
    void unavailable(std::string path, std::string reason, UnavailableCause::Kind cause,
                     bool folder) {
        folder_.unavailable.push_back(
            Unavailable{std::move(path), std::move(reason), UnavailableCause{cause, {}}, folder});
    }
    void order_and_claim();
    // Gives the modification time stored with the file's record in the new cache, or 0 when there
    // is none, as for a section whose content could not be read. The record must therefore be in
    // place before claims are made.
    std::uint64_t modified_of(const std::string& path) const {
        const auto read = fresh_.reads.find(path);
        return read == fresh_.reads.end() ? 0 : read->second.listed.modified;
    }
    bool listed(const Identity& identity, std::string_view path) const;

    Source& source_;
    const Limits& limits_;
    std::uint64_t depth_;
    // Entries the whole scan may still list. Being a reference, it carries what a subfolder used
    // up over to the folders after it.
    std::uint64_t& budget_;
    Claims& claims_;
    const Cache& old_;
    Cache& fresh_;
    Folder folder_;
    // The first listing, filtered and sorted. run() keeps pointers into it and compares it with
    // the second listing, so it must not change once it is set.
    std::vector<Entry> listing_;
    // The identities of this folder's files in the other packaging.
    std::set<Identity> unsupported_;
};

std::expected<std::vector<Entry>, Error> FolderScan::first_listing() {
    auto listed = source_.entries(folder_.path, budget_);
    if (!listed) return std::unexpected(Error::io(folder_.path, listed.error()));
    // Checked before the subtraction because the budget is unsigned: taking 10 entries from a
    // budget of 5 would wrap round to a huge number.
    if (budget_ < listed->size()) return std::unexpected(Error::limit(folder_.path));
    budget_ -= listed->size();
    return std::move(*listed);
}

// After a supersede that ended uncertain, or a crash between its two renames, "X.one.old" can be
// the only copy of a section: it goes back to its own name when that name is free, or is shown.
std::expected<void, Error> FolderScan::restore_old_copies(std::vector<Entry>& entries) {
    std::set<std::string_view> names;
    // The views point into `entries`, so the vector must stay as it is until the search for
    // orphans is over. It is replaced only at the end.
    for (const auto& entry : entries) names.insert(entry.name);
    std::vector<std::pair<std::string, std::string>> orphans;
    for (const auto& entry : entries) {
        if (entry.kind != EntryKind::File || !ends_with_ascii(entry.name, ".old")) continue;
        // Cuts the four characters of ".old": "X.one.old" gives "X.one". The stem must itself be a
        // section or table name, so "notes.txt.old" is left alone.
        const auto stem = std::string_view(entry.name).substr(0, entry.name.size() - 4);
        if (!section_name(stem) && !table_name(stem)) continue;
        if (names.contains(stem)) continue;
        orphans.emplace_back(entry.name, std::string(stem));
    }
    if (orphans.empty()) return {};
    bool moved = false;
    for (const auto& [old_name, name] : orphans) {
        const auto from = child_path(folder_.path, old_name);
        if (source_.restore(from, child_path(folder_.path, name))) {
            moved = true;
        } else {
            // The ".old" name is neither a section nor a table name, so the main loop passes over
            // it without a word. This entry is the only sign of the copy in the result.
            unavailable(from,
                        "Only the copy \xE2\x80\x9C" + old_name + "\xE2\x80\x9D of \xE2\x80\x9C" +
                            name + "\xE2\x80\x9D is left; it could not take its name back",
                        UnavailableCause::Kind::Unsupported, false);
        }
    }
    if (!moved) return {};
    // The folder changed under our own hand: list it again, charging the budget once.
    budget_ += entries.size();
    ASSIGN_OR_RETURN(auto again, first_listing());
    entries = std::move(again);
    return {};
}

// Steps run in a fixed order: restoring old copies comes before the listing is kept, or the
// restored names would be missed and the final comparison would see a change. Any error returned
// here ends this folder, and the caller decides whether it ends more than that.
std::expected<Folder, Error> FolderScan::run() {
    const auto& path = folder_.path;
    // The deepest allowed level is still listed: with a limit of 64, depth 64 passes and depth 65
    // is refused before its folder is touched.
    if (limits_.max_depth < depth_) return std::unexpected(Error::limit(path));
    ASSIGN_OR_RETURN(auto listed, first_listing());
    RETURN_IF_ERROR(restore_old_copies(listed));
    listing_ = kept_sorted(std::move(listed));

    // Names must be unique and usable as path components. A listing cannot repeat a name, so a
    // repeat is a broken source and ends the scan; a name that no path can hold (a backslash on a
    // POSIX disk, say) is only shown.
    std::vector<const Entry*> usable;
    for (std::size_t i = 0; i < listing_.size(); ++i) {
        const auto& entry = listing_[i];
        if (i > 0 && listing_[i - 1].name == entry.name) {
            return std::unexpected(Error::entry(child_path(path, entry.name)));
        }
        if (!component(entry.name)) {
            // Only entries that would have mattered are shown. A stray file of another type with
            // an unusable name is dropped silently, as it would be under a usable name.
            const bool notebook_file = entry.kind == EntryKind::Folder ||
                                       section_name(entry.name) || table_name(entry.name);
            if (notebook_file) {
                const auto child = child_path(path, entry.name);
                unavailable(child, Error::entry(child).to_string(),
                            UnavailableCause::Kind::Unsupported, entry.kind == EntryKind::Folder);
            }
            continue;
        }
        usable.push_back(&entry);
    }

    // The folder's table of contents is "Open Notebook.onetoc2" when present, else the first in
    // name order; any other (a sync client's conflict copy) is shown, never read.
    const Entry* table = nullptr;
    for (const auto* entry : usable) {
        if (entry->kind == EntryKind::Folder || entry->kind == EntryKind::Link) continue;
        if (!table_name(entry->name)) continue;
        // Sorted order makes the first match the fallback, and the preferred name replaces it
        // whenever it turns up: with "A.onetoc2" and "Open Notebook.onetoc2", the first is chosen
        // and then gives way. The preferred name is matched exactly, case included.
        if (table == nullptr || entry->name == TABLE_NAME) table = entry;
    }

    for (const auto* entry : usable) {
        const auto child = child_path(path, entry->name);
        if (entry->kind == EntryKind::Folder) {
            // Such a folder is neither entered nor shown, though its own entry has been charged to
            // the budget.
            if (ends_with_ascii(entry->name, "_onefiles")) continue;
            // The subfolder finishes completely, its own claims included, before this folder goes
            // on. If it fails and is only recorded, the budget it used is not given back.
            auto sub = scan(source_, child, limits_, depth_ + 1, budget_, claims_, old_, fresh_);
            if (sub) {
                folder_.folders.push_back(std::move(*sub));
                continue;
            }
            const auto cause = recorded_cause(sub.error());
            if (!cause) return std::unexpected(sub.error());
            unavailable(child, sub.error().to_string(), *cause, true);
            continue;
        }
        const bool is_section = section_name(entry->name);
        const bool is_table = !is_section && table_name(entry->name);
        if (!is_section && !is_table) continue;
        if (entry->kind == EntryKind::Link) {
            // A linked notebook file is not followed: what it names may change under the link.
            unavailable(child, Error::entry(child).to_string(), UnavailableCause::Kind::Unsupported,
                        false);
            continue;
        }
        if (is_table && entry != table) {
            unavailable(child, Error::entry(child).to_string(), UnavailableCause::Kind::Unsupported,
                        false);
            continue;
        }
        // A failure returned here ends the folder. One that concerns a single section has already
        // been turned into an entry in the folder by record.
        RETURN_IF_ERROR(take(*entry, is_table));
    }

    order_and_claim();

    // Capped by the overall limit and not charged to the budget, so checking a folder does not use
    // up entries that later folders need.
    auto again = source_.entries(path, limits_.max_entries);
    if (!again) return std::unexpected(Error::io(path, again.error()));
    const auto second = kept_sorted(std::move(*again));
    // Sizes and times are left out on purpose of the comparison: a section saved during the scan
    // does not end it, but an entry added, removed, renamed or changed in kind does.
    const bool same = std::equal(
        listing_.begin(), listing_.end(), second.begin(), second.end(),
        [](const Entry& a, const Entry& b) { return a.name == b.name && a.kind == b.kind; });
    if (!same) return std::unexpected(Error::changed(path));
    // The move is needed because folder_ is a member and would otherwise be copied with its whole
    // subtree. `path` refers into it and must not be used afterwards.
    return std::move(folder_);
}

// Two kinds of failure pass through here. An error returned by read_file ends the folder outright,
// while one placed in the outcome goes to record, which weighs it by file type and cause.
std::expected<void, Error> FolderScan::take(const Entry& entry, bool table) {
    const auto path = child_path(folder_.path, entry.name);
    ASSIGN_OR_RETURN(auto outcome, read_file(entry, path, table));
    return record(entry, path, table, std::move(outcome));
}

// Requires a record that has a file identity, which both callers check first. The record is
// carried over to the new cache as it stands, or the next discovery would not find it.
FileOutcome FolderScan::from_cache(const std::string& path, const Read& read) {
    fresh_.reads.insert_or_assign(path, read);
    FileOutcome outcome;
    outcome.held = read.held;
    outcome.identity = *read.file_id();
    return outcome;
}

std::expected<FileOutcome, Error> FolderScan::read_file(const Entry& entry, const std::string& path,
                                                        bool table) {
    const auto cached = old_.reads.find(path);
    const Read* before = cached == old_.reads.end() ? nullptr : &cached->second;
    // A record without a file identity counts as no record at all: it allows no reuse, no copy and
    // no fallback when the network fails.
    const auto before_id = before ? before->file_id() : std::nullopt;
    // For an ordinary file both size and time must match. A placeholder is taken from the cache
    // whatever its size and time say, and without a record it is skipped, so a placeholder is
    // never read.
    const bool unchanged =
        before_id &&
        (entry.kind == EntryKind::Placeholder ||
         (before->listed.size == entry.size && before->listed.modified == entry.modified));
    if (entry.kind == EntryKind::Placeholder && !unchanged) {
        FileOutcome outcome;
        outcome.skipped = true;
        // A section is reported as not downloaded, but a table of contents is passed over
        // silently. The folder then has no table, and its entries fall back to path order.
        if (!table)
            unavailable(path, std::string(NOT_DOWNLOADED), UnavailableCause::Kind::NotDownloaded,
                        false);
        return outcome;
    }
    if (unchanged) return from_cache(path, *before);

    std::optional<std::vector<std::uint8_t>> bytes;
    bool copied = false;
    if (before_id) {
        // Tried only when an earlier record gives the identity to ask for. If the source has no
        // such copy, `bytes` stays empty and the file is read in the usual way.
        bytes = source_.copy(path, *before_id);
        copied = bytes.has_value();
    }
    if (!bytes) {
        auto got = source_.read(path, limits_.max_bytes);
        // One read plus up to three more, so a file that stays busy blocks the thread for about 3
        // × 250 = 750 ms. Any other error leaves the loop at once.
        for (int retry = 0; !got && retry < BUSY_RETRIES; ++retry) {
            const auto kind = got.error().kind;
            if (kind != os::Kind::WouldBlock && kind != os::Kind::ResourceBusy) break;
            std::this_thread::sleep_for(BUSY_WAIT);
            got = source_.read(path, limits_.max_bytes);
        }
        if (!got) {
            // Out of reach on the network: what the file held last time still stands.
            if (network(got.error()) && before_id) return from_cache(path, *before);
            FileOutcome outcome;
            outcome.error = Error::io(path, got.error());
            return outcome;
        }
        bytes = std::move(*got);
    }
    // Bytes from source_.copy have not been through the read's size cap, so the limit is checked
    // here for both routes. Going over it ends the folder instead of marking the one file.
    if (bytes->size() > limits_.max_bytes) return std::unexpected(Error::limit(path));

    // The length and the header must be taken before the bytes are moved into the image on the
    // next lines.
    const auto length = bytes->size();
    auto header = header_text(*bytes);
    auto image = onestore::store::make_image(std::move(*bytes));
    auto file = onestore::section::ReadOnly::parse(image);
    FileOutcome outcome;
    if (!file) {
        outcome.other_packaging = other_packaging(*image, file.error());
        if (!outcome.other_packaging) outcome.error = Error::document(path, file.error());
        return outcome;
    }
    const auto expected_kind =
        table ? onestore::store::FileKind::TableOfContents : onestore::store::FileKind::Section;
    // The header must agree with the extension: a table of contents renamed to "X.one" is refused
    // here, as is a file with checksum mismatches. For a section this is shown as damage, for a
    // table it ends the folder.
    if (file->header().kind != expected_kind || !file->mismatches().empty()) {
        outcome.error = Error::document(
            path,
            onestore::store::Error{onestore::store::EditKind::UnexpectedFileKindOrChecksum, 0});
        return outcome;
    }
    // Set before the content is examined, so a section with unreadable content still has its
    // identity for ordering and claims.
    outcome.identity = file->header().file;
    auto found = held(*file, table);
    if (!found) {
        if (table) return std::unexpected(Error::document(path, found.error()));
        // Unreadable sections keep no record, so the next discovery reads them again.
        outcome.unreadable = found.error();
        return outcome;
    }
    // Bytes are kept only for readable sections, not for locked ones or tables, and not when they
    // came from source_.copy.
    const bool keep_bytes = std::holds_alternative<Held::Section>(found->value) && !copied;
    // Copies the held value, because the original is moved into the outcome below and record then
    // takes it apart.
    fresh_.reads.insert_or_assign(
        path, Read{Listed{entry.size, entry.modified}, std::move(header), length, *found});
    if (keep_bytes) {
        const auto kept = std::accumulate(
            fresh_.contents.begin(), fresh_.contents.end(), std::uint64_t{0},
            [](std::uint64_t sum, const auto& item) { return sum + item.second.size(); });
        // A section that does not fit is passed over, but a smaller one later may still fit. With
        // 67,108,864 allowed and 60,000,000 kept, a file of 10,000,000 is left out and one of
        // 5,000,000 is kept.
        if (kept + length <= limits_.max_kept) fresh_.contents.insert_or_assign(path, *image);
    }
    outcome.held = std::move(*found);
    return outcome;
}

// Sorts the outcome into the folder. The order of the tests matters: `held` is read only after the
// skipped, other packaging, error and unreadable cases have returned, since it is empty in all of
// them.
std::expected<void, Error> FolderScan::record(const Entry& entry, const std::string& path,
                                              bool table, FileOutcome outcome) {
    if (outcome.skipped) return {};
    if (outcome.other_packaging) {
        // Not damage: a file this program cannot read, which still answers to its identity.
        unavailable(path, std::string(OTHER_PACKAGING), UnavailableCause::Kind::Unsupported, false);
        unsupported_.insert(*outcome.other_packaging);
        return {};
    }
    if (outcome.error) {
        // A table of contents that fails is not recorded against itself but ends the folder. The
        // parent may then show the folder as unavailable; at the root the discovery fails.
        if (table) return std::unexpected(std::move(*outcome.error));
        const auto cause = recorded_cause(*outcome.error);
        if (!cause) return std::unexpected(std::move(*outcome.error));
        unavailable(path, outcome.error->to_string(), *cause, false);
        return {};
    }
    if (outcome.unreadable) {
        folder_.sections.push_back(
            Section{path, Section::Unreadable{*outcome.unreadable}, outcome.identity, false});
        return {};
    }
    auto& value = outcome.held->value;
    if (auto* section = std::get_if<Held::Section>(&value)) {
        folder_.sections.push_back(Section{
            path, Section::Readable{std::move(section->name), section->color, section->document},
            outcome.identity, false});
    } else if (std::holds_alternative<Held::Locked>(value)) {
        folder_.sections.push_back(Section{path, Section::Locked{}, outcome.identity, false});
    } else {
        auto& toc = std::get<Held::Toc>(value);
        folder_.toc = entry.name;
        folder_.unresolved = std::move(toc.unresolved);
        folder_.color = toc.color;
        folder_.identity = outcome.identity;
    }
    return {};
}

// True only when one reference matches both the identity and the file name, so a copy under
// another name shares the identity but is not listed. It must run before order_and_claim removes
// the resolved references.
bool FolderScan::listed(const Identity& identity, std::string_view path) const {
    if (!folder_.toc) return false;
    const auto name = last_component(path);
    return std::any_of(folder_.unresolved.begin(), folder_.unresolved.end(),
                       [&](const TocReference& reference) {
                           return reference.file == identity && reference.filename &&
                                  equal_ignoring_case(*reference.filename, name);
                       });
}

// Runs once per folder, after all entries are recorded. Positions and claims both read the table's
// full reference list, so the references found present are removed only at the very end.
void FolderScan::order_and_claim() {
    // Position in the table of contents; what it does not name follows in path order.
    std::map<Identity, std::uint32_t> positions;
    if (folder_.toc) {
        for (const auto& reference : folder_.unresolved) {
            // If the table names an identity twice, the last reference decides its position.
            positions.insert_or_assign(reference.file, reference.order);
        }
    }
    using Key = std::tuple<bool, std::uint32_t, std::string_view>;
    // False sorts before true, so listed entries come first by position, then the rest by path.
    // With "b.one" at 2, "c.one" at 1 and "a.one" unlisted, the result is c, b, a.
    const auto key = [&](const std::optional<Identity>& identity, std::string_view path) -> Key {
        const auto found = identity ? positions.find(*identity) : positions.end();
        if (found == positions.end()) return {true, 0, path};
        return {false, found->second, path};
    };
    // A folder is known by the identity of its table of contents. Without a table it has none and
    // sorts among the unlisted entries.
    const auto folder_identity = [](const Folder& f) -> std::optional<Identity> {
        return f.toc ? std::optional(f.identity) : std::nullopt;
    };
    std::stable_sort(folder_.sections.begin(), folder_.sections.end(),
                     [&](const Section& a, const Section& b) {
                         return key(a.identity, a.path) < key(b.identity, b.path);
                     });
    std::stable_sort(folder_.folders.begin(), folder_.folders.end(),
                     [&](const Folder& a, const Folder& b) {
                         return key(folder_identity(a), a.path) < key(folder_identity(b), b.path);
                     });
    std::vector<std::pair<Key, std::string>> order;
    // The keys hold views of the paths inside folder_, not of the copies beside them, so sorting
    // and moving the copies cannot break a key. The sections and folders must stay in place until
    // this is done.
    for (const auto& s : folder_.sections) order.emplace_back(key(s.identity, s.path), s.path);
    for (const auto& f : folder_.folders)
        order.emplace_back(key(folder_identity(f), f.path), f.path);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [k, path] : order) folder_.order.push_back(std::move(path));

    for (const auto& s : folder_.sections) {
        claims_[s.identity].push_back(
            Claim{s.path, modified_of(s.path), false, listed(s.identity, s.path)});
    }
    // A folder's claim is made by its parent, with the time of the folder's table of contents. The
    // root has no parent here and so makes no claim.
    for (const auto& f : folder_.folders) {
        if (!f.toc) continue;
        claims_[f.identity].push_back(Claim{f.path, modified_of(child_path(f.path, *f.toc)), true,
                                            listed(f.identity, f.path)});
    }

    // What stays unresolved names nothing present here, readable or not.
    std::set<Identity> present = unsupported_;
    for (const auto& s : folder_.sections) present.insert(s.identity);
    for (const auto& f : folder_.folders) {
        if (f.toc) present.insert(f.identity);
    }
    std::erase_if(folder_.unresolved,
                  [&](const TocReference& reference) { return present.contains(reference.file); });
}

}  // namespace

// run() calls back into this function for each subfolder with a depth one higher, so every level
// gets its own FolderScan and shares the budget, claims and caches.
std::expected<Folder, Error> scan(Source& source, std::string_view path, const Limits& limits,
                                  std::uint64_t depth, std::uint64_t& budget, Claims& claims,
                                  const Cache& old, Cache& fresh) {
    return FolderScan(source, path, limits, depth, budget, claims, old, fresh).run();
}

std::expected<Folder, Error> discover(Source& source, const Limits& limits, const Cache& old,
                                      Cache& fresh) {
    std::uint64_t budget = limits.max_entries;
    Claims claims;
    auto root = scan(source, "", limits, 0, budget, claims, old, fresh);
    if (!root) return root;
    // Waits for the complete tree because the same identity may turn up in folders far apart, and
    // a claim made late counts as much as an early one. A failed scan returns before this step.
    set_aside(*root, claims);
    return root;
}

}  // namespace notebook::discover
