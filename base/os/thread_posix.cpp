/*
 * Starts threads with a chosen stack size and reports what the system knows of the calling one.
 * Both spawn functions go through a common start, which passes the body on the heap to the new
 * thread. The reaped form also wraps the body, so that the thread hands itself to the reaper as
 * its last step. A thread's name goes both to the system and to a thread-local copy.
 */
#if !defined(_WIN32)

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "base/os/fault.hpp"
#include "base/os/reaper.hpp"
#include "base/os/thread.hpp"

namespace base::os {

namespace {

using Body = std::move_only_function<void()>;

// The name this thread was given, kept where a fault handler can read it without a call.
thread_local char RECORD[16] = {};

void* run(void* raw) {
    std::unique_ptr<Body> body(static_cast<Body*>(raw));
    give_signal_stack();
    (*body)();
    return nullptr;
}

[[nodiscard]] Result<void> start(std::size_t stack_bytes, int state,
                                 std::move_only_function<void()> body) {
    pthread_attr_t attributes;
    if (const int code = ::pthread_attr_init(&attributes); code != 0) {
        return std::unexpected(Error::from_code(code));
    }
    // Set explicitly: glibc would give every thread its 8 MiB default.
    int code = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    // The pthread calls return their error rather than set errno. The first failure is kept and
    // skips the later setup steps, yet the attributes are still destroyed.
    if (code == 0) code = ::pthread_attr_setdetachstate(&attributes, state);
    auto owned = std::make_unique<Body>(std::move(body));
    pthread_t thread;
    if (code == 0) code = ::pthread_create(&thread, &attributes, run, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (code != 0) return std::unexpected(Error::from_code(code));
    // The thread may have run and deleted the body already; release only gives up the pointer and
    // does not touch what it points to.
    owned.release();  // the thread owns it now
    return {};
}

}  // namespace

Result<void> spawn_detached(std::size_t stack_bytes, std::move_only_function<void()> body) {
    return start(stack_bytes, PTHREAD_CREATE_DETACHED, std::move(body));
}

Result<void> spawn_reaped(std::size_t stack_bytes, std::move_only_function<void()> body) {
    // Counted before the start: a quick thread could otherwise hand itself in first and take the
    // unsigned count below zero.
    counted();
    auto started = start(stack_bytes, PTHREAD_CREATE_JOINABLE, [body = std::move(body)]() mutable {
        body();
        // What the body held goes before the thread is handed in.
        body = nullptr;
        // Taken here because the join runs on the reaper's thread, where pthread_self would name
        // the wrong one.
        const pthread_t self = ::pthread_self();
        hand_in([self] { ::pthread_join(self, nullptr); }, [self] { ::pthread_detach(self); });
    });
    if (!started) uncounted();
    return started;
}

void name_this_thread(const char* name) {
    char kept[16] = {};
    // Stops at 15 bytes to leave the ending zero, as the system refuses a longer name outright:
    // a-very-long-worker is kept as a-very-long-wor.
    for (std::size_t i = 0; i + 1 < sizeof kept && name[i] != '\0'; ++i) kept[i] = name[i];
    ::pthread_setname_np(::pthread_self(), kept);
    // All 16 bytes are copied, so the rest of a longer earlier name is cleared.
    for (std::size_t i = 0; i < sizeof kept; ++i) RECORD[i] = kept[i];
}

const char* thread_record() { return RECORD; }

std::string this_thread_name() {
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

std::size_t this_thread_stack_size() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    if (::pthread_attr_getstacksize(&attributes, &size) != 0) size = 0;
    ::pthread_attr_destroy(&attributes);
    return size;
}

std::uint64_t this_thread_waits() {
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return static_cast<std::uint64_t>(usage.ru_nvcsw);
}

std::optional<ThreadTimes> this_thread_times() {
    // Linux's scheduler statistics: nanoseconds on a processor, nanoseconds waiting on a run
    // queue, then the number of time slices.
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[128];
    ssize_t got = 0;
    while ((got = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (got <= 0) return std::nullopt;
    const char* at = text;
    const char* end = text + got;
    std::uint64_t running = 0, ready = 0;
    auto parsed = std::from_chars(at, end, running);
    // The end is tested before the next character is read, as text has no ending zero. From
    // "5000000 120000 42" come 5 ms running and 0.12 ms ready; the slice count is left unread.
    if (parsed.ec != std::errc{} || parsed.ptr == end || *parsed.ptr != ' ') return std::nullopt;
    parsed = std::from_chars(parsed.ptr + 1, end, ready);
    if (parsed.ec != std::errc{}) return std::nullopt;
    return ThreadTimes{std::chrono::nanoseconds(running), std::chrono::nanoseconds(ready)};
}

}  // namespace base::os

#endif
