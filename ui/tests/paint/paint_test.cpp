// Painting laid-out frames into display entries, layers and hit regions.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "ui/layout/layout.hpp"
#include "ui/lib/ui.hpp"

namespace {

using namespace std::chrono_literals;
using ui::BoxSpec;
using ui::Colour;
using ui::Display;
using ui::Id;
using ui::Rect;
using ui::Size;

const ui::Instant T0 = ui::Instant{} + 1000s;

// Loads one font by its path, so the text in these tests is shaped from a named file.
std::shared_ptr<const draw::text::FontSystem> test_fonts() {
    return draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
}

BoxSpec fixed(float w, float h) {
    BoxSpec spec;
    spec.width = Size::fixed(w);
    spec.height = Size::fixed(h);
    return spec;
}

// Copies out the entries of one kind in painting order. Where they stood among the other kinds is
// lost, so tests about order between kinds look at the display list itself.
template <typename Kind>
std::vector<Kind> all(const std::vector<Display>& list) {
    std::vector<Kind> out;
    for (const Display& d : list)
        if (const auto* k = std::get_if<Kind>(&d.kind)) out.push_back(*k);
    return out;
}

// A Ui with fonts that goes through whole frames, painting included. State lasts from one begin to
// the next, which the tests that build twice rely on.
struct Frame {
    ui::Ui ui{T0, 500ms, test_fonts()};
    ui::Instant time = T0;
    void begin(float scale = 1) {
        time += 16ms;
        ui.begin(800, 600, scale, time);
    }
    // Finishing comes before painting. A test that has to change a box's state between the two
    // makes both calls itself.
    void end() {
        ui.finish();
        ui.paint_window();
    }
};

TEST(Outline, ClosedShapeOfTenByFourIsItsCornersDegenerated) {
    // The path runs from the bottom left up, across and down. A radius of 0 still writes a curve
    // for each corner, with all its points on the corner itself, so the form of the path does not
    // depend on the radius.
    EXPECT_EQ(ui::outline(false, 0, {10, 4}, 0),
              "M0 4C0 4 0 4 0 4L0 0C0 0 0 0 0 0L10 0C10 0 10 0 10 0L10 4C10 4 10 4 10 4Z");
    // A tab: the right edge leans out at 45 degrees, the path stays open.
    const std::string tab = ui::outline(true, 6, {40, 20}, 4);
    // rfind from position 0 looks only at the start of the string: the path must not begin at the
    // right foot, yet must contain it further on.
    EXPECT_EQ(tab.rfind("L54 20", 0), std::string::npos);
    EXPECT_NE(tab.find("L54 20C54 20 54 20 54 20"), std::string::npos) << tab;
    EXPECT_NE(tab.back(), 'Z');
    std::string numbers;
    // Numbers take the fewest digits that give the float back, so 0.1f is not written with its
    // trailing error. There is no exponent even for 1e-7, and negative zero keeps its sign.
    for (const float v : {0.5f, -2.25f, -0.0f, 1e-7f, 123456.78f, 0.1f}) {
        ui::append_number(numbers, v);
        numbers += ' ';
    }
    EXPECT_EQ(numbers, "0.5 -2.25 -0 0.0000001 123456.78 0.1 ");
}

TEST(Corner, ArcsEndOnTheEdgesAndKnowWhichWayTheyTurn) {
    // Each point is x, y and the radius of its corner. Corner 1 at (10, 0) with radius 2 begins
    // its arc 2 units before the vertex along the top edge and ends it 2 units down the right
    // edge.
    const std::array<float, 3> square[] = {{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 10, 2}};
    const ui::Corner c = ui::Corner::create(square, 1);
    EXPECT_EQ(c.start, (ui::Point{8, 0}));
    EXPECT_EQ(c.end, (ui::Point{10, 2}));
    // 0.5522848 is the usual factor for drawing a quarter circle as a cubic curve: the control
    // point lies at 8 + 1.1046 = 9.1046, on the edge the arc leaves.
    EXPECT_FLOAT_EQ(c.control1.x, 8 + 0.5522848f * 2);
    EXPECT_FLOAT_EQ(c.control2.y, 2 - 0.5522848f * 2);
    EXPECT_TRUE(c.convex);
    // At (5, 5) the path turns from direction (5, 5) to (5, -5), a cross product of -50. At the
    // square's corner it is +100, so the sign tells a notch from an outer corner.
    const std::array<float, 3> notch[] = {{0, 0, 1}, {5, 5, 1}, {10, 0, 1}, {10, 10, 1}};
    EXPECT_FALSE(ui::Corner::create(notch, 1).convex);
    // Four points have corners 0 to 3. Index 4 has to end the process; the empty pattern accepts
    // whatever it prints.
    EXPECT_DEATH(ui::Corner::create(square, 4), "");
}

TEST(Paint, AFrameBuiltTwiceGivesTheSameListLayersAndHits) {
    Frame f;
    // Builds the same scene on the same Ui each time, so the second run starts with the state the
    // first one left and any drift between frames shows up.
    const auto build = [&] {
        f.begin();
        BoxSpec bar = fixed(800, 40);
        bar.fill = Colour{0.9f, 0.9f, 0.9f, 1};
        bar.gap = 4;
        bar.padding = {4, 4};
        // The bar's fill is opaque, so these fades are painted as strips of colour and add no
        // erasing path to the count at the end.
        bar.fades = {3, 0};
        f.ui.open("bar", bar);
        for (std::size_t i = 0; i < 3; ++i) {
            BoxSpec button;
            button.width = Size::content();
            button.height = Size::fixed(32);
            button.padding = {8, 0};
            button.text = "Button " + std::to_string(i);
            button.fill_target = Colour{0, 0.5f, 1, 1};
            button.border = Colour{0, 0, 0, 1};
            button.radius = 4;
            button.flags = ui::POINTER | ui::FOCUSABLE;
            button.role = ui::access::role_byte(ui::access::Role::Button);
            f.ui.leaf(i, button);
        }
        f.ui.pop();
        BoxSpec menu = fixed(120, 0);
        menu.height = Size::children();
        menu.vertical = true;
        // The menu hangs below the second button, named by an id worked out from its keys: "bar"
        // under the root, then index 1. The keys and their types have to match those the boxes
        // were opened with.
        menu.anchor =
            ui::Anchor{ui::Anchor::Below, Id::child(Id::child(Id{0}, "bar"), std::size_t{1})};
        menu.fill = Colour{1, 1, 1, 1};
        menu.shadow = Colour{0, 0, 0, 0.3f};
        f.ui.open("menu", menu);
        BoxSpec row = fixed(0, 22);
        row.width = Size::share(1);
        row.text = "Row";
        row.flags = ui::POINTER;
        f.ui.leaf("row", row);
        f.ui.pop();
        BoxSpec tab = fixed(90, 28);
        // A shaped box is painted with paths instead of rectangles. Having no POINTER flag, it
        // records no hit either.
        tab.shape = 1;
        tab.slant = 6;
        tab.fill = Colour{1, 0, 0, 1};
        tab.border = Colour{0, 0, 0, 1};
        tab.shadow = Colour{0, 0, 0, 0.5f};
        f.ui.leaf("tab", tab);
        f.end();
    };
    build();
    const std::vector<Display> first = f.ui.display;
    const std::vector<ui::Hit> hits = f.ui.hits;
    const std::size_t layers = f.ui.layers.size();
    std::vector<draw::render::Layer> described;
    // Described now, because the second build replaces the Ui's layers.
    for (const ui::Layer& layer : f.ui.layers) described.push_back(ui::Primitives::layer(layer, 1));
    build();
    EXPECT_EQ(f.ui.display, first);
    ASSERT_EQ(f.ui.hits.size(), hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(f.ui.hits[i].id, hits[i].id);
        EXPECT_EQ(f.ui.hits[i].rect, hits[i].rect);
        EXPECT_EQ(f.ui.hits[i].flags, hits[i].flags);
    }
    ASSERT_EQ(f.ui.layers.size(), layers);
    for (std::size_t i = 0; i < layers; ++i) {
        const draw::render::Layer again = ui::Primitives::layer(f.ui.layers[i], 1);
        EXPECT_EQ(again.primitives.size(), described[i].primitives.size());
        EXPECT_EQ(again.scissor, described[i].scissor);
        EXPECT_EQ(again.clip, described[i].clip);
        EXPECT_EQ(again.offset, described[i].offset);
        // Compares only which kind of primitive stands at each place; the values are covered by
        // comparing the display lists above.
        for (std::size_t k = 0; k < again.primitives.size(); ++k)
            EXPECT_EQ(again.primitives[k].value.index(), described[i].primitives[k].value.index());
    }
    // Three button labels and the menu row's text.
    EXPECT_EQ(all<Display::Text>(first).size(), 4u);
    EXPECT_EQ(hits.size(), 4u) << "three buttons and the menu's row";
    EXPECT_EQ(all<Display::Path>(first).size(), 3u)
        << "tab shadow, fill and border; fades over an opaque fill erase nothing";
}

// An icon's documents are kept from frame to frame while the box asks for the same ones; other
// documents are painted the frame they are asked for.
TEST(Paint, IconsShowTheDocumentsOfTheirFrame) {
    Frame f;
    const std::string square = "<svg viewBox='0 0 16 16'><rect width='16' height='16'/></svg>";
    const std::string dot = "<svg viewBox='0 0 16 16'><circle cx='8' cy='8' r='4'/></svg>";
    // Paints one frame with the given document and returns the pointer held by the icon's display
    // entry, so that the caller can compare identity as well as content.
    const auto shown = [&](const std::string& svg) {
        f.begin();
        BoxSpec button = fixed(24, 24);
        button.icon = std::vector<std::string>{svg};
        f.ui.leaf("button", button);
        f.end();
        const auto icons = all<Display::Icon>(f.ui.display);
        EXPECT_EQ(icons.size(), 1u);
        return icons.empty() ? nullptr : icons[0].icon;
    };
    const auto first = shown(square);
    const auto again = shown(square);
    // This compares addresses, not documents. `first` still owns its vector, so a fresh copy could
    // not land at the same address and pass by chance.
    EXPECT_EQ(again, first) << "the same documents, not copied again";
    const auto changed = shown(dot);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, std::vector<std::string>{dot});
    EXPECT_EQ(*first, std::vector<std::string>{square}) << "an earlier frame's entry keeps its own";
}

