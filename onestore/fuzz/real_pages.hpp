#pragma once

// The pages of every real section under the fixtures, read once by the targets that change them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "onestore/page/page.hpp"
#include "onestore/section/read_only.hpp"

namespace onestore::fuzz {

inline std::vector<page::Page>& real_pages() {
    static std::vector<page::Page> pages;
    return pages;
}

inline void read_section(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto section = section::ReadOnly::parse(std::move(bytes));
    if (!section) return;
    auto pages = section->stored_pages();
    if (!pages) return;
    for (auto& stored : *pages) real_pages().push_back(std::move(stored.page));
}

// Every page of every section under `folder`; a target without real pages has nothing to change,
// so finding none ends the process.
inline void read_sections(const std::filesystem::path& folder, const char* target) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".one") read_section(entry.path());
    }
    if (!real_pages().empty()) return;
    std::fprintf(stderr, "%s: no real page found under the fixtures\n", target);
    std::abort();
}

}  // namespace onestore::fuzz
