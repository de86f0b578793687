/*
 * Checks how a password becomes a section key and how the protection container around that key is
 * written, framed and parsed. Most tests take one good descriptor from the fixture, change it by
 * text replacement or a byte edit, and compare the exact error, so they also fix the order of the
 * reader's checks. The framing is tested on raw bytes. The descriptor tests go through open_text,
 * which wraps the edited text in new framing, so a change of length does not show up as a framing
 * error. Descriptors from the fixture all hold the same section key, so a successful open is
 * judged against fixture::fixed_key.
 */
#include "onestore/protected_/crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/text/digits.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/protected_/protection_fixture.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_ {
namespace {

using crypto::SecretBytes;
using fixture::ByteVector;
using fixture::container;
using fixture::descriptor_xml;
using fixture::replaced;
using store::Kind;
using store::FormatKind;

// Takes two digits at a time, so "0a1" gives the single byte 0a and the odd last digit is dropped.
// std::stoi throws if a pair does not start with a hex digit, which ends the calling test with an
// exception.
ByteVector unhex(std::string_view text) {
    ByteVector out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A wrong length is reported by the expectation but does not stop the test. The copy is therefore
// bounded by the shorter of the two sizes, and bytes not supplied stay zero.
crypto::Salt salt_from(std::string_view text) {
    const auto bytes = unhex(text);
    crypto::Salt salt{};
    EXPECT_EQ(bytes.size(), salt.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), salt.size()), salt.begin());
    return salt;
}

// A key counts as the same only when the cipher key and the file IV agree. The two come from
// different parts of the descriptor: the IV from the keyData salt, the cipher key from the
// encrypted key value.
bool same_key(const crypto::Key& a, const crypto::Key& b) {
    return a.cipher_key == b.cipher_key && a.iv == b.iv;
}

[[nodiscard]] std::expected<crypto::Key, Error> open_text(std::string_view text,
                                                          std::string_view password) {
    // The container has to be a named local, because crypto::Bytes only views it and the view must
    // stay valid while open runs.
    const auto bytes = container(text);
    return crypto::Key::open(crypto::Bytes(bytes), password);
}

// ---- the password hash and the keys derived from it ----

TEST(PasswordKey, MatchesTheIndependentKnownAnswers) {
    // The expected values come from a JSON file and not from this code base, so an error made
    // alike in sealing and opening would still show here. The intermediate hash is compared before
    // the block keys, which tells a wrong spin loop from a wrong block constant.
    std::ifstream in(std::string(QUILLMERE_FIXTURES_DIR) + "/agile-sha1-kat.json");
    ASSERT_TRUE(in) << "agile-sha1-kat.json not found in " << QUILLMERE_FIXTURES_DIR;
    const auto kat = nlohmann::json::parse(in);
    const std::string password = kat["password"];
    const auto hash = crypto::seed(salt_from(kat["password_salt_hex"].get<std::string>()), password,
                                   kat["spin_count"].get<std::uint32_t>());
    EXPECT_EQ(base::text::hex(hash.span()), kat["password_hash_hex"]);
    const auto& blocks = kat["block_keys_hex"];
    EXPECT_EQ(base::text::hex(crypto::block(hash, crypto::VERIFIER_INPUT_BLOCK).span()),
              blocks["verifier_hash_input"]);
    EXPECT_EQ(base::text::hex(crypto::block(hash, crypto::VERIFIER_VALUE_BLOCK).span()),
              blocks["verifier_hash_value"]);
    EXPECT_EQ(base::text::hex(crypto::block(hash, crypto::KEY_VALUE_BLOCK).span()),
              blocks["encrypted_key_value"]);
    EXPECT_EQ(base::text::hex(crypto::file_iv(salt_from(kat["key_data_salt_hex"].get<std::string>()))),
              kat["file_iv_hex"]);
}

// The spin count must be exact: with an empty password, 0 and 1 spins have different expected
// hashes, so a loop that runs once too often or too rarely fails. The other rows fix the encoding.
// F0 9F 94 91 is one code point that becomes two UTF-16 units, and the last password mixes
// characters of one, two and three UTF-8 bytes that take one unit each.
TEST(PasswordKey, HashesUtf16WithoutTerminatorAndSpinsExactlyAsOften) {
    // Expected values from an independent SHA-1 over the salt 00..0f.
    struct Case {
        const char* password;
        std::uint32_t spins;
        const char* hash;
    };
    const Case cases[] = {
        {"", 0, "56178b86a57fac22899a9964185c2cc96e7da589"},  // SHA-1 of the salt alone
        {"", 1, "8f1fe94e6e591a4099ea0640fb6576bd254c7a87"},
        {"\xF0\x9F\x94\x91", 0, "d0486219ae1e40fcd7251171cc7a8e5283c21154"},  // a surrogate pair
        {"a\xC3\xA9\xE2\x82\xAC", 2, "be1987f13bc32048964a910310daa9a2e4f90c66"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::text::hex(crypto::seed(fixture::counting(0), c.password, c.spins).span()), c.hash)
            << '"' << c.password << "\" " << c.spins;
    }
}

