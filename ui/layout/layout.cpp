#include "ui/layout/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

#include "base/invariant/invariant.hpp"
#include "base/unicode/unicode.hpp"
#include "ui/popup/popup.hpp"

namespace ui::layout {

namespace {

constexpr float ICON = 16;      // a built-in icon or an image beside nothing
constexpr float ICON_GAP = 22;  // an icon or image with its gap before a label

float& size_of(Built& b, int axis) {
    return axis == 0 ? b.measured.x : b.measured.y;
}
float size_of(const Built& b, int axis) {
    return axis == 0 ? b.measured.x : b.measured.y;
}
float& position_of(Built& b, int axis) {
    return axis == 0 ? b.position.x : b.position.y;
}
float pad(const Built& b, int axis) {
    return axis == 0 ? b.spec.padding.x : b.spec.padding.y;
}
const Size& rule_of(const Built& b, int axis) {
    return axis == 0 ? b.spec.width : b.spec.height;
}
Size& rule_of(Built& b, int axis) {
    return axis == 0 ? b.spec.width : b.spec.height;
}
bool main_axis(const Built& b, int axis) {
    return (axis == 1) == b.spec.vertical;
}
bool counted(const Built& b) {
    return b.flowing && !b.hidden;
}
bool has_picture(const Built& b) {
    return b.spec.icon.has_value() || b.spec.shared_icon || b.spec.image.has_value();
}
bool is(const Built& b, std::uint32_t kind) {
    return b.spec.anchor && b.spec.anchor->kind == kind;
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float content(const Built& b, int axis) {
    if (axis == 0) {
        if (b.label) {
            const float w = b.label->width();
            return w + (has_picture(b) ? (w == 0 ? ICON : ICON_GAP) : 0);
        }
        return has_picture(b) ? ICON : 0;
    }
    const float h = b.label ? b.label->height() : 0;
    return has_picture(b) ? std::max(h, ICON) : h;
}

// Unicode White_Space, as the trailing characters an ellipsis never follows.
bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Drops trailing white space from UTF-8 text.
void trim_end(std::string& text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t at = start;
        if (!white_space(base::unicode::decode_utf8(text, at))) return;
        text.resize(start);
    }
}

// The width a box's label may take.
float label_room(const Built& b) {
    return std::max(b.measured.x - b.spec.margin[0] - b.spec.margin[2] - 2 * b.spec.padding.x -
                        (has_picture(b) ? ICON_GAP : 0),
                    0.0f);
}

// A label wider than `room`: broken into lines, or cut and ended with "…".
void fit_label(Ui& ui, Built& b, float room) {
    if (b.spec.overflow == Wrap) {
        b.label = ui.texts.wrapped(*b.label, room, b.spec.centred, ui.frame);
    } else if (b.spec.overflow == Ellipsis) {
        const text::Label& label = *b.label;
        const float ellipsis =
            ui.texts
                .styled("…", label.size(), label.bold(), label.italic(), label.family(), ui.frame)
                ->width();
        const float budget = room - ellipsis;
        std::size_t end = 0;
        if (label.layout()) {
            float sum = 0;
            for (const auto& cluster : label.layout()->clusters()) {
                if (!cluster.hard_break) sum += cluster.advance;
                if (sum > budget) break;
                end = cluster.end;
            }
        }
        std::string kept = label.text().substr(0, end);
        trim_end(kept);
        kept += "…";
        b.label = ui.texts.styled(kept, label.size(), label.bold(), label.italic(), label.family(),
                                  ui.frame);
    }
}

// The size an `Anchor::Over` box's content is laid out for: its full width, within the window.
float full_over_width(const Built& b, float window_width) {
    return std::min(b.spec.width.value, window_width - 8);
}
bool over_fixed(const Built& b, int axis) {
    return axis == 0 && is(b, Anchor::Over) && b.spec.width.rule == Size::Fixed;
}

// A share settled by its parent's distribution rather than by its ancestors' inner size.
bool deferred_share(const Boxes& boxes, std::size_t i, int axis) {
    const Built& b = boxes[i];
    const Built& parent = boxes[b.parent];
    return rule_of(parent, axis).rule == Size::Children && !main_axis(parent, axis) && counted(b) &&
           (axis == 0 || !(parent.spec.flags & SCROLL));
}

void cut_to_window(Built& b, int axis, float extent) {
    const float limit = std::max(extent - 8, 0.0f);
    if (size_of(b, axis) > limit) {
        size_of(b, axis) = limit;
        if (axis == 1) b.spec.flags |= SCROLL | CLIP;
    }
}

float snap(float v, float scale) {
    if (scale == 1) return round_half_away(v);  // the same value, without a division
    return round_half_away(v * scale) / scale;
}

// A box's four edges snapped together.
Rect snap(const Rect& r, float scale) {
    const std::array<float, 4> edges{r.x0 * scale, r.y0 * scale, r.x1 * scale, r.y1 * scale};
    std::array<float, 4> snapped =
        round_half_away(scale == 1 ? std::array{r.x0, r.y0, r.x1, r.y1} : edges);
    if (scale != 1)
        for (float& v : snapped) v /= scale;
    return Rect{snapped[0], snapped[1], snapped[2], snapped[3]};
}

void shrink(Boxes& boxes, std::span<const std::size_t> children,
            std::span<const float> strict, int axis, float& overflow) {
    float total = 0;
    for (std::size_t k = 0; k < children.size(); ++k)
        total += (1 - strict[k]) * size_of(boxes[children[k]], axis);
    if (!(overflow > 0) || !(total > 0)) return;
    const float take = std::min(overflow, total);
    for (std::size_t k = 0; k < children.size(); ++k)
        size_of(boxes[children[k]], axis) -=
            (1 - strict[k]) * size_of(boxes[children[k]], axis) * take / total;
    overflow -= take;
}

// Lists one distribution works with, kept across the boxes of a group so that laying out
// thousands of boxes does not allocate for each.
// A kept run taken again is laid out as the last layout left it when what it reads from outside
// is as it was then: the sizes its parent gives its boxes, folds included, and where it stands.
// Its records are the same, so its sizes from content and children are too, but for shares,
// which read their ancestors and are checked.
struct Plan {
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<Ui::RunBoxLaid>* laid = nullptr;
    bool* valid = nullptr;
    bool trusted = false;                  // taken again, and laid out last frame
    std::array<bool, 2> changed{};         // a share inside it came out otherwise
    std::array<bool, 2> decided{};
    std::array<bool, 2> replayed{};        // sized and placed on that axis as before
    bool rects_decided = false;
    bool rects = false;                    // its rectangles as before
    // Its sizes from content and children, on this axis, are the last layout's.
    bool sized_as_before(int axis) const {
        return trusted && (axis == 0 || replayed[0]) && !changed[axis];
    }
};

struct Scratch {
    // The group's boxes that have children or an anchor: the only ones the passes that size
    // and place children, or place an anchored box, have work for.
    std::vector<std::size_t> placing;
    std::vector<std::size_t> shares, others, candidates, counted_children, level_children;
    std::vector<float> strict, levels, level_strict;
    std::vector<Plan> plans;
    std::vector<std::uint32_t> plan_of;  // by box: 1 + its run's plan, 0 for none

