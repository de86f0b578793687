// Edits leaving the page editor for the section: after every frame with an edit the editor's
// pending operations go to the section's thread with the page's text beside them, so that a
// refusal can still give the user back what they typed. Also the hurrying of publication when the
// window loses the focus and when the program ends.

#include <algorithm>
#include <map>
#include <string_view>
#include <cstdint>
#include <span>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/changed_span.hpp"
#include "canvas/editor/ops/pending.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/folders.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/profile.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"

namespace quillmere {
namespace {

using onestore::revisions::ExGuid;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

constexpr std::string_view NOT_SAVED = "Change not saved";
// The edits sent that are kept for the reads to come.
constexpr std::size_t KEPT_SENT = 256;
constexpr std::string_view NOT_SAVED_SHOWN =
    "The page now shows what was last saved. Your text is on the clipboard to paste back.";
constexpr std::string_view NOT_SAVED_LEFT =
    "The page you left could not take your last change. Your text is on the clipboard to paste "
    "back.";

// The title the editor's page would be listed under: the last text paragraph of its first title
// outline, as a title line; empty without one.
std::string editor_title(const canvas::editor::CanvasEditor& editor) {
    for (const auto* outline : editor.shown()) {
        if (!outline->title) continue;
        const auto text = page_text(*outline);
        if (!text) return {};
        const auto last = text->rfind('\n');
        return onestore::op::model::title_line(
            last == std::string::npos ? *text : std::string_view(*text).substr(last + 1));
    }
    return {};
}

// The text of every text paragraph of a page's outlines, by the paragraph's identity.
std::map<ExGuid, std::string> paragraph_texts(const onestore::page::Page& page) {
    std::map<ExGuid, std::string> out;
    const auto add = [&](const onestore::page::Outline& outline) {
        for (const auto& paragraph : outline.paragraphs)
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>())
                out.insert_or_assign(text->id, text->text.text);
    };
    for (const auto& object : page.objects) {
        if (const auto* o = std::get_if<onestore::page::Outline>(&object.value)) add(*o);
        if (const auto* t = std::get_if<onestore::page::Title>(&object.value))
            for (const auto& o : t->outlines) add(o);
    }
    return out;
}

// `ops`, made one after another on `ancestor`, carried past what `other` changed in the same
// paragraphs' text since, as the section carries them: a text change before the other side's
// keeps its place, one after it moves by what that change added. None when an operation is no
// text change, reaches a paragraph either side lacks, or meets the other side's change (two
// insertions at one point included: which goes first is not this side's to say).
std::optional<std::vector<onestore::op::PageOp>> carried_past(
    const onestore::page::Page& ancestor, const onestore::page::Page& other,
    std::vector<onestore::op::PageOp> ops) {
    const auto was = paragraph_texts(ancestor), now = paragraph_texts(other);
    std::map<ExGuid, canvas::editor::ChangedSpan> spans;
    for (auto& op : ops) {
        auto* text = std::get_if<onestore::op::PageOp::Text>(&op.value);
        if (text == nullptr) return std::nullopt;
        const auto before = was.find(text->text), after = now.find(text->text);
        if (before == was.end() || after == now.end()) return std::nullopt;
        if (before->second == after->second) continue;
        const auto changed = canvas::editor::changed_span(before->second, after->second);
        auto& span = spans.try_emplace(text->text, changed).first->second;
        const std::int64_t x = text->range.start, y = text->range.end;
        const std::int64_t grown =
            static_cast<std::int64_t>(onestore::page::text::utf16_length(text->with)) - (y - x);
        const bool one_point = x == y && span.start == span.end;
        if (y <= span.start && !(one_point && x == span.start)) {
            span.start += grown;
            span.end += grown;
        } else if (x >= span.end && !(one_point && x == span.end)) {
            text->range.start = static_cast<std::uint32_t>(x + span.delta);
            text->range.end = static_cast<std::uint32_t>(y + span.delta);
        } else {
            return std::nullopt;
        }
    }
    return ops;
}

// A name for the file of a refused change: the time, so that none overwrites another.
std::string refused_file_name() {
    return "unsaved-" + std::to_string(filetime()) + ".txt";
}

}  // namespace

std::string editor_text(const canvas::editor::CanvasEditor& editor) {
    std::string out;
    for (const auto* outline : editor.shown()) {
        const auto text = page_text(*outline);
        if (!text) continue;
        if (!out.empty()) out += "\n\n";
        out += *text;
    }
    return out;
}

