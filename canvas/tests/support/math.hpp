#pragma once

// Equation items as the tests compare them: each text item by its text, font size and the place
// of its baseline's left end; rules and strokes by their corners.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "base/unicode/unicode.hpp"
#include "canvas/math/box.hpp"
#include "canvas/math/context.hpp"

namespace canvas::testing {

struct Seen {
    char kind = 'T';  // 'T' text, 'R' rule, 'S' stroke
    std::string text;
    float size = 0;
    // Text: the left end of its baseline. Rule and stroke: the corners or end points.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width = 0;  // of a stroke
};

inline std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << s.kind;
    if (s.kind == 'T')
        return out << " \"" << s.text << "\" " << s.size << " at " << s.x0 << ", " << s.y0;
    out << " " << s.x0 << ", " << s.y0 << " to " << s.x1 << ", " << s.y1;
    if (s.kind == 'S') out << " width " << s.width;
    return out;
}

inline Seen text_at(std::string text, float size, float x, float baseline) {
    return Seen{'T', std::move(text), size, x, baseline, 0, 0, 0};
}
inline Seen rule(float x0, float y0, float x1, float y1) {
    return Seen{'R', {}, 0, x0, y0, x1, y1, 0};
}
inline Seen stroke(float x0, float y0, float x1, float y1, float width) {
    return Seen{'S', {}, 0, x0, y0, x1, y1, width};
}

inline std::string utf8(char32_t c) {
    std::string out;
    base::unicode::append_utf8(out, c);
    return out;
}
// A Latin letter as a row draws it.
inline std::string italic(char c) {
    return utf8(math::italic_form(static_cast<char32_t>(c)));
}

inline float text_size(const layout::TextLayout& layout) {
    for (const auto& run : layout.layout->runs()) return run.size;
    return 0;
}

inline std::vector<Seen> seen(const std::vector<math::MathItem>& items) {
    std::vector<Seen> out;
    for (const auto& item : items) {
        if (const auto* t = item.get<math::MathItem::Text>()) {
            out.push_back(text_at(*t->layout->text, text_size(*t->layout), t->x,
                                  t->y + t->layout->lines.front().baseline));
        } else if (const auto* r = item.get<math::MathItem::Rule>()) {
            out.push_back(rule(r->x0, r->y0, r->x1, r->y1));
        } else if (const auto* s = item.get<math::MathItem::Stroke>()) {
            out.push_back(stroke(s->x0, s->y0, s->x1, s->y1, s->width));
        }
    }
    return out;
}

// Every coordinate is a number.
inline void expect_no_nan(const std::vector<math::MathItem>& items, const std::string& where) {
    for (const Seen& s : seen(items)) {
        EXPECT_FALSE(std::isnan(s.x0) || std::isnan(s.y0) || std::isnan(s.x1) || std::isnan(s.y1) ||
                     std::isnan(s.width))
            << where << ": " << s;
    }
}

inline void expect_items(const std::vector<math::MathItem>& items,
                         const std::vector<Seen>& expected, const std::string& where,
                         float tolerance = 1e-3F) {
    const std::vector<Seen> got = seen(items);
    ASSERT_EQ(got.size(), expected.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Seen& g = got[i];
        const Seen& e = expected[i];
        SCOPED_TRACE(where + ", item " + std::to_string(i));
        ASSERT_EQ(g.kind, e.kind) << g;
        EXPECT_NEAR(g.x0, e.x0, tolerance) << g;
        EXPECT_NEAR(g.y0, e.y0, tolerance) << g;
        if (g.kind == 'T') {
            EXPECT_EQ(g.text, e.text);
            EXPECT_NEAR(g.size, e.size, tolerance);
        } else {
            EXPECT_NEAR(g.x1, e.x1, tolerance) << g;
            EXPECT_NEAR(g.y1, e.y1, tolerance) << g;
            EXPECT_NEAR(g.width, e.width, tolerance) << g;
        }
    }
}

}  // namespace canvas::testing
