// Text, format, link, equation and date operations on the page model.

#include <gtest/gtest.h>

#include <tuple>

#include "onestore/op/model/text.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;
using formatting::TextAttribute;

// U+1F600, two UTF-16 code units.
const std::string GRIN = "\xF0\x9F\x98\x80";
// Exercises edits of a paragraph's text at two levels: replace_text and format_text called
// directly on a text, which return a new text or an error, and operations run on a whole page
// through applied, which changes that page and returns a sentence, empty on success. The page
// tests add what a lone text cannot show: the paragraph's style, the page title, handwritten words
// and date fields. Edit ranges count UTF-16 code units, whereas a span's end is an offset into the
// UTF-8 string. Failed operations built from several steps are also checked for what they leave
// behind.
const std::string FIELD = "\xEF\xB7\x9F";

// "abcd": "ab" bold, "cd" plain.
page::text::Paragraph abcd() {
    return rich({{"ab", bold()}, {"cd", {}}});
}

// The spans as (text, bold) pairs.
std::vector<std::pair<std::string, bool>> shape(const page::text::Paragraph& text) {
    std::vector<std::pair<std::string, bool>> out;
    // A span stores just its end, so the start is carried over from the span before; the ends must
    // rise in order for the pieces to be right.
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        out.emplace_back(text.text.substr(from, span.end - from), span.format->bold == true);
        from = span.end;
    }
    return out;
}

TEST(OpModelText, ReplacementTakesTheFormatOfWhatItReplacesOrFollows) {
    using Shape = std::vector<std::pair<std::string, bool>>;
    const struct {
        // Offsets in "abcd". At 2 the bold span ends and the plain one begins, and X joins the
        // plain one; at 4 no span begins, so X goes into the last. Replacing 0..2 removes the bold
        // span's whole text, yet Y is still bold. Deleting 1..3 trims both spans and leaves each
        // its format.
        std::uint32_t start, end;
        const char* with;
        Shape expected;
    } cases[] = {
        {2, 2, "X", {{"ab", true}, {"Xcd", false}}},
        {4, 4, "X", {{"ab", true}, {"cdX", false}}},
        {0, 2, "Y", {{"Y", true}, {"cd", false}}},
        {1, 3, "", {{"a", true}, {"d", false}}},
        // The whole text deleted keeps the last span's format on the empty text.
        {0, 4, "", {{"", false}}},
    };
    for (const auto& c : cases) {
        const auto result = replace_text(abcd(), c.start, c.end, c.with);
        ASSERT_TRUE(result.has_value()) << c.start << ".." << c.end;
        EXPECT_EQ(shape(*result), c.expected) << c.start << ".." << c.end << " " << c.with;
    }
    // An empty text takes the format of its only span.
    const auto typed = replace_text(plain("", bold()), 0, 0, "abc");
    EXPECT_EQ(shape(*typed), (Shape{{"abc", true}}));
}

// Text typed at an in-line picture's edge goes into the plain span before it, or else into a span
// of its own with the picture's format but no object flag, as the store writes it.
TEST(OpModelText, TextTypedBesideAnInlineObjectIsNeverPartOfIt) {
    const std::string mark = "\xEF\xBF\xBC";
    // The picture is bold and the neighbouring text is not, so the bold column shows where the
    // typed x got its format from, and the object column shows that it did not take the picture's
    // flag.
    document::Format object = bold();
    object.embedded_object = true;
    document::Format italic;
    italic.italic = true;
    // (text, bold, object) per span.
    using Shape = std::vector<std::tuple<std::string, bool, bool>>;
    const auto shape_of = [](const page::text::Paragraph& text) {
        Shape out;
        std::uint64_t from = 0;
        for (const auto& span : text.spans) {
            out.emplace_back(text.text.substr(from, span.end - from), span.format->bold == true,
                             span.format->embedded_object.value_or(false));
            from = span.end;
        }
        return out;
    };
    const struct {
        const char* name;
        page::text::Paragraph text;
        // In UTF-16 code units: the object character is one unit though three bytes long, so 1 is
        // the position right after a leading picture.
        std::uint32_t at;
        Shape expected;
    } cases[] = {
        {"before a lone picture", rich({{mark, object}}), 0,
         {{"x", true, false}, {mark, true, true}}},
        {"after a lone picture", rich({{mark, object}}), 1,
         {{mark, true, true}, {"x", true, false}}},
        {"before a picture after text", rich({{"a", italic}, {mark, object}}), 1,
         {{"ax", false, false}, {mark, true, true}}},
        {"after a picture before text", rich({{mark, object}, {"b", italic}}), 1,
         {{mark, true, true}, {"xb", false, false}}},
        {"between two pictures", rich({{mark, object}, {mark, object}}), 1,
         {{mark, true, true}, {"x", true, false}, {mark, true, true}}},
    };
    for (const auto& c : cases) {
        const auto result = replace_text(c.text, c.at, c.at, "x");
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(shape_of(*result), c.expected) << c.name;
    }
}

