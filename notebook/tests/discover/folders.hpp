/*
 * Builds images of sections and tables of contents in memory, puts them on disk in a folder of
 * their own and runs a discovery over them. A test writes what `new_section` and `new_table`
 * return into a `TempFolder`, wraps its path in a `Scripted` and hands that to `discover_with`.
 * `file_identity` reads a section's identity back from its header, so that a table entry can carry
 * it. A failed build or parse is reported through EXPECT and yields an empty value, so the helper
 * still returns. Call numbers in a `Scripted` run on across discoveries over the same source.
 */
#pragma once

// Notebook folders made on disk for the discovery tests: a temporary folder that goes with the
// test, files written into it, new sections and tables of contents made by the store writer, and
// a source that counts and can stand in for the disk.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notebook/discover/scan.hpp"
#include "notebook/discover/source.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/create/create.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace notebook::discover::testing {

using Bytes = std::vector<std::uint8_t>;

class TempFolder {
  public:
    TempFolder() {
        static std::atomic<int> counter{0};
        // The process id keeps test processes running side by side apart, the counter the folders
        // within one: process 4711 gets names ending in "-4711-0", then "-4711-1".
        path_ =
            std::filesystem::temp_directory_path() /
            ("quillmere-discover-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a run that was killed may have left a folder of this name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        // Needs the folder to exist, hence last. With links in the temporary path resolved, the
        // path compares equal to canonical ones.
        path_ = std::filesystem::canonical(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken rights away from the folder, which would keep its contents from
        // being deleted. Only the top folder is restored, not those below it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder under the other owner.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

    void write(const std::string& relative, const Bytes& bytes) const {
        const auto at = path_ / relative;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream out(at, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void folder(const std::string& relative) const {
        std::filesystem::create_directories(path_ / relative);
    }

  private:
    std::filesystem::path path_;
};

inline Bytes new_section(std::optional<std::uint32_t> colour = std::nullopt,
                         const std::string& name = "Section.one") {
    auto image = onestore::create::create_empty_section(name, colour);
    EXPECT_TRUE(image.has_value());
    return image.value_or(Bytes{});
}

inline Identity file_identity(const Bytes& image) {
    auto header = onestore::store::Header::parse(image);
    EXPECT_TRUE(header.has_value());
    return header ? header->file : Identity{};
}

// One entry of a table of contents made for a test; no order when `order` is absent.
struct TableEntry {
    std::optional<std::string> filename;
    // Written even when left at its default; the other two fields are left out of the object when
    // absent.
    Identity identity{};
    std::optional<std::uint32_t> order;
};

// A table of contents listing `entries` under a root with `colour`; a `dangling` entry names an
// object that the store does not hold.
inline Bytes new_table(const std::vector<TableEntry>& entries,
                       std::optional<std::uint32_t> colour = std::nullopt) {
    constexpr std::uint32_t ENTRY_JCID = onestore::store::object_kind::TOC_CONTAINER;
    const auto u32_bytes = [](std::uint32_t value) {
        Bytes out;
        onestore::bytes::append_u32(out, value);
        return out;
    };
    onestore::create::NewSpace space;
    // Ids keep a number above the low byte. With two entries the root is 0x001, the entries are
    // 0x10A and 0x20A and the space is 0x301, so none collide.
    const std::uint32_t root = (0u << 8) | 1;
    space.id = (static_cast<std::uint32_t>(entries.size() + 1) << 8) | 1;
    space.roots = {{1, root}};
    // Entry ids end to end, four bytes each, in the sequence of `entries` whatever their `order`
    // says.
    Bytes children;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t id = (static_cast<std::uint32_t>(i + 1) << 8) | 10;
        onestore::bytes::append_u32(children, id);
        onestore::create::NewObject object{{}, id, ENTRY_JCID};
        const auto& entry = entries[i];
        object.properties.push_back(
            {0x1C001D94, Bytes(entry.identity.begin(), entry.identity.end())});
        if (entry.order) object.properties.push_back({0x14001CB9, u32_bytes(*entry.order)});
        if (entry.filename) {
            object.properties.push_back({0x1C001D6B, onestore::create::string(*entry.filename)});
        }
        space.objects.push_back(std::move(object));
    }
    onestore::create::PropertyList root_properties{{0x24001CF6, children}};
    if (colour) root_properties.push_back({0x14001CBE, u32_bytes(*colour)});
    // Built after the loop because it needs the complete child list, yet placed ahead of the
    // entries.
    space.objects.insert(space.objects.begin(),
                         onestore::create::NewObject{root_properties, root, ENTRY_JCID});
    auto image = onestore::create::create("Open Notebook.onetoc2", true, {space});
    EXPECT_TRUE(image.has_value()) << (image ? std::string() : image.error().to_string());
    return image.value_or(Bytes{});
}

// A source over a local folder whose listings and reads can be replaced, and which counts reads.
class Scripted final : public Source {
  public:
    explicit Scripted(std::filesystem::path root) : local_(std::move(root)) {}

    // Replaces the listing entirely when set. The last argument counts earlier listings of the
    // same folder, from 0.
    std::function<IoResult<std::vector<Entry>>(std::string_view, std::uint64_t, int)> on_entries;
    // May answer nullopt to let a read through to the disk.
    std::function<std::optional<IoResult<Bytes>>(std::string_view, int)> on_read;
    bool can_restore = true;
    std::vector<std::string> reads;

    [[nodiscard]] IoResult<std::vector<Entry>> entries(std::string_view folder,
                                                       std::uint64_t limit) override {
        const int call = listings_[std::string(folder)]++;
        if (on_entries) return on_entries(folder, limit, call);
        return local_.entries(folder, limit);
    }
    [[nodiscard]] IoResult<Bytes> read(std::string_view file, std::uint64_t limit) override {
        reads.emplace_back(file);
        if (on_read) {
            // The current read is already recorded, so the third read of a file counts 3 and
            // passes 2.
            const int call =
                static_cast<int>(std::count(reads.begin(), reads.end(), std::string(file)) - 1);
            if (auto replaced = on_read(file, call)) return std::move(*replaced);
        }
        return local_.read(file, limit);
    }
    [[nodiscard]] IoResult<void> restore(std::string_view from, std::string_view to) override {
        if (!can_restore) return Source::restore(from, to);
        return local_.restore(from, to);
    }
    // Reaches the disk past the hooks and counts, for instance from within `on_entries`, which
    // cannot decline a call.
    source::Local& local() { return local_; }

  private:
    source::Local local_;
    std::map<std::string, int> listings_;
};

// A whole discovery with the session's limits unless others are given.
struct Discovered {
    std::expected<Folder, Error> root;
    Cache cache;
};

// The returned cache can be given as `old` to a later call; it comes back even when `root` holds
// an error.
inline Discovered discover_with(Source& source, const Cache& old = {},
                                const Limits& limits = SESSION_LIMITS) {
    Cache fresh;
    auto root = discover(source, limits, old, fresh);
    return Discovered{std::move(root), std::move(fresh)};
}

}  // namespace notebook::discover::testing
