// The steps that end every change of a page view: what has focus comes into view, the offset
// goes back into range, the caret shows solid and its blink restarts; and the places of the
// page's objects these steps and the drawing share.

#include <algorithm>
#include <cmath>

#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction {
namespace {

using gpu::page::Content;
using onestore::page::text::EditError;

// Widened from float to double because reveal() takes its boxes as four doubles.
std::array<double, 4> wide(const gpu::page::Rect& r) {
    return {r[0], r[1], r[2], r[3]};
}

}  // namespace

// The scene's content is taken before the editor's, and with neither the span is empty, so callers
// can loop without a check. The span owns nothing: do not keep one across replace_editor() or a
// change of scene.
std::span<const Content> PageView::content() const {
    if (scene && scene->content) return *scene->content;
    if (editor) return editor->content;
    return {};
}

// The offset is clamped after any reveal() the caller made, so scrolling to a target cannot leave
// the page outside its range. Setting caret_since to now puts blink() back at the start of its
// solid phase.
Response PageView::finish_change() {
    clamp();
    caret_alpha = 1;
    caret_since = Clock::now();
    return {.edited = true, .moved = true};
}

Response PageView::changed() {
    return finish_change();
}

// Setting the focus it already has does nothing at all, so a running drag or composition goes on.
// The composition is moved out and cleared before record_change(), so the editor holds none while
// its change is recorded.
void PageView::set_object_focus(std::optional<ObjectFocus> focus) {
    if (focus == object_focus) return;
    // A composition under way is its own change before the focus leaves it.
    if (editor && editor->composition) {
        auto composition = std::move(*editor->composition);
        editor->composition.reset();
        editor->record_change(std::move(composition.change));
    }
    drag.reset();
    object_focus = std::move(focus);
}

// The object focus has to go first, because edited() brings the caret into view only when no
// object is focused. If edited() then fails, the focus is already cleared.
std::expected<Response, editor::EditorError> PageView::focus_text() {
    set_object_focus(std::nullopt);
    return edited();
}

// Pictures placed on the page itself are searched first, then those inside outlines. An outline's
// object rectangles are relative to the outline, so its position is added, with a missing
// coordinate counting as 0: an object at x 10 in an outline at x 36 lies at 46. No value means the
// picture is no longer there, which edited() uses to drop the focus.
std::optional<gpu::page::Rect> PageView::picture_placement(const ExGuid& id) const {
    if (!editor) return std::nullopt;
    for (const auto& entry : content())
        if (const auto* p = std::get_if<Content::Picture>(&entry.value); p && p->image.id == id)
            return editor::page::picture_rect(p->image);
    for (const auto* o : editor->shown()) {
        const float x = o->limits.x.value_or(0.0F), y = o->limits.y.value_or(0.0F);
        for (const auto& object : o->layout.objects)
            if (object.id == id && std::holds_alternative<outline::PictureBox>(object.content))
                return gpu::page::Rect{x + object.rect[0], y + object.rect[1], x + object.rect[2],
                                       y + object.rect[3]};
    }
    return std::nullopt;
}

// Same search order as picture_placement(). In an outline at (36, 36), an object whose rectangle
// starts at (0, 20) and ends at y 60 gives 36, 50, 90, 96: the width is a fixed 54, whatever the
// object's own.
std::optional<gpu::page::Rect> PageView::attachment_rect(const ExGuid& id) const {
    if (!editor) return std::nullopt;
    for (const auto& entry : content())
        if (const auto file = entry.file(); file && file->first->id == id) return file->second;
    for (const auto* o : editor->shown()) {
        const float x = o->limits.x.value_or(0.0F), y = o->limits.y.value_or(0.0F);
        for (const auto& object : o->layout.objects)
            if (object.id == id && std::holds_alternative<outline::FileBox>(object.content))
                // The icon column, from 6 points above the icon to its bottom.
                return gpu::page::Rect{x + object.rect[0], y + object.rect[1] - 6.0F,
                                       x + object.rect[0] + 54.0F, y + object.rect[3]};
    }
    return std::nullopt;
}

// The index counts read-only entries alone: in picture, read-only, file, read-only, index 1 is the
// fourth entry.
std::optional<gpu::page::Rect> PageView::read_only_box(std::size_t index) const {
    std::size_t seen = 0;
    for (const auto& entry : content())
        if (const auto* r = std::get_if<Content::ReadOnly>(&entry.value))
            if (seen++ == index) return r->object->rect();
    return std::nullopt;
}

// No value means either that nothing is focused or that the focused object is gone, so callers
// test object_focus as well. The last line throws for any alternative but ReadOnly; a new kind of
// focus needs its own branch above it.
std::optional<gpu::page::Rect> PageView::focused_box() const {
    if (!object_focus) return std::nullopt;
    const auto& f = object_focus->value;
    if (const auto* p = std::get_if<ObjectFocus::Picture>(&f)) return picture_placement(p->id);
    if (const auto* a = std::get_if<ObjectFocus::Attachment>(&f)) return attachment_rect(a->id);
    return read_only_box(std::get<ObjectFocus::ReadOnly>(f).index);
}

