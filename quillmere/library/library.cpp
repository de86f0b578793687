/*
 * Holds one open notebook, one failed notebook or one lone section file, and answers for its
 * folders, its sections and their keys. `notebook` ends in an open session or in a failure
 * sentence, never in an error; a newly opened session gets a new `Library` through `with`, which
 * shares the key map and the background sync with the old one. Keys are filed under a section's
 * identity, kept sessions under its path, so locking goes from listed sections to identities and
 * back to paths. Sessions pushed out of the kept list are handed back to be closed after its lock
 * is released.
 */
#include "quillmere/library/library.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include "base/invariant/invariant.hpp"
#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "crash-report/report/report.hpp"
#include "notebook/session/listing.hpp"
#include "base/unicode/unicode.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/library/background.hpp"
#include "quillmere/library/mount.hpp"
#include "quillmere/plain.hpp"

namespace quillmere::library {

namespace fs = std::filesystem;
namespace session = notebook::session;
namespace discover = notebook::discover;

// Copied into the options when `local_background` starts a sync, so its value at that moment
// decides whether the sync begins suspended.
std::atomic<bool> OFFLINE{false};

namespace {

constexpr std::array<std::string_view, 6> SENTENCES{
    "The section is password protected",
    "Notebooks on a share cannot be opened in this version",
    "Notebooks shared by another computer cannot be opened in this version",
    "The section is not in its notebook",
    "The section has no pages",
};

constexpr std::string_view RECYCLE_BIN = "OneNote_RecycleBin";

// Looks at the last component only, so a bin counts at whatever depth it lies, and a folder whose
// name merely contains the word does not.
bool is_recycle_bin(std::string_view folder) {
    return discover::last_component(folder) == RECYCLE_BIN;
}

}  // namespace

std::string_view text(Sentence sentence) {
    const auto index = static_cast<std::size_t>(sentence);
    quillmere_invariant(index < SENTENCES.size(), "Every library sentence has its text");
    return SENTENCES[index];
}

// Reading a key does not count as using it: only `put` and `touch` set the time. Asking whether a
// section is locked therefore does not put off its locking.
std::optional<Key> Keys::get(const Identity& section) const {
    std::lock_guard guard(lock_);
    const auto found = keys_.find(section);
    if (found == keys_.end()) return std::nullopt;
    return found->second.first;
}

// Replaces a key already held and starts its idle time afresh.
void Keys::put(const Identity& section, Key key) {
    std::lock_guard guard(lock_);
    keys_.insert_or_assign(section, std::pair{std::move(key), clock_()});
}

// Does nothing for a section without a key, so a late touch cannot bring back one that was
// forgotten.
void Keys::touch(const Identity& section) {
    std::lock_guard guard(lock_);
    if (const auto found = keys_.find(section); found != keys_.end()) {
        found->second.second = clock_();
    }
}

void Keys::forget(const Identity& section) {
    std::lock_guard guard(lock_);
    keys_.erase(section);
}

std::optional<Clock::time_point> Keys::last_use(const Identity& section) const {
    std::lock_guard guard(lock_);
    const auto found = keys_.find(section);
    if (found == keys_.end()) return std::nullopt;
    return found->second.second;
}

// `forget` runs with the map's lock held, so it must not call back into this object.
std::vector<std::string> Keys::forget_if(
    const std::vector<std::pair<std::string, Identity>>& sections, const Forget& forget) {
    std::lock_guard guard(lock_);
    return forget_held(sections, forget);
}

std::optional<std::vector<std::string>> Keys::try_forget_if(
    const std::vector<std::pair<std::string, Identity>>& sections, const Forget& forget) {
    std::unique_lock guard(lock_, std::try_to_lock);
    // No value means the lock was busy and nothing was examined; an empty list means that
    // everything was examined and nothing was forgotten.
    if (!guard.owns_lock()) return std::nullopt;
    return forget_held(sections, forget);
}

// The caller holds `lock_`. The clock is read once, so all sections are measured against the same
// moment: a key used at 10:00 and checked at 10:05 has been idle for five minutes, and one checked
// at 9:58 after the clock stepped back for zero, not minus two.
std::vector<std::string> Keys::forget_held(
    const std::vector<std::pair<std::string, Identity>>& sections, const Forget& forget) {
    std::vector<std::string> forgotten;
    const Clock::time_point now = clock_();
    for (const auto& [path, identity] : sections) {
        const auto found = keys_.find(identity);
        if (found == keys_.end()) continue;
        // A use stamped later than now (a clock stepped back) counts as no idle time.
        const Clock::duration idle = std::max(Clock::duration::zero(), now - found->second.second);
        if (!forget(path, idle)) continue;
        keys_.erase(found);
        forgotten.push_back(path);
    }
    return forgotten;
}

// Times already stored stay as the former clock gave them and are from now on compared with the
// new one.
void Keys::use_clock(std::function<Clock::time_point()> clock) {
    std::lock_guard guard(lock_);
    clock_ = std::move(clock);
}

Clock::time_point Keys::now() const {
    std::lock_guard guard(lock_);
    return clock_();
}

// The call runs with the lock held, unlike `notify_background`. Whoever replaces `call` under the
// same lock therefore waits for a running call to end and knows that the old one will not start
// afterwards; the call itself must not take this lock.
void Wake::operator()() {
    std::lock_guard guard(lock);
    if (call) call();
}

// The entry leaves the list together with its session, so the caller is its only owner and has to
// keep it again or close it.
std::optional<session::Section> Kept::take(std::string_view path) {
    std::lock_guard guard(lock_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.path == path; });
    if (found == entries_.end()) return std::nullopt;
    session::Section taken = std::move(found->session);
    entries_.erase(found);
    return taken;
}

