#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "onestore/create/properties.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/fixtures.hpp"
#include "onestore/tests/support/open_sections.hpp"

namespace onestore::section {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using ByteVector = std::vector<std::uint8_t>;

constexpr std::uint32_t PAGE_MANIFEST = 0x00060037;
constexpr std::uint32_t OUTLINE_ELEMENT = 0x0006000D;
constexpr std::uint32_t CONFLICT_METADATA = 0x00020038;
constexpr std::uint32_t PAGE_METADATA = 0x00020030;
constexpr std::uint32_t CHILDREN = 0x24001C20;
constexpr std::uint32_t CHILD_SPACES = 0x2C001D63;
constexpr std::uint32_t CACHED_TITLE = 0x1C001CF3;
constexpr std::uint32_t CONFLICT_AUTHOR = 0x1C001D9E;
constexpr std::uint32_t CREATED = 0x18001C65;
constexpr std::uint32_t CONFLICT_MARK = 0x08001D96;

Guid guid(std::uint8_t a, std::uint8_t b) {
    Guid out{};
    out[0] = 0xC0;
    out[1] = a;
    out[2] = b;
    return out;
}

ByteVector le(std::uint64_t value, std::size_t size) {
    ByteVector out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

write::PropertyObject object(const ExGuid& self, std::uint32_t jcid, create::PropertyList list,
                             const std::vector<ExGuid>& children = {}) {
    revisions::GlobalIdTable table{{0, self.guid}};
    ByteVector compact;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i + 1);
        table.emplace(index, children[i].guid);
        const ByteVector id = le(index << 8 | children[i].n, 4);
        compact.insert(compact.end(), id.begin(), id.end());
    }
    if (!children.empty()) list.push_back({CHILDREN, compact});
    auto bytes = create::properties(list);
    EXPECT_TRUE(bytes.has_value());
    return write::PropertyObject(std::move(*bytes),
                                 std::make_shared<const revisions::GlobalIdTable>(table), jcid);
}

// A conflict page's space as another writer leaves it: conflict metadata with what it is given,
// and two objects of which only the first is marked as conflicting.
struct ConflictSpec {
    std::uint8_t n;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::uint64_t> created;
    std::uint32_t metadata_jcid = CONFLICT_METADATA;
};

ExGuid add_conflict_space(Section& section, const ConflictSpec& spec) {
    const ExGuid space{guid(spec.n, 0), 0};
    const ExGuid manifest{guid(spec.n, 1), 1};
    const ExGuid metadata{guid(spec.n, 2), 1};
    const ExGuid marked{guid(spec.n, 3), 1};
    const ExGuid unmarked{guid(spec.n, 4), 1};
    create::PropertyList meta;
    if (spec.title) meta.push_back({CACHED_TITLE, create::string(*spec.title)});
    if (spec.author) meta.push_back({CONFLICT_AUTHOR, create::string(*spec.author)});
    if (spec.created) meta.push_back({CREATED, le(*spec.created, 8)});
    std::map<ExGuid, write::PropertyObject> objects;
    objects.emplace(manifest, object(manifest, PAGE_MANIFEST, {}, {marked, unmarked}));
    objects.emplace(metadata, object(metadata, spec.metadata_jcid, meta));
    objects.emplace(marked, object(marked, OUTLINE_ELEMENT, {{CONFLICT_MARK | 0x80000000, {}}}));
    objects.emplace(unmarked, object(unmarked, OUTLINE_ELEMENT, {{CONFLICT_MARK, {}}}));
    auto created = section.create_space(space, {{1, manifest}, {2, metadata}}, std::move(objects));
    EXPECT_TRUE(created.has_value()) << created.error();
    return space;
}

// The page's content root lists `spaces` as its child object spaces.
void link(Section& section, const ExGuid& page, const std::vector<ExGuid>& spaces) {
    auto live = section.editable(page);
    ASSERT_TRUE(live.has_value());
    const write::LiveRevision& content = (*live)->page.revision;
    const ExGuid root = content.roots.at(1);
    auto edit = write::PropertyObject::from_object(content.objects.at(root));
    ASSERT_TRUE(edit.has_value());
    ASSERT_TRUE(pages::set_references(*edit, CHILD_SPACES, spaces).has_value());
    std::map<ExGuid, write::PropertyObject> changes;
    changes.emplace(root, std::move(*edit));
    auto applied = section.apply_changes(page, {}, std::move(changes));
    ASSERT_TRUE(applied.has_value()) << applied.error();
}

TEST(SectionConflicts, ListedInReverseOrderWithTheirMarks) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ASSERT_FALSE(testing::open_sections().empty());
    const auto& [path, bytes] = testing::open_sections().front();
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value());
    auto pages = section->pages();
    ASSERT_TRUE(pages.has_value());
    ASSERT_FALSE(pages->empty());
    auto none = section->conflicts();
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->empty());

    const ExGuid page = pages->front().space;
    const ExGuid first = add_conflict_space(*section, {1, "Copy", "Ann", 132'000'000'000'000'000});
    const ExGuid bare = add_conflict_space(*section, {2, std::nullopt, std::nullopt, std::nullopt});
    const ExGuid plain = add_conflict_space(*section, {3, "Not a conflict", {}, {}, PAGE_METADATA});
    const ExGuid missing{guid(9, 0), 0};
    link(*section, page, {first, missing, plain, bare});

    auto listed = section->conflicts();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().first, page);
    const std::vector<pages::ConflictPage> expected{
        {bare, std::nullopt, "", "", {ExGuid{guid(2, 3), 1}}},
        {first, 132'000'000'000'000'000, "Copy", "Ann", {ExGuid{guid(1, 3), 1}}},
    };
    EXPECT_EQ(listed->front().second, expected);
}

}  // namespace
}  // namespace onestore::section
