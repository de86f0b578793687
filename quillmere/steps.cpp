// Undo and redo across pages and sections, and the page changes the application makes as undoable
// steps. Everything here runs on the UI thread; a section step runs on a job of its own (a load of
// the focused pane), which answers with a reply that records the inverse and then delivers the
// page to show through the pane's load.
//
// Order of a section step (what each point leaves):
// 1. The step leaves its list when it is taken; while the notebook's structure lock is held
//    elsewhere, or no job thread starts, it goes back to its index and nothing has changed.
// 2. The job changes the section and answers; the structure lock is let go of before the page to
//    show is read, so later work on the notebook never waits for a page's layout.
// 3. The reply records the inverse before anything else can fail, so a change made can always be
//    undone; the notebook's new instance is taken in after that.
// 4. Until the reply has come and the page is shown, further Undo and Redo requests wait.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "notebook/section_thread/request.hpp"
#include "quillmere/platform/dates.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

using onestore::revisions::ExGuid;
using undo::Direction;
using undo::How;
using undo::Step;

constexpr std::string_view NOT_LISTED = "That page is not listed";
constexpr std::string_view KEPT_TITLE = "Page kept in both sections";

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

bool binned(std::string_view path) {
    return path.starts_with("OneNote_RecycleBin/");
}

// The shown section's identity in its notebook's listing; zero bytes when it is not listed.
undo::Identity identity_of(const Session& session) {
    return session.library->section_identity(session.current().path).value_or(undo::Identity{});
}

// Whether a step belongs where the user is: the shown page, or the shown section or notebook.
bool belongs(const Step& step, const std::optional<ExGuid>& page, std::string_view notebook,
             const undo::Identity& section) {
    if (const auto* held = step.page()) return page && held->page == *page;
    const auto* change = step.change();
    return change->notebook == notebook && (!change->section || *change->section == section);
}

bool is_section_change(const undo::Change& change) {
    return std::holds_alternative<undo::Remove>(change) ||
           std::holds_alternative<undo::Restore>(change) ||
           std::holds_alternative<undo::Arrange>(change) ||
           std::holds_alternative<undo::Retitle>(change) ||
           std::holds_alternative<undo::Send>(change) || std::holds_alternative<undo::Recall>(change);
}

// Changes of pages that were there before take the structure lock; a new page's never do.
bool needs_lock(const undo::Change& change) {
    if (const auto* remove = std::get_if<undo::Remove>(&change)) return !remove->added;
    if (const auto* restore = std::get_if<undo::Restore>(&change)) return !restore->added;
    return false;
}

// What a section step's job tells the UI thread.
struct StepReply {
    std::optional<undo::Applied> applied;
    bool retry = false;
    undo::Step::Change step;
    How how = How::New;
    std::string prefix;
    std::optional<std::string> other_prefix;
    std::shared_ptr<library::Library> before;
    std::shared_ptr<library::Library> after;
};

// The page to show after a step, read through the section's replica and laid out on the job.
PageReader reader_of(std::shared_ptr<notebook::Replica> replica, ExGuid page) {
    return PageReader([replica = std::move(replica), page]() -> library::Result<ReadPage> {
        auto listed = replica->pages();
        if (!listed) return std::unexpected(Error::notebook(std::move(listed.error())));
        auto model = replica->page(page);
        if (!model) return std::unexpected(Error::notebook(std::move(model.error())));
        return ReadPage{page, std::move(*model), std::move(*listed)};
    });
}

// Moves the page's newest step from one list to the end of the other, as its editor's entry moved.
void hand_over(undo::Timeline& timeline, const ExGuid& page, Direction from) {
    auto& steps = timeline.list(from);
    const auto newest = std::find_if(steps.rbegin(), steps.rend(), [&](const Step& step) {
        return step.page() != nullptr && step.page()->page == page;
    });
    if (newest == steps.rend()) return;
    Step moved = std::move(*newest);
    steps.erase(std::next(newest).base());
    timeline.list(!from).push_back(std::move(moved));
}

// A failed step's load: the sentence on the pane, the section kept.
Loaded failed_load(const Error& error) {
    return Loaded{{}, nullptr, plain(error, "page"), true, std::nullopt};
}

}  // namespace

