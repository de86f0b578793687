/*
 * Pins how queued edits behave as plain values: when two compare equal, what a copy owns, and how
 * text property names read back. Small builders wrap one payload in an Op, so that a table of
 * pairs can differ in one chosen respect, while the shared sample functions feed the checks that
 * run over whole variants. change_deeply alters nested content of a copy, and comparing the copy
 * with its original then shows whether they share storage. The tests reach into the samples by
 * fixed positions, so the order and nesting of the samples matter as much as their values.
 */
#include "onestore/op/op.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/tests/support/op_samples.hpp"

namespace {

using onestore::formatting::TextAttribute;
using onestore::op::Edit;
using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;
using onestore::op::TableEdit;
using onestore::op::TextProperty;
using onestore::testing::sample_id;

// NaN and the signed zeros tell a float comparison from a bytewise one: NaN differs from itself
// although the bits match, and 0 equals -0 although they do not.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The variant counts and orders are part of the stored form of queued edits.
static_assert(PageOp::COUNT == 26 && TableEdit::COUNT == 7 && SectionOp::COUNT == 8);
// With 15 attributes against 14 property names there is no one-to-one mapping, so an attribute's
// variant index must not be taken for a TextProperty value.
static_assert(TextAttribute::COUNT == 15 && onestore::op::TEXT_PROPERTY_NAMES.size() == 14);

// The default space gives both sides of a pair the same page, leaving the operation as the only
// difference; the case about spaces passes 1 and 2 instead.
Op page_op(PageOp op, std::uint32_t space = 1) {
    return Op{Op::Page{sample_id(space), std::move(op)}};
}

// The other two floats stay at 3 and 1, so the outcome of a comparison rests on `before` alone.
PageOp spacing(float before) {
    PageOp::Paragraph paragraph{sample_id(2), {}, {}, before, 3.0F, 1.0F, {}};
    return PageOp{paragraph};
}

// The identities are added in the order given, neither sorted nor deduplicated, so {10, 11} and
// {11, 10} build lists that differ.
PageOp strokes_removing(std::vector<std::uint32_t> ids) {
    PageOp::Strokes strokes{sample_id(3), {}, {}};
    for (auto id : ids) strokes.remove.push_back(sample_id(id));
    return PageOp{strokes};
}

// Duplicates in `clear` are kept: {Bold, Bold} is a list of two entries and {Bold} a list of one.
PageOp clearing(std::vector<TextProperty> clear) {
    return PageOp{PageOp::Format{sample_id(4), {0, 3}, {}, std::move(clear)}};
}

// The height is fixed at 10, which leaves the width to decide whether two sizes match.
PageOp attachment_sized(float width) {
    return PageOp{
        PageOp::Attachment{sample_id(5), "a.txt", {}, onestore::page::Size{width, 10.0F}}};
}

PageOp table(TableEdit edit) {
    return PageOp{PageOp::Table{sample_id(6), std::move(edit)}};
}

PageOp format_setting(TextAttribute attribute) {
    return PageOp{PageOp::Format{sample_id(4), {0, 3}, {std::move(attribute)}, {}}};
}

// An insert of one paragraph holding a table whose first cell's paragraph reads `words`.
PageOp insert_with_cell_text(const std::string& words) {
    // The sample must hold a table whose first cell starts with a text paragraph. The at() calls
    // and std::get throw if that shape changes, and the test then fails here and not at the
    // comparison.
    auto paragraph = onestore::testing::sample_table_paragraph(40);
    auto& cell = paragraph.content.table()->rows.at(0).cells.at(0);
    std::get<onestore::page::TextObject>(cell.paragraphs.at(0).content.value).text =
        onestore::page::text::Paragraph::create(words, {});
    return PageOp{PageOp::Insert{sample_id(7), {}, {paragraph}}};
}

// `equal` is the answer expected from both a == b and b == a, and `name` is printed when one of
// them disagrees.
struct EqualityCase {
    const char* name;
    Op a;
    Op b;
    bool equal;
};

TEST(OpEquality, ComparesStructurallyInDeclaredOrder) {
    using TP = TextProperty;
    // The NaN rows expect false even though both sides are built by identical calls, and the -0
    // rows expect true. Comparing raw memory would get both kinds wrong, so float members have to
    // go through their own ==. Text works the other way round: C3 A9 and 65 CC 81 both display as
    // an accented e, yet they count as different because the bytes differ.
    const EqualityCase cases[] = {
        {"a page operation never equals a section operation", page_op(PageOp{PageOp::Color{0x10}}),
         Op{Op::Section{SectionOp{SectionOp::Color{0x10}}}}, false},
        {"the space names the page", page_op(PageOp{PageOp::Delete{sample_id(9)}}, 1),
         page_op(PageOp{PageOp::Delete{sample_id(9)}}, 2), false},
        {"two variants with the same content differ", page_op(PageOp{PageOp::Delete{sample_id(9)}}),
         page_op(PageOp{PageOp::Unstyle{sample_id(9)}}), false},
        {"an identity's number counts", page_op(PageOp{PageOp::Delete{sample_id(9, 1)}}),
         page_op(PageOp{PageOp::Delete{sample_id(9, 2)}}), false},
        {"NaN spacing is unequal to itself", page_op(spacing(NaN)), page_op(spacing(NaN)), false},
        {"0 equals -0 in spacing", page_op(spacing(0.0F)), page_op(spacing(-0.0F)), true},
        {"NaN attachment size", page_op(attachment_sized(NaN)), page_op(attachment_sized(NaN)),
         false},
        {"0 equals -0 in attachment size", page_op(attachment_sized(0.0F)),
         page_op(attachment_sized(-0.0F)), true},
        {"strokes removed in another order", page_op(strokes_removing({10, 11})),
         page_op(strokes_removing({11, 10})), false},
        {"Bold cleared twice is not Bold cleared once", page_op(clearing({TP::Bold, TP::Bold})),
         page_op(clearing({TP::Bold})), false},
        {"texts compare byte for byte, without normalising",
         page_op(PageOp{PageOp::Text{sample_id(8), {0, 1}, "\xC3\xA9"}}),
         page_op(PageOp{PageOp::Text{sample_id(8), {0, 1}, "e\xCC\x81"}}), false},
        {"texts compare with case", page_op(PageOp{PageOp::Text{sample_id(8), {0, 1}, "a"}}),
         page_op(PageOp{PageOp::Text{sample_id(8), {0, 1}, "A"}}), false},
        {"an absent link target is not an empty one",
         page_op(PageOp{PageOp::Link{sample_id(8), {0, 1}, {}}}),
         page_op(PageOp{PageOp::Link{sample_id(8), {0, 1}, ""}}), false},
        {"a range is start then end", page_op(PageOp{PageOp::Text{sample_id(8), {1, 2}, ""}}),
         page_op(PageOp{PageOp::Text{sample_id(8), {2, 1}, ""}}), false},
        {"attributes of two kinds with one value differ",
         page_op(format_setting(TextAttribute{TextAttribute::Bold{true}})),
         page_op(format_setting(TextAttribute{TextAttribute::Italic{true}})), false},
        {"a NaN font size equals nothing",
         page_op(format_setting(TextAttribute{TextAttribute::FontSize{NaN}})),
         page_op(format_setting(TextAttribute{TextAttribute::FontSize{NaN}})), false},
        {"the automatic colour is not black",
         page_op(format_setting(TextAttribute{TextAttribute::Color{}})),
         page_op(format_setting(TextAttribute{TextAttribute::Color{{{0, 0, 0}}}})), false},
        {"a difference deep in a table cell counts", page_op(insert_with_cell_text("one")),
         page_op(insert_with_cell_text("two")), false},
        {"equal deep content", page_op(insert_with_cell_text("one")),
         page_op(insert_with_cell_text("one")), true},
        {"NaN column width", page_op(table(TableEdit{TableEdit::Column{0, NaN, {}}})),
         page_op(table(TableEdit{TableEdit::Column{0, NaN, {}}})), false},
        {"0 equals -0 in a column width", page_op(table(TableEdit{TableEdit::Column{0, 0.0F, {}}})),
         page_op(table(TableEdit{TableEdit::Column{0, -0.0F, {}}})), true},
        {"NaN cell indent",
         page_op(table(TableEdit{TableEdit::Cell{sample_id(1), {}, {18.0F, NaN}}})),
         page_op(table(TableEdit{TableEdit::Cell{sample_id(1), {}, {18.0F, NaN}}})), false},
        {"cell indents in another order",
         page_op(table(TableEdit{TableEdit::Cell{sample_id(1), {}, {18.0F, 27.0F}}})),
         page_op(table(TableEdit{TableEdit::Cell{sample_id(1), {}, {27.0F, 18.0F}}})), false},
        {"deleting a row is not deleting a column index",
         page_op(table(TableEdit{TableEdit::DeleteColumn{0}})),
         page_op(table(TableEdit{TableEdit::DeleteRow{}})), false},
        {"no shading is not shading 0",
         page_op(table(TableEdit{TableEdit::Cell{sample_id(1), {}, {}}})),
         page_op(table(TableEdit{TableEdit::Cell{sample_id(1), 0U, {}}})), false},
        {"page edits compare their position",
         Op{Op::Section{SectionOp{SectionOp::Pages{{onestore::pages::PageEdit{
             {}, sample_id(1), 1, {onestore::pages::PagePosition::Keep{}}}}}}}},
         Op{Op::Section{SectionOp{SectionOp::Pages{{onestore::pages::PageEdit{
             {}, sample_id(1), 1, {onestore::pages::PagePosition::Before{}}}}}}}},
         false},
    };
    // Equality has to be symmetric, and != has to be its exact opposite. For the NaN rows that
    // means a != b is true even when both sides were built alike.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (reversed)";
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
}

// The two lists come from separate calls, so a match on the diagonal has to come from comparing
// content and cannot come from both sides being the same object.
TEST(OpEquality, EveryVariantEqualsItsCopyAndNoOtherVariant) {
    const auto ops = onestore::testing::every_op();
    const auto again = onestore::testing::every_op();
    // 26 page operations and 8 section operations make 34. Stopping here on a wrong size keeps the
    // loops from pairing samples with the wrong variant.
    ASSERT_EQ(ops.size(), PageOp::COUNT + SectionOp::COUNT);
    // The samples come in variant order, so round trips can name what they lost.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Section operations follow the page operations, so their variant index is shifted by 26:
        // the sample at i = 27 must hold section variant 1, as 1 + 26 = 27. A page operation in
        // that place makes std::get throw.
        const auto index =
            i < PageOp::COUNT
                ? std::get<Op::Page>(ops[i].value).op.value.index()
                : std::get<Op::Section>(ops[i].value).op.value.index() + PageOp::COUNT;
        EXPECT_EQ(index, i);
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // The full square of pairs is compared, and only i == j may match. A sample holding a NaN
        // would fail on its own diagonal.
        for (std::size_t j = 0; j < again.size(); ++j) {
            EXPECT_EQ(ops[i] == again[j], i == j) << i << " against " << j;
        }
    }
}

