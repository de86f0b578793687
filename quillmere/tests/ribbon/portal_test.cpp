// Light or dark from the desktop portal, on a private session bus with a portal of the test's
// own: the scheme read at start, then followed when the portal says it changed.

#include <dbus/dbus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/tests/support/processes.hpp"
#include "quillmere/platform/chrome.hpp"

namespace quillmere::platform {
namespace {

using namespace std::chrono_literals;

// Answers Settings.Read for the appearance's "color-scheme" with `scheme`, and tells every change
// of it as SettingChanged. While `hold` is set a question is kept unanswered (`asked`).
struct FakePortal {
    DBusConnection* bus = nullptr;
    std::atomic<std::uint32_t> scheme{1};
    std::atomic<bool> stop{false}, tell{false}, named{false}, hold{false}, asked{false};
    DBusMessage* held = nullptr;
    std::thread thread;

    explicit FakePortal(const std::string& address) {
        thread = std::thread([this, address] { run(address); });
    }
    ~FakePortal() {
        stop = true;
        thread.join();
    }

    static void append_scheme(DBusMessageIter* args, std::uint32_t value, bool twice) {
        DBusMessageIter outer, inner;
        dbus_message_iter_open_container(args, DBUS_TYPE_VARIANT, twice ? "v" : "u", &outer);
        if (twice) {
            dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
            dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &value);
            dbus_message_iter_close_container(&outer, &inner);
        } else {
            dbus_message_iter_append_basic(&outer, DBUS_TYPE_UINT32, &value);
        }
        dbus_message_iter_close_container(args, &outer);
    }

    static DBusHandlerResult answer(DBusConnection* c, DBusMessage* m, void* data) {
        auto* self = static_cast<FakePortal*>(data);
        if (!dbus_message_is_method_call(m, "org.freedesktop.portal.Settings", "Read")) {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        if (self->hold) {
            self->held = dbus_message_ref(m);
            self->asked = true;
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        self->reply(c, m);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    void reply(DBusConnection* c, DBusMessage* m) const {
        DBusMessage* reply = dbus_message_new_method_return(m);
        DBusMessageIter args;
        dbus_message_iter_init_append(reply, &args);
        // Read wraps the value in a second variant.
        append_scheme(&args, scheme, true);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
    }

    void run(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        bus = dbus_connection_open_private(address.c_str(), &error);
        if (!bus || !dbus_bus_register(bus, &error)) {
            dbus_error_free(&error);
            return;
        }
        dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0, &error);
        dbus_error_free(&error);
        dbus_connection_add_filter(bus, &FakePortal::answer, this, nullptr);
        named = true;
        while (!stop && dbus_connection_read_write_dispatch(bus, 20)) {
            if (held && !hold) {
                reply(bus, held);
                dbus_message_unref(held);
                held = nullptr;
            }
            if (!tell.exchange(false)) continue;
            DBusMessage* signal =
                dbus_message_new_signal("/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Settings", "SettingChanged");
            const char* space = "org.freedesktop.appearance";
            const char* key = "color-scheme";
            DBusMessageIter args;
            dbus_message_iter_init_append(signal, &args);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &space);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &key);
            append_scheme(&args, scheme, false);
            dbus_connection_send(bus, signal, nullptr);
            dbus_message_unref(signal);
        }
        if (held) dbus_message_unref(held);
        dbus_connection_remove_filter(bus, &FakePortal::answer, this);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};

// Only ends a hang: under a full parallel run the bus's answer took over five seconds.
constexpr std::chrono::milliseconds LOADED = std::chrono::seconds(60);

template <class F>
bool within(std::chrono::milliseconds limit, F&& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(Portal, DarkAtStartLightOnAChange) {
    base::testing::ScratchFolder folder;
    const std::string socket = (folder / "bus").string();
    const std::string address = "unix:path=" + socket;
    base::testing::Child daemon([&](const base::testing::Channel&) {
        const std::string listen = "--address=" + address;
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", listen.c_str(), nullptr);
        return 127;
    });
    ASSERT_TRUE(within(LOADED, [&] { return std::filesystem::exists(socket); }));

    // No bus at that address yet answers nothing; a bus without a portal answers nothing.
    EXPECT_EQ(portal_color_scheme("unix:path=/nonexistent/quillmere/bus", 100), std::nullopt);
    EXPECT_EQ(portal_color_scheme(address.c_str(), 100), std::nullopt);

    FakePortal portal(address);
    ASSERT_TRUE(within(LOADED, [&] { return portal.named.load(); }));
    EXPECT_EQ(portal_color_scheme(address.c_str(), 2000), 1u);

    // The window asks while the portal keeps its answer back: the asking thread never waits for
    // it, and the answer arrives later by itself.
    portal.hold = true;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_FALSE(appearance());
    ASSERT_TRUE(within(LOADED, [&] { return portal.asked.load(); }));
    EXPECT_FALSE(appearance());
    portal.hold = false;
    EXPECT_TRUE(within(LOADED, [] { return appearance(); }));
    portal.scheme = 2;
    portal.tell = true;
    EXPECT_TRUE(within(LOADED, [] { return !appearance(); }));
    portal.scheme = 1;
    portal.tell = true;
    EXPECT_TRUE(within(LOADED, [] { return appearance(); }));
}

}  // namespace
}  // namespace quillmere::platform
