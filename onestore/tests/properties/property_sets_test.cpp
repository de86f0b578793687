/*
 * Checks how property set blobs are read: the reference streams at the front, then a
 * count-prefixed top-level set whose PropertyIDs, values and nested sets follow. Small builders
 * assemble blobs word by word, so that each test can predict the byte offset of a result or an
 * error. Two readers are compared throughout: PropertySets::parse, which yields the sets, and
 * checked_streams, which yields only the streams and may decline a blob the full parse accepts.
 * Results are spans into the blob, so tests compare positions as well as contents, and the blob
 * must outlive them. The last tests run both readers over real files.
 */
#include "onestore/properties/property_sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::properties {
namespace {

using store::Error;
using store::Kind;
using store::FormatKind;
using testing::append_u32;
using testing::compact_id;
using testing::encode_set;
using testing::nested;
using testing::prid;
using testing::Prop;
using testing::property_blob;
using testing::PropertyBytes;
using testing::reference;
using testing::reference_array;
using testing::set_array;
using testing::Streams;

// Bit 31 of the object stream header. When set, no space stream follows and the top-level set
// starts right after the object IDs. It is refused in a space or context header.
constexpr std::uint32_t NO_SPACES = 0x80000000;
// Bit 30, which announces a context stream after the space stream. The object header and the space
// header must agree on it, and it cannot be combined with NO_SPACES.
constexpr std::uint32_t EXTENDED = 0x40000000;

// Nothing checks the words against each other, so a header can claim more IDs than follow it.
PropertyBytes words(std::initializer_list<std::uint32_t> values) {
    PropertyBytes out;
    for (const auto v : values) append_u32(out, v);
    return out;
}

// Parts are joined with no alignment or separator, so a part's offset is the sum of the sizes
// before it: words of one value and top(0) give 6 bytes, with the set at 4.
PropertyBytes concat(std::initializer_list<PropertyBytes> parts) {
    PropertyBytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A top-level set as raw bytes: count, then whatever follows.
PropertyBytes top(std::uint16_t count, PropertyBytes rest = {}) {
    PropertyBytes out;
    out.reserve(2 + rest.size());
    // Low byte first. The count is written as given and not compared with rest, which is how a
    // test builds a set that promises more PropertyIDs than it holds.
    out.push_back(static_cast<std::uint8_t>(count));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Only valid for a span that points into blob, since the pointers are subtracted. A value copied
// elsewhere would not give a meaningful offset, so the callers' checks also cover that results
// refer to the blob itself.
std::size_t offset_in(const PropertyBytes& blob, Bytes span) {
    return static_cast<std::size_t>(span.data() - blob.data());
}

// One malformed blob with the exact error it must give. The offset counts from the start of the
// blob.
struct Refusal {
    const char* name;
    PropertyBytes blob;
    Kind kind;
    std::uint64_t offset;
};

// Both readers must refuse every blob, but only the full parse has its error compared. The ASSERT
// guards the call to error(), which needs a failed result; when it fires it leaves this helper, so
// the cases after it are not run.
void expect_refusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
        const auto parsed = PropertySets::parse(c.blob);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        EXPECT_FALSE(checked_streams(c.blob).has_value()) << c.name;
        EXPECT_EQ(parsed.error(), (Error{c.kind, c.offset}))
            << c.name << ": got " << parsed.error();
    }
}

// ---------------------------------------------------------------------------------------------
// Reference streams

TEST(PropertySetStreams, RefusedHeaders) {
    // A truncated ID list is reported where its IDs begin, a bad or missing header where that
    // header begins. For "space IDs cut short" the space header at 4 asks for 3 IDs, or 12 bytes,
    // from offset 8, but only two IDs and the 2-byte set count remain, 10 bytes, so the error is
    // at 8.
    expect_refusals({
        {"three bytes", {0, 0, 0}, FormatKind::Truncated, 0},
        {"both flags on the object header", concat({words({NO_SPACES | EXTENDED}), top(0)}),
         FormatKind::InconsistentStreamFlags, 0},
        {"object IDs cut short", concat({words({NO_SPACES | 2, 1}), top(0)}), FormatKind::Truncated,
         4},
        {"space header missing", words({1, 7}), FormatKind::Truncated, 8},
        {"space header sets bit 30 alone", concat({words({0, EXTENDED}), top(0)}),
         FormatKind::InconsistentStreamFlags, 4},
        {"space header lacks bit 30 of the object header",
         concat({words({EXTENDED, 0, 0}), top(0)}), FormatKind::InconsistentStreamFlags, 4},
        {"space header says no spaces", concat({words({1, 7, NO_SPACES}), top(0)}),
         FormatKind::InconsistentStreamFlags, 8},
        {"space IDs cut short", concat({words({0, 3, 1, 2}), top(0)}), FormatKind::Truncated, 8},
        {"context header missing", words({EXTENDED, EXTENDED}), FormatKind::Truncated, 8},
        {"context header sets bit 30", concat({words({EXTENDED, EXTENDED, EXTENDED}), top(0)}),
         FormatKind::InconsistentStreamFlags, 8},
        {"context header sets bit 31", concat({words({EXTENDED, EXTENDED, NO_SPACES}), top(0)}),
         FormatKind::InconsistentStreamFlags, 8},
        {"context IDs cut short", concat({words({EXTENDED, EXTENDED, 2, 9}), top(0)}),
         FormatKind::Truncated, 12},
    });
}

// Offsets in the result are the cursor's own, so they include its starting offset, while the ID
// spans still point into the blob.
TEST(PropertySetStreams, ReadFromAnyCursorOffset) {
    const PropertyBytes blob =
        concat({words({EXTENDED | 1, 0x11, EXTENDED | 2, 0x21, 0x22, 1, 0x31}), top(0)});
    // Starting from 1000, the object header takes 4 bytes and its ID is at 1004. The space header
    // at 1008 puts two IDs at 1012, and the context header at 1020 puts one at 1024. Reading ends
    // at 1028, with the 2 bytes of the set count left.
    bytes::Cursor cursor(blob, 1000);
    const auto streams = reference_streams(cursor);
    ASSERT_TRUE(streams.has_value()) << streams.error();
    EXPECT_EQ(streams->objects.offset, 1004u);
    EXPECT_EQ(streams->objects.ids.size(), 4u);
    EXPECT_EQ(streams->spaces.offset, 1012u);
    EXPECT_EQ(streams->spaces.ids.size(), 8u);
    EXPECT_EQ(streams->contexts.offset, 1024u);
    EXPECT_EQ(streams->contexts.ids.size(), 4u);
    EXPECT_EQ(offset_in(blob, streams->contexts.ids), 24u);
    // Left on the top-level set.
    EXPECT_EQ(cursor.offset(), 1028u);
    EXPECT_EQ(cursor.remaining(), 2u);

    const PropertyBytes only_objects = concat({words({NO_SPACES | 1, 0x11}), top(0)});
    bytes::Cursor second(only_objects, 40);
    const auto absent = reference_streams(second);
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(absent->objects.offset, 44u);
    EXPECT_TRUE(absent->spaces.ids.empty());
    // A stream that is not in the blob has offset 0 and no IDs. The same 0 appears in
    // RefusedValues when a property asks for a reference from a stream that is absent.
    EXPECT_EQ(absent->spaces.offset, 0u);
    EXPECT_TRUE(absent->contexts.ids.empty());
    EXPECT_EQ(absent->contexts.offset, 0u);
    EXPECT_EQ(second.offset(), 48u);

    // Too short for even one header word, so the error carries the cursor's start, 77, and not 0.
    const PropertyBytes short_header = {1, 2, 3};
    bytes::Cursor third(short_header, 77);
    EXPECT_EQ(reference_streams(third).error(), (Error{FormatKind::Truncated, 77}));
}

// Bits 24 to 29 of a stream header are ignored. If they leaked into the count, 0x3F000001 would
// ask for far more than one ID and the parse would fail as truncated.
TEST(PropertySetStreams, ReservedHeaderBitsChangeNothing) {
    const std::vector<Prop> props = {reference(type::OBJECT_ID), reference(type::SPACE_ID),
                                     reference(type::CONTEXT_ID)};
    const PropertyBytes set = encode_set(props);
    const PropertyBytes plain = concat({words({EXTENDED | 1, 5, EXTENDED | 1, 6, 1, 7}), set});
    const PropertyBytes reserved =
        concat({words({EXTENDED | 0x3F000001, 5, EXTENDED | 0x15000001, 6, 0x2A000001, 7}), set});
    const auto a = PropertySets::parse(plain);
    const auto b = PropertySets::parse(reserved);
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    ASSERT_EQ(b->sets.size(), 1u);
    ASSERT_EQ(b->sets[0].size(), 3u);
    // Offsets are taken relative to each result's own blob. The two blobs differ only in header
    // bits, so equal offsets mean that the same IDs were handed to the same properties.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& ra = std::get<References>(a->sets[0][i].value);
        const auto& rb = std::get<References>(b->sets[0][i].value);
        EXPECT_EQ(ra.stream, rb.stream);
        EXPECT_EQ(offset_in(plain, ra.ids), offset_in(reserved, rb.ids));
        EXPECT_EQ(ra.count(), 1u);
    }
}

