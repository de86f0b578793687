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

inline constexpr std::string_view BIN_RESTORE =
    "To restore a page or section, right-click it and choose Restore To.";
inline constexpr std::string_view BIN_PURGE = "Content here is deleted after 60 days.";

// The bar over a section of the recycle bin, keyed "recycle bar" under the current box: the same
// yellow, but only words (how to restore, when it is purged); it takes no pointer.
void recycle_bar(ui::Ui& ui);

}  // namespace quillmere::banner
