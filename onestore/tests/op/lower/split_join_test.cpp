// Split and join detection: a stored paragraph cut in two, two neighbours merged into one.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/tests/op/lower/lowered.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// U+1F600, two UTF-16 code units.
const std::string GRIN = "\xF0\x9F\x98\x80";

document::Format english(document::Format format = {}) {
    format.language = model::DEFAULT_LANGUAGE;
    return format;
}

Page page_with(std::vector<PageParagraph> paragraphs) {
    return page_of({outline(1, std::move(paragraphs))});
}

// The operations split and join detection emits alone.
std::vector<std::string> detected(const Page& before, const Page& after) {
    const auto before_view = View::make(before, false).value();
    const auto after_view = View::make(after, false).value();
    Lowering lowering{before, {}, {}};
    const auto found = lowering.split_and_join(before_view, after_view);
    EXPECT_TRUE(found) << (found ? "" : found.error().to_string());
    std::vector<std::string> names;
    for (const auto& op : lowering.ops) names.emplace_back(op.name());
    return names;
}

TEST(OpLowerSplitJoin, AParagraphCutInTwoIsOneSplit) {
    // The editor's own cut of abcdef after abc: the model's meaning of a split.
    const Page before = page_with({text_paragraph(2, plain("abcdef", english()))});
    Page after = before;
    ASSERT_EQ(applied(after, PageOp::Split{text_id(2), 3, id(3), text_id(3), {}}), "");
    EXPECT_EQ(testing::lowered(before, after, "abcdef"),
              (std::vector<PageOp>{PageOp{PageOp::Split{text_id(2), 3, id(3), text_id(3), {}}}}));
}

// A cut at the very end reads as an insertion, but where an insertion would give the new text
// a language it lacks: only the cut leaves it without.
TEST(OpLowerSplitJoin, ACutAtTheEndIsASplitWhereAnInsertionWouldChangeTheNewText) {
    const struct {
        const char* name;
        page::text::Paragraph text;
        std::vector<std::string> lowered;
    } cases[] = {
        {"English text", plain("ab", english()), {"Insert"}},
        {"text without a language", plain("ab", {}), {"Split"}},
        {"an empty text without a language", plain("", {}), {"Split"}},
    };
    for (const auto& c : cases) {
        Page before = page_with({text_paragraph(2, c.text)});
        model::retitle(before, std::nullopt);
        const auto end = static_cast<std::uint32_t>(page::text::utf16_length(c.text.text));
        Page after = before;
        ASSERT_EQ(applied(after, PageOp::Split{text_id(2), end, id(3), text_id(3), {}}), "")
            << c.name;
        std::vector<std::string> names;
        for (const auto& op : testing::lowered(before, after, c.name)) names.emplace_back(op.name());
        EXPECT_EQ(names, c.lowered) << c.name;
    }
}

TEST(OpLowerSplitJoin, TwoNeighboursMergedAreOneJoin) {
    const Page before = page_with(
        {text_paragraph(2, plain("ab", english())), text_paragraph(3, plain("cd", english()))});
    Page after = before;
    ASSERT_EQ(applied(after, PageOp::Join{text_id(2), text_id(3)}), "");
    EXPECT_EQ(testing::lowered(before, after, "ab+cd"),
              (std::vector<PageOp>{PageOp{PageOp::Join{text_id(2), text_id(3)}}}));
    // An empty left paragraph keeps the right text object, which the after page must carry.
    const Page empty_left = page_with(
        {text_paragraph(2, plain("", english())), text_paragraph(3, plain("cd", english()))});
    Page merged = empty_left;
    ASSERT_EQ(applied(merged, PageOp::Join{text_id(2), text_id(3)}), "");
    EXPECT_EQ(testing::lowered(empty_left, merged, "empty+cd"),
              (std::vector<PageOp>{PageOp{PageOp::Join{text_id(2), text_id(3)}}}));
}

