/*
 * Exercises moving and deleting page content, from the request up to the page read back
 * afterwards. A request is made first without a page, which checks ids, author name and random
 * source; changes() then weighs it against an opened page and yields either a refusal or the
 * objects to write. Tests that look at the result hand those objects to apply() and read the view
 * again, so changes() must come before apply() and the page must not be reused between unrelated
 * edits. The random source is a counter, which makes the identities repeatable.
 */
#include "onestore/tree/tree_edit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "onestore/tests/support/edit_page.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::tree {
namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::EditKind;
using namespace testing::edit_page;
namespace doc = testing::doc;

namespace object_kind = store::object_kind;

// Ids for objects the basic fixture page lacks: the first four are put on it by the tests that
// need them, while MISSING is left off, so that looking it up must fail.
const ExGuid G1 = testing::exguid_of(60);
const ExGuid G2 = testing::exguid_of(61);
const ExGuid P4 = testing::exguid_of(62);
const ExGuid T4 = testing::exguid_of(63);
const ExGuid MISSING = testing::exguid_of(90);

// Without `before` the content goes to the end of the parent's list: P1 moved to OUTLINE_B, which
// lists P3, gives P3, P1. With it, the content lands directly ahead of that sibling.
TreeTarget move_to(const ExGuid& parent, std::optional<ExGuid> before = std::nullopt) {
    return {TreeTarget::Move{parent, before}};
}
const TreeTarget DELETE{TreeTarget::Delete{}};

// Draws 0xA0, 0xA1, ... bytes, one value per draw.
write::RandomSource counting_random() {
    // The counter lives behind a shared pointer because a std::function may be copied; a counter
    // captured by value would start again at 0xA0 in a copy and repeat identities.
    auto draws = std::make_shared<std::uint8_t>(0xA0);
    return [draws](std::span<std::uint8_t, 16> out) {
        std::ranges::fill(out, (*draws)++);
        return true;
    };
}

// Returns a value, so it cannot use a fatal ASSERT. A refused request is recorded as a failure and
// a default edit goes back, which lets the calling test run on to its own checks.
TreeEdit edit_of(const ExGuid& content, const TreeTarget& target) {
    auto made = TreeEdit::create(content, target, "Ann Lee", counting_random());
    EXPECT_TRUE(made.has_value()) << made.error();
    return made.value_or(TreeEdit{});
}

// Copies the ids out, so the result compares directly with a vector and does not depend on the
// view, which apply() changes.
std::vector<ExGuid> children(const Opened& o, const ExGuid& id) {
    const auto& element = o.element(id);
    return {element.children.begin(), element.children.end()};
}

// Groups under OUTLINE: G1 (level `g1`) holding P1, G2 (level `g2`) holding P4, then P2; the
// outline at level `outline`.
std::function<void(Objects&)> grouped(std::uint8_t outline, std::uint8_t g1, std::uint8_t g2) {
    // Captured by value, because the returned function runs after the parameters of this call are
    // gone.
    return [=](Objects& objects) {
        // P1 drops out of the outline's own list as G1 takes it up below. Listed in both places it
        // would have two parents, which changes() refuses.
        set_prop(objects, OUTLINE, doc::refs(CHILDREN, {G1, G2, P2}));
        set_prop(objects, OUTLINE, doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, outline));
        objects.emplace(G1, doc::Object{G1,
                                        object_kind::OUTLINE_GROUP,
                                        {doc::refs(CHILDREN, {P1}),
                                         doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, g1)}});
        objects.emplace(G2, doc::Object{G2,
                                        object_kind::OUTLINE_GROUP,
                                        {doc::refs(CHILDREN, {P4}),
                                         doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, g2)}});
        // Only P4 and its text are new paragraphs here; P1 and P2 already stand on the fixture
        // page.
        objects.emplace(P4, doc::Object{P4, PARAGRAPH_NODE, {doc::refs(CONTENTS, {T4})}});
        objects.emplace(T4, doc::Object{T4, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "Four")}});
    };
}

