// What an index resolves and checks, each thing once.
//
// The labelled revisions of a space are replayed in one pass over their tree of revisions (each
// revision builds on the one it depends on), with one replay state that is taken forward through
// a revision and back again through an undo log, so that nothing is copied where the tree
// branches. At each labelled revision the object graph is brought up to date by what changed
// since the labelled revision before it on the way (`Graph`), and the check's outcome is kept.
// What a labelled revision holds is kept as changes too: the declarations its replay made and
// the members its walk added or removed; a revision's whole state is put together from them
// along its chain only when it is asked for (`walk`, `resolved`).

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/objects/replay.hpp"
#include "onestore/revisions/graph.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/revisions/walk.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {

namespace {

using store::Error;
using store::FormatKind;

using store::fail;

// (object space, revision)
using SpaceRevision = std::pair<ExGuid, ExGuid>;

constexpr std::uint32_t NO_STEP = 0xFFFFFFFFu;

// The undo log's array of the members found by walks alone, after those of the graph.
constexpr std::uint32_t MEMBERS = Graph::BAD + 1;
// A space with fewer labelled revisions than this has each checked by a walk of its own: the
// graph's bookkeeping costs about as much as a walk where few revisions share it.
constexpr std::size_t GRAPH_FROM = 8;

// One revision of a space's tree of labelled revisions and of the chains they depend on.
struct Step {
    const Revision* revision = nullptr;
    std::uint32_t parent = NO_STEP;
    // The declarations its replay made, [first, end).
    std::uint32_t first_declaration = 1;
    std::uint32_t end_declaration = 1;
    // Labelled revisions, [first, end) of the space's lists: the members its walk added or
    // removed, where it refers out of the space, its roots.
    std::uint32_t first_change = 0;
    std::uint32_t end_change = 0;
    std::uint32_t first_outward = 0;
    std::uint32_t end_outward = 0;
    std::uint32_t first_root = 0;
    std::uint32_t end_root = 0;
    bool labelled = false;
    // Whether its chain replayed: its state can be put together.
    bool replayed = false;
    // Whether its replay or check failed; the space keeps why.
    bool failed = false;
};

using Roots = std::vector<std::pair<std::uint32_t, ExGuid>>;

}  // namespace

struct ResolveCache {
    // A stored blob read under one ID table.
    struct Blob {
        std::size_t kind;
        const void* data;
        std::size_t size;
        const void* table;
        friend bool operator==(const Blob&, const Blob&) = default;
    };
    struct BlobHash {
        std::size_t operator()(const Blob& b) const noexcept {
            const auto mix = [](std::uint64_t h, std::uint64_t v) {
                h ^= v * 0x9E3779B97F4A7C15ull;
                return (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
            };
            std::uint64_t h = mix(b.kind, reinterpret_cast<std::uintptr_t>(b.data));
            h = mix(h, b.size);
            return static_cast<std::size_t>(mix(h, reinterpret_cast<std::uintptr_t>(b.table)));
        }
    };
    static Blob blob_of(const objects::Object& object) {
        const auto bytes = objects::stored_bytes(object.data);
        return Blob{object.data.index(), bytes.data(), bytes.size(), object.global_ids.get()};
    }
    using References =
        std::expected<std::shared_ptr<const objects::ObjectReferences>, store::Error>;
    using Walked = std::expected<std::shared_ptr<const Walk>, store::Error>;

    // One object space: its labelled revisions replayed and checked.
    struct Space {
        bool replayed = false;
        std::shared_ptr<objects::Declarations> declared;
        std::vector<Step> steps;
        // The step of each labelled revision, and the labelled revisions whose chain is broken.
        std::map<ExGuid, std::uint32_t> labelled;
        std::map<ExGuid, Error> unreplayed;
        // Per step, the members its walk added (slot << 1 | 1) or removed (slot << 1).
        std::vector<std::uint32_t> changes;
        std::vector<std::shared_ptr<const objects::ObjectReferences>> outward;
        Roots roots;
        std::map<std::uint32_t, Error> failures;
        // The slots in ID order, and the place of each slot in it; slots given after the last
        // ranking are not in them.
        std::vector<std::uint32_t> by_rank;
        std::vector<std::uint32_t> rank_of;
        // Per declaration number, what its slot held before it.
        std::vector<std::uint32_t> before;

        // The state of one replayed step, taken from one step to the next along the tree by
        // the changes between them: the declaration of every slot, and members and declared
        // slots as bits, members by rank once the slots are ranked (by slot before).
        struct Cursor {
            std::uint32_t step = NO_STEP;
            std::vector<std::uint32_t> entries;
            std::vector<std::uint64_t> members;
            std::vector<std::uint64_t> declared;
        };
        Cursor cursor;

