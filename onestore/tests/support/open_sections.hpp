#pragma once

// The fixture sections that open without a key, read once per test program.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace onestore::testing {

// Every fixture section (all folders) that opens without a key, with its bytes. Found once per
// test program: reading every fixture is slow under the sanitizers.
const std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>>& open_sections();

}  // namespace onestore::testing
