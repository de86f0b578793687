#include "base/os/system.hpp"
#include "quillmere/platform/folders.hpp"

namespace quillmere::platform {

namespace {

std::optional<std::filesystem::path> folder(const Environment& environment,
                                            const std::string& variable, const char* below_home) {
    if (const auto set = environment(variable); set && !set->empty()) {
        const std::filesystem::path base = *set;
        if (base.is_absolute()) return base / "quillmere";
    }
    if (const auto home = environment("HOME"); home && !home->empty()) {
        return std::filesystem::path(*home) / below_home / "quillmere";
    }
    return std::nullopt;
}

}  // namespace

Environment system_environment() {
    return [](const std::string& name) { return base::os::environment(name); };
}

std::optional<std::filesystem::path> data_folder(const Environment& environment) {
    return folder(environment, "XDG_DATA_HOME", ".local/share");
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

}  // namespace quillmere::platform
