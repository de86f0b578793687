// The notebook sidebar's rows: which there are for a notebook's listing, how one is drawn, how a
// group's entries fold, and what a click asks for.

#include "quillmere/sidebar.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "quillmere/library/names.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"
#include "quillmere/theme.hpp"
#include "ui/access/node.hpp"
#include "ui/shell/controls.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::sidebar {

namespace discover = notebook::discover;

namespace {

// Turns a notebook's listing into nested Row values, lays those out as a tree and converts clicks
// into actions. notebook_row and folder_rows build the rows without touching the UI; tree_row
// draws one row and returns its signal, and action_of reads that signal against the row's kind.
// lay_out and entries call each other to descend through groups, sharing one Pass that gathers the
// requested action and the held row. State::sidebar drives this for the open notebooks and applies
// the gathered action after its boxes are closed, so the fold set and library list stay unchanged
// while rows are laid out from them.
constexpr std::string_view RECYCLE_BIN = "OneNote_RecycleBin";

using Icon = std::vector<std::string>;

// The drawings below use currentColor instead of fixed colours; tree_row picks the colour for each
// row.
const Icon NOTEBOOK = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M4 2h8.5v12H4z" fill="currentColor"/><path d="M2.5 4.5h3M2.5 8h3M2.5 11.5h3" stroke="currentColor" stroke-width="1.25" stroke-linecap="round"/></svg>)"};
const Icon SECTION = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M3 3.5h7.5l2.5 4.5l-2.5 4.5H3z" fill="currentColor"/></svg>)"};
const Icon GROUP = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M2.5 5.5h4l1 1h6v6.5h-11z M4 3.5h3l1 1h5 M5.5 1.5h2.5l1 1h3" fill="none" stroke="currentColor" stroke-width="1.1" stroke-linejoin="round"/></svg>)"};
const Icon CLOUD = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M4.5 12.5a3 3 0 0 1 0-6a4 4 0 0 1 7.5 1a2.5 2.5 0 0 1 0 5z" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linejoin="round"/></svg>)"};
const Icon ADD = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M8 3v10M3 8h10" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round"/></svg>)"};
const Icon UP = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M5 9.5L8 6.5L11 9.5" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/></svg>)"};
const Icon DOWN = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M5 6.5L8 9.5L11 6.5" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round"/></svg>)"};

// Returns a reference to one of the constants above, so the result outlives the call. Section
// leaves the switch and shares the final return, which also serves a value outside the
// enumerators.
const Icon& icon_of(Glyph glyph) {
    switch (glyph) {
        case Glyph::Notebook:
            return NOTEBOOK;
        case Glyph::Group:
            return GROUP;
        case Glyph::Cloud:
            return CLOUD;
        case Glyph::Add:
            return ADD;
        case Glyph::Section:
            break;
    }
    return SECTION;
}

// Compares the last path component alone, so a recycle bin is recognised at whatever depth it
// sits.
bool recycle_bin(std::string_view path) {
    return discover::last_component(path) == RECYCLE_BIN;
}

// The folder's groups as its display order lists them, then any it does not.
std::vector<const discover::Folder*> groups_in_order(const discover::Folder& folder) {
    // The pointers refer into `folder.folders`, so they hold only while that folder lives unmoved.
    // With an order of [B, X] and groups A and B, the first loop takes B and finds nothing for X,
    // and the second appends A.
    std::vector<const discover::Folder*> ordered;
    for (const std::string& path : folder.order) {
        for (const auto& group : folder.folders) {
            if (group.path == path) ordered.push_back(&group);
        }
    }
    for (const auto& group : folder.folders) {
        // Compares addresses, not paths: a group is left out here only if this very element was
        // already taken.
        if (std::ranges::find(ordered, &group) == ordered.end()) ordered.push_back(&group);
    }
    return ordered;
}

