// Live revisions: starting, reference counts kept by commits, folding of read-only duplicates,
// trimming of global ID tables and the reference-list helpers.

#include "onestore/write/live.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "onestore/bytes/append.hpp"
#include "onestore/create/create.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::write {
namespace {

using revisions::GlobalIdTable;
using revisions::Guid;
using store::Kind;
using store::FormatKind;
using store::WriteKind;

// LINKS holds an object's child references and TAG a plain number, so two objects with the same
// children can still be given different contents.
constexpr std::uint32_t LINKS = 0x24003456;  // ArrayOfObjectIDs
constexpr std::uint32_t TAG = 0x14003457;    // FourBytes
namespace object_kind = store::object_kind;
// The same object type as the ordinary test objects with only the read-only bit added, so a test
// can turn an object read-only by swapping its JCID.
constexpr std::uint32_t READ_ONLY = object_kind::SECTION | READ_ONLY_BIT;

// Only the first byte varies with k, and the cast keeps its low eight bits. Values from 0 to 255
// give distinct GUIDs, while 256 would come out equal to guid(0).
Guid guid(int k) {
    return Guid{static_cast<std::uint8_t>(k), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x47, 0x88};
}
// The number is fixed at 1, which is what compact_of puts in the low byte. Tests that need another
// number build the ExGuid themselves.
ExGuid id(int k) {
    return ExGuid{guid(k), 1};
}
// The index goes in the high 24 bits and the number 1 in the low 8, so compact_of(3) is 0x301. It
// names id(k) only under a table that maps index k to guid(k), as table() builds them.
std::uint32_t compact_of(int k) {
    return static_cast<std::uint32_t>(k) << 8 | 1;
}

// Each call makes a new table, so two calls with the same indexes give tables that are equal but
// are not the same pointer. The tests of sharing and of equal copies depend on that difference.
SharedIdTable table(std::initializer_list<int> indexes) {
    auto out = std::make_shared<GlobalIdTable>();
    for (const int k : indexes) out->emplace(k, guid(k));
    return out;
}

// Objects named by small numbers; object k is ExGuid(guid(k), 1), at index k of the shared table.
struct Graph {
    // object() keeps its encoded bytes here, while edit() hands the bytes over inside the
    // PropertyObject.
    ByteStore bytes;
    // One table for every object the graph builds. It resolves identities 0 to 9 and nothing else,
    // so a test that wants an identity to be absent uses a larger number or swaps the table.
    SharedIdTable all = table({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});

