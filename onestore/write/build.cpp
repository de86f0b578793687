#include "onestore/write/build.hpp"

#include <algorithm>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/write/layout.hpp"
#include "onestore/write/manifest.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::write {

using store::Error;
using store::ModelKind;
using store::WriteKind;
namespace node_id = store::node_id;

namespace {

using store::fail;

constexpr std::uint64_t KEY_HEADER = 0xFB6BA385DAD1A067;
constexpr std::uint64_t KEY_FOOTER = 0x2649294F8E198B3C;

ByteVector u32_bytes(std::uint32_t value) {
    ByteVector out;
    bytes::append_u32(out, value);
    return out;
}

}  // namespace

ByteVector key_chunk(Bytes descriptor) {
    ByteVector out;
    bytes::append_u64(out, KEY_HEADER);
    bytes::append(out, descriptor);
    bytes::append_u64(out, KEY_FOOTER);
    return out;
}

std::expected<std::optional<commit::Transaction>, Error> build_on(
    const revisions::RevisionIndex& index, const EditClosure& closure) {
    const store::Store& store = index.store();
    if (!store.mismatches().empty())
        return fail(WriteKind::ChecksumDamage, store.mismatches().front());
    ASSIGN_OR_RETURN(auto edits, closure(store, index));
    ASSIGN_OR_RETURN(auto state, store.state());
    const bool section = state.kind == store::FileKind::Section;
    Appending appending = Appending::create(state);
    const Region regions[] = {region_of(store.bytes(), 0)};
    ByteStore storage;

    for (auto& [space, space_edit] : edits) {
        // A space created but never given a revision takes its first one here, without a base.
        const auto stored = index.spaces().find(space);
        const bool first = stored != index.spaces().end() && stored->second.revisions.empty();
        std::optional<ExGuid> dependency;
        LiveRevision live;
        if (first) {
            if (space_edit.first_roots.empty())
                return fail(ModelKind::ObjectSpaceHasNoActiveRevision);
            live.roots = space_edit.first_roots;
        } else {
            ASSIGN_OR_RETURN(auto active, index.active(space));
            ASSIGN_OR_RETURN(auto resolved, index.resolve(space, active));
            ASSIGN_OR_RETURN(auto made, LiveRevision::create(std::move(resolved),
                                             chain_depth(index.spaces(), space, active)));
            live = std::move(made);
            dependency = active;
        }
        ASSIGN_OR_RETURN(auto remaining, live.prepare(std::move(space_edit.edits), section));
        if (remaining.empty()) continue;

        Declarations declarations;
        std::set<ExGuid> rewritten;
        for (const auto& [id, edit] : remaining) {
            ASSIGN_OR_RETURN(auto object, declaration(edit, storage));
            declarations.emplace_back(id, std::move(object));
            rewritten.insert(id);
        }
        std::set<ExGuid> introduced;
        for (const auto& [id, object] : declarations) {
            if (!live.objects.contains(id)) introduced.insert(id);
        }
        ASSIGN_OR_RETURN(auto commit, live.commit_as(std::move(declarations), live.roots));

        std::vector<ByteVector> nodes;
        ManifestInput input;
        input.dependency = dependency;
        input.space = space;
        input.first = first;
        input.live = &live;
        input.commit = &commit;
        input.rewritten = &rewritten;
        input.introduced = &introduced;
        input.regions = regions;
        input.nodes = &nodes;
        RETURN_IF_ERROR(appending.manifest(input));
        RETURN_IF_ERROR(appending.close(space, false, nodes));
    }

    RETURN_IF_ERROR(appending.payloads({}, nullptr));
    ASSIGN_OR_RETURN(auto finished, std::move(appending).finish());
    if (!finished) return std::nullopt;
    return std::move((finished)->transaction);
}