// ---- text forms ----

TEST(DecimalAttribute, ReadsTrimmedUnsignedNumbersOnly) {
    // The accepted form is optional white space, at most one plus sign, then ASCII digits, with
    // leading zeros allowed. The range ends at 4294967295, the largest 32-bit value, and one more
    // gives no value instead of wrapping to 0. A minus sign is refused even in "-0", where the
    // number itself would fit.
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"16", 16},
        {" \t+16\n ", 16},
        {"\xE3\x80\x80"
         "7\xC2\xA0",
         7},  // Unicode white space
        {"0016", 16},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1 6", std::nullopt},
        {"0x10", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crypto::decimal(c.text), c.value) << '"' << c.text << '"';
    }
}

// ---- new protection and opening it ----

TEST(NewProtection, OpensWithItsPasswordAndNoOther) {
    // The empty password is a valid one and must work like the others. The third needs a surrogate
    // pair in UTF-16.
    const char* passwords[] = {"Password01!", "", "\xF0\x9F\x94\x91 key"};
    for (const char* password : passwords) {
        const auto made = Key::create(password);
        ASSERT_TRUE(made.has_value()) << made.error();
        const auto& bytes = *made->descriptor;
        // 24 bytes of framing plus 903 bytes of XML. The size does not depend on the password,
        // because only fixed-length salts and ciphertexts derived from it are stored.
        ASSERT_EQ(bytes.size(), 927u);
        // Framing the text again from byte 24 must give back the same container, which proves
        // every length word and version field in the 24 bytes before it.
        EXPECT_EQ(fixture::container(std::string_view(
                      reinterpret_cast<const char*>(bytes.data()) + 24, bytes.size() - 24)),
                  bytes);

        const auto opened = crypto::Key::open(crypto::Bytes(bytes), password);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_TRUE(same_key(*opened, made->crypto_key));

        // The file IV comes from the keyData salt as written.
        const std::string text(bytes.begin() + 24, bytes.end());
        // The 11 skips the characters of saltValue=" so that the position is the first character
        // of the value. The search takes the first match, which is the right salt only while
        // keyData is written before encryptedKey.
        const auto from = text.find("saltValue=\"") + 11;  // keyData's comes first
        ASSERT_LT(text.find("<keyData"), from);
        const auto data_salt =
            base::base64::decode_spaced(text.substr(from, text.find('"', from) - from));
        ASSERT_TRUE(data_salt.has_value());
        crypto::Salt as_salt{};
        std::copy_n(data_salt->begin(), 16, as_salt.begin());
        EXPECT_EQ(opened->iv, crypto::file_iv(as_salt));

        // Adding one ASCII letter keeps the password well formed and within the limit, so the
        // refusal can only come from the verifier and not from the checks on the password text.
        const auto wrong = crypto::Key::open(crypto::Bytes(bytes), std::string(password) + "x");
        ASSERT_FALSE(wrong.has_value());
        EXPECT_EQ(wrong.error(), Error::password_mismatch());
    }
}

TEST(NewProtection, WritesTheStandardLayoutWithFreshSecrets) {
    // Drawn in order: keyData salt, password salt, section key, verifier hash input.
    const auto counting = [](std::span<std::uint8_t> out) {
        std::iota(out.begin(), out.end(), std::uint8_t{0});
        return true;
    };
    const auto made = Key::create("pw", counting);
    ASSERT_TRUE(made.has_value()) << made.error();
    const std::string expected = descriptor_xml("pw", crypto::NEW_SPIN_COUNT);
    EXPECT_EQ(expected.size(), 903u);
    EXPECT_EQ(*made->descriptor, container(expected));
    EXPECT_TRUE(same_key(made->crypto_key, fixture::fixed_key()));

    // With the default source, the same password must still give new salts and a new section key
    // each time. The cipher keys are compared as well, since differing descriptors alone could
    // come from the salts.
    const auto a = Key::create("same");
    const auto b = Key::create("same");
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(*a->descriptor, *b->descriptor);
    EXPECT_FALSE(a->crypto_key.cipher_key == b->crypto_key.cipher_key);
}

