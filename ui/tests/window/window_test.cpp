// A window of every toolkit control, each holding right-to-left, mixed and emoji text, in both
// themes: every frame reaches the renderer whole and shows its text in every control, every
// focusable control has an accessible name, and under Xvfb the OpenGL window shows what the
// reference back end draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/reference/png.hpp"
#include "draw/render/reference/texture.hpp"
#include "draw/render/renderer.hpp"
#include "draw/surface/surface.hpp"
#include "draw/tests/support/xvfb.hpp"
#include "ui/access/access.hpp"
#include "ui/lib/ui.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/popup/pickers.hpp"
#include "ui/popup/popup.hpp"
#include "ui/shell/controls.hpp"
#include "ui/shell/tabs.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"

// SDL reaches the session bus through libdbus, which keeps its connection until exit.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by its exact C name and reads one pattern per line. A leak is
    // dropped when a frame of its allocation stack matches `libdbus`, so leaks elsewhere are still
    // reported.
    return "leak:libdbus\n";
}

namespace {

using namespace std::chrono_literals;
using ui::BoxSpec;
using ui::Colour;
using ui::Id;
using ui::Size;

// One size serves the layout, the render targets and the X image. The pixel loops index every
// picture with it, so all pictures compared must be exactly W by H.
constexpr std::uint32_t W = 640;
constexpr std::uint32_t H = 480;

const ui::shell::Icon ICON = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M3 3H13V13H3Z" fill="currentColor"/></svg>)"};

// What a user may type into any control.
const std::string ARABIC =
    "\u0645\u0644\u0627\u062d\u0638\u0627\u062a \u0627\u0644\u0627\u062c\u062a\u0645\u0627\u0639";
const std::string HEBREW = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";
const std::string EMOJI = "Party \U0001F389 \U0001F388 time";
const std::string MIXED =
    "Notes \u0645\u0644\u0627\u062d\u0638\u0627\u062a 12 \u05e9\u05dc\u05d5\u05dd \U0001F4DD";
const std::string SAMPLES[] = {ARABIC, HEBREW, EMOJI, MIXED};

// The popups' ids hang from the root id, not from the window, because build() makes the popup
// after the window box has been popped.
const Id MENU = Id::child(Id{0}, "menu");
const Id COMBO_MENU = Id::child(Id{0}, "combo-menu");
const Id SPLIT_MENU = Id::child(Id{0}, "split-menu");
// This repeats the path of names that build() opens, `window` and then `toolbar`. An id comes from
// its parent and its name, so renaming or nesting those boxes differently means changing this too,
// or the popups' anchor and the tooltip check look for boxes that do not exist.
const Id TOOLBAR = Id::child(Id::child(Id{0}, "window"), "toolbar");
const Id BOLD = Id::child(TOOLBAR, "bold");

// What lies over the window: an open popup, or the tool button's tooltip.
enum class Popup { Menu, Chooser, Gallery, Grid, Picker, Table, Tooltip };

// The window: a toolbar, section tabs, a form of buttons, check box, segmented control and
// fields, a 30-row page list without a fill, and one open popup. Every text the user gave is
// `text` (numbered where several controls need distinct ones).
struct Showcase {
    // The clock is simulated: `time` starts at the same instant as the Ui and moves only in
    // frame(). Delays and animations therefore depend on the number of frames, not on the speed of
    // the machine.
    ui::Ui ui{ui::Instant{} + 1000s, 500ms};
    ui::Instant time = ui::Instant{} + 1000s;
    std::string typed;
    std::string search;

    explicit Showcase(bool dark) {
        const draw::render::Rgb accent{0.0f, 0.2f, 0.6f};
        ui.theme = dark ? ui::theme::Theme::dark(accent) : ui::theme::Theme::light(accent);
    }

