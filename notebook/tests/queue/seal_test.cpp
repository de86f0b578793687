/*
 * Checks the layer that seals queue rows: keys derived from a section key, payload names, and
 * `seal` with its counterpart `open`. Fixed answers pin the stored format, and the other tests
 * open sealed values under the right key and purpose, under wrong ones, and after damage. A sealed
 * value is a 12-byte nonce, the ciphertext and a 16-byte tag, and its purpose must be the same on
 * both sides.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "notebook/queue/queue.hpp"
#include "notebook/queue/seal.hpp"
#include "notebook/tests/support/keys.hpp"
#include "base/text/digits.hpp"

namespace notebook::queue {
namespace {

using Bytes = std::vector<std::uint8_t>;

Key key_of(std::uint8_t first) {
    return testing::section_key(first);
}

// Takes two digits at a time; a last odd digit is dropped, so "0a1" gives the single byte 0a.
// `std::stoi` throws on a pair that does not start with a hex digit.
Bytes from_hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}


Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Values computed apart from this code (Python's hmac and the cryptography package) for the
// secret 01 02 ... 10: they pin the labels, the derivation and the sealed layout, which every
// stored row depends on.
TEST(Sealing, KnownAnswers) {
    const Key key = key_of(1);
    EXPECT_EQ(base::text::hex(derived(key, SEALING_LABEL).span()),
              "1845a3682c2af871b113caacb4597102cc89098488d87bdb21e57842b11d4cd7");
    EXPECT_EQ(base::text::hex(derived(key, PAYLOAD_NAME_LABEL).span()),
              "5d581587bcaa1a1ac5d39cbf114a56296e2b9291bb3cf870b65976f1880c8110");
    // The same bytes get one name with a key and another without, so rows of the two kinds do not
    // meet under one name.
    EXPECT_EQ(name(&key, bytes_of("picture bytes")),
              "3ac6ddffc74f078b3047471a364c55cc91bda8e91a9c4dbac1a2101c9b7e1d9b");
    EXPECT_EQ(name(nullptr, bytes_of("picture bytes")),
              "13e36e28f099f854233d215cdf527df1a093998348a6a45ae5290fe412d676f7");
    // Nonce 64..6f, then AES-256-GCM of an edit text for the purpose "edit".
    const Bytes sealed = from_hex(
        "6465666768696a6b6c6d6e6fd6dde1248d9ab33c09227b38096b660dd5124933e122f58fb7f157884025baee"
        "9d");
    // The value has 45 bytes: 12 of nonce, 17 of ciphertext for the 17 characters of text, and 16
    // of tag.
    auto plain = open(key, EDIT_PURPOSE, sealed);
    ASSERT_TRUE(plain.has_value()) << plain.error().to_string();
    EXPECT_EQ(Bytes(plain->span().begin(), plain->span().end()), bytes_of("{\"at\":1,\"ops\":[]}"));
}

TEST(Sealing, AddsTwentyEightBytesUnderAFreshNonceEachTime) {
    const Key key = key_of(1);
    // GCM does not pad, so the growth is the same for an empty value, a single byte and a full
    // 16-byte block: 0 becomes 28, 16 becomes 44.
    for (const std::size_t size : {0U, 1U, 16U, 1000U}) {
        SCOPED_TRACE(size);
        const Bytes plain(size, 0x5A);
        auto first = seal(key, PAYLOAD_PURPOSE, plain);
        auto second = seal(key, PAYLOAD_PURPOSE, plain);
        ASSERT_TRUE(first.has_value() && second.has_value());
        EXPECT_EQ(first->size(), size + SEAL_OVERHEAD);
        // The first 12 bytes are the nonce. GCM loses its protection when a nonce repeats under
        // one key, so equal input must still get a new one.
        EXPECT_NE(Bytes(first->begin(), first->begin() + 12),
                  Bytes(second->begin(), second->begin() + 12));
        for (const auto& sealed : {*first, *second}) {
            auto opened = open(key, PAYLOAD_PURPOSE, sealed);
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(Bytes(opened->span().begin(), opened->span().end()), plain);
        }
    }
}

TEST(Sealing, RefusesWhatDoesNotOpen) {
    const Key key = key_of(1);
    const Key other = key_of(2);
    auto edit = seal(key, EDIT_PURPOSE, bytes_of("an edit"));
    auto payload = seal(key, PAYLOAD_PURPOSE, bytes_of("a payload"));
    ASSERT_TRUE(edit.has_value() && payload.has_value());
    // The line between the two refusals is the nonce, not the full overhead: 11 bytes cannot hold
    // one and are truncated, while 12 or 27 hold one but no complete tag and fail to open. A wrong
    // purpose is refused just like a wrong key.
    const struct {
        const char* name;
        const Key& key;
        std::string_view purpose;
        Bytes value;
        Sentence refusal;
    } cases[] = {
        {"11 bytes", key, EDIT_PURPOSE, Bytes(11, 1), Sentence::SealedTruncated},
        {"empty", key, EDIT_PURPOSE, Bytes{}, Sentence::SealedTruncated},
        {"12 bytes", key, EDIT_PURPOSE, Bytes(12, 1), Sentence::SealedDoesNotOpen},
        {"27 bytes", key, EDIT_PURPOSE, Bytes(27, 1), Sentence::SealedDoesNotOpen},
        {"a payload opened as an edit", key, EDIT_PURPOSE, *payload, Sentence::SealedDoesNotOpen},
        {"an edit opened as a payload", key, PAYLOAD_PURPOSE, *edit, Sentence::SealedDoesNotOpen},
        {"another section's key", other, EDIT_PURPOSE, *edit, Sentence::SealedDoesNotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(c.key, c.purpose, c.value);
        ASSERT_FALSE(opened.has_value());
        EXPECT_TRUE(opened.error().is(c.refusal)) << opened.error().debug();
    }
}

TEST(Sealing, AnyFlippedBitFailsToOpen) {
    const Key key = key_of(7);
    auto sealed = seal(key, EDIT_PURPOSE, bytes_of("seven bytes"));
    ASSERT_TRUE(sealed.has_value());
    // Nonce, ciphertext and tag alike.
    for (std::size_t bit = 0; bit < sealed->size() * 8; ++bit) {
        // A new copy for each round keeps exactly one bit wrong. Bit 13, for example, is byte 1
        // with mask 0x20. The length stays the same, so the refusal is never the one for
        // truncation.
        Bytes flipped = *sealed;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
        auto opened = open(key, EDIT_PURPOSE, flipped);
        ASSERT_FALSE(opened.has_value()) << "bit " << bit;
        EXPECT_TRUE(opened.error().is(Sentence::SealedDoesNotOpen));
    }
}

}  // namespace
}  // namespace notebook::queue
