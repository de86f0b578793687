// Lines as readers take them back. A reader such as poppler gathers a line's characters left to
// right by where they stand, then turns it to logical order with a simple rule of its own: on a
// page whose letters mostly read left to right, a stretch from a right-to-left letter up to the
// next left-to-right letter or number is reversed; on a page that mostly reads right to left the
// line is read from its right end, stretches up to the next right-to-left letter kept as they
// stand. That rule gives neutrals (spaces, punctuation) between the two directions to a side
// fixed by the page, so "الكتاب 2025." would come back as "الكتاب .2025". A line whose text the
// rule would change is written as one ActualText in the order that the rule turns back into its
// logical text, with a direction mark (U+200E, U+200F) where neutrals belong to the paragraph's
// direction rather than the side the rule gives them.

#include <unicode/uchar.h>

#include <algorithm>

#include "base/unicode/unicode.hpp"
#include "draw/render/pdf/document.hpp"

namespace draw::render::pdf {

namespace {

constexpr char32_t LRM = 0x200E;
constexpr char32_t RLM = 0x200F;

enum class Side : std::uint8_t { Left, Right, Number, Neutral, Mark };

// The reader's classes: numbers and their separators stop a right-to-left stretch as letters
// do; non-spacing marks are neutral to it but stay with the letter before them. Its table stops
// at U+FFFF: every character past it is neutral there.
Side side(char32_t c) {
    if (c > 0xFFFF) return Side::Neutral;
    switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_LEFT_TO_RIGHT:
            return Side::Left;
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
            return Side::Right;
        case U_EUROPEAN_NUMBER:
        case U_EUROPEAN_NUMBER_SEPARATOR:
        case U_EUROPEAN_NUMBER_TERMINATOR:
        case U_ARABIC_NUMBER:
        case U_COMMON_NUMBER_SEPARATOR:
            return Side::Number;
        case U_DIR_NON_SPACING_MARK:
            return Side::Mark;
        default:
            return Side::Neutral;
    }
}

bool neutral(Side s) { return s == Side::Neutral || s == Side::Mark; }
bool left_or_number(Side s) { return s == Side::Left || s == Side::Number; }

// `logical` with the marks the page's rule needs: every stretch of neutrals that the rule would
// give to the wrong side gets one, so that it stays in the paragraph's direction.
std::u32string marked(std::u32string_view logical, bool paragraph_rtl, bool page_rtl) {
    std::u32string out;
    out.reserve(logical.size() + 4);
    std::size_t i = 0;
    while (i < logical.size()) {
        if (!neutral(side(logical[i]))) {
            out += logical[i++];
            continue;
        }
        std::size_t end = i;
        while (end < logical.size() && neutral(side(logical[end]))) ++end;
        std::size_t marks = i;
        while (marks < end && side(logical[marks]) == Side::Mark) ++marks;
        // The line's start and end count as neutral.
        const Side before = out.empty() ? Side::Neutral : side(out.back());
        const Side after = end < logical.size() ? side(logical[end]) : Side::Neutral;
        const std::u32string_view marks_part = logical.substr(i, marks - i);
        const std::u32string_view rest = logical.substr(marks, end - marks);
        // The stretches the rule cannot place: after a letter of the direction it reverses (or
        // keeps), before one of the other or the line's end.
        const bool stranded = page_rtl ? left_or_number(before) && !left_or_number(after)
                                       : before == Side::Right && after != Side::Right;
        if (!stranded) {
            out += logical.substr(i, end - i);
        } else if (page_rtl != paragraph_rtl) {
            // They go with the letter before them, of the paragraph's direction: a mark of it
            // after them.
            out += logical.substr(i, end - i);
            out += paragraph_rtl ? RLM : LRM;
        } else {
            // They go with the other side: a mark of the paragraph's direction before them, the
            // marks on the letter before staying with it.
            out += marks_part;
            if (!marks_part.empty()) out += page_rtl ? LRM : RLM;
            if (!rest.empty()) out += paragraph_rtl ? RLM : LRM;
            out += rest;
        }
        i = end;
    }
    return out;
}

// The characters of `text` (marks included) in the order to place them left to right, so that
// the page's rule gives `text` back.
std::u32string placed(const std::u32string& text, bool page_rtl) {
    // Each character's side of the rule: right-to-left letters one way, left-to-right letters
    // and numbers the other, neutrals with the letter the rule joins them to.
    std::vector<bool> right(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Side s = side(text[i]);
        if (!neutral(s)) {
            right[i] = s == Side::Right;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && neutral(side(text[end]))) ++end;
        const bool joined = page_rtl ? i == 0 || right[i - 1]
                                     : end < text.size() && side(text[end]) == Side::Right;
        std::fill(right.begin() + std::ptrdiff_t(i), right.begin() + std::ptrdiff_t(end), joined);
        i = end - 1;
    }
    // Stretches in logical order; right-to-left ones reversed, and on a right-to-left page the
    // stretches themselves from the right.
    std::vector<std::u32string> pieces;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && right[end] == right[i]) ++end;
        std::u32string piece(text.substr(i, end - i));
        if (right[i]) std::ranges::reverse(piece);
        pieces.push_back(std::move(piece));
        i = end;
    }
    if (page_rtl) std::ranges::reverse(pieces);
    std::u32string out;
    for (const auto& piece : pieces) out += piece;
    return out;
}

}  // namespace

