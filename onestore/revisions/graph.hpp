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

#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "onestore/objects/flat_index.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/objects/replay.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::revisions {

// The object references of stored blobs, each read once, as slots of the space. A blob is what
// a declaring node holds, numbered by the first declaration it made: overrides of its count
// share it.
class Blobs {
  public:
    Blobs() = default;
    explicit Blobs(objects::Declarations& declared) { attach(declared); }
    // Starts over on the declarations of another space, keeping what was allocated.
    void attach(objects::Declarations& declared);

    // The blob of declaration `number`.
    std::uint32_t of(std::uint32_t number) const { return declared_->origin(number); }
    // The slots a blob references, read the first time it is asked for; valid until the next
    // blob is read. Empty for a blob that cannot be read.
    std::span<const std::uint32_t> targets(std::uint32_t blob) {
        const Span& span = read(blob);
        return std::span<const std::uint32_t>(pool_).subspan(span.first, span.count);
    }
    // All that is known of a blob at once: what it references (as `targets`), why it cannot be
    // read or null, whether it leads out of the space.
    struct Known {
        std::span<const std::uint32_t> targets;
        const store::Error* error;
        bool outward;
    };
    Known known(std::uint32_t blob) {
        const Span& span = read(blob);
        return Known{std::span<const std::uint32_t>(pool_).subspan(span.first, span.count),
                     (span.flags & FAILED) == 0 ? nullptr : &errors_.at(blob),
                     (span.flags & OUTWARD) != 0};
    }
    // Why a blob cannot be read, or null.
    const store::Error* error(std::uint32_t blob) {
        return (read(blob).flags & FAILED) == 0 ? nullptr : &errors_.at(blob);
    }
    // A blob's whole references when some leave the space or name a context, or null.
    std::shared_ptr<const objects::ObjectReferences> outward(std::uint32_t blob);
    // Whether `outward(blob)` is not null.
    bool leads_out(std::uint32_t blob) { return (read(blob).flags & OUTWARD) != 0; }

    const objects::Declarations& declarations() const { return *declared_; }

  private:
    static constexpr std::uint32_t READ = 1;
    static constexpr std::uint32_t OUTWARD = 2;
    static constexpr std::uint32_t FAILED = 4;
    struct Span {
        std::uint32_t first = 0;  // targets in the pool
        std::uint32_t count = 0;
        std::uint32_t flags = 0;
    };
    const Span& read(std::uint32_t blob) {
        if (blob > spans_.size()) spans_.resize(declared_->size());
        const Span& span = spans_[blob - 1];
        return (span.flags & READ) != 0 ? span : read_new(blob);
    }
    const Span& read_new(std::uint32_t blob);

    objects::Declarations* declared_ = nullptr;
    // Per declaration number, what its blob references (only origins are read).
    std::vector<Span> spans_;
    std::vector<std::uint32_t> pool_;
    std::unordered_map<std::uint32_t, std::shared_ptr<const objects::ObjectReferences>> outward_;
    std::unordered_map<std::uint32_t, store::Error> errors_;
};

// The slot of every root, in role order.
using RootSlots = std::vector<std::uint32_t>;

// The check of one revision, its state by slot and its roots as slots. Its scratch is kept
// from one walk to the next.
class CheckedWalk {
  public:
    [[nodiscard]] std::expected<void, store::Error> run(const objects::ReplayState& state,
                                                        const RootSlots& roots, Blobs& blobs);
    // After a walk that passed: what the roots reach, in an order in which every reference goes
    // forward.
    const std::vector<std::uint32_t>& order() const { return order_; }
    // After a walk that passed: (slot, blob) of what the roots reach whose references leave the
    // space or name a context.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& outward() const { return outward_; }

