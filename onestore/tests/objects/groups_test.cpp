/*
 * Builds small revision stores in which a manifest refers to object group lists and carries
 * overrides of reference counts, then resolves a revision and checks its objects or the exact
 * error. Lists and data chunks are added to the builder first, because the manifest nodes refer to
 * the chunks that come back. Each store must index without error; faults in groups and overrides
 * come up only in resolve. What ties the cases together is the override checksum, which covers the
 * override's entries and also the counts declared before it, under rules that differ between
 * sections and tables of contents.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "onestore/objects/object.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/objects/replay_fixture.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {
namespace {

using namespace replay_fixture;
using testing::exguid_of;
using testing::guid_of;
using testing::Overrides;

const ExGuid GROUP = exguid_of(80);

// An object group list: its start node, `inner`, its end node.
store::Chunk group_list(RevisionStoreBuilder& b, const ExGuid& id, std::vector<NodeSpec> inner) {
    // `inner` is framed but not checked, so a test can pass any nodes. The result is the chunk a
    // group reference in the manifest must point to.
    std::vector<NodeSpec> nodes{testing::object_group_start(id)};
    nodes.insert(nodes.end(), inner.begin(), inner.end());
    nodes.push_back(testing::object_group_end());
    return b.add_list(nodes);
}

// A group that holds TABLE and declares A, B and C with the given counts.
std::vector<NodeSpec> declaring(RevisionStoreBuilder& b, std::uint32_t a, std::uint32_t b_count,
                                std::uint32_t c) {
    const auto data = b.add_data(some_bytes(1));
    // The ID table comes before the declarations because they name their objects by compact ID,
    // which needs a table in force. The nodes are returned unframed, so the same ones can go
    // inside a group or straight into a manifest.
    auto nodes = testing::id_table(TABLE);
    nodes.push_back(testing::declaration(cid(1), PROPS, a, data));
    nodes.push_back(testing::declaration(cid(2), PROPS, b_count, data, true));
    nodes.push_back(
        testing::read_only_declaration(cid(3), READ_ONLY, c, data, testing::unhashed(1)));
    return nodes;
}

TEST(ObjectGroups, DeclarationsOfAGroupAreReplayedBeforeTheRestOfTheManifest) {
    // The checksum over the group's counts 1, 2, 1 when the override holds no entry.
    const ByteVector counts = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    // The checksum starts from all ones and is inverted at the end. It runs over the three counts
    // as 32-bit little-endian numbers, twelve bytes in all, and is worked out here without
    // encode_checked, so the rule itself is tested and not just agreement with that helper.
    const std::uint32_t crc = testing::bitwise_crc32_step(0xFFFFFFFFu, counts) ^ 0xFFFFFFFFu;
    // The second round flips one bit of the stored checksum. Its refusal proves that the value is
    // compared, which the accepted round alone could not show.
    for (const std::uint32_t stored : {crc, crc ^ 1u}) {
        auto index = single(FileKind::Section, [&](RevisionStoreBuilder& b) {
            const auto list = group_list(b, GROUP, declaring(b, 1, 2, 1));
            return std::vector<NodeSpec>{testing::object_group_reference(list, GROUP),
                                         testing::overrides_inline(Overrides{}.encode(stored)),
                                         // Under the group's table, which is still in force.
                                         testing::root_compact(cid(2), 1)};
        });
        ASSERT_TRUE(index.has_value()) << index.error();
        auto resolved = index->resolve(SPACE, REV);
        if (stored != crc) {
            ASSERT_FALSE(resolved.has_value());
            EXPECT_EQ(resolved.error(),
                      (Error{FormatKind::OverrideChecksumMismatch, node_of(*index, 1).offset}));
            continue;
        }
        ASSERT_TRUE(resolved.has_value()) << resolved.error();
        ASSERT_EQ(resolved->objects.size(), 3u);
        EXPECT_EQ(resolved->objects.at(A).ref_count, 1u);
        EXPECT_EQ(resolved->objects.at(B).ref_count, 2u);
        EXPECT_EQ(resolved->objects.at(C).jcid, READ_ONLY);
        // The root names its object by compact ID after the group has ended, so this holds only if
        // the group's table still applies to the rest of the manifest.
        EXPECT_EQ(resolved->roots.at(1), B);
    }
}

// The same entries are applied inline and from a chunk, with and without a group. C has no entry
// and must keep its declared count of 3.
TEST(ObjectGroups, OverridesSetCountsAndCoverThemInTheirChecksum) {
    struct Case {
        const char* name;
        bool in_chunk;
        bool with_group;
    };
    const Case cases[] = {
        {"inline data after a group", false, true},
        {"data in a chunk after a group", true, true},
        {"inline data without a group", false, false},
    };
    for (const auto& c : cases) {
        Overrides overrides;
        overrides.small = {{cid(1), 5}};
        // 70000 does not fit the one-byte count of a small entry. A is listed in both sets, so its
        // final count shows which set is applied last.
        overrides.large = {{cid(2), 70000}, {cid(1), 6}};
        auto index = single(FileKind::Section, [&](RevisionStoreBuilder& b) {
            std::vector<NodeSpec> nodes;
            std::vector<std::uint32_t> covered;
            if (c.with_group) {
                nodes.push_back(testing::object_group_reference(
                    group_list(b, GROUP, declaring(b, 1, 2, 3)), GROUP));
                covered = {1, 2, 3};
            } else {
                // Outside a group a section's declarations are not covered.
                nodes = declaring(b, 1, 2, 3);
            }
            // `covered` holds the counts that go into the checksum besides the entries: 1, 2, 3
            // after a group and none without one. A wrong list here would make resolve fail with a
            // checksum mismatch.
            const auto data = overrides.encode_checked(FileKind::Section, covered);
            nodes.push_back(c.in_chunk ? testing::overrides_at(b.add_data(data))
                                       : testing::overrides_inline(data));
            return nodes;
        });
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_TRUE(resolved.has_value()) << c.name << ": " << resolved.error();
        // Entries apply in stored order: the 32-bit one for A comes last.
        EXPECT_EQ(resolved->objects.at(A).ref_count, 6u) << c.name;
        EXPECT_EQ(resolved->objects.at(B).ref_count, 70000u) << c.name;
        EXPECT_EQ(resolved->objects.at(C).ref_count, 3u) << c.name;
    }
}

TEST(ObjectGroups, AnOverrideOfAnUndeclaredObjectChangesNothing) {
    // The group declares A, B and C; the override names them and D, declared nowhere.
    Overrides overrides;
    // The undeclared object comes first, so the count of A also shows that a skipped entry does
    // not stop the ones after it.
    overrides.small = {{cid(4), 9}, {cid(1), 5}};
    overrides.large = {{cid(4), 70000}};
    auto index = single(FileKind::Section, [&](RevisionStoreBuilder& b) {
        auto inner = declaring(b, 1, 2, 3);
        // Goes right after the table's start node. Without this entry cid(4) could not be resolved
        // at all, and the override would fail with MissingGlobalId instead of being ignored.
        inner.insert(inner.begin() + 1, testing::id_entry(4, guid_of(90)));
        const std::uint32_t covered[] = {1, 2, 3};
        return std::vector<NodeSpec>{
            testing::object_group_reference(group_list(b, GROUP, inner), GROUP),
            testing::overrides_inline(overrides.encode_checked(FileKind::Section, covered))};
    });
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->objects.size(), 3u);
    EXPECT_EQ(resolved->objects.at(A).ref_count, 5u);
    EXPECT_EQ(resolved->objects.at(B).ref_count, 2u);
}

TEST(ObjectGroups, TheChecksumStartsAfreshAtEveryGroupAndOverride) {
    // Section: a group declares A (count 4); its override covers it. B is declared outside any
    // group and an override with one entry follows: it covers that entry alone.
    Overrides second;
    second.small = {{cid(2), 9}};
    const std::uint32_t four[] = {4};
    auto index = single(FileKind::Section, [&](RevisionStoreBuilder& b) {
        const auto data = b.add_data(some_bytes(1));
        auto inner = testing::id_table(TABLE);
        inner.push_back(testing::declaration(cid(1), PROPS, 4, data));
        return std::vector<NodeSpec>{
            testing::object_group_reference(group_list(b, GROUP, inner), GROUP),
            testing::overrides_inline(Overrides{}.encode_checked(FileKind::Section, four)),
            testing::declaration(cid(2), PROPS, 7, data),
            testing::overrides_inline(second.encode_checked(FileKind::Section, {}))};
    });
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->objects.at(B).ref_count, 9u);
}

// In a table of contents, declarations count without any group, and so do object revisions. The
// first override covers 2 and 3; the second covers 1 from the new declaration and 5 from the
// object revision.
TEST(ObjectGroups, TablesOfContentsCoverEveryDeclarationSinceTheLastOverride) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> first_covered;
        std::vector<std::uint32_t> second_covered;
        bool accepted;
    };
    // The two refused cases each break one side of the rule: one carries the counts 2 and 3 over
    // into the second override, the other leaves out the 2 before the first.
    const Case cases[] = {
        {"every count since the revision start, then since the override", {2, 3}, {1, 5}, true},
        {"the second override covering the first's counts too", {2, 3}, {2, 3, 1, 5}, false},
        {"the first override missing a count", {3}, {1, 5}, false},
    };
    for (const auto& c : cases) {
        Overrides first;
        // Sets A to 8, but the later object revision sets it to 5. The 5 expected at the end shows
        // that nodes take effect in manifest order.
        first.small = {{cid(1), 8}};
        auto index = single(FileKind::TableOfContents, [&](RevisionStoreBuilder& b) {
            const auto data = b.add_data(some_bytes(1));
            return with_table({testing::toc_declaration(cid(1), 1, 2, data),
                               testing::toc_declaration(cid(2), 1, 3, data, true),
                               testing::overrides_inline(first.encode_checked(
                                   FileKind::TableOfContents, c.first_covered)),
                               testing::toc_declaration(cid(3), 1, 1, data),
                               testing::object_revision(cid(1), 5, data),
                               testing::overrides_inline(Overrides{}.encode_checked(
                                   FileKind::TableOfContents, c.second_covered))});
        });
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        auto resolved = index->resolve(SPACE, REV);
        if (!c.accepted) {
            ASSERT_FALSE(resolved.has_value()) << c.name;
            // Only the kind is compared, because the refused cases fail at different overrides.
            EXPECT_EQ(resolved.error().kind, FormatKind::OverrideChecksumMismatch) << c.name;
            continue;
        }
        ASSERT_TRUE(resolved.has_value()) << c.name << ": " << resolved.error();
        EXPECT_EQ(resolved->objects.at(A).ref_count, 5u) << c.name;
        EXPECT_EQ(resolved->objects.at(B).ref_count, 3u) << c.name;
    }
}

TEST(ObjectGroups, AnOverrideReachesObjectsOfTheDependency) {
    Overrides overrides;
    overrides.small = {{cid(1), 9}};
    auto index = chain(
        FileKind::Section,
        {[](RevisionStoreBuilder& b) {
             return with_table({testing::declaration(cid(1), PROPS, 1, b.add_data(some_bytes(1)))});
         },
         [&](RevisionStoreBuilder&) {
             // The second revision declares nothing. It copies indexes 1 to 3 to the same places,
             // because a revision begins with an empty table and cid(1) would not resolve
             // otherwise.
             return std::vector<NodeSpec>{
                 testing::id_table_start(), testing::id_copy(1, 3, 1), testing::id_table_end(),
                 testing::overrides_inline(overrides.encode_checked(FileKind::Section, {}))};
         }});
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->objects.at(A).ref_count, 9u);
    // The older revision must still give the declared count of 1: the override changes the result
    // of the later revision and not the object it was taken from.
    EXPECT_EQ(index->resolve(SPACE, exguid_of(100))->objects.at(A).ref_count, 1u);
}

// Both revisions use the same group identity, which is accepted because repeats are refused only
// within one revision. The groups are empty, so the overrides cover no counts.
TEST(ObjectGroups, OneGroupIdentityPerRevision) {
    const auto revision = [](RevisionStoreBuilder& b) {
        return std::vector<NodeSpec>{
            testing::object_group_reference(group_list(b, GROUP, {}), GROUP),
            testing::overrides_inline(Overrides{}.encode_checked(FileKind::Section, {}))};
    };
    auto index = chain(FileKind::Section, {revision, revision});
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_TRUE(resolved->objects.empty());
}

// The same object is declared twice with different data, with a group end node between the two.
// That node stands in the manifest itself, without a group list, and must leave the second
// declaration outside the signature group.
TEST(ObjectGroups, AGroupEndInTheManifestEndsTheDataSignatureGroup) {
    auto index = single(FileKind::Section, [](RevisionStoreBuilder& b) {
        return with_table({testing::data_signature_group(exguid_of(60)),
                           testing::declaration(cid(1), PROPS, 1, b.add_data(some_bytes(1))),
                           testing::object_group_end(),
                           testing::declaration(cid(1), PROPS, 1, b.add_data(some_bytes(2)))});
    });
    ASSERT_TRUE(index.has_value()) << index.error();
    EXPECT_TRUE(index->resolve(SPACE, REV).has_value());
}

// Each case is a single revision that indexes well and fails on resolve. Faults in the make-up of
// a group list are expected at the reference in the manifest, node 0, and not inside the list.
// Faults in an override are expected at its node, or at a field counted from the start of that
// node's data.
TEST(ObjectGroups, Refusals) {
    struct Case {
        const char* name;
        Maker make;
        Kind kind;
        Where where;
    };
    using namespace testing;
    // An override with no entries and a checksum over no counts. It completes the manifests whose
    // fault lies elsewhere.
    const auto no_entries = Overrides{}.encode_checked(FileKind::Section, {});
    // A manifest with one group whose list holds `nodes`, and its override.
    const auto group_of = [&](std::function<std::vector<NodeSpec>(RevisionStoreBuilder&)> nodes,
                              ExGuid id = GROUP) {
        // Captures by value, because the maker is called after group_of has returned and its
        // parameters are gone.
        return [=](RevisionStoreBuilder& b) {
            return std::vector<NodeSpec>{object_group_reference(b.add_list(nodes(b)), id),
                                         overrides_inline(no_entries)};
        };
    };
    // Puts a correct start and end around `inner`, so the refusal can only come from the nodes
    // between them.
    const auto framed = [&](std::vector<NodeSpec> inner) {
        return group_of([inner](RevisionStoreBuilder&) {
            std::vector<NodeSpec> nodes{object_group_start(GROUP)};
            nodes.insert(nodes.end(), inner.begin(), inner.end());
            nodes.push_back(object_group_end());
            return nodes;
        });
    };
    NodeSpec short_header = overrides_inline(no_entries);
    // The header takes 12 bytes. Ten leave half of the field that begins at offset 8, and the
    // error names the start of that field.
    short_header.data.resize(10);
    Overrides one;
    one.large = {{cid(1), 4}};
    NodeSpec short_entry = overrides_inline(one.encode(0));
    // After the 12-byte header come the 4 bytes of the compact ID and only 2 of the count's 4, so
    // the read that fails begins at 12 + 4 = 16.
    short_entry.data.resize(12 + 6);
    const auto declared = [](RevisionStoreBuilder& b) {
        return with_table({declaration(cid(1), PROPS, 1, b.add_data(some_bytes(1)))});
    };
    // Appends nodes to those of another maker. After `declared`, the table takes positions 0 to
    // TABLE_NODES - 1 and the declaration position TABLE_NODES, so the first appended node is at
    // TABLE_NODES + 1.
    const auto then = [&](Maker before, std::vector<NodeSpec> after) {
        return [=](RevisionStoreBuilder& b) {
            auto nodes = before(b);
            nodes.insert(nodes.end(), after.begin(), after.end());
            return nodes;
        };
    };
    const Case cases[] = {
        {"the same group twice in one revision",
         [&](RevisionStoreBuilder& b) {
             // The references are nodes 0 and 2, each followed by its override. The error belongs
             // to the second reference, since the first use of the identity is valid.
             return std::vector<NodeSpec>{object_group_reference(group_list(b, GROUP, {}), GROUP),
                                          overrides_inline(no_entries),
                                          object_group_reference(group_list(b, GROUP, {}), GROUP),
                                          overrides_inline(no_entries)};
         },
         FormatKind::RepeatedObjectGroup, Where::at_node(2)},
        {"an empty group list",
         group_of([](RevisionStoreBuilder&) { return std::vector<NodeSpec>{}; }),
         FormatKind::EmptyObjectGroup, Where::at_node(0)},
        {"a list that does not begin with the group's start", group_of([](RevisionStoreBuilder&) {
             // The last node is right here and only the first is wrong, so this case depends on
             // the check of the start alone.
             return std::vector<NodeSpec>{id_table_start(), object_group_end()};
         }),
         FormatKind::ObjectGroupMismatch, Where::at_node(0)},
        {"a start node of another group", group_of([](RevisionStoreBuilder&) {
             return std::vector<NodeSpec>{object_group_start(exguid_of(81)), object_group_end()};
         }),
         FormatKind::ObjectGroupMismatch, Where::at_node(0)},
        {"a list without its end node", group_of([](RevisionStoreBuilder&) {
             // The opposite fault: the start is right, but the last node is not a group end.
             return std::vector<NodeSpec>{object_group_start(GROUP), id_table_start()};
         }),
         FormatKind::ObjectGroupMismatch, Where::at_node(0)},
        {"a list of the start node alone", group_of([](RevisionStoreBuilder&) {
             // With a single node, the first is also the last. The start passes, so the list must
             // still be refused for lacking an end.
             return std::vector<NodeSpec>{object_group_start(GROUP)};
         }),
         FormatKind::ObjectGroupMismatch, Where::at_node(0)},
        {"an import inside a group", framed({id_table_start(), id_map(1, 1), id_table_end()}),
         FormatKind::UnexpectedGroupNode, Where::at_node(0)},
        {"the older table start inside a group", framed({id_table_start_old(), id_table_end()}),
         FormatKind::UnexpectedGroupNode, Where::at_node(0)},
        {"a root inside a group", framed({root_exguid(exguid_of(3), 1)}),
         FormatKind::UnexpectedGroupNode, Where::at_node(0)},
        {"an object revision inside a group",
         framed({object_revision(cid(1), 1, store::Chunk::nil())}), FormatKind::UnexpectedGroupNode,
         Where::at_node(0)},
        {"an override inside a group", framed({overrides_inline(no_entries)}),
         FormatKind::UnexpectedGroupNode, Where::at_node(0)},
        {"a node of the highest ID inside a group", framed({plain(0x3FF)}),
         FormatKind::UnexpectedGroupNode, Where::at_node(0)},
        {"the ID after a read-only declaration inside a group", framed({plain(0x0C6)}),
         FormatKind::UnexpectedGroupNode, Where::at_node(0)},
        {"a group identity with a zero GUID and a number",
         group_of(
             [](RevisionStoreBuilder&) {
                 // The list is well formed, so the fault is the identity in the reference. It is
                 // refused while being read, at offset 0 of the node's data, before it could be
                 // found to differ from GROUP in the start node.
                 return std::vector<NodeSpec>{object_group_start(GROUP), object_group_end()};
             },
             ExGuid{{}, 3}),
         FormatKind::ZeroGuidWithExtension, Where::at_field(0, 0)},
        {"an override without a data reference", then(declared, {plain(0x084, no_entries)}),
         FormatKind::OverrideLacksData, Where::at_node(TABLE_NODES + 1)},
        {"an override header cut short", then(declared, {short_header}), FormatKind::Truncated,
         Where::at_field(TABLE_NODES + 1, 8)},
        {"an override entry cut short", then(declared, {short_entry}), FormatKind::Truncated,
         Where::at_field(TABLE_NODES + 1, 16)},
        // An entry for an undeclared object is ignored, but the checksum still covers it.
        {"an override of an undeclared object, its checksum wrong",
         then(declared, {overrides_inline([] {
                  Overrides o;
                  o.small = {{cid(2), 1}};
                  // Stores zero as the checksum, which does not match the one computed over this
                  // entry.
                  return o.encode(0);
              }())}),
         FormatKind::OverrideChecksumMismatch, Where::at_node(TABLE_NODES + 1)},
        {"an override through a missing compact ID", then(declared, {overrides_inline([] {
                                                              Overrides o;
                                                              // The header takes 12 bytes and the first small
                                                              // entry 5, a 4-byte ID and a 1-byte count, so the ID
                                                              // missing from the table begins at 17. The stored
                                                              // checksum is zero here too, yet the missing ID is
                                                              // the error that is reported.
                                                              o.small = {{cid(1), 1}, {cid(9), 1}};
                                                              return o.encode(0);
                                                          }())}),
         FormatKind::MissingGlobalId, Where::at_field(TABLE_NODES + 1, 17)},
    };
    for (const auto& c : cases) {
        auto index = single(FileKind::Section, c.make);
        // A failure already at this point would mean the store itself is malformed and the case
        // does not reach the replay it is meant for.
        ASSERT_TRUE(index.has_value()) << c.name << ": " << index.error();
        auto resolved = index->resolve(SPACE, REV);
        ASSERT_FALSE(resolved.has_value()) << c.name;
        EXPECT_EQ(resolved.error(), (Error{c.kind, c.where.resolve(*index)})) << c.name;
    }
}

TEST(ObjectGroups, TheStartNodeIdentityIsReadStrictly) {
    auto index = single(FileKind::Section, [](RevisionStoreBuilder& b) {
        NodeSpec start = testing::object_group_start(GROUP);
        // The identity takes 20 bytes, a 16-byte GUID and a 4-byte number. Nineteen leave the GUID
        // whole and cut the number by one byte.
        start.data.resize(19);
        const NodeSpec nodes[] = {start, testing::object_group_end()};
        return std::vector<NodeSpec>{
            testing::object_group_reference(b.add_list(nodes), GROUP),
            testing::overrides_inline(Overrides{}.encode_checked(FileKind::Section, {}))};
    });
    ASSERT_TRUE(index.has_value()) << index.error();
    auto resolved = index->resolve(SPACE, REV);
    ASSERT_FALSE(resolved.has_value());
    // The group list's first node: at the field where the ExGuid's number would begin.
    auto list = node_of(*index, 0).referenced_list(index->store());
    ASSERT_TRUE(list.has_value());
    // Unlike the faults in a list's make-up, this one is reported inside the group list. The
    // offset therefore comes from following the manifest's reference to the list and adding the 16
    // bytes of the GUID to the data offset of its first node.
    EXPECT_EQ(resolved.error(), (Error{FormatKind::Truncated, list->front().data_offset + 16}));
}

}  // namespace
}  // namespace onestore::objects
