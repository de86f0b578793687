// Page versions: listing the version proxies of a page's history, finding and re-pointing a
// version's stored revision, and restoring a version as the page's content while the content it
// replaces becomes a version itself. Everything a restore changes waits in the page's space for
// the next seal.

#include "onestore/section/versions.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/internal.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::section {

namespace versions {

// The XOR touches only the GUID and leaves the number beside it alone, so applying the same mask
// twice gives the first identity back. Both directions are used here: `restore` turns a kept
// revision into its version identity, then turns a requested version back into the revision it
// came from.
ExGuid flipped(const ExGuid& id, const Mask& mask) {
    ExGuid out = id;
    for (std::size_t i = 0; i < out.guid.size(); ++i) out.guid[i] ^= mask[i];
    return out;
}

// Reads the modification time and last author from the object under root role 4. A missing root, a
// missing object or an object of another kind gives a pair of nones, so `restore` can fall back to
// the edit time and a new author; only an object that fails to parse is an error.
std::expected<std::pair<std::optional<std::uint64_t>, std::optional<ExGuid>>, store::Error>
last_change(const write::LiveRevision& revision) {
    const auto root = revision.roots.find(4);
    if (root == revision.roots.end()) return std::pair{std::nullopt, std::nullopt};
    const auto object = revision.objects.find(root->second);
    if (object == revision.objects.end()) return std::pair{std::nullopt, std::nullopt};
    ASSIGN_OR_RETURN(auto element,
                     document::Element::parse_with(
                         object->second, false,
                         document::refusing(store::FormatKind::VersionMetadataHoldsNoPayload)));
    const auto* metadata = element.kind.get<document::Kind::RevisionMetadata>();
    if (metadata == nullptr) return std::pair{std::nullopt, std::nullopt};
    return std::pair{metadata->modified_filetime, element.last_author};
}

}  // namespace versions

namespace {

namespace property = store::property;

using store::Error;
using store::WriteKind;
using op::OpError;

using onestore::revisions::CONTENT_ROLE;
using onestore::revisions::REVISION_METADATA_ROLE;
namespace object_kind = store::object_kind;

using store::fail;
// For requests the section turns down with a sentence of its own; store errors go through `failed`
// instead, which keeps the original error inside the `OpError`.
[[nodiscard]] std::unexpected<OpError> refuse(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}
[[nodiscard]] std::unexpected<OpError> failed(const Error& error) {
    return std::unexpected(OpError::failed(error));
}

// Lowest byte first: 0x01020304 in 4 bytes becomes 04 03 02 01. Bytes of the value beyond `size`
// are dropped, and `size` must not exceed 8, because a shift of 64 or more on a 64-bit value is
// undefined.
create::ByteVector le(std::uint64_t value, std::size_t size) {
    create::ByteVector out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// The content root of a page's version history, which lists its version proxies: as its pending
// edit holds it, else copied from the stored history. A history from another device may lack it.
[[nodiscard]] std::expected<std::pair<ExGuid, write::PropertyObject>, OpError> content_list(
    const Space& space) {
    if (!space.history) return refuse("The page has no version history");
    const History& history = *space.history;
    const auto root = history.stored.roots().find(CONTENT_ROLE);
    if (root == history.stored.roots().end()) return refuse("The version history has no content");
    // The pending copy wins because an earlier restore or deletion since the last seal may already
    // have changed the list; starting from the stored one would lose that change. It is cloned so
    // the caller can edit it and still fail without disturbing the pending entry.
    if (const auto pending = history.pending.find(root->second); pending != history.pending.end()) {
        return std::pair{root->second, pending->second.clone()};
    }
    const auto stored = history.stored.objects().find(root->second);
    if (stored == history.stored.objects().end()) {
        return refuse("The version history has no content");
    }
    auto copy = write::PropertyObject::from_object(stored->second);
    if (!copy) return failed(copy.error());
    return std::pair{root->second, std::move(*copy)};
}

// An object of a history: its pending change first, then the stored revision's; none when
// neither holds it.
[[nodiscard]] std::expected<std::optional<document::Element>, Error> history_element(
    const History& history, const ExGuid& id, const document::PayloadAccess& files) {
    // A pending edit is put into the same `Object` form a stored object has, so one parser serves
    // both. The views set below point into the pending entry, which therefore has to stay in place
    // until the parse is done.
    objects::Object object;
    if (const auto pending = history.pending.find(id); pending != history.pending.end()) {
        const write::PropertyObject& edit = pending->second;
        object.global_ids = edit.table;
        object.jcid = edit.jcid;
        // A file-data object declares a reference and an extension rather than a property set, so
        // its bytes are split before parsing.
        if (write::is_file_data_jcid(edit.jcid)) {
            ASSIGN_OR_RETURN(auto split, write::file_declaration(edit.data));
            object.data = objects::File{split.reference, split.extension};
        } else {
            object.data = objects::Properties{edit.data};
        }
    } else if (const auto stored = history.stored.objects().find(id);
               stored != history.stored.objects().end()) {
        object = stored->second;
    } else {
        return std::nullopt;
    }
    ASSIGN_OR_RETURN(auto element, document::Element::parse_with(object, false, files));
    return element;
}

// The bytes must already be encoded. The identity table has a single entry, index 0 for `guid`;
// the object's own identity is chosen by the caller, as the key it is stored under.
write::PropertyObject author_object(std::string_view author, const Guid& guid,
                                    create::ByteVector bytes) {
    (void)author;
    return write::PropertyObject(
        std::move(bytes),
        std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, guid}}),
        create::AUTHOR_JCID);
}

