/*
 * Checks the sentence an OpError shows, its debug form and its equality. Errors are built through
 * the factory of their variant, and those about an object take a fixed identity from one helper.
 * Only the variant that wraps a store error is expected not to count as a refusal.
 */
#include "onestore/op/error/error.hpp"

#include "onestore/vocabulary/kinds/format.hpp"

#include <gtest/gtest.h>

namespace onestore::op {
namespace {

revisions::ExGuid id() {
    revisions::ExGuid value;
    // Bytes counting up from 0xA0 keep this identity apart from a default-built one, which the
    // equality test needs.
    for (std::size_t i = 0; i < value.guid.size(); ++i)
        value.guid[i] = static_cast<std::uint8_t>(0xA0 + i);
    value.n = 7;
    return value;
}

TEST(OpError, ShowsEachVariantsSentence) {
    // Expected sentences start from the identity's own text form, so they hold however it spells
    // its bytes.
    const std::string text = id().to_string();
    ASSERT_EQ(text.front(), '{');
    struct Case {
        OpError error;
        std::string shown;
    };
    const Case cases[] = {
        {OpError::target_unavailable(id()), text + " is not on the page"},
        {OpError::duplicate_identity(id()), text + " already exists"},
        {OpError::structure_changed("The page changed while it moved."),
         "The page changed while it moved."},
        {OpError::unsupported("Outline groups cannot be edited"),
         "Outline groups cannot be edited"},
        {OpError::failed(store::Error{store::FormatKind::Truncated, 0x400}),
         "Truncated structure at byte 0x400"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.shown);
        EXPECT_EQ(c.error.is_refusal(), c.error.kind != OpError::Kind::Failed);
    }
}

TEST(OpError, DebugNamesTheVariant) {
    EXPECT_EQ(OpError::structure_changed("A \"b\"").debug(), "StructureChanged(\"A \\\"b\\\"\")");
    // Searching backwards from position 0 can match only at the start, so 0 means the text begins
    // with this prefix.
    EXPECT_EQ(OpError::target_unavailable(id()).debug().rfind("TargetUnavailable(ExGuid", 0), 0u);
    EXPECT_EQ(OpError::failed(store::Error{store::FormatKind::Truncated, 1})
                  .debug()
                  .rfind("Failed(Error", 0),
              0u);
}

TEST(OpError, EqualityComparesOnlyTheVariantsContent) {
    EXPECT_EQ(OpError::unsupported("x"), OpError::unsupported("x"));
    EXPECT_NE(OpError::unsupported("x"), OpError::structure_changed("x"));
    EXPECT_NE(OpError::target_unavailable(id()), OpError::duplicate_identity(id()));
    EXPECT_NE(OpError::target_unavailable(id()), OpError::target_unavailable({}));
}

}  // namespace
}  // namespace onestore::op
