// Toolbar controls and section tabs over whole frames.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ui/popup/popup.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/shell/controls.hpp"
#include "ui/shell/tabs.hpp"
#include "ui/tests/frames.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Event;
using ui::Id;
using ui::shell::PressState;

const ui::shell::Icon ICON = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="2" y="2" width="12" height="12"/></svg>)"};
const Id MENU = Id::child(Id{0}, "font-menu");

struct Frames : ui::testing::Frames {
    // Inside a toolbar box 40 high.
    void frame(const std::function<void()>& build, ui::Clock::duration step = 16ms) {
        ui::testing::Frames::frame(
            [&] {
                ui::BoxSpec bar;
                bar.width = ui::Size::share(1);
                bar.height = ui::Size::fixed(40);
                ui.open("bar", bar);
                build();
                ui.pop();
            },
            step);
    }
    Id in_bar(const char* key) const { return Id::child(Id::child(Id{0}, "bar"), key); }
};

// What painting left: entries of one kind, the background painted over exactly a box's laid-out
// rectangle, and the hit region a box leaves (none when it takes no pointer).
template <typename Kind>
std::vector<Kind> painted(const ui::Ui& ui) {
    std::vector<Kind> out;
    for (const ui::Display& d : ui.display)
        if (const auto* k = std::get_if<Kind>(&d.kind)) out.push_back(*k);
    return out;
}
std::optional<ui::Display::Rect> background(const ui::Ui& ui, Id id) {
    const auto laid = ui.laid_out(id);
    if (!laid) return std::nullopt;
    for (const auto& rect : painted<ui::Display::Rect>(ui))
        if (rect.rect == *laid) return rect;
    return std::nullopt;
}
const ui::Hit* hit_of(const ui::Ui& ui, Id id) {
    for (const ui::Hit& hit : ui.hits)
        if (hit.id == id) return &hit;
    return nullptr;
}
ui::Colour faded(ui::Colour c, float by) {
    c[3] *= by;
    return c;
}

TEST(ToolButton, FillsAndPressState) {
    Frames f;
    f.ui.theme.tint = ui::Colour{0, 0, 0, 0};
    f.frame([&] {
        ui::shell::tool_button(f.ui, "bold", "Bold", ui::lasting(ICON), f.ui.theme.text, PressState::Pressed);
    });
    const ui::Built* on = f.box(f.in_bar("bold"));
    EXPECT_EQ(on->spec.fill, f.ui.theme.hover());
    EXPECT_EQ(on->node->toggled, true);
    f.frame([&] {
        ui::shell::tool_button(f.ui, "bold", "Bold", ui::lasting(ICON), f.ui.theme.text, PressState::None);
    });
    EXPECT_FALSE(f.box(f.in_bar("bold"))->spec.fill);  // a transparent tint: no resting fill
    EXPECT_FALSE(f.box(f.in_bar("bold"))->node->toggled);
}

TEST(IconControls, AreNamedByTheirCommandOrElseByTheirTooltip) {
    // An icon says nothing to a screen reader: the caller's name, else the tooltip's title.
    for (const char* name : {"Bold", ""}) {
        Frames f;
        f.frame([&] {
            ui::shell::tool_button(f.ui, "bold", name, ui::lasting(ICON), f.ui.theme.text, PressState::None);
            ui::popup::tooltip_below(f.ui, std::nullopt, "Bold (tooltip)", "Ctrl+B", std::nullopt);
            ui::shell::menu_button(f.ui, "font", name, ui::lasting(ICON), PressState::None, MENU);
            ui::shell::unavailable(f.ui, "paste", name, ui::lasting(ICON), f.ui.theme.text, false);
        });
        const std::string bold = *name ? name : "Bold (tooltip)";
        EXPECT_EQ(f.box(f.in_bar("bold"))->node->label, bold);
        EXPECT_EQ(f.box(f.in_bar("bold"))->node->shortcut, "Ctrl+B");
        const auto& font = f.box(f.in_bar("font"))->node->label;
        const auto& paste = f.box(f.in_bar("paste"))->node->label;
        EXPECT_EQ(font.has_value(), *name != 0);
        EXPECT_EQ(paste.has_value(), *name != 0);
        if (*name) {
            EXPECT_EQ(font, name);
            EXPECT_EQ(paste, name);
        }
    }
}

