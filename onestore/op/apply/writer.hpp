#pragma once

// Writes one page operation into the live revision of one page of an open section: the checks of
// the operation as a whole, then the change computation, applied and stamped with the author in
// one frame. Store-level refusals travel as `OpError::Failed` until `apply` (apply.hpp) maps
// them; no writer here makes a real `Failed` itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/insertion/insertion.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tree/tree_edit.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::op::apply {

using revisions::ExGuid;
using Changes = edit::ChangeSet;
using Result = std::expected<void, OpError>;

inline constexpr std::uint32_t PARAGRAPH_JCID = store::object_kind::OUTLINE_ELEMENT;
inline constexpr std::uint32_t OUTLINE_GROUP_JCID = store::object_kind::OUTLINE_GROUP;
inline constexpr std::uint32_t IMAGE_NODE_JCID = store::object_kind::IMAGE;
inline constexpr std::uint32_t FILE_NODE_JCID = store::object_kind::EMBEDDED_FILE;

// A store-level refusal in the form the writers pass on.
[[nodiscard]] inline std::unexpected<OpError> store_refusal(const store::Error& error) {
    return std::unexpected(OpError::failed(error));
}
[[nodiscard]] inline std::unexpected<OpError> store_refusal(store::Kind kind) {
    return std::unexpected(OpError::failed(store::Error{kind, 0}));
}

// (paragraph, depth in its container), in document order.
using Depths = std::vector<std::pair<ExGuid, std::uint32_t>>;

// The depth of every paragraph under `container`, outline groups walked through, each level
// counted from `start`.
Depths stored_depths(const active::ActivePage& view, const ExGuid& container, std::uint32_t start);

// A rule-line colour as the page stores it: red and blue change places, the top byte is 0xFF.
std::uint32_t stored_rule_color(std::uint32_t color);

// A copy of the stored object `id` to edit: one without plain properties is refused.
[[nodiscard]] std::expected<write::PropertyObject, OpError> editable_copy(
    const active::ActivePage& view, const ExGuid& id);

// The changes that put each paragraph of `extra` that many levels deeper through its own child
// level (its children move with it): where an outline group cannot or did not hold it.
[[nodiscard]] std::expected<Changes, OpError> deepened(const active::ActivePage& view,
                                                       const Depths& extra);

// A new identity for an object no operation names: a version-4 GUID, number 1.
[[nodiscard]] std::expected<ExGuid, OpError> fresh(
    const write::RandomSource& random = write::system_random());

// A new outline made around a new paragraph: its identity and its place on the page in points.
struct NewOutline {
    ExGuid id;
    float x = 0;
    float y = 0;
};

// The kind each identity of new paragraphs declares, for the ones a deleted object of that kind
// may come back under (`Writer::free`): paragraphs, their texts, pictures and files, tables, rows
// and cells.
std::map<ExGuid, std::uint32_t> declared_kinds(std::span<const page::PageParagraph> paragraphs);
inline std::optional<std::uint32_t> kind_of(const std::map<ExGuid, std::uint32_t>& kinds,
                                            const ExGuid& id) {
    const auto found = kinds.find(id);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
}

// Whether a new paragraph carries nothing that has an operation of its own: styles, lists, tags,
// collapse state, recording links, date fields.
[[nodiscard]] std::expected<void, OpError> bare(const page::PageParagraph& paragraph);
// What changing a text's paragraph style clears first: the style's values where they stand again
// on the text's runs (a UTF-16 range, (0, 0) for an empty text) and on the text itself.
struct RunClear {
    ExGuid text;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<TextProperty> clear;
    friend bool operator==(const RunClear&, const RunClear&) = default;
};
struct ParagraphRemoval {
    ExGuid text;
    std::vector<std::uint32_t> ids;
    friend bool operator==(const ParagraphRemoval&, const ParagraphRemoval&) = default;
};
struct RestylePlan {
    std::vector<RunClear> runs;
    std::vector<ParagraphRemoval> removals;
    friend bool operator==(const RestylePlan&, const RestylePlan&) = default;
};

// The copies of the style `style`'s values on the texts that name it as their paragraph style
// (only `text` when given), boilerplate and texts with run data objects left alone.
[[nodiscard]] std::expected<RestylePlan, store::Error> restyle_plan(
    const active::ActivePage& view, const ExGuid& style, const std::optional<ExGuid>& text);

// The stored values of a paragraph style definition, in the order they are written.
[[nodiscard]] std::expected<create::PropertyList, store::Error> style_object_values(
    const page::Definition& definition);

// The text pointed at the style `style`, and the style object made from `definition` when the
// page does not hold it yet.
[[nodiscard]] std::expected<Changes, store::Error> style_changes(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& text, const ExGuid& style,
    const page::Definition& definition);

