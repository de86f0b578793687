/*
 * Exercises splitting one paragraph's text in two and joining two texts into one, on small pages
 * built in memory. A test alters the page's objects, opens them through Opened, builds a
 * ParagraphSplit or ParagraphJoin request, and asks it for a ChangeSet against the open view.
 * Nothing on the page moves until that ChangeSet is handed to apply, after which the tests read
 * text, runs, formats and children back from the same Opened. Refusals come at two stages: create
 * rejects a malformed request without seeing a page, while changes and changes_as reject one that
 * does not fit the page. Case tables hold the variations, and each case opens its own page.
 */
#include "onestore/paragraph/split_join.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "onestore/tests/support/edit_page.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::paragraph {
namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::EditKind;
using namespace testing::edit_page;
namespace doc = testing::doc;

namespace object_kind = store::object_kind;

const ExGuid P4 = testing::exguid_of(62);
const ExGuid T4 = testing::exguid_of(63);
const ExGuid LIST = testing::exguid_of(64);
// No page change in these tests inserts this id, so it stands for a selection that is not on the
// page.
const ExGuid MISSING = testing::exguid_of(90);
// The split tests pass this id, NEW_T and LIST_COPY to changes_as, so the objects a split creates
// can be looked up by known names afterwards.
const ExGuid NEW_P = testing::exguid_of(70);
const ExGuid NEW_T = testing::exguid_of(71);
const ExGuid LIST_COPY = testing::exguid_of(72);

// Draws 0xA0, 0xA1, ... bytes, one value per draw.
write::RandomSource counting_random() {
    // The counter sits behind a shared_ptr so that copies of the returned callable go on counting
    // together instead of repeating values. Each call to counting_random starts again at 0xA0.
    auto draws = std::make_shared<std::uint8_t>(0xA0);
    return [draws](std::span<std::uint8_t, 16> out) {
        std::ranges::fill(out, (*draws)++);
        return true;
    };
}

// Builds a split request with repeatable identities. ASSERT macros need a void function, so a
// refused request is recorded with EXPECT and a default request is returned; the calling test then
// carries on and still ends as failed.
ParagraphSplit split_of(const ExGuid& text, std::uint32_t position) {
    auto made = ParagraphSplit::create(text, position, "Ann Lee", counting_random());
    EXPECT_TRUE(made.has_value()) << made.error();
    return made.value_or(ParagraphSplit{});
}

// Computes the split without applying it. The lists argument supplies one new identity for each
// list node on the paragraph being split; leaving it empty suits paragraphs without lists.
[[nodiscard]] std::expected<ChangeSet, Error> split(const Opened& o, const ExGuid& text,
                                                    std::uint32_t position,
                                                    std::vector<ExGuid> lists = {}) {
    return split_of(text, position).changes_as(*o.view, NEW_P, NEW_T, lists);
}

// Computes the join without applying it. Unlike a split, the request is created without a random
// source; randomness is drawn when the changes are made.
[[nodiscard]] std::expected<ChangeSet, Error> join(const Opened& o, const ExGuid& left,
                                                   const ExGuid& right) {
    auto made = ParagraphJoin::create(left, right, "Ann Lee");
    EXPECT_TRUE(made.has_value()) << made.error();
    // EXPECT does not stop the function, and dereferencing an empty expected is undefined, so the
    // error has to be returned here.
    if (!made) return std::unexpected(made.error());
    return made->changes(*o.view, counting_random());
}

// Copies the child ids into a vector so they can be compared with a literal list, order included.
std::vector<ExGuid> children(const Opened& o, const ExGuid& id) {
    const auto& element = o.element(id);
    return {element.children.begin(), element.children.end()};
}

// Wraps a single property change for the case tables. The id and value are captured by copy
// because the callable is run long after this function's arguments are gone.
std::function<void(Objects&)> prop(const ExGuid& id, doc::Prop value) {
    return [=](Objects& objects) { set_prop(objects, id, value); };
}

