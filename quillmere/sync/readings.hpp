#pragma once

// The sections' sync facts as the button and the panel show them. Counting a cache's queued
// edits is a database read and a section may be busy for long, so a job reads every section and
// posts the rows; the UI thread draws the last rows it has and never waits for them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/background/background.hpp"
#include "notebook/session/section.hpp"
#include "quillmere/jobs.hpp"

namespace quillmere::library {
class Library;
}

namespace quillmere::sync {

// One section's row of the panel.
struct SectionRow {
    // The section's path in the notebook.
    std::string path;
    std::string label;
    notebook::session::SyncStatus status;
    // A window or the kept list has the section open (else the background syncs it).
    bool open = false;

    friend bool operator==(const SectionRow&, const SectionRow&) = default;
};

// A section as the read job reads it: through the open session's probe, else from the
// notebook's background rows.
struct Source {
    std::string path;
    std::string label;
    std::optional<notebook::session::Section::Probe> probe;
};

// The library's sections in the sidebar's order, folders breadth first, the recycle bin left out;
// `open` gives the probe of a section open in a window. Reads nothing but the listing.
std::vector<Source> sources(
    const library::Library& library,
    const std::function<std::optional<notebook::session::Section::Probe>(std::string_view)>& open);

// Every source's row: an open one read in full (waiting for the section), a closed one from the
// background's row for its path (never synced, nothing queued, when it has none). A closed
// session fails as "never synced" rather than dropping its row. Runs on a job.
std::vector<SectionRow> read(std::span<const Source> sources,
                             const notebook::background::Background* background);

// The last rows read for one notebook and the one read job under way. UI thread only, but for
// what the job posts.
class Readings {
  public:
    Readings();

    // The rows last posted for the notebook at `address`; none before the first arrive. Takes
    // the posting lock only when free: else last frame's rows stand.
    const std::vector<SectionRow>* rows(std::string_view address);
    // Starts a read of the sources `listed` gives unless one is under way (then `listed` is not
    // called and the running job reads once more when it is done). `changed` runs on the job
    // when the rows it posts differ from the last. False when the starter refused the job.
    bool ask(std::string address, const std::function<std::vector<Source>()>& listed,
             std::shared_ptr<notebook::background::Background> background, const Starter& start,
             std::function<void()> changed);
    // Reads done, for the record and tests.
    std::uint64_t reads() const;

    // Whether the frame at `now` asks for a read of `address`: the first frame for a notebook,
    // then one `SPACING` after the last that asked. Each frame asking kept a job reading every
    // section (and a database) while the window drew. A frame told no must come back by
    // `next_due()`, so that a change since is shown.
    static constexpr std::chrono::milliseconds SPACING{250};
    bool due(std::string_view address, std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point next_due() const { return asked_at_ + SPACING; }

  private:
    struct Slot {
        std::mutex lock;
        std::string address;
        std::vector<SectionRow> rows;
        std::uint64_t generation = 0;
        std::atomic<bool> busy{false};
        std::atomic<bool> again{false};
        std::atomic<std::uint64_t> reads{0};
    };
    std::shared_ptr<Slot> slot_;
    std::string address_;
    std::vector<SectionRow> rows_;
    std::uint64_t seen_ = 0;
    bool any_ = false;
    std::string asked_for_;
    std::chrono::steady_clock::time_point asked_at_{};
    bool asked_ = false;
};

}  // namespace quillmere::sync
