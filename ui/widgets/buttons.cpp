/*
 * Builds buttons, check boxes and segmented controls anew on each call from the theme and the
 * caller's current values. Each widget fills in a BoxSpec, opens it to get an Id, records
 * accessibility facts on it, pops it, and reads the Id's signal to learn what the user did. The
 * checked or selected state stays with the caller, who passes it in and acts on the returned
 * result.
 */
#include "ui/widgets/buttons.hpp"

#include <cmath>

#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace ui::widgets {

const std::string CHECK_MARK =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M3.75 8.5L6.5 11.25L12.25 5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>)";

namespace {

Colour with_alpha(Colour c, float alpha) {
    c[3] = alpha;
    return c;
}

// The common look of the plain button and both dialog buttons. Sizes follow the text size: at 13
// the button is 26 high with 9.75 of padding at each side.
BoxSpec push(const Ui& ui, std::string_view label) {
    const float s = ui.theme.text_size;
    BoxSpec spec;
    spec.width = Size::content();
    spec.height = Size::fixed(2 * s);
    spec.padding = Point{0.75f * s, 0};
    spec.text = std::string(label);
    spec.fill = ui.theme.border;
    spec.fill_target = ui.theme.hover();
    spec.border_target = ui.theme.accent;
    spec.radius = 4;
    spec.centred = true;
    spec.flags = POINTER;
    spec.role = role::BUTTON;
    return spec;
}

}  // namespace

Signal button(Ui& ui, std::string_view label) {
    const Id id = ui.open(label, push(ui, label));
    ui.pop();
    return ui.signal(id);
}

Signal check_box(Ui& ui, std::string_view key, std::string_view label, bool checked) {
    const float s = ui.theme.text_size;
    BoxSpec row;
    row.width = Size::children();
    row.height = Size::fixed(2 * s);
    row.gap = 8;
    row.flags = POINTER;
    row.role = role::CHECK_BOX;
    const Id id = ui.open(key, std::move(row));
    a11y::toggled(ui, id, checked);
    // Read while the row is still open, because the indicator's border below depends on whether
    // the row is hovered. The indicator and label carry no POINTER flag of their own; the row
    // does.
    Signal signal = ui.signal(id);

    BoxSpec box;
    box.width = Size::fixed(16);
    box.height = Size::fixed(2 * s);
    // Half of what the row's height has over the 16-unit indicator: at text size 13, (26 - 16) / 2
    // = 5.
    const float m = (2 * s - 16) / 2;
    box.margin = {0, m, 0, m};
    box.radius = 3;
    box.icon_colour = Colour{1, 1, 1, 1};
    if (checked) {
        box.fill = ui.theme.accent;
        box.border = ui.theme.accent;
        box.icon = std::vector<std::string>{CHECK_MARK};
    } else {
        box.fill = ui.theme.background;
        box.border = signal.hovered ? ui.theme.accent
                                    : theme::mix(ui.theme.border, ui.theme.text, 0.45f);
    }
    ui.leaf("box", std::move(box));

    BoxSpec text;
    text.width = Size::content();
    text.height = Size::fixed(2 * s);
    text.text = std::string(label);
    ui.leaf("label", std::move(text));
    ui.pop();
    return signal;
}

// The returned pair puts Cancel first although the default button is opened first. Both boxes have
// fixed keys, so a changed label leaves their Ids alone.
std::pair<bool, bool> dialog_buttons(Ui& ui, std::string_view label, bool enabled) {
    BoxSpec main = push(ui, label);
    main.role = role::DEFAULT_BUTTON;
    // The default button shows its accent border all the time when enabled, so it needs no border
    // to change to.
    main.border_target.reset();
    if (enabled) {
        main.border = ui.theme.accent;
    } else {
        // A disabled button is still opened and keeps its place, but loses its hover fill and its
        // POINTER flag.
        main.fill_target.reset();
        main.text_colour = ui.theme.muted;
        main.flags = 0;
    }
    const Id default_id = ui.open("default", std::move(main));
    if (!enabled) a11y::disable(ui, default_id);
    ui.pop();
    const bool confirmed = ui.signal(default_id).clicked;

    const Id cancel = ui.open("cancel", push(ui, "Cancel"));
    ui.pop();
    return {ui.signal(cancel).clicked, confirmed};
}

