// New paragraphs written into a small page: placed, nested and formatted as the page model says,
// checked whole before anything is written, and a refusal half-way leaving nothing behind.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/op/apply/objects_support.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;

namespace object_kind = store::object_kind;

const ExGuid NEW[] = {testing::exguid_of(100), testing::exguid_of(102), testing::exguid_of(104),
                      testing::exguid_of(106)};
const ExGuid MISSING = testing::exguid_of(99);
const ExGuid TABLE_PARAGRAPH = testing::exguid_of(80);
const ExGuid TABLE = testing::exguid_of(81);
const ExGuid ROW = testing::exguid_of(82);
const ExGuid CELL = testing::exguid_of(83);
const ExGuid IN_CELL = testing::exguid_of(84);
const ExGuid IN_CELL_TEXT = testing::exguid_of(85);

// The text object of new paragraph `i`.
ExGuid text_id(std::size_t i) {
    return ExGuid{NEW[i].guid, NEW[i].n + 1};
}

page::PageParagraph fresh(std::size_t i, std::uint32_t level,
                          std::optional<ExGuid> parent = std::nullopt,
                          page::text::Paragraph text = page::text::Paragraph::create("new", {})) {
    return text_paragraph(NEW[i], text_id(i), level, parent, std::move(text));
}

// Child levels as OneNote writes them: 1 on outlines, cells and paragraphs, so that a paragraph
// right under an outline reads at level 2. OUTLINE_B ends with a one-cell table.
std::vector<std::uint8_t> onenote_page() {
    return page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
        const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
        const auto level = doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1);
        objects.emplace(IN_CELL, doc::Object{IN_CELL,
                                             PARAGRAPH_NODE,
                                             {doc::refs(CONTENTS, {IN_CELL_TEXT}), level, stamp}});
        objects.emplace(
            IN_CELL_TEXT,
            doc::Object{IN_CELL_TEXT, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "cell"), stamp}});
        objects.emplace(CELL, doc::Object{CELL,
                                          object_kind::TABLE_CELL,
                                          {doc::refs(CHILDREN, {IN_CELL}), level, stamp}});
        objects.emplace(
            ROW, doc::Object{ROW, object_kind::TABLE_ROW, {doc::refs(CHILDREN, {CELL}), stamp}});
        objects.emplace(TABLE, doc::Object{TABLE,
                                           object_kind::TABLE,
                                           {doc::refs(CHILDREN, {ROW}), doc::u32(0x14001D58, 1),
                                            // One column 72 points wide.
                                            doc::bytes(0x1C001D66, {1, 0x00, 0x00, 0x90, 0x42}),
                                            doc::u32(0x14001D57, 1), stamp}});
        objects.emplace(TABLE_PARAGRAPH, doc::Object{TABLE_PARAGRAPH,
                                                     PARAGRAPH_NODE,
                                                     {doc::refs(CONTENTS, {TABLE}), level, stamp}});
        set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {P3, TABLE_PARAGRAPH}));
    });
}

page::text::Paragraph formatted_text() {
    document::Format bold;
    bold.bold = true;
    bold.alignment = 1;
    bold.space_before = 9.0f;
    document::Format plain;
    plain.alignment = 1;
    plain.space_before = 9.0f;
    plain.italic = true;
    return page::text::Paragraph::from_runs(
        std::vector<page::text::Run>{{"Bold", bold}, {" and italic", plain}});
}

