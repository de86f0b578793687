// The formatting commands over selections, carets and the whole page, what a selection reports
// in common, and the list, tag and style commands on paragraphs.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/op/model/text.hpp"

namespace canvas::editor {
namespace {

using canvas::testing::id;
using canvas::testing::text_paragraph;
using document::TextPosition;
using format::Formatting;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::page::Definition;
using onestore::page::Definitions;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;
using TextRun = onestore::page::text::Run;
using Runs = std::vector<TextRun>;

layout::TextEngine& engine() {
    return canvas::testing::page_engine();
}

// Stored text names a language on every run: the runs below are in United States English,
// which the comparisons leave out.
constexpr std::uint32_t ENGLISH = onestore::op::model::DEFAULT_LANGUAGE;

// Gives each run that names no language the English default, then wraps the runs in one paragraph.
// A run that already names a language keeps it. The number passed on is n + 100, so
// runs_paragraph(1, ...) has the identity id(101), which the bullet test expects as a parent.
PageParagraph runs_paragraph(std::uint32_t n, Runs runs,
                             std::optional<ExGuid> style = std::nullopt) {
    for (auto& run : runs)
        if (!run.format.language) run.format.language = ENGLISH;
    // Clear of the outline's identity.
    auto p = text_paragraph(n + 100, "", {});
    // The paragraph is built with empty text first and its text replaced here, so the spans come
    // from the given runs and not from the helper's default.
    p.content.get_if<TextObject>()->text = Paragraph::from_runs(std::move(runs));
    p.style = style;
    return p;
}

// Starts from a Format with no field set, so the result holds just what the callback writes. That
// keeps an unset field apart from an explicit value: bold = false is not the same as no bold at
// all.
Format with(const std::function<void(Format&)>& set) {
    Format f;
    set(f);
    return f;
}
const Format BOLD = with([](Format& f) { f.bold = true; });
const Format PLAIN{};

Definition style(std::string name, Format format) {
    Kind::Style s;
    s.name = std::move(name);
    return {Kind(s), format};
}

// Builds a selection from paragraph a at offset ao to paragraph b at offset bo. Equal ends make a
// caret, and the ends are not put in order, so a backward selection can be passed as it is.
Selection range(std::uint64_t a, std::uint32_t ao, std::uint64_t b, std::uint32_t bo) {
    return {{TextPosition{a, ao}, TextPosition{b, bo}}};
}

// Turns spans back into runs that can be compared with the expected lists. A null paragraph gives
// an empty list, so a wrong leaf shows up as a failed comparison and not as a crash.
Runs runs_in(const Paragraph* text) {
    Runs out;
    if (text == nullptr) return out;
    std::size_t at = 0;
    for (const auto& s : text->spans) {
        // A span stores its end alone; its start is the end of the span before. With ends 2 and 4
        // over "abcd" the runs are "ab" and "cd".
        out.push_back({text->text.substr(at, s.end - at), *s.format});
        // Drops the language that runs_paragraph added, so expected runs can be written without
        // it. Any other language stays and makes the comparison fail.
        if (out.back().format.language == ENGLISH) out.back().format.language.reset();
        at = s.end;
    }
    return out;
}

// Reads the active outline, so in a page with several outlines the result depends on the focus;
// outline_runs picks one by index instead.
Runs runs_of(const CanvasEditor& e, std::uint64_t leaf) {
    return runs_in(e.active_outline().document.paragraph(leaf));
}

// Here i is a position in the node list, while runs_of takes a leaf number. The two agree in these
// tests because each node is a plain text paragraph. There is no range check, so i must exist.
const PageParagraph& node(const CanvasEditor& e, std::size_t i) {
    return e.active_outline().document.nodes()[i];
}

// Each case runs one command on a fresh editor and checks leaf 0's runs, that one undo step was
// recorded, that the selection stayed and that undo gives the page back.
TEST(EditorFormat, CharacterCommandsOverSelections) {
    const auto dark = [](Format& f) { f.color = 0x00112233U; };
    // Both styles are defined on the page in every case, but they affect just the paragraphs that
    // name their identity.
    const ExGuid styled_bold = id(900);
    const ExGuid coloured = id(901);
    const Definitions definitions{{styled_bold, style("h1", BOLD)},
                                  {coloured, style("c", with(dark))}};
    // A link is stored as a hidden run with its code followed by a visible label, both flagged as
    // hyperlink. Clear must leave the code run whole and strip the label down to its flag, so its
    // bold and font go.
    const Format link_code = with([](Format& f) {
        f.hidden = true;
        f.hyperlink = true;
    });
    const Format link_label = with([](Format& f) {
        f.hyperlink = true;
        f.bold = true;
        f.font = std::string("Arial");
    });
    struct Case {
        const char* name;
        std::vector<PageParagraph> paragraphs;
        Selection selection;
        Formatting command;
        // Leaf 0's runs after the command.
        Runs expected;
    };
    // A toggle sets its field when some covered run lacks it and takes it away when all have it.
    // Offsets count from the paragraph's start, so 1 to 3 over "abcd" covers "bc" and splits the
    // run in three. Where a style supplies the value, removing the field would let the style show
    // through, so an explicit value is expected instead.
    const std::vector<Case> cases{
        {"Bold over mixed runs makes every covered run bold",
         {runs_paragraph(1, {{"ab", BOLD}, {"cd", PLAIN}})},
         range(0, 0, 0, 4),
         {Formatting::Toggle{format::Toggle::Bold}},
         {{"abcd", BOLD}}},
        {"Bold over all-bold runs takes bold away",
         {runs_paragraph(1, {{"abcd", BOLD}})},
         range(0, 1, 0, 3),
         {Formatting::Toggle{format::Toggle::Bold}},
         {{"a", BOLD}, {"bc", PLAIN}, {"d", BOLD}}},
        {"superscript over subscript removes the subscript",
         {runs_paragraph(1, {{"x2", with([](Format& f) { f.subscript = true; })}})},
         range(0, 0, 0, 2),
         {Formatting::Toggle{format::Toggle::Superscript}},
         {{"x2", with([](Format& f) { f.superscript = true; })}}},
        {"bold off under a bold style writes an explicit false",
         {runs_paragraph(1, {{"head", BOLD}}, styled_bold)},
         range(0, 0, 0, 4),
         {Formatting::Toggle{format::Toggle::Bold}},
         {{"head", with([](Format& f) { f.bold = false; })}}},
        {"no colour over a style's colour is the explicit automatic colour",
         {runs_paragraph(1, {{"ab", with(dark)}}, coloured)},
         range(0, 0, 0, 2),
         {Formatting::Color{std::nullopt}},
         {{"ab", with([](Format& f) { f.color = 0xFF000000U; })}}},
        {"no colour on unstyled text removes the colour",
         {runs_paragraph(1, {{"ab", with(dark)}})},
         range(0, 0, 0, 2),
         {Formatting::Color{std::nullopt}},
         {{"ab", PLAIN}}},
        {"a highlight on the covered part only",
         {runs_paragraph(1, {{"abc", PLAIN}})},
         range(0, 1, 0, 2),
         {Formatting::Highlight{0x0000FFFFU}},
         {{"a", PLAIN}, {"b", with([](Format& f) { f.highlight = 0x0000FFFFU; })}, {"c", PLAIN}}},
        {"Clear keeps the link's code and flags",
         {runs_paragraph(1, {{"code", link_code}, {"label", link_label}})},
         range(0, 0, 0, 9),
         {Formatting::Clear{}},
         {{"code", link_code}, {"label", with([](Format& f) { f.hyperlink = true; })}}},
        {"the painter takes its fields, and its alignment to the whole paragraph",
         {runs_paragraph(1, {{"abc", PLAIN}})},
         range(0, 0, 0, 1),
         {Formatting::Painted{with([](Format& f) {
             // The selection covers "a" alone. Italic stays on "a", while alignment belongs to the
             // paragraph and must also reach "bc", which the selection does not touch.
             f.italic = true;
             f.alignment = 1;
         })}},
         {{"a", with([](Format& f) {
              f.italic = true;
              f.alignment = 1;
          })},
          {"bc", with([](Format& f) { f.alignment = 1; })}}},
        {"Align Center with a caret centres the whole paragraph",
         {runs_paragraph(1, {{"ab", BOLD}, {"cd", PLAIN}})},
         range(0, 1, 0, 1),
         {Formatting::Align{format::Alignment::Center}},
         {{"ab", with([](Format& f) {
              // The caret stands inside "ab", yet "cd" gets the alignment too. Alignment is stored
              // on the runs, so every run of the paragraph has to carry the same value, and the
              // bold split between them remains.
              f.bold = true;
              f.alignment = 1;
          })},
          {"cd", with([](Format& f) { f.alignment = 1; })}}},
        {"Align Left in an unstyled paragraph removes the alignment",
         {runs_paragraph(1, {{"ab", with([](Format& f) { f.alignment = 2; })}})},
         range(0, 0, 0, 0),
         {Formatting::Align{format::Alignment::Left}},
         {{"ab", PLAIN}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = canvas::testing::one_outline(c.paragraphs, definitions, c.selection);
        // Taken before the command, so the comparison after undo covers the whole page and not
        // just leaf 0.
        const auto before = e.page();
        const auto done = e.format(engine(), c.command);
        // A failed ASSERT returns from the test function, so the cases after it do not run; the
        // trace names the case that stopped it.
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(runs_of(e, 0), c.expected);
        EXPECT_EQ(e.history.size(), 1U);
        // The selection is compared as it was given, caret or range, so a command that splits runs
        // must not move it.
        EXPECT_EQ(e.selection(), c.selection);
        ASSERT_TRUE(e.undo(engine()));
        EXPECT_EQ(e.page(), before);
    }
}

TEST(EditorFormat, ARunWithoutALanguageTakesTheStoredOneWhenItsFormatChanges) {
    // As the section stores a formatted run: an empty paragraph's one run too, and a run the
    // command leaves alone keeps naming none.
    auto bare = [](std::uint32_t n, const std::string& text) {
        // Unlike runs_paragraph, this leaves the run without a language, which is the state under
        // test.
        return text_paragraph(n + 100, text, {});
    };
    // The range starts after "a" and ends at the start of the empty paragraph, so it covers just
    // "b".
    auto e = canvas::testing::one_outline({bare(1, "ab"), bare(2, ""), bare(3, "cd")}, {},
                                          range(0, 1, 1, 0));
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Bold}}));
    // Captures the editor by reference, so each call reads the spans as they are then, after
    // whatever commands have run.
    const auto languages = [&](std::uint64_t leaf) {
        std::vector<std::optional<std::uint32_t>> out;
        for (const auto& span : e.active_outline().document.paragraph(leaf)->spans)
            out.push_back(span.format->language);
        return out;
    };
    using Languages = std::vector<std::optional<std::uint32_t>>;
    // The command split "ab" in two: "a" was left alone and still names no language, and "b" took
    // the default with its bold.
    EXPECT_EQ(languages(0), (Languages{std::nullopt, ENGLISH}));
    EXPECT_EQ(languages(1), (Languages{std::nullopt}));
    // A caret in the empty paragraph is the start for widening to the whole page, since a range
    // ending there did not reach its run.
    ASSERT_TRUE(e.select(range(1, 0, 1, 0)));
    // The count bounds the loop, so the test ends even if widening never reaches the page.
    for (int i = 0; i < 3 && e.whole_kind() != WholeKind::Page; ++i)
        ASSERT_TRUE(e.widen_selection());
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Italic}}));
    // An empty paragraph still has one run, and formatting the whole page changes it like any
    // other.
    EXPECT_EQ(languages(1), (Languages{ENGLISH}));
    EXPECT_EQ(languages(2), (Languages{ENGLISH}));
}

