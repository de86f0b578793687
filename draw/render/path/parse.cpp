/*
 * Turns SVG path text into a flat list of moves, lines, cubics and closes in absolute coordinates.
 * `parse` drives a loop: `Reader` scans one command letter or notices a repeated argument set,
 * then its numbers, and `Builder` appends the resulting elements and tracks the current point. The
 * arguments of a segment are read in full before `Builder` is called, so a bad number leaves the
 * earlier elements intact and only sets `error`. The last control point is carried from one
 * segment to the next for the smooth curve commands.
 */
#include <charconv>
#include <cmath>
#include <numbers>

#include "draw/render/path/path.hpp"

namespace draw::render::path {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}

    std::size_t at() const { return at_; }
    bool done() const { return at_ >= data_.size(); }
    // At the end this gives '\0', which is no command, digit, sign or flag, so callers need no
    // separate end test.
    char peek() const { return done() ? '\0' : data_[at_]; }
    // Does no bounds check: call it only after `peek` has shown a character to consume.
    void advance() { ++at_; }

    void skip_space() {
        while (!done() && is_space(data_[at_])) ++at_;
    }
    // Spaces, at most one comma, spaces.
    void skip_separator() {
        skip_space();
        if (peek() == ',') {
            ++at_;
            skip_space();
        }
    }
    // Looks at one character only, so `number` can still fail afterwards, as with a lone '-'.
    bool number_ahead() const {
        const char c = peek();
        return is_digit(c) || c == '-' || c == '+' || c == '.';
    }

    // sign? (digits ('.' digits?)? | '.' digits) exponent?
    std::optional<double> number() {
        // Leading space is consumed even on failure, so `at` then points at the offending
        // character and can serve as the error offset.
        skip_space();
        const std::size_t start = at_;
        std::size_t i = at_;
        bool negative = false;
        // The sign is taken by hand because `std::from_chars` does not accept a leading '+'.
        if (i < data_.size() && (data_[i] == '-' || data_[i] == '+')) negative = data_[i++] == '-';
        const std::size_t digits = i;
        while (i < data_.size() && is_digit(data_[i])) ++i;
        bool any = i > digits;
        // A second point ends the number, so "1.5.5" reads as 1.5 and then .5.
        if (i < data_.size() && data_[i] == '.') {
            const std::size_t fraction = ++i;
            while (i < data_.size() && is_digit(data_[i])) ++i;
            any = any || i > fraction;
        }
        if (!any) return std::nullopt;
        if (i < data_.size() && (data_[i] == 'e' || data_[i] == 'E')) {
            // The exponent is scanned with its own index and joined to the number only if a digit
            // follows; in "2e" the number is 2 and the 'e' is left for the next read.
            std::size_t e = i + 1;
            if (e < data_.size() && (data_[e] == '-' || data_[e] == '+')) ++e;
            if (e < data_.size() && is_digit(data_[e])) {
                while (e < data_.size() && is_digit(data_[e])) ++e;
                i = e;
            }
        }
        double value = 0;
        const auto* first = data_.data() + digits;
        const auto [end, error] = std::from_chars(first, data_.data() + i, value);
        // The conversion must use exactly the characters scanned above. A value out of double
        // range, such as 1e999, is refused and the position goes back to where the number began.
        if (error != std::errc{} || end != data_.data() + i || !std::isfinite(value)) {
            at_ = start;
            return std::nullopt;
        }
        at_ = i;
        // The separator belongs to the number before it, so of two commas in a row the second
        // makes the next read fail.
        skip_separator();
        return negative ? -value : value;
    }

    // A flag is exactly one character, so it may touch what follows: "0110" in an arc gives the
    // flags 0 and 1 and then the number 10.
    std::optional<bool> flag() {
        skip_space();
        const char c = peek();
        if (c != '0' && c != '1') return std::nullopt;
        ++at_;
        skip_separator();
        return c == '1';
    }

  private:
    std::string_view data_;
    std::size_t at_ = 0;
};

// Appends elements to `out` and keeps the pen state. `current` and `start` are absolute, and
// `start` changes only in `move`, which is what lets `close` return to it.
struct Builder {
    Path& out;
    Vec current;
    Vec start;
    // The control point an S or T reflects, when the previous segment left one.
    std::optional<Vec> cubic_control;
    std::optional<Vec> quad_control;
    bool closed = false;