// ---------------------------------------------------------------------------------------------
// Values

TEST(PropertySetValues, EveryKindPointsIntoTheBlob) {
    // The properties cover values without data, fixed sizes, a length-prefixed value and
    // references to all three streams. Their order matters: the data offsets add up in this order,
    // and the object references take their IDs in it.
    const std::vector<std::uint8_t> text = {'a', 'b', 'c'};
    std::vector<Prop> props = {
        Prop{prid(type::NO_DATA, 1), {}},
        testing::flag(2, true),
        Prop{prid(type::ONE_BYTE, 3), {0xA1}},
        Prop{prid(type::TWO_BYTES, 4), {0xB1, 0xB2}},
        testing::u32_prop(5, 0xC1C2C3C4),
        Prop{prid(type::EIGHT_BYTES, 6), {1, 2, 3, 4, 5, 6, 7, 8}},
        testing::blob_prop(7, text),
        reference_array(type::OBJECT_IDS, 2),
        reference(type::SPACE_ID),
        reference_array(type::CONTEXT_IDS, 0),
        reference(type::OBJECT_ID),
    };
    // Three object IDs are exactly what the array of two and the later single reference take; one
    // more would be refused as unconsumed. The context stream is present but empty, which still
    // costs a 4-byte header.
    const Streams streams{{compact_id(1, 1), compact_id(2, 2), compact_id(3, 3)},
                          std::vector<std::uint32_t>{compact_id(4, 4)},
                          std::vector<std::uint32_t>{}};
    const PropertyBytes blob = property_blob(streams, props);
    const auto parsed = PropertySets::parse(blob);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->sets.size(), 1u);
    const auto& set = parsed->sets[0];
    ASSERT_EQ(set.size(), props.size());
    for (std::size_t i = 0; i < props.size(); ++i) EXPECT_EQ(set[i].id, props[i].id) << i;

    // Streams: 4 + 12 object IDs, 4 + 4 space IDs, 4 context header; then count and 11 IDs.
    const std::size_t data = 28 + 2 + 4 * props.size();
    // The streams end at 28 and the set count takes 2 bytes, so the PropertyIDs start at 30.
    // Eleven of them take 44 bytes, which puts the first value at 74.
    EXPECT_EQ(offset_in(blob, parsed->top_ids), 30u);
    EXPECT_EQ(parsed->top_ids.size(), 4 * props.size());

    EXPECT_TRUE(std::holds_alternative<NoValue>(set[0].value));
    // A boolean has no data bytes: its value is carried by the PropertyID itself, which is why the
    // next property's data starts at the same place as if the flag were not there.
    EXPECT_TRUE(std::holds_alternative<NoValue>(set[1].value));
    EXPECT_TRUE(set[1].boolean());
    EXPECT_EQ(set[1].number(), 2u);
    EXPECT_EQ(set[1].kind(), type::BOOL);

    // Expected positions of the values with bytes. Each starts where the previous one ends: 1, 2,
    // 4 and 8 bytes fill data to data + 15. The length word then takes 4 bytes, and the text
    // starts at data + 19, because the span leaves the length out.
    struct Span {
        std::size_t index, at, size;
    };
    for (const auto& s : std::vector<Span>{{2, data, 1},
                                           {3, data + 1, 2},
                                           {4, data + 3, 4},
                                           {5, data + 7, 8},
                                           {6, data + 19, 3}}) {
        const auto& bytes = std::get<ByteValue>(set[s.index].value).bytes;
        EXPECT_EQ(offset_in(blob, bytes), s.at) << s.index;
        EXPECT_EQ(bytes.size(), s.size) << s.index;
    }
    EXPECT_EQ(std::get<ByteValue>(set[6].value).bytes[2], 'c');

    // A reference's IDs lie in its stream, not among the values; an array keeps only its count
    // there. The two object IDs of the array are at 4 and 8.
    const auto& objects = std::get<References>(set[7].value);
    EXPECT_EQ(objects.stream, ReferenceStream::Objects);
    EXPECT_EQ(offset_in(blob, objects.ids), 4u);
    EXPECT_EQ(objects.count(), 2u);
    const auto& space = std::get<References>(set[8].value);
    EXPECT_EQ(space.stream, ReferenceStream::Spaces);
    EXPECT_EQ(offset_in(blob, space.ids), 20u);
    const auto& contexts = std::get<References>(set[9].value);
    EXPECT_EQ(contexts.stream, ReferenceStream::Contexts);
    EXPECT_TRUE(contexts.ids.empty());
    const auto& last = std::get<References>(set[10].value);
    // The array took the first two object IDs, so this single reference gets the third, at 4 + 2 *
    // 4 = 12. Each stream has its own position: the space and context references in between do not
    // move it.
    EXPECT_EQ(offset_in(blob, last.ids), 12u);
    EXPECT_TRUE(parsed->padding.empty());
}

