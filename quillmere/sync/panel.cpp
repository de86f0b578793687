// The sync status panel: a headline, where the notebook lives, the sections' rows, the conflict
// pages, the sync controls and the update block.

#include "quillmere/sync/panel.hpp"

#include <algorithm>

#include "quillmere/library/library.hpp"
#include "quillmere/platform/dates.hpp"
#include "quillmere/update/version.hpp"
#include "ui/access/access.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::sync {

namespace {

void text_line(ui::Ui& ui, std::string_view key, std::string text, bool strong,
               std::optional<ui::Colour> colour) {
    ui::BoxSpec spec;
    spec.width = ui::Size::share(1);
    spec.height = ui::Size::content();
    spec.text = std::move(text);
    spec.strong = strong;
    spec.overflow = ui::Ellipsis;
    if (colour) spec.text_colour = *colour;
    (void)ui.leaf(key, std::move(spec));
}

// Leaves the row open so that the caller can fill it; each call needs a matching ui.pop().
// button_row works the same way.
ui::Id row_box(ui::Ui& ui, std::pair<std::string_view, std::uint64_t> key) {
    ui::BoxSpec line;
    line.width = ui::Size::share(1);
    line.height = ui::Size::children();
    line.gap = 8;
    line.role = ui::widgets::role::LIST_BOX_OPTION;
    return ui.open(key, std::move(line));
}

void right_text(ui::Ui& ui, std::string_view key, std::string text) {
    ui::BoxSpec right;
    right.width = ui::Size::content();
    right.height = ui::Size::content();
    right.text = std::move(text);
    right.text_colour = ui.theme.muted;
    (void)ui.leaf(key, std::move(right));
}

ui::Id button_row(ui::Ui& ui, std::string_view key) {
    ui::BoxSpec buttons;
    buttons.width = ui::Size::share(1);
    buttons.height = ui::Size::children();
    buttons.gap = 8;
    return ui.open(key, std::move(buttons));
}

}  // namespace

std::string waiting(std::uint64_t queued) {
    // The empty string tells row_text to leave this part out, comma included. One queued edit
    // gives "1 change waiting", three give "3 changes waiting".
    if (queued == 0) return {};
    return std::to_string(queued) + (queued == 1 ? " change waiting" : " changes waiting");
}

std::string last_synced(const notebook::session::SyncStatus& status) {
    if (!status.synced_at) return "Never synced";
    const std::string date = platform::short_date(*status.synced_at);
    // A time the system cannot place still synced.
    return date.empty() ? "Synced" : "Last synced " + date;
}

// A section in state 3 with two queued edits and no sync time reads "Waiting for connection, 2
// changes waiting, Never synced". `early` is passed as false, so a row says "Syncing…" at once
// even while the headline still holds "Up to date". The sign-in flag would change only the cloud,
// which isn't used here.
std::string row_text(bool offline, const notebook::session::SyncStatus& status) {
    std::string text(look(offline, status.state(), false, true, false).text);
    if (const std::string queued = waiting(status.pending); !queued.empty()) text += ", " + queued;
    return text + ", " + last_synced(status);
}

std::string update_line(const update::Status& status) {
    // The colon is added only when there is a summary, so a version without one ends in "is ready"
    // or "is available".
    const auto with_summary = [](std::string line, const update::Changes& changes) {
        if (auto summary = update::summary(changes)) line += ": " + *summary;
        return line;
    };
    if (const auto* ready = std::get_if<update::Ready>(&status)) {
        return with_summary(update::describe(ready->version) + " is ready", ready->changes);
    }
    if (const auto* available = std::get_if<update::Available>(&status)) {
        return with_summary(update::describe(available->version) + " is available",
                            available->changes);
    }
    if (const auto* downloading = std::get_if<update::Downloading>(&status)) {
        return "Downloading " + update::describe(downloading->version);
    }
    if (std::holds_alternative<update::UpToDate>(status)) {
        return update::describe_running() + " is up to date";
    }
    return update::describe_running();
}

