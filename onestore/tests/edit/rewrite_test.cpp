/*
 * Tests the rewriting of text on a page: how the page's name is found, which objects may be
 * edited, and what a rewrite does to the text, its runs, the edit times and the cached titles.
 * Cases build a small section with page_section, alter its objects where needed and open it afresh
 * as `Opened`, so they share no page state. An edit yields a change set; the test applies it
 * through `Opened` and only then reads the result. Refusals are compared by their exact error
 * kind.
 */
#include "onestore/edit/rewrite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "onestore/edit/editable.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::edit {
namespace {

namespace property = store::property;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using store::WriteKind;
using store::EditKind;
using namespace testing::edit_page;
namespace doc = testing::doc;

// ---- titles ----

TEST(PageTitle, ComesFromTheTitleLineOrTheBody) {
    const create::EditTime clock(EDIT_FILETIME);
    struct Case {
        const char* name;
        std::function<void(Objects&)> change;
        std::optional<Replacement> replacement;
        // Nothing when the title line has text of its own and is not being replaced, so the stored
        // name still holds. Otherwise the page, whether the name came from the body, and the name
        // itself.
        std::optional<PageName> expected;
    };
    const auto title_text = [](std::string text) {
        return [text](Objects& o) { set_prop(o, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, text)); };
    };
    const auto empty_title = title_text("");
    // The replacement stands in for a text's stored characters without being applied. A name is
    // the first line with text, its leading spaces cut: "  New\rsecond line  " gives "New", while
    // the trailing spaces of "Plan  " stay. A title of nothing but a field mark, U+FDDF, and its
    // code gives no characters, yet it counts as the title's own, so the body is not searched and
    // the flag is false.
    const Case cases[] = {
        {"own title, body change", {}, Replacement{T1, "x"}, std::nullopt},
        {"own title, no change", {}, std::nullopt, std::nullopt},
        {"title rewritten",
         {},
         Replacement{TITLE_TEXT_ID, "  New\rsecond line  "},
         PageName{PAGE, false, "New"}},
        {"trailing spaces of an own title stay",
         {},
         Replacement{TITLE_TEXT_ID, "Plan  "},
         PageName{PAGE, false, "Plan  "}},
        {"title emptied: the body's first text",
         {},
         Replacement{TITLE_TEXT_ID, ""},
         PageName{PAGE, true, "Hello world"}},
        {"a field-only title is empty but its own",
         {},
         Replacement{TITLE_TEXT_ID, "\xEF\xB7\x9FHYPERLINK \"https://a\""},
         PageName{PAGE, false, ""}},
        {"empty title, body change", empty_title, Replacement{T1, "\r\n  Changed"},
         PageName{PAGE, true, "Changed"}},
        {"empty first paragraph skipped",
         [&](Objects& o) {
             empty_title(o);
             set_prop(o, T1, doc::text(TEXT_UNICODE, "   "));
             // The stored run end at 5 would lie past the three spaces, so the run properties go
             // with the old text. A paragraph of only spaces gives no name, and the next one does.
             drop_prop(o, T1, RUN_INDEX);
             drop_prop(o, T1, RUN_FORMATTING);
         },
         std::nullopt, PageName{PAGE, true, "Second"}},
        {"the upper outline first",
         [&](Objects& o) {
             empty_title(o);
             // An offset of 9 puts the first outline below the other, so "Third" is read before
             // "Hello world".
             set_prop(o, OUTLINE, f32(OFFSET_Y, 9));
         },
         std::nullopt, PageName{PAGE, true, "Third"}},
        {"same height: the left one first",
         [&](Objects& o) {
             empty_title(o);
             set_prop(o, OUTLINE_B, f32(OFFSET_Y, 2));
             set_prop(o, OUTLINE, f32(OFFSET_X, 3));
         },
         std::nullopt, PageName{PAGE, true, "Third"}},
        {"same height, right to left: the right one first",
         [&](Objects& o) {
             empty_title(o);
             set_prop(o, OUTLINE_B, f32(OFFSET_Y, 2));
             set_prop(o, OUTLINE, f32(OFFSET_X, 3));
             // The same two outlines as in the case before, where the one at horizontal offset 3
             // was read second. The page's direction turns that order round, so it is now read
             // first.
             set_prop(o, PAGE, doc::boolean(RTL, true));
         },
         std::nullopt, PageName{PAGE, true, "Hello world"}},
        {"-0 sorts before +0",
         [&](Objects& o) {
             empty_title(o);
             // 0.0f and -0.0f are equal under a plain <, so the expected "Third" needs an order
             // that looks at the sign as well.
             set_prop(o, OUTLINE, f32(OFFSET_Y, 0.0f));
             set_prop(o, OUTLINE_B, f32(OFFSET_Y, -0.0f));
         },
         std::nullopt, PageName{PAGE, true, "Third"}},
        {"no text at all",
         [&](Objects& o) {
             empty_title(o);
             for (const auto& id : {T1, T2, T3}) {
                 set_prop(o, id, doc::text(TEXT_UNICODE, ""));
                 drop_prop(o, id, RUN_INDEX);
                 drop_prop(o, id, RUN_FORMATTING);
             }
         },
         std::nullopt, PageName{PAGE, true, ""}},
        {"a marked text no element lists is no candidate",
         [&](Objects& o) {
             // LOOSE is listed by the manifest beside the page but is no element's child. Were it
             // counted as a title text there would be two, and the call would be refused as in the
             // next test.
             set_prop(o, MANIFEST, doc::refs(CONTENTS, {PAGE, LOOSE}));
             o.insert_or_assign(LOOSE, doc::Object{LOOSE,
                                                   RICH_TEXT_NODE,
                                                   {doc::text(TEXT_UNICODE, "Loose"),
                                                    doc::boolean(TITLE_TEXT, true)}});
         },
         Replacement{TITLE_TEXT_ID, "Kept"}, PageName{PAGE, false, "Kept"}},
    };
    for (const auto& c : cases) {
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr) << c.name;
        auto name = o.view->title({}, c.replacement);
        ASSERT_TRUE(name.has_value()) << c.name << ": " << name.error();
        EXPECT_EQ(*name, c.expected) << c.name;
    }
}