// The range runs from the start of "ab" to offset 0 of "cd". It crosses the paragraph break but
// covers no character of the second paragraph, so that one must stay plain.
TEST(EditorFormat, ASelectionEndingAtAParagraphsStartLeavesIt) {
    auto e = canvas::testing::one_outline(
        {runs_paragraph(1, {{"ab", PLAIN}}), runs_paragraph(2, {{"cd", PLAIN}})}, {},
        range(0, 0, 1, 0));
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Italic}}));
    EXPECT_EQ(runs_of(e, 0), (Runs{{"ab", with([](Format& f) { f.italic = true; })}}));
    EXPECT_EQ(runs_of(e, 1), (Runs{{"cd", PLAIN}}));
}

// At a bare caret the toggle changes no text and records no step. It waits in the editor until
// text is typed there.
TEST(EditorFormat, ABareCaretFormatsTheNextTypedTextOnly) {
    auto e = canvas::testing::one_outline({runs_paragraph(1, {{"abcd", PLAIN}})}, {},
                                          range(0, 2, 0, 2));
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Bold}}));
    EXPECT_TRUE(e.history.empty());
    EXPECT_EQ(runs_of(e, 0), (Runs{{"abcd", PLAIN}}));
    const auto state = e.format_state_of(e.active_outline(), e.selection());
    ASSERT_TRUE(state);
    // The text around the caret is plain, so the Bold reported here comes from the waiting format.
    // A toolbar fed by this state would show the toggle as pressed.
    EXPECT_EQ(state->toggles, std::vector<format::Toggle>{format::Toggle::Bold});
    ASSERT_TRUE(e.insert(engine(), "x"));
    // The caret was at offset 2, so the bold "x" splits "abcd" into three runs and its neighbours
    // keep their format.
    EXPECT_EQ(runs_of(e, 0), (Runs{{"ab", PLAIN}, {"x", BOLD}, {"cd", PLAIN}}));
    // Elsewhere typed text takes its neighbours' format again.
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Italic}}));
    // Moving the caret drops the waiting italic, so "y" joins the plain run after it and gives
    // "yab".
    ASSERT_TRUE(e.select(range(0, 0, 0, 0)));
    ASSERT_TRUE(e.insert(engine(), "y"));
    EXPECT_EQ(runs_of(e, 0).front(), (TextRun{"yab", PLAIN}));
}

