/*
 * Keeps the set of objects reachable from the roots, and checks that they form no cycle and that
 * their stored reference counts match the real ones. Blobs reads a blob's references once and
 * caches them as slot numbers. CheckedWalk goes through everything from the roots and names the
 * error if there is one. Graph holds the result by slot and carries it from one state to the next;
 * when its incremental step meets something it cannot settle, it returns Unsure and update falls
 * back to a rebuild from the walk.
 */
#include "onestore/revisions/graph.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/invariant/invariant.hpp"
#include "onestore/objects/references.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {

namespace {

using store::Error;
using store::FormatKind;

constexpr double BELOW = -std::numeric_limits<double>::infinity();
constexpr double ABOVE = std::numeric_limits<double>::infinity();

}  // namespace

// Cached results are keyed by blob number, which has a meaning only within one set of
// declarations, so all are dropped. Only a pointer is kept: the declarations must outlive its use
// here.
void Blobs::attach(objects::Declarations& declared) {
    declared_ = &declared;
    spans_.clear();
    pool_.clear();
    outward_.clear();
    errors_.clear();
}

// Appends the blob's target slots to pool_ and records them as an offset and a count, since pool_
// may move in memory as it grows. A span taken from the pool earlier may dangle after this call.
// Blob numbers start at 1, hence the index blob - 1.
const Blobs::Span& Blobs::read_new(std::uint32_t blob) {
    const std::uint32_t table_number = declared_->at(blob).table_number();
    const objects::IdTable table = declared_->tables.at(table_number);
    Span made;
    made.first = static_cast<std::uint32_t>(pool_.size());
    made.flags = READ;
    // A sound blob whose only references are to objects: its object stream, resolved straight
    // into slots. Anything else takes the whole reading, which says what is wrong and where.
    bool done = false;
    const auto properties = declared_->properties(blob);
    if (properties) {
        const auto streams = properties::checked_streams(*properties);
        if (streams && streams->spaces.ids.empty() && streams->contexts.ids.empty()) {
            const auto ids = streams->objects.ids;
            done = true;
            for (std::size_t at = 0; at < ids.size(); at += 4) {
                // The bits above the lowest eight are the index into the id table: for 0x00000305
                // the table is searched for 3, while slot_of gets the whole value.
                const std::uint32_t value = bytes::load_u32(ids.data() + at);
                std::uint32_t guid_number = 0;
                const Guid* guid = table.find(value >> 8, guid_number);
                if (guid == nullptr) {
                    done = false;
                    pool_.resize(made.first);
                    break;
                }
                pool_.push_back(declared_->slot_of(guid_number, value, *guid));
            }
        }
    }
    if (!done) {
        const objects::ObjectData data = declared_->data(blob);
        auto refs = objects::references_of(
            data, [&table](std::uint32_t index) { return table.find(index); });
        if (!refs) {
            made.flags |= FAILED;
            errors_.emplace(blob, refs.error());
        } else {
            for (const auto& target : refs->objects) {
                pool_.push_back(declared_->slots.slot_of(target));
            }
            if (!refs->spaces.empty() || !refs->contexts.empty()) {
                made.flags |= OUTWARD;
                // Only where they lead out of the space is asked for later.
                refs->objects.clear();
                refs->objects.shrink_to_fit();
                outward_.emplace(
                    blob, std::make_shared<const objects::ObjectReferences>(std::move(*refs)));
            }
        }
    }
    made.count = static_cast<std::uint32_t>(pool_.size() - made.first);
    spans_[blob - 1] = made;
    return spans_[blob - 1];
}

// Gives shared ownership, so a caller may keep the references after attach has cleared the map.
// Null means that none lead out of the space or that the blob could not be read.
std::shared_ptr<const objects::ObjectReferences> Blobs::outward(std::uint32_t blob) {
    if ((read(blob).flags & OUTWARD) == 0) return nullptr;
    return outward_.at(blob);
}