TEST(NewProtection, DrawsSixtyFourBytesAndReportsAFailingSource) {
    // Four values of 16 bytes make 64: two salts, the section key and the verifier hash input. The
    // source fills everything with 0x11, so a 16-byte key prints as 32 times the digit 1.
    std::size_t asked = 0;
    const auto counted = Key::create("pw", [&](std::span<std::uint8_t> out) {
        asked += out.size();
        std::fill(out.begin(), out.end(), 0x11);
        return true;
    });
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(asked, 64u);
    // The third value drawn is the section key.
    EXPECT_EQ(base::text::hex(counted->crypto_key.cipher_key.span()), std::string(32, '1'));

    // A source that returns false must make create fail, instead of letting it go on with whatever
    // the buffer holds.
    const auto failed = Key::create("pw", [](std::span<std::uint8_t>) { return false; });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Error::invalid(FormatKind::SystemRandomSourceFailed, 0));
}

TEST(NewProtection, RefusesOverlongAndIllFormedPasswords) {
    // One character past the limit gives the Limit error. The second password, C0 AF, is an
    // overlong form that UTF-8 forbids, so it is refused as text before any key can be made from
    // it.
    const auto overlong = Key::create(std::string(crypto::MAX_PASSWORD + 1, 'a'));
    ASSERT_FALSE(overlong.has_value());
    EXPECT_EQ(overlong.error(), Error::limit());
    const auto ill_formed = Key::create("\xC0\xAF");
    ASSERT_FALSE(ill_formed.has_value());
    EXPECT_EQ(ill_formed.error(), Error::invalid(FormatKind::PasswordIsNotUtf8, 0));
}

// ---- the container framing ----

TEST(OpenKey, ChecksTheFramingInOrder) {
    // All cases below are damaged copies of this container, and it opens with "pw". Since the
    // password is right, a PasswordMismatch can never hide the error under test.
    const auto good = container(descriptor_xml("pw", 1));
    // Changes one byte in a fresh copy, so cases do not affect each other. The index must lie
    // inside the container.
    const auto with = [&](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const auto truncated = [&](std::size_t size) {
        ByteVector bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        return bytes;
    };
    // A 20-byte container whose length words agree with it.
    ByteVector twenty = truncated(20);
    // The total length at byte 4 becomes 20 and the length of the rest at byte 12 becomes 4, so 16
    // + 4 = 20 and the length checks pass. Only then does reading reach the field at 16, which
    // needs more than the four bytes left.
    twenty[4] = 20, twenty[5] = 0, twenty[12] = 4, twenty[13] = 0;

    struct Case {
        const char* name;
        ByteVector bytes;
        Error error;
    };
    // A truncation reports the offset of the field that could not be read: 7 bytes hold the word
    // at 0 but not the one at 4, so the error carries 4. Cutting at 30 bytes leaves all of the
    // framing in place, and there the length words disagree with the real size, which is reported
    // as inconsistent framing. The two UTF-8 cases also damage the XML, so they show that the
    // encoding is checked before the text is parsed.
    const Case cases[] = {
        {"empty", {}, Error::invalid(FormatKind::Truncated, 0)},
        {"3 bytes", truncated(3), Error::invalid(FormatKind::Truncated, 0)},
        {"version 2", with(0, 2), Error::unsupported()},
        {"7 bytes", truncated(7), Error::invalid(FormatKind::Truncated, 4)},
        {"11 bytes", truncated(11), Error::invalid(FormatKind::Truncated, 8)},
        {"15 bytes", truncated(15), Error::invalid(FormatKind::Truncated, 12)},
        {"whole length", with(4, good[4] + 1),
         Error::invalid(FormatKind::InconsistentEncryptionMetadataFraming)},
        {"header length", with(8, 15),
         Error::invalid(FormatKind::InconsistentEncryptionMetadataFraming)},
        {"rest length", with(12, good[12] - 1),
         Error::invalid(FormatKind::InconsistentEncryptionMetadataFraming)},
        {"cut after the framing", truncated(30),
         Error::invalid(FormatKind::InconsistentEncryptionMetadataFraming)},
        {"20 bytes", twenty, Error::invalid(FormatKind::Truncated, 16)},
        {"major version", with(16, 3), Error::unsupported()},
        {"minor version", with(18, 2), Error::unsupported()},
        {"reserved", with(20, 0x24), Error::unsupported()},
        {"not UTF-8", with(good.size() - 3, 0xFF),
         Error::invalid(FormatKind::EncryptionMetadataIsNotUTF8)},
        {"surrogate in UTF-8",
         [&] {
             // ED A0 80 would encode the surrogate U+D800, which is not allowed in UTF-8. It
             // overwrites three bytes in place, so the length words still hold and the framing
             // checks pass.
             auto bytes = good;
             const ByteVector surrogate = {0xED, 0xA0, 0x80};
             std::copy(surrogate.begin(), surrogate.end(), bytes.end() - 4);
             return bytes;
         }(),
         Error::invalid(FormatKind::EncryptionMetadataIsNotUTF8)},
    };
    for (const auto& c : cases) {
        const auto opened = crypto::Key::open(crypto::Bytes(c.bytes), "pw");
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name << ": " << opened.error();
    }

    // No container at all is Unsupported, while an empty one in the table above is Truncated at 0.
    // Callers can tell the two apart.
    const auto none = crypto::Key::open(std::nullopt, "pw");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), Error::unsupported());
}

