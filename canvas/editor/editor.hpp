#pragma once

// The editing model of one page. Built from a stored page on a loader thread and then owned by
// the UI thread alone: the page's editable text as one text outline per outline, everything
// else as the content list, the focus, and the page operations its edits produced and the
// window has not taken yet. `page` turns it back into a stored page; page scenes read it
// through the scene's view of an editor (canvas/gpu/page).
//
// Invariants:
//  1. No identity repeats on the page: outlines, the date, every content item with an identity
//     of its own, every paragraph of every outline.
//  2. A `Detached` outline is never in `outlines`.
//  3. Every paragraph of every outline passed the document's validation.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/date/page_date.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/change.hpp"
#include "canvas/editor/equation.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/editor/format.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/editor/history.hpp"
#include "canvas/editor/link.hpp"
#include "canvas/editor/page.hpp"
#include "canvas/editor/table.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/editor/widen.hpp"
#include "canvas/layout/engine.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor {

using onestore::page::ExGuid;

// The outline that editing commands address.
struct Focus {
    // The listed outline at `index`.
    struct Index {
        std::size_t index = 0;
    };
    // A working copy of the listed outline at `index`, carrying paragraphs added below its
    // text; the listed outline keeps the last recorded state.
    struct Provisional {
        std::size_t index = 0;
        TextOutline outline;
    };
    // An outline not on the page; it takes list position `index` once it holds content.
    struct Detached {
        std::size_t index = 0;
        TextOutline outline;
    };
    std::variant<Index, Provisional, Detached> value;
};

// Where a caret event happened, for the typing burst, the automatic format and the pending
// format, each dropped once the caret, outline or history moves on.
struct CaretMark {
    document::TextPosition caret;
    ExGuid outline;
    std::size_t history = 0;
};
struct PendingFormat {
    document::TextPosition caret;
    ExGuid outline;
    onestore::document::Format format;
};

// Ink drawings being dragged, for the view's preview: which, and by how much.
struct InkDrag {
    std::vector<ExGuid> inks;
    std::array<float, 2> offset{0, 0};
};
// An audio recording in progress, which typed notes are time-stamped against; none started while
// `start` is empty.
struct Recording {
    std::optional<std::chrono::system_clock::time_point> start;
    std::optional<std::chrono::system_clock::time_point> end;
    std::optional<ExGuid> file;
};

// The stored page the editor was built or last refreshed from, and the operations handed out
// since.
struct Base {
    onestore::page::Page page;
    std::vector<onestore::op::PageOp> ops;
};

// The operations made and not taken yet, or the first lowering failure, sticky until taken.
using Ops = std::variant<std::vector<onestore::op::PageOp>, onestore::op::OpError>;

// An outline's frame on the page: left, top, width, height.
std::array<float, 4> outline_frame(const TextOutline& outline);

// Where position `at` of `previous` stands in `now` after its text changed: before the changed
// span it stays, after it keeps its distance from the end, inside it goes to the span's end; a
// paragraph gone gives the start of the leaf with the same index (or the last).
document::TextPosition follow(const document::TextDocument& previous, const TextOutline& now,
                              document::TextPosition at);

class CanvasEditor {
  public:
    // Page state.
    std::vector<TextOutline> outlines;
    std::vector<page::Content> content;
    std::vector<page::TitleArea> title_areas;
    std::optional<date::PageDate> date;
    onestore::page::Definitions definitions;
    // By outline: a paragraph shown but not stored, and whether it has been stored since.
    std::map<ExGuid, std::pair<onestore::page::PageParagraph, bool>> provisional;
    std::string title;
    std::optional<onestore::page::Guid> identity;
    std::optional<std::uint64_t> created;
    onestore::page::Point margin_origin{0, 0};
    bool rtl = false;
    std::optional<std::uint32_t> color;
    std::optional<onestore::page::RuleLines> rule_lines;
    // The outlines shown read-only, and why, in page order.
    std::vector<page::ReadOnlyOutline> read_only;

    // Editing state.
    Focus focus{Focus::Index{0}};
    std::optional<Composition> composition;
    std::optional<CaretMark> burst;
    std::optional<PendingFormat> pending_format;
    std::optional<CaretMark> autoformat;
    std::optional<float> goal_x;
    // The select-all marker.
    std::optional<Whole> whole;
    // Set by the view's ink drags and the recorder; the editor only carries them.
    std::optional<InkDrag> ink_drag;
    Recording recording;
    // The font of new text; the view's, not the page's.
    format::DefaultFont default_font;
    std::map<std::string, onestore::page::Definition> styles;
    std::optional<std::map<std::string, onestore::page::Definition>> theme_styles;

