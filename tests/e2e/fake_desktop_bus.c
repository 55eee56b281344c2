// A stand-in for the desktop's notification service and tray host on a test session bus.
// Prints one JSON line per thing it sees on stdout:
//   {"ready":true}
//   {"notify":{"id":N,"app":"...","summary":"...","body":"...","actions":["default","Open"]}}
//   {"item":{"sender":":1.5","service":"/org/ayatana/NotificationItem/x"}}
//   {"menu":"clicked","id":N,"label":"..."} or {"menu":"missing","label":"..."}
// and takes commands on stdin, one a line:
//   action <notification id> <action key>   the user chose that action of the notification
//   menu <label>                            the user clicked the tray menu entry with that label
//   title                                   prints the tray entry's title: {"title":"..."}
//   caps <name> ...                         the capabilities announced from now on; prints {"caps":N}
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

// GDBus checks incoming calls against this XML before a handler runs, so the handlers unpack
// arguments without testing their types. main picks the interfaces by position, [0] for
// notifications and [1] for the watcher, so their order here must stay.
static const char* introspection =
    "<node>"
    " <interface name='org.freedesktop.Notifications'>"
    "  <method name='Notify'>"
    "   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "  </method>"
    "  <method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "  <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "  <method name='GetServerInformation'>"
    "   <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "   <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "  </method>"
    "  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    " </interface>"
    " <interface name='org.kde.StatusNotifierWatcher'>"
    "  <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "  <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "  <property name='ProtocolVersion' type='i' access='read'/>"
    "  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "  <signal name='StatusNotifierHostRegistered'/>"
    " </interface>"
    "</node>";

static GDBusConnection* bus;
// Starts at 1 because 0 is not a valid id for a notification.
static guint32 next_id = 1;
// Bus name and object path of the tray entry registered last, both NULL until one registers. They
// are set together, so a test of item_bus covers both.
static char* item_bus;
static char* item_path;

static void print_json_string(GString* out, const char* text) {
    g_string_append_c(out, '"');
    // The bytes are read as unsigned so that UTF-8 bytes of 0x80 and above pass through unchanged;
    // as negative chars they would fall into the control character case.
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            g_string_append_printf(out, "\\%c", *c);
        else if (*c < 0x20)
            g_string_append_printf(out, "\\u%04x", *c);
        else
            g_string_append_c(out, (char)*c);
    }
    g_string_append_c(out, '"');
}

// Takes ownership of the line and frees it, so callers must not touch it afterwards. The flush
// matters because stdout is block buffered on a pipe, and the reader would otherwise wait for a
// line already written.
static void emit_line(GString* line) {
    printf("%s\n", line->str);
    fflush(stdout);
    g_string_free(line, TRUE);
}

// NULL-terminated list that GetCapabilities answers with, owned here and replaced as a whole by
// set_caps.
static char** caps;

// Splits at single spaces, so "actions body" gives two entries and prints {"caps":2}. The first
// call frees the list that main put in place.
static void set_caps(const char* names) {
    g_strfreev(caps);
    caps = g_strsplit(names, " ", -1);
    GString* line = g_string_new("");
    g_string_append_printf(line, "{\"caps\":%u}", g_strv_length(caps));
    emit_line(line);
}