// ---- the descriptor ----

TEST(OpenKey, ReadsTheDescriptorAsTheStandardAllowsWritingIt) {
    const std::string base = descriptor_xml("pw", 1);
    const std::string encryption_ns = "\"http://schemas.microsoft.com/office/2006/encryption\"";
    const std::string password_ns =
        "\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"";
    // Moves the elements of the encryption namespace to the prefix e. All of them must be renamed,
    // in start and end tags alike: an unprefixed one would fall into no namespace and not be
    // found.
    std::string prefixed = replaced(base, "<encryption xmlns=", "<e:encryption xmlns:e=");
    // The space or bracket at the end of each search text keeps "<keyEncryptor " from matching
    // "<keyEncryptors>". Adding 1 to the pointer skips "<", and the loop for end tags skips "</"
    // by adding 2.
    for (const char* tag : {"<keyData ", "<keyEncryptors>", "<keyEncryptor "}) {
        prefixed = replaced(prefixed, tag, std::string("<e:") + (tag + 1));
    }
    for (const char* name : {"</keyEncryptor>", "</keyEncryptors>", "</encryption>"}) {
        prefixed = replaced(prefixed, name, std::string("</e:") + (name + 2));
    }
    const std::string key_salt =
        "saltValue=\"" + base::base64::encode(fixture::PASSWORD_SALT) + "\"";
    std::string broken_salt = base::base64::encode(fixture::PASSWORD_SALT);
    // The later position is filled first, so that index 3 still refers to the original text in the
    // second insert. Both breaks fall inside the Base64 value, so decoding has to skip white space
    // between characters.
    broken_salt.insert(8, "\r\n  ").insert(3, " \t");

    struct Case {
        const char* name;
        std::string text;
    };
    // Each variant must open with the same key as the plain text. Elements are matched by
    // namespace and local name, so the choice of prefix is free. The declared encoding has no
    // effect, because the bytes must be UTF-8 in any case. Unknown attributes are ignored.
    const Case cases[] = {
        {"as written", base},
        {"another password prefix",
         [&] {
             auto t = replaced(base, "xmlns:p=", "xmlns:pw=");
             t = replaced(t, "<p:encryptedKey", "<pw:encryptedKey");
             return t;
         }()},
        {"encryption namespace bound to a prefix", prefixed},
        {"password namespace as the default of its element",
         [&] {
             // A default namespace applies to elements only, so the unprefixed attributes of
             // encryptedKey stay in no namespace and must still be found.
             auto t = replaced(base, " xmlns:p=" + password_ns, "");
             return replaced(t, "<p:encryptedKey", "<encryptedKey xmlns=" + password_ns);
         }()},
        {"spin count with space and plus",
         replaced(base, "spinCount=\"1\"", "spinCount=\" +1\t\"")},
        {"salt across lines", replaced(base, key_salt, "saltValue=\"" + broken_salt + "\"")},
        {"white space, comments and an instruction between elements",
         [&] {
             auto t = replaced(base, "<keyEncryptors>", "\r\n  <!-- key --><keyEncryptors>\n");
             return replaced(t, "</encryption>", "<?note x?>\n</encryption>\n<!-- end -->");
         }()},
        {"prefixed attribute of the same local name",
         [&] {
             // Here x:saltSize="16" stands before saltSize="99", and the descriptor must still
             // open. The lookup goes by local name, ignores the prefix and takes the first match.
             auto t = replaced(base, " xmlns:p=", " xmlns:x=\"urn:x\" xmlns:p=");
             return replaced(t, "<keyData saltSize=\"16\"",
                             "<keyData x:saltSize=\"16\" saltSize=\"99\"");
         }()},
        {"document encoding declared otherwise",
         replaced(base, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"")},
        {"attributes of other names", replaced(base, "<keyData ", "<keyData note=\"\xC3\xA9\" ")},
    };
    const auto expected = fixture::fixed_key();
    // Opening is not enough: a variant that made the reader take the wrong salt would still yield
    // a key, but with another IV, and only the comparison would notice.
    for (const auto& c : cases) {
        const auto opened = open_text(c.text, "pw");
        ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error() << "\n" << c.text;
        EXPECT_TRUE(same_key(*opened, expected)) << c.name;
    }
}

