/*
 * Checks how an edit to an outline or paragraph becomes a list of object changes, and when it is
 * refused. A test builds a page section, altered by a callback where needed, opens it, and asks
 * the edit for its changes to one target. A refusal comes back as an error; otherwise o.apply()
 * consumes the list and the result is read back through the opened page. Each test first creates
 * an EditTime that lives until the test ends, and edited objects are expected to carry
 * edit_time().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "onestore/outline/outline_edit.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::outline {
namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::EditKind;
using namespace testing::edit_page;
namespace doc = testing::doc;

namespace object_kind = store::object_kind;

// The picture case inserts an object under this identity and adds it to the page's children
// itself.
const ExGuid PICTURE = testing::exguid_of(70);

OutlineEdit at(float x, float y) {
    return {OutlineEdit::Position{x, y}};
}
// `user_set` travels with the width and is read back as width_set_by_user.
OutlineEdit wide(float points, bool user_set) {
    return {OutlineEdit::Width{points, user_set}};
}
OutlineEdit collapsed(bool value) {
    return {OutlineEdit::Collapsed{value}};
}

// The stored first-set property `id` of `object` in the view, with its value bit.
std::optional<std::uint32_t> stored_id(const Opened& o, const ExGuid& object, std::uint32_t id) {
    const auto& element = o.element(object);
    // Without a property set there is no extra[0] to read. The caller gets the same empty answer
    // as for a property that is not stored.
    if (element.extra.empty()) return std::nullopt;
    for (const auto& field : element.extra[0]) {
        // The top bit holds a boolean's value and is masked on both sides, so a stored 0x80000005
        // matches a search for 0x00000005. The id is returned unmasked, which keeps that value for
        // the caller.
        if ((field.id & 0x7FFFFFFF) == (id & 0x7FFFFFFF)) return field.id;
    }
    return std::nullopt;
}

TEST(OutlineChanges, Refusals) {
    const create::EditTime clock(EDIT_FILETIME);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Shared by two cases that fix the order of checks: with a NaN coordinate the coordinate error
    // must win, and with finite ones the read-only error appears.
    const auto read_only_page = [](Objects& o) {
        set_prop(o, PAGE, doc::boolean(IS_READ_ONLY, true));
    };
    // An empty `change` stands for the sample page as it is, so page_section has to cope with an
    // empty std::function, which throws when called.
    struct Case {
        const char* name;
        std::function<void(Objects&)> change;
        OutlineEdit edit;
        ExGuid target;
        ErrorKind expected;
    };
    const Case cases[] = {
        {"NaN before the page is read", read_only_page, at(nan, 0), OUTLINE,
         EditKind::OutlineCoordinatesMustBeFinite},
        {"infinite y", {}, at(0, inf), OUTLINE, EditKind::OutlineCoordinatesMustBeFinite},
        {"narrower than 36 points",
         {},
         wide(35.9f, true),
         OUTLINE,
         EditKind::OutlineWidthOutOfRange},
        {"NaN width", {}, wide(nan, true), OUTLINE, EditKind::OutlineWidthOutOfRange},
        {"infinite width", {}, wide(inf, false), OUTLINE, EditKind::OutlineWidthOutOfRange},
        {"read-only page", read_only_page, at(1, 1), OUTLINE, EditKind::PageContentIsReadOnly},
        {"off the page", {}, at(1, 1), STYLE_A, EditKind::SelectContentOnAnEditablePage},
        {"a paragraph moved", {}, at(1, 1), P1, EditKind::SelectAnObjectOnThePage},
        {"a picture moved",
         [](Objects& o) {
             // The object alone would not be on the page; it must also be listed as a child.
             // Setting the children replaces the list, so the existing ones are repeated.
             o.insert_or_assign(PICTURE, doc::Object{PICTURE, object_kind::IMAGE, {}});
             set_prop(o, PAGE, doc::refs(CHILDREN, {TITLE, OUTLINE, OUTLINE_B, PICTURE}));
         },
         at(1, 1), PICTURE, EditKind::SelectAnObjectOnThePage},
        {"an outline listed twice",
         [](Objects& o) {
             // Gives the outline a second parent, the title. Its place is then ambiguous and the
             // move is refused.
             set_prop(o, TITLE, doc::refs(CHILDREN, {TITLE_OUTLINE, OUTLINE}));
         },
         at(1, 1), OUTLINE, EditKind::SelectAnObjectOnThePage},
        {"the title's outline",
         {},
         wide(100, true),
         TITLE_OUTLINE,
         EditKind::SelectAnOutlineOnThePage},
        {"the title moved", {}, at(1, 1), TITLE, EditKind::SelectAnObjectOnThePage},
        {"text collapsed", {}, collapsed(true), T1, EditKind::SelectAParagraphToCollapse},
        {"a title paragraph collapsed",
         {},
         collapsed(true),
         TITLE_PARAGRAPH,
         EditKind::TitleOrProtectedOutline},
        {"a fixed outline",
         [](Objects& o) { set_prop(o, OUTLINE, doc::boolean(property::CANNOT_BE_SELECTED, true)); },
         at(1, 1), OUTLINE, EditKind::TitleOrProtectedOutline},
        {"a paragraph listed by two",
         [](Objects& o) {
             // P1 keeps its first parent and gains this one. Collapsing reports the double listing
             // with an error of its own, unlike the move of an outline listed twice.
             set_prop(o, OUTLINE_B, doc::refs(CHILDREN, {P3, P1}));
         },
         collapsed(true), P1, EditKind::OutlineContentNeedsOneParent},
    };
    for (const auto& c : cases) {
        // Each case opens its own section, so one alteration cannot affect the next.
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr) << c.name;
        auto changes = c.edit.changes(*o.view, c.target);
        // Must stop the test on success, because error() may only be read when there is no value.
        ASSERT_FALSE(changes.has_value()) << c.name;
        EXPECT_EQ(changes.error(), (Error{c.expected, 0})) << c.name;
    }
}

TEST(OutlineChanges, MovesResizesAndCollapses) {
    const create::EditTime clock(EDIT_FILETIME);
    {
        Opened o(page_section());
        ASSERT_NE(o.view, nullptr);
        auto changes = at(72, 36).changes(*o.view, OUTLINE);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        o.apply(std::move(*changes));
        EXPECT_EQ(*o.element(OUTLINE).layout->x, 72.0f);
        EXPECT_EQ(*o.element(OUTLINE).layout->y, 36.0f);
        EXPECT_EQ(*o.element(OUTLINE).modified, edit_time());
        EXPECT_EQ(*o.element(PAGE).modified, edit_time());
        // A move stamps the outline and the page but not the content inside: the paragraph keeps
        // its old time.
        EXPECT_EQ(*o.element(P1).modified, OLD_TIME);
        EXPECT_TRUE(stored_id(o, OUTLINE, property::PAGE_MARGIN_ORIGIN_X).has_value());
        // A second move leaves the first-move marks as they are, and the same move nothing.
        auto again = at(72, 36).changes(*o.view, OUTLINE);
        ASSERT_TRUE(again.has_value()) << again.error();
        // An edit that alters nothing succeeds with an empty list; it is not an error.
        EXPECT_TRUE(again->empty());
    }
    for (const bool user_set : {true, false}) {
        Opened o(page_section([](Objects& objects) {
            // Stored beforehand so that its absence afterwards proves that resizing removes the
            // reserved width, whichever way `user_set` is given.
            set_prop(objects, OUTLINE, doc::u32(property::LAYOUT_OUTLINE_RESERVED_WIDTH, 7));
        }));
        ASSERT_NE(o.view, nullptr);
        // 36 is the narrowest width accepted; the refusals above use 35.9.
        auto changes = wide(36, user_set).changes(*o.view, OUTLINE);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        o.apply(std::move(*changes));
        EXPECT_EQ(*o.element(OUTLINE).layout->max_width, 36.0f);
        EXPECT_EQ(o.element(OUTLINE).layout->width_set_by_user, std::optional<bool>(user_set));
        EXPECT_FALSE(stored_id(o, OUTLINE, property::LAYOUT_OUTLINE_RESERVED_WIDTH).has_value());
    }
    {
        Opened o(page_section());
        ASSERT_NE(o.view, nullptr);
        auto changes = collapsed(true).changes(*o.view, P2);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        std::vector<ExGuid> edited;
        // The identities are collected before apply(), which takes the list over.
        for (const auto& [id, change] : *changes) edited.push_back(id);
        // Collapsing a paragraph also changes the page and the outline that holds it. The
        // comparison covers the order of the entries as well as their number.
        EXPECT_EQ(edited, (std::vector<ExGuid>{PAGE, OUTLINE, P2}));
        o.apply(std::move(*changes));
        EXPECT_EQ(o.element(P2).kind.get<Kind::Paragraph>()->collapse_state,
                  std::optional<std::uint8_t>(1));
        EXPECT_EQ(*o.element(P2).modified, edit_time());
        EXPECT_EQ(*o.element(OUTLINE).modified, edit_time());
    }
}

// An empty title text leaves the page to take its title from its content, so moving an outline can
// change the title without any text being edited.
TEST(OutlineChanges, AMoveRetitlesAnUntitledPage) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section(
        [](Objects& objects) { set_prop(objects, TITLE_TEXT_ID, doc::text(TEXT_UNICODE, "")); }));
    ASSERT_NE(o.view, nullptr);
    // The second outline moved above the first: its text is read first.
    auto changes = at(0, 18).changes(*o.view, OUTLINE_B);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    o.apply(std::move(*changes));
    // Both readings of the cached title must agree, so the move has to update them together.
    // "Third" is the text found in the outline that was moved up.
    EXPECT_EQ(o.cached_title(), "Third");
    EXPECT_EQ(o.cached_title_from_page(), "Third");
}

}  // namespace
}  // namespace onestore::outline
