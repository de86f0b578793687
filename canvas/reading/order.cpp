#include "canvas/reading/order.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

namespace canvas::reading {
namespace {

constexpr float NEGATIVE_INFINITY = -std::numeric_limits<float>::infinity();

// Orders floats by IEEE 754 total order: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
std::uint32_t total(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
}

float lo(const Block& block, int axis) {
    return axis == 0 ? block.rect.x0 : block.rect.y0;
}
float hi(const Block& block, int axis) {
    return axis == 0 ? block.rect.x1 : block.rect.y1;
}

using Indices = std::vector<std::uint32_t>;

// The coordinates `order` compares, by block and axis, kept apart from the blocks so that the
// walks over thousands of blocks stay in cache.
struct Edges {
    std::vector<float> lo[2];
    std::vector<float> hi[2];
    std::vector<std::uint32_t> key[2];  // lo in total order

    explicit Edges(const std::vector<Block>& blocks) {
        for (int axis = 0; axis < 2; ++axis) {
            lo[axis].reserve(blocks.size());
            hi[axis].reserve(blocks.size());
            key[axis].reserve(blocks.size());
            for (const Block& block : blocks) {
                lo[axis].push_back(reading::lo(block, axis));
                hi[axis].push_back(reading::hi(block, axis));
                key[axis].push_back(total(reading::lo(block, axis)));
            }
        }
    }
};

// Where the groups of a cut begin in `sorted` (ascending lo along the axis): a block opens a
// group when it starts at or past the end of everything before it.
std::vector<std::size_t> group_starts(const Edges& edges, std::span<const std::uint32_t> sorted,
                                      int axis) {
    std::vector<std::size_t> starts;
    float end = NEGATIVE_INFINITY;
    for (std::size_t p = 0; p < sorted.size(); ++p) {
        if (p == 0 || edges.lo[axis][sorted[p]] >= end) starts.push_back(p);
        // A NaN end leaves the running end.
        if (const float hi = edges.hi[axis][sorted[p]]; hi > end) end = hi;
    }
    return starts;
}

Indices sorted_along(const Edges& edges, const Indices& sequence, int axis) {
    Indices out = sequence;
    const auto& key = edges.key[axis];
    std::stable_sort(out.begin(), out.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    return out;
}

// A group of blocks as `order` holds it: in the order the recursion sees them, and that order
// stably sorted along x and along y, so that a cut never sorts again. A group made by a cut is
// that cut's order already, and it is known not to cut again along that axis.
struct Group {
    Indices by[2];
    Indices own;  // the order seen, where it is neither of the two (the whole input)
    int seen_along = -1;
    bool solid[2] = {false, false};

    const Indices& sequence() const { return seen_along < 0 ? own : by[seen_along]; }
};

class Orderer {
  public:
    Orderer(std::vector<Block> blocks, const ParagraphTops& tops)
        : blocks_(std::move(blocks)),
          edges_(blocks_),
          tops_(tops),
          owner_(blocks_.size()),
          rank_(blocks_.size()) {}

    std::vector<Block> run();

  private:
    // Splits `group` along `axis` at `starts` into `children`, each sorted both ways.
    void divide(Group& group, int axis, const std::vector<std::size_t>& starts,
                std::vector<Group>& children);
    void emit(std::uint32_t index) { out_.push_back(std::move(blocks_[index])); }

    std::vector<Block> blocks_;
    Edges edges_;
    const ParagraphTops& tops_;
    std::vector<std::uint32_t> owner_;  // child of the cut being divided, by block
    std::vector<std::uint32_t> rank_;   // place in its child's sequence, by block
    std::vector<Block> out_;
};

void Orderer::divide(Group& group, int axis, const std::vector<std::size_t>& starts,
                     std::vector<Group>& children) {
    const int other = 1 - axis;
    Indices& along = group.by[axis];
    Indices& across = group.by[other];
    // The largest child takes the group's own lists and keeps its members in place, so that a
    // cut that parts a few blocks from many costs no new list of the many.
    std::size_t largest = 0;
    const auto end_of = [&](std::size_t c) {
        return c + 1 < starts.size() ? starts[c + 1] : along.size();
    };
    for (std::size_t c = 1; c < starts.size(); ++c) {
        if (end_of(c) - starts[c] > end_of(largest) - starts[largest]) largest = c;
    }
    children.assign(starts.size(), Group{});
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const auto first = along.begin() + static_cast<std::ptrdiff_t>(starts[c]);
        const auto last = along.begin() + static_cast<std::ptrdiff_t>(end_of(c));
        for (auto it = first; it != last; ++it) {
            owner_[*it] = static_cast<std::uint32_t>(c);
            rank_[*it] = static_cast<std::uint32_t>(it - first);
        }
        Group& child = children[c];
        child.seen_along = axis;
        child.solid[axis] = true;
        if (c != largest) {
            child.by[axis].assign(first, last);
            child.by[other].reserve(child.by[axis].size());
        }
    }
    std::size_t kept = 0;
    for (const std::uint32_t index : across) {
        if (owner_[index] == largest) {
            across[kept++] = index;
        } else {
            children[owner_[index]].by[other].push_back(index);
        }
    }
    across.resize(kept);
    along.erase(along.begin() + static_cast<std::ptrdiff_t>(end_of(largest)), along.end());
    along.erase(along.begin(), along.begin() + static_cast<std::ptrdiff_t>(starts[largest]));
    children[largest].by[axis] = std::move(along);
    children[largest].by[other] = std::move(across);

    // Filtering keeps the order across, but equal keys must follow the child's own sequence, as
    // a stable sort of that sequence would leave them.
    const auto& key = edges_.key[other];
    for (Group& child : children) {
        Indices& list = child.by[other];
        for (std::size_t a = 0; a < list.size();) {
            std::size_t b = a + 1;
            while (b < list.size() && key[list[b]] == key[list[a]]) ++b;
            if (b - a > 1) {
                std::sort(list.begin() + static_cast<std::ptrdiff_t>(a),
                          list.begin() + static_cast<std::ptrdiff_t>(b),
                          [&](std::uint32_t x, std::uint32_t y) { return rank_[x] < rank_[y]; });
            }
            a = b;
        }
    }
}

// One emitted piece of the asides rule: a part of the main block or an aside.
struct Piece {
    std::uint32_t index = 0;  // into the band's blocks
    bool part = false;
    std::pair<std::size_t, std::size_t> paragraphs;
    Rect rect;
};

std::optional<std::vector<Piece>> plan_asides(const std::vector<Block>& blocks, const Indices& band,
                                              const ParagraphTops& tops) {
    std::optional<std::size_t> main;
    for (std::size_t p = 0; p < band.size(); ++p) {
        const Block& block = blocks[band[p]];
        if (block.kind != BlockKind::Text) continue;
        if (!main || !(total(block.height()) < total(blocks[band[*main]].height()))) main = p;
    }
    if (!main) return std::nullopt;
    const Block& text = blocks[band[*main]];
    if (text.ids.empty()) return std::nullopt;
    const auto found = tops.find(text.ids.front());
    if (found == tops.end() || found->second.size() < 2) return std::nullopt;

    // Every other block, by place rather than by value, so that a copy of the main block is
    // never dropped.
    Indices aside_list;
    for (std::size_t p = 0; p < band.size(); ++p) {
        if (p == *main) continue;
        const Block& block = blocks[band[p]];
        const bool clear = block.rect.x0 >= text.rect.x0 + 72.0F || block.rect.x1 <= text.rect.x0;
        if (block.kind != BlockKind::Text || !(total(block.height()) < total(text.height())) ||
            !clear)
            return std::nullopt;
        aside_list.push_back(band[p]);
    }
    std::stable_sort(aside_list.begin(), aside_list.end(), [&](std::uint32_t a, std::uint32_t b) {
        return total(blocks[a].rect.y0) < total(blocks[b].rect.y0);
    });

    // The tops are searched by halving, so they are made non-decreasing first: each at least
    // the one before it, a NaN taking the value before it (the first the block's top).
    const std::vector<float>& stored = found->second;
    std::vector<float> tops_up(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        float value = stored[i];
        if (i > 0) {
            value = std::isnan(value) ? tops_up[i - 1] : std::max(value, tops_up[i - 1]);
        } else if (std::isnan(value)) {
            value = std::isnan(text.rect.y0) ? NEGATIVE_INFINITY : text.rect.y0;
        }
        tops_up[i] = value;
    }
    const std::size_t n = tops_up.size();
    std::vector<Piece> plan;
    std::size_t m = 0;
    for (const std::uint32_t index : aside_list) {
        const float limit = blocks[index].rect.y0 + 6.0F;
        std::size_t k =
            std::isnan(limit)
                ? 0
                : static_cast<std::size_t>(std::upper_bound(tops_up.begin(), tops_up.end(), limit) -
                                           tops_up.begin());
        k = std::max<std::size_t>(k, 1);
        if (k > m) {
            const float bottom = k < n ? tops_up[k] : text.rect.y1;
            plan.push_back(
                {band[*main], true, {m, k}, {text.rect.x0, tops_up[m], text.rect.x1, bottom}});
            m = k;
        }
        plan.push_back({index, false, {}, {}});
    }
    if (m < n) {
        plan.push_back(
            {band[*main], true, {m, n}, {text.rect.x0, tops_up[m], text.rect.x1, text.rect.y1}});
    }
    return plan;
}

Block part_of(const Block& main, const Piece& piece) {
    Block out;
    out.paragraphs = piece.paragraphs;
    out.ids = main.ids;
    out.rect = piece.rect;
    out.aside = main.aside;
    out.kind = main.kind;
    return out;
}

std::vector<Block> Orderer::run() {
    if (blocks_.size() < 2) return std::move(blocks_);
    Group root;
    root.own.resize(blocks_.size());
    for (std::uint32_t i = 0; i < blocks_.size(); ++i) root.own[i] = i;
    root.by[0] = sorted_along(edges_, root.own, 0);
    root.by[1] = sorted_along(edges_, root.own, 1);

    // Depth first, the first group on top: the concatenation the recursive definition makes.
    std::vector<Group> pending;
    pending.push_back(std::move(root));
    std::vector<Group> children;
    out_.reserve(blocks_.size());
    const auto split = [&](Group& group, int axis) {
        if (group.solid[axis]) return false;
        const auto starts = group_starts(edges_, group.by[axis], axis);
        if (starts.size() < 2) return false;
        divide(group, axis, starts, children);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(std::move(*it));
        return true;
    };
    while (!pending.empty()) {
        Group group = std::move(pending.back());
        pending.pop_back();
        const Indices& sequence = group.sequence();
        if (sequence.size() < 2) {
            for (const std::uint32_t index : sequence) emit(index);
            continue;
        }
        if (split(group, 1)) continue;
        if (const auto plan = plan_asides(blocks_, sequence, tops_)) {
            for (const Piece& piece : *plan) {
                if (piece.part) {
                    out_.push_back(part_of(blocks_[piece.index], piece));
                } else {
                    blocks_[piece.index].aside = 1;
                    emit(piece.index);
                }
            }
            continue;
        }
        if (split(group, 0)) continue;
        Indices last = sequence;
        const auto& x = edges_.key[0];
        const auto& y = edges_.key[1];
        std::stable_sort(last.begin(), last.end(), [&](std::uint32_t a, std::uint32_t b) {
            return y[a] != y[b] ? y[a] < y[b] : x[a] < x[b];
        });
        for (const std::uint32_t index : last) emit(index);
    }
    return std::move(out_);
}

bool overlaps(const Rect& a, const Rect& b, float t) {
    return a.x0 < b.x1 + t && b.x0 < a.x1 + t && a.y0 < b.y1 + t && b.y0 < a.y1 + t;
}

bool joined(const Region& a, const Region& b) {
    const float t = a.kind == BlockKind::Ink && b.kind == BlockKind::Ink ? 9.0F : -1.0F;
    if (!overlaps(a.rect, b.rect, t) || a.marks.empty() || b.marks.empty()) return false;
    for (const Rect& x : a.marks) {
        for (const Rect& y : b.marks) {
            if (overlaps(x, y, t)) return true;
        }
    }
    return false;
}

std::uint32_t find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

std::vector<Block> group(const std::vector<Region>& regions) {
    const auto n = static_cast<std::uint32_t>(regions.size());
    // Candidate pairs by a sweep along x: only regions whose x ranges come within the largest
    // tolerance of each other can overlap. A NaN x never overlaps anything.
    Indices by_x;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!std::isnan(regions[i].rect.x0) && !std::isnan(regions[i].rect.x1)) by_x.push_back(i);
    }
    std::stable_sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) {
        return regions[a].rect.x0 < regions[b].rect.x0;
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    Indices active;
    for (const std::uint32_t b : by_x) {
        const float x0 = regions[b].rect.x0;
        std::erase_if(active, [&](std::uint32_t a) { return !(x0 < regions[a].rect.x1 + 9.0F); });
        for (const std::uint32_t a : active) {
            if (joined(regions[a], regions[b])) pairs.emplace_back(std::min(a, b), std::max(a, b));
        }
        active.push_back(b);
    }
    // Joined in the order of the pairs (i, j) of every region with every later one: the roots,
    // and with them the order of the blocks, are those that order gives.
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::uint32_t> parent(n);
    for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
    for (const auto& [i, j] : pairs) {
        const std::uint32_t ri = find(parent, i);
        const std::uint32_t rj = find(parent, j);
        if (ri != rj) parent[ri] = rj;
    }

    std::vector<std::uint32_t> root(n);
    std::vector<std::uint32_t> slot(n, 0);
    std::vector<bool> is_root(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        root[i] = find(parent, i);
        is_root[root[i]] = true;
    }
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (is_root[i]) slot[i] = count++;
    }
    std::vector<Block> blocks(count);
    std::vector<bool> started(count, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Region& region = regions[i];
        Block& block = blocks[slot[root[i]]];
        if (!started[slot[root[i]]]) {
            started[slot[root[i]]] = true;
            block.ids.push_back(region.id);
            block.rect = region.rect;
            block.kind = region.kind;
            continue;
        }
        block.ids.push_back(region.id);
        block.rect.x0 = std::fmin(block.rect.x0, region.rect.x0);
        block.rect.y0 = std::fmin(block.rect.y0, region.rect.y0);
        block.rect.x1 = std::fmax(block.rect.x1, region.rect.x1);
        block.rect.y1 = std::fmax(block.rect.y1, region.rect.y1);
        if (!(block.kind == BlockKind::Ink && region.kind == BlockKind::Ink))
            block.kind = BlockKind::Mixed;
    }
    return blocks;
}

