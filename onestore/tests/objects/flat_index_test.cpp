#include "onestore/objects/flat_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace onestore::objects {
namespace {

struct Spread {
    // Few distinct hashes, so that keys collide and probing runs across buckets.
    std::size_t operator()(std::uint32_t key) const { return key % 7; }
};

// Giving back buckets rehashes every key: each keeps its number, lookups of absent keys end, and
// keys added afterwards grow the buckets again. Sizes around the smallest bucket count and past it.
TEST(FlatIndex, KeysKeepTheirNumbersThroughShrinking) {
    for (const std::uint32_t count : {0u, 1u, 31u, 32u, 33u, 51u, 52u, 700u}) {
        SCOPED_TRACE(count);
        FlatIndex<std::uint32_t, Spread> index;
        for (std::uint32_t key = 0; key < count; ++key) {
            ASSERT_EQ(index.insert(3 * key + 1), (std::pair{key, true}));
        }
        index.shrink();
        for (std::uint32_t key = 0; key < count; ++key) {
            EXPECT_EQ(index.find(3 * key + 1), key);
            EXPECT_EQ(index.insert(3 * key + 1), (std::pair{key, false}));
        }
        EXPECT_EQ(index.find(2), (FlatIndex<std::uint32_t, Spread>::NONE));
        for (std::uint32_t key = count; key < 2 * count + 40; ++key) {
            ASSERT_EQ(index.insert(3 * key + 1), (std::pair{key, true}));
        }
        for (std::uint32_t key = 0; key < 2 * count + 40; ++key) {
            ASSERT_EQ(index.find(3 * key + 1), key);
        }
        EXPECT_EQ(index.size(), 2 * count + 40);
    }
}

}  // namespace
}  // namespace onestore::objects
