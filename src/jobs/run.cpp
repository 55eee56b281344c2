/*
 * Carries a job from its start to a stored record. execute_job announces a "running" record, lets
 * prepare_review_run replace the prompt of a review job, and has run_claude start the child and
 * copy its outcome into the same record. Failures on the way, returned or thrown, become an
 * "error" record through fail_early. finish then writes the record, frees the job under runs_lock
 * and announces it, so on_run hears of such a run twice.
 */
#include "jobs/run.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/process.hpp"
#include "core/time.hpp"
#include "jobs/jobs_file.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/review_range.hpp"
#include "jobs/run_args.hpp"
#include "jobs/run_child.hpp"
#include "jobs/run_outcome.hpp"
#include "jobs/run_record.hpp"
#include "platform/seal.hpp"

#include <algorithm>
#include <exception>

namespace {

using Secrets = std::vector<std::pair<std::string, std::string>>;

// A clock before 1970 gives 0, since a negative time cast to unsigned would become a huge one.
uint64_t clock_ms() { return static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0)); }

RunRecord running_record(const Job& job, const std::string& trigger) {
    RunRecord record;
    record.started_ms = clock_ms();
    // The id is the start time in decimal; run_claude joins it to the job's id to tag the child's
    // processes.
    record.id = std::to_string(record.started_ms);
    record.job_id = job.id;
    record.job_name = job.name;
    record.trigger = trigger;
    record.status = "running";
    return record;
}

// Overwrites whatever status, summary and error the record had, and leaves its other fields alone.
void fail_early(RunRecord& record, const std::string& message) {
    record.finished_ms = clock_ms();
    record.status = "error";
    record.summary = message;
    record.error = message;
}

// One secret that does not open fails the whole run, before any child is started; the error names
// the secret.
Result<Secrets> unseal_all(const Job& job) {
    Secrets secrets;
    for (const auto& secret : job.secrets) {
        auto value = unseal_secret(secret.sealed);
        if (!value)
            return fail("secret " + secret.name + ": " + value.error());
        secrets.emplace_back(secret.name, std::move(*value));
    }
    return secrets;
}

// The program, the folder, the secrets, the child, and what its output says.
Result<void> run_claude(const Job& job, JobsState& jobs, RunRecord& record) {
    auto program = jobs.find_claude ? jobs.find_claude() : std::nullopt;
    if (!program)
        return fail("claude CLI not found on PATH");
    if (!is_directory(job.folder))
        return fail("folder does not exist: " + job.folder);
    // A budget stored before the editor refused it, or by hand: claude would refuse every run.
    TRY_VOID(check_budget(job.max_cost));
    Secrets secrets = TRY(unseal_all(job));

    // A timeout of 0 counts as one minute. The same number goes to the outcome, so the timeout
    // message shows the limit really used.
    uint32_t limit_min = std::max<uint32_t>(job.timeout_min, 1);
    JobChild child;
    child.program = *program;
    child.args = job_claude_args(job, job.prompt);
    child.cwd = job.folder;
    // Set both here and in the environment below: the processes of this run are found by looking
    // for this very text, so the two must stay equal.
    child.tree_tag = "TALLOWBROOK_JOB_RUN=" + job.id + "/" + record.id;
    child.env = job_environment(current_environment(), child.tree_tag, secrets);
    child.limit = limit_min * jobs.limits.timeout_unit;
    JobChildOutput output = TRY(run_job_child(child));

    record.finished_ms = clock_ms();
    // The fields are filled by position, so their order must match RunOutput. The secrets go along
    // to be masked out of the texts.
    RunOutcome outcome =
        derive_run_outcome({std::move(output.stdout_text), std::move(output.stderr_text), output.exit_code,
                            output.timed_out, limit_min, std::move(secrets), output.stdout_left_out});
    record.status = outcome.status;
    record.summary = outcome.summary;
    record.report = outcome.report;
    record.error = outcome.error;
    record.session_id = outcome.session_id;
    record.cost_usd = outcome.cost_usd;
    record.turns = outcome.turns;
    record.exit_code = output.exit_code;
    // A child that ran and failed is no error here: its failure is already in the record, and
    // fail_early would replace the better message.
    return {};
}