std::expected<void, Error> CheckedWalk::run(const objects::ReplayState& state,
                                            const RootSlots& roots, Blobs& blobs) {
    // counted_ lists each slot the last run wrote, also if that run ended early, so only those
    // need a reset and not the whole arrays.
    for (const auto slot : counted_) {
        counts_[slot] = 0;
        visited_[slot] = UNSEEN;
    }
    counted_.clear();
    frames_.clear();
    order_.clear();
    outward_.clear();
    const std::size_t slots = blobs.declarations().slots.size();
    if (counts_.size() < slots) {
        counts_.resize(slots, 0);
        visited_.resize(slots, UNSEEN);
    }
    const std::span<const std::uint32_t> entries = state.entries;
    // A slot past the end of entries counts as undeclared. Targets pass through here before
    // counts_ or visited_ is indexed with them, because those arrays are sized before any blob is
    // read.
    const auto entry = [entries](std::uint32_t slot) {
        return slot < entries.size() ? entries[slot] : 0;
    };

    for (const auto slot : roots) {
        if (counts_[slot] != 0) return std::unexpected(Error{FormatKind::RootOfMultipleRoles, 0});
        counts_[slot] = 1;
        counted_.push_back(slot);
    }
    // Depth first from the roots, the last first, and from each object its references the last
    // first: objects are found in the order a stack of references would find them. An object
    // found counts every reference it makes (those to declared objects) at once; one that
    // reaches an object still open lies on a cycle. Objects close after all they reach, so the
    // reverse of the closing order has every reference go forward.
    bool cycle = false;
    const auto open = [&](std::uint32_t slot) -> std::expected<void, Error> {
        const std::uint32_t declaration = entry(slot);
        if (declaration == 0) return std::unexpected(Error{FormatKind::ReachableUndeclared, 0});
        const std::uint32_t blob = blobs.of(declaration);
        const auto known = blobs.known(blob);
        if (known.error != nullptr) return std::unexpected(*known.error);
        if (known.outward) outward_.emplace_back(slot, blob);
        const auto targets = known.targets;
        for (const auto target : targets) {
            // References to objects the revision does not declare are absent.
            if (entry(target) == 0) continue;
            std::uint32_t& count = counts_[target];
            if (count == std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(Error{FormatKind::ReferenceCountOverflow, 0});
            }
            if (count++ == 0) counted_.push_back(target);
        }
        visited_[slot] = OPEN;
        frames_.push_back(Frame{slot, blob, static_cast<std::uint32_t>(targets.size())});
        return {};
    };
    for (std::size_t r = roots.size(); r-- > 0;) {
        if (visited_[roots[r]] != UNSEEN) continue;
        if (auto opened = open(roots[r]); !opened) return opened;
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            // Fetched anew each time round, since opening an object may read a blob and move the
            // pool.
            const auto targets = blobs.targets(frame.blob);
            std::uint32_t next = frame.next;
            std::uint32_t found = 0;
            bool deeper = false;
            while (next > 0) {
                const std::uint32_t target = targets[--next];
                if (entry(target) == 0) continue;
                const std::uint8_t seen = visited_[target];
                if (seen == UNSEEN) {
                    found = target;
                    deeper = true;
                    break;
                }
                // Only noted: the walk goes on, so an undeclared root or an unreadable blob met
                // later is reported in place of the cycle.
                if (seen == OPEN) cycle = true;
            }
            if (!deeper) {
                visited_[frame.slot] = CLOSED;
                order_.push_back(frame.slot);
                frames_.pop_back();
                continue;
            }
            // Has to be stored before open, which pushes to frames_ and may leave frame dangling.
            frame.next = next;
            if (auto opened = open(found); !opened) return opened;
        }
    }
    if (cycle) {
        order_.clear();
        return std::unexpected(Error{FormatKind::ObjectCycle, 0});
    }
    std::reverse(order_.begin(), order_.end());

    const objects::Declarations& declared = blobs.declarations();
    // Possible only after the whole walk, since an object found late may still add to a count.
    // Roots start at 1, so a root that two references lead to needs a stored count of 3.
    for (const auto slot : order_) {
        if (declared.at(entry(slot)).ref_count != counts_[slot]) {
            order_.clear();
            return std::unexpected(Error{FormatKind::StoredCountDisagrees, 0});
        }
    }
    return {};
}

void Graph::reset() {
    scalars_ = Scalars{};
    for (const auto slot : outward_) is_outward_[slot] = false;
    outward_.clear();
}