TEST(OpApplyInsert, NewParagraphsAgreeWithThePageModel) {
    const auto image = onenote_page();
    using Ps = std::vector<page::PageParagraph>;
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
    } cases[] = {
        {"one at the end of an outline", {PageOp::Insert{OUTLINE, std::nullopt, Ps{fresh(0, 2)}}}},
        {"two before an anchor keep their order",
         {PageOp::Insert{OUTLINE, P2, Ps{fresh(0, 2), fresh(1, 2)}}}},
        {"a parent with a child and a grandchild, then a sibling",
         {PageOp::Insert{OUTLINE, std::nullopt,
                         Ps{fresh(0, 2), fresh(1, 3, NEW[0]), fresh(2, 4, NEW[1]), fresh(3, 2)}}}},
        {"a child two levels below its parent",
         {PageOp::Insert{OUTLINE, std::nullopt, Ps{fresh(0, 2), fresh(1, 4, NEW[0])}}}},
        {"a top-level paragraph deeper than its neighbours",
         {PageOp::Insert{OUTLINE, P2, Ps{fresh(0, 3)}}}},
        {"before an anchor inside an outline group, at a shallower level",
         {PageOp::Insert{OUTLINE, P2, Ps{fresh(0, 3)}},
          PageOp::Insert{OUTLINE, NEW[0], Ps{fresh(1, 2), fresh(2, 3)}}}},
        {"under a stored paragraph", {PageOp::Insert{P1, std::nullopt, Ps{fresh(0, 3, P1)}}}},
        // The outline is the container, as the page model lists a nested paragraph in it.
        {"before a nested paragraph, into its outline, with a child",
         {PageOp::Insert{P1, std::nullopt, Ps{fresh(0, 3, P1)}},
          PageOp::Insert{OUTLINE, NEW[0], Ps{fresh(1, 3, P1), fresh(2, 4, NEW[1])}}}},
        {"into a table cell, with a nested child",
         {PageOp::Insert{CELL, std::nullopt, Ps{fresh(0, 2), fresh(1, 3, NEW[0])}}}},
        {"into a table cell before its paragraph",
         {PageOp::Insert{CELL, IN_CELL, Ps{fresh(0, 2)}}}},
        {"bold and italic runs, centred, with space before",
         {PageOp::Insert{OUTLINE, std::nullopt, Ps{fresh(0, 2, std::nullopt, formatted_text())}}}},
        {"an empty text",
         {PageOp::Insert{OUTLINE_B, P3,
                         Ps{fresh(0, 2, std::nullopt, page::text::Paragraph::create("", {}))}}}},
        {"then edited as any paragraph",
         {PageOp::Insert{OUTLINE, std::nullopt, Ps{fresh(0, 2)}},
          PageOp::Text{text_id(0), {3, 3}, "er"}, PageOp::Level{NEW[0], 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, std::nullopt);
    }

    // With an empty title line the page is named by its first text, which is now the new one;
    // the page list reads the name from the cached titles.
    const auto untitled = page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
        set_prop(objects, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, ""));
        set_prop(objects, TITLE_OUTLINE, doc::refs(CHILDREN, {TITLE_PARAGRAPH}));
    });
    const PageOp::Insert first{
        OUTLINE, P1, {fresh(0, 2, std::nullopt, page::text::Paragraph::create("Agenda", {}))}};
    expect_as_modelled(untitled, {first}, std::nullopt);
    for (const auto& [image_of, title] : {std::pair{&untitled, "Agenda"}, {&image, "Trip"}}) {
        Opened o(*image_of);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({first})).has_value());
        auto listed = o.section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().title, title);
    }
}

