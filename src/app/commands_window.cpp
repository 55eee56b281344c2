// Commands of the main window, the tray and the notifications.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/quit.hpp"
#include "app/state.hpp"
#include "core/applog.hpp"
#include "core/text.hpp"
#include "platform/shell.hpp"

namespace {

// Passes page requests to the main window, the tray and the notifications through state.shell. The
// attention, focus, tray and quit handlers check for a shell first and still answer without one.
// Those that only touch the shell are Window commands, while quitting, which also ends the
// application's work, is Serial.
Result<Json> attention(AppState& state, const Json& json) {
    Args args("attention", json);
    bool critical = TRY(args.boolean("critical"));
    if (state.shell)
        state.shell->request_attention(critical);
    return Json(nullptr);
}

Result<Json> window_focused(AppState& state, const Json&) {
    // Without a shell there is no window to have the focus, so the answer is false.
    return Json(state.shell ? state.shell->main_window_focused() : false);
}

Result<Json> tray_status(AppState& state, const Json& json) {
    Args args("tray_status", json);
    std::string tooltip = TRY(args.c_text("tooltip"));
    if (state.shell)
        state.shell->set_tray_tooltip(tooltip);
    return Json(nullptr);
}

Result<Json> quit_app(AppState& state, const Json&) {
    // The application's own shutdown comes before the shell is told to quit with code 0.
    quit_application(state, "quit (ui)");
    if (state.shell)
        state.shell->quit(0);
    return Json(nullptr);
}

Result<Json> toast(AppState& state, const Json& json) {
    Args args("toast", json);
    std::string title = TRY(args.c_text("title"));
    std::string body = TRY(args.c_text("body"));
    std::optional<std::string> session = TRY(args.optional_c_text("session"));
    std::shared_ptr<Shell> shell = state.shell;
    // The click comes after this command has returned, so the callback holds its own copies of the
    // shell pointer and the session id; references to locals would dangle.
    TRY_VOID(shell->show_toast(title, body, [shell, session] {
        log_info("toast clicked -> " + (session ? short_id(*session) : std::string("-")));
        shell->show_main_window();
        Json payload = Json::object();
        // A toast without a session still sends the event, with a null id, so the page must accept
        // both.
        payload["id"] = session ? Json(*session) : Json(nullptr);
        shell->emit("toast-clicked", payload);
    }));
    return Json(nullptr);
}

const Command commands[] = {
    {"attention", CommandKind::Window, attention},
    {"window_focused", CommandKind::Window, window_focused},
    {"tray_status", CommandKind::Window, tray_status},
    {"quit_app", CommandKind::Serial, quit_app},
    {"toast", CommandKind::Window, toast},
};

} // namespace

std::span<const Command> window_commands() { return commands; }
