#pragma once

// A status table asks for every command's status in one frame; what those statuses read of the
// state apart from the choice is worked out once for the table. The statuses read nothing else:
// equal conditions and format give an equal table, which is then kept.

#include <cstddef>
#include <optional>

#include "canvas/editor/format.hpp"
#include "onestore/page/ink/ink.hpp"
#include "quillmere/choice.hpp"

namespace quillmere {

struct State;

// Everything status reads of the state apart from the choice and the format: the same for every
// choice of one frame.
struct StatusConditions {
    bool section = false;
    bool text_file = false;
    bool dialog = false;
    bool no_notebook = true;
    bool current_notebook = false;
    bool notebook_open = false;
    bool joined = false;
    bool page_shown = false;
    bool editable = false;
    bool section_editable = false;
    bool typing = false;
    bool object_tags = false;
    bool text_field = false;
    bool selection = false;
    bool field_selection = false;
    bool in_recycle_bin = false;
    std::size_t tag_count = 0;
    std::optional<std::size_t> to_do;
    // What single commands read.
    // The focused pane's tool, and its shape's kind.
    bool text_tool = true;
    bool pen_tool = false;
    bool eraser_tool = false;
    bool lasso_tool = false;
    std::optional<onestore::page::ink::ShapeKind> shape;
    bool versions = false;             // the shown page has versions
    bool versions_shown = false;       // and they are shown
    bool protectable = false;          // a section is shown to protect
    bool remote = false;               // the notebook lies on a server
    bool binned_tabs = false;          // the recycle bin holds a section
    bool page_unread = false;
    bool unread_shown = true;  // the notebook's unread marks show
    bool can_undo = false;
    bool can_redo = false;
    bool back = false;
    bool forward = false;
    bool sidebar = false;
    bool full_page_view = false;
    bool page_list = false;
    bool light_pages = false;
    bool hide_spelling = false;
    bool ignore_markdown = false;
    bool ignore_grid = false;

    friend bool operator==(const StatusConditions&, const StatusConditions&) = default;
};

StatusConditions status_conditions(const State& state);

// `State::status` under conditions worked out before: it reads nothing of the state itself.
Status status_under(const Choice& choice, const canvas::editor::format::FormatState& format,
                    const StatusConditions& is);

}  // namespace quillmere
