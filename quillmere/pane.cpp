// The focused pane's section and page, read-only: the start notebook opened on a job, sections
// opened and pages laid out on jobs, the results taken at the start of a frame and shown; what the
// shown section tells of changes made elsewhere is heard between frames and read again on jobs.

#include <algorithm>
#include <cstdio>
#include <future>
#include <limits>
#include <span>

#include "canvas/gpu/paper.hpp"
#include "notebook/task/task.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/profile.hpp"
#include "quillmere/state.hpp"
#include "ui/widgets/scrollbar.hpp"

namespace quillmere {

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

// The theme's colours as the page's paper.
canvas::gpu::Paper paper_of(const ui::theme::Theme& theme) {
    return canvas::gpu::Paper{{theme.paper[0], theme.paper[1], theme.paper[2], 1},
                              {theme.ink[0], theme.ink[1], theme.ink[2], 1}};
}

// `model`, the page `page` of its section, laid out alone under the shared engine's lock.
std::variant<Laid, std::string> lay_out(onestore::page::Page model,
                                        onestore::revisions::ExGuid page,
                                        const fonts::PendingEngine& fonts, ui::Instant requested) {
    Laid laid;
    laid.title = model.title;
    laid.right_to_left = model.rtl;
    laid.page = page;
    {
        std::shared_ptr<fonts::SharedEngine> shared;
        try {
            shared = fonts.get();
        } catch (const std::future_error&) {
            // The job that makes the engine never started; nothing can lay the page out.
        }
        if (!shared) {
            say("Cannot lay out the page " + laid.title + ": the fonts were never set up");
            return std::string("The page cannot be shown");
        }
        std::lock_guard hold(shared->lock);
        const ui::Instant locked = ui::Clock::now();
        auto scene = canvas::gpu::page::PageScene::create(std::move(model), shared->engine);
        lap("switch layout", locked);
        if (!scene) {
            say("Cannot lay out the page " + laid.title + ": " + scene.error().message());
            return std::string("The page cannot be shown");
        }
        laid.scene = std::move(*scene);
    }
    laid.requested = requested;
    laid.finished = ui::Clock::now();
    return laid;
}

// Everything of a section's load that runs on its job: the notebook made when none is given, the
// section opened, its session read and the page laid out alone.
std::variant<Laid, std::string, LockedSection> open_and_lay_out(
    std::shared_ptr<library::Library>& library, const std::string& address,
    const std::filesystem::path& cache, std::optional<std::string>& section,
    std::optional<onestore::revisions::ExGuid> wanted, const fonts::PendingEngine& fonts,
    const platform::Proxy& proxy, ui::Instant requested) {
    if (!library) {
        library = std::make_shared<library::Library>(library::Library::notebook(address, cache));
        if (const std::string* failure = library->failure()) {
            say("Cannot open the notebook at " + address + ": " + *failure);
            std::string sentence = *failure;
            library.reset();
            return sentence;
        }
    }
    if (!section) section = library->first_section();
    if (!section) return std::string("The notebook has no sections");
    // A protected section is not read until it is unlocked; asked here, as the keys' lock is
    // shared with jobs.
    if (library->locked(*section)) return LockedSection{*section};

    // The section's sync thread and owner thread call this when they have told something: the
    // window hears it between frames.
    const auto wake = [proxy] { (void)proxy.send(UserEvent{UserEvent::Background{}}); };
    auto opened = notebook::task::complete(library::Library::open_async(library, *section, wake));
    if (!opened) {
        say("Cannot open the section " + *section + ": " + opened.error().to_string());
        return plain(opened.error(), "section");
    }
    auto read = read_session(std::move(*opened), library, *section, wanted);
    if (!read) {
        say("Cannot read the section " + *section + ": " + read.error().to_string());
        return plain(read.error(), "section");
    }
    // Building the session read the page too.
    lap("switch section open", requested);
    lap("switch read", requested);
    auto laid = lay_out(std::move(read->model), read->page, fonts, requested);
    auto* page = std::get_if<Laid>(&laid);
    if (!page) {
        release(std::move(read->session), {}, false);
        return std::move(std::get<std::string>(laid));
    }
    page->session.emplace(std::move(read->session));
    return std::move(*page);
}

// Asks for a frame when a picture decode finishes.
class RedrawWaker final : public canvas::gpu::page::Waker {
  public:
    explicit RedrawWaker(platform::Proxy proxy) : proxy_(std::move(proxy)) {}
    void wake() const override { (void)proxy_.send(UserEvent{UserEvent::Redraw{}}); }

