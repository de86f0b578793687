// The read job of the sections' sync facts and the slot it posts them in.

#include "quillmere/sync/readings.hpp"

#include <utility>

#include "notebook/session/entry.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/tabs.hpp"

namespace quillmere::sync {

// Both the paths and the probes are gathered on the calling thread: `ask` runs this listing before
// it starts the job, so the job holds only the finished list and never the library.
std::vector<Source> sources(
    const library::Library& library,
    const std::function<std::optional<notebook::session::Section::Probe>(std::string_view)>& open) {
    std::vector<Source> found;
    const auto add = [&](const std::vector<library::Tab>& tabs) {
        for (const library::Tab& tab : tabs) {
            if (in_recycle_bin(tab.path)) continue;
            found.push_back(Source{tab.path, tab.name, open(tab.path)});
        }
    };
    // A lone library's listing comes from the empty folder alone; its folders are not walked.
    if (library.lone()) {
        add(library.tabs({}));
        return found;
    }
    for (const auto* folder : library.folders()) {
        // A folder's path has no slash at its end and the bin's prefix does, so one is added for
        // the test. Without it "OneNote_RecycleBin" itself would not match.
        if (in_recycle_bin(folder->path + "/")) continue;
        add(library.tabs(folder->path));
    }
    return found;
}

std::vector<SectionRow> read(std::span<const Source> sources,
                             const notebook::background::Background* background) {
    std::vector<notebook::background::Status> closed;
    // Taken once, before the loop, so that all closed rows come from the same snapshot.
    if (background) closed = background->status();
    std::vector<SectionRow> rows;
    rows.reserve(sources.size());
    for (const Source& source : sources) {
        SectionRow row{source.path, source.label, {}, source.probe.has_value()};
        if (source.probe) {
            if (auto status = source.probe->read()) row.status = std::move(*status);
        } else {
            for (const auto& status : closed) {
                // The file system ignores ASCII case, and so does the background's schedule.
            if (!notebook::session::equal_ascii_case(status.location, source.path)) continue;
                // The first matching row wins. With no match the status keeps its defaults and the
                // row is still added, so the result has one row per source, in the same order.
                row.status.synced_at = status.synced;
                row.status.failure = status.error;
                row.status.pending = status.queued;
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Readings::Readings() : slot_(std::make_shared<Slot>()) {}

const std::vector<SectionRow>* Readings::rows(std::string_view address) {
    // Whether the lock is owned is tested first, since `generation` may only be read under it. It
    // starts at 0 like `seen_`, so nothing is copied before the first post makes it 1.
    if (std::unique_lock guard(slot_->lock, std::try_to_lock);
        guard.owns_lock() && slot_->generation != seen_) {
        seen_ = slot_->generation;
        address_ = slot_->address;
        rows_ = slot_->rows;
        any_ = true;
    }
    // After a switch of notebook the old rows are still held here, so they are withheld until rows
    // for the new address are posted.
    if (!any_ || address_ != address) return nullptr;
    return &rows_;
}

bool Readings::ask(std::string address, const std::function<std::vector<Source>()>& listed,
                   std::shared_ptr<notebook::background::Background> background,
                   const Starter& start, std::function<void()> changed) {
    // The exchange tests and claims in one step, so there is never a second job beside a running
    // one.
    if (slot_->busy.exchange(true)) {
        slot_->again.store(true);
        return true;
    }
    // The job shares the slot instead of pointing at this object, so it can finish after the
    // `Readings` is gone.
    auto job = [slot = slot_, address = std::move(address), sources = listed(),
                background = std::move(background), changed = std::move(changed)] {
        while (true) {
            // Cleared before the read, not after it: a request that comes during the read sets it
            // again and gets its own pass.
            slot->again.store(false);
            std::vector<SectionRow> rows = read(sources, background.get());
            slot->reads.fetch_add(1);
            bool differs = false;
            {
                std::lock_guard guard(slot->lock);
                // Equal rows leave the generation alone, so the UI thread copies nothing and
                // `changed` stays quiet.
                if (slot->address != address || slot->rows != rows) {
                    slot->address = address;
                    slot->rows = std::move(rows);
                    ++slot->generation;
                    differs = true;
                }
            }
            if (differs && changed) changed();
            if (slot->again.load()) continue;
            slot->busy.store(false);
            // Asked between the check and the release: this job reads once more, unless a new
            // one took over.
            if (!slot->again.load() || slot->busy.exchange(true)) return;
        }
    };
    if (start(std::move(job))) return true;
    // The job that would have released the claim never runs. Left set, every later call would
    // believe a read is under way.
    slot_->busy.store(false);
    return false;
}

// Asked at 1000 ms, the same address is told no up to 1249 and yes at 1250. A refusal leaves
// `asked_at_` as it was, so frequent frames can't push the next read away. Another address is due
// at once, as is a time before the last one.
bool Readings::due(std::string_view address, std::chrono::steady_clock::time_point now) {
    if (asked_ && asked_for_ == address && now >= asked_at_ && now < next_due()) return false;
    asked_ = true;
    asked_for_ = address;
    asked_at_ = now;
    return true;
}

std::uint64_t Readings::reads() const {
    return slot_->reads.load();
}

}  // namespace quillmere::sync