std::expected<void, Error> State::take_waiting() {
    const auto busy = [&] { return steps_in_flight > 0 || loading() || !commands.empty(); };
    if (busy()) return {};
    while (!timeline.waiting.empty() && commands.empty()) {
        const Direction direction = timeline.waiting.front();
        timeline.waiting.pop_front();
        if (can_step(direction)) {
            if (auto taken = take(direction); !taken) return taken;
        }
        if (steps_in_flight > 0 || loading()) return {};
    }
    return {};
}

bool State::can_step(Direction direction) const {
    // A request made while work is pending waits, and is judged again when its turn comes.
    if (steps_in_flight > 0 || loading() || !commands.empty()) return true;
    if (const auto& editor = workspace.focused().view.editor) {
        if (!(direction ? editor->redo : editor->history).empty()) return true;
        // Undo cancels an open composition; Redo records it first, which leaves nothing to redo.
        if (direction == undo::UNDO && editor->composition) return true;
    }
    const Session* session = workspace.session();
    if (session == nullptr) return false;
    return timeline.reaches(direction, session->library->address(), identity_of(*session));
}

std::expected<void, Error> State::take(Direction direction) {
    if (auto stored = persist(); !stored) return stored;
    Pane& pane = workspace.focused();
    if (!pane.session || !pane.shown) return editor_step(pane, direction);
    if (const auto& editor = pane.view.editor) {
        timeline.edited(*pane.shown, editor->history.size(), editor->redo.size(), false);
    } else {
        timeline.forget(std::span(&*pane.shown, 1));
    }
    const std::string notebook = pane.session->library->address();
    const undo::Identity section = identity_of(*pane.session);
    auto& steps = timeline.list(direction);
    const auto newest = std::find_if(steps.rbegin(), steps.rend(), [&](const Step& step) {
        return belongs(step, pane.shown, notebook, section);
    });
    if (newest == steps.rend()) return {};
    if (newest->page() != nullptr) return editor_step(pane, direction);
    const auto index = static_cast<std::size_t>(std::distance(steps.begin(), newest.base()) - 1);
    if (const auto* remove = std::get_if<undo::Remove>(&newest->change()->change);
        remove && remove->added && direction == undo::UNDO) {
        // A new page written in is shown first; its own edits go before the page does.
        for (const ExGuid& page : remove->pages) {
            const bool written = std::ranges::any_of(steps, [&](const Step& step) {
                return step.page() != nullptr && step.page()->page == page;
            });
            if (written) {
                queue(ShowPage{page});
                return {};
            }
        }
    }
    Step::Change taken = std::move(*newest->change());
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(index));
    return perform(std::move(taken), direction == undo::UNDO ? How::Undo : How::Redo, index);
}

std::expected<void, Error> State::editor_step(Pane& pane, Direction direction) {
    auto& view = pane.view;
    if (!view.editor || view.engine == nullptr) return {};
    auto& editor = *view.editor;
    const std::pair before{editor.history.size(), editor.redo.size()};
    // Undo cancels an open composition; Redo records it first.
    auto stepped = direction == undo::UNDO ? editor.undo(*view.engine)
                                           : editor.redo_last(*view.engine);
    if (!stepped) return std::unexpected(Error::plain(stepped.error().message()));
    if (auto followed = view.follow_pictures(); !followed)
        return std::unexpected(Error::plain(followed.error().message()));
    if (const auto* picture = view.object_focus
                                  ? std::get_if<canvas::interaction::ObjectFocus::Picture>(
                                        &view.object_focus->value)
                                  : nullptr;
        picture != nullptr && !view.picture_placement(picture->id)) {
        view.set_object_focus(std::nullopt);
    }
    auto response = view.edited();
    if (!response) return std::unexpected(Error::plain(response.error().message()));
    respond(*response);
    if (pane.session && pane.shown &&
        std::pair{editor.history.size(), editor.redo.size()} != before) {
        hand_over(timeline, *pane.shown, direction);
    }
    return {};
}