        // Ranks the slots, once they are all given.
        void rank_all();
        // Brings the cursor to replayed step `step`.
        const Cursor& state_at(std::uint32_t step);
        std::span<const std::pair<std::uint32_t, ExGuid>> roots_of(const Step& step) const {
            return std::span(roots).subspan(step.first_root, step.end_root - step.first_root);
        }
        void fail(std::uint32_t step, const Error& error) {
            steps[step].failed = true;
            failures.insert_or_assign(step, error);
        }
        void keep_roots(Step& step, const Roots& held) {
            step.first_root = static_cast<std::uint32_t>(roots.size());
            roots.insert(roots.end(), held.begin(), held.end());
            step.end_root = static_cast<std::uint32_t>(roots.size());
        }
    };

    // Where the graph was last brought up to date on the way down a tree of revisions: the
    // log's length then, and the roots.
    struct Point {
        std::size_t mark;
        RootSlots roots;
    };
    // A step on the way down, with what to put back on the way up.
    struct Frame {
        explicit Frame(std::uint32_t at) : step(at) {}
        std::uint32_t step;
        bool entered = false;
        bool walked = false;
        std::size_t mark = 0;
        std::uint32_t roots = 0;  // where its saved roots start
        std::uint32_t last_table = 0;
        Graph::Scalars scalars;
    };
    // Scratch of the replays, kept from one space to the next while an index is validated, so
    // that a space reuses what an earlier one grew.
    struct Workspace {
        objects::ReplayState state;
        objects::UndoLog log;
        CheckedWalk walk;
        Blobs blobs;
        Graph graph{blobs, log, walk};
        std::vector<Point> points;
        std::vector<Frame> frames;
        Roots saved_roots;
        // What a slot held when the graph was last brought up to date, by `clock`.
        std::vector<std::uint32_t> seen;
        // Per slot, whether the last walk on the way down found it, for revisions checked by
        // walks alone; kept in the undo log as array `MEMBERS`.
        std::vector<std::uint8_t> member;
        std::size_t members = 0;  // slots set in `member`
        std::uint32_t clock = 0;
        std::vector<Graph::Changed> changed;
        std::vector<std::pair<std::uint32_t, std::shared_ptr<const objects::ObjectReferences>>> out;
        objects::ReplayMemory memory;
    };
    std::unique_ptr<Workspace> work;
    // Callers that keep the workspace between spaces.
    std::uint32_t holding = 0;

    Workspace& workspace() {
        if (work == nullptr) work = std::make_unique<Workspace>();
        return *work;
    }
    void release_workspace() {
        if (holding == 0) work.reset();
    }