// Draws the contents and collects this frame's clicks without acting on them; carry_out does the
// work later. Boxes opened here are closed here, so the caller's box is current again on return.
Requests build(ui::Ui& ui, const Facts& facts) {
    Requests requests;
    const bool offline = facts.button.offline;
    const Look headline = current_look(ui, facts.button);
    text_line(ui, "headline", std::string(headline.text), true, std::nullopt);
    if (!facts.name.empty()) text_line(ui, "name", facts.name, false, std::nullopt);
    if (!facts.location.empty()) text_line(ui, "location", facts.location, false, ui.theme.muted);

    // The long list is shown only when asked for; otherwise it is cut at FEW_ROWS, and a shorter
    // list is shown whole.
    const std::size_t shown =
        facts.more ? facts.sections.size() : std::min(facts.sections.size(), FEW_ROWS);
    for (std::size_t i = 0; i < shown; ++i) {
        const SectionRow& row = facts.sections[i];
        // Keyed by position and not by label, so two sections with the same name still get
        // separate rows.
        const ui::Id id = row_box(ui, {"section", i});
        const std::string detail = row_text(offline, row.status);
        ui::widgets::a11y::label(ui, id, row.label);
        if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) node->value = detail;
        text_line(ui, "label", row.label, false, std::nullopt);
        right_text(ui, "state", detail);
        ui.pop();
    }
    if (facts.sections.size() > FEW_ROWS) {
        (void)button_row(ui, "rows");
        // The button names what a click will show, not what is shown now: with 12 sections in the
        // short view it reads "All 12 sections". The request reports only the click, so whoever
        // holds `facts.more` has to flip it.
        const std::string more =
            facts.more ? std::string("Fewer sections")
                       : "All " + std::to_string(facts.sections.size()) + " sections";
        requests.more = ui::widgets::button(ui, more).clicked;
        ui.pop();
    }

    for (std::size_t i = 0; i < facts.conflicts.size(); ++i) {
        const ConflictRow& conflict = facts.conflicts[i];
        const ui::Id id = row_box(ui, {"conflict", i});
        ui::widgets::a11y::label(ui, id, conflict.title);
        text_line(ui, "title", conflict.title.empty() ? "Untitled page" : conflict.title, false,
                  std::nullopt);
        // Assigned only on a click, so a frame without one leaves open_page at its default.
        if (ui::widgets::button(ui, "Open Page").clicked) requests.open_page = conflict.page;
        ui.pop();
    }

    (void)button_row(ui, "buttons");
    // The box shows the current state, while the request means "toggle": carry_out turns it into
    // the opposite of library::OFFLINE.
    requests.work_offline = ui::widgets::check_box(ui, "offline", "Work offline", offline).clicked;
    requests.sync_now = ui::widgets::button(ui, "Sync Now").clicked;
    if (facts.can_show_file) requests.show_file = ui::widgets::button(ui, "Show in Explorer").clicked;
    ui.pop();

    text_line(ui, "update", update_line(facts.button.update), false, ui.theme.muted);
    (void)button_row(ui, "updates");
    if (std::holds_alternative<update::Ready>(facts.button.update)) {
        requests.restart = ui::widgets::button(ui, "Restart to Update").clicked;
    } else if (std::holds_alternative<update::Available>(facts.button.update)) {
        requests.build_folder = ui::widgets::button(ui, "Build Folder").clicked;
    }
    // While a download runs there is no button to check again, and the row opened above stays
    // empty; it is still popped below.
    if (!std::holds_alternative<update::Downloading>(facts.button.update)) {
        requests.check_updates = ui::widgets::button(ui, "Check for Updates").clicked;
    }
    ui.pop();
    return requests;
}

// Handles at most one of the two sync requests per call, and the offline toggle wins over "Sync
// Now". The other requests are not handled here.
void carry_out(const Requests& requests, const Workers& workers, const Starter& start) {
    if (requests.work_offline) {
        const bool offline = !library::OFFLINE.load();
        library::OFFLINE.store(offline);
        std::vector<const notebook::sync_thread::Signal*> told;
        const auto tell = [&](notebook::sync_thread::Signal* signal) {
            // A signal can be reached both through `every` and through a background, so each
            // pointer is told once; null ones are skipped.
            if (!signal || std::ranges::find(told, signal) != told.end()) return;
            told.push_back(signal);
            // The flag is stored before the wake so that a woken worker finds the new value.
            signal->suspended.store(offline);
            signal->wake();
        };
        for (const auto& signal : workers.every) tell(signal.get());
        for (const auto& background : workers.backgrounds) {
            if (background) tell(background->shared()->signal.get());
        }
        if (!workers.kept.empty()) {
            // The job gets its own shared pointers, which keep the lists alive until it has run,
            // even if `workers` is gone by then.
            std::vector<std::shared_ptr<library::Kept>> kept(workers.kept.begin(),
                                                             workers.kept.end());
            (void)start([kept = std::move(kept)] {
                for (const auto& list : kept) {
                    if (!list) continue;
                    for (const auto& signal : list->signals()) {
                        // Reads the global flag when the job runs instead of capturing `offline`.
                        // If the user toggles twice before the job gets its turn, it applies the
                        // latest state and not an outdated one.
                        signal->suspended.store(library::OFFLINE.load());
                        signal->wake();
                    }
                }
            });
        }
    } else if (requests.sync_now) {
        // Only the signals in `workers.notebook` are woken here, whereas the offline toggle goes
        // through `every`. `woken` is set first, so that it is in place when the worker wakes.
        for (const auto& signal : workers.notebook) {
            if (!signal) continue;
            signal->woken.store(true);
            signal->wake();
        }
        // Moving a background's times takes its schedule's lock: not on the UI thread.
        std::vector<std::shared_ptr<notebook::background::Background>> told;
        for (const auto& background : workers.backgrounds) {
            // Compares shared pointers, so a background listed several times is woken once. If
            // none remain, no job is started.
            if (background && std::ranges::find(told, background) == told.end()) {
                told.push_back(background);
            }
        }
        if (!told.empty()) {
            (void)start([told = std::move(told)] {
                for (const auto& background : told) background->wake();
            });
        }
    }
}

Requests panel(ui::Ui& ui, const Facts& facts) {
    // A closed popup gives default Requests, so a caller can pass the result on without checking
    // whether the panel was shown.
    if (!ui.popup(popup())) return {};
    // The anchor finds the button by its id, so sync_button has to open its box under the same
    // button() id.
    ui::Anchor anchor{ui::Anchor::Below, button()};
    ui::popup::surface(ui, popup(), ui::widgets::role::DIALOG, anchor, 340);
    ui::widgets::a11y::label(ui, ui.current(), "Notebook Sync Status");
    ui::BoxSpec inner;
    inner.width = ui::Size::share(1);
    inner.height = ui::Size::children();
    inner.vertical = true;
    inner.padding = ui::Point{16, 12};
    inner.gap = 10;
    (void)ui.open("panel", std::move(inner));
    const Requests requests = build(ui, facts);
    ui.pop();
    ui.pop();  // the surface
    return requests;
}

}  // namespace quillmere::sync
