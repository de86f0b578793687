// libFuzzer target: decrypting property sets and file payloads under a fixed key. The first byte
// chooses the form: the input as a stored record or payload, or as clear bytes that are sealed
// first, so that the checks after decryption are reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/payloads.hpp"

namespace {

namespace crypto = onestore::protected_::crypto;

crypto::Key fixed_key() {
    crypto::Key key;
    for (std::size_t i = 0; i < crypto::KEY_SIZE; ++i)
        key.cipher_key[i] = static_cast<std::uint8_t>(i * 11);
    key.iv.fill(0x5C);
    return key;
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Clear bytes: a u16 count of leading stream bytes that stay in the clear, then the bytes. The
// rest (its padding count included, as the input gives it) is padded with zeros and sealed.
std::vector<std::uint8_t> sealed_record(const crypto::Key& key, std::span<const std::uint8_t> in) {
    if (in.size() < 2) return {};
    const std::size_t streams = std::min<std::size_t>(in[0] | in[1] << 8, in.size() - 2);
    in = in.subspan(2);
    std::vector<std::uint8_t> record(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(streams));
    std::vector<std::uint8_t> clear(in.begin() + static_cast<std::ptrdiff_t>(streams), in.end());
    clear.resize((clear.size() + 15) / 16 * 16);
    const crypto::Iv iv{};
    crypto::encrypt(key.key_bytes(), iv, clear);
    append_u32(record, static_cast<std::uint32_t>(16 + clear.size()));
    record.insert(record.end(), iv.begin(), iv.end());
    record.insert(record.end(), clear.begin(), clear.end());
    return record;
}

std::vector<std::uint8_t> sealed_file(const crypto::Key& key, std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> clear(in.begin(), in.end());
    clear.resize((clear.size() + 15) / 16 * 16);
    crypto::encrypt(key.key_bytes(), key.iv, clear);
    return clear;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const crypto::Key KEY = fixed_key();
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    // Only a crash counts; a refused payload is an answer like any other.
    switch (data[0] % 4) {
        case 0:
            (void)KEY.property(input);
            break;
        case 1:
            (void)KEY.file(input);
            break;
        case 2:
            (void)KEY.property(sealed_record(KEY, input));
            break;
        default:
            (void)KEY.file(sealed_file(KEY, input));
            break;
    }
    return 0;
}
