/*
 * Produces the SVG layers of tag icons, looked up by shape number and by state, 0 for plain and 1
 * for checked. For shapes from 4 up, design picks a symbol and colour, symbol_paths draws it with
 * a Pen, and symbol_layer wraps and stores the text. build_rows combines those layers with the
 * fixed box and check mark art, and tag_sources runs it once, on first use. TagArt::sources tries
 * its own mapped entries first, then that table, then the default label. The table's views point
 * at literals or at texts kept for the life of the process.
 */
#include "canvas/gpu/tag_art.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>
#include <utility>

namespace canvas::gpu {
namespace {

// Macros, because adjacent string literals join only when each piece is itself a literal. They are
// undefined after the four constants, so symbol_layer spells the same opening out again; change
// the view box in both places.
#define QUILLMERE_SVG_OPEN "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"

// A red from light to dark, top to bottom, shared by both check marks.
#define QUILLMERE_CHECK_RED                                                                  \
    "<defs><linearGradient id=\"red\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"                  \
    "<stop offset=\"0\" stop-color=\"#f26b5b\"/><stop offset=\"1\" stop-color=\"#a3120b\"/>" \
    "</linearGradient></defs>"

}  // namespace

// Four opaque squares, each drawn over the last and one unit further in: 3 to 16, 4 to 15, 5 to
// 14, 6 to 13. Starting at 3 leaves room at the top left for a small symbol.
const std::string_view TAG_BOX = QUILLMERE_SVG_OPEN
    "<defs><linearGradient id=\"well\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" stop-color=\"#cfe0f5\"/>"
    "</linearGradient></defs>"
    "<path d=\"M3 3H16V16H3Z\" fill=\"#6f82a0\"/>"
    "<path d=\"M4 4H15V15H4Z\" fill=\"#f4f7fb\"/>"
    "<path d=\"M5 5H14V14H5Z\" fill=\"#a9b3c1\"/>"
    "<path d=\"M6 6H13V13H6Z\" fill=\"url(#well)\"/>"
    "</svg>";

// The mark alone, placed to sit inside TAG_BOX; it has no box of its own and is meant to be
// stacked on one.
const std::string_view TAG_BOX_CHECK = QUILLMERE_SVG_OPEN QUILLMERE_CHECK_RED
    "<path d=\"M5.6 9.6L7.2 8.2L8.9 10.2L12.9 5.2L14.4 6.5L9 13.2Z\" fill=\"url(#red)\"/>"
    "</svg>";

// Nearly fills the frame, so it goes with the full-size boxes of rows 1 to 3 rather than with
// TAG_BOX.
const std::string_view TAG_CHECK = QUILLMERE_SVG_OPEN QUILLMERE_CHECK_RED
    "<path d=\"M1 8.6L3.6 6.4L6.6 9.8L13.2 1.4L15.6 3.4L6.9 14.6Z\" fill=\"url(#red)\" "
    "stroke=\"#7a0d08\" stroke-width=\"0.5\"/>"
    "</svg>";

// The small circle of radius 1 around (5, 8) becomes a hole in the label through the even-odd fill
// rule.
const std::string_view DEFAULT_TAG_ICON = QUILLMERE_SVG_OPEN
    "<defs><linearGradient id=\"label\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#6ea4ec\"/><stop offset=\"1\" stop-color=\"#2d63b8\"/>"
    "</linearGradient></defs>"
    "<path d=\"M1.5 8L5.5 3.5H14.5V12.5H5.5ZM5 7A1 1 0 1 0 5 9A1 1 0 1 0 5 7Z\" "
    "fill=\"url(#label)\" fill-rule=\"evenodd\" stroke=\"#1f4a8c\" stroke-width=\"0.6\"/>"
    "</svg>";

#undef QUILLMERE_CHECK_RED
#undef QUILLMERE_SVG_OPEN

namespace {

// What a row's own artwork shows.
enum class Symbol : std::uint8_t {
    // The order of these values matters: design turns numbers into symbols by casting, so
    // inserting or moving one changes the artwork of many shapes.
    Star,
    Flag,
    Exclamation,
    Question,
    Disc,
    One,
    Two,
    Three,
    Asterisk,
    Sun,
    Cross,
    Plus,
    Heart,
    Diamond,
    Triangle,
    Square,
    Arrow,
    Ring,
    Flower,
    Bulb,
    Box,
};
// Must equal the number of enumerators above. If it were larger, design could cast to a value that
// no case of symbol_paths draws.
constexpr std::size_t SYMBOLS = 21;

// SVG colour texts, pasted unescaped into attributes by path.
struct Colour {
    const char* fill;
    const char* edge;
};

constexpr Colour GOLD{"#f3c12c", "#9a6a05"};
constexpr Colour BLUE{"#3f7fe0", "#1c4690"};
constexpr Colour GREEN{"#3fae57", "#1d6a2c"};
constexpr Colour YELLOW{"#f5d33a", "#9c7d06"};
constexpr Colour ORANGE{"#f28d2c", "#9a4c05"};
constexpr Colour PURPLE{"#9a62d6", "#5a2c8f"};
constexpr Colour TEAL{"#2fb3b0", "#15706e"};
constexpr Colour PINK{"#ee6fa8", "#a02a5f"};
constexpr Colour GREY{"#8d96a3", "#4d5562"};
// Deep to pale.
constexpr Colour REDS[] = {{"#b3140c", "#6a0905"},
                           {"#d8382b", "#7f140c"},
                           {"#ea6a5a", "#9a2a1f"},
                           {"#f29a8c", "#a84a3d"},
                           {"#f7c4bb", "#b56e63"}};
// One colour for each shape from 100 to 105, so its length is tied to that range in design.
constexpr Colour SIX[] = {BLUE, GREEN, YELLOW, ORANGE, PURPLE, PINK};
constexpr Colour OTHERS[] = {GOLD, BLUE, GREEN, ORANGE, PURPLE, TEAL, PINK, GREY};

// Texts built here live until the process ends; a deque never moves them.
std::deque<std::string>& texts() {
    static std::deque<std::string> kept;
    return kept;
}

// Collects SVG path data. Calls append to the same text, so several closed figures can share one
// path element, and returning the Pen lets calls be chained.
struct Pen {
    std::string d;

