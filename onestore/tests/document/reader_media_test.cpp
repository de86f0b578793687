/*
 * Feeds hand-made property blobs for tables, cells, images, attachments and ink to the element
 * reader and compares the resulting Kind or Error. Each case builds its blob through a fresh
 * Objects, which owns the bytes while the element is checked. Accepted cases must also leave an
 * empty remainder, so a property that was read but not claimed fails the test. The tables pair
 * well-formed input with wrong lengths, disagreeing counts and non-finite numbers, and so pin down
 * both the unit conversion and which refusal is given.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/tests/document/reader_fixture.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document::reader_test {
namespace {

namespace property = store::property;

using store::Error;

namespace object_kind = store::object_kind;

// A count byte, then the widths in half-inches.
Prop widths(const std::vector<float>& half_inches) {
    // pbytes() puts its own length before this count byte: three widths make 1 + 3 * 4 = 13 bytes
    // of payload.
    PropertyBytes bytes{static_cast<std::uint8_t>(half_inches.size())};
    for (const float w : half_inches) append_u32(bytes, std::bit_cast<std::uint32_t>(w));
    return pbytes(property::TABLE_COLUMN_WIDTHS, bytes);
}
// Unlike widths(), this takes the raw payload with its leading count byte, so that a case can
// state a count that doesn't fit the bytes after it.
Prop locks(std::vector<std::uint8_t> bytes) {
    return pbytes(property::TABLE_COLUMNS_LOCKED, bytes);
}

TEST(TableReader, ChecksColumnWidthsAndLocksAgainstTheColumnCount) {
    struct Case {
        const char* name;
        std::vector<Prop> props;
        std::optional<Kind::Table> table;  // none: refused with `error`
        // The default serves the refused lock cases, which leave the field out; accepted cases
        // don't use it.
        store::Kind error = store::ModelKind::TableColumnLocksDisagreeWithColumnCount;
    };
    // A width of 1.0 half-inch becomes 36 points. Lock bits are read from the lowest upwards: 0xFD
    // begins 1, 0, 1, and its bits beyond the third are ignored. Nine locks need a count byte and
    // two bytes of bits, so payloads of two and four bytes are refused. Zero locks agree with a
    // column count of 0 but not with an absent one. The bad width array says 1 but has three bytes
    // left where four are needed.
    const Case cases[] = {
        {"widths and locks agree",
         {p32(property::COLUMN_COUNT, 3), widths({1.0f, 2.0f, 0.5f}), locks({3, 0xFD}),
          p32(0x14001D57, 2), pflag(0x08001D5E, true)},
         Kind::Table{2, 3, {36.0f, 72.0f, 18.0f}, {true, false, true}, true}},
        {"nine locks in three bytes",
         {p32(property::COLUMN_COUNT, 9), locks({9, 0x0F, 0x01})},
         Kind::Table{{}, 9, {}, {true, true, true, true, false, false, false, false, true}, {}}},
        {"no count when neither widths nor locks",
         {p32(0x14001D57, 4)},
         Kind::Table{4, {}, {}, {}, {}}},
        {"zero locks",
         {p32(property::COLUMN_COUNT, 0), locks({0})},
         Kind::Table{{}, 0, {}, {}, {}}},
        {"nine locks in two bytes",
         {p32(property::COLUMN_COUNT, 9), locks({9, 0xFF})},
         std::nullopt},
        {"nine locks in four bytes",
         {p32(property::COLUMN_COUNT, 9), locks({9, 0xFF, 1, 0})},
         std::nullopt},
        {"locks without a count", {locks({1, 1})}, std::nullopt},
        {"locks for another count", {p32(property::COLUMN_COUNT, 2), locks({1, 1})}, std::nullopt},
        {"zero locks without a count", {locks({0})}, std::nullopt},
        {"empty locks",
         {p32(property::COLUMN_COUNT, 1), locks({})},
         std::nullopt,
         store::ModelKind::EmptyTableColumnLocks},
        {"widths without a count",
         {widths({1.0f})},
         std::nullopt,
         store::ModelKind::TableWidthsDisagreeWithColumnCount},
        {"widths for another count",
         {p32(property::COLUMN_COUNT, 3), widths({1.0f, 1.0f})},
         std::nullopt,
         store::ModelKind::TableWidthsDisagreeWithColumnCount},
        // Locks are tested first.
        {"both disagree",
         {p32(property::COLUMN_COUNT, 3), widths({1.0f}), locks({1, 0})},
         std::nullopt},
        {"widths of bad length",
         {p32(property::COLUMN_COUNT, 1),
          pbytes(property::TABLE_COLUMN_WIDTHS, std::vector<std::uint8_t>{1, 0, 0, 0})},
         std::nullopt,
         store::ModelKind::DocumentMeasurementArrayHasAnInvalidLength},
    };
    for (const auto& c : cases) {
        Objects made;
        // No streams are passed, as these properties hold no references. read() also supplies an
        // access that fails the test if a payload is asked for.
        auto element = made.read(object_kind::TABLE, {}, c.props);
        if (!c.table) {
            ASSERT_FALSE(element.has_value()) << c.name;
            EXPECT_EQ(element.error(), (Error{c.error, 0})) << c.name;
            continue;
        }
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        EXPECT_EQ(element->kind, Kind(*c.table)) << c.name;
        // Widths, locks and the other properties must all have been claimed by the table, with
        // nothing left over.
        EXPECT_EQ(element->extra, Remainder{{}}) << c.name;
    }
}

// `streams` lists the references apart from `props`, and reference properties take them in stored
// order, so the two have to be kept in step.
struct OwnCase {
    const char* name;
    std::uint32_t jcid;
    Streams streams;
    std::vector<Prop> props;
    Kind expected;
};

// The head is four bytes here, not the single count byte of the column widths, which makes the
// payload 8 bytes for one value.
std::vector<std::uint8_t> indents_of(float half_inches) {
    PropertyBytes bytes{1, 0, 0, 0};
    append_u32(bytes, std::bit_cast<std::uint32_t>(half_inches));
    return bytes;
}

TEST(MediaKindReader, ReadsTheOwnPropertiesOfMediaKinds) {
    // All sixteen bytes are equal, so the expected Guid below matches whatever the byte order;
    // these cases check presence and place, not order.
    const std::vector<std::uint8_t> identity(16, 0x3C);
    // Stored with length zero, this must come back as a present but empty vector, in contrast to a
    // property that is left out.
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t> anchors{1, 2, 3};
    const std::vector<std::uint8_t> path{7, 7, 7, 7, 7};
    const std::vector<std::uint8_t> dimensions{5, 6};
    // Four signed values make 16 bytes. The negative ones show that the sign survives the trip
    // through unsigned words.
    PropertyBytes bounds;
    for (const std::int32_t v : {-10, 20, -30, 40})
        append_u32(bounds, static_cast<std::uint32_t>(v));
    Guid identity_guid;
    identity_guid.fill(0x3C);

    // Picture sizes and cell indents are converted, 2.0 half-inches to 72 points and 0.5 to 18,
    // while the ink scales 0.5 and 2.0 and the pen size 52.5 come through unchanged. A flag stored
    // as false is expected as false, not as absent. In the attachment the first reference, ex(2,
    // 0), goes to the property stored first, although the expected Kind lists ex(1, 0) before it.
    const OwnCase cases[] = {
        {"cell",
         object_kind::TABLE_CELL,
         {},
         {p32(0x14001E26, 0x00ABCDEF), pbytes(0x1C001C12, indents_of(0.5f))},
         Kind::Cell{0x00ABCDEF, {18.0f}}},
        {"cell without indents", object_kind::TABLE_CELL, {}, {}, Kind::Cell{}},
        {"image",
         object_kind::IMAGE,
         objects_only({cid(1, 0)}),
         {pref(0x20001C3F), ptext(0x1C001DD7, u"a.png"), ptext(0x1C001E58, u"alt"),
          pfloat(0x140034CD, 2.0f), pfloat(0x140034CE, 1.0f), pflag(0x08001D13, true),
          pflag(0x08001D85, false), ptext(0x1C001E20, u"https://x")},
         Kind::Image{ex(1, 0), "a.png", "alt", 72.0f, 36.0f, true, false, "https://x"}},
        // The preview is stored first, so it takes the first reference.
        {"attachment",
         object_kind::EMBEDDED_FILE,
         objects_only({cid(2, 0), cid(1, 0)}),
         {pref(0x20001C3F), pref(0x20001D9B), ptext(0x1C001D9C, u"f.pdf"),
          ptext(0x1C001D9D, u"C:\\f.pdf"), pbytes(0x1C001C97, identity), p32(0x14001D24, 1),
          p32(0x14001CFD, 1500), pfloat(0x140034CD, 1.0f), pfloat(0x140034CE, 0.5f)},
         Kind::Attachment{ex(1, 0), ex(2, 0), "f.pdf", "C:\\f.pdf", identity_guid, 1, 1500, 36.0f,
                          18.0f}},
        {"ink",
         object_kind::INK,
         objects_only({cid(3, 1)}),
         {pref(0x20003415), pfloat(0x14001C46, 0.5f), pfloat(0x14001C47, 2.0f), p8(0x0C001D4F, 4),
          pbytes(0x1C001DAC, empty), pbytes(0x1C001DAA, anchors)},
         Kind::Ink{ex(3, 1), 0.5f, 2.0f, 4, std::vector<std::uint8_t>{},
                   std::vector<std::uint8_t>{1, 2, 3}}},
        // Absent line and anchors stay absent, unlike empty ones.
        {"ink without properties", object_kind::INK, {}, {}, Kind::Ink{}},
        {"ink data",
         object_kind::INK_DATA,
         objects_only({cid(1, 0), cid(2, 0)}),
         {prefs(0x24003416, 2), pbytes(0x1C003418, bounds)},
         Kind::InkData{{ex(1, 0), ex(2, 0)}, std::array<std::int32_t, 4>{-10, 20, -30, 40}}},
        {"ink stroke",
         object_kind::INK_STROKE,
         objects_only({cid(4, 0)}),
         {pbytes(0x1C00340B, path), pref(0x20003409), p8(0x0C00341C, 2), p16(0x1000341B, 1033),
          pbytes(0x1C00341A, identity), p32(0x14003419, 6)},
         Kind::InkStroke{path, ex(4, 0), 2, 1033, identity_guid, 6}},
        {"ink stroke without a path", object_kind::INK_STROKE, {}, {}, Kind::InkStroke{}},
        {"ink style",
         object_kind::INK_STYLE,
         {},
         {pbytes(0x1C00340A, dimensions), pfloat(0x1400340D, 52.5f), pfloat(0x1400340C, 0.25f),
          p32(0x1400340F, 0xFF0000), p8(0x0C003414, 128), p8(0x0C003412, 1), p8(0x0C003413, 9),
          pflag(0x0800340E, true), pflag(0x08003410, false), pflag(0x08003411, true)},
         Kind::InkStyle{dimensions, 52.5f, 0.25f, 0xFF0000, 128, 1, 9, true, false, true}},
    };
    for (const auto& c : cases) {
        Objects made;
        // A new Objects per case keeps the blobs apart and alive until the checks below are done.
        auto element = made.read(c.jcid, c.streams, c.props);
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        // The kind's name is printed because a wrong kind and a wrong field would otherwise look
        // alike in the failure.
        EXPECT_EQ(element->kind, c.expected) << c.name << ": got " << element->kind.name();
        // A property the reader doesn't know would end up in the remainder, so this catches an id
        // that stopped being recognised even if the kind still compares equal.
        EXPECT_EQ(element->extra, Remainder{{}}) << c.name;
    }
}

TEST(MediaKindReader, RefusesMalformedMediaProperties) {
    // The contents don't matter, only the lengths: 12 bytes are one word short of four bounds, and
    // 15 bytes are one short of a GUID.
    const std::vector<std::uint8_t> twelve(12);
    const std::vector<std::uint8_t> fifteen(15);
    // One byte is half a UTF-16 unit, and it is also too short for the four-byte head of an indent
    // array, so it serves both cases.
    const std::vector<std::uint8_t> odd{0x41};
    // A case has a single property, so the refusal can only come from that one.
    struct Case {
        const char* name;
        std::uint32_t jcid;
        Prop prop;
        store::Kind error;
    };
    // The width 1e38 is itself finite, but times 36 it passes the largest float, about 3.4e38, so
    // the check has to follow the conversion. The words 0x7FC00000 and 0x7F800000 are the float
    // patterns for not-a-number and infinity, given as raw bits for values that are not converted.
    const Case cases[] = {
        {"ink bounds of 12 bytes", object_kind::INK_DATA, pbytes(0x1C003418, twelve),
         store::ModelKind::DocumentScalarHasAnInvalidLength},
        {"recording id of 15 bytes", object_kind::EMBEDDED_FILE, pbytes(0x1C001C97, fifteen),
         store::ModelKind::DocumentScalarHasAnInvalidLength},
        {"stroke identity of 15 bytes", object_kind::INK_STROKE, pbytes(0x1C00341A, fifteen),
         store::ModelKind::DocumentScalarHasAnInvalidLength},
        {"image file name of odd length", object_kind::IMAGE, pbytes(0x1C001DD7, odd),
         store::ModelKind::OddUtf16DocumentStringLength},
        {"picture width overflows in points", object_kind::IMAGE, pfloat(0x140034CD, 1e38f),
         store::ModelKind::NonFiniteDocumentMeasurement},
        {"ink scale that is not a number", object_kind::INK, p32(0x14001C46, 0x7FC00000),
         store::ModelKind::NonFiniteDocumentMeasurement},
        {"pen width that is infinite", object_kind::INK_STYLE, p32(0x1400340D, 0x7F800000),
         store::ModelKind::NonFiniteDocumentMeasurement},
        {"cell indents of bad length", object_kind::TABLE_CELL, pbytes(0x1C001C12, odd),
         store::ModelKind::DocumentMeasurementArrayHasAnInvalidLength},
    };
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(c.jcid, {}, {c.prop});
        ASSERT_FALSE(element.has_value()) << c.name;
        // The reader must stop with exactly this error; a partly filled element is not an accepted
        // outcome.
        EXPECT_EQ(element.error(), (Error{c.error, 0})) << c.name;
    }
}

}  // namespace
}  // namespace onestore::document::reader_test