TEST(PageTitle, TwoTitleTextsAreRefused) {
    // T2 becomes a second marked text beside TITLE_TEXT_ID. Neither is preferred: the call is
    // refused rather than taking the first one found.
    Opened o(page_section(
        [](Objects& objects) { set_prop(objects, T2, doc::boolean(TITLE_TEXT, true)); }));
    ASSERT_NE(o.view, nullptr);
    EXPECT_EQ(o.view->title({}, std::nullopt).error(),
              (Error{EditKind::TitleNeedsOneTitleText, 0}));
}

TEST(PageTitle, UpdateTitleRefreshesBothCachesAfterAStructuralEdit) {
    const create::EditTime clock(EDIT_FILETIME);
    // Either metadata type must serve: the one given here becomes the type of META, whose cached
    // title has to be refreshed in both cases.
    for (const std::uint32_t jcid : {PAGE_METADATA, CONFLICT_METADATA}) {
        Opened o(page_section(
            [](Objects& objects) { set_prop(objects, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, "")); },
            jcid));
        ASSERT_NE(o.view, nullptr);
        // The first outline's children swapped: "Second" is read first now.
        auto outline = write::PropertyObject::from_object(o.view->revision.objects.at(OUTLINE));
        auto page = write::PropertyObject::from_object(o.view->revision.objects.at(PAGE));
        ASSERT_TRUE(outline && page);
        // The compact form of a child's reference, a 32-bit value. Only the order of the children
        // changes, so the same two values can be written back.
        const auto p1 = outline->reference(P1);
        const auto p2 = outline->reference(P2);
        ASSERT_TRUE(p1 && p2);
        std::vector<std::uint8_t> swapped;
        // Lowest byte first, four bytes a child: a compact value of 0x0102 becomes 02 01 00 00.
        for (const std::uint32_t compact : {*p2, *p1}) {
            for (int b = 0; b < 4; ++b)
                swapped.push_back(static_cast<std::uint8_t>(compact >> (8 * b)));
        }
        ASSERT_TRUE(outline->set({{CHILDREN, swapped}}).has_value());
        ChangeSet changes;
        changes.emplace(OUTLINE, std::move(*outline));
        changes.emplace(PAGE, std::move(*page));
        // The cloned document still has the old order, so "Second" can come only from the outline
        // held in `changes`.
        ASSERT_TRUE(update_title(*o.view, o.view->document.clone(), changes).has_value());
        EXPECT_TRUE(changes.contains(META));
        o.apply(std::move(changes));
        EXPECT_EQ(o.cached_title(), "Second") << jcid;
        EXPECT_EQ(o.cached_title_from_page(), "Second") << jcid;
    }

    // With a title line of its own nothing changes.
    Opened own(page_section());
    ASSERT_NE(own.view, nullptr);
    auto page = write::PropertyObject::from_object(own.view->revision.objects.at(PAGE));
    ASSERT_TRUE(page.has_value());
    ChangeSet changes;
    // A clone goes in so that `page` stays as it was for the comparison at the end, which shows
    // that PAGE is not altered and META is not added.
    changes.emplace(PAGE, page->clone());
    ASSERT_TRUE(update_title(*own.view, own.view->document.clone(), changes).has_value());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.at(PAGE), *page);
}

