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

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/date/page_date.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/editor/page.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/layout/engine.hpp"
#include "onestore/op/error.hpp"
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

// A position for one page object; an absent coordinate is stored absent (it counts as 0).
struct Placement {
    std::optional<float> x;
    std::optional<float> y;
    ExGuid id;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The font of new text; the view's, not the page's.
struct DefaultFont {
    std::string face = "Calibri";
    float size = 11.0F;
    std::optional<std::uint32_t> colour;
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

// The stored page the editor was built or last refreshed from, and the operations handed out
// since.
struct Base {
    onestore::page::Page page;
    std::vector<onestore::op::PageOp> ops;
};

// The operations made and not taken yet, or the first lowering failure, sticky until taken.
using Ops = std::variant<std::vector<onestore::op::PageOp>, onestore::op::OpError>;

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
    std::optional<CaretMark> burst;
    std::optional<PendingFormat> pending_format;
    std::optional<CaretMark> autoformat;
    std::optional<float> goal_x;
    DefaultFont default_font;
    std::map<std::string, onestore::page::Definition> styles;
    std::optional<std::map<std::string, onestore::page::Definition>> theme_styles;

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

  private:
    CanvasEditor() = default;
};

}  // namespace canvas::editor
