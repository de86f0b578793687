// Edits applied to a small page: the entry checks, the edit time, the rollback of refused edits,
// the stored form of page colour, rule lines, paragraph alignment and outline levels, and the
// page read back agreeing with the meaning of the same operations on the page model.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;

// Paragraph and text identities come in pairs, the text one number after its paragraph (P4 is 60,
// T4 is 61). MISSING is put into no page here, so an operation naming it has no target. The NEW
// identities are also absent from the stored pages and are brought in only by the edits under
// test; a fixture that used one of them would turn those insertions into duplicates.
const ExGuid P4 = testing::exguid_of(60);
const ExGuid T4 = testing::exguid_of(61);
const ExGuid P5 = testing::exguid_of(62);
const ExGuid T5 = testing::exguid_of(63);
const ExGuid P6 = testing::exguid_of(64);
const ExGuid T6 = testing::exguid_of(65);
const ExGuid MISSING = testing::exguid_of(99);
const ExGuid SECOND_PAGE = testing::exguid_of(70);
const ExGuid NEW = testing::exguid_of(72);
const ExGuid NEW_TEXT = testing::exguid_of(73);
const ExGuid NEW_CHILD = testing::exguid_of(74);
const ExGuid NEW_CHILD_TEXT = testing::exguid_of(75);

// The outline holds six paragraphs, P1 to P6, all directly at level 1.
void six_paragraphs(Objects& objects) {
    // The added objects carry the old time, as distinct from the time an edit stamps on what it
    // changes.
    const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
    const std::pair<ExGuid, ExGuid> added[] = {{P4, T4}, {P5, T5}, {P6, T6}};
    for (const auto& [paragraph, text] : added) {
        objects.emplace(
            paragraph,
            doc::Object{paragraph, PARAGRAPH_NODE, {doc::refs(CONTENTS, {text}), stamp}});
        objects.emplace(
            text, doc::Object{text, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "more"), stamp}});
    }
    // This replaces the outline's whole child list. P3 comes over from the second outline, whose
    // own list is emptied below; left in both lists, P3 would have two parents.
    set_prop(objects, OUTLINE, doc::refs(CHILDREN, {P1, P2, P3, P4, P5, P6}));
    // The outline's child level of 1 is what puts the six paragraphs at depth 1. The paragraphs
    // themselves get no level, so nothing is added to that depth.
    set_prop(objects, OUTLINE, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
    set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {}));
}

// Float properties are compared here as their stored 32-bit pattern, so an expected 0.5 becomes
// 0x3F000000. Copying the bytes keeps the pattern exact; a numeric conversion to an integer would
// give 0.
std::uint32_t bits_of(float value) {
    std::uint32_t out = 0;
    std::memcpy(&out, &value, 4);
    return out;
}

// Four blocks, each on a section opened afresh: an author holding NUL is refused, an empty edit
// does nothing, an edit stamps its own time, and a time too early is refused.
TEST(OpApplyEntry, AuthorNulEmptyEditsAndTheEditTime) {
    const auto image = page_section();
    // The lengths are given explicitly because a string built from the literal alone would end at
    // its first NUL. The NUL stands in the middle of the first name and is the last of the 19
    // characters of the second, so a check that skips the final character would fail here.
    for (const std::string& author :
         {std::string("A\0n", 3), std::string("Anne Author Name X\0", 19)}) {
        Opened o(image);
        // A clock value already set by the caller has to survive a refused edit. 5 is unlike any
        // edit time used here, so a clock that was overwritten or cleared shows up in the
        // comparison below.
        create::CLOCK = 5;
        const auto applied = apply(*o.section, author, edit_of({PageOp::Text{T2, {0, 0}, "x"}}));
        EXPECT_EQ(applied.error(), OpError::unsupported("Choose an author name without NUL"));
        EXPECT_EQ(create::CLOCK, std::optional<std::uint64_t>(5));
        // The clock is shared by everything in the process. It is cleared before the next author
        // and the next block, and the later check that no clock is left set depends on this.
        create::CLOCK.reset();
        expect_untouched(*o.section, image);
    }
    {
        Opened o(image);
        // An edit without operations succeeds and does not even stamp the page: the section still
        // matches the image it was opened from.
        EXPECT_TRUE(apply(*o.section, "Ann", Edit{AT, {}}).has_value());
        expect_untouched(*o.section, image);
    }
    {
        // Every stamp is the edit's time; the caller's clock is back afterwards.
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Text{T2, {0, 0}, "x"}})).has_value());
        EXPECT_FALSE(create::CLOCK.has_value());
        // A text edit stamps both the text object and the paragraph holding it, though the
        // operation names only T2. These stamps are the 32-bit form of the edit time; the revision
        // metadata checked next keeps the full 64-bit value.
        EXPECT_EQ(stored_u32(*o.section, T2, LAST_MODIFIED_TIME), AT_TIME32);
        EXPECT_EQ(stored_u32(*o.section, P2, LAST_MODIFIED_TIME), AT_TIME32);
        const auto& view = view_of(*o.section);
        // The metadata object is reached through the revision's roots by its role, not by a fixed
        // identity. The pointer is null if the object holds something other than properties, hence
        // the assertion before its bytes are parsed.
        const auto* metadata = std::get_if<objects::Properties>(
            &view.revision.objects.at(view.revision.roots.at(revisions::REVISION_METADATA_ROLE))
                 .data);
        ASSERT_NE(metadata, nullptr);
        auto sets = properties::PropertySets::parse(metadata->bytes);
        ASSERT_TRUE(sets.has_value());
        const auto* stamp = edit::own_property(*sets, property::LAST_MODIFIED_TIME_STAMP);
        ASSERT_NE(stamp, nullptr);
        std::uint64_t filetime = 0;
        // The 64-bit time is stored as eight raw bytes, so it is copied out rather than read
        // through a cast pointer, which could be misaligned.
        std::memcpy(&filetime, std::get<properties::ByteValue>(stamp->value).bytes.data(), 8);
        EXPECT_EQ(filetime, AT);
    }
    {
        // An edit time before 1970 is refused by the stamping, before anything changed.
        Opened o(image);
        // The time is counted in 100-nanosecond steps from the start of 1601, so 1000 lies a tenth
        // of a millisecond after that start and centuries before 1970.
        const auto applied =
            apply(*o.section, "Ann", edit_of({PageOp::Text{T2, {0, 0}, "x"}}, 1000));
        EXPECT_EQ(applied.error(), OpError::unsupported("An edit time precedes the Unix epoch"));
        expect_untouched(*o.section, image);
    }
}

// A new paragraph `id` holding a table of one row of two cells, the second without a paragraph;
// the other identities follow `id`.
page::PageParagraph table_of_two_cells(const ExGuid& id) {
    // The table's identities share the paragraph's GUID and count on from its number. With id at
    // 90, the table is 91, the row 92 and the cells 93 and 96, so the caller has to keep the six
    // numbers after `id` free.
    const auto next = [&](std::uint32_t k) { return ExGuid{id.guid, id.n + k}; };
    page::Table table;
    table.id = next(1);
    table.columns = {{72.0F, false}, {72.0F, false}};
    table.borders = true;
    page::TableRow row{next(2), {}};
    // The cells take offsets 3 and 6, which leaves 4 and 5 for the first cell's paragraph and its
    // text. The second cell stays empty on purpose: the first must be written before the refusal
    // is reached, so there is something to take back.
    for (std::uint32_t k : {3U, 6U}) {
        page::TableCell cell;
        cell.id = next(k);
        if (k == 3) cell.paragraphs.push_back(text_paragraph(next(k + 1), next(k + 2), 2));
        row.cells.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(row));
    page::PageParagraph p;
    p.id = id;
    // Level 2 is what the insertions in these tests give a paragraph lying directly in an outline;
    // a child under it gets 3 or more.
    p.level = 2;
    p.content.value = page::ParagraphContent::TableBox(std::move(table));
    return p;
}
// A new paragraph holding a picture or an attached file, its content as `fill` makes it.
page::PageParagraph object_paragraph(const ExGuid& id,
                                     const std::function<void(page::ParagraphContent&)>& fill) {
    page::PageParagraph p;
    p.id = id;
    p.level = 2;
    // The content is filled in last by the caller's function, so one helper serves both pictures
    // and attached files.
    fill(p.content);
    return p;
}
// The bytes move into a shared vector that is passed both as the owner and as the bytes to share,
// so the payload does not refer to this function's own argument, which is gone when it returns.
page::Payload payload_of(std::vector<std::uint8_t> bytes) {
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return page::share_payload(owner, *owner);
}

