/*
 * Decides when jobs are due and starts them from one endless background thread. A pass reads a
 * job's last_handled_ms, asks due_run for the fire time to serve, moves the mark forward and only
 * then tries to start the run. The marks live in the shared job list, which is saved at the end of
 * a pass that changed one.
 */
#include "jobs/scheduler.hpp"

#include "core/applog.hpp"
#include "core/threads.hpp"
#include "core/time.hpp"
#include "jobs/cron.hpp"
#include "jobs/jobs_file.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_start.hpp"

#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr auto check_period = std::chrono::seconds(20);
constexpr size_t busy_limit = 2;
constexpr int64_t schedule_lateness_ms = 120000;
// A job due every minute reaches this cap after about 69 missed days; the time found by then is
// served, and later passes go on from it.
constexpr int further_steps = 100000;

} // namespace

std::optional<DueRun> due_run(const CronSchedule& schedule, uint64_t last_handled_ms, int64_t now_ms) {
    // Such a value would turn negative in the cast below, so the job counts as not due.
    if (last_handled_ms > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    auto due = next_fire_time(schedule, static_cast<int64_t>(last_handled_ms));
    if (!due || *due > now_ms)
        return std::nullopt;
    // For an hourly job handled at 9:00 and a pass at 12:00:10, due moves from 10:00 to 12:00 and
    // stops before 13:00. Ten seconds late is "schedule"; a pass at 12:03 would give "catch-up".
    for (int step = 0; step < further_steps; ++step) {
        auto next = next_fire_time(schedule, *due);
        if (!next || *next > now_ms)
            break;
        due = next;
    }
    return DueRun{*due, now_ms - *due > schedule_lateness_ms ? "catch-up" : "schedule"};
}

void job_scheduler_pass(const std::shared_ptr<JobsState>& jobs, int64_t now_ms) {
    // Held for the whole pass while spawn_job_run takes runs_lock inside it, so code that needs
    // both must take them in this order.
    std::lock_guard guard(jobs->jobs_lock);
    bool changed = false;
    for (auto& job : jobs->jobs) {
        if (!job.enabled)
            continue;
        auto schedule = parse_cron(job.cron);
        if (!schedule)
            continue;
        auto due = due_run(*schedule, job.last_handled_ms, now_ms);
        if (!due)
            continue;
        // Handled whether or not it starts: a fire time that cannot be served is dropped.
        job.last_handled_ms = static_cast<uint64_t>(due->fire_ms);
        changed = true;
        if (!spawn_job_run(jobs, job, due->trigger, busy_limit))
            log_info("job   " + job.name + " due but skipped (already running or " +
                     std::to_string(busy_limit) + " jobs busy)");
    }
    if (changed)
        (void)save_jobs(jobs->data_dir, jobs->jobs);
}

Result<void> start_job_scheduler(std::shared_ptr<JobsState> jobs) {
    return start_detached_thread("job-scheduler", [jobs = std::move(jobs)] {
        for (;;) {
            // A pass that throws must not end the schedule.
            run_guarded("job   scheduler pass",
                        [&] { job_scheduler_pass(jobs, std::max<int64_t>(now_ms(), 0)); });
            std::this_thread::sleep_for(check_period);
        }
    });
}
