/*
 * Lays out a scrolling strip of section tabs, with one tab possibly being dragged or settling
 * after a drag. The tabs are measured first, then the scroll is settled from wheel, open tab and
 * drag, and then each tab gets its place, height and colours and reports its clicks. Scroll and
 * animation values live in the Ui under ids derived from the strip, so the strip's id must stay
 * the same between frames. The drag itself belongs to the caller, who passes it in and gets back
 * the drop slot and whether the released tab has settled.
 */
#include "ui/shell/tabs.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace ui::shell {

namespace {

constexpr float HEIGHT = 28;
constexpr float SLANT = 13;
constexpr std::uint32_t TAB_SHAPE = 1;
const Colour WHITE{1, 1, 1, 1};

using Named = std::tuple<std::string_view, std::string_view>;
using Indexed = std::tuple<std::string_view, std::uint64_t>;

// Tells an id without any state apart from one that holds 0, which the first frame depends on.
std::optional<float> held_value(const Ui& ui, Id id) {
    const auto found = ui.states.find(id);
    if (found == ui.states.end()) return std::nullopt;
    return found->second.value;
}

Colour with_alpha(Colour c, float alpha) {
    c[3] = alpha;
    return c;
}

}  // namespace

// Positions are in content space, before scrolling. Names 33 and 53 wide give widths 60 and 80 at
// x 3 and 63, and a content width of 143 + 13 + 3 = 159.
TabGeometry tab_geometry(Ui& ui, std::span<const SectionTab> tabs) {
    TabGeometry g;
    float x = 3;
    for (const SectionTab& tab : tabs) {
        const float w =
            ui.texts.styled(tab.name, ui.theme.text_size, false, false, std::nullopt, ui.frame)
                ->width() +
            27;
        g.x.push_back(x);
        g.w.push_back(w);
        x += w;
    }
    g.content = x + SLANT + 3;
    return g;
}

// Counts the other tabs whose centre lies left of the dragged one's; x is relative to the view, so
// the scroll offset is added. With three tabs of width 60 at 3, 63 and 123, dragging the first to
// x 70 puts its centre at 100, past 93 but not 153: slot 1.
std::size_t drop_slot(const TabGeometry& g, std::size_t dragged, float x, float offset) {
    const float centre = x + offset + g.w[dragged] / 2;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < g.x.size(); ++i)
        if (i != dragged && g.x[i] + g.w[i] / 2 < centre) ++slot;
    return slot;
}

// The speed grows with how far the dragged tab reaches into the 20 wide margin at either end. With
// 300 visible, a tab of 80 at x 210 reaches 10 in and scrolls right by 80 a second. At an end of
// the range it moves inwards only; the caller clamps any overshoot.
float edge_scroll(float t, float most, float visible, float w, float x, float dt) {
    const float v = std::max(w + x - visible + 20, 0.0f) + std::min(x - 20, 0.0f);
    if (v != 0 && (t > 0 || v > 0) && (t < most || v < 0)) t += v * 8 * dt;
    return t;
}