    std::map<ExGuid, Space> spaces;
    std::unordered_map<Blob, References, BlobHash> references;
    std::map<SpaceRevision, Walked> walks;
    std::map<SpaceRevision, std::shared_ptr<const objects::ResolvedRevision>> resolved;
    std::map<SpaceRevision, std::expected<std::shared_ptr<const std::set<ExGuid>>, store::Error>>
        reachable;
};

void ResolveCache::Space::rank_all() {
    const objects::SlotTable& ids = declared->slots;
    if (by_rank.size() == ids.size()) return;
    // The IDs of a space share few GUIDs, numbered apart by the slots: the GUIDs are ranked
    // apart, and the IDs sorted as one word each, the rank of their GUID and their number,
    // beside their slots.
    struct Key {
        std::uint64_t rank;  // GUID << 32 | n, the GUID by number and then by rank
        std::uint64_t slot;
    };
    std::vector<Key> keys(ids.size());
    for (std::uint32_t slot = 0; slot < ids.size(); ++slot) {
        keys[slot] = Key{ids.key(slot), slot};
    }
    const auto& guids = ids.guids();
    if (guids.size() > 1) {
        std::vector<std::uint32_t> order(guids.size());
        for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
        std::sort(order.begin(), order.end(), [&guids](std::uint32_t a, std::uint32_t b) {
            return guids[a] < guids[b];
        });
        std::vector<std::uint32_t> rank(order.size());
        for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
        for (Key& key : keys) {
            key.rank = std::uint64_t{rank[key.rank >> 32]} << 32 | (key.rank & 0xFFFFFFFFu);
        }
    }
    by_rank.resize(ids.size());
    rank_of.resize(ids.size());
    // Compact IDs number their objects below 256, so that the IDs of a few GUIDs mostly fit a
    // table by GUID and number, placed without comparing where it is smaller than a sort's work.
    const std::size_t table = std::size_t{guids.size()} * 256;
    bool placed = table <= keys.size() * static_cast<std::size_t>(std::bit_width(keys.size()));
    if (placed) {
        std::vector<std::uint32_t> at(table, objects::SlotTable::NONE);
        for (const Key& key : keys) {
            const std::uint64_t n = key.rank & 0xFFFFFFFFu;
            if (n >= 256) {
                placed = false;
                break;
            }
            at[(key.rank >> 32) * 256 + n] = static_cast<std::uint32_t>(key.slot);
        }
        if (placed) {
            std::size_t r = 0;
            for (const auto slot : at) {
                if (slot != objects::SlotTable::NONE) by_rank[r++] = slot;
            }
        }
    }
    if (!placed) {
        std::sort(keys.begin(), keys.end(),
                  [](const Key& a, const Key& b) { return a.rank < b.rank; });
        for (std::size_t i = 0; i < keys.size(); ++i) {
            by_rank[i] = static_cast<std::uint32_t>(keys[i].slot);
        }
    }
    for (std::uint32_t r = 0; r < by_rank.size(); ++r) rank_of[by_rank[r]] = r;
    // Its members are by slot: it starts again from no step.
    if (cursor.step != NO_STEP) {
        std::fill(cursor.entries.begin(), cursor.entries.end(), 0);
        std::fill(cursor.members.begin(), cursor.members.end(), 0);
        std::fill(cursor.declared.begin(), cursor.declared.end(), 0);
        cursor.step = NO_STEP;
    }
}

const ResolveCache::Space::Cursor& ResolveCache::Space::state_at(std::uint32_t step) {
    const std::size_t slots = declared->slots.size();
    if (cursor.entries.size() < slots) {
        cursor.entries.resize(slots, 0);
        cursor.members.resize((slots + 63) / 64, 0);
        cursor.declared.resize((slots + 63) / 64, 0);
    }
    const auto set_entry = [this](std::uint32_t slot, std::uint32_t number) {
        cursor.entries[slot] = number;
        const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
        if (number != 0) {
            cursor.declared[slot / 64] |= bit;
        } else {
            cursor.declared[slot / 64] &= ~bit;
        }
    };
    const bool ranked = !rank_of.empty();
    quillmere_invariant(!ranked || rank_of.size() == slots,
                        "a space's slots are all given before they are ranked");
    const auto set_member = [this, ranked](std::uint32_t slot, bool member) {
        const std::uint32_t at = ranked ? rank_of[slot] : slot;
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        if (member) {
            cursor.members[at / 64] |= bit;
        } else {
            cursor.members[at / 64] &= ~bit;
        }
    };
    const auto depth = [this](std::uint32_t at) {
        std::size_t d = 0;
        for (; at != NO_STEP; at = steps[at].parent) ++d;
        return d;
    };
    // Up from where the cursor is to the common ancestor, taking back each step newest change
    // first; then down to `step`, each step oldest change first.
    std::uint32_t from = cursor.step;
    std::uint32_t to = step;
    std::size_t from_depth = depth(from);
    std::size_t to_depth = depth(to);
    std::vector<std::uint32_t> down;
    const auto up = [&](std::uint32_t at) {
        const Step& taken = steps[at];
        for (std::uint32_t i = taken.end_change; i-- > taken.first_change;) {
            // A change always turns the member bit over.
            set_member(changes[i] >> 1, (changes[i] & 1) == 0);
        }
        for (std::uint32_t number = taken.end_declaration; number-- > taken.first_declaration;) {
            set_entry(declared->at(number).slot, before[number - 1]);
        }
    };
    while (from_depth > to_depth) {
        up(from);
        from = steps[from].parent;
        --from_depth;
    }
    while (to_depth > from_depth) {
        down.push_back(to);
        to = steps[to].parent;
        --to_depth;
    }
    while (from != to) {
        up(from);
        from = steps[from].parent;
        down.push_back(to);
        to = steps[to].parent;
    }
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        const Step& taken = steps[*it];
        for (std::uint32_t number = taken.first_declaration; number < taken.end_declaration;
             ++number) {
            set_entry(declared->at(number).slot, number);
        }
        for (std::uint32_t i = taken.first_change; i < taken.end_change; ++i) {
            set_member(changes[i] >> 1, (changes[i] & 1) != 0);
        }
    }
    cursor.step = step;
    return cursor;
}

bool Walk::declares(const ExGuid& id) const {
    const auto slot = declared->slots.find(id);
    if (slot == objects::SlotTable::NONE || slot / 64 >= declared_slots.size()) return false;
    return (declared_slots[slot / 64] >> (slot % 64) & 1) != 0;
}

RevisionIndex::RevisionIndex(store::Store store)
    : store_(std::move(store)), cache_(std::make_shared<ResolveCache>()) {}

void RevisionIndex::hold_scratch(bool hold) const {
    if (hold) {
        ++cache_->holding;
    } else if (--cache_->holding == 0) {
        cache_->work.reset();
    }
}

