#pragma once

// The real-file tests as one case per store file, so that a test run reads the files side by side
// rather than one after another in a single long case: a case for each fixture file, then one
// without a path for the files under QUILLMERE_NOTEBOOKS, found when that case runs (the cases are
// listed when the tests are built, the folder is the one the run is given).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace onestore::testing {

// Every fixture file with `extension` (any, when empty; all folders, sorted), then, unless
// `fixtures_only`, the empty path that stands for the files under QUILLMERE_NOTEBOOKS.
std::vector<std::filesystem::path> file_cases(std::string_view extension,
                                              bool fixtures_only = false);

// A case's name: its path under the fixtures folder with every character but letters and digits
// made '_' ("sections_many_pages_one"); "QUILLMERE_NOTEBOOKS" for the last case.
std::string case_name(const ::testing::TestParamInfo<std::filesystem::path>& info);

// The files of a case that a real-file test reads: its own file, or those under
// QUILLMERE_NOTEBOOKS, with the extension; a known refusal left out and printed with its name.
struct CaseFiles {
    std::vector<std::filesystem::path> read;
    // Why the case reads none: the refusal its file meets, or no QUILLMERE_NOTEBOOKS.
    std::string none;
};
CaseFiles case_files(const std::filesystem::path& case_, std::string_view extension);

// Reads `files` in turn with `read` (whether its file opened) until `settled` holds: for the checks
// over the real files as a whole, which need no more files once they hold. Whether any opened.
bool read_until(
    const std::vector<std::filesystem::path>& files,
    const std::function<bool(const std::filesystem::path&)>& read,
    const std::function<bool()>& settled = [] { return false; });

// The sections of a case that open without a key, with their bytes, as `open_sections` finds them
// for every file: one that neither opens nor needs a key fails the test that asks.
struct CaseSections {
    std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> sections;
    // Why the case opens none: a known refusal, the section's password, or no QUILLMERE_NOTEBOOKS.
    std::string none;
};
CaseSections open_sections(const std::filesystem::path& case_);

}  // namespace onestore::testing

// One case of a real-file test per section file (see file_cases), named after the file.
#define QUILLMERE_INSTANTIATE_SECTION_CASES(suite)                                         \
    INSTANTIATE_TEST_SUITE_P(Sections, suite,                                              \
                             ::testing::ValuesIn(::onestore::testing::file_cases(".one")), \
                             ::onestore::testing::case_name)
