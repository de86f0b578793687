// Each pane's section and page, read-only: the start notebook opened on a job, sections opened and
// pages laid out on jobs, the results taken at the start of a frame and shown in the pane that
// waits for them; what a shown section tells of changes made elsewhere is heard between frames and
// read again on jobs.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <limits>
#include <span>

#include "base/invariant/invariant.hpp"
#include "canvas/gpu/paper.hpp"
#include "notebook/task/task.hpp"
#include "quillmere/pane/view.hpp"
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
    laid.identity = model.identity;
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
        // Never a blank pane: a page no editor can be made of is shown as stored.
        auto made = prefetch::scene_of(std::move(model), shared->engine);
        if (!made) {
            say("Cannot lay out the page " + laid.title + ": " + made.error().message());
            return std::string("The page cannot be shown");
        }
        if (made->read_only) {
            say("Showing the page " + laid.title + " read-only: " + made->read_only->message());
        }
        laid.scene = std::move(made->scene);
        laid.editor = std::move(made->editor);
        lap("switch layout", locked);
    }
    laid.requested = requested;
    laid.finished = ui::Clock::now();
    return laid;
}

// A load's outcome from what `lay_out` gave.
Loaded loaded_from(std::variant<Laid, std::string> laid) {
    Loaded loaded;
    if (auto* page = std::get_if<Laid>(&laid)) {
        loaded.outcome = std::move(*page);
    } else {
        loaded.outcome = std::move(std::get<std::string>(laid));
    }
    return loaded;
}

// A temporary page of one outline holding `paragraphs`, `width` points wide, in the form a stored
// page has, so that it is shown and edited as every page is.
[[nodiscard]] std::expected<onestore::page::Page, std::string> text_page(
    const std::vector<std::string>& paragraphs, float width, const fonts::PendingEngine& fonts) {
    std::vector<onestore::page::text::Paragraph> texts;
    for (const std::string& line : paragraphs)
        texts.push_back(onestore::page::text::Paragraph::create(line, {}));
    if (texts.empty()) texts.push_back(onestore::page::text::Paragraph::create("", {}));
    auto document = canvas::document::TextDocument::create(std::move(texts));
    if (!document) return std::unexpected("The text cannot be shown: " + std::string(document.error().message()));
    std::shared_ptr<fonts::SharedEngine> shared;
    try {
        shared = fonts.get();
    } catch (const std::future_error&) {
    }
    if (!shared) return std::unexpected(std::string("The page cannot be shown"));
    std::lock_guard hold(shared->lock);
    auto editor = canvas::editor::CanvasEditor::create(shared->engine, std::move(*document), width);
    if (!editor) return std::unexpected("The text cannot be shown: " + editor.error().message());
    auto page = editor->page();
    if (!page) return std::unexpected("The text cannot be shown: " + page.error().message());
    return std::move(*page);
}

// The gap between the text page and the reference page beside it, in points.
constexpr float REFERENCE_GAP = 24.0f;

// The reference page beside a text file is laid out on a job of its own, read-only; it joins the
// window once ready, with its left edge the gap right of the text page's width.
void start_reference(State& state, onestore::page::Page page, float width) {
    using Scene = std::expected<canvas::gpu::page::PageScene, std::string>;
    auto answer = state.reply<std::shared_ptr<Scene>>(
        [width](State& s, std::shared_ptr<Scene> scene) -> std::expected<void, Error> {
            if (!*scene) {
                say("The reference page cannot be shown: " + scene->error());
                return {};
            }
            const Pane& pane = s.workspace.focused();
            s.reference = State::Reference{
                canvas::interaction::PageView::create(std::move(**scene), pane.view.viewport,
                                                      pane.view.scale_factor, false),
                width + REFERENCE_GAP};
            s.window.request_redraw();
            return {};
        });
    const bool started = state.start_job(
        [page = std::move(page), fonts = state.text_engine, answer = std::move(answer)]() mutable {
            auto scene = std::make_shared<Scene>(std::unexpected(std::string("no fonts")));
            std::shared_ptr<fonts::SharedEngine> shared;
            try {
                shared = fonts.get();
            } catch (const std::future_error&) {
            }
            if (shared) {
                std::lock_guard hold(shared->lock);
                auto made = canvas::gpu::page::PageScene::create(std::move(page), shared->engine);
                if (made) {
                    *scene = std::move(*made);
                } else {
                    *scene = std::unexpected(made.error().message());
                }
            }
            std::move(answer).answer(std::move(scene));
        });
    if (!started) say("The reference page cannot be shown: no job could start");
}

// The reference view where the focused pane's view puts the page beside the text: its pictures
// are asked for in the area actually in view.
void follow(canvas::interaction::PageView& beside, const canvas::interaction::PageView& main,
            float left) {
    beside.viewport = main.viewport;
    beside.scale_factor = main.scale_factor;
    beside.pixels_per_point = main.pixels_per_point;
    beside.offset = {main.offset[0] + left * main.pixels_per_point, main.offset[1]};
}

// `primitive` moved `dx` points to the right.
void shift(draw::render::Primitive& primitive, float dx) {
    using P = draw::render::Primitive;
    const auto point = [dx](draw::render::Point& at) { at.x += dx; };
    const auto bounds = [dx](draw::render::Bounds& b) {
        b.x0 += dx;
        b.x1 += dx;
    };
    std::visit(
        [&](auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, P::Text>) {
                point(kind.origin);
                if (kind.clip) bounds(*kind.clip);
            } else if constexpr (std::is_same_v<K, P::Icon> || std::is_same_v<K, P::Path>) {
                point(kind.position);
            } else if constexpr (std::is_same_v<K, P::Line> || std::is_same_v<K, P::Taper> ||
                                 std::is_same_v<K, P::Highlight>) {
                point(kind.from);
                point(kind.to);
            } else {
                bounds(kind.rect);
            }
        },
        primitive.value);
}