    // Encodes one property set. Children keep their order and their repeats, since each occurrence
    // counts as a reference of its own. Without children the LINKS property is left out
    // altogether, but TAG is written in either case.
    ByteVector data(std::vector<int> children, std::uint32_t tag) {
        create::PropertyList list;
        if (!children.empty()) {
            ByteVector ids;
            for (const int k : children) bytes::append_u32(ids, compact_of(k));
            list.push_back({LINKS, ids});
        }
        ByteVector value;
        bytes::append_u32(value, tag);
        list.push_back({TAG, value});
        return *create::properties(list);
    }
    // Builds the stored form of an object. Its reference count is not set here: resolved_of fills
    // it in from the test's numbers, and commit_as writes it for committed objects.
    objects::Object object(std::vector<int> children, std::uint32_t tag = 0,
                           std::uint32_t jcid = object_kind::SECTION) {
        objects::Object out;
        out.data = objects::Properties{bytes.keep(data(std::move(children), tag))};
        out.global_ids = all;
        out.jcid = jcid;
        return out;
    }
    // Builds the editing form from the same bytes, table and JCID that object() would use for the
    // same arguments. An edit can therefore match a stored object exactly, which the tests of
    // dropped edits need.
    PropertyObject edit(std::vector<int> children, std::uint32_t tag = 0,
                        std::uint32_t jcid = object_kind::SECTION) {
        return PropertyObject(data(std::move(children), tag), all, jcid);
    }
};

// A live revision committed in full from nothing: root 1 at `root`, every object declared.
LiveRevision committed(Graph& graph, const std::map<int, std::vector<int>>& tree, int root = 0) {
    // Starts from a default revision that holds no objects, so the commit has nothing to depend on
    // and has to come out full.
    LiveRevision live;
    live.roots = {{1, id(root)}};
    Declarations declarations;
    for (const auto& [k, children] : tree) declarations.emplace_back(id(k), graph.object(children));
    auto commit = live.commit_as(std::move(declarations), live.roots);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. The streamed message is evaluated only on failure, so error() is
    // not called on a successful commit.
    EXPECT_TRUE(commit.has_value()) << commit.error().to_string();
    EXPECT_TRUE(commit && commit->full);
    return live;
}

// Lets a test write expected counts by small number, and turns them into the ExGuid keys used by
// `counts` and `absent`.
std::map<ExGuid, std::uint32_t> counts_of(std::initializer_list<std::pair<int, std::uint32_t>> list) {
    std::map<ExGuid, std::uint32_t> out;
    for (const auto& [k, count] : list) out.emplace(id(k), count);
    return out;
}

// ---- starting ---------------------------------------------------------------------------------

objects::ResolvedRevision resolved_of(Graph& graph, std::map<std::uint32_t, ExGuid> roots,
                                      const std::map<int, std::vector<int>>& tree,
                                      const std::map<int, std::uint32_t>& stored_counts) {
    // A ResolvedRevision needs a store to refer to, so an empty section provides one. The objects
    // themselves come from the graph and are not in that store.
    auto image = create::create_empty_section("a.one", std::nullopt);
    auto store = store::Store::parse(store::make_image(*image));
    objects::ResolvedRevision resolved{*store, std::move(roots), {}};
    for (const auto& [k, children] : tree) {
        auto object = graph.object(children);
        // at() throws when an object of the tree has no stored count, so both maps must name the
        // same objects.
        object.ref_count = stored_counts.at(k);
        resolved.objects.emplace(id(k), object);
    }
    return resolved;
}

// At depth 0 the objects are taken over, but neither counts nor index are built. Even the root
// then reads as unreachable, because no count was made for it.
TEST(LiveRevisionStart, DepthZeroCountsNothing) {
    Graph graph;
    auto live = LiveRevision::create(
        resolved_of(graph, {{1, id(0)}}, {{0, {1}}, {1, {}}}, {{0, 1}, {1, 1}}), 0);
    ASSERT_TRUE(live.has_value());
    EXPECT_TRUE(live->counts.empty());
    EXPECT_TRUE(live->index.empty());
    EXPECT_FALSE(live->is_reachable(id(0)));
    EXPECT_EQ(live->objects.size(), 2u);
}

// Object 0 is counted once for its role. Object 1 is listed twice by 0 and so has a count of 2,
// and 2 has a count of 1. The stored counts agree with these numbers.
TEST(LiveRevisionStart, CountsAndIndexesTheBase) {
    Graph graph;
    auto resolved = resolved_of(graph, {{1, id(0)}}, {{0, {1, 1, 2}}, {1, {}}, {2, {}}},
                                {{0, 1}, {1, 2}, {2, 1}});
    // The JCID has to change before create() runs, because the index is filled there. Object 2 is
    // then the only entry under READ_ONLY.
    resolved.objects.at(id(2)).jcid = READ_ONLY;
    auto live = LiveRevision::create(std::move(resolved), 3);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->counts, counts_of({{0, 1}, {1, 2}, {2, 1}}));
    EXPECT_EQ(live->index.at(READ_ONLY).size(), 1u);
    EXPECT_EQ(live->depth, 3u);
    EXPECT_TRUE(live->is_reachable(id(1)));
}

// The stored count of 2 matches the two roles that name object 0, so the failure comes from the
// shared root and not from a count that disagrees.
TEST(LiveRevisionStart, OneRootOfTwoRolesFailsAsTheReaderSays) {
    Graph graph;
    auto live = LiveRevision::create(
        resolved_of(graph, {{1, id(0)}, {2, id(0)}}, {{0, {}}}, {{0, 2}}), 1);
    ASSERT_FALSE(live.has_value());
    EXPECT_EQ(live.error().kind, FormatKind::RootOfMultipleRoles);
}

