#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/page/math/math.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/tests/support/equations.hpp"

namespace onestore::page::math {
namespace {

TEST(MathRealFiles, EveryStoredEquationReadsAndWritesBackToItsRuns) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const testing::EquationZones read = testing::equation_zones();
    for (const std::string& failure : read.failures) ADD_FAILURE() << failure;
    const std::size_t texts = read.texts;
    const std::vector<testing::EquationZone>& found = read.zones;
    EXPECT_GT(texts, 0u) << "no rich text was read at all";
    for (const testing::EquationZone& zone : found) {
        const text::Paragraph stored = text::Paragraph::from_runs(zone.runs);
        const auto parsed = Math::parse(stored);
        ASSERT_TRUE(parsed.has_value()) << zone.where << ": " << parsed.error();
        const text::Paragraph written = Math::paragraph(*parsed, zone.runs.front().format);
        EXPECT_EQ(written.text, stored.text) << zone.where;
        ASSERT_EQ(written.spans.size(), stored.spans.size()) << zone.where;
        for (std::size_t i = 0; i < written.spans.size(); ++i) {
            EXPECT_EQ(written.spans[i].end, stored.spans[i].end) << zone.where;
            EXPECT_EQ(written.spans[i].format->math_object, stored.spans[i].format->math_object)
                << zone.where;
        }
    }
    // The shipped sections hold no equation; the count is reported so that a notebook folder
    // given through QUILLMERE_NOTEBOOKS shows what it held.
    RecordProperty("equation_zones", static_cast<int>(found.size()));
    std::printf("equation zones: %zu in %zu rich texts\n", found.size(), texts);
}

}  // namespace
}  // namespace onestore::page::math
