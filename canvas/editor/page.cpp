/*
 * Turns the stored objects of a page into the list of content items that is drawn and edited.
 * `build` takes the objects off the page and hands each, in page order, to the handler for its
 * type, which appends to the shared `Built` or returns the failure that ends the build. In
 * editable mode a body outline or a title's text is first tried as a `TextOutline`, and falls back
 * to a plain drawn layout with a recorded reason. Content that cannot be shown becomes a
 * `ReadOnlyObject`, a box with a message. The remaining functions compute the rectangles of
 * pictures, files and ink, and keep the cached boxes and revision of a drawing.
 */
#include "canvas/editor/page.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>

#include "base/result/try.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/ink.hpp"
#include "canvas/outline/files.hpp"
#include "onestore/op/model/structure.hpp"

namespace canvas::editor::page {
namespace {

using onestore::page::PageObject;
using onestore::page::Point;
using Kind = layout::LayoutError::Kind;
using EditKind = onestore::page::text::EditError::Kind;

bool finite(float v) {
    return std::isfinite(v);
}
bool positive(float v) {
    return v > 0 && std::isfinite(v);
}
bool unsigned_size(float v) {
    return v >= 0 && std::isfinite(v);
}
// An absent value counts as 0, but a present NaN or infinity passes through, so callers test
// either the input with `usable` or the computed result with `finite`.
float or_zero(const onestore::document::Compact<float>& v) {
    return v.has_value() ? *v : 0.0F;
}
// A present coordinate must be a number.
bool usable(const onestore::document::Compact<float>& v) {
    return !v.has_value() || finite(*v);
}

// Running minima and maxima leave a NaN candidate out.
void widen(std::optional<Rect>& box, const Rect& r) {
    if (!box) {
        // The first rectangle is taken as it stands, NaN edges included; the `isnan(b[...])` tests
        // below let the next real number replace such an edge.
        box = r;
        return;
    }
    auto& b = *box;
    // Edges 0 and 1 are left and top and take the minimum; edges 2 and 3 are right and bottom and
    // take the maximum. Joining {0, 0, 4, 4} with {-1, 2, 3, 9} gives {-1, 0, 4, 9}.
    for (int i = 0; i < 2; ++i) {
        if (r[i] < b[i] || std::isnan(b[i])) b[i] = std::isnan(r[i]) ? b[i] : r[i];
        if (r[i + 2] > b[i + 2] || std::isnan(b[i + 2]))
            b[i + 2] = std::isnan(r[i + 2]) ? b[i + 2] : r[i + 2];
    }
}

// Whether any paragraph, those in table cells included, holds text.
// The level the store gives an outline's own paragraphs.
constexpr std::uint32_t OWN_LEVEL = 2;

// The test is on the kind of content, not its length: a paragraph with an empty string counts as
// text, so an outline holding one gets no provisional paragraph in `body_outline`.
bool has_text(const onestore::page::Outline& outline) {
    auto walk = document::descendants(outline.paragraphs);
    while (auto entry = walk.next())
        if (entry->paragraph->content.holds<onestore::page::TextObject>()) return true;
    return false;
}

// The reference points into `object`, so it must not be used once the object has been moved. Each
// alternative of the variant needs a `layout` member for this to compile.
const onestore::document::Layout& layout_of(const PageObject& object) {
    return std::visit([](const auto& o) -> const onestore::document::Layout& { return o.layout; },
                      object.value);
}

[[nodiscard]] std::unexpected<EditorError> edit_failure(EditKind kind) {
    return std::unexpected(EditorError::of(onestore::page::text::EditError{kind}));
}
[[nodiscard]] std::unexpected<EditorError> layout_failure(Kind kind) {
    return std::unexpected(EditorError::of(layout::LayoutError{kind}));
}
[[nodiscard]] std::unexpected<EditorError> geometry_failure() {
    return std::unexpected(EditorError::invalid_geometry());
}

// Takes over the object. A failure to make the box, such as a negative stored size, is passed on
// and ends the build, so falling back to a placeholder can itself fail.
[[nodiscard]] std::expected<void, EditorError> placeholder(std::vector<Content>& content,
                                                           PageObject object, Point offset,
                                                           std::string_view message,
                                                           layout::TextEngine& engine) {
    ASSIGN_OR_RETURN(auto made, ReadOnlyObject::create(std::move(object), offset, message, engine));
    content.push_back({Content::ReadOnly{std::move(made)}});
    return {};
}

// Static mode: an outline that cannot be laid out for content it does not model becomes a
// placeholder; any other layout failure ends the build.
[[nodiscard]] std::expected<void, EditorError> static_outline(std::vector<Content>& content,
                                                              onestore::page::Outline outline,
                                                              const onestore::page::Page& page,
                                                              layout::TextEngine& engine) {
    // An outline that stores no width is laid out at the usual 468 points, as in the editor:
    // refusing it would leave the whole page unshown.
    auto laid =
        outline::outline_layout(outline, engine, page.definitions, outline::stored_width(outline));
    if (!laid) {
        if (laid.error().kind != Kind::UnsupportedContent)
            return std::unexpected(EditorError::of(laid.error()));
        return placeholder(content, PageObject{std::move(outline)}, {}, UNSUPPORTED_MESSAGE,
                           engine);
    }
    // The empty last field means that the outline hangs below no title text and its y is a page
    // coordinate; `title_object` fills it for outlines that follow the title.
    content.push_back({Content::Outline{std::move(outline), std::move(*laid), std::nullopt}});
    return {};
}

// The identities of the text outlines made so far, paragraphs included, so that an outline
// repeating one is shown read-only instead of refusing the page.
struct Identities {
    std::set<ExGuid> seen;

