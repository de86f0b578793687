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
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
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

// A notebook's records by section key. Each record is shared with the snapshots handed to the
// keeper, so a snapshot copies one pointer per section, not every page; a record is copied only
// when it changes while a snapshot may still hold it. Only the thread that owns the state copies
// or changes it: a snapshot is only read and dropped by the job.
class Sections {
    struct Entry {
        std::shared_ptr<Section> record;
        // The owner's generation when this record became its own; any other means shared.
        std::uint64_t made = 0;
    };
    using Map = std::map<std::string, Entry, std::less<>>;

    template <bool Const>
    class Iterator {
        using Base = std::conditional_t<Const, Map::const_iterator, Map::iterator>;
        using Value = std::conditional_t<Const, const Section, Section>;

      public:
        // Bound by `auto& [key, section]`.
        struct Item {
            const std::string& first;
            Value& second;
        };
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        Iterator() = default;
        Iterator(const Iterator& other) : at_(other.at_), owner_(other.owner_) {}
        Iterator& operator=(const Iterator& other) {
            at_ = other.at_;
            owner_ = other.owner_;
            item_.reset();
            return *this;
        }
        Item& operator*() const {
            if constexpr (Const) {
                item_.emplace(at_->first, *at_->second.record);
            } else {
                item_.emplace(at_->first, owner_->own(at_->second));
            }
            return *item_;
        }
        Item* operator->() const { return &**this; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++at_;
            return was;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

      private:
        friend class Sections;
        using Owner = std::conditional_t<Const, const Sections, Sections>;
        Iterator(Base at, Owner* owner) : at_(at), owner_(owner) {}
        Base at_{};
        Owner* owner_ = nullptr;
        mutable std::optional<Item> item_;
    };

  public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    Sections() = default;
    // Copying shares every record: from here on both sides copy a record before changing it.
    Sections(const Sections& other) : records_(other.records_), generation_(++other.generation_) {}
    Sections& operator=(const Sections& other) {
        if (this != &other) {
            records_ = other.records_;
            generation_ = ++other.generation_;
        }
        return *this;
    }
    Sections(Sections&&) noexcept = default;
    Sections& operator=(Sections&&) noexcept = default;

    // The record, made empty when there is none; made this side's own first.
    Section& operator[](std::string_view key) { return try_emplace(key).first; }
    // The record and whether it was made now.
    std::pair<Section&, bool> try_emplace(std::string_view key);
    const Section* find(std::string_view key) const;
    bool contains(std::string_view key) const { return records_.contains(key); }
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }

    iterator begin() { return {records_.begin(), this}; }
    iterator end() { return {records_.end(), this}; }
    const_iterator begin() const { return {records_.begin(), this}; }
    const_iterator end() const { return {records_.end(), this}; }

    friend bool operator==(const Sections& a, const Sections& b);

  private:
    Section& own(Entry& entry);

    Map records_;
    // Raised by each copy made from this side, which marks every record then held as shared.
    mutable std::uint64_t generation_ = 0;
};

struct Kept {
    bool hidden = false;
    Sections sections;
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
