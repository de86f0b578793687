/*
 * Turns one text paragraph of a page into its finished layout: wrapped text, list markers left of
 * it, equations set into it and tag icons at the far left. The main path projects the stored text
 * to its visible form, finds equations and links in byte offsets of that text, lays out the text
 * with changed formats, then places markers against its first line and icons against both. Markers
 * and icons keep y relative to the paragraph, so a later vertical move touches the origin alone.
 * Helpers shared by shaping and by moving a reused layout keep marker positions identical in both.
 */
#include "canvas/outline/paragraph.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/link.hpp"
#include "canvas/layout/fail.hpp"
#include "canvas/math/context.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/outline/tags.hpp"
#include "onestore/page/math/math.hpp"

namespace canvas::outline {

namespace {

// Some glyph of the layout is its font's missing-glyph box.
bool lacks_glyph(const layout::TextLayout& laid) {
    for (const auto& run : laid.layout->runs())
        for (const auto& glyph : run.glyphs)
            if (glyph.id == 0) return true;
    return false;
}

using Kind = layout::LayoutError::Kind;
using onestore::document::Format;
using onestore::page::text::Paragraph;

// Gap between a marker and what stands right of it, used when the first visible span stores no
// list spacing.
constexpr float LIST_SPACING = 7.2F;
// How far left of the text's indent the first marker's gap begins.
constexpr float MARKER_INSET = 3.9F;
constexpr float EQUATION_SIZE = 11.0F;
constexpr float EQUATION_REFERENCE_WIDTH = 100.0F;
constexpr float EQUATION_MARGIN = 0.15F;
// Equation source stays in the text at this tiny size instead of being removed, so byte offsets
// into the visible text remain valid.
constexpr float COLLAPSED_SOURCE_SIZE = 0.01F;
constexpr std::uint32_t EMPTY_ITEM_NUMBER_COLOR = 0x808080;
constexpr float TAG_FONT_SIZE = 11.0F;
constexpr std::string_view EQUATION_RUN = "\xEF\xB7\x90";  // U+FDD0
constexpr std::string_view PLACEHOLDER = "\xEF\xBF\xBD";   // U+FFFD

using layout::fail;

// Both shape and reset_origin read the spacing here. A different default in one of them would
// shift the markers of a reused layout.
float list_spacing_of(const Format& first) {
    return first.list_spacing.has_value() ? *first.list_spacing : LIST_SPACING;
}

// A marker's left edge: `spacing` before `edge` (the text's indent less the inset, then the
// left edge of the marker nearer the text).
float marker_left(float edge, const layout::TextLayout& marker, float spacing) {
    // With edge 32.1, a marker 10 wide and spacing 7.2, the result is 32.1 - 17.2 = 14.9. Keep the
    // order of the operations: both callers depend on the same rounding.
    return edge - (text_width(marker) + spacing);
}

template <class T>
std::optional<T> opt(const onestore::document::Compact<T>& value) {
    if (!value.has_value()) return std::nullopt;
    return *value;
}

// A math range that laid out successfully; start and end are byte offsets into the visible text.
struct Equation {
    std::size_t start = 0;
    std::size_t end = 0;
    math::MathLayout layout;
};

// Bytes of the visible text whose format is changed before layout, either to show a link or to
// collapse an equation's source.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool equation = false;
};

// The equation of visible bytes [start, end), or none when it does not parse or lay out.
[[nodiscard]] std::expected<std::optional<math::MathLayout>, layout::LayoutError> equation(
    layout::TextEngine& engine, const Paragraph& visible, std::size_t start, std::size_t end) {
    // Callers count in bytes but slicing counts in UTF-16 units, so both ends are converted first.
    // A position that does not convert is an error, unlike math that fails to parse, which only
    // yields an empty result.
    const auto from = Paragraph::utf16_offset(visible.text, start);
    const auto to = Paragraph::utf16_offset(visible.text, end);
    if (!from || !to) return fail(Kind::InvalidSourceRange);
    auto slice = visible.slice(*from, *to);
    if (!slice) return fail(Kind::InvalidSourceRange);
    const auto parsed = onestore::page::math::Math::parse(*slice);
    if (!parsed) return std::optional<math::MathLayout>{};

    quillmere_invariant(!slice->spans.empty(), "a paragraph has a first span");
    const Format& first = *slice->spans.front().format;
    const float size = first.font_size.has_value() ? *first.font_size : EQUATION_SIZE;
    std::optional<std::uint32_t> color = opt(first.color);
    // This one stored colour counts as none, both for the math context and for the finished
    // layout.
    if (color == 0xFF000000u) color.reset();

    // A single space at the equation's size supplies an ordinary line's baseline and height. They
    // are the lower limits for the equation's ascent and descent, so a small formula does not make
    // its line shallower than plain text.
    Format reference_format;
    reference_format.font_size = size;
    const auto reference =
        engine.layout_with(Paragraph::create(" ", reference_format), EQUATION_REFERENCE_WIDTH, {});
    if (!reference || reference->lines.empty()) return std::optional<math::MathLayout>{};
    const float b = reference->lines.front().baseline;
    const float h = reference->lines.front().height;

    math::Context context(engine, color);
    auto row = context.row(*parsed, size);
    if (!row) return std::optional<math::MathLayout>{};

    // At size 11 the margin is 1.65. A row 8 high needs 9.65 above the baseline; if the reference
    // baseline is 10.5, the ascent becomes 10.5.
    const float margin = EQUATION_MARGIN * size;
    const float ascent = larger(row->height + margin, b);
    const float descent = larger(row->depth + margin, h - b);
    math::MathLayout out;
    out.items = std::move(row->items);
    // The row's items are placed around its baseline. Moving them by the ascent makes their y
    // count from the top of the equation's box.
    for (auto& item : out.items) item.move_by(0, ascent);
    out.color = color;
    out.width = row->width;
    out.height = ascent + descent;
    out.ascent = ascent;
    return std::optional<math::MathLayout>(std::move(out));
}

// Lists the paragraph's own tags before those of its text object and drops the ones that do not
// resolve. The order matters, because shape takes colours from the first tag that has them.
std::vector<ResolvedTag> tag_candidates(const onestore::page::PageParagraph& paragraph,
                                        const onestore::page::TextObject& text,
                                        const onestore::page::Definitions& definitions) {
    std::vector<ResolvedTag> out;
    const auto take = [&](std::span<const onestore::document::Tag> tags) {
        for (const auto& tag : tags)
            if (auto resolved = resolve_tag(tag, definitions)) out.push_back(std::move(*resolved));
    };
    take(paragraph.tags);
    take(text.tags);
    return out;
}

}  // namespace

