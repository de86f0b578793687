/*
 * Makes key pairs, signs and verifies with Ed25519. Each call builds its own OpenSSL key from raw
 * bytes and frees it on return, so nothing is shared between calls. The `secret` of a generated
 * pair goes to signing and its `key` to verifying. Failures come back as false or none.
 */
#include "base/crypto/sign.hpp"

#include <openssl/evp.h>

#include <memory>

namespace base::crypto {

namespace {

// These deleters cover every return path, including those where only one of the two objects was
// made.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

}  // namespace

bool ed25519_verify(std::span<const std::uint8_t, ED25519_KEY> key,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
    if (signature.size() != ED25519_SIGNATURE) return false;
    Key public_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    Context context(EVP_MD_CTX_new());
    if (!public_key || !context) return false;
    // No digest is named because Ed25519 does its own hashing, and for the same reason the message
    // is passed whole in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
        return false;
    }
    // OpenSSL returns 0 for a mismatch and may return other values for errors; only 1 is accepted.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

std::optional<Ed25519Pair> ed25519_generate() {
    Ed25519Pair pair{SecretBytes(ED25519_KEY), {}};
    // The random bytes are the seed itself; the public key is derived from it below.
    if (!random_bytes(pair.secret.span())) return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, pair.secret.data(),
                                         pair.secret.size()));
    // Holds the room available on the way in and the bytes written on the way out.
    std::size_t length = pair.key.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), pair.key.data(), &length) != 1 ||
        length != pair.key.size()) {
        return std::nullopt;
    }
    return pair;
}

std::optional<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> secret,
                                                      std::span<const std::uint8_t> message) {
    // The span has no fixed extent here, so the seed's length is checked at run time.
    if (secret.size() != ED25519_KEY) return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()));
    Context context(EVP_MD_CTX_new());
    if (!key || !context) return std::nullopt;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> signature(ED25519_SIGNATURE);
    std::size_t length = signature.size();
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
            1 ||
        length != signature.size()) {
        return std::nullopt;
    }
    return signature;
}

}  // namespace base::crypto