// Looks the job up by id, because the list may have changed during the run; for a job deleted
// meanwhile nothing is set.
void store_review_last(JobsState& jobs, const std::string& job_id, const std::string& review_last) {
    std::lock_guard guard(jobs.jobs_lock);
    for (auto& job : jobs.jobs)
        if (job.id == job_id) {
            job.review_last = review_last;
            break;
        }
    (void)save_jobs(jobs.data_dir, jobs.jobs);
}

// A review job's changes to review, or none when the run is over already (the preparation
// failed, or nothing is new); no "finished" line is logged for a failed preparation.
std::optional<ReviewReady> prepare_review_run(const Job& job, RunRecord& record) {
    ReviewPrep prep = prepare_review(job);
    if (auto* ready = std::get_if<ReviewReady>(&prep))
        return std::move(*ready);
    if (auto* failed = std::get_if<ReviewFailed>(&prep)) {
        fail_early(record, failed->message);
        return std::nullopt;
    }
    // Ends as "ok" without an exit code or a cost, as no child ran. The caller stores no new
    // review_last.
    record.finished_ms = clock_ms();
    record.status = "ok";
    record.summary = "Nothing new to review since the last review";
    record.report =
        "No new commits and no new uncommitted changes since the last review, so Claude was not run.";
    log_info("job   " + job.name + " finished: nothing new to review");
    return std::nullopt;
}

// Whole seconds, rounded down: 3600 ms shows as 3. If the clock was set back during the run, the
// max makes it 0 instead of wrapping around.
void log_finished(const RunRecord& record) {
    log_info("job   " + record.job_name + " finished: " + record.status + " (" +
             std::to_string((std::max(record.finished_ms, record.started_ms) - record.started_ms) / 1000) +
             " s)");
}

// The end of every run, whatever happened before: the file, the running jobs, the announcement.
void finish(JobsState& jobs, const RunRecord& record) {
    (void)write_run_record(jobs.data_dir, record);
    {
        // The lock is let go before on_run is called, so the callback may take it itself.
        std::lock_guard guard(jobs.runs_lock);
        jobs.active_runs.erase(record.job_id);
    }
    if (jobs.on_run)
        jobs.on_run(record);
}

} // namespace

void execute_job(Job job, const std::string& trigger, const std::shared_ptr<JobsState>& jobs) {
    RunRecord record = running_record(job, trigger);
    if (jobs->on_run)
        jobs->on_run(record);
    log_info("job   " + job.name + " started (" + trigger + ")");

    // Kept aside until the run's status is known.
    std::optional<std::string> review_last;
    try {
        if (job.kind == "review") {
            auto ready = prepare_review_run(job, record);
            if (!ready)
                return finish(*jobs, record);
            // Changes only this run's copy of the job, so the stored instruction does not grow by
            // a list of changes with each review.
            job.prompt = std::move(ready->prompt);
            review_last = std::move(ready->review_last);
        }
        if (auto ran = run_claude(job, *jobs, record); !ran)
            fail_early(record, ran.error());
    } catch (const std::exception& thrown) {
        // The run must still end: its job would otherwise count as running until the restart.
        fail_early(record, thrown.what());
    }
    log_finished(record);
    // After an error or a timeout the old value stays, and the next run covers the same changes
    // again. Storing comes before finish, while the job still counts as running, so a run started
    // afterwards finds the new value.
    if (review_last && (record.status == "ok" || record.status == "attention"))
        store_review_last(*jobs, job.id, *review_last);
    finish(*jobs, record);
}

// Skips the "running" announcement: on_run hears only of the failed record.
void record_unstarted_run(JobsState& jobs, const Job& job, const std::string& trigger,
                          const std::string& reason) {
    RunRecord record = running_record(job, trigger);
    fail_early(record, "the run could not start: " + reason);
    log_warn("job   " + job.name + " could not start: " + reason);
    finish(jobs, record);
}
