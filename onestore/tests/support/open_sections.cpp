#include "onestore/tests/support/open_sections.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::testing {

const std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>>& open_sections() {
    struct Found {
        StoreFiles files;
        std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> sections;
        // Sections that neither open nor wait for a key: every test that asks fails on them.
        std::vector<std::string> refused;
    };
    static const Found found = [] {
        Found out{part_store_files(".one"), {}, {}};
        for (const auto& path : out.files.read) {
            std::vector<std::uint8_t> bytes = base::testing::read_file(path);
            section::Arena arena;
            auto opened = section::Section::open(arena, bytes);
            if (opened) {
                out.sections.emplace_back(path, std::move(bytes));
            } else if (!is_protected(bytes)) {
                out.refused.push_back(path.string() + ": " + opened.error().to_string());
            }
        }
        return out;
    }();
    // Told once to each test that asks, however often it asks.
    static const ::testing::TestInfo* told = nullptr;
    const ::testing::TestInfo* asking = ::testing::UnitTest::GetInstance()->current_test_info();
    if (asking != told) {
        told = asking;
        found.files.print();
        for (const auto& refusal : found.refused) ADD_FAILURE() << refusal;
    }
    return found.sections;
}

}  // namespace onestore::testing
