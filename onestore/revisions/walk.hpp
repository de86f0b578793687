#pragma once

// The checked walk of one resolved revision, shared by the index's resolutions and its validation.
// Internal to the read side.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "onestore/objects/object.hpp"
#include "onestore/objects/replay.hpp"
#include "onestore/revisions/exguid.hpp"

namespace onestore::revisions {

// What one labelled revision declares, on the dense object slots of its space: per slot, the
// number of its declaration among the space's declarations, 0 for none. Revisions that hold a
// declaration unchanged share it.
struct Snapshot {
    std::map<std::uint32_t, ExGuid> roots;
    std::vector<std::uint32_t> entries;
    const objects::Declarations* declarations = nullptr;

    // The declaration of `slot`, or null.
    const objects::Object* object(std::uint32_t slot) const {
        if (slot >= entries.size() || entries[slot] == 0) return nullptr;
        return &declarations->at(entries[slot]);
    }
};

struct Walk {
    // The slots of what the roots reach, in ID order.
    std::vector<std::uint32_t> reached;
    // The references of reached objects that leave the space or name a context, in ID order.
    std::vector<std::shared_ptr<const objects::ObjectReferences>> outward;
    // The IDs of the space's slots and its declarations.
    const objects::Declarations* declared = nullptr;
    std::shared_ptr<const Snapshot> snapshot;

    std::size_t size() const { return reached.size(); }
    const ExGuid& id(std::size_t i) const { return declared->slots.ids()[reached[i]]; }
    const objects::Object& object(std::size_t i) const { return *snapshot->object(reached[i]); }
    const std::map<std::uint32_t, ExGuid>& roots() const { return snapshot->roots; }
    // Whether the revision declares `id`.
    bool declares(const ExGuid& id) const;
};

}  // namespace onestore::revisions