// The handwritten words stored inline in a text stand one for each object character: a text
// operation takes away the words whose characters it replaces and keeps the others in order;
// text typed with an object character of its own leaves the words unmatched, so none is kept;
// an equation replaces every one.
TEST(OpModelText, HandwrittenWordsGoWithTheirObjectCharacters) {
    const std::string mark = "\xEF\xBF\xBC";
    document::Format object;
    object.embedded_object = true;
    // "a✍b✍c": words 1 and 2 at code units 1 and 3.
    const auto word = [](std::uint8_t n) {
        page::InlineInk ink;
        // The single byte n is the word's mark of identity; the words helper below reads it back
        // to see which words survived.
        ink.data = {page::StoredProperty{0x1400349E, {n}}};
        return ink;
    };
    const auto inked = [&] {
        auto p = text_paragraph(
            2, rich({{"a", {}}, {mark, object}, {"b", {}}, {mark, object}, {"c", {}}}));
        // The words stand in the order of the object characters they belong to, so there must be
        // as many of them as there are object characters in the text: two here.
        p.content.get_if<page::TextObject>()->inline_ink = {word(1), word(2)};
        return page_of({outline(1, {p})});
    };
    const auto words = [](const Page& page) {
        std::vector<std::uint8_t> out;
        const auto& p = std::get<page::Outline>(page.objects.front().value).paragraphs.front();
        for (const auto& ink : p.content.get_if<page::TextObject>()->inline_ink) {
            out.push_back(ink.data.front().value.front());
        }
        return out;
    };
    const struct {
        const char* name;
        // The text has five code units, with object characters at 1 and 3. Range 0..2 takes in the
        // first and leaves word 2; 3..4 is exactly the second and leaves word 1; 1..4 covers both.
        // 2..2 and 4..5 touch neither.
        PageOp::Value op;
        std::vector<std::uint8_t> kept;
    } cases[] = {
        {"typing beside them", PageOp::Text{text_id(2), {2, 2}, "x"}, {1, 2}},
        {"replacing plain text", PageOp::Text{text_id(2), {4, 5}, "yz"}, {1, 2}},
        {"the first character replaced", PageOp::Text{text_id(2), {0, 2}, "x"}, {2}},
        {"the second character deleted", PageOp::Text{text_id(2), {3, 4}, ""}, {1}},
        {"both characters replaced", PageOp::Text{text_id(2), {1, 4}, "x"}, {}},
        {"an equation", PageOp::Equation{text_id(2), plain("x")}, {}},
    };
    // An object character typed stands for no object: no word can come with it.
    {
        Page page = inked();
        EXPECT_EQ(applied(page, PageOp::Text{text_id(2), {0, 0}, mark}),
                  "Use ordinary paragraph text");
    }
    for (const auto& c : cases) {
        Page page = inked();
        ASSERT_EQ(applied(page, c.op), "") << c.name;
        EXPECT_EQ(words(page), c.kept) << c.name;
    }
    // Formatting keeps every word with its character.
    Page page = inked();
    ASSERT_EQ(applied(page, PageOp::Format{text_id(2),
                                           {0, 5},
                                           {TextAttribute{TextAttribute::Bold{true}}},
                                           {}}),
              "");
    EXPECT_EQ(words(page), (std::vector<std::uint8_t>{1, 2}));
}

