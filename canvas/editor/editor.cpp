/*
 * Builds a page's editing model, turns it back into a stored page, and works out where things
 * stand around the title. The two ways in, from a bare document and from a stored page, both pass
 * through from_text_outlines, which checks identities and paragraphs before an editor exists.
 * page() walks the content list in order and looks up each text entry's outline by id, so list
 * order decides object order. The geometry half reads outlines through shown() and active(), so it
 * sees the focus's working copy rather than the listed outline behind it. title_flow returns moves
 * and changes nothing itself.
 */
#include "canvas/editor/editor.hpp"

#include "base/result/try.hpp"
#include "canvas/editor/ops/pending.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "onestore/op/model/model.hpp"
#include "onestore/op/model/titles.hpp"

namespace canvas::editor {
namespace {

using EditKind = onestore::page::text::EditError::Kind;
using onestore::page::PageObject;

// The rule grid body text sits on, and the room the title flow keeps under the title.
constexpr double GRID = 18.0;
// Grid lines stand at 14.4, 32.4, 50.4 and so on: a multiple of GRID plus this offset.
constexpr double GRID_OFFSET = 14.4;
// title_flow's band runs from FLOW_TOP under the old title bottom to FLOW_GAP under the new one;
// the band's end is also where the topmost displaced object lands.
constexpr float FLOW_TOP = 10.8F;
constexpr float FLOW_GAP = 11.52F;
// Widens the title's span on both sides when title_flow tests whether an object lies under it.
constexpr float FLOW_SIDE = 36.0F;
// The blank outline of a page without one stands this far right of the objects.
constexpr float BLANK_GAP = 24.0F;
constexpr float BLANK_WIDTH = 240.0F;

// The reference points into `object` and lives no longer than it. The lambda spells out its return
// type because a deduced one would be a copy, leaving the caller with a dangling reference.
const onestore::document::Layout& layout_of(const PageObject& object) {
    return std::visit([](const auto& o) -> const onestore::document::Layout& { return o.layout; },
                      object.value);
}
ExGuid id_of(const PageObject& object) {
    return std::visit([](const auto& o) { return o.id; }, object.value);
}

// The identity of a content item that has one of its own.
std::optional<ExGuid> own_id(const page::Content& item) {
    using page::Content;
    if (const auto* o = std::get_if<Content::Outline>(&item.value)) return o->outline.id;
    if (const auto* p = std::get_if<Content::Picture>(&item.value)) return p->image.id;
    if (const auto* f = std::get_if<Content::File>(&item.value)) return f->attachment.id;
    if (const auto* k = std::get_if<Content::Ink>(&item.value)) return k->ink.id;
    if (const auto* r = std::get_if<Content::ReadOnly>(&item.value))
        return id_of(r->object->object);
    // Text and date entries end here: from_page counts their ids from `outlines` and `date`, and
    // counting them again would report a repeat on a sound page.
    return std::nullopt;
}

// The right edge of files, ink and placeholders, which a blank outline stands clear of.
std::optional<float> right_edge(const page::Content& item) {
    using page::Content;
    if (const auto f = item.file()) return f->second[2];
    if (const auto* k = std::get_if<Content::Ink>(&item.value)) {
        // Stroke bounds do not include the drawing's own position, so its x is added; a drawing
        // without bounds has no edge to keep clear of.
        if (const auto box = page::stroke_bounds(k->ink))
            return (*box)[2] + k->ink.layout.x.value_or(0.0F);
        return std::nullopt;
    }
    if (const auto* r = std::get_if<Content::ReadOnly>(&item.value)) return r->object->rect()[2];
    return std::nullopt;
}

// Claims `id` in the set shared by successive calls, then validates the paragraphs against that
// same set. A repeated id gives InvalidStructure and an empty paragraph list InvalidRange. On
// failure the set may already hold the new id, so the caller has to give up the whole set.
[[nodiscard]] std::expected<void, EditorError> take_ids(
    std::set<ExGuid>& ids, const ExGuid& id,
    std::span<const onestore::page::PageParagraph> paragraphs) {
    if (!ids.insert(id).second) return edit_failure(EditKind::InvalidStructure);
    if (paragraphs.empty()) return edit_failure(EditKind::InvalidRange);
    auto valid = document::validate_run(paragraphs, {}, 0, ids);
    if (!valid) return std::unexpected(EditorError::of(valid.error()));
    return {};
}

}  // namespace

// Moves its arguments into the editor after all checks have passed. At least one outline is
// required, because the new editor's focus starts at list index 0; callers that want an empty list
// detach the outline afterwards.
std::expected<CanvasEditor, EditorError> CanvasEditor::from_text_outlines(
    std::vector<TextOutline> outlines, onestore::page::Definitions definitions,
    std::optional<date::PageDate> date) {
    if (outlines.empty()) return edit_failure(EditKind::InvalidRange);
    std::set<ExGuid> ids;
    for (const auto& o : outlines)
        RETURN_IF_ERROR(take_ids(ids, o.id, o.document.nodes()));
    if (date)
        RETURN_IF_ERROR(take_ids(ids, date->id(), date->paragraphs()));
    CanvasEditor out;
    out.outlines = std::move(outlines);
    out.definitions = std::move(definitions);
    out.date = std::move(date);
    return out;
}

std::expected<CanvasEditor, EditorError> CanvasEditor::create(layout::TextEngine& engine,
                                                              document::TextDocument document,
                                                              float width) {
    ASSIGN_OR_RETURN(auto outline, TextOutline::create(engine, std::move(document), width, 0, 0));
    std::vector<TextOutline> one;
    one.push_back(std::move(outline));
    auto made = from_text_outlines(std::move(one), {}, std::nullopt);
    if (!made) return made;
    // An empty document is held by the focus instead of the list, so page() does not write it. The
    // move comes before the clear, since the outline lives in the list until then, and the clear
    // drops the moved-from shell.
    if (TextOutline::is_empty(made->outlines[0].document.nodes())) {
        made->focus.value = Focus::Detached{0, std::move(made->outlines[0])};
        made->outlines.clear();
    }
    return made;
}

std::expected<CanvasEditor, EditorError> CanvasEditor::from_page(onestore::page::Page page,
                                                                 layout::TextEngine& engine) {
    // Copied before anything else touches `page`: definitions, title and rule lines are moved out
    // of it further down, while `base` must hold the page as it was given.
    auto stored = page;
    ASSIGN_OR_RETURN(auto built, page::build(page, engine, true));
    bool blank = false;
    if (built.outlines.empty()) {
        float right = 0;
        bool any = false;
        for (const auto& item : built.content)
            if (const auto r = right_edge(item); r && std::isfinite(*r)) {
                right = any ? std::max(right, *r) : *r;
                any = true;
            }
        const float x = any && right > 0 ? right + BLANK_GAP : 0.0F;
        auto document =
            document::TextDocument::create({onestore::page::text::Paragraph::create("", {})});
        if (!document) return std::unexpected(EditorError::of(document.error()));
        ASSIGN_OR_RETURN(auto outline,
                         TextOutline::create(engine, std::move(*document), BLANK_WIDTH, x, 0));
        // Listed for now because from_text_outlines refuses an empty list; `blank` remembers to
        // detach it once the editor is made.
        built.outlines.push_back(std::move(outline));
        blank = true;
    }
    auto made = from_text_outlines(std::move(built.outlines), std::move(page.definitions),
                                   std::move(built.date));
    if (!made) return made;
    if (blank) {
        // In the form adding it stores, as a clicked one is, so that typing shows what is kept.
        auto form = made->outlines[0].snapshot();
        // Reads the definitions from `made`, since those of `page` have been moved away. If no
        // stored form results, the outline stays as first laid out.
        if (ops::stored_form(form, made->definitions)) {
            ASSIGN_OR_RETURN(auto formed,
                             TextOutline::from_outline(engine, form, made->definitions));
            made->outlines[0] = std::move(formed);
        }
        made->focus.value = Focus::Detached{0, std::move(made->outlines[0])};
        made->outlines.clear();
    }
    made->content = std::move(built.content);
    made->title_areas = std::move(built.title_areas);
    // False marks the paragraph as not stored yet; page() leaves it out of the outline while the
    // flag stays false.
    for (auto& [id, paragraph] : built.provisional)
        made->provisional.emplace(id, std::pair{std::move(paragraph), false});
    made->read_only = std::move(built.read_only);
    made->title = std::move(page.title);
    made->identity = page.identity;
    made->created = page.created;
    made->margin_origin = page.margin_origin;
    made->rtl = page.rtl;
    made->color = page.color;
    made->rule_lines = std::move(page.rule_lines);
    made->base = Base{std::move(stored), {}};

    // from_text_outlines saw the outlines and the date but not the content list, so identities are
    // checked again with content items included. A detached blank outline is not counted, as the
    // list is already empty by then.
    std::set<ExGuid> ids;
    bool repeated = false;
    for (const auto& o : made->outlines) repeated |= !ids.insert(o.id).second;
    if (made->date) repeated |= !ids.insert(made->date->id()).second;
    for (const auto& item : made->content)
        if (const auto id = own_id(item)) repeated |= !ids.insert(*id).second;
    if (repeated) return edit_failure(EditKind::InvalidStructure);
    return made;
}

// Builds the page from copies and leaves the editor as it is. It reads the listed outlines and not
// the focus, so a detached outline or the working copy of a provisional focus does not appear in
// the result.
std::expected<onestore::page::Page, EditorError> CanvasEditor::page() const {
    using page::Content;
    onestore::page::Page out;
    // Ids of the text entries met in the content list, kept even when the outline is gone; listed
    // outlines missing from this set are the added ones.
    std::set<ExGuid> named;
    // Which title area each emitted object came from, for grouping title outlines.
    std::vector<std::optional<std::size_t>> area_of;
    const auto title_area = [&](const ExGuid& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < title_areas.size(); ++i)
            if (title_areas[i].positions.contains(id)) return i;
        return std::nullopt;
    };
    // Appends an outline, wrapped in a title object if a title area claims its id. Each push to
    // out.objects needs a matching push to area_of, because the test for joining the previous
    // title compares the last entry of both.
    const auto emit_outline = [&](onestore::page::Outline outline) {
        const auto area = title_area(outline.id);
        if (!area) {
            out.objects.push_back({std::move(outline)});
            area_of.push_back(std::nullopt);
            return;
        }
        const auto& t = title_areas[*area];
        // An outline in a title area is written with the position the area keeps for it, replacing
        // the one in its own layout.
        const auto& [x, y] = t.positions.at(outline.id);
        outline.layout.x = x;
        outline.layout.y = y;
        // Neighbours of one area share one title object: two title outlines in a row make a single
        // title holding both, while any object between them ends the group.
        if (!area_of.empty() && area_of.back() == area) {
            std::get<onestore::page::Title>(out.objects.back().value)
                .outlines.push_back(std::move(outline));
            return;
        }
        onestore::page::Title title_object;
        title_object.id = t.id;
        title_object.date = t.date;
        title_object.layout = t.layout;
        title_object.outlines.push_back(std::move(outline));
        out.objects.push_back({std::move(title_object)});
        area_of.push_back(area);
    };
    // Drops the shown-but-unstored paragraph by its id, so other empty paragraphs of the outline
    // survive.
    const auto snapshot = [&](const TextOutline& o) {
        auto s = o.snapshot();
        const auto p = provisional.find(o.id);
        if (p != provisional.end() && !p->second.second)
            std::erase_if(s.paragraphs, [&](const onestore::page::PageParagraph& q) {
                return q.id == p->second.first.id;
            });
        return s;
    };
    for (const auto& item : content) {
        if (std::holds_alternative<Content::Date>(item.value)) {
            if (!date) return edit_failure(EditKind::InvalidStructure);
            emit_outline(date->outline);
        } else if (const auto* o = std::get_if<Content::Outline>(&item.value)) {
            emit_outline(o->outline);
        } else if (const auto* p = std::get_if<Content::Picture>(&item.value)) {
            out.objects.push_back({p->image});
            area_of.push_back(std::nullopt);
        } else if (const auto* f = std::get_if<Content::File>(&item.value)) {
            out.objects.push_back({f->attachment});
            area_of.push_back(std::nullopt);
        } else if (const auto* k = std::get_if<Content::Ink>(&item.value)) {
            out.objects.push_back({k->ink});
            area_of.push_back(std::nullopt);
        } else if (const auto* r = std::get_if<Content::ReadOnly>(&item.value)) {
            out.objects.push_back(r->object->object);
            area_of.push_back(std::nullopt);
        } else if (const auto* t = std::get_if<Content::Text>(&item.value)) {
            named.insert(t->id);
            // A text entry whose outline is no longer listed writes nothing; this is how a removed
            // outline leaves the page without its entry being erased.
            const auto found = std::ranges::find(outlines, t->id, &TextOutline::id);
            if (found != outlines.end()) emit_outline(snapshot(*found));
        }
    }
    // Outlines added since the page was built stand where an added outline goes: before the
    // first title, else last.
    std::vector<PageObject> added;
    for (const auto& o : outlines)
        if (!named.contains(o.id)) added.push_back({snapshot(o)});
    // Without a title this is the end iterator, so the same insert appends. area_of is not kept in
    // step here, as nothing reads it after this point.
    const auto title_at = std::ranges::find_if(out.objects, [](const PageObject& o) {
        return std::holds_alternative<onestore::page::Title>(o.value);
    });
    out.objects.insert(title_at, std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
    out.definitions = definitions;
    onestore::op::model::prune(out);
    // The title follows the title paragraph, else the page's first text, as the page model
    // keeps it.
    out.title = title;
    const auto* heading = onestore::op::model::title_paragraph(out.objects);
    onestore::op::model::retitle(out,
                                 heading != nullptr ? std::optional(heading->id) : std::nullopt);
    out.identity = identity;
    // The date line's owner takes precedence; the separately kept value serves pages without one.
    out.created = date ? std::optional(date->owner) : created;
    out.margin_origin = margin_origin;
    out.rtl = rtl;
    out.color = color;
    out.rule_lines = rule_lines;
    return out;
}

// Gives null for a list index out of range, as with an empty list. For the other two kinds of
// focus the pointer leads into `focus` itself, so replacing the focus invalidates it.
const TextOutline* CanvasEditor::active() const {
    return std::visit(
        [&](const auto& f) -> const TextOutline* {
            if constexpr (std::is_same_v<std::decay_t<decltype(f)>, Focus::Index>)
                return f.index < outlines.size() ? &outlines[f.index] : nullptr;
            else
                return &f.outline;
        },
        focus.value);
}

// The pointers lead into `outlines` and `focus` and go stale when either changes. The working copy
// takes its listed outline's slot, so the order is kept and no outline appears twice.
std::vector<const TextOutline*> CanvasEditor::shown() const {
    std::vector<const TextOutline*> out;
    out.reserve(outlines.size() + 1);
    for (const auto& o : outlines) out.push_back(&o);
    if (const auto* p = std::get_if<Focus::Provisional>(&focus.value)) {
        if (p->index < out.size()) out[p->index] = &p->outline;
    } else if (const auto* d = std::get_if<Focus::Detached>(&focus.value)) {
        out.push_back(&d->outline);
    }
    return out;
}

// Items anchored to the title store y relative to its bottom: with `bottom` 40, a date at y 5 and
// 20 high raises the result to 65. The result is never less than a numeric `bottom`, and items
// anchored elsewhere are ignored.
float CanvasEditor::header_bottom(const ExGuid& title_id, float bottom) const {
    using page::Content;
    float out = bottom;
    const auto raise = [&](float v) {
        // NaN is skipped but infinity passes through, which is why title_flow tests the results
        // for being finite.
        if (!std::isnan(v)) out = std::max(out, v);
    };
    for (const auto& item : content) {
        if (const auto* o = std::get_if<Content::Outline>(&item.value)) {
            if (o->anchor == title_id)
                raise(bottom + o->outline.layout.y.value_or(0.0F) + o->layout.height);
        } else if (const auto* d = std::get_if<Content::Date>(&item.value)) {
            if (d->anchor == title_id && date)
                raise(bottom + date->y().value_or(0) + date->height());
        }
    }
    return out;
}

std::optional<std::array<float, 2>> CanvasEditor::body_start() const {
    const TextOutline* heading = nullptr;
    for (const auto* o : shown())
        if (o->title) {
            heading = o;
            break;
        }
    if (heading == nullptr) return std::nullopt;
    // A title with a maximum height reserves all of it, so the body start does not shift while the
    // text is shorter than that.
    double bottom = heading->layout.height;
    if (heading->limits.max_height.has_value())
        bottom = std::max(bottom, static_cast<double>(*heading->limits.max_height));
    bottom += heading->limits.y.value_or(0.0F);
    const double b = header_bottom(heading->id, static_cast<float>(bottom));
    // Rounds up to the next grid line and goes one further. For b = 50, (50 - 14.4) / 18 is about
    // 1.98, which rounds up to 2; one more makes 3, and 3 * 18 + 14.4 = 68.4, the line after 50.4.
    const double y = (std::ceil((b - GRID_OFFSET) / GRID) + 1) * GRID + GRID_OFFSET;
    return std::array<float, 2>{heading->limits.x.value_or(0.0F), static_cast<float>(y)};
}

// `height` is the title's new height, while its outline still holds the old one; calling this
// after the new layout is in place would find no growth. The list is empty when the active outline
// is not a title, when the header does not grow, or when nothing lies in the band.
std::expected<std::vector<Placement>, EditorError> CanvasEditor::title_flow(float height) const {
    using page::Content;
    std::vector<Placement> out;
    const TextOutline* heading = active();
    if (heading == nullptr || !heading->title) return out;
    const float top_of_title = heading->limits.y.value_or(0.0F);
    // Both bottoms go through header_bottom, so a date or outline hanging under the title counts.
    // If the title grows from 30 to 50 at y 0 with nothing anchored, the band runs from 40.8 to
    // 61.52.
    const float old_bottom = header_bottom(heading->id, top_of_title + heading->layout.height);
    const float new_bottom = header_bottom(heading->id, top_of_title + height);
    if (!std::isfinite(old_bottom) || !std::isfinite(new_bottom))
        return std::unexpected(EditorError::invalid_geometry());
    if (old_bottom >= new_bottom) return out;
    const float band_top = old_bottom + FLOW_TOP;
    const float band_end = new_bottom + FLOW_GAP;
    const float left = heading->limits.x.value_or(0.0F) - FLOW_SIDE;
    const float right = heading->limits.x.value_or(0.0F) + heading->layout_width() + FLOW_SIDE;

    // `top` to `right` are the box used for testing, `x` and `y` the stored position that is
    // moved. `x` stays optional so that an object without one does not gain one by moving down.
    struct Candidate {
        ExGuid id;
        std::optional<float> x;
        float top = 0;
        float bottom = 0;
        float left = 0;
        float right = 0;
        // The stored y; a title's placeholder stands at its offset below it.
        float y = 0;
    };
    std::vector<Candidate> candidates;
    for (const auto* o : shown()) {
        if (o->title) continue;
        const float x = o->limits.x.value_or(0.0F);
        const float y = o->limits.y.value_or(0.0F);
        // An outline narrower than its minimum width still claims that width when tested against
        // the title's span.
        const float w = std::max(o->layout.width, o->min_width.value_or(0.0F));
        candidates.push_back(
            {o->id, std::optional<float>(o->limits.x), y, y + o->layout.height, x, x + w, y});
    }
    for (const auto& item : content) {
        if (const auto* p = std::get_if<Content::Picture>(&item.value)) {
            // Background pictures neither trigger the flow nor move with it.
            if (p->image.background) continue;
            if (const auto r = page::picture_rect(p->image))
                candidates.push_back({p->image.id, std::optional<float>(p->image.layout.x), (*r)[1],
                                      (*r)[3], (*r)[0], (*r)[2], (*r)[1]});
        } else if (const auto* r = std::get_if<Content::ReadOnly>(&item.value)) {
            const auto box = r->object->rect();
            const auto& where = layout_of(r->object->object);
            candidates.push_back({id_of(r->object->object), std::optional<float>(where.x), box[1],
                                  box[3], box[0], box[2], where.y.value_or(0.0F)});
        }
    }
    std::optional<float> top;
    for (const auto& c : candidates) {
        // Finds the highest object that starts inside the band and overlaps the title's widened
        // span. One starting above the band does not trigger a move, even if it reaches into it.
        const bool in_band = c.top >= band_top && c.top < band_end;
        const bool meets = c.left <= right && c.right >= left;
        if (in_band && meets) top = top ? std::min(*top, c.top) : c.top;
    }
    if (!top) return out;
    // One shift for all, so distances between moved objects are kept. With the band ending at
    // 61.52 and the highest object at 45, delta is 16.52, and an object at 200 goes to 216.52.
    const float delta = band_end - *top;
    for (const auto& c : candidates) {
        // The sideways test is not repeated: objects level with or below the trigger move even
        // when they stand beside the title, which keeps rows aligned.
        if (c.top < *top) continue;
        const float moved_top = c.top + delta;
        const float moved_bottom = c.bottom + delta;
        // One coordinate that is not finite fails the whole call, so the caller never gets part of
        // the moves.
        if (!std::isfinite(moved_top) || !std::isfinite(moved_bottom))
            return std::unexpected(EditorError::invalid_geometry());
        out.push_back({c.x, c.y + delta, c.id});
    }
    return out;
}

}  // namespace canvas::editor
