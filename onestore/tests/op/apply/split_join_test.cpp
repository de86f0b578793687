// Splits and joins through the operation writer: the operation's own checks, the page read back
// agreeing with the page model for texts with runs and without, and refusals changing nothing.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;

const ExGuid NEW_P = testing::exguid_of(90);
const ExGuid NEW_T = testing::exguid_of(91);
const ExGuid NEW_P2 = testing::exguid_of(92);
const ExGuid NEW_T2 = testing::exguid_of(93);
const ExGuid MISSING = testing::exguid_of(99);
const ExGuid NIL{};
const ExGuid LIST = testing::exguid_of(94);
const ExGuid LIST_COPY = testing::exguid_of(95);

PageOp::Split split(const ExGuid& text, std::uint32_t at, const ExGuid& paragraph = NEW_P,
                    const ExGuid& right = NEW_T) {
    return PageOp::Split{text, at, paragraph, right, {}};
}

// T1 "Hello world" has two runs, T2 "Second" none; both lie in one outline, T3 in another.
TEST(OpApplySplitJoin, SplitsAndJoinsAgreeWithThePageModel) {
    const auto image = page_section();
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        std::optional<OpError> refusal;
    } cases[] = {
        {"inside a run", {split(T1, 3)}, {}},
        {"on a run boundary", {split(T1, 5)}, {}},
        {"a text without runs", {split(T2, 3)}, {}},
        {"a text without runs at its start", {split(T2, 0)}, {}},
        {"a text without runs at its end", {split(T2, 6)}, {}},
        {"split and joined again", {split(T1, 3), PageOp::Join{T1, NEW_T}}, {}},
        {"split twice, the halves joined",
         {split(T2, 2), split(NEW_T, 2, NEW_P2, NEW_T2), PageOp::Join{T2, NEW_T},
          PageOp::Join{T2, NEW_T2}},
         {}},
        {"a text with runs joined by one without", {PageOp::Join{T1, T2}}, {}},
        {"an empty left text takes the right one", {split(T2, 0), PageOp::Join{T2, NEW_T}}, {}},
        // The store keeps the reading order with the characters: the right text keeps its own.
        {"a join after the left was made right-to-left",
         {PageOp::Paragraph{P1, {}, true, {}, {}, {}, {}}, PageOp::Join{T1, T2}},
         {}},
        {"a join after the right was made right-to-left and aligned",
         {PageOp::Paragraph{P2, std::uint8_t{1}, true, {}, {}, {}, {}}, PageOp::Join{T1, T2}},
         {}},
        {"a join of a right-to-left left and a left-to-right right",
         {PageOp::Paragraph{P1, std::uint8_t{2}, true, {}, {}, {}, {}},
          PageOp::Paragraph{P2, {}, false, {}, {}, {}, {}}, PageOp::Join{T1, T2}},
         {}},

        {"a new paragraph identity already on the page",
         {split(T1, 3, P2)},
         OpError::duplicate_identity(P2)},
        {"a nil text identity", {split(T1, 3, NEW_P, NIL)}, OpError::duplicate_identity(NIL)},
        {"one identity for the paragraph and its text",
         {split(T1, 3, NEW_P, NEW_P)},
         OpError::duplicate_identity(NEW_P)},
        {"a list copy named like the new text",
         {PageOp::Split{T1, 3, NEW_P, NEW_T, {NEW_P2, NEW_T}}},
         OpError::duplicate_identity(NEW_T)},
        {"past the end",
         {split(T2, 7)},
         OpError::unsupported(
             "Choose a position within the paragraph and at most 251 list levels")},
        {"the title",
         {split(TITLE_TEXT_ID, 2)},
         OpError::unsupported("Title containers cannot be split into ordinary paragraphs")},
        {"a missing text", {split(MISSING, 0)}, OpError::target_unavailable(MISSING)},
        {"a join out of document order",
         {PageOp::Join{T2, T1}},
         OpError::unsupported("Select adjacent paragraph text in document order")},
        {"a join across outlines",
         {PageOp::Join{T2, T3}},
         OpError::unsupported("Select adjacent text within one outline or table cell")},
        {"a join with a missing text",
         {PageOp::Join{T1, MISSING}},
         OpError::target_unavailable(MISSING)},
        {"a refused join after a split",
         {split(T1, 3), PageOp::Join{NEW_T, T1}},
         OpError::unsupported("Select adjacent paragraph text in document order")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, c.refusal);
    }
}

