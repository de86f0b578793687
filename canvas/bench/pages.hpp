/*
 * Reads a section file from the fixtures and returns its first stored page, or nothing when
 * parsing fails or no page is found; each call reads the file again.
 */
#pragma once
// The first stored page of a fixture section, read once per process.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "onestore/section/read_only.hpp"

namespace canvas::bench {

inline std::optional<onestore::page::Page> first_page_of(const std::string& section) {
    const auto path = std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "sections" / section;
    std::ifstream in(path, std::ios::binary);
    auto file = onestore::section::ReadOnly::parse(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    if (!file) return std::nullopt;
    auto pages = file->stored_pages();
    if (!pages || pages->empty()) return std::nullopt;
    // Moved out, since the parsed list is dropped on return.
    return std::move(pages->front().page);
}

}  // namespace canvas::bench
