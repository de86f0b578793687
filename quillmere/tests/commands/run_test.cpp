// Chosen inputs in the application's own loop under an X server of the test's own, on the study
// notes: key dispatch to the view commands, the status an open question gives, text fields'
// clipboard commands, the key faults, and what runs before a command run at once.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "quillmere/app.hpp"
#include "quillmere/commands/keymap.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {
namespace {

using commands::Id;
using commands::Kind;
using platform::EventLoop;

using Chosen = testing::WindowTest;

const canvas::editor::format::FormatState NO_FORMAT;

bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 && s.workspace.session() &&
           s.workspace.focused().shows_page();
}

// A key press with `bits` held, as the window hands it over.
void press(State& s, draw::edit::Key key, std::uint32_t bits, char32_t latin = 0) {
    s.input(ui::Event{ui::Event::Modifiers{bits}});
    s.input(ui::Event{ui::Event::Key{std::move(key), false, latin}});
    s.input(ui::Event{ui::Event::Modifiers{0}});
}

void press(State& s, std::string_view text, std::uint32_t bits, char32_t latin = 0) {
    press(s, draw::edit::Key::character(std::string(text)), bits, latin);
}

// A focused single-line field holding `text` with [from, to) selected, as the last frame left it.
ui::Id focused_field(State& s, std::string text, std::size_t from, std::size_t to) {
    const ui::Id id = ui::Id::child(ui::Id{0}, "search-field");
    ui::Built box;
    box.id = id;
    box.spec.role = ui::widgets::role::SEARCH_INPUT;
    box.node = std::make_unique<ui::access::Node>();
    box.node->value = std::move(text);
    box.kept = &s.ui.state(id);
    box.kept->field.selection = {{from}, {to}, std::nullopt};
    s.ui.boxes.push_back(std::move(box));
    s.ui.focused = id;
    return id;
}

// What the window's own commands do through their chords: zoom in twice, out once and back to
// exactly 100 %; the notebook list, Full Page View and the page list flip; a chord of a row this
// build does not carry out is taken and does nothing.
TEST_F(Chosen, ViewCommandsRunFromTheirChords) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    const std::uint32_t ctrl_alt = ui::CONTROL | ui::ALT;

    struct Step {
        std::string_view key;
        std::uint32_t bits;
        float zoom;
    };
    const std::vector<Step> zooms = {
        {"=", ctrl_alt, 1.21f}, {"-", ctrl_alt, 1.1f}, {"0", ctrl_alt, 1.0f}};
    int phase = 0;
    bool sidebar = false;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        switch (phase) {
            case 0:
                EXPECT_FLOAT_EQ(s.workspace.focused().view.zoom(), 1.0f);
                press(s, "=", ctrl_alt);
                // Queued for the next frame, not run at once.
                ASSERT_EQ(s.commands.size(), 1u);
                EXPECT_TRUE(std::holds_alternative<quillmere::Run>(s.commands.front().second));
                press(s, "+", ctrl_alt);
                break;
            case 1:
            case 2:
            case 3: {
                const Step& step = zooms[static_cast<std::size_t>(phase - 1)];
                EXPECT_NEAR(s.workspace.focused().view.zoom(), step.zoom, 1e-5) << phase;
                if (phase == 3) {
                    EXPECT_EQ(s.workspace.focused().view.zoom(), 1.0f) << "exactly 100 %";
                    sidebar = s.settings.sidebar;
                    press(s, "\\", ui::CONTROL);
                    press(s, draw::edit::NamedKey::F11, 0);
                    break;
                }
                press(s, zooms[static_cast<std::size_t>(phase)].key, ctrl_alt);
                break;
            }
            case 4:
                EXPECT_NE(s.settings.sidebar, sidebar);
                EXPECT_TRUE(s.full_page_view);
                EXPECT_TRUE(s.status(Choice::of(Kind::FullPageView), NO_FORMAT).checked.value());
                press(s, draw::edit::NamedKey::F11, 0);
                s.choose(Choice::of(Kind::PageList));
                break;
            case 5: {
                EXPECT_FALSE(s.full_page_view);
                EXPECT_FALSE(s.page_list_shown);
                // Taken, said, and nothing queued: a row this build does not carry out.
                ::testing::internal::CaptureStderr();
                press(s, "p", ui::CONTROL | ui::ALT | ui::SHIFT);
                const std::string said = ::testing::internal::GetCapturedStderr();
                EXPECT_NE(said.find("This build of Quillmere cannot run \"Print\" yet"),
                          std::string::npos)
                    << said;
                EXPECT_TRUE(s.commands.empty());
                l.exit();
                break;
            }
            default:
                break;
        }
        ++phase;
    });
    EXPECT_EQ(phase, 6);
}