// A caller's kept documents are painted as they are, with no copy, and measured as an icon as
// copied ones are; a box that then asks for copied documents shows those.
TEST(Paint, SharedIconsArePaintedAsGivenAndMeasuredAsIcons) {
    Frame f;
    // Static because `lasting` hands out a pointer to this very vector: it has to outlive the Ui
    // and the entries that refer to it.
    static const std::vector<std::string> square{
        "<svg viewBox='0 0 16 16'><rect width='16' height='16'/></svg>"};
    const std::vector<std::string> dot{
        "<svg viewBox='0 0 16 16'><circle cx='8' cy='8' r='4'/></svg>"};
    struct Shown {
        std::shared_ptr<const std::vector<std::string>> icon;
        float width = 0;
    };
    const auto shown = [&](bool shared, const std::vector<std::string>& documents) {
        f.begin();
        BoxSpec button;
        // A width taken from the content makes the room kept for the icon measurable; with a fixed
        // width both kinds would agree whatever was measured.
        button.width = Size::content();
        button.height = Size::fixed(24);
        button.text = "Bold";
        if (shared) {
            button.shared_icon = ui::lasting(documents);
        } else {
            button.icon = documents;
        }
        const Id id = f.ui.open("button", button);
        f.ui.pop();
        f.end();
        const auto icons = all<Display::Icon>(f.ui.display);
        EXPECT_EQ(icons.size(), 1u);
        const auto laid = f.ui.laid_out(id);
        return Shown{icons.empty() ? nullptr : icons[0].icon, laid ? laid->x1 - laid->x0 : 0};
    };
    const Shown copied = shown(false, square);
    const Shown given = shown(true, square);
    EXPECT_EQ(given.icon.get(), &square) << "the caller's documents, not a copy";
    EXPECT_EQ(given.width, copied.width) << "room for the icon beside the text";
    // Changes the same box from shared to copied documents, and the last check changes it back.
    // Neither kind may linger from the frame before.
    const Shown other = shown(false, dot);
    ASSERT_TRUE(other.icon);
    EXPECT_EQ(*other.icon, dot);
    EXPECT_EQ(shown(true, square).icon.get(), &square);
}

