/*
 * Turns a paragraph of UTF-8 text with style spans and inline boxes into positioned glyph runs,
 * clusters and lines, then answers questions about the result. `Shaper::layout` decodes the text
 * to UTF-16, takes levels, scripts, graphemes and break opportunities from ICU, picks a face per
 * grapheme, shapes with HarfBuzz, breaks lines greedily and places the pieces of a line in visual
 * order. Its scratch arrays live in `State` and are refilled per call, so one shaper serves one
 * layout at a time. The queries of `Layout` search clusters kept in text order and step through
 * the visual order that `layout` fills last.
 */
#include "draw/text/layout.hpp"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "base/invariant/invariant.hpp"
#include "base/unicode/unicode.hpp"

namespace draw::text {
namespace {

// Values of `State::breaks`, where 0 means no break may happen there. Line breaking tests for
// non-zero; the forced end of a line comes from `Unit::hard` instead.
constexpr std::uint8_t SOFT = 1;
constexpr std::uint8_t HARD = 2;

bool is_hard_break(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

constexpr char32_t TAB = 0x09;
// Stands for an object the text refers to; it shows nothing of its own.
constexpr char32_t OBJECT_MARK = 0xFFFC;

// Compared exactly, case included. Face selection holds these names back until the families the
// style names outright have been tried.
bool is_generic(std::string_view family) {
    return family == "sans-serif" || family == "serif" || family == "monospace";
}

// The white space property also covers the no-break space and the line separators, so clusters of
// these hang past the edge when they end a line.
bool is_space(char32_t c) {
    return c == 0x09 || u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Characters that ride on their neighbour and need no glyph of their own in the chosen font.
bool is_ignorable(char32_t c) {
    // The two zero-width joiners, the variation selectors, the tag characters, the supplementary
    // variation selectors and the emoji skin tones. A grapheme of a heart and U+FE0F thus asks a
    // face for the heart alone.
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x1F3FB && c <= 0x1F3FF);
}

// The result of shaping one stretch of text with one face, before lines are known. Lines later cut
// slices out of it by cluster range and read their widths from `pen`, so text is not shaped again
// when a run wraps.
struct Shaped {
    FaceMatch face;
    // Index into the fonts of the layout being built.
    std::uint32_t font = 0;
    // Index of the style span the run was shaped for.
    std::uint32_t style = 0;
    // Bidirectional level; odd means right to left, in which case `glyphs` and `clusters` run in
    // opposite directions.
    std::uint8_t level = 0;
    float size = 0;
    std::vector<PositionedGlyph> glyphs;  // visual order, x from the run's left edge
    std::vector<double> pen;              // pen position before each glyph, and after the last
    std::vector<TextCluster> clusters;    // logical order
};

// A cluster or an inline box in logical order: what line breaking walks.
struct Unit {
    std::uint32_t run = 0;  // shaped run, or the box's index when `box`
    std::uint32_t cluster = 0;
    std::size_t start = 0;
    // Width in layout units. For a tab this is rewritten during line breaking, as its room depends
    // on where it lands.
    double advance = 0;
    bool box = false;
    bool space = false;
    // A hard break character: the line ends after the segment that this unit closes.
    bool hard = false;
    bool tab = false;
};

// A run's clusters [first, last) or a box, on one line, with its level.
struct Piece {
    bool box = false;
    // Shaped run, or index into the sorted copy of the boxes when `box` is set; `first` and `last`
    // are then 0.
    std::uint32_t run = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint8_t level = 0;
};

}  // namespace

// Buffers kept between calls so that their capacity is reused, plus the ICU and HarfBuzz objects,
// which are owned here. `matches` and `font_index` are valid for a single call: the first depends
// on the collection passed in, the second numbers the fonts of one layout by address.
struct Shaper::State {
    hb_buffer_t* buffer = hb_buffer_create();
    UBiDi* bidi = ubidi_open();
    UBreakIterator* lines = nullptr;
    UBreakIterator* graphemes = nullptr;
    std::vector<UChar> utf16;
    std::vector<std::uint32_t> byte_of;  // UTF-16 index to byte offset, one past the end
    std::vector<char32_t> chars;         // code point at each UTF-16 index that starts one
    std::vector<UBiDiLevel> levels;
    std::vector<int> scripts;
    // One entry longer than the text, because the boundary at its end is marked too.
    std::vector<std::uint8_t> grapheme_start;  // per UTF-16 index
    std::vector<std::uint8_t> breaks;          // per byte: SOFT or HARD before it
    std::vector<std::uint32_t> span_of;        // per UTF-16 index
    std::vector<std::uint8_t> box_at;          // per byte
    std::vector<Unit> units;
    std::vector<std::pair<std::size_t, std::size_t>> line_units;
    // Family, weight and italic to the face found. Failed lookups are stored as well, so a missing
    // family is asked for once per layout.
    std::map<std::tuple<std::string, std::uint16_t, bool>, std::optional<FaceMatch>> matches;
    std::unordered_map<const Font*, std::uint32_t> font_index;

