// Chosen inputs: key dispatch, running a choice now or at the next frame, and what each command
// does, with the status that decides whether it may. Rows this build cannot carry out yet stand
// in one table (`UNBUILT`) and are disabled; their chords say so on standard error.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <tuple>

#include "base/invariant/invariant.hpp"
#include "base/unicode/unicode.hpp"
#include "quillmere/commands/keymap.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "quillmere/state.hpp"
#include "quillmere/status_conditions.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using commands::Id;
using commands::Kind;
using canvas::editor::format::FormatState;

// Commands whose carrying out comes with later work: disabled until then. Copy and Cut run in a
// text field only (`field_only`); Paste also pastes plain text into the page.
constexpr std::array UNBUILT = {
    Kind::Settings,         Kind::NewNotebook,     Kind::OpenFromServer,
    Kind::OpenShared,       Kind::LiveShare,       Kind::CloseNotebook,   Kind::NewSection,
    Kind::NewSectionGroup,
    Kind::CopyPageLink,     Kind::MoveOrCopyPage,
    Kind::ShowNotebook,     Kind::SaveAs,          Kind::RecycleBin,      Kind::EmptyRecycleBin,
    Kind::ExportPdf,        Kind::ExportWebsite,   Kind::Print,
    Kind::FormatPainter,    Kind::Find,            Kind::Search,
    Kind::SearchResults,    Kind::GoTo,            Kind::CommandPalette,  Kind::HideSpelling,
    Kind::MarkdownShortcuts, Kind::Spelling,
    Kind::PageColor,        Kind::Table,           Kind::Picture,         Kind::ScreenClipping,
    Kind::Attachment,       Kind::Link,            Kind::InsertSpace,     Kind::Equation,
    Kind::Symbol,           Kind::Date,            Kind::Time,            Kind::DateTime,
    Kind::RecordAudio,      Kind::RecordVideo,     Kind::Transport,
    Kind::SnapToGrid,       Kind::Themes,          Kind::CustomizeTags,   Kind::FindTags,
    Kind::Help,
};

// Both the status of a row and the key dispatch ask this. Outside a text field the two kinds count
// as unbuilt, so their rows are disabled and their chords print a line instead of running.
bool field_only(Kind kind) {
    return kind == Kind::Copy || kind == Kind::Cut;
}

// The style keys of the `Style` ids, by index.
constexpr std::array<std::string_view, 11> STYLE_KEYS = {
    "h1", "h2", "h3", "h4", "h5", "h6", "PageTitle", "cite", "blockquote", "code", "p"};

// Red sits in the low byte and blue in the third, so rgb(237, 28, 36) is 0x00241CED. Nothing masks
// the arguments, so each must be at most 255 or it spills into the next channel.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r | (g << 8) | (b << 16);
}

// HSL (hue in degrees) to 0x00BBGGRR, each channel rounded and clamped.
std::uint32_t from_hsl(double h, double s, double l) {
    // The spread between the strongest and the weakest channel: widest at a lightness of 0.5, zero
    // at black and at white.
    const double c = (1 - std::abs(2 * l - 1)) * s;
    // The sixth of the colour wheel the hue falls in, with 360 degrees wrapping to 0. fmod keeps
    // the sign, so the hue has to be non-negative to land in the right branch; hue_saturation
    // gives such a hue.
    const double hp = std::fmod(h / 60.0, 6.0);
    // The middle channel, which climbs through one sixth of the wheel and falls through the next.
    // A hue of 210 gives hp 3.5 and x of half c, so the branch below sets green to x and blue to
    // c.
    const double x = c * (1 - std::abs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1) {
        r = c, g = x;
    } else if (hp < 2) {
        r = x, g = c;
    } else if (hp < 3) {
        g = c, b = x;
    } else if (hp < 4) {
        g = x, b = c;
    } else if (hp < 5) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    // Shifts all three channels alike so that the middle between strongest and weakest is the
    // lightness asked for. Hue 0, saturation 0.6 and lightness 0.45 give c 0.54 and m 0.18, which
    // come out as rgb(184, 46, 46).
    const double m = l - c / 2;
    const auto byte = [m](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::round((v + m) * 255), 0.0, 255.0));
    };
    return rgb(byte(r), byte(g), byte(b));
}