TEST(Paint, ABoxOutsideItsClipRecordsNoHitAndHidesItsChildren) {
    Frame f;
    f.begin();
    BoxSpec pane = fixed(100, 100);
    pane.flags = ui::CLIP;
    pane.vertical = true;
    f.ui.open("pane", pane);
    // Fills the pane and more, so the next box starts at y = 150, wholly below the pane's clip of
    // 0..100.
    f.ui.leaf("spacer", fixed(100, 150));
    BoxSpec out = fixed(100, 20);
    out.flags = ui::POINTER | ui::CLIP;
    out.fill = Colour{1, 0, 0, 1};
    const Id gone = f.ui.open("out", out);
    BoxSpec inner = fixed(50, 10);
    inner.flags = ui::POINTER;
    f.ui.leaf("inner", inner);
    f.ui.pop();
    BoxSpec same = fixed(100, 100);
    same.flags = ui::CLIP;
    same.offset = {0, 0};
    // Detached at offset 0, 0, the box leaves the column and covers the pane exactly. Its clip is
    // then the one already in force, and no entry is needed.
    same.flags |= ui::DETACHED;
    f.ui.leaf("same", same);
    f.ui.pop();
    f.end();
    for (const ui::Hit& hit : f.ui.hits) EXPECT_NE(hit.id, gone);
    EXPECT_TRUE(f.ui.hits.empty()) << "the inner box is outside the empty clip it was given";
    const auto clips = all<Display::Clip>(f.ui.display);
    // The pane's clip and its restore; the hidden box's empty clip and the restore of the
    // pane's; none for the detached box, whose clip equals its parent's.
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[0].rect, (Rect{0, 0, 100, 100}));
    // Clips are intersected with their parent's. With nothing in common, the result is an empty
    // rectangle at the box's own top left corner.
    EXPECT_EQ(clips[1].rect, (Rect{0, 150, 0, 150}));
    EXPECT_EQ(clips[2].rect, (Rect{0, 0, 100, 100}));
    // With the pane closed, no clip is left in force.
    EXPECT_EQ(clips[3].rect, std::nullopt);
    EXPECT_EQ(all<Display::Rect>(f.ui.display).size(), 1u) << "its own background still painted";
}