    // ICU calls return at once when handed an error code that already holds a failure, so the code
    // is reset before the second iterator is opened. The iterators start with no text; `layout`
    // sets it per call.
    State() {
        UErrorCode error = U_ZERO_ERROR;
        lines = ubrk_open(UBRK_LINE, "", nullptr, 0, &error);
        error = U_ZERO_ERROR;
        graphemes = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &error);
    }
    ~State() {
        if (lines != nullptr) ubrk_close(lines);
        if (graphemes != nullptr) ubrk_close(graphemes);
        ubidi_close(bidi);
        hb_buffer_destroy(buffer);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

// Constructor and destructor stand here because `State` is complete only in this file, and the
// owning pointer needs the full type to delete it.
Shaper::Shaper() : state_(std::make_unique<State>()) {}
Shaper::~Shaper() = default;

namespace {

// UTF-8 to UTF-16 with the byte offset of every unit; a broken byte counts as U+FFFD.
void decode(std::string_view text, std::vector<UChar>& utf16, std::vector<std::uint32_t>& byte_of,
            std::vector<char32_t>& chars) {
    // A character past U+FFFF fills two entries in the three arrays, with the same byte offset and
    // code point in both. U+1F600 at byte 3 gives 0xF600 after the subtraction, so units 0xD83D
    // and 0xDE00, offsets 3 and 3, and the next character starts at byte 7.
    utf16.clear();
    byte_of.clear();
    chars.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = base::unicode::decode_utf8(text, next);
        if (c >= 0x10000) {
            utf16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
            utf16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            byte_of.push_back(static_cast<std::uint32_t>(i));
            byte_of.push_back(static_cast<std::uint32_t>(i));
            chars.push_back(c);
            chars.push_back(c);
        } else {
            utf16.push_back(static_cast<UChar>(c));
            byte_of.push_back(static_cast<std::uint32_t>(i));
            chars.push_back(c);
        }
        i = next;
    }
    // The closing entry lets an exclusive end index be turned into a byte offset without a special
    // case.
    byte_of.push_back(static_cast<std::uint32_t>(text.size()));
}

// The blank a tab draws as: the face's space (a face without one is not a text face).
std::uint32_t space_glyph(const Font& font) {
    // Glyph 0, the font's missing-glyph shape, is the result when the face does not map U+0020.
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(font.hb(), 0x20, &glyph)) return glyph;
    return 0;
}

// Goes through the ISO 15924 short name both libraries know: ICU's Latin script gives "Latn",
// which HarfBuzz reads as its own tag. The length of -1 means the name is null-terminated.
hb_script_t hb_script_of(int script) {
    const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
    if (name == nullptr) return HB_SCRIPT_UNKNOWN;
    return hb_script_from_string(name, -1);
}

}  // namespace

Layout Shaper::layout(FontCollection& collection, const TextInput& input) {
    // Needed even for an empty text: the first span gives its extents, and the last span styles
    // the line after a final break.
    quillmere_invariant(!input.spans.empty(), "a text to lay out has at least one style span");
    State& s = *state_;
    s.matches.clear();
    s.font_index.clear();
    // Counts as one shaping for the collection's cache of loaded files, however many runs follow.
    collection.tick();

    Layout out;
    // The layout keeps its own copy, and `text` views that copy, so byte offsets in the result
    // refer to storage the layout owns.
    out.text_ = std::string(input.text);
    out.width_ = input.width;
    const std::string_view text = out.text_;
    const std::size_t length = text.size();

    decode(text, s.utf16, s.byte_of, s.chars);
    const auto n16 = static_cast<std::int32_t>(s.utf16.size());

    // Bidirectional levels; the paragraph's direction comes from its text.
    UErrorCode error = U_ZERO_ERROR;
    s.levels.assign(s.utf16.size(), 0);
    // The first strongly directional character decides the paragraph's direction, left to right
    // when there is none. Levels come one per UTF-16 unit. If ICU fails, the zeros assigned above
    // stay and the text is laid out left to right.
    if (n16 > 0) {
        ubidi_setPara(s.bidi, s.utf16.data(), n16, UBIDI_DEFAULT_LTR, nullptr, &error);
        if (U_SUCCESS(error)) {
            const UBiDiLevel* levels = ubidi_getLevels(s.bidi, &error);
            if (U_SUCCESS(error) && levels != nullptr)
                std::copy(levels, levels + n16, s.levels.begin());
            // Where the text holds several paragraphs divided by breaks, this is the level of the
            // first; the lines after it align by the same direction.
            out.rtl_ = (ubidi_getParaLevel(s.bidi) & 1) != 0;
        }
    }
    const std::uint8_t paragraph_level = out.rtl_ ? 1 : 0;

    // Scripts, common and inherited characters taking their neighbours'.
    s.scripts.assign(s.utf16.size(), USCRIPT_COMMON);
    int previous_script = USCRIPT_COMMON;
    // Used for the start of the text alone. In "1 ab." the digit and the space are first stored as
    // common; the "a" then back-fills both with Latin, and the full stop takes Latin from what
    // precedes it. A text with no letters stays common throughout.
    std::int32_t pending = 0;  // first index still waiting for a real script
    for (std::int32_t i = 0; i < n16; ++i) {
        error = U_ZERO_ERROR;
        int script = uscript_getScript(static_cast<UChar32>(s.chars[std::size_t(i)]), &error);
        if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED || U_FAILURE(error)) {
            s.scripts[std::size_t(i)] = previous_script;
            continue;
        }
        // True until the first real script is met. After that, common characters have already been
        // given the script before them and need no filling.
        if (previous_script == USCRIPT_COMMON) {
            for (std::int32_t k = pending; k < i; ++k) s.scripts[std::size_t(k)] = script;
        }
        previous_script = script;
        pending = i + 1;
        s.scripts[std::size_t(i)] = script;
    }

    // Graphemes and line-break opportunities.
    s.grapheme_start.assign(s.utf16.size() + 1, 0);
    s.breaks.assign(length + 1, 0);
    if (n16 > 0) {
        error = U_ZERO_ERROR;
        ubrk_setText(s.graphemes, s.utf16.data(), n16, &error);
        // The boundary at the end is marked in `grapheme_start` but left out of
        // `grapheme_starts_`, which lists where graphemes begin. ICU walks forwards, so that list
        // is ascending, as the binary searches in the queries need.
        for (auto b = ubrk_first(s.graphemes); b != UBRK_DONE; b = ubrk_next(s.graphemes)) {
            s.grapheme_start[std::size_t(b)] = 1;
            if (b < n16) out.grapheme_starts_.push_back(s.byte_of[std::size_t(b)]);
        }
        error = U_ZERO_ERROR;
        ubrk_setText(s.lines, s.utf16.data(), n16, &error);
        // Starting after offset 0 leaves out the start of the text, which is no opportunity.
        // Positions are stored by byte, since units carry byte offsets.
        for (auto b = ubrk_following(s.lines, 0); b != UBRK_DONE; b = ubrk_next(s.lines)) {
            const int status = ubrk_getRuleStatus(s.lines);
            s.breaks[s.byte_of[std::size_t(b)]] =
                status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT ? HARD : SOFT;
        }
    }

    // Span of every UTF-16 index.
    auto& span_of = s.span_of;
    // A character belongs to the first span that ends beyond it, so spans are expected in order of
    // their ends. With ends 3 and 5 in a text of 8 bytes, bytes 0 to 2 take span 0 and bytes 3 to
    // 7 take span 1: the last span runs on to the end. Spans that cover nothing are stepped over.
    span_of.assign(s.utf16.size(), 0);
    {
        std::size_t span = 0;
        for (std::size_t i = 0; i < s.utf16.size(); ++i) {
            while (span + 1 < input.spans.size() &&
                   s.byte_of[i] >= std::min(input.spans[span].end, length))
                ++span;
            span_of[i] = static_cast<std::uint32_t>(span);
        }
    }

    // Units and pieces index this clamped and sorted copy, not `input.boxes`. The stable sort
    // keeps boxes at one offset in the order they were given.
    std::vector<InlineBox> boxes = input.boxes;
    for (auto& box : boxes) box.index = std::min(box.index, length);
    std::ranges::stable_sort(boxes, {}, &InlineBox::index);
    auto& box_at = s.box_at;
    box_at.assign(length + 1, 0);
    // Item splitting reads these marks so that shaping stops at a box and the glyphs on either
    // side belong to different runs.
    for (const auto& box : boxes) box_at[box.index] = 1;