// Hue (degrees) and HSL saturation of 0x00BBGGRR.
std::pair<double, double> hue_saturation(std::uint32_t colour) {
    // Unpacks in the order rgb packs, red from the low byte; the top byte is ignored.
    const double r = (colour & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0,
                 b = ((colour >> 16) & 0xFF) / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double d = max - min;
    const double l = (max + min) / 2;
    // A grey has no hue. Leaving here also keeps d out of the divisions below, and a d above zero
    // means the lightness is neither 0 nor 1, so the divisor of the saturation is not zero either.
    if (d == 0) return {0, 0};
    // The inverse of the first step of from_hsl, where the spread is worked out from lightness and
    // saturation.
    const double s = d / (1 - std::abs(2 * l - 1));
    double h = 0;
    // Comparing doubles for equality holds here because max is a copy of one of the three. On a
    // tie the earlier branch wins with the same hue: yellow gives 60 through red, as it would
    // through green.
    if (max == r) {
        h = 60 * std::fmod((g - b) / d, 6.0);
    } else if (max == g) {
        h = 60 * ((b - r) / d + 2);
    } else {
        h = 60 * ((r - g) / d + 4);
    }
    // fmod keeps the sign, so colours on the blue side of red come out negative. Red 255, green 0,
    // blue 128 gives about -30, which becomes about 330.
    if (h < 0) h += 360;
    return {h, s};
}


// The formatting command a choice stands for; the Highlight and Font Color buttons give the
// toolbar's last colours.
std::optional<canvas::editor::format::Formatting> formatting_of(const Choice& choice,
                                                                const settings::Toolbar& toolbar) {
    using canvas::editor::format::Formatting;
    using Made = std::optional<Formatting>;
    // The choices that carry their own value are tried first; the command ids further down take
    // theirs from the toolbar or from the id's payload.
    if (const auto* font = std::get_if<Choice::Font>(&choice.value)) {
        return Made{Formatting{Formatting::Font{font->face}}};
    }
    if (const auto* size = std::get_if<Choice::Size>(&choice.value)) {
        return Made{Formatting{Formatting::Size{size->points}}};
    }
    if (const auto* highlight = std::get_if<Choice::Highlight>(&choice.value)) {
        return Made{Formatting{Formatting::Highlight{highlight->colour}}};
    }
    if (const auto* colour = std::get_if<Choice::FontColor>(&choice.value)) {
        return Made{Formatting{Formatting::Color{colour->colour}}};
    }
    if (const auto* list = std::get_if<Choice::List>(&choice.value)) {
        // Stays empty when the choice names no list style, and the formatting command is then made
        // with that empty style.
        std::optional<canvas::editor::format::ListStyle> style;
        if (list->style) {
            // The same style number means a different thing in each family, so the numbering flag
            // has to pick the constructor.
            style = list->style->numbering
                        ? canvas::editor::format::ListStyle::Number(list->style->style)
                        : canvas::editor::format::ListStyle::Bullet(list->style->style);
        }
        return Made{Formatting{Formatting::List{style}}};
    }
    const commands::Id* id = choice.id();
    // A choice with neither a value handled above nor a command id, such as a pen, is no
    // formatting.
    if (id == nullptr) return std::nullopt;
    switch (id->kind) {
        case Kind::Toggle:
            return Made{Formatting{Formatting::Toggle{id->toggle_payload()}}};
        case Kind::Highlight:
            return Made{Formatting{Formatting::Highlight{toolbar.highlight}}};
        case Kind::FontColor:
            return Made{Formatting{Formatting::Color{toolbar.font_color}}};
        case Kind::Bullets:
            return Made{Formatting{Formatting::Bullets{}}};
        case Kind::Numbering:
            return Made{Formatting{Formatting::Numbering{}}};
        case Kind::Indent:
            return Made{Formatting{Formatting::Indent{}}};
        case Kind::Outdent:
            return Made{Formatting{Formatting::Outdent{}}};
        case Kind::Align:
            return Made{Formatting{Formatting::Align{id->align_payload()}}};
        case Kind::ClearFormatting:
            return Made{Formatting{Formatting::Clear{}}};
        // The empty result is what sends run on to its own switch, so a new formatting command
        // needs a case here or one there.
        default:
            return std::nullopt;
    }
}

bool binned(std::string_view path) {
    // The prefix ends in a slash, so the path has to lie inside the folder; the folder's bare name
    // does not match. The comparison is case-sensitive and starts at the beginning of the path.
    return path.starts_with("OneNote_RecycleBin/");
}

}  // namespace

// Searches the boxes from the last to the first, so if an id occurs twice the later box decides. A
// focused id that has no box counts as no text field.
bool State::text_field_focused() const {
    if (!ui.focused) return false;
    for (auto box = ui.boxes.rbegin(); box != ui.boxes.rend(); ++box) {
        if (box->id != *ui.focused) continue;
        const std::uint8_t role = box->spec.role;
        // Password fields count here although field_selection refuses them: Paste and Select All
        // work in one, while Copy and Cut find no selection and stay disabled.
        return role == ui::widgets::role::TEXT_INPUT || role == ui::widgets::role::SEARCH_INPUT ||
               role == ui::widgets::role::PASSWORD_INPUT;
    }
    return false;
}

// Finds the focused box the same way as text_field_focused, then cuts the selected bytes out of
// its value. Empty means there is nothing to copy: no focus, another role, no kept field or value,
// or a bare caret. The status of Copy and Cut and their carrying out both rest on this answer.
std::optional<std::string> State::field_selection() const {
    if (!ui.focused) return std::nullopt;
    for (auto box = ui.boxes.rbegin(); box != ui.boxes.rend(); ++box) {
        if (box->id != *ui.focused) continue;
        const std::uint8_t role = box->spec.role;
        // A password is never copied.
        if (role != ui::widgets::role::TEXT_INPUT && role != ui::widgets::role::SEARCH_INPUT) {
            return std::nullopt;
        }
        if (box->kept == nullptr || box->node == nullptr || !box->node->value) return std::nullopt;
        const std::string& text = *box->node->value;
        const draw::edit::Selection& selected = box->kept->field.selection;
        // The anchor lies after the focus when the selection was made backwards, so the two are
        // put in order first. The end is also capped to the text: anchor 8 and focus 3 in a text
        // of 6 bytes give bytes 3 up to 6.
        const std::size_t from = std::min(selected.anchor.index, selected.focus.index);
        const std::size_t to = std::min(std::max(selected.anchor.index, selected.focus.index),
                                        text.size());
        // Covers the bare caret and also a start beyond the end of the text, for which substr
        // would throw.
        if (from >= to) return std::nullopt;
        return text.substr(from, to - from);
    }
    return std::nullopt;
}

// The flags are raised here and not lowered, so a response without changes leaves an earlier edit
// or move standing. The redraw is asked for in either case.
void State::respond(canvas::interaction::Response response) {
    if (response.edited) edited = true;
    if (response.moved) moved = true;
    window.request_redraw();
}

