/*
 * Turns the store files on disk into test cases and back again. file_cases lists one path per
 * case, with an empty path standing for the user's own folder, and case_files later resolves such
 * a path into the files to read or a reason why there are none. read_until serves the checks that
 * look at many files together.
 */
#include "onestore/tests/support/real_cases.hpp"

#include "base/tests/support/fixtures.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::testing {

std::vector<std::filesystem::path> file_cases(std::string_view extension, bool fixtures_only) {
    std::vector<std::filesystem::path> out;
    for (const auto& path : base::testing::every_fixture_file()) {
        if (extension.empty() || path.extension() == extension) out.push_back(path);
    }
    if (!fixtures_only) out.emplace_back();
    return out;
}

std::string case_name(const ::testing::TestParamInfo<std::filesystem::path>& info) {
    if (info.param.empty()) return "QUILLMERE_NOTEBOOKS";
    return base::testing::test_name(
        info.param.lexically_relative(base::testing::real_fixtures().parent_path()).string());
}

bool read_until(const std::vector<std::filesystem::path>& files,
                const std::function<bool(const std::filesystem::path&)>& read,
                const std::function<bool()>& settled) {
    bool opened = false;
    for (const auto& path : files) {
        // The call stands left of the ||, so a file is still read after an earlier one has opened;
        // the other way round, the rest would be skipped.
        opened = read(path) || opened;
        if (settled()) break;
    }
    return opened;
}

CaseFiles case_files(const std::filesystem::path& case_, std::string_view extension) {
    const auto own = case_.empty() ? base::testing::own_store_files()
                                   : std::vector<std::filesystem::path>{case_};
    const StoreFiles parted = part_files(own, extension);
    parted.print();
    CaseFiles out{parted.read, {}};
    // From here on nothing is left to read, and the reason is chosen: a refusal goes before the
    // wrong extension or the missing folder, and of several refusals the first is named.
    if (!out.read.empty()) return out;
    // Appended, not concatenated: GCC 12 warns falsely on "..." + a string when optimising.
    if (!parted.refused.empty()) {
        out.none = "refused as ";
        out.none += parted.refused.begin()->first;
    } else if (case_.empty()) {
        out.none = "QUILLMERE_NOTEBOOKS names no folder with such files";
    } else {
        out.none = "not a ";
        out.none += extension;
        out.none += " file";
    }
    return out;
}

}  // namespace onestore::testing