    // Writes two decimals, so 1.333 becomes 1.33. to_chars ignores the locale, which could
    // otherwise put a comma in the SVG. If the value does not fit the buffer, nothing is appended.
    void number(float value) {
        char buffer[24];
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 100) / 100,
                          std::chars_format::fixed, 2);
        d.append(buffer, error == std::errc() ? end : buffer);
    }
    Pen& to(char command, float x, float y) {
        d += command;
        number(x);
        d += ' ';
        number(y);
        return *this;
    }
    // A cubic curve through two control points to (x, y).
    Pen& curve(float x1, float y1, float x2, float y2, float x, float y) {
        // to writes the letter and the first control point; the loop adds the other four numbers,
        // giving the six that one C command takes.
        to('C', x1, y1);
        for (const float v : {x2, y2, x, y}) {
            d += ' ';
            number(v);
        }
        return *this;
    }
    Pen& close() {
        d += 'Z';
        return *this;
    }
    // A circle as two arcs.
    Pen& circle(float cx, float cy, float r) {
        // Starts at the leftmost point, goes to the rightmost and comes back. Two arcs are needed
        // because SVG draws nothing for an arc whose ends coincide.
        to('M', cx - r, cy);
        for (const float end : {cx + r, cx - r}) {
            d += 'A';
            number(r);
            d += ' ';
            number(r);
            d += " 0 1 0 ";
            number(end);
            d += ' ';
            number(cy);
        }
        return close();
    }
    // Points are fractions of the square, measured from its top left: 0.5 with x 1 and s 14 lands
    // at 8. The first point moves, the later ones draw lines.
    Pen& polygon(std::initializer_list<std::pair<float, float>> points, float x, float y, float s) {
        char command = 'M';
        for (const auto& [px, py] : points) {
            to(command, x + px * s, y + py * s);
            command = 'L';
        }
        return close();
    }
    // A bar of thickness `t` through the centre at `angle` radians, reaching `r` each way.
    Pen& bar(float cx, float cy, float r, float t, float angle) {
        // (ux, uy) runs along the bar and (nx, ny) is half the thickness across it. At a quarter
        // turn u is (0, 1) and n is (-t/2, 0), an upright bar. The corners turn the same way at
        // every angle, so crossed bars fill solid where they overlap.
        const float ux = std::cos(angle), uy = std::sin(angle);
        const float nx = -uy * t / 2, ny = ux * t / 2;
        to('M', cx - ux * r + nx, cy - uy * r + ny);
        to('L', cx + ux * r + nx, cy + uy * r + ny);
        to('L', cx + ux * r - nx, cy + uy * r - ny);
        to('L', cx - ux * r - nx, cy - uy * r - ny);
        return close();
    }
};