    const auto face_for = [&](const std::string& family, const Style& style) {
        auto key = std::make_tuple(family, style.weight, style.italic);
        auto found = s.matches.find(key);
        if (found == s.matches.end())
            found =
                s.matches.emplace(key, collection.match(family, style.weight, style.italic)).first;
        return found->second;
    };
    // The first of the style's families that has a face at all, whatever characters it maps;
    // sans-serif otherwise. The result may still be empty.
    const auto primary = [&](const Style& style) -> std::optional<FaceMatch> {
        for (const auto& family : style.families) {
            if (auto face = face_for(family, style)) return face;
        }
        return face_for("sans-serif", style);
    };
    // Numbers fonts by first use. `emplace` proposes the next free number and drops it when the
    // font is already known. The layout holds a reference to the font, so the address used as key
    // stays valid for the call.
    const auto font_number = [&](const std::shared_ptr<const Font>& font) {
        const auto [at, added] =
            s.font_index.emplace(font.get(), static_cast<std::uint32_t>(out.fonts_.size()));
        if (added) out.fonts_.push_back(font);
        return at->second;
    };
    // Tells whether a face can draw the grapheme [from, to). Breaks, tabs and object marks pass
    // because they are drawn without a glyph of their own.
    const auto covers = [](const Font& font, std::int32_t from, std::int32_t to,
                           const std::vector<char32_t>& chars) {
        for (std::int32_t i = from; i < to; ++i) {
            const char32_t c = chars[std::size_t(i)];
            // The second half of a surrogate pair repeats the code point before it, which was
            // tested a step earlier.
            if (c >= 0x10000 && i > from && chars[std::size_t(i - 1)] == c) continue;
            if (is_ignorable(c) || is_hard_break(c) || c == TAB || c == OBJECT_MARK) continue;
            if (!font.has(c)) return false;
        }
        return true;
    };

