#pragma once

#include "jobs/job.hpp"
#include "jobs/run_limits.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct RunRecord;

// The one shared state of the jobs: the job list and the running jobs, each behind its own lock.
// A thread that needs both takes `jobs_lock` first. Whoever changes `jobs` saves it before it
// lets go of the lock, so jobs.json always holds a list that existed.
struct JobsState {
    std::filesystem::path data_dir;
    std::function<std::optional<std::string>()> find_claude;
    std::function<void(const RunRecord&)> on_run; // at a run's start and at its end
    JobRunLimits limits;                          // set before the first run, then only read

    std::mutex jobs_lock;
    std::vector<Job> jobs; // in the order of jobs.json; new jobs at the end

    std::mutex runs_lock;
    std::map<std::string, uint64_t> active_runs; // job id → start of its run, ms

    std::vector<Job> jobs_copy();
    std::map<std::string, uint64_t> active_runs_copy();
};

// Reads jobs.json once, at start-up; never fails (a file it cannot use gives no jobs).
std::shared_ptr<JobsState> load_jobs(const std::filesystem::path& data_dir,
                                     std::function<void(const RunRecord&)> on_run);