    // Table cells' content widths, measured again only when a cell changes.
    table::CellWidths cell_widths;

    // Undo and redo, newest last.
    std::vector<History> history;
    std::vector<History> redo;

    // Output.
    Ops ops = std::vector<onestore::op::PageOp>{};
    std::optional<Base> base;

    // A single outline of `document`, `width` wide, with no stored page behind it.
    [[nodiscard]] static std::expected<CanvasEditor, EditorError> create(
        layout::TextEngine& engine, document::TextDocument document, float width);
    // The editor of a stored page.
    [[nodiscard]] static std::expected<CanvasEditor, EditorError> from_page(
        onestore::page::Page page, layout::TextEngine& engine);
    [[nodiscard]] static std::expected<CanvasEditor, EditorError> from_text_outlines(
        std::vector<TextOutline> outlines, onestore::page::Definitions definitions,
        std::optional<date::PageDate> date);

    // The stored form of the page as the editor holds it.
    [[nodiscard]] std::expected<onestore::page::Page, EditorError> page() const;

    // Follows `after`, a newer stored form of the page (another copy's change taken in): built
    // again from it (or `built`, made from it elsewhere), keeping what the change did not touch:
    // unchanged outlines, the focus and selection, untouched undo and redo entries, the typing
    // burst and the queued operations. False when `after` is what the editor already stands for.
    [[nodiscard]] std::expected<bool, EditorError> refresh(
        onestore::page::Page after, layout::TextEngine& engine,
        std::optional<CanvasEditor> built = std::nullopt);

    // Where body text starts under the title: the second line of the rule grid below it.
    std::optional<std::array<float, 2>> body_start() const;
    // The bottom of the title area when the title outline `title_id` ends at `bottom`.
    float header_bottom(const ExGuid& title_id, float bottom) const;
    // The moves that make room under the title when the active outline, the title, takes
    // `height`.
    [[nodiscard]] std::expected<std::vector<Placement>, EditorError> title_flow(float height) const;

    // The outline editing commands address.
    const TextOutline* active() const;
    // Every outline as shown: the working copy in place of its listed outline, a detached one
    // last.
    std::vector<const TextOutline*> shown() const;

    // Selection and focus. The active outline exists by invariant.
    const TextOutline& active_outline() const;
    TextOutline& active_outline_mut();
    Selection selection() const { return active_outline().selection; }
    [[nodiscard]] std::expected<void, EditError> select(const Selection& selection);
    [[nodiscard]] std::expected<void, EditError> select_at(float x, float y);
    [[nodiscard]] std::expected<Selection, EditError> selection_at(float x, float y,
                                                                   SelectionUnit unit) const;
    [[nodiscard]] std::expected<void, EditError> select_all();
    // The marker's kind while it still describes the state.
    std::optional<WholeKind> whole_kind() const;
    [[nodiscard]] std::expected<void, EditError> widen_selection();
    [[nodiscard]] std::expected<void, EditError> focus_outline(const ExGuid& id);

    // Recording. `commit` is the normal road of a text edit of the active outline: own list
    // definitions, apply, record.
    [[nodiscard]] std::expected<void, EditorError> commit(layout::TextEngine& engine,
                                                          document::DocumentEdit edit,
                                                          const Selection& selection);
    // Validates, lays out, splices and moves objects; records nothing. Given placements are used
    // as they are, else the title flow supplies them.
    [[nodiscard]] std::expected<TextChange, EditorError> apply(
        layout::TextEngine& engine, document::DocumentEdit edit, const Selection& selection,
        bool record_composition, std::optional<std::vector<Placement>> placements = std::nullopt);
    void record_change(TextChange change);
    // Puts `replacement` in place of the page's date line as one undoable step and queues its
    // operations; false (nothing changed) on a page without one.
    bool replace_date(date::PageDate replacement);
    // Folds the entries from `mark` on into one undo step; whether an entry stands for them.
    bool group(std::size_t mark, bool select_all);
    [[nodiscard]] std::expected<void, EditorError> own_lists(document::DocumentEdit& edit);
    // Takes the page's body away before a command replaces a select-all selection of the page.
    [[nodiscard]] std::expected<void, EditorError> remove_page(layout::TextEngine& engine,
                                                               bool leave_last);
    // A new outline of `paragraph` at (x, y), 468 wide, in the form adding it stores.
    [[nodiscard]] std::expected<TextOutline, EditorError> new_outline(
        layout::TextEngine& engine, onestore::page::PageParagraph paragraph, float x,
        float y) const;
    // Withdraws an open composition's provisional text; records nothing.
    [[nodiscard]] std::expected<void, EditorError> cancel_composition(layout::TextEngine& engine);

