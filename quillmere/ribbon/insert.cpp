// The Insert group with its table picker, symbol popup and "More Insert Options", and the two
// small groups after it, "files" and "recording", whose commands fold into that menu.

#include <algorithm>
#include <array>

#include "base/unicode/unicode.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "ui/popup/pickers.hpp"
#include "ui/widgets/a11y.hpp"

namespace quillmere {

namespace {

using commands::Id;
using commands::Kind;
using onestore::page::ink::ShapeKind;

// Screen Clipping is not offered in the ribbon.
constexpr std::array<Kind, 7> EXTRAS_LISTED{Kind::ScreenClipping, Kind::Attachment,
                                            Kind::InsertSpace,    Kind::Time,
                                            Kind::DateTime,       Kind::RecordAudio,
                                            Kind::RecordVideo};

// Appends six of the seven listed commands, passing over screen clipping. It adds no separator, so
// the callers place their own around the block. Both the "More Insert Options" menu and the folded
// menu are filled through it.
void add_extras(std::vector<Entry>& entries) {
    for (const Kind kind : EXTRAS_LISTED) {
        if (kind != Kind::ScreenClipping) entries.push_back(Entry::command(Id(kind)));
    }
}

}  // namespace

// The drawing and shapes blocks, shared with the Draw group.
void add_drawing(std::vector<Entry>& entries) {
    // The block ends with a separator, so another block such as the shapes can follow it directly.
    // The pen row opens a submenu under the key "pen" and runs no command of its own.
    entries.push_back(Entry::command(Id(Kind::SelectType)));
    entries.push_back(Entry::sub(Id(Kind::Pen), "pen"));
    entries.push_back(Entry::command(Id(Kind::Eraser)));
    entries.push_back(Entry::command(Id(Kind::Lasso)));
    entries.push_back(Entry::separator());
}
// Appends the four shapes, a separator and the grid snapping command. Nothing closes the block,
// because in the menus here it comes last.
void add_shapes(std::vector<Entry>& entries) {
    for (const ShapeKind s :
         {ShapeKind::Line, ShapeKind::Arrow, ShapeKind::Rectangle, ShapeKind::Ellipse}) {
        entries.push_back(Entry::command(Id::shape(s)));
    }
    entries.push_back(Entry::separator());
    entries.push_back(Entry::command(Id(Kind::SnapToGrid)));
}

namespace symbol {

// The user's own symbols come first in their given order, then the defaults fill the places left,
// with repeats dropped. With three defaults a, b, c and recent symbols x, a, x the result is x, a,
// b. It never holds more entries than `DEFAULTS` does.
std::vector<char32_t> recent(std::span<const char32_t> recent) {
    std::vector<char32_t> shown;
    shown.reserve(DEFAULTS.size());
    for (const char32_t c : recent) {
        if (shown.size() == DEFAULTS.size()) break;
        if (std::ranges::find(shown, c) == shown.end()) shown.push_back(c);
    }
    // Stops at the same limit, so each recent symbol that is not itself a default pushes one
    // default off the end.
    for (const char32_t c : DEFAULTS) {
        if (shown.size() == DEFAULTS.size()) break;
        if (std::ranges::find(shown, c) == shown.end()) shown.push_back(c);
    }
    return shown;
}

void glyph(ui::Ui& ui, char32_t symbol) {
    ui::BoxSpec spec;
    spec.width = ui::Size::share(1);
    spec.height = ui::Size::share(1);
    spec.centred = true;
    spec.font_size = 16;
    std::string text;
    // Box text is UTF-8, so the code point is encoded first and may take several bytes.
    base::unicode::append_utf8(text, symbol);
    spec.text = std::move(text);
    (void)ui.leaf("glyph", std::move(spec));
}

}  // namespace symbol

namespace {

// The stored symbols: each a one-character text; anything else is skipped.
std::vector<char32_t> stored_symbols(std::span<const std::string> texts) {
    std::vector<char32_t> out;
    for (const std::string& text : texts) {
        std::size_t at = 0;
        // `at` moves past the character that was read, so reaching the end proves there was only
        // one. A two-byte "é" ends at 2 of 2 and is kept; "ab" stops at 1 of 2 and is skipped, and
        // so is a letter followed by a separate combining accent.
        const std::optional<char32_t> c = base::unicode::next_utf8(text, at);
        if (c && at == text.size()) out.push_back(*c);
    }
    return out;
}

// Draws the symbol gallery while its popup is open and returns the pick. An empty result means
// nothing was picked in this frame, while a symbol choice without a character stands for "More
// Symbols".
std::optional<Invocation> symbol_popup(Ribbon& ribbon, const RibbonInputs& inputs,
                                       ui::Anchor anchor) {
    ui::Ui& ui = ribbon.ui;
    const ui::Id popup = popup_of("symbol");
    if (!ui.popup(popup)) return std::nullopt;
    const std::vector<char32_t> shown = symbol::recent(stored_symbols(inputs.recent_symbols));
    // Also the index of the "More Symbols" cell, since the symbols take cells 0 to n - 1.
    const std::size_t n = shown.size();
    // The symbols lie five to a row in 32 by 32 cells; the second section is a single wide row
    // below them.
    const std::array<ui::popup::GallerySection, 2> sections{{
        {"", n, 5, 32, 32, false},
        {"", 1, 1, 160, 28, true},
    }};
    const auto chosen =
        ui::popup::gallery(ui, popup, anchor, sections, {}, [&](ui::Ui& cell_ui, std::size_t cell) {
            if (cell < n) {
                symbol::glyph(cell_ui, shown[cell]);
                return;
            }
            // Reached for cell n alone: an icon and a text side by side.
            ui::BoxSpec row;
            row.width = ui::Size::share(1);
            row.height = ui::Size::share(1);
            row.gap = 6;
            (void)cell_ui.open("more", std::move(row));
            ui::BoxSpec icon;
            icon.width = ui::Size::fixed(16);
            icon.height = ui::Size::share(1);
            icon.centred = true;
            icon.shared_icon = ui::lasting(*artwork(Id(Kind::Symbol)));
            icon.icon_colour = cell_ui.theme.text;
            (void)cell_ui.leaf("icon", std::move(icon));
            ui::BoxSpec text;
            text.width = ui::Size::content();
            text.height = ui::Size::share(1);
            text.text = "More Symbols";
            (void)cell_ui.leaf("text", std::move(text));
            cell_ui.pop();
            // Comes after the pop, so that the current box is the gallery's cell again and the
            // name goes to the cell and not to the row inside it.
            ui::widgets::a11y::label(cell_ui, cell_ui.current(), "More Symbols");
        });
    if (!chosen) return std::nullopt;
    // The index is checked before it is used on `shown`; the only other cell becomes the choice
    // without a character.
    if (*chosen < n) return Choice{Choice::Symbol{shown[*chosen]}};
    return Choice{Choice::Symbol{std::nullopt}};
}

void command_group(Ribbon& ribbon, std::string_view key, std::uint32_t rank,
                   std::span<const Kind> commands) {
    (void)open_group(ribbon, key, rank);
    open_form(ribbon, "full");
    divider(ribbon);
    for (const Kind kind : commands) ribbon.keep(tool(ribbon, Id(kind)));
    ribbon.ui.pop();
    // Folded, its commands stay in "More Insert Options".
    open_form(ribbon, "folded");
    // The folded form is closed with nothing in it, so the group's commands disappear from the row
    // when it folds. Each command passed here must therefore also be added by `add_extras`, or it
    // could not be reached in that state.
    ribbon.ui.pop();
    ribbon.ui.pop();
}

}  // namespace

// Lays out the Insert group in its full and folded forms, then the table picker and symbol popup
// that both forms share, and last the two small groups.
void insert_groups(Ribbon& ribbon, const RibbonInputs& inputs) {
    ui::Ui& ui = ribbon.ui;
    (void)open_group(ribbon, "insert", 4);

    std::vector<Entry> more;
    // The same blocks in the same order end the folded menu below, so both forms offer the same
    // commands.
    add_extras(more);
    more.push_back(Entry::separator());
    add_drawing(more);
    add_shapes(more);

    open_form(ribbon, "full");
    // Kept for the anchors below, which need the ids of the table and symbol buttons after this
    // form has been closed.
    const ui::Id full = ui.current();
    divider(ribbon);
    // The result is held until the group is closed, because the picker is laid out outside it. The
    // same goes for the symbol button.
    const bool table = menu_tool(ribbon, "table", Id(Kind::Table), popup_of("table"));
    for (const Kind kind : {Kind::Picture, Kind::Link, Kind::Date, Kind::Equation}) {
        ribbon.keep(tool(ribbon, Id(kind)));
    }
    const bool symbols = menu_tool(ribbon, "symbol", Id(Kind::Symbol), popup_of("symbol"));
    ribbon.keep(dropdown(ribbon, "more", Head::text_menu("More Insert Options"), more));
    ui.pop();

    open_form(ribbon, "folded");
    // Table and Symbol are submenu rows here, under the same keys as the full form's buttons, so
    // either form opens the same popup.
    std::vector<Entry> folded{Entry::sub(Id(Kind::Table), "table"),
                              Entry::command(Id(Kind::Picture)),
                              Entry::command(Id(Kind::Link)),
                              Entry::command(Id(Kind::Date)),
                              Entry::command(Id(Kind::Equation)),
                              Entry::sub(Id(Kind::Symbol), "symbol"),
                              Entry::separator()};
    add_extras(folded);
    folded.push_back(Entry::separator());
    add_drawing(folded);
    add_shapes(folded);
    ribbon.keep(dropdown(
        ribbon, "menu", Head::icon_menu("Insert", *artwork(Id(Kind::Table))), folded));
    // The other possible anchor. It has to be taken before the pops, while the folded form is the
    // current box.
    const ui::Id menu = ui::Id::child(ui.current(), "menu");
    ui.pop();
    ui.pop();  // insert

    if (table) {
        const auto size = ui::popup::table_picker(
            ui, popup_of("table"), anchor_for(ui, popup_of("table"), ui::Id::child(full, "table"), menu));
        if (size) {
            // The picker's pair is turned round: its second number goes first. A pick of (4, 2)
            // becomes `Table{2, 4}`.
            ribbon.keep(Choice{Choice::Table{static_cast<std::uint32_t>(size->second),
                                             static_cast<std::uint32_t>(size->first)}});
        }
    }
    if (symbols) {
        ribbon.keep(symbol_popup(ribbon, inputs, anchor_for(ui, popup_of("symbol"), ui::Id::child(full, "symbol"), menu)));
    }

    // ScreenClipping stands first in the files group's list and is skipped.
    const std::array<Kind, 1> files{Kind::Attachment};
    // Attachment is also one of the extras, so it stays in the Insert menus when this group folds.
    command_group(ribbon, "files", 0, files);
    const std::array<Kind, 2> recording{Kind::RecordAudio, Kind::RecordVideo};
    // Both recording commands are among the extras as well, for the same reason.
    command_group(ribbon, "recording", 3, recording);
}

}  // namespace quillmere
