#include "quillmere/unread/reads.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"
#include "quillmere/jobs.hpp"

namespace quillmere::unread {

namespace fs = std::filesystem;
namespace json = onestore::json;

namespace {

constexpr std::string_view FILE_NAME = "read.json";
// The largest file read back: far more than a record per section of many notebooks.
constexpr std::uint64_t LIMIT = 64 * 1024 * 1024;
constexpr Time SECONDS_BELOW = Time{1} << 32;

// Times stored as seconds since 1970 by earlier versions.
Time ticks(Time stored) {
    return stored < SECONDS_BELOW ? stored * 10'000'000 + EPOCH_1970 : stored;
}

template <class T>
using Parsed = std::expected<T, json::Error>;

[[nodiscard]] json::Error malformed(json::Reader& in) {
    return in.here(json::Kind::InvalidType);
}

[[nodiscard]] Parsed<Time> time(json::Reader& in) {
    ASSIGN_OR_RETURN(auto number, in.number("a time"));
    if (number.type != json::Number::Type::Unsigned) return std::unexpected(malformed(in));
    return ticks(number.u);
}

[[nodiscard]] Parsed<ExGuid> page(std::string_view text, json::Reader& in) {
    auto id = ExGuid::from_str(text);
    if (!id) return std::unexpected(malformed(in));
    return *id;
}

[[nodiscard]] Parsed<std::map<ExGuid, Time>> pages(json::Reader& in) {
    std::map<ExGuid, Time> out;
    RETURN_IF_ERROR(in.open('{', "the pages seen"));
    while (true) {
        ASSIGN_OR_RETURN(auto key, in.key());
        if (!key) return out;
        ASSIGN_OR_RETURN(auto id, page(*key, in));
        RETURN_IF_ERROR(in.colon());
        ASSIGN_OR_RETURN(auto at, time(in));
        if (!out.emplace(id, at).second) return std::unexpected(malformed(in));
    }
}

[[nodiscard]] Parsed<std::set<ExGuid>> unread_set(json::Reader& in) {
    std::set<ExGuid> out;
    RETURN_IF_ERROR(in.open('[', "the unread pages"));
    while (true) {
        ASSIGN_OR_RETURN(auto more, in.element());
        if (!more) return out;
        ASSIGN_OR_RETURN(auto text, in.string("a page identity"));
        ASSIGN_OR_RETURN(auto id, page(text, in));
        out.insert(id);
    }
}

// A record given as an object of named fields, or as an array of the field values in the
// written order. `field` reads the value of field i (or of a name: its index, -1 unknown).
template <std::size_t N, class Field>
[[nodiscard]] Parsed<void> record(json::Reader& in, const std::array<std::string_view, N>& names,
                    std::array<bool, N>& seen, Field field) {
    if (in.peek() == '[') {
        RETURN_IF_ERROR(in.open('[', "a record"));
        for (std::size_t i = 0; i < N; ++i) {
            ASSIGN_OR_RETURN(auto more, in.element());
            if (!more) return std::unexpected(malformed(in));
            RETURN_IF_ERROR(field(i));
            seen[i] = true;
        }
        ASSIGN_OR_RETURN(auto more, in.element());
        if (more) return std::unexpected(malformed(in));
        return {};
    }
    RETURN_IF_ERROR(in.open('{', "a record"));
    while (true) {
        ASSIGN_OR_RETURN(auto key, in.key());
        if (!key) return {};
        std::size_t index = N;
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == *key) index = i;
        }
        RETURN_IF_ERROR(in.colon());
        if (index == N) {
            RETURN_IF_ERROR(in.skip());
            continue;
        }
        if (seen[index]) return std::unexpected(malformed(in));
        seen[index] = true;
        RETURN_IF_ERROR(field(index));
    }
}