// The object gets no identity here: `restore` calls this with the same GUID for two authors and
// files them under different numbers, one in the history and one in the page's content.
[[nodiscard]] std::expected<write::PropertyObject, Error> new_author(std::string_view author,
                                                                     const Guid& guid) {
    ASSIGN_OR_RETURN(auto bytes, create::properties(create::author_properties(author)));
    return author_object(author, guid, std::move(bytes));
}

}  // namespace

// Follows the content root of the history to its children, each of which must be a version proxy.
// A page without a space, a history or a content root simply lists nothing. Lookups go through
// `history_element`, so proxies added by an unsealed restore appear at once.
std::expected<std::vector<std::pair<ExGuid, versions::PageVersion>>, Error> Section::listed(
    const ExGuid& page) const {
    owned();
    std::vector<std::pair<ExGuid, versions::PageVersion>> out;
    const auto space = spaces_.find(page);
    if (space == spaces_.end() || !space->second.history) return out;
    const History& history = *space->second.history;
    const auto root = history.stored.roots().find(CONTENT_ROLE);
    if (root == history.stored.roots().end()) return out;
    const Files payloads = files();
    ASSIGN_OR_RETURN(auto element, history_element(history, root->second, payloads));
    if (!element) return out;
    for (const ExGuid& child : (element)->children) {
        ASSIGN_OR_RETURN(auto proxy, history_element(history, child, payloads));
        // A listed proxy that cannot be found fails the whole listing, while a missing author
        // object below only leaves the version without a name.
        if (!proxy) return fail(WriteKind::VersionProxyUnavailable);
        const auto* kind = (proxy)->kind.get<document::Kind::VersionProxy>();
        if (kind == nullptr) return fail(WriteKind::VersionHistoryListsAnotherKind);
        versions::PageVersion version{kind->context, kind->modified_filetime, std::nullopt};
        if ((proxy)->last_author) {
            ASSIGN_OR_RETURN(auto author,
                             history_element(history, *(proxy)->last_author, payloads));
            if (author) {
                if (const auto* named = (author)->kind.get<document::Kind::Author>()) {
                    version.author = named->name;
                }
            }
        }
        out.emplace_back(child, std::move(version));
    }
    return out;
}