TEST(OpenKey, RefusesDescriptorsOutsideTheProfileOrMalformed) {
    const std::string base = descriptor_xml("pw", 1);
    // keyData and encryptedKey share attribute names and values such as "SHA1", and keyData comes
    // first. Replacing the last occurrence therefore changes encryptedKey and leaves keyData
    // alone.
    const auto in_encrypted_key = [&](std::string_view from, std::string_view to) {
        return replaced(base, from, to, /*last=*/true);
    };
    struct Case {
        const char* name;
        std::string text;
        Error error;
    };
    const Error unsupported = Error::unsupported();
    // Errors inside the descriptor carry offset 0, because they are not tied to a byte position in
    // the container.
    const auto bad = [](Kind kind) { return Error::invalid(kind, 0); };
    // Malformed XML and missing or repeated parts are Invalid with their own kind, while a
    // well-formed descriptor outside the accepted profile is Unsupported. Where a row breaks two
    // rules, the expected error shows which check runs first: a second keyData is reported as
    // repeated although the number of children is wrong too. For spin counts, 1000001 is a valid
    // number over the work limit, but 4294967296 does not fit 32 bits and counts as a malformed
    // number.
    const Case cases[] = {
        // the tree
        {"not well formed", replaced(base, "</encryption>", "</encryptio>"),
         bad(FormatKind::InvalidEncryptionMetadataXml)},
        {"unbound prefix", replaced(base, "<p:encryptedKey", "<q:encryptedKey"),
         bad(FormatKind::InvalidEncryptionMetadataXml)},
        {"document type", replaced(base, "?>\r\n", "?>\r\n<!DOCTYPE encryption>"),
         bad(FormatKind::InvalidEncryptionMetadataXml)},
        {"entity declarations",
         replaced(base, "?>\r\n", "?>\r\n<!DOCTYPE encryption [<!ENTITY a \"aaaa\">]>"),
         bad(FormatKind::InvalidEncryptionMetadataXml)},
        {"no root", base.substr(0, base.find('<', 5)),
         bad(FormatKind::InvalidEncryptionMetadataXml)},
        {"root in no namespace", replaced(base, "<encryption xmlns=", "<encryption xmlns:e="),
         unsupported},
        {"root of another name",
         [&] {
             // Start and end tag are renamed together, so the text stays well formed and the
             // refusal comes from the name of the root.
             auto t = replaced(base, "<encryption ", "<encryptions ");
             return replaced(t, "</encryption>", "</encryptions>");
         }(),
         unsupported},
        {"data integrity element",
         replaced(base, "<keyEncryptors>",
                  "<dataIntegrity encryptedHmacKey=\"\" encryptedHmacValue=\"\"/><keyEncryptors>"),
         unsupported},
        {"repeated keyData, found before the count",
         replaced(base, "<keyEncryptors>", "<keyData/><keyEncryptors>"),
         bad(FormatKind::RepeatedEncryptionMetadataElement)},
        {"no keyEncryptors",
         [&] {
             // Removes everything from the start tag up to the end of the root, children and end
             // tag included, so what remains is well-formed XML with keyData alone.
             const auto from = base.find("<keyEncryptors>");
             const auto to = base.find("</encryption>");
             return std::string(base).erase(from, to - from);
         }(),
         bad(FormatKind::MissingEncryptionMetadataElement)},
        {"keyData in no namespace", replaced(base, "<keyData ", "<keyData xmlns=\"\" "),
         bad(FormatKind::MissingEncryptionMetadataElement)},
        {"second key encryptor",
         replaced(base, "</keyEncryptors>", "<keyEncryptor uri=\"x\"/></keyEncryptors>"),
         unsupported},
        {"no uri", replaced(base, "<keyEncryptor uri=", "<keyEncryptor url="), unsupported},
        {"certificate uri",
         replaced(base, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"",
                  "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\""),
         unsupported},
        {"key encryptor with two children",
         replaced(base, "</keyEncryptor>", "<p:encryptedKey/></keyEncryptor>"), unsupported},
        {"encryptedKey in the encryption namespace",
         replaced(base, "<p:encryptedKey", "<encryptedKey"),
         bad(FormatKind::MissingEncryptionMetadataElement)},
        // the profile, keyData first
        {"keyData keyBits 256", replaced(base, "keyBits=\"128\"", "keyBits=\"256\""), unsupported},
        {"keyData saltSize malformed", replaced(base, "saltSize=\"16\"", "saltSize=\"16x\""),
         bad(FormatKind::InvalidEncryptionNumericAttribute)},
        {"keyData without hashSize", replaced(base, " hashSize=\"20\"", ""),
         bad(FormatKind::MissingEncryptionNumericAttribute)},
        {"keyData cipher in lower case", replaced(base, "\"AES\"", "\"aes\""), unsupported},
        {"keyData chaining with space",
         replaced(base, "\"ChainingModeCBC\"", "\"ChainingModeCBC \""), unsupported},
        {"encryptedKey hash SHA512", in_encrypted_key("\"SHA1\"", "\"SHA512\""), unsupported},
        {"encryptedKey without hashAlgorithm", in_encrypted_key(" hashAlgorithm=\"SHA1\"", ""),
         bad(FormatKind::MissingEncryptionAlgorithmAttribute)},
        {"encryptedKey blockSize 32", in_encrypted_key("blockSize=\"16\"", "blockSize=\"32\""),
         unsupported},
        // the spin count
        {"spin count over the limit", replaced(base, "spinCount=\"1\"", "spinCount=\"1000001\""),
         Error::limit()},
        {"spin count negative", replaced(base, "spinCount=\"1\"", "spinCount=\"-1\""),
         bad(FormatKind::InvalidEncryptionNumericAttribute)},
        {"spin count empty", replaced(base, "spinCount=\"1\"", "spinCount=\"\""),
         bad(FormatKind::InvalidEncryptionNumericAttribute)},
        {"spin count past u32", replaced(base, "spinCount=\"1\"", "spinCount=\"4294967296\""),
         bad(FormatKind::InvalidEncryptionNumericAttribute)},
        {"no spin count", replaced(base, "spinCount=\"1\"", ""),
         bad(FormatKind::MissingEncryptionNumericAttribute)},
        // the Base64 values
        {"salt without padding",
         in_encrypted_key(base::base64::encode(fixture::PASSWORD_SALT),
                          base::base64::encode(fixture::PASSWORD_SALT).substr(0, 22)),
         bad(FormatKind::InvalidEncryptionMetadataBase64)},
        {"salt with trailing bits",
         [&] {
             // 16 bytes encode to 24 characters, the last two being padding, so index 21 is the
             // last character that carries data. Only its upper two bits belong to the salt.
             // Changing "w" (110000) to "x" (110001) sets a spare bit, and a strict decoder must
             // refuse that.
             std::string salt = base::base64::encode(fixture::PASSWORD_SALT);
             salt[21] = 'x';  // "Dw==" ends 0f; "Dx==" sets a bit below it
             return in_encrypted_key(base::base64::encode(fixture::PASSWORD_SALT), salt);
         }(),
         bad(FormatKind::InvalidEncryptionMetadataBase64)},
        {"salt of 15 bytes",
         in_encrypted_key(base::base64::encode(fixture::PASSWORD_SALT),
                          base::base64::encode(ByteVector(15, 1))),
         bad(FormatKind::InvalidEncryptionMetadataByteLength)},
        {"no verifier input",
         in_encrypted_key(" encryptedVerifierHashInput=", " verifierHashInput="),
         bad(FormatKind::MissingEncryptionMetadataAttribute)},
        {"verifier value of 64 bytes",
         [&] {
             // 28 is the length of the attribute name with its equals sign and opening quote. A
             // 20-byte SHA-1 value padded to whole 16-byte blocks takes 32 bytes, so 64 bytes are
             // block-aligned and valid Base64 but still the wrong length.
             const auto at = base.find("encryptedVerifierHashValue=\"") + 28;
             return std::string(base).replace(at, base.find('"', at) - at,
                                              base::base64::encode(ByteVector(64, 7)));
         }(),
         bad(FormatKind::InvalidEncryptionMetadataByteLength)},
        {"key value of 32 bytes",
         [&] {
             // 19 again covers the name, the equals sign and the quote. The accepted profile has
             // 128-bit keys, whose ciphertext is one block of 16 bytes, so 32 bytes would fit a
             // 256-bit key.
             const auto at = base.find("encryptedKeyValue=\"") + 19;
             return std::string(base).replace(at, base.find('"', at) - at,
                                              base::base64::encode(ByteVector(32, 7)));
         }(),
         bad(FormatKind::InvalidEncryptionMetadataByteLength)},
        // keyData's salt is read last
        {"keyData salt missing",
         replaced(base, " saltValue=\"" + base::base64::encode(fixture::DATA_SALT), " salt=\""),
         bad(FormatKind::MissingEncryptionMetadataAttribute)},
        {"keyData salt not Base64",
         replaced(base, base::base64::encode(fixture::DATA_SALT), "!!!!"),
         bad(FormatKind::InvalidEncryptionMetadataBase64)},
    };
    for (const auto& c : cases) {
        // The password is the right one in every row, so no expected error depends on how the
        // verifier check turns out.
        const auto opened = open_text(c.text, "pw");
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name << ": " << opened.error();
    }
}

