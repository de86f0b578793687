#include "draw/render/damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace draw::render {

namespace {

constexpr std::uint32_t QUAD = 6;

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

std::uint64_t hash_of(std::span<const Vertex> quad, const Batch& batch) {
    std::uint64_t h = mix(0x243F6A8885A308D3ULL, static_cast<std::uint64_t>(batch.kind));
    h = mix(h, batch.key);
    h = mix(h, (std::uint64_t{batch.scissor.x} << 32) | batch.scissor.y);
    h = mix(h, (std::uint64_t{batch.scissor.width} << 32) | batch.scissor.height);
    // Four lanes, so that the multiplications do not wait on each other.
    std::array<std::uint64_t, 4> lanes{h, h ^ 0x13198A2E03707344ULL, h ^ 0xA4093822299F31D0ULL,
                                       h ^ 0x082EFA98EC4E6C89ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(quad.data());
    const std::size_t size = quad.size_bytes();
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        std::array<std::uint64_t, 4> words;
        std::memcpy(words.data(), bytes + i, 32);
        for (std::size_t k = 0; k < 4; ++k) lanes[k] = (lanes[k] ^ words[k]) * 0x9E3779B97F4A7C15ULL;
    }
    for (; i < size; ++i) lanes[0] = mix(lanes[0], bytes[i]);
    for (const std::uint64_t lane : lanes) h = mix(h, lane ^ (lane >> 31));
    return h;
}

}  // namespace

Scissor intersect(const Scissor& a, const Scissor& b) {
    const std::uint32_t x0 = std::max(a.x, b.x);
    const std::uint32_t y0 = std::max(a.y, b.y);
    const std::uint32_t x1 = std::min(a.x + a.width, b.x + b.width);
    const std::uint32_t y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Scissor on_window(const Scissor& part, std::array<std::uint32_t, 2> frame,
                  std::array<std::uint32_t, 2> window) {
    const std::int64_t shift = std::int64_t{window[1]} - frame[1];
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{part.y} + shift, 0);
    const std::int64_t bottom = std::min<std::int64_t>(
        std::int64_t{part.y} + part.height + shift, window[1]);
    const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t{part.x} + part.width, window[0]);
    if (bottom <= top || right <= part.x) return {};
    return {part.x, static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(right - part.x),
            static_cast<std::uint32_t>(bottom - top)};
}

Scissor unite(const Scissor& a, const Scissor& b) {
    if (empty(a)) return b;
    if (empty(b)) return a;
    const std::uint32_t x0 = std::min(a.x, b.x);
    const std::uint32_t y0 = std::min(a.y, b.y);
    const std::uint32_t x1 = std::max(a.x + a.width, b.x + b.width);
    const std::uint32_t y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

Scissor quad_box(std::span<const Vertex> quad, const Scissor& scissor,
                 std::array<std::uint32_t, 2> size) {
    const float half_width = static_cast<float>(size[0]) / 2;
    const float half_height = static_cast<float>(size[1]) / 2;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Vertex& v : quad) {
        const float x = (v.position[0] + 1.0f) * half_width;
        const float y = (1.0f - v.position[1]) * half_height;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    // In doubles clamped to the target, so far-away vertices never overflow; a pixel of room
    // on each side.
    const double left = std::clamp<double>(std::floor(x0) - 1, 0, size[0]);
    const double top = std::clamp<double>(std::floor(y0) - 1, 0, size[1]);
    const double right = std::clamp<double>(std::ceil(x1) + 1, 0, size[0]);
    const double bottom = std::clamp<double>(std::ceil(y1) + 1, 0, size[1]);
    if (!(right > left) || !(bottom > top)) return {};
    return intersect({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                      static_cast<std::uint32_t>(right - left),
                      static_cast<std::uint32_t>(bottom - top)},
                     scissor);
}

void add_part(std::vector<Scissor>& parts, const Scissor& box) {
    if (empty(box)) return;
    const auto area = [](const Scissor& b) {
        return static_cast<std::int64_t>(std::uint64_t{b.width} * b.height);
    };
    // What a join of the two draws beyond what they draw apart; less than nothing where they
    // overlap.
    const auto grown = [&](const Scissor& a, const Scissor& b) {
        return area(unite(a, b)) - area(a) - area(b);
    };
    for (const Scissor& part : parts)
        if (intersect(part, box) == box) return;
    parts.push_back(box);
    // Boxes join only where that draws no more pixels than both apart: a long thin edge that
    // merely touches the rest of the window (a frame's outline, a divider) stays a box of its
    // own instead of taking in everything between.
    for (bool joined = true; joined;) {
        joined = false;
        Scissor& last = parts.back();
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (grown(parts[i], last) <= 0) {
                last = unite(parts[i], last);
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
        }
    }
    if (parts.size() <= MAX_PARTS) return;
    std::size_t best_i = 0, best_j = 1;
    std::int64_t best = INT64_MAX;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (const std::int64_t g = grown(parts[i], parts[j]); g < best) {
                best = g;
                best_i = i;
                best_j = j;
            }
        }
    }
    const Scissor both = unite(parts[best_i], parts[best_j]);
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best_j));
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best_i));
    // The joined box may hold others now, or join them at no cost: added again.
    std::erase_if(parts, [&](const Scissor& part) { return intersect(both, part) == part; });
    add_part(parts, both);
}