std::string path(const std::string& d, const Colour& colour, float edge_width,
                 bool even_odd = false) {
    std::string out = "<path d=\"" + d + "\" fill=\"" + colour.fill + "\" stroke=\"" + colour.edge +
                      "\" stroke-width=\"";
    // A Pen used only for its number format. A width of 0 paints no edge, which the dots of
    // numbered discs rely on.
    Pen width;
    width.number(edge_width);
    out += width.d + "\"";
    if (even_odd) out += " fill-rule=\"evenodd\"";
    return out + "/>";
}

// The paths of one symbol filling the square at (x, y) of side s.
std::string symbol_paths(Symbol symbol, const Colour& colour, float x, float y, float s) {
    const float cx = x + s / 2, cy = y + s / 2;
    // Scales the edge with the symbol: side 14 gives about 0.78 and side 7.5 about 0.42. The floor
    // takes over below side 7.2.
    const float edge = std::max(0.4F, s / 18);
    const Colour white{"#ffffff", colour.edge};
    Pen pen;
    std::string extra;
    switch (symbol) {
        case Symbol::Star: {
            bool first = true;
            // Ten corners 36 degrees apart alternate between the outer and inner radius, starting
            // straight up because y grows downwards. The lower points reach less far than the top
            // one, so the centre is moved down by 0.04 s to balance the figure.
            for (int k = 0; k < 10; ++k) {
                const float r = (k % 2 == 0 ? 0.48F : 0.2F) * s;
                const float a =
                    -std::numbers::pi_v<float> / 2 + float(k) * std::numbers::pi_v<float> / 5;
                pen.to(first ? 'M' : 'L', cx + r * std::cos(a), cy + 0.04F * s + r * std::sin(a));
                first = false;
            }
            pen.close();
            break;
        }
        case Symbol::Flag:
            pen.polygon({{0.14F, 0.04F}, {0.24F, 0.04F}, {0.24F, 0.96F}, {0.14F, 0.96F}}, x, y, s);
            pen.polygon({{0.24F, 0.08F}, {0.9F, 0.28F}, {0.24F, 0.56F}}, x, y, s);
            break;
        case Symbol::Exclamation:
            pen.polygon({{0.38F, 0.04F}, {0.62F, 0.04F}, {0.56F, 0.66F}, {0.44F, 0.66F}}, x, y, s);
            pen.circle(cx, y + 0.84F * s, 0.12F * s);
            break;
        case Symbol::Question:
            // One closed outline: over the outside of the hook, down and around the stem, then
            // back along the inside. The dot is a separate circle.
            pen.to('M', x + 0.24F * s, y + 0.34F * s)
                .curve(x + 0.24F * s, y + 0.02F * s, x + 0.78F * s, y + 0.02F * s, x + 0.74F * s,
                       y + 0.36F * s)
                .to('L', x + 0.58F * s, y + 0.5F * s)
                .to('L', x + 0.58F * s, y + 0.66F * s)
                .to('L', x + 0.42F * s, y + 0.66F * s)
                .to('L', x + 0.42F * s, y + 0.44F * s)
                .to('L', x + 0.56F * s, y + 0.32F * s)
                .curve(x + 0.6F * s, y + 0.18F * s, x + 0.4F * s, y + 0.18F * s, x + 0.4F * s,
                       y + 0.34F * s)
                .close();
            pen.circle(cx, y + 0.84F * s, 0.11F * s);
            break;
        case Symbol::Disc:
        case Symbol::One:
        case Symbol::Two:
        case Symbol::Three: {
            pen.circle(cx, cy, 0.46F * s);
            // Numbered discs count with white dots.
            const int dots = symbol == Symbol::One     ? 1
                             : symbol == Symbol::Two   ? 2
                             : symbol == Symbol::Three ? 3
                                                       : 0;
            Pen marks;
            for (int k = 0; k < dots; ++k) {
                const float step = 0.24F * s;
                // Centres the row of dots on the disc: two sit at -0.12 s and +0.12 s, three at
                // -0.24 s, 0 and +0.24 s.
                marks.circle(cx + (float(k) - float(dots - 1) / 2) * step, cy, 0.09F * s);
            }
            if (dots > 0) extra = path(marks.d, white, 0);
            break;
        }
        case Symbol::Asterisk:
            // Three bars 60 degrees apart, the first upright, make six arms.
            for (int k = 0; k < 3; ++k)
                pen.bar(cx, cy, 0.46F * s, 0.16F * s,
                        std::numbers::pi_v<float> / 2 + float(k) * std::numbers::pi_v<float> / 3);
            break;
        case Symbol::Sun:
            pen.circle(cx, cy, 0.24F * s);
            // Each ray is a triangle with its tip at 0.48 s and its base at 0.32 s, clear of the
            // disc, which ends at 0.24 s.
            for (int k = 0; k < 8; ++k) {
                const float a = float(k) * std::numbers::pi_v<float> / 4;
                const float ux = std::cos(a), uy = std::sin(a);
                pen.to('M', cx + ux * 0.48F * s, cy + uy * 0.48F * s)
                    .to('L', cx + ux * 0.32F * s - uy * 0.07F * s,
                        cy + uy * 0.32F * s + ux * 0.07F * s)
                    .to('L', cx + ux * 0.32F * s + uy * 0.07F * s,
                        cy + uy * 0.32F * s - ux * 0.07F * s)
                    .close();
            }
            break;
        case Symbol::Cross:
            pen.bar(cx, cy, 0.5F * s, 0.2F * s, std::numbers::pi_v<float> / 4);
            pen.bar(cx, cy, 0.5F * s, 0.2F * s, -std::numbers::pi_v<float> / 4);
            break;
        case Symbol::Plus:
            pen.polygon({{0.38F, 0.06F},
                         {0.62F, 0.06F},
                         {0.62F, 0.38F},
                         {0.94F, 0.38F},
                         {0.94F, 0.62F},
                         {0.62F, 0.62F},
                         {0.62F, 0.94F},
                         {0.38F, 0.94F},
                         {0.38F, 0.62F},
                         {0.06F, 0.62F},
                         {0.06F, 0.38F},
                         {0.38F, 0.38F}},
                        x, y, s);
            break;
        case Symbol::Heart:
            // Starts at the bottom tip, climbs the left side to the notch at 0.3 s and returns
            // down the right. The control points mirror each other about the middle, so change
            // them in pairs.
            pen.to('M', cx, y + 0.92F * s)
                .curve(x + 0.02F * s, y + 0.56F * s, x + 0.02F * s, y + 0.1F * s, cx, y + 0.3F * s)
                .curve(x + 0.98F * s, y + 0.1F * s, x + 0.98F * s, y + 0.56F * s, cx, y + 0.92F * s)
                .close();
            break;
        case Symbol::Diamond:
            pen.polygon({{0.5F, 0.02F}, {0.94F, 0.5F}, {0.5F, 0.98F}, {0.06F, 0.5F}}, x, y, s);
            break;
        case Symbol::Triangle:
            pen.polygon({{0.5F, 0.06F}, {0.96F, 0.92F}, {0.04F, 0.92F}}, x, y, s);
            break;
        case Symbol::Square:
            pen.polygon({{0.1F, 0.1F}, {0.9F, 0.1F}, {0.9F, 0.9F}, {0.1F, 0.9F}}, x, y, s);
            break;
        case Symbol::Arrow:
            pen.polygon({{0.04F, 0.38F},
                         {0.5F, 0.38F},
                         {0.5F, 0.12F},
                         {0.96F, 0.5F},
                         {0.5F, 0.88F},
                         {0.5F, 0.62F},
                         {0.04F, 0.62F}},
                        x, y, s);
            break;
        case Symbol::Ring:
            pen.circle(cx, cy, 0.46F * s).circle(cx, cy, 0.24F * s);
            // Returns early because this symbol needs the even-odd rule: both circles turn the
            // same way, and the default rule would fill the hole.
            return path(pen.d, colour, edge, true);
        case Symbol::Flower: {
            for (int k = 0; k < 5; ++k) {
                const float a =
                    -std::numbers::pi_v<float> / 2 + float(k) * 2 * std::numbers::pi_v<float> / 5;
                pen.circle(cx + 0.26F * s * std::cos(a), cy + 0.26F * s * std::sin(a), 0.2F * s);
            }
            Pen centre;
            centre.circle(cx, cy, 0.15F * s);
            // The centre has its own brown, whatever colour the petals get.
            extra = path(centre.d, {"#5a3a12", "#3a2408"}, edge);
            break;
        }
        case Symbol::Bulb:
            pen.circle(cx, y + 0.4F * s, 0.34F * s);
            pen.polygon({{0.36F, 0.66F}, {0.64F, 0.66F}, {0.62F, 0.96F}, {0.38F, 0.96F}}, x, y, s);
            break;
        case Symbol::Box: {
            pen.polygon({{0.06F, 0.06F}, {0.94F, 0.06F}, {0.94F, 0.94F}, {0.06F, 0.94F}}, x, y, s);
            Pen well;
            well.polygon({{0.2F, 0.2F}, {0.8F, 0.2F}, {0.8F, 0.8F}, {0.2F, 0.8F}}, x, y, s);
            extra = path(well.d, {"#ffffff", colour.edge}, edge);
            break;
        }
    }
    // SVG paints in document order, so the extra paths must follow the main one to show on top of
    // it.
    return path(pen.d, colour, edge) + extra;
}