// Typing into a joined paragraph after the join: the right text keeps formatting typed text
// could not take (here no language beside an English left), so only the join and the typing
// restate it.
TEST(OpLowerSplitJoin, AJoinTypedIntoAfterwardsIsStillAJoin) {
    const Page before = [] {
        Page p = page_with(
            {text_paragraph(2, plain("ab", english())), text_paragraph(3, plain("cd", {}))});
        model::retitle(p, std::nullopt);
        return p;
    }();
    const struct {
        const char* name;
        PageOp::Value then;
        std::vector<std::string> lowered;
    } cases[] = {
        {"typed at the end", PageOp::Text{text_id(2), {4, 4}, "x"}, {"Join", "Text"}},
        {"typed over the seam", PageOp::Text{text_id(2), {1, 3}, "y"}, {"Join", "Text"}},
    };
    for (const auto& c : cases) {
        Page after = before;
        ASSERT_EQ(applied(after, PageOp::Join{text_id(2), text_id(3)}), "") << c.name;
        ASSERT_EQ(applied(after, c.then), "") << c.name;
        std::vector<std::string> names;
        for (const auto& op : testing::lowered(before, after, c.name)) names.emplace_back(op.name());
        EXPECT_EQ(names, c.lowered) << c.name;
    }
}

// A left text emptied and then joined takes the right one's text object, wherever the right
// paragraph stood; a cut at the very start joined back leaves the left with the new text's
// identity. Each differences to operations that give the page exactly.
TEST(OpLowerSplitJoin, AJoinOntoAnEmptiedTextIsSentWhereverTheRightParagraphStood) {
    const auto empty = [] { return plain("", english()); };
    const struct {
        const char* name;
        Page before;
        std::vector<PageOp> ops;
        std::vector<std::string> lowered;
    } cases[] = {
        {"cut at the start and joined back",
         page_with({text_paragraph(2, plain("ab", english()))}),
         {PageOp{PageOp::Split{text_id(2), 0, id(5), text_id(5), {}}},
          PageOp{PageOp::Join{text_id(2), text_id(5)}}},
         {"Split", "Join"}},
        {"cut at the start above a child, joined back and typed",
         page_with({text_paragraph(2, plain("ab", english())),
                    text_paragraph(3, plain("c", english()), 2, 2)}),
         {PageOp{PageOp::Split{text_id(2), 0, id(5), text_id(5), {}}},
          PageOp{PageOp::Join{text_id(2), text_id(5)}},
          PageOp{PageOp::Text{text_id(5), {2, 2}, "x"}}},
         {"Split", "Join", "Text"}},
        {"a paragraph between deleted",
         page_with({text_paragraph(2, empty()), text_paragraph(3, plain("x", english())),
                    text_paragraph(4, plain("cd", english()))}),
         {PageOp{PageOp::Delete{id(3)}}, PageOp{PageOp::Join{text_id(2), text_id(4)}}},
         {"Join", "Delete"}},
        {"the left nested, the right not",
         page_with({text_paragraph(2, plain("x", english())),
                    text_paragraph(3, empty(), 2, 2), text_paragraph(4, plain("cd", english()))}),
         {PageOp{PageOp::Join{text_id(3), text_id(4)}}},
         {"Join"}},
        {"the left typed over first",
         page_with({text_paragraph(2, plain("ab", english())), text_paragraph(3, plain("x", english())),
                    text_paragraph(4, plain("cd", english()))}),
         {PageOp{PageOp::Text{text_id(2), {0, 2}, ""}}, PageOp{PageOp::Delete{id(3)}},
          PageOp{PageOp::Join{text_id(2), text_id(4)}}},
         {"Text", "Join", "Delete"}},
        {"the right moved in from another outline",
         page_of({outline(1, {text_paragraph(2, empty())}),
                  outline(6, {text_paragraph(4, plain("cd", english())),
                              text_paragraph(7, plain("z", english()))})}),
         {PageOp{PageOp::Move{id(4), id(1), std::nullopt}},
          PageOp{PageOp::Join{text_id(2), text_id(4)}}},
         {"Move", "Join"}},
    };
    for (const auto& c : cases) {
        Page before = c.before;
        model::retitle(before, std::nullopt);
        Page after = before;
        for (const auto& op : c.ops) ASSERT_EQ(applied(after, op.value), "") << c.name;
        std::vector<std::string> names;
        for (const auto& op : testing::lowered(before, after, c.name)) names.emplace_back(op.name());
        EXPECT_EQ(names, c.lowered) << c.name;
    }
}