    // Items (span, level, script, boxes) split into runs of one face; each shaped once.
    std::vector<Shaped> shaped;
    // Turns pair kerning off over the whole buffer. Other features stay at HarfBuzz's defaults, so
    // ligatures may still join several characters into one cluster.
    const hb_feature_t no_kerning{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START,
                                  HB_FEATURE_GLOBAL_END};
    // Shapes UTF-16 units [from, to) and appends the result to `shaped`. Calls must come in text
    // order, because units, and through them the layout's clusters, are taken from `shaped` in
    // sequence.
    const auto shape = [&](std::int32_t from, std::int32_t to, const FaceMatch& face,
                           std::uint32_t span, std::uint8_t level, int script) {
        const Style& style = input.spans[span].style;
        Shaped run;
        run.face = face;
        run.font = font_number(face.font);
        run.style = span;
        run.level = level;
        run.size = style.size;
        hb_buffer_t* buffer = s.buffer;
        hb_buffer_clear_contents(buffer);
        // The whole text is passed along with the range, so HarfBuzz sees the neighbours across
        // the run's borders, which Arabic joining needs. It also makes cluster values indexes into
        // the full text, which `byte_of` and `chars` are read by directly.
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(s.utf16.data()), n16,
                            static_cast<unsigned>(from), to - from);
        hb_buffer_set_direction(buffer, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, hb_script_of(script));
        // Cluster values then change in one direction along the glyphs and do not split a
        // grapheme's marks from their base, so equal neighbours in the loop below are one complete
        // cluster.
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
        hb_shape(face.font->hb(), buffer, &no_kerning, 1);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // Font units to layout units: at size 12 with 1000 units per em, an advance of 500 becomes
        // 6.
        const double scale = double(style.size) / double(face.font->units_per_em());
        double pen = 0;
        for (unsigned g = 0; g < count;) {
            const std::uint32_t cluster = infos[g].cluster;
            TextCluster c;
            c.start = s.byte_of[cluster];
            c.right_to_left = (level & 1) != 0;
            c.first_glyph = static_cast<std::uint32_t>(run.glyphs.size());
            const char32_t first = s.chars[cluster];
            c.hard_break = is_hard_break(first);
            // A break and an object mark draw nothing and take no room; a tab draws as one
            // blank whose room line breaking decides.
            const bool nothing = c.hard_break || first == OBJECT_MARK;
            const bool tab = first == TAB;
            double advance = 0;
            for (; g < count && infos[g].cluster == cluster; ++g) {
                // Glyphs are still stepped over when dropped, otherwise the outer loop would not
                // move on. A tab keeps its first glyph and drops the rest.
                if (nothing || (tab && run.glyphs.size() > c.first_glyph)) continue;
                const double a = positions[g].x_advance * scale;
                const std::uint32_t id = tab ? space_glyph(*face.font) : infos[g].codepoint;
                run.glyphs.push_back({id, static_cast<float>(pen + positions[g].x_offset * scale),
                                      static_cast<float>(positions[g].y_offset * scale),
                                      static_cast<float>(a)});
                pen += a;
                advance += a;
            }
            c.glyphs = static_cast<std::uint32_t>(run.glyphs.size()) - c.first_glyph;
            c.advance = static_cast<float>(advance);
            c.whitespace = c.hard_break || is_space(first);
            run.clusters.push_back(c);
        }
        // Summed from the stored float advances, not from the double used above, so the width of a
        // slice agrees with the advances of the glyphs in it.
        run.pen.reserve(run.glyphs.size() + 1);
        double sum = 0;
        for (const auto& glyph : run.glyphs) {
            run.pen.push_back(sum);
            sum += glyph.advance;
        }
        run.pen.push_back(sum);
        // Right-to-left glyphs come left to right on screen, which is backwards in the text.
        // Reversing the clusters restores text order, while `first_glyph` still points into the
        // visual glyph list.
        if (level & 1) std::ranges::reverse(run.clusters);
        // A cluster ends where the next one starts, so the clusters cover the run's bytes without
        // gaps. With an "fi" ligature at byte 4 and an "x" at byte 6, the ligature spans 4 to 6.
        // This needs the text order restored just above.
        for (std::size_t k = 0; k < run.clusters.size(); ++k) {
            run.clusters[k].end = k + 1 < run.clusters.size() ? run.clusters[k + 1].start
                                                              : s.byte_of[std::size_t(to)];
        }
        shaped.push_back(std::move(run));
    };

    std::int32_t item = 0;
    while (item < n16) {
        std::int32_t end = item + 1;
        // An item may grow while span, level and script stay the same and no box stands at the
        // character.
        const auto same = [&](std::int32_t i) {
            return span_of[std::size_t(i)] == span_of[std::size_t(item)] &&
                   s.levels[std::size_t(i)] == s.levels[std::size_t(item)] &&
                   s.scripts[std::size_t(i)] == s.scripts[std::size_t(item)] &&
                   !box_at[s.byte_of[std::size_t(i)]];
        };
        // The first test keeps a surrogate pair whole. Both halves share a byte offset, so a box
        // in front of the character would otherwise make `same` fail for the second half and cut
        // the pair.
        while (end < n16 &&
               (s.byte_of[std::size_t(end)] == s.byte_of[std::size_t(end - 1)] || same(end)))
            ++end;
        const std::uint32_t span = span_of[std::size_t(item)];
        const Style& style = input.spans[span].style;
        const std::uint8_t level = s.levels[std::size_t(item)];
        const int script = s.scripts[std::size_t(item)];
        const auto main = primary(style);
        // Guarantees a last resort, so `run_face` is set from the first grapheme on.
        quillmere_invariant(main.has_value(), "some font is installed for the sans-serif family");

        // Face of each grapheme, runs of one face shaped together.
        std::int32_t run_start = item;
        std::optional<FaceMatch> run_face;
        std::optional<FaceMatch> text_face;  // of the last grapheme of a script of its own
        std::int32_t g = item;
        // A grapheme takes one face as a whole. The candidates, in order: the current face for
        // controls, the text's face for common characters, the named families, then for pictures
        // the emoji face and the style's generics, for other text the generics that suit the
        // script; after that the script's fallbacks, generics that merely have the characters, and
        // the platform's choice for the character.
        while (g < end) {
            std::int32_t g_end = g + 1;
            while (g_end < end && !s.grapheme_start[std::size_t(g_end)]) ++g_end;
            const char32_t c = s.chars[std::size_t(g)];
            std::optional<FaceMatch> face;
            // Emoji shown as pictures take a colour font before any generic family.
            const bool picture =
                u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) ||
                (g_end - g > 1 && s.chars[std::size_t(g_end - 1)] == 0xFE0F);
            // Controls follow the face of the run they stand in, so a line feed after "ab" does
            // not start a new run.
            const bool control = c < 0x20 || is_hard_break(c);
            // Spaces, punctuation, digits and marks belong to no script of their own: they keep
            // the face of the text around them, never an emoji's.
            UErrorCode script_error = U_ZERO_ERROR;
            const int own = uscript_getScript(static_cast<UChar32>(c), &script_error);
            const bool common = !picture && (U_FAILURE(script_error) || own == USCRIPT_COMMON ||
                                             own == USCRIPT_INHERITED);
            const auto fits = [&](const std::optional<FaceMatch>& candidate) {
                return candidate && covers(*candidate->font, g, g_end, s.chars);
            };
            if (run_face && control) face = run_face;
            // `text_face` starts empty in each item, so a face is not carried over from another
            // span, level or script.
            if (!face && common && fits(text_face)) face = text_face;
            // The families the style names; a generic one stands in only for a script it suits.
            for (std::size_t f = 0; !face && f < style.families.size(); ++f) {
                if (is_generic(style.families[f])) {
                    // For a picture the search stops at the first generic name, which leaves the
                    // emoji face ahead of it and of whatever the style lists later.
                    if (picture) break;
                    continue;
                }
                if (auto candidate = face_for(style.families[f], style); fits(candidate))
                    face = candidate;
            }
            if (!face && picture) {
                if (auto candidate = face_for("emoji", style); fits(candidate)) face = candidate;
            }
            // A picture the emoji face lacks may still be drawn by a family of the style, generics
            // included.
            for (std::size_t f = 0; !face && picture && f < style.families.size(); ++f) {
                if (auto candidate = face_for(style.families[f], style); fits(candidate))
                    face = candidate;
            }
            // Having the characters is not enough for a letter: the face must also cover its
            // script well. Common characters skip that test, as a digit says nothing about the
            // script.
            const auto suits = [&](const std::optional<FaceMatch>& candidate) {
                return fits(candidate) && (common || collection.suits(*candidate->font, script));
            };
            for (std::size_t f = 0; !face && !picture && f < style.families.size(); ++f) {
                if (!is_generic(style.families[f])) continue;
                if (auto candidate = face_for(style.families[f], style); suits(candidate))
                    face = candidate;
            }
            if (!face && !picture && suits(main)) face = main;
            // Also reached by pictures that neither the emoji face nor the style's families could
            // draw.
            if (!face) {
                for (const auto& family : collection.fallbacks_of(script)) {
                    if (auto candidate = face_for(family, style); fits(candidate)) {
                        face = candidate;
                        break;
                    }
                }
            }
            // Past the script's own faces, any generic one that has the characters.
            for (std::size_t f = 0; !face && !picture && f < style.families.size(); ++f) {
                if (auto candidate = face_for(style.families[f], style); fits(candidate))
                    face = candidate;
            }
            if (!face && !picture && fits(main)) face = main;
            if (!face) {
                if (const auto family = collection.fallback_for(c)) {
                    auto candidate = face_for(*family, style);
                    // Tests the first character alone, not the whole grapheme: a face with the
                    // base letter is taken even when it lacks a mark on it.
                    if (candidate && candidate->font->has(c)) face = candidate;
                }
            }
            // Nothing has the character, so the run goes on with the face it has and HarfBuzz
            // supplies that face's missing glyph.
            if (!face) face = run_face ? run_face : main;
            // Letters set the face that later spaces and punctuation follow; pictures, common
            // characters and controls leave it as it was.
            if (!picture && !common && !control) text_face = face;
            // The run before this grapheme is shaped once the face changes, since a HarfBuzz call
            // takes one font.
            if (run_face && face->font != run_face->font) {
                shape(run_start, g, *run_face, span, level, script);
                run_start = g;
            }
            run_face = face;
            g = g_end;
        }
        // The last run of the item is still open when the loop ends. An item holds at least one
        // grapheme, so `run_face` has a value.
        shape(run_start, end, *run_face, span, level, script);
        item = end;
    }

    // Units in logical order, boxes before the cluster at their offset.
    auto& units = s.units;
    units.clear();
    bool has_tabs = false;
    {
        std::size_t next_box = 0;
        // Emits the boxes up to and including an offset. In "hello world" a box at 5 comes after
        // the "o" and before the space.
        const auto boxes_until = [&](std::size_t offset) {
            while (next_box < boxes.size() && boxes[next_box].index <= offset) {
                Unit unit;
                unit.box = true;
                unit.run = static_cast<std::uint32_t>(next_box);
                unit.start = boxes[next_box].index;
                unit.advance = boxes[next_box].width;
                units.push_back(unit);
                ++next_box;
            }
        };
        for (std::uint32_t r = 0; r < shaped.size(); ++r) {
            for (std::uint32_t k = 0; k < shaped[r].clusters.size(); ++k) {
                const auto& c = shaped[r].clusters[k];
                boxes_until(c.start);
                const bool tab = text[c.start] == '\t';
                has_tabs = has_tabs || tab;
                units.push_back({r, k, c.start, c.advance, false, c.whitespace, c.hard_break, tab});
            }
        }
        // Boxes at the end of the text follow the last cluster; in an empty text these are the
        // only units.
        boxes_until(length);
    }

    // Greedy breaking at opportunities; a word wider than the line breaks between clusters.
    auto& line_units = s.line_units;  // [first, last) units
    line_units.clear();
    {
        // An infinite width makes the width tests below fail, which leaves hard breaks as the sole
        // reason to end a line.
        const double width = input.width;
        std::size_t line_first = 0;
        double line_width = 0;
        bool line_empty = true;
        std::size_t i = 0;
        // The next line starts at the unit where this one ends, so the lines together cover the
        // units without gaps or overlap.
        const auto end_line = [&](std::size_t at) {
            line_units.emplace_back(line_first, at);
            line_first = at;
            line_width = 0;
            line_empty = true;
        };
        // A tab's room reaches from where it stands to the next stop.
        const auto next_stop = [&](double x) {
            // Returns the first stop beyond x, so stops must be ascending. The small slack keeps a
            // tab standing on a stop from getting no room.
            for (const float stop : input.tab_stops)
                if (stop > x + 1e-3) return double(stop);
            const double interval = input.tab_interval > 0 ? input.tab_interval : 36.0;
            // Past the listed stops, multiples of the interval counted from the line's start
            // apply. With the default 36, x = 40 gives 72, and x = 36 also gives 72. The added
            // 1e-6 counts a position a rounding error short of a multiple as being on it.
            return (std::floor(x / interval + 1e-6) + 1) * interval;
        };
        // Sets the room of the tabs in [from, to) when unit `from` stands at x.
        const auto place_tabs = [&](std::size_t from, std::size_t to, double x) {
            // Must run again whenever the units move to another x. A tab at 10 with an interval of
            // 36 gets 26; moved to the start of a line it gets 36.
            for (std::size_t k = from; k < to; ++k) {
                if (units[k].tab) units[k].advance = next_stop(x) - x;
                x += units[k].advance;
            }
        };
        while (i < units.size()) {
            // The segment up to the next opportunity.
            std::size_t e = i + 1;
            // A box is a segment of its own, so a line may break on either side of it whatever ICU
            // says about the text there. Opportunities are looked up at unit starts, so one inside
            // a ligature is passed over.
            while (e < units.size() && !units[e].box && !units[e - 1].box &&
                   !s.breaks[units[e].start])
                ++e;
            double total = 0;
            double trailing = 0;
            double content = 0;
            // Sizes the segment with `from` standing at x. `total` includes the white space at its
            // end; `content` leaves it out, as it may hang past the edge. Both are summed from
            // `i`, even when `from` has moved on.
            const auto measure = [&](std::size_t from, double x) {
                if (has_tabs) place_tabs(from, e, x);
                total = 0;
                for (std::size_t k = i; k < e; ++k) total += units[k].advance;
                trailing = 0;
                for (std::size_t k = e; k > i && units[k - 1].space; --k)
                    trailing += units[k - 1].advance;
                content = total - trailing;
            };
            measure(i, line_empty ? 0 : line_width);
            std::size_t from = i;
            // A segment that does not fit behind other text ends the line and comes round again
            // with an empty one. There it is either placed or split, so the loop runs until the
            // rest of it has a line.
            while (true) {
                if (line_empty) {
                    // The segment now stands at the start of a line, so tabs placed for the old
                    // position are worked out again.
                    if (has_tabs) measure(from, 0);
                    double rest = 0;
                    for (std::size_t k = from; k < e; ++k) rest += units[k].advance;
                    rest -= trailing;
                    // Splits a segment too wide for a whole line. With width 25 and five units of
                    // 10, two units fit, then two more, and the last one is placed below as the
                    // start of an ordinary line. A single unit that is too wide stays and
                    // overflows.
                    if (rest > width && e - from > 1) {
                        double used = 0;
                        std::size_t k = from;
                        while (k < e && !units[k].space && used + units[k].advance <= width) {
                            used += units[k].advance;
                            ++k;
                        }
                        // Takes one unit even when none fits, so that the loop makes progress at
                        // widths smaller than a glyph.
                        if (k == from) ++k;
                        while (k < e && units[k].space && !units[k].hard) ++k;
                        // When the units taken reach the end of the segment there is nothing to
                        // carry over, and it is placed whole below.
                        if (k < e) {
                            end_line(k);
                            from = k;
                            continue;
                        }
                    }
                    double placed = 0;
                    for (std::size_t k = from; k < e; ++k) placed += units[k].advance;
                    line_width = placed;
                    line_empty = false;
                    break;
                }
                // Nothing of no width moves to a new line: it would stand there alone.
                if (content > 0 && line_width + content > width) {
                    end_line(from);
                    continue;
                }
                line_width += total;
                break;
            }
            i = e;
            // A carriage return and line feed end one line even as two units: ICU gives no
            // opportunity between them, so they close the same segment.
            if (units[e - 1].hard) end_line(e);
        }
        // Closes the last line. An empty text still gets one line with no units; a text ending in
        // a hard break has closed its line already and gets its empty last line near the end of
        // this method.
        if (!line_empty || line_units.empty()) end_line(units.size());
    }

    // Tabs take the room breaking gave them; the glyphs after one in its run move along.
    if (has_tabs) {
        std::vector<std::uint8_t> moved(shaped.size(), 0);
        for (const auto& unit : units) {
            if (!unit.tab) continue;
            auto& run = shaped[unit.run];
            auto& cluster = run.clusters[unit.cluster];
            cluster.advance = static_cast<float>(unit.advance);
            if (cluster.glyphs > 0) run.glyphs[cluster.first_glyph].advance = cluster.advance;
            moved[unit.run] = 1;
        }
        for (std::size_t r = 0; r < shaped.size(); ++r) {
            if (!moved[r]) continue;
            auto& run = shaped[r];
            double sum = 0;
            for (std::size_t g = 0; g < run.glyphs.size(); ++g) {
                // The glyph's offset from its old pen position has to be read before that position
                // is overwritten. When a tab at 10 grows from 3 to 26, the next glyph's pen moves
                // from 13 to 36 and its own offset is kept.
                const double offset = run.glyphs[g].x - run.pen[g];
                run.pen[g] = sum;
                run.glyphs[g].x = static_cast<float>(sum + offset);
                sum += run.glyphs[g].advance;
            }
            run.pen.back() = sum;
        }
    }

    // Lines align within the width they break at; text with no width to break at (a label
    // measured by its own size) aligns within its widest line, so no position is infinite.
    double align_width = input.width;
    if (!std::isfinite(align_width)) {
        align_width = 0;
        for (const auto& [first, last] : line_units) {
            std::size_t content_end = last;
            while (content_end > first && units[content_end - 1].space) --content_end;
            double content = 0;
            for (std::size_t k = first; k < content_end; ++k) content += units[k].advance;
            align_width = std::max(align_width, content);
        }
        // Replaces the infinite width, so callers see the width the lines were aligned in.
        out.width_ = static_cast<float>(align_width);
    }

    // Lines: pieces in logical order, trailing white space at the paragraph's level, reordered.
    double top = 0;
    // Kept in step with `out.runs_`: a push there must be matched by a push here. It differs from
    // a run's own level for trailing white space, which takes the paragraph's level after shaping.
    std::vector<std::uint8_t> source_level;  // per laid-out run: the level it was shaped at
    // Finds the index by address, so the argument must be an element of `out.runs_` itself, not a
    // copy.
    const auto shaped_level_of = [&](const GlyphRun& run) {
        return source_level[std::size_t(&run - out.runs_.data())];
    };
    const auto piece_metrics = [&](const Shaped& run) {
        const double scale = double(run.size) / double(run.face.font->units_per_em());
        return std::make_pair(run.face.font->metrics().ascender * scale,
                              run.face.font->metrics().descender * scale);
    };
    // Builds a run with no glyphs and no clusters that carries font, size and extents. The caller
    // places it and appends it to the runs.
    const auto phantom_run = [&](const Style& style, std::uint32_t span) {
        // An empty line still has the extents of its style's font.
        const auto face = primary(style);
        GlyphRun run;
        run.font = font_number(face->font);
        run.style = span;
        run.size = style.size;
        run.level = paragraph_level;
        run.first_cluster = static_cast<std::uint32_t>(out.clusters_.size());
        const double scale = double(style.size) / double(face->font->units_per_em());
        run.ascent = static_cast<float>(face->font->metrics().ascender * scale);
        run.descent = static_cast<float>(face->font->metrics().descender * scale);
        return run;
    };

    for (std::size_t l = 0; l < line_units.size(); ++l) {
        const auto [first, last] = line_units[l];
        LayoutLine line;
        // Lines share their borders: a line ends at the byte where the next one's first unit
        // starts, and the next line begins exactly there.
        line.start = first < units.size() ? units[first].start : length;
        if (l > 0) line.start = out.lines_.back().end;
        line.end = last < units.size() ? units[last].start : length;
        if (first == last && l + 1 == line_units.size()) line.end = length;
        line.hard_break = last > first && units[last - 1].hard;

        // Trailing white space of the line.
        std::size_t trailing_from = last;
        while (trailing_from > first && units[trailing_from - 1].space) --trailing_from;

        // A piece ends at a change of run, at a box and where the trailing white space begins.
        // That space takes the paragraph's level, so in a left-to-right paragraph the space after
        // a Hebrew word at the line's end goes to the right edge instead of the word's left.
        std::vector<Piece> pieces;
        for (std::size_t k = first; k < last;) {
            if (units[k].box) {
                const auto& box = boxes[units[k].run];
                std::uint8_t level = paragraph_level;
                // A box takes the level of the character it stands before, and so moves with that
                // text when the line is reordered; one at the end of the text takes the
                // paragraph's. The search leaves out the closing entry of `byte_of`.
                if (box.index < length) {
                    const auto at16 = std::lower_bound(s.byte_of.begin(), s.byte_of.end() - 1,
                                                       std::uint32_t(box.index));
                    level = s.levels[std::size_t(at16 - s.byte_of.begin())];
                }
                pieces.push_back({true, units[k].run, 0, 0, level});
                ++k;
                continue;
            }
            std::size_t e = k + 1;
            while (e < last && !units[e].box && units[e].run == units[k].run &&
                   (e != trailing_from))
                ++e;
            const bool trailing = k >= trailing_from;
            pieces.push_back({false, units[k].run, units[k].cluster, units[e - 1].cluster + 1,
                              trailing ? paragraph_level : shaped[units[k].run].level});
            k = e;
        }

        // Visual order of the pieces.
        std::vector<std::int32_t> order(pieces.size());
        if (!pieces.empty()) {
            std::vector<UBiDiLevel> levels;
            for (const auto& piece : pieces) levels.push_back(piece.level);
            // Fills `order` so that entry v is the index of the piece standing v-th from the left.
            ubidi_reorderVisual(levels.data(), static_cast<std::int32_t>(levels.size()),
                                order.data());
        }

        // Runs of the line, clusters appended in logical order.
        const auto line_index = static_cast<std::uint32_t>(out.lines_.size());
        // One entry per piece and in the same sequence, which is what lets `order` index it.
        std::vector<std::variant<std::uint32_t, BoxPlacement>> logical_items;
        double ascent = 0;
        double descent = 0;
        bool any_run = false;
        for (const auto& piece : pieces) {
            if (piece.box) {
                const auto& box = boxes[piece.run];
                logical_items.emplace_back(
                    BoxPlacement{box.id, line_index, 0, box.ascent, box.descent, box.width});
                ascent = std::max<double>(ascent, box.ascent);
                descent = std::max<double>(descent, box.descent);
                continue;
            }
            const Shaped& source = shaped[piece.run];
            GlyphRun run;
            run.font = source.font;
            run.style = source.style;
            run.size = source.size;
            run.level = piece.level;
            run.synthetic_bold = source.face.synthetic_bold;
            run.skew = source.face.synthetic_oblique ? SYNTHETIC_SKEW : std::int8_t{0};
            // Glyph range of the piece. Its clusters are neighbours in the text and glyphs keep
            // that order or its reverse, so lowest start and highest end enclose just this piece's
            // glyphs.
            std::uint32_t g0 = UINT32_MAX;
            std::uint32_t g1 = 0;
            for (std::uint32_t k = piece.first; k < piece.last; ++k) {
                const auto& c = source.clusters[k];
                g0 = std::min(g0, c.first_glyph);
                g1 = std::max(g1, c.first_glyph + c.glyphs);
            }
            if (g0 > g1) g0 = g1;
            // Glyph positions are rebased to the piece's left edge, so a slice from the middle of
            // a run starts at 0.
            const double left = source.pen[g0];
            for (std::uint32_t g = g0; g < g1; ++g) {
                PositionedGlyph glyph = source.glyphs[g];
                glyph.x = static_cast<float>(glyph.x - left);
                run.glyphs.push_back(glyph);
            }
            const double advance = source.pen[g1] - left;
            run.advance = static_cast<float>(advance);
            const auto [a, d] = piece_metrics(source);
            run.ascent = static_cast<float>(a);
            run.descent = static_cast<float>(d);
            ascent = std::max(ascent, a);
            descent = std::max(descent, d);
            run.first_cluster = static_cast<std::uint32_t>(out.clusters_.size());
            run.clusters = piece.last - piece.first;
            const auto run_index = static_cast<std::uint32_t>(out.runs_.size());
            for (std::uint32_t k = piece.first; k < piece.last; ++k) {
                TextCluster c = source.clusters[k];
                // Makes the index relative to the slice; the minimum keeps the unsigned
                // subtraction from wrapping.
                c.first_glyph -= std::min(c.first_glyph, g0);
                c.line = line_index;
                c.run = run_index;
                c.right_to_left = (piece.level & 1) != 0;
                out.clusters_.push_back(c);
            }
            out.runs_.push_back(std::move(run));
            source_level.push_back(source.level);
            logical_items.emplace_back(run_index);
            any_run = true;
        }
        // With no pieces `order` is empty, so it is given one entry for the run added here. A text
        // that is empty but has boxes takes its height from the boxes.
        if (!any_run && length == 0 && boxes.empty()) {
            // An empty text has the extents of its style's font.
            GlyphRun run = phantom_run(input.spans[0].style, 0);
            ascent = std::max<double>(ascent, run.ascent);
            descent = std::max<double>(descent, run.descent);
            logical_items.emplace_back(static_cast<std::uint32_t>(out.runs_.size()));
            out.runs_.push_back(std::move(run));
            source_level.push_back(paragraph_level);
            order.assign(1, 0);
        }

        // Place left to right.
        double x = 0;
        for (const auto index : order) {
            auto& item_value = logical_items[std::size_t(index)];
            if (auto* box = std::get_if<BoxPlacement>(&item_value)) {
                box->x = static_cast<float>(x);
                x += box->width;
                line.items.push_back(*box);
                continue;
            }
            auto& run = out.runs_[std::get<std::uint32_t>(item_value)];
            run.x = static_cast<float>(x);
            x += run.advance;
            line.items.push_back(std::get<std::uint32_t>(item_value));
        }
        // Includes trailing white space, which is summed separately below so that alignment can
        // discount it.
        line.advance = x;
        for (std::size_t k = trailing_from; k < last; ++k)
            line.trailing_whitespace += units[k].advance;

        // Alignment; trailing white space hangs past the edge.
        const double free = align_width - line.advance + line.trailing_whitespace;
        double offset = 0;
        if (!out.rtl_) {
            if (free > 0 && input.alignment == Alignment::End) offset = free;
            if (free > 0 && input.alignment == Alignment::Middle) offset = free * 0.5;
        } else {
            // In right-to-left text the trailing space stands at the left, so the line shifts by
            // its width. With the same numbers, start alignment gives 35 and puts the content at
            // 40 to 100. A line too wide keeps its right edge and overflows to the left.
            offset = -line.trailing_whitespace;
            if (free <= 0 || input.alignment == Alignment::Start)
                offset = free - line.trailing_whitespace;
            else if (input.alignment == Alignment::Middle)
                offset = free * 0.5 - line.trailing_whitespace;
        }
        line.offset = static_cast<float>(offset);
        for (auto& item_value : line.items) {
            if (auto* box = std::get_if<BoxPlacement>(&item_value)) {
                box->x = static_cast<float>(box->x + offset);
            } else {
                auto& run = out.runs_[std::get<std::uint32_t>(item_value)];
                run.x = static_cast<float>(run.x + offset);
                // Clusters left to right within the run.
                std::vector<double> pen(run.glyphs.size() + 1, 0);
                for (std::size_t g = 0; g < run.glyphs.size(); ++g)
                    pen[g + 1] = pen[g] + run.glyphs[g].advance;
                std::vector<std::uint32_t> visual;
                for (std::uint32_t k = 0; k < run.clusters; ++k) {
                    auto& c = out.clusters_[run.first_cluster + k];
                    // A cluster without glyphs behind the last glyph sits at the run's right edge.
                    const double before =
                        c.first_glyph < run.glyphs.size() ? pen[c.first_glyph] : run.advance;
                    c.x = static_cast<float>(run.x + before);
                    visual.push_back(run.first_cluster + k);
                }
                // Glyphs run left to right, so do their clusters; a right-to-left run's
                // clusters of no glyphs sit in reverse.
                const bool reversed = (shaped_level_of(run) & 1) != 0;
                std::ranges::stable_sort(visual, [&](std::uint32_t a, std::uint32_t b) {
                    const auto& ca = out.clusters_[a];
                    const auto& cb = out.clusters_[b];
                    if (ca.first_glyph != cb.first_glyph) return ca.first_glyph < cb.first_glyph;
                    return reversed ? a > b : a < b;
                });
                line.visual.insert(line.visual.end(), visual.begin(), visual.end());
            }
        }
        line.top = static_cast<float>(top);
        line.baseline = static_cast<float>(top + ascent);
        line.bottom = static_cast<float>(top + ascent + descent);
        // Lines are stacked by their tallest ascent and descent, with no gap added between them.
        top += ascent + descent;
        out.lines_.push_back(std::move(line));
    }

    // A final break opens an empty last line.
    if (length > 0 && !out.lines_.empty() && out.lines_.back().hard_break) {
        LayoutLine line;
        line.start = line.end = length;
        const auto span = static_cast<std::uint32_t>(input.spans.size() - 1);
        GlyphRun run = phantom_run(input.spans[span].style, span);
        // With no content the full width is free, so start alignment in right-to-left text puts
        // the line at the right edge.
        const double free = align_width;
        line.offset =
            static_cast<float>(!out.rtl_ ? (input.alignment == Alignment::End      ? free
                                            : input.alignment == Alignment::Middle ? free * 0.5
                                                                                   : 0)
                                         : (input.alignment == Alignment::Start    ? free
                                            : input.alignment == Alignment::Middle ? free * 0.5
                                                                                   : 0));
        run.x = line.offset;
        line.top = static_cast<float>(top);
        line.baseline = static_cast<float>(top + run.ascent);
        line.bottom = static_cast<float>(top + run.ascent + run.descent);
        line.items.push_back(static_cast<std::uint32_t>(out.runs_.size()));
        out.runs_.push_back(std::move(run));
        source_level.push_back(paragraph_level);
        out.lines_.push_back(std::move(line));
    }

    // Joins the lines' orders top to bottom and then stores the inverse, so a step to a visual
    // neighbour is one lookup and carries on into the next line.
    for (const auto& line : out.lines_)
        out.visual_order_.insert(out.visual_order_.end(), line.visual.begin(), line.visual.end());
    for (std::uint32_t v = 0; v < out.visual_order_.size(); ++v)
        out.clusters_[out.visual_order_[v]].visual = v;
    return out;
}

