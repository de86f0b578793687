// Sealing: everything a section holds unsealed written as one appended transaction, verified by
// reading it back, the in-memory section moved onto it. Replay: a stored transaction applied to
// the image and the section opened again on the result.
//
// What a successful seal leaves, for the next seal and for readers:
//  1. `image()` is the committed file, byte for byte, once the caller commits the transaction;
//     the pieces already carry the transaction's patches.
//  2. Every object of a sealed base views bytes that lie in a piece (or, in a protected section,
//     its clear bytes), so a later revision may keep it at its stored chunk.
//  3. Nothing is unsealed: no touched object, frozen revision, pending history change, identity
//     pair or added file.

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/section/internal.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/write/appending.hpp"
#include "onestore/write/manifest.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::section {

namespace {

using store::Error;
using store::WriteKind;
using store::EditKind;

using store::fail;

// A revision written for one space, kept until the check and the move onto the transaction.
struct Wrote {
    write::ManifestInput input;
    write::Manifested manifested;
};

// What one space wrote.
struct SpaceResult {
    std::vector<std::pair<ExGuid, std::size_t>> frozen;  // (space, index into `writes`)
    std::optional<std::size_t> content;
    std::optional<std::size_t> history;
    bool detected = false;
};

// Points every written object of `live` at its bytes in the appended copy. A protected section's
// clear objects keep their clear bytes; the protection learns the pair instead, so that the
// section reads its own new encrypted objects and a later revision keeps them where they are.
void repoint(write::LiveRevision& live, const write::Manifested& written, Bytes appended,
             std::uint64_t base_length, const protected_::Opened* protection) {
    for (const auto& [id, chunk] : written.chunks) {
        const auto object = live.objects.find(id);
        quillmere_invariant(object != live.objects.end(), "a written chunk names an object");
        quillmere_invariant(chunk.offset >= base_length &&
                                chunk.offset - base_length + chunk.size <= appended.size(),
                            "a written chunk lies inside the appended bytes");
        auto* plain = std::get_if<objects::Properties>(&object->second.data);
        if (plain == nullptr) continue;
        const Bytes stored = appended.subspan(chunk.offset - base_length, chunk.size);
        if (protection != nullptr) {
            protection->remember(stored, plain->bytes);
        } else {
            plain->bytes = stored;
        }
    }
}

// The section's object spaces as the file will hold them once everything unsealed is written.
class Sealing final : public write::SpaceView {
  public:
    Sealing(const std::map<ExGuid, Space>& spaces, std::function<std::vector<std::uint8_t>()> image)
        : spaces_(spaces), image_(std::move(image)) {}

    [[nodiscard]] std::expected<bool, Error> current(const ExGuid& space_id,
                                                     const ExGuid& context) const override {
        const auto space = spaces_.find(space_id);
        if (space == spaces_.end()) return false;
        if (context.is_zero()) {
            return space->second.revision.has_value() ||
                   (space->second.live && !space->second.live->page.revision.roots.empty());
        }
        for (const auto& [revision, named] : space->second.identity_pairs) {
            if (named == context) return true;
        }
        // Other contexts are the stored file's labels; the file is indexed once, when asked.
        if (!index_) {
            ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(image_())));
            ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
            index_.emplace(std::move(index));
        }
        const auto stored = index_->spaces().find(space_id);
        return stored != index_->spaces().end() &&
               stored->second.labels.contains(revisions::LabelKey{context, 1});
    }

    [[nodiscard]] std::expected<std::set<ExGuid>, Error> references(
        const ExGuid& space_id) const override {
        std::set<ExGuid> out;
        const auto space = spaces_.find(space_id);
        if (space == spaces_.end()) return out;
        const auto add = [&out](const objects::Object& object) -> std::expected<void, Error> {
            if (std::holds_alternative<objects::Encrypted>(object.data)) return {};
            ASSIGN_OR_RETURN(auto read, object.references());
            out.insert(read.spaces.begin(), read.spaces.end());
            return {};
        };
        if (space->second.live) {
            const write::LiveRevision& page = space->second.live->page.revision;
            for (const auto& [id, count] : page.counts) {
                RETURN_IF_ERROR(add(page.objects.at(id)));
            }
            return out;
        }
        const Stored& stored = space->second.state;
        ASSIGN_OR_RETURN(auto reached, stored.revision->reachable());
        for (const ExGuid& id : reached) {
            RETURN_IF_ERROR(add(stored.objects().at(id)));
        }
        return out;
    }

  private:
    const std::map<ExGuid, Space>& spaces_;
    std::function<std::vector<std::uint8_t>()> image_;
    mutable std::optional<revisions::RevisionIndex> index_;
};

}  // namespace

