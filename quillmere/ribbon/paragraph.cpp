// The Paragraph group: the bullet and numbering split buttons with their galleries, and the
// Alignment menu. Both forms open the same gallery popups, drawn once a frame whichever did.

#include <array>

#include "canvas/outline/numbers.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "ui/popup/pickers.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"

namespace quillmere {

namespace {

using canvas::editor::format::Alignment;
using commands::Id;
using commands::Kind;

// Describes one list gallery, so that bullets and numbering run through the same code. `key` names
// both the split button's box and the popup it opens.
struct Gallery {
    std::string_view key;
    Kind command;
    std::string_view recent_title;
    std::string_view library_title;
    // The number of library entries, without the "None" cell that `list_gallery` adds. Recent and
    // current indices are checked against it.
    std::size_t count;
    float cell_width;
    float cell_height;
    // Picks the preview function, the recent list and the kind of list style that a choice
    // produces.
    bool numbering;
};

// 34 bullets in square 36 by 36 cells. The count is written out here, and the preview checks its
// index against the real table as well.
constexpr Gallery BULLETS{"bullets",      Kind::Bullets, "Recently Used Bullets",
                          "Bullet Library", 34,          36,
                          36,             false};
// 19 formats in wider cells of 72 by 56, because each one previews three numbered lines.
constexpr Gallery NUMBERING{"numbering",         Kind::Numbering, "Recently Used Number Formats",
                            "Numbering Library", 19,              72,
                            56,                  true};

// Centres a text in the whole of its parent. An empty `face` leaves the box's own default font
// family in place.
void text_leaf(ui::Ui& ui, std::string_view key, std::string text, float size,
               std::string_view face) {
    ui::BoxSpec spec;
    spec.width = ui::Size::share(1);
    spec.height = ui::Size::share(1);
    spec.centred = true;
    spec.text = std::move(text);
    spec.font_size = size;
    if (!face.empty()) spec.family = std::string(face);
    (void)ui.leaf(key, std::move(spec));
}

void bullet_preview(ui::Ui& ui, std::size_t index) {
    const auto rows = canvas::editor::format::bullet_rows();
    // An index past the table leaves the cell blank instead of reading beyond the end.
    if (index >= rows.size()) return;
    const auto& row = rows[index];
    // The text is made for the row's own face, so it must also be drawn in that face; in another
    // font the character could show as a different symbol.
    text_leaf(ui, "bullet",
              canvas::outline::symbol_text(row.face, canvas::editor::format::bullet_character(row)),
              18, row.face);
}

void number_preview(ui::Ui& ui, std::size_t index) {
    const auto formats = canvas::editor::format::number_formats();
    if (index >= formats.size()) return;
    // Shows the format at work on the numbers 1, 2 and 3. The number is part of each line's key,
    // which keeps the three sibling boxes apart.
    for (std::uint32_t n = 1; n <= 3; ++n) {
        ui::BoxSpec line;
        line.width = ui::Size::share(1);
        line.height = ui::Size::share(1);
        line.gap = 3;
        (void)ui.open(std::pair<std::string_view, std::uint64_t>("line", n), std::move(line));
        ui::BoxSpec number;
        number.width = ui::Size::content();
        number.height = ui::Size::share(1);
        // A number that the format cannot write leaves an empty text, and the line keeps its bar.
        number.text = canvas::outline::numbered(formats[index], n).value_or("");
        number.font_size = 11;
        (void)ui.leaf("number", std::move(number));
        // The item's text.
        ui::BoxSpec bar;
        bar.width = ui::Size::share(1);
        bar.height = ui::Size::fixed(2);
        bar.margin = {0, 5, 2, 5};
        bar.fill = ui.theme.muted;
        (void)ui.leaf("bar", std::move(bar));
        ui.pop();
    }
}

// Runs the shared gallery with the settings in `g` and turns its pick into a list choice. An empty
// result means nothing was picked; a choice without a style means "None" was.
std::optional<Invocation> gallery_choice(Ribbon& ribbon, const Gallery& g, ui::Anchor anchor,
                                         std::optional<std::size_t> current,
                                         std::span<const std::uint32_t> recent) {
    const auto pick = list_gallery(ribbon.ui, popup_of(g.key), anchor, current, g.recent_title,
                                   g.library_title, recent, g.count,
                                   ui::Point{g.cell_width, g.cell_height}, g.numbering ? number_preview : bullet_preview);
    if (!pick) return std::nullopt;
    Choice::List list;
    // Set only for a library entry; for "None" the style stays unset and that is passed on.
    if (pick->index) list.style = ListStyle{g.numbering, static_cast<std::uint32_t>(*pick->index)};
    return Choice{list};
}

// The index of the list style in force, if it is of the kind asked for.
std::optional<std::size_t> current_of(const RibbonInputs& inputs, bool numbering) {
    const auto& list = inputs.format.list;
    using Variant = canvas::editor::format::ListStyle::Variant;
    // Bullets and number formats are indexed separately. Without this test a paragraph with bullet
    // 3 would also mark number format 3 as the current one.
    if (!list || (list->variant() == Variant::Number) != numbering) return std::nullopt;
    return list->index();
}

const std::array<Entry, 6> ALIGNMENT{
    Entry::command(Id::align(Alignment::Left)),  Entry::command(Id::align(Alignment::Center)),
    Entry::command(Id::align(Alignment::Right)), Entry::separator(),
    Entry::command(Id(Kind::Outdent)),           Entry::command(Id(Kind::Indent))};

}  // namespace

// Draws a gallery with an optional recent section and a library section that starts with "None".
// `preview` is always given a library index, whichever section the cell is in. The result is empty
// if nothing was picked, and a `ListPick` without an index if "None" was.
std::optional<ListPick> list_gallery(ui::Ui& ui, ui::Id popup, ui::Anchor anchor,
                                     std::optional<std::size_t> current,
                                     std::string_view recent_title,
                                     std::string_view library_title,
                                     std::span<const std::uint32_t> recent, std::size_t count,
                                     ui::Point cell_size,
                                     const std::function<void(ui::Ui&, std::size_t)>& preview) {
    if (!ui.popup(popup)) return std::nullopt;
    // A hand-edited settings file may hold indices past the library: they are not shown.
    std::vector<std::size_t> shown;
    for (const std::uint32_t index : recent) {
        if (index < count) shown.push_back(index);
    }
    std::vector<ui::popup::GallerySection> sections;
    // Without usable recent entries the section is left out, title and all, and r below is 0.
    if (!shown.empty()) sections.push_back({recent_title, shown.size(), 5, cell_size.x, cell_size.y, false});
    // One cell more than the library holds, for "None" at its start.
    sections.push_back({library_title, count + 1, 5, cell_size.x, cell_size.y, false});
    const std::size_t r = shown.size();
    std::vector<std::size_t> selected;
    // Cells run on through both sections: r recent ones, "None" at r, and library entry i at r + 1
    // + i. With two recent entries, library entry 3 is cell 2 + 1 + 3 = 6. Only the library cell
    // is marked, even if the same entry is also among the recent ones.
    if (current && *current < count) selected.push_back(r + 1 + *current);

    const auto chosen =
        ui::popup::gallery(ui, popup, anchor, sections, selected, [&](ui::Ui& cell_ui, std::size_t cell) {
            if (cell < r) {
                preview(cell_ui, shown[cell]);
            } else if (cell == r) {
                text_leaf(cell_ui, "none", "None", cell_ui.theme.text_size, {});
                ui::widgets::a11y::label(cell_ui, cell_ui.current(), "None");
            } else {
                preview(cell_ui, cell - r - 1);
            }
        });
    if (!chosen) return std::nullopt;
    // The numbering above in reverse. A recent cell gives the library index it stands for, so
    // callers cannot tell which section was used.
    if (*chosen < r) return ListPick{shown[*chosen]};
    if (*chosen == r) return ListPick{std::nullopt};
    // With two recent entries cell 6 gives 6 - 2 - 1 = 3.
    return ListPick{*chosen - r - 1};
}

// Lays out the full form, then the folded one, and after both are closed the two galleries they
// share.
void paragraph_group(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    (void)open_group(ribbon, "paragraph", 7);

    open_form(ribbon, "full");
    // Needed by the anchors at the end, when this form is no longer the current box.
    const ui::Id full = ui.current();
    divider(ribbon);
    ribbon.keep(split(ribbon, BULLETS.key, Id(Kind::Bullets), std::nullopt, popup_of(BULLETS.key)));
    ribbon.keep(
        split(ribbon, NUMBERING.key, Id(Kind::Numbering), std::nullopt, popup_of(NUMBERING.key)));
    // The icon of the alignment in force, Align Left's when none is.
    Id shown = Id::align(Alignment::Left);
    for (const Alignment a : {Alignment::Left, Alignment::Center, Alignment::Right}) {
        // The first checked alignment wins, in the order left, centre, right.
        if (ribbon.status.lookup(Id::align(a)).checked == 1) {
            shown = Id::align(a);
            break;
        }
    }
    ribbon.keep(dropdown(ribbon, "align", Head::icon_menu("Alignment", *artwork(shown)), ALIGNMENT));
    ui.pop();

    open_form(ribbon, "folded");
    // Bullets is only a submenu row because its command is the head of this dropdown; Numbering
    // has both a command row and a submenu row. The submenu keys are those of the galleries, so
    // they lead to the popups drawn below.
    const std::array<Entry, 10> folded{Entry::sub(Id(Kind::Bullets), BULLETS.key),
                                       Entry::command(Id(Kind::Numbering)),
                                       Entry::sub(Id(Kind::Numbering), NUMBERING.key),
                                       Entry::separator(),
                                       Entry::command(Id::align(Alignment::Left)),
                                       Entry::command(Id::align(Alignment::Center)),
                                       Entry::command(Id::align(Alignment::Right)),
                                       Entry::separator(),
                                       Entry::command(Id(Kind::Outdent)),
                                       Entry::command(Id(Kind::Indent))};
    ribbon.keep(dropdown(ribbon, "menu", Head::command(Id(Kind::Bullets)), folded));
    const ui::Id menu = ui::Id::child(ui.current(), "menu");
    ui.pop();
    ui.pop();  // paragraph

    // Runs outside both forms, so each popup is drawn once in a frame however it was opened. The
    // anchor comes from the split button of the full form or from the folded menu.
    for (const Gallery* g : {&BULLETS, &NUMBERING}) {
        ribbon.keep(gallery_choice(ribbon, *g, anchor_for(ui, popup_of(g->key), ui::Id::child(full, g->key), menu),
                                   current_of(inputs, g->numbering),
                                   g->numbering ? inputs.recent_numbering : inputs.recent_bullets));
    }
}

}  // namespace quillmere
