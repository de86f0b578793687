// Light or dark from the desktop portal: "color-scheme" of "org.freedesktop.appearance" read over
// the session bus, and followed by a thread of its own that listens for the portal's
// SettingChanged and posts `Colorization`. Without a bus or a portal the answer is light.

#include <dbus/dbus.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "quillmere/platform/chrome.hpp"
#include "quillmere/platform/dialogs.hpp"

namespace quillmere::platform {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* NAMESPACE = "org.freedesktop.appearance";
constexpr const char* KEY = "color-scheme";
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr std::uint32_t PREFER_DARK = 1;

struct Closer {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, Closer>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The session bus's address: the environment's, else the user's bus in the runtime folder. None
// without either: the library's own fallback would launch a bus of its own.
std::optional<std::string> session_address() {
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) {
        return std::string(named);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        if (::access(path.c_str(), F_OK) == 0) return "unix:path=" + path;
    }
    return std::nullopt;
}

// A private connection to the bus at `address`; null when there is none.
Connection connect(const char* address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address, &error);
    if (c && !dbus_bus_register(c, &error)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
    dbus_error_free(&error);
    if (c) dbus_connection_set_exit_on_disconnect(c, false);
    return Connection(c);
}

// The number inside a value, through the variants the portal wraps it in.
std::optional<std::uint32_t> number_in(DBusMessageIter* it) {
    for (int depth = 0; depth < 4; ++depth) {
        const int type = dbus_message_iter_get_arg_type(it);
        if (type == DBUS_TYPE_UINT32 || type == DBUS_TYPE_INT32) {
            std::uint32_t value = 0;
            dbus_message_iter_get_basic(it, &value);
            return value;
        }
        if (type != DBUS_TYPE_VARIANT) return std::nullopt;
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        *it = inner;
    }
    return std::nullopt;
}

// Settings.Read of the appearance's scheme; null when it cannot be made.
Message read_call() {
    Message call(dbus_message_new_method_call(PORTAL, PATH, SETTINGS, "Read"));
    if (!call) return call;
    const char* space = NAMESPACE;
    const char* key = KEY;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key,
                                  DBUS_TYPE_INVALID)) {
        return Message();
    }
    return call;
}

// The scheme in Settings.Read's reply; none for an error or another shape.
std::optional<std::uint32_t> scheme_in(DBusMessage* reply) {
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return std::nullopt;
    }
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply, &it)) return std::nullopt;
    return number_in(&it);
}

std::optional<std::uint32_t> read(DBusConnection* c, int timeout_ms) {
    const Message call = read_call();
    if (!call) return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(c, call.get(), timeout_ms, &error));
    dbus_error_free(&error);
    return scheme_in(reply.get());
}

struct PendingUnref {
    void operator()(DBusPendingCall* p) const {
        dbus_pending_call_cancel(p);
        dbus_pending_call_unref(p);
    }
};
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;

// Settings.Read sent without waiting for its reply, which can take seconds on a loaded desktop;
// null when it cannot be sent.
Pending ask(DBusConnection* c) {
    const Message call = read_call();
    DBusPendingCall* pending = nullptr;
    if (!call ||
        !dbus_connection_send_with_reply(c, call.get(), &pending, DBUS_TIMEOUT_INFINITE)) {
        return Pending();
    }
    return Pending(pending);
}

// The scheme as last heard, and the thread that keeps hearing it.
struct Follower {
    std::atomic<bool> dark{false};
    std::atomic<bool> stop{false};
    // A change the window has not been told of yet.
    std::atomic<bool> owed{false};
    std::thread thread;

    ~Follower() {
        stop = true;
        if (thread.joinable()) thread.join();
    }

    static DBusHandlerResult changed(DBusConnection*, DBusMessage* message, void* data) {
        auto* self = static_cast<Follower*>(data);
        if (!dbus_message_is_signal(message, SETTINGS, "SettingChanged")) {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        DBusMessageIter it;
        if (!dbus_message_iter_init(message, &it)) return DBUS_HANDLER_RESULT_HANDLED;
        const char* texts[2] = {nullptr, nullptr};
        for (const char*& text : texts) {
            if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) {
                return DBUS_HANDLER_RESULT_HANDLED;
            }
            dbus_message_iter_get_basic(&it, &text);
            dbus_message_iter_next(&it);
        }
        if (std::strcmp(texts[0], NAMESPACE) != 0 || std::strcmp(texts[1], KEY) != 0) {
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (const auto value = number_in(&it)) {
            const bool dark = *value == PREFER_DARK;
            if (self->dark.exchange(dark) != dark) self->owed = true;
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Asks the bus for the changes before the scheme is first read, so that none made between
    // the read and the thread's start is missed; false when nothing would be heard.
    bool listen(DBusConnection* c) {
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_add_match(c,
                           "type='signal',interface='org.freedesktop.portal.Settings',"
                           "member='SettingChanged',arg0='org.freedesktop.appearance'",
                           &error);
        dbus_error_free(&error);
        return dbus_connection_add_filter(c, &Follower::changed, this, nullptr) != 0;
    }

    // Asks for the scheme, then hears the changes asked for by `listen`, the ones that came
    // meanwhile first; all on a thread of its own, so that a slow bus holds up no window. An
    // answer that came after the window first asked is posted once the window's loop takes events.
    void start() {
        thread = std::thread([this] {
            const std::optional<std::string> address = session_address();
            if (!address) return;
            const Connection c = connect(address->c_str());
            if (!c) return;
            const bool listening = listen(c.get());
            Pending asked = ask(c.get());
            // Woken every 200 ms to see whether the program is ending.
            while (!stop && (listening || asked || owed)) {
                if (asked && dbus_pending_call_get_completed(asked.get())) {
                    const Message reply(dbus_pending_call_steal_reply(asked.get()));
                    asked.reset();
                    if (const auto value = scheme_in(reply.get())) {
                        const bool now = *value == PREFER_DARK;
                        if (dark.exchange(now) != now) owed = true;
                    }
                }
                if (owed && post()) owed = false;
                if (!dbus_connection_read_write_dispatch(c.get(), 200)) break;
            }
            asked.reset();
            if (listening) dbus_connection_remove_filter(c.get(), &Follower::changed, this);
        });
    }

    // Tells the window the scheme changed; false while there is no window loop to tell.
    static bool post() {
        const auto proxy = quit();
        if (!proxy) return false;
        (void)proxy->send(UserEvent{UserEvent::Colorization{}});
        return true;
    }
};

Follower& follower() {
    static Follower follower;
    return follower;
}

}  // namespace

std::optional<std::uint32_t> portal_color_scheme(const char* address, int timeout_ms) {
    const Connection c = connect(address);
    if (!c) return std::nullopt;
    return read(c.get(), timeout_ms);
}

void watch_appearance() {
    static std::once_flag started;
    std::call_once(started, [] { follower().start(); });
}

bool appearance() {
    watch_appearance();
    return follower().dark;
}

}  // namespace quillmere::platform
