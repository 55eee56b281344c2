// Keep-awake against a stand-in of logind on a private bus: the lock is asked for as "idle:sleep"
// and let go by closing its descriptor.
#include "platform/awake.hpp"
#include "support/temp.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// GDBus checks an incoming call against this description and turns away one whose arguments are
// not four strings, so on_call can unpack without checking. The "h" going out is a descriptor
// handle.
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
    // Stays -1 until a lock has been handed out. It is written on the serving thread and read by
    // the test, which also closes the descriptor.
    std::atomic<int> lock_read_end{-1};
    std::string what;
    std::atomic<bool> owned{false};
    // While set, a call is kept unanswered until release().
    bool hold = false;
    // Set by on_call and emptied by release(); a value other than null tells the test that the
    // request has arrived and is waiting.
    std::atomic<GDBusMethodInvocation*> held{nullptr};

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* stand_in = static_cast<StandInLogin1*>(self);
        const gchar* what = nullptr;
        // "&s" lends a pointer into `parameters` instead of copying, so the text is copied into
        // the member before the call returns. The null pointers skip the other three strings.
        g_variant_get(parameters, "(&s&s&s&s)", &what, nullptr, nullptr, nullptr);
        stand_in->what = what;
        if (stand_in->hold) {
            // The handler owns the invocation until it replies, so it stays valid after this
            // return and the caller goes on waiting.
            stand_in->held = invocation;
            return;
        }
        stand_in->answer(invocation);
    }

    void answer(GDBusMethodInvocation* invocation) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        // Once the reply is sent and the list is gone, this side holds no write end. Otherwise the
        // read end would never see a hang-up, even after the client closed its lock.
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1); // takes the write end
        // Stored before the reply goes out, so a client that has its answer finds the descriptor
        // here.
        lock_read_end = ends[0];
        // The 0 is an index into the descriptor list, not a descriptor: it names the list's first
        // entry. Replying also uses up the invocation.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
        g_object_unref(fds);
    }

    void serve(const std::string& address) {
        // Calls and name callbacks are delivered to the context that is the thread's default when
        // they are registered, so this must come before the connection is made.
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
        // Until the bus has granted the name, a call to logind would find nobody; SetUp waits for
        // `owned` for that reason.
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

    // Called from the test's thread, but the answer is given on the serving thread, whose loop
    // owns the context. The exchange empties `held`, so one invocation is not answered twice.
    void release() {
        g_main_context_invoke(
            context,
            [](gpointer self) -> gboolean {
                auto* stand_in = static_cast<StandInLogin1*>(self);
                stand_in->answer(stand_in->held.exchange(nullptr));
                return G_SOURCE_REMOVE;
            },
            this);
    }
    // serve() returns only when its loop quits, so the quit must come before the join. The thread
    // is not joinable if SetUp failed before start().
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
    // The child's standard output is the pipe, where dbus-daemon prints its address once it
    // listens.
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
        // Blocks until the address arrives. If the program cannot be run, the child exits, the
        // last write end closes and this reads 0 bytes; the address stays empty and SetUp reports
        // it.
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

// Polls for about five seconds (500 rounds of 10 ms) and looks one last time at the end.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class Awake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
        login1.start(bus.address);
        ASSERT_TRUE(eventually([this] { return login1.owned.load(); }));
    }
    // The switch is state of the process, not of the fixture, so it is turned off for the next
    // test.
    void TearDown() override { awake_set(false); }

    PrivateBus bus;
    StandInLogin1 login1;
};

TEST_F(Awake, HoldsLogindsIdleSleepLockWhileOnAndClosesItWhenOff) {
    EXPECT_FALSE(awake_is_on());
    EXPECT_TRUE(awake_set(true));
    EXPECT_TRUE(awake_is_on());
    EXPECT_EQ(login1.what, "idle:sleep");
    EXPECT_TRUE(awake_set(true)); // already held: no second lock
    int read_end = login1.lock_read_end;
    ASSERT_GE(read_end, 0);
    pollfd watch{read_end, POLLIN, 0};
    // With no timeout, 0 means neither data nor hang-up: a write end is still open somewhere.
    EXPECT_EQ(::poll(&watch, 1, 0), 0); // the lock is still held

    EXPECT_FALSE(awake_set(false));
    EXPECT_FALSE(awake_is_on());
    // A hang-up is reported whether or not it was asked for, so poll returns 1 as soon as the last
    // write end closes.
    EXPECT_EQ(::poll(&watch, 1, 2000), 1);
    EXPECT_TRUE(watch.revents & (POLLHUP | POLLIN));
    ::close(read_end);
}

// logind's answer may take seconds: meanwhile the state is read at once, and a switch off made
// during the wait is not undone by the answer.
TEST_F(Awake, NothingWaitsForLogindsAnswer) {
    login1.hold = true;
    auto switching_on = std::async(std::launch::async, [] { return awake_set(true); });
    // From here the request is surely under way, so the calls below run during the wait and not
    // before it.
    ASSERT_TRUE(eventually([this] { return login1.held.load() != nullptr; }));
    auto asked = std::async(std::launch::async, [] { return awake_is_on(); });
    // The answer comes only with release() further down, so a call that waited for logind would
    // run into this bound.
    EXPECT_EQ(asked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    auto switching_off = std::async(std::launch::async, [] { return awake_set(false); });
    EXPECT_EQ(switching_off.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    login1.release();
    // The call that switched on reports the state as the later switch off left it, not the success
    // of its own request.
    EXPECT_FALSE(switching_on.get());
    EXPECT_FALSE(asked.get());
    EXPECT_FALSE(awake_is_on());
    // The lock logind gave is let go at once.
    ASSERT_TRUE(eventually([this] { return login1.lock_read_end >= 0; }));
    pollfd watch{login1.lock_read_end, POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 2000), 1);
    ::close(login1.lock_read_end);
}

} // namespace