    // Frames until the popup has finished opening, or the pointer has rested on the tool button
    // long enough for its tooltip.
    void frame(const std::string& text, Popup popup = Popup::Menu) {
        // The root's padding is 8 and the toolbar is 28 high, so (19, 19) falls in the toolbar's
        // first control, the `bold` button. The pointer is moved once and then left alone, because
        // the tooltip needs it to rest.
        if (popup == Popup::Tooltip) ui.event(ui::Event{ui::Event::PointerMoved{19, 19}});
        // At 16 ms a step, 45 passes make 720 ms of simulated time for the tooltip and 15 passes
        // make 240 ms for an opening popup.
        for (int i = 0; i < (popup == Popup::Tooltip ? 45 : 15); ++i) {
            time += 16ms;
            // Every pass describes the whole window again between begin() and finish(), then
            // places popups from the finished layout and paints. The tests read the display list
            // and the layers after the loop, so they see what the last pass left.
            ui.begin(W, H, 1, time);
            build(text, popup);
            ui.finish();
            ui::popup::after_layout(ui);
            ui.paint_window();
        }
    }

    // Each open() here needs its own pop(), while a leaf() needs none. The names given to open()
    // form the ids that the tests look up later, so the nesting is part of what they rely on.
    void build(const std::string& text, Popup popup) {
        BoxSpec root;
        root.width = Size::share(1);
        root.height = Size::share(1);
        root.vertical = true;
        root.gap = 6;
        root.padding = {8, 8};
        root.fill = ui.theme.background;
        ui.open("window", root);

        BoxSpec bar;
        bar.width = Size::share(1);
        bar.height = Size::fixed(28);
        bar.gap = 4;
        bar.role = ui::access::role_byte(ui::access::Role::Toolbar);
        ui.open("toolbar", bar);
        (void)ui::shell::tool_button(ui, "bold", text, ui::lasting(ICON), ui.theme.text,
                                     ui::shell::PressState::NotPressed);
        // No id of the button is passed, yet the test looks for the tooltip as a child of BOLD.
        // Keep this call directly after the tool button it belongs to.
        ui::popup::tooltip_below(ui, std::nullopt, text, "Ctrl+B", text + " " + text);
        (void)ui::shell::menu_button(ui, "styles", text, ui::lasting(ICON), ui::shell::PressState::None,
                                     Id::child(Id{0}, "styles-menu"));
        (void)ui::shell::split_button(ui, "colour", text, ui::lasting(ICON), Colour{1, 0, 0, 1},
                                      ui::shell::PressState::None, SPLIT_MENU);
        // The popups are anchored to this box by its name `font` under the toolbar.
        ui::shell::combo(ui, "font", text, text, 150, COMBO_MENU, true);
        ui::shell::unavailable(ui, "undo", text, ui::lasting(ICON), ui.theme.text, true);
        ui.pop();

        // The second tab's title gets a suffix so that the two differ. It still begins with the
        // sample, which is how the text test recognises the labels it has to check.
        const std::vector<ui::shell::SectionTab> tabs = {
            {text, {0.8f, 0.3f, 0.1f, 1}, true}, {text + " 2", {0.1f, 0.5f, 0.3f, 1}, false}};
        (void)ui::shell::section_tabs(ui, Id::child(ui.current(), "tabs"), tabs, 0, std::nullopt,
                                      std::nullopt, {}, ui.theme.surface, ui.theme.border,
                                      ui.theme.panel);

        BoxSpec body;
        body.width = Size::share(1);
        body.height = Size::share(1);
        body.gap = 8;
        ui.open("body", body);

        BoxSpec form;
        form.width = Size::fixed(300);
        form.height = Size::share(1);
        form.vertical = true;
        form.gap = 6;
        ui.open("form", form);
        BoxSpec label;
        label.width = Size::content();
        label.height = Size::fixed(20);
        label.text = text;
        ui.leaf("label", label);
        (void)ui::widgets::button(ui, text);
        (void)ui::widgets::check_box(ui, "check", text, true);
        BoxSpec row;
        row.width = Size::children();
        row.height = Size::children();
        row.gap = 6;
        ui.open("dialog", row);
        (void)ui::widgets::dialog_buttons(ui, text, true);
        ui.pop();
        const std::string options[] = {text, text + " 2"};
        (void)ui::widgets::segmented(ui, "view", text, options, 0);
        BoxSpec field;
        field.width = Size::fixed(260);
        field.height = Size::fixed(24);
        field.padding = {6, 0};
        field.radius = 4;
        field.fill = ui.theme.surface;
        field.border = ui.theme.border;
        // The value is set again in every pass, so the field holds the sample whatever the toolkit
        // did to the string in the pass before.
        typed = text;
        (void)ui::widgets::field(ui, Id::child(ui.current(), "typed"), typed, text, field, false);
        // This field's value stays empty, in contrast to the one above, so the sample reaches it
        // only as the separate text argument. The pair covers a filled and an empty field with the
        // same box.
        search.clear();
        (void)ui::widgets::field(ui, Id::child(ui.current(), "search"), search, text, field, false);
        ui.pop();

        // The page list: rows of titles scrolled part way, no fill of its own.
        BoxSpec pages;
        pages.width = Size::fixed(180);
        pages.height = Size::share(1);
        pages.vertical = true;
        pages.flags = ui::SCROLL | ui::CLIP;
        pages.fades = {12, 12};
        const Id list = ui.open("pages", pages);
        // Set again in every pass, so the list stays in place. Rows are 22 high, so an offset of
        // 30 takes the first one out of view and cuts into the second. The 30 rows need at least
        // 660, more than the window's height of 480, so there is always enough to scroll.
        ui.state(list).scroll = 30;
        for (std::size_t i = 0; i < 30; ++i) {
            BoxSpec page;
            page.width = Size::share(1);
            page.height = Size::fixed(22);
            page.padding = {6, 0};
            page.text = text + " " + std::to_string(i + 1);
            page.flags = ui::POINTER;
            page.role = ui::widgets::role::BUTTON;
            // The index is the row's identity and the text only its label, so rows stay distinct
            // whatever the sample is.
            ui.leaf(i, page);
        }
        ui.pop();
        ui.pop();  // body
        ui.pop();  // window

        // The combo box's menu, open below it.
        const ui::Anchor at{ui::Anchor::Below, Id::child(TOOLBAR, "font")};
        switch (popup) {
            case Popup::Menu: {
                // The first five items each show a different feature: a shortcut, a check mark, a
                // submenu, a badge and a rule above. The other nine are plain. The badge repeats
                // the sample, so the fourth item shows it twice.
                std::vector<ui::popup::Item> items(14);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    items[i].label = text + " " + std::to_string(i + 1);
                    items[i].shortcut = i == 0 ? "Ctrl+N" : "";
                    items[i].checked =
                        i == 1 ? ui::popup::Checked::Checked : ui::popup::Checked::NotCheckable;
                    items[i].submenu = i == 2;
                    items[i].badge = i == 3 ? std::optional<std::string>(text) : std::nullopt;
                    items[i].rule_before = i == 4;
                }
                // Like everything else in build(), the request to open is repeated in each pass.
                // The popups share the id MENU, since a Showcase is only ever given one kind at a
                // time.
                ui.open_popup(MENU);
                (void)ui::popup::menu(ui, MENU, at, items, std::nullopt);
                break;
            }
            case Popup::Chooser: {
                // One mode holds 20 numbered items, and the sample is also passed on its own to
                // choose(), so it appears there both with and without a number.
                std::vector<ui::popup::Mode> modes(1);
                for (std::size_t i = 0; i < 20; ++i) {
                    ui::popup::Item item;
                    item.label = text + " " + std::to_string(i + 1);
                    modes[0].items.push_back(std::move(item));
                }
                ui.open_popup(MENU);
                (void)ui::popup::choose(ui, MENU, ui::widgets::role::DIALOG, at, modes, text, 260,
                                        24);
                break;
            }
            case Popup::Gallery: {
                const ui::popup::GallerySection sections[] = {{"", 6, 3, 40, 32, false}};
                ui.open_popup(MENU);
                // The caller names each cell, as a gallery of page colours does.
                (void)ui::popup::gallery(
                    ui, MENU, at, sections, {}, [&](ui::Ui& in, std::size_t cell) {
                        ui::widgets::a11y::label(in, in.current(), text + std::to_string(cell));
                    });
                break;
            }
            case Popup::Grid: {
                // The view refers to the caller's string, which outlives this call, so nothing is
                // copied.
                const std::string_view labels[] = {text};
                const ui::popup::GridColour colours[] = {
                    {{1, 0, 0, 1}, "Red"}, {{0, 1, 0, 1}, ""}, {{0, 0, 1, 1}, "Blue"}};
                ui.open_popup(MENU);
                (void)ui::popup::color_grid(ui, MENU, at, labels, colours, 3);
                break;
            }
            case Popup::Picker:
                ui.open_popup(MENU);
                (void)ui::popup::color_picker(ui, MENU, at, 0x00336699u,
                                              [](std::uint32_t c) { return ui::popup::linear(c); });
                break;
            case Popup::Table:
                ui.open_popup(MENU);
                (void)ui::popup::table_picker(ui, MENU, at);
                break;
            case Popup::Tooltip:
                // Nothing to open: the tooltip was declared with the tool button and appears
                // because frame() rested the pointer there.
                break;
        }
    }

    std::vector<draw::render::Layer> layers() const {
        std::vector<draw::render::Layer> out;
        // Layers with `embed` set are left out. The others keep their order and are converted at
        // the Ui's own scale, ready for a Renderer.
        for (const ui::Layer& layer : ui.layers)
            if (!layer.embed) out.push_back(ui::Primitives::layer(layer, ui.scale));
        return out;
    }
};