// Queries ------------------------------------------------------------------------------------

std::optional<std::uint32_t> Layout::cluster_at_byte(std::size_t offset) const {
    // Relies on clusters being sorted by start. With starts 0, 1 and 3, offset 2 finds the third,
    // steps back to the second and checks that it reaches past 2. The text's length lies in no
    // cluster and gives none.
    const auto found = std::ranges::upper_bound(clusters_, offset, {}, &TextCluster::start);
    if (found == clusters_.begin()) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(found - clusters_.begin() - 1);
    if (offset >= clusters_[index].end) return std::nullopt;
    return index;
}

std::optional<HitCluster> Layout::cluster_at_point(std::uint32_t line, float x) const {
    if (line >= lines_.size() || lines_[line].visual.empty()) return std::nullopt;
    const auto& visual = lines_[line].visual;
    // Points right of the line fall to its last cluster; points left of it match the first cluster
    // tested.
    std::uint32_t index = visual.back();
    for (const auto k : visual) {
        const auto& c = clusters_[k];
        if (x < c.x + c.advance) {
            index = k;
            break;
        }
    }
    const auto pieces = graphemes(index);
    // Left to right on screen, whatever the direction of the text.
    const auto on_screen = [&](std::size_t k) {
        return clusters_[index].right_to_left ? pieces[pieces.size() - 1 - k] : pieces[k];
    };
    GraphemePiece piece = on_screen(pieces.size() - 1);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (x < on_screen(k).x + on_screen(k).advance) {
            piece = on_screen(k);
            break;
        }
    }
    // The flag tells whether x is in the left half of the grapheme on screen; what that means in
    // the text depends on the cluster's direction.
    return HitCluster{index, x < piece.x + piece.advance * 0.5F, piece.start, piece.end};
}