void State::save_settings() {
    // Without a path the settings last as long as the program does, and callers need not check for
    // that.
    if (!settings_path) return;
    settings_writer.save(
        kept_settings(), *settings_path,
        [](const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }, spawned);
}

// Gives the first tag whose shape is a check box. The index matters as much as the tag: run passes
// it on as the action type, and carries_tag looks for it in the format.
std::optional<std::size_t> State::to_do(std::span<const settings::NoteTag> tags) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (canvas::editor::format::is_check_box(tags[i].shape)) return i;
    }
    return std::nullopt;
}

// The order is part of the contract: the toolbar setting keeps a pen as its index into this array,
// so moving a row changes what a kept index selects. The first pen depends on the section and the
// other fourteen are fixed.
std::array<PenTip, 15> pen_set(std::uint32_t section_colour) {
    const auto [hue, saturation] = hue_saturation(section_colour);
    const auto fixed = [](std::uint8_t kind, std::uint32_t c, float width, bool highlighter) {
        return PenTip{kind, c, width, highlighter};
    };
    // The first pen keeps the section's hue and scales its saturation: 0.175 becomes 0.3, anything
    // from 0.35 up becomes 0.6, and a grey section stays grey. The two rows of kind 0 carry a
    // colour of 0 that run does not use; it makes them pens without a colour.
    return {{
        fixed(1, from_hsl(hue, std::min(saturation / 0.35, 1.0) * 0.6, 0.45), 35, false),
        fixed(0, 0, 35, false),
        fixed(1, rgb(237, 28, 36), 35, false),
        fixed(1, rgb(49, 101, 187), 35, false),
        fixed(1, rgb(23, 125, 54), 35, false),
        fixed(1, rgb(128, 128, 128), 35, false),
        fixed(1, rgb(255, 255, 0), 70, true),
        fixed(1, rgb(0, 255, 255), 70, true),
        fixed(0, 0, 50, false),
        fixed(1, rgb(237, 28, 36), 50, false),
        fixed(1, rgb(49, 101, 187), 50, false),
        fixed(1, rgb(23, 125, 54), 50, false),
        fixed(1, rgb(128, 128, 128), 50, false),
        fixed(1, rgb(0, 255, 0), 70, true),
        fixed(1, rgb(255, 0, 255), 70, true),
    }};
}

std::array<PenTip, 15> State::pens() const {
    // Stands when there is no session, no library behind it, or no colour known for the current
    // section, so there is a full set of pens even without a notebook.
    std::uint32_t colour = DEFAULT_SECTION_COLOUR;
    if (const Session* session = workspace.session(); session && session->library) {
        if (auto own = session->library->section_color(session->current().path)) colour = *own;
    }
    return pen_set(colour);
}

namespace {

// Whether every covered paragraph carries the tag of the user's list at `index`: a tag's action
// type is its place in that list.
bool carries_tag(const FormatState& format, std::size_t index) {
    // The place in the list alone is compared, not the rest of the tag, so reordering the list
    // changes what matches. An empty list of tags gives false.
    return std::ranges::any_of(format.tags,
                               [&](const auto& tag) { return tag.second == index; });
}

}  // namespace

// Gathers in one pass all that status_under needs, so the rules there can be read without State.
// The order matters, because later fields build on earlier ones: dialog feeds page_shown and
// editable, editable feeds typing, and typing with text_field feeds selection.
StatusConditions status_conditions(const State& state) {
    StatusConditions is;
    const Pane& pane = state.workspace.focused();
    const Session* session = pane.session.get();
    is.section = session != nullptr;
    is.text_file = std::holds_alternative<Input::Text>(state.start.value);
    // An open question or any modal prompt still held is a dialog.
    is.dialog = !state.questions.empty() || !state.prompt.expired() ||
                state.password.has_value() || state.date_picker;
    is.no_notebook = !is.section && !is.text_file;
    // A section can be open without a library behind it, so this may be null while session is not.
    const library::Library* notebook = session ? session->library.get() : nullptr;
    is.current_notebook = notebook != nullptr;
    // Narrower than current_notebook: the library must also have a session of its own. Commands
    // that create sections ask for this one.
    is.notebook_open = notebook != nullptr && notebook->session() != nullptr;
    is.joined = notebook != nullptr && notebook->address().starts_with("live://");
    is.in_recycle_bin = is.section && binned(session->current().path);
    is.page_shown = (is.section || is.text_file) && !is.dialog;
    if (is.section) {
        // A section is read-only while a dialog is open, while the pane has a version set, inside
        // the recycle bin, and on a page the session reports as a conflict.
        is.editable = !is.dialog && !pane.version && !is.in_recycle_bin &&
                      !(pane.shown && session->is_conflict(*pane.shown));
    } else if (is.text_file) {
        is.editable = !is.dialog;
    }
    is.section_editable = is.section && is.editable;
    // A section's page types through its editor, with no object focused and no ink gesture
    // under way.
    const bool editor = pane.shows_page() && pane.view.editor.has_value();
    // A text file needs no editor in the pane to count as typing, while a section does. Most
    // formatting commands hang on this flag, and since it includes editable it is false during a
    // dialog.
    is.typing = is.editable && !pane.view.object_focus && !pane.view.ink.gesture &&
                (!is.section || editor);
    is.object_tags = false;
    is.text_field = state.text_field_focused();
    // A focused text field keeps the page's own selection out of account, so selection and
    // field_selection are not both true. Equal positions are a bare caret.
    if (is.typing && editor && !is.text_field) {
        const auto selected = pane.view.editor->selection();
        is.selection = selected.positions[0] != selected.positions[1];
    }
    is.field_selection = is.text_field && state.field_selection().has_value();
    const std::vector<settings::NoteTag>& tags = state.tag_list();
    is.tag_count = tags.size();
    is.to_do = State::to_do(tags);

    using canvas::interaction::Tool;
    const auto& tool = pane.view.tool.value;
    is.text_tool = std::holds_alternative<Tool::Text>(tool);
    is.pen_tool = std::holds_alternative<Tool::Pen>(tool);
    is.eraser_tool = std::holds_alternative<Tool::Eraser>(tool);
    is.lasso_tool = std::holds_alternative<Tool::Lasso>(tool);
    // Set for a shape tool alone; with another tool the field keeps its default, and the Shape
    // rows compare against that.
    if (const auto* shape = std::get_if<Tool::Shape>(&tool)) is.shape = shape->kind;
    if (is.section && pane.shown) {
        // An entry with an empty list does not count, so the command stays disabled for a page
        // that is listed but has no versions.
        is.versions = std::ranges::any_of(session->versions, [&](const auto& listed) {
            return listed.first == *pane.shown && !listed.second.empty();
        });
        // The list may belong to a page shown earlier, so it counts as shown when its page is the
        // one now in view.
        is.versions_shown = pane.versions_of.has_value() && pane.versions_of == pane.shown;
    }
    is.protectable = state.shown_section().has_value();
    is.remote = notebook != nullptr && (notebook->address().starts_with("smb://") ||
                                        notebook->address().starts_with("live://"));
    // The session is dereferenced after current_notebook has been tested; a notebook was found
    // through a session, so the pointer is not null there.
    is.binned_tabs = is.current_notebook &&
                     std::ranges::any_of(session->tabs,
                                         [](const library::Tab& tab) { return binned(tab.path); });
    is.page_unread = state.page_unread();
    if (notebook) {
        const auto kept = state.reads.notebooks.find(notebook->address());
        // A notebook with no entry counts as showing its unread marks; an entry has to hide them
        // explicitly.
        is.unread_shown = kept == state.reads.notebooks.end() || !kept->second.hidden;
    }
    is.can_undo = state.can_step(undo::UNDO);
    is.can_redo = state.can_step(undo::REDO);
    std::tie(is.back, is.forward) = state.can_travel();
    is.sidebar = state.settings.sidebar;
    is.full_page_view = state.full_page_view;
    is.page_list = state.page_list_shown;
    is.light_pages = state.light_pages;
    is.hide_spelling = state.settings.hide_spelling;
    is.ignore_markdown = state.settings.ignore_markdown;
    is.ignore_grid = state.settings.ignore_grid;
    return is;
}

