// Every real notebook folder opens through the library: each section it lists is opened in turn
// and states its pages or its refusal as a sentence, and opening writes nothing into the folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;

bool holds(const fs::path& folder, std::string_view extension) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == extension) return true;
    }
    return false;
}

// The outermost folders holding a table of contents, or sections without one.
void notebook_folders(const fs::path& folder, std::vector<fs::path>& found) {
    if (holds(folder, ".onetoc2") || holds(folder, ".one")) {
        found.push_back(folder);
        return;
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.is_directory() && !entry.is_symlink()) notebook_folders(entry.path(), found);
    }
}

// Every file's size and time, to tell whether anything in the folder was written.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> tree(const fs::path& folder) {
    std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path()] = {entry.file_size(), entry.last_write_time()};
        }
    }
    return files;
}

struct Walked {
    std::size_t shown = 0;
    std::size_t refused = 0;
    std::size_t empty = 0;
};

Walked walk(const fs::path& folder, const fs::path& cache) {
    Walked walked;
    auto library = std::make_shared<Library>(Library::notebook(folder.string(), cache));
    const Library& read = *library;
    EXPECT_EQ(read.failure(), nullptr)
        << folder << ": " << (read.failure() != nullptr ? *read.failure() : "");
    if (read.failure() != nullptr) return walked;
    std::cout << folder.string() << " (" << read.name() << ")\n";
    std::vector<const notebook::discover::Folder*> folders{&read.session()->root()};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const auto& child : folders[i]->folders) folders.push_back(&child);
    }
    for (const auto* group : folders) {
        for (const auto& unavailable : group->unavailable) {
            std::cout << "  " << unavailable.path << ": unavailable: " << unavailable.reason
                      << '\n';
            EXPECT_FALSE(unavailable.reason.empty()) << unavailable.path;
        }
        for (const auto& tab : read.tabs(group->path)) {
            auto opened = Library::open_by(library, tab.path, std::make_shared<Wake>(),
                                           Clock::now() + std::chrono::seconds(30));
            if (!opened) {
                const std::string sentence = opened.error().to_string();
                std::cout << "  " << tab.path << ": refused: " << sentence << '\n';
                EXPECT_FALSE(sentence.empty()) << tab.path;
                ++walked.refused;
                continue;
            }
            auto replica = opened->replica();
            auto pages = replica ? (*replica)->pages() : decltype((*replica)->pages()){};
            EXPECT_TRUE(pages) << tab.path << ": " << pages.error().to_string();
            const std::size_t count = pages ? pages->size() : 0;
            std::cout << "  " << tab.path << " \"" << tab.name << "\": " << count << " pages\n";
            ++(count > 0 ? walked.shown : walked.empty);
            auto closed = notebook::session::Section::close(std::move(*opened));
            EXPECT_TRUE(closed) << tab.path << ": " << closed.error().to_string();
        }
    }
    std::cout << "  " << walked.shown << " sections shown, " << walked.empty << " empty, "
              << walked.refused << " refused\n";
    if (const auto first = read.first_section()) {
        auto opened = Library::open_by(library, *first, std::make_shared<Wake>(),
                                       Clock::now() + std::chrono::seconds(30));
        EXPECT_TRUE(opened) << *first << ": " << opened.error().to_string();
        if (opened) static_cast<void>(notebook::session::Section::close(std::move(*opened)));
    }
    return walked;
}

TEST(Notebooks, EveryRealNotebookFolderOpens) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const base::testing::ScratchFolder scratch;
    std::vector<fs::path> fixtures;
    // The notebook, and "real/" and "sections/" as folders of sections.
    notebook_folders(base::testing::real_fixtures().parent_path(), fixtures);
    ASSERT_FALSE(fixtures.empty());
    for (const auto& folder : fixtures) {
        // A copy, written by nobody: what opening left in it must be what was there.
        const fs::path copy = scratch / "notebooks" / folder.filename();
        fs::create_directories(copy.parent_path());
        fs::copy(folder, copy, fs::copy_options::recursive);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(copy)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        const auto before = tree(copy);
        const Walked walked = walk(copy, scratch / "cache");
        EXPECT_GT(walked.shown, 0u) << folder;
        EXPECT_EQ(tree(copy), before) << folder;
    }

    const char* own = std::getenv("QUILLMERE_NOTEBOOKS");
    if (own == nullptr || *own == '\0') return;
    std::vector<fs::path> theirs;
    notebook_folders(own, theirs);
    for (const auto& folder : theirs) {
        // Opened where they are: opening writes only into the cache folder.
        static_cast<void>(walk(folder, scratch / "own-cache"));
    }
}

}  // namespace
}  // namespace quillmere::library
