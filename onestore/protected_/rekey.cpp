/*
 * Rewrites a section file under fresh identities, taking it from one key state to another. The old
 * image is parsed and, if protected, opened; GUID maps are then filled for object spaces and
 * payloads, and collect() uses them to produce renamed revisions and payloads in the clear. A
 * skeleton with the old placement receives that content through the writer, which seals it through
 * a Sealing object when there is a new key. The order matters: the maps must be complete before
 * collect() runs, and the arena and indexes that back the collected views must live until the
 * writer is done. The result is parsed again before it is returned.
 */
#include "onestore/protected_/rekey.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/create/create.hpp"
#include "onestore/document/document.hpp"
#include "onestore/identity/identity.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/protected_/unlocked.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::protected_ {

namespace {

using revisions::ExGuid;
using revisions::Guid;
using store::Kind;
using store::FormatKind;
using store::WriteKind;

[[nodiscard]] std::unexpected<Error> invalid(store::Error error) {
    return std::unexpected(Error::invalid(error));
}
[[nodiscard]] std::unexpected<Error> invalid(Kind kind) {
    return invalid(store::Error{kind, 0});
}

// Seals under a new key; nothing of the file is stored under it yet.
class Sealing final : public write::Protection {
  public:
    // Copies the cipher key out of the Key, so this object does not depend on the Key it was made
    // from once it is built.
    explicit Sealing(const Key& key) : key_(key.crypto_key) {}

    std::optional<Bytes> stored(Bytes) const override { return std::nullopt; }
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> seal_property(
        Bytes clear) const override {
        return protected_::seal_property(key_, clear, system);
    }
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> seal_file(
        Bytes clear) const override {
        return protected_::seal_file(key_, clear, system);
    }
    [[nodiscard]] std::expected<base::crypto::SecretBytes, store::Error> open_property(
        Bytes stored) const override {
        // Opening uses the same key as sealing, so what the two seal methods produce can be read
        // back through this object. Errors are turned into store errors because the Protection
        // interface reports those.
        auto clear = key_.property(stored);
        if (!clear) return std::unexpected(clear.error().to_store());
        return std::move(*clear);
    }
    [[nodiscard]] std::expected<base::crypto::SecretBytes, store::Error> open_file(
        Bytes stored) const override {
        auto clear = key_.file(stored);
        if (!clear) return std::unexpected(clear.error().to_store());
        return std::move(*clear);
    }

  private:
    // Adapts the system generator to the random source that the two seal functions take for their
    // padding.
    static bool system(std::span<std::uint8_t> out) { return base::crypto::random_bytes(out); }