TEST(OpApplyInsert, RefusalsLeaveTheSectionAsItWas) {
    const auto image = onenote_page();
    using Ps = std::vector<page::PageParagraph>;
    const auto with = [](page::PageParagraph p, auto change) {
        change(p);
        return p;
    };
    const auto store_sentence = [](store::Kind kind) {
        return OpError::unsupported(store::Error{kind, 0}.message());
    };
    const OpError bare_refusal =
        OpError::unsupported("Set styles, lists, tags and collapse state with their own ops");
    page::PageParagraph tagged = fresh(0, 2);
    tagged.tags = document::VectorBox<document::Tag>(std::vector<document::Tag>{document::Tag{}});
    page::PageParagraph text_tagged = fresh(0, 2);
    text_tagged.content.get<page::TextObject>().tags = tagged.tags;
    page::PageParagraph table = fresh(0, 2);
    page::Table empty_table;
    empty_table.id = testing::exguid_of(122);
    table.content.value = page::ParagraphContent::TableBox(empty_table);
    const struct {
        const char* name;
        PageOp::Insert op;
        OpError refusal;
    } cases[] = {
        {"nothing to insert, before a missing anchor",
         {OUTLINE, MISSING, {}},
         OpError::unsupported("Insert at least one paragraph")},
        {"a missing container",
         {MISSING, std::nullopt, Ps{fresh(0, 2)}},
         OpError::target_unavailable(MISSING)},
        {"an anchor in another container",
         {OUTLINE, P3, Ps{fresh(0, 2)}},
         OpError::structure_changed("The anchor is no child of the container")},
        {"the same paragraph twice",
         {OUTLINE, std::nullopt, Ps{fresh(0, 2), fresh(0, 2)}},
         OpError::duplicate_identity(NEW[0])},
        {"a text identity the page holds",
         {OUTLINE, std::nullopt,
          Ps{with(fresh(0, 2),
                  [](auto& p) { p.content.template get<page::TextObject>().id = T1; })}},
         OpError::duplicate_identity(T1)},
        {"a nil identity",
         {OUTLINE, std::nullopt, Ps{with(fresh(0, 2), [](auto& p) { p.id = ExGuid{}; })}},
         OpError::duplicate_identity(ExGuid{})},
        {"a parent later in the list",
         {OUTLINE, std::nullopt, Ps{fresh(0, 3, NEW[1]), fresh(1, 2)}},
         OpError::structure_changed("An inserted paragraph's parent precedes it among them")},
        {"its own parent",
         {OUTLINE, std::nullopt, Ps{fresh(0, 3, NEW[0])}},
         OpError::structure_changed("An inserted paragraph's parent precedes it among them")},
        {"at the container's level",
         {OUTLINE, std::nullopt, Ps{fresh(0, 1)}},
         OpError::unsupported("A paragraph lies deeper than its parent")},
        {"a child at its parent's level, after a good paragraph",
         {OUTLINE, std::nullopt, Ps{fresh(0, 2), fresh(1, 2, NEW[0])}},
         OpError::unsupported("A paragraph lies deeper than its parent")},
        {"a style",
         {OUTLINE, std::nullopt, Ps{with(fresh(0, 2), [](auto& p) { p.style = STYLE_A; })}},
         bare_refusal},
        {"a list",
         {OUTLINE, std::nullopt,
          Ps{with(fresh(0, 2), [](auto& p) { p.lists.push_back(STYLE_A); })}},
         bare_refusal},
        {"a note tag", {OUTLINE, std::nullopt, Ps{tagged}}, bare_refusal},
        {"a note tag on the text", {OUTLINE, std::nullopt, Ps{text_tagged}}, bare_refusal},
        {"collapsed",
         {OUTLINE, std::nullopt, Ps{with(fresh(0, 2), [](auto& p) { p.collapsed = true; })}},
         bare_refusal},
        {"a moment of a recording",
         {OUTLINE, std::nullopt, Ps{with(fresh(0, 2), [](auto& p) { p.media.time_ms = 5; })}},
         OpError::unsupported("Link a paragraph to a recording with its own op")},
        {"a date field",
         {OUTLINE, std::nullopt,
          Ps{with(fresh(0, 2),
                  [](auto& p) {
                      p.content.template get<page::TextObject>().date_field = page::DateField::Date;
                  })}},
         OpError::unsupported("New paragraphs contain plain text without fields")},
        {"a line feed in the second paragraph",
         {OUTLINE, std::nullopt,
          Ps{fresh(0, 2), fresh(1, 2, std::nullopt, page::text::Paragraph::create("a\nb", {}))}},
         store_sentence(store::EditKind::InsertionNeedsValidRequest)},
        {"runs that do not cover the text, second",
         {OUTLINE, std::nullopt,
          Ps{fresh(0, 2),
             with(fresh(1, 2),
                  [](auto& p) {
                      p.content.template get<page::TextObject>().text.spans.front().end = 1;
                  })}},
         OpError::unsupported("A new paragraph's runs must cover its text in order")},
        {"unsupported content, second",
         {OUTLINE, std::nullopt,
          Ps{fresh(0, 2), with(fresh(1, 2),
                               [](auto& p) {
                                   page::Unsupported held;
                                   held.id = testing::exguid_of(120);
                                   p.content.value = held;
                               })}},
         OpError::unsupported("Unsupported content cannot be inserted")},
        {"a table without rows, second",
         {OUTLINE, std::nullopt, Ps{fresh(1, 2), table}},
         store_sentence(store::EditKind::TableNeedsARowAndAColumn)},
        {"into the title",
         {TITLE_OUTLINE, std::nullopt, Ps{fresh(0, 2)}},
         store_sentence(store::EditKind::TitleRefusesParagraphs)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(image);
        const auto applied = apply(*o.section, "Ann", edit_of({c.op}));
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), c.refusal) << applied.error();
        expect_untouched(*o.section, image);
    }
}