// A join takes the left paragraph's formatting over the right one's characters, but for their
// reading order, and formats them by the styles both paragraphs hold at that moment: a left
// paragraph formatted or restyled first, and a right one unstyled first, come back as those
// operations and the join, however the joined text's spans then mix.
TEST(OpLowerSplitJoin, ParagraphsFormattedOrRestyledBeforeTheJoinAreSentFirst) {
    const auto h1 = style("h1", bold());
    document::Format large;
    large.font_size = 20.0F;
    const auto h2 = style("h2", large);
    // Paragraphs 2 and 3, plain or both in the style h1 (9); h2 (8) is defined too.
    const auto make = [&](bool styled) {
        Page p = page_with(
            {text_paragraph(2, plain("ab", english())), text_paragraph(3, plain("cd", english()))});
        if (styled) {
            EXPECT_EQ(applied(p, PageOp::Style{id(2), id(9), h1}), "");
            EXPECT_EQ(applied(p, PageOp::Style{id(3), id(9), h1}), "");
            p.definitions.insert_or_assign(id(8), h2);
        }
        model::retitle(p, std::nullopt);
        return p;
    };
    const PageOp join{PageOp::Join{text_id(2), text_id(3)}};
    const PageOp rtl{PageOp::Paragraph{id(2), {}, true, {}, {}, {}, {}}};
    const PageOp unstyle_left{PageOp::Unstyle{id(2)}};
    const PageOp unstyle_right{PageOp::Unstyle{id(3)}};
    const struct {
        const char* name;
        bool styled;
        std::vector<PageOp> steps;
        std::vector<PageOp> sent;
    } cases[] = {
        {"made right to left", false, {rtl, join}, {rtl, join}},
        {"spaced", false,
         {PageOp{PageOp::Paragraph{id(2), {}, {}, 6.0F, {}, {}, {}}}, join},
         {PageOp{PageOp::Paragraph{id(2), {}, {}, 6.0F, {}, {}, {}}}, join}},
        {"centred and right to left", false,
         {PageOp{PageOp::Paragraph{id(2), std::uint8_t{1}, true, {}, {}, {}, {}}}, join},
         {PageOp{PageOp::Paragraph{id(2), std::uint8_t{1}, true, {}, {}, {}, {}}}, join}},
        {"both unstyled", true, {unstyle_left, unstyle_right, join},
         {unstyle_left, unstyle_right, join}},
        {"the left made right to left and unstyled, the right unstyled", true,
         {rtl, unstyle_left, unstyle_right, join}, {unstyle_left, unstyle_right, rtl, join}},
        {"the left given another style", true, {PageOp{PageOp::Style{id(2), id(8), h2}}, join},
         {PageOp{PageOp::Style{id(2), id(8), h2}}, join}},
        {"the right unstyled", true, {unstyle_right, join}, {unstyle_right, join}},
    };
    for (const auto& c : cases) {
        const Page before = make(c.styled);
        Page after = before;
        for (const auto& step : c.steps) ASSERT_EQ(applied(after, step.value), "") << c.name;
        EXPECT_EQ(testing::lowered(before, after, c.name), c.sent) << c.name;
    }
}

