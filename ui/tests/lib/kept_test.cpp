// Kept runs of boxes: last frame's records taken again while nothing they show has changed, built
// again as soon as anything has, and drawn and hit exactly as built.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "ui/shell/controls.hpp"
#include "ui/tests/frames.hpp"
#include "ui/widgets/roles.hpp"

namespace {

using ui::Id;
using ui::testing::Frames;

const ui::SharedIcon ICON = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="2" y="2" width="12" height="12" fill="currentColor"/></svg>)"});

// A row of the kinds a toolbar group holds: buttons with hover fades and roles, a label cut to
// fit, a mark, a split button easing on hover, and a foldable box of two forms.
struct Group {
    int builds = 0;
    float width = 800;
    bool clicked = false;
    int extras = 0;  // plain boxes at the row's end

    void build(ui::Ui& ui) {
        ++builds;
        ui::BoxSpec row;
        row.width = ui::Size::share(1);
        row.height = ui::Size::children();
        row.gap = 2;
        (void)ui.open("row", std::move(row));
        for (int i = 0; i < 3; ++i) {
            const Id id = ui.open(std::string("button ") + std::to_string(i), [&](ui::BoxSpec& s) {
                s.width = ui::Size::fixed(40);
                s.height = ui::Size::fixed(22);
                s.flags = ui::POINTER;
                s.radius = 4;
                s.role = ui::widgets::role::BUTTON;
                s.text = "B" + std::to_string(i);
                s.fill_target = ui.theme.hover();
            });
            ui.mark(ui::Rect{2, 18, 38, 20}, ui.theme.accent, 0);
            ui.pop();
            clicked |= ui.signal(id).clicked;
        }
        (void)ui.leaf("cut", [](ui::BoxSpec& s) {
            s.width = ui::Size{ui::Size::Fixed, 60, 0.5f};
            s.height = ui::Size::fixed(22);
            s.text = "A label far too long for its box";
            s.overflow = ui::Ellipsis;
        });
        (void)ui::shell::split_button(ui, "split", "Split", ICON, std::nullopt,
                                      ui::shell::PressState::NotPressed, Id::child(Id{0}, "menu"));
        (void)ui.open("fold", [](ui::BoxSpec& s) {
            s.width = ui::Size::children();
            s.height = ui::Size::children();
            s.fold = 1;
        });
        (void)ui.leaf("full", [](ui::BoxSpec& s) {
            s.width = ui::Size::fixed(300);
            s.height = ui::Size::fixed(22);
            s.text = "The full form";
        });
        (void)ui.leaf("folded", [](ui::BoxSpec& s) {
            s.width = ui::Size::fixed(30);
            s.height = ui::Size::fixed(22);
            s.text = "F";
        });
        ui.pop();
        for (int i = 0; i < extras; ++i)
            (void)ui.leaf(std::string("extra ") + std::to_string(i), [](ui::BoxSpec& s) {
                s.width = ui::Size::fixed(10);
                s.height = ui::Size::fixed(22);
            });
        ui.pop();
    }
};

// A frame with a box before the run and one after it, the run kept when `unchanged`.
struct Window {
    Frames f;
    Group group;
    bool unchanged = true;
    bool group_unchanged = true;  // the group alone
    bool taken = false;
    float before_height = 20;
    int leading = 0;  // boxes before the runs, beside "before"
    // A second run beside the group: one foldable box, which the strip folds when narrow.
    bool folding = false;

