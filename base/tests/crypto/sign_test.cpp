/*
 * Checks Ed25519 signing and verifying, first against a published vector and altered copies of it,
 * then with freshly generated key pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto/sign.hpp"

namespace base::crypto {
namespace {

// Reads two digits a byte, so 9d61 gives 0x9d, 0x61; an odd last digit is dropped.
std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// RFC 8032's first test vector: an empty message.
TEST(Ed25519, TheStandardsVectorVerifiesAndSigns) {
    const std::vector<std::uint8_t> secret =
        hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const std::vector<std::uint8_t> key =
        hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::vector<std::uint8_t> signature =
        hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
            "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The extent is fixed by the type, so `key` must hold ED25519_KEY bytes.
    const std::span<const std::uint8_t, ED25519_KEY> public_key(key.data(), ED25519_KEY);
    EXPECT_TRUE(ed25519_verify(public_key, {}, signature));
    // Ed25519 signatures are deterministic, so the bytes can be compared and not just verified.
    EXPECT_EQ(ed25519_sign(secret, {}), signature);

    std::vector<std::uint8_t> changed = signature;
    // One flipped bit is enough to fail.
    changed[10] ^= 1;
    EXPECT_FALSE(ed25519_verify(public_key, {}, changed));
    // A single zero byte is a different message from no bytes.
    const std::vector<std::uint8_t> message{0};
    EXPECT_FALSE(ed25519_verify(public_key, message, signature));
    // A signature cut short or lengthened is no signature.
    EXPECT_FALSE(ed25519_verify(public_key, {}, std::span(signature).first(63)));
    std::vector<std::uint8_t> longer = signature;
    longer.push_back(0);
    EXPECT_FALSE(ed25519_verify(public_key, {}, longer));
    // A secret of 31 bytes yields no signature at all.
    EXPECT_EQ(ed25519_sign(std::span(secret).first(31), {}), std::nullopt);
}

TEST(Ed25519, AGeneratedPairSignsWhatItsKeyVerifies) {
    const std::optional<Ed25519Pair> pair = ed25519_generate();
    ASSERT_TRUE(pair);
    const std::vector<std::uint8_t> message{'b', 'u', 'i', 'l', 'd'};
    const auto signature = ed25519_sign(pair->secret.span(), message);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ed25519_verify(pair->key, message, *signature));
    const std::optional<Ed25519Pair> other = ed25519_generate();
    ASSERT_TRUE(other);
    // The two keys must differ; otherwise the refusal below would prove nothing about the key.
    EXPECT_NE(other->key, pair->key);
    EXPECT_FALSE(ed25519_verify(other->key, message, *signature));
}

}  // namespace
}  // namespace base::crypto