TEST(OpLowerSplitJoin, CutsThatMustStayWholeAreNoSplit) {
    document::Format link = english();
    link.hyperlink = true;
    // Neighbouring links stay apart only with formats of their own.
    document::Format other_link = link;
    other_link.underline = true;
    document::Format math = english();
    math.math = true;
    const struct {
        const char* name;
        page::text::Paragraph before;
        page::text::Paragraph left;
        page::text::Paragraph right;
        bool styled;
        std::vector<std::string> ops;
    } cases[] = {
        {"abcdef",
         plain("abcdef", english()),
         plain("abc", english()),
         plain("def", english()),
         false,
         {"Split"}},
        // At the very end only a styled new paragraph is a cut.
        {"end, no style",
         plain("abc", english()),
         plain("abc", english()),
         plain("", english()),
         false,
         {}},
        {"end, styled",
         plain("abc", english()),
         plain("abc", english()),
         plain("", english()),
         true,
         {"Split"}},
        {"inside a link", plain("abcd", link), plain("ab", link), plain("cd", link), false, {}},
        // Between two links, the second opening its field code, the cut is free.
        {"between links",
         rich({{"ab", link},
               {"\xEF\xB7\x9F"
                "cd",
                other_link}}),
         plain("ab", link),
         plain("\xEF\xB7\x9F"
               "cd",
               other_link),
         false,
         {"Split"}},
        {"object mark",
         plain("a\xEF\xBF\xBC"
               "b",
               english()),
         plain("a", english()),
         plain("\xEF\xBF\xBC"
               "b",
               english()),
         false,
         {}},
        {"equation",
         rich({{"ab", english()}, {"cd", math}}),
         plain("ab", english()),
         plain("cd", math),
         false,
         {}},
        {"other text",
         plain("abcdef", english()),
         plain("abc", english()),
         plain("xyz", english()),
         false,
         {}},
    };
    for (const auto& c : cases) {
        auto stored = text_paragraph(2, c.before);
        auto fresh = text_paragraph(3, c.right);
        if (c.styled) {
            stored.style = id(30);
            fresh.style = id(30);
        }
        auto kept = stored;
        kept.content.get<page::TextObject>().text = c.left;
        Page before = page_with({stored});
        Page after = page_with({kept, fresh});
        before.definitions.emplace(id(30), style("Heading 1", bold()));
        after.definitions = before.definitions;
        EXPECT_EQ(detected(before, after), c.ops) << c.name;
    }
}

TEST(OpLowerSplitJoin, TitlesAreNeverSplitOrJoined) {
    const auto titled = [](std::vector<PageParagraph> paragraphs) {
        return page_of({title(1, {outline_of(2, std::move(paragraphs))}),
                        outline(10, {text_paragraph(11, "body")})});
    };
    EXPECT_EQ(detected(titled({text_paragraph(3, plain("abcdef", english()))}),
                       titled({text_paragraph(3, plain("abc", english())),
                               text_paragraph(4, plain("def", english()))})),
              std::vector<std::string>{});
    EXPECT_EQ(detected(titled({text_paragraph(3, plain("ab", english())),
                               text_paragraph(4, plain("cd", english()))}),
                       titled({text_paragraph(3, plain("abcd", english()))})),
              std::vector<std::string>{});
}

TEST(OpLowerSplitJoin, DividesLinkAsksAboutTheSpanAtTheCut) {
    document::Format link;
    link.hyperlink = true;
    const auto text = rich({{"a" + GRIN + "b", {}}});
    EXPECT_EQ(divides_link(text, 2).error().to_string(),
              "Text range is outside the paragraph or splits a surrogate pair");
    EXPECT_EQ(divides_link(text, 9).error().to_string(),
              "Text range is outside the paragraph or splits a surrogate pair");
    EXPECT_FALSE(divides_link(text, 3).value());
    document::Format other_link = link;
    other_link.underline = true;
    // Links ab and cd meet at 2; cd meets a link opening its field code at 4; f is plain.
    const auto linked = rich({{"ab", link},
                              {"cd", other_link},
                              {"\xEF\xB7\x9F"
                               "e",
                               link},
                              {"f", {}}});
    const struct {
        std::uint32_t at;
        bool divides;
    } cases[] = {{0, false}, {1, true}, {2, true}, {4, false}, {5, true}, {6, false}, {7, false}};
    for (const auto& c : cases) EXPECT_EQ(divides_link(linked, c.at).value(), c.divides) << c.at;
}

}  // namespace
}  // namespace onestore::op::lower
