#pragma once

// What the user has seen: per notebook and section, the time up to which every change counts as
// seen, the pages seen since and the pages unread. Kept in "read.json" in the cache folder and
// rewritten whole after every change, on a job of its own: the UI thread only hands over a
// copy of the state, whose bytes the job makes; the newest copy wins, and a failed write leaves
// memory as it is, so the next save writes everything again.
//
// Times are Windows file-time ticks (100 ns since 1601), the unit of the change times stored pages
// carry.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/revisions/exguid.hpp"
#include "quillmere/error.hpp"

namespace quillmere::unread {

using onestore::revisions::ExGuid;
using Identity = std::array<std::uint8_t, 16>;
using Time = std::uint64_t;

// 1970-01-01 in file-time ticks: "now" is never earlier.
inline constexpr Time EPOCH_1970 = 116'444'736'000'000'000;

// The system's time now, in file-time ticks.
Time now();
// The 32 lower-case hexadecimal digits of a section identity.
std::string hex(const Identity& identity);

struct Section {
    Time read = 0;
    std::map<ExGuid, Time> pages;
    std::set<ExGuid> unread;
    friend bool operator==(const Section&, const Section&) = default;
};

struct Kept {
    bool hidden = false;
    std::map<std::string, Section> sections;
    friend bool operator==(const Kept&, const Kept&) = default;
};

using Notebooks = std::map<std::string, Kept>;

// The page shown.
struct Current {
    std::string notebook;
    Identity section{};
    ExGuid page;
    // The user marked it unread while it was shown: leaving it keeps it so.
    bool kept_unread = false;
};

// One changed page a detection found.
struct Change {
    ExGuid page;
    std::optional<Time> time;
    bool mine = false;
};

// The file's bytes: compact, maps in byte order of their keys, pages by identity order.
std::vector<std::uint8_t> serialize(const Notebooks& notebooks);
// The file read back; none for anything it cannot take (then the state starts empty).
std::optional<Notebooks> parse(std::string_view text);

// Writes snapshots of the file on a job, the newest winning.
class Keeper : public std::enable_shared_from_this<Keeper> {
  public:
    explicit Keeper(std::filesystem::path path) : path_(std::move(path)) {}
    // Takes a copy of the state: its bytes are made on the job, not on the UI thread.
    void hand(Notebooks snapshot);
    // Waits until every snapshot handed over was written or failed; for tests and the end.
    void wait() const;
    const std::filesystem::path& path() const { return path_; }

  private:
    void write_all();

    std::filesystem::path path_;
    mutable std::mutex lock_;
    mutable std::condition_variable done_;
    std::optional<Notebooks> next_;
    bool writing_ = false;
};

class Reads {
  public:
    // The state of "read.json" in `cache`; empty when it is missing or cannot be read.
    static Reads load(const std::filesystem::path& cache);

    Section& section_mut(std::string_view notebook, const Identity& section);
    // The section's unread set; none when the notebook is unknown or hidden, or the section is.
    const std::set<ExGuid>* pages(std::string_view notebook, const Identity& section) const;
    void mark_read(std::string_view notebook, const Identity& section,
                   const std::optional<ExGuid>& page);
    void toggle_read();
    void arrived(std::string_view notebook, const Identity& section,
                 const std::vector<Change>& changes);
    // Hands the whole state to the keeper's job.
    void save();

    std::optional<Current> current;
    // The open libraries every listed section of which has a record.
    std::vector<const void*> seeded;
    Notebooks notebooks;

    const std::shared_ptr<Keeper>& keeper() const { return keeper_; }
    // The clock, for tests.
    Time (*clock)() = &now;

  private:
    std::shared_ptr<Keeper> keeper_;
};

}  // namespace quillmere::unread