TEST(PropertySetValues, RefusedValues) {
    // Builds a set of one property without object IDs. The header takes 4 bytes, the count 2 and
    // the PropertyID 4, so the property's data starts at offset 10, the offset many cases below
    // expect.
    const auto one = [](std::uint32_t id, PropertyBytes data = {}) {
        return concat({words({NO_SPACES}), top(1, concat({words({id}), data}))});
    };
    // The set limit is half the blob size, as a set needs at least its 2-byte count, and an
    // array's sets are counted before any is read. In 18 bytes an array of 9 plus the top set
    // makes 10, over 9; an array of 8 just fits and fails later for lack of data. A length of
    // 0x40000000 is refused at its own word, at 10, while 0x3FFFFFFF passes that check and runs
    // out of data at 14. Leftover IDs are reported at the first one not taken.
    std::vector<Refusal> cases = {
        {"no top-level count", words({NO_SPACES}), FormatKind::Truncated, 4},
        {"PropertyIDs cut short", concat({words({NO_SPACES}), top(2, words({prid(1)}))}),
         FormatKind::Truncated, 6},
        {"one byte missing", one(prid(type::ONE_BYTE)), FormatKind::Truncated, 10},
        {"eight bytes cut short", one(prid(type::EIGHT_BYTES), words({1})), FormatKind::Truncated,
         10},
        {"length word cut short", one(prid(type::LENGTH_PREFIXED), {1, 0}), FormatKind::Truncated,
         10},
        {"length at the limit", one(prid(type::LENGTH_PREFIXED), words({0x40000000})),
         FormatKind::PropertyTooLong, 10},
        {"length under the limit without its data",
         one(prid(type::LENGTH_PREFIXED), words({0x3FFFFFFF})), FormatKind::Truncated, 14},
        {"space reference without a space stream", one(prid(type::SPACE_ID)), FormatKind::Truncated,
         0},
        {"context reference without a context stream",
         concat({words({0, 0}), top(1, words({prid(type::CONTEXT_ID)}))}), FormatKind::Truncated,
         0},
        {"array of object IDs without its count", one(prid(type::OBJECT_IDS), {2}),
         FormatKind::Truncated, 10},
        {"more object references than the stream still holds",
         concat({words({NO_SPACES | 2, 7, 8}),
                 top(2, words({prid(type::OBJECT_ID), prid(type::OBJECT_IDS), 2}))}),
         FormatKind::Truncated, 8},
        {"more space references than the stream holds",
         concat({words({0, 1, 7}), top(2, words({prid(type::SPACE_ID), prid(type::SPACE_ID)}))}),
         FormatKind::Truncated, 12},
        {"one object ID no property takes",
         concat({words({NO_SPACES | 2, 7, 8}), top(1, words({prid(type::OBJECT_ID)}))}),
         FormatKind::UnconsumedReferences, 8},
        {"object stream is checked before the space stream", concat({words({1, 7, 1, 8}), top(0)}),
         FormatKind::UnconsumedReferences, 4},
        {"unconsumed context ID", concat({words({EXTENDED, EXTENDED, 1, 9}), top(0)}),
         FormatKind::UnconsumedReferences, 12},
        {"array element of type 0x7",
         one(prid(type::SET_ARRAY), words({2, prid(type::LENGTH_PREFIXED)})),
         FormatKind::NonSetArrayElement, 14},
        {"array element PropertyID cut short", one(prid(type::SET_ARRAY), words({2})),
         FormatKind::Truncated, 14},
        {"array count cut short", one(prid(type::SET_ARRAY), {1}), FormatKind::Truncated, 10},
        // 18 bytes: 1 + 9 sets exceed 9.
        {"nine array elements in 18 bytes", one(prid(type::SET_ARRAY), words({9, prid(type::SET)})),
         FormatKind::TooManyPropertySets, 18},
        {"eight array elements in 18 bytes",
         one(prid(type::SET_ARRAY), words({8, prid(type::SET)})), FormatKind::Truncated, 18},
        // 24 bytes: the array fills all 12 sets, its first element names one more.
        {"nested set beyond the limit",
         one(prid(type::SET_ARRAY),
             concat({words({11, prid(type::SET)}), top(1), words({prid(type::SET)})})),
         FormatKind::TooManyPropertySets, 24},
        {"nested set within the limit but missing",
         one(prid(type::SET_ARRAY),
             concat({words({10, prid(type::SET)}), top(1), words({prid(type::SET)})})),
         FormatKind::Truncated, 24},
        {"nested set missing", one(prid(type::SET)), FormatKind::Truncated, 10},
        {"one trailing byte in 7", concat({words({NO_SPACES}), top(0), {0}}),
         FormatKind::TrailingData, 6},
        {"ten trailing bytes in 16", concat({words({NO_SPACES}), top(0), PropertyBytes(10, 0)}),
         FormatKind::TrailingData, 6},
        // 16 bytes of set, then eight more.
        {"eight trailing bytes in 24",
         concat({words({NO_SPACES}),
                 top(1, words({prid(type::LENGTH_PREFIXED), 2})),
                 {1, 2},
                 PropertyBytes(8, 0)}),
         FormatKind::TrailingData, 16},
    };
    // A data word follows each of these PropertyIDs, so the refusal comes from the type and not
    // from missing bytes. It is reported at 10, just past the PropertyID.
    for (const std::uint32_t unsupported : {0x0u, 0xEu, 0xFu, 0x12u, 0x1Fu}) {
        cases.push_back({"unsupported type", one(prid(unsupported), words({0})),
                         FormatKind::UnsupportedPropertyType, 10});
    }
    expect_refusals(cases);
}

