// The event loop and window over SDL2 (X11). A posted user event goes into the mailbox under its
// lock and, when no wake-up is outstanding, one event of a type registered for the purpose is
// pushed into SDL's queue and the loop's wake is given. The loop sleeps on the X connection and
// that wake, not in SDL's wait: another thread's X calls (the presenter's) can read the UI's
// events into Xlib's queue, where a sleep on the connection alone never sees them, and SDL sends
// one wake-up a sleep, which such a thread can read away as well.

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
// Xlib's macros would rename enumerators of ours the headers below declare.
#undef None
#undef Status
#undef Bool
#undef Success

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "base/invariant/invariant.hpp"
#include "base/os/system.hpp"
#include "base/os/wake.hpp"
#include "base/unicode/unicode.hpp"
#include "draw/render/image_decoder.hpp"
#include "quillmere/platform/icon.hpp"
#include "quillmere/platform/loop.hpp"

namespace quillmere::platform {

struct Mailbox {
    explicit Mailbox(base::os::Wake wake) : waker(std::move(wake)) {}
    std::mutex lock;
    std::deque<UserEvent> queue;
    // Set while a wake-up event is in SDL's queue or the loop is draining this one.
    bool wake_pending = false;
    bool closed = false;
    std::uint32_t wake_type = 0;
    base::os::Wake waker;
};

namespace {

// One loop at a time: SDL's event queue is process-wide.
std::atomic<bool> LOOP_ALIVE{false};

SDL_Window* sdl(void* window) {
    return static_cast<SDL_Window*>(window);
}

std::uint32_t modifier_bits(SDL_Keymod mod) {
    std::uint32_t bits = 0;
    if (mod & KMOD_SHIFT) bits |= ui::SHIFT;
    if (mod & KMOD_CTRL) bits |= ui::CONTROL;
    if (mod & KMOD_ALT) bits |= ui::ALT;
    if (mod & KMOD_GUI) bits |= ui::SUPER;
    if (mod & KMOD_MODE) bits |= ui::ALTGR;
    return bits;
}

// The modifiers of a key press: a press that typed text with right Alt held (AltGr on layouts
// that report it so, with left Ctrl on Windows) holds AltGr, not Ctrl or Alt.
std::uint32_t typing_bits(SDL_Keymod mod, bool typed) {
    std::uint32_t bits = modifier_bits(mod);
    if (!typed || (mod & KMOD_RALT) == 0 || (mod & KMOD_LALT) != 0 || (mod & KMOD_RCTRL) != 0)
        return bits;
    return (bits & ~(ui::ALT | ui::CONTROL)) | ui::ALTGR;
}

// Window coordinates to device pixels (the same on X11).
double pixel_ratio(std::uint32_t id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) return 1;
    int points = 0, pixels = 0, ignored = 0;
    SDL_GetWindowSize(window, &points, &ignored);
    SDL_GetWindowSizeInPixels(window, &pixels, &ignored);
    return points > 0 && pixels > 0 ? static_cast<double>(pixels) / points : 1;
}

// The byte offset of character `n` of UTF-8 text, or its end.
std::size_t byte_of_character(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    while (n > 0 && at < text.size()) {
        (void)base::unicode::decode_utf8(text, at);
        --n;
    }
    return at;
}

// The input method's preedit with its cursor, SDL's characters turned into bytes of the text.
ui::Event::Text composing(std::string text, int start_character, int length) {
    const std::size_t start =
        byte_of_character(text, static_cast<std::size_t>(std::max(start_character, 0)));
    const std::size_t end =
        start + byte_of_character(std::string_view(text).substr(start),
                                  static_cast<std::size_t>(std::max(length, 0)));
    return ui::Event::Text{ui::Event::Text::Composing{std::move(text), std::pair{start, end}}};
}

// The embedded icon on the window; an icon that does not load is left out.
void set_icon(SDL_Window* window) {
    const std::span<const std::uint8_t> png = icon_png();
    auto decoder = draw::render::decoder(png);
    if (!decoder) return;
    const int width = static_cast<int>((*decoder)->width());
    const int height = static_cast<int>((*decoder)->height());
    auto pixels = (*decoder)->decode();
    if (!pixels) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels->data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

std::optional<UserEvent> Proxy::send(UserEvent event) const {
    std::uint32_t wake = 0;
    {
        std::lock_guard hold(mailbox_->lock);
        if (mailbox_->closed) return event;
        mailbox_->queue.push_back(std::move(event));
        if (mailbox_->wake_pending) return std::nullopt;
        mailbox_->wake_pending = true;
        wake = mailbox_->wake_type;
    }
    SDL_Event wake_up{};
    wake_up.type = wake;
    if (SDL_PushEvent(&wake_up) != 1) {
        // SDL's queue is full: the loop still drains the mailbox on its next round, and the next
        // post tries to wake it again.
        std::lock_guard hold(mailbox_->lock);
        mailbox_->wake_pending = false;
    }
    mailbox_->waker.wake();
    return std::nullopt;
}

void Proxy::wake() const {
    mailbox_->waker.wake();
}

ui::Key key_of(std::int32_t keycode, std::string_view typed) {
    switch (keycode) {
        case SDLK_ESCAPE:
            return ui::NamedKey::Escape;
        case SDLK_TAB:
            return ui::NamedKey::Tab;
        case SDLK_SPACE:
            return ui::NamedKey::Space;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return ui::NamedKey::Enter;
        case SDLK_BACKSPACE:
            return ui::NamedKey::Backspace;
        case SDLK_DELETE:
            return ui::NamedKey::Delete;
        case SDLK_LEFT:
            return ui::NamedKey::ArrowLeft;
        case SDLK_RIGHT:
            return ui::NamedKey::ArrowRight;
        case SDLK_UP:
            return ui::NamedKey::ArrowUp;
        case SDLK_DOWN:
            return ui::NamedKey::ArrowDown;
        case SDLK_HOME:
            return ui::NamedKey::Home;
        case SDLK_END:
            return ui::NamedKey::End;
        case SDLK_PAGEUP:
            return ui::NamedKey::PageUp;
        case SDLK_PAGEDOWN:
            return ui::NamedKey::PageDown;
        case SDLK_F5:
            return ui::NamedKey::F5;
        case SDLK_F6:
            return ui::NamedKey::F6;
        case SDLK_F7:
            return ui::NamedKey::F7;
        case SDLK_F11:
            return ui::NamedKey::F11;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
            return ui::NamedKey::Modifier;
        default:
            break;
    }
    // Printable keys are their character's code point; the others carry the scancode mask.
    if ((keycode & SDLK_SCANCODE_MASK) != 0 || keycode < 0x20 || keycode == 0x7F ||
        keycode > 0x10FFFF) {
        return ui::NamedKey::Other;
    }
    if (!typed.empty()) return ui::Key::character(std::string(typed));
    std::string own;
    base::unicode::append_utf8(own, static_cast<char32_t>(keycode));
    return ui::Key::character(std::move(own));
}

// The character a key's position types on the US layout, for shortcuts on other layouts.
char32_t latin_of(std::int32_t code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return U'a' + static_cast<char32_t>(code - SDL_SCANCODE_A);
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return U'1' + static_cast<char32_t>(code - SDL_SCANCODE_1);
    }
    switch (code) {
        case SDL_SCANCODE_0:
            return U'0';
        case SDL_SCANCODE_MINUS:
            return U'-';
        case SDL_SCANCODE_EQUALS:
            return U'=';
        case SDL_SCANCODE_LEFTBRACKET:
            return U'[';
        case SDL_SCANCODE_RIGHTBRACKET:
            return U']';
        case SDL_SCANCODE_BACKSLASH:
            return U'\\';
        case SDL_SCANCODE_SEMICOLON:
            return U';';
        case SDL_SCANCODE_APOSTROPHE:
            return U'\'';
        case SDL_SCANCODE_GRAVE:
            return U'`';
        case SDL_SCANCODE_COMMA:
            return U',';
        case SDL_SCANCODE_PERIOD:
            return U'.';
        case SDL_SCANCODE_SLASH:
            return U'/';
        default:
            return 0;
    }
}

std::expected<std::unique_ptr<EventLoop>, Error> EventLoop::create() {
    quillmere_invariant(!LOOP_ALIVE.exchange(true), "one event loop runs at a time");
    // The last window closing is a close request like any other, not an end of the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A notes window is no film: the screen saver and the screen's sleep stay the user's.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Preedits longer than 32 bytes arrive whole rather than cut.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        LOOP_ALIVE = false;
        return std::unexpected(Error::window(std::string("No event loop: ") + SDL_GetError()));
    }
    auto waker = base::os::Wake::make();
    if (!waker) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        LOOP_ALIVE = false;
        return std::unexpected(Error::window("No event loop: the system gave no wake-up event"));
    }
    auto mailbox = std::make_shared<Mailbox>(std::move(*waker));
    mailbox->wake_type = SDL_RegisterEvents(1);
    if (mailbox->wake_type == static_cast<std::uint32_t>(-1)) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        LOOP_ALIVE = false;
        return std::unexpected(Error::window("No event type is left for user events"));
    }
    return std::unique_ptr<EventLoop>(new EventLoop(std::move(mailbox)));
}

