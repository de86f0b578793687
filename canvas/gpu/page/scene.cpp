/*
 * Builds the scene of a page and answers where its parts stand. `pictures` gathers sources from
 * the content and from an editor's text outlines and records those a decoder accepts;
 * `mark_unavailable` then swaps page-level pictures without a record for placeholders, so it has
 * to run second. A scene from `create` owns its content, while one from `from_page` or `refresh`
 * reads the editor's, which must be passed to the later calls. For each update `placements` gives
 * the rectangles by id and `picture::update` works on the records.
 */
#include "canvas/gpu/page/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "base/os/clock.hpp"
#include "base/result/try.hpp"
#include "draw/render/image_decoder.hpp"

namespace canvas::gpu::page {
namespace {

using editor::page::ReadOnlyObject;
using onestore::page::PageParagraph;
using onestore::page::Payload;

float or_zero(const onestore::document::Compact<float>& v) {
    return v.has_value() ? *v : 0.0F;
}
float or_zero(const std::optional<float>& v) {
    return v.value_or(0.0F);
}

// Sides run left, top, right, bottom: {10, 20, 110, 80} moved by {36, 72} gives {46, 92, 146,
// 152}.
Rect moved(const Rect& r, Point by) {
    return {r[0] + by[0], r[1] + by[1], r[2] + by[0], r[3] + by[1]};
}

// The identity and sources of one picture or file preview to try.
struct Candidate {
    ExGuid id;
    Payload first;
    Payload second;
};

// Goes down into table cells, so pictures of nested tables are found at any depth, in document
// order.
void walk(std::span<const PageParagraph> paragraphs, std::vector<Candidate>& out) {
    for (const auto& p : paragraphs) {
        if (const auto* table = p.content.table()) {
            for (const auto& row : table->rows)
                for (const auto& cell : row.cells) walk(cell.paragraphs, out);
        } else if (const auto* image = p.content.get_if<onestore::page::Image>()) {
            out.push_back({image->id, image->bytes, image->display});
        } else if (const auto* file = p.content.get_if<onestore::page::Attachment>()) {
            out.push_back({file->id, file->preview, nullptr});
        }
    }
}

// The natural size of the first source a decoder accepts.
std::optional<std::pair<Payload, picture::Size>> accepted(const Candidate& c) {
    // The second source is tried when the first is null or refused, and the one accepted is
    // returned with its size, so the record's bytes and natural size belong together.
    for (const auto* source : {&c.first, &c.second}) {
        if (!*source) continue;
        const auto decoder = draw::render::decoder(**source);
        if (decoder)
            return std::pair{*source, picture::Size{(*decoder)->width(), (*decoder)->height()}};
    }
    return std::nullopt;
}

std::optional<EditorView::TextOutline> find_outline(const EditorView* editor, const ExGuid& id) {
    if (editor == nullptr) return std::nullopt;
    for (auto& o : editor->text_outlines())
        if (o.id == id) return o;
    return std::nullopt;
}

}  // namespace

SceneError SceneError::of(const editor::EditorError& error) {
    if (error.kind == editor::EditorError::Kind::InvalidGeometry) return {};
    return {Kind::Editor, {}, error};
}

std::string SceneError::message() const {
    switch (kind) {
        case Kind::Layout:
            return layout.message();
        case Kind::Editor:
            return editor.message();
        case Kind::MissingOutline:
            return "An editable outline is missing from this page.";
        case Kind::MissingImage:
            return "An image is missing its data or dimensions.";
        case Kind::InvalidGeometry:
            break;
    }
    return editor::INVALID_GEOMETRY;
}

std::ostream& operator<<(std::ostream& out, const SceneError& error) {
    return out << error.message();
}

// Without an anchor the position is the origin. With one, y counts down from the bottom of the
// anchor outline as the editor now lays it out, and x is unchanged. An anchor at y 100 with height
// 40 puts a position of y 10 at 150; if a stored height of 60 applies, at 170. An anchored
// position fails when there is no editor or it has no such outline.
std::expected<Point, SceneError> outline_origin(Point position, const std::optional<ExGuid>& anchor,
                                                const EditorView* editor) {
    if (!anchor) return position;
    const auto found = find_outline(editor, *anchor);
    if (!found) return std::unexpected(SceneError{SceneError::Kind::MissingOutline});
    float h = found->height;
    if (found->stored_height_applies) {
        const float stored = found->max_height.value_or(0.0F);
        if (!std::isnan(stored)) h = std::max(h, stored);
    }
    const auto bottom = static_cast<float>(static_cast<double>(or_zero(found->y)) + h);
    return Point{position[0], position[1] + bottom};
}

// The content is moved in after the marking, so the placeholders are part of it.
std::expected<PageScene, SceneError> PageScene::create(onestore::page::Page page,
                                                       layout::TextEngine& engine) {
    auto built = editor::page::build(page, engine);
    if (!built) return std::unexpected(SceneError::of(built.error()));
    auto scene = pictures(built->content, nullptr);
    if (!scene) return std::unexpected(scene.error());
    RETURN_IF_ERROR(scene->mark_unavailable(built->content, engine));
    scene->content = std::move(built->content);
    scene->definitions = std::move(page.definitions);
    return scene;
}

// Each entry points at the editor's own layout, so a list must not be kept across a change to the
// editor.
std::vector<EditorView::TextOutline> EditorOf::text_outlines() const {
    std::vector<TextOutline> out;
    for (const auto* o : editor_->shown()) {
        const auto& at = o->limits;
        out.push_back({o->id, at.x.has_value() ? std::optional(*at.x) : std::nullopt,
                       at.y.has_value() ? std::optional(*at.y) : std::nullopt, o->layout.height,
                       at.max_height.has_value() ? std::optional(*at.max_height) : std::nullopt,
                       // A title keeps at least its stored height, as it is stacked.
                       o->title, o->document.nodes(), &o->layout});
    }
    return out;
}

std::optional<EditorView::Title> EditorOf::title() const {
    const auto& date = editor_->date;
    if (!date) return std::nullopt;
    const auto& at = date->outline.layout;
    Title out;
    out.x = at.x.has_value() ? std::optional(*at.x) : std::nullopt;
    out.y = at.y.has_value() ? std::optional(*at.y) : std::nullopt;
    out.width = date->layout.width;
    out.height = date->layout.height;
    for (const auto& p : date->paragraphs()) {
        const auto* text = p.content.get_if<onestore::page::TextObject>();
        // A paragraph that is not text gets an empty mark, which keeps `marks[i]` beside
        // `paragraphs[i]` for `date_fields`.
        out.marks.push_back(text != nullptr ? text->date_field : std::nullopt);
    }
    out.paragraphs = date->layout.paragraphs;
    return out;
}

// `view` borrows the editor, so its last use comes before the editor is moved into the pair.
std::expected<std::pair<PageScene, editor::CanvasEditor>, SceneError> PageScene::from_page(
    const onestore::page::Page& page, layout::TextEngine& engine) {
    auto editor = editor::CanvasEditor::from_page(page, engine);
    if (!editor) return std::unexpected(SceneError::of(editor.error()));
    const EditorOf view{*editor};
    ASSIGN_OR_RETURN(auto scene, pictures(editor->content, &view));
    RETURN_IF_ERROR(scene.mark_unavailable(editor->content, engine));
    return std::pair{std::move(scene), std::move(*editor)};
}

// Makes a whole new scene from the editor, then carries over the records of pictures whose bytes
// are unchanged, so their rasters need not be made again. A picture with new bytes starts from a
// fresh record, and one that has gone loses its record. The new scene has no `content` of its own,
// so it reads the editor's from then on.
std::expected<void, SceneError> PageScene::refresh(editor::CanvasEditor& editor,
                                                   layout::TextEngine& engine) {
    const EditorOf view{editor};
    ASSIGN_OR_RETURN(auto fresh, pictures(editor.content, &view));
    // A failed marking leaves the list as it was; old records move over only once the new
    // scene is whole, so a failure keeps them.
    RETURN_IF_ERROR(fresh.mark_unavailable(editor.content, engine));
    for (auto& [id, record] : fresh.picture_map) {
        const auto old = picture_map.find(id);
        if (old == picture_map.end()) continue;
        const auto& a = old->second.bytes;
        const auto& b = record.bytes;
        // The same address and size settle it without reading the data; equal bytes held elsewhere
        // are found by the full comparison. A record without bytes is not carried over.
        const bool same =
            a && b &&
            ((a->data() == b->data() && a->size() == b->size()) || std::ranges::equal(*a, *b));
        // This empties the old record, which is harmless because the loop has no early return and
        // the old map is replaced right after it.
        if (same) record = std::move(old->second);
    }
    *this = std::move(fresh);
    return {};
}

// Records are found by id alone, so two accepted sources under one id fail the whole scene. That
// holds across the content and the editor's outlines too: a picture reached through both would
// fail it.
std::expected<PageScene, SceneError> PageScene::pictures(std::span<const Content> content,
                                                         const EditorView* editor) {
    std::vector<Candidate> candidates;
    for (const auto& entry : content) {
        if (const auto* o = std::get_if<Content::Outline>(&entry.value)) {
            walk(o->outline.paragraphs, candidates);
        } else if (const auto* p = std::get_if<Content::Picture>(&entry.value)) {
            candidates.push_back({p->image.id, p->image.bytes, p->image.display});
        } else if (const auto* f = std::get_if<Content::File>(&entry.value)) {
            candidates.push_back({f->attachment.id, f->attachment.preview, nullptr});
        }
    }
    if (editor != nullptr)
        for (const auto& o : editor->text_outlines()) walk(o.paragraphs, candidates);

    PageScene scene;
    const Instant now = base::os::monotonic_time();
    for (const auto& c : candidates) {
        auto source = accepted(c);
        // No record is how `mark_unavailable` knows a picture cannot be shown. A file preview or a
        // picture inside an outline is skipped just as quietly, but gets no placeholder there.
        if (!source) continue;
        picture::Picture record;
        record.wanted_at = now;
        record.bytes = std::move(source->first);
        record.natural = source->second;
        // A header with a side of 0 gives nothing to draw at any size.
        record.failed = record.natural[0] == 0 || record.natural[1] == 0;
        if (!scene.picture_map.emplace(c.id, std::move(record)).second)
            return std::unexpected(SceneError{SceneError::Kind::InvalidGeometry});
    }
    return scene;
}

// Looks at page-level pictures, not at those inside outlines. A record marked failed still counts
// as present, so a picture with a side of 0 keeps its entry.
std::expected<void, SceneError> PageScene::mark_unavailable(std::vector<Content>& entries,
                                                            layout::TextEngine& engine) const {
    // Built aside: a placeholder that cannot be made leaves the list as it was.
    std::vector<std::optional<Content>> replacements(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto* p = std::get_if<Content::Picture>(&entries[i].value);
        if (p == nullptr || picture_map.contains(p->image.id)) continue;
        auto placeholder = ReadOnlyObject::create(onestore::page::PageObject{p->image}, {},
                                                  editor::page::IMAGE_UNAVAILABLE_MESSAGE, engine);
        if (!placeholder) return std::unexpected(SceneError::of(placeholder.error()));
        replacements[i] = Content{Content::ReadOnly{std::move(*placeholder)}};
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (replacements[i]) entries[i] = std::move(*replacements[i]);
    return {};
}

// The scene's own content wins even when an editor is given. The span borrows from whichever owner
// it came from.
std::span<const Content> PageScene::content_of(const EditorView* editor) const {
    if (content) return *content;
    if (editor != nullptr) return editor->content();
    return {};
}

// An entry that has no place is left out instead of failing the list: a date without a title, an
// outline whose anchor is not found, a picture without a rectangle, ink without a box. The flag is
// false for pictures and true for the rest. The editor's text outlines serve as anchors here and
// add no bounds.
std::vector<ContentBound> PageScene::content_bounds(const EditorView* editor) const {
    std::vector<ContentBound> out;
    const auto title = editor != nullptr ? editor->title() : std::nullopt;
    for (const auto& entry : content_of(editor)) {
        if (const auto* d = std::get_if<Content::Date>(&entry.value)) {
            if (!title) continue;
            const auto origin =
                outline_origin({or_zero(title->x), or_zero(title->y)}, d->anchor, editor);
            if (!origin) continue;
            out.push_back({{(*origin)[0], (*origin)[1], (*origin)[0] + title->width,
                            (*origin)[1] + title->height},
                           true});
        } else if (const auto* o = std::get_if<Content::Outline>(&entry.value)) {
            const auto origin = outline_origin(
                {or_zero(o->outline.layout.x), or_zero(o->outline.layout.y)}, o->anchor, editor);
            if (!origin) continue;
            out.push_back({{(*origin)[0], (*origin)[1], (*origin)[0] + o->layout.width,
                            (*origin)[1] + o->layout.height},
                           true});
        } else if (const auto* p = std::get_if<Content::Picture>(&entry.value)) {
            if (const auto rect = editor::page::picture_rect(p->image))
                out.push_back({*rect, false});
        } else if (const auto* k = std::get_if<Content::Ink>(&entry.value)) {
            const auto& box = k->bounds();
            if (!box) continue;
            // The box is relative to the drawing's position: at x 100, a left of -5 and a width of
            // 30 span 95 to 125.
            const float x = or_zero(k->ink.layout.x) + box->left;
            const float y = or_zero(k->ink.layout.y) + box->top;
            out.push_back({{x, y, x + box->width, y + box->height}, true});
        } else if (const auto* r = std::get_if<Content::ReadOnly>(&entry.value)) {
            out.push_back({r->object->rect(), true});
        } else if (const auto file = entry.file()) {
            out.push_back({file->second, true});
        }
    }
    return out;
}

std::vector<std::pair<onestore::page::DateField, Rect>> PageScene::date_fields(
    const EditorView* editor) const {
    using onestore::page::DateField;
    std::vector<std::pair<DateField, Rect>> out;
    const auto title = editor != nullptr ? editor->title() : std::nullopt;
    if (!title) return out;
    const auto entries = content_of(editor);
    const auto date = std::ranges::find_if(
        entries, [](const Content& c) { return std::holds_alternative<Content::Date>(c.value); });
    if (date == entries.end()) return out;
    const auto origin = outline_origin({or_zero(title->x), or_zero(title->y)},
                                       std::get<Content::Date>(date->value).anchor, editor);
    if (!origin) return out;
    const auto& marks = title->marks;
    // Date comes first unless a mark says otherwise. Marks of {none, Date} make this false, so the
    // unmarked first paragraph becomes Time; {none, none} gives Date, then Time. A mark that is
    // present is used as it stands.
    const bool date_first = !((!marks.empty() && marks[0] == DateField::Time) ||
                              (marks.size() > 1 && marks[1] == DateField::Date));
    const std::size_t n = std::min({std::size_t{2}, marks.size(), title->paragraphs.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const bool first = (i == 0) == date_first;
        const DateField kind = marks[i].value_or(first ? DateField::Date : DateField::Time);
        const auto& p = title->paragraphs[i];
        // The least width, so that an empty field still has an area; otherwise the widest line
        // counts, 95 for lines of 80 and 95.
        float width = 12.0F;
        if (p.text_layout.layout)
            for (const auto& line : p.text_layout.layout->lines())
                width = std::max(width, static_cast<float>(line.advance));
        // Needs at least one line in the paragraph, even when it has no text.
        const auto& last = p.text_layout.lines.back();
        const float x = (*origin)[0] + p.origin[0];
        const float y = (*origin)[1] + p.origin[1];
        out.push_back({kind, {x, y, x + width, y + last.top + last.height}});
    }
    return out;
}

std::vector<std::pair<ExGuid, outline::ParagraphTag>> PageScene::object_tags(
    const EditorView* editor, const ObjectPreview& preview) const {
    std::vector<std::pair<ExGuid, outline::ParagraphTag>> out;
    // Follows the same choice as `content_of`, so that tags are read with the definitions of the
    // owner they came from.
    const auto& defs = content || editor == nullptr ? definitions : editor->definitions();
    for (const auto& entry : content_of(editor)) {
        const auto tagged = entry.tagged();
        if (!tagged) continue;
        // While an object is previewed, its tags follow the preview's rectangle.
        const Rect rect = preview && preview->first == tagged->id ? preview->second : tagged->rect;
        for (auto& tag : outline::object_tags(tagged->tags, defs, rect))
            out.emplace_back(tagged->id, std::move(tag));
    }
    return out;
}

std::uint64_t PageScene::raster_bytes() const {
    std::uint64_t total = 0;
    // Four bytes a pixel, so 1000 by 500 counts 2,000,000. The 64-bit factor stands first so that
    // the product cannot wrap at 32 bits. Encoded bytes are not counted.
    for (const auto& [id, p] : picture_map)
        if (p.raster) total += std::uint64_t{4} * p.raster->width() * p.raster->height();
    return total;
}

// Rectangles are in page coordinates, while layouts hold them relative to their outline or file,
// hence the moves. Objects without a picture record are listed too.
std::vector<picture::Placement> PageScene::placements(const EditorView* editor) const {
    std::vector<picture::Placement> out;
    for (const auto& entry : content_of(editor)) {
        if (const auto* o = std::get_if<Content::Outline>(&entry.value)) {
            const auto origin = outline_origin(
                {or_zero(o->outline.layout.x), or_zero(o->outline.layout.y)}, o->anchor, editor);
            if (!origin) continue;
            for (const auto& object : o->layout.objects)
                out.emplace_back(object.id, moved(object.rect, *origin));
        } else if (const auto* p = std::get_if<Content::Picture>(&entry.value)) {
            if (const auto rect = editor::page::picture_rect(p->image))
                out.emplace_back(p->image.id, *rect);
        } else if (const auto* f = std::get_if<Content::File>(&entry.value)) {
            out.emplace_back(f->attachment.id,
                             moved(f->layout.rect, {or_zero(f->attachment.layout.x),
                                                    or_zero(f->attachment.layout.y)}));
        }
    }
    if (editor != nullptr)
        for (const auto& o : editor->text_outlines()) {
            if (o.layout == nullptr) continue;
            // A text outline's own y is used as it is; there is no anchor to resolve, unlike for
            // the outlines in the content.
            const Point origin{or_zero(o.x), or_zero(o.y)};
            for (const auto& object : o.layout->objects)
                out.emplace_back(object.id, moved(object.rect, origin));
        }
    return out;
}

bool PageScene::update_pictures(const EditorView* editor, const Rect& visible, float zoom,
                                const Paper& paper, const WakerHandle& waker) {
    return update_pictures_at(editor, visible, zoom, paper, waker, base::os::monotonic_time());
}

// Takes the time from the caller, so that a caller can choose the instant the records are judged
// at. The placements are worked out anew on each call, so moved objects are seen.
bool PageScene::update_pictures_at(const EditorView* editor, const Rect& visible, float zoom,
                                   const Paper& /*paper: for template art, not drawn yet*/,
                                   const WakerHandle& waker, Instant now) {
    const auto placed = placements(editor);
    return picture::update(picture_map, placed, visible, zoom, waker, now);
}

// Blocks the caller until an update reports that it is done. The infinite rectangle leaves no
// picture outside the visible area, and the silent waker suffices because the loop polls every
// millisecond. Each round reads the clock again, which lets work with a later start come due.
void PageScene::settle(const EditorView* editor, float zoom, const Paper& paper) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    const Rect everywhere{-INF, -INF, INF, INF};
    const auto waker = silent_waker();
    while (!update_pictures(editor, everywhere, zoom, paper, waker))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace canvas::gpu::page
