/*
 * Builds small stores node by node and checks what a RevisionIndex makes of them. resolve()
 * replays a revision's dependency chain into objects and roots; resolved(), walk(), reachable()
 * and check_counts() answer from state shared within the index and have to agree with it. Tests
 * add data chunks through the builder, parse the finished bytes, and mostly compare objects by the
 * address of their bytes in the store's image, which tells equal data in different chunks apart.
 * Refusals are matched by kind and by offset, looked up in the parsed index. The last part
 * resolves whole sample files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/revisions/walk.hpp"
#include "onestore/tests/objects/replay_fixture.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {
namespace {

using namespace replay_fixture;
using testing::exguid_of;
using testing::guid_of;
using testing::Prop;

// ---------------------------------------------------------------------------------------------
// Chains

Bytes properties_of(const Object& object) {
    // The result is a view into the store's image, so its data() can be compared with a chunk's
    // place there. std::get throws for an object that holds Encrypted or File data.
    return std::get<Properties>(object.data).bytes;
}

TEST(Resolve, ReplaysTheDependencyChainOldestFirst) {
    const ExGuid never_declared = exguid_of(77);
    // Filled in by the makers below, which run inside chain(), so these hold no place in the store
    // before that call.
    store::Chunk first_data, last_data;
    // The revisions are exguid_of(100), exguid_of(101) and REV, oldest first. Each has its own
    // numbering of compact IDs, so B is cid(2), then cid(7), then cid(4).
    const std::vector<Maker> revisions = {
        [&](RevisionStoreBuilder& b) {
            first_data = b.add_data(some_bytes(1));
            const auto b_data = b.add_data(some_bytes(2));
            return with_table({testing::declaration(cid(1), PROPS, 1, first_data),
                               testing::declaration(cid(2), PROPS, 1, b_data),
                               testing::root_compact(cid(1), 1), testing::root_compact(cid(1), 2)});
        },
        [&](RevisionStoreBuilder&) {
            // Imports both entries; B becomes index 7.
            return std::vector<NodeSpec>{testing::id_table_start(), testing::id_map(1, 1),
                                         testing::id_map(2, 7), testing::id_table_end(),
                                         testing::root_compact(cid(7), 1)};
        },
        [&](RevisionStoreBuilder& b) {
            last_data = b.add_data(some_bytes(3));
            // Takes one entry, starting at index 7 of the table before, to index 4. A gets no
            // index in this revision, and yet its object has to survive the replay.
            return std::vector<NodeSpec>{testing::id_table_start(), testing::id_copy(7, 1, 4),
                                         testing::id_table_end(),
                                         testing::object_revision(cid(4), 9, last_data),
                                         testing::root_exguid(never_declared, 2)};
        },
    };
    auto index = chain(FileKind::Section, revisions);
    ASSERT_TRUE(index.has_value()) << index.error();
    const auto image = index->store().bytes();

    auto newest = index->resolve(SPACE, REV);
    ASSERT_TRUE(newest.has_value()) << newest.error();
    // Each role keeps the last root given to it along the chain: role 1 was set to A and then B,
    // role 2 to A and then, by the newest revision, to an object that is declared nowhere.
    // Resolving does not mind that.
    EXPECT_EQ(newest->roots, (std::map<std::uint32_t, ExGuid>{{1, B}, {2, never_declared}}));
    ASSERT_EQ(newest->objects.size(), 2u);
    const Object& a = newest->objects.at(A);
    const Object& b = newest->objects.at(B);
    // A comes from the oldest revision alone, as it was declared there.
    EXPECT_EQ(properties_of(a).data(), image.data() + first_data.offset);
    EXPECT_EQ(properties_of(a).size(), first_data.size);
    EXPECT_EQ(a.jcid, PROPS);
    EXPECT_EQ(a.ref_count, 1u);
    // A keeps the table it was declared under. Its compact IDs would have no meaning under the
    // newest table, which holds index 4 alone.
    EXPECT_EQ(a.global_ids->at(1), guid_of(10));
    // B was revised by the newest: its data and count, the declared JCID, the newest table.
    EXPECT_EQ(properties_of(b).data(), image.data() + last_data.offset);
    EXPECT_EQ(b.jcid, PROPS);
    EXPECT_EQ(b.ref_count, 9u);
    EXPECT_EQ(*b.global_ids, (revisions::GlobalIdTable{{4, guid_of(11)}}));
    EXPECT_EQ(newest->store.bytes().data(), image.data());

    // Resolving the newest revision must leave nothing behind in an older one: here both roles
    // still name A and B still has its first count.
    auto oldest = index->resolve(SPACE, exguid_of(100));
    ASSERT_TRUE(oldest.has_value()) << oldest.error();
    EXPECT_EQ(oldest->roots, (std::map<std::uint32_t, ExGuid>{{1, A}, {2, A}}));
    EXPECT_EQ(oldest->objects.size(), 2u);
    EXPECT_EQ(oldest->objects.at(B).ref_count, 1u);
}

TEST(Resolve, UnknownSpaceOrRevision) {
    auto index =
        single(FileKind::Section, [](RevisionStoreBuilder&) { return std::vector<NodeSpec>{}; });
    ASSERT_TRUE(index.has_value()) << index.error();
    // The errors stand at offset 0, because the IDs come from the caller and not from a node in
    // the file.
    EXPECT_EQ(index->resolve(exguid_of(50), REV).error(), (Error{FormatKind::UnknownSpace, 0}));
    EXPECT_EQ(index->resolve(SPACE, exguid_of(51)).error(),
              (Error{FormatKind::UnknownDependency, 0}));
    // The space itself is no revision of it.
    EXPECT_EQ(index->resolve(SPACE, SPACE).error(), (Error{FormatKind::UnknownDependency, 0}));
    // A revision without nodes is valid and resolves to no objects and no roots.
    auto empty = index->resolve(SPACE, REV);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->objects.empty());
    EXPECT_TRUE(empty->roots.empty());
}

// A tree of revisions, all labelled but one: the index's shared resolutions (one replay along the
// tree, its state copied where it branches) are the plain ones, a refusal reaches every revision
// after it and no other, and the revision without label resolves on its own.
TEST(Resolve, SharedResolutionsOfATreeAreThePlainOnes) {
    namespace type = properties::type;
    // The tree: 101 and 102 depend on 100, 105 on 101, 103 on 102, and 104 on 103. So the faulty
    // 103 takes 104 with it and leaves 100, 101, 102 and 105 as they are.
    RevisionStoreBuilder builder(FileKind::Section);
    // A refers to B; B and C refer to nothing.
    const Prop to_b[] = {testing::reference(type::OBJECT_ID)};
    // compact_id(2, 1) is B under TABLE, which add() puts at the head of each revision.
    const auto a_data = builder.add_data(testing::property_blob(
        testing::Streams{{testing::compact_id(2, 1)}, std::nullopt, std::nullopt}, to_b));
    // The same bytes in chunks of their own: distinct declarations.
    const auto leaf = [&] {
        return builder.add_data(
            testing::property_blob(testing::Streams{{}, std::nullopt, std::nullopt}, {}));
    };
    const auto b_data = leaf();
    const auto b_later = leaf();
    const auto c_data = leaf();
    testing::SpaceSpec space{SPACE, {}};
    // Appends a revision to the space. Without a dependency the manifest keeps its default one,
    // which makes the revision a base. Each revision brings the whole table, so cid(1) to cid(3)
    // mean A, B and C throughout.
    const auto add = [&](std::uint8_t rid, std::optional<std::uint8_t> dependency,
                         std::uint32_t role, std::vector<NodeSpec> nodes) {
        testing::ManifestSpec manifest;
        manifest.rid = exguid_of(rid);
        if (dependency) manifest.dependency = exguid_of(*dependency);
        manifest.role = role;
        manifest.nodes = with_table(std::move(nodes));
        space.entries.push_back(std::move(manifest));
    };
    // The stored counts fit what the roots reach: A is a root and B is named once by A, so both
    // store 1. reachable() would refuse the revision otherwise.
    add(100, std::nullopt, 5,
        {testing::declaration(cid(1), PROPS, 1, a_data),
         testing::declaration(cid(2), PROPS, 1, b_data), testing::root_compact(cid(1), 1)});
    // B is declared again with equal bytes in another chunk. Nothing but the address tells which
    // of the two declarations is in force.
    add(101, 100, 2, {testing::declaration(cid(2), PROPS, 1, b_later)});
    // The branch: a second revision on the base.
    add(102, 100, 3,
        {testing::declaration(cid(3), PROPS, 1, c_data), testing::root_compact(cid(3), 2)});
    // A changes its type: refused, and so is what depends on it.
    add(103, 102, 4, {testing::declaration(cid(1), PROPS + 1, 1, a_data)});
    // Declares nothing at all, so its refusal can come from nowhere but the revision it depends
    // on.
    add(104, 103, 1, {});
    add(105, 101, 6, {});
    // Role 6 moves back to 101: 105 keeps no label.
    space.entries.emplace_back(std::in_place_type<testing::LabelSpec>, exguid_of(101), 6u);
    builder.add_space(std::move(space));
    auto index = index_of(builder.finish());
    ASSERT_TRUE(index.has_value()) << index.error();

    std::vector<std::uint8_t> refused;
    // Newest first, so each revision is asked for before the one it depends on. The refused ones
    // are therefore collected as 104 and then 103.
    for (std::uint8_t rid = 105; rid >= 100; --rid) {
        SCOPED_TRACE(static_cast<int>(rid));
        const auto plain = index->resolve(SPACE, exguid_of(rid));
        const auto shared = index->resolved(SPACE, exguid_of(rid));
        const auto counted = index->reachable(SPACE, exguid_of(rid));
        ASSERT_EQ(plain.has_value(), shared.has_value());
        if (!plain) {
            refused.push_back(rid);
            // The kind and the offset both have to agree, also for 104, whose error comes from a
            // node of 103.
            EXPECT_EQ(plain.error(), shared.error());
            ASSERT_FALSE(counted.has_value());
            EXPECT_EQ(plain.error(), counted.error());
            continue;
        }
        EXPECT_EQ(plain->roots, (*shared)->roots);
        ASSERT_EQ(plain->objects.size(), (*shared)->objects.size());
        for (const auto& [id, object] : plain->objects) {
            const auto found = (*shared)->objects.find(id);
            ASSERT_NE(found, (*shared)->objects.end()) << id;
            // Addresses are compared, not contents: B's two chunks hold the same bytes, and a
            // state shared wrongly between the branches would show here alone.
            EXPECT_EQ(properties_of(found->second).data(), properties_of(object).data()) << id;
            EXPECT_EQ(found->second.ref_count, object.ref_count) << id;
            EXPECT_EQ(found->second.jcid, object.jcid) << id;
            EXPECT_EQ(*found->second.global_ids, *object.global_ids) << id;
        }
        const auto reachable = plain->reachable();
        ASSERT_TRUE(reachable.has_value()) << reachable.error();
        ASSERT_TRUE(counted.has_value()) << counted.error();
        EXPECT_EQ(*reachable, **counted);
        // Each branch holds its own objects only.
        EXPECT_EQ(plain->objects.contains(C), rid == 102);
        if (rid == 105 || rid == 101) {
            // 105 declares nothing and takes B from 101, so both must show the later chunk and not
            // the one of the base.
            EXPECT_EQ(properties_of(plain->objects.at(B)).data(),
                      index->store().bytes().data() + b_later.offset);
        }
    }
    EXPECT_EQ(refused, (std::vector<std::uint8_t>{104, 103}));
}

// A space of `length` revisions, exguid_of(100 + i), each depending on the one before and
// labelled by role i + 1, with the nodes `nodes(i)` gives.
void add_labelled_chain(RevisionStoreBuilder& builder, std::uint8_t length,
                        const std::function<std::vector<NodeSpec>(std::uint8_t)>& nodes) {
    testing::SpaceSpec space{SPACE, {}};
    for (std::uint8_t i = 0; i < length; ++i) {
        testing::ManifestSpec manifest;
        manifest.rid = exguid_of(static_cast<std::uint8_t>(100 + i));
        // 99 + i is 100 + (i - 1), the revision before; revision 0 depends on nothing. The IDs
        // stay distinct as long as 100 + i fits in a byte, that is for lengths up to 156.
        if (i > 0) manifest.dependency = exguid_of(static_cast<std::uint8_t>(99 + i));
        // One role per revision. With a role used twice, the later label would replace the earlier
        // one and leave that revision without any.
        manifest.role = i + 1u;
        // Called once per revision, oldest first, so chunks that `nodes` adds to the builder are
        // stored in chain order.
        manifest.nodes = nodes(i);
        space.entries.push_back(std::move(manifest));
    }
    builder.add_space(std::move(space));
}

// A chain of labelled revisions in which A drops its reference to B and takes it up again: every
// revision's walk holds what its own roots reach, not what a revision before it reached. A short
// chain has each revision checked by a walk of its own, a long one shares the graph along it.
// The walks are asked oldest first and, of a fresh index, newest first, so that the state they
// are made from is taken down the chain and back up it.
TEST(Resolve, MembersLostAndRegainedAlongAChain) {
    namespace type = properties::type;
    for (const std::uint8_t length : {3, 12}) {
        SCOPED_TRACE(static_cast<int>(length));
        RevisionStoreBuilder builder(FileKind::Section);
        const Prop to_b[] = {testing::reference(type::OBJECT_ID)};
        const auto referencing = [&] {
            return builder.add_data(testing::property_blob(
                testing::Streams{{testing::compact_id(2, 1)}, std::nullopt, std::nullopt}, to_b));
        };
        const auto leaf = [&] {
            return builder.add_data(
                testing::property_blob(testing::Streams{{}, std::nullopt, std::nullopt}, {}));
        };
        // a_first and a_again hold equal bytes in two chunks, so the address shows which
        // declaration of A a walk took.
        const auto a_first = referencing();
        const auto b_data = leaf();
        const auto a_alone = leaf();
        const auto a_again = referencing();
        // B is dropped at `lost` and regained at the last revision.
        const std::uint8_t lost = length / 2;
        add_labelled_chain(builder, length, [&](std::uint8_t i) {
            std::vector<NodeSpec> nodes;
            if (i == 0) {
                nodes = {testing::declaration(cid(1), PROPS, 1, a_first),
                         testing::declaration(cid(2), PROPS, 1, b_data),
                         testing::root_compact(cid(1), 1)};
            } else if (i == lost) {
                // B stays declared with its stored count of 1 although nothing refers to it now.
                // That is no fault, because unreached objects are not checked, and the count is
                // right again once A refers to B.
                nodes = {testing::declaration(cid(1), PROPS, 1, a_alone)};
            } else if (i == length - 1) {
                nodes = {testing::declaration(cid(1), PROPS, 1, a_again)};
            }
            // Revisions that declare nothing still carry the table.
            return with_table(std::move(nodes));
        });
        // Parsed twice below, once for each order, so that no state made for the first order can
        // help the second.
        const ByteVector bytes = builder.finish();
        for (const bool newest_first : {false, true}) {
            SCOPED_TRACE(newest_first);
            auto index = index_of(bytes);
            ASSERT_TRUE(index.has_value()) << index.error();
            ASSERT_TRUE(index->validate_current().has_value());

            for (std::uint8_t k = 0; k < length; ++k) {
                const std::uint8_t i = newest_first ? length - 1 - k : k;
                SCOPED_TRACE(static_cast<int>(i));
                const ExGuid rid = exguid_of(static_cast<std::uint8_t>(100 + i));
                const auto walked = index->walk(SPACE, rid);
                ASSERT_TRUE(walked.has_value()) << walked.error();
                // For 12 revisions this is true for 0 to 5 and for 11.
                const bool with_b = i < lost || i == length - 1;
                ASSERT_EQ((*walked)->size(), with_b ? 2u : 1u);
                // declares() tells whether the revision has a declaration of B in force, whereas
                // size() counts what the roots reach. B is therefore declared even where the walk
                // has one member.
                EXPECT_TRUE((*walked)->declares(B));
                // A as this revision declares it.
                const auto& a_data = i < lost ? a_first : (i == length - 1 ? a_again : a_alone);
                // Members stand in ID order, and A has the lowest ID of the three.
                ASSERT_EQ((*walked)->id(0), A);
                EXPECT_EQ(properties_of((*walked)->object(0)).data(),
                          index->store().bytes().data() + a_data.offset);
                const auto counted = index->reachable(SPACE, rid);
                ASSERT_TRUE(counted.has_value()) << counted.error();
                EXPECT_EQ(**counted, with_b ? (std::set<ExGuid>{A, B}) : (std::set<ExGuid>{A}));
            }
        }
    }
}

// The data of A referring to B and C, of A referring to one of them (compact ID `later` of table
// 1) alone, and of the leaves B and C, stored in that order or with C's before B's.
struct AToBAndC {
    // Callers unpack this by position, so a change in the order of the fields would silently swap
    // chunks of the same type.
    store::Chunk a_first, a_later, b, c;
};
AToBAndC a_to_b_and_c(RevisionStoreBuilder& builder, std::uint32_t later, bool c_stored_first) {
    namespace type = properties::type;
    // Two single references take one ID each from the stream, B's and then C's.
    const Prop to_both[] = {testing::reference(type::OBJECT_ID),
                            testing::reference(type::OBJECT_ID)};
    const Prop to_one[] = {testing::reference(type::OBJECT_ID)};
    AToBAndC out;
    out.a_first = builder.add_data(testing::property_blob(
        testing::Streams{
            {testing::compact_id(2, 1), testing::compact_id(3, 1)}, std::nullopt, std::nullopt},
        to_both));
    // `later` is 2 for B or 3 for C, the indexes these have in TABLE. Every revision that declares
    // this data needs that table.
    out.a_later = builder.add_data(testing::property_blob(
        testing::Streams{{testing::compact_id(later, 1)}, std::nullopt, std::nullopt}, to_one));
    const auto leaf = [&] {
        return builder.add_data(
            testing::property_blob(testing::Streams{{}, std::nullopt, std::nullopt}, {}));
    };
    // The leaves have equal bytes, so their order in the store shows in the addresses alone.
    // Storing C first sets the stored order against the ID order.
    if (c_stored_first) {
        out.c = leaf();
        out.b = leaf();
    } else {
        out.b = leaf();
        out.c = leaf();
    }
    return out;
}

// A chain of `length` labelled revisions: the first declares `first`, the one halfway `halfway`,
// the others nothing.
void add_two_step_chain(RevisionStoreBuilder& builder, std::uint8_t length,
                        std::vector<NodeSpec> first, std::vector<NodeSpec> halfway) {
    // `first` wins where both would fall on revision 0, so a length of 1 would never declare
    // `halfway`. The callers use 3, where halfway is revision 1, and 12, where it is revision 6.
    add_labelled_chain(builder, length, [&](std::uint8_t i) {
        if (i == 0) return with_table(first);
        if (i == length / 2) return with_table(halfway);
        return with_table(std::vector<NodeSpec>{});
    });
}

// A chain of `length` revisions declaring C, then B, then A that refers to both, against their ID
// order; halfway A is declared anew to refer to B alone.
AToBAndC declared_backwards(RevisionStoreBuilder& builder, std::uint8_t length) {
    // 2 is B's index in TABLE, so from halfway on A refers to B alone and C is left unreached.
    const AToBAndC data = a_to_b_and_c(builder, 2, true);
    // The stored counts hold before and after the change: A is the root, and B and C are each
    // named once by A while they are reached.
    add_two_step_chain(builder, length,
                       {testing::declaration(cid(3), PROPS, 1, data.c),
                        testing::declaration(cid(2), PROPS, 1, data.b),
                        testing::declaration(cid(1), PROPS, 1, data.a_first),
                        testing::root_compact(cid(1), 1)},
                       {testing::declaration(cid(1), PROPS, 1, data.a_later)});
    return data;
}

// A refers to B and to C, which is declared nowhere yet; halfway C is declared and A declared
// anew to refer to C alone. The graph cannot follow a member's reference to an object declared
// only now, so it is built again from that revision's walk: B leaves the members there and C
// joins, and every revision's walk holds what its own roots reach.
TEST(Resolve, MembersLeaveWhereTheGraphIsBuiltAgain) {
    for (const std::uint8_t length : {3, 12}) {
        SCOPED_TRACE(static_cast<int>(length));
        RevisionStoreBuilder builder(FileKind::Section);
        // 3 is C's index in TABLE, so a_later refers to C, and B's leaf is stored before C's.
        const auto [a_first, a_later, b_data, c_data] = a_to_b_and_c(builder, 3, false);
        const std::uint8_t later = length / 2;
        add_two_step_chain(builder, length,
                           {testing::declaration(cid(1), PROPS, 1, a_first),
                            testing::declaration(cid(2), PROPS, 1, b_data),
                            testing::root_compact(cid(1), 1)},
                           {testing::declaration(cid(3), PROPS, 1, c_data),
                            testing::declaration(cid(1), PROPS, 1, a_later)});
        auto index = index_of(builder.finish());
        ASSERT_TRUE(index.has_value()) << index.error();
        ASSERT_TRUE(index->validate_current().has_value());
        // The decrement is part of the condition, so i runs from length - 1 down to 0 without
        // wrapping below zero, which a test for i >= 0 on an unsigned type could not prevent.
        for (std::uint8_t i = length; i-- > 0;) {
            SCOPED_TRACE(static_cast<int>(i));
            const ExGuid rid = exguid_of(static_cast<std::uint8_t>(100 + i));
            const auto counted = index->reachable(SPACE, rid);
            ASSERT_TRUE(counted.has_value()) << counted.error();
            // Before `later`, A's reference to C names an object without a declaration, so it is
            // neither followed nor an error. From `later` on B is still declared, but nothing
            // refers to it.
            EXPECT_EQ(**counted, i < later ? (std::set<ExGuid>{A, B}) : (std::set<ExGuid>{A, C}));
        }
    }
}

// Objects declared against their ID order, C, then B, then A that refers to both; halfway A is
// declared anew to refer to B alone: every revision's walk lists what it reaches in ID order with
// the declaration in force, whether it is asked of a fresh index or after the revisions were
// resolved (which puts their state together before the space's IDs are ranked).
TEST(Resolve, WalksListTheirMembersInIdOrder) {
    for (const std::uint8_t length : {3, 12}) {
        for (const bool resolved_first : {false, true}) {
            SCOPED_TRACE(static_cast<int>(length));
            SCOPED_TRACE(resolved_first);
            RevisionStoreBuilder builder(FileKind::Section);
            const auto [a_first, a_later, b_data, c_data] = declared_backwards(builder, length);
            const std::uint8_t later = length / 2;
            auto index = index_of(builder.finish());
            ASSERT_TRUE(index.has_value()) << index.error();
            ASSERT_TRUE(index->validate_current().has_value());
            // resolved() is asked for each revision, oldest first, so that the objects' state is
            // built in declaration order, C, B, A, before the first walk is made.
            if (resolved_first) {
                for (std::uint8_t i = 0; i < length; ++i) {
                    ASSERT_TRUE(
                        index->resolved(SPACE, exguid_of(static_cast<std::uint8_t>(100 + i))));
                }
            }
            const auto at = [&](const store::Chunk& chunk) {
                return index->store().bytes().data() + chunk.offset;
            };
            for (std::uint8_t i = length; i-- > 0;) {
                SCOPED_TRACE(static_cast<int>(i));
                const auto walked =
                    index->walk(SPACE, exguid_of(static_cast<std::uint8_t>(100 + i)));
                ASSERT_TRUE(walked.has_value()) << walked.error();
                // A refers to C up to the halfway revision: 0 for a length of 3, and 0 to 5 for a
                // length of 12.
                const bool with_c = i < later;
                ASSERT_EQ((*walked)->size(), with_c ? 3u : 2u);
                // C's declaration stays in force when A drops it, so this holds for each revision,
                // unlike C's membership in the walk.
                EXPECT_TRUE((*walked)->declares(C));
                EXPECT_EQ((*walked)->id(0), A);
                EXPECT_EQ(properties_of((*walked)->object(0)).data(),
                          at(with_c ? a_first : a_later));
                // B comes second although it was declared before A. A walk that kept the order of
                // declaration would give C, B, A.
                EXPECT_EQ((*walked)->id(1), B);
                EXPECT_EQ(properties_of((*walked)->object(1)).data(), at(b_data));
                if (with_c) {
                    EXPECT_EQ((*walked)->id(2), C);
                    EXPECT_EQ(properties_of((*walked)->object(2)).data(), at(c_data));
                }
            }
        }
    }
}

// A walk held keeps its objects when its space's walks are forgotten; once none is held, what they
// were put together from goes, and walks asked for again, against the order of the first ones,
// list what they listed before.
TEST(Resolve, ForgottenWalksArePutTogetherAgain) {
    for (const std::uint8_t length : {3, 12}) {
        SCOPED_TRACE(static_cast<int>(length));
        RevisionStoreBuilder builder(FileKind::Section);
        // The chunks it returns are not needed: listings are compared with each other and not with
        // known places.
        declared_backwards(builder, length);
        auto index = index_of(builder.finish());
        ASSERT_TRUE(index.has_value()) << index.error();
        ASSERT_TRUE(index->validate_current().has_value());
        using Listed = std::vector<std::pair<ExGuid, const std::uint8_t*>>;
        // Pairs each member's ID with the address of its bytes. The bytes belong to the store and
        // not to the walk, so the addresses stay comparable after a walk has been forgotten.
        const auto listed = [](const revisions::Walk& walk) {
            Listed out;
            for (std::size_t i = 0; i < walk.size(); ++i) {
                out.emplace_back(walk.id(i), properties_of(walk.object(i)).data());
            }
            return out;
        };
        const auto rid = [](std::uint8_t i) {
            return exguid_of(static_cast<std::uint8_t>(100 + i));
        };

        // first[i] lists revision i, asked for from oldest to newest.
        std::vector<Listed> first;
        for (std::uint8_t i = 0; i < length; ++i) {
            const auto walked = index->walk(SPACE, rid(i));
            ASSERT_TRUE(walked.has_value()) << walked.error();
            first.push_back(listed(**walked));
        }
        {
            // Held for this block alone, so that the second call of forget_walks() below finds no
            // walk in use.
            const auto held = index->walk(SPACE, rid(0));
            ASSERT_TRUE(held.has_value()) << held.error();
            // These are the addresses of the Object values themselves, not of their bytes. They
            // show whether the held walk still has the same objects after being forgotten.
            const Object* const made[] = {&(*held)->object(0), &(*held)->object(1)};
            index->forget_walks(SPACE);
            // Asked for the other way round: objects made again would trade places.
            EXPECT_EQ(&(*held)->object(1), made[1]);
            EXPECT_EQ(&(*held)->object(0), made[0]);
        }
        index->forget_walks(SPACE);
        // Newest first, against the order in which `first` was filled, so the shared state is put
        // together from the other end.
        for (std::uint8_t i = length; i-- > 0;) {
            SCOPED_TRACE(static_cast<int>(i));
            const auto walked = index->walk(SPACE, rid(i));
            ASSERT_TRUE(walked.has_value()) << walked.error();
            EXPECT_EQ(listed(**walked), first[i]);
            // `walked` still holds this revision's walk here. It lets go at the end of the
            // iteration, before the next revision is asked for.
            index->forget_walks(SPACE);
        }
        // Guards against listings that agree because they are wrong alike: the first revision
        // reaches A, B and C, the last one A and B.
        EXPECT_EQ(first.front().size(), 3u);
        EXPECT_EQ(first.back().size(), 2u);
    }
}

// Long chains (the graph is shared along them) in which a revision redeclares objects to
// reference objects the walk found before, in either direction between siblings and through
// deeper paths, and a later revision puts the first shapes back: each revision's check is the
// plain one of its own resolution.
TEST(Resolve, RedeclaredReferencesAlongAChainAreCheckedAsAlone) {
    namespace type = properties::type;
    // Object n stands at index n of the table; 1 is the root.
    struct Shape {
        std::uint8_t object;
        std::vector<std::uint8_t> targets;
        // The count the object stores. For the check to pass it must be the number of references
        // from reached objects, plus one for object 1, which is the root.
        std::uint32_t count;
    };
    struct Case {
        const char* name;
        // Declared at revision 0 and again at REVERT; its counts agree with its references in each
        // case.
        std::vector<Shape> base;
        // Declared on top of the base, so an object not listed here keeps its base shape. Where an
        // object gains a referrer, its own new declaration has to raise its count too.
        std::vector<Shape> change;
        std::optional<Kind> fault;  // of the revisions that hold the change
    };
    // In the fifth case the change leaves 1 naming 2, 3 and 6, 6 naming 2 and 4, 2 naming 4, 4
    // naming 5, and 3 still naming 5. So 2, 4 and 5 are each named twice and store 2, while 3 and
    // 6 store 1. In the last case 3 takes up 2, which makes 2 references, but 2 still stores the 1
    // of its base shape.
    const Case cases[] = {
        {"a sibling takes up the other",
         {{1, {2, 3}, 1}, {2, {}, 1}, {3, {}, 1}},
         {{2, {3}, 1}, {3, {}, 2}},
         std::nullopt},
        {"the other sibling takes up the first",
         {{1, {2, 3}, 1}, {2, {}, 1}, {3, {}, 1}},
         {{3, {2}, 1}, {2, {}, 2}},
         std::nullopt},
        {"the end of one path takes up the start of another",
         {{1, {2, 3}, 1}, {2, {4}, 1}, {3, {5}, 1}, {4, {}, 1}, {5, {6}, 1}, {6, {}, 1}},
         {{4, {3}, 1}, {3, {5}, 2}},
         std::nullopt},
        {"and the other way round",
         {{1, {2, 3}, 1}, {2, {4}, 1}, {3, {5}, 1}, {4, {}, 1}, {5, {6}, 1}, {6, {}, 1}},
         {{6, {2}, 1}, {2, {4}, 2}},
         std::nullopt},
        {"two redeclarations each take up a path",
         {{1, {2, 3}, 1}, {2, {4}, 1}, {3, {5}, 1}, {4, {}, 1}, {5, {}, 1}},
         {{1, {2, 3, 6}, 1}, {6, {2, 4}, 1}, {2, {4}, 2}, {4, {5}, 2}, {5, {}, 2}},
         std::nullopt},
        {"a new object between a member and one found before",
         {{1, {2, 3}, 1}, {2, {}, 1}, {3, {}, 1}},
         {{2, {6}, 1}, {6, {3}, 1}, {3, {}, 2}},
         std::nullopt},
        {"a reference back up a path makes a cycle",
         {{1, {2}, 1}, {2, {3}, 1}, {3, {}, 1}},
         {{3, {2}, 1}, {2, {3}, 2}},
         FormatKind::ObjectCycle},
        {"a cycle through a sibling",
         {{1, {2, 3}, 1}, {2, {4}, 1}, {3, {}, 1}, {4, {}, 1}},
         {{4, {3}, 1}, {3, {2}, 2}, {2, {4}, 2}},
         FormatKind::ObjectCycle},
        {"a self-reference",
         {{1, {2, 3}, 1}, {2, {}, 1}, {3, {}, 1}},
         {{3, {3}, 2}},
         FormatKind::ObjectCycle},
        {"a count left as it was",
         {{1, {2, 3}, 1}, {2, {}, 1}, {3, {}, 1}},
         {{3, {2}, 1}},
         FormatKind::StoredCountDisagrees},
    };
    std::vector<std::pair<std::uint32_t, revisions::Guid>> table;
    // Index i stands for guid_of(40 + i), so these objects are not the A, B and C of TABLE. Six
    // entries cover the highest object number the cases use.
    for (std::uint8_t i = 1; i <= 6; ++i)
        table.emplace_back(i, guid_of(static_cast<std::uint8_t>(40 + i)));
    // The change at revision CHANGE, the base shapes again at REVERT.
    constexpr std::uint8_t LENGTH = 12;
    // Revisions 0 to 3 have the base, 4 to 7 the change and 8 to 11 the base again, so each state
    // is also held by revisions that declare nothing.
    constexpr std::uint8_t CHANGE = 4;
    constexpr std::uint8_t REVERT = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RevisionStoreBuilder builder(FileKind::Section);
        // Gives the nodes of a revision that declares the shapes in the order listed. New data is
        // added on each call, so the base at REVERT lies in other chunks than at revision 0.
        const auto declare = [&](const std::vector<Shape>& shapes) {
            auto nodes = testing::id_table(table);
            for (const auto& shape : shapes) {
                testing::Streams streams;
                for (const auto t : shape.targets)
                    streams.objects.push_back(testing::compact_id(t, 1));
                // A single array holds all targets. A shape without targets gets an array of
                // length 0, which takes nothing from the stream.
                const Prop refs[] = {testing::reference_array(
                    type::OBJECT_IDS, static_cast<std::uint32_t>(shape.targets.size()))};
                nodes.push_back(
                    testing::declaration(cid(shape.object), PROPS, shape.count,
                                         builder.add_data(testing::property_blob(streams, refs))));
            }
            return nodes;
        };
        add_labelled_chain(builder, LENGTH, [&](std::uint8_t i) {
            if (i == 0) {
                auto nodes = declare(c.base);
                // The root is set in the first revision alone; later ones inherit it through the
                // chain.
                nodes.push_back(testing::root_compact(cid(1), 1));
                return nodes;
            }
            if (i == CHANGE) return declare(c.change);
            // Where the change brought in object 6 and the base lacks it, 6 stays declared from
            // here on, but nothing refers to it any more and its count is no longer checked.
            if (i == REVERT) return declare(c.base);
            return testing::id_table(table);
        });
        auto index = index_of(builder.finish());
        ASSERT_TRUE(index.has_value()) << index.error();
        for (std::uint8_t i = 0; i < LENGTH; ++i) {
            SCOPED_TRACE(static_cast<int>(i));
            const ExGuid rid = exguid_of(static_cast<std::uint8_t>(100 + i));
            const auto plain = index->resolve(SPACE, rid);
            // Resolving succeeds even for the cases with a fault: it replays declarations without
            // following references, so cycles and wrong counts come up in checked_counts() alone.
            ASSERT_TRUE(plain.has_value()) << plain.error();
            const auto expected = plain->checked_counts();
            const bool changed = i >= CHANGE && i < REVERT;
            // An error is expected just where the change is in force and the case names a fault.
            // With REVERT reached, the check has to succeed again.
            ASSERT_EQ(expected.has_value(), !changed || !c.fault);
            if (!expected) {
                EXPECT_EQ(expected.error(), (Error{*c.fault, 0}));
            }
            // The shared check is asked for oldest first, so at revision 8 the graph has passed
            // through the faulty revisions and must have recovered from them.
            const auto checked = index->check_counts(SPACE, rid);
            ASSERT_EQ(checked.has_value(), expected.has_value());
            if (!checked) {
                EXPECT_EQ(checked.error(), expected.error());
                // The sets are compared for revisions that pass the check; the others have none.
                continue;
            }
            const auto alone = plain->reachable();
            ASSERT_TRUE(alone.has_value()) << alone.error();
            const auto counted = index->reachable(SPACE, rid);
            ASSERT_TRUE(counted.has_value()) << counted.error();
            EXPECT_EQ(**counted, *alone);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Declaring nodes

TEST(Resolve, EveryDeclaringNodeGivesItsFields) {
    struct Case {
        const char* name;
        FileKind kind;
        // Takes the chunk as a parameter, because the data is not stored until the maker runs,
        // after this table of cases is built.
        std::function<NodeSpec(store::Chunk)> node;
        std::uint32_t jcid;
        std::uint32_t ref_count;
    };
    using namespace testing;
    // A version-4 GUID in the place of the hash, which is accepted without being compared with the
    // data.
    const auto md5 = unhashed(99);
    // The large counts do not fit in one byte, so they must come from the wider field. The
    // table-of-contents nodes give 0x0001 and 0xC001, and both yield 0x00020001: the top bits do
    // not reach the JCID.
    const Case cases[] = {
        {"short declaration", FileKind::Section,
         [](store::Chunk d) { return declaration(cid(1), PROPS, 200, d); }, PROPS, 200},
        {"declaration with a large count", FileKind::Section,
         [](store::Chunk d) { return declaration(cid(1), PROPS, 0x12345678, d, true); }, PROPS,
         0x12345678},
        {"short read-only declaration", FileKind::Section,
         [&](store::Chunk d) { return read_only_declaration(cid(1), READ_ONLY, 3, d, md5); },
         READ_ONLY, 3},
        {"read-only declaration with a large count", FileKind::Section,
         [&](store::Chunk d) {
             return read_only_declaration(cid(1), READ_ONLY, 70000, d, md5, true);
         },
         READ_ONLY, 70000},
        {"table-of-contents declaration", FileKind::TableOfContents,
         [](store::Chunk d) { return toc_declaration(cid(1), 0x0001, 4, d); }, 0x00020001, 4},
        {"table-of-contents declaration, top bits set, large count", FileKind::TableOfContents,
         [](store::Chunk d) { return toc_declaration(cid(1), 0xC001, 0x10000, d, true); },
         0x00020001, 0x10000},
    };
    for (const auto& c : cases) {
        store::Chunk data;
        // single() runs the maker before it returns, so `data` can be captured by reference and
        // read afterwards.
        auto index = single(c.kind, [&](RevisionStoreBuilder& b) {
            data = b.add_data(some_bytes(5));
            return with_table({c.node(data)});
        });
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_TRUE(resolved.has_value()) << c.name << ": " << resolved.error();
        ASSERT_EQ(resolved->objects.size(), 1u) << c.name;
        const Object& a = resolved->objects.at(A);
        EXPECT_EQ(a.jcid, c.jcid) << c.name;
        EXPECT_EQ(a.ref_count, c.ref_count) << c.name;
        ASSERT_TRUE(std::holds_alternative<Properties>(a.data)) << c.name;
        // The address shows that the object points at the chunk itself, with nothing copied out of
        // the store.
        EXPECT_EQ(properties_of(a).data(), index->store().bytes().data() + data.offset) << c.name;
        EXPECT_EQ(properties_of(a).size(), data.size) << c.name;
    }
}

TEST(Resolve, ObjectRevisionsReadTheirCounts) {
    for (const bool large : {false, true}) {
        auto index = single(FileKind::Section, [&](RevisionStoreBuilder& b) {
            const auto first = b.add_data(some_bytes(1));
            const auto second = b.add_data(some_bytes(2));
            // The object revision is given no JCID, so IsGraphNode can come from the declaration
            // alone and must survive the revision.
            return with_table({testing::declaration(cid(1), PROPS | jcid::IS_GRAPH_NODE, 1, first),
                               testing::object_revision(cid(1), 37, second, large)});
        });
        ASSERT_TRUE(index.has_value()) << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        const Object& a = resolved->objects.at(A);
        EXPECT_EQ(a.ref_count, 37u) << large;
        EXPECT_EQ(a.jcid, PROPS | jcid::IS_GRAPH_NODE) << large;
        // some_bytes() starts with its seed, so the first byte is 2 for the revised data and 1 for
        // the declared data.
        EXPECT_EQ(properties_of(a)[0], some_bytes(2)[0]) << large;
    }
}

TEST(Resolve, FileDataObjectsHoldTheirTexts) {
    for (const bool large : {false, true}) {
        auto index = single(FileKind::Section, [&](RevisionStoreBuilder&) {
            return with_table({testing::file_data_declaration(cid(2), FILE_DATA, 6, "<ifndf>{x}",
                                                              ".png", large)});
        });
        ASSERT_TRUE(index.has_value()) << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        const Object& b = resolved->objects.at(B);
        EXPECT_EQ(b.ref_count, 6u);
        EXPECT_EQ(b.jcid, FILE_DATA);
        const auto& file = std::get<File>(b.data);
        // The node stores its texts as UTF-16LE, and File keeps those bytes as they are, without
        // converting them.
        const ByteVector reference = testing::ascii_utf16le("<ifndf>{x}");
        const ByteVector extension = testing::ascii_utf16le(".png");
        EXPECT_TRUE(std::equal(file.reference.begin(), file.reference.end(), reference.begin(),
                               reference.end()));
        EXPECT_TRUE(std::equal(file.extension.begin(), file.extension.end(), extension.begin(),
                               extension.end()));
        // A view of the node itself: the reference text begins after the count.
        const auto& node = node_of(*index, TABLE_NODES);
        // Compact ID and JCID take 4 bytes each and the reference count 1 or 4, which makes 9 or
        // 12; the 4 bytes of the text's length then bring the text to 13 or 16.
        EXPECT_EQ(file.reference.data(), node.data.data() + (large ? 16 : 13));
    }
}

TEST(Resolve, EncryptedRevisionsKeepTheirPropertySetsSealed) {
    auto index = single(
        FileKind::Section,
        [](RevisionStoreBuilder& b) {
            const auto sealed = b.add_data(some_bytes(7));
            // The hash of an encrypted object covers clear bytes that are not at hand: it is
            // not compared here, whatever it holds.
            return with_table(
                {testing::declaration(cid(1), PROPS, 1, sealed),
                 testing::read_only_declaration(cid(2), READ_ONLY, 1, sealed, guid_of(1)),
                 testing::file_data_declaration(cid(3), FILE_DATA, 1, "<file>x", "")});
        },
        true);
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_TRUE(std::holds_alternative<Encrypted>(resolved->objects.at(A).data));
    EXPECT_TRUE(std::holds_alternative<Encrypted>(resolved->objects.at(B).data));
    // A file-data object stays readable in an encrypted space, since its texts stand in the node
    // and not in a property set.
    EXPECT_TRUE(std::holds_alternative<File>(resolved->objects.at(C).data));
    // 24 is the default size of some_bytes(), so the sealed bytes are handed on whole.
    EXPECT_EQ(std::get<Encrypted>(resolved->objects.at(A).data).bytes.size(), 24u);
}

TEST(Resolve, ObjectsShareTheTableTheyWereDeclaredUnder) {
    auto index = single(FileKind::Section, [](RevisionStoreBuilder& b) {
        const auto data = b.add_data(some_bytes(1));
        auto nodes = with_table({testing::declaration(cid(1), PROPS, 1, data),
                                 testing::declaration(cid(2), PROPS, 1, data)});
        // A second table names C at index 1.
        nodes.push_back(testing::id_table_start());
        // The second table starts empty and takes nothing over from the first, so from here on
        // cid(1) means C, and indexes 2 and 3 name nothing.
        nodes.push_back(testing::id_entry(1, guid_of(12)));
        nodes.push_back(testing::id_table_end());
        // Written like the first declaration above but under the new table, so it declares C and
        // is no redeclaration of A.
        nodes.push_back(testing::declaration(cid(1), PROPS, 1, data));
        return nodes;
    });
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    const auto& objects = resolved->objects;
    // The pointers are compared and not the contents: objects declared under one table share it
    // instead of holding copies.
    EXPECT_EQ(objects.at(A).global_ids.get(), objects.at(B).global_ids.get());
    EXPECT_NE(objects.at(A).global_ids.get(), objects.at(C).global_ids.get());
    EXPECT_EQ(objects.at(A).global_ids->size(), 3u);
    EXPECT_EQ(*objects.at(C).global_ids, (revisions::GlobalIdTable{{1, guid_of(12)}}));
}

// Redeclarations, data signature groups and other nodes that a revision accepts.
TEST(Resolve, AcceptedManifests) {
    struct Case {
        const char* name;
        Maker make;
        // Runs on the resolved revision once the resolution has succeeded, and looks at what sets
        // the case apart.
        std::function<void(const ResolvedRevision&)> check;
    };
    using namespace testing;
    const ExGuid group = exguid_of(60);
    const Case cases[] = {
        {"redeclaration that only sets IsGraphNode",
         [](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             // IsGraphNode is not part of the comparison of types, so the second declaration
             // passes, and its JCID and count replace the first ones.
             return with_table({declaration(cid(1), PROPS, 1, d),
                                declaration(cid(1), PROPS | jcid::IS_GRAPH_NODE, 2, d)});
         },
         [](const ResolvedRevision& r) {
             EXPECT_EQ(r.objects.at(A).jcid, PROPS | jcid::IS_GRAPH_NODE);
             EXPECT_EQ(r.objects.at(A).ref_count, 2u);
         }},
        // The field holds the MD5 of the data, or a version-4 GUID some versions of the desktop
        // program store in its place.
        {"read-only data under its MD5",
         [](RevisionStoreBuilder& b) {
             // The hash is taken over some_bytes(1) made anew, the same 24 bytes the chunk holds.
             const auto d = b.add_data(some_bytes(1));
             return with_table(
                 {read_only_declaration(cid(1), READ_ONLY, 1, d, md5_of(some_bytes(1)))});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.at(A).jcid, READ_ONLY); }},
        {"read-only data under a version-4 GUID",
         [](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             return with_table({read_only_declaration(cid(1), READ_ONLY, 1, d, unhashed(3))});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.at(A).jcid, READ_ONLY); }},
        {"redeclaration that changes reserved bits",
         [](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             // The top bit differs between the two JCIDs. It is ignored when the types are
             // compared but kept in the object's JCID.
             return with_table({declaration(cid(1), PROPS, 1, d),
                                declaration(cid(1), PROPS | 0x80000000u, 1, d)});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.at(A).jcid, PROPS | 0x80000000u); }},
        {"read-only object again with the same bytes elsewhere",
         [](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             // A read-only object may not change its data, and what is compared is the content and
             // not the place. The hash fields differ here too, which is no change of data.
             const auto copy = b.add_data(some_bytes(1));
             return with_table({read_only_declaration(cid(1), READ_ONLY, 1, d, unhashed(1)),
                                read_only_declaration(cid(1), READ_ONLY, 1, copy, unhashed(2))});
         },
         [](const ResolvedRevision& r) {
             EXPECT_EQ(properties_of(r.objects.at(A)).size(), some_bytes(1).size());
         }},
        {"file-data object again with the same texts",
         [](RevisionStoreBuilder&) {
             // The texts must stay the same, while the count may change and may switch to the
             // wider field.
             return with_table({file_data_declaration(cid(1), FILE_DATA, 1, "<file>a", "x"),
                                file_data_declaration(cid(1), FILE_DATA, 4, "<file>a", "x", true)});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.at(A).ref_count, 4u); }},
        {"a data signature group of the same bytes elsewhere",
         [&](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             // Within a group an object's data may not change. Equal bytes in a second chunk are
             // no change.
             const auto copy = b.add_data(some_bytes(1));
             return with_table({data_signature_group(group), declaration(cid(1), PROPS, 1, d),
                                declaration(cid(1), PROPS, 1, copy)});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.size(), 1u); }},
        {"the zero data signature group ends the group",
         [&](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             // These bytes would be refused for A within the group. The zero ID in between ends
             // it, so the second declaration is not compared with the first.
             const auto other = b.add_data(some_bytes(2));
             return with_table({data_signature_group(group), declaration(cid(1), PROPS, 1, d),
                                data_signature_group(ExGuid{}),
                                declaration(cid(1), PROPS, 1, other)});
         },
         [](const ResolvedRevision& r) {
             EXPECT_EQ(properties_of(r.objects.at(A))[0], some_bytes(2)[0]);
         }},
        {"another data signature group records afresh",
         [&](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             // The new group has no data recorded for A yet, so the first declaration within it is
             // accepted whatever came before.
             const auto other = b.add_data(some_bytes(2));
             return with_table({data_signature_group(group), declaration(cid(1), PROPS, 1, d),
                                data_signature_group(exguid_of(61)),
                                declaration(cid(1), PROPS, 1, other)});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.size(), 1u); }},
        {"an encryption key node that is not first",
         [](RevisionStoreBuilder& b) {
             // The store is not built as an encrypted one here. The key node after the declaration
             // adds no object and does not stop the replay.
             const auto d = b.add_data(some_bytes(1));
             return with_table({declaration(cid(1), PROPS, 1, d), key_node(b)});
         },
         [](const ResolvedRevision& r) { EXPECT_EQ(r.objects.size(), 1u); }},
        {"a root that names an undeclared object",
         [](RevisionStoreBuilder&) { return std::vector<NodeSpec>{root_exguid(exguid_of(70), 3)}; },
         [](const ResolvedRevision& r) {
             // The root is kept exactly as named. Whether its object is declared is left to the
             // walk, which refuses such a root.
             EXPECT_EQ(r.roots, (std::map<std::uint32_t, ExGuid>{{3, exguid_of(70)}}));
         }},
        {"the last root of a role wins",
         [](RevisionStoreBuilder&) {
             // cid(2, 5) has index 2 and number 5, so it expands to guid_of(11) with 5, an ID
             // other than B.
             return with_table({root_compact(cid(1), 1), root_compact(cid(2, 5), 1)});
         },
         [](const ResolvedRevision& r) {
             EXPECT_EQ(r.roots.at(1), (ExGuid{guid_of(11), 5}));
         }},
    };
    for (const auto& c : cases) {
        auto index = single(FileKind::Section, c.make);
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_TRUE(resolved.has_value()) << c.name << ": " << resolved.error();
        SCOPED_TRACE(c.name);
        c.check(*resolved);
    }
}

TEST(Resolve, Refusals) {
    struct Case {
        const char* name;
        Maker make;
        Kind kind;
        // Resolved against the parsed index, because the offsets of nodes are not known until the
        // store has been laid out.
        Where where;
        // Last and with a default, so that the cases for section files can leave it out.
        FileKind file = FileKind::Section;
    };
    using namespace testing;
    const ExGuid group = exguid_of(60);
    const auto data = [](RevisionStoreBuilder& b) { return b.add_data(some_bytes(1)); };
    // The index of the first node after the table, wherever a case uses with_table().
    const std::size_t first = TABLE_NODES;
    const Case cases[] = {
        {"declaration inside an open table",
         [&](RevisionStoreBuilder& b) {
             // Node 0 starts the table, node 1 is its entry, and node 2 comes before any end node.
             return std::vector<NodeSpec>{id_table_start(), id_entry(1, guid_of(10)),
                                          declaration(cid(1), PROPS, 1, data(b))};
         },
         FormatKind::DeclaredInsideIdTable, Where::at_node(2)},
        {"table left open",
         [](RevisionStoreBuilder&) {
             // The fault is the absence of an end node, so there is no node to point at and the
             // error stands at 0.
             return std::vector<NodeSpec>{id_table_start(), id_entry(1, guid_of(10))};
         },
         FormatKind::UnterminatedIdTable, Where::at(0)},
        {"compact ID without a table",
         [&](RevisionStoreBuilder& b) {
             return std::vector<NodeSpec>{declaration(cid(1), PROPS, 1, data(b))};
         },
         FormatKind::MissingGlobalId, Where::at_field(0, 0)},
        {"compact ID the table lacks",
         [&](RevisionStoreBuilder& b) {
             // TABLE has the indexes 1 to 3. The compact ID is the first field of a declaration,
             // hence field 0.
             return with_table({declaration(cid(4), PROPS, 1, data(b))});
         },
         FormatKind::MissingGlobalId, Where::at_field(first, 0)},
        {"root through a missing compact ID",
         [](RevisionStoreBuilder&) { return with_table({root_compact(cid(9), 1)}); },
         FormatKind::MissingGlobalId, Where::at_field(first, 0)},
        {"object revision of an undeclared object",
         [&](RevisionStoreBuilder& b) { return with_table({object_revision(cid(1), 1, data(b))}); },
         FormatKind::RevisionWithoutDeclaration, Where::at_node(first)},
        {"file-data JCID with IsPropertySet",
         [](RevisionStoreBuilder&) {
             return with_table({file_data_declaration(cid(1), FILE_DATA | jcid::IS_PROPERTY_SET, 1,
                                                      "<file>a", "")});
         },
         FormatKind::InvalidFileDataFlags, Where::at_node(first)},
        {"file-data JCID without IsFileData",
         [](RevisionStoreBuilder&) {
             return with_table({file_data_declaration(cid(1), 0x55, 1, "<file>a", "")});
         },
         FormatKind::InvalidFileDataFlags, Where::at_node(first)},
        {"declaration without a data reference",
         [](RevisionStoreBuilder&) {
             NodeSpec bare = declaration(cid(1), PROPS, 1, store::Chunk{});
             // The builder made a node with a data reference; clearing its base type leaves the
             // node without any reference.
             bare.base_type = 0;
             return with_table({bare});
         },
         FormatKind::ObjectLacksDataReference, Where::at_node(first)},
        {"declaration with a list reference",
         [](RevisionStoreBuilder& b) {
             const NodeSpec none[] = {plain(0x0B8)};
             NodeSpec listed = declaration(cid(1), PROPS, 1, b.add_list(none));
             // A base type of 2 marks the reference as one to a node list, which cannot hold an
             // object's data even though it is a valid reference.
             listed.base_type = 2;
             return with_table({listed});
         },
         FormatKind::ObjectLacksDataReference, Where::at_node(first)},
        {"nil data reference",
         [](RevisionStoreBuilder&) {
             // The error gives the offset the reference holds and not the offset of the node, so
             // the nil reference is reported at its own nil value.
             return with_table({declaration(cid(1), PROPS, 1, store::Chunk::nil())});
         },
         FormatKind::OutsideDataArea, Where::at(store::Chunk::NIL_OFFSET)},
        {"zero data reference",
         [](RevisionStoreBuilder&) {
             return with_table({declaration(cid(1), PROPS, 1, store::Chunk{})});
         },
         FormatKind::OutsideDataArea, Where::at(0)},
        {"object revision with a nil data reference",
         [&](RevisionStoreBuilder& b) {
             return with_table({declaration(cid(1), PROPS, 1, data(b)),
                                object_revision(cid(1), 1, store::Chunk::nil(), true)});
         },
         FormatKind::OutsideDataArea, Where::at(store::Chunk::NIL_OFFSET)},
        {"JCID without IsPropertySet",
         [&](RevisionStoreBuilder& b) {
             // 0x44 has the JCID index but none of the flag bits, so IsPropertySet is missing.
             return with_table({declaration(cid(1), 0x44, 1, data(b))});
         },
         FormatKind::PropertySetFlagsMismatch, Where::at_node(first)},
        {"read-only JCID in a plain declaration",
         [&](RevisionStoreBuilder& b) {
             return with_table({declaration(cid(1), READ_ONLY, 1, data(b))});
         },
         FormatKind::PropertySetFlagsMismatch, Where::at_node(first)},
        {"plain JCID in a read-only declaration",
         [&](RevisionStoreBuilder& b) {
             // The reverse of the case before: the kind of node and the read-only flag have to
             // agree in both directions.
             return with_table({read_only_declaration(cid(1), PROPS, 1, data(b), unhashed(1))});
         },
         FormatKind::PropertySetFlagsMismatch, Where::at_node(first)},
        {"read-only data whose hash is neither its MD5 nor a GUID",
         [](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             auto hash = md5_of(some_bytes(1));
             hash[0] ^= 1;
             // With one bit flipped the hash is no longer the MD5, but it could still look like a
             // version-4 GUID and be accepted. Byte 7 holds the version in its upper half, so a 4
             // there is turned into a 5.
             if ((hash[7] & 0xF0) == 0x40) hash[7] ^= 0x10;
             return with_table({read_only_declaration(cid(1), READ_ONLY, 1, d, hash)});
         },
         FormatKind::ReadOnlyChecksumMismatch, Where::at_node(first)},
        {"read-only data under a GUID of another version",
         [](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             auto hash = unhashed(3);
             // Keeps the lower half of byte 7 and sets the version to 1; the rest is the GUID that
             // is accepted in AcceptedManifests.
             hash[7] = static_cast<std::uint8_t>((hash[7] & 0x0F) | 0x10);
             return with_table({read_only_declaration(cid(1), READ_ONLY, 1, d, hash)});
         },
         FormatKind::ReadOnlyChecksumMismatch, Where::at_node(first)},
        {"object revision of a read-only object",
         [&](RevisionStoreBuilder& b) {
             const auto d = data(b);
             // The declaration at `first` is accepted and the object revision after it refused,
             // since an object revision may not replace read-only data.
             return with_table({read_only_declaration(cid(1), READ_ONLY, 1, d, unhashed(1)),
                                object_revision(cid(1), 1, d)});
         },
         FormatKind::PropertySetFlagsMismatch, Where::at_node(first + 1)},
        {"object revision of a file-data object",
         [&](RevisionStoreBuilder& b) {
             return with_table({file_data_declaration(cid(1), FILE_DATA, 1, "<file>a", ""),
                                object_revision(cid(1), 1, data(b))});
         },
         FormatKind::PropertySetFlagsMismatch, Where::at_node(first + 1)},
        {"redeclaration with another JCID index",
         [&](RevisionStoreBuilder& b) {
             const auto d = data(b);
             // PROPS + 1 keeps the flags and changes the index, which is the part that says what
             // kind of object it is.
             return with_table(
                 {declaration(cid(1), PROPS, 1, d), declaration(cid(1), PROPS + 1, 1, d)});
         },
         FormatKind::ObjectTypeChanged, Where::at_node(first + 1)},
        {"object revision, then a redeclaration with another JCID index",
         [&](RevisionStoreBuilder& b) {
             const auto d = data(b);
             // The object revision in between gives no JCID, so the third node is still compared
             // with the declared one.
             return with_table({declaration(cid(1), PROPS, 1, d), object_revision(cid(1), 1, d),
                                declaration(cid(1), PROPS + 1, 1, d)});
         },
         FormatKind::ObjectTypeChanged, Where::at_node(first + 2)},
        {"plain object redeclared read-only",
         [&](RevisionStoreBuilder& b) {
             const auto d = data(b);
             return with_table({declaration(cid(1), PROPS, 1, d),
                                read_only_declaration(cid(1), READ_ONLY, 1, d, unhashed(1))});
         },
         FormatKind::ObjectTypeChanged, Where::at_node(first + 1)},
        {"read-only object with one byte changed",
         [](RevisionStoreBuilder& b) {
             auto bytes = some_bytes(1);
             const auto d = b.add_data(bytes);
             // One byte changes and the length stays the same. Both declarations carry a version-4
             // GUID, so no checksum can catch this; only the comparison with the earlier data
             // does.
             bytes[5] ^= 1;
             const auto changed = b.add_data(bytes);
             return with_table({read_only_declaration(cid(1), READ_ONLY, 1, d, unhashed(1)),
                                read_only_declaration(cid(1), READ_ONLY, 1, changed, unhashed(1))});
         },
         FormatKind::ImmutableDataChanged, Where::at_node(first + 1)},
        {"file-data object with another reference",
         [](RevisionStoreBuilder&) {
             return with_table({file_data_declaration(cid(1), FILE_DATA, 1, "<file>a", ""),
                                file_data_declaration(cid(1), FILE_DATA, 1, "<file>b", "")});
         },
         FormatKind::ImmutableDataChanged, Where::at_node(first + 1)},
        {"other data under one data signature group",
         [&](RevisionStoreBuilder& b) {
             const auto d = b.add_data(some_bytes(1));
             const auto other = b.add_data(some_bytes(2));
             // Nodes from `first` on: the group, A, B, A again. B may have other data than A,
             // since the record is kept per object, so the fault is the fourth node.
             return with_table({data_signature_group(group), declaration(cid(1), PROPS, 1, d),
                                declaration(cid(2), PROPS, 1, other),
                                declaration(cid(1), PROPS, 1, other)});
         },
         FormatKind::SignatureDataChanged, Where::at_node(first + 3)},
        {"object group start in the manifest",
         [](RevisionStoreBuilder&) {
             return std::vector<NodeSpec>{object_group_start(exguid_of(5))};
         },
         FormatKind::UnsupportedManifestNode, Where::at_node(0)},
        {"file-data store reference in the manifest",
         [](RevisionStoreBuilder&) { return std::vector<NodeSpec>{plain(0x094, ByteVector(20))}; },
         FormatKind::UnsupportedManifestNode, Where::at_node(0)},
        {"short declaration cut before its count",
         [&](RevisionStoreBuilder& b) {
             NodeSpec cut = declaration(cid(1), PROPS, 1, data(b));
             // Compact ID, JCID and one more byte fill offsets 0 to 8, so nothing is left of the
             // count at 9.
             cut.data.resize(9);
             return with_table({cut});
         },
         FormatKind::Truncated, Where::at_field(first, 9)},
        {"large declaration cut inside its count",
         [&](RevisionStoreBuilder& b) {
             NodeSpec cut = declaration(cid(1), PROPS, 1, data(b), true);
             // The wide count would take offsets 9 to 12 and loses its last byte. The error names
             // where the field starts and not where the data ends.
             cut.data.resize(12);
             return with_table({cut});
         },
         FormatKind::Truncated, Where::at_field(first, 9)},
        {"declaration cut inside its JCID",
         [&](RevisionStoreBuilder& b) {
             NodeSpec cut = declaration(cid(1), PROPS, 1, data(b));
             // The JCID takes offsets 4 to 7, and just two of its bytes are left.
             cut.data.resize(6);
             return with_table({cut});
         },
         FormatKind::Truncated, Where::at_field(first, 4)},
        {"read-only declaration cut inside its hash",
         [&](RevisionStoreBuilder& b) {
             NodeSpec cut = read_only_declaration(cid(1), READ_ONLY, 1, data(b), unhashed(1));
             // With a count of one byte at 9 the hash begins at 10 and would end at 26.
             cut.data.resize(20);
             return with_table({cut});
         },
         FormatKind::Truncated, Where::at_field(first, 10)},
        {"file-data reference longer than the node",
         [](RevisionStoreBuilder&) {
             NodeSpec cut = file_data_declaration(cid(1), FILE_DATA, 1, "<file>a", "");
             cut.data.resize(9 + 4 + 6);
             return with_table({cut});
         },
         FormatKind::Truncated, Where::at_field(first, 13)},
        {"file-data extension count missing",
         [](RevisionStoreBuilder&) {
             NodeSpec cut = file_data_declaration(cid(1), FILE_DATA, 1, "<file>a", "", true);
             // The wide count makes the front 12 bytes; with 4 for the length and all 14 of the
             // text the node ends at 30, right where the length of the extension should begin.
             cut.data.resize(12 + 4 + 14);
             return with_table({cut});
         },
         FormatKind::Truncated, Where::at_field(first, 30)},
        {"root cut before its role",
         [](RevisionStoreBuilder&) {
             NodeSpec cut = root_exguid(exguid_of(3), 1);
             // The object's ID takes 16 bytes for the GUID and 4 for its number, so the role
             // begins at 20 and has one byte left.
             cut.data.resize(21);
             return std::vector<NodeSpec>{cut};
         },
         FormatKind::Truncated, Where::at_field(0, 20)},
        {"root with a zero GUID and a number",
         [](RevisionStoreBuilder&) {
             // A zero GUID is valid only together with the number 0, as in the ID that ends a data
             // signature group.
             return std::vector<NodeSpec>{root_exguid(ExGuid{{}, 4}, 1)};
         },
         FormatKind::ZeroGuidWithExtension, Where::at_field(0, 0)},
        {"data signature group with a zero GUID and a number",
         [](RevisionStoreBuilder&) {
             return std::vector<NodeSpec>{data_signature_group(ExGuid{{}, 4})};
         },
         FormatKind::ZeroGuidWithExtension, Where::at_field(0, 0)},
        {"table-of-contents declaration with jci 2",
         [&](RevisionStoreBuilder& b) {
             return with_table({toc_declaration(cid(1), 0x0002, 1, data(b))});
         },
         FormatKind::InvalidTocObjectType, Where::at_node(first), FileKind::TableOfContents},
        {"table-of-contents declaration with odc 1",
         [&](RevisionStoreBuilder& b) {
             // 0x0401 has the accepted 0x0001 in its low bits and bit 10 set as well. Unlike the
             // top bits of 0xC001, which are ignored, this one makes the type invalid.
             return with_table({toc_declaration(cid(1), 0x0401, 1, data(b), true)});
         },
         FormatKind::InvalidTocObjectType, Where::at_node(first), FileKind::TableOfContents},
    };
    for (const auto& c : cases) {
        auto index = single(c.file, c.make);
        // Parsing the index accepts all of these stores, so each fault is found while the revision
        // is replayed.
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_FALSE(resolved.has_value()) << c.name;
        EXPECT_EQ(resolved.error(), (Error{c.kind, c.where.resolve(*index)})) << c.name;
    }
}

TEST(Resolve, DataSignaturesHoldAcrossTheChain) {
    const ExGuid group = exguid_of(60);
    const auto declare_under = [&](std::optional<ExGuid> signature, std::uint8_t seed) {
        // Copies `signature` and `seed`, because the maker runs after the call that created it has
        // returned and its parameters are gone.
        return [=](RevisionStoreBuilder& b) {
            std::vector<NodeSpec> nodes;
            if (signature) nodes.push_back(testing::data_signature_group(*signature));
            nodes.push_back(testing::declaration(cid(1), PROPS, 1, b.add_data(some_bytes(seed))));
            return with_table(nodes);
        };
    };
    struct Case {
        const char* name;
        // No ID means that the revision has no group node, which is not the same as the zero
        // group.
        std::optional<ExGuid> older, newer;
        bool accepted;
    };
    // The older revision declares A with seed 1 and the newer with seed 2, so the data always
    // differs. It is refused just where both stand under one group: the record of a group outlasts
    // its revision, but the group itself does not carry over into a revision that does not name
    // it.
    const Case cases[] = {
        {"same group in both revisions", group, group, false},
        {"the group in the older only", group, std::nullopt, true},
        {"the group in the newer only", std::nullopt, group, true},
        {"two groups", group, exguid_of(61), true},
    };
    for (const auto& c : cases) {
        auto index =
            chain(FileKind::Section, {declare_under(c.older, 1), declare_under(c.newer, 2)});
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        // The older revision resolves in every case, so a refusal is due to the newer one alone.
        ASSERT_TRUE(index->resolve(SPACE, exguid_of(100)).has_value()) << c.name;
        auto resolved = index->resolve(SPACE, REV);
        if (c.accepted) {
            ASSERT_TRUE(resolved.has_value()) << c.name << ": " << resolved.error();
            EXPECT_EQ(properties_of(resolved->objects.at(A))[0], some_bytes(2)[0]) << c.name;
        } else {
            ASSERT_FALSE(resolved.has_value()) << c.name;
            // The group node follows the table at index TABLE_NODES, which puts the refused
            // declaration one further.
            EXPECT_EQ(resolved.error(), (Error{FormatKind::SignatureDataChanged,
                                               node_of(*index, TABLE_NODES + 1).offset}))
                << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real files

struct RealFile {
    const char* file;
    bool encrypted;
    // Objects of the revision labelled role 1 of the default context, per object space in
    // ExGuid order.
    std::vector<std::size_t> current_objects;
    // Whether any revision holds a file-data object.
    bool has_file_data;
};

const RealFile REAL_FILES[] = {
    {"file-data.one", false, {4, 27}, true},    {"no-file-data.one", false, {24, 4}, false},
    {"protected.one", true, {5, 24}, false},    {"notebook.onetoc2", false, {30}, false},
    {"no-section.onetoc2", false, {10}, false},
};

// Checks both ends, so a view that starts in the image but runs past its end fails. An empty view
// right at the end passes.
bool inside(Bytes view, Bytes image) {
    return view.data() >= image.data() && view.data() + view.size() <= image.data() + image.size();
}

TEST(RealFiles, EveryRevisionOfEverySpaceResolves) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& real : REAL_FILES) {
        auto index = index_of(base::testing::read_file(base::testing::real_fixtures() / real.file));
        ASSERT_TRUE(index.has_value()) << real.file << ": " << index.error();
        const auto image = index->store().bytes();
        std::vector<std::size_t> current;
        bool file_data = false;
        for (const auto& [space_id, space] : index->spaces()) {
            // Goes through all revisions of the space and not just the labelled ones, so older
            // states that no label names are replayed too.
            for (const auto& [revision_id, revision] : space.revisions) {
                auto resolved = index->resolve(space_id, revision_id);
                ASSERT_TRUE(resolved.has_value()) << real.file << " " << space_id << " "
                                                  << revision_id << ": " << resolved.error();
                // The resolved store shares the index's bytes. The views checked below would not
                // lie in `image` if it had a copy of its own.
                EXPECT_EQ(resolved->store.bytes().data(), image.data()) << real.file;
                EXPECT_FALSE(resolved->objects.empty()) << real.file << " " << revision_id;
                EXPECT_TRUE(resolved->roots.contains(1)) << real.file << " " << revision_id;
                for (const auto& [id, object] : resolved->objects) {
                    ASSERT_NE(object.global_ids, nullptr);
                    // Tested before the encrypted branch, because file-data objects keep their
                    // readable texts in encrypted files as well.
                    if (const auto* file = std::get_if<File>(&object.data)) {
                        file_data = true;
                        EXPECT_TRUE(inside(file->reference, image)) << real.file << " " << id;
                        EXPECT_FALSE(file->reference.empty()) << real.file << " " << id;
                    } else if (real.encrypted) {
                        // The assertion guards the std::get below, which would throw on another
                        // kind of data.
                        ASSERT_TRUE(std::holds_alternative<Encrypted>(object.data))
                            << real.file << " " << id;
                        EXPECT_TRUE(inside(std::get<Encrypted>(object.data).bytes, image));
                    } else {
                        ASSERT_TRUE(std::holds_alternative<Properties>(object.data))
                            << real.file << " " << id;
                        EXPECT_TRUE(inside(std::get<Properties>(object.data).bytes, image));
                    }
                }
            }
            // Labels are looked up by context and role together. Each space must have this one,
            // since it picks the revision whose objects are counted.
            const auto label = space.labels.find({revisions::DEFAULT_CONTEXT, 1});
            ASSERT_NE(label, space.labels.end()) << real.file << " " << space_id;
            auto resolved = index->resolve(space_id, label->second);
            ASSERT_TRUE(resolved.has_value());
            current.push_back(resolved->objects.size());
        }
        // The counts were collected in the order in which spaces() is iterated, so a match in
        // another order does not pass.
        EXPECT_EQ(current, real.current_objects) << real.file;
        // Set by a file-data object in any revision, so it can be true even where the current
        // revision holds none.
        EXPECT_EQ(file_data, real.has_file_data) << real.file;
    }
}

}  // namespace
}  // namespace onestore::objects