EventLoop::~EventLoop() {
    {
        std::lock_guard hold(mailbox_->lock);
        mailbox_->closed = true;
    }
#if defined(__SANITIZE_ADDRESS__)
    // Closing the display unloads the GL driver, whose held memory the leak checker would then
    // report with no name to it.
    if (video_) base::os::keep_loaded_libraries();
#endif
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    // Nothing else of SDL in use: let it go whole, with the session bus connection its input
    // methods opened (only SDL_Quit closes that).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    LOOP_ALIVE = false;
}

std::expected<Window, Error> EventLoop::create_window(const WindowAttributes& attributes) {
    if (!video_) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return std::unexpected(
                Error::window(std::string("No window system: ") + SDL_GetError()));
        }
        // Without a display SDL falls back to drawing off screen, where nobody could ever see or
        // close the window: that is no window system, unless it was asked for by name.
        const std::string_view driver =
            SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if ((driver == "offscreen" || driver == "dummy") &&
            !base::os::environment("SDL_VIDEODRIVER").has_value()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return std::unexpected(
                Error::window("No window system: there is no display to open the window on."));
        }
        video_ = true;
    }
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    // The window keeps the OpenGL format it is made with: opaque RGBA8, double-buffered, no depth
    // or stencil, as the OpenGL presenter draws. A display without OpenGL still gets its window;
    // the presenter then fails on it and says why.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const auto make = [&](Uint32 with) {
        return SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                SDL_WINDOWPOS_UNDEFINED, static_cast<int>(attributes.size[0]),
                                static_cast<int>(attributes.size[1]), with);
    };
    SDL_Window* window = make(flags | SDL_WINDOW_OPENGL);
    if (window == nullptr) window = make(flags);
    if (window == nullptr) {
        return std::unexpected(Error::window(std::string("No window: ") + SDL_GetError()));
    }
    SDL_SetWindowMinimumSize(window, static_cast<int>(attributes.minimum[0]),
                             static_cast<int>(attributes.minimum[1]));
    set_icon(window);
    if (connection_ < 0) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
            connection_ = ConnectionNumber(info.info.x11.display);
    }
    return Window(this, window, SDL_GetWindowID(window));
}