    crypto::Key key_;
};

using GuidMap = std::map<Guid, Guid>;

// Replaces the GUID half of an identity and keeps its number: with A mapped to X, {A, 3} becomes
// {X, 3}. An identity whose GUID is not in the map comes back unchanged, so references to things
// outside the rewrite survive.
ExGuid mapped(const GuidMap& map, const ExGuid& id) {
    const auto found = map.find(id.guid);
    return found == map.end() ? id : ExGuid{found->second, id.n};
}

[[nodiscard]] std::expected<Guid, Error> fresh(const write::RandomSource& random) {
    auto guid = write::fresh_guid(random);
    if (!guid) return invalid(FormatKind::SystemRandomSourceFailed);
    return *guid;
}

// The labels of a space with (default context, role 1) first, grouped by revision in order of
// first appearance.
std::vector<std::pair<ExGuid, std::vector<std::pair<ExGuid, std::uint32_t>>>> labelled(
    const revisions::ObjectSpace& space) {
    // Copied into a vector so that the labels can be reordered without touching the space.
    std::vector<std::pair<revisions::LabelKey, ExGuid>> labels(space.labels.begin(),
                                                               space.labels.end());
    // The partition is stable, so the labels after the default one keep the order they had in the
    // space. That order decides which revision is met first below.
    std::stable_partition(labels.begin(), labels.end(), [](const auto& label) {
        return label.first.first.is_zero() && label.first.second == 1;
    });
    std::vector<std::pair<ExGuid, std::vector<std::pair<ExGuid, std::uint32_t>>>> groups;
    for (const auto& [key, revision] : labels) {
        // Labels L1 to R1, L2 to R2 and L3 to R1 give two groups: R1 with L1 and L3, then R2 with
        // L2. A revision under several labels is therefore written once, with its labels together.
        auto group = std::ranges::find(groups, revision, [](const auto& g) { return g.first; });
        if (group == groups.end()) {
            groups.emplace_back(revision, std::vector<std::pair<ExGuid, std::uint32_t>>{});
            // Adding a group can move the vector's storage, which would leave the old iterator
            // dangling, so it is taken again from the end.
            group = std::prev(groups.end());
        }
        group->second.emplace_back(key.first, key.second);
    }
    return groups;
}

// Any name a new section takes: the rewrite keeps the placement of the file it rewrites.
constexpr std::string_view NEW_SECTION = "Section.one";

// The related identities of `guids` follow them.
void with_related(GuidMap& guids) {
    // The loop walks a copy because it inserts into the map itself; otherwise it could meet its
    // own new entries and derive from them too. Call this after the plain entries are in, since
    // later ones get no related entry.
    const GuidMap plain = guids;
    for (const auto& [from, to] : plain) {
        guids.insert_or_assign(identity::flipped(from, identity::RELATED_IDENTITY_MASK),
                               identity::flipped(to, identity::RELATED_IDENTITY_MASK));
    }
}

// The revision a new section's root space holds (its section node and metadata, no colour), for
// the root space `root`. The objects view into `holder`, which must outlive them.
[[nodiscard]] std::expected<std::vector<write::Labelled>, Error> first_revision(
    const ExGuid& root, Arena& arena, const write::RandomSource& random,
    std::optional<revisions::RevisionIndex>& holder) {
    // Builds a complete empty section in memory and reads it back, so the first revision comes
    // from the same code that makes new sections.
    auto image = create::create_empty_section(NEW_SECTION, std::nullopt, random);
    if (!image) return invalid(image.error());
    auto store = store::Store::parse(store::make_image(std::move(*image)));
    if (!store) return invalid(store.error());
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return invalid(index.error());
    holder.emplace(std::move(*index));
    // The temporary section has its own root GUID. Mapping it, and the GUID related to it, to the
    // caller's root makes the collected identities belong to the file being written.
    GuidMap to_root{{holder->root().guid, root.guid}};
    with_related(to_root);
    // A null Opened means the section is already in the clear, and the empty payload map means no
    // payload is collected.
    ASSIGN_OR_RETURN(auto collected, collect(*holder, nullptr, arena, to_root, {}));
    quillmere_invariant(collected.spaces.size() == 1, "a new section holds its root space alone");
    return std::move(collected.spaces.front().second);
}

}  // namespace

// The key chunk is not needed for sealing, so the parameter stays unnamed.
std::unique_ptr<write::Protection> sealing(const Key& key, store::Chunk) {
    return std::make_unique<Sealing>(key);
}