// As the user sees it: a rounded 22-unit square, lit in the hover colour while pressed or under
// the pointer and otherwise in the tint (nothing under a clear tint), the icon in its colour in
// the middle, and pressable exactly where it is painted.
TEST(ToolButton, PaintsItsFaceAndIconWhereItTakesThePointer) {
    const ui::Colour icon_colour{0.8f, 0.1f, 0.1f, 1};
    for (const bool clear_tint : {true, false}) {
        SCOPED_TRACE(clear_tint ? "clear tint" : "visible tint");
        Frames f;
        if (clear_tint) f.ui.theme.tint = ui::Colour{0, 0, 0, 0};
        auto toggle = PressState::Pressed;
        const auto build = [&] {
            ui::shell::tool_button(f.ui, "bold", "Bold", ui::lasting(ICON), icon_colour, toggle);
        };
        f.frame(build);
        const Id button = f.in_bar("bold");
        const auto face = background(f.ui, button);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->fill, f.ui.theme.hover());
        EXPECT_EQ(face->rect.x1 - face->rect.x0, 22);
        EXPECT_EQ(face->rect.y1 - face->rect.y0, 22);
        EXPECT_EQ(face->radius, 4);
        const auto icons = painted<ui::Display::Icon>(f.ui);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].colour, icon_colour);
        // A 16-unit icon in the middle of the face.
        EXPECT_EQ(icons[0].at, (ui::Point{face->rect.x0 + 3, face->rect.y0 + 3}));
        const ui::Hit* hit = hit_of(f.ui, button);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->rect, face->rect);
        EXPECT_TRUE(hit->flags & ui::POINTER);

        toggle = PressState::NotPressed;
        f.frame(build);
        const ui::Colour resting = clear_tint ? ui::Colour{0, 0, 0, 0} : f.ui.theme.tint;
        EXPECT_EQ(background(f.ui, button)->fill, resting);
        // The pointer on it lights it up.
        f.point(button);
        for (int i = 0; i < 60; ++i) f.frame(build);
        EXPECT_EQ(background(f.ui, button)->fill, f.ui.theme.hover());
    }
}

TEST(MenuButton, OpensOnPressAndASecondPressClosesIt) {
    Frames f;
    ui::Anchor anchor;
    const auto build = [&] {
        anchor = ui::shell::menu_button(f.ui, "font", "Font", ui::lasting(ICON), PressState::None, MENU);
        if (f.ui.popup(MENU)) {
            ui::BoxSpec surface;
            surface.anchor = anchor;
            surface.width = ui::Size::fixed(100);
            surface.height = ui::Size::fixed(80);
            surface.flags = ui::POINTER;
            f.ui.open_as(MENU, surface);
            f.ui.pop();
        }
    };
    f.frame(build);
    const Id button = f.in_bar("font");
    EXPECT_EQ(anchor.kind, ui::Anchor::Below);
    EXPECT_EQ(anchor.id, Id::child(button, "menu"));
    EXPECT_EQ(f.box(Id::child(button, "menu"))->spec.offset.x, -9);
    EXPECT_EQ(f.box(button)->node->has_popup, true);
    EXPECT_EQ(f.box(button)->node->expanded, false);
    // Press only, no release: it opens on the press.
    const ui::Rect r = *f.ui.laid_out(button);
    f.ui.event(Event{Event::PointerMoved{r.x0 + 5, r.y0 + 5}});
    f.ui.event(Event{Event::Button{f.time, 0, true}});
    f.frame(build);
    EXPECT_TRUE(f.ui.popup(MENU));
    f.ui.event(Event{Event::Button{f.time, 0, false}});
    f.frame(build);
    EXPECT_TRUE(f.ui.popup(MENU));
    EXPECT_EQ(f.box(button)->spec.fill, f.ui.theme.hover());
    EXPECT_EQ(f.box(button)->node->expanded, true);
    // Pressing the button again closes the menu and does not open it again.
    f.click(button);
    f.frame(build);
    f.frame(build);
    EXPECT_FALSE(f.ui.popup(MENU));
}

