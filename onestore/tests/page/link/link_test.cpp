/*
 * Checks the text form of links into a notebook: how a GUID is written, how a link to a section,
 * page or object is built, and how such a link is parsed back or refused. Three fixed GUIDs, kept
 * both as text and as stored bytes, supply the input and the expected results. One test feeds the
 * builder's output to the parser, while the others compare each side with literal text, so an
 * error shared by both sides would still show.
 */
#include "onestore/page/link/link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "onestore/vocabulary/error.hpp"

namespace onestore::page::link {
namespace {

// Stored byte order: the first three groups are little-endian in memory.
Guid guid_from(std::string_view text) {
    // from_str expects a number after the GUID, so ",0" is added and only the GUID part is kept.
    // Text that does not parse is recorded as a failure and gives the all-zero GUID.
    auto id = ExGuid::from_str(std::string{text} + ",0");
    EXPECT_TRUE(id.has_value()) << text;
    return id ? id->guid : Guid{};
}

const std::string SECTION_TEXT = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
const std::string PAGE_TEXT = "{0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9}";
const std::string OBJECT_TEXT = "{FEDCBA98-7654-4321-8FED-CBA987654321}";
// These run guid_from before the tests start. Objects in one source file are initialised in order
// of definition, so the text constants have to stay above them.
const Guid SECTION = guid_from(SECTION_TEXT);
const Guid PAGE = guid_from(PAGE_TEXT);
const Guid OBJECT = guid_from(OBJECT_TEXT);

// The first group, 00112233, is stored as the bytes 33 22 11 00, so the writer has to reverse it.
// Without that the text would begin with 33221100.
TEST(GuidTextTest, UpperCaseBracedWithoutNumber) {
    EXPECT_EQ(guid_text(SECTION), SECTION_TEXT);
    EXPECT_EQ(SECTION[0], 0x33);  // written from the stored little-endian first group
    EXPECT_EQ(guid_text(Guid{}), "{00000000-0000-0000-0000-000000000000}");
}

// A title is percent-encoded byte by byte, so the two UTF-8 bytes of an accented e give %C3%A9,
// while the base path is copied as it is, spaces and & included. Section and page links carry
// "&end"; an object link has the object's number in that place. The number 4000000000 does not fit
// a signed 32-bit integer and so shows that it is written unsigned.
TEST(InternalLinkTest, WritesEachForm) {
    struct Case {
        const char* name;
        LinkTarget target;
        std::string base_path;
        std::string link;
    };
    const std::vector<Case> cases = {
        {"section", LinkTarget::Section{}, "C:\\Notes\\A.one",
         "onenote:#section-id=" + SECTION_TEXT + "&end&base-path=C:\\Notes\\A.one"},
        {"page", LinkTarget::Page{PAGE, "Plan"}, "",
         "onenote:#Plan&section-id=" + SECTION_TEXT + "&page-id=" + PAGE_TEXT + "&end&base-path="},
        {"page with an empty title", LinkTarget::Page{PAGE, ""}, "x",
         "onenote:#&section-id=" + SECTION_TEXT + "&page-id=" + PAGE_TEXT + "&end&base-path=x"},
        {"encoded title", LinkTarget::Page{PAGE, "A&B= \xC3\xA9"}, "",
         "onenote:#A%26B%3D%20%C3%A9&section-id=" + SECTION_TEXT + "&page-id=" + PAGE_TEXT +
             "&end&base-path="},
        {"unreserved characters stay", LinkTarget::Page{PAGE, "az-AZ_09.~%/#"}, "",
         "onenote:#az-AZ_09.~%25%2F%23&section-id=" + SECTION_TEXT + "&page-id=" + PAGE_TEXT +
             "&end&base-path="},
        {"object", LinkTarget::Object{ExGuid{OBJECT, 4000000000u}, PAGE, "T"}, "p q&r",
         "onenote:#T&section-id=" + SECTION_TEXT + "&page-id=" + PAGE_TEXT +
             "&object-id=" + OBJECT_TEXT + "&4000000000&base-path=p q&r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internal_link(SECTION, c.base_path, c.target), c.link) << c.name;
    }
}

// Titles and base paths must not be mistaken for ids. The & and = of a title are encoded, so
// "A&B=page-id=x" cannot form a part of its own. A base path is not encoded, but it comes last and
// the first matching part wins, so ids inside it lose to the real ones. Neither title nor base
// path is part of the parsed result.
TEST(InternalLinkTest, WrittenLinksReadBack) {
    struct Case {
        const char* name;
        LinkTarget target;
        std::string base_path;
        InternalLink read;
    };
    const std::vector<Case> cases = {
        {"section", LinkTarget::Section{}, "", {SECTION, std::nullopt, std::nullopt}},
        {"page", LinkTarget::Page{PAGE, "A&B=page-id=x"}, "", {SECTION, PAGE, std::nullopt}},
        {"object",
         LinkTarget::Object{ExGuid{OBJECT, 7}, PAGE, "t"},
         "",
         {SECTION, PAGE, ExGuid{OBJECT, 7}}},
        {"object number zero",
         LinkTarget::Object{ExGuid{OBJECT, 0}, PAGE, ""},
         "",
         {SECTION, PAGE, ExGuid{OBJECT, 0}}},
        {"base path with & and spaces",
         LinkTarget::Page{PAGE, "t"},
         "\\\\server\\my notes\\A&B.one",
         {SECTION, PAGE, std::nullopt}},
        {"base path naming other ids after the real ones",
         LinkTarget::Object{ExGuid{OBJECT, 1}, PAGE, ""},
         "&section-id=" + PAGE_TEXT + "&page-id=" + OBJECT_TEXT,
         {SECTION, PAGE, ExGuid{OBJECT, 1}}},
    };
    for (const auto& c : cases) {
        const auto text = internal_link(SECTION, c.base_path, c.target);
        const auto read = parse_internal_link(text);
        // Stops the test when parsing fails, because the next line dereferences the optional.
        ASSERT_TRUE(read.has_value()) << c.name << ": " << text;
        EXPECT_EQ(*read, c.read) << c.name;
    }
}

// The scheme and the keys must match in case, while the hex digits of a GUID may be of either
// case. The text after the # is split at each &, and the parts may come in any order, except that
// an object's number must directly follow its id. A section is required. A page or object may be
// absent, but one that is present and malformed refuses the whole link.
TEST(ParseInternalLinkTest, ReadsOrRefuses) {
    const std::string section = "section-id=" + SECTION_TEXT;
    const std::string page = "page-id=" + PAGE_TEXT;
    const std::string object = "object-id=" + OBJECT_TEXT;
    const std::string lower_section = "section-id={00112233-4455-6677-8899-aabbccddeeff}";
    struct Case {
        const char* name;
        std::string text;
        // An empty optional means that the link must be refused. Inside a parsed link, an empty
        // page or object only means that the link did not name one.
        std::optional<InternalLink> read;
    };
    const std::vector<Case> cases = {
        {"bare section", "onenote:#" + section, InternalLink{SECTION, std::nullopt, std::nullopt}},
        {"lower-case digits", "onenote:#" + lower_section + "&end",
         InternalLink{SECTION, std::nullopt, std::nullopt}},
        {"a section file in front of the #",
         "onenote:///C:/Notes/A.one#Title&" + section + "&" + page + "&end",
         InternalLink{SECTION, PAGE, std::nullopt}},
        {"parts in another order", "onenote:#" + page + "&x&" + section,
         InternalLink{SECTION, PAGE, std::nullopt}},
        {"empty parts count", "onenote:#&&" + section + "&&" + object + "&12&",
         InternalLink{SECTION, std::nullopt, ExGuid{OBJECT, 12}}},
        {"the first matching part wins", "onenote:#" + section + "&section-id=junk",
         InternalLink{SECTION, std::nullopt, std::nullopt}},
        {"plus before the number", "onenote:#" + section + "&" + object + "&+5",
         InternalLink{SECTION, std::nullopt, ExGuid{OBJECT, 5}}},
        {"largest number", "onenote:#" + section + "&" + object + "&4294967295",
         InternalLink{SECTION, std::nullopt, ExGuid{OBJECT, 4294967295u}}},
        {"leading zeros", "onenote:#" + section + "&" + object + "&007",
         InternalLink{SECTION, std::nullopt, ExGuid{OBJECT, 7}}},

        {"empty text", "", std::nullopt},
        {"another scheme", "https://example.com/#" + section, std::nullopt},
        {"scheme in another case", "OneNote:#" + section, std::nullopt},
        {"leading space", " onenote:#" + section, std::nullopt},
        {"no #", "onenote:" + section, std::nullopt},
        {"# only inside the scheme's front", "onenote#:" + section, std::nullopt},
        {"no section part", "onenote:#" + page + "&end", std::nullopt},
        {"section without value", "onenote:#section-id=&end", std::nullopt},
        {"section without braces", "onenote:#section-id=00112233-4455-6677-8899-AABBCCDDEEFF",
         std::nullopt},
        {"section with a number", "onenote:#" + section + ",3", std::nullopt},
        {"section with trailing text", "onenote:#" + section + " ", std::nullopt},
        {"section with a bad digit", "onenote:#section-id={0011223G-4455-6677-8899-AABBCCDDEEFF}",
         std::nullopt},
        {"key in another case", "onenote:#Section-Id=" + SECTION_TEXT, std::nullopt},
        {"page that is not a GUID", "onenote:#" + section + "&page-id=Plan&end", std::nullopt},
        {"empty page value", "onenote:#" + section + "&page-id=", std::nullopt},
        {"object as the last part", "onenote:#" + section + "&" + object, std::nullopt},
        {"object followed by a word", "onenote:#" + section + "&" + object + "&end", std::nullopt},
        {"object followed by an empty part", "onenote:#" + section + "&" + object + "&",
         std::nullopt},
        {"negative number", "onenote:#" + section + "&" + object + "&-1", std::nullopt},
        {"plus alone", "onenote:#" + section + "&" + object + "&+", std::nullopt},
        {"number above 32 bits", "onenote:#" + section + "&" + object + "&4294967296",
         std::nullopt},
        {"very long number", "onenote:#" + section + "&" + object + "&" + std::string(40, '9'),
         std::nullopt},
        {"number with a space", "onenote:#" + section + "&" + object + "&1 ", std::nullopt},
        {"object that is not a GUID", "onenote:#" + section + "&object-id=x&1", std::nullopt},
        {"percent-encoded key is not decoded", "onenote:#section-id%3D" + SECTION_TEXT,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing the optionals covers both outcomes: a refusal equals only an expected refusal,
        // and a parsed link must agree in all its fields. The number is checked against 32 bits,
        // so 4294967295 is read and 4294967296 is refused, not wrapped to 0.
        const auto read = parse_internal_link(c.text);
        EXPECT_EQ(read, c.read) << c.name << ": " << c.text;
    }
}

// Fixes the exact debug text: GUIDs appear in their braced upper-case form, and optional fields
// show as Some(...) or None.
TEST(InternalLinkTest, DebugNamesFields) {
    const InternalLink link{SECTION, PAGE, std::nullopt};
    EXPECT_EQ(link.debug(), "InternalLink { section: " + SECTION_TEXT + ", page: Some(" +
                                PAGE_TEXT + "), object: None }");
}

}  // namespace
}  // namespace onestore::page::link
