/*
 * Computes the 16-byte MD5 digest of a byte span with one OpenSSL call; a failed call or an
 * unexpected length trips the invariant.
 */
#include "onestore/primitives/primitives.hpp"

#include <openssl/evp.h>

#include "onestore/invariant/invariant.hpp"

namespace onestore::primitives {

Md5Digest md5(std::span<const std::uint8_t> bytes) {
    Md5Digest digest{};
    unsigned int length = 0;
    const int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    quillmere_invariant(ok == 1 && length == digest.size(), "MD5 digests are computed");
    return digest;
}

}  // namespace onestore::primitives