std::expected<void, Error> State::perform(Step::Change step, How how, std::size_t index) {
    if (!step.section || !is_section_change(step.change)) {
        // Listing and theme steps come with notebook management and themes: none is recorded by
        // this build, and one that cannot be carried out is stale: the next is taken.
        if (how == How::New) return {};
        return take(how == How::Redo);
    }
    Pane& pane = workspace.focused();
    const Direction direction = how == How::Redo;
    const auto put_back = [&](Step::Change back) {
        if (how != How::New) timeline.put_back(direction, index, Step{std::move(back)});
    };
    if (auto stored = persist(); !stored) return stored;
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    Session& session = *pane.session;
    const std::shared_ptr<library::Library> notebook = session.library;

    library::StructureLock::Held lock;
    if (needs_lock(step.change) && notebook->session() != nullptr) {
        auto held = library::StructureLock::try_hold(notebook->structure());
        if (!held) {
            put_back(std::move(step));
            return std::unexpected(std::move(held.error()));
        }
        lock = std::move(*held);
    }

    undo::Site site;
    std::vector<std::string> addresses{notebook->address()};
    for (const auto& open : libraries) addresses.push_back(open->address());
    std::ranges::sort(addresses);
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    for (const auto& address : addresses) {
        for (auto& reached : held(address)) site.reached.push_back(std::move(reached));
    }
    if (!binned(session.current().path)) {
        auto creation = dated_page(std::nullopt, std::string());
        if (!creation) return std::unexpected(std::move(creation.error()));
        site.creation = std::move(*creation);
    }
    site.others = libraries;
    site.author = user_name;
    site.replica = session.replica;
    site.library = notebook;

    StepReply told;
    told.how = how;
    told.prefix = notebook->address() + "\n";
    if (const auto* send = std::get_if<undo::Send>(&step.change)) {
        told.other_prefix = send->notebook + "\n";
    } else if (const auto* recall = std::get_if<undo::Recall>(&step.change)) {
        told.other_prefix = recall->notebook + "\n";
    }
    told.before = notebook;
    const ExGuid shown = pane.shown.value_or(ExGuid{});
    undo::Change change = step.change;
    told.step = step;

    Reply<StepReply> answer = reply<StepReply>(
        [](State& state, StepReply got) -> std::expected<void, Error> {
            --state.steps_in_flight;
            const Direction back = got.how == How::Redo;
            if (got.applied) {
                state.timeline.forget(got.applied->gone);
                if (const auto* why = std::get_if<std::string>(&got.applied->undo)) {
                    platform::alert(std::string(KEPT_TITLE), *why);
                } else {
                    Step inverse{Step::Change{got.step.notebook,
                                              std::get<undo::Change>(std::move(got.applied->undo)),
                                              got.step.section}};
                    if (got.how == How::New) {
                        state.timeline.record(std::move(inverse));
                    } else {
                        state.timeline.list(!back).push_back(std::move(inverse));
                    }
                }
            } else if (got.how != How::New && got.retry) {
                // Nothing to do: the same request goes on to the next older step.
                state.timeline.waiting.push_front(back);
            }
            // The notebook's new instance, after recycle-bin work.
            if (got.after && got.after != got.before) {
                const auto same = std::ranges::find_if(state.libraries, [&](const auto& open) {
                    return open->address() == got.before->address() &&
                           open->structure() == got.before->structure();
                });
                if (same != state.libraries.end()) {
                    const Session* shown_session = state.workspace.session();
                    if (shown_session != nullptr &&
                        shown_session->library->address() == got.after->address()) {
                        if (auto adopted = state.adopt(got.after, shown_session->current().path);
                            !adopted) {
                            return adopted;
                        }
                    } else {
                        state.list(got.after);
                    }
                }
            }
            if (got.applied && std::ranges::find(got.applied->gone, got.applied->show) !=
                                   got.applied->gone.end()) {
                // The page to show left too: the notebook's first section instead.
                if (auto first = got.after->first_section()) {
                    state.queue(OpenSection{*first, got.after});
                }
            }
            // Other panes on the notebooks the step touched show their new page lists.
            const auto touched = [&](const Pane& other) {
                if (!other.session) return false;
                const std::string key = other.session->key();
                return key.starts_with(got.prefix) ||
                       (got.other_prefix && key.starts_with(*got.other_prefix));
            };
            for (Pane& other : state.workspace.panes()) {
                if (touched(other) && !other.loading()) state.relist(other);
            }
            return {};
        });

    ++steps_in_flight;
    const bool started = launch(
        pane, [site = std::move(site), change = std::move(change), shown,
               answer = std::move(answer), told = std::move(told), lock = std::move(lock),
               fonts = text_engine](ui::Instant requested) mutable -> Loaded {
            auto result = site.change(std::move(change), shown);
            std::optional<Error> failure;
            told.after = site.library;
            if (!result) {
                failure = std::move(result.error());
            } else {
                told.retry = true;
                told.applied = std::move(*result);
            }
            std::optional<ExGuid> show;
            if (told.applied) {
                show = told.applied->show;
                if (std::ranges::find(told.applied->gone, *show) != told.applied->gone.end()) {
                    show.reset();
                }
            } else if (!failure) {
                show = shown;
            }
            const bool gone = told.applied && !show;
            std::move(answer).answer(std::move(told));
            lock.release();
            if (failure) {
                say(failure->to_string());
                return failed_load(*failure);
            }
            if (gone || show->is_zero()) {
                // The section the reply opens instead takes the pane; until then its list.
                auto listed = site.replica->pages();
                if (!listed) return failed_load(Error::notebook(std::move(listed.error())));
                return Loaded{{}, nullptr, Listed{std::move(*listed)}, true, std::nullopt};
            }
            PageReader reader = reader_of(site.replica, *show);
            return read_laid(reader, fonts, requested);
        });
    if (!started) {
        --steps_in_flight;
        stop_loading(pane);
        put_back(std::move(step));
        return std::unexpected(Error::plain(std::string(THREAD_REFUSED)));
    }
    return {};
}

