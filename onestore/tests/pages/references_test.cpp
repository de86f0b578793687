/*
 * Checks that `set_references` writes a property's reference list so that the document model reads
 * it back. Each case starts from an empty property object, sets one list, then sets a second over
 * it. The result is parsed into an element, whose children or spaces must equal the second list,
 * order and repeats included. The object's identity table has to survive both writes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/document/payloads.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::pages {
namespace {

namespace property = store::property;

using revisions::ExGuid;
using revisions::Guid;

namespace object_kind = store::object_kind;

ExGuid id(std::uint8_t n, std::uint32_t number = 1) {
    Guid guid{};
    guid[0] = n;
    return ExGuid{guid, number};
}

// The stored form read back as the document model reads it.
document::Element read(const write::PropertyObject& object) {
    objects::Object stored{objects::Properties{object.data}, object.table, object.jcid, 1};
    auto element = document::Element::parse_with(
        stored, false, [](const Guid&) -> document::PayloadResult {
            // The resolver fails on every call: the cases hold only object and space references,
            // so none needs a payload.
            return std::unexpected(store::Error{store::FormatKind::FileDataNotDeclared, 0});
        });
    EXPECT_TRUE(element.has_value()) << element.error();
    // After a failed parse an empty element goes back, so the caller can go on comparing while the
    // failure stays recorded.
    return element ? std::move(*element) : document::Element{};
}

TEST(SetReferences, ReplacesTheListInOrder) {
    struct Case {
        const char* name;
        std::uint32_t jcid;
        std::uint32_t property;
        std::vector<ExGuid> first;
        std::vector<ExGuid> then;
    };
    const Case cases[] = {
        {"objects, repeats kept",
         object_kind::SECTION,
         property::ELEMENT_CHILD_NODES,
         {id(2), id(3)},
         {id(4), id(2), id(4)}},
        {"objects, emptied", object_kind::SECTION, property::ELEMENT_CHILD_NODES, {id(2)}, {}},
        {"object spaces",
         object_kind::PAGE_SERIES,
         property::CHILD_GRAPH_SPACE_ELEMENT_NODES,
         {id(5)},
         {id(6, 0), id(5)}},
        {"numbers beyond one",
         object_kind::SECTION,
         property::ELEMENT_CHILD_NODES,
         {},
         {id(2, 7), id(2, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto empty = create::properties({});
        ASSERT_TRUE(empty.has_value());
        // Index 0 of the table starts out as the guid of `id(1)`, which no case uses as a
        // reference, so a reference that took over that entry would show in the last check.
        write::PropertyObject object(
            std::move(*empty),
            std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, id(1).guid}}),
            c.jcid);
        ASSERT_TRUE(set_references(object, c.property, c.first).has_value());
        // The first list is already stored here, so leftovers from it would show as extra entries:
        // {2, 3} followed by {4, 2, 4} must read back as exactly 4, 2, 4.
        ASSERT_TRUE(set_references(object, c.property, c.then).has_value());
        const document::Element element = read(object);
        EXPECT_EQ(c.property == property::ELEMENT_CHILD_NODES ? element.children : element.spaces,
                  c.then);
        // The object's own identity stays in its table.
        EXPECT_EQ(object.table->at(0), id(1).guid);
    }
}

}  // namespace
}  // namespace onestore::pages
