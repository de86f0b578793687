// In-memory edits of a section's object spaces: live spaces, applied changes, new spaces and the
// batches that roll them back.

#include <optional>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/internal.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::section {

namespace {

using store::Error;
using store::FormatKind;
using store::EditKind;

using onestore::revisions::REVISION_METADATA_ROLE;
namespace object_kind = store::object_kind;

using store::fail;

}  // namespace

// Turns a stored space live on first use and hands back the same live form afterwards. The space
// owns the result, and a batch rolled back replaces it, so the pointer must not be kept across
// `end_batch`.
std::expected<LiveSpace*, Error> Section::editable(const ExGuid& id) {
    owned();
    const auto found = spaces_.find(id);
    if (found == spaces_.end()) return fail(FormatKind::NoActiveRevision);
    Space& space = found->second;
    if (space.live) return space.live.get();
    ASSIGN_OR_RETURN(auto page,
                     write::LiveRevision::create(*space.state.revision, space.state.depth));
    // The clone has to be taken before `page` is moved into the view. It is the unedited revision
    // against which the next seal measures changes.
    write::LiveRevision base = page.clone();
    ASSIGN_OR_RETURN(auto view, active::ActivePage::open(std::move(page), files()));
    // `shown` starts null, so the first `reshow` builds a revision of its own instead of writing
    // into the one the space was opened with.
    space.live =
        std::make_shared<LiveSpace>(LiveSpace{std::move(view), std::move(base), {}, nullptr});
    return space.live.get();
}

void Section::remember(const ExGuid& id) {
    owned();
    // The first call for a space in a batch wins: later calls must not replace the state from
    // before the batch with a half-edited one. Outside a batch nothing is recorded.
    if (!remembered_ || remembered_->spaces.contains(id)) return;
    const auto found = spaces_.find(id);
    if (found == spaces_.end()) {
        // An empty entry means the space did not exist, which tells `end_batch` to erase it.
        remembered_->spaces.emplace(id, std::nullopt);
        return;
    }
    Space copy = found->second;
    // Copying the space copies just the pointer to its live form, so the live form is duplicated
    // here; otherwise later edits would reach the remembered copy too. The copy also holds the
    // shown revision, which makes `reshow` rebuild instead of writing in place.
    if (copy.live) copy.live = std::make_shared<LiveSpace>(*copy.live);
    remembered_->spaces.emplace(id, std::move(copy));
}

std::expected<bool, Error> Section::apply_changes(
    const ExGuid& id, std::vector<std::pair<Guid, std::vector<std::uint8_t>>> files,
    std::map<ExGuid, write::PropertyObject> changes) {
    owned();
    if (reopen_) return fail(EditKind::FailedEditNeedsReopen);
    remember(id);
    // Set before the first step that can fail halfway and cleared on the two normal exits. An
    // early error return therefore leaves it set, and further edits are refused until a batch is
    // rolled back.
    reopen_ = true;
    ASSIGN_OR_RETURN(auto live, editable(id));
    active::ActivePage& view = (live)->page;
    write::LiveRevision& page = view.revision;
    ASSIGN_OR_RETURN(auto prepared, page.prepare(std::move(changes), true));

    std::vector<std::pair<Guid, Bytes>> added;
    // The caller's buffers die with this call, so the payloads are copied into the arena and both
    // lists keep views of those copies.
    for (const auto& [guid, bytes] : files) added.emplace_back(guid, arena_->copy(bytes));
    view.payloads.insert(view.payloads.end(), added.begin(), added.end());
    // Reached when each change turned out to be none and no file was given. False tells the caller
    // that the space is as it was.
    if (prepared.empty() && files.empty()) {
        reopen_ = false;
        return false;
    }

    std::set<ExGuid> changed;
    if (!prepared.empty()) {
        if (!live_bytes_) live_bytes_ = std::make_shared<write::ByteStore>();
        ASSIGN_OR_RETURN(auto declared, detail::declarations(prepared, *live_bytes_));
        // The order matters: the commit puts the declarations into the revision, `settle` trims
        // their ID tables, the view then refreshes from the trimmed objects, and `reshow`
        // publishes the outcome to readers.
        ASSIGN_OR_RETURN(auto commit, page.commit_as(std::move(declared), page.roots));
        RETURN_IF_ERROR(detail::settle(page, commit));
        std::set<ExGuid> applied;
        for (const auto& [object, edit] : prepared) applied.insert(applied.end(), object);
        RETURN_IF_ERROR(view.refresh(applied, commit.touched));
        changed = commit.touched;
        // Readers need the objects whose counts moved as well as those declared, so the two sets
        // are joined. After a full commit a null set asks for a complete rebuild instead.
        std::set<ExGuid> shown = commit.touched;
        shown.insert(commit.declared.begin(), commit.declared.end());
        detail::reshow(spaces_.at(id), commit.full ? nullptr : &shown);
    }
    (live)->touched.insert(changed.begin(), changed.end());
    added_files_.insert(added_files_.end(), added.begin(), added.end());
    reopen_ = false;
    return true;
}

