/*
 * Turns the paint graph of a colour glyph into calls on a Painter, and reads the first colour
 * palette of a font. ColrTable finds where things are: the root paint of a glyph by binary search,
 * its clip box by a scan of ranges. Walk then descends from that root, decoding one paint at a
 * time, and brackets children with push and pop calls. Offsets are kept absolute, though the
 * tables store them relative to the paint or list that holds them. Reads go through a
 * bounds-checked reader whose first failure sticks, so code can read several fields and test once;
 * a walk keeps one such reader throughout, while the table lookups use short-lived ones of their
 * own.
 */
#include "draw/render/colr/reader.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace draw::render::colr {

namespace {

// Big-endian reads that turn any read past the end into a sticky failure.
struct Bytes {
    std::span<const std::uint8_t> data;
    bool bad = false;

    // The position is tested before the subtraction, which would otherwise wrap for a position
    // past the end. Once bad is set this returns false even for a range that fits, so later reads
    // give 0.
    bool has(std::size_t at, std::size_t count) {
        if (at > data.size() || data.size() - at < count) bad = true;
        return !bad;
    }
    std::uint32_t u8(std::size_t at) { return has(at, 1) ? data[at] : 0; }
    std::uint32_t u16(std::size_t at) {
        return has(at, 2) ? std::uint32_t{data[at]} << 8 | data[at + 1] : 0;
    }
    std::uint32_t u24(std::size_t at) {
        return has(at, 3)
                   ? std::uint32_t{data[at]} << 16 | std::uint32_t{data[at + 1]} << 8 | data[at + 2]
                   : 0;
    }
    std::uint32_t u32(std::size_t at) {
        return has(at, 4) ? std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
                                std::uint32_t{data[at + 2]} << 8 | data[at + 3]
                          : 0;
    }
    // The cast through int16_t gives the sign: 0xFFFF reads as -1, not 65535.
    float fword(std::size_t at) { return static_cast<float>(static_cast<std::int16_t>(u16(at))); }
    // 0x4000 gives 1 and 0xC000 gives -1; the range is from -2 to just under 2.
    float f2dot14(std::size_t at) { return fword(at) / 16384.0f; }
    // Signed 16.16: 0x00018000 gives 1.5.
    float fixed(std::size_t at) {
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(at))) / 65536);
    }
};

// Positions of 32-bit offset fields in the version-1 header, to be passed to ColrTable::subtable.
// V1_HEADER is the length that header must have before they are read.
constexpr std::size_t BASE_GLYPH_LIST = 14;
constexpr std::size_t LAYER_LIST = 18;
constexpr std::size_t CLIP_LIST = 22;
constexpr std::size_t V1_HEADER = 34;

// The formats brush() can decode. It takes whatever is not 2, 4 or 6 for a sweep, so the format
// has to be checked before calling it.
bool is_brush(std::uint32_t format) {
    return format == 2 || format == 4 || format == 6 || format == 8;
}

Transform translate(float dx, float dy) {
    return {1, 0, 0, 1, dx, dy};
}

// t applied about a centre: move the centre to the origin, t, move back.
Transform about(const Transform& t, float cx, float cy) {
    // The factor written last acts first. For a scale by 2 about x = 10, the point x = 12 goes to
    // 2, then 4, then 14.
    return translate(cx, cy).then_after(t).then_after(translate(-cx, -cy));
}

}  // namespace

// One walk of a glyph's graph: the paints on the current path (the visited set that catches
// cycles), the colour glyphs entered, and the count of paints visited.
class Walk {
  public:
    Walk(const ColrTable& table, Painter& painter)
        : table_(table), bytes_{table.bytes_}, painter_(painter) {}