// Builds a dimmed row with no fold and no children. The cloud is for a section still to be
// downloaded; an unavailable folder keeps the group icon whatever its cause, because the folder
// test comes first.
Row unavailable_row(const library::Library& library, const discover::Unavailable& entry,
                    std::uint32_t depth) {
    Row row;
    row.kind = Kind::Unavailable;
    row.path = entry.path;
    row.key = library::Library::key(library.address(), entry.path);
    row.label = entry.folder ? std::string(discover::last_component(entry.path))
                             : library::section_name(entry.path, std::nullopt);
    if (entry.folder) {
        row.glyph = Glyph::Group;
    } else if (entry.cause.kind == discover::UnavailableCause::Kind::NotDownloaded) {
        row.glyph = Glyph::Cloud;
    } else {
        row.glyph = Glyph::Section;
        // An unreadable section has no colour to offer, so it takes the one section_colour gives
        // for none.
        row.tint = section_colour(std::nullopt);
        row.paletted = true;
    }
    row.depth = depth;
    row.dimmed = true;
    // Needs the label set above, since both texts quote it.
    std::tie(row.title, row.message) = explanation(entry, row.label);
    row.detail = entry.reason;
    return row;
}

// `colour` mixed `amount` of the way towards `to`, both premultiplied.
ui::Colour towards(const ui::Colour& colour, const ui::Colour& to, float amount) {
    return ui::theme::mix(colour, to, amount);
}

// Passes on the three colour channels without alpha. tree_row takes entry 4 of the same palette
// for icons and entry 2 for the fill of a selected row.
ui::Colour palette_tint(const ui::Ui& ui, const ui::Colour& colour) {
    return ui.theme.section(theme::Rgb{colour[0], colour[1], colour[2]})[4];
}

}  // namespace

const std::vector<std::string>& notebook_icon() {
    return NOTEBOOK;
}

ui::Colour orange() {
    return ui::theme::hex(0xF39C28);
}

std::pair<std::string, std::string> explanation(const discover::Unavailable& entry,
                                                std::string_view name) {
    const std::string quoted = "\u201C" + std::string(name) + "\u201D";
    // The reasons of these causes are the reader's texts, with paths, offsets and error numbers.
    std::string why = library::unavailable_why(entry);
    // Raises a leading ASCII letter, as the text starts a paragraph of its own: 'd' is 100, and
    // 100 - 32 is 68, 'D'. Empty text and other first characters stay as they are.
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] = static_cast<char>(why[0] - 32);
    // Causes with a case here get wording built from `why` or a fixed sentence; the rest fall
    // through to the end, where `entry.reason` itself is shown.
    switch (entry.cause.kind) {
        case discover::UnavailableCause::Kind::Inaccessible:
            return {"Can't read " + quoted, why + ".\n\nIt appears here once you have access."};
        case discover::UnavailableCause::Kind::NotDownloaded:
            return {"Downloading " + quoted,
                    "It opens once iCloud Drive brings it to this computer."};
        case discover::UnavailableCause::Kind::Damaged:
        case discover::UnavailableCause::Kind::Busy:
            return {"Can't open " + quoted, why + "."};
        default:
            break;
    }
    // The sentences of these are the program's own.
    return {"Can't open " + quoted, entry.reason + "."};
}

// Emits sections, then groups, then unavailable entries, and calls itself for each group kept, so
// one call returns the whole subtree.
std::vector<Row> folder_rows(const library::Library& library, std::size_t notebook,
                             const discover::Folder& folder, std::uint32_t depth,
                             const Collapsed& collapsed, const std::optional<Open>& open) {
    std::vector<Row> rows;
    // The sections in the order and with the names and colours of their tabs.
    for (library::Tab& tab : library.tabs(folder.path)) {
        Row row;
        row.kind = Kind::Section;
        row.key = library::Library::key(library.address(), tab.path);
        row.label = std::move(tab.name);
        row.tint = section_colour(tab.color);
        row.paletted = true;
        row.depth = depth;
        // Path and notebook index must both match, since a path is relative to its notebook and
        // two notebooks can hold the same one.
        row.selected = open && open->notebook == notebook && open->path == tab.path;
        // Moved last: the key and the selection test above still read `tab.path`.
        row.path = std::move(tab.path);
        rows.push_back(std::move(row));
    }
    for (const discover::Folder* group : groups_in_order(folder)) {
        // Skipped before the recursion below, so nothing inside the bin gets a row either.
        if (recycle_bin(group->path)) continue;
        Row row;
        row.kind = Kind::Group;
        row.path = group->path;
        row.key = library::Library::key(library.address(), group->path);
        row.label = std::string(discover::last_component(group->path));
        row.glyph = Glyph::Group;
        row.depth = depth;
        // A key absent from the set means unfolded, so a group seen for the first time starts
        // open.
        row.fold = collapsed.contains(row.key) ? Fold::Folded : Fold::Expanded;
        // Children are built for a folded group too: entries() still needs them to draw while the
        // box is closing.
        row.children = folder_rows(library, notebook, *group, depth + 1, collapsed, open);
        rows.push_back(std::move(row));
    }
    for (const discover::Unavailable& entry : folder.unavailable) {
        if (recycle_bin(entry.path)) continue;
        rows.push_back(unavailable_row(library, entry, depth));
    }
    return rows;
}

