/*
 * Computes a keyed 64-bit hash with OpenSSL's SIPHASH, converting the key to bytes and the result
 * back to a number independently of the machine's byte order.
 */
#include "base/crypto/siphash.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "base/crypto/library.hpp"

namespace base::crypto {

std::optional<std::uint64_t> siphash(const SipKey& key, std::span<const std::uint8_t> bytes) {
    start_library();
    std::array<unsigned char, 16> raw{};
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::size_t i = 0; i < 8; ++i) {
            // Lowest byte first: a half of 0x0706050403020100 becomes 00, 01 and so on up to 07.
            raw[half * 8 + i] = static_cast<unsigned char>(key[half] >> (8 * i));
        }
    }
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    if (mac == nullptr) return std::nullopt;
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    // Stays empty unless every step succeeds; failures from here on still reach the frees below.
    std::optional<std::uint64_t> result;
    if (context != nullptr) {
        // OpenSSL's SipHash gives 16 bytes unless told 8.
        std::size_t size = 8;
        // The parameter keeps the address of `size`, which must therefore live until the init call
        // has read it.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                               OSSL_PARAM_construct_end()};
        std::array<unsigned char, 8> out{};
        std::size_t length = 0;
        if (EVP_MAC_init(context, raw.data(), raw.size(), params) == 1 &&
            EVP_MAC_update(context, bytes.data(), bytes.size()) == 1 &&
            EVP_MAC_final(context, out.data(), &length, out.size()) == 1 && length == out.size()) {
            std::uint64_t value = 0;
            // `out[0]` becomes the lowest byte of the value.
            for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{out[i]} << (8 * i);
            result = value;
        }
        EVP_MAC_CTX_free(context);
    }
    EVP_MAC_free(mac);
    return result;
}

}  // namespace base::crypto