    bool glyph(std::uint32_t glyph, int depth) {
        // Refuses a glyph that is still being painted further up. It is removed again on the way
        // out, so two sibling layers may use the same glyph.
        if (std::ranges::find(glyphs_, glyph) != glyphs_.end()) return false;
        const auto root = table_.base_paint(glyph);
        if (!root) return false;
        glyphs_.push_back(glyph);
        const auto box = table_.clip_box(glyph);
        if (box) painter_.push_clip_box(box->x_min, box->y_min, box->x_max, box->y_max);
        // The result is held until the clip and the glyph entry are undone, so both stay balanced
        // when the graph fails.
        const bool painted = paint(*root, depth + 1);
        if (box) painter_.pop_clip();
        glyphs_.pop_back();
        return painted;
    }

  private:
    bool paint(std::uint32_t at, int depth) {
        // The count goes up on each visit, so a paint shared by many parents is counted once per
        // use. That bounds graphs that have no cycle but fan out enormously.
        if (depth > MAX_DEPTH || ++visited_ > MAX_PAINTS || painter_.failed()) return false;
        // Only ancestors are on path_, so meeting a paint again in another branch is allowed.
        if (std::ranges::find(path_, at) != path_.end()) return false;
        path_.push_back(at);
        const bool painted = paint_at(at, depth);
        path_.pop_back();
        // Decoding may run past the end and carry on with zeros; testing bad here is what turns
        // that into a failure.
        return painted && !bytes_.bad && !painter_.failed();
    }

    // A child paint named by an Offset24 at `field` of the paint at `at`.
    std::optional<std::uint32_t> child(std::uint32_t at, std::size_t field) {
        // The offset counts from the start of the parent paint, not from the field, and 0 means no
        // child. Only the child's first byte is checked here; its fields are checked as they are
        // read.
        const std::uint32_t offset = bytes_.u24(at + field);
        if (bytes_.bad || offset == 0 || !bytes_.has(std::size_t{at} + offset, 1)) {
            return std::nullopt;
        }
        return at + offset;
    }

    // Callers read the fields of t before this call, so a truncated one has already set bad and
    // child() fails before anything is pushed.
    bool transformed(std::uint32_t at, const Transform& t, int depth) {
        const auto next = child(at, 1);
        if (!next) return false;
        painter_.push_transform(t);
        const bool painted = paint(*next, depth + 1);
        painter_.pop_transform();
        return painted;
    }

    std::optional<std::vector<ColourStop>> stops(std::uint32_t line, std::uint8_t& extend) {
        extend = static_cast<std::uint8_t>(bytes_.u8(line));
        const std::uint32_t count = bytes_.u16(line + 1);
        // The whole run of 6-byte stops is checked before the vector is sized from the count: 3
        // stops need 18 bytes after the 3-byte head. The reads in the loop therefore cannot fail.
        if (!bytes_.has(std::size_t{line} + 3, std::size_t{count} * 6)) return std::nullopt;
        std::vector<ColourStop> out(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t stop = std::size_t{line} + 3 + std::size_t{i} * 6;
            out[i] = {bytes_.f2dot14(stop), static_cast<std::uint16_t>(bytes_.u16(stop + 2)),
                      bytes_.f2dot14(stop + 4)};
        }
        return out;
    }