// The menu's item texts start where the button's icon does, whatever the menu style's room.
TEST(MenuButton, ItsMenuTextLinesUpWithItsIcon) {
    for (const bool own_style : {false, true}) {
        SCOPED_TRACE(own_style ? "a menu style of the theme's own" : "the derived menu style");
        Frames f;
        if (own_style) {
            ui::theme::MenuStyle style = f.ui.theme.menu();
            style.padding = 6;
            style.row_padding = 11;
            f.ui.theme.menu_override = style;
        }
        std::vector<ui::popup::Item> items(2);
        items[0].label = "Cut";
        items[1].label = "Copy";
        const auto build = [&] {
            // Room on the left, so that the menu is not pushed back into the window.
            ui::BoxSpec room;
            room.width = ui::Size::fixed(120);
            room.height = ui::Size::fixed(40);
            f.ui.leaf("room", room);
            const ui::Anchor anchor =
                ui::shell::menu_button(f.ui, "font", "Font", ui::lasting(ICON), PressState::None, MENU);
            static_cast<void>(ui::popup::menu(f.ui, MENU, anchor, items, std::nullopt));
        };
        f.frame(build);
        const Id button = f.in_bar("font");
        f.point(button);
        f.press(true);
        f.frame(build);
        f.press(false);
        // Until the menu has finished opening.
        for (int i = 0; i < 60; ++i) f.frame(build);
        ASSERT_TRUE(f.ui.popup(MENU));
        const ui::Rect r = *f.ui.laid_out(button);
        std::optional<float> icon;
        for (const auto& painted_icon : painted<ui::Display::Icon>(f.ui)) {
            if (painted_icon.icon && *painted_icon.icon == ICON && painted_icon.at.x >= r.x0 &&
                painted_icon.at.x < r.x1) {
                icon = painted_icon.at.x;
            }
        }
        std::optional<float> text;
        for (const auto& label : painted<ui::Display::Text>(f.ui)) {
            if (label.label && label.label->text() == "Cut") text = label.at.x;
        }
        ASSERT_TRUE(icon && text);
        EXPECT_FLOAT_EQ(*text, *icon);
    }
}

TEST(SplitButton, NamesRingAndArrow) {
    Frames f;
    ui::Signal main;
    const auto build = [&](std::string_view label) {
        main = ui::shell::split_button(f.ui, "colour", label, ui::lasting(ICON), ui::Colour{1, 0, 0, 1},
                                       PressState::NotPressed, MENU);
    };
    f.frame([&] { build(""); });
    const Id v = f.in_bar("colour");
    EXPECT_FALSE(f.box(Id::child(v, "button"))->node->label);
    EXPECT_EQ(f.box(Id::child(v, "menu"))->node->label, " Options");
    ASSERT_EQ(f.box(Id::child(Id::child(v, "button"), "icon"))->marks.size(), 1u);
    f.frame([&] { build("Font Color"); });
    EXPECT_EQ(f.box(Id::child(v, "button"))->node->label, "Font Color");
    EXPECT_EQ(f.box(Id::child(v, "menu"))->node->label, "Font Color Options");
    // The pointer on the arrow fades the ring in; pressing it opens the menu.
    const ui::Rect arrow = *f.ui.laid_out(Id::child(v, "menu"));
    f.ui.event(Event{Event::PointerMoved{arrow.x0 + 3, arrow.y0 + 3}});
    f.frame([&] { build("Font Color"); });
    f.frame([&] { build("Font Color"); });
    const auto& ring = f.box(Id::child(v, "ring"))->spec.border;
    ASSERT_TRUE(ring);
    EXPECT_GT((*ring)[3], 0);
    EXPECT_LT((*ring)[3], f.ui.theme.hover()[3]);
    f.ui.event(Event{Event::Button{f.time, 0, true}});
    f.frame([&] { build("Font Color"); });
    EXPECT_TRUE(f.ui.popup(MENU));
}

