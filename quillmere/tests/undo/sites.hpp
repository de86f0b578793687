#pragma once

// Sites over writable copies of real notebooks, and what a section holds as the undo tests
// compare it: its listing by page identity, title and level, and each page's model with its
// object identities matched up (a page put back is recreated under fresh ones).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/session/stored_pages.hpp"
#include "notebook/tests/support/matched.hpp"
#include "onestore/page/ink/drawn.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/undo/site.hpp"

namespace quillmere::undo::testing {

namespace fs = std::filesystem;
using onestore::revisions::Guid;

inline constexpr std::string_view AUTHOR = "Ann";
inline constexpr std::string_view DELETED = "OneNote_RecycleBin/OneNote_DeletedPages.one";

// A section opened through its notebook's library as a job opens it. The bound is longer than a
// user's: under a full parallel run another test's work can keep the disk busy for half a minute.
struct Opened {
    LibraryHandle library;
    std::optional<notebook::session::Section> section;
    ReplicaHandle replica;
};

inline std::optional<Opened> open_section(const LibraryHandle& library, const std::string& path) {
    auto section = library::Library::open_by(library, path, std::make_shared<library::Wake>(),
                                             library::Clock::now() + std::chrono::minutes(2));
    if (!section) {
        ADD_FAILURE() << path << ": " << section.error().to_string();
        return std::nullopt;
    }
    auto replica = section->replica();
    if (!replica) {
        ADD_FAILURE() << path << ": " << replica.error().to_string();
        return std::nullopt;
    }
    return Opened{library, std::move(*section), std::move(*replica)};
}

inline LibraryHandle notebook_at(const fs::path& folder, const fs::path& cache) {
    return std::make_shared<library::Library>(library::Library::notebook(folder.string(), cache));
}

// A site on the opened section, with a record of a blank page to make when it empties.
inline Site site_on(const Opened& opened, bool creation = true) {
    Site site;
    if (creation) {
        // An empty title, as a new page has one to type into.
        auto record =
            onestore::pages::PageCreation::create(std::nullopt, std::string(), std::string(AUTHOR));
        EXPECT_TRUE(record.has_value());
        if (record) site.creation = std::move(*record);
    }
    site.author = AUTHOR;
    site.replica = opened.replica;
    site.library = opened.library;
    return site;
}

// One listed page: its identity, title, level and creation time, and its model.
struct Row {
    std::optional<Guid> identity;
    std::string title;
    std::uint32_t level = 1;
    std::optional<std::uint64_t> created;
    onestore::json::Tree model;

