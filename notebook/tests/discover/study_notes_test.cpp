#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "notebook/discover/listing.hpp"
#include "notebook/discover/scan.hpp"
#include "notebook/tests/discover/folders.hpp"
#include "onestore/tests/support/fixtures.hpp"

namespace notebook::discover {
namespace {

using testing::discover_with;
using testing::Scripted;
using testing::TempFolder;

std::filesystem::path study_notes() {
    return onestore::testing::real_fixtures().parent_path() / "notebooks" / "study-notes";
}

// The tree as text, one line per entry, for a statement of what the notebook holds.
void describe(const Folder& folder, std::vector<std::string>& lines) {
    lines.push_back("folder " + folder.path + (folder.toc ? " toc=" + *folder.toc : ""));
    for (const auto& s : folder.sections) {
        const char* state = s.readable() ? "readable" : std::holds_alternative<Section::Locked>(s.state) ? "locked" : "unreadable";
        lines.push_back("  section " + s.path + " " + state + (s.duplicate ? " duplicate" : ""));
    }
    for (const auto& r : folder.unresolved) lines.push_back("  unresolved " + r.filename.value_or("?"));
    for (const auto& u : folder.unavailable) lines.push_back("  unavailable " + u.path + ": " + u.reason);
    for (const auto& f : folder.folders) describe(f, lines);
}

const Folder* find_folder(const Folder& root, const std::string& path) {
    for (const auto* f : root.all_folders()) {
        if (f->path == path) return f;
    }
    return nullptr;
}

TEST(DiscoverStudyNotes, StatesTheTreeOfTheRealNotebook) {
    if (!std::filesystem::is_directory(study_notes())) {
        GTEST_SKIP() << "real notebook not found in " << study_notes();
    }
    TempFolder copy;
    std::filesystem::copy(study_notes(), copy.path(), std::filesystem::copy_options::recursive);
    Scripted source(copy.path());
    const auto found = discover_with(source);
    ASSERT_TRUE(found.root.has_value()) << found.root.error();
    const auto& root = *found.root;
    std::vector<std::string> lines;
    describe(root, lines);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    SCOPED_TRACE(text);

    EXPECT_EQ(root.toc, "Open Notebook.onetoc2");
}

}  // namespace
}  // namespace notebook::discover
