/*
 * Resizes in two separate directions, with the weights for each axis worked out once beforehand.
 * Source rows are read from top to bottom; each is filtered to the new width, then added with its
 * vertical weight to the output rows that use it. An output row is written out and released after
 * its last source row. This depends on triangle_taps giving spans whose starts and ends never move
 * backwards from one output sample to the next.
 */
#include "draw/render/resample.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "base/invariant/invariant.hpp"

namespace draw::render {

namespace {

// The source samples [first, first + weights.size()) that make one output sample, weights
// summing to 1.
struct Taps {
    std::size_t first = 0;
    std::vector<float> weights;
    std::size_t end() const { return first + weights.size(); }
};

// When shrinking, the triangle's half-width equals the ratio; when enlarging it stays at 1. From 4
// samples to 2, the first output has centre 1 and half-width 2, so it takes samples 0 to 2 with
// raw weights 0.75, 0.75 and 0.25, each then divided by 1.75.
std::vector<Taps> triangle_taps(std::uint32_t from, std::uint32_t to) {
    const double ratio = static_cast<double>(from) / to;
    const double scale = std::max(ratio, 1.0);
    std::vector<Taps> taps(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * ratio;
        const auto first = static_cast<std::size_t>(std::max(std::floor(centre - scale), 0.0));
        // The span is cut at the end of the source but holds at least one sample.
        const auto end = std::max(static_cast<std::size_t>(std::min(std::ceil(centre + scale),
                                                                    static_cast<double>(from))),
                                  first + 1);
        double sum = 0;
        std::vector<double> raw(end - first);
        for (std::size_t s = first; s < end; ++s) {
            raw[s - first] = std::max(0.0, 1.0 - std::fabs((s + 0.5 - centre) / scale));
            sum += raw[s - first];
        }
        taps[i].first = first;
        taps[i].weights.resize(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            // Dividing by the sum makes up for samples cut off at the borders, which would
            // otherwise come out darker. If all the raw weights are zero, the samples share
            // equally.
            taps[i].weights[k] = static_cast<float>(sum > 0 ? raw[k] / sum : 1.0 / raw.size());
        }
    }
    return taps;
}

}  // namespace

std::vector<std::uint8_t> resize_triangle(const std::vector<std::uint8_t>& rgba,
                                          std::uint32_t width, std::uint32_t height,
                                          std::uint32_t new_width, std::uint32_t new_height) {
    quillmere_invariant(rgba.size() == std::size_t{width} * height * 4 && width >= 1 &&
                            height >= 1 && new_width >= 1 && new_height >= 1,
                        "an image is resized between non-empty sizes");
    const auto across = triangle_taps(width, new_width);
    const auto down = triangle_taps(height, new_height);
    const std::size_t row_floats = std::size_t{new_width} * 4;
    std::vector<std::uint8_t> out(row_floats * new_height);

    // Each source row is filtered across once and added into every output row it feeds; only
    // the few output rows still gathering are held, whatever the reduction.
    std::deque<std::vector<float>> open;
    std::size_t first_open = 0;
    std::size_t next_row = 0;
    std::vector<float> across_row(row_floats);
    for (std::size_t y = 0; y < height; ++y) {
        // open[k] gathers output row first_open + k. One source row may open several rows, as
        // happens when enlarging.
        while (next_row < new_height && down[next_row].first <= y) {
            open.emplace_back(row_floats, 0.0f);
            ++next_row;
        }
        if (open.empty()) continue;
        const std::uint8_t* source = rgba.data() + y * std::size_t{width} * 4;
        for (std::size_t x = 0; x < new_width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            const Taps& t = across[x];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = source + (t.first + k) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) across_row[x * 4 + c] = sum[c];
        }
        for (std::size_t k = 0; k < open.size(); ++k) {
            const Taps& t = down[first_open + k];
            if (y < t.first || y >= t.end()) continue;
            const float weight = t.weights[y - t.first];
            auto& row = open[k];
            for (std::size_t i = 0; i < row_floats; ++i) row[i] += weight * across_row[i];
        }
        // Rows finish in order, so only the front needs testing. A span ending at y + 1 has just
        // received its last source row.
        while (!open.empty() && down[first_open].end() <= y + 1) {
            std::uint8_t* target = out.data() + first_open * row_floats;
            for (std::size_t i = 0; i < row_floats; ++i) {
                // Rounding happens only here; until then the fractions are kept in float.
                target[i] = static_cast<std::uint8_t>(
                    std::clamp(std::round(open.front()[i]), 0.0f, 255.0f));
            }
            open.pop_front();
            ++first_open;
        }
    }
    quillmere_invariant(first_open == new_height, "every output row is finished");
    return out;
}

}  // namespace draw::render