TEST(OpModelText, RangesAreCheckedInUtf16CodeUnits) {
    const auto text = plain(GRIN);
    const struct {
        // A reversed range and an end past the text share one sentence, and a position inside the
        // pair has another. format_text words a too large end differently, as its own test shows.
        std::uint32_t start, end;
        const char* sentence;
    } cases[] = {
        {1, 1, "Text range is outside the paragraph or splits a surrogate pair"},
        {0, 1, "Text range is outside the paragraph or splits a surrogate pair"},
        {0, 3, "The edit range exceeds the text"},
        {2, 1, "The edit range exceeds the text"},
        {0, 2, ""},
    };
    for (const auto& c : cases) {
        const auto result = replace_text(text, c.start, c.end, "x");
        EXPECT_EQ(result ? std::string{} : std::string{result.error().message()}, c.sentence)
            << c.start << ".." << c.end;
    }
    EXPECT_EQ(replace_text(text, 0, 2, "x")->text, "x");
}

TEST(OpModelText, ATextOperationRetitlesEvenWhenItChangesNothing) {
    Page page = page_of({title(1, {outline_of(2, {text_paragraph(3, "Hello")})}),
                         outline(4, {text_paragraph(5, "body")})});
    page.title = "stale";
    // Unchanged text: the page keeps a plain copy, and the title follows its paragraph.
    EXPECT_EQ(applied(page, PageOp::Text{text_id(3), {0, 5}, "Hello"}), "");
    EXPECT_EQ(page.title, "Hello");
    EXPECT_EQ(applied(page, PageOp::Text{text_id(3), {5, 5}, "!"}), "");
    EXPECT_EQ(page.title, "Hello!");
    // The operation looks for a text object's identity; the paragraph's own, id(3), is not
    // accepted in its place.
    EXPECT_EQ(applied(page, PageOp::Text{id(3), {0, 0}, "x"}), "Text is not on the page");
}

TEST(OpModelText, FormatRangesAndTheEmptyText) {
    const std::vector<TextAttribute> set{TextAttribute{TextAttribute::Italic{true}}};
    const struct {
        page::text::Paragraph text;
        // For an empty text the range is not checked at all, so 7..9 passes. In the emoji text
        // followed by "a" the length is 3 and the end is fine, but start 1 splits the pair.
        std::uint32_t start, end;
        const char* sentence;
    } cases[] = {
        {plain(""), 7, 9, ""},
        {abcd(), 3, 1, "The edit range exceeds the text"},
        {abcd(), 0, 99, "Text range is outside the paragraph or splits a surrogate pair"},
        {plain(GRIN + "a"), 1, 3, "Text range is outside the paragraph or splits a surrogate pair"},
        {abcd(), 1, 3, ""},
    };
    for (const auto& c : cases) {
        const auto result = format_text(c.text, c.start, c.end, set, {}, {});
        EXPECT_EQ(result ? std::string{} : std::string{result.error().message()}, c.sentence)
            << c.text.text << " " << c.start << ".." << c.end;
    }
    // The empty text's one span is reformatted whatever the range.
    EXPECT_EQ(format_text(plain(""), 7, 9, set, {}, {})->spans.front().format->italic, true);
    // An empty range changes no format but merges equal neighbours.
    page::text::Paragraph split_spans;
    split_spans.text = "ab";
    split_spans.spans.push_back(page::text::Span{1, bold()});
    split_spans.spans.push_back(page::text::Span{2, bold()});
    const auto joined = format_text(split_spans, 1, 1, set, {}, {});
    EXPECT_EQ(joined->spans.size(), 1U);
    EXPECT_EQ(joined->spans.front().format->italic, std::nullopt);
}

