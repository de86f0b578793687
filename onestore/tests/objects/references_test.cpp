/*
 * Checks how an object's references are listed from its property bytes, and how a resolved
 * revision walks and counts them. Property blobs are encoded from a stream of compact IDs and a
 * list of properties, wrapped in an Object with a global ID table, and asked for references(). The
 * count tests put such objects into a Graph, which fills a ResolvedRevision that answers
 * checked_counts() and reachable(). Object data points into the bytes it is made from, so the
 * fixture and Graph both keep their blobs for as long as their objects are used.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "onestore/objects/object.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {
namespace {

namespace type = properties::type;
using store::Error;
using store::Kind;
using store::FormatKind;
using testing::compact_id;
using testing::nested;
using testing::Prop;
using testing::property_blob;
using testing::PropertyBytes;
using testing::reference;
using testing::reference_array;
using testing::set_array;
using testing::Streams;

// Byte 0 alone tells these GUIDs apart, and the 0x5A filler keeps even guid(0) from being the zero
// GUID.
revisions::Guid guid(std::uint8_t index) {
    revisions::Guid g{};
    g.fill(0x5A);
    g[0] = index;
    return g;
}

// Indices 1 to 40 of the global ID table, each standing for guid(index).
SharedIdTable id_table() {
    revisions::GlobalIdTable table;
    // Index 0 and the indexes from 41 up stay unmapped. The refusal cases use 0, 41 and 99 as IDs
    // the table lacks, so widening this range would make them succeed.
    for (std::uint8_t i = 1; i <= 40; ++i) table.emplace(i, guid(i));
    return std::make_shared<const revisions::GlobalIdTable>(std::move(table));
}

// The ID that compact_id(index, n) expands to under id_table(), for indexes 1 to 40.
ExGuid object_id(std::uint8_t index, std::uint32_t n = 0) {
    return ExGuid{guid(index), n};
}

// Gives Graph a store to put in its revision; no expectation here looks into it. value() throws if
// the minimal image does not parse, which fails the test using it.
store::Store small_store() {
    return store::Store::parse(store::make_image(testing::StoreBuilder::minimal())).value();
}

class References : public ::testing::Test {
  protected:
    // Keeps a copy of the blob before making the object, so a temporary may be passed. The stored
    // count of 0 plays no part in references(); an object returned from here must not outlive the
    // fixture.
    Object with(const PropertyBytes& blob) {
        blobs_.push_back(blob);
        return Object{Properties{blobs_.back()}, table_, 0x20001, 0};
    }

    SharedIdTable table_ = id_table();
    // A deque leaves its earlier elements in place on push_back, so objects made by earlier calls
    // of with() still point at their own bytes.
    std::deque<PropertyBytes> blobs_;
};

TEST_F(References, ListsFollowSetOrderNotStreamOrder) {
    // The array's elements are read first, so their IDs lead the object stream; the top set's
    // own ObjectID, read last, still comes first in the list.
    const std::vector<Prop> props = {
        set_array(1, {{reference_array(type::OBJECT_IDS, 2)}, {reference(type::SPACE_ID)}}),
        reference(type::OBJECT_ID),
        reference_array(type::CONTEXT_IDS, 2),
    };
    // The array in the first set element takes 3:5 and 4:0, and the top set's own property takes
    // what is left, 6:1. The expected list is 6:1, 3:5, 4:0, so a set's own references come before
    // those of the sets nested in it. Space and context IDs have streams of their own and are not
    // mixed in.
    const Streams streams{{compact_id(3, 5), compact_id(4, 0), compact_id(6, 1)},
                          std::vector<std::uint32_t>{compact_id(7, 1)},
                          std::vector<std::uint32_t>{compact_id(8, 2), compact_id(9, 255)}};
    const auto refs = with(property_blob(streams, props)).references();
    ASSERT_TRUE(refs.has_value()) << refs.error();
    EXPECT_EQ(refs->objects, (std::vector<ExGuid>{object_id(6, 1), object_id(3, 5), object_id(4)}));
    EXPECT_EQ(refs->spaces, (std::vector<ExGuid>{object_id(7, 1)}));
    EXPECT_EQ(refs->contexts, (std::vector<ExGuid>{object_id(8, 2), object_id(9, 255)}));
}

TEST_F(References, DataWithoutReferences) {
    const PropertyBytes text = {'x', 0, 'y', 0};
    // A file object has no property set, so it gives empty lists and needs no table: a null one is
    // accepted.
    const Object file{File{text, text}, nullptr, 0x80001, 1};
    const auto refs = file.references();
    ASSERT_TRUE(refs.has_value()) << refs.error();
    EXPECT_EQ(*refs, ObjectReferences{});

    // Encrypted data gives an error instead of empty lists, so a caller cannot mistake unreadable
    // references for none.
    const Object encrypted{Encrypted{text}, table_, 0x20001, 1};
    EXPECT_EQ(encrypted.references().error(), (Error{FormatKind::EncryptedReferences, 0}));
}

TEST_F(References, Refusals) {
    struct Case {
        const char* name;
        Object object;
        Error error;
    };
    // A single reference takes the first ID and leaves two over. Index 41 is missing from the
    // table as well, but it is never taken, so the leftover IDs are what is reported.
    const Streams third_missing{{compact_id(1, 0), compact_id(2, 0), compact_id(41, 0)}, {}, {}};
    // The number property takes no ID and the single reference takes index 5, which leaves 1, 2
    // and 41 to the array. Index 41 is its third ID, at 2 * 4 = 8 bytes from the array's first
    // one.
    const std::vector<Prop> one_array = {testing::u32_prop(9, 0), reference(type::OBJECT_ID),
                                         reference_array(type::OBJECT_IDS, 3)};
    // The arrays take 1, 2 and then 3, 99. The missing 99 is the second ID of its own array, so
    // the error stands at 4, not at 12 as counted from the start of the stream.
    const std::vector<Prop> two_arrays = {reference_array(type::OBJECT_IDS, 2),
                                          reference_array(type::OBJECT_IDS, 2)};
    Object no_table = with(property_blob(Streams{{compact_id(1, 0)}, {}, {}},
                                         std::vector<Prop>{reference(type::OBJECT_ID)}));
    no_table.global_ids = nullptr;
    // Copied while the table pointer is null and then given an empty table of its own; no_table
    // keeps the null one. Both must fail at the first ID.
    Object empty_table = no_table;
    empty_table.global_ids = std::make_shared<const revisions::GlobalIdTable>();
    const Case cases[] = {
        {"third ID of its property is missing",
         with(property_blob(
             Streams{
                 {compact_id(5, 0), compact_id(1, 0), compact_id(2, 0), compact_id(41, 0)}, {}, {}},
             one_array)),
         Error{FormatKind::MissingGlobalId, 8}},
        {"offsets restart with each property",
         with(property_blob(
             Streams{
                 {compact_id(1, 0), compact_id(2, 0), compact_id(3, 0), compact_id(99, 0)}, {}, {}},
             two_arrays)),
         Error{FormatKind::MissingGlobalId, 4}},
        {"index 0 absent from the table, in a space reference",
         with(property_blob(Streams{{}, std::vector<std::uint32_t>{compact_id(0, 0)}, {}},
                            std::vector<Prop>{reference(type::SPACE_ID)})),
         Error{FormatKind::MissingGlobalId, 0}},
        {"no table", no_table, Error{FormatKind::MissingGlobalId, 0}},
        {"empty table", empty_table, Error{FormatKind::MissingGlobalId, 0}},
        {"malformed property set", with(PropertyBytes{0, 0, 0}), Error{FormatKind::Truncated, 0}},
        {"unconsumed reference",
         with(property_blob(third_missing, std::vector<Prop>{reference(type::OBJECT_ID)})),
         Error{FormatKind::UnconsumedReferences, 8}},
    };
    for (const auto& c : cases) {
        const auto refs = c.object.references();
        // The assertion has to end the test here, because error() may not be called on a result
        // that holds a value.
        ASSERT_FALSE(refs.has_value()) << c.name;
        EXPECT_EQ(refs.error(), c.error) << c.name << ": got " << refs.error();
    }
}

TEST(ObjectDataEquality, BytesDecideWhereverTheyLie) {
    const PropertyBytes a = {1, 2, 3};
    const PropertyBytes same = {1, 2, 3};
    const PropertyBytes other = {1, 2, 4};
    // Starts with the bytes of a and adds a zero, so a comparison that stopped at the shorter
    // length would wrongly find the two equal.
    const PropertyBytes longer = {1, 2, 3, 0};
    EXPECT_EQ(ObjectData{Properties{a}}, ObjectData{Properties{same}});
    EXPECT_NE(ObjectData{Properties{a}}, ObjectData{Properties{other}});
    EXPECT_NE(ObjectData{Properties{a}}, ObjectData{Properties{longer}});
    EXPECT_EQ(ObjectData{Encrypted{a}}, ObjectData{Encrypted{same}});
    EXPECT_NE(ObjectData{Encrypted{a}}, ObjectData{Encrypted{other}});
    // The kind of data counts as well as the bytes: a sealed property set never equals a readable
    // one, even over the very same buffer.
    EXPECT_NE(ObjectData{Properties{a}}, ObjectData{Encrypted{a}});
    EXPECT_NE((ObjectData{File{a, {}}}), ObjectData{Properties{a}});
    EXPECT_EQ((ObjectData{File{a, other}}), (ObjectData{File{same, other}}));
    EXPECT_NE((ObjectData{File{a, a}}), (ObjectData{File{a, other}}));
    EXPECT_NE((ObjectData{File{a, a}}), (ObjectData{File{other, a}}));
}

// ---------------------------------------------------------------------------------------------
// Reference counts

// A revision built object by object; blobs stay where they are while it lives.
class Graph {
  public:
    // Declares object `index` with the given object references and stored count.
    Graph& object(std::uint8_t index, const std::vector<std::uint8_t>& targets,
                  std::uint32_t ref_count) {
        Streams streams;
        // Targets use n 0, as object_id(index) does, so target 3 names the object declared as
        // index 3. A target listed twice is written twice and counts twice.
        for (const auto t : targets) streams.objects.push_back(compact_id(t, 0));
        const auto count = static_cast<std::uint32_t>(targets.size());
        return blob(
            index,
            property_blob(streams, std::vector<Prop>{reference_array(type::OBJECT_IDS, count)}),
            ref_count);
    }
    Graph& blob(std::uint8_t index, PropertyBytes bytes, std::uint32_t ref_count) {
        // The blob is stored first and the view taken from the stored copy, since the parameter is
        // gone when this method returns.
        blobs_.push_back(std::move(bytes));
        return data(index, Properties{blobs_.back()}, ref_count);
    }
    Graph& data(std::uint8_t index, ObjectData data, std::uint32_t ref_count) {
        // Declaring an index again replaces its object. All objects of a graph share one table.
        revision_.objects.insert_or_assign(object_id(index),
                                           Object{data, table_, 0x20001, ref_count});
        return *this;
    }
    Graph& sealed(std::uint8_t index, std::uint32_t ref_count) {
        // The filler bytes do not matter: the walk refuses an encrypted object without reading
        // them.
        blobs_.push_back(PropertyBytes(16, 0xE7));
        return data(index, Encrypted{blobs_.back()}, ref_count);
    }
    Graph& root(std::uint32_t role, std::uint8_t index) {
        revision_.roots[role] = object_id(index);
        return *this;
    }

    const ResolvedRevision& revision() const { return revision_; }

  private:
    SharedIdTable table_ = id_table();
    std::deque<PropertyBytes> blobs_;
    // Declared after the blobs, so it is destroyed before the bytes its objects point into.
    ResolvedRevision revision_{small_store(), {}, {}};
};

TEST(Counts, NoRolesReachNothing) {
    Graph graph;
    // The stored count of 7 matches nothing, but an object that no root reaches is not checked.
    graph.object(1, {}, 7);
    const auto counts = graph.revision().checked_counts();
    ASSERT_TRUE(counts.has_value()) << counts.error();
    EXPECT_TRUE(counts->empty());
    const auto reachable = graph.revision().reachable();
    ASSERT_TRUE(reachable.has_value());
    EXPECT_TRUE(reachable->empty());
}

TEST(Counts, RecomputedFromEveryReachableReference) {
    // Role 2's root references role 1's root; a diamond below, with a repeated reference to 5;
    // 9 is declared but unreached and stores any count; 6 is a file and 8 encrypted, unreached.
    const PropertyBytes text = {'a', 0};
    Graph graph;
    graph.root(1, 1).root(2, 2);
    graph.object(2, {1, 3}, 1).object(1, {3, 4}, 2).object(3, {5, 5, 6}, 2);
    graph.object(4, {5}, 1).object(5, {}, 3).object(9, {1}, 1234);
    graph.data(6, File{text, text}, 1).sealed(8, 0);
    const auto counts = graph.revision().checked_counts();
    ASSERT_TRUE(counts.has_value()) << counts.error();
    // Being a root counts as one reference. Object 1 is role 1's root and named by 2, which makes
    // 2; object 5 is named twice by 3 and once by 4, which makes 3. The reference from 9 to 1 is
    // left out because 9 is unreached.
    const std::map<ExGuid, std::uint32_t> expected = {
        {object_id(1), 2}, {object_id(2), 1}, {object_id(3), 2},
        {object_id(4), 1}, {object_id(5), 3}, {object_id(6), 1},
    };
    EXPECT_EQ(*counts, expected);
    const auto reachable = graph.revision().reachable();
    ASSERT_TRUE(reachable.has_value()) << reachable.error();
    EXPECT_EQ(*reachable, (std::set<ExGuid>{object_id(1), object_id(2), object_id(3), object_id(4),
                                            object_id(5), object_id(6)}));
}

TEST(Counts, ReferencesToUndeclaredObjectsAreAbsent) {
    // Real files reference objects declared nowhere: 6 and 7 are neither followed nor counted,
    // however often they are named, and 2 keeps the count its one declared reference gives.
    Graph graph;
    // Missing targets are passed over here, while a root that is undeclared is refused, as the
    // "undeclared root" case below shows.
    graph.root(1, 1).object(1, {6, 6, 2, 7}, 1).object(2, {7}, 1);
    const auto counts = graph.revision().checked_counts();
    ASSERT_TRUE(counts.has_value()) << counts.error();
    EXPECT_EQ(*counts, (std::map<ExGuid, std::uint32_t>{{object_id(1), 1}, {object_id(2), 1}}));
}

TEST(Counts, OnlyObjectReferencesCountWhereverTheyAreNested) {
    // The space and context IDs name object 2 as well; the object references sit in a nested
    // set and in an array element.
    const std::vector<Prop> inner = {reference(type::OBJECT_ID)};
    const std::vector<Prop> props = {nested(1, inner), set_array(2, {inner}),
                                     reference(type::SPACE_ID), reference(type::CONTEXT_ID)};
    const Streams streams{{compact_id(2, 0), compact_id(2, 0)},
                          std::vector<std::uint32_t>{compact_id(2, 0)},
                          std::vector<std::uint32_t>{compact_id(2, 0)}};
    Graph graph;
    graph.root(1, 1).blob(1, property_blob(streams, props), 1).object(2, {}, 2);
    const auto counts = graph.revision().checked_counts();
    ASSERT_TRUE(counts.has_value()) << counts.error();
    // One reference from the nested set and one from the array element. Counting the space and
    // context IDs too would give 4 and disagree with the stored 2.
    EXPECT_EQ(counts->at(object_id(2)), 2u);
}

TEST(Counts, Refusals) {
    struct Case {
        const char* name;
        std::function<void(Graph&)> build;
        Kind kind;
    };
    // The counts are chosen so that one fault shows at a time. In the first case object 1 is a
    // root and names itself, which makes the stored 2 correct, so the cycle alone is at fault.
    const Case cases[] = {
        {"self-reference with a matching count", [](Graph& g) { g.root(1, 1).object(1, {1}, 2); },
         FormatKind::ObjectCycle},
        {"two objects referencing each other below a root",
         [](Graph& g) { g.root(1, 1).object(1, {2}, 1).object(2, {3}, 2).object(3, {2}, 1); },
         FormatKind::ObjectCycle},
        {"a cycle is reported before wrong counts",
         [](Graph& g) { g.root(1, 1).object(1, {2}, 9).object(2, {2}, 9); },
         FormatKind::ObjectCycle},
        {"a repeated reference counts twice",
         [](Graph& g) {
             // The walk counts 2 for object 2, one for each mention, against the stored 1.
             g.root(1, 1).object(1, {2, 2}, 1).object(2, {}, 1);
         },
         FormatKind::StoredCountDisagrees},
        {"a root referenced by another root counts once more",
         [](Graph& g) { g.root(1, 1).root(2, 2).object(2, {1}, 1).object(1, {}, 1); },
         FormatKind::StoredCountDisagrees},
        {"one object is the root of two roles",
         [](Graph& g) { g.root(1, 1).root(5, 1).object(1, {}, 2); },
         FormatKind::RootOfMultipleRoles},
        {"a root conflict is reported before walk faults",
         [](Graph& g) { g.root(1, 7).root(2, 7); }, FormatKind::RootOfMultipleRoles},
        {"undeclared root", [](Graph& g) { g.root(1, 1); }, FormatKind::ReachableUndeclared},
        {"encrypted reachable object",
         [](Graph& g) { g.root(1, 1).object(1, {2}, 1).sealed(2, 1); },
         FormatKind::EncryptedReferences},
        // Role 1's root is undeclared, role 2's encrypted: the walk meets role 2's root first.
        {"the last role's root is walked first",
         [](Graph& g) { g.root(1, 1).root(2, 2).sealed(2, 1); }, FormatKind::EncryptedReferences},
        {"malformed reachable property set",
         [](Graph& g) {
             // Object 2 is read because 1 refers to it, and the error of its property set comes
             // out of the walk unchanged.
             g.root(1, 1).object(1, {2}, 1).blob(2, {0, 0, 0, 0xC0, 0, 0}, 1);
         },
         FormatKind::InconsistentStreamFlags},
    };
    for (const auto& c : cases) {
        Graph graph;
        c.build(graph);
        const auto counts = graph.revision().checked_counts();
        ASSERT_FALSE(counts.has_value()) << c.name;
        EXPECT_EQ(counts.error(), (Error{c.kind, 0})) << c.name << ": got " << counts.error();
        const auto reachable = graph.revision().reachable();
        ASSERT_FALSE(reachable.has_value()) << c.name;
        // This holds for wrong counts too: reachable() gives no set for a revision whose stored
        // counts disagree, although it returns no counts itself.
        EXPECT_EQ(reachable.error(), counts.error()) << c.name;
    }
}

}  // namespace
}  // namespace onestore::objects
