#pragma once

// Small files the tests write.

#include <filesystem>
#include <fstream>
#include <string_view>

namespace quillmere::testing {

// Replaces the file's contents with `text`.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace quillmere::testing
