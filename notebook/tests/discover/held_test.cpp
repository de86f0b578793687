/*
 * Checks how the bytes of one store file turn into a Held value: a section, a locked section or a
 * table of references. The tests build small images in memory, or load real files, and pass them
 * through a helper that parses the bytes and then classifies the result, so a failure of either
 * step arrives as the same error type. The flag given to that helper says whether the file is to
 * be read as a table, and a wrong flag is an error rather than a guess.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/tests/discover/folders.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace notebook::discover {
namespace {

using onestore::store::Kind;
using onestore::store::EditKind;
using testing::new_section;
using testing::new_table;

// The macro returns early with the parse error, so a caller cannot tell from the type alone
// whether parsing or held() refused the bytes. The toc flag goes straight to held(); nothing here
// derives it from the content.
[[nodiscard]] std::expected<Held, onestore::store::Error> held_of(const testing::Bytes& bytes,
                                                                  bool toc) {
    ASSIGN_OR_RETURN(auto file, onestore::section::ReadOnly::parse(bytes));
    return held(file, toc);
}

// All bytes take the seed, so two identities are equal exactly when their seeds are.
Identity seeded(std::uint8_t seed) {
    Identity identity{};
    identity.fill(seed);
    return identity;
}

// A written colour of 0xFFFFFFFF is held as no colour, the same as one that was never written,
// while 0x00123456 passes through unchanged.
TEST(DiscoverHeld, SectionColourAndDocument) {
    struct Case {
        std::optional<std::uint32_t> written;
        std::optional<std::uint32_t> held;
    };
    for (const auto& c : std::vector<Case>{
             {0x00123456, 0x00123456}, {std::nullopt, std::nullopt}, {0xFFFFFFFF, std::nullopt}}) {
        const auto image = new_section(c.written);
        const auto found = held_of(image, false);
        ASSERT_TRUE(found.has_value()) << found.error();
        // The pointer refers into found, which lives until the end of this loop pass.
        const auto* section = std::get_if<Held::Section>(&found->value);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->color, c.held);
        // The document is the root object space's GUID, not the file's.
        auto file = onestore::section::ReadOnly::parse(image);
        EXPECT_EQ(section->document, file->identity().value());
        EXPECT_NE(section->document, testing::file_identity(image));
        EXPECT_FALSE(locked(*file));
    }
}

// The first reference has the higher seed and the higher order number (2 and 5 against 1 and 1),
// so sorting by identity or by order would swap the two and fail. The second has no filename and
// must stay in the list without one.
TEST(DiscoverHeld, TableReferencesInStoredOrder) {
    const auto image =
        new_table({{"B.one", seeded(2), 5}, {std::nullopt, seeded(1), 1}}, 0x00AABBCC);
    const auto found = held_of(image, true);
    ASSERT_TRUE(found.has_value()) << found.error();
    const Held::Toc expected{
        {TocReference{"B.one", seeded(2), 5}, TocReference{std::nullopt, seeded(1), 1}},
        0x00AABBCC};
    EXPECT_EQ(std::get<Held::Toc>(found->value), expected);

    // A table with no entries equals a default Toc: no references and no colour. It is a valid
    // result, not an error.
    const auto empty = held_of(new_table({}), true);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(std::get<Held::Toc>(empty->value), Held::Toc{});
}

// One bad entry refuses the whole table; no shortened list is returned.
TEST(DiscoverHeld, RefusedTables) {
    struct Case {
        const char* what;
        std::vector<testing::TableEntry> entries;
        Kind kind;
    };
    // In the first case the names and orders differ and only the identity repeats, so it is the
    // identity that must be unique. The filename cases fail because a reference may name just one
    // component of a path.
    const std::vector<Case> cases = {
        {"one identity twice",
         {{"A.one", seeded(1), 1}, {"B.one", seeded(1), 2}},
         EditKind::InvalidTocReference},
        {"a filename of two dots", {{"..", seeded(1), 1}}, EditKind::InvalidTocReference},
        {"a filename with a slash", {{"a/b.one", seeded(1), 1}}, EditKind::InvalidTocReference},
        {"a filename with a backslash",
         {{"a\\b.one", seeded(1), 1}},
         EditKind::InvalidTocReference},
        {"an entry without an order",
         {{"A.one", seeded(1), std::nullopt}},
         EditKind::IncompleteTocReference},
    };
    for (const auto& c : cases) {
        const auto found = held_of(new_table(c.entries), true);
        ASSERT_FALSE(found.has_value()) << c.what;
        // The whole error is compared, so its second field must be 0 as well as the kind matching.
        EXPECT_EQ(found.error(), (onestore::store::Error{c.kind, 0})) << c.what;
    }
    EXPECT_EQ(onestore::store::Error{EditKind::InvalidTocReference}.message(),
              "Invalid or duplicated notebook TOC reference");
    // A section read as a table has no table root.
    const auto section = held_of(new_section(), true);
    ASSERT_FALSE(section.has_value());
    EXPECT_EQ(section.error().kind, EditKind::MissingTocRoot);
}

TEST(DiscoverHeld, RealFiles) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto dir = base::testing::real_fixtures();
    const auto image = base::testing::read_file(dir / "protected.one");
    const auto protected_ = held_of(image, false);
    ASSERT_TRUE(protected_.has_value()) << protected_.error();
    // A protected file is a successful result of its own kind, so callers must handle Locked and
    // cannot count on an error.
    EXPECT_TRUE(std::holds_alternative<Held::Locked>(protected_->value));
    auto file = onestore::section::ReadOnly::parse(image);
    EXPECT_TRUE(locked(*file));

    // Every real file of this packaging is what its name says, and reads without a failure.
    for (const auto& path : onestore::testing::store_files()) {
        // This file was checked above, where the stricter test for Locked applies.
        if (path.filename() == "protected.one") continue;
        // The extension supplies both the flag for reading and the expected result, so a table
        // must come back as Toc and any other file as something else.
        const bool toc = path.extension() == ".onetoc2";
        const auto found = held_of(base::testing::read_file(path), toc);
        ASSERT_TRUE(found.has_value()) << path << ": " << found.error();
        EXPECT_EQ(std::holds_alternative<Held::Toc>(found->value), toc) << path;
    }
}

// Files OneNote created before they hold anything, a section and a section group's table, are
// held as an empty section and an empty table.
TEST(DiscoverHeld, FilesNeverGivenARevisionAreEmpty) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto section = held_of(onestore::testing::placeholder_section(), false);
    ASSERT_TRUE(section.has_value()) << section.error();
    // Getting a Section here also shows that a file without content is not mistaken for a locked
    // one.
    const auto* held_section = std::get_if<Held::Section>(&section->value);
    ASSERT_NE(held_section, nullptr);
    EXPECT_EQ(held_section->name, std::nullopt);
    EXPECT_EQ(held_section->color, std::nullopt);
    const auto table = held_of(
        onestore::testing::fixture("notebooks/study-notes/Security/Open Notebook.onetoc2"), true);
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(std::get<Held::Toc>(table->value), Held::Toc{});
}

}  // namespace
}  // namespace notebook::discover
