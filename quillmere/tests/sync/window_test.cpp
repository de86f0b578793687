// The sync status panel in a window on a copy of the study notes: opened by a click on the button,
// every section listed once its rows are read, "Work offline" twice leaving the switch as it was,
// "Show in Explorer" reaching the file manager with the shown section's file, and "Sync Now"
// publishing a queued edit until the button reads "Up to date".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/platform/opener.hpp"
#include "quillmere/platform/process.hpp"
#include "quillmere/sync/panel.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/files.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "ui/access/node.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using SyncWindow = testing::WindowTest;

// A request of one flag.
sync::Requests asking(bool sync::Requests::*flag) {
    sync::Requests requests;
    requests.*flag = true;
    return requests;
}


bool settled(State& s) {
    return !s.loading() && s.commands.empty() && s.workspace.session() &&
           s.workspace.focused().shows_page();
}

// The sync button as laid out this frame, by its accessible name.
const ui::Built* button_of(const State& s) {
    for (const ui::Built& b : s.ui.boxes) {
        if (b.node && b.node->label == "Notebook Sync Status") return &b;
    }
    return nullptr;
}

TEST_F(SyncWindow, AClickOpensThePanelThatListsEverySectionShowsTheFileAndSyncsNow) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    // A file manager of the test's own, first on PATH: it logs what it is asked to show.
    const std::filesystem::path bin = home_ / "bin";
    const std::filesystem::path log = home_ / "shown";
    std::filesystem::create_directories(bin);
    testing::write_text(bin / "dbus-send", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                           "done >> '" + log.string() + "'\n");
    ASSERT_TRUE(platform::make_executable(bin / "dbus-send"));
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const bool was = library::OFFLINE.load();

    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    int waited = 0;
    std::string wanted;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        const Session& shown = *s.workspace.session();
        const std::string address = shown.library->address();
        const ui::Id inside = ui::Id::child(sync::popup(), "panel");
        switch (phase) {
            case 0: {
                // The user's way in: a click on the button.
                const ui::Built* at = button_of(s);
                if (!at) return;
                const ui::Rect r = at->rect;
                s.input(ui::Event{ui::Event::PointerMoved{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}});
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
                s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
                phase = 1;
                return;
            }
            case 1: {
                if (!s.ui.popup(sync::popup())) {
                    ASSERT_LT(++waited, 100) << "the click did not open the panel";
                    return;
                }
                const auto listed = sync::sources(*shown.library, [](std::string_view) {
                    return std::optional<notebook::session::Section::Probe>();
                });
                const auto* rows = s.sync_readings.rows(address);
                if (!rows || rows->size() != listed.size()) return;
                const auto tree = s.ui.accessibility_tree("Quillmere", 1.0);
                const auto node = [&](std::size_t i) -> const ui::access::Node* {
                    const ui::Id id =
                        ui::Id::child(inside, std::pair<std::string_view, std::uint64_t>("section", i));
                    for (const auto& [at, one] : tree.nodes) {
                        if (at == id) return &one;
                    }
                    return nullptr;
                };
                // The rows drawn are those read: wait for the frame that drew them.
                if (node(std::min(listed.size(), sync::FEW_ROWS) - 1) == nullptr) return;
                const std::string dump = ui::access::dump(tree);
                for (std::size_t i = 0; i < std::min(listed.size(), sync::FEW_ROWS); ++i) {
                    const ui::access::Node* row = node(i);
                    ASSERT_NE(row, nullptr) << i << "\n" << dump;
                    EXPECT_EQ(row->label, listed[i].label) << dump;
                    // Its state, what waits and when it last synced (which may move on).
                    ASSERT_TRUE(row->value);
                    EXPECT_NE(row->value->find("ynced"), std::string::npos) << *row->value;
                }
                const auto mine =
                    std::ranges::find(*rows, shown.current().path, &sync::SectionRow::path);
                ASSERT_NE(mine, rows->end());
                EXPECT_TRUE(mine->open);

                ASSERT_NE(shown.signal, nullptr);
                // Twice: the switch as it was, the shown worker and the background following.
                for (int i = 0; i < 2; ++i) {
                    s.sync_requests(asking(&sync::Requests::work_offline), {&shown}, {});
                    EXPECT_EQ(library::OFFLINE.load(), i == 0 ? !was : was);
                    EXPECT_EQ(shown.signal->suspended.load(), library::OFFLINE.load());
                    ASSERT_NE(shown.library->background(), nullptr);
                    EXPECT_EQ(shown.library->background()->shared()->signal->suspended.load(),
                              library::OFFLINE.load());
                }
                wanted = platform::file_uri(shown.file);
                s.sync_requests(asking(&sync::Requests::show_file), {&shown}, {});
                phase = 2;
                return;
            }
            case 2: {
                // The file manager runs on its own; the run's minute bounds the wait.
                if (testing::read_text(log).find(wanted) == std::string::npos) return;
                // An edit queued through the section's cache while its worker is held, then
                // "Sync Now".
                ASSERT_NE(shown.replica, nullptr);
                shown.signal->suspended.store(true);
                auto pages = shown.replica->pages();
                ASSERT_TRUE(pages && !pages->empty());
                auto model = shown.replica->page(pages->front().space);
                ASSERT_TRUE(model);
                auto edit = testing::title_typed(pages->front().space, *model, " (synced now)");
                ASSERT_TRUE(edit) << edit.error();
                ASSERT_TRUE(shown.replica->apply("Me", std::move(*edit)));
                auto queued = shown.replica->pending();
                ASSERT_TRUE(queued && !queued->empty());
                shown.signal->suspended.store(false);
                s.sync_requests(asking(&sync::Requests::sync_now), {&shown}, {});
                phase = 3;
                return;
            }
            case 3: {
                auto queued = shown.replica->pending();
                if (!queued || !queued->empty()) return;
                const ui::Built* at = button_of(s);
                if (!at || !at->node || at->node->value != "Up to date") return;
                phase = 4;
                l.exit();
                return;
            }
        }
    });
    ::setenv("PATH", saved.c_str(), 1);
    library::OFFLINE.store(was);
    EXPECT_EQ(phase, 4);
    EXPECT_NE(testing::read_text(log).find("org.freedesktop.FileManager1.ShowItems"),
              std::string::npos);
}

}  // namespace
}  // namespace quillmere