    friend bool operator==(const Row&, const Row&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
    out << "{" << row.title << ", level " << row.level << ", created "
        << (row.created ? std::to_string(*row.created) : "none") << ", "
        << (row.identity ? "identity" : "no identity");
    if (const char* full = std::getenv("QUILLMERE_UNDO_DUMP"); full != nullptr && *full) {
        out << ", " << row.model.dump();
    }
    return out << "}";
}

// A page brought in by an import gets its title remade under the new page's own title style and
// date texts, its outlines laid out afresh, and its text runs take the typing language: the model
// compared leaves out the title object (the page's title is compared on its own), every layout,
// languages, and the definitions only the title uses. Ink points are compared on the store's
// 1/2540-inch grid and pressure in its 1023 steps, where a drawing stored under a scale of its
// own is written back. Everything
// else (objects, text, formats of the content, pictures, files, ink, tags) must come back as it
// was.
inline constexpr float PRESSURE_STEPS = 1023.0F;

inline onestore::json::Tree content_of(const onestore::page::Page& page) {
    using onestore::json::Tree;
    Tree tree = notebook::testing::matched(page);
    std::set<std::string> used;
    const std::function<void(Tree&, bool)> walk = [&](Tree& value, bool title) {
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            if (!title && text.starts_with("#")) used.insert(text);
        } else if (value.is_object()) {
            // The title is remade whole (compared as the page's title).
            value.erase("Title");
            value.erase("layout");
            // The writer gives new text the language typed text takes.
            value.erase("language");
            if (title) value.erase("format");
            if (value.contains("pen_tip") && value.contains("points")) {
                for (auto& point : value["points"]) {
                    for (auto& coordinate : point) {
                        coordinate = onestore::page::ink::snapped(coordinate.get<float>());
                    }
                }
                for (auto& pressure : value["pressure"]) {
                    pressure = std::round(pressure.get<float>() * PRESSURE_STEPS) / PRESSURE_STEPS;
                }
            }
            for (auto& [key, element] : value.items()) walk(element, title || key == "Title");
        } else if (value.is_array()) {
            for (auto& element : value) walk(element, title);
        }
    };
    if (tree.contains("objects")) walk(tree["objects"], false);
    if (tree.contains("definitions")) {
        Tree kept = Tree::object();
        for (auto& [name, definition] : tree["definitions"].items()) {
            if (used.contains(name)) kept[name] = definition;
        }
        tree["definitions"] = std::move(kept);
    }
    return tree;
}

inline Row row_of(const onestore::page::Page& page, std::uint32_t level) {
    return Row{page.identity, page.title, level, page.created, content_of(page)};
}

inline std::vector<Row> rows(const notebook::Replica& replica) {
    std::vector<Row> found;
    auto listing = replica.pages();
    EXPECT_TRUE(listing.has_value());
    if (!listing) return found;
    for (const auto& entry : *listing) {
        auto page = replica.page(entry.space);
        EXPECT_TRUE(page.has_value()) << page.error().to_string();
        if (!page) continue;
        Row row = row_of(*page, entry.level);
        // The listing's own title is the one shown: it must agree with the page's.
        EXPECT_EQ(entry.title, page->title);
        found.push_back(std::move(row));
    }
    return found;
}

// The rows of a section file as it lies on disk.
inline std::vector<Row> file_rows(const fs::path& file) {
    std::vector<Row> found;
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, ::base::testing::read_file(file));
    EXPECT_TRUE(section.has_value()) << file;
    if (!section) return found;
    auto listing = section->pages();
    EXPECT_TRUE(listing.has_value()) << file;
    if (!listing) return found;
    for (const auto& entry : *listing) {
        auto page = section->page(entry.space);
        EXPECT_TRUE(page.has_value()) << file;
        if (page) found.push_back(row_of(*page, entry.level));
    }
    return found;
}

inline Listing listing(const notebook::Replica& replica) {
    auto pages = replica.pages();
    EXPECT_TRUE(pages.has_value());
    return pages.value_or(Listing{});
}

// The page identities the bin's deleted pages hold, with repeats.
inline std::multiset<Guid> binned(const fs::path& notebook) {
    std::multiset<Guid> found;
    std::error_code missing;
    if (!fs::exists(notebook / DELETED, missing)) return found;
    auto stored = notebook::session::stored_pages(::base::testing::read_file(notebook / DELETED));
    EXPECT_TRUE(stored.has_value());
    if (!stored) return found;
    for (const auto& page : *stored) {
        if (page.page.identity) found.insert(*page.page.identity);
    }
    return found;
}

// Wakes the section's sync worker until nothing is queued; whether it got there. The bound only
// ends a hang: a loaded machine under the sanitizers took over a minute for a large section.
inline bool synced(const notebook::session::Section& section) {
    auto signal = section.signal();
    if (!signal) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < until) {
        signal->woken.store(true);
        signal->wake();
        auto status = section.sync_status();
        if (status && status->pending == 0 && !status->failure) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Carries out `change`; the Applied, or none with a failure recorded.
inline std::optional<Applied> take(Site& site, Change change, ExGuid shown = {}) {
    auto result = site.change(std::move(change), shown);
    if (!result) {
        ADD_FAILURE() << result.error().to_string();
        return std::nullopt;
    }
    if (!*result) {
        ADD_FAILURE() << "nothing to do";
        return std::nullopt;
    }
    return std::move(**result);
}

// The Change an Applied reverses by.
inline Change inverse(const Applied& applied) {
    const auto* change = std::get_if<Change>(&applied.undo);
    EXPECT_NE(change, nullptr);
    return change != nullptr ? *change : Change{Remove{}};
}

inline std::vector<ExGuid> ids(const Listing& listing) {
    std::vector<ExGuid> found;
    for (const auto& entry : listing) found.push_back(entry.space);
    return found;
}

}  // namespace quillmere::undo::testing