  private:
    platform::Proxy proxy_;
};

// Starts a numbered load of the focused pane on a job; its result waits in `loads` under the new
// ticket, which makes every earlier load of the pane stale. A quiet load (reading the shown
// section again) leaves the page shown up and takes its input meanwhile.
void launch(State& state, std::move_only_function<Loaded(ui::Instant requested)> job,
            bool quiet = false) {
    state.drop_pending();
    const std::uint64_t ticket = ++state.tickets;
    state.pane.ticket = ticket;
    state.pane.rereading = quiet;
    const ui::Instant now = ui::Clock::now();
    if (!quiet) {
        state.pane.opening.reset();
        state.pane.follow_up.reset();
        state.pane.switching = now;
    }
    state.window.request_redraw();
    spawn([job = std::move(job), proxy = state.proxy, loads = state.loads, ticket, now]() mutable {
        Loaded loaded = job(now);
        loaded.ticket = ticket;
        loads->push(std::move(loaded));
        (void)proxy.send(UserEvent{UserEvent::Redraw{}});
    });
}

bool lists(std::span<const onestore::section::PageEntry> pages,
           const onestore::revisions::ExGuid& page) {
    return std::ranges::find(pages, page, &onestore::section::PageEntry::space) != pages.end();
}

// The shown section read again on a job: its page list, and the page to show when the shown one
// must be read again (`reload`) or is gone.
Loaded reread_section(const std::shared_ptr<notebook::Replica>& replica,
                      std::optional<onestore::revisions::ExGuid> shown,
                      const std::vector<onestore::section::PageEntry>& before, bool reload,
                      const fonts::PendingEngine& fonts, ui::Instant requested) {
    Loaded loaded{0, nullptr, {}, true, std::nullopt, true};
    auto listed = replica->pages();
    if (!listed) {
        loaded.outcome = "Cannot read the section's pages again: " + listed.error().to_string();
        return loaded;
    }
    std::optional<onestore::revisions::ExGuid> page;
    if (shown && lists(*listed, *shown)) {
        if (reload) page = shown;
    } else if (shown) {
        page = page_after_removal(before, *shown, *listed);
    } else if (!listed->empty()) {
        // Nothing was shown (the section had no pages): its first page now.
        page = listed->front().space;
    }
    if (!page) {
        loaded.outcome = Listed{std::move(*listed)};
        return loaded;
    }
    auto model = replica->page(*page);
    if (!model) {
        loaded.outcome = "Cannot read the page again: " + model.error().to_string();
        return loaded;
    }
    auto laid = lay_out(std::move(*model), *page, fonts, requested);
    if (auto* ready = std::get_if<Laid>(&laid)) {
        ready->pages = std::move(*listed);
        loaded.outcome = std::move(*ready);
    } else {
        loaded.outcome = "Cannot lay out the page again: " + std::get<std::string>(laid);
    }
    return loaded;
}

}  // namespace

std::optional<onestore::revisions::ExGuid> page_after_removal(
    std::span<const onestore::section::PageEntry> before, const onestore::revisions::ExGuid& gone,
    std::span<const onestore::section::PageEntry> now) {
    if (now.empty()) return std::nullopt;
    const auto at = std::ranges::find(before, gone, &onestore::section::PageEntry::space);
    if (at != before.end()) {
        for (auto next = at + 1; next != before.end(); ++next) {
            if (lists(now, next->space)) return next->space;
        }
        for (auto previous = at; previous != before.begin();) {
            --previous;
            if (lists(now, previous->space)) return previous->space;
        }
    }
    return now.front().space;
}

std::string page_window_title(std::string_view page, std::string_view path) {
    std::string title(page);
    if (path.starts_with("OneNote_RecycleBin/")) title += " (Read-Only - Recycle Bin)";
    const std::size_t slash = path.rfind('/');
    title += " \u00B7 ";
    title += slash == std::string_view::npos ? path : path.substr(slash + 1);
    return title;
}

