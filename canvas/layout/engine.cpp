/*
 * Shapes paragraphs and stacks their lines, taking line heights from font tables where it can. A
 * paragraph and its inline spaces are checked and turned into shaper input, shaped, and then
 * measured run by run; each line is as tall as its largest ascent plus its largest descent.
 * Substitute fonts are registered under the Office name they replace, and the set of font ids kept
 * at that point later decides which table a run is measured by. Add substitutes before laying out
 * text that should use them, as finished layouts are not revisited.
 */
#include "canvas/layout/engine.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/layout/fail.hpp"
#include "draw/render/text/fallback.hpp"
#include "draw/text/sfnt.hpp"

namespace canvas::layout {
namespace {

namespace sfnt = draw::text::sfnt;
using Kind = LayoutError::Kind;
using onestore::page::text::Paragraph;

// Stands for no colour chosen: prepare() leaves the brush field unset for it, just as for a
// missing value.
constexpr std::uint32_t AUTOMATIC_COLOR = 0xFF000000;
constexpr std::uint32_t HYPERLINK_BLUE = 0x00FF0000;

// The Office family each substitute family stands in for.
std::optional<std::string_view> office_family(std::string_view family) {
    // The match is exact, including case. The views point at string literals, so add_substitute()
    // can return one without tying it to the font file.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> NAMES = {{
        {"Arimo", "Arial"},
        {"Tinos", "Times New Roman"},
        {"Carlito", "Calibri"},
        {"Caladea", "Cambria"},
        {"Cousine", "Courier New"},
    }};
    for (const auto& [substitute, office] : NAMES) {
        if (family == substitute) return office;
    }
    return std::nullopt;
}

// A style's brush is an index into `paint`, so the two must stay together until the layout is
// built.
struct Prepared {
    draw::text::TextInput input;
    std::vector<SpanPaint> paint;
};

// Refuses a width or font size that is zero, negative, infinite or NaN before anything reaches the
// shaper. The largest finite float is a valid width, and run_extents() relies on that.
[[nodiscard]] std::expected<Prepared, LayoutError> prepare(const Paragraph& paragraph, float width,
                                                           std::span<const InlineSpace> spaces) {
    if (!std::isfinite(width) || !(width > 0)) return fail(Kind::InvalidWidth);
    quillmere_invariant(!paragraph.spans.empty(), "a paragraph to lay out has a span");
    Prepared out;
    out.input.text = paragraph.text;
    out.input.width = width;
    // Alignment belongs to the whole paragraph but is stored per span, so the first span decides.
    // Values other than 1 and 2 align to the start.
    const auto& first = *paragraph.spans.front().format;
    out.input.alignment = first.alignment == 1   ? draw::text::Alignment::Middle
                          : first.alignment == 2 ? draw::text::Alignment::End
                                                 : draw::text::Alignment::Start;
    for (const auto& span : paragraph.spans) {
        const auto& format = *span.format;
        const float size = format.font_size.value_or(11.0F);
        if (!std::isfinite(size) || !(size > 0)) return fail(Kind::InvalidFontSize);
        // Superscript wins if both are set. At size 12 it shifts by 4 and a subscript by -0.96,
        // and both are drawn at size 8. The shift is taken from the full size, before the
        // reduction.
        const float shift = format.superscript.value_or(false) ? size * 0.33333334F
                            : format.subscript.value_or(false) ? size * -0.08F
                                                               : 0.0F;
        draw::text::Style style;
        style.size = shift == 0 ? size : size * 0.6666667F;
        const std::string family = format.font.value_or("Arial");
        style.families.push_back(family);
        if (family == "Cambria Math") style.families.emplace_back("STIX Two Math");
        style.families.emplace_back("sans-serif");
        style.weight = format.bold.value_or(false) ? 700 : 400;
        style.italic = format.italic.value_or(false);
        const bool link = format.hyperlink.value_or(false);
        SpanPaint paint;
        // An explicit colour wins over the link blue; a link whose colour is automatic or missing
        // still turns blue.
        if (format.color && *format.color != AUTOMATIC_COLOR)
            paint.brush.color = *format.color;
        else if (link)
            paint.brush.color = HYPERLINK_BLUE;
        if (format.highlight && *format.highlight != AUTOMATIC_COLOR)
            paint.brush.highlight = *format.highlight;
        paint.brush.shift = shift;
        paint.underline = format.underline.value_or(false) || link;
        paint.strike = format.strike.value_or(false);
        style.underline = paint.underline;
        style.strike = paint.strike;
        // Spans that paint alike shape as one run.
        style.brush = static_cast<std::uint32_t>(out.paint.size());
        // Red, black and red spans get brushes 0, 1 and 0, though `paint` still receives an entry
        // for each span. Only brushes are compared, as underline and strike reach the shaper in
        // the style itself.
        for (std::uint32_t k = 0; k < out.paint.size(); ++k) {
            if (out.paint[k].brush.eq(paint.brush)) {
                style.brush = k;
                break;
            }
        }
        out.input.spans.push_back({static_cast<std::size_t>(span.end), std::move(style)});
        out.paint.push_back(paint);
    }
    // The box id is the position in `spaces`, which layout_with() hands back in its placements so
    // the caller can match them up.
    for (std::size_t k = 0; k < spaces.size(); ++k) {
        out.input.boxes.push_back(
            {k, spaces[k].index, spaces[k].width, spaces[k].ascent, spaces[k].descent});
    }
    return out;
}