namespace {

// The chain of `revision` back to the revision without dependency, newest first.
[[nodiscard]] std::expected<std::vector<const Revision*>, Error> chain_of(const ObjectSpace& space,
                                                                          const ExGuid& revision) {
    std::vector<const Revision*> chain;
    std::set<ExGuid> members;
    std::optional<ExGuid> next = revision;
    while (next) {
        const auto entry = space.revisions.find(*next);
        if (entry == space.revisions.end()) return fail(FormatKind::UnknownDependency);
        if (!members.insert(*next).second) return fail(FormatKind::DependencyCycle);
        chain.push_back(&entry->second);
        next = entry->second.dependency;
    }
    return chain;
}

// A chain replayed on its own, oldest first.
struct Plain {
    std::shared_ptr<objects::Declarations> declared;
    objects::ReplayState state;
};

[[nodiscard]] std::expected<Plain, Error> replay_plain(const store::Store& store,
                                                       const ObjectSpace& space,
                                                       const ExGuid& revision) {
    ASSIGN_OR_RETURN(auto chain, chain_of(space, revision));
    Plain plain{std::make_shared<objects::Declarations>(store), {}};
    objects::Replay replay(*plain.declared, plain.state, nullptr);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& step = **it;
        RETURN_IF_ERROR(objects::replay_revision(replay, step.nodes, step.encrypted));
    }
    return plain;
}

RootSlots root_slots(objects::Declarations& declared,
                     const std::vector<std::pair<std::uint32_t, ExGuid>>& roots) {
    RootSlots slots;
    slots.reserve(roots.size());
    for (const auto& [role, root] : roots) slots.push_back(declared.slots.slot_of(root));
    return slots;
}

// What the roots of a revision reach, its state given by declaration per slot, members as bits
// by rank and declared slots as bits.
std::shared_ptr<const Walk> make_walk(const ResolveCache::Space& space,
                                      std::shared_ptr<const objects::Declarations> declared,
                                      std::span<const std::uint32_t> entries,
                                      std::span<const std::uint64_t> members,
                                      std::span<const std::uint64_t> declared_slots,
                                      std::span<const std::pair<std::uint32_t, ExGuid>> roots,
                                      RevisionIndex::Outward outward) {
    auto walk = std::make_shared<Walk>();
    walk->declared = std::move(declared);
    for (const auto& [role, root] : roots)
        walk->root_map.emplace_hint(walk->root_map.end(), role, root);
    walk->outward = std::move(outward);
    walk->declared_slots.assign(declared_slots.begin(), declared_slots.end());
    std::size_t count = 0;
    for (const auto word : members) count += static_cast<std::size_t>(std::popcount(word));
    walk->reached.resize(count);
    walk->declarations.resize(count);
    std::size_t at = 0;
    for (std::size_t w = 0; w < members.size(); ++w) {
        for (std::uint64_t word = members[w]; word != 0; word &= word - 1) {
            const std::uint32_t slot =
                space.by_rank[w * 64 + static_cast<std::size_t>(std::countr_zero(word))];
            walk->reached[at] = slot;
            walk->declarations[at] = entries[slot];
            ++at;
        }
    }
    return walk;
}

}  // namespace

