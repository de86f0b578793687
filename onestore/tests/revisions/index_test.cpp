#include "base/result/try.hpp"
#include "onestore/revisions/index.hpp"

#include <gtest/gtest.h>

#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {
namespace {

using store::Error;
using store::FileKind;
using store::Kind;
using store::FormatKind;
using testing::ByteVector;
using testing::exguid_of;
using testing::LabelSpec;
using testing::ManifestEntry;
using testing::ManifestSpec;
using testing::NodeSpec;
using testing::plain;
using testing::RevisionStoreBuilder;

[[nodiscard]] std::expected<RevisionIndex, Error> index_of(const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    return RevisionIndex::parse(store);
}

// File offset of the n-th node (from 0) with `id`, lists in identity order.
std::uint64_t node_offset(const ByteVector& bytes, std::uint16_t id, std::size_t n = 0) {
    const auto store = store::Store::parse(store::make_image(bytes));
    if (!store) {
        ADD_FAILURE() << "the store does not parse: " << store.error();
        return 0;
    }
    for (const auto& [list_id, list] : store->lists()) {
        for (const auto& node : list.nodes) {
            if (node.id == id && n-- == 0) return node.offset;
        }
    }
    ADD_FAILURE() << "no node " << id;
    return 0;
}

ManifestSpec manifest(std::uint8_t seed, std::vector<NodeSpec> nodes = {}) {
    ManifestSpec spec;
    spec.rid = exguid_of(seed);
    spec.nodes = std::move(nodes);
    return spec;
}

ManifestSpec depending(std::uint8_t seed, std::uint8_t on, std::vector<NodeSpec> nodes = {}) {
    auto spec = manifest(seed, std::move(nodes));
    spec.dependency = exguid_of(on);
    return spec;
}

ManifestSpec encrypted(ManifestSpec spec) {
    spec.odcs = 2;
    return spec;
}

const ExGuid SPACE = exguid_of(100);

// ---------------------------------------------------------------------------------------------
// Revision manifest lists

struct ManifestCase {
    const char* name;
    FileKind kind;
    std::vector<ManifestEntry> entries;
    std::function<std::vector<ManifestEntry>(RevisionStoreBuilder&)> entries_with_data;
    Kind expected;
    std::uint16_t at_node;  // the error is at this node (first of its kind)...
    std::size_t nth = 0;    // ...or at its n-th occurrence
};

TEST(RevisionIndex, ManifestRefusals) {
    ByteVector start4_data = testing::exguid_bytes(exguid_of(1));
    testing::push_exguid(start4_data, ExGuid{});
    testing::push_u64(start4_data, 0);
    testing::push_u32(start4_data, 1);
    testing::push_u16(start4_data, 0);
    ByteVector start6_data = testing::exguid_bytes(exguid_of(1));
    testing::push_exguid(start6_data, ExGuid{});
    testing::push_u32(start6_data, 1);
    testing::push_u16(start6_data, 0);

    auto zero_rid = manifest(1);
    zero_rid.rid = ExGuid{};
    auto big_role = manifest(1);
    big_role.role = 0x10000;
    auto odd_encoding = manifest(1);
    odd_encoding.odcs = 1;
    auto toc_encrypted = manifest(1);
    toc_encrypted.odcs = 2;
    auto unterminated = manifest(1);
    unterminated.end = false;
    const auto key_with_list =
        NodeSpec{0x07C, 2, 0, 0, ~0ull, 0, {}, std::nullopt};  // a (nil) list reference

    const std::vector<ManifestCase> cases = {
        {"start 4 in a section",
         FileKind::Section,
         {NodeSpec(plain(0x01B, start4_data)), NodeSpec(plain(0x01C))},
         {},
         FormatKind::RevisionEncodingMismatch,
         0x01B},
        {"start 6 in a table of contents",
         FileKind::TableOfContents,
         {NodeSpec(plain(0x01E, start6_data)), NodeSpec(plain(0x01C))},
         {},
         FormatKind::RevisionEncodingMismatch,
         0x01E},
        {"zero rid", FileKind::Section, {zero_rid}, {}, FormatKind::InvalidRevision, 0x01E},
        {"role above 0xFFFF",
         FileKind::Section,
         {big_role},
         {},
         FormatKind::InvalidRevision,
         0x01E},
        {"encoding 1", FileKind::Section, {odd_encoding}, {}, FormatKind::InvalidRevision, 0x01E},
        {"encrypted table of contents",
         FileKind::TableOfContents,
         {toc_encrypted},
         {},
         FormatKind::InvalidRevision,
         0x01B},
        {"depends on itself",
         FileKind::Section,
         {depending(1, 1)},
         {},
         FormatKind::DependencyNotEarlier,
         0x01E},
        {"depends on a later revision",
         FileKind::Section,
         {depending(1, 2), manifest(2)},
         {},
         FormatKind::DependencyNotEarlier,
         0x01E},
        {"encrypted on a clear dependency",
         FileKind::Section,
         {manifest(1), encrypted(depending(2, 1))},
         {},
         FormatKind::DependencyEncryptionChange,
         0x01E,
         1},
        {"no end before the list ends",
         FileKind::Section,
         {unterminated},
         {},
         FormatKind::UnterminatedManifest,
         0x01E},
        {"no end before the next start",
         FileKind::Section,
         {unterminated, manifest(2)},
         {},
         FormatKind::UnterminatedManifest,
         0x01E,
         1},
        {"no end before a label",
         FileKind::Section,
         {unterminated, LabelSpec{exguid_of(1), 2}},
         {},
         FormatKind::UnterminatedManifest,
         0x05C},
        {"object group as the last node",
         FileKind::Section,
         {},
         [](RevisionStoreBuilder& b) {
             const auto list = b.add_list(std::vector<NodeSpec>{
                 testing::object_group_start(exguid_of(9)), testing::object_group_end()});
             return std::vector<ManifestEntry>{
                 manifest(1, {testing::object_group_reference(list, exguid_of(9))})};
         },
         FormatKind::GroupLacksOverrides,
         0x0B0},
        {"object group followed by another node",
         FileKind::Section,
         {},
         [](RevisionStoreBuilder& b) {
             const auto list = b.add_list(std::vector<NodeSpec>{
                 testing::object_group_start(exguid_of(9)), testing::object_group_end()});
             return std::vector<ManifestEntry>{
                 manifest(1, {testing::object_group_reference(list, exguid_of(9)), plain(0x0B8)})};
         },
         FormatKind::GroupLacksOverrides,
         0x0B0},
        {"stray end node",
         FileKind::Section,
         {manifest(1), NodeSpec(plain(0x01C))},
         {},
         FormatKind::UnexpectedNodeBetweenManifests,
         0x01C,
         1},
        {"declaration between manifests",
         FileKind::Section,
         {NodeSpec(plain(0x0A4, ByteVector(10)))},
         {},
         FormatKind::UnexpectedNodeBetweenManifests,
         0x0A4},
        {"encrypted without dependency or key",
         FileKind::Section,
         {encrypted(manifest(1))},
         {},
         FormatKind::KeyEncodingMismatch,
         0x01E},
        {"key in a clear revision",
         FileKind::Section,
         {},
         [](RevisionStoreBuilder& b) {
             const auto key = b.add_data(testing::key_container(ByteVector(8, 1)));
             return std::vector<ManifestEntry>{manifest(1, {testing::data_reference(0x07C, key)})};
         },
         FormatKind::KeyEncodingMismatch,
         0x01E},
        {"key without a data reference",
         FileKind::Section,
         {encrypted(manifest(1, {key_with_list}))},
         {},
         FormatKind::KeyLacksDataReference,
         0x07C},
        {"key changes",
         FileKind::Section,
         {},
         [](RevisionStoreBuilder& b) {
             const auto first = b.add_data(testing::key_container(ByteVector(8, 1)));
             const auto second = b.add_data(testing::key_container(ByteVector(8, 2)));
             return std::vector<ManifestEntry>{
                 encrypted(manifest(1, {testing::data_reference(0x07C, first)})),
                 encrypted(manifest(2, {testing::data_reference(0x07C, second)}))};
         },
         FormatKind::SpaceChangesKey,
         0x07C,
         1},
        {"mixed encryption",
         FileKind::Section,
         {},
         [](RevisionStoreBuilder& b) {
             const auto key = b.add_data(testing::key_container(ByteVector(8, 1)));
             return std::vector<ManifestEntry>{
                 manifest(1), encrypted(manifest(2, {testing::data_reference(0x07C, key)}))};
         },
         FormatKind::MixedEncryption,
         0x01E,
         1},
        {"duplicate rid",
         FileKind::Section,
         {manifest(1), manifest(1)},
         {},
         FormatKind::DuplicateRevision,
         0x01E,
         1},
        {"label of an undeclared revision",
         FileKind::Section,
         {manifest(1), LabelSpec{exguid_of(2), 1}},
         {},
         FormatKind::InvalidLabel,
         0x05C},
        {"label declared before its revision",
         FileKind::Section,
         {LabelSpec{exguid_of(1), 1}, manifest(1)},
         {},
         FormatKind::InvalidLabel,
         0x05C},
        {"label role above 0xFFFF",
         FileKind::Section,
         {manifest(1), LabelSpec{exguid_of(1), 0x10000, exguid_of(5)}},
         {},
         FormatKind::InvalidLabel,
         0x05D},
    };
    for (const auto& c : cases) {
        RevisionStoreBuilder builder(c.kind);
        auto entries = c.entries_with_data ? c.entries_with_data(builder) : c.entries;
        builder.add_space(testing::SpaceSpec{SPACE, entries});
        const auto bytes = builder.finish();
        auto index = index_of(bytes);
        ASSERT_FALSE(index.has_value()) << c.name;
        EXPECT_EQ(index.error(), (Error{c.expected, node_offset(bytes, c.at_node, c.nth)}))
            << c.name << ": " << index.error();
    }
}

TEST(RevisionIndex, ManifestsLabelsAndDependencies) {
    RevisionStoreBuilder builder;
    const auto key = builder.add_data(testing::key_container(ByteVector(8, 7)));
    const auto same_key = builder.add_data(testing::key_container(ByteVector(8, 7)));
    auto in_context = depending(3, 2);
    in_context.context = exguid_of(50);
    in_context.role = 4;
    const std::vector<ManifestEntry> clear = {
        manifest(1, {plain(0x0B8)}),
        depending(2, 1),
        LabelSpec{exguid_of(1), 2},
        in_context,
        LabelSpec{exguid_of(3), 2},  // replaces the label of revision 1
        LabelSpec{exguid_of(1), 4, exguid_of(50)},
    };
    builder.add_space(testing::SpaceSpec{SPACE, clear});
    const ExGuid other = exguid_of(101);
    builder.add_space(testing::SpaceSpec{
        other,
        {encrypted(manifest(10, {testing::data_reference(0x07C, key)})),
         encrypted(depending(11, 10)),  // may omit the key
         encrypted(depending(12, 11, {testing::data_reference(0x07C, same_key)}))}});
    const ExGuid empty = exguid_of(102);
    builder.add_space(testing::SpaceSpec{empty, {}});
    builder.set_root(other);
    const auto bytes = builder.finish();
    auto index = index_of(bytes);
    ASSERT_TRUE(index.has_value()) << index.error();
    EXPECT_EQ(index->root(), other);
    ASSERT_EQ(index->spaces().size(), 3u);

    const auto& space = index->spaces().at(SPACE);
    ASSERT_EQ(space.revisions.size(), 3u);
    EXPECT_FALSE(space.revisions.at(exguid_of(1)).dependency.has_value());
    EXPECT_EQ(space.revisions.at(exguid_of(3)).dependency, exguid_of(2));
    EXPECT_EQ(space.revisions.at(exguid_of(1)).nodes.size(), 1u);
    EXPECT_EQ(space.revisions.at(exguid_of(1)).nodes[0].id, 0x0B8);
    const std::map<LabelKey, ExGuid> labels = {
        {{DEFAULT_CONTEXT, 1}, exguid_of(2)},
        {{DEFAULT_CONTEXT, 2}, exguid_of(3)},
        {{exguid_of(50), 4}, exguid_of(1)},
    };
    EXPECT_EQ(space.labels, labels);
    EXPECT_EQ(index->active(SPACE).value(), exguid_of(2));

    const auto& locked = index->spaces().at(other);
    for (const auto& [rid, revision] : locked.revisions) EXPECT_TRUE(revision.encrypted);
    EXPECT_EQ(locked.labels.at({DEFAULT_CONTEXT, 1}), exguid_of(12));

    EXPECT_TRUE(index->spaces().at(empty).revisions.empty());
    EXPECT_TRUE(index->spaces().at(empty).labels.empty());
    EXPECT_EQ(index->active(empty).error(), (Error{FormatKind::NoActiveRevision, 0}));
    EXPECT_EQ(index->active(exguid_of(103)).error(), (Error{FormatKind::NoActiveRevision, 0}));
}

TEST(RevisionIndex, ActiveNeedsRoleOneInTheDefaultContext) {
    auto elsewhere = manifest(1);
    elsewhere.context = exguid_of(50);
    auto role_two = manifest(2);
    role_two.role = 2;
    RevisionStoreBuilder builder;
    builder.add_space(testing::SpaceSpec{SPACE, {elsewhere, role_two}});
    auto index = index_of(builder.finish());
    ASSERT_TRUE(index.has_value()) << index.error();
    EXPECT_EQ(index->active(SPACE).error(), (Error{FormatKind::NoActiveRevision, 0}));
}

// ---------------------------------------------------------------------------------------------
// The root list and object space manifests, laid out by hand

class Lists {
  public:
    store::Chunk list(std::vector<NodeSpec> nodes) {
        const std::uint32_t id = next_++;
        counts_.push_back(testing::list_count(id, static_cast<std::uint32_t>(nodes.size())));
        return builder_.add_fragment(id, 0, nodes);
    }
    // A revision manifest list of `space` holding one manifest with role 1.
    store::Chunk revisions(const ExGuid& space, std::uint8_t seed = 1) {
        ByteVector start = testing::exguid_bytes(space);
        testing::push_u32(start, 0);
        ByteVector manifest_start = testing::exguid_bytes(exguid_of(seed));
        testing::push_exguid(manifest_start, ExGuid{});
        testing::push_u32(manifest_start, 1);
        testing::push_u16(manifest_start, 0);
        return list({plain(0x014, start), plain(0x01E, manifest_start), plain(0x01C)});
    }
    store::Chunk space_manifest(const ExGuid& space, std::vector<NodeSpec> more = {}) {
        std::vector<NodeSpec> nodes = {plain(0x00C, testing::exguid_bytes(space))};
        if (more.empty()) more.push_back(testing::list_reference(0x010, revisions(space)));
        nodes.insert(nodes.end(), more.begin(), more.end());
        return list(nodes);
    }
    static NodeSpec space_reference(const ExGuid& space, store::Chunk manifest) {
        return testing::list_reference(0x008, manifest, testing::exguid_bytes(space));
    }
    static NodeSpec root(const ExGuid& space) { return plain(0x004, testing::exguid_bytes(space)); }