std::expected<void, Error> EventLoop::run(Handler& handler) {
    exit_ = false;
    {
        // Run again, the loop takes posts again: closed for good, a job's reply or a section's
        // news sent during the second run would be given back and never heard.
        std::lock_guard hold(mailbox_->lock);
        mailbox_->closed = false;
    }
    handler.resumed(*this);
    while (!exit_) {
        SDL_Event event;
        while (!exit_ && SDL_PollEvent(&event) == 1) dispatch(&event, handler);
        if (!exit_) deliver_posted(handler);
        if (!exit_) deliver_redraws(handler);
        if (exit_) break;
        handler.about_to_wait(*this);
        if (exit_) break;
        if (!redraws_.empty()) continue;
        {
            std::lock_guard hold(mailbox_->lock);
            if (!mailbox_->queue.empty()) continue;
        }
        if (auto slept = sleep(handler); !slept) return slept;
    }
    handler.exiting(*this);
    std::deque<UserEvent> dropped;
    {
        std::lock_guard hold(mailbox_->lock);
        mailbox_->closed = true;
        dropped.swap(mailbox_->queue);
    }
    // Their continuations and captures go here, unrun.
    return {};
}

std::expected<void, Error> EventLoop::sleep(Handler& handler) {
    SDL_Event event;
    // No X connection yet (no window, or another window system): SDL's own wait.
    if (connection_ < 0 && deadline_) {
        // SDL counts whole milliseconds and may wake a little early: sleep again until the
        // deadline has really passed, or an event came.
        for (;;) {
            const auto left = *deadline_ - Clock::now();
            if (left <= Clock::duration::zero()) return {};
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            const int timeout = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
            if (SDL_WaitEventTimeout(&event, timeout) == 1) {
                dispatch(&event, handler);
                return {};
            }
        }
    }
    if (connection_ < 0) {
        if (SDL_WaitEvent(&event) != 1) {
            return std::unexpected(
                Error::window(std::string("The event loop failed: ") + SDL_GetError()));
        }
        dispatch(&event, handler);
        return {};
    }
    for (;;) {
        // What SDL and Xlib hold first: whatever read it off the connection, it is here now.
        SDL_PumpEvents();
        const int got = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (got < 0) {
            return std::unexpected(
                Error::window(std::string("The event loop failed: ") + SDL_GetError()));
        }
        if (got == 1) {
            dispatch(&event, handler);
            return {};
        }
        {
            std::lock_guard hold(mailbox_->lock);
            if (!mailbox_->queue.empty()) return {};
        }
        std::optional<std::chrono::milliseconds> timeout;
        if (deadline_) {
            const auto left = *deadline_ - Clock::now();
            if (left <= Clock::duration::zero()) return {};
            timeout = std::chrono::ceil<std::chrono::milliseconds>(left);
        }
        // A post, or a thread that took events off the connection after the pump above, gives
        // the wake: nothing waiting is slept past.
        (void)mailbox_->waker.sleep(connection_, timeout);
    }
}

