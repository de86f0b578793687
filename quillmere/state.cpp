#include "quillmere/state.hpp"

#include <algorithm>
#include <cstdio>

#include "draw/render/colour.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

// The system's double-click time; X11 tells no application its own.
constexpr auto DOUBLE_CLICK = std::chrono::milliseconds(500);

bool entered(const ui::Event& event) {
    const auto* key = std::get_if<ui::Event::Key>(&event.kind);
    if (key == nullptr) return false;
    const ui::NamedKey* named = key->key.named();
    return named != nullptr && *named == ui::NamedKey::Enter;
}

ui::theme::Rgb accent() {
    const ui::Colour colour = platform::accent_colour();
    return ui::theme::Rgb{colour[0], colour[1], colour[2]};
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
    platform::WindowAttributes attributes;
    attributes.title = title_of(start);
    auto window = loop.create_window(attributes);
    if (!window) return std::unexpected(window.error());
    platform::WINDOW = window->id();
    platform::SCALE = window->scale_factor();
    if (interactive) window->show();

    const float scale = window->scale_factor();
    State state(std::move(*window), std::move(proxy), ui::Ui(ui::Clock::now(), DOUBLE_CLICK));
    state.start = std::move(start);
    state.settings = std::move(launch.settings);
    state.cache_dir = std::move(launch.cache_dir);
    state.settings_path = std::move(launch.settings_path);
    state.substitute_fonts = std::move(substitute_fonts);
    state.color_scheme = state.settings.color_scheme;
    state.light_pages = state.settings.light_pages;
    state.renderer_choice = state.settings.renderer;
    state.requested_renderer = renderer;
    state.interactive = interactive;
    state.temporary = std::holds_alternative<Input::Text>(state.start.value) ||
                      std::holds_alternative<Input::Page>(state.start.value);
    state.pane = Pane{ui::Id::child(ui::Id{0}, "page"), View::at(scale, state.window.inner_size())};
    state.ui.window_focused = true;
    state.window.allow_ime(true);
    state.follow_color_scheme();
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
        if (!button->pressed) {
            drag_pending = false;
        } else if (const auto under = ui.box_at(ui::Point{pointer[0], pointer[1]})) {
            // A press on a secondary pane focuses it before the toolkit sees the press.
            for (const Pane& other : panes) {
                if (other.id == *under) ui.focused = other.id;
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
    } else if (const auto* modifiers = std::get_if<ui::Event::Modifiers>(&event.kind)) {
        ui.modifiers = modifiers->bits;
    }
    ui.event(std::move(event));
    window.request_redraw();
}

void State::pinch(float factor) {
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    if (!laid) return;
    if (pointer[0] < laid->x0 || pointer[0] >= laid->x1 || pointer[1] < laid->y0 ||
        pointer[1] >= laid->y1) {
        return;
    }
    const float scale = window.scale_factor();
    pane.view.zoom_about(factor,
                         {(pointer[0] - laid->x0) * scale, (pointer[1] - laid->y0) * scale});
    if (!pane.view.unbounded) {
        const std::array<float, 4> range = pane.view.scroll();
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const float scrolled =
                std::clamp(-pane.view.offset[axis], range[axis], range[axis + 2]);
            pane.view.offset[axis] = -scrolled;
        }
    }
    moved = true;
}

std::array<float, 2> State::page_point(std::array<float, 2> point) const {
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    const float x0 = laid ? laid->x0 : 0.0f;
    const float y0 = laid ? laid->y0 : 0.0f;
    const float scale = window.scale_factor();
    return {(point[0] - x0) * scale, (point[1] - y0) * scale};
}

void State::quit() {
    // A temporary page would be compared with how it started and a changed one asked about; the
    // page editor that could change it comes later, so every page here is as it started.
    (void)proxy.send(UserEvent{UserEvent::Quit{}});
}

void State::set_appearance(bool dark_appearance) {
    dark = dark_appearance;
    ui.theme =
        dark ? ui::theme::Theme::dark(accent(), light_pages) : ui::theme::Theme::light(accent());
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
    if (auto notice = fallback_notice(requested, backend)) {
        platform::alert(std::move(notice->title), std::move(notice->message));
    }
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
    const std::array<std::uint32_t, 2> size = window.inner_size();
    const float scale = window.scale_factor();
    pane.view.viewport = size;
    ui.window_focused = focused;
    ui.begin(static_cast<float>(size[0]) / scale, static_cast<float>(size[1]) / scale, scale,
             ui::Clock::now());

    ui::BoxSpec page;
    page.width = ui::Size::share(1);
    page.height = ui::Size::share(1);
    page.flags = ui::EVENTS | ui::FOCUSABLE;
    ui.open_as(pane.id, std::move(page));
    ui.pop();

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
        const Question& question = questions.front();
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
        if (first_shown && !question.buttons.empty()) {
            ui.focused = ui::Id::child(buttons, question.buttons.back());
        }
    }

    ui.finish();
    ui.paint_window();

    if (chosen) {
        Question answered = std::move(questions.front());
        questions.erase(questions.begin());
        ui.close_popup(answered.id);
        if (answered.reply) std::move(*answered.reply).answer(*chosen);
        window.request_redraw();
    }
    return {};
}

settings::Settings State::kept_settings() const {
    settings::Settings kept = settings;
    kept.color_scheme = color_scheme;
    kept.light_pages = light_pages;
    kept.renderer = renderer_choice;
    return kept;
}

}  // namespace quillmere
