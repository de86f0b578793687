/*
 * Checks the cipher and the two encrypted payload forms, property-set records and whole files, by
 * sealing known bytes and opening them again. The cipher is first pinned to a published vector,
 * since the later tests seal with the same encrypt that key.property and key.file must undo. The
 * fixture's sealing helpers can also store a wrong padding count, a wrong length or surplus bytes,
 * which gives the refusal tables their inputs. Each table row names the exact error expected, so a
 * payload refused for another reason fails the test.
 */
#include "onestore/protected_/payloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/properties/property_sets.hpp"
#include "onestore/tests/protected_/protection_fixture.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_::crypto {
namespace {

using fixture::ByteVector;
using fixture::seal_file;
using fixture::seal_property;
using fixture::Sealing;
using store::Kind;
using store::FormatKind;
using testing::Prop;
using testing::Streams;

// Reads two hex digits per byte. An odd last digit is dropped without notice, and std::stoi throws
// if a pair does not start with a number.
ByteVector unhex(std::string_view text) {
    ByteVector out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Each value becomes four bytes, low byte first, so 0x01020304 gives 04 03 02 01.
ByteVector words(std::initializer_list<std::uint32_t> values) {
    ByteVector out;
    for (const auto v : values) fixture::append_u32(out, v);
    return out;
}

// Takes the first operand by value, so appending never changes the caller's vector and calls can
// be nested.
ByteVector joined(ByteVector a, const ByteVector& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the bytes into an ordinary vector, which gtest can compare and print.
ByteVector plain(const SecretBytes& bytes) {
    return ByteVector(bytes.data(), bytes.data() + bytes.size());
}

// ---- the cipher ----

TEST(Cipher, IsStandardAes128Cbc) {
    // The CBC-AES128 example of NIST SP 800-38A.
    const auto key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = unhex("000102030405060708090a0b0c0d0e0f");
    const auto clear = unhex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto sealed = unhex(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    // A fixed-extent span does not check its length, so the hex strings above must give at least
    // 16 bytes; each gives exactly 16.
    const auto key16 = std::span<const std::uint8_t, 16>(key.data(), 16);
    const auto iv16 = std::span<const std::uint8_t, 16>(iv.data(), 16);

    // The cipher works in place, so a copy is encrypted and clear stays intact for the comparison
    // after decryption.
    auto buffer = clear;
    encrypt(key16, iv16, buffer);
    EXPECT_EQ(buffer, sealed);
    ASSERT_TRUE(decrypt(key16, iv16, buffer).has_value());
    EXPECT_EQ(buffer, clear);

    // Zero bytes count as aligned, being zero whole blocks, so decrypting nothing succeeds.
    ByteVector empty;
    EXPECT_TRUE(decrypt(key16, iv16, empty).has_value());
    // One block plus one byte. The refusal must come before any decryption, which the last check
    // shows by finding the buffer unchanged.
    ByteVector unaligned(sealed.begin(), sealed.begin() + 17);
    const auto refused = decrypt(key16, iv16, unaligned);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::invalid(FormatKind::EncryptedPayloadIsNotBlockAligned, 0));
    EXPECT_EQ(unaligned, ByteVector(sealed.begin(), sealed.begin() + 17));
}

// Encrypt treats a length that is not a multiple of 16 as a caller's mistake and ends the process,
// whereas decrypt returns an error. The second argument must match the text printed on exit.
TEST(CipherDeathTest, EncryptingAnUnalignedBufferStops) {
    const auto key = fixture::fixed_key();
    ByteVector buffer(15);
    EXPECT_DEATH(encrypt(key.key_bytes(), key.iv, buffer), "block aligned");
}

// ---- property sets ----

// A property set with references into each stream it has, and a blob of `extra` bytes.
struct PlainRecord {
    const char* name;
    Streams streams;
    // Holds one reference property for each ID in the streams; the test appends the blob property
    // after these.
    std::vector<Prop> top;
};

// Length of the part of a record left in the clear: each stream has a four-byte header and four
// bytes per ID. A stream that is present but empty still costs its header. One ID in each of three
// streams gives 8 + 8 + 8 = 24.
std::size_t streams_size(const Streams& streams) {
    std::size_t size = 4 + 4 * streams.objects.size();
    if (streams.spaces) size += 4 + 4 * streams.spaces->size();
    if (streams.contexts) size += 4 + 4 * streams.contexts->size();
    return size;
}

TEST(EncryptedProperty, ReadsBackWhatWasSealed) {
    using testing::compact_id;
    using testing::reference;
    namespace type = properties::type;
    const PlainRecord records[] = {
        {"objects only",
         {{compact_id(1, 0)}, std::nullopt, std::nullopt},
         {reference(type::OBJECT_ID)}},
        {"objects and spaces",
         {{compact_id(1, 0)}, std::vector{compact_id(2, 0)}, std::nullopt},
         {reference(type::OBJECT_ID), reference(type::SPACE_ID)}},
        {"all three streams",
         {{compact_id(1, 0)}, std::vector{compact_id(2, 0)}, std::vector{compact_id(3, 0)}},
         {reference(type::OBJECT_ID), reference(type::SPACE_ID), reference(type::CONTEXT_ID)}},
        {"no references",
         {{}, std::vector<std::uint32_t>{}, std::nullopt},
         {testing::u32_prop(5, 7)}},
    };
    const auto key = fixture::fixed_key();
    for (const auto& record : records) {
        // Every padding count from 0 to 15, and every allowed run of trailing zeros.
        for (std::uint8_t extra = 0; extra < 16; ++extra) {
            auto top = record.top;
            // Each extra byte makes the encrypted body one byte longer, so sixteen sizes in a row
            // pass through every remainder modulo 16 whatever the record's base size.
            top.push_back(testing::blob_prop(9, ByteVector(extra, 0x77)));
            const auto blob = testing::property_blob(record.streams, top);
            const auto sealed =
                seal_property(key, blob, Sealing{streams_size(record.streams), extra % 8u});
            const auto opened = key.property(sealed);
            ASSERT_TRUE(opened.has_value())
                << record.name << " " << int{extra} << ": " << opened.error();
            // The opened bytes include the clear streams as well as the decrypted set, without the
            // length word, IV, padding count or filler.
            EXPECT_EQ(plain(*opened), blob) << record.name << " " << int{extra};
        }
    }
}

TEST(EncryptedProperty, RefusesMalformedRecords) {
    const auto key = fixture::fixed_key();
    const ByteVector iv(16, 0x42);
    constexpr std::uint32_t NO_OSIDS = NO_OSID_STREAM;
    constexpr std::uint32_t EXTENDED = EXTENDED_STREAMS;
    // An empty top-level set after a lone objects header.
    const ByteVector lone = words({NO_OSIDS});
    // The two zero bytes are a property count of 0. With the two-byte padding count this makes a
    // body of 4, so 12 filler bytes complete one block.
    const ByteVector empty_set = joined(lone, {0, 0});
    const auto sealed = [&](const ByteVector& blob, Sealing how) {
        return seal_property(key, blob, how);
    };
    // One property whose type is 0x1F. Parsing it unencrypted first gives the expected error, so
    // the table requires the encrypted route to report the same kind and offset.
    const auto bad_set = joined(lone, joined({1, 0}, words({testing::prid(0x1F, 1)})));
    const auto bad_parse = properties::PropertySets::parse(bad_set);
    ASSERT_FALSE(bad_parse.has_value());

    struct Case {
        const char* name;
        ByteVector record;
        store::Error error;
    };
    // Offsets count from the start of the record. A cut is reported where the missing data should
    // begin: after a header and one ID, a missing space header is at 8. A bad flag is reported at
    // its own header, and faults of the encrypted part at 0. Padding count 15 fails because one
    // block leaves only 14 bytes after the count; padding count 16 would fit in the 30 bytes of
    // two blocks, but exceeds the largest filler of 15.
    const Case cases[] = {
        {"empty", {}, {FormatKind::Truncated, 0}},
        {"3 bytes", {0, 0, 0}, {FormatKind::Truncated, 0}},
        {"both stream flags",
         words({NO_OSIDS | EXTENDED, 0}),
         {FormatKind::InconsistentStreamFlags, 0}},
        {"object IDs cut", words({NO_OSIDS | 2, 1}), {FormatKind::Truncated, 4}},
        {"no space header", words({1, 5}), {FormatKind::Truncated, 8}},
        {"space header without spaces",
         words({0, NO_OSIDS}),
         {FormatKind::InconsistentStreamFlags, 4}},
        {"space header extended alone",
         words({0, EXTENDED}),
         {FormatKind::InconsistentStreamFlags, 4}},
        {"space header not extended",
         words({EXTENDED, 0}),
         {FormatKind::InconsistentStreamFlags, 4}},
        {"space IDs cut", words({0, 1}), {FormatKind::Truncated, 8}},
        {"no context header", words({EXTENDED, EXTENDED}), {FormatKind::Truncated, 8}},
        {"context header extended",
         words({EXTENDED, EXTENDED, EXTENDED}),
         {FormatKind::InconsistentStreamFlags, 8}},
        {"context header without spaces",
         words({EXTENDED, EXTENDED, NO_OSIDS}),
         {FormatKind::InconsistentStreamFlags, 8}},
        {"context IDs cut", words({EXTENDED, EXTENDED, 2, 9}), {FormatKind::Truncated, 12}},
        {"length word cut", joined(lone, {16, 0}), {FormatKind::Truncated, 4}},
        {"length past the end",
         joined(words({NO_OSIDS, 40}), ByteVector(36, 0)),
         {FormatKind::Truncated, 8}},
        {"eight trailing zeros",
         sealed(empty_set, {4, 8}),
         {FormatKind::InvalidEncryptedPropertyAlignment, 0}},
        {"non-zero trailing byte",
         joined(sealed(empty_set, Sealing{4}), {0, 1}),
         {FormatKind::InvalidEncryptedPropertyAlignment, 0}},
        {"short of an IV",
         joined(words({NO_OSIDS, 15}), ByteVector(15, 0)),
         {FormatKind::MissingEncryptedPropertyIv, 0}},
        {"IV alone",
         joined(words({NO_OSIDS, 16}), iv),
         {FormatKind::MissingEncryptedPropertyPaddingCount, 0}},
        {"ciphertext of 17 bytes",
         joined(words({NO_OSIDS, 33}), ByteVector(33, 0)),
         {FormatKind::EncryptedPayloadIsNotBlockAligned, 0}},
        {"padding count 15 in one block",
         sealed(joined(lone, ByteVector(14, 0)), {4, 0, 15}),
         {FormatKind::InvalidEncryptedPropertyPaddingCount, 0}},
        {"padding count 16",
         sealed(joined(lone, ByteVector(30, 0)), {4, 0, 16}),
         {FormatKind::InvalidEncryptedPropertyPaddingCount, 0}},
        // Padding count 14 in one block leaves no set: the streams are judged alone.
        {"padding count 14 in one block", sealed(lone, Sealing{4}), {FormatKind::Truncated, 4}},
        {"malformed set", sealed(bad_set, Sealing{4}), bad_parse.error()},
    };
    for (const auto& c : cases) {
        const auto opened = key.property(c.record);
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error(), Error::invalid(c.error)) << c.name << ": " << opened.error();
    }
    // The case above that pads the streams alone really does carry padding count 14.
    EXPECT_EQ(property_padding(0), 14u);
    // Seven trailing zeros are the most accepted; the table holds the refused eight.
    EXPECT_TRUE(key.property(sealed(empty_set, {4, 7})).has_value());
}

// In CBC the first plaintext block is XORed with the IV, so flipping an IV bit flips the same
// plaintext bit and nothing else.
TEST(EncryptedProperty, DecryptsWithTheRecordsOwnIv) {
    const auto key = fixture::fixed_key();
    const auto blob = testing::property_blob({{}, std::nullopt, std::nullopt},
                                             std::vector{testing::u32_prop(3, 0xABCD)});
    auto record = seal_property(key, blob, Sealing{4});
    // Flips a bit of the property's ID in the first plaintext block, which stays well formed.
    record[8 + 4] ^= 0x01;
    const auto opened = key.property(record);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_NE(plain(*opened), blob);
}

// ---- file payloads ----

TEST(EncryptedFile, ReadsBackFilesOfEveryLength) {
    const auto key = fixture::fixed_key();
    for (std::size_t size = 0; size <= 48; ++size) {
        ByteVector file(size);
        // Neighbouring bytes differ, so lost, repeated or shifted bytes show up in the comparison.
        for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const auto payload = seal_file(key, file);
        // The eight-byte length is sealed with the file and the sum rounded up to whole blocks: 8
        // bytes give 16, 9 bytes give 32. An empty file is stored as nothing at all.
        EXPECT_EQ(payload.size(), size == 0 ? 0 : (size + 8 + 15) / 16 * 16);
        const auto opened = key.file(payload);
        ASSERT_TRUE(opened.has_value()) << size << ": " << opened.error();
        EXPECT_EQ(plain(*opened), file) << size;
    }
}

TEST(EncryptedFile, RefusesLengthsThePayloadCannotHold) {
    const auto key = fixture::fixed_key();
    // Eight bytes and the eight-byte length fill one block exactly, leaving no filler to absorb a
    // wrong length.
    const ByteVector eight(8, 0xEE);
    const auto opened = key.file(seal_file(key, eight));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size(), 8u);

    struct Case {
        const char* name;
        ByteVector payload;
        // Only the kind is kept, because each of these refusals is reported at offset 0.
        Kind error;
    };
    // A spare block makes 16 filler bytes, one more than rounding up can need. The length near
    // 2^64 is 2^64 - 4: adding the eight length bytes in 64 bits wraps to 4, which rounds up to
    // one block and would match this payload, so the check must not rely on that sum.
    const Case cases[] = {
        {"length 9 in one block", seal_file(key, eight, 9), FormatKind::InvalidEncryptedFileLength},
        {"length 0 in two blocks", seal_file(key, {}, 0, 1),
         FormatKind::InvalidEncryptedFileLength},
        {"a whole spare block", seal_file(key, eight, std::nullopt, 1),
         FormatKind::InvalidEncryptedFileLength},
        {"length near 2^64", seal_file(key, eight, ~std::uint64_t{0} - 3),
         FormatKind::InvalidEncryptedFileLength},
        {"17 bytes", ByteVector(17, 0), FormatKind::EncryptedPayloadIsNotBlockAligned},
    };
    for (const auto& c : cases) {
        const auto refused = key.file(c.payload);
        ASSERT_FALSE(refused.has_value()) << c.name;
        EXPECT_EQ(refused.error(), Error::invalid(c.error, 0)) << c.name;
    }
}

}  // namespace
}  // namespace onestore::protected_::crypto