TEST(Combo, DisabledNeverOpens) {
    Frames f;
    const auto build = [&](bool enabled) {
        ui::shell::combo(f.ui, "size", "Font Size", "11", 60, MENU, enabled);
    };
    f.frame([&] { build(false); });
    const Id combo = f.in_bar("size");
    const ui::Built* off = f.box(combo);
    EXPECT_EQ(off->spec.flags & ui::POINTER, 0u);
    EXPECT_FLOAT_EQ((*off->spec.border)[3], f.ui.theme.border[3] * 0.35f);
    EXPECT_TRUE(off->node->disabled);
    EXPECT_EQ(off->node->value, "11");
    // Drawn at 35 percent of the theme's border, text and muted alphas, and taking no pointer.
    const auto shown = [&](float alpha) {
        const auto border = background(f.ui, combo);
        ASSERT_TRUE(border && border->border);
        EXPECT_EQ(*border->border, faded(f.ui.theme.border, alpha));
        const auto texts = painted<ui::Display::Text>(f.ui);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].label->text(), "11");
        EXPECT_EQ(texts[0].colour, faded(f.ui.theme.text, alpha));
        const auto arrows = painted<ui::Display::Icon>(f.ui);
        ASSERT_EQ(arrows.size(), 1u);
        EXPECT_EQ(arrows[0].colour, faded(f.ui.theme.muted, alpha));
        EXPECT_EQ(hit_of(f.ui, combo) != nullptr, alpha == 1);
    };
    shown(0.35f);
    f.click(combo);
    f.frame([&] { build(false); });
    f.frame([&] { build(false); });
    EXPECT_FALSE(f.ui.popup(MENU));
    f.frame([&] { build(true); });
    shown(1);
    f.frame([&] { build(false); });
    f.click(combo);
    f.frame([&] { build(true); });
    f.click(combo);
    f.frame([&] { build(true); });
    EXPECT_TRUE(f.ui.popup(MENU));
}

TEST(Unavailable, TakesNoPointer) {
    Frames f;
    f.frame([&] { ui::shell::unavailable(f.ui, "paste", "Paste", ui::lasting(ICON), f.ui.theme.text, true); });
    const ui::Built* row = f.box(f.in_bar("paste"));
    EXPECT_TRUE(row->node->disabled);
    EXPECT_TRUE(row->node->has_popup);
    const ui::Rect r = *f.ui.laid_out(f.in_bar("paste"));
    EXPECT_EQ(f.ui.box_at(ui::Point{r.x0 + 2, r.y0 + 2}), std::nullopt);
}

TEST(UnreadDot, Circle) {
    Frames f;
    f.frame([&] { ui::shell::unread_dot(f.ui, ui::Point{2, 8}); });
    const ui::Built* dot = f.box(f.in_bar("unread"));
    EXPECT_EQ(dot->spec.width, ui::Size::fixed(6));
    EXPECT_EQ(dot->spec.radius, 3);
    EXPECT_EQ(dot->spec.fill, f.ui.theme.accent);
    // As painted: a round dot 6 units across at the position, in the accent colour, taking no
    // pointer and no room from the bar's other boxes.
    const auto rects = painted<ui::Display::Rect>(f.ui);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, (ui::Rect{2, 8, 8, 14}));
    EXPECT_EQ(rects[0].radius * 2, rects[0].rect.x1 - rects[0].rect.x0);
    EXPECT_EQ(rects[0].fill, f.ui.theme.accent);
    EXPECT_EQ(hit_of(f.ui, f.in_bar("unread")), nullptr);
    f.frame([&] {
        ui::shell::unread_dot(f.ui, ui::Point{2, 8});
        ui::BoxSpec next;
        next.width = ui::Size::fixed(10);
        next.height = ui::Size::fixed(10);
        f.ui.leaf("next", next);
    });
    EXPECT_EQ(f.ui.laid_out(f.in_bar("next"))->x0, 0);
}

// Section tabs.

using ui::shell::SectionTab;
using ui::shell::TabDrag;

std::vector<SectionTab> five() {
    std::vector<SectionTab> tabs;
    for (const char* name : {"Math", "Physics", "History", "Art", "Music"})
        tabs.push_back({name, ui::Colour{0.2f, 0.4f, 0.8f, 1}, false});
    return tabs;
}