void Loads::push(Loaded loaded) {
    std::lock_guard hold(lock_);
    waiting_.push_back(std::move(loaded));
}

std::optional<Loaded> Loads::take() {
    std::lock_guard hold(lock_);
    if (waiting_.empty()) return std::nullopt;
    Loaded first = std::move(waiting_.front());
    waiting_.pop_front();
    return first;
}

void State::open_start() {
    const auto* library = std::get_if<Input::Library>(&start.value);
    if (library == nullptr || library->notebooks.empty()) return;
    const std::string address = library->current.value_or(library->notebooks.front());
    open_section(nullptr, address, std::nullopt);
}

void State::open_section(std::shared_ptr<library::Library> library, std::string address,
                         std::optional<std::string> section,
                         std::optional<onestore::revisions::ExGuid> page) {
    // Back to the section shown: a switch under way is dropped; without one nothing changes,
    // where opening it again would wait for the cache the pane itself holds. A page asked for is
    // read through the open session.
    if (library && section && session && session->library == library &&
        session->current().path == *section) {
        if (loading()) stop_loading();
        if (page && page != shown_page &&
            std::ranges::find(session->pages, *page, &onestore::section::PageEntry::space) !=
                session->pages.end()) {
            load(session->reader(*page));
        }
        return;
    }
    // The section this pane is loading: its load goes on, and the page asked for follows it.
    if (library && section && loading() && pane.opening && pane.opening->first == library &&
        pane.opening->second == *section) {
        if (page) {
            if (pane.pending)
                pane.pending->follow_up = page;
            else
                pane.follow_up = page;
        }
        return;
    }
    // The page asked for, else the page last shown in the section, when it still has it; else
    // its first.
    std::optional<onestore::revisions::ExGuid> wanted = page;
    if (section && !wanted) {
        const auto recent = recent_pages.find(library::Library::key(address, *section));
        if (recent != recent_pages.end()) wanted = recent->second;
    }
    auto opening = library && section ? std::optional(std::pair(library, *section)) : std::nullopt;
    launch(*this, [library = std::move(library), address = std::move(address), cache = cache_dir,
                   section = std::move(section), wanted, fonts = text_engine,
                   proxy = proxy](ui::Instant requested) mutable {
        auto outcome =
            open_and_lay_out(library, address, cache, section, wanted, fonts, proxy, requested);
        Loaded loaded{0, std::move(library), {}, false, std::move(section)};
        std::visit([&](auto& value) { loaded.outcome = std::move(value); }, outcome);
        return loaded;
    });
    pane.opening = std::move(opening);
}

void State::load(PageReader reader) {
    launch(*this, [reader = std::move(reader), fonts = text_engine](ui::Instant requested) mutable {
        auto read = reader();
        lap("switch read", requested);
        if (!read) {
            say("Cannot read the page: " + read.error().to_string());
            return Loaded{0, nullptr, plain(read.error(), "page"), true, std::nullopt};
        }
        auto laid = lay_out(std::move(read->model), read->page, fonts, requested);
        Loaded loaded{0, nullptr, {}, true, std::nullopt};
        if (auto* page = std::get_if<Laid>(&laid)) {
            page->pages = std::move(read->pages);
            loaded.outcome = std::move(*page);
        } else {
            loaded.outcome = std::move(std::get<std::string>(laid));
        }
        return loaded;
    });
}

void State::stop_loading() {
    drop_pending();
    pane.follow_up.reset();
    pane.ticket = ++tickets;
    pane.rereading = false;
    pane.switching.reset();
}

void State::leave_page() {
    // The page left keeps its place for a later visit, and is the section's page to come back to.
    if (!session || !shown_page) return;
    places[{session->key(), *shown_page}] = pane.view.offset;
    recent_pages[session->key()] = *shown_page;
}

void State::drop_pending() {
    if (!pane.pending) return;
    if (pane.pending->session) release(std::move(*pane.pending->session), libraries, false);
    pane.pending.reset();
}

