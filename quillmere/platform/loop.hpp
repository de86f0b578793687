#pragma once

// The event loop and the window of the platform layer: SDL2 on X11 here (a Windows form would
// sit on the message loop). The loop delivers everything on the thread that runs it, the UI
// thread: window events, user events posted from any thread through a `Proxy`, redraws asked for
// since the last round, and the moment before it sleeps, when the handler chooses how long.
//
// Rules of the loop:
// 1. It never polls: it sleeps in the window system until an event, a posted user event or the
//    handler's deadline.
// 2. User events arrive in the order they were posted; one posted after a run ended comes back
//    to its sender, and those still queued then are dropped unrun. A loop run again takes posts
//    again.
// 3. Redraws asked for while events are handled are delivered once each, after those events and
//    before the handler is asked how long to sleep.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "draw/surface/surface.hpp"
#include "quillmere/error.hpp"
#include "quillmere/events.hpp"
#include "ui/lib/event.hpp"

namespace quillmere::platform {

using Clock = std::chrono::steady_clock;

// A window event as the window system reported it, in window pixels.
struct WindowEvent {
    struct CloseRequested {};
    struct Resized {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // `exposed`: the window system lost some of the window's pixels, so the whole window is drawn
    // again, not only what changed since the last frame.
    struct RedrawRequested {
        bool exposed = false;
    };
    struct ScaleFactorChanged {
        double scale = 1;
    };
    struct Focused {
        bool focused = false;
    };
    struct Occluded {
        bool occluded = false;
    };
    // A key press or release with the key it stands for (a character key carries the text it
    // typed).
    struct Keyboard {
        ui::Key key = ui::NamedKey::Other;
        bool pressed = true;
        bool repeat = false;
        // What the key's position types on the US layout; 0 when it types nothing there.
        char32_t latin = 0;
    };
    struct ModifiersChanged {
        std::uint32_t bits = 0;
    };
    // Composition, commit, enabling or disabling of the input method.
    struct Ime {
        ui::Event::Text text;
    };
    struct CursorMoved {
        double x = 0;
        double y = 0;
    };
    struct CursorLeft {};
    // 0 primary, 1 secondary, 2 middle, 3 and 4 the side buttons.
    struct MouseInput {
        std::uint16_t button = 0;
        bool pressed = true;
    };
    // Lines of a wheel, or pixels of a precise touchpad.
    struct Wheel {
        bool lines = true;
        float x = 0;
        float y = 0;
    };
    struct Pinch {
        double delta = 0;
    };
    struct DoubleTap {};
    struct ThemeChanged {
        bool dark = false;
    };

    std::variant<CloseRequested, Resized, RedrawRequested, ScaleFactorChanged, Focused, Occluded,
                 Keyboard, ModifiersChanged, Ime, CursorMoved, CursorLeft, MouseInput, Wheel, Pinch,
                 DoubleTap, ThemeChanged>
        kind;
};

// The queue behind every proxy of one loop.
struct Mailbox;

// Posts user events to the loop from any thread; never blocks, never fails visibly.
class Proxy {
  public:
    explicit Proxy(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}

    // Posts `event`; gives it back when the loop has ended (the sender drops it).
    std::optional<UserEvent> send(UserEvent event) const;
    // Wakes the loop to look at the window system's events again: for a thread whose window
    // system calls may have read them off the connection (the presenter's). Never blocks.
    void wake() const;