    // Undo. Both return how many stale entries they dropped (see `STALE_ENTRY`).
    [[nodiscard]] std::expected<History, HistoryFailure> apply_history(layout::TextEngine& engine,
                                                                       History entry);
    [[nodiscard]] std::expected<std::size_t, EditorError> undo(layout::TextEngine& engine);
    [[nodiscard]] std::expected<std::size_t, EditorError> redo_last(layout::TextEngine& engine);
    // Outlines whose stored provisional paragraph is again their only, empty paragraph.
    std::vector<ExGuid> unstore_provisional() const;

    // One keyboard step on the page: across outlines at their edges, a blank paragraph or a new
    // outline at the top or bottom.
    [[nodiscard]] std::expected<void, EditorError> move_selection_prepared(
        layout::TextEngine& engine, Movement movement, bool extend);

    // Links of the focused outline.
    std::optional<link::Link> link_at(std::uint64_t leaf, std::uint32_t offset) const;
    // A caret on a label's first character moves in front of the link's hidden code.
    void leave_link_code();
    [[nodiscard]] std::expected<std::optional<link::LinkTarget>, EditError> link_range() const;
    // Gives leaf `leaf` of the focused outline the rich text `text` as one recorded change, with
    // `selection` after it.
    [[nodiscard]] std::expected<void, EditorError> rewrite(layout::TextEngine& engine,
                                                           std::uint64_t leaf,
                                                           onestore::page::text::Paragraph text,
                                                           const Selection& selection);

    // The address typed just before UTF-16 `offset` of leaf `leaf` of the focused outline marked
    // as a bare link, one recorded change keeping the selection; nothing without an address, for
    // a missing leaf, or when the address is a link, a field code or an equation already.
    [[nodiscard]] std::expected<void, EditorError> link_typed_url(layout::TextEngine& engine,
                                                                  std::uint64_t leaf,
                                                                  std::uint32_t offset);

    // Caret placement. A new outline at a page point, not on the page until it holds content.
    [[nodiscard]] std::expected<void, EditorError> place_caret(layout::TextEngine& engine, float x,
                                                               float y);
    // Blank paragraphs shown under outline `id`'s text down to a point of its frame, in a
    // working copy; nothing outside the band just below the text.
    [[nodiscard]] std::expected<void, EditorError> select_below(layout::TextEngine& engine,
                                                                const ExGuid& id, float x, float y);
    // From the title to the body start: into the outline there, else a new one.
    [[nodiscard]] std::expected<void, EditorError> leave_title(layout::TextEngine& engine);
    // The same before an object is inserted; false when a new outline was started below the
    // lowest object instead of at the body start.
    [[nodiscard]] std::expected<bool, EditorError> leave_title_for_body(layout::TextEngine& engine);
    // A new blank paragraph continuing `model`: its style's format, its paragraph format, level.
    [[nodiscard]] static std::expected<onestore::page::PageParagraph, EditError> blank_paragraph(
        const onestore::page::Definitions& definitions, const onestore::page::PageParagraph& model);

    // The character format of a paragraph style; every field unset without one.
    [[nodiscard]] static std::expected<onestore::document::Format, EditError> style_format(
        const onestore::page::Definitions& definitions, const std::optional<ExGuid>& style);

    // Typing. `insert` types at the selection, a burst of keystrokes at one moving caret
    // undoing as one step; `insert_text` replaces the selection, one paragraph per line.
    [[nodiscard]] std::expected<void, EditorError> insert(layout::TextEngine& engine,
                                                          std::string_view text);
    [[nodiscard]] std::expected<void, EditorError> insert_text(layout::TextEngine& engine,
                                                               std::string_view text);
    // Shows an input method's provisional text; `start` and `end` (UTF-16 offsets into `text`)
    // become the selection. Nothing is recorded until `commit_text`.
    [[nodiscard]] std::expected<void, EditorError> compose(layout::TextEngine& engine,
                                                           std::string text, std::uint32_t start,
                                                           std::uint32_t end);
    [[nodiscard]] std::expected<void, EditorError> commit_text(layout::TextEngine& engine,
                                                               std::string text);
    // The open typing burst's outline and caret while it still holds.
    std::optional<std::pair<ExGuid, TextPosition>> typing() const;