void Heard::add(const notebook::session::Event& event) {
    using Event = notebook::session::Event;
    if (const auto* told = std::get_if<Event::Changed>(&event.value)) {
        for (const auto& page : told->pages) {
            if (std::ranges::find(changed, page) == changed.end()) changed.push_back(page);
        }
    } else if (std::holds_alternative<Event::Refused>(event.value)) {
        refused = true;
    }
}

void State::hear_sections() {
    if (!session) return;
    // All that is there, then acted on once: a burst of events starts one read.
    Heard heard;
    while (auto event = session->section.next_event()) heard.add(*event);
    if (auto heeded = hear(heard); !heeded) say(heeded.error().to_string());
}

std::expected<void, Error> State::hear(const Heard& heard) {
    if (!session || heard.empty()) return {};
    // This build sends no edits of its own, so a refusal cannot be the pane's: the page shows
    // what the section holds again.
    const bool shown_named =
        heard.refused ||
        (shown_page && std::ranges::find(heard.changed, *shown_page) != heard.changed.end());
    if (shown_named) return refresh();
    relist();
    return {};
}

void State::relist() {
    if (!session) return;
    // A quiet read would make the load under way stale and leave the pane waiting for it.
    if (loading()) {
        pane.reread = true;
        return;
    }
    launch(
        *this,
        [replica = session->replica, shown = shown_page, before = session->pages,
         fonts = text_engine](ui::Instant requested) {
            return reread_section(replica, shown, before, false, fonts, requested);
        },
        true);
}

std::expected<void, Error> State::refresh() {
    if (!session) return {};
    if (loading()) {
        pane.reread = true;
        return {};
    }
    launch(
        *this,
        [replica = session->replica, shown = shown_page, before = session->pages,
         fonts = text_engine](ui::Instant requested) {
            return reread_section(replica, shown, before, true, fonts, requested);
        },
        true);
    return {};
}

void State::take_listed(std::vector<onestore::section::PageEntry> pages) {
    if (!session) return;
    session->pages = std::move(pages);
    if (shown_page && lists(session->pages, *shown_page)) return;
    // The section has no pages left: it shows so on bare paper, its tabs still there.
    leave_page();
    shown_page.reset();
    pane.page.reset();
    pane.refusal = std::string(library::text(library::Sentence::NoPages));
    const std::string title = page_window_title("", session->current().path);
    if (window.title() != title) window.set_title(title);
    window.request_redraw();
}

bool pictures_or_due(Laid& laid, const canvas::gpu::page::Rect& visible, float zoom,
                     const canvas::gpu::page::WakerHandle& waker, ui::Instant now) {
    // Updated also when due, so the decodes the page needs are under way when it shows.
    const bool ready = laid.scene.update_pictures(nullptr, visible, zoom, {}, waker);
    return ready || now - laid.requested >= PICTURE_WAIT;
}

std::expected<void, Error> State::switch_pending(ui::Instant now) {
    if (!picture_waker) picture_waker = std::make_shared<RedrawWaker>(proxy);
    const float window_scale = pane.view.base / (96.0f / 72.0f);
    // Rasters are wanted at the scale the page is drawn at.
    const float zoom = pane.view.scale * (window_scale > 0 ? render_scale / window_scale : 1.0f);
    if (pane.pending) {
        // Where the page starts, as the view will show it.
        auto at_start = canvas::interaction::PageView::create(
            std::move(pane.pending->scene), pane.view.viewport, window_scale > 0 ? window_scale : 1,
            pane.pending->right_to_left);
        const canvas::gpu::page::Rect visible = at_start.visible();
        pane.pending->scene = std::move(*at_start.scene);
        if (!pictures_or_due(*pane.pending, visible, zoom, picture_waker, now)) {
            // The decodes wake the loop; the 200 ms do not.
            window.request_redraw();
            return {};
        }
        Laid laid = std::move(*pane.pending);
        pane.pending.reset();
        const ui::Instant requested = laid.requested;
        lap("switch pictures", requested);
        if (auto shown = show_page(std::move(laid)); !shown) {
            pane.switching.reset();
            return shown;
        }
        lap("switch shown", requested);
    }
    if (pane.page && pane.page->scene && pane.view.scale > 0) {
        const float scale = pane.view.scale;
        const canvas::gpu::page::Rect visible{
            -pane.view.offset[0] / scale, -pane.view.offset[1] / scale,
            (-pane.view.offset[0] + static_cast<float>(pane.view.viewport[0])) / scale,
            (-pane.view.offset[1] + static_cast<float>(pane.view.viewport[1])) / scale};
        (void)pane.page->scene->update_pictures(nullptr, visible, zoom, {}, picture_waker);
    }
    return {};
}