// Decides from its arguments alone, with no access to State. The first member of the result says
// whether the choice may run; the second is present for rows that can carry a tick and empty for
// plain buttons. A dialog switches off nearly all commands, either through plain or through the
// conditions that already include it.
Status status_under(const Choice& choice, const FormatState& format, const StatusConditions& is) {
    const std::size_t tag_count = is.tag_count;
    const auto enabled = [](bool on) { return Status{on, std::nullopt}; };
    const auto toggle = [](bool on, bool checked) { return Status{on, checked}; };

    const commands::Id* id = choice.id();
    // Tested before the missing id is handled, because a pen needs an editable page rather than a
    // place to type. The tick tells that some pen is the tool, not that it is this one.
    if (std::holds_alternative<Choice::Pen>(choice.value)) {
        return toggle(is.editable, is.pen_tool);
    }
    if (id == nullptr) {
        if (const auto* font = std::get_if<Choice::Font>(&choice.value)) {
            // When the format holds no single font the optional is empty and no font row is
            // ticked; the sizes below work alike.
            return toggle(is.typing, format.font && *format.font == font->face);
        }
        if (const auto* size = std::get_if<Choice::Size>(&choice.value)) {
            return toggle(is.typing, format.size && *format.size == size->points);
        }
        if (std::holds_alternative<Choice::Highlight>(choice.value) ||
            std::holds_alternative<Choice::FontColor>(choice.value) ||
            std::holds_alternative<Choice::List>(choice.value)) {
            return enabled(is.typing);
        }
        // Tables, symbols and page colours come with their commands.
        return enabled(false);
    }
    // The same test stands in key_command, which uses it to print a line. A kind taken out of the
    // table is enabled in both places at once, so its case in run has to exist by then.
    const bool built = std::ranges::find(UNBUILT, id->kind) == UNBUILT.end() &&
                       (!field_only(id->kind) || is.text_field);
    // Lowers the enabled flag and leaves the tick alone, so an unbuilt row still shows its
    // setting: Markdown shortcuts are disabled here yet ticked while they are not ignored.
    const auto gated = [built](Status status) {
        if (!built) status.enabled = false;
        return status;
    };
    const bool plain = !is.dialog;
    switch (id->kind) {
        case Kind::Settings:
        case Kind::NewNotebook:
        case Kind::OpenNotebook:
        case Kind::OpenFromServer:
        case Kind::OpenShared:
        case Kind::GoTo:
        case Kind::CommandPalette:
        case Kind::CustomizeTags:
        case Kind::Help:
        case Kind::CheckForUpdates:
            return gated(enabled(plain));
        case Kind::LiveShare:
            return gated(enabled(plain && is.notebook_open && !is.joined));
        case Kind::CloseNotebook:
        case Kind::SaveAs:
        case Kind::ExportWebsite:
            return gated(enabled(plain && is.current_notebook));
        case Kind::NewSection:
        case Kind::NewSectionGroup:
            return gated(enabled(plain && is.notebook_open));
        case Kind::NewPage:
        case Kind::NewSubpage:
        case Kind::MoveOrCopyPage:
            return gated(enabled(is.section && plain && !is.in_recycle_bin));
        case Kind::PageVersions: {
            // The tick is tied to the command being enabled, so a list left open does not show as
            // ticked under a dialog.
            const bool on = is.section && plain && is.versions;
            return gated(toggle(on, on && is.versions_shown));
        }
        case Kind::CopyPageLink:
        case Kind::ExportPdf:
        case Kind::Print:
        case Kind::Find:
        case Kind::Search:
            return gated(enabled(is.section && plain));
        case Kind::PasswordProtect:
            return gated(enabled(plain && is.protectable));
        case Kind::LockAll:
            return gated(enabled(plain));
        case Kind::ShowNotebook:
            return gated(enabled(plain && is.current_notebook && !is.remote));
        case Kind::RecycleBin:
            return gated(toggle(plain && is.current_notebook, is.in_recycle_bin));
        case Kind::EmptyRecycleBin:
            return gated(enabled(plain && is.current_notebook && is.binned_tabs));
        case Kind::MarkRead:
            // The tick means the page has been read, hence the negation of page_unread.
            return gated(toggle(is.section && plain && !is.in_recycle_bin, !is.page_unread));
        case Kind::MarkNotebookRead:
            return gated(enabled(plain && is.current_notebook));
        case Kind::NextUnread:
            return gated(enabled(plain && is.section));
        case Kind::ShowUnread:
            return gated(toggle(plain && is.current_notebook, is.unread_shown));
        case Kind::Undo:
            return gated(enabled(plain && is.can_undo));
        case Kind::Redo:
            return gated(enabled(plain && is.can_redo));
        case Kind::Cut:
            // The field selection decides here: selection is set while no text field has the
            // focus, and the gate lets Cut through while one has it. Copy follows the same pattern
            // without asking for an editable page.
            return gated(enabled((is.editable && is.selection) || is.field_selection));
        case Kind::Copy:
            return gated(enabled(is.selection || is.field_selection));
        case Kind::Paste:
            // Does not ask for plain, so pasting works in a text field that belongs to a dialog.
            // The page half is covered, since typing is false while a dialog is open.
            return gated(enabled(is.text_field || is.typing));
        case Kind::FormatPainter:
            return gated(toggle(is.typing, false));
        case Kind::SelectAll:
            return gated(enabled(is.text_field || is.page_shown));
        case Kind::SearchResults:
        case Kind::FindTags:
            return gated(toggle(is.section && plain, false));
        case Kind::Back:
        case Kind::Forward:
            return gated(enabled(plain && (id->kind == Kind::Back ? is.back : is.forward)));
        case Kind::ZoomIn:
        case Kind::ZoomOut:
        case Kind::ActualSize:
            return gated(enabled(is.page_shown));
        case Kind::Sidebar:
            return gated(toggle(!is.no_notebook && plain, is.sidebar));
        case Kind::FullPageView:
            return gated(toggle(!is.no_notebook && plain, is.full_page_view));
        case Kind::PageList:
            return gated(toggle(is.section && plain, is.page_list));
        case Kind::PagesMatchTheme:
            // The state keeps the opposite of what the row says, so the tick is negated. The
            // Markdown and grid rows below do the same with their ignore flags.
            return gated(toggle(plain, !is.light_pages));
        case Kind::HideSpelling:
            // No spell checker runs here yet.
            return gated(toggle(false, is.hide_spelling));
        case Kind::MarkdownShortcuts:
            return gated(toggle(plain, !is.ignore_markdown));
        case Kind::SnapToGrid:
            return gated(toggle(plain, !is.ignore_grid));
        case Kind::Spelling:
            return gated(enabled(false));
        case Kind::PageColor:
            return gated(enabled(is.section_editable));
        case Kind::Table:
        case Kind::Picture:
        case Kind::Attachment:
        case Kind::Link:
        case Kind::Equation:
        case Kind::Symbol:
        case Kind::Date:
        case Kind::Time:
        case Kind::DateTime:
        case Kind::Highlight:
        case Kind::FontColor:
        case Kind::Indent:
        case Kind::Outdent:
        case Kind::ClearFormatting:
        case Kind::Styles:
            return gated(enabled(is.typing));
        case Kind::ScreenClipping:
            return enabled(false);
        case Kind::InsertSpace:
            return gated(toggle(is.editable, false));
        case Kind::RecordAudio:
        case Kind::RecordVideo:
            return gated(toggle(plain && is.typing, false));
        case Kind::Transport:
            // Nothing records or plays here yet.
            return enabled(false);
        case Kind::SelectType:
            return gated(toggle(is.page_shown, is.text_tool));
        case Kind::Pen:
            return gated(toggle(is.editable, is.pen_tool));
        case Kind::Eraser:
            return gated(toggle(is.editable, is.eraser_tool));
        case Kind::Lasso:
            return gated(toggle(is.editable, is.lasso_tool));
        case Kind::Shape:
            return gated(toggle(is.editable, is.shape == id->shape_payload()));
        case Kind::Toggle:
            // Ticked when the toggle named by the id is among those the format reports for the
            // selection.
            return gated(toggle(is.typing, std::ranges::find(format.toggles,
                                                             id->toggle_payload()) !=
                                               format.toggles.end()));
        case Kind::Bullets:
            return gated(toggle(is.typing, format.bulleted));
        case Kind::Numbering:
            return gated(toggle(is.typing, format.numbered));
        case Kind::Align:
            return gated(toggle(is.typing, format.alignment == id->align_payload()));
        case Kind::Style: {
            // The bound is tested before the array is read, so an index of 11 or more leaves the
            // row without a tick instead of reading past the keys.
            const bool same = id->index() < STYLE_KEYS.size() && format.style &&
                              *format.style == STYLE_KEYS[id->index()];
            return gated(toggle(is.typing, same));
        }
        case Kind::Themes:
            return gated(enabled(plain && (is.section || is.text_file)));
        // The bound is what lets run index the tag list without a check of its own. With three
        // tags, indexes 0 to 2 can be enabled and 3 cannot.
        case Kind::Tag:
            return gated(toggle(id->index() < tag_count && (is.typing || is.object_tags),
                                carries_tag(format, id->index())));
        case Kind::RemoveTags:
            return gated(enabled(is.typing || is.object_tags));
        case Kind::ToDoList:
        case Kind::BulletedList: {
            const std::optional<std::size_t>& to = is.to_do;
            if (id->kind == Kind::ToDoList) {
                // Asks for a paragraph already in a list, while the way back below asks for one
                // that carries the To Do tag. Both need such a tag in the user's list, and run
                // asserts that it is there.
                return gated(enabled(is.typing && format.listed && to.has_value()));
            }
            // The fallback of 0 does not decide anything: has_value comes before it, so without a
            // To Do tag the whole condition is false already.
            return gated(enabled(
                is.typing && to.has_value() &&
                carries_tag(format, to.value_or(0))));
        }
    }
    // Reached by a kind that has no case above; such a command stays disabled.
    return enabled(false);
}

