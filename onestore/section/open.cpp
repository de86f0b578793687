// Opening a section: every image is parsed and validated down to its current revisions and the
// references between its object spaces; then the revision the selector picks for each space is
// kept in its stored form, and every file-data object is read once into the file table.
//
// What an open leaves, for every later operation to rely on:
//  1. every space in `spaces_` had the revision its selector chose, resolved and, in a protected
//     section, with its property sets decrypted; the one exception is the root space of a file
//     never given a revision, held with no revision, no roots and no objects;
//  2. every current revision of every image resolves, its reference counts agree with its graph,
//     its space references lead to current revisions without a cycle;
//  3. the file table is sorted by identity; each entry holds its payload or its own error;
//  4. `pieces_` is exactly the first image, at offset 0.

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/live.hpp"

namespace onestore::section {

namespace {

using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::ModelKind;
using store::WriteKind;

constexpr std::uint32_t CURRENT_ROLE = 1;

[[nodiscard]] std::unexpected<protected_::Error> invalid(const Error& error) {
    return std::unexpected(protected_::Error::invalid(error));
}

[[nodiscard]] std::unexpected<protected_::Error> invalid(ErrorKind kind, std::uint64_t offset = 0) {
    return invalid(Error{kind, offset});
}

bool holds_encrypted(const objects::ResolvedRevision& revision) {
    return std::ranges::any_of(revision.objects, [](const auto& entry) {
        return std::holds_alternative<objects::Encrypted>(entry.second.data);
    });
}

// One image being opened: its store, index and, when a key opens it, its protection.
struct Opening {
    revisions::RevisionIndex index;
    const std::optional<protected_::Opened>& protection;
    Arena& arena;

    // A revision in the section's stored form: the index's shared resolution, or a copy of it
    // with every encrypted property set decrypted when the protection is open.
    [[nodiscard]] std::expected<std::shared_ptr<const objects::ResolvedRevision>, Error> stored(
        const ExGuid& space, const ExGuid& revision) const {
        ASSIGN_OR_RETURN(auto resolved, index.resolved(space, revision));
        if (!protection || !holds_encrypted(*resolved)) return resolved;
        auto clear = std::make_shared<objects::ResolvedRevision>(*resolved);
        for (auto& [id, object] : clear->objects) {
            const auto* encrypted = std::get_if<objects::Encrypted>(&object.data);
            if (encrypted == nullptr) continue;
            ASSIGN_OR_RETURN(auto plain, protection->property(arena.secrets(), encrypted->bytes));
            object.data = objects::Properties{plain};
        }
        return clear;
    }