bool fonts_installed() {
    // The Arabic and emoji samples depend on these two fonts. The drawing tests skip when either
    // file is absent, so a machine without them reports a skip and not a false failure.
    return std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf") &&
           std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
}

// The frame drawn on `gpu` into a target of the window's size: sRGB RGBA8, rows top-down.
std::vector<std::uint8_t> draw_on(draw::render::dual::Gpu& gpu,
                                  const std::vector<draw::render::Layer>& layers,
                                  draw::render::dual::Target* keep = nullptr) {
    draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    // The OpenGL test passes the same `gpu` for eight pictures, while the renderer is new on each
    // call. Starting from an empty glyph cache keeps a picture from depending on the ones drawn
    // before it.
    renderer.clear_glyph_cache();
    const auto built = renderer.frame(layers, W, H);
    // A function that returns a value cannot use the ASSERT macros, which return nothing. The
    // failure is recorded here and an empty vector tells the caller. The error is only read when
    // the check fails, since the message is not evaluated otherwise.
    EXPECT_TRUE(built) << built.error().message();
    if (!built) return {};
    auto target = gpu.target({W, H});
    EXPECT_TRUE(target) << target.error();
    if (!target) return {};
    gpu.submit({renderer.vertices(), renderer.groups(), renderer.batches()}, *target, {W, H},
               {0, 0, 0, 1}, renderer.images());
    // The pixels are read before the target is moved into `keep`, as the moved-from target could
    // no longer be read. On the early returns above `keep` stays as the caller made it.
    std::vector<std::uint8_t> pixels = target->read();
    if (keep) *keep = std::move(*target);
    return pixels;
}

