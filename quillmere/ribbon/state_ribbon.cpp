// The state's side of the strip and the ribbon: the frame's inputs gathered once, the one
// invocation queued, the caption buttons wired to the window, and the least width kept.

#include <algorithm>
#include <cmath>

#include "draw/text/sfnt.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "quillmere/ribbon/strip.hpp"
#include "quillmere/state.hpp"
#include "quillmere/sync/panel.hpp"

namespace quillmere {

namespace {

// The sessions the panes show of the notebook at `address`, each once.
std::vector<const Session*> sessions_of(const Workspace& workspace, std::string_view address) {
    std::vector<const Session*> found;
    for (const Pane& pane : workspace.panes()) {
        const Session* session = pane.session.get();
        if (!session || !session->library || session->library->address() != address) continue;
        if (std::ranges::find(found, session) == found.end()) found.push_back(session);
    }
    return found;
}

}  // namespace

const themes::Sheet& State::gallery_sheet() const {
    return themes::onenote();
}

void State::tools(const ui::theme::Theme& theme) {
    RibbonInputs inputs;
    inputs.format = format_state();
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

    std::optional<sync::Facts> facts;
    std::vector<const Session*> shown_notebook;
    if (const Session* shown = workspace.session(); shown && shown->library) {
        facts.emplace();
        facts->name = std::string(shown->library->name());
        facts->button.offline = library::OFFLINE.load();
        shown_notebook = sessions_of(workspace, shown->library->address());
        std::vector<notebook::session::SyncStatus> sections;
        for (const Session* session : shown_notebook) {
            // Never waits on the section: a busy one gives its last facts.
            auto status = session->section.sync_status();
            if (!status) continue;
            facts->sections.push_back({session->current().name, *status});
            sections.push_back(std::move(*status));
        }
        facts->button.overall = sync::overall(sections);
        if (updates) facts->button.update = updates->status();
        inputs.sync = &facts->button;
    }

    Ribbon ribbon{ui, theme, table, looks};
    lay_out_groups(ribbon, inputs);
    if (facts) {
        const sync::Requests requests = sync::panel(ui, *facts);
        if (requests != sync::Requests{}) {
            std::vector<std::shared_ptr<notebook::worker::Signal>> every, shown_signals;
            for (const Pane& pane : workspace.panes()) {
                if (pane.session && pane.session->signal) every.push_back(pane.session->signal);
            }
            for (const Session* session : shown_notebook) {
                if (session->signal) shown_signals.push_back(session->signal);
            }
            sync::carry_out(requests, every, shown_signals,
                            workspace.session()->library->background().get());
            window.request_redraw();
        }
    } else if (ui.popup(sync::popup())) {
        ui.close_popup(sync::popup());
    }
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
