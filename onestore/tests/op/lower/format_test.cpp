// The format in effect at a UTF-16 offset: what text inserted there takes.

#include <gtest/gtest.h>

#include "onestore/op/lower/format.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::lower {
namespace {

using namespace model::testing;

// U+1F600, two UTF-16 code units.
const std::string GRIN = "\xF0\x9F\x98\x80";

TEST(OpLowerFormat, TheFormatInEffectIsThatOfTheCharacterAtTheOffset) {
    const auto text = rich({{GRIN, bold()}, {"cd", {}}});
    const struct {
        std::uint32_t offset;
        const char* sentence;
        bool bold;
    } cases[] = {
        {0, "", true},
        {1, "Text range is outside the paragraph or splits a surrogate pair", false},
        // A span that ends at the offset lies before it.
        {2, "", false},
        {4, "", false},
        {5, "Text range is outside the paragraph or splits a surrogate pair", false},
    };
    for (const auto& c : cases) {
        const auto format = format_in(text, c.offset);
        EXPECT_EQ(format ? std::string{} : std::string{format.error().message()}, c.sentence)
            << c.offset;
        if (format) {
            EXPECT_EQ(format->bold == true, c.bold) << c.offset;
        }
    }
    EXPECT_EQ(format_in(plain(""), 0)->bold, std::nullopt);
    EXPECT_EQ(format_in(text, 1).error().offset, 0U);
}

}  // namespace
}  // namespace onestore::op::lower