// ---- reference-list helpers -------------------------------------------------------------------

TEST(Differing, StripsTheCommonPrefixAndSuffix) {
    const std::vector<ExGuid> x{id(1)}, xx{id(1), id(1)}, xyz{id(1), id(2), id(3)}, xz{id(1), id(3)};
    struct Case {
        const std::vector<ExGuid>& a;
        const std::vector<ExGuid>& b;
        std::vector<ExGuid> left;
        std::vector<ExGuid> right;
    };
    // In the first case the prefix takes 1 and the suffix takes 3, leaving 2 on the left and
    // nothing on the right. In the last, the single element of x is used up by the prefix and
    // cannot match again as a suffix, so one 1 is left over on the right.
    const Case cases[] = {{xyz, xz, {id(2)}, {}}, {xyz, xyz, {}, {}}, {x, xx, {}, {id(1)}}};
    for (const auto& c : cases) {
        const auto [a, b] = differing<ExGuid>(c.a, c.b);
        EXPECT_EQ(std::vector<ExGuid>(a.begin(), a.end()), c.left);
        EXPECT_EQ(std::vector<ExGuid>(b.begin(), b.end()), c.right);
    }
}

// 0x305 splits into index 3 and number 5. In the second list 0x301 resolves but 0x401 asks for
// index 4, which the table lacks. One bad ID fails the whole list, and the error carries the
// index, 4, not the compact ID.
TEST(ResolveIds, IndexInTheHighBitsNumberInTheLow) {
    const auto resolved = resolve_ids(std::vector<std::uint32_t>{0x305}, *table({3}));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->front(), (ExGuid{guid(3), 5}));
    const auto missing = resolve_ids(std::vector<std::uint32_t>{0x301, 0x401}, *table({3}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), (store::Error{FormatKind::MissingGlobalId, 4}));
}

// The repeated 4 stays in the list, because counting needs every occurrence. A file-data object
// gives an empty list and not an error, so callers need no special case for it.
TEST(RawReferences, ObjectStreamOnlyInStoredOrder) {
    Graph graph;
    const auto raw = raw_references(graph.object({4, 2, 4}));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, (std::vector<std::uint32_t>{compact_of(4), compact_of(2), compact_of(4)}));
    objects::Object file;
    file.data = objects::File{};
    EXPECT_TRUE(raw_references(file)->empty());
}

// The last argument chooses between adding and removing. Removal takes out the identity but leaves
// its content key with an empty set, so a lookup that finds a key must still allow for no
// identities under it. An object without the read-only bit is not indexed at all.
TEST(ReadOnlyIndex, RemovingLeavesAnEmptySet) {
    Graph graph;
    ReadOnlyIndex by_content;
    const auto object = graph.object({}, 7, READ_ONLY);
    index(by_content, id(1), object, true);
    index(by_content, id(1), object, false);
    ASSERT_EQ(by_content.at(READ_ONLY).size(), 1u);
    EXPECT_TRUE(by_content.at(READ_ONLY).begin()->second.empty());
    index(by_content, id(2), graph.object({}, 7, object_kind::SECTION), true);
    EXPECT_FALSE(by_content.contains(object_kind::SECTION));
}

// ---- settle ---------------------------------------------------------------------------------