// The list runs from the highest place, the newest, to the lowest and has one entry for a path.
// Whatever does not stay is returned, and the caller must close it.
std::vector<session::Section> Kept::put(std::string path, session::Section session,
                                        std::uint64_t place) {
    std::vector<session::Section> out;
    std::lock_guard guard(lock_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.path == path; });
    if (found != entries_.end()) {
        // With place 9 kept for this path, a session arriving with place 6 goes straight back to
        // the caller. An equal place lets the newcomer replace the kept one.
        if (found->place > place) {
            // Let go of before the one kept already: that one is the newer.
            out.push_back(std::move(session));
            return out;
        }
        out.push_back(std::move(found->session));
        entries_.erase(found);
    }
    // Goes before the first older entry: place 8 put into 9, 7, 4 makes 9, 8, 7, 4. In a full
    // list, a newcomer older than all others lands past the capacity and is handed back by the
    // loop below.
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const auto& entry) { return entry.place < place; });
    entries_.insert(at, Entry{std::move(path), place, std::move(session)});
    while (entries_.size() > CAPACITY) {
        // Oldest last: cut from the position past the capacity onwards, in list order.
        out.push_back(std::move(entries_[CAPACITY].session));
        entries_.erase(entries_.begin() + CAPACITY);
    }
    return out;
}

std::vector<session::Section> Kept::take_all() {
    std::vector<session::Section> out;
    std::lock_guard guard(lock_);
    for (auto& entry : entries_) out.push_back(std::move(entry.session));
    entries_.clear();
    return out;
}

// Sections without a signal are left out, so this list can be shorter than `paths` and does not
// match it by index. The signals are shared, so they stay usable after their section is taken.
std::vector<std::shared_ptr<notebook::sync_thread::Signal>> Kept::signals() const {
    std::vector<std::shared_ptr<notebook::sync_thread::Signal>> out;
    std::lock_guard guard(lock_);
    for (const auto& entry : entries_) {
        if (auto signal = entry.session.signal()) out.push_back(std::move(signal));
    }
    return out;
}

std::vector<std::string> Kept::paths() const {
    std::vector<std::string> out;
    std::lock_guard guard(lock_);
    for (const auto& entry : entries_) out.push_back(entry.path);
    return out;
}

// Sets no state: `notebook` and `with` do that afterwards, while `section` returns the library as
// it is, with neither a session nor a failure.
Library Library::create(std::string address, std::string name, fs::path cache) {
    // A crash report names neither the notebook nor where it lies.
    crash_report::conceal(address);
    crash_report::conceal(name);
    Library library;
    library.address_ = std::move(address);
    library.name_ = std::move(name);
    library.cache_ = std::move(cache);
    return library;
}