TEST(OpEquality, TableEditsOfEveryVariantDifferFromEachOther) {
    const auto edits = onestore::testing::every_table_edit();
    // Must hold before the loop, which uses i as an index into both the samples and NAMES.
    ASSERT_EQ(edits.size(), TableEdit::COUNT);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(edits[i].name(), TableEdit::NAMES[i]);
        for (std::size_t j = 0; j < edits.size(); ++j) {
            EXPECT_EQ(edits[i] == edits[j], i == j)
                << edits[i].name() << " against " << edits[j].name();
        }
    }
}

// Changes the copy deep inside: every list, text and nested record of the copy is its own.
void change_deeply(PageOp& op) {
    // Seven variants have a branch; the others pass through unchanged. The branches rely on fixed
    // positions in the samples, such as a Font at index 6 of the set attributes, and throw when a
    // sample has another shape.
    std::visit(
        [](auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The lambda is instantiated for each alternative, so the choice must be made by `if
            // constexpr`. An ordinary `if` would have to compile `value.paragraphs` for types
            // without that member.
            if constexpr (std::is_same_v<T, PageOp::Insert>) {
                auto& cell = value.paragraphs.at(1).content.table()->rows.at(0).cells.at(0);
                // A write through edit() must reach this copy's format alone. It counts as a
                // change only while the sample's bold is something other than false.
                cell.paragraphs.at(0).format.edit().bold = false;
            } else if constexpr (std::is_same_v<T, PageOp::Format>) {
                std::get<TextAttribute::Font>(value.set.at(6).value).value += "!";
            } else if constexpr (std::is_same_v<T, PageOp::Equation>) {
                value.math.spans.at(0).format.edit().font = "Other";
            } else if constexpr (std::is_same_v<T, PageOp::Add>) {
                std::get<onestore::page::ink::Ink>(value.object.value)
                    .groups.at(0)
                    .strokes.at(0)
                    .points.at(0)
                    .x = 99.0F;
            } else if constexpr (std::is_same_v<T, PageOp::Table>) {
                std::get<TableEdit::Rows>(value.edit.value)
                    .rows.at(1)
                    .cells.at(1)
                    .paragraphs.clear();
            } else if constexpr (std::is_same_v<T, PageOp::Tags>) {
                // Resetting bold makes a difference only if the sample's second definition has it
                // set.
                value.definitions.at(1).second.format.edit().bold.reset();
            } else if constexpr (std::is_same_v<T, PageOp::Strokes>) {
                value.add.at(1).pressure.push_back(0.0F);
            }
        },
        op.value);
}

