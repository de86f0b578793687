#pragma once

// The commands' icons and the button row at the foot of a dialog. An icon is one to four 16-unit
// SVG layers drawn one over the other; parts marked "accent", "badge" and "highlight" take the
// theme's colours and "currentColor" the foreground. The drawings are the program's own texts.

#include <string>
#include <vector>

#include "quillmere/commands/id.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

using Icon = std::vector<std::string>;

// The icon of `id`; null for a note tag, which is drawn with its own art. The icon lives for the
// process.
const Icon* artwork(commands::Id id);

// Opens the row "buttons" under the current box (full width, 8 between its children) with its
// "space" leaf, and leaves the row open: the caller's buttons then stand at its right end and
// the caller closes it.
ui::Signal buttons(ui::Ui& ui);

}  // namespace quillmere