// Bytes left after the top-level set count as padding only if the whole blob is a multiple of 8
// long and fewer than 8 remain. RefusedValues holds the other side: 1 byte left in 7, 10 in 16 and
// 8 in 24 are all trailing data.
TEST(PropertySetValues, PaddingOnlyWhenTheBlobLengthIsAMultipleOfEight) {
    const PropertyBytes six = concat({words({NO_SPACES}), top(0)});
    const auto empty = PropertySets::parse(six);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    ASSERT_EQ(empty->sets.size(), 1u);
    EXPECT_TRUE(empty->sets[0].empty());
    EXPECT_TRUE(empty->padding.empty());
    EXPECT_TRUE(empty->top_ids.empty());

    // The set ends at 6, and two more bytes bring the blob to 8. They are not zero: padding is
    // returned as found, not checked for its value.
    const PropertyBytes eight = concat({six, {0xAB, 0xCD}});
    const auto padded = PropertySets::parse(eight);
    ASSERT_TRUE(padded.has_value()) << padded.error();
    EXPECT_EQ(padded->padding.size(), 2u);
    EXPECT_EQ(offset_in(eight, padded->padding), 6u);

    // Seven bytes of padding in 16, whatever their values.
    const PropertyBytes sixteen =
        concat({words({NO_SPACES}), top(1, words({prid(type::BOOL)})), {0, 0, 0, 0, 0, 0xFF}});
    ASSERT_EQ(sixteen.size(), 16u);
    const auto seven = PropertySets::parse(sixteen);
    ASSERT_TRUE(seven.has_value()) << seven.error();
    EXPECT_EQ(seven->padding.size(), 6u);
}