// P4 with text T4 "Four" under P1, as P1's indented child.
void indented(Objects& objects) {
    // P4 becomes a child of P1 only and is not listed in the outline, so document order runs T1,
    // T4, T2.
    set_prop(objects, P1, doc::refs(CHILDREN, {P4}));
    objects.emplace(P4, doc::Object{P4, PARAGRAPH_NODE, {doc::refs(CONTENTS, {T4})}});
    objects.emplace(T4, doc::Object{T4, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "Four")}});
}

TEST(ParagraphSplitJoin, RequestRefusals) {
    // The guid part alone makes an identity unusable: the number here is 1, yet both requests
    // refuse it.
    const ExGuid zero{revisions::Guid{}, 1};
    const auto split_refusal = [](const ExGuid& text, std::string_view author) {
        auto made = ParagraphSplit::create(text, 0, author, counting_random());
        return made ? std::string("accepted") : std::string(made.error().message());
    };
    EXPECT_EQ(split_refusal(zero, "Ann"), "Choose paragraph text and an author name without NUL");
    // The explicit length keeps the NUL and the character after it. Built from the bare literal,
    // the view would end at the NUL and hold just "A", a valid name.
    EXPECT_EQ(split_refusal(T1, std::string_view("A\0n", 3)),
              "Choose paragraph text and an author name without NUL");
    EXPECT_EQ(split_refusal(T1, "Ann"), "accepted");
    // The split draws its identity inside create, so a failing random source shows up here and not
    // when the changes are computed.
    auto failing =
        ParagraphSplit::create(T1, 0, "Ann", [](std::span<std::uint8_t, 16>) { return false; });
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(failing.error(), (Error{FormatKind::SystemRandomSourceFailed, 0}));

    const auto join_refusal = [](const ExGuid& left, const ExGuid& right, std::string_view author) {
        auto made = ParagraphJoin::create(left, right, author);
        return made ? std::string("accepted") : std::string(made.error().message());
    };
    const std::string sentence = "Choose two distinct text objects and an author name without NUL";
    EXPECT_EQ(join_refusal(zero, T2, "Ann"), sentence);
    EXPECT_EQ(join_refusal(T1, zero, "Ann"), sentence);
    // Both sides are valid identities; only their being equal is refused.
    EXPECT_EQ(join_refusal(T1, T1, "Ann"), sentence);
    EXPECT_EQ(join_refusal(T1, T2, std::string_view("A\0n", 3)), sentence);
    EXPECT_EQ(join_refusal(T1, T2, "Ann"), "accepted");
}

// One split that must be refused: change alters the page first, and an empty change leaves it as
// built. The lists are the new list identities offered to the split.
struct SplitRefusal {
    std::string name;
    std::function<void(Objects&)> change;
    ExGuid text;
    std::uint32_t position;
    std::vector<ExGuid> lists;
    ErrorKind kind;
};