std::expected<void, Error> State::take_laid() {
    while (auto loaded = loads->take()) {
        if (loaded->ticket != pane.ticket) {
            // Stale: a later load replaced it; the session it opened goes back to its notebook.
            if (auto* page = std::get_if<Laid>(&loaded->outcome); page && page->session) {
                release(std::move(*page->session), libraries, false);
            }
            continue;
        }
        pane.rereading = false;
        // A notebook the load made stays open, whatever became of its section.
        if (loaded->library &&
            std::find(libraries.begin(), libraries.end(), loaded->library) == libraries.end()) {
            libraries.push_back(loaded->library);
        }
        // The page a second request wanted goes with this load's outcome: after its page, or
        // nowhere when there is none.
        std::optional<onestore::revisions::ExGuid> follow_up = std::exchange(pane.follow_up, {});
        if (auto* listed = std::get_if<Listed>(&loaded->outcome)) {
            take_listed(std::move(listed->pages));
            continue;
        }
        if (auto* sentence = std::get_if<std::string>(&loaded->outcome);
            sentence && loaded->reread) {
            // The page shown stays up; the next change heard reads the section again.
            say(*sentence);
            continue;
        }
        if (auto* locked = std::get_if<LockedSection>(&loaded->outcome)) {
            show_locked(std::move(locked->path), loaded->library);
            continue;
        }
        if (auto* sentence = std::get_if<std::string>(&loaded->outcome)) {
            // What was asked for is what the pane shows now: its sentence on bare paper. A page of
            // the pane's own section keeps the section open; another section's failure lets the
            // old one go.
            leave_page();
            if (session && !loaded->in_session)
                release(std::move(*std::exchange(session, std::nullopt)), libraries, false);
            shown_page.reset();
            pane.switching.reset();
            pane.page.reset();
            pane.locked.reset();
            pane.refusal = std::move(*sentence);
            // The section refused keeps its tabs, so that another can be chosen.
            if (!session && loaded->library && loaded->section) {
                refused = RefusedSection{loaded->library, *loaded->section};
            }
            continue;
        }
        // It waits for its pictures in view, at most 200 ms.
        pane.pending = std::move(std::get<Laid>(loaded->outcome));
        pane.pending->follow_up = follow_up;
    }
    if (auto switched = switch_pending(ui::Clock::now()); !switched) {
        // The pane stops waiting; later results stay queued for the next frame.
        say(switched.error().to_string());
        window.request_redraw();
    }
    // A change heard while a load was under way: the section is read again now it has settled.
    if (pane.reread && !loading() && !pane.pending) {
        pane.reread = false;
        if (auto refreshed = refresh(); !refreshed) say(refreshed.error().to_string());
    }
    return {};
}