// Walks each space, resolves each labelled revision, swaps encrypted property sets for clear ones,
// then copies the reachable objects with their identities mapped. An error at any step ends the
// whole collection; no partial result is returned.
std::expected<Collected, Error> collect(const revisions::RevisionIndex& index, const Opened* opened,
                                        Arena& arena, const std::map<Guid, Guid>& spaces,
                                        const std::map<Guid, Guid>& payloads) {
    // 7. Every labelled revision, whole, in the clear.
    Collected collected;
    write::RewriteSpaces& rewritten = collected.spaces;
    for (const auto& [space_id, space] : index.spaces()) {
        std::vector<write::Labelled> revisions;
        for (const auto& [revision, labels] : labelled(space)) {
            auto resolved = index.resolve(space_id, revision);
            if (!resolved) return invalid(resolved.error());
            if (opened) {
                for (auto& [id, object] : resolved->objects) {
                    // Objects that are not encrypted property sets, such as file objects, pass
                    // through here; file payloads are decrypted in the last loop.
                    const auto* encrypted = std::get_if<objects::Encrypted>(&object.data);
                    if (encrypted == nullptr) continue;
                    auto clear = opened->property(arena, encrypted->bytes);
                    if (!clear) return invalid(clear.error());
                    object.data = objects::Properties{*clear};
                }
            }
            // Worked out after decryption, so that it sees the clear property sets. Objects not in
            // this list are not copied and so drop out of the new file.
            auto reachable = resolved->reachable();
            if (!reachable) return invalid(reachable.error());

            write::Labelled out;
            out.labels = labels;
            for (const ExGuid& id : *reachable) {
                // A copy, so that renaming does not alter the resolved revision. The at() call
                // relies on reachable() naming only objects the revision holds; it would throw
                // otherwise.
                objects::Object object = resolved->objects.at(id);
                if (const auto* file = std::get_if<objects::File>(&object.data)) {
                    auto reference = object.file_reference();
                    if (!reference) return invalid(reference.error());
                    const auto* internal =
                        *reference ? std::get_if<files::FileDataReference::Internal>(
                                         &(*reference)->value)
                                   : nullptr;
                    if (internal != nullptr) {
                        // A file object names its payload by GUID in its own data, so that text
                        // must change together with the payload's identity. References that are
                        // not internal, or whose GUID has no entry in the map, are left as they
                        // are.
                        if (const auto renamed = payloads.find(internal->guid);
                            renamed != payloads.end()) {
                            std::vector<std::uint8_t> text;
                            base::unicode::append_utf16le(
                                text, op::content::payload_reference(renamed->second));
                            // The text is local to this block, so its bytes go into the arena to
                            // outlast it. The new File is built in full before the assignment
                            // replaces the one that `file` points into, so reading the extension
                            // here is still valid.
                            object.data = objects::File{arena.copy(text), file->extension};
                        }
                    }
                }
                // A new table is built instead of editing the existing one, which other copies of
                // the object share through the pointer. Indexes keep their places and just the
                // GUIDs change, so compact references inside the object's data need no rewriting.
                // An object without a table gets an empty one.
                auto table = std::make_shared<revisions::GlobalIdTable>();
                if (object.global_ids) {
                    for (const auto& [at, guid] : *object.global_ids) {
                        const auto found = spaces.find(guid);
                        table->emplace(at, found == spaces.end() ? guid : found->second);
                    }
                }
                object.global_ids = std::move(table);
                out.objects.insert_or_assign(mapped(spaces, id), std::move(object));
            }
            for (const auto& [role, root] : resolved->roots) {
                out.roots.emplace(role, mapped(spaces, root));
            }
            revisions.push_back(std::move(out));
        }
        // A space without labelled revisions is still listed, with an empty vector. rekey() counts
        // on this when it gives an unwritten section its first revision.
        rewritten.emplace_back(mapped(spaces, space_id), std::move(revisions));
    }

    // 8. The payloads, in the clear.
    std::vector<write::Payload>& files = collected.payloads;
    for (const auto& [from, to] : payloads) {
        // A payload named in the map but not found in the store is an error, not a gap in the
        // result.
        auto stored = index.store().file_data(from);
        if (!stored) return invalid(stored.error());
        Bytes clear = *stored;
        if (opened) {
            auto decrypted = opened->file(arena, *stored);
            if (!decrypted) return invalid(decrypted.error());
            clear = *decrypted;
        }
        files.push_back(write::Payload{to, clear});
    }

    return collected;
}

