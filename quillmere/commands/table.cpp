// The command table's rows and lookups, and the command ids' names.

#include "quillmere/commands/table.hpp"

#include <algorithm>

#include "base/invariant/invariant.hpp"

namespace quillmere::commands {

namespace {

using N = draw::edit::NamedKey;
using T = canvas::editor::format::Toggle;
using A = canvas::editor::format::Alignment;
using R = recording::Transport;
using S = onestore::page::ink::ShapeKind;

// Holds the fixed table of commands with their labels and default chords, and answers lookups by
// id. `row_of` finds a row's position through an index built once from the table; `command` and
// `group_of` both go through it. The order of the rows carries meaning: it decides which heading a
// command falls under and which command wins a chord held twice. The ids' text names are also made
// here, and the key settings are saved and loaded by them.
constexpr std::uint8_t P = PRIMARY, PA = PRIMARY | ALT, PS = PRIMARY | SHIFT,
                       PAS = PRIMARY | ALT | SHIFT, AS = ALT | SHIFT, CP = CONTROL | PRIMARY;

// A row whose macOS chords are its Windows ones.
constexpr Command row(Id id, std::string_view label, Chords windows = {}) {
    return Command{id, label, windows, windows};
}
// The arguments come Windows first, but `Command` is filled with the macOS chords first. Passing
// `{}` as the last argument means no macOS chord, as for "Mark as Read", while leaving it out
// selects the overload above, which uses the Windows chords for both.
constexpr Command row(Id id, std::string_view label, Chords windows, Chords mac) {
    return Command{id, label, mac, windows};
}

// Built from the same list as `Kind`, so a variant's value is its index here. The spelling ends up
// in saved settings: renaming a variant makes its saved keys go unrecognized.
constexpr std::array<std::string_view, KIND_COUNT> KIND_NAMES = {
#define QUILLMERE_COMMAND_NAME(name) #name,
    QUILLMERE_COMMAND_KINDS(QUILLMERE_COMMAND_NAME)
#undef QUILLMERE_COMMAND_NAME
};

}  // namespace

// Chords are written in the form `pressed` produces: lower-case letters and unshifted US symbols,
// with Shift as a flag. A chord written with U'+' would not match a press, which is why "Zoom In"
// lists U'=' both with and without Shift. Each platform's list has room for two chords. Rows need
// not follow the order of `Kind`, but a row must stand within its group's run, after the group's
// first row and before the next group's. Note tags have no rows; `Keymap::ran` handles their
// digits separately.
const std::array<Command, COMMAND_COUNT> COMMANDS = {{
    row(Kind::Settings, "Settings", {chord(U',', P)}),

    row(Kind::NewNotebook, "New Notebook"),
    row(Kind::OpenNotebook, "Open Notebook", {chord(U'o', P)}),
    row(Kind::OpenFromServer, "Open Notebook from Server"),
    row(Kind::OpenShared, "Open Shared Notebook"),
    row(Kind::LiveShare, "Live Share"),
    row(Kind::CloseNotebook, "Close This Notebook"),
    row(Kind::NewSection, "New Section", {chord(U't', P)}),
    row(Kind::NewSectionGroup, "New Section Group"),
    row(Kind::NewPage, "New Page", {chord(U'n', P)}),
    row(Kind::NewSubpage, "New Subpage", {chord(U'n', PAS)}),
    row(Kind::PageVersions, "Page Versions"),
    row(Kind::CopyPageLink, "Copy Link to Page"),
    row(Kind::MoveOrCopyPage, "Move or Copy Page", {chord(U'm', PA)}, {}),
    row(Kind::PasswordProtect, "Password Protect This Section"),
    row(Kind::LockAll, "Lock All Sections", {chord(U'l', PA)}),
    row(Kind::ShowNotebook, "Open Notebook Folder"),
    row(Kind::SaveAs, "Save As", {chord(U's', PS)}),
    row(Kind::RecycleBin, "Notebook Recycle Bin"),
    row(Kind::EmptyRecycleBin, "Empty Recycle Bin"),
    row(Kind::MarkRead, "Mark as Read", {chord(U'q', P)}, {}),
    row(Kind::MarkNotebookRead, "Mark Notebook as Read"),
    row(Kind::ShowUnread, "Show Unread Changes in This Notebook"),
    row(Kind::NextUnread, "Next Unread"),
    row(Kind::ExportPdf, "Export as PDF"),
    row(Kind::ExportWebsite, "Export as Website"),
    row(Kind::Print, "Print", {chord(U'p', PAS)}),

    row(Kind::Undo, "Undo", {chord(U'z', P)}),
    row(Kind::Redo, "Redo", {chord(U'y', P), chord(U'z', PS)}, {chord(U'z', PS)}),
    row(Kind::Cut, "Cut", {chord(U'x', P)}),
    row(Kind::Copy, "Copy", {chord(U'c', P)}),
    row(Kind::Paste, "Paste", {chord(U'v', P)}),
    row(Kind::FormatPainter, "Format Painter"),
    row(Kind::SelectAll, "Select All", {chord(U'a', P)}),
    row(Kind::Find, "Find on This Page", {chord(U'f', P)}),
    row(Kind::Search, "Search Notebooks", {chord(U'e', P)}),
    row(Kind::SearchResults, "Search Results Pane", {chord(U'o', ALT)}, {chord(U'f', PA)}),

    row(Kind::GoTo, "Go to Page or Section", {chord(U'p', P)}),
    row(Kind::CommandPalette, "Command Palette", {chord(U'p', PS)}),
    row(Kind::Back, "Back", {chord(N::ArrowLeft, ALT)}, {chord(N::ArrowLeft, CP)}),
    row(Kind::Forward, "Forward", {chord(N::ArrowRight, ALT)}, {chord(N::ArrowRight, CP)}),
    row(Kind::ZoomIn, "Zoom In", {chord(U'=', PA), chord(U'=', PAS)},
        {chord(U'=', P), chord(U'=', PS)}),
    row(Kind::ZoomOut, "Zoom Out", {chord(U'-', PA)}, {chord(U'-', P)}),
    row(Kind::ActualSize, "Actual Size", {chord(U'0', PA)}, {chord(U'0', P)}),
    row(Kind::Sidebar, "Notebook List", {chord(U'\\', P)}),
    row(Kind::PageList, "Page List"),
    row(Kind::PagesMatchTheme, "Pages Match UI Theme"),
    row(Kind::HideSpelling, "Hide Spelling Errors"),
    row(Kind::MarkdownShortcuts, "Markdown Shortcuts"),
    row(Kind::Spelling, "Spelling", {chord(N::F7, 0)}),
    row(Kind::FullPageView, "Full Page View", {chord(N::F11, 0)}, {}),
    row(Kind::PageColor, "Page Color"),

    row(Kind::Table, "Table"),
    row(Kind::Picture, "Picture"),
    row(Kind::ScreenClipping, "Screen Clipping"),
    row(Kind::Attachment, "Attach File"),
    row(Kind::Link, "Link", {chord(U'k', P)}),
    row(Kind::InsertSpace, "Insert Space"),
    row(Kind::Equation, "Equation", {chord(U'=', ALT)}, {chord(U'=', CONTROL)}),
    row(Kind::Symbol, "Symbol"),
    row(Kind::Date, "Date", {chord(U'd', AS)}, {}),
    row(Kind::Time, "Time", {chord(U't', AS)}, {}),
    row(Kind::DateTime, "Date & Time", {chord(U'f', AS)}, {}),
    row(Kind::RecordAudio, "Record Audio"),
    row(Kind::RecordVideo, "Record Video"),
    row(Id::transport(R::pause()), "Pause", {chord(U'p', PA)}),
    row(Id::transport(R::stop()), "Stop", {chord(U's', PA)}),
    row(Id::transport(R::skip(-600)), "Rewind 10 Minutes"),
    row(Id::transport(R::skip(-10)), "Rewind 10 Seconds", {chord(U'y', PA)}),
    row(Id::transport(R::skip(10)), "Fast Forward 10 Seconds", {chord(U'u', PA)}),
    row(Id::transport(R::skip(600)), "Fast Forward 10 Minutes"),
    row(Id::transport(R::seek_to()), "Seek To"),
    row(Id::transport(R::see_playback()), "See Playback"),

    row(Kind::SelectType, "Select & Type"),
    row(Kind::Pen, "Pen"),
    row(Kind::Eraser, "Eraser"),
    row(Kind::Lasso, "Lasso Select"),
    row(Id::shape(S::Line), "Line"),
    row(Id::shape(S::Arrow), "Arrow"),
    row(Id::shape(S::Rectangle), "Rectangle"),
    row(Id::shape(S::Ellipse), "Oval"),
    row(Kind::SnapToGrid, "Snap To Grid"),

    row(Id::toggle(T::Bold), "Bold", {chord(U'b', P)}),
    row(Id::toggle(T::Italic), "Italic", {chord(U'i', P)}),
    row(Id::toggle(T::Underline), "Underline", {chord(U'u', P)}),
    row(Id::toggle(T::Strikethrough), "Strikethrough", {chord(U'-', P)}, {chord(U'x', PS)}),
    row(Id::toggle(T::Subscript), "Subscript", {chord(U'=', P)},
        {chord(U'=', CONTROL | ALT | PRIMARY)}),
    row(Id::toggle(T::Superscript), "Superscript", {chord(U'=', PS)}, {chord(U'=', PAS)}),
    row(Kind::Highlight, "Highlight", {chord(U'h', PA)}, {chord(U'h', CP)}),
    row(Kind::FontColor, "Font Color"),
    row(Kind::Bullets, "Bullets", {chord(U'.', P)}),
    row(Kind::Numbering, "Numbering", {chord(U'/', P)}),
    row(Id::align(A::Left), "Align Left", {chord(U'l', P)}),
    row(Id::align(A::Center), "Center"),
    row(Id::align(A::Right), "Align Right", {chord(U'r', P)}),
    row(Kind::Indent, "Increase Indent", {chord(N::ArrowRight, AS)}, {chord(U']', P)}),
    row(Kind::Outdent, "Decrease Indent", {chord(N::ArrowLeft, AS)}, {chord(U'[', P)}),
    row(Kind::ClearFormatting, "Clear Formatting", {chord(U'n', PS)}),
    row(Kind::Styles, "Styles"),
    row(Id::style(0), "Heading 1", {chord(U'1', PA)}),
    row(Id::style(1), "Heading 2", {chord(U'2', PA)}),
    row(Id::style(2), "Heading 3", {chord(U'3', PA)}),
    row(Id::style(3), "Heading 4", {chord(U'4', PA)}),
    row(Id::style(4), "Heading 5", {chord(U'5', PA)}),
    row(Id::style(5), "Heading 6", {chord(U'6', PA)}),
    row(Id::style(6), "Page Title"),
    row(Id::style(7), "Citation"),
    row(Id::style(8), "Quote"),
    row(Id::style(9), "Code"),
    row(Id::style(10), "Normal"),
    row(Kind::Themes, "Customize Font Styles"),

    row(Kind::CustomizeTags, "Customize Tags"),
    row(Kind::RemoveTags, "Remove Tag", {chord(U'0', P)}, {chord(U'0', CP)}),
    row(Kind::FindTags, "Find Tags"),
    row(Kind::ToDoList, "Make To-Do List"),
    row(Kind::BulletedList, "Make Bulleted List"),

    row(Kind::Help, "Quillmere Help"),
    row(Kind::CheckForUpdates, "Check for Updates"),
}};

// Each group runs from its first row up to the first row of the next group, so the groups must be
// listed in table order and each id here must have a row. A row placed just before "Bold" would
// fall under "Draw", not "Format".
const std::array<Group, 9> GROUPS = {{
    {"Quillmere", Kind::Settings},
    {"File", Kind::NewNotebook},
    {"Edit", Kind::Undo},
    {"View", Kind::GoTo},
    {"Insert", Kind::Table},
    {"Draw", Kind::SelectType},
    {"Format", Id::toggle(T::Bold)},
    {"Tags", Kind::CustomizeTags},
    {"Help", Kind::Help},
}};

// The kind must be a declared variant, as it indexes the array directly. The view points to a
// literal and stays good for the whole run.
std::string_view name(Kind kind) {
    return KIND_NAMES[static_cast<std::size_t>(kind)];
}

// The result is the key under which chords are saved, so two ids with rows must not share a text,
// and changing one loses the chords saved under it.
std::string Id::text_name() const {
    std::string text(name(kind));
    const auto wrapped = [&](std::string_view payload) {
        text += '(';
        text += payload;
        text += ')';
    };
    switch (kind) {
        case Kind::Transport: {
            // Indexed by the action's value, so the names must keep the order of its enumerators.
            constexpr std::array<std::string_view, 5> ACTIONS = {"Pause", "Stop", "Skip", "SeekTo",
                                                                 "SeePlayback"};
            const recording::Transport t = transport_payload();
            std::string payload(ACTIONS[static_cast<std::size_t>(t.action)]);
            // Only a skip carries seconds, which gives a second pair of brackets: -600 makes
            // "Skip(-600)", then "Transport(Skip(-600))".
            if (t.action == R::Action::Skip) {
                payload += '(';
                payload += std::to_string(t.seconds);
                payload += ')';
            }
            wrapped(payload);
            break;
        }
        case Kind::Shape: {
            // Indexed by the stored enumerator, so a new shape needs its name here at the same
            // position.
            constexpr std::array<std::string_view, 4> SHAPES = {"Line", "Arrow", "Rectangle",
                                                                "Ellipse"};
            wrapped(SHAPES[sub]);
            break;
        }
        case Kind::Toggle: {
            // In the order of the `Toggle` enum: `sub` 3 is "Strikethrough".
            constexpr std::array<std::string_view, 6> TOGGLES = {
                "Bold", "Italic", "Underline", "Strikethrough", "Subscript", "Superscript"};
            wrapped(TOGGLES[sub]);
            break;
        }
        case Kind::Align: {
            constexpr std::array<std::string_view, 3> ALIGNMENTS = {"Left", "Center", "Right"};
            wrapped(ALIGNMENTS[sub]);
            break;
        }
        // The number is the zero-based index, so "Heading 4" is "Style(3)".
        case Kind::Style:
        case Kind::Tag:
            wrapped(std::to_string(number));
            break;
        // The remaining variants are their name alone. A new variant with a payload needs its own
        // case, or all its ids would share one settings key.
        default:
            break;
    }
    return text;
}

std::optional<std::size_t> row_of(Id id) {
    // Every control of every ribbon frame asks, several times: the rows of each variant, in
    // table order, are listed once, and only the few of `id`'s variant are compared.
    struct Index {
        // The rows of variant `k` are `rows[first[k]]` up to, but not including, `rows[first[k +
        // 1]]`; the extra element closes the last variant's range.
        std::array<std::uint8_t, KIND_COUNT + 1> first{};
        std::array<std::uint8_t, COMMAND_COUNT> rows{};
    };
    // Table positions are stored in single bytes, so the table must stay below 256 rows.
    static_assert(COMMAND_COUNT < 256);
    // Built on the first call; the language makes concurrent first callers wait until it is
    // complete, and it is only read afterwards, so no lock is needed.
    static const Index index = [] {
        Index made;
        // Each count goes one slot up, so that the running sum below turns counts into start
        // positions. `Settings` and `NewNotebook` have one row each: slots 1 and 2 hold 1 and 1,
        // then 1 and 2, so `NewNotebook` owns the range from 1 to 2.
        for (const Command& row : COMMANDS) ++made.first[static_cast<std::size_t>(row.id.kind) + 1];
        for (std::size_t k = 0; k < KIND_COUNT; ++k) made.first[k + 1] += made.first[k];
        // How many rows of each variant are already placed. As the table is walked in order, each
        // variant's positions come out ascending.
        std::array<std::uint8_t, KIND_COUNT> filled = {};
        for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
            const auto k = static_cast<std::size_t>(COMMANDS[i].id.kind);
            made.rows[made.first[k] + filled[k]++] = static_cast<std::uint8_t>(i);
        }
        return made;
    }();
    const auto k = static_cast<std::size_t>(id.kind);
    // Checked before `first[k + 1]` is read, so an out-of-range kind gives none.
    if (k >= KIND_COUNT) return std::nullopt;
    // Whole ids are compared, payload included: `Toggle(Italic)` is found on the second
    // comparison, while a skip of 30 seconds matches no row. `Tag` has an empty range, so it gives
    // none at once.
    for (std::size_t at = index.first[k]; at < index.first[k + 1]; ++at)
        if (COMMANDS[index.rows[at]].id == id) return index.rows[at];
    return std::nullopt;
}

// For ids known to have a row; a `Tag` id breaks the invariant. Callers that cannot be sure ask
// `row_of` first, as `Keymap::set` does.
const Command& command(Id id) {
    const std::optional<std::size_t> at = row_of(id);
    quillmere_invariant(at.has_value(), "Every command has a row");
    return COMMANDS[*at];
}

std::string_view group_of(Id id) {
    if (id.kind == Kind::Tag) return "Tags";
    // An id without a row is placed past the end of the table, so it gets the last heading,
    // "Help".
    const std::size_t at = row_of(id).value_or(COMMAND_COUNT);
    std::string_view heading = GROUPS.front().heading;
    for (const Group& group : GROUPS) {
        // The last group that starts at or before the row wins. For `Pen`, "Draw" starts before it
        // and "Format" after it, so the heading stays "Draw".
        if (*row_of(group.first) <= at) heading = group.heading;
    }
    return heading;
}

}  // namespace quillmere::commands
