/*
 * Builds insertion requests and checks what they do to a page. A request is made in two steps:
 * create checks the parent, text, author and coordinates without seeing a page and fixes the
 * request's GUID and time, then changes_as checks it against an opened page and returns the new
 * and altered objects. Tests that go on to read the page hand those objects to apply first. An
 * EditTime held in a test's scope sets the time that create sees, so it has to be constructed
 * before the request. With that clock and a predictable random source, identities, times and
 * stored bytes can be compared exactly.
 */
#include "onestore/insertion/insertion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/hex.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::insertion {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::WriteKind;
using store::EditKind;
using namespace testing::edit_page;
namespace doc = testing::doc;
using Anchor = InsertionAnchor;

// The caller passes these identities to changes_as instead of having them drawn there, so the
// tests can look up the new objects by name afterwards.
const ExGuid NEW_PARAGRAPH = testing::exguid_of(60);
const ExGuid NEW_TEXT = testing::exguid_of(61);
const ExGuid NEW_OUTLINE = testing::exguid_of(62);

// Fills the sixteen bytes with 0xA0, 0xA1 and so on up to 0xAF, so each request made from it gets
// the same GUID. The function object is static because callers receive a reference to it, which
// has to stay valid after the return.
const write::RandomSource& counting_random() {
    static const write::RandomSource random = [](std::span<std::uint8_t, 16> out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
        return true;
    };
    return random;
}

// Each table case spoils one part of a request that would otherwise pass, and create has to refuse
// it with no page at hand.
TEST(Insertion, RequestRefusals) {
    const create::EditTime clock(EDIT_FILETIME);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        ExGuid parent;
        Anchor anchor;
        std::string text;
        std::string author;
        ErrorKind expected;
    };
    // The strings holding a NUL give their length, 3, because construction from a plain literal
    // would stop at the NUL and leave just the valid text before it. The bytes EF BF BC are the
    // UTF-8 form of U+FFFC, the object replacement character.
    const Case cases[] = {
        {"line feed",
         OUTLINE,
         {Anchor::End{}},
         "a\nb",
         "Ann",
         EditKind::InsertionNeedsValidRequest},
        {"NUL",
         OUTLINE,
         {Anchor::End{}},
         std::string("a\0b", 3),
         "Ann",
         EditKind::InsertionNeedsValidRequest},
        {"object mark",
         OUTLINE,
         {Anchor::End{}},
         "a\xEF\xBF\xBC",
         "Ann",
         EditKind::InsertionNeedsValidRequest},
        {"NUL in the author",
         OUTLINE,
         {Anchor::End{}},
         "a",
         std::string("A\0n", 3),
         EditKind::InsertionNeedsValidRequest},
        {"zero parent",
         ExGuid{},
         {Anchor::End{}},
         "a",
         "Ann",
         EditKind::InsertionNeedsValidRequest},
        {"NaN x",
         PAGE,
         {Anchor::NewOutline{nan, 0}},
         "a",
         "Ann",
         EditKind::OutlineCoordinatesMustBeFinite},
        {"infinite y",
         PAGE,
         {Anchor::NewOutline{0, inf}},
         "a",
         "Ann",
         EditKind::OutlineCoordinatesMustBeFinite},
    };
    for (const auto& c : cases) {
        auto made = Insertion::create(c.parent, c.anchor, c.text, c.author, counting_random());
        ASSERT_FALSE(made.has_value()) << c.name;
        EXPECT_EQ(made.error(), (Error{c.expected, 0})) << c.name;
    }
    // A source that returns false has not filled its bytes, so create must report the failure
    // instead of building a GUID from them.
    const write::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    EXPECT_EQ(Insertion::create(OUTLINE, {Anchor::End{}}, "a", "Ann", broken).error(),
              (Error{FormatKind::SystemRandomSourceFailed, 0}));
    // This second clock is built while the first is still in scope and is the one create sees.
    // FILETIME counts 100-nanosecond steps from 1601, which makes this value the start of 1970.
    const create::EditTime early(116'444'736'000'000'000);  // 1970: before Time32 begins
    EXPECT_EQ(Insertion::create(OUTLINE, {Anchor::End{}}, "a", "Ann", counting_random()).error(),
              (Error{WriteKind::SystemTimeOutsideTime32, 0}));
}

