// The state's side of the strip and the ribbon: the frame's inputs gathered once, the one
// invocation queued, the caption buttons wired to the window, and the least width kept.

#include <cmath>

#include "draw/text/sfnt.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "quillmere/ribbon/strip.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

const themes::Sheet& State::gallery_sheet() const {
    return themes::onenote();
}

void State::tools(const ui::theme::Theme& theme) {
    // No page editor yet: the empty format state stands for the selection.
    RibbonInputs inputs;
    // No tag setting: the built-in tags.
    static const std::vector<settings::NoteTag> built_in = settings::NoteTag::defaults();
    const std::vector<settings::NoteTag>& tag_list = settings.tags ? *settings.tags : built_in;
    std::vector<TagLook> looks;
    looks.reserve(tag_list.size());
    for (const settings::NoteTag& tag : tag_list) {
        looks.push_back(TagLook{tag.label, &tag_art(tag),
                                tag.color ? std::optional(font::linear(*tag.color)) : std::nullopt,
                                tag.highlight ? std::optional(font::linear(*tag.highlight))
                                              : std::nullopt});
    }
    const StatusTable table = StatusTable::build(
        looks.size(), [&](const Choice& choice) { return status(choice, inputs.format); });
    inputs.font_controls = status(Choice{Choice::Font{""}}, inputs.format).enabled;
    inputs.sheet = &gallery_sheet();
    if (const ShownTabs shown = shown_tabs(); shown.open && shown.library) {
        inputs.section_colour = shown.tabs[*shown.open].color;
    }
    inputs.recent_fonts = settings.recent_fonts;
    inputs.families = font_families;
    inputs.last_font_colour = settings.toolbar.font_color;
    inputs.recent_bullets = settings.toolbar.bullets;
    inputs.recent_numbering = settings.toolbar.numbering;
    inputs.recent_symbols = settings.toolbar.symbols;
    inputs.pen = settings.toolbar.pen;
    inputs.pens = pens();
    if (ui.popup(popup_of("font")) && page_engine) {
        if (!substitute_names) {
            substitute_names.emplace();
            for (const auto& [office, substitute] : page_engine->substitutes()) {
                if (substitute.faces.empty() || !substitute.faces.front().font.bytes) continue;
                const auto& face = substitute.faces.front();
                if (auto family = draw::text::sfnt::family_name(*face.font.bytes, face.index)) {
                    substitute_names->emplace(std::string(office), std::move(*family));
                }
            }
        }
        inputs.substitutes = &*substitute_names;
    }

    Ribbon ribbon{ui, theme, table, looks};
    lay_out_groups(ribbon, inputs);
    if (ribbon.pending) {
        choose(std::move(*ribbon.pending));
        window.request_redraw();
    }
}

void State::toolbar(const ui::theme::Theme& theme, bool with_ribbon) {
    StripPlatform platform;
    platform.caption = platform::caption();
    platform.version = platform::version::current();
    platform.maximized = window.maximized();
    platform.minimize = [this] { window.minimize(); };
    platform.zoom = [this] { platform::zoom(window); };
    platform.close = [] {
        if (const auto loop = platform::quit()) (void)loop->send(UserEvent{UserEvent::Close{}});
    };
    bool redraw = false;
    strip_box = strip(
        ui, theme, platform, with_ribbon, [&] { tools(theme); }, redraw);
    if (redraw) window.request_redraw();
}

void State::keep_min_size() {
    const float least = least_width(ui, strip_box);
    if (least == min_width) return;
    min_width = least;
    platform::MIN_SIZE.width = least;
    platform::MIN_SIZE.height = 400;
    window.set_minimum_size(least, 400);
}

}  // namespace quillmere
