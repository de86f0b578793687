// Changes made elsewhere reaching the window: the shown section's sync thread takes a change in
// and tells the window, whose page list and shown page follow without the UI thread ever waiting
// for the section; and which page takes the place of one deleted elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "notebook/now.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/app.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/pictures.hpp"
#include "quillmere/tests/support/shown.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;
using onestore::section::PageEntry;
using platform::EventLoop;
using Clock = std::chrono::steady_clock;

using Heard = testing::WindowTest;

using testing::title_is_drawn;

const PageEntry* entry_of(const std::vector<PageEntry>& pages, const ExGuid& page) {
    const auto found = std::ranges::find(pages, page, &PageEntry::space);
    return found == pages.end() ? nullptr : &*found;
}

// Whether the page list as the accessibility dump (written to `dump`) shows it has a row named
// `title`.
bool row_named(State& s, const std::filesystem::path& dump, const std::string& title) {
    if (!s.write_accessibility(dump)) return false;
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto rows = testing::lines_under(text, "TabList \"Pages\"");
    // A page another copy changed is told as unread too.
    return std::ranges::any_of(rows, [&](std::string row) {
        constexpr std::string_view UNREAD = " -- \"Unread\"";
        if (const auto at = row.find(UNREAD); at != std::string::npos) row.erase(at, UNREAD.size());
        return row == testing::named_line("Tab", title, false) ||
               row == testing::named_line("Tab", title, true);
    });
}

using testing::title_typed;

onestore::op::Edit section_edit(onestore::op::SectionOp op) {
    onestore::op::Edit edit;
    edit.at = notebook::now();
    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{std::move(op)}});
    return edit;
}

// The section's sync pass, which also takes in a change armed by the test: the change is written
// into the section as the rebuild on a file changed elsewhere writes it, and the pass tells the
// pages it changed. Every other pass is the engine's own.
class TakingIn final : public notebook::sync::Pass {
  public:
    // Changes the section through its replica; the pages changed, or what failed.
    using Change =
        std::function<std::expected<std::vector<ExGuid>, std::string>(notebook::Replica&)>;

    void arm(Change change) {
        std::lock_guard hold(lock_);
        change_ = std::move(change);
    }
    // What the last change's failure said; empty when none failed.
    std::string failure() const {
        std::lock_guard hold(lock_);
        return failure_;
    }

    [[nodiscard]] notebook::Result<notebook::sync::Passed> run(
        notebook::Replica& replica, notebook::sync::Remote& remote) override {
        Change change;
        {
            std::lock_guard hold(lock_);
            change = std::exchange(change_, nullptr);
        }
        if (!change) return engine_->run(replica, remote);
        auto changed = change(replica);
        if (!changed) {
            std::lock_guard hold(lock_);
            failure_ = changed.error();
            return notebook::sync::Passed{};
        }
        return notebook::sync::Passed{std::move(*changed), std::nullopt};
    }
    [[nodiscard]] notebook::Result<bool> settled(notebook::Replica& replica,
                                                 notebook::sync::Remote& remote) override {
        {
            std::lock_guard hold(lock_);
            if (change_) return false;
        }
        return engine_->settled(replica, remote);
    }

  private:
    std::shared_ptr<notebook::sync::Pass> engine_ = notebook::sync_thread::engine_pass();
    mutable std::mutex lock_;
    Change change_;
    std::string failure_;
};

