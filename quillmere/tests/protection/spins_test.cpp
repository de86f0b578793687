// The password hash at the most rounds a section may ask for: once against OpenSSL's own SHA-1
// run the same rounds here, and a section keyed at that count opened through its notebook.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/tests/protected_/protection_fixture.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/protection/unlock.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::protection {
namespace {

namespace fs = std::filesystem;
namespace crypto = onestore::protected_::crypto;
namespace fixture = onestore::protected_::fixture;

// Taken from the program's own limit, so both tests run at the real ceiling; the assertion below
// stops the build if that limit moves away from a million.
constexpr std::uint32_t MOST = crypto::MAX_SPIN_COUNT;
static_assert(MOST == 1'000'000);

// UTF-8 as UTF-16LE code units, written out here rather than taken from the program.
std::vector<std::uint8_t> utf16le(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Low byte first, which makes the units little-endian: 0xD83D goes out as 3D D8.
    const auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The lead byte alone decides the length and the continuation bytes are read unchecked, so
        // the text must be whole, well-formed UTF-8.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask drops the length marker from the lead byte. For C3 A4, 0xC3 & 0x1F is 3, and
        // the loop makes (3 << 6) | 0x24 = 0xE4.
        std::uint32_t point = length == 1   ? lead
                              : length == 2 ? lead & 0x1Fu
                              : length == 3 ? lead & 0x0Fu
                                            : lead & 0x07u;
        for (std::size_t k = 1; k < length; ++k) {
            point = (point << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
        }
        i += length;
        // Points past 16 bits need a surrogate pair. U+1F511 less 0x10000 is 0xF511: its top ten
        // bits, 0x3D, give 0xD83D and its low ten, 0x111, give 0xDD11.
        if (point >= 0x10000) {
            point -= 0x10000;
            unit(0xD800 + (point >> 10));
            unit(0xDC00 + (point & 0x3FF));
        } else {
            unit(point);
        }
    }
    return out;
}

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 20> digest{};
    unsigned int length = 0;
    // EXPECT rather than ASSERT, because the fatal macros return without a value and this function
    // has to return a digest.
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(length, 20u);
    return digest;
}

// H0 = SHA-1(salt + password), then H = SHA-1(round as u32 LE + H) for each round.
std::array<std::uint8_t, 20> openssl_hash(const crypto::Salt& salt, std::string_view password,
                                          std::uint32_t rounds) {
    // Salt and password go into one buffer because H0 is a single digest over both, salt first.
    std::vector<std::uint8_t> first(salt.begin(), salt.end());
    const auto units = utf16le(password);
    first.insert(first.end(), units.begin(), units.end());
    std::array<std::uint8_t, 20> hash = sha1(first);
    // Four bytes of round number followed by the 20-byte hash, reused for every round.
    std::array<std::uint8_t, 24> step{};
    // Rounds count from 0, so the last one hashed in is rounds - 1, and zero rounds would give H0
    // itself.
    for (std::uint32_t round = 0; round < rounds; ++round) {
        // Round 999,999 is 0x0F423F and is laid out as 3F 42 0F 00, whatever the machine's byte
        // order.
        for (int b = 0; b < 4; ++b) step[b] = static_cast<std::uint8_t>(round >> (8 * b));
        std::copy(hash.begin(), hash.end(), step.begin() + 4);
        unsigned int length = 0;
        // Checked here instead of through sha1(), so a failure is reported once with its round and
        // ends the loop rather than repeating for each round left.
        if (EVP_Digest(step.data(), step.size(), hash.data(), &length, EVP_sha1(), nullptr) != 1) {
            ADD_FAILURE() << "OpenSSL's SHA-1 failed at round " << round;
            return {};
        }
    }
    return hash;
}

std::vector<std::uint8_t> as_bytes(const crypto::SecretBytes& secret) {
    const auto span = secret.span();
    return {span.begin(), span.end()};
}

// Lower case with both digits kept, so 0x0A becomes "0a"; the result is compared as text with the
// known answer's hex.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 0xF];
    }
    return out;
}

TEST(Spins, TheHashAtTheMostRoundsIsOpenSslsAndOneRoundLessDiffers) {
    const crypto::Salt salt = fixture::counting(0);
    // The helper first, against the fixtures' known answer computed elsewhere.
    std::ifstream in(std::string(QUILLMERE_FIXTURES_DIR) + "/agile-sha1-kat.json");
    ASSERT_TRUE(in) << "agile-sha1-kat.json not found in " << QUILLMERE_FIXTURES_DIR;
    const auto kat = nlohmann::json::parse(in);
    // The known hash holds only for its own salt, so the counting salt must match it before the
    // helper's result means anything.
    ASSERT_EQ(kat["password_salt_hex"], hex(salt));
    EXPECT_EQ(hex(openssl_hash(salt, kat["password"].get<std::string>(),
                               kat["spin_count"].get<std::uint32_t>())),
              kat["password_hash_hex"]);

    // A two-byte letter, an o followed by the separate combining mark U+0308, and a four-byte
    // point that needs a surrogate pair. The helper converts them as they stand, so a hash over a
    // composed or otherwise normalized form would not match.
    const std::string password = "P\xC3\xA4sswo\xCC\x88rd \xF0\x9F\x94\x91";
    const auto expected = openssl_hash(salt, password, MOST);
    const auto ours = as_bytes(crypto::seed(salt, password, MOST));
    EXPECT_EQ(ours, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    // A round skipped or added would leave the same length and a different hash.
    const auto fewer = openssl_hash(salt, password, MOST - 1);
    EXPECT_NE(ours, std::vector<std::uint8_t>(fewer.begin(), fewer.end()));
}

// A section keyed at a million rounds opens with its password through its notebook, and another
// password is only an incorrect one.
TEST(Spins, ASectionKeyedAtTheMostRoundsOpensWithItsPasswordOnly) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    base::testing::ScratchFolder scratch;
    const fs::path folder = testing::study_notes(scratch.path());
    const std::string section = "Quick Notes.one";
    const std::string password = "Known password 1";
    const fs::path file = folder / section;

    const std::vector<std::uint8_t> plain = base::testing::read_file(file);
    // The key is put together by hand because the descriptor has to carry the round count MOST;
    // the cipher key inside is fixed, so the test knows what unlocking must recover.
    onestore::protected_::Key key;
    key.descriptor = std::make_shared<const std::vector<std::uint8_t>>(
        fixture::container(fixture::descriptor_xml(password, MOST)));
    key.crypto_key = fixture::fixed_key();
    auto locked = onestore::protected_::rekey(plain, nullptr, &key);
    ASSERT_TRUE(locked) << locked.error();
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the library opens the folder.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(locked->data()),
               static_cast<std::streamsize>(locked->size()));

    const auto library = std::make_shared<library::Library>(
        library::Library::notebook(folder.string(), scratch / "cache"));
    ASSERT_EQ(library->failure(), nullptr) << *library->failure();
    ASSERT_TRUE(library->locked(section));
    const auto opened = open_key(*library, section, password);
    ASSERT_TRUE(opened) << opened.error().to_string();
    // Equal keys show that the password led back to the very key the section was encrypted with,
    // not merely that the check passed.
    EXPECT_EQ(as_bytes(opened->crypto_key.cipher_key), as_bytes(key.crypto_key.cipher_key));
    // Differs from the right password only in the case of its first letter.
    const auto refused = open_key(*library, section, "known password 1");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(incorrect(refused.error())) << refused.error().to_string();
}

}  // namespace
}  // namespace quillmere::protection