TEST(ParagraphSplitJoin, SplitRefusals) {
    const create::EditTime clock(EDIT_FILETIME);
    // Makes both of T1's styles hyperlinks, so its two runs, 0 to 5 and 5 to 11, are link text.
    // The text passed in must stay 11 UTF-16 units long, because the stored run ends are left
    // alone.
    const auto linked = [](std::string text) {
        return [text](Objects& o) {
            set_prop(o, STYLE_A, doc::boolean(property::HYPERLINK, true));
            set_prop(o, STYLE_B, doc::boolean(property::HYPERLINK, true));
            set_prop(o, T1, doc::text(TEXT_UNICODE, text));
        };
    };
    // Gives P1 one real list node, so a split of T1 needs exactly one new list identity.
    const auto listed = [](Objects& o) {
        o.emplace(
            LIST,
            doc::Object{LIST, object_kind::NUMBER_LIST, {doc::text(property::LIST_FONT, "Arial")}});
        set_prop(o, P1, doc::refs(property::LIST_NODES, {LIST}));
    };
    // Positions count UTF-16 units. In "ab", an emoji, "c", the emoji fills units 2 and 3, so
    // position 3 would cut its surrogate pair. "Second" has 6 units, so 6 is the last valid
    // position and 7 is refused. The embedded object case cuts at 1, well before the object, which
    // shows that the whole text is ruled out and not just the cut point. The case with a wrong
    // list node still passes LIST_COPY, so the count matches and the node's kind is what gets
    // refused.
    const std::vector<SplitRefusal> cases{
        {"text off the page", {}, MISSING, 0, {}, EditKind::SelectContentOnAnEditablePage},
        {"text of two paragraphs",
         prop(P2, doc::refs(CONTENTS, {T1})),
         T1,
         2,
         {},
         EditKind::SplitTextNeedsOneParagraph},
        {"paragraph of two outlines",
         prop(OUTLINE_B, doc::refs(CHILDREN, {P3, P1})),
         T1,
         2,
         {},
         EditKind::SplitParagraphNeedsOneParent},
        {"a paragraph as text", {}, P1, 0, {}, EditKind::SelectOrdinaryParagraphText},
        {"paragraph with two contents",
         [](Objects& o) {
             // P1 may hold only one content object for its text to be split. T4 can be referenced
             // before it is inserted on the next line, since the property stores ids.
             set_prop(o, P1, doc::refs(CONTENTS, {T1, T4}));
             o.emplace(T4, doc::Object{T4, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "x")}});
         },
         T1,
         2,
         {},
         EditKind::SplitNeedsOutlineOrCell},
        {"title text", {}, TITLE_TEXT_ID, 2, {}, EditKind::TitleCannotBeSplit},
        {"generated text",
         prop(T2, doc::boolean(BOILER_TEXT, true)),
         T2,
         2,
         {},
         EditKind::GeneratedTextCannotBeSplitOrJoined},
        {"embedded object",
         prop(T2, doc::text(TEXT_UNICODE, "ab\xEF\xBF\xBC")),
         T2,
         1,
         {},
         EditKind::TextHoldsEquationOrEmbeddedObject},
        {"run metadata",
         prop(T2, doc::refs(RUN_DATA_OBJECT, {STYLE_C})),
         T2,
         2,
         {},
         EditKind::TextHoldsRunMetadata},
        {"inside a surrogate pair",
         prop(T2, doc::text(TEXT_UNICODE,
                            "ab\xF0\x9F\x98\x80"
                            "c")),
         T2,
         3,
         {},
         EditKind::ChoosePositionBetweenScalars},
        {"past the end", {}, T2, 7, {}, EditKind::SplitPositionOrListLevels},
        {"fewer list identities than lists",
         listed,
         T1,
         2,
         {},
         EditKind::SplitPositionOrListLevels},
        {"a list that is no list",
         prop(P1, doc::refs(property::LIST_NODES, {STYLE_C})),
         T1,
         2,
         {LIST_COPY},
         EditKind::ParagraphListUnavailable},
        {"inside a hyperlink run",
         linked("Hello world"),
         T1,
         3,
         {},
         EditKind::SplitDividesHyperlink},
        {"between runs of one hyperlink",
         linked("Hello world"),
         T1,
         5,
         {},
         EditKind::SplitDividesHyperlink},
        {"read-only text",
         prop(T1, doc::boolean(IS_READ_ONLY, true)),
         T1,
         2,
         {},
         EditKind::PageContentIsReadOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr);
        auto changes = split(o, c.text, c.position, c.lists);
        ASSERT_FALSE(changes.has_value());
        // Compares the whole Error, so the second field must be 0 as well as the kind matching.
        EXPECT_EQ(changes.error(), (Error{c.kind, 0})) << changes.error();
    }
    // A new hyperlink field starts where the second run starts: the cut is between two links.
    Opened o(page_section(linked("Hello\xEF\xB7\x9Fworld")));
    ASSERT_NE(o.view, nullptr);
    // The text is "Hello", U+FDDF, "world": 5 + 1 + 5 = 11 units, so the run boundary is still at
    // 5. The marker is the first unit of the second run, which makes the same position that was
    // refused for "Hello world" acceptable.
    EXPECT_TRUE(split(o, T1, 5).has_value());
}