bool finite_non_negative(float value) {
    return std::isfinite(value) && value >= 0;
}

// Offsets are bytes of UTF-8, and a byte of the form 10xxxxxx continues a character. In "é", bytes
// C3 A9, offset 1 is refused while 0 and 2 pass; an offset past the end is refused too.
bool on_boundary(std::string_view text, std::size_t offset) {
    return offset == text.size() ||
           (offset < text.size() && (static_cast<std::uint8_t>(text[offset]) & 0xC0) != 0x80);
}

// Unique within the process, also across engines and threads. The loop tests for the last value
// before each attempt, which a plain increment could not do without wrapping first; a failed
// exchange reloads `value`, so the test is made again.
std::uint64_t next_layout_id() {
    static std::atomic<std::uint64_t> NEXT_ID{0};
    std::uint64_t value = NEXT_ID.load();
    while (true) {
        quillmere_invariant(value != std::numeric_limits<std::uint64_t>::max(),
                            "Text layout identities exhausted");
        if (NEXT_ID.compare_exchange_weak(value, value + 1)) return value;
    }
}

}  // namespace

TextEngine::TextEngine(draw::text::FontCollection fonts)
    : layout_context_(std::make_unique<draw::text::Shaper>()), font_context_(std::move(fonts)) {}

TextEngine::TextEngine(TextEngine&&) noexcept = default;
TextEngine& TextEngine::operator=(TextEngine&&) noexcept = default;
TextEngine::~TextEngine() = default;

TextEngine TextEngine::create() {
    return create(draw::text::system_fonts());
}

TextEngine TextEngine::create(std::shared_ptr<const draw::text::FontSystem> system) {
    TextEngine engine{draw::text::FontCollection(std::move(system))};
    // Every script falls back to the platform's choice, then to these where installed.
    draw::fall_back_to(engine.font_context_, draw::START_FALLBACK_FAMILIES);
    return engine;
}

// The copy gets a shaper of its own but the same fonts. Both substitute records must come along:
// without hhea_fonts_ the copy would measure lines differently, and without substitutes_ it could
// not retire an earlier face of the same style.
TextEngine TextEngine::clone() const {
    TextEngine copy{font_context_};
    copy.hhea_fonts_ = hhea_fonts_;
    copy.substitutes_ = substitutes_;
    return copy;
}

// The file's family and, for Arial, its metrics are checked before it is registered, so a file
// refused by those checks leaves the engine as it was. The flag in the error is true when reading
// failed and false when the font was refused.
std::expected<std::string_view, SubstituteError> TextEngine::add_substitute(
    const std::filesystem::path& path) {
    const auto refuse = [](Kind kind) {
        return std::unexpected(SubstituteError{{}, LayoutError{kind}, false});
    };
    auto bytes = font_context_.system().read(path);
    if (!bytes) return std::unexpected(SubstituteError{bytes.error(), {}, true});
    const sfnt::Bytes data = **bytes;
    if (!sfnt::is_single_font(data)) return refuse(Kind::UnsupportedSubstituteFont);
    const auto family = sfnt::family_name(data, 0);
    if (!family) return refuse(Kind::UnsupportedSubstituteFont);
    const auto office = office_family(*family);
    if (!office) return refuse(Kind::UnsupportedSubstituteFont);
    const bool hhea_metrics = *office == "Arial";
    if (hhea_metrics) {
        // font_extents() will measure this font by these fields. Units per em is a divisor and
        // must not be 0; the ascender must be positive and the descender zero or negative, so that
        // both extents come out non-negative once the descender's sign is turned.
        const auto head = sfnt::table(data, 0, sfnt::tag("head"));
        const auto hhea = sfnt::table(data, 0, sfnt::tag("hhea"));
        if (!head || head->size() < 54 || sfnt::u16(*head, 18) == 0 || !hhea || hhea->size() < 36 ||
            !(sfnt::i16(*hhea, 4) > 0) || !(sfnt::i16(*hhea, 6) <= 0))
            return refuse(Kind::InvalidFontMetrics);
    }
    const auto faces = font_context_.register_file(*bytes, std::string(*office));
    if (faces.empty()) return refuse(Kind::UnsupportedSubstituteFont);
    auto& substitute = substitutes_[*office];
    // The last file of a style wins: an earlier face of the same weight, width and slant answers
    // no more. Other styles of the family stay, so regular and bold files serve together.
    std::erase_if(substitute.faces, [&](const SubstituteFace& face) {
        // Only a face with the same description is retired. Its id leaves hhea_fonts_ together
        // with its registration, so the set does not collect ids of faces this family no longer
        // offers.
        if (face.description != faces.front()->description()) return false;
        font_context_.unregister(std::string(*office), face.font.id);
        hhea_fonts_.erase(face.font.id);
        return true;
    });
    if (hhea_metrics) hhea_fonts_.insert(faces.front()->blob().id);
    for (const auto& face : faces)
        substitute.faces.push_back({face->blob(), face->index(), face->description()});
    return *office;
}