// META is given a section's metadata type, so the page's cached title has no object to go to. The
// title line is emptied so that a new title has to be written at all.
TEST(PageTitle, UpdateTitleNeedsPageMetadata) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section(
        [](Objects& objects) { set_prop(objects, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, "")); },
        SECTION_METADATA));
    ASSERT_NE(o.view, nullptr);
    auto page = write::PropertyObject::from_object(o.view->revision.objects.at(PAGE));
    ASSERT_TRUE(page.has_value());
    ChangeSet changes;
    changes.emplace(PAGE, std::move(*page));
    EXPECT_EQ(update_title(*o.view, o.view->document.clone(), changes).error(),
              (Error{EditKind::PageTitleMetadataUnavailable, 0}));
    // The refusal adds nothing to the change set: PAGE is still its one entry.
    EXPECT_EQ(changes.size(), 1u);
}

// ---- the gate ----

TEST(CheckEditable, RefusesContentOffThePageOrMarkedReadOnly) {
    struct Case {
        const char* name;
        std::function<void(Objects&)> change;
        ExGuid target;
        std::optional<ErrorKind> expected;
    };
    // A read-only mark reaches down from an ancestor, so P1 closes T1 and PAGE closes T3, but not
    // sideways: a mark on P2 leaves T1 open. A mark stored as false counts as no mark. STYLE_A and
    // META are in the revision but stand under no page, which is a different error.
    const Case cases[] = {
        {"ordinary text", {}, T1, std::nullopt},
        {"the page itself", {}, PAGE, std::nullopt},
        {"an object under no page", {}, STYLE_A, EditKind::SelectContentOnAnEditablePage},
        {"the metadata", {}, META, EditKind::SelectContentOnAnEditablePage},
        {"the text marked", [](Objects& o) { set_prop(o, T1, doc::boolean(IS_READ_ONLY, true)); },
         T1, EditKind::PageContentIsReadOnly},
        {"a paragraph marked",
         [](Objects& o) { set_prop(o, P1, doc::boolean(IS_READ_ONLY, true)); }, T1,
         EditKind::PageContentIsReadOnly},
        {"the page marked", [](Objects& o) { set_prop(o, PAGE, doc::boolean(IS_READ_ONLY, true)); },
         T3, EditKind::PageContentIsReadOnly},
        {"marked false", [](Objects& o) { set_prop(o, P1, doc::boolean(IS_READ_ONLY, false)); }, T1,
         std::nullopt},
        {"a sibling marked", [](Objects& o) { set_prop(o, P2, doc::boolean(IS_READ_ONLY, true)); },
         T1, std::nullopt},
    };
    for (const auto& c : cases) {
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr) << c.name;
        const auto& v = *o.view;
        // Two routes to one answer: check_editable is given the parents and pages the view already
        // has, while editable_parents finds the parents itself from PAGE. On success it returns
        // the whole page's parents, not only the chain above the target.
        auto checked = check_editable(v.document.elements, v.parents, v.pages, c.target);
        auto parents = editable_parents(v.document.elements, PAGE, c.target);
        if (!c.expected) {
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error();
            ASSERT_TRUE(parents.has_value()) << c.name;
            EXPECT_EQ(*parents, v.parents) << c.name;
        } else {
            EXPECT_EQ(checked, std::unexpected(Error{*c.expected, 0})) << c.name;
            EXPECT_EQ(parents.error(), (Error{*c.expected, 0})) << c.name;
        }
    }
}

// ---- rewrites ----

struct RewriteCase {
    const char* name;
    std::function<void(Objects&)> change;
    ExGuid target;
    // `start` and `end` count UTF-16 units, with the end left out: 0 to 5 of "Hello world" is
    // "Hello". Equal values insert `with`.
    std::uint32_t start;
    std::uint32_t end;
    std::string with;
    // Has to be true for the generated date and time texts and false for other text; a mismatch
    // either way is refused.
    bool title_field = false;
};

// A rewrite refused with `expected`.
struct RefusedRewrite {
    RewriteCase edit;
    ErrorKind expected;
};