TEST(OpenKey, TestsThePasswordBeforeReadingTheDataSalt) {
    // "AAA" is not valid Base64, because its length is no multiple of four. The descriptor thus
    // has a fault that shows only when the data salt is read: a wrong password reports the
    // mismatch first, and the right one gets as far as the broken salt.
    const std::string text =
        replaced(descriptor_xml("right", 1), base::base64::encode(fixture::DATA_SALT), "AAA");
    const auto wrong = open_text(text, "wrong");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), Error::password_mismatch());
    const auto right = open_text(text, "right");
    ASSERT_FALSE(right.has_value());
    EXPECT_EQ(right.error(), Error::invalid(FormatKind::InvalidEncryptionMetadataBase64, 0));
}

TEST(OpenKey, StopsAtTheNodeLimit) {
    // Five elements; each comment adds one node.
    const std::string base = descriptor_xml("pw", 1);
    // The comments go inside the root, after its children. With 5 elements, MAX_XML_NODES - 5
    // comments reach the limit exactly and open, and one more is refused as invalid XML, not as
    // the Limit error. The text must stay below MAX_CONTAINER, or the size check would answer
    // first.
    const auto with_comments = [&](std::size_t count) {
        std::string comments;
        for (std::size_t i = 0; i < count; ++i) comments += "<!---->";
        return replaced(base, "</encryption>", comments + "</encryption>");
    };
    EXPECT_TRUE(open_text(with_comments(crypto::MAX_XML_NODES - 5), "pw").has_value());
    const auto over = open_text(with_comments(crypto::MAX_XML_NODES - 4), "pw");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), Error::invalid(FormatKind::InvalidEncryptionMetadataXml, 0));

    // Text counts once per run, however expat splits it.
    const auto with_text =
        replaced(base, "</encryption>", std::string(5000, 'x') + "&amp;y</encryption>");
    EXPECT_TRUE(open_text(with_text, "pw").has_value());
}

