// Ink through the operation writer: the exact bytes of stroke paths with the saturation of
// coordinates far off the page, new drawings as stored (shared pens, dimension records, indexes
// after the page's, positions), strokes added to and dropped from a stored drawing as the page
// model says, text typed over and beside handwritten words, and refusals leaving the section as
// it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/ink.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/tests/op/apply/section_ops_support.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;
using Bytes = std::vector<std::uint8_t>;
using page::ink::Ink;
using page::ink::InkStroke;
using page::ink::Point;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The test relies on no page holding this identity, so an operation aimed at it must answer
// target_unavailable.
const ExGuid MISSING = testing::exguid_of(99);
const ExGuid DRAWING = testing::exguid_of(100);
const ExGuid DRAWING_PARAGRAPH = testing::exguid_of(101);

// Stroke identities start at 110, clear of the drawing and paragraph identities 100 to 103 used in
// these tests. The sum is an int, hence the cast back to a byte.
ExGuid stroke_id(std::uint8_t i) {
    return testing::exguid_of(static_cast<std::uint8_t>(110 + i));
}

// Every stroke made here has the same pen, so two of them can share one style until a test changes
// a pen field or gives pressure. An empty pressure list means a stroke without pressure; otherwise
// a valid stroke has one level per point.
InkStroke stroke(std::uint8_t i, std::vector<Point> points, std::vector<float> pressure = {}) {
    InkStroke out;
    out.id = stroke_id(i);
    out.points = std::move(points);
    out.width = 1.0F;
    out.height = 1.0F;
    out.color = 0x00FF0000U;
    out.pressure = std::move(pressure);
    return out;
}

// The identity is the same on each call and the layout is left without a position. A test that
// puts a second drawing on the page has to give it another identity.
Ink drawing(std::vector<InkStroke> strokes) {
    Ink out;
    out.id = DRAWING;
    out.strokes = std::move(strokes);
    return out;
}

// Child levels as OneNote writes them, so that a paragraph right under the outline reads at
// level 2.
std::vector<std::uint8_t> leveled_page() {
    return page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        }
    });
}

page::PageParagraph ink_paragraph(Ink ink) {
    page::PageParagraph p;
    p.id = DRAWING_PARAGRAPH;
    // This is the level at which a paragraph right under the outline reads on leveled_page, so the
    // model's page and the stored page can agree.
    p.level = 2;
    p.content.value = std::move(ink);
    return p;
}

PageOp::Value inserted(Ink ink) {
    return PageOp::Insert{OUTLINE, std::nullopt, {ink_paragraph(std::move(ink))}};
}