    // Takes the outline's identities unless one of them is taken already.
    [[nodiscard]] std::expected<void, EditorError> take(const TextOutline& outline) {
        // Starts from the outline's own id, so two outlines with the same id clash even when their
        // paragraphs differ.
        std::set<ExGuid> own{outline.id};
        auto valid = document::validate_run(outline.document.nodes(), {}, 0, own);
        if (!valid) return std::unexpected(EditorError::of(valid.error()));
        // All ids are checked before the merge, so a refused outline leaves `seen` as it was and
        // blocks no later outline with its other ids.
        for (const auto& id : own)
            if (seen.contains(id)) return edit_failure(EditKind::InvalidStructure);
        seen.merge(own);
        return {};
    }
};

// The state shared while one page is built. `build` initializes it by position, so the order of
// the fields matters. `page` has already lost its objects by the time the methods run and is read
// for its definitions, margin origin and creation time.
struct Builder {
    Built built;
    onestore::page::Page& page;
    layout::TextEngine& engine;
    bool editable = false;
    Identities ids;

    // Editable mode: an outline the editor refuses is drawn as in the static form, else as a
    // placeholder, with the sentence that says why; only page-level faults end the build.
    [[nodiscard]] std::expected<void, EditorError> read_only(onestore::page::Outline outline,
                                                             std::string sentence) {
        // Copied first, because `outline` is moved into the content before the id is recorded with
        // its sentence.
        const ExGuid id = outline.id;
        auto laid = outline::outline_layout(outline, engine, page.definitions,
                                            outline::stored_width(outline));
        if (laid) {
            built.content.push_back(
                {Content::Outline{std::move(outline), std::move(*laid), std::nullopt}});
        } else {
            auto done = placeholder(built.content, PageObject{std::move(outline)}, {},
                                    UNSUPPORTED_MESSAGE, engine);
            if (!done) return done;
        }
        built.read_only.push_back({id, std::move(sentence)});
        return {};
    }

    // A text outline of `outline`, or the sentence of why it is shown read-only.
    [[nodiscard]] std::expected<TextOutline, std::string> editable_outline(
        const onestore::page::Outline& outline) {
        auto made = TextOutline::from_outline(engine, outline, page.definitions);
        if (!made) return std::unexpected(made.error().message());
        if (made->is_grouped()) return std::unexpected(std::string(OUTLINE_GROUPS_MESSAGE));
        // Taking the ids comes last because it records them: an outline refused by one of the
        // tests above must not make a later one look like a repeat.
        if (auto taken = ids.take(*made); !taken) return std::unexpected(taken.error().message());
        return std::move(*made);
    }

