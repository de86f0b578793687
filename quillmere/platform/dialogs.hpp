#pragma once

// Questions and warnings, and the few process-wide values of the platform layer. Before the
// application state exists (and after it is gone) they are the window system's own message
// boxes (SDL's), each on a thread of its own; while it exists they are dialogs of the toolkit in
// the window, answering the same replies.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "draw/render/colour.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/platform/loop.hpp"

namespace quillmere::platform {

// The main window (its loop id; 0: none) and its scale factor.
extern std::atomic<std::uint32_t> WINDOW;
extern std::atomic<float> SCALE;
// Whether the application state exists, so that dialogs are shown in the window.
extern std::atomic<bool> IN_WINDOW;
// Desktop composition; the window system here composes nothing for the program.
inline constexpr bool COMPOSED = false;

// The proxy the platform layer posts through; set once, by the launcher.
void set_quit(Proxy proxy);
std::optional<Proxy> quit();

// A warning: the title, an empty line and the message, with one OK button. Returns at once.
void alert(std::string title, std::string message);
// A question with `buttons` in display order, the last one the default; the reply gets the
// chosen button's index, and closing or Escape answers nothing.
void choose(std::string title, std::string message, std::vector<std::string> buttons,
            Reply<std::size_t> reply);

// The window system's message box ("Quillmere" as its caption), waiting until it is closed: the
// chosen button's index, or none when it was closed or could not be shown.
std::optional<std::size_t> message_box(const std::string& title, const std::string& message,
                                       const std::vector<std::string>& buttons, bool warning);

// Whether the system's appearance is dark, and its accent colour (linear light).
bool appearance();
draw::render::Color accent_colour();

}  // namespace quillmere::platform
