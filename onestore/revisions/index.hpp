#pragma once

// The revision index of a store: every object space with its revisions, their roles and contexts,
// and the revision each context shows.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::revisions {

// The default context: the zero ExGuid.
inline constexpr ExGuid DEFAULT_CONTEXT{};

// A context that may be referenced without any revision behind it:
// {7111497F-1B6B-4209-9491-C98B04CF4C5A},1.
inline constexpr ExGuid EXEMPT_CONTEXT{Guid{0x7F, 0x49, 0x11, 0x71, 0x6B, 0x1B, 0x09, 0x42, 0x94,
                                            0x91, 0xC9, 0x8B, 0x04, 0xCF, 0x4C, 0x5A},
                                       1};

// One revision manifest.
struct Revision {
    std::optional<ExGuid> dependency;
    // The nodes strictly between the manifest's start and end nodes, in list order.
    store::NodeSpan nodes;
    bool encrypted = false;
};

// (context, role)
using LabelKey = std::pair<ExGuid, std::uint32_t>;

struct ObjectSpace {
    std::map<ExGuid, Revision> revisions;
    // Which revision carries a role in a context.
    std::map<LabelKey, ExGuid> labels;
};

// What one read of an index has resolved, shared by every copy of the index.
struct ResolveCache;
struct Walk;

// The object spaces of a store with their revision manifests and labels. It keeps the store, so
// everything it hands out stays valid while it lives.
class RevisionIndex {
  public:
    // References of objects that leave their space or name a context (of those, only the spaces
    // and contexts are kept).
    using Outward = std::vector<std::shared_ptr<const objects::ObjectReferences>>;

    [[nodiscard]] static std::expected<RevisionIndex, store::Error> parse(
        const store::Store& store);

    const store::Store& store() const { return store_; }
    const std::map<ExGuid, ObjectSpace>& spaces() const { return spaces_; }
    const ExGuid& root() const { return root_; }
    // The file was created but never given a revision: its root space, empty, is all it holds (a
    // section without pages, a table of contents without entries).
    bool unwritten() const;

    // Replays one revision of one object space, with its dependency chain.
    [[nodiscard]] std::expected<objects::ResolvedRevision, store::Error> resolve(
        const ExGuid& space, const ExGuid& revision) const;
    // The same, resolved once per index and shared: a labelled revision comes from the one replay
    // of its space's labelled revisions.
    [[nodiscard]] std::expected<std::shared_ptr<const objects::ResolvedRevision>, store::Error>
    resolved(const ExGuid& space, const ExGuid& revision) const;
    // `Object::references` of an object of this index's store, read once per stored blob.
    [[nodiscard]] std::expected<std::shared_ptr<const objects::ObjectReferences>, store::Error>
    references(const objects::Object& object) const;
    // `ResolvedRevision::reachable` of `resolved(space, revision)`, computed once per index.
    // Counts on dense indices, each object's references read through `references`.
    [[nodiscard]] std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error> reachable(
        const ExGuid& space, const ExGuid& revision) const;
    // The checked walk of `resolved(space, revision)` (what `check_counts` proves, with what the
    // roots reach). A labelled revision's is put together from its check on each call and kept
    // by its holders alone; another's is made once per index.
    [[nodiscard]] std::expected<std::shared_ptr<const Walk>, store::Error> walk(
        const ExGuid& space, const ExGuid& revision) const;
    // The check `reachable` makes, without building its set.
    [[nodiscard]] std::expected<void, store::Error> check_counts(const ExGuid& space,
                                                                 const ExGuid& revision) const;

    // Drops what walks of `space` were put together from and the objects they made, unless a
    // walk of it is still held: a reader done with a space calls it. All is made again when
    // asked for.
    void forget_walks(const ExGuid& space) const;

    // The revision that carries role 1 in the default context of a space.
    [[nodiscard]] std::expected<ExGuid, store::Error> active(const ExGuid& space) const;

    // Proves the current state of the whole file: every labelled revision resolves with sound
    // reference counts, and references between object spaces lead to current revisions, acyclic.
    [[nodiscard]] std::expected<void, store::Error> validate_current() const;

  private:
    explicit RevisionIndex(store::Store store);
    // Replays and checks every labelled revision of a space once, along their tree.
    void replay_space(const ExGuid& space) const;
    // The outcome of the check of a labelled revision: the references of what its roots reach
    // that leave the space or name a context, in ID order. Null for a revision without label.
    [[nodiscard]] std::expected<std::optional<std::span<const Outward::value_type>>, store::Error>
    checked(const ExGuid& space, const ExGuid& revision) const;
    // Keeps the replays' scratch from one space to the next until as many releases.
    void hold_scratch(bool hold) const;

    store::Store store_;
    std::shared_ptr<ResolveCache> cache_;
    std::map<ExGuid, ObjectSpace> spaces_;
    ExGuid root_;
};

}  // namespace onestore::revisions