// A failed ASSERT leaves only this helper: later cases in the span are not run, but the calling
// test goes on.
void expect_refused(std::span<const RefusedRewrite> cases) {
    for (const auto& c : cases) {
        Opened o(page_section(c.edit.change));
        ASSERT_NE(o.view, nullptr) << c.edit.name;
        auto changes = rewrite(*o.view, c.edit.target, c.edit.start, c.edit.end, c.edit.with,
                               c.edit.title_field);
        ASSERT_FALSE(changes.has_value()) << c.edit.name;
        EXPECT_EQ(changes.error(), (Error{c.expected, 0})) << c.edit.name;
    }
}

TEST(Rewrite, Refusals) {
    const create::EditTime clock(EDIT_FILETIME);
    // Four bytes in UTF-8 but two UTF-16 units, so between an "a" and a "b" its edges are offsets
    // 1 and 3, and 2 lies inside the pair.
    const std::string emoji = "\xF0\x9F\x98\x80";
    const auto text = [](const std::string& value) {
        return [value](Objects& o) { set_prop(o, T2, doc::text(TEXT_UNICODE, value)); };
    };
    // T1 holds 11 units. A start of 12 is reported as past the text, but an end of 12 gives the
    // same kind as an end inside a surrogate pair. The last two cases are refused for what
    // surrounds the text: emptying the title needs page metadata for the new name, and T2 has lost
    // the edit time that the rewrite would renew.
    const RefusedRewrite cases[] = {
        {{"not in the revision", {}, testing::exguid_of(99), 0, 0, "x"},
         EditKind::ObjectNotReachableInActiveRevision},
        {{"off the page", {}, STYLE_A, 0, 0, "x"}, EditKind::SelectContentOnAnEditablePage},
        {{"read-only paragraph",
          [](Objects& o) { set_prop(o, P1, doc::boolean(IS_READ_ONLY, true)); }, T1, 0, 0, "x"},
         EditKind::PageContentIsReadOnly},
        {{"not text", {}, P1, 0, 0, "x"}, ModelKind::SelectARichTextObject},
        {{"generated text as ordinary text", {}, DATE, 0, 0, "x"},
         EditKind::TitleFieldsAreGenerated},
        {{"ordinary text as a title field", {}, T1, 0, 0, "x", true},
         EditKind::SelectTheTitleDateOrTime},
        {{"end before start", {}, T1, 4, 2, "x"}, EditKind::EditRangeEndsBeforeItStarts},
        {{"start past the text", {}, T1, 12, 12, "x"}, EditKind::EditRangeExceedsTheText},
        {{"end past the text", {}, T1, 3, 12, "x"}, EditKind::EditRangeSplitsASurrogatePair},
        {{"inside a surrogate pair", text("a" + emoji + "b"), T2, 2, 2, "x"},
         EditKind::EditRangeSplitsASurrogatePair},
        {{"end inside a surrogate pair", text("a" + emoji + "b"), T2, 0, 2, "x"},
         EditKind::EditRangeSplitsASurrogatePair},
        {{"an embedded object",
          text("a\xEF\xBF\xBC"
               "b"),
          T2, 0, 1, "x"},
         EditKind::TextRunHoldsFieldOrEmbeddedData},
        {{"run data that holds something",
          [](Objects& o) {
              set_prop(o, T1, doc::sets(RUN_DATA, {{doc::u32(0x14001C3B, 1033)}, {}}));
          },
          T1, 0, 1, "x"},
         EditKind::TextRunHoldsFieldOrEmbeddedData},
        {{"a run-data object",
          [](Objects& o) { set_prop(o, T1, doc::refs(RUN_DATA_OBJECT, {STYLE_C})); }, T1, 0, 1,
          "x"},
         EditKind::TextObjectReadOnlyOrHasRunData},
        {{"a run-data object on a title field",
          [](Objects& o) { set_prop(o, DATE, doc::refs(RUN_DATA_OBJECT, {STYLE_C})); }, DATE, 0, 1,
          "x", true},
         EditKind::TextObjectReadOnlyOrHasRunData},
        {{"empty run data, a run removed",
          [](Objects& o) {
              // Empty sets do not bar an edit by themselves. Deleting 0 to 5 takes the whole first
              // run away, and its set with it, and that is what is refused.
              set_prop(o, T1, doc::sets(RUN_DATA, {{}, {}}));
          },
          T1, 0, 5, ""},
         EditKind::TextEditRemovesRunData},
        {{"an empty middle run would stay",
          [](Objects& o) {
              // Three runs: 0 to 5, 5 to 5 and 5 to 11. Typing at 0 would move their ends to 6, 6
              // and 12, and the middle run would still be empty.
              set_prop(o, T1, run_ends({5, 5}));
              set_prop(o, T1, doc::refs(RUN_FORMATTING, {STYLE_A, STYLE_B, STYLE_C}));
          },
          T1, 0, 0, "x"},
         EditKind::TextRunBoundsNotIncreasing},
        {{"empty title metadata", [](Objects& o) { o.at(META).jcid = SECTION_METADATA; },
          TITLE_TEXT_ID, 0, 4, ""},
         EditKind::PageTitleMetadataUnavailable},
        {{"no edit time", [](Objects& o) { drop_prop(o, T2, LAST_MODIFIED_TIME); }, T2, 0, 0, "x"},
         WriteKind::PropertyMissingOrDuplicated},
    };
    expect_refused(cases);
}

