/*
 * Builds the index of a store in one forward pass over its root list. Each space reference goes
 * through `read_space`, which checks that the lists it follows carry the same identity and hands
 * the last revision manifest list to `ManifestWalk`, which fills the space's revisions and labels.
 * Order carries meaning throughout: a dependency, a label and the root node may name only what was
 * read before them, so lookups in the maps filled so far double as order checks. The first fault
 * ends the parse with an error and the offset it is reported at.
 */
#include "onestore/revisions/index.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

#include <algorithm>
#include <optional>

namespace onestore::revisions {

namespace {

using store::Error;
using store::FormatKind;
using store::Node;

namespace node_id = store::node_id;

// Stands in as the error position when the root list is empty or names no root space, as there is
// no node to point to then.
constexpr std::uint64_t ROOT_LIST_HEADER_FIELD = 172;
// Roles are read as 32 bits but accepted only up to this, in manifest starts and labels alike:
// 0xFFFF passes, 0x10000 fails.
constexpr std::uint32_t MAX_ROLE = 0xFFFF;

using store::fail;

bool is_start(std::uint16_t node) {
    return node == node_id::REVISION_MANIFEST_START_4 ||
           node == node_id::REVISION_MANIFEST_START_6 || node == node_id::REVISION_MANIFEST_START_7;
}

bool is_label(std::uint16_t node) {
    return node == node_id::REVISION_ROLE_DECLARATION ||
           node == node_id::REVISION_ROLE_AND_CONTEXT_DECLARATION;
}

// The gosid of a node whose data begins with one.
[[nodiscard]] std::expected<ExGuid, Error> leading_exguid(const Node& node) {
    auto cursor = node.data_cursor();
    return cursor.exguid();
}

// What the three kinds of start node have in common. `context` is read from one kind only and
// otherwise stays default-constructed.
struct ManifestStart {
    ExGuid rid;
    ExGuid dependency;
    std::uint32_t role = 0;
    std::uint16_t encoding = 0;
    ExGuid context;
};

[[nodiscard]] std::expected<ManifestStart, Error> read_start(const Node& node) {
    auto cursor = node.data_cursor();
    ManifestStart start;
    ASSIGN_OR_RETURN(auto rid, cursor.exguid());
    start.rid = rid;
    ASSIGN_OR_RETURN(auto dependency, cursor.exguid());
    start.dependency = dependency;
    // This kind has eight more bytes before the role. Without the skip, role and encoding would be
    // read from the wrong place.
    if (node.id == node_id::REVISION_MANIFEST_START_4) {
        RETURN_IF_ERROR(cursor.skip(8));
    }
    ASSIGN_OR_RETURN(auto role, cursor.u32());
    start.role = role;
    ASSIGN_OR_RETURN(auto encoding, cursor.u16());
    start.encoding = encoding;
    if (node.id == node_id::REVISION_MANIFEST_START_7) {
        ASSIGN_OR_RETURN(auto context, cursor.exguid());
        start.context = context;
    }
    return start;
}

// Reads one object space's revision manifest list, after its start node.
class ManifestWalk {
  public:
    ManifestWalk(const store::Store& store, ObjectSpace& space) : store_(store), space_(space) {}

    [[nodiscard]] std::expected<void, Error> run(store::NodeSpan list) {
        // Node 0 is the list's start node, which `read_space` has already checked.
        std::size_t at = 1;
        while (at < list.size()) {
            const auto id = list.id(at);
            if (is_start(id)) {
                // `manifest` consumes everything up to and including the end node, so this loop
                // meets only nodes between manifests. For a start at 1 and an end at 4 it goes on
                // at 5.
                ASSIGN_OR_RETURN(auto next, manifest(list, at));
                at = next;
            } else if (is_label(id)) {
                if (auto ok = label(list[at]); !ok) return ok;
                ++at;
            } else {
                // A stray manifest end node lands here too, since `manifest` takes every matched
                // one.
                return fail(FormatKind::UnexpectedNodeBetweenManifests, list.offset(at));
            }
        }
        return {};
    }