void RevisionIndex::replay_space(const ExGuid& space_id) const {
    ResolveCache::Space& cache = cache_->spaces[space_id];
    if (cache.replayed) return;
    cache.replayed = true;
    cache.declared = std::make_shared<objects::Declarations>(store_);
    objects::Declarations& declared = *cache.declared;
    const ObjectSpace& space = spaces_.at(space_id);

    // The tree: a step for every labelled revision and every revision one depends on. A chain
    // that leads to an unknown revision or around a cycle fails every labelled revision that
    // depends on it, as a plain resolution would; such revisions get no step.
    constexpr std::uint32_t ON_THE_WAY = 0xFFFFFFFFu;
    constexpr std::uint32_t BROKEN = 0x80000000u;  // | the index of the failure
    std::map<ExGuid, std::uint32_t> step_of;
    std::vector<ExGuid> ids;
    std::vector<Error> broken;
    std::set<ExGuid> labelled;
    for (const auto& [label, id] : space.labels) labelled.insert(id);
    std::vector<std::map<ExGuid, std::uint32_t>::iterator> way;
    for (const auto& revision : labelled) {
        way.clear();
        std::optional<Error> failure;
        for (std::optional<ExGuid> at = revision; at;) {
            const auto known = step_of.find(*at);
            if (known != step_of.end()) {
                if (known->second == ON_THE_WAY) {
                    failure = Error{FormatKind::DependencyCycle, 0};
                } else if ((known->second & BROKEN) != 0) {
                    failure = broken[known->second & ~BROKEN];
                }
                break;
            }
            const auto entry = space.revisions.find(*at);
            if (entry == space.revisions.end()) {
                failure = Error{FormatKind::UnknownDependency, 0};
                break;
            }
            way.push_back(step_of.emplace(*at, ON_THE_WAY).first);
            at = entry->second.dependency;
        }
        if (failure) {
            cache.unreplayed.emplace(revision, *failure);
            for (const auto& on : way)
                on->second = BROKEN | static_cast<std::uint32_t>(broken.size());
            broken.push_back(*failure);
            continue;
        }
        for (const auto& on : way) {
            on->second = static_cast<std::uint32_t>(ids.size());
            ids.push_back(on->first);
        }
    }
    cache.steps.resize(ids.size());
    std::vector<std::uint32_t> first_child(ids.size(), NO_STEP);
    std::vector<std::uint32_t> next_sibling(ids.size(), NO_STEP);
    std::vector<std::uint32_t> starts;
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
        Step& step = cache.steps[i];
        step.revision = &space.revisions.at(ids[i]);
        step.labelled = labelled.contains(ids[i]);
        if (step.labelled) cache.labelled.emplace(ids[i], i);
        if (step.revision->dependency) {
            step.parent = step_of.at(*step.revision->dependency);
            next_sibling[i] = first_child[step.parent];
            first_child[step.parent] = i;
        } else {
            starts.push_back(i);
        }
    }
    // Whether a labelled revision builds on a step: only then is the graph kept for it.
    const bool by_walks = cache.labelled.size() < GRAPH_FROM;
    std::vector<bool> built_on(ids.size(), false);
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
        if (!cache.steps[i].labelled) continue;
        for (std::uint32_t at = cache.steps[i].parent; at != NO_STEP && !built_on[at];
             at = cache.steps[at].parent) {
            built_on[at] = true;
        }
    }

    ResolveCache::Workspace& work = cache_->workspace();
    objects::ReplayState& state = work.state;
    objects::UndoLog& log = work.log;
    Blobs& blobs = work.blobs;
    Graph& graph = work.graph;
    CheckedWalk& walk = work.walk;
    state.clear();
    declared.remember_in(work.memory);
    blobs.attach(declared);
    graph.reset();
    auto& points = work.points;
    auto& frames = work.frames;
    auto& saved_roots = work.saved_roots;
    auto& seen = work.seen;
    auto& member = work.member;
    auto& changed = work.changed;
    auto& out = work.out;
    points.clear();
    frames.clear();
    saved_roots.clear();
    points.push_back(ResolveCache::Point{log.mark(), {}});
    const std::size_t start = log.mark();
    const auto undo_to = [&](std::size_t mark) {
        log.undo_to(mark, [&](const objects::UndoLog::Entry& entry) {
            if (entry.array <= objects::ReplayState::SIGNED) {
                state.restore(entry);
            } else if (entry.array == MEMBERS) {
                work.members = work.members + entry.old - member[entry.index];
                member[entry.index] = static_cast<std::uint8_t>(entry.old);
            } else {
                graph.restore(entry);
            }
        });
    };
    // One replay for every step: a revision starts afresh but for the scratch it grew.
    objects::Replay replay(declared, state, &log);
    // Steps are taken in number order: frames are pushed the last first.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        frames.push_back(ResolveCache::Frame{*it});

    // Marks every labelled revision of the subtree at `from` with the failure of its replay.
    const auto fail_subtree = [&](std::uint32_t from, const Error& error) {
        std::vector<std::uint32_t> pending{from};
        while (!pending.empty()) {
            const std::uint32_t at = pending.back();
            pending.pop_back();
            cache.fail(at, error);
            for (auto child = first_child[at]; child != NO_STEP; child = next_sibling[child]) {
                pending.push_back(child);
            }
        }
    };
    // The references out of the space of the labelled revision at `step`, by ID.
    const auto keep_outward = [&](Step& step) {
        const objects::SlotTable& slot_ids = declared.slots;
        std::sort(out.begin(), out.end(), [&slot_ids](const auto& a, const auto& b) {
            return slot_ids.id(a.first) < slot_ids.id(b.first);
        });
        step.first_outward = static_cast<std::uint32_t>(cache.outward.size());
        for (auto& [slot, refs] : out) cache.outward.push_back(std::move(refs));
        step.end_outward = static_cast<std::uint32_t>(cache.outward.size());
        out.clear();
    };

    while (!frames.empty()) {
        ResolveCache::Frame& frame = frames.back();
        if (frame.entered) {
            // Back to no revision at once, where the next revision to enter starts a tree of its
            // own (or none is left) and more was logged than clearing costs.
            std::size_t below = frames.size() - 1;
            while (below > 0 && frames[below - 1].entered) --below;
            const bool to_nothing =
                below == 0 || cache.steps[frames[below - 1].step].parent == NO_STEP;
            if (to_nothing && log.mark() - start > declared.slots.size() / 4) {
                frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(below), frames.end());
                points.resize(1);
                saved_roots.clear();
                log.forget_to(start);
                state.clear();
                std::fill_n(member.begin(), std::min(member.size(), declared.slots.size()), 0);
                work.members = 0;
                graph.clear(declared.slots.size());
                continue;
            }
            // Back up through the revision.
            if (frame.walked) points.pop_back();
            undo_to(frame.mark);
            state.roots.assign(saved_roots.begin() + frame.roots, saved_roots.end());
            saved_roots.resize(frame.roots);
            state.last_table = frame.last_table;
            graph.restore(frame.scalars);
            frames.pop_back();
            continue;
        }
        frame.entered = true;
        frame.mark = log.mark();
        frame.roots = static_cast<std::uint32_t>(saved_roots.size());
        saved_roots.insert(saved_roots.end(), state.roots.begin(), state.roots.end());
        frame.last_table = state.last_table;
        frame.scalars = graph.scalars();
        const std::uint32_t index = frame.step;
        Step& step = cache.steps[index];
        step.first_declaration = declared.size() + 1;
        const auto replayed =
            objects::replay_revision(replay, step.revision->nodes, step.revision->encrypted);
        step.end_declaration = declared.size() + 1;
        // Each record replaced what its slot held: the log names that, one entry per record.
        cache.before.resize(declared.size());
        std::uint32_t next = step.first_declaration;
        log.each_since(frame.mark, [&](const objects::UndoLog::Entry& entry) {
            if (entry.array == objects::ReplayState::ENTRIES) {
                cache.before[next++ - 1] = static_cast<std::uint32_t>(entry.old);
            }
        });
        quillmere_invariant(next == step.end_declaration, "every record a replay makes is held");
        if (!replayed) {
            fail_subtree(index, replayed.error());
            continue;
        }
        step.replayed = true;
        if (step.labelled && (by_walks || (points.size() == 1 && !built_on[index]))) {
            // Few revisions to share a graph, or nothing checked on the way and nothing built on
            // it: the checked walk alone, its members kept as changes since the last walk.
            cache.keep_roots(step, state.roots);
            step.first_change = static_cast<std::uint32_t>(cache.changes.size());
            if (const auto outcome = walk.run(state, root_slots(declared, state.roots), blobs);
                !outcome) {
                cache.fail(index, outcome.error());
            } else {
                const std::size_t slots = declared.slots.size();
                if (seen.size() < slots) seen.resize(slots, 0);
                if (member.size() < slots) member.resize(slots, 0);
                const auto turn = [&](std::uint32_t slot, std::uint8_t found) {
                    log.record(MEMBERS, slot, member[slot]);
                    work.members = work.members + found - member[slot];
                    member[slot] = found;
                    cache.changes.push_back(slot << 1 | found);
                };
                std::size_t kept = 0;
                for (const auto slot : walk.order()) kept += member[slot];
                if (kept == work.members) {
                    // Every member of the last walk was found again: only the new ones change.
                    for (const auto slot : walk.order()) {
                        if (member[slot] == 0) turn(slot, 1);
                    }
                } else {
                    ++work.clock;
                    for (const auto slot : walk.order()) seen[slot] = work.clock;
                    for (std::uint32_t slot = 0; slot < slots; ++slot) {
                        const std::uint8_t found = seen[slot] == work.clock ? 1 : 0;
                        if (found != member[slot]) turn(slot, found);
                    }
                }
                for (const auto& [slot, blob] : walk.outward()) {
                    out.emplace_back(slot, blobs.outward(blob));
                }
                keep_outward(step);
            }
            step.end_change = static_cast<std::uint32_t>(cache.changes.size());
        } else if (step.labelled) {
            // What changed since the graph was last brought up to date.
            const ResolveCache::Point& point = points.back();
            const bool empty = points.size() == 1;
            ++work.clock;
            if (seen.size() < declared.slots.size()) seen.resize(declared.slots.size(), 0);
            changed.clear();
            log.each_since(point.mark, [&](const objects::UndoLog::Entry& entry) {
                if (entry.array != objects::ReplayState::ENTRIES) return;
                if (seen[entry.index] == work.clock) return;
                seen[entry.index] = work.clock;
                changed.push_back(
                    Graph::Changed{entry.index, static_cast<std::uint32_t>(entry.old)});
            });
            std::erase_if(changed, [&state](const Graph::Changed& change) {
                return state.entry(change.slot) == change.before;
            });
            RootSlots roots = root_slots(declared, state.roots);
            const auto outcome = graph.update(state, point.roots, roots, changed, empty);
            if (!outcome) cache.fail(index, outcome.error());

            // The members the walk added or removed.
            step.first_change = static_cast<std::uint32_t>(cache.changes.size());
            graph.each_member_change([&](std::uint32_t slot, bool was) {
                if (was != graph.member(slot)) cache.changes.push_back(slot << 1 | (was ? 0u : 1u));
            });
            step.end_change = static_cast<std::uint32_t>(cache.changes.size());
            cache.keep_roots(step, state.roots);
            if (outcome) {
                graph.each_outward(
                    [&out](std::uint32_t slot, const auto& refs) { out.emplace_back(slot, refs); });
                keep_outward(step);
            }
            points.push_back(ResolveCache::Point{log.mark(), std::move(roots)});
            frame.walked = true;
        }
        // `frame` may dangle from here on.
        for (auto child = first_child[index]; child != NO_STEP; child = next_sibling[child]) {
            frames.push_back(ResolveCache::Frame{child});
        }
    }
    quillmere_invariant(log.mark() == start, "a space's replays take back every change they make");
    declared.shrink();
    cache.before.shrink_to_fit();
    cache.changes.shrink_to_fit();
    cache.outward.shrink_to_fit();
    cache.roots.shrink_to_fit();
    cache_->release_workspace();
}