// Both extents are distances from the baseline, with descent counted as positive downwards. The
// first source that applies wins: hhea for registered Arial substitutes, the OS/2 table for other
// fonts, and the shaper's own values if OS/2 is missing, short or without usable numbers.
std::expected<FontExtents, LayoutError> TextEngine::font_extents(
    const draw::text::Layout& layout, const draw::text::GlyphRun& run) const {
    if (run.font >= layout.fonts().size() || !layout.fonts()[run.font])
        return fail(Kind::InvalidFontMetrics);
    const auto& font = *layout.fonts()[run.font];
    const sfnt::Bytes data = font.bytes();
    const auto head = sfnt::table(data, font.index(), sfnt::tag("head"));
    // 0 when the face gives no units per em; every use below refuses that first.
    const std::uint16_t units =
        head && head->size() >= 54 ? sfnt::u16(*head, 18).value_or(0) : std::uint16_t{0};
    // Evaluated only when called, because `units` may be 0 here. At size 11 with 2048 units per
    // em, an ascender of 1854 becomes about 9.96.
    const auto scale = [&] { return run.size / static_cast<float>(units); };
    if (hhea_fonts_.contains(font.blob().id)) {
        const auto hhea = sfnt::table(data, font.index(), sfnt::tag("hhea"));
        if (units == 0 || !hhea || hhea->size() < 36) return fail(Kind::InvalidFontMetrics);
        return FontExtents{float(*sfnt::i16(*hhea, 4)) * scale(),
                           -float(*sfnt::i16(*hhea, 6)) * scale()};
    }
    const auto os2 = sfnt::table(data, font.index(), sfnt::tag("OS/2"));
    // 78 bytes are enough for the last field read, the two bytes at 76, so the reads below can be
    // dereferenced.
    if (os2 && os2->size() >= 78 && units != 0) {
        // Fonts with a MATH table use the typographic ascender and descender. That descender is
        // signed and normally negative, hence the minus; the Windows descent further down is
        // unsigned and already positive.
        if (sfnt::table(data, font.index(), sfnt::tag("MATH")))
            return FontExtents{float(*sfnt::i16(*os2, 68)) * scale(),
                               -float(*sfnt::i16(*os2, 70)) * scale()};
        const auto win_ascent = *sfnt::u16(*os2, 74);
        const auto win_descent = *sfnt::u16(*os2, 76);
        // Two zeros count as not filled in and fall through to the shaper's values; a single zero
        // is accepted.
        if (win_ascent != 0 || win_descent != 0)
            return FontExtents{float(win_ascent) * scale(), float(win_descent) * scale()};
    }
    return FontExtents{run.ascent, run.descent};
}

// Shapes without measuring lines, and drops the paint that prepare() made. run_extents() uses it
// for its sample, so measuring a sample never leads back into layout_with().
std::expected<std::shared_ptr<const draw::text::Layout>, LayoutError> TextEngine::shape(
    const Paragraph& paragraph, float width, std::span<const InlineSpace> spaces) {
    ASSIGN_OR_RETURN(auto prepared, prepare(paragraph, width, spaces));
    return std::make_shared<const draw::text::Layout>(
        layout_context_->layout(font_context_, prepared.input));
}