// The caller must pass an index into options as selected, since the thumb's position is computed
// from it directly. Nothing is returned when the current option is clicked again.
std::optional<std::size_t> segmented(Ui& ui, std::string_view key, std::string_view label,
                                     std::span<const std::string> options, std::size_t selected) {
    const theme::Theme& t = ui.theme;
    const float s = t.text_size;
    float widest = 0;
    for (const std::string& option : options)
        widest = std::max(widest, ui.texts.styled(option, s, false, false, std::nullopt, ui.frame)
                                      ->width());
    // Every option gets the width of the widest label plus one text size at each side: at size 13
    // a widest label of 40.4 gives round(66.4) = 66.
    const float w = std::round(2 * s + widest);
    const float h = 2 * s;
    const bool older = ui.older_system;
    const float p = older ? 1 : 2;
    // The theme has no dark flag to ask, so light text is taken to mean a dark theme.
    const bool dark = draw::render::oklab(t.text).l > 0.5f;
    const Colour white{1, 1, 1, 1};
    const Colour black{0, 0, 0, 1};

    BoxSpec outer;
    outer.width = Size::children();
    outer.height = Size::fixed(h);
    outer.padding = Point{p, p};
    outer.role = role::RADIO_GROUP;
    if (older) {
        outer.fill = dark ? theme::mix(t.surface, t.text, 0.12f) : theme::mix(white, t.border, 0.27f);
        outer.gradient_end =
            dark ? theme::mix(t.surface, t.text, 0.06f) : theme::mix(white, t.border, 0.51f);
        outer.border = t.border;
        outer.radius = 4;
    } else {
        outer.fill = with_alpha(t.text, dark ? 0.1f : 0.07f);
        outer.radius = 6;
    }
    const Id o = ui.open(key, std::move(outer));
    a11y::group(ui, o, label);

    const Id slide = Id::child(o, "slide");
    float x = 0;
    if (older) {
        // The older look puts the thumb straight at the selected option, while the other lets it
        // slide there. The constants 1 and 2 added to x are the padding p of each look: option 2
        // at width 66 rests at 134.
        ui.hold(slide, static_cast<float>(selected) * w);
        x = static_cast<float>(selected) * w + 1;
    } else {
        x = ui.animate(slide, static_cast<float>(selected) * w) + 2;
    }
    BoxSpec thumb;
    thumb.flags = DETACHED;
    thumb.width = Size::fixed(w);
    thumb.height = Size::fixed(h - 2 * p);
    thumb.offset = Point{x, p};
    if (older) {
        thumb.fill = t.accent;
        thumb.gradient_end = theme::mix(t.accent, black, 0.25f);
        thumb.radius = 3;
    } else {
        thumb.fill = dark ? theme::mix(t.surface, t.text, 0.3f) : white;
        if (!dark) {
            thumb.shadow = with_alpha(black, 0.12f);
            thumb.border = with_alpha(t.text, 0.08f);
        }
        thumb.radius = 4;
    }
    ui.leaf("thumb", std::move(thumb));

    const float rule_height = older ? h - 2 : s;
    for (std::size_t i = 1; i < options.size(); ++i) {
        // A rule with number i stands between options i - 1 and i, so these two numbers are the
        // thumb's left and right edges. With three options and the middle one selected, no rule is
        // drawn.
        if (!older && (i == selected || i == selected + 1)) continue;
        BoxSpec rule;
        rule.flags = DETACHED;
        rule.width = Size::fixed(1);
        rule.height = Size::fixed(rule_height);
        // The half unit centres the one-unit rule on the boundary: i = 2, w = 66 and p = 2 give
        // 133.5.
        rule.offset = Point{static_cast<float>(i) * w + p - 0.5f, (h - rule_height) / 2};
        rule.fill = older ? t.border : with_alpha(t.text, 0.15f);
        ui.leaf(std::tuple<std::string_view, std::uint64_t>("rule", i), std::move(rule));
    }

    std::optional<std::size_t> result;
    for (std::size_t k = 0; k < options.size(); ++k) {
        BoxSpec option;
        option.flags = POINTER;
        option.width = Size::fixed(w);
        option.height = Size::share(1);
        option.text = options[k];
        option.centred = true;
        option.text_colour = older && k == selected ? white : t.text;
        if (k != selected) option.fill_target = with_alpha(t.text, 0.06f);
        option.radius = older ? 3 : 4;
        option.role = role::RADIO_BUTTON;
        const Id id = ui.open(std::uint64_t{k}, std::move(option));
        a11y::toggled(ui, id, k == selected);
        ui.pop();
        const Signal signal = ui.signal(id);
        // Called outside the condition below, so the focus time is tracked for every option,
        // whether or not it was clicked.
        const auto focus_for = ui.lasted(Id::child(id, "focus"), signal.focused);
        // Focus picks an option only at the moment it arrives, when its duration is still zero;
        // without that test a focused option would be reported again on later frames while the
        // caller keeps another one selected. If several options qualify in one frame, the last
        // wins.
        if (k != selected &&
            (signal.clicked || (signal.focused && focus_for == Clock::duration::zero())))
            result = k;
    }
    ui.pop();
    return result;
}

}  // namespace ui::widgets