  private:
    static constexpr std::uint8_t UNSEEN = 0;
    static constexpr std::uint8_t OPEN = 1;
    static constexpr std::uint8_t CLOSED = 2;
    // An object found whose references are still being followed, the next from `next - 1` down.
    struct Frame {
        std::uint32_t slot;
        std::uint32_t blob;
        std::uint32_t next;
    };
    // Per slot: the references counted into it (the roots' included); whether it was found and
    // whether all it reaches was.
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint8_t> visited_;
    // Every slot whose count the last walk set.
    std::vector<std::uint32_t> counted_;
    std::vector<Frame> frames_;
    std::vector<std::uint32_t> order_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outward_;
};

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

    // Over the declarations `blobs` is attached to.
    Graph(Blobs& blobs, objects::UndoLog& log, CheckedWalk& walk)
        : blobs_(blobs), log_(log), walk_(walk) {}
    // Starts over on another space. Its arrays are as new once every change it logged has been
    // taken back.
    void reset();
    // Makes the arrays as new over the first `slots` slots (all that a space used), without
    // taking back what was logged; the log is then forgotten.
    void clear(std::size_t slots);

    // A slot whose declaration changed, with the declaration it had before.
    struct Changed {
        std::uint32_t slot;
        std::uint32_t before;
    };
    // Brings the graph from the revision it was last brought to (roots `before`) to the one
    // `state` holds, `changed` naming every slot whose declaration differs; the check's outcome
    // for that revision. `empty`: it was brought to no revision yet, or taken back to none.
    [[nodiscard]] std::expected<void, store::Error> update(const objects::ReplayState& state,
                                                           const RootSlots& before,
                                                           const RootSlots& roots,
                                                           std::span<const Changed> changed,
                                                           bool empty);

    bool member(std::uint32_t slot) const { return slot < counted_.size() && counted_[slot] != 0; }
    // Calls `visit(slot, was)` for every slot the last update may have made a member or not, once
    // each, `was` saying whether it was a member before: the members it added or removed are
    // among them.
    template <typename Visit>
    void each_member_change(Visit&& visit) const {
        if (built_from_empty_) {
            for (const auto slot : walk_.order()) visit(slot, false);
            return;
        }
        for (const auto slot : touched_) visit(slot, was_member_[slot] != 0);
    }
    // The declaration whose references a member counts.
    std::uint32_t counted(std::uint32_t slot) const { return counted_[slot]; }
    // Calls `visit(slot, references)` for every member whose references leave the space or name
    // a context.
    template <typename Visit>
    void each_outward(Visit&& visit) {
        for (const auto slot : outward_) {
            if (!member(slot)) continue;
            const std::uint32_t blob = blobs_.of(counted_[slot]);
            if (blobs_.leads_out(blob)) visit(slot, blobs_.outward(blob));
        }
    }

    Scalars scalars() const { return scalars_; }
    void restore(Scalars scalars) { scalars_ = scalars; }
    // Takes back one change from the undo log.
    void restore(const objects::UndoLog::Entry& entry) {
        switch (entry.array) {
            case RAW:
                raw_[entry.index] = static_cast<std::uint32_t>(entry.old);
                break;
            case COUNTED:
                counted_[entry.index] = static_cast<std::uint32_t>(entry.old);
                break;
            case LEVEL:
                level_[entry.index] = std::bit_cast<double>(entry.old);
                break;
            case BAD:
                bad_[entry.index] = static_cast<std::uint32_t>(entry.old);
                break;
            default:
                quillmere_invariant(false, "a graph change names one of the graph's arrays");
        }
    }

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
    void keep_outward(std::uint32_t slot);

    [[nodiscard]] Step incremental(const objects::ReplayState& state, const RootSlots& before,
                                   std::span<const Changed> changed);
    [[nodiscard]] Step expand(const objects::ReplayState& state, std::uint32_t slot);
    [[nodiscard]] Step add_references(const objects::ReplayState& state, std::uint32_t declaration);
    void remove_references(std::uint32_t declaration);
    [[nodiscard]] Step order_new_members();
    // Orders `fresh_`: the members added, then from `moved` on kept members whose level must rise.
    [[nodiscard]] Step order_fresh(std::size_t moved);
    void recount();
    // The checked walk, and the graph rebuilt from it when it passes.
    [[nodiscard]] std::expected<void, store::Error> rebuild(const objects::ReplayState& state,
                                                            bool empty);

    const objects::Declarations& declared() const { return blobs_.declarations(); }

    Blobs& blobs_;
    objects::UndoLog& log_;
    CheckedWalk& walk_;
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

    // The update under way: per slot, the update that last touched it and whether it was a
    // member then; the slots it touched, but for a build from no revision (all it made members
    // are the walk's).
    const RootSlots* roots_ = nullptr;
    std::vector<std::uint32_t> stamp_;
    std::vector<std::uint8_t> was_member_;
    std::uint32_t clock_ = 0;
    std::vector<std::uint32_t> touched_;
    bool built_from_empty_ = false;
    std::vector<std::uint32_t> queue_;
    std::vector<std::uint32_t> added_;  // members added, in the order they were
    std::vector<std::pair<std::uint32_t, std::uint32_t>> redeclared_;  // (slot, old declaration)

    // Scratch of `order_new_members`, per member to order (added or lifted): its slot; its
    // references to other members to order, [edge_end_[i - 1], edge_end_[i]) of `edges_`; the
    // bounds of its level; the references into it not yet ordered; the longest path of members
    // to order below it. Per slot, 1 + the member's place among them, 0 for other slots. The
    // kept members still to lift.
    std::vector<std::uint32_t> fresh_;
    std::vector<std::uint32_t> fresh_at_;
    std::vector<std::uint32_t> edges_;
    std::vector<std::uint32_t> edge_end_;
    std::vector<double> low_;
    std::vector<double> cap_;
    std::vector<std::uint32_t> into_;
    std::vector<std::uint32_t> depth_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> ready_;
    std::vector<std::uint32_t> lifting_;
};

}  // namespace onestore::revisions