void Graph::clear(std::size_t slots) {
    slots = std::min(slots, raw_.size());
    std::fill_n(raw_.begin(), slots, 0);
    std::fill_n(counted_.begin(), slots, 0);
    std::fill_n(level_.begin(), slots, 0.0);
    std::fill_n(bad_.begin(), slots, 0);
    scalars_ = Scalars{};
}

void Graph::grow(std::size_t slots) {
    if (slots <= raw_.size()) return;
    raw_.resize(slots, 0);
    counted_.resize(slots, 0);
    level_.resize(slots, 0.0);
    bad_.resize(slots, 0);
    stamp_.resize(slots, 0);
    was_member_.resize(slots, 0);
    fresh_at_.resize(slots, 0);
}

void Graph::set(std::vector<std::uint32_t>& array, std::uint32_t which, std::uint32_t slot,
                std::uint32_t value) {
    log_.record(which, slot, array[slot]);
    array[slot] = value;
}

void Graph::set_level(std::uint32_t slot, double value) {
    // The bits are logged, not a converted number: levels can be fractions, and 1.5 would become
    // 1.
    log_.record(LEVEL, slot, std::bit_cast<std::uint64_t>(level_[slot]));
    level_[slot] = value;
}

std::uint32_t Graph::root_count(std::uint32_t slot) const {
    return static_cast<std::uint32_t>(std::count(roots_->begin(), roots_->end(), slot));
}

void Graph::note_outward(std::uint32_t slot) {
    if (blobs_.leads_out(blobs_.of(counted_[slot]))) keep_outward(slot);
}

// Slots are only added here. An object that leaves the graph or loses its outward references stays
// listed until reset, so the list holds candidates.
void Graph::keep_outward(std::uint32_t slot) {
    if (slot >= is_outward_.size()) is_outward_.resize(std::size_t{slot} + 1, false);
    if (is_outward_[slot]) return;
    is_outward_[slot] = true;
    outward_.push_back(slot);
}

// Must come before counted_ changes, as was_member_ is to hold the membership from before the
// update. Later calls in the same update stop at the stamp, so the first answer stays.
[[gnu::always_inline]] inline void Graph::touch(std::uint32_t slot) {
    if (stamp_[slot] == clock_) return;
    stamp_[slot] = clock_;
    was_member_[slot] = counted_[slot] != 0;
    touched_.push_back(slot);
}

// before and changed must describe the step from what the arrays hold now to state; empty says
// that they hold nothing. An incremental step that gives up may leave part of its writes behind,
// which the rebuild clears and replaces. After a failed rebuild, poisoned rules out the
// incremental path.
std::expected<void, Error> Graph::update(const objects::ReplayState& state, const RootSlots& before,
                                         const RootSlots& roots, std::span<const Changed> changed,
                                         bool empty) {
    roots_ = &roots;
    ++clock_;
    touched_.clear();
    built_from_empty_ = false;
    if (empty || scalars_.poisoned || !incremental(state, before, changed)) {
        return rebuild(state, empty);
    }
    // Repeated roots are looked for before the counts, as in the walk, because they upset the
    // counts too. Either error leaves the arrays in step with state, so the next update can still
    // be incremental.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (std::find(roots.begin() + static_cast<std::ptrdiff_t>(i) + 1, roots.end(), roots[i]) !=
            roots.end()) {
            return std::unexpected(Error{FormatKind::RootOfMultipleRoles, 0});
        }
    }
    if (scalars_.mismatches != 0)
        return std::unexpected(Error{FormatKind::StoredCountDisagrees, 0});
    return {};
}

// Membership is set at once but the references are only queued. A second reference then finds the
// object counted and does not queue it again, and no blob is read while add_references goes
// through a span of the pool.
Graph::Step Graph::expand(const objects::ReplayState& state, std::uint32_t slot) {
    if (state.entry(slot) == 0) return std::unexpected(Unsure{});
    touch(slot);
    set(counted_, COUNTED, slot, state.entry(slot));
    added_.push_back(slot);
    queue_.push_back(slot);
    return {};
}