  private:
    // Returns the position after the manifest's end node.
    [[nodiscard]] std::expected<std::size_t, Error> manifest(store::NodeSpan list, std::size_t at) {
        const Node start_node = list[at];
        const bool toc = store_.header().kind == store::FileKind::TableOfContents;
        // A table of contents takes only the first start kind, and any other file only the other
        // two.
        const bool fits = toc ? start_node.id == node_id::REVISION_MANIFEST_START_4
                              : start_node.id != node_id::REVISION_MANIFEST_START_4;
        if (!fits) return fail(FormatKind::RevisionEncodingMismatch, start_node.offset);
        ASSIGN_OR_RETURN(auto start, read_start(start_node));
        // Encoding 0 is plain and 2 is encrypted; the start kind used by tables of contents allows
        // only 0.
        const bool encoding_ok =
            start.encoding == 0 ||
            (start.encoding == 2 && start_node.id != node_id::REVISION_MANIFEST_START_4);
        if (start.rid.is_zero() || start.role > MAX_ROLE || !encoding_ok) {
            return fail(FormatKind::InvalidRevision, start_node.offset);
        }
        Revision revision;
        revision.encrypted = start.encoding == 2;
        if (!start.dependency.is_zero()) {
            // Only manifests already read are found, and this one is added last, so a revision
            // cannot depend on itself or on a later one. Dependency chains therefore always end.
            const auto dependency = space_.revisions.find(start.dependency);
            if (dependency == space_.revisions.end()) {
                return fail(FormatKind::DependencyNotEarlier, start_node.offset);
            }
            if (dependency->second.encrypted != revision.encrypted) {
                return fail(FormatKind::DependencyEncryptionChange, start_node.offset);
            }
            revision.dependency = start.dependency;
        }

        // Finds the end node. Meeting another start or a label first means this manifest was never
        // closed, and the error points at that node; running off the list points at the manifest's
        // own start.
        std::size_t end = at + 1;
        while (true) {
            if (end == list.size())
                return fail(FormatKind::UnterminatedManifest, start_node.offset);
            const auto kind = list.id(end);
            if (kind == node_id::REVISION_MANIFEST_END) break;
            if (is_start(kind) || is_label(kind)) {
                return fail(FormatKind::UnterminatedManifest, list.offset(end));
            }
            ++end;
        }
        // Leaves out both the start and the end node: with `at` 1 and `end` 4 this is nodes 2 and
        // 3. An end right after the start gives an empty span.
        revision.nodes = list.subspan(at + 1, end - at - 1);
        const auto& nodes = revision.nodes;

        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes.id(i) != node_id::OBJECT_GROUP_LIST_REFERENCE) continue;
            // The size test comes first so that a group reference in last place fails without
            // reading past the span.
            if (i + 1 == nodes.size() ||
                nodes.id(i + 1) != node_id::OBJECT_INFO_DEPENDENCY_OVERRIDES) {
                return fail(FormatKind::GroupLacksOverrides, nodes.offset(i));
            }
        }

        // A plain revision must not begin with a key node, and an encrypted one without a
        // dependency must. An encrypted one with a dependency may do either.
        const bool key_first =
            !nodes.empty() && nodes.id(0) == node_id::OBJECT_DATA_ENCRYPTION_KEY_V2;
        if ((key_first && !revision.encrypted) ||
            (revision.encrypted && !revision.dependency && !key_first)) {
            return fail(FormatKind::KeyEncodingMismatch, start_node.offset);
        }
        // Comparing with any one revision is enough, because every one added before passed this
        // same test.
        if (!space_.revisions.empty() &&
            space_.revisions.begin()->second.encrypted != revision.encrypted) {
            return fail(FormatKind::MixedEncryption, start_node.offset);
        }
        if (key_first) {
            const Node key = nodes.front();
            if (key.reference.type != store::Reference::Type::Data) {
                return fail(FormatKind::KeyLacksDataReference, key.offset);
            }
            ASSIGN_OR_RETURN(auto container, store_.encryption_key(key.reference.chunk));
            if (!have_key_) {
                key_container_ = container;
                // The first key only sets the standard. Later ones are compared by content and
                // length, so equal bytes stored in another chunk pass.
                have_key_ = true;
            } else if (!std::equal(key_container_.begin(), key_container_.end(), container.begin(),
                                   container.end())) {
                return fail(FormatKind::SpaceChangesKey, key.offset);
            }
        }
        // `emplace` leaves an existing entry untouched, so a repeated ID is reported rather than
        // replacing the earlier revision.
        if (!space_.revisions.emplace(start.rid, revision).second) {
            return fail(FormatKind::DuplicateRevision, start_node.offset);
        }
        // Assignment, not insertion: when two manifests carry the same context and role, the later
        // one in the list keeps the label.
        space_.labels[LabelKey{start.context, start.role}] = start.rid;
        return end + 1;
    }

    [[nodiscard]] std::expected<void, Error> label(const Node& node) {
        auto cursor = node.data_cursor();
        ASSIGN_OR_RETURN(auto rid, cursor.exguid());
        ASSIGN_OR_RETURN(auto role, cursor.u32());
        ExGuid context = DEFAULT_CONTEXT;
        if (node.id == node_id::REVISION_ROLE_AND_CONTEXT_DECLARATION) {
            ASSIGN_OR_RETURN(auto read, cursor.exguid());
            context = read;
        }
        // The revision must already have been read, so a label placed ahead of its manifest fails.
        if (!space_.revisions.contains(rid) || role > MAX_ROLE) {
            return fail(FormatKind::InvalidLabel, node.offset);
        }
        // Moves the label if a manifest or an earlier label node had set it.
        space_.labels[LabelKey{context, role}] = rid;
        return {};
    }

    const store::Store& store_;
    // Owned by `read_space` and filled in place; after an error it is dropped half filled.
    ObjectSpace& space_;
    // The first key container of the space; every later one must be the same.
    store::Bytes key_container_;
    bool have_key_ = false;
};