// Goes through the page list, so the result has its order. Pages that list no version are left
// out, and the proxy identities `listed` returns are dropped.
std::expected<std::vector<std::pair<ExGuid, std::vector<versions::PageVersion>>>, Error>
Section::versions() {
    ASSIGN_OR_RETURN(auto listed_pages, pages());
    std::vector<std::pair<ExGuid, std::vector<versions::PageVersion>>> out;
    for (const auto& entry : listed_pages) {
        ASSIGN_OR_RETURN(auto found, listed(entry.space));
        if (found.empty()) continue;
        std::vector<versions::PageVersion> list;
        for (auto& [proxy, version] : found) list.push_back(std::move(version));
        out.emplace_back(entry.space, std::move(list));
    }
    return out;
}

std::expected<ExGuid, Error> Section::version_revision(
    const std::map<ExGuid, revisions::ObjectSpace>& index_spaces, const ExGuid& page,
    const ExGuid& version) const {
    owned();
    const auto space = spaces_.find(page);
    // Callers have to establish that the page exists; `version` and `restore` do so by first
    // finding the version in `listed`, which is empty for an unknown page.
    quillmere_invariant(space != spaces_.end(), "a version's page has a space");
    // Declarations waiting for the next seal are not in the image's labels yet, so they are looked
    // up first. The revision found this way may itself exist only in memory, which is why
    // `version` and `restore` check the frozen revisions before they go to the image.
    for (const auto& [revision, context] : space->second.identity_pairs) {
        if (context == version) return revision;
    }
    const auto stored = index_spaces.find(page);
    if (stored != index_spaces.end()) {
        const auto label = stored->second.labels.find(revisions::LabelKey{version, CONTENT_ROLE});
        if (label != stored->second.labels.end()) return label->second;
    }
    return fail(WriteKind::VersionRevisionNotStored);
}

// The revision comes from a temporary image, so its spans would dangle once that image goes. Each
// span is turned into a file offset, found again in the section's pieces and replaced by a view
// there.
std::expected<objects::ResolvedRevision, Error> Section::resident(
    Bytes image, objects::ResolvedRevision revision) const {
    owned();
    const auto from_piece = [this, image](Bytes range) -> std::expected<Bytes, Error> {
        const auto* start = range.data();
        quillmere_invariant(start >= image.data() && start + range.size() <= image.data() + image.size(),
                            "a resolved object lies in its image");
        const auto offset = static_cast<std::uint64_t>(start - image.data());
        // Searching from the back, the first piece that starts at or before the offset is the only
        // candidate, which relies on pieces being held in ascending file order. With pieces at 0
        // and 4096, offset 5000 selects the second at position 904.
        for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
            if (piece->first > offset) continue;
            const Bytes bytes = piece->second;
            const std::uint64_t at = offset - piece->first;
            // The range must fit in this one piece and hold the same bytes as the image. A range
            // that runs over the end, or a piece that differs from the image, ends in an error
            // rather than a view of other content.
            if (at + range.size() > bytes.size() ||
                !std::ranges::equal(bytes.subspan(at, range.size()), range)) {
                break;
            }
            return bytes.subspan(at, range.size());
        }
        return std::unexpected(Error{WriteKind::VersionBytesOutsideSection, offset});
    };
    for (auto& [id, object] : revision.objects) {
        if (auto* plain = std::get_if<objects::Properties>(&object.data)) {
            ASSIGN_OR_RETURN(auto held, from_piece(plain->bytes));
            plain->bytes = held;
        } else if (auto* file = std::get_if<objects::File>(&object.data)) {
            ASSIGN_OR_RETURN(auto reference, from_piece(file->reference));
            ASSIGN_OR_RETURN(auto extension, from_piece(file->extension));
            *file = objects::File{reference, extension};
        } else if (auto* encrypted = std::get_if<objects::Encrypted>(&object.data)) {
            ASSIGN_OR_RETURN(auto held, from_piece(encrypted->bytes));
            // With an open protection the bytes are decrypted into the arena and the object
            // becomes a plain property set, the form the rest of the section's objects have.
            // Without one it stays encrypted and only its view is moved.
            if (protection_) {
                ASSIGN_OR_RETURN(auto clear, protection_->property(arena_->secrets(), held));
                object.data = objects::Properties{clear};
            } else {
                encrypted->bytes = held;
            }
        }
    }
    return revision;
}