void RevisionIndex::forget_walks(const ExGuid& space) const {
    const auto found = cache_->spaces.find(space);
    if (found == cache_->spaces.end() || found->second.declared == nullptr) return;
    // A walk held may still hand out objects.
    ResolveCache::Space& cache = found->second;
    if (cache.declared.use_count() != 1) return;
    cache.declared->forget_objects();
    // Assigned anew, not cleared: an empty list would keep what they hold.
    cache.by_rank = std::vector<std::uint32_t>();
    cache.rank_of = std::vector<std::uint32_t>();
    cache.cursor = ResolveCache::Space::Cursor();
}

std::expected<std::optional<std::span<const RevisionIndex::Outward::value_type>>, Error>
RevisionIndex::checked(const ExGuid& space, const ExGuid& revision) const {
    if (!spaces_.contains(space)) return fail(FormatKind::UnknownSpace);
    replay_space(space);
    auto& cache = cache_->spaces.at(space);
    if (const auto broken = cache.unreplayed.find(revision); broken != cache.unreplayed.end()) {
        return std::unexpected(broken->second);
    }
    const auto found = cache.labelled.find(revision);
    if (found == cache.labelled.end()) return std::nullopt;
    const Step& step = cache.steps[found->second];
    if (step.failed) return std::unexpected(cache.failures.at(found->second));
    return std::span(cache.outward)
        .subspan(step.first_outward, step.end_outward - step.first_outward);
}

