#include "quillmere/drag.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

bool follow_press(std::optional<menus::Dragged>& dragged, menus::Dragged::Kind kind,
                  const std::optional<menus::Dragged>& held, std::array<float, 2> pointer) {
    const bool ours = dragged && dragged->kind == kind;
    if (held) {
        // Another kind's drag is carried: this press changes nothing. One let go that is only
        // easing into its place gives way to the new press.
        if (!dragged || dragged->dropped) {
            dragged = held;
            dragged->kind = kind;
            dragged->started = false;
            dragged->cancelled = false;
            dragged->dropped = false;
        } else if (ours && !dragged->started &&
                   std::hypot(pointer[0] - dragged->press[0], pointer[1] - dragged->press[1]) >
                       CLICK_TRAVEL) {
            dragged->started = true;
        }
        return ours && dragged->started;
    }
    // A drag let go already is ended by its owner once its item has settled.
    if (!ours || dragged->dropped) return false;
    const bool moved = dragged->started;
    dragged.reset();
    return moved;
}

std::size_t drop_index(std::span<const float> tops, std::size_t own, float centre) {
    constexpr float HALF_ROW = 14.5f;
    std::size_t index = 0;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (i != own && tops[i] + HALF_ROW < centre) ++index;
    }
    return index;
}

std::optional<DropPlace> drop_place(std::span<const onestore::section::PageEntry> pages,
                                    const onestore::revisions::ExGuid& page, std::size_t index) {
    const auto own = std::ranges::find(pages, page, &onestore::section::PageEntry::space);
    if (own == pages.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(own - pages.begin());
    if (index == at) return std::nullopt;
    std::vector<const onestore::section::PageEntry*> others;
    for (const auto& entry : pages) {
        if (entry.space != page) others.push_back(&entry);
    }
    index = std::min(index, others.size());
    DropPlace place;
    if (index < others.size()) place.anchor = others[index]->space;
    place.level = index == 0 ? 1 : std::min(std::max(own->level, 1u), others[index - 1]->level + 1);
    return place;
}

}  // namespace quillmere
