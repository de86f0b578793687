/*
 * Computes digests, keyed digests and authenticated encryption through OpenSSL. Sealing and
 * opening take the same path: `gcm` makes a keyed context, `associate` feeds the associated data,
 * `transform` feeds the payload, and a final call completes the tag. GCM needs that order, with
 * associated data ahead of the payload. A failed setup or digest breaks an invariant and ends the
 * process, while a failure after setup comes back as an empty optional.
 */
#include "base/crypto/aead.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <memory>

#include "base/crypto/library.hpp"
#include "base/invariant/invariant.hpp"

namespace base::crypto {

namespace {

// Frees the context on every way out, early returns included.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// HMAC takes its key length as an int but its message length as a size_t, so only the key needs
// this test.
bool fits_int(std::size_t size) {
    return size <= static_cast<std::size_t>(INT_MAX);
}

// Feeds `bytes` in pieces that fit the int counts of the EVP calls.
template <class Update>
bool in_pieces(std::span<const std::uint8_t> bytes, Update&& update) {
    // 2^30 is below INT_MAX, so the casts in the callers cannot overflow. Empty input never
    // reaches `update` and counts as success.
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
        if (!update(bytes.subspan(at, std::min(PIECE, bytes.size() - at)))) return false;
    }
    return true;
}

// The fixed-extent spans carry the key and nonce sizes in their types, so no length is checked at
// run time.
Cipher gcm(std::span<const std::uint8_t, AES256_KEY> key,
           std::span<const std::uint8_t, GCM_NONCE> nonce, bool encrypt) {
    start_library();
    Cipher context(EVP_CIPHER_CTX_new());
    quillmere_invariant(context != nullptr, "a cipher context can be made");
    // Set up in two steps: the cipher is chosen first without a key, so that the nonce length is
    // in place before the nonce itself is read.
    const bool ok = EVP_CipherInit_ex2(context.get(), EVP_aes_256_gcm(), nullptr, nullptr,
                                       encrypt ? 1 : 0, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                                        static_cast<int>(GCM_NONCE), nullptr) == 1 &&
                    EVP_CipherInit_ex2(context.get(), nullptr, key.data(), nonce.data(),
                                       encrypt ? 1 : 0, nullptr) == 1;
    quillmere_invariant(ok, "AES-256-GCM takes a 32-byte key and a 12-byte nonce");
    return context;
}

// A null output pointer tells OpenSSL that these bytes are associated data: they count towards the
// tag but produce no output, so `written` is not used.
bool associate(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> associated) {
    return in_pieces(associated, [&](std::span<const std::uint8_t> piece) {
        int written = 0;
        return EVP_CipherUpdate(context, nullptr, &written, piece.data(),
                                static_cast<int>(piece.size())) == 1;
    });
}

// Encrypts or decrypts `in` into `out`, which has room for it; `at` counts the bytes written.
bool transform(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> in, std::uint8_t* out,
               std::size_t& at) {
    return in_pieces(in, [&](std::span<const std::uint8_t> piece) {
        int written = 0;
        if (EVP_CipherUpdate(context, out + at, &written, piece.data(),
                             static_cast<int>(piece.size())) != 1) {
            return false;
        }
        // GCM gives out as many bytes as it takes in, so the next piece continues right where this
        // one ended.
        at += static_cast<std::size_t>(written);
        return true;
    });
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    start_library();
    Sha256Digest digest{};
    unsigned int length = 0;
    const bool ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(),
                               nullptr) == 1 &&
                    length == SHA256_SIZE;
    quillmere_invariant(ok, "SHA-256 is available");
    return digest;
}

SecretBytes hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    start_library();
    // The digest is written straight into the cleansing buffer, so no plain copy of it is left on
    // the stack.
    SecretBytes out(SHA256_SIZE);
    unsigned int length = 0;
    quillmere_invariant(fits_int(key.size()), "an HMAC key fits an int");
    // OpenSSL's HMAC cleanses its pads and context before it returns.
    const auto* done = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(),
                            message.size(), out.data(), &length);
    quillmere_invariant(done != nullptr && length == SHA256_SIZE, "HMAC-SHA-256 is available");
    return out;
}

std::optional<std::vector<std::uint8_t>> aes256_gcm_seal(
    std::span<const std::uint8_t, AES256_KEY> key, std::span<const std::uint8_t, GCM_NONCE> nonce,
    std::span<const std::uint8_t> associated, std::span<const std::uint8_t> plain) {
    Cipher context = gcm(key, nonce, true);
    // Ciphertext and tag share one buffer: 100 plain bytes give 116. The nonce is not stored in
    // it, so the caller must keep it for opening, and must never use it twice under one key.
    std::vector<std::uint8_t> sealed(plain.size() + GCM_TAG);
    std::size_t at = 0;
    bool ok =
        associate(context.get(), associated) && transform(context.get(), plain, sealed.data(), at);
    int tail = 0;
    // Writes no further bytes in GCM but completes the tag, which can be read only after this
    // call.
    ok = ok && EVP_CipherFinal_ex(context.get(), sealed.data() + at, &tail) == 1;
    at += static_cast<std::size_t>(tail);
    ok = ok && at == plain.size() &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(GCM_TAG),
                             sealed.data() + at) == 1;
    if (!ok) return std::nullopt;
    return sealed;
}

std::optional<SecretBytes> aes256_gcm_open(std::span<const std::uint8_t, AES256_KEY> key,
                                           std::span<const std::uint8_t, GCM_NONCE> nonce,
                                           std::span<const std::uint8_t> associated,
                                           std::span<const std::uint8_t> sealed) {
    // Keeps the subtraction below from wrapping. Exactly 16 bytes is allowed: an empty text whose
    // tag is still verified.
    if (sealed.size() < GCM_TAG) return std::nullopt;
    const auto cipher = sealed.first(sealed.size() - GCM_TAG);
    // Copied because the control call takes a pointer to non-const memory, and `sealed` is
    // read-only.
    std::array<std::uint8_t, GCM_TAG> tag{};
    std::copy(sealed.end() - GCM_TAG, sealed.end(), tag.begin());
    Cipher context = gcm(key, nonce, false);
    SecretBytes plain(cipher.size());
    std::size_t at = 0;
    bool ok =
        associate(context.get(), associated) && transform(context.get(), cipher, plain.data(), at);
    // The expected tag must be set before the final call, which compares against it.
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(GCM_TAG),
                                   tag.data()) == 1;
    int tail = 0;
    // The final call verifies the tag; nothing of an unverified value is handed out.
    ok = ok && EVP_CipherFinal_ex(context.get(), plain.data() + at, &tail) == 1;
    // Bytes already decrypted into `plain` are zeroed when it is released here.
    if (!ok) return std::nullopt;
    return plain;
}

}  // namespace base::crypto