// A library without a session gives a dimmed row with no children. The fold state is set
// regardless, so the arrow shows and the choice is kept in the fold set.
Row notebook_row(const library::Library& library, std::size_t notebook, const Collapsed& collapsed,
                 const std::optional<Open>& open) {
    Row row;
    row.kind = Kind::Notebook;
    // The empty path stands for the notebook itself and keeps its key distinct from those of its
    // entries.
    row.key = library::Library::key(library.address(), "");
    row.label = library.name();
    row.glyph = Glyph::Notebook;
    row.tint = orange();
    row.fold = collapsed.contains(row.key) ? Fold::Folded : Fold::Expanded;
    const auto* session = library.session();
    row.dimmed = session == nullptr;
    if (session != nullptr) {
        // A notebook with its own colour goes through the theme's palette like a section; the
        // orange set above is used as it is, since `paletted` stays false.
        if (const auto colour = session->root().color) {
            row.tint = section_colour(colour);
            row.paletted = true;
        }
        // The notebook row is at depth 0, so its entries start at 1.
        row.children = folder_rows(library, notebook, session->root(), 1, collapsed, open);
    }
    return row;
}

// Works from the row and two click flags alone. For a group or notebook the flags are joined with
// "or", so a click reported for both the arrow and the row around it still gives a single toggle,
// not two that cancel out.
std::optional<Action> action_of(const Row& row, std::size_t notebook, bool clicked,
                                bool fold_clicked) {
    switch (row.kind) {
        case Kind::Section:
            if (clicked && !row.selected && !row.dimmed) {
                return OpenSection{row.path, notebook};
            }
            return std::nullopt;
        case Kind::Group:
        case Kind::Notebook:
            if (clicked || fold_clicked) return ToggleFold{row.key};
            return std::nullopt;
        case Kind::Unavailable:
            if (clicked) return Explain{row.title, row.message, row.detail};
            return std::nullopt;
    }
    return std::nullopt;
}

