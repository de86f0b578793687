// The main window's boxes for one frame, and the centred notice a pane or the empty window shows
// instead of content.

#include <array>
#include <utility>

#include "quillmere/banner.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

// Lays out one frame as a tree of nested boxes, where each open is matched by a pop and siblings
// are placed in the order they are opened. State::build works out the frame's theme, puts it in
// ui.theme while the boxes are made, and then shows either the welcome notice or the notebook
// window. The notice hands back the key of what was chosen, and build acts on it; the notebook
// window's outcomes are kept in `reported`. Both build and notice replace ui.theme and must put
// the earlier one back before they return, because later frames start from it.
void spacer(ui::Ui& ui, std::string_view key, ui::Size width, ui::Size height) {
    ui::BoxSpec room;
    room.width = width;
    room.height = height;
    (void)ui.leaf(key, std::move(room));
}

namespace {

// The welcome view's actions; their commands come with the notebook library.
const std::array<NoticeAction, 2> WELCOME{{
    {"new", "New Notebook"},
    {std::string(OPEN_NOTEBOOK), "Open Notebook"},
}};

const std::vector<std::string> CHEVRON = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M5 6.5L8 9.5L11 6.5" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/></svg>)"};

// The toolkit's push button as wide as the notice's column, without its text.
ui::BoxSpec push_button(const ui::Ui& ui) {
    ui::BoxSpec push;
    push.width = ui::Size::share(1);
    push.height = ui::Size::fixed(32);
    // The side padding grows with the text: a text size of 16 gives 12.
    push.padding = ui::Point{0.75f * ui.theme.text_size, 0};
    // Colours are read from ui.theme at the call, so a notice must change the theme before it
    // makes its buttons.
    push.fill = ui.theme.border;
    push.fill_target = ui.theme.hover();
    push.border_target = ui.theme.accent;
    push.radius = 6;
    push.centred = true;
    push.flags = ui::POINTER;
    push.role = ui::widgets::role::BUTTON;
    return push;
}

}  // namespace

// Returns the key chosen in this frame, or nothing. Should two actions report in one frame, the
// later one in `actions` wins.
std::optional<std::string> State::notice(ui::Id id, std::string_view title,
                                         std::span<const NoticeAction> actions) {
    // With light pages the notice stands on light paper whatever the window's appearance.
    ui::theme::Theme kept = ui.theme.clone();
    if (light_pages) {
        ui::theme::Theme light = theme::for_mode(false, false, screen.surface.translucent);
        // The light theme would bring its own accent; the window's is carried over.
        light.accent = kept.accent;
        ui.theme = std::move(light);
    }

    ui::BoxSpec box;
    box.width = ui::Size::share(1);
    box.height = ui::Size::share(1);
    box.vertical = true;
    box.fill = ui.theme.paper;
    ui.open_as(id, std::move(box));
    // The shares 0.4 here and 0.6 below place the content a little above the middle: with 300 of
    // height to spare, 120 goes above and 180 below.
    spacer(ui, "above", ui::Size::fixed(0), ui::Size::share(0.4f));

    ui::BoxSpec across;
    across.width = ui::Size::share(1);
    across.height = ui::Size::children();
    (void)ui.open("across", std::move(across));
    // Equal shares on either side keep the fixed column centred: in a pane 640 wide, each takes
    // 200 beside the 240.
    spacer(ui, "before", ui::Size::share(1), ui::Size::fixed(0));

    ui::BoxSpec content;
    content.width = ui::Size::fixed(240);
    content.height = ui::Size::children();
    content.vertical = true;
    content.gap = 10;
    (void)ui.open("content", std::move(content));
    ui::BoxSpec heading;
    heading.width = ui::Size::share(1);
    heading.height = ui::Size::fixed(28);
    heading.text = std::string(title);
    heading.role = ui::widgets::role::HEADING;
    (void)ui.leaf("title", std::move(heading));
    std::optional<std::string> chosen;
    for (const NoticeAction& action : actions) {
        // This action opens a menu, so the key handed back is that of the picked OPEN_FROM row,
        // not the action's own.
        if (action.key == OPEN_NOTEBOOK) {
            if (auto picked = open_notebook(push_button(ui), action.label)) chosen = picked;
            continue;
        }
        ui::BoxSpec push = push_button(ui);
        push.text = action.label;
        const ui::Id button = ui.open(action.key, std::move(push));
        ui.pop();
        if (ui.signal(button).clicked) chosen = action.key;
    }
    ui.pop();  // content

    spacer(ui, "after", ui::Size::share(1), ui::Size::fixed(0));
    ui.pop();  // across
    spacer(ui, "below", ui::Size::fixed(0), ui::Size::share(0.6f));
    ui.pop();  // the notice

    ui.theme = std::move(kept);
    return chosen;
}