// Status bit 4 selects a task, which needs no definition and has neither label nor colours. For
// other tags a missing definition, or an id that names another kind of object, gives no result. A
// definition without a usable shape still resolves: its tag has no icon but can colour the text.
std::optional<ResolvedTag> resolve_tag(const onestore::document::Tag& tag,
                                       const onestore::page::Definitions& definitions) {
    if ((tag.status & 4) != 0)
        return ResolvedTag{{}, {}, {}, TagIcon::task(tag.shape.value_or(0)), tag.status};
    if (!tag.definition) return std::nullopt;
    const auto found = definitions.find(*tag.definition);
    if (found == definitions.end()) return std::nullopt;
    const auto* definition = found->second.kind.get<onestore::document::Kind::TagDefinition>();
    if (definition == nullptr) return std::nullopt;
    std::optional<TagIcon> icon;
    if (definition->shape.has_value())
        icon = TagIcon::of(*definition->shape, (tag.status & 1) != 0);
    return ResolvedTag{definition->label.has_value() ? *definition->label : std::string(),
                       opt(definition->color), opt(definition->highlight), icon, tag.status};
}

// Markers and icons move in x only, because their y is relative to the paragraph's origin while
// their x is not. Adding dy to them as well would count it twice.
void ParagraphLayout::move_by(float dx, float dy) {
    origin[0] += dx;
    origin[1] += dy;
    for (auto& marker : markers) marker.position[0] += dx;
    for (auto& tag : tags) tag.origin[0] += dx;
}

