#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>

#include "base/os/thread.hpp"
#include "quillmere/error.hpp"
#include "quillmere/platform/dialogs.hpp"

namespace quillmere::platform {

std::atomic<std::uint32_t> WINDOW{0};
std::atomic<float> SCALE{1.0f};
std::atomic<InWindow> IN_WINDOW{nullptr};
std::atomic<bool> BOXES{true};

namespace {

std::mutex QUIT_LOCK;
std::optional<Proxy> QUIT;

// A message box's thread: SDL's box waits until it is closed.
constexpr std::size_t BOX_STACK = 2 * 1024 * 1024;

// Hands `asked` to the window through `proxy` while the state exists; false when it does not or
// the loop has ended, with the question given back.
bool in_window(const Proxy& proxy, Asked& asked) {
    const InWindow show = IN_WINDOW.load();
    if (show == nullptr) return false;
    // The question comes back out of an event the ended loop returned.
    auto held = std::make_shared<Asked>(std::move(asked));
    auto returned = proxy.send(UserEvent{UserEvent::Reply{
        [held, show](State& state) mutable { return show(std::move(*held))(state); }}});
    if (!returned) return true;
    returned.reset();
    asked = std::move(*held);
    return false;
}

// Shows the window system's box on a thread of its own; the chosen index, if any, goes to
// `chosen` from there.
void boxed(Asked asked, bool warning) {
    if (!BOXES.load()) {
        std::fputs((asked.title + ": " + asked.message + "\n").c_str(), stderr);
        return;
    }
    auto started = base::os::spawn_reaped(BOX_STACK, [asked = std::move(asked), warning]() mutable {
        const auto index = message_box(asked.title, asked.message, asked.buttons, warning);
        if (index && asked.chosen) (*asked.chosen)(*index);
    });
    if (!started) {
        const std::string line =
            "A message box could not be shown: " + system_text(started.error()) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace

void set_quit(Proxy proxy) {
    std::lock_guard hold(QUIT_LOCK);
    if (!QUIT) QUIT = std::move(proxy);
}

std::optional<Proxy> quit() {
    std::lock_guard hold(QUIT_LOCK);
    return QUIT;
}

std::optional<std::size_t> message_box(const std::string& title, const std::string& message,
                                       const std::vector<std::string>& buttons, bool warning) {
    const std::string text = title + "\n\n" + message;
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Uint32 flags = i + 1 == buttons.size()
                                 ? static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT)
                                 : 0u;
        data.push_back(SDL_MessageBoxButtonData{flags, static_cast<int>(i), buttons[i].c_str()});
    }
    SDL_MessageBoxData box{};
    box.flags = (warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION) |
                SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = "Quillmere";
    box.message = text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0) return std::nullopt;
    return static_cast<std::size_t>(chosen);
}

void alert(std::string title, std::string message) {
    Asked warning{std::move(title), std::move(message), {"OK"}, std::nullopt};
    if (const auto proxy = quit(); proxy && in_window(*proxy, warning)) return;
    boxed(std::move(warning), true);
}

void choose(std::string title, std::string message, std::vector<std::string> buttons,
            const Proxy& proxy, Chosen chosen) {
    Asked question{std::move(title), std::move(message), std::move(buttons), std::move(chosen)};
    if (in_window(proxy, question)) return;
    boxed(std::move(question), false);
}

draw::render::Color accent_colour() {
    // Nor an accent colour: the one Windows starts with.
    return draw::render::srgb(0x00, 0x78, 0xD7);
}

}  // namespace quillmere::platform