// The current image is joined and parsed afresh so that revisions sealed since opening are found
// too. `resident` and `chain_depth` have to run before the return, while the temporary store and
// index still exist.
std::expected<versions::StoredVersion, Error> Section::stored_version(const ExGuid& page,
                                                                      const ExGuid& version) const {
    owned();
    // The image, its store and index live only as long as this call.
    const store::Image whole = store::make_image(image());
    ASSIGN_OR_RETURN(auto store, store::Store::parse(whole));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    ASSIGN_OR_RETURN(auto revision, version_revision(index.spaces(), page, version));
    ASSIGN_OR_RETURN(auto resolved, index.resolve(page, revision));
    ASSIGN_OR_RETURN(auto held, resident(store.bytes(), std::move(resolved)));
    // Views of the section's own pieces, which live as long as the section.
    held.store = spaces_.at(root_).state.revision->store;
    return versions::StoredVersion{revision, std::move(held),
                                   write::chain_depth(index.spaces(), page, revision)};
}

std::expected<page::Page, Error> Section::version(const ExGuid& page, const ExGuid& version) const {
    owned();
    ASSIGN_OR_RETURN(auto listing, listed(page));
    // Only versions the page lists can be read, even if the image declares others. Passing this
    // check also proves the page has a space, which the `at` below depends on.
    if (std::ranges::none_of(listing,
                             [&](const auto& entry) { return entry.second.version == version; })) {
        return fail(WriteKind::PageHasNoSuchVersion);
    }
    const Space& space = spaces_.at(page);
    // A revision made in memory and not sealed yet.
    for (const auto& frozen : space.frozen) {
        // A frozen revision carries no version identity of its own, so it is derived with the mask
        // and compared. Its content is served from `base`, as the image does not hold this
        // revision until the next seal.
        if (versions::flipped(frozen.revision, versions::VERSION_MASK) != version) continue;
        const auto& store = spaces_.at(root_).state.revision->store;
        return page_at(std::make_shared<objects::ResolvedRevision>(
            objects::ResolvedRevision{store, frozen.base.roots, frozen.base.objects}));
    }
    ASSIGN_OR_RETURN(auto stored, stored_version(page, version));
    return page_at(std::make_shared<objects::ResolvedRevision>(std::move(stored.content)));
}

