// Typing, composition, deletion, Enter, Tab and plain paste as keystroke scripts over small
// outlines: what the paragraphs hold afterwards, how many undo steps the script took, and that
// undoing them all gives back what stood before.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "canvas/tests/editor/one_outline.hpp"
#include "canvas/tests/support/editor_fixture.hpp"

namespace canvas::editor {
namespace {

using namespace canvas::testing::editing;

// One step of a script.
struct Type {
    // May be empty or hold line feeds; a line feed splits the paragraph as the text goes in.
    std::string text;
};
// The two offsets select within the composed text, not the paragraph, and count UTF-16 units.
// Composing "cd" with 0 and 2 at paragraph offset 1 selects 1 to 3.
struct Compose {
    std::string text;
    std::uint32_t start;
    std::uint32_t end;
};
// Replaces the composition in progress with its final text; with none in progress it acts as
// typing.
struct Commit {
    std::string text;
};
struct Cancel {};
struct Back {};
struct Del {};
struct Enter {};
struct Tab {
    bool outdent = false;
};
struct Paste {
    std::string text;
    std::uint32_t language = 1033;
};
// Moves the caret without editing, which lets a script test whether a typing burst survives the
// move.
struct Caret {
    std::uint64_t leaf;
    std::uint32_t offset;
};
using Key = std::variant<Type, Compose, Commit, Cancel, Back, Del, Enter, Tab, Paste, Caret>;

// Maps a key to one editor call and hands back its error. Each kind needs a branch of its own: a
// new kind added to Key without one would run off the end of the visitor without returning a
// value.
[[nodiscard]] std::expected<void, EditorError> press(CanvasEditor& e, const Key& key) {
    return std::visit(
        [&](const auto& k) -> std::expected<void, EditorError> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Type>) return e.insert(engine(), k.text);
            if constexpr (std::is_same_v<K, Compose>)
                return e.compose(engine(), k.text, k.start, k.end);
            if constexpr (std::is_same_v<K, Commit>) return e.commit_text(engine(), k.text);
            if constexpr (std::is_same_v<K, Cancel>) return e.cancel_composition(engine());
            if constexpr (std::is_same_v<K, Back>) return e.delete_(engine(), true);
            if constexpr (std::is_same_v<K, Del>) return e.delete_(engine(), false);
            // Goes straight to split, not through the editor's enter, so these scripts cover the
            // paragraph break alone.
            if constexpr (std::is_same_v<K, Enter>) return e.split(engine());
            if constexpr (std::is_same_v<K, Tab>) {
                // Passes on a failure alone; any success becomes the empty value this function
                // returns.
                RETURN_IF_ERROR(e.indent(engine(), k.outdent));
                return {};
            }
            if constexpr (std::is_same_v<K, Paste>) return e.paste(engine(), k.text, k.language);
            if constexpr (std::is_same_v<K, Caret>) {
                auto selected = e.select(Selection::at({k.leaf, k.offset}));
                // Selecting fails with an error type of its own, which has to be wrapped to fit
                // the common result.
                if (!selected) return std::unexpected(EditorError::of(selected.error()));
                return {};
            }
        },
        key);
}

std::vector<std::string> texts(const CanvasEditor& e) {
    std::vector<std::string> out;
    for (const auto* p : e.active_outline().document.paragraphs()) out.push_back(p->text);
    return out;
}

CanvasEditor editor_at(std::vector<PageParagraph> paragraphs, TextPosition caret,
                       onestore::page::Definitions definitions = {}) {
    return canvas::testing::one_outline(std::move(paragraphs), std::move(definitions),
                                        Selection::at(caret));
}

// Gives the lines the ids 10, 11 and so on, all at level 2 and in one format, then hands over to
// the overload above.
CanvasEditor editor_at(std::vector<std::string> lines, TextPosition caret, Format format = {}) {
    std::vector<PageParagraph> paragraphs;
    for (std::size_t i = 0; i < lines.size(); ++i)
        paragraphs.push_back(
            text_paragraph(10 + static_cast<std::uint32_t>(i), lines[i], format, 2));
    return editor_at(std::move(paragraphs), caret);
}

// One row of a table: starting lines and caret, the keys, and what must stand afterwards. Leaving
// out caret_after skips the caret check.
struct Script {
    const char* name;
    std::vector<std::string> before;
    TextPosition caret;
    std::vector<Key> keys;
    std::vector<std::string> after;
    std::size_t steps;  // undo entries the script left
    std::optional<TextPosition> caret_after = std::nullopt;
};

