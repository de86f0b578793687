// Changing the shown page's date or time: the picker opens with the date line's time, and its
// answer replaces the line as one undoable edit of the page, saved as any other edit is. An
// answer for a page or a date no longer shown is dropped.

#include <utility>

#include "canvas/date/page_date.hpp"
#include "quillmere/dialogs.hpp"
#include "quillmere/state.hpp"

namespace quillmere {
namespace {

using Picked = std::expected<platform::Dated, std::string>;

// The date line's outline with the picked texts, each keeping its first character's format.
[[nodiscard]] std::expected<onestore::page::Outline, Error> retexted(
    const canvas::date::PageDate& date, const platform::Dated& dated) {
    // Works on a copy, so a failure halfway leaves the shown date line as it was.
    onestore::page::Outline outline = date.outline;
    const std::vector<onestore::page::DateField> roles = date.roles();
    // Paragraphs and roles are matched by position, and the shorter list ends the loop. A
    // paragraph without text is skipped but still uses up its role.
    for (std::size_t i = 0; i < outline.paragraphs.size() && i < roles.size(); ++i) {
        auto* text = outline.paragraphs[i].content.get_if<onestore::page::TextObject>();
        if (text == nullptr) continue;
        auto format = text->text.format_at(0);
        if (!format) return std::unexpected(Error::plain(std::string(format.error().message())));
        // Every role other than `Date` takes the clock text.
        const std::string& label =
            roles[i] == onestore::page::DateField::Date ? dated.date : dated.clock;
        text->text = onestore::page::text::Paragraph::create(label, format->get());
    }
    return outline;
}

}  // namespace

void State::edit_date(bool clock) {
    Pane& pane = workspace.focused();
    if (!pane.view.editor || !pane.view.editor->date) return;
    // The date's `owner` value serves twice: as the time the picker starts from, and as the mark
    // by which `date_picked` knows the same date is still shown.
    const std::uint64_t shown_time = pane.view.editor->date->owner;
    const std::optional<onestore::revisions::ExGuid> page =
        pane.session ? pane.shown : std::nullopt;
    // The reply keeps the page and time by value, not the pane, because the focus or the page may
    // have changed by the time the picker answers.
    auto answered = reply<Picked>(
        [page, shown_time](State& state, Picked picked) -> std::expected<void, Error> {
            // A failed pick is reported by its own question, so the reply itself counts as
            // handled.
            if (!picked) {
                state.ask(Question{"Couldn't change the date",
                                   std::move(picked.error()),
                                   {"OK"},
                                   std::nullopt,
                                   {},
                                   {},
                                   false});
                return {};
            }
            return state.date_picked(page, shown_time, std::move(*picked));
        });
    platform::edit_date(clock ? "Change Page Time" : "Change Page Date", shown_time, clock, proxy,
                        [answered = std::move(answered)](Picked picked) mutable {
                            std::move(answered).answer(std::move(picked));
                        });
}

std::expected<void, Error> State::date_picked(std::optional<onestore::revisions::ExGuid> page,
                                              std::uint64_t shown_time, platform::Dated dated) {
    // The focused pane is looked up afresh, so an answer that comes after the focus went to
    // another page fails the check below.
    Pane& pane = workspace.focused();
    const std::optional<onestore::revisions::ExGuid> now = pane.session ? pane.shown : std::nullopt;
    auto* editor = pane.view.editor ? &*pane.view.editor : nullptr;
    if (now != page || editor == nullptr || !editor->date || editor->date->owner != shown_time ||
        pane.view.engine == nullptr) {
        return {};
    }
    // The same time picked again changes nothing, however the labels would now read.
    if (dated.time == shown_time) return {};
    auto outline = retexted(*editor->date, dated);
    if (!outline) return std::unexpected(std::move(outline.error()));
    // The replacement is complete before the editor is touched; an error here or in `retexted`
    // leaves the page unchanged.
    auto replacement = canvas::date::PageDate::create(dated.time, std::move(*outline),
                                                      *pane.view.engine, editor->definitions);
    if (!replacement) return std::unexpected(Error::plain(replacement.error().message()));
    (void)editor->replace_date(std::move(*replacement));
    auto response = pane.view.changed();
    // The request is read before `respond` takes the response by move.
    if (response.request) request(*response.request);
    respond(std::move(response));
    return {};
}

void State::date_dialog() {
    // `lay_out` dereferences the record, so this check has to come first.
    if (!dialog_open(ui, date_picker, dates::popup_id())) return;
    switch (dates::lay_out(ui, *date_picker)) {
        case dates::Outcome::Open:
            return;
        case dates::Outcome::Cancelled:
            date_picker.reset();
            break;
        case dates::Outcome::Chosen: {
            // The picker is moved out and the record cleared before the answer goes out, so the
            // dialog is already gone from the state when `answer_date` runs.
            dates::Picker chosen = std::move(*date_picker);
            date_picker.reset();
            platform::answer_date(std::move(chosen.asked), chosen.chosen);
            break;
        }
    }
    // Reached only when the dialog has ended; the new frame is laid out without it.
    window.request_redraw();
}

}  // namespace quillmere
