#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/job.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct JobsState;

struct SecretInput {
    std::string name;
    std::string value; // as typed; empty keeps the value stored under that name
};

// What the job dialog sends to save a job.
struct JobInput {
    std::optional<std::string> id; // none for a new job
    std::string name;
    std::string folder;
    std::string prompt;
    std::string cron;
    bool enabled = false;
    Permissions permissions;
    std::string notify;
    uint32_t timeout_min = 0;
    std::optional<std::string> model;
    std::vector<SecretInput> secrets;
    std::optional<std::string> kind;
    std::optional<double> max_cost;
};

// Unknown keys are ignored; the error names the member that is missing or of the wrong type.
Result<JobInput> job_input_from_value(const Json& value);

// Creates or changes a job (sealing new secret values) and saves the list; answers its id.
Result<std::string> job_save(JobsState& jobs, const JobInput& input);
// Removes every job of that id and its run records; the list is saved in either case.
Result<void> job_delete(JobsState& jobs, const std::string& id);
// Switching on restarts the schedule from now, so the time it was off is not made up for.
Result<void> job_enable(JobsState& jobs, const std::string& id, bool enabled);