// A path starts with its number of values, then holds all x, all y and, if given, all pressure
// levels. Within each run the first value is whole and the rest are differences from the one
// before. Each number is doubled, with the low bit set for a negative, and written seven bits to a
// byte, lowest first, the high bit marking that more follow. From 0 to 72 points is 2540 grid
// steps: doubled that is 5080, or D8 27, and the way back is 5081, or D9 27. The count of 4 values
// is written as 08.
TEST(OpApplyInk, StrokePathsAsStored) {
    // The greatest signed 64-bit value, 2^63 - 1, doubled to 2^64 - 2: nine bytes carry 63 bits
    // and the tenth the last one. The least value, -2^63, has a magnitude one larger, so it needs
    // a 65th bit, and its last byte is 02 instead of 01.
    const Bytes far_right{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    const struct {
        const char* name;
        std::vector<Point> points;
        std::vector<float> pressure;
        Bytes path;
    } cases[] = {
        {"two points", {{0, 0}, {72, 36}}, {}, {0x08, 0x00, 0xD8, 0x27, 0x00, 0xEC, 0x13}},
        {"the same points the other way",
         {{72, 36}, {0, 0}},
         {},
         {0x08, 0xD8, 0x27, 0xD9, 0x27, 0xEC, 0x13, 0xED, 0x13}},
        {"one point with pressure", {{10, 10}}, {0.5F}, {0x06, 0xC2, 0x05, 0xC2, 0x05, 0x80, 0x08}},
        {"pressure beyond its range is clamped",
         {{0, 0}, {0, 0}},
         {1.5F, -0.2F},
         {0x0C, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x0F, 0xFF, 0x0F}},
        // Far off the grid's range (x × 2540 overflows to infinity): the ends of the range.
        {"a point far right saturates",
         {{1e30F, 0}},
         {},
         [&] {
             // Two values, one x and one y, counted as 2 and doubled to 4.
             Bytes b{0x04};
             b.insert(b.end(), far_right.begin(), far_right.end());
             b.push_back(0x00);
             return b;
         }()},
        {"a point far left saturates",
         {{-3e38F, 0}},
         {},
         {0x04, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0x00}},
        {"a jump across the whole range",
         {{1e30F, 0}, {-1e30F, 0}},
         {},
         [&] {
             Bytes b{0x08};
             b.insert(b.end(), far_right.begin(), far_right.end());
             // The step from 2^63 - 1 down to -2^63 is -(2^64 - 1), which does not fit in 64 bits.
             // Doubled and with its sign bit it is 65 ones: nine full bytes here and the two
             // remaining bits in the 03 after them. Taking the difference in a signed 64-bit
             // integer would overflow.
             for (int i = 0; i < 9; ++i) b.push_back(0xFF);
             b.push_back(0x03);
             // The two y values, 0 and then a difference of 0.
             b.push_back(0x00);
             b.push_back(0x00);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = stroke_path(stroke(0, c.points, c.pressure));
        // A failed ASSERT leaves the whole test, not just this case, because the path is read
        // right after it.
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(path->id, PATH);
        EXPECT_EQ(path->value, c.path);
    }
    // A positive subnormal pen size is a size.
    InkStroke fine = stroke(0, {{1, 1}});
    // The size check has to compare with zero and not ask for a normal number, or this smallest of
    // positive widths would be refused along with 0.
    fine.width = std::numeric_limits<float>::denorm_min();
    EXPECT_TRUE(stroke_path(fine).has_value());
}

TEST(OpApplyInk, StrokePathsRefuseWhatCannotBeStored) {
    // Each case makes one change to a stroke that is otherwise valid, so the refusal can come from
    // that change alone. The stroke has two points, which is why a list of one pressure level is
    // too short and why the NaN case gives two levels.
    const auto with = [](const std::function<void(InkStroke&)>& change) {
        InkStroke s = stroke(0, {{1, 2}, {3, 4}});
        change(s);
        return s;
    };
    const auto kind = [](const InkStroke& s) { return stroke_path(s).error().kind; };
    using K = store::Kind;
    using store::EditKind;
    const struct {
        const char* name;
        InkStroke stroke;
        K refusal;
    } cases[] = {
        {"no points", with([](InkStroke& s) { s.points.clear(); }), EditKind::StrokeNeedsAPoint},
        {"a NaN coordinate", with([](InkStroke& s) { s.points[1].y = NaN; }),
         EditKind::StrokePointsAndPenMustBeFinite},
        {"an infinite coordinate", with([](InkStroke& s) { s.points[0].x = -INF; }),
         EditKind::StrokePointsAndPenMustBeFinite},
        {"a pen width of 0", with([](InkStroke& s) { s.width = 0; }),
         EditKind::StrokePointsAndPenMustBeFinite},
        {"a negative pen width", with([](InkStroke& s) { s.width = -1; }),
         EditKind::StrokePointsAndPenMustBeFinite},
        {"a NaN pen height", with([](InkStroke& s) { s.height = NaN; }),
         EditKind::StrokePointsAndPenMustBeFinite},
        {"an infinite pen height", with([](InkStroke& s) { s.height = INF; }),
         EditKind::StrokePointsAndPenMustBeFinite},
        {"pressure one level short", with([](InkStroke& s) { s.pressure = {0.5F}; }),
         EditKind::StrokePressureNeedsALevelPerPoint},
        {"a NaN pressure level", with([](InkStroke& s) {
             s.pressure = {0.5F, NaN};
         }),
         EditKind::StrokePressureNeedsALevelPerPoint},
    };
    // Called directly, stroke_path refuses a NaN level or a short pressure list. The Strokes
    // operation takes both further down, reading them as the page model does, so the two tests
    // differ on purpose.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kind(c.stroke), c.refusal);
    }
}

// The stroke and style elements of the live page, by stroke identity.
struct Stored {
    // These pointers lead into the section's live view and are not copies. Look the stroke up
    // again after another edit instead of keeping an earlier result.
    const document::Kind::InkStroke* stroke = nullptr;
    ExGuid style_id;
    const document::Kind::InkStyle* style = nullptr;
};
// A missing identity or an element of another kind leaves stroke null. A stroke whose style is
// absent or cannot be found leaves style null. Since style is filled in last, a test that has
// asserted style non-null may use stroke as well.
Stored stored_stroke(section::Section& section, const ExGuid& id) {
    const auto& elements = view_of(section).document.elements;
    Stored out;
    const auto found = elements.find(id);
    if (found == elements.end()) return out;
    out.stroke = found->second.kind.get<document::Kind::InkStroke>();
    if (out.stroke == nullptr || !out.stroke->style.has_value()) return out;
    out.style_id = *out.stroke->style;
    const auto style = elements.find(out.style_id);
    if (style != elements.end()) out.style = style->second.kind.get<document::Kind::InkStyle>();
    return out;
}

// The model comparison runs first; then the same operations are applied to a freshly opened
// section, whose stored elements are read one by one for what the writer chose: shared styles,
// dimension records, indexes and pen values.
TEST(OpApplyInk, NewDrawingsAsStored) {
    const auto image = leveled_page();
    InkStroke pressed = stroke(2, {{5, 5}, {6, 7}}, {0.25F, 0.75F});
    InkStroke blue = stroke(3, {{1, 1}});
    blue.color = 0x000000FFU;
    blue.raster_operation = 9;
    const Ink ink =
        drawing({stroke(0, {{0, 0}, {72, 36}}), stroke(1, {{10, 20}, {30, 40}}), pressed, blue});
    const std::vector<PageOp::Value> ops{inserted(ink)};
    // The last argument is the expected refusal; nullopt means that the operations must succeed.
    expect_as_modelled(image, ops, std::nullopt);

    Opened o(image);
    ASSERT_TRUE(apply(*o.section, "Ann", edit_of(ops)).has_value());
    std::vector<Stored> strokes;
    for (std::uint8_t i = 0; i < 4; ++i) strokes.push_back(stored_stroke(*o.section, stroke_id(i)));
    for (const auto& s : strokes) ASSERT_NE(s.style, nullptr);
    // The two strokes of one pen share a style; pressure and another colour make their own.
    EXPECT_EQ(strokes[0].style_id, strokes[1].style_id);
    // The pressed stroke has the same size and colour as the first, so only its pressure can call
    // for another style.
    EXPECT_NE(strokes[0].style_id, strokes[2].style_id);
    EXPECT_NE(strokes[0].style_id, strokes[3].style_id);
    // A dimension record takes 32 bytes: x and y make 64, and pressure as a third makes 96.
    EXPECT_EQ(strokes[0].style->dimensions.size(), 64U);
    EXPECT_EQ(strokes[0].style->ignore_pressure, true);
    EXPECT_EQ(strokes[2].style->dimensions.size(), 96U);
    // With pressure the mark is left out altogether and not stored as false.
    EXPECT_FALSE(strokes[2].style->ignore_pressure.has_value());
    // Width 1 point in 1/2540 inch; the blue pen is a highlighter (raster operation 9).
    EXPECT_EQ(*strokes[0].style->width, 1.0F * 2540.0F / 72.0F);
    EXPECT_EQ(*strokes[3].style->color, 0x000000FFU);
    EXPECT_EQ(strokes[3].stroke->bias, 2);
    EXPECT_EQ(strokes[0].stroke->bias, 0);
    // The page held no ink before, so the indexes start at 1 and follow the order of the strokes
    // in the drawing.
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(*strokes[i].stroke->index, 1 + i) << i;
        EXPECT_EQ(*strokes[i].stroke->language, 1033);
        EXPECT_TRUE(strokes[i].stroke->identity.has_value());
    }
    EXPECT_EQ(stored_property(*o.section, stroke_id(0), 0x1C00341D)->second,
              (Bytes{0x00, 0xC0, 0x89, 0x76, 0x45, 0x3C, 0xDA, 0x01}));
    EXPECT_EQ(stored_u32(*o.section, DRAWING, LAST_MODIFIED_TIME), AT_TIME32);

    // A second drawing's strokes follow every index on the page. (Its pen's style equals the
    // first one's, which the store folds into it as it folds every equal read-only object.)
    Ink next = drawing({stroke(4, {{0, 0}, {72, 36}})});
    // The first drawing and its paragraph are still on the page, so the second pair needs
    // identities of its own.
    next.id = testing::exguid_of(102);
    page::PageParagraph second = ink_paragraph(next);
    second.id = testing::exguid_of(103);
    ASSERT_TRUE(apply(*o.section, "Ann", edit_of({PageOp::Insert{OUTLINE, std::nullopt, {second}}}))
                    .has_value());
    const Stored later = stored_stroke(*o.section, stroke_id(4));

    ASSERT_NE(later.style, nullptr);
    // The first drawing used 1 to 4. Numbering runs on across the page and does not start again
    // for each drawing.
    EXPECT_EQ(*later.stroke->index, 5U);
}

// Calls the writer without apply, because the drawing goes on the page itself and not into a
// paragraph of an outline.
TEST(OpApplyInk, ShapesAndPositionsOfNewDrawings) {
    const auto image = leveled_page();
    auto line = Ink::drawn(page::ink::ShapeKind::Line, {10, 10}, {100, 50}, stroke(0, {{0, 0}}));
    ASSERT_TRUE(line.has_value()) << line.error();
    line->id = DRAWING;
    line->layout.x = 72.0F;
    line->layout.y = 144.0F;
    // Taken from the drawn shape and not assumed to be stroke_id(0), since Ink::drawn builds the
    // strokes.
    const ExGuid drawn_stroke = line->strokes.front().id;

    Opened o(image);
    // Without apply there is no Edit to carry the time, so it is given here, before the writer is
    // used, and the object stays alive to the end of the test.
    const create::EditTime clock(AT);
    Writer writer{*o.section, "Ann", SPACE};
    ASSERT_TRUE(writer.ink(*line, std::nullopt).has_value());
    const Stored s = stored_stroke(*o.section, drawn_stroke);
    ASSERT_NE(s.style, nullptr);
    // A shape's strokes carry no index group and no pressure mark; their grid is unbounded.
    EXPECT_FALSE(s.stroke->index.has_value());
    EXPECT_FALSE(s.stroke->identity.has_value());
    EXPECT_FALSE(s.style->ignore_pressure.has_value());
    EXPECT_EQ(s.style->dimensions.size(), 64U);
    EXPECT_EQ(stored_u32(*o.section, DRAWING, 0x14001D4E), 2U);
    EXPECT_EQ(stored_property(*o.section, DRAWING, 0x0C001D4F)->second, (Bytes{11}));
    // Placed last on the page, at its position in half inches.
    const auto& page = o.element(PAGE);
    EXPECT_EQ(page.children.back(), DRAWING);
    // The position is stored as a float and read here as its raw 32 bits, so the expected value is
    // cast the same way. A half inch is 36 points: 72 / 36 = 2 across and 144 / 36 = 4 down.
    EXPECT_EQ(stored_u32(*o.section, DRAWING, OFFSET_X), std::bit_cast<std::uint32_t>(2.0F));
    EXPECT_EQ(stored_u32(*o.section, DRAWING, OFFSET_Y), std::bit_cast<std::uint32_t>(4.0F));
}

// Pins both the refusals and their order: the first case has two faults, a taken identity and a
// nested drawing, and must be refused for the identity.
TEST(OpApplyInk, NewDrawingsRefuseBeforeWriting) {
    const auto image = leveled_page();
    const auto refused = [](store::Kind kind) {
        return OpError::unsupported(store::sentence(kind));
    };
    // Starts from a valid drawing of two strokes, so that apart from the first case each change is
    // the only fault.
    const auto with = [](const std::function<void(Ink&)>& change) {
        Ink ink = drawing({stroke(0, {{0, 0}, {1, 1}}), stroke(1, {{2, 2}})});
        change(ink);
        return ink;
    };
    const struct {
        const char* name;
        Ink ink;
        OpError refusal;
    } cases[] = {
        // Before any other test, even of the groups.
        {"a stroke with an identity of the page", with([](Ink& i) {
             i.strokes[1].id = T1;
             i.groups.push_back(drawing({}));
         }),
         OpError::duplicate_identity(T1)},
        {"a nil stroke identity", with([](Ink& i) { i.strokes[0].id = ExGuid{}; }),
         OpError::duplicate_identity(ExGuid{})},
        {"one identity for two strokes", with([](Ink& i) { i.strokes[1].id = i.strokes[0].id; }),
         OpError::duplicate_identity(stroke_id(0))},
        {"nested drawings", with([](Ink& i) { i.groups.push_back(drawing({})); }),
         refused(store::EditKind::NewInkHoldsNoGroups)},
        {"no strokes", with([](Ink& i) { i.strokes.clear(); }),
         refused(store::EditKind::NewInkNeedsAStroke)},
        {"a size of its own", with([](Ink& i) { i.layout.max_width = 100.0F; }),
         refused(store::EditKind::InkSizesComeFromStrokes)},
        {"a stroke without points", with([](Ink& i) { i.strokes[1].points.clear(); }),
         refused(store::EditKind::StrokeNeedsAPoint)},
        // Written and then refused: the insertion's journal takes it back.
        {"a position with one coordinate", with([](Ink& i) { i.layout.y = 10.0F; }),
         OpError::unsupported("An ink position needs both coordinates")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, {inserted(c.ink)}, c.refusal);
    }
    // Outside a batch the drawing stays written when its position is refused.
    Opened o(image);
    const create::EditTime clock(AT);
    Writer writer{*o.section, "Ann", SPACE};
    // Only y is given, so the strokes pass every check and the refusal comes at the position,
    // after the elements have been written.
    Ink half = with([](Ink& i) { i.layout.y = 10.0F; });
    const auto written = writer.ink(half, std::nullopt);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), OpError::unsupported("An ink position needs both coordinates"));
    // The writer does not undo its own work. Whoever calls it outside apply has to take back what
    // a refused call has left in the section.
    EXPECT_TRUE(view_of(*o.section).document.elements.contains(DRAWING));
}