TEST(Settle, KeepsExactTablesAndSharesOneTrimmedTable) {
    Graph graph;
    LiveRevision live;
    auto exact = graph.object({2});
    // Object 1 needs its own identity at index 1 and its reference at index 2, so this table has
    // nothing to trim.
    exact.global_ids = table({1, 2});
    live.objects.emplace(id(1), exact);
    // Two separate but equal tables that both need trimming.
    auto a = graph.object({5});
    // Object 3 needs indexes 3 and 5, and object 4 needs only 4. Trimming works on what the
    // objects with equal tables need together, so 3, 4 and 5 stay and only 6 goes.
    a.global_ids = table({3, 4, 5, 6});
    auto b = graph.object({});
    b.global_ids = table({3, 4, 5, 6});
    live.objects.emplace(id(3), a);
    live.objects.emplace(id(4), b);
    // Comparing shared pointers compares addresses, so keeping a copy shows that the exact table
    // was left in place and not replaced by an equal one.
    const auto kept = live.objects.at(id(1)).global_ids;
    ASSERT_TRUE(live.settle(std::vector<ExGuid>{id(1), id(3), id(4)}).has_value());
    EXPECT_EQ(live.objects.at(id(1)).global_ids, kept);
    EXPECT_EQ(live.objects.at(id(3)).global_ids, live.objects.at(id(4)).global_ids);
    EXPECT_EQ(*live.objects.at(id(3)).global_ids, *table({3, 4, 5}));
    // Compact IDs still resolve: indexes are never renumbered.
    EXPECT_EQ(live.objects.at(id(3)).references()->objects, std::vector<ExGuid>{id(5)});
}

// Indexes 3 and 7 both map to guid(3), and no reference uses 7, so one entry is enough for the
// object's own identity.
TEST(Settle, AnIdentityTwiceKeepsItsLowestIndex) {
    Graph graph;
    LiveRevision live;
    auto object = graph.object({});
    auto twice = std::make_shared<GlobalIdTable>(GlobalIdTable{{3, guid(3)}, {7, guid(3)}});
    object.global_ids = twice;
    live.objects.emplace(id(3), object);
    ASSERT_TRUE(live.settle(std::set<ExGuid>{id(3)}).has_value());
    EXPECT_EQ(*live.objects.at(id(3)).global_ids, *table({3}));
}

// The number 256 does not fit the low byte of a compact ID. The second object breaks two rules,
// since guid(42) is not in the table and 300 is also too large, and the missing identity is the
// one reported.
TEST(Settle, Refusals) {
    Graph graph;
    LiveRevision live;
    live.objects.emplace(ExGuid{guid(3), 256}, graph.object({}));
    live.objects.emplace(ExGuid{guid(42), 300}, graph.object({}));
    EXPECT_EQ(live.settle(std::vector<ExGuid>{ExGuid{guid(3), 256}}).error().kind,
              WriteKind::ExtensionExceedsCompactId);
    EXPECT_EQ(live.settle(std::vector<ExGuid>{ExGuid{guid(42), 300}}).error().kind,
              WriteKind::IdentityAbsentFromIdTable);
}

// ---- prepare --------------------------------------------------------------------------------

