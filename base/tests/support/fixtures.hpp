#pragma once

// Where the tests of every component find the real notebook files, and the skip that names the
// folder when they are absent.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace base::testing {

// The real notebook files that ship beside the project.
std::filesystem::path real_fixtures();

// The real files by name ("file-data.one"), or nothing when the folder is absent.
bool have_real_fixtures();

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Every .one and .onetoc2 file of the fixtures, all folders (real/, sections/, notebooks/) and
// their subfolders, sorted.
std::vector<std::filesystem::path> every_fixture_file();

// Every fixture file and, when QUILLMERE_NOTEBOOKS names a folder, every such file under it: for
// the checks that need no expected values.
std::vector<std::filesystem::path> every_store_file();

// `text` as a test's name: letters and digits kept, every other character made '_'.
std::string test_name(std::string_view text);

// The .one and .onetoc2 files under the folder QUILLMERE_NOTEBOOKS names, sorted; none when unset.
std::vector<std::filesystem::path> own_store_files();

}  // namespace base::testing

// Skips the running test, naming the folder, when the real files are not beside the project.
#define QUILLMERE_REQUIRE_REAL_FIXTURES()                              \
    do {                                                               \
        if (!::base::testing::have_real_fixtures()) {                  \
            GTEST_SKIP() << "real notebook files not found in "        \
                         << ::base::testing::real_fixtures().string(); \
        }                                                              \
    } while (false)
