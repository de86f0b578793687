#pragma once

// The threads of the test's own process, by the name each gives itself as it starts.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quillmere::testing {

// How many threads of this process are named `name` now (a joined thread has left the list).
inline int threads_named(std::string_view name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) ++count;
    }
    return count;
}

}  // namespace quillmere::testing
