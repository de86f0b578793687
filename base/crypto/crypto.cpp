/*
 * Wraps OpenSSL's digests, random source and block cipher, and wipes secret memory. Functions that
 * begin work with the library call `start_library` first, so that its start options are settled
 * before they use it. `Sha1` does this in its constructor, which is why its other methods need
 * not. A failing digest or cipher breaks an invariant and ends the process; the random source
 * instead reports failure to its caller.
 */
#include "base/crypto/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "base/crypto/library.hpp"
#include "base/invariant/invariant.hpp"

namespace base::crypto {

void start_library() noexcept {
    // Thread-safe, and the first call decides: later ones only look.
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)started;
}

Md5Digest md5(std::span<const std::uint8_t> bytes) {
    start_library();
    Md5Digest digest{};
    unsigned int length = 0;
    const int ok =
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    quillmere_invariant(ok == 1 && length == digest.size(), "MD5 digests are computed");
    return digest;
}

void cleanse(void* memory, std::size_t size) noexcept {
    // An empty buffer may have a null pointer, so there is nothing to hand on.
    if (memory != nullptr && size != 0) OPENSSL_cleanse(memory, size);
}

void SecretBytes::truncate(std::size_t size) {
    // Only ever shrinks: a larger size leaves the buffer as it is.
    if (size >= bytes_.size()) return;
    // Must come before the resize, which only moves the end and would leave the dropped bytes
    // readable in the spare capacity. Cutting 64 bytes to 16 wipes offsets 16 to 63.
    cleanse(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
    return equal_constant_time(a.span(), b.span());
}

bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Leaving early here gives away only that the lengths differ, not anything about the contents.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool random_bytes(std::span<std::uint8_t> out) {
    start_library();
    // RAND_bytes takes an int count; draw large requests in pieces.
    while (!out.empty()) {
        const std::size_t piece = std::min<std::size_t>(out.size(), INT_MAX);
        // Pieces drawn before a failure stay in the buffer, so on false the caller must not use
        // any of it.
        if (RAND_bytes(out.data(), static_cast<int>(piece)) != 1) return false;
        out = out.subspan(piece);
    }
    return true;
}

// Defined here so that the header needs no OpenSSL types. The destructor has to follow it, because
// `unique_ptr` can only delete a complete type.
struct Sha1::State {
    EVP_MD_CTX* context = nullptr;
    EVP_MD* digest = nullptr;
};

Sha1::Sha1() : state_(std::make_unique<State>()) {
    start_library();
    // Fetched once per hasher so that a loop of hashes does not look the algorithm up each time.
    state_->digest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    state_->context = EVP_MD_CTX_new();
    // Initialised at once, so a new hasher can take `update` or `finish` straight away.
    quillmere_invariant(state_->digest != nullptr && state_->context != nullptr &&
                            EVP_DigestInit_ex2(state_->context, state_->digest, nullptr) == 1,
                        "SHA-1 is available");
}

// `state_` would release only the struct; the raw pointers inside it have to be freed here.
Sha1::~Sha1() {
    // Freeing the context clears the provider's running state.
    EVP_MD_CTX_free(state_->context);
    EVP_MD_free(state_->digest);
}

void Sha1::update(std::span<const std::uint8_t> bytes) {
    quillmere_invariant(EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1,
                        "SHA-1 takes input");
}

void Sha1::finish(std::span<std::uint8_t, SHA1_SIZE> out) {
    unsigned int length = 0;
    // A finalised context takes no more input until it is initialised again; the null digest keeps
    // the one already set. Calling `finish` twice in a row therefore gives the digest of empty
    // input the second time.
    const bool ok = EVP_DigestFinal_ex(state_->context, out.data(), &length) == 1 &&
                    length == SHA1_SIZE &&
                    EVP_DigestInit_ex2(state_->context, nullptr, nullptr) == 1;
    quillmere_invariant(ok, "SHA-1 digests are computed");
}

namespace {

void aes128_cbc(bool encrypt, std::span<const std::uint8_t, AES128_KEY> key,
                std::span<const std::uint8_t, AES_BLOCK> iv, std::span<std::uint8_t> buffer) {
    start_library();
    quillmere_invariant(buffer.size() % AES_BLOCK == 0, "block aligned");
    // Zero bytes pass the alignment check above and need no cipher.
    if (buffer.empty()) return;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding is turned off because the work is done in place: with it, encrypting 16 bytes would
    // give 32, and decrypting would hold back the last block.
    bool ok = context != nullptr &&
              EVP_CipherInit_ex2(context, EVP_aes_128_cbc(), key.data(), iv.data(), encrypt ? 1 : 0,
                                 nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(context, 0) == 1;
    // The cipher counts in int; a whole number of blocks per piece keeps the chaining intact.
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    for (std::size_t at = 0; ok && at < buffer.size(); at += PIECE) {
        const std::size_t size = std::min(PIECE, buffer.size() - at);
        int written = 0;
        // Input and output are the same address, an exact overlap that OpenSSL allows.
        ok = EVP_CipherUpdate(context, buffer.data() + at, &written, buffer.data() + at,
                              static_cast<int>(size)) == 1 &&
             static_cast<std::size_t>(written) == size;
    }
    if (ok) {
        // Without padding the final call has nothing left to write, so `tail` stays unused and any
        // output counts as failure.
        std::uint8_t tail[AES_BLOCK];
        int written = 0;
        ok = EVP_CipherFinal_ex(context, tail, &written) == 1 && written == 0;
    }
    // Freeing the context clears the expanded key schedule and the running IV.
    EVP_CIPHER_CTX_free(context);
    // Checked only after the free, so the key schedule is already gone when a failure runs the
    // fatal hook.
    quillmere_invariant(ok, "AES-128-CBC runs");
}

}  // namespace

void aes128_cbc_encrypt(std::span<const std::uint8_t, AES128_KEY> key,
                        std::span<const std::uint8_t, AES_BLOCK> iv,
                        std::span<std::uint8_t> buffer) {
    aes128_cbc(true, key, iv, buffer);
}

void aes128_cbc_decrypt(std::span<const std::uint8_t, AES128_KEY> key,
                        std::span<const std::uint8_t, AES_BLOCK> iv,
                        std::span<std::uint8_t> buffer) {
    aes128_cbc(false, key, iv, buffer);
}

}  // namespace base::crypto
