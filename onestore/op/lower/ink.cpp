// Ink drawings both pages hold: moved, strokes erased, strokes drawn after the stored ones.

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/lower.hpp"

namespace onestore::op::lower {
// Matches strokes by id, not by index: an id found only in `after` becomes an addition, and one
// found only in `stored` a removal. A size or group difference is refused first. A move is emitted
// as an outline position edit of its own, ahead of the single stroke operation.
std::expected<void, OpError> Lowering::strokes(const page::ink::Ink& stored,
                                               const page::ink::Ink& after) {
    const auto& was = stored.layout;
    const auto& now = after.layout;
    if (!same(was.max_width, now.max_width) || was.width_set_by_user != now.width_set_by_user ||
        !same(was.max_height, now.max_height) || !same(was.reserved_width, now.reserved_width) ||
        !(stored.groups == after.groups)) {
        return refuse("Ink size and groups stay as stored");
    }
    if (!same(was.x, now.x) || !same(was.y, now.y)) {
        if (!now.x || !now.y) return refuse("An ink position needs both coordinates");
        const outline::OutlineEdit edit{outline::OutlineEdit::Position{*now.x, *now.y}};
        if (auto done = emit(PageOp{PageOp::Outline{after.id, edit}}); !done) return done;
        // A pure move ends here, since the walk below would find nothing to add or remove.
        if (stored.strokes == after.strokes) return {};
    }
    PageOp::Strokes op{after.id, {}, {}};
    std::set<ExGuid> kept;
    for (const auto& stroke : after.strokes) {
        const auto match = std::ranges::find_if(
            stored.strokes, [&](const page::ink::InkStroke& s) { return s.id == stroke.id; });
        if (match == stored.strokes.end()) {
            op.add.push_back(stroke);
        } else if (!(*match == stroke)) {
            return refuse("A stored stroke keeps its path and pen");
        } else {
            kept.insert(stroke.id);
        }
    }
    // The kept strokes in stored order, then the new ones in after order: nothing else.
    std::vector<ExGuid> order;
    for (const auto& stroke : stored.strokes) {
        if (kept.contains(stroke.id)) {
            order.push_back(stroke.id);
        } else {
            op.remove.push_back(stroke.id);
        }
    }
    for (const auto& stroke : op.add) order.push_back(stroke.id);
    // One operation can only drop stored strokes and append new ones, so the order it would give
    // must match the wanted one. With A B C stored, A C D passes by removing B and adding D, while
    // C A D and A D C both yield A C D and are refused. An id listed twice is refused too, as a
    // kept stroke enters `order` once.
    if (!std::ranges::equal(order, after.strokes, {}, {},
                            [](const page::ink::InkStroke& s) { return s.id; })) {
        return refuse("Stored strokes keep their order; new ones follow");
    }
    if (op.add.empty() && op.remove.empty()) return {};
    return emit(PageOp{std::move(op)});
}

}  // namespace onestore::op::lower