TEST(TreeEdit, RequestRefusals) {
    // Turns the outcome into text, so that accepted and refused requests are compared in the same
    // way.
    const auto refusal = [](const ExGuid& content, const TreeTarget& target,
                            std::string_view author) {
        auto made = TreeEdit::create(content, target, author, counting_random());
        return made ? std::string("accepted") : std::string(made.error().message());
    };
    // An all-zero guid makes the id unusable even though its number is 1, whether it names the
    // content, the destination or the sibling.
    const ExGuid zero{revisions::Guid{}, 1};
    EXPECT_EQ(refusal(zero, DELETE, "Ann"), "Choose page content and an author name without NUL");
    // The explicit length of 3 carries the NUL into the view; built from a plain C string the name
    // would end after "A" and pass.
    EXPECT_EQ(refusal(P1, DELETE, std::string_view("A\0n", 3)),
              "Choose page content and an author name without NUL");
    EXPECT_EQ(refusal(P1, move_to(zero), "Ann"),
              "Choose a destination and sibling on the same page");
    EXPECT_EQ(refusal(P1, move_to(OUTLINE, zero), "Ann"),
              "Choose a destination and sibling on the same page");
    // Creation sees no page, so it cannot tell whether P2 really lies under the parent. That is
    // settled in changes(), as the "before a stranger" case below shows.
    EXPECT_EQ(refusal(P1, move_to(OUTLINE, P2), "Ann"), "accepted");
    // The request itself is sound here, so the refusal can come only from the draw for the edit's
    // identity.
    auto failing =
        TreeEdit::create(P1, DELETE, "Ann", [](std::span<std::uint8_t, 16>) { return false; });
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(failing.error().message(), "System random source failed");
}

// One edit that must be refused: `change` alters the objects of the fixture page before it is
// opened, and is empty where the plain page already gives the refusal.
struct Refusal {
    std::string name;
    std::function<void(Objects&)> change;
    ExGuid content;
    TreeTarget target;
    ErrorKind kind;
};

TEST(TreeEdit, PageRefusals) {
    const create::EditTime clock(EDIT_FILETIME);
    // Builds a page change that sets one boolean property on one object, for the cases that need
    // nothing else altered.
    const auto mark = [](const ExGuid& id, std::uint32_t property, bool value) {
        return [=](Objects& objects) { set_prop(objects, id, doc::boolean(property, value)); };
    };
    // The less obvious cases: OUTLINE_B holds just P3, so deleting P3 would take the outline
    // along, which its flag forbids. An undeletable text object blocks the deletion of the
    // paragraph above it. With the outline at level 30 and both groups at 2, moving P2 away leaves
    // only groups; dissolving them would put the outline at 30 + 2 = 32, past the limit of 31.
    const std::vector<Refusal> cases{
        {"content not on the page", {}, MISSING, DELETE, EditKind::SelectContentOnAnEditablePage},
        {"the page itself", {}, PAGE, DELETE, EditKind::SelectAParagraphOrPageOutline},
        {"a text object", {}, T1, DELETE, EditKind::SelectAParagraphOrPageOutline},
        {"under the title", {}, TITLE_PARAGRAPH, DELETE, EditKind::TitleOrProtectedContent},
        {"a protected paragraph", mark(P2, property::CANNOT_BE_SELECTED, true), P2, DELETE,
         EditKind::TitleOrProtectedContent},
        {"listed by two outlines",
         [](Objects& o) {
             // OUTLINE keeps listing P1 as well, which is what gives P1 two parents. P3 stays in
             // the list so that nothing else about OUTLINE_B changes.
             set_prop(o, OUTLINE_B, doc::refs(CHILDREN, {P3, P1}));
         },
         P1, DELETE, EditKind::TreeContentNeedsOneParent},
        {"into itself", {}, P1, move_to(P1), EditKind::SubtreeCannotMoveInsideItself},
        {"a paragraph onto the page",
         {},
         P1,
         move_to(PAGE),
         EditKind::ChooseCompatibleDestination},
        {"an outline into an outline",
         {},
         OUTLINE,
         move_to(OUTLINE_B),
         EditKind::ChooseCompatibleDestination},
        {"before a stranger",
         {},
         P1,
         move_to(OUTLINE_B, P2),
         EditKind::ChooseCompatibleDestination},
        {"into the title", {}, P1, move_to(TITLE_OUTLINE), EditKind::TitleOrProtectedContent},
        {"emptying an outline that stays", mark(OUTLINE_B, property::IS_DELETABLE, false), P3,
         DELETE, EditKind::EmptiedContainerCannotBeDeleted},
        {"deleting undeletable text", mark(T1, property::IS_DELETABLE, false), P1, DELETE,
         EditKind::SubtreeHoldsUndeletableContent},
        {"groups past 31 levels", grouped(30, 2, 2), P2, move_to(OUTLINE_B),
         EditKind::GroupRemovalExceedsLevels},
        {"an undeletable redundant group",
         [](Objects& o) {
             // The groups have to exist before the flag can be set on one. G1 has the smaller
             // level, 1 against 2, so it is the group that would dissolve and the one whose flag
             // matters.
             grouped(1, 1, 2)(o);
             set_prop(o, G1, doc::boolean(property::IS_DELETABLE, false));
         },
         P2, move_to(OUTLINE_B), EditKind::RedundantGroupCannotBeDeleted},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A page of its own for each case, so one case's change cannot reach the next.
        Opened o(page_section(c.change));
        ASSERT_NE(o.view, nullptr);
        auto changes = edit_of(c.content, c.target).changes(*o.view);
        ASSERT_FALSE(changes.has_value());
        // The whole error is compared, offset included: a refused tree edit points at no byte, so
        // the offset is 0.
        EXPECT_EQ(changes.error(), (Error{c.kind, 0})) << changes.error();
    }

    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    // Works on a copy of the view with a second page id added. Deleting P1 is otherwise an
    // ordinary request, so the refusal stems from the number of pages.
    active::ActivePage two = *o.view;
    two.pages.push_back(LOOSE);
    auto changes = edit_of(P1, DELETE).changes(two);
    ASSERT_FALSE(changes.has_value());
    EXPECT_EQ(changes.error(), (Error{EditKind::TreeEditNeedsOneActivePage, 0}));
}

