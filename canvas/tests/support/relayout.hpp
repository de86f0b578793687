/*
 * Supplies the two halves of a relayout check. edited rewrites a copy of the paragraphs the way a
 * DocumentEdit describes, range first and column widths second. layout_difference walks two
 * OutlineLayouts in step through LayoutDiff, whose comparers go from blocks and tables down to
 * glyphs and share one path of where they are. The comparers return true for sameness and are
 * chained with &&, so the walk stops at a mismatch and its description is left in `first`.
 */
#pragma once

// For the relayout tests: a pending edit applied to an outline's paragraphs as the document will
// apply it, and a comparison of two outline layouts member by member, bit for bit, that names the
// first difference.

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/document/edit.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::testing {

namespace detail {

// Searches the tables depth first for the cell the edit names and replaces a range of its
// paragraphs, returning whether the cell was found. edit.container must hold a value. The range is
// half open and counted in the cell's old list: with five paragraphs, start 1, end 3 and one new
// paragraph, the cell ends up with four.
inline bool replace_in_cell(std::vector<onestore::page::PageParagraph>& paragraphs,
                            const document::DocumentEdit& edit) {
    for (auto& paragraph : paragraphs) {
        auto* table = paragraph.content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows)
            for (auto& cell : row.cells) {
                if (cell.id == *edit.container) {
                    auto& list = cell.paragraphs;
                    // Erasing before inserting keeps `start` valid as the place for the new
                    // paragraphs. When start equals end nothing is erased and the edit is a pure
                    // insertion. Both indices must lie within the list, since neither is checked.
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(edit.start),
                               list.begin() + static_cast<std::ptrdiff_t>(edit.end));
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(edit.start),
                                edit.paragraphs.begin(), edit.paragraphs.end());
                    // Returning at once applies the edit a single time and leaves the loops before
                    // they go on over a changed list.
                    return true;
                }
                // A cell that is not the one sought may hold it deeper down, in a table of its
                // own.
                if (replace_in_cell(cell.paragraphs, edit)) return true;
            }
    }
    return false;
}

// Every table named by the swaps takes their widths, as many as it has columns.
inline void set_widths(std::vector<onestore::page::PageParagraph>& paragraphs,
                       const document::DocumentEdit& edit) {
    for (auto& paragraph : paragraphs) {
        auto* table = paragraph.content.table();
        if (table == nullptr) continue;
        // The bound on both sizes keeps a swap list longer or shorter than the columns from
        // running past either; columns beyond the list keep their widths.
        if (const auto swap = edit.column_swaps.find(table->id); swap != edit.column_swaps.end())
            for (std::size_t j = 0; j < table->columns.size() && j < swap->second.size(); ++j)
                table->columns[j].width = swap->second[j];
        // Cells are searched even when their table has no swap, as a table nested in them may have
        // one.
        for (auto& row : table->rows)
            for (auto& cell : row.cells) set_widths(cell.paragraphs, edit);
    }
}

}  // namespace detail

// The paragraphs once `edit` is applied: the top-level range or the cell's paragraphs replaced,
// the swapped column widths set.
inline std::vector<onestore::page::PageParagraph> edited(
    std::vector<onestore::page::PageParagraph> paragraphs, const document::DocumentEdit& edit) {
    // Without a container the range counts top-level paragraphs. The list was taken by value, so
    // the caller still has the paragraphs from before the edit to compare with.
    if (!edit.container) {
        paragraphs.erase(paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.start),
                         paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.end));
        paragraphs.insert(paragraphs.begin() + static_cast<std::ptrdiff_t>(edit.start),
                          edit.paragraphs.begin(), edit.paragraphs.end());
    } else {
        // A cell that is not found fails the test, yet the function goes on and returns the
        // paragraphs with only the widths changed.
        EXPECT_TRUE(detail::replace_in_cell(paragraphs, edit)) << "the edited cell is there";
    }
    // Done after the replacement so that tables brought in by the edit's own paragraphs take their
    // swapped widths too.
    detail::set_widths(paragraphs, edit);
    return paragraphs;
}

// Compares layouts; `first` holds the path of the first difference.
class LayoutDiff {
  public:
    // Reads like "paragraphs[2].markers[0].position[1]: 3 against 4". Empty as long as nothing has
    // differed.
    std::string first;