// A command that leaves the page as it was must succeed, yet add neither an undo step nor an
// operation.
TEST(EditorFormat, UnchangedResultsRecordNothing) {
    const Format arial = with([](Format& f) { f.font = std::string("Arial"); });
    struct Case {
        const char* name;
        Formatting command;
        bool title = false;
    };
    const std::vector<Case> cases{
        {"the face every run has", {Formatting::Font{"Arial"}}},
        {"Align Left where nothing is aligned", {Formatting::Align{format::Alignment::Left}}},
        {"Numbering in the title", {Formatting::Numbering{}}, true},
        {"Align Center in the title", {Formatting::Align{format::Alignment::Center}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = canvas::testing::one_outline({runs_paragraph(1, {{"ab", arial}})}, {},
                                              range(0, 0, 0, 2));
        // The flag is set on the finished editor, so body and title cases share the same text and
        // selection.
        e.outlines.front().title = c.title;
        ASSERT_TRUE(e.format(engine(), c.command));
        EXPECT_TRUE(e.history.empty());
        EXPECT_EQ(runs_of(e, 0), (Runs{{"ab", arial}}));
        // std::get throws if ops holds its other alternative, so this also checks that the
        // operation list is still there.
        EXPECT_TRUE(std::get<std::vector<onestore::op::PageOp>>(e.ops).empty());
    }
    // Bold works in the title.
    auto e = canvas::testing::one_outline({runs_paragraph(1, {{"ab", arial}})}, {},
                                          range(0, 0, 0, 2));
    // Numbering and alignment do nothing in a title, but character formatting does. This keeps the
    // title rule from being widened to every command.
    e.outlines.front().title = true;
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Bold}}));
    EXPECT_EQ(e.history.size(), 1U);
}

