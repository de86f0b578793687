#pragma once

// Small stores for the replay tests: one object space, revisions whose nodes a test gives.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::objects::replay_fixture {

using revisions::RevisionIndex;
using store::Error;
using store::FileKind;
using store::Kind;
using store::FormatKind;
using testing::ByteVector;
using testing::cid;
using testing::NodeSpec;
using testing::RevisionStoreBuilder;

inline const ExGuid SPACE = testing::exguid_of(1);
inline const ExGuid REV = testing::exguid_of(2);

// Objects A, B and C stand at indexes 1, 2 and 3 of TABLE.
inline const std::vector<std::pair<std::uint32_t, revisions::Guid>> TABLE = {
    {1, testing::guid_of(10)}, {2, testing::guid_of(11)}, {3, testing::guid_of(12)}};
inline const ExGuid A{testing::guid_of(10), 1};
inline const ExGuid B{testing::guid_of(11), 1};
inline const ExGuid C{testing::guid_of(12), 1};
// The nodes TABLE takes: start, three entries, end.
inline constexpr std::size_t TABLE_NODES = 5;

inline constexpr std::uint32_t PROPS = store::object_kind::REVISION_METADATA;
inline constexpr std::uint32_t READ_ONLY = 0x00120044;
inline constexpr std::uint32_t FILE_DATA = 0x00080055;

inline std::vector<NodeSpec> with_table(std::vector<NodeSpec> nodes) {
    auto all = testing::id_table(TABLE);
    all.insert(all.end(), nodes.begin(), nodes.end());
    return all;
}

[[nodiscard]] inline std::expected<RevisionIndex, Error> index_of(const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    return RevisionIndex::parse(store);
}

// Makes the nodes of a revision; the builder is there for data chunks and object group lists.
using Maker = std::function<std::vector<NodeSpec>(RevisionStoreBuilder&)>;

inline ByteVector some_bytes(std::uint8_t seed, std::size_t size = 24) {
    ByteVector out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 3);
    return out;
}

// An encryption key container, made once per store.
inline NodeSpec key_node(RevisionStoreBuilder& builder) {
    const ByteVector descriptor = some_bytes(0x40, 16);
    return testing::data_reference(0x07C, builder.add_data(testing::key_container(descriptor)));
}

// One space holding the revisions in `revisions`, each depending on the one before it; REV is the
// last, earlier ones are exguid_of(100 + i). An encrypted space has a key node before the first
// revision's nodes.
[[nodiscard]] inline std::expected<RevisionIndex, Error> chain(FileKind kind,
                                                               const std::vector<Maker>& revisions,
                                                               bool encrypted = false) {
    RevisionStoreBuilder builder(kind);
    testing::SpaceSpec space{SPACE, {}};
    ExGuid previous{};
    for (std::size_t i = 0; i < revisions.size(); ++i) {
        testing::ManifestSpec manifest;
        manifest.rid = i + 1 == revisions.size()
                           ? REV
                           : testing::exguid_of(static_cast<std::uint8_t>(100 + i));
        manifest.dependency = previous;
        manifest.odcs = encrypted ? 2 : 0;
        if (encrypted && i == 0) manifest.nodes.push_back(key_node(builder));
        const auto nodes = revisions[i](builder);
        manifest.nodes.insert(manifest.nodes.end(), nodes.begin(), nodes.end());
        previous = manifest.rid;
        space.entries.push_back(std::move(manifest));
    }
    builder.add_space(std::move(space));
    return index_of(builder.finish());
}

[[nodiscard]] inline std::expected<RevisionIndex, Error> single(FileKind kind, const Maker& make,
                                                                bool encrypted = false) {
    return chain(kind, {make}, encrypted);
}

inline store::Node node_of(const RevisionIndex& index, std::size_t at,
                           const ExGuid& revision = REV) {
    return index.spaces().at(SPACE).revisions.at(revision).nodes[at];
}

// Where an error is expected: at a node of REV, at a field of its data, or at a fixed offset.
struct Where {
    std::optional<std::size_t> node;
    std::optional<std::uint64_t> field;
    std::uint64_t offset = 0;

    static Where at_node(std::size_t node) { return Where{node, std::nullopt, 0}; }
    static Where at_field(std::size_t node, std::uint64_t field) { return Where{node, field, 0}; }
    static Where at(std::uint64_t offset) { return Where{std::nullopt, std::nullopt, offset}; }

    std::uint64_t resolve(const RevisionIndex& index) const {
        if (!node) return offset;
        const auto& found = node_of(index, *node);
        return field ? found.data_offset + *field : found.offset;
    }
};

}  // namespace onestore::objects::replay_fixture