    std::optional<Brush> brush(std::uint32_t at) {
        const std::uint32_t format = bytes_.u8(at);
        if (format == 2) {
            return Solid{static_cast<std::uint16_t>(bytes_.u16(at + 1)), bytes_.f2dot14(at + 3)};
        }
        const auto line = child(at, 1);
        if (!line) return std::nullopt;
        std::uint8_t extend = 0;
        auto colour_stops = stops(*line, extend);
        if (!colour_stops) return std::nullopt;
        if (format == 4) {
            const Vec p0{bytes_.fword(at + 4), bytes_.fword(at + 6)};
            const Vec p1{bytes_.fword(at + 8), bytes_.fword(at + 10)};
            const Vec p2{bytes_.fword(at + 12), bytes_.fword(at + 14)};
            // The gradient runs along p0→p1 projected onto the normal of p0→p2.
            const Vec normal{p2.y - p0.y, -(p2.x - p0.x)};
            const float length = normal.x * normal.x + normal.y * normal.y;
            Vec end = p1;
            // length is the squared length, 0 when p2 equals p0. The end then stays at p1, which
            // avoids a division by zero.
            if (length > 0) {
                const float k = ((p1.x - p0.x) * normal.x + (p1.y - p0.y) * normal.y) / length;
                end = {p0.x + k * normal.x, p0.y + k * normal.y};
            }
            return Linear{p0, end, std::move(*colour_stops), extend};
        }
        if (format == 6) {
            // The radii are unsigned, hence u16 and not fword.
            return Radial{{bytes_.fword(at + 4), bytes_.fword(at + 6)},
                          static_cast<float>(bytes_.u16(at + 8)),
                          {bytes_.fword(at + 10), bytes_.fword(at + 12)},
                          static_cast<float>(bytes_.u16(at + 14)),
                          std::move(*colour_stops),
                          extend};
        }
        // Sweep angles are stored biased by one half turn.
        return Sweep{{bytes_.fword(at + 4), bytes_.fword(at + 6)},
                     (bytes_.f2dot14(at + 8) + 1) * 180,
                     (bytes_.f2dot14(at + 10) + 1) * 180,
                     std::move(*colour_stops),
                     extend};
    }