TEST(OpenKey, AcceptsInputsUpToEachLimitAndRefusesOnePast) {
    // A container of exactly the limit opens; one byte more is refused before anything is read.
    const std::string base = descriptor_xml("pw", 1);
    // The 7 accounts for "<!--" and "-->", so the comment brings the container to exactly the
    // limit. The text below adds one more "c" and so passes it by a single byte.
    const std::size_t filler = crypto::MAX_CONTAINER - container(base).size() - 7;
    const std::string full =
        replaced(base, "</encryption>", "<!--" + std::string(filler, 'c') + "--></encryption>");
    ASSERT_EQ(container(full).size(), crypto::MAX_CONTAINER);
    EXPECT_TRUE(open_text(full, "pw").has_value());
    const std::string over =
        replaced(base, "</encryption>", "<!--c" + std::string(filler, 'c') + "--></encryption>");
    const auto refused = open_text(over, "pw");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::limit());
    // Refused on its length alone.
    ByteVector garbage(crypto::MAX_CONTAINER + 1, 0xFF);
    EXPECT_EQ(crypto::Key::open(crypto::Bytes(garbage), "pw").error(), Error::limit());

    // The limit itself is allowed. The longer password is also the wrong one for this descriptor,
    // as is the ill-formed one after it, yet neither reports a mismatch: the password text is
    // checked before it is tried.
    const std::string longest(crypto::MAX_PASSWORD, 'p');
    EXPECT_TRUE(open_text(descriptor_xml(longest, 1), longest).has_value());
    const auto too_long = open_text(base, longest + "p");
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), Error::limit());

    const auto ill_formed = open_text(base, "pw\xFF");
    ASSERT_FALSE(ill_formed.has_value());
    EXPECT_EQ(ill_formed.error(), Error::invalid(FormatKind::PasswordIsNotUtf8, 0));
}