std::expected<objects::ResolvedRevision, Error> RevisionIndex::resolve(
    const ExGuid& space, const ExGuid& revision) const {
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return fail(FormatKind::UnknownSpace);
    ASSIGN_OR_RETURN(auto plain, replay_plain(store_, found->second, revision));
    objects::ResolvedRevision result{store_, {}, {}};
    for (const auto& [role, root] : plain.state.roots) result.roots.emplace(role, root);
    const objects::SlotTable& ids = plain.declared->slots;
    for (std::uint32_t slot = 0; slot < plain.state.entries.size(); ++slot) {
        if (const auto entry = plain.state.entries[slot]; entry != 0) {
            result.objects.emplace(ids.id(slot), plain.declared->object(entry));
        }
    }
    return result;
}

std::expected<std::shared_ptr<const objects::ResolvedRevision>, Error> RevisionIndex::resolved(
    const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->resolved.find(key); done != cache_->resolved.end()) {
        return done->second;
    }
    if (!spaces_.contains(space)) return fail(FormatKind::UnknownSpace);
    replay_space(space);
    auto& cache = cache_->spaces.at(space);
    std::shared_ptr<const objects::ResolvedRevision> result;
    const auto found = cache.labelled.find(revision);
    if (found != cache.labelled.end() && cache.steps[found->second].replayed) {
        // Its replay passed: its state is there, whatever its check found.
        const auto& entries = cache.state_at(found->second).entries;
        objects::ResolvedRevision made{store_, {}, {}};
        for (const auto& [role, root] : cache.roots_of(cache.steps[found->second])) {
            made.roots.emplace(role, root);
        }
        const objects::SlotTable& ids = cache.declared->slots;
        for (std::uint32_t slot = 0; slot < entries.size(); ++slot) {
            if (entries[slot] != 0)
                made.objects.emplace(ids.id(slot), cache.declared->object(entries[slot]));
        }
        result = std::make_shared<const objects::ResolvedRevision>(std::move(made));
    } else {
        ASSIGN_OR_RETURN(auto plain, resolve(space, revision));
        result = std::make_shared<const objects::ResolvedRevision>(std::move(plain));
    }
    cache_->resolved.emplace(key, result);
    return result;
}