// Status as the state stands, then with a question open: every command that needs no dialog is
// disabled, zoom too, but Select All in a text field is not; Paste is enabled while the page
// takes typing. Clipboard commands in a field copy, cut and paste its text; the key faults: a
// saved "p" never takes a typed "p", AltGr text types, Ctrl+С on a Cyrillic layout is Copy,
// Ctrl+9 with five tags does nothing. A command run at once comes after what the frame queued.
TEST_F(Chosen, StatusFieldsAndTheKeyFaults) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    bool done = false;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (done || !settled(s)) return;
        done = true;
        const auto enabled = [&](Id id) { return s.status(Choice::of(id), NO_FORMAT).enabled; };

        struct Row {
            Id id;
            bool before;
            bool with_question;
        };
        const std::vector<Row> rows = {
            {Kind::ZoomIn, true, false},         {Kind::ActualSize, true, false},
            {Kind::Sidebar, true, false},        {Kind::FullPageView, true, false},
            {Kind::PageList, true, false},       {Kind::PagesMatchTheme, true, false},
            {Kind::Back, false, false},          {Kind::Undo, false, false},
            {Kind::Copy, false, false},          {Kind::Cut, false, false},
            {Kind::SelectAll, true, false},      {Kind::Paste, true, false},
            {Kind::NewPage, true, false},        {Kind::ScreenClipping, false, false},
            {Id::tag(0), true, false},           {Kind::RemoveTags, true, false},
            {Id::style(0), true, false},         {Id::tag(28), true, false},
            {Id::tag(29), false, false},
        };
        for (const Row& row : rows) EXPECT_EQ(enabled(row.id), row.before) << row.id.text_name();
        EXPECT_EQ(s.status(Choice::of(Kind::PagesMatchTheme), NO_FORMAT).checked, !s.light_pages);
        EXPECT_EQ(s.status(Choice::of(Kind::ZoomIn), NO_FORMAT).checked, std::nullopt);
        // The page types through its editor: a face choice is enabled.
        EXPECT_TRUE(s.status(Choice{Choice::Font{"Calibri"}}, NO_FORMAT).enabled);

        s.ask(Question{"Asked", "A question is open.", {"OK"}, std::nullopt, {}, {}, false});
        for (const Row& row : rows) {
            EXPECT_EQ(enabled(row.id), row.with_question) << row.id.text_name();
        }
        EXPECT_FALSE(s.status(Choice{Choice::Font{"Calibri"}}, NO_FORMAT).enabled);
        focused_field(s, "hello world", 0, 5);
        EXPECT_TRUE(enabled(Kind::SelectAll)) << "in a field, even with a question open";
        EXPECT_TRUE(enabled(Kind::Copy));
        s.questions.clear();

        // Clipboard commands in the field.
        const ui::Id field = focused_field(s, "hello world", 6, 11);
        EXPECT_TRUE(s.run(Choice::of(Kind::Copy)).has_value());
        EXPECT_EQ(s.clipboard.text(), "world");
        focused_field(s, "hello world", 0, 5);
        EXPECT_TRUE(s.run(Choice::of(Kind::Cut)).has_value());
        EXPECT_EQ(s.clipboard.text(), "hello");
        focused_field(s, "hello world", 3, 3);
        EXPECT_FALSE(enabled(Kind::Copy)) << "nothing selected";
        EXPECT_TRUE(s.run(Choice::of(Kind::Copy)).has_value());
        EXPECT_EQ(s.clipboard.text(), "hello");
        EXPECT_TRUE(s.run(Choice::of(Kind::SelectAll)).has_value());
        EXPECT_TRUE(s.ui.state(field).field.request.has_value());
        EXPECT_TRUE(s.run(Choice::of(Kind::Paste)).has_value());

        // Keys: which presses are taken, and what they queue.
        struct KeyCase {
            std::string_view text;
            std::uint32_t bits;
            char32_t latin;
            bool taken;
            std::optional<Id> queued;
        };
        commands::Keymap::install(commands::Keymap::from_saved({{"Print", {"p"}}}));
        s.settings.tags = std::vector<settings::NoteTag>(5, settings::NoteTag{"Tag", 3, std::nullopt, std::nullopt, std::nullopt});
        focused_field(s, "hello world", 0, 5);
        const std::vector<KeyCase> keys = {
            {"p", 0, U'p', false, std::nullopt},
            {"@", ui::ALTGR, U'q', false, std::nullopt},
            {"\u20AC", ui::ALTGR, U'e', false, std::nullopt},
            {"\u0441", ui::CONTROL, U'c', true, Id(Kind::Copy)},
            {"c", ui::CONTROL, U'c', true, Id(Kind::Copy)},
            {"\u0445", ui::CONTROL, U'x', true, Id(Kind::Cut)},
            {"9", ui::CONTROL, U'9', true, std::nullopt},
            {"j", ui::CONTROL, U'j', false, std::nullopt},
        };
        for (const KeyCase& key : keys) {
            SCOPED_TRACE(key.text);
            s.commands.clear();
            s.input(ui::Event{ui::Event::Modifiers{key.bits}});
            ::testing::internal::CaptureStderr();
            const bool taken = s.key_command(
                ui::Event::Key{draw::edit::Key::character(std::string(key.text)), false, key.latin});
            (void)::testing::internal::GetCapturedStderr();
            EXPECT_EQ(taken, key.taken);
            if (key.queued) {
                ASSERT_EQ(s.commands.size(), 1u);
                const auto* run = std::get_if<quillmere::Run>(&s.commands.front().second);
                ASSERT_NE(run, nullptr);
                EXPECT_EQ(*run->choice.id(), *key.queued);
            } else {
                EXPECT_TRUE(s.commands.empty());
            }
        }
        s.commands.clear();
        s.input(ui::Event{ui::Event::Modifiers{0}});
        commands::Keymap::install(commands::Keymap{});

        // Run at once: what the frame queued goes first.
        const bool sidebar = s.settings.sidebar;
        s.choose(Choice::of(Kind::Sidebar));
        s.choose_input(Choice::of(Kind::NewPage));
        EXPECT_NE(s.settings.sidebar, sidebar);
        EXPECT_TRUE(s.commands.empty());
        l.exit();
    });
    EXPECT_TRUE(done);
}