// Opens the row's box under the caller's id, adds icon, label and, for a foldable row, an arrow,
// then closes it again, leaving the caller's box current. The id has to be the same from frame to
// frame for the row's signal to be matched to it.
RowSignal tree_row(ui::Ui& ui, ui::Id id, const Row& row) {
    // Depth 0 gives 6, depth 1 gives 22, depth 2 gives 38.
    const float indent = 6 + 16 * static_cast<float>(row.depth);
    ui::BoxSpec box;
    box.width = ui::Size::share(1);
    box.height = ui::Size::fixed(ROW_HEIGHT);
    box.padding = ui::Point{indent, 0};
    box.gap = 6;
    box.radius = 4;
    box.flags = ui::POINTER;
    box.role = ui::access::role_byte(ui::access::Role::TreeItem);
    ui::Colour base = ui.theme.panel;
    // The selected row is filled with a pale mix of its section's palette. `base` is updated as
    // well, so the hover colour below is mixed from the row's actual fill and not from the panel.
    if (row.selected && row.tint) {
        const ui::Colour& tint = *row.tint;
        base = towards(ui.theme.section(theme::Rgb{tint[0], tint[1], tint[2]})[2], ui.theme.surface,
                       0.35f);
        box.fill = base;
    }
    box.fill_target = towards(base, ui.theme.hover(), 0.6f);
    ui.open_as(id, std::move(box));
    if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) {
        node->label = row.label;
        node->selected = row.selected;
        // Left unset on rows that cannot fold, so that assistive technology does not announce a
        // plain section as collapsed.
        if (row.fold != Fold::None) node->expanded = row.fold == Fold::Expanded;
    }

    ui::BoxSpec icon;
    icon.width = ui::Size::fixed(16);
    icon.height = ui::Size::fixed(ROW_HEIGHT);
    icon.icon = icon_of(row.glyph);
    ui::Colour tint = ui.theme.text;
    // Three sources: the theme's text colour without a tint, the palette's version of a paletted
    // tint, or the tint itself, as for the notebook orange.
    if (row.tint) tint = row.paletted ? palette_tint(ui, *row.tint) : *row.tint;
    if (row.dimmed) tint[3] *= 0.5f;
    icon.icon_colour = tint;
    icon.centred = true;
    (void)ui.leaf("icon", std::move(icon));

    ui::BoxSpec label;
    // Takes the width left over, which puts the arrow at the row's right edge; a name too long for
    // it ends in an ellipsis.
    label.width = ui::Size::share(1);
    label.height = ui::Size::fixed(ROW_HEIGHT);
    label.text = row.label;
    label.text_colour = row.dimmed ? ui.theme.muted : ui.theme.text;
    label.overflow = ui::Ellipsis;
    (void)ui.leaf("label", std::move(label));

    bool fold_clicked = false;
    if (row.fold != Fold::None) {
        const bool expanded = row.fold == Fold::Expanded;
        ui::BoxSpec fold;
        fold.width = ui::Size::fixed(16);
        fold.height = ui::Size::fixed(ROW_HEIGHT);
        // The arrow points the way the entries will move: up to close, down to open.
        fold.icon = expanded ? UP : DOWN;
        fold.icon_colour = ui.theme.muted;
        fold.centred = true;
        fold.flags = ui::POINTER;
        fold.role = ui::widgets::role::BUTTON;
        const ui::Id arrow = ui.open("fold", std::move(fold));
        ui::widgets::a11y::label(ui, arrow, expanded ? "Collapse" : "Expand");
        ui.pop();
        fold_clicked = ui.signal(arrow).clicked;
    }
    ui.pop();
    return RowSignal{ui.signal(id), fold_clicked};
}

// The eased height is kept in the UI state of `box_id`, and whether it has a value separates a box
// seen before from a new one. A new folded box is skipped; a new unfolded one is laid out at its
// natural height and starts easing once that has been measured.
void entries(ui::Ui& ui, Pass& pass, const Row& row, std::size_t notebook, std::string_view what) {
    const bool expanded = row.fold == Fold::Expanded;
    // Derived from the current box, so the caller must have the same parent open each frame or the
    // eased height is lost.
    const ui::Id box_id = ui::Id::child(
        ui.current(),
        std::tuple<std::string_view, std::uint64_t, std::string_view>(what, notebook, row.path));
    const ui::Id inner_id = ui::Id::child(box_id, "rows");
    // The inner box is not open yet in this pass, so this rectangle comes from an earlier layout.
    const std::optional<ui::Rect> inner = ui.laid_out(inner_id);
    // Shown for the first time: unfolded at once, or not at all.
    bool easing = ui.state(box_id).value.has_value();
    if (!easing && !expanded) return;
    if (!easing && inner) {
        // Seeds the animation with the height already on screen. Five rows of 24 hold 120, so a
        // later fold starts from 120.
        ui.hold(box_id, inner->y1 - inner->y0);
        easing = true;
    }
    ui::BoxSpec box;
    box.width = ui::Size::share(1);
    box.height = ui::Size::children();
    box.vertical = true;
    box.flags = ui::CLIP;
    if (easing) {
        // Unfolded but not yet measured, the target is 0 for now; the rows are still laid out
        // below, which provides the height to ease towards.
        const float target = expanded && inner ? inner->y1 - inner->y0 : 0.0f;
        const float height = ui.animate(box_id, target);
        // The half-point cut-off ends the closing instead of waiting for an exact 0. It applies to
        // folded boxes only: one that is opening also starts near 0 and must be laid out to be
        // measured. Holding 0 keeps a value in the state, so reopening eases up from there.
        if (!expanded && height <= 0.5f) {
            // Closed: nothing of the entries is laid out until it opens again.
            ui.hold(box_id, 0);
            return;
        }
        // Fixes the outer box alone. The inner box keeps its natural height and is clipped, so the
        // measurement is not disturbed by the easing.
        box.height = ui::Size::fixed(height);
    }
    ui.open_as(box_id, std::move(box));
    ui::BoxSpec rows;
    rows.width = ui::Size::share(1);
    rows.height = ui::Size::children();
    rows.vertical = true;
    ui.open_as(inner_id, std::move(rows));
    // Recurses through lay_out, which calls back here for nested groups.
    lay_out(ui, pass, row.children, notebook);
    ui.pop();
    ui.pop();
}

