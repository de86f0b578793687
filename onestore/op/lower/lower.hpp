#pragma once

// Page differencing: the page operations that turn one page model into another. Every operation
// is applied to a working copy of the before page as it is produced, so the result is a list
// known to apply, or the first refusal and no operations.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/op/error/error.hpp"
#include "onestore/op/lower/view.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"

namespace onestore::op::lower {

// What splits and joins hand to later stages: every container's and paragraph's child
// paragraphs as the working page now orders them, and the paragraphs joins removed.
struct SplitJoin {
    std::map<ExGuid, std::vector<ExGuid>> working_children;
    std::set<ExGuid> joined;
};

// The state of one differencing run.
struct Lowering {
    // The before page with every operation emitted so far applied.
    page::Page working_page;
    std::vector<PageOp> ops;
    // Identities the run itself gave to objects it created.
    std::set<ExGuid> created;
    // New outlines added without the stored paragraphs they hold, which the paragraph stage
    // moves in.
    std::set<ExGuid> filled_later = {};
    // Stored paragraphs joined onto new ones by the paragraph stage.
    std::set<ExGuid> joined_later = {};
    // Joins whose text was typed into afterwards are sent too: the second pass, after the first
    // was refused.
    bool typed_after_joins = false;
    // Whether the first pass passed such a join over.
    bool typed_after_join_seen = false;

    // The index of the working page, kept until the next operation changes the page; stages
    // that emit nothing between them share one.
    std::optional<View> cached_view = std::nullopt;
    // Until the first operation the working page equals the before page, whose view serves.
    const View* before_index = nullptr;
    [[nodiscard]] std::expected<const View*, OpError> working_view(bool partial);

    // Applies `op` to the working page and keeps it; a refusal of the page model comes back as
    // `Unsupported` with its sentence and the operation is dropped.
    [[nodiscard]] std::expected<void, OpError> emit(PageOp op);
    // Emits `batch` in order, up to the first refusal.
    [[nodiscard]] std::expected<void, OpError> emit_all(std::vector<PageOp> batch);

    // Stages, in the order `run` takes them.
    // Paragraphs cut in two or merged with their neighbour; runs first.
    [[nodiscard]] std::expected<SplitJoin, OpError> split_and_join(const View& before_view,
                                                                   const View& after_view);
    // The styles around a join: the left paragraph as stored and the style it has after, the right
    // paragraph as stored, and the after page's definitions (none for a lone outline's).
    struct JoinStyles {
        const page::PageParagraph& left_before;
        std::optional<ExGuid> left_after;
        const page::PageParagraph& right_before;
        const page::Definitions* definitions;
    };
    // The operations that give the stored `left` text its style and the formatting its part of
    // `joined` has, and the right paragraph a style, when joining `right` onto it then gives
    // `joined` exactly; none otherwise.
    [[nodiscard]] std::expected<std::optional<std::vector<PageOp>>, OpError> formatted_before_join(
        const page::TextObject& left, const page::TextObject& right, const page::TextObject& joined,
        const JoinStyles& styles);
    // Objects standing on the page: changes of shared pictures, files and drawings, then the
    // page order, with outlines moved and new objects added.
    [[nodiscard]] std::expected<void, OpError> place_page(const View& before_view,
                                                          const View& after_view);
    // Paragraphs: every container's children put in the after order (moved or inserted), then
    // the shape of stored tables and the content of paragraph pictures, files and drawings.
    [[nodiscard]] std::expected<void, OpError> place(
        const View& before_view, const View& after_view,
        const std::map<ExGuid, std::vector<ExGuid>>& working_children);
    // One `Insert` of the new children `pending` (collected last first) of `container` before
    // `anchor`, each with its new descendants; empties `pending`.
    [[nodiscard]] std::expected<void, OpError> insert(
        const ExGuid& container, const std::optional<ExGuid>& anchor, std::vector<ExGuid>& pending,
        const View& before_view, const View& after_view, std::set<ExGuid>& inserted);
    // A new paragraph that holds the text object of a stored paragraph the after page no longer
    // holds: given an empty text of a new identity here, and what the join onto it needs.
    struct Rejoin {
        ExGuid paragraph;
        ExGuid text;
        ExGuid right;
        ExGuid right_text;
        page::text::Paragraph stored;
    };
    [[nodiscard]] std::expected<std::optional<Rejoin>, OpError> emptied_for_join(
        page::PageParagraph& paragraph, const View& before_view, const View& after_view);
    // Brings every table both pages hold to its after shape.
    [[nodiscard]] std::expected<void, OpError> tables(const View& before_view,
                                                      const View& after_view);
    // One `Rows` edit of `table` with the new rows `batch` (collected last first) before
    // `anchor`; empties `batch`.
    [[nodiscard]] std::expected<void, OpError> rows(const ExGuid& table,
                                                    const std::optional<ExGuid>& anchor,
                                                    std::vector<page::TableRow>& batch);
    // Deletes what the after page no longer holds; `joined` were removed by joins already.
    [[nodiscard]] std::expected<void, OpError> deletion(const View& before_view,
                                                        const View& after_view,
                                                        const std::set<ExGuid>& joined);
    [[nodiscard]] std::expected<void, OpError> levels(const View& after_view);
    [[nodiscard]] std::expected<void, OpError> equations(const View& after_view);
    // Page colour, rule lines, the page date and the title's date fields.
    [[nodiscard]] std::expected<void, OpError> date(const page::Page& before,
                                                    const page::Page& after);
    [[nodiscard]] std::expected<void, OpError> text(const View& after_view);
    // Paragraph attributes; `definitions` are the after page's, which travel with operations.
    [[nodiscard]] std::expected<void, OpError> styles(const page::Definitions& definitions,
                                                      const View& after_view);
    [[nodiscard]] std::expected<void, OpError> lists(const page::Definitions& definitions,
                                                     const View& after_view);
    [[nodiscard]] std::expected<void, OpError> tags(const page::Definitions& definitions,
                                                    const View& after_view);
    [[nodiscard]] std::expected<void, OpError> media(const View& after_view);
    [[nodiscard]] std::expected<void, OpError> paragraph_formatting(const View& after_view);
    [[nodiscard]] std::expected<void, OpError> formatting(const View& before_view,
                                                          const View& after_view);
    // Collapsed paragraphs, and the position and width of outlines both pages hold.
    [[nodiscard]] std::expected<void, OpError> layout(const View& before_view,
                                                      const View& after_view);

