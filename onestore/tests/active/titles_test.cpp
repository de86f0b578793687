/*
 * Runs tables of named cases through two text functions. without_fields reduces hyperlink field
 * codes to their visible label, and automatic_title makes a title from the start of a text, with
 * field codes gone, white space trimmed and the length limited. Each failure prints the name of
 * its case.
 */
#include "onestore/active/titles.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using onestore::edit::automatic_title;
using onestore::edit::without_fields;

// U+FDDF in UTF-8.
const std::string MARK = "\xEF\xB7\x9F";

struct FieldCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(WithoutFields, KeepsTheVisibleTextOfCompleteFieldCodes) {
    // A complete field runs from the mark through the closing quote of the target, and all of that
    // is dropped. At the first mark that does not begin a complete field, the rest of the text
    // stays as it is, even a valid link further on, as the OTHER case shows.
    const FieldCase cases[] = {
        {"plain text", "Meeting notes", "Meeting notes"},
        {"empty", "", ""},
        {"one link", MARK + "HYPERLINK \"https://example.com/a\"Example", "Example"},
        {"link inside text",
         "See " + MARK + "HYPERLINK \"https://example.com\"the site" + " today",
         "See the site today"},
        {"two links", MARK + "HYPERLINK \"a\"one and " + MARK + "HYPERLINK \"b\"two",
         "one and two"},
        {"empty target", MARK + "HYPERLINK \"\"label", "label"},
        {"mark without HYPERLINK stays with the rest",
         "x" + MARK + "OTHER \"t\"y " + MARK + "HYPERLINK \"a\"z",
         "x" + MARK + "OTHER \"t\"y " + MARK + "HYPERLINK \"a\"z"},
        {"no closing quote stays", "a" + MARK + "HYPERLINK \"https://x", "a" + MARK + "HYPERLINK \"https://x"},
        {"too short to be a field", "a" + MARK + "HYPER", "a" + MARK + "HYPER"},
        {"complete link then broken one",
         MARK + "HYPERLINK \"a\"ok " + MARK + "HYPERLINK \"open",
         "ok " + MARK + "HYPERLINK \"open"},
        {"lower-case keyword is not a field", MARK + "hyperlink \"a\"b", MARK + "hyperlink \"a\"b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(without_fields(c.text), c.expected) << c.name;
    }
}

struct TitleCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(AutomaticTitle, TakesTheFirstLineTrimmedAndCut) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 code units
    const std::string nbsp = "\xC2\xA0";
    // Length is counted in UTF-16 units and a character is taken while fewer than 255 are used.
    // After 254 letters an emoji still goes in whole, which gives 256; after 255 it does not.
    // Trimming at the end follows the cut: 250 letters and 5 of the 6 spaces reach 255 units, and
    // then the spaces go. Leading white space goes before the carriage return is looked for, so
    // blank first lines do not give an empty title.
    const TitleCase cases[] = {
        {"plain", "Shopping list", "Shopping list"},
        {"empty", "", ""},
        {"only white space", " \t\r\n" + nbsp, ""},
        {"white space at both ends", "\t " + nbsp + "Plan " + nbsp, "Plan"},
        {"cut before the first carriage return", "First\rSecond", "First"},
        {"white space before the cut", "First  \rSecond", "First"},
        {"leading blank lines are white space", "\r\n  Title\rRest", "Title"},
        {"a line feed is not a cut", "a\nb", "a\nb"},
        {"field codes removed", MARK + "HYPERLINK \"https://x\"Label" + " text", "Label text"},
        {"a field code alone leaves nothing", "  " + MARK + "HYPERLINK \"https://x\"  ", ""},
        {"300 letters give 255", std::string(300, 'a'), std::string(255, 'a')},
        {"255 letters are whole", std::string(255, 'b'), std::string(255, 'b')},
        {"a pair taken at 254 gives 256 units", std::string(254, 'c') + emoji + "tail",
         std::string(254, 'c') + emoji},
        {"a pair after 255 units is not taken", std::string(255, 'd') + emoji,
         std::string(255, 'd')},
        {"a cut that ends in spaces drops them", std::string(250, 'e') + "      more",
         std::string(250, 'e')},
        {"white space kept inside", std::string(10, 'f') + "  " + std::string(10, 'g'),
         std::string(10, 'f') + "  " + std::string(10, 'g')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(automatic_title(c.text), c.expected) << c.name;
    }
}

}  // namespace