// `samples` is keyed by span index, so it holds for one paragraph only and must start empty for
// the next. It saves shaping the sample again for each colour run of a span.
std::expected<FontExtents, LayoutError> TextEngine::run_extents(
    const Paragraph& paragraph, const draw::text::Layout& layout, const draw::text::GlyphRun& run,
    std::map<std::uint32_t, FontExtents>& samples) {
    const auto& font = *layout.fonts()[run.font];
    if (!font.colour()) return font_extents(layout, run);
    // A colour glyph's line is as tall as the span's text would make it: measure "Mg".
    const std::size_t byte = run.clusters > 0 ? layout.clusters()[run.first_cluster].start : 0;
    // Finds the first span that ends after the run's first byte. With span ends 3 and 8, a run
    // starting at byte 3 belongs to the second span, as ends are exclusive. The last span is the
    // answer if none ends later.
    std::uint32_t span = static_cast<std::uint32_t>(paragraph.spans.size() - 1);
    for (std::uint32_t k = 0; k < paragraph.spans.size(); ++k) {
        if (paragraph.spans[k].end > byte) {
            span = k;
            break;
        }
    }
    if (const auto found = samples.find(span); found != samples.end()) return found->second;
    const auto sample = Paragraph::create("Mg", paragraph.spans[span].format);
    // The largest float keeps the sample from wrapping; infinity would be refused by prepare().
    ASSIGN_OR_RETURN(auto shaped, shape(sample, std::numeric_limits<float>::max(), {}));
    FontExtents extents;
    // Fallback may split the two letters into runs of different fonts, so the largest extents
    // count.
    for (const auto& sample_run : shaped->runs()) {
        ASSIGN_OR_RETURN(auto measured, font_extents(*shaped, sample_run));
        extents.ascent = std::max(extents.ascent, measured.ascent);
        extents.descent = std::max(extents.descent, measured.descent);
    }
    samples.emplace(span, extents);
    return extents;
}

std::expected<TextLayout, LayoutError> TextEngine::layout_with(
    const Paragraph& paragraph, float width, std::span<const InlineSpace> spaces) {
    ASSIGN_OR_RETURN(auto prepared, prepare(paragraph, width, spaces));
    auto shaped = std::make_shared<const draw::text::Layout>(
        layout_context_->layout(font_context_, prepared.input));
    const std::string_view text = paragraph.text;

    TextLayout out;
    std::map<std::uint32_t, FontExtents> samples;
    std::size_t previous_end = 0;
    // Summed in double and narrowed for each line, so rounding does not pile up over many lines.
    double top = 0;
    for (std::size_t i = 0; i < shaped->lines().size(); ++i) {
        const auto& line = shaped->lines()[i];
        if (!std::isfinite(line.advance) || !std::isfinite(line.trailing_whitespace))
            return fail(Kind::InvalidFontMetrics);
        if (line.start != previous_end || line.end < line.start || !on_boundary(text, line.end))
            return fail(Kind::InvalidSourceRange);
        previous_end = line.end;
        float ascent = 0;
        float descent = 0;
        for (const auto& item : line.items) {
            if (const auto* index = std::get_if<std::uint32_t>(&item)) {
                ASSIGN_OR_RETURN(auto extents,
                                 run_extents(paragraph, *shaped, shaped->runs()[*index], samples));
                if (!finite_non_negative(extents.ascent) || !finite_non_negative(extents.descent))
                    return fail(Kind::InvalidFontMetrics);
                ascent = std::max(ascent, extents.ascent);
                descent = std::max(descent, extents.descent);
            }
        }
        // Boxes can only make the line taller. Each placement records the box's id, its x and the
        // line index.
        for (const auto& item : line.items) {
            if (const auto* box = std::get_if<draw::text::BoxPlacement>(&item)) {
                ascent = std::max(ascent, box->ascent);
                descent = std::max(descent, box->descent);
                out.placements.push_back({static_cast<std::size_t>(box->id), box->x, i});
            }
        }
        // A line with neither runs nor boxes would be 0 tall and is refused here.
        const float height = ascent + descent;
        if (!std::isfinite(height) || !(height > 0)) return fail(Kind::InvalidFontMetrics);
        out.lines.push_back({line.start, line.end, static_cast<float>(top),
                             static_cast<float>(top + ascent), height});
        top += height;
        if (!std::isfinite(static_cast<float>(top))) return fail(Kind::InvalidFontMetrics);
    }
    if (out.lines.empty() || out.lines.back().end != text.size())
        return fail(Kind::InvalidSourceRange);
    // Taken only after every check has passed, so a failed layout uses up no identity.
    out.identity = next_layout_id();
    out.layout = std::move(shaped);
    // Shares ownership of the whole layout while pointing at its source string, so holding the
    // text alone keeps the layout alive and nothing is copied.
    out.text = std::shared_ptr<const std::string>(out.layout, &out.layout->source());
    out.paint = std::make_shared<const std::vector<SpanPaint>>(std::move(prepared.paint));
    return out;
}

}  // namespace canvas::layout