// `edit` rewritten and the changes applied, for `check` to read.
void rewritten(const RewriteCase& edit, const std::function<void(const Opened&)>& check) {
    Opened o(page_section(edit.change));
    ASSERT_NE(o.view, nullptr) << edit.name;
    auto changes = rewrite(*o.view, edit.target, edit.start, edit.end, edit.with, edit.title_field);
    ASSERT_TRUE(changes.has_value()) << edit.name << ": " << changes.error();
    o.apply(std::move(*changes));
    // A fatal failure inside apply ends only apply, so it has to be asked for here before `check`
    // reads the page. The answer covers the whole test: once one case has failed so, `check` no
    // longer runs for later ones.
    if (::testing::Test::HasFatalFailure()) return;
    check(o);
}

TEST(Rewrite, RewritesTextAndRuns) {
    const create::EditTime clock(EDIT_FILETIME);
    using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    using Formats = std::vector<std::optional<ExGuid>>;
    struct Case {
        RewriteCase edit;
        std::string text;
        Runs runs;
        Formats formats;
    };
    // T1 starts as two runs, 0 to 5 and 5 to 11. New text joins the run that holds its start:
    // replacing 3 to 7 with the four units "p, W" stretches the first run to 7 and leaves the
    // second 7 to 11. At a boundary an insertion goes to the later run, so a comma typed at 5
    // gives 5 to 12. Deleting everything keeps one empty run with the last run's style.
    const Case cases[] = {
        {{"typed at the end", {}, T1, 11, 11, "!"},
         "Hello world!",
         {{0, 5}, {5, 12}},
         {STYLE_A, STYLE_B}},
        {{"at a run boundary: the later run", {}, T1, 5, 5, ","},
         "Hello, world",
         {{0, 5}, {5, 12}},
         {STYLE_A, STYLE_B}},
        {{"across the runs", {}, T1, 3, 7, "p, W"},
         "Help, World",
         {{0, 7}, {7, 11}},
         {STYLE_A, STYLE_B}},
        {{"a whole first run deleted", {}, T1, 0, 5, ""}, " world", {{0, 6}}, {STYLE_B}},
        {{"everything deleted", {}, T1, 0, 11, ""}, "", {{0, 0}}, {STYLE_B}},
        // An emptied last run after text would stay unseen and give its format to a later
        // deletion of everything or to text typed at the end.
        {{"the last run emptied after text", {}, T1, 3, 11, "p"}, "Help", {{0, 4}}, {STYLE_A}},
        {{"the last run deleted whole", {}, T1, 5, 11, ""}, "Hello", {{0, 5}}, {STYLE_A}},
        {{"a whole middle run deleted",
          [](Objects& o) {
              // Runs of 0 to 5, 5 to 6 and 6 to 11. Deleting the space removes the whole middle
              // run with its STYLE_C, and the last run moves back to 5 to 10.
              set_prop(o, T1, run_ends({5, 6}));
              set_prop(o, T1, doc::refs(RUN_FORMATTING, {STYLE_A, STYLE_C, STYLE_B}));
          },
          T1, 5, 6, ""},
         "Helloworld",
         {{0, 5}, {5, 10}},
         {STYLE_A, STYLE_B}},
        {{"an empty first run ending at the start stays",
          [](Objects& o) {
              // The first run covers 0 to 0. By the boundary rule the typed character lands in the
              // run after it, and the empty run keeps its place and style, unlike the empty middle
              // run that is refused above.
              set_prop(o, T1, run_ends({0}));
              set_prop(o, T1, doc::refs(RUN_FORMATTING, {STYLE_A, STYLE_B}));
          },
          T1, 0, 0, ">"},
         ">Hello world",
         {{0, 0}, {0, 12}},
         {STYLE_A, STYLE_B}},
        {{"beside a character above U+FFFF",
          [](Objects& o) {
              // The emoji fills units 1 and 2, so "b" is the range 3 to 4, though in UTF-8 it
              // starts at byte 5.
              set_prop(o, T2,
                       doc::text(TEXT_UNICODE,
                                 "a\xF0\x9F\x98\x80"
                                 "b"));
          },
          T2, 3, 4, "c"},
         "a\xF0\x9F\x98\x80"
         "c",
         {{0, 4}},
         {std::nullopt}},
        {{"the date field", {}, DATE, 0, 6, "Tuesday", true}, "Tuesday", {{0, 7}}, {std::nullopt}},
    };
    for (const auto& c : cases)
        rewritten(c.edit, [&](const Opened& o) {
            EXPECT_EQ(o.text(c.edit.target), c.text) << c.edit.name;
            EXPECT_EQ(o.runs(c.edit.target), c.runs) << c.edit.name;
            EXPECT_EQ(o.formats(c.edit.target), c.formats) << c.edit.name;
            // 0 stands for a missing time, so an element without one fails the comparison instead
            // of being dereferenced.
            EXPECT_EQ(o.element(c.edit.target).modified.has_value()
                          ? *o.element(c.edit.target).modified
                          : 0u,
                      edit_time())
                << c.edit.name;
            EXPECT_EQ(o.cached_title(), "Trip") << c.edit.name;
        });
}