static void on_notifications_call(GDBusConnection* connection, const char* sender, const char* path,
                                  const char* interface, const char* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data) {
    (void)connection, (void)sender, (void)path, (void)interface, (void)data;
    if (strcmp(method, "Notify") == 0) {
        const char *app, *icon, *summary, *body;
        guint32 replaces;
        GVariantIter* actions;
        GVariant* hints;
        gint32 timeout;
        // The & strings are borrowed from parameters and must not be freed, while the actions
        // iterator and the hints are new references that are released below.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        // Every Notify gets a fresh id, also when replaces names an earlier notification.
        guint32 id = next_id++;
        GString* line = g_string_new("{\"notify\":{\"id\":");
        g_string_append_printf(line, "%u,\"app\":", id);
        print_json_string(line, app);
        g_string_append(line, ",\"summary\":");
        print_json_string(line, summary);
        g_string_append(line, ",\"body\":");
        print_json_string(line, body);
        g_string_append(line, ",\"actions\":[");
        const char* action;
        gboolean first = TRUE;
        // Keys and labels alternate in this flat list and are printed in the order received. With
        // "&s" the loop hands out borrowed strings, so nothing is freed per round.
        while (g_variant_iter_loop(actions, "&s", &action)) {
            if (!first)
                g_string_append_c(line, ',');
            print_json_string(line, action);
            first = FALSE;
        }
        g_string_append(line, "]}}");
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        // The caller gets the same id that the printed line carries, so a later action command can
        // name this notification.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        emit_line(line);
    } else if (strcmp(method, "CloseNotification") == 0) {
        // A NULL value sends an empty reply, which still ends the caller's wait. Nothing is
        // printed and no NotificationClosed signal is sent.
        g_dbus_method_invocation_return_value(invocation, NULL);
    } else if (strcmp(method, "GetCapabilities") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (strcmp(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    }
}

// Remembers where the tray entry lives, so that click_menu and print_title can call it later. A
// new registration replaces the previous one.
static void on_watcher_call(GDBusConnection* connection, const char* sender, const char* path,
                            const char* interface, const char* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer data) {
    (void)connection, (void)path, (void)interface, (void)data;
    if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
        const char* service;
        g_variant_get(parameters, "(&s)", &service);
        g_free(item_bus);
        g_free(item_path);
        // The argument may be an object path or a bus name. For "/org/ayatana/NotificationItem/x"
        // sent by ":1.5", the name is the sender ":1.5" and the path is the argument; for a bus
        // name, the path is the customary /StatusNotifierItem.
        if (service[0] == '/') {
            item_bus = g_strdup(sender);
            item_path = g_strdup(service);
        } else {
            item_bus = g_strdup(service);
            item_path = g_strdup("/StatusNotifierItem");
        }
        g_dbus_method_invocation_return_value(invocation, NULL);
        GString* line = g_string_new("{\"item\":{\"sender\":");
        print_json_string(line, sender);
        g_string_append(line, ",\"service\":");
        print_json_string(line, service);
        g_string_append(line, "}}");
        emit_line(line);
    } else {
        // Registering a host needs no record, since the host property already reads as true, but
        // the call must still be answered.
        g_dbus_method_invocation_return_value(invocation, NULL);
    }
}

static GVariant* on_watcher_property(GDBusConnection* connection, const char* sender, const char* path,
                                     const char* interface, const char* property, GError** error,
                                     gpointer data) {
    (void)connection, (void)sender, (void)path, (void)interface, (void)error, (void)data;
    // Always true, so that applications find a tray host present and go on to register their
    // entry.
    if (strcmp(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (strcmp(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    // The one declared property left is the list of items, which holds the last entry's bus name,
    // or nothing before the first registration.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    if (item_bus)
        g_variant_builder_add(&items, "s", item_bus);
    return g_variant_builder_end(&items);
}

// Depth-first search of a dbusmenu layout (ia{sv}av) for the entry with that label.
static gint32 find_menu_entry(GVariant* layout, const char* label) {
    gint32 id;
    GVariant* properties;
    GVariant* children;
    // The @ forms take the properties and children as whole values with a reference each, released
    // at the end.
    g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
    // -1 means not found, both to the recursion and to click_menu.
    gint32 found = -1;
    const char* text = NULL;
    // The entry itself is tested before its children. An entry without a label, as the root often
    // is, just fails the lookup. The text is borrowed from properties, so it must be compared
    // before that is released.
    if (g_variant_lookup(properties, "label", "&s", &text) && strcmp(text, label) == 0)
        found = id;
    // Stops at the first match in menu order. With children 1 "Open" and 2 "Quit", a search for
    // "Quit" gets -1 from the first and 2 from the second.
    for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
        // Children are an array of variants, so each must be unwrapped once before it has the
        // layout type that the recursion expects.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        found = find_menu_entry(child, label);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return found;
}

// Finds and clicks in three calls to the application: read the Menu property of the tray entry,
// fetch the menu layout from that path, then send the event for the matching id. Each call waits
// up to 5 seconds and blocks the main loop, so other bus calls are served only afterwards. One
// line is printed whatever the outcome.
static void click_menu(const char* label) {
    GString* line = g_string_new("{\"menu\":");
    GError* error = NULL;
    GVariant* menu_path = NULL;
    GVariant* reply =
        item_bus
            ? g_dbus_connection_call_sync(bus, item_bus, item_path, "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                          G_VARIANT_TYPE("(v)"), 0, 5000, NULL, &error)
            : NULL;
    if (reply) {
        GVariant* value;
        g_variant_get(reply, "(v)", &value);
        menu_path = value;
        g_variant_unref(reply);
    }
    gint32 id = -1;
    if (menu_path) {
        // path points into menu_path, which is therefore kept until the last call that uses it.
        const char* path = g_variant_get_string(menu_path, NULL);
        const char* no_properties[] = {NULL};
        // Asks from the root entry, id 0, to unlimited depth, -1, so that submenus are searched
        // too. The empty property list asks for all properties, including the label.
        GVariant* layout = g_dbus_connection_call_sync(
            bus, item_bus, path, "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii^as)", 0, -1, no_properties), NULL, 0, 5000, NULL, &error);
        if (layout) {
            guint32 revision;
            GVariant* root;
            g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
            id = find_menu_entry(root, label);
            g_variant_unref(root);
            g_variant_unref(layout);
        }
        // A label that was not found sends no event, so the application sees only the layout
        // request.
        if (id >= 0) {
            GVariant* done = g_dbus_connection_call_sync(
                bus, item_bus, path, "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), (guint32)0), NULL, 0, 5000,
                NULL, &error);
            if (done)
                g_variant_unref(done);
        }
        g_variant_unref(menu_path);
    }
    if (id >= 0)
        g_string_append_printf(line, "\"clicked\",\"id\":%d,\"label\":", id);
    else
        g_string_append(line, "\"missing\",\"label\":");
    print_json_string(line, label);
    // A later call is made only if the earlier ones succeeded, so error holds at most one failure.
    // If the event call itself fails, the line says clicked and carries the error as well. With no
    // tray entry registered it says missing without an error.
    if (error) {
        g_string_append(line, ",\"error\":");
        print_json_string(line, error->message);
        g_error_free(error);
    }
    g_string_append_c(line, '}');
    emit_line(line);
}

// Asks the application at the time of the command, so the answer is the current title and not one
// kept from registration.
static void print_title(void) {
    GString* line = g_string_new("{\"title\":");
    GVariant* reply =
        item_bus
            ? g_dbus_connection_call_sync(bus, item_bus, item_path, "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"),
                                          G_VARIANT_TYPE("(v)"), 0, 5000, NULL, NULL)
            : NULL;
    if (reply) {
        GVariant* value;
        g_variant_get(reply, "(v)", &value);
        print_json_string(line, g_variant_get_string(value, NULL));
        g_variant_unref(value);
        g_variant_unref(reply);
    } else {
        // Printed both when no entry has registered and when the call fails, so the reader gets an
        // answer either way.
        g_string_append(line, "null");
    }
    g_string_append_c(line, '}');
    emit_line(line);
}

// Handles one line of stdin for each call from the main loop. Returning TRUE keeps the watch, and
// lines that match no command are ignored.
static gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer data) {
    (void)condition;
    GMainLoop* loop = data;
    char* text = NULL;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &text, &length, NULL, NULL);
    // The end of stdin is how the test stops this program: quitting the loop lets main return 0,
    // and FALSE removes the watch.
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(loop);
        return FALSE;
    }
    if (!text)
        return TRUE;
    // Removes the line end, without which "title" would not compare equal and a menu label would
    // carry a newline.
    g_strchomp(text);
    guint id;
    char key[256];
    // Both fields must be read for the signal to go out. "action 3 default" emits ActionInvoked
    // with 3 and "default"; the width 255 leaves room in key for the terminating zero.
    if (sscanf(text, "action %u %255s", &id, key) == 2)
        g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, key), NULL);
    else if (strncmp(text, "menu ", 5) == 0)
        click_menu(text + 5);
    else if (strcmp(text, "title") == 0)
        print_title();
    else if (strncmp(text, "caps ", 5) == 0)
        set_caps(text + 5);
    g_free(text);
    return TRUE;
}