std::expected<void, Error> Section::create_space(const ExGuid& id,
                                                 std::map<std::uint32_t, ExGuid> roots,
                                                 std::map<ExGuid, write::PropertyObject> objects) {
    owned();
    if (reopen_) return fail(EditKind::FailedEditNeedsReopen);
    // A space that holds nothing yet takes its first revision as a new one would.
    const bool first_of_held = holds_nothing(id);
    // A zero GUID is no identity, and a space that already has content may not be replaced. A held
    // but empty space is let through.
    if (id.guid == Guid{} || (spaces_.contains(id) && !first_of_held)) {
        return fail(EditKind::ChooseNewSpaceIdentity);
    }
    if (roots.empty() || objects.empty()) return fail(EditKind::NewSpaceNeedsRootsAndObjects);
    const auto any = spaces_.find(root_);
    if (any == spaces_.end()) return fail(FormatKind::NoActiveRevision);
    const store::Store& store = any->second.state.revision->store;

    // The base has the roots but no objects, so when this space is sealed each object still
    // reachable counts as added.
    write::LiveRevision base;
    base.roots = roots;
    write::LiveRevision page = base.clone();
    ASSIGN_OR_RETURN(auto prepared, page.prepare(std::move(objects), true));
    if (!live_bytes_) live_bytes_ = std::make_shared<write::ByteStore>();
    ASSIGN_OR_RETURN(auto declared, detail::declarations(prepared, *live_bytes_));
    // The record must be made before `spaces_` changes: a held empty space is remembered as it is,
    // a new one as absent. Errors up to this point leave the spaces untouched and do not block
    // later edits.
    if (first_of_held) {
        remember(id);
    } else if (remembered_ && !remembered_->spaces.contains(id)) {
        remembered_->spaces.emplace(id, std::nullopt);
    }

    reopen_ = true;
    ASSIGN_OR_RETURN(auto commit, page.commit_as(std::move(declared), std::move(roots)));
    std::set<ExGuid> all;
    for (const auto& [object, declaration] : page.objects) all.insert(object);
    RETURN_IF_ERROR(page.settle(all));

    Space space;
    // The stored form must be built before `page` is moved into the view on the next step.
    space.state = detail::shown(store, page);
    ASSIGN_OR_RETURN(auto view, active::ActivePage::open(std::move(page), files()));
    space.live = std::make_shared<LiveSpace>(
        LiveSpace{std::move(view), std::move(base), std::move(commit.touched), nullptr});
    spaces_.insert_or_assign(id, std::move(space));
    reopen_ = false;
    return {};
}