std::vector<std::vector<Block>> cut(std::vector<Block> blocks, int axis) {
    Indices sequence(blocks.size());
    for (std::uint32_t i = 0; i < blocks.size(); ++i) sequence[i] = i;
    const Edges edges(blocks);
    const Indices sorted = sorted_along(edges, sequence, axis);
    const auto starts = group_starts(edges, sorted, axis);
    std::vector<std::vector<Block>> groups(starts.size());
    for (std::size_t g = 0; g < starts.size(); ++g) {
        const std::size_t end = g + 1 < starts.size() ? starts[g + 1] : sorted.size();
        for (std::size_t p = starts[g]; p < end; ++p)
            groups[g].push_back(std::move(blocks[sorted[p]]));
    }
    return groups;
}

std::vector<Block> order(std::vector<Block> blocks, const ParagraphTops& paragraph_tops) {
    return Orderer(std::move(blocks), paragraph_tops).run();
}

std::optional<std::vector<Block>> asides(const std::vector<Block>& band,
                                         const ParagraphTops& paragraph_tops) {
    Indices sequence(band.size());
    for (std::uint32_t i = 0; i < band.size(); ++i) sequence[i] = i;
    const auto plan = plan_asides(band, sequence, paragraph_tops);
    if (!plan) return std::nullopt;
    std::vector<Block> out;
    out.reserve(plan->size());
    for (const Piece& piece : *plan) {
        if (piece.part) {
            out.push_back(part_of(band[piece.index], piece));
        } else {
            out.push_back(band[piece.index]);
            out.back().aside = 1;
        }
    }
    return out;
}

}  // namespace canvas::reading