    void frame() {
        f.frame([&] {
            (void)f.ui.leaf("before", [&](ui::BoxSpec& s) {
                s.width = ui::Size::fixed(100);
                s.height = ui::Size::fixed(before_height);
                s.text = "Before";
            });
            for (int i = 0; i < leading; ++i)
                (void)f.ui.leaf(std::string("lead ") + std::to_string(i), [](ui::BoxSpec& s) {
                    s.width = ui::Size::fixed(10);
                    s.height = ui::Size::fixed(4);
                });
            ui::BoxSpec strip;
            strip.width = ui::Size::fixed(group.width);
            strip.height = ui::Size::children();
            (void)f.ui.open("strip", std::move(strip));
            taken = f.ui.kept("group", unchanged && group_unchanged, [&] { group.build(f.ui); });
            if (folding)
                (void)f.ui.kept("folding", unchanged, [&] {
                    (void)f.ui.open("fold", [](ui::BoxSpec& s) {
                        s.width = ui::Size::children();
                        s.height = ui::Size::children();
                        s.fold = 0;
                    });
                    (void)f.ui.leaf("full", [](ui::BoxSpec& s) {
                        s.width = ui::Size::fixed(150);
                        s.height = ui::Size::fixed(22);
                        s.text = "Full";
                    });
                    (void)f.ui.leaf("folded", [](ui::BoxSpec& s) {
                        s.width = ui::Size::fixed(40);
                        s.height = ui::Size::fixed(22);
                        s.text = "F";
                    });
                    f.ui.pop();
                });
            f.ui.pop();
            (void)f.ui.leaf("after", [](ui::BoxSpec& s) {
                s.width = ui::Size::fixed(100);
                s.height = ui::Size::fixed(20);
                s.text = "After";
            });
        });
    }
};

Id in_row(std::string_view key) {
    return Id::child(Id::child(Id::child(Id{0}, "strip"), "row"), key);
}

// What the frame shows and where its input goes.
void expect_same_frame(const ui::Ui& kept, const ui::Ui& built) {
    ASSERT_EQ(kept.boxes.size(), built.boxes.size());
    for (std::size_t i = 0; i < kept.boxes.size(); ++i) {
        EXPECT_EQ(kept.boxes[i].id, built.boxes[i].id) << i;
        EXPECT_EQ(kept.boxes[i].parent, built.boxes[i].parent) << i;
        EXPECT_EQ(kept.boxes[i].children, built.boxes[i].children) << i;
        EXPECT_EQ(kept.boxes[i].rect, built.boxes[i].rect) << i;
        EXPECT_EQ(kept.boxes[i].hidden, built.boxes[i].hidden) << i;
    }
    // Labels are the two toolkits' own: a text entry is compared by what it shows. A run painted
    // as the last frame painted it stands for its entries.
    const std::vector<ui::Display> shown = ui::flattened(kept.display);
    const std::vector<ui::Display> expected = ui::flattened(built.display);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto* a = std::get_if<ui::Display::Text>(&shown[i].kind);
        const auto* b = std::get_if<ui::Display::Text>(&expected[i].kind);
        if (a && b) {
            EXPECT_EQ(a->label->text(), b->label->text()) << i;
            EXPECT_TRUE(a->at == b->at && a->clip == b->clip && a->colour == b->colour) << i;
        } else {
            EXPECT_TRUE(shown[i] == expected[i]) << i;
        }
    }
    ASSERT_EQ(kept.hits.size(), built.hits.size());
    for (std::size_t i = 0; i < kept.hits.size(); ++i) {
        EXPECT_EQ(kept.hits[i].id, built.hits[i].id);
        EXPECT_EQ(kept.hits[i].rect, built.hits[i].rect);
    }
    EXPECT_TRUE(kept.accessibility_tree("w", 1).nodes == built.accessibility_tree("w", 1).nodes);
}

TEST(Kept, AnUntouchedRunIsTakenAgainAndDrawsAndHitsAsBuilt) {
    // Wide, and narrow enough that the label is cut and the foldable box folds.
    for (const float width : {800.0f, 200.0f}) {
        SCOPED_TRACE(width);
        Window kept, built;
        built.unchanged = false;
        kept.group.width = built.group.width = width;
        for (int n = 0; n < 4; ++n) {
            kept.frame();
            built.frame();
            EXPECT_EQ(kept.taken, n > 0) << n;
            expect_same_frame(kept.f.ui, built.f.ui);
        }
        EXPECT_EQ(kept.group.builds, 1);
        EXPECT_EQ(built.group.builds, 4);
        // The cut label is cut from the label as opened, not cut again.
        const ui::Built* cut = kept.f.box(in_row("cut"));
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->label->text(), built.f.box(in_row("cut"))->label->text());
    }
}