// The format of the last span of each paragraph ending in `text` on `page`, as another copy
// reads the section file.
std::vector<onestore::document::Format> stored_formats(const std::filesystem::path& notebook,
                                                       const std::filesystem::path& cache,
                                                       const std::string& section,
                                                       const onestore::revisions::ExGuid& page,
                                                       const std::string& text) {
    std::vector<onestore::document::Format> formats;
    const auto collect = [&](const std::vector<onestore::page::PageParagraph>& paragraphs) {
        for (const auto& paragraph : paragraphs) {
            const auto* object = paragraph.content.get_if<onestore::page::TextObject>();
            if (object == nullptr || !object->text.text.ends_with(text)) continue;
            if (!object->text.spans.empty()) formats.push_back(*object->text.spans.back().format);
        }
    };
    testing::Elsewhere reader(notebook, cache, section);
    reader.start([&](notebook::session::Section& opened) {
        auto read = opened.page(page);
        if (!read) return read.error().to_string();
        for (const auto& object : read->objects) {
            if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                collect(outline->paragraphs);
            }
        }
        return std::string();
    });
    const std::optional<std::string> outcome = reader.wait(std::chrono::minutes(2));
    EXPECT_EQ(outcome, std::optional<std::string>("")) << "reading the section file";
    return formats;
}

std::optional<onestore::revisions::ExGuid> page_shown(State& s, const std::string& title) {
    const auto& pages = s.workspace.focused().session->pages;
    const auto listed = std::ranges::find(pages, title, &onestore::section::PageEntry::title);
    if (listed == pages.end()) return std::nullopt;
    return listed->space;
}

