#include "notebook/now.hpp"

#include <algorithm>

#include "base/os/clock.hpp"

namespace notebook {

std::atomic<std::uint64_t> NOW_LAST{0};

std::uint64_t now_at(std::int64_t nanoseconds_since_1970) {
    // Before 1970 the stamp stays at 1970; the count then only moves by one per call.
    const std::uint64_t since = nanoseconds_since_1970 > 0
                                    ? static_cast<std::uint64_t>(nanoseconds_since_1970) / 100
                                    : 0;
    const std::uint64_t t = UNIX_EPOCH + since;
    std::uint64_t last = NOW_LAST.load();
    for (;;) {
        const std::uint64_t candidate = std::max(last + 1, t);
        if (NOW_LAST.compare_exchange_weak(last, candidate)) return candidate;
    }
}

std::uint64_t now() {
    return now_at(base::os::system_time().count());
}

}  // namespace notebook
