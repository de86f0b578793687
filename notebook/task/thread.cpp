/*
 * Starts named threads with the standard library and leaves setting and reading names to the base
 * layer. A new thread names itself before it runs its body.
 */
#include "notebook/task/thread.hpp"

#include <string>
#include <system_error>

#include "base/os/thread.hpp"

namespace notebook::task {

void name_this_thread(std::string_view name) {
    // A view need not end in NUL; the copy supplies the terminator.
    base::os::name_this_thread(std::string(name).c_str());
}

std::string this_thread_name() {
    return base::os::this_thread_name();
}

std::expected<std::thread, base::os::Error> spawn(std::string_view name,
                                                    std::move_only_function<void()> body) {
    try {
        return std::thread([label = std::string(name), body = std::move(body)]() mutable {
            name_this_thread(label);
            body();
        });
    } catch (const std::system_error& error) {
        // The standard library reports a refused thread by throwing; callers get it as a value
        // with the system's code.
        return std::unexpected(base::os::Error{base::os::Kind::Other, error.code().value(),
                                                 "The thread could not be started"});
    }
}

}  // namespace notebook::task
