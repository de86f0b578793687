#pragma once

// What a section file on disk holds, read as another program would read it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notebook/session/stored_pages.hpp"

namespace quillmere::testing {

// The page titles the section file at `file` stores, in its order; none when it cannot be read.
inline std::vector<std::string> stored_titles(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    auto pages = notebook::session::stored_pages(bytes);
    if (!pages) return out;
    for (const auto& page : *pages) out.push_back(page.page.title);
    return out;
}

}  // namespace quillmere::testing
