// Commands of the usage accounting: the report over a window of days and the rows of given sessions.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "transcripts/usage_report.hpp"

namespace {

// Both answers are written straight into text: a report can hold tens of thousands of rows.
Result<ReplyValue> usage_report(AppState& state, const Json& json) {
    Args args("usage_report", json);
    uint32_t days = TRY(args.u32("days"));
    return ReplyValue::written(usage_report_body(*state.usage_worker, *state.usage, days));
}

Result<ReplyValue> usage_sessions(AppState& state, const Json& json) {
    Args args("usage_sessions", json);
    std::vector<std::string> ids = TRY(args.texts("ids"));
    std::vector<UsageRow> rows = usage_sessions_body(*state.usage_worker, *state.usage, ids);
    return ReplyValue::written(std::make_shared<const std::string>(usage_row_write(rows)));
}

const Command commands[] = {
    {"usage_report", CommandKind::Async, usage_report},
    {"usage_sessions", CommandKind::Async, usage_sessions},
};

} // namespace

std::span<const Command> usage_commands() { return commands; }
