// The section tab row of the notebook window, read-only: which tabs there are, how they look and
// what a click on one does. The tabs themselves are the toolkit's section tab strip.

#include "quillmere/tabs.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "quillmere/state.hpp"
#include "ui/access/access.hpp"
#include "ui/shell/controls.hpp"
#include "ui/shell/tabs.hpp"
#include "ui/widgets/a11y.hpp"

namespace quillmere {

namespace {

// The slash at the end keeps a folder whose name merely begins the same way out of the match.
constexpr std::string_view RECYCLE_BIN = "OneNote_RecycleBin/";

const ui::shell::Icon BACK = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M10 3.5L5.5 8L10 12.5" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/></svg>)"};

void spacer(ui::Ui& ui, std::string_view key, ui::Size width) {
    ui::BoxSpec room;
    room.width = width;
    room.height = ui::Size::share(1);
    (void)ui.leaf(key, std::move(room));
}

}  // namespace

// Swaps the outer bytes and keeps the middle one: 0x00E4A88A gives 0x8A0000, 0x00A800 and
// 0x0000E4, together 0x8AA8E4. The top byte is dropped.
ui::Colour section_colour(std::optional<std::uint32_t> bgr) {
    if (!bgr) return ui::theme::hex(theme::DEFAULT_SECTION_COLOUR);
    const std::uint32_t c = *bgr;
    return ui::theme::hex(((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu));
}

bool in_recycle_bin(std::string_view path) {
    return path.starts_with(RECYCLE_BIN);
}

std::string recycle_heading(std::string_view notebook) {
    return "Recycle Bin for \u201C" + std::string(notebook) + "\u201D:";
}

// The first case that holds decides: a locked section, then the session, then a refused section,
// then the temporary page. With none of them the row has no tabs. `open`, when set, is always a
// valid index into `tabs`, and `tab_row` relies on that when it looks up the path.
ShownTabs State::shown_tabs() const {
    const Pane& pane = workspace.focused();
    ShownTabs shown;
    // The tabs of the folder of a section that is not shown (the root when its path has no "/"),
    // that section's own tab open.
    const auto folder_of = [&shown](const std::shared_ptr<library::Library>& library,
                                    const std::string& path) {
        // "Trips/Italy/Rome.one" gives the folder "Trips/Italy", and "Rome.one" the empty root.
        // The view points into `path`, so it is good only while `path` lives.
        const std::size_t slash = path.rfind('/');
        const std::string_view folder =
            slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
        shown.tabs = library->tabs(folder);
        // A path that the folder no longer lists leaves `open` unset, and the tabs are shown with
        // none open.
        const auto open = std::ranges::find(shown.tabs, path, &library::Tab::path);
        if (open != shown.tabs.end())
            shown.open = static_cast<std::size_t>(open - shown.tabs.begin());
        shown.library = library;
    };
    // Comes before the session, so a locked section's folder is shown even if the pane has a
    // session too.
    if (pane.locked && pane.locked->library) {
        folder_of(pane.locked->library, pane.locked->path);
    } else if (const Session* session = pane.session.get()) {
        shown.tabs = session->tabs;
        // The session's index is checked against its tabs, so one out of range means no open tab,
        // not a bad lookup later.
        if (session->tab < shown.tabs.size()) shown.open = session->tab;
        shown.library = session->library;
    } else if (pane.refused) {
        folder_of(pane.refused->library, pane.refused->path);
    } else if (temporary) {
        // This tab has no path and no library. Without a library `tab_row` looks up no current
        // path and reports no click on it.
        shown.tabs.push_back(library::Tab{"", "Temporary page", std::nullopt});
        shown.open = 0;
    }
    // While another section of these tabs loads, its tab is the open one, and its colour the
    // window's, from the click on.
    if (pane.switching && pane.opening && shown.library && pane.opening->first == shown.library) {
        // Only the folder already shown is searched. A section loading from another folder isn't
        // found, and the open tab stays as set above.
        const auto target =
            std::ranges::find(shown.tabs, pane.opening->second, &library::Tab::path);
        if (target != shown.tabs.end())
            shown.open = static_cast<std::size_t>(target - shown.tabs.begin());
    }
    return shown;
}

// Collects the window's state into the input, lets the free function draw the row, then turns what
// it reports into queued commands. The drawing itself opens no section.
TabRowOutcome State::tab_row(float sidebar_width) {
    TabRowInput input;
    input.shown = shown_tabs();
    input.palette = palette;
    input.sidebar_width = sidebar_width;
    input.sidebar_right = settings.navigation_bar_right;
    input.temporary = temporary;
    if (!workspace.focused().locked) input.unread = unread_keys();
    input.controls = [this] { zoom(); };
    // The qualified name is needed: inside this method plain `tab_row` would find the member, not
    // the free function.
    TabRowOutcome outcome = quillmere::tab_row(ui, input, dragged, pointer);
    // A tab opens its section through the queue; leaving the recycle bin opens the notebook's
    // first section.
    if (const auto& library = input.shown.library) {
        if (outcome.clicked) {
            queue(OpenSection{*outcome.clicked, library});
        } else if (outcome.leave_recycle_bin) {
            // A notebook without a first section queues nothing, so the back button then leaves
            // the view as it is.
            if (auto first = library->first_section()) queue(OpenSection{*first, library});
        }
    }
    return outcome;
}

// Boxes are laid out in the order they are added, between the `open_as` below and the last `pop`:
// room for the sidebar, the bin's heading, the tabs, the free space, the controls and the trailing
// room. Moving a call moves its box in the row.
TabRowOutcome tab_row(ui::Ui& ui, const TabRowInput& input, std::optional<menus::Dragged>& dragged,
                      std::array<float, 2> pointer) {
    TabRowOutcome outcome;
    const ShownTabs& shown = input.shown;
    const bool temporary = input.temporary;
    const float sidebar_width = input.sidebar_width;
    // The window's corners are square where the system draws them so (X11).
    const float corner = 0;

    ui::BoxSpec row;
    row.width = ui::Size::share(1);
    row.height = ui::Size::fixed(ui.animate(ui::Id::child(ui::Id{0}, "tab row height"), 28));
    row.padding = ui::Point{6, 0};
    row.fill = ui.theme.strip;
    row.flags = ui::CLIP;
    ui.open_as(ui::Id::child(ui::Id{0}, "tab row"), std::move(row));

    if (!temporary) {
        // With the sidebar on the left the room shrinks as it opens: 70 at width 0, 35 at 110 and
        // 0 at 220. Past 220 the result is negative, hence the clamp to 0 below.
        const float width =
            input.sidebar_right ? 42 - corner : (70 - corner) * (1 - sidebar_width / 220);
        spacer(ui, "rail", ui::Size::fixed(std::max(width, 0.0f)));
    }
    spacer(ui, "corner", ui::Size::fixed(corner));

    // Points into the input's own tabs, which outlive this call. It is null without a library, so
    // the bin's heading can use the library's name freely.
    const std::string* current =
        shown.open && shown.library ? &shown.tabs[*shown.open].path : nullptr;
    if (current && in_recycle_bin(*current)) {
        ui::BoxSpec centre;
        centre.width = ui::Size::children();
        centre.height = ui::Size::share(1);
        centre.centred = true;
        (void)ui.open("recycle", std::move(centre));
        const ui::Signal back =
            ui::shell::tool_button(ui, "recycle back", "Back to the Notebook", ui::lasting(BACK), ui.theme.text,
                                   ui::shell::PressState::None);
        // Closes the centring box, so the heading becomes its neighbour in the row and not its
        // child.
        ui.pop();
        if (back.clicked) outcome.leave_recycle_bin = true;
        ui::BoxSpec heading;
        heading.width = ui::Size::content();
        heading.height = ui::Size::share(1);
        heading.padding = ui::Point{6, 0};
        heading.text = recycle_heading(shown.library->name());
        heading.text_colour = ui.theme.text;
        heading.centred = true;
        (void)ui.leaf("recycle heading", std::move(heading));
    }

    std::vector<ui::shell::SectionTab> tabs;
    // Built in the order of `shown.tabs`, so an index the strip reports is also the index of the
    // section's path.
    tabs.reserve(shown.tabs.size());
    for (const library::Tab& tab : shown.tabs) {
        const bool unread = shown.library && input.unread.contains(library::Library::key(
                                                 shown.library->address(), tab.path));
        tabs.push_back(ui::shell::SectionTab{tab.name, section_colour(tab.color), unread});
    }
    // Taken while the row is the current box. The tab boxes' ids derive from this one, for the
    // unread descriptions and for the held tab's rectangle alike.
    outcome.strip = ui::Id::child(ui.current(), "sections");
    // With no open tab the index is one past the last, which matches none of them.
    const std::size_t open = shown.open.value_or(tabs.size());
    // A drag of tabs moves nothing in this version: the strip is shown at rest.
    const ui::shell::SectionTabs strip =
        ui::shell::section_tabs(ui, outcome.strip, tabs, open, std::nullopt, std::nullopt, {},
                                input.palette[0], input.palette[3], ui.theme.strip);
    ui::widgets::a11y::label(ui, outcome.strip, "Sections");
    // Told as it is shown: a dot on the tab.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].unread) continue;
        const ui::Id box =
            ui::Id::child(outcome.strip, std::tuple<std::string_view, std::uint64_t>("tab", i));
        if (ui::access::Node* node = ui::widgets::a11y::node(ui, box)) node->description = "Unread";
    }
    if (shown.open) outcome.open_tab = strip.open_tab;

    // A press follows the pointer; past 4 points it is a drag, whose release opens nothing.
    std::optional<menus::Dragged> held;
    if (strip.held) {
        held.emplace();
        held->index = *strip.held;
        held->press = pointer;
        const ui::Id box = ui::Id::child(
            outcome.strip, std::tuple<std::string_view, std::uint64_t>("tab", *strip.held));
        // A tab with no layout yet gets an empty rectangle.
        held->rect = ui.laid_out(box).value_or(ui::Rect{});
    }
    // Called in every frame, with `held` empty when nothing is pressed, and before the click is
    // judged, because its answer decides whether a release counts as a click.
    const bool moved_drag = follow_press(dragged, menus::Dragged::Tab, held, pointer);
    if (strip.clicked && !moved_drag && *strip.clicked < shown.tabs.size() && shown.library) {
        outcome.clicked = shown.tabs[*strip.clicked].path;
    }

    // Takes the width left over and so pushes the controls to the far end of the row.
    spacer(ui, "space", ui::Size::share(1));
    if (input.controls) input.controls();
    // With the sidebar on the right this room shrinks as it opens: 28 at width 0, 14 at 110 and 0
    // at 220.
    const float trail = input.sidebar_right && !temporary ? (1 - sidebar_width / 220) * 28 : 0.0f;
    spacer(ui, "trail", ui::Size::fixed(trail));
    ui.pop();
    return outcome;
}

}  // namespace quillmere