// ---------------------------------------------------------------------------------------------
// Nesting

TEST(PropertySetNesting, IndicesAndReferencesFollowReadingOrder) {
    // [A: [C: [ObjectID]]], [B: array of [[D: [ObjectID]]], [ObjectID]]], then an ObjectID.
    const Prop c = nested(3, std::vector<Prop>{reference(type::OBJECT_ID)});
    // Sets are numbered as they are met: the top set is 0, A is 1 and C is 2. Both elements of B
    // get 3 and 4 before either is read, so D, found inside the first element, becomes 5.
    const Prop a = nested(1, std::vector<Prop>{c});
    const Prop d = nested(4, std::vector<Prop>{reference(type::OBJECT_ID)});
    const Prop b = set_array(2, {{d}, {reference(type::OBJECT_ID)}});
    const std::vector<Prop> props = {a, b, reference(type::OBJECT_ID)};
    // Four object IDs for the four ObjectID properties. Without a space stream, the object header
    // and IDs take 20 bytes and the set count 2, hence the 22 checked below.
    const PropertyBytes blob = property_blob(Streams{{10, 20, 30, 40}, {}, {}}, props);
    const auto parsed = PropertySets::parse(blob);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto& sets = parsed->sets;
    ASSERT_EQ(sets.size(), 6u);
    // The top set's own PropertyIDs, after the object stream and its count.
    EXPECT_EQ(offset_in(blob, parsed->top_ids), 22u);
    EXPECT_EQ(parsed->top_ids.size(), 12u);

    ASSERT_EQ(sets[0].size(), 3u);
    // SetRange is half open: {1, 2} is set 1 alone, and the array's {3, 5} is sets 3 and 4. An
    // array's elements have to be adjacent for one range to name them.
    EXPECT_EQ(std::get<SetRange>(sets[0][0].value), (SetRange{1, 2}));
    EXPECT_EQ(std::get<SetRange>(sets[0][1].value), (SetRange{3, 5}));
    EXPECT_EQ(sets[0][1].id, prid(type::SET_ARRAY, 2));
    ASSERT_EQ(sets[1].size(), 1u);  // A holds C
    EXPECT_EQ(std::get<SetRange>(sets[1][0].value), (SetRange{2, 3}));
    ASSERT_EQ(sets[3].size(), 1u);  // B's first element holds D
    EXPECT_EQ(std::get<SetRange>(sets[3][0].value), (SetRange{5, 6}));

    // The ID each set's ObjectID took, as a position in the object stream.
    const auto taken = [&](std::size_t set, std::size_t property) {
        const auto& refs = std::get<References>(sets[set][property].value);
        // Drops the 4-byte stream header and divides by the 4-byte ID size: an ID at offset 8 is
        // position 1.
        return (offset_in(blob, refs.ids) - 4) / 4;
    };
    EXPECT_EQ(taken(2, 0), 0u);  // C
    EXPECT_EQ(taken(5, 0), 1u);  // D, inside the first element, before the second element
    EXPECT_EQ(taken(4, 0), 2u);  // B's second element
    EXPECT_EQ(taken(0, 2), 3u);  // the top set's last property
    // Listed by set, the references are not in stream order: no streams without the full parse.
    EXPECT_FALSE(checked_streams(blob).has_value());
}