std::vector<std::uint8_t> reference_pixels(const std::vector<draw::render::Layer>& layers,
                                           const std::string& picture = "") {
    // A new reference device for each picture, so no state carries over from one call to the next.
    draw::render::dual::Gpu gpu = draw::render::dual::Gpu::reference(16'384);
    draw::render::dual::Target target;
    std::vector<std::uint8_t> pixels = draw_on(gpu, layers, &target);
    // Without a name nothing is written. Empty pixels mean that draw_on() failed before it filled
    // `target`, so there is no image to encode.
    if (!picture.empty() && !pixels.empty()) {
        // The lookup by type holds because `gpu` was made by Gpu::reference(), so its target
        // carries the reference back end's kind.
        const auto file = draw::render::reference::png(
            std::get<draw::render::reference::Target>(target.backend).image);
        EXPECT_TRUE(file.has_value());
        const std::filesystem::path folder = QUILLMERE_PICTURES_DIR;
        std::filesystem::create_directories(folder);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the function returns.
        std::ofstream(folder / (picture + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file->data()),
                   static_cast<std::streamsize>(file->size()));
    }
    return pixels;
}

// The pixels inside `r` that differ between two pictures of the window.
std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                      const ui::Rect& r) {
    // Both pictures must be W by H with four bytes a pixel. The rectangle is clamped to the window
    // and cut to whole pixels, with the right and bottom edges left out: from 12.7 to 20.9 the
    // columns are 12 to 19. An inverted rectangle, or one outside the window, counts 0.
    std::size_t count = 0;
    const auto x0 = static_cast<std::uint32_t>(std::clamp(r.x0, 0.0f, float(W)));
    const auto x1 = static_cast<std::uint32_t>(std::clamp(r.x1, 0.0f, float(W)));
    const auto y0 = static_cast<std::uint32_t>(std::clamp(r.y0, 0.0f, float(H)));
    const auto y1 = static_cast<std::uint32_t>(std::clamp(r.y1, 0.0f, float(H)));
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            // Four bytes a pixel, row by row: for x = 3, y = 2 this is (2 * 640 + 3) * 4 = 5132.
            const std::size_t i = (std::size_t{y} * W + x) * 4;
            // The differences of red, green and blue are added and alpha is ignored. Three
            // channels that are each off by 10 make 30 and do not count, while 11, 10 and 10 make
            // 31 and do.
            if (std::abs(int(a[i]) - int(b[i])) + std::abs(int(a[i + 1]) - int(b[i + 1])) +
                    std::abs(int(a[i + 2]) - int(b[i + 2])) >
                30)
                ++count;
        }
    return count;
}