void lay_out(ui::Ui& ui, Pass& pass, const std::vector<Row>& rows, std::size_t notebook) {
    for (const Row& row : rows) {
        std::string_view what = "section";
        if (row.kind == Kind::Group) what = "group";
        if (row.kind == Kind::Unavailable) what = "unavailable";
        // Keyed by path rather than position, so a row keeps its UI state when entries are added
        // or reordered. The kind is part of the key, so a section and an unavailable entry with
        // equal paths stay apart.
        const ui::Id id = ui::Id::child(
            ui.current(), std::tuple<std::string_view, std::uint64_t, std::string_view>(
                              what, notebook, row.path));
        const RowSignal signal = tree_row(ui, id, row);
        if (auto asked = action_of(row, notebook, signal.signal.clicked, signal.fold_clicked)) {
            pass.action = std::move(asked);
        }
        // Recorded for State::sidebar, which uses it to tell a drag from a click. Unavailable rows
        // are left out, so a press on one starts no drag here.
        if (signal.signal.held && row.kind != Kind::Unavailable) pass.held = id;
        // The separate "group rows" key keeps this box's id different from that of the group's own
        // row.
        if (row.kind == Kind::Group) entries(ui, pass, row, notebook, "group rows");
    }
}

}  // namespace quillmere::sidebar

// The sidebar in the window, and the button that shows and hides it.

namespace quillmere {

namespace {

const ui::shell::Icon CLOSE = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M4.5 4.5l7 7M11.5 4.5l-7 7" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round"/></svg>)"};

}  // namespace

// Eases between 0 and the full width. A temporary state returns 0 without animating, matching the
// early returns in sidebar() and sidebar_button().
float State::sidebar_width() {
    if (temporary) return 0;
    const bool shown = settings.sidebar && !full_page_view;
    return ui.animate(ui::Id::child(ui::Id{0}, "sidebar"), shown ? sidebar::WIDTH : 0.0f);
}

std::optional<sidebar::Open> State::open_in_sidebar() const {
    const ShownTabs shown = shown_tabs();
    if (!shown.open || !shown.library) return std::nullopt;
    const auto found = std::ranges::find(libraries, shown.library);
    if (found == libraries.end()) return std::nullopt;
    // The index counts all of `libraries`, lone section files included, just as the loop in
    // sidebar() does. With [lone file, A, B], a section of A gives 1, and A's rows are built with
    // 1.
    return sidebar::Open{static_cast<std::size_t>(found - libraries.begin()),
                         shown.tabs[*shown.open].path};
}

