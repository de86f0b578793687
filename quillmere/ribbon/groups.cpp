// The ribbon's groups in their order, and Navigate, Clipboard and Font with their controls.

#include <algorithm>
#include <array>
#include <concepts>
#include <memory>
#include <ranges>
#include <span>

#include "quillmere/commands/keymap.hpp"
#include "quillmere/commands/table.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "ui/popup/chooser.hpp"
#include "ui/popup/pickers.hpp"
#include "ui/popup/popup.hpp"
#include "ui/shell/controls.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using canvas::editor::format::Toggle;
using commands::Id;
using commands::Kind;

// The Paste icon with a round badge in a vertical gradient, for the Paste Options rows.
Icon badged_paste(std::string_view top, std::string_view bottom, std::string_view glyph) {
    // This is a copy, because the badge is pushed onto it below as one more layer and the shared
    // Paste artwork must stay as it is.
    Icon icon = *artwork(Id(Kind::Paste));
    // The badge is one SVG in the same 16 by 16 box, assembled from pieces: a gradient running
    // from `top` at y 0 to `bottom` at y 1, a dark disc at 20% opacity set 0.75 lower than the
    // main one to read as its shadow, then the main disc. `glyph` must be SVG markup in these same
    // coordinates, since it is pasted in as it stands.
    std::string badge =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><defs>)"
        R"(<linearGradient id="b" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color=")";
    badge += top;
    badge += R"("/><stop offset="1" stop-color=")";
    badge += bottom;
    // The last piece needs the longer raw-string delimiter: its text holds `url(#b)"`, and that
    // bracket and quote would end a plain raw string early.
    badge += R"("/></linearGradient></defs>)"
             R"(<circle cx="11.5" cy="12.25" r="3.5" fill="#000000" fill-opacity="0.2"/>)"
             R"svg(<circle cx="11.5" cy="11.5" r="3.5" fill="url(#b)"/>)svg";
    // Added after both discs, because SVG paints in document order and the glyph has to lie on
    // top.
    badge += glyph;
    badge += "</svg>";
    icon.push_back(std::move(badge));
    return icon;
}

// One row of the Paste Options submenu. The label is a view, so it must refer to text that
// outlives the table; the rows below use string literals.
struct PasteOption {
    std::string_view label;
    bool enabled;
    Icon icon;
};

