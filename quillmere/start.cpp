#include "quillmere/start.hpp"

#include <cstdio>

#include "base/os/folder.hpp"
#include "base/os/system.hpp"
#include "quillmere/launch.hpp"
#include "quillmere/platform/dialogs.hpp"

namespace quillmere {

std::optional<Log> open_log(const platform::Environment& environment) {
    if (!base::os::standard_error_unattended()) return std::nullopt;
    const auto folder = platform::state_folder(environment);
    if (!folder) return std::nullopt;
    if (!base::os::create_private_folders(*folder)) return std::nullopt;
    const std::filesystem::path path = *folder / "quillmere.log";
    // No earlier log is the usual reason this fails; the new one truncates anything left.
    (void)base::os::rename_replace(path, *folder / "quillmere.old.log");
    if (!base::os::redirect_standard_error(path)) return std::nullopt;
    return Log{path, "The log is at " + path.string() + "."};
}

std::string banner() {
    return "Quillmere " + std::string(BUILD) + " on " + platform::system_name();
}

std::expected<void, Error> main(std::span<const std::string> arguments) {
    const std::optional<Log> log = open_log(platform::system_environment());
    std::fputs((banner() + "\n").c_str(), stderr);
    auto launched = launch(arguments);
    if (!launched && log) {
        // The window is gone by now; nobody reads standard error, so the user is told here.
        platform::WINDOW = 0;
        (void)platform::message_box(launched.error().to_string(), log->note, {"OK"}, true);
    }
    return launched;
}

}  // namespace quillmere