// Tries the address as a shared notebook, then as a share, then as a folder. Each refusal still
// gives a library with a name and a sentence, so the window has something to show.
Library Library::notebook(std::string_view typed, const fs::path& cache) {
    // Whatever form it turns out to have, a password typed into it is dropped first.
    const std::string concealed = without_password(typed);
    // A view into `concealed`, which the lambdas below use by reference; it must not outlive this
    // function.
    const std::string_view address = concealed;
    const auto named = [&](std::string fallback) {
        return display_name(cache, address).value_or(std::move(fallback));
    };
    const auto failed = [&](std::string name, std::string sentence) {
        Library library = create(std::string(address), std::move(name), cache);
        library.state_ = Failed{std::move(sentence)};
        return library;
    };
    if (address.size() >= 7 && address.starts_with("live://")) {
        return failed(named("Shared notebook"), std::string(text(Sentence::LiveLater)));
    }
    if (address.size() >= 6 && address.starts_with("smb://")) {
        if (const auto mount = Mount::from_address(address)) {
            // Kept as written back: a password typed into the address goes no further.
            const std::string kept = mount->url();
            Library library = create(kept, display_name(cache, kept).value_or(mount->name()), cache);
            library.state_ = Failed{std::string(text(Sentence::OnShareLater))};
            return library;
        }
        // Not an address of a share: perhaps a folder so named.
    }
    const fs::path folder{std::string(address)};
    const auto refuse = [&](const Error& error) {
        std::cerr << address << ": " << error.to_string() << '\n';
        return failed(named(file_name(folder)), plain(error, "notebook"));
    };
    auto canonical = base::os::canonical(folder);
    if (!canonical) return refuse(Error::io(canonical.error()));
    auto opened = session::Notebook::open(*canonical, cache);
    if (!opened) {
        Error error = Error::notebook(std::move(opened.error()));
        // A cache folder that cannot be made is not the notebook's fault: the sentence names it.
        if (io_kind(error)) {
            // Opening writes to the cache too, so an I/O error alone does not tell which side
            // failed. Making the listing's folder here is the test: if that fails, its own error
            // is reported, and if it works, the notebook gets the blame.
            const fs::path listing = session::listing(cache, canonical->string()).parent_path();
            if (auto made = base::os::create_private_folders(listing); !made) {
                std::cerr << address << ": " << error.to_string() << '\n';
                return failed(named(file_name(folder)), cache_refused(cache, made.error()));
            }
        }
        return refuse(error);
    }
    // The address stays as given, because display names are looked up under it, while the session
    // and the watcher work on the canonical folder.
    Library library = create(std::string(address), named(file_name(folder)), cache);
    // Moved to the heap before `local_background` gets a reference to it, so that moving `library`
    // later does not move the session. A sync that fails to start leaves `background_` and
    // `watch_` null, and the notebook opens all the same.
    auto shared = std::make_shared<session::Notebook>(std::move(*opened));
    Synced synced = local_background(*shared, canonical->string());
    library.background_ = std::move(synced.background);
    library.watch_ = std::move(synced.watch);
    library.state_ = std::move(shared);
    return library;
}

Library Library::section(const fs::path& path, const fs::path& cache) {
    // "/x/Work/Plan.one" is named after "/x/Work"; a bare "Plan.one" has no parent and is named
    // after itself.
    const fs::path parent = path.parent_path();
    std::string name = file_name(parent.empty() ? path : parent);
    return create(base::unicode::lossy_utf8(path.native()), std::move(name), cache);
}

// The key map is shared, not copied, so sections unlocked before stay unlocked, and a key kept
// through either library is seen by both. The list of kept sessions stays with the old library.
Library Library::with(const Library& old, session::Notebook replacement) {
    Library library = create(
        old.address_, display_name(old.cache_, old.address_).value_or(old.name_), old.cache_);
    library.keys_ = old.keys_;
    library.structure_ = old.structure_;
    library.background_ = old.background_;
    library.watch_ = old.watch_;
    // The running sync is pointed at the new replicas here, before the next line moves
    // `replacement` away.
    if (library.background_) library.background_->watch(replacement.replicas());
    library.state_ = std::make_shared<session::Notebook>(std::move(replacement));
    return library;
}

// The line break keeps pairs apart that would otherwise run together: "ab" with "c" and "a" with
// "bc" would both make "abc". This holds as long as the address has no line break of its own.
std::string Library::key(std::string_view address, std::string_view section) {
    std::string made(address);
    made += '\n';
    made += section;
    return made;
}