    // Static mode goes straight to a drawn layout. Editable mode first makes sure there is a text
    // paragraph to type into, then tries a `TextOutline`, and draws the outline read-only with the
    // reason if that is refused.
    [[nodiscard]] std::expected<void, EditorError> body_outline(onestore::page::Outline outline) {
        if (!usable(outline.layout.x) || !usable(outline.layout.y)) return geometry_failure();
        if (!editable) return static_outline(built.content, std::move(outline), page, engine);
        std::optional<onestore::page::Outline> grown;
        if (!has_text(outline)) {
            auto added = document::node(onestore::page::text::Paragraph::create("", {}), {});
            if (!added) return std::unexpected(EditorError::of(added.error()));
            // In the form its insertion stores, beside the outline's own paragraphs (or one
            // level below the outline, where the store keeps them), so the page shows what the
            // section will hold.
            auto& text = added->content.get_if<onestore::page::TextObject>()->text;
            text = onestore::op::model::inserted_text(text);
            // Looks for the first paragraph without a parent, whose level the new one copies. With
            // a first top paragraph at level 3 the new one gets 3; with no paragraphs it gets 2.
            const auto top = std::ranges::find_if(outline.paragraphs,
                                                  [](const auto& p) { return !p.parent; });
            added->level = top != outline.paragraphs.end() ? top->level : OWN_LEVEL;
            // The paragraph goes into a copy, so that the read-only route below still draws the
            // outline as stored, without the added paragraph.
            grown = outline;
            grown->paragraphs.push_back(*added);
            built.provisional.insert_or_assign(outline.id, std::move(*added));
        }
        auto made = editable_outline(grown ? *grown : outline);
        if (!made) {
            built.provisional.erase(outline.id);
            return read_only(std::move(outline), std::move(made.error()));
        }
        // The content item holds just the id, while the outline itself lives in `built.outlines`.
        // The id has to be read before the next line moves the outline away.
        built.content.push_back({Content::Text{made->id}});
        built.outlines.push_back(std::move(*made));
        return {};
    }

