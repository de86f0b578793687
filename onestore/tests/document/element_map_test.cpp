// Revisions share the elements they have in common; a changed copy never changes another map.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "onestore/document/document.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/fixtures.hpp"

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
    copy.at(id_of(1)).layout.x = 2.0f;
    EXPECT_EQ(&copy.at(id_of(1)), own);

    // Equal by content, wherever the elements lie.
    ElementMap rebuilt;
    rebuilt.emplace(id_of(1), text("one"));
    rebuilt.emplace(id_of(2), text("two"));
    EXPECT_EQ(rebuilt, original);
}

// In a real section with a long page history, every revision of a page space holds the element of
// an unchanged object as one shared value, and editing a clone of one revision leaves the others.
TEST(ElementMap, RevisionsOfASpaceShareUnchangedElements) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto path = testing::real_fixtures().parent_path() / "sections" / "many-revisions.one";
    auto store = store::Store::parse(store::make_image(testing::read_file(path)));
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