std::expected<std::shared_ptr<const objects::ObjectReferences>, Error> RevisionIndex::references(
    const objects::Object& object) const {
    const auto key = ResolveCache::blob_of(object);
    if (const auto done = cache_->references.find(key); done != cache_->references.end()) {
        return done->second;
    }
    auto read = object.references();
    ResolveCache::References result =
        read ? ResolveCache::References(
                   std::make_shared<const objects::ObjectReferences>(std::move(*read)))
             : std::unexpected(read.error());
    cache_->references.emplace(key, result);
    return result;
}

std::expected<void, Error> RevisionIndex::check_counts(const ExGuid& space,
                                                       const ExGuid& revision) const {
    ASSIGN_OR_RETURN(auto outcome, checked(space, revision));
    if (outcome.has_value()) return {};
    RETURN_IF_ERROR(walk(space, revision));
    return {};
}

std::expected<std::shared_ptr<const Walk>, Error> RevisionIndex::walk(
    const ExGuid& space, const ExGuid& revision) const {
    ASSIGN_OR_RETURN(auto outcome, checked(space, revision));
    if (outcome.has_value()) {
        // Put together from what the check kept, on each call: it is kept by its holders alone.
        auto& cache = cache_->spaces.at(space);
        const std::uint32_t step = cache.labelled.at(revision);
        cache.rank_all();
        const auto& state = cache.state_at(step);
        return make_walk(cache, cache.declared, state.entries, state.members, state.declared,
                         cache.roots_of(cache.steps[step]),
                         Outward((outcome)->begin(), (outcome)->end()));
    }
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->walks.find(key); done != cache_->walks.end()) {
        return done->second;
    }
    // Not labelled: its chain is replayed and checked on its own, once per index.
    ResolveCache::Walked result = fail(FormatKind::UnknownSpace);
    auto plain = replay_plain(store_, spaces_.at(space), revision);
    if (!plain) {
        result = std::unexpected(plain.error());
    } else {
        objects::Declarations& declared = *plain->declared;
        Blobs blobs(declared);
        CheckedWalk checked_walk;
        const auto checked_walked =
            checked_walk.run(plain->state, root_slots(declared, plain->state.roots), blobs);
        declared.shrink();
        if (!checked_walked) {
            result = std::unexpected(checked_walked.error());
        } else {
            ResolveCache::Space own;
            own.declared = plain->declared;
            own.rank_all();
            std::vector<std::uint32_t> entries = plain->state.entries;
            entries.resize(declared.slots.size(), 0);
            std::vector<std::uint64_t> members((declared.slots.size() + 63) / 64, 0);
            for (const auto slot : checked_walk.order()) {
                const std::uint32_t rank = own.rank_of[slot];
                members[rank / 64] |= std::uint64_t{1} << (rank % 64);
            }
            Outward outward;
            for (std::size_t rank = 0; rank < own.by_rank.size(); ++rank) {
                if ((members[rank / 64] >> (rank % 64) & 1) == 0) continue;
                const std::uint32_t slot = own.by_rank[rank];
                if (auto refs = blobs.outward(blobs.of(entries[slot]))) {
                    outward.push_back(std::move(refs));
                }
            }
            std::vector<std::uint64_t> declared_slots(members.size(), 0);
            for (std::uint32_t slot = 0; slot < entries.size(); ++slot) {
                if (entries[slot] != 0)
                    declared_slots[slot / 64] |= std::uint64_t{1} << (slot % 64);
            }
            result = make_walk(own, plain->declared, entries, members, declared_slots,
                               plain->state.roots, std::move(outward));
        }
    }
    return cache_->walks.emplace(key, std::move(result)).first->second;
}

std::expected<std::shared_ptr<const std::set<ExGuid>>, Error> RevisionIndex::reachable(
    const ExGuid& space, const ExGuid& revision) const {
    const SpaceRevision key{space, revision};
    if (const auto done = cache_->reachable.find(key); done != cache_->reachable.end()) {
        return done->second;
    }
    const auto walked = walk(space, revision);
    std::expected<std::shared_ptr<const std::set<ExGuid>>, Error> result =
        fail(FormatKind::UnknownSpace);
    if (walked) {
        auto ids = std::make_shared<std::set<ExGuid>>();
        for (std::size_t i = 0; i < (*walked)->size(); ++i) {
            ids->insert(ids->end(), (*walked)->id(i));
        }
        result = std::shared_ptr<const std::set<ExGuid>>(std::move(ids));
    } else {
        result = std::unexpected(walked.error());
    }
    cache_->reachable.emplace(key, result);
    return result;
}

}  // namespace onestore::revisions