// Whether a failed load found a notebook of no sections at all (not one whose sections were all
// refused, whose sentence names them).
bool empty_notebook(const Loaded& loaded) {
    return loaded.library && !loaded.section && !loaded.library->lone() &&
           loaded.library->session() != nullptr && loaded.library->refused().empty();
}

// The empty-notebook notice's words: a section on its way in first. A folder rename and a
// notebook still arriving from a remote store come first once this program has them.
std::string_view no_sections_title(std::span<const std::pair<std::string, std::string>> moving,
                                   const library::Library& library) {
    const bool arriving = std::ranges::any_of(
        moving, [&](const auto& entry) { return entry.first == library.address(); });
    return arriving ? "Moving the section\u2026" : "No sections in this notebook";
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
        // What lay in the bin beyond its days goes once each time the notebook opens.
        library::Library::purge_recycle_bin(library);
    }
    if (!section) section = library->first_section();
    if (!section) {
        const std::vector<library::Refused> refused = library->refused();
        for (const library::Refused& one : refused) {
            say("Cannot show the section " + one.path + ": " + one.detail);
        }
        return library::no_sections(refused);
    }
    // A protected section is not read until it is unlocked; asked here, as the keys' lock is
    // shared with jobs.
    if (library->locked(*section)) return LockedSection{*section};

    // The section's sync thread and owner thread call this when they have told something: the
    // window hears it between frames.
    const auto wake = [proxy] { (void)proxy.send(UserEvent{UserEvent::Background{}}); };
    auto opened = notebook::task::complete(library::Library::open_async(library, *section, wake));
    if (!opened) {
        say("Cannot open the section " + *section + ": " + opened.error().to_string());
        // A section file named alone, on the command line or in the tabs: the file itself.
        if (library->lone() && io_kind(opened.error()) == IoKind::NotFound) {
            return library::missing_file(library->address());
        }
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
    // The start's own load: its phases from the process's start, beside the surface's and fonts'.
    static std::atomic<bool> started{false};
    const bool first = !started.exchange(true);
    if (first) lap("start open", process_start());
    auto laid = lay_out(std::move(read->model), read->page, fonts, requested);
    if (first) lap("start layout", process_start());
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

bool lists(std::span<const onestore::section::PageEntry> pages,
           const onestore::revisions::ExGuid& page) {
    return std::ranges::find(pages, page, &onestore::section::PageEntry::space) != pages.end();
}

// A page read through a session and laid out alone, on its job, with the page list read with it.
Loaded read_and_lay_out(PageReader& reader, const fonts::PendingEngine& fonts,
                        ui::Instant requested,
                        const std::shared_ptr<prefetch::Cache>& kept = nullptr,
                        const std::string& key = {}) {
    auto read = reader();
    lap("switch read", requested);
    if (!read) {
        say("Cannot read the page: " + read.error().to_string());
        return Loaded{{}, nullptr, plain(read.error(), "page"), true, std::nullopt};
    }
    std::variant<Laid, std::string> laid;
    // A scene made ahead from this very page is shown as it is.
    const ui::Instant taking = ui::Clock::now();
    if (auto prepared = kept ? prefetch::Prefetch::take(kept, key, read->page, read->model)
                             : std::nullopt) {
        Laid ready;
        ready.title = read->model.title;
        ready.right_to_left = read->model.rtl;
        ready.page = read->page;
        ready.identity = read->model.identity;
        ready.scene = std::move(prepared->scene);
        ready.editor = std::move(prepared->editor);
        // The layout was made ahead: this phase is only its taking.
        lap("switch layout", taking);
        ready.requested = requested;
        ready.finished = ui::Clock::now();
        ++prefetch::HITS;
        laid = std::move(ready);
    } else {
        laid = lay_out(std::move(read->model), read->page, fonts, requested);
    }
    Loaded loaded{{}, nullptr, {}, true, std::nullopt};
    if (auto* page = std::get_if<Laid>(&laid)) {
        page->pages = std::move(read->pages);
        page->version = read->version;
        loaded.outcome = std::move(*page);
    } else {
        loaded.outcome = std::move(std::get<std::string>(laid));
    }
    return loaded;
}

// The shown section read again on a job: its page list, and the page to show when the shown one
// must be read again (`reload`) or is gone.
Loaded reread_section(const std::shared_ptr<notebook::Replica>& replica,
                      std::optional<onestore::revisions::ExGuid> shown,
                      const std::vector<onestore::section::PageEntry>& before, bool reload,
                      const fonts::PendingEngine& fonts, ui::Instant requested) {
    Loaded loaded{{}, nullptr, {}, true, std::nullopt, true};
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
    auto model = replica->marked_page(*page);
    if (!model) {
        loaded.outcome = "Cannot read the page again: " + model.error().to_string();
        return loaded;
    }
    auto laid = lay_out(std::move(model->page), *page, fonts, requested);
    if (auto* ready = std::get_if<Laid>(&laid)) {
        ready->pages = std::move(*listed);
        ready->mark = model->mark;
        ready->generation = model->generation;
        loaded.outcome = std::move(*ready);
    } else {
        loaded.outcome = "Cannot lay out the page again: " + std::get<std::string>(laid);
    }
    return loaded;
}

}  // namespace

Loaded read_laid(PageReader& reader, const fonts::PendingEngine& fonts, ui::Instant requested) {
    return read_and_lay_out(reader, fonts, requested);
}

