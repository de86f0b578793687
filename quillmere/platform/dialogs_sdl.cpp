#include <SDL2/SDL.h>

#include <mutex>

#include "quillmere/platform/dialogs.hpp"
#include "quillmere/state.hpp"

namespace quillmere::platform {

std::atomic<std::uint32_t> WINDOW{0};
std::atomic<float> SCALE{1.0f};
std::atomic<bool> IN_WINDOW{false};

namespace {

std::mutex QUIT_LOCK;
std::optional<Proxy> QUIT;

// Hands `question` to the state through `proxy`; false when the loop has ended.
bool in_window(const Proxy& proxy, Question question) {
    auto returned = proxy.send(UserEvent{UserEvent::Reply{
        [question = std::move(question)](State& state) mutable -> std::expected<void, Error> {
            state.ask(std::move(question));
            return {};
        }}});
    return !returned.has_value();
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
    if (IN_WINDOW) {
        if (const auto proxy = quit()) {
            Question warning{title, message, {"OK"}, std::nullopt, {}, {}, false};
            if (in_window(*proxy, std::move(warning))) return;
        }
    }
    (void)start_thread([title = std::move(title), message = std::move(message)] {
        (void)message_box(title, message, {"OK"}, true);
    });
}

void choose(std::string title, std::string message, std::vector<std::string> buttons,
            Reply<std::size_t> reply) {
    if (IN_WINDOW) {
        if (const Proxy* proxy = reply.proxy()) {
            const Proxy through = *proxy;
            Question question{std::move(title),
                              std::move(message),
                              std::move(buttons),
                              std::move(reply),
                              {},
                              {},
                              false};
            (void)in_window(through, std::move(question));
            return;
        }
    }
    Reply<std::size_t>::after(
        std::move(reply),
        [title = std::move(title), message = std::move(message), buttons = std::move(buttons)] {
            return message_box(title, message, buttons, false);
        });
}

bool appearance() {
    // X11 tells applications no light or dark preference.
    return false;
}

draw::render::Color accent_colour() {
    // Nor an accent colour: the one Windows starts with.
    return draw::render::srgb(0x00, 0x78, 0xD7);
}

}  // namespace quillmere::platform