// The rich-text object `text` rewritten to hold `math`: its text, run ends, one new style object
// per distinct run format and the runs' equation data. Each object character of `math` is a run
// of its own holding the data of its handwritten word in `inks`, one per character in order.
// Nothing is checked against the page.
[[nodiscard]] std::expected<Changes, store::Error> equation_changes(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& text,
    const page::text::Paragraph& math, const write::RandomSource& random = write::system_random(),
    std::span<const page::InlineInk> inks = {});

struct Writer {
    section::Section& section;
    std::string_view author;
    ExGuid space;
    // The source of new identities and stamps; tests hand in one that fails on purpose.
    const write::RandomSource& random = write::system_random();

    using Computation = std::function<std::expected<Changes, OpError>(const active::ActivePage&)>;

    [[nodiscard]] Result apply(const PageOp& op);

    // The frame: live state, the changes computed on it, applied, and the changed paragraph
    // nodes stamped with the author when the revision changed. Nothing reaches the section
    // before the changes are applied.
    [[nodiscard]] Result write(const Computation& compute);

    // The object must be in the live revision with a parsed element.
    [[nodiscard]] Result target(const ExGuid& id);
    // The rich-text object that is the paragraph's one content.
    [[nodiscard]] std::expected<ExGuid, OpError> text_of(const ExGuid& paragraph);
    // The identity may name a new object of `jcid`: one the revision never held, or one it holds
    // only as an object of that kind no longer on the page (a deleted paragraph brought back),
    // whose new declaration replaces the old. Without a kind only the first.
    [[nodiscard]] Result free(const ExGuid& id, std::optional<std::uint32_t> jcid = std::nullopt);

    // Levels: the one object that lists `id`; the nearest ancestor that is no outline group; the
    // absolute level of a paragraph (0 for anything else).
    [[nodiscard]] std::expected<ExGuid, OpError> parent(const ExGuid& id);
    [[nodiscard]] std::expected<ExGuid, OpError> container(const ExGuid& id);
    [[nodiscard]] std::expected<std::uint32_t, OpError> level(const ExGuid& id);
    // Whether the paragraph lies in a table cell, through the paragraphs holding it.
    [[nodiscard]] std::expected<bool, OpError> in_cell(const ExGuid& paragraph);
    // Rebuilds the container's outline groups so that each named paragraph lies at its wanted
    // depth; writes nothing when every depth already is as wanted. New groups draw their
    // identities from `random`.
    [[nodiscard]] Result regroup(const ExGuid& container,
                                 std::span<const std::pair<ExGuid, std::uint32_t>> wanted);

    // One new paragraph under `parent` at `place`, or as the first paragraph of `outline` placed
    // on the page; its objects are applied before its content is formatted.
    [[nodiscard]] Result paragraph(const ExGuid& parent, const insertion::InsertionAnchor& place,
                                   const page::PageParagraph& wanted,
                                   const std::optional<NewOutline>& outline = std::nullopt);
    // New paragraphs into `container` before `before`, nested by their parents and levels.
    [[nodiscard]] Result insert(const ExGuid& container, const std::optional<ExGuid>& before,
                                std::span<const page::PageParagraph> paragraphs);
    // A table edit (table.cpp); the paragraphs of a cell a table edit brings; a table new in the
    // paragraph `paragraph`, which then holds it in place of its text.
    [[nodiscard]] Result table(const PageOp::Table& op);
    [[nodiscard]] Result cell(const page::TableCell& cell);
    [[nodiscard]] Result new_table(const ExGuid& paragraph, const page::Table& table);
    // The text object `text` of the page made to hold the equation `math` (equation.cpp), or a
    // text with the handwritten words `inks` in it.
    [[nodiscard]] Result equation(const ExGuid& text, const page::text::Paragraph& math,
                                  std::span<const page::InlineInk> inks = {});
    // A Text edit of a text holding handwritten words, written whole with the words it leaves as
    // the page model has it; nothing when the text holds none, or other run data.
    [[nodiscard]] std::optional<Result> over_handwriting(const PageOp::Text& op);
    // Each clear applied as its own change; the first refusal stops the list.
    [[nodiscard]] Result clear_runs(std::span<const RunClear> clears);
    // A new picture or attached file held by the paragraph `target`, or placed last on the page
    // without one; its payloads are stored beside the section with it (picture.cpp,
    // attachment.cpp).
    [[nodiscard]] Result picture(const page::Image& image, const std::optional<ExGuid>& target);
    // A new drawing held by the paragraph `target`, or placed last on the page without one, then
    // moved to its position (ink.cpp).
    [[nodiscard]] Result ink(const page::ink::Ink& ink, const std::optional<ExGuid>& target);
    [[nodiscard]] Result attachment(const page::Attachment& file,
                                    const std::optional<ExGuid>& target);