    // Deletion: Backspace (`backward`) and Delete; a range; a range inside the typing burst;
    // from the caret to where a step would move it.
    [[nodiscard]] std::expected<void, EditorError> delete_(layout::TextEngine& engine,
                                                           bool backward);
    [[nodiscard]] std::expected<void, EditorError> delete_range(layout::TextEngine& engine,
                                                                TextPosition start,
                                                                TextPosition end);
    [[nodiscard]] std::expected<void, EditorError> typed(layout::TextEngine& engine,
                                                         TextPosition start, TextPosition end);
    [[nodiscard]] std::expected<void, EditorError> delete_to(layout::TextEngine& engine,
                                                             Movement movement);

    // Enter, Tab and Shift+Tab (whether anything changed), plain-text paste at a language, and
    // the selection replaced by paragraphs with the caret after them.
    // Tab and Enter as the keys: Tab makes a table of a paragraph, moves between cells and grows
    // the table; Enter grows it at its end, leaves it from an empty last row, else splits; Shift
    // outdents, moves back or breaks the line.
    [[nodiscard]] std::expected<void, EditorError> tab(layout::TextEngine& engine, bool shift);
    [[nodiscard]] std::expected<void, EditorError> enter(layout::TextEngine& engine, bool shift);
    // Fits the unlocked columns of the tables `edit` makes or edits; widths of tables around the
    // edited cell go into the edit's width map.
    [[nodiscard]] std::expected<void, EditorError> fit_columns(layout::TextEngine& engine,
                                                               document::DocumentEdit& edit);
    [[nodiscard]] std::expected<void, EditorError> split(layout::TextEngine& engine);
    [[nodiscard]] std::expected<bool, EditorError> indent(layout::TextEngine& engine,
                                                          bool outdent);
    [[nodiscard]] std::expected<void, EditorError> paste(layout::TextEngine& engine,
                                                         std::string_view text,
                                                         std::uint32_t language);
    [[nodiscard]] std::expected<void, EditorError> replace(
        layout::TextEngine& engine, std::vector<onestore::page::text::Paragraph> paragraphs);

    // Paragraph styles: an equal definition of the page, else added; the page's style of a name
    // (the style sheet's, or the default "p", brought onto the page when missing).
    [[nodiscard]] std::expected<ExGuid, EditError> define_style(
        onestore::page::Definition definition);
    [[nodiscard]] std::expected<std::optional<ExGuid>, EditError> style_named(
        std::string_view name);
    // The default paragraph style "p", built from the font of new text.
    static onestore::page::Definition normal_style(const format::DefaultFont& font);
    // The format text typed at (leaf, offset) of the focused outline takes.
    [[nodiscard]] std::expected<onestore::document::Format, EditError> typing_format(
        std::uint64_t leaf, std::uint32_t offset) const;

    // Note tags on the page's definitions.
    [[nodiscard]] std::expected<ExGuid, EditError> define_tag(
        onestore::page::Definition definition);
    void retag(onestore::document::VectorBox<onestore::document::Tag>& own,
               onestore::document::VectorBox<onestore::document::Tag>& content_tags,
               const onestore::document::Kind& kind, const format::TagRequest& request) const;

    // To-do check boxes: a mixed group ticks the rest, a ticked one clears.
    static void toggle_checks(const onestore::page::Definitions& definitions,
                              std::vector<onestore::document::Tag*> tags);
    // Toggles the check boxes of the text paragraphs of `paragraphs` named in `covered`.
    static void check(const onestore::page::Definitions& definitions,
                      std::span<onestore::page::PageParagraph> paragraphs,
                      const std::map<ExGuid, std::pair<std::size_t, std::size_t>>& covered);
    // A click on the check box of paragraph `paragraph` of outline `outline`.
    [[nodiscard]] std::expected<void, EditorError> click_check(layout::TextEngine& engine,
                                                               const ExGuid& outline,
                                                               const ExGuid& paragraph);
    // Enter on a to-do item: the new paragraph gets its boxes unticked; on an empty item the
    // boxes go.
    static void continue_checks(const onestore::page::Definitions& definitions,
                                const onestore::page::PageParagraph& source,
                                onestore::page::PageParagraph& made);
    static void end_checks(const onestore::page::Definitions& definitions,
                           onestore::page::PageParagraph& paragraph);

