// Back, Forward and the recent places: each pane's trail of the pages shown in it, matched
// against what is open now, and the places the settings keep.

#include <algorithm>
#include <utility>

#include "quillmere/travel.hpp"
#include "quillmere/navigation/trail.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"

namespace quillmere {

namespace {

using onestore::revisions::ExGuid;

// The path of the section whose file identity is `identity`: the notebook folder first, then the
// folders below it breadth first.
std::optional<std::string> section_with(const notebook::discover::Folder& root,
                                        const onestore::revisions::Guid& identity) {
    std::vector<const notebook::discover::Folder*> folders{&root};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const auto& section : folders[i]->sections) {
            if (section.identity == identity) return section.path;
        }
        for (const auto& child : folders[i]->folders) folders.push_back(&child);
    }
    return std::nullopt;
}

}  // namespace

namespace navigation {

std::optional<Resolved> resolve(std::span<const std::shared_ptr<library::Library>> libraries,
                                const std::optional<Shown>& shown, const Visit& visit) {
    const auto library = std::ranges::find(libraries, visit.notebook, &library::Library::address);
    if (library == libraries.end()) return std::nullopt;
    std::string path;
    if ((*library)->lone()) {
        const auto tabs = (*library)->tabs("");
        if (tabs.empty()) return std::nullopt;
        path = tabs.front().path;
    } else if (const auto* open = (*library)->session()) {
        auto found = section_with(open->root(), visit.section);
        // No search index yet: the page-GUID fallback has nothing to look in.
        if (!found) return std::nullopt;
        path = std::move(*found);
    } else {
        return std::nullopt;
    }
    if (in_recycle_bin(path) != visit.binned) return std::nullopt;
    if (shown && shown->key == library::Library::key(visit.notebook, path) &&
        std::ranges::find(shown->pages, visit.page, &onestore::section::PageEntry::space) ==
            shown->pages.end()) {
        return std::nullopt;
    }
    return Resolved{std::move(path), *library, visit.page};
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
    std::optional<navigation::Shown> shown;
    if (const Session* session = workspace.session()) {
        shown = navigation::Shown{session->key(), session->pages};
    }
    return navigation::resolve(libraries, shown, visit);
}

std::pair<bool, bool> State::can_travel() const {
    const Pane& pane = workspace.focused();
    return pane.trail.possible([this](const navigation::Visit& visit) {
        return find(visit).has_value();
    });
}

void State::travel(bool forward) {
    Pane& pane = workspace.focused();
    navigation::Trail trail = std::exchange(pane.trail, {});
    const auto target = trail.step(
        forward, [this](const navigation::Visit& visit) { return find(visit).has_value(); });
    pane.trail = std::move(trail);
    if (!target) return;
    if (auto place = find(*target)) {
        go(std::move(place->library), std::move(place->section), place->page);
    }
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