// P1 is numbered "%1." by the list node LIST, which starts its numbering at 5.
void numbered(Objects& objects) {
    objects.emplace(LIST, doc::Object{LIST,
                                      0x00060012,
                                      {doc::bytes(0x1C001C1A, {3, 0, '%', 0, '1', 0, '.', 0}),
                                       doc::u32(0x14001CB7, 5)}});
    set_prop(objects, P1, doc::refs(0x24001C26, {LIST}));
}

// A split numbered paragraph: its new half goes on numbering after the left one, as the store
// keeps the list copy without the left one's restart.
TEST(OpApplySplitJoin, ASplitNumberedParagraphContinuesItsNumbering) {
    const auto image = page_section(numbered);
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
    } cases[] = {
        {"inside the text", {PageOp::Split{T1, 3, NEW_P, NEW_T, {LIST_COPY}}}},
        {"at its end", {PageOp::Split{T1, 11, NEW_P, NEW_T, {LIST_COPY}}}},
        {"split and joined again",
         {PageOp::Split{T1, 3, NEW_P, NEW_T, {LIST_COPY}}, PageOp::Join{T1, NEW_T}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(image, c.ops, std::nullopt);
    }
}

TEST(OpApplySplitJoin, HalvesOfTextsWithoutRunsReferenceStylesThePageHolds) {
    const auto empty =
        page_section([](Objects& objects) { set_prop(objects, T2, doc::text(TEXT_UNICODE, "")); });
    for (const auto& [image, at] : {std::pair{page_section(), 3U}, std::pair{empty, 0U}}) {
        Opened o(image);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({split(T2, at)})).has_value());
        const auto& view = view_of(*o.section);
        for (const ExGuid& text : {T2, NEW_T}) {
            const auto* rich = view.document.elements.at(text).kind.get<Kind::RichText>();
            ASSERT_NE(rich, nullptr);
            ASSERT_FALSE(rich->runs.empty());
            for (const auto& run : rich->runs) {
                ASSERT_TRUE(run.format.has_value());
                EXPECT_TRUE(view.revision.objects.contains(*run.format));
            }
        }
        const auto& children = view.document.elements.at(OUTLINE).children;
        EXPECT_EQ(std::vector<ExGuid>(children.begin(), children.end()),
                  (std::vector<ExGuid>{P1, P2, NEW_P}));
        EXPECT_EQ(stored_u32(*o.section, NEW_T, LAST_MODIFIED_TIME), AT_TIME32);
    }
}

// Outlines whose paragraphs lie at other levels than their neighbours', built as the store keeps
// them: `tree` lists the outline's children, each a paragraph (P1 to P6, "text"), or an outline
// group of the given level holding its own tree. A paragraph's children follow it as a tree too.
struct Node {
    ExGuid id;
    std::uint8_t group = 0;
    std::vector<Node> children;
    std::uint8_t own = 0;
};
const ExGuid PS[] = {P1, P2, P3, testing::exguid_of(60), testing::exguid_of(62),
                     testing::exguid_of(64)};
const ExGuid GROUPS[] = {testing::exguid_of(70), testing::exguid_of(71), testing::exguid_of(72),
                         testing::exguid_of(73)};
ExGuid text_id(const ExGuid& p) { return ExGuid{p.guid, p.n + 1}; }

std::vector<std::uint8_t> levelled(std::vector<Node> tree) {
    return page_section([&](Objects& objects) {
        const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
        const auto add = [&](const auto& self, const std::vector<Node>& nodes) -> std::vector<ExGuid> {
            std::vector<ExGuid> ids;
            for (const auto& node : nodes) {
                ids.push_back(node.id);
                const auto children = self(self, node.children);
                std::vector<doc::Prop> props;
                if (!children.empty()) props.push_back(doc::refs(CHILDREN, children));
                if (node.group != 0) {
                    props.push_back(
                        doc::u8(store::property::OUTLINE_ELEMENT_CHILD_LEVEL, node.group));
                    objects.insert_or_assign(node.id,
                                             doc::Object{node.id, OUTLINE_GROUP_JCID, props});
                    continue;
                }
                if (node.own != 0) {
                    props.push_back(doc::u8(store::property::OUTLINE_ELEMENT_CHILD_LEVEL, node.own));
                }
                const ExGuid t = text_id(node.id);
                props.push_back(doc::refs(CONTENTS, {t}));
                props.push_back(stamp);
                objects.insert_or_assign(node.id, doc::Object{node.id, PARAGRAPH_NODE, props});
                objects.insert_or_assign(
                    t, doc::Object{t, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "text"), stamp}});
            }
            return ids;
        };
        set_prop(objects, OUTLINE, doc::refs(CHILDREN, add(add, tree)));
        set_prop(objects, OUTLINE, doc::u8(store::property::OUTLINE_ELEMENT_CHILD_LEVEL, 1));
        set_prop(objects, OUTLINE_B, doc::refs(CHILDREN, {}));
    });
}

