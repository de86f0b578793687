// Revisions share the elements they have in common; a changed copy never changes another map.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace onestore::document {
namespace {

ExGuid id_of(std::uint32_t n) {
    return ExGuid{revisions::Guid{0x11, 0x22}, n};
}

Element text(const char* value) {
    Element element;
    element.kind = Kind::RichText{value, {}, {}, false};
    return element;
}

TEST(ElementMap, ACopyChangedThroughAtOrIndexLeavesTheOriginal) {
    ElementMap original;
    original.emplace(id_of(1), text("one"));
    original.emplace(id_of(2), text("two"));

    ElementMap copy = original;
    EXPECT_EQ(copy.find(id_of(1)).shared(), original.find(id_of(1)).shared());
    EXPECT_EQ(copy, original);

    copy.at(id_of(1)).kind.get<Kind::RichText>()->text = "changed";
    copy[id_of(2)].children.push_back(id_of(1));
    copy[id_of(3)] = text("three");

    EXPECT_EQ(original.at(id_of(1)).kind.get<Kind::RichText>()->text, "one");
    EXPECT_TRUE(original.at(id_of(2)).children.empty());
    EXPECT_FALSE(original.contains(id_of(3)));
    EXPECT_EQ(copy.at(id_of(1)).kind.get<Kind::RichText>()->text, "changed");
    EXPECT_NE(copy, original);

    // A map that holds its element alone changes it in place.
    const Element* own = &copy.at(id_of(1));
    copy.at(id_of(1)).layout.edit().x = 2.0f;
    EXPECT_EQ(&copy.at(id_of(1)), own);

    // Equal by content, wherever the elements lie.
    ElementMap rebuilt;
    rebuilt.emplace(id_of(1), text("one"));
    rebuilt.emplace(id_of(2), text("two"));
    EXPECT_EQ(rebuilt, original);
}

// What a read makes: maps of one object space sharing their identities and the elements, all kept
// alive together. Changing one map, or a copy, changes no other.
TEST(ElementMap, MapsOfARead) {
    auto storage = std::make_shared<std::vector<Element>>();
    storage->push_back(text("zero"));
    storage->push_back(text("one"));
    storage->push_back(text("two"));
    const Element* zero = &(*storage)[0];
    const Element* one = &(*storage)[1];
    const Element* two = &(*storage)[2];
    // Identities by number, not in order.
    auto keys =
        std::make_shared<std::vector<ExGuid>>(std::vector<ExGuid>{id_of(5), id_of(1), id_of(3)});
    const auto text_of = [](const ElementMap& map, std::uint32_t n) {
        return map.at(id_of(n)).kind.get<Kind::RichText>()->text;
    };

    ElementMap first = ElementMap::read_only(keys, {1, 2, 0}, {one, two, zero}, storage);
    ElementMap second = ElementMap::read_only(keys, {1, 0}, {one, zero}, storage);
    std::vector<std::uint32_t> listed;
    for (const auto& [id, element] : first) listed.push_back(id.n);
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_EQ(first.find(id_of(3))->second.kind.get<Kind::RichText>()->text, "two");
    EXPECT_FALSE(second.contains(id_of(3)));
    EXPECT_EQ(std::prev(second.end())->first, id_of(5));
    EXPECT_THROW((void)std::as_const(second).at(id_of(3)), std::out_of_range);

    // An element handed out keeps the read alive.
    std::weak_ptr<const std::vector<Element>> read = storage;
    ElementMap::Shared kept = second.find(id_of(5)).shared();
    EXPECT_EQ(kept.get(), zero);
    storage.reset();

    // Changing a map moves nothing another map holds.
    const ExGuid* held = &first.find(id_of(3))->first;
    ElementMap copy = second;
    copy.at(id_of(1)).kind.get<Kind::RichText>()->text = "changed";
    copy.emplace(id_of(2), text("added"));
    copy.erase(id_of(5));
    copy[id_of(4)] = text("four");
    EXPECT_EQ(text_of(second, 1), "one");
    EXPECT_EQ(second.size(), 2u);
    EXPECT_FALSE(second.contains(id_of(2)));
    EXPECT_TRUE(second.contains(id_of(5)));
    EXPECT_EQ(text_of(copy, 1), "changed");
    listed.clear();
    for (const auto& [id, element] : copy) listed.push_back(id.n);
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{1, 2, 4}));
    // The other map of the read still finds its identities where they were.
    EXPECT_EQ(&first.find(id_of(3))->first, held);
    listed.clear();
    for (const auto& [id, element] : first) listed.push_back(id.n);
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_EQ(text_of(first, 3), "two");

    first.insert_or_assign(id_of(3), text("replaced"));
    EXPECT_EQ(text_of(first, 3), "replaced");
    EXPECT_EQ(two->kind.get<Kind::RichText>()->text, "two");
    EXPECT_EQ(first.find(id_of(5)).shared().get(), zero);

    first.clear();
    second.clear();
    copy.clear();
    EXPECT_FALSE(read.expired());
    EXPECT_EQ(kept->kind.get<Kind::RichText>()->text, "zero");
    kept.reset();
    EXPECT_TRUE(read.expired());
}

// In a real section with a long page history, every revision of a page space holds the element of
// an unchanged object as one shared value, and editing a clone of one revision leaves the others.
TEST(ElementMap, RevisionsOfASpaceShareUnchangedElements) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto path =
        base::testing::real_fixtures().parent_path() / "sections" / "many-revisions.one";
    auto store = store::Store::parse(store::make_image(base::testing::read_file(path)));
    ASSERT_TRUE(store);
    auto index = revisions::RevisionIndex::parse(*store);
    ASSERT_TRUE(index);
    auto document = Document::parse(*index);
    ASSERT_TRUE(document) << document.error().to_string();

    std::size_t shared = 0;
    for (auto& [space_id, space] : document->spaces) {
        if (space.revisions.size() < 2) continue;
        const Revision& first = space.revisions.begin()->second;
        for (auto other = std::next(space.revisions.begin()); other != space.revisions.end();
             ++other) {
            for (const auto& [id, element] : other->second.elements) {
                const auto mine = first.elements.find(id);
                if (mine == first.elements.end()) continue;
                if (mine.shared() == other->second.elements.find(id).shared()) ++shared;
            }
        }
        Revision clone = space.revisions.begin()->second.clone();
        const ExGuid some = clone.elements.begin()->first;
        clone.elements.at(some).children.push_back(some);
        for (const auto& [revision_id, revision] : space.revisions) {
            const auto found = revision.elements.find(some);
            if (found == revision.elements.end()) continue;
            EXPECT_NE(found.shared(), clone.elements.find(some).shared());
        }
    }
    EXPECT_GT(shared, 0u);
}

}  // namespace
}  // namespace onestore::document
