// Commands of the application shell itself.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "core/applog.hpp"
#include "core/text.hpp"
#include "turns/history_config.hpp"

namespace {

Result<Json> ui_log(AppState&, const Json& json) {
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
    state.history->config_save(keep_days, enabled);
    log_info(std::string("hist  config enabled=") + (enabled ? "true" : "false") +
             " keep_days=" + std::to_string(keep_days));
    return Json(nullptr);
}

const Command commands[] = {
    {"ui_log", CommandKind::Inline, ui_log, false},
    {"history_set_config", CommandKind::Inline, history_set_config},
};

} // namespace

std::span<const Command> shell_commands() { return commands; }
