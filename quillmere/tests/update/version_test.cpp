/*
 * Covers how a build's version is read from text, ordered and written out again, and how a list of
 * changes becomes a short summary and a longer notice. The order and text tests make their
 * versions through parse, so a fault in parsing shows there too. The change tests get their lists
 * from of(), which numbers the titles so that a test can tell where a list was cut.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/update/version.hpp"

namespace quillmere::update {
namespace {

TEST(UpdateVersion, ParsesOnlyTheBuildTextForm) {
    // The revision is a 32-bit number from 1 up: 4294967295 is taken and one more is refused, not
    // wrapped round to 0. Leading zeros are dropped, while a sign or a trailing space fails the
    // whole text.
    const struct {
        std::string_view text;
        std::optional<Version> parsed;
    } cases[] = {
        {"2026-10-19-r52", Version{"2026-10-19", 52}},
        {"2026-10-19-r052", Version{"2026-10-19", 52}},
        {"2026-10-19-r4294967295", Version{"2026-10-19", 4294967295U}},
        // Digits are not checked against a calendar.
        {"2026-99-99-r1", Version{"2026-99-99", 1}},
        {"2026-10-19-r0", std::nullopt},
        {"2026-10-19-r", std::nullopt},
        {"2026-10-19", std::nullopt},
        {"26-10-19-r5", std::nullopt},
        {"2026/10/19-r5", std::nullopt},
        {"2026-10-19-r4294967296", std::nullopt},
        {"2026-10-19-r+5", std::nullopt},
        {"2026-10-19-r5 ", std::nullopt},
        {"2026-1a-19-r5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Version::parse(c.text), c.parsed);
    }
}

TEST(UpdateVersion, OrderAndTexts) {
    const auto v = [](std::string_view text) { return *Version::parse(text); };
    // Revisions compare as numbers; as text, "10" would come before "9". The date counts first, so
    // r99 of one day is older than r1 of the next.
    EXPECT_LT(v("2026-10-19-r9"), v("2026-10-19-r10"));
    EXPECT_LT(v("2026-10-18-r99"), v("2026-10-19-r1"));
    EXPECT_LT(v("2025-12-31-r7"), v("2026-01-01-r7"));
    EXPECT_EQ(v("2026-10-19-r052"), v("2026-10-19-r52"));

    // The leading zero is gone from every text made from the version. The folder form has a dot
    // before the revision and ends in a slash, so a file name can be appended directly.
    const Version build = v("2026-10-19-r052");
    EXPECT_EQ(build.build_text(), "2026-10-19-r52");
    EXPECT_EQ(build.display(), "build 2026-10-19 revision 52");
    EXPECT_EQ(build.folder(), "2026-10-19.r52/");
    EXPECT_EQ(describe(build), "Quillmere build 2026-10-19 revision 52");
    EXPECT_EQ(describe(std::nullopt), "Quillmere development build");
    // No version is passed in, so this holds only when the test program reports itself as that
    // build.
    EXPECT_EQ(describe_running(), "Quillmere build 2026-10-19 revision 52");
}

Changes of(std::vector<Kind> kinds, bool more = false) {
    Changes changes;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Titles count from 1, so the twelfth entry is "Change 12".
        changes.list.push_back({"2026-10-19-r52", "Change " + std::to_string(i + 1), kinds[i]});
    }
    changes.more = more;
    return changes;
}

TEST(UpdateVersion, SummaryCountsEachKind) {
    using enum Kind;
    // Kinds with no change are left out, and a count of 1 takes the singular. Two parts are joined
    // by "and", three or more by commas with "and" before the last. "more" acts as one further
    // part, but alone it gives no summary.
    const struct {
        Changes changes;
        std::optional<std::string> summary;
    } cases[] = {
        {of({Feature, Feature, Feature}), "3 features"},
        {of({Feature, Fix, Fix}), "1 feature and 2 bug fixes"},
        {of({Feature, Feature, Fix, Other, Other, Other, Other}),
         "2 features, 1 bug fix, and 4 other changes"},
        {of({Fix}, true), "1 bug fix and more"},
        {of({Other}), "1 other change"},
        {of({Feature, Fix, Other}, true), "1 feature, 1 bug fix, 1 other change, and more"},
        {of({}, true), std::nullopt},
        {of({}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary.value_or("none"));
        EXPECT_EQ(summary(c.changes), c.summary);
    }
}

TEST(UpdateVersion, NoticeListsTwelveChangesUnderTheirHeadings) {
    using enum Kind;
    Changes two = of({Feature, Feature, Fix});
    two.list[0].title = "F1";
    two.list[1].title = "F2";
    two.list[2].title = "X";
    EXPECT_EQ(described("H", two),
              "H It brings 2 features and 1 bug fix.\n\nFeatures\n\u2022 F1\n\u2022 F2\n\nBug "
              "fixes\n\u2022 X");

    // 12 features and 3 others make 15; the list stops at 12, which leaves "and 3 more".
    std::vector<Kind> fifteen(12, Feature);
    fifteen.insert(fifteen.end(), {Fix, Fix, Other});
    const std::string counted = described("H", of(fifteen));
    EXPECT_TRUE(counted.ends_with("\u2022 Change 12\nand 3 more")) << counted;
    // The fixes beyond the twelfth are counted but get no heading.
    EXPECT_TRUE(counted.starts_with(
        "H It brings 12 features, 2 bug fixes, and 1 other change.\n\nFeatures\n"));
    EXPECT_EQ(counted.find("Bug fixes"), std::string::npos);
    // With further changes beyond the list the remainder has no known number, so the 3 is not
    // given.
    const std::string more = described("H", of(fifteen, true));
    EXPECT_TRUE(more.ends_with("\u2022 Change 12\nand more")) << more;
    EXPECT_EQ(more.find("3 more"), std::string::npos);

    EXPECT_EQ(described("Headline alone.", of({}, true)), "Headline alone.");
    // White space at the end of the last title goes with the final line feed.
    Changes spaced = of({Other});
    // A no-break space takes two bytes in UTF-8, so trimming plain spaces alone would leave it
    // behind.
    spaced.list[0].title = "Trailing\u00a0 ";
    EXPECT_EQ(described("H", spaced),
              "H It brings 1 other change.\n\nOther changes\n\u2022 Trailing");
}

}  // namespace
}  // namespace quillmere::update