// The returned view stays valid because the text is stored for good. There is no lock here: calls
// come only from build_rows, which the static in tag_sources runs once.
std::string_view keep(std::string text) {
    return texts().emplace_back(std::move(text));
}

// A symbol over the whole frame, or small at its top left above a check box.
std::string_view symbol_layer(Symbol symbol, const Colour& colour, bool small) {
    // The small square spans 0.25 to 7.75 and overlaps the corner of TAG_BOX, which begins at 3.
    // The full-size one spans 1 to 15, leaving a margin for the edge stroke.
    const std::string paths = small ? symbol_paths(symbol, colour, 0.25F, 0.25F, 7.5F)
                                    : symbol_paths(symbol, colour, 1, 1, 14);
    return keep("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">" + paths +
                "</svg>");
}

bool small_over_box(std::size_t shape) {
    // The first, third and fifth shape of each family that design starts at 28, 48 and 69. Moving
    // a family there means changing these numbers too.
    constexpr std::size_t boxed[] = {28, 30, 32, 48, 50, 52, 69, 71, 73};
    return (shape >= 4 && shape <= 12) || (shape >= 94 && shape <= 99) ||
           std::ranges::find(boxed, shape) != std::end(boxed);
}

// The symbol and colour of one row.
std::pair<Symbol, Colour> design(std::size_t shape) {
    // The ranges tested below do not overlap, so their order is free. The modulo keeps the cast
    // within Symbol.
    const auto of = [](std::size_t k) { return Symbol(k % SYMBOLS); };
    if (shape == 13) return {Symbol::Star, GOLD};
    if (shape == 14) return {Symbol::Flag, BLUE};
    if (shape == 17) return {Symbol::Exclamation, ORANGE};
    if (shape >= 89 && shape <= 93) return {Symbol::Flag, REDS[shape - 89]};
    if (shape >= 100 && shape <= 105) return {Symbol::Heart, SIX[shape - 100]};
    if (shape == 143) return {Symbol::Flower, GOLD};
    // Three families of like symbols, the same order in each.
    if (shape >= 28 && shape <= 47) return {of(shape - 28 + 1), BLUE};
    // The family offsets start at 1, so 28, 48 and 69 are all flags. This one is a shape longer
    // than the others: 68 gives 21, which wraps to the star.
    if (shape >= 48 && shape <= 68) return {of(shape - 48 + 1), GREEN};
    if (shape >= 69 && shape <= 88) return {of(shape - 69 + 1), YELLOW};
    if (shape >= 4 && shape <= 12) return {of(shape - 4), OTHERS[shape % std::size(OTHERS)]};
    // Steps through the symbols and changes colour every 21 shapes: 15 is a gold square, 23 a blue
    // exclamation mark. A pair would first repeat after 168 shapes.
    return {of(shape), OTHERS[(shape / SYMBOLS) % std::size(OTHERS)]};
}

