// What the user has read and the pages made ready ahead: the State's side of the read state
// (unread/) and the prefetcher (prefetch/).

#include <algorithm>

#include "quillmere/jobs.hpp"
#include "quillmere/library/background.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"

namespace quillmere {

namespace {

// The notebook's sections in sidebar order: folder by folder, breadth first, each folder's tabs
// in order; nothing of the recycle bin.
std::vector<std::string> sidebar_sections(const library::Library& library) {
    std::vector<std::string> out;
    for (const auto* folder : library.folders()) {
        if (in_recycle_bin(folder->path)) continue;
        for (const library::Tab& tab : library.tabs(folder->path)) {
            if (!in_recycle_bin(tab.path)) out.push_back(tab.path);
        }
    }
    return out;
}

// What a detection job found: per section identity, its change records.
using Found = std::vector<std::pair<unread::Identity, std::vector<unread::Change>>>;

}  // namespace

void State::start_reading(std::string account) {
    account_name = std::move(account);
    if (!cache_dir.empty()) reads = unread::Reads::load(cache_dir);
    const platform::Proxy waker = proxy;
    prefetch = std::make_unique<prefetch::Prefetch>(
        text_engine, [waker] { (void)waker.send(UserEvent{UserEvent::Redraw{}}); });
    library::on_background([waker] { (void)waker.send(UserEvent{UserEvent::Background{}}); });
}

unread::Names State::names() const {
    return unread::Names{user_name, account_name};
}

bool State::me(const std::optional<std::string>& author) const {
    return unread::me(author, names());
}

std::unordered_set<onestore::revisions::ExGuid, onestore::revisions::ExGuidHash>
State::unread_pages() const {
    const Session* session = workspace.session();
    if (session == nullptr || !session->library) return {};
    const auto identity = session->library->section_identity(session->current().path);
    if (!identity) return {};
    const auto* unread = reads.pages(session->library->address(), *identity);
    if (unread == nullptr) return {};
    return {unread->begin(), unread->end()};
}

bool State::page_unread() const {
    if (!reads.current) return false;
    const auto* unread = reads.pages(reads.current->notebook, reads.current->section);
    return unread != nullptr && unread->contains(reads.current->page);
}

std::vector<std::string> State::unread_sections(const library::Library& library) const {
    std::vector<std::string> out;
    for (std::string& path : sidebar_sections(library)) {
        const auto identity = library.section_identity(path);
        if (!identity) continue;
        const auto* unread = reads.pages(library.address(), *identity);
        if (unread != nullptr && !unread->empty()) out.push_back(std::move(path));
    }
    return out;
}

std::set<std::string> State::unread_keys() const {
    std::set<std::string> out;
    for (const auto& library : libraries) {
        for (const std::string& path : unread_sections(*library)) {
            out.insert(library::Library::key(library->address(), path));
        }
    }
    return out;
}

void State::next_unread() {
    const Session* session = workspace.session();
    if (session == nullptr || !session->library) return;
    const library::Library& library = *session->library;
    const std::string shown = session->current().path;
    std::set<ExGuid> here;
    if (const auto identity = library.section_identity(shown)) {
        if (const auto* unread = reads.pages(library.address(), *identity)) here = *unread;
    }
    std::vector<ExGuid> listed;
    for (const auto& entry : session->pages) listed.push_back(entry.space);
    std::vector<unread::Walked> walked;
    for (std::string& path : sidebar_sections(library)) {
        const auto identity = library.section_identity(path);
        walked.push_back(unread::Walked{
            std::move(path), identity ? reads.pages(library.address(), *identity) : nullptr});
    }
    const auto next =
        unread::next_unread(shown, listed, workspace.focused().shown, here, walked);
    if (!next) return;
    if (next->path == shown) {
        queue(ShowPage{next->page});
        return;
    }
    recent_pages[library::Library::key(library.address(), next->path)] = next->page;
    queue(OpenSection{next->path, session->library, next->page});
}

void State::mark_notebook_read(const library::Library& library) {
    const auto kept = reads.notebooks.find(library.address());
    if (kept == reads.notebooks.end()) return;
    const unread::Time now = reads.clock();
    for (auto& [key, section] : kept->second.sections) {
        section.unread.clear();
        section.read = std::max(section.read, now);
    }
    if (reads.current && reads.current->notebook == library.address()) {
        reads.current->kept_unread = false;
    }
    reads.save();
}

void State::toggle_unread_shown(const std::string& notebook) {
    unread::Kept& kept = reads.notebooks[notebook];
    kept.hidden = !kept.hidden;
    reads.save();
}

void State::sections_changed(std::shared_ptr<library::Library> library,
                             std::vector<std::string> paths) {
    if (!library || library->session() == nullptr) return;
    Reply<Found> reply(proxy, [address = library->address()](State& s, Found found)
                                  -> std::expected<void, Error> {
        for (const auto& [identity, changes] : found) s.reads.arrived(address, identity, changes);
        return {};
    });
    spawn([library = std::move(library), paths = std::move(paths), names = names(),
           reply = std::move(reply)]() mutable {
        Found found;
        const notebook::session::Notebook* notebook = library->session();
        for (const std::string& path : paths) {
            if (in_recycle_bin(path)) continue;
            const auto identity = library->section_identity(path);
            if (!identity) continue;
            auto located = notebook->section_path(path);
            if (!located) continue;
            auto bytes = notebook->storage().read((*located)->path);
            if (!bytes) continue;
            found.emplace_back(*identity, unread::changes(*bytes, names));
        }
        std::move(reply).answer(std::move(found));
    });
}

void State::changed_elsewhere(const Pane& pane, std::vector<ExGuid> pages) {
    if (!pane.session || !pane.session->library || !pane.session->replica) return;
    const auto identity = pane.session->library->section_identity(pane.session->current().path);
    if (!identity) return;
    Reply<std::vector<unread::Change>> reply(
        proxy, [address = pane.session->library->address(), section = *identity](
                   State& s, std::vector<unread::Change> changes) -> std::expected<void, Error> {
            s.reads.arrived(address, section, changes);
            return {};
        });
    spawn([replica = pane.session->replica, pages = std::move(pages), names = names(),
           reply = std::move(reply)]() mutable {
        std::vector<unread::Change> changes;
        if (auto image = replica->snapshot()) {
            changes = unread::changes(*image, names, std::set<ExGuid>(pages.begin(), pages.end()));
        }
        std::move(reply).answer(std::move(changes));
    });
}

void State::follow_reading() {
    std::vector<const void*> open;
    for (const auto& library : libraries) open.push_back(library.get());
    if (open != reads.seeded) {
        bool made = false;
        for (const auto& library : libraries) {
            for (const auto* folder : library->folders()) {
                for (const auto& section : folder->sections) {
                    const auto identity = library->section_identity(section.path);
                    if (!identity) continue;
                    auto& kept = reads.notebooks[library->address()];
                    if (!kept.sections.contains(unread::hex(*identity))) {
                        (void)reads.section_mut(library->address(), *identity);
                        made = true;
                    }
                }
            }
        }
        if (made) reads.save();
        reads.seeded = std::move(open);
    }

    std::optional<unread::Current> now;
    const Pane& pane = workspace.focused();
    if (pane.session && pane.session->library && pane.shown && pane.shows_page()) {
        const std::string& path = pane.session->current().path;
        if (!in_recycle_bin(path)) {
            if (const auto identity = pane.session->library->section_identity(path)) {
                now = unread::Current{pane.session->library->address(), *identity, *pane.shown};
            }
        }
    }
    const auto same = [](const unread::Current& a, const unread::Current& b) {
        return a.notebook == b.notebook && a.section == b.section && a.page == b.page;
    };
    if (reads.current && now && same(*reads.current, *now)) return;
    if (reads.current) {
        const unread::Current left = *reads.current;
        reads.current.reset();
        if (!left.kept_unread) reads.mark_read(left.notebook, left.section, left.page);
    }
    const bool shown = now.has_value();
    reads.current = std::move(now);
    // A page newly shown: its neighbours are made ready.
    if (shown) prefetch_around();
}

void State::background_changed() {
    for (const auto& library : libraries) {
        if (!library->background()) continue;
        std::vector<std::string> changed = library->background()->changed();
        if (!changed.empty()) sections_changed(library, std::move(changed));
    }
}

void State::prefetch_page(ExGuid page) {
    const Pane& pane = workspace.focused();
    if (!prefetch || !pane.session || !pane.session->replica) return;
    if (pane.shown && *pane.shown == page) return;
    const std::string key = pane.session->key();
    if (!prefetch->ask({key, page})) return;
    prefetch->send(prefetch::Job{prefetch::Job::Page{{key, page}, pane.session->reader(page)}});
}

void State::prefetch_section(std::size_t tab) {
    const Pane& pane = workspace.focused();
    if (!prefetch || !pane.session || !pane.session->library) return;
    const Session& session = *pane.session;
    if (tab == session.tab || tab >= session.tabs.size()) return;
    const std::string& path = session.tabs[tab].path;
    const std::string key = library::Library::key(session.library->address(), path);
    for (const Pane& other : workspace.panes()) {
        if (other.session && other.session->key() == key) return;
    }
    if (!prefetch->ask({key, std::nullopt})) return;
    std::optional<ExGuid> page;
    if (const auto found = recent_pages.find(key); found != recent_pages.end()) {
        page = found->second;
    }
    const platform::Proxy waker = proxy;
    prefetch->send(prefetch::Job{prefetch::Job::Section{
        path, page, session.library,
        [waker] { (void)waker.send(UserEvent{UserEvent::Background{}}); }}});
}

void State::prefetch_around() {
    const Pane& pane = workspace.focused();
    if (!pane.session) return;
    const Session& session = *pane.session;
    std::vector<ExGuid> pages;
    if (pane.shown) {
        const auto at = std::ranges::find(session.pages, *pane.shown,
                                          &onestore::section::PageEntry::space);
        if (at != session.pages.end()) {
            if (at + 1 != session.pages.end()) pages.push_back((at + 1)->space);
            if (at != session.pages.begin()) pages.push_back((at - 1)->space);
        }
    }
    for (const ExGuid& page : pages) prefetch_page(page);
    if (session.tab + 1 < session.tabs.size()) prefetch_section(session.tab + 1);
    if (session.tab > 0) prefetch_section(session.tab - 1);
}

}  // namespace quillmere
