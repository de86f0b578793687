#pragma once

// The crash report an earlier run left: offered once at start (`State::offer_crash_report`),
// shown before sending if the user asks, uploaded as plain text, and removed once sent or
// declined. A failed upload keeps the file for the next start.

#include <optional>
#include <string>
#include <string_view>

#include "quillmere/platform/folders.hpp"

namespace quillmere::crash {

// The maker's crash-report endpoint.
inline constexpr std::string_view ENDPOINT = "https://crash.quillmere.app/crash";

// The report file's text when the path is set and the file reads as UTF-8; none otherwise.
std::optional<std::string> pending();

// Removes the report file, ignoring failures.
void remove();

// Where the upload goes: "QUILLMERE_CRASH_SITE" followed by "/crash" when it is an https address,
// or an http one on this computer (for tests); else the built-in endpoint, with a warning line on
// standard error when the variable holds something else.
std::string endpoint(const platform::Environment& environment);

// Starts the upload on a thread of its own and returns at once: on success the file goes; on
// failure one line "Cannot send the crash report: {}" on standard error and the file stays.
void send(std::string report);

}  // namespace quillmere::crash
