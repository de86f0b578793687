/*
 * Exercises how a set of optional text properties is merged with a parent, reduced to its
 * differences from a base, compared and printed. Two fully set samples that disagree in each field
 * drive the merge tests, with an empty value standing for "nothing set". The two operations are
 * tied together: what over keeps, laid back on the same base with inherit, must compare equal to
 * the changed format. NaN has tests of its own, because it counts as set and yet is unequal to
 * itself. Layout and MathObject are checked for equality and diagnostic text beside Format.
 */
#include "onestore/document/format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace onestore::document {
namespace {

// Every field set, so that a field left out of an operation shows.
Format full_format() {
    Format f;
    f.bold = true;
    f.italic = false;
    f.underline = true;
    f.strike = false;
    f.superscript = true;
    f.subscript = false;
    f.hidden = true;
    f.hyperlink = true;
    f.hyperlink_label = false;
    f.math = true;
    f.embedded_object = false;
    f.font = "Calibri";
    f.font_size = 11.0f;
    f.color = 0xFF000000;
    f.highlight = 0x00FFFF;
    f.language = 1033;
    f.alignment = 7;
    f.rtl = false;
    f.space_before = 3.5f;
    // Zero is a set value, distinct from an unset field. The negative zero case further down
    // compares against it.
    f.space_after = 0.0f;
    f.line_spacing = 12.0f;
    f.list_spacing = 18.0f;
    f.math_object = MathObject{3, 2, 1, {U'(', U')'}};
    return f;
}

// Every field set to something other than full_format's.
Format other_format() {
    Format f;
    f.bold = false;
    f.italic = true;
    f.underline = false;
    f.strike = true;
    f.superscript = false;
    f.subscript = true;
    f.hidden = false;
    f.hyperlink = false;
    f.hyperlink_label = true;
    f.math = false;
    f.embedded_object = true;
    f.font = "Arial";
    f.font_size = 12.0f;
    f.color = 0x0000FF;
    f.highlight = 0xFF000000;
    f.language = 1036;
    f.alignment = 1;
    f.rtl = true;
    f.space_before = 1.0f;
    f.space_after = 2.0f;
    f.line_spacing = 14.0f;
    f.list_spacing = 20.0f;
    // The two counts are unset inside a set object. The parent's counts must not leak into them,
    // since inheritance is decided for the math object as a whole.
    f.math_object = MathObject{4, std::nullopt, std::nullopt, {}};
    return f;
}

TEST(Format, InheritTakesEachUnsetFieldFromTheParent) {
    const Format empty;
    // An empty parent adds nothing, and an empty child takes everything.
    EXPECT_EQ(full_format().inherit(empty), full_format());
    EXPECT_EQ(empty.inherit(full_format()), full_format());
    EXPECT_EQ(other_format().inherit(full_format()), other_format());

    // A set false wins over the parent's true.
    Format child;
    child.bold = false;
    child.font_size = 9.0f;
    Format expected = full_format();
    expected.bold = false;
    expected.font_size = 9.0f;
    EXPECT_EQ(child.inherit(full_format()), expected);
}

TEST(Format, InheritedTextIsACopy) {
    Format parent;
    parent.font = "Segoe UI";
    parent.math_object = MathObject{1, std::nullopt, std::nullopt, {U'x'}};
    Format run = Format{}.inherit(parent);
    ASSERT_EQ(run.font, parent.font);
    // Both edits are made in place through the child. If inherit shared storage with the parent,
    // the parent's font and symbols would change too.
    run.font->append(" Light");
    run.math_object->symbols.push_back(U'y');
    EXPECT_EQ(parent.font, std::optional<std::string>("Segoe UI"));
    EXPECT_EQ(parent.math_object->symbols, std::vector<char32_t>{U'x'});
}

TEST(Format, OverKeepsOnlyWhatDiffersFromTheBase) {
    const Format empty;
    EXPECT_EQ(full_format().over(full_format()), empty);
    EXPECT_EQ(empty.over(full_format()), empty);
    // Against an empty base each set field is a difference, including those set to false or zero.
    EXPECT_EQ(full_format().over(empty), full_format());
    EXPECT_EQ(other_format().over(full_format()), other_format());

    // A field only the base sets cannot be expressed as removed.
    Format bold;
    bold.bold = true;
    // The base is bold as well, so the one set field drops out. The fields that only the base sets
    // stay unset in the result.
    EXPECT_EQ(bold.over(full_format()), empty);
    Format plain = full_format();
    plain.font.reset();
    // Laying this empty result over the base would bring the font back. The round trip through
    // over and inherit therefore holds only for formats that set everything their base sets.
    EXPECT_EQ(plain.over(full_format()), empty);
}

TEST(Format, OverComparesValuesExactly) {
    struct Case {
        const char* name;
        // Edits a copy of full_format in place; the lambdas capture nothing, so they convert to
        // this pointer.
        void (*change)(Format&);
        bool kept;
    };
    const Case cases[] = {
        {"font differs in case only", [](Format& f) { f.font = "CALIBRI"; }, true},
        {"font equal", [](Format& f) { f.font = "Calibri"; }, false},
        {"math symbols differ", [](Format& f) { f.math_object->symbols = {U'('}; }, true},
        {"math arguments absent", [](Format& f) { f.math_object->arguments.reset(); }, true},
        {"math columns differ", [](Format& f) { f.math_object->columns = 2; }, true},
        {"math kind differs", [](Format& f) { f.math_object->kind = 9; }, true},
        {"math equal", [](Format&) {}, false},
        {"automatic colour is a colour", [](Format& f) { f.color = 0; }, true},
        {"negative zero equals zero", [](Format& f) { f.space_after = -0.0f; }, false},
    };
    for (const auto& c : cases) {
        Format changed = full_format();
        c.change(changed);
        const Format difference = changed.over(full_format());
        // Each row touches at most one field, so the difference is empty exactly when over judged
        // that field equal. A change to one part of the math object keeps the whole object.
        EXPECT_EQ(difference != Format{}, c.kept) << c.name << ": " << difference;
        // Laid back over the base, the difference restores the changed format.
        EXPECT_EQ(difference.inherit(full_format()), changed) << c.name;
    }
}

TEST(Format, NotANumberNeverEquals) {
    Format nan;
    nan.line_spacing = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
    // So it always survives over, even against itself.
    EXPECT_EQ(nan.over(nan).line_spacing.has_value(), true);
}

// Whatever its bits, a stored NaN is a set field: the pattern that compact floats keep for "unset"
// included.
TEST(Format, EveryStoredNaNIsSet) {
    // The patterns differ in sign and payload bits, but each is a NaN as a 32-bit float.
    // Compact<float>::NONE is the one an implementation could mistake for an absent value.
    for (const std::uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7FA00000u, Compact<float>::NONE}) {
        Format nan;
        // The cast passes the exact bits on, where arithmetic could replace one NaN with another.
        nan.space_before = std::bit_cast<float>(bits);
        ASSERT_TRUE(nan.space_before.has_value()) << std::hex << bits;
        EXPECT_NE(nan.debug().find("space_before: Some(NaN)"), std::string::npos) << nan;
        EXPECT_TRUE(Format{}.inherit(nan).space_before.has_value());
        EXPECT_TRUE(nan.over(nan).space_before.has_value());
        EXPECT_NE(nan, nan);

        Layout layout;
        layout.reserved_width = std::bit_cast<float>(bits);
        EXPECT_NE(layout.debug().find("reserved_width: Some(NaN)"), std::string::npos) << layout;
        EXPECT_NE(layout, layout);
    }
}

