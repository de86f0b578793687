#pragma once

// What the version-edit tests hold the section's thread busy with, and the Undo they press
// meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "quillmere/app.hpp"

namespace quillmere::testing {

// The section's cache held from another thread until released: the section's thread can take no
// edit meanwhile.
class HeldCache {
  public:
    explicit HeldCache(std::shared_ptr<notebook::Replica> replica)
        : thread_([this, replica = std::move(replica)] {
              auto lent = replica->lock();
              held_ = true;
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }) {
        while (!held_) std::this_thread::yield();
    }
    HeldCache(const HeldCache&) = delete;
    HeldCache& operator=(const HeldCache&) = delete;
    ~HeldCache() { release(); }

    void release() {
        if (!thread_.joinable()) return;
        release_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;  // last: it starts once the flags exist
};

// A retitle of `page` the user made before, and Undo pressed as the Undo command presses it.
inline void press_undo(State& s, const Session& session, const onestore::revisions::ExGuid& page) {
    const auto entry = std::ranges::find(session.pages, page, &onestore::section::PageEntry::space);
    ASSERT_NE(entry, session.pages.end());
    s.timeline.record(undo::Step{undo::Step::Change{
        session.library->address(), undo::Retitle{entry->title, "Renamed before the edit", page},
        session.library->section_identity(session.current().path)}});
    s.timeline.waiting.push_back(undo::UNDO);
    ASSERT_TRUE(s.take_waiting().has_value());
}

}  // namespace quillmere::testing