TEST(Prepare, RefusalsEachWithItsSentence) {
    Graph graph;
    // Objects 1, 2 and 5 exist in this revision and 6 does not, so the target of each case decides
    // whether it is judged as an edit or as a new object.
    LiveRevision live = committed(graph, {{0, {1, 2}}, {1, {}}, {2, {}}});
    live.objects.at(id(2)).jcid = READ_ONLY;
    auto file_like = graph.object({});
    file_like.data = objects::File{};
    live.objects.emplace(id(5), file_like);

    struct Case {
        const char* name;
        ExGuid target;
        PropertyObject edit;
        // False stands for a table of contents, where a new object must be an entry.
        bool section;
        Kind kind;
    };
    auto foreign = graph.edit({});
    // The table knows only guid(8), so the target id(6) cannot be named through it.
    foreign.table = table({8});
    auto huge_index = graph.edit({});
    // 0x1000000 is 2 to the power of 24, the first index that no longer fits above the 8-bit
    // number. Index 6 is present, so the target's own identity is not what fails.
    huge_index.table = std::make_shared<GlobalIdTable>(GlobalIdTable{{6, guid(6)}, {0x1000000, guid(9)}});
    auto broken = graph.edit({});
    // Three bytes are too few for even the first 4-byte stream header.
    broken.data = {1, 2, 3};
    const Case cases[] = {
        {"edit of a read-only object", id(2), graph.edit({}, 0, READ_ONLY), true,
         WriteKind::ReadOnlyNeedsNewIdentity},
        {"new JCID", id(1), graph.edit({}, 0, object_kind::SECTION + 1), true,
         WriteKind::ObjectTypeCannotChange},
        {"file-data object edited as a set", id(5), graph.edit({}), true,
         WriteKind::ObjectTypeCannotChange},
        {"table of contents, not an entry", id(6), graph.edit({}), false,
         WriteKind::TocNewObjectNotEntry},
        {"table index past 24 bits", id(6), huge_index, true,
         WriteKind::InvalidPropertyObjectDeclaration},
        {"identity not in its table", id(6), foreign, true, WriteKind::IdentityAbsentFromIdTable},
        {"number past 255", ExGuid{guid(6), 256}, graph.edit({}), true,
         WriteKind::ExtensionExceedsCompactId},
        {"file data in a table of contents", id(6),
         PropertyObject(*PropertyObject::file(guid(6), "<file>", "png")), false,
         WriteKind::TocNewObjectNotEntry},
        {"no property-set bit", id(6), graph.edit({}, 0, 0x00000007), true,
         WriteKind::InvalidPropertyObjectDeclaration},
        {"unreadable property set", id(6), broken, true, FormatKind::Truncated},
    };
    for (const auto& c : cases) {
        Edits edits;
        // prepare() consumes the edits it is given and the cases are const, so each run works on a
        // clone.
        edits.emplace(c.target, c.edit.clone());
        const auto result = live.prepare(std::move(edits), c.section);
        // Stops at the first edit that is accepted, because error() may not be read from a result
        // that holds a value.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().to_string();
    }
    // A file-data object among a table of contents' entries.
    auto file = *PropertyObject::file(guid(6), "<file>", "png");
    file.jcid = 0x00080039;
    Edits edits;
    edits.emplace(id(6), file);
    LiveRevision toc;
    toc.objects.emplace(id(6), graph.object({}));
    // The stored object gets the JCID of the edit, so this counts as an edit that keeps its type.
    // It gets past the refusals for new objects and changed types, and reaches the one about file
    // data.
    toc.objects.at(id(6)).jcid = 0x00080039;
    toc.objects.at(id(6)).data = objects::Properties{};
    EXPECT_EQ(toc.prepare(std::move(edits), false).error().kind, WriteKind::FileDataNeedsSection);
}

TEST(Prepare, FoldsReadOnlyDuplicatesAndRedirectsReferences) {
    Graph graph;
    // Existing read-only 2 reachable with tag 9.
    LiveRevision live = committed(graph, {{0, {1, 2}}, {1, {}}, {2, {}}});
    live.objects.at(id(2)).jcid = READ_ONLY;
    live.objects.at(id(2)).data = objects::Properties{graph.bytes.keep(graph.data({}, 9))};
    // The JCID and data were replaced by hand after the commit, so the index has to be told. This
    // comes after both changes because the entry is keyed by JCID and content.
    index(live.index, id(2), live.objects.at(id(2)), true);

    Edits edits;
    edits.emplace(id(1), graph.edit({5, 6, 7, 8}));
    edits.emplace(id(5), graph.edit({}, 4, READ_ONLY));
    edits.emplace(id(6), graph.edit({}, 4, READ_ONLY));  // same as 5: folded into 5
    edits.emplace(id(7), graph.edit({}, 9, READ_ONLY));  // same as the existing 2
    edits.emplace(id(8), graph.edit({}, 9, READ_ONLY));  // also 2
    auto prepared = live.prepare(std::move(edits), true);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().to_string();
    // Only the parent 1 and the new object 5 are left: 6 went into 5, and 7 and 8 went into the
    // existing 2.
    ASSERT_EQ(prepared->size(), 2u);
    EXPECT_TRUE(prepared->contains(id(5)));
    objects::Object parent;
    parent.data = objects::Properties{prepared->at(id(1)).data};
    parent.global_ids = prepared->at(id(1)).table;
    // The parent listed 5, 6, 7 and 8. Each folded identity is replaced where it stood, so the
    // list keeps its length and order and now has repeats.
    EXPECT_EQ(parent.references()->objects, (std::vector<ExGuid>{id(5), id(5), id(2), id(2)}));
}