TEST(Format, EqualityCoversEveryField) {
    EXPECT_EQ(full_format(), full_format());
    Format no_math = full_format();
    no_math.math_object.reset();
    EXPECT_NE(no_math, full_format());
    Format unset_italic = full_format();
    unset_italic.italic.reset();
    EXPECT_NE(unset_italic, full_format());
}

TEST(Layout, UnsetDiffersFromFalseAndNaNFromItself) {
    Layout user;
    user.width_set_by_user = false;
    EXPECT_NE(user, Layout{});
    EXPECT_EQ(user, user);
    Layout nan;
    nan.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
}

TEST(DiagnosticText, NamesEveryFieldInDeclaredOrder) {
    Layout layout;
    layout.x = 18.0f;
    layout.max_width = 72.5f;
    layout.width_set_by_user = false;
    EXPECT_EQ(layout.debug(),
              "Layout { x: Some(18.0), y: None, max_width: Some(72.5), width_set_by_user: "
              "Some(false), max_height: None, reserved_width: None }");

    const MathObject math{3, std::nullopt, 2, {U'\u2211', U'\''}};
    // Symbols print as quoted characters: U+2211 appears as its three UTF-8 bytes, and the
    // apostrophe is escaped because it is also the delimiter.
    EXPECT_EQ(math.debug(),
              "MathObject { kind: 3, arguments: None, columns: Some(2), symbols: ['\xE2\x88\x91', "
              "'\\''] }");

    const std::string text = full_format().debug();
    // With a start position of 0, rfind can match only at the front, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("Format { bold: Some(true), italic: Some(false), ", 0), 0u) << text;
    const char* names[] = {"underline",       "strike",      "superscript",     "subscript",
                           "hidden",          "hyperlink",   "hyperlink_label", "math",
                           "embedded_object", "font",        "font_size",       "color",
                           "highlight",       "language",    "alignment",       "rtl",
                           "space_before",    "space_after", "line_spacing",    "list_spacing",
                           "math_object"};
    // Each search starts just past the previous hit, so a field printed out of order is not found.
    // The leading comma and the trailing colon keep "font" from matching "font_size" and "math"
    // from matching "math_object".
    std::size_t at = 0;
    for (const char* name : names) {
        const auto found = text.find(std::string(", ") + name + ": ", at);
        ASSERT_NE(found, std::string::npos) << name << " in " << text;
        at = found + 1;
    }
    // Colours print in decimal: 0xFF000000 is 4278190080.
    EXPECT_NE(text.find("font: Some(\"Calibri\"), font_size: Some(11.0), color: Some(4278190080)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("math_object: Some(MathObject { kind: 3,"), std::string::npos) << text;
    EXPECT_NE(Format{}.debug().find("math_object: None }"), std::string::npos);
}

}  // namespace
}  // namespace onestore::document