// One accepted split with the expected state of both halves. The strings are UTF-8, while position
// and the run ends count UTF-16 units, and the right half's runs start again at 0.
struct SplitCase {
    std::string name;
    std::function<void(Objects&)> change;
    ExGuid text;
    std::uint32_t position;
    std::string left;
    std::string right;
    // Each half's run ends, and whether its styles are (A, B, the fallback S).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> left_runs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> right_runs;
    std::vector<char> left_styles;
    std::vector<char> right_styles;
};

TEST(ParagraphSplitJoin, SplitCutsTextAndRuns) {
    const create::EditTime clock(EDIT_FILETIME);
    // Cutting "Hello world" at 7 divides run B, 5 to 11: the left keeps 5 to 7 and the right gets
    // 11 - 7 = 4 units, 0 to 4. A cut on the boundary at 5 leaves no empty run on either side. A
    // half with no text still carries one run, 0 to 0, styled like the neighbouring text: A when
    // cutting at 0, B when cutting at 11. That way text typed into the empty half has a style to
    // take up.
    const std::vector<SplitCase> cases{
        {"inside the second run",
         {},
         T1,
         7,
         "Hello w",
         "orld",
         {{0, 5}, {5, 7}},
         {{0, 4}},
         {'A', 'B'},
         {'B'}},
        {"on the run boundary", {}, T1, 5, "Hello", " world", {{0, 5}}, {{0, 6}}, {'A'}, {'B'}},
        {"at the start",
         {},
         T1,
         0,
         "",
         "Hello world",
         {{0, 0}},
         {{0, 5}, {5, 11}},
         {'A'},
         {'A', 'B'}},
        {"at the end",
         {},
         T1,
         11,
         "Hello world",
         "",
         {{0, 5}, {5, 11}},
         {{0, 0}},
         {'A', 'B'},
         {'B'}},
        {"unstyled text at the start", {}, T2, 0, "", "Second", {{0, 0}}, {{0, 6}}, {'S'}, {'S'}},
        {"before a surrogate pair",
         prop(T2, doc::text(TEXT_UNICODE,
                            "ab\xF0\x9F\x98\x80"
                            "c")),
         T2,
         2,
         "ab",
         "\xF0\x9F\x98\x80"
         "c",
         {{0, 2}},
         {{0, 3}},
         {'S'},
         {'S'}},
        {"after a surrogate pair",
         prop(T2, doc::text(TEXT_UNICODE,
                            "ab\xF0\x9F\x98\x80"
                            "c")),
         T2,
         4,
         "ab\xF0\x9F\x98\x80",
         "c",
         {{0, 4}},
         {{0, 1}},
         {'S'},
         {'S'}},
        {"an empty text",
         prop(T2, doc::text(TEXT_UNICODE, "")),
         T2,
         0,
         "",
         "",
         {{0, 0}},
         {{0, 0}},
         {'S'},
         {'S'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr);
        // The request is built directly instead of through split because its guid is needed to
        // work out the fallback style's id.
        const ParagraphSplit request = split_of(c.text, c.position);
        // Text without a style of its own gets one style object, made under the request's guid
        // with number 4, and both halves refer to it.
        const ExGuid fallback{request.guid, 4};
        auto changes = request.changes_as(*o.view, NEW_P, NEW_T, {});
        ASSERT_TRUE(changes.has_value()) << changes.error();
        // Whatever a half names exists once applied.
        ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
        auto listed = children(o, OUTLINE);
        // The new paragraph must come directly after the one that was split, so its place depends
        // on whether T1 or T2 was cut.
        EXPECT_EQ(listed, (c.text == T1 ? std::vector{P1, NEW_P, P2} : std::vector{P1, P2, NEW_P}));
        EXPECT_EQ(
            std::vector<ExGuid>(o.element(NEW_P).contents.begin(), o.element(NEW_P).contents.end()),
            std::vector{NEW_T});
        EXPECT_EQ(o.text(c.text), c.left);
        EXPECT_EQ(o.text(NEW_T), c.right);
        EXPECT_EQ(o.runs(c.text), c.left_runs);
        EXPECT_EQ(o.runs(NEW_T), c.right_runs);
        // Turns style ids into letters for readable comparison. A run with no format, or with an
        // unexpected one, becomes '?', which no case expects, so it fails the comparison.
        const auto letters = [&](const ExGuid& id) {
            std::vector<char> out;
            for (const auto& format : o.formats(id)) {
                out.push_back(format == STYLE_A    ? 'A'
                              : format == STYLE_B  ? 'B'
                              : format == fallback ? 'S'
                                                   : '?');
            }
            return out;
        };
        EXPECT_EQ(letters(c.text), c.left_styles);
        EXPECT_EQ(letters(NEW_T), c.right_styles);
        // The outline stored no edit time before.
        for (const ExGuid& id : {NEW_T, NEW_P, OUTLINE}) {
            EXPECT_TRUE(o.stores(id, LAST_MODIFIED_TIME)) << id;
        }
    }
}

// The page is set up so that P1 has a child, a list and a media time at once, and one split must
// treat each differently. Children move to the second half, the list is copied under a new id, and
// the media time stays with the first half.
TEST(ParagraphSplitJoin, SplitHandsOverChildrenListsAndDropsMediaFromTheSecondHalf) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section([](Objects& objects) {
        indented(objects);
        objects.emplace(LIST, doc::Object{LIST,
                                          object_kind::NUMBER_LIST,
                                          {doc::text(property::LIST_FONT, "Arial"),
                                           doc::u32(property::LIST_RESTART, 3)}});
        set_prop(objects, P1, doc::refs(property::LIST_NODES, {LIST}));
        set_prop(objects, T1, doc::u32(property::MEDIA_TIME, 5));
    }));
    ASSERT_NE(o.view, nullptr);
    auto changes = split(o, T1, 5, {LIST_COPY});
    ASSERT_TRUE(changes.has_value()) << changes.error();
    ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
    EXPECT_EQ(children(o, OUTLINE), (std::vector{P1, NEW_P, P2}));
    EXPECT_TRUE(children(o, P1).empty());
    // P4 followed the whole text before the split, so it has to follow " world" now. Left under
    // P1, it would come between the two halves.
    EXPECT_EQ(children(o, NEW_P), std::vector{P4});
    // The kind lookup yields a null pointer for an element that is not a paragraph, hence the
    // check before its lists are read.
    const auto* list_of = o.element(NEW_P).kind.get<Kind::Paragraph>();
    ASSERT_NE(list_of, nullptr);
    EXPECT_EQ(std::vector<ExGuid>(list_of->lists.begin(), list_of->lists.end()),
              std::vector{LIST_COPY});
    EXPECT_TRUE(o.stores(LIST, property::LIST_RESTART));
    // The copied list keeps the font but not the restart value, which remains on the original list
    // alone.
    EXPECT_FALSE(o.stores(LIST_COPY, property::LIST_RESTART));
    EXPECT_TRUE(o.stores(LIST_COPY, property::LIST_FONT));
    EXPECT_TRUE(o.stores(T1, property::MEDIA_TIME));
    EXPECT_FALSE(o.stores(NEW_T, property::MEDIA_TIME));
}

