#include "notebook/section_thread/orphan.hpp"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>

#include "base/os/reaper.hpp"
#include "notebook/task/thread.hpp"
#include "notebook/section_thread/reopen.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

constexpr std::string_view LOST = "Edits waiting for the cache are lost: ";

// Nothing is dropped without a trace: the count and the cache they were meant for.
void report_lost(const Thread& thread, std::size_t count) {
    const std::string where =
        thread.path ? "the cache \"" + *thread.path + "\" is gone" : "the cache has no path";
    const std::string line = std::string(LOST) + std::to_string(count) +
                             (count == 1 ? " edit, " : " edits, ") + where + "\n";
    std::fputs(line.c_str(), stderr);
}

bool reopening(Thread& thread) {
    std::lock_guard guard(thread.slot.lock);
    return thread.slot.cache.is_reopening();
}

// Accepts the edits again on the cache replayed afresh, as the section thread would have; what
// the replay cannot take is answered with its failure.
void reaccept(Thread& thread, std::optional<std::int64_t>& open_batch,
              std::vector<Accepted>& accepted) {
    for (;;) {
        auto fresh = Working::open(thread);
        if (!fresh) {
            const std::string text = fresh.error().to_string();
            for (auto& edit : accepted) edit.reply(std::unexpected(Error::io(IoKind::Other, text)));
            accepted.clear();
            return;
        }
        std::vector<Accepted> untried = std::move(accepted);
        accepted.clear();
        bool again = false;
        for (std::size_t i = 0; i < untried.size() && !again; ++i) {
            if (!fresh->accept(std::move(untried[i]))) continue;
            // The section is half-written: start over with what is left, in order.
            accepted = std::move(fresh->accepted);
            accepted.insert(accepted.end(),
                            std::make_move_iterator(untried.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                            std::make_move_iterator(untried.end()));
            again = true;
        }
        if (again) continue;
        accepted = std::move(fresh->accepted);
        open_batch = fresh->open_batch;
        return;
    }
}

void run(const std::shared_ptr<Thread>& thread, std::optional<std::int64_t> open_batch,
         std::vector<Accepted> accepted, bool reapply, const std::function<void()>& pause) {
    // A failed write has told the requesters of the edits it gave up; the loops try the rest again.
    while (reopening(*thread) && !cache_gone(*thread)) {
        pause();
        static_cast<void>(write(*thread, open_batch, accepted, !reapply));
    }
    if (reapply && !accepted.empty()) reaccept(*thread, open_batch, accepted);
    while (!accepted.empty() && !cache_gone(*thread)) {
        pause();
        static_cast<void>(write(*thread, open_batch, accepted, true));
    }
    if (!accepted.empty()) report_lost(*thread, accepted.size());
    // Their replies close unanswered.
    accepted.clear();
    thread->set_unwritten(0);
}

}  // namespace

Pace real_pace() {
    return Pace{
        [] { std::this_thread::sleep_for(std::chrono::seconds(1)); },
        [](std::string_view name, std::move_only_function<void()> body) {
            return task::spawn(name, std::move(body));
        },
    };
}

void orphan(std::shared_ptr<Thread> thread, std::optional<std::int64_t> open_batch,
            std::vector<Accepted> accepted, bool reapply) {
    orphan(std::move(thread), open_batch, std::move(accepted), reapply, real_pace());
}

void orphan(std::shared_ptr<Thread> thread, std::optional<std::int64_t> open_batch,
            std::vector<Accepted> accepted, bool reapply, Pace pace) {
    auto started = pace.spawn(
        "notebook-unwritten",
        [thread, open_batch, accepted = std::move(accepted), reapply,
         pause = std::move(pace.pause)]() mutable {
            run(thread, open_batch, std::move(accepted), reapply, pause);
        });
    if (!started) {
        // The body went with the refusal, closing the edits' replies.
        thread->set_unwritten(0);
        std::fputs((std::string(LOST) + Error::io(started.error()).to_string() + "\n").c_str(),
                   stderr);
        return;
    }
    base::os::reap(std::move(*started));
}

}  // namespace notebook::section_thread