// For each theme and popup one blank picture is drawn and then compared with four sample pictures,
// 20 in all. The display list says where each text should be and the pixels say whether anything
// was drawn there. Only the reference back end is used, so no X server is needed.
TEST(Window, EveryControlShowsRightToLeftMixedAndEmojiTextInBothThemes) {
    if (!fonts_installed()) GTEST_SKIP() << "the fonts ./setup installs are missing";
    for (const bool dark : {false, true}) {
        for (const Popup popup : {Popup::Menu, Popup::Tooltip}) {
            // The same window with every text empty: where a control's text stands, the two
            // pictures differ.
            Showcase blank(dark);
            blank.frame("", popup);
            const auto without = reference_pixels(blank.layers());
            ASSERT_FALSE(without.empty());
            for (const std::string& text : SAMPLES) {
                Showcase window(dark);
                window.frame(text, popup);
                const auto with = reference_pixels(window.layers());
                ASSERT_FALSE(with.empty()) << text << (dark ? " dark" : " light");
                std::size_t controls = 0;
                std::optional<ui::Rect> clip;
                for (const ui::Display& entry : window.ui.display) {
                    // A clip entry governs the texts that follow it, so the list has to be walked
                    // in order, with the latest clip remembered.
                    if (const auto* c = std::get_if<ui::Display::Clip>(&entry.kind)) clip = c->rect;
                    const auto* shown = std::get_if<ui::Display::Text>(&entry.kind);
                    // Only labels that begin with the sample are looked at. That takes in the
                    // numbered ones, such as the sample followed by 7, and leaves out shortcuts
                    // like `Ctrl+N`.
                    if (!shown || !shown->label || shown->label->text().find(text) != 0) continue;
                    // Counted before the visibility check below, so a text that is in the display
                    // list but scrolled away still counts towards the minimum.
                    ++controls;
                    // The label's box is cut by the text's own clip and then by the current clip
                    // entry. Where they do not overlap the result is inverted, its width or height
                    // is negative, and the check below skips it. A label 18 high with only 8 left
                    // in view is skipped as well, since 8 is less than half.
                    ui::Rect inside{std::max(shown->at.x, shown->clip.x0),
                                    std::max(shown->at.y, shown->clip.y0),
                                    std::min(shown->at.x + shown->label->width(), shown->clip.x1),
                                    std::min(shown->at.y + shown->label->height(), shown->clip.y1)};
                    if (clip)
                        inside = {std::max(inside.x0, clip->x0), std::max(inside.y0, clip->y0),
                                  std::min(inside.x1, clip->x1), std::min(inside.y1, clip->y1)};
                    // What lies scrolled out of view, or mostly so under a list's faded edge, is
                    // not looked at.
                    if (inside.x1 - inside.x0 < 4 ||
                        inside.y1 - inside.y0 < shown->label->height() / 2)
                        continue;
                    // At least 11 pixels must have changed noticeably from the blank picture. This
                    // shows that something is drawn in that place, not which glyphs they are.
                    EXPECT_GT(differing(with, without, inside), 10u)
                        << "\"" << text << "\" at " << shown->at.x << ", " << shown->at.y
                        << (dark ? " dark" : " light");
                }
                // Guards against a pass in which no label matched and the loop checked nothing.
                // The open menu is given 15 texts, 14 labels and a badge, which is the difference
                // between the two bounds.
                EXPECT_GE(controls, popup == Popup::Menu ? 35u : 20u) << text;
                if (popup == Popup::Tooltip) {
                    EXPECT_TRUE(window.ui.laid_out(Id::child(BOLD, "tooltip"))) << "shown";
                }
                // The page list has no fill: at its faded bottom edge (its top may lie under the
                // open menu) the window's background shows, not the black of an erased strip.
                const Id pages = Id::child(Id::child(Id::child(Id{0}, "window"), "body"), "pages");
                // value() throws when the list was not laid out, which ends the test with a
                // failure and not with a wrong pixel.
                const ui::Rect list = window.ui.laid_out(pages).value();
                // The byte index of a pixel just inside the bottom right corner, well within the
                // 12-unit fade. If the list ends at (496, 472), the pixel is (493, 470).
                const std::size_t edge = (static_cast<std::size_t>(list.y1 - 2) * W +
                                          static_cast<std::size_t>(list.x1 - 3)) *
                                         4;
                // The theme's colours are linear and the picture is stored as sRGB, so the
                // background is encoded before the comparison. The tolerance of 2 leaves room for
                // rounding.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(with[edge + c],
                                draw::render::reference::encode(window.ui.theme.background[c]), 2)
                        << "at the list's faded edge" << (dark ? ", dark" : ", light");
            }
        }
    }
}

