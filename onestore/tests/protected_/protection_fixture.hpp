#pragma once

// Descriptors, containers and sealed payloads made from fixed secrets, for the protection tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64/base64.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/payloads.hpp"

namespace onestore::protected_::fixture {

using crypto::SecretBytes;
using ByteVector = std::vector<std::uint8_t>;

inline std::array<std::uint8_t, 16> counting(std::uint8_t first) {
    std::array<std::uint8_t, 16> out{};
    std::iota(out.begin(), out.end(), first);
    return out;
}

// In the order new protection draws them.
inline const crypto::Salt DATA_SALT = counting(0x00);
inline const crypto::Salt PASSWORD_SALT = counting(0x10);
inline const std::array<std::uint8_t, 16> SECTION_KEY = counting(0x20);
inline const std::array<std::uint8_t, 16> VERIFIER_INPUT = counting(0x30);

inline constexpr std::string_view PROFILE =
    R"( saltSize="16" blockSize="16" keyBits="128" hashSize="20" cipherAlgorithm="AES")"
    R"( cipherChaining="ChainingModeCBC" hashAlgorithm="SHA1")";

inline std::span<const std::uint8_t, 16> key_of(const SecretBytes& bytes) {
    return std::span<const std::uint8_t, 16>(bytes.data(), 16);
}

// The descriptor text for the fixed secrets and `password`, laid out as new protection writes
// it, with `spin` rounds.
inline std::string descriptor_xml(std::string_view password, std::uint32_t spin) {
    const SecretBytes hash = crypto::seed(PASSWORD_SALT, password, spin);
    const auto sealed = [&](const crypto::BlockKey& block_key, ByteVector value) {
        const SecretBytes derived = crypto::block(hash, block_key);
        crypto::encrypt(key_of(derived), PASSWORD_SALT, value);
        return base::base64::encode(value);
    };
    ByteVector verifier_hash(32, 0);
    base::crypto::Sha1 sha1;
    sha1.update(VERIFIER_INPUT);
    sha1.finish(std::span<std::uint8_t, 20>(verifier_hash.data(), 20));

    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    text += R"(<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption")";
    text += R"( xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">)";
    text += "<keyData" + std::string(PROFILE) + " saltValue=\"" + base::base64::encode(DATA_SALT) +
            "\"/>";
    text +=
        "<keyEncryptors><keyEncryptor "
        "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">";
    text += "<p:encryptedKey spinCount=\"" + std::to_string(spin) + "\"" + std::string(PROFILE);
    text += " saltValue=\"" + base::base64::encode(PASSWORD_SALT) + "\"";
    text += " encryptedVerifierHashInput=\"" +
            sealed(crypto::VERIFIER_INPUT_BLOCK,
                   ByteVector(VERIFIER_INPUT.begin(), VERIFIER_INPUT.end())) +
            "\"";
    text += " encryptedVerifierHashValue=\"" + sealed(crypto::VERIFIER_VALUE_BLOCK, verifier_hash) +
            "\"";
    text += " encryptedKeyValue=\"" +
            sealed(crypto::KEY_VALUE_BLOCK, ByteVector(SECTION_KEY.begin(), SECTION_KEY.end())) +
            "\"";
    text += "/></keyEncryptor></keyEncryptors></encryption>";
    return text;
}

inline void append_u32(ByteVector& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The container framing around descriptor text.
inline ByteVector container(std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size() + 24);
    ByteVector out;
    append_u32(out, 3);
    append_u32(out, size);
    append_u32(out, 16);
    append_u32(out, size - 16);
    for (const std::uint8_t b : {0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00}) out.push_back(b);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// `text` with its first (or last) `from` replaced by `to`; a missing `from` fails the test.
inline std::string replaced(std::string text, std::string_view from, std::string_view to,
                            bool last = false) {
    const auto at = last ? text.rfind(from) : text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "fixture text lacks " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// The section key the fixed secrets wrap, as open gives it.
inline crypto::Key fixed_key() {
    crypto::Key key;
    key.cipher_key = SecretBytes(SECTION_KEY);
    key.iv = crypto::file_iv(DATA_SALT);
    return key;
}

// An encrypted property-set record: the first `streams` bytes of `plain` stay in the clear, the
// rest is sealed under `iv` with `padding` filler bytes; `trailing` zero bytes follow.
struct Sealing {
    Sealing(std::size_t streams_, std::size_t trailing_ = 0,
            std::optional<std::uint16_t> padding_count_ = std::nullopt)
        : streams(streams_), trailing(trailing_), padding_count(padding_count_) {}

    std::size_t streams;
    std::size_t trailing;
    // The stored padding count; by default the one that fills the last block.
    std::optional<std::uint16_t> padding_count;
};

inline ByteVector seal_property(const crypto::Key& key, const ByteVector& plain, const Sealing& how,
                                const crypto::Iv& iv = counting(0x40)) {
    const std::size_t body = plain.size() - how.streams;
    const std::size_t padding = crypto::property_padding(body);
    ByteVector clear;
    const std::uint16_t count = how.padding_count.value_or(static_cast<std::uint16_t>(padding));
    clear.push_back(static_cast<std::uint8_t>(count));
    clear.push_back(static_cast<std::uint8_t>(count >> 8));
    clear.insert(clear.end(), plain.begin() + static_cast<std::ptrdiff_t>(how.streams),
                 plain.end());
    clear.insert(clear.end(), padding, 0xA5);
    crypto::encrypt(key.key_bytes(), iv, clear);
    ByteVector record(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(how.streams));
    append_u32(record, static_cast<std::uint32_t>(16 + clear.size()));
    record.insert(record.end(), iv.begin(), iv.end());
    record.insert(record.end(), clear.begin(), clear.end());
    record.insert(record.end(), how.trailing, 0);
    return record;
}

// A stored file payload: the u64 length, the bytes and filler, sealed under the key's IV. An
// empty file is an empty payload.
inline ByteVector seal_file(const crypto::Key& key, const ByteVector& file,
                            std::optional<std::uint64_t> stored_length = std::nullopt,
                            std::size_t extra_blocks = 0) {
    if (file.empty() && !stored_length) return {};
    ByteVector clear;
    const std::uint64_t length = stored_length.value_or(file.size());
    for (int shift = 0; shift < 64; shift += 8)
        clear.push_back(static_cast<std::uint8_t>(length >> shift));
    clear.insert(clear.end(), file.begin(), file.end());
    clear.insert(clear.end(), crypto::file_padding(file.size()) + 16 * extra_blocks, 0x5A);
    crypto::encrypt(key.key_bytes(), key.iv, clear);
    return clear;
}

}  // namespace onestore::protected_::fixture
