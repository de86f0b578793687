#pragma once

// Before a section's file is rewritten with new protection, every edit its section thread took
// goes into its cache, where the rewrite sees it. Blocks on the section threads: runs on a job.

#include <expected>
#include <functional>
#include <mutex>
#include <span>

#include "notebook/session/section.hpp"
#include "quillmere/error.hpp"

namespace quillmere::protection {

enum class Drained {
    // Every accepted edit is in the cache, and no edit came that was not there at the start.
    Settled,
    // A queued edit newer than the newest there at the start turned up while the section threads
    // were waited for: the change starts over rather than decide on what it saw before.
    Newer,
};

// Reads each session's newest queued edit, runs `meanwhile` (when given), waits until each
// section thread has written what it accepted, and reads the newest queued edit again. Closed
// sessions are passed over.
[[nodiscard]] std::expected<Drained, Error> drain(
    std::span<const notebook::session::Section> sessions,
    const std::function<void()>& meanwhile = {});

// What the next password change runs inside its drain, on its job, with the sessions it drains:
// a test's way to have an edit reach the section while the change waits. Taken (and so emptied)
// by the change that uses it.
using Draining = std::function<void(std::span<const notebook::session::Section>)>;
struct Meanwhile {
    std::mutex lock;
    Draining call;

    void set(Draining next);
    Draining take();
};
extern Meanwhile MEANWHILE;

}  // namespace quillmere::protection