// Formatting commands on words typed and selected: Bold and a face change what the selection has in common
// and show as checked, the face goes first among the recent fonts, the Highlight button takes
// the toolbar's colour; with a question open they are disabled and a run changes nothing. After
// quitting, another copy reads the words bold, in the face, highlighted.
TEST_F(Chosen, FormattingCommandsChangeTheSelectionAndReachTheFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using canvas::editor::format::Toggle;
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    std::uint64_t handed = 0;
    std::optional<onestore::revisions::ExGuid> page;
    std::string section;
    std::string first;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        Pane& pane = s.workspace.focused();
        if (phase == 1) {
            if (pane.handed == handed) return;
            s.quit();
            phase = 2;
            return;
        }
        if (phase == 0) {
            // "To Read" holds a body outline of text, no table.
            const auto& pages = pane.session->pages;
            const auto listed = std::ranges::find(pages, std::string("To Read"),
                                                  &onestore::section::PageEntry::title);
            ASSERT_NE(listed, pages.end());
            s.queue(ShowPage{listed->space});
            phase = 3;
            return;
        }
        if (phase != 3 || !pane.view.editor || pane.shown != page_shown(s, "To Read")) return;
        phase = 1;
        auto& editor = *pane.view.editor;
        const canvas::editor::TextOutline* outline = nullptr;
        for (const auto* o : editor.shown()) {
            if (!o->title) {
                outline = o;
                break;
            }
        }
        ASSERT_NE(outline, nullptr) << "a body outline";
        // Words typed at the end of its last paragraph, then selected.
        ASSERT_TRUE(editor.focus_outline(outline->id));
        auto selection = editor.selection();
        const auto paragraphs = editor.active_outline().document.paragraphs();
        ASSERT_FALSE(paragraphs.empty());
        const auto length = static_cast<std::uint32_t>(
            onestore::page::text::utf16_length(paragraphs.back()->text));
        selection.positions[0].paragraph = selection.positions[1].paragraph = paragraphs.size() - 1;
        selection.positions[0].offset = selection.positions[1].offset = length;
        ASSERT_TRUE(editor.select(selection));
        first = " and formatted words";
        ASSERT_TRUE(editor.insert(*pane.view.engine, first));
        selection.positions[1].offset = length + static_cast<std::uint32_t>(first.size());
        ASSERT_TRUE(editor.select(selection));
        const Choice bold = Choice::of(Id::toggle(Toggle::Bold));
        const Choice face{Choice::Font{"Consolas"}};
        EXPECT_TRUE(s.status(bold, s.format_state()).enabled);

        s.settings.recent_fonts = {"Calibri", "Arial", "Consolas"};
        s.settings.toolbar.highlight = 0x00FF00;
        ASSERT_TRUE(s.run(bold));
        ASSERT_TRUE(s.run(face));
        ASSERT_TRUE(s.run(Choice::of(Kind::Highlight)));
        const auto state = s.format_state();
        EXPECT_EQ(s.status(bold, state).checked, std::optional<bool>(true));
        EXPECT_EQ(s.status(face, state).checked, std::optional<bool>(true));
        EXPECT_EQ(s.status(Choice{Choice::Font{"Arial"}}, state).checked,
                  std::optional<bool>(false));
        EXPECT_EQ(state.font, std::optional<std::string>("Consolas"));
        EXPECT_EQ(s.settings.recent_fonts,
                  (std::vector<std::string>{"Consolas", "Calibri", "Arial"}));

        s.ask(Question{"Asked", "A question is open.", {"OK"}, std::nullopt, {}, {}, false});
        const Choice italic = Choice::of(Id::toggle(Toggle::Italic));
        EXPECT_FALSE(s.status(italic, state).enabled);
        EXPECT_TRUE(s.run(italic).has_value());
        EXPECT_EQ(s.format_state(), state) << "a disabled command changes nothing";
        s.questions.clear();

        page = pane.shown;
        section = pane.session->current().path;
        handed = pane.handed;
    });
    ASSERT_EQ(phase, 2);
    ASSERT_TRUE(page.has_value());
    const auto formats = stored_formats(notebook, home_ / "reader", section, *page, first);
    ASSERT_FALSE(formats.empty()) << "the paragraph " << first;
    for (const auto& format : formats) {
        EXPECT_EQ(format.bold, std::optional<bool>(true));
        EXPECT_EQ(format.font.value_or(""), "Consolas");
        EXPECT_EQ(format.highlight.value_or(0), 0x00FF00u);
    }
}

