// Keep-awake against a stand-in of logind on a private bus: the lock is asked for as "idle:sleep"
// and let go by closing its descriptor.
#include "platform/awake.hpp"
#include "support/temp.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* login1_xml =
    "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>";

// logind as far as Inhibit goes: it hands out the write end of a pipe and keeps the read end, which
// sees the end of the file once every copy of the lock is closed.
struct StandInLogin1 {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::atomic<int> lock_read_end{-1};
    std::string what;
    std::atomic<bool> owned{false};

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* stand_in = static_cast<StandInLogin1*>(self);
        const gchar* what = nullptr;
        g_variant_get(parameters, "(&s&s&s&s)", &what, nullptr, nullptr, nullptr);
        stand_in->what = what;
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1); // takes the write end
        stand_in->lock_read_end = ends[0];
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
        g_object_unref(fds);
    }

    void serve(const std::string& address) {
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus)
            return;
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(login1_xml, nullptr);
        g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_bus_own_name_on_connection(
            bus, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<StandInLogin1*>(self)->owned = true;
            },
            nullptr, this, nullptr);
        g_main_loop_run(loop);
        g_dbus_node_info_unref(node);
        g_object_unref(bus);
    }

    void start(const std::string& address) {
        thread = std::thread([this, address] { serve(address); });
    }
    ~StandInLogin1() {
        g_main_loop_quit(loop);
        if (thread.joinable())
            thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

// A private message bus: dbus-daemon with the session configuration, its address read from it.
struct PrivateBus {
    pid_t pid = -1;
    std::string address;
    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char buffer[512];
        ssize_t got = ::read(out[0], buffer, sizeof buffer);
        ::close(out[0]);
        if (got > 0)
            address.assign(buffer, static_cast<size_t>(got));
        while (!address.empty() && address.back() == '\n')
            address.pop_back();
    }
    ~PrivateBus() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Awake, HoldsLogindsIdleSleepLockWhileOnAndClosesItWhenOff) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
    StandInLogin1 login1;
    login1.start(bus.address);
    for (int i = 0; i < 500 && !login1.owned; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(login1.owned);

    EXPECT_FALSE(awake_is_on());
    EXPECT_TRUE(awake_set(true));
    EXPECT_TRUE(awake_is_on());
    EXPECT_EQ(login1.what, "idle:sleep");
    EXPECT_TRUE(awake_set(true)); // already held: no second lock
    int read_end = login1.lock_read_end;
    ASSERT_GE(read_end, 0);
    pollfd watch{read_end, POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0); // the lock is still held

    EXPECT_FALSE(awake_set(false));
    EXPECT_FALSE(awake_is_on());
    EXPECT_EQ(::poll(&watch, 1, 2000), 1);
    EXPECT_TRUE(watch.revents & (POLLHUP | POLLIN));
    ::close(read_end);
}

} // namespace
