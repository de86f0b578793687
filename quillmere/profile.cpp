#include "quillmere/profile.hpp"

#include <cstdio>

#include "base/os/system.hpp"

namespace quillmere {

namespace {

const std::chrono::steady_clock::time_point STARTED = std::chrono::steady_clock::now();

}  // namespace

std::chrono::steady_clock::time_point process_start() {
    return STARTED;
}

std::string profile_line(std::string_view name, std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to) {
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return "profile\t" + std::string(name) + "\t" + std::to_string(span < 0 ? 0 : span) + "\n";
}

void lap(std::string_view name, std::chrono::steady_clock::time_point from) {
    static const bool on = base::os::environment("QUILLMERE_PROFILE").has_value();
    if (!on) return;
    std::fputs(profile_line(name, from, std::chrono::steady_clock::now()).c_str(), stderr);
}

}  // namespace quillmere