    // Formatting: one command over the selection, the caret (the format of text typed there) or
    // the whole page (one undo step); what the format painter picks up; what a selection of
    // `outline` has in common.
    [[nodiscard]] std::expected<void, EditorError> format(layout::TextEngine& engine,
                                                          format::Formatting command);
    [[nodiscard]] std::expected<onestore::document::Format, EditError> painted_format() const;
    [[nodiscard]] std::expected<format::FormatState, EditorError> format_state_of(
        const TextOutline& outline, const Selection& selection) const;

    // Ink. `draw` adds a drawing on top as one undo step; `erase` takes away every stroke within
    // `radius` of the segment from `from` to `to` (whole strokes; a drawing with a shape or
    // groups goes whole), one undo step with the erasing before it when `merge` is set; whether
    // anything went. `add_ink`, `remove_ink` and `set_strokes` change the page and queue the
    // operations, recording nothing.
    [[nodiscard]] std::expected<void, EditorError> draw(onestore::page::ink::Ink drawing);
    [[nodiscard]] std::expected<bool, EditorError> erase(onestore::page::ink::Point from,
                                                         onestore::page::ink::Point to,
                                                         float radius, bool merge);
    void add_ink(std::size_t index, onestore::page::ink::Ink drawing);
    // Where drawing `id` stands in the content list.
    std::optional<std::size_t> ink_index(const ExGuid& id) const;
    onestore::page::ink::Ink remove_ink(std::size_t index);
    // `remove_ink` but for the list's entry, which stays, emptied, for the caller to erase.
    onestore::page::ink::Ink take_ink(std::size_t index);
    History set_strokes(const ExGuid& id, std::vector<onestore::page::ink::InkStroke> strokes);
    // The drawings the lasso `polygon` holds more than half of, topmost first.
    std::vector<ExGuid> ink_within(std::span<const onestore::page::ink::Point> polygon) const;
    // Moves the drawings by `delta` as one undo step (none for (0, 0)); the drag preview goes.
    void move_ink(std::span<const ExGuid> ids, std::array<float, 2> delta);
    void push_ink_step(std::vector<History> steps);
    // min x, min y, max x, max y of the drawings' points, with the drag preview's offset.
    std::optional<std::array<float, 4>> ink_extent(std::span<const ExGuid> ids) const;

    // The equation around the earlier selection end, with its leaf.
    std::optional<std::pair<std::uint64_t, equation::Zone>> caret_zone() const;
    // Widens the selection so that it cuts no equation object.
    [[nodiscard]] std::expected<void, EditorError> take_objects();

  private:
    CanvasEditor() = default;

    // Replaces the page's body for a command over a select-all of the page, as one undo step.
    using Again = std::function<std::expected<void, EditorError>()>;
    [[nodiscard]] std::expected<void, EditorError> over_page(layout::TextEngine& engine,
                                                             const Again& again);
    // Deletes a selection that crosses a table, then runs `again`, both one undo step; none
    // when the selection crosses none.
    [[nodiscard]] std::optional<std::expected<void, EditorError>> across_table(
        layout::TextEngine& engine, const Again& again);

    // The list, tag, to-do and style commands on the copied node range [first, end) of the
    // container; a list begun under a plain paragraph may widen the range.
    [[nodiscard]] std::expected<void, EditorError> paragraph_format(
        const format::Formatting& command, const format::Selected& range,
        const document::TextDocument::Container& container, std::size_t& first, std::size_t& end,
        std::vector<onestore::page::PageParagraph>& copies);
    [[nodiscard]] std::expected<void, EditorError> format_page(layout::TextEngine& engine,
                                                               const format::Formatting& command);

    // The position of a listed or held outline, the date or a positioned content item.
    std::vector<onestore::document::Layout*> positions_of(const ExGuid& id);
    [[nodiscard]] std::expected<History, HistoryFailure> apply_group(layout::TextEngine& engine,
                                                                     History::Group group);
    [[nodiscard]] std::expected<TextOutline, EditorError> restored(
        layout::TextEngine& engine, const onestore::page::Outline& before,
        const Selection& selection);
    // Takes the composition out and records it.
    void record_composition();

    std::optional<std::pair<onestore::page::PageParagraph, bool>> provisional_entry(
        const ExGuid& id) const;

    // Entries the last undo or redo dropped as stale.
    std::size_t stale_skipped = 0;
};

}  // namespace canvas::editor
