#include <gtest/gtest.h>

#include <vector>

#include "base/crypto/siphash.hpp"

namespace base::crypto {
namespace {

// The reference vectors of the SipHash paper's implementation: key 00 01 .. 0f, messages
// 00 01 .. of the given length.
TEST(SipHash, ReferenceVectors) {
    const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    const struct {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31ULL},
        {1, 0x74f839c593dc67fdULL},
        {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> message(c.length);
        for (std::size_t i = 0; i < c.length; ++i) message[i] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(siphash(key, message), c.hash);
    }
    // Another key, another hash.
    EXPECT_NE(siphash(SipKey{1, 2}, {}), siphash(key, {}));
}

}  // namespace
}  // namespace base::crypto