int main(void) {
    GError* error = NULL;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "fake desktop bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    static const GDBusInterfaceVTable notifications = {on_notifications_call, NULL, NULL, {0}};
    static const GDBusInterfaceVTable watcher = {on_watcher_call, on_watcher_property, NULL, {0}};
    // The objects are registered before the names are requested, so a client that sees a name
    // appear finds its object already there.
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &notifications, NULL, NULL, NULL);
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[1], &watcher, NULL,
                                      NULL, NULL);
    const char* names[] = {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"};
    for (int i = 0; i < 2; ++i) {
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", names[i], 4u), G_VARIANT_TYPE("(u)"), 0, 5000, NULL, &error);
        if (!owned) {
            fprintf(stderr, "fake desktop bus: %s\n", error->message);
            return 1;
        }
        g_variant_unref(owned);
    }
    // The starting capabilities are set directly, since set_caps would print a line ahead of the
    // ready line. No handler can run before the loop starts, so GetCapabilities does not meet an
    // unset list.
    caps = g_strsplit("actions body", " ", -1);
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    // Hang-up is watched too, so that a closed pipe wakes on_command and ends the loop.
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_command, loop);
    // Printed once both name requests have been answered; calls that arrive before the loop starts
    // wait in the queue.
    printf("{\"ready\":true}\n");
    fflush(stdout);
    g_main_loop_run(loop);
    return 0;
}
