#pragma once

// What the write-behind's tests share: a section's shared state over a real cache on disk, and
// accepted edits whose replies and notices are recorded (a reply dropped unanswered too).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/tests/support/processes.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/test_codec.hpp"
#include "notebook/tests/support/vfs.hpp"
#include "notebook/section_thread/thread.hpp"

namespace notebook::testing {

namespace fs = std::filesystem;

class Outcomes {
  public:
    // Edit number `n`, with a notice callback or without.
    section_thread::Accepted edit(int n, bool notice, std::string author = "author") {
        onestore::op::Edit empty;
        empty.at = static_cast<std::uint64_t>(1000 + n);
        return edit(n, notice, std::move(empty), std::move(author));
    }
    // The same, carrying `made`.
    section_thread::Accepted edit(int n, bool notice, onestore::op::Edit made,
                           std::string author = "author") {
        auto probe = std::make_shared<Probe>(state_, n);
        section_thread::Accepted accepted;
        accepted.author = std::move(author);
        accepted.edit = std::move(made);
        accepted.reply = section_thread::Reply<std::int64_t>(
            [probe](Result<std::int64_t> value) { probe->answer(std::move(value)); });
        if (notice) {
            accepted.notice = [state = state_, n](std::string_view text) {
                std::lock_guard guard(state->lock);
                state->notices.emplace_back(n, std::string(text));
            };
        }
        return accepted;
    }

    // The row ids replied, in reply order.
    std::vector<std::int64_t> ids() const {
        std::lock_guard guard(state_->lock);
        std::vector<std::int64_t> ids;
        for (const auto& [n, value] : state_->replies) {
            if (value) ids.push_back(*value);
        }
        return ids;
    }
    // The texts of the failures replied, in reply order.
    std::vector<std::string> failures() const {
        std::lock_guard guard(state_->lock);
        std::vector<std::string> texts;
        for (const auto& [n, value] : state_->replies) {
            if (!value) texts.push_back(value.error().to_string());
        }
        return texts;
    }
    // The numbers of the edits replied, in reply order.
    std::vector<int> answered() const {
        std::lock_guard guard(state_->lock);
        std::vector<int> numbers;
        for (const auto& [n, value] : state_->replies) numbers.push_back(n);
        return numbers;
    }
    std::vector<std::pair<int, Result<std::int64_t>>> replies() const {
        std::lock_guard guard(state_->lock);
        return state_->replies;
    }
    std::vector<std::pair<int, std::string>> notices() const {
        std::lock_guard guard(state_->lock);
        return state_->notices;
    }
    // The edits whose replies were dropped unanswered.
    std::vector<int> closed() const {
        std::lock_guard guard(state_->lock);
        return state_->closed;
    }

    // Edits 0 to count - 1 each heard exactly once, by a reply.
    void expect_each_answered_once(int count) const {
        auto numbers = answered();
        std::sort(numbers.begin(), numbers.end());
        std::vector<int> wanted(static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n) wanted[static_cast<std::size_t>(n)] = n;
        EXPECT_EQ(numbers, wanted);
        EXPECT_TRUE(closed().empty());
    }

  private:
    struct State {
        std::mutex lock;
        std::vector<std::pair<int, Result<std::int64_t>>> replies;
        std::vector<std::pair<int, std::string>> notices;
        std::vector<int> closed;
    };
    // Lives inside one reply: notes the answer, or that none came.
    struct Probe {
        Probe(std::shared_ptr<State> shared, int number) : state(std::move(shared)), n(number) {}
        ~Probe() {
            if (answered) return;
            std::lock_guard guard(state->lock);
            state->closed.push_back(n);
        }
        void answer(Result<std::int64_t> value) {
            answered = true;
            std::lock_guard guard(state->lock);
            state->replies.emplace_back(n, std::move(value));
        }
        std::shared_ptr<State> state;
        int n;
        bool answered = false;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The rows of the cache's queue, read through a connection of its own. A thread that has just let
// the section's state go may still be closing its connection: busy is waited out briefly.
inline std::int64_t rows_in(const fs::path& cache) {
    auto connection = connect(cache);
    for (int tries = 0; tries < 500 && !connection && connection.error().is_busy(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connection = connect(cache);
    }
    EXPECT_TRUE(connection.has_value()) << connection.error();
    if (!connection) return -1;
    return connection->query_integer("SELECT count(*) FROM edits").value_or(-1);
}

// A section's shared state over a new cache in a scratch folder, its slot open. `before_connect`
// runs once the cache file exists (to fill it, or to arm a VFS for the first connection).
class Section {
  public:
    explicit Section(bool wal = true,
                     const std::function<void(const fs::path&)>& before_connect = {})
        : folder(scratch_.path()), cache(folder / "c.sqlite") {
        make_cache(cache);
        if (before_connect) before_connect(cache);
        auto connection = connect(cache);
        EXPECT_TRUE(connection.has_value()) << connection.error();
        if (wal) {
            EXPECT_TRUE(write_ahead(*connection).has_value());
            // A section reads its cache before it writes (the replay), which opens the "-wal".
            EXPECT_TRUE(connection->query_integer("SELECT count(*) FROM edits").has_value());
        }
        auto [sender, receiver] = task::make_channel<section_thread::Request>(0);
        receiver_ = std::move(receiver);
        section_thread::Services services{std::make_shared<RecordCodec>(), {}, nullptr};
        thread = std::make_shared<section_thread::Thread>(cache.string(), std::move(*connection),
                                                   std::nullopt, std::move(services),
                                                   std::move(sender));
    }

    // The slot's open connection.
    Connection& connection() {
        Connection* open = thread->slot.cache.connection();
        EXPECT_NE(open, nullptr);
        return *open;
    }

    // Gives the slot a new connection, opened through the default VFS as it is now, with one
    // write committed so that its "-wal" holds frames.
    void reconnect() {
        thread->slot.cache.state = section_thread::Cache::Open{};
        auto connection = connect(cache);
        ASSERT_TRUE(connection.has_value()) << connection.error();
        ASSERT_TRUE(write_ahead(*connection).has_value());
        ASSERT_TRUE(connection->execute("PRAGMA user_version=16").has_value());
        thread->slot.cache.state = section_thread::Cache::Open{std::move(*connection)};
    }

    // `reconnect` through the test VFS, whose faults then hit this cache alone.
    void reconnect_through(FaultyVfs& vfs) {
        reconnect();
        vfs.only(cache);
    }

    // Closes the slot's connection (or drops what the slot holds).
    void close_thread() { thread.reset(); }

    std::int64_t rows() { return connection().query_integer("SELECT count(*) FROM edits").value_or(-1); }
    // The distinct batches the rows are in.
    std::vector<std::int64_t> batches_of_rows() {
        std::vector<std::int64_t> batches;
        auto statement = connection().prepare("SELECT DISTINCT batch FROM edits ORDER BY batch");
        EXPECT_TRUE(statement.has_value());
        while (statement && statement->step().value_or(false)) {
            batches.push_back(statement->integer(0).value_or(-1));
        }
        return batches;
    }

  private:
    base::testing::ScratchFolder scratch_;

  public:
    fs::path folder;
    fs::path cache;
    std::shared_ptr<section_thread::Thread> thread;
    std::optional<std::int64_t> open_batch;

  private:
    task::Receiver<section_thread::Request> receiver_;
};

}  // namespace notebook::testing
