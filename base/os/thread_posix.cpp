#if !defined(_WIN32)

#include <pthread.h>
#include <sys/resource.h>

#include <memory>

#include "base/os/thread.hpp"

namespace base::os {

namespace {

using Body = std::move_only_function<void()>;

void* run(void* raw) {
    std::unique_ptr<Body> body(static_cast<Body*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

Result<void> spawn_detached(std::size_t stack_bytes, std::move_only_function<void()> body) {
    pthread_attr_t attributes;
    if (const int code = ::pthread_attr_init(&attributes); code != 0) {
        return std::unexpected(Error::from_code(code));
    }
    // Set explicitly: glibc would give every thread its 8 MiB default.
    int code = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    if (code == 0) code = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<Body>(std::move(body));
    pthread_t thread;
    if (code == 0) code = ::pthread_create(&thread, &attributes, run, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (code != 0) return std::unexpected(Error::from_code(code));
    owned.release();  // the thread owns it now
    return {};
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

}  // namespace base::os

#endif