// The two keys choose the operation: none and none copies a clear section, none and new protects
// it, old and new changes the key, old and none removes the protection. The input image is not
// modified.
std::expected<std::vector<std::uint8_t>, Error> rekey(std::span<const std::uint8_t> image,
                                                      const Key* old_key, const Key* new_key,
                                                      const write::RandomSource& random) {
    // 1-3. The old file.
    auto store = store::Store::parse(store::make_image({image.begin(), image.end()}));
    if (!store) return invalid(store.error());
    // Content that fails its checksums is refused before any of it is carried into a new file.
    if (!store->mismatches().empty()) return invalid(WriteKind::ChecksumDamage);
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return invalid(index.error());

    // 4. Its protection.
    ASSIGN_OR_RETURN(auto container, metadata(*store));
    std::optional<Opened> opened;
    // The key given must fit the file: an old key for a clear section is an error, and so is a
    // protected section without an old key.
    if (old_key != nullptr) {
        if (!container) return invalid(WriteKind::SectionNotProtected);
        ASSIGN_OR_RETURN(auto made, Opened::create(*store, *old_key));
        opened.emplace(std::move(made));
    } else if (container) {
        return std::unexpected(Error::password_mismatch());
    }
    // Holds the decrypted bytes and renamed references that the collected objects view, so it has
    // to live until the rewrite below has finished.
    Arena arena;

    // 5. Fresh object space identities, and the related identities derived from them.
    GuidMap spaces;
    for (const auto& [id, space] : index->spaces()) {
        // Spaces can share a GUID and differ in number. {A, 1} and {A, 2} both get the one new
        // GUID X, becoming {X, 1} and {X, 2}, so the link between them is kept.
        if (spaces.contains(id.guid)) continue;
        ASSIGN_OR_RETURN(auto guid, fresh(random));
        spaces.emplace(id.guid, guid);
    }
    // Runs after the loop, when each space GUID has its new value.
    with_related(spaces);

    // 6. Fresh payload identities.
    GuidMap payloads;
    for (const Guid& guid : write::declared_payloads(*store)) {
        ASSIGN_OR_RETURN(auto fresh_guid, fresh(random));
        payloads.insert_or_assign(guid, fresh_guid);
    }

    // 7-8. Every labelled revision, whole, and every payload, in the clear.
    ASSIGN_OR_RETURN(auto collected,
                     collect(*index, opened ? &*opened : nullptr, arena, spaces, payloads));
    // A protected file holds a revision in every space: a section created and never given one
    // takes the first revision a new section holds. A copy in the clear stays as it was.
    std::optional<revisions::RevisionIndex> first;
    if (new_key != nullptr && index->unwritten()) {
        // The collected spaces already carry their new identities, so the root has to be mapped
        // before it is compared with them.
        const ExGuid root = mapped(spaces, index->root());
        ASSIGN_OR_RETURN(auto made, first_revision(root, arena, random, first));
        for (auto& [space, revisions] : collected.spaces) {
            if (space == root) revisions = std::move(made);
        }
    }

    // 9-10. The new file on a skeleton that keeps the old placement.
    create::Placement placement;
    // The ancestor GUID fills bytes 128 to 143 and the name checksum the four bytes from 144. The
    // lengths are not checked here; the reads rely on the image having parsed above.
    std::copy_n(image.begin() + 128, 16, placement.ancestor.begin());
    placement.name_crc = bytes::load_u32(image.data() + 144);
    auto skeleton = create::skeleton(mapped(spaces, index->root()), placement, random);
    if (!skeleton) return invalid(skeleton.error());
    std::optional<write::NewKey> key;
    if (new_key != nullptr) {
        quillmere_invariant(new_key->descriptor != nullptr, "a new key has its descriptor");
        // The callback holds the pointer, not a copy of the key, so new_key must stay valid until
        // the rewrite returns.
        key = write::NewKey{*new_key->descriptor,
                            [new_key](store::Chunk chunk) { return sealing(*new_key, chunk); }};
    }
    auto result = write::rewrite(std::move(*skeleton), collected.spaces, collected.payloads,
                                 key ? &*key : nullptr);
    if (!result) return invalid(result.error());

    // 11. It must open again.
    {
        // The finished bytes go through the same parsers as a file read from outside. With a new
        // key the unlock also decrypts the labelled content and compares recorded hashes; without
        // one the current revisions are validated directly. Any failure discards the result, so
        // the caller gets an error instead of a file that does not open.
        auto again = store::Store::parse(store::make_image(*result));
        if (!again) return invalid(again.error());
        auto reread = revisions::RevisionIndex::parse(*again);
        if (!reread) return invalid(reread.error());
        if (new_key != nullptr) {
            ASSIGN_OR_RETURN(auto unlocked, UnlockedSection::create(*reread, *new_key));
            if (auto document = unlocked.document(); !document) return invalid(document.error());
        } else {
            if (auto ok = reread->validate_current(); !ok) return invalid(ok.error());
            if (auto document = document::Document::parse(*reread); !document) {
                return invalid(document.error());
            }
        }
    }
    return std::move(*result);
}

}  // namespace onestore::protected_
