/*
 * Reads integers, raw bytes and identifiers through a Cursor placed over a byte vector at a chosen
 * file offset. The offset only shifts the reported positions, so an error names a place in the
 * file and not in the buffer.
 */
#include "onestore/bytes/cursor.hpp"

#include "onestore/vocabulary/kinds/format.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace onestore::bytes {
namespace {

using store::Error;
using store::FormatKind;

TEST(Cursor, ReadsLittleEndianAndCountsFileOffsets) {
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                             0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    Cursor cursor(bytes, 1000);
    EXPECT_EQ(cursor.u8().value(), 0x01);
    EXPECT_EQ(cursor.offset(), 1001u);
    EXPECT_EQ(cursor.u16().value(), 0x0302);
    EXPECT_EQ(cursor.u32().value(), 0x07060504u);
    // 1 + 2 + 4 bytes are already read, so this takes the remaining 8 and the offset ends at 1000
    // + 15.
    EXPECT_EQ(cursor.u64().value(), 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(cursor.offset(), 1015u);
    EXPECT_EQ(cursor.remaining(), 0u);
    EXPECT_EQ(cursor.u8().error(), (Error{FormatKind::Truncated, 1015}));
}

TEST(Cursor, ReadThatDoesNotFitFailsWhereItWouldBegin) {
    const std::vector<std::uint8_t> bytes(6, 0);
    Cursor cursor(bytes, 0x400);
    ASSERT_TRUE(cursor.u32().has_value());
    EXPECT_EQ(cursor.u32().error(), (Error{FormatKind::Truncated, 0x404}));
    Cursor other(bytes, 0x400);
    EXPECT_EQ(other.take(7).error(), (Error{FormatKind::Truncated, 0x400}));
    // All 6 bytes are still there, so the failed take of 7 consumed nothing.
    EXPECT_EQ(other.take(6).value().size(), 6u);
}

TEST(Cursor, ExGuidTruncationNamesTheFirstFieldThatDoesNotFit) {
    std::vector<std::uint8_t> bytes(20, 0);
    bytes[0] = 0x33;
    bytes[16] = 7;
    struct Case {
        std::size_t length;
        std::uint64_t offset;
    };
    // The GUID takes 16 bytes and the extension 4. With 19 or 16 bytes the GUID fits and the
    // extension fails at 100 + 16 = 116; with 10 or 0 the GUID itself fails at 100.
    for (const Case c : {Case{19, 116}, Case{16, 116}, Case{10, 100}, Case{0, 100}}) {
        Cursor cursor(Bytes(bytes).first(c.length), 100);
        EXPECT_EQ(cursor.exguid().error(), (Error{FormatKind::Truncated, c.offset})) << c.length;
    }
    Cursor whole(bytes, 100);
    const auto id = whole.exguid();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->guid[0], 0x33);
    EXPECT_EQ(id->n, 7u);
    EXPECT_EQ(whole.offset(), 120u);
}

TEST(Cursor, ZeroGuidWithNonzeroExtensionIsRefused) {
    std::vector<std::uint8_t> bytes(24, 0);
    // The extension's low byte, after 4 skipped bytes and a 16-byte GUID. The error still names
    // the start of the identifier, 204.
    bytes[4 + 16] = 1;
    Cursor cursor(bytes, 200);
    ASSERT_TRUE(cursor.skip(4).has_value());
    EXPECT_EQ(cursor.exguid().error(), (Error{FormatKind::ZeroGuidWithExtension, 204}));

    const std::vector<std::uint8_t> zero(20, 0);
    Cursor plain(zero, 0);
    EXPECT_TRUE(plain.exguid().value().is_zero());
}

TEST(Cursor, CompactIdsResolveThroughTheTableInForce) {
    const revisions::Guid three = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    const revisions::Guid zero_index = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // Index 0 is an ordinary entry here: compact id 0 resolves to its GUID with extension 0. In
    // 0x305 the index is 3 and the extension 5.
    const revisions::GlobalIdTable table = {{3, three}, {0, zero_index}};
    // 0x305, 0x000, 0x401 (absent index 4), then 2 bytes.
    const std::vector<std::uint8_t> bytes = {0x05, 0x03, 0, 0, 0, 0, 0, 0, 0x01, 0x04, 0, 0, 1, 2};

    Cursor cursor(bytes, 50);
    EXPECT_EQ(cursor.compact(&table).value(), (revisions::ExGuid{three, 5}));
    EXPECT_EQ(cursor.compact(&table).value(), (revisions::ExGuid{zero_index, 0}));
    // The third id begins at 50 + 2 * 4 = 58.
    EXPECT_EQ(cursor.compact(&table).error(), (Error{FormatKind::MissingGlobalId, 58}));

    Cursor no_table(bytes, 50);
    EXPECT_EQ(no_table.compact(nullptr).error(), (Error{FormatKind::MissingGlobalId, 50}));

    Cursor short_one(Bytes(bytes).last(2), 62);
    EXPECT_EQ(short_one.compact(&table).error(), (Error{FormatKind::Truncated, 62}));
}

}  // namespace
}  // namespace onestore::bytes