Pane Pane::at(ui::Id id, float window_scale, canvas::interaction::Viewport viewport) {
    Pane pane;
    pane.id = id;
    pane.view = canvas::interaction::PageView::create(std::nullopt, viewport, window_scale, false);
    return pane;
}

Workspace::Workspace(Pane first) {
    panes_.push_back(std::move(first));
}

Pane& Workspace::at(std::size_t index) {
    quillmere_invariant(index < panes_.size(), "a pane is one of the workspace's");
    return panes_[index];
}

const Pane& Workspace::at(std::size_t index) const {
    quillmere_invariant(index < panes_.size(), "a pane is one of the workspace's");
    return panes_[index];
}

std::size_t Workspace::index_of(const Pane& pane) const {
    const auto index = static_cast<std::size_t>(&pane - panes_.data());
    quillmere_invariant(index < panes_.size(), "a pane is one of the workspace's");
    return index;
}

std::size_t Workspace::add(Pane pane) {
    panes_.push_back(std::move(pane));
    return panes_.size() - 1;
}

void Workspace::focus(std::size_t index) {
    quillmere_invariant(index < panes_.size(), "only a pane of the workspace takes the focus");
    focused_ = index;
}

std::shared_ptr<Session> Workspace::find(std::string_view key, const Pane& besides) const {
    for (const Pane& pane : panes_) {
        if (&pane != &besides && pane.session && pane.session->key() == key) return pane.session;
    }
    return nullptr;
}

std::optional<Session> Workspace::show(Pane& pane, std::shared_ptr<Session> session) {
    if (pane.session == session) return std::nullopt;
    std::optional<Session> left = let_go(pane);
    pane.session = std::move(session);
    return left;
}

std::optional<Session> Workspace::let_go(Pane& pane) {
    std::shared_ptr<Session> left = std::exchange(pane.session, nullptr);
    if (!left) return std::nullopt;
    // Two panes showing one section share its session: it stays while either shows it.
    if (std::ranges::any_of(panes_, [&](const Pane& other) { return other.session == left; })) {
        return std::nullopt;
    }
    return std::move(*left);
}

std::vector<Session> Workspace::take_sessions() {
    std::vector<Session> shown;
    for (Pane& pane : panes_) {
        if (auto left = let_go(pane)) shown.push_back(std::move(*left));
    }
    return shown;
}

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

