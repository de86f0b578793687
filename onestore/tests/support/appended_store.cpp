/*
 * Builds store images for the writer's tests in two ways: whole from a StoreBuilder, or by
 * applying a transaction to a base image by hand. An image made either way can go through
 * read_back, which stops at the first error from parsing or validation. One-object revisions take
 * a third path: their data and inner lists go through an Appending, while the manifest nodes come
 * back encoded for the caller to place.
 */
#include "onestore/tests/support/appended_store.hpp"

#include <algorithm>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"

namespace onestore::testing {

ByteVector store_with(store::FileKind kind, std::uint32_t transactions, std::size_t spare) {
    StoreBuilder builder(kind);
    const NodeSpec root[] = {plain(0x004, exguid_bytes(exguid_of(9)))};
    const auto list = builder.add_fragment(0x10, 0, root);
    // The log's first entry counts one node for list 0x10, matching the single node in root, so
    // the two must change together. With zero transactions this is the log's only entry.
    std::vector<LogEntry> entries{list_count(0x10, 1)};
    for (std::uint32_t i = 0; i < transactions; ++i) entries.push_back(sentinel());
    builder.add_log(entries, store::Chunk::nil(), spare);
    builder.set_root(list);
    return builder.finish();
}

ByteVector image_after(const ByteVector& base, const commit::Transaction& transaction) {
    ByteVector image = base;
    for (const auto& patch : transaction.patches) {
        // The copy overwrites in place and never grows the image, so a patch has to lie wholly
        // inside the base.
        std::copy(patch.bytes.begin(), patch.bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(patch.offset));
    }
    image.insert(image.end(), transaction.append.begin(), transaction.append.end());
    // The header goes in last, so it wins over any patch that touches the same leading bytes.
    std::copy(transaction.header.begin(), transaction.header.end(), image.begin());
    return image;
}

std::expected<revisions::RevisionIndex, store::Error> read_back(const ByteVector& image) {
    ASSIGN_OR_RETURN(auto parsed, store::Store::parse(store::make_image(image)));
    auto index = revisions::RevisionIndex::parse(parsed);
    if (!index) return std::unexpected(index.error());
    RETURN_IF_ERROR(index->validate_current());
    return index;
}

std::expected<std::vector<ByteVector>, store::Error> one_object_revision(
    write::Appending& appending, const revisions::ExGuid& space, const revisions::ExGuid& revision,
    const revisions::ExGuid& object, bool first) {
    const bool toc = appending.state().kind == store::FileKind::TableOfContents;
    // The data is appended first because the declaration below, in either format, needs the
    // reference this returns.
    ASSIGN_OR_RETURN(const auto data, appending.append(property_blob({}, {})));

    std::vector<NodeSpec> manifest;
    if (first) {
        ByteVector start = exguid_bytes(space);
        push_u32(start, 0);
        manifest.push_back(plain(0x014, std::move(start)));
    }
    ByteVector start = exguid_bytes(revision);
    push_exguid(start, ExGuid{});
    if (toc) push_u64(start, 0);
    push_u32(start, 1);
    push_u16(start, 0);
    manifest.push_back(plain(toc ? 0x01B : 0x01E, std::move(start)));
    // Index 0 maps to the object's guid, which is what the zero in each cid call refers to. The
    // cid keeps only eight bits of object.n, so a value above 255 would name another object.
    const std::pair<std::uint32_t, Guid> ids[] = {{0, object.guid}};
    const auto table = id_table(ids);
    if (toc) {
        manifest.push_back(id_table_start_old());
        // The first node of the table is dropped because the table-of-contents start node pushed
        // above takes its place.
        manifest.insert(manifest.end(), table.begin() + 1, table.end());
        manifest.push_back(
            toc_declaration(cid(0, static_cast<std::uint8_t>(object.n)), 1, 1, data, true));
        manifest.push_back(root_compact(cid(0, static_cast<std::uint8_t>(object.n)), 1));
    } else {
        // The group borrows the revision's guid with the next number: revision number 4 gets group
        // number 5, so a caller should not use that identifier for something else.
        const ExGuid group{revision.guid, revision.n + 1};
        std::vector<NodeSpec> group_nodes{object_group_start(group)};
        group_nodes.insert(group_nodes.end(), table.begin(), table.end());
        group_nodes.push_back(
            declaration(cid(0, static_cast<std::uint8_t>(object.n)), 0x00060007, 1, data, true));
        group_nodes.push_back(object_group_end());
        std::vector<ByteVector> encoded;
        for (const auto& n : group_nodes) encoded.push_back(encode_node(n));
        // The group's list has to be appended before the manifest can refer to it.
        ASSIGN_OR_RETURN(const auto list, appending.list(encoded));
        manifest.push_back(object_group_reference(list.reference, group));
        const std::uint32_t counts[] = {1};
        manifest.push_back(
            overrides_inline(Overrides{}.encode_checked(store::FileKind::Section, counts)));
        manifest.push_back(root_exguid(object, 1));
    }
    manifest.push_back(plain(0x01C));
    std::vector<ByteVector> encoded;
    for (const auto& n : manifest) encoded.push_back(encode_node(n));
    return encoded;
}

}  // namespace onestore::testing