// Undoing a deletion brings objects back under the identities they had: the store still declares
// them, unreachable, and a new declaration of the same kind replaces the old one.
TEST(OpApplyInsert, ADeletedObjectComesBackUnderItsIdentity) {
    const auto image = onenote_page();
    Opened read(image);
    auto page = read.section->page(SPACE);
    ASSERT_TRUE(page.has_value()) << page.error();
    const auto stored = [&](const ExGuid& id) {
        const auto* p = model::paragraph(page->objects, id);
        EXPECT_NE(p, nullptr) << id;
        return p != nullptr ? *p : page::PageParagraph{};
    };
    page::PageObject outline_b;
    for (const auto& object : page->objects) {
        const auto* held = std::get_if<page::Outline>(&object.value);
        if (held != nullptr && held->id == OUTLINE_B) outline_b = object;
    }
    // The small page places no outline; one that comes back is placed.
    auto& placed = std::get<page::Outline>(outline_b.value);
    placed.layout.x = 36.0F;
    placed.layout.y = 144.0F;
    page::Outline other_kind;
    other_kind.id = P2;
    using Ps = std::vector<page::PageParagraph>;
    // P2 again, its text as its own identity: a kind the store cannot change.
    page::PageParagraph swapped = stored(P2);
    swapped.id = T2;
    swapped.content.get<page::TextObject>().id = NEW[0];
    const struct {
        const char* name;
        // Sealed and reopened before `ops`.
        std::vector<PageOp::Value> first;
        std::vector<PageOp::Value> ops;
        std::optional<OpError> refusal;
    } cases[] = {
        {"a paragraph deleted and inserted again in one edit",
         {},
         {PageOp::Delete{P2}, PageOp::Insert{OUTLINE, std::nullopt, Ps{stored(P2)}}},
         {}},
        {"a paragraph inserted again after a seal",
         {PageOp::Delete{P2}},
         {PageOp::Insert{OUTLINE, P1, Ps{stored(P2)}}},
         {}},
        {"a table paragraph with its rows, cells and their paragraphs",
         {PageOp::Delete{TABLE_PARAGRAPH}},
         {PageOp::Insert{OUTLINE, std::nullopt, Ps{stored(TABLE_PARAGRAPH)}}},
         {}},
        {"an outline with its paragraphs",
         {PageOp::Delete{OUTLINE_B}},
         {PageOp::Add{outline_b, OUTLINE}},
         {}},
        {"a join's right paragraph split off again",
         {PageOp::Join{T1, T2}},
         {PageOp::Split{T1, 11, P2, T2, {}}},
         {}},
        {"a deleted text's identity for a paragraph",
         {PageOp::Delete{P2}},
         {PageOp::Insert{OUTLINE, std::nullopt, Ps{swapped}}},
         OpError::duplicate_identity(T2)},
        {"a deleted paragraph's identity for another outline",
         {PageOp::Delete{P2}},
         {PageOp::Add{page::PageObject{other_kind}, std::nullopt}},
         OpError::duplicate_identity(P2)},
        {"an identity still on the page",
         {PageOp::Delete{P3}},
         {PageOp::Insert{OUTLINE, std::nullopt, Ps{stored(P2)}}},
         OpError::duplicate_identity(P2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> start = image;
        if (!c.first.empty()) {
            Opened o(image);
            ASSERT_TRUE(apply(*o.section, "Ann", edit_of(c.first)).has_value());
            auto sealed = o.section->seal_as({});
            ASSERT_TRUE(sealed.has_value()) << sealed.error();
            start = o.section->image();
        }
        expect_as_modelled(start, c.ops, c.refusal);
        if (c.refusal) continue;
        // The file the seal writes is valid and reads back as the live page.
        Opened o(start);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of(c.ops)).has_value());
        auto live = o.section->page(SPACE);
        ASSERT_TRUE(live.has_value()) << live.error();
        const auto reopened = objects_support::reopened_page(*o.section);
        ASSERT_TRUE(reopened.has_value());
        EXPECT_TRUE(*reopened == *live) << difference(json_of(*live), json_of(*reopened));
    }
}