TEST(OpModelText, ReformattingSetsThenClearsThenTakesTheStyle) {
    document::Format superscript;
    superscript.superscript = true;
    document::Format style_bold_false;
    style_bold_false.bold = false;
    document::Format style_colour;
    style_colour.color = 255U;
    const TextAttribute sub{TextAttribute::Subscript{true}};
    const TextAttribute no_sup{TextAttribute::Superscript{false}};
    const TextAttribute bold_on{TextAttribute::Bold{true}};
    const TextAttribute automatic{TextAttribute::Color{std::nullopt}};
    document::Format subscript;
    subscript.subscript = true;

    const auto one = [](const page::text::Paragraph& text, std::vector<TextAttribute> set,
                        std::vector<TextProperty> clear, const document::Format& style) {
        // The texts given are one character long, so the first span is the whole text. The format
        // is returned by value because the text it belongs to is a temporary.
        return *format_text(text, 0, 1, set, clear, style)->spans.front().format;
    };
    // Turning subscript on writes an explicit false into superscript and does not just clear it.
    // Turning one off has no such effect on the other: the next case sets superscript to false and
    // subscript stays true.
    const auto f1 = one(plain("x", superscript), {sub}, {}, {});
    EXPECT_EQ(f1.subscript, true);
    EXPECT_EQ(f1.superscript, false);
    EXPECT_EQ(one(plain("x", subscript), {no_sup}, {}, {}).subscript, true);
    // Bold is set to true, the clear then removes it, and the style's false fills the gap. In any
    // other order the result would be true or absent.
    EXPECT_EQ(one(plain("x"), {bold_on}, {TextProperty::Bold}, style_bold_false).bold, false);
    EXPECT_FALSE(one(plain("x"), {bold_on}, {TextProperty::Bold}, {}).bold.has_value());
    EXPECT_EQ(one(plain("x"), {}, {TextProperty::Color}, style_colour).color, 255U);
    EXPECT_EQ(one(plain("x"), {automatic}, {}, {}).color, 0xFF000000U);
    const TextAttribute rgb{TextAttribute::Highlight{formatting::Channels{1, 2, 3}}};
    // The first channel goes into the lowest byte: 1 + 2 * 256 + 3 * 65536 is 0x030201.
    EXPECT_EQ(one(plain("x"), {rgb}, {}, {}).highlight, 0x030201U);
    // Every reformatted span has a language.
    EXPECT_EQ(one(plain("x"), {}, {}, {}).language, DEFAULT_LANGUAGE);
    document::Format french;
    french.language = 1036U;
    // The style's language takes precedence over the default here; for an equation it is the other
    // way round.
    EXPECT_EQ(one(plain("x"), {}, {}, french).language, 1036U);
}

TEST(OpModelText, TheFormatArmUsesTheParagraphsStyle) {
    auto styled = text_paragraph(2, plain("word"));
    styled.style = id(100);
    Page page = page_of({outline(1, {styled})});
    document::Format style;
    style.italic = true;
    page.definitions.emplace(id(100),
                             page::Definition{document::Kind::Style{}, page::SharedFormat{style}});
    // The operation sets nothing, clears nothing and names no style, so the italic can come only
    // from definition 100, which the paragraph refers to.
    ASSERT_EQ(applied(page, PageOp::Format{text_id(2), {0, 4}, {}, {}}), "");
    EXPECT_EQ(text_of(page, 2).spans.front().format->italic, true);
    EXPECT_EQ(applied(page, PageOp::Format{id(2), {0, 4}, {}, {}}), "Text is not on the page");
}

TEST(OpModelText, AnEquationReplacesTheWholeTextKeepingTheFirstSpansLayout) {
    document::Format first;
    // The old first span and the new equation disagree on alignment, 1 against 2, and each has one
    // layout field that the other lacks. The result has alignment 1, space_before 6 and no
    // line_spacing, so the layout is taken over whole from the old span rather than merged.
    first.alignment = 1;
    first.space_before = 6.0F;
    auto p = text_paragraph(2, rich({{"long old text", first}, {" more", bold()}}));
    p.style = id(100);
    document::Format style;
    style.language = 1036U;
    style.font = "Cambria Math";
    Page page = page_of({outline(1, {p})});
    page.definitions.emplace(id(100),
                             page::Definition{document::Kind::Style{}, page::SharedFormat{style}});

    document::Format math;
    math.math = true;
    math.alignment = 2;
    math.line_spacing = 3.0F;
    ASSERT_EQ(applied(page, PageOp::Equation{text_id(2), plain("\xEF\xB7\x90x", math)}), "");
    const auto& text = text_of(page, 2);
    EXPECT_EQ(text.text, "\xEF\xB7\x90x");
    ASSERT_EQ(text.spans.size(), 1U);
    const auto& f = *text.spans.front().format;
    EXPECT_EQ(f.alignment, 1);
    EXPECT_EQ(f.space_before, 6.0F);
    EXPECT_FALSE(f.line_spacing.has_value());
    // The language defaults before the style's could apply; the style's font still does.
    EXPECT_EQ(f.language, DEFAULT_LANGUAGE);
    EXPECT_EQ(f.font, std::string{"Cambria Math"});
    EXPECT_EQ(f.math, true);
    // The page's first text was its automatic title; an equation's stored characters name
    // nothing, and the page holds no other text.
    EXPECT_EQ(page.title, "");
}