// One join that must be refused: change alters the page first, then the text of right would be
// appended to that of left.
struct JoinRefusal {
    std::string name;
    std::function<void(Objects&)> change;
    ExGuid left;
    ExGuid right;
    ErrorKind kind;
};

TEST(ParagraphSplitJoin, JoinRefusals) {
    const create::EditTime clock(EDIT_FILETIME);
    // With P4 indented under P1, T4 lies between T1 and T2, so T1 cannot be joined to T2, and T4
    // before T1 runs against document order. T2 and T3 sit in different outlines and so are never
    // neighbours. The font case is refused because the right text has no font of its own and would
    // silently take on Arial. Either side can block a join: run metadata is tried on the left,
    // read-only on the right.
    const std::vector<JoinRefusal> cases{
        {"left off the page", {}, MISSING, T2, EditKind::SelectContentOnAnEditablePage},
        {"right of two paragraphs", prop(P3, doc::refs(CONTENTS, {T3, T2})), T1, T2,
         EditKind::JoinTextNeedsUniqueParent},
        {"a paragraph as text", {}, T1, P2, EditKind::SelectOrdinaryParagraphText},
        {"title text on the left", {}, TITLE_TEXT_ID, T1, EditKind::TitleCannotBeJoined},
        {"left paragraph with children", indented, T1, T2, EditKind::JoinNeedsLastDescendant},
        {"texts of two outlines", {}, T2, T3, EditKind::JoinNeedsAdjacentInContainer},
        {"in reverse order", {}, T2, T1, EditKind::JoinNeedsDocumentOrder},
        {"a child joined to its parent", indented, T4, T1, EditKind::JoinNeedsDocumentOrder},
        {"generated text", prop(T2, doc::boolean(BOILER_TEXT, true)), T1, T2,
         EditKind::GeneratedTextCannotBeSplitOrJoined},
        {"run metadata", prop(T1, doc::sets(RUN_DATA, {{}, {}})), T1, T2,
         EditKind::TextHoldsRunMetadata},
        {"a font the right text lacks", prop(T1, doc::text(property::FONT, "Arial")), T1, T2,
         EditKind::JoinCannotKeepImplicitFormat},
        {"read-only right text", prop(T2, doc::boolean(IS_READ_ONLY, true)), T1, T2,
         EditKind::PageContentIsReadOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr);
        auto changes = join(o, c.left, c.right);
        ASSERT_FALSE(changes.has_value());
        EXPECT_EQ(changes.error(), (Error{c.kind, 0})) << changes.error();
    }
}

