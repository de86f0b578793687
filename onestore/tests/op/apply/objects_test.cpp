// What new content objects share: the holder pointed at the new object (a paragraph's one
// content, or the page's last top-level object), the layout difference as stored properties,
// and the payload kinds a picture may be stored as.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "onestore/op/apply/objects.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/tests/op/apply/objects_support.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
namespace doc = testing::doc;
using Bytes = std::vector<std::uint8_t>;
using Stored = std::vector<std::pair<std::uint32_t, Bytes>>;
using ErrorKind = store::Kind;
using store::WriteKind;
using store::EditKind;

// Handed to hold as the modification time and looked for afterwards in LAST_MODIFIED_TIME. Its
// four bytes all differ, so a stamp that was truncated or stored in another byte order would not
// compare equal.
constexpr std::uint32_t STAMP = 0x12345678;

// Points as stored, in half-inch units.
const Bytes HALF = {0x00, 0x00, 0x00, 0x3F};   // 18 pt
// 36 points make one unit, so a length divided by 36 is the stored float: 36 pt gives 1.0, whose
// bits 0x3F800000 lie here low byte first.
const Bytes ONE = {0x00, 0x00, 0x80, 0x3F};    // 36 pt
const Bytes TWO = {0x00, 0x00, 0x00, 0x40};    // 72 pt
const Bytes THREE = {0x00, 0x00, 0x40, 0x40};  // 108 pt

// The hold tests pass this identity alone and write no object under it: what they look at is the
// reference in the holder, not the object it names.
const ExGuid NEW = testing::exguid_of(90);
const ExGuid MISSING = testing::exguid_of(99);

// Both get past a plain comparison in one direction or another: NaN compares false with everything
// and infinity is greater than zero, so position and size each need cases for them.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// An empty argument leaves that coordinate unset, which is how the cases below spell half a
// position. Size, user flag and reserved width stay as a default layout has them.
document::Layout at(std::optional<float> x, std::optional<float> y) {
    document::Layout layout;
    layout.x = x;
    layout.y = y;
    return layout;
}
// Leaving out `by_user` keeps the flag unset, which is not the same input as false. Both are
// expected to be stored as the false form of the property.
document::Layout sized(std::optional<float> w, std::optional<float> h,
                       std::optional<bool> by_user = std::nullopt) {
    document::Layout layout;
    layout.max_width = w;
    layout.max_height = h;
    layout.width_set_by_user = by_user;
    return layout;
}
document::Layout reserved(float width) {
    document::Layout layout;
    layout.reserved_width = width;
    return layout;
}

// Copies into plain pairs of identifier and bytes, keeping the order, so that one EXPECT_EQ
// compares identifiers, values and sequence together.
Stored listed(const create::PropertyList& list) {
    Stored out;
    for (const auto& [id, value] : list) out.emplace_back(id, value);
    return out;
}