    ByteVector finish(std::vector<NodeSpec> root_nodes) {
        const auto root_list = list(std::move(root_nodes));
        auto log = counts_;
        log.push_back(testing::sentinel());
        builder_.add_log(log);
        builder_.set_root(root_list);
        return builder_.finish();
    }

  private:
    testing::StoreBuilder builder_;
    std::vector<testing::LogEntry> counts_;
    std::uint32_t next_ = 0x10;
};

TEST(RevisionIndex, RootListRefusals) {
    const ExGuid a = exguid_of(1);
    const ExGuid b = exguid_of(2);
    struct Case {
        const char* name;
        std::function<ByteVector(Lists&)> build;
        Kind expected;
        std::optional<std::uint16_t> at_node;  // none: offset 172
        std::size_t nth = 0;
    };
    const Case cases[] = {
        {"empty root list", [](Lists& l) { return l.finish({}); }, FormatKind::RootSpaceNotDeclared,
         std::nullopt},
        {"only file data", [](Lists& l) { return l.finish({plain(0x090)}); },
         FormatKind::RootSpaceNotDeclared, std::nullopt},
        {"root before its space",
         [&](Lists& l) {
             const auto m = l.space_manifest(a);
             return l.finish({Lists::root(a), Lists::space_reference(a, m)});
         },
         FormatKind::RootSpaceBeforeDeclaration, 0x004},
        {"two roots",
         [&](Lists& l) {
             const auto m = l.space_manifest(a);
             return l.finish({Lists::space_reference(a, m), Lists::root(a), Lists::root(a)});
         },
         FormatKind::MultipleRootSpaces, 0x004, 1},
        {"unexpected node", [&](Lists& l) { return l.finish({plain(0x00C)}); },
         FormatKind::UnexpectedRootListNode, 0x00C},
        {"duplicate space",
         [&](Lists& l) {
             const auto m1 = l.space_manifest(a);
             const auto m2 = l.space_manifest(a);
             return l.finish(
                 {Lists::space_reference(a, m1), Lists::space_reference(a, m2), Lists::root(a)});
         },
         FormatKind::DuplicateSpace, 0x008, 1},
        {"empty space manifest",
         [&](Lists& l) {
             const auto m = l.list({});
             return l.finish({Lists::space_reference(a, m), Lists::root(a)});
         },
         FormatKind::EmptySpaceManifest, 0x008},
        {"manifest of another space",
         [&](Lists& l) {
             const auto m = l.space_manifest(b);
             return l.finish({Lists::space_reference(a, m), Lists::root(a)});
         },
         FormatKind::SpaceIdentityMismatch, 0x00C},
        {"zero space identity",
         [&](Lists& l) {
             const auto m = l.space_manifest(ExGuid{});
             return l.finish({Lists::space_reference(ExGuid{}, m), Lists::root(a)});
         },
         FormatKind::SpaceIdentityMismatch, 0x00C},
        {"no revision manifest list",
         [&](Lists& l) {
             const auto m = l.space_manifest(a, {plain(0x0FE)});
             return l.finish({Lists::space_reference(a, m), Lists::root(a)});
         },
         FormatKind::NoRevisionManifestList, 0x00C},
        {"empty revision manifest list",
         [&](Lists& l) {
             const auto m = l.space_manifest(a, {testing::list_reference(0x010, l.list({}))});
             return l.finish({Lists::space_reference(a, m), Lists::root(a)});
         },
         FormatKind::EmptyRevisionManifestList, 0x010},
        {"revision list of another space",
         [&](Lists& l) {
             const auto m = l.space_manifest(a, {testing::list_reference(0x010, l.revisions(b))});
             return l.finish({Lists::space_reference(a, m), Lists::root(a)});
         },
         FormatKind::RevisionListOfOtherSpace, 0x014},
    };
    for (const auto& c : cases) {
        Lists lists;
        const auto bytes = c.build(lists);
        auto index = index_of(bytes);
        ASSERT_FALSE(index.has_value()) << c.name;
        const std::uint64_t offset = c.at_node ? node_offset(bytes, *c.at_node, c.nth) : 172;
        EXPECT_EQ(index.error(), (Error{c.expected, offset})) << c.name << ": " << index.error();
    }
}

TEST(RevisionIndex, SkippedSpacesAndTheLastRevisionList) {
    const ExGuid a = exguid_of(1);
    Lists lists;
    // Only the last revision manifest list reference counts; the ones before may be damaged.
    const auto garbage = lists.list({plain(0x0A4)});
    const auto used = lists.revisions(a, 7);
    const auto manifest = lists.space_manifest(
        a, {testing::list_reference(0x010, lists.revisions(a, 5)), plain(0x0FE),
            testing::list_reference(0x010, garbage), testing::list_reference(0x010, used)});
    const NodeSpec skipped =
        testing::list_reference(0x008, store::Chunk::nil(), testing::exguid_bytes(exguid_of(9)));
    const NodeSpec zero =
        testing::data_reference(0x008, store::Chunk{0, 0}, testing::exguid_bytes(exguid_of(10)));
    const auto bytes = lists.finish(
        {skipped, zero, Lists::space_reference(a, manifest), plain(0x090), Lists::root(a)});
    auto index = index_of(bytes);
    ASSERT_TRUE(index.has_value()) << index.error();
    ASSERT_EQ(index->spaces().size(), 1u);
    const auto& revisions = index->spaces().at(a).revisions;
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_TRUE(revisions.contains(exguid_of(7)));
}

}  // namespace
}  // namespace onestore::revisions
