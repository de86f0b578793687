// The zoom control: the level shown as a percentage, edited in place on a click, committed with
// Enter and given up with Escape or when the focus moves away.

#include "quillmere/zoom/zoom.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "quillmere/ribbon/ribbon.hpp"
#include "ui/access/access.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using commands::Id;
using commands::Kind;

// The result is a view into the caller's text, so it must not outlive that text. Text made of
// blanks alone comes back empty.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

void divider(ui::Ui& ui, std::string_view key) {
    ui::BoxSpec line;
    line.width = ui::Size::fixed(1);
    line.height = ui::Size::fixed(22);
    line.fill = ui.theme.border;
    (void)ui.leaf(key, std::move(line));
}

// The first Enter or Escape in event order decides, and a later one in the same signal is not
// looked at.
std::optional<ui::NamedKey> ending_key(const ui::Signal& signal) {
    for (const ui::Event& event : signal.events) {
        const auto* key = std::get_if<ui::Event::Key>(&event.kind);
        if (!key) continue;
        const ui::NamedKey* named = key->key.named();
        if (named && (*named == ui::NamedKey::Enter || *named == ui::NamedKey::Escape)) {
            return *named;
        }
    }
    return std::nullopt;
}

}  // namespace

// Rounds to whole percent: 0.333 gives "33%", so reading the text back with typed_zoom can give a
// slightly different zoom.
std::string zoom_text(float zoom) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(zoom) * 100);
    return text;
}

// " 150 % " is trimmed to "150 %", loses its "%" and is trimmed again to "150", which gives 1.5.
// No range is applied here: "0" gives 0 and "-50" gives -0.5, and the caller gets them as they
// are.
std::optional<float> typed_zoom(std::string_view text) {
    text = trimmed(text);
    while (!text.empty() && text.back() == '%') text.remove_suffix(1);
    text = trimmed(text);
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12a" is refused because reading stops before the end of the text. from_chars also accepts
    // "inf" and "nan", hence the finite check after it.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value / 100;
}

// An edit spans frames through `editing`: a click on the level fills it, later calls draw a field
// over it, and Enter, Escape or a lost focus empties it.
ZoomOutcome zoom_control(ui::Ui& ui, float zoom, bool zoom_out, bool zoom_in,
                         std::optional<std::string>& editing) {
    ZoomOutcome outcome;
    const ui::theme::Theme& theme = ui.theme;
    // Taken from the box that is current on entry, before "zoom" opens, so the focus check, the
    // field and the click below all use one Id.
    const ui::Id field_id = ui::Id::child(ui.current(), "zoom field");
    const std::string shown = zoom_text(zoom);
    // Editing ends when the focus moves away.
    if (ui.focused != field_id) editing.reset();

    ui::BoxSpec outer;
    outer.width = ui::Size::children();
    outer.height = ui::Size::children();
    outer.fold = 0;
    outer.flags = ui::POINTER;
    (void)ui.open("zoom", std::move(outer));
    ui::BoxSpec full;
    full.width = ui::Size::children();
    full.height = ui::Size::fixed(28);
    full.padding = ui::Point{3, 3};
    (void)ui.open("full", std::move(full));
    ui::BoxSpec control;
    control.width = ui::Size::children();
    control.height = ui::Size::fixed(22);
    control.radius = 4;
    control.fill = theme.surface;
    control.border = editing ? theme.accent : theme.border;
    (void)ui.open("control", std::move(control));

    // The table stays empty because both tools get their enabled state as an argument.
    const StatusTable none;
    Ribbon ribbon{ui, theme, none};
    if (tool(ribbon, Id(Kind::ZoomOut), zoom_out, 2)) outcome.command = Id(Kind::ZoomOut);
    divider(ui, "before");
    if (editing) {
        ui::BoxSpec spec;
        spec.width = ui::Size::fixed(44);
        spec.height = ui::Size::fixed(22);
        spec.padding = ui::Point{4, 0};
        const ui::Signal typed = ui::widgets::field(ui, field_id, *editing, "", std::move(spec), false);
        if (ui::access::Node* node = ui::widgets::a11y::node(ui, field_id)) node->label = "Zoom";
        if (const std::optional<ui::NamedKey> key = ending_key(typed)) {
            // Read before the text is dropped below. Text that is no number leaves the zoom unset,
            // so Enter then ends the edit and changes nothing.
            if (*key == ui::NamedKey::Enter) outcome.zoom = typed_zoom(*editing);
            editing.reset();
            outcome.page_focus = true;
        }
    } else {
        ui::BoxSpec level;
        level.width = ui::Size::fixed(44);
        level.height = ui::Size::fixed(22);
        level.centred = true;
        level.text = shown;
        level.text_colour = zoom_out ? theme.text : theme.muted;
        level.role = ui::widgets::role::BUTTON;
        // The level can be edited under the same condition as Zoom Out: without it the text is
        // muted and a click does nothing.
        if (zoom_out) {
            level.flags = ui::POINTER;
            level.fill_target = ui::theme::mix(theme.surface, theme.accent, 0.35f);
        }
        const ui::Id id = ui.open("level", std::move(level));
        ui::widgets::a11y::label(ui, id, "Zoom");
        ui.pop();
        if (zoom_out && ui.signal(id).clicked) {
            std::string_view text = shown;
            while (!text.empty() && text.back() == '%') text.remove_suffix(1);
            editing = std::string(text);
            // The focus has to move in the frame that fills `editing`: the next call would
            // otherwise find it elsewhere and drop the edit before its field was drawn.
            ui.focus_all(field_id);
        }
    }
    divider(ui, "after");
    if (tool(ribbon, Id(Kind::ZoomIn), zoom_in, 2)) outcome.command = Id(Kind::ZoomIn);
    ui.pop();  // control
    ui.pop();  // full
    ui::BoxSpec folded;
    folded.width = ui::Size::children();
    folded.height = ui::Size::children();
    (void)ui.open("folded", std::move(folded));
    ui.pop();
    ui.pop();  // zoom
    return outcome;
}

}  // namespace quillmere