Graph::Step Graph::add_references(const objects::ReplayState& state, std::uint32_t declaration) {
    const auto known = blobs_.known(blobs_.of(declaration));
    if (known.error != nullptr) return std::unexpected(Unsure{});
    grow(declared().slots.size());
    for (const auto target : known.targets) {
        // Stops one short of the maximum, so that adding one for a root in recount cannot wrap.
        if (raw_[target] == std::numeric_limits<std::uint32_t>::max() - 1) {
            return std::unexpected(Unsure{});
        }
        set(raw_, RAW, target, raw_[target] + 1);
        touch(target);
        // Undeclared targets are counted in raw_ as well, but do not become members. From that
        // count incremental can tell that an object being declared was already referenced.
        if (counted_[target] == 0 && state.entry(target) != 0) {
            if (auto added = expand(state, target); !added) return added;
        }
    }
    return {};
}

void Graph::remove_references(std::uint32_t declaration) {
    for (const auto target : blobs_.targets(blobs_.of(declaration))) {
        quillmere_invariant(raw_[target] != 0, "a counted reference is counted once");
        set(raw_, RAW, target, raw_[target] - 1);
        touch(target);
        if (raw_[target] == 0 && counted_[target] != 0 && root_count(target) == 0) {
            queue_.push_back(target);
        }
    }
}

Graph::Step Graph::incremental(const objects::ReplayState& state, const RootSlots& before,
                               std::span<const Changed> changed) {
    queue_.clear();
    added_.clear();
    redeclared_.clear();
    grow(declared().slots.size());

    // An object declared now that members referenced while it was not: who they are is not
    // known here.
    for (const auto& change : changed) {
        if (change.before == 0 && state.entry(change.slot) != 0 && raw_[change.slot] > 0) {
            return std::unexpected(Unsure{});
        }
    }

    // What is added first, so that what stays reachable is never taken off and put back.
    for (const auto slot : before) touch(slot);
    for (const auto slot : *roots_) {
        touch(slot);
        if (counted_[slot] == 0) {
            if (auto added = expand(state, slot); !added) return added;
        }
    }
    for (const auto& change : changed) {
        const std::uint32_t slot = change.slot;
        touch(slot);
        const std::uint32_t entry = state.entry(slot);
        const std::uint32_t old = counted_[slot];
        if (old != 0) {
            if (entry == old) continue;
            set(counted_, COUNTED, slot, entry);
            // With the same blob the references are the same too. Only the stored count may
            // differ, and recount looks at that because the slot is touched.
            if (blobs_.of(entry) != blobs_.of(old)) {
                // The old declaration is kept for the removals below. Say this object alone
                // referenced A and B and now references B and C: B goes from 1 to 2 and back to 1,
                // while A falls to 0 and leaves.
                redeclared_.emplace_back(slot, old);
                if (auto added = add_references(state, entry); !added) return added;
                note_outward(slot);
            }
        } else if (entry != 0 && (raw_[slot] > 0 || root_count(slot) > 0)) {
            if (auto added = expand(state, slot); !added) return added;
        }
    }
    while (!queue_.empty()) {
        const std::uint32_t slot = queue_.back();
        queue_.pop_back();
        if (auto added = add_references(state, counted_[slot]); !added) return added;
        note_outward(slot);
    }

    // Then what is taken off.
    for (const auto slot : before) {
        if (counted_[slot] != 0 && raw_[slot] == 0 && root_count(slot) == 0) {
            queue_.push_back(slot);
        }
    }
    for (const auto& [slot, old] : redeclared_) remove_references(old);
    while (!queue_.empty()) {
        const std::uint32_t slot = queue_.back();
        queue_.pop_back();
        const std::uint32_t old = counted_[slot];
        if (old == 0) continue;
        touch(slot);
        set(counted_, COUNTED, slot, 0);
        remove_references(old);
    }

    if (auto ordered = order_new_members(); !ordered) return ordered;
    // Runs last, when the counts are final and nothing can fail any more, so mismatches changes
    // only on a completed step.
    recount();
    return {};
}

