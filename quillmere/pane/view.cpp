#include "quillmere/pane/view.hpp"

#include <utility>

namespace quillmere {

using canvas::interaction::PageCursor;
using canvas::interaction::PageView;

PageView start_view(Laid& page, canvas::layout::TextEngine* engine,
                    canvas::interaction::Viewport viewport, float scale) {
    if (page.editor) {
        auto editor = std::move(*page.editor);
        page.editor.reset();
        return PageView::create(std::move(editor), engine, std::move(page.scene), viewport, scale);
    }
    return PageView::create(std::move(page.scene), viewport, scale, page.right_to_left);
}

bool update_view_pictures(PageView& view, float zoom, const canvas::gpu::page::WakerHandle& waker) {
    if (!view.scene) return true;
    std::optional<canvas::gpu::page::EditorOf> of;
    if (view.editor) of.emplace(*view.editor);
    return view.scene->update_pictures(of ? &*of : nullptr, view.visible(), zoom, {}, waker);
}

canvas::interaction::Colours page_colours(const ui::theme::Theme& theme, bool focused) {
    canvas::interaction::Colours out;
    out.paper = {{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                 {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
    out.caret = out.paper.ink;
    // Without the keyboard focus the selection stays, paler.
    const ui::theme::Colour selection =
        focused ? theme.selection : ui::theme::mix(theme.selection, theme.paper, 0.5F);
    out.selection = {selection[0], selection[1], selection[2], selection[3]};
    return out;
}

platform::Cursor system_cursor(PageCursor cursor) {
    switch (cursor) {
        case PageCursor::IBeam:
            return platform::Cursor::Text;
        case PageCursor::Hand:
            return platform::Cursor::Hand;
        case PageCursor::Move:
            return platform::Cursor::Move;
        case PageCursor::EastWest:
        case PageCursor::ColumnResize:
            return platform::Cursor::ResizeEastWest;
        case PageCursor::NorthSouth:
        case PageCursor::RowResize:
            return platform::Cursor::ResizeNorthSouth;
        case PageCursor::NorthWestSouthEast:
            return platform::Cursor::ResizeNorthWestSouthEast;
        case PageCursor::NorthEastSouthWest:
            return platform::Cursor::ResizeNorthEastSouthWest;
        case PageCursor::Crosshair:
            return platform::Cursor::Crosshair;
        case PageCursor::Arrow:
            break;
    }
    return platform::Cursor::Arrow;
}

bool in_field(const std::optional<ui::Id>& focused) {
    if (!focused) return false;
    for (const char* field : {"search-field", "find-field", "pane-field"}) {
        if (*focused == ui::Id::child(ui::Id{0}, field)) return true;
    }
    return false;
}

std::optional<std::string> page_text(const canvas::editor::TextOutline& outline) {
    std::string out;
    bool first = true;
    for (const auto* paragraph : outline.document.paragraphs()) {
        if (!first) out += '\n';
        first = false;
        std::uint64_t from = 0;
        for (const auto& span : paragraph->spans) {
            const std::uint64_t to = std::min<std::uint64_t>(span.end, paragraph->text.size());
            if (to > from && !span.format->hidden.value_or(false))
                out.append(paragraph->text, from, to - from);
            from = std::max(from, to);
        }
    }
    if (out.find_first_not_of(" \t\n\r\v\f") == std::string::npos) return std::nullopt;
    return out;
}

}  // namespace quillmere