std::vector<Scissor> copies(std::span<const Scissor> parts, std::uint64_t per_copy) {
    std::vector<Scissor> out;
    for (const Scissor& part : parts) {
        if (!empty(part)) out.push_back(part);
    }
    const auto area = [](const Scissor& b) {
        return static_cast<std::int64_t>(std::uint64_t{b.width} * b.height);
    };
    while (out.size() > 1) {
        std::size_t best_i = 0, best_j = 1;
        std::int64_t best = INT64_MAX;
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (std::size_t j = i + 1; j < out.size(); ++j) {
                // Overlapping boxes may add less than nothing.
                const std::int64_t grown = area(unite(out[i], out[j])) - area(out[i]) - area(out[j]);
                if (grown < best) {
                    best = grown;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        if (best > static_cast<std::int64_t>(std::min<std::uint64_t>(per_copy, INT64_MAX))) break;
        out[best_i] = unite(out[best_i], out[best_j]);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(best_j));
    }
    return out;
}

std::vector<std::vector<Batch>> cut(std::span<const Vertex> vertices,
                                    std::span<const Batch> batches,
                                    std::span<const Scissor> parts,
                                    std::array<std::uint32_t, 2> size) {
    std::vector<std::vector<Batch>> out(parts.size());
    // Where the open run of quads of each part starts.
    std::vector<std::optional<std::uint32_t>> runs(parts.size());
    std::vector<Scissor> scissors(parts.size());
    for (const Batch& batch : batches) {
        bool meets = false;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            scissors[p] = intersect(batch.scissor, parts[p]);
            // None of its quads reaches a part its reach misses.
            if (batch.reach && empty(intersect(*batch.reach, scissors[p]))) scissors[p] = {};
            meets = meets || !empty(scissors[p]);
        }
        if (!meets) continue;
        const std::uint32_t end = std::min<std::uint32_t>(batch.end, vertices.size());
        const auto piece = [&](std::size_t p, std::uint32_t first, std::uint32_t last) {
            Batch kept = batch;
            kept.first = first;
            kept.end = last;
            kept.scissor = scissors[p];
            out[p].push_back(kept);
        };
        // Only whole quads are judged; anything else is kept as it is.
        if (end <= batch.first || (end - batch.first) % QUAD != 0) {
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (!empty(scissors[p])) piece(p, batch.first, batch.end);
            continue;
        }
        for (std::uint32_t first = batch.first; first < end; first += QUAD) {
            const Scissor box = quad_box(vertices.subspan(first, QUAD), batch.scissor, size);
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const bool inside = !empty(scissors[p]) && !empty(intersect(box, scissors[p]));
                if (inside && !runs[p]) {
                    runs[p] = first;
                } else if (!inside && runs[p]) {
                    piece(p, *runs[p], first);
                    runs[p].reset();
                }
            }
        }
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (runs[p]) piece(p, *runs[p], end);
            runs[p].reset();
        }
    }
    return out;
}

