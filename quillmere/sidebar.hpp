#pragma once

// The notebook sidebar, read-only: one block per open notebook, its row and, unfolded, the tree
// of its sections and section groups; a click on a section row opens it as its tab would, a
// click on a group or notebook row (or its fold arrow) folds or unfolds it, and an entry that
// cannot be read explains itself. Moving, renaming and context menus come later.
//
// The tree is worked out first as plain rows (`folder_rows`, `notebook_row`), then laid out; what
// a row's click asks for is `action_of`, so both stand without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/discover/records.hpp"
#include "quillmere/library/library.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::sidebar {

// The sidebar's content is always this wide; only its outer box narrows, clipping it.
inline constexpr float WIDTH = 220;
inline constexpr float ROW_HEIGHT = 24;
inline constexpr float HEADER_HEIGHT = 28;

// The fixed orange of notebook icons without a colour of their own, #F39C28.
ui::Colour orange();
// The notebook icon, as SVG documents.
const std::vector<std::string>& notebook_icon();

enum class Kind : std::uint8_t { Notebook, Section, Group, Unavailable };
enum class Fold : std::uint8_t { Folded, Expanded, None };
enum class Glyph : std::uint8_t { Notebook, Section, Group, Cloud, Add };

// One row of the tree, with the rows under it (a group's or a notebook's entries).
struct Row {
    Kind kind = Kind::Section;
    // The entry's path in its notebook; empty for the notebook row.
    std::string path;
    // The tree key: the notebook's address, a line feed, the path.
    std::string key;
    std::string label;
    Glyph glyph = Glyph::Section;
    // The icon's colour, linear; none takes the theme's text colour. A paletted one is the
    // colour the theme's section palette gives icons of that colour.
    std::optional<ui::Colour> tint;
    bool paletted = false;
    std::uint32_t depth = 0;
    bool selected = false;
    Fold fold = Fold::None;
    bool dimmed = false;
    // An unavailable entry's explanation, and the reader's own text of it for the log.
    std::string title;
    std::string message;
    std::string detail;
    std::vector<Row> children;
};

// The section the focused pane shows: its notebook's index in the sidebar and its path.
struct Open {
    std::size_t notebook = 0;
    std::string path;
};

// The fold set: the tree keys of folded notebooks and groups. Everything else is unfolded.
using Collapsed = std::set<std::string>;

// The rows of one folder of notebook `notebook` at `depth`: its sections in display order, then
// its section groups (the recycle bin never), then the entries that cannot be read.
std::vector<Row> folder_rows(const library::Library& library, std::size_t notebook,
                             const notebook::discover::Folder& folder, std::uint32_t depth,
                             const Collapsed& collapsed, const std::optional<Open>& open);

// A notebook's row, its root folder's rows under it when the notebook is open.
Row notebook_row(const library::Library& library, std::size_t notebook, const Collapsed& collapsed,
                 const std::optional<Open>& open);

// The explanation of an entry that cannot be read: its title and message in the user's words;
// what the reader said stays out of it (the row's `detail`, for the log).
std::pair<std::string, std::string> explanation(const notebook::discover::Unavailable& entry,
                                                std::string_view name);

struct OpenSection {
    std::string path;
    std::size_t notebook = 0;
    friend bool operator==(const OpenSection&, const OpenSection&) = default;
};
struct ToggleFold {
    std::string key;
    friend bool operator==(const ToggleFold&, const ToggleFold&) = default;
};
struct Explain {
    std::string title;
    std::string message;
    std::string detail;
    friend bool operator==(const Explain&, const Explain&) = default;
};
using Action = std::variant<OpenSection, ToggleFold, Explain>;

// What a click on `row` (or on its fold arrow) of notebook `notebook` asks for, if anything: the
// open section and a dimmed one open nothing.
std::optional<Action> action_of(const Row& row, std::size_t notebook, bool clicked,
                                bool fold_clicked);

// The frame's working record: the last row that asked for something wins, and the row the
// primary button is down on is kept for the press that may become a drag.
struct Pass {
    std::optional<Action> action;
    std::optional<ui::Id> held;
};

// One row laid out under `id` in the current box; its signal and whether its fold arrow was
// clicked.
struct RowSignal {
    ui::Signal signal;
    bool fold_clicked = false;
};
RowSignal tree_row(ui::Ui& ui, ui::Id id, const Row& row);

// `rows` of notebook `notebook`, each group's entries under it folding and unfolding smoothly.
void lay_out(ui::Ui& ui, Pass& pass, const std::vector<Row>& rows, std::size_t notebook);

// The box under the row keyed (`what`, notebook, path) holding its entries: its height eases to
// that of its "rows" box, or to 0 when folded; folded and closed, it is not laid out at all.
void entries(ui::Ui& ui, Pass& pass, const Row& row, std::size_t notebook, std::string_view what);

}  // namespace quillmere::sidebar