// The result points into the editor's outline and its layout, so it must not be held across an
// edit or replace_editor(). A missing editor and an unknown id give the same InvalidRange.
std::expected<TextGeometry, EditError> PageView::text_geometry(const ExGuid& id) const {
    if (!editor) return std::unexpected(EditError{EditError::Kind::InvalidRange});
    for (const auto* o : editor->shown())
        if (o->id == id)
            return TextGeometry{o, &o->layout,
                                {o->limits.x.value_or(0.0F), o->limits.y.value_or(0.0F)}};
    return std::unexpected(EditError{EditError::Kind::InvalidRange});
}

// A failure returns before finish_change(), so the offset is not clamped and the blink does not
// restart.
std::expected<Response, editor::EditorError> PageView::edited() {
    // A focused object an edit or undo took away loses the focus; the caret shows instead.
    if (object_focus && !focused_box()) set_object_focus(std::nullopt);
    // A viewport without width or height cannot show anything, so the scrolling is skipped and the
    // change still finishes.
    if (editor && viewport[0] != 0 && viewport[1] != 0) {
        if (!object_focus) {
            const auto* active = editor->active();
            if (active == nullptr)
                return std::unexpected(editor::EditorError::of(EditError{EditError::Kind::InvalidRange}));
            const auto geometry = text_geometry(active->id);
            if (!geometry) return std::unexpected(editor::EditorError::of(geometry.error()));
            const auto& selection = active->selection;
            // Only the second position is followed, with the affinity of the same index, so a long
            // selection scrolls to that end.
            const auto& at = selection.positions[1];
            const auto caret = editor::OutlineGeometry::caret_at(
                active->document, geometry->layout->paragraphs, at.paragraph, at.offset,
                selection.affinities[1], scale_factor / pixels_per_point);
            if (!caret) return std::unexpected(editor::EditorError::of(caret.error()));
            const auto [ox, oy] = geometry->origin;
            const auto [fx, fy, fw, fh] = editor::outline_frame(*active);
            // The caret is relative to the outline and needs its origin added. The frame comes as
            // position and size and is turned into corners: 36, 36, 400, 100 becomes 36, 36, 436,
            // 136.
            reveal({ox + caret->x0, oy + caret->y0, ox + caret->x1, oy + caret->y1},
                   std::array<double, 4>{fx, fy, double(fx) + fw, double(fy) + fh});
        } else if (const auto box = focused_box()) {
            reveal(wide(*box));
        }
    }
    return finish_change();
}

// The scene is refreshed only if a picture on the page or in a shown outline is absent from its
// map. A picture that has gone does not cause a refresh.
std::expected<void, gpu::page::SceneError> PageView::follow_pictures() {
    if (!scene || !editor || engine == nullptr) return {};
    const auto& known = scene->picture_map;
    bool missing = false;
    for (const auto& entry : content())
        if (const auto* p = std::get_if<Content::Picture>(&entry.value))
            missing = missing || !known.contains(p->image.id);
    for (const auto* o : editor->shown())
        for (const auto& object : o->layout.objects)
            if (std::holds_alternative<outline::PictureBox>(object.content))
                missing = missing || !known.contains(object.id);
    if (!missing) return {};
    return scene->refresh(*editor, *engine);
}

// The focus is looked up after the new editor is in place. It is reset directly, since
// set_object_focus() could record a composition in the new editor.
void PageView::replace_editor(editor::CanvasEditor next) {
    editor.emplace(std::move(next));
    drag.reset();
    // The focus goes with its object.
    if (object_focus && !focused_box()) object_focus.reset();
}

// Gives the caret's opacity and the time of its next change; no time means it stays solid until
// something else happens. That is so without focus, with an object focused, with a selection that
// is not collapsed, and once CARET_REST has passed.
std::pair<float, std::optional<Clock::time_point>> PageView::blink(Clock::time_point now) const {
    const auto* active = editor ? editor->active() : nullptr;
    const bool caret = active != nullptr && !object_focus &&
                       active->selection.positions[0] == active->selection.positions[1];
    if (!focused || !caret) return {1.0F, std::nullopt};
    const auto since = now - caret_since;
    if (since < Clock::duration::zero() || since >= CARET_REST) return {1.0F, std::nullopt};
    const auto phase = since % CARET_PERIOD;
    const float alpha = phase < CARET_ON ? 1.0F : 0.0F;
    // Whole CARET_ON steps passed, plus one, give the next switch. With a step of 500 ms and a
    // period of 1000 ms, 1200 ms gives phase 200, solid, and the third switch at 1500 ms. The cap
    // at CARET_REST wakes the view once more to leave the caret solid.
    const auto toggles = since / CARET_ON + 1;
    const auto next = std::min(caret_since + toggles * Clock::duration(CARET_ON),
                               caret_since + Clock::duration(CARET_REST));
    return {alpha, next};
}

}  // namespace canvas::interaction
