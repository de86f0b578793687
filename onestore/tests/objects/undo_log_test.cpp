#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "onestore/objects/replay.hpp"

namespace onestore::objects {
namespace {

// Entries live in blocks of growing size: every entry reads back as recorded, oldest first, and
// is handed back newest first, across the bounds of the small blocks and the full ones.
TEST(UndoLog, EntriesSurviveEveryBlockBound) {
    for (const std::size_t count : {0u, 1u, 63u, 64u, 65u, 128u, 1023u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(count);
        UndoLog log;
        for (std::size_t i = 0; i < count; ++i) {
            log.record(static_cast<std::uint32_t>(i % 7), static_cast<std::uint32_t>(i), 3 * i);
        }
        ASSERT_EQ(log.mark(), count);
        std::size_t seen = 0;
        log.each_since(count / 2, [&](const UndoLog::Entry& entry) {
            const std::size_t i = count / 2 + seen++;
            EXPECT_EQ(entry.array, i % 7);
            EXPECT_EQ(entry.index, i);
            EXPECT_EQ(entry.old, 3 * i);
        });
        EXPECT_EQ(seen, count - count / 2);

        // Taken back halfway and written again, then all the way.
        std::vector<std::uint64_t> undone;
        log.undo_to(count / 3, [&](const UndoLog::Entry& entry) { undone.push_back(entry.index); });
        ASSERT_EQ(undone.size(), count - count / 3);
        for (std::size_t k = 0; k < undone.size(); ++k) EXPECT_EQ(undone[k], count - 1 - k);
        for (std::size_t i = count / 3; i < count; ++i) {
            log.record(1, static_cast<std::uint32_t>(i), i + 11);
        }
        std::size_t left = count;
        log.undo_to(0, [&](const UndoLog::Entry& entry) {
            --left;
            EXPECT_EQ(entry.index, left);
            EXPECT_EQ(entry.old, left < count / 3 ? 3 * left : left + 11);
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(log.mark(), 0u);
    }
}

}  // namespace
}  // namespace onestore::objects
