#include "quillmere/jobs.hpp"

#include <cstdio>

#include "base/os/thread.hpp"

namespace quillmere {

std::atomic<std::uint64_t> RUNNING{0};
bool start_thread(std::move_only_function<void()> body) {
    auto started = base::os::spawn_reaped(JOB_STACK, std::move(body));
    if (!started) {
        const std::string line =
            "A background task could not start: " + system_text(started.error()) + "\n";
        std::fputs(line.c_str(), stderr);
        return false;
    }
    return true;
}

void spawn(std::move_only_function<void()> job) {
    (void)spawned(std::move(job));
}

bool spawned(std::move_only_function<void()> job) {
    // Counted before the thread exists, so that nobody sees zero while it starts.
    RUNNING.fetch_add(1);
    const bool started = start_thread([job = std::move(job)]() mutable {
        job();
        // What the job captured goes first: its last action is leaving the count.
        job = nullptr;
        RUNNING.fetch_sub(1);
    });
    if (!started) RUNNING.fetch_sub(1);
    return started;
}

void spawn_async(std::move_only_function<notebook::task::Task<notebook::task::Unit>()> make) {
    spawn([make = std::move(make)]() mutable { (void)notebook::task::complete(make()); });
}

}  // namespace quillmere
