/*
 * Checks that an error prints its message with the byte offset in hexadecimal, that debug() gives
 * the offset in decimal, and that each kind has a distinct message.
 */
#include "onestore/store/error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace onestore::store {
namespace {

TEST(StoreError, DisplaysMessageAndLowerCaseHexOffset) {
    struct Case {
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {Error{Kind::Truncated, 1024}, "Truncated structure at byte 0x400"},
        {Error{Kind::Truncated, 0}, "Truncated structure at byte 0x0"},
        {Error{Kind::OutsideDataArea, 0xFFFFFFFFFFFFFFFFull},
         "Chunk extends outside the data area at byte 0xffffffffffffffff"},
        {Error{Kind::BadFragmentFooter, 0xABC},
         "Incorrect file-node fragment footer at byte 0xabc"},
    };
    for (const auto& c : cases) {
        // The offset 1024 prints as 0x400 and 0 as 0x0; to_string and the stream operator must
        // agree.
        EXPECT_EQ(c.error.to_string(), c.text);
        std::ostringstream out;
        out << c.error;
        EXPECT_EQ(out.str(), c.text);
    }
    EXPECT_EQ((Error{Kind::Truncated, 1024}).debug(),
              "Error { offset: 1024, message: \"Truncated structure\" }");
}

TEST(StoreError, EveryKindHasItsOwnSentence) {
    std::set<std::string_view> seen;
    // Relies on the kinds being numbered without gaps from 0 up to LAST_KIND.
    for (int k = 0; k <= static_cast<int>(LAST_KIND); ++k) {
        const auto text = sentence(static_cast<Kind>(k));
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

}  // namespace
}  // namespace onestore::store
