#pragma once

#include "core/result.hpp"
#include "jobs/job.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct JobsState;

// Starts a run of the job now, on a thread of its own, with the trigger "manual"; returns at once.
// Fails with "no such job" or "this job is already running". A manual start is not held back by
// the scheduler's limit of two runs.
Result<void> run_job_manually(const std::shared_ptr<JobsState>& jobs, const std::string& id);

// Marks the job as running and starts its run (a copy of `job`) on a new thread, unless the job runs
// already or `busy_limit` runs are active: then false, and nothing changes.
bool spawn_job_run(const std::shared_ptr<JobsState>& jobs, const Job& job, const std::string& trigger,
                   size_t busy_limit = SIZE_MAX);
