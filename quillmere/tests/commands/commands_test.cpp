// The command table row by row, chord labels and saved texts, and the key map's lookups with the
// cases that decide which command a chord runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "quillmere/commands/keymap.hpp"

namespace quillmere::commands {
namespace {

using N = draw::edit::NamedKey;

// One expected row, written out by hand so that a change to the command table has to be made here
// too. The name deserves the most care: it is the key under which bindings are saved, so renaming
// a command makes its old saved bindings go unrecognised.
struct RowCase {
    std::string_view name;
    std::string_view label;
    // The Windows defaults' labels, joined by ", ".
    std::string_view chords;
};

// The table as it must stand, row by row.
constexpr std::array<RowCase, 118> ROWS = {{
    {"Settings", "Settings", "Ctrl+,"},
    {"NewNotebook", "New Notebook", ""},
    {"OpenNotebook", "Open Notebook", "Ctrl+O"},
    {"OpenFromServer", "Open Notebook from Server", ""},
    {"OpenShared", "Open Shared Notebook", ""},
    {"LiveShare", "Live Share", ""},
    {"CloseNotebook", "Close This Notebook", ""},
    {"NewSection", "New Section", "Ctrl+T"},
    {"NewSectionGroup", "New Section Group", ""},
    {"NewPage", "New Page", "Ctrl+N"},
    {"NewSubpage", "New Subpage", "Ctrl+Alt+Shift+N"},
    {"PageVersions", "Page Versions", ""},
    {"CopyPageLink", "Copy Link to Page", ""},
    {"MoveOrCopyPage", "Move or Copy Page", "Ctrl+Alt+M"},
    {"PasswordProtect", "Password Protect This Section", ""},
    {"LockAll", "Lock All Sections", "Ctrl+Alt+L"},
    {"ShowNotebook", "Open Notebook Folder", ""},
    {"SaveAs", "Save As", "Ctrl+Shift+S"},
    {"RecycleBin", "Notebook Recycle Bin", ""},
    {"EmptyRecycleBin", "Empty Recycle Bin", ""},
    {"MarkRead", "Mark as Read", "Ctrl+Q"},
    {"MarkNotebookRead", "Mark Notebook as Read", ""},
    {"ShowUnread", "Show Unread Changes in This Notebook", ""},
    {"NextUnread", "Next Unread", ""},
    {"ExportPdf", "Export as PDF", ""},
    {"ExportWebsite", "Export as Website", ""},
    {"Print", "Print", "Ctrl+Alt+Shift+P"},
    {"Undo", "Undo", "Ctrl+Z"},
    {"Redo", "Redo", "Ctrl+Y, Ctrl+Shift+Z"},
    {"Cut", "Cut", "Ctrl+X"},
    {"Copy", "Copy", "Ctrl+C"},
    {"Paste", "Paste", "Ctrl+V"},
    {"FormatPainter", "Format Painter", ""},
    {"SelectAll", "Select All", "Ctrl+A"},
    {"Find", "Find on This Page", "Ctrl+F"},
    {"Search", "Search Notebooks", "Ctrl+E"},
    {"SearchResults", "Search Results Pane", "Alt+O"},
    {"GoTo", "Go to Page or Section", "Ctrl+P"},
    {"CommandPalette", "Command Palette", "Ctrl+Shift+P"},
    {"Back", "Back", "Alt+Left"},
    {"Forward", "Forward", "Alt+Right"},
    {"ZoomIn", "Zoom In", "Ctrl+Alt+=, Ctrl+Alt+Shift+="},
    {"ZoomOut", "Zoom Out", "Ctrl+Alt+-"},
    {"ActualSize", "Actual Size", "Ctrl+Alt+0"},
    {"Sidebar", "Notebook List", "Ctrl+\\"},
    {"PageList", "Page List", ""},
    {"PagesMatchTheme", "Pages Match UI Theme", ""},
    {"HideSpelling", "Hide Spelling Errors", ""},
    {"MarkdownShortcuts", "Markdown Shortcuts", ""},
    {"Spelling", "Spelling", "F7"},
    {"FullPageView", "Full Page View", "F11"},
    {"PageColor", "Page Color", ""},
    {"Table", "Table", ""},
    {"Picture", "Picture", ""},
    {"ScreenClipping", "Screen Clipping", ""},
    {"Attachment", "Attach File", ""},
    {"Link", "Link", "Ctrl+K"},
    {"InsertSpace", "Insert Space", ""},
    {"Equation", "Equation", "Alt+="},
    {"Symbol", "Symbol", ""},
    {"Date", "Date", "Alt+Shift+D"},
    {"Time", "Time", "Alt+Shift+T"},
    {"DateTime", "Date & Time", "Alt+Shift+F"},
    {"RecordAudio", "Record Audio", ""},
    {"RecordVideo", "Record Video", ""},
    {"Transport(Pause)", "Pause", "Ctrl+Alt+P"},
    {"Transport(Stop)", "Stop", "Ctrl+Alt+S"},
    {"Transport(Skip(-600))", "Rewind 10 Minutes", ""},
    {"Transport(Skip(-10))", "Rewind 10 Seconds", "Ctrl+Alt+Y"},
    {"Transport(Skip(10))", "Fast Forward 10 Seconds", "Ctrl+Alt+U"},
    {"Transport(Skip(600))", "Fast Forward 10 Minutes", ""},
    {"Transport(SeekTo)", "Seek To", ""},
    {"Transport(SeePlayback)", "See Playback", ""},
    {"SelectType", "Select & Type", ""},
    {"Pen", "Pen", ""},
    {"Eraser", "Eraser", ""},
    {"Lasso", "Lasso Select", ""},
    {"Shape(Line)", "Line", ""},
    {"Shape(Arrow)", "Arrow", ""},
    {"Shape(Rectangle)", "Rectangle", ""},
    {"Shape(Ellipse)", "Oval", ""},
    {"SnapToGrid", "Snap To Grid", ""},
    {"Toggle(Bold)", "Bold", "Ctrl+B"},
    {"Toggle(Italic)", "Italic", "Ctrl+I"},
    {"Toggle(Underline)", "Underline", "Ctrl+U"},
    {"Toggle(Strikethrough)", "Strikethrough", "Ctrl+-"},
    {"Toggle(Subscript)", "Subscript", "Ctrl+="},
    {"Toggle(Superscript)", "Superscript", "Ctrl+Shift+="},
    {"Highlight", "Highlight", "Ctrl+Alt+H"},
    {"FontColor", "Font Color", ""},
    {"Bullets", "Bullets", "Ctrl+."},
    {"Numbering", "Numbering", "Ctrl+/"},
    {"Align(Left)", "Align Left", "Ctrl+L"},
    {"Align(Center)", "Center", ""},
    {"Align(Right)", "Align Right", "Ctrl+R"},
    {"Indent", "Increase Indent", "Alt+Shift+Right"},
    {"Outdent", "Decrease Indent", "Alt+Shift+Left"},
    {"ClearFormatting", "Clear Formatting", "Ctrl+Shift+N"},
    {"Styles", "Styles", ""},
    {"Style(0)", "Heading 1", "Ctrl+Alt+1"},
    {"Style(1)", "Heading 2", "Ctrl+Alt+2"},
    {"Style(2)", "Heading 3", "Ctrl+Alt+3"},
    {"Style(3)", "Heading 4", "Ctrl+Alt+4"},
    {"Style(4)", "Heading 5", "Ctrl+Alt+5"},
    {"Style(5)", "Heading 6", "Ctrl+Alt+6"},
    {"Style(6)", "Page Title", ""},
    {"Style(7)", "Citation", ""},
    {"Style(8)", "Quote", ""},
    {"Style(9)", "Code", ""},
    {"Style(10)", "Normal", ""},
    {"Themes", "Customize Font Styles", ""},
    {"CustomizeTags", "Customize Tags", ""},
    {"RemoveTags", "Remove Tag", "Ctrl+0"},
    {"FindTags", "Find Tags", ""},
    {"ToDoList", "Make To-Do List", ""},
    {"BulletedList", "Make Bulleted List", ""},
    {"Help", "Quillmere Help", ""},
    {"CheckForUpdates", "Check for Updates", ""},
}};

// Joins labels just as the chords column of the expected rows does; a command without chords gives
// an empty text.
std::string labels(std::span<const Chord> chords) {
    std::string text;
    for (const Chord& chord : chords) {
        if (!text.empty()) text += ", ";
        text += chord.label();
    }
    return text;
}

// Installs `map` for one test and puts the defaults back after it.
struct Installing {
    // Replaces the map that Keymap::current(), shortcut() and tag_chord() answer from, which is
    // shared by the whole process.
    explicit Installing(Keymap map) { Keymap::install(std::move(map)); }
    // Runs even when a failed ASSERT returns early from the test, so tests that read the map in
    // force, and expect the defaults there, do not depend on what ran before them.
    ~Installing() { Keymap::install(Keymap{}); }
};

TEST(CommandTable, EveryRowInOrderWithItsNameLabelAndChordsFoundByItsIdAndSavedName) {
    // Fewer kinds than rows, because kinds with a payload, such as Style, Toggle and Transport,
    // fill several rows each.
    ASSERT_EQ(KIND_COUNT, 92u);
    // Rows are paired by position, so a command inserted in the middle of the table needs its
    // expected row at the same place, or the comparisons after it are off by one.
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        const Command& row = COMMANDS[i];
        SCOPED_TRACE(ROWS[i].name);
        EXPECT_EQ(row.id.text_name(), ROWS[i].name);
        EXPECT_EQ(row.label, ROWS[i].label);
        EXPECT_EQ(labels(row.defaults()), ROWS[i].chords);
        // Distinct payloads find distinct rows: Skip(-10) is not Skip(10), Style(10) not Style(1).
        EXPECT_EQ(&command(row.id), &row);
        // The text name is the key the saved bindings use.
        const Keymap saved = Keymap::from_saved({{std::string(ROWS[i].name), {"Option+F7"}}});
        EXPECT_TRUE(saved.customized(row.id));
        // Alt+F7 is no command's default, so this label can only come from the saved text. It also
        // shows the two spellings of one modifier: Option when saved, Alt in a label.
        EXPECT_EQ(labels(saved.chords(row.id)), "Alt+F7");
        EXPECT_EQ(saved.entries().size(), 1u);
    }
    // Ids of a variant with rows but a payload without one have none.
    for (const Id id : {Id::tag(0), Id::style(99), Id::transport(recording::Transport::skip(7))})
        EXPECT_EQ(row_of(id), std::nullopt) << id.text_name();
}

TEST(CommandTable, GroupsAreRunsOfRowsFromTheirHeadings) {
    std::vector<std::pair<std::string_view, std::size_t>> runs;
    for (const Command& row : COMMANDS) {
        const std::string_view group = group_of(row.id);
        // Compares with the last run only. A group whose rows were split by another group would
        // therefore show up twice in the result and fail the comparison, where a count per name
        // would hide the split.
        if (runs.empty() || runs.back().first != group) runs.emplace_back(group, 0);
        ++runs.back().second;
    }
    // The counts add up to the 118 rows, so a new command raises one of them by one. A wrong
    // heading moves rows from one count to another while the sum stays the same.
    const std::vector<std::pair<std::string_view, std::size_t>> expected = {
        {"Quillmere", 1}, {"File", 26}, {"Edit", 10}, {"View", 15}, {"Insert", 21},
        {"Draw", 9},      {"Format", 29}, {"Tags", 5}, {"Help", 2}};
    EXPECT_EQ(runs, expected);
    // Spot checks across the forms an id can take: the last payload of a kind with many rows, a
    // plain kind, and a transport command, whose group is Insert.
    EXPECT_EQ(group_of(Id::style(10)), "Format");
    EXPECT_EQ(group_of(Kind::Settings), "Quillmere");
    EXPECT_EQ(group_of(Id::transport(recording::Transport::see_playback())), "Insert");
}

TEST(CommandTable, MacChordsDifferOnlyWhereTheirRowsSay) {
    // Written as saved texts, not labels. An empty text means the command has no default chord on
    // the Mac even though it has one on Windows, as with F11 for FullPageView.
    const std::vector<std::pair<std::string_view, std::string_view>> differing = {
        {"MoveOrCopyPage", ""},
        {"MarkRead", ""},
        {"Redo", "Shift+Command+z"},
        {"SearchResults", "Option+Command+f"},
        {"Back", "Control+Command+ArrowLeft"},
        {"Forward", "Control+Command+ArrowRight"},
        {"ZoomIn", "Command+=, Shift+Command+="},
        {"ZoomOut", "Command+-"},
        {"ActualSize", "Command+0"},
        {"FullPageView", ""},
        {"Equation", "Control+="},
        {"Date", ""},
        {"Time", ""},
        {"DateTime", ""},
        {"Toggle(Strikethrough)", "Shift+Command+x"},
        {"Toggle(Subscript)", "Control+Option+Command+="},
        {"Toggle(Superscript)", "Option+Shift+Command+="},
        {"Highlight", "Control+Command+h"},
        {"Indent", "Command+]"},
        {"Outdent", "Command+["},
        {"RemoveTags", "Control+Command+0"},
    };
    for (const Command& row : COMMANDS) {
        const std::string name = row.id.text_name();
        SCOPED_TRACE(name);
        const auto found = std::ranges::find(differing, std::string_view(name),
                                              &std::pair<std::string_view, std::string_view>::first);
        // A command not listed above must have the same chords in the same order on both
        // platforms, so a new Mac difference fails here until it is added to the list.
        if (found == differing.end()) {
            EXPECT_TRUE(std::ranges::equal(row.mac.view(), row.windows.view()));
            continue;
        }
        // Joined like labels(), but from text(), because a label has no word for Control: the Mac
        // chord for Equation would read as a bare "=" there.
        std::string texts;
        for (const Chord& chord : row.mac.view()) {
            if (!texts.empty()) texts += ", ";
            texts += chord.text();
        }
        EXPECT_EQ(texts, found->second);
    }
}

TEST(ChordLabel, ModifiersInOrderThenTheKeyInUpperCase) {
    // The flags are bits, so the order they are combined in does not matter; the label writes
    // Ctrl, Alt, Shift. Control on its own adds nothing, hence the plain "A". Upper case may
    // lengthen the key: a sharp s becomes the two letters SS.
    const std::vector<std::pair<Chord, std::string_view>> cases = {
        {chord(U'a', CONTROL), "A"},
        {chord(U'\u00DF', 0), "SS"},
        {chord(U'\u00E9', 0), "\u00C9"},
        {chord(U',', PRIMARY), "Ctrl+,"},
        {chord(U'\\', PRIMARY), "Ctrl+\\"},
        {chord(U'=', SHIFT | ALT | PRIMARY), "Ctrl+Alt+Shift+="},
        {chord(U'z', SHIFT | PRIMARY), "Ctrl+Shift+Z"},
        {chord(N::ArrowRight, ALT | SHIFT), "Alt+Shift+Right"},
        {chord(N::PageDown, 0), "Page Down"},
        {chord(U'3', ALT), "Alt+3"},
    };
    for (const auto& [made, label] : cases) EXPECT_EQ(made.label(), label);
}

TEST(ChordText, SavedTextsParseAsWrittenAndWriteBackUnchanged) {
    struct Case {
        std::string_view text;
        std::optional<Chord> parsed;
    };
    // Modifier words are matched with their case, so "command" is refused, and so is a chord with
    // an unknown word or without a key. Named keys go by their saved names: ArrowLeft parses,
    // whereas Left, the word used in labels, does not.
    const std::vector<Case> cases = {
        {"Command+y", chord(U'y', PRIMARY)},
        {"Shift+Command+z", chord(U'z', SHIFT | PRIMARY)},
        {"Option+ArrowLeft", chord(N::ArrowLeft, ALT)},
        {"Option+Command+=", chord(U'=', ALT | PRIMARY)},
        {"Control+Option+Shift+Command+PageUp",
         chord(N::PageUp, CONTROL | ALT | SHIFT | PRIMARY)},
        // No case change: a capital no press makes.
        {"Command+Z", chord(U'Z', PRIMARY)},
        {"Control+a", chord(U'a', CONTROL)},
        {"\u00E9", chord(U'\u00E9', 0)},
        {"F7", chord(N::F7, 0)},
        {"bogus+z", std::nullopt},
        {"Command+", std::nullopt},
        {"Shift+Command+Left", std::nullopt},
        {"Command+Escape", std::nullopt},
        {"command+z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Chord> parsed = Chord::parse(c.text);
        EXPECT_EQ(parsed, c.parsed);
        if (parsed) {
            // Holds because the accepted samples already list their modifiers in the order text()
            // writes: Control, Option, Shift, Command.
            EXPECT_EQ(parsed->text(), c.text);
        }
    }
    // Repeated words and empty pieces change nothing; the text is written in the one order.
    EXPECT_EQ(Chord::parse("Command++Shift+Command+z"), chord(U'z', SHIFT | PRIMARY));
    EXPECT_EQ(chord(U'z', PRIMARY | SHIFT).text(), "Shift+Command+z");
}

TEST(KeyPress, PressesBecomeUnshiftedChords) {
    struct Case {
        draw::edit::Key key;
        bool shift, ctrl, alt, altgr;
        std::optional<Chord> made;
    };
    // A shifted character is turned back into its unshifted key plus SHIFT, even if the shift flag
    // is off: "+" with ctrl and alt becomes "=" with SHIFT, ALT and PRIMARY. The ctrl flag maps to
    // PRIMARY, not CONTROL. In the AltGr row ctrl and alt are set as well, so the altgr flag has
    // to be what rules the chord out.
    const std::vector<Case> cases = {
        {draw::edit::Key::character("Z"), true, true, false, false, chord(U'z', SHIFT | PRIMARY)},
        {draw::edit::Key::character("+"), false, true, true, false,
         chord(U'=', SHIFT | ALT | PRIMARY)},
        {draw::edit::Key::character("|"), false, true, false, false, chord(U'\\', SHIFT | PRIMARY)},
        {draw::edit::Key::character("\u00E9"), false, true, false, false,
         chord(U'\u00E9', PRIMARY)},
        // A dead key's two characters, or none: the toolkit's.
        {draw::edit::Key::character("\u00B4e"), false, false, false, false, std::nullopt},
        {draw::edit::Key::character(""), false, true, false, false, std::nullopt},
        // AltGr makes text, never a shortcut.
        {draw::edit::Key::character("@"), false, true, true, true, std::nullopt},
        {N::F11, false, false, false, false, chord(N::F11, 0)},
        {N::ArrowLeft, false, false, true, false, chord(N::ArrowLeft, ALT)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pressed(c.key, c.shift, c.ctrl, c.alt, c.altgr), c.made);
    }
}

TEST(Keymap, DefaultsAndTheFirstRowWinning) {
    const Keymap defaults;
    // Goes through pressed() so that a lookup starts from a key press, as typed, and not from a
    // ready-made chord. A press that makes no chord runs nothing.
    const auto ran = [](const Keymap& map, std::string_view text, bool shift, bool ctrl,
                        bool alt) {
        const auto made = pressed(draw::edit::Key::character(std::string(text)), shift, ctrl, alt);
        return made ? map.ran(*made) : std::nullopt;
    };
    EXPECT_EQ(ran(defaults, "y", false, true, false), Id(Kind::Redo));
    EXPECT_EQ(ran(defaults, "Z", true, true, false), Id(Kind::Redo));
    EXPECT_EQ(ran(defaults, "=", true, true, false),
              Id::toggle(canvas::editor::format::Toggle::Superscript));
    // The same chord as the line above, reached from the shifted character without the shift flag.
    // Adding alt gives the second of the two default chords of ZoomIn.
    EXPECT_EQ(ran(defaults, "+", false, true, false),
              Id::toggle(canvas::editor::format::Toggle::Superscript));
    EXPECT_EQ(ran(defaults, "+", false, true, true), Id(Kind::ZoomIn));
    EXPECT_EQ(defaults.ran(chord(U'0', PRIMARY)), Id(Kind::RemoveTags));
    // Digits 1 to 9 run tags 0 to 8, so 5 gives tag 4, although tags have no row in the command
    // table. Modifiers must match exactly: with Shift added the same digit runs nothing.
    EXPECT_EQ(defaults.ran(chord(U'5', PRIMARY)), Id::tag(4));
    EXPECT_EQ(defaults.ran(chord(U'9', PRIMARY)), Id::tag(8));
    EXPECT_EQ(defaults.ran(chord(U'5', PRIMARY | SHIFT)), std::nullopt);
    EXPECT_EQ(defaults.ran(chord(U'j', PRIMARY)), std::nullopt);

    const Chord bold = chord(U'b', PRIMARY);
    const Chord link = chord(U'k', PRIMARY);
    Keymap link_on_b;
    // Ctrl+B now belongs to two commands, Link by this setting and Bold by default. Link wins
    // because its row comes earlier in the table.
    link_on_b.set(Kind::Link, {bold});
    EXPECT_EQ(link_on_b.ran(bold), Id(Kind::Link));
    Keymap bold_on_k;
    bold_on_k.set(Id::toggle(canvas::editor::format::Toggle::Bold), {link});
    // The reverse clash: Bold was set to Ctrl+K by hand, yet Link still runs on its default. Row
    // order decides, not which of the two was customized.
    EXPECT_EQ(bold_on_k.ran(link), Id(Kind::Link));
}

TEST(Keymap, SetCustomizedAndSaved) {
    Keymap map;
    const Chord print = chord(U'p', PRIMARY | ALT | SHIFT);
    // An empty list is a setting of its own: it takes the default chord away and is saved as an
    // empty list, which differs from having no entry.
    map.set(Kind::Print, {});
    EXPECT_TRUE(map.customized(Kind::Print));
    EXPECT_EQ(map.ran(print), std::nullopt);
    EXPECT_EQ(map.saved(), (std::map<std::string, std::vector<std::string>>{{"Print", {}}}));
    // Setting a command to exactly its defaults removes its entry, so nothing is left to save and
    // the default chord works again.
    map.set(Kind::Print, {print});
    EXPECT_FALSE(map.customized(Kind::Print));
    EXPECT_TRUE(map.saved().empty());
    EXPECT_EQ(map.ran(print), Id(Kind::Print));
    // One entry per id, in insertion order.
    map.set(Kind::Undo, {chord(U'u', ALT)});
    map.set(Kind::Settings, {});
    // Setting Undo a second time drops its first entry and adds the new one at the end. That is
    // why Settings, set in between, is now at index 0 and Undo at index 1.
    map.set(Kind::Undo, {chord(U'z', ALT)});
    ASSERT_EQ(map.entries().size(), 2u);
    EXPECT_EQ(map.entries()[0].id, Id(Kind::Settings));
    EXPECT_EQ(map.entries()[1].chords, std::vector<Chord>{chord(U'z', ALT)});
}

TEST(Keymap, FromSavedKeepsWhatParsesAndWritesItBack) {
    // A mix of good and bad input: Redo has one readable chord out of three, Print has none, and
    // two of the names match no command with a row.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"Redo", {"Command+y", "bogus+z", "Command+"}},
        {"Print", {"Command+"}},
        {"Undo", {"Command+Z", "Control+a"}},
        {"toggle(bold)", {"Command+j"}},
        {"Tag(0)", {"Command+j"}},
        {"Toggle(Bold)", {"Command+b"}},
    };
    const Keymap map = Keymap::from_saved(keys);
    EXPECT_EQ(labels(map.chords(Kind::Redo)), "Ctrl+Y");
    // With no readable chord left, Print still gets an entry, an empty one. It ends up without a
    // shortcut and does not fall back to its default.
    EXPECT_TRUE(map.customized(Kind::Print));
    EXPECT_TRUE(map.chords(Kind::Print).empty());
    // Chords no press makes stay, and are written back as they were.
    EXPECT_EQ(map.ran(chord(U'z', PRIMARY)), std::nullopt);
    EXPECT_EQ(map.saved().at("Undo"), (std::vector<std::string>{"Command+Z", "Control+a"}));
    // Kept even when equal to the defaults; misspelt and tag names give no entry.
    EXPECT_TRUE(map.customized(Id::toggle(canvas::editor::format::Toggle::Bold)));
    // The four are Redo, Print, Undo and Toggle(Bold). The two dropped names both asked for
    // Ctrl+J, which therefore runs nothing.
    EXPECT_EQ(map.entries().size(), 4u);
    EXPECT_EQ(map.ran(chord(U'j', PRIMARY)), std::nullopt);
}

TEST(Keymap, TagChordsAndShortcutsFollowTheMapInForce) {
    // Tags count from zero and their digits from one, so tag 2 answers to Ctrl+3, and tag 9 is
    // past the last digit. These first checks read the map in force and need the defaults to be
    // installed.
    EXPECT_EQ(tag_chord(2), chord(U'3', PRIMARY));
    EXPECT_EQ(tag_chord(9), std::nullopt);
    // Only the first chord is shown, though ZoomIn has two by default. A command without chords
    // gives an empty text.
    EXPECT_EQ(shortcut(Kind::ZoomIn), "Ctrl+Alt+=");
    EXPECT_EQ(shortcut(Kind::NewNotebook), "");
    EXPECT_EQ(shortcut(Id::tag(0)), "Ctrl+1");
    Keymap map;
    map.set(Kind::Print, {chord(U'3', PRIMARY)});
    map.set(Kind::ZoomIn, {});
    // Must be a named variable: an unnamed one would be destroyed at the end of this statement and
    // put the defaults back before the checks below. The map is passed by copy, so it can still be
    // compared afterwards.
    const Installing installed(map);
    EXPECT_EQ(Keymap::current(), map);
    EXPECT_EQ(Keymap::current().ran(chord(U'3', PRIMARY)), Id(Kind::Print));
    // Print has taken Ctrl+3, so tag 2 stops showing a chord that would no longer run it. The
    // other digits are untouched, as tag 3 shows below.
    EXPECT_EQ(tag_chord(2), std::nullopt);
    EXPECT_EQ(shortcut(Id::tag(2)), "");
    EXPECT_EQ(shortcut(Id::tag(3)), "Ctrl+4");
    EXPECT_EQ(shortcut(Kind::ZoomIn), "");
    EXPECT_EQ(shortcut(Kind::Print), "Ctrl+3");
}

TEST(Keymap, ASavedChordWithoutCtrlOrAltIsKeptButNeverTakesTyping) {
    const Keymap map = Keymap::from_saved({{"Print", {"p"}}, {"Sidebar", {"Command+F7"}},
                                           {"Spelling", {"Shift+F7"}}, {"Undo", {"Space"}}});
    // The bare letter and Space are held back at lookup, not on loading, so the saved text
    // survives below. Otherwise typing a p would print the page. Function keys type nothing and
    // are exempt: F7 works with Shift alone and F11 with no modifier.
    EXPECT_EQ(map.ran(chord(U'p', 0)), std::nullopt);
    EXPECT_EQ(map.ran(chord(N::Space, 0)), std::nullopt);
    EXPECT_EQ(map.saved().at("Print"), std::vector<std::string>{"p"});
    EXPECT_EQ(map.ran(chord(N::F7, PRIMARY)), Id(Kind::Sidebar));
    EXPECT_EQ(map.ran(chord(N::F7, SHIFT)), Id(Kind::Spelling));
    EXPECT_EQ(map.ran(chord(N::F11, 0)), Id(Kind::FullPageView));
}

}  // namespace
}  // namespace quillmere::commands