// layout_values compares two layouts and returns the properties to set and those to remove, or a
// refusal. Position and size are judged as separate groups: an unchanged group adds nothing, while
// a change to one member writes the whole group again. Moving y from 36 to 18 therefore stores x
// as 2.0 as well as y as 0.5.
TEST(OpApplyLayoutValues, WritesTheDifferenceOrRefusesIt) {
    // When `refusal` is set the loop looks at the error alone, so `set` and `remove` are left
    // empty in those cases.
    struct Case {
        const char* name;
        document::Layout before;
        document::Layout after;
        Stored set;
        std::vector<std::uint32_t> remove;
        std::optional<ErrorKind> refusal;
    };
    // Has both groups at once, to pin the order of the output: the two offsets (72 pt as 2.0, 36
    // pt as 1.0) come ahead of width, height and user flag (108 pt as 3.0, 18 pt as 0.5).
    document::Layout placed_and_sized = at(72, 36);
    placed_and_sized.max_width = 108;
    placed_and_sized.max_height = 18;
    // Dropping is not symmetrical: a whole size may be removed, even a stored height without a
    // width, but a position once stored cannot be. Removal names the false form of the user flag
    // even where the flag was true. The subnormal width shows that the check is on being above
    // zero: 1e-40 / 36 is about 1982 of the smallest float steps, 0x07BE, hence the bytes BE 07 00
    // 00. A reserved width passes if it is the same on both sides and is refused if it appears or
    // goes.
    const std::vector<Case> cases = {
        {"nothing to nothing", {}, {}, {}, {}, {}},
        {"a new position",
         {},
         at(72, 36),
         {{property::OFFSET_FROM_PARENT_HORIZ, TWO}, {property::OFFSET_FROM_PARENT_VERT, ONE}},
         {},
         {}},
        {"an unchanged position", at(72, 36), at(72, 36), {}, {}, {}},
        {"one coordinate moved writes both",
         at(72, 36),
         at(72, 18),
         {{property::OFFSET_FROM_PARENT_HORIZ, TWO}, {property::OFFSET_FROM_PARENT_VERT, HALF}},
         {},
         {}},
        {"a dropped position",
         at(72, 36),
         {},
         {},
         {},
         EditKind::PicturePositionNeedsBothCoordinates},
        {"a dropped x",
         at(72, 36),
         at({}, 36),
         {},
         {},
         EditKind::PicturePositionNeedsBothCoordinates},
        {"x alone", {}, at(72, {}), {}, {}, EditKind::PicturePositionNeedsBothCoordinates},
        {"y alone", {}, at({}, 36), {}, {}, EditKind::PicturePositionNeedsBothCoordinates},
        {"a NaN never equals itself",
         at(NaN, 36),
         at(NaN, 36),
         {},
         {},
         EditKind::PicturePositionMustBeFinite},
        {"an infinite y", {}, at(72, INF), {}, {}, EditKind::PicturePositionMustBeFinite},
        {"a new size",
         {},
         sized(108, 72),
         {{property::LAYOUT_MAX_WIDTH, THREE},
          {property::LAYOUT_MAX_HEIGHT, TWO},
          {property::IS_LAYOUT_SIZE_SET_BY_USER, {}}},
         {},
         {}},
        {"a size the user set",
         {},
         sized(108, 72, true),
         {{property::LAYOUT_MAX_WIDTH, THREE},
          {property::LAYOUT_MAX_HEIGHT, TWO},
          {property::IS_LAYOUT_SIZE_SET_BY_USER_TRUE, {}}},
         {},
         {}},
        {"an unchanged size", sized(108, 72, false), sized(108, 72, false), {}, {}, {}},
        {"a new width without height",
         {},
         sized(108, {}),
         {},
         {},
         EditKind::PictureSizeNeedsBothDimensions},
        {"a dropped size",
         sized(108, 72, true),
         {},
         {},
         {property::LAYOUT_MAX_WIDTH, property::LAYOUT_MAX_HEIGHT,
          property::IS_LAYOUT_SIZE_SET_BY_USER},
         {}},
        {"a dropped width keeping the height",
         sized(108, 72),
         sized({}, 72),
         {},
         {},
         EditKind::PictureSizeNeedsBothDimensions},
        {"only the user flag flips",
         sized(108, 72, false),
         sized(108, 72, true),
         {{property::LAYOUT_MAX_WIDTH, THREE},
          {property::LAYOUT_MAX_HEIGHT, TWO},
          {property::IS_LAYOUT_SIZE_SET_BY_USER_TRUE, {}}},
         {},
         {}},
        {"only the height changes",
         sized(108, 72),
         sized(108, 36),
         {{property::LAYOUT_MAX_WIDTH, THREE},
          {property::LAYOUT_MAX_HEIGHT, ONE},
          {property::IS_LAYOUT_SIZE_SET_BY_USER, {}}},
         {},
         {}},
        {"a height alone", {}, sized({}, 72), {}, {}, EditKind::PictureSizeNeedsBothDimensions},
        {"a stored height alone dropped",
         sized({}, 72),
         {},
         {},
         {property::LAYOUT_MAX_WIDTH, property::LAYOUT_MAX_HEIGHT,
          property::IS_LAYOUT_SIZE_SET_BY_USER},
         {}},
        {"a zero width", {}, sized(0, 10), {}, {}, EditKind::PictureSizeMustBePositive},
        {"a negative height", {}, sized(10, -1), {}, {}, EditKind::PictureSizeMustBePositive},
        {"an infinite width", {}, sized(INF, 10), {}, {}, EditKind::PictureSizeMustBePositive},
        {"a NaN width", {}, sized(NaN, 10), {}, {}, EditKind::PictureSizeMustBePositive},
        {"a subnormal width passes",
         {},
         sized(1e-40F, 36),
         {{property::LAYOUT_MAX_WIDTH, {0xBE, 0x07, 0x00, 0x00}},
          {property::LAYOUT_MAX_HEIGHT, ONE},
          {property::IS_LAYOUT_SIZE_SET_BY_USER, {}}},
         {},
         {}},
        {"position before size",
         {},
         placed_and_sized,
         {{property::OFFSET_FROM_PARENT_HORIZ, TWO},
          {property::OFFSET_FROM_PARENT_VERT, ONE},
          {property::LAYOUT_MAX_WIDTH, THREE},
          {property::LAYOUT_MAX_HEIGHT, HALF},
          {property::IS_LAYOUT_SIZE_SET_BY_USER, {}}},
         {},
         {}},
        {"a new reserved width", {}, reserved(36), {}, {}, EditKind::PictureHasNoReservedWidth},
        {"a dropped reserved width",
         reserved(36),
         {},
         {},
         {},
         EditKind::PictureHasNoReservedWidth},
        {"a kept reserved width", reserved(36), reserved(36), {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The ASSERT lines leave the whole test at the first failing case, so the name traced here
        // tells which row stopped it; later rows have then not been run.
        SCOPED_TRACE(c.name);
        const auto values = layout_values(c.before, c.after);
        if (c.refusal) {
            ASSERT_FALSE(values.has_value());
            EXPECT_EQ(values.error(), (store::Error{*c.refusal, 0}));
            continue;
        }
        ASSERT_TRUE(values.has_value()) << values.error();
        // Compared as sequences, so the right properties in another order fail too.
        EXPECT_EQ(listed(values->set), c.set);
        EXPECT_EQ(values->remove, c.remove);
    }
}

// The identity a compact ID of `object` names through its table.
std::optional<ExGuid> resolved(const write::PropertyObject& object, std::uint32_t compact) {
    // A compact ID keeps the index into the object's GUID table in its upper 24 bits and the
    // number that completes the identity in the low 8. For example 0x0000025A means table entry 2
    // with number 0x5A, which is 90.
    const auto found = object.table->find(compact >> 8);
    if (found == object.table->end()) return std::nullopt;
    return ExGuid{found->second, compact & 0xFF};
}

// The references of the property `id` of a changed object, resolved.
std::optional<std::vector<ExGuid>> references(const write::PropertyObject& object,
                                              std::uint32_t id) {
    // Unparsable data, an absent property and a value that is not a list of references all end as
    // nullopt. None of them can be mistaken for an empty list, which comes back as a vector with
    // no entries.
    auto sets = properties::PropertySets::parse(object.data);
    if (!sets) return std::nullopt;
    const auto* property = edit::own_property(*sets, id);
    if (property == nullptr) return std::nullopt;
    const auto* refs = std::get_if<properties::References>(&property->value);
    if (refs == nullptr) return std::nullopt;
    std::vector<ExGuid> out;
    // Each compact ID takes four bytes, so the third one starts at offset 8. Copying with memcpy
    // avoids reading a 32-bit integer from an address that may not be aligned for it.
    for (std::size_t i = 0; i < refs->count(); ++i) {
        std::uint32_t compact = 0;
        std::memcpy(&compact, refs->ids.data() + 4 * i, 4);
        auto id_of = resolved(object, compact);
        // One index without a table entry fails the whole list. Skipping it would let a reference
        // that leads nowhere pass as a shorter, correct-looking list.
        if (!id_of) return std::nullopt;
        out.push_back(*id_of);
    }
    return out;
}

// Gives nullopt for an absent property as well as for a value that is not exactly four bytes. The
// paragraph test relies on the first of these to show that a property is gone.
std::optional<std::uint32_t> u32_of(const write::PropertyObject& object, std::uint32_t id) {
    auto sets = properties::PropertySets::parse(object.data);
    if (!sets) return std::nullopt;
    const auto* property = edit::own_property(*sets, id);
    if (property == nullptr) return std::nullopt;
    const auto* bytes = std::get_if<properties::ByteValue>(&property->value);
    if (bytes == nullptr || bytes->bytes.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes->bytes.data(), 4);
    return value;
}

TEST(OpApplyHold, AParagraphTakesTheObjectAsItsOneContent) {
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    ChangeSet changes;
    // An entry already there for the paragraph is replaced, not edited further.
    auto earlier = write::PropertyObject::from_object(o.view->revision.objects.at(P1));
    ASSERT_TRUE(earlier.has_value());
    // Marks the earlier entry with a property whose absence is checked after hold. If hold went on
    // editing this entry, the marker would survive and the last u32_of check would find it.
    ASSERT_TRUE(earlier->set({{0x14001C3B, {1, 2, 3, 4}}}).has_value());
    changes.emplace(P1, std::move(*earlier));

    // With a holder given, the reference goes into that object's CONTENTS, and the expected list
    // has NEW as its one entry. The change set still has one entry afterwards, since P1's old one
    // is replaced under the same key.
    ASSERT_TRUE(hold(*o.view, changes, NEW, P1, STAMP).has_value());
    ASSERT_EQ(changes.size(), 1U);
    const auto& paragraph = changes.at(P1);
    EXPECT_EQ(references(paragraph, CONTENTS), std::vector<ExGuid>{NEW});
    EXPECT_EQ(u32_of(paragraph, LAST_MODIFIED_TIME), STAMP);
    EXPECT_EQ(u32_of(paragraph, 0x14001C3B), std::nullopt);
    EXPECT_EQ(paragraph.jcid, PARAGRAPH_NODE);
}

// Without a holder the page itself takes the object. Its child list is extended at the end,
// created if the page has none, and refused if the property is stored with another type than a
// list of references.
TEST(OpApplyHold, ThePageListsTheObjectLast) {
    struct Case {
        const char* name;
        std::function<void(Objects&)> change;
        // Optional only to match what references() returns, so the two compare directly. A refused
        // case leaves it empty and is not compared.
        std::optional<std::vector<ExGuid>> children;
        std::optional<ErrorKind> refusal;
    };
    const std::vector<Case> cases = {
        {"after the existing objects", {}, std::vector{TITLE, OUTLINE, OUTLINE_B, NEW}, {}},
        {"a page without a list",
         [](Objects& objects) { drop_prop(objects, PAGE, CHILDREN); },
         std::vector{NEW},
         {}},
        {"a list stored as one reference",
         [](Objects& objects) {
             // The proper list is dropped first. Otherwise the page would carry both forms of the
             // property, and hold could find the good one and succeed.
             drop_prop(objects, PAGE, CHILDREN);
             objects.at(PAGE).props.push_back(doc::refs(0x20001C20, {TITLE}));
         },
         {},
         EditKind::PageHasInvalidChildList},
        {"a list stored as bytes",
         [](Objects& objects) {
             // Same setup as the case above, with raw bytes in place of a reference: a value that
             // cannot be read as identities must be refused and not overwritten.
             drop_prop(objects, PAGE, CHILDREN);
             objects.at(PAGE).props.push_back(doc::bytes(0x1C001C20, {1, 2, 3, 4}));
         },
         {},
         EditKind::PageHasInvalidChildList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(page_section([&](Objects& objects) {
            // The title and outlines stay reachable through the manifest when the page drops them.
            objects.at(MANIFEST).props = {doc::refs(CONTENTS, {PAGE, TITLE, OUTLINE, OUTLINE_B})};
            // Runs after the manifest is rewired, so a case may take the page's list away freely.
            // The first case has no change, and calling an empty std::function would throw.
            if (c.change) c.change(objects);
        }));
        ASSERT_NE(o.view, nullptr);
        ChangeSet changes;
        const auto held = hold(*o.view, changes, NEW, std::nullopt, STAMP);
        if (c.refusal) {
            ASSERT_FALSE(held.has_value());
            EXPECT_EQ(held.error(), (store::Error{*c.refusal, 0}));
            // A refused hold must not leave a half-made entry for the page behind, because whoever
            // holds the change set could still write it out.
            EXPECT_TRUE(changes.empty());
            continue;
        }
        ASSERT_TRUE(held.has_value()) << held.error();
        ASSERT_EQ(changes.size(), 1U);
        // Checks the full sequence: the title and both outlines keep their places and NEW follows
        // them. Where the page had no list, NEW stands alone.
        EXPECT_EQ(references(changes.at(PAGE), CHILDREN), c.children);
        EXPECT_EQ(u32_of(changes.at(PAGE), LAST_MODIFIED_TIME), STAMP);
    }
}

// An identity the page does not hold is reported as an object without editable properties, and the
// change set stays empty, as with the refused child lists.
TEST(OpApplyHold, AMissingHolderIsRefused) {
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    ChangeSet changes;
    const auto held = hold(*o.view, changes, NEW, MISSING, STAMP);
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error(), (store::Error{WriteKind::ObjectLacksEditableProperties, 0}));
    EXPECT_TRUE(changes.empty());
}

// picture_extension goes by the leading bytes and two flags: `shown`, whether a raster stands
// beside the payload, and `printed`, whether the picture is a printout. PNG, JPEG, BMP, GIF and
// TIFF are accepted without either flag, an XPS needs both, and a metafile needs `shown`.
TEST(OpApplyPictureKinds, LeadingBytesGiveTheExtension) {
    struct Case {
        Bytes payload;
        bool shown;
        bool printed;
        std::optional<std::string_view> extension;
    };
    const Bytes emf = objects_support::metafile_header();
    // The same header less its final byte gives no extension, so the whole header has to be there
    // before the payload counts as an EMF.
    const Bytes emf_short(emf.begin(), emf.end() - 1);
    // Most kinds come with a neighbour that just fails: a signature cut by one byte, or one with a
    // wrong value. TIFF is accepted in its two byte orders, 49 49 2A 00 and 4D 4D 00 2A, while the
    // mixture 49 49 00 2A is not. For a WMF without the placeable header the first byte may be 1
    // or 2 but not 3.
    const std::vector<Case> cases = {
        {{0x89, 0x50, 0x4E, 0x47}, false, false, ".png"},
        {{0x89, 0x50, 0x4E}, false, false, std::nullopt},
        {{0xFF, 0xD8, 0xFF}, false, false, ".jpg"},
        {{0xFF, 0xD8}, false, false, std::nullopt},
        {{0x42, 0x4D}, false, false, ".bmp"},
        {{0x42}, false, false, std::nullopt},
        {{0x47, 0x49, 0x46, 0x38, 0x39, 0x61}, false, false, ".gif"},
        {{0x47, 0x49, 0x46}, false, false, std::nullopt},
        {{0x49, 0x49, 0x2A, 0x00}, false, false, ".tif"},
        {{0x4D, 0x4D, 0x00, 0x2A}, false, false, ".tif"},
        {{0x49, 0x49, 0x00, 0x2A}, false, false, std::nullopt},
        {{0x50, 0x4B, 0x03, 0x04}, true, true, ".xps"},
        {{0x50, 0x4B, 0x03, 0x04}, true, false, std::nullopt},
        {{0x50, 0x4B, 0x03, 0x04}, false, true, std::nullopt},
        {{0x50, 0x4B, 0x03}, true, true, std::nullopt},
        {{0x89, 0x50, 0x4E, 0x47}, true, true, ".png"},
        {{}, false, false, std::nullopt},
        {{0x00, 0x00, 0x00, 0x00}, true, true, std::nullopt},
        // Metafiles, kept only beside the raster shown in their place.
        {emf, true, false, ".emf"},
        {emf, true, true, ".emf"},
        {emf, false, false, std::nullopt},
        {emf_short, true, false, std::nullopt},
        {objects_support::metafile_header(0x21), true, false, std::nullopt},
        {{0x01, 0x00, 0x00, 0x00}, true, false, std::nullopt},
        {{0xD7, 0xCD, 0xC6, 0x9A}, true, false, ".wmf"},
        {{0xD7, 0xCD, 0xC6}, true, false, std::nullopt},
        {{0x01, 0x00, 0x09, 0x00}, true, false, ".wmf"},
        {{0x02, 0x00, 0x09, 0x00}, true, false, ".wmf"},
        {{0x03, 0x00, 0x09, 0x00}, true, false, std::nullopt},
        {{0x01, 0x00, 0x09}, true, false, std::nullopt},
        {{0xD7, 0xCD, 0xC6, 0x9A}, false, false, std::nullopt},
        {{0x01, 0x00, 0x09, 0x00}, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the trace is built from the bytes and flags. The parentheses
        // matter, because + binds more tightly than the conditional operator.
        SCOPED_TRACE(::testing::PrintToString(c.payload) + (c.shown ? " shown" : "") +
                     (c.printed ? " printed" : ""));
        EXPECT_EQ(picture_extension(c.payload, c.shown, c.printed), c.extension);
    }
}

// The first three GUID fields are stored low byte first and so print reversed, while the last
// eight bytes print as they lie: 00 01 02 03 becomes 03020100, 04 05 becomes 0504, and 08 09 stays
// 0809. Hexadecimal letters are upper case.
TEST(OpApplyPayloadReference, NamesThePayloadByItsGuidAsStored) {
    const struct {
        revisions::Guid guid;
        std::string reference;
    } cases[] = {
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
          0x0F},
         "<ifndf>{03020100-0504-0706-0809-0A0B0C0D0E0F}"},
        {{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32,
          0x10},
         "<ifndf>{01EFCDAB-4523-8967-FEDC-BA9876543210}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content::payload_reference(c.guid), c.reference);
        // Seven characters of `<ifndf>` and 38 for the braced GUID (32 digits, four hyphens, two
        // braces) make 45, whatever the GUID is.
        EXPECT_EQ(content::payload_reference(c.guid).size(), 45U);
    }
}

}  // namespace
}  // namespace onestore::op::apply