struct Strip : Frames {
    Id strip = Id::child(Id::child(Id{0}, "bar"), "tabs");
    std::vector<SectionTab> tabs = five();
    ui::shell::SectionTabs out;
    float width = 800;

    void tabs_frame(std::size_t open, TabDrag drag = {}, ui::Clock::duration step = 16ms) {
        frame(
            [&] {
                ui::BoxSpec holder;
                holder.width = ui::Size::fixed(width);
                holder.height = ui::Size::fixed(28);
                ui.open("holder", holder);
                out = ui::shell::section_tabs(ui, strip, tabs, open, std::nullopt, std::nullopt,
                                              drag, ui.theme.background, ui.theme.accent,
                                              ui.theme.strip);
                ui.pop();
            },
            step);
    }
    Id tab(std::uint64_t i) const {
        return Id::child(strip, std::tuple<std::string_view, std::uint64_t>("tab", i));
    }
    float offset() { return *ui.state(Id::child(strip, "offset")).value; }
};

TEST(SectionTabs, NoTabs) {
    Strip f;
    f.tabs.clear();
    f.strip = Id::child(Id::child(Id::child(Id{0}, "bar"), "holder"), "tabs");
    f.tabs_frame(0);
    EXPECT_EQ(f.box(f.strip)->spec.width.value, 19);
    EXPECT_EQ(f.box(f.strip)->spec.height, ui::Size::fixed(28));
    EXPECT_EQ(f.out.open_tab, f.tab(0));
}

TEST(SectionTabs, DropSlotAndRoomMaking) {
    Strip f;
    f.tabs_frame(0);
    const ui::shell::TabGeometry g = ui::shell::tab_geometry(f.ui, f.tabs);
    // The third tab dragged right past the centre of the fourth.
    const float x = g.x[3] + g.w[3] / 2 - g.w[2] / 2 + 1;
    EXPECT_EQ(ui::shell::drop_slot(g, 2, x, 0), 3u);
    EXPECT_EQ(ui::shell::drop_slot(g, 2, x - 2, 0), 2u);
    for (int i = 0; i < 60; ++i) f.tabs_frame(0, TabDrag{TabDrag::Dragging, 2, x});
    EXPECT_EQ(f.out.drop_slot, 3u);
    const auto eased = [&](const char* name) {
        return *f.ui.state(Id::child(f.strip, std::tuple<std::string_view, std::string_view>(
                                                  "x", name)))
                    .value;
    };
    EXPECT_NEAR(eased("Art"), g.x[3] - g.w[2], 0.01);  // the fourth made room to the left
    EXPECT_NEAR(eased("Music"), g.x[4], 0.01);
    EXPECT_EQ(eased("History"), x);
    // Released: not at rest until the dropped tab is within 0.5 of its place.
    f.tabs_frame(0, TabDrag{TabDrag::Released, 2, 0});
    EXPECT_FALSE(f.out.at_rest);
    for (int i = 0; i < 60 && !f.out.at_rest; ++i) f.tabs_frame(0, TabDrag{TabDrag::Released, 2, 0});
    EXPECT_TRUE(f.out.at_rest);
    EXPECT_LT(std::fabs(eased("History") - g.x[2]), 0.5f);
    // A drag index naming no tab is ignored.
    f.tabs_frame(0, TabDrag{TabDrag::Dragging, 9, 10});
    EXPECT_FALSE(f.out.drop_slot);
}

TEST(SectionTabs, EdgeScrolling) {
    EXPECT_EQ(ui::shell::edge_scroll(0, 100, 200, 50, 100, 0.5f), 0);  // not near an edge
    // 10 units into the right zone: 8 × 10 units per second.
    EXPECT_FLOAT_EQ(ui::shell::edge_scroll(0, 100, 200, 50, 140, 0.5f), 40);
    EXPECT_FLOAT_EQ(ui::shell::edge_scroll(100, 100, 200, 50, 140, 0.5f), 100);  // at the end
    EXPECT_FLOAT_EQ(ui::shell::edge_scroll(50, 100, 200, 50, 5, 0.25f), 20);
    EXPECT_FLOAT_EQ(ui::shell::edge_scroll(0, 100, 200, 50, 5, 0.25f), 0);  // at the start

    Strip f;
    f.width = 200;
    f.tabs_frame(0);
    f.tabs_frame(0);
    const ui::shell::TabGeometry g = ui::shell::tab_geometry(f.ui, f.tabs);
    const float most = g.content - 200;
    for (int i = 0; i < 400; ++i) f.tabs_frame(0, TabDrag{TabDrag::Dragging, 0, 200 - g.w[0]});
    EXPECT_FLOAT_EQ(*f.ui.state(Id::child(f.strip, "scroll")).value, most);
}