// Text typed at an in-line picture's edge goes into the plain run before it, or else into a run
// of its own: never into the picture's run, whose style marks an object and whose run data and
// run object stay with the picture.
TEST(Rewrite, TextTypedBesideAnInlineObjectStaysText) {
    const create::EditTime clock(EDIT_FILETIME);
    // U+FFFC, the object replacement character: three bytes in UTF-8 but one UTF-16 unit, so a
    // lone picture is the range 0 to 1.
    const std::string mark = "\xEF\xBF\xBC";
    // T2 holds `text`, the picture's run styled STYLE_C (an object), its data a picture's size.
    const auto picture = [mark](std::string text, std::vector<std::uint32_t> ends,
                                std::vector<ExGuid> styles) {
        return [=](Objects& o) {
            set_prop(o, STYLE_C, doc::boolean(property::TEXT_RUN_IS_EMBEDDED_OBJECT, true));
            set_prop(o, T2, doc::text(TEXT_UNICODE, text));
            // `ends` gives the inner bounds only: {1} for two runs, and nothing for a single run,
            // where the property is not set.
            if (!ends.empty()) set_prop(o, T2, run_ends(ends));
            set_prop(o, T2, doc::refs(RUN_FORMATTING, styles));
            // One run object a picture.
            std::vector<ExGuid> objects;
            // Run data has one set for each run, while run objects are one for each picture.
            // Styles of STYLE_A and STYLE_C give an empty set, then a filled one, and a single
            // object.
            std::vector<std::vector<doc::Prop>> data(styles.size());
            for (std::size_t k = 0; k < styles.size(); ++k) {
                if (styles[k] != STYLE_C) continue;
                data[k] = {doc::u32(0x1400349E, 96)};
                objects.push_back(STYLE_A);
            }
            set_prop(o, T2, doc::refs(RUN_DATA_OBJECT, objects));
            set_prop(o, T2, doc::sets(RUN_DATA, data));
        };
    };
    // Tells the loop below that the style's id cannot be known beforehand, so the style is checked
    // by its properties. In the test above an empty entry meant a run without a style.
    const std::optional<ExGuid> NEW;  // a style of the run's own
    struct Case {
        RewriteCase edit;
        std::string text;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        std::vector<std::optional<ExGuid>> formats;
    };
    // An insertion at a boundary does not go to the later run when that is a picture: with "a"
    // before a picture, an "x" typed at 1 stretches the first run to 0 to 2. A plain later run is
    // used as before. With no plain run on either side a new one is made, such as 1 to 2 between
    // two pictures.
    const Case cases[] = {
        {{"before a lone picture", picture(mark, {}, {STYLE_C}), T2, 0, 0, "x"},
         "x" + mark,
         {{0, 1}, {1, 2}},
         {NEW, STYLE_C}},
        {{"after a lone picture", picture(mark, {}, {STYLE_C}), T2, 1, 1, "xy"},
         mark + "xy",
         {{0, 1}, {1, 3}},
         {STYLE_C, NEW}},
        {{"before a picture after text", picture("a" + mark, {1}, {STYLE_A, STYLE_C}), T2, 1, 1,
          "x"},
         "ax" + mark,
         {{0, 2}, {2, 3}},
         {STYLE_A, STYLE_C}},
        {{"after a picture before text", picture(mark + "b", {1}, {STYLE_C, STYLE_B}), T2, 1, 1,
          "x"},
         mark + "xb",
         {{0, 1}, {1, 3}},
         {STYLE_C, STYLE_B}},
        {{"between two pictures", picture(mark + mark, {1}, {STYLE_C, STYLE_C}), T2, 1, 1, "x"},
         mark + "x" + mark,
         {{0, 1}, {1, 2}, {2, 3}},
         {STYLE_C, NEW, STYLE_C}},
        {{"text after the picture replaced", picture(mark + "bc", {1}, {STYLE_C, STYLE_B}), T2, 1,
          2, "x"},
         mark + "xc",
         {{0, 1}, {1, 3}},
         {STYLE_C, STYLE_B}},
    };
    for (const auto& c : cases)
        rewritten(c.edit, [&](const Opened& o) {
            EXPECT_EQ(o.text(T2), c.text) << c.edit.name;
            EXPECT_EQ(o.runs(T2), c.runs) << c.edit.name;
            const auto formats = o.formats(T2);
            ASSERT_EQ(formats.size(), c.formats.size()) << c.edit.name;
            const auto resolved = o.view->document.text_runs(T2);
            ASSERT_TRUE(resolved.has_value()) << c.edit.name;
            const auto& runs = o.element(T2).kind.get<Kind::RichText>()->runs;
            for (std::size_t k = 0; k < formats.size(); ++k) {
                // A picture's run must read as the mark alone. Typed text that slipped into it
                // would make this false while the style still marks an object, and the next check
                // would fail.
                const bool object = (*resolved)[k].text == mark;
                EXPECT_EQ((*resolved)[k].format.embedded_object.value_or(false), object)
                    << c.edit.name << ", run " << k;
                // The picture's data stays with it; typed text has none.
                ASSERT_TRUE(runs[k].extra_set.has_value()) << c.edit.name << ", run " << k;
                // `extra_set` is an index into the element's `extra`, so each run is followed to
                // its own set. A set that did not move along when a run was inserted would show
                // here.
                EXPECT_EQ(o.element(T2).extra[*runs[k].extra_set].empty(), !object)
                    << c.edit.name << ", run " << k;
                if (c.formats[k]) {
                    EXPECT_EQ(formats[k], c.formats[k]) << c.edit.name << ", run " << k;
                    continue;
                }
                // The run's own style is the picture's without the object mark.
                ASSERT_TRUE(formats[k].has_value()) << c.edit.name;
                EXPECT_NE(*formats[k], STYLE_C) << c.edit.name;
                EXPECT_TRUE(o.stores(*formats[k], STYLE_NAME)) << c.edit.name;
                EXPECT_FALSE(o.stores(*formats[k], property::TEXT_RUN_IS_EMBEDDED_OBJECT))
                    << c.edit.name;
            }
        });

    // What would break the picture is still refused.
    const RefusedRewrite refused[] = {
        {{"the picture replaced", picture(mark, {}, {STYLE_C}), T2, 0, 1, "x"},
         EditKind::TextRunHoldsFieldOrEmbeddedData},
        {{"an object character typed", picture(mark, {}, {STYLE_C}), T2, 1, 1, mark},
         EditKind::TextObjectReadOnlyOrHasRunData},
        {{"more run objects than pictures",
          [&](Objects& o) {
              // Has to run first, because it sets RUN_DATA_OBJECT itself; the next line then puts
              // two references over one picture.
              picture(mark, {}, {STYLE_C})(o);
              set_prop(o, T2, doc::refs(RUN_DATA_OBJECT, {STYLE_A, STYLE_B}));
          },
          T2, 1, 1, "x"},
         EditKind::TextObjectReadOnlyOrHasRunData},
    };
    expect_refused(refused);
}