// The small page with a drawing of three strokes in a paragraph of its own, written and sealed.
std::vector<std::uint8_t> page_with_ink() {
    const auto image = leveled_page();
    Opened o(image);
    const Ink ink = drawing(
        {stroke(0, {{0, 0}, {72, 36}}), stroke(1, {{10, 20}, {30, 40}}), stroke(2, {{1, 1}})});
    // EXPECT is used throughout because ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(apply(*o.section, "Ann", edit_of({inserted(ink)})).has_value());
    auto sealed = o.section->seal_as({});
    // Two layers are checked: sealing must succeed, and it must also yield something to write, as
    // the section has just been changed.
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    auto bytes = testing::commit_to_copy(image, **sealed);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : image;
}

// An operation names the drawing, the strokes to add and the identities to drop. It is taken whole
// or not at all: the case of a stroke without points also holds a valid stroke and a valid drop,
// and is refused all the same. The target is checked even when both lists are empty.
TEST(OpApplyInk, StrokesAddedAndDroppedAsThePageModelSays) {
    const auto image = page_with_ink();
    InkStroke added = stroke(5, {{3, 3}, {4, 8}}, {0.1F, 0.9F});
    InkStroke bad = stroke(6, {});
    const struct {
        const char* name;
        PageOp::Strokes op;
        std::optional<OpError> refusal;
    } cases[] = {
        {"the first dropped, one drawn", {DRAWING, {added}, {stroke_id(0)}}, std::nullopt},
        {"every stroke dropped",
         {DRAWING, {}, {stroke_id(0), stroke_id(1), stroke_id(2)}},
         std::nullopt},
        {"two drawn", {DRAWING, {added, stroke(7, {{9, 9}})}, {}}, std::nullopt},
        {"not ink", {T1, {}, {}}, OpError::unsupported("Select ink")},
        {"no such drawing", {MISSING, {}, {}}, OpError::target_unavailable(MISSING)},
        {"dropping a stroke of no drawing",
         {DRAWING, {}, {stroke_id(1), T1}},
         OpError::target_unavailable(T1)},
        {"drawing over a stored identity",
         {DRAWING, {stroke(1, {{1, 1}})}, {}},
         OpError::duplicate_identity(stroke_id(1))},
        {"drawing one identity twice",
         {DRAWING, {added, added}, {}},
         OpError::duplicate_identity(stroke_id(5))},
        {"a stroke without points",
         {DRAWING, {added, bad}, {stroke_id(0)}},
         OpError::unsupported(store::sentence(store::EditKind::StrokeNeedsAPoint))},
        // Pressure as the page model keeps it: a NaN level is 0, a list of another length none.
        {"a NaN pressure level", {DRAWING, {stroke(8, {{3, 3}, {4, 8}}, {NaN, 0.5F})}, {}},
         std::nullopt},
        {"pressure one level short", {DRAWING, {stroke(8, {{3, 3}, {4, 8}}, {0.5F})}, {}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, {c.op}, c.refusal);
    }
    // Added strokes follow the page's indexes; the kept ones keep theirs.
    Opened o(image);
    ASSERT_TRUE(
        apply(*o.section, "Ann", edit_of({PageOp::Strokes{DRAWING, {added}, {stroke_id(2)}}}))
            .has_value());
    // The stored strokes hold 1, 2 and 3. The one with 3 is dropped by this same operation, yet
    // the new stroke gets 4: the dropped number is not used again.
    EXPECT_EQ(*stored_stroke(*o.section, stroke_id(5)).stroke->index, 4U);
    EXPECT_EQ(*stored_stroke(*o.section, stroke_id(1)).stroke->index, 2U);
}

// Levels read from a file that keeps pressure in another range than 0 to 1023 (an undo putting
// erased strokes back brings them) are stored in that range, and read back bit for bit.
TEST(OpApplyInk, PressureReadInAnotherRangeIsStoredInIt) {
    const auto image = page_with_ink();
    const auto steps = [](std::initializer_list<float> levels, float range) {
        std::vector<float> out;
        // Divides in float, as the levels are held, because the result is later compared for exact
        // equality.
        for (const float level : levels) out.push_back(level / range);
        return out;
    };
    const struct {
        const char* name;
        std::vector<float> pressure;
        std::int32_t range;
        std::vector<float> read;
    } cases[] = {
        {"0 to 32767", steps({20802, 0, 32767}, 32767), 32767, steps({20802, 0, 32767}, 32767)},
        {"0 to 255", steps({3, 128, 255}, 255), 255, steps({3, 128, 255}, 255)},
        {"0 to 1023", steps({649, 512, 1}, 1023), 1023, steps({649, 512, 1}, 1023)},
        // One level off every range's steps: 1023 steps, as a pen stroke is stored.
        {"0.5 lies on no range", {20802.0F / 32767, 0.5F, 1}, 1023, steps({649, 512, 1023}, 1023)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three points, to match the three levels of each case. In the last case the levels are
        // rounded to 1023 steps: 20802 / 32767 becomes 649.4 and is kept as 649, 511.5 as 512, and
        // 1 as 1023.
        const InkStroke added = stroke(5, {{3, 3}, {4, 8}, {5, 9}}, c.pressure);
        const PageOp::Strokes op{DRAWING, {added}, {}};
        expect_as_modelled(image, {op}, std::nullopt);
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({op})).has_value());
        const Stored stored = stored_stroke(*o.section, stroke_id(5));
        ASSERT_NE(stored.style, nullptr);
        ASSERT_EQ(stored.style->dimensions.size(), 96U);
        // The third dimension, pressure: its least and greatest level.
        const auto level = [&](std::size_t at) {
            std::int32_t out = 0;
            // The dimensions are plain bytes, so the number is copied out and not read through a
            // cast pointer, which could be misaligned.
            std::memcpy(&out, stored.style->dimensions.data() + at, sizeof out);
            return out;
        };
        // The records of x and y fill the first 64 bytes. Within the pressure record the least
        // level lies at byte 16 and the greatest at byte 20.
        EXPECT_EQ(level(64 + 16), 0);
        EXPECT_EQ(level(64 + 20), c.range);
        const auto& live = view_of(*o.section);
        auto read = Ink::read(live.document, DRAWING, live.document.elements.at(DRAWING));
        ASSERT_TRUE(read.has_value()) << read.error();
        // Added strokes come after the stored ones, so the last is the new one. The levels must be
        // equal to the bit, without a tolerance.
        EXPECT_EQ(read->strokes.back().pressure, c.read);
    }
}

