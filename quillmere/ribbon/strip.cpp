// The title strip's boxes, its caption buttons and the least width it asks of the window.

#include "quillmere/ribbon/strip.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quillmere/ribbon/ribbon.hpp"
#include "ui/layout/layout.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

constexpr float HEIGHT = 34;
// The floor of `least_width`, and its whole answer when there is no strip to measure.
constexpr float LEAST = 600;

std::string glyph(std::string_view paths) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)") +
           std::string(paths) + "</svg>";
}
// The path is drawn in currentColor and so names no colour of its own. `caption_buttons` can then
// show the same picture in the theme's text colour or, on a hovered Close, in white.
std::string stroke(std::string_view d) {
    return std::string(R"(<path d=")") + std::string(d) +
           R"(" fill="none" stroke="currentColor" stroke-width="1"/>)";
}

// Any key but "minimize" and "close" is taken as the middle button, which shows two overlapping
// squares when the window is maximized and one when it isn't. `caption_text` splits the cases the
// same way, so change them together.
Icon caption_icon(std::string_view key, bool maximized) {
    if (key == "minimize") return {glyph(stroke("M3 8.5H13"))};
    if (key == "close") return {glyph(stroke("M3 3L13 13M13 3L3 13"))};
    if (maximized)
        return {glyph(stroke("M3.5 5.5H10.5V12.5H3.5Z") + stroke("M5.5 5.5V3.5H12.5V10.5H10.5"))};
    return {glyph(stroke("M3.5 3.5H12.5V12.5H3.5Z"))};
}

std::string_view caption_text(std::string_view key, bool maximized) {
    if (key == "minimize") return "Minimize";
    if (key == "close") return "Close";
    return maximized ? "Restore" : "Maximize";
}

// In the borderless style this code owns the buttons: it reads hover and clicks from the ui and
// publishes the hovered Close. In the other styles it only draws, taking the hovered button from
// CAPTION_HOVERED.
void caption_buttons(ui::Ui& ui, const ui::theme::Theme& theme, const StripPlatform& platform,
                     bool& redraw) {
    const std::array<float, 2> area = caption_area(platform);
    ui::BoxSpec box;
    box.width = ui::Size::fixed(area[0]);
    box.height = ui::Size::fixed(area[1]);
    (void)ui.open("caption", std::move(box));
    // Before Windows 10 the system draws its own buttons over this room.
    if (platform.caption == platform::EXTENDED_FRAME && platform.version.major < 10) {
        // The empty box stays in the row, so the ribbon still keeps clear of that room.
        ui.pop();
        return;
    }
    const platform::CaptionLook look = platform::caption_look(platform.version);
    const bool ours = platform.caption == platform::BORDERLESS;
    const std::uint32_t hovered_code = platform::CAPTION_HOVERED.load();
    bool close_hovered = false;
    for (const CaptionButton& button : CAPTION_BUTTONS) {
        const ui::Id id = ui::Id::child(ui.current(), button.key);
        const bool hovered = ours ? ui.hovered == id : hovered_code == button.code;
        ui::BoxSpec spec;
        // Three equal shares of the area: 138 points give 46 each.
        spec.width = ui::Size::fixed(area[0] / 3);
        spec.height = ui::Size::fixed(area[1]);
        spec.centred = true;
        spec.role = ui::widgets::role::BUTTON;
        spec.icon = caption_icon(button.key, platform.maximized);
        spec.icon_colour = theme.text;
        if (ours) spec.flags = ui::POINTER;
        if (hovered && button.code == 20) {
            spec.fill = look.close_hover;
            spec.icon_colour = ui::theme::Colour{1, 1, 1, 1};
            close_hovered = true;
        } else if (hovered) {
            ui::theme::Colour fill = theme.text;
            // Scales the text colour's own alpha: 0.9 with an opacity of 0.1 gives 0.09.
            fill[3] *= look.hover_opacity;
            spec.fill = fill;
        }
        (void)ui.open_as(id, std::move(spec));
        if (ours) ui::widgets::a11y::label(ui, id, caption_text(button.key, platform.maximized));
        ui.pop();
        // Only the borderless style acts on clicks here.
        if (!ours || !ui.signal(id).clicked) continue;
        const std::function<void()>& act = button.code == 8   ? platform.minimize
                                           : button.code == 9 ? platform.zoom
                                                              : platform.close;
        // An action may be left empty in the record, and calling an empty std::function would
        // throw.
        if (act) act();
    }
    if (ours) {
        // Only Close is published, as 20; hovering another button counts as 0. The exchange
        // returns the former value, so entering or leaving Close asks for a redraw and resting on
        // it doesn't.
        const std::uint32_t now = close_hovered ? 20u : 0u;
        if (platform::CAPTION_HOVERED.exchange(now) != now) redraw = true;
    }
    ui.pop();
}

}  // namespace

std::array<float, 2> caption_area(const StripPlatform& platform) {
    // Bounds given with any other caption style are ignored.
    if (platform.caption == platform::EXTENDED_FRAME && platform.caption_bounds) {
        return *platform.caption_bounds;
    }
    return {138, 34};
}