// Reads only the accessibility tree and draws no picture, so it runs without the fonts. The popup
// kinds are opened one after another, each in a new window, because their controls are named by
// different code.
TEST(Window, EveryFocusableControlHasAName) {
    for (const Popup popup : {Popup::Menu, Popup::Chooser, Popup::Gallery, Popup::Grid,
                              Popup::Picker, Popup::Table, Popup::Tooltip}) {
        Showcase window(false);
        window.frame(MIXED, popup);
        const ui::access::TreeUpdate tree = window.ui.accessibility_tree("Quillmere", 1);
        std::size_t named = 0;
        for (const auto& [id, node] : tree.nodes) {
            // Nodes that can be neither focused nor clicked, such as plain text, need no name and
            // are passed over.
            if (!(node.actions & (ui::access::FOCUS | ui::access::CLICK))) continue;
            // Not fatal, so one run lists every unnamed control.
            EXPECT_TRUE(node.label && !node.label->empty())
                << ui::access::role_name(node.role) << " " << id.value << " of popup "
                << static_cast<int>(popup) << " has no name";
            ++named;
        }
        // `named` counts every node examined, so this catches a tree that is empty or nearly so,
        // over which the loop would pass without checking anything. The page list alone has 30
        // rows with the button role, hence more than 30.
        EXPECT_GT(named, 30u) << static_cast<int>(popup);
    }
}

}  // namespace

// After everything else: Xlib's macros (None, Below, Bool, Status) clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The X server, started once per process and stopped at its end.
using draw::testing::server;

