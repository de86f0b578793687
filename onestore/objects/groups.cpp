/*
 * Handles three kinds of manifest node during a replay: the reference to an object group, the end
 * node of such a group, and the overrides that change stored reference counts. A group's list is
 * checked as a whole before its nodes go on the replay's work stack, from which the main loop
 * takes them ahead of the rest of the manifest. Entering a group and finishing an override node
 * both restart the running checksum. Declarations in a group advance that checksum, and an
 * override node adds its own entries before comparing it.
 */
#include <algorithm>
#include <array>
#include <cstddef>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/objects/replay.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::objects {

namespace node_id = store::node_id;

namespace {

using store::Error;
using store::FormatKind;

using store::fail;

// What an object group may hold between its start and end nodes: its own table, without
// imports, and declarations.
constexpr bool allowed_in_group(std::uint16_t id) {
    switch (id) {
        case node_id::GLOBAL_ID_TABLE_START_2:
        case node_id::GLOBAL_ID_TABLE_ENTRY:
        case node_id::GLOBAL_ID_TABLE_END:
        case node_id::OBJECT_DECLARATION_FILE_DATA_3_REF_COUNT:
        case node_id::OBJECT_DECLARATION_FILE_DATA_3_LARGE_REF_COUNT:
        case node_id::DATA_SIGNATURE_GROUP_DEFINITION:
        case node_id::OBJECT_DECLARATION_2_REF_COUNT:
        case node_id::OBJECT_DECLARATION_2_LARGE_REF_COUNT:
        case node_id::READ_ONLY_OBJECT_DECLARATION_2_REF_COUNT:
        case node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT:
            return true;
        default:
            return false;
    }
}

// allowed_in_group as one bit per node ID, for groups of many nodes.
constexpr std::array<std::uint64_t, 16> ALLOWED_IN_GROUP = [] {
    // Sixteen words of 64 bits cover all 1024 values of a ten-bit node ID. ID 176, for instance,
    // falls in word 176 / 64 = 2 at bit 176 % 64 = 48.
    std::array<std::uint64_t, 16> bits{};
    for (std::uint16_t id = 0; id < 1024; ++id) {
        if (allowed_in_group(id)) bits[id / 64] |= std::uint64_t{1} << (id % 64);
    }
    return bits;
}();

}  // namespace

std::expected<void, store::Error> handle_object_group(Replay& replay, const store::Node& node) {
    auto cursor = node.data_cursor();
    ASSIGN_OR_RETURN(auto id, cursor.exguid());
    auto& seen = replay.groups_seen;
    // replay_revision clears this list, so an ID may come back in a later revision but not twice
    // within one.
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
        return fail(FormatKind::RepeatedObjectGroup, node.offset);
    }
    seen.push_back(id);

    ASSIGN_OR_RETURN(auto list, node.referenced_list(replay.store));
    if (list.empty()) return fail(FormatKind::EmptyObjectGroup, node.offset);

    const store::Node first = list.front();
    if (first.id != node_id::OBJECT_GROUP_START)
        return fail(FormatKind::ObjectGroupMismatch, node.offset);
    auto start_cursor = first.data_cursor();
    ASSIGN_OR_RETURN(auto start_id, start_cursor.exguid());
    // The start node must repeat the ID of the node that refers to the list. A list of one node
    // fails here, since its last node is then the start node, so the code below can count on at
    // least two.
    if (start_id != id || list.id(list.size() - 1) != node_id::OBJECT_GROUP_END) {
        return fail(FormatKind::ObjectGroupMismatch, node.offset);
    }
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const std::uint16_t at = list.id(i);  // ten bits
        if ((ALLOWED_IN_GROUP[at / 64] >> (at % 64) & 1) == 0) {
            return fail(FormatKind::UnexpectedGroupNode, node.offset);
        }
    }

    // The group's nodes come off the stack next, in list order; its end node closes it.
    const std::size_t base = replay.work.size();
    // The start node is left out: it has been checked above, and handle_node has no case for it.
    const std::size_t count = list.size() - 1;
    replay.work.resize(base + count);
    // Taken after the resize, which may move the buffer. It points one past the new last element,
    // so list node 1 lands on top and is popped first. With base 5 and a list of 4 nodes, node 1
    // goes to index 7 and the end node to index 5.
    std::uint32_t* const top = replay.work.data() + base + count;
    for (std::size_t i = 1; i <= count; ++i) top[-static_cast<std::ptrdiff_t>(i)] = list.number(i);
    // From here until the end node, declare feeds reference counts into the checksum, which starts
    // afresh for the group.
    replay.in_group = true;
    replay.checksum = replay.initial_checksum();
    return {};
}

