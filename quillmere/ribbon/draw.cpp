// The Draw group with its pens popup, the Page Color group, and View's "More View Options".

#include <algorithm>
#include <array>

#include "quillmere/ribbon/ribbon.hpp"
#include "ui/popup/pickers.hpp"
#include "ui/widgets/a11y.hpp"

namespace quillmere {

namespace {

using commands::Id;
using commands::Kind;

// Must not exceed the number of pens in inputs.pens, which is indexed up to PENS - 1 below.
constexpr std::size_t PENS = 15;

// Returns nothing while the popup is closed or no cell was picked; otherwise the picked cell's
// index as a pen choice.
std::optional<Invocation> pens_popup(Ribbon& ribbon, const RibbonInputs& inputs,
                                     ui::Anchor anchor) {
    ui::Ui& ui = ribbon.ui;
    const ui::Id popup = popup_of("pen");
    if (!ui.popup(popup)) return std::nullopt;
    const std::array<ui::popup::GallerySection, 1> sections{{{"Pens", PENS, 5, 40, 24, false}}};
    // The stored index, not clamped: a pen past the set marks nothing.
    std::vector<std::size_t> selected;
    if (inputs.pen < PENS) selected.push_back(inputs.pen);
    const ui::Colour ink = ribbon.theme.ink;
    const auto chosen = ui::popup::gallery(
        ui, popup, anchor, sections, selected, [&](ui::Ui& cell_ui, std::size_t cell) {
            const PenTip& pen = inputs.pens[cell];
            const float thickness = pen_bar(pen);
            ui::BoxSpec bar;
            bar.width = ui::Size::share(1);
            bar.height = ui::Size::fixed(thickness);
            // Half the height as radius gives round ends. The margin below is half of what the bar
            // leaves out of 16: a thickness of 10 leaves 3, one of 4 leaves 6.
            bar.radius = thickness / 2;
            bar.margin = {2, (16 - thickness) / 2, 2, 0};
            bar.fill = pen_colour(pen, ink);
            (void)cell_ui.leaf("bar", std::move(bar));
            ui::widgets::a11y::label(cell_ui, cell_ui.current(),
                                     pen.highlighter ? "Highlighter" : "Pen");
        });
    if (!chosen) return std::nullopt;
    return Choice{Choice::Pen{*chosen}};
}

}  // namespace

// Widths are divided by 25 and held between 1.5 and 4: 20 gives 0.8 and shows as 1.5, 50 gives 2,
// and 200 gives 8 and shows as 4.
float pen_bar(const PenTip& pen) {
    if (pen.highlighter) return 10;
    return std::clamp(pen.width / 25, 1.5f, 4.0f);
}

// Kind 0 follows the theme's ink instead of its stored colour. The split button and the gallery
// both ask here, so they show a pen in the same colour.
ui::Colour pen_colour(const PenTip& pen, ui::Colour ink) {
    return pen.kind == 0 ? ink : font::linear(pen.colour);
}

void draw_group(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    (void)open_group(ribbon, "draw", 2);
    open_form(ribbon, "full");
    // Taken while the full form is open, because the popup below needs the pen button's id after
    // the form has been popped.
    const ui::Id full = ui.current();
    divider(ribbon);
    ribbon.keep(tool(ribbon, Id(Kind::SelectType)));
    // A stored index past the set is clamped so that the button has a pen to show: 20 uses pen 14,
    // although the gallery then marks none.
    const PenTip& chosen = inputs.pens[std::min<std::size_t>(inputs.pen, PENS - 1)];
    ribbon.keep(split(ribbon, "pen", Id(Kind::Pen), pen_colour(chosen, ribbon.theme.ink),
                      popup_of("pen")));
    ribbon.keep(tool(ribbon, Id(Kind::Eraser)));
    ribbon.keep(tool(ribbon, Id(Kind::Lasso)));
    std::vector<Entry> shapes;
    add_shapes(shapes);
    ribbon.keep(dropdown(
        ribbon, "shapes",
        Head::toggle_menu("Shapes",
                          *artwork(Id::shape(onestore::page::ink::ShapeKind::Rectangle))),
        shapes));
    ui.pop();
    // Folded, its tools stay in "More Insert Options".
    open_form(ribbon, "folded");
    ui.pop();
    ui.pop();

    // Folded, "More Insert Options" opens it as a submenu.
    if (ribbon.status.lookup(Id(Kind::Pen)).enabled) {
        // The name must match the one given to split above, or the popup's anchor would name a
        // different node.
        const ui::Id pen = ui::Id::child(full, "pen");
        ribbon.keep(pens_popup(ribbon, inputs, anchor_for(ui, popup_of("pen"), pen, pen)));
    }
}

void page_color_group(Ribbon& ribbon) {
    ui::Ui& ui = ribbon.ui;
    (void)open_group(ribbon, "page color", 1);
    open_form(ribbon, "full");
    divider(ribbon);
    const ui::Id popup = popup_of("page color");
    // The page colour menu is not drawn yet: its popup does not stay open.
    if (menu_tool(ribbon, "page color", Id(Kind::PageColor), popup) && ui.popup(popup)) {
        ui.close_popup(popup);
    }
    ui.pop();
    // Folded, the group shows nothing; the command is also in view_group's menu.
    open_form(ribbon, "folded");
    ui.pop();
    ui.pop();
}

// One menu without full and folded forms, so a single pop closes the group. The name given to sub
// is the one page_color_group passes to popup_of.
void view_group(Ribbon& ribbon) {
    (void)open_group(ribbon, "view", std::nullopt);
    const std::array<Entry, 14> entries{
        Entry::command(Id(Kind::ZoomIn)),          Entry::command(Id(Kind::ZoomOut)),
        Entry::command(Id(Kind::ActualSize)),      Entry::separator(),
        Entry::sub(Id(Kind::PageColor), "page color"), Entry::separator(),
        Entry::command(Id(Kind::Sidebar)),         Entry::command(Id(Kind::PageList)),
        Entry::command(Id(Kind::PagesMatchTheme)), Entry::command(Id(Kind::FullPageView)),
        Entry::separator(),                        Entry::command(Id(Kind::HideSpelling)),
        Entry::command(Id(Kind::Spelling)),        Entry::command(Id(Kind::MarkdownShortcuts))};
    ribbon.keep(dropdown(ribbon, "more", Head::text_menu("More View Options"), entries));
    ribbon.ui.pop();
}

}  // namespace quillmere
