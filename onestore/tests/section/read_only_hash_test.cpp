// The hash a read-only object's declaration stores is checked wherever stored objects are read:
// the first read of a file, the writer's check of a file that took a transaction, and a sealed
// section opened again. Each path meets a hash with one byte flipped.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/document/document.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/section/section.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::section {
namespace {

using store::Error;
using store::FormatKind;
using ByteVector = std::vector<std::uint8_t>;
namespace undeclared = testing::undeclared;

constexpr std::uint16_t READ_ONLY_DECLARATION = 0x0C4;
constexpr std::uint16_t READ_ONLY_DECLARATION_2 = 0x0C5;

// File offsets of the read-only declarations of a file, to where their hash starts.
std::map<std::uint64_t, std::uint64_t> read_only_declarations(const ByteVector& bytes) {
    std::map<std::uint64_t, std::uint64_t> out;
    const auto store = store::Store::parse(store::make_image(bytes));
    EXPECT_TRUE(store.has_value()) << store.error();
    if (!store) return out;
    for (const auto& [id, list] : store->lists()) {
        for (const store::Node& node : list.nodes) {
            if (node.id != READ_ONLY_DECLARATION && node.id != READ_ONLY_DECLARATION_2) continue;
            // The hash is the last 16 bytes of the node's body.
            out.emplace(node.offset, node.data_offset + node.data.size() - 16);
        }
    }
    return out;
}

// The hash at `at` with one byte flipped, so that it is neither the digest of its data nor a
// version-4 GUID, which some versions of the desktop program store in its place.
ByteVector flipped(ByteVector bytes, std::uint64_t at) {
    bytes[at] ^= 1;
    if ((bytes[at + 7] & 0xF0) == 0x40 && (bytes[at + 8] & 0xC0) == 0x80) bytes[at + 7] ^= 0x10;
    return bytes;
}

// The reader's section whose page has a read-only paragraph style, and the same section after a
// sealed and committed edit gave the page a second one.
struct Files {
    ByteVector first = undeclared::section();
    ByteVector sealed;
};
Files files() {
    Files out;
    Arena arena;
    auto section = Section::open(arena, out.first);
    EXPECT_TRUE(section.has_value()) << section.error();
    if (!section) return out;
    // The page already names this identity; declared, it is reached.
    EXPECT_EQ(undeclared::declare_nowhere(*section, "h2"), true);
    auto transaction = section->seal_as({});
    EXPECT_TRUE(transaction.has_value() && transaction->has_value());
    if (!transaction || !transaction->has_value()) return out;
    auto committed = testing::commit_to_copy(out.first, **transaction);
    EXPECT_TRUE(committed.has_value()) << committed.error();
    if (committed) out.sealed = std::move(*committed);
    return out;
}

// What each path makes of a file.
[[nodiscard]] std::expected<void, Error> first_read(const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    RETURN_IF_ERROR(document::Document::parse(index));
    return {};
}
[[nodiscard]] std::expected<void, Error> reopened(const ByteVector& bytes) {
    Arena arena;
    RETURN_IF_ERROR(Section::open(arena, bytes));
    return {};
}

TEST(ReadOnlyHash, EveryPathThatReadsStoredObjectsComparesIt) {
    const Files f = files();
    ASSERT_FALSE(f.sealed.empty());
    const auto before = read_only_declarations(f.first);
    const auto after = read_only_declarations(f.sealed);
    ASSERT_EQ(before.size(), 1u);
    // The declaration the transaction appended.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> appended;
    for (const auto& declaration : after) {
        if (!before.contains(declaration.first)) appended = declaration;
    }
    ASSERT_TRUE(appended.has_value());

    struct Case {
        const char* name;
        const ByteVector& file;
        std::pair<std::uint64_t, std::uint64_t> declaration;
        std::expected<void, Error> (*read)(const ByteVector&);
    };
    const Case cases[] = {
        {"the first read of a file", f.first, *before.begin(), first_read},
        {"a section opened for editing", f.first, *before.begin(), reopened},
        {"the writer's check of an appended transaction", f.sealed, *appended,
         [](const ByteVector& bytes) { return write::check(bytes); }},
        {"a sealed section opened again", f.sealed, *appended, reopened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto intact = c.read(c.file);
        EXPECT_TRUE(intact.has_value()) << intact.error();
        const auto damaged = c.read(flipped(c.file, c.declaration.second));
        ASSERT_FALSE(damaged.has_value());
        EXPECT_EQ(damaged.error(),
                  (Error{FormatKind::ReadOnlyChecksumMismatch, c.declaration.first}));
    }
}

}  // namespace
}  // namespace onestore::section