// Null for a failed notebook and for a lone section alike; `failure` tells the two apart.
const session::Notebook* Library::session() const {
    const auto* open = std::get_if<std::shared_ptr<session::Notebook>>(&state_);
    return open != nullptr ? open->get() : nullptr;
}

const std::string* Library::failure() const {
    const auto* failed = std::get_if<Failed>(&state_);
    return failed != nullptr ? &failed->sentence : nullptr;
}

// Breadth first, the recycle bin included: a root holding A and B, with A1 inside A, gives root,
// A, B, A1. The result serves as the queue too, and the loop goes by index because `push_back` may
// move the elements and would invalidate iterators.
std::vector<const discover::Folder*> Library::folders() const {
    std::vector<const discover::Folder*> found;
    const auto* open = session();
    if (open == nullptr) return found;
    found.push_back(&open->root());
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& child : found[i]->folders) found.push_back(&child);
    }
    return found;
}

// Searches the recycle bin too, and finds nothing for a lone section, which has no folders. The
// pointer leads into the session's tree and is good only as long as that is.
const discover::Section* Library::find(std::string_view section) const {
    for (const auto* folder : folders()) {
        for (const auto& candidate : folder->sections) {
            if (candidate.path == section) return &candidate;
        }
    }
    return nullptr;
}

namespace {

// The folder's sections in sidebar order: as its display order lists them, then any it does not.
std::vector<const discover::Section*> in_order(const discover::Folder& folder) {
    std::vector<const discover::Section*> ordered;
    // With the order C, A and the sections A, B, C, this gives C, A and the loop below adds B. A
    // listed path that no section has is skipped.
    for (const auto& path : folder.order) {
        for (const auto& section : folder.sections) {
            if (section.path == path) ordered.push_back(&section);
        }
    }
    for (const auto& section : folder.sections) {
        if (std::find(ordered.begin(), ordered.end(), &section) == ordered.end()) {
            ordered.push_back(&section);
        }
    }
    return ordered;
}

}  // namespace

// A lone section gives its one tab whatever folder is asked for; an unknown folder and a failed
// notebook give none.
std::vector<Tab> Library::tabs(std::string_view folder) const {
    if (lone()) return {Tab{address_, section_name(address_, std::nullopt), {}}};
    for (const auto* candidate : folders()) {
        if (candidate->path == folder) return library::tabs(in_order(*candidate));
    }
    return {};
}

std::optional<std::string> Library::first_section() const {
    // `tabs` returns exactly one entry for a lone section, so `back` has something to return.
    if (lone()) return tabs({}).back().path;
    const auto* open = session();
    if (open == nullptr) return std::nullopt;
    // Breadth first, never entering the recycle bin.
    std::vector<const discover::Folder*> queue{&open->root()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // A folder without tabs is not the end: its subfolders join the queue, and a folder's own
        // sections come before those of folders below it.
        const auto found = library::tabs(in_order(*queue[i]));
        if (!found.empty()) return found.front().path;
        for (const auto& child : queue[i]->folders) {
            if (!is_recycle_bin(child.path)) queue.push_back(&child);
        }
    }
    return std::nullopt;
}

// The reasons are clauses without a capital or a full stop, because `no_sections` sets them into
// its own sentence.
std::string unavailable_why(const discover::Unavailable& entry) {
    using Cause = discover::UnavailableCause::Kind;
    switch (entry.cause.kind) {
        case Cause::Inaccessible:
            return "Quillmere can't read it";
        case Cause::NotDownloaded:
            return "it isn't downloaded to this computer yet";
        case Cause::Busy:
            return "another program is using it";
        case Cause::Damaged:
            return "it's damaged or isn't a OneNote section";
        case Cause::Copy:
        case Cause::Unsupported:
            break;
    }
    return "Quillmere can't open this kind of file";
}

std::string missing_file(std::string_view path) {
    return "Quillmere can't find the section file \u201C" + std::string(path) + "\u201D.";
}

