// Finding listing entries: a folder's sections and groups, and an entry by path or identity
// across the listing, the recycle bin left out; and what a kept page holds.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <optional>

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/undo/change.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quillmere::undo {
namespace {

using notebook::discover::Folder;
using notebook::discover::Section;

Identity id(std::uint8_t n) {
    Identity made{};
    made[0] = n;
    return made;
}

Section section(std::string path, std::uint8_t n) {
    Section made;
    made.path = std::move(path);
    made.identity = id(n);
    return made;
}

Folder folder(std::string path, std::uint8_t n) {
    Folder made;
    made.path = std::move(path);
    made.identity = id(n);
    return made;
}

// A.one, OneNote_RecycleBin.one (a section, kept), Group { B.one, Inner { C.one } },
// OneNote_RecycleBin { D.one }, My OneNote_RecycleBin copy { E.one }, an unlisted group.
Folder listing() {
    Folder root;
    root.sections = {section("A.one", 1), section("OneNote_RecycleBin.one", 2)};
    Folder group = folder("Group", 10);
    group.sections = {section("Group/B.one", 3)};
    Folder inner = folder("Group/Inner", 11);
    inner.sections = {section("Group/Inner/C.one", 4)};
    group.folders.push_back(std::move(inner));
    Folder bin = folder("OneNote_RecycleBin", 12);
    bin.sections = {section("OneNote_RecycleBin/D.one", 5)};
    Folder lookalike = folder("My OneNote_RecycleBin copy", 13);
    lookalike.sections = {section("My OneNote_RecycleBin copy/E.one", 6)};
    Folder unlisted = folder("Unlisted", 0);
    root.folders = {std::move(group), std::move(bin), std::move(lookalike), std::move(unlisted)};
    return root;
}

TEST(UndoEntries, AFolderListsItsSectionsThenItsGroupsWithoutTheBin) {
    const Folder root = listing();
    EXPECT_EQ(entries(root), (std::vector<Entry>{{id(1), "A.one"},
                                                 {id(2), "OneNote_RecycleBin.one"},
                                                 {id(10), "Group"},
                                                 {id(13), "My OneNote_RecycleBin copy"}}));
    EXPECT_EQ(entries(root.folders[0]),
              (std::vector<Entry>{{id(3), "Group/B.one"}, {id(11), "Group/Inner"}}));
}

TEST(UndoEntries, EntriesAreFoundByPathAndByIdentityBreadthFirst) {
    const Folder root = listing();
    struct Case {
        std::string path;
        std::optional<Identity> identity;
        // The folder holding it, by path; none when not found.
        std::optional<std::string> holder;
    };
    const std::vector<Case> cases{
        {"A.one", id(1), ""},
        {"Group", id(10), ""},
        {"Group/Inner/C.one", id(4), "Group/Inner"},
        {"Group/B.one", id(3), "Group"},
        // The bin is no entry of the root, but its sections are found in it.
        {"OneNote_RecycleBin", std::nullopt, std::nullopt},
        {"OneNote_RecycleBin/D.one", id(5), "OneNote_RecycleBin"},
        {"My OneNote_RecycleBin copy/E.one", id(6), "My OneNote_RecycleBin copy"},
        {"Missing.one", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(identity_at(root, c.path), c.identity);
        if (!c.identity) continue;
        auto found = entry_of(root, *c.identity);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->path, c.path);
        EXPECT_EQ(found->folder->path, *c.holder);
    }
    EXPECT_FALSE(entry_of(root, id(0)).has_value()) << "the unlisted group has no entry";
    EXPECT_FALSE(entry_of(root, id(12)).has_value()) << "the bin is never an entry";
}

}  // namespace
}  // namespace quillmere::undo

namespace quillmere::undo {
namespace {

// The undo timeline holds every page taken out as a Kept: its pictures and files stay shared
// with the section's arena, so a Kept of the fixture page richest in them holds a small part of
// their bytes.
TEST(UndoKept, AKeptPageSharesItsPicturesWithTheSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocated bytes through the address sanitizer";
#else
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(
        arena, ::base::testing::read_file(::base::testing::real_fixtures().parent_path() /
                                          "sections" / "pictures.one"));
    ASSERT_TRUE(section.has_value());
    auto listing = section->pages();
    ASSERT_TRUE(listing.has_value());
    std::optional<onestore::page::Page> richest;
    std::size_t payload = 0;
    for (const auto& entry : *listing) {
        auto page = section->page(entry.space);
        ASSERT_TRUE(page.has_value());
        std::size_t bytes = 0;
        for (const auto& object : page->objects) {
            if (const auto* image = std::get_if<onestore::page::Image>(&object.value)) {
                if (image->bytes) bytes += image->bytes->size();
            }
        }
        if (bytes > payload) {
            payload = bytes;
            richest = std::move(*page);
        }
    }
    ASSERT_GT(payload, 100'000U);
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    const Kept kept{*richest, std::nullopt, 1};
    const std::size_t held = __sanitizer_get_current_allocated_bytes() - before;
    EXPECT_EQ(kept.page, *richest);
    EXPECT_LT(held * 10, payload) << held << " bytes held for " << payload << " picture bytes";
    std::cout << "a Kept of \"" << richest->title << "\" holds " << held << " bytes beside "
              << payload << " shared picture bytes\n";
#endif
}

}  // namespace
}  // namespace quillmere::undo