[[nodiscard]] Parsed<Section> section(json::Reader& in) {
    Section out;
    std::array<bool, 3> seen{};
    auto read = record<3>(in, {"read", "pages", "unread"}, seen, [&](std::size_t i) -> Parsed<void> {
        if (i == 0) {
            ASSIGN_OR_RETURN(auto at, time(in));
            out.read = at;
        } else if (i == 1) {
            ASSIGN_OR_RETURN(auto listed, pages(in));
            out.pages = std::move(listed);
        } else {
            ASSIGN_OR_RETURN(auto listed, unread_set(in));
            out.unread = std::move(listed);
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!seen[0] || !seen[2]) return std::unexpected(malformed(in));
    return out;
}

[[nodiscard]] Parsed<Sections> sections(json::Reader& in) {
    Sections out;
    RETURN_IF_ERROR(in.open('{', "the sections"));
    while (true) {
        ASSIGN_OR_RETURN(auto key, in.key());
        if (!key) return out;
        std::string name(*key);
        RETURN_IF_ERROR(in.colon());
        ASSIGN_OR_RETURN(auto read, section(in));
        auto [record, made] = out.try_emplace(name);
        if (!made) return std::unexpected(malformed(in));
        record = std::move(read);
    }
}

[[nodiscard]] Parsed<Kept> notebook(json::Reader& in) {
    Kept out;
    std::array<bool, 2> seen{};
    auto read = record<2>(in, {"hidden", "sections"}, seen, [&](std::size_t i) -> Parsed<void> {
        if (i == 0) {
            ASSIGN_OR_RETURN(auto hidden, in.boolean());
            out.hidden = hidden;
            return {};
        }
        ASSIGN_OR_RETURN(auto listed, sections(in));
        out.sections = std::move(listed);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!seen[1]) return std::unexpected(malformed(in));
    return out;
}

[[nodiscard]] Parsed<Notebooks> document(json::Reader& in) {
    std::optional<Notebooks> out;
    RETURN_IF_ERROR(in.open('{', "the read state"));
    while (true) {
        ASSIGN_OR_RETURN(auto key, in.key());
        if (!key) break;
        const bool ours = *key == "notebooks";
        RETURN_IF_ERROR(in.colon());
        if (!ours) {
            RETURN_IF_ERROR(in.skip());
            continue;
        }
        if (out) return std::unexpected(malformed(in));
        out.emplace();
        RETURN_IF_ERROR(in.open('{', "the notebooks"));
        while (true) {
            ASSIGN_OR_RETURN(auto name, in.key());
            if (!name) break;
            std::string address(*name);
            RETURN_IF_ERROR(in.colon());
            ASSIGN_OR_RETURN(auto read, notebook(in));
            if (!out->emplace(std::move(address), std::move(read)).second) {
                return std::unexpected(malformed(in));
            }
        }
    }
    RETURN_IF_ERROR(in.finish());
    if (!out) return std::unexpected(malformed(in));
    return std::move(*out);
}

}  // namespace

Section& Sections::own(Entry& entry) {
    if (entry.made != generation_) {
        entry.record = std::make_shared<Section>(*entry.record);
        entry.made = generation_;
    }
    return *entry.record;
}

std::pair<Section&, bool> Sections::try_emplace(std::string_view key) {
    auto at = records_.find(key);
    if (at != records_.end()) return {own(at->second), false};
    at = records_.emplace(std::string(key), Entry{std::make_shared<Section>(), generation_}).first;
    return {*at->second.record, true};
}

const Section* Sections::find(std::string_view key) const {
    const auto at = records_.find(key);
    return at == records_.end() ? nullptr : at->second.record.get();
}

bool operator==(const Sections& a, const Sections& b) {
    return std::ranges::equal(a.records_, b.records_, [](const auto& x, const auto& y) {
        return x.first == y.first && *x.second.record == *y.second.record;
    });
}

Time now() {
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return since <= 0 ? EPOCH_1970 : EPOCH_1970 + static_cast<Time>(since) / 100;
}

std::string hex(const Identity& identity) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const std::uint8_t byte : identity) {
        out.push_back(DIGITS[byte >> 4]);
        out.push_back(DIGITS[byte & 0xF]);
    }
    return out;
}

std::vector<std::uint8_t> serialize(const Notebooks& notebooks) {
    std::vector<std::uint8_t> bytes;
    json::TextWriter out(bytes);
    out.begin_object();
    out.key("notebooks");
    out.begin_object();
    for (const auto& [address, kept] : notebooks) {
        out.key(address);
        out.begin_object();
        out.key("hidden");
        out.boolean(kept.hidden);
        out.key("sections");
        out.begin_object();
        for (const auto& [key, section] : kept.sections) {
            out.key(key);
            out.begin_object();
            out.key("read");
            out.unsigned_integer(section.read);
            out.key("pages");
            out.begin_object();
            for (const auto& [id, seen] : section.pages) {
                out.key(id.to_string());
                out.unsigned_integer(seen);
            }
            out.end_object();
            out.key("unread");
            out.begin_array();
            for (const ExGuid& id : section.unread) out.string(id.to_string());
            out.end_array();
            out.end_object();
        }
        out.end_object();
        out.end_object();
    }
    out.end_object();
    out.end_object();
    return bytes;
}