EditClosure table_of_contents_edits(TocEdit edit) {
    return [edit = std::move(edit)](
               const store::Store&,
               const revisions::RevisionIndex& index) -> std::expected<SpaceEdits, Error> {
        // A table created but never given a revision has no objects yet: its root is new.
        static const std::map<ExGuid, objects::Object> NONE;
        std::shared_ptr<const objects::ResolvedRevision> current;
        if (!edit.new_root) {
            ASSIGN_OR_RETURN(auto active, index.active(edit.space));
            ASSIGN_OR_RETURN(auto resolved, index.resolved(edit.space, active));
            current = std::move(resolved);
        }
        const auto& objects = current ? current->objects : NONE;

        std::optional<PropertyObject> root;
        if (edit.new_root) {
            root = edit.new_root->clone();
        } else {
            const auto root_object = objects.find(edit.root);
            quillmere_invariant(root_object != objects.end(),
                                "the table's root is in its revision");
            ASSIGN_OR_RETURN(auto made, PropertyObject::from_object(root_object->second));
            root = std::move(made);
        }

        Edits edits;
        ByteVector children;
        for (std::size_t i = 0; i < edit.entries.size(); ++i) {
            const TocEntry& entry = edit.entries[i];
            const auto stored = objects.find(entry.id);
            PropertyObject object;
            if (const auto given = edit.new_entries.find(entry.id);
                given != edit.new_entries.end()) {
                object = given->second.clone();
            } else {
                quillmere_invariant(stored != objects.end(),
                                    "an existing entry is in its revision");
                ASSIGN_OR_RETURN(auto made, PropertyObject::from_object(stored->second));
                object = std::move(made);
            }
            ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(object.data));
            quillmere_invariant(!sets.sets.empty(), "a decoded property set list is not empty");
            std::optional<std::uint32_t> ordering;
            for (const auto& property : sets.sets.front()) {
                if (!same_property(property.id, ORDERING_ID)) continue;
                if (const auto* value = std::get_if<properties::ByteValue>(&property.value);
                    value != nullptr && value->bytes.size() == 4) {
                    ordering = bytes::load_u32(value->bytes.data());
                }
                break;
            }
            const auto position = static_cast<std::uint32_t>(i + 1);
            PropertyList set;
            if (edit.renumber && ordering != position) {
                set.push_back({ORDERING_ID, u32_bytes(position)});
            }
            if (edit.names.contains(entry.id)) {
                set.push_back({FOLDER_CHILD_FILENAME, create::string(entry.file_name)});
            }
            if (edit.identities.contains(entry.id)) {
                set.push_back({FILE_IDENTITY_GUID,
                               ByteVector(entry.file_identity.begin(), entry.file_identity.end())});
            }
            if (!set.empty()) {
                RETURN_IF_ERROR(object.set(set));
            }
            ASSIGN_OR_RETURN(auto compact_id, root->reference(entry.id));
            bytes::append_u32(children, compact_id);
            if (!set.empty() || stored == objects.end()) {
                edits.insert_or_assign(entry.id, std::move(object));
            }
        }
        PropertyList root_set{{TOC_CHILDREN, std::move(children)}};
        if (edit.colour) root_set.push_back({NOTEBOOK_COLOR, u32_bytes(*edit.colour)});
        RETURN_IF_ERROR(root->set(root_set));
        edits.insert_or_assign(edit.root, std::move(*root));

        SpaceEdits out;
        SpaceEdit space_edit{std::move(edits), {}};
        if (edit.new_root) space_edit.first_roots = {{1, edit.root}};
        out.emplace(edit.space, std::move(space_edit));
        return out;
    };
}

std::expected<std::vector<std::uint8_t>, Error> rewrite(std::vector<std::uint8_t> target,
                                                        const RewriteSpaces& spaces,
                                                        std::span<const Payload> payloads,
                                                        const NewKey* key) {
    auto store = store::Store::parse(store::make_image(target));
    if (!store) return std::unexpected(store.error());
    ASSIGN_OR_RETURN(auto state, store->state());
    std::set<ExGuid> existing;
    for (const auto& [space, tail] : state.manifest_lists) existing.insert(space);
    for (const auto& [space, tail] : state.empty_spaces) existing.insert(space);
    Appending appending = Appending::create(state);

    std::unique_ptr<Protection> protection;
    store::Chunk key_place;
    if (key != nullptr) {
        ASSIGN_OR_RETURN(auto placed, appending.append(key_chunk(key->descriptor)));
        key_place = placed;
        protection = key->protect(key_place);
    }

    for (const auto& [space, revisions] : spaces) {
        const bool is_new = !existing.contains(space);
        std::vector<ByteVector> nodes;
        std::vector<ByteVector> labels;
        bool first = is_new;
        for (const Labelled& labelled : revisions) {
            LiveRevision live;
            live.roots = labelled.roots;
            Declarations declarations;
            std::set<ExGuid> rewritten;
            for (const auto& [id, object] : labelled.objects) {
                objects::Object copy = object;
                copy.ref_count = 0;
                declarations.emplace_back(id, std::move(copy));
                rewritten.insert(id);
            }
            ASSIGN_OR_RETURN(auto commit, live.commit_as(std::move(declarations), labelled.roots));
            if (labelled.labels.empty()) return fail(WriteKind::RewrittenRevisionNeedsLabel);

            ManifestInput input;
            input.context = labelled.labels.front().first;
            input.role = labelled.labels.front().second;
            input.space = space;
            input.first = first;
            input.live = &live;
            input.commit = &commit;
            input.rewritten = &rewritten;
            input.protection = protection.get();
            input.key_chunk = key_place;
            input.nodes = &nodes;
            ASSIGN_OR_RETURN(auto written, appending.manifest(input));
            first = false;

            for (std::size_t i = 1; i < labelled.labels.size(); ++i) {
                const auto& [context, role] = labelled.labels[i];
                ByteVector body;
                written.revision.encode(body);
                bytes::append_u32(body, role);
                std::uint16_t id = node_id::REVISION_ROLE_DECLARATION;
                if (!context.is_zero()) {
                    id = node_id::REVISION_ROLE_AND_CONTEXT_DECLARATION;
                    context.encode(body);
                }
                ASSIGN_OR_RETURN(auto label, node(id, {}, body));
                labels.push_back(std::move(label));
            }
        }
        nodes.insert(nodes.end(), std::make_move_iterator(labels.begin()),
                     std::make_move_iterator(labels.end()));
        RETURN_IF_ERROR(appending.close(space, is_new, nodes));
    }

    RETURN_IF_ERROR(appending.payloads(payloads, protection.get()));
    ASSIGN_OR_RETURN(auto finished, std::move(appending).finish());
    if (!finished) return fail(WriteKind::RewrittenSectionHoldsNothing);
    return applied(target, &(finished)->transaction);
}

}  // namespace onestore::write