// Presses the keys in order, checks text, history size and caret, then undoes until the history is
// empty and expects the starting text again. The final check compares text alone, not formats or
// levels, so a test that cares about those must look at the nodes itself.
void run(const Script& s, Format format = {}) {
    SCOPED_TRACE(s.name);
    auto e = editor_at(s.before, s.caret, format);
    // A refused key ends this script at once, as the later expectations would mean nothing; the
    // caller's loop still goes on to the next row.
    for (const auto& key : s.keys) ASSERT_TRUE(press(e, key));
    EXPECT_EQ(texts(e), s.after);
    EXPECT_EQ(e.history.size(), s.steps);
    if (s.caret_after) {
        // Compares both ends of the selection, so a leftover selected range fails as well as a
        // misplaced caret.
        EXPECT_EQ(e.selection().positions, Selection::at(*s.caret_after).positions);
    }
    while (!e.history.empty()) ASSERT_TRUE(e.undo(engine()));
    EXPECT_EQ(texts(e), s.before);
}

TEST(EditorTyping, KeystrokesFoldIntoBurstsAndUndoWhole) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // What matters for a burst is where the caret stands at the next key, not whether it moved.
    // After "a" goes into x|y the caret is at 2: going to 0 and back to 2 keeps one step, while
    // typing at 0 starts a second. In the line feed row, "a", "1\n2" and "b" take three steps,
    // since the break closes the burst before it and the one after. Composing adds no entry by
    // itself; the commit does, or joins the burst before it, and a cancel must also take back
    // paragraphs that composed line feeds made.
    const Script scripts[] = {
        {"abc in one undo",
         {"x"},
         {0, 1},
         {Type{"a"}, Type{"b"}, Type{"c"}},
         {"xabc"},
         1,
         TextPosition{0, 4}},
        {"a burst kept across a caret round trip",
         {"xy"},
         {0, 1},
         {Type{"a"}, Caret{0, 0}, Caret{0, 2}, Type{"b"}},
         {"xaby"},
         1},
        {"a caret left elsewhere starts a new entry",
         {"xy"},
         {0, 1},
         {Type{"a"}, Caret{0, 0}, Type{"b"}},
         {"bxay"},
         2},
        {"typing and Backspace share a burst",
         {"x"},
         {0, 1},
         {Type{"a"}, Type{"b"}, Type{"c"}, Back{}, Back{}},
         {"xa"},
         1,
         TextPosition{0, 2}},
        {"a line feed makes paragraphs and ends the burst",
         {"xy"},
         {0, 1},
         {Type{"a"}, Type{"1\n2"}, Type{"b"}},
         {"xa1", "2by"},
         3,
         TextPosition{1, 2}},
        {"empty text replaces the selection with nothing", {"xy"}, {0, 1}, {Type{""}}, {"xy"}, 0},
        {"commit without a composition types", {"x"}, {0, 1}, {Commit{"a"}, Type{"b"}}, {"xab"}, 1},
        {"composed words join the burst they follow",
         {"x"},
         {0, 1},
         {Type{"a"}, Compose{"b", 1, 1}, Commit{"bc"}, Type{"d"}},
         {"xabcd"},
         1},
        {"compose then commit",
         {"x"},
         {0, 1},
         {Compose{"ab", 2, 2}, Compose{"cd", 0, 2}, Commit{"cd"}},
         {"xcd"},
         1,
         TextPosition{0, 3}},
        {"compose then cancel",
         {"x"},
         {0, 1},
         {Compose{"ab", 2, 2}, Compose{"cd", 0, 2}, Cancel{}},
         {"x"},
         0,
         TextPosition{0, 1}},
        {"a composition growing and losing line feeds, cancelled",
         {"xy", "z"},
         {0, 1},
         {Compose{"a\nb", 3, 3}, Compose{"a\nb\nc", 5, 5}, Compose{"d", 1, 1},
          Compose{"e\nf", 0, 3}, Cancel{}},
         {"xy", "z"},
         0},
        {"a composition growing and losing line feeds, committed",
         {"xy", "z"},
         {0, 1},
         {Compose{"a\nb\nc", 5, 5}, Compose{"d", 1, 1}, Compose{"e\nf", 0, 3}, Commit{"g\nh"}},
         {"xg", "hy", "z"},
         1,
         TextPosition{1, 1}},
    };
    for (const auto& s : scripts) run(s);
}