// Each case gives an edit and the exact refusal expected. Where an edit has several operations,
// the refused one comes last, so everything before it has to be taken back. The comparison with
// the image at the end is the real test; the refusal only shows that the edit stopped for the
// intended reason.
TEST(OpApplyRollback, RefusedEditsLeaveTheSectionAsItWas) {
    const auto image = page_section(six_paragraphs);
    // Pictures and attached files: refused after their paragraph's own objects were written.
    const auto unknown_picture = [&](page::ParagraphContent& content) {
        page::Image picture;
        picture.id = NEW_CHILD_TEXT;
        picture.bytes = payload_of({0x01, 0x00, 0x00, 0x00, 0x6C});
        content.value = document::Box<page::Image>(std::move(picture));
    };
    // The slash in the name is the whole reason for this refusal; the payload itself is an
    // ordinary single byte.
    const auto file_in_a_folder = [&](page::ParagraphContent& content) {
        page::Attachment file;
        file.id = NEW_CHILD_TEXT;
        file.filename = "notes/a.txt";
        file.bytes = payload_of({'a'});
        content.value = document::Box<page::Attachment>(std::move(file));
    };
    // These identities serve the case that splits, joins and styles. The split makes NEW_P and
    // NEW_T, the join takes NEW_T back into T1, and the two style identities are used one after
    // the other, so the later refusal has to undo objects that were both made and removed within
    // one edit.
    const ExGuid NEW_P = testing::exguid_of(90);
    const ExGuid NEW_T = testing::exguid_of(91);
    const ExGuid NEW_STYLE = testing::exguid_of(92);
    const ExGuid NEXT_STYLE = testing::exguid_of(93);
    const page::Definition heading{document::Kind{document::Kind::Style{std::string("h1"), {}}},
                                   {}};
    const struct {
        const char* name;
        Edit edit;
        OpError refusal;
    } cases[] = {
        {"second operation on a missing object",
         edit_of({PageOp::Text{T2, {0, 6}, "Changed"}, PageOp::Text{MISSING, {0, 0}, "x"}}),
         OpError::target_unavailable(MISSING)},
        {"a single operation on a missing object",
         edit_of({PageOp::Paragraph{MISSING, 1, {}, {}, {}, {}, {}}}),
         OpError::target_unavailable(MISSING)},
        {"a line feed after a colour and a level",
         edit_of(
             {PageOp::Color{0x00FF0000}, PageOp::Level{P2, 2}, PageOp::Text{T1, {0, 0}, "a\nb"}}),
         OpError::unsupported("Use ordinary paragraph text")},
        {"levels past the limit after a text edit",
         edit_of({PageOp::Text{T1, {0, 5}, "Howdy"}, PageOp::Level{P3, 40}}),
         OpError::unsupported("Outline levels lie 1 to 31 deeper than their parent")},
        {"a link on after a move that is refused",
         edit_of({PageOp::Link{T2, {0, 3}, "https://example.com"},
                  PageOp::Move{OUTLINE, P1, std::nullopt}}),
         OpError::structure_changed("A subtree cannot move inside itself")},
        {"a move and a deletion before an operation on a missing object",
         edit_of({PageOp::Move{P3, P2, std::nullopt}, PageOp::Delete{P4},
                  PageOp::Text{MISSING, {0, 0}, "x"}}),
         OpError::target_unavailable(MISSING)},
        {"a nested insertion before an operation on a missing object",
         edit_of({PageOp::Insert{OUTLINE,
                                 P2,
                                 {text_paragraph(NEW, NEW_TEXT, 2),
                                  text_paragraph(NEW_CHILD, NEW_CHILD_TEXT, 4, NEW)}},
                  PageOp::Text{MISSING, {0, 0}, "x"}}),
         OpError::target_unavailable(MISSING)},
        {"an insertion after a text edit, its child refused when written",
         edit_of({PageOp::Text{T1, {0, 5}, "Howdy"},
                  PageOp::Insert{OUTLINE,
                                 std::nullopt,
                                 {text_paragraph(NEW, NEW_TEXT, 2),
                                  text_paragraph(NEW_CHILD, NEW_CHILD_TEXT, 3, NEW,
                                                 page::text::Paragraph::create("a\nb", {}))}}}),
         OpError::unsupported(
             "Use an editable parent, ordinary paragraph text and a valid author")},
        {"a split, a join and styles before a join out of order",
         edit_of({PageOp::Split{T1, 3, NEW_P, NEW_T, {}}, PageOp::Join{T1, NEW_T},
                  PageOp::Style{P2, NEW_STYLE, heading},
                  PageOp::Restyle{NEW_STYLE, NEXT_STYLE, heading}, PageOp::Unstyle{P2},
                  PageOp::Join{T2, T1}}),
         OpError::unsupported("Select adjacent paragraph text in document order")},
        // New objects: an outline made with its first paragraph, the second then refused.
        {"a new outline whose second paragraph lies no deeper than its parent",
         edit_of({PageOp::Add{page::PageObject{[&] {
                                  // Both paragraphs are at level 2, yet the second names the first
                                  // as its parent. The outline and its first paragraph are
                                  // acceptable, so the refusal comes only at the second paragraph.
                                  page::Outline o;
                                  o.id = NEW_STYLE;
                                  o.layout.x = 10.0F;
                                  o.layout.y = 20.0F;
                                  o.paragraphs = {
                                      text_paragraph(NEW, NEW_TEXT, 2),
                                      text_paragraph(NEW_CHILD, NEW_CHILD_TEXT, 2, NEW)};
                                  return o;
                              }()},
                              std::nullopt}}),
         OpError::unsupported("A paragraph lies deeper than its parent")},
        // Tables: a new paragraph's table written, its cells filled until one has no paragraph.
        {"a new table whose last cell is empty",
         edit_of({PageOp::Insert{OUTLINE, std::nullopt, {table_of_two_cells(NEW_P)}}}),
         OpError::unsupported("A new table cell needs a paragraph")},
        // Equations and ink.
        {"an equation after a text edit, its symbol too wide",
         edit_of({PageOp::Text{T1, {0, 5}, "Howdy"},
                  PageOp::Equation{T2, [] {
                                       // The symbol 0x1D44E lies above 0xFFFF and needs two UTF-16
                                       // units, 0xD835 and 0xDC4E, while a math symbol has room
                                       // for one. The text edit on T1 before it is valid and must
                                       // be undone.
                                       document::Format math;
                                       math.math = true;
                                       math.math_object = document::MathObject{1, 1, {}, {0x1D44E}};
                                       return page::text::Paragraph::create("\xEF\xB7\x90x", math);
                                   }()}}),
         OpError::unsupported("Math symbols are single UTF-16 units")},
        {"a picture of no known kind after a text edit and a paragraph",
         edit_of({PageOp::Text{T1, {0, 5}, "Howdy"},
                  PageOp::Insert{OUTLINE,
                                 std::nullopt,
                                 {text_paragraph(NEW, NEW_TEXT, 2),
                                  object_paragraph(NEW_CHILD, unknown_picture)}}}),
         OpError::unsupported("Choose a PNG, JPEG, GIF, BMP or TIFF picture")},
        {"a file named with a folder after a colour",
         edit_of({PageOp::Color{0x00FF0000},
                  PageOp::Insert{OUTLINE, P2, {object_paragraph(NEW_CHILD, file_in_a_folder)}}}),
         OpError::unsupported("An attachment needs a file name without path separators")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh section is opened for each case. Reusing one would let the leftovers of a faulty
        // rollback pass from one case into the next and blur which edit left them.
        Opened o(image);
        const auto applied = apply(*o.section, "Ann", c.edit);
        // A failed ASSERT leaves the whole test, so the cases after it are not run, while a failed
        // EXPECT lets the loop go on. The ASSERT is used where the following lines would make no
        // sense, here reading an error from a result that holds none.
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), c.refusal) << applied.error();
        expect_untouched(*o.section, image);
    }
}