namespace {

constexpr std::string_view RECYCLED_MARK = " (Read-Only - Recycle Bin)";

std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string page_window_title(std::string_view page, std::string_view path) {
    std::string title(page.empty() ? UNTITLED_PAGE : page);
    if (path.starts_with("OneNote_RecycleBin/")) title += RECYCLED_MARK;
    title += " \u00B7 ";
    title += file_name(path);
    return title;
}

std::string section_window_title(std::string_view path) {
    std::string title(file_name(path));
    if (path.starts_with("OneNote_RecycleBin/")) title += RECYCLED_MARK;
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

bool State::launch(Pane& pane, std::move_only_function<Loaded(ui::Instant requested)> job,
                   bool quiet) {
    drop_pending(pane);
    ++loads_started;
    pane.load = Handle::fresh();
    pane.rereading = quiet;
    const ui::Instant now = ui::Clock::now();
    if (!quiet) {
        pane.opening.reset();
        pane.switching = now;
    }
    window.request_redraw();
    return start_job([job = std::move(job), proxy = proxy, loads = loads,
                      load = pane.load.watch(), now]() mutable {
        Loaded loaded = job(now);
        loaded.load = std::move(load);
        loads->push(std::move(loaded));
        (void)proxy.send(UserEvent{UserEvent::Redraw{}});
    });
}

void State::open_start() {
    // A temporary page is laid out on a job as a stored one is; `start` keeps the bytes its
    // pictures are read from.
    if (const auto* alone = std::get_if<Input::Page>(&start.value)) {
        launch(workspace.focused(),
               [model = alone->page, fonts = text_engine](ui::Instant requested) mutable {
                   return loaded_from(lay_out(std::move(model), {}, fonts, requested));
               });
        return;
    }
    if (const auto* text = std::get_if<Input::Text>(&start.value)) {
        launch(workspace.focused(), [paragraphs = text->paragraphs, width = text->width,
                                     fonts = text_engine](ui::Instant requested) {
            auto model = text_page(paragraphs, width, fonts);
            if (!model) return loaded_from(std::move(model.error()));
            return loaded_from(lay_out(std::move(*model), {}, fonts, requested));
        });
        if (text->reference) start_reference(*this, *text->reference, text->width);
        return;
    }
    const auto* library = std::get_if<Input::Library>(&start.value);
    if (library == nullptr) return;
    std::expected<void, Error> opened;
    if (library->lone) {
        // Made without reading the disk: the section's job finds whether the file is there.
        auto alone = std::make_shared<library::Library>(
            library::Library::section(std::filesystem::path(*library->lone), cache_dir));
        std::optional<std::string> section = alone->first_section();
        std::string address = alone->address();
        opened = open_section(workspace.focused(), std::move(alone), std::move(address),
                              std::move(section));
    } else if (!library->notebooks.empty()) {
        const std::string address = library->current.value_or(library->notebooks.front());
        opened = open_section(workspace.focused(), nullptr, address, library->section);
    }
    if (!opened) say(opened.error().to_string());
}

std::expected<void, Error> State::open_section(Pane& pane,
                                               std::shared_ptr<library::Library> library,
                                               std::string address,
                                               std::optional<std::string> section,
                                               std::optional<onestore::revisions::ExGuid> page) {
    save_before_leaving(pane);
    // Back to the section shown: a switch under way is dropped; without one nothing changes,
    // where opening it again would wait for the cache the pane itself holds. A page asked for is
    // read through the open session.
    if (library && section && pane.session && pane.session->library == library &&
        pane.session->current().path == *section) {
        if (pane.loading()) stop_loading(pane);
        if (page && page != pane.shown && lists(pane.session->pages, *page)) {
            load(pane, pane.session->reader(*page));
        }
        return {};
    }
    // The start notebook's first section is only known on its job.
    const std::optional<std::string> key =
        section ? std::optional(library::Library::key(address, *section)) : std::nullopt;
    // A section this pane is loading whose page waits for its pictures: the page asked for
    // follows it.
    if (key && pane.loading() && pane.pending && pane.opening &&
        library::Library::key(pane.opening->first->address(), pane.opening->second) == *key) {
        if (page) pane.pending->follow_up = page;
        return {};
    }
    // The page asked for, else the page last shown in the section, when it still has it; else
    // its first.
    std::optional<onestore::revisions::ExGuid> wanted = page;
    if (key && !wanted) {
        const auto recent = recent_pages.find(*key);
        if (recent != recent_pages.end()) wanted = recent->second;
    }
    if (key) {
        // A section another pane shows: its page is read through that pane's session, which this
        // pane shares once the page is shown.
        if (const std::shared_ptr<Session> shared = workspace.find(*key, pane)) {
            if (shared->pages.empty()) {
                return std::unexpected(
                    Error::plain(std::string(library::text(library::Sentence::NoPages))));
            }
            const onestore::revisions::ExGuid chosen =
                wanted && lists(shared->pages, *wanted) ? *wanted : shared->pages.front().space;
            launch(pane, [reader = shared->reader(chosen), library, path = *section,
                          fonts = text_engine](ui::Instant requested) mutable {
                Loaded loaded = read_and_lay_out(reader, fonts, requested);
                loaded.library = library;
                loaded.section = path;
                // Its failure is the section's: the pane shows why, as for a section opened.
                loaded.in_session = false;
                if (auto* laid = std::get_if<Laid>(&loaded.outcome)) {
                    laid->shelved = Laid::Shelved{std::move(library), std::move(path)};
                }
                return loaded;
            });
            pane.opening = std::pair(std::move(library), *section);
            return {};
        }
        // A load of the section under way, the newest: it becomes this pane's, and the page asked
        // for follows the page it loads. Nothing new starts.
        const auto entry = std::ranges::find(opening.rbegin(), opening.rend(), *key, &Opening::key);
        if (entry != opening.rend() && library) {
            if (page) entry->wanted = page;
            if (pane.load.holds(entry->load.watch()) && pane.loading()) return {};
            // Another pane's (or this pane's, made stale meanwhile): that pane keeps its page and
            // stops waiting, and what it already holds of the load comes here.
            const Handle taken = entry->load;
            drop_pending(pane);
            std::optional<Laid> handed;
            std::optional<ui::Instant> since;
            for (Pane& other : workspace.panes()) {
                if (&other == &pane || !other.load.holds(taken.watch())) continue;
                other.load = Handle{};
                since = std::exchange(other.switching, std::nullopt);
                other.opening.reset();
                other.rereading = false;
                handed = std::exchange(other.pending, std::nullopt);
            }
            pane.load = taken;
            pane.rereading = false;
            pane.switching = since.value_or(ui::Clock::now());
            pane.opening = std::pair(std::move(library), *section);
            pane.pending = std::move(handed);
            window.request_redraw();
            return {};
        }
    }
    auto shows = library && section ? std::optional(std::pair(library, *section)) : std::nullopt;
    launch(pane, [library = std::move(library), address = std::move(address), cache = cache_dir,
                  section = std::move(section), wanted, fonts = text_engine,
                  proxy = proxy](ui::Instant requested) mutable {
        auto outcome =
            open_and_lay_out(library, address, cache, section, wanted, fonts, proxy, requested);
        Loaded loaded{{}, std::move(library), {}, false, std::move(section)};
        std::visit([&](auto& value) { loaded.outcome = std::move(value); }, outcome);
        return loaded;
    });
    pane.opening = std::move(shows);
    if (key) opening.push_back(Opening{*key, pane.load, std::nullopt});
    return {};
}

void State::load(Pane& pane, PageReader reader) {
    std::shared_ptr<prefetch::Cache> kept = prefetch ? prefetch->kept() : nullptr;
    std::string key = pane.session ? pane.session->key() : std::string();
    launch(pane, [reader = std::move(reader), fonts = text_engine, kept = std::move(kept),
                  key = std::move(key)](ui::Instant requested) mutable {
        return read_and_lay_out(reader, fonts, requested, kept, key);
    });
}

void State::stop_loading(Pane& pane) {
    drop_pending(pane);
    // The load goes on, but nothing that was asked for follows it any more.
    for (Opening& entry : opening) {
        if (pane.load.holds(entry.load.watch())) entry.wanted.reset();
    }
    pane.load = Handle{};
    pane.rereading = false;
    pane.switching.reset();
}

void State::leave_page(const Pane& pane) {
    // The page left keeps its place for a later visit, and is the section's page to come back to.
    if (!pane.session || !pane.shown) return;
    places[{pane.session->key(), *pane.shown}] = pane.view.place();
    recent_pages[pane.session->key()] = *pane.shown;
    // The editor left goes with its history: no step may name it any more. Another pane showing
    // the page still holds its own.
    const bool still_shown = std::ranges::any_of(workspace.panes(), [&](const Pane& other) {
        return &other != &pane && other.shown == pane.shown;
    });
    if (!still_shown) timeline.forget(std::span(&*pane.shown, 1));
}

void State::drop_pending(Pane& pane) {
    if (!pane.pending) return;
    if (pane.pending->session) release(std::move(*pane.pending->session));
    pane.pending.reset();
}

void Heard::add(const notebook::session::Event& event) {
    using Event = notebook::session::Event;
    if (const auto* told = std::get_if<Event::Changed>(&event.value)) {
        for (const auto& page : told->pages) {
            if (std::ranges::find(changed, page) == changed.end()) changed.push_back(page);
        }
    } else if (const auto* refusal = std::get_if<Event::Refused>(&event.value)) {
        refused.push_back(*refusal);
    }
}

void State::hear_sections() {
    // The focused pane first; a section two panes show is told once, to the first of them.
    std::vector<const Session*> heard;
    const auto hear_once = [&](Pane& pane) {
        if (!pane.session || std::ranges::find(heard, pane.session.get()) != heard.end()) return;
        heard.push_back(pane.session.get());
        hear_pane(pane);
    };
    hear_once(workspace.focused());
    for (Pane& pane : workspace.panes()) hear_once(pane);
}

void State::hear_pane(Pane& pane) {
    if (!pane.session) return;
    // All that is there, then acted on once: a burst of events starts one read.
    Heard heard;
    while (auto event = pane.session->section.next_event()) heard.add(*event);
    if (!heard.changed.empty()) changed_elsewhere(pane, heard.changed);
    if (auto heeded = hear(pane, heard); !heeded) say(heeded.error().to_string());
}

std::expected<void, Error> State::hear(Pane& pane, const Heard& heard) {
    if (!pane.session || heard.empty()) return {};
    // A refused edit of the page shown gives its text back and shows what is stored; one of a
    // page left keeps the text it was sent with and reloads nothing.
    bool refused_shown = false;
    for (const auto& refusal : heard.refused) {
        const bool names_shown =
            pane.shown && std::ranges::find(refusal.pages, *pane.shown) != refusal.pages.end();
        if (names_shown && !refused_shown) {
            refused_shown = true;
            if (auto kept = save_refused(pane, refusal.refusal.to_string()); !kept) return kept;
        } else if (!names_shown && !refusal.pages.empty()) {
            std::fputs(("Saving failed: " + refusal.refusal.to_string() + "\n").c_str(), stderr);
            refused_elsewhere(refusal.text);
        }
    }
    // Nothing changed: a refusal alone reads nothing again.
    if (refused_shown || heard.changed.empty()) return {};
    const bool shown_changed =
        pane.shown && std::ranges::find(heard.changed, *pane.shown) != heard.changed.end();
    if (shown_changed) return refresh(pane);
    relist(pane);
    return {};
}

void State::relist(Pane& pane) {
    read_again(pane, false);
}

std::expected<void, Error> State::refresh(Pane& pane) {
    read_again(pane, true);
    return {};
}

void State::read_again(Pane& pane, bool reload) {
    if (!pane.session) return;
    // What was typed goes first, so that the page read holds it.
    save_before_leaving(pane);
    pane.handed_at_read = pane.handed;
    // A quiet read would make the load under way stale and leave the pane waiting for it.
    if (pane.loading()) {
        pane.reread = true;
        return;
    }
    launch(
        pane,
        [replica = pane.session->replica, shown = pane.shown, before = pane.session->pages, reload,
         fonts = text_engine](ui::Instant requested) {
            return reread_section(replica, shown, before, reload, fonts, requested);
        },
        true);
}

void State::take_listed(Pane& pane, std::vector<onestore::section::PageEntry> pages) {
    if (!pane.session) return;
    save_before_leaving(pane);
    pane.session->pages = std::move(pages);
    if (pane.shown && lists(pane.session->pages, *pane.shown)) return;
    // The section has no pages left: it shows so on bare paper, its tabs still there.
    leave_page(pane);
    pane.shown.reset();
    pane.view.scene.reset();
    pane.refusal = std::string(library::text(library::Sentence::NoPages));
    title();
    window.request_redraw();
}

bool pictures_or_due(Laid& laid, const canvas::gpu::page::Rect& visible, float zoom,
                     const canvas::gpu::page::WakerHandle& waker, ui::Instant now,
                     std::chrono::milliseconds wait) {
    // Updated also when due, so the decodes the page needs are under way when it shows.
    std::optional<canvas::gpu::page::EditorOf> of;
    if (laid.editor) of.emplace(*laid.editor);
    const bool ready = laid.scene.update_pictures(of ? &*of : nullptr, visible, zoom, {}, waker);
    return ready || now - laid.requested >= wait;
}

std::expected<void, Error> State::switch_pending(Pane& pane, ui::Instant now) {
    if (!picture_waker) picture_waker = std::make_shared<RedrawWaker>(proxy);
    const float window_scale = pane.view.scale_factor;
    // Rasters are wanted at the scale the page is drawn at.
    const float zoom = picture_zoom(pane.view.pixels_per_point, window_scale, screen.render_scale);
    if (pane.pending) {
        // Where the page starts, as the view will show it.
        auto at_start = start_view(*pane.pending, nullptr, pane.view.viewport,
                                   window_scale > 0 ? window_scale : 1);
        const canvas::gpu::page::Rect visible = at_start.visible();
        // Its glyphs are rasterised on a job while its pictures decode.
        const bool glyphs = glyphs_ahead(pane, at_start, now);
        pane.pending->scene = std::move(*at_start.scene);
        if (at_start.editor) pane.pending->editor.emplace(std::move(*at_start.editor));
        if (!pictures_or_due(*pane.pending, visible, zoom, picture_waker, now, picture_wait)) {
            // The decodes wake the loop; the 200 ms do not.
            window.request_redraw();
            return {};
        }
        // The job's answer wakes the loop; the wait's end may not.
        if (!glyphs) {
            window.request_redraw();
            return {};
        }
        // For this frame alone, in which the page arrives.
        if (GlyphsAhead* ahead = pane.pending->glyphs.get(); ahead && ahead->ready) {
            ahead->taken = ahead->ready->size();
            if (screen.drawing()) screen.renderer->take_prepared(std::move(*ahead->ready));
            ahead->ready.reset();
            ahead->done = true;
        }
        Laid laid = std::move(*pane.pending);
        pane.pending.reset();
        const ui::Instant requested = laid.requested;
        lap("switch pictures", requested);
        if (auto shown = show_page(pane, std::move(laid)); !shown) {
            pane.switching.reset();
            return shown;
        }
        lap("switch shown", requested);
    }
    if (pane.view.scene && pane.view.pixels_per_point > 0) (void)update_view_pictures(pane.view, zoom, picture_waker);
    if (reference && workspace.is_focused(pane) && pane.view.pixels_per_point > 0) {
        follow(reference->view, pane.view, reference->left);
        (void)update_view_pictures(reference->view, zoom, picture_waker);
    }
    return {};
}

std::expected<void, Error> State::take_laid() {
    while (auto loaded = loads->take()) {
        // Its entry among the loads under way goes; the page a later request wanted follows it.
        std::optional<onestore::revisions::ExGuid> follow_up;
        if (const auto entry = std::ranges::find_if(
                opening, [&](const Opening& o) { return o.load.holds(loaded->load); });
            entry != opening.end()) {
            follow_up = entry->wanted;
            opening.erase(entry);
        }
        const auto panes = workspace.panes();
        const auto waiting = std::ranges::find_if(
            panes, [&](const Pane& pane) { return pane.load.holds(loaded->load); });
        if (waiting == panes.end()) {
            // Stale: a later load replaced it; the session it opened goes back to its notebook.
            if (auto* page = std::get_if<Laid>(&loaded->outcome); page && page->session) {
                release(std::move(*page->session));
            }
            continue;
        }
        take_loaded(*waiting, std::move(*loaded), follow_up);
        // A refusal or a locked section shown in the focused pane names its section too.
        title();
    }
    const ui::Instant now = ui::Clock::now();
    // The other panes first; the commands a pane's page queues (its follow-up page) are its own,
    // applied at once.
    for (Pane& pane : workspace.panes()) {
        if (workspace.is_focused(pane) || !pane.pending) continue;
        std::optional<Error> failed;
        if (auto switched = switch_pending(pane, now); !switched) {
            failed = std::move(switched.error());
        } else if (auto applied = apply_queued(); !applied) {
            failed = std::move(applied.error());
        }
        title();
        if (failed) {
            say(failed->to_string());
            window.request_redraw();
        }
    }
    Pane& pane = workspace.focused();
    if (auto switched = switch_pending(pane, now); !switched) {
        // The pane stops waiting; later results stay queued for the next frame.
        say(switched.error().to_string());
        window.request_redraw();
    }
    // A change heard while a load was under way: the section is read again now it has settled,
    // in every pane.
    for (Pane& each : workspace.panes())
        if (each.reread && !each.loading() && !each.rereading && !each.pending && !composing(each)) {
            each.reread = false;
            if (auto refreshed = refresh(each); !refreshed) say(refreshed.error().to_string());
        }
    return {};
}

void State::take_loaded(Pane& pane, Loaded loaded,
                        std::optional<onestore::revisions::ExGuid> follow_up) {
    pane.rereading = false;
    // A notebook the load made stays open, whatever became of its section.
    if (loaded.library &&
        std::find(libraries.begin(), libraries.end(), loaded.library) == libraries.end()) {
        libraries.push_back(loaded.library);
    }
    if (auto* listed = std::get_if<Listed>(&loaded.outcome)) {
        take_listed(pane, std::move(listed->pages));
        return;
    }
    if (auto* sentence = std::get_if<std::string>(&loaded.outcome); sentence && loaded.reread) {
        // The page shown stays up; the next change heard reads the section again.
        say(*sentence);
        return;
    }
    if (auto* locked = std::get_if<LockedSection>(&loaded.outcome)) {
        show_locked(pane, std::move(locked->path), loaded.library);
        return;
    }
    if (auto* sentence = std::get_if<std::string>(&loaded.outcome)) {
        // What was asked for is what the pane shows now: its sentence on bare paper. A page of
        // the pane's own section keeps the section open; another section's failure lets the old
        // one go.
        leave_page(pane);
        if (!loaded.in_session) let_go(pane);
        pane.shown.reset();
        pane.switching.reset();
        pane.view.scene.reset();
        pane.locked.reset();
        pane.refusal = std::move(*sentence);
        // The section refused keeps its tabs, so that another can be chosen.
        if (!pane.session && loaded.library && loaded.section) {
            pane.refused = RefusedSection{loaded.library, *loaded.section};
        } else if (!pane.session && empty_notebook(loaded)) {
            // No section at all: the pane holds the notebook itself (no path) and shows its
            // notice.
            pane.refused = RefusedSection{loaded.library, {}};
        }
        return;
    }
    // It waits for its pictures in view, at most 200 ms; the page a second request wanted goes
    // with it.
    pane.pending = std::move(std::get<Laid>(loaded.outcome));
    pane.pending->follow_up = follow_up;
}

void State::let_go(Pane& pane) {
    save_before_leaving(pane);
    if (auto back = workspace.let_go(pane)) release(std::move(*back));
}

void State::save_before_leaving(Pane& pane) {
    // A failure to hand the edits over is told; what is on the clipboard stays.
    if (auto stored = persist(pane); !stored) say(stored.error().to_string());
}

void State::release(Session left) {
    const std::string path = left.current().path;
    // A section whose key is gone is closed, never kept open for reuse.
    const bool locks = leave(*left.library, path) || left.library->locked(path);
    quillmere::release(std::move(left), libraries, locks);
}

bool State::leave(library::Library& library, std::string_view path) {
    if (!settings.passwords.lock_on_leave || !library.protected_(path)) return false;
    library.forget_key(path);
    return true;
}

void State::title() {
    const Pane& pane = workspace.focused();
    // The section shown, also while it shows no page: locked, refused or without pages.
    std::string text;
    if (pane.session && pane.shown) {
        text = page_window_title(pane.title, pane.session->current().path);
    } else if (pane.session) {
        text = section_window_title(pane.session->current().path);
    } else if (pane.locked) {
        text = section_window_title(pane.locked->path);
    } else if (pane.refused && pane.refused->path.empty()) {
        text = pane.refused->library ? pane.refused->library->name() : std::string();
        if (text.empty()) return;
    } else if (pane.refused) {
        text = section_window_title(pane.refused->path);
    } else {
        return;
    }
    if (window.title() != text) window.set_title(text);
}

std::expected<void, Error> State::show_page(Pane& pane, Laid page) {
    save_before_leaving(pane);
    if (follows_read(pane, page)) return resume_page(pane, std::move(page));
    std::shared_ptr<Session> incoming;
    if (page.shelved) {
        // Read through another pane's session, which this pane shares now. Gone (that pane let
        // it go meanwhile), the section is opened again.
        incoming = workspace.find(
            library::Library::key(page.shelved->library->address(), page.shelved->path), pane);
        if (!incoming) {
            pane.switching.reset();
            queue(OpenSection{page.shelved->path, page.shelved->library, page.page},
                  workspace.index_of(pane));
            return {};
        }
    } else if (page.session) {
        incoming = std::make_shared<Session>(std::move(*page.session));
    }
    leave_page(pane);
    const bool opened = incoming != nullptr;
    if (incoming) {
        if (auto back = workspace.show(pane, std::move(incoming))) release(std::move(*back));
        pane.refused.reset();
        // Read just now: what the section told before is heard below.
        pane.reread = false;
    } else if (!pane.session && !temporary) {
        // A page of a section the pane no longer shows.
        return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    } else if (page.pages) {
        pane.session->pages = std::move(*page.pages);
    }
    // A page asked for while this one loaded comes next, when the section still has it.
    if (page.follow_up && *page.follow_up != page.page &&
        lists(pane.session->pages, *page.follow_up)) {
        queue(ShowPage{*page.follow_up}, workspace.index_of(pane));
    }
    // The page's edits are laid out with the pane's own engine, never the loaders' shared one.
    auto view = start_view(page, page_engine ? &*page_engine : nullptr, pane.view.viewport,
                           pane.view.scale_factor);
    // New paragraphs and the page's default style take the font the user chose.
    if (view.editor) view.editor->default_font = settings.default_font;
    // A page whose primitives cannot be made shows why instead, never a broken frame.
    if (auto drawn = view.primitives(paper_of(ui.theme)); !drawn) {
        say("Cannot draw the page " + page.title + ": " + drawn.error().message());
        pane.view.scene.reset();
        pane.locked.reset();
        pane.refusal = "The page cannot be shown";
        pane.switching.reset();
        return {};
    }
    // The page read again keeps what was in view before it zoomed within reach.
    if (pane.shows_page() && pane.shown == page.page) view.zoomed_area = pane.view.zoomed_area;
    // The pane keeps its zoom from page to page; the page starts at its beginning.
    if (view.pixels_per_point != pane.view.pixels_per_point) {
        view.pixels_per_point = pane.view.pixels_per_point;
        const std::array<float, 4> range = view.scroll();
        view.offset = {page.right_to_left ? -range[2] : -range[0], -range[1]};
    }
    // New text keeps the font the user typed in last; the editor left starts again from the
    // default.
    if (pane.view.editor && view.editor) {
        auto& font = pane.view.editor->default_font;
        view.editor->default_font.face = std::exchange(font.face, "Calibri");
        view.editor->default_font.size = std::exchange(font.size, 11.0F);
    }
    // The tool in hand stays from page to page.
    view.tool = pane.view.tool;
    pane.view = std::move(view);
    pane.shown = page.page;
    pane.version = page.version;
    // A page shown afresh: read at the section's state of now, as far as the window can tell.
    pane.generation =
        pane.session && pane.session->replica ? pane.session->replica->generation() : 0;
    pane.read.reset();
    if (pane.view.editor && pane.view.editor->base) pane.read = pane.view.editor->base->page;
    // Edits sent before are not replayed over a later read: it is read again if it lacks them.
    pane.read_mark = pane.folded = pane.session ? pane.session->marks : 0;
    pane.sent.clear();
    pane.title = page.title;
    if (pane.session) {
        visited(pane, page.identity);
        // A place recorded earlier comes back, kept within the page's extent now.
        if (const auto place = places.find({pane.session->key(), page.page});
            place != places.end()) {
            pane.view.restore(place->second);
        }
        title();
    }
    // How a temporary page started, for the question on quitting.
    if (temporary && !pane.session && !temporary_start && pane.view.editor) {
        if (auto started = pane.view.editor->page()) temporary_start = std::move(*started);
    }
    pane.refusal.reset();
    pane.locked.reset();
    pane.switching.reset();
    // The keys go to the page shown, unless the user is typing into a field.
    if (workspace.is_focused(pane) && !in_field(ui.focused)) ui.focused = pane.id;
    window.request_redraw();
    // What the section told while it opened (its first pass took in changes made elsewhere, say)
    // was not heard: its wake-up came before the pane showed it.
    if (opened) hear_pane(pane);
    return {};
}

bool State::load_holds(ui::Instant now) const {
    const Pane& pane = workspace.focused();
    return pane.switching && now - *pane.switching >= paint::PLACEHOLDER_DELAY;
}

void State::scroll_page(std::array<float, 2> delta) {
    (void)workspace.focused().view.wheel(delta);
    moved = true;
}

void State::pane_content(ui::Id page) {
    Pane& pane = workspace.focused();
    if (pane.locked) {
        locked_page();
        return;
    }
    if (pane.refusal && !pane.session && pane.refused && pane.refused->path.empty() &&
        pane.refused->library) {
        (void)notice(ui::Id::child(page, "no sections"),
                     no_sections_title(moving, *pane.refused->library), {});
        return;
    }
    if (pane.refusal) show_refusal(*pane.refusal);
    // From 80 ms of a pending load the old page takes no input and shows no scroll bars.
    const ui::Instant now = ui::Clock::now();
    const ui::Signal signal = ui.signal(page);
    const std::vector<ui::Event>& events = signal.events;
    if (load_holds(now) || !pane.shows_page()) return;
    follow_pointer(pane, now);
    // A click on a collapse mark opens or closes its paragraph in this view.
    if (const auto laid = ui.laid_out(page); signal.clicked && laid && page_engine) {
        const float scale = window.scale_factor();
        const auto clicked = pane.view.click_collapse(
            {(pointer[0] - laid->x0) * scale, (pointer[1] - laid->y0) * scale}, *page_engine);
        moved = moved || (clicked && clicked->moved);
    }

    const std::array<float, 4> range = pane.view.scroll();
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const bool vertical = axis == 1;
        if (range[axis + 2] <= range[axis]) continue;
        const auto chosen = ui::widgets::scrollbar(
            ui, static_cast<std::uint64_t>(axis), vertical, -pane.view.offset[axis],
            {range[axis], range[axis + 2]}, static_cast<float>(pane.view.viewport[axis]), false,
            ui.theme.muted);
        if (chosen) {
            (void)pane.view.scroll_to(static_cast<int>(axis), *chosen);
            moved = true;
        }
    }
    page_input(pane, events);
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

void State::follow_pointer(Pane& pane, ui::Instant now) {
    canvas::interaction::PageView& view = pane.view;
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    const float scale = window.scale_factor();
    view.hovered = laid && pointer[0] >= laid->x0 && pointer[0] < laid->x1 &&
                   pointer[1] >= laid->y0 && pointer[1] < laid->y1;
    if (laid) view.pointer = {(pointer[0] - laid->x0) * scale, (pointer[1] - laid->y0) * scale};
    view.modifiers.shift = (ui.modifiers & ui::SHIFT) != 0;
    view.modifiers.control = view.modifiers.command = (ui.modifiers & ui::CONTROL) != 0;
    view.modifiers.alt = (ui.modifiers & ui::ALT) != 0;
    // The page takes the keys unless a field or another widget holds the focus. Losing it ends
    // a drag under way and disarms the space tool.
    const bool had = view.focused;
    view.focused = focused && (!ui.focused || *ui.focused == pane.id);
    if (had != view.focused) {
        if (!view.focused) {
            view.drag.reset();
            view.space_armed = false;
        }
        respond(view.changed());
    }
    view.caret_alpha = view.blink(now).first;
}

std::optional<ui::Instant> State::caret_blink() const {
    const Pane& pane = workspace.focused();
    if (!pane.shows_page() || load_holds(ui::Clock::now())) return std::nullopt;
    return pane.view.blink(ui::Clock::now()).second;
}

void State::draw_page(paint::PanePaint& record) const {
    const Pane& pane = workspace.focused();
    if (!pane.shows_page()) return;
    auto drawn = pane.view.drawn(page_colours(ui.theme, pane.view.focused));
    if (!drawn) return;
    // The view is kept in window pixels; a frame drawn at another scale (a screenshot) scales it.
    const float window_scale = pane.view.scale_factor;
    const float factor = window_scale > 0 ? screen.render_scale / window_scale : 1.0f;
    record.primitives = std::move(drawn->primitives);
    record.kept = std::move(drawn->kept);
    if (reference && !pane.session) {
        // Beside the text, as it is stored: no caret, selection or chrome of its own.
        auto beside = reference->view.primitives(page_colours(ui.theme, false).paper);
        if (beside) {
            for (auto& primitive : *beside) shift(primitive, reference->left);
            record.primitives.insert(record.primitives.end(), beside->begin(), beside->end());
        }
    }
    record.scale = pane.view.pixels_per_point * factor;
    record.offset = {pane.view.offset[0] * factor, pane.view.offset[1] * factor};
}

// Whether the focused pane's page shows every picture in view decoded at the scale it is drawn
// at; asks for those still missing. A pane without a page has none to wait for.
bool State::pictures_in_view() {
    Pane& pane = workspace.focused();
    if (!pane.view.scene || pane.view.pixels_per_point <= 0) return true;
    const float zoom =
        picture_zoom(pane.view.pixels_per_point, pane.view.scale_factor, screen.render_scale);
    bool ready = update_view_pictures(pane.view, zoom, picture_waker);
    if (reference && !pane.session) {
        follow(reference->view, pane.view, reference->left);
        ready = update_view_pictures(reference->view, zoom, picture_waker) && ready;
    }
    return ready;
}

}  // namespace quillmere