void EventLoop::deliver_posted(Handler& handler) {
    while (!exit_) {
        std::optional<UserEvent> next;
        {
            std::lock_guard hold(mailbox_->lock);
            if (mailbox_->queue.empty()) {
                mailbox_->wake_pending = false;
                return;
            }
            next = std::move(mailbox_->queue.front());
            mailbox_->queue.pop_front();
        }
        handler.user_event(*this, std::move(*next));
    }
}

void EventLoop::deliver_redraws(Handler& handler) {
    std::set<std::uint32_t> due;
    due.swap(redraws_);
    std::set<std::uint32_t> exposed;
    exposed.swap(exposed_);
    for (const std::uint32_t id : due) {
        if (exit_) return;
        handler.window_event(*this, id,
                             WindowEvent{WindowEvent::RedrawRequested{exposed.contains(id)}});
    }
}

void EventLoop::dispatch(const void* raw, Handler& handler) {
    const SDL_Event& event = *static_cast<const SDL_Event*>(raw);
    const auto send = [&](std::uint32_t id, auto kind) {
        handler.window_event(*this, id, WindowEvent{std::move(kind)});
    };
    if (event.type == mailbox_->wake_type) return;  // the mailbox is drained after every round
    switch (event.type) {
        case SDL_QUIT:
            send(0, WindowEvent::CloseRequested{});
            return;
        case SDL_WINDOWEVENT: {
            const std::uint32_t id = event.window.windowID;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    send(id, WindowEvent::CloseRequested{});
                    return;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int width = 0, height = 0;
                    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
                        SDL_GetWindowSizeInPixels(window, &width, &height);
                    }
                    send(id, WindowEvent::Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                                                  static_cast<std::uint32_t>(std::max(height, 0))});
                    return;
                }
                case SDL_WINDOWEVENT_EXPOSED:
                    redraws_.insert(id);
                    exposed_.insert(id);
                    return;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST: {
                    const bool focused = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    send(id, WindowEvent::Focused{focused});
                    if (focused) {
                        const std::uint32_t bits = modifier_bits(SDL_GetModState());
                        if (bits != modifiers_) {
                            modifiers_ = bits;
                            send(id, WindowEvent::ModifiersChanged{bits});
                        }
                    }
                    return;
                }
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    send(id, WindowEvent::Occluded{true});
                    return;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    send(id, WindowEvent::Occluded{false});
                    return;
                case SDL_WINDOWEVENT_LEAVE:
                    send(id, WindowEvent::CursorLeft{});
                    return;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    send(id, WindowEvent::ScaleFactorChanged{pixel_ratio(id)});
                    return;
                default:
                    return;
            }
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const std::uint32_t id = event.key.windowID;
            std::string typed;
            if (event.type == SDL_KEYDOWN) {
                // The text a press typed follows it in the queue: it belongs to the key.
                SDL_Event next;
                if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                    next.type == SDL_TEXTINPUT) {
                    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
                    typed = next.text.text;
                }
            }
            // A key that typed text with right Alt held is AltGr's: neither Ctrl nor Alt for the
            // bindings, so the text is typed.
            const std::uint32_t held = typing_bits(SDL_GetModState(), !typed.empty());
            if (held != modifiers_) {
                modifiers_ = held;
                send(id, WindowEvent::ModifiersChanged{held});
            }
            send(id, WindowEvent::Keyboard{key_of(event.key.keysym.sym, typed),
                                           event.type == SDL_KEYDOWN, event.key.repeat != 0,
                                           latin_of(event.key.keysym.scancode)});
            // After a modifier key moved, the new state.
            const std::uint32_t now = modifier_bits(SDL_GetModState());
            if (now != modifiers_) {
                modifiers_ = now;
                send(id, WindowEvent::ModifiersChanged{now});
            }
            return;
        }
        case SDL_TEXTINPUT:
            send(event.text.windowID,
                 WindowEvent::Ime{ui::Event::Text{ui::Event::Text::Committed{event.text.text}}});
            return;
        case SDL_TEXTEDITING:
            send(event.edit.windowID,
                 WindowEvent::Ime{composing(event.edit.text, event.edit.start, event.edit.length)});
            return;
        case SDL_TEXTEDITING_EXT: {
            // SDL owns the text until the event is done with: copied, then freed.
            ui::Event::Text text =
                composing(event.editExt.text != nullptr ? event.editExt.text : "",
                          event.editExt.start, event.editExt.length);
            SDL_free(event.editExt.text);
            send(event.editExt.windowID, WindowEvent::Ime{std::move(text)});
            return;
        }
        case SDL_MOUSEMOTION: {
            const double ratio = pixel_ratio(event.motion.windowID);
            send(event.motion.windowID,
                 WindowEvent::CursorMoved{event.motion.x * ratio, event.motion.y * ratio});
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            std::uint16_t button = 0;
            switch (event.button.button) {
                case SDL_BUTTON_LEFT:
                    button = 0;
                    break;
                case SDL_BUTTON_RIGHT:
                    button = 1;
                    break;
                case SDL_BUTTON_MIDDLE:
                    button = 2;
                    break;
                default:
                    button = static_cast<std::uint16_t>(event.button.button - 1);
                    break;
            }
            send(event.button.windowID,
                 WindowEvent::MouseInput{button, event.type == SDL_MOUSEBUTTONDOWN});
            return;
        }
        case SDL_MOUSEWHEEL: {
            const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            send(event.wheel.windowID, WindowEvent::Wheel{true, event.wheel.preciseX * flip,
                                                          event.wheel.preciseY * flip});
            return;
        }
        default:
            return;
    }
}

