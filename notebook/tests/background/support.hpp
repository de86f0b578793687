#pragma once

// What the background tests share: a clock the test moves by hand, and a scratch notebook folder
// of real small sections with their caches beside it.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/tests/support/processes.hpp"
#include "notebook/background/background.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"

namespace notebook::background::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Time stands still until `advance`; the thread's timed waits end when it passes their deadline.
class FakeClock final : public Clock {
  public:
    Instant now() override {
        std::lock_guard guard(lock_);
        return now_;
    }

    bool wait(task::Receiver<task::Unit>& wake, std::optional<Duration> timeout) override {
        std::unique_lock guard(lock_);
        const Instant deadline = timeout ? now_ + *timeout : Instant::max();
        ++waits_;
        if (timeout) timeouts_.push_back(*timeout);
        while (true) {
            guard.unlock();
            const bool woken = wake.try_receive().first.has_value();
            guard.lock();
            if (woken || now_ >= deadline) return woken;
            ++polls_;
            waiting_ = true;
            changed_.notify_all();
            changed_.wait_for(guard, 1ms);
            waiting_ = false;
        }
    }

    void advance(Duration by) {
        std::lock_guard guard(lock_);
        now_ += by;
    }

    // Whether the thread came to rest within `limit`: it sits in a wait and has looked for a wake
    // twice since, so everything sent before has been taken up.
    bool settle(std::chrono::seconds limit = 20s) {
        std::unique_lock guard(lock_);
        const auto from = polls_;
        return changed_.wait_for(guard, limit, [&] { return waiting_ && polls_ >= from + 2; });
    }

    // Advances in `step`s, letting the thread settle after each, until `total` has passed.
    bool run_for(Duration total, Duration step = 1s) {
        for (Duration gone{0}; gone < total; gone += step) {
            advance(step);
            if (!settle()) return false;
        }
        return true;
    }

    std::uint64_t waits() {
        std::lock_guard guard(lock_);
        return waits_;
    }
    std::vector<Duration> timeouts() {
        std::lock_guard guard(lock_);
        return timeouts_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    Instant now_ = Instant{} + 1000h;
    std::uint64_t polls_ = 0;
    std::uint64_t waits_ = 0;
    std::vector<Duration> timeouts_;
    bool waiting_ = false;
};

inline void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A notebook folder "book" of small real sections and a cache folder "caches" beside it.
struct Book {
    base::testing::ScratchFolder scratch;
    fs::path root = scratch / "book";
    fs::path caches = scratch / "caches";

    Book() {
        fs::create_directories(root);
        fs::create_directories(caches);
    }

    // A section file at `location` holding the small section.
    void section(const std::string& location,
                 const std::vector<std::uint8_t>& bytes = notebook::testing::small_section()) {
        write_file(root / location, bytes);
    }
    fs::path cache_of(const std::string& location) const {
        std::string name = location;
        std::ranges::replace(name, '/', '_');
        return caches / (name + ".sqlite");
    }
    // Seeds the section's cache from its file, with `edits` colour edits queued in it.
    void seed(const std::string& location, int edits = 0) {
        std::ifstream in(root / location, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(Replica::seed(cache_of(location), bytes, std::nullopt).has_value());
        if (edits == 0) return;
        auto replica = Replica::open_with(cache_of(location), std::nullopt, {});
        ASSERT_TRUE(replica.has_value()) << replica.error();
        for (int i = 0; i < edits; ++i) {
            auto applied = (*replica)->apply(
                "Tester", notebook::testing::color_edit(0x00102030u + static_cast<unsigned>(i)));
            ASSERT_TRUE(applied.has_value()) << applied.error();
        }
        auto written = task::complete((*replica)->written_async());
        ASSERT_TRUE(written.has_value()) << written.error();
    }
    // What `watch` takes for the sections at `locations`, with their caches.
    std::vector<session::ReplicaRecord> items(const std::vector<std::string>& locations) const {
        std::vector<session::ReplicaRecord> items;
        for (const auto& location : locations) {
            session::ReplicaRecord item;
            item.path = location;
            item.replica = cache_of(location);
            items.push_back(std::move(item));
        }
        return items;
    }
};

}  // namespace notebook::background::testing