  private:
    std::shared_ptr<Mailbox> mailbox_;
};

struct WindowAttributes {
    std::string title;
    // Inner size and least inner size in points.
    std::array<std::uint32_t, 2> size{1180, 760};
    std::array<std::uint32_t, 2> minimum{600, 400};
    bool visible = false;
};

class EventLoop;

// The pointer shapes the window shows.
enum class Cursor : std::uint8_t {
    Arrow,
    Text,
    Hand,
    Move,
    ResizeEastWest,
    ResizeNorthSouth,
    ResizeNorthWestSouthEast,
    ResizeNorthEastSouthWest,
    Crosshair,
};

// The one top-level window. It must go before its loop does.
class Window {
  public:
    Window(Window&& other) noexcept;
    Window& operator=(Window&& other) noexcept;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    std::uint32_t id() const { return id_; }
    // The X11 window (what other programs see), 0 when there is none.
    std::uint64_t native() const;
    std::string title() const;
    void set_title(std::string_view title);
    bool visible() const;
    void show();
    // Un-minimises the window and brings it to the front.
    void raise();
    // Starts moving the window with the pointer, as a press on a caption would.
    void drag();
    // Device pixels per point.
    float scale_factor() const;
    // The inner size in device pixels.
    std::array<std::uint32_t, 2> inner_size() const;
    // Asks for an inner size in points; the resize arrives as a window event.
    void request_inner_size(float width, float height);
    // Asks the loop for one redraw of this window.
    void request_redraw();
    // An OpenGL context on the window, made current on this thread (opaque: the window system
    // here composes no translucent window for the program), or why there is none ("No OpenGL
    // pixel format", "No OpenGL context"). It must go before the window does.
    [[nodiscard]] std::expected<std::unique_ptr<draw::surface::GlContext>, std::string>
    gl_context();
    void allow_ime(bool allowed);
    // Where the input method's candidate window goes: left, top, right, bottom in points.
    void set_ime_area(const std::array<float, 4>& area);
    // The pointer's shape over the window.
    void set_cursor(Cursor cursor);

    // Posts and wake-ups to the loop of this window, from any thread.
    Proxy proxy() const;

    // The caption buttons' requests, and the least inner size (points) the title strip keeps;
    // a window smaller than a new least size grows to it.
    void minimize();
    void toggle_maximized();
    bool maximized() const;
    void set_minimum_size(float width, float height);

  private:
    friend class EventLoop;
    Window(EventLoop* loop, void* window, std::uint32_t id)
        : loop_(loop), window_(window), id_(id) {}

    EventLoop* loop_ = nullptr;
    void* window_ = nullptr;  // SDL_Window
    std::uint32_t id_ = 0;
};

// What the loop calls, all on the UI thread. Window 0 stands for the whole program: a termination
// signal arrives as its close request.
class Handler {
  public:
    virtual ~Handler() = default;
    // Once, when the loop starts.
    virtual void resumed(EventLoop& loop) = 0;
    virtual void window_event(EventLoop& loop, std::uint32_t window, WindowEvent event) = 0;
    virtual void user_event(EventLoop& loop, UserEvent event) = 0;
    // Before the loop sleeps: the handler sets how long (`wait`, `wait_until`).
    virtual void about_to_wait(EventLoop& loop) = 0;
    // Once, after the loop ended.
    virtual void exiting(EventLoop& loop) = 0;
};

class EventLoop {
  public:
    // Once per process, on the thread that will run it.
    [[nodiscard]] static std::expected<std::unique_ptr<EventLoop>, Error> create();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    Proxy proxy() const { return Proxy(mailbox_); }

    // Runs `handler` until `exit`.
    [[nodiscard]] std::expected<void, Error> run(Handler& handler);
    void exit() { exit_ = true; }
    bool exiting() const { return exit_; }
    // Sleeps until the next event, or until `deadline` at the latest.
    void wait() { deadline_.reset(); }
    void wait_until(Clock::time_point deadline) { deadline_ = deadline; }
    std::optional<Clock::time_point> deadline() const { return deadline_; }

    // A window, created hidden unless `attributes` say otherwise.
    [[nodiscard]] std::expected<Window, Error> create_window(const WindowAttributes& attributes);

  private:
    friend class Window;
    EventLoop(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
    void dispatch(const void* event, Handler& handler);
    void deliver_posted(Handler& handler);
    void deliver_redraws(Handler& handler);
    // Until an event (dispatched), a post or the deadline.
    [[nodiscard]] std::expected<void, Error> sleep(Handler& handler);

    std::shared_ptr<Mailbox> mailbox_;
    std::set<std::uint32_t> redraws_;
    std::set<std::uint32_t> exposed_;
    std::optional<Clock::time_point> deadline_;
    std::uint32_t modifiers_ = 0;
    bool video_ = false;
    bool exit_ = false;
    // The X connection the loop sleeps on, once a window made it; -1 before.
    int connection_ = -1;
};

// SDL's keycode as the toolkit's key: named keys by name, printable keys by the text they typed
// (or, when no text came, the key's own character), the rest `Other`.
ui::Key key_of(std::int32_t keycode, std::string_view typed);
// SDL's scancode as the character its key types on the US layout; 0 for keys that type none.
char32_t latin_of(std::int32_t scancode);

}  // namespace quillmere::platform
