#pragma once

// Questions and warnings, and the few process-wide values of the platform layer. Before the
// application state exists (and after it is gone) they are the window system's own message
// boxes (SDL's), each on a thread of its own; while it exists the platform posts the
// continuation the application made of each, which shows it as a dialog of the toolkit in the
// window. The platform knows no state: it only carries the question there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw/render/colour.hpp"
#include "quillmere/events.hpp"
#include "quillmere/platform/loop.hpp"

namespace quillmere::platform {

// The main window (its loop id; 0: none) and its scale factor.
extern std::atomic<std::uint32_t> WINDOW;
extern std::atomic<float> SCALE;
// What a question does with the chosen button's index, from whichever thread answers it;
// dropped uncalled when the question is closed unanswered.
using Chosen = std::move_only_function<void(std::size_t)>;

// A question or a warning (no `chosen`) as the platform hands it to the window.
struct Asked {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::optional<Chosen> chosen;
};

// The continuation that shows a question in the window, made by the application.
using InWindow = Continuation (*)(Asked asked);
// Set while the application state exists, so that dialogs are shown in the window; none before
// and after.
extern std::atomic<InWindow> IN_WINDOW;
// Desktop composition; the window system here composes nothing for the program.
inline constexpr bool COMPOSED = false;

// Whether a question or warning outside the window opens the window system's box, or is only
// written to standard error (unanswered): for programs nobody sits at, such as the window tests,
// whose exit would otherwise wait for a box nobody closes.
extern std::atomic<bool> BOXES;

// The proxy the platform layer posts through; set once, by the launcher.
void set_quit(Proxy proxy);
std::optional<Proxy> quit();

// A warning: the title, an empty line and the message, with one OK button. Returns at once.
void alert(std::string title, std::string message);
// A question with `buttons` in display order, the last one the default, shown in the window
// through `proxy` while it can be; `chosen` gets the chosen button's index, and closing or
// Escape answers nothing.
void choose(std::string title, std::string message, std::vector<std::string> buttons,
            const Proxy& proxy, Chosen chosen);

// The window system's message box ("Quillmere" as its caption), waiting until it is closed: the
// chosen button's index, or none when it was closed or could not be shown.
std::optional<std::size_t> message_box(const std::string& title, const std::string& message,
                                       const std::vector<std::string>& buttons, bool warning);

// The system's accent colour (linear light); whether it is dark is `chrome.hpp`'s `appearance`.
draw::render::Color accent_colour();

}  // namespace quillmere::platform
