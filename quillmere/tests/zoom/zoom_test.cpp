// The zoom control: the percentage shown, typed values, how editing ends, the dimmed level, and
// that it is the first control of its row to fold.

#include "quillmere/zoom/zoom.hpp"

#include <gtest/gtest.h>

#include "canvas/interaction/page_view.hpp"
#include "quillmere/commands/table.hpp"
#include "quillmere/tests/ribbon/harness.hpp"

namespace quillmere {
namespace {

using commands::Id;
using commands::Kind;
using testing::Frames;

// Zoom is a factor, with 1 shown as 100%. The shown text has no decimals: 0.333333 becomes 33%.
TEST(ZoomText, PercentShownAndTyped) {
    EXPECT_EQ(zoom_text(1), "100%");
    EXPECT_EQ(zoom_text(1.5f), "150%");
    EXPECT_EQ(zoom_text(0.333333f), "33%");
    // Spaces around the number and repeated percent signs after it are accepted. A sign before the
    // number, letters after it, and the words "nan" and "inf" are not numbers here, so they give
    // no zoom.
    const struct {
        std::string_view typed;
        std::optional<float> zoom;
    } cases[] = {
        {"  150%%  ", 1.5f}, {"150", 1.5f}, {"75 %", 0.75f}, {"abc", std::nullopt},
        {"", std::nullopt},  {"%", std::nullopt}, {"12x", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"%150", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(typed_zoom(c.typed), c.zoom) << c.typed;
}

// Plays the part of the control's caller: it keeps the zoom and the text being edited between
// frames, and carries out what each outcome asks for.
struct Zoom : ::testing::Test {
    Frames f;
    float zoom = 1;
    bool zoom_out = true;
    std::optional<std::string> editing;
    ZoomOutcome outcome;
    bool with_page = false;

    // These helpers rebuild ids from the same keys the boxes are opened with, so a key renamed in
    // the control has to be renamed here. The edit field hangs directly under the row, not under
    // "zoom".
    static ui::Id row() { return ui::Id::child(ui::Id{0}, "row"); }
    static ui::Id in(std::initializer_list<std::string_view> path) {
        ui::Id id = ui::Id::child(row(), "zoom");
        for (std::string_view key : path) id = ui::Id::child(id, key);
        return id;
    }
    static ui::Id field() { return ui::Id::child(row(), "zoom field"); }
    static ui::Id page() { return ui::Id::child(ui::Id{0}, "page"); }
    void frame() {
        f.frame([&] {
            ui::BoxSpec page_box;
            page_box.width = ui::Size::fixed(100);
            page_box.height = ui::Size::fixed(100);
            // The page has to take pointer and focus: it receives the focus when editing ends and
            // is the place clicked to leave the field.
            page_box.flags = ui::POINTER | ui::FOCUSABLE;
            (void)f.ui.open_as(page(), std::move(page_box));
            f.ui.pop();
            ui::BoxSpec spec;
            spec.width = ui::Size::share(1);
            spec.height = ui::Size::fixed(28);
            (void)f.ui.open_as(row(), std::move(spec));
            // The control changes `editing` itself; a new zoom or a focus request comes back in
            // the outcome.
            outcome = zoom_control(f.ui, zoom, zoom_out, true, editing);
            f.ui.pop();
        });
        // Applied after the frame is built, so the level shows a new zoom only in the next frame.
        if (outcome.zoom) zoom = *outcome.zoom;
        if (outcome.page_focus) f.ui.focused = page();
    }
    // Needs a frame before the click, since there is nothing to hit until the boxes are laid out.
    // The two frames afterwards let the field appear and take the focus. A failed ASSERT here
    // leaves only this helper, not the test that called it.
    void start_editing() {
        frame();
        f.click(in({"full", "control", "level"}));
        frame();
        frame();
        ASSERT_TRUE(editing);
        ASSERT_EQ(f.ui.focused, field());
    }
    void type(std::string_view text) {
        f.ui.event(ui::Event{ui::Event::Text{ui::Event::Text::Typed{std::string(text)}}});
        frame();
    }
};

TEST_F(Zoom, TypedPercentSetsTheZoom) {
    zoom = 1.25f;
    start_editing();
    // The field starts with the number alone, all of it selected.
    EXPECT_EQ(*editing, "125");
    EXPECT_EQ(f.box(in({"full", "control"}))->spec.border, f.ui.theme.accent);
    // Replaces "125" instead of adding to it, because the whole text is selected.
    type("  150%%  ");
    EXPECT_EQ(*editing, "  150%%  ");
    f.key(ui::NamedKey::Enter);
    frame();
    EXPECT_FLOAT_EQ(zoom, 1.5f);
    EXPECT_FALSE(editing);
    EXPECT_EQ(f.ui.focused, page());
    // The frame that handled Enter was drawn with the old zoom, so another is needed before the
    // level reads 150%.
    frame();
    EXPECT_EQ(f.box(in({"full", "control", "level"}))->spec.text, "150%");
}

TEST_F(Zoom, LettersEscapeAndAClickElsewhereChangeNothing) {
    start_editing();
    // Enter still ends the editing when the text is no number, but the outcome carries no zoom.
    type("big");
    f.key(ui::NamedKey::Enter);
    frame();
    EXPECT_FLOAT_EQ(zoom, 1);
    EXPECT_FALSE(editing);
    EXPECT_EQ(f.ui.focused, page());

    start_editing();
    // 200 would be a valid zoom, so an unchanged 1 shows that Escape discards the text rather than
    // applying it.
    type("200");
    f.key(ui::NamedKey::Escape);
    frame();
    EXPECT_FLOAT_EQ(zoom, 1);
    EXPECT_FALSE(editing);
    EXPECT_EQ(f.ui.focused, page());

    start_editing();
    type("300");
    // Leaving the field by a click discards a valid number as well.
    f.click(page());
    frame();
    frame();
    EXPECT_FALSE(editing);
    EXPECT_FLOAT_EQ(zoom, 1);
}

TEST_F(Zoom, WithoutZoomOutTheLevelIsDimAndInert) {
    zoom_out = false;
    frame();
    const ui::Built* level = f.box(in({"full", "control", "level"}));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->spec.text_colour, f.ui.theme.muted);
    f.click(in({"full", "control", "level"}));
    // As many frames as `start_editing` allows, so a field that was going to open would be there
    // by now.
    frame();
    frame();
    EXPECT_FALSE(editing);
    // Zoom In still works.
    const ui::Id in_button = ui::Id::child(
        in({"full", "control"}), static_cast<std::uint64_t>(*commands::row_of(Id(Kind::ZoomIn))));
    f.click(in_button);
    frame();
    EXPECT_EQ(outcome.command, Id(Kind::ZoomIn));
}

TEST(ZoomPage, PercentOfTheBaseScaleAndATypedOneScalesIt) {
    // At scale 1.5 the base is 1.5 * 96 / 72 = 2 pixels per point, shown as 100%; 150% then gives
    // 3. The percentage is relative to the display's scale, so all three scales read the same.
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto view = canvas::interaction::PageView::create(std::nullopt, {800, 600}, scale, false);
        ASSERT_FLOAT_EQ(view.pixels_per_point, scale * 96 / 72);
        EXPECT_EQ(zoom_text(view.zoom()), "100%");
        const std::optional<float> typed = typed_zoom("  150%%  ");
        ASSERT_TRUE(typed);
        (void)view.set_zoom(*typed);
        EXPECT_FLOAT_EQ(view.pixels_per_point, 1.5f * scale * 96 / 72);
        EXPECT_EQ(zoom_text(view.zoom()), "150%");
    }
}

TEST_F(Zoom, FoldsBeforeTheRowsNextControl) {
    // A stand-in for the next control to fold, in the row after the zoom control.
    const auto next = [&] {
        ui::BoxSpec spec;
        spec.width = ui::Size::children();
        spec.height = ui::Size::children();
        // The zoom control has to give way before a box of this fold rank.
        spec.fold = 1;
        (void)f.ui.open("next", std::move(spec));
        for (const auto& [key, width] : {std::pair{"full", 200.0f}, std::pair{"folded", 20.0f}}) {
            ui::BoxSpec form;
            form.width = ui::Size::fixed(width);
            form.height = ui::Size::fixed(22);
            (void)f.ui.open(key, std::move(form));
            f.ui.pop();
        }
        f.ui.pop();
    };
    // At 500 both full forms fit. At 250 folding the zoom control leaves room for the 200 wide
    // form; at 100 that cannot fit either. The second 500 checks that both unfold again.
    const struct {
        float width;
        bool zoom_folded, next_folded;
    } cases[] = {{500, false, false}, {250, true, false}, {100, true, true}, {500, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        f.width = c.width;
        // The second frame lets the row settle at its new width before the forms are examined.
        for (int i = 0; i < 2; ++i) {
            f.frame([&] {
                ui::BoxSpec spec;
                spec.width = ui::Size::share(1);
                spec.height = ui::Size::fixed(28);
                (void)f.ui.open_as(row(), std::move(spec));
                outcome = zoom_control(f.ui, zoom, zoom_out, true, editing);
                next();
                f.ui.pop();
            });
        }
        // A folded control's full form stays in the tree and is only marked hidden, so it can
        // still be looked up.
        EXPECT_EQ(f.box(in({"full"}))->hidden, c.zoom_folded);
        EXPECT_EQ(f.box(ui::Id::child(ui::Id::child(row(), "next"), "full"))->hidden,
                  c.next_folded);
    }
}

}  // namespace
}  // namespace quillmere