TEST(OpApplyInsert, NestingAndStampsAsStored) {
    const auto image = onenote_page();
    Opened o(image);
    using Ps = std::vector<page::PageParagraph>;
    // A paragraph two levels below its parent, and a top-level one one step deeper than P1 and P2.
    const Edit edit = edit_of({PageOp::Insert{
        OUTLINE, P2, Ps{fresh(0, 2), fresh(1, 4, NEW[0]), fresh(2, 3), fresh(3, 4, NEW[2])}}});
    ASSERT_TRUE(apply(*o.section, "Ann", edit).has_value());
    const auto& view = view_of(*o.section);
    const Depths outline{{P1, 1}, {NEW[0], 1}, {NEW[2], 2}, {P2, 1}};
    EXPECT_EQ(stored_depths(view, OUTLINE, 0), outline);
    EXPECT_EQ(stored_depths(view, NEW[2], 0), (Depths{{NEW[3], 1}}));
    // The parent keeps its own child level; the child two below lies in a group.
    EXPECT_EQ(view.document.elements.at(NEW[0]).level, std::optional<std::uint8_t>(1));
    EXPECT_EQ(stored_depths(view, NEW[0], 0), (Depths{{NEW[1], 2}}));
    for (const ExGuid& id : {NEW[0], text_id(0), OUTLINE, PAGE}) {
        EXPECT_EQ(stored_u32(*o.section, id, LAST_MODIFIED_TIME), AT_TIME32) << id;
    }
    EXPECT_EQ(stored_u32(*o.section, NEW[1], property::CREATION_TIME_STAMP), AT_TIME32);
    auto page = o.section->page(SPACE);
    ASSERT_TRUE(page.has_value()) << page.error();
    std::vector<std::pair<ExGuid, std::uint32_t>> levels;
    for (const auto& object : page->objects) {
        const auto* held = std::get_if<page::Outline>(&object.value);
        if (held == nullptr || held->id != OUTLINE) continue;
        for (const auto& p : held->paragraphs) levels.emplace_back(p.id, p.level);
    }
    EXPECT_EQ(levels, (std::vector<std::pair<ExGuid, std::uint32_t>>{
                          {P1, 2}, {NEW[0], 2}, {NEW[1], 4}, {NEW[2], 3}, {NEW[3], 4}, {P2, 2}}));
}

TEST(OpApplyInsert, ANewOutlineAroundItsFirstParagraph) {
    const auto image = onenote_page();
    Opened o(image);
    const create::EditTime clock(AT);
    Writer writer{*o.section, "Ann", SPACE};
    const ExGuid outline = testing::exguid_of(110);
    ASSERT_TRUE(
        writer.paragraph({}, {}, fresh(0, 2), NewOutline{outline, 72.0f, 36.0f}).has_value());
    auto page = o.section->page(SPACE);
    ASSERT_TRUE(page.has_value()) << page.error();
    const auto& last = std::get<page::Outline>(page->objects.back().value);
    EXPECT_EQ(last.id, outline);
    ASSERT_EQ(last.paragraphs.size(), 1u);
    EXPECT_EQ(last.paragraphs.front().id, NEW[0]);
    EXPECT_EQ(last.layout.x, std::optional<float>(72.0f));
    EXPECT_EQ(last.layout.y, std::optional<float>(36.0f));
}

