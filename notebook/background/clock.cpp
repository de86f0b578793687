/*
 * Reads the standard steady clock and waits by receiving on the wake channel, throwing the
 * received result away; one shared instance, made on the first call, is handed to each caller.
 */
#include "notebook/background/clock.hpp"

namespace notebook::background {

namespace {

class Steady final : public Clock {
  public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void wait(task::Receiver<task::Unit>& wake, std::optional<Duration> timeout) override {
        if (timeout) {
            static_cast<void>(wake.receive_for(*timeout));
        } else {
            static_cast<void>(wake.receive());
        }
    }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<Steady>();
    return clock;
}

}  // namespace notebook::background
