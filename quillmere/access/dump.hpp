#pragma once

// The accessibility tree as indented text, one node a line, as assistive technology would be
// shown it: automated runs write it once the window has settled, and tests read it. It is made
// from a tree value of its own, never from what the live adapter was sent.
//
// A line: two spaces a level, the role's name, then as present ` "label"`, ` = "value"`,
// ` keys "shortcut"`, ` -- "description"` and the flags ` [toggled]`, ` [on]`, ` [expanded]`,
// ` [selected]`, ` [disabled]`, ` [focused]`, in that order.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/error.hpp"
#include "ui/access/node.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::access {

// The window's trees: the toolkit's, and those its nodes host (`Node::subtree`, the page tree
// under the page area), each with its nodes and its own focus.
struct Forest {
    ui::access::TreeUpdate main;
    std::vector<std::pair<std::uint64_t, ui::access::TreeUpdate>> hosted;
};

// The dump's own trees for the window: the toolkit's whole tree with its focus, and `page`, the
// page tree made afresh, under the page area when the page was laid out in this frame. Without a
// page the focus cannot be in the page area and stays on the window.
Forest window_forest(const ui::Ui& toolkit, std::string_view title, double scale, ui::Id page_area,
                     std::optional<ui::access::TreeUpdate> page);

// The whole text. The focus is the main tree's, or, when that node hosts a tree, the hosted
// tree's. As the adapter presents them, a generic container or a text run is replaced by its
// children in place unless it has the focus; a node that hosts a tree has that tree's root after
// its own children.
std::string dump_text(const Forest& forest);

// Writes the text to `path` in one piece, replacing any file there; the text is complete before
// the file is touched.
[[nodiscard]] std::expected<void, Error> write_dump(const std::filesystem::path& path,
                                                    const Forest& forest);

}  // namespace quillmere::access