TEST(EditorTyping, CompositionCursorsAndWhatItShows) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto e = editor_at({"x"}, {0, 1});
    ASSERT_TRUE(e.compose(engine(), "ab", 2, 2));
    ASSERT_TRUE(e.compose(engine(), "cd", 0, 2));
    // The second text shows, wholly selected, and nothing is recorded.
    EXPECT_EQ(texts(e), std::vector<std::string>{"xcd"});
    // The second composition replaced the first instead of following it. It starts at offset 1, so
    // its cursors 0 and 2 become paragraph offsets 1 and 3.
    EXPECT_EQ(e.selection(), Selection({{TextPosition{0, 1}, TextPosition{0, 3}}, {}}));
    EXPECT_TRUE(e.history.empty());
    // Undo during a composition only withdraws it.
    ASSERT_TRUE(e.undo(engine()));
    EXPECT_EQ(texts(e), std::vector<std::string>{"x"});
    // The history was empty before this undo, so its success comes from the composition alone,
    // which is dropped along with its text.
    EXPECT_FALSE(e.composition);

    struct Refusal {
        const char* name;
        std::string text;
        std::uint32_t start;
        std::uint32_t end;
    };
    // The emoji is one character but two UTF-16 units, so offset 1 falls inside it. "ab" ends at
    // 2, which makes 3 the first offset out of range.
    const Refusal refusals[] = {
        {"cursor start after its end", "abc", 3, 1},
        {"a cursor between the halves of a pair", "\U0001F600", 1, 1},
        {"a cursor past the text", "ab", 3, 3},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        auto f = editor_at({"x"}, {0, 1});
        const auto refused = f.compose(engine(), r.text, r.start, r.end);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), EditorError::of(EditError{EditKind::InvalidRange}));
        // A refusal must come before any change: neither the text nor the composition state may be
        // touched.
        EXPECT_EQ(texts(f), std::vector<std::string>{"x"});
        EXPECT_FALSE(f.composition);
    }
}

TEST(EditorTyping, TypedTextTakesTheFormatAtTheCaret) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto e = editor_at({"x"}, {0, 1});
    ASSERT_TRUE(e.insert(engine(), "a"));
    ASSERT_TRUE(e.typing());
    // Bold toggled at a bare caret: the next character starts a step of its own, bold.
    Format bold;
    bold.bold = true;
    // Set by hand as a toggle would leave it, tied to a caret position and an outline. The caret
    // stands at offset 2, after "xa", so the entry matches it.
    e.pending_format = PendingFormat{{0, 2}, e.active_outline().id, bold};
    ASSERT_TRUE(e.insert(engine(), "b"));
    EXPECT_EQ(e.history.size(), 2U);
    const auto* p = e.active_outline().document.paragraph(0);
    ASSERT_EQ(p->text, "xab");
    // At a boundary format_at answers for the character before the offset: 3 reads the "b" and 2
    // reads the "a", which must not have turned bold.
    EXPECT_EQ(p->format_at(3)->get().bold, std::optional<bool>(true));
    EXPECT_EQ(p->format_at(2)->get().bold, std::nullopt);
    // The format was for that caret only; the next character continues the bold text's burst.
    EXPECT_FALSE(e.pending_format);
    ASSERT_TRUE(e.insert(engine(), "c"));
    EXPECT_EQ(e.history.size(), 2U);
}

TEST(EditorTyping, NothingGoesInsideAnObjectsRun) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Two object characters share one run. Each is three bytes in UTF-8 but one UTF-16 unit, so
    // the run covers offsets 1 to 3 and the caret at 2 is inside it.
    Format object;
    object.embedded_object = true;
    auto p = text_paragraph(10, "", {}, 2);
    p.content.get_if<onestore::page::TextObject>()->text = Paragraph::from_runs(
        std::vector<onestore::page::text::Run>{{"a", {}}, {"\xEF\xBF\xBC\xEF\xBF\xBC", object}});
    auto e = editor_at({p}, {0, 2});
    // A copy, so the comparison after the refusal covers formats and structure and not just the
    // text.
    const auto before = e.active_outline().document;
    const auto refused = e.insert(engine(), "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EditorError::of(EditError{EditKind::UnsupportedContent}));
    EXPECT_EQ(e.active_outline().document, before);
    EXPECT_TRUE(e.history.empty());
    // At its edges the letter is plain text of its own.
    ASSERT_TRUE(e.select(Selection::at({0, 3})));
    ASSERT_TRUE(e.insert(engine(), "y"));
    const auto* text = e.active_outline().document.paragraph(0);
    EXPECT_EQ(text->text, "a\xEF\xBF\xBC\xEF\xBF\xBCy");
    // Offset 4 reads the new "y". Had it taken on the object flag of the run before it, it would
    // count as part of the object.
    EXPECT_FALSE(text->format_at(4)->get().embedded_object.value_or(false));
}

