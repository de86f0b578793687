// List entries, note tags, recording links and dates written into a small page: the stored
// properties byte for byte, the page read back agreeing with the page model's meaning of the same
// operations, the refusals leaving the section as it was, and the page's recording list kept to
// the recordings its attached files hold.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/marks.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/op/apply/tag_sets.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;
using Bytes = std::vector<std::uint8_t>;
using Stored = std::vector<std::pair<std::uint32_t, Bytes>>;

namespace object_kind = store::object_kind;

// The numbers passed to exguid_of must not collide across one page's objects. The tests below also
// take 89 and 90 for a second attached file and 100 to 109 for ten tag definitions, so a new
// constant needs a number outside those too.
const ExGuid L1 = testing::exguid_of(80);
const ExGuid L2 = testing::exguid_of(81);
const ExGuid D1 = testing::exguid_of(82);
const ExGuid D2 = testing::exguid_of(83);
const ExGuid D3 = testing::exguid_of(84);
const ExGuid P7 = testing::exguid_of(85);
const ExGuid FILE_A = testing::exguid_of(86);
const ExGuid P8 = testing::exguid_of(87);
const ExGuid OTHER = testing::exguid_of(88);
const ExGuid DATE_OUTLINE = testing::exguid_of(79);
// No page builder here adds an object under this id, so an operation naming it must be refused as
// an unavailable target.
const ExGuid MISSING = testing::exguid_of(99);
const revisions::Guid R1 = testing::guid_of(91);
const revisions::Guid R2 = testing::guid_of(92);
// No attached file in these pages holds this recording; it stands for a stale entry in the page's
// recording list.
const revisions::Guid R9 = testing::guid_of(99);

