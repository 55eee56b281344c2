#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct CronSchedule;
struct JobsState;

// The fire time a scheduler pass at `now_ms` serves for a job handled up to `last_handled_ms`: the
// latest one not later than now (every missed one collapses into it), and its trigger: "schedule"
// up to two minutes late, else "catch-up". None while nothing is due.
struct DueRun {
    int64_t fire_ms = 0;
    std::string trigger;
};
std::optional<DueRun> due_run(const CronSchedule& schedule, uint64_t last_handled_ms, int64_t now_ms);

// One pass over the enabled jobs: each due job is handled up to its fire time and started unless
// it runs already or two runs are active.
void job_scheduler_pass(const std::shared_ptr<JobsState>& jobs, int64_t now_ms);

// The thread "job-scheduler": a pass at once, then one every 20 seconds, for the life of the process.
Result<void> start_job_scheduler(std::shared_ptr<JobsState> jobs);