std::expected<void, Error> Section::attribute(const ExGuid& id, std::string_view author,
                                              const std::vector<ExGuid>& edited,
                                              const write::RandomSource& random) {
    owned();
    reopen_ = true;
    // Drawn only for an author or metadata object the page lacks: most edits need none, and the
    // system random source is a good part of a small edit's own work.
    std::optional<revisions::Guid> drawn;
    // At most one GUID is drawn per call, on first need. The author and the metadata object can
    // share it because their IDs differ in the number: {guid, 2} and {guid, 1}.
    const auto fresh = [&]() -> std::expected<revisions::Guid, Error> {
        if (!drawn) {
            ASSIGN_OR_RETURN(auto made, write::fresh_guid(random));
            drawn = made;
        }
        return *drawn;
    };
    ASSIGN_OR_RETURN(auto live, editable(id));
    std::map<ExGuid, write::PropertyObject> changes;

    // An author the page already names is reused.
    std::optional<ExGuid> author_id;
    for (const auto& [element_id, element] : (live)->page.document.elements) {
        const auto* named = element.kind.get<document::Kind::Author>();
        if (named != nullptr && named->name == author) {
            author_id = element_id;
            break;
        }
    }
    if (!author_id) {
        ASSIGN_OR_RETURN(auto guid, fresh());
        author_id = ExGuid{guid, 2};
        ASSIGN_OR_RETURN(auto bytes, create::properties(create::author_properties(author)));
        changes[*author_id] = write::PropertyObject(
            std::move(bytes),
            std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, guid}}),
            create::AUTHOR_JCID);
    }

    write::LiveRevision& page = (live)->page.revision;
    const auto role = page.roots.find(REVISION_METADATA_ROLE);
    ExGuid metadata_id;
    if (role != page.roots.end()) {
        metadata_id = role->second;
    } else {
        ASSIGN_OR_RETURN(auto guid, fresh());
        metadata_id = ExGuid{guid, 1};
    }
    write::PropertyObject metadata;
    if (const auto held = page.objects.find(metadata_id); held != page.objects.end()) {
        // An object of another type under the metadata role is refused, not overwritten. If the
        // role names an ID the revision does not hold, a new object is made under that same ID.
        if (held->second.jcid != object_kind::REVISION_METADATA) {
            return fail(EditKind::RevisionMetadataUnavailable);
        }
        ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(held->second));
        metadata = std::move(copy);
    } else {
        ASSIGN_OR_RETURN(auto guid, fresh());
        ASSIGN_OR_RETURN(auto bytes, create::properties({}));
        metadata = write::PropertyObject(
            std::move(bytes),
            std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, guid}}),
            object_kind::REVISION_METADATA);
    }

    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    // Writes the low byte first: 0x01020304 in 4 bytes becomes 04 03 02 01.
    const auto le = [](std::uint64_t value, std::size_t size) {
        create::ByteVector out(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
        return out;
    };
    // A compact reference is an index into one object's own ID table, so the value made here holds
    // for the metadata alone. The loop below asks each edited object for its own.
    ASSIGN_OR_RETURN(auto compact, metadata.reference(*author_id));
    RETURN_IF_ERROR(metadata.set({{create::stamp::LAST_MODIFIED_STAMP, le(now.filetime, 8)},
                                  {create::stamp::AUTHOR, le(compact, 4)}}));
    changes.insert_or_assign(metadata_id, std::move(metadata));

    // The objects are read from the live revision, so the edits being attributed must have been
    // applied before this call. One reading of the clock serves each stamp.
    for (const auto& object_id : edited) {
        const auto held = page.objects.find(object_id);
        quillmere_invariant(held != page.objects.end(),
                            "an object stamped after an edit is in its live revision");
        ASSIGN_OR_RETURN(auto object, write::PropertyObject::from_object(held->second));
        ASSIGN_OR_RETURN(auto reference, object.reference(*author_id));
        RETURN_IF_ERROR(object.set({{create::stamp::LAST_MODIFIED_TIME, le(now.time32, 4)},
                                    {create::stamp::AUTHOR, le(reference, 4)}}));
        changes.insert_or_assign(object_id, std::move(object));
    }

    // The snapshot must precede the change of root below, or a rollback would restore the new
    // root. The flag is then cleared because `apply_changes` refuses to run while it is set.
    remember(id);
    page.roots[REVISION_METADATA_ROLE] = metadata_id;
    reopen_ = false;
    RETURN_IF_ERROR(apply_changes(id, {}, std::move(changes)));
    return {};
}

void Section::begin_batch() {
    owned();
    // The mark is the number of added files at the start: with 3 now and 5 at a failed end, the
    // last 2 are cut off again.
    remembered_ = Remembered{{}, added_files_.size()};
}

void Section::end_batch(bool succeeded) {
    owned();
    if (!remembered_) return;
    Remembered record = std::move(*remembered_);
    remembered_.reset();
    if (succeeded) return;
    // Puts back the remembered spaces and erases those the batch created. With the old state
    // restored, a failed edit inside the batch no longer blocks the section.
    for (auto& [id, copy] : record.spaces) {
        if (copy) {
            spaces_.insert_or_assign(id, std::move(*copy));
        } else {
            spaces_.erase(id);
        }
    }
    if (added_files_.size() > record.files_mark) added_files_.resize(record.files_mark);
    reopen_ = false;
}

}  // namespace onestore::section
