#pragma once

// FNV-1a digests of the recorded page and element lines the real-file tests compare against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace onestore::testing {

// FNV-1a: the digest the recorded lines hold; `hash` continues an earlier digest.
inline std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xCBF29CE484222325u) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3u;
    }
    return hash;
}

inline std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    return fnv1a(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Compares lines read from every fixture with those recorded at `recorded_at`, line by line.
// With QUILLMERE_WRITE_DIGESTS set, the lines are also written to the file it names, so a
// deliberate change of what is read can be recorded anew.
inline void expect_as_recorded(const std::vector<std::string>& actual,
                               const std::filesystem::path& recorded_at) {
    if (const char* out = std::getenv("QUILLMERE_WRITE_DIGESTS"); out != nullptr && *out != '\0') {
        std::ofstream file(out);
        for (const auto& line : actual) file << line << '\n';
    }

    std::ifstream in(recorded_at);
    ASSERT_TRUE(in) << "no recorded digests at " << recorded_at.string();
    std::vector<std::string> recorded;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) recorded.push_back(line);
    }
    EXPECT_EQ(actual.size(), recorded.size());
    for (std::size_t i = 0; i < std::min(actual.size(), recorded.size()); ++i) {
        EXPECT_EQ(actual[i], recorded[i]);
    }
}

}  // namespace onestore::testing
