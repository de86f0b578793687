// The window title of a shown page, and the colour mix of the locked notice's fill.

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

TEST(LockedNotice, FillIsMixedWithPremultipliedAlpha) {
    struct Case {
        ui::theme::Colour from;
        ui::theme::Colour to;
        float amount;
        ui::theme::Colour mixed;
    };
    const Case cases[] = {
        // Opaque ends mix linearly.
        {{1, 1, 1, 1}, {0, 0, 0, 1}, 0.6f, {0.4f, 0.4f, 0.4f, 1}},
        // A transparent end lends no colour, only its lack of alpha.
        {{1, 0, 0, 1}, {0, 0, 1, 0}, 0.5f, {1, 0, 0, 0.5f}},
        // Half-covered blue over opaque white: weighted by each end's alpha.
        {{1, 1, 1, 1}, {0, 0, 1, 0.5f}, 0.5f, {2.0f / 3, 2.0f / 3, 1, 0.75f}},
        // Nothing covers: no fill at all.
        {{1, 1, 1, 0}, {0, 0, 0, 0}, 0.6f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ui::theme::Colour got = premultiplied_mix(c.from, c.to, c.amount);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.mixed[i], 1e-5) << i;
    }
}

}  // namespace
}  // namespace quillmere