    Plan* plan(std::size_t i) {
        return i < plan_of.size() && plan_of[i] != 0 ? &plans[plan_of[i] - 1] : nullptr;
    }
};

float axis_of(const Point& p, int axis) {
    return axis == 0 ? p.x : p.y;
}
float& axis_of(Point& p, int axis) {
    return axis == 0 ? p.x : p.y;
}

// Before the run's own boxes share out their room: takes the last layout's sizes and places on
// `axis` when its parent gave its boxes the same, and keeps what it gave for the next frame.
void decide(Boxes& boxes, Plan& p, int axis) {
    if (p.decided[axis] || p.laid == nullptr) return;
    p.decided[axis] = true;
    bool same = p.sized_as_before(axis);
    for (std::size_t k = 0; k < p.count; ++k) {
        const Built& c = boxes[p.first + k];
        Ui::RunBoxLaid& l = (*p.laid)[k];
        const float given = size_of(c, axis);
        same = same && given == axis_of(l.given, axis) && (axis == 1 || c.hidden == l.given_hidden);
        axis_of(l.given, axis) = given;
        if (axis == 0) l.given_hidden = c.hidden;
    }
    p.replayed[axis] = same;
    if (!same) return;
    for (std::size_t k = 0; k < p.count; ++k) {
        Built& c = boxes[p.first + k];
        const Ui::RunBoxLaid& l = (*p.laid)[k];
        size_of(c, axis) = axis_of(l.measured, axis);
        // The run's own boxes placed their children; its parent places its first boxes.
        if (c.parent >= p.first) position_of(c, axis) = axis_of(l.position, axis);
        if (axis == 0) c.hidden = l.hidden_across;
    }
}

void distribute(Ui& ui, std::size_t bi, int axis, float window_width, Scratch& scratch) {
    Boxes& boxes = ui.boxes;
    Built& b = boxes[bi];
    const float inner = std::max(size_of(b, axis) - 2 * pad(b, axis), 0.0f);
    const float inner_flow =
        over_fixed(b, axis) ? std::max(full_over_width(b, window_width) - 2 * pad(b, axis), 0.0f)
                            : inner;
    if (!main_axis(b, axis)) {
        for (const std::size_t ci : b.children) {
            Built& c = boxes[ci];
            if (!counted(c)) continue;
            const float room = (c.spec.flags & OVERLAY) ? inner : inner_flow;
            if (rule_of(c, axis).rule == Size::Share && rule_of(b, axis).rule == Size::Children &&
                deferred_share(boxes, ci, axis)) {
                size_of(c, axis) = rule_of(c, axis).value * room;
            } else if (size_of(c, axis) > room) {
                size_of(c, axis) -= (size_of(c, axis) - room) * (1 - strictness(boxes, ci, axis));
            }
        }
        return;
    }

    // Across the box the children are fitted one by one above; along it they share the room.
    std::vector<std::size_t>& shares = scratch.shares;
    std::vector<std::size_t>& others = scratch.others;
    shares.clear();
    others.clear();
    for (const std::size_t c : b.children)
        if (counted(boxes[c]))
            (rule_of(boxes[c], axis).rule == Size::Share ? shares : others).push_back(c);

    float overflow = flow(boxes, bi, axis) - inner_flow;
    if (axis == 0) {
        const auto shares_total = [&] {
            float sum = 0;
            for (const std::size_t c : shares) sum += boxes[c].measured.x;
            return sum;
        };
        std::vector<std::size_t>& candidates = scratch.candidates;
        std::vector<std::size_t>& counted_children = scratch.counted_children;
        counted_children.clear();
        // Listed at the first fold only: most rows fit and fold nothing.
        bool listed = false;
        while (overflow > shares_total()) {
            if (!listed) {
                for (const std::size_t c : b.children)
                    if (counted(boxes[c])) counted_children.push_back(c);
                listed = true;
            }
            candidates.clear();
            unfolded(boxes, counted_children, candidates);
            if (candidates.empty()) break;
            std::size_t chosen = candidates.front();
            for (const std::size_t c : candidates)
                if (*boxes[c].spec.fold < *boxes[chosen].spec.fold) chosen = c;
            Built& f = boxes[chosen];
            boxes[f.children[0]].hidden = true;
            boxes[f.children[1]].hidden = false;
            const float saved =
                f.measured.x - (2 * f.spec.padding.x + boxes[f.children[1]].measured.x);
            for (std::size_t up = chosen; up != bi; up = boxes[up].parent)
                boxes[up].measured.x -= saved;
            overflow -= saved;
        }
    }
    // Nothing to give up: every shrink below would leave its boxes as they are.
    if (!(overflow > 0)) return;

    std::vector<float>& strict = scratch.strict;
    strict.clear();
    for (const std::size_t c : shares) strict.push_back(strictness(boxes, c, axis));
    shrink(boxes, shares, strict, axis, overflow);

    strict.clear();
    for (const std::size_t c : others) strict.push_back(strictness(boxes, c, axis));
    std::vector<float>& levels = scratch.levels;
    levels.clear();
    for (const float s : strict)
        if (s < 1) levels.push_back(s);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::vector<std::size_t>& level_children = scratch.level_children;
    std::vector<float>& level_strict = scratch.level_strict;
    for (const float level : levels) {
        level_children.clear();
        level_strict.clear();
        for (std::size_t k = 0; k < others.size(); ++k)
            if (strict[k] == level) {
                level_children.push_back(others[k]);
                level_strict.push_back(level);
            }
        shrink(boxes, level_children, level_strict, axis, overflow);
    }
}

void solve_axis(Ui& ui, std::span<const std::size_t> group, int axis, Scratch& scratch) {
    Boxes& boxes = ui.boxes;
    // The root is always the window's fixed size, known before any pass has sized it.
    const float window[2] = {boxes[0].spec.width.value, boxes[0].spec.height.value};
    const float extent = window[axis];

    // Own sizes, top down; a box's label is fitted to its width first, and a share takes its
    // part of an ancestor sized before it (the group's first box is cut to the window at once).
    const auto own_size = [&](const std::size_t i) __attribute__((always_inline)) {
        Built& b = boxes[i];
        // Most labels fit: no call for them.
        if (axis == 1 && b.label)
            if (const float room = label_room(b); b.label->width() > room) fit_label(ui, b, room);
        const Size& rule = rule_of(b, axis);
        float& size = size_of(b, axis);
        switch (rule.rule) {
            case Size::Fixed:
                size = rule.value;
                if (axis == 0 && is(b, Anchor::Over)) {
                    const float from = b.anchor_rect.x1 - b.anchor_rect.x0;
                    size = (rule.value - from) * b.opening + from;
                }
                break;
            case Size::Content:
                size = 2 * pad(b, axis) + content(b, axis);
                break;
            case Size::Children:
                // Its padding alone when it has no children: the pass over containers below
                // visits only boxes that have some.
                size = b.children.empty() ? 2 * pad(b, axis) : 0;
                break;
            default:
                size = 0;
        }
        if (i == group.front() && b.spec.anchor) cut_to_window(b, axis, extent);
        if (i == 0 || rule.rule != Size::Share) return;
        if (deferred_share(boxes, i, axis)) {
            size_of(b, axis) = 0;
            return;
        }
        std::size_t up = b.parent;
        while (up != 0 && rule_of(boxes[up], axis).rule == Size::Children) up = boxes[up].parent;
        const Built& a = boxes[up];
        float outer = size_of(a, axis);
        if (over_fixed(a, axis) && !(b.spec.flags & OVERLAY)) outer = full_over_width(a, window[0]);
        size_of(b, axis) = rule_of(b, axis).value * std::max(outer - 2 * pad(a, axis), 0.0f);
    };
    for (const std::size_t i : group) {
        Plan* p = scratch.plan(i);
        if (p == nullptr || !p->sized_as_before(axis)) {
            own_size(i);
            continue;
        }
        Built& b = boxes[i];
        const Ui::RunBoxLaid& laid = (*p->laid)[i - p->first];
        if (rule_of(b, axis).rule == Size::Share) {
            // A share reads its ancestors: sized, and the run sized anew if it came out otherwise.
            own_size(i);
            if (size_of(b, axis) != axis_of(laid.natural, axis)) p->changed[axis] = true;
            continue;
        }
        if (axis == 1 && laid.label) {
            b.label = laid.label;
            b.label->touch(ui.frame);
        }
        size_of(b, axis) = axis_of(laid.natural, axis);
    }

    // Containers from their children, deepest first.
    for (auto it = scratch.placing.rbegin(); it != scratch.placing.rend(); ++it) {
        if (const Plan* p = scratch.plan(*it); p && p->sized_as_before(axis)) continue;
        Built& b = boxes[*it];
        if (rule_of(b, axis).rule == Size::Children && !b.children.empty())
            size_of(b, axis) = 2 * pad(b, axis) + flow(boxes, *it, axis);
    }
    for (Plan& p : scratch.plans) {
        if (p.laid == nullptr || p.sized_as_before(axis)) continue;
        for (std::size_t k = 0; k < p.count; ++k)
            axis_of((*p.laid)[k].natural, axis) = size_of(boxes[p.first + k], axis);
    }

    // Popups and dialogs within the window.
    if (Built& a = boxes[group.front()]; a.spec.anchor) {
        const bool dialog = is(a, Anchor::Modal) || is(a, Anchor::Floating);
        const float limit =
            axis == 1 && dialog ? 3 * 0.25f * window[1] : std::max(extent - 8, 0.0f);
        float& size = size_of(a, axis);
        if (size > limit) size -= (size - limit) * (1 - clamp01(rule_of(a, axis).strictness));
        cut_to_window(a, axis, extent);
    }

    for (const std::size_t i : scratch.placing) {
        if (Plan* p = scratch.plan(i)) {
            decide(boxes, *p, axis);
            if (p->replayed[axis]) continue;
        }
        const Built& b = boxes[i];
        if (axis == 1 && (b.spec.flags & SCROLL)) continue;
        const bool any = std::any_of(b.children.begin(), b.children.end(),
                                     [&](std::size_t c) { return counted(boxes[c]); });
        if (any) distribute(ui, i, axis, window[0], scratch);
    }
    // Runs none of whose boxes holds another.
    for (Plan& p : scratch.plans) decide(boxes, p, axis);

    // Positions.
    for (const std::size_t i : scratch.placing) {
        if (const Plan* p = scratch.plan(i); p && p->replayed[axis]) continue;
        Built& b = boxes[i];
        float shift = 0;
        if (b.spec.anchor) {
            const Size& rule = rule_of(b, axis);
            const float placed_size = rule.rule == Size::Fixed ? rule.value : size_of(b, axis);
            position_of(b, axis) = Anchor::place(b.spec.anchor->kind, b.anchor_rect, axis,
                                                 placed_size, size_of(b, axis), extent);
            if (over_fixed(b, axis)) {
                const float full = Anchor::place(b.spec.anchor->kind, b.anchor_rect, axis,
                                                 rule.value, rule.value, extent);
                shift = full - position_of(b, axis);
            }
        }
        float running = pad(b, axis);
        const bool along = main_axis(b, axis);
        for (const std::size_t ci : b.children) {
            Built& c = boxes[ci];
            if (c.spec.anchor) continue;
            float at;
            if (c.spec.flags & DETACHED) {
                at = axis == 0 ? c.spec.offset.x : c.spec.offset.y;
            } else if (c.hidden || !along) {
                at = pad(b, axis);
            } else {
                at = running;
                running += size_of(c, axis) + b.spec.gap;
            }
            if (!(c.spec.flags & OVERLAY)) at += shift;
            position_of(c, axis) = at;
        }
    }

    // What the run's boxes came to on this axis, for the next frame.
    for (Plan& p : scratch.plans) {
        if (p.laid == nullptr || p.replayed[axis]) continue;
        for (std::size_t k = 0; k < p.count; ++k) {
            const Built& c = boxes[p.first + k];
            Ui::RunBoxLaid& l = (*p.laid)[k];
            axis_of(l.measured, axis) = size_of(c, axis);
            axis_of(l.position, axis) = axis == 0 ? c.position.x : c.position.y;
            if (axis == 0) l.hidden_across = c.hidden;
            if (axis == 1) l.label = c.label;
        }
    }

    if (axis == 0) return;

    const float scale = ui.scale;
    const auto place = [&](const std::size_t i) __attribute__((always_inline)) {
        Built& b = boxes[i];
        // Only a scrolling box's content height is kept, for its scroll range.
        if (b.spec.flags & SCROLL)
            b.content_height = 2 * pad(b, 1) + (b.children.empty() ? 0.0f : flow(boxes, i, 1));
        if (i == 0) {
            b.rect = Rect{0, 0, snap(window[0], scale), snap(window[1], scale)};
            return;
        }
        const Built& parent = boxes[b.parent];
        if (parent.hidden || b.hidden) {
            b.hidden = true;
            b.rect = parent.rect;
            return;
        }
        float x = parent.rect.x0 + b.position.x + b.spec.nudge.x;
        float y = parent.rect.y0 + b.position.y + b.spec.nudge.y;
        if ((parent.spec.flags & SCROLL) && !(b.spec.flags & DETACHED)) {
            if (parent.kept) {
                y -= parent.kept->scroll;
            } else if (const auto found = ui.states.find(parent.id); found != ui.states.end()) {
                y -= found->second.scroll;
            }
        }
        b.rect = snap(Rect{x, y, x + b.measured.x, y + b.measured.y}, scale);
    };
    for (const std::size_t i : group) {
        Plan* p = scratch.plan(i);
        if (p != nullptr && !p->rects_decided) {
            // Sized and placed as before, and its first boxes stand where they stood: every
            // rectangle of the run is as before.
            p->rects_decided = true;
            bool same = p->replayed[0] && p->replayed[1];
            for (std::size_t k = 0; k < p->count && same; ++k) {
                const std::size_t top = p->first + k;
                if (boxes[top].parent >= p->first) continue;
                place(top);
                const Ui::RunBoxLaid& l = (*p->laid)[k];
                same = boxes[top].rect == l.rect && boxes[top].hidden == l.hidden;
            }
            p->rects = same;
            if (same)
                for (std::size_t k = 0; k < p->count; ++k) {
                    Built& c = boxes[p->first + k];
                    c.rect = (*p->laid)[k].rect;
                    c.hidden = (*p->laid)[k].hidden;
                }
        }
        if (p != nullptr && p->rects) continue;
        place(i);
    }
    for (Plan& p : scratch.plans) {
        if (p.laid == nullptr || p.rects) continue;
        for (std::size_t k = 0; k < p.count; ++k) {
            (*p.laid)[k].rect = boxes[p.first + k].rect;
            (*p.laid)[k].hidden = boxes[p.first + k].hidden;
        }
    }
}

}  // namespace

float round_half_away(float value) {
    const float magnitude = std::fabs(value);
    if (!(magnitude < 8388608.0f)) return value;  // 2^23 and above are whole; NaN stays
    float whole = static_cast<float>(static_cast<std::int32_t>(magnitude));
    if (magnitude - whole >= 0.5f) whole += 1.0f;  // a value minus its whole part is exact
    return std::copysign(whole, value);
}

std::array<float, 4> round_half_away(const std::array<float, 4>& values) {
    // The scalar steps on four lanes: SSE2 has no rounding of its own, and a call a lane would
    // cost more than the rounding.
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    Floats v;
    std::memcpy(&v, values.data(), sizeof v);
    Ints bits;
    std::memcpy(&bits, &v, sizeof bits);
    const Ints sign = bits & std::numeric_limits<std::int32_t>::min();
    const Ints magnitude_bits = bits & std::numeric_limits<std::int32_t>::max();
    Floats magnitude;
    std::memcpy(&magnitude, &magnitude_bits, sizeof magnitude);
    const Ints small = magnitude < 8388608.0f;  // all ones where whole parts are not yet; not NaN
    // Lanes at 2^23 and above, or NaN, are kept as they are; converting them is only masked out.
    const Floats bounded = small ? magnitude : Floats{};
    Floats whole = __builtin_convertvector(__builtin_convertvector(bounded, Ints), Floats);
    whole += (bounded - whole >= 0.5f) ? Floats{1, 1, 1, 1} : Floats{};
    Ints rounded;
    std::memcpy(&rounded, &whole, sizeof rounded);
    rounded |= sign;
    const Ints result = small ? rounded : bits;
    std::array<float, 4> out;
    std::memcpy(out.data(), &result, sizeof out);
    return out;
}

float flow(const Boxes& boxes, std::size_t index, int axis) {
    const Built& b = boxes[index];
    if (main_axis(b, axis)) {
        float sum = 0;
        std::size_t n = 0;
        for (const std::size_t c : b.children)
            if (counted(boxes[c])) {
                sum += size_of(boxes[c], axis);
                ++n;
            }
        return sum + b.spec.gap * static_cast<float>(n > 0 ? n - 1 : 0);
    }
    float most = 0;
    for (const std::size_t c : b.children)
        if (counted(boxes[c]) && !std::isnan(size_of(boxes[c], axis)))
            most = std::max(most, size_of(boxes[c], axis));
    return most;
}

float strictness(const Boxes& boxes, std::size_t index, int axis) {
    const Built& b = boxes[index];
    const float s = clamp01(rule_of(b, axis).strictness);
    const float d = size_of(b, axis);
    if (rule_of(b, axis).rule != Size::Children || !main_axis(b, axis) || !(d > 0)) return s;
    float given = 0;
    for (const std::size_t c : b.children)
        if (counted(boxes[c])) given += (1 - strictness(boxes, c, axis)) * size_of(boxes[c], axis);
    const float kept = 1 - given / d;
    return std::isnan(kept) ? s : std::min(s, kept);
}

namespace {

// Of one box: itself when foldable and unfolded, else the foldable boxes of its counted children
// while it is a row, in order; no list is made on the way.
void unfolded_in(const Boxes& boxes, std::size_t r, std::vector<std::size_t>& out) {
    const Built& b = boxes[r];
    if (b.spec.fold) {
        if (!boxes[b.children[0]].hidden) out.push_back(r);
    } else if (b.spec.width.rule == Size::Children && !b.spec.vertical) {
        for (const std::size_t c : b.children)
            if (counted(boxes[c])) unfolded_in(boxes, c, out);
    }
}

}  // namespace

void unfolded(const Boxes& boxes, std::span<const std::size_t> list,
              std::vector<std::size_t>& out) {
    for (const std::size_t r : list) unfolded_in(boxes, r, out);
}

float least(const Boxes& boxes, std::size_t index) {
    const Built& b = boxes[index];
    const float padding = 2 * b.spec.padding.x;
    if (b.spec.fold) {
        quillmere_invariant(b.children.size() >= 2, "a foldable box has two forms");
        return padding + least(boxes, b.children[1]);
    }
    switch (b.spec.width.rule) {
        case Size::Fixed:
            return b.spec.width.value * clamp01(b.spec.width.strictness);
        case Size::Content:
            return (padding + content(b, 0)) * clamp01(b.spec.width.strictness);
        default:
            break;
    }
    float most = 0, sum = 0;
    std::size_t n = 0;
    for (const std::size_t c : b.children) {
        if ((boxes[c].spec.flags & DETACHED) || boxes[c].spec.anchor) continue;
        const float w = least(boxes, c);
        most = std::max(most, w);
        sum += w;
        ++n;
    }
    if (b.spec.vertical) return padding + most;
    return padding + sum + b.spec.gap * static_cast<float>(n > 0 ? n - 1 : 0);
}

void solve_group(Ui& ui, std::span<const std::size_t> group) {
    if (group.empty()) return;
    Scratch scratch;
    for (const std::size_t i : group) {
        const Built& b = ui.boxes[i];
        if (!b.children.empty() || b.spec.anchor) scratch.placing.push_back(i);
        if (b.run == 0) continue;
        const std::optional<Ui::LaidRun> run = ui.laid_run(b.run);
        if (!run || run->count == 0 || run->first != i || i + run->count > ui.boxes.size()) continue;
        // A scrolling box reads its scroll, which its records do not hold.
        bool keepable = ui.keep_layout;
        for (std::size_t k = 0; k < run->count && keepable; ++k)
            keepable = !(ui.boxes[i + k].spec.flags & SCROLL);
        if (!keepable) {
            *run->valid = false;
            continue;
        }
        Plan plan;
        plan.first = i;
        plan.count = run->count;
        plan.laid = run->boxes;
        plan.valid = run->valid;
        plan.trusted = run->taken && *run->valid && run->boxes->size() == run->count;
        if (!plan.trusted) run->boxes->assign(run->count, Ui::RunBoxLaid{});
        // Left so until the layout below has filled it in.
        *run->valid = false;
        scratch.plans.push_back(plan);
    }
    if (!scratch.plans.empty()) {
        scratch.plan_of.assign(ui.boxes.size(), 0);
        for (std::size_t n = 0; n < scratch.plans.size(); ++n)
            std::fill_n(scratch.plan_of.begin() + static_cast<std::ptrdiff_t>(scratch.plans[n].first),
                        scratch.plans[n].count, static_cast<std::uint32_t>(n + 1));
    }
    solve_axis(ui, group, 0, scratch);
    solve_axis(ui, group, 1, scratch);
    for (const Plan& plan : scratch.plans) {
        *plan.valid = true;
        if (plan.rects) ++ui.laid_taken;
    }
}

}  // namespace ui::layout