TEST(Rewrite, StampsTheAncestorsThatKeepAnEditTime) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    auto changes = rewrite(*o.view, T1, 0, 0, "Oh, ", false);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    std::vector<ExGuid> edited;
    // Collected in the change set's own order, so the comparison also shows that nothing else was
    // touched, neither the outline nor META.
    for (const auto& [id, change] : *changes) edited.push_back(id);
    // The outline keeps no edit time; the page is stamped, its cached titles left alone.
    EXPECT_EQ(edited, (std::vector<ExGuid>{PAGE, P1, T1}));
    o.apply(std::move(*changes));
    for (const auto& id : {PAGE, P1, T1}) EXPECT_EQ(*o.element(id).modified, edit_time());
    EXPECT_EQ(*o.element(P2).modified, OLD_TIME);
    EXPECT_FALSE(o.element(OUTLINE).modified.has_value());
}

TEST(Rewrite, UnchangedTextChangesNothing) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    // Units 6 to 11 already read "world". The result is a success with no changes, so not even the
    // edit times are renewed.
    auto changes = rewrite(*o.view, T1, 6, 11, "world", false);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    EXPECT_TRUE(changes->empty());
}

TEST(Rewrite, KeepsTheStoredTextForm) {
    const create::EditTime clock(EDIT_FILETIME);
    const auto ascii = [](Objects& o) {
        // Leaves T2 with the one-byte text alone, so the rewrite has to settle which form can hold
        // the new characters.
        drop_prop(o, T2, TEXT_UNICODE);
        set_prop(o, T2, doc::bytes(TEXT_ASCII, {'S', 'e', 'c', 'o', 'n', 'd'}));
    };
    struct Case {
        const char* name;
        std::string with;
        bool unicode_added;
    };
    // U+00E9 fits in one byte, so the stored form is enough. U+20AC does not, so the UTF-16 text
    // is added; the one-byte property stays stored beside it, and the text read back has the new
    // character.
    for (const Case& c : {Case{"Latin-1 stays one byte a character", "\xC3\xA9", false},
                          Case{"above U+00FF adds the UTF-16 text", "\xE2\x82\xAC", true}}) {
        Opened o(page_section(ascii));
        ASSERT_NE(o.view, nullptr);
        auto changes = rewrite(*o.view, T2, 6, 6, c.with, false);
        ASSERT_TRUE(changes.has_value()) << c.name << ": " << changes.error();
        o.apply(std::move(*changes));
        EXPECT_EQ(o.text(T2), "Second" + c.with) << c.name;
        EXPECT_TRUE(o.stores(T2, TEXT_ASCII)) << c.name;
        EXPECT_EQ(o.stores(T2, TEXT_UNICODE), c.unicode_added) << c.name;
    }
}