// Two body outlines, "ab" bold in the first, "cd" plain in the second.
CanvasEditor two_outlines() {
    std::vector<TextOutline> list;
    for (std::uint32_t k = 0; k < 2; ++k) {
        onestore::page::Outline o;
        o.id = id(10 + k);
        o.layout.max_width = 300.0F;
        o.layout.x = 0.0F;
        o.layout.y = 100.0F * static_cast<float>(k);
        // The paragraph numbers 120 and 121 differ between the outlines and stay clear of the
        // outline identities 10 and 11, as identities on one page must not clash.
        o.paragraphs = {runs_paragraph(20 + k, {{k == 0 ? "ab" : "cd", k == 0 ? BOLD : PLAIN}})};
        auto laid = TextOutline::from_outline(engine(), o, {});
        EXPECT_TRUE(laid);
        list.push_back(std::move(*laid));
    }
    auto made = CanvasEditor::from_text_outlines(std::move(list), {}, std::nullopt);
    EXPECT_TRUE(made);
    return std::move(*made);
}

// Reads an outline by index whatever has the focus, so both outlines can be checked while the
// whole page is selected.
Runs outline_runs(const CanvasEditor& e, std::size_t outline) {
    return runs_in(e.outlines[outline].document.paragraph(0));
}

// The toggle is decided over the whole page, not for each outline. "ab" is bold and "cd" is not,
// so the first Bold sets it on both and the second, finding it everywhere, removes it from both.
TEST(EditorFormat, TheWholePageIsOneUndoStepAndStaysSelected) {
    auto e = two_outlines();
    for (int i = 0; i < 4 && e.whole_kind() != WholeKind::Page; ++i)
        ASSERT_TRUE(e.widen_selection());
    ASSERT_EQ(e.whole_kind(), WholeKind::Page);
    const auto before = e.page();
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Bold}}));
    // Only the outline without bold changed, in one step.
    EXPECT_EQ(outline_runs(e, 0), (Runs{{"ab", BOLD}}));
    EXPECT_EQ(outline_runs(e, 1), (Runs{{"cd", BOLD}}));
    EXPECT_EQ(e.history.size(), 1U);
    // The page must still be selected here, because the next Bold relies on it to reach both
    // outlines.
    EXPECT_EQ(e.whole_kind(), WholeKind::Page);
    ASSERT_TRUE(e.format(engine(), {Formatting::Toggle{format::Toggle::Bold}}));
    EXPECT_EQ(outline_runs(e, 0), (Runs{{"ab", PLAIN}}));
    EXPECT_EQ(outline_runs(e, 1), (Runs{{"cd", PLAIN}}));
    EXPECT_EQ(e.history.size(), 2U);
    // Two commands made two steps however many outlines they changed, so two undos must bring back
    // the mixed page.
    ASSERT_TRUE(e.undo(engine()));
    ASSERT_TRUE(e.undo(engine()));
    EXPECT_EQ(e.page(), before);
}