// Keeps the rule that a member's level is lower than that of each member it references, which also
// rules out a cycle. fresh_at_ holds a slot's place in fresh_ plus one; 0 means not listed.
Graph::Step Graph::order_new_members() {
    // The members added; each gets a level between those of what references it and what it
    // references. Members kept keep theirs, so their own references stay ordered.
    fresh_.clear();
    for (const auto slot : added_) {
        if (counted_[slot] == 0 || fresh_at_[slot] != 0) continue;
        fresh_.push_back(slot);
        fresh_at_[slot] = static_cast<std::uint32_t>(fresh_.size());
    }
    // A member redeclared to reference a kept member at or below its level: what that member
    // reaches at or below the same level is ordered again with the added members, each only
    // upwards, so that what references it from below stays below it.
    const std::size_t moved = fresh_.size();
    for (const auto& [slot, old] : redeclared_) {
        if (counted_[slot] == 0 || fresh_at_[slot] != 0) continue;
        const double from = level_[slot];
        lifting_.clear();
        for (const auto target : blobs_.targets(blobs_.of(counted_[slot]))) {
            if (counted_[target] != 0 && fresh_at_[target] == 0 && !(from < level_[target])) {
                lifting_.push_back(target);
            }
        }
        // If a member at level 5 now references one at 3, which itself references members at 4 and
        // 8, those at 3 and 4 are taken in and the one at 8 keeps its level.
        while (!lifting_.empty()) {
            const std::uint32_t at = lifting_.back();
            lifting_.pop_back();
            if (fresh_at_[at] != 0) continue;
            fresh_.push_back(at);
            fresh_at_[at] = static_cast<std::uint32_t>(fresh_.size());
            for (const auto target : blobs_.targets(blobs_.of(counted_[at]))) {
                if (counted_[target] != 0 && fresh_at_[target] == 0 && !(from < level_[target])) {
                    lifting_.push_back(target);
                }
            }
        }
    }
    auto ordered = order_fresh(moved);
    // Done on failure too, since the next ordering relies on finding zeros.
    for (const auto slot : fresh_) fresh_at_[slot] = 0;
    return ordered;
}

// Finds for each listed object the bounds low_ and cap_ that its level must lie between, and in
// depth_ the longest chain of listed objects after it. Levels are then given out from front to
// back, each raising the lower bound of what it references.
Graph::Step Graph::order_fresh(std::size_t moved) {
    const std::size_t count = fresh_.size();
    low_.assign(count, BELOW);
    // Members not listed that reference a moved one lie below its present level. With that level
    // as the lower bound, they stay below it.
    for (std::size_t i = moved; i < count; ++i) low_[i] = level_[fresh_[i]];
    cap_.assign(count, ABOVE);
    into_.assign(count, 0);
    depth_.assign(count, 0);
    edges_.clear();
    edge_end_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto target : blobs_.targets(blobs_.of(counted_[fresh_[i]]))) {
            if (counted_[target] == 0) continue;
            if (const std::uint32_t at = fresh_at_[target]; at != 0) {
                edges_.push_back(at - 1);
                ++into_[at - 1];
            } else {
                cap_[i] = std::min(cap_[i], level_[target]);
            }
        }
        edge_end_.push_back(static_cast<std::uint32_t>(edges_.size()));
    }
    const auto edges = [this](std::uint32_t i) {
        const std::uint32_t first = i == 0 ? 0 : edge_end_[i - 1];
        return std::span<const std::uint32_t>(edges_).subspan(first, edge_end_[i] - first);
    };
    // Among the members not listed, only redeclared ones can reference an added object. Another
    // one would have referenced it while it was undeclared, and incremental gives up on that case
    // at its start.
    for (const auto& [slot, old] : redeclared_) {
        if (counted_[slot] == 0 || fresh_at_[slot] != 0) continue;
        const double from = level_[slot];
        for (const auto target : blobs_.targets(blobs_.of(counted_[slot]))) {
            if (counted_[target] == 0) continue;
            if (const std::uint32_t at = fresh_at_[target]; at != 0) {
                low_[at - 1] = std::max(low_[at - 1], from);
            } else if (!(from < level_[target])) {
                return std::unexpected(Unsure{});
            }
        }
    }

    // The added members in an order in which their references among themselves go forward.
    order_.clear();
    ready_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (into_[i] == 0) ready_.push_back(i);
    }
    while (!ready_.empty()) {
        const std::uint32_t i = ready_.back();
        ready_.pop_back();
        order_.push_back(i);
        for (const auto at : edges(i)) {
            if (--into_[at] == 0) ready_.push_back(at);
        }
    }
    // Objects on a cycle, and those reached only through it, never come down to zero and are
    // missing from order_. The rebuild then decides on the error.
    if (order_.size() < count) return std::unexpected(Unsure{});

    // Goes backwards so that what an object references is settled first, and a cap carries over to
    // everything that leads to it.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        for (const auto at : edges(*it)) {
            depth_[*it] = std::max(depth_[*it], depth_[at] + 1);
            cap_[*it] = std::min(cap_[*it], cap_[at]);
        }
    }
    for (const auto i : order_) {
        const double lo = low_[i];
        const double hi = cap_[i];
        double level = 0.0;
        if (lo == BELOW && hi == ABOVE) {
            level = 0.0;
        } else if (lo == BELOW) {
            level = hi - (depth_[i] + 1.0);
        } else if (hi == ABOVE) {
            level = lo + 1.0;
        } else {
            // Leaves room for the chain that follows. Between 0 and 4 with two more objects after
            // it, the first gets 1; the next, between 1 and 4 at depth 1, gets 2; the last gets 3.
            level = lo + (hi - lo) / (depth_[i] + 2.0);
        }
        // Splitting the same gap again and again can use up the precision of a double; a rebuild
        // returns to whole numbers. Bounds that meet or cross end here as well, as when an added
        // object references the member that references it.
        if (!(level > lo && level < hi)) return std::unexpected(Unsure{});
        set_level(fresh_[i], level);
        for (const auto at : edges(i)) low_[at] = std::max(low_[at], level);
    }
    return {};
}