// The references of a blob whose sets list them in stream order are its streams.
TEST(PropertySetNesting, StreamsInPropertyOrderNeedNoFullParse) {
    // Listed by set, the object references are the top set's single one, then the array of two in
    // set 1, then the one in set 3. That is also the order they are read in, unlike in the test
    // above, where the top set has an object reference after its nested sets.
    const Prop inner = nested(2, std::vector<Prop>{reference(type::OBJECT_ID)});
    // The array's second element holds a set made after the first element's references.
    const std::vector<Prop> props = {
        reference(type::OBJECT_ID), testing::u32_prop(3, 7),
        set_array(4, {{reference_array(type::OBJECT_IDS, 2)}, {inner}}), reference(type::SPACE_ID)};
    const PropertyBytes blob = property_blob(
        Streams{{10, 20, 30, 40}, std::vector<std::uint32_t>{50}, std::nullopt}, props);
    // The full parse is run first to show that the blob is well formed; the streams given by the
    // one-pass check are then compared with the layout.
    ASSERT_TRUE(PropertySets::parse(blob).has_value());
    const auto streams = checked_streams(blob);
    ASSERT_TRUE(streams.has_value());
    EXPECT_EQ(offset_in(blob, streams->objects.ids), 4u);
    EXPECT_EQ(streams->objects.ids.size(), 16u);
    EXPECT_EQ(streams->spaces.ids.size(), 4u);
    // No context stream was written, and an absent stream shows as an empty span.
    EXPECT_TRUE(streams->contexts.ids.empty());
}