TEST(EditorFormat, AStyleThatDoesNotResolveRefusesEveryCommand) {
    // The paragraph names style id(999), while the editor below is given no definitions, so the
    // style cannot be looked up.
    const auto dangling = runs_paragraph(1, {{"ab", PLAIN}}, id(999));
    for (const auto& command :
         {Formatting{Formatting::Align{format::Alignment::Center}},
          Formatting{Formatting::Toggle{format::Toggle::Bold}}, Formatting{Formatting::Clear{}},
          Formatting{Formatting::Bullets{}}}) {
        auto e = canvas::testing::one_outline({dangling}, {}, range(0, 0, 0, 2));
        const auto before = e.page();
        const auto done = e.format(engine(), command);
        ASSERT_FALSE(done);
        // The commands differ in kind (alignment, toggle, clearing, list) but must give the same
        // error, and must fail before changing the page or the history.
        EXPECT_EQ(done.error().message(),
                  "This outline has duplicate objects or broken paragraph links");
        EXPECT_EQ(e.page(), before);
        EXPECT_TRUE(e.history.empty());
    }
}

// The range is given backwards, from 3 to 1. The first selected character is the one at offset 1,
// the "b" of the italic run, not the one at the selection's first position.
TEST(EditorFormat, PaintedFormatIsTheFirstSelectedCharactersOrTheCarets) {
    const Format italic = with([](Format& f) { f.italic = true; });
    auto e = canvas::testing::one_outline({runs_paragraph(1, {{"ab", italic}, {"cd", BOLD}})}, {},
                                          range(0, 3, 0, 1));
    // painted_format returns the stored format with its language, which runs_in would have
    // dropped, so it is added to the expected values here.
    const auto in_english = [](Format f) {
        f.language = ENGLISH;
        return f;
    };
    EXPECT_EQ(e.painted_format(), in_english(italic));
    ASSERT_TRUE(e.select(range(0, 3, 0, 3)));
    EXPECT_EQ(e.painted_format(), in_english(BOLD));
}

// On failure this records the error and returns an empty state, so the calling test goes on and
// its own checks report as well.
format::FormatState state_of(const CanvasEditor& e) {
    auto s = e.format_state_of(e.active_outline(), e.selection());
    EXPECT_TRUE(s) << s.error();
    return s.value_or(format::FormatState{});
}