// New points are given as seen on the page, so the writer has to take the drawing's scale out
// before storing them. To show x = 10 at twice the width, 5 points are stored, which is 176.4 grid
// steps, kept as 176; read back and doubled this gives 9.98.
TEST(OpApplyInk, StrokesAddedToAScaledDrawingShowWhereTheyWereDrawn) {
    const auto image = page_with_ink();
    Opened o(image);
    // The drawing scaled as the store may keep it: twice as wide, half as high.
    auto scaled = editable_copy(view_of(*o.section), DRAWING);
    ASSERT_TRUE(scaled.has_value());
    ASSERT_TRUE(
        scaled->set({{0x14001C46, edit::f32_value(2.0F)}, {0x14001C47, edit::f32_value(0.5F)}})
            .has_value());
    Changes changes;
    changes.emplace(DRAWING, std::move(*scaled));
    // The scale is set on the stored element itself through apply_changes, with no page operation
    // involved, so the section holds it before the stroke is added.
    ASSERT_TRUE(o.section->apply_changes(SPACE, {}, std::move(changes)).has_value());

    const InkStroke drawn = stroke(5, {{10, 20}, {30, 40}});
    ASSERT_TRUE(
        apply(*o.section, "Ann", edit_of({PageOp::Strokes{DRAWING, {drawn}, {}}})).has_value());
    const auto& live = view_of(*o.section);
    auto read = Ink::read(live.document, DRAWING, live.document.elements.at(DRAWING));
    ASSERT_TRUE(read.has_value()) << read.error();
    // The three strokes of page_with_ink and the new one, which is read last.
    ASSERT_EQ(read->strokes.size(), 4U);
    const auto& back = read->strokes.back().points;
    ASSERT_EQ(back.size(), 2U);
    // Within the grid step the scale stretches.
    for (std::size_t i = 0; i < 2; ++i) {
        // One grid step is 72 / 2540 of a point, about 0.028. The horizontal scale doubles it,
        // while the vertical one only makes it smaller, so a whole step is ample for y.
        EXPECT_NEAR(back[i].x, drawn.points[i].x, 2.0F * 72.0F / 2540.0F) << i;
        EXPECT_NEAR(back[i].y, drawn.points[i].y, 72.0F / 2540.0F) << i;
    }
}

