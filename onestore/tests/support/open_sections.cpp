#include "onestore/tests/support/open_sections.hpp"

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::testing {

const std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>>& open_sections() {
    static const auto found = [] {
        std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> out;
        for (const auto& [path, document] : section_documents()) {
            if (!document) continue;
            std::vector<std::uint8_t> bytes = base::testing::read_file(path);
            section::Arena arena;
            if (section::Section::open(arena, bytes)) out.emplace_back(path, std::move(bytes));
        }
        return out;
    }();
    return found;
}

}  // namespace onestore::testing