// The window's pixels as the X server holds them: RGBA, rows top-down.
std::vector<std::uint8_t> x_pixels(const draw::surface::Window& window) {
    ::Display* display = XOpenDisplay(nullptr);
    // A connection of its own, to the display named by the environment, so the pixels come from
    // the server and not from the OpenGL side. On failure the result is empty, and the caller's
    // size check stops the test.
    EXPECT_NE(display, nullptr);
    std::vector<std::uint8_t> out;
    if (display == nullptr) return out;
    XImage* image = XGetImage(display, window.native(), 0, 0, W, H, AllPlanes, ZPixmap);
    EXPECT_NE(image, nullptr);
    if (image != nullptr) {
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                // Red is expected in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699
                // gives 0x33, 0x66 and 0x99. Alpha is written as 255 because the comparison leaves
                // it out.
                const unsigned long p = XGetPixel(image, int(x), int(y));
                out.insert(out.end(), {std::uint8_t((p >> 16) & 0xFF),
                                       std::uint8_t((p >> 8) & 0xFF), std::uint8_t(p & 0xFF), 255});
            }
        // Frees the pixel data along with the image.
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

TEST(Window, TheOpenGlWindowShowsWhatTheReferenceDraws) {
    if (!fonts_installed()) GTEST_SKIP() << "the fonts ./setup installs are missing";
    // The server must be up before the window is opened, as the window connects to it.
    ASSERT_NE(server(), nullptr) << "Xvfb did not start";
    auto opened = draw::surface::open_window("Quillmere test", {W, H}, false);
    ASSERT_TRUE(opened) << opened.error();
    // Kept to the end of the process: Mesa's driver is never unloaded before the leak check.
    static draw::surface::Window* const window = opened->release();
    auto made = draw::render::dual::Gpu::opengl(*window);
    ASSERT_TRUE(made) << made.error();
    // Moved to the heap and never deleted, like the window whose context it draws with, so neither
    // is torn down before the other at exit.
    static auto* const gpu = new draw::render::dual::Gpu(std::move(*made));

    for (const bool dark : {false, true}) {
        for (std::size_t s = 0; s < std::size(SAMPLES); ++s) {
            Showcase shown(dark);
            shown.frame(SAMPLES[s]);
            const auto layers = shown.layers();
            const std::string name =
                std::string("window-") + (dark ? "dark-" : "light-") + std::to_string(s);
            // Drawn from the same layers as the window, so a difference can only come from drawing
            // and presenting. The name, such as `window-dark-2`, also saves the picture as a file.
            const auto want = reference_pixels(layers, name);
            draw::render::dual::Target target;
            (void)draw_on(*gpu, layers, &target);
            draw::render::Renderer::present(*gpu, target, false);
            window->swap();
            const auto got = x_pixels(*window);
            // Fatal, because the loop below indexes both vectors together. Each should hold 640 *
            // 480 * 4 = 1228800 bytes, and an empty result from x_pixels() stops here.
            ASSERT_EQ(got.size(), want.size()) << name;
            // Within 3/255 as stored; where the encoding stretches dark colours, within half of
            // 1/255 in linear light. Both back ends round every blend into the 8-bit target, each
            // its own way (one primitive stays within 2/255); where a popup's shadow falls on a
            // control's own translucent border and shadow the differences of the layers add up.
            std::size_t off = 0, first = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (i % 4 == 3) continue;
                if (std::abs(int(got[i]) - int(want[i])) <= 3) continue;
                // With the sRGB curve, stored values 10 and 14 differ by about 0.0014 in linear
                // light, under the limit of about 0.002, and pass. Values 100 and 104 differ by
                // about 0.011 and count as off.
                if (std::abs(draw::render::reference::decode(got[i]) -
                             draw::render::reference::decode(want[i])) <= 0.5f / 255)
                    continue;
                // Keeps only the first mismatch for the message and counts the rest, so a wholly
                // wrong picture gives one line of output.
                if (off++ == 0) first = i;
            }
            // The byte index is turned back into a place: 5134 / 4 is pixel 1283, which is x = 3,
            // y = 2, and 5134 % 4 = 2 is blue.
            EXPECT_EQ(off, 0u) << name << ": first at (" << first / 4 % W << ", " << first / 4 / W
                               << ") channel " << first % 4 << ": window " << int(got[first])
                               << ", reference " << int(want[first]);
        }
    }
}

}  // namespace