// On the study notes' first section: while a loader holds the text engine, a read again returns
// at once and the frames go on. Then the section takes in, one after the other: a page added (the
// page list gains it; the page shown is not read again), the shown page's title changed (it shows
// the new title where it was scrolled to), the shown page deleted (the page after it shows), a
// page changed while its load is under way (read again once the load is done), every page
// deleted (the section's empty state) and a page added to the empty section (it shows).
TEST_F(Heard, ChangesTakenInReachTheShownSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using namespace std::chrono_literals;
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    const platform::Proxy proxy = (*loop)->proxy();
    App app(proxy, record({testing::study_notes(home_.path()).string()}));

    // The window shows the first section; once it has moved on to another one, the first
    // section's session, kept by its notebook, is closed and the section opened again as the
    // window opens it but with the pass above, and kept for the window's next open to take.
    std::shared_ptr<library::Library> library;
    std::string path;
    const auto pass = std::make_shared<TakingIn>();
    std::future<std::string> swapping;
    const auto swap = [&] {
        auto kept = library->kept_list()->take(path);
        if (!kept) return std::string("the section left was not kept");
        if (auto closed = notebook::session::Section::close(std::move(*kept)); !closed) {
            return "close: " + closed.error().to_string();
        }
        notebook::session::Opening how;
        how.pass = pass;
        how.notify = [proxy] { (void)proxy.send(UserEvent{UserEvent::Background{}}); };
        const auto& notebook =
            std::get<std::shared_ptr<notebook::session::Notebook>>(library->state());
        // A read job of the window may still hold the cache for a moment ("still closing"),
        // as openers through the library wait for.
        auto opened = notebook->open_section(path, how);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !opened && opened.error().is_busy() && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            opened = notebook->open_section(path, how);
        }
        if (!opened) return "open: " + opened.error().to_string();
        library->keep(path, std::move(*opened));
        return std::string();
    };

    const std::string added_title = "Heard elsewhere";
    const std::string typed = " (changed elsewhere)";
    std::vector<PageEntry> pages;
    std::string title;
    std::array<float, 2> offset{};
    const void* content = nullptr;
    bool zoomed_back = false;
    std::atomic<bool> let_go{false};
    Clock::time_point queued_at{};
    auto added = std::make_shared<ExGuid>();
    int phase = 0;
    std::atomic<bool> held{false};
    std::thread holder;
    int steps_held = 0;
    const auto settled = [](State& s) {
        return !s.loading() && !s.workspace.focused().rereading && !s.workspace.focused().pending &&
               s.commands.empty() && RUNNING.load() == 0 && s.workspace.session();
    };
    const auto shown_content = [](State& s) -> const void* {
        if (!s.workspace.focused().view.scene || !s.workspace.focused().view.scene->content)
            return nullptr;
        return s.workspace.focused().view.scene->content->data();
    };
    // A page added: a copy of the section's last page as it was at first, under `named`.
    auto model = std::make_shared<onestore::page::Page>();
    const auto adding = [added, model](std::string named) {
        return [added, model, named](
                   notebook::Replica& replica) -> std::expected<std::vector<ExGuid>, std::string> {
            onestore::page::Page copy = *model;
            copy.title = named;
            auto op = notebook::session::copied(copy, "Someone Else");
            if (!op) return std::unexpected(op.error().to_string());
            const ExGuid created{std::get<onestore::op::SectionOp::Import>(op->value).creation.guid,
                                 1};
            if (auto applied = replica.apply("Someone Else", section_edit(std::move(*op)));
                !applied) {
                return std::unexpected("import: " + applied.error().to_string());
            }
            *added = created;
            return std::vector<ExGuid>{created};
        };
    };
    const auto deleting = [](std::vector<ExGuid> gone) {
        return
            [gone](notebook::Replica& replica) -> std::expected<std::vector<ExGuid>, std::string> {
                auto applied = replica.apply("Someone Else",
                                             section_edit({onestore::op::SectionOp::Delete{gone}}));
                if (!applied) return std::unexpected("delete: " + applied.error().to_string());
                return gone;
            };
    };
    // `typed` at the end of the title of `page`.
    const auto typing = [&typed](ExGuid page) {
        return [&typed, page](
                   notebook::Replica& replica) -> std::expected<std::vector<ExGuid>, std::string> {
            auto stored = replica.page(page);
            if (!stored) return std::unexpected(stored.error().to_string());
            ASSIGN_OR_RETURN(auto edit, title_typed(page, *stored, typed));
            auto applied = replica.apply("Someone Else", std::move(edit));
            if (!applied) return std::unexpected("typing: " + applied.error().to_string());
            return std::vector<ExGuid>{page};
        };
    };
    const auto take_in = [&](State& s, TakingIn::Change change) {
        pass->arm(std::move(change));
        auto signal = s.workspace.session()->section.signal();
        ASSERT_NE(signal, nullptr);
        signal->wake();
    };

    testing::Driven driven(app);
    driven.step = [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        ASSERT_EQ(pass->failure(), "");
        const auto next = [&](int to) {
            phase = to;
            // Each phase has its own minute.
            driven.started = Clock::now();
        };
        switch (phase) {
            case 0: {
                if (!settled(s) || !s.workspace.focused().shows_page()) return;
                library = s.workspace.session()->library;
                path = s.workspace.session()->current().path;
                for (const auto& tab : library->tabs("")) {
                    if (tab.path == path) continue;
                    s.queue(OpenSection{tab.path, library});
                    next(20);
                    return;
                }
                FAIL() << "the notebook has one section";
            }
            case 20:
                if (!settled(s) || s.workspace.session()->current().path == path) return;
                swapping = std::async(std::launch::async, swap);
                next(21);
                return;
            case 21:
                if (swapping.wait_for(0s) != std::future_status::ready) return;
                ASSERT_EQ(swapping.get(), "");
                s.queue(OpenSection{path, library});
                next(1);
                return;
            case 1: {
                if (!settled(s) || !s.workspace.focused().shows_page() ||
                    s.workspace.session()->current().path != path)
                    return;
                pages = s.workspace.session()->pages;
                ASSERT_GE(pages.size(), 3u);
                ASSERT_EQ(s.workspace.focused().shown, pages.front().space);
                title = pages.front().title;
                auto last = s.workspace.session()->replica->page(pages.back().space);
                ASSERT_TRUE(last) << last.error().to_string();
                *model = std::move(*last);
                // Asked for while a loader holds the text engine, a read again returns at once;
                // the frames go on until the loader lets go.
                auto engine = s.text_engine.get();
                ASSERT_NE(engine, nullptr);
                std::promise<void> taken;
                auto taken_future = taken.get_future();
                held = true;
                let_go = false;
                // Held until the frames below are counted; the bound only ends a hung run.
                holder = std::thread([engine, &held, &let_go, taken = std::move(taken)]() mutable {
                    std::lock_guard hold(engine->lock);
                    taken.set_value();
                    const auto bound = Clock::now() + 120s;
                    while (!let_go && Clock::now() < bound) std::this_thread::sleep_for(5ms);
                    held = false;
                });
                taken_future.wait();
                const std::uint64_t ticket = s.loads_started;
                ASSERT_TRUE(s.refresh(s.workspace.focused()));
                EXPECT_TRUE(held) << "the read again waited for the engine";
                EXPECT_GT(s.loads_started, ticket);
                EXPECT_FALSE(s.loading()) << "the page stays up and takes input";
                next(2);
                return;
            }
            case 2: {
                if (held) {
                    ++steps_held;
                    EXPECT_TRUE(s.workspace.focused().shows_page());
                    if (steps_held >= 5) let_go = true;
                    return;
                }
                if (holder.joinable()) holder.join();
                if (!settled(s)) return;
                EXPECT_GE(steps_held, 5) << "the frames stopped while the engine was held";
                EXPECT_EQ(s.workspace.focused().shown, pages.front().space);
                content = shown_content(s);
                take_in(s, adding(added_title));
                next(3);
                return;
            }
            case 3: {
                if (!settled(s) || entry_of(s.workspace.session()->pages, *added) == nullptr)
                    return;
                EXPECT_EQ(entry_of(s.workspace.session()->pages, *added)->title, added_title);
                EXPECT_EQ(s.workspace.session()->pages.size(), pages.size() + 1);
                EXPECT_EQ(s.workspace.focused().shown, pages.front().space);
                EXPECT_EQ(shown_content(s), content) << "a page the change does not name stays";
                // Drawn in the page list once a frame has laid it out.
                if (!row_named(s, home_ / "dump.txt", added_title)) return;
                // Zoomed in and scrolled down a little: the place stays across the change.
                const auto box = s.ui.laid_out(s.workspace.focused().id);
                ASSERT_TRUE(box.has_value());
                s.pointer = {(box->x0 + box->x1) / 2, (box->y0 + box->y1) / 2};
                s.pinch(3);
                s.scroll_page({0, -40});
                offset = s.workspace.focused().view.offset;
                ASSERT_LT(offset[1], 0) << "the page does not scroll";
                take_in(s, typing(pages.front().space));
                next(4);
                return;
            }
            case 4: {
                if (!settled(s)) return;
                const PageEntry* shown =
                    entry_of(s.workspace.session()->pages, pages.front().space);
                if (shown == nullptr || shown->title != title + typed) return;
                if (!zoomed_back) {
                    EXPECT_EQ(s.workspace.focused().shown, pages.front().space);
                    EXPECT_EQ(
                        s.window.title(),
                        page_window_title(title + typed, s.workspace.session()->current().path));
                    EXPECT_EQ(s.workspace.focused().view.offset, offset)
                        << "the page was read again in place";
                    EXPECT_FALSE(s.workspace.focused().refusal.has_value())
                        << *s.workspace.focused().refusal;
                    // Back to 100 % at the top, where the title is seen whole.
                    s.pinch(1.0f / 3);
                    s.scroll_page({0, 10'000});
                    zoomed_back = true;
                    return;
                }
                if (!title_is_drawn(s, pages.front().space)) return;
                take_in(s, deleting({pages.front().space}));
                next(5);
                return;
            }
            case 5: {
                // The page after the one deleted takes its place.
                if (!settled(s) || s.workspace.focused().shown != pages[1].space ||
                    !s.workspace.focused().shows_page())
                    return;
                if (!title_is_drawn(s, pages[1].space)) return;
                EXPECT_EQ(entry_of(s.workspace.session()->pages, pages.front().space), nullptr);
                EXPECT_FALSE(s.workspace.focused().refusal.has_value())
                    << *s.workspace.focused().refusal;
                EXPECT_EQ(s.window.title(),
                          page_window_title(pages[1].title, s.workspace.session()->current().path));
                // The next page asked for, its load held at the text engine after it read the
                // page; meanwhile that page changes.
                auto engine = s.text_engine.get();
                ASSERT_NE(engine, nullptr);
                std::promise<void> taken;
                auto taken_future = taken.get_future();
                let_go = false;
                holder = std::thread([engine, &let_go, taken = std::move(taken)]() mutable {
                    std::lock_guard hold(engine->lock);
                    taken.set_value();
                    while (!let_go) std::this_thread::sleep_for(5ms);
                });
                taken_future.wait();
                // Not made ahead: the load must lay the page out itself.
                if (s.prefetch) s.prefetch->forget(s.workspace.session()->key());
                s.queue(ShowPage{pages[2].space});
                queued_at = Clock::now();
                next(51);
                return;
            }
            case 51:
                if (!s.loading() || Clock::now() - queued_at < 500ms) return;
                take_in(s, typing(pages[2].space));
                next(52);
                return;
            case 52:
                // Heard while the load is under way: read again once it is done.
                if (!s.workspace.focused().reread) return;
                EXPECT_TRUE(s.loading());
                let_go = true;
                holder.join();
                next(53);
                return;
            case 53: {
                if (!settled(s) || s.workspace.focused().shown != pages[2].space) return;
                const PageEntry* shown = entry_of(s.workspace.session()->pages, pages[2].space);
                if (shown == nullptr || shown->title != pages[2].title + typed) return;
                if (!title_is_drawn(s, pages[2].space)) return;
                EXPECT_FALSE(s.workspace.focused().reread);
                std::vector<ExGuid> rest;
                for (const PageEntry& entry : s.workspace.session()->pages)
                    rest.push_back(entry.space);
                take_in(s, deleting(rest));
                next(6);
                return;
            }
            case 6: {
                // No pages left: the section's empty state, its tabs still there.
                if (!settled(s) || !s.workspace.session()->pages.empty()) return;
                EXPECT_FALSE(s.workspace.focused().shows_page());
                EXPECT_FALSE(s.workspace.focused().shown.has_value());
                EXPECT_EQ(s.workspace.focused().refusal,
                          std::optional<std::string>("The section has no pages"));
                EXPECT_FALSE(s.workspace.session()->tabs.empty());
                EXPECT_EQ(s.window.title(),
                          section_window_title(s.workspace.session()->current().path));
                take_in(s, adding("Back again"));
                next(7);
                return;
            }
            case 7: {
                // A page added to the empty section is shown.
                if (!settled(s) || !s.workspace.focused().shows_page()) return;
                EXPECT_EQ(s.workspace.focused().shown, *added);
                EXPECT_FALSE(s.workspace.focused().refusal.has_value())
                    << *s.workspace.focused().refusal;
                EXPECT_EQ(s.workspace.session()->pages.size(), 1u);
                s.quit();
                next(8);
                return;
            }
            default:
                return;
        }
    };
    auto ran = (*loop)->run(driven);
    let_go = true;
    if (holder.joinable()) holder.join();
    EXPECT_TRUE(ran.has_value()) << ran.error();
    EXPECT_FALSE(app.error.has_value()) << *app.error;
    EXPECT_EQ(phase, 8);
}

using testing::Elsewhere;

// The same through the section file: another copy of the program, on its own cache over the
// notebook folder, changes the title of the page shown, adds a page, deletes the page shown and
// then every page, each published to the file; the window's section takes each in on its own.
TEST_F(Heard, ChangesPublishedByAnotherCopyReachTheShownSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    const std::string added_title = "Heard elsewhere";
    const std::string typed = " (changed elsewhere)";
    std::optional<Elsewhere> elsewhere;
    std::vector<PageEntry> pages;
    std::string title;
    std::shared_ptr<ExGuid> added = std::make_shared<ExGuid>();
    int phase = 0;
    const auto settled = [](State& s) {
        return !s.loading() && !s.workspace.focused().rereading && !s.workspace.focused().pending &&
               s.commands.empty() && RUNNING.load() == 0 && s.workspace.session();
    };
    // The phase to go on at once the change made elsewhere is in the file.
    int then = 0;
    const auto deleting = [](std::vector<ExGuid> gone) {
        return [gone](notebook::session::Section& section) {
            for (const ExGuid& page : gone) {
                auto deleted = notebook::task::complete(section.delete_pages_async(page));
                if (!deleted) return "delete: " + deleted.error().to_string();
            }
            return std::string();
        };
    };
    testing::Driven driven(app);
    driven.step = [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        const auto next = [&](int to) {
            phase = to;
            // Each phase has its own minute.
            driven.started = Clock::now();
        };
        const auto publish = [&](Elsewhere::Change change, int after) {
            elsewhere.emplace(notebook, home_ / "elsewhere", s.workspace.session()->current().path);
            elsewhere->start(std::move(change));
            then = after;
            next(1);
        };
        switch (phase) {
            case 0: {
                if (!settled(s) || !s.workspace.focused().shows_page()) return;
                pages = s.workspace.session()->pages;
                ASSERT_GE(pages.size(), 3u);
                ASSERT_EQ(s.workspace.focused().shown, pages.front().space);
                title = pages.front().title;
                const ExGuid shown = pages.front().space;
                const ExGuid last = pages.back().space;
                publish(
                    [&, shown, last, added](notebook::session::Section& section) {
                        auto replica = section.replica();
                        if (!replica) return replica.error().to_string();
                        auto page = (*replica)->page(shown);
                        if (!page) return page.error().to_string();
                        auto edit = title_typed(shown, *page, typed);
                        if (!edit) return edit.error();
                        if (auto applied = (*replica)->apply("Someone Else", std::move(*edit));
                            !applied) {
                            return "typing: " + applied.error().to_string();
                        }
                        auto copy = (*replica)->page(last);
                        if (!copy) return copy.error().to_string();
                        copy->title = added_title;
                        auto imported = notebook::task::complete(
                            section.import_page_async(std::move(*copy), "Someone Else"));
                        if (!imported) return "import: " + imported.error().to_string();
                        *added = *imported;
                        return std::string();
                    },
                    3);
                return;
            }
            case 1: {
                // Until the change is in the file, then until the window shows it.
                if (const auto outcome = elsewhere->outcome()) {
                    ASSERT_EQ(*outcome, "");
                    next(then);
                }
                return;
            }
            case 3: {
                if (!settled(s)) return;
                const PageEntry* shown =
                    entry_of(s.workspace.session()->pages, pages.front().space);
                if (shown == nullptr || shown->title != title + typed) return;
                if (entry_of(s.workspace.session()->pages, *added) == nullptr) return;
                if (!title_is_drawn(s, pages.front().space)) return;
                EXPECT_EQ(s.workspace.focused().shown, pages.front().space);
                EXPECT_EQ(s.window.title(),
                          page_window_title(title + typed, s.workspace.session()->current().path));
                EXPECT_TRUE(row_named(s, home_ / "dump.txt", added_title))
                    << "the page list draws the page added";
                EXPECT_TRUE(row_named(s, home_ / "dump.txt", title + typed));
                publish(deleting({pages.front().space}), 5);
                return;
            }
            case 5: {
                // The page after the one deleted is shown in its place.
                if (!settled(s) || s.workspace.focused().shown != pages[1].space ||
                    !s.workspace.focused().shows_page())
                    return;
                EXPECT_EQ(entry_of(s.workspace.session()->pages, pages.front().space), nullptr);
                EXPECT_FALSE(s.workspace.focused().refusal.has_value())
                    << *s.workspace.focused().refusal;
                if (!title_is_drawn(s, pages[1].space)) return;
                std::vector<ExGuid> rest;
                for (const PageEntry& entry : s.workspace.session()->pages)
                    rest.push_back(entry.space);
                publish(deleting(rest), 7);
                return;
            }
            case 7: {
                // No pages left: the section's empty state, its tabs still there.
                if (!settled(s) || !s.workspace.session()->pages.empty() ||
                    s.workspace.focused().shows_page())
                    return;
                EXPECT_FALSE(s.workspace.focused().shown.has_value());
                EXPECT_EQ(s.workspace.focused().refusal,
                          std::optional<std::string>("The section has no pages"));
                EXPECT_FALSE(s.workspace.session()->tabs.empty());
                s.quit();
                next(8);
                return;
            }
            default:
                return;
        }
    };
    auto ran = (*loop)->run(driven);
    EXPECT_TRUE(ran.has_value()) << ran.error();
    EXPECT_FALSE(app.error.has_value()) << *app.error;
    EXPECT_EQ(phase, 8);
}

// A section only a split pane shows hears what another copy published to it: the split pane's
// page list is read again, and the focused pane, showing another section, is left as it is.
TEST_F(Heard, AChangeToASectionOnlyASplitPaneShowsReachesThatPane) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    std::optional<Elsewhere> elsewhere;
    std::string split_path;
    std::optional<ExGuid> gone;
    const void* split_page = nullptr;
    std::weak_ptr<const int> focused_load;
    int phase = 0;
    const auto settled = [](State& s) {
        return !s.loading() && !s.workspace.focused().pending && s.commands.empty() &&
               s.workspace.session() &&
               std::ranges::none_of(s.workspace.panes(), [](const Pane& pane) {
                   return pane.switching || pane.pending || pane.rereading;
               });
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        switch (phase) {
            case 0: {
                // A split pane shows the start section, read through the focused pane's session.
                split_path = s.workspace.session()->current().path;
                const Pane& focused = s.workspace.focused();
                const std::size_t split =
                    s.workspace.add(Pane::at(ui::Id::child(ui::Id{0}, "split-pane"),
                                             focused.view.scale_factor, focused.view.viewport));
                const auto library = s.workspace.session()->library;
                ASSERT_TRUE(
                    s.open_section(s.workspace.at(split), library, library->address(), split_path));
                phase = 1;
                return;
            }
            case 1: {
                if (!s.workspace.at(1).shows_page()) return;
                // The focused pane moves on: the start section's session stays the split pane's.
                std::string other;
                for (const library::Tab& tab : s.workspace.session()->tabs) {
                    if (tab.path != split_path && other.empty()) other = tab.path;
                }
                ASSERT_FALSE(other.empty());
                const auto library = s.workspace.session()->library;
                ASSERT_TRUE(
                    s.open_section(s.workspace.focused(), library, library->address(), other));
                phase = 2;
                return;
            }
            case 2: {
                if (s.workspace.session()->current().path == split_path) return;
                const Pane& split = s.workspace.at(1);
                ASSERT_TRUE(split.session);
                ASSERT_NE(split.session.get(), s.workspace.session());
                const Session& held = *split.session;
                ASSERT_GE(held.pages.size(), 2u);
                const auto other = std::ranges::find_if(held.pages, [&](const PageEntry& entry) {
                    return entry.space != *split.shown;
                });
                gone = other->space;
                split_page = split.view.scene->content->data();
                focused_load = s.workspace.focused().load.watch();
                elsewhere.emplace(notebook, home_ / "elsewhere", split_path);
                elsewhere->start([page = *gone](notebook::session::Section& section) {
                    auto deleted = notebook::task::complete(section.delete_pages_async(page));
                    return deleted ? std::string() : "delete: " + deleted.error().to_string();
                });
                phase = 3;
                return;
            }
            case 3: {
                if (const auto outcome = elsewhere->outcome()) {
                    ASSERT_EQ(*outcome, "");
                    phase = 4;
                }
                return;
            }
            case 4: {
                const Pane& split = s.workspace.at(1);
                ASSERT_TRUE(split.session);
                if (entry_of(split.session->pages, *gone) != nullptr) return;
                EXPECT_TRUE(s.workspace.focused().load.holds(focused_load))
                    << "the focused pane read again";
                EXPECT_NE(s.workspace.session()->current().path, split_path);
                ASSERT_TRUE(split.shows_page());
                EXPECT_EQ(split.view.scene->content->data(), split_page)
                    << "the split pane's page was laid out again for another page's change";
                s.quit();
                phase = 5;
                return;
            }
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 5);
}

// Which page takes the place of one that left the section.
TEST(PageAfterRemoval, TheNextStillThereElseThePreviousElseTheFirst) {
    const auto page = [](std::uint32_t n) { return ExGuid{{}, n}; };
    const auto list = [&](std::vector<std::uint32_t> numbers) {
        std::vector<PageEntry> entries;
        for (const auto n : numbers) {
            PageEntry entry;
            entry.space = page(n);
            entries.push_back(entry);
        }
        return entries;
    };
    struct Case {
        const char* what;
        std::vector<std::uint32_t> before;
        std::uint32_t gone;
        std::vector<std::uint32_t> now;
        std::optional<std::uint32_t> shown;
    };
    const Case cases[] = {
        {"the next page", {1, 2, 3}, 2, {1, 3}, 3},
        {"past the next pages gone too", {1, 2, 3, 4}, 2, {1, 4}, 4},
        {"the last page gone: the one before", {1, 2, 3}, 3, {1, 2}, 2},
        {"the nearest before when all after went", {1, 2, 3, 4}, 3, {1, 2}, 2},
        {"the first when none around it is left", {1, 2}, 2, {7}, 7},
        {"the first when it was never listed", {1, 2}, 9, {2, 1}, 2},
        {"the order of the list as it was", {5, 4, 3}, 4, {3, 5}, 3},
        {"nothing when no page is left", {1, 2}, 1, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = page_after_removal(list(c.before), page(c.gone), list(c.now));
        const std::optional<ExGuid> want =
            c.shown ? std::optional<ExGuid>(page(*c.shown)) : std::nullopt;
        EXPECT_EQ(got, want) << c.what;
    }
}

}  // namespace
}  // namespace quillmere