TEST(OpenKey, AcceptsTheLargestSpinCount) {
    // The limit is inclusive. Zero is accepted too, and then the password hash is used without any
    // further rounds.
    const auto opened = open_text(descriptor_xml("pw", crypto::MAX_SPIN_COUNT), "pw");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(same_key(*opened, fixture::fixed_key()));
    const auto zero = open_text(descriptor_xml("pw", 0), "pw");
    ASSERT_TRUE(zero.has_value()) << zero.error();
}

// ---- the real protected section ----

std::optional<ByteVector> real_container() {
    // Finds the first node 0x07C that refers to data, in whichever list it stands, and returns the
    // container behind it. ASSERT macros need a void function, so failures are recorded with
    // EXPECT or ADD_FAILURE and followed by an explicit return of nullopt.
    const auto bytes = base::testing::read_file(base::testing::real_fixtures() / "protected.one");
    auto store = store::Store::parse(store::make_image(bytes));
    EXPECT_TRUE(store.has_value()) << store.error();
    if (!store) return std::nullopt;
    for (const auto& [id, list] : store->lists()) {
        for (const auto& node : list.nodes) {
            if (node.id != 0x07C || node.reference.type != store::Reference::Type::Data) continue;
            const auto key = store->encryption_key(node.reference.chunk);
            EXPECT_TRUE(key.has_value()) << key.error();
            if (!key) return std::nullopt;
            // The bytes are copied because the store is local and gone once the function returns.
            return ByteVector(key->begin(), key->end());
        }
    }
    ADD_FAILURE() << "protected.one has no encryption key node";
    return std::nullopt;
}

TEST(RealFiles, ProtectedSectionWithAnotherProfileIsUnsupported) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = real_container();
    ASSERT_TRUE(bytes.has_value());
    const auto opened = crypto::Key::open(crypto::Bytes(*bytes), "Password01!");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), Error::unsupported());

    // The rest of its descriptor reads cleanly: with the profile rewritten to ours, reading gets
    // as far as its 64-byte verifier value.
    std::string text(bytes->begin() + 24, bytes->end());
    for (const auto& [from, to] :
         {std::pair{"keyBits=\"256\"", "keyBits=\"128\""},
          std::pair{"hashSize=\"64\"", "hashSize=\"20\""}, std::pair{"\"SHA512\"", "\"SHA1\""}}) {
        // Replaces every occurrence, since keyData and encryptedKey both state the profile. The
        // loop ends because no replacement contains its own search text, so each pass leaves one
        // match fewer.
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::strlen(from), to);
    }
    // open_text computes new length words, which is needed because "SHA1" is shorter than
    // "SHA512".
    const auto ours = open_text(text, "Password01!");
    ASSERT_FALSE(ours.has_value());
    EXPECT_EQ(ours.error(), Error::invalid(FormatKind::InvalidEncryptionMetadataByteLength, 0));
}

// ---- the error type ----

TEST(ProtectionError, ConvertsToStoreErrorsAndPrints) {
    struct Case {
        Error error;
        store::Error as_store;
        const char* debug;
        const char* shown;
    };
    // The three fixed errors become store errors with offset 0, while Invalid keeps its own kind
    // and offset. The offset prints as decimal 16 in the debug form and as 0x10 in the message for
    // readers.
    const Case cases[] = {
        {Error::password_mismatch(),
         {FormatKind::PasswordDidNotMatchTheSectionVerifier, 0},
         "PasswordMismatch",
         "The password did not match the section verifier"},
        {Error::unsupported(),
         {FormatKind::ProtectionFormatIsNotSupported, 0},
         "Unsupported",
         "This protection format is not supported"},
        {Error::limit(),
         {FormatKind::ProtectedSectionExceededItsWorkLimit, 0},
         "Limit",
         "Opening the protected section exceeded its work limit"},
        {Error::invalid(FormatKind::Truncated, 16),
         {FormatKind::Truncated, 16},
         "Invalid(Error { offset: 16, message: \"Truncated structure\" })",
         "Truncated structure at byte 0x10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_store(), c.as_store);
        EXPECT_EQ(c.error.debug(), c.debug);
        EXPECT_EQ(c.error.to_string(), c.shown);
    }
    // Equality includes the offset, so the tables above that compare whole errors check the
    // position as well as the kind.
    EXPECT_NE(Error::invalid(FormatKind::Truncated, 16), Error::invalid(FormatKind::Truncated, 17));
}

}  // namespace
}  // namespace onestore::protected_
