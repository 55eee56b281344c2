/*
 * Starts job runs, for manual requests and for the scheduler alike. Either way spawn_job_run first
 * enters the job in active_runs, the shared table that makes a second start fail, and then hands a
 * copy of the job to a detached thread.
 */
#include "jobs/run_start.hpp"

#include "core/threads.hpp"
#include "core/time.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run.hpp"

#include <algorithm>

namespace {

void start_run_thread(const std::shared_ptr<JobsState>& jobs, const Job& job, const std::string& trigger) {
    auto started =
        start_detached_thread("job-run", [jobs, job, trigger] { execute_job(job, trigger, jobs); });
    // This runs on the caller's thread, and during a scheduler pass that caller holds jobs_lock.
    if (!started)
        record_unstarted_run(*jobs, job, trigger, started.error());
}

} // namespace

bool spawn_job_run(const std::shared_ptr<JobsState>& jobs, const Job& job, const std::string& trigger,
                   size_t busy_limit) {
    // The check and the entry under one lock, so two starts at once cannot both pass.
    {
        std::lock_guard guard(jobs->runs_lock);
        if (jobs->active_runs.contains(job.id) || jobs->active_runs.size() >= busy_limit)
            return false;
        // A negative clock value would wrap to a huge number in the cast, hence the floor of 0.
        jobs->active_runs[job.id] = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    }
    start_run_thread(jobs, job, trigger);
    return true;
}

Result<void> run_job_manually(const std::shared_ptr<JobsState>& jobs, const std::string& id) {
    std::optional<Job> job;
    {
        std::lock_guard guard(jobs->jobs_lock);
        auto found =
            std::find_if(jobs->jobs.begin(), jobs->jobs.end(), [&](const Job& j) { return j.id == id; });
        if (found == jobs->jobs.end())
            return fail("no such job");
        // Copied because the entry may change or move once the lock is released.
        job = *found;
    }
    if (!spawn_job_run(jobs, *job, "manual"))
        return fail("this job is already running");
    return {};
}
