#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notebook/discover/set_aside.hpp"

namespace notebook::discover {
namespace {

Identity seeded(std::uint8_t seed) {
    Identity identity{};
    identity.fill(seed);
    return identity;
}

Section readable(std::string path, std::uint8_t file, std::uint8_t document) {
    return Section{std::move(path), Section::Readable{std::nullopt, std::nullopt, seeded(document)},
                   seeded(file), false};
}

Folder folder(std::string path, std::vector<Section> sections = {},
              std::vector<Folder> folders = {}) {
    Folder f;
    f.path = std::move(path);
    f.sections = std::move(sections);
    f.folders = std::move(folders);
    for (const auto& s : f.sections) f.order.push_back(s.path);
    for (const auto& sub : f.folders) f.order.push_back(sub.path);
    return f;
}

std::vector<std::string> flagged(const Folder& root) {
    std::vector<std::string> out;
    for (const auto* s : root.all_sections()) {
        if (s->duplicate) out.push_back(s->path);
    }
    return out;
}

Claim section_claim(std::string path, bool listed = false, std::uint64_t modified = 0) {
    return Claim{std::move(path), modified, false, listed};
}

TEST(DiscoverSetAside, SectionCopiesRankListedThenShortThenByteOrder) {
    struct Case {
        const char* what;
        std::vector<Claim> claims;
        std::vector<std::string> duplicates;
    };
    const std::vector<Case> cases = {
        {"the listed one wins whatever its path or time",
         {section_claim("A.one", false, 900), section_claim("Long name.one", true, 1)},
         {"A.one"}},
        {"neither listed: the shorter path",
         {section_claim("Copy of B.one", false, 9), section_claim("B.one", false, 1)},
         {"Copy of B.one"}},
        {"equal lengths: byte order, times ignored",
         {section_claim("b.one", false, 9), section_claim("B.one", false, 1)},
         {"b.one"}},
        {"three copies: two flagged",
         {section_claim("B.one"), section_claim("C.one"), section_claim("A.one")},
         {"B.one", "C.one"}},
    };
    for (const auto& c : cases) {
        std::vector<Section> sections;
        for (const auto& claim : c.claims) sections.push_back(readable(claim.path, 1, 1));
        auto root = folder("", sections);
        set_aside(root, Claims{{seeded(1), c.claims}});
        auto got = flagged(root);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.duplicates) << c.what;
    }
}

TEST(DiscoverSetAside, ALosingGroupLeavesTheTreeAndIsShownAsACopy) {
    // Two groups with one table identity, neither named by the root's table: the one whose
    // table was written last wins. The loser holds a copy of an outside section: that inner
    // claim is ignored.
    auto root = folder("", {readable("Outside.one", 5, 5)},
                       {folder("Group", {readable("Group/In.one", 6, 6)}),
                        folder("Group copy", {readable("Group copy/In.one", 6, 6),
                                              readable("Group copy/Outside.one", 5, 5)})});
    const Claims claims = {
        {seeded(5), {section_claim("Outside.one"), section_claim("Group copy/Outside.one")}},
        {seeded(6), {section_claim("Group/In.one"), section_claim("Group copy/In.one")}},
        {seeded(9), {Claim{"Group", 10, true, false}, Claim{"Group copy", 20, true, false}}},
    };
    set_aside(root, claims);
    ASSERT_EQ(root.folders.size(), 1u);
    EXPECT_EQ(root.folders[0].path, "Group copy");
    ASSERT_EQ(root.unavailable.size(), 1u);
    EXPECT_EQ(
        root.unavailable[0],
        (Unavailable{"Group", "A copy of \xE2\x80\x9CGroup copy\xE2\x80\x9D, which opens instead",
                     UnavailableCause{UnavailableCause::Kind::Copy, "Group copy"}, true}));
    // The order still names the removed folder, which the entry explains.
    EXPECT_EQ(root.order, (std::vector<std::string>{"Outside.one", "Group", "Group copy"}));
    // The winner's own copy of "Outside.one" is flagged; the outside section is not.
    EXPECT_EQ(flagged(root), (std::vector<std::string>{"Group copy/Outside.one"}));

    // Listed beats a later table.
    auto listed = folder("", {}, {folder("A"), folder("B")});
    set_aside(listed,
              Claims{{seeded(9), {Claim{"A", 10, true, true}, Claim{"B", 20, true, false}}}});
    ASSERT_EQ(listed.folders.size(), 1u);
    EXPECT_EQ(listed.folders[0].path, "A");
}

TEST(DiscoverSetAside, FolderAndSectionClaimsAreRankedApart) {
    auto root = folder("", {readable("X.one", 3, 3)}, {folder("X")});
    const auto before = root;
    set_aside(root, Claims{{seeded(3), {section_claim("X.one"), Claim{"X", 1, true, false}}}});
    EXPECT_EQ(root, before);
    // No identity with two claimants: unchanged.
    set_aside(root, Claims{{seeded(3), {section_claim("X.one")}}});
    EXPECT_EQ(root, before);
}

TEST(DiscoverSetAside, SectionsSharingACacheIdentityAreSetAside) {
    // "Copy.one" was saved as a copy: a new file identity, the same document identity, so the
    // same cache in a local notebook. The loser gets a cache of its own.
    auto root = folder(
        "", {readable("Notes.one", 1, 7), readable("Copy.one", 2, 7), readable("Other.one", 3, 8)});
    const Claims claims = {{seeded(1), {section_claim("Notes.one", true)}},
                           {seeded(2), {section_claim("Copy.one")}},
                           {seeded(3), {section_claim("Other.one")}}};
    set_aside(root, claims);
    EXPECT_EQ(flagged(root), (std::vector<std::string>{"Copy.one"}));

    // A flag left from an earlier state is overwritten.
    root.sections[2].duplicate = true;
    set_aside(root, claims);
    EXPECT_EQ(flagged(root), (std::vector<std::string>{"Copy.one"}));
}

}  // namespace
}  // namespace notebook::discover