// Lays out header, notebook list and footer, then acts on what was clicked. It keeps drawing after
// the sidebar is switched off until the width has eased to half a point, so the closing is
// visible.
void State::sidebar(float width) {
    if (temporary) return;
    const bool shown = settings.sidebar && !full_page_view;
    // Hidden and closed, the sidebar takes no room and offers assistive technology nothing.
    if (width <= 0.5f && !shown) return;
    ui::BoxSpec outer;
    outer.width = ui::Size::fixed(width);
    outer.height = ui::Size::share(1);
    outer.fill = ui.theme.panel;
    outer.flags = ui::CLIP;
    (void)ui.open("sidebar", std::move(outer));
    ui::BoxSpec rows;
    rows.width = ui::Size::fixed(sidebar::WIDTH);
    rows.height = ui::Size::share(1);
    rows.vertical = true;
    rows.role = ui::access::role_byte(ui::access::Role::Tree);
    const ui::Id tree = ui.open("rows", std::move(rows));
    if (ui::access::Node* node = ui::widgets::a11y::node(ui, tree)) {
        node->label = "My Notebooks";
        node->orientation = ui::access::Orientation::Vertical;
    }

    const bool right = settings.navigation_bar_right;
    ui::BoxSpec header;
    header.width = ui::Size::share(1);
    header.height = ui::Size::fixed(sidebar::HEADER_HEIGHT);
    header.padding = ui::Point{10, 5};
    header.gap = 6;
    ui.open_as(ui::Id::child(ui::Id{0}, "sidebar header"), std::move(header));
    // Keeps the title clear of the toggle button, which lies over the left end unless the
    // navigation bar is on the right. With the padding of 10 and gap of 6 the title starts at 83
    // or at 32.
    spacer(ui, "icon", ui::Size::fixed(right ? 16.0f : 67.0f), ui::Size::fixed(22));
    ui::BoxSpec title;
    title.width = ui::Size::share(1);
    title.height = ui::Size::fixed(22);
    title.text = "My Notebooks";
    title.text_colour = ui.theme.muted;
    (void)ui.leaf("title", std::move(title));
    if (right) spacer(ui, "end", ui::Size::fixed(12), ui::Size::fixed(22));
    ui.pop();

    ui::BoxSpec list;
    list.width = ui::Size::share(1);
    list.height = ui::Size::share(1);
    list.vertical = true;
    list.padding = ui::Point{4, 2};
    list.flags = ui::SCROLL | ui::CLIP;
    (void)ui.open("notebooks", std::move(list));
    const std::optional<sidebar::Open> open = open_in_sidebar();
    sidebar::Pass pass;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const library::Library& library = *libraries[i];
        // A section file opened on its own is no notebook of the list.
        if (library.lone()) continue;
        const sidebar::Row row = sidebar::notebook_row(library, i, collapsed, open);
        ui::BoxSpec block;
        block.width = ui::Size::share(1);
        block.height = ui::Size::children();
        block.vertical = true;
        (void)ui.open(std::tuple<std::string_view, std::uint64_t>("notebook block", i),
                      std::move(block));
        const ui::Id id =
            ui::Id::child(ui.current(), std::tuple<std::string_view, std::uint64_t>("notebook", i));
        const sidebar::RowSignal signal = sidebar::tree_row(ui, id, row);
        if (auto asked = sidebar::action_of(row, i, signal.signal.clicked, signal.fold_clicked)) {
            pass.action = std::move(asked);
        }
        // A notebook that is not open has no entries, so no box is made for them.
        if (library.session() != nullptr) sidebar::entries(ui, pass, row, i, "notebook rows");
        ui.pop();
    }
    ui.pop();  // notebooks

    ui::BoxSpec footer;
    footer.width = ui::Size::share(1);
    footer.height = ui::Size::children();
    footer.vertical = true;
    footer.padding = ui::Point{4, 6};
    (void)ui.open("footer", std::move(footer));
    // Borrows the look of a tree row. Its kind stays Section, so the click is read straight from
    // the signal: action_of would turn it into opening an empty path.
    sidebar::Row create;
    create.label = "New Notebook";
    create.glyph = sidebar::Glyph::Add;
    const bool asked_new =
        sidebar::tree_row(ui, ui::Id::child(ui.current(), "new"), create).signal.clicked;
    ui::BoxSpec open_box;
    open_box.width = ui::Size::share(1);
    open_box.height = ui::Size::fixed(sidebar::ROW_HEIGHT);
    open_box.radius = 4;
    open_box.gap = 6;
    open_box.flags = ui::POINTER;
    open_box.role = ui::widgets::role::BUTTON;
    open_box.fill_target = ui::theme::mix(ui.theme.panel, ui.theme.hover(), 0.6f);
    const std::optional<std::string> open_from = open_notebook(std::move(open_box), "Open Notebook");
    // An empty result equals no key, so `browse` is false when nothing was chosen. The first
    // choice opens the browser; another one counts as `asked_open` and is answered by
    // cannot_open_notebooks.
    const bool browse = open_from == OPEN_FROM[0].key;
    const bool asked_open = open_from.has_value() && !browse;
    ui.pop();  // footer
    ui.pop();  // rows
    ui.pop();  // sidebar

    // A press on a row that moves past 4 points is a drag, and its release opens nothing.
    std::optional<menus::Dragged> held;
    if (pass.held) {
        held.emplace();
        held->press = pointer;
        // A row without a measured rectangle falls back to an empty one.
        held->rect = ui.laid_out(*pass.held).value_or(ui::Rect{});
    }
    // Runs before the early return below, so the press is followed in frames without an action
    // too, such as those where the pointer merely moves.
    const bool moved_drag = follow_press(dragged, menus::Dragged::Sidebar, held, pointer);
    if (browse) browse_notebook();
    if (asked_new || asked_open) cannot_open_notebooks(asked_new);
    if (!pass.action) return;
    if (const auto* section = std::get_if<sidebar::OpenSection>(&*pass.action)) {
        // The drag test guards opening alone; folding and explanations go ahead regardless.
        if (!moved_drag && section->notebook < libraries.size()) {
            // Hands over the library itself in place of its index, so the queued request does not
            // depend on positions in `libraries`.
            queue(OpenSection{section->path, libraries[section->notebook]});
        }
    } else if (const auto* fold = std::get_if<sidebar::ToggleFold>(&*pass.action)) {
        // `erase` returns the number removed: 1 means the key was folded and is now unfolded, 0
        // means it was not there and gets inserted.
        if (!collapsed.erase(fold->key)) collapsed.insert(fold->key);
        window.request_redraw();
    } else if (const auto* explain = std::get_if<sidebar::Explain>(&*pass.action)) {
        // The reader's own text goes to standard error; the dialog shows just the title and
        // message.
        if (!explain->detail.empty()) {
            std::fputs((explain->title + ": " + explain->detail + "\n").c_str(), stderr);
        }
        ask(Question{explain->title, explain->message, {"OK"}, std::nullopt, {}, {}, false});
    }
}