    [[nodiscard]] std::expected<void, EditorError> title_object(onestore::page::Title title);
};

// One laid-out outline of a title. Its x and y are relative to the title's own origin;
// `title_object` adds the title's position and the page margin.
struct Stacked {
    outline::OutlineLayout layout;
    float x = 0;
    float y = 0;
};

// A title's outlines one below the other; a present y is an offset below the previous bottom.
[[nodiscard]] std::expected<std::vector<Stacked>, layout::LayoutError> stack(
    const onestore::page::Title& title, const onestore::page::Page& page,
    layout::TextEngine& engine) {
    std::vector<Stacked> out;
    double top = 0;
    for (const auto& o : title.outlines) {
        ASSIGN_OR_RETURN(auto laid, outline::outline_layout(o, engine, page.definitions,
                                                            outline::stored_width(o)));
        const float x = or_zero(o.layout.x);
        // A missing y puts the outline directly at the previous bottom, a negative one lets it
        // overlap. The sum is kept in double and narrowed here, so it is tested for overflow
        // below.
        const float y = static_cast<float>(top + or_zero(o.layout.y));
        const float mh = or_zero(o.layout.max_height);
        if (!finite(x) || !finite(y) || !finite(mh) || mh < 0)
            return std::unexpected(layout::LayoutError{Kind::InvalidSpacing});
        // The stored maximum height acts as a minimum here, and a title outline adds 3.6 below
        // itself. With a laid height of 20, a stored 30 and y 0, the bottom is 33.6, and a next
        // outline with y 5 starts at 38.6.
        const float bottom = std::max(laid.height, mh) + y + (o.title ? 3.6F : 0.0F);
        if (!finite(bottom)) return std::unexpected(layout::LayoutError{Kind::InvalidSpacing});
        top = bottom;
        out.push_back({std::move(laid), x, y});
    }
    return out;
}

// Stacks the outlines, records their stored positions, picks the text outline that serves as
// anchor, then emits all of them in order with page coordinates or, below an anchor, with
// distances from its bottom.
std::expected<void, EditorError> Builder::title_object(onestore::page::Title title) {
    if (!usable(title.layout.x) || !usable(title.layout.y))
        return layout_failure(Kind::InvalidSpacing);
    auto stacked = stack(title, page, engine);
    if (!stacked) {
        // One outline with unsupported content turns the whole title into a single placeholder, in
        // editable mode too, and no title area is recorded. The margin origin is passed along
        // because a title's stored position leaves it out.
        if (stacked.error().kind != Kind::UnsupportedContent)
            return std::unexpected(EditorError::of(stacked.error()));
        return placeholder(built.content, PageObject{std::move(title)}, page.margin_origin,
                           UNSUPPORTED_MESSAGE, engine);
    }
    TitleArea area{title.id, title.date, title.layout, {}};
    // Keeps the positions as stored, with an absent coordinate staying absent rather than 0. This
    // must come before the loop below, which overwrites the layouts with computed positions.
    for (const auto& o : title.outlines)
        area.positions.insert_or_assign(
            o.id, std::pair{o.layout.x.has_value() ? std::optional(*o.layout.x) : std::nullopt,
                            o.layout.y.has_value() ? std::optional(*o.layout.y) : std::nullopt});
    built.title_areas.push_back(std::move(area));

    const float left = or_zero(title.layout.x) + page.margin_origin.x;
    const float top = or_zero(title.layout.y) + page.margin_origin.y;
    // The title's text outline, which the others follow when it grows or shrinks. One the editor
    // cannot edit leaves the whole title drawn where it is stored.
    std::optional<std::size_t> anchor;
    std::optional<TextOutline> title_text;
    double anchor_bottom = 0;
    if (editable) {
        // The first outline flagged as title becomes the anchor; further flagged ones are drawn
        // like the rest. In static mode there is no anchor and all positions stay page
        // coordinates.
        for (std::size_t i = 0; i < title.outlines.size() && !anchor; ++i)
            if (title.outlines[i].title) anchor = i;
    }
    if (anchor) {
        // A copy, since a refused outline is drawn later from `title.outlines` and its position is
        // worked out again there.
        auto o = title.outlines[*anchor];
        const auto& s = (*stacked)[*anchor];
        const float x = left + s.x;
        const float y = top + s.y;
        if (!finite(x) || !finite(y)) return geometry_failure();
        o.layout.x = x;
        o.layout.y = y;
        auto made = editable_outline(o);
        if (made) {
            const float mh = or_zero(made->limits.max_height);
            // The page y of the anchor's lower edge, using the larger of laid and stored height as
            // `stack` does, but without the 3.6 gap, which therefore stays part of the followers'
            // distance.
            anchor_bottom =
                static_cast<double>(or_zero(made->limits.y)) + std::max(made->layout.height, mh);
            title_text = std::move(*made);
        } else {
            built.read_only.push_back({o.id, std::move(made.error())});
            // Without an anchor the loop below treats this outline like the others, and
            // `anchor_id` stays empty, so nothing is placed relative to it.
            anchor.reset();
        }
    }
    // Copied out now because `title_text` is moved into `built.outlines` in the loop, while later
    // outlines still need the id.
    const std::optional<ExGuid> anchor_id =
        title_text ? std::optional(title_text->id) : std::nullopt;
    for (std::size_t i = 0; i < title.outlines.size(); ++i) {
        auto& o = title.outlines[i];
        auto& s = (*stacked)[i];
        const float x = left + s.x;
        float y = top + s.y;
        if (!finite(x) || !finite(y)) return geometry_failure();
        if (anchor && i == *anchor) {
            built.content.push_back({Content::Text{title_text->id}});
            built.outlines.push_back(std::move(*title_text));
            continue;
        }
        // From here y is a distance from the anchor's bottom. With the bottom at 60 and the
        // outline at 63.6 it becomes 3.6; an outline placed above that bottom gets a negative
        // value. Whoever reads the y must check whether the anchor id is set.
        if (anchor_id) y = static_cast<float>(y - anchor_bottom);
        o.layout.x = x;
        o.layout.y = y;
        // The date outline is made editable when the page has a creation time; otherwise it is
        // drawn as an ordinary outline.
        if (editable && title.date == o.id && page.created) {
            auto made = date::PageDate::create(*page.created, o, engine, page.definitions);
            if (made) {
                // `built` has room for one date, so a second one ends the build instead of
                // replacing the first.
                if (built.date) return geometry_failure();
                built.date = std::move(*made);
                built.content.push_back({Content::Date{anchor_id}});
                continue;
            }
            const auto& e = made.error();
            // Unsupported content in the date falls through and is drawn as a plain outline; any
            // other failure ends the build.
            if (e.kind != EditorError::Kind::Edit || e.edit.kind != EditKind::UnsupportedContent)
                return std::unexpected(e);
        }
        // Reuses the layout made by `stack`, as only the outline's position has changed since.
        built.content.push_back({Content::Outline{std::move(o), std::move(s.layout), anchor_id}});
    }
    return {};
}

[[nodiscard]] std::expected<void, EditorError> image_object(std::vector<Content>& content,
                                                            onestore::page::Image image,
                                                            layout::TextEngine& engine) {
    const auto rect = picture_rect(image);
    // A picture without bytes or without a positive size becomes a placeholder. If its stored
    // maximum width is NaN, it also lands here, and `ReadOnlyObject::create` then refuses it with
    // a geometry failure.
    if (!rect || !image.bytes)
        return placeholder(content, PageObject{std::move(image)}, {}, IMAGE_UNAVAILABLE_MESSAGE,
                           engine);
    // `picture_rect` tests the size but not the position, so this catches a non-finite x or y and
    // a far edge that overflows.
    if (!std::ranges::all_of(*rect, finite)) return geometry_failure();
    content.push_back({Content::Picture{std::move(image)}});
    return {};
}

[[nodiscard]] std::expected<void, EditorError> file_object(std::vector<Content>& content,
                                                           onestore::page::Attachment attachment,
                                                           layout::TextEngine& engine) {
    if (!usable(attachment.layout.x) || !usable(attachment.layout.y)) return geometry_failure();
    auto laid = outline::page_file(engine, attachment);
    // Unlike outlines, a file whose layout fails gets no placeholder; the failure ends the build.
    if (!laid) return std::unexpected(EditorError::of(laid.error()));
    content.push_back({Content::File{std::move(attachment), std::move(*laid)}});
    return {};
}

[[nodiscard]] std::expected<void, EditorError> ink_object(std::vector<Content>& content,
                                                          onestore::page::ink::Ink ink) {
    // Stroke points are relative to the drawing's position, so the box is shifted by it before the
    // test. The shifted box serves for this check alone. A drawing without points has no box and
    // is taken as it is.
    if (const auto box = stroke_bounds(ink)) {
        const float x = or_zero(ink.layout.x);
        const float y = or_zero(ink.layout.y);
        const Rect shifted{(*box)[0] + x, (*box)[1] + y, (*box)[2] + x, (*box)[3] + y};
        if (!std::ranges::all_of(shifted, finite)) return geometry_failure();
    }
    content.push_back({Content::Ink{std::move(ink)}});
    return {};
}

}  // namespace

std::expected<std::unique_ptr<ReadOnlyObject>, EditorError> ReadOnlyObject::create(
    PageObject object, Point offset, std::string_view message, layout::TextEngine& engine) {
    const auto& where = layout_of(object);
    const float w = where.max_width.has_value() ? *where.max_width : MIN_WIDTH;
    // The box is at least 160 by 42 whatever the object says, so a size of 0 (a picture that
    // cannot be shown for that very reason) still gets its box; negative and non-finite ones
    // do not.
    if (!unsigned_size(w) || (where.max_height.has_value() && !unsigned_size(*where.max_height)))
        return geometry_failure();
    onestore::document::Format format;
    format.font = std::string("Arial");
    format.font_size = 11.0F;
    // Wraps the message to the same width that `rect` gives the box, less `MESSAGE_ROOM`, so the
    // label's line count fits the box drawn around it.
    auto label = engine.layout_with(
        onestore::page::text::Paragraph::create(std::string(message), std::move(format)),
        std::max(w, MIN_WIDTH) - MESSAGE_ROOM, {});
    if (!label) return std::unexpected(EditorError::of(label.error()));
    // Must be read before `object` is moved below. The offset is kept for titles alone; other
    // objects get a zero offset whatever the caller passed.
    const bool title = std::holds_alternative<onestore::page::Title>(object.value);
    auto out = std::make_unique<ReadOnlyObject>(
        ReadOnlyObject{std::move(*label), std::move(object), message, title ? offset : Point{}});
    // Checked after construction because the height depends on the laid-out label. It also catches
    // non-finite coordinates, which the size test above does not look at.
    if (!std::ranges::all_of(out->rect(), finite)) return geometry_failure();
    return out;
}

Rect ReadOnlyObject::rect() const {
    const auto& where = layout_of(object);
    const float left = or_zero(where.x) + offset.x;
    const float top = or_zero(where.y) + offset.y;
    const float width =
        where.max_width.has_value() ? std::max(*where.max_width, MIN_WIDTH) : MIN_WIDTH;
    float text = 0;
    if (!label.lines.empty()) text = label.lines.back().top + label.lines.back().height;
    // `MIN_HEIGHT` stands in when no height is stored. In either case the box grows to hold the
    // last line's bottom plus `MESSAGE_ROOM`.
    const float height = std::max(where.max_height.has_value() ? *where.max_height : MIN_HEIGHT,
                                  text + MESSAGE_ROOM);
    return {left, top, left + width, top + height};
}

// Gives none when a side is unknown, zero, negative or not finite. The position is not tested
// here.
std::optional<Rect> picture_rect(const onestore::page::Image& image) {
    std::optional<float> w;
    std::optional<float> h;
    if (image.size) {
        // Each stored maximum replaces its own side without keeping the proportions: a 200 by 100
        // picture with a maximum width of 50 and no maximum height is 50 by 100. Without an own
        // size, both maxima are needed.
        w = image.layout.max_width.has_value() ? *image.layout.max_width : image.size->width;
        h = image.layout.max_height.has_value() ? *image.layout.max_height : image.size->height;
    } else if (image.layout.max_width.has_value() && image.layout.max_height.has_value()) {
        w = *image.layout.max_width;
        h = *image.layout.max_height;
    }
    if (!w || !h || !positive(*w) || !positive(*h)) return std::nullopt;
    const float x = or_zero(image.layout.x);
    const float y = or_zero(image.layout.y);
    return Rect{x, y, x + *w, y + *h};
}

Rect file_rect(const onestore::document::Layout& position, const outline::ObjectLayout& layout) {
    const float x = or_zero(position.x);
    const float y = or_zero(position.y);
    // A file box takes its left edge from the caption and has a fixed column width, and its top is
    // raised by `FILE_ICON_TOP` to take in the icon. With x 100 and a caption origin of 4, it
    // starts at 104.
    if (const auto* box = std::get_if<outline::FileBox>(&layout.content)) {
        const float left = box->caption.origin[0];
        return {x + left, y + layout.rect[1] - outline::FILE_ICON_TOP,
                x + left + outline::FILE_COLUMN_WIDTH, y + layout.bottom};
    }
    return {x + layout.rect[0], y + layout.rect[1], x + layout.rect[2], y + layout.bottom};
}

Content::Ink::Ink(onestore::page::ink::Ink drawing) : ink(std::move(drawing)) { renew(); }

// Has to run after any change to `ink`; otherwise the cached boxes describe the earlier strokes
// and the revision still claims that nothing changed.
void Content::Ink::renew() {
    // Drawings are built on more than one thread (page scenes, the editor).
    static std::atomic<std::uint64_t> last{0};
    // `fetch_add` returns the value before the addition, so the first revision is 1. Relaxed order
    // is enough, since the counter just has to give distinct numbers and orders no other data.
    revision_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
    bounds_ = ink.bounds();
    reach_ = canvas::editor::ink::reach_box(ink);
}

// Takes over the revision and boxes of an equal earlier drawing, so that equal strokes keep one
// revision across rebuilds. The layout is not compared: a drawing that has merely moved still
// counts as equal.
void Content::Ink::adopt(const Ink& earlier) {
    const auto& a = ink;
    const auto& b = earlier.ink;
    // The revision is compared first because it is cheap; equal revisions need no work, and
    // comparing the strokes can be long.
    if (revision_ == earlier.revision_ || a.id != b.id || a.strokes != b.strokes ||
        a.groups != b.groups || a.shape != b.shape)
        return;
    revision_ = earlier.revision_;
    bounds_ = earlier.bounds_;
    reach_ = earlier.reach_;
}

// The box around all points, each widened by its pen radius, in the drawing's own coordinates.
// None when neither the drawing nor its groups have a point.
std::optional<Rect> stroke_bounds(const onestore::page::ink::Ink& ink) {
    std::optional<Rect> box;
    for (const auto& stroke : ink.strokes) {
        const float r = std::max(stroke.width, stroke.height) * 0.5F;
        for (std::size_t i = 0; i < stroke.points.size(); ++i) {
            // Pressure scales the radius from a quarter at 0 through the full radius at 0.5 to
            // 1.75 times at 1. A 4 by 2 pen has r 2, so pressure 1 reaches 3.5 from the point.
            // Points past the end of the pressure list use r.
            const float s =
                i < stroke.pressure.size() ? r * (1.5F * stroke.pressure[i] + 0.25F) : r;
            const auto& p = stroke.points[i];
            widen(box, {p.x - s, p.y - s, p.x + s, p.y + s});
        }
    }
    for (const auto& group : ink.groups)
        if (const auto inner = stroke_bounds(group)) widen(box, *inner);
    return box;
}

// Pictures and files alone can give a result. A picture with tags but no usable size gives none,
// since there is no rectangle to place the tags by.
std::optional<Tagged> Content::tagged() const {
    if (const auto* p = std::get_if<Picture>(&value)) {
        if (p->image.tags.empty()) return std::nullopt;
        const auto rect = picture_rect(p->image);
        if (!rect) return std::nullopt;
        return Tagged{p->image.tags.span(), p->image.id, *rect};
    }
    if (const auto* f = std::get_if<File>(&value)) {
        if (f->attachment.tags.empty()) return std::nullopt;
        return Tagged{f->attachment.tags.span(), f->attachment.id,
                      file_rect(f->attachment.layout, f->layout)};
    }
    return std::nullopt;
}

std::optional<std::pair<const onestore::page::Attachment*, Rect>> Content::file() const {
    const auto* f = std::get_if<File>(&value);
    if (f == nullptr) return std::nullopt;
    // The pointer leads into this item, so it is valid only while the item stays in place and
    // keeps holding a file.
    return std::pair{&f->attachment, file_rect(f->attachment.layout, f->layout)};
}

// Empties `page.objects` even when it fails, so a caller cannot build the same page again from
// what is left. The page's other fields stay, and the margin is tested before anything is taken.
std::expected<Built, EditorError> build(onestore::page::Page& page, layout::TextEngine& engine,
                                        bool editable) {
    if (!finite(page.margin_origin.x) || !finite(page.margin_origin.y)) return geometry_failure();
    Builder builder{{}, page, engine, editable, {}};
    auto& built = builder.built;
    auto objects = std::move(page.objects);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    page.objects.clear();
    for (auto& object : objects) {
        std::expected<void, EditorError> done;
        if (auto* o = std::get_if<onestore::page::Outline>(&object.value))
            done = builder.body_outline(std::move(*o));
        else if (auto* t = std::get_if<onestore::page::Title>(&object.value))
            done = builder.title_object(std::move(*t));
        else if (auto* i = std::get_if<onestore::page::Image>(&object.value))
            done = image_object(built.content, std::move(*i), engine);
        else if (auto* a = std::get_if<onestore::page::Attachment>(&object.value))
            done = file_object(built.content, std::move(*a), engine);
        else if (auto* k = std::get_if<onestore::page::ink::Ink>(&object.value))
            done = ink_object(built.content, std::move(*k));
        else
            done = placeholder(built.content, std::move(object), {}, UNSUPPORTED_MESSAGE, engine);
        // The first failure drops everything built so far; handlers turn what they can tolerate
        // into placeholders or read-only items before it gets here.
        if (!done) return std::unexpected(done.error());
    }
    // `built` is a reference to a member, which a plain return would copy, so the move is spelled
    // out.
    return std::move(built);
}

}  // namespace canvas::editor::page
