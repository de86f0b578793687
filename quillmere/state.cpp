#include "quillmere/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/os/system.hpp"
#include "base/result/try.hpp"
#include "draw/render/colour.hpp"
#include "draw/text/locale.hpp"
#include "quillmere/capture.hpp"
#include "quillmere/launch.hpp"
#include "quillmere/platform/chrome.hpp"
#include "quillmere/ribbon/strip.hpp"
#include "quillmere/commands/keymap.hpp"
#include "quillmere/paint.hpp"
#include "quillmere/pane/view.hpp"
#include "quillmere/profile.hpp"
#include "quillmere/platform/access.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/folders.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"
#include "ui/widgets/support.hpp"

namespace quillmere {

namespace {

// The system's double-click time; X11 tells no application its own.
constexpr auto DOUBLE_CLICK = std::chrono::milliseconds(500);

// The buttons the platform numbers after the middle one: X1 and X2.
constexpr std::uint16_t MOUSE_BACK = 3;
constexpr std::uint16_t MOUSE_FORWARD = 4;

bool entered(const ui::Event& event) {
    const auto* key = std::get_if<ui::Event::Key>(&event.kind);
    if (key == nullptr) return false;
    const ui::NamedKey* named = key->key.named();
    return named != nullptr && *named == ui::NamedKey::Enter;
}

// A scale factor as it reads best: "1", "1.5", "2".
std::string format_scale(float scale) {
    std::array<char, 32> text{};
    const int n = std::snprintf(text.data(), text.size(), "%g", static_cast<double>(scale));
    return std::string(text.data(), static_cast<std::size_t>(std::clamp(n, 0, 31)));
}

}  // namespace

std::string title_of(const Input& start) {
    if (const auto* text = std::get_if<Input::Text>(&start.value)) {
        if (text->reference)
            return text->reference->title + " \u00B7 Reference and temporary notes";
        return "Untitled \u00B7 Temporary page";
    }
    if (const auto* page = std::get_if<Input::Page>(&start.value)) {
        return page->page.title + " \u00B7 Temporary page";
    }
    if (const auto* section = std::get_if<Input::Section>(&start.value)) return section->title;
    return "Quillmere";
}

std::expected<State, Error> State::create(platform::EventLoop& loop, platform::Proxy proxy,
                                          Input start, settings::Launch launch,
                                          std::optional<settings::Backend> renderer,
                                          std::vector<std::string> substitute_fonts,
                                          bool interactive) {
    // The toolkit and the page engine share the answers of one search of the system's fonts.
    const auto system = fonts::remembering(draw::text::system_fonts());
    // Without substitutes nothing can refuse the start: the page engine is made on a job while
    // this thread makes the window and starts its surface, and the start notebook is read on
    // another; the toolkit's chain, given last, finds the answers the engine's search left. The
    // first load waits for the engine on its own thread.
    std::optional<fonts::PendingEngine> engine_made;
    if (substitute_fonts.empty()) {
        std::promise<std::shared_ptr<fonts::SharedEngine>> made;
        engine_made = made.get_future().share();
        Reply<fonts::Installed> reply(
            proxy, [](State& s, fonts::Installed installed) -> std::expected<void, Error> {
                s.page_engine.emplace(std::move(installed.engine));
                s.font_families = std::move(installed.families);
                return {};
            });
        // Before the job's line breaking can ask for it while the window starts.
        draw::text::settle_default_locale();
        spawn([made = std::move(made), reply = std::move(reply), system]() mutable {
            fonts::Installed installed = fonts::engines(system);
            lap("start fonts", process_start());
            made.set_value(installed.shared);
            std::move(reply).answer(std::move(installed));
        });
    }
    platform::WindowAttributes attributes;
    attributes.title = title_of(start);
    ASSIGN_OR_RETURN(auto window, loop.create_window(attributes));
    lap("start window", process_start());
    platform::WINDOW = window.id();
    platform::SCALE = window.scale_factor();
    quillmere_invariant(!window.visible(),
                        "the accessibility adapter exists before the window is first shown");
    auto access = platform::access_adapter(window, proxy);
    if (interactive) window.show();

    const float scale = window.scale_factor();
    const ui::Instant began = ui::Clock::now();
    State state(std::move(window), std::move(proxy), ui::Ui(began, DOUBLE_CLICK, system));
    state.began = began;
    state.screen.accessibility_adapter = access::SharedAdapter(platform_adapter(std::move(access)));
    state.start = std::move(start);
    state.settings = std::move(launch.settings);
    state.cache_dir = std::move(launch.cache_dir);
    state.settings_path = std::move(launch.settings_path);
    state.substitute_fonts = std::move(substitute_fonts);
    state.temporary = std::holds_alternative<Input::Text>(state.start.value) ||
                      std::holds_alternative<Input::Page>(state.start.value);
    state.workspace =
        Workspace(Pane::at(ui::Id::child(ui::Id{0}, "page"), scale, state.window.inner_size()));
    if (engine_made) {
        state.text_engine = std::move(*engine_made);
        state.open_start();
    } else {
        // A substitute file that fails ends the start, before any load.
        ASSIGN_OR_RETURN(auto installed, fonts::install(state.ui, state.substitute_fonts, system));
        state.page_engine.emplace(std::move(installed.engine));
        std::promise<std::shared_ptr<fonts::SharedEngine>> made;
        made.set_value(std::move(installed.shared));
        state.text_engine = made.get_future().share();
        state.font_families = std::move(installed.families);
        state.open_start();
    }
    // The user's key bindings are in force from the first key on.
    commands::Keymap::install(commands::Keymap::from_saved(state.settings.keys));
    state.color_scheme = state.settings.color_scheme;
    state.light_pages = state.settings.light_pages;
    state.renderer_choice = state.settings.renderer;
    state.requested_renderer = renderer;
    state.interactive = interactive;
    // Automatic checks only in an ordinary run the user sees.
    state.updates = update::Updates::start(
        interactive && !AUTOMATED.load() && !state.settings.manual_updates, state.proxy,
        update::release_key());
    // The account is asked in every case; the setting wins.
    const std::string account = platform::user_name(platform::system_environment());
    state.user_name = state.settings.user_name.value_or(account);
    state.start_reading(account);

    const settings::Backend choice = renderer.value_or(state.renderer_choice);
    RETURN_IF_ERROR(state.screen.start(state.window, choice));
    lap("start surface", process_start());
    if (state.substitute_fonts.empty()) {
        // Before anything is laid out.
        fonts::give_toolkit(state.ui, {});
        lap("start toolkit fonts", process_start());
    }

    state.ui.window_focused = true;
    state.window.allow_ime(true);
    std::fputs(("Scale factor " + format_scale(scale) + "\n").c_str(), stderr);
    state.follow_color_scheme();
    if (const auto folder = base::os::environment("QUILLMERE_FRAMES")) {
        state.screen.frames = Frames{std::filesystem::path(*folder), began};
    }
    state.tell_fallback(choice);
    state.window.request_redraw();
    return state;
}

void State::input(ui::Event event) {
    if (const auto* moved_to = std::get_if<ui::Event::PointerMoved>(&event.kind)) {
        pointer = {moved_to->x, moved_to->y};
        if (drag_pending) {
            drag_pending = false;
            window.drag();
        }
    } else if (const auto* button = std::get_if<ui::Event::Button>(&event.kind)) {
        // The mouse's back and forward buttons travel.
        if (button->button == MOUSE_BACK || button->button == MOUSE_FORWARD) {
            if (button->pressed) {
                choose_input(Choice::of(button->button == MOUSE_BACK ? commands::Kind::Back
                                                                     : commands::Kind::Forward));
            }
            return;
        }
        if (!button->pressed) {
            drag_pending = false;
        } else if (const auto under = ui.box_at(ui::Point{pointer[0], pointer[1]})) {
            // The title strip's own room moves the window, or zooms it on a double press.
            if (button->button == 0 && *under == strip_bar()) {
                const StripPress press =
                    strip_press(last_strip_press, ui::Clock::now(), ui.clicks.interval);
                last_strip_press = press.last;
                drag_pending = press.drag;
                if (press.zoom) platform::zoom(window);
                return;
            }
            // A press on a secondary pane focuses it before the toolkit sees the press.
            for (const Pane& other : workspace.panes()) {
                if (!workspace.is_focused(other) && other.id == *under) ui.focused = other.id;
            }
        }
    } else if (const auto* key = std::get_if<ui::Event::Key>(&event.kind)) {
        const ui::NamedKey* named = key->key.named();
        if (named && *named == ui::NamedKey::Escape && dragged && dragged->started &&
            !dragged->cancelled && !dragged->dropped) {
            dragged->cancelled = true;
            window.request_redraw();
            return;
        }
        // A bound chord wins over text fields and the page.
        if (key_command(*key)) return;
    } else if (const auto* modifiers = std::get_if<ui::Event::Modifiers>(&event.kind)) {
        ui.modifiers = modifiers->bits;
    }
    ui.event(std::move(event));
    window.request_redraw();
}

void State::pinch(float factor) {
    Pane& pane = workspace.focused();
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    if (!laid) return;
    if (pointer[0] < laid->x0 || pointer[0] >= laid->x1 || pointer[1] < laid->y0 ||
        pointer[1] >= laid->y1) {
        return;
    }
    const float scale = window.scale_factor();
    // The page view keeps its zoom within its range and its offset within what may be seen.
    pane.view.zoom_about(factor,
                         {(pointer[0] - laid->x0) * scale, (pointer[1] - laid->y0) * scale});
    pane.view.clamp();
    moved = true;
}

std::array<float, 2> State::page_point(std::array<float, 2> point) const {
    const Pane& pane = workspace.focused();
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    const float x0 = laid ? laid->x0 : 0.0f;
    const float y0 = laid ? laid->y0 : 0.0f;
    const float scale = window.scale_factor();
    const canvas::interaction::PageView& view = pane.view;
    return {((point[0] - x0) * scale - view.offset[0]) / view.pixels_per_point,
            ((point[1] - y0) * scale - view.offset[1]) / view.pixels_per_point};
}

void State::quit() {
    // A temporary page has no saved copy: one changed since it was shown asks first.
    const Pane& pane = workspace.focused();
    if (temporary && !pane.session && pane.view.editor && temporary_start) {
        const auto now = pane.view.editor->page();
        if (!now || *now != *temporary_start) {
            platform::choose("Discard this page?",
                             "This temporary page has no saved copy. Closing it will discard your "
                             "edits.",
                             {"Discard Changes", "Keep Editing"}, proxy,
                             answering(reply<std::size_t>(
                                 [](State& s, std::size_t chosen) -> std::expected<void, Error> {
                                     if (chosen == 0) (void)s.proxy.send(UserEvent{UserEvent::Quit{}});
                                     return {};
                                 })));
            return;
        }
    }
    (void)proxy.send(UserEvent{UserEvent::Quit{}});
}

void State::set_appearance(bool dark_appearance) {
    dark = dark_appearance;
    ui.theme = theme::for_mode(dark, light_pages, screen.surface.translucent);
    // No system here colours title bars with the accent.
    title_strips = theme::strips(ui.theme, std::nullopt, screen.surface.translucent);
}

void State::follow_color_scheme() {
    switch (color_scheme) {
        case settings::ColorScheme::Light:
            set_appearance(false);
            return;
        case settings::ColorScheme::Dark:
            set_appearance(true);
            return;
        case settings::ColorScheme::System:
            set_appearance(platform::appearance());
            return;
    }
}

void State::tell_fallback(settings::Backend requested) {
    // The state exists: the alert is the window's own dialog.
    if (auto notice = fallback_notice(requested, screen.backend)) {
        ask(Question{std::move(notice->title),
                     std::move(notice->message),
                     {"OK"},
                     std::nullopt,
                     {},
                     {},
                     false});
    }
}

std::expected<void, Error> State::switch_renderer(settings::Backend choice) {
    if (auto started = screen.start(window, choice); !started) return started;
    tell_fallback(choice);
    window.request_redraw();
    return {};
}

void State::ask(Question question) {
    // Ids stay unique while earlier questions wait: key them by a running number.
    static std::uint64_t asked = 0;
    question.id = ui::Id::child(ui::Id::child(ui::Id{0}, "question"), ++asked);
    if (!question.prompt) question.prompt = std::make_shared<Prompt>(proxy);
    prompt = question.prompt;
    questions.push_back(std::move(question));
    window.request_redraw();
}

std::expected<void, Error> State::frame() {
    return frame_at(window.inner_size(), window.scale_factor());
}

platform::Cursor State::pointer_cursor() const {
    // The topmost hit region that takes the pointer (regions below `hits_from` are behind a
    // popup).
    for (std::size_t i = ui.hits.size(); i > ui.hits_from; --i) {
        const ui::Hit& hit = ui.hits[i - 1];
        if (pointer[0] < hit.rect.x0 || pointer[0] >= hit.rect.x1 || pointer[1] < hit.rect.y0 ||
            pointer[1] >= hit.rect.y1) {
            continue;
        }
        if (hit.cursor == ui::widgets::TEXT_CURSOR) return platform::Cursor::Text;
        if (hit.cursor != ui::DEFAULT_CURSOR) return platform::Cursor::Arrow;
    }
    // Over the page, the page view's own shape.
    const Pane& pane = workspace.focused();
    if (pane.view.hovered && pane.view.editor && !load_holds(ui::Clock::now()))
        return system_cursor(pane.view.cursor());
    return platform::Cursor::Arrow;
}

bool State::wants_ime() const {
    if (!focused || !ui.focused) return false;
    return in_field(ui.focused) || *ui.focused == workspace.focused().id;
}

std::expected<void, Error> State::frame_at(std::array<std::uint32_t, 2> size, float window_scale) {
    // Only after a renderer switch that found no back end, while the program ends.
    if (!screen.drawing()) {
        return std::unexpected(Error::graphics("Nothing draws the window."));
    }
    // The driver's first uses come first, one in each step of the loop, so the window answers
    // between them; then the first frame finds them made.
    if (screen.warming() && !occluded && size[0] > 0 && size[1] > 0) {
        const ui::Instant warming = ui::Clock::now();
        const std::string made = screen.warm(size);
        lap("warm " + made, warming);
        window.request_redraw();
        return {};
    }
    const ui::Instant started = ui::Clock::now();
    ++frames_run;
    lap("open", started);
    screen.rescale(fitted_scale(size, window_scale, screen.renderer->max_texture_dimension()));
    if (auto laid = layout({static_cast<float>(size[0]) / window_scale,
                            static_cast<float>(size[1]) / window_scale},
                           screen.render_scale);
        !laid) {
        return laid;
    }
    lap("build", started);
    if (auto updated = update_accessibility(false); !updated) return updated;
    window.set_cursor(pointer_cursor());
    if (const bool ime = wants_ime(); ime != ime_allowed) {
        ime_allowed = ime;
        window.allow_ime(ime);
    }

    if (const std::optional<Frames>& frames = screen.frames) {
        ASSIGN_OR_RETURN(auto pixels, capture(size));
        const double ms =
            std::chrono::duration<double, std::milli>(ui::Clock::now() - frames->began).count();
        record_frame(frames->folder / frame_file_name(ms), size, std::move(pixels));
    }
    if (auto taken = take_screenshot_request(size); !taken) return taken;

    if (!occluded && size[0] > 0 && size[1] > 0) {
        const ui::Instant acquiring = ui::Clock::now();
        auto target = screen.target(size);
        if (!target) return std::unexpected(std::move(target.error()));
        lap("acquire", acquiring);
        if (auto painted = paint(*target); !painted) return painted;
        const ui::Instant presenting = ui::Clock::now();
        screen.present(*target);
        lap("present", presenting);
        if (workspace.focused().shows_page() && !page_presented) {
            page_presented = true;
            lap("first frame", process_start());
        }
    }
    lap("drawn", started);

    // What this frame's widgets asked for; a failure drops the rest of the queue.
    auto applied = apply_queued();
    if (!applied) return std::unexpected(std::move(applied.error()));
    // Undo and Redo requests that waited for a load or a command.
    if (auto taken = take_waiting(); !taken) {
        std::fputs((taken.error().to_string() + "\n").c_str(), stderr);
    }
    // Follow-ups: an edit is saved now, a caret move reaches the accessibility tree.
    if (std::exchange(edited, false)) {
        moved = false;
        if (auto saved = after_edit(); !saved) return saved;
    } else if (std::exchange(moved, false)) {
        if (auto after = after_move(); !after) return after;
    }
    // Still when no command ran and the toolkit has nothing easing or waiting; only then does
    // the loop rest.
    if ((*applied || ui.animating) && !occluded) window.request_redraw();
    lap("frame", started);
    return {};
}

std::expected<void, Error> State::layout(std::array<float, 2> points, float layout_scale) {
    ui.window_focused = focused;
    ui.begin(points[0], points[1], layout_scale, ui::Clock::now());
    if (auto taken = take_laid(); !taken) return taken;
    watch_shown();
    follow_reading();
    if (auto built = build(); !built) return built;
    if (auto expired = expire_keys(); !expired) return expired;
    if (auto shown = dialogs(); !shown) return shown;

    bool first_shown = false;
    if (!questions.empty()) {
        Question& question = questions.front();
        if (!question.opened) {
            ui.open_popup(question.id);
            question.opened = true;
            first_shown = true;
        } else if (ui.popup(question.id) == nullptr) {
            // Closed with Escape: nothing is answered.
            questions.erase(questions.begin());
            window.request_redraw();
        }
    }
    std::optional<std::size_t> chosen;
    if (!questions.empty()) {
        Question& question = questions.front();
        ui::BoxSpec dialog;
        dialog.anchor = ui::Anchor{ui::Anchor::Modal};
        dialog.width = ui::Size::fixed(380);
        dialog.height = ui::Size::children();
        dialog.vertical = true;
        dialog.padding = {20, 18};
        dialog.gap = 10;
        dialog.fill = ui.theme.raised;
        dialog.border = ui.theme.border;
        dialog.radius = 8;
        dialog.role = ui::widgets::role::DIALOG;
        ui.open_as(question.id, std::move(dialog));
        ui::BoxSpec heading;
        heading.width = ui::Size::share(1);
        heading.height = ui::Size::content();
        heading.text = question.title;
        heading.strong = true;
        heading.font_size = ui.theme.text_size * 1.2f;
        heading.overflow = ui::Wrap;
        heading.role = ui::widgets::role::HEADING;
        (void)ui.leaf("title", std::move(heading));
        ui::BoxSpec body;
        body.width = ui::Size::share(1);
        body.height = ui::Size::content();
        body.text = question.message;
        body.overflow = ui::Wrap;
        (void)ui.leaf("message", std::move(body));
        const ui::Id path_field = ui::Id::child(question.id, "path");
        if (question.path) {
            ui::BoxSpec field;
            field.width = ui::Size::share(1);
            field.height = ui::Size::fixed(26);
            field.padding = {8, 0};
            field.radius = 4;
            field.fill = ui.theme.background;
            field.border = ui.theme.border;
            const ui::Signal typed =
                ui::widgets::field(ui, path_field, *question.path, "Path", std::move(field), false);
            if (std::ranges::any_of(typed.events, entered)) chosen = 0;
        }
        ui::BoxSpec row;
        row.width = ui::Size::children();
        row.height = ui::Size::children();
        row.gap = 8;
        const ui::Id buttons = ui.open("buttons", std::move(row));
        for (std::size_t i = 0; i < question.buttons.size(); ++i) {
            // Enter reaches the focused button (the last one until focus moves) as its key.
            const ui::Signal signal = ui::widgets::button(ui, question.buttons[i]);
            if (signal.clicked || std::ranges::any_of(signal.events, entered)) chosen = i;
        }
        ui.pop();
        ui.pop();
        // The last button is the one Enter presses.
        if (first_shown && question.path) {
            ui.focused = path_field;
        } else if (first_shown && !question.buttons.empty()) {
            ui.focused = ui::Id::child(buttons, question.buttons.back());
        }
    }

    ui.finish();
    keep_min_size();
    ui.paint_window([&] { draw_edges(platform::corner_radius(window)); });
    // The page view's size follows its box.
    Pane& pane = workspace.focused();
    if (const auto laid = ui.laid_out(pane.id)) {
        const auto pixels = [&](float extent) {
            return static_cast<std::uint32_t>(
                std::clamp(std::round(extent * layout_scale), 0.0f, 4294967040.0f));
        };
        const canvas::interaction::Viewport size{pixels(laid->x1 - laid->x0),
                                                 pixels(laid->y1 - laid->y0)};
        if (size != pane.view.viewport) (void)pane.view.resized(size);
    }

    if (chosen) {
        Question answered = std::move(questions.front());
        questions.erase(questions.begin());
        ui.close_popup(answered.id);
        if (answered.reply) std::move(*answered.reply).answer(*chosen);
        if (answered.typed && *chosen == 0 && answered.path && !answered.path->empty()) {
            std::move(*answered.typed).answer(std::move(*answered.path));
        }
        window.request_redraw();
    }
    return {};
}

std::expected<void, Error> State::paint(draw::render::dual::Target& target) {
    quillmere_invariant(screen.drawing(), "painting has a surface");
    const ui::Instant now = ui::Clock::now();

    // Every pane as its view places it; no page view draws into a pane yet, so each shows its
    // paper.
    const auto record_of = [&](const Pane& shown) {
        paint::PanePaint record;
        record.id = shown.id;
        record.laid = ui.laid_out(shown.id).value_or(draw::render::Bounds{});
        record.viewport = shown.view.viewport;
        record.offset = shown.view.offset;
        record.scale = shown.view.pixels_per_point;
        record.paper = page_paper;
        record.ink = ui.theme.ink;
        return record;
    };
    const Pane& pane = workspace.focused();
    std::vector<paint::PanePaint> records{record_of(pane)};
    draw_page(records.front());
    // The main pane shows the placeholder while its section has been opening for long enough,
    // drawn in points from its corner.
    if (pane.switching && now - *pane.switching >= paint::PLACEHOLDER_DELAY) {
        paint::PanePaint& main = records.front();
        main.primitives = paint::placeholder(
            main.ink, std::chrono::duration<double>(now - *pane.switching).count());
        main.kept.clear();
        main.offset = {0, 0};
        main.scale = screen.render_scale;
    }
    for (const Pane& other : workspace.panes()) {
        if (!workspace.is_focused(other)) records.push_back(record_of(other));
    }

    const std::vector<draw::render::Layer> groups =
        paint::groups(ui.layers, screen.render_scale, records);
    lap("page primitives", now);
    const ui::Instant rendering = ui::Clock::now();
    if (auto rendered = screen.render(groups, target, ui.theme.background); !rendered) {
        return rendered;
    }
    lap("render", rendering);
    return {};
}

std::expected<std::vector<std::uint8_t>, Error> State::capture(std::array<std::uint32_t, 2> size) {
    quillmere_invariant(screen.drawing(), "capturing has a surface");
    // The window shows every frame handed over before this one is drawn apart.
    screen.settle();
    auto target = screen.target(size);
    if (!target) return std::unexpected(std::move(target.error()));
    RETURN_IF_ERROR(paint(*target));
    return target->read();
}

settings::Settings State::kept_settings() const {
    settings::Settings kept = settings;
    // Only the notebooks shown are opened in this build: the others the file listed stay
    // listed, and those opened since join them.
    for (const auto& library : libraries) {
        if (!library->lone() && std::ranges::find(kept.notebooks, library->address()) ==
                                    kept.notebooks.end()) {
            kept.notebooks.push_back(library->address());
        }
    }
    // While nothing is shown yet (the start's load under way) the file's choice stands.
    if (const Session* shown = workspace.session(); shown && shown->library) {
        kept.current = shown->library->lone()
                           ? std::nullopt
                           : std::optional<std::string>(shown->library->address());
    }
    kept.user_name = user_name;
    if (kept.tags && *kept.tags == settings::NoteTag::defaults()) kept.tags.reset();
    if (updates) kept.manual_updates = !updates->automatic();
    kept.color_scheme = color_scheme;
    kept.light_pages = light_pages;
    kept.renderer = renderer_choice;
    kept.keys = commands::Keymap::current().saved();
    return kept;
}

}  // namespace quillmere
