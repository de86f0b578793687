#pragma once

// The state of one revision replay, shared by the replay itself and the handlers of object groups
// and reference-count overrides. Internal to the read side.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "onestore/objects/flat_index.hpp"
#include "onestore/objects/global_ids.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/error.hpp"
#include "onestore/store/store.hpp"

namespace onestore::objects {

// Dense numbers for the object IDs of one space: each ID gets the next slot the first time it is
// seen.
class SlotTable {
  public:
    static constexpr std::uint32_t NONE = FlatIndex<ExGuid, revisions::ExGuidHash>::NONE;

    // The slot of `id`, given one when new.
    std::uint32_t slot_of(const ExGuid& id) { return index_.insert(id).first; }
    // The slot of `id`, or NONE.
    std::uint32_t find(const ExGuid& id) const { return index_.find(id); }

    const std::vector<ExGuid>& ids() const { return index_.keys(); }
    std::size_t size() const { return index_.size(); }

  private:
    FlatIndex<ExGuid, revisions::ExGuidHash> index_;
};

struct WordHash {
    std::size_t operator()(std::uint64_t key) const noexcept {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }
};

// Every declaration the replays of one space have made, each distinct one once, and the slots of
// the space's IDs. Replay states of the space share it; references into `objects` stay valid.
struct Declarations {
    SlotTable slots;
    // Dense numbers for data signature groups.
    FlatIndex<ExGuid, revisions::ExGuidHash> groups;
    std::deque<Object> objects;

    // The declaration numbered `entry` (1 + its index).
    const Object& at(std::uint32_t entry) const { return objects[entry - 1]; }
    std::uint32_t add(Object object) {
        objects.push_back(std::move(object));
        return static_cast<std::uint32_t>(objects.size());
    }
};

// Equal declarations: the same stored data where it lies, under the same table, type and count.
bool same_declaration(const Object& a, const Object& b);

struct Replay {
    Replay(const store::Store& store_in, std::shared_ptr<Declarations> declared_in)
        : store(store_in),
          toc(store_in.header().kind == store::FileKind::TableOfContents),
          declared(std::move(declared_in)) {}

    const store::Store& store;
    const bool toc;
    std::shared_ptr<Declarations> declared;

    std::map<std::uint32_t, ExGuid> roots;
    // Per slot, 1 + the index of the declaration the chain holds; 0 for none.
    std::vector<std::uint32_t> entries;
    // Data recorded per (object slot, data signature group number), over the whole chain: the
    // declaration that first held it.
    FlatIndex<std::uint64_t, WordHash> signatures;
    std::vector<std::uint32_t> signed_data;
    GlobalIds ids;

    // Per revision: the numbers of the nodes still to handle, the next on top.
    std::vector<std::uint32_t> work;
    // The number of the data signature group in force.
    std::optional<std::uint32_t> signature_group;
    std::set<ExGuid> groups_seen;
    bool in_group = false;
    std::uint32_t checksum = 0;

    // The declaration the chain holds for `slot`, or null.
    const Object* object(std::uint32_t slot) const {
        if (slot >= entries.size() || entries[slot] == 0) return nullptr;
        return &declared->at(entries[slot]);
    }
    // Makes `object` the declaration of `slot`, keeping the one held when it is the same.
    // Makes `object` the declaration of `slot`, keeping the one held when it is the same; the
    // number of the declaration held.
    std::uint32_t hold(std::uint32_t slot, Object object) {
        if (slot >= entries.size()) entries.resize(std::size_t{slot} + 1, 0);
        std::uint32_t& entry = entries[slot];
        if (entry != 0 && same_declaration(declared->at(entry), object)) return entry;
        entry = declared->add(std::move(object));
        return entry;
    }

    std::uint32_t initial_checksum() const { return toc ? 0u : 0xFFFFFFFFu; }
    void advance_checksum(std::span<const std::uint8_t> bytes) {
        checksum = store::crc(checksum, bytes, toc);
    }
};

std::expected<void, store::Error> handle_object_group(Replay& replay, const store::Node& node);
void handle_group_end(Replay& replay);
std::expected<void, store::Error> handle_overrides(Replay& replay, const store::Node& node);

// Replays one revision on top of what `replay` holds.
std::expected<void, store::Error> replay_revision(Replay& replay, const revisions::Revision& revision);

}  // namespace onestore::objects