std::optional<ui::Id> strip(ui::Ui& ui, const ui::theme::Theme& theme,
                            const StripPlatform& platform, bool with_ribbon,
                            const std::function<void()>& tools, bool& redraw) {
    const bool system = platform.caption == platform::SYSTEM_CAPTION;
    if (system && !with_ribbon) return std::nullopt;

    ui::BoxSpec row;
    row.width = ui::Size::share(1);
    row.height = ui::Size::fixed(HEIGHT);
    row.fill = theme.strip;
    // The fixed path from the root lets `strip_bar` name the bar without being given a box. The
    // "toolbar" box sits under the current box instead, so `strip_bar` does not match its bar.
    const ui::Id id = !system || platform.under_title_bar
                          ? ui.open_as(ui::Id::child(ui::Id{0}, "strip"), std::move(row))
                          : ui.open("toolbar", std::move(row));

    ui::BoxSpec bar;
    bar.width = ui::Size::share(1);
    bar.height = ui::Size::fixed(HEIGHT);
    // Where the program draws the caption, its room moves and zooms the window.
    if (!system) bar.flags = ui::EVENTS;
    (void)ui.open("bar", std::move(bar));
    ui::BoxSpec lead;
    lead.width = ui::Size::fixed(system ? 0 : 2);
    lead.height = ui::Size::fixed(HEIGHT);
    (void)ui.leaf("lead", std::move(lead));
    if (with_ribbon) {
        ui::BoxSpec box;
        box.width = ui::Size::share(1);
        box.height = ui::Size::fixed(HEIGHT);
        box.padding = ui::Point{4, 6};
        box.gap = 2;
        // The older chrome's one panel behind the whole ribbon.
        const float opacity = theme.tint[3];
        if (opacity > 0 && theme.default_chrome) {
            ui::theme::Colour fill = theme.tint;
            // A translucent tint is made a little more solid: 0.5 becomes 0.6 and 0.95 stops at 1.
            // A tint of 0 draws no panel.
            if (opacity < 1) fill[3] = std::min(opacity + 0.1f, 1.0f);
            box.fill = fill;
            box.border = theme.border;
            box.radius = 5;
        }
        (void)ui.open("tools", std::move(box));
        // The callback must close every box it opens, or the pop below would close the wrong one.
        if (tools) tools();
        ui.pop();
    } else {
        // Takes the ribbon's share of the width, which keeps the caption buttons at the right end.
        ui::BoxSpec space;
        space.width = ui::Size::share(1);
        space.height = ui::Size::fixed(HEIGHT);
        (void)ui.leaf("space", std::move(space));
    }
    if (!system) caption_buttons(ui, theme, platform, redraw);
    ui::BoxSpec trail;
    trail.width = ui::Size::fixed(0);
    trail.height = ui::Size::fixed(HEIGHT);
    (void)ui.leaf("trail", std::move(trail));
    ui.pop();  // bar
    ui.pop();  // the strip
    return id;
}

StripPress strip_press(std::optional<ui::Instant> last, ui::Instant now,
                       ui::Clock::duration double_click) {
    // A zoom clears the remembered time, so a third quick press starts over. With 500 ms allowed,
    // presses at 0, 300 and 400 ms give drag, zoom and drag. A gap of exactly 500 ms still counts
    // as a double click.
    if (last && now - *last <= double_click) return StripPress{true, false, std::nullopt};
    return StripPress{false, true, now};
}

// The two names must match those that `strip` opens its boxes with.
ui::Id strip_bar() {
    return ui::Id::child(ui::Id::child(ui::Id{0}, "strip"), "bar");
}

float least_width(const ui::Ui& ui, std::optional<ui::Id> strip) {
    if (!strip) return LEAST;
    const ui::Boxes& boxes = ui.boxes;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].id != *strip) continue;
        const ui::Built& b = boxes[i];
        float sum = 0, most = 0;
        std::size_t shown = 0;
        for (const std::size_t c : b.children) {
            const ui::Built& child = boxes[c];
            // Such children take no room in the row, so they add neither width nor a gap.
            if (child.hidden || (child.spec.flags & ui::DETACHED) || child.spec.anchor) continue;
            const float w = ui::layout::least(boxes, c);
            sum += w;
            most = std::max(most, w);
            ++shown;
        }
        // The check for zero keeps the unsigned subtraction from wrapping. For a row of 2, 500.5
        // and 138 with gap 4 and padding 3, the sum is 640.5, two gaps make 648.5, and both
        // paddings make 654.5, rounded up to 655.
        float width = b.spec.vertical
                          ? most
                          : sum + b.spec.gap * static_cast<float>(shown > 0 ? shown - 1 : 0);
        width = std::ceil(width + 2 * b.spec.padding.x);
        return std::max(width, LEAST);
    }
    // The strip's box was not found among the built ones.
    return LEAST;
}

}  // namespace quillmere
