#pragma once

// A notebook's structure lock: work that changes which pages or sections the notebook holds
// (undoing a deletion, renaming the notebook, carrying sections between notebooks) takes it
// without ever waiting, and a caller that finds it held says so and tries again later. One lock
// per open notebook, shared by every instance that replaces it; a job takes it on the UI thread
// and lets go of it on its own thread, so it is a flag, not a mutex.

#include <atomic>
#include <expected>
#include <memory>
#include <string_view>

#include "quillmere/error.hpp"
#include "quillmere/plain.hpp"

namespace quillmere::library {

// The refusal's own words (the I/O kind stays WouldBlock), as `plain` gives them.
using quillmere::STRUCTURE_BUSY;

class StructureLock {
  public:
    // The lock while it is held; moved into the work that holds it, released when dropped.
    class Held {
      public:
        Held() = default;
        explicit Held(std::shared_ptr<StructureLock> lock) : lock_(std::move(lock)) {}
        Held(Held&& other) noexcept = default;
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                release();
                lock_ = std::move(other.lock_);
            }
            return *this;
        }
        ~Held() { release(); }

        explicit operator bool() const { return lock_ != nullptr; }
        // Whether this holds `lock`.
        bool holds(const StructureLock& lock) const { return lock_.get() == &lock; }
        void release();

      private:
        std::shared_ptr<StructureLock> lock_;
    };

    // The lock taken when free; an I/O error of kind WouldBlock with `STRUCTURE_BUSY` when other
    // work holds it.
    [[nodiscard]] static std::expected<Held, Error> try_hold(const std::shared_ptr<StructureLock>& lock);
    bool held() const { return held_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> held_{false};
};

// Whether `error` is the structure lock's refusal.
bool structure_busy(const Error& error);

}  // namespace quillmere::library