// Gathers the conditions afresh on each call, which includes walks over the boxes, versions and
// tabs. For many rows at once, gather them once and ask status_under for each row.
Status State::status(const Choice& choice, const FormatState& format) const {
    return status_under(choice, format, status_conditions(*this));
}

// Nothing is carried out here. The choice waits in the queue, and run tests its status when its
// turn comes, so it may be dropped if the state has changed by then.
void State::choose(Choice choice) {
    queue(Run{std::move(choice)});
    window.request_redraw();
}

// The three kinds named here run and are laid out before this returns, so the next input event
// already meets their result. Other choices go through the queue. The order is layout, queued
// commands, the command itself, layout again; a failure does not stop the later steps.
void State::choose_input(Choice choice) {
    const commands::Id* id = choice.id();
    const bool now = id != nullptr && (id->kind == Kind::NewPage || id->kind == Kind::NewSubpage ||
                                       id->kind == Kind::Find);
    if (!now) {
        choose(std::move(choice));
        return;
    }
    // The window reports pixels and the layout wants points: 3000 pixels at a scale of 1.5 are
    // 2000 points.
    const float window_scale = window.scale_factor();
    const std::array<std::uint32_t, 2> size = window.inner_size();
    const std::array<float, 2> points{static_cast<float>(size[0]) / window_scale,
                                      static_cast<float>(size[1]) / window_scale};
    // The screen's own scale is used once it is set; at zero or below the window's scale stands
    // in.
    const float scale = screen.render_scale > 0 ? screen.render_scale : window_scale;
    std::optional<Error> failed;
    // The first failure is kept for the alert at the end and later ones do not replace it.
    if (auto laid = layout(points, scale); !laid) failed = std::move(laid.error());
    // What this frame queued happens first, each on its own: a failure is a line and the rest go on.
    for (auto& [slot, queued] : std::exchange(commands, {})) {
        // The slot is capped to the last pane because panes may have gone since the command was
        // queued: slot 2 with two panes left goes to pane 1. The size is read anew for each
        // command. The loop owns the list it walks, so a command that adds to the emptied member
        // does not disturb it.
        if (auto applied = apply(workspace.at(std::min(slot, workspace.size() - 1)),
                                 std::move(queued));
            !applied) {
            std::fputs((applied.error().to_string() + "\n").c_str(), stderr);
        }
    }
    if (auto ran = run(choice); !ran && !failed) failed = std::move(ran.error());
    // Brings the boxes in line with what the command changed; the first layout describes the state
    // before it.
    if (auto laid = layout(points, scale); !laid && !failed) failed = std::move(laid.error());
    // The alert waits until the work and the second layout are done. The id is not null here,
    // since now was true through it, and the choice it came from has not been moved on this path.
    if (failed) {
        platform::alert(std::string(commands::command(*id).label), plain(*failed, "page"));
    }
    window.request_redraw();
}

