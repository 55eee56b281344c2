// The desktop operations the pages may call besides the application's commands, named
// "plugin:<area>|<operation>": the application's identity, events, run at log-on, dialogs,
// notifications, opening URLs and folders, the restart and the self-update. Any other "plugin:" name
// is not allowed. The window's own operations are in commands_desktop_window.cpp, the paths in
// commands_desktop_paths.cpp.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/desktop_args.hpp"
#include "app/state.hpp"
#include "app/updates.hpp"
#include "config/app_config.hpp"
#include "core/json_fields.hpp"
#include "platform/autostart.hpp"
#include "platform/folders.hpp"
#include "platform/open.hpp"
#include "platform/shell.hpp"

#include <atomic>

namespace {

// A reference, not a copy; the callers below make their own strings from the fields where they
// need to keep them.
const AppConfig& config() { return generate_context(); }

// Gives an operation without a result the shape of a command's answer: its error is passed on
// unchanged, and success becomes JSON null.
Result<Json> null_when_done(Result<void> done) {
    if (!done)
        return fail(done.error());
    return Json(nullptr);
}

// ---- application ----

Result<Json> app_version(const Json&) { return Json(config().version); }
// The same identifier names the log-on entry in the three autostart commands.
Result<Json> app_identifier(const Json&) { return Json(config().identifier); }
// The program does not know how it was packaged.
Result<Json> app_bundle_type(const Json&) { return Json(nullptr); }
// Only the window "main" is ever made.
Result<Json> app_supports_multiple_windows(const Json&) { return Json(false); }

// Null stands for two cases: there is no shell, or the shell reports an empty library text.
Result<Json> app_shell_version(AppState& state, const Json&) {
    std::string library = state.shell ? state.shell->window_library() : "";
    return library.empty() ? Json(nullptr) : Json(library);
}

// The events of phones' applications and notifications (a back button, an action): none happens on
// a desktop, so a listener is taken and never called.
Result<Json> listener_taken(const Args& args) {
    // Both values are read only to check them: a call without an event or a handler fails, though
    // neither value is kept.
    TRY(args.c_text("event"));
    TRY(args.value("handler"));
    return Json(nullptr);
}

// The counterpart of listener_taken. The channel id is checked to be a number but looked up
// nowhere, so removing a listener that was never registered, or removing one twice, also answers
// null.
Result<Json> listener_removed(const Args& args) {
    TRY(args.c_text("event"));
    TRY(args.u32("channelId"));
    return Json(nullptr);
}

// The full command name goes along because the shared helper also serves the notification commands
// further down.
Result<Json> app_register_listener(const Json& json) {
    return listener_taken(Args("plugin:app|register_listener", json));
}

Result<Json> app_remove_listener(const Json& json) {
    return listener_removed(Args("plugin:app|remove_listener", json));
}

// ---- events ----

uint32_t next_listener_id() {
    // One counter for the whole process, atomic so that calls on different threads get different
    // ids. It is raised before it is returned: the first id is 1, the next 2, and 0 appears only
    // if the counter wraps around.
    static std::atomic<uint32_t> last{0};
    return ++last;
}

Result<Json> event_emit(AppState& state, const Json& json) {
    Args args("plugin:event|emit", json);
    std::string event = TRY(read_event_name(args));
    // A payload that was left out is sent as JSON null, so emit gets a value either way.
    Json payload = TRY(args.optional_value("payload")).value_or(Json(nullptr));
    state.shell->emit(event, payload);
    return Json(nullptr);
}

// The one window is the only target there is.
Result<Json> event_emit_to(AppState& state, const Json& json) {
    Args args("plugin:event|emit_to", json);
    // The target is read before the event's name, so a malformed target is the first thing
    // reported.
    bool to_main = TRY(read_event_target(args));
    std::string event = TRY(read_event_name(args));
    Json payload = TRY(args.optional_value("payload")).value_or(Json(nullptr));
    // A well-formed target other than the main window is no error: nothing is sent, and the page
    // gets the same null as after a delivery.
    if (to_main)
        state.shell->emit(event, payload);
    return Json(nullptr);
}

// Every event reaches the pages through their own bridge; a listener registered here gets its id.
Result<Json> event_listen(const Json& json) {
    Args args("plugin:event|listen", json);
    // The name and the handler are checked and then dropped; the only lasting effect of a
    // successful call is that the id counter moves on.
    TRY(read_event_name(args));
    TRY(args.value("handler"));
    // The target is optional, but has to be well formed when given. Which window it names makes no
    // difference here: the caller gets an id in both cases.
    if (TRY(args.optional_value("target")))
        TRY(read_event_target(args));
    return Json(next_listener_id());
}

// The event id is not compared with the ids handed out by event_listen, so an unknown one, or one
// already given up, is answered with null too.
Result<Json> event_unlisten(const Json& json) {
    Args args("plugin:event|unlisten", json);
    TRY(read_event_name(args));
    TRY(args.u32("eventId"));
    return Json(nullptr);
}

// ---- run at log-on ----

Result<Json> autostart_enable_command(const Json&) {
    // The identifier is the key by which disabling and asking find this entry again, so the three
    // commands must keep using the same one. The path is that of the running program, taken anew
    // at each call.
    AutostartEntry entry{std::string(config().identifier), std::string(config().product_name),
                         executable_path()};
    return null_when_done(autostart_enable(entry));
}

// Needs the identifier alone; the product name and the path matter only when the entry is made.
Result<Json> autostart_disable_command(const Json&) {
    return null_when_done(autostart_disable(std::string(config().identifier)));
}

Result<Json> autostart_is_enabled_command(const Json&) {
    return Json(autostart_is_enabled(std::string(config().identifier)));
}

// ---- dialogs: they wait for the user, on the command pool ----

// A path, a list of paths (multiple), or null when the dialog was cancelled.
Json chosen_paths(const std::vector<std::string>& paths, bool multiple) {
    // This has to come first, as front() on an empty list is undefined. It also means that a
    // cancelled dialog for several paths answers null and not an empty list.
    if (paths.empty())
        return nullptr;
    // The shape follows what was asked for, not how many were chosen: one path "/a" gives ["/a"]
    // with `multiple` and plain "/a" without.
    if (multiple) {
        Json list = Json::array();
        for (const std::string& path : paths)
            list.push_back(path);
        return list;
    }
    return paths.front();
}

// The shared body of the open and the save dialog. `save` tells the argument reader which of the
// two is meant, and `name` is the command the arguments are read for.
Result<Json> file_dialog_command(AppState& state, const Json& json, std::string_view name, bool save) {
    Args args(name, json);
    FileDialog dialog = TRY(read_file_dialog(args, save));
    // A dialog that could not be shown ends the command with the shell's error, which keeps it
    // apart from a cancelled one.
    std::vector<std::string> paths = TRY(state.shell->file_dialog(dialog));
    return chosen_paths(paths, dialog.multiple);
}

Result<Json> dialog_open(AppState& state, const Json& json) {
    return file_dialog_command(state, json, "plugin:dialog|open", false);
}

Result<Json> dialog_save(AppState& state, const Json& json) {
    return file_dialog_command(state, json, "plugin:dialog|save", true);
}

Result<Json> dialog_message(AppState& state, const Json& json) {
    Args args("plugin:dialog|message", json);
    // The arguments are read in full before anything is shown, so a malformed request never opens
    // a dialog.
    MessageDialog dialog = TRY(read_message_dialog(args));
    // The shell's call reports only success or failure, so the page learns that the dialog is
    // done, not how it was answered.
    TRY_VOID(state.shell->message_dialog(dialog));
    return Json(nullptr);
}

// ---- notifications: shown as the desktop's notifications, nothing scheduled or kept by id ----

Result<Json> show_notification(AppState& state, const Args& args) {
    // Both texts may be left out and are then empty; a notification without a title or body is
    // still handed to the shell.
    std::string title = TRY(args.optional_c_text("title")).value_or("");
    std::string body = TRY(args.optional_c_text("body")).value_or("");
    TRY_VOID(state.shell->show_toast(title, body, nullptr));
    return Json(nullptr);
}

// This and notification_show do the same under two names; they differ only in the command name
// given to the argument reader.
Result<Json> notification_notify(AppState& state, const Json& json) {
    return show_notification(state, Args("plugin:notification|notify", json));
}

Result<Json> notification_show(AppState& state, const Json& json) {
    return show_notification(state, Args("plugin:notification|show", json));
}

Result<Json> notification_batch(AppState& state, const Json& json) {
    Args args("plugin:notification|batch", json);
    // The whole list is checked to hold objects before the first notification is shown, so a list
    // of the wrong shape shows none.
    Json list = TRY(read_object_list(args, "notifications"));
    // Each entry is read as arguments of its own, under the batch's name. They are shown in order
    // and the first failure ends the loop: if the second of three fails, the first has already
    // been shown, the third is not, and the page gets the error.
    for (const Json& notification : list)
        TRY(show_notification(state, Args("plugin:notification|batch", notification)));
    return Json(nullptr);
}

// Nothing is scheduled that could be cancelled, so the ids are only checked to be a list of
// numbers.
Result<Json> notification_cancel(const Json& json) {
    TRY(Args("plugin:notification|cancel", json).u32s("notifications"));
    return Json(nullptr);
}

// Takes a list of objects, where the cancel command takes plain ids. The list is checked and
// dropped.
Result<Json> notification_remove_active(const Json& json) {
    Args args("plugin:notification|remove_active", json);
    TRY(read_object_list(args, "notifications"));
    return Json(nullptr);
}
// Answers three questions at once: the active notifications, the pending ones and the channels.
// Each is an empty list, not null, so a page can loop over it.
Result<Json> empty_list(const Json&) { return Json::array(); }
// The permission is always there, but the commands differ in the form of the answer: a text for
// requesting it and for its state, a boolean for is_permission_granted, and an object with the key
// "display" for check_permissions.
Result<Json> granted(const Json&) { return Json("granted"); }
Result<Json> permission_granted(const Json&) { return Json(true); }
Result<Json> check_permissions(const Json&) { return Json{{"display", "granted"}}; }

// The action types are checked to be a list of objects and are not kept.
Result<Json> notification_register_action_types(const Json& json) {
    Args args("plugin:notification|register_action_types", json);
    TRY(read_object_list(args, "types"));
    return Json(nullptr);
}

Result<Json> notification_register_listener(const Json& json) {
    return listener_taken(Args("plugin:notification|register_listener", json));
}

Result<Json> notification_remove_listener(const Json& json) {
    return listener_removed(Args("plugin:notification|remove_listener", json));
}

// Channels are a phone's grouping of notifications; this desktop has none to make.
Result<Json> notification_create_channel(const Json& json) {
    // Only the id and the name are required; other fields of the channel are not looked at.
    Args args("plugin:notification|create_channel", json);
    TRY(args.c_text("id"));
    TRY(args.c_text("name"));
    return Json(nullptr);
}

// Since no channel is ever made, any id that is a text counts as deleted.
Result<Json> notification_delete_channel(const Json& json) {
    TRY(Args("plugin:notification|delete_channel", json).c_text("id"));
    return Json(nullptr);
}

// ---- opener ----

Result<Json> opener_open_url(const Json& json) {
    // A missing or malformed `url` fails before the platform is asked; after that, its own error
    // is what the page sees.
    return null_when_done(open_url(TRY(Args("plugin:opener|open_url", json).c_text("url"))));
}

Result<Json> opener_reveal(const Json& json) {
    return null_when_done(reveal_path(TRY(Args("plugin:opener|reveal_item_in_dir", json).c_text("path"))));
}

// ---- process: a restart only, once the writes called before it are done ----

Result<Json> process_restart(AppState& state, const Json&) {
    // The callback may be unset, and then the page gets an error in place of a call to an empty
    // function.
    if (!state.restart)
        return fail("restarting is not offered here");
    // Null is answered only if the callback returns.
    state.restart();
    return Json(nullptr);
}

// ---- self-update ----

Result<PageUpdater*> updater(AppState& state) {
    // The pointer is borrowed: the state keeps owning the updater, so a caller uses it within its
    // command and does not store or delete it.
    if (!state.updater)
        return fail("updates are not offered here");
    return state.updater.get();
}

// In these four commands TRY either yields the updater or ends the command with the error of
// updater(), so the call behind it never sees a null pointer.
Result<Json> updater_check(AppState& state, const Json&) { return TRY(updater(state))->check(); }
Result<Json> updater_download(AppState& state, const Json&) { return TRY(updater(state))->download(); }
Result<Json> updater_install(AppState& state, const Json&) { return TRY(updater(state))->install(); }
// One command for both steps, so a page need not call download and install in turn.
Result<Json> updater_download_and_install(AppState& state, const Json&) {
    return TRY(updater(state))->download_and_install();
}

// ---- resources, menus, tray icons and images ----

// The pages hold no resources of the shell: every id is unknown.
Result<Json> resources_close(const Json& json) {
    // The id is read first, so a malformed one is reported as a bad argument; a well-formed one
    // such as 7 fails with "there is no resource 7". The command has no successful answer.
    uint32_t rid = TRY(Args("plugin:resources|close", json).u32("rid"));
    return fail("there is no resource " + std::to_string(rid));
}

// The window has no menu bar and the tray's menu is the program's own: the pages make neither.
Result<Json> not_offered(const Json&) {
    // The arguments are ignored, so each of these names gives the same message whatever it is
    // called with.
    return fail("menus, tray icons and images of the pages are not offered by this desktop");
}

using enum CommandKind;

// Handlers come in two forms, with and without the application state. The toasts run as Window,
// the dialogs, the opener and the updater as Async, and the log-on entry and the restart as
// Serial; what only checks arguments or answers with a ready value is Sync. The menu, tray and
// image names are listed so that they fail with their own message and not as unknown commands.
const Command commands[] = {
    {"plugin:app|version", Sync, app_version},
    {"plugin:app|identifier", Sync, app_identifier},
    {"plugin:app|bundle_type", Sync, app_bundle_type},
    {"plugin:app|shell_version", Sync, app_shell_version},
    {"plugin:app|register_listener", Sync, app_register_listener},
    {"plugin:app|remove_listener", Sync, app_remove_listener},
    {"plugin:app|supports_multiple_windows", Sync, app_supports_multiple_windows},

    {"plugin:event|emit", Sync, event_emit},
    {"plugin:event|emit_to", Sync, event_emit_to},
    {"plugin:event|listen", Sync, event_listen},
    {"plugin:event|unlisten", Sync, event_unlisten},

    {"plugin:autostart|enable", Serial, autostart_enable_command},
    {"plugin:autostart|disable", Serial, autostart_disable_command},
    {"plugin:autostart|is_enabled", Serial, autostart_is_enabled_command},

    {"plugin:dialog|open", Async, dialog_open},
    {"plugin:dialog|save", Async, dialog_save},
    {"plugin:dialog|message", Async, dialog_message},

    {"plugin:notification|notify", Window, notification_notify},
    {"plugin:notification|show", Window, notification_show},
    {"plugin:notification|batch", Window, notification_batch},
    {"plugin:notification|cancel", Sync, notification_cancel},
    {"plugin:notification|is_permission_granted", Sync, permission_granted},
    {"plugin:notification|request_permission", Sync, granted},
    {"plugin:notification|permission_state", Sync, granted},
    {"plugin:notification|check_permissions", Sync, check_permissions},
    {"plugin:notification|register_action_types", Sync, notification_register_action_types},
    {"plugin:notification|register_listener", Sync, notification_register_listener},
    {"plugin:notification|remove_listener", Sync, notification_remove_listener},
    {"plugin:notification|get_active", Sync, empty_list},
    {"plugin:notification|remove_active", Sync, notification_remove_active},
    {"plugin:notification|get_pending", Sync, empty_list},
    {"plugin:notification|create_channel", Sync, notification_create_channel},
    {"plugin:notification|delete_channel", Sync, notification_delete_channel},
    {"plugin:notification|list_channels", Sync, empty_list},

    {"plugin:opener|open_url", Async, opener_open_url},
    {"plugin:opener|reveal_item_in_dir", Async, opener_reveal},

    {"plugin:process|restart", Serial, process_restart},

    {"plugin:updater|check", Async, updater_check},
    {"plugin:updater|download", Async, updater_download},
    {"plugin:updater|install", Async, updater_install},
    {"plugin:updater|download_and_install", Async, updater_download_and_install},

    {"plugin:resources|close", Sync, resources_close},

    {"plugin:menu|new", Sync, not_offered},
    {"plugin:menu|append", Sync, not_offered},
    {"plugin:menu|prepend", Sync, not_offered},
    {"plugin:menu|insert", Sync, not_offered},
    {"plugin:menu|remove", Sync, not_offered},
    {"plugin:menu|remove_at", Sync, not_offered},
    {"plugin:menu|items", Sync, not_offered},
    {"plugin:menu|get", Sync, not_offered},
    {"plugin:menu|popup", Sync, not_offered},
    {"plugin:menu|create_default", Sync, not_offered},
    {"plugin:menu|set_as_app_menu", Sync, not_offered},
    {"plugin:menu|set_as_window_menu", Sync, not_offered},
    {"plugin:menu|text", Sync, not_offered},
    {"plugin:menu|set_text", Sync, not_offered},
    {"plugin:menu|is_enabled", Sync, not_offered},
    {"plugin:menu|set_enabled", Sync, not_offered},
    {"plugin:menu|set_accelerator", Sync, not_offered},
    {"plugin:menu|is_checked", Sync, not_offered},
    {"plugin:menu|set_checked", Sync, not_offered},
    {"plugin:menu|set_icon", Sync, not_offered},
    {"plugin:tray|new", Sync, not_offered},
    {"plugin:tray|get_by_id", Sync, not_offered},
    {"plugin:tray|remove_by_id", Sync, not_offered},
    {"plugin:tray|set_icon", Sync, not_offered},
    {"plugin:tray|set_menu", Sync, not_offered},
    {"plugin:tray|set_tooltip", Sync, not_offered},
    {"plugin:tray|set_title", Sync, not_offered},
    {"plugin:tray|set_visible", Sync, not_offered},
    {"plugin:tray|set_temp_dir_path", Sync, not_offered},
    {"plugin:tray|set_icon_as_template", Sync, not_offered},
    {"plugin:tray|set_show_menu_on_left_click", Sync, not_offered},
    {"plugin:image|new", Sync, not_offered},
    {"plugin:image|from_bytes", Sync, not_offered},
    {"plugin:image|from_path", Sync, not_offered},
    {"plugin:image|rgba", Sync, not_offered},
    {"plugin:image|size", Sync, not_offered},
};

} // namespace

// `commands` is the array in this file's unnamed namespace, which is why other areas can use the
// same name.
std::span<const Command> desktop_commands() { return commands; }
