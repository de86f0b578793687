#include "onestore/op/model/ink.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "onestore/op/model/structure.hpp"

namespace onestore::op::model {

namespace {

// Stroke points are stored in whole units of 1/2540 inch; a point is 1/72 inch.
constexpr float UNITS_PER_INCH = 2540.0F;
constexpr float POINTS_PER_INCH = 72.0F;
// The ranges stored pressure is found in: this program's own first, then those other writers
// use. A level read from a file is its step over the range.
constexpr std::uint32_t PRESSURE_RANGES[] = {1023, 255, 511, 2047, 4095, 8191, 16383, 32767, 65535};

// A float rounded to a whole number as the stored 64-bit integer holds it: saturated at its
// limits, and 0 for a value that is not a number. A plain conversion would be undefined there.
std::int64_t saturated(float value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable as a float; every float below it converts.
    constexpr float LIMIT = 9223372036854775808.0F;
    if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (value < -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

float quantised(float coordinate) {
    const float units = coordinate * UNITS_PER_INCH / POINTS_PER_INCH;
    const std::int64_t n = saturated(std::round(units));
    return static_cast<float>(n) * POINTS_PER_INCH / UNITS_PER_INCH;
}

// A level the file can keep: clamped to [0, 1], NaN as 0, in whole steps of the range.
float pressure_step(float pressure, std::uint32_t range) {
    const float clamped = std::isnan(pressure) ? 0.0F : std::fmin(std::fmax(pressure, 0.0F), 1.0F);
    const auto steps = static_cast<float>(range);
    return std::round(clamped * steps) / steps;
}

float pen_size(float size) {
    return size * UNITS_PER_INCH / POINTS_PER_INCH * POINTS_PER_INCH / UNITS_PER_INCH;
}

}  // namespace

std::uint32_t pressure_range(std::span<const float> pressure) {
    for (const std::uint32_t range : PRESSURE_RANGES) {
        // A read level divides its step by the range in 32 bits, as the step computed here does.
        if (std::ranges::all_of(pressure, [&](float p) { return pressure_step(p, range) == p; }))
            return range;
    }
    return PRESSURE_RANGES[0];
}

page::ink::InkStroke stroked(const page::ink::InkStroke& stroke) {
    page::ink::InkStroke out = stroke;
    for (auto& point : out.points) {
        point.x = quantised(point.x);
        point.y = quantised(point.y);
    }
    // The file keeps a level per point or none: a list of another length goes.
    if (out.pressure.size() != out.points.size()) out.pressure.clear();
    // Levels read from a file in another range stay as they are, and are stored in it again.
    const std::uint32_t range = pressure_range(out.pressure);
    for (auto& p : out.pressure) p = pressure_step(p, range);
    out.width = pen_size(out.width);
    out.height = pen_size(out.height);
    return out;
}

page::ink::Ink inked(const page::ink::Ink& ink) {
    page::ink::Ink out = ink;
    for (auto& stroke : out.strokes) stroke = stroked(stroke);
    if (out.shape) {
        std::visit(
            [](auto& shape) {
                using S = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<S, page::ink::InkShape::Line>) {
                    shape.start = {half_inch(shape.start.x), half_inch(shape.start.y)};
                    shape.end = {half_inch(shape.end.x), half_inch(shape.end.y)};
                } else {
                    for (auto& value : shape.transform) value = half_inch(value);
                }
            },
            out.shape->value);
    }
    return out;
}

}  // namespace onestore::op::model
