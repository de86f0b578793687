#pragma once

// The sync and update button at the right end of the ribbon: the shown notebook's sync state in
// one cloud icon and a word, a dot when a program update is ready or available, and the toggle
// of the sync status popup "sync-status".

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "notebook/session/section.hpp"
#include "quillmere/artwork.hpp"
#include "quillmere/update/check.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::sync {

// The sections' statuses folded into one: synced at the oldest last sync when every section has
// synced, the failure of the section with the highest state code (a later one wins a tie), the
// queued edits summed.
notebook::session::SyncStatus overall(std::span<const notebook::session::SyncStatus> sections);

enum class Cloud : std::uint8_t { Check, Arrow, Exclamation, Warning, Crossed };

// The cloud's drawing; lives for the process.
const Icon& cloud(Cloud cloud);

struct Look {
    std::string_view text;
    Cloud cloud = Cloud::Check;
    friend bool operator==(const Look&, const Look&) = default;
};

// The text and icon for the state code `code`; `early`: a sync began less than 400 ms ago.
Look look(bool offline, std::uint8_t code, bool early, bool all_synced, bool sign_in_note);

// " is ready" or " is available" after the version's display text; none for any other status.
std::optional<std::string> update_note(const update::Status& status);

struct ButtonFacts {
    bool offline = false;
    notebook::session::SyncStatus overall;
    bool sign_in_note = false;
    update::Status update;
};

// The root-level popup the button opens and closes.
ui::Id popup();
// The root-level button "sync-button" under the current box.
ui::Id button();

// This frame's text and icon: the two timers of the button read (and kept) with its condition.
Look current_look(ui::Ui& ui, const ButtonFacts& facts);

// Lays out the button; a click toggles `popup()`. Asks for a wake-up when the first 400 ms of a
// sync end.
void sync_button(ui::Ui& ui, const ButtonFacts& facts);

}  // namespace quillmere::sync