TEST(OpCopy, ACopyIsEqualAndOwnsEverythingItHolds) {
    const auto originals = onestore::testing::every_page_op();
    for (const auto& original : originals) {
        // Taken before the change, as the reference that the original is compared with afterwards.
        const auto kept = original;
        auto copy = original;
        EXPECT_EQ(copy, original) << original.name();
        change_deeply(copy);
        EXPECT_EQ(original, kept) << original.name() << " changed with its copy";
    }
    // These are the variants that change_deeply touches. Were storage shared, the change would
    // show on both sides and they would still compare equal, so requiring a difference proves that
    // the copy was altered alone.
    for (const char* name : {"Insert", "Format", "Equation", "Add", "Table", "Tags", "Strokes"}) {
        const auto found = std::ranges::find(originals, std::string_view(name), &PageOp::name);
        ASSERT_NE(found, originals.end());
        auto copy = *found;
        change_deeply(copy);
        EXPECT_NE(copy, *found) << name << ": the deep change reached the copy";
    }
}

TEST(OpCopy, AnEditCopiesItsTimeAndEveryOperationInOrder) {
    const Edit edit = onestore::testing::sample_edit();
    Edit copy = edit;
    EXPECT_EQ(copy, edit);

    // Index 28, the third section operation, has to be the Conflict sample.
    auto& conflict = std::get<SectionOp::Conflict>(
        std::get<Op::Section>(copy.ops.at(PageOp::COUNT + 2).value).op.value);
    conflict.page.definitions.clear();
    EXPECT_NE(copy, edit);
    // The original must still have definitions. This also shows that the clear() above removed
    // something.
    EXPECT_FALSE(std::get<SectionOp::Conflict>(
                     std::get<Op::Section>(edit.ops.at(PageOp::COUNT + 2).value).op.value)
                     .page.definitions.empty());

    // The first two samples are different operations, so swapping them keeps the same set and
    // changes only the sequence.
    Edit reordered = edit;
    std::swap(reordered.ops.at(0), reordered.ops.at(1));
    EXPECT_NE(reordered, edit);
    Edit later = edit;
    later.at += 1;
    EXPECT_NE(later, edit);
}

// A copy carries the same NaN and still compares unequal, so == cannot confirm that such an
// operation was copied or stored intact.
TEST(OpCopy, AnOperationHoldingNaNIsUnequalToItsCopy) {
    const Op op = page_op(spacing(NaN));
    const Op copy = op;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_NE(copy, op);
}

TEST(TextProperties, NamesReadBack) {
    // The cast relies on the enum values running from 0 without gaps up to the count.
    for (std::size_t i = 0; i < onestore::op::TEXT_PROPERTY_COUNT; ++i) {
        const auto property = static_cast<TextProperty>(i);
        EXPECT_EQ(onestore::op::text_property_from_name(onestore::op::name(property)), property);
    }
    // The round trip would also pass with a misspelt name used in both directions, so one spelling
    // is fixed here.
    EXPECT_EQ(onestore::op::name(TextProperty::HyperlinkLabel), "HyperlinkLabel");
    // Lookup is exact: other case, a trailing space or an empty name yields no property instead of
    // a near match.
    for (const char* other : {"", "Language", "bold", "Bold "}) {
        EXPECT_EQ(onestore::op::text_property_from_name(other), std::nullopt) << other;
    }
}

}  // namespace