// This covers the one state from which a section does not recover by rollback. Once a change has
// stopped halfway, further edits must report the failure instead of working on half-written
// objects.
TEST(OpApplyFailure, AHalfMadeChangeGivesFailedAndStaysSo) {
    const auto image = page_section();
    Opened o(image);
    // A stamping whose random source fails leaves the section to be reopened.
    const write::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    // The failing random source makes this direct stamping stop midway. It goes around the edit
    // entry point, which is how the section comes to be marked for reopening before the edits
    // below are tried.
    ASSERT_FALSE(o.section->attribute(SPACE, "Ann", {}, broken).has_value());
    ASSERT_TRUE(o.section->needs_reopen());
    const OpError failed = OpError::failed(store::Error{store::EditKind::FailedEditNeedsReopen, 0});
    // One edit has a single operation and the other has two, so that both shapes are shown to give
    // the same failure. They run on the same section deliberately: the mark set before the loop
    // has to outlast the first attempt.
    for (const Edit& edit : {edit_of({PageOp::Text{T2, {0, 0}, "x"}}),
                             edit_of({PageOp::Color{1}, PageOp::Text{T2, {0, 0}, "x"}})}) {
        const auto applied = apply(*o.section, "Ann", edit);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), failed) << applied.error();
        EXPECT_TRUE(o.section->needs_reopen());
    }
}

// Each case is checked twice: the raw properties on the page object against literal values, then
// the page read back against the page model given the same operations. The first pins the file
// form, the second the meaning; either could be right while the other is wrong.
TEST(OpApplyPage, ColourAndRuleLinesAsStoredAndReadBack) {
    using Stored = std::map<std::uint32_t, std::optional<std::uint32_t>>;
    // Rule line colours are stored with their three colour bytes reversed and 0xFF on top:
    // 0x00112233 becomes 0xFF332211, and 0x00445566 becomes 0xFF665544. The page colour is
    // different, as 0x00ABCDEF is stored unchanged.
    const page::RuleLines margin{0.75f, 0x00112233, page::MarginLine{0x00445566}};
    // The grid's two spacings are stored as float bit patterns, 0.5 as 0x3F000000 and 0.25 as
    // 0x3E800000. A margin line has no second spacing and stores 0 in that place.
    const page::RuleLines grid{0.5f, 0x00ABCDEF, page::Grid{0.25f, 0x00010203}};
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        // Property identity against expected value. An empty value means the property must be
        // absent, which is not the same as a stored 0; properties left out of a case are not
        // checked by it.
        Stored stored;
    } cases[] = {
        {"colour", {PageOp::Color{0x00ABCDEF}}, {{0x14001D2A, 0x00ABCDEF}}},
        {"colour removed", {PageOp::Color{0x00ABCDEF}, PageOp::Color{}}, {{0x14001D2A, {}}}},
        {"margin line",
         {PageOp::RuleLines{margin}},
         {{0x14001CD3, 2},
          {0x14001CD4, bits_of(0.75f)},
          {0x14001CD5, 0xFF332211},
          {0x14001CD6, 3},
          {0x14001CD7, 0},
          {0x14001CD8, 0xFF665544}}},
        {"grid",
         {PageOp::RuleLines{grid}},
         {{0x14001CD3, 1},
          {0x14001CD4, bits_of(0.5f)},
          {0x14001CD5, 0xFFEFCDAB},
          {0x14001CD6, 1},
          {0x14001CD7, bits_of(0.25f)},
          {0x14001CD8, 0xFF030201}}},
        // Lines no distance apart read back as none: so they are stored.
        {"rule lines of spacing 0",
         {PageOp::RuleLines{grid}, PageOp::RuleLines{page::RuleLines{0.0f, 1, page::MarginLine{2}}}},
         {{0x14001CD3, {}}, {0x14001CD4, {}}, {0x14001CD6, {}}, {0x14001CD8, {}}}},
        {"rule lines of a negative spacing",
         {PageOp::RuleLines{page::RuleLines{-0.5f, 1, page::Grid{0.25f, 2}}}},
         {{0x14001CD3, {}}, {0x14001CD4, {}}, {0x14001CD7, {}}}},
        {"rule lines removed",
         {PageOp::RuleLines{grid}, PageOp::RuleLines{}},
         {{0x14001CD3, {}},
          {0x14001CD4, {}},
          {0x14001CD5, {}},
          {0x14001CD6, {}},
          {0x14001CD7, {}},
          {0x14001CD8, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is read before the edit, and that copy later takes the same operations in the
        // page model. Reading it after the edit would compare the result with itself.
        Opened o(page_section());
        auto before = o.section->page(SPACE);
        ASSERT_TRUE(before.has_value());
        const Edit edit = edit_of(c.ops);
        ASSERT_TRUE(apply(*o.section, "Ann", edit).has_value());
        for (const auto& [id, value] : c.stored) {
            EXPECT_EQ(stored_u32(*o.section, PAGE, id), value) << std::hex << id;
        }
        // The operations run from the edit actually applied, in its order, so set-then-remove
        // cases go through both steps in the model too.
        for (const auto& op : edit.ops) {
            ASSERT_TRUE(model::apply(*before, std::get<Op::Page>(op.value).op).has_value());
        }
        auto after = o.section->page(SPACE);
        ASSERT_TRUE(after.has_value()) << after.error();
        // Only the two fields these operations concern are compared, not the whole page.
        EXPECT_EQ(after->color, before->color);
        EXPECT_EQ(after->rule_lines, before->rule_lines);
    }

    // A manifest listing two page nodes names no page to colour or rule.
    const auto two_pages = page_section([](Objects& objects) {
        // The second page node has no properties at all; its listing beside the first in the
        // manifest is enough to bring on the refusal.
        objects.emplace(SECOND_PAGE, doc::Object{SECOND_PAGE, PAGE_NODE, {}});
        set_prop(objects, MANIFEST, doc::refs(CONTENTS, {PAGE, SECOND_PAGE}));
    });
    // The two operations meet the same obstacle but name it differently, so each is paired with
    // its own sentence.
    const std::pair<PageOp::Value, std::string_view> refused[] = {
        {PageOp::Color{1}, "The page has no page node to color"},
        {PageOp::RuleLines{margin}, "The page has no page node to rule"},
    };
    for (const auto& [op, sentence] : refused) {
        Opened o(two_pages);
        const auto applied = apply(*o.section, "Ann", edit_of({op}));
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), OpError::unsupported(sentence));
        expect_untouched(*o.section, two_pages);
    }
}