// A random source that counts its draws and fails from draw `fail_at` on.
struct Draws {
    std::size_t fail_at = std::numeric_limits<std::size_t>::max();
    std::size_t count = 0;
    write::RandomSource source() {
        return [this](std::span<std::uint8_t, 16> out) {
            return ++count < fail_at && write::system_random()(out);
        };
    }
};

TEST(OpApplyInsert, AStoreFailureInsideAnInsert) {
    using Ps = std::vector<page::PageParagraph>;
    const auto image = onenote_page();
    // The child lies two below its parent, so the insertion stamps, writes and regroups.
    const Ps paragraphs{fresh(0, 2), fresh(1, 4, NEW[0])};
    const Edit edit = edit_of({PageOp::Insert{OUTLINE, P2, paragraphs}});
    Draws counted;
    {
        Opened o(image);
        const auto source = counted.source();
        ASSERT_TRUE(apply(*o.section, "Ann", edit, source).has_value());
    }
    ASSERT_GE(counted.count, 2u);
    // Under apply the journal takes back whatever came before the failing draw, wherever it lies.
    const OpError refused =
        OpError::unsupported(sentence(store::FormatKind::SystemRandomSourceFailed));
    for (std::size_t k = 1; k <= counted.count; ++k) {
        SCOPED_TRACE(k);
        Opened o(image);
        Draws draws{k};
        const auto source = draws.source();
        const auto applied = apply(*o.section, "Ann", edit, source);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), refused) << applied.error();
        expect_untouched(*o.section, image);
    }
    // Without the journal the first stamping fails after the first paragraph is applied: the
    // change is half-made, the writer says Failed and the mark stays raised for every later edit.
    Opened o(image);
    Draws draws{1};
    const auto source = draws.source();
    {
        const create::EditTime clock(AT);
        Writer writer{*o.section, "Ann", SPACE, source};
        const auto inserted = writer.insert(OUTLINE, P2, paragraphs);
        ASSERT_FALSE(inserted.has_value());
        EXPECT_EQ(inserted.error().kind, OpError::Kind::Failed) << inserted.error();
    }
    ASSERT_TRUE(o.section->needs_reopen());
    const OpError failed = OpError::failed(store::Error{store::EditKind::FailedEditNeedsReopen, 0});
    for (const Edit& again : {edit, edit_of({PageOp::Text{T2, {0, 0}, "x"}})}) {
        const auto applied = apply(*o.section, "Ann", again);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), failed) << applied.error();
        EXPECT_TRUE(o.section->needs_reopen());
    }
}

TEST(OpApplyInsert, MeasurementArrays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> many(256, 1.0f);
    const std::vector<float> most(255, 36.0f);
    const std::vector<float> indents{18.0f, 0.0f, 27.0f, 27.0f};
    const std::vector<float> with_nan{1.0f, nan};
    EXPECT_EQ(content::measurement_bytes(many, 1).error().kind,
              store::EditKind::MeasurementArrayTooLong);
    EXPECT_EQ(content::measurement_bytes(with_nan, 4).error().kind,
              store::EditKind::MeasurementMustBeFinite);
    auto longest = content::measurement_bytes(most, 1);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), 1u + 1020u);
    EXPECT_EQ(longest->front(), 255);
    auto stored = content::measurement_bytes(indents, 4);
    ASSERT_TRUE(stored.has_value());
    std::vector<std::uint8_t> want{4, 0, 0, 0};
    for (const float v : {0.5f, 0.0f, 0.75f, 0.75f}) {
        // Resized and copied: GCC 12 warns falsely on a vector's range insert in Release.
        const std::size_t at = want.size();
        want.resize(at + 4);
        std::memcpy(want.data() + at, &v, 4);
    }
    EXPECT_EQ(*stored, want);
}

}  // namespace
}  // namespace onestore::op::apply