// An array with elements stores a PropertyID after its count that gives the element type. An empty
// array has no such word, and a reader that expected one would take the next property's value for
// it.
TEST(PropertySetNesting, EmptyArrayReadsOnlyItsCount) {
    const std::vector<Prop> props = {set_array(1, {}), testing::u32_prop(2, 0x01020304)};
    const PropertyBytes blob = property_blob(Streams{}, props);
    const auto parsed = PropertySets::parse(blob);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->sets.size(), 1u);
    EXPECT_EQ(std::get<SetRange>(parsed->sets[0][0].value).size(), 0u);
    const auto& value = std::get<ByteValue>(parsed->sets[0][1].value).bytes;
    // 4 bytes of object header, 2 of set count, 8 of PropertyIDs and 4 of array count put the
    // value at 18.
    EXPECT_EQ(offset_in(blob, value), 4u + 2 + 8 + 4);
}

// Each level is a set whose only property is another set, so nesting depth grows with blob size at
// 6 bytes a level. A reader must not depend on call stack depth to get through it.
TEST(PropertySetNesting, TenThousandDeepChain) {
    constexpr std::size_t DEPTH = 10000;
    // The object stream holds the one ID that the innermost set takes. The bytes of a nested set
    // follow directly after its parent's PropertyIDs, so the levels can simply be appended.
    PropertyBytes blob = words({NO_SPACES | 1, compact_id(1, 0)});
    for (std::size_t i = 0; i < DEPTH; ++i) {
        const PropertyBytes level = top(1, words({prid(type::SET, 7)}));
        blob.insert(blob.end(), level.begin(), level.end());
    }
    // The innermost set holds the one reference.
    const PropertyBytes last = top(1, words({prid(type::OBJECT_ID)}));
    blob.insert(blob.end(), last.begin(), last.end());

    const auto parsed = PropertySets::parse(blob);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // DEPTH nested sets and the top one. The blob has 8 + 10000 * 6 + 6 = 60014 bytes, so the
    // limit of one set per 2 bytes, 30007, is well above the 10001 used.
    ASSERT_EQ(parsed->sets.size(), DEPTH + 1);
    for (std::size_t i = 0; i < DEPTH; ++i) {
        // Set i holds only set i + 1, as sets are numbered in reading order. ASSERT stops at the
        // first mismatch instead of reporting thousands.
        ASSERT_EQ(std::get<SetRange>(parsed->sets[i].at(0).value), (SetRange{i + 1, i + 2}));
    }
    EXPECT_TRUE(std::holds_alternative<References>(parsed->sets[DEPTH].at(0).value));

    // Deeper than the one-pass check follows: the full parse decides.
    EXPECT_FALSE(checked_streams(blob).has_value());

    // The same chain cut before its innermost set.
    blob.resize(blob.size() - last.size());
    // The last remaining level still names a nested set, so the read of that set's count fails at
    // the very end of the blob.
    EXPECT_EQ(PropertySets::parse(blob).error(), (Error{FormatKind::Truncated, blob.size()}));
}

// ---------------------------------------------------------------------------------------------
// Real files

// Nodes whose data reference names a property set, in any revision manifest or object group.
bool declares_property_set(std::uint16_t id) {
    // Any other node ID is skipped by the callers, even if it has a data reference, because the
    // bytes it points to need not be a property set.
    switch (id) {
        case 0x02D:
        case 0x02E:
        case 0x041:
        case 0x042:
        case 0x0A4:
        case 0x0A5:
        case 0x0C4:
        case 0x0C5:
            return true;
        default:
            return false;
    }
}

