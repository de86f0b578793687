#pragma once

// The ribbon: one row of command groups laid out again every frame. Nothing of it outlives the
// frame but what the toolkit keeps per identity (hover, open popups, filter text); the status of
// every command is asked once a frame into a table that every control reads, and of the
// controls activated in a frame only the last in layout order is kept, queued once at the end.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/editor/format.hpp"
#include "quillmere/artwork.hpp"
#include "quillmere/choice.hpp"
#include "quillmere/commands/id.hpp"
#include "quillmere/ribbon/sheet.hpp"
#include "quillmere/status_conditions.hpp"
#include "quillmere/sync/button.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// What one activated control asks `State::run` for.
using Invocation = Choice;

// One command's state for this frame. `checked`: 0 not checked, 1 checked, 2 not a toggle.
struct StatusRow {
    commands::Id id;
    bool enabled = false;
    std::uint8_t checked = 2;
    friend bool operator==(const StatusRow&, const StatusRow&) = default;
};

// Built once a frame: a row per command-table row in table order, then Tag(i) per custom note
// tag. Looked up by place; an id without a row is disabled and no toggle.
struct StatusTable {
    std::vector<StatusRow> rows;

    static StatusTable build(std::size_t tags, const std::function<Status(const Choice&)>& ask);
    StatusRow lookup(commands::Id id) const;
};

// A status table with what it was built from, kept from frame to frame.
struct KeptStatus {
    StatusConditions conditions;
    canvas::editor::format::FormatState format;
    std::size_t tags = 0;
    StatusTable table;
    std::uint64_t builds = 0;  // how often it was built

    // The table for these inputs: the kept one when they are as it was built from.
    const StatusTable& follow(const StatusConditions& now,
                              const canvas::editor::format::FormatState& now_format,
                              std::size_t now_tags);
};

// A note tag as the ribbon shows it.
struct TagLook {
    std::string label;
    // `tag_art`'s: lives for the process.
    const Icon* art = nullptr;
    std::optional<ui::Colour> font_colour;
    std::optional<ui::Colour> highlight;
    friend bool operator==(const TagLook&, const TagLook&) = default;
};

// One item of a dropdown's menu.
struct Entry {
    enum class Kind : std::uint8_t { Command, Submenu, Tag, Separator };
    Kind kind = Kind::Command;
    commands::Id id;
    // A submenu row's key: its popup is the root-level ("popup", key).
    std::string_view submenu;
    // A tag row's note tag.
    std::uint32_t tag = 0;

    static Entry command(commands::Id id) { return {Kind::Command, id, {}, 0}; }
    static Entry sub(commands::Id id, std::string_view key) { return {Kind::Submenu, id, key, 0}; }
    static Entry tag_row(std::uint32_t index) {
        return {Kind::Tag, commands::Id::tag(index), {}, index};
    }
    static Entry separator() { return {Kind::Separator, {}, {}, 0}; }
};

// What a dropdown shows in the ribbon.
struct Head {
    enum class Kind : std::uint8_t { Command, Tag, IconMenu, ToggleMenu, TextMenu };
    Kind kind = Kind::TextMenu;
    commands::Id id;        // a command head's
    std::uint32_t tag = 0;  // a tag head's
    std::string label;
    // Kept for the process (`artwork`'s, or one of the caller's own).
    const Icon* icon = nullptr;

    static Head command(commands::Id id) { return {Kind::Command, id, 0, {}, {}}; }
    static Head icon_menu(std::string label, const Icon& icon) {
        return {Kind::IconMenu, {}, 0, std::move(label), &icon};
    }
    static Head toggle_menu(std::string label, const Icon& icon) {
        return {Kind::ToggleMenu, {}, 0, std::move(label), &icon};
    }
    // The boxes share the icon past the frame: never a temporary.
    static Head icon_menu(std::string, Icon&&) = delete;
    static Head toggle_menu(std::string, Icon&&) = delete;
    static Head text_menu(std::string label) {
        return {Kind::TextMenu, {}, 0, std::move(label), {}};
    }
};

// The root-level identity ("popup", key) of submenus, combos and galleries.
ui::Id popup_of(std::string_view key);

// The look the theme gives the ribbon: tiles per group, or none and dividers between groups.
bool tiled(const ui::theme::Theme& theme);

// The frame's controls write through this: the status source, the custom tags, and the one
// invocation kept.
struct Ribbon {
    ui::Ui& ui;
    const ui::theme::Theme& theme;
    const StatusTable& status;
    std::span<const TagLook> tags = {};
    std::optional<Invocation> pending = std::nullopt;
    // What the groups are built from is as it was last frame (`RibbonLook`): a group nothing
    // has touched since keeps last frame's boxes.
    bool unchanged = false;

    // A later control's result replaces an earlier one.
    void keep(std::optional<Invocation> invocation) {
        if (invocation) pending = std::move(invocation);
    }
};

