#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/job.hpp"
#include "jobs/run_record.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JobsState;

// One row of the job lists (desktop and phone): the job without its secrets' values, with its
// schedule in words, its next fire time, whether it runs, and its newest run.
struct JobView {
    Job job;
    std::string schedule;
    std::optional<int64_t> next_ms;
    std::optional<uint64_t> running_since_ms; // set while the job runs
    std::optional<RunRecord> last;
    std::optional<std::string> error; // the schedule's message when it does not parse
};

// Copies the list and the running jobs (one lock after the other), then reads without a lock.
std::vector<JobView> jobs_list_body(JobsState& jobs);

Json job_view_to_value(const std::vector<JobView>& views);

// The phone's views of one job: its newest 50 runs, and a start with the desktop's answers.
std::vector<RunRecord> job_runs_for_phone(const std::filesystem::path& data_dir, const std::string& id);
Json run_records_to_value(const std::vector<RunRecord>& records);
Result<void> job_run_from_phone(const std::shared_ptr<JobsState>& jobs, const std::string& id);