TEST(Paint, FillsEaseTowardTheirTargetPremultiplied) {
    struct Case {
        std::optional<Colour> fill;
        Colour target;
        float hover;
        Colour expected;
    };
    // Mixing is weighted by alpha. Halfway from no fill to red stays full red at alpha 0.5, where
    // mixing plain channels would darken it to 0.5 red. A quarter of the way from blue to red
    // gives 0.25 and 0.75. Where both ends are transparent there is no alpha to divide by, and the
    // result has to be plain zeros.
    const Case cases[] = {
        {std::nullopt, {0, 0, 0, 0}, 0.5f, {0, 0, 0, 0}},
        {Colour{0, 0, 0, 0}, {0, 0, 0, 0}, 1, {0, 0, 0, 0}},
        {std::nullopt, {1, 0, 0, 1}, 0.5f, {1, 0, 0, 0.5f}},
        {Colour{0, 0, 1, 1}, {1, 0, 0, 1}, 0.25f, {0.25f, 0, 0.75f, 1}},
    };
    for (const Case& c : cases) {
        Frame f;
        f.begin();
        BoxSpec spec = fixed(10, 10);
        spec.fill = c.fill;
        spec.fill_target = c.target;
        const Id id = f.ui.open("box", spec);
        f.ui.pop();
        f.ui.finish();
        // Set after finishing and before painting, so that painting sees exactly this value.
        f.ui.state(id).hover = c.hover;
        f.ui.paint_window();
        const auto rects = all<Display::Rect>(f.ui.display);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].fill, c.expected) << c.hover;
    }
}

