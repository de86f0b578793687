#include "onestore/revisions/graph.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "onestore/invariant/invariant.hpp"
#include "onestore/objects/references.hpp"
#include "onestore/properties/property_sets.hpp"

namespace onestore::revisions {

namespace {

using store::Error;
using store::Kind;

constexpr double BELOW = -std::numeric_limits<double>::infinity();
constexpr double ABOVE = std::numeric_limits<double>::infinity();

}  // namespace

std::uint32_t Blobs::of(std::uint32_t number) {
    if (number > by_declaration_.size()) by_declaration_.resize(declared_.size(), 0);
    std::uint32_t& known = by_declaration_[number - 1];
    if (known != 0) return known - 1;
    const objects::Declared& record = declared_.at(number);
    const auto [blob, added] = keys_.insert(std::uint64_t{record.node} << 32 | record.table);
    if (added) {
        first_of_.push_back(number);
        reads_.emplace_back();
    }
    known = blob + 1;
    return blob;
}

const Blobs::Read& Blobs::read(std::uint32_t blob) {
    if (reads_[blob]) return *reads_[blob];
    const std::uint32_t number = first_of_[blob];
    const objects::IdTable& table = declared_.tables.at(declared_.at(number).table_number());
    const objects::ObjectData data = declared_.data(number);
    Read made;
    made.first = static_cast<std::uint32_t>(pool_.size());
    // A sound blob whose only references are to objects: its object stream, resolved straight
    // into slots. Anything else takes the whole reading, which says what is wrong and where.
    bool done = false;
    if (const auto* properties = std::get_if<objects::Properties>(&data)) {
        const auto streams = properties::checked_streams(properties->bytes);
        if (streams && streams->spaces.ids.empty() && streams->contexts.ids.empty()) {
            const auto ids = streams->objects.ids;
            done = true;
            for (std::size_t at = 0; at < ids.size(); at += 4) {
                const std::uint32_t value = bytes::load_u32(ids.data() + at);
                const Guid* guid = table.find(value >> 8);
                if (guid == nullptr) {
                    done = false;
                    pool_.resize(made.first);
                    break;
                }
                pool_.push_back(declared_.slots.slot_of(ExGuid{*guid, value & 0xFF}));
            }
        }
    }
    if (!done) {
        auto refs = objects::references_of(
            data, [&table](std::uint32_t index) { return table.find(index); });
        if (!refs) {
            made.error = refs.error();
        } else {
            for (const auto& target : refs->objects) {
                pool_.push_back(declared_.slots.slot_of(target));
            }
            if (!refs->spaces.empty() || !refs->contexts.empty()) {
                made.outward = std::make_shared<const objects::ObjectReferences>(std::move(*refs));
            }
        }
    }
    made.count = static_cast<std::uint32_t>(pool_.size() - made.first);
    reads_[blob] = std::move(made);
    return *reads_[blob];
}

std::expected<Checked, Error> checked_walk(const objects::ReplayState& state,
                                           const RootSlots& roots, Blobs& blobs,
                                           std::size_t slots) {
    std::vector<std::uint32_t> counts(slots, 0);
    // 1 + the blob number of each visited slot.
    std::vector<std::uint32_t> visited(slots, 0);
    const auto grow = [&](std::uint32_t slot) {
        if (slot >= counts.size()) {
            counts.resize(std::size_t{slot} + 1, 0);
            visited.resize(std::size_t{slot} + 1, 0);
        }
    };
    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> order;

    for (const auto slot : roots) {
        grow(slot);
        if (counts[slot] != 0) return std::unexpected(Error{Kind::RootOfMultipleRoles, 0});
        counts[slot] = 1;
        stack.push_back(slot);
    }
    while (!stack.empty()) {
        const auto slot = stack.back();
        stack.pop_back();
        if (visited[slot] != 0) continue;
        const std::uint32_t entry = state.entry(slot);
        if (entry == 0) return std::unexpected(Error{Kind::ReachableUndeclared, 0});
        const std::uint32_t blob = blobs.of(entry);
        const Blobs::Read& read = blobs.read(blob);
        if (read.error) return std::unexpected(*read.error);
        for (const auto target : blobs.targets(read)) {
            // References to objects the revision does not declare are absent.
            if (state.entry(target) == 0) continue;
            grow(target);
            if (counts[target] == std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(Error{Kind::ReferenceCountOverflow, 0});
            }
            ++counts[target];
            stack.push_back(target);
        }
        visited[slot] = blob + 1;
        order.push_back(slot);
    }

    // Peel off objects nothing unpeeled points at; whatever remains lies on a cycle.
    std::vector<std::uint32_t> pending = counts;
    for (const auto root : roots) --pending[root];
    std::vector<std::uint32_t> unblocked;
    for (const auto slot : order) {
        if (pending[slot] == 0) unblocked.push_back(slot);
    }
    Checked checked;
    checked.order.reserve(order.size());
    while (!unblocked.empty()) {
        const auto slot = unblocked.back();
        unblocked.pop_back();
        checked.order.push_back(slot);
        for (const auto target : blobs.targets(blobs.read(visited[slot] - 1))) {
            if (state.entry(target) == 0) continue;
            quillmere_invariant(pending[target] != 0,
                                "a peeled object's count does not go below zero");
            if (--pending[target] == 0) unblocked.push_back(target);
        }
    }
    if (checked.order.size() < order.size()) return std::unexpected(Error{Kind::ObjectCycle, 0});

    const objects::Declarations& declared = blobs.declarations();
    for (const auto slot : order) {
        if (declared.at(state.entry(slot)).ref_count != counts[slot]) {
            return std::unexpected(Error{Kind::StoredCountDisagrees, 0});
        }
    }
    return checked;
}

void Graph::grow(std::size_t slots) {
    if (slots <= raw_.size()) return;
    raw_.resize(slots, 0);
    counted_.resize(slots, 0);
    level_.resize(slots, 0.0);
    bad_.resize(slots, 0);
    stamp_.resize(slots, 0);
}

void Graph::set(std::vector<std::uint32_t>& array, std::uint32_t which, std::uint32_t slot,
                std::uint32_t value) {
    log_.record(which, slot, array[slot]);
    array[slot] = value;
}

void Graph::set_level(std::uint32_t slot, double value) {
    log_.record(LEVEL, slot, std::bit_cast<std::uint64_t>(level_[slot]));
    level_[slot] = value;
}

void Graph::restore(const objects::UndoLog::Entry& entry) {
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

std::uint32_t Graph::root_count(std::uint32_t slot) const {
    return static_cast<std::uint32_t>(std::count(roots_->begin(), roots_->end(), slot));
}

void Graph::note_outward(std::uint32_t slot) {
    if (!blobs_.read(blobs_.of(counted_[slot])).outward) return;
    if (slot >= is_outward_.size()) is_outward_.resize(std::size_t{slot} + 1, false);
    if (is_outward_[slot]) return;
    is_outward_[slot] = true;
    outward_.push_back(slot);
}

void Graph::touch(std::uint32_t slot) {
    if (stamp_[slot] == clock_) return;
    stamp_[slot] = clock_;
    touched_.push_back(slot);
}

std::expected<void, Error> Graph::update(const objects::ReplayState& state, const RootSlots& before,
                                         const RootSlots& roots, std::span<const Changed> changed) {
    roots_ = &roots;
    if (scalars_.poisoned || !incremental(state, before, changed)) return rebuild(state);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (std::find(roots.begin() + static_cast<std::ptrdiff_t>(i) + 1, roots.end(), roots[i]) !=
            roots.end()) {
            return std::unexpected(Error{Kind::RootOfMultipleRoles, 0});
        }
    }
    if (scalars_.mismatches != 0) return std::unexpected(Error{Kind::StoredCountDisagrees, 0});
    return {};
}

Graph::Step Graph::expand(const objects::ReplayState& state, std::uint32_t slot) {
    if (state.entry(slot) == 0) return std::unexpected(Unsure{});
    set(counted_, COUNTED, slot, state.entry(slot));
    touch(slot);
    added_.push_back(slot);
    queue_.push_back(slot);
    return {};
}

Graph::Step Graph::add_references(const objects::ReplayState& state, std::uint32_t declaration) {
    const Blobs::Read& read = blobs_.read(blobs_.of(declaration));
    if (read.error) return std::unexpected(Unsure{});
    grow(declared_.slots.size());
    for (const auto target : blobs_.targets(read)) {
        if (raw_[target] == std::numeric_limits<std::uint32_t>::max() - 1) {
            return std::unexpected(Unsure{});
        }
        set(raw_, RAW, target, raw_[target] + 1);
        touch(target);
        if (counted_[target] == 0 && state.entry(target) != 0) {
            if (auto added = expand(state, target); !added) return added;
        }
    }
    return {};
}

void Graph::remove_references(std::uint32_t declaration) {
    const Blobs::Read& read = blobs_.read(blobs_.of(declaration));
    for (const auto target : blobs_.targets(read)) {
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
    ++clock_;
    touched_.clear();
    queue_.clear();
    added_.clear();
    redeclared_.clear();
    grow(declared_.slots.size());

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
            if (blobs_.of(entry) != blobs_.of(old)) {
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
        set(counted_, COUNTED, slot, 0);
        touch(slot);
        remove_references(old);
    }

    if (auto ordered = order_new_members(); !ordered) return ordered;
    recount();
    return {};
}

Graph::Step Graph::order_new_members() {
    // The members added; each gets a level between those of what references it and what it
    // references. Members kept keep theirs, so their own references stay ordered.
    std::vector<std::uint32_t> fresh;
    for (const auto slot : added_) {
        if (counted_[slot] != 0) fresh.push_back(slot);
    }
    // Each added member's position in `fresh`.
    objects::FlatIndex<std::uint64_t, objects::WordHash> position;
    position.reserve(fresh.size());
    for (const auto slot : fresh) position.insert(slot);
    const auto fresh_at = [&position](std::uint32_t slot) { return position.find(slot); };

    std::vector<double> low(fresh.size(), BELOW);
    std::vector<double> cap(fresh.size(), ABOVE);
    std::vector<std::uint32_t> into(fresh.size(), 0);
    std::vector<std::uint32_t> depth(fresh.size(), 0);

    for (const auto& [slot, old] : redeclared_) {
        if (counted_[slot] == 0) continue;
        const double from = level_[slot];
        for (const auto target : blobs_.targets(blobs_.read(blobs_.of(counted_[slot])))) {
            if (counted_[target] == 0) continue;
            const auto at = fresh_at(target);
            if (at != objects::FlatIndex<std::uint64_t, objects::WordHash>::NONE) {
                low[at] = std::max(low[at], from);
            } else if (!(from < level_[target])) {
                return std::unexpected(Unsure{});
            }
        }
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        for (const auto target : blobs_.targets(blobs_.read(blobs_.of(counted_[fresh[i]])))) {
            if (counted_[target] == 0) continue;
            const auto at = fresh_at(target);
            if (at != objects::FlatIndex<std::uint64_t, objects::WordHash>::NONE) {
                ++into[at];
            } else {
                cap[i] = std::min(cap[i], level_[target]);
            }
        }
    }

    // The added members in an order in which their references among themselves go forward.
    std::vector<std::uint32_t> order;
    order.reserve(fresh.size());
    std::vector<std::uint32_t> ready;
    for (std::uint32_t i = 0; i < fresh.size(); ++i) {
        if (into[i] == 0) ready.push_back(i);
    }
    const auto fresh_targets = [&](std::uint32_t i, auto&& visit) {
        for (const auto target : blobs_.targets(blobs_.read(blobs_.of(counted_[fresh[i]])))) {
            if (counted_[target] == 0) continue;
            const auto at = fresh_at(target);
            if (at != objects::FlatIndex<std::uint64_t, objects::WordHash>::NONE) visit(at);
        }
    };
    while (!ready.empty()) {
        const std::uint32_t i = ready.back();
        ready.pop_back();
        order.push_back(i);
        fresh_targets(i, [&](std::uint32_t at) {
            if (--into[at] == 0) ready.push_back(at);
        });
    }
    if (order.size() < fresh.size()) return std::unexpected(Unsure{});

    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        fresh_targets(*it, [&](std::uint32_t at) {
            depth[*it] = std::max(depth[*it], depth[at] + 1);
            cap[*it] = std::min(cap[*it], cap[at]);
        });
    }
    for (const auto i : order) {
        const double lo = low[i];
        const double hi = cap[i];
        double level = 0.0;
        if (lo == BELOW && hi == ABOVE) {
            level = 0.0;
        } else if (lo == BELOW) {
            level = hi - (depth[i] + 1.0);
        } else if (hi == ABOVE) {
            level = lo + 1.0;
        } else {
            level = lo + (hi - lo) / (depth[i] + 2.0);
        }
        if (!(level > lo && level < hi)) return std::unexpected(Unsure{});
        set_level(fresh[i], level);
        fresh_targets(i, [&](std::uint32_t at) { low[at] = std::max(low[at], level); });
    }
    return {};
}

void Graph::recount() {
    for (const auto slot : touched_) {
        const std::uint32_t counted = counted_[slot];
        const bool differs =
            counted != 0 && declared_.at(counted).ref_count != raw_[slot] + root_count(slot);
        if (differs == (bad_[slot] != 0)) continue;
        set(bad_, BAD, slot, differs ? 1 : 0);
        if (differs) {
            ++scalars_.mismatches;
        } else {
            --scalars_.mismatches;
        }
    }
}

std::expected<void, Error> Graph::rebuild(const objects::ReplayState& state) {
    auto checked = checked_walk(state, *roots_, blobs_, declared_.slots.size());
    if (!checked) {
        scalars_.poisoned = true;
        return std::unexpected(checked.error());
    }
    grow(declared_.slots.size());
    for (std::uint32_t slot = 0; slot < raw_.size(); ++slot) {
        if (raw_[slot] != 0) set(raw_, RAW, slot, 0);
        if (counted_[slot] != 0) set(counted_, COUNTED, slot, 0);
        if (bad_[slot] != 0) set(bad_, BAD, slot, 0);
    }
    for (std::size_t i = 0; i < checked->order.size(); ++i) {
        const std::uint32_t slot = checked->order[i];
        set(counted_, COUNTED, slot, state.entry(slot));
        set_level(slot, static_cast<double>(i));
    }
    grow(declared_.slots.size());
    for (const auto slot : checked->order) {
        for (const auto target : blobs_.targets(blobs_.read(blobs_.of(counted_[slot])))) {
            set(raw_, RAW, target, raw_[target] + 1);
        }
        note_outward(slot);
    }
    // The checked walk compared every stored count.
    scalars_ = Scalars{};
    return {};
}

}  // namespace onestore::revisions