// Laid out apart from the sidebar's box, so the button remains when the sidebar is hidden and can
// bring it back.
void State::sidebar_button(float height, float width, float window_width) {
    if (temporary) return;
    const bool right = settings.navigation_bar_right;
    ui::BoxSpec toggle;
    toggle.width = ui::Size::fixed(28);
    toggle.height = ui::Size::fixed(height);
    toggle.padding = ui::Point{3, 5};
    toggle.flags = ui::CLIP | ui::DETACHED;
    // On the left the button slides with the sidebar: 4 points in at the full width of 220, 2 at
    // 110, 0 when closed. On the right it sits against the window's edge, 28 being its own width.
    toggle.offset =
        right ? ui::Point{window_width - 28, 0} : ui::Point{4 * width / sidebar::WIDTH, 0};
    (void)ui.open("toggle", std::move(toggle));
    // Stays orange when no section is open, the notebook has no session, or its root has no
    // colour.
    ui::Colour tint = sidebar::orange();
    if (const auto open = open_in_sidebar()) {
        if (const auto* listing = libraries[open->notebook]->session()) {
            if (const auto colour = listing->root().color) {
                tint = sidebar::palette_tint(ui, section_colour(colour));
            }
        }
    }
    const bool shown = settings.sidebar;
    const ui::Signal button = ui::shell::tool_button(
        ui, "button", "Notebook List", ui::lasting(shown ? CLOSE : sidebar::notebook_icon()),
        shown ? ui.theme.text : tint, ui::shell::PressState::None);
    ui.pop();
    // Kept with the settings, which the program saves as it ends.
    if (button.clicked) {
        // Changes the setting alone; sidebar_width picks up the new target on the next frame,
        // hence the redraw.
        settings.sidebar = !settings.sidebar;
        window.request_redraw();
    }
}

}  // namespace quillmere