// True means the key is used up, even if nothing ran; false leaves it to whoever handles keys
// next. A chord for a built command that is disabled at the moment is used up too: run finds it
// disabled and does nothing.
bool State::key_command(const ui::Event::Key& key) {
    const bool altgr = (ui.modifiers & ui::ALTGR) != 0;
    const std::optional<commands::Chord> chord =
        commands::pressed(key.key, (ui.modifiers & ui::SHIFT) != 0,
                          (ui.modifiers & ui::CONTROL) != 0, (ui.modifiers & ui::ALT) != 0, altgr);
    if (!chord) return false;
    std::optional<commands::Id> id;
    {
        // A shared lock is enough for looking up. The found id is kept outside the block, so the
        // lock is released before the command runs and a command that changes the keymap cannot
        // wait on its own caller.
        std::shared_lock hold(commands::KEYMAP.lock);
        id = commands::KEYMAP.map.ran(*chord);
        // On a layout of other letters, Ctrl+C is still Copy: a letter no row binds is tried as the
        // key's character on the US layout.
        if (!id && !chord->is_named && chord->character > 0x7F && key.latin != 0) {
            std::string latin;
            base::unicode::append_utf8(latin, key.latin);
            // On a Russian layout the C key gives U+0441, which lies above 0x7F; with latin
            // holding the letter c, the chord is made again with the same modifiers and found as
            // Ctrl+C. A chord that a row binds directly wins, because this runs after the first
            // lookup failed.
            if (auto us = commands::pressed(draw::edit::Key::character(latin), chord->shift,
                                            chord->primary, chord->alt)) {
                id = commands::KEYMAP.map.ran(*us);
            }
        }
    }
    if (!id) return false;
    // The palette's own chord for links.
    if (id->kind == Kind::Link && ui.popup(ui::Id::child(ui::Id{0}, "palette")) != nullptr) {
        return false;
    }
    // The chord of a tag the list does not have names nothing to run.
    if (id->kind == Kind::Tag && id->index() >= tag_list().size()) return true;
    // Mirrors the test in status_under, so that an unbuilt command is told on standard error
    // instead of being dropped silently by run.
    const bool built = std::ranges::find(UNBUILT, id->kind) == UNBUILT.end() &&
                       (!field_only(id->kind) || text_field_focused());
    if (!built) {
        const std::string label(commands::command(*id).label);
        std::fputs(("This build of Quillmere cannot run \"" + label + "\" yet\n").c_str(), stderr);
        window.request_redraw();
        return true;
    }
    choose_input(Choice::of(*id));
    return true;
}

