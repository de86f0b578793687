#pragma once

// The sync status panel in the popup "sync-status": the notebook's state in the button's words,
// where it lives, a row per section (open or synced in the background) with its state, queued
// edits and last sync, the shown section's conflict pages, the sync controls and the program's
// update block.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "notebook/background/background.hpp"
#include "notebook/sync_thread/sync_thread.hpp"
#include "onestore/exguid/exguid.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/sync/button.hpp"
#include "quillmere/sync/readings.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::library {
class Kept;
}

namespace quillmere::sync {

// A conflict page of the shown section: its identity and its title.
struct ConflictRow {
    onestore::revisions::ExGuid page;
    std::string title;
};

struct Facts {
    std::string name;
    std::string location;
    std::vector<SectionRow> sections;
    std::vector<ConflictRow> conflicts;
    ButtonFacts button;
    bool more = false;
    bool can_show_file = false;
};

// What the user asked for in one frame.
struct Requests {
    std::optional<onestore::revisions::ExGuid> open_page;
    bool work_offline = false;  // toggled
    bool sync_now = false;
    bool show_file = false;
    bool build_folder = false;
    bool restart = false;
    bool more = false;  // toggled
    bool check_updates = false;
    friend bool operator==(const Requests&, const Requests&) = default;
};

// How many section rows show until "more" is asked for.
inline constexpr std::size_t FEW_ROWS = 8;

// "3 changes waiting", "1 change waiting"; empty for none.
std::string waiting(std::uint64_t queued);
// "Last synced {date}", or "Never synced".
std::string last_synced(const notebook::session::SyncStatus& status);
// A section row's value: its state in words, then what waits and when it last synced.
std::string row_text(bool offline, const notebook::session::SyncStatus& status);
// The update block's line for `status`: what is ready or available and its changes, or the
// running build.
std::string update_line(const update::Status& status);

// The panel inside the current box.
Requests build(ui::Ui& ui, const Facts& facts);

// Who hears the sync controls.
struct Workers {
    // Every open section's worker; duplicates are told once.
    std::span<const std::shared_ptr<notebook::sync_thread::Signal>> every;
    // The shown notebook's open sections' workers.
    std::span<const std::shared_ptr<notebook::sync_thread::Signal>> notebook;
    // Every open notebook's background sync; duplicates are told once.
    std::span<const std::shared_ptr<notebook::background::Background>> backgrounds;
    // Every open notebook's kept sessions, told on a job (the list has a lock of its own).
    std::span<const std::shared_ptr<library::Kept>> kept;
};

// Working offline flips the switch and tells every worker and background sync the new value;
// Sync Now asks the shown notebook's workers and every background sync for a pass at once. Each
// one told is woken. What takes a lock runs on a job that `start` starts: the kept sessions are
// told the switch as it is when the job runs (two quick toggles never leave one behind), and the
// backgrounds' schedules are moved to now.
void carry_out(const Requests& requests, const Workers& workers, const Starter& start);

// The popup's box below the button, with the panel; nothing while the popup is closed.
Requests panel(ui::Ui& ui, const Facts& facts);

}  // namespace quillmere::sync