// Successful joins, each on its own page in its own block so that one result cannot affect the
// next. Together they cover run offsets, inherited formatting, nested paragraphs and the choice of
// which text object survives.
TEST(ParagraphSplitJoin, JoinAppendsTextAndKeepsItsLook) {
    const create::EditTime clock(EDIT_FILETIME);
    {
        SCOPED_TRACE("equal character properties");
        Opened o(page_section(prop(T2, doc::refs(RUN_FORMATTING, {STYLE_C}))));
        ASSERT_NE(o.view, nullptr);
        auto changes = join(o, T1, T2);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
        EXPECT_EQ(o.text(T1), "Hello worldSecond");
        // The right text's run is shifted by the left length of 11: "Second" goes from 0 to 6 to
        // 11 to 17. Runs that were already on the left keep their ends.
        EXPECT_EQ(o.runs(T1), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                  {0, 5}, {5, 11}, {11, 17}}));
        EXPECT_EQ(o.formats(T1), (std::vector<std::optional<ExGuid>>{STYLE_A, STYLE_B, STYLE_C}));
        EXPECT_EQ(children(o, OUTLINE), std::vector{P1});
        // The right paragraph must vanish from the document's elements as well as from the
        // outline's child list.
        EXPECT_FALSE(o.view->document.elements.contains(P2));
    }
    {
        SCOPED_TRACE("bold on the left only");
        // Bold is set on the text object itself, not in a run style, so appended text would
        // inherit it.
        Opened o(page_section(prop(T1, doc::boolean(property::BOLD, true))));
        ASSERT_NE(o.view, nullptr);
        auto changes = join(o, T1, T2);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
        // Reads resolved formats, since ids alone would not show whether the inherited bold was
        // cancelled.
        auto runs = o.view->document.text_runs(T1);
        ASSERT_TRUE(runs.has_value()) << runs.error();
        ASSERT_EQ(runs->size(), 3u);
        EXPECT_EQ((*runs)[0].format.bold, std::optional<bool>(true));
        EXPECT_EQ((*runs)[2].text, "Second");
        // The right run must say false explicitly. If bold were merely unset, "Second" would turn
        // bold by inheritance.
        EXPECT_EQ((*runs)[2].format.bold, std::optional<bool>(false));
    }
    {
        SCOPED_TRACE("a first child joined to the preceding sibling's last descendant");
        Opened o(page_section(indented));
        ASSERT_NE(o.view, nullptr);
        // P4 is the last descendant of P1 and so comes directly before P2 in document order,
        // although the two paragraphs sit at different depths. The text ends up in the deeper one.
        auto changes = join(o, T4, T2);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
        EXPECT_EQ(o.text(T4), "FourSecond");
        EXPECT_EQ(children(o, OUTLINE), std::vector{P1});
        EXPECT_EQ(children(o, P1), std::vector{P4});
    }
    {
        SCOPED_TRACE("the right paragraph's children follow");
        Opened o(page_section([](Objects& objects) {
            indented(objects);
            // Undoes the parent link made by indented. Otherwise P4 would have two parents, and P1
            // would have a child standing between T1 and T2.
            set_prop(objects, P1, doc::refs(CHILDREN, {}));
            set_prop(objects, P2, doc::refs(CHILDREN, {P4}));
        }));
        ASSERT_NE(o.view, nullptr);
        auto changes = join(o, T1, T2);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
        EXPECT_EQ(children(o, OUTLINE), std::vector{P1});
        // The removed paragraph's child is taken over by the surviving one, so P4 is not lost
        // along with P2.
        EXPECT_EQ(children(o, P1), std::vector{P4});
    }
    {
        SCOPED_TRACE("an empty left text keeps the right text");
        Opened o(page_section([](Objects& objects) {
            set_prop(objects, T1, doc::text(TEXT_UNICODE, ""));
            // The stored run ends and styles describe 11 units of text, so they have to go when
            // the text becomes empty.
            drop_prop(objects, T1, RUN_INDEX);
            drop_prop(objects, T1, RUN_FORMATTING);
        }));
        ASSERT_NE(o.view, nullptr);
        auto changes = join(o, T1, T2);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*changes)));
        // With an empty left side the result lives in T2, which moves into P1. Code that calls a
        // join therefore cannot assume that the left text id always holds the joined text.
        EXPECT_EQ(std::vector<ExGuid>(o.element(P1).contents.begin(), o.element(P1).contents.end()),
                  std::vector{T2});
        EXPECT_EQ(o.text(T2), "Second");
    }
}

