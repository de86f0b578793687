/*
 * Sorts store files by trying to open each as a section, and gives tests the bytes of those that
 * open. opened() does the sorting and tell() reports the outcome to the running test. One form of
 * open_sections() keeps its result for the whole process, the other reads its case anew at each
 * call.
 */
#include "onestore/tests/support/open_sections.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::testing {

namespace {

struct Found {
    StoreFiles files;
    std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> sections;
    // Sections that neither open nor wait for a key: every test that asks fails on them.
    std::vector<std::string> refused;
    std::size_t locked = 0;
};

Found opened(StoreFiles files) {
    Found out{std::move(files), {}, {}, 0};
    for (const auto& path : out.files.read) {
        std::vector<std::uint8_t> bytes = base::testing::read_file(path);
        section::Arena arena;
        auto opened = section::Section::open(arena, bytes);
        if (opened) {
            // The opened section and its arena end with this round; only the bytes are kept, so a
            // caller opens them again.
            out.sections.emplace_back(path, std::move(bytes));
        } else if (is_protected(bytes)) {
            ++out.locked;
        } else {
            out.refused.push_back(path.string() + ": " + opened.error().to_string());
        }
    }
    return out;
}

void tell(const Found& found) {
    found.files.print();
    // Does not stop the test, so every refused file is listed.
    for (const auto& refusal : found.refused) ADD_FAILURE() << refusal;
}

}  // namespace

const std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>>& open_sections() {
    static const Found found = opened(part_store_files(".one"));
    // Told once to each test that asks, however often it asks.
    static const ::testing::TestInfo* told = nullptr;
    // Null when no test is running; before the first test this equals `told`, and nothing is
    // reported.
    const ::testing::TestInfo* asking = ::testing::UnitTest::GetInstance()->current_test_info();
    if (asking != told) {
        told = asking;
        tell(found);
    }
    return found.sections;
}

CaseSections open_sections(const std::filesystem::path& case_) {
    const auto files = case_files(case_, ".one");
    Found found = opened(StoreFiles{files.read, {}});
    tell(found);
    CaseSections out{std::move(found.sections), files.none};
    // A reason given by case_files stands. Otherwise a single locked file is enough to name the
    // password, even if others were refused.
    if (out.sections.empty() && out.none.empty()) {
        out.none = found.locked > 0 ? "opens only with its password" : "opens no section";
    }
    return out;
}

}  // namespace onestore::testing