  private:
    [[nodiscard]] std::expected<const active::ActivePage*, OpError> live();
    // Payloads added with the changes that name them: (payload GUID, bytes).
    using Files = std::vector<std::pair<revisions::Guid, std::vector<std::uint8_t>>>;
    // Applies changes computed outside `write`.
    [[nodiscard]] Result commit(Changes changes, Files files = {});
    // Changes the page node's own properties: `none` when the manifest lists other than one.
    [[nodiscard]] Result page_property(
        store::Kind none,
        const std::function<std::expected<void, store::Error>(write::PropertyObject&)>& change);
    [[nodiscard]] Result color(const std::optional<std::uint32_t>& value);
    [[nodiscard]] Result rule_lines(const std::optional<page::RuleLines>& value);
    [[nodiscard]] Result paragraph(const PageOp::Paragraph& op);
    [[nodiscard]] Result link(const PageOp::Link& op);
    [[nodiscard]] Result set_level(const PageOp::Level& op);
    // Sets the paragraph's own indent, its child level, to `indent` (1 to 31).
    [[nodiscard]] Result set_indent(const ExGuid& paragraph, std::uint32_t indent);
    // Where `anchor` lies: the object that lists it (outline groups walked through) and the
    // holder it lies in directly, which is `holder` or, for an anchor nested deeper in `holder`,
    // the paragraph `within` names when that is the anchor's own parent paragraph.
    struct Anchored {
        ExGuid holder;
        ExGuid lister;
    };
    [[nodiscard]] std::expected<Anchored, OpError> anchored(
        const ExGuid& holder, const ExGuid& anchor,
        const std::optional<ExGuid>& within = std::nullopt);
    // A tree edit of `object` written in one frame.
    [[nodiscard]] Result tree_edit(const ExGuid& object, const tree::TreeTarget& where);
    // The title the page node lists among its objects, the first of them; none when titles are
    // listed apart.
    [[nodiscard]] static std::optional<ExGuid> listed_title(const active::ActivePage& view);
    // Into `into` before `before`, the moved paragraph regrouped to keep its level; without
    // `into`, within the page node's own list, at its end in front of a title it lists.
    [[nodiscard]] Result move_to(const ExGuid& object, const std::optional<ExGuid>& into,
                                 const std::optional<ExGuid>& before);
    [[nodiscard]] Result split(const PageOp::Split& op);
    [[nodiscard]] Result join(const PageOp::Join& op);
    // A join the store's own would hang otherwise than the page model does: the left and right
    // paragraphs, the page model's anchor for the right one's children, those children with the
    // levels their own indents take on once out of the right one, and, when the anchor lies
    // deeper than the right one, the run of paragraphs brought to the level `to` of the first
    // child.
    struct Rehang {
        ExGuid left;
        ExGuid right;
        ExGuid anchor;
        Depths children;
        std::vector<ExGuid> run;
        std::uint32_t to = 0;
    };
    [[nodiscard]] std::expected<std::optional<Rehang>, OpError> rehang_plan(const ExGuid& left,
                                                                          const ExGuid& right);
    // The paragraph a paragraph lies under, outline groups walked through; its level as the page
    // reads it, its own indent counted.
    [[nodiscard]] std::expected<std::optional<ExGuid>, OpError> paragraph_parent(const ExGuid& id);
    [[nodiscard]] std::expected<std::uint32_t, OpError> shown_level(const ExGuid& paragraph);
    [[nodiscard]] Result style(const PageOp::Style& op);
    [[nodiscard]] Result unstyle(const PageOp::Unstyle& op);
    [[nodiscard]] Result restyle(const PageOp::Restyle& op);
    // List entries, note tags and recording links (marks.cpp); the page date and the title's
    // date fields (dates.cpp).
    [[nodiscard]] Result list(const PageOp::List& op);
    [[nodiscard]] Result tags(const PageOp::Tags& op);
    [[nodiscard]] Result media(const PageOp::Media& op);
    [[nodiscard]] Result date(const PageOp::Date& op);
    [[nodiscard]] Result cell_edit(const TableEdit::Cell& edit);
    // A new page object (add.cpp).
    [[nodiscard]] Result add(const PageOp::Add& op);
    [[nodiscard]] Result add_outline(const page::Outline& outline);
    [[nodiscard]] Result picture(const PageOp::Picture& op);
    [[nodiscard]] Result attachment(const PageOp::Attachment& op);
    [[nodiscard]] Result strokes(const PageOp::Strokes& op);
};

// The changes that give the text object `text` the stored paragraph properties `values`, with
// the layout alignment kept in step with the paragraph alignment.
[[nodiscard]] std::expected<Changes, store::Error> paragraph_format_changes(
    const active::ActivePage& view, const ExGuid& text,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& values);

}  // namespace onestore::op::apply