    // At most one `Outline` moving the drawing, then at most one `Strokes`: ink keeps its size,
    // groups and stored strokes; strokes are erased, or drawn after the stored ones.
    [[nodiscard]] std::expected<void, OpError> strokes(const page::ink::Ink& stored,
                                                       const page::ink::Ink& after);
    // At most one `Tags` operation giving `target` the tags `wanted` in place of `current`, with
    // the definitions of `definitions` that the wanted tags name.
    [[nodiscard]] std::expected<void, OpError> set_tags(const ExGuid& target,
                                                        std::span<const document::Tag> wanted,
                                                        std::span<const document::Tag> current,
                                                        const page::Definitions& definitions);

    // Whether any object of `objects`, or anything a page object holds, has the identity `id`.
    static bool holds(const std::vector<page::PageObject>& objects, const ExGuid& id);

    // Validates the edit, then compares the pages stage by stage from a fresh run on `before`;
    // `before_view` and `after_view` index `before` and `after`.
    [[nodiscard]] static std::expected<std::vector<PageOp>, OpError> run(const page::Page& before,
                                                                         const page::Page& after,
                                                                         const View& before_view,
                                                                         const View& after_view);
};

// A paragraph as it is inserted: without the lists, note tags, recording link, style and
// collapsed state that later operations give it, and with bare paragraphs in its table cells.
page::PageParagraph bare(const page::PageParagraph& paragraph);
// Copies of `cells` whose paragraphs are bare.
std::vector<page::TableCell> bare_cells(std::span<const page::TableCell> cells);
// Appends to `out`, in pre-order, every paragraph of `list` and, inside each table, each cell
// followed by what its paragraphs hold.
void collect_containers(std::span<const page::PageParagraph> list, std::vector<ExGuid>& out);

// The characters that turn one text into another: from UTF-16 offset `start`, `removed` units of
// the first give way to `with`. Prefix and suffix are the longest common runs of whole
// characters that do not overlap in either text.
struct TextChange {
    std::uint64_t start = 0;
    std::uint64_t removed = 0;
    std::string with;
    friend bool operator==(const TextChange&, const TextChange&) = default;
};
// None when the texts are equal.
std::optional<TextChange> text_change(std::string_view before, std::string_view after);

// Refuses what page operations cannot express; the first broken rule decides the sentence.
[[nodiscard]] std::expected<void, OpError> validate(const page::Page& before,
                                                    const page::Page& after,
                                                    const View& before_view,
                                                    const View& after_view);

// The operations turning the whole page `before` into `after`. The paragraphs both pages hold
// alike at the start and end of each outline are left out of the comparison when that cannot
// change the result, which a check of the operations on the whole page confirms.
[[nodiscard]] std::expected<std::vector<PageOp>, OpError> lower_page(const page::Page& before,
                                                                     const page::Page& after);
// The same with every paragraph of both pages compared: what `lower_page` must agree with.
[[nodiscard]] std::expected<std::vector<PageOp>, OpError> lower_whole_page(const page::Page& before,
                                                                           const page::Page& after);

// The operations of a change inside the outline `outline`, from its paragraphs `before` to
// `after`; the paragraphs may name parents outside the lists.
[[nodiscard]] std::expected<std::vector<PageOp>, OpError> lower(
    const ExGuid& outline, const page::Definitions& definitions,
    std::span<const page::PageParagraph> before, std::span<const page::PageParagraph> after);

}  // namespace onestore::op::lower