void State::made(undo::Change change) {
    const Session* session = workspace.session();
    if (session == nullptr) return;
    timeline.record(
        Step{Step::Change{session->library->address(), std::move(change), identity_of(*session)}});
}

std::expected<void, Error> State::change_pages(undo::Change change) {
    return change_pages(workspace.focused(), std::move(change));
}

std::expected<void, Error> State::change_pages(Pane& pane, undo::Change change) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    if (!workspace.is_focused(pane)) {
        workspace.focus(workspace.index_of(pane));
    }
    Step::Change step{pane.session->library->address(), std::move(change),
                      identity_of(*pane.session)};
    return perform(std::move(step), How::New, 0);
}

std::expected<onestore::pages::PageCreation, Error> State::dated_page(
    std::optional<ExGuid> before, std::optional<std::string> title) const {
    auto record = onestore::pages::PageCreation::create(std::move(before), std::move(title),
                                                        user_name);
    if (!record) return std::unexpected(Error::store(record.error()));
    record->title_font = settings.default_font.face;
    record->title_color = settings.default_font.color;
    if (auto valid = record->validate(); !valid) return std::unexpected(Error::store(valid.error()));
    if (!record->title) return std::move(*record);
    // Store time counts seconds from 1980-01-01 00:00 UTC.
    const std::uint64_t created =
        record->kept ? record->kept->second
                     : std::uint64_t(record->created) * 10'000'000ull + 119'600'064'000'000'000ull;
    auto [date, time] = platform::date_text(created);
    auto dated = std::move(*record).dated(std::move(date), std::move(time));
    if (!dated) return std::unexpected(Error::store(dated.error()));
    return std::move(*dated);
}

std::vector<undo::Reached> State::held(std::string_view address) const {
    std::vector<undo::Reached> reached;
    for (const Pane& pane : workspace.panes()) {
        if (!pane.session || pane.session->library->address() != address) continue;
        const std::string& path = pane.session->current().path;
        const bool known = std::ranges::any_of(reached, [&](const undo::Reached& r) {
            return r.section == path;
        });
        if (!known) reached.push_back({std::string(address), path, pane.session->replica});
    }
    return reached;
}

void State::list(std::shared_ptr<library::Library> notebook) {
    const auto same = std::ranges::find_if(
        libraries, [&](const auto& open) { return open->address() == notebook->address(); });
    if (same != libraries.end()) {
        *same = notebook;
    } else {
        libraries.push_back(notebook);
    }
    // Sessions of the old instance follow their sections into the new one; one whose section
    // is gone keeps the old instance until its pane moves on.
    std::vector<Session*> followed;
    for (Pane& pane : workspace.panes()) {
        if (!pane.session || pane.session->library == notebook ||
            pane.session->library->address() != notebook->address() ||
            std::ranges::find(followed, pane.session.get()) != followed.end()) {
            continue;
        }
        followed.push_back(pane.session.get());
        const std::string path = pane.session->current().path;
        if (auto moved_to = pane.session->follow(notebook, path); !moved_to) {
            say(moved_to.error().to_string());
        }
    }
}

