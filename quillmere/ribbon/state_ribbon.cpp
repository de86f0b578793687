// The state's side of the strip and the ribbon: the frame's inputs gathered once, the one
// invocation queued, the caption buttons wired to the window, and the least width kept.

#include <algorithm>
#include <cmath>

#include "draw/text/sfnt.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/opener.hpp"
#include "quillmere/update/download.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "quillmere/ribbon/strip.hpp"
#include "quillmere/state.hpp"
#include "quillmere/status_conditions.hpp"
#include "quillmere/sync/panel.hpp"

namespace quillmere {

namespace {

// The sessions the panes show of the notebook at `address`, each once.
std::vector<const Session*> sessions_of(const Workspace& workspace, std::string_view address) {
    // These are bare pointers borrowed from the panes, good only while the panes keep their
    // sessions. The order is that of the panes.
    std::vector<const Session*> found;
    for (const Pane& pane : workspace.panes()) {
        const Session* session = pane.session.get();
        if (!session || !session->library || session->library->address() != address) continue;
        // Two panes may hold the same session; without this check its section would be listed
        // twice in the sync panel.
        if (std::ranges::find(found, session) == found.end()) found.push_back(session);
    }
    return found;
}

// The shown section's file for "Show in Explorer": a file on this computer, and one of the
// notebook's own (a notebook's listing could name anything).
std::optional<std::filesystem::path> shown_file(const Session& shown) {
    // The library is read without a null check, so the caller must have one; `tools` gathers the
    // sync facts only for a session with a library.
    const std::string& address = shown.library->address();
    if (address.starts_with("smb://") || address.starts_with("live://")) return std::nullopt;
    if (shown.file.empty() || !shown.file.is_absolute()) return std::nullopt;
    // A lone file has no notebook folder to be compared with, so it is its own answer.
    if (shown.library->lone()) return shown.file;
    // This compares path text and does not touch the disk. For a notebook at /n/book, the file
    // /n/book/a.one gives "a.one" and is kept, while /n/other/a.one gives "../other/a.one" and is
    // refused. An empty result means that no relative path could be formed.
    const std::filesystem::path inside =
        shown.file.lexically_relative(std::filesystem::path(address).lexically_normal());
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return shown.file;
}

// `shown_file`'s answer for the file's place, kept while the section shown is the same: the
// paths are normalized and compared every frame otherwise.
bool can_show(const Session& shown) {
    // The address, the file and `lone` are all that `shown_file` reads, so together they decide
    // when the answer is stale. An input added there has to be added here too.
    struct Asked {
        std::string address;
        std::string file;
        bool lone = false;
        bool answer = false;
    };
    // One answer is kept per thread, so no lock is needed. Only the yes or no is kept:
    // `sync_requests` asks `shown_file` again for the path itself.
    thread_local std::optional<Asked> last;
    const library::Library& lib = *shown.library;
    if (!last || last->lone != lib.lone() || last->file != shown.file.native() ||
        last->address != lib.address())
        last = Asked{lib.address(), shown.file.native(), lib.lone(), shown_file(shown).has_value()};
    return last->answer;
}

}  // namespace

// Fills `facts` for the sync button and panel, and leaves in `shown_notebook` the sessions that
// `sync_requests` later works on. `shown` must have a library. This runs whenever the ribbon is
// drawn with a section shown, so slow reading is left to a job.
void State::gather_sync(const Session& shown, std::vector<const Session*>& shown_notebook,
                        sync::Facts& facts) {
    const library::Library& lib = *shown.library;
    facts.name = lib.name();
    facts.location = lib.address();
    facts.button.offline = library::OFFLINE.load();
    facts.more = sync_more;
    facts.can_show_file = can_show(shown);
    shown_notebook = sessions_of(workspace, lib.address());
    // The rows a job last read: counting a cache's edits is a database read, never done here.
    if (const auto* rows = sync_readings.rows(lib.address())) {
        facts.sections = *rows;
    } else {
        // Until a job has read the notebook, the sections open in panes stand in for the full
        // list, with the status their sessions hold.
        for (const Session* session : shown_notebook) {
            facts.sections.push_back(
                {session->current().path, session->current().name, session->status, true});
        }
    }
    // Gives the probe of a section that is open in a pane, and none for one that isn't. It refers
    // to `shown_notebook`, and the lambda passed to `ask` refers to it in turn, so neither may be
    // called after this function returns.
    const auto open = [&](std::string_view path) -> std::optional<notebook::session::Section::Probe> {
        for (const Session* session : shown_notebook) {
            if (session->current().path == path) return session->section.probe();
        }
        return std::nullopt;
    };
    // Either a new reading is asked for or a wake-up is set for when one falls due, so the rows
    // are refreshed even when no input arrives. The finishing callback holds its own copy of
    // `proxy` and so does not depend on this State.
    if (sync_readings.due(lib.address(), ui.now)) {
        (void)sync_readings.ask(
            lib.address(), [&] { return sync::sources(lib, open); }, lib.background(), start_job,
            [proxy = proxy] { (void)proxy.send(UserEvent{UserEvent::Redraw{}}); });
    } else {
        ui.wake_after(sync_readings.next_due() - ui.now);
    }
    // The overall status comes from the rows chosen above, so the button and the panel's list
    // agree.
    std::vector<notebook::session::SyncStatus> statuses;
    statuses.reserve(facts.sections.size());
    for (const sync::SectionRow& row : facts.sections) statuses.push_back(row.status);
    facts.button.overall = sync::overall(statuses);
    if (updates) facts.button.update = updates->status();
    for (const auto& [owner, list] : shown.conflicts) {
        for (const auto& conflict : list) {
            // The page list's title is preferred; the title stored with the conflict serves when
            // the page is no longer listed.
            const auto listed = std::ranges::find(shown.pages, conflict.space,
                                                  &onestore::section::PageEntry::space);
            facts.conflicts.push_back(
                {conflict.space, listed != shown.pages.end() ? listed->title : conflict.title});
        }
    }
}

// Acts on what the panel returned, once it has been drawn. Whole-notebook work goes to
// `sync::carry_out` with the signals, backgrounds and kept lists collected here; the rest is done
// in place.
void State::sync_requests(const sync::Requests& requests,
                          const std::vector<const Session*>& shown_notebook,
                          const update::Status& update) {
    std::vector<std::shared_ptr<notebook::sync_thread::Signal>> every, shown_signals;
    for (const Pane& pane : workspace.panes()) {
        if (pane.session && pane.session->signal) every.push_back(pane.session->signal);
    }
    // `sessions_of` has already dropped repeats, so each session gives at most one signal here.
    for (const Session* session : shown_notebook) {
        if (session->signal) shown_signals.push_back(session->signal);
    }
    std::vector<std::shared_ptr<notebook::background::Background>> backgrounds;
    std::vector<std::shared_ptr<library::Kept>> kept;
    // A library may be met both in `libraries` and through a pane, so a kept list is added only if
    // the same pointer is not there yet.
    const auto add = [&](const std::shared_ptr<library::Library>& library) {
        if (!library) return;
        if (library->background()) backgrounds.push_back(library->background());
        if (std::ranges::find(kept, library->kept_list()) == kept.end()) {
            kept.push_back(library->kept_list());
        }
    };
    for (const auto& library : libraries) add(library);
    for (const Pane& pane : workspace.panes()) {
        if (pane.session) add(pane.session->library);
    }
    sync::carry_out(requests, {every, shown_signals, backgrounds, kept}, start_job);
    const Session* shown = workspace.session();
    if (requests.show_file && shown) {
        if (auto file = shown_file(*shown)) platform::show_file(*file);
    }
    if (requests.open_page) {
        ui.close_popup(sync::popup());
        queue(ShowPage{*requests.open_page});
    }
    if (requests.build_folder) {
        // The folder is named after the version on offer, so without an available update there is
        // nothing to open. The return passes over the restart, the toggle and the update check
        // either way.
        if (const auto* available = std::get_if<update::Available>(&update)) {
            platform::reveal(update::site() + available->version.folder());
        }
        return;
    }
    if (requests.restart) {
        // Set before Close is sent, so that whatever handles the event finds the flag in place.
        install_on_exit = true;
        (void)proxy.send(UserEvent{UserEvent::Close{}});
    } else if (requests.more) {
        // The panel sees the new value when `gather_sync` next copies it into `facts.more`;
        // `tools` asks for that redraw.
        sync_more = !sync_more;
    } else if (requests.check_updates && updates) {
        updates->check_now();
    }
}

// The sheet is a static object, so `tools` can keep its address in the inputs.
const themes::Sheet& State::gallery_sheet() const {
    return themes::onenote();
}

// Fills the strip's "tools" box, which `strip` has opened before calling this. Inputs and statuses
// are gathered first, then the groups and the sync panel are laid out, and the chosen command runs
// last.
void State::tools(const ui::theme::Theme& theme) {
    RibbonInputs inputs;
    inputs.format = format_state();
    // No tag setting: the built-in tags.
    static const std::vector<settings::NoteTag> built_in = settings::NoteTag::defaults();
    const std::vector<settings::NoteTag>& tag_list = settings.tags ? *settings.tags : built_in;
    std::vector<TagLook> looks;
    looks.reserve(tag_list.size());
    // A look's place in this list is the tag's index, by which the Tags group finds its status and
    // command. The art is held by address, which `tag_art` keeps good.
    for (const settings::NoteTag& tag : tag_list) {
        looks.push_back(TagLook{tag.label, &tag_art(tag),
                                tag.color ? std::optional(font::linear(*tag.color)) : std::nullopt,
                                tag.highlight ? std::optional(font::linear(*tag.highlight))
                                              : std::nullopt});
    }
    const StatusConditions conditions = status_conditions(*this);
    if (!kept_status) kept_status = std::make_shared<KeptStatus>();
    const StatusTable& table = kept_status->follow(conditions, inputs.format, looks.size());
    inputs.font_controls = status_under(Choice{Choice::Font{""}}, inputs.format, conditions).enabled;
    inputs.sheet = &gallery_sheet();
    // With no open tab or no library the section colour stays unset.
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
    // Family names are read out of the font data, so this waits until the font list is first open
    // and is then done once. Without a page engine nothing is stored, and a later frame tries
    // again. Substitutes with no face, no bytes or no readable name are left out.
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

    // Declared out here because `inputs.sync` points into it and must stay good while the groups
    // are laid out.
    std::optional<sync::Facts> facts;
    std::vector<const Session*> shown_notebook;
    if (const Session* shown = workspace.session(); shown && shown->library) {
        facts.emplace();
        gather_sync(*shown, shown_notebook, *facts);
        inputs.sync = &facts->button;
    }

    Ribbon ribbon{ui, theme, table, looks};
    RibbonLook::follow(ribbon_look, ribbon, inputs);
    lay_out_groups(ribbon, inputs);
    if (facts) {
        const sync::Requests requests = sync::panel(ui, *facts);
        // Requests equal to a default-made value mean that nothing was asked for. The update
        // status passed on is the one the panel was drawn from, so a click acts on what was shown.
        if (requests != sync::Requests{}) {
            sync_requests(requests, shown_notebook, facts->button.update);
            window.request_redraw();
        }
    } else if (ui.popup(sync::popup())) {
        ui.close_popup(sync::popup());
    }
    // Run after all the drawing, since a command may change the state that the inputs were
    // gathered from.
    if (ribbon.pending) {
        choose(std::move(*ribbon.pending));
        window.request_redraw();
    }
}

// Hands the window's state and actions to `strip` and keeps the box it returns, which
// `keep_min_size` measures after layout.
void State::toolbar(const ui::theme::Theme& theme, bool with_ribbon) {
    StripPlatform platform;
    platform.caption = platform::caption();
    platform.version = platform::version::current();
    platform.maximized = window.maximized();
    platform.minimize = [this] { window.minimize(); };
    platform.zoom = [this] { platform::zoom(window); };
    // Close is posted to the event loop, so the window is not torn down while the strip is still
    // being built. With no loop the click does nothing.
    platform.close = [] {
        if (const auto loop = platform::quit()) (void)loop->send(UserEvent{UserEvent::Close{}});
    };
    bool redraw = false;
    strip_box = strip(
        ui, theme, platform, with_ribbon, [&] { tools(theme); }, redraw);
    if (redraw) window.request_redraw();
}

// Must run after layout, as `least_width` measures laid-out boxes.
void State::keep_min_size() {
    const float least = least_width(ui, strip_box);
    // Exact comparison works because `least_width` gives whole numbers: a need of 611.2 and one of
    // 611.9 are both 612. The window is told only when that number changes.
    if (least == min_width) return;
    min_width = least;
    platform::MIN_SIZE.width = least;
    platform::MIN_SIZE.height = 400;
    window.set_minimum_size(least, 400);
}

}  // namespace quillmere