const std::array<PasteOption, 4>& paste_options() {
    // Built on the first call and kept for the rest of the run, so the badge strings are not
    // assembled again in each frame that shows the submenu. It also puts off the artwork lookup
    // until something asks for the rows.
    static const std::array<PasteOption, 4> options{{
        {"Keep Source Formatting", false,
         badged_paste("#ffe27a", "#f5a31a",
                      R"(<path d="M10 11.5H13" fill="none" stroke="#FFFFFF" stroke-width="1"/>)")},
        {"Merge Formatting", false,
         badged_paste(
             "#9be08a", "#3aa83a",
             R"(<path d="M10 10.5H13M10 12.5H13" fill="none" stroke="#FFFFFF" stroke-width="1"/>)")},
        {"Keep Text Only", true,
         badged_paste(
             "#79c2ff", "#1f7cf0",
             R"(<path d="M10 13.5L11.5 9.5L13 13.5M10.6 12.2H12.4" fill="none" stroke="#FFFFFF" stroke-width="0.9"/>)")},
        {"Picture", false,
         badged_paste(
             "#8fd6ff", "#2a8fe0",
             R"(<path d="M9.8 13.2L11 11.6L11.8 12.5L12.4 11.9L13.2 13.2Z" fill="#FFFFFF"/>)")},
    }};
    return options;
}

// The Paste Options submenu: laid out every frame, open or not; any choice pastes.
std::optional<Invocation> paste_submenu(Ribbon& ribbon, ui::Id menu_box) {
    ui::Ui& ui = ribbon.ui;
    const ui::Id popup = popup_of("paste");
    // While the popup is closed there is nothing to draw and no choice to report.
    if (!ui.popup(popup)) return std::nullopt;
    // Row 0 is the heading, so the four options take rows 1 to 4.
    std::vector<ui::popup::Item> items(1);
    items[0].label = "Paste Options";
    items[0].heading = true;
    for (const PasteOption& option : paste_options()) {
        ui::popup::Item item;
        item.label = std::string(option.label);
        item.icon = option.icon;
        item.disabled = !option.enabled;
        items.push_back(std::move(item));
    }
    // Which row was chosen is not looked at: just one option in the table is enabled, and a result
    // of any kind becomes the plain Paste command. Enabling a second option would mean reading the
    // row here.
    if (ui::popup::menu(ui, popup, ui::Anchor{ui::Anchor::Side, menu_box}, items, std::nullopt)) {
        return Choice::of(Id(Kind::Paste));
    }
    return std::nullopt;
}

// A style gallery cell's height for a style of `size` points.
float cell_height(float size) {
    // The 24 is the same limit that `styles_button` hands to `themes::preview`, and the two must
    // agree for the text to fit its cell. A preview size of 16, for example, gives 16 * 1.25 + 8 =
    // 28.
    return themes::preview_size(size, 24) * 1.25f + 8;
}

// Lays out the Styles button with its tooltip in every call, and the gallery only while the
// command is enabled and its popup is open. A pick is handed to the ribbon as a style command or
// as the Themes command.
void styles_button(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    const Id styles{Kind::Styles};
    const bool enabled = ribbon.status.lookup(styles).enabled;
    const ui::Id popup = popup_of("styles");
    const ui::SharedIcon icon = ui::lasting(*artwork(styles));
    // Worked out from the parent and the key, so it must use the same key, "styles", as the button
    // laid out below. The gallery hangs from this id.
    const ui::Id box = ui::Id::child(ui.current(), "styles");
    if (enabled) {
        (void)ui::shell::menu_button(ui, "styles", "Styles", icon, ui::shell::PressState::None,
                                     popup);
    } else {
        ui::shell::unavailable(ui, "styles", "Styles", icon, ribbon.theme.text, true);
        // The function returns before the gallery when the command is unavailable, so a popup left
        // open here would stay open with nothing laying it out.
        if (ui.popup(popup)) ui.close_popup(popup);
    }
    // Empty both when the format reports no style and when the reported one has no index in the
    // style table. The tooltip then reads just "Styles" and the gallery marks no cell.
    const std::optional<std::size_t> current =
        inputs.format.style ? themes::style_index(*inputs.format.style) : std::nullopt;
    const std::string title =
        current ? "Styles: " + std::string(themes::STYLES[*current].label) : "Styles";
    ui::popup::tooltip_below(ui, std::nullopt, title, "", std::nullopt);

    if (!enabled || !ui.popup(popup)) return;
    // Without a sheet of its own the page is previewed with the built-in default one.
    const themes::Sheet& sheet = inputs.sheet ? *inputs.sheet : themes::onenote();
    // Cell height belongs to a section, and each style needs its own height, so every style gets a
    // section of a single cell. Cells are numbered on through the sections: 0 to 10 are the styles
    // and 11 is the row below them.
    std::array<ui::popup::GallerySection, 12> sections{};
    for (std::size_t i = 0; i < 11; ++i) {
        sections[i] = {"", 1, 1, 240, cell_height(sheet.styles[i].size), false};
    }
    // Cell 11, the row that leads to the Themes command; its height is fixed because it shows
    // ordinary text.
    sections[11] = {"", 1, 1, 240, 24, true};
    // Through a span of the value: GCC 12 warns, wrongly, that the optional's storage may be
    // unset when the vector is given `*current` itself.
    const auto shown = current ? std::span(&*current, 1) : std::span<const std::size_t>{};
    // With one cell to a section the style's index is also its cell's index, so it needs no
    // conversion.
    const std::vector<std::size_t> selected(shown.begin(), shown.end());
    const auto chosen = ui::popup::gallery(
        ui, popup, ui::Anchor{ui::Anchor::Below, box}, sections, selected,
        [&](ui::Ui& cell_ui, std::size_t cell) {
            if (cell < 11) {
                themes::preview(cell_ui, "preview", themes::STYLES[cell].label, sheet.styles[cell],
                                inputs.section_colour, 24);
                // The preview is drawn content, so the cell itself is given the style's name for
                // assistive technology.
                ui::widgets::a11y::label(cell_ui, cell_ui.current(), themes::STYLES[cell].label);
                return;
            }
            ui::BoxSpec customize;
            customize.width = ui::Size::share(1);
            customize.height = ui::Size::share(1);
            // The text comes from the command table, so this row reads the same as the Themes
            // command does elsewhere.
            customize.text = std::string(commands::command(Id(Kind::Themes)).label);
            (void)cell_ui.leaf("customize", std::move(customize));
        });
    if (chosen) {
        // The reverse of the numbering above: cell 3 becomes style 3, and cell 11 becomes the
        // Themes command.
        ribbon.keep(Choice::of(*chosen < 11 ? Id::style(static_cast<std::uint32_t>(*chosen))
                                            : Id(Kind::Themes)));
    }
}

// The font name box and its menu. The box is built by hand from a frame, a text leaf and an arrow
// leaf; the menu below it lists the rows from `font::face_rows`, and a chosen row is handed on as
// a font choice.
void face_dropdown(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    const bool enabled = inputs.font_controls;
    const ui::Id popup = popup_of("font");
    // Empty when the format reports no single font. The same string serves as the visible text,
    // the accessible value and the test for the current row.
    const std::string shown = inputs.format.font.value_or("");
    ui::BoxSpec box;
    // It gives up at most 56 of its 120 when the row is short.
    box.width = ui::Size{ui::Size::Fixed, 120, 64.0f / 120.0f};
    box.height = ui::Size::fixed(22);
    box.padding = ui::Point{8, 0};
    box.radius = 4;
    box.role = ui::widgets::role::COMBO_BOX;
    box.fill = ribbon.theme.background;
    // A disabled box gets a border with zero alpha, which leaves no visible outline.
    box.border = enabled ? ribbon.theme.border : ui::Colour{0, 0, 0, 0};
    // Only an enabled box reacts to the pointer and has an accent border to move towards.
    if (enabled) {
        box.flags = ui::POINTER;
        box.border_target = ribbon.theme.accent;
    }
    const ui::Id id = ui.open("font", std::move(box));
    ui::shell::opens(ui, id, popup);
    // There may be no accessibility node for the box, so the pointer is tested before the name,
    // value and state are written.
    if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) {
        node->label = "Font";
        node->value = shown;
        if (!enabled) node->disabled = true;
    }
    ui::BoxSpec text;
    text.width = ui::Size::share(1);
    text.height = ui::Size::fixed(22);
    text.text = shown;
    text.overflow = ui::Ellipsis;
    ui::Colour colour = ribbon.theme.text;
    // Only the alpha is scaled, so the dimmed text keeps the theme's hue. The arrow uses the same
    // colour and dims with it.
    if (!enabled) colour[3] *= 0.35f;
    text.text_colour = colour;
    (void)ui.leaf("text", std::move(text));
    ui::BoxSpec arrow;
    arrow.width = ui::Size::fixed(12);
    arrow.height = ui::Size::fixed(22);
    // Static, so one icon object is made and then used in every frame.
    static const Icon drop{ui::shell::ARROW};
    arrow.shared_icon = ui::lasting(drop);
    arrow.icon_colour = colour;
    arrow.centred = true;
    (void)ui.leaf("arrow", std::move(arrow));
    // Closes the "font" box. What follows works from its saved id, and the menu is not laid out
    // inside the box.
    ui.pop();
    if (enabled && ui.signal(id).clicked) ui.open_popup(popup);
    if (!enabled || !ui.popup(popup)) return;

    // The menu filters them: the rows stay the same while the user types.
    const std::vector<font::FaceRow> rows =
        font::face_rows(false, inputs.recent_fonts, inputs.families, inputs.substitutes);
    std::vector<ui::popup::Item> items;
    items.reserve(rows.size());
    // One item is made for each row, in the same order and with nothing left out, because the
    // index the menu returns is used below as an index into `rows`.
    for (const font::FaceRow& row : rows) {
        ui::popup::Item item;
        item.label = row.text;
        item.heading = row.heading;
        item.rule_before = row.rule_before;
        item.unsearchable = row.unfiltered_only;
        // Headings name no font to apply, so they are never marked as the default or the current
        // one.
        if (!row.heading) {
            if (inputs.format.base_font == row.face) item.shortcut = "Default";
            item.current = row.face == shown;
        }
        items.push_back(std::move(item));
    }
    const auto chosen = ui::popup::menu(ui, popup, ui::Anchor{ui::Anchor::Below, id}, items,
                                        std::string_view("Font"));
    // The index is checked against the rows, and headings are refused, before a face is read from
    // it.
    if (chosen && chosen->second < rows.size() && !rows[chosen->second].heading) {
        ribbon.keep(Choice{Choice::Font{rows[chosen->second].face}});
    }
}

// The font size box and its menu. Unlike the font menu, whose rows stay fixed while the user
// types, this one asks for its rows again from the filter text, so that a typed size can become a
// row.
void size_dropdown(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    const bool enabled = inputs.font_controls;
    const ui::Id popup = popup_of("size");
    const std::string shown = inputs.format.size ? font::size_text(*inputs.format.size) : "";
    ui::shell::combo(ui, "size", "Font Size", shown, 44, popup, enabled);
    if (!enabled || !ui.popup(popup)) return;

    const font::SizeRows rows = font::size_rows(ui.popup(popup)->filter);
    // The typed size is the one row to choose: the highlight the standard rows left (typing
    // changes the rows a frame after the text) must not point past it.
    if (rows.rows.size() == 1 && rows.rows.front().typed) ui.popup(popup)->highlighted = 0;
    std::vector<ui::popup::Item> items;
    for (const font::SizeRow& row : rows.rows) {
        ui::popup::Item item;
        item.label = font::size_text(row.size);
        if (inputs.format.base_size == row.size) item.shortcut = "Default";
        // Compared as text and not as numbers, so the row marked is the one that reads exactly
        // like the box. With no size reported `shown` is empty and no numeric label matches it.
        const bool current = item.label == shown;
        item.checked = current ? ui::popup::Checked::Checked : ui::popup::Checked::Unchecked;
        item.current = current;
        // The typed size stands whatever the filter makes of it.
        item.fallback = row.typed;
        items.push_back(std::move(item));
    }
    // The hint goes last, after every size. With n sizes its index is n, which the range check
    // below turns away, and the sizes keep indices that match `rows.rows`.
    if (rows.hint) {
        ui::popup::Item hint;
        hint.label = std::string(font::SIZE_HINT);
        hint.disabled = true;
        hint.fallback = true;
        items.push_back(std::move(hint));
    }
    // The combo was laid out above under the key "size" in this same parent, so the same key gives
    // its id back. This holds only while the parent is still the current box.
    const ui::Id combo = ui::Id::child(ui.current(), "size");
    const auto chosen = ui::popup::menu(ui, popup, ui::Anchor{ui::Anchor::Below, combo}, items,
                                        std::string_view(shown));
    // Keeps the hint row, which has no size behind it, from being read as one.
    if (chosen && chosen->second < rows.rows.size()) {
        ribbon.keep(Choice{Choice::Size{rows.rows[chosen->second].size}});
    }
}

// What the split button and its colour grid share. They are laid out by separate functions and
// meet only through `key`, which names both the button's box and the popup.
struct ColourButton {
    Kind command;
    std::string_view key;
    // A view of a table held elsewhere; its order is the order of the grid's cells.
    std::span<const font::PaletteEntry> palette;
    // The label of the single row without a colour. Choosing it sends an empty colour on, where a
    // cell sends a COLORREF.
    std::string_view none;
    std::size_t columns;
};

// A colour split button (or its unavailable form) with its tooltip; the grid comes apart so that
// the folded menu reaches it as a submenu.
void colour_button(Ribbon& ribbon, const ColourButton& button, std::optional<ui::Colour> bar) {
    // The popup is named from the same key that `colour_grid` uses; if the two differed, the
    // button would open a popup that no grid is drawn for.
    ribbon.keep(split(ribbon, button.key, Id(button.command), bar, popup_of(button.key)));
}

// Draws the open grid at `anchor` and turns the pick into a highlight or font colour choice. It
// does nothing while the popup is closed.
void colour_grid(Ribbon& ribbon, const ColourButton& button, ui::Anchor anchor) {
    ui::Ui& ui = ribbon.ui;
    const ui::Id popup = popup_of(button.key);
    if (!ui.popup(popup)) return;
    std::vector<ui::popup::GridColour> colours;
    colours.reserve(button.palette.size());
    for (const font::PaletteEntry& entry : button.palette) {
        // The grid draws in linear colour, so the palette's packed values are converted for
        // display only.
        colours.push_back({font::linear(entry.colorref), entry.name});
    }
    // This is the only labelled row, so a result with `row` set can mean nothing but "no colour",
    // and its value need not be read.
    const std::string_view labels[] = {button.none};
    const auto chosen = ui::popup::color_grid(ui, popup, anchor,
                                              labels, colours, button.columns);
    if (!chosen) return;
    // The chosen cell's own COLORREF: a colour compared back through its linear form could
    // miss by a rounding.
    std::optional<std::uint32_t> colorref;
    // Without a row there must be a cell, and one inside the palette; otherwise nothing is chosen.
    // When a row was picked the value stays empty, which carries "No Color" or "Automatic" onward.
    if (!chosen->row) {
        if (!chosen->cell || *chosen->cell >= button.palette.size()) return;
        colorref = button.palette[*chosen->cell].colorref;
    }
    // The two buttons share everything up to here; the command alone decides which kind of choice
    // is made.
    if (button.command == Kind::Highlight) {
        ribbon.keep(Choice{Choice::Highlight{colorref}});
    } else {
        ribbon.keep(Choice{Choice::FontColor{colorref}});
    }
}

const ColourButton HIGHLIGHT_BUTTON{Kind::Highlight, "highlight", font::HIGHLIGHT_PALETTE,
                                    "No Color", 5};
const ColourButton FONT_COLOR_BUTTON{Kind::FontColor, "color", font::FONT_COLOR_PALETTE,
                                     "Automatic", 10};

// Lays out the text effects, highlight, font colour and format painter in two forms: separate
// controls when there is room, and one folded menu. Both forms are described in every call, and
// the two colour grids follow once for both.
void character_box(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    ui::BoxSpec spec;
    spec.width = ui::Size::children();
    spec.height = ui::Size::children();
    spec.fold = 8;
    const ui::Id character = ui.open("character", std::move(spec));

    open_form(ribbon, "full");
    const std::array<Entry, 5> effects{Entry::command(Id::toggle(Toggle::Strikethrough)),
                                       Entry::command(Id::toggle(Toggle::Subscript)),
                                       Entry::command(Id::toggle(Toggle::Superscript)),
                                       Entry::separator(),
                                       Entry::command(Id(Kind::ClearFormatting))};
    ribbon.keep(dropdown(
        ribbon, "script",
        Head::icon_menu("Text Effects", *artwork(Id::toggle(Toggle::Strikethrough))), effects));
    // Taken while the full form is still open, because the grids are laid out after it has been
    // closed and need it to find the split buttons.
    const ui::Id full = ui.current();
    colour_button(ribbon, HIGHLIGHT_BUTTON, std::nullopt);
    // The bar under the font colour button shows the last colour used, or the theme's text colour
    // when none has been used yet.
    const ui::Colour bar =
        inputs.last_font_colour ? font::linear(*inputs.last_font_colour) : ribbon.theme.text;
    colour_button(ribbon, FONT_COLOR_BUTTON, bar);
    ribbon.keep(tool(ribbon, Id(Kind::FormatPainter)));
    ui.pop();

    open_form(ribbon, "folded");
    // Highlight appears here only as a submenu because its command is already the head of the
    // dropdown. Font colour is not the head, so it needs both a command row and a submenu row. The
    // submenu keys must equal the keys of the two colour buttons.
    const std::array<Entry, 11> folded{Entry::command(Id::toggle(Toggle::Strikethrough)),
                                       Entry::command(Id::toggle(Toggle::Subscript)),
                                       Entry::command(Id::toggle(Toggle::Superscript)),
                                       Entry::separator(),
                                       Entry::command(Id(Kind::ClearFormatting)),
                                       Entry::separator(),
                                       Entry::sub(Id(Kind::Highlight), "highlight"),
                                       Entry::command(Id(Kind::FontColor)),
                                       Entry::sub(Id(Kind::FontColor), "color"),
                                       Entry::separator(),
                                       Entry::command(Id(Kind::FormatPainter))};
    ribbon.keep(dropdown(ribbon, "menu", Head::command(Id(Kind::Highlight)), folded));
    // Also taken before the form is closed, since the id is built from the current parent.
    const ui::Id menu = ui::Id::child(ui.current(), "menu");
    ui.pop();
    ui.pop();  // character

    // The grids hang below whichever form shows; the folded menu opens them as submenus.
    (void)character;
    // Laid out after both forms are closed, so each popup is drawn once and not once per form. The
    // anchor is picked from the split button in the full form and the folded menu.
    colour_grid(ribbon, HIGHLIGHT_BUTTON, anchor_for(ui, popup_of("highlight"), ui::Id::child(full, "highlight"), menu));
    colour_grid(ribbon, FONT_COLOR_BUTTON, anchor_for(ui, popup_of("color"), ui::Id::child(full, "color"), menu));
}

}  // namespace

void navigate_group(Ribbon& ribbon) {
    (void)open_group(ribbon, "navigate", 6);
    open_form(ribbon, "full");
    ribbon.keep(tool(ribbon, Id(Kind::Undo)));
    ribbon.keep(tool(ribbon, Id(Kind::Redo)));
    ribbon.ui.pop();
    open_form(ribbon, "folded");
    // Undo is the head of the folded button, which leaves Redo as the only row.
    const std::array<Entry, 1> redo{Entry::command(Id(Kind::Redo))};
    ribbon.keep(dropdown(ribbon, "menu", Head::command(Id(Kind::Undo)), redo));
    ribbon.ui.pop();
    // The second of two pops: the one before closes the folded form, and this one closes the
    // group. Each opened form needs its own before the next is opened.
    ribbon.ui.pop();
}

void clipboard_group(Ribbon& ribbon) {
    (void)open_group(ribbon, "clipboard", std::nullopt);
    divider(ribbon);
    // Paste is listed twice: first as the command itself, then as a submenu whose key, "paste",
    // has to match the popup that `paste_submenu` draws.
    const std::array<Entry, 5> entries{
        Entry::command(Id(Kind::Paste)), Entry::sub(Id(Kind::Paste), "paste"), Entry::separator(),
        Entry::command(Id(Kind::Cut)), Entry::command(Id(Kind::Copy))};
    // Built while the group is the current box. After the pop below the same call would name a
    // child of another parent, and the submenu would have nothing to hang from.
    const ui::Id menu = ui::Id::child(ribbon.ui.current(), "menu");
    // The clipboard's layer of Paste alone.
    static const Icon clipboard{artwork(Id(Kind::Paste))->front()};
    ribbon.keep(dropdown(ribbon, "menu", Head::icon_menu("Clipboard", clipboard), entries));
    ribbon.ui.pop();
    // The submenu comes after the group is closed, so it is not one of the group's own children.
    ribbon.keep(paste_submenu(ribbon, menu));
}

void font_group(Ribbon& ribbon, const RibbonInputs& inputs) {
    (void)open_group(ribbon, "font", std::nullopt);
    divider(ribbon);
    styles_button(ribbon, inputs);
    face_dropdown(ribbon, inputs);
    size_dropdown(ribbon, inputs);
    ribbon.keep(tool(ribbon, Id::toggle(Toggle::Bold)));
    ribbon.keep(tool(ribbon, Id::toggle(Toggle::Italic)));
    ribbon.keep(tool(ribbon, Id::toggle(Toggle::Underline)));
    character_box(ribbon, inputs);
    ribbon.ui.pop();
}

namespace {

// Every field of the look beside what it is taken from, listed once for `of` and `same`, so
// that a field taken is a field compared.
template <typename Look, typename Visit>
void pair_fields(Look& look, const Ribbon& ribbon, const RibbonInputs& inputs, Visit&& visit) {
    // An input that a kept group draws from has to be listed here. If it is missing, a change in
    // it goes unnoticed and last frame's boxes stay on screen. `inputs.sync` is not in the list,
    // and its button is built outside the kept groups.
    visit(look.theme, ribbon.theme);
    visit(look.toolkit_theme, ribbon.ui.theme);
    visit(look.status, ribbon.status.rows);
    visit(look.tags, ribbon.tags);
    visit(look.format, inputs.format);
    visit(look.font_controls, inputs.font_controls);
    visit(look.sheet, inputs.sheet);
    visit(look.section_colour, inputs.section_colour);
    visit(look.recent_fonts, inputs.recent_fonts);
    // The families by address: the list is read once and kept.
    visit(look.families, inputs.families.data());
    // The address alone would not tell apart two lists that start at the same place but differ in
    // length.
    visit(look.family_count, inputs.families.size());
    visit(look.substitutes, inputs.substitutes);
    visit(look.last_font_colour, inputs.last_font_colour);
    visit(look.recent_bullets, inputs.recent_bullets);
    visit(look.recent_numbering, inputs.recent_numbering);
    visit(look.recent_symbols, inputs.recent_symbols);
    visit(look.pen, inputs.pen);
    visit(look.pens, inputs.pens);
}

// A borrowed list beside the look's own copy of it.
template <typename Field, typename Source>
constexpr bool BORROWED_LIST = std::ranges::range<Source> && !std::same_as<Field, Source>;

}  // namespace

// Takes a snapshot of everything the groups are drawn from, to be compared with a later frame's
// values by `same`.
RibbonLook RibbonLook::of(const Ribbon& ribbon, const RibbonInputs& inputs) {
    RibbonLook look;
    pair_fields(look, ribbon, inputs, []<typename Field, typename Source>(Field& field,
                                                                         const Source& source) {
        // A source that is a range of another type, such as a span beside a vector, is copied
        // element by element. The look then owns those elements and can outlive the list they came
        // from. Everything else is plainly assigned.
        if constexpr (BORROWED_LIST<Field, Source>)
            field.assign(std::ranges::begin(source), std::ranges::end(source));
        else
            field = source;
    });
    return look;
}

// Tells whether the snapshot still matches the present state, using the same pairs that `of`
// filled it from.
bool RibbonLook::same(const Ribbon& ribbon, const RibbonInputs& inputs) const {
    bool equal = true;
    pair_fields(*this, ribbon, inputs, [&]<typename Field, typename Source>(const Field& field,
                                                                           const Source& source) {
        // The visitor cannot stop `pair_fields` part way, so after the first difference the
        // remaining pairs are passed over without being compared.
        if (!equal) return;
        // Compares lengths and contents, not addresses, so a list that was rebuilt with equal
        // elements still counts as unchanged.
        if constexpr (BORROWED_LIST<Field, Source>)
            equal = std::ranges::equal(field, source);
        else
            equal = field == source;
    });
    return equal;
}

// Sets `ribbon.unchanged` for this frame and renews the stored look when something differs.
// `lay_out_groups` reads that flag, so this has to run first in the frame.
void RibbonLook::follow(std::shared_ptr<const RibbonLook>& last, Ribbon& ribbon,
                        const RibbonInputs& inputs) {
    // With no earlier look, as on the first call, the result is false and every group is built.
    ribbon.unchanged = last && last->same(ribbon, inputs);
    // A new object replaces the old one instead of altering it, so another holder of the earlier
    // look still sees what it had. An unchanged frame makes no new copy.
    if (!ribbon.unchanged) last = std::make_shared<const RibbonLook>(of(ribbon, inputs));
}

// Lays out the whole ribbon from left to right. The groups go through `kept`, while the space and
// the sync box are described afresh in every frame.
void lay_out_groups(Ribbon& ribbon, const RibbonInputs& inputs) {
    // Each group whose look is unchanged and that nothing has touched keeps last frame's boxes.
    const auto group = [&](std::string_view key, const auto& build) {
        (void)ribbon.ui.kept(key, ribbon.unchanged, build);
    };
    group("navigate", [&] { navigate_group(ribbon); });
    group("clipboard", [&] { clipboard_group(ribbon); });
    group("font", [&] { font_group(ribbon, inputs); });
    group("paragraph", [&] { paragraph_group(ribbon, inputs); });
    group("tags", [&] { tags_group(ribbon); });
    // This one key covers three groups, because `insert_groups` also lays out "files" and
    // "recording".
    group("insert", [&] { insert_groups(ribbon, inputs); });
    group("draw", [&] { draw_group(ribbon, inputs); });
    group("page color", [&] { page_color_group(ribbon); });
    // An empty leaf that takes the width left over, which pushes the sync button and the view
    // group to the far end of the row.
    ui::BoxSpec space;
    space.width = ui::Size::share(1);
    space.height = ui::Size::fixed(22);
    (void)ribbon.ui.leaf("space", std::move(space));
    // The sync and update button, while a section is shown.
    ui::BoxSpec sync;
    // The box fits its content, and it is opened even when there is no sync state, in which case
    // it is simply empty. It is not wrapped in `group`, because the look holds nothing about sync
    // and could not tell when the button has to be redrawn.
    sync.width = ui::Size::children();
    sync.height = ui::Size::children();
    (void)ribbon.ui.open("sync", std::move(sync));
    if (inputs.sync) sync::sync_button(ribbon.ui, *inputs.sync);
    ribbon.ui.pop();
    group("view", [&] { view_group(ribbon); });
}

}  // namespace quillmere