// Alignments are stored on the text object T2, though the operation names its paragraph P2. Two
// layout properties have to follow the alignment: one is rewritten whole, the other keeps the bits
// that do not belong to the alignment.
TEST(OpApplyParagraph, AlignmentKeepsTheLayoutAlignmentInStep) {
    using Layout = std::optional<std::uint32_t>;
    const struct {
        const char* name;
        std::optional<doc::Prop> stored;
        std::uint8_t alignment;
        // The low three bits become the alignment plus one and the rest stay. Stored 9 is binary
        // 1001; centring, alignment 1, gives 1010, or 0xA. Stored 0x00010004 with alignment 2
        // gives 0x00010003. An absent value counts as 0, so centring gives 2 and left gives 1.
        Layout in_parent;
        std::optional<std::string_view> refusal;
    } cases[] = {
        {"stored 9, centred", doc::u32(property::LAYOUT_ALIGNMENT_IN_PARENT, 9), 1, 0xA, {}},
        {"high bits kept",
         doc::u32(property::LAYOUT_ALIGNMENT_IN_PARENT, 0x00010004),
         2,
         0x00010003,
         {}},
        {"absent, centred", {}, 1, 2, {}},
        {"absent, left", {}, 0, 1, {}},
        {"two bytes", doc::bytes(0x1C001C3E, {9, 0}), 1, {}, "Invalid paragraph layout alignment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The property is set only when the case has one, so the absent cases keep the page as the
        // fixture makes it.
        const auto image = page_section([&](Objects& objects) {
            if (c.stored) set_prop(objects, T2, *c.stored);
        });
        Opened o(image);
        auto before = o.section->page(SPACE);
        ASSERT_TRUE(before.has_value());
        // The 18 is set together with the alignment in order to check one measured value as well;
        // it is stored as 0.5, that is 18 divided by 36.
        const PageOp::Paragraph op{P2, c.alignment, {}, 18.0f, {}, {}, {}};
        const auto applied = apply(*o.section, "Ann", edit_of({op}));
        if (c.refusal) {
            ASSERT_FALSE(applied.has_value());
            EXPECT_EQ(applied.error(), OpError::unsupported(*c.refusal));
            // The property of the wrong size has to be found out before anything is kept,
            // including the 18, which is valid by itself.
            expect_untouched(*o.section, image);
            continue;
        }
        ASSERT_TRUE(applied.has_value()) << applied.error();
        EXPECT_EQ(stored_u32(*o.section, T2, property::LAYOUT_ALIGNMENT_IN_PARENT), c.in_parent);
        // This property has no other bits to keep, so it is the alignment plus one whatever stood
        // in the first one.
        EXPECT_EQ(stored_u32(*o.section, T2, property::LAYOUT_ALIGNMENT_SELF),
                  Layout(c.alignment + 1U));
        EXPECT_EQ(stored_u32(*o.section, T2, 0x1400342E), bits_of(0.5f));
        // The stamp goes up the tree: the text was changed, and its paragraph and the outline
        // around it get the edit time as well.
        EXPECT_EQ(stored_u32(*o.section, P2, LAST_MODIFIED_TIME), AT_TIME32);
        EXPECT_EQ(stored_u32(*o.section, OUTLINE, LAST_MODIFIED_TIME), AT_TIME32);
        ASSERT_TRUE(model::apply(*before, PageOp{op}).has_value());
        auto after = o.section->page(SPACE);
        ASSERT_TRUE(after.has_value()) << after.error();
        // The JSON comparison comes first because its failure output shows which field differs;
        // the comparison of the pages themselves then decides.
        EXPECT_EQ(json_of(*after), json_of(*before));
        EXPECT_EQ(*after, *before);
    }
    // No field: nothing is written.
    const auto image = page_section();
    Opened o(image);
    // Here success must not leave so much as a new time stamp behind, unlike an operation that
    // sets a field to some value.
    ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Paragraph{P2, {}, {}, {}, {}, {}, {}}}))
                    .has_value());
    expect_untouched(*o.section, image);
}

// The outline's child list as written: paragraphs directly, groups as (level, members).
struct Shape {
    // Empty when the holder has no child level of its own, which the comparison tells apart from a
    // stored level.
    std::optional<std::uint8_t> level;
    // A level of 0 marks a paragraph held directly. Each direct paragraph has an entry to itself,
    // even next to another one, whereas the members of a group share one entry: P1 followed by a
    // group of P2 and P3 gives {0, {P1}}, {1, {P2, P3}}.
    std::vector<std::pair<std::uint32_t, std::vector<ExGuid>>> children;
    friend bool operator==(const Shape&, const Shape&) = default;
};
std::ostream& operator<<(std::ostream& out, const Shape& shape) {
    // The level is one byte wide and would print as a character without the conversion. An absent
    // level prints as 0, so a failure between the two has to be read from the expected value in
    // the case.
    out << "level " << int(shape.level.value_or(0)) << ":";
    for (const auto& [level, members] : shape.children) {
        out << " [" << level;
        for (const auto& m : members) out << " " << m;
        out << "]";
    }
    return out;
}
// The holder may be an outline or a paragraph. Only its own list and the groups directly in it are
// opened; children of the paragraphs found there are not followed. A holder or child absent from
// the view makes the lookup throw.
Shape shape_of(section::Section& section, const ExGuid& holder) {
    const auto& view = view_of(section);
    const auto& element = view.document.elements.at(holder);
    Shape out{element.level, {}};
    for (const ExGuid& child : element.children) {
        const auto& inner = view.document.elements.at(child);
        if (inner.kind.is<Kind::OutlineGroup>()) {
            out.children.push_back(
                {inner.level.value_or(0), {inner.children.begin(), inner.children.end()}});
        } else {
            out.children.push_back({0, {child}});
        }
    }
    return out;
}

