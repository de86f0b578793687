#pragma once

// The checked walk of one resolved revision, shared by the index's resolutions and its validation.
// Internal to the read side.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/objects/replay.hpp"

namespace onestore::revisions {

// What the roots of one revision reach, in ID order, with the declaration of each.
struct Walk {
    // The slots reached, in ID order, and the number of the declaration of each.
    std::vector<std::uint32_t> reached;
    std::vector<std::uint32_t> declarations;
    // The references of reached objects that leave the space or name a context, in ID order.
    std::vector<std::shared_ptr<const objects::ObjectReferences>> outward;
    std::map<std::uint32_t, ExGuid> root_map;
    // One bit per slot of the space: whether the revision declares it.
    std::vector<std::uint64_t> declared_slots;
    // The space's slots and declarations.
    std::shared_ptr<const objects::Declarations> declared;

    std::size_t size() const { return reached.size(); }
    ExGuid id(std::size_t i) const { return declared->slots.id(reached[i]); }
    const objects::Object& object(std::size_t i) const { return declared->object(declarations[i]); }
    const std::map<std::uint32_t, ExGuid>& roots() const { return root_map; }
    // Whether the revision declares `id`.
    bool declares(const ExGuid& id) const;
};

}  // namespace onestore::revisions