TEST(TreeEdit, MovesAndDeletionsReadBack) {
    // Must outlive the changes() calls below, whose modification times are compared with
    // edit_time().
    const create::EditTime clock(EDIT_FILETIME);
    {
        SCOPED_TRACE("a paragraph into the other outline");
        Opened o(page_section());
        ASSERT_NE(o.view, nullptr);
        const TreeEdit edit = edit_of(P1, move_to(OUTLINE_B));
        auto changes = edit.changes(*o.view);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        // Both outlines, the page above them, the paragraph and its new author object.
        std::vector<ExGuid> changed;
        // The changes are walked in id order, which is why the expected ids are sorted before the
        // comparison.
        for (const auto& [id, object] : *changes) changed.push_back(id);
        // The author object's id is the edit's own guid with number 3, so the test can name it
        // before it is on the page.
        const ExGuid author{edit.guid, 3};
        std::vector<ExGuid> wanted{PAGE, OUTLINE, P1, OUTLINE_B, author};
        std::ranges::sort(wanted);
        EXPECT_EQ(changed, wanted);
        // Consumes the changes, so whatever is checked on them has to be checked before this.
        o.apply(std::move(*changes));
        EXPECT_EQ(children(o, OUTLINE), (std::vector<ExGuid>{P2}));
        EXPECT_EQ(children(o, OUTLINE_B), (std::vector<ExGuid>{P3, P1}));
        EXPECT_EQ(*o.element(P1).last_author, author);
        EXPECT_EQ(o.element(author).kind.get<Kind::Author>()->name.value_or(""), "Ann Lee");
        EXPECT_EQ(*o.element(OUTLINE).modified, edit_time());
        EXPECT_EQ(*o.element(PAGE).modified, edit_time());
        // P2 stays under an outline whose list changed, yet keeps its old time: the stamp goes to
        // the moved paragraph's containers, not to its former siblings.
        EXPECT_EQ(*o.element(P2).modified, OLD_TIME);

        // The same edit applied again finds its author object; another author under that
        // identity is refused.
        TreeEdit back = edit;
        // Ahead of P2 is where P1 started, so this is a real move back rather than one that
        // changes nothing.
        back.target = move_to(OUTLINE, P2);
        auto again = back.changes(*o.view);
        ASSERT_TRUE(again.has_value()) << again.error();
        // The object with this id already names "Ann Lee", the same author, so it is used again
        // and not written a second time.
        EXPECT_FALSE(again->contains(author));
        // The guid stays the same, so the author id now belongs to an object with another name;
        // going on would credit "Bo" with Ann Lee's object or overwrite it.
        back.author = "Bo";
        auto clash = back.changes(*o.view);
        ASSERT_FALSE(clash.has_value());
        EXPECT_EQ(clash.error(), (Error{EditKind::TreeEditIdentityExists, 0}));
    }
    {
        SCOPED_TRACE("the only paragraph of an outline deleted");
        Opened o(page_section());
        ASSERT_NE(o.view, nullptr);
        auto changes = edit_of(P3, DELETE).changes(*o.view);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        // The emptied outline is not rewritten. It disappears because the page stops listing it,
        // as the page's children show after apply().
        EXPECT_FALSE(changes->contains(OUTLINE_B));
        o.apply(std::move(*changes));
        EXPECT_EQ(children(o, PAGE), (std::vector<ExGuid>{TITLE, OUTLINE}));
        EXPECT_FALSE(o.view->document.elements.contains(P3));
    }
    {
        SCOPED_TRACE("an outline moved before another on the page");
        Opened o(page_section());
        ASSERT_NE(o.view, nullptr);
        auto changes = edit_of(OUTLINE_B, move_to(PAGE, OUTLINE)).changes(*o.view);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        // Reordering outlines touches just the page's child list. The outline itself is not
        // rewritten, so it gets no last author and no author object is added.
        EXPECT_EQ(changes->size(), 1u);
        o.apply(std::move(*changes));
        EXPECT_EQ(children(o, PAGE), (std::vector<ExGuid>{TITLE, OUTLINE_B, OUTLINE}));
        EXPECT_FALSE(o.element(OUTLINE_B).last_author.has_value());
    }
    {
        SCOPED_TRACE("the last child of a paragraph deleted");
        // Hangs P4 under P1, so that the deletion empties a paragraph instead of an outline.
        Opened o(page_section([](Objects& objects) {
            set_prop(objects, P1, doc::refs(CHILDREN, {P4}));
            objects.emplace(P4, doc::Object{P4, PARAGRAPH_NODE, {doc::refs(CONTENTS, {T4})}});
            objects.emplace(T4, doc::Object{T4, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "4")}});
        }));
        ASSERT_NE(o.view, nullptr);
        auto changes = edit_of(P4, DELETE).changes(*o.view);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        o.apply(std::move(*changes));
        // A paragraph without children still has content of its own, so unlike an emptied outline
        // it stays in its parent's list.
        EXPECT_TRUE(children(o, P1).empty());
        EXPECT_EQ(children(o, OUTLINE), (std::vector<ExGuid>{P1, P2}));
    }
    {
        SCOPED_TRACE("undeletable text moves");
        Opened o(page_section([](Objects& objects) {
            // The same flag on T1 that blocks deleting P1 in the refusal cases: it forbids
            // removing the text, not carrying it elsewhere.
            set_prop(objects, T1, doc::boolean(property::IS_DELETABLE, false));
        }));
        ASSERT_NE(o.view, nullptr);
        EXPECT_TRUE(edit_of(P1, move_to(OUTLINE_B)).changes(*o.view).has_value());
    }
}