    // The order of the chain decides which of several differences is reported: one in the
    // paragraphs hides one in the overall height that follows from it.
    bool outlines(const outline::OutlineLayout& a, const outline::OutlineLayout& b) {
        return list("paragraphs", a.paragraphs, b.paragraphs, &LayoutDiff::paragraph) &&
               list("tables", a.tables, b.tables, &LayoutDiff::table) &&
               list("objects", a.objects, b.objects, &LayoutDiff::object) &&
               list("blocks", a.blocks, b.blocks, &LayoutDiff::block) &&
               f("width", a.width, b.width) && f("height", a.height, b.height) &&
               f("content_width", a.content_width, b.content_width) &&
               f("text_right", a.text_right, b.text_right);
    }

  private:
    // The steps down to the value being compared, each ending in a full stop. Whoever pushes a
    // part pops it again before returning, whatever the outcome, or later messages would name the
    // wrong place.
    std::vector<std::string> path_;

    // Returns false in every case, so that a comparer can write `same || differ(...)` and pass the
    // result on. It reads the path as it stands, and so has to run before the callers pop their
    // parts.
    bool differ(const std::string& what, const std::string& a, const std::string& b) {
        std::string at;
        for (const auto& part : path_) at += part;
        first = at + what + ": " + a + " against " + b;
        return false;
    }
    template <class T>
    static std::string show(const T& value) {
        // Nine significant digits are enough to print two unlike floats differently.
        std::ostringstream out;
        out.precision(9);
        out << value;
        return out.str();
    }
    // Comparing bits is stricter than == in one way and looser in another: 0 and -0 differ, while
    // a NaN equals a NaN with the same bits, where == would report a layout as different from
    // itself.
    bool f(const char* what, float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
               differ(what, show(a), show(b));
    }
    // The same for doubles; passing one to f would round it to a float and could hide a
    // difference.
    bool d(const char* what, double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
               differ(what, show(a), show(b));
    }
    // Asks no more of T than ==, since many of the compared types may have no stream output; hence
    // the fixed words in place of the values.
    template <class T>
    bool eq(const char* what, const T& a, const T& b) {
        return a == b || differ(what, "one value", "another");
    }
    // Puts the index into the name, so that a message says which of the numbers differs, as in
    // "rect[2]".
    template <std::size_t N>
    bool fs(const char* what, const std::array<float, N>& a, const std::array<float, N>& b) {
        for (std::size_t i = 0; i < N; ++i)
            if (!f((std::string(what) + "[" + std::to_string(i) + "]").c_str(), a[i], b[i]))
                return false;
        return true;
    }
    // Unequal sizes are reported first, which also keeps b[i] in range. `each` is a member
    // comparer, called with the element's index on the path; the message is already built when the
    // part is popped.
    template <class T, class Fn>
    bool list(const std::string& what, const T& a, const T& b, Fn each) {
        if (a.size() != b.size()) return differ(what + ".size", show(a.size()), show(b.size()));
        for (std::size_t i = 0; i < a.size(); ++i) {
            path_.push_back(what + "[" + std::to_string(i) + "].");
            const bool same = (this->*each)(a[i], b[i]);
            path_.pop_back();
            if (!same) return false;
        }
        return true;
    }
    // Two empty optionals are the same, and one empty against one filled differs by its presence.
    // Only when both are filled does `each` look inside.
    template <class T, class Fn>
    bool maybe(const std::string& what, const std::optional<T>& a, const std::optional<T>& b,
               Fn each) {
        if (a.has_value() != b.has_value())
            return differ(what, show(a.has_value()), show(b.has_value()));
        if (!a) return true;
        path_.push_back(what + ".");
        const bool same = (this->*each)(*a, *b);
        path_.pop_back();
        return same;
    }

