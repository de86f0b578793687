#pragma once

// Notebooks the tests open: writable copies of the fixtures' real ones.

#include <filesystem>

#include "base/tests/support/fixtures.hpp"

namespace quillmere::testing {

// A writable copy of the study notes at `under`/"Study Notes".
inline std::filesystem::path study_notes(const std::filesystem::path& under) {
    namespace fs = std::filesystem;
    const fs::path folder = under / "Study Notes";
    fs::copy(base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes", folder,
             fs::copy_options::recursive);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return folder;
}

}  // namespace quillmere::testing
