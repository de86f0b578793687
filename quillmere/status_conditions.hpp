#pragma once

// A status table asks for every command's status in one frame; what those statuses read of the
// state apart from the choice is worked out once for the table.

#include <cstddef>
#include <optional>

#include "canvas/editor/format.hpp"
#include "quillmere/choice.hpp"

namespace quillmere {

struct State;

// What status reads of the state apart from the choice: the same for every choice of one frame.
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
};

StatusConditions status_conditions(const State& state);

// `State::status` under conditions worked out before.
Status status_under(const State& state, const Choice& choice,
                    const canvas::editor::format::FormatState& format,
                    const StatusConditions& is);

}  // namespace quillmere
