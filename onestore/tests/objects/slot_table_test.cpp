#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "onestore/objects/replay.hpp"
#include "onestore/tests/support/revision_builder.hpp"

namespace onestore::objects {
namespace {

using testing::guid_of;

// IDs of a few GUIDs, each GUID mostly for a run of IDs but coming back among the others, with
// numbers past what compact IDs hold.
std::vector<ExGuid> ids_of(std::uint32_t count) {
    std::vector<ExGuid> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto guid = static_cast<std::uint8_t>(i % 11 == 0 ? 9 : 1 + (i / 40) % 3);
        const std::uint32_t n = i % 5 == 0 ? 0xFFFFFFFFu - i : i;
        ids.push_back(ExGuid{guid_of(guid), n});
    }
    return ids;
}

// Every ID keeps its slot and reads back as itself through shrinking and growing again; IDs it
// does not hold, of a GUID it holds or of none, are not found. Sizes around the smallest bucket
// count and past it.
TEST(SlotTable, IdsKeepTheirSlotsThroughShrinking) {
    for (const std::uint32_t count : {0u, 1u, 31u, 32u, 33u, 52u, 700u}) {
        SCOPED_TRACE(count);
        const std::vector<ExGuid> ids = ids_of(2 * count + 40);
        SlotTable table;
        EXPECT_EQ(table.find(ids.front()), SlotTable::NONE);
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            ASSERT_EQ(table.slot_of(ids[slot]), slot);
        }
        table.shrink();
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            EXPECT_EQ(table.find(ids[slot]), slot);
            EXPECT_EQ(table.slot_of(ids[slot]), slot);
        }
        for (std::uint32_t slot = count; slot < ids.size(); ++slot) {
            EXPECT_EQ(table.find(ids[slot]), SlotTable::NONE);
            ASSERT_EQ(table.slot_of(ids[slot]), slot);
        }
        ASSERT_EQ(table.size(), ids.size());
        for (std::uint32_t slot = 0; slot < ids.size(); ++slot) {
            EXPECT_EQ(table.id(slot), ids[slot]);
            EXPECT_EQ(table.find(ids[slot]), slot);
            // The key names the slot's GUID among the table's and its number.
            const std::uint64_t key = table.key(slot);
            EXPECT_EQ(table.guids().at(key >> 32).guid, ids[slot].guid);
            EXPECT_EQ(static_cast<std::uint32_t>(key), ids[slot].n);
        }
        EXPECT_EQ(table.find(ExGuid{guid_of(1), 77777}), SlotTable::NONE);
        EXPECT_EQ(table.find(ExGuid{guid_of(200), 3}), SlotTable::NONE);
    }
}

}  // namespace
}  // namespace onestore::objects