// Puts a layout back to the state shaping leaves it in, at indent x and y 0, so that it can be
// placed anew.
void ParagraphLayout::reset_origin(float x) {
    // The shift for the icons must be taken before the origin is overwritten.
    const float dx = x - origin[0];
    origin = {x, 0};
    // Markers are placed again from the new indent as shaping places them, rather than shifted,
    // so that a moved layout matches a freshly shaped one to the last bit.
    if (!markers.empty()) {
        quillmere_invariant(!projection.visible.spans.empty(),
                            "a shaped paragraph has a first span");
        const float spacing = list_spacing_of(*projection.visible.spans.front().format);
        // The first marker is the one nearest the text, and each left edge is the starting edge of
        // the next. For x 36, spacing 7.2 and markers 10 and 5 wide, the edge starts at 32.1 and
        // the markers land at 14.9 and 2.7.
        float edge = x - MARKER_INSET;
        for (auto& marker : markers) {
            edge = marker_left(edge, marker.layout, spacing);
            marker.position[0] = edge;
        }
    }
    for (auto& tag : tags) tag.origin[0] += dx;
}

// Shape 0 means no icon. Completion is kept only for the shapes listed below: a completed shape 3
// stays completed, while shape 13 is returned as not completed.
std::optional<TagIcon> TagIcon::of(std::uint16_t shape, bool completed) {
    if (shape == 0) return std::nullopt;
    const bool check_box = (shape >= 1 && shape <= 12) || shape == 28 || shape == 30 ||
                           shape == 32 || shape == 48 || shape == 50 || shape == 52 ||
                           shape == 69 || shape == 71 || shape == 73 ||
                           (shape >= 89 && shape <= 99);
    return TagIcon{Type::Shape, completed && check_box, shape};
}