namespace ui {

namespace {

float after_or_before(float near, float far, float size, float measured, float extent, float room) {
    if (far + size <= extent - 4) return std::max(far, 4.0f);
    if (near - size >= 4) return std::min(near - size, room) + size - std::min(measured, size);
    return std::min(room, std::max(far, 4.0f)) + size - std::min(measured, size);
}

float start_or_end(float near, float far, float size, float measured, float extent, float room) {
    if (near + size <= extent - 4) return std::max(near, 4.0f);
    if (far - size >= 4) return std::min(far - size, room) + size - std::min(measured, size);
    return std::min(room, std::max(near, 4.0f)) + size - std::min(measured, size);
}

}  // namespace

float Anchor::place(std::uint32_t kind, const Rect& r, int axis, float wanted, float measured,
                    float extent) {
    const float size = std::min(wanted, std::max(extent - 8, 0.0f));
    const float room = std::max(extent - 4 - size, 4.0f);
    const float near = axis == 0 ? r.x0 : r.y0;
    const float far = axis == 0 ? r.x1 : r.y1;
    const bool x = axis == 0;
    switch (kind) {
        case Below:
        case Point:
            return x ? start_or_end(near, far, size, measured, extent, room)
                     : after_or_before(near, far, size, measured, extent, room);
        case Side:
            return x ? after_or_before(near, far, size, measured, extent, room)
                     : start_or_end(near, far, size, measured, extent, room);
        case Over:
            return start_or_end(near, far, size, measured, extent, room);
        case BelowCentre:
            return x ? std::min(room, std::max((r.x0 + r.x1 - size) * 0.5f, 4.0f))
                     : after_or_before(near, far, size, measured, extent, room);
        case Modal:
        case Floating:
            return x ? std::max((extent - size) * 0.5f, 4.0f)
                     : std::min(room, std::max(extent * 0.125f, 4.0f));
        case Corner:
            return x ? std::min(room, std::max(r.x1 - size - 4, 4.0f))
                     : std::min(room, std::max(r.y0 + 4, 4.0f));
        default:
            return x ? std::max((extent - size) * 0.5f, 4.0f)
                     : std::min(room, std::max(extent * 0.125f, 4.0f));
    }
}

Transform Placed::motion(const Placed& placed, float progress, bool animate) {
    const Rect& a = placed.anchor;
    const Rect& r = placed.rect;
    quillmere_invariant(r.x0 <= r.x1 && r.y0 <= r.y1, "a placed popup's rectangle is not inverted");
    float x = 0, y = 0, s0 = 1, d0 = 0;
    switch (placed.kind) {
        case Anchor::Below:
        case Anchor::Point:
            x = a.x0, y = a.y1, s0 = 0.94f, d0 = 0.2f;
            break;
        case Anchor::Side:
            x = a.x1, y = a.y0, s0 = 0.94f, d0 = 0.2f;
            break;
        case Anchor::Over:
            x = a.x0, y = a.y0, s0 = 1.0f, d0 = 0.2f;
            break;
        case Anchor::BelowCentre:
            x = (a.x0 + a.x1) * 0.5f, y = a.y1, s0 = 0.94f, d0 = 0.2f;
            break;
        case Anchor::Corner:
            x = r.x1, y = (r.y0 + r.y1) * 0.5f, s0 = 0.95f, d0 = 0.0f;
            break;
        default:  // Modal, Floating
            x = (r.x0 + r.x1) * 0.5f, y = r.y0, s0 = 0.95f, d0 = 0.2f;
            break;
    }
    if (!animate) s0 = 1, d0 = 0;
    Transform t;
    t.origin_x = std::clamp(x, r.x0, r.x1);
    t.origin_y = std::clamp(y, r.y0, r.y1);
    t.scale = s0 + (1 - s0) * progress;
    t.offset = d0 * (1 - progress);
    if ((r.y0 + r.y1) * 0.5f < t.origin_y) t.offset = -t.offset;
    t.opacity = progress;
    return t;
}

void Ui::scroll_to(Id scroller, Id target) {
    scroll_requests.emplace_back(scroller, target);
}

void Ui::finish() {
    if (boxes.empty()) return;  // no frame begun
    bool anchored = false;
    for (Built& b : boxes) {
        anchored |= b.spec.anchor.has_value();
        b.flowing = !(b.spec.flags & DETACHED) && !b.spec.anchor;
        if (b.spec.fold) {
            quillmere_invariant(b.children.size() >= 2, "a foldable box has two forms");
            boxes[b.children[1]].hidden = true;
        }
    }

    // Each box's group is the anchored box it lies in, or 0; groups hold their boxes in index
    // order, one list for each anchored box (most boxes are in the window's). Without an
    // anchored box, as in most frames, the window's group is every box.
    std::vector<std::size_t> group_of;
    std::vector<std::size_t> window_group;
    std::unordered_map<std::size_t, std::vector<std::size_t>> groups;
    if (anchored) {
        group_of.assign(boxes.size(), 0);
        window_group.reserve(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            group_of[i] = i == 0 ? 0 : boxes[i].spec.anchor ? i : group_of[boxes[i].parent];
            (group_of[i] == 0 ? window_group : groups[group_of[i]]).push_back(i);
        }
    } else if (every_index_.size() < boxes.size()) {
        // Kept from frame to frame: counting thousands of indices out again each frame, into
        // a list first zeroed, was most of what grouping cost.
        const std::size_t known = every_index_.size();
        every_index_.resize(boxes.size());
        std::iota(every_index_.begin() + static_cast<std::ptrdiff_t>(known), every_index_.end(),
                  known);
    }

    layout::solve_group(*this,
                        anchored ? std::span<const std::size_t>(window_group)
                                 : std::span<const std::size_t>(every_index_).first(boxes.size()));
    for (std::size_t a = 1; a < boxes.size() && !groups.empty(); ++a) {
        if (!boxes[a].spec.anchor) continue;
        const Anchor anchor = *boxes[a].spec.anchor;
        Rect r{};
        if (anchor.kind == Anchor::Point) {
            r = Rect{anchor.x, anchor.y, anchor.x, anchor.y};
        } else if (anchor.kind != Anchor::Modal && anchor.kind != Anchor::Floating) {
            std::optional<std::size_t> found;
            for (std::size_t j = 1; j < boxes.size() && !found; ++j)
                if (boxes[j].id == anchor.id && group_of[j] < a) found = j;
            if (found) {
                r = boxes[*found].rect;
            } else if (const auto laid = laid_out(anchor.id)) {
                r = *laid;
            }
            const Built& b = boxes[a];
            switch (anchor.kind) {
                case Anchor::Below:
                case Anchor::BelowCentre:
                    r.y0 -= 4, r.y1 += 4;
                    break;
                case Anchor::Side:
                    if (found && group_of[*found] != 0) {
                        r.x0 = boxes[group_of[*found]].rect.x0;
                        r.x1 = boxes[group_of[*found]].rect.x1;
                    }
                    r.y0 -= b.spec.padding.y, r.y1 += b.spec.padding.y;
                    break;
                case Anchor::Over:
                    r.x0 -= b.spec.padding.x, r.x1 += b.spec.padding.x;
                    r.y0 -= b.spec.padding.y, r.y1 += b.spec.padding.y;
                    break;
                default:
                    break;
            }
        }
        Built& b = boxes[a];
        b.anchor_rect = r;
        if (b.spec.width.rule == Size::Fixed &&
            (anchor.kind == Anchor::Below || anchor.kind == Anchor::Over))
            b.spec.width.value = std::max(b.spec.width.value, r.x1 - r.x0);
        if (anchor.kind == Anchor::Over)
            for (const std::size_t i : groups[a])
                if (boxes[i].spec.flags & OVERLAY)
                    boxes[i].spec.height = Size::fixed((r.y1 - r.y0) - 2 * b.spec.padding.y);
        layout::solve_group(*this, groups[a]);
    }

    for (const Built& b : boxes) {
        State& s = b.kept ? *b.kept : state(b.id);
        s.laid = b.rect;
        s.hover_fade = b.spec.fill_target.has_value() || b.spec.border_target.has_value();
        if (b.spec.flags & SCROLL) {
            s.content_height = b.content_height;
            const float most = std::max(b.content_height - (b.rect.y1 - b.rect.y0), 0.0f);
            s.scroll = std::clamp(s.scroll, 0.0f, most);
            s.scroll_target = std::clamp(s.scroll_target, 0.0f, most);
        }
    }

    for (const auto& [scroller, target] : scroll_requests) {
        const auto from = states.find(scroller);
        const auto to = states.find(target);
        if (from == states.end() || to == states.end() || !from->second.laid || !to->second.laid)
            continue;
        State& s = from->second;
        const Rect& box = *s.laid;
        const float most = std::max(s.content_height - (box.y1 - box.y0), 0.0f);
        s.scroll_target = std::min(std::max(to->second.laid->y0 + s.scroll - box.y0, 0.0f), most);
        if (s.scroll != s.scroll_target) animating = true;
    }
    scroll_requests.clear();

    // Most frames use every state they have: no walk over the table then.
    if (states_used_ != states.size())
        std::erase_if(states, [this](const auto& entry) {
            return entry.first != Id{0} && entry.second.last_used != frame;
        });
    texts.trim(frame);
    // A run neither built nor taken again in this frame has no records to take in the next.
    if (!kept_runs_.empty())
        std::erase_if(kept_runs_, [this](const auto& entry) { return entry.second.frame != frame; });

    // Who was hovered, held or focused may have vanished with its box.
    const auto gone = [this](const std::optional<Id>& id) { return id && !states.contains(*id); };
    if (gone(hovered)) hovered.reset();
    if (gone(held)) held.reset();
    if (gone(focused)) focused.reset();
    if (gone(saved_focus)) saved_focus.reset();

    popup::after_layout(*this);
    // The stops the next frame's keys walk, gathered when a key first needs them.
    stops.clear();
    stops_due_ = true;
}

}  // namespace ui