// Builds the expected bytes low byte first: le(23, 2) gives 17 00 in hex. The shift is by 8 * b,
// so size may be at most 8, the width of the value.
Bytes le(std::uint64_t value, int size) {
    Bytes out;
    for (int b = 0; b < size; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    return out;
}
Bytes u16(std::uint16_t v) {
    return le(v, 2);
}
Bytes u32(std::uint32_t v) {
    return le(v, 4);
}
// Text in the stored form that ends with a zero unit: "Calibri" becomes 14 bytes of text and 2 of
// terminator. List formats are stored differently, with a leading unit count and no terminator,
// and the tests build those with cat.
Bytes utf16z(const std::string& text) {
    Bytes out = doc::utf16le(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes guid_bytes(const revisions::Guid& guid) {
    return {guid.begin(), guid.end()};
}

// The tests fill the list by position: font, format text, restart number, bullet number. Swapping
// two of the optional values may still compile, so check the order against the expected property
// ids when adding a case.
page::Definition list_definition(document::Kind::List list, document::Format format = {}) {
    return page::Definition{document::Kind{std::move(list)}, format};
}
page::Definition tag_definition(document::Kind::TagDefinition tag) {
    return page::Definition{document::Kind{std::move(tag)}, document::Format{}};
}

// One set of a stored object as (id, value bytes); a reference stands as its id alone.
Stored set_of(const properties::PropertySets& sets, std::size_t k) {
    Stored out;
    // The at(k) call throws for a set that is not there, so a wrong index ends the test instead of
    // comparing equal to an empty set.
    for (const auto& property : sets.sets.at(k)) {
        if (const auto* bytes = std::get_if<properties::ByteValue>(&property.value)) {
            out.emplace_back(property.id, Bytes(bytes->bytes.begin(), bytes->bytes.end()));
        } else {
            // References, nested sets and other values without plain bytes keep their place in the
            // list, so a comparison still checks their id and order. What they refer to is lost
            // here and has to be checked on the page as read.
            out.emplace_back(property.id, Bytes{});
        }
    }
    return out;
}

// One opened section image, with accessors that look at the stored objects underneath the page
// model. They parse the live page anew at each call, so a value read after an edit shows that
// edit, while a result kept from before it stays as it was.
struct Page {
    Opened o;
    explicit Page(std::vector<std::uint8_t> image) : o(std::move(image)) {}

    const active::ActivePage& view() {
        auto live = o.section->editable(SPACE);
        // A non-fatal check, because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(live.has_value());
        return (*live)->page;
    }
    bool holds(const ExGuid& id) { return view().revision.objects.contains(id); }
    // An id the page does not hold makes at() throw, which fails the test. A check of the kind
    // therefore also proves that the object was created.
    std::uint32_t jcid(const ExGuid& id) { return view().revision.objects.at(id).jcid; }
    // The result is a copy that the caller owns. An object whose data is not a property set, or
    // does not parse, fails the test and yields an empty result.
    properties::PropertySets sets(const ExGuid& id) {
        const auto& stored = view().revision.objects.at(id);
        const auto* plain = std::get_if<objects::Properties>(&stored.data);
        EXPECT_NE(plain, nullptr);
        if (plain == nullptr) return {};
        auto parsed = properties::PropertySets::parse(plain->bytes);
        EXPECT_TRUE(parsed.has_value());
        return parsed ? std::move(*parsed) : properties::PropertySets{};
    }
    // Set 0 holds the object's own properties. Sets nested inside it, such as note tags, have
    // higher indices in the same list and are reached through the range their property names.
    Stored own(const ExGuid& id) { return set_of(sets(id), 0); }
    // The value of `property` in the object's own set, or none.
    std::optional<Bytes> value(const ExGuid& id, std::uint32_t property) {
        for (const auto& [held, bytes] : own(id)) {
            // The top bit of a stored id carries the value of a boolean, so it is masked off on
            // both sides: 0x88001C04 (true) and 0x08001C04 (false) are the same property. A
            // boolean is thus found whichever value it has, with empty bytes as its result.
            if ((held & 0x7FFFFFFF) == (property & 0x7FFFFFFF)) return bytes;
        }
        return std::nullopt;
    }
    // The nested sets of the object's note tags.
    std::vector<Stored> tag_sets(const ExGuid& id) {
        const auto parsed = sets(id);
        std::vector<Stored> out;
        for (const auto& property : parsed.sets.at(0)) {
            if (property.id != property::NOTE_TAG_STATES) continue;
            const auto& range = std::get<properties::SetRange>(property.value);
            // The range is half open, and its indices count within the same parsed sets, so a
            // range from 1 to 3 yields sets 1 and 2, in stored order.
            for (std::size_t k = range.first; k < range.last; ++k) out.push_back(set_of(parsed, k));
        }
        return out;
    }
};

// Applies `ops`, which must be taken, and checks the page read back against the page model.
void apply_as_modelled(Page& page, const std::vector<PageOp::Value>& ops) {
    // This copy is what the model works on. The loop below changes it in place, one operation
    // after another, until it is the page the writer's result has to match.
    auto before = page.o.section->page(SPACE);
    ASSERT_TRUE(before.has_value()) << before.error();
    const Edit edit = edit_of(ops);
    // The operations go to the writer as a single edit, whereas the model takes them one by one.
    // Agreement at the end therefore also covers operations that build on earlier ones in the same
    // edit.
    const auto applied = apply(*page.o.section, "Ann", edit);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    for (const auto& op : edit.ops) {
        const auto modelled = model::apply(*before, std::get<Op::Page>(op.value).op);
        ASSERT_TRUE(modelled.has_value()) << modelled.error();
    }
    auto after = page.o.section->page(SPACE);
    ASSERT_TRUE(after.has_value()) << after.error();
    // Tag sets are left out on both sides, so this comparison says nothing about them; the tag
    // tests check those sets themselves. A fatal assertion in this helper returns from the helper
    // alone, and the calling test goes on.
    EXPECT_EQ(json_of(without_tag_sets(*after)), json_of(without_tag_sets(*before)));
}

void expect_refused(const std::vector<std::uint8_t>& image, const std::vector<PageOp::Value>& ops,
                    const OpError& refusal) {
    // A section is opened from the image for each call, so cases in a table cannot influence one
    // another, and the same image then serves as the reference for the unchanged section.
    Opened o(image);
    const auto applied = apply(*o.section, "Ann", edit_of(ops));
    ASSERT_FALSE(applied.has_value());
    // The whole error is compared, not just the fact of a refusal. An operation refused for a
    // different reason than the case intends fails here.
    EXPECT_EQ(applied.error(), refusal) << applied.error();
    expect_untouched(*o.section, image);
}

// Expected refusals that begin in the store layer carry that layer's own message inside an
// unsupported error. Building the text from the kind keeps these tests independent of its wording.
[[nodiscard]] OpError store_sentence(store::Kind kind) {
    return OpError::unsupported(store::Error{kind, 0}.message());
}

// ---- lists ----

TEST(OpApplyLists, DefinitionValuesByteForByte) {
    const auto bold = [] {
        document::Format f;
        f.font = std::string("Calibri");
        // Sizes are stored in half points: 11.25 points is 22.5 half points, which rounds up to
        // the 23 expected below.
        f.font_size = 11.25f;
        f.color = 0x00112233U;
        f.language = 1033U;
        f.bold = true;
        // False is not the same as unset: an explicit false is stored as a property of its own,
        // while a field left empty stores nothing.
        f.italic = false;
        return f;
    }();
    // The list values, then the stored fields of `bold` in table order.
    const auto with_bold = [](Stored values) {
        // The order matters, since the lists are compared as vectors. The two booleans have no
        // value bytes: bold is true and has the top bit set in its id (0x88001C04), italic is
        // false and does not (0x08001C05).
        values.insert(values.end(), {{0x1C001C0A, utf16z("Calibri")},
                                     {0x10001C0B, u16(23)},
                                     {0x14001C0C, u32(0x00112233)},
                                     {0x14001C3B, u32(1033)},
                                     {0x88001C04, {}},
                                     {0x08001C05, {}}});
        return values;
    };
    const auto sized = [](float points) {
        document::Format f;
        f.font_size = points;
        return f;
    };
    // The limits tried here follow from 16-bit storage. A format text has a 16-bit count of UTF-16
    // units before it, so 65,535 units fit and 65,536 do not; a size is a 16-bit number of half
    // points, so 32,767.5 points gives 65,535 and 32,768 points would need 65,536.
    const struct {
        const char* name;
        page::Definition definition;
        // None means the definition is refused. An empty list means something else: the definition
        // is taken and has nothing to store.
        std::optional<Stored> values;
        // The expected message when there are no values; left empty for a definition that is
        // taken.
        std::string_view refusal;
    } cases[] = {
        {"numbered, restarting",
         list_definition({std::nullopt, std::string("%1."), 3U, std::nullopt}),
         Stored{{0x1C001C1A, cat({u16(3), doc::utf16le("%1.")})}, {0x14001CB7, u32(3)}},
         {}},
        {"bullet with glyph and font, then the format's fields in table order",
         list_definition({std::string("Symbol"), std::string("\xEF\x82\xB7"), std::nullopt, 183},
                         bold),
         with_bold({{0x1C001C1A, cat({u16(1), u16(0xF0B7)})},
                    {0x1C001C52, utf16z("Symbol")},
                    {0x10001D0E, u16(183)},
                    {0x0C001CC0, {0}}}),
         {}},
        {"a format text outside the basic plane counts two units",
         list_definition({std::nullopt, std::string("\xF0\x9F\x98\x80"), std::nullopt, {}}),
         Stored{{0x1C001C1A, cat({u16(2), doc::utf16le("\xF0\x9F\x98\x80")})}},
         {}},
        {"32,767.5 points is the largest size",
         list_definition({}, sized(32767.5f)),
         Stored{{0x10001C0B, u16(65535)}},
         {}},
        {"no fields, no values", list_definition({}), Stored{}, {}},
        {"32,768 points", list_definition({}, sized(32768.0f)), std::nullopt,
         "List font size is outside the document range"},
        {"a negative size", list_definition({}, sized(-1.0f)), std::nullopt,
         "List font size is outside the document range"},
        {"NaN", list_definition({}, sized(std::numeric_limits<float>::quiet_NaN())), std::nullopt,
         "List font size is outside the document range"},
        {"a bullet whose font is the ordinary font",
         list_definition({std::nullopt, std::string("o"), std::nullopt, 1}, bold),
         with_bold({{0x1C001C1A, cat({u16(1), u16('o')})}, {0x10001D0E, u16(1)}, {0x0C001CC0, {0}}}),
         {}},
        {"a bullet without font", list_definition({std::nullopt, std::string("o"), {}, 1}),
         std::nullopt, "A bullet definition names its glyph and font"},
        {"a bullet without glyph", list_definition({std::string("Symbol"), std::nullopt, {}, 1}),
         std::nullopt, "A bullet definition names its glyph and font"},
        {"a format of 65,536 units",
         list_definition({std::nullopt, std::string(65536, 'x'), std::nullopt, {}}), std::nullopt,
         "List format exceeds the document range"},
        {"a tag definition", tag_definition({}), std::nullopt,
         "A paragraph list must reference a list definition"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion is called directly, without a section, so these cases cover the values
        // alone. The change time that a written node also gets is not among them and appears in
        // the tests below.
        const auto values = list_values(c.definition);
        if (!c.values) {
            ASSERT_FALSE(values.has_value());
            EXPECT_EQ(values.error(), OpError::unsupported(c.refusal));
            continue;
        }
        ASSERT_TRUE(values.has_value()) << values.error();
        Stored got;
        // Ids, bytes and order all take part in the comparison, so a property that is missing,
        // extra or out of place fails the case.
        for (const auto& entry : *values) got.emplace_back(entry.id, entry.value);
        EXPECT_EQ(got, *c.values);
    }
    // A format of 65,535 units is taken.
    EXPECT_TRUE(
        list_values(list_definition({std::nullopt, std::string(65535, 'x'), std::nullopt, {}}))
            .has_value());
}

// P1 is in a list of one stored node L1 (restart 5, bullet, a font); P2 in none.
void listed(Objects& objects) {
    // The node starts with a restart number, a bullet number and fonts that the replacement
    // definitions in the tests leave out, so any of them surviving a rewrite shows up. The strings
    // are given explicit lengths because a plain literal would lose its terminating zero: "Arial"
    // takes 6 characters with it.
    objects.emplace(L1, doc::Object{L1,
                                    object_kind::NUMBER_LIST,
                                    {doc::u32(0x14001CB7, 5), doc::u16(0x10001D0E, 7),
                                     doc::text(0x1C001C52, std::string("Wingdings\0", 10)),
                                     doc::text(0x1C001C0A, std::string("Arial\0", 6)),
                                     doc::u32(0x14001C3B, 1031)}});
    // The paragraph's reference is what makes L1 its list node. Tests rely on P1 being the owner
    // when they try to give L1 to P2.
    set_prop(objects, P1, doc::refs(property::LIST_NODES, {L1}));
}

TEST(OpApplyLists, NodesWrittenReferencedAndReadBack) {
    const auto numbered = list_definition({std::nullopt, std::string("%1)"), std::nullopt, {}});
    {
        // Two new nodes, in order, each stamped; the paragraph references them.
        Page page(page_section());
        // Neither node exists in this page yet, so the operation has to create both before the
        // paragraph can refer to them.
        apply_as_modelled(page, {PageOp::List{P2, {{L1, numbered}, {L2, numbered}}}});
        EXPECT_EQ(page.jcid(L1), object_kind::NUMBER_LIST);
        // The count of 3 stands for the three units of "%1)", which take 6 bytes after it. The
        // whole set is compared, so the node holds nothing besides its format and the change time.
        EXPECT_EQ(page.own(L2), (Stored{{0x1C001C1A, cat({u16(3), doc::utf16le("%1)")})},
                                        {LAST_MODIFIED_TIME, u32(AT_TIME32)}}));
        EXPECT_EQ(page.o.element(P2).kind.get<Kind::Paragraph>()->lists,
                  (std::vector<ExGuid>{L1, L2}));
        EXPECT_EQ(page.value(P2, LAST_MODIFIED_TIME), u32(AT_TIME32));
        // The change time reaches the outline above the paragraph too, not just the paragraph
        // whose list was set.
        EXPECT_EQ(page.value(OUTLINE, LAST_MODIFIED_TIME), u32(AT_TIME32));
    }
    {
        // A stored node keeps none of the old list properties its new definition leaves out.
        Page page(page_section(listed));
        apply_as_modelled(page, {PageOp::List{P1, {{L1, numbered}}}});
        // The restart number, bullet number, both fonts and the language of the stored node are
        // gone, although the new definition merely leaves them empty. Setting a list replaces the
        // definition instead of merging into it.
        EXPECT_EQ(page.own(L1), (Stored{{0x1C001C1A, cat({u16(3), doc::utf16le("%1)")})},
                                        {LAST_MODIFIED_TIME, u32(AT_TIME32)}}));
    }
    {
        // A size between half points and format fields a node does not store: read back as the
        // page model keeps them.
        document::Format format;
        // Stored as 23 half points, which is 11.5 points and not the 11.25 asked for. The
        // comparison with the model holds only if the model rounds the size in the same way.
        format.font_size = 11.25f;
        format.underline = true;
        format.highlight = 0x00FFFF00U;
        format.space_before = 0.5f;
        format.italic = false;
        Page page(page_section());
        apply_as_modelled(
            page, {PageOp::List{
                      P2,
                      {{L1, list_definition({std::nullopt, std::string("%1)"), std::nullopt, {}},
                                            format)}}}});
        // Underline, highlight and the space before have no property here, while the rounded size
        // and the explicit false for italic do.
        EXPECT_EQ(page.own(L1), (Stored{{0x1C001C1A, cat({u16(3), doc::utf16le("%1)")})},
                                        {0x10001C0B, u16(23)},
                                        {0x08001C05, {}},
                                        {LAST_MODIFIED_TIME, u32(AT_TIME32)}}));
    }
    {
        // No pairs: the paragraph leaves its list; the node stays as it was.
        Page page(page_section(listed));
        const Stored node = page.own(L1);
        apply_as_modelled(page, {PageOp::List{P1, {}}});
        // The property itself has to go; a reference list left behind with no entries would fail
        // this check.
        EXPECT_FALSE(page.value(P1, property::LIST_NODES).has_value());
        EXPECT_TRUE(page.o.element(P1).kind.get<Kind::Paragraph>()->lists.empty());
        // Equality with the earlier copy also shows that the node got no change time: leaving a
        // list is a change to the paragraph, not to the node.
        EXPECT_EQ(page.own(L1), node);
        EXPECT_EQ(page.value(P1, LAST_MODIFIED_TIME), u32(AT_TIME32));
    }
}

TEST(OpApplyLists, RefusalsLeaveTheSectionAsItWas) {
    const auto numbered = list_definition({std::nullopt, std::string("%1."), std::nullopt, {}});
    const auto image = page_section(listed);
    // Two of the cases put an acceptable pair before the refused one. They check that nothing of
    // the first pair, such as the new node L2, is left behind once the second is refused.
    const struct {
        const char* name;
        PageOp::List op;
        OpError refusal;
    } cases[] = {
        {"a node another paragraph lists",
         {P2, {{L2, numbered}, {L1, numbered}}},
         OpError::unsupported("A list node belongs to one paragraph")},
        {"an identity of a text",
         {P2, {{T2, numbered}}},
         OpError::unsupported("A list definition identity belongs to another object")},
        {"a bullet without a font, after a good pair",
         {P2, {{L2, numbered}, {D1, list_definition({std::nullopt, std::string("o"), {}, 1})}}},
         OpError::unsupported("A bullet definition names its glyph and font")},
        {"a text object is no paragraph",
         {T2, {{L2, numbered}}},
         store_sentence(store::EditKind::ParagraphIsNotOnThePage)},
        {"a missing paragraph", {MISSING, {{L2, numbered}}}, OpError::target_unavailable(MISSING)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(image, {c.op}, c.refusal);
    }
}

// ---- note tags ----

document::Tag defined_tag(const ExGuid& definition, std::uint16_t status = 0) {
    // The tag names its definition and status and leaves the other values empty, so its stored set
    // shrinks to the reference and the status. The definition must also be brought in the
    // operation that uses the tag.
    document::Tag tag;
    tag.definition = definition;
    tag.status = status;
    return tag;
}

// D3 is a tag definition the page already holds, for a tag of T3.
void tag_defined(Objects& objects) {
    // The reference from T3 puts D3 in use before the test starts. Its type 9 and icon 2 differ
    // from those of the definitions the tests bring, so an unwanted rewrite of D3 would be
    // visible.
    set_prop(
        objects, T3,
        doc::sets(property::NOTE_TAG_STATES,
                  {{doc::refs(property::NOTE_TAG_DEFINITION_OID, {D3}), doc::u16(0x10003470, 0)}}));
    objects.emplace(D3, doc::Object{D3,
                                    object_kind::TAG_DEFINITION,
                                    {doc::u8(0x0C003473, 0), doc::u16(0x10003463, 9),
                                     doc::u16(0x10003464, 2), doc::u32(0x14003467, 8)}});
}

TEST(OpApplyTags, DefinitionsAndTagStatesAsStored) {
    const auto important = tag_definition(
        {std::string("Important"), std::uint16_t{1}, std::uint16_t{13}, 0x00FF0000U, {}});
    const auto bare = tag_definition({});
    document::Tag task;
    // The bit of value 4 marks a task tag, which refers to no definition. The status is stored
    // whole, as 5.
    task.status = 4 | 1;
    task.action_type = 99;
    task.shape = 3;
    task.property_status = 0x10;
    task.task_id = R1;
    task.due = 500;
    task.created = 400;
    // The task tag's set: its fixed first property, type, icon and property status, then the
    // optional values in their order, the status last.
    const Stored task_set{
        {0x0C003473, {0}},       {0x10003463, u16(99)},        {0x10003464, u16(3)},
        {0x14003467, u32(0x10)}, {0x1C003469, guid_bytes(R1)}, {0x1400346B, u32(500)},
        {0x1400346E, u32(400)},  {0x10003470, u16(5)}};
    // The tag carries the same action type, 1, as the definition it refers to. Its expected set
    // has a different order from the task tag's: here the task id comes last, after the status,
    // while in a task tag it comes before the due time.
    document::Tag dated = defined_tag(D1, 1);
    dated.action_type = 1;
    dated.created = 100;
    dated.completed = 200;
    dated.task_id = R2;
    const struct {
        const char* name;
        PageOp::Tags op;
        // Created definitions with their values; the tag sets of the target.
        std::vector<std::pair<ExGuid, Stored>> definitions;
        // The sets the target should hold afterwards, in the order of the operation's tags.
        // References appear without their target, which the loop over the read tags checks
        // separately.
        std::vector<Stored> sets;
    } cases[] = {
        {"a defined tag and its new definition",
         {T1, {dated}, {{D1, important}}},
         {{D1,
           {{0x0C003473, {0}},
            {0x10003463, u16(1)},
            {0x10003464, u16(13)},
            {0x14003467, u32(1 + 2 + 8)},
            {0x1C003468, utf16z("Important")},
            {0x14003466, u32(0x00FF0000)}}}},
         {{{property::NOTE_TAG_DEFINITION_OID, {}},
           {0x10003463, u16(1)},
           {0x1400346E, u32(100)},
           {0x1400346F, u32(200)},
           {0x10003470, u16(1)},
           {0x1C003469, guid_bytes(R2)}}}},
        {"a task tag needs no definition", {P1, {task}, {}}, {}, {task_set}},
        {"a definition with nothing set: status 0 and its first four properties",
         {T2, {defined_tag(D2)}, {{D2, bare}}},
         {{D2,
           {{0x0C003473, {0}}, {0x10003463, u16(0)}, {0x10003464, u16(0)}, {0x14003467, u32(0)}}}},
         {{{property::NOTE_TAG_DEFINITION_OID, {}}, {0x10003470, u16(0)}}}},
        {"a stored definition is referenced, not rewritten",
         {T2, {defined_tag(D3), task}, {{D3, important}}},
         {},
         {{{property::NOTE_TAG_DEFINITION_OID, {}}, {0x10003470, u16(0)}}, task_set}},
    };
    const auto image = page_section(tag_defined);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(image);
        // Taken before the edit, since one case brings a different definition under the id D3. The
        // stored one has to win, and this copy shows that it did.
        const Stored stored_d3 = page.own(D3);
        apply_as_modelled(page, {c.op});
        for (const auto& [id, values] : c.definitions) {
            EXPECT_EQ(page.jcid(id), object_kind::TAG_DEFINITION);
            EXPECT_EQ(page.own(id), values);
        }
        EXPECT_EQ(page.own(D3), stored_d3);
        EXPECT_EQ(page.tag_sets(c.op.target), c.sets);
        EXPECT_EQ(page.value(c.op.target, LAST_MODIFIED_TIME), u32(AT_TIME32));
        // The definitions are referenced from the target's sets.
        const auto& tags = page.o.element(c.op.target).tags;
        // Fatal on purpose: the loop below indexes both lists by the same counter, so their sizes
        // must agree first.
        ASSERT_EQ(tags.size(), c.op.tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // Task tags are skipped because they have no definition to compare.
            if ((c.op.tags[i].status & 4) == 0) {
                EXPECT_EQ(tags[i].definition, c.op.tags[i].definition);
            }
        }
    }
    {
        // No tags: the element keeps no tag array and gets a new change time.
        Page page(image);
        // The first edit gives the element a tag, so that the second has something to take away.
        apply_as_modelled(page, {PageOp::Tags{T1, {dated}, {{D1, important}}}});
        apply_as_modelled(page, {PageOp::Tags{T1, {}, {}}});
        EXPECT_TRUE(page.tag_sets(T1).empty());
        EXPECT_TRUE(page.o.element(T1).tags.empty());
        EXPECT_EQ(page.value(T1, LAST_MODIFIED_TIME), u32(AT_TIME32));
    }
}

TEST(OpApplyTags, RefusalsLeaveTheSectionAsItWas) {
    const auto typed = [](std::optional<std::uint16_t> action) {
        return tag_definition({std::string("t"), action, {}, {}, {}});
    };
    // A task tag lacking just its icon: the status has the task bit, and action type and property
    // status are present, so the missing shape is the one reason for refusal.
    document::Tag iconless;
    iconless.status = 4;
    iconless.action_type = 1;
    iconless.property_status = 0;
    std::vector<document::Tag> ten;
    Definitions ten_definitions;
    // The ten definitions get the action types 0 to 9, no two alike. The rule of one tag per
    // action type therefore does not apply, and the limit of nine tags is what refuses the
    // operation.
    for (std::uint8_t i = 0; i < 10; ++i) {
        const ExGuid id = testing::exguid_of(static_cast<std::uint8_t>(100 + i));
        ten.push_back(defined_tag(id));
        ten_definitions.emplace_back(id, typed(i));
    }
    const auto image = page_section(tag_defined);
    // Definitions without an action type count as sharing one, so two of them on an element are
    // refused just like two of type 5.
    const OpError per_type = OpError::unsupported("An element holds one note tag per action type");
    // Expected whenever the operation's own list does not supply a tag definition for the tag.
    // That holds even for D3, which the page already stores, and for an id that is listed but
    // belongs to a list definition or a paragraph.
    const OpError needs_definition =
        OpError::unsupported("A note tag must reference a tag definition");
    const struct {
        const char* name;
        PageOp::Tags op;
        OpError refusal;
    } cases[] = {
        {"two definitions of one action type",
         {T1, {defined_tag(D1), defined_tag(D2)}, {{D1, typed(5)}, {D2, typed(5)}}},
         per_type},
        {"two definitions without an action type",
         {T1, {defined_tag(D1), defined_tag(D2)}, {{D1, typed({})}, {D2, typed({})}}},
         per_type},
        {"one definition twice",
         {T1, {defined_tag(D1), defined_tag(D1)}, {{D1, typed(5)}}},
         per_type},
        {"a task tag without an icon",
         {T1, {iconless}, {}},
         OpError::unsupported("A task tag stores its action type, icon and property status")},
        {"a tag without a definition", {T1, {document::Tag{}}, {}}, needs_definition},
        {"a definition the operation does not bring, though stored",
         {T1, {defined_tag(D3)}, {}},
         needs_definition},
        {"a list definition",
         {T1, {defined_tag(D1)}, {{D1, list_definition({})}}},
         needs_definition},
        {"an identity of a paragraph", {T1, {defined_tag(P2)}, {{P2, typed(1)}}}, needs_definition},
        {"ten tags",
         {T1, ten, ten_definitions},
         store_sentence(store::ModelKind::AnElementHasMoreThanNineNoteTags)},
        {"a missing target", {MISSING, {}, {}}, OpError::target_unavailable(MISSING)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(image, {c.op}, c.refusal);
    }
}

// ---- recording links and the page's recording list ----

// P7 holds an attached recording (R1) in the first outline; P8 content the reader does not know.
void attached(Objects& objects) {
    // An old time on these objects, so that a new change time after an edit can be told from the
    // one they started with.
    const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
    objects.emplace(P7, doc::Object{P7, PARAGRAPH_NODE, {doc::refs(CONTENTS, {FILE_A}), stamp}});
    objects.emplace(
        FILE_A, doc::Object{FILE_A,
                            object_kind::EMBEDDED_FILE,
                            {doc::bytes(property::RECORDING_ID, guid_bytes(R1)),
                             doc::text(property::EMBEDDED_FILE_NAME, std::string("talk.wma\0", 9)),
                             stamp}});
    objects.emplace(P8, doc::Object{P8, PARAGRAPH_NODE, {doc::refs(CONTENTS, {OTHER}), stamp}});
    objects.emplace(OTHER, doc::Object{OTHER, 0x00060099, {stamp}});
    // The child list is replaced as a whole, so P1 and P2 have to be named again beside the new
    // paragraphs or they would drop out of the outline.
    set_prop(objects, OUTLINE, doc::refs(CHILDREN, {P1, P2, P7, P8}));
}

TEST(OpApplyMedia, RecordingLinksOnTextAndFiles) {
    const auto image = page_section(attached);
    page::MediaIndex two;
    two.recordings = {R1, R2};
    two.time_ms = 1500U;
    {
        Page page(image);
        apply_as_modelled(page, {PageOp::Media{P1, two}});
        // The operation names the paragraph P1, but the link is stored on the text it holds. The
        // recordings stand one after another in the order given, 16 bytes each, so two of them
        // make 32 bytes.
        EXPECT_EQ(page.value(T1, property::MEDIA_RECORDINGS),
                  cat({guid_bytes(R1), guid_bytes(R2)}));
        EXPECT_EQ(page.value(T1, property::MEDIA_TIME), u32(1500));
        EXPECT_EQ(page.value(T1, LAST_MODIFIED_TIME), u32(AT_TIME32));
        EXPECT_EQ(page.value(P1, LAST_MODIFIED_TIME), u32(AT_TIME32));
        // Removed again: neither property is left, the time is new.
        apply_as_modelled(page, {PageOp::Media{P1, {}}});
        // An empty link is a request to remove it and is taken, unlike a link with just one of its
        // two halves, which the table below shows refused.
        EXPECT_FALSE(page.value(T1, property::MEDIA_RECORDINGS).has_value());
        EXPECT_FALSE(page.value(T1, property::MEDIA_TIME).has_value());
    }
    {
        page::MediaIndex one;
        one.recordings = {R2};
        // Zero is a real moment, the start of the recording, and is stored as such. A link without
        // a time is a different thing and is refused.
        one.time_ms = 0U;
        Page page(image);
        apply_as_modelled(page, {PageOp::Media{P7, one}});
        // For a paragraph that holds a file the link goes on the file object, the counterpart of
        // the text object above.
        EXPECT_EQ(page.value(FILE_A, property::MEDIA_RECORDINGS), guid_bytes(R2));
        EXPECT_EQ(page.value(FILE_A, property::MEDIA_TIME), u32(0));
    }
    page::MediaIndex timeless;
    timeless.recordings = {R1};
    page::MediaIndex unnamed;
    unnamed.time_ms = 10U;
    const OpError text_or_file =
        OpError::unsupported("Link a paragraph of text or a file to a recording");
    const OpError both =
        OpError::unsupported("A recording link names recordings and a moment in them");
    const struct {
        const char* name;
        PageOp::Media op;
        OpError refusal;
    } refused[] = {
        {"recordings without a moment", {P1, timeless}, both},
        {"a moment without recordings", {P1, unnamed}, both},
        {"content that is no text or file", {P8, two}, text_or_file},
        {"a text object is no paragraph",
         {T1, two},
         store_sentence(store::EditKind::ParagraphIsNotOnThePage)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        expect_refused(image, {c.op}, c.refusal);
    }
}

TEST(OpApplyMedia, ThePageListsTheRecordingsItsFilesHold) {
    // Adds a second file, holding R2, to the other outline. With R1 in the first outline and R2
    // here, the order of the files differs from some of the stored lists, which shows which order
    // is kept.
    const auto second_file = [](Objects& objects) {
        attached(objects);
        const ExGuid p9 = testing::exguid_of(89);
        const ExGuid file = testing::exguid_of(90);
        objects.emplace(p9, doc::Object{p9, PARAGRAPH_NODE, {doc::refs(CONTENTS, {file})}});
        objects.emplace(
            file,
            doc::Object{file,
                        object_kind::EMBEDDED_FILE,
                        {doc::bytes(property::RECORDING_ID, guid_bytes(R2)),
                         doc::text(property::EMBEDDED_FILE_NAME, std::string("b.wav\0", 6))}});
        set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {P3, p9}));
    };
    const auto listing = [](std::function<void(Objects&)> files,
                            std::vector<revisions::Guid> list) {
        // The captures are copies, because the returned function runs after this call has ended
        // and its parameters are gone.
        return [files, list](Objects& objects) {
            if (files) files(objects);
            // With no recordings named the property is not set at all, which gives a page node
            // without a list instead of one with an empty list.
            if (list.empty()) return;
            Bytes bytes;
            for (const auto& guid : list) bytes.insert(bytes.end(), guid.begin(), guid.end());
            set_prop(objects, PAGE, doc::bytes(property::PAGE_RECORDINGS, bytes));
        };
    };
    const struct {
        const char* name;
        std::function<void(Objects&)> page;
        // None: the page node keeps no list.
        std::optional<Bytes> list;
        // Whether the page node should differ in more than its change time. False demands that a
        // list which is already right is left alone.
        bool page_changed;
    } cases[] = {
        {"a recording no file holds leaves; held ones keep their order, new ones follow",
         listing(second_file, {R9, R2}), cat({guid_bytes(R2), guid_bytes(R1)}), true},
        {"the listed recordings are the held ones", listing(second_file, {R2, R1}),
         cat({guid_bytes(R2), guid_bytes(R1)}), false},
        {"a page that lists none takes its file's", listing(attached, {}), guid_bytes(R1), true},
        {"no file: the list goes", listing({}, {R9}), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(page_section(c.page));
        const auto page_before = page.own(PAGE);
        // Typing into T3 has nothing to do with recordings, yet the list is brought up to date. In
        // the first case it starts as R9, R2 while the files hold R1 and R2: R9 leaves, R2 stays
        // in front and R1 is added after it.
        ASSERT_TRUE(
            apply(*page.o.section, "Ann", edit_of({PageOp::Text{T3, {0, 0}, "x"}})).has_value());
        EXPECT_EQ(page.value(PAGE, property::PAGE_RECORDINGS), c.list);
        if (!c.page_changed) {
            // Only the text edit's stamp reached the page node.
            auto now = page.own(PAGE);
            auto was = page_before;
            // The change time is dropped from both copies, because it is expected to differ or to
            // be present in just one of them.
            std::erase_if(now, [](const auto& p) { return p.first == LAST_MODIFIED_TIME; });
            std::erase_if(was, [](const auto& p) { return p.first == LAST_MODIFIED_TIME; });
            EXPECT_EQ(now, was);
        }
        auto read = page.o.section->page(SPACE);
        ASSERT_TRUE(read.has_value()) << read.error();
    }
}

// ---- dates ----

// The title's generated text is its date field, in the title's date outline.
void dated(Objects& objects) {
    set_prop(objects, DATE, doc::boolean(property::IS_TITLE_DATE, true));
    // The title outline keeps the title paragraph alone, and the date paragraph goes to the new
    // date outline. That leaves the date text with a single owning paragraph, which a rewrite of
    // the date needs.
    set_prop(objects, TITLE_OUTLINE, doc::refs(CHILDREN, {TITLE_PARAGRAPH}));
    objects.emplace(DATE_OUTLINE, doc::Object{DATE_OUTLINE,
                                              OUTLINE_NODE,
                                              {doc::refs(CHILDREN, {DATE_PARAGRAPH}),
                                               doc::boolean(property::IS_TITLE_DATE, true)}});
    set_prop(objects, TITLE, doc::refs(CHILDREN, {TITLE_OUTLINE, DATE_OUTLINE}));
}

TEST(OpApplyDates, FieldsAndThePageDate) {
    // The value needs far more than 32 bits, so a page date cut down to the 32-bit form used for
    // change times would not pass.
    constexpr std::uint64_t CREATED_AT = 133'000'000'123'456'789;
    {
        Page page(page_section(dated));
        const auto page_node = page.own(PAGE);
        const auto title = page.own(TITLE);
        apply_as_modelled(page, {PageOp::Date{CREATED_AT, {{DATE, "Tuesday"}}}});
        EXPECT_EQ(page.o.text(DATE), "Tuesday");
        // Two different times are written. The page's metadata gets the date given in the
        // operation, in full, while the paragraph holding the date field gets the time of the edit
        // in its 32-bit form.
        EXPECT_EQ(page.value(META, property::TOPOLOGY_CREATION_TIME_STAMP), le(CREATED_AT, 8));
        EXPECT_EQ(page.value(DATE_PARAGRAPH, property::CREATION_TIME_STAMP), u32(AT_TIME32));
        // Nothing above the owner's parent changes.
        EXPECT_EQ(page.own(TITLE), title);
        EXPECT_EQ(page.own(PAGE), page_node);
    }
    {
        // No fields: the page date alone.
        Page page(page_section(dated));
        const auto date = page.own(DATE);
        apply_as_modelled(page, {PageOp::Date{CREATED_AT, {}}});
        EXPECT_EQ(page.value(META, property::TOPOLOGY_CREATION_TIME_STAMP), le(CREATED_AT, 8));
        // With no fields named, the date text keeps its old content and even its old change time,
        // although the page's date has moved.
        EXPECT_EQ(page.own(DATE), date);
        EXPECT_FALSE(page.value(DATE_PARAGRAPH, property::CREATION_TIME_STAMP).has_value());
    }
}

TEST(OpApplyDates, RefusalsLeaveTheSectionAsItWas) {
    const auto image = page_section(dated);
    const OpError one_line = OpError::unsupported("Use a date as one line of text");
    const struct {
        const char* name;
        // Held per case, since two of the refusals depend on how the page is built and not on the
        // operation.
        std::vector<std::uint8_t> image;
        PageOp::Date op;
        OpError refusal;
    } cases[] = {
        {"the second field is missing",
         image,
         {5, {{DATE, "Tuesday"}, {MISSING, "x"}}},
         OpError::target_unavailable(MISSING)},
        {"a line break", image, {5, {{DATE, "Tues\nday"}}}, one_line},
        {"a carriage return after a written field",
         image,
         {5, {{DATE, "Tuesday"}, {DATE, "a\rb"}}},
         one_line},
        {"an object replacement character", image, {5, {{DATE, "\xEF\xBF\xBC"}}}, one_line},
        {"a page whose metadata is a conflict's, after its field was written",
         page_section(dated, CONFLICT_METADATA),
         {5, {{DATE, "Tuesday"}}},
         OpError::unsupported("The page has no metadata to date")},
        // The store-level rewrite refuses it before the date write looks at its owner.
        {"a date field that two elements hold",
         page_section([](Objects& objects) {
             dated(objects);
             // Both DATE_PARAGRAPH and P8 now hold the same date text, so the text no longer
             // belongs to one paragraph.
             set_prop(objects, DATE_OUTLINE, doc::refs(CHILDREN, {DATE_PARAGRAPH, P8}));
             objects.emplace(P8, doc::Object{P8, PARAGRAPH_NODE, {doc::refs(CONTENTS, {DATE})}});
         }),
         {5, {{DATE, "Tuesday"}}},
         OpError::unsupported("Select text belonging to one paragraph")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.image, {c.op}, c.refusal);
    }
    {
        // An ordinary text is no date field: the store-level rewrite refuses it.
        Opened o(image);
        const auto applied = apply(*o.section, "Ann", edit_of({PageOp::Date{5, {{T1, "x"}}}}));
        ASSERT_FALSE(applied.has_value());
        // Just the kind of the error is compared here, so the wording of this refusal is left
        // open.
        EXPECT_EQ(applied.error().kind, OpError::Kind::Unsupported) << applied.error();
        expect_untouched(*o.section, image);
    }
}

TEST(OpApplyMarksRollback, BatchesEndingInARefusalLeaveTheSectionAsItWas) {
    const auto image = page_section([](Objects& objects) {
        // The four builders can be combined because they set properties on different objects: the
        // title, P1, T3 and the first outline. A builder that set the children of the same outline
        // as another would replace that list.
        dated(objects);
        listed(objects);
        tag_defined(objects);
        attached(objects);
    });
    const auto numbered = list_definition({std::nullopt, std::string("%1."), std::nullopt, {}});
    const auto flag =
        tag_definition({std::string("Flag"), std::uint16_t{2}, std::uint16_t{1}, {}, {}});
    page::MediaIndex linked;
    linked.recordings = {R1};
    linked.time_ms = 5U;
    page::MediaIndex timeless;
    timeless.recordings = {R1};
    const struct {
        const char* name;
        // The operations form one edit. Those before the last are acceptable on their own, so the
        // test shows that a late refusal also takes back what the earlier ones had done.
        std::vector<PageOp::Value> ops;
        OpError refusal;
    } cases[] = {
        {"a list, tags and a link, then a date whose second field is missing",
         {PageOp::List{P2, {{L2, numbered}}}, PageOp::Tags{T1, {defined_tag(D1)}, {{D1, flag}}},
          PageOp::Media{P1, linked}, PageOp::Date{5, {{DATE, "Tuesday"}, {MISSING, "x"}}}},
         OpError::target_unavailable(MISSING)},
        {"a date, then a list node another paragraph lists",
         {PageOp::Date{5, {{DATE, "Tuesday"}}}, PageOp::List{P2, {{L1, numbered}}}},
         OpError::unsupported("A list node belongs to one paragraph")},
        {"tags with a new definition, then a link without a moment",
         {PageOp::Tags{P1, {defined_tag(D1)}, {{D1, flag}}}, PageOp::Media{P7, timeless}},
         OpError::unsupported("A recording link names recordings and a moment in them")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first batch goes furthest: a new list node, a new tag definition, a link and one
        // rewritten date field come before the missing field, and the section must still match the
        // image.
        expect_refused(image, c.ops, c.refusal);
    }
}

}  // namespace
}  // namespace onestore::op::apply
