#pragma once

// The state of one revision replay, shared by the replay itself and the handlers of object groups
// and reference-count overrides. Internal to the objects module.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "onestore/objects/global_ids.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"
#include "onestore/store/store.hpp"

namespace onestore::objects {

struct Replay {
    explicit Replay(const store::Store& store_in)
        : store(store_in), toc(store_in.header().kind == store::FileKind::TableOfContents) {}

    const store::Store& store;
    const bool toc;

    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, Object> objects;
    // Data recorded per (object, data signature group), over the whole chain.
    struct PairHash {
        std::size_t operator()(const std::pair<ExGuid, ExGuid>& key) const noexcept {
            const revisions::ExGuidHash hash;
            return hash(key.first) ^ (hash(key.second) * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<std::pair<ExGuid, ExGuid>, ObjectData, PairHash> signatures;
    GlobalIds ids;

    // Per revision.
    std::vector<const store::Node*> work;
    std::optional<ExGuid> signature_group;
    std::set<ExGuid> groups_seen;
    bool in_group = false;
    std::uint32_t checksum = 0;

    std::uint32_t initial_checksum() const { return toc ? 0u : 0xFFFFFFFFu; }
    void advance_checksum(std::span<const std::uint8_t> bytes) {
        checksum = store::crc(checksum, bytes, toc);
    }
};

std::expected<void, store::Error> handle_object_group(Replay& replay, const store::Node& node);
void handle_group_end(Replay& replay);
std::expected<void, store::Error> handle_overrides(Replay& replay, const store::Node& node);

}  // namespace onestore::objects
