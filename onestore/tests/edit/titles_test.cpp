/*
 * Runs without_fields over a table of strings and compares each result with the expected text. A
 * complete field is the mark U+FDDF, the word HYPERLINK, a quoted target and then the visible
 * label; it loses everything up to and including the closing quote. From the first mark that does
 * not begin a complete field, the rest of the string comes back unchanged, even when a complete
 * link follows.
 */
#include "onestore/edit/titles.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using onestore::edit::without_fields;

// U+FDDF in UTF-8.
const std::string MARK = "\xEF\xB7\x9F";

struct FieldCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(WithoutFields, KeepsTheVisibleTextOfCompleteFieldCodes) {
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
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(without_fields(c.text), c.expected) << c.name;
    }
}

}  // namespace
