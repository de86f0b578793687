#pragma once

// A sync pass the session tests script: each run takes the next step (none left: a pass that
// changed nothing), records the file it ran against and can be held until the test lets it go.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "notebook/session/section.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/sync/remote.hpp"
#include "notebook/tests/support/replicas.hpp"

namespace notebook::testing {

class ScriptedPass final : public sync::Pass {
  public:
    using Step = std::function<Result<sync::Passed>()>;

    void then(Step step) {
        std::lock_guard guard(lock_);
        steps_.push_back(std::move(step));
    }
    void then(Result<sync::Passed> result) {
        then(Step([result] { return result; }));
    }
    // Passes wait in `run` until `release`.
    void hold() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }

    [[nodiscard]] Result<sync::Passed> run(Replica&, sync::Remote& remote) override {
        Step step;
        {
            std::unique_lock guard(lock_);
            ++runs_;
            if (const auto* file = dynamic_cast<sync::FileRemote*>(&remote)) {
                files_.push_back(file->path());
            }
            changed_.notify_all();
            changed_.wait(guard, [&] { return !held_; });
            if (!steps_.empty()) {
                step = std::move(steps_.front());
                steps_.pop_front();
            }
        }
        if (!step) return sync::Passed{};
        return step();
    }

    // Waits until at least `count` passes began.
    bool began(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return runs_ >= count; });
    }
    int runs() {
        std::lock_guard guard(lock_);
        return runs_;
    }
    std::vector<std::filesystem::path> files() {
        std::lock_guard guard(lock_);
        return files_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool held_ = false;
    int runs_ = 0;
    std::vector<std::filesystem::path> files_;
};

// The section's status once `wanted` holds of it, or the last one read after the wait.
[[nodiscard]] inline Result<session::SyncStatus> status_when(
    const session::Section& section,
    const std::function<bool(const session::SyncStatus&)>& wanted) {
    Result<session::SyncStatus> status = section.sync_status();
    eventually([&] {
        status = section.sync_status();
        return status && wanted(*status);
    });
    return status;
}

}  // namespace notebook::testing