std::string cache_refused(const fs::path& cache, const base::os::Error& error) {
    std::string why;
    switch (kind_of(error)) {
        case IoKind::PermissionDenied:
            why = "you don't have permission to write there";
            break;
        case IoKind::ReadOnlyFilesystem:
            why = "its disk is read-only";
            break;
        case IoKind::StorageFull:
        case IoKind::QuotaExceeded:
            why = "its disk is full";
            break;
        case IoKind::NotADirectory:
        // A file in the way can show up as either error, depending on whether it stands midway
        // along the path or at its end.
        case IoKind::AlreadyExists:
            why = "a file stands where a folder should be";
            break;
        default:
            why = "it can't be made there";
            break;
    }
    return "Quillmere can't keep this notebook's cache in the folder " + cache.string() + ": " +
           why + ".";
}

// One refusal ends in ": why."; two end in "(why), nor can 1 other section."; three in "(why), nor
// can 2 others." Only the first is named, so the order of `refused` decides which one the user
// reads about.
std::string no_sections(const std::vector<Refused>& refused) {
    if (refused.empty()) return "The notebook has no sections";
    const Refused& first = refused.front();
    const std::string named = "The notebook has no sections it can show: \u201C" +
                              section_name(first.path, std::nullopt) + "\u201D can't be opened";
    if (refused.size() == 1) return named + ": " + first.why + ".";
    const std::size_t others = refused.size() - 1;
    return named + " (" + first.why + "), nor can " +
           (others == 1 ? std::string("1 other section") : std::to_string(others) + " others") +
           ".";
}

// Gathers damaged sections and unavailable files, folder by folder, leaving out the recycle bin.
// Locked sections are not refusals and do not appear.
std::vector<Refused> Library::refused() const {
    std::vector<Refused> out;
    const auto* open = session();
    if (open == nullptr) return out;
    std::vector<const discover::Folder*> queue{&open->root()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        for (const auto* section : in_order(*queue[i])) {
            const auto* unreadable = std::get_if<discover::Section::Unreadable>(&section->state);
            if (unreadable == nullptr) continue;
            // The same wording as the damaged case in `unavailable_why`; the two have to change
            // together. The third field carries the error's own text beside the plain reason.
            out.push_back(Refused{section->path, "it's damaged or isn't a OneNote section",
                                  unreadable->error.to_string()});
        }
        for (const auto& entry : queue[i]->unavailable) {
            if (entry.folder || is_recycle_bin(entry.path)) continue;
            out.push_back(Refused{entry.path, unavailable_why(entry), entry.reason});
        }
        for (const auto& child : queue[i]->folders) {
            if (!is_recycle_bin(child.path)) queue.push_back(&child);
        }
    }
    return out;
}

bool Library::contains(std::string_view section) const {
    // Without a session, be it a lone section or a failed notebook, only the address itself counts
    // as contained.
    if (session() == nullptr) return section == address_;
    return find(section) != nullptr;
}

// Empty for a lone section, as `find` looks only through a notebook's folders. Through this,
// `keep_key` and `touch` do nothing for it, and `unlocked` finds no key.
std::optional<Identity> Library::section_identity(std::string_view section) const {
    const auto* found = find(section);
    if (found == nullptr) return std::nullopt;
    return found->identity;
}