// The carriage return in the text is accepted here, while a line feed is refused as an invalid
// request.
TEST(Insertion, RequestFixesItsIdentityAndTime) {
    const create::EditTime clock(EDIT_FILETIME);
    auto made = Insertion::create(OUTLINE, {Anchor::End{}}, "a\rb", "Ann", counting_random());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->created, edit_time());
    // The source supplies 0xA7 for byte 7, so a high nibble of 4 shows that create writes the
    // version of a random GUID there. Byte 8 arrives as 0xA8, whose top two bits are already the
    // required variant, binary 10.
    EXPECT_EQ(made->guid[7] & 0xF0, 0x40);
    EXPECT_EQ(made->guid[8] & 0xC0, 0x80);
    // The same input, clock and random bytes must give an equal request, so nothing else may feed
    // into it.
    auto again = Insertion::create(OUTLINE, {Anchor::End{}}, "a\rb", "Ann", counting_random());
    EXPECT_EQ(made, again);
    // Empty text and an empty author are both valid.
    EXPECT_TRUE(Insertion::create(OUTLINE, {Anchor::End{}}, "", "", counting_random()).has_value());
}

// These requests all pass create, since what is wrong with them shows only against a page. The
// refusal has to come from changes_as.
TEST(Insertion, PageRefusals) {
    const create::EditTime clock(EDIT_FILETIME);
    struct Case {
        const char* name;
        // Alters the page's objects before the section is built; an empty function leaves the page
        // as it is.
        std::function<void(Objects&)> change;
        ExGuid parent;
        Anchor anchor;
        ErrorKind expected;
    };
    const Case cases[] = {
        {"off the page", {}, STYLE_A, {Anchor::End{}}, EditKind::SelectContentOnAnEditablePage},
        {"read-only outline",
         [](Objects& o) { set_prop(o, OUTLINE, doc::boolean(IS_READ_ONLY, true)); },
         P1,
         {Anchor::End{}},
         EditKind::PageContentIsReadOnly},
        {"into text", {}, T1, {Anchor::End{}}, EditKind::SelectAParagraphContainer},
        {"into the page without a new outline",
         {},
         PAGE,
         {Anchor::End{}},
         EditKind::SelectAParagraphContainer},
        {"before a grandchild",
         {},
         OUTLINE,
         {Anchor::Before{T1}},
         EditKind::InsertionAnchorIsNoChild},
        {"a new outline in an outline",
         {},
         OUTLINE,
         {Anchor::NewOutline{1, 1}},
         EditKind::SelectAPageForTheOutline},
        {"the title's outline",
         {},
         TITLE_OUTLINE,
         {Anchor::End{}},
         EditKind::TitleRefusesParagraphs},
        {"under the title's paragraph",
         {},
         TITLE_PARAGRAPH,
         {Anchor::End{}},
         EditKind::TitleRefusesParagraphs},
        {"no page metadata for the automatic title",
         [](Objects& o) {
             // Two changes are needed to reach this refusal: an empty title text makes the title
             // automatic, and the changed type means META no longer counts as page metadata where
             // that title could be kept.
             set_prop(o, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, ""));
             o.at(META).jcid = SECTION_METADATA;
         },
         OUTLINE,
         {Anchor::End{}},
         EditKind::PageTitleMetadataUnavailable},
    };
    for (const auto& c : cases) {
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr) << c.name;
        auto made = Insertion::create(c.parent, c.anchor, "New", "Ann", counting_random());
        ASSERT_TRUE(made.has_value()) << c.name;
        // The last identity passed to changes_as is that of the object added to the parent's child
        // list: the outline when one is created, otherwise the paragraph itself.
        const ExGuid inserted = std::holds_alternative<Anchor::NewOutline>(c.anchor.value)
                                    ? NEW_OUTLINE
                                    : NEW_PARAGRAPH;
        auto changes = made->changes_as(*o.view, NEW_PARAGRAPH, NEW_TEXT, inserted);
        ASSERT_FALSE(changes.has_value()) << c.name;
        EXPECT_EQ(changes.error(), (Error{c.expected, 0})) << c.name;
    }
}