std::expected<std::optional<commit::Transaction>, Error> Section::seal_as(
    const std::map<ExGuid, ExGuid>& names, const write::RandomSource& random) {
    owned();
    if (reopen_) return fail(EditKind::FailedEditNeedsReopen);

    // 2. New names must be new.
    if (!names.empty()) {
        ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(image())));
        ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
        for (const auto& [space, revision] : names) {
            if (revision.guid == Guid{}) return fail(WriteKind::NameEachRevisionAnew);
            const auto held = index.spaces().find(space);
            if (held != index.spaces().end() && held->second.revisions.contains(revision)) {
                return fail(WriteKind::NameEachRevisionAnew);
            }
        }
    }

    // References between object spaces, before anything changes: a seal that the reader of the
    // new file would refuse leaves the section as it was.
    const Sealing sealing(spaces_, [this] { return image(); });
    {
        write::SpaceReferences between(sealing);
        for (const auto& [id, space] : spaces_) {
            if (!space.live) continue;
            const write::LiveRevision& page = space.live->page.revision;
            for (const ExGuid& object_id : space.live->touched) {
                const auto object = page.objects.find(object_id);
                if (!page.counts.contains(object_id) || object == page.objects.end() ||
                    std::holds_alternative<objects::Encrypted>(object->second.data)) {
                    continue;
                }
                ASSIGN_OR_RETURN(auto references, object->second.references());
                // What the sealed content held of it: only new space references can close a
                // cycle.
                std::optional<objects::ObjectReferences> before;
                const write::LiveRevision& base = space.live->base;
                if (const auto held = base.objects.find(object_id);
                    held != base.objects.end() && base.counts.contains(object_id) &&
                    !std::holds_alternative<objects::Encrypted>(held->second.data)) {
                    ASSIGN_OR_RETURN(auto read, held->second.references());
                    before = std::move(read);
                }
                RETURN_IF_ERROR(between.add(id, revisions::DEFAULT_CONTEXT, 1, references,
                                            before ? &*before : nullptr));
            }
        }
        RETURN_IF_ERROR(between.finish());
    }

    // 3. The transaction.
    reopen_ = true;
    const write::Protection* protection = protection_ ? &*protection_ : nullptr;
    const store::Chunk key_chunk = protection_ ? protection_->key_data() : store::Chunk{};
    write::Appending appending = write::Appending::create(store_state_);
    std::vector<write::Region> regions;
    regions.reserve(pieces_.size());
    for (const auto& [offset, bytes] : pieces_) regions.push_back(write::region_of(bytes, offset));
    if (!live_bytes_) live_bytes_ = std::make_shared<write::ByteStore>();

    // Kept alive until the check: what each written revision points at.
    std::deque<Wrote> writes;
    std::map<ExGuid, Change> changes;
    std::map<ExGuid, std::pair<write::LiveRevision, Change>> histories;
    std::deque<std::set<ExGuid>> rewritten;
    std::deque<std::vector<write::ByteVector>> space_nodes;
    std::vector<write::WrittenLabel> labels;
    std::map<ExGuid, SpaceResult> results;

    const auto manifest = [&](write::ManifestInput input) -> std::expected<std::size_t, Error> {
        input.regions = regions;
        input.protection = protection;
        input.key_chunk = key_chunk;
        ASSIGN_OR_RETURN(auto written, appending.manifest(input, random));
        writes.push_back(Wrote{input, std::move(written)});
        return writes.size() - 1;
    };

    // 4. Space by space.
    for (auto& [id, space] : spaces_) {
        std::vector<write::ByteVector>& nodes = space_nodes.emplace_back();
        SpaceResult result;

        for (std::size_t i = 0; i < space.frozen.size(); ++i) {
            Frozen& record = space.frozen[i];
            write::ManifestInput input;
            input.revision = record.revision;
            input.dependency = record.depends_on;
            input.space = id;
            input.live = &record.base;
            input.commit = &record.change.commit;
            input.rewritten = &record.change.changed;
            input.nodes = &nodes;
            ASSIGN_OR_RETURN(auto at, manifest(input));
            result.frozen.emplace_back(id, at);
        }

        LiveSpace* live = space.live.get();
        if (live != nullptr && (!live->touched.empty() || space.override_revision)) {
            result.detected = true;
            ASSIGN_OR_RETURN(auto change, changed(*live_bytes_, live->page.revision, live->touched,
                                                  live->base, space.override_revision.has_value()));
            if (change) {
                Change& kept = changes.insert_or_assign(id, std::move(*change)).first->second;
                RETURN_IF_ERROR(detail::settle(live->base, kept.commit));
                write::ManifestInput input;
                if (const auto named = names.find(id); named != names.end()) {
                    input.revision = named->second;
                }
                input.dependency = space.override_revision ? space.override_revision
                                                           : space.revision;
                input.first = !space.revision.has_value();
                input.space = id;
                input.live = &live->base;
                input.commit = &kept.commit;
                input.rewritten = &kept.changed;
                input.nodes = &nodes;
                ASSIGN_OR_RETURN(auto at, manifest(input));
                result.content = at;
            }
        }

        if (space.history && !space.history->pending.empty()) {
            History& history = *space.history;
            ASSIGN_OR_RETURN(auto base, write::LiveRevision::create(*history.stored.revision,
                                                    history.stored.depth));
            write::Edits pending;
            for (const auto& [object_id, object] : history.pending) {
                pending.emplace(object_id, object.clone());
            }
            ASSIGN_OR_RETURN(auto prepared, base.prepare(std::move(pending), true));
            ASSIGN_OR_RETURN(auto declared, detail::declarations(prepared, *live_bytes_));
            ASSIGN_OR_RETURN(auto commit, base.commit_as(std::move(declared), base.roots));
            RETURN_IF_ERROR(detail::settle(base, commit));
            Change change;
            for (const auto& [object_id, object] : prepared) change.changed.insert(object_id);
            change.commit = std::move(commit);
            auto& kept =
                histories.insert_or_assign(id, std::pair{std::move(base), std::move(change)})
                    .first->second;
            write::ManifestInput input;
            input.dependency = history.revision;
            input.context = revisions::EXEMPT_CONTEXT;
            input.space = id;
            input.live = &kept.first;
            input.commit = &kept.second.commit;
            input.rewritten = &kept.second.changed;
            input.nodes = &nodes;
            ASSIGN_OR_RETURN(auto at, manifest(input));
            result.history = at;
        }

        for (const auto& [revision, context] : space.identity_pairs) {
            ASSIGN_OR_RETURN(auto label,
                             write::node(store::node_id::REVISION_ROLE_AND_CONTEXT_DECLARATION, {},
                                         write::label_payload(revision, context)));
            nodes.push_back(std::move(label));
            labels.push_back(write::WrittenLabel{id, revision, context});
        }

        if (!nodes.empty()) {
            RETURN_IF_ERROR(appending.close(id, !space.revision.has_value(), nodes));
        }
        results.emplace(id, std::move(result));
    }

    // 5. File data the file does not hold yet, each identity once: a batch may add the same
    // payload twice.
    std::vector<write::Payload> payloads;
    std::set<Guid> writing;
    for (const auto& [guid, bytes] : added_files_) {
        if (std::ranges::binary_search(declared_files_, guid)) continue;
        if (!writing.insert(guid).second) continue;
        payloads.push_back(write::Payload{guid, bytes});
    }
    RETURN_IF_ERROR(appending.payloads(payloads, protection));

    // 6. Log entry and header.
    const std::uint64_t base_length = appending.base_length();
    ASSIGN_OR_RETURN(auto finished, std::move(appending).finish(random));

    if (finished) {
        write::Appended& appended = *finished;
        // 7. Read back.
        std::vector<write::Written> written;
        for (const auto& wrote : writes) {
            written.push_back(write::Written{wrote.input.dependency, wrote.input.live,
                                             wrote.input.commit, wrote.input.context,
                                             wrote.input.role, wrote.input.space,
                                             wrote.manifested.revision});
        }
        // The checker reads the image as `image()` joins it, without the copy of the whole
        // file: the pieces, which carry every sealed patch, behind the current header.
        std::vector<write::BaseChunk> chunks;
        chunks.reserve(pieces_.size() + 1);
        const auto& header = store_state_.header;
        chunks.push_back(write::BaseChunk{0, header});
        for (const auto& [offset, bytes] : pieces_) {
            const std::uint64_t end = offset + bytes.size();
            if (end <= header.size()) continue;
            const std::uint64_t from = std::max<std::uint64_t>(offset, header.size());
            chunks.push_back(write::BaseChunk{from, bytes.subspan(from - offset)});
        }
        write::TransactionCheck check;
        check.base = &store_state_;
        check.state = &appended.state;
        check.transaction = &appended.transaction;
        check.chunks = chunks;
        check.written = written;
        check.labels = labels;
        check.payloads = payloads;
        check.protection = protection;
        check.key_chunk = key_chunk;
        check.spaces = &sealing;
        RETURN_IF_ERROR(write::check_transaction(check));

        // 8. Onto the transaction: the appended bytes become a piece, and each patch is copied
        // into the pieces it lands on, so that the pieces read as the new file.
        const Bytes copy = arena_->copy(appended.transaction.append);
        for (const auto& patch : appended.transaction.patches) {
            apply_patch(patch.offset, patch.bytes);
            patches_.emplace_back(patch.offset, patch.bytes);
        }
        pieces_.emplace_back(base_length, copy);
        store_state_ = appended.state;
        for (const auto& payload : payloads) declared_files_.push_back(payload.guid);
        std::ranges::sort(declared_files_);

        // 9. Each space stands on what it wrote.
        const protected_::Opened* protected_opened = protection_ ? &*protection_ : nullptr;
        for (auto& [id, result] : results) {
            Space& space = spaces_.at(id);
            if (result.frozen.empty() && !result.content && !result.history &&
                space.identity_pairs.empty() && !result.detected) {
                continue;
            }
            space.frozen.clear();
            space.identity_pairs.clear();
            if (result.content && space.live) {
                const Wrote& wrote = writes[*result.content];
                space.revision = wrote.manifested.revision;
                space.sealed_revision = wrote.manifested.revision;
                space.override_revision.reset();
                repoint(space.live->base, wrote.manifested, copy, base_length, protected_opened);
            }
            if (result.history) {
                const Wrote& wrote = writes[*result.history];
                auto& [live, change] = histories.at(id);
                repoint(live, wrote.manifested, copy, base_length, protected_opened);
                History& history = *space.history;
                history.stored = detail::shown(history.stored.revision->store, live);
                history.revision = wrote.manifested.revision;
                history.pending.clear();
                space.sealed_revision = wrote.manifested.revision;
            }
        }
    }

    // 10. The edited views take over the sealed base's tables, or the base's objects where they
    // differ, so the next seal compares against what the file holds.
    for (auto& [id, result] : results) {
        if (!result.detected) continue;
        LiveSpace& live = *spaces_.at(id).live;
        const std::set<ExGuid> taken = std::exchange(live.touched, {});
        write::LiveRevision& page = live.page.revision;
        write::Declarations collected;
        for (const ExGuid& object_id : taken) {
            const auto based = live.base.objects.find(object_id);
            if (based == live.base.objects.end()) continue;
            const auto edited = page.objects.find(object_id);
            if (edited != page.objects.end() && edited->second.jcid == based->second.jcid &&
                edited->second.data == based->second.data) {
                edited->second.global_ids = based->second.global_ids;
                continue;
            }
            if (!live.base.counts.contains(object_id)) continue;
            objects::Object object = based->second;
            object.ref_count = 0;
            collected.emplace_back(object_id, std::move(object));
        }
        if (!collected.empty()) {
            std::set<ExGuid> ids;
            for (const auto& [object_id, object] : collected) ids.insert(object_id);
            ASSIGN_OR_RETURN(auto commit, page.commit_as(std::move(collected), page.roots));
            RETURN_IF_ERROR(live.page.refresh(ids, commit.touched));
            detail::reshow(spaces_.at(id), nullptr);
        }
        page.depth = live.base.depth;
    }

    // 11. Done.
    added_files_.clear();
    reopen_ = false;
    if (!finished) return std::nullopt;
    return std::move((finished)->transaction);
}