std::expected<void, Error> State::adopt(std::shared_ptr<library::Library> notebook,
                                        std::optional<std::string> section) {
    list(notebook);
    Session* session = workspace.session();
    if (section && session != nullptr && session->library->address() == notebook->address() &&
        session->library != notebook) {
        if (auto followed = session->follow(notebook, *section); !followed) return followed;
    }
    title();
    return {};
}

std::expected<void, Error> State::new_page(Pane& pane, NewPage made) {
    if (auto stored = persist(); !stored) return stored;
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    Session& session = *pane.session;
    std::uint32_t level = 1;
    std::optional<ExGuid> anchor;
    if (made.subpage) {
        const auto& pages = session.pages;
        const auto parent = std::ranges::find_if(pages, [&](const auto& entry) {
            return made.parent && entry.space == *made.parent;
        });
        if (parent == pages.end()) return std::unexpected(Error::plain(std::string(NOT_LISTED)));
        level = std::min<std::uint32_t>(parent->level + 1, 3);
        // After the parent's own subpages.
        const auto next = std::find_if(std::next(parent), pages.end(), [&](const auto& entry) {
            return entry.level <= parent->level;
        });
        if (next != pages.end()) anchor = next->space;
    }
    auto creation = dated_page(std::nullopt, std::move(made.title));
    if (!creation) return std::unexpected(std::move(creation.error()));
    const ExGuid page{creation->guid, 1};
    std::vector<onestore::op::Op> ops;
    ops.push_back(onestore::op::Op{
        onestore::op::Op::Section{onestore::op::SectionOp{onestore::op::SectionOp::Create{
            std::move(*creation)}}}});
    if (made.subpage) {
        auto move = onestore::pages::PageEdit::move_to(
            page, onestore::pages::PagePosition{onestore::pages::PagePosition::Before{anchor}},
            level);
        if (!move) return std::unexpected(Error::store(move.error()));
        ops.push_back(onestore::op::Op{onestore::op::Op::Section{onestore::op::SectionOp{
            onestore::op::SectionOp::Pages{{std::move(*move)}}}}});
    }
    // Applied and read back on the job: a busy section never holds the window. The new page's
    // removal is recorded once it is there; an Undo meanwhile waits for the load.
    Reply<bool> recorded = reply<bool>([page, show = pane.shown](State& state, bool made_now) {
        --state.steps_in_flight;
        if (made_now) state.made(undo::Remove{{page}, show, true});
        return std::expected<void, Error>{};
    });
    ++steps_in_flight;
    const bool started = launch(
        pane, [replica = session.replica, author = user_name, ops = std::move(ops), page,
               recorded = std::move(recorded),
               fonts = text_engine](ui::Instant requested) mutable -> Loaded {
            auto applied = replica->apply(author, onestore::op::Edit{filetime(), std::move(ops)});
            if (!applied) {
                Error error = Error::notebook(std::move(applied.error()));
                say("Cannot make the page: " + error.to_string());
                // Nothing was made: the count goes down without a step.
                std::move(recorded).answer(false);
                return failed_load(error);
            }
            std::move(recorded).answer(true);
            PageReader reader = reader_of(replica, page);
            return read_laid(reader, fonts, requested);
        });
    if (!started) {
        --steps_in_flight;
        stop_loading(pane);
        return std::unexpected(Error::plain(std::string(THREAD_REFUSED)));
    }
    return {};
}

std::expected<void, Error> State::move_pages(Pane& pane, MovePages moves) {
    if (auto stored = persist(); !stored) return stored;
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    undo::Arrange before;
    for (const auto& entry : pane.session->pages) before.order.emplace_back(entry.space, entry.level);
    for (const auto& edit : moves.edits) before.moved.push_back(edit.space);
    std::vector<onestore::op::Op> ops;
    ops.push_back(onestore::op::Op{onestore::op::Op::Section{
        onestore::op::SectionOp{onestore::op::SectionOp::Pages{std::move(moves.edits)}}}});
    if (!workspace.is_focused(pane)) workspace.focus(workspace.index_of(pane));
    if (auto stored = store(std::move(ops)); !stored) return stored;
    // The list is read again on a job, after the section thread took the moves.
    relist(pane);
    made(std::move(before));
    return {};
}

}  // namespace quillmere
