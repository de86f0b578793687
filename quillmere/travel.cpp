// Back, Forward and the recent places: each pane's trail of the pages shown in it, matched
// against what is open now, and the places the settings keep.

#include <algorithm>
#include <utility>

#include "quillmere/navigation/trail.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"
#include "quillmere/travel.hpp"

namespace quillmere {

namespace {

using onestore::revisions::ExGuid;

// The path of the section whose file identity is `identity`: the notebook folder first, then the
// folders below it breadth first.
const std::string* section_with(const notebook::discover::Folder& root,
                                const onestore::revisions::Guid& identity) {
    std::vector<const notebook::discover::Folder*> folders{&root};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const auto& section : folders[i]->sections) {
            if (section.identity == identity) return &section.path;
        }
        for (const auto& child : folders[i]->folders) folders.push_back(&child);
    }
    return nullptr;
}

// Whether `key` is the place key of `address` and `section`, without making it.
bool is_key(std::string_view key, std::string_view address, std::string_view section) {
    return key.size() == address.size() + 1 + section.size() && key.starts_with(address) &&
           key[address.size()] == '\n' && key.ends_with(section);
}

// The section the focused pane shows, made once for every visit a travel tests.
std::optional<navigation::Shown> shown_in(const Workspace& workspace) {
    const Session* session = workspace.session();
    if (session == nullptr) return std::nullopt;
    return navigation::Shown{session->key(), session->pages};
}

}  // namespace

namespace navigation {

std::optional<Resolved> resolve(std::span<const std::shared_ptr<library::Library>> libraries,
                                const std::optional<Shown>& shown, const Visit& visit) {
    // Runs for every visit of a trail in each frame's command status: nothing is copied until
    // the visit resolves.
    const auto library = std::ranges::find(libraries, visit.notebook, &library::Library::address);
    if (library == libraries.end()) return std::nullopt;
    const std::string* path = nullptr;
    if ((*library)->lone()) {
        path = &(*library)->address();
    } else if (const auto* open = (*library)->session()) {
        path = section_with(open->root(), visit.section);
        // No search index yet: the page-GUID fallback has nothing to look in.
        if (path == nullptr) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (in_recycle_bin(*path) != visit.binned) return std::nullopt;
    if (shown && is_key(shown->key, visit.notebook, *path) &&
        std::ranges::find(shown->pages, visit.page, &onestore::section::PageEntry::space) ==
            shown->pages.end()) {
        return std::nullopt;
    }
    return Resolved{*path, *library, visit.page};
}

}  // namespace navigation

void State::visited(Pane& pane, std::optional<onestore::revisions::Guid> page_guid) {
    if (!pane.session || !pane.shown) return;
    const Session& session = *pane.session;
    const std::string& path = session.current().path;
    const navigation::Place place{session.library->address(), path, *pane.shown};
    // A section whose identity is unknown leaves the trail as it was.
    if (session.identity) {
        pane.trail.record(navigation::Visit{place.notebook, *session.identity, *pane.shown,
                                            page_guid, in_recycle_bin(path)});
    }
    const bool first = !settings.recent.empty() && settings.recent.front() == place;
    navigation::remember(settings.recent, place);
    if (!first) save_settings();
}

std::optional<navigation::Resolved> State::find(const navigation::Visit& visit) const {
    return navigation::resolve(libraries, shown_in(workspace), visit);
}

std::pair<bool, bool> State::can_travel() const {
    const auto shown = shown_in(workspace);
    return workspace.focused().trail.possible([&](const navigation::Visit& visit) {
        return navigation::resolve(libraries, shown, visit).has_value();
    });
}

void State::travel(bool forward) {
    Pane& pane = workspace.focused();
    navigation::Trail trail = std::exchange(pane.trail, {});
    const auto shown = shown_in(workspace);
    const auto target = trail.step(forward, [&](const navigation::Visit& visit) {
        return navigation::resolve(libraries, shown, visit).has_value();
    });
    pane.trail = std::move(trail);
    if (!target) return;
    if (auto place = find(*target)) {
        go(std::move(place->library), std::move(place->section), place->page);
    }
}

void State::swipe_gesture(navigation::SwipePhase phase, std::array<float, 2> pixels,
                          ui::Instant now) {
    const float scale = window.scale_factor();
    if (!(scale > 0)) return;
    const Pane& pane = workspace.focused();
    // Only over the page, and only when the page itself does not scroll sideways.
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    const bool over_page = laid && pointer[0] >= laid->x0 && pointer[0] < laid->x1 &&
                           pointer[1] >= laid->y0 && pointer[1] < laid->y1;
    const auto range = pane.view.scroll();
    const bool sideways = range[2] > range[0];
    const auto forward =
        swipe.follow(phase, {pixels[0] / scale, pixels[1] / scale}, over_page && !sideways, now);
    if (!forward) return;
    travel(*forward);
    window.request_redraw();
}

void State::go(std::shared_ptr<library::Library> library, std::string section, ExGuid page) {
    const Pane& pane = workspace.focused();
    if (pane.session && pane.session->library &&
        pane.session->library->address() == library->address() &&
        pane.session->current().path == section) {
        queue(ShowPage{page});
        return;
    }
    recent_pages[library::Library::key(library->address(), section)] = page;
    queue(OpenSection{std::move(section), std::move(library), page});
}

}  // namespace quillmere