// The tag, to-do, style and select-all rows on a paragraph of its own in "To Read", run one
// after another through `run`: what each does to the format state at the caret, and how the
// rows turn with it (a bare caret, the whole outline selected with one paragraph tagged, a
// version shown, a pen stroke under way). A row run while disabled changes nothing.
TEST_F(Chosen, TagToDoStyleAndSelectAllRowsTurnWithTheSelection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using canvas::editor::format::FormatState;
    using canvas::editor::format::Toggle;
    const auto notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    int phase = 0;
    testing::run(app, **loop, [&](EventLoop& l, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s)) return;
        Pane& pane = s.workspace.focused();
        if (phase == 0) {
            const auto shown = page_shown(s, "To Read");
            ASSERT_TRUE(shown.has_value());
            s.queue(ShowPage{*shown});
            phase = 1;
            return;
        }
        if (phase != 1 || !pane.view.editor || pane.shown != page_shown(s, "To Read")) return;
        phase = 2;
        auto& editor = *pane.view.editor;
        const canvas::editor::TextOutline* outline = nullptr;
        for (const auto* o : editor.shown()) {
            if (!o->title) {
                outline = o;
                break;
            }
        }
        ASSERT_NE(outline, nullptr) << "a body outline";
        ASSERT_TRUE(editor.focus_outline(outline->id));
        // A paragraph of its own after the last one, out of any list and untagged.
        auto selection = editor.selection();
        const auto paragraphs = editor.active_outline().document.paragraphs();
        ASSERT_FALSE(paragraphs.empty());
        const auto length = static_cast<std::uint32_t>(
            onestore::page::text::utf16_length(paragraphs.back()->text));
        selection.positions[0].paragraph = selection.positions[1].paragraph = paragraphs.size() - 1;
        selection.positions[0].offset = selection.positions[1].offset = length;
        ASSERT_TRUE(editor.select(selection));
        ASSERT_TRUE(pane.view.key(draw::edit::NamedKey::Enter, std::nullopt));
        ASSERT_TRUE(editor.insert(*pane.view.engine, "Chores"));
        ASSERT_TRUE(s.run(Choice{Choice::List{std::nullopt}}));
        ASSERT_TRUE(s.run(Choice::of(Kind::RemoveTags)));

        ASSERT_EQ(State::to_do(s.tag_list()), std::optional<std::size_t>(0))
            << "the built-in list starts with To Do";
        const Choice to_do_tag = Choice::of(Id::tag(0));
        const Choice second_tag = Choice::of(Id::tag(1));
        const Choice heading = Choice::of(Id::style(0));
        const Choice quote = Choice::of(Id::style(8));
        const Choice remove = Choice::of(Kind::RemoveTags);
        const Choice to_do_list = Choice::of(Kind::ToDoList);
        const Choice bulleted_list = Choice::of(Kind::BulletedList);
        const auto has_tag = [](const FormatState& f, std::uint16_t n) {
            return std::ranges::any_of(f.tags, [&](const auto& t) { return t.second == n; });
        };
        const auto status = [&](const Choice& c) { return s.status(c, s.format_state()); };
        const Status on{true, std::nullopt}, off{false, std::nullopt};
        const Status on_checked{true, true}, on_unchecked{true, false};

        // Bare caret, clean paragraph.
        EXPECT_EQ(status(to_do_tag), on_unchecked);
        EXPECT_EQ(status(remove), on);
        EXPECT_EQ(status(to_do_list), off) << "not in a list";
        EXPECT_EQ(status(bulleted_list), off) << "no To Do tag here";
        EXPECT_EQ(status(Choice::of(Kind::SelectAll)), on);

        // Each row run in turn, with what the caret's paragraph has afterwards and how the
        // rows then stand.
        struct Step {
            const char* name;
            Choice choice;
            std::function<bool(const FormatState&)> holds;
            std::vector<std::pair<Choice, Status>> then;
        };
        const std::vector<Step> steps = {
            {"To Do tag", to_do_tag, [&](const FormatState& f) { return has_tag(f, 0); },
             {{to_do_tag, on_checked}, {bulleted_list, on}, {to_do_list, off}}},
            {"bulleted list", bulleted_list,
             [&](const FormatState& f) { return f.bulleted && !has_tag(f, 0); },
             {{to_do_tag, on_unchecked}, {bulleted_list, off}, {to_do_list, on}}},
            {"to-do list", to_do_list,
             [&](const FormatState& f) { return !f.listed && has_tag(f, 0); },
             {{to_do_tag, on_checked}, {to_do_list, off}}},
            {"remove tags", remove, [](const FormatState& f) { return f.tags.empty(); },
             {{to_do_tag, on_unchecked}}},
            {"Heading 1", heading,
             [](const FormatState& f) { return f.style == std::optional<std::string>("h1"); },
             {{heading, on_checked}, {quote, on_unchecked}}},
            {"Quote", quote,
             [](const FormatState& f) {
                 return f.style == std::optional<std::string>("blockquote");
             },
             {{heading, on_unchecked}, {quote, on_checked}}},
            {"clear formatting at a bare caret", Choice::of(Kind::ClearFormatting),
             [](const FormatState& f) { return f.style == std::optional<std::string>("p"); },
             {{Choice::of(Id::style(10)), on_checked}, {quote, on_unchecked}}},
            {"second tag", second_tag, [&](const FormatState& f) { return has_tag(f, 1); },
             {{second_tag, on_checked}}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            ASSERT_TRUE(s.run(step.choice));
            const FormatState now = s.format_state();
            EXPECT_TRUE(step.holds(now));
            for (const auto& [choice, want] : step.then) EXPECT_EQ(status(choice), want);
        }
        EXPECT_EQ(s.format_state().style, std::optional<std::string>("p"));

        // Select All on the page widens the selection until it spans the outline's paragraphs:
        // a mixed selection, where only one carries the second tag.
        const auto spans = [&] {
            const auto sel = editor.selection();
            return sel.positions[0].paragraph != sel.positions[1].paragraph;
        };
        for (int widen = 0; widen < 4 && !spans(); ++widen) {
            ASSERT_TRUE(s.run(Choice::of(Kind::SelectAll)));
        }
        ASSERT_TRUE(spans()) << "Select All reaches the other paragraphs";
        EXPECT_EQ(status(second_tag), on_unchecked) << "not every paragraph carries it";
        EXPECT_EQ(status(bulleted_list), off);
        const FormatState mixed = s.format_state();

        // Read-only: a version shown. Select All stays (the page is shown), the rest go.
        pane.version = pane.shown;
        for (const Choice& c : {to_do_tag, second_tag, heading, remove, to_do_list,
                                Choice::of(Kind::Styles)}) {
            EXPECT_FALSE(status(c).enabled) << c.id()->text_name();
        }
        EXPECT_TRUE(status(Choice::of(Kind::SelectAll)).enabled);
        ASSERT_TRUE(s.run(second_tag));
        ASSERT_TRUE(s.run(heading));
        pane.version.reset();
        EXPECT_EQ(s.format_state(), mixed) << "a disabled row run changes nothing";

        // A pen stroke under way takes the typing rows away; the draw rows stay.
        pane.view.ink.gesture = canvas::interaction::ink::PenStroke{};
        for (const Choice& c : {to_do_tag, remove, heading, Choice::of(Id::toggle(Toggle::Bold)),
                                Choice{Choice::Font{"Calibri"}}}) {
            EXPECT_FALSE(status(c).enabled);
        }
        EXPECT_TRUE(status(Choice::of(Kind::Eraser)).enabled);
        pane.view.ink.gesture.reset();

        // The mixed selection tagged: now every paragraph carries the tag.
        ASSERT_TRUE(s.run(second_tag));
        EXPECT_EQ(status(second_tag), on_checked);
        l.exit();
    });
    EXPECT_EQ(phase, 2);
}