std::array<TagRow, TAG_SHAPES> build_rows() {
    std::array<TagRow, TAG_SHAPES> rows;
    rows[0] = {{{DEFAULT_TAG_ICON}, {DEFAULT_TAG_ICON}}};
    constexpr Colour BOXES[] = {GREEN, YELLOW, BLUE};
    for (std::size_t shape = 1; shape <= 3; ++shape) {
        // The box is the symbol itself here, so the checked state only adds the large mark.
        const auto box = symbol_layer(Symbol::Box, BOXES[shape - 1], false);
        rows[shape] = {{{box}, {box, TAG_CHECK}}};
    }
    for (std::size_t shape = 4; shape < TAG_SHAPES; ++shape) {
        const auto [symbol, colour] = design(shape);
        if (small_over_box(shape)) {
            const auto layer = symbol_layer(symbol, colour, true);
            // Listed for painting from first to last: the box is opaque and would cover a mark
            // placed before it. Both states share one stored symbol text.
            rows[shape] = {{{TAG_BOX, layer}, {TAG_BOX, TAG_BOX_CHECK, layer}}};
        } else {
            const auto layer = symbol_layer(symbol, colour, false);
            // With no box to tick, both states look the same.
            rows[shape] = {{{layer}, {layer}}};
        }
    }
    return rows;
}

