// The notice a pane shows in place of a password-protected section that is not unlocked: the
// section is never read, so nothing else could be drawn there.

#include <utility>

#include "quillmere/state.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

// The information mark: a blue disc with a white "i".
const std::vector<std::string> INFORMATION = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7.5" fill="#1E6FD9"/><circle cx="8" cy="4.6" r="1.1" fill="#FFFFFF"/><rect x="7" y="6.8" width="2" height="5.6" rx="0.8" fill="#FFFFFF"/></svg>)"};

}  // namespace

ui::theme::Colour premultiplied_mix(const ui::theme::Colour& from, const ui::theme::Colour& to,
                                    float amount) {
    const float alpha = from[3] + (to[3] - from[3]) * amount;
    if (alpha <= 0) return ui::theme::Colour{0, 0, 0, 0};
    ui::theme::Colour mixed{0, 0, 0, alpha};
    for (std::size_t c = 0; c < 3; ++c) {
        const float a = from[c] * from[3];
        const float b = to[c] * to[3];
        mixed[c] = (a + (b - a) * amount) / alpha;
    }
    return mixed;
}

void State::show_locked(Pane& pane, std::string path, std::shared_ptr<library::Library> library) {
    // Whatever was loading is no longer wanted, and the section shown before is let go.
    stop_loading(pane);
    leave_page(pane);
    let_go(pane);
    pane.shown.reset();
    pane.view.scene.reset();
    pane.refusal.reset();
    pane.locked = Pane::Locked{std::move(path), std::move(library)};
    if (workspace.is_focused(pane)) {
        ui.focused = ui::Id::child(ui::Id{0}, "locked-notice");
        title();
    }
    window.request_redraw();
}

void State::locked_page() {
    // With light pages the notice stays light whatever the window's appearance.
    ui::theme::Theme kept = ui.theme.clone();
    if (light_pages) ui.theme = theme::for_mode(false, false, false);

    ui::BoxSpec box;
    box.width = ui::Size::share(1);
    box.height = ui::Size::share(1);
    box.vertical = true;
    const ui::theme::Colour fill = premultiplied_mix(ui.theme.paper, ui.theme.border, 0.6f);
    if (fill[3] > 0) box.fill = fill;
    (void)ui.open("locked", std::move(box));
    // A fifth of the room above the notice, the rest below it.
    spacer(ui, "above", ui::Size::share(1), ui::Size::share(0.2f));

    ui::BoxSpec across;
    across.width = ui::Size::share(1);
    across.height = ui::Size::children();
    (void)ui.open("across", std::move(across));
    spacer(ui, "before", ui::Size::share(1), ui::Size::fixed(0));

    const float line = 1.6f * ui.theme.text_size;
    const ui::Id notice = ui::Id::child(ui::Id{0}, "locked-notice");
    ui::BoxSpec button;
    button.width = ui::Size::fixed(380);
    button.height = ui::Size::children();
    button.gap = 12;
    button.flags = ui::POINTER | ui::FOCUSABLE | ui::EVENTS;
    button.role = ui::widgets::role::BUTTON;
    ui.open_as(notice, std::move(button));
    ui::widgets::a11y::label(ui, notice, "This section is password protected. Unlock it");
    ui::BoxSpec icon;
    icon.width = ui::Size::fixed(20);
    icon.height = ui::Size::fixed(line);
    icon.icon = INFORMATION;
    icon.centred = true;
    (void)ui.leaf("icon", std::move(icon));
    ui::BoxSpec words;
    words.width = ui::Size::share(1);
    words.height = ui::Size::children();
    words.vertical = true;
    words.gap = 14;
    (void)ui.open("words", std::move(words));
    const auto text_line = [&](std::string_view key, std::string text, bool strong) {
        ui::BoxSpec spec;
        spec.width = ui::Size::share(1);
        spec.height = ui::Size::fixed(line);
        spec.text = std::move(text);
        spec.font_size = 1.15f * ui.theme.text_size;
        spec.strong = strong;
        spec.overflow = ui::Wrap;
        (void)ui.leaf(key, std::move(spec));
    };
    text_line("title", "This section is password protected.", true);
    text_line("how", "Click here or press ENTER to unlock this section.", false);
    ui.pop();  // words
    ui.pop();  // the notice

    spacer(ui, "after", ui::Size::share(1), ui::Size::fixed(0));
    ui.pop();  // across
    spacer(ui, "below", ui::Size::share(1), ui::Size::share(0.8f));
    ui.pop();  // locked
    ui.theme = std::move(kept);

    const ui::NamedKey enter[] = {ui::NamedKey::Enter};
    const ui::Id ids[] = {notice};
    // Enter is taken out of the notice's input before its signal is read.
    const bool entered = !ui::popup::navigation(ui, ids, enter).empty();
    const Pane& pane = workspace.focused();
    if ((ui.signal(notice).clicked || entered) && pane.locked && pane.locked->library) {
        ask_password(pane.locked->library, pane.locked->path);
    }
}

}  // namespace quillmere