// One command button, keyed by the command's row; a click yields Command(id).
std::optional<Invocation> tool(Ribbon& ribbon, commands::Id id, bool enabled, std::uint8_t checked);
// The same with the state from the status table.
std::optional<Invocation> tool(Ribbon& ribbon, commands::Id id);
// A command's split button keyed `key` opening `popup`, pressed as the command is checked, with
// `bar` under its icon; the unavailable control when the command is disabled. A click on the
// main part yields Command(id).
std::optional<Invocation> split(Ribbon& ribbon, std::string_view key, commands::Id id,
                                std::optional<ui::Colour> bar, ui::Id popup);
// A command's menu button keyed `key` opening `popup`, or the unavailable control; a disabled
// command's popup is closed. True when the popup may show.
bool menu_tool(Ribbon& ribbon, std::string_view key, commands::Id id, ui::Id popup);
// Where a popup that both forms of a foldable group open hangs: beside the row of a menu that
// opened it as a submenu, else below the full form's control while it shows, else below the
// folded menu.
ui::Anchor anchor_for(ui::Ui& ui, ui::Id popup, ui::Id full_control, ui::Id folded_menu);
// One menu control keyed `key` with its popup (the box's child "popup").
std::optional<Invocation> dropdown(Ribbon& ribbon, std::string_view key, const Head& head,
                                   std::span<const Entry> entries);
// The separator a group starts with in the untiled look.
void divider(Ribbon& ribbon);

// A group box under the current box, foldable with `rank`; a foldable one then takes its "full"
// and "folded" children.
ui::Id open_group(Ribbon& ribbon, std::string_view key, std::optional<std::uint32_t> rank);
// A row box for one form of a foldable group.
void open_form(Ribbon& ribbon, std::string_view key);

// The submenu row's label: the command's own, with " Options" when the same command stands in
// the same list as a command row or is the head command.
std::string submenu_label(commands::Id id, std::span<const Entry> entries,
                          std::optional<commands::Id> head);

// What the groups read besides the status table, gathered once a frame.
struct RibbonInputs {
    canvas::editor::format::FormatState format;
    bool font_controls = false;
    const themes::Sheet* sheet = nullptr;
    std::optional<std::uint32_t> section_colour;
    std::span<const std::string> recent_fonts;
    std::span<const std::string> families;
    // Office face to the family standing in for it.
    const std::map<std::string, std::string>* substitutes = nullptr;
    std::optional<std::uint32_t> last_font_colour;
    // The toolbar record's recent lists, most recent first, and the chosen pen.
    std::span<const std::uint32_t> recent_bullets;
    std::span<const std::uint32_t> recent_numbering;
    // One character each.
    std::span<const std::string> recent_symbols;
    std::uint32_t pen = 0;
    std::array<PenTip, 15> pens{};
    // The shown notebook's sync facts; none while the focused pane shows no section.
    const sync::ButtonFacts* sync = nullptr;
};

// Everything the groups' boxes are built from, besides what the toolkit checks itself (hover,
// press, focus, signals, easing, popups): equal from one frame to the next, they are kept.
struct RibbonLook {
    ui::theme::Theme theme;
    ui::theme::Theme toolkit_theme;
    std::vector<StatusRow> status;
    std::vector<TagLook> tags;
    canvas::editor::format::FormatState format;
    bool font_controls = false;
    const themes::Sheet* sheet = nullptr;
    std::optional<std::uint32_t> section_colour;
    std::vector<std::string> recent_fonts;
    const std::string* families = nullptr;
    std::size_t family_count = 0;
    const std::map<std::string, std::string>* substitutes = nullptr;
    std::optional<std::uint32_t> last_font_colour;
    std::vector<std::uint32_t> recent_bullets;
    std::vector<std::uint32_t> recent_numbering;
    std::vector<std::string> recent_symbols;
    std::uint32_t pen = 0;
    std::array<PenTip, 15> pens{};

    static RibbonLook of(const Ribbon& ribbon, const RibbonInputs& inputs);
    // Equal to what `of` would make, without copying it.
    bool same(const Ribbon& ribbon, const RibbonInputs& inputs) const;
    // Sets `ribbon.unchanged` when `last`, the look the groups were last built from, is the
    // look they are built from now, and otherwise keeps the new look in `last`.
    static void follow(std::shared_ptr<const RibbonLook>& last, Ribbon& ribbon,
                       const RibbonInputs& inputs);
};

// Every group in its order into the current box (the strip's "tools").
void lay_out_groups(Ribbon& ribbon, const RibbonInputs& inputs);

// The groups one by one.
void navigate_group(Ribbon& ribbon);
void clipboard_group(Ribbon& ribbon);
void font_group(Ribbon& ribbon, const RibbonInputs& inputs);
void paragraph_group(Ribbon& ribbon, const RibbonInputs& inputs);
void tags_group(Ribbon& ribbon);
void insert_groups(Ribbon& ribbon, const RibbonInputs& inputs);
void draw_group(Ribbon& ribbon, const RibbonInputs& inputs);
void page_color_group(Ribbon& ribbon);
void view_group(Ribbon& ribbon);

