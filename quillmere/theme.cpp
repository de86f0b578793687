/*
 * Builds a theme in layers: the toolkit's light or dark table, opaque defaults over it, then
 * changes for a translucent window, which differ for older Windows. Each frame then eases the
 * section palette and title strip towards their targets and writes the strip, accent and icon
 * colours back into the toolkit. The frame's own theme is cloned after those writes, and the page
 * colour goes into that clone alone.
 */
#include "quillmere/theme.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/os/system.hpp"
#include "canvas/gpu/paper.hpp"
#include "draw/render/colour.hpp"

namespace quillmere::theme {

namespace {

using ui::theme::hex;

Colour with_alpha(Colour colour, float alpha) {
    colour[3] = alpha;
    return colour;
}

// Transparent but keeping its colour, so that a strip fading to or from it does not pass
// through black.
Colour clear(const Colour& colour) {
    return with_alpha(colour, 0);
}

// Expects the opaque defaults from `build` and changes only what a style needs, so "bar" can leave
// everything alone.
void older_chrome(ui::theme::Theme& t, bool dark, const System& system) {
    const std::string_view style = system.w7_chrome ? std::string_view(*system.w7_chrome) : "";
    if (style == "pills") {
        t.strip = clear(t.strip);
        t.tint = t.background;
    } else if (style == "frost") {
        t.strip = with_alpha(t.strip, 0.85f);
    } else if (style == "bar") {
        // The opaque strip over clear tiles, as without translucency.
    } else {
        // Reached by "tint-tiles", by an unset style and by any unknown name; only "tint-tiles"
        // leaves `default_chrome` false.
        t.strip = clear(t.strip);
        t.tint = with_alpha(system_tint(system.colorization, dark), 0.8f);
        t.border = hex(0x000000, 0.35f);
        t.default_chrome = style != "tint-tiles";
    }
}

// The channels eased under ids (name, 0..3) at the root.
Colour eased(ui::Ui& ui, std::string_view name, const Colour& target) {
    // Each channel is animated separately and keeps its state under its own id, so two colours
    // eased under one name would disturb each other.
    Colour out{};
    for (std::uint64_t c = 0; c < 4; ++c)
        out[c] = ui.animate(ui::Id::child(ui::Id{}, std::pair{name, c}), target[c]);
    return out;
}

}  // namespace

System current_system() {
    // Neither the older chrome nor a colorization colour exists outside Windows.
    return System{};
}

ui::theme::Theme build(bool dark, bool light_pages, bool translucent, const System& system) {
    // The toolkit's styles hold the colour table; the opaque window has an opaque strip, no
    // tile background and no tinted strip.
    ui::theme::Theme t = dark ? ui::theme::Theme::dark(Rgb{0, 0, 0}, light_pages)
                              : ui::theme::Theme::light(Rgb{0, 0, 0});
    // Set before the early return and before `raised` is cleared below, so every path starts from
    // an opaque strip.
    t.strip = t.raised;
    t.tint = Colour{0, 0, 0, 0};
    t.default_chrome = false;
    if (!translucent) return t;
    if (system.before_windows_8) {
        older_chrome(t, dark, system);
        return t;
    }
    t.background = with_alpha(t.text, 0.05f);
    t.strip = clear(t.strip);
    t.raised = clear(t.raised);
    t.muted = with_alpha(t.text, 0.5f);
    t.border = with_alpha(t.text, 0.1f);
    return t;
}

ui::theme::Theme for_mode(bool dark, bool light_pages, bool translucent) {
    return build(dark, light_pages, translucent, current_system());
}

Colour system_tint(std::uint32_t colorization, bool dark) {
    // The cast keeps the low eight bits after the shift: for 0x80112233, byte(24) is 0x80 and
    // byte(16) is 0x11.
    const auto byte = [&](int shift) { return static_cast<std::uint8_t>(colorization >> shift); };
    const Colour linear = draw::render::srgb(byte(16), byte(8), byte(0));
    const ui::theme::HueSaturation hs =
        ui::theme::hue_saturation(Rgb{linear[0], linear[1], linear[2]});
    const float alpha = static_cast<float>(byte(24));
    // A stronger colorization alpha gives a stronger tint: the factor on the saturation runs from
    // 0.6 * 0.85 = 0.51 at alpha 0 to 0.85 at alpha 255. Lightness is fixed by the mode, whatever
    // the system colour's own.
    const float saturation = (alpha * 0.4f / 255.0f + 0.6f) * 0.85f * hs.saturation;
    return draw::render::hsl(hs.hue, saturation, dark ? 0.12f : 0.84f);
}

Strips strips(const ui::theme::Theme& theme, const std::optional<Strips>& system_title_bars,
              bool translucent) {
    if (system_title_bars && !translucent) return *system_title_bars;
    return Strips{theme.strip, theme.strip};
}

ui::theme::IconPalette icons(const ui::theme::Theme& theme, const Colour& palette_accent,
                             std::optional<std::uint32_t> highlighter) {
    // Only an alpha of exactly 1 counts as opaque; a strip at 0.85, or one still fading, is
    // measured against the panel.
    const Colour& reference = theme.strip[3] == 1.0f ? theme.strip : theme.panel;
    return ui::theme::icon_palette(palette_accent, reference, highlighter);
}

Frame frame(ui::Ui& ui, const FrameInput& input) {
    static const Colour DEFAULT = hex(DEFAULT_SECTION_COLOUR);
    const Rgb section = input.section_colour.value_or(Rgb{DEFAULT[0], DEFAULT[1], DEFAULT[2]});
    const std::array<Colour, 5> target = ui.theme.section(section);
    // Uses the target accent, not the eased one, so the icons change at once while the palette is
    // still moving. It also runs before this frame's strip is written to the theme.
    const ui::theme::IconPalette icon_colours = icons(ui.theme, target[4], input.highlighter);

    static constexpr std::array<std::string_view, 5> NAMES{"top", "bottom", "tab", "edge",
                                                           "accent"};
    Frame out;
    // NAMES follows the order of the section palette; index 4 is read as the accent below.
    for (std::size_t i = 0; i < NAMES.size(); ++i) out.palette[i] = eased(ui, NAMES[i], target[i]);
    const Colour strip =
        eased(ui, "strip", input.focused ? input.strips.active : input.strips.inactive);

    ui.theme.strip = strip;
    ui.theme.accent = out.palette[4];
    ui.icon_palette = icon_colours;

    // Cloned after the writes above so that it carries the eased strip and accent. Colouring only
    // the clone's paper keeps the toolkit's base paper intact; otherwise each frame would tint an
    // already tinted page.
    out.theme = ui.theme.clone();
    const canvas::gpu::Paper paper{out.theme.paper, out.theme.ink};
    out.theme.paper = paper.colored(input.page_colour).page;
    return out;
}

}  // namespace quillmere::theme