TEST(SectionTabs, ScrollingToTheOpenTabAndTheWheel) {
    Strip f;
    f.width = 200;
    f.tabs_frame(0);
    f.tabs_frame(0);
    EXPECT_EQ(f.offset(), 0);
    EXPECT_EQ(f.box(f.strip)->spec.fades.x, 0);
    EXPECT_EQ(f.box(f.strip)->spec.fades.y, 20);
    const ui::shell::TabGeometry g = ui::shell::tab_geometry(f.ui, f.tabs);
    f.tabs_frame(4);  // right of the visible part: eased until its right edge + 13 shows
    const float goal = g.x[4] + g.w[4] + 13 - 200;
    EXPECT_EQ(*f.ui.state(Id::child(f.strip, "scroll")).value, goal);
    EXPECT_LT(f.offset(), goal);
    for (int i = 0; i < 100; ++i) f.tabs_frame(4);
    EXPECT_EQ(f.offset(), goal);
    EXPECT_EQ(f.box(f.strip)->spec.fades.x, 20);
    // A wheel turn moves at once, and later frames keep it while the open tab stays.
    const ui::Rect r = *f.ui.laid_out(f.strip);
    f.ui.event(Event{Event::PointerMoved{r.x0 + 5, r.y0 + 5}});
    f.ui.event(Event{Event::Wheel{0, 30}});
    f.tabs_frame(4);
    EXPECT_EQ(f.offset(), goal - 30);
    for (int i = 0; i < 10; ++i) f.tabs_frame(4);
    EXPECT_EQ(f.offset(), goal - 30);
    f.ui.event(Event{Event::Wheel{0, 100000}});
    f.tabs_frame(4);
    EXPECT_EQ(f.offset(), 0);  // never below 0
    // Opening a tab left of the view scrolls its left edge to the strip's.
    f.tabs_frame(2);
    for (int i = 0; i < 100; ++i) f.tabs_frame(2);
    EXPECT_EQ(f.offset(), std::max(0.0f, g.x[2] + g.w[2] + 13 - 200));
}

TEST(SectionTabs, HeightsClicksAndUnread) {
    Strip f;
    f.tabs[3].unread = true;
    f.scale = 1.5f;
    for (int i = 0; i < 60; ++i) f.tabs_frame(1);
    EXPECT_EQ(f.box(f.tab(1))->spec.height, ui::Size::fixed(26));
    EXPECT_EQ(f.box(f.tab(0))->spec.height, ui::Size::fixed(22));
    EXPECT_TRUE(f.box(f.tab(1))->node->selected.value_or(false));
    f.tabs_frame(0);
    f.tabs_frame(0);  // mid-way: heights stay on device pixels
    const float h = f.box(f.tab(1))->spec.height.value;
    EXPECT_GT(h, 22);
    EXPECT_LT(h, 26);
    EXPECT_FLOAT_EQ(std::round(h * 1.5f), h * 1.5f);
    // The dot sits in the tab's left padding.
    const ui::Built* dot =
        f.box(Id::child(f.strip, std::tuple<std::string_view, std::uint64_t>("unread", 3)));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->spec.offset.x, f.box(f.tab(3))->spec.offset.x + 2);
    // A click on the open tab is not reported; on another it is.
    f.scale = 1;
    for (int i = 0; i < 60; ++i) f.tabs_frame(0);
    f.click(f.tab(0));
    f.tabs_frame(0);
    EXPECT_FALSE(f.out.clicked);
    f.click(f.tab(3));
    f.tabs_frame(0);
    EXPECT_EQ(f.out.clicked, 3u);
}

}  // namespace