TEST(Rewrite, KeepsTheCachedTitlesCurrent) {
    const create::EditTime clock(EDIT_FILETIME);
    struct Case {
        const char* name;
        std::function<void(Objects&)> change;
        // Only its target, range and text are read here; its name and change stay empty, since the
        // outer case has its own.
        RewriteCase edit;
        std::string cached;
        std::string from_page;
    };
    const auto empty_title = [](Objects& o) {
        set_prop(o, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, ""));
    };
    // Replacing 0 to 5 of T1 turns "Hello world" into "Goodbye world", which reaches the cached
    // titles only under an empty title line. The title cached from the page is empty whenever the
    // title line has text of its own.
    const Case cases[] = {
        {"the title retyped", {}, {"", {}, TITLE_TEXT_ID, 0, 4, "Holiday"}, "Holiday", ""},
        {"the title emptied", {}, {"", {}, TITLE_TEXT_ID, 0, 4, ""}, "Hello world", "Hello world"},
        {"the body under an empty title",
         empty_title,
         {"", {}, T1, 0, 5, "Goodbye"},
         "Goodbye world",
         "Goodbye world"},
        {"a body edit under an own title", {}, {"", {}, T1, 0, 5, "Goodbye"}, "Trip", ""},
    };
    for (const auto& c : cases) {
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr) << c.name;
        auto changes =
            rewrite(*o.view, c.edit.target, c.edit.start, c.edit.end, c.edit.with, false);
        ASSERT_TRUE(changes.has_value()) << c.name << ": " << changes.error();
        o.apply(std::move(*changes));
        EXPECT_EQ(o.cached_title(), c.cached) << c.name;
        EXPECT_EQ(o.cached_title_from_page(), c.from_page) << c.name;
        EXPECT_EQ(*o.element(PAGE).modified, edit_time()) << c.name;
        // Reads the title through the section as well, so that the page and the cached title must
        // agree after the edit.
        auto page = o.section->page(SPACE);
        ASSERT_TRUE(page.has_value()) << c.name << ": " << page.error();
        EXPECT_EQ(page->title, c.cached) << c.name;
    }
}

}  // namespace
}  // namespace onestore::edit