    // Decodes one paint and recurses through paint(), which applies the limits. Each push made
    // here is popped on failure too.
    bool paint_at(std::uint32_t at, int depth) {
        constexpr float HALF_TURN = std::numbers::pi_v<float>;
        const std::uint32_t format = bytes_.u8(at);
        if (bytes_.bad) return false;
        switch (format) {
            case 1: {  // PaintColrLayers
                const std::uint32_t count = bytes_.u8(at + 1);
                const std::uint32_t first = bytes_.u32(at + 2);
                const auto list = table_.subtable(LAYER_LIST);
                if (!list) return false;
                const std::uint32_t layers = bytes_.u32(*list);
                // Comparing what remains after first avoids a sum that could wrap. With 10 layers,
                // first 8 and count 3, only 2 remain and the paint fails.
                if (bytes_.bad || first > layers || layers - first < count) return false;
                for (std::uint32_t i = 0; i < count; ++i) {
                    // Layer offsets count from the start of the layer list, not from this paint.
                    // Layers are painted in list order, so later ones come on top.
                    const std::uint32_t offset = bytes_.u32(*list + 4 + std::size_t{first + i} * 4);
                    if (bytes_.bad || offset == 0 || !bytes_.has(std::size_t{*list} + offset, 1)) {
                        return false;
                    }
                    if (!paint(*list + offset, depth + 1)) return false;
                }
                return true;
            }
            case 2:
            case 4:
            case 6:
            case 8: {
                const auto b = brush(at);
                if (!b) return false;
                painter_.fill(*b);
                return true;
            }
            case 10: {  // PaintGlyph
                const auto next = child(at, 1);
                const std::uint32_t glyph = bytes_.u16(at + 4);
                if (!next || bytes_.bad) return false;
                // A brush directly below needs no clip: outline and brush go to the painter in one
                // call.
                if (is_brush(bytes_.u8(*next))) {
                    // This child does not pass through paint(), so it is counted here. It needs no
                    // cycle check, as a brush has no child paints.
                    if (++visited_ > MAX_PAINTS) return false;
                    const auto b = brush(*next);
                    if (!b) return false;
                    painter_.fill_glyph(glyph, std::nullopt, *b);
                    return true;
                }
                painter_.push_clip_glyph(glyph);
                const bool painted = paint(*next, depth + 1);
                painter_.pop_clip();
                return painted;
            }
            case 11:  // PaintColrGlyph
                // glyph() adds the level itself, so depth is passed on unchanged.
                return glyph(bytes_.u16(at + 1), depth);
            case 12: {  // PaintTransform
                // The matrix is not a paint, but its offset follows the same rules, so child()
                // resolves it too.
                const auto affine = child(at, 4);
                if (!affine) return false;
                const std::size_t m = *affine;
                const Transform t{bytes_.fixed(m),      bytes_.fixed(m + 4),  bytes_.fixed(m + 8),
                                  bytes_.fixed(m + 12), bytes_.fixed(m + 16), bytes_.fixed(m + 20)};
                return !bytes_.bad && transformed(at, t, depth);
            }
            case 14:  // PaintTranslate
                return transformed(at, translate(bytes_.fword(at + 4), bytes_.fword(at + 6)),
                                   depth);
            case 16:
            case 18: {  // PaintScale, around a centre
                const Transform t{bytes_.f2dot14(at + 4), 0, 0, bytes_.f2dot14(at + 6), 0, 0};
                // The centre is read only for the format that has one, so a format 16 record at
                // the very end of the table does not fail over bytes it lacks. The cases below do
                // the same.
                return transformed(
                    at, format == 16 ? t : about(t, bytes_.fword(at + 8), bytes_.fword(at + 10)),
                    depth);
            }
            case 20:
            case 22: {  // PaintScaleUniform, around a centre
                const float k = bytes_.f2dot14(at + 4);
                const Transform t{k, 0, 0, k, 0, 0};
                return transformed(
                    at, format == 20 ? t : about(t, bytes_.fword(at + 6), bytes_.fword(at + 8)),
                    depth);
            }
            case 24:
            case 26: {  // PaintRotate, around a centre: half turns, counter-clockwise
                // A stored 0.5 is a quarter turn, 90 degrees.
                const float angle = bytes_.f2dot14(at + 4) * HALF_TURN;
                const float c = std::cos(angle);
                const float s = std::sin(angle);
                const Transform t{c, s, -s, c, 0, 0};
                return transformed(
                    at, format == 24 ? t : about(t, bytes_.fword(at + 6), bytes_.fword(at + 8)),
                    depth);
            }
            case 28:
            case 30: {  // PaintSkew, around a centre
                // The x angle, at +4, goes negated into the third entry; the y angle, at +6, goes
                // into the second. An x angle of 0.25 is 45 degrees and gives -1.
                const Transform t{1,
                                  std::tan(bytes_.f2dot14(at + 6) * HALF_TURN),
                                  -std::tan(bytes_.f2dot14(at + 4) * HALF_TURN),
                                  1,
                                  0,
                                  0};
                return transformed(
                    at, format == 28 ? t : about(t, bytes_.fword(at + 8), bytes_.fword(at + 10)),
                    depth);
            }
            case 32: {  // PaintComposite: the backdrop in its own layer, the source onto it
                const auto source = child(at, 1);
                const auto mode = static_cast<Mode>(bytes_.u8(at + 4));
                const auto backdrop = child(at, 5);
                // Both children are resolved before the first layer is pushed, so this return
                // leaves nothing open.
                if (!source || !backdrop) return false;
                // The outer layer keeps the blend between source and backdrop, away from what was
                // painted before.
                painter_.push_layer(Mode::SrcOver);
                bool painted = paint(*backdrop, depth + 1);
                if (painted) {
                    painter_.push_layer(mode);
                    painted = paint(*source, depth + 1);
                    painter_.pop_layer();
                }
                painter_.pop_layer();
                return painted;
            }
            default:
                // Variable paints (odd formats) and unknown ones.
                return false;
        }
    }

    const ColrTable& table_;
    Bytes bytes_;
    Painter& painter_;
    std::vector<std::uint32_t> path_;
    std::vector<std::uint32_t> glyphs_;
    // Never reset during a walk, so nested colour glyphs draw on the same budget.
    std::uint32_t visited_ = 0;
};