TEST(EditorDeletion, BackspaceAndDeleteTakeGraphemesAndBreaks) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Format dejavu;
    dejavu.font = std::string("DejaVu Sans");
    // Offsets count UTF-16 units while deletion works on whole graphemes. The emoji takes units 1
    // to 3 and goes in one press; the "e" and its accent take 3 to 5 and go together. Inside "ffi"
    // the letters stay separate: Backspace at 3 removes one "f" and leaves the caret at 2. At the
    // outer edges of the text the key succeeds but records no step.
    const Script scripts[] = {
        {"after U+1F600", {"a\U0001F600"}, {0, 3}, {Back{}}, {"a"}, 1, TextPosition{0, 1}},
        {"after e with a combining accent", {"cafe\u0301"}, {0, 5}, {Back{}}, {"caf"}, 1},
        {"inside the ffi of office",
         {"office"},
         {0, 3},
         {Back{}},
         {"ofice"},
         1,
         TextPosition{0, 2}},
        {"Delete inside the ffi of office", {"office"}, {0, 2}, {Del{}}, {"ofice"}, 1},
        {"at the first paragraph's start", {"ab"}, {0, 0}, {Back{}}, {"ab"}, 0},
        {"Delete at the last paragraph's end", {"ab"}, {0, 2}, {Del{}}, {"ab"}, 0},
        {"joins at a paragraph's start",
         {"ab", "cd"},
         {1, 0},
         {Back{}},
         {"abcd"},
         1,
         TextPosition{0, 2}},
        {"Delete joins at a paragraph's end", {"ab", "cd"}, {0, 2}, {Del{}}, {"abcd"}, 1},
    };
    for (const auto& s : scripts) run(s, dejavu);
}

TEST(EditorDeletion, ABulletGoesThenTheIndentThenTheBreak) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    onestore::page::Definitions definitions;
    definitions.emplace(id(900), format::list_definition(format::ListStyle::Bullet(2), {}));
    auto a = text_paragraph(10, "a", {}, 2);
    auto b = text_paragraph(11, "b", {}, 3);
    // Makes b a child of a, one level deeper and with a bullet, so there is something to remove at
    // each of the first two presses.
    b.parent = id(10);
    b.lists = {id(900)};
    auto e = editor_at({a, b}, {1, 0}, definitions);
    // The caret stays at the start of b through three presses. The first takes the bullet and
    // leaves level 3, the second goes to level 2 and clears the parent, and just the third joins
    // the texts.
    ASSERT_TRUE(e.delete_(engine(), true));
    EXPECT_TRUE(e.active_outline().document.nodes()[1].lists.empty());
    EXPECT_EQ(e.active_outline().document.nodes()[1].level, 3U);
    ASSERT_TRUE(e.delete_(engine(), true));
    EXPECT_EQ(e.active_outline().document.nodes()[1].level, 2U);
    EXPECT_FALSE(e.active_outline().document.nodes()[1].parent);
    ASSERT_TRUE(e.delete_(engine(), true));
    EXPECT_EQ(texts(e), std::vector<std::string>{"ab"});
    EXPECT_EQ(e.history.size(), 3U);
    // Three entries, so three undos: presses at a paragraph's start do not fold together as typing
    // does. The bullet and the level must both be back afterwards.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.undo(engine()));
    EXPECT_EQ(e.active_outline().document.nodes()[1].lists.size(), 1U);
    EXPECT_EQ(e.active_outline().document.nodes()[1].level, 3U);
}

