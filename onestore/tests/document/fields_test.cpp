/*
 * Exercises the reading of stored properties into document values. Most tests build a property
 * blob, wrap it in an object, open a Fields over it and call typed accessors, which take the
 * property out whether they accept or refuse it; what is left comes back through `remainder`. The
 * free decoders for UTF-16, Latin-1, measurements and references are tested on bare bytes. Byte
 * values remain views of the stored blob, so the blob must outlive the Fields and what was read
 * from it. The last test repeats the round trip on real files when they are available.
 */
#include "onestore/document/fields.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::document {
namespace {

using properties::ReferenceStream;
using store::Error;
using store::Kind;
using store::FormatKind;
using store::ModelKind;
using testing::compact_id;
using testing::prid;
using testing::Prop;
using testing::PropertyBytes;
namespace type = properties::type;

// Sixteen consecutive byte values from the seed: guid_of(0x10) is 0x10 to 0x1F. Tests can name the
// expected GUID by its seed, and a result shifted by a byte does not match.
Guid guid_of(std::uint8_t seed) {
    Guid guid{};
    for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(seed + i);
    return guid;
}

// The indexes have gaps on purpose. A compact ID with index 0, 1 or 5 resolves, while 2, 3, 7 and
// 9, used by the failing cases below, find no entry.
const revisions::GlobalIdTable TABLE = {{0, guid_of(0x10)}, {1, guid_of(0x20)}, {5, guid_of(0x50)}};

// A property-set object and the blob it views.
struct Stored {
    // Owns the bytes that `object.data` refers to, so the two are kept together and must not be
    // separated.
    PropertyBytes blob;
    objects::Object object;
};

// The blob is put in its final place before the object takes a view of it. Returning a unique_ptr
// keeps the whole pair at one address, so handing it to the test does not disturb the view.
std::unique_ptr<Stored> stored(const testing::Streams& streams, const std::vector<Prop>& top) {
    auto result = std::make_unique<Stored>();
    result->blob = testing::property_blob(streams, top);
    result->object.data = objects::Properties{result->blob};
    result->object.global_ids = std::make_shared<const revisions::GlobalIdTable>(TABLE);
    result->object.jcid = 0x00060007;
    return result;
}

// Opens the object for tests that expect it to be readable. On failure it records the error and
// returns a Fields with nothing in it and no ID table, so the test runs on but is already marked
// as failed. The result views the bytes held by `stored`, which the caller has to keep alive.
Fields fields_of(const Stored& stored) {
    auto fields = Fields::create(stored.object);
    if (!fields) {
        ADD_FAILURE() << "the test's property set does not read: " << fields.error();
        return Fields({{}}, nullptr);
    }
    return std::move(*fields);
}

// The data length is not checked against the type here; callers pass as many bytes as the type
// names.
Prop sized(std::uint32_t type, std::uint32_t number, PropertyBytes data) {
    return Prop{prid(type, number), std::move(data)};
}

// Goes through the bit pattern, so NaN and the largest float are stored exactly as given.
PropertyBytes float_bytes(float value) {
    PropertyBytes out;
    testing::append_u32(out, std::bit_cast<std::uint32_t>(value));
    return out;
}

// Low byte first: 0x20AC becomes AC 20. Taking code units and not text lets the tests write lone
// surrogates, which no valid string could supply.
PropertyBytes u16le(std::initializer_list<char16_t> units) {
    PropertyBytes out;
    for (const auto unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

// The value of a read that should succeed.
template <class T>
T got(std::expected<T, Error> result) {
    // The default value returned on refusal may equal what a test expects, such as an empty
    // optional. The failure recorded here still makes the test fail, and shows the error.
    if (!result) {
        ADD_FAILURE() << "refused: " << result.error();
        return T{};
    }
    return std::move(*result);
}

TEST(Fields, BooleanIsMatchedWithoutItsValueBit) {
    const auto object = stored({}, {testing::flag(0x10, true), testing::flag(0x11, false)});
    auto fields = fields_of(*object);
    // Asked without bit 31, found whatever the stored value.
    EXPECT_EQ(got(fields.boolean(prid(type::BOOL, 0x10))), std::optional<bool>(true));
    // Here the question carries the top bit while the stored flag is false. The answer is still
    // false, so the bit in the requested identifier has no say in the result.
    EXPECT_EQ(got(fields.boolean(prid(type::BOOL, 0x11, true))), std::optional<bool>(false));
    // A flag that is not there gives an empty optional, which keeps it apart from a stored false.
    EXPECT_EQ(got(fields.boolean(prid(type::BOOL, 0x12))), std::optional<bool>());
}

TEST(Fields, ReadingConsumesTheProperty) {
    const auto object = stored({}, {testing::u32_prop(0x20, 7)});
    auto fields = fields_of(*object);
    const auto id = prid(type::FOUR_BYTES, 0x20);
    EXPECT_EQ(got(fields.u32(id)), std::optional<std::uint32_t>(7));
    // The second read finds no property and reports absence, not an error. Code that needs a value
    // twice has to keep the first result.
    EXPECT_EQ(got(fields.u32(id)), std::optional<std::uint32_t>());
}

TEST(Fields, RefusedPropertyIsGoneToo) {
    const auto object = stored({}, {sized(type::TWO_BYTES, 0x20, {1, 2})});
    auto fields = fields_of(*object);
    const auto id = prid(type::TWO_BYTES, 0x20);
    // The two-byte property is there but does not fit a u32. The refusal has already removed it,
    // so the `take` that follows comes back empty instead of offering it for a second attempt.
    EXPECT_FALSE(fields.u32(id).has_value());
    EXPECT_FALSE(fields.take(id).has_value());
    // A flag read as a flag refuses a value; the property is gone all the same.
    auto flagged = fields_of(*object);
    EXPECT_FALSE(flagged.boolean(id).has_value());
    EXPECT_FALSE(flagged.take(id).has_value());
}

// Reads one property of a one-property set and reports the refusal, or nothing.
struct Refusal {
    const char* name;
    Prop stored;
    // Receives the identifier the property was stored under, so that a case can call whichever
    // accessor it tests without building the identifier again.
    std::function<std::optional<Error>(Fields&, std::uint32_t)> read;
    Kind refused;
    // The compact IDs the property takes from its stream.
    testing::Streams streams = {};
};

// Brings accessors with different result types down to one type for the table. Success becomes
// nullopt, so an accessor that wrongly accepts its input is caught by the assert in the loop.
template <class T>
[[nodiscard]] std::optional<Error> error_of(const std::expected<T, Error>& result) {
    if (result) return std::nullopt;
    return result.error();
}

TEST(Fields, AccessorsRefuseFormsThatDoNotFit) {
    // Rows pair an accessor with a stored form it must turn down. In the scaling row the largest
    // float is itself finite, but times 36 it overflows to infinity, so the check has to follow
    // the multiplication. A zero-length blob is refused as a wrong length, while a flag, which
    // carries no bytes at all, is refused for having none. Rows that need IDs supply them in the
    // order objects, spaces, contexts.
    const Refusal cases[] = {
        {"u32 of 2 bytes", sized(type::TWO_BYTES, 1, {1, 2}),
         [](Fields& f, std::uint32_t id) { return error_of(f.u32(id)); },
         ModelKind::DocumentScalarHasAnInvalidLength},
        {"u32 of no data", testing::flag(1, true),
         [](Fields& f, std::uint32_t id) { return error_of(f.u32(id)); },
         ModelKind::DocumentPropertyRequiresBytes},
        {"u8 of 2 bytes", sized(type::TWO_BYTES, 1, {1, 2}),
         [](Fields& f, std::uint32_t id) { return error_of(f.u8(id)); },
         ModelKind::DocumentScalarHasAnInvalidLength},
        {"u16 of 4 bytes", testing::u32_prop(1, 1),
         [](Fields& f, std::uint32_t id) { return error_of(f.u16(id)); },
         ModelKind::DocumentScalarHasAnInvalidLength},
        {"u16 of empty bytes", testing::blob_prop(1, {}),
         [](Fields& f, std::uint32_t id) { return error_of(f.u16(id)); },
         ModelKind::DocumentScalarHasAnInvalidLength},
        {"boolean of bytes", testing::u32_prop(1, 1),
         [](Fields& f, std::uint32_t id) { return error_of(f.boolean(id)); },
         ModelKind::DocumentFlagRequiresABoolean},
        {"boolean of references", testing::reference_array(type::OBJECT_IDS, 0),
         [](Fields& f, std::uint32_t id) { return error_of(f.boolean(id)); },
         ModelKind::DocumentFlagRequiresABoolean},
        {"scaled maximum overflows",
         sized(type::FOUR_BYTES, 1, float_bytes(std::numeric_limits<float>::max())),
         [](Fields& f, std::uint32_t id) { return error_of(f.real(id, 36.0f)); },
         ModelKind::NonFiniteDocumentMeasurement},
        {"stored NaN",
         sized(type::FOUR_BYTES, 1, float_bytes(std::numeric_limits<float>::quiet_NaN())),
         [](Fields& f, std::uint32_t id) { return error_of(f.real(id, 1.0f)); },
         ModelKind::NonFiniteDocumentMeasurement},
        {"float of 8 bytes", sized(type::EIGHT_BYTES, 1, PropertyBytes(8, 0)),
         [](Fields& f, std::uint32_t id) { return error_of(f.real(id, 1.0f)); },
         ModelKind::DocumentScalarHasAnInvalidLength},
        {"fixed 16 of 8 bytes", sized(type::EIGHT_BYTES, 1, PropertyBytes(8, 0)),
         [](Fields& f, std::uint32_t id) { return error_of(f.fixed<16>(id)); },
         ModelKind::DocumentScalarHasAnInvalidLength},
        {"bytes of a set", testing::nested(1, std::vector<Prop>{}),
         [](Fields& f, std::uint32_t id) { return error_of(f.bytes(id)); },
         ModelKind::DocumentPropertyRequiresBytes},
        {"text of no data", testing::flag(1, false),
         [](Fields& f, std::uint32_t id) { return error_of(f.text(id)); },
         ModelKind::DocumentPropertyRequiresBytes},
        {"text of odd length", testing::blob_prop(1, PropertyBytes{'a', 0, 'b'}),
         [](Fields& f, std::uint32_t id) { return error_of(f.text(id)); },
         ModelKind::OddUtf16DocumentStringLength},
        {"guids of 20 bytes", testing::blob_prop(1, PropertyBytes(20, 0)),
         [](Fields& f, std::uint32_t id) { return error_of(f.guids(id)); },
         ModelKind::MediaIdentifiersHaveAnInvalidLength},
        {"guids of no data", testing::flag(1, false),
         [](Fields& f, std::uint32_t id) { return error_of(f.guids(id)); },
         ModelKind::DocumentPropertyRequiresBytes},
        {"object refs asked of spaces",
         testing::reference_array(type::SPACE_IDS, 1),
         [](Fields& f, std::uint32_t id) { return error_of(f.refs(id, ReferenceStream::Objects)); },
         ModelKind::DocumentReferenceUsesTheWrongStream,
         {{}, {{compact_id(0, 0)}}, std::nullopt}},
        {"context refs asked of objects",
         testing::reference_array(type::OBJECT_IDS, 1),
         [](Fields& f, std::uint32_t id) {
             return error_of(f.refs(id, ReferenceStream::Contexts));
         },
         ModelKind::DocumentReferenceUsesTheWrongStream,
         {{compact_id(0, 0)}, std::nullopt, std::nullopt}},
        {"refs of bytes", testing::u32_prop(1, 0),
         [](Fields& f, std::uint32_t id) { return error_of(f.refs(id, ReferenceStream::Objects)); },
         ModelKind::DocumentReferenceUsesTheWrongStream},
        {"one of two entries",
         testing::reference_array(type::OBJECT_IDS, 2),
         [](Fields& f, std::uint32_t id) { return error_of(f.one(id)); },
         ModelKind::DocumentScalarHasMultipleReferences,
         {{compact_id(0, 0), compact_id(1, 0)}, std::nullopt, std::nullopt}},
        {"one of a space",
         testing::reference(type::SPACE_ID),
         [](Fields& f, std::uint32_t id) { return error_of(f.one(id)); },
         ModelKind::DocumentReferenceUsesTheWrongStream,
         {{}, {{compact_id(0, 0)}}, std::nullopt}},
        {"one of a missing global ID",
         testing::reference(type::OBJECT_ID),
         [](Fields& f, std::uint32_t id) { return error_of(f.one(id)); },
         FormatKind::MissingGlobalId,
         {{compact_id(9, 0)}, std::nullopt, std::nullopt}},
        // An ID that resolves nowhere is the fault, before there being two.
        {"one of two entries, one missing",
         testing::reference_array(type::OBJECT_IDS, 2),
         [](Fields& f, std::uint32_t id) { return error_of(f.one(id)); },
         FormatKind::MissingGlobalId,
         {{compact_id(9, 0), compact_id(0, 0)}, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Each row gets its own object and Fields, since the read removes the property. It is
        // asked for under its stored identifier, so a refusal comes from its form; a property that
        // was not found would give no error.
        const auto object = stored(c.streams, {c.stored});
        auto fields = fields_of(*object);
        const auto refused = c.read(fields, c.stored.id);
        ASSERT_TRUE(refused.has_value()) << c.name;
        // The whole error is compared, with offset 0, even for the ID that does not resolve: in
        // those rows it is the first in its list.
        EXPECT_EQ(*refused, (Error{c.refused, 0})) << c.name;
    }
}

TEST(Fields, AccessorsConvertWhatTheyAccept) {
    // The three streams are used up in step with the properties: the single object reference takes
    // compact ID (1, 3), the space array takes two, the context array one and the empty object
    // array none. Changing a count below means changing the matching stream.
    const auto object =
        stored({{compact_id(1, 3)}, {{compact_id(5, 1), compact_id(0, 2)}}, {{compact_id(0, 0)}}},
               {
                   sized(type::ONE_BYTE, 1, {0xFE}),
                   sized(type::TWO_BYTES, 2, {0x34, 0x12}),
                   testing::u32_prop(3, 0x89ABCDEF),
                   sized(type::FOUR_BYTES, 4, float_bytes(0.5f)),
                   sized(type::EIGHT_BYTES, 5, {1, 2, 3, 4, 5, 6, 7, 8}),
                   testing::blob_prop(6, {}),
                   testing::blob_prop(7, u16le({'h', 0xE9, 0xD83D, 0xDE00, 0})),
                   testing::blob_prop(8, {}),
                   testing::reference(type::OBJECT_ID),
                   testing::reference_array(type::SPACE_IDS, 2),
                   testing::reference_array(type::CONTEXT_IDS, 1),
                   testing::reference_array(type::OBJECT_IDS, 0),
               });
    auto fields = fields_of(*object);
    // Integers are stored low byte first, so the bytes 34 12 read as 0x1234. The real is
    // multiplied by the factor passed in: 0.5 times 36 gives 18.
    EXPECT_EQ(got(fields.u8(prid(type::ONE_BYTE, 1))), std::optional<std::uint8_t>(0xFE));
    EXPECT_EQ(got(fields.u16(prid(type::TWO_BYTES, 2))), std::optional<std::uint16_t>(0x1234));
    EXPECT_EQ(got(fields.u32(prid(type::FOUR_BYTES, 3))), std::optional<std::uint32_t>(0x89ABCDEF));
    EXPECT_EQ(got(fields.real(prid(type::FOUR_BYTES, 4), 36.0f)), std::optional<float>(18.0f));
    const auto stamp = fields.fixed<8>(prid(type::EIGHT_BYTES, 5));
    ASSERT_TRUE(stamp.has_value() && stamp->has_value());
    EXPECT_EQ(**stamp, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Empty bytes are a value, not an absence.
    const auto empty = fields.bytes(prid(type::LENGTH_PREFIXED, 6));
    ASSERT_TRUE(empty.has_value() && empty->has_value());
    EXPECT_TRUE((*empty)->empty());
    // Covers one, two and four byte UTF-8 forms in one string: h, then 0xE9 as C3 A9, then the
    // surrogate pair D83D DE00 as F0 9F 98 80. The closing zero is dropped.
    EXPECT_EQ(got(fields.text(prid(type::LENGTH_PREFIXED, 7))),
              std::optional<std::string>("h\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_EQ(got(fields.guids(prid(type::LENGTH_PREFIXED, 8))), std::vector<Guid>{});
    // The compact ID's index picks the GUID and its number is kept: index 1 leads to
    // guid_of(0x20), with number 3.
    EXPECT_EQ(got(fields.one(prid(type::OBJECT_ID))),
              std::optional<ExGuid>(ExGuid{guid_of(0x20), 3}));
    EXPECT_EQ(got(fields.refs(prid(type::SPACE_IDS), ReferenceStream::Spaces)),
              (std::vector<ExGuid>{{guid_of(0x50), 1}, {guid_of(0x10), 2}}));
    EXPECT_EQ(got(fields.refs(prid(type::CONTEXT_IDS), ReferenceStream::Contexts)),
              (std::vector<ExGuid>{{guid_of(0x10), 0}}));
    // An array with no entries reads as absence when one reference is asked for, not as an error.
    EXPECT_EQ(got(fields.one(prid(type::OBJECT_IDS))), std::optional<ExGuid>());
    // Absent properties are no error.
    EXPECT_EQ(got(fields.refs(prid(type::OBJECT_IDS, 99), ReferenceStream::Objects)),
              std::vector<ExGuid>{});
    EXPECT_EQ(got(fields.guids(prid(type::LENGTH_PREFIXED, 99))), std::vector<Guid>{});
    EXPECT_EQ(got(fields.fixed<16>(prid(type::LENGTH_PREFIXED, 99))),
              (std::optional<std::array<std::uint8_t, 16>>{}));
    // The twelve reads of stored properties have emptied the set, the zero-length ones included.
    // Asking for identifiers that were not stored does not change the count.
    EXPECT_EQ(fields.unread(), 0u);
}

TEST(Fields, GuidsAreTakenSixteenBytesEach) {
    const Guid first = guid_of(1);
    const Guid second = guid_of(0x40);
    PropertyBytes data(first.begin(), first.end());
    data.insert(data.end(), second.begin(), second.end());
    const auto object = stored({}, {testing::blob_prop(1, data)});
    auto fields = fields_of(*object);
    // The expected GUIDs are made afresh from their seeds, 32 bytes giving two in stored order.
    // The second seed is far from the end of the first run, so a cut at the wrong byte shows.
    EXPECT_EQ(got(fields.guids(prid(type::LENGTH_PREFIXED, 1))),
              (std::vector<Guid>{guid_of(1), guid_of(0x40)}));
}

TEST(Fields, CreateRefusesWhatIsNotOnePropertySetPerIdentifier) {
    const PropertyBytes bytes = {1, 2, 3};
    // File and encrypted objects hold bytes but no property set. They are refused by the kind of
    // their data, before the bytes could be parsed.
    objects::Object file{objects::File{bytes, bytes}, nullptr, 0x00080001, 1};
    EXPECT_EQ(Fields::create(file).error(), (Error{ModelKind::ExpectedDocumentProperties, 0}));
    objects::Object encrypted{objects::Encrypted{bytes}, nullptr, 0x00060007, 1};
    EXPECT_EQ(Fields::create(encrypted).error(), (Error{ModelKind::ExpectedDocumentProperties, 0}));

    // The parser's own refusal passes unchanged.
    objects::Object garbage{objects::Properties{bytes}, nullptr, 0x00060007, 1};
    // The expected error is taken from the parser itself, so this test does not depend on which
    // fault it finds first. The assert makes sure there is an error to compare.
    const auto parsed = properties::PropertySets::parse(bytes);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(Fields::create(garbage).error(), parsed.error());

    // The Boolean bit does not make two properties distinct.
    const auto repeated = stored({}, {testing::flag(1, true), testing::flag(1, false)});
    EXPECT_EQ(Fields::create(repeated->object).error(),
              (Error{ModelKind::RepeatedDocumentProperty, 0}));
    // The repeat sits one level down, in a nested set, while the top set is fine. The check
    // therefore has to go through the inner sets as well.
    const std::vector<Prop> inner = {testing::u32_prop(2, 0), testing::u32_prop(2, 1)};
    const auto repeated_inside = stored({}, {testing::nested(1, inner)});
    EXPECT_EQ(Fields::create(repeated_inside->object).error(),
              (Error{ModelKind::RepeatedDocumentProperty, 0}));

    // One identifier in different sets is fine.
    const std::vector<Prop> once = {testing::u32_prop(2, 1)};
    // Identifier 2 occurs once in the top set, once in both sets of the array and once in the
    // nested set. Uniqueness is required within a set, not across the object.
    const auto spread = stored({}, {testing::u32_prop(2, 0), testing::set_array(3, {once, once}),
                                    testing::nested(4, once)});
    const auto fields = Fields::create(spread->object);
    ASSERT_TRUE(fields.has_value()) << fields.error();
    // Sets are counted over the whole object: the top set, two from the array and one nested make
    // four.
    EXPECT_EQ(fields->set_count(), 4u);
}

TEST(Fields, RemainderKeepsWhatWasNotReadInStoredOrder) {
    const std::vector<Prop> first_tag = {testing::u32_prop(0x40, 1), testing::flag(0x41, true)};
    const std::vector<Prop> second_tag = {testing::u32_prop(0x40, 2), testing::u32_prop(0x42, 3)};
    const PropertyBytes data = {9, 8, 7};
    // Mixes all the value forms in one object. The order of this list matters, because the
    // expected remainder below must follow it with the properties that were read left out.
    const auto object =
        stored({{compact_id(0, 1), compact_id(1, 2)}, {{compact_id(5, 0)}}, {{compact_id(1, 7)}}},
               {
                   testing::u32_prop(0x30, 4),
                   testing::flag(0x31, true),
                   testing::reference_array(type::OBJECT_IDS, 2),
                   testing::set_array(0x32, {first_tag, second_tag}),
                   testing::blob_prop(0x33, data),
                   testing::reference(type::SPACE_ID),
                   testing::reference(type::CONTEXT_ID),
                   testing::flag(0x34, false),
               });
    auto fields = fields_of(*object);
    // The sets lie in one flat list: 0 is the top set, 1 and 2 are the entries of the array.
    // `take_set` and `put_set` use these numbers.
    ASSERT_EQ(fields.set_count(), 3u);
    // The first and the last property of the top set are read, so the remainder has to close up at
    // both ends without changing the order between them.
    ASSERT_TRUE(fields.u32(prid(type::FOUR_BYTES, 0x30)).has_value());
    ASSERT_TRUE(fields.boolean(prid(type::BOOL, 0x34)).has_value());

    // The first nested set is read and put back; the second stays out.
    auto tag = fields.take_set(1);
    // Reads one of the two properties of set 1. When the set is put back, its unread flag has to
    // turn up in the remainder.
    EXPECT_EQ(got(tag.u32(prid(type::FOUR_BYTES, 0x40))), std::optional<std::uint32_t>(1));
    fields.put_set(1, std::move(tag));
    auto kept_out = fields.take_set(2);

    auto rest = std::move(fields).remainder();
    ASSERT_TRUE(rest.has_value()) << rest.error();
    // Flags carry no value of their own; the true one at 0x31 is told by the top bit of its
    // identifier. The array stays as the range from 1 up to but not including 3. Set 2 was kept
    // out, yet it leaves an empty entry in its place, so the numbers in the range still point to
    // the right sets.
    const Remainder expected = {
        {
            {prid(type::BOOL, 0x31, true), Field::Flag{}},
            {prid(type::OBJECT_IDS), Field::Objects{{{guid_of(0x10), 1}, {guid_of(0x20), 2}}}},
            {prid(type::SET_ARRAY, 0x32), Field::Sets{1, 3}},
            {prid(type::LENGTH_PREFIXED, 0x33), Field::Bytes{data}},
            {prid(type::SPACE_ID), Field::Spaces{{{guid_of(0x50), 0}}}},
            {prid(type::CONTEXT_ID), Field::Contexts{{{guid_of(0x20), 7}}}},
        },
        {{prid(type::BOOL, 0x41, true), Field::Flag{}}},
        {},
    };
    EXPECT_EQ(*rest, expected);
    // Bytes stay views of the stored data.
    const auto* view = std::get_if<Field::Bytes>(&(*rest)[0][3].value);
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->bytes.data(), object->blob.data());
    EXPECT_LT(view->bytes.data(), object->blob.data() + object->blob.size());

    // The set that was kept out hands back its own remainder: a list of one set with both
    // properties, since neither was read.
    auto inner = std::move(kept_out).remainder();
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->size(), 1u);
    EXPECT_EQ(inner->front().size(), 2u);
}

// The id lies in what the value leaves of its last bytes: no write of the value reaches it.
TEST(Fields, AFieldsValueIsWrittenWithoutItsId) {
    // The size limit holds only while the identifier fits beside the value without adding to the
    // size, which is also why a write of the value could reach it.
    EXPECT_LE(sizeof(Field), 24u);
    const std::vector<std::uint8_t> stored(40, 0xAB);
    const ExGuid id{Guid{1, 2}, 3};
    using Write = void (*)(Field&, std::span<const std::uint8_t>, const ExGuid&);
    // Covers the ways a value can be replaced: assigning one alternative, building one in place,
    // and copying a complete variant. They may write different numbers of bytes, so one of them
    // passing says nothing about the others.
    const std::pair<std::string_view, Write> writes[] = {
        {"flag", [](Field& f, auto, const ExGuid&) { f.value = Field::Flag{}; }},
        {"bytes", [](Field& f, auto bytes, const ExGuid&) { f.value = Field::Bytes{bytes}; }},
        {"objects",
         [](Field& f, auto, const ExGuid& one) { f.value = Field::Objects{{one, one}}; }},
        {"sets", [](Field& f, auto, const ExGuid&) { f.value = Field::Sets{~std::size_t{0}, 7}; }},
        {"emplace", [](Field& f, auto, const ExGuid&) { f.value.emplace<Field::Contexts>(); }},
        {"a whole value",
         [](Field& f, auto bytes, const ExGuid&) {
             const Field::Value other = Field::Bytes{bytes};
             f.value = other;
         }},
    };
    for (const auto& [name, write] : writes) {
        // Starts from a value that owns nothing, one that owns a list and one that is a view.
        // Replacing them takes different paths, as the list has to be released first. The loop
        // variable is a copy, so it may be moved from.
        for (Field::Value before : {Field::Value{Field::Flag{}}, Field::Value{Field::Objects{{id}}},
                                    Field::Value{Field::Bytes{stored}}}) {
            SCOPED_TRACE(name);
            Field field{0xFFFFFFFFu, std::move(before)};
            write(field, stored, id);
            EXPECT_EQ(field.id, 0xFFFFFFFFu);
            // A second write with another identifier. Against all ones a stray zero byte would
            // show, and against this mixed pattern stray ones would too. By now the value already
            // holds the form being written, so assignment to the same alternative is tested along
            // with the change of alternative.
            field.id = 0x1C001C22;
            write(field, stored, id);
            EXPECT_EQ(field.id, 0x1C001C22u);
        }
    }
}

TEST(Fields, RemainderFailsOnAnUnresolvedReference) {
    const auto object = stored({{compact_id(0, 0), compact_id(7, 0)}, std::nullopt, std::nullopt},
                               {testing::reference_array(type::OBJECT_IDS, 2)});
    // The first ID resolves and takes four bytes, so the missing one is reported at offset 4. One
    // unresolved reference fails the complete remainder; no partial result is returned.
    EXPECT_EQ(fields_of(*object).remainder().error(), (Error{FormatKind::MissingGlobalId, 4}));
}

TEST(Unicode, DecodesUtf16WithOneTerminatorAtMost) {
    // A case expects either the decoded text or the error, so that accepted and refused inputs
    // share one loop.
    struct Case {
        const char* name;
        PropertyBytes bytes;
        std::expected<std::string, Error> decoded;
    };
    const auto invalid = std::unexpected(Error{ModelKind::InvalidUtf16DocumentString, 0});
    // Only one zero at the end counts as a terminator, and zeros elsewhere are content, so the
    // expected strings with zeros are given an explicit length. For the pair D834 DD1E, 0x34
    // shifted left by ten plus 0x11E plus 0x10000 gives U+1D11E, written as four bytes. A high
    // surrogate followed by something other than a low one is refused, as is a low one on its own.
    const Case cases[] = {
        {"empty", {}, ""},
        {"terminator alone", u16le({0}), ""},
        {"one terminator dropped", u16le({'a', 'b', 0}), "ab"},
        {"second zero kept", u16le({'a', 'b', 0, 0}), std::string("ab\0", 3)},
        {"inner zero kept", u16le({'a', 0, 'b'}), std::string("a\0b", 3)},
        {"two-byte and three-byte forms", u16le({0xE9, 0x20AC}), "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate pair", u16le({0xD834, 0xDD1E}), "\xF0\x9D\x84\x9E"},
        {"odd length", PropertyBytes{'a', 0, 'b'},
         std::unexpected(Error{ModelKind::OddUtf16DocumentStringLength, 0})},
        {"lone high surrogate", u16le({'a', 0xD800}), invalid},
        {"high surrogate before terminator", u16le({0xD800, 0}), invalid},
        {"high surrogate before a letter", u16le({0xD800, 'a'}), invalid},
        {"lone low surrogate", u16le({0xDC00, 'a'}), invalid},
        {"two high surrogates", u16le({0xD800, 0xD800, 0xDC00}), invalid},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode(c.bytes), c.decoded) << c.name;
}

// The decoder counts bytes from 0x80 up a word at a time, the last word overlapping the one before:
// a byte counted twice or not at all gives a string of the wrong size or content.
TEST(Latin1, EveryByteFromHighUpTakesTwoBytesWhereverItLies) {
    // A plain decoder, one byte at a time, to hold the fast one against. For 0xE9 the top two bits
    // give C0 | 3 = C3 and the low six give 80 | 29 = A9.
    const auto expected = [](const PropertyBytes& bytes) {
        std::string out;
        for (const std::uint8_t b : bytes) {
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
            } else {
                out.push_back(static_cast<char>(0xC0 | b >> 6));
                out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
        }
        return out;
    };
    // Lengths 0 to 20 include inputs shorter than a word, exact multiples at 8 and 16, and lengths
    // in between where the last word overlaps.
    for (std::size_t length = 0; length <= 20; ++length) {
        PropertyBytes plain(length);
        // Letters from 'a' to at most 't', all below 0x80 and all different, so a byte left out or
        // moved changes the result.
        for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>('a' + i);
        EXPECT_EQ(latin1(plain), expected(plain)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            PropertyBytes high = plain;
            // The largest position is 19, giving 0x80 + 95 = 0xDF, so the value stays in one byte
            // and in the high half for each position.
            high[at] = static_cast<std::uint8_t>(0x80 + at * 5);
            EXPECT_EQ(latin1(high), expected(high)) << length << " at " << at;
            // And a second one in the last eight bytes.
            high[length - 1] = 0xFF;
            // When `at` is already the last position, 0xFF replaces the first high byte and the
            // string holds one; otherwise it holds two, possibly in words that overlap.
            EXPECT_EQ(latin1(high), expected(high)) << length << " at " << at << " and last";
        }
    }
}

TEST(Measurements, CountedHalfInchesBecomePoints) {
    // Lays out a count byte, zeros up to `pad` bytes, then the floats 1.0, 2.0 and so on. `pad`
    // must be at least 1, or there would be no byte for the count. The count and the number of
    // floats are separate arguments.
    const auto widths = [](std::uint8_t count, std::size_t floats, std::size_t pad) {
        PropertyBytes out(pad, 0);
        out[0] = count;
        for (std::size_t i = 0; i < floats; ++i) {
            const auto value = float_bytes(static_cast<float>(i + 1));
            out.insert(out.end(), value.begin(), value.end());
        }
        return out;
    };
    const auto bad_length =
        std::unexpected(Error{ModelKind::DocumentMeasurementArrayHasAnInvalidLength, 0});
    struct Case {
        const char* name;
        std::optional<PropertyBytes> bytes;
        // Where the floats begin. The count is read from byte 0 in both layouts used here, 1 and
        // 4.
        std::size_t start;
        std::expected<std::vector<float>, Error> result;
        FirstEntry first = FirstEntry::Measured;
    };
    // Half the largest float is finite as stored; it goes out of range when multiplied by 36.
    PropertyBytes infinite = {1};
    const auto huge = float_bytes(std::numeric_limits<float>::max() / 2);
    infinite.insert(infinite.end(), huge.begin(), huge.end());
    // Indent arrays: count 2 from byte 4, with `first` as entry 0 and 1.0 or `second` as entry 1.
    const auto indents = [](std::span<const std::uint8_t> first,
                            std::span<const std::uint8_t> second) {
        PropertyBytes out{2, 0, 0, 0};
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), second.begin(), second.end());
        return out;
    };
    // All bits set is a NaN whichever way round the bytes are read.
    const PropertyBytes nan_pattern{0xFF, 0xFF, 0xFF, 0xFF};
    const auto one = float_bytes(1.0f);
    // Finite as stored, but times 36 it is 3.6e37 times ten, above the largest float of about
    // 3.4e38.
    const auto large = float_bytes(1e37f);
    const auto non_finite = std::unexpected(Error{ModelKind::NonFiniteDocumentMeasurement, 0});
    // The two rows with eight and ten bytes are filled with 2, so their count byte says 2 while
    // the length is off by one. An unused first entry becomes 0.0 if it cannot be measured but is
    // converted as usual if it can: 1.0 still gives 36. The allowance ends with that entry; a NaN
    // in the second one is refused.
    const Case cases[] = {
        {"absent", std::nullopt, 1, std::vector<float>{}},
        {"count 2 from byte 1", widths(2, 2, 1), 1, std::vector<float>{36.0f, 72.0f}},
        // Count 2 from byte 1 needs exactly 9 bytes.
        {"one byte short", PropertyBytes(8, 2), 1, bad_length},
        {"one byte over", PropertyBytes(10, 2), 1, bad_length},
        {"count 1 from byte 4", widths(1, 1, 4), 4, std::vector<float>{36.0f}},
        {"count 0 from byte 4", widths(0, 0, 4), 4, std::vector<float>{}},
        {"shorter than the start", PropertyBytes{0}, 4, bad_length},
        {"empty", PropertyBytes{}, 1, bad_length},
        {"overflows when scaled", infinite, 1, non_finite},
        {"unused first entry, NaN pattern", indents(nan_pattern, one), 4,
         std::vector<float>{0.0f, 36.0f}, FirstEntry::Unused},
        {"unused first entry, overflows when scaled", indents(large, one), 4,
         std::vector<float>{0.0f, 36.0f}, FirstEntry::Unused},
        {"unused first entry, finite", indents(one, one), 4, std::vector<float>{36.0f, 36.0f},
         FirstEntry::Unused},
        {"unused first entry, NaN in the second", indents(one, nan_pattern), 4, non_finite,
         FirstEntry::Unused},
        {"measured first entry, NaN pattern", indents(nan_pattern, one), 4, non_finite},
    };
    for (const auto& c : cases) {
        std::optional<std::span<const std::uint8_t>> view;
        // The span points into the case's own bytes, which outlive the call. A missing array stays
        // nullopt and gives an empty list, whereas an array of zero bytes is an error.
        if (c.bytes) view = *c.bytes;
        EXPECT_EQ(measurements(view, c.start, c.first), c.result) << c.name;
    }
}

TEST(References, ResolveInOrderAndReportTheFailingOffset) {
    // Packs compact IDs at four bytes each and adds `extra` zero bytes, which make a length that
    // is no multiple of four.
    const auto ids = [](std::initializer_list<std::uint32_t> compact, std::size_t extra) {
        PropertyBytes out;
        for (const auto id : compact) testing::append_u32(out, id);
        out.insert(out.end(), extra, 0);
        return out;
    };
    struct Case {
        const char* name;
        PropertyBytes data;
        std::expected<std::vector<ExGuid>, Error> result;
    };
    // The two rows with two spare bytes fix the order of the checks. With a good ID in front, the
    // spare bytes are reported as truncated at offset 4; with a missing ID in front, that one is
    // reported at offset 0. IDs are thus resolved in turn, and the length is not tested up front.
    const Case cases[] = {
        {"empty", {}, std::vector<ExGuid>{}},
        {"numbers kept", ids({compact_id(5, 0xFF), compact_id(0, 1)}, 0),
         std::vector<ExGuid>{{guid_of(0x50), 0xFF}, {guid_of(0x10), 1}}},
        {"leftover after a resolved ID", ids({compact_id(1, 0)}, 2),
         std::unexpected(Error{FormatKind::Truncated, 4})},
        {"missing first ID", ids({compact_id(2, 0)}, 2),
         std::unexpected(Error{FormatKind::MissingGlobalId, 0})},
        {"missing second ID", ids({compact_id(1, 0), compact_id(3, 0)}, 0),
         std::unexpected(Error{FormatKind::MissingGlobalId, 4})},
        {"three stray bytes", ids({}, 3), std::unexpected(Error{FormatKind::Truncated, 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(references(c.data, &TABLE), c.result) << c.name;
    // Without a table even index 0, which TABLE has, counts as missing. A null table is an
    // ordinary refusal and not a crash.
    EXPECT_EQ(references(ids({compact_id(0, 0)}, 0), nullptr).error(),
              (Error{FormatKind::MissingGlobalId, 0}));
}

// Whether a leftover field is the parsed property, converted without loss.
bool same_property(const properties::Property& parsed, const Field& field) {
    // Compared whole, top bit included. That matters for flags, whose value lives in this bit and
    // is not compared again below.
    if (parsed.id != field.id) return false;
    if (std::holds_alternative<properties::NoValue>(parsed.value)) {
        return std::holds_alternative<Field::Flag>(field.value);
    }
    if (const auto* bytes = std::get_if<properties::ByteValue>(&parsed.value)) {
        const auto* view = std::get_if<Field::Bytes>(&field.value);
        // Compares address and length, not content: the field has to view the very bytes the
        // parser saw, so a copy would fail.
        return view != nullptr && view->bytes.data() == bytes->bytes.data() &&
               view->bytes.size() == bytes->bytes.size();
    }
    if (const auto* range = std::get_if<properties::SetRange>(&parsed.value)) {
        // First and last must both carry over unchanged, since set numbers in the remainder are
        // the parser's own.
        return field.value == Field::Value{Field::Sets{range->first, range->last}};
    }
    // References are what is left after the three forms above; std::get throws if that stops being
    // true. The stream decides which field type to expect, and the number of IDs is compared with
    // it.
    const auto& refs = std::get<properties::References>(parsed.value);
    const std::size_t count = refs.count();
    switch (refs.stream) {
        case ReferenceStream::Objects: {
            const auto* ids = std::get_if<Field::Objects>(&field.value);
            return ids != nullptr && ids->ids.size() == count;
        }
        case ReferenceStream::Spaces: {
            const auto* ids = std::get_if<Field::Spaces>(&field.value);
            return ids != nullptr && ids->ids.size() == count;
        }
        case ReferenceStream::Contexts: {
            const auto* ids = std::get_if<Field::Contexts>(&field.value);
            return ids != nullptr && ids->ids.size() == count;
        }
    }
    // Reached when the stream is none of the three, which then counts as a mismatch.
    return false;
}

// Every object of every current revision of the real files reads through Fields, and with nothing
// read every property comes back.
TEST(Fields, RealObjectsHandBackEveryPropertyUnread) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t objects_read = 0;
    std::size_t files_read = 0;
    for (const auto& path : testing::store_files()) {
        const auto bytes = base::testing::read_file(path);
        auto store = store::Store::parse(store::make_image(bytes));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << path << ": " << index.error();
        // Remembered so that a file counts as read only if it added at least one object with
        // properties.
        const std::size_t before = objects_read;
        for (const auto& [space_id, space] : index->spaces()) {
            // A file never given a revision holds its root space alone, empty.
            if (space.revisions.empty()) continue;
            // Looks at the active revision of each space, then resolves it to the full list of its
            // objects.
            auto current = index->active(space_id);
            ASSERT_TRUE(current.has_value()) << path << " " << space_id;
            auto resolved = index->resolve(space_id, *current);
            ASSERT_TRUE(resolved.has_value()) << path << ": " << resolved.error();
            for (const auto& [object_id, object] : resolved->objects) {
                auto fields = Fields::create(object);
                const auto* properties = std::get_if<objects::Properties>(&object.data);
                // Real files also hold objects of other kinds. For these the refusal itself is the
                // expected result, and they are left out of the count.
                if (properties == nullptr) {
                    EXPECT_EQ(fields.error(), (Error{ModelKind::ExpectedDocumentProperties, 0}));
                    continue;
                }
                ASSERT_TRUE(fields.has_value())
                    << path << " " << object_id << ": " << fields.error();
                // Parses the same bytes a second time, apart from Fields, to have something to
                // compare with. Both results view one buffer, which is what lets `same_property`
                // compare addresses.
                const auto sets = properties::PropertySets::parse(properties->bytes);
                ASSERT_TRUE(sets.has_value());
                // Nothing has been read yet, so each set and property must come back in the place
                // the parser gave it.
                auto rest = std::move(*fields).remainder();
                ASSERT_TRUE(rest.has_value()) << path << " " << object_id << ": " << rest.error();
                // Asserted, not merely expected, because the loops below use one list's positions
                // to index the other.
                ASSERT_EQ(rest->size(), sets->sets.size()) << path << " " << object_id;
                for (std::size_t i = 0; i < rest->size(); ++i) {
                    ASSERT_EQ((*rest)[i].size(), sets->sets[i].size());
                    for (std::size_t j = 0; j < (*rest)[i].size(); ++j) {
                        EXPECT_TRUE(same_property(sets->sets[i][j], (*rest)[i][j]))
                            << path << " " << object_id << " set " << i << " property " << j;
                    }
                }
                ++objects_read;
            }
        }
        if (objects_read != before) ++files_read;
    }
    // file-data.one, no-file-data.one and the two tables of contents hold clear properties.
    EXPECT_GE(files_read, 4u);
}

}  // namespace
}  // namespace onestore::document