SectionTabs section_tabs(Ui& ui, Id strip, std::span<const SectionTab> tabs, std::size_t open,
                         std::optional<std::size_t> highlighted,
                         const std::optional<TabContent>& content, TabDrag drag,
                         const Colour& open_fill, const Colour& open_border,
                         const Colour& background) {
    SectionTabs result;
    // An index past the tabs cancels the drag, since the index is used below to look up widths.
    if (drag.kind != TabDrag::None && drag.index >= tabs.size()) drag = TabDrag{};
    const bool dragging = drag.kind == TabDrag::Dragging;
    // Also true after release, so the tab stays raised and last in order while it glides home.
    const bool dragged_present = drag.kind != TabDrag::None;

    // 1, 2, 3.
    const TabGeometry g = tab_geometry(ui, tabs);
    const float c = g.content;
    const std::optional<Rect> laid = ui.laid_out(strip);
    // Before the first layout the whole content counts as visible, which leaves nothing to scroll.
    const float visible = laid ? laid->x1 - laid->x0 : c;
    const Id scroll_id = Id::child(strip, "scroll");
    const Id offset_id = Id::child(strip, "offset");
    const Id shown_id = Id::child(strip, "shown");
    float t = held_value(ui, scroll_id).value_or(0);

    // 4. Wheel.
    const Signal strip_signal = ui.signal(strip);
    bool wheeled = false;
    for (const Event& event : strip_signal.events)
        if (const auto* wheel = std::get_if<Event::Wheel>(&event.kind)) {
            // The first wheel event starts from the offset on screen, not from the target, so
            // turning the wheel during a glide does not jump.
            if (!wheeled)
                if (const std::optional<float> o = held_value(ui, offset_id)) t = *o;
            wheeled = true;
            t -= wheel->dx + wheel->dy;
        }

    // 5. Bring a newly opened tab into view.
    if (open < tabs.size()) {
        const std::optional<float> shown = held_value(ui, shown_id);
        // Runs just when the open tab changes, so the user can then scroll it out of view. With
        // 300 visible, a tab at 250 of width 80 needs 250 + 80 + 13 - 300 = 43. If the tab is
        // wider than the view, its right end wins.
        if (!shown || *shown != static_cast<float>(open))
            t = std::max(std::min(t, g.x[open]), g.x[open] + g.w[open] + SLANT - visible);
        ui.hold(shown_id, static_cast<float>(open));
    }

    // 6, 7, 8.
    const float most = std::max(c - visible, 0.0f);
    if (dragging) {
        const float moved = edge_scroll(t, most, visible, g.w[drag.index], drag.x, ui.dt);
        if (moved != t) ui.animating = true;
        t = moved;
    }
    // Also pulls the scroll back when tabs have gone or the strip has grown.
    t = std::clamp(t, 0.0f, most);
    ui.hold(scroll_id, t);
    float o = 0;
    // The wheel moves the strip directly; other changes glide to the target.
    if (wheeled) {
        ui.hold(offset_id, t);
        o = t;
    } else {
        o = ui.animate(offset_id, t);
    }

    // 9.
    BoxSpec spec;
    spec.width = Size{Size::Fixed, c, 0};
    spec.height = Size::fixed(HEIGHT);
    spec.flags = SCROLL | CLIP;
    spec.fill = background;
    // A side fades while more than half a unit is hidden there.
    spec.fades = Point{o > 0.5f ? 20.0f : 0.0f, o < most - 0.5f ? 20.0f : 0.0f};
    spec.role = widgets::role::TAB_LIST;
    ui.open_as(strip, std::move(spec));

    // 10.
    std::size_t slot = 0;
    if (dragging) {
        slot = drop_slot(g, drag.index, drag.x, o);
        result.drop_slot = slot;
    }

    // 11. From the last tab to the first, then the open one, then the dragged one.
    std::vector<std::size_t> order;
    for (std::size_t i = tabs.size(); i-- > 0;) {
        if (i == open || (dragged_present && i == drag.index)) continue;
        order.push_back(i);
    }
    // A tab that is both open and dragged is added once, by the next line.
    if (open < tabs.size() && !(dragged_present && open == drag.index)) order.push_back(open);
    if (dragged_present) order.push_back(drag.index);

    const theme::Theme& theme = ui.theme;
    for (const std::size_t i : order) {
        const SectionTab& tab = tabs[i];
        // Keyed by name, not index, so a tab that changes place glides from where it was. Names
        // must differ within a strip.
        const Id x_id = Id::child(strip, Named("x", tab.name));
        // 12.1
        float x = 0;
        if (dragging && i == drag.index) {
            // Held in content space, so after release the glide starts from where the tab was
            // dropped.
            ui.hold(x_id, drag.x + o);
            x = drag.x + o;
        } else {
            float goal = g.x[i];
            if (dragging) {
                const std::size_t p = drag.index;
                // The tabs between the old place and the slot make room. Dragging 1 to slot 3
                // moves 2 and 3 left by its width; dragging 3 to slot 1 moves 1 and 2 right.
                if (p < i && i <= slot) goal = g.x[i] - g.w[p];
                else if (slot <= i && i < p) goal = g.x[i] + g.w[p];
            }
            x = ui.animate(x_id, goal);
            if (drag.kind == TabDrag::Released && i == drag.index &&
                std::fabs(x - g.x[i]) >= 0.5f)
                result.at_rest = false;
        }
        // 12.2, 12.3
        const bool is_open = i == open;
        const bool lifted = dragged_present && i == drag.index;
        const float s = ui.animate(Id::child(strip, Named("open", tab.name)),
                                   is_open || lifted ? 1.0f : 0.0f);
        // Heights run from 22 to 26, rounded to whole device pixels: at scale 1.5, 23 becomes
        // 34.5, then 35, which is 23.33.
        const float h = std::round((22 + 4 * s) * ui.scale) / ui.scale;
        // 12.4, 12.5
        const auto palette = theme.section(theme::Rgb{tab.color[0], tab.color[1], tab.color[2]});
        const Colour& p1 = palette[0];
        const Colour& p3 = palette[2];
        const Colour& p4 = palette[3];
        const Colour base = theme::mix(p3, is_open ? open_fill : p1, s);
        BoxSpec box;
        box.fill = theme::mix(highlighted == i ? p1 : base, WHITE, 0.08f);
        box.gradient_end = base;
        if (!is_open) box.fill_target = theme::mix(p1, WHITE, 0.08f);
        box.border = theme::mix(theme::mix(p3, p4, 0.55f), is_open ? open_border : p4, s);
        box.text_colour = theme::mix(theme::mix(theme.emphasis, base, 0.2f), theme.emphasis, s);
        if (s > 0) box.shadow = with_alpha(Colour{0, 0, 0, 1}, (lifted ? 0.5f : 0.35f) * s);
        // 12.6
        box.flags = POINTER | DETACHED;
        // Shorter tabs start lower, so the bottoms stay in line: 22 high starts at 6, 26 high at
        // 2.
        box.offset = Point{x - o, HEIGHT - h};
        box.width = Size::fixed(g.w[i]);
        box.height = Size::fixed(h);
        box.shape = TAB_SHAPE;
        box.slant = SLANT;
        box.radius = 4;
        box.padding = Point{10, 0};
        box.text = tab.name;
        box.role = widgets::role::TAB;
        const Id id = ui.open_as(Id::child(strip, Indexed("tab", i)), std::move(box));
        widgets::a11y::selected(ui, id, is_open);
        // 12.7
        if (content && content->first == i) content->second(ui, h);
        // 12.8
        ui.pop();
        const Signal signal = ui.signal(id);
        if (signal.clicked && !is_open) result.clicked = i;
        if (signal.secondary) result.secondary = std::pair{i, *signal.secondary};
        if (signal.held) result.held = i;
        if (signal.pressed && signal.clicks != 0) result.double_clicked = i;
        // 12.9
        if (tab.unread) {
            BoxSpec dot;
            dot.flags = DETACHED;
            // The dot is a child of the strip, not of the tab, so it repeats the tab's offset. For
            // a height of 22 its top is 6 + 8 = 14.
            dot.offset = Point{x - o + 2, HEIGHT - h + (h - 6) / 2};
            dot.width = Size::fixed(6);
            dot.height = Size::fixed(6);
            dot.radius = 3;
            dot.fill = theme.accent;
            ui.leaf(Indexed("unread", i), std::move(dot));
        }
    }
    // 13.
    result.open_tab = Id::child(strip, Indexed("tab", open));
    ui.pop();
    return result;
}

}  // namespace ui::shell
