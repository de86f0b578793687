/*
 * Runs the link popup, prefilled from the focused editor's range, and turns its fields into a
 * rewritten paragraph. `linking` keeps the typed strings between calls, and `link_read` the handle
 * of a page read. open_link_dialog sets up both; link_dialog then draws the fields and acts on a
 * picked page, Cancel or OK, in that order. A picked page is read on a job whose answer fills the
 * fields later, so the document changes only through OK or Enter, by way of insert_link.
 */
#include "quillmere/link/dialog.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

#include "base/unicode/unicode.hpp"
#include "canvas/editor/link.hpp"
#include "onestore/page/link/link.hpp"
#include "quillmere/dialogs.hpp"
#include "quillmere/state.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {
namespace link {
namespace {

// Lowercased under the root locale, so that a search matches the same titles whatever the user's
// language: Turkish rules, for one, would map "I" to a dotless letter.
std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace

std::vector<Match> matches(std::span<const onestore::section::PageEntry> pages,
                           std::string_view search) {
    const std::string wanted = lower(search);
    std::vector<Match> out;
    for (const auto& entry : pages) {
        // Tested before each title is lowered, so a long section costs no more work once the list
        // is full.
        if (out.size() == MATCHES) break;
        // An empty search is found at position 0 of any title, which lists the first pages.
        if (lower(entry.title).find(wanted) != std::string::npos)
            out.push_back(Match{entry.title, entry.space});
    }
    return out;
}

// The view points into `match`, which has to outlive it; the caller copies it into the row's box.
std::string_view row_text(const Match& match) {
    return match.title.empty() ? UNTITLED : std::string_view(match.title);
}

bool blank(std::string_view address) {
    // White space, field marks and control characters: nothing a field code keeps.
    for (std::size_t at = 0; at < address.size();) {
        // Decoding moves `at` past the character; the loop has no step of its own.
        const char32_t c = base::unicode::decode_utf8(address, at);
        if (!(base::unicode::is_white_space(c) || c == 0xFDDF || c < 0x20 ||
              (c >= 0x7F && c <= 0x9F)))
            return false;
    }
    // Reached for an empty address too, which therefore counts as blank.
    return true;
}

// With no text and the address " a\tb ", trimming keeps the three bytes from 1 to 3, and the inner
// tab then turns into a space: "a b". A text of spaces alone is not empty, so it stays the label.
std::string label(std::string_view text, std::string_view address) {
    std::string source(text);
    if (source.empty()) {
        const std::size_t first = address.find_first_not_of(" \t\r\n\f\v");
        const std::size_t last = address.find_last_not_of(" \t\r\n\f\v");
        if (first != std::string_view::npos) source = address.substr(first, last - first + 1);
    }
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto byte = static_cast<unsigned char>(source[i]);
        // Bytes can be tested singly here: in UTF-8 these values never occur inside a longer
        // character.
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && i + 1 < source.size() &&
                   static_cast<unsigned char>(source[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(source[i + 1]) <= 0x9F) {
            // U+0080 to U+009F.
            out += ' ';
            // Skips the second byte of the pair, so C2 85 gives one space and no stray
            // continuation byte.
            ++i;
        } else {
            out += source[i];
        }
    }
    return out;
}

}  // namespace link

namespace {

const ui::Id POPUP = ui::Id::child(ui::Id{0}, "link");

// Ids follow from the key alone, so open_link_dialog can focus a field that has not been drawn
// yet.
ui::Id field_of(std::string_view key) {
    return ui::Id::child(POPUP, key);
}

// The link text of page `page`: read on a job, since the section thread has it.
struct Picked {
    std::string address;
    // Becomes the display text only if that is still empty when the answer arrives.
    std::string title;
};

}  // namespace

void State::open_link_dialog() {
    Pane& pane = workspace.focused();
    if (!pane.view.editor) return;
    // Two layers: an error outside, and inside it an empty optional when there is nothing to link.
    const auto range = pane.view.editor->link_range();
    // A selection over two paragraphs has no range to link.
    if (range && !*range) return;
    link::Dialog dialog;
    if (range) {
        dialog.text = (*range)->text;
        // A range that is not a link yet has no url and leaves the address empty.
        dialog.address = (*range)->url.value_or("");
    }
    linking = std::move(dialog);
    link_read = {};
    ui.open_popup(POPUP);
    ui.focused = field_of("address");
    window.request_redraw();
}

std::expected<void, Error> State::link_dialog() {
    // The dereference below relies on this check: `linking` must be set past it.
    if (!dialog_open(ui, linking, POPUP)) return {};
    link::Dialog& dialog = *linking;
    const ui::Id ids[] = {POPUP, field_of("text"), field_of("address")};
    const ui::NamedKey enter[] = {ui::NamedKey::Enter};
    // Enter is collected before the fields are drawn, for the popup and its text and address
    // fields; the search field is not in the list.
    const bool entered = !ui::popup::navigation(ui, ids, enter).empty();
    const float row = 2 * ui.theme.text_size;

    ui.open_as(POPUP, dialog_box(ui, ui::Size::fixed(420), {16, 12}, 4));
    ui::widgets::a11y::label(ui, POPUP, "Link");
    // Draws a caption and its field. `text` refers to a string of `linking`, which is what carries
    // the field's content from one call to the next.
    const auto labelled = [&](std::string_view label, std::string_view key, std::string& text,
                              std::string_view placeholder) {
        ui::BoxSpec line;
        line.width = ui::Size::share(1);
        line.height = ui::Size::fixed(0.8f * row);
        line.text = std::string(label);
        (void)ui.leaf(label, std::move(line));
        ui::BoxSpec spec;
        spec.width = ui::Size::share(1);
        spec.height = ui::Size::fixed(row);
        spec.padding = {6, 6};
        spec.radius = 4;
        spec.fill = ui.theme.background;
        spec.border = ui.theme.border;
        const ui::Id id = field_of(key);
        (void)ui::widgets::field(ui, id, text, placeholder, std::move(spec), false);
        // The spoken name drops the caption's colon: "Address:" is read as "Address".
        std::string_view spoken = label;
        while (spoken.ends_with(':')) spoken.remove_suffix(1);
        ui::widgets::a11y::label(ui, id, spoken);
    };
    labelled("Text to display:", "text", dialog.text, "");
    labelled("Address:", "address", dialog.address, "");
    labelled("Or pick a location in OneNote:", "search", dialog.search, "Search by text in title");

    const Session* session = workspace.session();
    const std::vector<link::Match> found =
        session ? link::matches(session->pages, dialog.search) : std::vector<link::Match>{};
    ui::BoxSpec list;
    list.width = ui::Size::share(1);
    // Room for `MATCHES` rows plus the padding of 4 above and below: rows of 20 give 168. The 8
    // rows are written out here, so a change of `MATCHES` has to be made here as well. The height
    // is fixed, so the dialog keeps its size as the matches change.
    list.height = ui::Size::fixed(8 * row + 8);
    list.padding = {4, 4};
    list.radius = 4;
    list.vertical = true;
    list.role = ui::widgets::role::LIST_BOX;
    (void)ui.open("pages", std::move(list));
    std::optional<link::Match> picked;
    for (const link::Match& match : found) {
        ui::BoxSpec entry;
        entry.width = ui::Size::share(1);
        entry.height = ui::Size::fixed(row);
        entry.padding = {8, 4};
        entry.radius = 4;
        entry.text = std::string(link::row_text(match));
        entry.fill_target = ui.theme.hover();
        entry.flags = ui::POINTER;
        entry.role = ui::widgets::role::LIST_BOX_OPTION;
        // Keyed by the page's id, not its title, since two pages may share a title.
        const ui::Id id = ui.open(match.page, std::move(entry));
        ui.pop();
        if (ui.signal(id).clicked) picked = match;
    }
    ui.pop();  // pages

    ui::BoxSpec buttons;
    buttons.width = ui::Size::children();
    buttons.height = ui::Size::children();
    buttons.gap = 8;
    (void)ui.open("buttons", std::move(buttons));
    const auto [cancel, ok] = ui::widgets::dialog_buttons(ui, "OK", true);
    ui.pop();
    ui.pop();  // the dialog

    // Comes before the buttons and returns, so a pick only starts the read and leaves the dialog
    // open.
    if (picked && session) {
        // The page and the section's identity come from the section thread, on a job.
        link_read = Handle::fresh();
        auto answer = reply<std::expected<Picked, Error>>(
            link_read,
            [](State& state, std::expected<Picked, Error> read) -> std::expected<void, Error> {
                if (!read) return std::unexpected(std::move(read.error()));
                // The dialog may have been closed while the job ran; its answer is then dropped.
                if (!state.linking) return {};
                state.linking->address = std::move(read->address);
                // The address is replaced in any case, but a display text already typed is kept.
                if (state.linking->text.empty()) state.linking->text = std::move(read->title);
                state.window.request_redraw();
                return {};
            });
        // The job can outlast this call, so it captures its own session, page id and answer, and
        // nothing of the dialog.
        spawn([shown = workspace.focused().session, page = picked->page,
               answer = std::move(answer)]() mutable {
            // Wrapped in a lambda so that each early return, failure or not, ends in the single
            // answer below.
            const auto read = [&]() -> std::expected<Picked, Error> {
                auto model = shown->replica->page(page);
                if (!model) return std::unexpected(Error::notebook(std::move(model.error())));
                if (!model->identity)
                    return std::unexpected(Error::plain("This page has no identity to link to"));
                // Cached when the section opened; else asked of the section, off the UI thread.
                auto identity = shown->identity
                                    ? notebook::Result<onestore::revisions::Guid>(*shown->identity)
                                    : shown->section.identity();
                if (!identity) return std::unexpected(Error::notebook(std::move(identity.error())));
                const onestore::page::link::LinkTarget target{
                    onestore::page::link::LinkTarget::Page{*model->identity, model->title}};
                return Picked{
                    onestore::page::link::internal_link(*identity, shown->file.string(), target),
                    model->title};
            };
            std::move(answer).answer(read());
        });
        return {};
    }
    if (cancel) {
        close_link_dialog();
        return {};
    }
    // OK or Enter with a blank address does nothing, and the dialog stays open.
    if (!(ok || entered) || link::blank(dialog.address)) return {};
    const link::Dialog chosen = std::move(dialog);
    auto inserted = insert_link(chosen);
    if (!inserted) return inserted;
    close_link_dialog();
    return {};
}

void State::close_link_dialog() {
    ui.close_popup(POPUP);
    // Also what tells a page read still under way that its answer has nowhere to go.
    linking.reset();
    link_read = {};
    // Focus was on one of the popup's fields; the pane takes it back.
    ui.focused = workspace.focused().id;
    window.request_redraw();
}

// Replaces the range with two runs, a hidden field code holding the address and then the visible
// label, in a copy of the paragraph that the editor swaps in.
std::expected<void, Error> State::insert_link(const link::Dialog& dialog) {
    Pane& pane = workspace.focused();
    canvas::interaction::PageView& view = pane.view;
    // An object has the focus: nothing of the text is linked.
    if (view.object_focus || !view.editor || view.engine == nullptr) return {};
    auto& editor = *view.editor;
    // Generic because the calls below fail with different error types, which share only message().
    const auto editor_failure = [](auto error) {
        return std::unexpected(Error::plain(std::string(error.message())));
    };
    const auto range = editor.link_range();
    if (!range) return editor_failure(range.error());
    if (!*range) {
        respond(view.changed());
        return {};
    }
    const auto& target = **range;
    const auto leaf = editor.active_outline().document.leaf(target.leaf);
    const auto* text = leaf && leaf->paragraph
                           ? leaf->paragraph->content.get_if<onestore::page::TextObject>()
                           : nullptr;
    if (text == nullptr)
        return editor_failure(
            onestore::page::text::EditError{onestore::page::text::EditError::Kind::InvalidRange});
    const std::string shown = link::label(dialog.text, dialog.address);
    onestore::document::Format base;
    std::optional<onestore::document::Format> after;
    // A link over selected text takes its format from the paragraph at the range's start. A bare
    // caret, or a range that yields no format, uses what typing there would.
    if (target.start < target.end)
        after = canvas::editor::link::format_after(text->text, target.start);
    if (after) {
        base = *after;
    } else {
        auto typed = editor.typing_format(target.leaf, target.start);
        if (!typed) return editor_failure(typed.error());
        base = *typed;
    }
    // Marks of an earlier link are cleared first, so that both runs start from plain formatting.
    base.hidden = false;
    if (base.hyperlink) base.hyperlink = false;
    base.hyperlink_label.reset();
    onestore::document::Format code = base, label = base;
    // Only `hidden` sets the two runs apart; both carry the link marks.
    code.hidden = true;
    code.hyperlink = true;
    code.hyperlink_label = true;
    label.hyperlink = true;
    label.hyperlink_label = true;
    label.hidden = false;
    const std::string code_text = canvas::editor::link::field_code(dialog.address);
    const std::uint64_t length =
        onestore::page::text::utf16_length(code_text) + onestore::page::text::utf16_length(shown);
    // Checked before the length is narrowed to 32 bits for the caret.
    if (length > 0xFFFF'FFFFull)
        return editor_failure(
            onestore::page::text::EditError{onestore::page::text::EditError::Kind::TextTooLong});
    const onestore::page::text::Run runs[] = {{code_text, code}, {shown, label}};
    // Edited as a copy: if the replacement fails, the document still has its old paragraph.
    onestore::page::text::Paragraph rich = text->text;
    auto applied = rich.apply(onestore::page::text::TextReplacement{
        onestore::page::text::Paragraph::from_runs(runs), target.start, target.end});
    if (!applied) return editor_failure(applied.error());
    canvas::editor::Selection caret = editor.selection();
    // Counted in UTF-16 units: a start of 5, a code of 20 and a label of 4 put the caret at 29,
    // just after the label.
    const auto end = target.start + static_cast<std::uint32_t>(length);
    caret.positions[0] = caret.positions[1] = canvas::document::TextPosition{target.leaf, end};
    if (auto rewritten = editor.rewrite(*view.engine, target.leaf, std::move(rich), caret);
        !rewritten) {
        return editor_failure(rewritten.error());
    }
    auto response = view.edited();
    if (!response) return editor_failure(response.error());
    // Handled first, because the next line moves the response away.
    if (response->request) request(*response->request);
    respond(std::move(*response));
    return {};
}

}  // namespace quillmere