TEST(PropertySetRealFiles, EveryStoredPropertySetParses) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // The protected section's property sets are encrypted; the alternative packaging has none.
    for (const char* name :
         {"file-data.one", "no-file-data.one", "notebook.onetoc2", "no-section.onetoc2"}) {
        auto store = store::Store::parse(
            store::make_image(base::testing::read_file(base::testing::real_fixtures() / name)));
        ASSERT_TRUE(store.has_value()) << name << ": " << store.error();
        // Both counts are per file. They keep the test from passing when the filter matches no
        // node or when no property comes back as a reference.
        std::size_t parsed = 0;
        std::size_t references = 0;
        for (const auto& [list, nodes] : store->lists()) {
            for (const auto& node : nodes.nodes) {
                if (!declares_property_set(node.id) ||
                    node.reference.type != store::Reference::Type::Data) {
                    continue;
                }
                const auto chunk = node.reference.chunk;
                // The range is checked before subspan, which requires an offset and size within
                // the bytes.
                ASSERT_LE(chunk.offset + chunk.size, store->bytes().size()) << name;
                const auto blob = store->bytes().subspan(chunk.offset, chunk.size);
                const auto sets = PropertySets::parse(blob);
                ASSERT_TRUE(sets.has_value())
                    << name << ": node at " << node.offset << ": " << sets.error();
                ++parsed;
                for (const auto& set : sets->sets) {
                    for (const auto& property : set) {
                        if (std::holds_alternative<References>(property.value)) ++references;
                    }
                }
            }
        }
        EXPECT_GT(parsed, 0u) << name;
        EXPECT_GT(references, 0u) << name;
    }
}

// Over every stored property set of every real file: the one-pass check gives streams only where
// the full parse succeeds, and then they hold exactly the references the sets list, in order.
TEST(PropertySetRealFiles, CheckedStreamsAgreeWithTheFullParse) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t blobs = 0;
    std::size_t fast = 0;
    for (const auto& path : testing::store_files()) {
        auto store = store::Store::parse(store::make_image(base::testing::read_file(path)));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        for (const auto& [list, nodes] : store->lists()) {
            for (const auto& node : nodes.nodes) {
                // A chunk that reaches past the end of the file is skipped here, where the test
                // above fails on it, so this test can go on with the rest of the file.
                if (!declares_property_set(node.id) ||
                    node.reference.type != store::Reference::Type::Data ||
                    node.reference.chunk.offset + node.reference.chunk.size >
                        store->bytes().size()) {
                    continue;
                }
                const auto blob =
                    store->bytes().subspan(node.reference.chunk.offset, node.reference.chunk.size);
                const auto sets = PropertySets::parse(blob);
                const auto streams = checked_streams(blob);
                ++blobs;
                // If the full parse refuses a blob, the one-pass check must not give streams for
                // it.
                if (!sets) {
                    EXPECT_FALSE(streams.has_value()) << path << " " << node.offset;
                    continue;
                }
                // The opposite is allowed: sets that are deeply nested or list references out of
                // stream order parse in full but yield no streams here. Such blobs lower only the
                // share checked at the end.
                if (!streams) continue;
                ++fast;
                // Gathers the IDs by stream, walking the sets by index and each set's properties
                // in order. Reading order can differ from this walk, as the nesting test shows, so
                // equality below also proves the order.
                std::vector<std::uint8_t> listed[3];
                for (const auto& set : sets->sets) {
                    for (const auto& property : set) {
                        const auto* refs = std::get_if<References>(&property.value);
                        if (refs == nullptr) continue;
                        auto& into = listed[static_cast<int>(refs->stream)];
                        into.insert(into.end(), refs->ids.begin(), refs->ids.end());
                    }
                }
                // Must stay in the order of the ReferenceStream values, because listed is indexed
                // by the enumerator cast to int.
                const Bytes expected[3] = {streams->objects.ids, streams->spaces.ids,
                                           streams->contexts.ids};
                for (int k = 0; k < 3; ++k) {
                    EXPECT_TRUE(std::ranges::equal(listed[k], expected[k]))
                        << path << " " << node.offset << " stream " << k;
                }
            }
        }
    }
    EXPECT_GT(blobs, 1000u);
    // Nearly every real property set takes the one pass.
    EXPECT_GT(fast * 10, blobs * 9) << fast << " of " << blobs;
}

}  // namespace
}  // namespace onestore::properties
