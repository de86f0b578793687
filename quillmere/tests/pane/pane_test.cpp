// The window title of a shown page.

#include <gtest/gtest.h>

#include <string>

#include "quillmere/state.hpp"

namespace quillmere {
namespace {

TEST(PaneTitle, PageSectionFileAndTheRecycleBin) {
    struct Case {
        std::string page;
        std::string path;
        std::string title;
    };
    const Case cases[] = {
        {"Links", "Quick Notes.one", "Links \u00B7 Quick Notes.one"},
        {"Acronyms", "Tools/Acronyms.one", "Acronyms \u00B7 Acronyms.one"},
        {"Old", "OneNote_RecycleBin/QnA.one", "Old (Read-Only - Recycle Bin) \u00B7 QnA.one"},
        // Only the notebook's own recycle bin marks the title.
        {"Kept", "Tools/OneNote_RecycleBin/QnA.one", "Kept \u00B7 QnA.one"},
        {"", "Empty.one", " \u00B7 Empty.one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_window_title(c.page, c.path), c.title) << c.path;
    }
}

}  // namespace
}  // namespace quillmere