bool append_marks(std::span<const Vertex> quads, const Batch& batch,
                  std::array<std::uint32_t, 2> size, std::vector<Mark>& out) {
    if (quads.size() % QUAD != 0) return false;
    for (std::size_t first = 0; first < quads.size(); first += QUAD) {
        const auto quad = quads.subspan(first, QUAD);
        const Scissor box = quad_box(quad, batch.scissor, size);
        if (!empty(box)) out.push_back({hash_of(quad, batch), box});
    }
    return true;
}

std::optional<std::vector<Mark>> marks(std::span<const Vertex> vertices,
                                       std::span<const Batch> batches,
                                       std::span<const Group> groups,
                                       std::array<std::uint32_t, 2> size) {
    if (!groups.empty() || size[0] == 0 || size[1] == 0) return std::nullopt;
    std::vector<Mark> out;
    out.reserve(vertices.size() / QUAD + batches.size());
    for (const Batch& batch : batches) {
        if (batch.kind == BatchKind::Layer) return std::nullopt;
        const std::uint32_t end = std::min<std::uint32_t>(batch.end, vertices.size());
        if (end <= batch.first) continue;
        if ((end - batch.first) % 3 != 0) return std::nullopt;
        for (std::uint32_t first = batch.first; first < end; first += QUAD) {
            const auto quad = vertices.subspan(first, std::min(QUAD, end - first));
            const Scissor box = quad_box(quad, batch.scissor, size);
            // A quad that touches no pixel changes none.
            if (empty(box)) continue;
            out.push_back({hash_of(quad, batch), box});
        }
    }
    return out;
}

std::vector<Scissor> damage(std::span<const Mark> before, std::span<const Mark> after) {
    // Most frames share a long start and end: only the middle is matched.
    std::size_t start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start]) ++start;
    std::size_t tail = 0;
    while (tail < before.size() - start && tail < after.size() - start &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const auto old_middle = before.subspan(start, before.size() - start - tail);
    const auto new_middle = after.subspan(start, after.size() - start - tail);
    std::vector<Scissor> parts;
    if (old_middle.empty() || new_middle.empty()) {
        for (const Mark& m : old_middle) add_part(parts, m.box);
        for (const Mark& m : new_middle) add_part(parts, m.box);
        return parts;
    }
    // Each new mark takes the earliest unclaimed old mark equal to it, if that keeps the
    // claimed marks in the same order in both frames; a pixel outside every unclaimed mark is
    // then drawn by the same marks in the same order in both. The old marks of each hash wait
    // in a chain, earliest first, from a table open by hash: no allocation per mark, as a page
    // of drawings has tens of thousands. A slot taken stays taken when its chain is used up, so
    // that the hashes placed past it are still found.
    constexpr std::uint32_t FREE = UINT32_MAX;
    constexpr std::uint32_t END = UINT32_MAX - 1;
    const std::size_t n = old_middle.size();
    std::size_t room = 16;
    while (room < 2 * n) room *= 2;
    std::vector<std::uint64_t> keys(room);
    std::vector<std::uint32_t> heads(room, FREE);
    std::vector<std::uint32_t> next(n, END);
    const auto slot_of = [&](std::uint64_t hash) {
        std::size_t slot = static_cast<std::size_t>(hash ^ (hash >> 32)) & (room - 1);
        while (heads[slot] != FREE && keys[slot] != hash) slot = (slot + 1) & (room - 1);
        return slot;
    };
    for (std::size_t i = n; i-- > 0;) {
        const std::size_t slot = slot_of(old_middle[i].hash);
        keys[slot] = old_middle[i].hash;
        next[i] = heads[slot] == FREE ? END : heads[slot];
        heads[slot] = static_cast<std::uint32_t>(i);
    }
    std::vector<bool> claimed(n, false);
    std::int64_t last = -1;
    for (const Mark& m : new_middle) {
        const std::size_t slot = slot_of(m.hash);
        std::uint32_t& head = heads[slot];
        // Old marks before the last claimed one can no longer be claimed in order.
        while (head < END && static_cast<std::int64_t>(head) <= last) head = next[head];
        if (head < END && old_middle[head].box == m.box) {
            last = head;
            claimed[head] = true;
            head = next[head];
        } else {
            add_part(parts, m.box);
        }
    }
    for (std::size_t i = 0; i < old_middle.size(); ++i)
        if (!claimed[i]) add_part(parts, old_middle[i].box);
    return parts;
}

}  // namespace draw::render
