/*
 * Decrypts the labelled content of a protected section once and serves revisions and documents
 * from the result. UnlockedSection::create() checks the file and its key containers, fills the
 * shared maps of clear property sets and payloads within two budgets, and then resolves the
 * labelled revisions again through the new view to prove them whole. Later calls to resolve() and
 * document() decrypt nothing: they look up clear bytes by the same keys create() stored them
 * under. Documents share ownership of those bytes and of the image.
 */
#include "onestore/protected_/unlocked.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/protected_/invalid.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/node_ids.hpp"

namespace onestore::protected_ {

namespace {

using revisions::ExGuid;
using store::FormatKind;

// A set, so a revision that carries several labels is resolved and charged once per pass.
std::set<ExGuid> labelled(const revisions::ObjectSpace& space) {
    std::set<ExGuid> out;
    for (const auto& [label, revision] : space.labels) out.insert(revision);
    return out;
}

// Counts work down; false once a charge would take it below zero.
struct Budget {
    std::uint64_t left;

    bool charge(std::uint64_t amount) {
        // Compared before subtracting, because the unsigned count would wrap around. With 100
        // left, a charge of 150 is refused and the 100 stays.
        if (amount > left) return false;
        left -= amount;
        return true;
    }
};

}  // namespace

std::expected<UnlockedSection, Error> UnlockedSection::create(const revisions::RevisionIndex& index,
                                                              const Key& key,
                                                              const UnlockLimits& limits) {
    const store::Store& store = index.store();
    if (store.header().kind == store::FileKind::TableOfContents) {
        return std::unexpected(Error::unsupported());
    }
    // Checked before anything is decrypted, so the steps below work on an image whose transaction
    // checksums match.
    if (!store.mismatches().empty())
        return invalid(FormatKind::ProtectedDocumentTransactionChecksumMismatch);
    ASSIGN_OR_RETURN(const auto table, hashes(store));

    const std::uint8_t* const image = store.bytes().data();
    UnlockedSection view(index);
    // Both budgets span the whole file, not one space. With the default of 1,000,000 objects, two
    // revisions of 600,000 fail: the first leaves 400,000 and the second no longer fits.
    Budget objects{limits.objects};
    Budget bytes{limits.bytes};
    // Containers already found to be the key's own.
    std::vector<Bytes> accepted;
    // The container each internal payload was met under.
    std::map<revisions::Guid, Bytes> payload_containers;

    for (const auto& [space_id, space] : index.spaces()) {
        if (space.revisions.empty()) return invalid(FormatKind::ProtectedObjectSpaceHasNoRevision);
        std::optional<Bytes> container;
        // Goes through all revisions of the space, labelled or not. Each must be marked encrypted;
        // those that begin with a key node must agree on the container byte for byte, and at least
        // one must have such a node.
        for (const auto& [revision_id, revision] : space.revisions) {
            if (!revision.encrypted) return std::unexpected(Error::unsupported());
            if (revision.nodes.empty() ||
                revision.nodes.front().id != store::node_id::OBJECT_DATA_ENCRYPTION_KEY_V2) {
                continue;
            }
            const store::Node& node = revision.nodes.front();
            if (node.reference.type == store::Reference::Type::None) {
                return invalid(FormatKind::MissingEncryptionKeyReference);
            }
            const auto found = store.encryption_key(node.reference.chunk);
            if (!found) return std::unexpected(Error::invalid(found.error()));
            if (!container) {
                container = *found;
            } else if (!std::ranges::equal(*container, *found)) {
                return invalid(FormatKind::ObjectSpaceChangesItsEncryptionMetadata);
            }
        }
        if (!container) return invalid(FormatKind::ProtectedObjectSpaceHasNoRevision);
        const bool known = std::ranges::any_of(
            accepted, [&](Bytes seen) { return std::ranges::equal(seen, *container); });
        // A container equal to an accepted one needs no second comparison with the key. Otherwise
        // it must match the descriptor the key was made from, or the key does not belong to this
        // space.
        if (!known) {
            if (!key.descriptor || !std::ranges::equal(*container, *key.descriptor)) {
                return std::unexpected(Error::password_mismatch());
            }
            accepted.push_back(*container);
        }

        for (const ExGuid& revision_id : labelled(space)) {
            const auto resolved = index.resolve(space_id, revision_id);
            if (!resolved) return std::unexpected(Error::invalid(resolved.error()));
            // Charged before the objects are looked at, and again for each revision an object
            // appears in, because the work of walking them repeats even when their decrypted bytes
            // are reused.
            if (!objects.charge(resolved->objects.size())) return std::unexpected(Error::limit());

            for (const auto& [object_id, object] : resolved->objects) {
                if (const auto* sealed = std::get_if<objects::Encrypted>(&object.data)) {
                    // The hash table is keyed by the address of the stored bytes, so the lookup
                    // works because the index and the table view the same image.
                    const auto hash = table.find(sealed->bytes.data());
                    const bool read_only = (object.jcid & objects::jcid::IS_READ_ONLY) != 0;
                    // Tested ahead of the reuse check below, so a read-only object is held to this
                    // rule even if another object with the same stored bytes was decoded first.
                    if (hash == table.end() && read_only) {
                        return invalid(FormatKind::ReadOnlyEncryptedObjectHasNoHash);
                    }
                    // Keyed by the distance from the start of the image: bytes that begin 4096
                    // into it get offset 4096. Revisions of a space that share a stored property
                    // set therefore share one clear copy.
                    const PropertyKey at{space_id,
                                         static_cast<std::uint64_t>(sealed->bytes.data() - image)};
                    if (view.clear_->property_sets.contains(at)) continue;
                    if (!bytes.charge(sealed->bytes.size())) return std::unexpected(Error::limit());
                    ASSIGN_OR_RETURN(auto clear, key.crypto_key.property(sealed->bytes));
                    // Applies to each decoded set that has a recorded hash, read-only or not. The
                    // hash is taken over the clear bytes, so it can be compared only after
                    // decryption.
                    if (hash != table.end() && digest(clear.span()) != hash->second) {
                        return invalid(FormatKind::DecryptedReadOnlyObjectHashMismatch);
                    }
                    view.clear_->property_sets.emplace(at, std::move(clear));
                } else if (std::holds_alternative<objects::Properties>(object.data)) {
                    // A clear property set inside a protected revision is refused, not passed
                    // through beside the decrypted ones.
                    return invalid(FormatKind::ProtectedRevisionContainsClearProperties);
                } else {
                    const auto reference = object.file_reference();
                    if (!reference) return std::unexpected(Error::invalid(reference.error()));
                    if (!*reference) continue;
                    const auto* internal =
                        std::get_if<files::FileDataReference::Internal>(&(*reference)->value);
                    if (internal == nullptr) continue;
                    // emplace() keeps the container from the first meeting, and later meetings are
                    // compared with it. This comes before the reuse check, so a payload already
                    // decrypted is still compared.
                    const auto [met, first] =
                        payload_containers.emplace(internal->guid, *container);
                    if (!first && !std::ranges::equal(met->second, *container)) {
                        return invalid(FormatKind::FilePayloadUsesInconsistentEncryptionMetadata);
                    }
                    if (view.clear_->payloads.contains(internal->guid)) continue;
                    const auto stored = store.file_data(internal->guid);
                    if (!stored) return std::unexpected(Error::invalid(stored.error()));
                    // Charged on the stored size before decryption, and after the reuse check, so
                    // a payload used by many objects counts once.
                    if (!bytes.charge(stored->size())) return std::unexpected(Error::limit());
                    ASSIGN_OR_RETURN(auto clear, key.crypto_key.file(*stored));
                    view.clear_->payloads.emplace(internal->guid, std::move(clear));
                }
            }
        }
    }

    // What was decoded must make every labelled revision whole again.
    for (const auto& [space_id, space] : index.spaces()) {
        for (const ExGuid& revision_id : labelled(space)) {
            // Goes through the view's own resolve(), which fails if a property set was not
            // decoded; reachable() then follows the references in the clear forms.
            const auto resolved = view.resolve(space_id, revision_id);
            if (!resolved) return std::unexpected(Error::invalid(resolved.error()));
            if (auto reachable = resolved->reachable(); !reachable) {
                return std::unexpected(Error::invalid(reachable.error()));
            }
        }
    }
    return view;
}

// Resolves through the index, then swaps each encrypted property set for its clear form, found by
// space and image offset exactly as create() computed them. The swapped objects view bytes this
// object owns. A revision without a label resolves only if its encrypted sets, if it has any, were
// decoded for a labelled one.
std::expected<objects::ResolvedRevision, store::Error> UnlockedSection::resolve(
    const revisions::ExGuid& space, const revisions::ExGuid& revision) const {
    auto resolved = index_.resolve(space, revision);
    if (!resolved) return std::unexpected(resolved.error());
    const std::uint8_t* const image = index_.store().bytes().data();
    for (auto& [id, object] : resolved->objects) {
        const auto* sealed = std::get_if<objects::Encrypted>(&object.data);
        if (sealed == nullptr) continue;
        const auto clear = clear_->property_sets.find(
            {space, static_cast<std::uint64_t>(sealed->bytes.data() - image)});
        if (clear == clear_->property_sets.end()) {
            // Fails instead of handing back an object that is still encrypted.
            return std::unexpected(store::Error{FormatKind::ProtectedObjectWasNotDecoded, 0});
        }
        object.data = objects::Properties{clear->second.span()};
    }
    return resolved;
}

std::expected<document::Document, store::Error> UnlockedSection::document() const {
    document::Sources sources;
    sources.resolve = [this](const revisions::ExGuid& space, const revisions::ExGuid& revision) {
        return resolve(space, revision);
    };
    // Captures its own share of the clear bytes, so payload lookups do not depend on the view. A
    // payload that no labelled revision referred to was not decoded and gives an error.
    sources.payloads = [clear = clear_](const revisions::Guid& guid)
        -> std::expected<std::span<const std::uint8_t>, store::Error> {
        const auto found = clear->payloads.find(guid);
        if (found == clear->payloads.end()) {
            return std::unexpected(store::Error{FormatKind::ProtectedFilePayloadWasNotDecoded, 0});
        }
        return found->second.span();
    };
    // The elements point into the clear bytes and the image: keep both.
    sources.backing = std::make_shared<std::pair<std::shared_ptr<const Clear>, store::Image>>(
        clear_, index_.store().image());
    return document::Document::parse_with(index_, std::move(sources));
}

}  // namespace onestore::protected_
