/*
 * Checks how one stored object becomes an Element: the common properties, those of its kind, note
 * tags, file data, ciphertext, and the leftovers in `extra`. Most tests describe an object as a
 * JCID, ID streams and a property list, pass it through the Objects fixture, and compare the
 * resulting Element or Error with one written by hand. The file and encrypted tests build the
 * object themselves and call Element::parse_with, which also takes the callback that supplies
 * payloads. One test runs a single ElementReader over a run of dissimilar objects and compares
 * each result with a fresh parse. The last test parses real files down to the objects of their
 * labelled revisions and compares the counts by kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/reader.hpp"
#include "onestore/files/files.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/document/reader_fixture.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document::reader_test {
namespace {

namespace property = store::property;

using store::Error;

namespace object_kind = store::object_kind;
// JCID given to the hand-built file objects below. The element must report the same value back.
constexpr std::uint32_t FILE_DATA = 0x00080001;

// An unmodelled property, to show what reaches `extra`.
constexpr std::uint32_t STRAY = 0x14009999;

// The first index picks the property set, with 0 for the object's own set and the note tags' sets
// after it, and the second picks the field within it. `at` throws when an index is out of range,
// so a short `extra` fails the test instead of reading past the end.
Field stray_field(const Element& element, std::size_t set, std::size_t at) {
    return element.extra.at(set).at(at);
}

// Gives the bytes a four-byte property shows when nothing reads it. A p32(STRAY, 99) is expected
// back in `extra` as Field::Bytes over le32(99), not as a number.
std::vector<std::uint8_t> le32(std::uint32_t v) {
    PropertyBytes out;
    append_u32(out, v);
    return out;
}

// Sets the common properties together on an object of unknown kind, so what is read here cannot
// depend on a kind. Two properties that nothing reads are added last to show what is left over.
TEST(ElementReader, ReadsTheCommonPropertiesOfAnyObject) {
    Objects made;
    // Reference properties hold only a count, and their IDs are taken from the stream in the order
    // the properties are stored. The six object IDs here go 2 to the children, 1 to the contents,
    // 1 to the structure, then 1 each to the author and the last author. The single ID of the
    // second stream goes to the spaces. Reordering the reference properties below without
    // reordering these IDs would shift the expectations.
    const Streams streams{{cid(1, 1), cid(1, 2), cid(2, 0), cid(3, 0), cid(4, 0), cid(5, 0)},
                          std::vector<std::uint32_t>{cid(6, 3)},
                          std::nullopt};
    // Two identifiers of 16 bytes each. Every byte equals its own position, so media[1][15] must
    // be 16 + 15 = 31 if the split falls in the right place.
    std::vector<std::uint8_t> media(32);
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<std::uint8_t>(i);
    // Measurements are stored in half-inches and read in points, a factor of 36. Booleans are
    // mixed between true and false so that a stored false is seen to survive as a value and not as
    // an absent field.
    const std::vector<Prop> props{
        prefs(0x24001C20, 2),
        prefs(0x24001C1F, 1),
        prefs(0x24001D5F, 1),
        pref(0x20001D78),
        pref(0x20001D79),
        prefs(0x2C001D63, 1),
        p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 31),
        pfloat(0x14001C14, 0.5f),
        pfloat(0x14001C15, -1.0f),
        pfloat(0x14001C1B, 2.0f),
        pflag(0x08001CBD, false),
        pfloat(0x14001C1C, 3.0f),
        pfloat(0x14001CDB, 4.0f),
        pflag(0x08001C04, true),
        pflag(0x08001C05, false),
        pflag(0x08001C06, true),
        pflag(0x08001C07, true),
        pflag(0x08001C08, false),
        pflag(0x08001C09, true),
        pflag(0x08001E16, true),
        pflag(0x08001E14, true),
        pflag(0x08001E19, false),
        pflag(0x08003401, true),
        pflag(0x08001E22, false),
        ptext(0x1C001C0A, u"Calibri"),
        p16(0x10001C0B, 21),
        p32(0x14001C0C, 0x00112233),
        p32(0x14001C0D, 0xFF000000),
        p32(0x14001C3B, 1033),
        p8(0x0C003477, 7),
        pflag(0x08003476, true),
        pfloat(0x1400342E, 1.0f),
        pfloat(0x1400342F, 0.25f),
        pfloat(0x14003430, 0.5f),
        pfloat(0x14001CCB, 0.75f),
        pbytes(0x1C001C98, media),
        p32(0x14001D09, 11),
        p32(0x14001D7A, 12),
        p32(0x14001C99, 13),
        p32(STRAY, 99),
        pflag(0x08009998, true),
    };
    // The element is reached through a result that may hold an error, so the test stops here on a
    // refusal. The lines below dereference it freely.
    auto element = made.read(UNKNOWN_JCID, streams, props);
    ASSERT_TRUE(element.has_value()) << element.error();

    // An unrecognised JCID is not an error: the element keeps the number, reports the kind
    // Unknown, and still has its common fields filled.
    EXPECT_EQ(element->jcid, UNKNOWN_JCID);
    EXPECT_TRUE(element->kind.is<Kind::Unknown>());
    EXPECT_EQ(element->children, (std::vector<ExGuid>{ex(1, 1), ex(1, 2)}));
    EXPECT_EQ(element->contents, std::vector<ExGuid>{ex(2, 0)});
    EXPECT_EQ(element->structure, std::vector<ExGuid>{ex(3, 0)});
    EXPECT_EQ(element->author, ex(4, 0));
    EXPECT_EQ(element->last_author, ex(5, 0));
    EXPECT_EQ(element->spaces, std::vector<ExGuid>{ex(6, 3)});
    // 31 is the highest level accepted. The refusal test below covers 0 and 32, the values just
    // outside the range.
    EXPECT_EQ(element->level, 31);

    // Each value is the stored one times 36: 0.5 gives 18, -1 gives -36, 2 gives 72, 3 gives 108
    // and 4 gives 144. The negative offset shows that positions may lie left of or above the
    // origin.
    Layout layout;
    layout.x = 18.0f;
    layout.y = -36.0f;
    layout.max_width = 72.0f;
    layout.width_set_by_user = false;
    layout.max_height = 108.0f;
    layout.reserved_width = 144.0f;
    EXPECT_EQ(element->layout, layout);

    // The font size is stored in half-points, so 21 becomes 10.5. Spacings are converted like the
    // layout, from 1, 0.25, 0.5 and 0.75 half-inches to 36, 9, 18 and 27 points. Colours, language
    // and alignment pass through as stored.
    Format format;
    format.bold = true;
    format.italic = false;
    format.underline = true;
    format.strike = true;
    format.superscript = false;
    format.subscript = true;
    format.hidden = true;
    format.hyperlink = true;
    format.hyperlink_label = false;
    format.math = true;
    format.embedded_object = false;
    format.font = "Calibri";
    format.font_size = 10.5f;
    format.color = 0x00112233;
    format.highlight = 0xFF000000;
    format.language = 1033;
    format.alignment = 7;
    format.rtl = true;
    format.space_before = 36.0f;
    format.space_after = 9.0f;
    format.line_spacing = 18.0f;
    format.list_spacing = 27.0f;
    EXPECT_EQ(element->format, format);

    // The size is asserted, not just expected, because the next lines index into the vector.
    ASSERT_EQ(element->media.size(), 2u);
    EXPECT_EQ(element->media[0][0], 0);
    EXPECT_EQ(element->media[1][15], 31);
    EXPECT_EQ(element->created, 11u);
    EXPECT_EQ(element->modified, 12u);
    EXPECT_EQ(element->media_time, 13u);
    EXPECT_TRUE(element->tags.empty());

    // Only what no rule reads is left, in stored order.
    ASSERT_EQ(element->extra.size(), 1u);
    // Two fields remain out of the whole list above. A third would mean that some property was
    // stored under an identifier no rule consumes.
    ASSERT_EQ(element->extra[0].size(), 2u);
    const std::vector<std::uint8_t> ninety_nine = le32(99);
    EXPECT_EQ(stray_field(*element, 0, 0), (Field{STRAY, Field::Bytes{ninety_nine}}));
    // A flag carries its value in the top bit of its identifier and has no bytes of its own. True
    // for 0x08009998 is therefore stored as 0x80000000 + 0x08009998 = 0x88009998, and the field's
    // value is the empty Flag.
    EXPECT_EQ(stray_field(*element, 0, 1), (Field{0x88009998, Field::Flag{}}));
}

// Compares the whole Element with a default one, so a field that gains a value from nothing is
// caught without being named here.
TEST(ElementReader, AnObjectWithoutPropertiesHasEveryFieldAbsent) {
    Objects made;
    auto element = made.read(UNKNOWN_JCID, {}, {});
    ASSERT_TRUE(element.has_value()) << element.error();
    Element expected;
    expected.jcid = UNKNOWN_JCID;
    // The object's own set keeps its place in `extra` even when nothing is left in it, so the
    // result is one empty set and not an empty list. File and encrypted objects, which have no
    // property set, give an empty list instead.
    expected.extra = {{}};
    EXPECT_EQ(*element, expected);
}

// The format is held only by an object that sets part of it, whatever the part's value.
TEST(ElementReader, HoldsAFormatOnlyWhenTheObjectSetsSomeOfIt) {
    // `held` says whether the element should own a Format after reading `props`; `name` only
    // labels a failure.
    struct Case {
        const char* name;
        std::vector<Prop> props;
        bool held;
    };
    // An unread property in the slot of bold makes the reader look, and find nothing.
    std::uint32_t beside_bold = 0x14009000;
    while (Fields::slot_of(beside_bold) != Fields::slot_of(0x08001C04)) ++beside_bold;
    // slot_of can give two identifiers the same slot, and the loop above searches for one that
    // shares the slot of bold. A filled slot is thus no proof that bold is set: the reader has to
    // compare the identifier as well. The last case has an empty string, which still counts as
    // set.
    const std::vector<Case> cases{
        {"no properties", {}, false},
        {"layout and level only",
         {pfloat(0x14001C14, 0.5f), p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 2)},
         false},
        {"an unread property where bold would be", {p32(beside_bold, 1)}, false},
        {"an empty font name", {ptext(0x1C001C0A, u"")}, true},
    };
    // A new Objects for each case keeps what was built for one case away from the next.
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(UNKNOWN_JCID, {}, c.props);
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        EXPECT_EQ(element->format.held(), c.held) << c.name;
    }
    // Each property of a format, alone, is held.
    const std::vector<Prop> each{
        pflag(0x08001C04, false), pflag(0x08001C05, false), pflag(0x08001C06, false),
        pflag(0x08001C07, false), pflag(0x08001C08, false), pflag(0x08001C09, false),
        pflag(0x08001E16, false), pflag(0x08001E14, false), pflag(0x08001E19, false),
        pflag(0x08003401, false), pflag(0x08001E22, false), ptext(0x1C001C0A, u"A"),
        p16(0x10001C0B, 0),       p32(0x14001C0C, 0),       p32(0x14001C0D, 0),
        p32(0x14001C3B, 0),       p8(0x0C003477, 0),        pflag(0x08003476, false),
        pfloat(0x1400342E, 0.0f), pfloat(0x1400342F, 0.0f), pfloat(0x14003430, 0.0f),
        pfloat(0x14001CCB, 0.0f),
    };
    // Uses false and zero wherever it can, since those are the values a careless check would take
    // for absent. The list has to grow with Format, or a new member could go unread here
    // unnoticed.
    for (const auto& prop : each) {
        Objects made;
        auto element = made.read(UNKNOWN_JCID, {}, {prop});
        ASSERT_TRUE(element.has_value()) << element.error();
        EXPECT_TRUE(element->format.held()) << std::hex << prop.id;
        // Being held is not enough. The Format must also differ from a default one, whose members
        // are absent, which shows that the stored false or zero reached a member.
        EXPECT_NE(*element->format, Format{}) << std::hex << prop.id;
    }

    Objects made;
    auto off = made.read(UNKNOWN_JCID, {}, {pflag(0x08001C05, false)});
    ASSERT_TRUE(off.has_value()) << off.error();
    // Italic set to false and bold never set are different answers: the first is an optional
    // holding false, the second an empty optional.
    EXPECT_EQ(off->format->italic, false);
    EXPECT_FALSE(off->format->bold.has_value());
}

// One object that must be refused, with the exact error. `table_of_contents` comes last with a
// default so that cases from ordinary files can leave it out.
struct Refusal {
    const char* name;
    std::uint32_t jcid;
    Streams streams;
    std::vector<Prop> props;
    Error error;
    bool table_of_contents = false;
};

// Builds one note tag list of `count` sets. Each set has a status, because a tag without one is
// refused for that reason, and the caller wants only the number of tags to matter.
std::vector<Prop> tag_sets(std::size_t count) {
    std::vector<std::vector<Prop>> sets;
    for (std::size_t i = 0; i < count; ++i) sets.push_back({p16(property::ACTION_ITEM_STATUS, 0)});
    return {psets(property::NOTE_TAG_STATES, sets)};
}

// Each case must be refused with the right kind and the right offset. Apart from the two cases
// about reading order, an object carries a single defect, so the error can come from one place
// only.
TEST(ElementReader, RefusesMalformedCommonAndSimpleKindProperties) {
    // Refusals of the model kinds use offset 0 here. An unresolved ID instead gives the byte
    // position in its stream: in "children unresolved" the second four-byte ID is the bad one, so
    // the offset is 4.
    const auto err = [](store::Kind kind, std::uint64_t offset = 0) { return Error{kind, offset}; };
    const Streams two_spaces{{}, std::vector<std::uint32_t>{cid(1, 0), cid(2, 0)}, std::nullopt};
    // Streams that are present but empty, as opposed to the default Streams, where they are
    // absent. A version proxy must be refused in both situations.
    const Streams no_contexts{{}, std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{}};
    const Streams two_contexts{
        {}, std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{cid(1, 0), cid(2, 0)}};
    // Lengths that just miss a rule: 3 bytes cannot be whole UTF-16 units, 20 is not a multiple of
    // the 16 bytes of a GUID, and 15 is one byte short of a GUID.
    const std::vector<std::uint8_t> three_bytes{0x41, 0x00, 0x42};
    const std::vector<std::uint8_t> twenty(20);
    const std::vector<std::uint8_t> fifteen(15);
    // Announces one indent but stops a byte early. The count and the three bytes after it take 4,
    // one float takes 4 more, and only 7 are given.
    const std::vector<std::uint8_t> short_indents{1, 0, 0, 0, 0, 0, 0};

    // The cases with two defects fix the order of reading. A level of 0 is reported although the
    // bad media is stored before it, and the section's second template is reported before the bad
    // media, so the level comes first, then the kind, then the media. FLT_MAX is itself finite and
    // only becomes infinite when multiplied by 36, so the check must follow the conversion. The
    // tag without a status has its other numeric fields and a definition that resolves, leaving
    // the status as the only reason to refuse.
    const Refusal cases[] = {
        {"level 0",
         UNKNOWN_JCID,
         {},
         {p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 0)},
         err(store::ModelKind::ChildIndentationLevelIsOutOfRange)},
        {"level 32",
         UNKNOWN_JCID,
         {},
         {p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 32)},
         err(store::ModelKind::ChildIndentationLevelIsOutOfRange)},
        {"level 255",
         UNKNOWN_JCID,
         {},
         {p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 255)},
         err(store::ModelKind::ChildIndentationLevelIsOutOfRange)},
        {"repeated property",
         UNKNOWN_JCID,
         {},
         {p32(STRAY, 1), p32(STRAY, 2)},
         err(store::ModelKind::RepeatedDocumentProperty)},
        {"children unresolved",
         UNKNOWN_JCID,
         objects_only({cid(1, 0), cid(9, 0)}),
         {prefs(0x24001C20, 2)},
         err(store::FormatKind::MissingGlobalId, 4)},
        {"font of odd length",
         UNKNOWN_JCID,
         {},
         {pbytes(0x1C001C0A, three_bytes)},
         err(store::ModelKind::OddUtf16DocumentStringLength)},
        {"offset overflows in points",
         UNKNOWN_JCID,
         {},
         {pfloat(0x14001C14, FLT_MAX)},
         err(store::ModelKind::NonFiniteDocumentMeasurement)},
        {"media of 20 bytes",
         UNKNOWN_JCID,
         {},
         {pbytes(0x1C001C98, twenty)},
         err(store::ModelKind::MediaIdentifiersHaveAnInvalidLength)},
        // The earlier read in the fixed order reports, wherever the properties are stored.
        {"first refusal in reading order",
         UNKNOWN_JCID,
         {},
         {pbytes(0x1C001C98, twenty), p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 0)},
         err(store::ModelKind::ChildIndentationLevelIsOutOfRange)},
        {"ten note tags",
         UNKNOWN_JCID,
         {},
         tag_sets(10),
         err(store::ModelKind::AnElementHasMoreThanNineNoteTags)},
        {"note tag without status",
         UNKNOWN_JCID,
         objects_only({cid(1, 0)}),
         {psets(
             property::NOTE_TAG_STATES,
             {{pref(0x20003488), p16(0x10003463, 1), p16(0x10003464, 2), p32(0x14003467, 3),
               p32(0x1400346E, 4), p32(0x1400346F, 5), p32(0x1400346A, 6), p32(0x1400346B, 7)}})},
         err(store::ModelKind::NoteTagHasNoStatus)},
        {"note tag task id of 15 bytes",
         UNKNOWN_JCID,
         {},
         {psets(property::NOTE_TAG_STATES,
                {{p16(property::ACTION_ITEM_STATUS, 0), pbytes(0x1C003469, fifteen)}})},
         err(store::ModelKind::DocumentScalarHasAnInvalidLength)},
        {"second note tag refused",
         UNKNOWN_JCID,
         objects_only({cid(9, 0)}),
         {psets(property::NOTE_TAG_STATES,
                {{p16(property::ACTION_ITEM_STATUS, 0)},
                 {p16(property::ACTION_ITEM_STATUS, 0), pref(0x20003488)}})},
         err(store::FormatKind::MissingGlobalId)},
        {"section with two templates",
         object_kind::SECTION,
         two_spaces,
         {prefs(0x2C001D62, 2)},
         err(store::ModelKind::SectionHasMultipleDefaultPageTemplates)},
        {"kind refusal before trailing reads",
         object_kind::SECTION,
         two_spaces,
         {pbytes(0x1C001C98, twenty), prefs(0x2C001D62, 2)},
         err(store::ModelKind::SectionHasMultipleDefaultPageTemplates)},
        {"manifest with two histories",
         object_kind::PAGE_MANIFEST,
         two_contexts,
         {prefs(0x3400347B, 2)},
         err(store::ModelKind::PageManifestHasMultipleHistoryContexts)},
        {"version proxy without contexts",
         object_kind::VERSION_PROXY,
         {},
         {},
         err(store::ModelKind::VersionProxyRequiresOneContext)},
        {"version proxy with empty contexts",
         object_kind::VERSION_PROXY,
         no_contexts,
         {prefs(0x3400347B, 0)},
         err(store::ModelKind::VersionProxyRequiresOneContext)},
        {"version proxy with two contexts",
         object_kind::VERSION_PROXY,
         two_contexts,
         {prefs(0x3400347B, 2)},
         err(store::ModelKind::VersionProxyRequiresOneContext)},
        {"page title of odd length",
         object_kind::PAGE,
         {},
         {pbytes(0x1C001D3C, three_bytes)},
         err(store::ModelKind::OddUtf16DocumentStringLength)},
        {"page recordings of 20 bytes",
         object_kind::PAGE,
         {},
         {pbytes(0x1C001CA3, twenty)},
         err(store::ModelKind::MediaIdentifiersHaveAnInvalidLength)},
        {"outline indents too short",
         object_kind::OUTLINE,
         {},
         {pbytes(0x1C001C12, short_indents)},
         err(store::ModelKind::DocumentMeasurementArrayHasAnInvalidLength)},
        {"toc identity of 15 bytes",
         object_kind::TOC_CONTAINER,
         {},
         {pbytes(0x1C001D94, fifteen)},
         err(store::ModelKind::DocumentScalarHasAnInvalidLength),
         true},
    };
    for (const auto& c : cases) {
        Objects made;
        // The flag matters for the last case: the container's identity is read, and so can be
        // refused, only in a table of contents.
        auto element = made.read(c.jcid, c.streams, c.props, c.table_of_contents);
        // Asserted because asking a successful result for its error is undefined behaviour.
        ASSERT_FALSE(element.has_value()) << c.name;
        EXPECT_EQ(element.error(), c.error) << c.name;
    }
}

// Follows two tags and their leftovers to the matching entries of `extra`. The first tag has every
// field and leaves nothing, while the second has only the required status and two properties that
// nothing reads.
TEST(ElementReader, ReadsNoteTagsAndLeavesTheirUnreadPropertiesAtTheirSet) {
    Objects made;
    const std::vector<std::uint8_t> task(16, 0xAB);
    // The single ID belongs to the definition of the first tag. References inside a nested set
    // draw from the same stream as those of the object itself.
    const Streams streams{{cid(1, 5)}, std::nullopt, std::nullopt};
    auto element = made.read(
        UNKNOWN_JCID, streams,
        {psets(property::NOTE_TAG_STATES,
               {{pref(0x20003488), p16(0x10003463, 1), p16(0x10003464, 2), p32(0x14003467, 3),
                 p16(property::ACTION_ITEM_STATUS, 4), p32(0x1400346E, 5), p32(0x1400346F, 6),
                 p32(0x1400346A, 7), p32(0x1400346B, 8), pbytes(0x1C003469, task)},
                {p32(STRAY, 42), p16(property::ACTION_ITEM_STATUS, 0), pflag(0x08009998, true)}}),
         p32(STRAY, 1)});
    ASSERT_TRUE(element.has_value()) << element.error();
    ASSERT_EQ(element->tags.size(), 2u);

    // The numbers 1 to 8 are all different, so two fields read from each other's identifiers would
    // show up as a swap.
    Tag first;
    first.definition = ex(1, 5);
    first.action_type = 1;
    first.shape = 2;
    first.property_status = 3;
    first.status = 4;
    first.created = 5;
    first.completed = 6;
    first.start = 7;
    first.due = 8;
    Guid task_id;
    task_id.fill(0xAB);
    first.task_id = task_id;
    // Index into `extra` of the set this tag came from. Set 0 is the object's own, so the first
    // tag points to 1 and the second to 2.
    first.extra_set = 1;
    EXPECT_EQ(element->tags[0], first);

    // A stored status of 0 equals the default, so only the set index has to be filled in. The
    // optional fields must stay absent and not turn into zeros.
    Tag second;
    second.extra_set = 2;
    EXPECT_EQ(element->tags[1], second);

    ASSERT_EQ(element->extra.size(), 3u);
    // The tag list itself is read; the stray property of the top set is not.
    ASSERT_EQ(element->extra[0].size(), 1u);
    EXPECT_EQ(element->extra[0][0].id, STRAY);
    // The first tag's set is kept although it is empty. Dropping it would move the second tag's
    // leftovers to index 1 and make its extra_set point past the end.
    EXPECT_TRUE(element->extra[1].empty());
    const std::vector<std::uint8_t> forty_two = le32(42);
    // The status stood between these two properties and has been taken out. The others keep the
    // order in which they were stored.
    EXPECT_EQ(element->extra[2], (std::vector<Field>{Field{STRAY, Field::Bytes{forty_two}},
                                                     Field{0x88009998, Field::Flag{}}}));
}

// The accepted side of the limit; ten tags are refused in the test above.
TEST(ElementReader, NineNoteTagsAreAccepted) {
    Objects made;
    std::vector<std::vector<Prop>> sets;
    // Every tag gets its own status, 0 to 8, so the loop below also notices tags that come back in
    // another order.
    for (std::uint16_t i = 0; i < 9; ++i) sets.push_back({p16(property::ACTION_ITEM_STATUS, i)});
    auto element = made.read(UNKNOWN_JCID, {}, {psets(property::NOTE_TAG_STATES, sets)});
    ASSERT_TRUE(element.has_value()) << element.error();
    ASSERT_EQ(element->tags.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(element->tags[i].status, i);
        EXPECT_EQ(element->tags[i].extra_set, i + 1);
    }
    // Nine tag sets plus the object's own set.
    EXPECT_EQ(element->extra.size(), 10u);
}

// Reads the same JCID, streams and properties twice, changing only the table-of-contents flag, so
// any difference in the result comes from that flag.
TEST(ElementReader, TocContainerIsATocOnlyInATableOfContents) {
    const std::vector<std::uint8_t> identity(16, 0x5A);
    const Streams streams{{cid(1, 0), cid(2, 0)}, std::nullopt, std::nullopt};
    // Five properties for five fields of Kind::Toc. Their order here is the order expected of the
    // leftovers in the second half of the test.
    const std::vector<Prop> props{prefs(0x24001CF6, 2), ptext(0x1C001D6B, u"Notes.one"),
                                  pbytes(0x1C001D94, identity), p32(0x14001CB9, 3),
                                  p32(0x14001CBE, 0x00FF00)};

    Objects made;
    auto toc = made.read(object_kind::TOC_CONTAINER, streams, props, true);
    ASSERT_TRUE(toc.has_value()) << toc.error();
    Kind::Toc expected;
    expected.entries = {ex(1, 0), ex(2, 0)};
    expected.filename = "Notes.one";
    Guid id;
    id.fill(0x5A);
    expected.identity = id;
    expected.order = 3;
    expected.color = 0x00FF00;
    EXPECT_EQ(toc->kind, Kind(expected));
    // Nothing is left over, so all five properties were consumed by the kind.
    EXPECT_EQ(toc->extra, Remainder{{}});

    // Outside a table of contents the container gets no rule of its own. The read still succeeds,
    // with the kind Unknown and the properties handed on unread.
    auto section = made.read(object_kind::TOC_CONTAINER, streams, props, false);
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_TRUE(section->kind.is<Kind::Unknown>());
    ASSERT_EQ(section->extra.size(), 1u);
    std::vector<std::uint32_t> ids;
    for (const auto& field : section->extra[0]) ids.push_back(field.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x24001CF6, 0x1C001D6B, 0x1C001D94, 0x14001CB9,
                                               0x14001CBE}));
    // Unread references are resolved too: `extra` holds full identifiers, not the compact ones of
    // the stream. This is why an ID that cannot be resolved is refused even when it belongs to a
    // property that no rule reads.
    EXPECT_EQ(section->extra[0][0].value, (Field::Value{Field::Objects{{ex(1, 0), ex(2, 0)}}}));
}

// One object of a simple kind, with the Kind it must produce. There is no table-of-contents flag,
// so these are read as objects of an ordinary file.
struct OwnCase {
    const char* name;
    std::uint32_t jcid;
    Streams streams;
    std::vector<Prop> props;
    Kind expected;
};

// Every property a kind reads is consumed, so nothing reaches `extra`: a wrong identifier shows
// both as a missing field and as a leftover.
TEST(ElementReader, ReadsTheOwnPropertiesOfTheSimpleKinds) {
    // Two GUIDs, one of 0x11 bytes and one of 0x22 bytes. The fill starts at byte 16, the boundary
    // between them.
    std::vector<std::uint8_t> recordings(32, 0x11);
    std::fill(recordings.begin() + 16, recordings.end(), 0x22);
    // Count 2, three bytes up to the floats, then 1.0 and 0.5 half-inches.
    std::vector<std::uint8_t> indents{2, 0, 0, 0};
    // Appends the bit pattern of each float, which brings the array to 4 + 2 * 4 = 12 bytes. The
    // outline case expects 36 and 18 points from it.
    for (const float f : {1.0f, 0.5f}) {
        const auto bits = le32(std::bit_cast<std::uint32_t>(f));
        indents.insert(indents.end(), bits.begin(), bits.end());
    }
    // A section's template is drawn from the second stream and a history context from the third,
    // so each kind is given an ID where it looks for one.
    const Streams one_space{{}, std::vector<std::uint32_t>{cid(3, 0)}, std::nullopt};
    const Streams one_context{
        {}, std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{cid(4, 2)}};

    // The four measurements are again 36 times the stored ones: 10, 1, 0.5 and 0.25 become 360,
    // 36, 18 and 9. The page's own level is a plain number, unrelated to the outline level with
    // its range of 1 to 31.
    Kind::Page page;
    page.alternate_title = "Title";
    page.level = 2;
    page.width = 360.0f;
    page.height = 36.0f;
    page.margin_origin_x = 18.0f;
    page.margin_origin_y = 9.0f;
    page.rtl = false;
    page.recordings = {guid_of(0x11), guid_of(0x22)};

    // Several kinds appear twice, once with their reference or array and once without, because for
    // a section, an outline and a manifest having none is valid. A version proxy has no such
    // second case, since it needs exactly one context. The author's name shows the conversion of
    // text: U+00EB becomes the two UTF-8 bytes C3 AB.
    const OwnCase cases[] = {
        {"section with a template",
         object_kind::SECTION,
         one_space,
         {prefs(0x2C001D62, 1)},
         Kind::Section{ex(3, 0)}},
        {"section without templates", object_kind::SECTION, {}, {}, Kind::Section{}},
        {"page",
         object_kind::PAGE,
         {},
         {ptext(0x1C001D3C, u"Title"), p32(0x14001DFF, 2), pfloat(0x14001C01, 10.0f),
          pfloat(0x14001C02, 1.0f), pfloat(0x14001D0F, 0.5f), pfloat(0x14001D10, 0.25f),
          pflag(0x08001C92, false), pbytes(0x1C001CA3, recordings)},
         page},
        {"outline",
         object_kind::OUTLINE,
         {},
         {pbytes(0x1C001C12, indents)},
         Kind::Outline{{36.0f, 18.0f}}},
        {"outline without indents", object_kind::OUTLINE, {}, {}, Kind::Outline{}},
        {"manifest with a history",
         object_kind::PAGE_MANIFEST,
         one_context,
         {prefs(0x3400347B, 1)},
         Kind::Manifest{ex(4, 2)}},
        {"manifest without history", object_kind::PAGE_MANIFEST, {}, {}, Kind::Manifest{}},
        {"version proxy",
         object_kind::VERSION_PROXY,
         one_context,
         {prefs(0x3400347B, 1), p64(0x18001D77, 0x01D2030405060708)},
         Kind::VersionProxy{ex(4, 2), 0x01D2030405060708}},
        {"revision metadata",
         0x00020044,
         {},
         {p64(0x18001D77, 0x0102030405060708)},
         Kind::RevisionMetadata{0x0102030405060708}},
        {"page metadata",
         0x00020030,
         {},
         {ptext(0x1C001CF3, u"Cached"), p32(0x14001DFF, 1)},
         Kind::Metadata{"Cached", 1}},
        {"conflict metadata",
         0x00020038,
         {},
         {ptext(0x1C001CF3, u"Old"), p32(0x14001DFF, 3), ptext(0x1C001D9E, u"Ann")},
         Kind::ConflictMetadata{"Old", 3, "Ann"}},
        {"section metadata",
         0x00020031,
         {},
         {ptext(0x1C00349B, u"Work"), p32(0x14001CBE, 0xABCDEF)},
         Kind::SectionMetadata{"Work", 0xABCDEF}},
        {"template metadata",
         0x0002003E,
         {},
         {ptext(0x1C001CA5, u"Plain")},
         Kind::TemplateMetadata{"Plain"}},
        {"author", 0x00120001, {}, {ptext(0x1C001D75, u"Zo\u00EB")}, Kind::Author{"Zo\xC3\xAB"}},
    };
    for (const auto& c : cases) {
        Objects made;
        auto element = made.read(c.jcid, c.streams, c.props);
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        EXPECT_EQ(element->kind, c.expected) << c.name << ": got " << element->kind.name();
        // The second half of the check described above: one empty set, with every property of the
        // case consumed.
        EXPECT_EQ(element->extra, Remainder{{}}) << c.name;
        EXPECT_EQ(element->jcid, c.jcid) << c.name;
    }
}

// Reads objects without streams or properties, so the JCID alone decides the kind. That works only
// for kinds that accept an empty object, which is why VersionProxy is not listed: without a
// context it would be refused.
TEST(ElementReader, ChoosesTheKindFromTheJcid) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00060007, "Section"},
        {0x00060008, "PageSeries"},
        {0x0006000B, "Page"},
        {0x0006000C, "Outline"},
        {0x0006000D, "Paragraph"},
        {0x0006000E, "RichText"},
        {0x00060011, "Image"},
        {0x00060012, "List"},
        {0x00060014, "Ink"},
        {0x00060019, "OutlineGroup"},
        {0x00060022, "Table"},
        {0x00060023, "Row"},
        {0x00060024, "Cell"},
        {0x0006002C, "Title"},
        {0x00060035, "Attachment"},
        {0x00060037, "Manifest"},
        {0x0006003C, "VersionHistory"},
        {0x00020001, "Unknown"},
        {0x00020030, "Metadata"},
        {0x00020031, "SectionMetadata"},
        {0x00020038, "ConflictMetadata"},
        {0x0002003B, "InkData"},
        {0x0002003E, "TemplateMetadata"},
        {0x00020044, "RevisionMetadata"},
        {0x00020046, "VersionHistoryMetadata"},
        {0x00020047, "InkStroke"},
        {0x00120001, "Author"},
        {0x00120043, "TagDefinition"},
        {0x00120048, "InkStyle"},
        {0x0012004D, "Style"},
        // Near misses of known JCIDs.
        {0x0006000A, "Unknown"},
        {0x00160007, "Unknown"},
        {0x00000000, "Unknown"},
    };
    // The near misses must come out as Unknown and not as an error. 0x00160007 shares its low half
    // with the section's 0x00060007, so the whole number has to be compared.
    for (const auto& [jcid, name] : cases) {
        Objects made;
        auto element = made.read(jcid, {}, {});
        ASSERT_TRUE(element.has_value()) << std::hex << jcid << ": " << element.error();
        EXPECT_EQ(element->kind.name(), name) << std::hex << jcid;
    }
}

// File-data objects.

constexpr std::string_view GUID_TEXT = "00112233-4455-6677-8899-AABBCCDDEEFF";

// One file object and what its reader must do. `extension` is raw bytes and not text, so that a
// case can give an odd length or a broken surrogate.
struct FileCase {
    const char* name;
    std::string reference;
    PropertyBytes extension;
    // What the access answers; none means it must not be asked.
    std::optional<std::expected<int, Error>> access;
    // When this is set the read must fail, and the two expectations below it are not looked at.
    std::optional<Error> error;
    files::FileDataReference expected_reference;
    const char* expected_extension = "";
};

// Covers the three forms of reference and the failures around them. Besides the result, it checks
// whether the payload was asked for, since only a reference into the store has a payload to fetch.
TEST(ElementReader, ReadsFileDataObjects) {
    const Guid guid = *files::guid(GUID_TEXT);
    // The GUID stands between braces after one prefix, and before the `.onebin` ending after the
    // other. The external form keeps its file name as text, while the internal one is parsed into
    // a Guid.
    const std::string internal = "<ifndf>{" + std::string(GUID_TEXT) + "}";
    const std::string external = "<file>" + std::string(GUID_TEXT) + ".onebin";
    // A kind and an offset that nothing else in this test produces, so finding them in the result
    // proves that the error of the access was passed on unchanged.
    const Error access_error{store::FormatKind::Truncated, 0x1234};
    const files::FileDataReference in_store{files::FileDataReference::Internal{guid}};
    const files::FileDataReference beside{
        files::FileDataReference::External{std::string(GUID_TEXT) + ".onebin"}};
    const files::FileDataReference invalid{files::FileDataReference::Invalid{}};

    // A single byte 2E is half a UTF-16 unit and gives the odd-length error. The bytes 00 D8 form
    // the unit D800, a high surrogate with no partner, so the length is fine but the text is not.
    // With an internal reference the access error hides a bad extension; with an external one no
    // access happens and the extension's own error appears.
    const FileCase cases[] = {
        {"internal", internal, utf16_ascii(".png"), std::expected<int, Error>(0), std::nullopt,
         in_store, ".png"},
        {"external", external, utf16_ascii(".bin"), std::nullopt, std::nullopt, beside, ".bin"},
        {"invalid", "<invfdo>", utf16_ascii(""), std::nullopt, std::nullopt, invalid},
        {"access fails", internal, utf16_ascii(".png"), std::unexpected(access_error), access_error,
         in_store},
        // The access is asked before the extension is looked at.
        {"access fails, odd extension", internal, PropertyBytes{0x2E},
         std::unexpected(access_error), access_error, in_store},
        {"odd extension", external, PropertyBytes{0x2E}, std::nullopt,
         Error{store::ModelKind::OddUtf16DocumentStringLength, 0}, beside},
        {"unpaired surrogate in extension", external, PropertyBytes{0x00, 0xD8}, std::nullopt,
         Error{store::ModelKind::InvalidUtf16DocumentString, 0}, beside},
        {"bad reference", "<bogus>", utf16_ascii(".png"), std::nullopt,
         Error{store::FormatKind::InvalidFileReferenceSyntax, 0}, invalid},
    };
    // Declared outside the loop so that it outlives the views handed out by the access. The
    // address check below relies on this one buffer.
    const std::vector<std::uint8_t> payload{1, 2, 3, 4, 5};
    for (const auto& c : cases) {
        Objects made;
        const auto reference = made.keep(utf16_ascii(c.reference));
        const auto extension = made.keep(c.extension);
        const auto object = made.object(FILE_DATA, objects::File{reference, extension});
        int calls = 0;
        // Counts its calls and checks which GUID it is asked for. The lambda captures locals by
        // reference, so it may be used only within this turn of the loop.
        const PayloadAccess access =
            [&](const Guid& asked) -> std::expected<std::span<const std::uint8_t>, Error> {
            ++calls;
            EXPECT_EQ(asked, guid) << c.name;
            // Two layers are tested: whether an access is expected at all, and whether it is to
            // succeed. `*c.access` converts to true when it holds a value, so the 0 in the table
            // means success. A call that was not expected is answered with an error, which makes
            // the read fail in addition to the wrong count.
            if (!c.access || !*c.access) {
                return std::unexpected(c.access ? c.access->error() : access_error);
            }
            return std::span<const std::uint8_t>(payload);
        };
        auto element = Element::parse_with(object, false, access);
        // Stands before the error branch so that the failing cases are counted too. A failing
        // access must be asked once and not retried.
        EXPECT_EQ(calls, c.access ? 1 : 0) << c.name;
        if (c.error) {
            ASSERT_FALSE(element.has_value()) << c.name;
            EXPECT_EQ(element.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(element.has_value()) << c.name << ": " << element.error();
        // `get` gives a null pointer when the element is of another kind, hence the assertion
        // before it is used.
        const auto* file = element->kind.get<Kind::File>();
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(file->reference, c.expected_reference) << c.name;
        EXPECT_EQ(file->extension, c.expected_extension) << c.name;
        if (c.access) {
            ASSERT_TRUE(file->payload.has_value()) << c.name;
            // A view of what the access answered, not a copy.
            EXPECT_EQ(file->payload->data(), payload.data()) << c.name;
            EXPECT_EQ(file->payload->size(), payload.size()) << c.name;
        } else {
            // External and invalid references still give a File element. The payload is absent,
            // which is different from being present with no bytes.
            EXPECT_FALSE(file->payload.has_value()) << c.name;
        }
        EXPECT_EQ(element->jcid, FILE_DATA) << c.name;
        // A file object has no property set, so `extra` holds no sets at all, unlike the one empty
        // set of an object with properties.
        EXPECT_TRUE(element->extra.empty()) << c.name;
        EXPECT_TRUE(element->children.empty()) << c.name;
        EXPECT_EQ(element->format, Format{}) << c.name;
    }
}

// Uses a character outside ASCII, which the utf16_ascii cases above cannot cover. U+00E9 is one
// UTF-16 unit and must become the UTF-8 bytes C3 A9.
TEST(ElementReader, FileExtensionIsDecoded) {
    Objects made;
    const auto object = made.object(FILE_DATA, objects::File{made.keep(utf16_ascii("<invfdo>")),
                                                             made.keep(utf16(u".p\u00E9g"))});
    auto element = Element::parse_with(object, false, Objects::no_payloads());
    ASSERT_TRUE(element.has_value()) << element.error();
    EXPECT_EQ(element->kind.get<Kind::File>()->extension, ".p\xC3\xA9g");
}

// The object has the JCID of a page but its content is encrypted, and the content decides: the
// kind is Encrypted, while the JCID is kept as it was.
TEST(ElementReader, EncryptedObjectsKeepTheirCiphertext) {
    Objects made;
    const auto bytes = made.keep({9, 8, 7});
    const auto object = made.object(0x0006000B, objects::Encrypted{bytes});
    auto element = Element::parse_with(object, false, Objects::no_payloads());
    ASSERT_TRUE(element.has_value()) << element.error();
    const auto* encrypted = element->kind.get<Kind::Encrypted>();
    ASSERT_NE(encrypted, nullptr);
    // Equal addresses show that the element refers to the object's bytes instead of copying them.
    // They must therefore stay alive as long as the element is used.
    EXPECT_EQ(encrypted->ciphertext.data(), bytes.data());
    EXPECT_EQ(encrypted->ciphertext.size(), 3u);
    EXPECT_EQ(element->jcid, 0x0006000Bu);
    EXPECT_TRUE(element->extra.empty());
}

// A reader kept from object to object (as the document parse keeps one) keeps its room, its
// lookup of the set being read and the GUIDs it resolved: none of it may leak into the next object,
// whatever the one before held, refused or was resolved through.
TEST(ElementReader, OneReaderReadsEachObjectAsAFreshOneDoes) {
    Objects made;
    revisions::GlobalIdTable other_table;
    // Gives indexes 1 to 8 the GUIDs guid_of(101) to guid_of(108).
    for (std::uint8_t k = 1; k <= 8; ++k)
        other_table[k] = guid_of(static_cast<std::uint8_t>(k + 100));
    const auto other_ids = std::make_shared<const revisions::GlobalIdTable>(other_table);

    // More properties than the reader holds without growing, and nested sets.
    std::vector<Prop> many;
    // Identifiers 0x14009000 to 0x14009045, each with its position as the value. One of them,
    // 0x14009005, returns in the small page object below with the value 7 instead of 5, so a stale
    // lookup would give a visibly wrong answer.
    for (std::uint32_t i = 0; i < 70; ++i) many.push_back(p32(0x14009000 + i, i));
    many.push_back(prefs(0x24001C20, 2));
    many.push_back(
        psets(property::NOTE_TAG_STATES, {{p16(property::ACTION_ITEM_STATUS, 1), p32(STRAY, 2)},
                                          {p16(property::ACTION_ITEM_STATUS, 3)}}));
    many.push_back(pflag(0x08001C04, true));
    // Two IDs are enough for the large object, because its children are its only references.
    const Streams two{{cid(1, 1), cid(2, 2)}, std::nullopt, std::nullopt};

    // The checks at the end use positions in this list: 0 the large object, 1 the other table, 2
    // the refused tag, 3 the refused level, 4 the small page, 5 the empty outline, 6 the
    // unresolved reference, 7 the encrypted page. Insert new objects at the end, or adjust those
    // positions.
    std::vector<objects::Object> objects;
    objects.push_back(made.properties(UNKNOWN_JCID, two, many));
    // The same compact IDs under another table resolve to other GUIDs.
    objects.push_back(made.properties(UNKNOWN_JCID, two, {prefs(0x24001C20, 2)}));
    objects.back().global_ids = other_ids;
    // Refused in the middle of its note tags, and before its own properties.
    objects.push_back(
        made.properties(object_kind::SECTION, {},
                        {psets(property::NOTE_TAG_STATES,
                               {{p16(property::ACTION_ITEM_STATUS, 1)}, {p32(STRAY, 5)}}),
                         p32(STRAY, 6)}));
    // Refused on its level, read first.
    objects.push_back(made.properties(
        UNKNOWN_JCID, {}, {p8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 0), pflag(0x08001C05, true)}));
    // A few properties where the ones before held many: each absent one must read as absent.
    objects.push_back(made.properties(object_kind::PAGE, objects_only({cid(1, 4)}),
                                      {p32(0x14009005, 7), pref(0x20001D78), p32(STRAY, 8)}));
    // An object with no properties after one with a few: anything found in it would have to come
    // from an earlier object.
    objects.push_back(made.properties(object_kind::OUTLINE, {}, {}));
    // Refused while its unread properties are gathered: an unread reference the table lacks.
    objects.push_back(made.properties(UNKNOWN_JCID, objects_only({cid(9, 1)}),
                                      {p32(STRAY, 9), prefs(0x24009997, 1)}));
    objects.push_back(made.object(object_kind::PAGE, objects::Encrypted{made.keep({1, 2, 3})}));

    // Must be created once, outside the loop. Creating it for each object would compare two fresh
    // reads and test nothing.
    ElementReader reader;
    // Forwards and backwards, so that every object follows both a larger and a smaller one.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < objects.size(); ++i) order.push_back(i);
    // Counts down with an unsigned index: the comparison uses the value before the decrement, so
    // the body sees the last position down to 0 and the loop ends without wrapping inside it.
    for (std::size_t i = objects.size(); i-- > 0;) order.push_back(i);
    for (const std::size_t i : order) {
        const auto fresh = Element::parse_with(objects[i], false, Objects::no_payloads());
        const auto kept = reader.read(objects[i], false, Objects::no_payloads());
        // Compares complete results, so a refusal must match in its error just as an element must
        // match in its fields.
        EXPECT_EQ(kept, fresh) << "object " << i;
    }
    // What the fresh reads are, so that the comparison above compares something.
    const auto first = Element::parse_with(objects[0], false, Objects::no_payloads());
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->children, (std::vector<ExGuid>{ex(1, 1), ex(2, 2)}));
    EXPECT_EQ(first->tags.size(), 2u);
    // The 70 unread properties and nothing else: the children, the tag list and bold were
    // consumed, and the stray property of the first tag lies in that tag's own set.
    EXPECT_EQ(first->extra.at(0).size(), 70u);
    const auto second = Element::parse_with(objects[1], false, Objects::no_payloads());
    ASSERT_TRUE(second.has_value()) << second.error();
    // The compact IDs are the same two as in the first object. Index 1 now leads to guid_of(101)
    // and index 2 to guid_of(102), while the numbers 1 and 2 after them stay. GUIDs remembered
    // from the first object would give the old pair.
    EXPECT_EQ(second->children,
              (std::vector<ExGuid>{ExGuid{guid_of(101), 1}, ExGuid{guid_of(102), 2}}));
    // Its first tag is complete and the second has only a stray property, so the refusal comes
    // after one tag has already been read.
    EXPECT_EQ(Element::parse_with(objects[2], false, Objects::no_payloads()).error().kind,
              store::ModelKind::NoteTagHasNoStatus);
    EXPECT_EQ(Element::parse_with(objects[3], false, Objects::no_payloads()).error().kind,
              store::ModelKind::ChildIndentationLevelIsOutOfRange);
    // Index 9 has no entry in the table. No rule reads this property, so the error arises while
    // the leftovers are collected.
    EXPECT_EQ(Element::parse_with(objects[6], false, Objects::no_payloads()).error().kind,
              store::FormatKind::MissingGlobalId);
}

// Every labelled revision of the real files: no object is refused.

// Views into the image, not copies.
bool inside(std::span<const std::uint8_t> view, std::span<const std::uint8_t> image) {
    // Addresses are compared as integers because ordering pointers into different arrays is
    // unspecified, and a view outside the image is exactly the case to detect. The end may touch
    // the end of the image: with 10 bytes at 100, a view of 4 at 106 passes and one at 107 does
    // not. An empty view counts as outside, so the callers also require that there are bytes.
    const auto at = reinterpret_cast<std::uintptr_t>(view.data());
    const auto start = reinterpret_cast<std::uintptr_t>(image.data());
    return !view.empty() && at >= start && at + view.size() <= start + image.size();
}

// A fixture file with the results expected from it. `kinds` is compared as one string, so its
// spacing and order matter.
struct RealFile {
    const char* file;
    bool table_of_contents;
    // Elements by kind over every labelled revision, in kind-name order.
    const char* kinds;
};

// Reads the files the way a caller would, from the store through the revision index and the
// resolved objects to the elements. Its failure messages name the file, and for an object also its
// ID and JCID.
TEST(ElementReader, ReadsEveryObjectOfTheRealFiles) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const RealFile files_[] = {
        {"file-data.one", false,
         "Attachment=1 Author=2 File=2 Manifest=1 Metadata=2 Outline=3 Page=1 PageSeries=1 "
         "Paragraph=5 RevisionMetadata=1 RichText=4 Section=1 SectionMetadata=1 Style=5 Title=1 "
         "VersionHistory=1 VersionHistoryMetadata=1"},
        {"no-file-data.one", false,
         "Author=2 Manifest=1 Metadata=2 Outline=3 Page=1 PageSeries=1 Paragraph=4 "
         "RevisionMetadata=1 RichText=4 Section=1 SectionMetadata=1 Style=6 Title=1 "
         "VersionHistory=1 VersionHistoryMetadata=1"},
        {"protected.one", false, "Encrypted=31"},
        {"notebook.onetoc2", true, "Toc=30"},
        {"no-section.onetoc2", true, "Toc=10"},
    };
    for (const auto& real : files_) {
        const auto bytes = base::testing::read_file(base::testing::real_fixtures() / real.file);
        auto store = store::Store::parse(store::make_image(bytes));
        ASSERT_TRUE(store.has_value()) << real.file << ": " << store.error();
        EXPECT_EQ(store->header().kind == store::FileKind::TableOfContents, real.table_of_contents);
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << real.file << ": " << index.error();
        const auto image = store->bytes();
        // Looks up payloads in the store by reference, so the store has to outlive both this
        // callback and the views it returns.
        const PayloadAccess access = [&store](const Guid& guid) { return store->file_data(guid); };

        std::map<std::string, std::size_t> kinds;
        std::set<std::uint32_t> unknown;
        std::map<ExGuid, std::size_t> payloads;
        for (const auto& [space_id, space] : index->spaces()) {
            // Several labels may name the same revision. Collecting them in a set first makes each
            // revision count once within its space; otherwise the totals would depend on the
            // number of labels.
            std::set<ExGuid> labelled;
            for (const auto& [key, revision] : space.labels) labelled.insert(revision);
            for (const auto& revision : labelled) {
                auto resolved = index->resolve(space_id, revision);
                ASSERT_TRUE(resolved.has_value()) << real.file << ": " << resolved.error();
                for (const auto& [id, object] : resolved->objects) {
                    auto element = Element::parse_with(object, real.table_of_contents, access);
                    ASSERT_TRUE(element.has_value())
                        << real.file << " object " << id << " jcid " << std::hex << object.jcid
                        << ": " << element.error();
                    // Counts an object again in each revision that contains it, so the totals are
                    // of elements read and not of distinct objects.
                    ++kinds[std::string(element->kind.name())];
                    // Remembers the JCID and not the object, so that the failure message can say
                    // which number has no rule.
                    if (element->kind.is<Kind::Unknown>()) unknown.insert(object.jcid);
                    if (std::holds_alternative<objects::Encrypted>(object.data)) {
                        EXPECT_TRUE(element->kind.is<Kind::Encrypted>()) << real.file << " " << id;
                    }
                    if (const auto* encrypted = element->kind.get<Kind::Encrypted>()) {
                        EXPECT_TRUE(inside(encrypted->ciphertext, image)) << real.file << " " << id;
                    }
                    if (const auto* file = element->kind.get<Kind::File>()) {
                        if (file->payload) {
                            // Keyed by object ID, so a file object that appears in several
                            // revisions adds its size only once.
                            payloads[id] = file->payload->size();
                            EXPECT_TRUE(inside(*file->payload, image)) << real.file << " " << id;
                        }
                    }
                }
            }
        }
        std::string counted;
        // The map hands out names in sorted order, which gives the same string on each run and
        // matches the order used in the table.
        for (const auto& [name, count] : kinds) {
            counted += (counted.empty() ? "" : " ") + name + "=" + std::to_string(count);
        }
        EXPECT_EQ(counted, real.kinds) << real.file;
        // An unknown kind is accepted by the reader but not by this test: the real files are
        // expected to contain only kinds that have a rule. The first JCID is printed in
        // hexadecimal, with 0 standing in when the set is empty, because the message is written as
        // an expression that must have a value.
        EXPECT_TRUE(unknown.empty()) << real.file << ": first unknown jcid " << std::hex
                                     << (unknown.empty() ? 0 : *unknown.begin());
        if (std::string_view(real.file) == "file-data.one") {
            // A multiset, so that the order of the object IDs does not matter and two payloads of
            // equal size would still count as two.
            std::multiset<std::size_t> sizes;
            for (const auto& [id, size] : payloads) sizes.insert(size);
            EXPECT_EQ(sizes, (std::multiset<std::size_t>{14660, 718}));
        }
    }
}

}  // namespace
}  // namespace onestore::document::reader_test