// Accepts text paragraphs only and fails with UnsupportedContent for other content. `previous` may
// be null when no number precedes. The result starts at x = indent and y = 0; its vertical place
// is left to the caller.
std::expected<ParagraphLayout, layout::LayoutError> ParagraphLayout::shape(
    layout::TextEngine& engine, const onestore::page::PageParagraph& paragraph,
    const ListNumber* previous, float width, std::span<const float> indents,
    const onestore::page::Definitions& definitions) {
    // 1. Width and indent.
    if (!std::isfinite(width) || !(width > 0)) return fail(Kind::InvalidWidth);
    ASSIGN_OR_RETURN(const auto indent, level_indent(paragraph.level, indents, width, true));

    // 2. Visible text.
    const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
    if (text == nullptr) return fail(Kind::UnsupportedContent);
    // From here on, spans, equations and links are measured in bytes of the projected text, not of
    // the stored text.
    auto projection = text->text.project();
    if (!projection) return fail(Kind::InvalidSourceRange);
    const Paragraph& visible = projection->visible;
    quillmere_invariant(!visible.spans.empty(), "a projection has a first span");
    const Format& first = *visible.spans.front().format;
    const float list_spacing = list_spacing_of(first);
    if (!std::isfinite(list_spacing) || list_spacing < 0) return fail(Kind::InvalidSpacing);

    // 3. Note-tag candidates, last tag first; the colours from the first that has one.
    std::vector<ResolvedTag> candidates = tag_candidates(paragraph, *text, definitions);
    std::optional<std::uint32_t> tag_color;
    std::optional<std::uint32_t> tag_highlight;
    // Colour and highlight are chosen independently. If the first tag has only a highlight and the
    // second has both, the text gets the first's highlight and the second's colour. This must run
    // before the list is reversed for the icons.
    for (const auto& candidate : candidates) {
        if (!tag_color) tag_color = candidate.color;
        if (!tag_highlight) tag_highlight = candidate.highlight;
    }
    std::reverse(candidates.begin(), candidates.end());

    // 4. Equation ranges: runs of math spans that hold an equation run marker.
    std::vector<std::pair<std::size_t, std::size_t>> math_ranges;
    // Spans store only their end, so each one's start is carried over from the span before.
    std::size_t span_start = 0;
    for (const auto& span : visible.spans) {
        const auto span_end = static_cast<std::size_t>(span.end);
        if (span.format->math.value_or(false)) {
            // Math spans that touch are joined, since one equation may be split by formatting.
            // With a plain span ending at 3 and math spans ending at 5 and 9, the single range is
            // 3 to 9.
            if (!math_ranges.empty() && math_ranges.back().second == span_start)
                math_ranges.back().second = span_end;
            else
                math_ranges.emplace_back(span_start, span_end);
        }
        span_start = span_end;
    }
    const std::string_view all = visible.text;

    // 5. Equations.
    std::vector<Equation> equations;
    for (const auto& [start, end] : math_ranges) {
        if (end > all.size() || start > end) return fail(Kind::InvalidSourceRange);
        // Math text without the marker is left as ordinary text, and so is a range that equation()
        // cannot parse or lay out.
        if (all.substr(start, end - start).find(EQUATION_RUN) == std::string_view::npos) continue;
        ASSIGN_OR_RETURN(auto laid, equation(engine, visible, start, end));
        if (laid) equations.push_back({start, end, std::move(*laid)});
    }
    std::vector<layout::InlineSpace> spaces;
    spaces.reserve(equations.size());
    // Each equation reserves room in the line at its first byte, given as width, ascent and
    // descent. A height of 16 with an ascent of 12 reserves 12 above and 4 below the baseline.
    for (const auto& e : equations)
        spaces.push_back(
            {e.start, e.layout.width, e.layout.ascent, e.layout.height - e.layout.ascent});

    // 6. and 7. Links shown from plain text, then the text layout.
    const auto urls = editor::link::shown_urls(visible);
    std::vector<Range> ranges;
    for (const auto& url : urls) ranges.push_back({url.start, url.end, false});
    for (const auto& e : equations) ranges.push_back({e.start, e.end, true});
    // Links were added first and the sort is stable, so a link precedes an equation that starts at
    // the same byte.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });

    const float text_width_available = width - indent;
    std::expected<layout::TextLayout, layout::LayoutError> laid_text;
    // With no tag colours and no ranges the formats need no change, and without ranges there are
    // no equations, so no inline spaces are passed either.
    if (!tag_color && !tag_highlight && ranges.empty()) {
        laid_text = engine.layout_with(visible, text_width_available, {});
    } else {
        // The runs repeat the visible text and change formats alone. Adding or dropping characters
        // here would put the inline spaces at the wrong bytes.
        std::vector<onestore::page::text::Run> runs;
        std::size_t start = 0;
        const auto emit = [&](std::size_t from, std::size_t to, const Format& format) {
            if (from < to) runs.push_back({std::string(all.substr(from, to - from)), format});
        };
        const auto tagged = [&](const Format& stored) {
            Format format = stored;
            if (tag_color) format.color = *tag_color;
            if (tag_highlight) format.highlight = *tag_highlight;
            return format;
        };
        for (const auto& span : visible.spans) {
            const std::size_t end = std::min<std::size_t>(span.end, all.size());
            const Format format = tagged(*span.format);
            std::size_t cursor = start;
            for (const auto& range : ranges) {
                // Clips the range to what is left of this span; the inner max keeps the clamp's
                // upper bound from falling below its lower one. For spans ending at 10 and 20 and
                // a link from 4 to 14, the first span emits 0-4 plain and 4-10 linked, the second
                // 10-14 linked and 14-20 plain.
                const std::size_t from = std::clamp(range.start, cursor, std::max(cursor, end));
                const std::size_t to = std::clamp(range.end, cursor, std::max(cursor, end));
                if (from >= to) continue;
                emit(cursor, from, format);
                Format changed = format;
                if (range.equation) {
                    // The inline space stands in for the equation, so its source must take next to
                    // no room. Superscript and subscript are cleared so that they do not act on
                    // the collapsed text.
                    changed.font_size = COLLAPSED_SOURCE_SIZE;
                    changed.superscript.reset();
                    changed.subscript.reset();
                } else {
                    changed.hyperlink = true;
                }
                emit(from, to, changed);
                cursor = to;
            }
            emit(cursor, end, format);
            start = std::max(start, end);
        }
        // An empty line keeps its own format, and with it its font's height.
        if (runs.empty()) runs.push_back({std::string(), tagged(first)});
        laid_text =
            engine.layout_with(Paragraph::from_runs(std::move(runs)), text_width_available, spaces);
    }
    if (!laid_text) return std::unexpected(laid_text.error());
    quillmere_invariant(!laid_text->lines.empty(), "a text layout has a line");

    // 8. List markers, from the last list to the first.
    std::optional<ListNumber> number;
    // Ordered from the text outwards, the order reset_origin needs to place them again.
    std::vector<Marker> markers;
    if (!paragraph.lists.empty()) {
        float edge = indent - MARKER_INSET;
        for (auto id = paragraph.lists.rbegin(); id != paragraph.lists.rend(); ++id) {
            const auto found = definitions.find(*id);
            // An unknown list id fails the whole paragraph, whereas an unknown tag definition is
            // merely skipped.
            if (found == definitions.end()) return fail(Kind::InvalidList);
            const auto& definition = found->second;
            const auto* list = definition.kind.get<onestore::document::Kind::List>();
            if (list == nullptr || !list->format.has_value()) return fail(Kind::InvalidList);
            const std::string& format_text = *list->format;

            std::string marker;
            // A placeholder in the format text makes the marker a number; without one the format
            // text itself is the marker.
            const bool is_number = format_text.find(PLACEHOLDER) != std::string::npos;
            if (is_number) {
                // Each number continues from the caller's `previous`, not from a number set
                // earlier in this loop. A restart value replaces the continued one.
                const bool restarted = list->restart.has_value();
                const std::uint32_t value =
                    restarted ? *list->restart : next(previous, format_text);
                // Numbers of one list share their format text.
                std::shared_ptr<const std::string> shared =
                    previous != nullptr && previous->format != nullptr &&
                            *previous->format == format_text
                        ? previous->format
                        : std::make_shared<const std::string>(format_text);
                // The first number format in list order wins.
                number = ListNumber{std::move(shared), value, restarted};
                ASSIGN_OR_RETURN(auto text_of, numbered(format_text, value));
                marker = std::move(text_of);
            } else {
                marker = format_text;
            }
            if (marker.find(PLACEHOLDER) != std::string::npos)
                return fail(Kind::UnsupportedContent);

            const Format& own = *definition.format;
            // The marker's font comes from the list, else from the list definition's format, else
            // from the first visible span.
            std::optional<std::string> font;
            if (list->font.has_value())
                font = *list->font;
            else if (own.font.has_value())
                font = *own.font;
            else if (first.font.has_value())
                font = *first.font;
            bool symbols = false;
            if (font) {
                std::string shown = symbol_text(*font, marker);
                // A changed text shows that the font is a symbol font, and only then is a Unicode
                // fallback prepared below.
                symbols = shown != marker;
                marker = std::move(shown);
            }

            Format marker_format;
            if (font) marker_format.font = *font;
            if (own.font_size.has_value())
                marker_format.font_size = *own.font_size;
            else if (first.font_size.has_value())
                marker_format.font_size = *first.font_size;
            // The stored text decides here, not the projection. The grey applies to numbers only
            // and overrides the list's own colour. The text's colour is never inherited, unlike
            // its font and size.
            if (is_number && text->text.text.empty())
                marker_format.color = EMPTY_ITEM_NUMBER_COLOR;
            else if (own.color.has_value())
                marker_format.color = *own.color;

            // A symbol font's characters show through that font where it is installed, else as
            // the Unicode characters they stand for.
            const std::string fallback = symbols ? unicode_symbols(*font, marker) : std::string();
            // The fallback had to be built before this call, which moves the marker text away.
            // Markers are laid out at the full width; one that still breaks into several lines is
            // refused.
            auto laid =
                engine.layout_with(Paragraph::create(std::move(marker), marker_format), width, {});
            if (laid && !fallback.empty() && lacks_glyph(*laid))
                laid = engine.layout_with(Paragraph::create(fallback, marker_format), width, {});
            if (!laid) return std::unexpected(laid.error());
            if (laid->lines.size() != 1) return fail(Kind::InvalidList);
            const float x = marker_left(edge, *laid, list_spacing);
            if (!std::isfinite(x)) return fail(Kind::InvalidSpacing);
            edge = x;
            // Puts the marker's baseline on that of the first text line: a text baseline of 12 and
            // a marker baseline of 9 give y = 3.
            const float y = laid_text->lines.front().baseline - laid->lines.front().baseline;
            markers.push_back({std::move(*laid), {x, y}});
        }
    }

    // 9. Minimum line height.
    if (first.line_spacing.has_value()) {
        if (!laid_text->minimum_line_height(*first.line_spacing)) return fail(Kind::InvalidSpacing);
    }

    // 10. and 11. Tag icons, in one row ending left of the text and of the markers.
    std::vector<ParagraphTag> tags;
    if (!candidates.empty()) {
        const float font_size = first.font_size.has_value() ? *first.font_size : TAG_FONT_SIZE;
        // The icon grows in steps with the first span's font: size 11 gives 12, size 18 gives 18
        // and size 9.5 gives 9.
        const float size = font_size >= 24   ? 24.0F
                           : font_size >= 18 ? 18.0F
                           : font_size >= 10 ? 12.0F
                                             : 9.0F;
        const float baseline = laid_text->lines.front().baseline;
        for (auto& candidate : candidates) {
            // A tag without an icon has already had its effect through the colours.
            if (!candidate.icon) continue;
            // The x of 0 is provisional until place_row. The y centres the icon a little above the
            // baseline: with baseline 10 and font size 11 the icon is 12 high and its top is 10 -
            // 3.927 + 0.2 - 6 = 0.273.
            tags.push_back({std::move(candidate.label),
                            {0, baseline - 0.357F * font_size + 0.2F - size / 2},
                            *candidate.icon,
                            size,
                            (candidate.status & 2) != 0,
                            (candidate.status & 1) != 0});
        }
        // The row ends 8.25 left of the indent, or 0.9 left of the leftmost marker if that is
        // further left. At indent 36 the limit is 27.75; a marker at 14.9 pulls it to 14.
        float right = indent - 20.25F + 12.0F;
        if (!markers.empty()) {
            float leftmost = markers.front().position[0];
            for (const auto& m : markers) leftmost = std::min(leftmost, m.position[0]);
            right = std::min(right, leftmost - 0.9F);
        }
        place_row(tags, right);
    }

    ParagraphLayout out;
    // `visible`, `first` and `all` refer into this projection, so they must not be used once it
    // has been moved.
    out.projection = std::move(*projection);
    out.text_layout = std::move(*laid_text);
    out.markers = std::move(markers);
    out.tags = std::move(tags);
    // Equations keep the order of the inline spaces passed to the text layout, which pairs the two
    // by index. Their byte ranges are not kept.
    out.equations.reserve(equations.size());
    for (auto& e : equations) out.equations.push_back(std::move(e.layout));
    out.parent = paragraph.parent;
    // This is the highlight of the paragraph's own format, kept apart from the one its tags
    // supply.
    out.highlight = opt(paragraph.format->highlight);
    out.tag_color = tag_color;
    out.tag_highlight = tag_highlight;
    // Empty unless one of the paragraph's lists is numbered.
    out.number = std::move(number);
    out.origin = {indent, 0};
    out.id = paragraph.id;
    return out;
}

}  // namespace canvas::outline