TEST(Prepare, DropsWhatChangesNothing) {
    Graph graph;
    LiveRevision live = committed(graph, {{0, {1}}, {1, {}}});
    Edits same;
    same.emplace(id(1), graph.edit({}));
    // An equal table held separately changes nothing either.
    auto copy = graph.edit({});
    copy.table = table({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    same.emplace(id(0), graph.edit({1}));
    same.at(id(0)).table = copy.table;
    EXPECT_TRUE(live.prepare(std::move(same), true)->empty());

    // The same bytes under a table that maps a used index elsewhere is a change.
    Edits moved;
    moved.emplace(id(0), graph.edit({1}));
    auto other = std::make_shared<GlobalIdTable>(*graph.all);
    // LINKS still holds 0x101, but index 1 now leads to guid(9), so the same bytes refer to id(9)
    // and no longer to id(1). The object's own identity at index 0 is unchanged.
    other->at(1) = guid(9);
    other->emplace(0, guid(0));
    moved.at(id(0)).table = other;
    EXPECT_EQ(live.prepare(std::move(moved), true)->size(), 1u);

    // A table-of-contents entry is a new object a table of contents takes.
    Edits entry;
    // Object 6 is not in the revision, and a new object with another JCID is refused here. The
    // entry JCID is what lets it through.
    entry.emplace(id(6), graph.edit({}, 0, TOC_ENTRY_JCID));
    EXPECT_EQ(live.prepare(std::move(entry), false)->size(), 1u);
}

// ---- commit_as ------------------------------------------------------------------------------

TEST(CommitAs, FullFirstRevisionCountsEverything) {
    // The root has a count of 1 from its role, and 2 has a count of 2 because object 0 lists it
    // twice. The counts are also written back to the objects as ref_count.
    Graph graph;
    LiveRevision live = committed(graph, {{0, {1, 2, 2}}, {1, {3}}, {2, {}}, {3, {}}});
    EXPECT_EQ(live.counts, counts_of({{0, 1}, {1, 1}, {2, 2}, {3, 1}}));
    EXPECT_EQ(live.depth, 1u);
    EXPECT_EQ(live.objects.at(id(2)).ref_count, 2u);
    EXPECT_TRUE(live.index.empty());
}

TEST(CommitAs, MovingAnObjectKeepsItsCountAndSubtree) {
    Graph graph;
    LiveRevision live = committed(graph, {{0, {1, 2}}, {1, {3}}, {2, {}}, {3, {4}}, {4, {}}});
    // Object 3 moves from parent 1 to parent 2, losing one reference and gaining one in the same
    // commit. It must not be taken as unreachable in between.
    Declarations moved;
    moved.emplace_back(id(1), graph.object({}));
    moved.emplace_back(id(2), graph.object({3}));
    auto commit = live.commit_as(std::move(moved), live.roots);
    ASSERT_TRUE(commit.has_value());
    EXPECT_FALSE(commit->full);
    EXPECT_EQ(live.depth, 2u);
    EXPECT_EQ(live.counts, counts_of({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    // Object 3 is touched because its references changed, but its count ends where it began, so it
    // is not declared again. Object 4 is not even touched, as the subtree below 3 is not walked.
    EXPECT_EQ(commit->touched, (std::set<ExGuid>{id(1), id(2), id(3)}));
    EXPECT_EQ(commit->declared, (std::set<ExGuid>{id(1), id(2)}));
    EXPECT_TRUE(commit->roots.empty());
}

TEST(CommitAs, DroppingASubtreeDeclaresItAtZero) {
    Graph graph;
    LiveRevision live = committed(graph, {{0, {1}}, {1, {2}}, {2, {}}});
    Declarations cut;
    // Object 1 loses its only reference, and with it goes the only reference to 2, so both fall to
    // zero. They leave `counts` but stay in `objects`, where their zero count is declared.
    cut.emplace_back(id(0), graph.object({}));
    auto commit = live.commit_as(std::move(cut), live.roots);
    ASSERT_TRUE(commit.has_value());
    EXPECT_EQ(live.counts, counts_of({{0, 1}}));
    EXPECT_EQ(commit->declared, (std::set<ExGuid>{id(0), id(1), id(2)}));
    EXPECT_EQ(live.objects.at(id(1)).ref_count, 0u);
    EXPECT_EQ(live.objects.at(id(2)).ref_count, 0u);
}

// A reference to an object the revision does not declare is absent, as the reader takes it: not
// followed, not counted, kept in `absent`; declaring the object later counts every reference that
// named it, and dropping a reference to it while absent forgets it. The counts always agree with
// the reader's recount.
TEST(CommitAs, ReferencesToUndeclaredObjectsAreAbsentUntilDeclared) {
    Graph graph;
    const store::Store store = *store::Store::parse(
        store::make_image(*create::create_empty_section("a.one", std::nullopt)));
    // Counts again from the roots and objects with the reader's own code, as a check that does not
    // rely on the counts kept by the commits.
    const auto recount = [&store](const LiveRevision& live) {
        return objects::ResolvedRevision{store, live.roots, live.objects}.checked_counts();
    };
    // Object 0 names 7 twice and object 1 names it once, which makes three absent references.
    LiveRevision live = committed(graph, {{0, {7, 1, 7}}, {1, {7}}});
    EXPECT_EQ(live.counts, counts_of({{0, 1}, {1, 1}}));
    EXPECT_EQ(live.absent, counts_of({{7, 3}}));
    ASSERT_TRUE(recount(live).has_value());
    EXPECT_EQ(*recount(live), live.counts);

    // Started from the stored revision, the count is as the commit left it.
    auto started =
        LiveRevision::create(objects::ResolvedRevision{store, live.roots, live.objects}, 1);
    ASSERT_TRUE(started.has_value()) << started.error().to_string();
    EXPECT_EQ(started->absent, live.absent);

    // One reference goes while 7 is absent.
    Declarations fewer;
    fewer.emplace_back(id(1), graph.object({}));
    ASSERT_TRUE(live.commit_as(std::move(fewer), live.roots).has_value());
    EXPECT_EQ(live.absent, counts_of({{7, 2}}));

    // Declared, 7 is reached by the two references that name it.
    Declarations declared;
    // Neither parent is declared again, so the count of 2 can only come from the references
    // remembered in `absent`.
    declared.emplace_back(id(7), graph.object({}));
    auto commit = live.commit_as(std::move(declared), live.roots);
    ASSERT_TRUE(commit.has_value()) << commit.error().to_string();
    EXPECT_TRUE(live.absent.empty());
    EXPECT_EQ(live.counts, counts_of({{0, 1}, {1, 1}, {7, 2}}));
    EXPECT_EQ(live.objects.at(id(7)).ref_count, 2u);
    EXPECT_TRUE(commit->declared.contains(id(7)));
    ASSERT_TRUE(recount(live).has_value());
    EXPECT_EQ(*recount(live), live.counts);
}

TEST(CommitAs, Refusals) {
    Graph graph;
    {
        LiveRevision live = committed(graph, {{0, {}}});
        Declarations lonely;
        // Nothing refers to object 5 and it is not a root, so declaring it would add an object no
        // one can reach.
        lonely.emplace_back(id(5), graph.object({}));
        EXPECT_EQ(live.commit_as(std::move(lonely), live.roots).error().kind,
                  WriteKind::EditedObjectUnreachable);
    }
    {
        LiveRevision live = committed(graph, {{0, {}}});
        EXPECT_EQ(live.commit_as({}, {{1, id(0)}, {2, id(0)}}).error().kind,
                  FormatKind::RootOfMultipleRoles);
    }
    {
        // A root must be declared; a reference need not (see below).
        LiveRevision live = committed(graph, {{0, {}}});
        EXPECT_EQ(live.commit_as({}, {{1, id(0)}, {2, id(7)}}).error().kind,
                  FormatKind::ReachableUndeclared);
    }
    {
        LiveRevision live = committed(graph, {{0, {1}}, {1, {}}});
        // The count is forced to the largest 32-bit value. Listing object 1 twice adds one more
        // reference, which no longer fits.
        live.counts.at(id(1)) = 0xFFFFFFFF;
        Declarations more;
        more.emplace_back(id(0), graph.object({1, 1}));
        EXPECT_EQ(live.commit_as(std::move(more), live.roots).error().kind,
                  FormatKind::ReferenceCountOverflow);
    }
}

TEST(CommitAs, DependentUpTo512ThenFull) {
    Graph graph;
    LiveRevision live = committed(graph, {{0, {}}});
    // Placed directly without a reference or a count, so that it can serve as a root later in the
    // test.
    live.objects.emplace(id(1), graph.object({}));
    // One more dependent revision reaches 512, which is still allowed. The next would be 513, so
    // that commit is written in full and the depth starts again at 1.
    live.depth = 511;
    Declarations edit;
    edit.emplace_back(id(0), graph.object({}, 1));
    auto commit = live.commit_as(std::move(edit), live.roots);
    ASSERT_TRUE(commit.has_value());
    EXPECT_FALSE(commit->full);
    EXPECT_EQ(live.depth, 512u);
    // The list was moved from, which leaves its contents unspecified, so it is cleared before
    // being used again.
    edit.clear();
    edit.emplace_back(id(0), graph.object({}, 2));
    commit = live.commit_as(std::move(edit), live.roots);
    EXPECT_TRUE(commit->full);
    EXPECT_EQ(live.depth, 1u);
    EXPECT_EQ(commit->roots, live.roots);

    // Removing a role makes a full revision whatever the depth.
    live.roots.emplace(2, id(1));
    // The role was added by hand, so its count must be too. The commit that removes the role takes
    // this one reference away again.
    live.counts.emplace(id(1), 1);
    commit = live.commit_as({}, {{1, id(0)}});
    ASSERT_TRUE(commit.has_value());
    EXPECT_TRUE(commit->full);
    EXPECT_FALSE(live.is_reachable(id(1)));
    // A new role on a dependent revision records only that role.
    live.depth = 5;
    commit = live.commit_as({}, {{1, id(0)}, {3, id(1)}});
    EXPECT_FALSE(commit->full);
    // Role 1 is unchanged and is inherited from the revision this one depends on, so it is not
    // recorded again.
    EXPECT_EQ(commit->roots, (std::map<std::uint32_t, ExGuid>{{3, id(1)}}));
}

TEST(ChainDepth, CountsDependenciesUpTo512) {
    std::map<ExGuid, revisions::ObjectSpace> spaces;
    auto& space = spaces[id(0)];
    for (int i = 0; i < 600; ++i) {
        revisions::Revision revision;
        // Each revision depends on the one before it, and number 0 depends on nothing.
        if (i > 0) revision.dependency = ExGuid{guid(1), static_cast<std::uint32_t>(i - 1)};
        space.revisions.emplace(ExGuid{guid(1), static_cast<std::uint32_t>(i)}, revision);
    }
    // The depth includes the revision itself: number 0 gives 1 and number 9 gives 10. Number 599
    // would give 600, but the count stops at 512.
    EXPECT_EQ(chain_depth(spaces, id(0), ExGuid{guid(1), 0}), 1u);
    EXPECT_EQ(chain_depth(spaces, id(0), ExGuid{guid(1), 599}), 512u);
    EXPECT_EQ(chain_depth(spaces, id(0), ExGuid{guid(1), 9}), 10u);
}

}  // namespace
}  // namespace onestore::write
