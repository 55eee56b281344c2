// Commands of the application shell itself.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/info.hpp"
#include "app/state.hpp"
#include "app/stores.hpp"
#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "phone/gateway/gateway.hpp"
#include "platform/folders.hpp"
#include "platform/open.hpp"
#include "sessions/claude_exe.hpp"
#include "sessions/claude_settings.hpp"
#include "sessions/consoles.hpp"
#include "turns/history_state.hpp"

namespace {

// Serves the application's own commands: log lines from the page, history settings, the stores and
// the facts about the running program. The store handlers work in state.data_dir and their saves
// answer through as_null. app_info and diagnostics both start from gather_facts, so a fact added
// there is available to both. ui_log upper-cases the level and puts "ui" before the message, which
// marks the page's lines in the shared log.
Result<Json> ui_log(const Json& json) {
    Args args("ui_log", json);
    std::string level = TRY(args.text("level"));
    std::string message = TRY(args.text("msg"));
    applog_write_line(to_upper_ascii(level), "ui    " + message);
    return Json(nullptr);
}

Result<Json> history_set_config(AppState& state, const Json& json) {
    Args args("history_set_config", json);
    bool enabled = TRY(args.boolean("enabled"));
    uint32_t keep_days = TRY(args.u32("keepDays"));
    // Saved first, then logged, so the line tells of settings already handed over; for 30 days and
    // enabled it ends in "enabled=true keep_days=30".
    state.history->config_save(keep_days, enabled);
    log_info(std::string("hist  config enabled=") + (enabled ? "true" : "false") +
             " keep_days=" + std::to_string(keep_days));
    return Json(nullptr);
}

// Turns a result without a value into a command's answer: null on success, the same error text on
// failure.
Result<Json> as_null(Result<void> done) {
    if (!done)
        return fail(done.error());
    return Json(nullptr);
}

// A path that is not a folder is an ordinary false answer; only a bad argument makes the command
// fail.
Result<Json> path_is_dir_command(const Json& json) {
    return Json(is_directory(TRY(Args("path_is_dir", json).text("path"))));
}

Result<Json> store_load_command(AppState& state, const Json&) { return store_load(state.data_dir); }

Result<Json> store_save_command(AppState& state, const Json& json) {
    Json value = TRY(Args("store_save", json).value("value"));
    return as_null(store_save(state.data_dir, value));
}

Result<Json> kv_load_command(AppState& state, const Json& json) {
    return kv_load(state.data_dir, TRY(Args("kv_load", json).text("name")));
}

Result<Json> kv_save_command(AppState& state, const Json& json) {
    Args args("kv_save", json);
    std::string name = TRY(args.text("name"));
    Json value = TRY(args.value("value"));
    return as_null(kv_save(state.data_dir, name, value));
}

// Collects the facts at the moment of the call. Parts of the state may be absent, and their fields
// then keep the initial values of InfoFacts, so the facts can still be shown when a part did not
// start; startup_error is carried along for that case.
InfoFacts gather_facts(AppState& state) {
    InfoFacts facts;
    facts.data_dir = state.data_dir.string();
    facts.exe = executable_path().string();
    facts.claude = find_claude_exe();
    if (state.hook)
        facts.hook_port = state.hook->port;
    auto settings = claude_user_settings_path();
    facts.global_hooks = global_hooks_present(settings);
    facts.user_settings = settings.string();
    facts.startup_error = state.startup_error;
    // count() converts no unit: the stored duration must already be in milliseconds for this field
    // to be right.
    if (state.update_first_check)
        facts.update_first_check_ms = static_cast<uint64_t>(state.update_first_check->count());
    // Has to name the same "logs" folder that open_logs opens.
    facts.log_file = (state.data_dir / "logs" / "tallowbrook.log").string();
    if (state.session_hooks_file)
        facts.session_hooks_file = state.session_hooks_file->string();
    if (state.pty_sessions)
        facts.running_consoles = running_console_ids(*state.pty_sessions);
    if (state.phone) {
        facts.phone_port = state.phone->port();
        // The paired and the connected phones are read by two separate calls, so a phone that
        // comes or goes in between may show in just one of the counts.
        facts.paired_phones = state.phone->shared->store.snapshot().phones.size();
        facts.connected_phones = state.phone->shared->connected_ids().size();
    }
    return facts;
}

Result<Json> app_info(AppState& state, const Json&) { return app_info_json(gather_facts(state)); }

// Adds the last log lines to the same facts that app_info gives, and answers with one value made
// from both.
Result<Json> diagnostics(AppState& state, const Json&) {
    return Json(diagnostics_report(gather_facts(state), last_log_lines()));
}

Result<Json> open_logs(AppState& state, const Json&) {
    return as_null(open_path((state.data_dir / "logs").string()));
}

// The stores are read and written in the order the pages call: a later save never loses to an earlier
// one, and a load sees every save called before it.
const Command commands[] = {
    {"ui_log", CommandKind::Serial, ui_log},
    {"app_info", CommandKind::Async, app_info},
    {"diagnostics", CommandKind::Async, diagnostics},
    {"open_logs", CommandKind::Async, open_logs},
    {"history_set_config", CommandKind::Serial, history_set_config},
    {"path_is_dir", CommandKind::Async, path_is_dir_command},
    {"store_load", CommandKind::Serial, store_load_command},
    {"store_save", CommandKind::Serial, store_save_command},
    {"kv_load", CommandKind::Serial, kv_load_command},
    {"kv_save", CommandKind::Serial, kv_save_command},
};

} // namespace

std::span<const Command> shell_commands() { return commands; }