// Works in three stages: read the wanted version from the image, keep the present content as a new
// version in the history, then install the wanted content as the live page and stamp it. The
// checks and the read come before the first change. Failures after `remember` can leave the space
// partly changed, and it is the open batch that puts it back.
std::expected<void, OpError> Section::restore(std::string_view author, const ExGuid& page,
                                              const ExGuid& version, const Guid& fresh) {
    owned();
    // `fresh` supplies every new identity of one restore, told apart by number: 1 for a frozen
    // content revision, 2 for the author in the page's content, 3 for the author in the history.
    // Passing the same GUID to a second restore would make these collide.
    const ExGuid metadata_author{fresh, 2};
    const ExGuid proxy_author{fresh, 3};

    // 1 and 2. A version the page lists, whose content is stored.
    auto listing = listed(page);
    if (!listing) return failed(listing.error());
    if (std::ranges::none_of(*listing, [&](const auto& entry) {
            return entry.second.version == version;
        })) {
        return std::unexpected(OpError::target_unavailable(version));
    }
    {
        // Such a version exists only in memory, and `stored_version` below reads only the image.
        const Space& space = spaces_.at(page);
        const ExGuid source = versions::flipped(version, versions::VERSION_MASK);
        if (std::ranges::any_of(space.frozen,
                                [&](const Frozen& record) { return record.revision == source; })) {
            return refuse("This version is still saving. Restore it in a moment.");
        }
    }

    // 3. The version's revision, its objects in the section's own bytes.
    auto kept_version = stored_version(page, version);
    if (!kept_version) return failed(kept_version.error());
    const objects::ResolvedRevision& restored = kept_version->content;
    const ExGuid restored_id = kept_version->revision;
    const std::uint64_t depth = kept_version->depth;

    // 4. The edit time.
    auto now = create::current_timestamps();
    if (!now) return failed(now.error());

    // 5 and 6. The content to keep as a version.
    remember(page);
    auto live = editable(page);
    if (!live) return failed(live.error());
    Space& space = spaces_.at(page);
    ExGuid kept;
    std::uint64_t modified = now->filetime;
    write::PropertyObject kept_author;
    // Touched objects mean unsaved edits, and an override means an earlier restore is not sealed
    // yet. In both cases no stored revision holds the present content, so one is made in memory;
    // otherwise the stored revision can be kept as it is.
    if (!(*live)->touched.empty() || space.override_revision) {
        if (!live_bytes_) live_bytes_ = std::make_shared<write::ByteStore>();
        // `changed` moves the base it is given on to the new content, so it works on a clone that
        // then becomes the frozen revision's own base.
        write::LiveRevision base = (*live)->base.clone();
        // Forced, because a second restore before a seal may find no differing object and still
        // needs a revision to keep.
        auto change = changed(*live_bytes_, (*live)->page.revision, (*live)->touched, base, true);
        if (!change) return failed(change.error());
        quillmere_invariant(change->has_value(), "a forced revision is written");
        kept = ExGuid{fresh, 1};
        // The frozen revision depends on whatever its content was built on. If the page stood on
        // R5 and an unsealed restore went back to R2, the override is R2, and the revision frozen
        // now depends on R2, not R5.
        space.frozen.push_back(Frozen{space.override_revision ? space.override_revision
                                                              : space.revision,
                                      std::move(**change), std::move(base), kept});
        // Unsaved content is credited to the person restoring, with the edit time already in
        // `modified`.
        auto made = new_author(author, fresh);
        if (!made) return failed(made.error());
        kept_author = std::move(*made);
    } else {
        if (!space.revision) return refuse("A page never saved has no versions");
        kept = *space.revision;
        // Stored content keeps its own last author and time, so the version shows who made it and
        // when, not who replaced it.
        auto last = versions::last_change((*live)->base);
        if (!last) return failed(last.error());
        if (last->first) modified = *last->first;
        const auto named = last->second ? (*live)->base.objects.find(*last->second)
                                        : (*live)->base.objects.end();
        if (named != (*live)->base.objects.end()) {
            auto copy = write::PropertyObject::from_object(named->second);
            if (!copy) return failed(copy.error());
            kept_author = std::move(*copy);
            // The copy will stand in the history under `proxy_author`, so that identity is entered
            // in its table. The returned reference is not needed, only whether this worked.
            if (auto entered = kept_author.reference(proxy_author); !entered) {
                return failed(entered.error());
            }
        } else {
            auto made = new_author(author, fresh);
            if (!made) return failed(made.error());
            kept_author = std::move(*made);
        }
    }

    // 7 and 8. The version and its proxy.
    const ExGuid version_id = versions::flipped(kept, versions::VERSION_MASK);
    // Queues the declaration of the kept revision under its version context. Until the seal writes
    // it, `version_revision` finds the version through this pair.
    space.identity_pairs.emplace_back(kept, version_id);
    const ExGuid proxy_id = versions::flipped(version_id, versions::PROXY_MASK);
    // The proxy's property bytes refer to other objects through this table, so every GUID they
    // name needs an entry. `proxy_author`, which is `fresh` with number 3, resolves through index
    // 1, and the version through index 2.
    const revisions::GlobalIdTable proxy_table{{0, proxy_id.guid}, {1, fresh}, {2, version_id.guid}};
    auto author_ref = write::compact(proxy_author.guid, proxy_author.n, proxy_table);
    if (!author_ref) return failed(author_ref.error());
    auto version_ref = write::compact(version_id.guid, version_id.n, proxy_table);
    if (!version_ref) return failed(version_ref.error());
    // The two times differ on purpose: creation is the moment of this restore, last modified is
    // that of the content being kept. The widths are part of the encoding, 4 bytes for the first
    // and 8 for the second.
    auto proxy_bytes = create::properties(
        {{property::CREATION_TIME_STAMP, le(now->time32, 4)},
         {property::LAST_MODIFIED_TIME_STAMP, le(modified, 8)},
         {property::AUTHOR_MOST_RECENT, le(*author_ref, 4)},
         {property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, le(*version_ref, 4)}});
    if (!proxy_bytes) return failed(proxy_bytes.error());
    write::PropertyObject proxy(std::move(*proxy_bytes),
                                std::make_shared<const revisions::GlobalIdTable>(proxy_table),
                                object_kind::VERSION_PROXY);

    // 9 and 10. The history lists the new proxy first.
    auto relisted = listed(page);
    if (!relisted) return failed(relisted.error());
    ASSIGN_OR_RETURN(auto history_root, content_list(space));
    auto& [root_id, root_object] = history_root;
    History& history = *space.history;
    // Earlier proxies keep their order behind the new one: a list of A, B becomes new, A, B. The
    // version being restored stays listed as well.
    std::vector<ExGuid> proxies{proxy_id};
    for (const auto& [listed_proxy, listed_version] : *relisted) proxies.push_back(listed_proxy);
    if (auto set = pages::set_references(root_object, property::ELEMENT_CHILD_NODES, proxies);
        !set) {
        return failed(set.error());
    }
    // The three entries go in together once the list has been built: the list names the proxy, and
    // the proxy names the author, so none is of use without the others.
    history.pending.insert_or_assign(root_id, std::move(root_object));
    history.pending.insert_or_assign(proxy_id, std::move(proxy));
    history.pending.insert_or_assign(proxy_author, std::move(kept_author));

    // 11. The restored content becomes the page's.
    auto restored_live = write::LiveRevision::create(restored, depth);
    if (!restored_live) return failed(restored_live.error());
    // The page gets a clone and `restored_live` stays behind as its base, so both start equal and
    // later edits are measured against the restored content.
    auto view = active::ActivePage::open(restored_live->clone(), files());
    if (!view) return failed(view.error());
    // Must come before the next statement, which moves `view` away.
    space.state = detail::shown(restored.store, view->revision);
    // Replacing the live space discards the old edits along with their touched set; by now they
    // are held in `frozen`.
    space.live = std::make_shared<LiveSpace>(
        LiveSpace{std::move(*view), std::move(*restored_live), {}, nullptr});
    // The next sealed revision then builds on the restored revision, whose content is now the
    // base, instead of on the one the page stood on. It also tells a further restore that the
    // present content is not stored yet.
    space.override_revision = restored_id;

    // 12 and 13. Stamped with who restored it and when.
    auto again = editable(page);
    if (!again) return failed(again.error());
    std::map<ExGuid, write::PropertyObject> changes;
    const write::LiveRevision& content = (*again)->page.revision;
    // Content without a metadata root, or with another kind of object there, is restored
    // unstamped; `changes` then stays empty.
    if (const auto role = content.roots.find(REVISION_METADATA_ROLE); role != content.roots.end()) {
        const auto object = content.objects.find(role->second);
        quillmere_invariant(object != content.objects.end(), "a revision's metadata is declared");
        if (object->second.jcid == object_kind::REVISION_METADATA) {
            auto metadata = write::PropertyObject::from_object(object->second);
            if (!metadata) return failed(metadata.error());
            // Enters the new author in the metadata's own identity table and gives the compact
            // form that the author property stores.
            auto reference = metadata->reference(metadata_author);
            if (!reference) return failed(reference.error());
            if (auto set =
                    metadata->set({{property::LAST_MODIFIED_TIME_STAMP, le(now->filetime, 8)},
                                   {property::AUTHOR_MOST_RECENT, le(*reference, 4)}});
                !set) {
                return failed(set.error());
            }
            auto made = new_author(author, fresh);
            if (!made) return failed(made.error());
            // Added as a pair, since the metadata now refers to the author object.
            changes.emplace(role->second, std::move(*metadata));
            changes.emplace(metadata_author, std::move(*made));
        }
    }
    auto applied = apply_changes(page, {}, std::move(changes));
    if (!applied) return failed(applied.error());
    return {};
}

