// The document skeleton: numbering, page tree, resources, information, the syntax of numbers and
// strings, and the values that fail a document.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draw/render/pdf/pdf.hpp"
#include "draw/render/pdf/syntax.hpp"
#include "draw/tests/render/pdf/pdf_support.hpp"

namespace draw::render::pdf {
namespace {

using testing::Parsed;

// Pins the exact output of the PDF writer, from single numbers and strings up to whole documents.
// The syntax tests call the formatting functions directly and compare text. The document tests
// build sheets, turn them into bytes with pdf(), save those to the scratch folder and read them
// back through qpdf as numbered objects, searching the raw bytes where the parsed form hides what
// matters. Expected object numbers follow from the order in which the writer hands them out, so a
// change in that order shifts many expectations at once. The last test covers the opposite
// outcome: one bad value anywhere must yield an error and no document.
TEST(PdfSyntax, NumbersArePlainDecimal) {
    // PDF has no exponent notation, so 1e20 must be spelled out in full. Values too small to show
    // collapse to "0" without a minus sign, as -1e-12 and -0.0 do. Precision is limited:
    // 123456789.75 becomes 123456790.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.2125566, "0.2125566"},
        {595.2756, "595.2756"},
        {1.0 / 255, "0.003921569"},
        {1e-12, "0"},
        {-1e-12, "0"},
        {1e20, "100000000000000000000"},
        {123456789.75, "123456790"},
        {0.0000123456789, "0.0000123457"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(number(value), text) << value;
}

TEST(PdfSyntax, StringsAndTextStrings) {
    // literal() appends to its output and takes raw bytes, hence the cast from char.
    const auto lit = [](std::string_view s) {
        std::string out;
        literal(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
        return out;
    };
    EXPECT_EQ(lit("a(b)c\\"), "(a\\(b\\)c\\\\)");
    // The length 3 is needed because a view built from the bare literal would stop at the NUL.
    // Only the carriage return is escaped, since a PDF reader turns a raw one inside a literal
    // string into a line feed; the line feed and NUL stay as they are, giving 6 bytes.
    EXPECT_EQ(lit(std::string_view("\r\n\0", 3)), std::string("(\\r\n\0)", 6));
    EXPECT_EQ(lit(")"), "(\\))");
    const auto text = [](std::string_view s) {
        std::string out;
        text_string(out, s);
        return out;
    };
    EXPECT_EQ(text(""), "()");
    EXPECT_EQ(text("Notes (draft)"), "(Notes \\(draft\\))");
    // One character outside ASCII moves the whole string to hexadecimal UTF-16BE behind the mark
    // FEFF, so even "c" becomes 0063.
    EXPECT_EQ(text("caf\xC3\xA9"), "<FEFF00630061006600E9>");
    EXPECT_EQ(text("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");  // above U+FFFF: a surrogate pair
    // A tab is ASCII, yet it also forces the UTF-16 form.
    EXPECT_EQ(text("tab\there"), "<FEFF00740061006200090068006500720065>");
    // The literal is split so that the "a" isn't read as a further hex digit of \xFF. Decoding
    // resumes right after the bad byte, so "a" survives as 0061.
    EXPECT_EQ(text("\xFF" "a"), "<FEFFFFFD0061>");      // not UTF-8
    EXPECT_EQ(text("\xC0\xAF"), "<FEFFFFFDFFFD>");      // overlong
    // Each rejected byte gives its own FFFD, so these three bytes give three.
    EXPECT_EQ(text("\xED\xA0\x80"), "<FEFFFFFDFFFDFFFD>");  // a surrogate
}

}  // namespace
}  // namespace draw::render::pdf

namespace draw::render::pdf {
namespace {

using testing::Parsed;

// A failed build is recorded without ending the test, and the caller then gets an empty vector.
std::vector<std::uint8_t> made(std::string_view title, const std::vector<Sheet>& sheets) {
    auto bytes = pdf(title, sheets);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(PdfDocument, NoSheetsIsAValidEmptyDocument) {
    const auto bytes = made("", {});
    const std::string head(bytes.begin(), bytes.begin() + 16);
    // The header is 9 bytes of version line, then "%" with four bytes above 127, which mark the
    // file as binary to other tools, then two line feeds: 16 in all.
    EXPECT_EQ(head, "%PDF-1.7\n%\x80\x80\x80\x80\n\n");
    const auto file = testing::save(bytes, "empty.pdf");
    testing::check(file);
    const Parsed parsed(file);
    // qpdf's JSON keeps the slash of names, writes references as "2 0 R" and puts "u:" before text
    // strings.
    EXPECT_EQ(parsed.dict(1)["/Type"], "/Catalog");
    EXPECT_EQ(parsed.dict(1)["/Pages"], "2 0 R");
    EXPECT_EQ(parsed.dict(2)["/Kids"].size(), 0u);
    EXPECT_EQ(parsed.dict(2)["/Count"], 0);
    // The information dictionary takes the first free number, 3.
    EXPECT_EQ(parsed.dict(3)["/Title"], "u:");
    EXPECT_EQ(parsed.dict(3)["/Producer"], "u:Quillmere");
    // Parsed keeps only numbered objects and drops the trailer, where a file identifier would
    // stand, so the raw bytes are searched.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("/ID"), std::string::npos);
}

TEST(PdfDocument, PagesAreNumberedBeforeWhatTheyDraw) {
    Sheet empty{{}, 200, 100};
    // The alpha of 0.5 is what makes this sheet need a graphics state object.
    Sheet drawn{{SheetLayer{{Primitive::Rect{{10, 10, 20, 20}, {1, 0, 0, 0.5f}}}, {}, 1, {}}},
                300,
                400};
    const auto file = testing::save(made("Title (draft)", {empty, drawn}), "numbered.pdf");
    testing::check(file);
    const Parsed parsed(file);
    // Sheet 1: page 3, content 4; sheet 2: page 5, content 6, its graphics state 7; info 8.
    EXPECT_EQ(parsed.pages(), (std::vector<int>{3, 5}));
    EXPECT_EQ(parsed.dict(3)["/Contents"], "4 0 R");
    EXPECT_EQ(parsed.dict(3)["/Parent"], "2 0 R");
    EXPECT_EQ(parsed.dict(3)["/MediaBox"], (nlohmann::json{0, 0, 200, 100}));
    // A sheet without layers holds only the flip.
    EXPECT_EQ(parsed.content(3), "1 0 0 -1 0 100 cm");
    const auto resources = parsed.dict(3)["/Resources"];
    EXPECT_EQ(resources["/Font"], nlohmann::json::object());
    EXPECT_EQ(resources["/XObject"], nlohmann::json::object());
    EXPECT_EQ(resources["/ExtGState"], nlohmann::json::object());
    // A resource's name carries its object number: G7 is object 7.
    EXPECT_EQ(parsed.dict(5)["/Resources"]["/ExtGState"]["/G7"], "7 0 R");
    EXPECT_EQ(parsed.dict(7)["/ca"], 0.5);
    EXPECT_EQ(parsed.dict(8)["/Title"], "u:Title (draft)");
    // The first matrix turns y into 400 - y, so that sheet coordinates run downwards. The
    // rectangle's corners (10, 10) and (20, 20) become origin, width and height, and its alpha
    // goes through /G7 because "rg" carries colour alone.
    EXPECT_EQ(parsed.content(5),
              "1 0 0 -1 0 400 cm\nq\n1 0 0 1 0 0 cm\nq\n1 0 0 rg\n/G7 gs\n10 10 10 10 re\nf\nQ\nQ");
}

TEST(PdfDocument, LayersClipScaleAndOffset) {
    Sheet sheet{{SheetLayer{{}, {5, 6}, 2, Bounds{1, 2, 11, 22}}}, 50, 50};
    const auto file = testing::save(made("", {sheet}), "layer.pdf");
    const Parsed parsed(file);
    // The clip comes before the layer's matrix, so its bounds are in sheet units and aren't scaled
    // by 2. Corners 1, 2, 11, 22 become a 10 by 20 rectangle.
    EXPECT_EQ(parsed.content(3), "1 0 0 -1 0 50 cm\nq\n1 2 10 20 re\nW\nn\n2 0 0 2 5 6 cm\nQ");
}

TEST(PdfDocument, NonAsciiTitleIsUtf16) {
    const auto file =
        testing::save(made("Caf\xC3\xA9 \xE2\x80\x94 notes", {Sheet{{}, 10, 10}}), "title.pdf");
    const std::vector<std::uint8_t> bytes = base::testing::read_file(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("/Title<FEFF00430061006600E9002020140020006E006F007400650073>"),
              std::string::npos);
    // Poppler serves as a second reader, showing that the title decodes back to the same text.
    const auto info = testing::run("pdfinfo '" + file.string() + "'");
    EXPECT_NE(info.output.find("Caf\xC3\xA9 \xE2\x80\x94 notes"), std::string::npos)
        << info.output;
}

TEST(PdfDocument, BadNumbersFailTheDocument) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Kind = RenderError::Kind;
    // A valid primitive, so that in the layer cases only the layer's own value can be at fault.
    const Primitive rect = Primitive::Rect{{0, 0, 1, 1}, {0, 0, 0, 1}};
    struct Case {
        const char* what;
        Sheet sheet;
        Kind kind;
    };
    // Each case spoils one value. Sheet and layer values give InvalidLayer, those inside a
    // primitive InvalidPrimitive. The coordinate 1e39 is finite as text but exceeds the largest
    // float, about 3.4e38.
    const std::vector<Case> cases = {
        {"sheet width", Sheet{{}, inf, 10}, Kind::InvalidLayer},
        {"sheet height", Sheet{{}, 10, -1}, Kind::InvalidLayer},
        {"layer scale", Sheet{{SheetLayer{{rect}, {}, 0, {}}}, 10, 10}, Kind::InvalidLayer},
        {"layer offset", Sheet{{SheetLayer{{rect}, {nan, 0}, 1, {}}}, 10, 10}, Kind::InvalidLayer},
        {"inverted clip", Sheet{{SheetLayer{{rect}, {}, 1, Bounds{5, 0, 4, 1}}}, 10, 10},
         Kind::InvalidLayer},
        {"inverted rect",
         Sheet{{SheetLayer{{Primitive::Rect{{2, 0, 1, 1}, {0, 0, 0, 1}}}, {}, 1, {}}}, 10, 10},
         Kind::InvalidPrimitive},
        {"colour", Sheet{{SheetLayer{{Primitive::Rect{{0, 0, 1, 1}, {nan, 0, 0, 1}}}, {}, 1, {}}},
                         10, 10},
         Kind::InvalidPrimitive},
        {"line width",
         Sheet{{SheetLayer{{Primitive::Line{{0, 0}, {1, 1}, -1, {0, 0, 0, 1}}}, {}, 1, {}}}, 10,
               10},
         Kind::InvalidPrimitive},
        {"taper end",
         Sheet{{SheetLayer{{Primitive::Taper{{0, 0}, {inf, 1}, 1, 1, {0, 0, 0, 1}}}, {}, 1, {}}},
               10, 10},
         Kind::InvalidPrimitive},
        {"highlight width",
         Sheet{{SheetLayer{{Primitive::Highlight{{1, 1, 0, 0.3f}, {0, 0}, {1, 0}, nan}}, {}, 1, {}}},
               10, 10},
         Kind::InvalidPrimitive},
        {"border width",
         Sheet{{SheetLayer{{Primitive::RoundedRect{Border::Solid, -2, {0, 0, 4, 4}, 1, 1,
                                                   {0, 0, 0, 1}}},
                           {},
                           1,
                           {}}},
               10, 10},
         Kind::InvalidPrimitive},
        {"image without pixels",
         Sheet{{SheetLayer{{Primitive::Image{nullptr, {0, 0, 1, 1}}}, {}, 1, {}}}, 10, 10},
         Kind::InvalidPrimitive},
        {"path position",
         Sheet{{SheetLayer{{Primitive::Path{PathMode::Fill, 0, "M0 0L1 1", {inf, 0}}}, {}, 1, {}}},
               10, 10},
         Kind::InvalidPrimitive},
        {"path coordinates",
         Sheet{{SheetLayer{{Primitive::Path{PathMode::Fill, 0, "M0 0L1e39 1", {}}}, {}, 1, {}}},
               10, 10},
         Kind::InvalidPrimitive},
    };
    for (const Case& c : cases) {
        // A good sheet goes first, so the error must come from the second and still fail the whole
        // document.
        const auto result = pdf("", {Sheet{{}, 10, 10}, c.sheet});
        // The error may be read only when there is no value, so an accepted case ends the test
        // here.
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what;
    }
}

}  // namespace
}  // namespace draw::render::pdf
