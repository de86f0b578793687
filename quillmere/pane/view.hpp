#pragma once

// What the panes need of their page views: a view made of a laid-out page, its pictures kept
// decoding, the colours it is drawn in, the system cursor it asks for, and an outline's plain
// text (saving's refused changes and accessibility both take it).

#include <optional>
#include <string>

#include "canvas/editor/text_outline.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/page_view.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/shown.hpp"
#include "ui/lib/ui.hpp"
#include "ui/theme/theme.hpp"

namespace quillmere {

// The view of `page`, whose scene and editor move into it: through its editor with `engine`
// when it has one, else read-only.
canvas::interaction::PageView start_view(Laid& page, canvas::layout::TextEngine* engine,
                                         canvas::interaction::Viewport viewport, float scale);

// Takes finished decodes and asks for the pictures in view at `zoom`; true when all show.
bool update_view_pictures(canvas::interaction::PageView& view, float zoom,
                          const canvas::gpu::page::WakerHandle& waker);

// The theme's paper and ink, its caret colour and the selection colour of a pane with or
// without the keyboard focus.
canvas::interaction::Colours page_colours(const ui::theme::Theme& theme, bool focused);

platform::Cursor system_cursor(canvas::interaction::PageCursor cursor);

// Whether `focused` is one of the text fields that keep the keys when a page is shown: the
// search, find and pane fields.
bool in_field(const std::optional<ui::Id>& focused);

// The outline's text paragraphs, cells included, without hidden text, one line each; none when
// that is empty or white space only.
std::optional<std::string> page_text(const canvas::editor::TextOutline& outline);

}  // namespace quillmere
