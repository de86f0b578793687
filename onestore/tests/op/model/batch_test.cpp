// Operations applied as a list: the same page and the same refusal as one at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

// Stands in the text where an object sits. It takes three bytes but a single UTF-16 code unit, so
// in `pictures` below the two marks occupy 1..2 and 2..3.
const std::string MARK = "\xEF\xBF\xBC";
// U+1F600, two UTF-16 code units.
const std::string GRIN = "\xF0\x9F\x98\x80";

// The range is empty, so the operation inserts without replacing anything. `n` is the paragraph's
// number, and `text_id` turns it into its text object's identity.
PageOp typed(std::uint32_t n, std::uint32_t at, std::string with) {
    return PageOp{PageOp::Text{text_id(n), {at, at}, std::move(with)}};
}

// Keys one after another from `at`.
std::vector<PageOp> keys(std::uint32_t n, std::uint32_t at, const std::vector<std::string>& each) {
    std::vector<PageOp> out;
    for (const auto& key : each) {
        out.push_back(typed(n, at, key));
        // Positions count UTF-16 code units, not bytes: from 1, the keys GRIN, "x", GRIN land at
        // 1, 3 and 4. An empty key leaves the position where it was.
        at += static_cast<std::uint32_t>(page::text::utf16_length(key));
    }
    return out;
}

// `a` is taken by value, so the sum extends a copy, and chained sums keep the operations in
// reading order.
std::vector<PageOp> operator+(std::vector<PageOp> a, const std::vector<PageOp>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The text is three code units long, with one ink entry for its one mark. Typing "x" and "y" at 1
// moves the mark to 3..4, so the later keys at 4 land directly behind it.
Page with_words() {
    document::Format object;
    object.embedded_object = true;
    auto p = text_paragraph(2, rich({{"a", {}}, {MARK, object}, {"b", {}}}));
    page::InlineInk ink;
    ink.data = {page::StoredProperty{0x1400349E, {7}}};
    p.content.get_if<page::TextObject>()->inline_ink = {ink};
    return page_of({outline(1, {p})});
}

TEST(OpModelBatch, AListIsAppliedAsItsOperationsOneAtATime) {
    document::Format object = bold();
    object.embedded_object = true;
    document::Format italic;
    italic.italic = true;
    const Page body = page_of({outline(1, {text_paragraph(2, rich({{"ab", bold()}, {"cd", {}}})),
                                           text_paragraph(3, "other")})});
    // The objects are bold and the letters around them italic, so a key typed at 1, 2 or 3 has a
    // different pair of neighbours each time.
    const Page pictures = page_of({outline(1, {text_paragraph(
                                                  2, rich({{"a", italic}, {MARK, object},
                                                           {MARK, object}, {"b", italic}}))})});
    const Page titled = page_of({title(4, {outline_of(5, {text_paragraph(6, "Hello")})}),
                                 outline(1, {text_paragraph(2, "")})});
    // The table holds no expected results: applying the operations singly supplies them. Refusals
    // are included, such as "past the end of the text", where "x" makes the text five units long
    // and the next key aims at 9.
    const struct {
        const char* name;
        Page page;
        std::vector<PageOp> ops;
    } cases[] = {
        {"keys in a row", body, keys(2, 4, {"x", "y", "z"})},
        {"at a format boundary", body, keys(2, 2, {"x", "y"})},
        {"at the start", body, keys(2, 0, {"x", "y"})},
        {"before a picture", pictures, keys(2, 1, {"x", "y"})},
        {"between two pictures", pictures, keys(2, 2, {"x", "y", "z"})},
        {"after the pictures", pictures, keys(2, 3, {"x", "y"})},
        {"two code units a key", body, keys(2, 1, {GRIN, "x", GRIN})},
        // Its end in code units is 3; 5 is further along.
        {"a wide key, then a key two further on", body, keys(2, 1, {GRIN}) + keys(2, 5, {"x"})},
        {"into the title", titled, keys(6, 5, {",", " ", "w"})},
        {"into an empty paragraph", titled, keys(2, 0, {"a", "b"})},
        {"beside handwritten words", with_words(), keys(2, 1, {"x", "y"}) + keys(2, 4, {"z", "w"})},
        {"empty keys", body, keys(2, 1, {"", "x", "", "y"})},
        {"another text between", body, keys(2, 1, {"x"}) + keys(3, 0, {"y"}) + keys(2, 2, {"z"})},
        {"typing elsewhere in the same text", body, keys(2, 1, {"x", "y"}) + keys(2, 1, {"z", "w"})},
        {"a deletion between",
         body,
         keys(2, 1, {"x", "y"}) + std::vector<PageOp>{PageOp{PageOp::Text{text_id(2), {2, 3}, ""}}} +
             keys(2, 2, {"z"})},
        {"a replacement that changes nothing, then keys",
         body,
         std::vector<PageOp>{PageOp{PageOp::Text{text_id(2), {1, 2}, "b"}}} + keys(2, 2, {"x"})},
        {"a format operation between",
         body,
         keys(2, 0, {"x"}) +
             std::vector<PageOp>{PageOp{PageOp::Format{
                 text_id(2), {0, 1}, {formatting::TextAttribute{formatting::TextAttribute::Italic{true}}}, {}}}} +
             keys(2, 1, {"y"})},
        {"a line feed refused in a run", body, keys(2, 1, {"x", "\n", "y"})},
        {"a picture's character refused in a run", body, keys(2, 1, {"x", MARK})},
        {"past the end of the text", body, keys(2, 4, {"x"}) + keys(2, 9, {"y"})},
        {"a text not on the page", body, keys(2, 1, {"x"}) + keys(99, 0, {"y", "z"})},
    };
    for (const auto& c : cases) {
        // Both ways start from their own copy of the case's page, since applying an operation
        // changes the page in place.
        Page one_by_one = c.page;
        std::string sequential;
        for (const auto& op : c.ops) {
            sequential = outcome(apply(one_by_one, op));
            // Later operations must not run after a refusal, so `sequential` keeps the first
            // refused sentence, the one the list has to report too.
            if (!sequential.empty()) break;
        }
        Page listed = c.page;
        EXPECT_EQ(outcome(apply_all(listed, c.ops)), sequential) << c.name;
        // A refused list leaves a page its callers drop.
        if (sequential.empty()) {
            EXPECT_EQ(listed, one_by_one) << c.name;
        }
    }
}

}  // namespace
}  // namespace onestore::op::model