Window::Window(Window&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)),
      window_(std::exchange(other.window_, nullptr)),
      id_(std::exchange(other.id_, 0)) {}

Window& Window::operator=(Window&& other) noexcept {
    if (this != &other) {
        if (window_ != nullptr) SDL_DestroyWindow(sdl(window_));
        loop_ = std::exchange(other.loop_, nullptr);
        window_ = std::exchange(other.window_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Proxy Window::proxy() const {
    return loop_->proxy();
}

Window::~Window() {
    if (window_ != nullptr) SDL_DestroyWindow(sdl(window_));
}

std::uint64_t Window::native() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(window_), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

std::string Window::title() const {
    return SDL_GetWindowTitle(sdl(window_));
}

void Window::set_title(std::string_view title) {
    SDL_SetWindowTitle(sdl(window_), std::string(title).c_str());
}

bool Window::visible() const {
    return (SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_SHOWN) != 0;
}

void Window::show() {
    SDL_ShowWindow(sdl(window_));
}

void Window::raise() {
    if (SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(sdl(window_));
    SDL_RaiseWindow(sdl(window_));
}

void Window::drag() {
    // SDL has no move loop of its own: ask the window manager for one (_NET_WM_MOVERESIZE).
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(window_), &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    ::Window ignored_root, ignored_child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, root, &ignored_root, &ignored_child, &x, &y, &wx, &wy, &mask))
        return;
    XUngrabPointer(display, CurrentTime);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = info.info.x11.window;
    message.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = x;
    message.xclient.data.l[1] = y;
    message.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    message.xclient.data.l[3] = Button1;
    message.xclient.data.l[4] = 1;  // an application's request
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
}

float Window::scale_factor() const {
    int points = 0, pixels = 0, ignored = 0;
    SDL_GetWindowSize(sdl(window_), &points, &ignored);
    SDL_GetWindowSizeInPixels(sdl(window_), &pixels, &ignored);
    return points > 0 && pixels > 0 ? static_cast<float>(pixels) / static_cast<float>(points)
                                    : 1.0f;
}

void Window::request_inner_size(float width, float height) {
    const auto points = [](float extent) {
        return static_cast<int>(std::clamp(std::round(extent), 1.0f, 16384.0f));
    };
    SDL_SetWindowSize(sdl(window_), points(width), points(height));
}

void Window::minimize() {
    SDL_MinimizeWindow(sdl(window_));
}

void Window::toggle_maximized() {
    if (maximized()) {
        SDL_RestoreWindow(sdl(window_));
    } else {
        SDL_MaximizeWindow(sdl(window_));
    }
}

bool Window::maximized() const {
    return (SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_MAXIMIZED) != 0;
}

void Window::set_minimum_size(float width, float height) {
    // SDL grows a smaller window to the new least size itself, without moving it.
    const auto points = [](float extent) {
        return static_cast<int>(std::clamp(std::ceil(extent), 1.0f, 16384.0f));
    };
    SDL_SetWindowMinimumSize(sdl(window_), points(width), points(height));
}

std::array<std::uint32_t, 2> Window::inner_size() const {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(sdl(window_), &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)),
            static_cast<std::uint32_t>(std::max(height, 0))};
}

