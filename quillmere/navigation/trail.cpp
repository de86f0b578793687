/*
 * Keeps a pane's history as two stacks around a current visit, each with its next target at the
 * end, and a separate list of recent places with the newest first. Recording pushes the old visit
 * back and clears the way forward; stepping carries visits from one stack to the other.
 */
#include "quillmere/navigation/trail.hpp"

#include <algorithm>
#include <utility>

namespace quillmere::navigation {

bool Visit::same_place(const Visit& other) const {
    if (notebook != other.notebook) return false;
    if (page_guid && other.page_guid) return *page_guid == *other.page_guid;
    return section == other.section && page == other.page;
}

void Trail::record(Visit visit) {
    if (current && current->same_place(visit)) {
        // The newer visit's section, page and binned flag take over, and both lists stay as they
        // were.
        current = std::move(visit);
        return;
    }
    if (current) {
        if (back.size() >= BACK_LIMIT) back.erase(back.begin());
        back.push_back(std::move(*current));
    }
    current = std::move(visit);
    forward.clear();
}

std::optional<Visit> Trail::step(bool ahead, const std::function<bool(const Visit&)>& resolves) {
    const auto gone = [&](const Visit& visit) { return !resolves(visit); };
    // Pruning comes before the empty test, so a step that returns none may still have shortened
    // both lists.
    std::erase_if(back, gone);
    std::erase_if(forward, gone);
    std::vector<Visit>& from = ahead ? forward : back;
    std::vector<Visit>& to = ahead ? back : forward;
    if (from.empty()) return std::nullopt;
    Visit target = std::move(from.back());
    from.pop_back();
    // After forget has cleared current there is nothing to hand over.
    if (current) to.push_back(std::move(*current));
    current = target;
    return target;
}

std::pair<bool, bool> Trail::possible(const std::function<bool(const Visit&)>& resolves) const {
    const auto any = [&](const std::vector<Visit>& list) {
        return std::any_of(list.rbegin(), list.rend(), resolves);
    };
    return {any(back), any(forward)};
}

void Trail::forget(std::string_view notebook) {
    const auto of = [&](const Visit& visit) { return visit.notebook == notebook; };
    std::erase_if(back, of);
    std::erase_if(forward, of);
    if (current && of(*current)) current.reset();
}

void remember(std::vector<Place>& recent, const Place& place) {
    // Taking out the equal place first means revisiting the third of 8 moves it to the front and
    // drops none.
    std::erase(recent, place);
    recent.insert(recent.begin(), place);
    if (recent.size() > RECENT) recent.resize(RECENT);
}

}  // namespace quillmere::navigation