TEST(EditorDeletion, DeleteToTakesAStepsRange) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto e = editor_at({"one two"}, {0, 7});
    ASSERT_TRUE(e.insert(engine(), "x"));
    // A word step back joins the burst; a step to the line's start is its own entry.
    ASSERT_TRUE(e.delete_to(engine(), Movement::WordLeft));
    EXPECT_EQ(texts(e), std::vector<std::string>{"one "});
    EXPECT_EQ(e.history.size(), 1U);
    ASSERT_TRUE(e.select(Selection::at({0, 2})));
    // From offset 2 in "one " this removes "e " and leaves "on".
    ASSERT_TRUE(e.delete_to(engine(), Movement::LineEnd));
    EXPECT_EQ(texts(e), std::vector<std::string>{"on"});
    EXPECT_EQ(e.history.size(), 2U);
    // With a selection the selection goes, whatever the step.
    ASSERT_TRUE(e.select(Selection({{TextPosition{0, 0}, TextPosition{0, 1}}, {}})));
    ASSERT_TRUE(e.delete_to(engine(), Movement::LineEnd));
    EXPECT_EQ(texts(e), std::vector<std::string>{"n"});
    // An empty range is accepted and changes nothing, so the count stays at the three entries made
    // before it.
    ASSERT_TRUE(e.delete_range(engine(), {0, 1}, {0, 1}));
    EXPECT_EQ(e.history.size(), 3U);
}

TEST(EditorParagraphs, PlainPasteMakesOneParagraphPerLine) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Pasting several lines splits the paragraph at the caret and puts the lines between the
    // halves. In the first row the final CR LF leaves an empty last line, so the caret ends in
    // paragraph 3 and "y" follows. When a half is empty, as in the empty paragraph, no blank
    // paragraph is left for it. The control row breaks its string after \x0B because the "c" would
    // otherwise be read as another hex digit.
    const Script scripts[] = {
        {"a, CR LF, b, CR LF into x|y",
         {"xy"},
         {0, 1},
         {Paste{"a\r\nb\r\n"}},
         {"x", "a", "b", "", "y"},
         1,
         TextPosition{3, 0}},
        {"a lone CR ends a line",
         {"xy"},
         {0, 1},
         {Paste{"a\rb"}},
         {"x", "a", "b", "y"},
         1,
         TextPosition{2, 1}},
        {"controls but tab and vertical tab go",
         {""},
         {0, 0},
         {Paste{"a\x01\tb\x0B"
                "c\x1B"}},
         {"a\tb\x0B"
          "c"},
         1,
         TextPosition{0, 5}},
        {"no empty paragraph above at a paragraph's start",
         {""},
         {0, 0},
         {Paste{"a\nb"}},
         {"a", "b"},
         1,
         TextPosition{1, 1}},
        {"one line goes inline", {"xy"}, {0, 1}, {Paste{"ab"}}, {"xaby"}, 1, TextPosition{0, 3}},
    };
    for (const auto& s : scripts) run(s);

    // The line paragraphs are plain Calibri 11 at the given language; one line keeps the typing
    // format and sets only the language.
    Format italic;
    // The surrounding text is italic and in another language than the paste, so it shows which of
    // the two each pasted piece takes after.
    italic.italic = true;
    italic.language = 1033U;
    auto e = editor_at({"xy"}, {0, 1}, italic);
    ASSERT_TRUE(e.paste(engine(), "a\nb", 1031));
    const auto& nodes = e.active_outline().document.nodes();
    // Node 0 is the "x" half, so node 1 is the first pasted line. The reference points into the
    // editor's document and is read before any further edit.
    const auto& line = nodes[1].content.get_if<onestore::page::TextObject>()->text;
    EXPECT_EQ(line.spans.front().format->font, std::optional<std::string>("Calibri"));
    EXPECT_EQ(line.spans.front().format->font_size.value_or(0), 11.0F);
    EXPECT_EQ(line.spans.front().format->language.value_or(0), 1031U);
    EXPECT_EQ(line.spans.front().format->italic, std::nullopt);
    auto f = editor_at({"xy"}, {0, 1}, italic);
    ASSERT_TRUE(f.paste(engine(), "a", 1031));
    const auto* one = f.active_outline().document.paragraph(0);
    // The paragraph is now "xay", and offset 2 reads the pasted "a": the language comes from the
    // paste, the italic from the text around it.
    EXPECT_EQ(one->format_at(2)->get().language.value_or(0), 1031U);
    EXPECT_EQ(one->format_at(2)->get().italic, std::optional<bool>(true));
}

}  // namespace
}  // namespace canvas::editor
