// The recent places in the settings file as the window shows pages: the page that is already the
// first place, shown again, does not write the file; another page does, and comes first.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using platform::EventLoop;
using RecentFile = testing::WindowTest;
namespace fs = std::filesystem;

// The first recent place the settings file holds; none when it is missing or unreadable.
std::optional<navigation::Place> first_place(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto read = settings::Settings::parse(bytes);
    if (!read || read->settings.recent.empty()) return std::nullopt;
    return read->settings.recent.front();
}

TEST_F(RecentFile, TheFirstPlaceShownAgainLeavesTheFileAlone) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path copy = testing::study_notes(home_.path());
    const fs::path file = home_ / "settings.json";
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({copy.string()}));

    int phase = 0;
    ExGuid first;
    ExGuid other;
    std::uint64_t loads = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        Pane& pane = s.workspace.focused();
        // Every settings save is a job: none may be on its way when the file is looked at.
        if (s.loading() || !pane.shows_page() || RUNNING.load() != 0) return;
        switch (phase) {
            case 0: {
                const auto place = first_place(file);
                if (!place || place->page != *pane.shown) return;
                first = *pane.shown;
                ASSERT_GE(pane.session->pages.size(), 2u);
                for (const auto& entry : pane.session->pages) {
                    if (entry.space != first) other = entry.space;
                }
                fs::remove(file);
                // Loaded and shown again: the same place as the first one.
                loads = s.loads_started;
                s.queue(ShowPage{first});
                phase = 1;
                return;
            }
            case 1:
                if (s.loads_started == loads || pane.shown != first) return;
                EXPECT_FALSE(fs::exists(file)) << "the first place shown again wrote the file";
                s.queue(ShowPage{other});
                phase = 2;
                return;
            case 2: {
                if (pane.shown != other) return;
                const auto place = first_place(file);
                if (!place) return;
                EXPECT_EQ(place->page, other);
                EXPECT_EQ(place->notebook, copy.string());
                s.quit();
                phase = 3;
                return;
            }
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 3);
}

}  // namespace
}  // namespace quillmere
