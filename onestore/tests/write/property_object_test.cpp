/*
 * Exercises PropertyObject, which holds encoded property data, a global ID table that may be
 * shared, and a jcid, and edits the data property by property. References in the data are indexes
 * into the table, so copying a property between objects means translating them and perhaps adding
 * a GUID to the target's table. A table that another holder still uses must be copied before it is
 * changed. The tests check the resulting bytes, the tables on both sides, and what is left behind
 * when an edit fails. The last ones build file-data declarations and take objects from a stored
 * revision to edit them.
 */
#include "onestore/write/property_object.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/properties/property_sets.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/write/sample_properties.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::write {
namespace {

namespace type = properties::type;
using revisions::ExGuid;
using revisions::GlobalIdTable;
using revisions::Guid;
using store::Error;
using store::FormatKind;
using store::WriteKind;
using testing::append_u32;
using testing::compact_id;
using testing::concat;
using testing::encoded;
using testing::padded;
using testing::prid;
using testing::Prop;
using testing::property_blob;
using testing::Streams;
using namespace testing::sample;
using testing::u16_bytes;
using testing::words;

// Only the first byte varies, so different tags give different GUIDs. The fixed bytes keep each of
// them apart from the all-zero GUID, which reference() refuses to add.
Guid guid(std::uint8_t tag) {
    return Guid{tag, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x47, 0x88};
}

// The table is const behind the shared pointer, so a test can hold on to it and later check that
// an edit left it as it was.
SharedIdTable table_of(GlobalIdTable entries) {
    return std::make_shared<const GlobalIdTable>(std::move(entries));
}

// The indexes 0, 1 and 2 match the default table of object_of, so each of these IDs resolves
// there.
constexpr std::uint32_t A = compact_id(0, 1);
constexpr std::uint32_t B = compact_id(1, 1);
constexpr std::uint32_t C = compact_id(2, 1);

// Pass other entries when a test depends on which GUIDs the table holds; the defaults cover A, B
// and C.
PropertyObject object_of(const PropertyList& list,
                         GlobalIdTable entries = {{0, guid(1)}, {1, guid(2)}, {2, guid(3)}}) {
    return PropertyObject(encoded(list), table_of(std::move(entries)), 0x00060007);
}

// ---------------------------------------------------------------------------------------------
// set

TEST(PropertyObjectSet, ReplacesHeldPropertiesAndAppendsTheRest) {
    auto object = object_of({{LINK, words({A})}, {TIME, words({1})}});
    // The list is given in a different order from the stored one. LINK and TIME are held, so they
    // change where they stand, and only NAME, which is not held, goes to the end.
    ASSERT_TRUE(object.set({{NAME, create::string("x")}, {TIME, words({2})}, {LINK, words({B})}}));
    EXPECT_EQ(object.data,
              encoded({{LINK, words({B})}, {TIME, words({2})}, {NAME, create::string("x")}}));
}

TEST(PropertyObjectSet, BooleansAndEmptyLists) {
    const auto stored = encoded({{FLAG, {}}, {TIME, words({1})}});
    auto object = PropertyObject(stored, table_of({}), 1);
    // An empty list succeeds without touching the data, and so does setting FLAG to the value it
    // already has.
    ASSERT_TRUE(object.set({}));
    EXPECT_EQ(object.data, stored);
    ASSERT_TRUE(object.set({{FLAG, {}}}));
    EXPECT_EQ(object.data, stored);

    ASSERT_TRUE(object.set({{FLAG | 1u << 31, {}}}));
    auto expected = stored;
    // The header takes 4 bytes and the count 2, so the PropertyID covers bytes 6 to 9, lowest byte
    // first. Bit 31 is the top bit of byte 9, and no other byte changes.
    expected[9] |= 0x80;  // the flag's PropertyID begins at byte 6
    EXPECT_EQ(object.data, expected);
    ASSERT_TRUE(object.set({{FLAG, {}}}));
    EXPECT_EQ(object.data, stored);

    // The two entries differ only in bit 31, so they name the same property and the list is
    // refused before either is applied.
    EXPECT_EQ(object.set({{FLAG | 1u << 31, {}}, {FLAG, {}}}).error(),
              (Error{WriteKind::DuplicatePropertyUpdate, 0}));
    EXPECT_EQ(object.set({{TIME, {1}}}).error(), (Error{WriteKind::InvalidReplacementValue, 0}));
    // Neither failed call may leave a partial edit, so the data has to equal the stored bytes.
    EXPECT_EQ(object.data, stored);
}

// ---------------------------------------------------------------------------------------------
// remove

TEST(PropertyObjectRemove, DropsThePropertyWithItsReferences) {
    // The stream reads A, B, C, B, A, C. The removed properties own the third ID and the last
    // three, which leaves A, B for CHILDREN. IDs have to go by position: dropping them by value
    // would take the IDs CHILDREN still needs.
    auto object = object_of({{CHILDREN, words({A, B})},
                             {LINK, words({C})},
                             {TIME, words({1})},
                             {prid(type::OBJECT_IDS, 0x99), words({B, A, C})}});
    const std::uint32_t ids[] = {LINK, prid(type::OBJECT_IDS, 0x99)};
    ASSERT_TRUE(object.remove(ids));
    EXPECT_EQ(object.data, encoded({{CHILDREN, words({A, B})}, {TIME, words({1})}}));
}

TEST(PropertyObjectRemove, AbsentPropertiesChangeNothing) {
    // The PropertyID lies in a nested set only; the 0xCC filler shows the bytes stay as stored.
    const std::vector<Prop> inner = {testing::u32_prop(0x1D7A, 5)};
    const std::vector<Prop> props = {testing::set_array(0x2C00, {inner}),
                                     testing::u32_prop(0x10, 1)};
    // The bytes are 14 for the header, count and two PropertyIDs, 18 for the array with its one
    // set, 4 for the last value and 4 of filler, 40 in all.
    const auto stored = property_blob(Streams{{}, {}, {}}, props, 4);
    ASSERT_EQ(stored.size() % 8, 0u);
    auto object = PropertyObject(stored, table_of({}), 1);
    // TIME exists only inside the nested set and NAME nowhere. Removal looks at the root set
    // alone, so both count as absent.
    const std::uint32_t ids[] = {TIME, NAME};
    ASSERT_TRUE(object.remove(ids));
    EXPECT_EQ(object.data, stored);
}

TEST(PropertyObjectRemove, StreamsStayAndKeepTheirHeaderBits) {
    // The only space reference goes; its stream stays, empty, with its header.
    const std::vector<Prop> props = {testing::reference(type::SPACE_ID),
                                     testing::reference(type::OBJECT_ID),
                                     testing::u32_prop(0x1D7A, 1)};
    auto stored = property_blob(Streams{{A}, {{B}}, {}}, props);
    // 0x2A sets bits 25, 27 and 29 and leaves the two top bits, which say what streams follow, as
    // they are.
    stored[3] |= 0x2A;  // reserved bits of the object header
    auto object = PropertyObject(stored, table_of({}), 1);
    const std::uint32_t ids[] = {prid(type::SPACE_ID)};
    ASSERT_TRUE(object.remove(ids));
    const std::vector<Prop> kept = {testing::reference(type::OBJECT_ID),
                                    testing::u32_prop(0x1D7A, 1)};
    // Doubled braces stand for a stream that is present without IDs, single ones for no stream at
    // all. Dropping the empty stream would also change the flag bits of the object header, so the
    // two forms give different bytes.
    auto expected = padded(property_blob(Streams{{A}, {{}}, {}}, kept));
    expected[3] |= 0x2A;
    EXPECT_EQ(object.data, expected);
}

TEST(PropertyObjectRemove, EveryCopyOfAPropertyNamedTwice) {
    const std::vector<Prop> props = {testing::u32_prop(0x1D7A, 1), testing::u32_prop(0x10, 2),
                                     testing::u32_prop(0x1D7A, 3)};
    auto object = PropertyObject(property_blob(Streams{{}, {}, {}}, props), table_of({}), 1);
    // A patch refuses to touch a property that is held twice, while remove takes out both copies
    // and leaves only 0x10.
    const std::uint32_t ids[] = {TIME | 1u << 31};  // bit 31 does not matter
    ASSERT_TRUE(object.remove(ids));
    EXPECT_EQ(object.data, encoded({{prid(type::FOUR_BYTES, 0x10), words({2})}}));
}

// ---------------------------------------------------------------------------------------------
// set_sets

TEST(PropertyObjectSetSets, ReplacesTheArrayOfSets) {
    auto object = object_of({{LINK, words({A})}, {TIME, words({1})}});
    // After this call the stream is A, C: the first element refers to C and the second, a string,
    // to nothing.
    ASSERT_TRUE(object.set_sets(
        SETS, {{{LINK, words({C})}, {TIME, words({7})}}, {{NAME, create::string("z")}}}));
    // Again, so the first array goes with its references.
    ASSERT_TRUE(object.set_sets(SETS, {{{LINK, words({B})}}, {{LINK, words({C})}}}));

    Prop link{LINK, {}};
    Prop time{TIME, words({1})};
    const std::vector<Prop> element_1 = {link};
    // Written with the element PropertyID 0x44000811.
    Prop sets{SETS, words({2, 0x44000811})};
    for (int i = 0; i < 2; ++i) {
        const auto set = testing::encode_set(element_1);
        sets.data.insert(sets.data.end(), set.begin(), set.end());
    }
    const std::vector<Prop> props = {link, time, sets};
    EXPECT_EQ(object.data, padded(property_blob(Streams{{A, B, C}, {}, {}}, props)));
    const auto parsed = properties::PropertySets::parse(object.data);
    ASSERT_TRUE(parsed.has_value());
    // The root set and the two elements make three. SETS is the third property of the root, since
    // new properties go to the end.
    EXPECT_EQ(parsed->sets.size(), 3u);
    EXPECT_EQ(std::get<properties::SetRange>(parsed->sets[0][2].value).size(), 2u);
}

TEST(PropertyObjectSetSets, NoSetsRemovesAndBadSetsKeepTheRemoval) {
    auto object = object_of({{TIME, words({1})}});
    ASSERT_TRUE(object.set_sets(SETS, {{{TIME, words({2})}}}));
    // No sets means no property: the array is taken out rather than kept with a count of zero.
    ASSERT_TRUE(object.set_sets(SETS, {}));
    EXPECT_EQ(object.data, encoded({{TIME, words({1})}}));

    ASSERT_TRUE(object.set_sets(SETS, {{{TIME, words({2})}}}));
    // One unsupported property is enough to refuse the whole list, even though TIME beside it is
    // accepted.
    EXPECT_EQ(object.set_sets(SETS, {{{TIME, words({3})}, {FLAG, {}}}}).error(),
              (Error{WriteKind::SetArrayHoldsUnsupportedType, 0}));
    // The old array is removed before the new sets are checked, and a failure does not bring it
    // back. Callers that need the former data after an error have to keep a copy; set and
    // copy_property leave the object as it was.
    EXPECT_EQ(object.data, encoded({{TIME, words({1})}}));
    EXPECT_EQ(object.set_sets(SETS, {{{CHILDREN, words({A})}}}).error(),
              (Error{WriteKind::SetArrayHoldsUnsupportedType, 0}));
}

// ---------------------------------------------------------------------------------------------
// copy_property and reference

TEST(PropertyObjectCopy, TranslatesReferencesThroughTheTargetTable) {
    // The source reads its IDs through indexes 5 and 9; the target has one of the GUIDs at 0.
    const std::vector<Prop> inner = {testing::reference(type::OBJECT_ID),
                                     testing::u32_prop(0x10, 4)};
    // The array sits behind another property and holds two references, so the copy has to find
    // both its data and its share of the stream.
    const std::vector<Prop> props = {testing::u32_prop(0x1D7A, 1),
                                     testing::set_array(0x2C00, {inner, inner})};
    const auto source = PropertyObject(
        property_blob(Streams{{compact_id(5, 2), compact_id(9, 3)}, {}, {}}, props, 2),
        table_of({{5, guid(7)}, {9, guid(8)}}), 1);
    const auto shared = table_of({{0, guid(8)}});
    auto target = PropertyObject(encoded({{LINK, words({compact_id(0, 1)})}}), shared, 2);

    // Makes sure the hand-built source can be read, so that a failure below comes from the
    // copying.
    ASSERT_TRUE(properties::PropertySets::parse(source.data).has_value());
    const auto copied = target.copy_property(source, SETS);
    ASSERT_TRUE(copied.has_value()) << copied.error();
    const std::vector<Prop> expected = {Prop{LINK, {}}, testing::set_array(0x2C00, {inner, inner})};
    // Index 5 stands for guid(7), which the target lacks, so it gets the free index 1 and the ID
    // becomes (1, 2). Index 9 stands for guid(8), which the target has at 0, so it becomes (0, 3).
    // The numbers 2 and 3 carry over unchanged.
    EXPECT_EQ(
        target.data,
        padded(property_blob(
            Streams{{compact_id(0, 1), compact_id(1, 2), compact_id(0, 3)}, {}, {}}, expected)));
    EXPECT_EQ(*target.table, (GlobalIdTable{{0, guid(8)}, {1, guid(7)}}));
    EXPECT_EQ(*shared, (GlobalIdTable{{0, guid(8)}}));  // copied, never changed while shared
    // The jcid belongs to the target and does not come along with a copied property.
    EXPECT_EQ(target.jcid, 2u);
}

TEST(PropertyObjectCopy, AContextReferenceBringsAnEmptySpaceStream) {
    const auto source = PropertyObject(encoded({{CONTEXT, words({compact_id(0, 4)})}}),
                                       table_of({{0, guid(5)}}), 1);
    // The target has no references at all, so its header starts out with bit 31 set. That bit has
    // to give way, because the context stream can only follow an object-space stream.
    auto target = PropertyObject(encoded({{TIME, words({1})}}), table_of({{0, guid(6)}}), 1);
    ASSERT_TRUE(target.copy_property(source, CONTEXT));
    // OIDs and OSIDs headers with bit 30 and no IDs, then the ContextIDs.
    auto expected = words({0x40000000, 0x40000000, 0x00000001, compact_id(1, 4)});
    // The count of 2 and both PropertyIDs come next. CONTEXT has no data of its own, so the last
    // word, 1, is the value of TIME.
    expected.insert(expected.end(), {2, 0});
    const auto rest = words({TIME, CONTEXT, 1});
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(target.data, padded(expected));
    EXPECT_EQ(*target.table, (GlobalIdTable{{0, guid(6)}, {1, guid(5)}}));
}

TEST(PropertyObjectCopy, AbsentFromTheSourceRemovesAndFailuresChangeNothing) {
    // The reference in LINK uses index 3 while the table has only index 0, so this source can be
    // read as a property set but the ID cannot be resolved.
    const auto source =
        PropertyObject(encoded({{TIME, words({9})}, {LINK, words({compact_id(3, 1)})}}),
                       table_of({{0, guid(5)}}), 1);
    auto target = object_of({{NAME, create::string("a")}, {TIME, words({1})}});
    // The source has no NAME, and copying makes the target match it, so the property goes away and
    // the call succeeds.
    ASSERT_TRUE(target.copy_property(source, NAME));
    EXPECT_EQ(target.data, encoded({{TIME, words({1})}}));

    // Index 3 is not in the source's table: the error names the ID's place, nothing changes.
    const auto before = target;
    EXPECT_EQ(target.copy_property(source, LINK).error(), (Error{FormatKind::MissingGlobalId, 0}));
    EXPECT_EQ(target, before);
    // Compares the pointers, not the entries: a failed copy must not even swap in an equal table.
    EXPECT_EQ(target.table, before.table);

    ASSERT_TRUE(target.copy_property(source, TIME));
    EXPECT_EQ(target.data, encoded({{TIME, words({9})}}));
}

TEST(PropertyObjectReference, FirstFreeIndexAndCopyOnWrite) {
    // Each row gives a table and the index a new GUID should get, the lowest one not in use.
    const struct {
        const char* name;
        GlobalIdTable table;
        std::uint32_t index;
    } cases[] = {
        {"empty", {}, 0},
        {"a gap", {{0, guid(1)}, {1, guid(2)}, {3, guid(3)}}, 2},
        {"no gap", {{0, guid(1)}, {1, guid(2)}, {2, guid(3)}}, 3},
        {"a gap at 0", {{1, guid(2)}}, 0},
    };
    for (const auto& c : cases) {
        // The test keeps its own pointer to the table, so reference() has to work on a copy and
        // the check on shared below can catch a change made in place.
        const auto shared = table_of(c.table);
        PropertyObject object(encoded({}), shared, 1);
        EXPECT_EQ(object.reference(ExGuid{guid(9), 4}), compact_id(c.index, 4)) << c.name;
        EXPECT_EQ(object.table->at(c.index), guid(9)) << c.name;
        EXPECT_EQ(*shared, c.table) << c.name;
    }

    const auto shared = table_of({{0, guid(1)}, {4, guid(2)}, {6, guid(2)}});
    PropertyObject object(encoded({}), shared, 1);
    // guid(2) is held under 4 and 6, and the lower index is used, although 1 is free and would be
    // lower still.
    EXPECT_EQ(object.reference(ExGuid{guid(2), 255}), compact_id(4, 255));
    EXPECT_EQ(object.table, shared);  // present: no copy
    // The all-zero GUID cannot be added to a table, but one that is already there can be referred
    // to, as the last case shows.
    EXPECT_EQ(object.reference(ExGuid{Guid{}, 1}).error(),
              (Error{WriteKind::IdentityCannotBeAdded, 0}));
    // Too large a number fails after the GUID was added; the entry stays.
    EXPECT_EQ(object.reference(ExGuid{guid(3), 256}).error(),
              (Error{WriteKind::ExtensionExceedsCompactId, 0}));
    // Index 0 is taken, so 1 was the first free one. A caller that gets this error has an extra
    // table entry, though no reference to it.
    EXPECT_EQ(object.table->at(1), guid(3));

    PropertyObject zero(encoded({}), table_of({{0, Guid{}}}), 1);
    EXPECT_EQ(zero.reference(ExGuid{}), compact_id(0, 0));
}

TEST(PropertyObjectReference, AnOwnTableChangesInPlaceOnlyWhileUnshared) {
    auto object = PropertyObject::file(guid(1), "<ifndf>{x}", ".png");
    ASSERT_TRUE(object.has_value());
    // The address tells a change in place from a copy, which the entries alone could not.
    const auto* own = object->table.get();
    ASSERT_TRUE(object->reference(ExGuid{guid(2), 1}));
    // Nobody else holds the table of a freshly made object, so the new entry goes straight into
    // it.
    EXPECT_EQ(object->table.get(), own);

    // The clone shares the table, so from here on neither side may change it in place.
    const auto copy = object->clone();
    ASSERT_TRUE(object->reference(ExGuid{guid(3), 1}));
    // The clone keeps the old table alive, so the new one cannot have been given the same address
    // by chance.
    EXPECT_NE(object->table.get(), own);
    EXPECT_EQ(*copy.table, (GlobalIdTable{{0, guid(1)}, {1, guid(2)}}));
    EXPECT_EQ(object->table->size(), 3u);

    // Here the clone is the one that adds an entry, so copying has to work whichever holder makes
    // the change.
    PropertyObject second = copy.clone();
    ASSERT_TRUE(second.reference(ExGuid{guid(4), 1}));
    EXPECT_EQ(copy.table->size(), 2u);
    // reference() only prepares the table and returns an ID; the encoded data stays as it is until
    // a property is set.
    EXPECT_EQ(second.data, copy.data);
}

// ---------------------------------------------------------------------------------------------
// File-data objects and declarations

TEST(FileDataObjects, DeclarationBodies) {
    const auto object = PropertyObject::file(guid(1), "a", ".png");
    ASSERT_TRUE(object.has_value()) << object.error();
    // Each name is a 32-bit length followed by UTF-16 text without a terminator. The length counts
    // bytes, so "a" has 2 and ".png" 8. Unlike a property set, the body gets no padding and ends
    // at 18 bytes.
    EXPECT_EQ(object->data,
              (ByteVector{2, 0, 0, 0, 'a', 0, 8, 0, 0, 0, '.', 0, 'p', 0, 'n', 0, 'g', 0}));
    EXPECT_EQ(*object->table, (GlobalIdTable{{0, guid(1)}}));
    EXPECT_EQ(object->jcid, FILE_DATA_JCID);
    const auto split = file_declaration(object->data);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(ByteVector(split->reference.begin(), split->reference.end()), (ByteVector{'a', 0}));
    EXPECT_EQ(split->extension.size(), 8u);

    const Error names{WriteKind::InvalidFileDataNames, 0};
    // The explicit length keeps the NUL in the view. Built from the plain literal it would be an
    // empty extension, which is accepted.
    EXPECT_EQ(PropertyObject::file(guid(1), "a", std::string_view("\0", 1)).error(), names);
    const auto bare = PropertyObject::file(guid(1), "a", "");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->data, (ByteVector{2, 0, 0, 0, 'a', 0, 0, 0, 0, 0}));
    // An empty extension is fine, but an empty reference is not, and a NUL inside the reference is
    // refused as well.
    EXPECT_EQ(PropertyObject::file(guid(1), "", ".png").error(), names);
    EXPECT_EQ(PropertyObject::file(guid(1), std::string_view("a\0b", 3), ".png").error(), names);