TEST(Paint, EdgeFadesBlendTheContentIntoWhatLiesBeneath) {
    // A strip at distance i of n has weight w = (3 - 2t)t², t = 1 - (i + 0.5) / n: the content
    // keeps 1 - w, what lies beneath shows with w. Beneath is the box's own fill over its
    // parents' fills; only where that is not opaque is the content erased.
    const Colour white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        const char* name;
        float length;
        std::optional<Colour> fill, parent;
        std::vector<Colour> strips;  // the strips' colours
        std::size_t erases;
    };
    // For two strips t is 0.75 and 0.25: w = 1.5 · 0.5625 = 0.84375, then 2.5 · 0.0625 = 0.15625.
    // A single strip has t = 0.5 and w = 0.5. Half-transparent red over blue makes an opaque (0.5,
    // 0, 0.5), so nothing is erased; a half-transparent parent over nothing leaves the strip an
    // alpha of 0.5 · 0.5 = 0.25 and needs one erase.
    const Case cases[] = {
        {"nothing beneath: erased to transparent",
         2,
         std::nullopt,
         std::nullopt,
         {{0, 0, 0, 0}, {0, 0, 0, 0}},
         2},
        {"one strip weighs a half", 1, white, std::nullopt, {{1, 1, 1, 0.5f}}, 0},
        {"a negative length: none", -3, white, std::nullopt, {}, 0},
        {"rounded to two",
         2.4f,
         white,
         std::nullopt,
         {{1, 1, 1, 0.84375f}, {1, 1, 1, 0.15625f}},
         0},
        {"no fill of its own: the parent's",
         2,
         std::nullopt,
         grey,
         {{0.5f, 0.5f, 0.5f, 0.84375f}, {0.5f, 0.5f, 0.5f, 0.15625f}},
         0},
        {"a translucent fill over the parent's",
         1,
         Colour{1, 0, 0, 0.5f},
         Colour{0, 0, 1, 1},
         {{0.5f, 0, 0.5f, 0.5f}},
         0},
        {"a translucent parent over nothing",
         1,
         std::nullopt,
         Colour{0, 0, 1, 0.5f},
         {{0, 0, 1, 0.25f}},
         1},
    };
    for (const Case& c : cases) {
        Frame f;
        f.begin();
        BoxSpec outer = fixed(60, 40);
        outer.fill = c.parent;
        f.ui.open("outer", outer);
        BoxSpec spec = fixed(50, 30);
        spec.vertical = true;
        spec.fill = c.fill;
        // In a vertical box the first number is the fade at the top; the bottom has none here, so
        // each strip counted belongs to one edge.
        spec.fades = {c.length, 0};
        f.ui.open("box", spec);
        f.ui.pop();
        f.ui.pop();
        f.end();
        const auto rects = all<Display::Rect>(f.ui.display);
        const auto paths = all<Display::Path>(f.ui.display);
        // The backgrounds of the parent and the box come first in the list, if they have any; the
        // strips start at this index.
        const std::size_t background = (c.parent ? 1 : 0) + (c.fill ? 1 : 0);
        ASSERT_EQ(rects.size(), background + c.strips.size()) << c.name;
        ASSERT_EQ(paths.size(), c.erases) << c.name;
        for (std::size_t i = 0; i < c.strips.size(); ++i) {
            const auto& strip = rects[background + i];
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(strip.fill[k], c.strips[i][k], 1e-6f) << c.name << " " << i;
            // Each strip is one unit high, spans the box and lies i units from the faded edge.
            EXPECT_EQ(strip.rect, (Rect{0, float(i), 50, float(i) + 1}));
        }
        for (const auto& erase : paths) {
            EXPECT_EQ(erase.mode, ui::PathMode::Erase);
            // The path is the same for each strip, as it is written relative to the entry's own
            // origin.
            EXPECT_EQ(erase.path, "M0 0H50V1H0Z");
        }
    }
    // Erased by the weight the backdrop does not cover: 1 - (1 - w) / (1 - a), a = w·alpha.
    Frame f;
    f.begin();
    BoxSpec spec = fixed(50, 30);
    spec.fill = Colour{0, 0, 1, 0.5f};
    spec.fades = {1, 0};
    f.ui.open("box", spec);
    f.ui.pop();
    f.end();
    ASSERT_EQ(all<Display::Path>(f.ui.display).size(), 1u);
    // Here w = 0.5 and a = 0.5 · 0.5 = 0.25, so a third is erased. The content keeps 2/3 after the
    // erase and 0.75 of that under the strip, which is 0.5, the 1 - w it should keep.
    EXPECT_FLOAT_EQ(all<Display::Path>(f.ui.display)[0].a[3], 1 - 0.5f / 0.75f);
    EXPECT_EQ(all<Display::Path>(f.ui.display)[0].path, "M0 0H1V30H0Z") << "a horizontal box";
}