// Runs on every frame the button is shown, and returns a key only on the frame a menu row is
// picked. The caller's box gives the look; the label and arrow are laid out inside it as children.
std::optional<std::string> State::open_notebook(ui::BoxSpec box, std::string_view label) {
    // Without padding the two children share the full width: in a column of 240 the arrow takes 16
    // and the label 224.
    box.padding = ui::Point{0, 0};
    const ui::Id button = ui.open(OPEN_NOTEBOOK, std::move(box));
    ui::BoxSpec text;
    text.width = ui::Size::share(1);
    text.height = ui::Size::share(1);
    text.text = std::string(label);
    text.centred = true;
    (void)ui.leaf("label", std::move(text));
    ui::BoxSpec arrow;
    arrow.width = ui::Size::fixed(16);
    arrow.height = ui::Size::share(1);
    arrow.icon = CHEVRON;
    arrow.icon_colour = ui.theme.muted;
    arrow.centred = true;
    (void)ui.leaf("arrow", std::move(arrow));
    ui.pop();

    // The menu's id derives from the button's, so it is the same on each frame and the popup
    // opened by a click is found again later.
    const ui::Id menu = ui::Id::child(button, "menu");
    if (ui.signal(button).clicked) {
        ui.focused = button;
        ui.open_popup(menu);
    }
    // Items keep the order of OPEN_FROM, so a picked index leads straight back to its key.
    std::vector<ui::popup::Item> items(OPEN_FROM.size());
    for (std::size_t i = 0; i < OPEN_FROM.size(); ++i) items[i].label = OPEN_FROM[i].label;
    const auto picked =
        ui::popup::menu(ui, menu, ui::Anchor{ui::Anchor::Below, button}, items, std::nullopt);
    // The index is checked before use: with three rows, 0 to 2 are accepted and 3 gives nothing.
    if (!picked || picked->second >= OPEN_FROM.size()) return std::nullopt;
    return std::string(OPEN_FROM[picked->second].key);
}

void State::cannot_open_notebooks(bool create) {
    ask(Question{create ? "Couldn't create a notebook" : "Couldn't open a notebook",
                 create ? "This build of Quillmere cannot create notebooks yet."
                        : "This build of Quillmere opens notebooks from the file system only.",
                 {"OK"},
                 std::nullopt,
                 {},
                 {},
                 false});
}