TEST(Pens, TheFirstTakesTheSectionsHueAndTheRestAreFixed) {
    const std::array<PenTip, 15> pens = pen_set(DEFAULT_SECTION_COLOUR);
    EXPECT_EQ(pens[0], (PenTip{1, 46 | (92 << 8) | (184 << 16), 35, false}));
    EXPECT_EQ(pens[1], (PenTip{0, 0, 35, false}));
    EXPECT_EQ(pens[6], (PenTip{1, 0x00FFFF, 70, true}));
    EXPECT_EQ(pens[14], (PenTip{1, 0xFF00FF, 70, true}));
    // A grey section: no hue, no saturation.
    EXPECT_EQ(pen_set(0x808080)[0], (PenTip{1, 0x737373, 35, false}));
}

TEST(ToDo, TheFirstTagOfAToDoShape) {
    const auto tags = [](std::initializer_list<std::uint16_t> shapes) {
        std::vector<settings::NoteTag> made;
        for (const std::uint16_t shape : shapes) made.push_back(settings::NoteTag{"t", shape, std::nullopt, std::nullopt, std::nullopt});
        return made;
    };
    const std::vector<std::pair<std::vector<settings::NoteTag>, std::optional<std::size_t>>> cases =
        {{tags({}), std::nullopt},         {tags({13, 27, 100}), std::nullopt},
         {tags({13, 3}), 1},               {tags({28, 1}), 0},
         {tags({0, 14, 73}), 2},           {tags({88, 89}), 1},
         {tags({99}), 0},                  {tags({29, 31, 49}), std::nullopt}};
    for (const auto& [list, first] : cases) EXPECT_EQ(State::to_do(list), first);
}

}  // namespace
}  // namespace quillmere