bool Layout::several_graphemes(std::uint32_t cluster) const {
    // Looks for a grapheme that starts strictly inside the cluster, as in a ligature.
    const auto& c = clusters_[cluster];
    const auto next = std::ranges::upper_bound(grapheme_starts_, c.start);
    return next != grapheme_starts_.end() && *next < c.end;
}

std::vector<GraphemePiece> Layout::graphemes(std::uint32_t cluster) const {
    const auto& c = clusters_[cluster];
    const auto first = std::ranges::upper_bound(grapheme_starts_, c.start);
    const auto last = std::ranges::lower_bound(grapheme_starts_, c.end);
    // A cluster of no bytes would make `first` pass `last`; it then counts as one piece.
    const std::size_t inner = first < last ? static_cast<std::size_t>(last - first) : 0;
    // The advance is shared equally. An "ffi" ligature 18 wide gives three pieces of 6, at 0, 6
    // and 12 from its left edge, or at 12, 6 and 0 when it runs right to left. Pieces come in text
    // order.
    const float share = c.advance / static_cast<float>(inner + 1);
    std::vector<GraphemePiece> pieces;
    pieces.reserve(inner + 1);
    std::uint32_t start = c.start;
    for (std::size_t k = 0; k <= inner; ++k) {
        const std::uint32_t end = k < inner ? first[std::ptrdiff_t(k)] : c.end;
        const float offset = share * static_cast<float>(k);
        const float x = c.right_to_left ? c.x + c.advance - offset - share : c.x + offset;
        pieces.push_back({start, end, x, share});
        start = end;
    }
    return pieces;
}

