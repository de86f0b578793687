/*
 * Builds an interruptible sleep from an eventfd and poll. Each wake adds one to the descriptor's
 * counter, which stays readable until sleep reads it back to zero, so a wake given early still
 * ends the next sleep, and several wakes end just one.
 */
#include "base/os/wake.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace base::os {

struct Wake::Impl {
    int fd = -1;
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
};

Result<Wake> Wake::make() {
    auto impl = std::make_unique<Impl>();
    impl->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->fd < 0) return std::unexpected(Error::from_code(errno));
    return Wake(std::move(impl));
}

Wake::Wake(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Wake::Wake(Wake&&) noexcept = default;
Wake& Wake::operator=(Wake&&) noexcept = default;
Wake::~Wake() = default;

void Wake::wake() const noexcept {
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and that one is already readable.
    [[maybe_unused]] const ssize_t wrote = ::write(impl_->fd, &one, sizeof one);
}

Wake::Woke Wake::sleep(int watched, std::optional<std::chrono::milliseconds> timeout) const {
    // poll takes -1 as no bound, so a negative timeout is raised to 0 and one beyond INT_MAX is
    // cut to it.
    int ms = -1;
    if (timeout) {
        const auto count = std::max<std::chrono::milliseconds::rep>(timeout->count(), 0);
        ms = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    }
    pollfd waiting[2] = {{impl_->fd, POLLIN, 0}, {watched, POLLIN, 0}};
    const int ready = ::poll(waiting, watched >= 0 ? 2 : 1, ms);
    if (ready < 0) return Woke::Woken;
    if (ready == 0) return Woke::TimedOut;
    if ((waiting[0].revents & POLLIN) == 0) return Woke::Readable;
    std::uint64_t taken = 0;
    // The descriptor is non-blocking, so if another sleeper emptied the counter first, this
    // returns at once.
    [[maybe_unused]] const ssize_t read = ::read(impl_->fd, &taken, sizeof taken);
    return Woke::Woken;
}

}  // namespace base::os
