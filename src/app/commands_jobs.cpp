// Commands of the jobs: the list, editing, runs, reviews, schedule previews and run records.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "jobs/cron.hpp"
#include "jobs/job_edit.hpp"
#include "jobs/job_list.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/review.hpp"
#include "jobs/run_record.hpp"
#include "jobs/run_start.hpp"

namespace {

// Lists, edits and starts jobs through the shared state.jobs, and reads the records that runs
// leave behind. Editing bodies receive the object itself, while the bodies that start a run or a
// review receive the pointer. Schedule previews and review defaults use no state, so their
// handlers omit AppState.
Result<Json> jobs_list(AppState& state, const Json&) {
    return job_view_to_value(jobs_list_body(*state.jobs));
}

Result<Json> job_save_command(AppState& state, const Json& json) {
    Args args("job_save", json);
    Json value = TRY(args.value("input"));
    // The parser's own error is wrapped by hand so that the client learns it concerns "input";
    // job_save is reached only with a parsed job.
    auto input = job_input_from_value(value);
    if (!input)
        return fail(args.invalid("input", input.error()));
    return Json(TRY(job_save(*state.jobs, *input)));
}

Result<Json> job_delete_command(AppState& state, const Json& json) {
    // The temporary Args is gone after this statement, which is fine because the id is held in its
    // own string.
    std::string id = TRY(Args("job_delete", json).text("id"));
    TRY_VOID(job_delete(*state.jobs, id));
    return Json(nullptr);
}

Result<Json> job_enable_command(AppState& state, const Json& json) {
    Args args("job_enable", json);
    std::string id = TRY(args.text("id"));
    // The request states the wanted value instead of flipping the current one, so sending it twice
    // asks for the same state.
    bool enabled = TRY(args.boolean("enabled"));
    TRY_VOID(job_enable(*state.jobs, id, enabled));
    return Json(nullptr);
}

Result<Json> job_run(AppState& state, const Json& json) {
    std::string id = TRY(Args("job_run", json).text("id"));
    TRY_VOID(run_job_manually(state.jobs, id));
    // Null says nothing about how the run ended; the client asks for its records through job_runs.
    return Json(nullptr);
}

Result<Json> job_runs(AppState& state, const Json& json) {
    std::string id = TRY(Args("job_runs", json).text("id"));
    // Records come from the data directory and not from state.jobs, with run_records_kept passed
    // along as the limit.
    return run_records_to_value(list_run_records(state.data_dir, id, run_records_kept));
}

Result<Json> job_session_ids(AppState& state, const Json&) {
    return Json(job_session_ids_collect(*state.jobs));
}

Result<Json> cron_preview_command(const Json& json) {
    return cron_preview(TRY(Args("cron_preview", json).text("expr")));
}

Result<Json> review_defaults_command(const Json&) { return review_defaults(); }

Result<Json> review_start_command(AppState& state, const Json& json) {
    std::string repo = TRY(Args("review_start", json).text("repo"));
    return Json(TRY(review_start(state.jobs, repo)));
}

// Commands that change or start jobs are Serial, and so is the list of jobs. A new command that
// alters state.jobs belongs with them.
const Command commands[] = {
    {"jobs_list", CommandKind::Serial, jobs_list},
    {"job_save", CommandKind::Serial, job_save_command},
    {"job_delete", CommandKind::Serial, job_delete_command},
    {"job_enable", CommandKind::Serial, job_enable_command},
    {"job_run", CommandKind::Serial, job_run},
    {"job_runs", CommandKind::Async, job_runs},
    {"job_session_ids", CommandKind::Async, job_session_ids},
    {"cron_preview", CommandKind::Sync, cron_preview_command},
    {"review_defaults", CommandKind::Sync, review_defaults_command},
    {"review_start", CommandKind::Serial, review_start_command},
};

} // namespace

std::span<const Command> jobs_commands() { return commands; }
