#pragma once

// Handing targets to the desktop: a web address or file to its default handler, a file shown in
// its folder. Targets often come from notebooks, which anyone may have written, so only web and
// mail addresses and the program's own files and folders open unasked; anything else, and every
// program, asks "Open {target}?" first. Nothing here waits: the handler runs on its own and a
// failure is a line on standard error.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::platform {

enum class Verdict : std::uint8_t { Open, Ask, Refuse };

// What `target` gets: opened, asked about, or refused (a text the handler would take for an
// option, or one with control characters). `own` are the program's folders (notebooks, exports;
// the program's own folder always counts).
Verdict judge(std::string_view target, std::span<const std::filesystem::path> own);

// Asks the question and calls `open` on yes; the window's question when none is given.
using Ask = std::function<void(std::string question, std::function<void()> open)>;

// Opens a web address or a path with its default handler ("xdg-open"), asking first when `judge`
// says so; "Cannot open {target}" on standard error when it cannot.
void reveal(std::string_view target, std::span<const std::filesystem::path> own = {},
            const Ask& ask = {});
void open_file(const std::filesystem::path& path, std::span<const std::filesystem::path> own = {},
               const Ask& ask = {});
// Shows the file selected in the file manager (its D-Bus "ShowItems"), else opens its folder.
void show_file(const std::filesystem::path& path);

// "file://" and the path percent-encoded, "/" kept.
std::string file_uri(const std::filesystem::path& path);

}  // namespace quillmere::platform