TEST(Paint, NonFiniteSpecsNeverReachTheRenderer) {
    // Whatever sizes a caller computes, the toolkit hands the renderer finite geometry: a
    // frame the renderer refuses blanks the whole window.
    const float nan = std::nanf(""), inf = INFINITY;
    // Each entry spoils one part of an otherwise valid box, and its index is the case number in
    // the failure message. A new BoxSpec number that reaches geometry belongs here too.
    const std::function<void(BoxSpec&)> breaks[] = {
        [&](BoxSpec& s) { s.width = Size::fixed(nan); },
        [&](BoxSpec& s) { s.height = Size::fixed(inf); },
        [&](BoxSpec& s) { s.width = Size::share(nan); },
        [&](BoxSpec& s) {
            s.width = Size{Size::Content, 0, nan};
        },
        [&](BoxSpec& s) {
            s.padding = {nan, inf};
        },
        [&](BoxSpec& s) {
            s.margin = {nan, 0, -inf, 0};
        },
        [&](BoxSpec& s) { s.gap = nan; },
        [&](BoxSpec& s) { s.radius = nan; },
        [&](BoxSpec& s) {
            s.nudge = {inf, nan};
        },
        [&](BoxSpec& s) { s.font_size = nan; },
        [&](BoxSpec& s) { s.font_size = inf; },
        [&](BoxSpec& s) {
            s.fades = {nan, inf};
        },
        [&](BoxSpec& s) {
            s.flags |= ui::DETACHED;
            s.offset = {nan, inf};
        },
        [&](BoxSpec& s) {
            s.fill = Colour{nan, 0, 0, 1};
        },
        [&](BoxSpec& s) {
            s.shape = 1;
            s.slant = inf;
        },
    };
    for (std::size_t k = 0; k < std::size(breaks); ++k) {
        Frame f;
        f.begin();
        BoxSpec outer = fixed(300, 200);
        outer.fill = Colour{1, 1, 1, 1};
        f.ui.open("outer", outer);
        BoxSpec spec = fixed(120, 40);
        spec.text = "Notes \u05e9\u05dc\u05d5\u05dd";
        spec.fill = Colour{0.5f, 0.5f, 0.5f, 1};
        spec.border = Colour{0, 0, 0, 1};
        // Comes after the valid settings, so that the bad value is the one that stays.
        breaks[k](spec);
        f.ui.open("broken", spec);
        // A mark with bad edges goes into each case, whatever else is broken.
        f.ui.mark(Rect{0, nan, 10, inf}, Colour{1, 0, 0, 1}, 0);
        // A child inside and a sibling after the broken box: a bad size or position would
        // otherwise spread to them through layout.
        f.ui.leaf("child", fixed(20, 20));
        f.ui.pop();
        f.ui.leaf("after", fixed(50, 20));
        f.ui.pop();
        f.end();
        std::vector<draw::render::Layer> layers;
        for (const ui::Layer& layer : f.ui.layers)
            if (!layer.embed) layers.push_back(ui::Primitives::layer(layer, 1));
        draw::render::dual::Gpu gpu = draw::render::dual::Gpu::reference(4096);
        draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
        // The renderer itself is the judge: it refuses a frame with geometry that is not finite.
        // The error's text below is read only when the check fails.
        const auto built = renderer.frame(layers, 800, 600);
        EXPECT_TRUE(built) << "case " << k << ": " << built.error().message();
    }
}