TEST(TreeEdit, MovesThatLeaveThingsInPlaceChangeNothing) {
    const create::EditTime clock(EDIT_FILETIME);
    Opened o(page_section());
    ASSERT_NE(o.view, nullptr);
    // OUTLINE lists P1, P2. The three moves put P1 before itself, P2 at the end where it already
    // is, and P1 before the sibling it already precedes.
    for (const auto& [content, target] : std::vector<std::pair<ExGuid, TreeTarget>>{
             {P1, move_to(OUTLINE, P1)}, {P2, move_to(OUTLINE)}, {P1, move_to(OUTLINE, P2)}}) {
        auto changes = edit_of(content, target).changes(*o.view);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        // An empty result also means that no time was stamped and no author object was made.
        EXPECT_TRUE(changes->empty());
    }
}

// Groups left as an outline's only children dissolve: those of the smallest level go, their
// paragraphs taken up by the outline, which takes their level; the others keep the rest.
TEST(TreeEdit, RedundantGroupsDissolveIntoTheirContainer) {
    const create::EditTime clock(EDIT_FILETIME);
    // The first three levels set up the page, the rest is what must be read back; an empty
    // `g2_level` says that G2 dissolves too.
    struct Case {
        std::uint8_t outline, g1, g2;
        std::uint8_t level;
        std::vector<ExGuid> listed;
        std::optional<std::uint8_t> g2_level;
    };
    // In the first case G1 has the smallest level, 2: it goes, the outline rises to 1 + 2 = 3 and
    // G2 keeps 3 - 2 = 1. In the second both groups share level 1, so both go and the outline
    // reaches 30 + 1 = 31, the highest level allowed.
    for (const Case& c : std::vector<Case>{
             {1, 2, 3, 3, {P1, G2}, 1},
             {30, 1, 1, 31, {P1, P4}, std::nullopt},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.listed));
        Opened o(page_section(grouped(c.outline, c.g1, c.g2)));
        ASSERT_NE(o.view, nullptr);
        // Taking P2 away is what leaves the outline with nothing but groups; while P2 is there,
        // they are not redundant.
        auto changes = edit_of(P2, move_to(OUTLINE_B)).changes(*o.view);
        ASSERT_TRUE(changes.has_value()) << changes.error();
        o.apply(std::move(*changes));
        EXPECT_EQ(children(o, OUTLINE), c.listed);
        EXPECT_EQ(o.element(OUTLINE).level, std::optional<std::uint8_t>(c.level));
        if (c.g2_level) {
            EXPECT_EQ(o.element(G2).level, c.g2_level);
            EXPECT_EQ(children(o, G2), (std::vector<ExGuid>{P4}));
        }
        EXPECT_FALSE(o.view->document.elements.contains(G1));
    }
}

}  // namespace
}  // namespace onestore::tree
