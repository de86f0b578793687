// The page of an editor as the view draws it: rule lines, the content list in stacking order
// with each editable outline in its chrome, the editor's outlines the list does not hold yet,
// and the frame of the focused object.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/result/try.hpp"
#include "canvas/editor/geometry.hpp"
#include "canvas/interaction/hit.hpp"
#include "canvas/interaction/outline_draw.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/interaction/rules.hpp"
#include "draw/edit/caret.hpp"
#include "draw/render/colour.hpp"

namespace canvas::interaction {
namespace {

using draw::render::Border;
using draw::render::Bounds;
using draw::render::Color;
using draw::render::Primitive;
using gpu::page::Content;
using gpu::page::SceneError;
using onestore::page::text::EditError;

using Weights = std::array<float, 3>;

// Per channel: paper × its weight + ink × its weight, alpha 1.
Color mixed(const gpu::Paper& paper, const Weights& on_paper, const Weights& on_ink) {
    // Both colours take part, so one set of weights serves light and dark pages. With weights
    // 0.2122307 on paper and 0.7877693 on ink, white paper with black ink gives a dark grey of
    // about 0.21, and black paper with white ink a light grey of about 0.79.
    return {paper.page[0] * on_paper[0] + paper.ink[0] * on_ink[0],
            paper.page[1] * on_paper[1] + paper.ink[1] * on_ink[1],
            paper.page[2] * on_paper[2] + paper.ink[2] * on_ink[2], 1.0F};
}
// The same weight in each channel keeps a mix of neutral colours neutral; the chrome uses unequal
// weights where it wants a tint.
Weights all(float w) {
    return {w, w, w};
}

// Reads the value as 0xRRGGBB, each narrowing cast keeping the low eight bits: 0x319AFF gives
// 0x31, 0x9A and 0xFF. The alpha is set after the conversion and so is taken as given.
Color hex(std::uint32_t rgb, float alpha) {
    auto c = draw::render::srgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
    c[3] = alpha;
    return c;
}

// A static empty map lets append_outline bind a reference when the context has no pictures,
// without the reference outliving what it points to.
const std::map<ExGuid, gpu::page::picture::Picture>& no_pictures() {
    static const std::map<ExGuid, gpu::page::picture::Picture> none;
    return none;
}
const gpu::tag_art::TagArt& no_art() {
    static const gpu::tag_art::TagArt art;
    return art;
}

// Goes through EditorError, so a failure in an outline's geometry reaches the caller of draw in
// the error type of the scene.
[[nodiscard]] SceneError scene_error(const EditError& error) {
    return SceneError::of(editor::EditorError::of(error));
}

// The chrome's edges are relative to the outline's position, so an outline at x 100 with a left
// edge of -5 gets a frame starting at 95.
Bounds moved(const Chrome& c, Vec2 at) {
    return {at[0] + c.left, at[1] + c.top, at[0] + c.right, at[1] + c.bottom};
}

void title_frame(const Chrome& c, Vec2 at, float u, const gpu::Paper& paper,
                 gpu::page::Primitives& out) {
    // The line is at least 0.75 thick however small u becomes, so the dashes stay visible when
    // zoomed. The second radius is half the frame's height and follows the title as it grows.
    const Bounds r = moved(c, at);
    out.push_back(Primitive::RoundedRect{Border::Dashed, std::max(u, 0.75F), r, 4.5F,
                                         (r.y1 - r.y0) / 2,
                                         mixed(paper, all(0.2122307F), all(0.7877693F))});
}

// The move bar with its end, the body wash when asked for, the frame, the grip and the width
// grip.
void chrome(const Chrome& c, Vec2 at, float u, const gpu::Paper& paper, bool wash,
            gpu::page::Primitives& out) {
    // Everything below is painted in the order it is pushed, so the frame has to come after the
    // fills it outlines, and the grips last, on top of the bar.
    const Bounds r = moved(c, at);
    const float bar = at[1] + c.bar_bottom;
    const float radius = 3 * u;
    out.push_back(Primitive::RoundedRect{
        Border::Fill, 0, {r.x0, r.y0, r.x1, bar}, radius, radius,
        mixed(paper, {0.8468733F, 0.8307700F, 0.8069524F}, all(0.1718014F))});
    // The right end of the bar, 9 units wide, is overpainted in its own shade as the ground for
    // the width grip.
    out.push_back(Primitive::RoundedRect{
        Border::Fill, 0, {r.x1 - 9 * u, r.y0, r.x1, bar}, radius, radius,
        mixed(paper, {0.7991028F, 0.7304609F, 0.7835379F}, all(0.2289662F))});
    if (wash)
        out.push_back(Primitive::RoundedRect{Border::Fill, 0, {r.x0, bar, r.x1, r.y1}, radius,
                                             radius,
                                             mixed(paper, all(0.8713672F), all(0.1286328F))});
    out.push_back(Primitive::RoundedRect{
        Border::Solid, u, r, radius, radius,
        mixed(paper, {0.6866854F, 0.6239604F, 0.6938719F}, all(0.3318274F))});
    const Color grip = mixed(paper, {0.4564111F, 0.3762622F, 0.4564111F}, all(0.5703052F));
    const float middle = (r.y0 + bar) / 2;
    const float centre = (r.x0 + r.x1) / 2;
    // Three dots one unit across, their centres three units apart, in the middle of the bar. A
    // radius of half the side turns each square into a circle.
    for (const float x : {centre - 3 * u, centre, centre + 3 * u})
        out.push_back(Primitive::RoundedRect{Border::Fill,
                                             0,
                                             {x - u / 2, middle - u / 2, x + u / 2, middle + u / 2},
                                             u / 2,
                                             u / 2,
                                             grip});
    // Each pair is a column's distance from the right edge and its height, in units. From left to
    // right the heights are 1, 3, 5, a gap, then 5, 3, 1, which makes two small triangles pointing
    // outwards. The farthest column starts 8 units in and so stays within the 9 units of the bar's
    // end.
    constexpr std::pair<float, float> WIDTH_GRIP[] = {{8, 1}, {2, 1}, {7, 3},
                                                      {3, 3}, {6, 5}, {4, 5}};
    for (const auto& [from_right, tall] : WIDTH_GRIP) {
        const float x = r.x1 - from_right * u;
        out.push_back(Primitive::Rect{
            Bounds{x, middle - tall * u / 2, x + u, middle + tall * u / 2}, grip});
    }
}

// The colour of the text at the caret, where the run has one of its own.
std::optional<gpu::Rgba> text_colour(const editor::TextOutline& outline,
                                     const document::TextPosition& at, const gpu::Paper& paper) {
    const auto* paragraph = outline.document.paragraph(at.paragraph);
    if (paragraph == nullptr) return std::nullopt;
    const auto format = paragraph->format_at(at.offset);
    if (!format || !format->get().color.has_value()) return std::nullopt;
    const std::uint32_t stored = *format->get().color;
    // The top byte set is the automatic colour.
    if ((stored >> 24) == 0xFF) return std::nullopt;
    return paper.tint(gpu::colorref(stored));
}

}  // namespace

// Paints one outline from back to front: tables, tags and backgrounds, search hits, selection,
// objects, text, and then the composition line and caret. A null view means the outline is not the
// one being edited, which leaves out the last two. An error may leave out partly filled, since
// primitives already pushed are not taken back.
std::expected<void, EditError> append_outline(const PageView* view, bool whole,
                                              const editor::TextOutline& outline,
                                              const outline::OutlineLayout& layout, Vec2 position,
                                              const DrawContext& context,
                                              gpu::page::Primitives& out) {
    const auto& paper = context.colours.paper;
    const auto& art = context.art != nullptr ? *context.art : no_art();
    const auto& pictures = context.pictures != nullptr ? *context.pictures : no_pictures();
    // The visible band comes in page coordinates and the layout in the outline's own, so the band
    // is shifted rather than every paragraph. For an outline at y 300, a band from 500 to 900
    // becomes 200 to 600.
    const float top = context.band_top - position[1];
    const float bottom = context.band_bottom - position[1];
    gpu::page::append_table_primitives(layout.tables, position, paper, out);
    gpu::page::append_block_tag_primitives(layout, position, art, out);
    gpu::page::append_background_primitives(layout, position, top, bottom, paper, out);

    // Hits under the selection, in a darker yellow where the paper is dark.
    const bool dark = paper.page[0] + paper.page[1] + paper.page[2] < 1.5F;
    const Color hit_fill = hex(dark ? 0x7A6200 : 0xFFE600, 1);
    for (const Match& match : context.matches) {
        if (match.outline != outline.id) continue;
        ASSIGN_OR_RETURN(const auto rects, editor::OutlineGeometry::range_rects(
                                               outline.document, layout, match.range));
        for (const auto& r : rects)
            out.push_back(Primitive::Rect{
                Bounds{float(position[0] + r.x0), float(position[1] + r.y0),
                       float(position[0] + r.x1), float(position[1] + r.y1)},
                hit_fill});
    }

    // The editor state counts only when a view was passed in, so a single null test below covers
    // both a missing view and a view without an editor.
    const editor::CanvasEditor* ed = view != nullptr && view->editor ? &*view->editor : nullptr;
    const editor::Selection& selection = outline.selection;
    const bool collapsed = selection.positions[0] == selection.positions[1];
    // With an editor its own selection is shaded, and only if it spans something; the whole flag
    // then has no effect. Without an editor the flag shades the complete outline, which is how a
    // page-wide selection reaches the outlines that are not active.
    std::optional<editor::Selection> shaded;
    if (ed != nullptr && !collapsed)
        shaded = selection;
    else if (ed == nullptr && whole)
        shaded = outline.whole();
    if (shaded) {
        ASSIGN_OR_RETURN(const auto rects,
                         editor::OutlineGeometry::range_rects(outline.document, layout, *shaded));
        const Color fill = context.colours.selection;
        for (const auto& r : rects)
            out.push_back(Primitive::Rect{
                Bounds{float(position[0] + r.x0), float(position[1] + r.y0),
                       float(position[0] + r.x1), float(position[1] + r.y1)},
                fill});
    }

    // Objects stand under the text, as the stored page draws them.
    for (const auto& object : layout.objects)
        gpu::page::append_object(pictures, object, position, std::nullopt, paper, out);
    // Paragraphs outside the visible band are skipped to save work on long outlines. The extent
    // runs from the origin to the bottom of the last line: origin 100 with a last line at 30 that
    // is 15 tall gives 100 to 145. BAND_SLACK widens it on both sides, so that what reaches past
    // the lines is not cut off.
    for (std::size_t i = 0; i < layout.paragraphs.size(); ++i) {
        const auto& p = layout.paragraphs[i];
        float low = p.origin[1], high = p.origin[1];
        if (!p.text_layout.lines.empty()) {
            const auto& last = p.text_layout.lines.back();
            high += last.top + last.height;
        }
        if (high + gpu::page::BAND_SLACK < top || low - gpu::page::BAND_SLACK > bottom) continue;
        gpu::page::append_paragraph_primitives(layout, i, position, paper.ink, art, out);
    }

    if (ed == nullptr) return {};
    // Text still being composed by an input method is underlined in the ink colour, in the active
    // outline only. The line is one device pixel high, for example 0.5 at 2 pixels per point, and
    // ends at the bottom of each rectangle.
    if (ed->composition && ed->active() == &outline) {
        ASSIGN_OR_RETURN(const auto rects,
                         editor::OutlineGeometry::range_rects(
                             outline.document, layout,
                             editor::Selection{{ed->composition->start, ed->composition->end}}));
        const float pixel = 1 / context.pixels_per_point;
        for (const auto& r : rects)
            out.push_back(Primitive::Rect{
                Bounds{float(position[0] + r.x0), float(position[1] + r.y1) - pixel,
                       float(position[0] + r.x1), float(position[1] + r.y1)},
                paper.ink});
    }
    // A selection that spans text shows no caret, and an alpha of 0 hides it, either from blinking
    // or because draw left the context at 0.
    if (context.caret_alpha > 0 && collapsed) {
        const auto& at = selection.positions[1];
        ASSIGN_OR_RETURN(const auto caret, editor::OutlineGeometry::caret_at(
                                               outline.document, layout.paragraphs, at.paragraph,
                                               at.offset, selection.affinities[1], context.u));
        const float u = context.u;
        // The caret is centred on the middle of the computed rectangle and drawn one unit wide, so
        // its thickness does not depend on the rectangle's own width.
        const float x = float(position[0] + (caret.x0 + caret.x1) / 2);
        const gpu::Rgba base = text_colour(outline, at, paper).value_or(context.colours.caret);
        out.push_back(Primitive::RoundedRect{
            Border::Fill, 0,
            Bounds{x - u / 2, float(position[1] + caret.y0), x + u / 2,
                   float(position[1] + caret.y1)},
            u / 2, u / 2,
            draw::edit::caret_color(base, {paper.page[0], paper.page[1], paper.page[2]},
                                    context.caret_alpha)});
    }
    return {};
}

// Draws the page from the editor's state, or through read_only when there is no editor. The
// content list decides the stacking order, outlines it does not list come after it, and focus
// frames and ink overlays end up on top. With editable false, chrome, selection, caret and search
// hits are all left out. The first error ends the drawing and no primitives are returned.
std::expected<gpu::page::Primitives, SceneError> PageView::draw(
    const Colours& colours, bool editable, std::vector<draw::render::Kept>* kept) const {
    if (!editor) return read_only(colours.paper, kept);
    const auto& ed = *editor;
    const auto& paper = colours.paper;
    const auto seen = visible();
    // One unit of display scale expressed in page points: a scale of 1.5 at 2 pixels per point
    // gives 0.75. Chrome, caret and handles are measured in it, so they keep their size on screen
    // while the page zooms.
    const float u = scale_factor / pixels_per_point;
    gpu::page::Primitives out =
        rule_primitives(ed.rule_lines, {ed.margin_origin.x, ed.margin_origin.y}, seen, u, paper);

    const gpu::page::EditorOf of(ed);
    const Shared shared(paper);
    // The caret alpha starts at 0 and is raised only by the test below. draw_outline captures the
    // context by reference, so this has to be settled before the first outline is drawn.
    DrawContext context{colours,
                        seen[1],
                        seen[3],
                        0,
                        pixels_per_point,
                        u,
                        tag_art ? &*tag_art : nullptr,
                        scene ? &scene->picture_map : nullptr,
                        // Hits mark the view, not the page as stored.
                        editable ? std::span<const Match>(matches) : std::span<const Match>()};
    // A caret while the pane has the keyboard focus and no drag but a selection's is under way.
    if (editable && focused &&
        (!drag || std::holds_alternative<Drag::Select>(drag->value)))
        context.caret_alpha = caret_alpha;

    // While an object holds the focus, a whole-page or whole-outline selection is not shown, so
    // the two kinds of selection do not appear together.
    const auto kind = object_focus ? std::nullopt : ed.whole_kind();
    const auto* active = ed.active();
    std::optional<ExGuid> hover;
    // The hit test uses the same page point and unit as the drawing, so chrome appears where the
    // pointer really meets it. The text, the move bar and the width handle all count, which keeps
    // the chrome up while the pointer travels from the text to the bar.
    if (editable && hovered && !space_armed) {
        const auto hit = page_hit(*this, page_point(pointer), u);
        if (hit) {
            if (const auto* w = std::get_if<PageHit::WidthHandle>(&hit->value))
                hover = w->outline;
            else if (const auto* t = std::get_if<PageHit::OutlineText>(&hit->value))
                hover = t->outline;
            else if (const auto* m = std::get_if<PageHit::MoveBar>(&hit->value))
                hover = m->outline;
        }
    }

    const auto shown = ed.shown();
    // Draws one outline with its chrome first and its text and marks over it. An id the editor
    // does not show is passed over without an error, because the content list may still name an
    // outline that is no longer there.
    const auto draw_outline = [&](const ExGuid& id) -> std::expected<void, SceneError> {
        const auto found = std::ranges::find(shown, id, &editor::TextOutline::id);
        if (found == shown.end()) return {};
        const editor::TextOutline& o = **found;
        // A missing limit counts as 0, which places the outline at the page's edge on that axis.
        const Vec2 at{o.limits.x.value_or(0.0F), o.limits.y.value_or(0.0F)};
        const bool is_active = active != nullptr && active->id == id;
        const bool whole_page = kind == editor::WholeKind::Page && !o.title;
        const bool whole_outline = kind == editor::WholeKind::Outline && is_active;
        if (editable) {
            const Chrome c = outline_chrome(o, u);
            // The outline being edited shows its chrome while the pane has the keyboard focus;
            // the title shows its frame where another outline would show chrome.
            const bool editing = focused && !object_focus && is_active;
            if (o.title) {
                if (kind == editor::WholeKind::Page || editing || hover == id)
                    title_frame(c, at, u, paper, out);
            } else if (whole_page || whole_outline) {
                chrome(c, at, u, paper, true, out);
            } else if (editing || hover == id) {
                chrome(c, at, u, paper, false, out);
            }
        }
        // Only the active outline gets the view, and only while no object has the focus.
        // Selection, caret and composition therefore appear in one outline at most, even though
        // every outline keeps a selection of its own.
        const bool with_view = editable && !object_focus && is_active;
        const bool whole = editable && (whole_page || whole_outline);
        if (auto drawn = append_outline(with_view ? this : nullptr, whole, o, o.layout, at,
                                        context, out);
            !drawn)
            return std::unexpected(scene_error(drawn.error()));
        std::vector<CollapseMark> marks;
        editor_marks(o, at, marks);
        append_marks(marks, paper, out);
        return {};
    };

    // The scene's list is preferred because it also places the entries that are not text; the
    // editor's list stands in when there is no scene or the scene has none.
    const std::span<const Content> content =
        scene && scene->content ? std::span<const Content>(*scene->content)
                                : std::span<const Content>(ed.content);
    // Remembers which outlines the content list has named, so that the loop after it adds only the
    // rest and nothing is drawn twice.
    std::set<ExGuid> listed;
    for (const auto& entry : content) {
        if (const auto* t = std::get_if<Content::Text>(&entry.value)) {
            listed.insert(t->id);
            RETURN_IF_ERROR(draw_outline(t->id));
        } else if (scene) {
            RETURN_IF_ERROR(append_entry(entry, &of, shared, out, kept));
        }
    }
    if (scene) append_object_tags(&of, out);
    // Outlines not on the page yet: added since it was built, or started by a click.
    for (const auto* o : shown)
        if (!listed.contains(o->id))
            RETURN_IF_ERROR(draw_outline(o->id));
    // These come last so that neither a later picture nor an outline can cover the handles and
    // overlays.
    if (editable) {
        append_focus_frame(out);
        append_ink_overlays(colours, out, kept);
    }
    return out;
}

// Marks the focused object according to its kind. Each branch looks up the object's current box
// and draws nothing if there is none, so a focus left on an object that has gone does no harm
// here.
void PageView::append_focus_frame(gpu::page::Primitives& out) const {
    if (!object_focus) return;
    const float u = scale_factor / pixels_per_point;
    const Color blue{0.25F, 0.45F, 0.70F, 1.0F};
    if (const auto* placeholder = std::get_if<ObjectFocus::ReadOnly>(&object_focus->value)) {
        const auto box = read_only_box(placeholder->index);
        if (!box) return;
        const auto [x0, y0, x1, y1] = *box;
        // Two device pixels at any zoom. The four bars lie inside the box and overlap at the
        // corners, which does not show because the blue is opaque.
        const float t = 2 / pixels_per_point;
        for (const Bounds& bar : {Bounds{x0, y0, x1, y0 + t}, Bounds{x0, y1 - t, x1, y1},
                                  Bounds{x0, y0, x0 + t, y1}, Bounds{x1 - t, y0, x1, y1}})
            out.push_back(Primitive::Rect{bar, blue});
    } else if (const auto* a = std::get_if<ObjectFocus::Attachment>(&object_focus->value)) {
        const auto box = attachment_rect(a->id);
        if (!box) return;
        const Bounds b{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
        // A faint dark wash at 8 percent lies under the dashed border, so the attachment still
        // shows through.
        out.push_back(Primitive::Rect{b, Color{0, 0, 0, 0.08F}});
        out.push_back(Primitive::RoundedRect{Border::Dashed, u, b, 0, 0, blue});
    } else if (const auto* p = std::get_if<ObjectFocus::Picture>(&object_focus->value)) {
        const auto box = picture_placement(p->id);
        if (!box) return;
        const Bounds r{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
        out.push_back(Primitive::Rect{r, hex(0xE6D2E0, 0.10F)});
        // The dashed frame stands 5 units outside the picture: with a unit of 1, a box from 0 to
        // 100 gets a frame from -5 to 105. The handles below sit on the picture's own edges, not
        // on this frame.
        const float m = 5 * u;
        out.push_back(Primitive::RoundedRect{Border::Dashed, u,
                                             Bounds{r.x0 - m, r.y0 - m, r.x1 + m, r.y1 + m}, 0, 0,
                                             hex(0x319AFF, 1)});
        const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        // Clockwise from the top left, with the flag marking the corners. Corners and edge middles
        // alternate, and the flag alone selects the shape drawn below.
        const std::array<std::pair<Vec2, bool>, 8> handles{{{{r.x0, r.y0}, true},
                                                             {{cx, r.y0}, false},
                                                             {{r.x1, r.y0}, true},
                                                             {{r.x1, cy}, false},
                                                             {{r.x1, r.y1}, true},
                                                             {{cx, r.y1}, false},
                                                             {{r.x0, r.y1}, true},
                                                             {{r.x0, cy}, false}}};
        for (const auto& [at, corner] : handles) {
            // A corner's radius equals its half size, so it comes out as a circle 8 units across,
            // while an edge handle is a square of 7 units.
            const float half = (corner ? 4.0F : 3.5F) * u;
            const float radius = corner ? 4 * u : 0;
            const Bounds h{at[0] - half, at[1] - half, at[0] + half, at[1] + half};
            out.push_back(
                Primitive::RoundedRect{Border::Fill, 0, h, radius, radius, hex(0xE7EFFF, 1)});
            // The outline follows its own fill at once, so each handle is complete before the
            // next, and handles that overlap on a small picture still look whole.
            out.push_back(
                Primitive::RoundedRect{Border::Solid, u, h, radius, radius, hex(0x7BA6DE, 1)});
        }
    }
}

}  // namespace canvas::interaction