TEST(Paint, BordersAndWindowCornersAreInsertedBelowThePopups) {
    Frame f;
    f.begin();
    BoxSpec popup = fixed(50, 50);
    popup.anchor = ui::Anchor{ui::Anchor::Floating};
    popup.fill = Colour{1, 1, 1, 1};
    f.ui.leaf("popup", popup);
    f.end();
    // The cursor is the place in the list where entries for the window itself go in: after the
    // window's boxes and before the popups. It moves on with each insertion.
    const std::size_t cursor = f.ui.display_cursor;
    const std::size_t before = f.ui.display.size();
    ASSERT_LT(cursor, before);

    const std::array<float, 3> two[] = {{0, 0, 5}, {10, 0, 5}};
    f.ui.border(two, false, Colour{0, 0, 0, 1});
    EXPECT_EQ(f.ui.display.size(), before + 1) << "one line, no corner at an open end";
    // Closed, so three edges, but only two corners have a radius: 3 + 2 entries.
    const std::array<float, 3> triangle[] = {{0, 0, 2}, {20, 0, 2}, {10, 10, 0}};
    f.ui.border(triangle, true, Colour{0, 0, 0, 1});
    EXPECT_EQ(f.ui.display.size(), before + 1 + 3 + 2);
    // An outline without points adds nothing: the 6 are the 1 and 5 from before.
    f.ui.border({}, true, Colour{0, 0, 0, 1});
    EXPECT_EQ(f.ui.display.size(), before + 6);
    const std::array<float, 3> window[] = {{0, 0, 8}, {800, 0, 8}, {800, 600, 0}, {0, 600, 0}};
    // The colour is asked for corner by corner. The two bottom corners have radius 0 and add no
    // entry, so the cursor moves by 6 for the borders and 2 here.
    f.ui.round_corners(window, Colour{0, 0, 0, 0}, [](const ui::Corner& corner) {
        return corner.vertex.x == 0 ? Colour{0, 0, 0, 0} : Colour{1, 0, 0, 1};
    });
    EXPECT_EQ(f.ui.display_cursor, cursor + 8);
    const auto& erase = std::get<Display::Path>(f.ui.display[cursor + 6].kind);
    EXPECT_EQ(erase.mode, ui::PathMode::Erase) << "a transparent corner erases";
    // Erasing goes by alpha, so the entry carries 1 to clear the corner wholly, not the
    // transparent colour it was given.
    EXPECT_EQ(erase.a, (Colour{0, 0, 0, 1}));
    // The path closes through the window's corner point: the shape is the piece outside the arc,
    // not the rounded window.
    EXPECT_EQ(erase.path.substr(erase.path.size() - 5), "L0 0Z");
    EXPECT_EQ(std::get<Display::Path>(f.ui.display[cursor + 7].kind).mode, ui::PathMode::Fill);
    // The popup's own entries still come after everything inserted, its background first.
    const auto* background = std::get_if<Display::Rect>(&f.ui.display[cursor + 8].kind);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->fill, (Colour{1, 1, 1, 1}));
}

TEST(Paint, OverlayBoxesOfAZoomingPopupAreDrawnAfterItUntransformed) {
    Frame f;
    const Id popup = Id::child(Id{0}, "menu");
    f.begin();
    f.ui.open_popup(popup);
    BoxSpec menu = fixed(100, 60);
    menu.anchor = ui::Anchor{ui::Anchor::Point, {}, 100, 100};
    menu.vertical = true;
    f.ui.open_as(popup, menu);
    // Opened before the row, so that plain opening order would paint it first; only the OVERLAY
    // flag puts it after.
    BoxSpec pinned = fixed(100, 20);
    pinned.flags = ui::OVERLAY;
    pinned.fill = Colour{0, 1, 0, 1};
    f.ui.leaf("pinned", pinned);
    BoxSpec row = fixed(100, 20);
    row.fill = Colour{0, 0, 1, 1};
    f.ui.leaf("row", row);
    f.ui.pop();
    f.end();
    const auto& list = f.ui.display;
    // The popup opens from its point: a transform of scale 0.94, below it the row; the overlay
    // after them, with the transform, clip and round clip reset.
    std::size_t green = list.size(), blue = list.size();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (const auto* r = std::get_if<Display::Rect>(&list[i].kind)) {
            if (r->fill == Colour{0, 1, 0, 1}) green = i;
            if (r->fill == Colour{0, 0, 1, 1}) blue = i;
        }
    ASSERT_LT(blue, list.size());
    ASSERT_LT(green, list.size());
    EXPECT_LT(blue, green);
    // std::get throws if the entry is of another kind, so this also checks that the reset comes
    // directly before the overlay's fill.
    EXPECT_EQ(std::get<Display::Transform>(list[green - 1].kind).transform, std::nullopt);
    EXPECT_EQ(std::get<Display::Transform>(list[list.size() - 3].kind).transform, std::nullopt);
    const auto transforms = all<Display::Transform>(list);
    ASSERT_FALSE(transforms.empty());
    ASSERT_TRUE(transforms[0].transform);
    EXPECT_FLOAT_EQ(transforms[0].transform->scale, 0.94f);
    EXPECT_EQ(f.ui.hits_from, 0u);
}