// The writer's regrouping is called directly here, without the edit entry point, so that its
// grouping rule and its limits can be checked on depths given outright.
TEST(OpApplyLevels, RegroupingBuildsOutlineGroupsWithinTheirLimits) {
    const auto image = page_section(six_paragraphs);
    const ExGuid ps[] = {P1, P2, P3, P4, P5, P6};
    // Pairs the paragraphs with the depths in document order. At most six depths fit, one for each
    // entry of the array above.
    const auto entries = [&](std::vector<std::uint32_t> depths) {
        std::vector<std::pair<ExGuid, std::uint32_t>> out;
        for (std::size_t i = 0; i < depths.size(); ++i) out.emplace_back(ps[i], depths[i]);
        return out;
    };
    // The smallest depth becomes the outline's child level, and a deeper paragraph goes into a
    // group holding the difference; neighbours of equal depth share a group. For 1 2 2 3 2 1 the
    // level is 1, P2 and P3 share a group of 1, P4 gets one of 2 and P5 a new one of 1. Both the
    // smallest depth and the difference have to lie from 1 to 31, so 31 with 62 fits, while 1 with
    // 33 differs by 32.
    const struct {
        const char* name;
        std::vector<std::uint32_t> depths;
        std::optional<Shape> shape;
    } cases[] = {
        {"1 2 2 3 2 1",
         {1, 2, 2, 3, 2, 1},
         Shape{1, {{0, {P1}}, {1, {P2, P3}}, {2, {P4}}, {1, {P5}}, {0, {P6}}}}},
        {"all at 3",
         {3, 3, 3, 3, 3, 3},
         Shape{3, {{0, {P1}}, {0, {P2}}, {0, {P3}}, {0, {P4}}, {0, {P5}}, {0, {P6}}}}},
        {"31 below the smallest",
         {1, 32, 1, 1, 1, 1},
         Shape{1, {{0, {P1}}, {31, {P2}}, {0, {P3}}, {0, {P4}}, {0, {P5}}, {0, {P6}}}}},
        {"smallest 31",
         {31, 31, 31, 31, 31, 62},
         Shape{31, {{0, {P1}}, {0, {P2}}, {0, {P3}}, {0, {P4}}, {0, {P5}}, {31, {P6}}}}},
        {"a depth of 0", {0, 1, 1, 1, 1, 1}, {}},
        {"32 below the smallest", {1, 33, 1, 1, 1, 1}, {}},
        {"smallest 32", {32, 32, 32, 32, 32, 32}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(image);
        // The entry point normally sets the edit time. As it is bypassed here, the time is set by
        // hand and has to be in place before the writer makes its first change; it lasts until the
        // end of this pass of the loop.
        const create::EditTime clock(AT);
        Writer writer{*o.section, "Ann", SPACE};
        const auto wanted = entries(c.depths);
        const auto done = writer.regroup(OUTLINE, wanted);
        if (!c.shape) {
            ASSERT_FALSE(done.has_value());
            // A depth out of range comes back from the writer as a failed store error, not as the
            // worded refusal that the entry point gives for a level operation.
            EXPECT_EQ(done.error(), OpError::failed(store::Error{
                                        store::WriteKind::OutlineLevelsLieOneTo31Deeper, 0}));
            continue;
        }
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_EQ(shape_of(*o.section, OUTLINE), *c.shape);
        std::uint32_t i = 0;
        // Reading back adds up the levels on the way down, which must return the depths asked for:
        // P4 in the first case lies at 1 from the outline plus 2 from its group, which is 3. The
        // writer's own answer for a paragraph's level has to agree with that sum.
        for (const auto& [paragraph, depth] : stored_depths(view_of(*o.section), OUTLINE, 0)) {
            EXPECT_EQ(paragraph, ps[i]);
            EXPECT_EQ(depth, c.depths[i]);
            auto level = writer.level(paragraph);
            ASSERT_TRUE(level.has_value());
            EXPECT_EQ(*level, c.depths[i]);
            ++i;
        }
        // The same depths again write nothing.
        auto sealed = o.section->seal_as({});
        ASSERT_TRUE(sealed.has_value());
        // The first seal has taken up the changes made so far, so the second one sees only what
        // this repeated call wrote. A successful result with an empty value inside means there was
        // nothing to seal.
        ASSERT_TRUE(writer.regroup(OUTLINE, wanted).has_value());
        auto again = o.section->seal_as({});
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(again->has_value());
    }
}

// These go through complete edits, and the outcome is compared with the page model instead of a
// literal shape. The run of levels rebuilds the groups after each operation, and the case that
// returns to level 1 has to end with the paragraph back beside its siblings.
TEST(OpApplyLevels, LevelOperationsAgreeWithThePageModel) {
    const auto image = page_section(six_paragraphs);
    // A level counts from the container: 1 is a paragraph directly in the outline, and 0 would be
    // the container's own place, which is refused. An empty refusal means that the edit has to
    // succeed.
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        std::optional<OpError> refusal;
    } cases[] = {
        {"one paragraph deeper", {PageOp::Level{P2, 2}}, {}},
        {"a run of levels",
         {PageOp::Level{P2, 2}, PageOp::Level{P3, 2}, PageOp::Level{P4, 3}, PageOp::Level{P5, 2}},
         {}},
        {"back to level 1", {PageOp::Level{P2, 3}, PageOp::Level{P2, 1}}, {}},
        {"level of the container",
         {PageOp::Level{P2, 0}},
         OpError::unsupported("A paragraph lies deeper than its parent")},
        {"missing paragraph", {PageOp::Level{MISSING, 2}}, OpError::target_unavailable(MISSING)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, c.refusal);
    }
}

// Children under a paragraph of no child level of its own, in outline groups: P1 holds a group
// of P2 and P3; or P1 holds P2, which holds P3 in a group two levels deep.
const ExGuid GROUP = testing::exguid_of(76);
// The outline's level of 1 and the group's 1 put P2 and P3 at depth 2. In the cases below, level 3
// is therefore one step deeper for P2, and P3 sent to 4 and then 2 returns to where it began.
void grouped_children(Objects& objects) {
    six_paragraphs(objects);
    objects.emplace(GROUP, doc::Object{GROUP,
                                       OUTLINE_GROUP_JCID,
                                       {doc::refs(CHILDREN, {P2, P3}),
                                        doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1)}});
    // P1 gets children but no child level. Giving it one would shift P1 itself, which is the very
    // effect the test below guards against.
    set_prop(objects, P1, doc::refs(CHILDREN, {GROUP}));
    // The list made by the six-paragraph fixture is replaced, since P2 and P3 now hang under P1.
    // That fixture has to run first, or it would put them back into the outline.
    set_prop(objects, OUTLINE, doc::refs(CHILDREN, {P1, P4, P5, P6}));
}
// P1 and P2 have no level of their own, so both lie at the outline's 1, and the group of 2 under
// P2 puts P3 at depth 3. Level 2 for P3 is thus an outdent, while level 2 for P2 is an indent of a
// paragraph that has a group below it.
void grouped_grandchild(Objects& objects) {
    six_paragraphs(objects);
    objects.emplace(GROUP, doc::Object{GROUP,
                                       OUTLINE_GROUP_JCID,
                                       {doc::refs(CHILDREN, {P3}),
                                        doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 2)}});
    set_prop(objects, P2, doc::refs(CHILDREN, {GROUP}));
    set_prop(objects, P1, doc::refs(CHILDREN, {P2}));
    set_prop(objects, OUTLINE, doc::refs(CHILDREN, {P1, P4, P5, P6}));
}

