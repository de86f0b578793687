#pragma once

// The launcher: the command line and the environment turned into what the window shows, the
// folders and the settings, and then the event loop run with the application's handler.

#include <atomic>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/section/section.hpp"
#include "quillmere/error.hpp"
#include "quillmere/input.hpp"
#include "quillmere/platform/folders.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/update/version.hpp"

namespace quillmere {

// A screenshot or replay run: default settings, no crash reports.
extern std::atomic<bool> AUTOMATED;

// What the command line asked for, before anything is opened.
struct LaunchRecord {
    Input input;
    settings::Launch launch;
    // Notebook places, "file://" paths and "quillmere:" links, in order.
    std::vector<std::string> paths;
    std::vector<std::string> substitute_fonts;
    std::optional<std::string> screenshot;
    // From "--renderer" or QUILLMERE_RENDERER.
    std::optional<settings::Backend> renderer;
    bool automated = false;
};

// Reads the arguments after the program name and the environment: options, positional arguments,
// the text file, the cache folder, the settings and the start request. The first failure is
// returned; nothing is opened or started.
[[nodiscard]] std::expected<LaunchRecord, Error> read_launch(
    std::span<const std::string> arguments, const platform::Environment& environment);

// The page titled `title` (field codes taken out, compared byte for byte) of the section file at
// `path`, its bytes kept in `arena`.
[[nodiscard]] std::expected<onestore::page::Page, Error> load_page(const std::string& path,
                                                                   const std::string& title,
                                                                   onestore::section::Arena& arena);

// The whole start after the log: `read_launch`, then the event loop with the application until
// it ends; the handler's error, if it kept one.
[[nodiscard]] std::expected<void, Error> launch(std::span<const std::string> arguments);

}  // namespace quillmere
