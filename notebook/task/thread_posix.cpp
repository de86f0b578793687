/*
 * Names threads and reads the names back through pthread calls, on systems other than Windows. A
 * started thread sets its own name first and then runs its body, so a refused name never stops the
 * work.
 */
#if !defined(_WIN32)

#include <pthread.h>

#include <array>
#include <string>
#include <system_error>

#include "notebook/task/thread.hpp"

namespace notebook::task {

namespace {

// Linux takes 16 bytes with the terminating NUL.
constexpr std::size_t NAME_LIMIT = 15;

}  // namespace

void name_this_thread(std::string_view name) {
    // Linux refuses a longer name outright instead of shortening it. The cut counts bytes:
    // "notebook-background" becomes "notebook-backgr".
    const std::string cut(name.substr(0, NAME_LIMIT));
    // A refused name only loses the label; the thread runs the same.
    (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

std::string this_thread_name() {
    // One byte beyond the limit holds the terminating NUL.
    std::array<char, NAME_LIMIT + 1> name{};
    if (::pthread_getname_np(::pthread_self(), name.data(), name.size()) != 0) return {};
    return std::string(name.data());
}

std::expected<std::thread, ::base::os::Error> spawn(std::string_view name,
                                                    std::move_only_function<void()> body) {
    try {
        // The thread owns its copy of the name, since the caller's view may end first.
        return std::thread([label = std::string(name), body = std::move(body)]() mutable {
            name_this_thread(label);
            body();
        });
    } catch (const std::system_error& error) {
        return std::unexpected(::base::os::Error{::base::os::Kind::Other, error.code().value(),
                                                 "The thread could not be started"});
    }
}

}  // namespace notebook::task

#endif