// A child regrouped under its parent leaves the parent where it stands.
TEST(OpApplyLevels, AChildRegroupedUnderItsParentLeavesTheParentInPlace) {
    const struct {
        const char* name;
        // The image is held by each case because the two fixtures nest their children differently.
        std::vector<std::uint8_t> image;
        std::vector<PageOp::Value> ops;
    } cases[] = {
        {"a grouped child indented", page_section(grouped_children), {PageOp::Level{P2, 3}}},
        {"a grouped child indented and outdented again",
         page_section(grouped_children),
         {PageOp::Level{P3, 4}, PageOp::Level{P3, 2}}},
        {"a grouped grandchild outdented", page_section(grouped_grandchild),
         {PageOp::Level{P3, 2}}},
        {"a child holding a group indented", page_section(grouped_grandchild),
         {PageOp::Level{P2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(c.image, c.ops, std::nullopt);
    }
}

// One table covers text formats, links, moves and deletions. Each successful case has to leave the
// page that the page model works out for the same operations, and each refused case has to give
// the stated refusal.
TEST(OpApplyTree, FormatsLinksMovesAndDeletionsAgreeWithThePageModel) {
    // Both outlines hold their paragraphs at level 1, as OneNote writes them.
    const auto image = page_section([](Objects& objects) {
        set_prop(objects, OUTLINE, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        set_prop(objects, OUTLINE_B, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
    });
    // The field code of a link to "https://example.com": U+FDDF, HYPERLINK, space, quoted target.
    constexpr std::uint32_t CODE = 32;
    // The field code takes 1 character for the mark, 9 for the word, 1 for the space, 2 for the
    // quotes and 19 for the target, 32 in all. It stands in front of the label, so "Hello", first
    // at 0 to 5, is found at 32 to 37 once the link is on.
    const std::vector<PageOp::Value> link_on = {PageOp::Link{T1, {0, 5}, "https://example.com"}};
    // Copies the edit that puts the link on and adds one operation, so the copied list stays as it
    // is for the other cases. The added operation has to use positions that count the field code.
    const auto then = [&](PageOp::Value next) {
        auto ops = link_on;
        ops.push_back(std::move(next));
        return ops;
    };
    const formatting::TextAttribute bold{formatting::TextAttribute::Bold{true}};
    // Ranges end before their second number. In the bold last run cases, {6, 11} is "world";
    // replacing {3, 11} by "p" turns "Hello world" into "Help" and removes the whole bold run. The
    // next operation then uses the new length of 4. In a move, an empty container stands for the
    // page itself, and an empty anchor for the end of the list.
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        std::optional<OpError> refusal;
    } cases[] = {
        {"bold over part of a text", {PageOp::Format{T1, {1, 4}, {bold}, {}}}, {}},
        {"bold set and cleared again",
         {PageOp::Format{T2, {0, 6}, {bold}, {}},
          PageOp::Format{T2, {2, 3}, {}, {TextProperty::Bold}}},
         {}},
        {"a link put on", link_on, {}},
        {"a link re-targeted", then(PageOp::Link{T1, {CODE, CODE + 5}, "b"}), {}},
        {"a link to the empty target", {PageOp::Link{T1, {0, 2}, ""}}, {}},
        {"a link taken off", then(PageOp::Link{T1, {CODE, CODE + 5}, std::nullopt}), {}},
        {"a paragraph moved to the end of another outline",
         {PageOp::Move{P1, OUTLINE_B, std::nullopt}},
         {}},
        {"the last paragraph of an outline moved before an anchor, emptying it",
         {PageOp::Move{P3, OUTLINE, P2}},
         {}},
        {"outlines reordered on the page", {PageOp::Move{OUTLINE_B, std::nullopt, OUTLINE}}, {}},
        // The page lists its title first among its objects: the end is in front of it.
        {"an outline moved to the end of the page", {PageOp::Move{OUTLINE, std::nullopt, {}}}, {}},
        {"a paragraph deleted", {PageOp::Delete{P2}}, {}},
        {"the only paragraph of an outline deleted", {PageOp::Delete{P3}}, {}},
        {"every paragraph of an outline deleted",
         {PageOp::Delete{P2}, PageOp::Delete{P1}},
         {}},
        // A bold last run emptied by an edit from an earlier run leaves nothing of it behind.
        {"everything deleted after the bold last run was",
         {PageOp::Format{T1, {6, 11}, {bold}, {}}, PageOp::Text{T1, {3, 11}, "p"},
          PageOp::Text{T1, {0, 4}, ""}},
         {}},
        {"typed at the end after the bold last run was deleted",
         {PageOp::Format{T1, {6, 11}, {bold}, {}}, PageOp::Text{T1, {3, 11}, "p"},
          PageOp::Text{T1, {4, 4}, "!"}},
         {}},
        {"an empty label",
         {PageOp::Link{T2, {2, 2}, "x"}},
         OpError::unsupported("A link needs a label")},
        {"no link to take off",
         {PageOp::Link{T2, {0, 3}, std::nullopt}},
         OpError::unsupported("The range is no link")},
        {"a format over a missing object",
         {PageOp::Format{MISSING, {0, 1}, {bold}, {}}},
         OpError::target_unavailable(MISSING)},
        {"an outline into its own paragraph",
         {PageOp::Move{OUTLINE, P1, std::nullopt}},
         OpError::structure_changed("A subtree cannot move inside itself")},
        {"an anchor in another container",
         {PageOp::Move{P1, OUTLINE_B, P2}},
         OpError::structure_changed("The anchor is no child of the container")},
        {"a page-level anchor inside an outline",
         {PageOp::Move{OUTLINE_B, std::nullopt, P1}},
         OpError::structure_changed("The anchor is not on the page")},
        {"a deletion of a missing object",
         {PageOp::Delete{MISSING}},
         OpError::target_unavailable(MISSING)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, c.refusal);
    }
}

// A page without a title line of its own is named by the first text of its body; the page list
// and the page model give it one name after every edit, and an equation's stored characters
// (its start and end marks around its raw form) never name it.
TEST(OpApplyTitles, AnUntitledPageIsNamedAsThePageModelNamesIt) {
    // Title naming needs two starting pages, one whose title text is empty and one whose title
    // still reads "Trip". Otherwise they are alike, with the paragraphs of both outlines at level
    // 1.
    const auto untitled = page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
        // The title text is emptied but not removed, so the page still has a title paragraph that
        // gives it no name.
        set_prop(objects, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, ""));
        // The title outline is cut down to the title paragraph alone, for the reason told below
        // for the titled page.
        set_prop(objects, TITLE_OUTLINE, doc::refs(CHILDREN, {TITLE_PARAGRAPH}));
    });
    // The generated date text of the small page has no date role, which the page model would
    // take for the title paragraph; the page here has none.
    const auto titled = page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
        set_prop(objects, TITLE_OUTLINE, doc::refs(CHILDREN, {TITLE_PARAGRAPH}));
    });
    // These are U+FDD0 and U+FDEF in UTF-8. The start mark is told apart from letters by its
    // value, so a title that let the stored equation through would contain it.
    const std::string start = "\xEF\xB7\x90";
    const std::string end = "\xEF\xB7\xAF";
    // Builds an equation operation whose text is the plain words in front followed by one math
    // run. Empty words are left out, as they would otherwise add a run without characters.
    const auto equation = [&](const ExGuid& text, std::string before) {
        std::vector<std::pair<std::string, document::Format>> pieces;
        if (!before.empty()) pieces.emplace_back(std::move(before), document::Format{});
        pieces.emplace_back(start + "x" + end, math());
        return PageOp::Value{PageOp::Equation{text, spans(std::move(pieces))}};
    };
    // These numbers recur in other fixtures, 76 for a group among them, but no object of the two
    // pages made here has them.
    const ExGuid split_paragraph = testing::exguid_of(76);
    const ExGuid split_text = testing::exguid_of(77);
    page::Outline top;
    // Placed at 0, 0, the outline lies above the others, so its only paragraph becomes the first
    // text of the body. Where an outline lies on the page decides the name: moving just the
    // position of the second outline is enough to make "Third" the title.
    top.id = testing::exguid_of(78);
    top.layout.x = 0.0F;
    top.layout.y = 0.0F;
    top.paragraphs.push_back(text_paragraph(testing::exguid_of(79), testing::exguid_of(80), 2,
                                            std::nullopt,
                                            page::text::Paragraph::create("Top", {})));
    // An equation gives no characters to the name: alone in the first text it passes the name on
    // to "Second", and after "y = " it leaves "y =", the trailing space dropped. Adding "So " in
    // front then gives "So y =". The ranges {0, 11} and {0, 4} cover all of "Hello world" and
    // "Trip".
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* image;
        std::vector<PageOp::Value> ops;
        const char* title;
    } cases[] = {
        {"the first paragraph deleted", &untitled, {PageOp::Delete{P1}}, "Second"},
        {"the first paragraph moved into the other outline",
         &untitled,
         {PageOp::Move{P1, OUTLINE_B, std::nullopt}},
         "Second"},
        {"the second paragraph moved before the first",
         &untitled,
         {PageOp::Move{P2, OUTLINE, P1}},
         "Second"},
        {"the first outline deleted", &untitled, {PageOp::Delete{OUTLINE}}, "Third"},
        {"the second outline moved above the first",
         &untitled,
         {PageOp::Outline{OUTLINE_B, outline::OutlineEdit{outline::OutlineEdit::Position{0, 0}}}},
         "Third"},
        {"an outline added above the others", &untitled, {PageOp::Add{top, std::nullopt}}, "Top"},
        {"the first text emptied", &untitled, {PageOp::Text{T1, {0, 11}, ""}}, "Second"},
        {"the first text split", &untitled,
         {PageOp::Split{T1, 5, split_paragraph, split_text, {}}}, "Hello"},
        {"the first two joined", &untitled, {PageOp::Join{T1, T2}}, "Hello worldSecond"},
        {"the first text made an equation", &untitled, {equation(T1, "")}, "Second"},
        {"then the paragraph after it deleted",
         &untitled,
         {equation(T1, ""), PageOp::Delete{P2}},
         "Third"},
        {"an equation after plain text", &untitled, {equation(T1, "y = ")}, "y ="},
        {"then typed before", &untitled,
         {equation(T1, "y = "), PageOp::Text{T1, {0, 0}, "So "}}, "So y ="},
        {"the title made an equation", &titled, {equation(TITLE_TEXT_ID, "")}, "Hello world"},
        {"the title emptied, then the first paragraph deleted",
         &titled,
         {PageOp::Text{TITLE_TEXT_ID, {0, 4}, ""}, PageOp::Delete{P1}},
         "Second"},
        {"the title emptied, then the outlines reordered",
         &titled,
         {PageOp::Text{TITLE_TEXT_ID, {0, 4}, ""},
          PageOp::Outline{OUTLINE_B, outline::OutlineEdit{outline::OutlineEdit::Position{0, 0}}}},
         "Third"},
        {"a title line of its own stays through structural edits",
         &titled,
         {PageOp::Delete{P1}, PageOp::Move{P3, OUTLINE, P2}},
         "Trip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This compares the complete page first. The steps after it check the title against a
        // literal, which agreement between writer and model cannot do, since both could be wrong
        // in the same way.
        expect_as_modelled(*c.image, c.ops, std::nullopt);
        Opened o(*c.image);
        auto modelled = o.section->page(SPACE);
        ASSERT_TRUE(modelled.has_value()) << modelled.error();
        for (const auto& op : c.ops) {
            // The loop variable has the same name as the namespace, but a name in front of :: is
            // looked up among namespaces and types only, so this still reaches the page model.
            ASSERT_TRUE(op::model::apply(*modelled, PageOp{op}).has_value());
        }
        EXPECT_EQ(modelled->title, c.title);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of(c.ops)).has_value());
        // The page list is a separate reading from the page itself and has to follow the edit too.
        // The page is expected once in it, so an edit that left a second entry behind would fail.
        auto listed = o.section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().title, c.title);
    }
}