// Edits only the pending history: the list is rewritten without the requested proxies, and proxies
// not sealed yet are dropped with authors no remaining proxy uses. With A, B and C listed and the
// versions of A and C requested, B remains and the result is false.
std::expected<bool, OpError> Section::delete_versions(const ExGuid& page,
                                                      std::span<const ExGuid> requested) {
    owned();
    auto listing = listed(page);
    if (!listing) return failed(listing.error());
    // The whole request is checked before anything changes, so one unlisted version refuses all of
    // it. Duplicates in the request do no harm, since it is only tested for membership.
    for (const ExGuid& version : requested) {
        if (std::ranges::none_of(
                *listing, [&](const auto& entry) { return entry.second.version == version; })) {
            return std::unexpected(OpError::target_unavailable(version));
        }
    }
    std::vector<ExGuid> remaining;
    for (const auto& [proxy, version] : *listing) {
        if (std::ranges::find(requested, version.version) == requested.end()) {
            remaining.push_back(proxy);
        }
    }
    remember(page);
    const auto space = spaces_.find(page);
    if (space == spaces_.end()) return refuse("The page has no version history");
    ASSIGN_OR_RETURN(auto history_root, content_list(space->second));
    auto& [root_id, root_object] = history_root;
    // An empty list is expressed by removing the property, not by storing a list of no references.
    if (remaining.empty()) {
        const std::uint32_t ids[] = {property::ELEMENT_CHILD_NODES};
        if (auto removed = root_object.remove(ids); !removed) return failed(removed.error());
    } else if (auto set =
                   pages::set_references(root_object, property::ELEMENT_CHILD_NODES, remaining);
               !set) {
        return failed(set.error());
    }
    // A proxy a restore added since the last seal goes with its author: nothing would reach them.
    History& history = *space->second.history;
    const Files payloads = files();
    // Proxies may name the same author, so the authors of the remaining ones are collected first
    // and spared below.
    std::set<ExGuid> kept_authors;
    for (const ExGuid& proxy : remaining) {
        auto element = history_element(history, proxy, payloads);
        if (!element) return failed(element.error());
        if (*element && (**element).last_author) kept_authors.insert(*(**element).last_author);
    }
    for (const auto& [proxy, version] : *listing) {
        // A proxy known only from the stored history has no pending entry to erase; leaving it out
        // of the list is enough.
        if (std::ranges::find(requested, version.version) == requested.end() ||
            !history.pending.contains(proxy)) {
            continue;
        }
        // The proxy has to be read before it is erased, because it is what names the author.
        // Erasing an author that is not pending does nothing.
        auto element = history_element(history, proxy, payloads);
        if (!element) return failed(element.error());
        if (*element && (**element).last_author &&
            !kept_authors.contains(*(**element).last_author)) {
            history.pending.erase(*(**element).last_author);
        }
        history.pending.erase(proxy);
    }
    history.pending.insert_or_assign(root_id, std::move(root_object));
    return remaining.empty();
}

}  // namespace onestore::section