    void move(Vec p) {
        out.elements.push_back({Verb::Move, {p}});
        current = start = p;
        closed = false;
    }
    // A drawing command right after a close starts its subpath where the closed one started.
    void reopen() {
        if (!closed) return;
        out.elements.push_back({Verb::Move, {current}});
        closed = false;
    }
    void line(Vec p) {
        reopen();
        out.elements.push_back({Verb::Line, {p}});
        current = p;
    }
    void cubic(Vec c1, Vec c2, Vec p) {
        reopen();
        out.elements.push_back({Verb::Cubic, {c1, c2, p}});
        current = p;
    }
    void close() {
        out.elements.push_back({Verb::Close, {}});
        // A later relative command counts from here, and `reopen` uses this point for the Move it
        // inserts.
        current = start;
        closed = true;
    }

    // Endpoint arc to cubics, by the SVG implementation notes' centre parameterisation.
    void arc(double rx, double ry, double degrees, bool large, bool sweep, Vec to) {
        const Vec from = current;
        // Equal endpoints add no element; past this test the half-difference below is not zero,
        // which the division by `den` relies on.
        if (from == to) return;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        if (rx == 0 || ry == 0) {
            line(to);
            return;
        }
        const double phi = std::fmod(degrees, 360.0) * std::numbers::pi / 180.0;
        const double cos_phi = std::cos(phi);
        const double sin_phi = std::sin(phi);
        // Half the chord, then turned by -phi into the ellipse's own axes, where the centre is
        // found.
        const double hx = (from.x - to.x) / 2;
        const double hy = (from.y - to.y) / 2;
        const double x1 = cos_phi * hx + sin_phi * hy;
        const double y1 = -sin_phi * hx + cos_phi * hy;
        // Above 1 the radii are too short to span the chord and both grow by the same factor. From
        // (0,0) to (10,0) with radii 1, x1 is -5 and lambda 25, so the radii become 5 and the
        // centre falls on the midpoint.
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // After the radii are scaled up `num` is about 0 and rounding can take it below, hence the
        // clamp before the root. The sign picks one of the two possible centres from the flags.
        const double root = std::sqrt(std::max(num / den, 0.0)) * (large != sweep ? 1 : -1);
        const double cx1 = root * rx * y1 / ry;
        const double cy1 = -root * ry * x1 / rx;
        const double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2;
        const double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2;
        const double theta = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
        // The difference of two atan2 results can have either sign; the two lines after it add or
        // take a full turn so that it is not negative with `sweep` and not positive without.
        double delta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - theta;
        if (sweep && delta < 0) delta += 2 * std::numbers::pi;
        if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(delta) ||
            !std::isfinite(rx) || !std::isfinite(ry)) {
            // Radii beyond double range: the arc is a straight line at any visible scale.
            line(to);
            return;
        }
        // Each piece spans at most a quarter turn, up to four in all. The 1e-9 keeps rounding from
        // adding a piece: a half turn gives 2, not 3, even if its quotient comes out a hair above
        // 2.
        const int pieces = std::max(
            1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
        const double step = delta / pieces;
        // Handle length for a cubic that follows a circular arc of `step`, about 0.5523 for a
        // quarter turn. It takes the sign of `step`, so both directions work with the same
        // formula.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        auto point = [&](double t) {
            return Vec{cx + rx * std::cos(t) * cos_phi - ry * std::sin(t) * sin_phi,
                       cy + rx * std::cos(t) * sin_phi + ry * std::sin(t) * cos_phi};
        };
        auto tangent = [&](double t) {
            return Vec{-rx * std::sin(t) * cos_phi - ry * std::cos(t) * sin_phi,
                       -rx * std::sin(t) * sin_phi + ry * std::cos(t) * cos_phi};
        };
        for (int i = 0; i < pieces; ++i) {
            const double a = theta + step * i;
            const double b = theta + step * (i + 1);
            // The outer ends are the given points, not recomputed ones, so rounding leaves no gap
            // to the neighbouring segments and `current` ends exactly on `to`.
            const Vec p0 = i == 0 ? from : point(a);
            const Vec p3 = i == pieces - 1 ? to : point(b);
            const Vec da = tangent(a);
            const Vec db = tangent(b);
            cubic({p0.x + k * da.x, p0.y + k * da.y}, {p3.x - k * db.x, p3.y - k * db.y}, p3);
        }
    }
};

// How many numbers (and flags) one repetition of a command takes.
int arity(char command) {
    switch (command) {
        case 'M':
        case 'L':
        case 'T':
            return 2;
        case 'H':
        case 'V':
            return 1;
        case 'C':
            return 6;
        case 'S':
        case 'Q':
            return 4;
        case 'A':
            return 7;
        case 'Z':
            return 0;
        // Distinct from the 0 of 'Z', which is a valid command without arguments; `parse` tests
        // for >= 0.
        default:
            return -1;
    }
}

}  // namespace

