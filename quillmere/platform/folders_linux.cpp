/*
 * Turns environment variables into the program's folder paths and asks the system for the names it
 * shows. The folder functions hand their variable and their place under HOME to one shared rule,
 * which only computes a path: nothing is created or looked up on disk.
 */
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "base/os/system.hpp"
#include "quillmere/platform/folders.hpp"

namespace quillmere::platform {

namespace {

// A relative value counts as unset: with "data" in the variable and "/home/u" in HOME,
// ".local/share" gives "/home/u/.local/share".
std::optional<std::filesystem::path> base_folder(const Environment& environment,
                                                 const std::string& variable,
                                                 const char* below_home) {
    if (const auto set = environment(variable); set && !set->empty()) {
        const std::filesystem::path base = *set;
        if (base.is_absolute()) return base;
    }
    if (const auto home = environment("HOME"); home && !home->empty()) {
        return std::filesystem::path(*home) / below_home;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> folder(const Environment& environment,
                                            const std::string& variable, const char* below_home) {
    auto base = base_folder(environment, variable, below_home);
    // Added only to a base that was found, so none stays none instead of becoming a relative
    // "quillmere".
    if (base) *base /= "quillmere";
    return base;
}

}  // namespace

Environment system_environment() {
    return [](const std::string& name) { return base::os::environment(name); };
}

std::optional<std::filesystem::path> data_folder(const Environment& environment) {
    return folder(environment, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> data_home(const Environment& environment) {
    return base_folder(environment, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> config_home(const Environment& environment) {
    return base_folder(environment, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> state_folder(const Environment& environment) {
    return folder(environment, "XDG_STATE_HOME", ".local/state");
}

std::optional<std::filesystem::path> config_folder(const Environment& environment) {
    return folder(environment, "XDG_CONFIG_HOME", ".config");
}

std::string system_name() {
    const std::string release = base::os::system_release();
    return release.empty() ? std::string("Linux") : "Linux " + release;
}

std::string user_name(const Environment& environment) {
    // The strings of `entry` point into this buffer, so each result is copied into a string before
    // it goes.
    std::vector<char> buffer(16'384);
    passwd entry{};
    passwd* found = nullptr;
    // A user id without an entry is no error: the call returns 0 and leaves `found` null.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        // The full name is the first of the comma-separated fields there.
        const std::string gecos = found->pw_gecos ? found->pw_gecos : "";
        // "Full Name,12,," gives "Full Name"; without a comma the whole entry is taken, and ",12"
        // gives nothing, so the login name is next.
        const std::string full = gecos.substr(0, gecos.find(','));
        if (!full.empty()) return full;
        if (found->pw_name && *found->pw_name) return found->pw_name;
    }
    return environment("USER").value_or("");
}

}  // namespace quillmere::platform