std::int64_t direction_count(std::u32string_view text) {
    std::int64_t count = 0;
    for (const char32_t c : text) {
        const Side s = side(c);
        if (s == Side::Left) ++count;
        if (s == Side::Right) --count;
    }
    return count;
}

std::u32string reading_text(std::string_view logical) {
    std::u32string out;
    for (std::size_t at = 0; at < logical.size();) {
        const char32_t c = base::unicode::decode_utf8(logical, at);
        // A reader breaks words at a tab; inside one ActualText it would stay a tab.
        out += c == U'\t' ? U' ' : c;
    }
    // White space where the line breaks is not the line's text.
    while (!out.empty() && u_isUWhiteSpace(static_cast<UChar32>(out.back()))) out.pop_back();
    return out;
}

ReaderLine reader_line(std::u32string_view logical, bool paragraph_rtl, bool page_rtl) {
    ReaderLine line;
    line.text = marked(logical, paragraph_rtl, page_rtl);
    const bool mixed = std::ranges::any_of(logical, [](char32_t c) { return side(c) == Side::Right; });
    line.spanned = mixed || paragraph_rtl || line.text != logical;
    if (line.spanned) line.placed = placed(line.text, page_rtl);
    return line;
}

std::vector<TextLine> text_lines(const Primitive::Text& p, const std::optional<Band>& band) {
    std::vector<TextLine> lines;
    if (p.glyphs == nullptr) return lines;
    struct Piece {
        std::uint32_t start = 0;
        std::string text;
    };
    std::vector<Piece> pieces;
    bool ordered = true;
    std::optional<std::pair<float, float>> key;
    const auto close = [&] {
        if (!key) return;
        if (ordered) std::ranges::stable_sort(pieces, {}, &Piece::start);
        std::string text;
        for (const Piece& piece : pieces) text += piece.text;
        lines.back().text = reading_text(text);
        lines.back().ordered = ordered;
        pieces.clear();
        ordered = true;
    };
    p.glyphs->runs([&](const text::GlyphRun& run) {
        if (outside(band, p.origin, run)) return;
        const std::pair<float, float> here{run.line_top, run.line_height};
        if (!key || *key != here || lines.back().right_to_left != run.right_to_left) {
            close();
            key = here;
            lines.push_back({{}, false, run.right_to_left, 0});
        }
        ++lines.back().runs;
        ordered = ordered && run.text_start.has_value();
        pieces.push_back({run.text_start.value_or(0), std::string(run.text)});
    });
    close();
    return lines;
}

}  // namespace draw::render::pdf
