#pragma once

// The object graph of one space's revisions as the reference-count check sees it. Internal to the
// read side.
//
// `checked_walk` is the check itself, over one revision: it walks from the roots, peels the
// graph for cycles and compares every stored count, reporting the first fault as the check is
// specified to. `Graph` keeps the outcome of that walk for the revision it was last brought to
// and brings it to another revision of the same tree by the changes alone: a reference count
// per slot over the members (what the roots reach), members added and removed as counts rise
// from and fall to nothing, and for the cycle check a level per member that rises along every
// reference. Whenever a change leaves it unsure (a reference it cannot order, a blob it cannot
// read, a root that is not declared) it takes the checked walk instead, which also finds the
// fault to report.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "onestore/objects/flat_index.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/objects/replay.hpp"
#include "onestore/store/error.hpp"

namespace onestore::revisions {

// The object references of stored blobs, each read once, as slots of the space. A blob is a
// declaring node read under one table: overrides of its count share it.
class Blobs {
  public:
    struct Read {
        std::uint32_t first = 0;  // targets in the pool
        std::uint32_t count = 0;
        // The whole references, only when some leave the space or name a context.
        std::shared_ptr<const objects::ObjectReferences> outward;
        std::optional<store::Error> error;
    };

    explicit Blobs(objects::Declarations& declared) : declared_(declared) {}

    // The number of the blob of declaration `number`; equal numbers read alike.
    std::uint32_t of(std::uint32_t number);
    // The blob read; the first time it is read from the image.
    const Read& read(std::uint32_t blob);
    std::span<const std::uint32_t> targets(const Read& read) const {
        return std::span<const std::uint32_t>(pool_).subspan(read.first, read.count);
    }
    const objects::Declarations& declarations() const { return declared_; }

  private:
    objects::Declarations& declared_;
    objects::FlatIndex<std::uint64_t, objects::WordHash> keys_;
    std::vector<std::uint32_t> first_of_;  // per blob, the declaration it was first met in
    std::vector<std::optional<Read>> reads_;
    std::vector<std::uint32_t> pool_;
    // Per declaration, 1 + its blob number; 0 before it is asked for.
    std::vector<std::uint32_t> by_declaration_;
};

// The slot of every root, in role order.
using RootSlots = std::vector<std::uint32_t>;

// What the checked walk found: the members in an order in which every reference goes forward.
struct Checked {
    std::vector<std::uint32_t> order;
};

// The check of one revision: `entries` by slot, its roots as slots.
std::expected<Checked, store::Error> checked_walk(const objects::ReplayState& state,
                                                  const RootSlots& roots, Blobs& blobs,
                                                  std::size_t slots);

class Graph {
  public:
    // The arrays it keeps in an undo log, after those of the replay state.
    static constexpr std::uint32_t RAW = 2;
    static constexpr std::uint32_t COUNTED = 3;
    static constexpr std::uint32_t LEVEL = 4;
    static constexpr std::uint32_t BAD = 5;

    // What is not kept in arrays; saved and restored around a step.
    struct Scalars {
        std::uint32_t mismatches = 0;
        bool poisoned = false;
    };

    Graph(objects::Declarations& declared, Blobs& blobs, objects::UndoLog& log)
        : declared_(declared), blobs_(blobs), log_(log) {}

    // A slot whose declaration changed, with the declaration it had before.
    struct Changed {
        std::uint32_t slot;
        std::uint32_t before;
    };
    // Brings the graph from the revision it was last brought to (roots `before`) to the one
    // `state` holds, `changed` naming every slot whose declaration differs; the check's outcome
    // for that revision.
    std::expected<void, store::Error> update(const objects::ReplayState& state,
                                             const RootSlots& before, const RootSlots& roots,
                                             std::span<const Changed> changed);

    bool member(std::uint32_t slot) const { return slot < counted_.size() && counted_[slot] != 0; }
    // The declaration whose references a member counts.
    std::uint32_t counted(std::uint32_t slot) const { return counted_[slot]; }
    // Calls `visit(slot, references)` for every member whose references leave the space or name
    // a context.
    template <typename Visit>
    void each_outward(Visit&& visit) {
        for (const auto slot : outward_) {
            if (!member(slot)) continue;
            const auto& read = blobs_.read(blobs_.of(counted_[slot]));
            if (read.outward) visit(slot, read.outward);
        }
    }

    Scalars scalars() const { return scalars_; }
    void restore(Scalars scalars) { scalars_ = scalars; }
    // Takes back one change from the undo log.
    void restore(const objects::UndoLog::Entry& entry);

  private:
    struct Unsure {};
    using Step = std::expected<void, Unsure>;

    void grow(std::size_t slots);
    void set(std::vector<std::uint32_t>& array, std::uint32_t which, std::uint32_t slot,
             std::uint32_t value);
    void set_level(std::uint32_t slot, double value);
    std::uint32_t root_count(std::uint32_t slot) const;
    void touch(std::uint32_t slot);
    void note_outward(std::uint32_t slot);

    Step incremental(const objects::ReplayState& state, const RootSlots& before,
                     std::span<const Changed> changed);
    Step expand(const objects::ReplayState& state, std::uint32_t slot);
    Step add_references(const objects::ReplayState& state, std::uint32_t declaration);
    void remove_references(std::uint32_t declaration);
    Step order_new_members();
    void recount();
    // The checked walk, and the graph rebuilt from it when it passes.
    std::expected<void, store::Error> rebuild(const objects::ReplayState& state);

    objects::Declarations& declared_;
    Blobs& blobs_;
    objects::UndoLog& log_;
    Scalars scalars_;

    // Per slot: references from members; the declaration a member counts (0 for no member);
    // the member's level; whether its stored count differs.
    std::vector<std::uint32_t> raw_;
    std::vector<std::uint32_t> counted_;
    std::vector<double> level_;
    std::vector<std::uint32_t> bad_;
    // Every slot that was ever a member with references out of the space (kept through undoing:
    // `each_outward` looks at the members among them).
    std::vector<std::uint32_t> outward_;
    std::vector<bool> is_outward_;

    // The update under way.
    const RootSlots* roots_ = nullptr;
    std::vector<std::uint32_t> stamp_;
    std::uint32_t clock_ = 0;
    std::vector<std::uint32_t> touched_;
    std::vector<std::uint32_t> queue_;
    std::vector<std::uint32_t> added_;  // members added, in the order they were
    std::vector<std::pair<std::uint32_t, std::uint32_t>> redeclared_;  // (slot, old declaration)
};

}  // namespace onestore::revisions