// Needs `palette` as build sets it for this frame.
WindowOutcome State::notebook_window() {
    ui::BoxSpec body;
    body.width = ui::Size::share(1);
    body.height = ui::Size::share(1);
    ui.open_as(ui::Id::child(ui::Id{0}, "body"), std::move(body));
    ui::BoxSpec main;
    main.width = ui::Size::share(1);
    main.height = ui::Size::share(1);
    main.vertical = true;
    // Measured once, so the sidebar, the tab row and the sidebar button work from the same width.
    const float sidebar_wide = sidebar_width();
    // Opened before "main", the sidebar comes first in the row; the call after "main" is popped
    // puts it last instead.
    if (!settings.navigation_bar_right) sidebar(sidebar_wide);
    (void)ui.open("main", std::move(main));
    const TabRowOutcome tabs = tab_row(sidebar_wide);
    ui::BoxSpec frame;
    frame.width = ui::Size::share(1);
    frame.height = ui::Size::share(1);
    frame.padding = ui::Point{6, 6};
    frame.fill = palette[0];
    frame.gradient_end = palette[1];
    ui.open_as(ui::Id::child(ui::Id{0}, "frame"), std::move(frame));
    // Filled exactly once, either here before the column or after it, depending on the setting.
    // Both calls need the strip from tab_row, which therefore runs first.
    PageListOutcome pages;
    if (settings.page_tabs_left) pages = page_list(tabs.strip);
    ui::BoxSpec column;
    column.width = ui::Size::share(1);
    column.height = ui::Size::share(1);
    column.vertical = true;
    (void)ui.open("column", std::move(column));
    version_banner();
    conflict_banner();
    // After either banner: a section of the recycle bin says what can be done with it.
    if (const Session* shown = workspace.focused().session.get();
        shown != nullptr && in_recycle_bin(shown->current().path)) {
        banner::recycle_bar(ui);
    }
    outside_notice();

    ui::BoxSpec page;
    page.width = ui::Size::share(1);
    page.height = ui::Size::share(1);
    page.flags = ui::EVENTS | ui::FOCUSABLE;
    page.role = ui::access::role_byte(ui::access::Role::Group);
    // The page stands on the frame's paper, also while it loads or when it cannot be shown.
    page.fill = ui.theme.paper;
    // The page's box takes the focused pane's own id, so the accessibility node and pane_content
    // refer to the same box.
    const ui::Id pane = workspace.focused().id;
    ui.open_as(pane, std::move(page));
    // Assistive technology enters the page tree from here.
    ui::widgets::a11y::node(ui, pane)->subtree = access::PAGE_SUBTREE;
    pane_content(pane);
    ui.pop();
    ui.pop();  // column
    if (!settings.page_tabs_left) pages = page_list(tabs.strip);
    ui.pop();  // frame
    ui.pop();  // main
    if (settings.navigation_bar_right) sidebar(sidebar_wide);
    sidebar_button(28, sidebar_wide, ui.boxes.front().spec.width.value);
    ui.pop();  // body
    return WindowOutcome{tabs, pages};
}

std::expected<void, Error> State::build() {
    // The shown section's colour; no page colour but a preview's.
    theme::FrameInput input;
    // Without an open tab, a library or a colour on that tab, section_colour stays unset.
    if (const ShownTabs shown = shown_tabs(); shown.open && shown.library) {
        if (const auto colour = shown.tabs[*shown.open].color) {
            const ui::Colour linear = section_colour(colour);
            input.section_colour = theme::Rgb{linear[0], linear[1], linear[2]};
        }
    }
    input.strips = title_strips;
    input.focused = focused;
    input.highlighter = settings.toolbar.highlight;
    // The preview is taken and cleared, so it lasts one frame unless it is set again.
    input.page_colour = std::exchange(page_colour_preview, std::nullopt);
    theme::Frame framed = theme::frame(ui, input);
    palette = framed.palette;
    // Copied before framed.theme is moved into ui.theme below.
    page_paper = framed.theme.paper;
    // The boxes take the frame's theme; the state's own keeps the uncoloured paper for the next
    // frame to colour.
    ui::theme::Theme kept = std::exchange(ui.theme, std::move(framed.theme));

    // Nothing open and no temporary page: the welcome view. A section opened or loading since
    // the start shows the notebook window.
    const auto* library = std::get_if<Input::Library>(&start.value);
    // One failed condition is enough for the notebook window, as is a start value that holds no
    // library. The null test must stay first, since the next two read through the pointer.
    if (library != nullptr && library->notebooks.empty() && !library->lone && !temporary &&
        libraries.empty() && !workspace.session() && !loading() && !workspace.focused().locked &&
        !workspace.focused().refusal) {
        toolbar(ui.theme, false);
        const std::optional<std::string> chosen =
            notice(ui::Id::child(ui::Id{0}, "welcome"), "No notebooks open", WELCOME);
        // The first OPEN_FROM row browses; "new" and the remaining rows lead to the matching
        // message. An empty choice equals no key and falls through both branches.
        if (chosen == OPEN_FROM[0].key) {
            browse_notebook();
        } else if (chosen) {
            cannot_open_notebooks(*chosen == "new");
        }
        // Drops the outcome of an earlier notebook window, which does not describe this frame.
        reported.reset();
    } else {
        toolbar(ui.theme, ribbon_shown);
        reported = notebook_window();
    }
    // Runs before the theme is put back, so the menu is built with the frame's colours.
    context_menu();
    ui.theme = std::move(kept);
    return {};
}

}  // namespace quillmere
