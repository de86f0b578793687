#pragma once

// The yellow banner over a page that is not the page itself (an earlier version, a conflict
// page): a button the width of the pane, two lines of words, and the anchor its menu opens at.
// The earlier version's banner and the conflict banner draw it alike.

#include <string_view>

#include "ui/lib/ui.hpp"

namespace quillmere::banner {

// Opens the banner's box `key`, read out as `said`; its id. Anything opened next (an icon)
// stands before the words.
ui::Id open(ui::Ui& ui, std::string_view key, std::string_view said);
// The words, `said` over `action`, and the menu's anchor; closes the banner. The anchor's id.
ui::Id close(ui::Ui& ui, std::string_view said, std::string_view action);

}  // namespace quillmere::banner
