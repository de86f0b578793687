#pragma once

// The fixture sections that open without a key, read once per test program.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace onestore::testing {

// Every fixture section (all folders, and QUILLMERE_NOTEBOOKS) that opens without a key, with its
// bytes. Found once per test program: reading every fixture is slow under the sanitizers. A
// section that neither opens nor needs a key fails every test that asks; the two known refusals
// are left out and printed.
const std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>>& open_sections();

}  // namespace onestore::testing