void Window::request_redraw() {
    if (loop_ != nullptr) loop_->redraws_.insert(id_);
}

namespace {

// The window's OpenGL context, current on the UI thread while it lives. The window outlives it.
class WindowContext final : public draw::surface::GlContext {
  public:
    WindowContext(SDL_Window* window, SDL_GLContext context)
        : window_(window), context_(context), part_copy_(draw::surface::PartCopy::of(window)) {}
    ~WindowContext() override {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    void* address(const char* name) const override { return SDL_GL_GetProcAddress(name); }
    bool translucent() const override { return false; }
    std::array<std::uint32_t, 2> size() const override {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window_, &width, &height);
        return {static_cast<std::uint32_t>(std::max(width, 0)),
                static_cast<std::uint32_t>(std::max(height, 0))};
    }
    void swap() override { SDL_GL_SwapWindow(window_); }
    bool shows_parts() const override { return part_copy_.works(); }
    void show_part(std::array<std::uint32_t, 4> part) override {
        part_copy_.show(part, size());
    }
    [[nodiscard]] std::expected<std::unique_ptr<draw::surface::SharedContext>, std::string> share()
        override {
        return draw::surface::share_context(window_, context_);
    }

  private:
    SDL_Window* window_;
    SDL_GLContext context_;
    draw::surface::PartCopy part_copy_;
};

}  // namespace

std::expected<std::unique_ptr<draw::surface::GlContext>, std::string> Window::gl_context() {
    if ((SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_OPENGL) == 0) {
        return std::unexpected(std::string("No OpenGL pixel format"));
    }
    SDL_GLContext context = SDL_GL_CreateContext(sdl(window_));
    if (context == nullptr) return std::unexpected(std::string("No OpenGL context"));
    if (SDL_GL_MakeCurrent(sdl(window_), context) != 0) {
        SDL_GL_DeleteContext(context);
        return std::unexpected(std::string("No OpenGL context"));
    }
    // In step with the display where the window system allows it (Xvfb's GLX does not).
    (void)SDL_GL_SetSwapInterval(1);
    return std::make_unique<WindowContext>(sdl(window_), context);
}

void Window::set_cursor(Cursor cursor) {
    static constexpr SDL_SystemCursor SYSTEM[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_CROSSHAIR,
    };
    // Made once each on the UI thread and kept: SDL draws the current one until another is set.
    static std::array<SDL_Cursor*, std::size(SYSTEM)> made{};
    const auto index = static_cast<std::size_t>(cursor);
    if (index >= made.size()) return;
    if (made[index] == nullptr) made[index] = SDL_CreateSystemCursor(SYSTEM[index]);
    if (made[index] != nullptr && SDL_GetCursor() != made[index]) SDL_SetCursor(made[index]);
}

void Window::set_ime_area(const std::array<float, 4>& area) {
    SDL_Rect rect{static_cast<int>(std::floor(area[0])), static_cast<int>(std::floor(area[1])),
                  std::max(static_cast<int>(std::ceil(area[2] - area[0])), 1),
                  std::max(static_cast<int>(std::ceil(area[3] - area[1])), 1)};
    SDL_SetTextInputRect(&rect);
}

void Window::allow_ime(bool allowed) {
    if (allowed) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

}  // namespace quillmere::platform