std::vector<Publishing> State::publishing() const {
    std::vector<Publishing> out;
    const auto add = [&](const Pane& pane) {
        if (!pane.session) return;
        const bool known = std::ranges::any_of(
            out, [&](const Publishing& p) { return p.replica == pane.session->replica; });
        if (!known) out.push_back({pane.session->signal, pane.session->replica});
    };
    add(workspace.focused());
    for (const Pane& pane : workspace.panes()) add(pane);
    return out;
}

void publish_now(const std::vector<Publishing>& sections, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // An edit still on its way to the cache is not queued yet: waited for when there is time.
    if (within.count() > 0) {
        for (const Publishing& section : sections) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (section.replica && left.count() > 0) (void)section.replica->written(left);
        }
    }
    for (;;) {
        bool publishing = false;
        for (const Publishing& section : sections) {
            // Asked again every round: an ask that arrives as a pass ends is not kept.
            if (section.signal) {
                section.signal->woken.store(true);
                section.signal->wake();
            }
            if (!section.replica) continue;
            // A cache that cannot be read now (lent, reopening) counts as still publishing.
            const auto queued = section.replica->pending();
            if (!queued || !queued->empty()) publishing = true;
        }
        if (!publishing || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void State::publish_now(std::chrono::milliseconds within) {
    quillmere::publish_now(publishing(), within);
}

void State::publish_soon() {
    // Never on the UI thread: a cache read may wait for the section's slot.
    start_job([sections = publishing()] { quillmere::publish_now(sections, {}); });
}

std::expected<void, Error> State::after_edit() {
    const ui::Instant started = ui::Clock::now();
    auto stored = persist();
    lap("save", started);
    title();
    if (auto after = after_move(); !after) return after;
    return stored;
}

std::expected<void, Error> State::after_move() {
    const ui::Instant started = ui::Clock::now();
    if (auto updated = update_accessibility(false); !updated) return updated;
    lap("accessibility", started);
    return {};
}

std::expected<void, Error> State::persist() {
    return persist(workspace.focused());
}

std::expected<void, Error> State::persist(Pane& pane) {
    if (!pane.view.editor) return {};
    canvas::editor::CanvasEditor& editor = *pane.view.editor;
    auto taken = canvas::editor::ops::take_ops(editor);
    if (!taken) return save_refused(pane, taken.error().to_string());
    // A temporary page keeps nothing.
    if (!pane.session || !pane.shown || taken->empty()) return {};
    const Session& session = *pane.session;
    if (pane.version || session.is_conflict(*pane.shown) ||
        in_recycle_bin(session.current().path)) {
        // Nothing of these is edited: the page shows what is stored again once it settles.
        pane.reread = true;
        return {};
    }
    std::vector<onestore::op::Op> ops;
    ops.reserve(taken->size());
    for (auto& op : *taken)
        ops.push_back(onestore::op::Op{onestore::op::Op::Page{*pane.shown, std::move(op)}});
    pane.handed += ops.size();
    // An edit keeps its section unlocked; looking at it, or the focus leaving it, does not.
    if (session.library) session.library->touch(session.current().path);
    if (auto sent = store(pane, std::move(ops), editor_text(editor)); !sent) return sent;
    // The page list is read again when the title may have changed.
    const auto* active = editor.active();
    const bool in_title = active != nullptr && active->title;
    const std::string title_now = editor_title(editor);
    const auto listed = std::ranges::find(session.pages, *pane.shown,
                                          &onestore::section::PageEntry::space);
    const bool title_changed =
        !title_now.empty() && (listed == session.pages.end() || listed->title != title_now);
    if (in_title || title_changed) relist(pane);
    timeline.edited(*pane.shown, editor.history.size(), editor.redo.size(),
                    editor.typing().has_value());
    return {};
}

std::expected<void, Error> State::store(std::vector<onestore::op::Op> ops) {
    return store(workspace.focused(), std::move(ops), {});
}

std::expected<void, Error> State::store(Pane& pane, std::vector<onestore::op::Op> ops,
                                        std::string text) {
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    if (ops.empty()) return {};
    const std::uint64_t mark = ++pane.session->marks;
    // Kept for the reads that come back without it: the shown page's operations.
    if (pane.shown) {
        Pane::Sent sent{pane.session->replica.get(), *pane.shown, mark, pane.generation, {}};
        std::erase_if(pane.sent, [&](const Pane::Sent& earlier) {
            return earlier.replica != sent.replica || earlier.page != sent.page;
        });
        for (const auto& op : ops)
            if (const auto* on_page = std::get_if<onestore::op::Op::Page>(&op.value);
                on_page != nullptr && on_page->space == *pane.shown)
                sent.ops.push_back(on_page->op);
        if (!sent.ops.empty()) pane.sent.push_back(std::move(sent));
        // Long typing with no read coming back: the oldest go into the page last read.
        while (pane.sent.size() > KEPT_SENT) {
            const Pane::Sent& oldest = pane.sent.front();
            if (pane.read && !onestore::op::model::apply_all(*pane.read, oldest.ops))
                pane.read.reset();
            pane.read_mark = pane.folded = oldest.mark;
            pane.sent.pop_front();
        }
    }
    onestore::op::Edit edit{filetime(), std::move(ops)};
    const std::vector<ExGuid> touched = notebook::session::touched_pages(edit);
    // Returns at once: a refusal comes back through the section's events with the text.
    pane.session->section.apply_with(std::move(edit), std::move(text), user_name, mark,
                                     pane.generation);
    pages_edited(touched);
    // Another pane showing a page this changed follows it, as it follows another writer's change.
    // A read of it under way is not dropped for a newer one: the next starts once it is in, or a
    // key every frame would leave that pane behind for as long as the typing lasts.
    for (Pane& other : workspace.panes()) {
        if (&other == &pane || other.session != pane.session || !other.shown || other.version ||
            std::ranges::find(touched, *other.shown) == touched.end())
            continue;
        if (other.rereading || other.loading() || other.pending) {
            other.reread = true;
        } else {
            read_again(other, true);
        }
    }
    return {};
}

void State::pages_edited(const std::vector<ExGuid>& pages) {
    if (pages.empty()) return;
    title();
}

void State::keep_refused_text(std::string text) {
    if (auto set = clipboard.set_text(text); !set) say("Couldn't copy the text: " + set.error().to_string());
    // The clipboard lives in memory: the text also goes to a file, written on a job.
    std::optional<std::filesystem::path> folder = refused_folder;
    if (!folder) folder = platform::state_folder(platform::system_environment());
    if (!folder) {
        say("The text of the change not saved has no folder to go to.");
        return;
    }
    const std::filesystem::path path = *folder / refused_file_name();
    start_job([path, text = std::move(text)] {
        const auto written = [&]() -> base::os::Result<void> {
            RETURN_IF_ERROR(base::os::create_private_folders(path.parent_path()));
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
            return base::os::write_new_file(path, std::span(bytes, text.size()));
        }();
        if (written) {
            std::fputs(("The text of the change not saved is in " + path.string() + "\n").c_str(),
                       stderr);
        } else {
            std::fputs(("Couldn't keep the text of the change not saved in " + path.string() +
                        ": " + system_text(written.error()) + "\n")
                           .c_str(),
                       stderr);
        }
    });
}

std::expected<void, Error> State::save_refused(Pane& pane, std::string reason) {
    std::fputs(("Saving failed: " + reason + "\n").c_str(), stderr);
    std::string text;
    if (pane.view.editor) text = editor_text(*pane.view.editor);
    keep_refused_text(text);
    if (pane.view.editor) {
        (void)canvas::editor::ops::take_ops(*pane.view.editor);
        if (pane.view.editor->composition && page_engine) {
            if (auto cancelled = pane.view.editor->cancel_composition(*page_engine); !cancelled)
                return std::unexpected(Error::plain(cancelled.error().message()));
        }
    }
    if (auto reloaded = refresh(pane); !reloaded) return reloaded;
    platform::alert(std::string(NOT_SAVED), std::string(NOT_SAVED_SHOWN));
    return {};
}

void State::refused_elsewhere(std::string text) {
    // The page is not shown: nothing reloads, the text is kept.
    keep_refused_text(std::move(text));
    platform::alert(std::string(NOT_SAVED), std::string(NOT_SAVED_LEFT));
}

bool State::follows_read(const Pane& pane, const Laid& page) const {
    return !page.session && !page.shelved && pane.session && pane.shown == page.page &&
           !page.version && !pane.version && pane.view.editor && page.editor &&
           page.editor->base && pane.view.engine != nullptr;
}

std::optional<std::optional<onestore::page::Page>> State::replayed_over(Pane& pane,
                                                                     const Laid& page) {
    const auto* replica = pane.session->replica.get();
    const std::uint64_t mark = *page.mark;
    std::erase_if(pane.sent, [&](const Pane::Sent& sent) {
        return sent.replica != replica || sent.page != page.page;
    });
    const auto unread = [&](const Pane::Sent& sent) { return sent.mark > mark; };
    // Edits it lacks went into the page last read: they cannot be replayed over it.
    if (mark < pane.folded) return std::nullopt;
    // Read from a section rebuilt since the page shown was read: the edits sent before the window
    // followed it were made on the page as it was, and are carried past the rebuild's changes.
    const bool rebuilt = page.generation != 0 && pane.generation != 0 &&
                         page.generation != pane.generation;
    std::optional<onestore::page::Page> ancestor;
    if (rebuilt && std::ranges::any_of(pane.sent, unread)) {
        if (!pane.read) return std::nullopt;
        // The page those edits were made on: the one read before, with the edits the rebuilt
        // section holds as they were sent.
        ancestor = *pane.read;
        std::vector<onestore::op::PageOp> held;
        for (const Pane::Sent& sent : pane.sent)
            if (sent.mark > pane.read_mark && sent.mark <= mark)
                held.insert(held.end(), sent.ops.begin(), sent.ops.end());
        if (!onestore::op::model::apply_all(*ancestor, held)) return std::nullopt;
    }
    // What another pane on this page sent that the read lacks shows here too, in the order sent.
    std::vector<const Pane::Sent*> replayed;
    for (const Pane& other : workspace.panes()) {
        if (&other == &pane || other.session != pane.session) continue;
        // Those its own reads took in are gone from its list.
        if (other.shown == page.page && mark < other.read_mark) return std::nullopt;
        for (const Pane::Sent& sent : other.sent)
            if (sent.replica == replica && sent.page == page.page && unread(sent))
                replayed.push_back(&sent);
    }
    // Those are not carried past a rebuild: the page is read again once the section has them.
    if (rebuilt && !replayed.empty()) return std::nullopt;
    std::erase_if(pane.sent, [&](const Pane::Sent& sent) { return !unread(sent); });
    for (const Pane::Sent& sent : pane.sent) replayed.push_back(&sent);
    if (replayed.empty()) return std::optional<onestore::page::Page>();
    std::ranges::stable_sort(replayed, {}, [](const Pane::Sent* sent) { return sent->mark; });
    onestore::page::Page after = page.editor->base->page;
    std::vector<onestore::op::PageOp> ops;
    for (const Pane::Sent* sent : replayed) {
        if (rebuilt && sent->generation != pane.generation) return std::nullopt;
        ops.insert(ops.end(), sent->ops.begin(), sent->ops.end());
    }
    if (ancestor) {
        auto carried = carried_past(*ancestor, after, std::move(ops));
        if (!carried) return std::nullopt;
        ops = std::move(*carried);
    }
    if (auto applied = onestore::op::model::apply_all(after, ops); !applied) {
        say("Couldn't replay an edit over the page read again: " + applied.error().to_string());
        return std::nullopt;
    }
    return std::optional<onestore::page::Page>(std::move(after));
}

bool State::composing(const Pane& pane) {
    return pane.view.editor && pane.view.editor->composition.has_value();
}

std::expected<void, Error> State::resume_page(Pane& pane, Laid page) {
    // The load is over whatever follows: a pane left marked as loading would hold every later
    // read and every waiting Undo for ever.
    pane.switching.reset();
    // A composition is waited out: the page is read again once it has ended.
    if (composing(pane)) {
        pane.reread = true;
        return {};
    }
    std::optional<onestore::page::Page> after;
    if (page.mark) {
        // The edits the section had not taken in when it answered are replayed over the page it
        // read, so that the page taken in is the one the section will hold.
        auto replayed = replayed_over(pane, page);
        if (!replayed) {
            read_again(pane, true);
            return {};
        }
        after = std::move(*replayed);
    } else if (pane.handed != pane.handed_at_read) {
        // Read without a mark: typing that reached the section after the read was asked for may
        // be missing from it.
        read_again(pane, true);
        return {};
    }
    if (page.pages) pane.session->pages = std::move(*page.pages);
    if (page.mark) {
        // The page as read, for the edits sent on it before a later rebuild reaches the window.
        pane.read = page.editor->base->page;
        pane.read_mark = *page.mark;
        if (page.generation != 0) pane.generation = page.generation;
    }
    auto resumed = pane.view.resume(std::move(*page.editor), std::move(after));
    if (!resumed) {
        say("Couldn't follow the page's newer form: " + resumed.error().message());
    } else {
        pane.view.scene = std::move(page.scene);
    }
    pane.title = page.title;
    title();
    window.request_redraw();
    return {};
}

}  // namespace quillmere