TEST(Kept, BuiltAgainExactlyWhenAnythingItShowsMayHaveChanged) {
    struct Case {
        const char* name;
        // Done before the frame that must build; `settle` after it, for the frame that keeps.
        std::function<void(Window&)> touch;
        std::function<void(Window&)> settle;
    };
    const Id split_main = Id::child(in_row("split"), "button");
    const Case cases[] = {
        {"the caller's inputs changed", [](Window& w) { w.unchanged = false; },
         [](Window& w) { w.unchanged = true; }},
        {"the pointer over one of its boxes", [](Window& w) { w.f.point(in_row("button 1")); },
         [](Window& w) { w.f.point(Id::child(Id{0}, "after")); }},
        {"a box of it focused", [](Window& w) { w.f.ui.focused = in_row("button 2"); },
         [](Window& w) { w.f.ui.focused.reset(); }},
        {"a popup open", [](Window& w) { w.f.ui.open_popup(Id::child(Id{0}, "elsewhere")); },
         [](Window& w) { w.f.ui.popups.clear(); }},
        {"another scale", [](Window& w) { w.f.scale = 2; }, [](Window&) {}},
        {"the fonts laid out again",
         [](Window& w) {
             std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
             w.f.ui.preview_font(std::make_shared<const std::vector<std::uint8_t>>(
                                     std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                                 "Preview");
         },
         [](Window&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.frame();
        w.frame();
        ASSERT_TRUE(w.taken);
        c.touch(w);
        w.frame();
        EXPECT_FALSE(w.taken);
        c.settle(w);
        w.frame();
        w.frame();
        EXPECT_TRUE(w.taken);
    }
    {
        SCOPED_TRACE("the pointer elsewhere");
        Window w;
        w.frame();
        w.f.point(Id::child(Id{0}, "before"));
        w.frame();
        w.frame();
        EXPECT_TRUE(w.taken);
    }
    {
        SCOPED_TRACE("a frame without it");
        Window w;
        w.frame();
        w.f.frame([] {});
        w.frame();
        EXPECT_FALSE(w.taken);
        w.frame();
        EXPECT_TRUE(w.taken);
    }
    {
        // The split button's face fades after the pointer leaves it: built until it rests, and
        // the resting face is the one a fresh build draws.
        SCOPED_TRACE("a value easing");
        Window w, built;
        built.unchanged = false;
        for (Window* each : {&w, &built}) {
            each->frame();
            each->f.point(split_main);
            each->frame();
            each->frame();
            each->f.point(Id::child(Id{0}, "after"));
        }
        int easing = 0;
        for (int n = 0; n < 60; ++n) {
            w.frame();
            built.frame();
            if (w.taken) break;
            ++easing;
        }
        EXPECT_GT(easing, 2);
        EXPECT_LT(easing, 60);
        EXPECT_FALSE(w.f.ui.animating);
        expect_same_frame(w.f.ui, built.f.ui);
    }
}

// A window whose runs are kept beside one built whole every frame, both with the folding run,
// after their first frame.
void start_beside(Window& kept, Window& built) {
    built.unchanged = false;
    kept.folding = built.folding = true;
    kept.frame();
    built.frame();
}

TEST(Kept, LaidOutAsBeforeOnlyWhileItsRoomAndPlaceAreAsBefore) {
    // Each step changes what lies outside the two runs, which are taken again regardless: the
    // group row's share of the strip, the folds (the strip's of the second run, the row's inside
    // the group) and the cut label, or only where they stand.
    struct Step {
        const char* name;
        float width;
        float before_height;
        bool anew;  // its first frame lays the run out anew
    };
    const Step steps[] = {
        {"as it was", 800, 20, false},
        {"narrower: folded and cut", 200, 20, true},
        {"a little wider", 205, 20, true},
        {"half a unit wider", 205.5f, 20, true},
        {"moved down", 205.5f, 31, true},
        {"moved a quarter unit: onto the same pixels", 205.5f, 31.25f, false},
        {"moved half a unit more: onto the next", 205.5f, 31.75f, true},
        {"narrow enough to fold the second run", 120, 31.75f, true},
        {"wider, the second run still folded", 125, 31.75f, true},
        {"wide again", 800, 31.75f, true},
    };
    Window kept, built;
    start_beside(kept, built);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (Window* w : {&kept, &built}) {
            w->group.width = step.width;
            w->before_height = step.before_height;
        }
        for (int n = 0; n < 2; ++n) {
            kept.frame();
            built.frame();
            ASSERT_TRUE(kept.taken);
            // The first frame after a change lays the run out anew, the next as before.
            EXPECT_EQ(kept.f.ui.laid_taken, n == 0 && step.anew ? 0u : 2u) << n;
            expect_same_frame(kept.f.ui, built.f.ui);
        }
    }
    // Off, nothing is laid out as before, and the frames are the same.
    kept.f.ui.keep_layout = false;
    kept.frame();
    built.frame();
    EXPECT_EQ(kept.f.ui.laid_taken, 0u);
    expect_same_frame(kept.f.ui, built.f.ui);
}

TEST(Kept, TakenAgainWhereverItsRecordsLayAmongTheFramesBoxes) {
    // Last frame's records are taken where they lie when the run opens at the same place; else
    // they are moved, and those a box of this frame would write over are moved aside first.
    struct Step {
        const char* name;
        int leading;
        int extras;
        bool group_built;  // the group is built anew in the step's first frame
    };
    const Step steps[] = {
        {"as it was", 0, 0, false},
        {"three boxes more before both runs", 3, 0, false},
        {"as many again", 3, 0, false},
        {"two fewer", 1, 0, false},
        {"the group built longer, over the second run's place", 1, 2, true},
        {"the group built shorter: the second run lies past its place", 1, 0, true},
        {"the group built as long", 1, 0, true},
        {"both at once: more before, the group longer", 4, 3, true},
        {"none before, the group as long", 0, 3, false},
    };
    Window kept, built;
    start_beside(kept, built);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (Window* w : {&kept, &built}) {
            w->leading = step.leading;
            w->group.extras = step.extras;
        }
        kept.group_unchanged = !step.group_built;
        for (int n = 0; n < 2; ++n) {
            kept.frame();
            built.frame();
            EXPECT_EQ(kept.taken, n > 0 || !step.group_built) << n;
            EXPECT_EQ(kept.f.ui.kept_taken, n > 0 || !step.group_built ? 2u : 1u) << n;
            expect_same_frame(kept.f.ui, built.f.ui);
            kept.group_unchanged = true;
        }
    }
}

TEST(Kept, AClickOnAKeptRunReachesItsControl) {
    Window w;
    w.frame();
    w.frame();
    ASSERT_TRUE(w.taken);
    w.f.click(in_row("button 0"));
    w.frame();
    EXPECT_FALSE(w.taken);
    EXPECT_TRUE(w.group.clicked);
}

TEST(Kept, ARunThatOpensAnAnchoredBoxIsNotKept) {
    Frames f;
    int builds = 0;
    for (int n = 0; n < 3; ++n) {
        f.frame([&] {
            (void)f.ui.kept("run", true, [&] {
                ++builds;
                (void)f.ui.leaf("tip", [](ui::BoxSpec& s) {
                    s.width = ui::Size::fixed(20);
                    s.height = ui::Size::fixed(20);
                    s.anchor = ui::Anchor{ui::Anchor::Floating};
                });
            });
        });
    }
    EXPECT_EQ(builds, 3);
}

}  // namespace