// Text typed over a handwritten word in a line of text takes its place, and text typed beside one
// keeps it with its strokes: the reopened page reads as the page model makes it.
TEST(OpApplyInk, TextTypedOverAndBesideAHandwrittenWord) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    namespace support = section_ops_support;
    const auto image = support::section_file("pictures-and-ink.one");
    support::Copy source(image);
    ASSERT_TRUE(source.section);
    auto listed = source.section->pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // The first page whose text holds a handwritten word, and that text.
    std::optional<ExGuid> space;
    std::optional<page::TextObject> inked;
    for (const auto& entry : *listed) {
        auto read = source.section->page(entry.space);
        ASSERT_TRUE(read.has_value()) << read.error();
        for (const auto& object : read->objects) {
            const auto* outline = std::get_if<page::Outline>(&object.value);
            // The check on inked keeps the first match: the outlines after it are passed over, and
            // the outer loop ends once space is set.
            if (outline == nullptr || inked) continue;
            for (const auto& paragraph : outline->paragraphs) {
                const auto* text = paragraph.content.get_if<page::TextObject>();
                // Exactly one word, so that the count at the end can only be 1 for kept or 0 for
                // replaced.
                if (text != nullptr && text->inline_ink.size() == 1 && !inked) {
                    // Copied, because the page it comes from goes away at the end of this pass of
                    // the loop.
                    inked = *text;
                    space = entry.space;
                }
            }
        }
        if (space) break;
    }
    ASSERT_TRUE(inked.has_value()) << "no handwritten word in a line of text";
    const std::string& all = inked->text.text;
    // The UTF-8 bytes of U+FFFC, the object replacement character, which holds the word's place in
    // the text.
    const std::size_t mark = all.find("\xEF\xBF\xBC");
    ASSERT_NE(mark, std::string::npos);
    // Ranges count UTF-16 units while find gives a byte offset, so the text before the mark is
    // measured again. An é before the word is two bytes but one unit. The mark itself is one unit,
    // so the word covers word to word + 1.
    const auto word = static_cast<std::uint32_t>(page::text::utf16_length(all.substr(0, mark)));
    const auto length = static_cast<std::uint32_t>(page::text::utf16_length(all));

    struct Case {
        const char* name;
        op::Range range;
        const char* with;
        // How many handwritten words the text must still hold after the edit.
        std::size_t words;
    };
    std::vector<Case> cases = {
        {"typed over all of it", {0, length}, "all of it", 0},
        {"typed over the word alone", {word, word + 1}, "word", 0},
        {"the word deleted", {word, word + 1}, "", 0},
        {"typed just before the word", {word, word}, "see ", 1},
        {"typed just after the word", {word + 1, word + 1}, " here", 1},
    };
    // With nothing before the word the range would be empty, and the case would only repeat typing
    // just before it. The same holds for the text after the word.
    if (word > 0) cases.push_back({"the text before the word replaced", {0, word}, "Now", 1});
    if (word + 1 < length) {
        cases.push_back({"the text after the word replaced", {word + 1, length}, ".", 1});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::Copy copy(image);
        ASSERT_TRUE(copy.section);
        // Read before the edit and then changed in memory by the model alone, so it is the
        // expected page. The section gets the same operation through the writer.
        auto modelled = copy.section->page(*space);
        ASSERT_TRUE(modelled.has_value()) << modelled.error();
        const PageOp op{PageOp::Text{inked->id, c.range, c.with}};
        ASSERT_TRUE(op::model::apply(*modelled, op).has_value());
        const auto done = apply(*copy.section, "Ann", Edit{AT, {Op{Op::Page{*space, op}}}});
        ASSERT_TRUE(done.has_value()) << done.error();
        // Compared after a commit and a fresh opening, so the test covers what was stored and not
        // just the live view.
        const auto bytes = support::committed(*copy.section, image);
        support::Copy reopened(bytes);
        ASSERT_TRUE(reopened.section);
        auto read = reopened.section->page(*space);
        ASSERT_TRUE(read.has_value()) << read.error();
        const auto got = json_of(*read);
        const auto wanted = json_of(*modelled);
        EXPECT_TRUE(got == wanted) << difference(wanted, got);
        // Both halves could drop a word they should keep; the page says which stayed.
        std::size_t words = 0;
        for (const auto& object : read->objects) {
            if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
                for (const auto& paragraph : outline->paragraphs) {
                    const auto* text = paragraph.content.get_if<page::TextObject>();
                    // The text is found again by its identity, which the edit must keep.
                    if (text != nullptr && text->id == inked->id) words = text->inline_ink.size();
                }
            }
        }
        EXPECT_EQ(words, c.words);
    }
}

}  // namespace
}  // namespace onestore::op::apply
