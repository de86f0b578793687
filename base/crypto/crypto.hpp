#pragma once

// Cryptographic primitives, behind our own small interface so that the library doing the work
// stays in one place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace base::crypto {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> bytes);

// Overwrites memory in a way the compiler may not drop as a dead store.
void cleanse(void* memory, std::size_t size) noexcept;

// Zeroes every block it hands back, so no reallocation, shrink, move or destruction leaves
// secret bytes behind in freed memory.
template <typename T>
struct CleansingAllocator {
    using value_type = T;

    CleansingAllocator() = default;
    template <typename U>
    CleansingAllocator(const CleansingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* block, std::size_t count) noexcept {
        cleanse(block, count * sizeof(T));
        std::allocator<T>{}.deallocate(block, count);
    }

    template <typename U>
    friend bool operator==(const CleansingAllocator&, const CleansingAllocator<U>&) {
        return true;
    }
};

// The one buffer for password hashes, derived keys, decrypted verifiers and decrypted content.
// Its storage is zeroed whenever it is released. It deliberately has no printed form.
class SecretBytes {
  public:
    SecretBytes() = default;
    // `size` zero bytes.
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end()) {}

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
    std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }

    std::span<std::uint8_t> span() { return bytes_; }
    std::span<const std::uint8_t> span() const { return bytes_; }

    // Keeps the first `size` bytes; the dropped ones are zeroed at once.
    void truncate(std::size_t size);

    // Constant time in the contents.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

  private:
    std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>> bytes_;
};

// Whether two byte strings are equal, in time that depends only on their lengths.
bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Fills `out` from the system random source; false when the source fails.
[[nodiscard]] bool random_bytes(std::span<std::uint8_t> out);

inline constexpr std::size_t SHA1_SIZE = 20;

// SHA-1 over pieces fed in turn. The running state is zeroed when the hasher is dropped; a
// finished hasher starts over, so one hasher serves a loop of hashes.
class Sha1 {
  public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // Writes the digest of everything fed since the last finish, and starts over.
    void finish(std::span<std::uint8_t, SHA1_SIZE> out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

inline constexpr std::size_t AES_BLOCK = 16;
inline constexpr std::size_t AES128_KEY = 16;

// AES-128 in CBC mode without padding, in place; `buffer` is a whole number of blocks. The
// expanded key schedule and the running IV are zeroed before each call returns.
void aes128_cbc_encrypt(std::span<const std::uint8_t, AES128_KEY> key,
                        std::span<const std::uint8_t, AES_BLOCK> iv,
                        std::span<std::uint8_t> buffer);
void aes128_cbc_decrypt(std::span<const std::uint8_t, AES128_KEY> key,
                        std::span<const std::uint8_t, AES_BLOCK> iv,
                        std::span<std::uint8_t> buffer);

}  // namespace base::crypto