    // Every current revision resolves with sound reference counts, and the object spaces it
    // references have current revisions, exclude it and form no cycle.
    [[nodiscard]] std::expected<void, Error> validate() const {
        // Stored as it is read, every revision is proved by the index on the outward references
        // its replays gathered; only decrypted property sets need their references read here.
        if (!protection) return index.validate_current();
        using Node = std::pair<ExGuid, ExGuid>;
        std::map<Node, std::set<Node>> edges;
        std::map<Node, std::size_t> in_degree;
        for (const auto& [space_id, space] : index.spaces()) {
            std::set<ExGuid> current_revisions;
            for (const auto& [label, revision] : space.labels) current_revisions.insert(revision);
            for (const auto& revision_id : current_revisions) {
                ASSIGN_OR_RETURN(auto revision, stored(space_id, revision_id));
                // The index's own resolution shares its counts and references with a later
                // document read of the same image; a decrypted copy is counted on its own.
                const bool shared =
                    revision.get() == index.resolved(space_id, revision_id).value().get();
                std::shared_ptr<const std::set<ExGuid>> reached;
                if (shared) {
                    ASSIGN_OR_RETURN(auto counted, index.reachable(space_id, revision_id));
                    reached = std::move(counted);
                } else {
                    ASSIGN_OR_RETURN(auto counted, (revision)->reachable());
                    reached = std::make_shared<const std::set<ExGuid>>(std::move(counted));
                }

                std::set<Node> targets;
                for (const auto& object_id : *reached) {
                    const auto object = (revision)->objects.find(object_id);
                    quillmere_invariant(object != (revision)->objects.end(),
                                        "a reachable object is declared in its revision");
                    std::shared_ptr<const objects::ObjectReferences> references;
                    if (shared) {
                        ASSIGN_OR_RETURN(auto read, index.references(object->second));
                        references = std::move(read);
                    } else {
                        ASSIGN_OR_RETURN(auto read, object->second.references());
                        references =
                            std::make_shared<const objects::ObjectReferences>(std::move(read));
                    }
                    for (const auto& other : references->spaces) {
                        if (other == space_id) {
                            return std::unexpected(Error{FormatKind::OwnSpaceReference, 0});
                        }
                        ASSIGN_OR_RETURN(auto active, index.active(other));
                        targets.emplace(other, active);
                    }
                    for (const auto& context : references->contexts) {
                        if (space.labels.contains(revisions::LabelKey{context, CURRENT_ROLE})) {
                            continue;
                        }
                        if (context != revisions::EXEMPT_CONTEXT) {
                            return std::unexpected(Error{FormatKind::ContextWithoutRevision, 0});
                        }
                    }
                }
                const Node node{space_id, revision_id};
                for (const auto& target : targets) ++in_degree[target];
                in_degree.try_emplace(node, 0);
                edges[node] = std::move(targets);
            }
        }

        // Peel off the nodes nothing points to; whatever is left lies on a cycle.
        std::vector<Node> ready;
        for (const auto& [node, degree] : in_degree) {
            if (degree == 0) ready.push_back(node);
        }
        std::size_t taken = 0;
        while (!ready.empty()) {
            const Node node = ready.back();
            ready.pop_back();
            ++taken;
            for (const auto& target : edges[node]) {
                if (--in_degree[target] == 0) ready.push_back(target);
            }
        }
        if (taken < in_degree.size()) return std::unexpected(Error{FormatKind::SpaceCycle, 0});
        return {};
    }
};

using FileEntries = std::vector<document::FileSource::Entry>;

// Step 10 of an open: every file-data object the image declares that no earlier image gave, its
// payload decrypted once when the protection is open.
[[nodiscard]] std::expected<void, Error> gather_files(
    const store::Store& store, const std::optional<protected_::Opened>& protection, Arena& arena,
    const std::set<Guid>& earlier, FileEntries& entries) {
    ASSIGN_OR_RETURN(auto declared, store.file_data_objects());
    for (auto& [identity, payload] : declared) {
        // A declaration that names no data cannot be read by anyone: the file is damaged.
        if (!payload && payload.error().kind == FormatKind::FileDataLacksReference) {
            return std::unexpected(payload.error());
        }
        if (earlier.contains(identity)) continue;
        if (payload && protection) payload = protection->file(arena.secrets(), *payload);
        entries.emplace_back(identity, std::move(payload));
    }
    return {};
}

}  // namespace

store::Image Arena::keep(std::vector<std::uint8_t> image) {
    auto kept = store::make_image(std::move(image));
    images_.push_back(kept);
    return kept;
}

std::optional<ExGuid> current(const revisions::ObjectSpace& space) {
    const auto label =
        space.labels.find(revisions::LabelKey{revisions::DEFAULT_CONTEXT, CURRENT_ROLE});
    if (label == space.labels.end()) return std::nullopt;
    return label->second;
}

std::expected<Section, store::Error> Section::open(Arena& arena, std::vector<std::uint8_t> image) {
    std::vector<std::vector<std::uint8_t>> images;
    images.push_back(std::move(image));
    auto opened = open_with(
        arena, std::move(images), std::nullopt,
        [](const ExGuid&, const revisions::ObjectSpace& space) { return current(space); });
    if (!opened) return std::unexpected(opened.error().to_store());
    return std::move(*opened);
}

std::expected<Section, protected_::Error> Section::unlock(Arena& arena,
                                                          std::vector<std::uint8_t> image,
                                                          const protected_::Key& key) {
    std::vector<std::vector<std::uint8_t>> images;
    images.push_back(std::move(image));
    return open_with(
        arena, std::move(images), key,
        [](const ExGuid&, const revisions::ObjectSpace& space) { return current(space); });
}

std::expected<Section, protected_::Error> Section::open_with(
    Arena& arena, std::vector<std::vector<std::uint8_t>> images,
    const std::optional<protected_::Key>& key, const Selector& selector) {
    if (images.empty()) return invalid(ModelKind::ChooseASectionFile);

    Section section;
    section.arena_ = &arena;
    FileEntries entries;
    std::set<Guid> from_earlier;
    bool first = true;
    for (auto& bytes : images) {
        const store::Image image = arena.keep(std::move(bytes));
        auto store = store::Store::parse(image);
        if (!store) return invalid(store.error());
        if (!store->mismatches().empty()) {
            return invalid(WriteKind::ChecksumDamage, store->mismatches().front());
        }
        if (store->header().kind == store::FileKind::TableOfContents) {
            return invalid(ModelKind::ChooseASectionFile);
        }
        auto index = revisions::RevisionIndex::parse(*store);
        if (!index) return invalid(index.error());
        if (key && !section.protection_) {
            ASSIGN_OR_RETURN(auto protection, protected_::Opened::create(*store, *key));
            section.protection_.emplace(std::move(protection));
        }

        const Opening opening{std::move(*index), section.protection_, arena};
        if (auto valid = opening.validate(); !valid) return invalid(valid.error());

        // A file created but never given a revision holds its root space alone, empty: an empty
        // section, whose first edit gives that space its first revision.
        if (opening.index.unwritten() && !section.spaces_.contains(opening.index.root())) {
            Space empty;
            empty.state = Stored{0, std::make_shared<const objects::ResolvedRevision>(
                                        objects::ResolvedRevision{*store, {}, {}})};
            section.spaces_.emplace(opening.index.root(), std::move(empty));
        }
        for (const auto& [space_id, space] : opening.index.spaces()) {
            const auto chosen = selector(space_id, space);
            if (!chosen || section.spaces_.contains(space_id)) continue;
            auto revision = opening.stored(space_id, *chosen);
            if (!revision) return invalid(revision.error());
            Space shown;
            shown.state = Stored{write::chain_depth(opening.index.spaces(), space_id, *chosen),
                                 std::move(*revision)};
            shown.revision = *chosen;
            const auto history =
                space.labels.find(revisions::LabelKey{revisions::EXEMPT_CONTEXT, CURRENT_ROLE});
            if (history != space.labels.end()) {
                auto versions = opening.stored(space_id, history->second);
                if (!versions) return invalid(versions.error());
                shown.history = History{
                    Stored{write::chain_depth(opening.index.spaces(), space_id, history->second),
                           std::move(*versions)},
                    history->second,
                    {}};
            }
            section.spaces_.emplace(space_id, std::move(shown));
        }

        const std::size_t before = entries.size();
        if (auto gathered = gather_files(*store, section.protection_, arena, from_earlier, entries);
            !gathered) {
            return invalid(gathered.error());
        }
        for (std::size_t i = before; i < entries.size(); ++i) from_earlier.insert(entries[i].first);

        if (first) {
            auto state = store->state();
            if (!state) return invalid(state.error());
            section.store_state_ = std::move(*state);
            section.pieces_.emplace_back(0, store->bytes());
            section.root_ = opening.index.root();
            first = false;
        }
    }

    section.file_data_ = std::make_shared<const document::FileSource>(std::move(entries));
    for (const auto& [identity, result] : section.file_data_->entries()) {
        if (section.declared_files_.empty() || section.declared_files_.back() != identity) {
            section.declared_files_.push_back(identity);
        }
    }
    return section;
}

std::expected<Section, store::Error> Section::open_at(Arena& arena,
                                                      std::vector<std::vector<std::uint8_t>> images,
                                                      const EarlierState& state) {
    auto opened = open_with(arena, std::move(images), std::nullopt,
                            [&state](const ExGuid& space_id,
                                     const revisions::ObjectSpace& space) -> std::optional<ExGuid> {
                                const auto named = state.find(space_id);
                                if (named == state.end()) return std::nullopt;
                                if (!space.revisions.contains(named->second)) return std::nullopt;
                                return named->second;
                            });
    if (!opened) return std::unexpected(opened.error().to_store());
    if (!opened->spaces_.contains(opened->root_)) {
        return std::unexpected(Error{ModelKind::EarlierStateNamesNoRoot, 0});
    }
    return std::move(*opened);
}

Files Section::files() const {
    owned();
    return document::FileSource::share(file_data_);
}

std::vector<std::uint8_t> Section::image() const {
    owned();
    std::vector<std::uint8_t> out;
    for (const auto& [offset, bytes] : pieces_) {
        quillmere_invariant(offset == out.size(), "the image pieces are consecutive");
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (const auto& [offset, bytes] : patches_) {
        quillmere_invariant(offset <= out.size() && bytes.size() <= out.size() - offset,
                            "a sealed patch lies inside the image");
        std::ranges::copy(bytes, out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    const auto& header = store_state_.header;
    quillmere_invariant(out.size() >= header.size(), "a section image holds its header");
    std::ranges::copy(header, out.begin());
    return out;
}

// One comparison per call: cheap enough to keep in every build.
void Section::owned() const {
    quillmere_invariant(owner_ == std::this_thread::get_id(),
                        "a section is used only by the thread that owns it");
}

}  // namespace onestore::section
