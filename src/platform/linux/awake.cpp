#include "platform/awake.hpp"

#include "core/unique_fd.hpp"
#include "platform/linux/gio_library.hpp"

#include <mutex>
#include <unistd.h>
#include <utility>

// Declarations only: GIO is opened on first use, so the `--hook` start does not load it.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace {

struct GDBus {
    decltype(&g_bus_get_sync) bus_get;
    decltype(&g_dbus_connection_call_with_unix_fd_list_sync) call;
    decltype(&g_variant_new) variant_new;
    decltype(&g_variant_get) variant_get;
    decltype(&g_variant_unref) variant_unref;
    decltype(&g_unix_fd_list_get) fd_list_get;
    decltype(&g_object_unref) unref;
    decltype(&g_error_free) error_free;
};

const GDBus* gdbus() {
    static const GDBus* loaded = []() -> const GDBus* {
        static GDBus entries;
        if (!find_gio_entry("g_bus_get_sync", entries.bus_get) ||
            !find_gio_entry("g_dbus_connection_call_with_unix_fd_list_sync", entries.call) ||
            !find_gio_entry("g_variant_new", entries.variant_new) ||
            !find_gio_entry("g_variant_get", entries.variant_get) ||
            !find_gio_entry("g_variant_unref", entries.variant_unref) ||
            !find_gio_entry("g_unix_fd_list_get", entries.fd_list_get) ||
            !find_gio_entry("g_object_unref", entries.unref) ||
            !find_gio_entry("g_error_free", entries.error_free))
            return nullptr;
        return &entries;
    }();
    return loaded;
}

// The inhibitor lock's descriptor, or -1.
int inhibit() {
    const GDBus* api = gdbus();
    if (!api)
        return -1;
    GError* error = nullptr;
    GDBusConnection* bus = api->bus_get(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        if (error)
            api->error_free(error);
        return -1;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = api->call(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        api->variant_new("(ssss)", "idle:sleep", "Tallowbrook", "Phone access is on", "block"),
        reinterpret_cast<const GVariantType*>("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr,
        &error);
    int fd = -1;
    if (reply && fds) {
        gint32 index = -1;
        api->variant_get(reply, "(h)", &index);
        fd = api->fd_list_get(fds, index, nullptr);
    }
    if (error)
        api->error_free(error);
    if (reply)
        api->variant_unref(reply);
    if (fds)
        api->unref(fds);
    api->unref(bus);
    return fd;
}

std::mutex awake_lock;
int held_fd = -1;    // under awake_lock
bool wanted = false; // under awake_lock: what the latest call of awake_set asked for

} // namespace

// The D-Bus call may wait up to five seconds: it is made outside the lock, and the lock it gives is
// kept only while it is still wanted and no other call has got one meanwhile.
bool awake_set(bool on) {
    UniqueFd dropped;
    {
        std::lock_guard guard(awake_lock);
        wanted = on;
        if (!on) {
            dropped.reset(std::exchange(held_fd, -1));
            return false;
        }
        if (held_fd >= 0)
            return true;
    }
    UniqueFd fresh(inhibit());
    std::lock_guard guard(awake_lock);
    if (fresh && wanted && held_fd < 0)
        held_fd = fresh.release();
    return held_fd >= 0;
}

bool awake_is_on() {
    std::lock_guard guard(awake_lock);
    return held_fd >= 0;
}
