#pragma once

// What a section's sync thread tells the application (`Event`, through the session's channel)
// and the status the session shows from what it learnt. They belong to the sync thread, which
// sends them; the session passes them on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "notebook/error.hpp"
#include "notebook/sync/remote.hpp"
#include "onestore/op/error/error.hpp"

namespace notebook::sync {

// One notification for the application.
struct Event {
    // Those pages' stored content changed.
    struct Changed {
        std::vector<ExGuid> pages;
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    // The section refused an edit: the text given with it, the refusal, and the pages the edit
    // touched (in order, each run of one page once).
    struct Refused {
        std::string text;
        onestore::op::OpError refusal;
        std::vector<ExGuid> pages = {};
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Published {
        sync::Published outcome;
        friend bool operator==(const Published&, const Published&) = default;
    };
    // A pass failed at the section file.
    struct RemoteFailed {
        IoError error;
        friend bool operator==(const RemoteFailed&, const RemoteFailed&) = default;
    };
    // A pass or an edit failed for another reason.
    struct Failed {
        std::string sentence;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    using Value = std::variant<Changed, Refused, Published, RemoteFailed, Failed>;
    Value value;

    friend bool operator==(const Event&, const Event&) = default;
};

struct SyncStatus {
    // File-time ticks of the worker's last successful pass.
    std::optional<std::uint64_t> synced_at;
    // The last pass's failure, or why the cache is not open.
    std::optional<IoError> failure;
    // Queued edits not yet published.
    std::uint64_t pending = 0;
    // Names the pages this device keeps in its cache because the section file took them in no
    // form; none when it keeps none.
    std::optional<std::string> kept;

    // The code the sync status panel shows: 0 synced, 1 waiting, 2 busy, 3 unreachable, 4 not
    // allowed, 5 unsupported, 6 damaged, 7 anything else. Kept pages are never synced.
    std::uint8_t state() const;

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

// The I/O error a failure shows in the status: remote failures keep their kind, and so does a
// file another program changed (busy); everything else is kind Other with the error's sentence.
[[nodiscard]] IoError reached(const Error& error);

// The worker's sync interval.
inline constexpr std::chrono::seconds SYNC_INTERVAL{2};

}  // namespace notebook::sync