// Works through the choice in stages: clearing at a caret, formatting, a pen from the set, then
// the command ids. A case that breaks gets the redraw at the end; one that returns skips it and
// relies on what it called. An error goes back to the caller to be told.
std::expected<void, Error> State::run(const Choice& choice) {
    // A queued choice may have lost its permission since it was chosen, so the status is tested
    // here again. A disabled choice counts as success without effect, and several cases below lean
    // on conditions this test has established.
    if (!status(choice, format_state()).enabled) return {};
    Pane& pane = workspace.focused();
    const commands::Id* id = choice.id();
    // Clearing at a bare caret gives the paragraph the Normal style instead.
    if (id != nullptr && id->kind == Kind::ClearFormatting && pane.view.editor) {
        const auto selected = pane.view.editor->selection();
        if (selected.positions[0] == selected.positions[1]) return format(gallery_style("p"));
    }
    // Takes all choices that formatting_of knows, so their kinds do not appear in the switch
    // below.
    if (auto formatting = formatting_of(choice, settings.toolbar)) {
        return format(std::move(*formatting));
    }
    const auto pen_of = [&](std::size_t index) {
        // The index may come from the kept settings, so it is capped to 14, the last of the
        // fifteen pens. A tip of kind 0 becomes a pen with no colour, whatever its colour field
        // holds.
        const PenTip tip = pens()[std::min<std::size_t>(index, 14)];
        return canvas::editor::ink::Pen{
            tip.kind == 0 ? std::nullopt : std::optional(tip.colour), tip.width, tip.highlighter};
    };
    // A new tool drops the lasso's selection and ends any ink under way.
    const auto use = [&](canvas::interaction::Tool tool) {
        respond(pane.view.set_tool(std::move(tool)));
        window.request_redraw();
    };
    if (const auto* pen = std::get_if<Choice::Pen>(&choice.value)) {
        // The capped index is kept so that the plain Pen command can later take up the same pen.
        settings.toolbar.pen = static_cast<std::uint32_t>(std::min<std::size_t>(pen->index, 14));
        save_settings();
        use(canvas::interaction::Tool{canvas::interaction::Tool::Pen{pen_of(settings.toolbar.pen)}});
        return {};
    }
    if (id == nullptr) return {};
    using canvas::editor::format::Formatting;
    switch (id->kind) {
        case Kind::Style:
            // Capped to 10, the last key, so an index beyond the table gives the paragraph style
            // p. The status does not refuse such an index; it merely leaves the row unticked.
            return format(gallery_style(STYLE_KEYS[std::min<std::size_t>(id->index(), 10)]));
        case Kind::Styles:
            ui.open_popup(popup_of("styles"));
            break;
        case Kind::Tag: {
            // Indexes the list unchecked below, which the status test at the top allows. The same
            // number becomes the tag's action type, by which carries_tag finds it again.
            const std::size_t n = id->index();
            return format(Formatting{
                Formatting::Tag{tag_list()[n], static_cast<std::uint16_t>(n)}});
        }
        case Kind::RemoveTags:
            return format(Formatting{Formatting::RemoveTags{}});
        case Kind::ToDoList:
        case Kind::BulletedList: {
            const std::optional<std::size_t> to = to_do(tag_list());
            // The status enables both commands only with a To Do tag in the list, and the list is
            // searched again here in the same call, so an empty result would mean the two rules
            // have drifted apart.
            quillmere_invariant(to.has_value(), "Enabled with a To Do tag");
            const settings::NoteTag& tag = tag_list()[*to];
            const auto action = static_cast<std::uint16_t>(*to);
            if (id->kind == Kind::ToDoList) {
                return format(Formatting{Formatting::ToDoList{tag, action}});
            }
            return format(Formatting{Formatting::BulletedList{tag, action}});
        }
        case Kind::SelectType:
            use(canvas::interaction::Tool{});
            return {};
        case Kind::Pen:
            use(canvas::interaction::Tool{
                canvas::interaction::Tool::Pen{pen_of(settings.toolbar.pen)}});
            return {};
        case Kind::Eraser:
            use(canvas::interaction::Tool{canvas::interaction::Tool::Eraser{}});
            return {};
        case Kind::Lasso:
            use(canvas::interaction::Tool{canvas::interaction::Tool::Lasso{}});
            return {};
        case Kind::Shape: {
            // Shapes borrow the colour of the first pen, the one tinted by the section, and not
            // that of the chosen pen. The width goes from that pen's 35 to 50.
            canvas::editor::ink::Pen pen = pen_of(0);
            pen.width = 50;
            pen.highlighter = false;
            use(canvas::interaction::Tool{
                canvas::interaction::Tool::Shape{id->shape_payload(), pen}});
            return {};
        }
        case Kind::ZoomIn:
        case Kind::ZoomOut:
        case Kind::ActualSize: {
            const float relative = pane.view.zoom();
            // One step in and one step out use the same factor, so 1.0 goes to 1.1 and back to
            // about 1.0. Division leaves a rounding error, which is why actual size asks for 1.0
            // itself.
            const float wanted = id->kind == Kind::ZoomIn    ? relative * 1.1f
                                 : id->kind == Kind::ZoomOut ? relative / 1.1f
                                                             : 1.0f;
            canvas::interaction::Response response = pane.view.set_zoom(wanted);
            // Actual size is exactly 100 %, not the product of a division.
            if (id->kind == Kind::ActualSize) {
                pane.view.pixels_per_point =
                    canvas::interaction::POINT_PIXELS * pane.view.scale_factor;
                // The scale above was written directly, past set_zoom, so the view is clamped
                // again for it.
                pane.view.clamp();
            }
            respond(response);
            return {};
        }
        case Kind::Sidebar:
            settings.sidebar = !settings.sidebar;
            break;
        case Kind::CheckForUpdates:
            // There may be no updater, and the command then does nothing although its row is
            // enabled.
            if (updates) updates->check_now();
            return {};
        case Kind::PageList:
            page_list_shown = !page_list_shown;
            break;
        case Kind::Back:
        case Kind::Forward:
            travel(id->kind == Kind::Forward);
            return {};
        case Kind::PageVersions:
            // Lists the shown page's versions, or hides them when they are listed already.
            if (pane.shown) {
                // The flag asks for listing when the listed page is not the shown one, which
                // includes no list at all. After moving to another page the command therefore
                // lists that page's versions first and hides them on the next choice.
                queue(ShowVersions{*pane.shown, pane.versions_of != pane.shown});
            }
            return {};
        case Kind::FullPageView:
            full_page_view = !full_page_view;
            break;
        case Kind::OpenNotebook:
            browse_notebook();
            break;
        case Kind::PasswordProtect:
            if (auto shown = shown_section()) password_protection(shown->first, shown->second);
            return {};
        case Kind::LockAll:
            lock_all_or_tell();
            return {};
        case Kind::Undo:
        case Kind::Redo:
            // The waiting list holds true for a redo and false for an undo. The step is added
            // before take_waiting runs, so one that cannot be taken yet is already in line.
            timeline.waiting.push_back(id->kind == Kind::Redo);
            // A busy notebook or a refused thread is the user's to hear; the step stays.
            if (auto taken = take_waiting(); !taken) {
                // The failure is told here and run returns success, so the caller does not tell it
                // a second time.
                platform::alert(std::string(commands::command(*id).label),
                                plain(taken.error(), "page"));
            }
            return {};
        case Kind::NewPage:
            return new_page(pane, NewPage{});
        case Kind::NewSubpage:
            // The status asks for a section but not for a shown page, so this has to be checked
            // here before the page is handed on as the one to go under.
            if (!pane.shown) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
            return new_page(pane, NewPage{std::string(), true, pane.shown});
        case Kind::PagesMatchTheme:
            light_pages = !light_pages;
            follow_color_scheme();
            save_settings();
            break;
        case Kind::SelectAll:
            if (text_field_focused()) {
                // The focused id may be dereferenced, since text_field_focused is false without
                // one.
                ui.focus_all(*ui.focused);
                break;
            }
            // On the page: the paragraph, its items, the outline, then the whole page.
            if (pane.shows_page() && pane.view.editor) {
                // Each call widens by one step, so repeating the command walks from the paragraph
                // to the page. Without an editor nothing is selected and the command still
                // succeeds.
                auto widened = pane.view.widen_selection();
                if (!widened) return std::unexpected(Error::plain(widened.error().message()));
                respond(*widened);
            }
            return {};
        case Kind::MarkRead:
            reads.toggle_read();
            break;
        case Kind::MarkNotebookRead:
            // Taking session and library together guards against a null in either before the
            // library is dereferenced.
            if (const Session* session = workspace.session(); session && session->library) {
                mark_notebook_read(*session->library);
            }
            break;
        case Kind::ShowUnread:
            if (const Session* session = workspace.session(); session && session->library) {
                toggle_unread_shown(session->library->address());
            }
            break;
        case Kind::NextUnread:
            next_unread();
            break;
        case Kind::Paste:
            // Outside a text field the text goes into the page, line by line.
            if (!text_field_focused()) return paste();
            // An empty clipboard sends no event. Otherwise the text reaches the field as typed
            // text, along the same path as keyboard input.
            if (!clipboard.text().empty()) {
                ui.event(ui::Event{ui::Event::Text{ui::Event::Text::Typed{clipboard.text()}}});
            }
            break;
        case Kind::Copy:
        case Kind::Cut: {
            std::optional<std::string> selected = field_selection();
            if (!selected) break;
            // The clipboard is filled before anything is removed. If that fails, the error is
            // returned at once and a Cut leaves the text in the field.
            if (auto set = clipboard.set_text(std::move(*selected)); !set) return set;
            // The field takes the selection out as a Delete key would.
            if (id->kind == Kind::Cut) {
                ui.event(ui::Event{ui::Event::Key{draw::edit::NamedKey::Delete}});
            }
            break;
        }
        // Kinds that need nothing done here end up with a redraw and success; the unbuilt ones
        // were already stopped by the status test.
        default:
            break;
    }
    window.request_redraw();
    return {};
}

}  // namespace quillmere
