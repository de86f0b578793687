// Unread pages in the window: a page another copy changes in the shown section is told "Unread" in
// its row and its section's tab, "Next Unread" shows it, and leaving it makes it read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using onestore::section::PageEntry;
using platform::EventLoop;
using UnreadWindow = testing::WindowTest;
namespace fs = std::filesystem;

constexpr std::string_view UNREAD = " -- \"Unread\"";

// The dump's lines under `head` that are told "Unread".
std::vector<std::string> unread_lines(State& s, const fs::path& dump, const std::string& head) {
    std::vector<std::string> out;
    if (!s.write_accessibility(dump)) return out;
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::string& line : testing::lines_under(text, head)) {
        if (line.find(UNREAD) != std::string::npos) out.push_back(std::move(line));
    }
    return out;
}

TEST_F(UnreadWindow, APageAnotherCopyChangesIsToldUnreadShownByNextUnreadAndReadOnceLeft) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    const std::string typed = " (changed elsewhere)";
    std::optional<testing::Elsewhere> elsewhere;
    std::vector<PageEntry> pages;
    ExGuid target;
    int frames = 0;
    int phase = 0;
    const auto settled = [](State& s) {
        return !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
               s.workspace.session() && s.workspace.focused().shows_page();
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (phase) {
            case 0: {
                // The first page shown a few frames, so that what was there is what was read.
                if (!settled(s) || ++frames < 10) return;
                pages = s.workspace.session()->pages;
                ASSERT_GE(pages.size(), 2u);
                ASSERT_EQ(s.workspace.focused().shown, pages.front().space);
                EXPECT_TRUE(unread_lines(s, home_ / "dump.txt", "TabList \"Pages\"").empty());
                target = pages[1].space;
                elsewhere.emplace(notebook, home_ / "elsewhere",
                                  s.workspace.session()->current().path);
                elsewhere->start([&, page = target](notebook::session::Section& section) {
                    auto replica = section.replica();
                    if (!replica) return replica.error().to_string();
                    auto model = (*replica)->page(page);
                    if (!model) return model.error().to_string();
                    auto edit = testing::title_typed(page, *model, typed);
                    if (!edit) return edit.error();
                    if (auto applied = (*replica)->apply("Someone Else", std::move(*edit));
                        !applied) {
                        return "typing: " + applied.error().to_string();
                    }
                    return std::string();
                });
                phase = 1;
                return;
            }
            case 1: {
                if (const auto outcome = elsewhere->outcome()) {
                    ASSERT_EQ(*outcome, "");
                    phase = 2;
                }
                return;
            }
            case 2: {
                // Heard from the section's sync, found by detection: the row and the tab say so.
                if (!settled(s) || !s.unread_pages().contains(target)) return;
                const auto rows = unread_lines(s, home_ / "dump.txt", "TabList \"Pages\"");
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_NE(rows.front().find(pages[1].title + typed), std::string::npos)
                    << rows.front();
                const auto tabs = unread_lines(s, home_ / "dump.txt", "TabList \"Sections\"");
                ASSERT_EQ(tabs.size(), 1u);
                EXPECT_NE(tabs.front().find(s.workspace.session()->current().name),
                          std::string::npos)
                    << tabs.front();
                s.choose(Choice::of(commands::Kind::NextUnread));
                phase = 3;
                return;
            }
            case 3: {
                if (!settled(s) || s.workspace.focused().shown != target) return;
                // Still unread while it is shown; leaving it reads it.
                EXPECT_TRUE(s.unread_pages().contains(target));
                s.queue(ShowPage{pages.front().space});
                phase = 4;
                return;
            }
            case 4: {
                if (!settled(s) || s.workspace.focused().shown != pages.front().space) return;
                EXPECT_FALSE(s.unread_pages().contains(target));
                EXPECT_TRUE(unread_lines(s, home_ / "dump.txt", "TabList \"Pages\"").empty());
                EXPECT_TRUE(unread_lines(s, home_ / "dump.txt", "TabList \"Sections\"").empty());
                // Nothing is left unread: Next Unread stays where it is.
                s.choose(Choice::of(commands::Kind::NextUnread));
                frames = 0;
                phase = 5;
                return;
            }
            case 5: {
                if (++frames < 10) return;
                EXPECT_EQ(s.workspace.focused().shown, pages.front().space);
                s.quit();
                phase = 6;
                return;
            }
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 6);
}

}  // namespace
}  // namespace quillmere