std::vector<Colour> palette(std::span<const std::uint8_t> cpal) {
    Bytes bytes{cpal};
    const std::uint32_t entries = bytes.u16(2);
    const std::uint32_t palettes = bytes.u16(4);
    const std::uint32_t records = bytes.u16(6);
    const std::uint32_t array = bytes.u32(8);
    const std::uint32_t first = bytes.u16(12);
    // Palette 0 must lie within the colour records, and those records within the table. The loop
    // below relies on this when it indexes cpal directly.
    if (bytes.bad || palettes == 0 || first > records || records - first < entries ||
        !bytes.has(array + std::size_t{first} * 4, std::size_t{entries} * 4)) {
        return {};
    }
    std::vector<Colour> out(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = array + (std::size_t{first} + i) * 4;  // blue, green, red, alpha
        // The bytes 0, 128, 255, 255 become red 1, green 0.502, blue 0 and alpha 1.
        out[i] = {float(cpal[at + 2]) / 255, float(cpal[at + 1]) / 255, float(cpal[at]) / 255,
                  float(cpal[at + 3]) / 255};
    }
    return out;
}

std::optional<std::uint32_t> ColrTable::subtable(std::size_t field) const {
    Bytes bytes{bytes_};
    // The length test comes first: a version-0 header is shorter and has no such fields.
    if (bytes_.size() < V1_HEADER || bytes.u16(0) < 1) return std::nullopt;
    const std::uint32_t offset = bytes.u32(field);
    if (offset == 0 || offset >= bytes_.size()) return std::nullopt;
    return offset;
}

std::optional<std::uint32_t> ColrTable::base_paint(std::uint32_t glyph) const {
    const auto list = subtable(BASE_GLYPH_LIST);
    if (!list || glyph > 0xFFFF) return std::nullopt;
    Bytes bytes{bytes_};
    const std::uint32_t count = bytes.u32(*list);
    // With the whole array checked, the reads of ids and offsets in the search cannot fail.
    if (bytes.bad || !bytes.has(std::size_t{*list} + 4, std::size_t{count} * 6))
        return std::nullopt;
    // Records are sorted by glyph id.
    std::uint32_t low = 0;
    // A match, if there is one, stays within low up to but excluding high. For ids 3, 7, 9 and
    // glyph 9, mid is 1, low becomes 2, and mid 2 matches.
    std::uint32_t high = count;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const std::size_t record = std::size_t{*list} + 4 + std::size_t{mid} * 6;
        const std::uint32_t id = bytes.u16(record);
        if (id < glyph) {
            low = mid + 1;
        } else if (id > glyph) {
            high = mid;
        } else {
            const std::uint32_t offset = bytes.u32(record + 2);
            if (offset == 0 || !bytes.has(std::size_t{*list} + offset, 1)) return std::nullopt;
            return *list + offset;
        }
    }
    return std::nullopt;
}

// A broken clip list also gives nullopt. As the reader is local, that does not fail the walk: the
// glyph is painted without a clip box.
std::optional<ClipBox> ColrTable::clip_box(std::uint32_t glyph) const {
    const auto list = subtable(CLIP_LIST);
    if (!list) return std::nullopt;
    Bytes bytes{bytes_};
    const std::uint32_t count = bytes.u32(*list + 1);
    if (bytes.bad || !bytes.has(std::size_t{*list} + 5, std::size_t{count} * 7)) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t clip = std::size_t{*list} + 5 + std::size_t{i} * 7;
        // Both ends of a range are inclusive. The first range holding the glyph decides, even if
        // its box turns out to be unusable.
        if (glyph < bytes.u16(clip) || glyph > bytes.u16(clip + 2)) continue;
        const std::size_t box = std::size_t{*list} + bytes.u24(clip + 4);
        const std::uint32_t format = bytes.u8(box);
        // Format 2 adds variation deltas, taken here at the default location.
        if (format != 1 && format != 2) return std::nullopt;
        // Both formats keep the four bounds at the same positions, so one read serves them.
        ClipBox out{bytes.fword(box + 1), bytes.fword(box + 3), bytes.fword(box + 5),
                    bytes.fword(box + 7)};
        if (bytes.bad) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// Each call starts a fresh Walk, so limits and failures do not carry over. False may come after
// some fills have already reached the painter.
bool ColrTable::paint(std::uint32_t glyph, Painter& painter) const {
    Walk walk(*this, painter);
    return walk.glyph(glyph, 0) && !painter.failed();
}

}  // namespace draw::render::colr