std::optional<Identity> Library::entry_identity(std::string_view path) const {
    const auto* open = session();
    if (open == nullptr) return std::nullopt;
    for (const auto* section : open->root().all_sections()) {
        if (section->path == path) return section->identity;
    }
    // Reached only when no section has the path; a folder without `toc` gives no identity even if
    // its path matches.
    for (const auto* folder : folders()) {
        if (folder->path == path && folder->toc) return folder->identity;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Library::section_color(std::string_view section) const {
    const auto* found = find(section);
    if (found == nullptr || found->readable() == nullptr) return std::nullopt;
    return found->readable()->color;
}

// Tells what the listing says, whether or not a key is held: after unlocking, this stays true and
// only `locked` turns false. The underscore is there because `protected` is a keyword.
bool Library::protected_(std::string_view section) const {
    const auto* found = find(section);
    return found != nullptr && std::holds_alternative<discover::Section::Locked>(found->state);
}

std::optional<Key> Library::unlocked(std::string_view section) const {
    const auto identity = section_identity(section);
    if (!identity) return std::nullopt;
    return keys_->get(*identity);
}

bool Library::locked(std::string_view section) const {
    return protected_(section) && !unlocked(section);
}

// Filed by identity and not by path, so a section that is moved or renamed keeps its key as long
// as its identity stays the same. A key for an unlisted section is dropped.
void Library::keep_key(std::string_view section, Key key) {
    const auto identity = section_identity(section);
    if (!identity) return;
    keys_->put(*identity, std::move(key));
}

void Library::forget_key(std::string_view section) {
    if (const auto identity = section_identity(section)) keys_->forget(*identity);
}

void Library::touch(std::string_view section) {
    const auto identity = section_identity(section);
    if (identity) keys_->touch(*identity);
}

// Finds where a section went: if one last seen at "A/Plan.one" is now listed at "B/Plan.one" with
// the same identity, the latter is returned. A match at `from` itself is passed over, so a section
// that has not moved gives nothing.
std::optional<std::string> Library::moved_to(const Identity& identity,
                                            std::string_view from) const {
    const auto* open = session();
    if (open == nullptr) return std::nullopt;
    // Breadth first, as the sidebar lists; a section binned by another program is deleted.
    std::vector<const discover::Folder*> queue{&open->root()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        for (const auto& section : queue[i]->sections) {
            if (section.identity == identity && section.path != from) return section.path;
        }
        for (const auto& child : queue[i]->folders) {
            if (!is_recycle_bin(child.path)) queue.push_back(&child);
        }
    }
    return std::nullopt;
}

// Includes sections in the recycle bin, so their keys are subject to locking as well.
std::vector<std::pair<std::string, Identity>> Library::listed_sections() const {
    std::vector<std::pair<std::string, Identity>> sections;
    for (const auto* folder : folders()) {
        for (const auto& section : folder->sections) {
            sections.emplace_back(section.path, section.identity);
        }
    }
    return sections;
}

// Forgetting the key is not enough: a session kept open in the background would outlast it, so the
// kept sessions of the forgotten sections are closed too.
std::vector<std::string> Library::lock(const Keys::Forget& forget) {
    if (session() == nullptr) return {};
    std::vector<std::string> forgotten = keys_->forget_if(listed_sections(), forget);
    close_kept_of(forgotten);
    return forgotten;
}

std::optional<std::vector<std::string>> Library::try_lock(const Keys::Forget& forget) {
    // An empty list, not "no value": without a session there is nothing to lock, and a caller that
    // tries again on "no value" would do so in vain.
    if (session() == nullptr) return std::vector<std::string>{};
    auto forgotten = keys_->try_forget_if(listed_sections(), forget);
    if (forgotten) close_kept_of(*forgotten);
    return forgotten;
}

void Library::close_kept_of(const std::vector<std::string>& paths) {
    // The key map's lock is let go before the kept list's is taken; the kept list's is taken
    // only for a section just forgotten, and only as long as a take.
    for (const std::string& path : paths) {
        if (auto kept = kept_->take(path)) {
            std::vector<session::Section> closing;
            closing.push_back(std::move(*kept));
            // `mutable` lets the job move the sessions out of its capture; without it they would
            // be const and could not be handed on.
            spawn([closing = std::move(closing)]() mutable { library::close(std::move(closing)); });
        }
    }
}

// A failed library repeats its sentence without trying the folder again, so getting past a failure
// takes a new call of `notebook`. On success this library stays unchanged; the new session is what
// `with` takes.
Result<session::Notebook> Library::reopen() const {
    // Each error is built in place: GCC 12 takes a moved temporary's nested variant for unset in
    // Release.
    if (const auto* sentence = failure()) {
        return Result<session::Notebook>(std::unexpect, Error::plain(*sentence));
    }
    auto opened = session::Notebook::open(fs::path(address_), cache_);
    if (!opened) {
        return Result<session::Notebook>(std::unexpect, Error::notebook(std::move(opened.error())));
    }
    return std::move(*opened);
}

void Library::keep(std::string section, session::Section kept) {
    keep(std::move(section), std::move(kept), kept_->next());
}

// `place`, not the order in which calls arrive, decides which session counts as newer. The one
// pushed out may therefore be the very session just passed in.
void Library::keep(std::string section, session::Section kept, std::uint64_t place) {
    auto out = kept_->put(std::move(section), std::move(kept), place);
    if (out.empty()) return;
    spawn([out = std::move(out)]() mutable { library::close(std::move(out)); });
}

void Library::close_kept() {
    // Closes on the calling thread, unlike `keep`, which leaves it to a job. `take_all` has
    // released the list's lock by then, so a slow close does not hold up others who use the list.
    library::close(kept_->take_all());
}

}  // namespace quillmere::library
