#pragma once

// Where the program keeps its files, and what it says about the system it runs on. The Linux
// forms of the Windows folders follow the XDG base directories: the cache folder (it holds edits
// not yet published, so it is data, not a cache the system may clear) for LOCALAPPDATA, the state
// folder for the log, the configuration folder for APPDATA. A variable that is unset, empty or
// not an absolute path is ignored, as that specification asks; without it the folder lies under
// HOME.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::platform {

// Looks up an environment variable; none when unset.
using Environment = std::function<std::optional<std::string>(const std::string&)>;

// The process's own environment.
Environment system_environment();

// "quillmere" in $XDG_DATA_HOME, else in $HOME/.local/share.
std::optional<std::filesystem::path> data_folder(const Environment& environment);
// The user's own data and configuration folders themselves: $XDG_DATA_HOME, else
// $HOME/.local/share; $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> data_home(const Environment& environment);
std::optional<std::filesystem::path> config_home(const Environment& environment);
// "quillmere" in $XDG_STATE_HOME, else in $HOME/.local/state.
std::optional<std::filesystem::path> state_folder(const Environment& environment);
// "quillmere" in $XDG_CONFIG_HOME, else in $HOME/.config.
std::optional<std::filesystem::path> config_folder(const Environment& environment);

// The operating system's name and architecture, for crash headings.
inline constexpr std::string_view PLATFORM = "linux-x86_64";

// The system as the banner names it: "Linux" and the kernel's release.
std::string system_name();

// The account's display name: the first field of its full-name entry, else its login name, else
// $USER; empty when none is known.
std::string user_name(const Environment& environment);

}  // namespace quillmere::platform