    bool number(const outline::ListNumber& a, const outline::ListNumber& b) {
        // A missing format and an empty one count as the same here.
        const std::string fa = a.format ? *a.format : "", fb = b.format ? *b.format : "";
        return eq("format", fa, fb) && eq("value", a.value, b.value) &&
               eq("restarted", a.restarted, b.restarted);
    }
    bool glyph(const draw::text::PositionedGlyph& a, const draw::text::PositionedGlyph& b) {
        return eq("id", a.id, b.id) && f("x", a.x, b.x) && f("y", a.y, b.y) &&
               f("advance", a.advance, b.advance);
    }
    // The glyphs come last, so a change of font, size or position is named for the run itself
    // before any single glyph is blamed.
    bool run(const draw::text::GlyphRun& a, const draw::text::GlyphRun& b) {
        return eq("font", a.font, b.font) && eq("style", a.style, b.style) &&
               f("size", a.size, b.size) && f("x", a.x, b.x) &&
               f("advance", a.advance, b.advance) && f("ascent", a.ascent, b.ascent) &&
               f("descent", a.descent, b.descent) && eq("level", a.level, b.level) &&
               eq("bold", a.synthetic_bold, b.synthetic_bold) && eq("skew", a.skew, b.skew) &&
               eq("first_cluster", a.first_cluster, b.first_cluster) &&
               eq("clusters", a.clusters, b.clusters) &&
               list("glyphs", a.glyphs, b.glyphs, &LayoutDiff::glyph);
    }
    bool cluster(const draw::text::TextCluster& a, const draw::text::TextCluster& b) {
        return eq("start", a.start, b.start) && eq("end", a.end, b.end) && f("x", a.x, b.x) &&
               f("advance", a.advance, b.advance) && eq("line", a.line, b.line) &&
               eq("run", a.run, b.run) && eq("visual", a.visual, b.visual) &&
               eq("first_glyph", a.first_glyph, b.first_glyph) &&
               eq("glyphs", a.glyphs, b.glyphs) && eq("rtl", a.right_to_left, b.right_to_left) &&
               eq("whitespace", a.whitespace, b.whitespace) &&
               eq("hard_break", a.hard_break, b.hard_break);
    }
    // An item is either the index of a run or a box placement. The variant's index is compared
    // before its value, so that std::get on b's item asks for the kind it holds and cannot throw.
    bool shaped_line(const draw::text::LayoutLine& a, const draw::text::LayoutLine& b) {
        if (a.items.size() != b.items.size()) return differ("items.size", "", "");
        for (std::size_t i = 0; i < a.items.size(); ++i) {
            if (a.items[i].index() != b.items[i].index()) return differ("items", "", "");
            if (const auto* run = std::get_if<std::uint32_t>(&a.items[i])) {
                if (*run != std::get<std::uint32_t>(b.items[i])) return differ("items", "", "");
            } else {
                const auto& x = std::get<draw::text::BoxPlacement>(a.items[i]);
                const auto& y = std::get<draw::text::BoxPlacement>(b.items[i]);
                if (!(eq("box.line", x.line, y.line) && f("box.x", x.x, y.x) &&
                      f("box.ascent", x.ascent, y.ascent) &&
                      f("box.descent", x.descent, y.descent) && f("box.width", x.width, y.width)))
                    return false;
            }
        }
        // Advance and trailing whitespace go through d to keep their full precision; the positions
        // are floats.
        return eq("start", a.start, b.start) && eq("end", a.end, b.end) &&
               d("advance", a.advance, b.advance) &&
               d("trailing", a.trailing_whitespace, b.trailing_whitespace) &&
               f("offset", a.offset, b.offset) && f("top", a.top, b.top) &&
               f("baseline", a.baseline, b.baseline) && f("bottom", a.bottom, b.bottom) &&
               eq("hard_break", a.hard_break, b.hard_break) && eq("visual", a.visual, b.visual);
    }
    bool line_box(const layout::LineBox& a, const layout::LineBox& b) {
        return eq("start", a.start, b.start) && eq("end", a.end, b.end) && f("top", a.top, b.top) &&
               f("baseline", a.baseline, b.baseline) && f("height", a.height, b.height);
    }
    bool placement(const layout::InlinePlacement& a, const layout::InlinePlacement& b) {
        return eq("index", a.index, b.index) && f("x", a.x, b.x) && eq("line", a.line, b.line);
    }
    bool paint(const layout::SpanPaint& a, const layout::SpanPaint& b) {
        return eq("color", a.brush.color, b.brush.color) &&
               eq("highlight", a.brush.highlight, b.brush.highlight) &&
               f("shift", a.brush.shift, b.brush.shift) &&
               eq("underline", a.underline, b.underline) && eq("strike", a.strike, b.strike);
    }
    // Everything but `identity`, the cache key every shaping makes anew.
    bool text(const layout::TextLayout& a, const layout::TextLayout& b) {
        // Once these pass, each pair of pointers is either both null or both set, so testing a's
        // alone is enough below.
        if ((a.layout == nullptr) != (b.layout == nullptr)) return differ("layout", "", "");
        if ((a.text == nullptr) != (b.text == nullptr)) return differ("text", "", "");
        if ((a.paint == nullptr) != (b.paint == nullptr)) return differ("paint", "", "");
        if (!(list("lines", a.lines, b.lines, &LayoutDiff::line_box) &&
              list("placements", a.placements, b.placements, &LayoutDiff::placement)))
            return false;
        // The strings are compared, not the pointers, as two separate layouts can hold equal text
        // at different addresses.
        if (a.text && !eq("text", *a.text, *b.text)) return false;
        if (a.paint && !list("paint", *a.paint, *b.paint, &LayoutDiff::paint)) return false;
        if (!a.layout) return true;
        // Fonts are compared here by their number only; which font a run uses is compared in run.
        // Runs and clusters precede the lines, so a shaping difference is reported ahead of the
        // line breaks it may cause.
        const auto& x = *a.layout;
        const auto& y = *b.layout;
        return eq("shaped.text", x.source(), y.source()) &&
               f("shaped.width", x.width(), y.width()) &&
               eq("shaped.rtl", x.right_to_left(), y.right_to_left()) &&
               eq("shaped.fonts", x.fonts().size(), y.fonts().size()) &&
               list("shaped.runs", x.runs(), y.runs(), &LayoutDiff::run) &&
               list("shaped.clusters", x.clusters(), y.clusters(), &LayoutDiff::cluster) &&
               list("shaped.lines", x.lines(), y.lines(), &LayoutDiff::shaped_line);
    }
    // text is called directly and not through list or maybe, so the path part is pushed by hand.
    // Keeping the result in `same` lets the part be popped on failure too, and the position is
    // then not looked at.
    bool marker(const outline::Marker& a, const outline::Marker& b) {
        path_.push_back("layout.");
        const bool same = text(a.layout, b.layout);
        path_.pop_back();
        return same && fs("position", a.position, b.position);
    }
    bool tag(const outline::ParagraphTag& a, const outline::ParagraphTag& b) {
        return eq("label", a.label, b.label) && fs("origin", a.origin, b.origin) &&
               eq("icon", a.icon, b.icon) && f("size", a.size, b.size) &&
               eq("disabled", a.disabled, b.disabled);
    }
    // With equal variant indices, the get calls on b return the same kind as on a and are not
    // null. Whatever is neither text nor rule is taken to be a stroke.
    bool math_item(const math::MathItem& a, const math::MathItem& b) {
        if (a.value.index() != b.value.index()) return differ("kind", "", "");
        if (const auto* t = a.get<math::MathItem::Text>()) {
            const auto* u = b.get<math::MathItem::Text>();
            if (!f("x", t->x, u->x) || !f("y", t->y, u->y)) return false;
            if ((t->layout == nullptr) != (u->layout == nullptr)) return differ("layout", "", "");
            // A null layout here means both are null, by the line before, and so the same.
            return !t->layout || text(*t->layout, *u->layout);
        }
        if (const auto* r = a.get<math::MathItem::Rule>()) {
            const auto* q = b.get<math::MathItem::Rule>();
            return f("x0", r->x0, q->x0) && f("y0", r->y0, q->y0) && f("x1", r->x1, q->x1) &&
                   f("y1", r->y1, q->y1);
        }
        const auto* s = a.get<math::MathItem::Stroke>();
        const auto* t = b.get<math::MathItem::Stroke>();
        return f("x0", s->x0, t->x0) && f("y0", s->y0, t->y0) && f("x1", s->x1, t->x1) &&
               f("y1", s->y1, t->y1) && f("width", s->width, t->width);
    }
    bool equation(const math::MathLayout& a, const math::MathLayout& b) {
        return list("items", a.items, b.items, &LayoutDiff::math_item) &&
               eq("color", a.color, b.color) && f("width", a.width, b.width) &&
               f("height", a.height, b.height) && f("ascent", a.ascent, b.ascent);
    }
    bool paragraph(const outline::ParagraphLayout& a, const outline::ParagraphLayout& b) {
        // The text is compared ahead of the chain but joins it only after id, origin and
        // projection. If one of those differs as well, its message replaces the text's in `first`,
        // so a moved paragraph is reported as moved.
        path_.push_back("text_layout.");
        const bool same = text(a.text_layout, b.text_layout);
        path_.pop_back();
        return eq("id", a.id, b.id) && fs("origin", a.origin, b.origin) &&
               eq("projection", a.projection, b.projection) && same &&
               list("markers", a.markers, b.markers, &LayoutDiff::marker) &&
               list("tags", a.tags, b.tags, &LayoutDiff::tag) &&
               list("equations", a.equations, b.equations, &LayoutDiff::equation) &&
               eq("parent", a.parent, b.parent) && eq("highlight", a.highlight, b.highlight) &&
               eq("tag_color", a.tag_color, b.tag_color) &&
               eq("tag_highlight", a.tag_highlight, b.tag_highlight) &&
               maybe("number", a.number, b.number, &LayoutDiff::number);
    }
    bool block_tags(const outline::BlockTags& a, const outline::BlockTags& b) {
        return list("tags", a.tags, b.tags, &LayoutDiff::tag) && eq("parent", a.parent, b.parent) &&
               eq("id", a.id, b.id) && f("x", a.x, b.x);
    }
    // The first and end paragraph are indices and take eq, whereas the rectangle goes number by
    // number through fs.
    bool cell(const outline::CellLayout& a, const outline::CellLayout& b) {
        return fs("rect", a.rect, b.rect) &&
               eq("first_paragraph", a.first_paragraph, b.first_paragraph) &&
               eq("end_paragraph", a.end_paragraph, b.end_paragraph) && eq("id", a.id, b.id);
    }
    bool table(const outline::TableLayout& a, const outline::TableLayout& b) {
        return list("cells", a.cells, b.cells, &LayoutDiff::cell) &&
               maybe("tags", a.tags, b.tags, &LayoutDiff::block_tags) && eq("id", a.id, b.id) &&
               eq("borders", a.borders, b.borders);
    }
    bool object(const outline::ObjectLayout& a, const outline::ObjectLayout& b) {
        // Different kinds of content end the comparison here, with the variant indices as the
        // values shown: 0 against 2, say. Past this point std::get on b's content matches the kind
        // found in a.
        if (a.content.index() != b.content.index())
            return differ("content", show(a.content.index()), show(b.content.index()));
        // Files and placeholders both carry a caption laid out as a paragraph; these pointers let
        // one piece of code below compare either. A drawing is compared by its ink, and for the
        // remaining kinds equal variant indices are enough.
        const outline::ParagraphLayout* ca = nullptr;
        const outline::ParagraphLayout* cb = nullptr;
        if (const auto* file = std::get_if<outline::FileBox>(&a.content)) {
            ca = &file->caption;
            cb = &std::get<outline::FileBox>(b.content).caption;
        } else if (const auto* shown = std::get_if<outline::Placeholder>(&a.content)) {
            ca = &shown->caption;
            cb = &std::get<outline::Placeholder>(b.content).caption;
        } else if (const auto* ink = std::get_if<outline::InkDrawing>(&a.content)) {
            if (!eq("ink", ink->ink, std::get<outline::InkDrawing>(b.content).ink)) return false;
        }
        // cb was set together with ca, so it needs no test of its own.
        if (ca != nullptr) {
            path_.push_back("caption.");
            const bool same = paragraph(*ca, *cb);
            path_.pop_back();
            if (!same) return false;
        }
        return maybe("tags", a.tags, b.tags, &LayoutDiff::block_tags) &&
               fs("rect", a.rect, b.rect) && eq("id", a.id, b.id) &&
               f("bottom", a.bottom, b.bottom);
    }
    bool block(const outline::Block& a, const outline::Block& b) {
        if (a.relative_verticals.size() != b.relative_verticals.size())
            return differ("relative_verticals.size", show(a.relative_verticals.size()),
                          show(b.relative_verticals.size()));
        // Plain floats cannot go through list, whose comparers take two elements and no name, so
        // they are compared in place. The message names the member without the index.
        for (std::size_t i = 0; i < a.relative_verticals.size(); ++i)
            if (!f("relative_verticals", a.relative_verticals[i], b.relative_verticals[i]))
                return false;
        if (a.pending_space.has_value() != b.pending_space.has_value())
            return differ("pending_space", show(a.pending_space.has_value()),
                          show(b.pending_space.has_value()));
        // Both are filled or both empty by now, so a's state stands for the two.
        if (a.pending_space && !f("pending_space", *a.pending_space, *b.pending_space))
            return false;
        // The block's bottom is compared as a double, unlike its height. The indices of its first
        // paragraph, table and object are compared too, so blocks that look alike but point at
        // other entries still differ.
        return eq("visible", a.visible, b.visible) &&
               f("space_before", a.space_before, b.space_before) &&
               f("space_after", a.space_after, b.space_after) && f("height", a.height, b.height) &&
               d("bottom", a.bottom, b.bottom) &&
               eq("first_paragraph", a.first_paragraph, b.first_paragraph) &&
               eq("first_table", a.first_table, b.first_table) &&
               eq("first_object", a.first_object, b.first_object) && f("right", a.right, b.right) &&
               f("text_right", a.text_right, b.text_right) &&
               maybe("number", a.number, b.number, &LayoutDiff::number);
    }
};

// Empty when the layouts are the same to the last bit; else where they first differ.
inline std::string layout_difference(const outline::OutlineLayout& a,
                                     const outline::OutlineLayout& b) {
    // A new LayoutDiff for each call starts with an empty path and message. Returning a string
    // lets a test expect it to be empty and have the place of the difference printed on failure.
    LayoutDiff diff;
    return diff.outlines(a, b) ? std::string() : diff.first;
}

}  // namespace canvas::testing
