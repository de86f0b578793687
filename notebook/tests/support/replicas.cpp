/*
 * Starts replicas over scratch caches and forces the states that section thread tests need. The
 * slot helpers overwrite the cache state under the slot's own lock, `LockHeld` occupies the side
 * file, and the waiting helpers bound how long a test can hang on a condition or a call.
 */
#include "notebook/tests/support/replicas.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "notebook/connection.hpp"

namespace notebook::testing {

std::unique_ptr<Started> start_replica(const std::vector<std::uint8_t>& image,
                                       section_thread::Services services) {
    auto started = std::make_unique<Started>();
    started->cache = started->folder / "section.sqlite";
    Connection connection = cache_with_base(started->cache, image);
    auto replica = Replica::start(std::move(connection), std::nullopt, std::move(services));
    if (!replica) {
        ADD_FAILURE() << "the replica did not start: " << replica.error();
        return nullptr;
    }
    started->replica = std::move(*replica);
    return started;
}

void make_reopening(section_thread::Thread& thread, std::vector<std::int64_t> ids, std::int64_t last) {
    std::lock_guard guard(thread.slot.lock);
    Connection* connection = thread.slot.cache.connection();
    // Fails the test and returns at once when the slot has no connection to hand over.
    ASSERT_NE(connection, nullptr);
    // Moved out first, since the next assignment replaces the state the connection was taken from.
    Connection old = std::move(*connection);
    thread.slot.cache.state = section_thread::Cache::Reopening{std::move(ids), last, std::move(old)};
}

void make_failed(section_thread::Thread& thread, std::string text) {
    std::lock_guard guard(thread.slot.lock);
    thread.slot.cache.state = section_thread::Cache::Failed{std::move(text)};
}

LockHeld::LockHeld(const std::filesystem::path& cache) {
    auto file = base::os::File::open_or_create(lock_path(cache));
    if (!file) {
        ADD_FAILURE() << "no lock file: " << file.error().message;
        return;
    }
    auto locked = file->try_lock_whole(base::os::LockMode::Shared);
    if (!locked) ADD_FAILURE() << "the lock file is held: " << locked.error().message;
    // Kept even if locking failed; the file stays open until `release` or destruction.
    file_.emplace(std::move(*file));
}

section_thread::Request apply_request(Posted& posted, std::optional<std::uint32_t> color,
                               bool with_notice) {
    section_thread::Notice notice;
    if (with_notice) {
        // The closure shares ownership of the list, so a late notice is still recorded after
        // `posted` is gone.
        notice = [notices = posted.notices](std::string_view text) {
            notices->emplace_back(text);
        };
    }
    // Takes the reply out of `posted`, so each `Posted` serves one request; its `answers` end
    // stays for the test.
    return section_thread::Accepted{"Quillmere Tester", color_edit(color), std::move(posted.asked.reply),
                             std::move(notice), std::nullopt};
}

std::size_t section_threads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread that ends between the listing and this read gives an empty name and is not
        // counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps 15 characters of a thread's name, so a longer one is matched here in its cut
        // form.
        if (name == "notebook-sectio") ++count;
    }
    return count;
}

bool threads_settle_at(std::size_t count) {
    return eventually([count] { return section_threads() == count; }, std::chrono::seconds(5));
}

bool eventually(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so even a zero limit checks it once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool returns_while_held(const std::function<void()>& call, const std::function<void()>& release,
                        std::chrono::nanoseconds limit) {
    std::promise<void> returned;
    auto future = returned.get_future();
    // The lambda captures locals by reference, so the thread must be joined before this function
    // returns.
    std::thread caller([&] {
        call();
        returned.set_value();
    });
    const bool in_time = future.wait_for(limit) == std::future_status::ready;
    // Must come before the join, which would otherwise wait forever on a call that is still
    // blocked.
    if (!in_time) release();
    caller.join();
    return in_time;
}

}  // namespace notebook::testing