// The drawing block (Select & Type, the Pen submenu, Eraser, Lasso) and the shapes block of
// "More Insert Options", which the Draw group shares.
void add_drawing(std::vector<Entry>& entries);
void add_shapes(std::vector<Entry>& entries);

// "More Tags": a row per tag, then Customize Tags and Remove Tag, then Find Tags.
std::vector<Entry> tag_entries(std::size_t count);

// A list gallery's choice: a library index, or none for "None".
struct ListPick {
    std::optional<std::size_t> index;
    friend bool operator==(const ListPick&, const ListPick&) = default;
};
// The bullet or numbering gallery while `popup` is open: the recent section (entries outside
// the library skipped) over the library's "None" cell and its `count` entries; `current` (a
// library index) is marked. `preview` draws library entry i into its cell.
std::optional<ListPick> list_gallery(ui::Ui& ui, ui::Id popup, ui::Anchor anchor,
                                     std::optional<std::size_t> current,
                                     std::string_view recent_title,
                                     std::string_view library_title,
                                     std::span<const std::uint32_t> recent, std::size_t count,
                                     ui::Point cell,
                                     const std::function<void(ui::Ui&, std::size_t)>& preview);

// A tag's icon: its own art (`tags::artwork`), else a card in its highlight and font colours,
// built once per colour pair. Never fails; the icon lives for the process.
const Icon& tag_art(const canvas::editor::format::NoteTag& tag);
// How many colour cards `tag_art` has built.
std::size_t swatches_built();

namespace tags {
// The tag's own art: its shape's built-in drawing, or none. Pictures are not read yet.
const Icon* artwork(const canvas::editor::format::NoteTag& tag);
}  // namespace tags

namespace symbol {
inline constexpr std::array<char32_t, 20> DEFAULTS{
    U'\u20AC', U'\u00A3', U'\u00A5', U'\u00A9', U'\u00AE', U'\u2122', U'\u00B1',
    U'\u2260', U'\u2264', U'\u2265', U'\u00F7', U'\u00D7', U'\u221E', U'\u00B5',
    U'\u03B1', U'\u03B2', U'\u03C0', U'\u03A9', U'\u2211', U'\u263A'};
// The recent symbols followed by the defaults not among them, at most 20.
std::vector<char32_t> recent(std::span<const char32_t> recent);
// One symbol centred in the current cell box.
void glyph(ui::Ui& ui, char32_t symbol);
}  // namespace symbol

// The pens popup's bar for a pen: 10 points for a highlighter, else width / 25 within 1.5 to 4.
float pen_bar(const PenTip& pen);
// A pen's colour in linear light: its own, or `ink` for the automatic one.
ui::Colour pen_colour(const PenTip& pen, ui::Colour ink);

// The font group's pure parts.
namespace font {

inline constexpr std::array<std::string_view, 4> DEFAULT_FACES{"Calibri", "Arial",
                                                               "Times New Roman", "Courier New"};
inline constexpr std::array<float, 17> STANDARD_SIZES{8,  9,  10, 10.5f, 11, 12, 14, 16, 18,
                                                      20, 22, 24, 26,    28, 36, 48, 72};
inline constexpr float LEAST_SIZE = 6;
inline constexpr float LARGEST_SIZE = 130;

// The shortest decimal text of a size: "11", "10.5".
std::string size_text(float size);

struct SizeRow {
    float size = 0;
    bool typed = false;  // shown whatever the filter
};
struct SizeRows {
    std::vector<SizeRow> rows;
    // "Type a size from 6 to 130", when shown.
    bool hint = false;
};
// The rows for the filter text the user typed.
SizeRows size_rows(std::string_view filter);
inline constexpr std::string_view SIZE_HINT = "Type a size from 6 to 130";

struct FaceRow {
    std::string face;
    std::string text;
    bool heading = false;
    bool rule_before = false;
    // A default or recent face: offered only while nothing is typed.
    bool unfiltered_only = false;
};
// The face popup's rows for a filter, recent faces and family list. The menu is given the
// unfiltered list always, its default and recent rows left out of matching, so that a row keeps
// its index while the user types.
std::vector<FaceRow> face_rows(bool filtered, std::span<const std::string> recent,
                               std::span<const std::string> families,
                               const std::map<std::string, std::string>* substitutes);

struct PaletteEntry {
    std::uint32_t colorref = 0;  // 0x00BBGGRR
    std::string_view name;
};
extern const std::array<PaletteEntry, 15> HIGHLIGHT_PALETTE;
extern const std::array<PaletteEntry, 20> FONT_COLOR_PALETTE;

// A COLORREF in linear light, alpha 1.
ui::Colour linear(std::uint32_t colorref);

}  // namespace font

}  // namespace quillmere