TEST(Paint, FocusRingOnlyAroundKeyboardFocusedBoxesWithARole) {
    for (const bool visible : {false, true}) {
        Frame f;
        f.begin();
        BoxSpec button = fixed(40, 20);
        button.role = ui::access::role_byte(ui::access::Role::Button);
        // The button has no fill and no border, so the ring is the only path that can appear.
        button.radius = 3;
        const Id id = f.ui.open("button", button);
        f.ui.pop();
        // Focus is set by hand once the box exists and before painting; `focus_visible` alone then
        // decides whether the ring is drawn.
        f.ui.focused = id;
        f.ui.focus_visible = visible;
        f.end();
        const auto paths = all<Display::Path>(f.ui.display);
        ASSERT_EQ(paths.size(), visible ? 1u : 0u);
        if (!visible) continue;
        EXPECT_EQ(paths[0].origin, (ui::Point{-2, -2}));
        EXPECT_EQ(paths[0].width, 2);
        // The ring lies 2 units outside the box on each side: 40 by 20 becomes 44 by 24, and the
        // radius grows from 3 to 5 to stay parallel to the box's corner.
        EXPECT_EQ(paths[0].path, ui::outline(false, 0, {44, 24}, 5));
    }
}

TEST(Layers, StateChangesSplitLayersAndMapToDevicePixels) {
    const ui::Transform zoom{100, 50, 0.5f, 0.2f, 0.25f};
    // Three state changes in a row with nothing drawn between them must make one new layer, not
    // three. The last rectangle is wholly transparent and has no border, so it must not start a
    // layer after the embedded surface.
    const std::vector<Display> list = {
        {Display::Rect{Rect{0, 0, 10, 10}, {1, 0, 0, 1}, 0, {}, {}}},
        {Display::Clip{Rect{10, 10, 110, 60}}},
        {Display::Transform{zoom}},
        {Display::RoundClip{ui::RoundedRect{Rect{10, 10, 110, 60}, 6}}},
        {Display::Rect{Rect{20, 20, 30, 30}, {1, 0, 0, 1}, 2, {}, Colour{0, 0, 0, 1}}},
        {Display::Line{{0, 0}, {5, 5}, {0, 0, 0, 1}}},
        {Display::Embed{Id{7}, Rect{0, 0, 5, 5}}},
        {Display::Rect{Rect{0, 0, 1, 1}, {0, 0, 0, 0}, 0, {}, {}}},
    };
    const auto layers = ui::Primitives::build(list, 2, {});
    ASSERT_EQ(layers.size(), 3u) << "a plain run, the zoomed run and the embedded surface";
    EXPECT_EQ(layers[0].primitives.size(), 1u);
    EXPECT_EQ(layers[1].primitives.size(), 3u) << "rounded fill, its hairline border, the line";
    EXPECT_EQ(layers[2].embed, (std::pair{Id{7}, Rect{0, 0, 5, 5}}));
    const auto& border =
        std::get<draw::render::Primitive::RoundedRect>(layers[1].primitives[1].value);
    EXPECT_FLOAT_EQ(border.border_width, 0.5f) << "one device pixel at scale 2";
    const draw::render::Layer out = ui::Primitives::layer(layers[1], 2);
    // Zoom 0.5 times display scale 2 is 1. A point x maps to 2 · (100 + 0.5 · (x − 100)) = x +
    // 100, and y likewise to y + 50, which gives the offset below.
    EXPECT_FLOAT_EQ(out.scale, 1);
    EXPECT_EQ(out.offset, (ui::Point{100, 50}));
    ASSERT_TRUE(out.scissor);
    // The clip was set before the zoom in the list and still moves with it: 10..110 becomes
    // 110..210, and 10..60 becomes 60..110.
    EXPECT_EQ(*out.scissor, (Rect{110, 60, 210, 110}));
    ASSERT_TRUE(out.clip);
    EXPECT_FLOAT_EQ(out.clip->radius, 6);
    ASSERT_TRUE(out.group);
    EXPECT_FLOAT_EQ(out.group->opacity, 0.25f);
    // The group's origin is in device pixels as well: the zoom's centre, 100, times the scale of
    // 2.
    EXPECT_FLOAT_EQ(out.group->origin_x, 200);
}

}  // namespace