// These cases check the stored grouping itself, which the comparison with the page model alone
// would not show. A moved paragraph keeps its depth by way of a group that makes up the difference
// to its new holder.
TEST(OpApplyTree, AMovedParagraphKeepsItsLevelWhereItCan) {
    const auto image = page_section(six_paragraphs);
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        // The object whose child list is compared with the shape: the outline in one case, the new
        // parent paragraph in the others.
        ExGuid holder;
        Shape shape;
    } cases[] = {
        // Level 1 in the outline; under P1 (level 1) it lies one step below, in a group: P1 is
        // given no child level, which would move P1 itself.
        {"under a paragraph at its own level",
         {PageOp::Move{P2, P1, std::nullopt}},
         P1,
         Shape{std::nullopt, {{1, {P2}}}}},
        // Level 3 moved before P1 keeps level 3 in a group of its own.
        {"a deeper paragraph before an anchor",
         {PageOp::Level{P4, 3}, PageOp::Move{P4, OUTLINE, P1}},
         OUTLINE,
         Shape{1, {{2, {P4}}, {0, {P1}}, {0, {P2}}, {0, {P3}}, {0, {P5}}, {0, {P6}}}}},
        // Under a paragraph at level 2 a level-3 paragraph lies at depth 1.
        {"under a deeper paragraph",
         {PageOp::Level{P3, 2}, PageOp::Level{P4, 3}, PageOp::Move{P4, P3, std::nullopt}},
         P3,
         Shape{std::nullopt, {{1, {P4}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(image);
        // P4 at level 3 moved before P1 needs a group of 2 under the outline's 1. Under P3, which
        // was itself raised to level 2, the same P4 needs a group of only 1.
        const auto applied = apply(*o.section, "Ann", edit_of(c.ops));
        ASSERT_TRUE(applied.has_value()) << applied.error();
        EXPECT_EQ(shape_of(*o.section, c.holder), c.shape);
        auto sealed = o.section->seal_as({});
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        // The section must not only hold the right objects but also seal without error, and a
        // value inside the result means that the move was there to be written.
        EXPECT_TRUE(sealed->has_value());
    }
}

// OUTLINE_B holds, after P3, a one-cell table whose cell holds `paragraphs` paragraphs.
namespace object_kind = store::object_kind;
// The two cell paragraphs have numbers 84 and 86, which leaves 85 and 87 for their texts. Taking
// neighbouring numbers for them would make the first text and the second paragraph one object.
const ExGuid TABLE_PARAGRAPH = testing::exguid_of(80);
const ExGuid TABLE = testing::exguid_of(81);
const ExGuid ROW = testing::exguid_of(82);
const ExGuid CELL = testing::exguid_of(83);
const ExGuid IN_CELL[] = {testing::exguid_of(84), testing::exguid_of(86)};

// Takes one or two paragraphs, as only two identities are set aside for them; a larger count would
// read past the end of the array.
std::vector<std::uint8_t> table_section(std::size_t paragraphs) {
    return page_section([&](Objects& objects) {
        const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
        std::vector<ExGuid> held;
        for (std::size_t i = 0; i < paragraphs; ++i) {
            const ExGuid p = IN_CELL[i];
            const ExGuid t{p.guid, p.n + 1};
            held.push_back(p);
            objects.emplace(p, doc::Object{p, PARAGRAPH_NODE, {doc::refs(CONTENTS, {t}), stamp}});
            objects.emplace(t, doc::Object{t, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "cell"), stamp}});
        }
        // The objects link downwards: the cell lists its paragraphs, the row its cell and the
        // table its row as children, while the paragraph outside holds the table as its content.
        // Only the last step, the list of the second outline, ties the whole chain to the page.
        objects.emplace(
            CELL, doc::Object{CELL, object_kind::TABLE_CELL, {doc::refs(CHILDREN, held), stamp}});
        objects.emplace(
            ROW, doc::Object{ROW, object_kind::TABLE_ROW, {doc::refs(CHILDREN, {CELL}), stamp}});
        objects.emplace(TABLE, doc::Object{TABLE,
                                           object_kind::TABLE,
                                           {doc::refs(CHILDREN, {ROW}), doc::u32(0x14001D58, 1),
                                            // One column 72 points wide.
                                            doc::bytes(0x1C001D66, {1, 0x00, 0x00, 0x90, 0x42}),
                                            doc::u32(0x14001D57, 1), stamp}});
        objects.emplace(TABLE_PARAGRAPH,
                        doc::Object{TABLE_PARAGRAPH, PARAGRAPH_NODE,
                                    {doc::refs(CONTENTS, {TABLE}), stamp}});
        // P3 stays in front, so the second outline still has an ordinary paragraph next to the
        // table.
        set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {P3, TABLE_PARAGRAPH}));
    });
}

// A cell has to keep at least one paragraph. With a single one, the deletion is refused and the
// section stays as it was; with two, the second can go.
TEST(OpApplyTree, ADeletionNeverLeavesATableCellEmpty) {
    {
        // The cell's only paragraph: refused whole, nothing left to seal.
        const auto image = table_section(1);
        Opened o(image);
        const auto applied = apply(*o.section, "Ann", edit_of({PageOp::Delete{IN_CELL[0]}}));
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), OpError::unsupported("A table cell keeps a paragraph; insert its replacement first")) << applied.error();
        expect_untouched(*o.section, image);
    }
    {
        // One of two goes, as the page model says.
        expect_as_modelled(table_section(2), {PageOp::Delete{IN_CELL[1]}}, std::nullopt);
    }
}