// Adjusts mismatches only by what changed, so it must see each slot whose references, declaration
// or role as a root differ from before; touched_ holds these.
void Graph::recount() {
    for (const auto slot : touched_) {
        const std::uint32_t counted = counted_[slot];
        const bool differs =
            counted != 0 && declared().at(counted).ref_count != raw_[slot] + root_count(slot);
        if (differs == (bad_[slot] != 0)) continue;
        set(bad_, BAD, slot, differs ? 1 : 0);
        if (differs) {
            ++scalars_.mismatches;
        } else {
            --scalars_.mismatches;
        }
    }
}

std::expected<void, Error> Graph::rebuild(const objects::ReplayState& state, bool empty) {
    auto checked = walk_.run(state, *roots_, blobs_);
    if (!checked) {
        // The arrays do not describe this state, so the next update must rebuild as well and not
        // go on from them.
        scalars_.poisoned = true;
        return std::unexpected(checked.error());
    }
    grow(declared().slots.size());
    // Only slots that are not zero are written, which spares the log idle entries. When empty is
    // set there is nothing to clear and touched_ stays empty, which built_from_empty_ makes known.
    if (!empty) {
        for (std::uint32_t slot = 0; slot < raw_.size(); ++slot) {
            if (raw_[slot] != 0) set(raw_, RAW, slot, 0);
            if (counted_[slot] != 0) {
                touch(slot);
                set(counted_, COUNTED, slot, 0);
            }
            if (bad_[slot] != 0) set(bad_, BAD, slot, 0);
        }
    }
    const auto& order = walk_.order();
    // The place in the walk's order serves as the level, since references go forward in it. Steps
    // of 1 leave gaps in which later updates can fit new members.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t slot = order[i];
        if (!empty) touch(slot);
        set(counted_, COUNTED, slot, state.entry(slot));
        set_level(slot, static_cast<double>(i));
    }
    // Counts references to undeclared objects too, as add_references does. Roots are not included:
    // recount adds them through root_count.
    for (const auto slot : order) {
        for (const auto target : blobs_.targets(blobs_.of(counted_[slot]))) {
            set(raw_, RAW, target, raw_[target] + 1);
        }
    }
    for (const auto& [slot, blob] : walk_.outward()) keep_outward(slot);
    built_from_empty_ = empty;
    // The checked walk compared every stored count.
    scalars_ = Scalars{};
    return {};
}

}  // namespace onestore::revisions
