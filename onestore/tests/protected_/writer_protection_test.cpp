/*
 * Checks how a clear property set is sealed: its byte layout, the round trip through the reader,
 * and the refusal of malformed streams or failing randomness. The sealed form is the reference
 * streams in clear, a u32 length, a 16-byte IV, the encrypted body with its filler, and zeros up
 * to a multiple of eight. CountingSource makes the random bytes predictable, and taken_apart()
 * decrypts with the AES primitive directly, so the layout is not judged by the code that reads it
 * in production. The last tests go through write::Protection on an opened section.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/protected_/opened.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/protected_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_ {
namespace {

using store::FormatKind;
using testing::ByteVector;

const Key& the_key() {
    return testing::protection_for("hunter2");
}

// Used for reference streams, which are made of u32 headers, each followed by as many u32 compact
// ids as it counts.
ByteVector words(std::initializer_list<std::uint32_t> values) {
    ByteVector out;
    for (const auto v : values) testing::push_u32(out, v);
    return out;
}

// `a` is taken by value, so the bytes are appended to a copy and the caller's buffer stays as it
// was.
ByteVector joined(ByteVector a, const ByteVector& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteVector span_bytes(Bytes bytes) {
    return ByteVector(bytes.begin(), bytes.end());
}

// Hands out 0x01, 0x02, ... and records every request.
struct CountingSource {
    // Holds the sizes of the granted requests, so its length is also the index of the request
    // being served. A refused request is not added.
    std::vector<std::size_t> requests;
    std::uint8_t next = 1;
    // Index of the request to refuse; -1 matches none.
    int fail_at = -1;

    // The returned function keeps a pointer to this object, which must stay in place for as long
    // as the function is used.
    RandomSource source() {
        return [this](std::span<std::uint8_t> out) {
            if (static_cast<int>(requests.size()) == fail_at) return false;
            requests.push_back(out.size());
            for (auto& b : out) b = next++;
            return true;
        };
    }
};

// The parts of a sealed property set. `length` counts the IV and the encrypted bytes together, but
// neither itself nor the trailing zeros.
struct Layout {
    std::size_t streams = 0;
    std::uint32_t length = 0;
    crypto::Iv iv{};
    ByteVector plain;  // u16 filler count, body, filler
    std::size_t trailing = 0;
};

// Takes a sealed property set apart with the primitives alone.
Layout taken_apart(const ByteVector& sealed, std::size_t streams) {
    Layout out;
    out.streams = streams;
    // With 12 bytes of streams the length is at 12, the IV at 16 and the encrypted part at 32.
    out.length = testing::get_u32(sealed, streams);
    std::copy_n(sealed.begin() + static_cast<std::ptrdiff_t>(streams + 4), 16, out.iv.begin());
    const auto begin = sealed.begin() + static_cast<std::ptrdiff_t>(streams + 20);
    // Takes the IV's 16 bytes off the length: a length of 32 leaves one encrypted block of 16.
    out.plain.assign(begin, begin + static_cast<std::ptrdiff_t>(out.length - 16));
    base::crypto::aes128_cbc_decrypt(the_key().crypto_key.key_bytes(), out.iv, out.plain);
    // What is left after streams, length, IV and encrypted part. For "padded_to_eight" that is 64
    // - 8 - 20 - 32 = 4.
    out.trailing = sealed.size() - streams - 20 - out.plain.size();
    return out;
}

// The expected sizes keep two rules: 2 + body + filler is a multiple of 16, and the streams plus
// 20 plus that sum plus trailing is a multiple of 8.
struct SealCase {
    const char* name;
    ByteVector streams;
    std::size_t body;
    std::size_t filler;
    std::size_t trailing;
};

void PrintTo(const SealCase& c, std::ostream* out) {
    *out << c.name;
}

class SealTest : public ::testing::TestWithParam<SealCase> {};

TEST_P(SealTest, LaysOutTheStreamsTheIvAndTheSealedBody) {
    const auto& c = GetParam();
    ByteVector body(c.body);
    // Body values start at 0x80, while the source hands out at most 30 values from 1 upwards in
    // these cases, so body, filler and padding cannot be taken for one another.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(0x80 + i);
    const ByteVector clear = joined(c.streams, body);
    CountingSource random;
    const auto sealed = seal_property(the_key().crypto_key, clear, random.source());
    ASSERT_TRUE(sealed.has_value()) << sealed.error();

    // The references must stay readable without the key, so the streams are copied unchanged to
    // the front.
    EXPECT_EQ(ByteVector(sealed->begin(),
                         sealed->begin() + static_cast<std::ptrdiff_t>(c.streams.size())),
              c.streams);
    const Layout layout = taken_apart(*sealed, c.streams.size());
    EXPECT_EQ(layout.plain.size(), 2 + c.body + c.filler);
    EXPECT_EQ(layout.plain.size() % 16, 0u);
    // The filler count is stored low byte first, inside the encrypted part and ahead of the body.
    EXPECT_EQ(layout.plain[0] | layout.plain[1] << 8, static_cast<int>(c.filler));
    EXPECT_EQ(ByteVector(layout.plain.begin() + 2,
                         layout.plain.begin() + 2 + static_cast<std::ptrdiff_t>(c.body)),
              body);
    EXPECT_EQ(layout.trailing, c.trailing);
    EXPECT_EQ(sealed->size() % 8, 0u);
    for (std::size_t i = sealed->size() - c.trailing; i < sealed->size(); ++i)
        EXPECT_EQ((*sealed)[i], 0u);

    // The IV first, then the filler only when there is some.
    ASSERT_EQ(random.requests.size(), c.filler == 0 ? 1u : 2u);
    EXPECT_EQ(random.requests[0], 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(std::size_t{layout.iv[i]}, i + 1);
    // The counter runs on from the IV's 1 to 16, so the last filler byte is 16 + filler; a filler
    // of 14 ends in 30. This shows that the filler comes from the random source and not from
    // zeros.
    if (c.filler != 0) {
        EXPECT_EQ(random.requests[1], c.filler);
        EXPECT_EQ(std::size_t{layout.plain.back()}, 16 + c.filler);
    }
}

// No OSIDs: b = 4 + 4 * count.
const ByteVector OBJECTS_ONLY = words({0x80000002, 0x101, 0x201});
// OIDs, OSIDs, ContextIDs.
const ByteVector ALL_STREAMS =
    words({0x40000001, 0x101, 0x40000001, 0x301, 0x00000002, 0x401, 0x501});

// In the sums below, 20 is the u32 length plus the IV, and the last term is the encrypted part. A
// body of 14 with its two count bytes fills a block exactly and gets no filler, where PKCS#7 would
// add a whole block. A body of 20 makes 22 bytes and needs 10 more to reach 32.
INSTANTIATE_TEST_SUITE_P(WriterProtection, SealTest,
                         ::testing::Values(
                             // 12 + 4 + 16 + 16 = 48: already whole.
                             SealCase{"empty_body", OBJECTS_ONLY, 0, 14, 0},
                             // 12 + 20 + 16 = 48.
                             SealCase{"body_fills_the_block", OBJECTS_ONLY, 14, 0, 0},
                             // 28 + 20 + 16 = 64.
                             SealCase{"all_streams", ALL_STREAMS, 5, 9, 0},
                             // 4 + 20 + 16 = 40.
                             SealCase{"no_references", words({0x80000000}), 3, 11, 0},
                             // 8 + 20 + 32 = 60: four zero bytes.
                             SealCase{"padded_to_eight", words({0x80000001, 0x101}), 20, 10, 4}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WriterProtection, SealingRoundTripsAWellFormedPropertySet) {
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 5), testing::flag(0x08, true),
                                   testing::reference(0x8), testing::reference(0xA)};
    // The third stream is present but empty, so a header that counts nothing has to survive as
    // well. Since the result is compared whole, filler and trailing zeros must be stripped
    // exactly.
    const auto clear =
        testing::property_blob({{testing::compact_id(1, 1)},
                                std::vector<std::uint32_t>{testing::compact_id(2, 1)},
                                std::vector<std::uint32_t>{}},
                               props);
    CountingSource random;
    const auto sealed = seal_property(the_key().crypto_key, clear, random.source());
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    const auto back = the_key().crypto_key.property(*sealed);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(span_bytes(back->span()), clear);
}

// The number in the error is a byte offset. For Truncated it is where the header or run of ids
// that does not fit begins; for InconsistentStreamFlags it is 0 in these cases.
struct RefusalCase {
    const char* name;
    ByteVector clear;
    store::Error error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class SealRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SealRefusalTest, MalformedStreamsAreRefused) {
    const auto& c = GetParam();
    CountingSource random;
    const auto sealed = seal_property(the_key().crypto_key, c.clear, random.source());
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error(), c.error);
}

// The cases walk through the streams in order. In "objects_cut" the ids start at 4 and two of them
// need 8 bytes where 4 are left, hence offset 4; in "contexts_cut" three headers take 12 bytes and
// the one id is absent, hence 12. The flag cases have headers that contradict themselves or each
// other, such as a second header announcing contexts that the first did not.
INSTANTIATE_TEST_SUITE_P(
    WriterProtection, SealRefusalTest,
    ::testing::Values(
        RefusalCase{"three_bytes", {0, 0, 0}, {FormatKind::Truncated, 0}},
        RefusalCase{"both_flags", words({0xC0000000}), {FormatKind::InconsistentStreamFlags, 0}},
        RefusalCase{"objects_cut", words({0x80000002, 0x101}), {FormatKind::Truncated, 4}},
        RefusalCase{"no_osid_header",
                    joined(words({0x00000001, 0x101}), {0, 0}),
                    {FormatKind::Truncated, 8}},
        RefusalCase{"osid_extended_differs",
                    words({0x00000000, 0x40000000, 0}),
                    {FormatKind::InconsistentStreamFlags, 0}},
        RefusalCase{"osid_without_osids",
                    words({0x00000000, 0x80000000}),
                    {FormatKind::InconsistentStreamFlags, 0}},
        RefusalCase{
            "osids_cut", words({0x00000000, 0x00000002, 0x101}), {FormatKind::Truncated, 8}},
        RefusalCase{
            "no_context_header", words({0x40000000, 0x40000000}), {FormatKind::Truncated, 8}},
        RefusalCase{"context_flags",
                    words({0x40000000, 0x40000000, 0x40000000}),
                    {FormatKind::InconsistentStreamFlags, 0}},
        RefusalCase{"contexts_cut",
                    words({0x40000000, 0x40000000, 0x00000001}),
                    {FormatKind::Truncated, 12}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(WriterProtection, AFailingRandomSourceGivesNoBuffer) {
    // Three body bytes need 11 of filler, so the source is asked twice: request 0 is the IV and
    // request 1 the filler. A body that filled its block would never reach the second failure.
    const ByteVector clear = joined(words({0x80000000}), {1, 2, 3});
    for (const int fail_at : {0, 1}) {
        CountingSource random;
        random.fail_at = fail_at;
        const auto sealed = seal_property(the_key().crypto_key, clear, random.source());
        ASSERT_FALSE(sealed.has_value()) << fail_at;
        EXPECT_EQ(sealed.error(), (store::Error{FormatKind::SystemRandomSourceFailed, 0}))
            << fail_at;
    }
}

// ---- the writer's view of an opened section ----

struct OpenedSection {
    ByteVector bytes;
    store::Store store;
    Opened opened;
};

// The one revision holds no objects, which is enough because the tests seal and open buffers of
// their own. Returns nothing when parsing or opening fails, so callers must check the result
// first.
std::optional<OpenedSection> opened_section() {
    testing::ProtectedBuilder b(the_key());
    b.revisions().add_space({testing::exguid_of(9), {b.manifest(testing::exguid_of(10), {})}});
    auto bytes = b.finish();
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) return std::nullopt;
    auto opened = Opened::create(*store, the_key());
    if (!opened) return std::nullopt;
    return OpenedSection{std::move(bytes), std::move(*store), std::move(*opened)};
}

TEST(WriterProtection, WhatIsSealedOpensAgainAndNeverTwiceTheSame) {
    const auto section = opened_section();
    ASSERT_TRUE(section.has_value());
    // Bound to the base type on purpose of the test: the calls below go through the interface that
    // the writer uses.
    const write::Protection& protection = section->opened;
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 5)};
    const auto clear = testing::property_blob({{}, std::nullopt, std::nullopt}, props);
    const auto first = protection.seal_property(clear);
    const auto second = protection.seal_property(clear);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // No source is passed in here, so the section supplies its own randomness. Equal results would
    // mean that an IV was repeated for the same clear bytes.
    EXPECT_NE(*first, *second);
    for (const auto* sealed : {&*first, &*second}) {
        const auto back = protection.open_property(*sealed);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(span_bytes(back->span()), clear);
    }
    // Nothing of that reaches the caches.
    EXPECT_FALSE(protection.stored(*first).has_value());

    // Nine bytes do not fill a block, so the original size has to be recovered too, not only the
    // contents.
    const ByteVector file = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const auto file_back = protection.open_file(testing::sealed_file(the_key().crypto_key, file));
    ASSERT_TRUE(file_back.has_value()) << file_back.error();
    EXPECT_EQ(span_bytes(file_back->span()), file);
}

TEST(WriterProtection, OpeningErrorsAreStoreErrors) {
    const auto section = opened_section();
    ASSERT_TRUE(section.has_value());
    const write::Protection& protection = section->opened;
    // The single header is a complete stream set of four bytes; the length that should follow at
    // offset 4 is what runs out.
    EXPECT_EQ(protection.open_property(words({0x80000000})).error(),
              (store::Error{FormatKind::Truncated, 4}));
    // 20 is not a multiple of the 16-byte AES block, so the payload is refused before its contents
    // matter.
    EXPECT_EQ(protection.open_file(ByteVector(20, 0)).error(),
              (store::Error{FormatKind::EncryptedPayloadIsNotBlockAligned, 0}));
}

}  // namespace
}  // namespace onestore::protected_