// Has static storage, so it outlives the call to sources that hands it out.
const std::string_view DEFAULT_LAYERS[] = {DEFAULT_TAG_ICON};

}  // namespace

const std::array<TagRow, TAG_SHAPES>& tag_sources() {
    // A function-local static: concurrent first calls wait for the one that builds it.
    static const std::array<TagRow, TAG_SHAPES> rows = build_rows();
    return rows;
}

namespace tag_art {

// The latest mapping of a name and shape replaces the earlier one, so a pair has at most one entry
// and the lookups below can stop at the first match.
void TagArt::map(std::string_view name, std::uint16_t shape, std::string_view art, TagRow sources) {
    std::erase_if(entries_,
                  [&](const Mapped& entry) { return entry.name == name && entry.shape == shape; });
    entries_.push_back({std::string(name), std::string(art), std::move(sources), shape});
}

// An empty optional means the pair was never mapped, which differs from being mapped to an empty
// text.
std::optional<std::string_view> TagArt::art(std::string_view name, std::uint16_t shape) const {
    for (const auto& entry : entries_) {
        if (entry.name == name && entry.shape == shape) return entry.art;
    }
    return std::nullopt;
}

TagLayers TagArt::sources(const outline::ParagraphTag& tag) const {
    const bool shape_icon = tag.icon.type == outline::TagIcon::Type::Shape;
    // Icons of another type use state 0 even when their checked flag is set.
    const std::size_t state = shape_icon && tag.icon.checked ? 1 : 0;
    if (shape_icon) {
        // Searched before the range check, so a mapping also works for a shape number beyond the
        // built-in table.
        for (const auto& entry : entries_) {
            if (entry.name == tag.label && entry.shape == tag.icon.shape)
                return entry.sources[state];
        }
    }
    // Guards the index below: a shape number past the end of the table gets the default label.
    if (tag.icon.shape >= TAG_SHAPES) return DEFAULT_LAYERS;
    return tag_sources()[tag.icon.shape][state];
}

}  // namespace tag_art
}  // namespace canvas::gpu