Path parse(std::string_view data) {
    Path out;
    Reader reader(data);
    Builder builder{out, {}, {}, std::nullopt, std::nullopt};
    char command = '\0';
    reader.skip_space();
    while (!reader.done()) {
        const char c = reader.peek();
        // Clearing bit 0x20 turns a lower-case letter into its capital, so one test covers both
        // forms. The repeat branch below leaves out Z: it takes no arguments, so repeating it
        // before a number would consume nothing and loop forever.
        if (arity(static_cast<char>(c & ~0x20)) >= 0) {
            command = c;
            reader.advance();
        } else if (command != '\0' && command != 'Z' && command != 'z' && reader.number_ahead()) {
            // Further argument sets repeat the command; after a moveto they are linetos.
            if (command == 'M') command = 'L';
            if (command == 'm') command = 'l';
        } else {
            out.error = reader.at();
            return out;
        }
        const char upper = static_cast<char>(command & ~0x20);
        const bool relative = command != upper;
        if (out.elements.empty() && upper != 'M') {
            // Only a letter just read can get here, since repeats need an earlier moveto, so one
            // back is that letter's offset.
            out.error = reader.at() - 1;
            return out;
        }
        // Seven is the largest arity, that of the arc.
        std::array<double, 7> v{};
        if (upper == 'A') {
            // Each read happens only if the one before succeeded, so the reader stops at the first
            // bad argument and its offset is the one reported.
            std::optional<double> rx = reader.number();
            std::optional<double> ry = rx ? reader.number() : std::nullopt;
            std::optional<double> angle = ry ? reader.number() : std::nullopt;
            std::optional<bool> large = angle ? reader.flag() : std::nullopt;
            std::optional<bool> sweep = large ? reader.flag() : std::nullopt;
            std::optional<double> x = sweep ? reader.number() : std::nullopt;
            std::optional<double> y = x ? reader.number() : std::nullopt;
            if (!y) {
                out.error = reader.at();
                return out;
            }
            v = {*rx, *ry, *angle, double(*large), double(*sweep), *x, *y};
        } else {
            for (int i = 0; i < arity(upper); ++i) {
                const auto value = reader.number();
                if (!value) {
                    out.error = reader.at();
                    return out;
                }
                v[static_cast<std::size_t>(i)] = *value;
            }
        }
        // For a relative command all points of the segment count from where it starts, not from
        // each other.
        const Vec base = relative ? builder.current : Vec{};
        auto point = [&](std::size_t i) { return Vec{base.x + v[i], base.y + v[i + 1]}; };
        // Set by the curve cases and stored after the switch. S and T can thus still read the
        // previous segment's control, and other commands clear it.
        std::optional<Vec> cubic_control;
        std::optional<Vec> quad_control;
        switch (upper) {
            case 'M':
                builder.move(point(0));
                break;
            case 'L':
                builder.line(point(0));
                break;
            case 'H':
                builder.line({base.x + v[0], builder.current.y});
                break;
            case 'V':
                builder.line({builder.current.x, (relative ? builder.current.y : 0) + v[0]});
                break;
            case 'C':
                cubic_control = point(2);
                builder.cubic(point(0), point(2), point(4));
                break;
            case 'S': {
                const Vec p0 = builder.current;
                // The previous control mirrored through the current point: with the pen at (10,0)
                // and a control at (8,3) this gives (12,-3). Without one, the control is the
                // current point itself.
                const Vec c1 = builder.cubic_control ? Vec{2 * p0.x - builder.cubic_control->x,
                                                           2 * p0.y - builder.cubic_control->y}
                                                     : p0;
                cubic_control = point(0);
                builder.cubic(c1, point(0), point(2));
                break;
            }
            case 'Q':
            case 'T': {
                const Vec p0 = builder.current;
                Vec q;
                Vec end;
                if (upper == 'Q') {
                    q = point(0);
                    end = point(2);
                } else {
                    q = builder.quad_control ? Vec{2 * p0.x - builder.quad_control->x,
                                                   2 * p0.y - builder.quad_control->y}
                                             : p0;
                    end = point(0);
                }
                // Kept even when T derived it, so a chain of T commands goes on reflecting. The
                // stored point is the quadratic's control, not either of the cubic's.
                quad_control = q;
                // The same curve as a cubic: each control lies two thirds of the way from an end
                // to q. For (0,0), q (3,6) and end (6,0) they are (2,4) and (4,4).
                builder.cubic(
                    {p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y)},
                    {end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y)}, end);
                break;
            }
            case 'A':
                builder.arc(v[0], v[1], v[2], v[3] != 0, v[4] != 0, point(5));
                break;
            case 'Z':
                builder.close();
                break;
        }
        builder.cubic_control = cubic_control;
        builder.quad_control = quad_control;
        // Trailing white space must go before the loop tests for the end, or it would be taken for
        // a bad command.
        reader.skip_space();
    }
    return out;
}

}  // namespace draw::render::path