Node paragraph(std::size_t n, std::vector<Node> children = {}, std::uint8_t own = 0) {
    return Node{PS[n], 0, std::move(children), own};
}
Node group(std::size_t n, std::uint8_t level, std::vector<Node> children) {
    return Node{GROUPS[n], level, std::move(children), 0};
}

// A join onto a neighbour at another level than the right paragraph's, where the neighbour is no
// parent of it: both halves agree on the levels and parents the joined page has.
TEST(OpApplySplitJoin, JoinsOntoNeighboursAtOtherLevelsAgreeWithThePageModel) {
    const auto join = [](std::size_t l, std::size_t r) {
        return std::vector<PageOp::Value>{PageOp::Join{text_id(PS[l]), text_id(PS[r])}};
    };
    const struct {
        const char* name;
        std::vector<Node> tree;
        std::vector<PageOp::Value> ops;
        std::optional<OpError> refusal;
    } cases[] = {
        // P1 1, P2 2 under P1, P3 3 alone.
        {"a grouped paragraph onto a shallower child of another",
         {paragraph(0, {group(0, 1, {paragraph(1)})}), group(1, 2, {paragraph(2)})},
         join(1, 2),
         {}},
        // The same, P3 holding P4 at 4.
        {"a grouped paragraph with a child onto a shallower child of another",
         {paragraph(0, {group(0, 1, {paragraph(1)})}),
          group(1, 2, {paragraph(2, {group(2, 1, {paragraph(3)})})})},
         join(1, 2),
         {}},
        // P1 1, P2 3 holding P3 at 4.
        {"a deeper paragraph with a child onto a shallower one",
         {paragraph(0), paragraph(1, {group(0, 1, {paragraph(2)})}, 2)},
         join(0, 1),
         {}},
        // P1 1 holding P2 at 2, P3 3 holding P4 at 4.
        {"a deeper paragraph with a child onto the child of a shallower one",
         {paragraph(0, {group(0, 1, {paragraph(1)})}),
          paragraph(2, {group(1, 1, {paragraph(3)})}, 2)},
         join(1, 2),
         {}},
        // P1 3 alone, P2 1 holding P3 at 2.
        {"a paragraph with a child onto a deeper one",
         {group(0, 2, {paragraph(0)}), paragraph(1, {group(1, 1, {paragraph(2)})})},
         join(0, 1),
         {}},
        // P1 1 holding P2 at 2, then P3 1 holding P4 at 3.
        {"a paragraph with a deeper child onto a child",
         {paragraph(0, {group(0, 1, {paragraph(1)})}),
          paragraph(2, {group(1, 2, {paragraph(3)})})},
         join(1, 2),
         {}},
        // P1 1, then P2 3 in a group at the outline's top holding P3 at 4.
        {"a grouped top paragraph with a child onto a shallower one",
         {paragraph(0), group(0, 2, {paragraph(1, {group(1, 1, {paragraph(2)})})})},
         join(0, 1),
         {}},
        // P1 2 and P2 4, each in a group at the outline's top, P2 holding P3 at 5.
        {"a grouped paragraph with a child onto a shallower grouped one",
         {group(0, 1, {paragraph(0)}), group(1, 3, {paragraph(1, {group(2, 1, {paragraph(2)})})})},
         join(0, 1),
         {}},
        // P1 1 holding P2 at 2 and, in a deeper group, P3 at 4 holding P4 at 5.
        {"a paragraph two deeper with a child onto a child of their parent",
         {paragraph(0, {group(0, 1, {paragraph(1)}),
                        group(1, 3, {paragraph(2, {group(2, 1, {paragraph(3)})})})})},
         join(1, 2),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_modelled(levelled(c.tree), c.ops, c.refusal);
    }
}

}  // namespace
}  // namespace onestore::op::apply