// Checks both the place of the new object and the reach of the edit: the parent and its ancestors
// up to the page take the edit time, while siblings and unrelated objects keep theirs.
TEST(Insertion, PutsTheParagraphInPlace) {
    const create::EditTime clock(EDIT_FILETIME);
    struct Case {
        const char* name;
        std::function<void(Objects&)> change;
        ExGuid parent;
        Anchor anchor;
        // The parent's complete child list after the insertion, in order.
        std::vector<ExGuid> children;
        // Stamped with the edit time; every other existing object keeps its time.
        std::vector<ExGuid> stamped;
        // The page model refuses an outline listing one paragraph twice.
        bool page_reads = true;
    };
    const Case cases[] = {
        {"at the end of an outline",
         {},
         OUTLINE,
         {Anchor::End{}},
         {P1, P2, NEW_PARAGRAPH},
         {PAGE, OUTLINE}},
        {"before a sibling",
         {},
         OUTLINE,
         {Anchor::Before{P2}},
         {P1, NEW_PARAGRAPH, P2},
         {PAGE, OUTLINE}},
        {"before the first of a twice-listed sibling",
         [](Objects& o) {
             // With P1 listed at both ends, an insertion before P1 has to land before its first
             // listing and add just one entry.
             set_prop(o, OUTLINE, doc::refs(CHILDREN, {P1, P2, P1}));
         },
         OUTLINE,
         {Anchor::Before{P1}},
         {NEW_PARAGRAPH, P1, P2, P1},
         {PAGE, OUTLINE},
         false},
        {"indented under a paragraph",
         {},
         P1,
         {Anchor::End{}},
         {NEW_PARAGRAPH},
         {PAGE, OUTLINE, P1}},
        {"a new outline on the page",
         {},
         PAGE,
         {Anchor::NewOutline{72, 144}},
         {TITLE, OUTLINE, OUTLINE_B, NEW_OUTLINE},
         {PAGE}},
    };
    for (const auto& c : cases) {
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr) << c.name;
        auto made = Insertion::create(c.parent, c.anchor, "New text", "Ann Lee", counting_random());
        ASSERT_TRUE(made.has_value()) << c.name;
        const bool outline = std::holds_alternative<Anchor::NewOutline>(c.anchor.value);
        auto changes = made->changes_as(*o.view, NEW_PARAGRAPH, NEW_TEXT,
                                        outline ? NEW_OUTLINE : NEW_PARAGRAPH);
        ASSERT_TRUE(changes.has_value()) << c.name << ": " << changes.error();
        // The page keeps its title "Trip", so the metadata object has no reason to be rewritten.
        // This has to be checked before apply, which takes the change set by move.
        EXPECT_FALSE(changes->contains(META)) << c.name;
        o.apply(std::move(*changes));

        const auto& listing = o.element(c.parent);
        EXPECT_EQ(std::vector<ExGuid>(listing.children.begin(), listing.children.end()), c.children)
            << c.name;
        EXPECT_EQ(o.text(NEW_TEXT), "New text") << c.name;
        const auto& paragraph = o.element(NEW_PARAGRAPH);
        EXPECT_EQ(std::vector<ExGuid>(paragraph.contents.begin(), paragraph.contents.end()),
                  std::vector<ExGuid>{NEW_TEXT})
            << c.name;
        // The objects an insertion adds for itself carry the request's GUID with fixed numbers: 5
        // for the text's format and 4 for the author.
        EXPECT_EQ(o.formats(NEW_TEXT), (std::vector<std::optional<ExGuid>>{ExGuid{made->guid, 5}}))
            << c.name;
        EXPECT_EQ(*paragraph.author, (ExGuid{made->guid, 4})) << c.name;
        // Elements without a modified time are passed over, as are the three new ones, which have
        // no earlier time to keep.
        for (const auto& [id, element] : o.view->document.elements) {
            if (!element.modified.has_value() || id == NEW_PARAGRAPH || id == NEW_TEXT ||
                id == NEW_OUTLINE) {
                continue;
            }
            const bool stamped = std::ranges::find(c.stamped, id) != c.stamped.end();
            EXPECT_EQ(*element.modified, stamped ? edit_time() : OLD_TIME) << c.name << " " << id;
        }
        // The loop above skips an outline that has no time, so this states directly that an
        // outline outside the edit has not gained one.
        if (std::ranges::find(c.stamped, OUTLINE) == c.stamped.end()) {
            EXPECT_FALSE(o.element(OUTLINE).modified.has_value()) << c.name;
        }
        if (!c.page_reads) continue;
        auto page = o.section->page(SPACE);
        ASSERT_TRUE(page.has_value()) << c.name << ": " << page.error();
        EXPECT_EQ(page->title, "Trip") << c.name;
    }
}