// Reads the object space that an ObjectSpaceManifestListReferenceFND names.
[[nodiscard]] std::expected<std::optional<std::pair<ExGuid, ObjectSpace>>, Error> read_space(
    const store::Store& store, const Node& reference) {
    // A reference whose chunk is none names no space. The empty result is not an error: `parse`
    // passes over the node.
    if (reference.reference.type != store::Reference::Type::None &&
        reference.reference.chunk.is_none()) {
        return std::nullopt;
    }
    ASSIGN_OR_RETURN(auto gosid, leading_exguid(reference));
    ASSIGN_OR_RETURN(auto manifest, reference.referenced_list(store));
    if (manifest.empty()) return fail(FormatKind::EmptySpaceManifest, reference.offset);

    const Node first = manifest.front();
    if (gosid.is_zero() || first.id != node_id::OBJECT_SPACE_MANIFEST_LIST_START) {
        return fail(FormatKind::SpaceIdentityMismatch, first.offset);
    }
    ASSIGN_OR_RETURN(auto declared, leading_exguid(first));
    if (declared != gosid) return fail(FormatKind::SpaceIdentityMismatch, first.offset);

    // A section or table of contents created but never given a revision: an empty space.
    if (manifest.size() == 1) return std::pair{gosid, ObjectSpace{}};
    // Searches backwards, so the last list reference wins and earlier ones are not followed. The
    // decrement happens after the test: for size 3 the body sees 2, 1, 0, and a search without a
    // match leaves the index wrapped round to the largest value.
    std::size_t last_list = manifest.size();
    while (last_list-- > 0) {
        if (manifest.id(last_list) == node_id::REVISION_MANIFEST_LIST_REFERENCE) break;
    }
    // The wrapped index is the sign that nothing was found; it must be caught before it is used
    // below.
    if (last_list == static_cast<std::size_t>(-1)) {
        return fail(FormatKind::NoRevisionManifestList, first.offset);
    }
    const Node list_reference = (manifest)[last_list];
    ASSIGN_OR_RETURN(auto revisions, list_reference.referenced_list(store));
    if (revisions.empty())
        return fail(FormatKind::EmptyRevisionManifestList, list_reference.offset);
    const Node list_start = revisions.front();
    if (list_start.id != node_id::REVISION_MANIFEST_LIST_START) {
        return fail(FormatKind::RevisionListOfOtherSpace, list_start.offset);
    }
    ASSIGN_OR_RETURN(auto owner, leading_exguid(list_start));
    if (owner != gosid) return fail(FormatKind::RevisionListOfOtherSpace, list_start.offset);

    ObjectSpace space;
    ManifestWalk walk(store, space);
    RETURN_IF_ERROR(walk.run(revisions));
    // The walk holds a reference to `space`, so the move has to wait until it has run.
    return std::pair{gosid, std::move(space)};
}

}  // namespace

std::expected<RevisionIndex, Error> RevisionIndex::parse(const store::Store& store) {
    // The root list reference is checked like any node's list reference.
    const Node root_reference{
        0, 0, store::Reference{store::Reference::Type::List, store.header().root_list}, {}, 0};
    ASSIGN_OR_RETURN(auto root_list, root_reference.referenced_list(store));
    if (root_list.empty()) return fail(FormatKind::RootSpaceNotDeclared, ROOT_LIST_HEADER_FIELD);

    RevisionIndex index(store);
    bool have_root = false;
    for (const Node node : root_list) {
        switch (node.id) {
            case node_id::OBJECT_SPACE_MANIFEST_ROOT: {
                ASSIGN_OR_RETURN(auto root, leading_exguid(node));
                // A space is found only if its reference came earlier in the root list.
                if (!index.spaces_.contains(root)) {
                    return fail(FormatKind::RootSpaceBeforeDeclaration, node.offset);
                }
                if (have_root) return fail(FormatKind::MultipleRootSpaces, node.offset);
                index.root_ = root;
                have_root = true;
                break;
            }
            case node_id::OBJECT_SPACE_MANIFEST_LIST_REFERENCE: {
                ASSIGN_OR_RETURN(auto space, read_space(store, node));
                // Leaves the switch only; the loop goes on with the next node.
                if (!space) break;
                if (!index.spaces_.emplace(std::move(*space)).second) {
                    return fail(FormatKind::DuplicateSpace, node.offset);
                }
                break;
            }
            // Accepted here but not followed.
            case node_id::FILE_DATA_STORE_LIST_REFERENCE:
                break;
            default:
                return fail(FormatKind::UnexpectedRootListNode, node.offset);
        }
    }
    // Can be decided only after the whole list, as the root node may come anywhere after its
    // space.
    if (!have_root) return fail(FormatKind::RootSpaceNotDeclared, ROOT_LIST_HEADER_FIELD);
    return index;
}

}  // namespace onestore::revisions
