/*
 * Holds one Xlib connection, through which a test looks at and talks to windows as a separate
 * client of the server that DISPLAY names. A lookup walks the window tree below the root and
 * compares titles, a wait repeats that walk until a deadline, and the icon and close calls then
 * take the window id it found. The object owns the connection for its whole life. The other
 * methods hand the pointer to Xlib unchecked, so `open` must have answered true before they are
 * called.
 */
#pragma once

// What the tests ask of the X server the way a window manager or another program would: find a
// top-level window by its title and ask it to close (WM_DELETE_WINDOW).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace quillmere::testing {

class Display {
  public:
    Display() : display_(XOpenDisplay(nullptr)) {}
    ~Display() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    // A copy would hold the same connection and close it a second time.
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool open() const { return display_ != nullptr; }

    // Prefers the UTF-8 title and falls back to WM_NAME, which XFetchName reads; none when the
    // window has neither.
    std::optional<std::string> title(::Window window) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        // The length is in units of 32 bits, so at most 4096 bytes of a title are read. A window
        // without the property still answers Success but leaves `data` null, hence the second
        // test.
        if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            std::string text(reinterpret_cast<char*>(data), count);
            XFree(data);
            return text;
        }
        char* plain = nullptr;
        if (XFetchName(display_, window, &plain) && plain != nullptr) {
            std::string text(plain);
            XFree(plain);
            return text;
        }
        return std::nullopt;
    }

    // A window under the root titled `title`, and whether it is mapped.
    std::optional<::Window> find(const std::string& wanted, bool mapped = true) const {
        return search(DefaultRootWindow(display_), wanted, mapped, 0);
    }

    // Waits up to `limit` for such a window.
    std::optional<::Window> wait_for(const std::string& wanted,
                                     std::chrono::seconds limit = std::chrono::seconds(60)) const {
        // The clock is read before each look, so a limit of zero gives up without looking. `find`
        // is called with its default, so a window that exists but is not yet viewable keeps the
        // wait going.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto found = find(wanted)) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // The width and height of the window's first _NET_WM_ICON image; none without an icon.
    std::optional<std::array<unsigned long, 2>> icon_size(::Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
        // Two items are the width and height that lead the first image; its pixels stay unread.
        if (XGetWindowProperty(display_, window, icon, 0, 2, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) != Success ||
            data == nullptr) {
            return std::nullopt;
        }
        std::optional<std::array<unsigned long, 2>> size;
        // Format-32 properties come back as longs.
        if (format == 32 && count == 2) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            size = std::array<unsigned long, 2>{values[0], values[1]};
        }
        // Xlib allocated the data whatever its format and count, so it is freed for a rejected
        // property too.
        XFree(data);
        return size;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(::Window window) const {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        message.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(display_, window, False, NoEventMask, &message);
        // Sending only queues the request, and no reply is awaited here that would push it out.
        XFlush(display_);
    }

  private:
    // Goes depth first, testing each child before what lies below it. The root's children are
    // depth 0 and the descent stops at depth 3, so four levels are searched, enough to reach a
    // window inside a window manager's frame.
    std::optional<::Window> search(::Window at, const std::string& wanted, bool mapped,
                                   int depth) const {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, at, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<::Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            const auto name = title(children[i]);
            XWindowAttributes attributes{};
            // IsViewable also needs every ancestor mapped, so a mapped window in an unmapped frame
            // does not count as shown.
            const bool shown = XGetWindowAttributes(display_, children[i], &attributes) &&
                               attributes.map_state == IsViewable;
            if (name == wanted && (!mapped || shown)) {
                found = children[i];
            } else if (depth < 3) {
                found = search(children[i], wanted, mapped, depth + 1);
            }
        }
        // The list belongs to the caller. The loop ends through its condition when something is
        // found, not by returning, so that this line is reached.
        if (children != nullptr) XFree(children);
        return found;
    }

    ::Display* display_;
};

}  // namespace quillmere::testing
