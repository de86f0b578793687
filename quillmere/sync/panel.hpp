#pragma once

// The sync status panel in the popup "sync-status", least form: the notebook's state in the
// button's words, a row per open section with its state and queued edits, and the "Work offline"
// and "Sync Now" controls.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "notebook/background/background.hpp"
#include "notebook/worker/worker.hpp"
#include "quillmere/sync/button.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::sync {

struct SectionRow {
    std::string label;
    notebook::session::SyncStatus status;
};

struct Facts {
    std::string name;
    std::vector<SectionRow> sections;
    ButtonFacts button;
};

// What the user asked for in one frame.
struct Requests {
    bool work_offline = false;  // toggled
    bool sync_now = false;
    friend bool operator==(const Requests&, const Requests&) = default;
};

// "3 changes waiting", "1 change waiting"; empty for none.
std::string waiting(std::uint64_t queued);

// The panel inside the current box.
Requests build(ui::Ui& ui, const Facts& facts);

// Working offline flips the switch and tells every open section's worker (`every`, duplicates
// told once); Sync Now asks the shown notebook's workers and its background sync for a pass.
// Each worker told is woken.
void carry_out(const Requests& requests,
               std::span<const std::shared_ptr<notebook::worker::Signal>> every,
               std::span<const std::shared_ptr<notebook::worker::Signal>> notebook,
               notebook::background::Background* background);

// The popup's box below the button, with the panel; nothing while the popup is closed.
Requests panel(ui::Ui& ui, const Facts& facts);

}  // namespace quillmere::sync
