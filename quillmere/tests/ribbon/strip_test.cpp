// The title strip on made-up platforms: caption buttons where the program draws them (Windows 10
// borderless, Windows 11 over the system's buttons), and the least width it asks of the window.

#include "quillmere/ribbon/strip.hpp"

#include <gtest/gtest.h>

#include "quillmere/tests/ribbon/harness.hpp"

namespace quillmere {
namespace {

using platform::System;
using platform::Version;
using testing::Frames;
using namespace std::chrono_literals;

// Tests set the platform and ribbon fields, call frame(), and read the outcome from `laid`,
// `redraw`, the counters and the boxes in `f`. The fields persist between frames, so a later frame
// shows the effect of changing one of them.
struct Strip : ::testing::Test {
    Frames f;
    ui::theme::Theme theme = ui::theme::Theme::light({0, 0, 0});
    StripPlatform platform;
    std::optional<ui::Id> laid;
    float ribbon_width = 0;
    bool with_ribbon = true;
    int minimized = 0, zoomed = 0, closed = 0;
    bool redraw = false;

    void SetUp() override {
        // This value is shared by the whole program and outlives a test, so a hover left by one
        // would light a button in the next.
        platform::CAPTION_HOVERED = 0;
        platform.minimize = [this] { ++minimized; };
        platform.zoom = [this] { ++zoomed; };
        platform.close = [this] { ++closed; };
    }
    // Lays out one frame with a single fixed box, 22 high, standing in for the ribbon's contents.
    // `redraw` is not cleared here, so once set it stays set for the rest of the test.
    void frame() {
        f.frame([&] {
            laid = strip(
                f.ui, theme, platform, with_ribbon,
                [&] {
                    ui::BoxSpec contents;
                    contents.width = ui::Size::fixed(ribbon_width);
                    contents.height = ui::Size::fixed(22);
                    (void)f.ui.leaf("contents", std::move(contents));
                },
                redraw);
        });
    }
    // Ids are built from the path of keys down from the root, so this chain must match how strip()
    // nests its boxes when the program draws the caption.
    ui::Id button(std::string_view key) const {
        return ui::Id::child(
            ui::Id::child(ui::Id::child(ui::Id::child(ui::Id{0}, "strip"), "bar"), "caption"), key);
    }
    // value() throws if the button was not laid out, so a missing button fails the test.
    ui::Rect rect(std::string_view key) const { return f.ui.laid_out(button(key)).value(); }
};

TEST_F(Strip, WindowsTenDrawsItsOwnButtons) {
    platform.caption = platform::BORDERLESS;
    platform.version = Version{System::Windows, 10, 0, 19045};
    frame();
    for (const CaptionButton& b : CAPTION_BUTTONS) {
        EXPECT_FLOAT_EQ(rect(b.key).x1 - rect(b.key).x0, 46) << b.key;
        EXPECT_FLOAT_EQ(rect(b.key).y1 - rect(b.key).y0, 34) << b.key;
    }
    EXPECT_EQ(f.box(button("maximize"))->node->label, "Maximize");

    f.point(button("close"));
    frame();
    frame();
    EXPECT_EQ(f.box(button("close"))->spec.fill, ui::theme::hex(0xE81123));
    EXPECT_EQ(f.box(button("close"))->spec.icon_colour, (ui::Colour{1, 1, 1, 1}));
    // Pointing at close publishes the same number that the Windows 11 test sets to light that
    // button. Moving on to minimize must put it back to 0, as checked below.
    EXPECT_EQ(platform::CAPTION_HOVERED.load(), 20u);
    EXPECT_TRUE(redraw);
    f.point(button("minimize"));
    frame();
    frame();
    ui::Colour faint = theme.text;
    // The fill is the text colour with its alpha cut to a tenth, so it follows the theme. The
    // Windows 11 test expects 0.06 instead.
    faint[3] *= 0.1f;
    EXPECT_EQ(f.box(button("minimize"))->spec.fill, faint);
    EXPECT_EQ(platform::CAPTION_HOVERED.load(), 0u);

    f.click(button("close"));
    frame();
    EXPECT_EQ(closed, 1);
    f.click(button("minimize"));
    frame();
    EXPECT_EQ(minimized, 1);

    // Being maximized changes the label and icon but not the key, so the same id finds the button
    // and its click still goes to `zoom`.
    platform.maximized = true;
    frame();
    EXPECT_EQ(f.box(button("maximize"))->node->label, "Restore");
    EXPECT_EQ(f.box(button("maximize"))->spec.icon->size(), 1u);
    f.click(button("maximize"));
    frame();
    EXPECT_EQ(zoomed, 1);
}

TEST_F(Strip, WindowsElevenFollowsTheSystemButtons) {
    platform.caption = platform::EXTENDED_FRAME;
    // The major version is 10 here too; the build number is what differs from the Windows 10
    // tests.
    platform.version = Version{System::Windows, 10, 0, 22631};
    // Three buttons share the system's width, 150 / 3 = 50 each, and take its height of 32.
    platform.caption_bounds = std::array<float, 2>{150, 32};
    frame();
    EXPECT_FLOAT_EQ(rect("close").x1 - rect("close").x0, 50);
    EXPECT_FLOAT_EQ(rect("close").y1 - rect("close").y0, 32);
    // The window procedure tells which is hovered; clicks are the system's.
    platform::CAPTION_HOVERED = 20;
    frame();
    EXPECT_EQ(f.box(button("close"))->spec.fill, ui::theme::hex(0xC42B1C));
    platform::CAPTION_HOVERED = 9;
    frame();
    ui::Colour faint = theme.text;
    faint[3] *= 0.06f;
    EXPECT_EQ(f.box(button("maximize"))->spec.fill, faint);
    f.click(button("close"));
    frame();
    // The same click closes on Windows 10, but here the callback must stay uncalled, or the window
    // would be told twice.
    EXPECT_EQ(closed, 0);
    // Without the system's bounds: 138 × 34.
    platform.caption_bounds.reset();
    frame();
    // The fallback width is split the same way: 138 / 3 = 46.
    EXPECT_FLOAT_EQ(rect("close").x1 - rect("close").x0, 46);
}

TEST_F(Strip, LeastWidthFollowsTheStrip) {
    // The system's caption: the strip is the ribbon's alone.
    ribbon_width = 740 - 8;  // the tools box's padding makes it 740
    frame();
    EXPECT_FLOAT_EQ(least_width(f.ui, laid), 740);
    ribbon_width = 200;
    frame();
    // 200 + 8 = 208 falls below the floor of 600, so the floor wins. With no strip laid out, the
    // floor is also the answer.
    EXPECT_FLOAT_EQ(least_width(f.ui, laid), 600);
    EXPECT_FLOAT_EQ(least_width(f.ui, std::nullopt), 600);
    // The program's caption adds its buttons.
    platform.caption = platform::BORDERLESS;
    platform.version = Version{System::Windows, 10, 0, 19045};
    ribbon_width = 740 - 8;
    frame();
    // The tools box's 740, 2 more, and three buttons of 46 make 880.
    EXPECT_FLOAT_EQ(least_width(f.ui, laid), 740 + 2 + 138);
}

TEST_F(Strip, ItsOwnRoomMovesTheWindowWhereTheProgramDrawsTheCaption) {
    platform.caption = platform::BORDERLESS;
    platform.version = Version{System::Windows, 10, 0, 19045};
    ribbon_width = 300;
    frame();
    // The room beside the ribbon takes the press; a caption button stays its own.
    const ui::Rect bar = f.ui.laid_out(strip_bar()).value();
    // The ribbon takes about 308 from the left, so 600 lies in the empty room beyond it.
    EXPECT_EQ(f.ui.box_at(ui::Point{bar.x0 + 600, 10}), strip_bar());
    EXPECT_EQ(f.ui.box_at(ui::Point{(rect("close").x0 + rect("close").x1) / 2, 10}),
              button("close"));
    const ui::Instant t = testing::T0;
    const StripPress first = strip_press(std::nullopt, t, 500ms);
    EXPECT_EQ(first, (StripPress{false, true, t}));
    // The limit is inclusive: 500 ms after the first press still pairs with it, while 501 ms
    // starts afresh. A pair clears the remembered time, so a third quick press cannot pair with
    // the second.
    EXPECT_EQ(strip_press(first.last, t + 500ms, 500ms), (StripPress{true, false, std::nullopt}));
    EXPECT_EQ(strip_press(first.last, t + 501ms, 500ms), (StripPress{false, true, t + 501ms}));
    // The system's caption: the strip takes no press of its own.
    platform.caption = platform::SYSTEM_CAPTION;
    frame();
    // The same point as above now hits no box at all.
    EXPECT_EQ(f.ui.box_at(ui::Point{bar.x0 + 600, 10}), std::nullopt);
}

TEST_F(Strip, LinuxWelcomeViewDrawsNoStrip) {
    with_ribbon = false;
    frame();
    EXPECT_EQ(laid, std::nullopt);
    EXPECT_EQ(f.box(ui::Id::child(ui::Id{0}, "toolbar")), nullptr);
    EXPECT_EQ(f.box(ui::Id::child(ui::Id{0}, "strip")), nullptr);
    // With the ribbon it is a box of the window's own column.
    with_ribbon = true;
    frame();
    // Under the system's caption the laid box is "toolbar", directly below the root, not the bar
    // inside "strip".
    EXPECT_EQ(laid, ui::Id::child(ui::Id{0}, "toolbar"));
}

}  // namespace
}  // namespace quillmere