void Section::apply_patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Split the pieces at the patch's ends and give the bytes between a patched copy of their own.
    // The pieces lie in file order, and a long session holds many: only those the patch lands on
    // are replaced.
    const std::uint64_t end = offset + bytes.size();
    const auto first = std::ranges::upper_bound(
        pieces_, offset, {}, [](const auto& piece) { return piece.first + piece.second.size(); });
    auto last = first;
    while (last != pieces_.end() && last->first < end) ++last;
    std::vector<std::pair<std::uint64_t, Bytes>> out;
    for (auto at = first; at != last; ++at) {
        const auto& [start, piece] = *at;
        const std::uint64_t stop = start + piece.size();
        const std::uint64_t from = std::max(start, offset);
        const std::uint64_t to = std::min(stop, end);
        if (from > start) out.emplace_back(start, piece.first(from - start));
        std::vector<std::uint8_t> patched(bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(to - offset));
        out.emplace_back(from, arena_->copy(patched));
        if (to < stop) out.emplace_back(to, piece.subspan(to - start));
    }
    const auto at = pieces_.erase(first, last);
    pieces_.insert(at, out.begin(), out.end());
}

bool Section::unsealed() const {
    if (!added_files_.empty()) return true;
    return std::ranges::any_of(spaces_, [](const auto& entry) {
        const Space& space = entry.second;
        return (space.live && !space.live->touched.empty()) || !space.frozen.empty() ||
               !space.identity_pairs.empty() || space.override_revision.has_value() ||
               (space.history && !space.history->pending.empty());
    });
}

std::expected<void, Error> Section::replay(const commit::Transaction& transaction) {
    owned();
    if (reopen_) return fail(EditKind::FailedEditNeedsReopen);
    // Anything unsealed would be dropped with the old section, not only touched objects and
    // added files: a restore's frozen revision, version pairs and history changes too.
    if (unsealed()) return fail(WriteKind::SealBeforeReplay);
    std::vector<std::uint8_t> next = image();
    RETURN_IF_ERROR(transaction.apply(next));
    std::optional<protected_::Key> key;
    if (protection_) key = protection_->key();
    std::vector<std::vector<std::uint8_t>> images;
    images.push_back(std::move(next));
    auto opened = open_with(
        *arena_, std::move(images), key,
        [](const ExGuid&, const revisions::ObjectSpace& space) { return current(space); });
    if (!opened) return std::unexpected(opened.error().to_store());
    opened->owner_ = owner_;
    *this = std::move(*opened);
    return {};
}

}  // namespace onestore::section
