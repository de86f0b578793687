#pragma once

// The pages of real section files one after another, for the tests that edit every real page.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/section.hpp"

namespace canvas::testing {

// Every page of the section `image` (the file at `path`, or a copy of it changed) that reads,
// named "<file> page <n>" counting in its file, handed to `visit` (path, image, entry, stored
// page, name) until a test fails: one failing page is reported whole, the pages after it would
// only repeat it. Counts the pages into `pages`; whether the section opened (the section readers'
// own tests account for a refusal).
template <class Visit>
[[nodiscard]] bool each_page(const std::filesystem::path& path,
                             const std::vector<std::uint8_t>& image, std::size_t& pages,
                             Visit&& visit) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return false;
    auto entries = section->pages();
    if (!entries) return true;
    std::size_t in_file = 0;
    for (const auto& entry : *entries) {
        auto stored = section->page(entry.space);
        if (!stored) continue;
        ++pages;
        const std::string name = path.filename().string() + " page " + std::to_string(in_file++);
        visit(path, image, entry, stored, name);
        if (::testing::Test::HasFailure()) break;
    }
    return true;
}

// The same over the section file at `path`.
template <class Visit>
[[nodiscard]] bool each_page(const std::filesystem::path& path, std::size_t& pages,
                             Visit&& visit) {
    return each_page(path, base::testing::read_file(path), pages, visit);
}

// The same over the .one files among `files`, until a test fails; the number of pages.
template <class Visit>
std::size_t each_page(const std::vector<std::filesystem::path>& files,
                                    Visit&& visit) {
    std::size_t pages = 0;
    for (const auto& path : files) {
        if (path.extension() != ".one") continue;
        if (!each_page(path, pages, visit)) continue;
        if (::testing::Test::HasFailure()) break;
    }
    return pages;
}

}  // namespace canvas::testing