float Layout::boundary_x(std::uint32_t cluster, std::size_t offset) const {
    const auto& c = clusters_[cluster];
    // The end of a right-to-left cluster is its left edge and the start its right edge. Offsets
    // outside the cluster are held to the nearer edge.
    if (offset >= c.end) return c.right_to_left ? c.x : c.x + c.advance;
    if (offset <= c.start || !several_graphemes(cluster))
        return c.right_to_left ? c.x + c.advance : c.x;
    const auto pieces = graphemes(cluster);
    // An offset within a grapheme falls back to that grapheme's start, so a caret does not stand
    // inside one.
    std::size_t k = 0;
    while (k + 1 < pieces.size() && pieces[k + 1].start <= offset) ++k;
    return c.right_to_left ? pieces[k].x + pieces[k].advance : pieces[k].x;
}

std::optional<std::uint32_t> Layout::visual_previous(std::uint32_t cluster) const {
    const auto v = clusters_[cluster].visual;
    if (v == 0) return std::nullopt;
    return visual_order_[v - 1];
}

std::optional<std::uint32_t> Layout::visual_next(std::uint32_t cluster) const {
    const auto v = clusters_[cluster].visual;
    if (v + 1 >= visual_order_.size()) return std::nullopt;
    return visual_order_[v + 1];
}