// The checksum is left as it stands, so that an override node after the group can compare it. A
// signature group set before or inside the object group ends here too.
void handle_group_end(Replay& replay) {
    replay.in_group = false;
    replay.signature_group.reset();
}

std::expected<void, store::Error> handle_overrides(Replay& replay, const store::Node& node) {
    if (node.reference.type != store::Reference::Type::Data) {
        return fail(FormatKind::OverrideLacksData, node.offset);
    }
    // The override data lies in the referenced chunk if there is one, and otherwise in the node's
    // own data. The chunk's range is checked before a cursor is placed on it.
    const store::Chunk chunk = node.reference.chunk;
    bytes::Cursor cursor = node.data_cursor();
    if (!chunk.is_none()) {
        if (!store::in_data_area(chunk, replay.store.bytes().size())) {
            return fail(FormatKind::OutsideDataArea, chunk.offset);
        }
        cursor = bytes::Cursor::at(replay.store.bytes(), chunk.offset, chunk.size);
    }

    ASSIGN_OR_RETURN(auto small, cursor.u32());
    ASSIGN_OR_RETURN(auto large, cursor.u32());
    ASSIGN_OR_RETURN(auto expected, cursor.u32());

    // Kept before the entries are read, so that the bytes they take up can be cut out afterwards
    // for the checksum. Two small entries and one large one take 2 * 5 + 8 = 18 bytes.
    const auto overrides = cursor.rest();
    const std::uint64_t overrides_start = cursor.offset();
    const IdTable table = replay.ids.table();
    const auto apply = [&](std::size_t width) -> std::expected<void, store::Error> {
        const auto start = cursor.offset();
        // The upper 24 bits index the global ID table and the low 8 bits belong to the object's
        // ID: 0x00000305 is table index 3 with value 5.
        ASSIGN_OR_RETURN(auto value, cursor.u32());
        std::uint32_t guid_number = 0;
        const revisions::Guid* guid = table.find(value >> 8, guid_number);
        if (guid == nullptr) return fail(FormatKind::MissingGlobalId, start);
        ASSIGN_OR_RETURN(auto count, cursor.uint(width));
        // Files saved by the desktop program override counts of objects declared nowhere, of
        // kinds nothing here models; such an entry changes nothing, but its checksum holds.
        const std::uint32_t slot = replay.declared.find(guid_number, value, *guid);
        const std::uint32_t held = slot == SlotTable::NONE ? 0 : replay.held(slot);
        if (held != 0 && replay.declared.at(held).ref_count != static_cast<std::uint32_t>(count)) {
            // A new record replaces the held one instead of editing it, and hold logs the change
            // of the slot. The revised type has to be passed along, because the new record has its
            // own number and a revision node stores no type to read back.
            Declared changed = replay.declared.at(held);
            changed.ref_count = static_cast<std::uint32_t>(count);
            replay.hold(changed, replay.declared.revised_type(held), replay.declared.origin(held));
        }
        return {};
    };
    for (std::uint32_t i = 0; i < small; ++i) {
        auto applied = apply(1);
        if (!applied) return applied;
    }
    for (std::uint32_t i = 0; i < large; ++i) {
        auto applied = apply(4);
        if (!applied) return applied;
    }

    replay.advance_checksum(overrides.first(cursor.offset() - overrides_start));
    // The running value is inverted on a copy, except in a table of contents, which compares it as
    // it is: 0x12345678 would be compared as 0xEDCBA987.
    const std::uint32_t final_value = replay.toc ? replay.checksum : replay.checksum ^ 0xFFFFFFFFu;
    if (final_value != expected) return fail(FormatKind::OverrideChecksumMismatch, node.offset);
    replay.checksum = replay.initial_checksum();
    return {};
}

}  // namespace onestore::objects