TEST(OpModelText, DateFieldsAreTheTextsOfEachTitlesDateOutline) {
    const auto date_outline = [](std::uint32_t n) {
        // The two texts get n + 1 and n + 2; the table at n + 3 is in the outline but yields no
        // date field.
        return outline_of(n, {text_paragraph(n + 1, "date"), text_paragraph(n + 2, "time"),
                              table_paragraph(n + 3, {})});
    };
    // The last argument of title names its date outline. The third title names none, so texts 51
    // and 52 are not date fields although their outline is built the same way.
    Page page =
        page_of({title(1, {outline_of(2, {text_paragraph(3, "Title")}), date_outline(10)}, 10),
                 title(20, {date_outline(30)}, 30), title(40, {date_outline(50)})});
    std::vector<ExGuid> found;
    for (const auto* field : date_fields(page.objects)) found.push_back(field->id);
    EXPECT_EQ(found, (std::vector<ExGuid>{text_id(11), text_id(12), text_id(31), text_id(32)}));

    page.created = 5;
    const struct {
        // The fields are written in order and the creation time after them. In the last case
        // "Tuesday" is already in when text 51 is refused, and it stays, while created remains 5.
        std::vector<std::pair<ExGuid, std::string>> fields;
        const char* sentence;
        std::uint64_t created;
        const char* date_text;
    } cases[] = {
        {{}, "", 77, "date"},
        {{{text_id(11), "Monday"}}, "", 77, "Monday"},
        {{{text_id(3), "x"}}, "Select the title's date or time", 5, "date"},
        {{{text_id(11), "Tuesday"}, {text_id(51), "x"}},
         "Select the title's date or time",
         5,
         "Tuesday"},
    };
    for (const auto& c : cases) {
        Page copy = page;
        EXPECT_EQ(applied(copy, PageOp::Date{77, c.fields}), c.sentence);
        EXPECT_EQ(copy.created, c.created);
        EXPECT_EQ(text_of(copy, 11).text, c.date_text);
    }
}

TEST(OpModelLinks, ALinkOperationAppliesItsGeneratedOperationsInOrder) {
    Page page = page_of({title(1, {outline_of(2, {text_paragraph(3, "Home page")})})});
    ASSERT_EQ(applied(page, PageOp::Link{text_id(3), {0, 4}, std::string{"https://a.example"}}),
              "");
    const auto& text = text_of(page, 3);
    EXPECT_EQ(text.text, FIELD + "HYPERLINK \"https://a.example\"Home page");
    // The title follows the paragraph's text without its field code.
    EXPECT_EQ(page.title, "Home page");
    ASSERT_EQ(text.spans.size(), 3U);
    EXPECT_EQ(text.spans[0].format->hidden, true);
    EXPECT_EQ(text.spans[1].format->hyperlink_label, true);
    EXPECT_FALSE(text.spans[2].format->hyperlink.has_value());

    // The inserted code is 30 code units long: 1 for FIELD, 10 for HYPERLINK and its space, and 19
    // for the quoted address. The label "Home" is therefore at 30..34, and removing the link takes
    // the code out as well.
    ASSERT_EQ(applied(page, PageOp::Link{text_id(3), {30, 34}, std::nullopt}), "");
    EXPECT_EQ(text_of(page, 3).text, "Home page");
    EXPECT_FALSE(text_of(page, 3).spans.front().format->hyperlink.has_value());

    // A refusal of the builder changes nothing; one of a generated operation leaves the earlier
    // ones applied: the code is in before its format is refused past the text.
    const Page before = page;
    EXPECT_EQ(applied(page, PageOp::Link{text_id(3), {4, 4}, std::string{"x"}}),
              "A link needs a label");
    EXPECT_EQ(page, before);
    // 5 is the start of "page", after "Home " with its space, which is where the code goes in
    // before the end at 99 is rejected.
    EXPECT_EQ(applied(page, PageOp::Link{text_id(3), {5, 99}, std::string{"x"}}),
              "Text range is outside the paragraph or splits a surrogate pair");
    EXPECT_EQ(text_of(page, 3).text, "Home " + FIELD + "HYPERLINK \"x\"page");
}

}  // namespace
}  // namespace onestore::op::model