// The cell of a one-cell table: IN_CELL[0], indented by one, holding IN_CELL[1] one further; then
// P4. Both outlines hold their paragraphs at level 1. With `grouped`, as some stored cells are,
// IN_CELL[0] has no indent and IN_CELL[1] lies in an outline group two deeper than it.
const ExGuid CELL_GROUP = testing::exguid_of(88);
// The cell itself has no level, so depths inside it start from 0. Both forms put IN_CELL[1] at
// depth 2, either as 1 from its parent plus 1 of its own, or as 0 from its parent plus 2 from the
// group. P4 lies at 0 in both.
std::vector<std::uint8_t> cell_with_children(bool grouped = false) {
    return page_section([&](Objects& objects) {
        const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
        const std::pair<ExGuid, std::string> texts[] = {
            {IN_CELL[0], "cell"}, {IN_CELL[1], "child"}, {P4, "last"}};
        for (const auto& [p, text] : texts) {
            // A text's identity is its paragraph's with the number raised by one, which is why
            // these paragraphs may not have consecutive numbers.
            const ExGuid t{p.guid, p.n + 1};
            objects.emplace(p, doc::Object{p, PARAGRAPH_NODE, {doc::refs(CONTENTS, {t}), stamp}});
            objects.emplace(t, doc::Object{t, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, text), stamp}});
        }
        if (grouped) {
            objects.emplace(CELL_GROUP,
                            doc::Object{CELL_GROUP,
                                        OUTLINE_GROUP_JCID,
                                        {doc::refs(CHILDREN, {IN_CELL[1]}),
                                         doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 2)}});
            // The parent lists the group instead of the child. Listing both would give IN_CELL[1]
            // two places in the tree.
            set_prop(objects, IN_CELL[0], doc::refs(CHILDREN, {CELL_GROUP}));
        } else {
            set_prop(objects, IN_CELL[0], doc::refs(CHILDREN, {IN_CELL[1]}));
            set_prop(objects, IN_CELL[0], doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
            set_prop(objects, IN_CELL[1], doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
        // P4 belongs to the cell on this page, not to an outline. It comes last, so it can serve
        // as an anchor and also as a sibling that is not indented.
        objects.emplace(CELL, doc::Object{CELL, object_kind::TABLE_CELL, {doc::refs(CHILDREN, {IN_CELL[0], P4}), stamp}});
        objects.emplace(ROW, doc::Object{ROW, object_kind::TABLE_ROW, {doc::refs(CHILDREN, {CELL}), stamp}});
        objects.emplace(TABLE, doc::Object{TABLE, object_kind::TABLE,
                                           {doc::refs(CHILDREN, {ROW}), doc::u32(0x14001D58, 1),
                                            doc::bytes(0x1C001D66, {1, 0x00, 0x00, 0x90, 0x42}),
                                            doc::u32(0x14001D57, 1), stamp}});
        objects.emplace(TABLE_PARAGRAPH, doc::Object{TABLE_PARAGRAPH, PARAGRAPH_NODE,
                                                     {doc::refs(CONTENTS, {TABLE}), stamp}});
        set_prop(objects, OUTLINE, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        // The first outline keeps P1 and P2, which the cases below bring into the cell from
        // outside.
        set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {P3, TABLE_PARAGRAPH}));
        set_prop(objects, OUTLINE_B, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
    });
}

// Paragraphs moved within a cell, into it from outside and under one of its paragraphs lie where
// the page model puts them, their children at the same distance below them.
TEST(OpApplyTree, ParagraphsMovedInAndWithinATableCellAgreeWithThePageModel) {
    const auto image = cell_with_children();
    // Each case is a single move on the same starting page. Together they change the depth of the
    // target in both directions: a child at depth 2 goes up beside its parent, P4 at 0 goes under
    // paragraphs at 1 and 2, and paragraphs of the outline come in from another container.
    const struct {
        const char* name;
        PageOp::Value op;
    } cases[] = {
        {"a paragraph with a child to the end of its cell", PageOp::Move{IN_CELL[0], CELL, std::nullopt}},
        {"a child to the end of its cell", PageOp::Move{IN_CELL[1], CELL, std::nullopt}},
        {"a child before the first paragraph", PageOp::Move{IN_CELL[1], CELL, IN_CELL[0]}},
        {"the last paragraph before the first", PageOp::Move{P4, CELL, IN_CELL[0]}},
        {"the last paragraph under the first", PageOp::Move{P4, IN_CELL[0], std::nullopt}},
        {"the last paragraph under the child", PageOp::Move{P4, IN_CELL[1], std::nullopt}},
        {"an outline paragraph to the end of the cell", PageOp::Move{P1, CELL, std::nullopt}},
        {"an outline paragraph before the cell's last", PageOp::Move{P2, CELL, P4}},
        {"an outline paragraph under the child", PageOp::Move{P1, IN_CELL[1], std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, {c.op}, std::nullopt);
    }
    // A cell whose stored child lies in a group: moves to shallower places than the group's
    // depth, and back under its parent.
    const auto grouped = cell_with_children(true);
    // The same kind of moves where the depth comes from the group. A child taken out must not
    // bring the group's 2 along, and when the parent moves, the group and its child have to go
    // with it.
    const struct {
        const char* name;
        PageOp::Value op;
    } grouped_cases[] = {
        {"a grouped child to the end of its cell", PageOp::Move{IN_CELL[1], CELL, std::nullopt}},
        {"a grouped child before its parent", PageOp::Move{IN_CELL[1], CELL, IN_CELL[0]}},
        {"a grouped child's parent to the end of the cell",
         PageOp::Move{IN_CELL[0], CELL, std::nullopt}},
        {"the last paragraph under the grouped child",
         PageOp::Move{P4, IN_CELL[1], std::nullopt}},
        {"the last paragraph under the first", PageOp::Move{P4, IN_CELL[0], std::nullopt}},
        {"an outline paragraph before the cell's last", PageOp::Move{P2, CELL, P4}},
    };
    for (const auto& c : grouped_cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(grouped, {c.op}, std::nullopt);
    }
}

// What the file cannot hold, the page model refuses as the writer does: characters a stored
// paragraph text has no room for, and a paragraph moved to the top of an outline in front of a
// paragraph nested under another.
TEST(OpApplyAgreedRefusals, ThePageModelRefusesWhatTheFileCannotHoldInTheWritersWords) {
    const auto image = page_section([](Objects& objects) {
        set_prop(objects, OUTLINE, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        set_prop(objects, OUTLINE_B, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
    });
    // "Second" nested under "Hello world".
    const auto nested = page_section([](Objects& objects) {
        set_prop(objects, OUTLINE, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        set_prop(objects, OUTLINE_B, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        // The outline's list is reduced to P1, so that P2 can be reached only through P1. Left in
        // the outline as well, P2 would be a valid anchor there and the last case would not be
        // refused.
        set_prop(objects, OUTLINE, doc::refs(CHILDREN, {P1}));
        set_prop(objects, P1, doc::refs(CHILDREN, {P2}));
        set_prop(objects, P1, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
    });
    const auto ordinary = OpError::unsupported("Use ordinary paragraph text");
    // The character EF BF BC is U+FFFC, which stands for an embedded object. The NUL is built by
    // count, since a literal would give an empty string. In the case of two operations, "Hi " is
    // accepted first and the line feed follows it at 3, so the check has to work on later
    // operations too.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>* image;
        std::vector<PageOp::Value> ops;
        OpError refusal;
    } cases[] = {
        {"a line feed typed", &image, {PageOp::Text{T1, {5, 5}, "\n"}}, ordinary},
        {"a line feed pasted with words", &image, {PageOp::Text{T2, {0, 6}, "one\ntwo"}}, ordinary},
        {"an object character typed", &image, {PageOp::Text{T1, {0, 0}, "\xEF\xBF\xBC"}}, ordinary},
        {"a NUL typed", &image, {PageOp::Text{T3, {0, 0}, std::string(1, '\0')}}, ordinary},
        {"a line feed after a word typed", &image,
         {PageOp::Text{T1, {0, 0}, "Hi "}, PageOp::Text{T1, {3, 3}, "\n"}}, ordinary},
        {"a paragraph moved to the top of the outline before a nested one",
         &nested,
         {PageOp::Move{P3, OUTLINE, P2}},
         OpError::structure_changed("The anchor is no child of the container")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected refusal is the same for the writer and the page model, which ties the
        // wording of the two together: changing a sentence on one side alone fails here.
        expect_both_refuse(*c.image, c.ops, c.refusal);
    }
    // Under the paragraph it is nested in, before it, both take the move.
    expect_as_modelled(nested, {PageOp::Move{P3, P1, P2}}, std::nullopt);
}

}  // namespace
}  // namespace onestore::op::apply