std::expected<void, Error> State::show_page(Laid page) {
    leave_page();
    const bool opened = page.session.has_value();
    if (page.session) {
        if (session) release(std::move(*std::exchange(session, std::nullopt)), libraries, false);
        session.emplace(std::move(*page.session));
        refused.reset();
        // Read just now: what the section told before is heard below.
        pane.reread = false;
    } else if (!session) {
        // A page of a section the pane no longer shows.
        return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    } else if (page.pages) {
        session->pages = std::move(*page.pages);
    }
    // A page asked for while this one loaded comes next, when the section still has it.
    if (page.follow_up && *page.follow_up != page.page &&
        std::ranges::find(session->pages, *page.follow_up, &onestore::section::PageEntry::space) !=
            session->pages.end()) {
        queue(ShowPage{*page.follow_up});
    }
    auto view = canvas::interaction::PageView::create(std::move(page.scene), pane.view.viewport, 1,
                                                      page.right_to_left);
    // A page whose primitives cannot be made shows why instead, never a broken frame.
    if (auto drawn = view.primitives(paper_of(ui.theme)); !drawn) {
        say("Cannot draw the page " + page.title + ": " + drawn.error().message());
        pane.page.reset();
        pane.locked.reset();
        pane.refusal = "The page cannot be shown";
        pane.switching.reset();
        return {};
    }
    // The page's extent: its content and the room kept below and beside it.
    std::array<float, 2> extent{0, 0};
    for (const auto& bound : view.scene->content_bounds(nullptr)) {
        extent[0] = std::max(extent[0], bound.rect[2]);
        extent[1] = std::max(extent[1], bound.rect[3]);
    }
    pane.view.extent = {extent[0] + canvas::interaction::CONTENT_TAIL,
                        extent[1] + canvas::interaction::CONTENT_TAIL};
    pane.view.offset = {0, 0};
    shown_page = page.page;
    if (session) {
        // A place recorded earlier comes back, kept within the page's extent now.
        if (const auto place = places.find({session->key(), page.page}); place != places.end()) {
            pane.view.offset = {0, 0};
            scroll_page(place->second);
        }
        const std::string title = page_window_title(page.title, session->current().path);
        if (window.title() != title) window.set_title(title);
    }
    pane.page = std::move(view);
    pane.refusal.reset();
    pane.locked.reset();
    pane.switching.reset();
    window.request_redraw();
    // What the section told while it opened (its first pass took in changes made elsewhere, say)
    // was not heard: its wake-up came before the pane showed it.
    if (opened) hear_sections();
    return {};
}

bool State::load_holds(ui::Instant now) const {
    return pane.switching && now - *pane.switching >= paint::PLACEHOLDER_DELAY;
}

void State::scroll_page(std::array<float, 2> delta) {
    const std::array<float, 4> range = pane.view.scroll();
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const float position =
            std::clamp(-(pane.view.offset[axis] + delta[axis]), range[axis], range[axis + 2]);
        pane.view.offset[axis] = -position;
    }
    moved = true;
}

void State::pane_content(ui::Id page) {
    if (pane.locked) {
        locked_page();
        return;
    }
    if (pane.refusal) show_refusal(*pane.refusal);
    // From 80 ms of a pending load the old page takes no input and shows no scroll bars.
    const ui::Instant now = ui::Clock::now();
    const std::vector<ui::Event> events = ui.signal(page).events;
    if (load_holds(now) || !pane.page) return;

    const std::array<float, 4> range = pane.view.scroll();
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const bool vertical = axis == 1;
        if (range[axis + 2] <= range[axis]) continue;
        const auto chosen = ui::widgets::scrollbar(
            ui, static_cast<std::uint64_t>(axis), vertical, -pane.view.offset[axis],
            {range[axis], range[axis + 2]}, static_cast<float>(pane.view.viewport[axis]), false,
            ui.theme.muted);
        if (chosen) {
            pane.view.offset[axis] = -*chosen;
            moved = true;
        }
    }
    for (const ui::Event& event : events) {
        if (const auto* wheel = std::get_if<ui::Event::Wheel>(&event.kind)) {
            // The wheel's points become the view's pixels; the page moves with the fingers.
            const float scale = pane.view.base / (96.0f / 72.0f);
            scroll_page({wheel->dx * scale, wheel->dy * scale});
        }
    }
}

void State::show_refusal(std::string_view sentence) {
    ui::BoxSpec text;
    text.width = ui::Size::share(1);
    text.height = ui::Size::share(1);
    text.text = std::string(sentence);
    text.text_colour = ui.theme.muted;
    text.overflow = ui::Wrap;
    text.centred = true;
    (void)ui.leaf("refusal", std::move(text));
}

void State::draw_page(paint::PanePaint& record) const {
    if (!pane.page) return;
    auto drawn = pane.page->primitives(paper_of(ui.theme));
    if (!drawn) return;
    // The view is kept in window pixels; a frame drawn at another scale (a screenshot) scales it.
    const float window_scale = pane.view.base / (96.0f / 72.0f);
    const float factor = window_scale > 0 ? render_scale / window_scale : 1.0f;
    record.primitives = std::move(*drawn);
    record.scale = pane.view.scale * factor;
    record.offset = {pane.view.offset[0] * factor, pane.view.offset[1] * factor};
}

}  // namespace quillmere