std::optional<Notebooks> parse(std::string_view text) {
    json::Reader in(text);
    auto read = document(in);
    if (!read) return std::nullopt;
    return std::move(*read);
}

void Keeper::hand(Notebooks snapshot) {
    // The snapshot this one replaces is dropped after the lock is let go.
    std::optional<Notebooks> replaced;
    {
        std::lock_guard hold(lock_);
        replaced = std::exchange(next_, std::move(snapshot));
        if (writing_) return;
        writing_ = true;
    }
    // The job holds the keeper: a snapshot handed over is written even as the state goes.
    spawn([self = shared_from_this()] { self->write_all(); });
}

void Keeper::write_all() {
    while (true) {
        Notebooks snapshot;
        {
            std::lock_guard hold(lock_);
            if (!next_) {
                writing_ = false;
                done_.notify_all();
                return;
            }
            snapshot = std::move(*next_);
            next_.reset();
        }
        const std::vector<std::uint8_t> bytes = serialize(snapshot);
        if (auto written = base::os::replace_file(path_, bytes); !written) {
            std::cerr << "Keeping what was read failed: " << system_text(written.error()) << '\n';
        }
    }
}

void Keeper::wait() const {
    std::unique_lock hold(lock_);
    done_.wait(hold, [&] { return !writing_; });
}

Reads Reads::load(const fs::path& cache) {
    Reads reads;
    reads.keeper_ = std::make_shared<Keeper>(cache / FILE_NAME);
    auto bytes = base::os::read_whole(cache / FILE_NAME, LIMIT);
    if (!bytes) return reads;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto read = parse(text)) reads.notebooks = std::move(*read);
    return reads;
}

Section& Reads::section_mut(std::string_view notebook, const Identity& section) {
    Kept& kept = notebooks[std::string(notebook)];
    const auto [record, made] = kept.sections.try_emplace(hex(section));
    if (made) record.read = clock();
    return record;
}

const std::set<ExGuid>* Reads::pages(std::string_view notebook, const Identity& section) const {
    const auto kept = notebooks.find(std::string(notebook));
    if (kept == notebooks.end() || kept->second.hidden) return nullptr;
    const Section* found = kept->second.sections.find(hex(section));
    return found == nullptr ? nullptr : &found->unread;
}

void Reads::mark_read(std::string_view notebook, const Identity& section,
                      const std::optional<ExGuid>& page) {
    Section& record = section_mut(notebook, section);
    const Time at = clock();
    if (page) {
        record.unread.erase(*page);
        Time& seen = record.pages[*page];
        seen = std::max(seen, at);
    } else {
        record.unread.clear();
        record.read = std::max(record.read, at);
    }
    if (current && current->notebook == notebook && current->section == section &&
        (!page || current->page == *page)) {
        current->kept_unread = false;
    }
    save();
}

void Reads::toggle_read() {
    if (!current) return;
    const Current shown = *current;
    if (const auto* unread = pages(shown.notebook, shown.section);
        unread != nullptr && unread->contains(shown.page)) {
        mark_read(shown.notebook, shown.section, shown.page);
        return;
    }
    Section& record = section_mut(shown.notebook, shown.section);
    record.unread.insert(shown.page);
    Time& seen = record.pages[shown.page];
    seen = std::max(seen, clock());
    current->kept_unread = true;
    save();
}

void Reads::arrived(std::string_view notebook, const Identity& section,
                    const std::vector<Change>& changes) {
    Section& record = section_mut(notebook, section);
    for (const Change& change : changes) {
        if (!change.time) continue;
        Time seen = record.read;
        if (const auto found = record.pages.find(change.page); found != record.pages.end()) {
            seen = std::max(seen, found->second);
        }
        if (*change.time <= seen) continue;
        if (change.mine) {
            record.unread.erase(change.page);
        } else {
            record.unread.insert(change.page);
        }
        record.pages[change.page] = *change.time;
    }
    save();
}

void Reads::save() {
    if (keeper_) keeper_->hand(notebooks);
}

}  // namespace quillmere::unread