TEST(EditorFormatState, WhatTheSelectionHasInCommon) {
    const Format arial = with([](Format& f) { f.font = std::string("Arial"); });
    const Format times = with([](Format& f) {
        f.font = std::string("Times");
        f.font_size = 11.0F;
    });
    const Format hidden = with([](Format& f) { f.hidden = true; });
    using Toggles = std::vector<format::Toggle>;
    // Lists the six toggles in the order the state reports them, since the vectors are compared
    // element by element.
    const Toggles all{format::Toggle::Bold,          format::Toggle::Italic,
                      format::Toggle::Underline,     format::Toggle::Strikethrough,
                      format::Toggle::Subscript,     format::Toggle::Superscript};
    struct Case {
        const char* name;
        std::vector<PageParagraph> paragraphs;
        Selection selection;
        // Each case checks just the fields it is about. A check may refer to locals of the test,
        // such as the toggle list, because it runs before they go out of scope.
        std::function<void(const format::FormatState&)> check;
    };
    const auto right = runs_paragraph(2, {{"r", with([](Format& f) { f.alignment = 2; })}});
    const auto centre = runs_paragraph(3, {{"c", with([](Format& f) { f.alignment = 1; })}});
    const std::vector<Case> cases{
        {"bold in one run only is no Bold",
         {runs_paragraph(1, {{"ab", BOLD}, {"cd", PLAIN}})},
         range(0, 0, 0, 4),
         [](const auto& s) { EXPECT_TRUE(s.toggles.empty()); }},
        {"all bold is Bold",
         {runs_paragraph(1, {{"ab", BOLD}, {"cd", PLAIN}})},
         range(0, 0, 0, 2),
         [](const auto& s) { EXPECT_EQ(s.toggles, Toggles{format::Toggle::Bold}); }},
        {"Arial and no font are Arial; no size and 11 are 11",
         {runs_paragraph(1, {{"ab", arial}, {"cd", with([](Format& f) { f.font_size = 11.0F; })}})},
         range(0, 0, 0, 4),
         [](const auto& s) {
             // The second run names no font and the first no size. An unset field does not
             // conflict with a set one, so the common values are Arial and 11.
             EXPECT_EQ(s.font, std::optional<std::string>("Arial"));
             EXPECT_EQ(s.size, std::optional<float>(11.0F));
         }},
        {"two faces are no font",
         {runs_paragraph(1, {{"ab", arial}, {"cd", times}})},
         range(0, 0, 0, 4),
         [](const auto& s) {
             EXPECT_EQ(s.font, std::nullopt);
             EXPECT_EQ(s.size, std::optional<float>(11.0F));
         }},
        {"right and centred are no alignment",
         {right, centre},
         range(0, 0, 1, 1),
         [](const auto& s) { EXPECT_EQ(s.alignment, std::nullopt); }},
        {"one unaligned paragraph is Left, in the default base font",
         {runs_paragraph(1, {{"ab", PLAIN}})},
         range(0, 1, 0, 1),
         [](const auto& s) {
             // No alignment on the single paragraph is reported as Left, whereas paragraphs that
             // disagree report no alignment at all.
             EXPECT_EQ(s.alignment, format::Alignment::Left);
             EXPECT_EQ(s.base_font, std::optional<std::string>("Calibri"));
             EXPECT_EQ(s.base_size, std::optional<float>(11.0F));
             EXPECT_FALSE(s.listed);
         }},
        {"only hidden text has every toggle",
         {runs_paragraph(1, {{"ab", hidden}, {"cd", PLAIN}})},
         range(0, 0, 0, 2),
         [&](const auto& s) { EXPECT_EQ(s.toggles, all); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = canvas::testing::one_outline(c.paragraphs, {}, c.selection);
        c.check(state_of(e));
    }
}

format::NoteTag to_do() {
    return canvas::testing::builtin_tag("To Do");
}

TEST(EditorFormatState, ListsTagsAndStylesInCommon) {
    auto e = canvas::testing::one_outline(
        {runs_paragraph(1, {{"ab", PLAIN}}), runs_paragraph(2, {{"cd", PLAIN}})}, {},
        range(0, 0, 1, 2));
    // Two bullets of different looks: bulleted, no common look.
    ASSERT_TRUE(e.format(engine(), {Formatting::List{format::ListStyle::Bullet(3)}}));
    // Restyles the second paragraph alone, which leaves bullet 3 on the first and bullet 5 on the
    // second.
    ASSERT_TRUE(e.select(range(1, 0, 1, 2)));
    ASSERT_TRUE(e.format(engine(), {Formatting::List{format::ListStyle::Bullet(5)}}));
    ASSERT_TRUE(e.select(range(0, 0, 1, 2)));
    auto s = state_of(e);
    EXPECT_TRUE(s.bulleted);
    EXPECT_FALSE(s.numbered);
    EXPECT_TRUE(s.listed);
    // The flags ask whether both paragraphs are bulleted, while the look must be the same on both;
    // 3 and 5 share none.
    EXPECT_EQ(s.list, std::nullopt);
    ASSERT_TRUE(e.select(range(1, 0, 1, 2)));
    EXPECT_EQ(state_of(e).list, format::ListStyle::Bullet(5));
    // A tag on one of the two is not reported; on both it is, with its action type.
    ASSERT_TRUE(e.format(engine(), {Formatting::Tag{to_do(), 0}}));
    ASSERT_TRUE(e.select(range(0, 0, 1, 2)));
    EXPECT_TRUE(state_of(e).tags.empty());
    ASSERT_TRUE(e.format(engine(), {Formatting::Tag{to_do(), 0}}));
    s = state_of(e);
    ASSERT_EQ(s.tags.size(), 1U);
    // The state reports the tag in its stored form, so the built-in tag is converted before
    // comparing. The second member is the action type given to the command.
    EXPECT_EQ(s.tags.front().first, format::NoteTag::stored(to_do()));
    EXPECT_EQ(s.tags.front().second, 0U);
}

// Looks up the look of the paragraph's last list entry in the page's definitions. A paragraph in
// no list gives nothing, and an identity without a definition makes at() throw, which fails the
// test.
std::optional<format::ListStyle> list_of(const CanvasEditor& e, std::size_t i) {
    const auto& p = node(e, i);
    if (p.lists.empty()) return std::nullopt;
    return format::ListStyle::of(e.definitions.at(p.lists.back()).kind);
}

TEST(EditorParagraphCommands, BulletsAndNumbering) {
    // A plain paragraph, then the three the command covers.
    std::vector<PageParagraph> four;
    // The paragraphs get identities id(101) to id(104). The selection starts at the second, so the
    // first is left to become the parent.
    for (std::uint32_t k = 0; k < 4; ++k) four.push_back(runs_paragraph(1 + k, {{"item", PLAIN}}));
    auto e = canvas::testing::one_outline(four, {}, range(1, 0, 3, 4));
    const auto before = e.page();
    ASSERT_TRUE(e.format(engine(), {Formatting::Bullets{}}));
    EXPECT_EQ(e.history.size(), 1U);
    EXPECT_TRUE(node(e, 0).lists.empty());
    std::set<ExGuid> own;
    for (std::size_t i = 1; i < 4; ++i) {
        // Bullets on plain paragraphs also indents them: all three go to level 2 under the
        // uncovered first paragraph, as siblings and not nested in each other.
        EXPECT_EQ(node(e, i).level, 2U) << i;
        EXPECT_EQ(node(e, i).parent, id(101)) << i;
        EXPECT_EQ(list_of(e, i), format::ListStyle::Bullet(2)) << i;
        own.insert(node(e, i).lists.back());
    }
    // A set keeps one copy of equal values, so a size of 3 proves that each paragraph has a list
    // definition of its own.
    EXPECT_EQ(own.size(), 3U);
    EXPECT_TRUE(state_of(e).bulleted);
    // Numbering over bullets numbers them; Bullets over numbers bullets them.
    ASSERT_TRUE(e.format(engine(), {Formatting::Numbering{}}));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(list_of(e, i), format::ListStyle::Number(0));
    ASSERT_TRUE(e.format(engine(), {Formatting::Bullets{}}));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(list_of(e, i), format::ListStyle::Bullet(2));
    // Bullets again: out of the lists, the indent stays.
    ASSERT_TRUE(e.format(engine(), {Formatting::Bullets{}}));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(node(e, i).lists.empty());
        EXPECT_EQ(node(e, i).level, 2U);
    }
    // A mix: the bulleted one keeps its look, the rest take bullet 2.
    ASSERT_TRUE(e.select(range(1, 0, 1, 4)));
    ASSERT_TRUE(e.format(engine(), {Formatting::List{format::ListStyle::Bullet(7)}}));
    ASSERT_TRUE(e.select(range(1, 0, 3, 4)));
    ASSERT_TRUE(e.format(engine(), {Formatting::Bullets{}}));
    // One of three is bulleted, so Bullets adds instead of removing. The existing bullet 7 must
    // survive, and the other two get the default.
    EXPECT_EQ(list_of(e, 1), format::ListStyle::Bullet(7));
    EXPECT_EQ(list_of(e, 2), format::ListStyle::Bullet(2));
    // List without a style empties every list.
    ASSERT_TRUE(e.format(engine(), {Formatting::List{std::nullopt}}));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(node(e, i).lists.empty());
    while (!e.history.empty()) ASSERT_TRUE(e.undo(engine()));
    // Undoing down to an empty history must also take back the indent and the lists' definitions,
    // not just the last look.
    EXPECT_EQ(e.page(), before);
}

// Adds the tags kept on the paragraph to those on its text object, so a tag is counted wherever it
// is stored. The node must hold text, since the lookup's result is used without a check.
std::size_t tags_on(const CanvasEditor& e, std::size_t i) {
    const auto& p = node(e, i);
    return p.tags.size() + p.content.get_if<TextObject>()->tags.size();
}

TEST(EditorParagraphCommands, TagsAndToDoConversions) {
    auto e = canvas::testing::one_outline(
        {runs_paragraph(1, {{"ab", PLAIN}}), runs_paragraph(2, {{"cd", PLAIN}}),
         runs_paragraph(3, {{"ef", PLAIN}})},
        {}, range(0, 0, 0, 0));
    // A tag on some is added to the others; again, it goes from all.
    ASSERT_TRUE(e.format(engine(), {Formatting::Tag{to_do(), 0}}));
    ASSERT_TRUE(e.select(range(0, 0, 1, 2)));
    ASSERT_TRUE(e.format(engine(), {Formatting::Tag{to_do(), 0}}));
    EXPECT_EQ(tags_on(e, 0), 1U);
    EXPECT_EQ(tags_on(e, 1), 1U);
    ASSERT_TRUE(e.format(engine(), {Formatting::Tag{to_do(), 0}}));
    EXPECT_EQ(tags_on(e, 0), 0U);
    EXPECT_EQ(tags_on(e, 1), 0U);
    // To-do list from bullets: the list goes, the box comes; the unlisted one stays.
    ASSERT_TRUE(e.format(engine(), {Formatting::Bullets{}}));
    // The range now takes in the third paragraph, which has no list, to show that the conversion
    // picks out the listed ones.
    ASSERT_TRUE(e.select(range(0, 0, 2, 2)));
    ASSERT_TRUE(e.format(engine(), {Formatting::ToDoList{to_do(), 0}}));
    EXPECT_TRUE(node(e, 0).lists.empty());
    EXPECT_EQ(tags_on(e, 0), 1U);
    EXPECT_EQ(tags_on(e, 1), 1U);
    EXPECT_EQ(tags_on(e, 2), 0U);
    // Bit 0 of the status is the tick. A converted box starts clear, and Check sets the bit below.
    EXPECT_EQ(node(e, 0).content.get_if<TextObject>()->tags.front().status & 1U, 0U);
    // Check ticks them; back to bullets: the boxes go, bullet 2 comes.
    ASSERT_TRUE(e.format(engine(), {Formatting::Check{}}));
    EXPECT_EQ(node(e, 0).content.get_if<TextObject>()->tags.front().status & 1U, 1U);
    ASSERT_TRUE(e.format(engine(), {Formatting::BulletedList{to_do(), 0}}));
    EXPECT_EQ(tags_on(e, 0), 0U);
    EXPECT_EQ(list_of(e, 0), format::ListStyle::Bullet(2));
    // The third paragraph had no box to convert, so going back to bullets must not put it in a
    // list either.
    EXPECT_TRUE(node(e, 2).lists.empty());
    // RemoveTags takes every tag.
    ASSERT_TRUE(
        e.format(engine(), {Formatting::Tag{canvas::testing::builtin_tag("Important"), 1}}));
    // The tag before this went to all three paragraphs, as the range still covers them, so each
    // count below falls from one to zero.
    ASSERT_TRUE(e.format(engine(), {Formatting::RemoveTags{}}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(tags_on(e, i), 0U);
}

// A caret is enough to restyle the whole paragraph. The command carries both the format and the
// kind, and the paragraph then names a definition on the page.
TEST(EditorParagraphCommands, StyleRestylesTheCoveredParagraphs) {
    const Format big = with([](Format& f) { f.font_size = 16.0F; });
    auto e = canvas::testing::one_outline({runs_paragraph(1, {{"ab", BOLD}})}, {},
                                          range(0, 1, 0, 1));
    Kind::Style h1;
    h1.name = std::string("h1");
    ASSERT_TRUE(e.format(engine(), {Formatting::Style{big, Kind(h1)}}));
    // This reference points into the document's nodes, so it is read before the next command
    // changes them.
    const auto& p = node(e, 0);
    ASSERT_TRUE(p.style);
    EXPECT_EQ(e.definitions.at(*p.style).kind, Kind(h1));
    EXPECT_EQ(state_of(e).style, std::optional<std::string>("h1"));
    // The base size comes from the new style's format, so 16 replaces the default of 11.
    EXPECT_EQ(state_of(e).base_size, std::optional<float>(16.0F));
    // The same style again finds the page's definition.
    const auto count = e.definitions.size();
    ASSERT_TRUE(e.format(engine(), {Formatting::Style{big, Kind(h1)}}));
    // An unchanged count shows that applying the same format and kind reuses the definition
    // instead of adding a copy each time.
    EXPECT_EQ(e.definitions.size(), count);
}

}  // namespace
}  // namespace canvas::editor
