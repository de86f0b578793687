// The recycle bin's bar in a real window on a copy of the study notes: none over an ordinary
// section; over a section of the bin, its two lines between the banners and the page, after a
// banner when one shows, and read out as a banner; gone again once the bin is left.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/banner.hpp"
#include "quillmere/conflict/conflict.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/program.hpp"

namespace quillmere {
namespace {

using platform::EventLoop;
using RecycleWindow = testing::WindowTest;

const ui::Built* built(const State& s, ui::Id id) {
    const auto found = std::ranges::find(s.ui.boxes, id, &ui::Built::id);
    return found == s.ui.boxes.end() ? nullptr : &*found;
}

TEST_F(RecycleWindow, TheBarShowsOverASectionOfTheBinAfterTheBannerAndNowhereElse) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    // The fixture's bin holds an empty section only: a section with pages is deleted into it, as
    // deleting a section moves its file.
    const std::string binned = "OneNote_RecycleBin/Javascript.one";
    std::filesystem::rename(notebook / "Notes" / "Javascript.one", notebook / binned);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    const std::string plain = "Notes/Daily Notes 2019.one";
    const ui::Id column = ui::Id::child(ui::Id::child(ui::Id{0}, "frame"), "column");
    const ui::Id bar = ui::Id::child(column, "recycle bar");
    const ui::Id banner = ui::Id::child(column, "conflict");
    int phase = 0;
    bool seen = false;
    std::string asked;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!s.workspace.session() || s.loading() || !s.commands.empty() ||
            RUNNING.load() != 0 || !s.workspace.focused().shows_page()) {
            return;
        }
        Pane& pane = s.workspace.focused();
        Session& session = *pane.session;
        // True from the second frame that shows `path`: the first may have been laid out
        // before it opened.
        const auto open = [&](const std::string& path) {
            if (session.current().path == path) return std::exchange(seen, true);
            seen = false;
            if (asked != path) s.queue(OpenSection{path, session.library});
            asked = path;
            return false;
        };
        switch (phase) {
            case 0:
                if (!open(plain)) return;
                EXPECT_EQ(built(s, bar), nullptr) << "a bar over an ordinary section";
                phase = 1;
                return;
            case 1: {
                if (!open(binned)) return;
                ASSERT_NE(built(s, bar), nullptr) << "no bar over " << binned;
                const auto texts = [&](const char* key) {
                    const ui::Built* words = built(s, ui::Id::child(bar, key));
                    return words && words->spec.text ? *words->spec.text : "(none)";
                };
                EXPECT_EQ(texts("restore"),
                          "To restore a page or section, right-click it and choose Restore To.");
                EXPECT_EQ(texts("purge"), "Content here is deleted after 60 days.");
                // Over the page, the column's whole width.
                const auto laid = s.ui.laid_out(bar);
                const auto page = s.ui.laid_out(pane.id);
                const auto whole = s.ui.laid_out(column);
                ASSERT_TRUE(laid && page && whole);
                EXPECT_LE(laid->y1, page->y0);
                EXPECT_EQ(laid->x0, whole->x0);
                EXPECT_EQ(laid->x1, whole->x1);
                EXPECT_GT(laid->y1 - laid->y0, 30) << "two lines and the padding";
                const auto dump = home_ / "bin.txt";
                ASSERT_TRUE(s.write_accessibility(dump));
                const std::string tree = testing::read_text(dump);
                const auto at = tree.find("Banner");
                ASSERT_NE(at, std::string::npos) << tree;
                EXPECT_NE(tree.find(std::string(banner::BIN_RESTORE), at), std::string::npos)
                    << tree;
                EXPECT_NE(tree.find(std::string(banner::BIN_PURGE), at), std::string::npos)
                    << tree;
                // The shown page is given a conflict page, as sync would list one: the banner
                // shows first, the bar under it.
                ASSERT_GE(session.pages.size(), 2u);
                ASSERT_TRUE(pane.shown.has_value());
                const auto other = std::ranges::find_if(
                    session.pages, [&](const auto& e) { return e.space != *pane.shown; });
                onestore::pages::ConflictPage listed;
                listed.space = other->space;
                listed.title = other->title;
                session.conflicts = {{*pane.shown, {listed}}};
                phase = 2;
                return;
            }
            case 2: {
                const auto above = s.ui.laid_out(banner);
                const auto laid = s.ui.laid_out(bar);
                ASSERT_TRUE(above.has_value()) << "no banner for the page with conflicts";
                ASSERT_TRUE(laid.has_value()) << "the banner took the bar's place";
                EXPECT_LE(above->y1, laid->y0) << "the bar comes after the banner";
                const auto in_column = [&](ui::Id id) {
                    return std::ranges::find(s.ui.boxes, id, &ui::Built::id) - s.ui.boxes.begin();
                };
                EXPECT_LT(in_column(banner), in_column(bar));
                session.conflicts.clear();
                phase = 3;
                return;
            }
            case 3:
                if (!open(plain)) return;
                EXPECT_EQ(built(s, bar), nullptr) << "the bar stayed after the bin was left";
                s.quit();
                phase = 4;
                return;
            default:
                return;
        }
    });
    ASSERT_EQ(phase, 4);
}

}  // namespace
}  // namespace quillmere