TEST(Insertion, ANewOutlineStoresItsPlaceAndSize) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    auto made =
        Insertion::create(PAGE, {Anchor::NewOutline{72, 144}}, "", "Ann", counting_random());
    ASSERT_TRUE(made.has_value());
    auto changes = made->changes_as(*o.view, NEW_PARAGRAPH, NEW_TEXT, NEW_OUTLINE);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    o.apply(std::move(*changes));
    const auto& outline = o.element(NEW_OUTLINE);
    // Coordinates read back in points, the unit in which the request gave them.
    EXPECT_EQ(*outline.layout->x, 72.0f);
    EXPECT_EQ(*outline.layout->y, 144.0f);
    EXPECT_EQ(*outline.layout->max_width, 468.0f);
    EXPECT_EQ(std::vector<ExGuid>(outline.children.begin(), outline.children.end()),
              std::vector<ExGuid>{NEW_PARAGRAPH});
    const auto* fields = outline.kind.get<Kind::Outline>();
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(std::vector<float>(fields->indents.begin(), fields->indents.end()),
              (std::vector<float>{18, 0, 27, 27}));
}

// When the title is empty, the page's first text stands in for it, so an insertion can change the
// title and must update the stored copies too.
TEST(Insertion, KeepsTheAutomaticTitleCurrent) {
    const create::EditTime clock(EDIT_FILETIME);
    // An empty title and no text on the page: the new paragraph names it.
    Opened o(page_section([](Objects& objects) {
        set_prop(objects, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, ""));
        // The run properties describe stretches of the old text, so they are dropped together with
        // it.
        for (const auto& id : {T1, T2, T3}) {
            set_prop(objects, id, doc::text(TEXT_UNICODE, ""));
            drop_prop(objects, id, RUN_INDEX);
            drop_prop(objects, id, RUN_FORMATTING);
        }
    }));
    ASSERT_NE(o.view, nullptr);
    // Leading spaces and the line after the carriage return are there to be left out: "
    // Groceries\rmilk" gives the title "Groceries".
    auto made = Insertion::create(OUTLINE_B, {Anchor::End{}}, "  Groceries\rmilk", "Ann",
                                  counting_random());
    ASSERT_TRUE(made.has_value());
    auto changes = made->changes_as(*o.view, NEW_PARAGRAPH, NEW_TEXT, NEW_PARAGRAPH);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    o.apply(std::move(*changes));
    // The two cached titles and the title of the page as read again must all agree.
    EXPECT_EQ(o.cached_title(), "Groceries");
    EXPECT_EQ(o.cached_title_from_page(), "Groceries");
    auto page = o.section->page(SPACE);
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->title, "Groceries");
}

}  // namespace
}  // namespace onestore::insertion

namespace onestore::insertion {
namespace {

using testing::hex;

// The new outline's stored bytes: the reference stream naming the paragraph (index 2 of the
// shared table, number 1), then the properties in their written order, each offset in half-inches.
TEST(Insertion, ANewOutlineIsStoredByteForByte) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    auto made = Insertion::create(PAGE, {InsertionAnchor::NewOutline{72, 144}}, "", "Ann",
                                  counting_random());
    ASSERT_TRUE(made.has_value());
    auto changes = made->changes_as(*o.view, NEW_PARAGRAPH, NEW_TEXT, NEW_OUTLINE);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    // The object is taken straight from the change set, without apply, because the stored form is
    // what matters here.
    const auto& outline = changes->at(NEW_OUTLINE);
    EXPECT_EQ(outline.jcid, OUTLINE_JCID);
    // Stream header (one reference), (index 2, 1); eight property ids; the edit time, one child,
    // level 1, the indents 18, 0, 27, 27 points as 0.5, 0, 0.75, 0.75, the offsets 2.0 and 4.0,
    // the width 13.0 and the height 0.6; padding.
    EXPECT_EQ(hex(outline.data),
              "0100008001020000"
              "0800"
              "7a1d0014201c0024031c000c121c001c141c0014151c00141b1c00141c1c0014"
              "00aede4f"
              "01000000"
              "01"
              "14000000"
              "04000000"
              "0000003f000000000000403f0000403f"
              "00000040"
              "00008040"
              "00005041"
              "9a99193f"
              "0000000000");
    // The table is shared by the objects of the insertion, so it also names the text, which the
    // outline itself does not refer to.
    const revisions::GlobalIdTable table{
        {0, made->guid}, {1, NEW_OUTLINE.guid}, {2, NEW_PARAGRAPH.guid}, {3, NEW_TEXT.guid}};
    EXPECT_EQ(*outline.table, table);
}

}  // namespace
}  // namespace onestore::insertion
