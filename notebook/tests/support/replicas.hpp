#pragma once

// Started replicas over small real caches, and the levers the section thread's tests pull: a
// cache slot put into its reopening or failed state, the "-lock" side file held elsewhere, and
// replies whose answers a test waits for.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"

namespace notebook::testing {

// A replica over a new cache in a scratch folder whose base image is `image`.
struct Started {
    base::testing::ScratchFolder folder;
    std::filesystem::path cache;
    std::shared_ptr<Replica> replica;

    section_thread::Thread& thread() const { return *replica->thread(); }
};
std::unique_ptr<Started> start_replica(const std::vector<std::uint8_t>& image = small_section(),
                                       section_thread::Services services = {});

// Puts the open slot into the reopening state: the transaction that inserted `ids` (the last of
// them `last`) is unsettled, the old connection still held.
void make_reopening(section_thread::Thread& thread, std::vector<std::int64_t> ids = {},
                    std::int64_t last = 0);
// Puts the slot into the failed state with `text`.
void make_failed(section_thread::Thread& thread, std::string text);

// The cache's "-lock" side file locked by another holder, so that a reopen cannot take it. Shared,
// as another opener's probe holds it: the section itself holds it shared, so an exclusive holder
// could not be had while it lives.
class LockHeld {
  public:
    explicit LockHeld(const std::filesystem::path& cache);
    void release() { file_.reset(); }

  private:
    std::optional<base::os::File> file_;
};

// A reply whose answer the test waits for.
template <class T>
struct Asked {
    section_thread::Reply<T> reply;
    task::Receiver<Result<T>> answers;

    Asked() {
        auto [r, a] = section_thread::Reply<T>::channel();
        reply = std::move(r);
        answers = std::move(a);
    }
    // The answer within `limit`; none when it did not come or the reply closed.
    std::optional<Result<T>> within(std::chrono::nanoseconds limit = std::chrono::seconds(20)) {
        return answers.receive_for(limit).first;
    }
    // Whether the reply closed unanswered within `limit`.
    bool closed_within(std::chrono::nanoseconds limit = std::chrono::seconds(20)) {
        return answers.receive_for(limit).second == task::Empty::Disconnected;
    }
};

// An `Apply` request for a colour edit, with a notice that records what it is told.
struct Posted {
    Asked<std::int64_t> asked;
    std::shared_ptr<std::vector<std::string>> notices = std::make_shared<std::vector<std::string>>();
};
section_thread::Request apply_request(Posted& posted, std::optional<std::uint32_t> color,
                               bool with_notice);

// The threads of this process named like a section thread.
std::size_t section_threads();

// Whether the count of section threads comes to `count` within a few seconds. A joined thread
// can stay listed for a moment: the kernel wakes the joiner before it takes the thread's entry
// away, and a loaded machine stretches that moment.
bool threads_settle_at(std::size_t count);

// Waits until `done` holds, for at most `limit`.
bool eventually(const std::function<bool()>& done,
                std::chrono::nanoseconds limit = std::chrono::seconds(20));

// Whether `call`, run on a thread of its own, returns while what it might wait on stays held. A
// run that has not returned by `limit` is a hung one: `release` lets it go so the test can end,
// and the answer is false.
bool returns_while_held(const std::function<void()>& call, const std::function<void()>& release,
                        std::chrono::nanoseconds limit = std::chrono::seconds(60));

}  // namespace notebook::testing