CaretGeometry Layout::caret(std::size_t offset, bool upstream, float width) const {
    const auto at = [&](std::uint32_t line, double x) {
        const auto& l = lines_[line];
        return CaretGeometry{static_cast<float>(x), l.top, static_cast<float>(x + width), l.bottom,
                             line};
    };
    // At a soft wrap one offset has two places. Upstream takes the end of the earlier line through
    // the cluster before the offset; a hard break is refused, because the caret after it belongs
    // to the next line.
    if (upstream && offset > 0) {
        if (const auto c = cluster_at_byte(offset - 1); c && !clusters_[*c].hard_break) {
            const auto& cluster = clusters_[*c];
            return at(cluster.line, boundary_x(*c, offset));
        }
    }
    if (const auto c = cluster_at_byte(offset))
        return at(clusters_[*c].line, boundary_x(*c, offset));
    // The end of the text.
    const auto last = static_cast<std::uint32_t>(lines_.size() - 1);
    // The last cluster in the text gives the caret its trailing edge. When the last line is the
    // empty one after a break, or the text is empty, the line's own offset is used.
    if (!clusters_.empty() && clusters_.back().line == last && !clusters_.back().hard_break) {
        const auto& cluster = clusters_.back();
        return at(last, cluster.right_to_left ? cluster.x : double(cluster.x) + cluster.advance);
    }
    return at(last, lines_[last].offset);
}

std::vector<SelectionPiece> Layout::selection(std::size_t start, std::size_t end) const {
    std::vector<SelectionPiece> pieces;
    if (start > end) std::swap(start, end);
    if (start == end) return pieces;
    for (std::uint32_t l = 0; l < lines_.size(); ++l) {
        const auto& line = lines_[l];
        if (line.end <= start && !(line.start == line.end && line.start == start)) continue;
        // Lines are in text order, so none further down can touch the selection.
        if (line.start >= end) break;
        bool open = false;
        // Walks left to right on screen, so a range that is continuous in mixed-direction text can
        // give several pieces on one line.
        for (const auto index : line.visual) {
            const auto& c = clusters_[index];
            const bool inside = c.start < end && c.end > start;
            // A ligature selected in part shows the share of its selected graphemes.
            float x0 = c.x;
            float x1 = c.x + c.advance;
            if (inside && (c.start < start || c.end > end)) {
                x0 = boundary_x(index, std::max<std::size_t>(start, c.start));
                x1 = boundary_x(index, std::min<std::size_t>(end, c.end));
                // In right-to-left clusters the later offset lies further left.
                if (x0 > x1) std::swap(x0, x1);
            }
            // `open` is cleared by an unselected cluster and at each new line, so pieces are not
            // joined across either.
            if (inside && open && pieces.back().x1 == x0) {
                pieces.back().x1 = x1;
            } else if (inside) {
                pieces.push_back({x0, x1, l});
                open = true;
            } else {
                open = false;
            }
        }
        const bool selected_here = !pieces.empty() && pieces.back().line == l;
        if (!selected_here && line.start >= start && line.end <= end) {
            // An empty line inside the selection still shows a sliver.
            const float sliver = (line.bottom - line.top) * 0.25F;
            pieces.push_back({line.offset, line.offset + sliver, l});
        }
    }
    return pieces;
}

std::pair<std::size_t, std::size_t> Layout::run_bytes(
    const GlyphRun& run, std::vector<render::text::Cluster>& clusters) const {
    // Starts from the extremes so that the minimum and maximum settle on the run's own range. A
    // run without clusters leaves start above end, and the line after the loop turns that into an
    // empty range at 0.
    std::size_t start = text_.size();
    std::size_t end = 0;
    for (std::uint32_t k = 0; k < run.clusters; ++k) {
        const auto& c = clusters_[run.first_cluster + k];
        start = std::min<std::size_t>(start, c.start);
        end = std::max<std::size_t>(end, c.end);
    }
    if (start > end) start = end;
    // In the order of the glyphs they stand for: a right-to-left run's glyphs run left to right,
    // against its text.
    std::vector<std::uint32_t> order(run.clusters);
    for (std::uint32_t k = 0; k < run.clusters; ++k) order[k] = run.first_cluster + k;
    const bool reversed = (run.level & 1) != 0;
    // Sorting by first glyph lets a reader use up the run's glyphs in sequence by the counts
    // returned. Clusters sharing a first glyph, which happens when one has no glyphs, follow the
    // run's direction.
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
        const auto& ca = clusters_[a];
        const auto& cb = clusters_[b];
        if (ca.first_glyph != cb.first_glyph) return ca.first_glyph < cb.first_glyph;
        return reversed ? a > b : a < b;
    });
    clusters.clear();
    for (const std::uint32_t k : order) {
        const auto& c = clusters_[k];
        // Offsets are relative to the run's first byte, to be read together with the returned
        // range.
        clusters.push_back({static_cast<std::uint32_t>(c.start - start),
                            static_cast<std::uint32_t>(c.end - start), c.glyphs});
    }
    return {start, end};
}

}  // namespace draw::text
