/*
 * Splits stored payloads into their parts and decrypts them in a separate buffer. A property
 * record carries its reference streams in the clear, then a length, its own IV and the ciphertext;
 * a file payload is ciphertext throughout and uses the key's IV. After decryption the padding
 * count or the length word inside tells how much is content, and the content is moved down to
 * close the gap. Lengths are compared with the bytes left before they are used.
 */
#include "onestore/protected_/payloads.hpp"

#include <algorithm>
#include <cstring>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/protected_/invalid.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_::crypto {

namespace {

using store::FormatKind;

std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Where the encrypted part of a record begins: just after its reference streams.
[[nodiscard]] std::expected<std::size_t, Error> streams_end(Bytes record) {
    if (record.size() < 4) return invalid(FormatKind::Truncated, 0);
    const std::uint32_t objects = bytes::load_u32(record.data());
    if ((objects & EXTENDED_STREAMS) != 0 && (objects & NO_OSID_STREAM) != 0) {
        return invalid(FormatKind::InconsistentStreamFlags, 0);
    }
    // `at` grows only after a check against the bytes left, so `record.size() - at` cannot wrap.
    std::size_t at = 4;
    const auto take_ids = [&](std::uint32_t header) -> std::expected<void, Error> {
        const std::size_t size = std::size_t{header & STREAM_COUNT_MASK} * 4;
        if (record.size() - at < size) return invalid(FormatKind::Truncated, at);
        at += size;
        return {};
    };
    // A following stream's header; its IDs are taken once its flags are checked.
    const auto header = [&]() -> std::expected<std::uint32_t, Error> {
        if (record.size() - at < 4) return invalid(FormatKind::Truncated, at);
        const std::uint32_t value = bytes::load_u32(record.data() + at);
        return value;
    };
    RETURN_IF_ERROR(take_ids(objects));
    if ((objects & NO_OSID_STREAM) == 0) {
        ASSIGN_OR_RETURN(const auto spaces, header());
        // The second header must repeat the first one's EXTENDED_STREAMS bit. The test comes
        // before `at` moves, so the error names the offset of the header itself.
        if ((spaces & NO_OSID_STREAM) != 0 ||
            (spaces & EXTENDED_STREAMS) != (objects & EXTENDED_STREAMS)) {
            return invalid(FormatKind::InconsistentStreamFlags, at);
        }
        at += 4;
        RETURN_IF_ERROR(take_ids(spaces));
    }
    if ((objects & EXTENDED_STREAMS) != 0) {
        ASSIGN_OR_RETURN(const auto contexts, header());
        if ((contexts & (EXTENDED_STREAMS | NO_OSID_STREAM)) != 0) {
            return invalid(FormatKind::InconsistentStreamFlags, at);
        }
        at += 4;
        RETURN_IF_ERROR(take_ids(contexts));
    }
    return at;
}

}  // namespace

std::expected<void, Error> decrypt(std::span<const std::uint8_t, KEY_SIZE> key,
                                   std::span<const std::uint8_t, BLOCK_SIZE> iv,
                                   std::span<std::uint8_t> buffer) {
    // Alignment here depends on stored bytes, so a bad size is an error for the caller. In
    // encrypt() it is the writer's own sum, and therefore an invariant.
    if (buffer.size() % BLOCK_SIZE != 0) return invalid(FormatKind::EncryptedPayloadIsNotBlockAligned);
    base::crypto::aes128_cbc_decrypt(key, iv, buffer);
    return {};
}

void encrypt(std::span<const std::uint8_t, KEY_SIZE> key,
             std::span<const std::uint8_t, BLOCK_SIZE> iv, std::span<std::uint8_t> buffer) {
    quillmere_invariant(buffer.size() % BLOCK_SIZE == 0, "block aligned");
    base::crypto::aes128_cbc_encrypt(key, iv, buffer);
}

std::expected<SecretBytes, Error> Key::property(Bytes record) const {
    ASSIGN_OR_RETURN(const auto begins, streams_end(record));
    const std::size_t o = begins;
    if (record.size() - o < 4) return invalid(FormatKind::Truncated, o);
    const std::uint32_t length = bytes::load_u32(record.data() + o);
    // `length` counts the IV and the ciphertext. It is compared with what is left rather than
    // added to an offset, so a huge value cannot overflow.
    if (record.size() - o - 4 < length) return invalid(FormatKind::Truncated, o + 4);
    const Bytes after = record.subspan(o + 4 + length);
    if (after.size() > 7 || std::ranges::any_of(after, [](std::uint8_t b) { return b != 0; })) {
        return invalid(FormatKind::InvalidEncryptedPropertyAlignment);
    }
    if (length < BLOCK_SIZE) return invalid(FormatKind::MissingEncryptedPropertyIv);
    const auto record_iv =
        std::span<const std::uint8_t, BLOCK_SIZE>(record.data() + o + 4, BLOCK_SIZE);
    // For example, a 64-byte record with 8 bytes of streams and a length of 48 has 4 trailing
    // zeros and 32 bytes of ciphertext. With a padding count of 10 the body is 32 - 2 - 10 = 20
    // bytes, and 28 clear bytes are returned.
    const Bytes ciphertext = record.subspan(o + 4 + BLOCK_SIZE, length - BLOCK_SIZE);

    // One buffer: the streams as they are, then the ciphertext decrypted in place; the property
    // set is then moved down over the padding count.
    SecretBytes clear(o + ciphertext.size());
    std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(o), clear.data());
    std::ranges::copy(ciphertext, clear.data() + o);
    const auto plain = clear.span().subspan(o);
    RETURN_IF_ERROR(decrypt(key_bytes(), record_iv, plain));
    // Reached when the length covers the IV alone and the ciphertext is empty; any other aligned
    // size has room for the count.
    if (plain.size() < 2) return invalid(FormatKind::MissingEncryptedPropertyPaddingCount);
    const std::size_t padding = load_u16(plain.data());
    if (padding > 15 || plain.size() < padding + 2) {
        return invalid(FormatKind::InvalidEncryptedPropertyPaddingCount);
    }
    const std::size_t body = plain.size() - 2 - padding;
    std::memmove(plain.data(), plain.data() + 2, body);
    clear.truncate(o + body);

    // Only a check: the parsed result is dropped, and the caller gets bytes that are known to
    // parse.
    if (auto parsed = properties::PropertySets::parse(clear.span()); !parsed) {
        return std::unexpected(Error::invalid(parsed.error()));
    }
    return clear;
}

std::expected<SecretBytes, Error> Key::file(Bytes payload) const {
    // An empty payload stands for empty content and has no length word.
    if (payload.empty()) return SecretBytes();
    SecretBytes clear(payload);
    RETURN_IF_ERROR(decrypt(key_bytes(), iv, clear.span()));
    // A non-empty aligned payload holds at least one block, so the length word is there.
    const std::uint64_t size = bytes::load_u64(clear.data());
    const std::size_t content = clear.size() - 8;
    // The first test keeps `content - size` from wrapping. The second allows less than one block
    // of filler: a 32-byte payload has a `content` of 24, so sizes 9 to 24 pass.
    if (size > content || content - size >= BLOCK_SIZE)
        return invalid(FormatKind::InvalidEncryptedFileLength);
    std::memmove(clear.data(), clear.data() + 8, static_cast<std::size_t>(size));
    clear.truncate(static_cast<std::size_t>(size));
    return clear;
}

}  // namespace onestore::protected_::crypto
