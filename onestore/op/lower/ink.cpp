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
    if (!std::ranges::equal(order, after.strokes, {}, {},
                            [](const page::ink::InkStroke& s) { return s.id; })) {
        return refuse("Stored strokes keep their order; new ones follow");
    }
    if (op.add.empty() && op.remove.empty()) return {};
    return emit(PageOp{std::move(op)});
}

std::expected<void, OpError> Lowering::changed_ink(const View& before_view,
                                                   const View& after_view) {
    // Copies: emitting changes the working page, and the pages may hold the drawings anywhere.
    std::vector<std::pair<page::ink::Ink, page::ink::Ink>> changed;
    std::map<ExGuid, const page::ink::Ink*> stored;
    for (const auto& object : before_view.page_model->objects) {
        if (const auto* ink = std::get_if<page::ink::Ink>(&object.value))
            stored.emplace(ink->id, ink);
    }
    for (const auto& object : after_view.page_model->objects) {
        const auto* ink = std::get_if<page::ink::Ink>(&object.value);
        if (ink == nullptr) continue;
        const auto found = stored.find(ink->id);
        if (found != stored.end() && !(*found->second == *ink)) {
            changed.emplace_back(*found->second, *ink);
        }
    }
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto* ink = paragraph->content.get_if<page::ink::Ink>();
        const auto found = before_view.paragraphs.find(id);
        if (ink == nullptr || found == before_view.paragraphs.end()) continue;
        const auto* was = found->second->content.get_if<page::ink::Ink>();
        if (was != nullptr && !(*was == *ink)) changed.emplace_back(*was, *ink);
    }
    for (const auto& [was, now] : changed) {
        if (auto done = strokes(was, now); !done) return done;
    }
    return {};
}

}  // namespace onestore::op::lower