// Checks two properties: identities made by one join do not reappear in another, and a join after
// a split brings back the text and the outline, though not the original run count.
TEST(ParagraphSplitJoin, SplitThenJoinRestoresTheTextAndJoinsNeverReuseIdentities) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    // Calls changes without a random source, unlike the join helper. The counting source starts
    // over for each call, so it could not show that two joins differ.
    const auto system_join = [&] {
        auto made = ParagraphJoin::create(T1, T2, "Ann Lee");
        EXPECT_TRUE(made.has_value());
        return made->changes(*o.view);
    };
    // Both joins are computed on the same unchanged view and neither is applied, so any difference
    // in their new ids comes from the draws and not from the page.
    auto first = system_join();
    auto second = system_join();
    ASSERT_TRUE(first.has_value() && second.has_value());
    std::vector<ExGuid> made_first;
    for (const auto& [id, object] : *first) {
        // A ChangeSet also holds changed versions of objects already on the page, and those ids
        // rightly occur in both joins. Only ids absent from the current revision count as newly
        // made.
        if (!o.view->revision.objects.contains(id)) made_first.push_back(id);
    }
    // Without this check the loop below would pass with nothing to compare.
    EXPECT_FALSE(made_first.empty());
    for (const ExGuid& id : made_first) EXPECT_FALSE(second->contains(id)) << id;

    auto cut = split(o, T1, 7);
    ASSERT_TRUE(cut.has_value()) << cut.error();
    // The cut must be applied before joining, because NEW_T does not exist on the page until then.
    ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*cut)));
    auto joined = join(o, T1, NEW_T);
    ASSERT_TRUE(joined.has_value()) << joined.error();
    ASSERT_NO_FATAL_FAILURE(o.apply(std::move(*joined)));
    EXPECT_EQ(o.text(T1), "Hello world");
    EXPECT_EQ(children(o, OUTLINE), (std::vector{P1, P2}));
    // The cut at 7 divided run B, and the join does not merge the pieces again: the runs are A to
    // 5, B to 7 and B to 11, so B is listed twice.
    EXPECT_EQ(o.formats(T1), (std::vector<std::optional<ExGuid>>{STYLE_A, STYLE_B, STYLE_B}));
}

}  // namespace
}  // namespace onestore::paragraph