    const Error malformed{WriteKind::MalformedFileDataDeclaration, 0};
    auto trailing = object->data;
    trailing.push_back(0);
    // In order: a byte too many, no bytes, a length cut short, no second length, and a length of 9
    // with one byte behind it. The two names must fill the body exactly.
    const ByteVector bodies[] = {trailing, {}, {2, 0, 0}, {2, 0, 0, 0, 'a', 0}, {9, 0, 0, 0, 1}};
    for (const auto& body : bodies) EXPECT_EQ(file_declaration(body).error(), malformed);
    // Reading is more lenient than making: two empty names parse, although file() refuses an empty
    // reference.
    EXPECT_TRUE(file_declaration(ByteVector{0, 0, 0, 0, 0, 0, 0, 0}).has_value());
}

// ---------------------------------------------------------------------------------------------
// Stored objects

TEST(PropertyObjects, FromStoredObjectsAndPatchedRevisions) {
    const auto bytes = encoded({{TIME, words({1})}, {LINK, words({A})}});
    const auto table = table_of({{0, guid(1)}});
    const ByteVector clear_file{2, 0, 0, 0, 'a', 0, 2, 0, 0, 0, 'b', 0};
    // The encrypted object holds the same bytes as the editable one, so only its kind can be the
    // reason for refusing it. For the file object, offsets 4 and 10 skip the two 4-byte lengths
    // and pick out the names.
    const std::map<ExGuid, objects::Object> revision = {
        {ExGuid{guid(1), 1}, objects::Object{objects::Properties{bytes}, table, 0x00060007, 1}},
        {ExGuid{guid(2), 1}, objects::Object{objects::Encrypted{bytes}, table, 0x00060007, 1}},
        {ExGuid{guid(3), 1}, objects::Object{objects::File{std::span(clear_file).subspan(4, 2),
                                                           std::span(clear_file).subspan(10, 2)},
                                             table, FILE_DATA_JCID, 1}},
    };
    const auto made = PropertyObject::from_object(revision.at(ExGuid{guid(1), 1}));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->data, bytes);
    EXPECT_EQ(made->table, table);
    EXPECT_EQ(made->jcid, 0x00060007u);
    const Error not_editable{WriteKind::ObjectLacksEditableProperties, 0};
    EXPECT_EQ(PropertyObject::from_object(revision.at(ExGuid{guid(2), 1})).error(), not_editable);
    EXPECT_EQ(PropertyObject::from_object(revision.at(ExGuid{guid(3), 1})).error(), not_editable);

    // An edit lists replacements, then additions, then the object it applies to. They go through
    // the same rules as a patch: TIME has to be present and NAME absent.
    const auto edited = patched(
        revision,
        {ObjectEdit{{{TIME, words({2})}}, {{NAME, create::string("n")}}, ExGuid{guid(1), 1}}});
    ASSERT_TRUE(edited.has_value()) << edited.error();
    // The result holds just the edited object, not the whole revision.
    ASSERT_EQ(edited->size(), 1u);
    const auto& object = edited->at(ExGuid{guid(1), 1});
    EXPECT_EQ(object.data,
              encoded({{TIME, words({2})}, {LINK, words({A})}, {NAME, create::string("n")}}));
    // No new GUID is involved, so the edited object keeps pointing at the table of the stored one.
    EXPECT_EQ(object.table, table);

    // The edits are empty except in the last row, so the other refusals come from the choice of
    // object and not from the change asked for. The absent object has a known GUID and differs
    // only in its number, 2 instead of 1. The last row passes on the error of the patch itself.
    const struct {
        const char* name;
        std::vector<ObjectEdit> edits;
        Error error;
    } refusals[] = {
        {"twice",
         {ObjectEdit{{}, {}, ExGuid{guid(1), 1}}, ObjectEdit{{}, {}, ExGuid{guid(1), 1}}},
         Error{WriteKind::DuplicateObjectEdit, 0}},
        {"absent",
         {ObjectEdit{{}, {}, ExGuid{guid(1), 2}}},
         Error{WriteKind::ObjectAbsentFromActiveRevision, 0}},
        {"encrypted", {ObjectEdit{{}, {}, ExGuid{guid(2), 1}}}, not_editable},
        {"file data", {ObjectEdit{{}, {}, ExGuid{guid(3), 1}}}, not_editable},
        {"a bad patch",
         {ObjectEdit{{{NAME, {}}}, {}, ExGuid{guid(1), 1}}},
         Error{WriteKind::PropertyMissingOrDuplicated, 0}},
    };
    for (const auto& c : refusals) EXPECT_EQ(patched(revision, c.edits).error(), c.error) << c.name;
    // No edits is a success with an empty result, not an error.
    EXPECT_TRUE(patched(revision, {})->empty());
}

}  // namespace
}  // namespace onestore::write
